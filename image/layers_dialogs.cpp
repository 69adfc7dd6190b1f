// The dialogs of the layer commands: New layer (and layer set), Duplicate,
// Rename and the Layer properties dialog that moves the layer while it is
// open.
#include <algorithm>
#include <string>

#include "helpers/colorops.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/render.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"

namespace tobra {

// Each dialog binds its controls to the addresses of fields in a state struct, so edits land there
// without a separate read-out; names alone go through a shared text buffer. For New layer,
// Duplicate and Rename, the OK button hands that state to a function that changes the image. Layer
// properties works live instead: an undo step is saved first, each draw of the position preview
// writes the state into the layer, and closing drops the step if the record ended up unchanged.
tlayerpropertystate layerpropertystate;

namespace {

// New layer, Rename and Layer properties share this buffer. Each fills it before adding its edit
// field and reads it back when confirmed, which relies on the windows being modal.
tshortstring namefield;
// Both menus are built anew for each New layer dialog and freed in CancelNewLayer.
tmenu* contentmenu = nullptr;
tmenu* colormenu = nullptr;
int32_t renamewindow = 0;
// Image the open rename dialog belongs to; 0 makes RenameLayerConfirmed use the active image.
int32_t renameimage = 0;
tlayer openedrecord{};  // the layer as the properties dialog found it

// The range test comes first, so window 0, meaning none, is never looked up in the table.
bool Live(int32_t w) { return w >= 1 && w <= maxwindows && windows[w].inuse; }

int32_t Open(int32_t width, int32_t height, const std::string& title) {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(width, height, x1, y1, x2, y2);
  return OpenWindow(x1, y1, x2, y2, title, wfclose | wfmodal);
}

void Show(int32_t window) {
  RestoreWindow(window);
  ActivateWindow(window);
  DrawWindow(window);
  ClickFocusedField(window);
}

// Puts four raw bytes before the caption: the 0x0A marker, then red, green and blue. "Red" thus
// becomes a string of seven bytes.
std::string Swatch(uint8_t r, uint8_t g, uint8_t b, const char* caption) {
  return std::string(1, '\x0A') + char(r) + char(g) + char(b) + caption;
}

// The window goes before the menus because its option lists still refer to them.
void CancelNewLayer() {
  CloseWindow(newlayerstate.window);
  if (colormenu) FreeMenu(colormenu);
  if (contentmenu) FreeMenu(contentmenu);
}

void ConfirmNewLayer() {
  // The name is the one value not bound to newlayerstate, so it must be copied before
  // applynewlayer reads the state.
  newlayerstate.name = ShortString(namefield);
  applynewlayer();
}

void ConfirmDuplicate() { applyduplicate(); }
void CancelDuplicate() { CloseWindow(duplicatestate.window); }

void ConfirmRename() { RenameLayerConfirmed(ShortString(namefield)); }
void CancelRename() { CloseWindow(renamewindow); }

// Layers count from 1. The image number is checked before it indexes the table, so callers may
// pass 0 for no image.
bool ValidLayer(int32_t image, int32_t layer) {
  return image >= 1 && image <= maximages && images[image].inuse && layer >= 1 &&
         layer <= images[image].layercount;
}

// The position preview: the image as a rectangle inset by 10 pixels, the
// layer as a box at its relative place; drawing it writes the dialog's
// values into the layer, so the document follows the dialog.
void DrawPositionPreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  tlayerpropertystate& s = layerpropertystate;
  if (!ValidLayer(s.image, s.layer)) return;
  const timage& img = images[s.image];
  const tlayer& l = Layer(images[s.image], s.layer);
  DrawEditFrame(x1, y1, x2, y2);
  const int32_t ix1 = x1 + 10, iy1 = y1 + 10, ix2 = x2 - 10, iy2 = y2 - 10;
  // Image pixels per preview pixel. The area 223..300 leaves 57 pixels inside the insets, so an
  // image 570 wide gives sx = 10. The lower limit of 1 prevents a division by zero in a tiny area.
  const float sx = float(img.width) / float(std::max(1, ix2 - ix1)),
              sy = float(img.height) / float(std::max(1, iy2 - iy1));
  DrawRect(ix1, iy1, ix2, iy2, TextColor);
  // The box may reach past the image rectangle into the margin, but stays 2 pixels inside the
  // frame. With sx = 10, x = -200 gives 233 - 20 = 213, limited to 225.
  const int32_t bx1 = std::max(x1 + 2, ix1 + RoundFloat(float(s.x) / sx));
  const int32_t by1 = std::max(y1 + 2, iy1 + RoundFloat(float(s.y) / sy));
  // The right edge starts from the unlimited left edge, so clipping on the left doesn't push the
  // box to the right: x = -200 with width 300 ends at 213 + 30 = 243.
  const int32_t bx2 =
      std::min(x2 - 2, ix1 + RoundFloat(float(s.x) / sx) + RoundFloat(float(l.width) / sx));
  const int32_t by2 =
      std::min(y2 - 2, iy1 + RoundFloat(float(s.y) / sy) + RoundFloat(float(l.height) / sy));
  // A layer far outside the image gives crossed edges, and no box is drawn.
  if (bx1 <= bx2 && by1 <= by2) bar(bx1, by1, bx2, by2, Button_Color);
  ApplyLayerProperties();
}

}  // namespace

void OpenNewLayerDialog() {
  tnewlayerstate& s = newlayerstate;
  s.window = Open(206, 153, s.kind == layergroup ? "New layer set" : "New layer");
  if (s.window == 0) return;
  windows[s.window].closeproc = CancelNewLayer;
  SetShortString(namefield, s.name);
  // AddMenuItem fills the menu begun by the latest NewMenu, so its pointer is fetched before the
  // next one starts. The item order matches content: 1 background, 2 transparent.
  NewMenu();
  AddMenuItem("Background", 0);
  AddMenuItem("Transparent", 0);
  contentmenu = CurrentMenu();
  NewMenu();
  AddMenuItem(Swatch(255, 255, 255, "none"), 0);
  // The separator counts as item 2, which makes Red 3 and Gray 9, the numbers coloritem uses.
  AddMenuItem("", miseparator);
  AddMenuItem(Swatch(255, 128, 128, "Red"), 0);
  AddMenuItem(Swatch(255, 192, 128, "Orange"), 0);
  AddMenuItem(Swatch(255, 255, 128, "Yellow"), 0);
  AddMenuItem(Swatch(128, 255, 128, "Green"), 0);
  AddMenuItem(Swatch(128, 128, 255, "Blue"), 0);
  AddMenuItem(Swatch(255, 128, 255, "Magenta"), 0);
  AddMenuItem(Swatch(192, 192, 192, "Gray"), 0);
  colormenu = CurrentMenu();
  BeginControls();
  AddLabel(62, 9, "Name:", 0, labelright);
  AddLabel(62, 49, "Opacity:", 0, labelright);
  AddLabel(62, 69, "Type:", 0, labelright);
  AddLabel(62, 89, "Color:", 0, labelright);
  AddEditField(65, 5, 197, 22, &namefield, editshortstring);
  if (s.kind == layergroup) {
    AddSeparator(5, -5, 33);
  } else {
    AddLabel(62, 29, "Content:", 0, labelright);
    AddOptionList(65, 25, 197, 42, contentmenu, &s.content);
  }
  AddIntSlider(68, 149, 51, &s.opacity, 0, 100);
  // Shows the slider's value as a number; both are bound to the same field, and this one is
  // disabled.
  AddIntField(157, 45, 185, 62, &s.opacity, 0, 100, controldisabled);
  AddLabel(188, 49, "%", 0, 0);
  AddOptionList(65, 65, 197, 82, BlendModeMenu, &s.blendmode);
  AddOptionList(65, 85, 197, 102, colormenu, &s.coloritem);
  AddSeparator(0, 199, 106);
  AddProcButton(92, 111, 142, 128, "OK", ConfirmNewLayer, 0);
  AddProcButton(147, 111, 197, 128, "Cancel", CancelNewLayer, 0);
  EndControls(s.window);
  // The name field is the fifth control, after four labels. The controls that depend on the kind
  // come later, so the number holds for layers and sets alike.
  windows[s.window].focusfield = 5;
  Show(s.window);
}

void CloseNewLayerDialog() {
  // The test keeps a second call from closing the window and freeing the menus again.
  if (Live(newlayerstate.window)) CancelNewLayer();
  newlayerstate.window = 0;
}

void OpenDuplicateDialog() {
  tduplicatestate& s = duplicatestate;
  const timage& img = images[s.image];
  s.window = Open(155, 80, img.animation ? "Duplicate frame" : "Duplicate layer");
  if (s.window == 0) return;
  windows[s.window].closeproc = CancelDuplicate;
  BeginControls();
  AddLabel(80, 12, img.animation ? "Frame copies:" : "Layer copies:", 0, labelright);
  // The upper limit keeps the total within maxlayers: an image with 3 layers accepts at most 32764
  // copies.
  AddIntField(85, 8, 143, 25, &s.copies, 1, maxlayers - img.layercount, 0);
  AddSeparator(0, 148, 31);
  AddProcButton(40, 36, 90, 53, "OK", ConfirmDuplicate, 0);
  AddProcButton(93, 36, 143, 53, "Cancel", CancelDuplicate, 0);
  EndControls(s.window);
  Show(s.window);
}

void CloseDuplicateDialog() {
  if (Live(duplicatestate.window)) CloseWindow(duplicatestate.window);
  duplicatestate.window = 0;
}

void renamelayer() {
  const int32_t image = layersactiveimagehook ? layersactiveimagehook() : 0;
  if (!ValidLayer(image, images[image].currentlayer)) return;
  // Remembered so that OK renames a layer of this image even if another has become active.
  renameimage = image;
  SetShortString(namefield, Layer(images[image], images[image].currentlayer).name);
  renamewindow = Open(220, 78, "Rename layer");
  if (renamewindow == 0) return;
  windows[renamewindow].closeproc = CancelRename;
  BeginControls();
  AddLabel(40, 11, "Name:", 0, labelright);
  AddEditField(45, 7, 208, 24, &namefield, editshortstring);
  AddSeparator(0, 213, 30);
  AddProcButton(103, 35, 153, 52, "OK", ConfirmRename, 0);
  AddProcButton(158, 35, 208, 52, "Cancel", CancelRename, 0);
  EndControls(renamewindow);
  windows[renamewindow].focusfield = 2;
  Show(renamewindow);
}

void RenameLayerConfirmed(const std::string& name) {
  if (Live(renamewindow)) CloseWindow(renamewindow);
  renamewindow = 0;
  const int32_t image =
      renameimage ? renameimage : (layersactiveimagehook ? layersactiveimagehook() : 0);
  renameimage = 0;
  if (image < 1 || image > maximages || !ValidLayer(image, images[image].currentlayer)) return;
  timage& img = images[image];
  tlayer& l = Layer(img, img.currentlayer);
  // The new name is cut the way a record name is before comparing, so a difference lost in the cut
  // makes no undo step.
  char cut[32];
  SetRecordName(cut, sizeof cut, name);
  if (std::string(cut) == l.name) return;
  // Must come before the name is written, since the snapshot takes the record as it stands.
  SaveStateSimple(image, img.currentlayer, snaplayerrecord, "rename layer");
  SetRecordName(l.name, sizeof l.name, name);
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
}

void layer_properties() {
  const int32_t image = layersactiveimagehook ? layersactiveimagehook() : 0;
  if (image < 1 || image > maximages || !ValidLayer(image, images[image].currentlayer)) return;
  timage& img = images[image];
  tlayerpropertystate& s = layerpropertystate;
  s.image = image;
  s.layer = img.currentlayer;
  const tlayer& l = Layer(img, s.layer);
  openedrecord = l;
  s.name = l.name;
  s.x = l.x;
  s.y = l.y;
  s.blendmode = l.blendmode;
  s.opacity = TransparencyToOpacity(l.transparency);
  // The dialog changes the layer while it is open: one undo step takes the
  // record as it was (dropped again when nothing changed).
  SaveStateSimple(image, s.layer, snaplayerrecord, "layer properties");
  // Filled before the window opens: if opening fails, LayerPropertiesClosed still reads the name
  // from here and must find the old one.
  SetShortString(namefield, s.name);
  s.window = Open(322, 300, img.animation ? "Frame properties" : "Layer properties");
  if (s.window == 0) {
    LayerPropertiesClosed();
    return;
  }
  windows[s.window].closeproc = LayerPropertiesClosed;
  tlayer& live = Layer(img, s.layer);
  BeginControls();
  AddGroupFrame(5, 5, 310, 135, "");
  AddLabel(70, 20, "Name:", 0, labelright);
  AddLabel(70, 40, "Relative X:", 0, labelright);
  AddLabel(70, 60, "Relative Y:", 0, labelright);
  AddLabel(70, 80, "Opacity:", 0, labelright);
  AddLabel(70, 100, "Layer type:", 0, labelright);
  AddEditField(75, 16, 300, 33, &namefield, editshortstring);
  // The range lets the layer go just past either edge: a layer 200 wide in an image 800 wide moves
  // from -200 to 800.
  AddIntSlider(78, 172, 42, &s.x, -live.width, img.width);
  AddIntField(180, 36, 220, 53, &s.x, -live.width, img.width, 0);
  AddIntSlider(78, 172, 62, &s.y, -live.height, img.height);
  AddIntField(180, 56, 220, 73, &s.y, -live.height, img.height, 0);
  AddIntSlider(78, 172, 82, &s.opacity, 0, 100);
  AddIntField(180, 76, 220, 93, &s.opacity, 0, 100, 0);
  if (img.animation) AddLabel(75, 100, "Normal", 0, controldisabled);
  else AddOptionList(75, 96, 220, 113, BlendModeMenu, &s.blendmode);
  // The two check boxes write straight into the layer record, not into the dialog state, so
  // ApplyLayerProperties has nothing to copy for them.
  AddCheckBox(180, 140, &live.visible, "Layer visible", 0);
  AddCheckBox(180, 155, &live.maskenabled, "Mask visible", 0);
  AddDrawArea(223, 36, 300, 113, DrawPositionPreview);
  AddHint(223, 36, 300, 113, "Relative layer position preview");
  AddProcButton(250, 255, 310, 272, "OK", LayerPropertiesClosed, 0);
  EndControls(s.window);
  Show(s.window);
}

void ApplyLayerProperties() {
  tlayerpropertystate& s = layerpropertystate;
  if (!ValidLayer(s.image, s.layer)) return;
  tlayer& l = Layer(images[s.image], s.layer);
  l.x = s.x;
  l.y = s.y;
  // Frames of an animation keep their blend mode, as their dialog shows a fixed label instead of
  // the list.
  l.blendmode = images[s.image].animation ? l.blendmode : s.blendmode;
  l.transparency = OpacityToTransparency(std::clamp(s.opacity, 0, 100));
  const timage& img = images[s.image];
  // The whole image is invalidated because a moved layer also uncovers the place it left.
  InvalidateImageArea(s.image, 0, 0, img.width - 1, img.height - 1, 512);
}

// Serves OK, the close box and a failed opening alike, so closing keeps the changes; there is no
// cancel.
void LayerPropertiesClosed() {
  tlayerpropertystate& s = layerpropertystate;
  if (Live(s.window)) CloseWindow(s.window);
  s.window = 0;
  if (!ValidLayer(s.image, s.layer)) return;
  timage& img = images[s.image];
  s.name = ShortString(namefield);
  ApplyLayerProperties();
  tlayer& l = Layer(img, s.layer);
  SetRecordName(l.name, sizeof l.name, s.name);
  const tlayer& o = openedrecord;
  const bool same = std::string(o.name) == l.name && o.x == l.x && o.y == l.y &&
                    o.transparency == l.transparency && o.blendmode == l.blendmode &&
                    o.visible == l.visible && o.maskenabled == l.maskenabled;
  if (same) {
    // The newest step is taken to be the one saved on opening, so no other step may be recorded
    // while the dialog is open.
    DestroySnapshot(s.image, histories[s.image].count);
  } else {
    img.modified = 1;
    img.changestamp = int32_t(GetMilliseconds());
  }
  layerpanelrefresh = 1;
  // With both at 0, ValidLayer fails, and a late redraw or second close changes nothing.
  s.image = s.layer = 0;
}

}  // namespace tobra
