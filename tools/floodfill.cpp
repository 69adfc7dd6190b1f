#include "tools/floodfill.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_cursors.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "tools/paintcolor.h"
#include "tools/selection.h"
#include "tools/selectionhelpers.h"
#include "tools/selectionoutline.h"
#include "tools/toolsettings.h"

namespace tobra {

namespace {

// The region being filled, its rows' open bits (matching and not yet
// filled), made the first time a row is reached; and the spans filled.
struct tfill {
  int32_t image, layer, mode;
  int32_t x1, y1, x2, y2;  // the region, image coordinates
  int32_t ps, colours, tpos, csize;
  bool ignore;
  int32_t tolerance;
  uint8_t seed[16];
  bool selection;  // the image has a selection that limits or stops
  int32_t words;   // 64-bit words a row
  // The handle whose rows are read in place, with the image position of
  // its first pixel, for the four-byte pixels; 0 reads rows as copies.
  int32_t source, sx, sy;
  std::vector<uint64_t> open;
  std::vector<uint8_t> made;
  std::vector<uint8_t> row, mask;
  struct tspan {
    int32_t y, x1, x2;
  };
  std::vector<tspan> spans;
};

bool Matches(const tfill& f, const uint8_t* p) {
  if (f.csize == 1) {
    int32_t d = 0;
    for (int32_t c = 0; c < f.colours; ++c) d += std::abs(int32_t(p[c]) - f.seed[c]);
    if (!f.ignore) d += std::abs(int32_t(p[f.tpos]) - f.seed[f.tpos]);
    return d <= f.tolerance;
  }
  int32_t d = 0;
  for (int32_t c = 0; c < f.colours; ++c)
    d += std::abs(Channel8(p, c, f.csize) - Channel8(f.seed, c, f.csize));
  if (!f.ignore) d += std::abs(int32_t(p[f.tpos]) - f.seed[f.tpos]);
  return d <= f.tolerance;
}

bool FourBytePixels(const tfill& f) { return f.csize == 1 && f.ps == 4 && f.tpos == 3; }

// Open bits of n (at most 64) four-byte pixels at p: bit k for pixel k.
uint64_t FourByteWord(const tfill& f, const uint8_t* p, int32_t n) {
  uint64_t word = 0;
  int32_t k = 0;
  if (f.tolerance == 0) {
    // Exact matches of whole pixels (the transparency masked off when
    // ignored), four at a time.
    const uint32_t mask = f.ignore ? 0x00FFFFFFu : 0xFFFFFFFFu;
    uint32_t seed;
    std::memcpy(&seed, f.seed, 4);
    seed &= mask;
#if defined(__SSE2__)
    const __m128i s = _mm_set1_epi32(int32_t(seed)), m = _mm_set1_epi32(int32_t(mask));
    for (; k + 4 <= n; k += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + size_t(k) * 4));
      const __m128i eq = _mm_cmpeq_epi32(_mm_and_si128(v, m), s);
      word |= uint64_t(uint32_t(_mm_movemask_ps(_mm_castsi128_ps(eq)))) << k;
    }
#endif
    for (; k < n; ++k) {
      uint32_t v;
      std::memcpy(&v, p + size_t(k) * 4, 4);
      word |= uint64_t((v & mask) == seed) << k;
    }
    return word;
  }
  for (; k < n; ++k, p += 4) {
    int32_t d = std::abs(int32_t(p[0]) - f.seed[0]) + std::abs(int32_t(p[1]) - f.seed[1]) +
                std::abs(int32_t(p[2]) - f.seed[2]);
    if (!f.ignore) d += std::abs(int32_t(p[3]) - f.seed[3]);
    word |= uint64_t(d <= f.tolerance) << k;
  }
  return word;
}

// Sets the open bits i .. i + n - 1 of a row from n four-byte pixels at p.
void OpenFourBytePixels(const tfill& f, const uint8_t* p, int32_t i, int32_t n, uint64_t* bits) {
  while (n > 0) {
    const int32_t k = std::min(n, 64 - (i & 63));
    bits[i >> 6] |= FourByteWord(f, p, k) << (i & 63);
    i += k, n -= k, p += size_t(k) * 4;
  }
}

// Reads row y of the region and sets its open bits.
void MakeRow(tfill& f, int32_t y) {
  const int32_t r = y - f.y1;
  f.made[size_t(r)] = 1;
  const int32_t w = f.x2 - f.x1 + 1;
  const timage& img = images[f.image];
  uint64_t* bits = f.open.data() + size_t(r) * f.words;
  // Four-byte pixels straight from the pages: the store's strips hold
  // whole pixels, so each piece is a run of them.
  const int32_t bx = (f.x1 - f.sx) * 4;
  const bool inplace =
      f.source != 0 &&
      MemoryRowInPlace(
          f.source, bx, y - f.sy, bx + w * 4 - 1, false, [&f, bits](const tmemrowpiece& piece) {
            OpenFourBytePixels(f, piece.bytes, piece.offset / 4, piece.count / 4, bits);
          });
  if (!inplace) {
    std::fill(bits, bits + f.words, 0);
    if (f.mode == floodwand)
      ImageMergedRead(f.image, (int64_t(y) * img.width + f.x1) * f.ps, f.row.data(),
                      int64_t(w) * f.ps);
    else LayerRowGet(f.image, f.layer, f.x1, y, f.x2, f.row.data());
    const uint8_t* p = f.row.data();
    if (FourBytePixels(f)) {
      OpenFourBytePixels(f, p, 0, w, bits);
    } else {
      for (int32_t i = 0; i < w; ++i, p += f.ps)
        if (Matches(f, p)) bits[i >> 6] |= uint64_t(1) << (i & 63);
    }
  }
  if (f.selection) {
    SelectionRowGet(f.image, f.x1, y, f.x2, f.mask.data());
    for (int32_t i = 0; i < w; ++i) {
      const uint8_t m = f.mask[size_t(i)];
      if (f.mode == floodwand ? m != 0 : m == 0) bits[i >> 6] &= ~(uint64_t(1) << (i & 63));
    }
  }
}

uint64_t* RowBits(tfill& f, int32_t y) {
  const int32_t r = y - f.y1;
  if (!f.made[size_t(r)]) MakeRow(f, y);
  return f.open.data() + size_t(r) * f.words;
}

inline bool Bit(const uint64_t* bits, int32_t i) { return (bits[i >> 6] >> (i & 63)) & 1; }

// Bits below and including i (i in 0..63).
inline uint64_t UpTo(int32_t i) { return i == 63 ? ~uint64_t(0) : (uint64_t(2) << i) - 1; }

// The smallest j >= lo with bits j..i all open (bit i open).
int32_t RunLeft(const uint64_t* bits, int32_t i, int32_t lo) {
  int32_t w = i >> 6;
  uint64_t closed = ~bits[w] & UpTo(i & 63);
  while (closed == 0) {
    if (w == 0 || (w << 6) <= lo) return lo;
    --w;
    closed = ~bits[w];
  }
  const int32_t j = (w << 6) + 63 - __builtin_clzll(closed) + 1;
  return std::max(j, lo);
}

// The largest j <= hi with bits i..j all open (bit i open).
int32_t RunRight(const uint64_t* bits, int32_t i, int32_t hi) {
  int32_t w = i >> 6;
  uint64_t closed = ~bits[w] & ~((uint64_t(1) << (i & 63)) - 1);
  const int32_t last = hi >> 6;
  while (closed == 0) {
    if (w >= last) return hi;
    ++w;
    closed = ~bits[w];
  }
  const int32_t j = (w << 6) + __builtin_ctzll(closed) - 1;
  return std::min(j, hi);
}

void CloseRange(uint64_t* bits, int32_t a, int32_t b) {
  for (int32_t w = a >> 6; w <= b >> 6; ++w) {
    uint64_t m = ~uint64_t(0);
    if (w == a >> 6) m &= ~((uint64_t(1) << (a & 63)) - 1);
    if (w == b >> 6) m &= UpTo(b & 63);
    bits[w] &= ~m;
  }
}

// The scan-line fill over the open bits: every open pixel connected to the
// seed is closed once and recorded in a span, so the fill ends whatever the
// fill colour.
void Spread(tfill& f, int32_t sx, int32_t sy) {
  std::vector<std::pair<int32_t, int32_t>> stack;
  stack.emplace_back(sx - f.x1, sy);
  const int32_t hi = f.x2 - f.x1;
  while (!stack.empty()) {
    const auto [i, y] = stack.back();
    stack.pop_back();
    uint64_t* bits = RowBits(f, y);
    if (!Bit(bits, i)) continue;
    const int32_t a = RunLeft(bits, i, 0), b = RunRight(bits, i, hi);
    CloseRange(bits, a, b);
    f.spans.push_back({y, a + f.x1, b + f.x1});
    for (const int32_t ny : {y - 1, y + 1}) {
      if (ny < f.y1 || ny > f.y2) continue;
      const uint64_t* nb = RowBits(f, ny);
      // The starts of the open runs within a..b: an open bit whose left
      // neighbour is closed or lies before a.
      for (int32_t w = a >> 6; w <= b >> 6; ++w) {
        uint64_t m = ~uint64_t(0);
        if (w == a >> 6) m &= ~((uint64_t(1) << (a & 63)) - 1);
        if (w == b >> 6) m &= UpTo(b & 63);
        const uint64_t open = nb[w] & m;
        const uint64_t before = (w > a >> 6 && (nb[w - 1] >> 63)) ? 1 : 0;
        uint64_t starts = open & ~((open << 1) | before);
        while (starts) {
          stack.emplace_back((w << 6) + __builtin_ctzll(starts), ny);
          starts &= starts - 1;
        }
      }
    }
  }
}

}  // namespace

void FillSoftly(uint8_t* p, const uint8_t* fill, bool ignoretransparency) {
  int32_t sum = std::abs(p[0] - fill[0]) + std::abs(p[1] - fill[1]) + std::abs(p[2] - fill[2]);
  const int32_t u = ignoretransparency ? sum / 3 : (sum + std::abs(p[3] - fill[3])) >> 2;
  const int32_t t = std::max(0, 255 - 15 * u);
  if (t == 255) return;
  if (t == 0) {
    std::memcpy(p, fill, 3);
    p[3] = 0;
  } else if (p[3] == 0) {
    for (int32_t c = 0; c < 3; ++c)
      p[c] = uint8_t(p[c] + blendtable[t][blendzero + fill[c] - p[c]]);
  } else if (p[3] == 255) {
    std::memcpy(p, fill, 3);
    p[3] = uint8_t(t);
  } else {
    const ttranspair& m = transpairtable[p[3]][t];
    for (int32_t c = 0; c < 3; ++c)
      p[c] =
          uint8_t(std::min(255, multable[p[c]][m.destweight] + multable[fill[c]][m.sourceweight]));
    p[3] = uint8_t(m.transparency);
  }
}

void FillSoftlyPixel(uint8_t* p, const uint8_t* fill, int32_t colormode, int32_t channelsize,
                     bool ignoretransparency) {
  const int32_t li = PixelLayoutIndex(colormode, channelsize);
  if (li < 0) return;
  const tpixellayout& lay = pixellayouts[li];
  const int32_t nc = lay.colours, cs = lay.channelsize, tp = lay.transparency;
  if (cs == 1 && lay.pixelsize == 4 && tp == 3) {
    FillSoftly(p, fill, ignoretransparency);
    return;
  }
  int32_t sum = 0;
  for (int32_t c = 0; c < nc; ++c) sum += std::abs(Channel8(p, c, cs) - Channel8(fill, c, cs));
  const int32_t u = ignoretransparency ? sum / nc : (sum + std::abs(p[tp] - fill[tp])) / (nc + 1);
  const int32_t t = std::max(0, 255 - 15 * u);
  if (t == 255) return;
  // As the four-byte rule: wholly the fill (t 0, or over a wholly
  // transparent pixel at t), moved towards it over an opaque pixel, or the
  // over-composite's weights; each channel size at its own precision.
  const int32_t pt = p[tp];
  if (t == 0 || pt == 255) {
    for (int32_t c = 0; c < nc; ++c) std::memcpy(p + c * cs, fill + c * cs, size_t(cs));
    p[tp] = uint8_t(t);
    return;
  }
  const ttranspair m = pt == 0 ? ttranspair{0, 0, 0} : transpairtable[pt][t];
  for (int32_t c = 0; c < nc; ++c) {
    uint8_t* d = p + c * cs;
    const uint8_t* f = fill + c * cs;
    if (cs == 1) {
      d[0] = pt == 0 ? uint8_t(d[0] + blendtable[t][blendzero + f[0] - d[0]])
                     : uint8_t(std::min(
                           255, multable[d[0]][m.destweight] + multable[f[0]][m.sourceweight]));
    } else if (cs == 2) {
      uint16_t a, b;
      std::memcpy(&a, d, 2);
      std::memcpy(&b, f, 2);
      const int64_t v =
          pt == 0
              ? a + RoundFloat(float(255 - t) * float(int32_t(b) - int32_t(a)) / 255.0f)
              : std::min<int64_t>(65535, RoundFloat(float(a) * float(m.destweight) / 255.0f) +
                                             RoundFloat(float(b) * float(m.sourceweight) / 255.0f));
      const uint16_t out = uint16_t(std::clamp<int64_t>(v, 0, 65535));
      std::memcpy(d, &out, 2);
    } else {
      float a, b;
      std::memcpy(&a, d, 4);
      std::memcpy(&b, f, 4);
      const float out = pt == 0
                            ? a + (b - a) * bytefloattable[255 - t]
                            : a * bytefloattable[m.destweight] + b * bytefloattable[m.sourceweight];
      std::memcpy(d, &out, 4);
    }
  }
  if (pt != 0) p[tp] = uint8_t(m.transparency);
}

int32_t PixelDifference(const uint8_t* a, const uint8_t* b, int32_t colormode, int32_t channelsize,
                        bool ignoretransparency) {
  const int32_t li = PixelLayoutIndex(colormode, channelsize);
  if (li < 0) return floodnever;
  const tpixellayout& lay = pixellayouts[li];
  int32_t d = 0;
  for (int32_t c = 0; c < lay.colours; ++c)
    d += std::abs(Channel8(a, c, lay.channelsize) - Channel8(b, c, lay.channelsize));
  if (!ignoretransparency) d += std::abs(int32_t(a[lay.transparency]) - b[lay.transparency]);
  return d;
}

bool FloodFillAt(int32_t image, int32_t layer, int32_t x, int32_t y, int32_t mode) {
  if (image < 1 || image > maximages || !images[image].inuse) return false;
  timage& img = images[image];
  if (layer < 1 || layer > img.layercount) return false;
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  if (li < 0) return false;
  const tpixellayout& lay = pixellayouts[li];
  const tlayer& l = img.layers[layer - 1];
  tfill f{};
  f.image = image, f.layer = layer, f.mode = mode;
  // The fill can stays on its layer; the wand works on what is seen.
  if (mode == floodwand) {
    f.x1 = 0, f.y1 = 0, f.x2 = img.width - 1, f.y2 = img.height - 1;
  } else {
    f.x1 = std::max(l.x, 0), f.y1 = std::max(l.y, 0);
    f.x2 = std::min(l.x + l.width, img.width) - 1, f.y2 = std::min(l.y + l.height, img.height) - 1;
  }
  if (x < f.x1 || x > f.x2 || y < f.y1 || y > f.y2) return false;
  f.ps = lay.pixelsize, f.colours = lay.colours, f.tpos = lay.transparency;
  f.csize = lay.channelsize;
  f.ignore = FillIgnoreAlpha != 0;
  f.tolerance = std::clamp(FillFuzziness, 0, 64);
  coloruniv fill{};
  GetPaintColorPixel(1, img.colormode, img.channelsize, fill);
  const uint8_t* fillbytes = reinterpret_cast<const uint8_t*>(&fill);
  if (mode == floodwand) ImageMergedRead(image, (int64_t(y) * img.width + x) * f.ps, f.seed, f.ps);
  else LayerRowGet(image, layer, x, y, x, f.seed);
  if (mode == floodfillcan) {
    // A layer set or a layer without pixels has nothing to paint.
    if (l.kind == layergroup || (l.pixels == 0 && img.edittarget == editpixels)) return false;
    if (std::memcmp(f.seed, fillbytes, size_t(f.ps)) == 0) return false;
    if (ImageHasSelection(image) && SelectionPixelGet(image, x, y) == 0) return false;
  } else {
    if (!BeginSelectionChange(image, "fill", true)) return false;
    if (SelectionMode == 1)
      SelectionCombineRect(image, 0, 0, img.width - 1, img.height - 1, 0, 1, 0);
  }
  SetMouseCursor(cursorbusy);
  const int32_t w = f.x2 - f.x1 + 1, h = f.y2 - f.y1 + 1;
  f.selection = ImageHasSelection(image);
  f.words = (w + 63) / 64;
  f.open.assign(size_t(f.words) * size_t(h), 0);
  f.made.assign(size_t(h), 0);
  f.row.resize(size_t(w) * f.ps);
  f.mask.resize(size_t(w));
  if (FourBytePixels(f)) {
    if (mode == floodfillcan && img.edittarget == editpixels)
      f.source = l.pixels, f.sx = l.x, f.sy = l.y;
    else if (mode == floodwand && CloneMergedCopy == 0 && imagemergedreadhook == nullptr)
      f.source = img.flattened;
  }
  // The fill reads the layer only: the spread comes before the undo step,
  // which then keeps only the box the fill reaches.
  Spread(f, x, y);
  std::sort(f.spans.begin(), f.spans.end(), [](const tfill::tspan& a, const tfill::tspan& b) {
    return a.y != b.y ? a.y < b.y : a.x1 < b.x1;
  });
  if (mode == floodfillcan && f.spans.empty()) {  // a row that could not be read
    SetMouseCursor(cursorarrow);
    return false;
  }
  int32_t bx1 = f.x2, bx2 = f.x1;
  for (const tfill::tspan& sp : f.spans) bx1 = std::min(bx1, sp.x1), bx2 = std::max(bx2, sp.x2);
  if (mode == floodfillcan)
    SaveState(image, layer, snaparea, bx1, f.spans.front().y, bx2, f.spans.back().y, "fill");
  const bool antialias = mode == floodfillcan && FillAntialiasing != 0;
  // The plain fill of pixels no selection or lock mixes with goes straight
  // into the pages; the rest through the layer writer's rules.
  const bool direct = mode == floodfillcan && !antialias && img.edittarget == editpixels &&
                      !img.hasselection && img.activechannel == 0 &&
                      (l.flags & layerlocktransparency) == 0 && l.pixels != 0;
  if (mode == floodfillcan && !antialias) {
    // The fill colour over the widest span once: each span copies from it.
    for (int32_t p = 0; p <= bx2 - bx1; ++p)
      std::memcpy(f.row.data() + size_t(p) * f.ps, fillbytes, size_t(f.ps));
  }
  std::vector<uint8_t> span;
  // The spans row by row: one read and write of each row.
  for (size_t i = 0; i < f.spans.size();) {
    const int32_t ry = f.spans[i].y;
    size_t j = i;
    while (j < f.spans.size() && f.spans[j].y == ry) ++j;
    const int32_t a = f.spans[i].x1, b = f.spans[j - 1].x2;
    if (mode == floodwand) {
      std::vector<uint8_t>& m = f.mask;
      SelectionRowGet(image, a, ry, b, m.data());
      for (size_t k = i; k < j; ++k)
        std::fill(m.begin() + (f.spans[k].x1 - a), m.begin() + (f.spans[k].x2 - a + 1),
                  uint8_t(255));
      SelectionRowPut(image, a, ry, b, m.data());
    } else {
      for (size_t k = i; k < j; ++k) {
        const int32_t sa = f.spans[k].x1, sb = f.spans[k].x2;
        const size_t bytes = size_t(sb - sa + 1) * f.ps;
        const uint8_t* colour = f.row.data();
        const int32_t bx = (sa - l.x) * f.ps;
        if (direct && MemoryRowInPlace(l.pixels, bx, ry - l.y, bx + int32_t(bytes) - 1, true,
                                       [colour](const tmemrowpiece& piece) {
                                         std::memcpy(piece.bytes, colour + piece.offset,
                                                     size_t(piece.count));
                                       }))
          continue;
        span.resize(bytes);
        if (antialias) {
          LayerRowGet(image, layer, sa, ry, sb, span.data());
          for (int32_t p = 0; p <= sb - sa; ++p)
            FillSoftlyPixel(span.data() + size_t(p) * f.ps, fillbytes, img.colormode,
                            img.channelsize, f.ignore);
        } else {
          std::memcpy(span.data(), colour, bytes);
        }
        LayerRowPut(image, layer, sa, ry, sb, span.data());
      }
    }
    i = j;
  }
  SetMouseCursor(cursorarrow);
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
  if (mode == floodwand) {
    EndSelectionChange(image);
  } else {
    // Only the rows and columns the fill reached are rendered again.
    InvalidateImageArea(image, bx1, f.spans.front().y, bx2, f.spans.back().y, 512);
    waitwhilerender(image);
  }
  return true;
}

void FillCanPress(int32_t image, int32_t x, int32_t y, float, float, bool) {
  FloodFillAt(image, images[image].currentlayer, x, y, floodfillcan);
}

void MagicWandPress(int32_t image, int32_t x, int32_t y, float, float, bool) {
  FloodFillAt(image, images[image].currentlayer, x, y, floodwand);
}

}  // namespace tobra
