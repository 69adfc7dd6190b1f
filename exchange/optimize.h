// optimize: the web optimiser. packcolor turns the active image into what
// each of its slices will be on the web: a palette (adaptive, fixed or the
// user's) with an index plane and a preview for the 1- and 8-bit formats,
// the matte for the 24-bit ones, and each slice's size through its format
// module; then the image's HTML blocks are made again.
#pragma once
#include <cstdint>
#include <string>

#include "helpers/colorops.h"
#include "image/records.h"

namespace tobra {

// The palette kinds, dithering methods and transparency modes of a slice's
// settings (the numbers are stored in files).
enum : int32_t {
  paletteauto = 1,
  paletteblackwhite = 3,
  palettegrayscale = 4,
  palettevga = 5,
  palettewebsafe = 6,
  palettesystem = 7,
  // palettekindcustom (9): image/records.h
};
enum : int32_t { dithernone = 1, ditherrandom = 3, ditherordered = 4, ditherdiffusion = 5 };
enum : int32_t { transparencynone = 1, transparencymatte = 2, transparencydither = 3 };

// A slice's settings as the optimiser uses them: kinds, methods and modes
// outside their lists take the defaults, counts and amounts their ranges,
// the palette size 0..256 and a transparent index inside it or none.
void ClampOptimizeSettings(toptimizesettings& o);

// The palette one slice is mapped to: n entries; with a reserved
// transparent entry it is the last one.
struct tslicepalette {
  tRGBa entries[256];
  int32_t count = 0;
  bool reserved = false;  // entry count - 1 is for transparent pixels
  bool custom = false;    // exact matches first (the user's colours map to themselves)
};
// Builds the palette of the settings; Auto reads the slice's pixels
// (x1..x2, y1..y2 of the image's merged rows).
void BuildSlicePalette(int32_t image, const tslice& s, tslicepalette& p);

// The nearest-colour search of one slice run: a cache per 5-bit cell, the
// lowest index on equal distances.
struct tnearestcache {
  uint16_t cells[32768];
  void Reset();
};
int32_t NearestPaletteIndex(const tslicepalette& p, tnearestcache& cache, int32_t r, int32_t g,
                            int32_t b);

// Runs the slice's format module on the memory stream (operation 129
// writes it, 128 reads it back into the preview); false when the module
// failed (it has said why).
struct tfilter;
bool RunSliceModule(int32_t image, int32_t number, const tslice& s, const tfilter& f,
                    int32_t operation);

// Optimises the active image (the layers unit's active image).
void packcolor();
// The same for a given image (0 or none: nothing).
void OptimizeImage(int32_t image);

// Whether a run measures each slice through its format module (on); the
// benchmarks time the mapping apart from the estimate.
extern bool optimizeestimate;

// Messages of the optimiser (tests record them); nil shows the message box.
extern void (*optimizemessagehook)(const std::string& text);

}  // namespace tobra
