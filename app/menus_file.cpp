/*
 * Defines the File and Edit drop-downs as static row tables and supplies the parts that vary at
 * run time. A row names its command as text, and the handlers registered at start-up answer some
 * of those names. Submenus such as recent files and clipboards are filled by a builder when
 * needed, and a pick comes back to a chooser as a number counted from 1, so builder and chooser
 * must count alike. FileCommandsInit has to run before the commands registered here can be found,
 * and it also puts the clipboard conditions in front of the loop's existing hook.
 */
#include "app/menus_file.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "app/mainloop.h"
#include "app/program.h"
#include "app/shutdown.h"
#include "commands/zoom.h"
#include "exchange/clipboard_window.h"
#include "exchange/clipboards.h"
#include "exchange/exchange.h"
#include "exchange/scanning.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/repeatstack.h"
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

// Image number 0 means that no image is active, so callers must test for null before using the
// result.
const timage* Active() { return activeimage != 0 ? &images[activeimage] : nullptr; }

// The name of the image's newest undo step ("" without history).
std::string NewestStepName() {
  const timage* img = Active();
  if (img == nullptr) return "";
  // Histories are indexed by the same number as images, so the active image's number selects its
  // steps.
  const thistory& h = histories[activeimage];
  // The newest step is the last one: with a count of 3 it is snapshots[2]. Both the count and the
  // array are tested because either can show that nothing is stored.
  return h.count > 0 && h.snapshots != nullptr ? std::string(h.snapshots[h.count - 1].name) : "";
}

// Undo names the step it will undo.
std::string UndoCaption() {
  // The word is translated but the step name is added unchanged, so a step called "Fill" gives
  // "Undo Fill" in English. Without a step the caption is the plain word, with no trailing space.
  std::string caption(TranslateMessage("Undo"));
  const std::string step = NewestStepName();
  if (!step.empty()) caption += " " + step;
  return caption;
}

// ---- Commands ----

bool ImageInUse(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

// CloseImageWindow takes no argument, so the window is passed through the two globals, which must
// be set first. The image number is used as an index unchecked here; ImageInUse in the command
// table is the test that goes with it.
void CloseImage(int32_t image) {
  dispatchwindow = closedwindow = images[image].window;
  CloseImageWindow();
}

void Undo(int32_t image) { UndoLastStep(image); }

// Only listed entries are offered; an id past them opens nothing.
void ChooseRecent(int32_t n) {
  // Menu numbers start at 1 while recentfiles starts at 0, so pick 1 is tested as recentfiles[0],
  // but OpenRecentFile still receives the menu number.
  if (n >= 1 && n <= recentfilecount && !recentfiles[n - 1].empty()) OpenRecentFile(n);
}

void EraseImageHistory(int32_t image) {
  EraseHistory(image);
  // The freed snapshots show in the memory text.
  UpdateMemoryStatusText();
  // Drawn after the text has been updated, so that the bar shows the new figure.
  DrawStatusBar();
}

// Each entry holds a name, a handler and a readiness test. The names must match the command texts
// in the menu rows exactly, so a rename has to be made in both places. A null test is used for
// commands that do not depend on a particular image; their handlers ignore the number they are
// given.
const tcommand filecommands[] = {
    {"CloseImageWindow", CloseImage, ImageInUse},
    {"CloseAllImages", [](int32_t) { CloseAllImages(); }, nullptr},
    {"FileExit", [](int32_t) { FileExit(); }, nullptr},
    {"UndoLastStep", Undo, ImageInUse},
    {"EraseHistory", EraseImageHistory, ImageInUse},
};

// ---- Generated lists ----

void NoneItem(const char* text) { AddMenuItem(TranslateMessage(text), midisabled); }

// Format entries registered as acquire sources; opening through them is
// the plug-in host's and comes with it.
void BuildAcquireList() {
  int32_t count = 0;
  // Filters are numbered from 1 and may have empty slots, hence the null test before the acquire
  // flag is read. The limit of 99 fits the step of 100 between one submenu's base and the next.
  for (int32_t i = 1; i <= filtercount && count < 99; ++i)
    if (filters[i] != nullptr && filters[i]->acquire != 0) {
      // Added disabled, which is why this list has no chooser in filelists.
      AddMenuItem(filters[i]->name, midisabled);
      ++count;
    }
  if (count == 0) NoneItem("none");
}

// The scanners found at start-up (none while the search still runs).
void BuildScannerList() {
  // The size is cut to 99 before counting, and n then serves both as the place in the menu and as
  // the scanner number given to ScannerCaption, so the order here must not be changed on its own.
  const int32_t count = std::min<int32_t>(int32_t(ScannerSources().size()), 99);
  for (int32_t n = 1; n <= count; ++n) AddMenuItem(DrawableText(ScannerCaption(n)), 0);
  if (count == 0) NoneItem("none");
}

void BuildRecentList() {
  int32_t count = 0;
  // The drawing font is shared state: it is switched to font 0 while the names are shortened and
  // put back after the loop. A return added in between would leave the wrong font selected for
  // later drawing.
  const int32_t font = currentfont;
  currentfont = 0;
  // Stops at the first empty entry instead of skipping it, so the menu numbers stay equal to the
  // list numbers that ChooseRecent expects.
  for (int32_t n = 1; n <= recentfilecount && !recentfiles[n - 1].empty(); ++n) {
    std::string name;
    EllipsizeText(DrawableText(recentfiles[n - 1]), 120, name);
    // The number, a full stop and two control characters precede the shortened name, so the second
    // entry starts with "2.". The hint below is made from RecentFilePath instead, so shortening
    // the caption does not affect it.
    const std::string caption = IntToText(n) + ".\x09\x0b" + name;
    const std::string hint = FormatMsg2(TranslateMessage("Open %s"),
                                        DrawableText(RecentFilePath(n)), AltKey(IntToText(n)));
    AddMenuItemHint(caption, hint, 0);
    ++count;
  }
  currentfont = font;
  if (count == 0) NoneItem("no recent files");
}

void BuildBufferList() {
  // The clipboard entries are added first; the placeholder appears only if there are none, so it
  // cannot shift their numbers.
  AddClipboardMenuItems();
  if (ClipboardCount() == 0) NoneItem("no clipboard");
}

void ChooseBuffer(int32_t n) {
  // A number without a buffer leaves the current clipboard as it was. For a valid one the
  // selection is stored before the window is updated, so the update works with the new choice.
  if (ClipboardBuffer(n) == nullptr) return;
  currentclipboard = n;
  UpdateClipboardWindow();
}

// The main loop's clipboard condition; the others go on to the hook that
// was there before.
bool (*previousloopcondition)(std::string_view) = nullptr;
// ExchangeCondition reports through its result whether it knows the name and through answer what
// the condition is. A known name that is false therefore ends here and is not offered to the
// earlier hook.
bool ClipboardLoopCondition(std::string_view name) {
  bool answer = false;
  if (ExchangeCondition(name, answer)) return answer;
  return previousloopcondition != nullptr && previousloopcondition(name);
}

// ---- The tables ----

constexpr const char* r_file_new = "Create new image or animation specifying its resolution.";

// A row gives its id, caption, shortcut, hint, enabling condition, command and submenu base, with
// an optional caption function and argument at the end. A base points to the rows that follow it
// in number: Import has base 100 and owns 101 to 105. Rows with neither caption nor command
// separate groups. One command can serve two rows through its argument, as image_save_forweb does
// with 0 and 1.
const tmenurow filerows[] = {
    {1, "New", skctrl, "N", r_file_new, mcalways, "image_new", 0},
    {2, "Open", skctrl, "O", "Open image previously stored on disk or import from another format.",
     mcalways, "ImageOpen", 0},
    {3, "Open location...", sknone, nullptr,
     "Connect to internet and open image from any web server.", mcnever, nullptr, 0},
    {4, "Open recent...", sknone, nullptr, nullptr, mcalways, nullptr, 600},
    {5, "Save", skctrl, "S", "Save image immediately in current format.", mcimage, "image_save_nrm",
     0},
    {6, "Save as...", skshiftctrl, "S", "Save image with new name and/or format.", mcimage,
     "image_save_as", 0},
    {7, "Save for web", sknone, nullptr,
     "Save slices, image maps, image and corresponding HTML code.", mcslices, "image_save_forweb",
     0, nullptr, 0},
    {8, "Save to location...", sknone, nullptr, nullptr, mcnever, nullptr, 0},
    {9, "Close", skctrl, "W", "Close current image, you will be asked for saving changes.", mcimage,
     "CloseImageWindow", 0},
    {10, "Close all", skshiftctrl, "W", "Close all opened documents.", mccloseall, "CloseAllImages",
     0},
    {11, "Revert", sknone, nullptr, "Reload current image from disk and discard all changes.",
     mcimage, "RevertImage", 0},
    {12, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {13, "Preview in browser", sknone, nullptr, nullptr, mcslices, "image_save_forweb", 0, nullptr,
     1},
    {14, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {15, "Import", sknone, nullptr, nullptr, mcalways, nullptr, 100},
    {16, "Export", sknone, nullptr, nullptr, mcalways, nullptr, 200},
    {17, "Browse images...", skplain, "F5", "Quickly browse directories for images.", mcalways,
     "browse_images", 0},
    {18, "Search for images...", sknone, nullptr, "Find any images located in your computer.",
     mcalways, "search_images", 0},
    {19, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {20, "Page preview", sknone, nullptr, nullptr, mcimage, "print_preview", 0},
    {21, "Print file", skctrl, "P", "Print current image on printer.", mcimage, "print_image", 0},
    {22, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {23, "Exit", skctrl, "Q", "Exit this program.", mcalways, "FileExit", 0},
    // Import
    {101, "Acquire from", sknone, nullptr, "Import image from selected device or file.", mcalways,
     nullptr, 400},
    {102, "Acquire from scanner", sknone, nullptr, "Import image from selected TWAIN device.",
     mcalways, nullptr, 500},
    {103, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {104, "Current Screen capture...", sknone, nullptr, nullptr, mcalways, "import_screencapture",
     0, nullptr, 1},
    {105, "Current Wallpaper", sknone, nullptr, "Import current desktop wallpaper.", mcalways,
     "import_wallpaper", 0},
    // Export
    {201, "Web Photo Gallery", sknone, nullptr, nullptr, mcalways, "export_photo_gallery", 0},
    {202, "Set as Wallpaper", sknone, nullptr, nullptr, mcimage, "export_wallpaper", 0},
};

// The first number must equal the submenu base of a row in filerows: 400 belongs to Acquire from,
// 500 to the scanners and 600 to the recent files. A changed base has to be changed in both
// tables.
const tmenulist filelists[] = {
    {400, BuildAcquireList, nullptr},
    {500, BuildScannerList, twain_acquire},
    {600, BuildRecentList, ChooseRecent},
};

// Ids and bases need to be unique only within one table, so 400 means Buffers here but Acquire
// from in the File menu. Undo and Repeat also name a function that makes their caption, since it
// depends on the last step. The argument tells apart rows that share a command: clipboard_copy
// gets 1 for Cut and 0 for Copy. In zoom requests -2 with zoomstep is one step out, while -2
// without it is the fixed 50% view and 4 is 400%.
const tmenurow editrows[] = {
    {1, "Undo", skctrl, "Z", "Undo last action on this image.", mchistory, "UndoLastStep", 0,
     UndoCaption},
    {2, "Undo history", skctrl, "H", "View list of actions performed on this image.", mchistory,
     "view_undo_history", 0},
    {3, "Repeat", skctrl, "T", "Repeat last action on this image.", mcrepeat, "RepeatLastAction", 0,
     RepeatCaption},
    {4, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {5, "View", sknone, nullptr, nullptr, mcalways, nullptr, 100},
    {6, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {7, "Cut", skctrl, "X", "Copy and cut current selection to clipboard.", mcselection,
     "clipboard_copy", 0, nullptr, 1},
    {8, "Copy", skctrl, "C", "Copy current selection to clipboard.", mcselection, "clipboard_copy",
     0, nullptr, 0},
    {9, "Copy merged", skshiftctrl, "C", "Copy all layers into clipboard.", mcselection,
     "clipboard_copy merged", 0, nullptr, 1},
    {10, "Paste", skctrl, "V", "Paste clipboard into current image.", mcimagebuffer,
     "clipboard_paste", 0, nullptr, 0},
    {11, "Paste as new...", sknone, nullptr, nullptr, mcalways, nullptr, 200},
    {12, "Buffers", sknone, nullptr, nullptr, mcalways, nullptr, 400},
    {13, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {14, "Transform", sknone, nullptr, nullptr, mcalways, nullptr, 300},
    {15, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {16, "Clear", skplain, "Del", "Clear selected area with background color.", mcpaintable,
     "apply_fillwith", 0, nullptr, 0},
    {17, "Fill with", sknone, nullptr, nullptr, mcalways, nullptr, 500},
    {18, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {19, "Import clipboard", skshift, "Y", "Import clipboard data from other applications.",
     mcalways, "ImportSystemClipboard", 0},
    {20, "Export clipboard", skshift, "E", "Export clipboard data to other applications.", mcbuffer,
     "ExportClipboard", 0},
    {21, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {22, "Erase image history", sknone, nullptr,
     "Remove history snapshots for current image to free memory.", mchistory, "EraseHistory", 0},
    // View
    {101, "UnZoom", skctrl, "Min", nullptr, mcimage, "SetImageZoom", 0, nullptr,
     ZoomRequest(-2, zoomstep | zoomatcentre)},
    {102, "Zoom", skctrl, "Plus", nullptr, mcimage, "SetImageZoom", 0, nullptr,
     ZoomRequest(2, zoomstep | zoomatcentre)},
    {103, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {104, "Original view", sknone, nullptr, nullptr, mcwebdoc, "SetDocumentView", 0, nullptr, 1},
    {105, "Optimized view", sknone, nullptr, nullptr, mcwebdoc, "SetDocumentView", 0, nullptr, 2},
    {106, "Preview", sknone, nullptr, nullptr, mcwebdoc, "SetDocumentView", 0, nullptr, 3},
    {107, "HTML view", sknone, nullptr, nullptr, mcwebdoc, "SetDocumentView", 0, nullptr, 4},
    {108, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {109, "Create new view", sknone, nullptr, nullptr, mcnever, nullptr, 0},
    {110, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {111, "25%", sknone, nullptr, nullptr, mcimage, "SetImageZoom", 0, nullptr,
     ZoomRequest(-4, zoomatcentre)},
    {112, "50%", sknone, nullptr, nullptr, mcimage, "SetImageZoom", 0, nullptr,
     ZoomRequest(-2, zoomatcentre)},
    {113, "Actual pixels", skaltctrl, "0", nullptr, mcimage, "SetImageZoom", 0, nullptr,
     ZoomRequest(0, zoomatcentre)},
    {114, "200%", sknone, nullptr, nullptr, mcimage, "SetImageZoom", 0, nullptr,
     ZoomRequest(2, zoomatcentre)},
    {115, "400%", sknone, nullptr, nullptr, mcimage, "SetImageZoom", 0, nullptr,
     ZoomRequest(4, zoomatcentre)},
    {116, "600%", sknone, nullptr, nullptr, mcimage, "SetImageZoom", 0, nullptr,
     ZoomRequest(6, zoomatcentre)},
    {117, "800%", sknone, nullptr, nullptr, mcimage, "SetImageZoom", 0, nullptr,
     ZoomRequest(8, zoomatcentre)},
    {118, "1000%", sknone, nullptr, nullptr, mcimage, "SetImageZoom", 0, nullptr,
     ZoomRequest(10, zoomatcentre)},
    // Paste as new
    {201, "Image", sknone, nullptr, "Create new image from clipboard content.", mcbuffer,
     "clipboard_pastenewimage", 0},
    {202, "Layer mask", sknone, nullptr, "Create mask in current layer from clipboard content.",
     mcimagebuffer, "clipboard_paste", 0, nullptr, 1},
    {203, "Selection", sknone, nullptr, "Create selection from clipboard content.", mcimagebuffer,
     "clipboard_paste", 0, nullptr, 2},
    // Transform
    {301, "Resize", sknone, nullptr, nullptr, mcselection, "ResizeSelectionContent", 0},
    {302, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {303, "Rotate", sknone, nullptr, nullptr, mcselection, "RotateSelectionContent", 0},
    {304, "Rotate to left", sknone, nullptr, nullptr, mcselection, "RotateSelectionContentLeft", 0},
    {305, "Rotate to right", sknone, nullptr, nullptr, mcselection, "RotateSelectionContentRight",
     0},
    {306, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {307, "Horizontal flip", sknone, nullptr, nullptr, mcselection, "FlipSelectionContentHoriz", 0},
    {308, "Vertical flip", sknone, nullptr, nullptr, mcselection, "FlipSelectionContentVert", 0},
    // Fill with
    {501, "Foreground color", skctrl, ",", nullptr, mcpaintable, "fillimagewith", 0, nullptr, 1},
    {502, "Background color", skctrl, ".", nullptr, mcpaintable, "fillimagewith", 0, nullptr, 2},
    {503, "Transparent", skctrl, "BkSp", nullptr, mcpaintable, "fillimagewith", 0, nullptr, 3},
    {504, "Active pattern", sknone, nullptr, nullptr, mcpattern, "fillimagewith", 0, nullptr, 4},
    {505, "Custom color...", sknone, nullptr, nullptr, mcpaintable, "fillimagewith", 0, nullptr, 5},
    {506, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {507, "Black color", skctrl, "0", nullptr, mcpaintable, "fillimagewith", 0, nullptr, 7},
    {508, "Gray 25%", skctrl, "1", nullptr, mcpaintable, "fillimagewith", 0, nullptr, 8},
    {509, "Gray 50%", skctrl, "2", nullptr, mcpaintable, "fillimagewith", 0, nullptr, 9},
    {510, "Gray 75%", skctrl, "3", nullptr, mcpaintable, "fillimagewith", 0, nullptr, 10},
    {511, "White color", skctrl, "4", nullptr, mcpaintable, "fillimagewith", 0, nullptr, 11},
    {512, "Red color", sknone, nullptr, nullptr, mcpaintable, "fillimagewith", 0, nullptr, 12},
    {513, "Yellow color", sknone, nullptr, nullptr, mcpaintable, "fillimagewith", 0, nullptr, 13},
    {514, "Green color", sknone, nullptr, nullptr, mcpaintable, "fillimagewith", 0, nullptr, 14},
    {515, "Cyan color", sknone, nullptr, nullptr, mcpaintable, "fillimagewith", 0, nullptr, 15},
    {516, "Blue color", sknone, nullptr, nullptr, mcpaintable, "fillimagewith", 0, nullptr, 16},
    {517, "Magenta color", sknone, nullptr, nullptr, mcpaintable, "fillimagewith", 0, nullptr, 17},
};

// Base 400 matches the Buffers row; a pick makes that clipboard the current one and pastes
// nothing.
const tmenulist editlists[] = {{400, BuildBufferList, ChooseBuffer}};

}  // namespace

// The row and list counts are taken from the arrays themselves, so adding a row needs no other
// change. The arrays are static, which keeps these pointers valid for the whole run.
const tmenutable filemenu{filerows, std::size(filerows), filelists, std::size(filelists)};
const tmenutable editmenu{editrows, std::size(editrows), editlists, std::size(editlists)};

// The numbers 1 and 2 are the places these procedures hold in the bar's table, filled by
// mainmenu_init; moving a menu means changing both.
void menu_subor() { RunMenuTable(filemenu, 1); }
void menu_editacia() { RunMenuTable(editmenu, 2); }

void FileNewImage() {
  // Width and height are checked separately, and a value outside 1 to 16000 is replaced by the
  // default, not cut to the limit. A stored 20000 by 300 thus gives a 640 by 300 image.
  const int32_t width = ImageX >= 1 && ImageX <= 16000 ? ImageX : 640;
  const int32_t height = ImageY >= 1 && ImageY <= 16000 ? ImageY : 480;
  const int32_t id = CreateUntitledImage(width, height, 1, 72.0f);
  // Zero means that no image was made, and leaving here keeps it from being used as an index
  // below.
  if (id == 0) return;
  // The window opens minimised; shown, it draws once its image is rendered.
  InvalidateImage(id);
  // The window number is read from the new image's record, so this can only follow a successful
  // creation. The window is restored before it is activated.
  const int32_t window = images[id].window;
  RestoreWindow(window);
  ActivateWindow(window);
}

void FileExit() { RequestOrderlyExit(); }

void FileCommandsInit() {
  RegisterCommands(filecommands);
  // The hook found here is kept and called for names the clipboard code does not know, so hooks
  // installed earlier go on working. The test prevents this function from being stored as its own
  // predecessor, which would make such a name recurse forever.
  if (loopconditionhook != ClipboardLoopCondition) {
    previousloopcondition = loopconditionhook;
    loopconditionhook = ClipboardLoopCondition;
  }
}

}  // namespace tobra
