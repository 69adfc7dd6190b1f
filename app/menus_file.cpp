#include "app/menus_file.h"

#include <iterator>
#include <string_view>
#include <vector>

#include "app/mainloop.h"
#include "app/program.h"
#include "app/shutdown.h"
#include "system/config_keys.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/render.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_shade.h"
#include "plugins/imageopen.h"
#include "plugins/imagesave.h"
#include "plugins/registry.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_statusbar.h"
#include "toolkit/dispatch.h"
#include "toolkit/menubar.h"
#include "toolkit/menus.h"
#include "tools/brushes.h"

namespace tobra {

namespace {

int32_t LevelOf(int32_t id) { return id < 100 ? 0 : id / 100 * 100; }

const timage* Active() { return activeimage != 0 ? &images[activeimage] : nullptr; }

bool Paintable() {
  const timage* img = Active();
  if (img == nullptr || img->currentlayer < 1 || img->currentlayer > img->layercount) return false;
  const tlayer& layer = Layer(images[activeimage], img->currentlayer);
  if (layer.kind == layergroup) return false;
  if (layer.kind == layeradjustment || layer.kind == layerfill)
    return img->edittarget == editmask && layer.maskpresent != 0;
  return true;
}

bool DocumentOnWorkspace() {
  for (int32_t id = 1; id <= maximages; ++id) {
    if (!images[id].inuse) continue;
    const int32_t w = images[id].window;
    if (w >= 1 && w <= maxwindows && windows[w].inuse && OnCurrentWorkspace(windows[w]))
      return true;
  }
  return false;
}

std::string Shortcut(const tmenurow& row) {
  if (row.shortcut == nullptr) return "";
  const std::string key(TranslateMessage(row.shortcut));
  switch (row.shortcutkind) {
    case skplain: return key;
    case skctrl: return CtrlKey(key);
    case skshiftctrl: return ShiftCtrlKey(key);
    case skaltctrl: return AltCtrlKey(key);
    case skshift: return shifttext + plustext + key;
    default: return "";
  }
}

// The name of the image's newest undo step ("" without history).
std::string NewestStepName() {
  const timage* img = Active();
  if (img == nullptr) return "";
  const thistory& h = histories[activeimage];
  return h.count > 0 && h.snapshots != nullptr ? std::string(h.snapshots[h.count - 1].name) : "";
}

std::string Caption(const tmenurow& row) {
  return row.dynamiccaption != nullptr ? row.dynamiccaption()
                                       : std::string(TranslateMessage(row.caption));
}

// Undo names the step it will undo.
std::string UndoCaption() {
  std::string caption(TranslateMessage("Undo"));
  const std::string step = NewestStepName();
  if (!step.empty()) caption += " " + step;
  return caption;
}

const tmenulist* ListOf(const tmenutable& t, int32_t base) {
  for (size_t i = 0; i < t.listcount; ++i)
    if (t.lists[i].base == base) return &t.lists[i];
  return nullptr;
}

tmenu* BuildLevel(const tmenutable& t, int32_t base) {
  if (const tmenulist* list = ListOf(t, base)) {
    NewMenuFrom(base);
    list->build();
    return CurrentMenu();
  }
  // Submenus are whole menus of their own before their parent is begun.
  std::vector<tmenu*> submenus;
  for (size_t i = 0; i < t.rowcount; ++i)
    if (LevelOf(t.rows[i].id) == base && t.rows[i].caption != nullptr && t.rows[i].submenu != 0)
      submenus.push_back(BuildLevel(t, t.rows[i].submenu));
  NewMenuFrom(base);
  size_t next = 0;
  for (size_t i = 0; i < t.rowcount; ++i) {
    const tmenurow& row = t.rows[i];
    if (LevelOf(row.id) != base) continue;
    if (row.caption == nullptr) {
      AddMenuItem("", miseparator);
    } else if (row.submenu != 0) {
      AddSubMenuHint(TranslateMessage(row.caption), TranslateMessage(row.hint ? row.hint : ""),
                     submenus[next++], DisabledUnless(MenuConditionHolds(row.condition)));
    } else {
      AddMenuItemKey(Caption(row), TranslateMessage(row.hint ? row.hint : ""), Shortcut(row),
                     DisabledUnless(MenuRowEnabled(row)));
    }
  }
  return CurrentMenu();
}

void RunTable(const tmenutable& table, int32_t n) {
  tmenu* menu = BuildMenuTable(table);
  RunDropDown(n, menu);
  RunMenuItem(table, menuchoice);
}

// ---- Commands ----

void CloseActiveImage() {
  if (activeimage == 0) return;
  dispatchwindow = closedwindow = images[activeimage].window;
  CloseImageWindow();
}

void Undo() { UndoLastStep(activeimage); }

void FileOpen() { ImageOpen(1, 1, 1, 0); }
void FileSave() { image_save_nrm(activeimage, 0, 0); }
void FileSaveAs() { image_save_nrm(activeimage, 1, 0); }
void FileRevert() { RevertImage(activeimage); }

// Only listed entries are offered; an id past them opens nothing.
void ChooseRecent(int32_t n) {
  if (n >= 1 && n <= recentfilecount && !recentfiles[n - 1].empty()) OpenRecentFile(n);
}

void EraseActiveHistory() {
  if (activeimage == 0) return;
  EraseHistory(activeimage);
  // The freed snapshots show in the memory text.
  UpdateMemoryStatusText();
  DrawStatusBar();
}

// ---- Generated lists ----

void NoneItem(const char* text) { AddMenuItem(TranslateMessage(text), midisabled); }

// Format entries registered as acquire sources; opening through them is
// the plug-in host's and comes with it.
void BuildAcquireList() {
  int32_t count = 0;
  for (int32_t i = 1; i <= filtercount && count < 99; ++i)
    if (filters[i] != nullptr && filters[i]->acquire != 0) {
      AddMenuItem(filters[i]->name, midisabled);
      ++count;
    }
  if (count == 0) NoneItem("none");
}

// No scanner backend finds a source on this system.
void BuildScannerList() { NoneItem("none"); }

void BuildRecentList() {
  int32_t count = 0;
  const int32_t font = currentfont;
  currentfont = 0;
  for (int32_t n = 1; n <= recentfilecount && !recentfiles[n - 1].empty(); ++n) {
    std::string name;
    EllipsizeText(recentfiles[n - 1], 120, name);
    const std::string caption = IntToText(n) + ".\x09\x0b" + name;
    const std::string hint = FormatMsg2(
        TranslateMessage("Open %s"), recentpaths[n - 1] + recentfiles[n - 1], AltKey(IntToText(n)));
    AddMenuItemHint(caption, hint, 0);
    ++count;
  }
  currentfont = font;
  if (count == 0) NoneItem("no recent files");
}

void BuildBufferList() { NoneItem("no clipboard"); }

// ---- The tables ----

constexpr const char* r_file_new = "Create new image or animation specifying its resolution.";

const tmenurow filerows[] = {
    {1, "New", skctrl, "N", r_file_new, mcalways, FileNewImage, 0},
    {2, "Open", skctrl, "O", "Open image previously stored on disk or import from another format.",
     mcalways, FileOpen, 0},
    {3, "Open location...", sknone, nullptr,
     "Connect to internet and open image from any web server.", mcnever, nullptr, 0},
    {4, "Open recent...", sknone, nullptr, nullptr, mcalways, nullptr, 600},
    {5, "Save", skctrl, "S", "Save image immediately in current format.", mcimage, FileSave, 0},
    {6, "Save as...", skshiftctrl, "S", "Save image with new name and/or format.", mcimage,
     FileSaveAs, 0},
    {7, "Save for web", sknone, nullptr,
     "Save slices, image maps, image and corresponding HTML code.", mcslices, nullptr, 0},
    {8, "Save to location...", sknone, nullptr, nullptr, mcnever, nullptr, 0},
    {9, "Close", skctrl, "W", "Close current image, you will be asked for saving changes.", mcimage,
     CloseActiveImage, 0},
    {10, "Close all", skshiftctrl, "W", "Close all opened documents.", mccloseall, CloseAllImages,
     0},
    {11, "Revert", sknone, nullptr, "Reload current image from disk and discard all changes.",
     mcrevert, FileRevert, 0},
    {12, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {13, "Preview in browser", sknone, nullptr, nullptr, mcslices, nullptr, 0},
    {14, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {15, "Import", sknone, nullptr, nullptr, mcalways, nullptr, 100},
    {16, "Export", sknone, nullptr, nullptr, mcalways, nullptr, 200},
    {17, "Browse images...", skplain, "F5", "Quickly browse directories for images.", mcalways,
     nullptr, 0},
    {18, "Search for images...", sknone, nullptr, "Find any images located in your computer.",
     mcalways, nullptr, 0},
    {19, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {20, "Page preview", sknone, nullptr, nullptr, mcimage, nullptr, 0},
    {21, "Print file", skctrl, "P", "Print current image on printer.", mcimage, nullptr, 0},
    {22, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {23, "Exit", skctrl, "Q", "Exit this program.", mcalways, FileExit, 0},
    // Import
    {101, "Acquire from", sknone, nullptr, "Import image from selected device or file.", mcalways,
     nullptr, 400},
    {102, "Acquire from scanner", sknone, nullptr, "Import image from selected TWAIN device.",
     mcalways, nullptr, 500},
    {103, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {104, "Current Screen capture...", sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {105, "Current Wallpaper", sknone, nullptr, "Import current desktop wallpaper.", mcalways,
     nullptr, 0},
    // Export
    {201, "Web Photo Gallery", sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {202, "Set as Wallpaper", sknone, nullptr, nullptr, mcnever, nullptr, 0},
};

const tmenulist filelists[] = {
    {400, BuildAcquireList, nullptr},
    {500, BuildScannerList, nullptr},
    {600, BuildRecentList, ChooseRecent},
};

const tmenurow editrows[] = {
    {1, "Undo", skctrl, "Z", "Undo last action on this image.", mchistory, Undo, 0, UndoCaption},
    {2, "Undo history", skctrl, "H", "View list of actions performed on this image.", mchistory,
     nullptr, 0},
    {3, "Repeat", skctrl, "T", "Repeat last action on this image.", mcrepeat, nullptr, 0},
    {4, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {5, "View", sknone, nullptr, nullptr, mcalways, nullptr, 100},
    {6, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {7, "Cut", skctrl, "X", "Copy and cut current selection to clipboard.", mcselection, nullptr,
     0},
    {8, "Copy", skctrl, "C", "Copy current selection to clipboard.", mcselection, nullptr, 0},
    {9, "Copy merged", skshiftctrl, "C", "Copy all layers into clipboard.", mcselection, nullptr,
     0},
    {10, "Paste", skctrl, "V", "Paste clipboard into current image.", mcimagebuffer, nullptr, 0},
    {11, "Paste as new...", sknone, nullptr, nullptr, mcalways, nullptr, 200},
    {12, "Buffers", sknone, nullptr, nullptr, mcalways, nullptr, 400},
    {13, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {14, "Transform", sknone, nullptr, nullptr, mcalways, nullptr, 300},
    {15, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {16, "Clear", skplain, "Del", "Clear selected area with background color.", mcpaintable,
     nullptr, 0},
    {17, "Fill with", sknone, nullptr, nullptr, mcalways, nullptr, 500},
    {18, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {19, "Import clipboard", skshift, "Y", "Import clipboard data from other applications.",
     mcalways, nullptr, 0},
    {20, "Export clipboard", skshift, "E", "Export clipboard data to other applications.", mcbuffer,
     nullptr, 0},
    {21, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {22, "Erase image history", sknone, nullptr,
     "Remove history snapshots for current image to free memory.", mchistory, EraseActiveHistory,
     0},
    // View
    {101, "UnZoom", skctrl, "Min", nullptr, mcimage, nullptr, 0},
    {102, "Zoom", skctrl, "Plus", nullptr, mcimage, nullptr, 0},
    {103, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {104, "Original view", sknone, nullptr, nullptr, mcwebdoc, nullptr, 0},
    {105, "Optimized view", sknone, nullptr, nullptr, mcwebdoc, nullptr, 0},
    {106, "Preview", sknone, nullptr, nullptr, mcwebdoc, nullptr, 0},
    {107, "HTML view", sknone, nullptr, nullptr, mcwebdoc, nullptr, 0},
    {108, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {109, "Create new view", sknone, nullptr, nullptr, mcnever, nullptr, 0},
    {110, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {111, "25%", sknone, nullptr, nullptr, mcimage, nullptr, 0},
    {112, "50%", sknone, nullptr, nullptr, mcimage, nullptr, 0},
    {113, "Actual pixels", skaltctrl, "0", nullptr, mcimage, nullptr, 0},
    {114, "200%", sknone, nullptr, nullptr, mcimage, nullptr, 0},
    {115, "400%", sknone, nullptr, nullptr, mcimage, nullptr, 0},
    {116, "600%", sknone, nullptr, nullptr, mcimage, nullptr, 0},
    {117, "800%", sknone, nullptr, nullptr, mcimage, nullptr, 0},
    {118, "1000%", sknone, nullptr, nullptr, mcimage, nullptr, 0},
    // Paste as new
    {201, "Image", sknone, nullptr, "Create new image from clipboard content.", mcbuffer, nullptr,
     0},
    {202, "Layer mask", sknone, nullptr, "Create mask in current layer from clipboard content.",
     mcimagebuffer, nullptr, 0},
    {203, "Selection", sknone, nullptr, "Create selection from clipboard content.", mcimagebuffer,
     nullptr, 0},
    // Transform
    {301, "Resize", sknone, nullptr, nullptr, mcselection, nullptr, 0},
    {302, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {303, "Rotate", sknone, nullptr, nullptr, mcselection, nullptr, 0},
    {304, "Rotate to left", sknone, nullptr, nullptr, mcselection, nullptr, 0},
    {305, "Rotate to right", sknone, nullptr, nullptr, mcselection, nullptr, 0},
    {306, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {307, "Horizontal flip", sknone, nullptr, nullptr, mcselection, nullptr, 0},
    {308, "Vertical flip", sknone, nullptr, nullptr, mcselection, nullptr, 0},
    // Fill with
    {501, "Foreground color", skctrl, ",", nullptr, mcpaintable, nullptr, 0},
    {502, "Background color", skctrl, ".", nullptr, mcpaintable, nullptr, 0},
    {503, "Transparent", skctrl, "BkSp", nullptr, mcpaintable, nullptr, 0},
    {504, "Active pattern", sknone, nullptr, nullptr, mcpattern, nullptr, 0},
    {505, "Custom color...", sknone, nullptr, nullptr, mcpaintable, nullptr, 0},
    {506, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {507, "Black color", skctrl, "0", nullptr, mcpaintable, nullptr, 0},
    {508, "Gray 25%", skctrl, "1", nullptr, mcpaintable, nullptr, 0},
    {509, "Gray 50%", skctrl, "2", nullptr, mcpaintable, nullptr, 0},
    {510, "Gray 75%", skctrl, "3", nullptr, mcpaintable, nullptr, 0},
    {511, "White color", skctrl, "4", nullptr, mcpaintable, nullptr, 0},
    {512, "Red color", sknone, nullptr, nullptr, mcpaintable, nullptr, 0},
    {513, "Yellow color", sknone, nullptr, nullptr, mcpaintable, nullptr, 0},
    {514, "Green color", sknone, nullptr, nullptr, mcpaintable, nullptr, 0},
    {515, "Cyan color", sknone, nullptr, nullptr, mcpaintable, nullptr, 0},
    {516, "Blue color", sknone, nullptr, nullptr, mcpaintable, nullptr, 0},
    {517, "Magenta color", sknone, nullptr, nullptr, mcpaintable, nullptr, 0},
};

const tmenulist editlists[] = {{400, BuildBufferList, nullptr}};

}  // namespace

const tmenutable filemenu{filerows, std::size(filerows), filelists, std::size(filelists)};
const tmenutable editmenu{editrows, std::size(editrows), editlists, std::size(editlists)};

bool MenuConditionHolds(tmenucondition condition) {
  const timage* img = Active();
  switch (condition) {
    case mcalways: return true;
    case mcnever: return false;
    case mcimage: return img != nullptr;
    case mcselection: return img != nullptr && img->hasselection != 0;
    case mchistory: return img != nullptr && histories[activeimage].count > 0;
    case mcbuffer: return loopconditionhook("InternalClipboard");
    case mcimagebuffer: return img != nullptr && loopconditionhook("InternalClipboard");
    case mcwebdoc: return img != nullptr && loopconditionhook("WebDocument");
    case mcpaintable: return Paintable();
    case mcslices: return img != nullptr && img->slicecount > 0;
    case mccloseall: return img != nullptr && DocumentOnWorkspace();
    case mcrevert: return img != nullptr && img->modified != 0;
    case mcpattern: return Paintable() && !PatternTable.empty();
    case mcrepeat: return loopconditionhook("RepeatEntry");
  }
  return false;
}

bool MenuRowEnabled(const tmenurow& row) {
  return row.caption != nullptr && row.command != nullptr && MenuConditionHolds(row.condition);
}

tmenu* BuildMenuTable(const tmenutable& table) { return BuildLevel(table, 0); }

bool RunMenuItem(const tmenutable& table, int32_t id) {
  if (id <= 0) return false;
  for (size_t i = 0; i < table.rowcount; ++i) {
    const tmenurow& row = table.rows[i];
    if (row.id != id) continue;
    if (row.submenu != 0 || !MenuRowEnabled(row)) return false;
    row.command();
    return true;
  }
  if (const tmenulist* list = ListOf(table, LevelOf(id)); list != nullptr && list->choose) {
    list->choose(id - list->base);
    return true;
  }
  return false;
}

void menu_subor() { RunTable(filemenu, 1); }
void menu_editacia() { RunTable(editmenu, 2); }

void FileNewImage() {
  const int32_t width = ImageX >= 1 && ImageX <= 16000 ? ImageX : 640;
  const int32_t height = ImageY >= 1 && ImageY <= 16000 ? ImageY : 480;
  const int32_t id = CreateUntitledImage(width, height, 1, 72.0f);
  if (id == 0) return;
  // The window opens minimised; shown, it draws once its image is rendered.
  InvalidateImage(id);
  const int32_t window = images[id].window;
  RestoreWindow(window);
  ActivateWindow(window);
}

void FileExit() { RequestOrderlyExit(); }

}  // namespace tobra
