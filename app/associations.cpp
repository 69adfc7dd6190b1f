/*
 * Makes this program the desktop's default for chosen image types and hands the types back when
 * they are unchecked. file_associations fills rows from AssociationList and lets the check boxes
 * edit them in place; ApplyAndClose then passes a copy to ApplyAssociations. That function works
 * on the text of mimeapps.list in memory, reading it with MimeAppsDefault and changing it with
 * SetMimeAppsDefault, while former defaults go to the registry. The files come last: first the
 * desktop entry, then the list if its text changed.
 */
#include "app/associations.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/core/os_files.h"
#include "platform/core/os_registry.h"
#include "platform/core/os_startup.h"
#include "platform/core/os_text.h"
#include "plugins/registry.h"
#include "system/commandtable.h"
#include "system/resources.h"
#include "system/tob_sys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"

namespace tobra {

namespace {

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return std::string(s.substr(a, b - a));
}

// An XDG base folder: the variable when it holds an absolute path, else the
// default below the home folder.
std::string XdgFolder(const char* variable, const char* fallback) {
  const char* v = std::getenv(variable);
  // An unset, empty or relative value falls through to the default.
  if (v != nullptr && v[0] == '/') return v;
  return GetHomeFolder() + "/" + fallback;
}

// Blank lines are kept, but a final newline adds no line: "a\r\n\nb\n" gives "a", "" and "b".
// SetMimeAppsDefault can therefore put one newline after each line without the text growing.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(at, end - at));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

// The type's registry key, where the former default is kept.
std::string BackupKey(std::string_view mime) {
  return "Tobra32.Image\\" + std::string(mime) + "\\KeyBackup";
}

bool EnsureFolder(const std::string& folder) {
  // Every folder from the top down; an existing one is fine.
  for (size_t at = 1; at <= folder.size(); ++at) {
    // For "/home/u/.config" this makes /home, /home/u and then the whole path; the start at 1
    // steps over the leading slash.
    if (at < folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// A small text file whole (regular files only); empty when it cannot be read.
std::string ReadFileText(const std::string& path) {
  std::string data;
  int64_t size = 0;
  if (!ReadFilePrefix(path, 4 << 20, data, size)) return {};
  return data;
}

std::string ProgramExecutable() { return programfolder + "/tobra"; }

// The window's rows, alive while it is open.
std::vector<tassociation> rows;
int32_t associationwindow = 0;

// The window goes first because its check boxes point into rows. associationwindow keeps its old
// number, which is why file_associations also tests inuse.
void CloseAssociations() {
  CloseWindow(associationwindow);
  rows.clear();
}

void ApplyAndClose() {
  // A copy, because CloseAssociations empties rows before the choices are applied.
  const std::vector<tassociation> chosen = rows;
  CloseAssociations();
  if (!ApplyAssociations(chosen, ProgramExecutable()))
    message(std::string(TranslateMessage("File associations could not be saved.")));
}

const tcommand associationcommands[] = {
    {"FileAssociations", [](int32_t) { file_associations(); }, nullptr},
};

}  // namespace

std::string DesktopEntryPath() {
  return XdgFolder("XDG_DATA_HOME", ".local/share") + "/applications/" + desktopentryname;
}
std::string MimeAppsPath() { return XdgFolder("XDG_CONFIG_HOME", ".config") + "/mimeapps.list"; }

// The user's data folder comes first, then those of XDG_DATA_DIRS in order. Weights are compared
// within one folder, and the first folder with a match decides. In "50:image/jpeg:*.jpg" the
// colons at a = 2 and b = 13 cut out the weight 50 and the type image/jpeg.
std::string MimeTypeOfExtension(std::string_view extension) {
  const std::string pattern = "*" + Lower(extension);
  std::vector<std::string> folders = {XdgFolder("XDG_DATA_HOME", ".local/share")};
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs != nullptr && dirs[0] != 0 ? dirs : "/usr/local/share:/usr/share";
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find(':', at);
    if (end == std::string::npos) end = list.size();
    if (end > at && list[at] == '/') folders.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  std::string best;
  int32_t bestweight = -1;
  for (const std::string& folder : folders) {
    const std::string path = folder + "/mime/globs2";
    if (!FileExists(path)) continue;
    // Lines "weight:type:pattern[:flags]".
    for (const std::string& line : SplitLines(ReadFileText(path))) {
      if (line.empty() || line[0] == '#') continue;
      const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
      if (b == std::string::npos) continue;
      const size_t c = line.find(':', b + 1);
      const std::string glob = line.substr(b + 1, c == std::string::npos ? c : c - b - 1);
      if (Lower(glob) != pattern) continue;
      const int32_t weight = TextToInt(line.substr(0, a));
      // Strictly greater, so the first of equal weights stays; the start at -1 lets a weight of 0
      // count.
      if (weight > bestweight) {
        bestweight = weight;
        best = line.substr(a + 1, b - a - 1);
      }
    }
    if (!best.empty()) break;
  }
  return best;
}

// Quoting must come before escaping, since the second pass also doubles the backslashes added by
// the first: /a$b becomes "/a\$b" and then "/a\\$b". /a%b needs no quotes and becomes /a%%b. The
// final %F is added after both passes, so its percent sign stays single.
std::string DesktopExecValue(std::string_view executable) {
  // A path with a reserved character is quoted as one argument: inside the
  // quotes ", `, $ and \ take a backslash. Then the value's own escape
  // doubles every backslash, and a field code's % is doubled.
  const std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string argument(executable);
  if (argument.find_first_of(reserved) != std::string::npos) {
    argument = "\"";
    for (char c : executable) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
      argument += c;
    }
    argument += '"';
  }
  std::string value;
  for (char c : argument) {
    if (c == '\\') value += "\\\\";
    else if (c == '%') value += "%%";
    else value += c;
  }
  return value + " %F";
}

std::string DesktopEntryText(std::string_view executable, const std::vector<std::string>& mimes) {
  std::string types;
  for (const std::string& m : mimes) types += m + ";";
  return "[Desktop Entry]\nType=Application\nName=Tobra\nGenericName=Image Editor\n"
         "Comment=Edit raster images\nExec=" +
         DesktopExecValue(executable) +
         "\nTerminal=false\nCategories=Graphics;2DGraphics;RasterGraphics;\nMimeType=" + types +
         "\n";
}

// The first entry of the type counts, cut at its first semicolon: "image/png=a.desktop;b.desktop;"
// gives a.desktop. A missing entry and one without a value both give an empty string.
std::string MimeAppsDefault(std::string_view text, std::string_view mime) {
  bool inside = false;
  for (const std::string& line : SplitLines(text)) {
    const std::string t = Trim(line);
    if (!t.empty() && t[0] == '[') {
      inside = t == "[Default Applications]";
      continue;
    }
    const size_t eq = t.find('=');
    if (!inside || eq == std::string::npos || Trim(t.substr(0, eq)) != mime) continue;
    std::string value = Trim(t.substr(eq + 1));
    const size_t semi = value.find(';');
    return semi == std::string::npos ? value : value.substr(0, semi);
  }
  return {};
}

// One pass copies the lines, and done records that the type has been dealt with. An existing entry
// is replaced where it stands, its whole list giving way to the one desktop file, and later
// duplicates are dropped. Without one, the new entry goes to the end of the section. An empty
// desktop inserts nothing, so matching entries just disappear.
std::string SetMimeAppsDefault(std::string_view text, std::string_view mime,
                               std::string_view desktop) {
  std::vector<std::string> lines = SplitLines(text);
  const std::string entry = std::string(mime) + "=" + std::string(desktop) + ";";
  bool inside = false, found = false, done = false;
  std::vector<std::string> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string t = Trim(lines[i]);
    if (!t.empty() && t[0] == '[') {
      if (inside && !done && !desktop.empty()) {
        // The section ends: the new entry goes at its end, before blank lines.
        size_t at = out.size();
        while (at > 0 && Trim(out[at - 1]).empty()) --at;
        // With the heading, one entry and a blank line in out, at has gone from 3 to 2: the new
        // entry follows the old one and the blank line still parts the sections.
        out.insert(out.begin() + long(at), entry);
        done = true;
      }
      inside = t == "[Default Applications]";
      found = found || inside;
      out.push_back(lines[i]);
      continue;
    }
    const size_t eq = t.find('=');
    if (inside && eq != std::string::npos && Trim(t.substr(0, eq)) == mime) {
      if (!desktop.empty() && !done) out.push_back(entry);
      done = true;
      continue;
    }
    out.push_back(lines[i]);
  }
  // Still not done here means that the section is the last one or is absent; an absent one first
  // needs its heading, set off by a blank line.
  if (!desktop.empty() && !done) {
    if (!found) {
      if (!out.empty() && !Trim(out.back()).empty()) out.push_back("");
      out.push_back("[Default Applications]");
    }
    out.push_back(entry);
  }
  std::string result;
  for (const std::string& l : out) result += l + "\n";
  return result;
}

std::vector<tassociation> AssociationList() {
  std::vector<tassociation> list;
  const std::string current = FileExists(MimeAppsPath()) ? ReadFileText(MimeAppsPath()) : "";
  for (int32_t i = 1; i <= filtercount && i <= maxfilters; ++i) {
    const tfilter* f = filters[i];
    // The shortest usable pattern is like "*.x", three characters; the size test also keeps
    // substr(1) below in range.
    if (f == nullptr || !(f->flags & 1) || f->acquire != 0 || f->extensions.size() < 3) continue;
    tassociation a;
    a.name = f->name;
    // "*.jpg,jpe,jpeg": a dot and the first extension, at most four.
    std::string first = f->extensions.substr(1);
    // Without a comma find returns npos and the 4 wins: "*.jpeg" becomes ".jpe" with the label
    // "JPE".
    first = first.substr(0, std::min(first.find(','), size_t(4)));
    a.extension = first;
    for (size_t k = 1; k < first.size() && k <= 3; ++k)
      a.label += char(std::toupper(static_cast<unsigned char>(first[k])));
    a.mime = MimeTypeOfExtension(a.extension);
    // A format without a MIME type starts unchecked, and ApplyAssociations passes it over.
    a.checked = !a.mime.empty() && MimeAppsDefault(current, a.mime) == desktopentryname;
    list.push_back(std::move(a));
  }
  return list;
}

bool ApplyAssociations(const std::vector<tassociation>& list, std::string_view executable) {
  const std::string mimeapps = MimeAppsPath();
  std::string text = FileExists(mimeapps) ? ReadFileText(mimeapps) : "";
  const std::string original = text;
  std::vector<std::string> ours;
  for (const tassociation& a : list) {
    if (a.mime.empty()) continue;
    // Read from the text as edited so far, so when two rows share a MIME type the later one acts
    // on the earlier one's result.
    const std::string now = MimeAppsDefault(text, a.mime);
    const bool isours = now == desktopentryname;
    if (a.checked) {
      ours.push_back(a.mime);
      // Going on would record our own entry as the former default.
      if (isours) continue;
      // Only the first association records the former default.
      if (!RegKeyExists(regclassesroot, BackupKey(a.mime)))
        RegWriteStringStr(regclassesroot, BackupKey(a.mime), "", now);
      text = SetMimeAppsDefault(text, a.mime, desktopentryname);
    } else if (isours) {
      std::string kept;
      // If the type had no default before, kept is empty and the entry is removed. The key goes
      // afterwards, so that a later association records the default of that time.
      RegReadString(regclassesroot, BackupKey(a.mime), "", kept);
      text = SetMimeAppsDefault(text, a.mime, kept);
      RegRemoveKey(regclassesroot, BackupKey(a.mime));
    }
  }
  bool ok = true;
  const std::string entry = DesktopEntryPath();
  const std::string folder = entry.substr(0, entry.rfind('/'));
  // The entry is written before mimeapps.list, so the list is not changed to name a desktop file
  // that could not be written. With no type left to us, the entry is erased.
  if (!ours.empty())
    ok = EnsureFolder(folder) && WriteFileReplacing(entry, DesktopEntryText(executable, ours));
  else if (FileExists(entry)) EraseFile(entry);
  if (ok && text != original) {
    const std::string configfolder = mimeapps.substr(0, mimeapps.rfind('/'));
    ok = EnsureFolder(configfolder) && WriteFileReplacing(mimeapps, text);
  }
  return ok;
}

void file_associations() {
  if (associationwindow != 0 && windows[associationwindow].inuse) return;
  rows = AssociationList();
  if (rows.empty()) {
    message(std::string("!") +
            std::string(TranslateMessage("There are no import filters to be associated with this "
                                         "application.")));
    return;
  }
  const int32_t count = static_cast<int32_t>(rows.size());
  int32_t x1, y1, x2, y2;
  PlaceNewWindow(260, 15 * count + 106, x1, y1, x2, y2);
  associationwindow = OpenWindow(x1, y1, x2, y2, std::string(TranslateMessage("File associations")),
                                 wfclose | wfmodal);
  if (associationwindow == 0) return;
  windows[associationwindow].closeproc = CloseAssociations;
  // Static, since the text block is given a bare pointer that stays valid after this function
  // returns.
  static std::string intro;
  intro = TranslateMessage(
      "Please check which file formats will be handled by Tobra. Unchecked files are not handled "
      "by this application or are not handled at all...");
  BeginControls();
  AddTextBlock(8, 8, -8, 50, intro.c_str(), 0, 0);
  for (int32_t i = 0; i < count; ++i) {
    // The check box gets the address of a.checked, so rows must not grow or be reassigned while
    // the window is open.
    tassociation& a = rows[size_t(i)];
    AddCheckBox(11, 59 + 15 * i, &a.checked, a.label + "\x09" + char(50) + a.name, 0);
  }
  AddProcButton(-134, -21, -74, -4, TranslateMessage("Apply"), ApplyAndClose, 1);
  AddProcButton(-68, -21, -8, -4, TranslateMessage("Cancel"), CloseAssociations, 0);
  EndControls(associationwindow);
  DrawWindowBuffered(associationwindow);
}

void AssociationsInit() { RegisterCommands(associationcommands); }

}  // namespace tobra
