// The tile effects: a grid from the work rectangle's top-left corner, one
// more row and column of tiles than fit whole, so partial tiles cover the
// right and bottom edges.
#include <algorithm>
#include <cstring>
#include <vector>

#include "effects/plasma.h"
#include "effects/render.h"
#include "helpers/pixel_layouts.h"

namespace tobra {
namespace render {

namespace {

bool Begin(tplgsdk& sdk, int32_t n, teffectrun& run) {
  return BeginEffectRun(sdk, n, run) && run.layout == layoutrgb8 && sdk.getrow && sdk.putrow &&
         sdk.getpixel && sdk.blendpixel;
}

// tile(u, t, x, y) for every tile, row by row and left to right, with the
// frame's progress per tile row; false when cancelled.
template <typename Tile>
bool WalkGrid(const teffectrun& run, int32_t tw, int32_t th, Tile tile) {
  const int32_t cols = run.Width() / tw, rows = run.Height() / th;
  for (int32_t t = 0; t <= rows; ++t) {
    if (!EffectStep(run, t, rows)) return false;
    for (int32_t u = 0; u <= cols; ++u) tile(u, t, run.x1 + u * tw, run.y1 + t * th);
  }
  return true;
}

bool Inside(const teffectrun& run, int32_t x, int32_t y) {
  return x >= run.x1 && x <= run.x2 && y >= run.y1 && y <= run.y2;
}

// The four bytes of the pixel (the reader hands 16).
void ReadPixel(const teffectrun& run, int32_t x, int32_t y, uint8_t p[4]) {
  uint8_t c[16] = {};
  run.sdk->getpixel(run.image, run.layer, x, y, c);
  std::memcpy(p, c, 4);
}

void WritePixel(const teffectrun& run, int32_t x, int32_t y, const uint8_t p[4]) {
  uint8_t c[16] = {};
  std::memcpy(c, p, 4);
  run.sdk->putpixel(run.image, run.layer, x, y, c);
}

int32_t PixelValue(const uint8_t p[4]) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Under a selection every write goes to the layer at once, so that the host
// mixes each one by the selection byte as it does for any effect: a band or
// cache written back once would mix a pixel written twice only once.
bool WriteThrough(const teffectrun& run) { return run.img->hasselection != 0; }

}  // namespace

// ---- Mosaic tiles ----------------------------------------------------------

void MosaicOptions(tplgsdk& sdk, int32_t n) {
  static const char* const types[] = {"normal", "pixelate"};
  void* menu = EffectMenu(sdk, types, 2);
  InsertMeter(&sdk, n, "X Size:", 4, 2, 64);
  InsertMeter(&sdk, n, "Y Size:", 4, 2, 64);
  InsertMeter(&sdk, n, "Intensity:", 32, 2, 64);
  InsertMenu(&sdk, n, "Type:", 2, menu);
}

namespace {

// The bevel of the tw x th tile at (x, y): its left and top edges by +I,
// its right and bottom edges by -I, pixel by pixel in that order.
template <class ADJUST>
void Bevel(int32_t x, int32_t y, int32_t tw, int32_t th, int32_t I, ADJUST& adjust) {
  for (int32_t r = y; r <= y + th - 1; ++r) {
    adjust(x, r, I);
    adjust(x + tw - 1, r, -I);
  }
  for (int32_t k = x; k <= x + tw - 1; ++k) {
    adjust(k, y, I);
    adjust(k, y + th - 1, -I);
  }
}

// Under a selection: the fills of a tile row go to the row writer one span
// a row, and then every tile's edges through the pixel reader and writer.
// A tile reads and writes only its own cells (its centre among them), so
// the centres are read first and the fills may go before the edges.
void MosaicThrough(tplgsdk& sdk, const teffectrun& run, int32_t tw, int32_t th, int32_t I,
                   int32_t type) {
  auto adjust = [&](int32_t x, int32_t y, int32_t delta) {
    if (!Inside(run, x, y)) return;
    uint8_t p[4];
    ReadPixel(run, x, y, p);
    for (int32_t c = 0; c < 3; ++c) p[c] = uint8_t(std::clamp(p[c] + delta, 0, 255));
    WritePixel(run, x, y, p);
  };
  const int32_t cols = run.Width() / tw, rows = run.Height() / th;
  std::vector<uint8_t> fills(size_t(run.Width()) * 4), row;
  for (int32_t t = 0; t <= rows; ++t) {
    if (!EffectStep(run, t, rows)) return;
    const int32_t y = run.y1 + t * th;
    if (type == 2) {
      for (int32_t u = 0; u <= cols; ++u) {
        const int32_t x = run.x1 + u * tw;
        uint8_t c[4];
        ReadPixel(run, x + tw / 2, y + th / 2, c);
        for (int32_t k = x; k <= std::min(x + tw - 1, run.x2); ++k)
          std::memcpy(&fills[size_t(k - run.x1) * 4], c, 4);
      }
      for (int32_t r = y; r <= std::min(y + th - 1, run.y2); ++r) {
        row = fills;  // the row writer mixes its buffer in place
        sdk.putrow(run.image, run.layer, run.x1, r, run.x2, row.data());
      }
    }
    for (int32_t u = 0; u <= cols; ++u) Bevel(run.x1 + u * tw, y, tw, th, I, adjust);
  }
}

}  // namespace

// A tile row's band of rows is read once, its tiles drawn in it in their
// order and the band written back: tiles of a row do not overlap, and a
// tile's centre is read before its own fill, so the band holds what the
// pixel reader would give.
void ApplyMosaicTiles(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run) || !sdk.putpixel) return;
  const int32_t tw = EffectValue(run, 0, 4, 2, 64), th = EffectValue(run, 1, 4, 2, 64);
  const int32_t I = EffectValue(run, 2, 32, 2, 64), type = MenuEntry(run, 3, 2, 2);
  if (WriteThrough(run)) return MosaicThrough(sdk, run, tw, th, I, type);
  const int32_t W = run.Width();
  teffectbuffer band(&sdk, int64_t(W) * 4 * th);
  if (!band.p) return;
  int32_t top = 0, bottom = -1;  // the band's rows
  auto at = [&](int32_t x, int32_t y) {
    return band.As<uint8_t>() + (int64_t(y - top) * W + (x - run.x1)) * 4;
  };
  // Each call clamps on its own, so a corner lightened and then darkened
  // need not come back; positions beyond the rectangle are left alone.
  auto adjust = [&](int32_t x, int32_t y, int32_t delta) {
    if (!Inside(run, x, y)) return;
    uint8_t* p = at(x, y);
    for (int32_t c = 0; c < 3; ++c) p[c] = uint8_t(std::clamp(p[c] + delta, 0, 255));
  };
  auto flush = [&] {
    for (int32_t y = top; y <= bottom; ++y)
      sdk.putrow(run.image, run.layer, run.x1, y, run.x2, at(run.x1, y));
  };
  WalkGrid(run, tw, th, [&](int32_t u, int32_t, int32_t x, int32_t y) {
    if (u == 0) {
      flush();
      top = y, bottom = std::min(y + th - 1, run.y2);
      for (int32_t r = top; r <= bottom; ++r)
        sdk.getrow(run.image, run.layer, run.x1, r, run.x2, at(run.x1, r));
    }
    if (type == 2) {
      const int32_t cx = x + tw / 2, cy = y + th / 2;
      uint8_t c[4];
      // Off the rectangle, or perhaps off the layer, the pixel reader says.
      if (Inside(run, cx, cy) && at(cx, cy)[3] != 255) std::memcpy(c, at(cx, cy), 4);
      else ReadPixel(run, cx, cy, c);
      for (int32_t r = y; r <= std::min(y + th - 1, run.y2); ++r)
        for (int32_t k = x; k <= std::min(x + tw - 1, run.x2); ++k) std::memcpy(at(k, r), c, 4);
    }
    Bevel(x, y, tw, th, I, adjust);
  });
  flush();  // also after Esc: the band drawn so far
}

// ---- Tiles -----------------------------------------------------------------

void TilesOptions(tplgsdk& sdk, int32_t n) {
  static const char* const types[] = {"standard", "mosaic", "transparent", "color border"};
  void* menu = EffectMenu(sdk, types, 4);
  InsertMeter(&sdk, n, "Tile size X:", 25, 4, 64);
  InsertMeter(&sdk, n, "Tile size Y:", 25, 4, 64);
  InsertMeter(&sdk, n, "Movement:", 1, 1, 10);
  InsertMeter(&sdk, n, "Light:", 32, 1, 100);
  InsertMenu(&sdk, n, "Type:", 2, menu);
  InsertColorSelector(&sdk, n, "Border:", 0, 0, 0);
}

void ApplyTiles(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run) || !sdk.readblock || !sdk.writeblock) return;
  const int32_t scale = PreviewScale(run);
  const int32_t tw = std::max(1, EffectValue(run, 0, 25, 4, 64) / scale);
  const int32_t th = std::max(1, EffectValue(run, 1, 25, 4, 64) / scale);
  const int32_t M = EffectValue(run, 2, 1, 1, 10), light = EffectValue(run, 3, 32, 1, 100);
  const int32_t type = MenuEntry(run, 4, 2, 4), Lv = PercentToByte(light);
  const uint8_t border[3] = {uint8_t(EffectValue(run, 5, 0, 0, 255, 0)),
                             uint8_t(EffectValue(run, 5, 0, 0, 255, 1)),
                             uint8_t(EffectValue(run, 5, 0, 0, 255, 2))};
  const uint8_t* background = run.info->color2;
  const int32_t W = run.Width(), H = run.Height();
  const int64_t rowbytes = int64_t(W) * 4;
  teffectblock copy(&sdk, rowbytes * H, int32_t(rowbytes));
  teffectbuffer line(&sdk, rowbytes);
  if (!copy.handle || !line.p) return;
  uint8_t* p = line.As<uint8_t>();
  for (int32_t j = 0; j < H; ++j) {
    sdk.getrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, p);
    sdk.writeblock(p, rowbytes, copy.handle, int64_t(j) * rowbytes);
    for (int32_t i = 0; i < W; ++i) std::memcpy(p + int64_t(i) * 4, background, 3);
    sdk.putrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, p);
  }
  const bool through = WriteThrough(run);
  // The shifted tiles land in rows their tile row's neighbours share: the
  // rows are kept in the row cache (enough for a tile row and its shifts),
  // which writes each back once it is done with. Under a selection each
  // pixel goes to the pixel writer instead.
  if (!through && !RowCacheCreate(&sdk, run.image, th + 2 * M + 2, W, 0)) return;
  WalkGrid(run, tw, th, [&](int32_t u, int32_t t, int32_t, int32_t) {
    const int32_t dx = int32_t(PluginRandom(&sdk, uint32_t(2 * M + 1))) - M;
    const int32_t dy = int32_t(PluginRandom(&sdk, uint32_t(2 * M + 1))) - M;
    const int32_t first = u * tw, count = std::min(tw - 1, W - first);
    for (int32_t j = 0; j <= th - 2 && count > 0; ++j) {
      const int32_t sy = t * th + j, y = run.y1 + sy + dy;
      if (sy >= H) break;
      if (y < run.y1 || y > run.y2) continue;
      // The tile's part of the copy's row at once: one read a row.
      sdk.readblock(copy.handle, (int64_t(sy) * W + first) * 4, p, int64_t(count) * 4);
      uint8_t* row =
          through
              ? nullptr
              : RowCacheBuffer(&sdk, RowCacheFetch(&sdk, run.image, run.layer, run.x1, y, run.x2));
      if (!through && !row) return;
      for (int32_t i = 0; i < count; ++i) {
        const int32_t x = run.x1 + first + i + dx;
        if (x < run.x1 || x > run.x2) continue;
        uint8_t* P = p + int64_t(i) * 4;
        uint8_t here[4];
        if (through) ReadPixel(run, x, y, here);
        uint8_t* D = through ? here : row + int64_t(x - run.x1) * 4;
        const bool start = i == 0 || j == 0, end = i == tw - 2 || j == th - 2;
        switch (type) {
          case 1: break;
          case 2:
            if (start)
              for (int32_t c = 0; c < 3; ++c) P[c] = uint8_t(std::min(255, P[c] + light));
            if (end)
              for (int32_t c = 0; c < 3; ++c) P[c] = uint8_t(std::max(0, P[c] - light));
            break;
          case 3:
            BlendOver(run, D, P[0], P[1], P[2], Lv);
            if (through) WritePixel(run, x, y, D);
            continue;
          case 4:
            if (start || end) std::memcpy(P, border, 3);
            break;
          default: continue;
        }
        if (through) WritePixel(run, x, y, P);
        else std::memcpy(D, P, 4);
      }
    }
  });
  if (!through) RowCacheFlush(&sdk, run.image, run.layer);  // also after Esc
}

// ---- Glated tiles ----------------------------------------------------------

void GlatedOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "X Size:", 12, 4, 64);
  InsertMeter(&sdk, n, "Y Size:", 12, 4, 64);
  InsertMeter(&sdk, n, "Shadow size:", 3, 0, 64);
  InsertMeter(&sdk, n, "Light:", 16, 0, 100);
  InsertMeter(&sdk, n, "Border size:", 1, 0, 1);
  InsertColorSelector(&sdk, n, "Border color:", 0, 0, 0);
}

// The fills and bands go to the rows of the row cache, which writes each
// back once done with: a tile's centre is read where the tiles before it
// left it (the cache, or the pixel reader off the rectangle or the layer).
void ApplyGlatedTiles(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const int32_t tw = EffectValue(run, 0, 12, 4, 64), th = EffectValue(run, 1, 12, 4, 64);
  const int32_t S = EffectValue(run, 2, 3, 0, 64),
                Lv = PercentToByte(EffectValue(run, 3, 16, 0, 100));
  const int32_t bordered = EffectValue(run, 4, 1, 0, 1);
  const uint8_t B[4] = {uint8_t(EffectValue(run, 5, 0, 0, 255, 0)),
                        uint8_t(EffectValue(run, 5, 0, 0, 255, 1)),
                        uint8_t(EffectValue(run, 5, 0, 0, 255, 2)), 0};
  const tplglayer& lay = run.img->layers[run.layer - 1];
  // Under a selection each fill and band row goes to the row writer at once:
  // written back once, a pixel filled and then darkened would be mixed by
  // its selection byte only once.
  const bool through = WriteThrough(run);
  teffectbuffer span(&sdk, through ? int64_t(run.Width()) * 4 : 4);
  if (!span.p) return;
  if (!through && !RowCacheCreate(&sdk, run.image, std::max(th, S) + th + 3, run.Width(), 0))
    return;
  auto row = [&](int32_t y) {
    return RowCacheBuffer(&sdk, RowCacheFetch(&sdk, run.image, run.layer, run.x1, y, run.x2));
  };
  // Clipped to the work rectangle, as the SDK's rectangle fill is.
  auto fill = [&](int32_t a1, int32_t b1, int32_t a2, int32_t b2, const uint8_t* c) {
    a1 = std::max(a1, run.x1), b1 = std::max(b1, run.y1);
    a2 = std::min(a2, run.x2), b2 = std::min(b2, run.y2);
    if (a1 > a2 || b1 > b2) return;
    if (through)
      return PluginFillRect(&sdk, n, run.image, run.layer, a1, b1, a2, b2, PixelValue(c));
    for (int32_t y = b1; a1 <= a2 && y <= b2; ++y)
      if (uint8_t* p = row(y))
        for (int32_t x = a1; x <= a2; ++x) std::memcpy(p + int64_t(x - run.x1) * 4, c, 4);
  };
  // A band wider or higher than the tile reaches into its neighbours; tiles
  // drawn later paint over it.
  auto darken = [&](int32_t a1, int32_t b1, int32_t a2, int32_t b2) {
    a1 = std::max(a1, run.x1), b1 = std::max(b1, run.y1);
    a2 = std::min(a2, run.x2), b2 = std::min(b2, run.y2);
    const int32_t from = through ? a1 : run.x1;  // the buffer's first column
    for (int32_t y = b1; a1 <= a2 && y <= b2; ++y) {
      uint8_t* p = through ? span.As<uint8_t>() : row(y);
      if (!p) continue;
      if (through) sdk.getrow(run.image, run.layer, a1, y, a2, p);
      for (int32_t x = a1; x <= a2; ++x)
        for (int32_t c = 0; c < 3; ++c) {
          uint8_t& v = p[int64_t(x - from) * 4 + c];
          v = uint8_t(std::max(0, v - Lv));
        }
      if (through) sdk.putrow(run.image, run.layer, a1, y, a2, span.As<uint8_t>());
    }
  };
  WalkGrid(run, tw, th, [&](int32_t u, int32_t t, int32_t x, int32_t y) {
    uint8_t c[4];
    const int32_t cx = x + tw / 2, cy = y + th / 2;
    const bool onlayer =
        cx >= lay.x && cx < lay.x + lay.width && cy >= lay.y && cy < lay.y + lay.height;
    const uint8_t* cached = !through && Inside(run, cx, cy) && onlayer ? row(cy) : nullptr;
    if (cached) std::memcpy(c, cached + int64_t(cx - run.x1) * 4, 4);
    else ReadPixel(run, cx, cy, c);
    const int32_t xr = x + tw, yb = y + th;
    if (bordered) {
      fill(x + 1, y + 1, xr - 1, yb - 1, c);
      fill(x, y, xr, y, B);
      fill(x, yb, xr, yb, B);
      fill(x, y + 1, x, yb - 1, B);
      fill(xr, y + 1, xr, yb - 1, B);
    } else {
      fill(x, y, xr, yb, c);
    }
    if (S != 0 && (u + t) % 2 == 0) {
      darken(x, y, xr, y + S - 1);
      darken(x, y + S, x + S - 1, yb);
    }
  });
  if (!through) RowCacheFlush(&sdk, run.image, run.layer);  // also after Esc
}

}  // namespace render
}  // namespace tobra
