// crop_tool: the crop tool's frame applied to every layer.
#include "commands/crop_tool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "commands/turns_shared.h"
#include "image/history.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/view.h"
#include "system/progress.h"

namespace tobra {

using namespace turns;

namespace {

// A layer's pixels and mask copied out of the store, read at image points.
struct tcropsource {
  int32_t x = 0, y = 0, w = 0, h = 0, ps = 0;
  std::vector<uint8_t> pixels, mask;
  const uint8_t* outside = nullptr;  // the transparent pattern
  const uint8_t* At(int32_t px, int32_t py) const {
    px -= x, py -= y;
    if (px < 0 || py < 0 || px >= w || py >= h) return outside;
    return pixels.data() + (int64_t(py) * w + px) * ps;
  }
  float MaskAt(int32_t px, int32_t py) const {
    px -= x, py -= y;
    if (mask.empty() || px < 0 || py < 0 || px >= w || py >= h) return 255;
    return mask[size_t(int64_t(py) * w + px)];
  }
};

bool ReadLayer(const timage& img, const tlayer& l, tcropsource& s) {
  s.x = l.x, s.y = l.y, s.w = l.width, s.h = l.height, s.ps = img.pixelsize;
  const int64_t row = int64_t(l.width) * s.ps;
  try {
    s.pixels.resize(size_t(row * l.height));
    s.mask.resize(l.maskpresent && l.mask ? size_t(int64_t(l.width) * l.height) : 0);
  } catch (const std::bad_alloc&) { return false; }
  for (int32_t y = 0; y < l.height; ++y)
    if (!MemoryRowRead(0, y, int32_t(row - 1), l.pixels, s.pixels.data() + row * y)) return false;
  for (int32_t y = 0; y < l.height && !s.mask.empty(); ++y)
    if (!MemoryRowRead(0, y, l.width - 1, l.mask, s.mask.data() + int64_t(l.width) * y))
      return false;
  return true;
}

float ChannelOf(const uint8_t* p, int32_t c, int32_t size) {
  if (size == 1) return p[c];
  if (size == 2) {
    uint16_t v;
    std::memcpy(&v, p + 2 * c, 2);
    return v;
  }
  float f;
  std::memcpy(&f, p + 4 * c, 4);
  return f;
}

void PutChannel(uint8_t* p, int32_t c, int32_t size, float v) {
  if (size == 4) {
    std::memcpy(p + 4 * c, &v, 4);
  } else if (size == 2) {
    const uint16_t u = uint16_t(std::clamp(RoundFloat(v), 0, 65535));
    std::memcpy(p + 2 * c, &u, 2);
  } else {
    p[c] = uint8_t(std::clamp(RoundFloat(v), 0, 255));
  }
}

// One result pixel from the four around the image point (sx, sy), each
// clamped into the image first. A wholly transparent one of the four takes
// the colour of a neighbour that is not, so that no dark fringe comes in;
// the transparency blends all four.
void SamplePixel(const tcropsource& s, const tpixellayout& lay, int32_t W, int32_t H, float sx,
                 float sy, uint8_t* out, uint8_t* mask) {
  const float fx0 = std::floor(sx), fy0 = std::floor(sy);
  const float fx = sx - fx0, fy = sy - fy0;
  const int32_t ix = int32_t(fx0), iy = int32_t(fy0);
  const int32_t x0 = std::clamp(ix, 0, W - 1), x1 = std::clamp(ix + 1, 0, W - 1);
  const int32_t y0 = std::clamp(iy, 0, H - 1), y1 = std::clamp(iy + 1, 0, H - 1);
  // P00, P10, P01, P11.
  const uint8_t* p[4] = {s.At(x0, y0), s.At(x1, y0), s.At(x0, y1), s.At(x1, y1)};
  const float w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  const int32_t T = lay.transparency;
  if (mask)
    *mask = uint8_t(std::clamp(RoundFloat(w[0] * s.MaskAt(x0, y0) + w[1] * s.MaskAt(x1, y0) +
                                          w[2] * s.MaskAt(x0, y1) + w[3] * s.MaskAt(x1, y1)),
                               0, 255));
  float t = 0;
  for (int32_t k = 0; k < 4; ++k) t += w[k] * float(p[k][T]);
  const int32_t tt = std::clamp(RoundFloat(t), 0, 255);
  std::memcpy(out, s.outside, size_t(s.ps));
  if (tt == 255) return;
  // The neighbour order of each corner: P00 from P01, P10, P11; P10 from
  // P00, P01, P11; P01 from P00, P10, P11; P11 from P00, P01, P10.
  static const int32_t order[4][3] = {{2, 1, 3}, {0, 2, 3}, {0, 1, 3}, {0, 2, 1}};
  const uint8_t* q[4];
  for (int32_t k = 0; k < 4; ++k) {
    q[k] = p[k];
    for (int32_t n = 0; n < 3 && q[k][T] == 255; ++n)
      if (p[order[k][n]][T] != 255) q[k] = p[order[k][n]];
  }
  for (int32_t c = 0; c < lay.colours; ++c) {
    float v = 0;
    for (int32_t k = 0; k < 4; ++k) v += w[k] * ChannelOf(q[k], c, lay.channelsize);
    PutChannel(out, c, lay.channelsize, v);
  }
  out[T] = uint8_t(tt);
}

struct tnewmemory {
  int32_t pixels = 0, mask = 0;
};

}  // namespace

bool ApplyCropFrame(int32_t image, const tcropframe& f) {
  if (!ImageReady(image)) return false;
  timage& img = images[image];
  const int32_t W = f.width, H = f.height;
  if (W < 1 || H < 1 || W > maximageside || H > maximageside) return false;
  const tpixellayout& lay = LayoutOf(img);
  const int32_t ps = img.pixelsize;
  uint8_t pattern[16], maskfill[16];
  TransparentPattern(img, pattern);
  std::memset(maskfill, 255, sizeof maskfill);
  // Every layer's new memory before any old memory goes.
  std::vector<tnewmemory> made(size_t(img.layercount));
  bool ok = true;
  for (int32_t k = 1; k <= img.layercount && ok; ++k) {
    const tlayer& l = Layer(img, k);
    tnewmemory& n = made[size_t(k - 1)];
    if (l.pixels) ok = NewBlock(n.pixels, W, H, ps, pattern) != 0;
    if (ok && l.maskpresent && l.mask) ok = NewBlock(n.mask, W, H, 1, maskfill) != 0;
  }
  // The copy each layer is read into, as large as the largest, had now:
  // once the image changes no allocation is left to fail.
  tcropsource src;
  src.outside = pattern;
  int64_t most = 0, mostmask = 0;
  for (int32_t k = 1; k <= img.layercount; ++k) {
    const tlayer& l = Layer(img, k);
    if (!l.pixels) continue;
    most = std::max(most, int64_t(l.width) * l.height * ps);
    if (l.maskpresent && l.mask) mostmask = std::max(mostmask, int64_t(l.width) * l.height);
  }
  try {
    src.pixels.reserve(size_t(most));
    src.mask.reserve(size_t(mostmask));
  } catch (const std::bad_alloc&) { ok = false; }
  if (!ok) {
    for (tnewmemory& n : made) {
      if (n.pixels) DeallocateMemory(n.pixels);
      if (n.mask) DeallocateMemory(n.mask);
    }
    OutOfMemory();
    return false;
  }
  RecordWholeImage(image, "crop");
  FreeImageComposites(image);
  SetEditTarget(image, editpixels);
  const int32_t oldw = img.width, oldh = img.height;
  float a = f.angle < 0 ? f.angle + 360 : f.angle;
  a = a * float(M_PI) / 180.0f;
  const float c = std::cos(a), s = std::sin(a);
  // The frame's middle in pixel-index coordinates: at angle 0 result pixel
  // (x, y) reads exactly (f.x + x, f.y + y).
  const float mx = float(f.x) + float(W - 1) / 2, my = float(f.y) + float(H - 1) / 2;
  std::vector<uint8_t> row(size_t(W) * size_t(ps)), maskrow(static_cast<size_t>(W));
  ProgressStart("Crop");
  const int32_t total = H * img.layercount;
  int32_t done = 0;
  for (int32_t k = 1; k <= img.layercount; ++k) {
    tlayer& l = Layer(img, k);
    tnewmemory& n = made[size_t(k - 1)];
    if (!n.pixels) continue;
    const bool read = ReadLayer(img, l, src);
    for (int32_t y = 0; y < H; ++y) {
      for (int32_t x = 0; x < W && read; ++x) {
        const float dx = float(x) - float(W - 1) / 2, dy = float(y) - float(H - 1) / 2;
        const float sx = dx * c - dy * s + mx, sy = dx * s + dy * c + my;
        SamplePixel(src, lay, oldw, oldh, sx, sy, row.data() + int64_t(x) * ps,
                    n.mask ? maskrow.data() + x : nullptr);
      }
      if (!read) {
        for (int32_t x = 0; x < W; ++x)
          std::memcpy(row.data() + int64_t(x) * ps, pattern, size_t(ps));
        std::fill(maskrow.begin(), maskrow.end(), uint8_t(255));
      }
      MemoryRowWrite(0, y, W * ps - 1, n.pixels, row.data());
      if (n.mask) MemoryRowWrite(0, y, W - 1, n.mask, maskrow.data());
      ProgressUpdate(++done, total);
    }
    RefreshStatusBar();
    DeallocateMemory(l.pixels);
    l.pixels = n.pixels;
    if (n.mask) {
      DeallocateMemory(l.mask);
      l.mask = n.mask;
    }
    l.x = l.y = 0;
    l.width = W, l.height = H;
    RescanContent(image, k);
  }
  ShiftPlacedRecords(img, f.x, f.y);
  DropSelectionMask(img);
  img.width = W, img.height = H;
  AfterResize(image);
  for (int32_t k = 1; k <= img.layercount; ++k) {
    int32_t a1, b1, a2, b2;
    LiveEffectArea(image, k, 0, 0, W - 1, H - 1, a1, b1, a2, b2);
  }
  Changed(image);
  Render(image);
  if (redrawworkareahook) redrawworkareahook();
  return true;
}

void CropToolCommandsInit() { cropapplyhook = ApplyCropFrame; }

}  // namespace tobra
