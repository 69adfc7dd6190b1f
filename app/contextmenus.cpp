// The two right-button menus: a Layers row's (the layer's commands, its
// colour label, its mask) and a document canvas's (undo, clipboard,
// selection, a jump to another layer, the guide under the pointer with its
// properties dialog).
#include "app/contextmenus.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "app/menus_table.h"
#include "app/program.h"
#include "image/history.h"
#include "image/image.h"
#include "panels/layerwindow.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "platform/screen/os_mouse.h"
#include "system/commandtable.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "tools/canvasclick.h"
#include "tools/guides.h"

namespace tobra {

// The dialog's state while it is open. The number field edits position here and not in the guide
// itself, so a cancel has nothing to put back.
tguidedialog guidedialog;

namespace {

// Image numbers start at 1. The range test comes first, so that a number out of range never
// indexes images.
bool Valid(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

// The colour labels' swatches (value 1..7; 0 is none).
const uint8_t labelswatch[8][3] = {{255, 255, 255}, {255, 128, 128}, {255, 192, 128},
                                   {255, 255, 128}, {128, 255, 128}, {128, 128, 255},
                                   {255, 128, 255}, {192, 192, 192}};
// Indexed by the same value as labelswatch, so the two tables must keep the same order.
const char* const labelnames[8] = {"none",  "Red",  "Orange",  "Yellow",
                                   "Green", "Blue", "Magenta", "Gray"};

// What the open menu belongs to. The captions, the list callbacks and the guide commands get no
// image, layer or guide of their own and read these instead, so they must be set before the menu
// is built.
int32_t menuimage = 0, menulayer = 0, menuguide = 0;

// The caption carries its colour in front of the text: byte 0x0a, three colour bytes, then the
// translated name. A colour byte of 0 would go in as 1, so that no zero byte gets into the string.
// The value must be 0..7, since it indexes both tables unchecked.
std::string Swatch(int32_t value) {
  std::string s = "\x0a";
  for (uint8_t c : labelswatch[value]) s += char(c == 0 ? 1 : c);
  return s + std::string(TranslateMessage(labelnames[value]));
}

// The item numbers made here are what ChooseLabel decodes: 1 is "none", 2 the separator, 3 to 9
// the labels 1 to 7. An item added or moved here needs the same change there.
void BuildLabels() {
  AddMenuItem(Swatch(0), 0);
  AddMenuItem("", miseparator);
  for (int32_t v = 1; v <= 7; ++v) AddMenuItem(Swatch(v), 0);
}

void ChooseLabel(int32_t n) {
  // Item 1 gives label 0, item 3 gives 3 - 2 = 1 and item 9 gives 7. An n of 0 gives -2 and is
  // dropped by the range test.
  const int32_t value = n == 1 ? 0 : n - 2;
  if (value >= 0 && value <= 7) SetColourLabel(menuimage, menulayer, value);
}

// A mask from the selection when there is one, else a mask of 255.
const tcommand contextcommands[] = {
    {"AddLayerMaskFromContext",
     [](int32_t) {
       // The selection is looked for on activeimage, not on menuimage. With no valid active image
       // the second command is the one that runs.
       if (Valid(activeimage) && images[activeimage].hasselection)
         RunCommand("addlayermask_selection", 0);
       else RunCommand("addlayermask", 255);
     },
     nullptr},
    {"DeleteGuideline", [](int32_t) { DeleteGuide(menuimage, menuguide); }, nullptr},
    {"GuidelineProperties", [](int32_t) { OpenGuideDialog(menuimage, menuguide); }, nullptr},
};

// Rows without a caption or a command separate the groups. The 200 in the Color row is the number
// of the list in layerlists that fills its submenu. Rows 15 and 16 run the same command, with
// different captions under different conditions.
const tmenurow layerrows[] = {
    {1, "New layer", sknone, nullptr, nullptr, mcalways, "newlayer_real", 0, nullptr, 1},
    {2, "Duplicate layer", sknone, nullptr, nullptr, mcalways, "duplicatelayer_real", 0, nullptr,
     1},
    {3, "Delete layer", sknone, nullptr, nullptr, mclayers2, "DeleteActiveLayer", 0},
    {4, "Rename layer", sknone, nullptr, nullptr, mcalways, "renamelayer", 0},
    {5, "Layer properties", sknone, nullptr, nullptr, mcalways, "layer_properties", 0},
    {6, "Color", sknone, nullptr, nullptr, mcalways, nullptr, 200},
    {7, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {8, "Add layer mask", sknone, nullptr, nullptr, mcnomask, "AddLayerMaskFromContext", 0},
    {9, "Apply & remove mask", sknone, nullptr, nullptr, mcmask, "applylayermask", 0},
    {10, "Remove layer mask", sknone, nullptr, nullptr, mcmask, "removelayermask", 0},
    {11, "Invert mask", sknone, nullptr, nullptr, mcmask, "invertlayermask", 0},
    {12, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {13, "Rasterize layer", sknone, nullptr, nullptr, mceffects, "render_liveeffect", 0},
    {14, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {15, "Live effects", sknone, nullptr, nullptr, mceffects, "liveeffects", 0},
    {16, "Add live effect", sknone, nullptr, nullptr, mceffectable, "liveeffects", 0},
    {17, "Clear live effects", sknone, nullptr, nullptr, mceffects, "ClearLayerEffects", 0},
};
// The 200 must match the Color row. The canvas menu uses 200 for a list of its own without a
// clash, because each table carries its own lists.
const tmenulist layerlists[] = {{200, BuildLabels, ChooseLabel}};

// The last snapshot's name goes after the word "Undo". The count is tested before it is used, as
// count - 1 would otherwise index before the first snapshot; with no history the plain word
// remains.
std::string UndoCaption() {
  std::string caption(TranslateMessage("Undo"));
  if (Valid(menuimage) && histories[menuimage].count > 0 && histories[menuimage].snapshots)
    caption +=
        std::string(" ") + histories[menuimage].snapshots[histories[menuimage].count - 1].name;
  return caption;
}
// An image that is no longer valid counts as not animated, so the captions fall back to the layer
// wording.
bool Animation() { return Valid(menuimage) && images[menuimage].animation != 0; }
std::string GoToCaption() {
  return std::string(TranslateMessage(Animation() ? "Go to frame" : "Go to layer"));
}
std::string PropertiesCaption() {
  return std::string(TranslateMessage(Animation() ? "Frame properties" : "Layer properties"));
}

// Fills the submenu that ChooseGoTo decodes by position. With layer 10 current out of 30, the
// layers 3 to 17 are listed. In a plain image layer 3 is item 1; in an animation the four jumps
// and the separator come first and it is item 6.
void BuildGoTo() {
  if (!Valid(menuimage)) return;
  const timage& img = images[menuimage];
  int32_t first = 0, last = 0;
  GoToRange(img.currentlayer, img.layercount, first, last);
  if (img.animation) {
    AddMenuItem(TranslateMessage("First frame"), 0);
    AddMenuItemKey(TranslateMessage("Previous frame"), "", "-", 0);
    AddMenuItemKey(TranslateMessage("Next frame"), "", "+", 0);
    AddMenuItem(TranslateMessage("Last frame"), 0);
    AddMenuItem("", miseparator);
  }
  for (int32_t l = first; l <= last && l >= 1; ++l)
    AddCheckItem(img.layers[l - 1].name, l == img.currentlayer, 0);
}

// Works out the range again from the image instead of keeping the one BuildGoTo used, so the two
// agree as long as currentlayer and layercount stay the same while the menu is open.
void ChooseGoTo(int32_t n) {
  if (!Valid(menuimage)) return;
  timage& img = images[menuimage];
  int32_t first = 0, last = 0;
  GoToRange(img.currentlayer, img.layercount, first, last);
  if (img.animation) {
    const char* frames[] = {"GoToFirstFrame", "GoToPreviousFrame", "GoToNextFrame",
                            "GoToLastFrame"};
    if (n >= 1 && n <= 4) {
      RunCommand(frames[n - 1], menuimage);
      return;
    }
    // Skips the four jumps and the separator: with layer 10 of 30 current, item 6 becomes 1 and
    // then layer 3 + 1 - 1 = 3. The separator's own 5 becomes 0, which gives first - 1 and is
    // refused by the range test below.
    n -= 5;
  }
  const int32_t layer = first + n - 1;
  if (layer < first || layer > last) return;
  img.currentlayer = layer;
  redrawupdate = 1;
}

// Row 6 names submenu 100, whose choices are the rows 101 to 103; row 13 names 200, which
// canvaslists fills when the menu is built. Cut and Copy share one command and differ in the last
// number, 1 or 0, as the three pastes into the image do with 0, 1 and 2.
const tmenurow canvasrows[] = {
    {1, "Undo", skctrl, "Z", nullptr, mchistory, "UndoLastStep", 0, UndoCaption},
    {2, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {3, "Cut", skctrl, "X", nullptr, mcselection, "clipboard_copy", 0, nullptr, 1},
    {4, "Copy", skctrl, "C", nullptr, mcselection, "clipboard_copy", 0, nullptr, 0},
    {5, "Paste", skctrl, "V", nullptr, mcimagebuffer, "clipboard_paste", 0, nullptr, 0},
    {6, "Paste as new...", sknone, nullptr, nullptr, mcalways, nullptr, 100},
    {7, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {8, "Select all", skctrl, "A", nullptr, mcalways, "selectall", 0},
    {9, "Deselect", skctrl, "D", nullptr, mcselection, "Deselect", 0},
    {10, "Invert selection", skctrl, "I", nullptr, mcselection, "invertselection", 0},
    {11, "Reselect", skshiftctrl, "D", nullptr, mcimage, "Reselect", 0},
    {12, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {13, "Go to layer", sknone, nullptr, nullptr, mcalways, nullptr, 200},
    {14, "Layer properties", sknone, nullptr, nullptr, mcalways, "layer_properties", 0,
     PropertiesCaption},
    {101, "Image", sknone, nullptr, nullptr, mcbuffer, "clipboard_pastenewimage", 0},
    {102, "Layer mask", sknone, nullptr, nullptr, mcimagebuffer, "clipboard_paste", 0, nullptr, 1},
    {103, "Selection", sknone, nullptr, nullptr, mcimagebuffer, "clipboard_paste", 0, nullptr, 2},
};
// The guide items follow when a guide lies under the pointer.
const tmenurow guiderows[] = {
    {15, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {16, "Delete guideline", sknone, nullptr, nullptr, mcalways, "DeleteGuideline", 0},
    {17, "Guideline properties", sknone, nullptr, nullptr, mcalways, "GuidelineProperties", 0},
};
const tmenulist canvaslists[] = {{200, BuildGoTo, ChooseGoTo}};

// The canvas rows, with the guide rows when there is a guide.
tmenurow canvaswithguides[std::size(canvasrows) + std::size(guiderows)];

// The menu tree is freed before the choice runs. RunMenuItem needs only the table and the item
// number, and the command it starts may open menus or windows of its own. The table's rows must
// therefore stay unchanged until this returns.
void RunPopup(const tmenutable& table) {
  tmenu* menu = BuildMenuTable(table);
  int32_t x = 0, y = 0, result = 0;
  GetMousePos(x, y);
  ExecMenu(x, y, menu, result, 0);
  FreeMenuTree(menu);
  RunMenuItem(table, result);
}

// A window's closeproc and a button's procedure take no arguments, so these two supply the answer:
// closing the window counts as cancel.
void GuideDialogClose() { GuidePropertiesDone(false); }
void GuideDialogOk() { GuidePropertiesDone(true); }

}  // namespace

// A const object at namespace scope is private to its file by default; the extern declaration in
// the header is what makes this one visible outside.
const tmenutable layerpopupmenu{layerrows, std::size(layerrows), layerlists, std::size(layerlists)};

// Near an end the range is cut, not shifted: layer 3 of 20 gives 1 to 10, layer 18 of 20 gives 11
// to 20. With a count of 0, last is 0 and lies below first, so a loop over the range does nothing.
void GoToRange(int32_t current, int32_t count, int32_t& first, int32_t& last) {
  first = std::max(1, current - 7);
  last = std::min(count, current + 7);
}

// Layer numbers start at 1 and the layers array at 0. A wrong image or layer is ignored, while a
// value out of range is clamped: 9 is stored as 7.
void SetColourLabel(int32_t image, int32_t layer, int32_t value) {
  if (!Valid(image) || layer < 1 || layer > images[image].layercount) return;
  images[image].layers[layer - 1].colortag = std::clamp(value, 0, 7);
}

// Besides building the rows this sets menuimage and menuguide for the callbacks. The returned
// table points into the shared array canvaswithguides, so it is good only until the next call.
tmenutable CanvasMenuTable(int32_t image, int32_t guide) {
  menuimage = image;
  menuguide = guide;
  size_t n = 0;
  // The rows are copied afresh on each call, 17 of them or 20 with a guide. The constant tables
  // stay untouched by the caption change below, and n keeps guide rows left from an earlier call
  // out of the menu.
  for (const tmenurow& r : canvasrows) canvaswithguides[n++] = r;
  if (guide > 0)
    for (const tmenurow& r : guiderows) canvaswithguides[n++] = r;
  // The Go to row's caption follows the image's kind.
  for (size_t i = 0; i < n; ++i)
    if (canvaswithguides[i].id == 13) canvaswithguides[i].dynamiccaption = GoToCaption;
  return {canvaswithguides, n, canvaslists, std::size(canvaslists)};
}

void layer_popupmenu(int32_t image, int32_t layer) {
  if (!Valid(image)) return;
  // ChooseLabel is told only an item number, so image and layer have to be in place before the
  // popup runs.
  menuimage = image;
  menulayer = layer;
  RunPopup(layerpopupmenu);
}

void layer_popupmenu2(int32_t image, int32_t layer) {
  if (!Valid(image)) return;
  menulayer = layer;
  int32_t x = 0, y = 0;
  GetMousePos(x, y);
  // The guide is looked up before the menu opens, because the pointer moves away from it once the
  // user picks an item. CanvasMenuTable then keeps the number for the two guide commands.
  RunPopup(CanvasMenuTable(image, FindGuideAt(image, x, y)));
}

bool DeleteGuide(int32_t image, int32_t guide) {
  if (!Valid(image)) return false;
  timage& img = images[image];
  // Refused before the state is saved, so that a failed call leaves no empty undo step.
  if (guide < 1 || guide > img.guidecount || img.guides == nullptr) return false;
  // The deletion can be undone like any other change of the guides.
  SaveStateSimple(image, img.currentlayer, snapguides, "Delete guideline");
  // Moves the later guides down by one place. Deleting guide 2 of 4 copies the elements at 2 and 3
  // to 1 and 2; the target starts before the source, which std::copy allows for overlapping
  // ranges.
  std::copy(img.guides + guide, img.guides + img.guidecount, img.guides + guide - 1);
  --img.guidecount;
  if (img.guidecount == 0) MemFree(img.guides);
  RedrawWorkArea();
  return true;
}

// Sets up the window and returns while it is still open; GuidePropertiesDone finishes the work.
// What the controls need must therefore live in guidedialog and not in this function's locals.
void OpenGuideDialog(int32_t image, int32_t guide) {
  if (!Valid(image) || guide < 1 || guide > images[image].guidecount) return;
  const timage& img = images[image];
  const tguide& g = img.guides[guide - 1];
  int32_t x1, y1, x2, y2;
  PlaceNewWindow(160, 93, x1, y1, x2, y2);
  guidedialog.window = OpenWindow(
      x1, y1, x2, y2, std::string(TranslateMessage("Guideline properties...")), wfclose | wfmodal);
  // Without a window the function ends before image, guide and position are filled in.
  if (guidedialog.window == 0) return;
  guidedialog.image = image;
  guidedialog.guide = guide;
  guidedialog.position = g.position;
  windows[guidedialog.window].closeproc = GuideDialogClose;
  const bool horizontal = g.kind == guidehorizontal;
  BeginControls();
  AddLabel(85, 9, TranslateMessage("Guide type:"), 0, labelright);
  AddLabel(85, 29, TranslateMessage("Image position:"), 0, labelright);
  AddLabel(90, 9, TranslateMessage(horizontal ? "Horizontal" : "Vertical"), 0, 0);
  // A guide lies on a pixel row or column, so a horizontal one in an image 600 high may go from 0
  // to 599. The max keeps the upper limit from falling below 0.
  AddIntField(90, 25, 148, 42, &guidedialog.position, 0,
              std::max(0, (horizontal ? img.height : img.width) - 1), 0);
  AddSeparator(0, 153, 46);
  AddProcButton(52, 51, 102, 68, TranslateMessage("OK"), GuideDialogOk, 1);
  EndControls(guidedialog.window);
  DrawWindowBuffered(guidedialog.window);
}

void GuidePropertiesDone(bool apply) {
  CloseWindow(guidedialog.window);
  // Copied out before guidedialog is cleared on the next statement. The image and guide numbers
  // are then checked again, since they were last checked when the dialog opened.
  const int32_t image = guidedialog.image, guide = guidedialog.guide,
                position = guidedialog.position;
  guidedialog = {};
  // Only OK applies: Escape and the close box leave the guide where it was.
  if (!apply || !Valid(image) || guide < 1 || guide > images[image].guidecount) return;
  images[image].guides[guide - 1].position = position;
  RedrawWorkArea();
}

// The menu rows name their commands as text, so the three commands must be registered before one
// of these rows is chosen. The hooks hand the two menus over as function pointers.
void ContextMenusInit() {
  RegisterCommands(contextcommands);
  layercontextmenuhook = layer_popupmenu;
  canvasmenuhook = layer_popupmenu2;
}

}  // namespace tobra
