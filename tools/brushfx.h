// The BrushFX tool's types and dabs: the one table of built-in and module
// types, the stroke set-up that picks the dab of the active type, the dab
// that serves the effect types (smear, noise, fire, posterize, ... and the
// module types, pixel by pixel through their library), and the blur and
// unsharp-mask dabs that filter a widened block around the brush.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dabs.h"

namespace tobra {

inline constexpr int32_t maxbrushfx = 64;

// The record handed to a module type for each pixel under the brush (41
// bytes, packed, little-endian); only the pixel is read back.
#pragma pack(push, 1)
struct tfxinfo {
  uint8_t pixel[4];  // red, green, blue, transparency (255 invisible)
  uint8_t mask;
  int32_t x, y;
  int32_t prevx, prevy;  // 2147483647 before the first dab
  int32_t column, row;   // inside the brush, from 0
  int32_t width, height;
  int32_t steps;  // steps of the stroke segment being drawn
};
#pragma pack(pop)
static_assert(sizeof(tfxinfo) == 41);
extern tfxinfo FxInfo;

// A module type's per-pixel entry: main(message, number, data).
using tbrushfxmain = void (*)(int32_t message, int32_t number, void* data);
extern void* BrushFxLibrary;  // the library loaded for this stroke, nil none
extern tbrushfxmain BrushFxMain;
// Loads a type's library (absolute path in a trusted plug-in folder) and
// initialises it; the plug-in host assigns it. Leaves BrushFxLibrary nil on
// every failure, with the user told.
extern void (*loadbrushhook)(const std::string& library, int32_t number);
void loadbrush_dll(const std::string& library);
void FreeBrushFxLibrary();
extern void (*freebrushhook)(void* library);

// Appends a module type (the registry's list, from its "&" separator on)
// behind the 30 built-ins, at most 64 in all, and sets BrushFxCount.
void AddBrushFxType(std::string_view name, int32_t flags, int32_t number);
// Bits 3..7 an image needs of a type's flags: 8 CMYK, 16 Lab, 32 grey,
// 64 high dynamic range, plus 128 for 16-bit channels.
int32_t BrushFxNeedMask(int32_t image);
// The active type paints its layer in place (an undo snapshot first).
bool BrushFxDirect();

// Scratch of the dabs, sized to the brush at each set-up.
extern std::vector<uint8_t> SmearBuffer;
extern std::vector<float> BrushFxKernel;  // (2R + 1) x 256 products c x w(d)
extern int32_t BrushFxKernelRadius;

// The stroke's set-up for the active type (nil dab: no stroke, the user
// told why), the stroke layer's blend for dodge and burn, and the end of a
// BrushFX stroke (buffers and library released).
void SetupBrushFxDab(tdabproc& dab);
void SetupDodgeBurnLayer(int32_t image, int32_t layer);
void EndBrushFxStroke();

void BrushFxDab(int32_t x, int32_t y);
void BlurDab(int32_t x, int32_t y);
void SharpenDab(int32_t x, int32_t y);
// Mixes the Bresenham line's points halfway (127/255) toward the colour.
void BlendLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t image, int32_t layer,
               const uint8_t (&colour)[3]);

}  // namespace tobra
