// layers: the commands that add, remove, copy, reorder, rename and edit the
// layers (frames, in an animation) of the active image, with their dialogs,
// and the start-up of the layer-commands unit (the blend-mode menu, the
// built-in brush-effect table). Every command records an undo step before
// it changes anything, marks the image modified and renders it again.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

struct tmenu;

// An image holds at most this many layers.
inline constexpr int32_t maxlayers = 0x7FFF;

// The blend-mode menu of the whole system: item ids are blend numbers.
extern tmenu* BlendModeMenu;

// The built-in brush effects (30 entries, an empty name is a separator).
struct tbrushfx {
  char name[32];
  char library[16];
  int32_t flags;
  int32_t number;  // the module's descriptor (1-based), 0 for the built-ins
};
inline constexpr int32_t builtinbrushfx = 30;
extern tbrushfx* brushfxtable;
extern int32_t brushfxcount;

// What the commands need of the shell: the image they work on (0 none) and
// its message box. Nil: no image, messages are logged.
extern int32_t (*layersactiveimagehook)();
extern void (*layersmessagehook)(const std::string& text);

// Opacity percent and transparency (255 transparent).
int32_t OpacityToTransparency(int32_t opacity);
int32_t TransparencyToOpacity(int32_t transparency);

// ---- Creation, deletion, duplication ----
void NewNormalLayer();
// kind 1 raster layer, 6 layer set; ask: the New layer dialog.
void newlayer_real(int32_t kind, bool ask);
void applynewlayer();
void DeleteActiveLayer();
void deletelayer_real(bool ask);
void DuplicateActiveLayer();
void duplicatelayer_real(bool ask);
void applyduplicate();
// Copies one layer into another image above its current layer (record:
// an undo step "drop layer" and the render).
void duplicatelayer_newdoc(int32_t source, int32_t sourcelayer, int32_t target, bool record);

// Dialog state of New layer and Duplicate (set before applynewlayer /
// applyduplicate when called without the dialog).
struct tnewlayerstate {
  int32_t image = 0, kind = 1;
  std::string name;
  int32_t content = 2;  // 1 background colour, 2 transparent
  int32_t opacity = 100;
  int32_t blendmode = 1;
  int32_t coloritem = 1;  // item of the colour list: 1 none, 3..9 the tags
  int32_t setgroup = 0, setnumber = 0;
  int32_t window = 0;
};
extern tnewlayerstate newlayerstate;
struct tduplicatestate {
  int32_t image = 0, copies = 1, window = 0;
};
extern tduplicatestate duplicatestate;

// ---- Order, rename, properties ----
void MoveLayerToFront();
void MoveLayerForward();
void MoveLayerBackward();
void MoveLayerToBack();
// Moves the current layer to index `to` (the records between shift by one
// towards its old place): one "arrange layers" step; the drag of the
// layers panel drops through it.
void MoveLayerTo(int32_t to);
void renamelayer();
void layer_properties();

struct tlayerpropertystate {
  int32_t image = 0, layer = 0;
  std::string name;
  int32_t x = 0, y = 0, opacity = 100, blendmode = 1;
  int32_t window = 0;
};
extern tlayerpropertystate layerpropertystate;
// The rename and properties dialogs' OK (the properties' close box too).
void RenameLayerConfirmed(const std::string& name);
void LayerPropertiesClosed();
// Writes the dialog's values into the layer and renders (every change of
// a control calls it through the dialog's redraw).
void ApplyLayerProperties();

// Unit start-up: the blend-mode menu and the brush-effect table.
void proc1_init();
// Frees what proc1_init made (shutdown, tests).
void proc1_done();

}  // namespace tobra
