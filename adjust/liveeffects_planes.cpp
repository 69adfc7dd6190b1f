// The renderers that keep a plane of the layer's size: shadows, glows,
// bevel and emboss (a blurred transparency) and the stroke (a square
// window's extreme), with the Gaussian kernel and plane blur they share.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "adjust/liveeffects.h"
#include "adjust/liveeffects_kinds.h"
#include "helpers/colorops.h"
#include "image/history.h"
#include "image/memory.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_memory.h"
#include "system/lookup_tables.h"

namespace tobra {

// ---- Kernels and planes -------------------------------------------------------

int32_t* CreateGaussKernel(int32_t n, int32_t& extent) {
  extent = 0;
  if (n <= 0) return nullptr;
  float tap[201];
  const int32_t r = BuildGaussianKernel(n, tap);
  if (r <= 0) return nullptr;
  int32_t* table = nullptr;
  MemAlloc(table, int64_t(256) * 256 * 4);
  std::memset(table, 0, size_t(256) * 256 * 4);
  for (int32_t k = -r; k <= r; ++k) {
    int32_t* row = table + (k + 128) * 256;
    for (int32_t v = 0; v < 256; ++v) row[v] = RoundFloat(float(v) * tap[100 + k] * 8388608.0f);
  }
  // The rounded entries of a byte need not add up to the byte itself: the
  // centre takes the remainder, so a window of equal bytes gives that byte
  // exactly and flat planes stay flat.
  for (int32_t v = 0; v < 256; ++v) {
    int64_t others = 0;
    for (int32_t k = -r; k <= r; ++k)
      if (k != 0) others += table[(k + 128) * 256 + v];
    table[128 * 256 + v] = int32_t((int64_t(v) << 23) - others);
  }
  extent = r;
  return table;
}

namespace {

inline constexpr uint32_t fullscale = 255u << 23;

// The kernel's taps of each byte summed from its left end: entry
// v * (2r + 2) + i holds the taps -r .. -r + i - 1 of byte v, added in the
// filter's own modular arithmetic, so that a run of equal bytes costs two
// reads whatever its length and gives the same sum as tap by tap.
struct ttapsums {
  int32_t span = 0;
  std::vector<uint32_t> sums;
};

void BuildTapSums(const int32_t* table, int32_t r, ttapsums& taps) {
  taps.span = 2 * r + 2;
  taps.sums.assign(size_t(256) * size_t(taps.span), 0);
  for (int32_t v = 0; v < 256; ++v) {
    uint32_t* sums = &taps.sums[size_t(v) * size_t(taps.span)];
    uint32_t sum = 0;
    for (int32_t k = -r; k <= r; ++k) sums[k + r + 1] = sum += uint32_t(table[(k + 128) * 256 + v]);
  }
}

// The scratch of one line: the line with r bytes of 255 on either side
// (outside the line counts as fully transparent), for each byte where its
// run of equal bytes ends, and the number of runs begun up to each byte.
// A run of the window costs about as much as this many taps added one by one.
inline constexpr int32_t runcost = 4;

struct tlinework {
  std::vector<uint8_t> padded;
  std::vector<int32_t> runend, runs;
};

// One line through the kernel. A window that is one run gives that byte
// (a byte's taps add up to it exactly); a window of a few long runs adds
// each run's taps' sum; a busy window adds tap by tap.
void FilterLine(const uint8_t* in, uint8_t* out, int32_t length, const int32_t* table, int32_t r,
                const ttapsums& taps, tlinework& work) {
  const int32_t n = length + 2 * r;
  work.padded.assign(size_t(n), 255);
  std::memcpy(work.padded.data() + r, in, size_t(length));
  work.runend.resize(size_t(n));
  work.runs.resize(size_t(n));
  const uint8_t* line = work.padded.data();
  int32_t* runend = work.runend.data();
  int32_t* runs = work.runs.data();
  // Both carried in a register: most lines are long runs, where these two
  // passes are most of the work.
  for (int32_t i = n - 1, end = n - 1; i >= 0; --i) {
    if (i < n - 1 && line[i] != line[i + 1]) end = i;
    runend[i] = end;
  }
  for (int32_t i = 0, count = 1; i < n; ++i) {
    if (i > 0 && line[i] != line[i - 1]) ++count;
    runs[i] = count;
  }
  const int32_t* centre = table + (128 - r) * 256;
  for (int32_t x = 0; x < length; ++x) {
    // The window is line[x .. x + 2r]; tap t = i - x - r.
    const int32_t last = x + 2 * r;
    if (runend[x] >= last) {
      out[x] = line[x];
      continue;
    }
    uint32_t acc = 0;
    if ((runs[last] - runs[x] + 1) * runcost > 2 * r + 1) {
      const uint8_t* window = line + x;
      for (int32_t t = 0; t <= 2 * r; ++t) acc += uint32_t(centre[t * 256 + window[t]]);
      out[x] = acc <= fullscale ? uint8_t(acc >> 23) : 255;
      continue;
    }
    for (int32_t i = x; i <= last;) {
      const int32_t v = line[i];
      const int32_t e = std::min(runend[i], last);
      if (e == i) {
        acc += uint32_t(table[(i - x - r + 128) * 256 + v]);
      } else {
        const uint32_t* sums = &taps.sums[size_t(v) * size_t(taps.span)];
        acc += sums[e - x + 1] - sums[i - x];
      }
      i = e + 1;
    }
    out[x] = acc <= fullscale ? uint8_t(acc >> 23) : 255;
  }
}

// Blurs width x height bytes in memory, rows then columns.
void BlurBytes(uint8_t* plane, int32_t width, int32_t height, const int32_t* table, int32_t r) {
  if (!table || width < 1 || height < 1) return;
  ttapsums taps;
  BuildTapSums(table, r, taps);
  tlinework work;
  std::vector<uint8_t> out(size_t(std::max(width, height)));
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = plane + int64_t(y) * width;
    FilterLine(row, out.data(), width, table, r, taps, work);
    std::memcpy(row, out.data(), size_t(width));
  }
  // Columns in strips of 16 so that each pass reads rows once per strip.
  constexpr int32_t strip = 16;
  std::vector<uint8_t> cols(size_t(height) * strip);
  for (int32_t c0 = 0; c0 < width; c0 += strip) {
    const int32_t n = std::min(strip, width - c0);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t j = 0; j < n; ++j)
        cols[size_t(j) * height + y] = plane[int64_t(y) * width + c0 + j];
    for (int32_t j = 0; j < n; ++j) {
      FilterLine(&cols[size_t(j) * height], out.data(), height, table, r, taps, work);
      std::memcpy(&cols[size_t(j) * height], out.data(), size_t(height));
    }
    for (int32_t y = 0; y < height; ++y)
      for (int32_t j = 0; j < n; ++j)
        plane[int64_t(y) * width + c0 + j] = cols[size_t(j) * height + y];
  }
}

}  // namespace

void BlurMaskPlane(int32_t handle, int32_t width, int32_t height, const int32_t* kernel,
                   int32_t extent) {
  if (!kernel || handle == 0 || width < 1 || height < 1) return;
  // In the paged plane itself, a row and then a strip of columns at a time:
  // a 16000 x 16000 plane needs a megabyte of heap, not the plane.
  ttapsums taps;
  BuildTapSums(kernel, extent, taps);
  tlinework work;
  std::vector<uint8_t> line(size_t(std::max(width, height))), out(line.size());
  for (int32_t y = 0; y < height; ++y) {
    MemoryRowRead(0, y, width - 1, handle, line.data());
    FilterLine(line.data(), out.data(), width, kernel, extent, taps, work);
    MemoryRowWrite(0, y, width - 1, handle, out.data());
  }
  // Each strip reads and writes every row once.
  constexpr int32_t strip = 64;
  std::vector<uint8_t> rows(size_t(std::min(width, strip))), cols(size_t(height) * rows.size());
  for (int32_t c0 = 0; c0 < width; c0 += strip) {
    const int32_t n = std::min(strip, width - c0);
    for (int32_t y = 0; y < height; ++y) {
      MemoryRowRead(c0, y, c0 + n - 1, handle, rows.data());
      for (int32_t j = 0; j < n; ++j) cols[size_t(j) * height + size_t(y)] = rows[size_t(j)];
    }
    for (int32_t j = 0; j < n; ++j) {
      uint8_t* column = &cols[size_t(j) * height];
      FilterLine(column, out.data(), height, kernel, extent, taps, work);
      std::memcpy(column, out.data(), size_t(height));
    }
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t j = 0; j < n; ++j) rows[size_t(j)] = cols[size_t(j) * height + size_t(y)];
      MemoryRowWrite(c0, y, c0 + n - 1, handle, rows.data());
    }
  }
}

void CopyPlaneRect(int32_t destination, int32_t, int32_t dx, int32_t dy, int32_t source, int32_t,
                   int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2) {
  if (sx2 < sx1 || sy2 < sy1) return;
  std::vector<uint8_t> line(size_t(sx2 - sx1 + 1));
  for (int32_t y = sy1; y <= sy2; ++y) {
    MemoryRowRead(sx1, y, sx2, source, line.data());
    MemoryRowWrite(dx, dy + y - sy1, dx + sx2 - sx1, destination, line.data());
  }
}

namespace {

// Private data values shared by the blurred kinds.
enum : int32_t {
  dplane = 1,
  dwidth = 2,
  dheight = 3,
  dextent = 4,
  dsize = 5,
  dkernel = 6,
  // shadows
  dopacity = 7,
  ddx = 8,
  ddy = 9,
  ddistance = 10,
  dopacityfrom = 11,
  dangle = 12,
  // bevel: its offsets sit at 7 and 8, their sources at 9 and 10
  dbevelx = 7,
  dbevely = 8,
  dbeveldistance = 9,
  dbevelangle = 10,
  // stroke
  dstrokesize = 4,
};

bool IsShadow(int32_t kind) { return kind == fxdropshadow || kind == fxinnershadow; }
bool IsGlow(int32_t kind) { return kind == fxouterglow || kind == fxinnerglow; }

int32_t DataCountOf(int32_t kind) {
  if (IsShadow(kind)) return 12;
  if (IsGlow(kind)) return 6;
  if (kind == fxbevel) return 10;
  if (kind == fxstroke) return 4;
  return 0;
}

int64_t Data(int32_t image, int32_t layer, int32_t effect, int32_t n) {
  return GetLiveEffectData(image, layer, effect, n);
}
void SetData(int32_t image, int32_t layer, int32_t effect, int32_t n, int64_t v) {
  SetLiveEffectData(image, layer, effect, n, v);
}

// The offset of a distance and angle: cos and sin in single precision.
void Offset(int32_t distance, int32_t angle, int32_t& dx, int32_t& dy) {
  const float a = float(angle) * 3.14159265f / 180.0f;
  dx = RoundFloat(std::cos(a) * float(distance));
  dy = RoundFloat(std::sin(a) * float(distance));
}

// Releases the plane and the kernel (the destroyer of every planed kind).
// Runs also while the image is being destroyed (no longer in use).
void DestroyPlanes(int32_t image, int32_t layer, int32_t effect) {
  if (image < 1 || image > maximages) return;
  timage& img = images[image];
  if (layer < 1 || layer > img.layercount || !img.layers) return;
  tlayer& l = Layer(img, layer);
  if (!l.effects || effect < 1 || effect > l.effectcount) return;
  tliveeffect& e = l.effects[effect - 1];
  if (!e.buffer) return;
  int64_t* d = static_cast<int64_t*>(e.buffer);
  const int64_t count = d[0];
  if (count >= dplane && d[dplane]) {
    int32_t plane = int32_t(d[dplane]);
    DeallocateMemory(plane);
    d[dplane] = 0;
  }
  if (e.kind != fxstroke && count >= dkernel && d[dkernel]) {
    void* k = reinterpret_cast<void*>(intptr_t(d[dkernel]));
    MemFree(k);
    d[dkernel] = 0;
  }
}

// Fresh private data for the kind with the layer's size and the offsets of
// its current parameters.
void CreateData(int32_t image, int32_t layer, int32_t effect, int32_t kind) {
  const tlayer& l = Layer(images[image], layer);
  ResetLiveEffectData(image, layer, effect, DataCountOf(kind));
  SetData(image, layer, effect, dwidth, l.width);
  SetData(image, layer, effect, dheight, l.height);
  int32_t dx = 0, dy = 0;
  if (IsShadow(kind)) {
    const int32_t opacity = LiveParam(image, layer, effect, 6);
    const int32_t distance = LiveParam(image, layer, effect, 9);
    const int32_t angle = LiveParam(image, layer, effect, 10);
    Offset(distance, angle, dx, dy);
    SetData(image, layer, effect, dopacity, (opacity * 255 * 2 + 100) / 200);
    SetData(image, layer, effect, ddx, dx);
    SetData(image, layer, effect, ddy, dy);
    SetData(image, layer, effect, ddistance, distance);
    SetData(image, layer, effect, dopacityfrom, opacity);
    SetData(image, layer, effect, dangle, angle);
  } else if (kind == fxbevel) {
    const int32_t distance = LiveParam(image, layer, effect, 1);
    const int32_t angle = LiveParam(image, layer, effect, 2);
    Offset(distance, angle, dx, dy);
    SetData(image, layer, effect, dbevelx, dx);
    SetData(image, layer, effect, dbevely, dy);
    SetData(image, layer, effect, dbeveldistance, distance);
    SetData(image, layer, effect, dbevelangle, angle);
  } else if (kind == fxstroke) {
    SetData(image, layer, effect, dstrokesize, LiveParam(image, layer, effect, 1));
  }
}

// Reads the layer's transparency over columns x1..x2 of layer row y
// (outside the layer 255) into bytes.
void TransparencyRow(const timage& img, const tlayer& l, int32_t x1, int32_t y, int32_t x2,
                     uint8_t* out, std::vector<uint8_t>& pixels) {
  const int32_t n = x2 - x1 + 1;
  std::memset(out, 255, size_t(n));
  if (y < 0 || y >= l.height || l.pixels == 0) return;
  const int32_t c1 = std::max(x1, 0), c2 = std::min(x2, l.width - 1);
  if (c1 > c2) return;
  const int32_t ps = img.pixelsize;
  pixels.resize(size_t(c2 - c1 + 1) * ps);
  MemoryRowRead(c1 * ps, y, c2 * ps + ps - 1, l.pixels, pixels.data());
  for (int32_t x = c1; x <= c2; ++x) out[x - x1] = pixels[size_t(x - c1) * ps + 3];
}

// Brings the effect's private data and plane to the layer's current size
// and parameters. The rectangle (image coordinates in, layer coordinates
// out, clamped) is what must be computed again; false when nothing is.
bool PreparePlane(int32_t image, int32_t layer, int32_t effect, int32_t kind, int32_t& x1,
                  int32_t& y1, int32_t& x2, int32_t& y2) {
  const tlayer& l = Layer(images[image], layer);
  if (l.width < 1 || l.height < 1) return false;
  const int32_t count = DataCountOf(kind);
  bool rebuild = LiveEffectDataCount(image, layer, effect) != count;
  if (!rebuild && IsShadow(kind))
    rebuild = Data(image, layer, effect, dopacityfrom) != LiveParam(image, layer, effect, 6) ||
              Data(image, layer, effect, ddistance) != LiveParam(image, layer, effect, 9) ||
              Data(image, layer, effect, dangle) != LiveParam(image, layer, effect, 10);
  if (!rebuild && kind == fxbevel)
    rebuild = Data(image, layer, effect, dbeveldistance) != LiveParam(image, layer, effect, 1) ||
              Data(image, layer, effect, dbevelangle) != LiveParam(image, layer, effect, 2);
  if (rebuild) {
    if (LiveEffectDataCount(image, layer, effect) == count) DestroyPlanes(image, layer, effect);
    CreateData(image, layer, effect, kind);
  }
  x1 -= l.x, x2 -= l.x, y1 -= l.y, y2 -= l.y;
  const bool keepsrect = kind == fxouterglow || kind == fxstroke;
  if (Data(image, layer, effect, dwidth) != l.width ||
      Data(image, layer, effect, dheight) != l.height) {
    int32_t plane = int32_t(Data(image, layer, effect, dplane));
    if (plane) DeallocateMemory(plane);
    SetData(image, layer, effect, dplane, 0);
    if (keepsrect) {
      SetData(image, layer, effect, dwidth, l.width);
      SetData(image, layer, effect, dheight, l.height);
      x1 = 0, y1 = 0, x2 = l.width - 1, y2 = l.height - 1;
    }
  }
  if (Data(image, layer, effect, dplane) == 0) {
    int32_t plane = 0;
    if (!AllocateMemory(plane, int64_t(l.width) * l.height, l.width) || plane == 0) return false;
    SetData(image, layer, effect, dplane, plane);
    if (keepsrect) {
      const uint8_t fill = 255;
      SetMemoryPattern(plane, &fill, 1);
      MemoryFillByte(plane, 255);
    } else {
      SetData(image, layer, effect, dwidth, l.width);
      SetData(image, layer, effect, dheight, l.height);
      x1 = 0, y1 = 0, x2 = l.width - 1, y2 = l.height - 1;
    }
  }
  x1 = std::max(x1, 0), y1 = std::max(y1, 0);
  x2 = std::min(x2, l.width - 1), y2 = std::min(y2, l.height - 1);
  return x1 <= x2 && y1 <= y2;
}

// The preprocessor of shadows, glows and the bevel.
void PrepareBlurred(int32_t image, int32_t layer, int32_t effect, int32_t x1, int32_t y1,
                    int32_t x2, int32_t y2) {
  const tliveeffect* e = LiveEffectRecord(image, layer, effect);
  if (!e || !LiveEffectsLayout(image)) return;
  const int32_t kind = e->kind;
  if (!PreparePlane(image, layer, effect, kind, x1, y1, x2, y2)) return;
  // The kernel first, so that the margin is the reach of the kernel that
  // blurs (the reach of an older size would leave the rim stale).
  const int32_t size = LiveParam(image, layer, effect, kind == fxbevel ? 3 : 5);
  if (Data(image, layer, effect, dkernel) == 0 || Data(image, layer, effect, dsize) != size) {
    void* old = reinterpret_cast<void*>(intptr_t(Data(image, layer, effect, dkernel)));
    MemFree(old);
    int32_t extent = 0;
    int32_t* kernel = CreateGaussKernel(size, extent);
    SetData(image, layer, effect, dkernel, int64_t(reinterpret_cast<intptr_t>(kernel)));
    SetData(image, layer, effect, dsize, size);
    SetData(image, layer, effect, dextent, extent);
  }
  const int32_t* kernel =
      reinterpret_cast<const int32_t*>(intptr_t(Data(image, layer, effect, dkernel)));
  const int32_t m = int32_t(Data(image, layer, effect, dextent));
  timage& img = images[image];
  const tlayer& l = Layer(img, layer);
  const int32_t wx1 = x1 - m, wy1 = y1 - m;
  const int32_t ww = x2 - x1 + 2 * m + 1, wh = y2 - y1 + 2 * m + 1;
  std::vector<uint8_t> work(size_t(ww) * size_t(wh)), pixels;
  const bool inverse = kind == fxinnerglow || kind == fxinnershadow;
  for (int32_t j = 0; j < wh; ++j) {
    uint8_t* row = work.data() + size_t(j) * ww;
    const int32_t y = wy1 + j;
    TransparencyRow(img, l, wx1, y, wx1 + ww - 1, row, pixels);
    if (!inverse || y < 0 || y >= l.height) continue;
    // Opacity inside the layer; outside it the blur's own outside (255),
    // so that a part prepared alone equals the same part of a whole one.
    const int32_t c1 = std::max(0, -wx1), c2 = std::min(ww - 1, l.width - 1 - wx1);
    for (int32_t c = c1; c <= c2; ++c) row[c] = uint8_t(255 - row[c]);
  }
  BlurBytes(work.data(), ww, wh, kernel, m);
  const int32_t plane = int32_t(Data(image, layer, effect, dplane));
  for (int32_t y = y1; y <= y2; ++y)
    MemoryRowWrite(x1, y, x2, plane, work.data() + size_t(y - wy1) * ww + m);
}

void GrowByExtent(int32_t image, int32_t layer, int32_t effect, int32_t& x1, int32_t& y1,
                  int32_t& x2, int32_t& y2) {
  const int32_t e =
      LiveEffectDataCount(image, layer, effect) >= 4 ? int32_t(Data(image, layer, effect, 4)) : 0;
  x1 -= e, y1 -= e, x2 += e, y2 += e;
}

// The shadow is drawn at its offset, but its plane changes around the
// rectangle itself: both parts are prepared and rendered again.
void ShadowArea(int32_t image, int32_t layer, int32_t effect, int32_t& x1, int32_t& y1, int32_t& x2,
                int32_t& y2) {
  const int32_t e = int32_t(Data(image, layer, effect, dextent));
  const int32_t dx = int32_t(Data(image, layer, effect, ddx));
  const int32_t dy = int32_t(Data(image, layer, effect, ddy));
  x1 = std::min(x1 - e, x1 - e - dx), y1 = std::min(y1 - e, y1 - e - dy);
  x2 = std::max(x2 + e, x2 + e - dx), y2 = std::max(y2 + e, y2 + e - dy);
}

// The bevel reads its plane at both offsets around each pixel.
void BevelArea(int32_t image, int32_t layer, int32_t effect, int32_t& x1, int32_t& y1, int32_t& x2,
               int32_t& y2) {
  const int32_t e = int32_t(Data(image, layer, effect, dextent));
  const int32_t dx = std::abs(int32_t(Data(image, layer, effect, dbevelx)));
  const int32_t dy = std::abs(int32_t(Data(image, layer, effect, dbevely)));
  x1 -= e + dx, y1 -= e + dy, x2 += e + dx, y2 += e + dy;
}

void StrokeArea(int32_t image, int32_t layer, int32_t effect, int32_t& x1, int32_t& y1, int32_t& x2,
                int32_t& y2) {
  const int32_t r = LiveParam(image, layer, effect, 1);
  x1 -= r, y1 -= r, x2 += r, y2 += r;
}

// The part of a row that a plane-reading processor covers: pixels i0..i0+n-1
// of the row, plane columns from c0 on, plane row py. Both the layer's own
// column x + i and the plane's column x + dx + i stay inside the layer, so
// nothing is drawn beyond its rectangle.
bool PlaneSpan(const tlayer& l, int32_t x, int32_t y, int32_t count, int32_t dx, int32_t dy,
               int32_t& i0, int32_t& n, int32_t& c0, int32_t& py) {
  py = y + dy;
  if (y < 0 || y >= l.height || py < 0 || py >= l.height) return false;
  const int32_t lo = std::max({0, -x, -(x + dx)});
  const int32_t hi = std::min({count - 1, l.width - 1 - x, l.width - 1 - (x + dx)});
  if (lo > hi) return false;
  i0 = lo, n = hi - lo + 1, c0 = x + dx + lo;
  return true;
}

void BlurredProcessor(int32_t image, int32_t layer, int32_t effect, int32_t x, int32_t y,
                      int32_t count, uint8_t* row, uint8_t*) {
  const tliveeffect* e = LiveEffectRecord(image, layer, effect);
  if (!e || !LiveEffectsLayout(image)) return;
  const int32_t kind = e->kind;
  if (LiveEffectDataCount(image, layer, effect) != DataCountOf(kind)) return;
  const int32_t plane = int32_t(Data(image, layer, effect, dplane));
  const tlayer& l = Layer(images[image], layer);
  if (plane == 0 || Data(image, layer, effect, dwidth) != l.width ||
      Data(image, layer, effect, dheight) != l.height)
    return;
  const bool shadow = IsShadow(kind);
  const int32_t dx = shadow ? int32_t(Data(image, layer, effect, ddx)) : 0;
  const int32_t dy = shadow ? int32_t(Data(image, layer, effect, ddy)) : 0;
  int32_t i0, n, c0, py;
  if (!PlaneSpan(l, x, y, count, dx, dy, i0, n, c0, py)) return;
  std::vector<uint8_t> line(static_cast<size_t>(n));
  MemoryRowRead(c0, py, c0 + n - 1, plane, line.data());
  const int32_t spread = LiveParam(image, layer, effect, 7);
  const float s = float(spread) / 100.0f + 1.0f;
  // Glows take their opacity like the shadows (at the default 100 percent
  // the mask stays as blurred), and both kinds their noise.
  const int32_t opacity = shadow ? std::clamp(int32_t(Data(image, layer, effect, dopacity)), 0, 255)
                                 : (LiveParam(image, layer, effect, 6) * 255 * 2 + 100) / 200;
  const int32_t noise = LiveParam(image, layer, effect, 8);
  const int32_t c[3] = {LiveParam(image, layer, effect, 2), LiveParam(image, layer, effect, 3),
                        LiveParam(image, layer, effect, 4)};
  const bool behind = kind == fxouterglow || kind == fxdropshadow;
  const int32_t ps = images[image].pixelsize;
  for (int32_t i = 0; i < n; ++i) {
    int32_t q = line[size_t(i)];
    if (s != 1.0f) {
      const int32_t u = RoundFloat(s * float(255 - q));
      q = u <= 255 ? 255 - u : 0;
    }
    int32_t t = inversemultable[255 - q][opacity];
    if (noise > 0 && t < 255) t = std::clamp(t + RandomInt(2 * noise) - noise, 0, 254);
    uint8_t* p = row + int64_t(i0 + i) * ps;
    const int32_t lt = p[3];
    if (behind) {
      if (t == 255 || lt == 0) continue;
      if (lt == 255) {
        p[0] = uint8_t(c[0]), p[1] = uint8_t(c[1]), p[2] = uint8_t(c[2]), p[3] = uint8_t(t);
      } else if (t == 0) {
        for (int k = 0; k < 3; ++k)
          p[k] = uint8_t(std::clamp(c[k] + blendtable[lt][blendzero + p[k] - c[k]], 0, 255));
        p[3] = 0;
      } else {
        const ttranspair& w = transpairtable[t][lt];
        for (int k = 0; k < 3; ++k)
          p[k] =
              uint8_t(std::min(multable[c[k]][w.destweight] + multable[p[k]][w.sourceweight], 255));
        p[3] = uint8_t(w.transparency);
      }
    } else {
      if (lt == 255) continue;
      if (t == 0) {
        p[0] = uint8_t(c[0]), p[1] = uint8_t(c[1]), p[2] = uint8_t(c[2]);
      } else if (t < 255 && (kind != fxinnershadow || q < 255)) {
        if (lt == 0) {
          for (int k = 0; k < 3; ++k)
            p[k] = uint8_t(std::clamp(p[k] + blendtable[t][blendzero + c[k] - p[k]], 0, 255));
        } else {
          const ttranspair& w = transpairtable[lt][t];
          for (int k = 0; k < 3; ++k)
            p[k] = uint8_t(
                std::min(multable[p[k]][w.destweight] + multable[c[k]][w.sourceweight], 255));
        }
      }
    }
  }
}

// Reads count plane bytes of row py from column c0 on; outside the plane 255.
void PlaneLine(int32_t plane, const tlayer& l, int32_t c0, int32_t py, int32_t count,
               uint8_t* out) {
  std::memset(out, 255, size_t(count));
  if (py < 0 || py >= l.height) return;
  const int32_t a = std::max(c0, 0), b = std::min(c0 + count - 1, l.width - 1);
  if (a > b) return;
  MemoryRowRead(a, py, b, plane, out + (a - c0));
}

void BevelProcessor(int32_t image, int32_t layer, int32_t effect, int32_t x, int32_t y,
                    int32_t count, uint8_t* row, uint8_t*) {
  if (!LiveEffectsLayout(image) || LiveEffectDataCount(image, layer, effect) != 10) return;
  const tlayer& l = Layer(images[image], layer);
  const int32_t plane = int32_t(Data(image, layer, effect, dplane));
  if (plane == 0 || Data(image, layer, effect, dwidth) != l.width ||
      Data(image, layer, effect, dheight) != l.height)
    return;
  // Only the layer's own pixels are lit: the bevel changes no pixel beyond
  // its rectangle.
  if (y < 0 || y >= l.height) return;
  const int32_t lo = std::max(0, -x), hi = std::min(count - 1, l.width - 1 - x);
  if (lo > hi) return;
  const int32_t n = hi - lo + 1;
  const int32_t op = (LiveParam(image, layer, effect, 4) * 255 * 2 + 100) / 200;
  const int32_t dx = int32_t(Data(image, layer, effect, dbevelx));
  const int32_t dy = int32_t(Data(image, layer, effect, dbevely));
  std::vector<uint8_t> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
  PlaneLine(plane, l, x + lo - dx, y - dy, n, a.data());
  PlaneLine(plane, l, x + lo + dx, y + dy, n, b.data());
  const int32_t ps = images[image].pixelsize;
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* p = row + int64_t(lo + i) * ps;
    if (p[3] == 255) continue;
    const int32_t va = inversemultable[a[size_t(i)]][op], vb = inversemultable[b[size_t(i)]][op];
    if (va == vb) continue;
    for (int k = 0; k < 3; ++k) p[k] = uint8_t(std::clamp(p[k] + vb - va, 0, 255));
  }
}

void PrepareStroke(int32_t image, int32_t layer, int32_t effect, int32_t x1, int32_t y1, int32_t x2,
                   int32_t y2) {
  if (!LiveEffectRecord(image, layer, effect) || !LiveEffectsLayout(image)) return;
  if (!PreparePlane(image, layer, effect, fxstroke, x1, y1, x2, y2)) return;
  const int32_t r = LiveParam(image, layer, effect, 1);
  SetData(image, layer, effect, dstrokesize, r);
  const bool inside = LiveParam(image, layer, effect, 6) == 1;
  timage& img = images[image];
  const tlayer& l = Layer(img, layer);
  // The transparency over the rectangle grown by r, outside the layer 255.
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
  const int32_t sw = w + 2 * r, sh = h + 2 * r;
  std::vector<uint8_t> src(size_t(sw) * size_t(sh)), pixels;
  for (int32_t j = 0; j < sh; ++j)
    TransparencyRow(img, l, x1 - r, y1 - r + j, x1 - r + sw - 1, src.data() + size_t(j) * sw,
                    pixels);
  std::vector<uint8_t> col(static_cast<size_t>(sw)), out(static_cast<size_t>(w));
  const int32_t plane = int32_t(Data(image, layer, effect, dplane));
  for (int32_t j = 0; j < h; ++j) {
    // Column extremes over the window's rows, then the extreme of 2r + 1
    // of them along the row: a square window.
    std::memcpy(col.data(), src.data() + size_t(j) * sw, size_t(sw));
    for (int32_t k = 1; k <= 2 * r; ++k) {
      const uint8_t* s = src.data() + size_t(j + k) * sw;
      if (inside)
        for (int32_t c = 0; c < sw; ++c) col[size_t(c)] = std::max(col[size_t(c)], s[c]);
      else
        for (int32_t c = 0; c < sw; ++c) col[size_t(c)] = std::min(col[size_t(c)], s[c]);
    }
    for (int32_t c = 0; c < w; ++c) {
      uint8_t v = col[size_t(c)];
      for (int32_t k = 1; k <= 2 * r; ++k)
        v = inside ? std::max(v, col[size_t(c + k)]) : std::min(v, col[size_t(c + k)]);
      out[size_t(c)] = inside ? uint8_t(255 - v) : v;
    }
    MemoryRowWrite(x1, y1 + j, x2, plane, out.data());
  }
}

void StrokeProcessor(int32_t image, int32_t layer, int32_t effect, int32_t x, int32_t y,
                     int32_t count, uint8_t* row, uint8_t*) {
  if (!LiveEffectsLayout(image) || LiveEffectDataCount(image, layer, effect) != 4) return;
  const int32_t style = GetLiveEffectParam(image, layer, effect, 6);
  if (style != 1 && style != 2) return;
  const tlayer& l = Layer(images[image], layer);
  const int32_t plane = int32_t(Data(image, layer, effect, dplane));
  if (plane == 0 || Data(image, layer, effect, dwidth) != l.width ||
      Data(image, layer, effect, dheight) != l.height)
    return;
  int32_t i0, n, c0, py;
  if (!PlaneSpan(l, x, y, count, 0, 0, i0, n, c0, py)) return;
  std::vector<uint8_t> line(static_cast<size_t>(n));
  MemoryRowRead(c0, py, c0 + n - 1, plane, line.data());
  const int32_t op = (LiveParam(image, layer, effect, 2) * 255 * 2 + 100) / 200;
  const int32_t c[3] = {LiveParam(image, layer, effect, 3), LiveParam(image, layer, effect, 4),
                        LiveParam(image, layer, effect, 5)};
  const int32_t ps = images[image].pixelsize;
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* p = row + int64_t(i0 + i) * ps;
    const int32_t u = inversemultable[255 - line[size_t(i)]][op];
    const int32_t t = p[3];
    if (style == 1) {
      if (t == 255) continue;
      if (u == 0) {
        p[0] = uint8_t(c[0]), p[1] = uint8_t(c[1]), p[2] = uint8_t(c[2]);
      } else if (u < 255) {
        if (t == 0) {
          for (int k = 0; k < 3; ++k)
            p[k] = uint8_t(std::clamp(p[k] + blendtable[u][blendzero + c[k] - p[k]], 0, 255));
        } else {
          const ttranspair& w = transpairtable[t][u];
          for (int k = 0; k < 3; ++k)
            p[k] = uint8_t(
                std::min(multable[p[k]][w.destweight] + multable[c[k]][w.sourceweight], 255));
        }
      }
    } else {
      if (u == 255 || t == 0) continue;
      if (t == 255) {
        p[0] = uint8_t(c[0]), p[1] = uint8_t(c[1]), p[2] = uint8_t(c[2]), p[3] = uint8_t(u);
      } else if (u == 0) {
        for (int k = 0; k < 3; ++k)
          p[k] = uint8_t(std::clamp(c[k] + blendtable[t][blendzero + p[k] - c[k]], 0, 255));
        p[3] = 0;
      } else {
        const ttranspair& w = transpairtable[u][t];
        for (int k = 0; k < 3; ++k)
          p[k] =
              uint8_t(std::min(multable[c[k]][w.destweight] + multable[p[k]][w.sourceweight], 255));
        p[3] = uint8_t(w.transparency);
      }
    }
  }
}

void DestroyStroke(int32_t image, int32_t layer, int32_t effect) {
  DestroyPlanes(image, layer, effect);
}

}  // namespace

tlivecallbacks PlaneCallbacks(int32_t kind) {
  auto prep = reinterpret_cast<void*>(static_cast<tliveeffectprepare>(PrepareBlurred));
  if (IsGlow(kind))
    return {prep, BlurredProcessor, DestroyPlanes,
            reinterpret_cast<void*>(static_cast<tliveeffectarea>(GrowByExtent))};
  if (kind == fxbevel)
    return {prep, BevelProcessor, DestroyPlanes,
            reinterpret_cast<void*>(static_cast<tliveeffectarea>(BevelArea))};
  if (IsShadow(kind))
    return {prep, BlurredProcessor, DestroyPlanes,
            reinterpret_cast<void*>(static_cast<tliveeffectarea>(ShadowArea))};
  if (kind == fxstroke)
    return {reinterpret_cast<void*>(static_cast<tliveeffectprepare>(PrepareStroke)),
            StrokeProcessor, DestroyStroke,
            reinterpret_cast<void*>(static_cast<tliveeffectarea>(StrokeArea))};
  return {nullptr, nullptr, nullptr, nullptr};
}

}  // namespace tobra
