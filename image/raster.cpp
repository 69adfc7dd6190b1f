/*
 * Makes 8-bit coverage masks, one byte a pixel in row order, and breaks polygons into horizontal
 * spans. Both polygon functions shift the caller's vertices to the origin and then run Scan, which
 * hands each span to a callback: FillPolygonAA adds the spans up on a grid 16 times finer, while
 * ScanPolygon passes them on. EllipseAA works out its spans from the ellipse equation instead. The
 * masks returned belong to the caller.
 */
#include "image/raster.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"

namespace tobra {

namespace {

uint8_t* NewMask(int64_t bytes) {
  uint8_t* m = nullptr;
  // Asks for at least one byte, so an empty mask still gets a block of its own.
  MemAlloc(m, bytes > 0 ? bytes : 1);
  if (m != nullptr) ZeroMem(m, bytes > 0 ? bytes : 1);
  return m;
}

// One edge of the scan converter: upper end (the larger y), x there, lines
// left and the change of x per line.
struct thrana {
  int32_t upper;
  float x;
  int32_t lines;
  float slope;
};

// Bounding-box move: the minimum becomes 0. The maxima start at 0, so a
// polygon wholly at negative coordinates keeps its box reaching to the old 0.
void MoveToOrigin(int32_t n, int32_t* xs, int32_t* ys, int64_t& maxx, int64_t& maxy) {
  int64_t minx = 999999, miny = 999999;
  maxx = 0, maxy = 0;
  for (int32_t i = 0; i < n; ++i) {
    minx = std::min<int64_t>(minx, xs[i]), miny = std::min<int64_t>(miny, ys[i]);
    maxx = std::max<int64_t>(maxx, xs[i]), maxy = std::max<int64_t>(maxy, ys[i]);
  }
  for (int32_t i = 0; i < n; ++i) {
    // The caller's arrays are changed in place; x values 5..9 become 0..4, with maxx 4.
    xs[i] = static_cast<int32_t>(xs[i] - minx);
    ys[i] = static_cast<int32_t>(ys[i] - miny);
  }
  maxx -= minx, maxy -= miny;
}

// The shared scan conversion; emit(x1, y, x2) receives every span, the
// horizontal sides included. The edge table grows as needed.
template <typename Emit>
void Scan(int32_t n, const int32_t* xs, const int32_t* ys, Emit emit) {
  // First builds a table of sloping edges ordered by upper end, then walks from the largest y
  // down, pairing the crossings of each line from left to right. Pairing makes the fill even-odd.
  if (n < 1) return;
  std::vector<thrana> edges;
  edges.reserve(static_cast<size_t>(n));
  int32_t lowest = ys[0];
  for (int32_t i = 0; i < n; ++i) {
    lowest = std::min(lowest, ys[i]);
    // The first vertex is joined to the last, which closes the polygon without a repeated point.
    const int32_t p = i == 0 ? n - 1 : i - 1;
    const int32_t xp = xs[p], yp = ys[p];
    int32_t yi = ys[i];
    // A horizontal side goes out as a span at once; as an edge its slope would divide by zero.
    if (yp == yi) {
      emit(std::min(xp, xs[i]), yi, std::max(xp, xs[i]));
      continue;
    }
    const float slope = static_cast<float>(xs[i] - xp) / static_cast<float>(yi - yp);
    float xi = static_cast<float>(xs[i]);
    int32_t ynext = yi;
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t y = ys[(i + k) % n];
      if (y != yi) {
        ynext = y;
        break;
      }
    }
    // A vertex where the outline runs on monotonically is counted once.
    if (yp < yi && yi < ynext) --yi, xi -= slope;
    else if (yp > yi && yi > ynext) ++yi, xi += slope;
    thrana e;
    e.upper = std::max(yp, yi);
    e.x = yi < yp ? static_cast<float>(xp) : xi;
    // Both end lines count: an edge from 10 down to 4 covers 7 lines.
    e.lines = std::abs(yi - yp) + 1;
    e.slope = slope;
    size_t at = 0;
    while (at < edges.size() && edges[at].upper >= e.upper) ++at;
    edges.insert(edges.begin() + static_cast<std::ptrdiff_t>(at), e);
  }
  if (edges.empty()) return;
  size_t first = 0, end = 0;
  for (int32_t y = edges[0].upper; y >= lowest; --y) {
    while (end < edges.size() && edges[end].upper >= y) ++end;
    while (first < end && edges[first].lines <= 0) ++first;
    // Insertion sort by x, as edges may cross between lines. Edges in this range have all been
    // reached by the scan, so their order by upper end no longer matters.
    for (size_t i = first + 1; i < end; ++i)
      for (size_t j = i; j > first && edges[j - 1].x > edges[j].x; --j)
        std::swap(edges[j - 1], edges[j]);
    const thrana* left = nullptr;
    for (size_t i = first; i < end; ++i) {
      // A finished edge can still lie between live ones, and counting it would shift the pairing.
      if (edges[i].lines <= 0) continue;
      if (left == nullptr) {
        left = &edges[i];
      } else {
        emit(static_cast<int32_t>(std::floor(left->x + 0.5f)), y,
             static_cast<int32_t>(std::floor(edges[i].x + 0.5f)));
        left = nullptr;
      }
    }
    // The slope is the change of x for one step up in y, so going down a line subtracts it.
    for (size_t i = first; i < end; ++i)
      if (edges[i].lines > 0) --edges[i].lines, edges[i].x -= edges[i].slope;
  }
}

}  // namespace

// On success the old mask is freed and the new one returned; on null the old mask is untouched and
// still the caller's. A 5 x 5 mask in 8 x 8 gets offset 1, leaving one empty column on the left
// and two on the right.
uint8_t* CenterMask(uint8_t*& mask, int32_t width, int32_t height, int32_t newwidth,
                    int32_t newheight) {
  if (newwidth < width || newheight < height || width < 0 || height < 0) return nullptr;
  uint8_t* out = NewMask(int64_t(newwidth) * newheight);
  if (out == nullptr) return nullptr;
  const int32_t ox = (newwidth - width) / 2, oy = (newheight - height) / 2;
  if (mask != nullptr)
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(out + int64_t(y + oy) * newwidth + ox, mask + int64_t(y) * width, width);
  MemFree(mask);
  return out;
}

// Computes the upper half and writes each row twice, from the top and from the bottom inwards.
// With s = 16 a pixel row is made of 16 sub-rows; with s = 1 pixels are either 0 or 255.
uint8_t* EllipseAA(int32_t w, int32_t h, int32_t s) {
  if (w <= 0 || h <= 0 || (s != 1 && s != 16)) return nullptr;
  debuglog("  EllipseAA:Allocate(" + std::to_string(int64_t(w) * h) + ")");
  uint8_t* mask = NewMask(int64_t(w) * h);
  if (mask == nullptr) return nullptr;
  debuglog("  EllipseAA:Mask " + std::to_string(w) + "x" + std::to_string(h));
  std::vector<int64_t> left(s), right(s);
  std::vector<uint8_t> row(static_cast<size_t>(w), 0);
  const int64_t a = (int64_t(w) * s) / 2, b = (int64_t(h) * s) / 2;
  int32_t top = 0, bottom = h - 1, pending = 0;
  for (int64_t j = 0; j <= b; ++j) {
    left[pending] = 0, right[pending] = -1;  // empty span
    if (b > 0) {
      // Distance from the centre line as a share of the half-height: 1 at the rim, 0 in the
      // middle.
      const double q = static_cast<double>(b - j) / static_cast<double>(b);
      const double t = 1.0 - q * q;
      if (t >= 0.0) {
        // The half-width rounds to nearest, halves to even (truncating it
        // thinned every rim pixel of a small brush).
        const int64_t d =
            static_cast<int64_t>(std::nearbyint(static_cast<double>(a) * std::sqrt(t)));
        left[pending] = a - d, right[pending] = a + d;
      }
    }
    if (++pending < s) continue;
    pending = 0;
    if (s == 1) {
      // The buffer is kept between rows: spans only widen towards the middle.
      for (int64_t x = std::max<int64_t>(0, left[0]); x <= std::min<int64_t>(w - 1, right[0]); ++x)
        row[static_cast<size_t>(x)] = 255;
    } else {
      for (int32_t x = 0; x < w; ++x) {
        // The 16 sub-columns of pixel x. Full cover is 16 x 16 x 255 = 65280, and shifting by 8
        // gives 255; half cover gives 127.
        const int64_t p0 = 16 * int64_t(x), p1 = p0 + 15;
        int64_t coverage = 0;
        for (int32_t k = 0; k < 16; ++k) {
          const int64_t l = std::max(p0, left[k]), r = std::min(p1, right[k]);
          if (r >= l) coverage += (r - l + 1) * 255;
        }
        row[static_cast<size_t>(x)] = static_cast<uint8_t>(coverage >> 8);
      }
    }
    if (top < h) std::memcpy(mask + int64_t(top) * w, row.data(), w);
    if (bottom >= 0) std::memcpy(mask + int64_t(bottom) * w, row.data(), w);
    ++top, --bottom;
  }
  // With s = 16 and h = 5 there are 41 sub-rows, enough for two full rows, so top and bottom meet
  // at row 2 and that row is filled here. Height 1 is named separately because with s = 1 its row
  // was written from an empty span.
  if (top == bottom || h == 1) std::memset(mask + int64_t(h == 1 ? 0 : top) * w, 255, w);
  return mask;
}

// Overwrites the caller's vertices, first moved to the origin and then multiplied by 16. Width and
// height stay 0 unless a mask is returned.
uint8_t* FillPolygonAA(int32_t n, int32_t* xs, int32_t* ys, int32_t& width, int32_t& height) {
  width = height = 0;
  if (n < 1) return nullptr;
  int64_t maxx, maxy;
  MoveToOrigin(n, xs, ys, maxx, maxy);
  // Also keeps the scaled coordinates small: 65535 x 16 fits easily in 32 bits.
  if (maxx >= 65536 || maxy >= 65536) return nullptr;
  const int32_t w = static_cast<int32_t>(maxx + 1), h = static_cast<int32_t>(maxy + 1);
  for (int32_t i = 0; i < n; ++i) xs[i] *= 16, ys[i] *= 16;
  uint8_t* mask = NewMask(int64_t(w) * h);
  if (mask == nullptr) return nullptr;
  std::vector<int32_t> sums(static_cast<size_t>(w) * h, 0);
  std::vector<uint16_t> touched(static_cast<size_t>(h), 0);
  auto add = [&](int32_t x1, int32_t y, int32_t x2) {
    if (y < 0 || x2 < x1) return;
    const int32_t r = y / 16;
    if (r >= h) return;
    touched[r] |= static_cast<uint16_t>(1u << (y % 16));
    int32_t* s = sums.data() + static_cast<size_t>(r) * w;
    auto put = [&](int32_t px, int32_t v) {
      if (px >= 0 && px < w) s[px] += v;
    };
    // A span reaches to x2 + 16, since the last vertex's pixel belongs to the box. From x1 = 20 to
    // x2 = 40, pixels 1, 2 and 3 get 12, 16 and 8 sixteenths.
    put(x1 / 16, x1 % 16 == 0 ? 16 * 255 : (16 - x1 % 16) * 255);
    for (int32_t px = std::max(0, x1 / 16 + 1); px <= std::min(w - 1, x2 / 16); ++px)
      s[px] += 16 * 255;
    if (x2 % 16 != 0) put(x2 / 16 + 1, (x2 % 16) * 255);
  };
  Scan(n, xs, ys, add);
  // Every row divides by all 16 sub-rows, so edges that run nearly
  // horizontally are anti-aliased like steep ones.
  for (int32_t r = 0; r < h; ++r) {
    if (touched[r] == 0) continue;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t v = static_cast<int32_t>(
          std::floor(static_cast<double>(sums[static_cast<size_t>(r) * w + x]) / 256.0 + 0.5));
      // Horizontal sides are emitted besides the spans of the same line, so a sum can pass 65280
      // and has to be limited to 255.
      mask[int64_t(r) * w + x] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
  }
  width = w, height = h;
  return mask;
}

// Spans include both ends and are moved by ox and oy after the polygon's own corner became 0.
// Horizontal sides arrive first and may repeat part of a later span, so the callback must accept
// any line order and repeated pixels.
void ScanPolygon(int32_t ox, int32_t oy, int32_t n, int32_t* xs, int32_t* ys, tspanproc span,
                 void* context) {
  if (n < 1 || span == nullptr) return;
  int64_t maxx, maxy;
  MoveToOrigin(n, xs, ys, maxx, maxy);
  Scan(n, xs, ys,
       [&](int32_t x1, int32_t y, int32_t x2) { span(context, x1 + ox, y + oy, x2 + ox); });
}

}  // namespace tobra
