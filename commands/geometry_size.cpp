// The size changes of images and layers: resampling layer pixels and masks
// to a new size, or placing the old content on a new canvas by an anchor;
// guides, slices, maps and the selection follow the whole image. Index rules
// are single precision, as stored results depend on them bit for bit.
#include <algorithm>
#include <cstring>
#include <vector>

#include "commands/geometry_size.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "system/progress.h"
#include "toolkit/desktop.h"

namespace tobra {

namespace {

constexpr const char* r_image_size_s1 = "Image size";

bool ValidImage(int32_t image) {
  return image >= 1 && image <= maximages && images[image].inuse && images[image].layers &&
         images[image].layercount > 0 && images[image].width >= 1 && images[image].height >= 1;
}

int32_t Side(int32_t v) { return std::clamp(v, 1, maximageside); }

// ---- Per-layout channel access ----

template <int32_t LI>
struct tlay {
  static constexpr tpixellayout L = pixellayouts[LI];
  static constexpr int32_t ps = L.pixelsize, cs = L.channelsize, nc = L.colours,
                           tp = L.transparency;
  static float Get(const uint8_t* p, int32_t c) {
    if constexpr (cs == 1) {
      return float(p[c]);
    } else if constexpr (cs == 2) {
      uint16_t v;
      std::memcpy(&v, p + 2 * c, 2);
      return float(v);
    } else {
      float v;
      std::memcpy(&v, p + 4 * c, 4);
      return v;
    }
  }
  static int64_t GetInt(const uint8_t* p, int32_t c) {
    if constexpr (cs == 1) {
      return p[c];
    } else {
      uint16_t v;
      std::memcpy(&v, p + 2 * c, 2);
      return v;
    }
  }
  // An integer channel value, saturated to its range.
  static void PutInt(uint8_t* p, int32_t c, int64_t v) {
    if constexpr (cs == 1) {
      p[c] = uint8_t(std::clamp<int64_t>(v, 0, 255));
    } else {
      const uint16_t w = uint16_t(std::clamp<int64_t>(v, 0, 65535));
      std::memcpy(p + 2 * c, &w, 2);
    }
  }
  static void PutFloat(uint8_t* p, int32_t c, float v) { std::memcpy(p + 4 * c, &v, 4); }
};

// Where an output column samples: its source column and fraction, the
// neighbour column of the bilinear rule (the column itself past the edge)
// and the last column of its box.
struct tcolumn {
  int32_t iu, iu1, boxend;
  bool beyond;
  float fu;
  int32_t mask1;     // the mask rule's neighbour column
  int32_t cubic[4];  // the bicubic taps, clamped to the layer, and their weights
  float cubicweight[4];
};

struct tsamplerow {
  int32_t iv, iv1, boxend;
  bool beyond;
  float fv;
  int32_t mask1;
};

// The float index rules: position / factor truncated, the neighbour step,
// the box's last index (the last output takes the rest of the source).
void SampleAxis(int32_t out, int32_t side, int32_t newside, float k, int32_t step, int32_t& i,
                float& f, int32_t& i1, bool& beyond, int32_t& boxend, int32_t& mask1) {
  const float u = float(out) / k;
  i = int32_t(u);
  f = u - float(i);
  if (i > side - 1) i = side - 1, f = 0.0f;
  if (i < 0) i = 0, f = 0.0f;
  beyond = i + step > side - 1;
  i1 = beyond ? i : i + step;
  mask1 = i + 1 > side - 1 ? i : i + 1;
  if (out == newside - 1) boxend = side - 1;
  else boxend = int32_t(float(out + 1) / k) - 1;
  boxend = std::clamp(boxend, i, side - 1);
}

// The bicubic taps of a position: the Catmull-Rom kernel over the four
// pixels around it, edge pixels repeated. Its weights add up to one, so a
// flat area stays flat.
void CubicTaps(int32_t i, float t, int32_t side, int32_t (&tap)[4], float (&weight)[4]) {
  for (int32_t k = 0; k < 4; ++k) tap[k] = std::clamp(i - 1 + k, 0, side - 1);
  const float t2 = t * t, t3 = t2 * t;
  weight[0] = -0.5f * t3 + t2 - 0.5f * t;
  weight[1] = 1.5f * t3 - 2.5f * t2 + 1.0f;
  weight[2] = -1.5f * t3 + 2.0f * t2 + 0.5f * t;
  weight[3] = 0.5f * t3 - 0.5f * t2;
}

// Source rows read through a small cache: output rows share them (two for
// the bilinear rule, four for the bicubic one).
struct trowcache {
  static constexpr int32_t slots = 4;
  int32_t handle = 0;
  int64_t rowbytes = 0;
  int32_t index[slots] = {-1, -1, -1, -1};
  uint64_t used[slots] = {};
  uint64_t clock = 0;
  std::vector<uint8_t> data[slots];
  const uint8_t* Row(int32_t y) {
    int32_t k = 0;
    for (int32_t s = 0; s < slots; ++s) {
      if (index[s] == y) {
        used[s] = ++clock;
        return data[s].data();
      }
      if (used[s] < used[k]) k = s;
    }
    data[k].resize(size_t(rowbytes));
    MemoryRead(handle, int64_t(y) * rowbytes, data[k].data(), rowbytes);
    index[k] = y;
    used[k] = ++clock;
    return data[k].data();
  }
};

template <int32_t LI>
void NearestRow(const uint8_t* row, const tcolumn* cols, int32_t w2, uint8_t* out) {
  constexpr int32_t ps = tlay<LI>::ps;
  for (int32_t x = 0; x < w2; ++x)
    std::memcpy(out + int64_t(x) * ps, row + int64_t(cols[x].iu) * ps, ps);
}

template <int32_t LI>
void BilinearRow(const uint8_t* row0, const uint8_t* row1, bool rowbeyond, float fv,
                 const tcolumn* cols, int32_t w2, uint8_t* out) {
  using T = tlay<LI>;
  constexpr int32_t ps = T::ps;
  for (int32_t x = 0; x < w2; ++x) {
    const tcolumn& c = cols[x];
    const float fu = c.fu;
    const float w00 = (1.0f - fv) * (1.0f - fu), w01 = fv * (1.0f - fu), w10 = (1.0f - fv) * fu,
                w11 = fv * fu;
    const uint8_t* p00 = row0 + int64_t(c.iu) * ps;
    const uint8_t* p01 = row1 + int64_t(c.iu) * ps;
    const uint8_t* p10 = row0 + int64_t(c.iu1) * ps;
    const uint8_t* p11 = rowbeyond || c.beyond ? p00 : row1 + int64_t(c.iu1) * ps;
    uint8_t* o = out + int64_t(x) * ps;
    std::memset(o, 0, ps);
    for (int32_t k = 0; k < T::nc; ++k) {
      const float v =
          T::Get(p00, k) * w00 + T::Get(p01, k) * w01 + T::Get(p10, k) * w10 + T::Get(p11, k) * w11;
      if constexpr (T::cs == 4) T::PutFloat(o, k, v);
      else T::PutInt(o, k, RoundFloat(v));
    }
    const float t = float(p00[T::tp]) * w00 + float(p01[T::tp]) * w01 + float(p10[T::tp]) * w10 +
                    float(p11[T::tp]) * w11;
    o[T::tp] = uint8_t(std::clamp(RoundFloat(t), 0, 255));
  }
}

// Box sums of one source row added into the output row's accumulators:
// every pixel's channels in row order, so float sums run row by row and
// column by column through the box.
template <int32_t LI>
void BoxAddRow(const uint8_t* row, const tcolumn* cols, int32_t w2, int64_t* isum, float* fsum) {
  using T = tlay<LI>;
  constexpr int32_t ps = T::ps, n = T::nc + 1;
  for (int32_t x = 0; x < w2; ++x) {
    int64_t* is = isum + int64_t(x) * n;
    float* fs = fsum + int64_t(x) * n;
    for (int32_t u = cols[x].iu; u <= cols[x].boxend; ++u) {
      const uint8_t* p = row + int64_t(u) * ps;
      for (int32_t k = 0; k < T::nc; ++k) {
        if constexpr (T::cs == 4) fs[k] += T::Get(p, k);
        else is[k] += T::GetInt(p, k);
      }
      is[T::nc] += p[T::tp];
    }
  }
}

template <int32_t LI>
void BoxFinishRow(const int64_t* isum, const float* fsum, const tcolumn* cols, int32_t w2,
                  int32_t rows, uint8_t* out) {
  using T = tlay<LI>;
  constexpr int32_t ps = T::ps, n = T::nc + 1;
  for (int32_t x = 0; x < w2; ++x) {
    const int64_t count = int64_t(cols[x].boxend - cols[x].iu + 1) * rows;
    const int64_t* is = isum + int64_t(x) * n;
    const float* fs = fsum + int64_t(x) * n;
    uint8_t* o = out + int64_t(x) * ps;
    std::memset(o, 0, ps);
    for (int32_t k = 0; k < T::nc; ++k) {
      if constexpr (T::cs == 4) T::PutFloat(o, k, fs[k] / float(count));
      else T::PutInt(o, k, is[k] / count);
    }
    o[T::tp] = uint8_t(is[T::nc] / count);
  }
}

// Each channel: the four taps of each row weighted across, then the four
// row sums weighted down.
template <int32_t LI>
void BicubicRow(const uint8_t* const (&rows)[4], const float (&wy)[4], const tcolumn* cols,
                int32_t w2, uint8_t* out) {
  using T = tlay<LI>;
  constexpr int32_t ps = T::ps;
  for (int32_t x = 0; x < w2; ++x) {
    const tcolumn& c = cols[x];
    uint8_t* o = out + int64_t(x) * ps;
    std::memset(o, 0, ps);
    for (int32_t k = 0; k <= T::nc; ++k) {
      float v = 0.0f;
      for (int32_t j = 0; j < 4; ++j) {
        float across = 0.0f;
        for (int32_t i = 0; i < 4; ++i) {
          const uint8_t* p = rows[j] + int64_t(c.cubic[i]) * ps;
          across += (k == T::nc ? float(p[T::tp]) : T::Get(p, k)) * c.cubicweight[i];
        }
        v += across * wy[j];
      }
      if (k == T::nc) o[T::tp] = uint8_t(std::clamp(RoundFloat(v), 0, 255));
      else if constexpr (T::cs == 4) T::PutFloat(o, k, v);
      else T::PutInt(o, k, RoundFloat(v));
    }
  }
}

struct tkernels {
  void (*nearest)(const uint8_t*, const tcolumn*, int32_t, uint8_t*);
  void (*bilinear)(const uint8_t*, const uint8_t*, bool, float, const tcolumn*, int32_t, uint8_t*);
  void (*boxadd)(const uint8_t*, const tcolumn*, int32_t, int64_t*, float*);
  void (*boxfinish)(const int64_t*, const float*, const tcolumn*, int32_t, int32_t, uint8_t*);
  void (*bicubic)(const uint8_t* const (&)[4], const float (&)[4], const tcolumn*, int32_t,
                  uint8_t*);
};

template <int32_t LI>
constexpr tkernels Kernels() {
  return {NearestRow<LI>, BilinearRow<LI>, BoxAddRow<LI>, BoxFinishRow<LI>, BicubicRow<LI>};
}

// One row per pixel layout, indexed like pixellayouts.
constexpr tkernels kernels[pixellayoutcount] = {
    Kernels<0>(), Kernels<1>(), Kernels<2>(), Kernels<3>(), Kernels<4>(),
    Kernels<5>(), Kernels<6>(), Kernels<7>(), Kernels<8>(),
};

// ---- New handles ----

void CopyPattern(int32_t from, int32_t to) {
  if (IsMemoryHandle(from) && memhandles[from])
    SetMemoryPattern(to, memhandles[from]->pattern, memhandles[from]->patternlength);
}

// The new pixel and mask handles of a layer of w2 x h2 (each only when the
// layer has one); false, with nothing left allocated, when one cannot be had.
bool AllocateLayerHandles(const timage& img, const tlayer& l, int32_t w2, int32_t h2,
                          int32_t& pixels, int32_t& mask) {
  pixels = mask = 0;
  const int64_t rowbytes = int64_t(w2) * img.pixelsize;
  if (l.pixels != 0) {
    if (rowbytes > INT32_MAX || !AllocateMemory(pixels, rowbytes * h2, int32_t(rowbytes)))
      return false;
    CopyPattern(l.pixels, pixels);
  }
  if (l.maskpresent && l.mask != 0) {
    if (!AllocateMemory(mask, int64_t(w2) * h2, w2)) {
      DeallocateMemory(pixels);
      return false;
    }
    CopyPattern(l.mask, mask);
  }
  return true;
}

int64_t LostWrites(int32_t handle) { return handle ? GetMemoryFaults(handle).lostwrites : 0; }

// What one layer becomes: its new geometry and handles; fresh = the pixels
// and mask go to the new handles, otherwise the layer is only moved.
struct tplan {
  int32_t x, y, w, h;
  int32_t pixels = 0, mask = 0;
  bool fresh = false;
  int32_t ox = 0, oy = 0;  // canvas: where the old content lands in the new layer
  bool background = false;
};

void FreePlans(std::vector<tplan>& plans) {
  for (tplan& p : plans) {
    DeallocateMemory(p.pixels);
    DeallocateMemory(p.mask);
  }
}

// ---- Resampling one layer ----

void Resample(const timage& img, const tlayer& l, const tplan& p, int32_t remapping, int32_t& done,
              int32_t total) {
  const int32_t w = l.width, h = l.height, w2 = p.w, h2 = p.h;
  if (w < 1 || h < 1) return;
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  const tkernels& kr = kernels[li < 0 ? 0 : li];
  const float kx = float(w2) / float(w), ky = float(h2) / float(h);
  const int32_t su = std::max(1, RoundFloat(float(w) / float(w2)) / 2);
  const int32_t sv = std::max(1, RoundFloat(float(h) / float(h2)) / 2);
  std::vector<tcolumn> cols(static_cast<size_t>(w2));
  for (int32_t x = 0; x < w2; ++x) {
    tcolumn& c = cols[size_t(x)];
    SampleAxis(x, w, w2, kx, su, c.iu, c.fu, c.iu1, c.beyond, c.boxend, c.mask1);
    CubicTaps(c.iu, c.fu, w, c.cubic, c.cubicweight);
  }
  const int32_t ps = img.pixelsize;
  const int64_t rowbytes = int64_t(w) * ps, outbytes = int64_t(w2) * ps;
  trowcache pixelrows{l.pixels, rowbytes}, maskrows{p.mask ? l.mask : 0, w};
  std::vector<uint8_t> out(static_cast<size_t>(outbytes)), maskout(static_cast<size_t>(w2));
  std::vector<int64_t> isum;
  std::vector<float> fsum;
  if (remapping == remapbox && l.pixels) {
    isum.resize(size_t(w2) * size_t(pixellayouts[li].colours + 1));
    fsum.resize(isum.size());
  }
  for (int32_t y = 0; y < h2; ++y) {
    ProgressUpdate(++done, total);
    tsamplerow r;
    SampleAxis(y, h, h2, ky, sv, r.iv, r.fv, r.iv1, r.beyond, r.boxend, r.mask1);
    if (l.pixels) {
      if (remapping == remapnone) {
        kr.nearest(pixelrows.Row(r.iv), cols.data(), w2, out.data());
      } else if (remapping == remapbox) {
        std::fill(isum.begin(), isum.end(), 0);
        std::fill(fsum.begin(), fsum.end(), 0.0f);
        for (int32_t v = r.iv; v <= r.boxend; ++v)
          kr.boxadd(pixelrows.Row(v), cols.data(), w2, isum.data(), fsum.data());
        kr.boxfinish(isum.data(), fsum.data(), cols.data(), w2, r.boxend - r.iv + 1, out.data());
      } else if (remapping == remapbicubic) {
        int32_t taps[4];
        float wy[4];
        CubicTaps(r.iv, r.fv, h, taps, wy);
        const uint8_t* rows[4];
        for (int32_t j = 0; j < 4; ++j) rows[j] = pixelrows.Row(taps[j]);  // four slots hold them
        kr.bicubic(rows, wy, cols.data(), w2, out.data());
      } else {
        const uint8_t* row0 = pixelrows.Row(r.iv);
        const uint8_t* row1 = pixelrows.Row(r.iv1);  // row0 stays: the cache holds two
        kr.bilinear(row0, row1, r.beyond, r.fv, cols.data(), w2, out.data());
      }
      MemoryWrite(out.data(), outbytes, p.pixels, int64_t(y) * outbytes);
    }
    if (p.mask) {
      const uint8_t* m0 = maskrows.Row(r.iv);
      const uint8_t* m1 = maskrows.Row(r.mask1);
      const bool rowbeyond = r.mask1 == r.iv;
      for (int32_t x = 0; x < w2; ++x) {
        const tcolumn& c = cols[size_t(x)];
        if (remapping == remapnone) {
          maskout[size_t(x)] = m0[c.iu];
          continue;
        }
        const float fu = c.fu, fv = r.fv;
        const float w00 = (1.0f - fv) * (1.0f - fu), w01 = fv * (1.0f - fu), w10 = (1.0f - fv) * fu,
                    w11 = fv * fu;
        const bool colbeyond = c.mask1 == c.iu;
        const float b00 = m0[c.iu], b01 = m1[c.iu], b10 = m0[c.mask1],
                    b11 = rowbeyond || colbeyond ? b00 : m1[c.mask1];
        maskout[size_t(x)] =
            uint8_t(std::clamp(RoundFloat(b00 * w00 + b01 * w01 + b10 * w10 + b11 * w11), 0, 255));
      }
      MemoryWrite(maskout.data(), w2, p.mask, int64_t(y) * w2);
    }
  }
}

// ---- Placing old content on a new canvas ----

// The old layer's pixels and mask at (ox, oy) of the new w x h handles, the
// rest filled with the pattern (pixels) and 255 (mask).
void Place(const timage& img, const tlayer& l, const tplan& p, const uint8_t* fill) {
  const int32_t ps = img.pixelsize;
  const int64_t oldbytes = int64_t(l.width) * ps, newbytes = int64_t(p.w) * ps;
  std::vector<uint8_t> row(static_cast<size_t>(newbytes)), old(static_cast<size_t>(oldbytes));
  std::vector<uint8_t> mrow(static_cast<size_t>(p.w)), mold(static_cast<size_t>(l.width));
  // The columns the old content covers in the new rows.
  const int32_t a = std::max(0, p.ox), b = std::min(p.w, p.ox + l.width);
  for (int32_t y = 0; y < p.h; ++y) {
    const int32_t sy = y - p.oy;
    const bool inside = sy >= 0 && sy < l.height && a < b;
    if (p.pixels) {
      for (int32_t x = 0; x < p.w; ++x) std::memcpy(row.data() + int64_t(x) * ps, fill, ps);
      if (inside) {
        MemoryRead(l.pixels, int64_t(sy) * oldbytes, old.data(), oldbytes);
        std::memcpy(row.data() + int64_t(a) * ps, old.data() + int64_t(a - p.ox) * ps,
                    size_t(b - a) * ps);
      }
      MemoryWrite(row.data(), newbytes, p.pixels, int64_t(y) * newbytes);
    }
    if (p.mask) {
      std::fill(mrow.begin(), mrow.end(), uint8_t(255));
      if (inside) {
        MemoryRead(l.mask, int64_t(sy) * l.width, mold.data(), l.width);
        std::memcpy(mrow.data() + a, mold.data() + (a - p.ox), size_t(b - a));
      }
      MemoryWrite(mrow.data(), p.w, p.mask, int64_t(y) * p.w);
    }
  }
}

// New area: the bottom layer's in the background colour, opaque; the
// others' transparent.
void FillPattern(const timage& img, bool background, uint8_t pattern[16]) {
  std::memset(pattern, 0, 16);
  if (background) {
    uint8_t r = 255, g = 255, b = 255;
    if (backgroundcolorhook) backgroundcolorhook(r, g, b);
    LayerFillPattern(img, r, g, b, 0, pattern);
    return;
  }
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  pattern[pixellayouts[li < 0 ? 0 : li].transparency] = 255;
}

// The new layer record: geometry and handles (the old handles freed).
void Commit(tlayer& l, const tplan& p) {
  if (p.fresh) {
    if (l.pixels) DeallocateMemory(l.pixels);
    if (l.mask) DeallocateMemory(l.mask);
    l.pixels = p.pixels;
    l.mask = p.mask;
  }
  l.x = p.x, l.y = p.y;
  l.width = p.w, l.height = p.h;
  l.boundsx1 = l.boundsy1 = 0;
  l.boundsx2 = p.w - 1, l.boundsy2 = p.h - 1;
}

void Finish(int32_t image, bool whole) {
  timage& img = images[image];
  if (whole) {
    FreeImageComposites(image);
    RefitImageWindow(image);
    img.scrollx = img.scrolly = 0;
    if (img.window >= 1 && img.window <= maxwindows && windows[img.window].inuse)
      windows[img.window].scrollx = windows[img.window].scrolly = 0;
  }
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
  InvalidateImage(image);
  waitwhilerender(image);
  if (whole && redrawworkareahook) redrawworkareahook();
}

void OutOfMemory() {
  debuglog("Image size: memory could not be had, the image stays as it was.");
  if (outofmemorymessagehook) outofmemorymessagehook();
}

// A store that lost writes to the new handles: the recorded step is taken
// back, so the image is what it was.
bool Faulted(int32_t image, const std::vector<tplan>& plans, int32_t selection) {
  int64_t lost = LostWrites(selection);
  for (const tplan& p : plans) lost += LostWrites(p.pixels) + LostWrites(p.mask);
  if (lost == 0) return false;
  int32_t x1, y1, x2, y2;
  Back(image, x1, y1, x2, y2);
  InvalidateImage(image);
  OutOfMemory();
  return true;
}

// The selection scaled with the image (stretch): origin and mask.
void ScaleSelection(timage& img, int32_t newmask, int32_t width, int32_t height) {
  const float sx2 = float(width) / float(img.selwidth), sy2 = float(height) / float(img.selheight);
  img.selx = RoundFloat(float(img.selx) * sx2);
  img.sely = RoundFloat(float(img.sely) * sy2);
  std::vector<uint8_t> old(static_cast<size_t>(img.selwidth)), row(static_cast<size_t>(width));
  std::vector<int32_t> column(static_cast<size_t>(width));
  for (int32_t x = 0; x < width; ++x)
    column[size_t(x)] = std::clamp(RoundFloat(float(x) / sx2), 0, img.selwidth - 1);
  ProgressStart(std::string(TranslateMessage("Updating selection")));
  int32_t last = -1;
  for (int32_t y = 0; y < height; ++y) {
    ProgressUpdate(y + 1, height);
    const int32_t sy = std::clamp(RoundFloat(float(y) / sy2), 0, img.selheight - 1);
    if (sy != last) MemoryRead(img.selection, int64_t(sy) * img.selwidth, old.data(), img.selwidth);
    last = sy;
    for (int32_t x = 0; x < width; ++x) row[size_t(x)] = old[size_t(column[size_t(x)])];
    MemoryWrite(row.data(), width, newmask, int64_t(y) * width);
  }
  DeallocateMemory(img.selection);
  img.selection = newmask;
  img.selwidth = width;
  img.selheight = height;
  RefreshStatusBar();
}

// Slices and maps keep their place over the pixels: scaled with a
// stretched image (a slice's inclusive right and bottom by their outer
// edge), moved by the anchor's offset on a new canvas.
void MovePlacedRecords(timage& img, bool stretch, float sx, float sy, int32_t dx, int32_t dy) {
  auto X = [&](int32_t x) { return stretch ? RoundFloat(float(x) * sx) : x + dx; };
  auto Y = [&](int32_t y) { return stretch ? RoundFloat(float(y) * sy) : y + dy; };
  for (int32_t k = 0; k < img.slicecount && img.slices; ++k) {
    tslice& s = img.slices[k];
    const int32_t x1 = X(s.x1), y1 = Y(s.y1);
    s.x2 = stretch ? std::max(X(s.x2 + 1) - 1, x1) : X(s.x2);
    s.y2 = stretch ? std::max(Y(s.y2 + 1) - 1, y1) : Y(s.y2);
    s.x1 = x1, s.y1 = y1;
  }
  for (int32_t m = 0; m < img.mapcount && img.maps; ++m)
    for (int32_t k = 0; k < img.maps[m].pointcount && img.maps[m].points; ++k) {
      tcoord& c = img.maps[m].points[k];
      c.x = X(c.x), c.y = Y(c.y);
    }
}

// Records the step: the guides (when there are any) and the whole image as
// one undo step.
void RecordImageStep(int32_t image) {
  int32_t steps = 0;
  if (images[image].guidecount > 0 && images[image].guides)
    steps += SaveStateSimple(image, 0, snapguides, "resize");
  steps += SaveStateSimple(image, 0, snapimage, "resize");
  if (thistorysnap* s = NewestSnapshot(image); s && steps > 1) s->group = steps;
}

}  // namespace

int32_t AnchorOffset(int32_t position, int32_t oldside, int32_t newside) {
  if (position <= 0) return 0;
  if (position == 1) return newside / 2 - oldside / 2;
  return newside - oldside;
}

bool ResizeImageContent(int32_t image, int32_t width, int32_t height, bool stretch,
                        int32_t remapping, int32_t anchor) {
  if (!ValidImage(image)) return false;
  timage& img = images[image];
  width = Side(width), height = Side(height);
  if (width == img.width && height == img.height) return false;
  if (remapping < remapnone || remapping > remapbicubic) remapping = remapbilinear;
  anchor = std::clamp(anchor, 1, 9);
  const float sx = float(width) / float(img.width), sy = float(height) / float(img.height);
  const int32_t dx = AnchorOffset((anchor - 1) % 3, img.width, width);
  const int32_t dy = AnchorOffset((anchor - 1) / 3, img.height, height);
  debuglog("Image size: " + IntToText(img.width) + "x" + IntToText(img.height) + " to " +
           IntToText(width) + "x" + IntToText(height) + (stretch ? ", stretched" : ", canvas"));

  // Every new handle first: a failure leaves the image untouched.
  std::vector<tplan> plans(static_cast<size_t>(img.layercount));
  int32_t total = 0;
  for (int32_t k = 1; k <= img.layercount; ++k) {
    const tlayer& l = Layer(img, k);
    tplan& p = plans[size_t(k - 1)];
    if (stretch) {
      p.x = RoundFloat(float(l.x) * sx), p.y = RoundFloat(float(l.y) * sy);
      p.w = Side(RoundFloat(float(l.width) * sx)), p.h = Side(RoundFloat(float(l.height) * sy));
      p.fresh = true;
    } else if (k == 1 || l.pixels == 0) {
      // The bottom layer and the layers without pixels cover the new canvas.
      p.x = p.y = 0, p.w = width, p.h = height;
      p.ox = l.x + dx, p.oy = l.y + dy;
      p.fresh = true;
      p.background = k == 1 && l.pixels != 0;
    } else {
      p.x = l.x + dx, p.y = l.y + dy, p.w = l.width, p.h = l.height;
    }
    if (p.fresh && !AllocateLayerHandles(img, l, p.w, p.h, p.pixels, p.mask)) {
      FreePlans(plans);
      OutOfMemory();
      return false;
    }
    if (p.fresh) total += p.h;
  }
  int32_t selection = 0;
  const bool scaleselection =
      stretch && img.hasselection && img.selection && img.selwidth > 0 && img.selheight > 0;
  if (scaleselection && !AllocateMemory(selection, int64_t(width) * height, width)) {
    FreePlans(plans);
    OutOfMemory();
    return false;
  }

  RecordImageStep(image);
  img.width = width;
  img.height = height;
  for (int32_t g = 0; g < img.guidecount && img.guides; ++g) {
    tguide& guide = img.guides[g];
    if (guide.kind == guidehorizontal)
      guide.position = stretch ? RoundFloat(float(guide.position) * sy) : guide.position + dy;
    else if (guide.kind == guidevertical)
      guide.position = stretch ? RoundFloat(float(guide.position) * sx) : guide.position + dx;
  }
  MovePlacedRecords(img, stretch, sx, sy, dx, dy);
  if (stretch) ProgressStart(std::string(TranslateMessage(r_image_size_s1)));
  int32_t done = 0;
  for (int32_t k = 1; k <= img.layercount; ++k) {
    tlayer& l = Layer(img, k);
    const tplan& p = plans[size_t(k - 1)];
    if (stretch) {
      Resample(img, l, p, remapping, done, total);
    } else if (p.fresh) {
      uint8_t fill[16];
      FillPattern(img, p.background, fill);
      Place(img, l, p, fill);
    }
    Commit(l, p);
  }
  RefreshStatusBar();
  if (scaleselection) ScaleSelection(img, selection, width, height);
  else if (!stretch && img.hasselection) img.selx += dx, img.sely += dy;
  for (tplan& p : plans) p.fresh = false;  // the layers own the handles now
  return !Faulted(image, plans, scaleselection ? selection : 0);
}

bool ResizeImage(int32_t image, int32_t width, int32_t height, bool stretch, int32_t remapping,
                 int32_t anchor) {
  if (!ResizeImageContent(image, width, height, stretch, remapping, anchor)) return false;
  Finish(image, true);
  return true;
}

bool ResizeLayer(int32_t image, int32_t layer, int32_t width, int32_t height, bool stretch,
                 int32_t remapping, int32_t anchor) {
  if (!ValidImage(image) || layer < 1 || layer > images[image].layercount) return false;
  timage& img = images[image];
  tlayer& l = Layer(img, layer);
  width = Side(width), height = Side(height);
  if (width == l.width && height == l.height) return false;
  if (remapping < remapnone || remapping > remapbicubic) remapping = remapbilinear;
  anchor = std::clamp(anchor, 1, 9);
  std::vector<tplan> plans(1);
  tplan& p = plans[0];
  p.w = width, p.h = height, p.fresh = true;
  if (stretch) {
    p.x = l.x, p.y = l.y;
  } else {
    // The content stays where it is on the image; the layer grows or
    // shrinks around it by the anchor.
    p.ox = AnchorOffset((anchor - 1) % 3, l.width, width);
    p.oy = AnchorOffset((anchor - 1) / 3, l.height, height);
    p.x = l.x - p.ox, p.y = l.y - p.oy;
    p.background = layer == 1 && l.pixels != 0;
  }
  if (!AllocateLayerHandles(img, l, p.w, p.h, p.pixels, p.mask)) {
    OutOfMemory();
    return false;
  }
  SaveStateSimple(image, layer, snaplayer, "resize");
  if (stretch) {
    int32_t done = 0;
    ProgressStart(std::string(TranslateMessage(r_image_size_s1)));
    Resample(img, l, p, remapping, done, p.h);
  } else {
    uint8_t fill[16];
    FillPattern(img, p.background, fill);
    Place(img, l, p, fill);
  }
  Commit(l, p);
  RefreshStatusBar();
  if (Faulted(image, plans, 0)) return false;
  Finish(image, false);
  return true;
}

}  // namespace tobra
