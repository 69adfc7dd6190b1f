// turns: quarter turns and mirror flips of the whole image or of its current
// layer, cropping the image or a layer to the selection, the automatic crop
// of unused borders, and the refit of a layer's pixel memory to its content
// and the image rectangle that flips and crops run afterwards.
//
// A whole-image turn or flip carries everything placed on the image with the
// pixels: the selection mask, guides, slices, clickable maps, notes and
// paths. Turns are
// undone by the opposite turn; flips and crops by a whole-image snapshot.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

// ---- Turns and flips (the active image's whole image or current layer) ----
// The active image is the layer commands' (layersactiveimagehook).
// record: take the undo step first (an undo replays the opposite turn with
// record false).
void image_rotate_right(bool wholeimage, bool record);
void image_rotate_left(bool wholeimage, bool record);
void image_flip_horiz(bool wholeimage);
void image_flip_vert(bool wholeimage);

// The selection's content lifted into a floating layer, then turned or
// flipped as a layer; one undo step reverts both.
void RotateSelectionContentRight(int32_t image);
void RotateSelectionContentLeft(int32_t image);
void FlipSelectionContentHoriz(int32_t image);
void FlipSelectionContentVert(int32_t image);

// ---- Crops ----
// The image to the box of the selection's non-zero bytes; pixels outside
// the selection become transparent.
void crop_image(int32_t image);
// The current layer to that box; the selection is dropped.
void CropLayerToSelection(int32_t image);
// The "Auto crop image..." dialog and its OK.
void crop_image_auto(int32_t image);
void interval();

struct tautocropsettings {
  int32_t mode = 2;  // 1 "Transparent", 2 "Left top pixel", 3 "Bottom right pixel"
  int32_t left = 1, top = 1, right = 1, bottom = 1;
  int32_t fuzziness = 15;  // 0..255
};
extern tautocropsettings autocropsettings;
// The dialog's window (0 closed) and the image it works on.
extern int32_t autocropwindow, autocropimage;

// Grows or shrinks a raster layer's memory to its content joined with the
// image rectangle; other layer kinds are left alone. The flag is not used.
void layer_optimize(int32_t image, int32_t layer, int32_t flag);
// True when layer_optimize would give the layer new memory, size and
// offset, which a step that undoes only a displacement cannot take back.
bool LayerOptimizeChanges(int32_t image, int32_t layer);

// Writes the width x height block of elements (1, 2, 4, 8 or 16 bytes) of
// source a quarter turned into target, a block height wide and width high:
// each source row is read once and written down one column.
void TurnMemoryBlock(int32_t source, int32_t target, int32_t width, int32_t height, int32_t element,
                     bool right);
// Mirrors the width x height block of elements in place: each row reversed
// (horizontal) or the rows exchanged.
void FlipMemoryBlock(int32_t handle, int32_t width, int32_t height, int32_t element,
                     bool horizontal);

// ---- What the unit needs of others ----
// Lifts the selected pixels of the image into a new current layer
// (recording its undo steps); false when nothing was lifted. Nil while
// floating selections do not exist: the selection-content commands are
// then disabled.
extern bool (*liftselectionhook)(int32_t image);
// The messages of the unit; nil shows them with the shell's message box.
extern void (*turnsmessagehook)(const std::string& text);

// Registers the commands and assigns the history's turn hook.
void TurnsCommandsInit();

}  // namespace tobra
