// Window layouts: which tool windows are open, collapsed, on which
// workspace and where, saved to a ".lay" file and loaded back.
#include "app/layouts.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "app/mainmenu.h"
#include "platform/core/os_files.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_style.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/ini.h"
#include "system/resources.h"
#include "toolkit/desktop.h"
#include "toolkit/filerequester.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"

namespace tobra {

namespace {

// The fields of a window's memory that a layout stores.
enum : int32_t {
  // Bits, so that a table row can combine them. ParseLayoutLine changes only the parts of a
  // window's memory whose bits are set.
  lfcorner = 0x1,     // x1, y1
  lffar = 0x2,        // x2, y2
  lfopen = 0x4,       // open, collapsed
  lfworkspace = 0x8,  // workspace
  lfall = 0xf,
};

// Ties a line of the layout file to a window's memory and to the command that opens the window.
struct tlayoutwindow {
  const char* key;
  int32_t slot;  // its window memory; -1 the file requester's
  int32_t fields;
  const char* opener;  // nil: a load neither opens nor closes it
};

// LayoutText writes the lines in this order and LoadLayoutFile opens the windows in it. The keys
// are the names in the saved files, so renaming one would cut existing layouts off from it.
const tlayoutwindow layoutwindows[] = {
    {"ToolWindow", wmToolWindow, lfcorner, nullptr},
    {"ColorWindow", wmColorWindow, lfall, "opencolorselector"},
    {"LayerWindow", wmLayerWindow, lfall, "openlayerinfo"},
    {"AnimationWindow", wmAnimationWindow, lfcorner | lfopen | lfworkspace,
     "openanimationcontrols"},
    {"ZoomWindow", wmZoomWindow, lfall, "openquickzoom"},
    {"ToolSetupWindow", wmToolSetupWindow, lfall, "OpenToolOptions"},
    {"FileManager", -1, lfcorner | lffar, nullptr},
    {"TextureWindow", wmTextureWindow, lfall, "open_texture_preview"},
    {"BrushWindow", wmBrushWindow, lfall, "openbrushes"},
    {"PatternWindow", wmPatternWindow, lfall, "openpatterns"},
    {"NavigatorWindow", wmNavigatorWindow, lfall, "opennavigator"},
    {"WorkspaceWindow", wmWorkspaceWindow, lfcorner | lffar | lfopen, "openworkspaces"},
    {"AssistantWindow", wmAssistantWindow, lfcorner | lffar | lfopen, "assistant_open"},
    {"OptimizeWindow", wmOptimizeWindow, lfall, "process_parameters"},
    {"InputDeviceWindow", wmInputDeviceWindow, lfall, nullptr},
    {"ColorPickerWindow", wmColorPickerWindow, lfcorner | lffar, nullptr},
    {"ClipboardWindow", wmClipboardWindow, lfall, "clipboard_open"},
};

// Returns a reference, so that what ParseLayoutLine stores lands in the window's memory itself.
twindowmemory& MemoryOf(const tlayoutwindow& w) {
  return w.slot < 0 ? filemanagerrect : windowmemory[w.slot];
}

// The remembered number may be out of range or belong to a closed window; both give 0, as does the
// file requester, which has no slot.
int32_t OpenIndex(const tlayoutwindow& w) {
  if (w.slot < 0) return 0;
  const int32_t i = windowmemory[w.slot].window;
  return i >= 1 && i <= maxwindows && windows[i].inuse ? i : 0;
}

// Pads with zeros to a fixed width: 7 in width 2 is "07", -5 becomes "0000" in width 4 and 12345
// is held to "9999". A max with more digits than the width would shift every field after it.
std::string Digits(int32_t v, int32_t width, int32_t max) {
  v = std::clamp(v, 0, max);
  std::string s = IntToText(v);
  // The min keeps the unsigned subtraction from wrapping round when the text is longer than the
  // width.
  return std::string(size_t(width) - std::min(s.size(), size_t(width)), '0') + s;
}

// The number in characters at..at+width-1, 0 when any of them is missing or
// not a decimal digit.
int32_t Field(std::string_view value, size_t at, size_t width) {
  if (at + width > value.size()) return 0;
  int32_t v = 0;
  for (size_t i = at; i < at + width; ++i) {
    if (value[i] < '0' || value[i] > '9') return 0;
    v = v * 10 + (value[i] - '0');
  }
  return v;
}

// A registered command comes first; the slot's own opener is tried only when the name is unknown.
// Both need a row with an opener name, which LoadLayoutFile checks.
void RunOpener(const tlayoutwindow& w) {
  const int32_t id = CommandId(w.opener);
  if (CommandById(id) != nullptr) RunCommandId(id, 0);
  else if (w.slot >= 0 && tooldialogopeners[w.slot] != nullptr) tooldialogopeners[w.slot]();
}

void RunCloser(int32_t index) {
  if (index >= 1 && index <= maxwindows && windows[index].inuse &&
      windows[index].closeproc != nullptr)
    windows[index].closeproc();
}

// Keeps the requester's folder and name for the time of a call.
struct tkeptrequester {
  // Copied when the object is made and put back by the destructor, so each way out of storelay and
  // restoredialog restores them.
  std::string directory = currentdirectory, name = filemanagername;
  ~tkeptrequester() {
    currentdirectory = directory;
    filemanagername = name;
  }
};

// Runs the requester on the layout files; the chosen path, or empty.
std::string AskLayoutPath(const char* title, int32_t mode) {
  NewMenu();
  AddMenuItem(std::string("*.lay\t") + std::string(TranslateMessage("(Layout file")), 0);
  // The requester takes its filters from this global menu, which belongs to this function and is
  // freed as soon as the requester returns.
  filemanagerfilters = CurrentMenu();
  filemanagerfilterindex = 1;
  currentdirectory = userfolder;
  // Cleared beforehand, so that an empty name afterwards means nothing was chosen.
  filemanagername.clear();
  FileManager(std::string(TranslateMessage(title)), 0, mode);
  FreeMenu(filemanagerfilters);
  if (filemanagername.empty()) return {};
  // "office" becomes "office.lay", while a name that already has a dot is left as typed.
  if (filemanagername.find('.') == std::string::npos) filemanagername += ".lay";
  std::string folder = currentdirectory;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + filemanagername;
}

}  // namespace

// Builds the fixed line of 20 digits that ParseLayoutLine reads by position. Workspace 1, open,
// not collapsed, from (10, 20) to (300, 400) gives "01100010002003000400". An open window is
// described by its record, a closed one by its memory with workspace 1.
std::string LayoutLineValue(int32_t index, const twindowmemory& memory) {
  int32_t workspace = 1, open = 0, collapsed = 0;
  int32_t x1 = memory.x1, y1 = memory.y1, x2 = memory.x2, y2 = memory.y2;
  if (index >= 1 && index <= maxwindows && windows[index].inuse) {
    const twinrecord& w = windows[index];
    open = 1;
    workspace = w.workspace;
    collapsed = w.collapsed != 0;
    // The stored rectangle is the inside of the window, so the frame is taken off here and put
    // back on by ParseLayoutLine.
    x1 = w.x1 + Window_SizeLeft;
    y1 = w.y1 + Window_SizeTop;
    x2 = w.x2 - Window_SizeRight;
    y2 = w.y2 - Window_SizeBottom;
    // A collapsed panel is kept with its whole width, as it grows back.
    if (w.collapsed) {
      // A panel at the left edge of the work area keeps its left side and grows to the right; one
      // elsewhere keeps its right side. With x2 at 1000 and a width of 200, x1 is stored as 800.
      if (w.x1 <= workarea.x1) x2 = x1 + w.expandedwidth;
      else x1 = x2 - w.expandedwidth;
    }
  }
  // A closed window's remembered rectangle is already its inside: stored
  // unchanged, so that saving and loading keep it.
  return Digits(workspace, 2, 99) + (open ? "1" : "0") + (collapsed ? "1" : "0") +
         Digits(x1, 4, 9999) + Digits(y1, 4, 9999) + Digits(x2, 4, 9999) + Digits(y2, 4, 9999);
}

std::string LayoutText() {
  std::string text = "[TobraLayout]\r\n\r\n";
  for (const tlayoutwindow& w : layoutwindows) {
    // A copy, so that clearing the far corner for the line leaves the window's real memory alone.
    // The cleared values appear only for a closed window, as an open one is described by its
    // record.
    twindowmemory memory = MemoryOf(w);
    if (!(w.fields & lffar)) memory.x2 = memory.y2 = 0;
    text += std::string(w.key) + "=" + LayoutLineValue(OpenIndex(w), memory) + "\r\n";
  }
  return text;
}

// Reads the line by position: workspace at 0, open at 2, collapsed at 3 and the four coordinates
// at 4, 8, 12 and 16. A short line is no error: the numbers it lacks read as 0 and the flags as
// not set.
void ParseLayoutLine(std::string_view value, twindowmemory& memory, int32_t fields, int32_t index) {
  const int32_t workspace = Field(value, 0, 2);
  const bool open = value.size() > 2 && value[2] == '1';
  const bool collapsed = value.size() > 3 && value[3] == '1';
  int32_t x1 = Field(value, 4, 4), y1 = Field(value, 8, 4), x2 = Field(value, 12, 4),
          y2 = Field(value, 16, 4);
  // Done before anything is stored, so the memory and an open window get the same rectangle.
  ClampRectToDesktop(x1, y1, x2, y2);
  if (fields & lfcorner) memory.x1 = x1, memory.y1 = y1;
  if (fields & lffar) memory.x2 = x2, memory.y2 = y2;
  if (fields & lfopen) memory.open = open, memory.collapsed = collapsed;
  if (fields & lfworkspace) memory.workspace = workspace;
  if (index < 1 || index > maxwindows || !windows[index].inuse) return;
  // An open window takes the line at once: expanded first, so that the
  // rectangle is its whole one; the collapse follows with the window's state.
  if (windows[index].collapsed) MinimizeWindow(index);
  // Puts the frame back round the inside rectangle, the reverse of what LayoutLineValue does.
  twinrecord& w = windows[index];
  w.x1 = x1 - Window_SizeLeft;
  w.y1 = y1 - Window_SizeTop;
  w.x2 = x2 + Window_SizeRight;
  w.y2 = y2 + Window_SizeBottom;
  w.workspace = workspace;
  if (!open) RunCloser(index);
}

// Works in two passes. The first reads every line into the windows' memory while the file is
// loaded; the second, after the file is released, opens, collapses or closes the windows by what
// that memory says.
bool LoadLayoutFile(const std::string& path) {
  if (!IniOpenFile(path)) return false;
  for (const tlayoutwindow& w : layoutwindows)
    ParseLayoutLine(IniGetString(w.key), MemoryOf(w), w.fields, OpenIndex(w));
  IniReleaseMemory();
  RedrawWorkArea();
  for (const tlayoutwindow& w : layoutwindows) {
    if (w.opener == nullptr) continue;
    const twindowmemory& memory = MemoryOf(w);
    int32_t index = OpenIndex(w);
    if (memory.open) {
      if (index == 0) RunOpener(w);
      // Asked again, as the opener may just have given the window its number; 0 still means it did
      // not open. MinimizeWindow switches between the two states, so it is called only when the
      // present one differs from the stored one.
      index = OpenIndex(w);
      if (index != 0 && (windows[index].collapsed != 0) != (memory.collapsed != 0))
        MinimizeWindow(index);
    } else if (index != 0) {
      RunCloser(index);
    }
  }
  return true;
}

bool SaveLayoutFile(const std::string& path) {
  if (!WriteFileReplacing(path, LayoutText())) return false;
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole path is taken.
  // "/a/office.lay" gives "office.lay" and then, less the four characters of the ending, "office".
  std::string name = path.substr(path.rfind('/') + 1);
  name.erase(name.size() >= 4 ? name.size() - 4 : 0);
  // Each name is listed once, in sorted order and up to maxlayouts. A full list does not stop the
  // saving: the file is already written by now.
  if (std::find(LayoutList.begin(), LayoutList.end(), name) == LayoutList.end() &&
      LayoutList.size() < size_t(maxlayouts)) {
    LayoutList.push_back(name);
    std::sort(LayoutList.begin(), LayoutList.end());
  }
  return true;
}

// Numbers start at 1, and one out of range gives an empty path. The program's folder is returned
// without a look whether the file exists; LoadLayoutFile then fails on opening it.
std::string LayoutPath(int32_t n) {
  if (n < 1 || n > static_cast<int32_t>(LayoutList.size())) return {};
  const std::string file = LayoutList[size_t(n - 1)] + ".lay";
  // The user's own layouts come before the program's of the same name.
  if (!userfolder.empty() && FileExists(userfolder + "/" + file)) return userfolder + "/" + file;
  return systemfolder + "/" + file;
}

void storelay() {
  const tkeptrequester kept;
  const std::string path = AskLayoutPath("Save layout...", 0);
  if (path.empty()) return;
  if (FileExists(path) &&
      !QueryYesNo(TranslateMessage("File already exists, are you sure you want to overwrite it ?")))
    return;
  SaveLayoutFile(path);
}

// A number from 1 up loads that entry of LayoutList and 0 asks the user for a file. A number out
// of range only redraws the work area and leaves Layout as it was.
void restoredialog(int32_t n) {
  if (n < 0 || n > static_cast<int32_t>(LayoutList.size())) {
    RedrawWorkArea();
    return;
  }
  const tkeptrequester kept;
  Layout = n;
  const std::string path = n > 0 ? LayoutPath(n) : AskLayoutPath("Load layout...", 1);
  if (!path.empty()) LoadLayoutFile(path);
}

namespace {

const tcommand layoutcommands[] = {
    {"storelay", [](int32_t) { storelay(); }, nullptr},
    {"restoredialog", [](int32_t n) { restoredialog(n); }, nullptr},
    {"ResetAllPalettes",
     [](int32_t) {
       // Loads the last layout chosen by number once more. After one picked in the requester
       // Layout is 0 and nothing happens.
       if (Layout != 0) restoredialog(Layout);
     },
     nullptr},
};

}  // namespace

void LayoutsInit() { RegisterCommands(layoutcommands); }

}  // namespace tobra
