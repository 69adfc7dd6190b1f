// fill: the selected part of a layer (the layer within the image without a
// selection) filled with a colour, the active pattern or transparency, at
// an opacity, optionally keeping each pixel's own transparency. Edit >
// Clear is a fill with the background colour on the bottom layer and in
// animations, with transparency elsewhere.
#pragma once
#include <cstdint>

namespace tobra {

// Sources: 1 foreground, 2 background, 3 transparent, 4 the active pattern,
// 5 a colour picked when applied, 7..17 the fixed colours below.
enum : int32_t {
  fillforeground = 1,
  fillbackground = 2,
  filltransparent = 3,
  fillpattern = 4,
  fillcustom = 5,
  fillfirstfixed = 7,
  filllastfixed = 17,
};

struct tfillsettings {
  int32_t image = 0;
  int32_t layer = 0;
  int32_t source = fillforeground;
  int32_t opacity = 100;  // 1..100 percent
  bool preserve = false;  // "Preserve original opacity"
};
extern tfillsettings FillSettings;

// Closes the dialog and fills with FillSettings; false when there was
// nothing to fill.
bool apply_fillwith();
// Stores the image's current layer, source, opacity 100 and preserve, and
// fills; "Custom color..." opens the dialog instead.
void fillimagewith(int32_t image, int32_t source, bool preserve);
// Edit > Clear.
void ClearImageArea(int32_t image);

// The "Fill with..." dialog on FillSettings (fillimagewith opens it for
// "Custom color..."), its window (0 closed), and its Cancel.
void FillWithDialog();
void CloseFillDialog();
extern int32_t fillwithwindow;

// Image > Remove alpha: after the question (1 the current layer, 2 every
// layer, else nothing), each chosen layer's pixels are laid over the
// background colour by their transparency and made opaque, one undo
// snapshot per layer. False when nothing changed.
bool image_removealpha(int32_t image);
// The question's answer; nil asks.
extern int32_t (*removealphachoicehook)();

// Registers "fillimagewith", "fillimagewith keep", "apply_fillwith" and
// "image_removealpha".
void FillCommandsInit();

}  // namespace tobra
