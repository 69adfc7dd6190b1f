#include "effects/art.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"

namespace tobra {

namespace {

// What a routine of the module works on: the run, its SDK record and the
// row width in bytes.
struct tart {
  tplgsdk& sdk;
  teffectrun run;
  int32_t W = 0, H = 0;
  explicit tart(tplgsdk& s) : sdk(s) {}
  // False when there is nothing to work on or a service is missing.
  bool Begin(int32_t n) {
    if (!BeginEffectRun(sdk, n, run) || run.layout != layoutrgb8) return false;
    if (!sdk.getrow || !sdk.putrow || !sdk.blendpixel || !sdk.getpixel || !sdk.putpixel ||
        !sdk.readblock || !sdk.writeblock)
      return false;
    W = run.Width();
    H = run.Height();
    return true;
  }
  uint32_t Random(uint32_t n) { return PluginRandom(&sdk, n); }
  // Row y of the layer through the module's row cache, x1..x2. The slot
  // each row was last found in (by y mod 16) is looked at first: a slot
  // still holding the row is the hit the cache's search would find, as no
  // two slots hold one row, and taking it changes what a hit changes.
  int32_t recent[16] = {};
  uint8_t* Row(int32_t y) {
    int32_t& s = recent[y & 15];
    if (s >= 1 && s <= sdk.slotcount && sdk.slots) {
      const tplgrowslot& slot = sdk.slots[s - 1];
      if (slot.valid && slot.y == y) {
        sdk.lasthit = s;
        return slot.buffer;
      }
    }
    s = RowCacheFetch(&sdk, run.image, run.layer, run.x1, y, run.x2);
    return RowCacheBuffer(&sdk, s);
  }
  void Flush() { RowCacheFlush(&sdk, run.image, run.layer); }
  void Finished(int32_t y) { PluginSetChangedArea(&sdk, run.n, run.x1, run.y1, run.x2, y); }
  uint32_t Pixel(int32_t x, int32_t y) {
    uint8_t c[16] = {};
    sdk.getpixel(run.image, run.layer, x, y, c);
    uint32_t v;
    std::memcpy(&v, c, 4);
    return v;
  }
  void SetPixel(int32_t x, int32_t y, uint32_t v) {
    uint8_t c[16] = {};
    std::memcpy(c, &v, 4);
    sdk.putpixel(run.image, run.layer, x, y, c);
  }
};

inline uint32_t Load(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// ---- The soft round dabs ---------------------------------------------------

enum tedge { edgeskipped, edgepiled };

struct tdab {
  tedge edge;
  bool speckled;  // transparency + random(192) + the stroke's extra
};
constexpr tdab brokenpaintingdab = {edgeskipped, true}, chalkdab = {edgepiled, true},
               halftonedot = {edgepiled, false}, spongedab = {edgepiled, false};

// A disc's base transparencies, the same for every dab of its radius:
// round(d2 / (r * r / 256)) in single precision, row by row.
struct tbrush {
  std::vector<int32_t> half;  // by dy + r: the largest |dx| inside, -1 for none
  std::vector<int32_t> t;     // by (dy + r) * (2r + 1) + dx + r
};

// The rows the dabs paint into. To the layer they behave as the module's
// row cache with a given number of slots: a row the dabs ask for is read
// if no slot holds it, the row read longest ago leaving (hits do not count)
// and being written back as it leaves. Two things make that cheap. A
// leaving row writes back only the columns dabs changed and reads those
// again, and its buffer stays while there is room, so that coming back
// reads nothing; a pixel no dab changed is written back as the host gave
// it, which leaves the layer as it was under any opacity, selection or
// channel, so the layer's bytes are those of whole rows. The Sponge's
// 17-row dabs through 8 slots then cost a few pixels a row, not two copies
// of it. Reads and writes still pair up row by row: a row read whole is
// written back whole once, when its buffer is taken or at the end.
struct tdabs {
  struct trow {
    int32_t y = 0;
    bool loaded = false;              // the buffer holds row y
    bool held = false;                // in one of the slots
    int32_t lo = INT32_MAX, hi = -1;  // columns changed since read (none: lo > hi)
    uint64_t used = 0;
    uint8_t* p = nullptr;
  };
  tart& a;
  int32_t first = 0;           // the row of index[0]
  std::vector<int32_t> index;  // the buffer holding row first + k, or -1
  std::vector<trow> rows;
  std::vector<int32_t> slots;  // the buffer in each slot, -1 while empty
  int32_t next = 0;            // the slot filled longest ago
  uint64_t clock = 0;
  std::vector<tbrush> brushes;  // by radius, built on first use
  std::vector<uint8_t> source;  // one disc row as pixels to lay over
  std::optional<teffectbuffer> pixels;
  explicit tdabs(tart& art) : a(art) {}

  // count slots for dabs of radius up to maxradius on rows no further than
  // reach from the rectangle; false when the buffers are refused.
  bool Create(int32_t count, int32_t reach, int32_t maxradius) {
    const int32_t buffers = count + 2 * reach + 2;
    const int64_t rowbytes = int64_t(a.W) * 4;
    pixels.emplace(&a.sdk, rowbytes * buffers);
    if (!pixels->p) return false;
    first = a.run.y1 - reach;
    index.assign(size_t(a.H) + 2 * size_t(reach), -1);
    rows.assign(size_t(buffers), trow{});
    for (int32_t b = 0; b < buffers; ++b) rows[size_t(b)].p = pixels->As<uint8_t>() + rowbytes * b;
    slots.assign(size_t(count), -1);
    brushes.assign(size_t(maxradius) + 1, tbrush{});
    source.assign(size_t(2 * maxradius + 1) * 4, 0);
    return true;
  }

  void Put(trow& r, int32_t lo, int32_t hi) {
    a.sdk.putrow(a.run.image, a.run.layer, a.run.x1 + lo, r.y, a.run.x1 + hi,
                 r.p + int64_t(lo) * 4);
  }
  void Get(trow& r, int32_t lo, int32_t hi) {
    a.sdk.getrow(a.run.image, a.run.layer, a.run.x1 + lo, r.y, a.run.x1 + hi,
                 r.p + int64_t(lo) * 4);
  }

  // Row y as the dabs see it; null past the reach given to Create.
  trow* Row(int32_t y) {
    const int64_t k = int64_t(y) - first;
    if (k < 0 || k >= int64_t(index.size())) return nullptr;
    int32_t b = index[size_t(k)];
    if (b < 0 || !rows[size_t(b)].held) {
      if (slots[size_t(next)] >= 0) Leave(rows[size_t(slots[size_t(next)])]);
      if (b < 0) b = Load(y);
      rows[size_t(b)].held = true;
      slots[size_t(next)] = b;
      next = (next + 1) % int32_t(slots.size());
    }
    trow& r = rows[size_t(b)];
    r.used = ++clock;
    return &r;
  }

  // A row leaving the slots: its changed columns written back and read
  // again, as the next read of the whole row would give them.
  void Leave(trow& r) {
    r.held = false;
    if (r.lo > r.hi) return;
    Put(r, r.lo, r.hi);
    Get(r, r.lo, r.hi);
    r.lo = INT32_MAX, r.hi = -1;
  }

  // Row y read whole into the buffer used longest ago outside the slots.
  int32_t Load(int32_t y) {
    int32_t b = -1;
    for (int32_t i = 0; i < int32_t(rows.size()); ++i)
      if (!rows[size_t(i)].held && (b < 0 || rows[size_t(i)].used < rows[size_t(b)].used)) b = i;
    trow& r = rows[size_t(b)];
    if (r.loaded) {
      Put(r, 0, a.W - 1);
      index[size_t(r.y - first)] = -1;
    }
    r.y = y;
    r.loaded = true;
    r.lo = INT32_MAX, r.hi = -1;
    Get(r, 0, a.W - 1);
    index[size_t(y - first)] = b;
    return b;
  }

  // Every buffer written back whole, as the cache's flush does.
  void Flush() {
    for (trow& r : rows)
      if (r.loaded) Put(r, 0, a.W - 1);
    rows.clear();
    index.clear();
  }

  const tbrush& Brush(int32_t r) {
    tbrush& b = brushes[size_t(r)];
    if (!b.half.empty()) return b;
    const int32_t side = 2 * r + 1;
    const float scale = float(r * r) / 256.0f;
    b.half.assign(size_t(side), -1);
    b.t.assign(size_t(side) * size_t(side), 0);
    for (int32_t dy = -r; dy <= r; ++dy)
      for (int32_t dx = -r; dx <= r; ++dx) {
        const int32_t d2 = dx * dx + dy * dy;
        if (d2 >= r * r) continue;
        b.half[size_t(dy + r)] = std::max(b.half[size_t(dy + r)], std::abs(dx));
        b.t[size_t((dy + r) * side + dx + r)] = int32_t(std::nearbyint(float(d2) / scale));
      }
    return b;
  }

  // A disc of radius r about (x, y) in image positions with a transparency
  // that grows from the centre to the rim. Every row of the square is asked
  // for, even those the disc misses, as the slots' order depends on it.
  void Dab(const tdab& kind, int32_t x, int32_t y, const uint8_t* colour, int32_t r,
           int32_t extra) {
    if (r < 0 || r >= int32_t(brushes.size())) return;
    const tbrush& b = Brush(r);
    const int32_t side = 2 * r + 1;
    for (int32_t dy = -r; dy <= r; ++dy) {
      trow* row = Row(y + dy);
      const int32_t h = b.half[size_t(dy + r)];
      if (!row || h < 0) continue;
      const int32_t* t = &b.t[size_t((dy + r) * side + r - h)];
      const int32_t n = 2 * h + 1;
      for (int32_t i = 0; i < n; ++i) {
        int32_t v = t[i];
        if (kind.speckled) v += int32_t(a.Random(192)) + extra;
        uint8_t* s = &source[size_t(i) * 4];
        std::memcpy(s, colour, 3);
        s[3] = uint8_t(std::min(v, 255));
      }
      // Columns of the row's first and last pixel; past the sides they are
      // skipped or piled onto the edge column, in the disc's order.
      const int32_t c1 = x - h - a.run.x1, c2 = c1 + n - 1;
      const int32_t lo = std::max(c1, 0), hi = std::min(c2, a.W - 1);
      uint8_t* p = row->p;
      const bool piled = kind.edge == edgepiled;
      for (int32_t c = c1; piled && c < 0 && c <= c2; ++c) Blend(p, &source[size_t(c - c1) * 4]);
      // The host's blend service is this compositing: its row form gives
      // the same bytes without a call through the record a pixel.
      if (lo <= hi)
        CompositeRowRGBT(p + int64_t(lo) * 4, &source[size_t(lo - c1) * 4], hi - lo + 1);
      for (int32_t c = std::max(c1, a.W); piled && c <= c2; ++c)
        Blend(p + int64_t(a.W - 1) * 4, &source[size_t(c - c1) * 4]);
      const int32_t from = piled ? std::clamp(c1, 0, a.W - 1) : lo;
      const int32_t to = piled ? std::clamp(c2, 0, a.W - 1) : hi;
      if (from <= to) row->lo = std::min(row->lo, from), row->hi = std::max(row->hi, to);
    }
  }
  static void Blend(uint8_t* p, const uint8_t* s) {
    CompositeRGBTB(p[0], p[1], p[2], p[3], s[0], s[1], s[2], s[3], p[0], p[1], p[2], p[3]);
  }
};

// Pass 1 of the two-pass effects: the rectangle saved as it is, then its
// colour channels set to colour (transparency kept).
bool SaveAndFill(tart& a, const teffectblock& saved, const uint8_t* colour, uint8_t* row) {
  const int64_t rowbytes = int64_t(a.W) * 4;
  for (int32_t y = a.run.y1; y <= a.run.y2; ++y) {
    a.sdk.getrow(a.run.image, a.run.layer, a.run.x1, y, a.run.x2, row);
    if (!a.sdk.writeblock(row, rowbytes, saved.handle, int64_t(y - a.run.y1) * rowbytes))
      return false;
    if (!colour) continue;
    for (int32_t i = 0; i < a.W; ++i) std::memcpy(row + int64_t(i) * 4, colour, 3);
    a.sdk.putrow(a.run.image, a.run.layer, a.run.x1, y, a.run.x2, row);
  }
  return true;
}

// ---- Broken painting and Chalk -----------------------------------------------

void StrokePainting(tplgsdk& sdk, int32_t n, int32_t R, int32_t slots, bool grey, const tdab& dab) {
  tart a(sdk);
  if (!a.Begin(n)) return;
  const int64_t rowbytes = int64_t(a.W) * 4;
  teffectbuffer row(&sdk, rowbytes);
  teffectblock saved(&sdk, rowbytes * a.H, int32_t(rowbytes));
  if (!row.p || !saved.handle) return;
  // A stroke's dabs reach R rows up and 2R - 1 down.
  tdabs dabs(a);
  if (!dabs.Create(slots, 2 * R, R)) return;
  const uint8_t white[3] = {255, 255, 255};
  if (!SaveAndFill(a, saved, white, row.As<uint8_t>())) return;
  uint8_t* source = row.As<uint8_t>();
  for (int32_t y = a.run.y1; y <= a.run.y2; ++y) {
    if (!EffectStep(a.run, y - a.run.y1, a.run.y2 - a.run.y1)) break;
    sdk.readblock(saved.handle, int64_t(y - a.run.y1) * rowbytes, source, rowbytes);
    for (int32_t x = a.run.x1; x <= a.run.x2; ++x) {
      const int32_t k = int32_t(a.Random(uint32_t(R)));
      if ((x + y) % (R + k) != 0) continue;
      const uint8_t* p = source + int64_t(x - a.run.x1) * 4;
      uint8_t colour[3] = {p[0], p[1], p[2]};
      if (grey) colour[0] = colour[1] = colour[2] = uint8_t((p[0] + p[1] + p[2]) / 3);
      const int32_t length = int32_t(a.Random(uint32_t(R)));
      const int32_t extra = int32_t(a.Random(64));
      for (int32_t i = 0; i <= length; ++i) dabs.Dab(dab, x - i, y + i, colour, R, extra);
    }
    a.Finished(y);
  }
  dabs.Flush();
}

void BrokenPaintingOptions(tplgsdk& sdk, int32_t n) {
  InsertEffectMenu(sdk, n, "Colors:", 1, {"RGB Colors", "Black & White"});
  InsertEffectMenu(sdk, n, "Quality:", 1, {"less", "more"});
}

void ApplyBrokenPainting(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run)) return;
  const bool grey = EffectChoice(run, 0, 1, 2) == 2;
  const int32_t R = EffectChoice(run, 1, 1, 2) == 1 ? 3 : 4;
  StrokePainting(sdk, n, R, R * R, grey, brokenpaintingdab);
}

void ChalkOptions(tplgsdk& sdk, int32_t n) { InsertMeter(&sdk, n, "Chalk size:", 2, 1, 16); }

void ApplyChalk(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run)) return;
  const int32_t R = EffectValue(run, 0, 2, 1, 16) + 4;
  StrokePainting(sdk, n, R, R * 5, true, chalkdab);
}

// ---- Halftone pixelate --------------------------------------------------------

void HalftoneOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Point size:", 6, 4, 32);
  InsertEffectMenu(sdk, n, "Small points:", 1, {"draw", "skip"});
  InsertSeparator(&sdk, n);
  InsertRadio(&sdk, n, "Normal colors", 1, 1, 1);
  InsertRadio(&sdk, n, "Inverted colors", 2, 1, 1);
}

void ApplyHalftonePixelate(tplgsdk& sdk, int32_t n) {
  tart a(sdk);
  if (!a.Begin(n)) return;
  const int32_t P = EffectValue(a.run, 0, 6, 4, 32);
  const bool skip = EffectChoice(a.run, 1, 1, 2) == 2;
  const bool inverted = EffectValue(a.run, 3, 1, 1, 2, 2) == 2;
  const uint8_t* fill = a.run.info->color1;
  const uint8_t* dot = a.run.info->color2;
  if (inverted) std::swap(fill, dot);
  const uint8_t fillcolour[3] = {fill[0], fill[1], fill[2]};
  const uint8_t dotcolour[3] = {dot[0], dot[1], dot[2]};
  const float s = float(P) / 255.0f;
  const int64_t rowbytes = int64_t(a.W) * 4;
  teffectbuffer row(&sdk, rowbytes);
  teffectblock saved(&sdk, rowbytes * a.H, int32_t(rowbytes));
  if (!row.p || !saved.handle) return;
  // Radii stay below P: v is at most 153.
  tdabs dabs(a);
  if (!dabs.Create(P * 2 + 1, P, P)) return;
  if (!SaveAndFill(a, saved, fillcolour, row.As<uint8_t>())) return;
  uint8_t* source = row.As<uint8_t>();
  for (int32_t y = a.run.y1; y <= a.run.y2; ++y) {
    if (!EffectStep(a.run, y - a.run.y1, a.run.y2 - a.run.y1)) break;
    sdk.readblock(saved.handle, int64_t(y - a.run.y1) * rowbytes, source, rowbytes);
    for (int32_t x = a.run.x1; x <= a.run.x2; ++x) {
      if ((x + y) % P != 0) continue;
      const uint8_t* p = source + int64_t(x - a.run.x1) * 4;
      const int32_t v = (p[0] + p[1] + p[2]) / 5;
      const int32_t radius = int32_t(std::nearbyint(float(v) * s));
      if (skip && radius < 2) continue;
      dabs.Dab(halftonedot, x, y, dotcolour, radius, 0);
    }
    a.Finished(y);
  }
  dabs.Flush();
}

// ---- Sponge ----------------------------------------------------------------------

void SpongeOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Size:", 8, 2, 16);
  InsertMeter(&sdk, n, "Frequency:", 24, 8, 32);
}

void ApplySponge(tplgsdk& sdk, int32_t n) {
  tart a(sdk);
  if (!a.Begin(n)) return;
  const int32_t size = EffectValue(a.run, 0, 8, 2, 16);
  const uint32_t p = uint32_t(32 - EffectValue(a.run, 1, 24, 8, 32));
  tdabs dabs(a);
  if (!dabs.Create(size, size, size)) return;
  for (int32_t y = a.run.y1; y <= a.run.y2; ++y) {
    if (!EffectStep(a.run, y - a.run.y1, a.run.y2 - a.run.y1)) break;
    dabs.Row(y);
    for (int32_t i = 0; i < a.W; ++i) {
      if (a.Random(p) != 0) continue;
      // Earlier dabs may have moved row y out of the slots and back.
      const uint8_t* q = dabs.Row(y)->p;
      const uint8_t colour[3] = {q[i * 4], q[i * 4 + 1], q[i * 4 + 2]};
      const int32_t radius = int32_t(a.Random(uint32_t(size + 1)));
      dabs.Dab(spongedab, a.run.x1 + i, y, colour, radius, 0);
    }
    a.Finished(y);
  }
  dabs.Flush();
}

// ---- Paintbrush ----------------------------------------------------------------

void ApplyPaintbrush(tplgsdk& sdk, int32_t n) {
  tart a(sdk);
  if (!a.Begin(n)) return;
  if (!RowCacheCreate(&sdk, a.run.image, 9, a.W, 0)) return;
  for (int32_t y = a.run.y1; y <= a.run.y2; ++y) {
    if (!EffectStep(a.run, y - a.run.y1, a.run.y2 - a.run.y1)) break;
    for (int32_t c = 0; c < a.W; ++c) {
      const uint8_t* q = a.Row(y);
      if (!q) continue;
      const uint32_t colour = Load(q + int64_t(c) * 4);
      const int32_t ry = int32_t(a.Random(4));
      const int32_t rx = int32_t(a.Random(4));
      const int32_t c1 = std::max(c - rx, 0), c2 = std::min(c + rx, a.W - 1);
      for (int32_t yy = y - ry; yy <= y + ry; ++yy) {
        uint8_t* row = a.Row(yy);
        for (int32_t cc = c1; cc <= c2; ++cc)
          if (a.Random(5) == 0 && row) Store(row + int64_t(cc) * 4, colour);
      }
    }
    // Lone one-pixel spikes between two equal neighbours go; a change is
    // seen by the test of the next pixel.
    uint8_t* row = a.Row(y);
    for (int32_t i = 1; row && i < a.W - 1; ++i) {
      const uint32_t left = Load(row + int64_t(i - 1) * 4);
      if (left == Load(row + int64_t(i + 1) * 4) && Load(row + int64_t(i) * 4) != left)
        Store(row + int64_t(i) * 4, left);
    }
    a.Finished(y);
  }
  a.Flush();
}

// ---- Graphic pen -----------------------------------------------------------------

// A 16-pixel diagonal of value through (x, y), down to the right or to the
// left; columns past the sides pile up on the edge column.
void PenStroke(tart& a, int32_t x, int32_t y, uint32_t value) {
  const int32_t d = 16 / 2;
  const bool right = a.Random(2) != 0;
  for (int32_t j = 0; j < 16; ++j) {
    uint8_t* row = a.Row(y + j - d);
    if (!row) continue;
    const int32_t c = right ? x - a.run.x1 + j - d : x - a.run.x1 + d - j;
    Store(row + int64_t(std::clamp(c, 0, a.W - 1)) * 4, value);
  }
}

void ApplyGraphicPen(tplgsdk& sdk, int32_t n) {
  tart a(sdk);
  if (!a.Begin(n)) return;
  const int64_t rowbytes = int64_t(a.W) * 4;
  teffectbuffer row(&sdk, rowbytes);
  teffectblock saved(&sdk, rowbytes * a.H, int32_t(rowbytes));
  if (!row.p || !saved.handle) return;
  if (!RowCacheCreate(&sdk, a.run.image, 32, a.W, 0)) return;
  if (!SaveAndFill(a, saved, nullptr, row.As<uint8_t>())) return RowCacheFree(&sdk);
  uint8_t* source = row.As<uint8_t>();
  for (int32_t y = a.run.y1; y <= a.run.y2; ++y) {
    if (!EffectStep(a.run, y - a.run.y1, a.run.y2 - a.run.y1)) break;
    sdk.readblock(saved.handle, int64_t(y - a.run.y1) * rowbytes, source, rowbytes);
    for (int32_t x = a.run.x1; x <= a.run.x2; ++x)
      if (a.Random(6) == 0) PenStroke(a, x, y, Load(source + int64_t(x - a.run.x1) * 4));
    a.Finished(y);
  }
  a.Flush();
}

// ---- Toxic rain ----------------------------------------------------------------------

void ToxicRainOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Distance:", 24, 1, 96);
  InsertMeter(&sdk, n, "Frequency:", 32, 1, 64);
}

// The rows a streak can reach, held as the layer holds them where it keeps
// every write as given (UnmixedWrites): each row read once as it comes into
// reach and its changed pixels written once as it leaves. A write past the
// layer is dropped, as the pixel writer drops it. A drop's own pixel lies in
// the rectangle, so a write the preview's clip drops is never read back
// into one it keeps.
struct tstreakrows {
  tart& a;
  int32_t count;  // rows held: a streak's reach and its own row
  int32_t last;   // the last row read
  std::vector<uint8_t> pixels, changed;
  int32_t lx1, ly1, lx2, ly2;  // the layer, inclusive

  tstreakrows(tart& art, int32_t reach)
      : a(art),
        count(reach + 1),
        last(art.run.y1 - 1),
        pixels(size_t(reach + 1) * size_t(art.W) * 4),
        changed(size_t(reach + 1) * size_t(art.W)) {
    const tplglayer& l = a.run.img->layers[a.run.layer - 1];
    lx1 = l.x, ly1 = l.y, lx2 = l.x + l.width - 1, ly2 = l.y + l.height - 1;
  }
  size_t Slot(int32_t y) const { return size_t((y - a.run.y1) % count); }
  uint8_t* Row(int32_t y) { return &pixels[Slot(y) * size_t(a.W) * 4]; }
  // Rows y .. y + count - 1 held.
  void Reach(int32_t y) {
    for (; last < y + count - 1; ++last) {
      const int32_t r = last + 1;
      if (r - count >= a.run.y1) Leave(r - count);
      PixelRow(a.run, a.run.x1, r, a.run.x2, Row(r));
      std::memset(&changed[Slot(r) * size_t(a.W)], 0, size_t(a.W));
    }
  }
  // Column x of row y, where the layer keeps a write.
  bool Kept(int32_t x, int32_t y) const { return x >= lx1 && x <= lx2 && y >= ly1 && y <= ly2; }
  void Changed(int32_t i, int32_t y) { changed[Slot(y) * size_t(a.W) + size_t(i)] = 1; }
  // The changed runs of row y written.
  void Leave(int32_t y) {
    PutChangedRuns(a.run, a.run.x1, y, Row(y), &changed[Slot(y) * size_t(a.W)], a.W);
  }
  void Finish() {
    for (int32_t y = std::max(a.run.y1, last - count + 1); y <= last; ++y) Leave(y);
  }
};

void ApplyToxicRain(tplgsdk& sdk, int32_t n) {
  tart a(sdk);
  if (!a.Begin(n)) return;
  const int32_t distance = EffectValue(a.run, 0, 24, 1, 96);
  const uint32_t q = uint32_t(65 - EffectValue(a.run, 1, 32, 1, 64));
  std::optional<tstreakrows> held;
  if (PlainPixels(a.run) && UnmixedWrites(a.run)) held.emplace(a, distance);
  int32_t done = a.run.y1 - 1;
  for (int32_t y = a.run.y1; y <= a.run.y2; ++y) {
    if (!EffectStep(a.run, y - a.run.y1, a.run.y2 - a.run.y1)) break;
    if (held) held->Reach(y);
    int32_t L[3], S[3];
    for (int32_t c = 0; c < 3; ++c) {
      L[c] = int32_t(a.Random(uint32_t(distance))) + 1;
      S[c] = 255 / L[c];
    }
    for (int32_t x = a.run.x1; x <= a.run.x2; ++x) {
      if (a.Random(q) != 0) continue;
      const int32_t i0 = x - a.run.x1;
      for (int32_t c = 0; c < 3; ++c) {
        uint8_t src[4];
        Store(src, held ? Load(held->Row(y) + int64_t(i0) * 4) : a.Pixel(x, y));
        const int32_t s = src[c];
        int32_t w = 255 - s;
        for (int32_t i = y; i <= y + L[c]; ++i) {
          uint8_t p[4];
          Store(p, held ? Load(held->Row(i) + int64_t(i0) * 4) : a.Pixel(x, i));
          // Floor of a signed quotient: the shift rounds down.
          p[c] = uint8_t(p[c] + (((s - p[c]) * w) >> 8));
          if (!held) {
            a.SetPixel(x, i, Load(p));
          } else if (held->Kept(x, i)) {
            Store(held->Row(i) + int64_t(i0) * 4, Load(p));
            held->Changed(i0, i);
          }
          w -= S[c];
          if (w < 0) break;
        }
      }
    }
    done = y;
    // Held rows are written as they leave: the rows above this one.
    if (!held) a.Finished(y);
    else if (y > a.run.y1) a.Finished(y - 1);
  }
  if (held) {
    held->Finish();
    if (done >= a.run.y1) a.Finished(done);
  }
}

// ---- Water painting ----------------------------------------------------------------

// A blob of value, radius 2..4, about column index i of row y.
void WaterBlob(tart& a, int32_t i, int32_t y, uint32_t value) {
  const int32_t r = int32_t(a.Random(3)) + 2;
  for (int32_t dy = -r; dy <= r; ++dy) {
    uint8_t* row = a.Row(y + dy);
    if (!row) continue;
    for (int32_t dx = -r; dx <= r; ++dx)
      if (dx * dx + dy * dy < r * r)
        Store(row + int64_t(std::clamp(i + dx, 0, a.W - 1)) * 4, value);
  }
}

void ApplyWaterPainting(tplgsdk& sdk, int32_t n) {
  tart a(sdk);
  if (!a.Begin(n)) return;
  const int64_t rowbytes = int64_t(a.W) * 4;
  teffectbuffer A(&sdk, rowbytes), B(&sdk, rowbytes);
  if (!A.p || !B.p) return;
  if (!RowCacheCreate(&sdk, a.run.image, 16, a.W, 0)) return;
  const int32_t total = 2 * a.H;
  for (int32_t y = a.run.y1; y <= a.run.y2; ++y) {
    // A cancel here ends the run at once; the host undoes it.
    if (!EffectStep(a.run, y - a.run.y1, total)) return RowCacheFree(&sdk);
    a.Row(y);
    for (int32_t i = 0; i < a.W; ++i) {
      if (a.Random(16) != 0) continue;
      const uint8_t* q = a.Row(y);
      if (q) WaterBlob(a, i, y, Load(q + int64_t(i) * 4));
    }
  }
  a.Flush();
  uint8_t* pa = A.As<uint8_t>();
  uint8_t* pb = B.As<uint8_t>();
  for (int32_t y = a.run.y1; y <= a.run.y2; ++y) {
    if (!EffectStep(a.run, a.H + y - a.run.y1, total)) break;
    sdk.getrow(a.run.image, a.run.layer, a.run.x1, y, a.run.x2, pa);
    sdk.getrow(a.run.image, a.run.layer, a.run.x1 + 1, y + 1, a.run.x2 + 1, pb);
    for (int32_t i = 0; i < a.W; ++i) {
      uint8_t* p = pa + int64_t(i) * 4;
      uint8_t* q = pb + int64_t(i) * 4;
      const int32_t va = (p[0] + p[1] + p[2]) / 3, vb = (q[0] + q[1] + q[2]) / 3;
      if (va < vb) {
        for (int32_t c = 0; c < 3; ++c) p[c] = uint8_t(std::max(p[c] - 16, 0));
      } else {
        for (int32_t c = 0; c < 3; ++c) q[c] = uint8_t(std::min(q[c] + 16, 255));
      }
    }
    sdk.putrow(a.run.image, a.run.layer, a.run.x1, y, a.run.x2, pa);
    sdk.putrow(a.run.image, a.run.layer, a.run.x1 + 1, y + 1, a.run.x2 + 1, pb);
    a.Finished(y);
  }
}

// ---- Shingle -----------------------------------------------------------------------

void DarkenPixel(tart& a, int32_t x, int32_t y) {
  uint8_t p[4];
  Store(p, a.Pixel(x, y));
  for (int32_t c = 0; c < 3; ++c) p[c] = uint8_t(std::max(p[c] - 16, 0));
  a.SetPixel(x, y, Load(p));
}

// The edge pixels tile row j darkens, in order: the top row and left
// column of every other tile.
template <typename Dark>
void ShingleEdges(const tart& a, int32_t j, int32_t w4, Dark dark) {
  const int32_t ty = a.run.y1 + 4 * j;
  for (int32_t i = j % 2; i <= w4; i += 2) {
    const int32_t tx = a.run.x1 + 4 * i;
    for (int32_t k = 0; k < 4; ++k) dark(tx + k, ty);
    for (int32_t k = 1; k < 4; ++k) dark(tx, ty + k);
  }
}

// Tile row j, rows ty..ty+3: every 4 x 4 tile takes its centre's colour,
// the tile row's centres read before any is filled, as each tile reads and
// writes only its own cells. fills holds the row of fill values.
void ShingleFills(tart& a, int32_t j, int32_t w4, bool plain, std::vector<uint8_t>& fills) {
  const int32_t ty = a.run.y1 + 4 * j, cy = ty + 2;
  fills.resize(size_t(a.W) * 4);
  if (plain && cy <= a.run.y2) PixelRow(a.run, a.run.x1, cy, a.run.x2, fills.data());
  for (int32_t i = 0; i <= w4; ++i) {
    const int32_t tx = a.run.x1 + 4 * i, cx = tx + 2;
    uint32_t c;
    if (plain && cy <= a.run.y2 && cx <= a.run.x2) c = Load(&fills[size_t(cx - a.run.x1) * 4]);
    else c = a.Pixel(cx, cy);
    for (int32_t x = tx; x <= std::min(tx + 3, a.run.x2); ++x)
      Store(&fills[size_t(x - a.run.x1) * 4], c);
  }
}

// The tile rows are independent, so they are shared among the threads:
// each row of a tile row is drawn whole and written once. Edge pixels past
// the rectangle (a clipped tile's) go to the pixel writer afterwards, on
// this thread. Under a selection every write is mixed by the selection as
// it comes, and under another edit target the pixel reader may not give
// what the row writer wrote: there the fills go out first, one span a row,
// and then the edges through the pixel reader and writer, in order, on one
// thread.
void ApplyShingle(tplgsdk& sdk, int32_t n) {
  tart a(sdk);
  if (!a.Begin(n)) return;
  const int32_t w4 = a.W / 4, h4 = a.H / 4;
  const teffectrun& run = a.run;
  const bool plain = PlainPixels(run);
  auto inside = [&](int32_t x, int32_t y) { return x <= run.x2 && y <= run.y2; };
  if (run.img->hasselection || !plain) {
    std::vector<uint8_t> fills, row;
    for (int32_t j = 0; j <= h4; ++j) {
      if (!EffectStep(run, j, h4)) return;
      ShingleFills(a, j, w4, plain, fills);
      const int32_t ty = run.y1 + 4 * j;
      for (int32_t y = ty; y <= std::min(ty + 3, run.y2); ++y) {
        row = fills;  // the row writer mixes its buffer in place
        sdk.putrow(run.image, run.layer, run.x1, y, run.x2, row.data());
      }
      ShingleEdges(a, j, w4, [&](int32_t x, int32_t y) { DarkenPixel(a, x, y); });
      a.Finished(ty + 3);
    }
    return;
  }
  const int32_t threads = LineThreads(h4 + 1, effectrowchunk / 4);
  std::vector<std::vector<uint8_t>> fills(static_cast<size_t>(threads));
  const bool done = ShareLines(
      run, h4 + 1, effectrowchunk / 4, threads, 0, h4,
      [&](int32_t thread, int32_t first, int32_t last) {
        std::vector<uint8_t>& band = fills[size_t(thread)];
        for (int32_t j = first; j < last; ++j) {
          const int32_t ty = run.y1 + 4 * j, rows = std::min(ty + 3, run.y2) - ty + 1;
          if (rows < 1) continue;  // only edges past the rectangle
          ShingleFills(a, j, w4, plain, band);
          band.resize(size_t(a.W) * 4 * size_t(rows));
          for (int32_t r = 1; r < rows; ++r)
            std::memcpy(&band[size_t(a.W) * 4 * size_t(r)], band.data(), size_t(a.W) * 4);
          ShingleEdges(a, j, w4, [&](int32_t x, int32_t y) {
            if (!inside(x, y)) return;
            uint8_t* p = &band[(size_t(y - ty) * size_t(a.W) + size_t(x - run.x1)) * 4];
            for (int32_t c = 0; c < 3; ++c) p[c] = uint8_t(std::max(p[c] - 16, 0));
          });
          for (int32_t r = 0; r < rows; ++r)
            sdk.putrow(run.image, run.layer, run.x1, ty + r, run.x2,
                       &band[size_t(a.W) * 4 * size_t(r)]);
        }
      });
  if (!done) return;
  for (int32_t j = 0; j <= h4; ++j)
    ShingleEdges(a, j, w4, [&](int32_t x, int32_t y) {
      if (!inside(x, y)) DarkenPixel(a, x, y);
    });
}

}  // namespace

const teffectrow artrows[] = {
    {"Broken painting", effecthasoptions, BrokenPaintingOptions, ApplyBrokenPainting},
    {"Chalk", effecthasoptions, ChalkOptions, ApplyChalk},
    {"Halftone pixelate", effecthasoptions, HalftoneOptions, ApplyHalftonePixelate},
    {"Sponge", effecthasoptions, SpongeOptions, ApplySponge},
    {"Paintbrush", 0, nullptr, ApplyPaintbrush},
    {"Graphic pen", 0, nullptr, ApplyGraphicPen},
    {"Toxic rain", effecthasoptions, ToxicRainOptions, ApplyToxicRain},
    {"Water painting", 0, nullptr, ApplyWaterPainting},
    {"Shingle", 0, nullptr, ApplyShingle},
};
const int32_t artrowcount = int32_t(sizeof artrows / sizeof artrows[0]);

}  // namespace tobra
