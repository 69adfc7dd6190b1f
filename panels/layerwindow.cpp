// The "Layers" panel: opening, placing and closing it, the controls of its
// four tabs, the blend-mode and opacity controls and how their values reach
// the current layer, the wheel, the panel menu and the buttons under the
// list.
#include "panels/layerwindow.h"

#include "panels/paths.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/compositor.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/render.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"

namespace tobra {

// Builds the panel window and carries its control values to the current layer, with drawing as the
// carrier. The controls are bound to globals, and SyncLayerControls is registered as the draw
// procedure of a small area, so a draw of the layer tab compares those globals with the layer and
// writes the differences. Code that wants another blend mode or opacity therefore sets
// LayerBlendChoice or LayerOpacityChoice and calls RedrawLayerWindow. Buttons find their image
// through PanelImage, where 0 means none, and reach several features through hook pointers that
// may be null. The window's id and place live in windowmemory, so the place outlasts closing.
int32_t LayerWindowPage = 1;
// Each of the three lists has an offset and its largest allowed value; the wheel handler keeps the
// offsets between 0 and that value.
int32_t LayerListScroll = 0, LayerListScrollMax = 0;
int32_t PathListScroll = 0, PathListScrollMax = 0;
int32_t ClipListScroll = 0, ClipListScrollMax = 0;
void (*cliplistdrawhook)(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = nullptr;
void (*cliplistclickhook)(int32_t x, int32_t y) = nullptr;
// By index: paste into the active image, paste as a new image, delete the current buffer.
void (*clipbuttonhooks[3])() = {};
// What the option list shows, not yet what the layer has; SyncLayerControls moves it in either
// direction.
int32_t LayerBlendChoice = 1;
// In percent of opacity, while the layer stores transparency, so every transfer goes through a
// conversion.
int32_t LayerOpacityChoice = 100;
int32_t LayerThumbWidth = 0, LayerThumbHeight = 0;
int32_t LayerRowSelect = 0, LayerRowSelectLow = 0;

// These start as null and are filled from outside, so a caller has to test the pointer before
// using it.
void (*layercontextmenuhook)(int32_t image, int32_t layer) = nullptr;
void (*liveeffectshook)(int32_t image, int32_t listvalue, int32_t effect) = nullptr;
void (*addadjustmentlayerhook)(int32_t image, int32_t kind, bool replace) = nullptr;
void (*configureadjustmentlayerhook)(int32_t image, int32_t layer) = nullptr;
void (*addlayermaskhook)(int32_t value) = nullptr;
void (*addlayermaskselectionhook)() = nullptr;
void (*loadselectionalphahook)(int32_t image, int32_t layer) = nullptr;
void (*loadselectionmaskhook)(int32_t image, int32_t layer) = nullptr;

int32_t PanelImage();
void DragLayerLoop();

namespace {

// What the two controls were last loaded for.
struct tcontrolscache {
  // The image starts as -1, which is neither an id nor the 0 for "no image", so the first sync
  // loads the controls in both cases. The unique id tells apart two layers that hold the same
  // number one after the other, as after a deletion.
  int32_t image = -1, layer = 0, uniqueid = 0, flags = 0;
};
tcontrolscache controlscache;

twindowmemory& Memory() { return windowmemory[wmLayerWindow]; }

// The remembered id is tested for range before it indexes windows[], and inuse rejects one whose
// window has gone.
bool Open() {
  const int32_t w = Memory().window;
  return w >= 1 && w <= maxwindows && windows[w].inuse;
}

void Modified(int32_t image) {
  timage& img = images[image];
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
}

// Messages are processed while the button is held, so the caller goes on only once the click is
// over.
void WaitForRelease() {
  while (MouseButton(1)) processmessages();
}

// The pop-up menu under construction runs at the pointer; the chosen id,
// 0 for none.
int32_t RunPopup() {
  // The menu pointer is taken before the menu runs, because the whole tree, submenus included, is
  // freed here afterwards. Callers only build the menu and compare the id.
  tmenu* menu = CurrentMenu();
  int32_t x = 0, y = 0, result = 0;
  GetMousePos(x, y);
  ExecMenu(x, y, menu, result, 0);
  FreeMenuTree(menu);
  return result > 0 ? result : 0;
}

std::string T(const char* text) { return std::string(TranslateMessage(text)); }

// The scroll bar's width less one, from the skin's bottom button.
int32_t ScrollW() {
  // Falls back to 13 if the skin has no usable image. The tabs subtract this width from the right
  // edge of their lists to leave room for the bar.
  const int32_t w = ImageWidth(ScrollBarV_Bottom);
  return w > 0 ? w - 1 : 13;
}

// Click area and hint share one rectangle, while the icon has its own corner. Negative coordinates
// count from the right and bottom edges, which keeps the row of buttons at the bottom when the
// panel is resized.
void AddIconButton(int32_t x1, int32_t x2, int32_t iconx, int32_t icony, int32_t icon,
                   const char* hint, tclickareaproc proc) {
  AddClickArea(x1, -19, x2, -2, proc);
  AddImage(iconx, icony, interfaceimages[icon], 1, imagekeycolour | imageclipped);
  AddHint(x1, -19, x2, -2, TranslateMessage(hint));
}

void BuildLayerTab() {
  const int32_t w = ScrollW();
  AddTab(TranslateMessage("Layer"), &LayerWindowPage);
  AddClickArea(182, 2, 194, 14, layermenu);
  AddImage(182, 2, interfaceimages[imagetriangleright], 1, imagekeycolour | imageclipped);
  AddSeparator(0, -1, -23);
  AddCheckBox(2, -15, &LayerPreview, TranslateMessage("Preview"), 0);
  // This is the link between controls and layer: the area's draw procedure draws nothing itself
  // but runs the sync whenever the tab is drawn. Without it, changes in the blend list or the
  // opacity field would never reach the layer.
  AddDrawArea(114, 22, 131, 39, SyncLayerControls);
  AddClickArea(114, 22, 131, 39, clickedlocktransparency);
  AddOptionList(3, 22, 102, 39, BlendModeMenu, &LayerBlendChoice);
  AddHint(3, 22, 102, 39, TranslateMessage("Blend mode, use Shift+Plus and Shift+Minus to change"));
  // Slider and number field are bound to the same variable, so each shows what the other has set.
  // Only the slider has a procedure that runs while it moves.
  AddIntSliderProc(109, -43, 28, &LayerOpacityChoice, 0, 100, OpacitySliderMoved, 0);
  AddIntField(-34, 23, -4, 38, &LayerOpacityChoice, 0, 100, 0);
  AddHint(109, 26, -43, 35, TranslateMessage("Layer opacity"));
  AddDrawArea(3, 43, -w - 6, -27, drawexpander);
  AddClickArea(3, 43, -w - 6, -27, clickedlayerlist);
  AddHint(3, 43, 189 - w, -27,
          T("Click on layer to make it active for work.;") +
              T("Click on mask/layer preview to edit mask/layer.;") +
              T("Click on \"eye\" icon to enable/disable layer.;") +
              T("Shift-click on mask preview to enable/disable mask.;") +
              T("Ctrl-click on mask/layer preview to load selection."));
  AddScrollBar(-w - 4, 43, -4, -27, &LayerListScroll, 0, &LayerListScrollMax);
  AddIconButton(-134, -116, -133, -18, imagechain, "Lock", clickedlayer_lock);
  AddIconButton(-116, -98, -115, -18, imagefilllayer, "Live effects", clickedlayer_effect);
  AddIconButton(-98, -80, -97, -18, imageadjustlayer, "Adjustment layer", clickedlayer_adjust);
  AddIconButton(-80, -62, -79, -18, imagemask, "Layer mask", clickedlayer_mask);
  AddIconButton(-57, -39, -56, -19, imagefile, "New layer", clickedlayer_new);
  AddIconButton(-39, -21, -38, -19, imagenewfolder, "Duplicate layer", clickedlayer_duplicate);
  AddIconButton(-21, -3, -20, -19, imagecross, "Delete layer", clickedlayer_delete);
}

void BuildChannelTab() {
  AddTab(TranslateMessage("Channel"), &LayerWindowPage);
  AddDrawArea(3, 23, -4, -4, updatechannelinfo);
  AddClickArea(3, 23, -4, -4, clickedchannellist);
}

// Export has nothing to do.
void BuildPathTab() {
  const int32_t w = ScrollW();
  AddTab(TranslateMessage("Path"), &LayerWindowPage);
  AddDrawArea(3, 22, -18, -27, drawpathlist);
  AddClickArea(3, 22, -18, -27, clickedpathlist);
  AddScrollBar(-w - 4, 22, -4, -27, &PathListScroll, 0, &PathListScrollMax);
  AddSeparator(0, -1, -23);
  AddClickArea(3, -19, 21, -2, [](int32_t, int32_t) { ImportPathFromSvg(); });
  AddImage(4, -19, interfaceimages[imagefolder], 1, imagekeycolour | imageclipped);
  AddHint(2, -19, 20, -2, TranslateMessage("Import path from SVG"));
  AddImage(24, -19, interfaceimages[imagedisk], 1, imagekeycolour | imageclipped);
  AddHint(22, -19, 40, -2, TranslateMessage("Export path to SVG"));
  AddClickArea(59, -19, 77, -2, clickedpathstroke);
  AddHint(59, -19, 77, -2, TranslateMessage("Stroke path"));
  AddClickArea(84, -19, 102, -2, [](int32_t, int32_t) {
    // The panel is redrawn only if a selection was really made.
    if (PathToSelection(PanelImage())) RedrawLayerWindow();
  });
  AddImage(85, -18, interfaceimages[imagemask], 1, imagekeycolour | imageclipped);
  AddHint(84, -19, 102, -2, TranslateMessage("Path to selection"));
  AddHint(109, -19, 127, -2, TranslateMessage("Fill path"));
  AddHint(-57, -19, -39, -2, TranslateMessage("New path"));
  AddHint(-39, -19, -21, -2, TranslateMessage("Duplicate path"));
  AddHint(-21, -19, -3, -2, TranslateMessage("Delete path"));
}

void BuildClipboardTab() {
  const int32_t w = ScrollW();
  AddTab(TranslateMessage("Clipboard"), &LayerWindowPage);
  // The hook is looked up when the area is drawn, not when the tab is built, so it may be set
  // while the panel is already open. The click areas below work the same way.
  AddDrawArea(3, 22, -w - 6, -27, [](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (cliplistdrawhook) cliplistdrawhook(x1, y1, x2, y2);
  });
  AddClickArea(3, 22, -w - 6, -27, [](int32_t x, int32_t y) {
    if (cliplistclickhook) cliplistclickhook(x, y);
  });
  AddScrollBar(-w - 4, 22, -4, -27, &ClipListScroll, 0, &ClipListScrollMax);
  AddClickArea(138, -19, 156, -2, [](int32_t, int32_t) {
    if (clipbuttonhooks[0]) clipbuttonhooks[0]();
  });
  AddClickArea(156, -19, 174, -2, [](int32_t, int32_t) {
    if (clipbuttonhooks[1]) clipbuttonhooks[1]();
  });
  AddClickArea(174, -19, 192, -2, [](int32_t, int32_t) {
    if (clipbuttonhooks[2]) clipbuttonhooks[2]();
  });
  AddSeparator(0, -1, -23);
  AddImage(139, -19, interfaceimages[imagefile], 1, imagekeycolour | imageclipped);
  AddHint(138, -19, 156, -2, TranslateMessage("Paste current buffer to active image"));
  AddImage(157, -19, interfaceimages[imagenewfolder], 1, imagekeycolour | imageclipped);
  AddHint(156, -19, 174, -2, TranslateMessage("Paste current buffer as new image"));
  AddImage(175, -19, interfaceimages[imagecross], 1, imagekeycolour | imageclipped);
  AddHint(174, -19, 192, -2, TranslateMessage("Delete current buffer"));
}

// Shift+Plus and Shift+Minus step the current layer's blend mode through
// the blend list, skipping its separators.
void StepBlendMode(int32_t step) {
  const int32_t image = PanelImage();
  // The list must exist and hold entries before it is searched; an empty one leaves the mode
  // alone.
  if (image == 0 || BlendModeMenu == nullptr || BlendModeMenu->items.empty()) return;
  const tlayer& l = Layer(images[image], images[image].currentlayer);
  const auto& items = BlendModeMenu->items;
  const int32_t n = int32_t(items.size());
  // Remains 0 if the layer's mode is not in the list, so stepping then starts from the first
  // entry.
  int32_t at = 0;
  for (int32_t i = 0; i < n; ++i)
    if (items[size_t(i)].id == l.blendmode) at = i;
  // Runs to the end of the list without wrapping. From entry 4 with a separator at 5, a step of 1
  // lands on 6; from the last entry it changes nothing.
  for (int32_t i = at + step; i >= 0 && i < n; i += step) {
    if ((items[size_t(i)].flags & miseparator) != 0 || items[size_t(i)].caption.empty()) continue;
    // Only the control is set; the redraw runs SyncLayerControls, which records history and writes
    // the mode to the layer.
    LayerBlendChoice = items[size_t(i)].id;
    RedrawLayerWindow();
    return;
  }
}

// The digit keys while the panel is open: 1 = 10 % ... 0 = 100 %.
void SetLayersOpacity(int32_t percent) {
  if (PanelImage() == 0 || !Open()) return;
  // If the controls still belonged to another layer, the sync during the redraw would load this
  // layer's own opacity over the new percentage, and the key would have no effect.
  SyncLayerControls(0, 0, 0, 0);  // the controls must show this layer first
  LayerOpacityChoice = std::clamp(percent, 0, 100);
  RedrawLayerWindow();
}

// The argument is ignored because for StepBlendMode it is a step and not an image id.
bool HasImage(int32_t) { return PanelImage() != 0; }

const tcommand layerwindowcommands[] = {
    {"openlayerinfo", [](int32_t) { openlayerinfo(); }, nullptr},
    {"ToggleLayerWindow", [](int32_t) { ToggleLayerWindow(); }, nullptr},
    {"LayersOpacity", SetLayersOpacity, nullptr},
    {"StepBlendMode", StepBlendMode, HasImage},
};

}  // namespace

// When set, it takes precedence over layersactiveimagehook.
int32_t (*panelimagehook)() = nullptr;

// Returns an id only if the image is in use and its current layer exists, so after a test for 0
// callers may index images[] and call Layer() directly.
int32_t PanelImage() {
  const int32_t id = panelimagehook          ? panelimagehook()
                     : layersactiveimagehook ? layersactiveimagehook()
                                             : 0;
  if (id < 1 || id > maximages || !images[id].inuse) return 0;
  const timage& img = images[id];
  return img.layercount > 0 && img.currentlayer >= 1 && img.currentlayer <= img.layercount ? id : 0;
}

int32_t LayerWindowId() { return Open() ? Memory().window : 0; }

void openlayerinfo() {
  if (Open()) {
    const int32_t w = Memory().window;
    // Reached only while the panel is collapsed or minimised, to bring it back; a panel already in
    // full view is left alone.
    if (windows[w].collapsed || windows[w].minimised) MinimizeWindow(w);
    return;
  }
  LayerWindowPage = 1;
  twindowmemory& m = Memory();
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // A stored corner of 0, 0 counts as no stored place. Otherwise corner and height are reused, but
  // the width is set to 200 again.
  if (m.x1 != 0 || m.y1 != 0) {
    x1 = m.x1, y1 = m.y1, x2 = x1 + 200, y2 = m.y2;
  } else {
    // The default place is the lower right of the work area, 5 pixels from its edges: with a work
    // area ending at 1920, 1040 the panel spans 1715 to 1915 across and 867 to 1035 down.
    x2 = workarea.x2 - 5;
    x1 = x2 - 200;
    y2 = workarea.y2 - 5;
    y1 = y2 - 168;
  }
  // A stored height may be too small for the controls, so it is raised to 168 before the rectangle
  // is fitted to the desktop.
  if (y2 < y1 + 168) y2 = y1 + 168;
  ClampRectToDesktop(x1, y1, x2, y2);
  const int32_t win = OpenWindow(x1, y1, x2, y2, T("Layers"),
                                 wfclose | wfresizable | wfminimise | wftoplayer | wfclickthrough);
  if (win == 0) return;
  m.window = win;
  m.open = 1;
  twinrecord& w = windows[win];
  w.closeproc = CloseLayerWindow;
  w.minwidth = 201;
  w.minheight = 169;
  w.keyproc = LayerWindowWheel;
  BeginControls();
  // The order of these four calls fixes the page numbers: layer 1, channel 2, path 3, clipboard 4.
  // LayerWindowWheel picks the list to scroll by them, so a tab put in between needs a change
  // there too.
  BuildLayerTab();
  BuildChannelTab();
  BuildPathTab();
  BuildClipboardTab();
  EndControls(win);
  DrawWindowBuffered(win);
}

void CloseLayerWindow() {
  twindowmemory& m = Memory();
  int32_t win = m.window;
  if (win < 1 || win > maxwindows || !windows[win].inuse) return;
  const twinrecord& w = windows[win];
  // The frame is taken off each side, leaving the inner rectangle, which openlayerinfo later
  // passes to OpenWindow. It has to be read before CloseWindow, as w refers to the window's live
  // record.
  m.x1 = w.x1 + Window_SizeLeft;
  m.y1 = w.y1 + Window_SizeTop;
  m.x2 = w.x2 - Window_SizeRight;
  m.y2 = w.y2 - Window_SizeBottom;
  CloseWindow(win);
  m.window = 0;
  m.open = 0;
}

void ToggleLayerWindow() {
  if (Open()) CloseLayerWindow();
  else openlayerinfo();
}

void RedrawLayerWindow() {
  if (!Open()) return;
  const twinrecord& w = windows[Memory().window];
  // Nothing is drawn in these states, so the sync does not run either; a changed control value
  // waits for the next real draw.
  if (w.collapsed || w.minimised || w.hidden) return;
  DrawWindow(Memory().window);
}

void LayerWindowWheel(int32_t window, int32_t key) {
  // Key -2 scrolls down by 30 and -1 up by 30; other keys fall through to the return.
  const int32_t step = key == -2 ? 30 : key == -1 ? -30 : 0;
  if (step == 0) return;
  if (LayerWindowPage == 1) LayerListScroll += step;
  else if (LayerWindowPage == 3) PathListScroll += step;
  else if (LayerWindowPage == 4) ClipListScroll += step;
  // All three offsets are clamped, not just the one that moved, which also pulls back a list whose
  // maximum has shrunk. From 20, a step up gives -10 and ends at 0; the outer max also yields 0
  // for a negative maximum.
  LayerListScroll = std::max(0, std::min(LayerListScroll, LayerListScrollMax));
  PathListScroll = std::max(0, std::min(PathListScroll, PathListScrollMax));
  ClipListScroll = std::max(0, std::min(ClipListScroll, ClipListScrollMax));
  if (window >= 1 && window <= maxwindows && windows[window].inuse) DrawWindow(window);
}

void SyncLayerControls(int32_t, int32_t, int32_t, int32_t) {
  const int32_t image = PanelImage();
  tcontrolscache& c = controlscache;
  if (image == 0) {
    // The defaults are set once on the change to "no image"; later draws find 0 in the cache and
    // do nothing.
    if (c.image != 0) {
      c = tcontrolscache{0, 0, 0, 0};
      LayerBlendChoice = 1;
      LayerOpacityChoice = 100;
    }
    return;
  }
  timage& img = images[image];
  tlayer& l = Layer(img, img.currentlayer);
  // For a different layer the values flow from layer to controls. This must come before the
  // comparison below, or the old layer's settings would be written into the new one.
  if (c.image != image || c.layer != img.currentlayer || c.uniqueid != l.uniqueid) {
    c = tcontrolscache{image, img.currentlayer, l.uniqueid, l.flags};
    LayerBlendChoice = l.blendmode;
    LayerOpacityChoice = TransparencyToOpacity(l.transparency);
  }
  // Compared in percent, the unit of the controls. The lock flags are part of the test because the
  // lock handlers change them on the layer directly and leave it to this function to notice.
  if (l.blendmode == LayerBlendChoice &&
      TransparencyToOpacity(l.transparency) == LayerOpacityChoice && l.flags == c.flags)
    return;
  // Recorded before blend mode and transparency are overwritten. Bit 1 of the flags then decides
  // about the locks: if set, the layer's new flags are kept and cached; if clear, the cached flags
  // are put back.
  SaveStateSimple(image, img.currentlayer, snapproperties, "Layer properties");
  // A value typed past the range (150) is applied as its end (100).
  LayerOpacityChoice = std::clamp(LayerOpacityChoice, 0, 100);
  LayerBlendChoice = std::clamp(LayerBlendChoice, 1, 255);
  l.blendmode = LayerBlendChoice;
  l.transparency = OpacityToTransparency(LayerOpacityChoice);
  // Layers whose locks are fixed (adjustment layers) keep them.
  if (l.flags & 1) c.flags = l.flags;
  else l.flags = c.flags;
  Modified(image);
  InvalidateImage(image);
}

// Recomposes the image while the slider moves; the percentage itself is written to the layer by
// the sync on a draw of the panel.
void OpacitySliderMoved(int32_t) {
  if (const int32_t image = PanelImage()) CompositeImage(image);
}

void clickedlocktransparency(int32_t, int32_t) {
  const int32_t image = PanelImage();
  if (image == 0) return;
  tlayer& l = Layer(images[image], images[image].currentlayer);
  // No test for fixed locks is needed here: the redraw runs the sync, which restores the old flags
  // on a layer whose bit 1 is clear.
  l.flags ^= layerlocktransparency;
  Modified(image);
  RedrawLayerWindow();
}

void layermenu(int32_t, int32_t) {
  // Ids in this submenu start after 100, so its entries are 101 and 102 and cannot collide with
  // the main menu, which counts from 1. It is built first because the main menu needs its pointer.
  NewMenuFrom(100);
  AddCheckItem(TranslateMessage("Soft light"), LayerSelectedColor == 1, 0);
  AddCheckItem(TranslateMessage("Solid color"), LayerSelectedColor == 2, 0);
  tmenu* sub = CurrentMenu();
  NewMenu();
  AddCheckItem(TranslateMessage("Layer preview"), LayerPreview != 0, 0);
  AddMenuItem("", miseparator);
  AddSubMenu(TranslateMessage("Active layer"), sub, 0);
  const int32_t id = RunPopup();
  if (id == 1) LayerPreview = LayerPreview ? 0 : 1;
  // Turns 101 and 102 into the stored values 1 and 2.
  if (id == 101 || id == 102) LayerSelectedColor = id - 100;
  RedrawLayerWindow();
}

// The item is the entry's position in the lock menu, where the separator takes number 2. Flags 3
// with item 1 give 15, since not all three locks were set; 15 with item 1 gives 1. Bit 1 is never
// changed, as it says whether the locks may be altered at all.
int32_t LockMenuFlags(int32_t f, int32_t item) {
  constexpr int32_t all = 2 | 4 | 8;
  if (item == 1) return (f & all) == all ? f & ~all : f | all;
  if (item == 3) return f ^ 2;
  if (item == 4) return f ^ 4;
  if (item == 5) return f ^ 8;
  return f;
}

void clickedlayer_lock(int32_t, int32_t) {
  const int32_t image = PanelImage();
  if (image == 0) return;
  tlayer& l = Layer(images[image], images[image].currentlayer);
  const int32_t f = l.flags;
  // With bit 1 clear the entries still show the locks but cannot be chosen.
  const int32_t state = (f & 1) ? 0 : midisabled;
  NewMenu();
  AddCheckItem(TranslateMessage("Lock everything"), (f & 14) == 14, state);
  AddMenuItem("", miseparator);
  AddCheckItem(TranslateMessage("Lock pixels"), (f & 2) != 0, state);
  AddCheckItem(TranslateMessage("Lock position"), (f & 4) != 0, state);
  AddCheckItem(TranslateMessage("Lock transparency"), (f & 8) != 0, state);
  const int32_t id = RunPopup();
  // No step here: the next draw of the panel records one and keeps it.
  if (id != 0 && (f & 1)) l.flags = LockMenuFlags(f, id);
  RedrawLayerWindow();
}

// The effect kinds of the live effects window in its list order ("Gradient
// overlay", list value 10, has no renderer and stays disabled).
void clickedlayer_effect(int32_t, int32_t) {
  const int32_t image = PanelImage();
  if (image == 0) return;
  // An empty text stands for a separator. Separators count as well, so an entry's position from 1
  // is also the id the menu returns.
  static const char* const items[] = {"Live effects",
                                      "",
                                      "Ambient",
                                      "Bevel and emboss",
                                      "Inner shadow",
                                      "Color noise",
                                      "Drop shadow",
                                      "Outer glow",
                                      "Inner glow",
                                      "Color overlay",
                                      "Pattern overlay",
                                      "Gradient overlay",
                                      "Stroke",
                                      "",
                                      "Clear live effects",
                                      "Copy layer style",
                                      "Paste layer style"};
  // Positions in the list above, counted from 1; adding or moving an entry means adjusting them.
  constexpr int32_t firstkind = 3, lastkind = 13, gradientoverlay = 12, clear = 15;
  timage& img = images[image];
  const tlayer& l = Layer(img, img.currentlayer);
  const bool effectable = l.kind == layerraster || l.kind == layertext || l.kind == layerpainted;
  // A: the layer's own effects; B: adding one.
  const bool a = effectable && l.effectcount > 0;
  // Adding an effect needs an RGB image with one byte per channel, while opening or clearing
  // existing effects only needs the layer to have some.
  const bool b = effectable && img.colormode == colormodergb && img.channelsize == 1;
  NewMenu();
  for (int32_t n = 1; n <= int32_t(std::size(items)); ++n) {
    const char* item = items[n - 1];
    bool on = false;
    if (n == 1) on = a && liveeffectshook != nullptr;
    else if (n >= firstkind && n <= lastkind) on = b && n != gradientoverlay && liveeffectshook;
    else if (n == clear) on = a;
    AddMenuItem(*item ? TranslateMessage(item) : "", !*item ? miseparator : on ? 0 : midisabled);
  }
  const int32_t id = RunPopup();
  if (id == 1 && a && liveeffectshook) {
    liveeffectshook(image, 0, 0);
  } else if (id >= firstkind && id <= lastkind && id != gradientoverlay && b && liveeffectshook) {
    // Entry 3 becomes list value 1 and entry 13 becomes 11; the value 0 used above opens the
    // window for the effects already there.
    liveeffectshook(image, id - firstkind + 1, 0);
  } else if (id == clear && a) {
    // Recorded first, since the effects are destroyed on the next line.
    SaveStateSimple(image, img.currentlayer, snapeffects, "clear effects");
    DestroyLayerEffects(image, img.currentlayer);
    images[image].modified = 1;
    images[image].changestamp = int32_t(GetMilliseconds());
    layerpanelrefresh = 1;
    InvalidateImage(image);
  }
}

void clickedlayer_adjust(int32_t, int32_t) {
  const int32_t image = PanelImage();
  if (image == 0) return;
  // Caption and effect kind of each entry (no caption: a separator).
  static const struct {
    // The kind is passed to the hook unchanged and does not follow the order of the entries.
    const char* caption;
    int32_t kind;
  } items[] = {{"Color fill", 3},
               {"Pattern fill", 4},
               {"Alpha pattern fill", 5},
               {"Gradient fill", 6},
               {"", 0},
               {"Levels", 18},
               {"Color curves", 19},
               {"", 0},
               {"Hue and saturation", 7},
               {"Color balance", 20},
               {"Brightness and contrast", 21},
               {"Gamma correction", 8},
               {"", 0},
               {"Desaturate", 2},
               {"Invert", 1}};
  NewMenu();
  for (const auto& item : items) {
    const bool separator = *item.caption == '\0';
    AddMenuItem(separator ? "" : TranslateMessage(item.caption), separator ? miseparator
                                                                 : addadjustmentlayerhook
                                                                     ? 0
                                                                     : midisabled);
  }
  const int32_t id = RunPopup();
  // Separators sit in the table too, so the id less one is the index: id 6 is "Levels" with kind
  // 18. An empty caption rejects a separator.
  if (id >= 1 && id <= int32_t(std::size(items)) && *items[id - 1].caption &&
      addadjustmentlayerhook)
    addadjustmentlayerhook(image, items[id - 1].kind, false);
}

void clickedlayer_mask(int32_t, int32_t) {
  const int32_t image = PanelImage();
  if (image == 0) return;
  const timage& img = images[image];
  // The button only adds a mask; with one already present no menu appears.
  if (Layer(images[image], img.currentlayer).maskpresent) return;
  const int32_t state = addlayermaskhook ? 0 : midisabled;
  NewMenu();
  AddMenuItem(TranslateMessage("Show all"), state);
  AddMenuItem(TranslateMessage("Hide all"), state);
  AddMenuItem("", miseparator);
  AddMenuItem(TranslateMessage("From selection"),
              img.hasselection && addlayermaskselectionhook ? 0 : midisabled);
  const int32_t id = RunPopup();
  // The ids are 1, 2 and 4 because the separator takes 3. The value fills the whole mask: 255
  // shows the layer, 0 hides it.
  if (id == 1 && addlayermaskhook) addlayermaskhook(255);
  if (id == 2 && addlayermaskhook) addlayermaskhook(0);
  if (id == 4 && addlayermaskselectionhook) addlayermaskselectionhook();
  // Runs after a cancelled menu as well, and only if the image has a live window.
  if (img.window >= 1 && img.window <= maxwindows && windows[img.window].inuse)
    DrawWindow(img.window);
}

void clickedlayer_new(int32_t, int32_t) {
  // Waits first, so the layer list does not change while the button is still down.
  WaitForRelease();
  NewNormalLayer();
}

void clickedlayer_duplicate(int32_t, int32_t) {
  WaitForRelease();
  DuplicateActiveLayer();
}

void clickedlayer_delete(int32_t, int32_t) { DeleteActiveLayer(); }

void LayerWindowUnitInit() {
  RegisterCommands(layerwindowcommands);
  // Back to image -1, so the next sync loads the controls afresh and does not compare them with
  // values from before.
  controlscache = tcontrolscache{};
}

}  // namespace tobra
