// The requester's file list: reading, sorting, drawing and clicking.
#include "toolkit/filelist.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "platform/core/os_time.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "toolkit/dirtree.h"
#include "toolkit/filerequester.h"
#include "toolkit/menus.h"

namespace tobra {

// Reads one folder into rows counted from 1, sorts them, paints them and turns clicks into
// selection, entry or acceptance. SearchFiles fills filesptr and filecount from currentdirectory,
// and updatefiles draws from them. Painting also changes state: it rereads the folder when the
// drive or file type differs from the one last applied, clears marks outside a multiple selection
// and works out the scroll limit and visible row count. FileListClick and EnterFolderRow change
// the shared globals first and redraw last, so that the paint brings those derived values up to
// date.
std::vector<tfilerecord> filesptr;
int32_t filelistallocated = 0;
int32_t filecount = 0;
int32_t fileselected = 0;
int32_t filescroll = 0;
int32_t filescrollmax = 0;
int32_t filevisiblerows = 0;
int32_t fileautoscroll = 0;
int32_t filesearchfilter = 1;
int32_t filesearchtoolong = 0;
int32_t ShowHiddenFiles = 0, ShowBackupFiles = 0;
std::vector<std::string> filemanagerdrivepaths;
int32_t filemanagerdrive = 1;
int32_t filemanagershowndrive = 1;
int32_t filemanageraccept = 0;
int32_t filemanagerallowmulti = 0;
const std::string* readableextensions = nullptr;

namespace {

constexpr uint64_t busyafter = 2000;  // ms before a long search shows the busy pointer
constexpr const char* textpathtoolong = "The path of this folder is too long to be read.";

bool NameLess(const tfilerecord& a, const tfilerecord& b) { return NameLessNoCase(a.name, b.name); }

// A long search keeps the interface alive: after two seconds the busy
// pointer, then the events pumped before each entry.
struct tbusy {
  uint64_t start = ClockTicks();
  bool shown = false;
  // Called once per entry read. Up to 2000 ticks it returns at once, so a short search neither
  // changes the pointer nor pumps events; after that the pointer is set a single time and events
  // are pumped on every call.
  void Step() {
    if (!shown) {
      if (ClockTicks() - start <= busyafter) return;
      shown = true;
      SetMouseCursor(3);
    }
    ProcessPendingMessages();
  }
};

bool Listed(const tfindrec& e, bool folder) {
  const std::string& n = e.name;
  if (n == ".") return false;
  // This test stands before the hidden-name rule, which would otherwise drop ".." for its leading
  // dot.
  if (n == "..") return folder;
  if (ShowHiddenFiles == 0 && !n.empty() && n[0] == '.') return false;
  // Backups are hidden among the folders only.
  if (folder && ShowBackupFiles == 0 && !n.empty() && n.back() == '~') return false;
  return true;
}

bool ImageExtension(std::string_view name) {
  if (readableextensions == nullptr) return false;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 >= name.size()) return false;
  // Whole extensions only: "." + it + ";" in the list, so "JP" is no "JPG".
  const std::string wanted = "." + UpperCaseStr(name.substr(dot + 1)) + ";";
  return UpperCaseStr(*readableextensions).find(wanted) != std::string::npos;
}

void PutIcon(int32_t x, int32_t y, int32_t which) {
  const timagebuffer* icon = interfaceimages[which];
  if (icon != nullptr) putimagekey(x, y, icon, interfacekeycolor);
}

bool IsRow(int32_t row) { return row >= 1 && row <= filecount; }

}  // namespace

// The locale plays no part: bytes above 127 pass unchanged, so a multibyte UTF-8 character is
// never altered.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameNameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

bool NameLessNoCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(UpperAscii(a[i]));
    const auto cb = static_cast<unsigned char>(UpperAscii(b[i]));
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

void AllocateFileList() {
  filesptr.clear();
  filesptr.reserve(filelistrows);
  filelistallocated = 1;
  filecount = 0;
}

void FreeFileList() {
  std::vector<tfilerecord>().swap(filesptr);
  filelistallocated = 0;
  filecount = 0;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  out.append(name);
  return out;
}

std::string ParentFolder(std::string_view folder) {
  std::string f(folder);
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  // Trailing slashes are gone by now, so "/usr/lib/" gives "/usr" and not "/usr/lib". A name with
  // no slash at all comes back unchanged.
  const size_t slash = f.rfind('/');
  if (slash == std::string::npos) return f;
  if (slash == 0) return "/";
  return f.substr(0, slash);
}

int32_t DriveItemOf(std::string_view folder) {
  int32_t best = 1;
  size_t bestlength = 0;
  for (size_t i = 0; i < filemanagerdrivepaths.size(); ++i) {
    const std::string& m = filemanagerdrivepaths[i];
    // The byte after the mount point must be "/" or the end, so "/mnt/disk2" does not count as
    // inside "/mnt/disk". "/" needs its own test because the byte after it is the first letter of
    // a name.
    const bool inside = m == "/" || (folder.substr(0, m.size()) == m &&
                                     (folder.size() == m.size() || folder[m.size()] == '/'));
    // A mount point must be strictly longer to replace the best one, so the order of the drive
    // list does not matter, and of two equal paths the first wins.
    if (inside && m.size() > bestlength) {
      best = static_cast<int32_t>(i) + 1;
      bestlength = m.size();
    }
  }
  return best;
}

std::string FileTypePattern() {
  if (filemanagerfilters == nullptr || filemanagerfilters->count == 0) return "*.*";
  const std::string caption = MenuItemTitle(filemanagerfilterindex, filemanagerfilters);
  const size_t tab = caption.find('\t');
  const std::string pattern = caption.substr(0, tab);
  return pattern.empty() ? "*.*" : pattern;
}

std::string FileDateText(uint32_t packed) {
  tdatetime dt;
  UnpackDateTime(packed, dt);
  char text[32];
  std::snprintf(text, sizeof text, "%02u.%02u.%02u %02u:%02u", unsigned(dt.day) % 100u,
                unsigned(dt.month) % 100u, unsigned(dt.year) % 100u, unsigned(dt.hour) % 100u,
                unsigned(dt.minute) % 100u);
  return text;
}

std::string FileSizeText(int64_t size) { return std::to_string(size / 1024) + "k"; }

void SortFileList(int32_t first, int32_t last) {
  // The range is cut to filecount, so callers must bring filecount up to date before they sort. An
  // empty or one-row range returns early.
  first = std::max(first, 1);
  last = std::min(last, filecount);
  if (first >= last) return;
  // A stable sort gives the exchange sort's order (equal names keep their
  // places) without its quadratic time on large folders.
  std::stable_sort(filesptr.begin() + (first - 1), filesptr.begin() + last, NameLess);
}

// Rebuilds the rows but leaves fileselected and filescroll alone; a caller that needs them reset
// does so itself. Any multiple selection ends here, since the marks lived in the old rows.
void SearchFiles() {
  tbusy busy;
  filemanagermulti = 0;
  filecount = 0;
  filesptr.clear();
  if (filesptr.capacity() < static_cast<size_t>(filelistrows)) filesptr.reserve(filelistrows);
  debuglog("SearchFiles: " + JoinPath(currentdirectory, "*.*"));
  const std::string pattern = FileTypePattern();
  // One pass over the folder: folders go first, the files matching the file
  // type are kept aside and follow them. Only regular files are offered
  // (a pipe or device would block the reader that opens it).
  std::vector<tfilerecord> files;
  tfindrec e;
  FindFirstEntry(JoinPath(currentdirectory, "*.*"), findeverything, e);
  // Too deep to be read: the way back up is still offered.
  filesearchtoolong = findresult == findpathtoolong ? 1 : 0;
  if (filesearchtoolong != 0) filesptr.push_back({"..", "..", 0, 0, 1, 0});
  while (findresult == 0) {
    busy.Step();
    const bool folder = (e.kind & kindfolder) != 0;
    if (Listed(e, folder)) {
      if (folder) {
        filesptr.push_back({e.name, e.utf8name, 0, e.time, 1, 0});
      } else if ((e.kind & kindarchive) != 0 && MatchFilePattern(e.name, pattern)) {
        files.push_back({e.name, e.utf8name, e.size, e.time, 0, 0});
      }
    }
    FindNextEntry(e);
  }
  FindEnd(e);
  filecount = static_cast<int32_t>(filesptr.size());
  const int32_t folders = filecount;
  // A leading ".." is kept out of the sort by starting at row 2. Otherwise all folders are sorted,
  // and the loop below looks for ".." among them: "!a" sorts before it because "!" is a lower byte
  // than ".".
  SortFileList(filecount >= 1 && filesptr[0].name == ".." ? 2 : 1, filecount);
  // ".." need not come first from the file system: keep it at the top.
  for (int32_t i = 1; i < folders; ++i)
    if (filesptr[static_cast<size_t>(i)].name == "..") {
      std::rotate(filesptr.begin(), filesptr.begin() + i, filesptr.begin() + i + 1);
      SortFileList(2, folders);
      break;
    }
  filesptr.insert(filesptr.end(), std::make_move_iterator(files.begin()),
                  std::make_move_iterator(files.end()));
  filecount = static_cast<int32_t>(filesptr.size());
  SortFileList(folders + 1, filecount);
  // Setting both keeps updatefiles from taking the new item for a choice made in the option list,
  // which would send the list back to the mount point.
  filemanagerdrive = filemanagershowndrive = DriveItemOf(currentdirectory);
  if (busy.shown) SetMouseCursor(1);
}

int32_t MarkedRowCount() {
  int32_t n = 0;
  for (int32_t i = 0; i < filecount; ++i) n += filesptr[static_cast<size_t>(i)].selected != 0;
  return n;
}

void EnterFolderRow(int32_t row) {
  if (!IsRow(row)) return;
  const tfilerecord& r = filesptr[static_cast<size_t>(row - 1)];
  if (r.folder == 0) return;
  // The new path is complete before SearchFiles clears filesptr; r refers into that vector and
  // must not be used afterwards.
  currentdirectory =
      r.name == ".." ? ParentFolder(currentdirectory) : JoinPath(currentdirectory, r.name);
  SearchFiles();
  fileselected = 0;
  filescroll = 0;
  if (FileManagerView == 2) ShowPathInTree(currentdirectory, 0);
  RedrawFileManager();
}

// Besides drawing, this applies a drive or file type picked in the option lists and recomputes
// filescrollmax, filevisiblerows and fileautoscroll, which the key handling relies on. The
// searches come first, so that the rows drawn belong to the new folder.
void updatefiles(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawEditFrame(x1, y1, x2, y2 - 15);
  barfast(x1 + 2, y1 + 2, x2 - 2, y1 + 16, DesktopColor);
  DarkenHLine(x1 + 2, x2 - 2, y1 + 15, desktopshade3);
  DarkenHLine(x1 + 2, x2 - 2, y1 + 16, desktopshade2);
  DarkenVLine(x2 - 140, y1 + 4, y1 + 13, desktopshade2);
  LightenVLine(x2 - 139, y1 + 4, y1 + 13, desktopshade2);
  DarkenVLine(x2 - 46, y1 + 4, y1 + 13, desktopshade2);
  LightenVLine(x2 - 45, y1 + 4, y1 + 13, desktopshade2);
  DrawTextUnclipped(x1 + 8, y1 + 4, "Name", TextColor);
  DrawTextUnclipped(x2 - 135, y1 + 4, "Date", TextColor);
  DrawTextUnclipped(x2 - 41, y1 + 4, "Size", TextColor);
  const int32_t top = y1 + 17;

  // Another drive chosen in the option list: its mount point is shown.
  if (filemanagerdrive != filemanagershowndrive && filemanagerdrive >= 1 &&
      filemanagerdrive <= static_cast<int32_t>(filemanagerdrivepaths.size())) {
    currentdirectory = filemanagerdrivepaths[static_cast<size_t>(filemanagerdrive - 1)];
    SearchFiles();
    fileselected = 0;
    filescroll = 0;
    if (FileManagerView == 2) ShowPathInTree(currentdirectory, 0);
  }
  if (filesearchfilter != filemanagerfilterindex) {
    SearchFiles();
    fileselected = 0;
    filescroll = 0;
    filesearchfilter = filemanagerfilterindex;
  }

  // The path line: the middle of a long path gives way to "...".
  std::string path = filesearchtoolong != 0 ? std::string(TranslateMessage(textpathtoolong))
                                            : DrawableText(currentdirectory);
  currentfont = 0;
  if (TextWidth(path) > x2 - x1 + 80 && path.size() > 6) {
    // "/usr/share/doc" becomes "/us...hare/doc"; then the byte after the dots is removed until the
    // text fits, giving "/us...are/doc" and so on.
    path.replace(3, 3, "...");
    while (TextWidth(path) > x2 - x1 + 80 && path.size() > 6) path.erase(6, 1);
  }
  DrawTextUnclipped(x1, y2 - 9, path, TextColor);

  // With 20 rows and 200 pixels from top to y2 this gives 20 * 18 - 200 + 20 = 180. A short list
  // gives a negative value, and the outer max on the next line then holds filescroll at 0.
  filescrollmax = filecount * filerowpitch + top - y2 + 20;
  filescroll = std::max(std::min(filescroll, filescrollmax), 0);
  PushClip(x1 + 2, top, x2 - 2, y2 - 17);
  int32_t y = top - filescroll + 4;
  filevisiblerows = 0;
  fileautoscroll = 0;
  // Rows above the band are skipped without a walk over each of them.
  const int32_t skip = std::clamp((filescroll - 19) / filerowpitch, 0, filecount);
  for (int32_t i = 1; i <= filecount; ++i, y += filerowpitch) {
    if (y >= top + 4 && y + 13 <= y2 - 21) ++filevisiblerows;
    if (i == fileselected) {
      // Negative above the band, positive below it: a row at y = top - 14 gives -18.
      // ScrollSelectedIntoView repaints and reads this value again after each step.
      if (y < top + 4) fileautoscroll = y - top - 4;
      else if (y + 13 > y2 - 21) fileautoscroll = y - y2 + 34;
    }
    tfilerecord& r = filesptr[static_cast<size_t>(i - 1)];
    // Outside a multiple selection each paint drops the marks, so other code need only reset
    // filemanagermulti. This runs before the test that skips unseen rows, so it reaches those too.
    if (filemanagermulti == 0) r.selected = 0;
    if (i <= skip || y < top - 15 || y > y2 - 17) continue;
    int32_t icon = imagefile;
    std::string size;
    if (r.folder != 0) {
      icon = r.name == ".." ? imageupfolder : imagefolder;
    } else {
      if (ImageExtension(r.name)) icon = imagepicture;
      size = FileSizeText(r.size);
    }
    PutIcon(x1 + 7, y - 1, icon);
    std::string name;
    // The name as it is: on a file system that tells "café" from "Café" a
    // name shown in another case names another file.
    EllipsizeText(DrawableText(r.displayname), x2 - x1 - 170, name);
    if (i == fileselected || r.selected != 0) {
      barfast(x1 + 24, y, x1 + 27 + TextWidth(name), y + 15, Window_TitleBarColor1);
      DrawText(x1 + 26, y + 3, name, rgbtocolor(255, 255, 255));
    } else {
      DrawText(x1 + 26, y + 3, name, TextColor);
    }
    // currentfont is global: font 6 serves date and size, and 0 is put back because the next row's
    // name is measured and drawn with it.
    currentfont = 6;
    DrawTextRight(x2 - 4, y + 3, size, TextColor);
    DrawTextRight(x2 - 50, y + 3, FileDateText(r.time), TextColor);
    currentfont = 0;
  }
  PopClip();

  if (filemanagerpreview != nullptr && filemanagerthumb.width != -1) {
    const timagebuffer* mark =
        interfaceimages[filemanagerthumb.animated ? imagefilm : imagepicture];
    if (mark != nullptr) putimagekey(x2 + 22, y2 - 45, mark, interfacekeycolor);
    DrawTextUnclipped(
        x2 + 22, y2 - 30,
        std::to_string(filemanagerthumb.width) + "x" + std::to_string(filemanagerthumb.height),
        TextColor);
  }
}

// Finds the row under the pointer, then acts: a click on another row selects it, a click on the
// selected row enters a folder or accepts a file, and Ctrl builds a multiple selection where
// allowed. No time limit applies to the second click.
void FileListClick(int32_t x, int32_t y) {
  const bool ctrl = CtrlDown();
  filemanageraccept = 0;
  int32_t hit = 0;
  if (filecount > 0) {
    // At scroll 0, y = 60 gives 41 / 18 + 1 = 3; row 3 starts at 55 and answers up to 70. y = 72
    // also gives row 3 but falls in the 2-pixel gap below it and hits nothing.
    const int32_t k = (y - 19 + filescroll) / filerowpitch + 1;
    const int32_t start = 19 - filescroll + filerowpitch * (k - 1);
    if (y - 19 + filescroll >= 0 && IsRow(k) && y >= start && y <= start + 15) hit = k;
  }
  if (hit != 0) {
    tfilerecord& r = filesptr[static_cast<size_t>(hit - 1)];
    if (hit == fileselected) {
      if (r.folder != 0) {
        EnterFolderRow(hit);
        return;
      }
      if (ctrl) {
        fileselected = 0;
        r.selected = r.selected != 0 ? 0 : 1;
        if (MarkedRowCount() <= 1) filemanagermulti = 0;
      } else {
        filemanageraccept = 1;
      }
    } else if (r.folder != 0) {
      fileselected = hit;
      filemanagermulti = 0;
    } else if (ctrl && filemanagerallowmulti != 0) {
      // A file selected by a plain click carries no mark, so it gets one now and stays part of the
      // group. A selected folder does not join.
      if (IsRow(fileselected) && filesptr[static_cast<size_t>(fileselected - 1)].folder == 0)
        filesptr[static_cast<size_t>(fileselected - 1)].selected = 1;
      fileselected = 0;
      r.selected = r.selected != 0 ? 0 : 1;
      SetFileManagerName("");
      if (MarkedRowCount() != 1) {
        filemanagermulti = 1;
      } else {
        // One mark left is an ordinary selection again: that row becomes fileselected, its name
        // fills the field, and the next paint clears the mark.
        filemanagermulti = 0;
        for (int32_t i = 1; i <= filecount; ++i)
          if (filesptr[static_cast<size_t>(i - 1)].selected != 0) {
            fileselected = i;
            SetFileManagerName(filesptr[static_cast<size_t>(i - 1)].name);
            break;
          }
      }
    } else {
      filemanagermulti = 0;
      fileselected = hit;
      SetFileManagerName(r.name);
    }
  }
  RedrawFileManager();
}

}  // namespace tobra
