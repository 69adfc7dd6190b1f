// The neighbourhood blurs: integer averages of a few neighbours over all
// four bytes of 8-bit RGB pixels. Several read the layer while they rewrite
// it, so earlier results feed later pixels; that order is their look. They
// work on whole rows: where a definition reads single pixels through the
// pixel reader, the rows it would have read are kept in a window and
// brought up to date with each written row as the layer holds it (read
// back, so that the writer's mixing by the selection feeds on as it does
// pixel by pixel).
#include <algorithm>
#include <cstring>
#include <vector>

#include "effects/blur_routines.h"
#include "helpers/colorops.h"

namespace tobra {

namespace {

bool Rgb8Run(tplgsdk& sdk, int32_t n, teffectrun& run) {
  return BeginEffectRun(sdk, n, run) && run.pixelsize == 4 && sdk.getrow && sdk.putrow &&
         sdk.getpixel && sdk.putpixel && run.layer <= run.img->layercount;
}

// A buffer of count bytes, or the run fails with the host's text.
bool Have(const teffectrun& run, const teffectbuffer& b) {
  if (!b.p) EffectOutOfMemory(run);
  return b.p != nullptr;
}

// ---- Blur ------------------------------------------------------------------

// Lines a chunk of Blur's rows holds.
constexpr int32_t blurchunk = 64;

// Each output byte the four direct neighbours' bytes >> 2, from the source
// as it was: the rows of a chunk are read before they are written, and the
// rows next to a chunk, which another thread writes, are kept first.
void BlurRows(const teffectrun& run, const uint8_t* up, const uint8_t* mid, const uint8_t* down,
              uint8_t* out, int32_t w) {
  for (int64_t b = 0; b < int64_t(w) * 4; ++b)
    out[b] = uint8_t((mid[b] + mid[b + 8] + up[b + 4] + down[b + 4]) >> 2);
}

}  // namespace

void ApplyBlur(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Rgb8Run(sdk, n, run)) return;
  const int32_t W = run.Width(), H = run.Height();
  const int64_t rowbytes = int64_t(W + 2) * 4;
  const int32_t chunks = (H + blurchunk - 1) / blurchunk;
  const int32_t threads = LineThreads(H, blurchunk);
  // Per chunk the source row above it and the one below it; per thread a
  // window of three rows and an output row.
  teffectbuffer edges(&sdk, rowbytes * 2 * chunks);
  teffectbuffer work(&sdk, rowbytes * 4 * threads);
  if (!Have(run, edges) || !Have(run, work)) return;
  auto read = [&](int32_t y, uint8_t* to) {
    sdk.getrow(run.image, run.layer, run.x1 - 1, y, run.x2 + 1, to);
  };
  for (int32_t c = 0; c < chunks; ++c) {
    const int32_t first = c * blurchunk, last = std::min(H, first + blurchunk);
    read(run.y1 + first - 1, edges.As<uint8_t>() + rowbytes * 2 * c);
    read(run.y1 + last, edges.As<uint8_t>() + rowbytes * (2 * c + 1));
  }
  ShareLines(run, H, blurchunk, threads, 0, H, [&](int32_t t, int32_t first, int32_t last) {
    uint8_t* rows[3];
    for (int32_t k = 0; k < 3; ++k) rows[k] = work.As<uint8_t>() + rowbytes * (4 * t + k);
    uint8_t* out = work.As<uint8_t>() + rowbytes * (4 * t + 3);
    const uint8_t* edge = edges.As<uint8_t>() + rowbytes * 2 * (first / blurchunk);
    std::memcpy(rows[0], edge, size_t(rowbytes));
    read(run.y1 + first, rows[1]);
    for (int32_t y = first; y < last; ++y) {
      if (y + 1 < last) read(run.y1 + y + 1, rows[2]);
      else std::memcpy(rows[2], edge + rowbytes, size_t(rowbytes));
      BlurRows(run, rows[0], rows[1], rows[2], out, W);
      sdk.putrow(run.image, run.layer, run.x1, run.y1 + y, run.x2, out);
      std::swap(rows[0], rows[1]);
      std::swap(rows[1], rows[2]);
    }
  });
}

// ---- Cross blur ------------------------------------------------------------

void CrossBlurOptions(tplgsdk& sdk, int32_t n) { InsertMeter(&sdk, n, "Amount:", 5, 2, 16); }

// Per output pixel the 2a + 1 pixels of its column (those above from rows
// already rewritten) and the 2a + 1 of its row (source), the pixel itself
// twice, each byte sum / (2 (2a + 1)). The column sums run down the
// rectangle: a row leaves, one enters, and a written row replaces its
// source values.
void ApplyCrossBlur(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Rgb8Run(sdk, n, run)) return;
  const int32_t a = EffectValue(run, 0, 5, 2, 16);
  const int32_t W = run.Width(), H = run.Height(), span = 2 * a + 1;
  const int64_t bytes = int64_t(W) * 4;
  teffectbuffer ring(&sdk, bytes * span);
  teffectbuffer across(&sdk, int64_t(W + 2 * a) * 4);
  teffectbuffer out(&sdk, bytes);
  teffectbuffer sums(&sdk, bytes * int64_t(sizeof(uint32_t)));
  if (!Have(run, ring) || !Have(run, across) || !Have(run, out) || !Have(run, sums)) return;
  uint32_t* v = sums.As<uint32_t>();
  auto slot = [&](int32_t y) {
    return ring.As<uint8_t>() + bytes * (((y - run.y1 + a) % span + span) % span);
  };
  for (int32_t y = run.y1 - a; y <= run.y1 + a; ++y) {
    PixelRow(run, run.x1, y, run.x2, slot(y));
    for (int64_t b = 0; b < bytes; ++b) v[b] += slot(y)[b];
  }
  const tdivider divide{uint32_t(2 * span)};
  uint8_t* h = across.As<uint8_t>();
  uint8_t* o = out.As<uint8_t>();
  std::vector<uint8_t> back(static_cast<size_t>(bytes));
  for (int32_t y = run.y1; y <= run.y2; ++y) {
    if (!EffectStep(run, y - run.y1, H)) return;
    if (a > 0) {
      PixelRow(run, run.x1 - a, y, run.x1 - 1, h);
      PixelRow(run, run.x2 + 1, y, run.x2 + a, h + (int64_t(W) + a) * 4);
    }
    std::memcpy(h + int64_t(a) * 4, slot(y), size_t(bytes));
    uint32_t s[4] = {0, 0, 0, 0};
    for (int32_t k = 0; k < span; ++k)
      for (int c = 0; c < 4; ++c) s[c] += h[k * 4 + c];
    for (int32_t i = 0; i < W; ++i) {
      for (int c = 0; c < 4; ++c) {
        o[i * 4 + c] = uint8_t(divide(v[i * 4 + c] + s[c]));
        if (i + 1 < W) s[c] += uint32_t(h[(i + span) * 4 + c]) - h[i * 4 + c];
      }
    }
    sdk.putrow(run.image, run.layer, run.x1, y, run.x2, o);
    // The row as the layer holds it now feeds the rows below.
    PixelRow(run, run.x1, y, run.x2, back.data());
    uint8_t* own = slot(y);
    for (int64_t b = 0; b < bytes; ++b) v[b] += uint32_t(back[size_t(b)]) - own[b];
    std::memcpy(own, back.data(), size_t(bytes));
    if (y == run.y2) break;
    uint8_t* leaving = slot(y - a);  // the slot of row y + a + 1
    for (int64_t b = 0; b < bytes; ++b) v[b] -= leaving[b];
    PixelRow(run, run.x1, y + a + 1, run.x2, leaving);
    for (int64_t b = 0; b < bytes; ++b) v[b] += leaving[b];
  }
}

// ---- Diagonal blur ---------------------------------------------------------

namespace {

inline uint8_t Diagonal(uint8_t right, uint8_t below, uint8_t belowright, uint8_t self) {
  return uint8_t((right + below + 2 * belowright + self) / 5);
}

// Pixel by pixel through the reader and the writer, as defined: where the
// writer's mixing (a selection) or a layer that does not cover the image
// would make a row's own results differ from what it wrote.
void DiagonalPixels(const teffectrun& run) {
  tplgsdk& sdk = *run.sdk;
  const int32_t width = run.img->width;
  int32_t done = 0;
  for (int32_t y = run.y2; y >= run.y1; --y) {
    if (!EffectStep(run, done++, run.Height())) return;
    for (int32_t sweep = 0; sweep < 3; ++sweep)
      for (int32_t x = width - 2; x >= 0; --x) {
        coloruniv p[4] = {};
        sdk.getpixel(run.image, run.layer, x + 1, y, &p[0]);
        sdk.getpixel(run.image, run.layer, x, y + 1, &p[1]);
        sdk.getpixel(run.image, run.layer, x + 1, y + 1, &p[2]);
        sdk.getpixel(run.image, run.layer, x, y, &p[3]);
        coloruniv o = p[3];
        for (int c = 0; c < 4; ++c)
          o.ch8[c] = Diagonal(p[0].ch8[c], p[1].ch8[c], p[2].ch8[c], p[3].ch8[c]);
        sdk.putpixel(run.image, run.layer, x, y, &o);
      }
  }
}

}  // namespace

// Rows from the bottom of the rectangle up, each swept three times from
// the right over the whole image row; each new pixel feeds its left
// neighbour at once, the row below is the finished one.
void ApplyDiagonalBlur(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Rgb8Run(sdk, n, run)) return;
  const tplgimage& img = *run.img;
  const tplglayer& l = img.layers[run.layer - 1];
  const bool covers = l.x <= 0 && l.y <= 0 && int64_t(l.x) + l.width >= img.width &&
                      int64_t(l.y) + l.height >= img.height;
  if (img.hasselection || !covers) return DiagonalPixels(run);
  const int32_t width = img.width;
  const int64_t bytes = int64_t(width) * 4;
  teffectbuffer rows(&sdk, bytes * 2);
  if (!Have(run, rows)) return;
  uint8_t* cur = rows.As<uint8_t>();
  uint8_t* below = cur + bytes;
  PixelRow(run, 0, run.y2 + 1, width - 1, below);
  int32_t done = 0;
  for (int32_t y = run.y2; y >= run.y1; --y) {
    if (!EffectStep(run, done++, run.Height())) return;
    PixelRow(run, 0, y, width - 1, cur);
    for (int32_t sweep = 0; sweep < 3; ++sweep)
      for (int64_t b = bytes - 5; b >= 0; --b)
        cur[b] = Diagonal(cur[b + 4], below[b], below[b + 4], cur[b]);
    if (width >= 2) {
      sdk.putrow(run.image, run.layer, 0, y, width - 2, cur);
      PixelRow(run, 0, y, width - 1, below);  // as written, for the row above
    }
  }
}

// ---- Fire blur -------------------------------------------------------------

// Rows from the bottom up over a window of the source row and the source
// row below it: each byte (left + right + 2 x below) >> 2 of the source,
// green less a quarter and blue less half of the rows already done.
void ApplyFireBlur(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Rgb8Run(sdk, n, run)) return;
  const int32_t W = run.Width();
  const int64_t bytes = int64_t(W + 2) * 4;
  teffectbuffer rows(&sdk, bytes * 2 + int64_t(W) * 4);
  if (!Have(run, rows)) return;
  uint8_t* cur = rows.As<uint8_t>();
  uint8_t* below = cur + bytes;
  uint8_t* out = below + bytes;
  sdk.getrow(run.image, run.layer, run.x1 - 1, run.y2 + 1, run.x2 + 1, below);
  int32_t r = 0;
  for (int32_t y = run.y2; y >= run.y1; --y, ++r) {
    if (!EffectStep(run, r, run.Height())) return;
    sdk.getrow(run.image, run.layer, run.x1 - 1, y, run.x2 + 1, cur);
    const int32_t fade[3] = {0, r >> 2, r >> 1};
    for (int32_t i = 0; i < W; ++i) {
      const uint8_t* c = cur + int64_t(i) * 4;  // the pixel left of the output one
      const uint8_t* b = below + int64_t(i + 1) * 4;
      uint8_t* o = out + int64_t(i) * 4;
      for (int k = 0; k < 3; ++k)
        o[k] = uint8_t(std::max(((c[k] + c[8 + k] + 2 * b[k]) >> 2) - fade[k], 0));
      o[3] = c[4 + 3];
    }
    sdk.putrow(run.image, run.layer, run.x1, y, run.x2, out);
    std::swap(cur, below);
  }
}

// ---- Smart blur ------------------------------------------------------------

void SmartBlurOptions(tplgsdk& sdk, int32_t n) { InsertMeter(&sdk, n, "Radius:", 4, 1, 64); }

// Each row recomputed in place from the left: the sample r to the left (a
// result), r to the right (source), r up (a rewritten row) and r down
// (source), each position clamped into the rectangle; the four >> 2.
void ApplySmartBlur(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Rgb8Run(sdk, n, run)) return;
  const int32_t r = EffectValue(run, 0, 4, 1, 64);
  const int32_t W = run.Width(), w = W - 1;
  const int64_t bytes = int64_t(W) * 4;
  teffectbuffer rows(&sdk, bytes * 3);
  if (!Have(run, rows)) return;
  uint8_t* buf = rows.As<uint8_t>();
  uint8_t* up = buf + bytes;
  uint8_t* down = up + bytes;
  for (int32_t y = run.y1; y <= run.y2; ++y) {
    if (!EffectStep(run, y - run.y1, run.Height())) return;
    sdk.getrow(run.image, run.layer, run.x1, y, run.x2, buf);
    PixelRow(run, run.x1, std::max(y - r, run.y1), run.x2, up);
    PixelRow(run, run.x1, std::min(y + r, run.y2), run.x2, down);
    for (int32_t i = 0; i <= w; ++i) {
      const uint8_t* left = buf + int64_t(std::max(i - r, 0)) * 4;
      const uint8_t* right = buf + int64_t(std::min(i + r, w)) * 4;
      uint8_t s[4];
      for (int c = 0; c < 4; ++c)
        s[c] = uint8_t((left[c] + up[i * 4 + c] + right[c] + down[i * 4 + c]) >> 2);
      std::memcpy(buf + int64_t(i) * 4, s, 4);
    }
    sdk.putrow(run.image, run.layer, run.x1, y, run.x2, buf);
  }
}

// ---- Area blur -------------------------------------------------------------

void AreaBlurOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Horizontal:", 2, 0, 31);
  InsertMeter(&sdk, n, "Vertical:", 2, 0, 31);
}

// The mean of the (2hx + 1) x (2vy + 1) window, positions clamped into the
// rectangle; the current row's samples from its buffer (results left of
// the pixel), the others from the layer (rows above rewritten). Running
// sums give the same integers as summing each window: per column the sum
// of the window's rows as the layer holds them (a written row read back
// replaces its source), then along the row the sum of those column sums,
// each buffer result replacing its source value as it is made.
void ApplyAreaBlur(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Rgb8Run(sdk, n, run)) return;
  const int32_t hx = EffectValue(run, 0, 2, 0, 31), vy = EffectValue(run, 1, 2, 0, 31);
  const int32_t W = run.Width(), w = W - 1, y1 = run.y1, y2 = run.y2;
  const int64_t bytes = int64_t(W) * 4;
  const int32_t span = 2 * vy + 2;
  teffectbuffer ring(&sdk, bytes * span);
  teffectbuffer buffer(&sdk, bytes * 2);
  teffectbuffer sums(&sdk, bytes * 2 * int64_t(sizeof(int32_t)));
  if (!Have(run, ring) || !Have(run, buffer) || !Have(run, sums)) return;
  uint8_t* buf = buffer.As<uint8_t>();
  uint8_t* back = buf + bytes;
  int32_t* g = sums.As<int32_t>();
  int32_t* t = g + bytes;
  auto slot = [&](int32_t y) { return ring.As<uint8_t>() + bytes * ((y - y1) % span); };
  auto clampy = [&](int32_t y) { return std::clamp(y, y1, y2); };
  int32_t lastread = std::min(y2, y1 + vy);
  for (int32_t y = y1; y <= lastread; ++y) PixelRow(run, run.x1, y, run.x2, slot(y));
  for (int32_t dy = -vy; dy <= vy; ++dy) {
    const uint8_t* row = slot(clampy(y1 + dy));
    for (int64_t b = 0; b < bytes; ++b) g[b] += row[b];
  }
  const tdivider divide{uint32_t((2 * hx + 1) * (2 * vy + 1))};
  for (int32_t y = y1; y <= y2; ++y) {
    if (!EffectStep(run, y - y1, run.Height())) return;
    sdk.getrow(run.image, run.layer, run.x1, y, run.x2, buf);
    // How often the window holds the current row and each column.
    const int32_t k = 1 + (y == y1 ? vy : 0) + (y == y2 ? vy : 0);
    const uint8_t* own = slot(y);
    for (int64_t b = 0; b < bytes; ++b) t[b] = g[b] + k * (int32_t(buf[b]) - own[b]);
    int32_t s[4] = {0, 0, 0, 0};
    for (int32_t dx = -hx; dx <= hx; ++dx)
      for (int c = 0; c < 4; ++c) s[c] += t[std::clamp(dx, 0, w) * 4 + c];
    // Pixel i: its result, the column's new sum counted m times in the
    // window, then the window moved one column on.
    auto step = [&](int32_t i, int32_t m) {
      uint8_t* p = buf + int64_t(i) * 4;
      int32_t* own = t + int64_t(i) * 4;
      const int32_t* enter = t + int64_t(std::min(i + 1 + hx, w)) * 4;
      const int32_t* leave = t + int64_t(std::max(i - hx, 0)) * 4;
      for (int c = 0; c < 4; ++c) {
        const int32_t result = int32_t(divide(uint32_t(s[c])));
        const int32_t delta = k * (result - p[c]);
        p[c] = uint8_t(result);
        own[c] += delta;
        s[c] += m * delta + enter[c] - leave[c];
      }
    };
    step(0, 1 + hx + (w == 0 ? hx : 0));
    for (int32_t i = 1; i < w; ++i) step(i, 1);
    if (w > 0) step(w, 1 + hx);
    sdk.putrow(run.image, run.layer, run.x1, y, run.x2, buf);
    if (y == y2) break;
    // The written row as the layer holds it replaces its source in the
    // column sums; then a row leaves the window and one enters it.
    PixelRow(run, run.x1, y, run.x2, back);
    uint8_t* mine = slot(y);
    const int32_t entering = clampy(y + 1 + vy);
    if (entering > lastread) PixelRow(run, run.x1, lastread = entering, run.x2, slot(entering));
    const uint8_t* leaving = slot(clampy(y - vy));
    const uint8_t* enter = slot(entering);
    if (leaving == mine) {
      for (int64_t b = 0; b < bytes; ++b)
        g[b] += k * (int32_t(back[b]) - mine[b]) - back[b] + enter[b];
    } else {
      for (int64_t b = 0; b < bytes; ++b)
        g[b] += k * (int32_t(back[b]) - mine[b]) - leaving[b] + enter[b];
    }
    std::memcpy(mine, back, size_t(bytes));
  }
}

}  // namespace tobra
