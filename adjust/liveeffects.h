// Live effects: the kinds and their parameter layouts, the accessors of an
// effect's parameters and private data, the attachment of each kind's
// renderers, the Gaussian kernels and plane blur the renderers share, and
// baking a layer's effects into its pixels. image/ reaches this unit
// through its hooks (the affected area of tools/, the opener's
// preparation of loaded effects).
#pragma once
#include <cstdint>

#include "system/resources.h"  // livekindcount, livekindparamcounts

namespace tobra {

// ---- Kinds -------------------------------------------------------------------

enum : int32_t {
  fxnone = 0,
  fxinvert = 1,
  fxdesaturate = 2,
  fxcolorfill = 3,
  fxpatternfill = 4,
  fxalphapatternfill = 5,
  fxgradientfill = 6,
  fxhuesaturation = 7,
  fxgamma = 8,
  fxambient = 9,
  fxcoloroverlay = 10,
  fxcolornoise = 11,
  fxinnershadow = 12,
  fxouterglow = 13,
  fxinnerglow = 14,
  fxdropshadow = 15,
  fxbevel = 16,
  fxstroke = 17,
  fxlevels = 18,
  fxcurves = 19,
  fxcolorbalance = 20,
  fxbrightness = 21,
  fxpatternoverlay = 22,
  fxgradientoverlay = 23,
};
static_assert(fxgradientoverlay == livekindcount);
// The largest parameter count of any kind (color curves).
inline constexpr int32_t maxliveparams = 273;

// The caption of a kind ("" for 0 and unknown kinds).
const char* LiveEffectName(int32_t kind);
// Parameters a kind keeps (0 for unknown kinds).
int32_t LiveEffectParamCount(int32_t kind);
// The editing range and default of parameter n (1-based) of a kind; false
// (and 0, 0, 0) outside the kind's count. Colour defaults that depend on
// the program (the foreground colour, the active pattern) are given as
// their fixed fallbacks here; the window fills them in.
bool LiveEffectParamRange(int32_t kind, int32_t n, int32_t& minimum, int32_t& maximum,
                          int32_t& fallback);
int32_t LiveEffectParamDefault(int32_t kind, int32_t n);
// Parameter n of a kind held to its editing range (lookup-table entries
// keep only their low byte's range 0..255).
int32_t ClampLiveEffectParam(int32_t kind, int32_t n, int32_t value);

// ---- Accessors (image, layer and effect from 1; a bad index reads 0 and
// writes nothing) ---------------------------------------------------------------

int32_t GetLiveEffectParam(int32_t image, int32_t layer, int32_t effect, int32_t n);
void SetLiveEffectParam(int32_t image, int32_t layer, int32_t effect, int32_t n, int32_t value);
// Private data values are 64-bit so that they can hold a kernel's address.
int64_t GetLiveEffectData(int32_t image, int32_t layer, int32_t effect, int32_t n);
void SetLiveEffectData(int32_t image, int32_t layer, int32_t effect, int32_t n, int64_t value);
int32_t LiveEffectDataCount(int32_t image, int32_t layer, int32_t effect);
// Replaces the private data by count zeros (0: none).
void ResetLiveEffectData(int32_t image, int32_t layer, int32_t effect, int32_t count);

// ---- Engine --------------------------------------------------------------------

// Clears the four procedures of the effect and attaches those of the kind;
// kinds without renderers (6, 23, unknown) keep none and leave the kind
// field as it was. Parameters and private data are untouched.
void AssignLiveEffect(int32_t image, int32_t layer, int32_t effect, int32_t kind);
// The reach of the layer's effects over the rectangle (image coordinates,
// inclusive), preparing each effect for its part: image/'s LiveEffectArea.
// The reach of the layer's whole rectangle, prepared the same way.
void LiveEffectsReach(int32_t image, int32_t layer, int32_t& x1, int32_t& y1, int32_t& x2,
                      int32_t& y2);
// Every effect of every layer attached and prepared over the whole image
// (after an image is read from a file).
void InitializeLiveEffects(int32_t image);

// Entry points of the live-effects window. Each change is applied at once
// over the union of the reach before it (the four old values, from
// LiveEffectsReach) and after it: the effects prepared, the area
// invalidated and rendered. None records undo.
// Appends an effect of the kind with its default parameters; its index or 0.
int32_t AppendLiveEffect(int32_t image, int32_t layer, int32_t kind);
// Removes effect n (its destroyer called, its blocks freed).
void RemoveLiveEffect(int32_t image, int32_t layer, int32_t effect);
// Gives effect n another kind with that kind's default parameters.
void ChangeLiveEffectKind(int32_t image, int32_t layer, int32_t effect, int32_t kind);
// Moves effect from to position to (both from 1).
void MoveLiveEffect(int32_t image, int32_t layer, int32_t from, int32_t to);
// Re-prepares the layer's effects and renders the union of the old reach
// and the new one.
void ApplyLiveEffects(int32_t image, int32_t layer, int32_t oldx1, int32_t oldy1, int32_t oldx2,
                      int32_t oldy2);

// Bakes the enabled effects of the layer into its pixels and empties its
// effect list (a text layer instead becomes a raster layer that keeps its
// effects). Interactive: one undo step "Rasterize layer", progress and a
// render; otherwise only the layer changes (merge down).
void render_liveeffect(int32_t image, int32_t layer, bool interactive);

// ---- Kernels and planes --------------------------------------------------------

// The integer kernel of radius n (standard deviation n / 10): 256 rows of
// 256 int32, row k + 128 for tap k, entry v x weight x 2^23, only the kept
// rows -extent..extent filled. Freed with MemFree. n <= 0: nil, extent 0.
int32_t* CreateGaussKernel(int32_t n, int32_t& extent);
// Blurs a byte plane (paged-memory handle, rows of width bytes) in place,
// rows then columns; outside the plane counts as 255. Nil kernel: nothing.
void BlurMaskPlane(int32_t handle, int32_t width, int32_t height, const int32_t* kernel,
                   int32_t extent);
// Copies the source rectangle (inclusive) of one plane to another plane at
// (dx, dy); the caller keeps both inside their planes.
void CopyPlaneRect(int32_t destination, int32_t destinationwidth, int32_t dx, int32_t dy,
                   int32_t source, int32_t sourcewidth, int32_t sx1, int32_t sy1, int32_t sx2,
                   int32_t sy2);

// ---- Adjustment layers ---------------------------------------------------------

// The dialog that edits an adjustment effect (image, layer, effect from 1);
// true when the user kept a change. The adjustment dialogs assign their
// kinds' entries; nil entries cannot be configured.
using tconfigureadjustment = bool (*)(int32_t image, int32_t layer, int32_t effect);
extern tconfigureadjustment adjustmentconfigurers[livekindcount + 1];

// Unit start-up: assigns the hooks of image/, tools/ and plugins/ and
// registers the rasterize command.
void LiveEffectsUnitInit();

}  // namespace tobra
