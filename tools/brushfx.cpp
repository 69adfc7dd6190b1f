/*
 * Runs a BrushFX stroke from set-up to release. SetupBrushFxDab checks the image's colour mode,
 * loads a library if the type names one and picks the dab routine. A dab then reads rows of
 * four-byte pixels from the current layer, changes them under the brush mask and writes them back.
 * Dabs share PrevDabX and PrevDabY, the smear block, the blur kernel and FxInfo, so set-up has to
 * come before the first dab and EndBrushFxStroke after the last. Blur and sharpen filter a whole
 * block first; the other types go pixel by pixel.
 */
#include "tools/brushfx.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/blendmodes.h"
#include "image/image.h"
#include "image/layers.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "system/config_keys.h"
#include "system/resources.h"
#include "tools/brushes.h"
#include "tools/paintcolor.h"
#include "tools/stroke.h"
#include "tools/toolsettings.h"

namespace tobra {

tfxinfo FxInfo{};
void* BrushFxLibrary = nullptr;
tbrushfxmain BrushFxMain = nullptr;
// While this hook is null no library can load, so SetupBrushFxDab leaves the dab null for a type
// that names one.
void (*loadbrushhook)(const std::string& library, int32_t number) = nullptr;
void (*freebrushhook)(void* library) = nullptr;
std::vector<uint8_t> SmearBuffer;
std::vector<float> BrushFxKernel;
int32_t BrushFxKernelRadius = 0;

// Does nothing when the table is absent or full. The first append moves the table to new memory,
// so a tbrushfx pointer taken earlier must not be kept across the call.
void AddBrushFxType(std::string_view name, int32_t flags, int32_t number) {
  if (brushfxtable == nullptr || brushfxcount >= maxbrushfx) return;
  if (brushfxcount <= builtinbrushfx) {
    // The built-in table grows once to the full 64 entries.
    tbrushfx* grown = nullptr;
    MemAlloc(grown, int64_t(maxbrushfx) * int64_t(sizeof(tbrushfx)));
    // Zeroing gives a new entry an empty library field until something fills it; only name, flags
    // and number are set below.
    ZeroMem(grown, int64_t(maxbrushfx) * int64_t(sizeof(tbrushfx)));
    std::memcpy(grown, brushfxtable, size_t(brushfxcount) * sizeof(tbrushfx));
    MemFree(brushfxtable);
    brushfxtable = grown;
  }
  tbrushfx& e = brushfxtable[brushfxcount++];
  SetRecordName(e.name, sizeof e.name, name);
  e.flags = flags;
  e.number = number;
  BrushFxCount = brushfxcount;
}

// An 8-bit RGB image needs no bits, and neither does an invalid image number, so every type passes
// for them. A 16-bit CMYK image needs 0x8 | 0x80 = 0x88, while a high dynamic range image needs
// 0x40 alone, whatever its channel size.
int32_t BrushFxNeedMask(int32_t image) {
  if (image < 1 || image > maximages || !images[image].inuse) return 0;
  const timage& img = images[image];
  int32_t need = 0;
  switch (img.colormode) {
    case colormodecmyk: need = 0x8; break;
    case colormodelab: need = 0x10; break;
    case colormodegrey: need = 0x20; break;
    case colormodehdr: need = 0x40; break;
    default: break;
  }
  if (img.colormode != colormodehdr && img.channelsize == 2) need |= 0x80;
  return need;
}

namespace {

// Image and layer numbers count from 1, which is why the layer array is indexed with layer - 1.
bool ValidLayer(int32_t image, int32_t layer) {
  return image >= 1 && image <= maximages && images[image].inuse && layer >= 1 &&
         layer <= images[image].layercount;
}

// ToolBrushFX counts from 1, so type 1 is table entry 0. Null means that no table entry matches
// the active type.
const tbrushfx* ActiveEntry() {
  if (brushfxtable == nullptr || ToolBrushFX < 1 || ToolBrushFX > brushfxcount) return nullptr;
  return &brushfxtable[ToolBrushFX - 1];
}

std::string LibraryName(const tbrushfx& e) {
  // strnlen bounds the read, since a name that fills the field has no terminating zero.
  return std::string(e.library, strnlen(e.library, sizeof e.library));
}

}  // namespace

bool BrushFxDirect() {
  const tbrushfx* e = ActiveEntry();
  // A type without an entry counts as direct; otherwise flag bit 0 decides.
  return e == nullptr || (e->flags & 1) != 0;
}

// Both pointers are cleared before the hook runs, so a failed load shows as a null BrushFxLibrary,
// which the caller tests. The old handle is forgotten here, so a library still in use has to be
// released with FreeBrushFxLibrary first.
void loadbrush_dll(const std::string& library) {
  BrushFxLibrary = nullptr;
  BrushFxMain = nullptr;
  if (library.empty()) return;
  const tbrushfx* e = ActiveEntry();
  if (loadbrushhook != nullptr) loadbrushhook(library, e ? e->number : 0);
}

// A second call finds a null handle and returns, so the early exit in SetupBrushFxDab and
// EndBrushFxStroke can both call it.
void FreeBrushFxLibrary() {
  if (BrushFxLibrary == nullptr) return;
  if (freebrushhook != nullptr) freebrushhook(BrushFxLibrary);
  BrushFxLibrary = nullptr;
  BrushFxMain = nullptr;
}

void EndBrushFxStroke() {
  // clear alone would keep the capacity; shrink_to_fit asks for the memory back, which matters
  // after a stroke with a large brush.
  SmearBuffer.clear();
  SmearBuffer.shrink_to_fit();
  BrushFxKernel.clear();
  BrushFxKernel.shrink_to_fit();
  BrushFxKernelRadius = 0;
  FreeBrushFxLibrary();
}

// Types 17 and 18 paint plain grey in BuiltinPixel; the blend mode chosen here turns that grey
// into dodge or burn. The percentage is inverted because the layer stores transparency, not
// opacity. Other types leave the layer as it is.
void SetupDodgeBurnLayer(int32_t image, int32_t layer) {
  if (!ValidLayer(image, layer)) return;
  tlayer& l = images[image].layers[layer - 1];
  if (ToolBrushFX == 17) {
    l.blendmode = blendcolordodge;
    l.transparency = uint8_t(255 - PercentToByte(std::clamp(BrushFxDodge, 0, 100)));
  } else if (ToolBrushFX == 18) {
    l.blendmode = blendcolorburn;
    l.transparency = uint8_t(255 - PercentToByte(std::clamp(BrushFxBurn, 0, 100)));
  }
}

void SetupBrushFxDab(tdabproc& dab) {
  // Null is set first, so each early return below means that no stroke starts.
  dab = nullptr;
  const tbrushfx* e = ActiveEntry();
  if (e == nullptr) return;
  const int32_t need = BrushFxNeedMask(PaintImage);
  // Every needed bit must be present: a 16-bit Lab image needs 0x90, and a type with only 0x10 is
  // refused.
  if ((e->flags & need) != need) {
    ToolMessage(std::string(
        TranslateMessage("Selected BrushFX cannot be used with this image color mode.")));
    WaitForLeftRelease();
    return;
  }
  const std::string library = LibraryName(*e);
  if (!library.empty()) {
    loadbrush_dll(library);
    if (BrushFxLibrary == nullptr) return;
  }
  const tbrush* b = BrushAt(ActiveBrush);
  const int32_t W = b ? b->width : 1, H = b ? b->height : 1;
  if (ToolBrushFX == 1 || ToolBrushFX == 2) {
    // The kernel is centred on index 100, so 201 taps allow a radius of up to 100.
    float tap[201];
    const int32_t r = BuildGaussianKernel(BrushFxRadius, tap);
    // No kernel (radius 0) leaves nothing to blur: no stroke.
    if (r < 1) {
      // A library may have been loaded above, and no dab will follow to use it.
      FreeBrushFxLibrary();
      return;
    }
    BrushFxKernelRadius = r;
    // Each tap gets 256 products, one per channel value, so BlurLine looks up and adds instead of
    // multiplying. With radius 2 the table has 5 x 256 = 1280 floats, and value 10 at offset -1
    // lies at 1 x 256 + 10 = 266.
    BrushFxKernel.assign(size_t(2 * r + 1) * 256, 0.0f);
    for (int32_t d = -r; d <= r; ++d)
      for (int32_t c = 0; c < 256; ++c)
        BrushFxKernel[size_t(d + r) * 256 + size_t(c)] = float(c) * tap[100 + d];
    dab = ToolBrushFX == 1 ? BlurDab : SharpenDab;
    return;
  }
  // The smear block holds the whole brush, whatever its size.
  if (ToolBrushFX == 3) SmearBuffer.assign(size_t(W) * size_t(H) * 4, 0);
  dab = BrushFxDab;
}

namespace {

// Paint S at opacity v over the pixel p (in place).
inline void PaintAt(uint8_t* p, int32_t sr, int32_t sg, int32_t sb, int32_t v) {
  // The compositor takes the source's transparency, hence 255 - v.
  CompositeRGBTB(p[0], p[1], p[2], p[3], sr, sg, sb, 255 - v, p[0], p[1], p[2], p[3]);
}

// Each channel c + round(a (S - c) / 255); transparency kept.
inline void MixToward(uint8_t* p, int32_t sr, int32_t sg, int32_t sb, int32_t a) {
  int32_t r, g, b;
  MixRGB(p[0], p[1], p[2], sr, sg, sb, 255 - a, r, g, b);
  p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b);
}

// When something other than the pixels is being edited, the colour mode and channel size do not
// matter; otherwise only 8-bit RGB qualifies.
bool FourBytePixels(const timage& img) {
  return img.edittarget != editpixels || (img.colormode == colormodergb && img.channelsize == 1);
}

inline uint8_t Clamp8(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

void PixelGet(int32_t image, int32_t layer, int32_t x, int32_t y, uint8_t* p) {
  LayerRowGet(image, layer, x, y, x, p);
}

// Types 8 and 13: the pixel up-left lightened by d, the one down-right
// darkened by d.
void Emboss(uint8_t* above, uint8_t* below, int32_t k, int32_t d) {
  uint8_t* ul = above + (k - 1) * 4;
  uint8_t* dr = below + (k + 1) * 4;
  for (int32_t c = 0; c < 3; ++c) {
    ul[c] = Clamp8(ul[c] + d);
    dr[c] = Clamp8(dr[c] - d);
  }
}

// Type 12's (and 25's) mean of the pixel, its neighbours and the pixel below.
void FireMean(const uint8_t* row, const uint8_t* below, int32_t k, int32_t (&a)[3]) {
  for (int32_t c = 0; c < 3; ++c)
    a[c] = (row[k * 4 + c] + row[(k - 1) * 4 + c] + row[(k + 1) * 4 + c] + below[k * 4 + c]) >> 2;
}

}  // namespace

// Both ends are painted, and equal ends paint one point. From (0,0) to (3,1) the points are (0,0),
// (1,0), (2,1) and (3,1). Pixels go straight to the layer, not through a dab's row buffer.
void BlendLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t image, int32_t layer,
               const uint8_t (&colour)[3]) {
  const int32_t dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  const int32_t sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
  int32_t x = x1, y = y1, err = dx + dy;
  for (;;) {
    uint8_t p[16] = {};
    PixelGet(image, layer, x, y, p);
    MixToward(p, colour[0], colour[1], colour[2], 127);
    LayerRowPut(image, layer, x, y, x, p);
    if (x == x2 && y == y2) break;
    // The doubled error is taken once, before either step changes err, so both tests see the same
    // value and one pass can move diagonally.
    const int32_t e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
}

namespace {

// What one dab of a brush effect works with: the brush and its centre, the
// span of W + 2 pixels read around each brush row (the row, the rows above
// and below for the types that look at them), the paint colour and what
// types 22, 24 and 27 take from the pattern and the covered pixels.
struct tfxdab {
  int32_t image = 0, layer = 0, type = 0, x = 0, y = 0;
  const timage* img = nullptr;
  const tbrush* brush = nullptr;
  const tbrushfx* entry = nullptr;
  int32_t W = 0, H = 0, hw = 0, hh = 0, xa = 0, xb = 0;
  bool hasprev = false;
  uint8_t fg[3] = {};
  const tpattern* pattern = nullptr;
  int32_t average[3] = {0, 0, 0};
  std::vector<uint8_t> row, above, below;
};

// The pattern of types 22 and 24, nil when none is loaded.
const tpattern* DabPattern(int32_t type) {
  if ((type != 22 && type != 24) || ActivePattern <= 0 || !LoadPatternPixels(ActivePattern))
    return nullptr;
  const tpattern& p = PatternTable[size_t(ActivePattern - 1)];
  // The size check covers three bytes per pixel, so the tiled index in BuiltinPixel stays inside
  // the pattern.
  if (p.width > 0 && p.height > 0 && p.pixels.size() >= size_t(p.width) * p.height * 3) return &p;
  return nullptr;
}

// Type 27 paints the mean colour of the pixels the brush covers.
void DabAverage(tfxdab& d) {
  int64_t sum[3] = {0, 0, 0};
  for (int32_t i = 0; i < d.H; ++i) {
    LayerRowGet(d.image, d.layer, d.xa, d.y - d.hh + i, d.xb, d.row.data());
    for (int32_t k = 1; k <= d.W; ++k)
      for (int32_t c = 0; c < 3; ++c) sum[c] += d.row[size_t(k) * 4 + c];
  }
  for (int32_t c = 0; c < 3; ++c) d.average[c] = int32_t(sum[c] / (int64_t(d.W) * d.H));
}

// The rows brush row i needs: its own and those around it that its type
// looks at (smearing takes the previous dab's row).
void ReadDabRows(tfxdab& d, int32_t i, int32_t yi) {
  LayerRowGet(d.image, d.layer, d.xa, yi, d.xb, d.row.data());
  if (d.type == 8 || d.type == 9 || d.type == 13) {
    LayerRowGet(d.image, d.layer, d.xa, yi - 1, d.xb, d.above.data());
    LayerRowGet(d.image, d.layer, d.xa, yi + 1, d.xb, d.below.data());
  } else if (d.type == 12 || d.type == 25) {
    LayerRowGet(d.image, d.layer, d.xa, yi + 1, d.xb, d.below.data());
  } else if (d.type == 3 && d.hasprev) {
    LayerRowGet(d.image, d.layer, PrevDabX - d.hw - 1, PrevDabY - d.hh + i, PrevDabX + d.hw + 1,
                d.above.data());
  }
}

// Type 3 (smear): the pixel mixed toward the previous dab's, into the
// smear block, which is written when the whole dab is done.
void SmearPixel(const tfxdab& d, int32_t i, int32_t k, const uint8_t* p, int32_t v) {
  // Each pixel of the block must be filled, even where the mask is 0, because BrushFxDab writes
  // the block back whole.
  uint8_t* out = &SmearBuffer[(size_t(i) * d.W + size_t(k - 1)) * 4];
  if (v <= 1 || !d.hasprev) {
    std::memcpy(out, p, 4);
    return;
  }
  // Taking 16 off keeps some of the present pixel even under a full mask: v = 255 mixes with
  // 239/255. Mask values up to 16 leave the pixel unchanged.
  const int32_t s = std::max(v - 16, 0);
  const uint8_t* q = &d.above[size_t(k) * 4];
  int32_t r, g, b;
  MixRGB(p[0], p[1], p[2], q[0], q[1], q[2], 255 - s, r, g, b);
  int32_t t, unused1, unused2;
  // Transparency is mixed by the same routine, passed as its first channel with the other two at
  // zero.
  MixRGB(p[3], 0, 0, q[3], 0, 0, 255 - s, t, unused1, unused2);
  out[0] = uint8_t(r), out[1] = uint8_t(g), out[2] = uint8_t(b), out[3] = uint8_t(t);
}

// A type of the brush effect library: the library paints the pixel.
void ModulePixel(const tfxdab& d, uint8_t* p, int32_t v, int32_t i, int32_t k, int32_t xi,
                 int32_t yi) {
  if (BrushFxLibrary == nullptr || BrushFxMain == nullptr) return;
  std::memcpy(FxInfo.pixel, p, 4);
  FxInfo.mask = uint8_t(v);
  FxInfo.x = xi, FxInfo.y = yi, FxInfo.prevx = PrevDabX, FxInfo.prevy = PrevDabY;
  FxInfo.column = k - 1, FxInfo.row = i, FxInfo.width = d.W, FxInfo.height = d.H;
  BrushFxMain(4, d.entry ? d.entry->number : 0, &FxInfo);
  std::memcpy(p, FxInfo.pixel, 4);
}

// A built-in type on pixel p (column k of the span, image point xi, yi)
// under brush value v.
void BuiltinPixel(tfxdab& d, uint8_t* p, int32_t v, int32_t k, int32_t xi, int32_t yi) {
  switch (d.type) {
    case 5:
      // Only pixels with enough red and limited green and blue are drawn toward their own luma:
      // (200, 60, 60) qualifies, (200, 180, 60) does not.
      if (p[0] > 96 && p[1] < 156 && p[2] < 156) {
        const int32_t l = LumaInt(p[0], p[1], p[2]);
        MixToward(p, l, l, l, v);
      }
      break;
    case 8: {
      p[0] = uint8_t((p[0] + d.fg[0]) >> 1), p[1] = uint8_t((p[1] + d.fg[1]) >> 1);
      p[2] = uint8_t((p[2] + d.fg[2]) >> 1);
      // The shift follows the paint colour's brightness: white gives 255 >> 2 = 63. Type 13 uses
      // the pixel's own brightness and a smaller share, at most 255 >> 4 = 15.
      Emboss(d.above.data(), d.below.data(), k, ((d.fg[0] + d.fg[1] + d.fg[2]) / 3) >> 2);
      break;
    }
    case 13: Emboss(d.above.data(), d.below.data(), k, ((p[0] + p[1] + p[2]) / 3) >> 4); break;
    case 9: {
      int32_t s[3];
      // The pixel itself is not in the mean. Its left and upper neighbours have already been
      // painted by this dab.
      for (int32_t c = 0; c < 3; ++c)
        s[c] = (d.row[size_t(k - 1) * 4 + c] + d.row[size_t(k + 1) * 4 + c] +
                d.above[size_t(k) * 4 + c] + d.below[size_t(k) * 4 + c]) >>
               2;
      PaintAt(p, s[0], s[1], s[2], v);
      break;
    }
    case 10: {
      // One offset serves all three channels, so the noise shifts brightness rather than adding
      // coloured specks.
      const int32_t n = RandomInt(17) - 8;
      PaintAt(p, Clamp8(p[0] + n), Clamp8(p[1] + n), Clamp8(p[2] + n), v);
      break;
    }
    case 11: {
      int32_t sx = xi - 2 + RandomInt(5);
      int32_t sy = yi - 2 + RandomInt(5);
      // The random source point is held inside the image. It is read from the layer, where the
      // current brush row has not been written yet.
      sx = std::clamp(sx, 0, d.img->width - 1), sy = std::clamp(sy, 0, d.img->height - 1);
      uint8_t s[16] = {};
      PixelGet(d.image, d.layer, sx, sy, s);
      PaintAt(p, s[0], s[1], s[2], v);
      break;
    }
    case 12: {
      int32_t a[3];
      FireMean(d.row.data(), d.below.data(), k, a);
      // The mean replaces the pixel outright; the mask only sets the added warmth. At v = 255 red
      // gains 7 and green 3, and below 32 nothing is added.
      p[0] = uint8_t(std::min(a[0] + (v >> 5), 255));
      p[1] = uint8_t(std::min(a[1] + (v >> 6), 255));
      p[2] = uint8_t(a[2]);
      break;
    }
    case 15:
      PaintAt(p, std::min(p[0] + 2, 255), std::min(p[1] + 2, 255), std::min(p[2] + 2, 255), v);
      break;
    case 16:
      PaintAt(p, std::max(p[0] - 2, 0), std::max(p[1] - 2, 0), std::max(p[2] - 2, 0), v);
      break;
    case 17:
    case 18: PaintAt(p, 128, 128, 128, v); break;
    case 20:
      for (int32_t c = 0; c < 3; ++c) p[c] = Clamp8(p[c] + (d.fg[c] > p[c] ? 1 : -1));
      break;
    case 21: {
      const int32_t g = (p[0] + p[1] + p[2]) / 3;
      MixToward(p, g, g, g, v);
      break;
    }
    case 22:
    case 24: {
      if (d.pattern == nullptr) break;
      // Tiling counts from the image's origin, not the brush's, so neighbouring dabs continue the
      // same pattern. abs keeps the index from going negative left of or above the image.
      const size_t pi = (size_t(std::abs(yi) % d.pattern->height) * d.pattern->width +
                         size_t(std::abs(xi) % d.pattern->width)) *
                        3;
      const uint8_t* q = &d.pattern->pixels[pi];
      if (d.type == 22) {
        // The pattern's mean brightness scales the pixel (white: x 255/256).
        const float f = float(q[0] + q[1] + q[2]) / 3.0f / 256.0f;
        int32_t s[3];
        for (int32_t c = 0; c < 3; ++c) s[c] = Clamp8(RoundFloat(float(p[c]) * f));
        // Half the mask value: even v = 255 mixes only 127/255 of the way.
        MixToward(p, s[0], s[1], s[2], v >> 1);
      } else {
        const int32_t g = (q[0] + q[1] + q[2]) / 3;
        // Dark pattern pixels take more paint and white ones none. The 510 form rounds to nearest:
        // v = 200 and g = 55 give 80255 / 510 = 157.
        const int32_t a = (v * (255 - g) * 2 + 255) / 510;
        MixToward(p, d.fg[0], d.fg[1], d.fg[2], a);
      }
      break;
    }
    case 23:
      // Each channel falls into one of eight bands 32 wide and takes a value near its middle: 100
      // becomes 96 + 15 = 111, and 255 becomes 239.
      MixToward(p, ((p[0] >> 5) << 5) + 15, ((p[1] >> 5) << 5) + 15, ((p[2] >> 5) << 5) + 15, v);
      break;
    case 25: {
      int32_t a[3];
      FireMean(d.row.data(), d.below.data(), k, a);
      // At most 255 >> 5 = 7 levels away from the mean; below v = 32 only the averaging remains.
      const int32_t step = v >> 5;
      for (int32_t c = 0; c < 3; ++c) p[c] = Clamp8(a[c] + (d.fg[c] > a[c] ? step : -step));
      break;
    }
    case 26:
      // The paint colour replaces the pixel's colour fully, and the mask shows only as lost
      // transparency, which builds up over dabs: 255 under v = 100 becomes 155.
      p[0] = d.fg[0], p[1] = d.fg[1], p[2] = d.fg[2];
      p[3] = uint8_t(std::max(p[3] - v, 0));
      break;
    case 27: PaintAt(p, d.average[0], d.average[1], d.average[2], v >> 1); break;
    case 28:
      // A line runs from the dab's centre to a point on the ellipse set by the brush's half width
      // and height, in the colour of the pixel that drew it.
      if (RandomInt(d.W) == 0) {
        const double a = RandomInt(360) * M_PI / 180.0;
        const uint8_t colour[3] = {p[0], p[1], p[2]};
        BlendLine(d.x, d.y, d.x + int32_t(std::lround(std::cos(a) * d.hw)),
                  d.y + int32_t(std::lround(std::sin(a) * d.hh)), d.image, d.layer, colour);
      }
      break;
    // Each 2 x 2 block takes the colour of its even corner: (7, 5) copies (6, 4).
    case 29: PixelGet(d.image, d.layer, xi - (xi % 2), yi - (yi % 2), p); break;
    default: break;  // 6: the history holds no pixels to paint back
  }
}

}  // namespace

// PrevDabX and PrevDabY change only at the end, because smearing and the library types need the
// former position while the dab runs. A dab on the same point is skipped.
void BrushFxDab(int32_t x, int32_t y) {
  if (x == PrevDabX && y == PrevDabY) return;
  const tbrush* brush = BrushAt(ActiveBrush);
  const int32_t image = PaintImage;
  if (brush == nullptr || image < 1 || image > maximages || !images[image].inuse) return;
  timage& img = images[image];
  const int32_t layer = img.currentlayer;
  // Every type reads and writes pixels of four bytes.
  if (!ValidLayer(image, layer) || !FourBytePixels(img)) return;
  const int32_t W = brush->width, H = brush->height;
  if (W < 1 || H < 1 || brush->mask.size() < size_t(W) * size_t(H)) return;
  tfxdab d;
  d.image = image, d.layer = layer, d.type = ToolBrushFX, d.x = x, d.y = y;
  d.img = &img, d.brush = brush, d.entry = ActiveEntry();
  d.W = W, d.H = H, d.hw = W >> 1, d.hh = H >> 1;
  // W = 5 gives hw = 2 and a span of 7 pixels. An even W = 4 also gives 7, one more than needed,
  // so column W + 1 exists either way.
  d.xa = x - d.hw - 1, d.xb = x + d.hw + 1;  // the read span: W + 2 pixels (W odd)
  const size_t span = size_t(d.xb - d.xa + 1);
  d.row.assign(span * 4 + 8, 0), d.above.assign(d.row.size(), 0), d.below.assign(d.row.size(), 0);
  d.fg[0] = ForegroundColor.rgb.rgb8.red, d.fg[1] = ForegroundColor.rgb.rgb8.green;
  d.fg[2] = ForegroundColor.rgb.rgb8.blue;
  const int32_t type = d.type;
  d.pattern = DabPattern(type);
  if (type == 27) DabAverage(d);
  if (type == 8) BrushSpacing = 0;
  if (type == 26) img.layers[layer - 1].transparency = 100;
  // Covers a brush that has become larger since the stroke's set-up.
  if (type == 3 && SmearBuffer.size() < size_t(W) * size_t(H) * 4)
    SmearBuffer.assign(size_t(W) * size_t(H) * 4, 0);
  d.hasprev = PrevDabX != nodab;
  // The excluded numbers go to ModulePixel, like the types past the built-in ones.
  const bool builtin = type >= 1 && type <= builtinbrushfx && type != 4 && type != 7 &&
                       type != 14 && type != 19 && type != 30;
  for (int32_t i = 0; i < H; ++i) {
    const int32_t yi = y - d.hh + i;
    const uint8_t* mrow = &brush->mask[size_t(i) * size_t(W)];
    ReadDabRows(d, i, yi);
    for (int32_t k = 1; k <= W; ++k) {
      uint8_t* p = &d.row[size_t(k) * 4];
      const int32_t v = mrow[k - 1];
      const int32_t xi = d.xa + k;
      if (type == 3) SmearPixel(d, i, k, p, v);
      else if (!builtin) ModulePixel(d, p, v, i, k, xi, yi);
      else if (v > 1) BuiltinPixel(d, p, v, k, xi, yi);
    }
    // Smearing writes its block after the loop. Type 28 has already drawn on the layer, and
    // putting the row back would wipe out its lines.
    if (type == 3 || type == 28) continue;
    if (type == 8 || type == 13) {
      // The embossed rows go back before the next brush row is read, so that row picks the changes
      // up and adds its own.
      LayerRowPut(image, layer, d.xa, yi - 1, d.xb, d.above.data());
      LayerRowPut(image, layer, d.xa, yi + 1, d.xb, d.below.data());
    }
    LayerRowPut(image, layer, d.xa, yi, d.xb, d.row.data());
  }
  if (type == 3)
    for (int32_t i = 0; i < H; ++i)
      LayerRowPut(image, layer, x - d.hw, y - d.hh + i, x - d.hw + W - 1,
                  &SmearBuffer[size_t(i) * W * 4]);
  PrevDabX = x, PrevDabY = y;
  DabCount += BrushSpacing + 1;
}

namespace {

// One pass of the separable blur over n pixels of 4 bytes (edges repeat).
void BlurLine(const uint8_t* in, uint8_t* out, int32_t n) {
  const int32_t r = BrushFxKernelRadius;
  const float* k = BrushFxKernel.data();
  for (int32_t o = 0; o < n; ++o) {
    float s[4] = {0, 0, 0, 0};
    for (int32_t d = -r; d <= r; ++d) {
      const uint8_t* p = in + size_t(std::clamp(o + d, 0, n - 1)) * 4;
      const float* t = k + size_t(d + r) * 256;
      s[0] += t[p[0]], s[1] += t[p[1]], s[2] += t[p[2]], s[3] += t[255 - p[3]];
    }
    for (int32_t c = 0; c < 3; ++c) out[o * 4 + c] = s[c] > 255 ? 255 : uint8_t(RoundFloat(s[c]));
    out[o * 4 + 3] = uint8_t(255 - (s[3] > 255 ? 255 : RoundFloat(s[3])));
  }
}

// The filtered block is complete before the layer is written, so a dab never blurs its own output.
// One horizontal and one vertical pass need 2 x (2R + 1) look-ups per channel instead of the
// square of 2R + 1.
void BlurOrSharpen(int32_t x, int32_t y, bool sharpen) {
  if (x == PrevDabX && y == PrevDabY) return;
  // Set before the checks, as the filter does not use the previous position; a dab that fails them
  // still counts as the last one.
  PrevDabX = x, PrevDabY = y;
  const tbrush* brush = BrushAt(ActiveBrush);
  const int32_t image = PaintImage, R = BrushFxKernelRadius;
  if (brush == nullptr || R < 1 || image < 1 || image > maximages || !images[image].inuse) return;
  const int32_t layer = images[image].currentlayer;
  if (!ValidLayer(image, layer) || !FourBytePixels(images[image])) return;
  const int32_t W = brush->width, H = brush->height;
  if (W < 1 || H < 1 || brush->mask.size() < size_t(W) * size_t(H)) return;
  const int32_t x0 = x - W / 2, y0 = y - H / 2, x1 = x0 + W - 1;
  // R extra pixels on every side give the brush's edge real neighbours: W = 21 with R = 5 reads 31
  // columns.
  const int32_t Wp = W + 2 * R, Hp = H + 2 * R;
  // The line buffers serve both passes, so they take the longer side.
  std::vector<uint8_t> block(size_t(Wp) * size_t(Hp) * 4), line(size_t(std::max(Wp, Hp)) * 4),
      out(line.size());
  for (int32_t j = 0; j < Hp; ++j) {
    LayerRowGet(image, layer, x0 - R, y0 - R + j, x1 + R, line.data());
    BlurLine(line.data(), &block[size_t(j) * Wp * 4], Wp);
  }
  for (int32_t c = 0; c < Wp; ++c) {
    // Each column is gathered into a contiguous line so that BlurLine can serve the vertical pass
    // too.
    for (int32_t j = 0; j < Hp; ++j)
      std::memcpy(&line[size_t(j) * 4], &block[(size_t(j) * Wp + c) * 4], 4);
    BlurLine(line.data(), out.data(), Hp);
    for (int32_t j = 0; j < Hp; ++j)
      std::memcpy(&block[(size_t(j) * Wp + c) * 4], &out[size_t(j) * 4], 4);
  }
  std::vector<uint8_t> row(size_t(W) * 4);
  // 25 gives factor 1, which returns the original pixel; 0 gives the plain blur. At 100 the
  // difference counts four times: a pixel of 120 over a blur of 100 becomes 180.
  const float factor = float(BrushFxSharpen) / 25.0f;
  for (int32_t i = 0; i < H; ++i) {
    const int32_t yi = y0 + i;
    LayerRowGet(image, layer, x0, yi, x1, row.data());
    // Skips the R margin rows and columns to reach the pixel under the brush's first column.
    const uint8_t* blurred = &block[(size_t(R + i) * Wp + R) * 4];
    const uint8_t* mrow = &brush->mask[size_t(i) * W];
    for (int32_t k = 0; k < W; ++k) {
      uint8_t* p = &row[size_t(k) * 4];
      const uint8_t* b = blurred + size_t(k) * 4;
      int32_t s[3] = {b[0], b[1], b[2]};
      if (sharpen)
        for (int32_t c = 0; c < 3; ++c)
          s[c] = Clamp8(RoundFloat(float(p[c] - b[c]) * factor + float(b[c])));
      PaintAt(p, s[0], s[1], s[2], mrow[k]);
    }
    LayerRowPut(image, layer, x0, yi, x1, row.data());
  }
  DabCount += BrushSpacing + 1;
}

}  // namespace

void BlurDab(int32_t x, int32_t y) { BlurOrSharpen(x, y, false); }
void SharpenDab(int32_t x, int32_t y) { BlurOrSharpen(x, y, true); }

}  // namespace tobra
