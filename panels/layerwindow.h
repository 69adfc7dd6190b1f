// The "Layers" panel: a 200-wide top-layer window with four tabs (Layer,
// Channel, Path, Clipboard) that shows the active image's layer stack and
// channels and works on them. It keeps no copy of the stack: every draw
// reads the image and layer records afresh.
#pragma once
#include <cstdint>
#include <string>

#include "system/config_keys.h"

namespace tobra {

// Window state (the window's index is windowmemory[wmLayerWindow].window).
extern int32_t LayerWindowPage;  // 1 Layer, 2 Channel, 3 Path, 4 Clipboard
// LayerPreview (thumbnails shown) and LayerSelectedColor (1 the current
// row lightened, 2 filled) are configuration keys: system/config_keys.h.
extern int32_t LayerListScroll, LayerListScrollMax;
extern int32_t PathListScroll, PathListScrollMax;
extern int32_t ClipListScroll, ClipListScrollMax;
// The Clipboard tab's list (draw and click, relative coordinates) and its
// three buttons (paste, paste as new image, delete): the clipboard's views
// assign them.
extern void (*cliplistdrawhook)(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
extern void (*cliplistclickhook)(int32_t x, int32_t y);
extern void (*clipbuttonhooks[3])();
extern int32_t LayerBlendChoice;    // 1..255
extern int32_t LayerOpacityChoice;  // 0..100
extern int32_t LayerThumbWidth, LayerThumbHeight;
// The skin's lightening of the current row and of a set's members (0: the
// interface's medium and small shade); the skin loader sets them.
extern int32_t LayerRowSelect, LayerRowSelectLow;

// The window's index, 0 while closed.
int32_t LayerWindowId();
void openlayerinfo();
void CloseLayerWindow();
// Window > Show layers / Hide layers.
void ToggleLayerWindow();
void LayerWindowWheel(int32_t window, int32_t key);
// Redraws the open, not collapsed window (the outer turn, after a change).
void RedrawLayerWindow();

// Drawing-area procedure of the Layer tab: loads the two controls from a
// newly current layer, and writes their changed values into it as one
// "Layer properties" step.
void SyncLayerControls(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void OpacitySliderMoved(int32_t flag);
void clickedlocktransparency(int32_t x, int32_t y);

// The layer list (screen rectangle) and its clicks (area-relative).
void drawexpander(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void clickedlayerlist(int32_t x, int32_t y);
// The thumbnail column of an image of that size: 640 x 480 gives 40 x 30,
// 1000 x 100 gives 48 x 5.
void LayerThumbSize(int32_t width, int32_t height, int32_t& tw, int32_t& th);
// Height of a layer's live-effect rows in the list (0 when closed).
int32_t EffectRowsHeight(int32_t image, int32_t layer);
// The default second line: "Normal: 640x480 [0,0]".
std::string LayerSecondLine(int32_t image, int32_t layer);
// The reduced thumbnail pixel (col, row) of a layer: screen RGB and a
// transparency 0..255 (before the layer's own transparency is added).
// False when the layer has no thumbnail or the pixel lies outside it.
bool LayerThumbPixel(int32_t image, int32_t layer, int32_t col, int32_t row, uint8_t rgb[3],
                     int32_t& transparency);

// Reorders the current layer of the active image to index `to` the way a
// drop on the list does: one "arrange layers" undo step.
void DropLayerAt(int32_t to);
// The list row (layer index) under an area-relative y of the list, or 0.
int32_t LayerAtListY(int32_t image, int32_t y);

// The Channel tab.
void updatechannelinfo(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void clickedchannellist(int32_t x, int32_t y);
std::string ChannelRowName(int32_t colormode, int32_t row);

// Menus and buttons of the Layer tab.
void layermenu(int32_t x, int32_t y);
void clickedlayer_lock(int32_t x, int32_t y);
void clickedlayer_effect(int32_t x, int32_t y);
void clickedlayer_adjust(int32_t x, int32_t y);
void clickedlayer_mask(int32_t x, int32_t y);
void clickedlayer_new(int32_t x, int32_t y);
void clickedlayer_duplicate(int32_t x, int32_t y);
void clickedlayer_delete(int32_t x, int32_t y);
// The lock menu's action on a layer's flags for item 1, 3, 4 or 5.
int32_t LockMenuFlags(int32_t flags, int32_t item);

// Hooks of units above or beside the panel (nil: the item stays disabled
// or does nothing): the layer's context menu, the mask commands, loading a
// selection from a layer's transparency or mask.
extern void (*layercontextmenuhook)(int32_t image, int32_t layer);
// The image the panels show (nil: the active image).
extern int32_t (*panelimagehook)();
extern void (*addlayermaskhook)(int32_t value);
extern void (*addlayermaskselectionhook)();
extern void (*loadselectionalphahook)(int32_t image, int32_t layer);
extern void (*loadselectionmaskhook)(int32_t image, int32_t layer);
// The live effects window (list value 1..11 adds an effect of that kind,
// effect > 0 edits that effect of the current layer, both 0 neither) and
// the adjustment layers: making one of an effect kind (replace: in place of
// the current layer) and reopening its dialog.
extern void (*liveeffectshook)(int32_t image, int32_t listvalue, int32_t effect);
extern void (*addadjustmentlayerhook)(int32_t image, int32_t kind, bool replace);
extern void (*configureadjustmentlayerhook)(int32_t image, int32_t layer);

// Start-up: registers the panel's commands.
void LayerWindowUnitInit();

}  // namespace tobra
