#include "effects/blur.h"

#include <algorithm>
#include <cstring>

#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"

namespace tobra {

namespace {

// 8-bit sums: 255 and above saturate, the rest round.
inline uint8_t Saturated(float s) { return s >= 255.0f ? 255 : uint8_t(PluginRound(s)); }

// The sums of one output pixel over the taps -h..h of position j, in the
// order the results are defined by: the taps before the line (all on p[0]),
// the taps past it (all on p[n-1]), then those inside, each group in
// increasing tap order.
template <typename Add>
inline void Taps(const uint8_t* p, int32_t n, int32_t ps, int32_t j, int32_t h, Add add) {
  const uint8_t* first = p;
  const uint8_t* last = p + int64_t(n - 1) * ps;
  for (int32_t i = -h, e = std::min(h, -j - 1); i <= e; ++i) add(first, i);
  for (int32_t i = std::max(-h, n - j); i <= h; ++i) add(last, i);
  for (int32_t i = std::max(-h, -j), e = std::min(h, n - 1 - j); i <= e; ++i)
    add(p + int64_t(j + i) * ps, i);
}

void Line4(const uint8_t* p, uint8_t* r, int32_t n, const float* table, int32_t h) {
  for (int32_t j = 0; j < n; ++j) {
    float s0 = 0, s1 = 0, s2 = 0, so = 0;
    Taps(p, n, 4, j, h, [&](const uint8_t* q, int32_t i) {
      const float* t = table + (i + 128) * 256;
      s0 += t[q[0]];
      s1 += t[q[1]];
      s2 += t[q[2]];
      so += t[255 - q[3]];
    });
    uint8_t* o = r + int64_t(j) * 4;
    o[0] = Saturated(s0);
    o[1] = Saturated(s1);
    o[2] = Saturated(s2);
    o[3] = uint8_t(255 - Saturated(so));
  }
}

void Line8(const uint8_t* p, uint8_t* r, int32_t n, const float* w, int32_t h) {
  for (int32_t j = 0; j < n; ++j) {
    float s[5] = {0, 0, 0, 0, 0};
    Taps(p, n, 8, j, h, [&](const uint8_t* q, int32_t i) {
      const float k = w[100 + i];
      for (int c = 0; c < 4; ++c) s[c] += k * float(q[c]);
      s[4] += k * float(255 - q[4]);
    });
    uint8_t* o = r + int64_t(j) * 8;
    std::memcpy(o, p + int64_t(j) * 8, 8);  // the spare bytes stay
    for (int c = 0; c < 4; ++c) o[c] = Saturated(s[c]);
    o[4] = uint8_t(255 - Saturated(s[4]));
  }
}

void Line16(const uint8_t* p, uint8_t* r, int32_t n, const float* w, int32_t h) {
  for (int32_t j = 0; j < n; ++j) {
    float s[3] = {0, 0, 0}, so = 0;
    Taps(p, n, 16, j, h, [&](const uint8_t* q, int32_t i) {
      const float k = w[100 + i];
      float c[3];
      std::memcpy(c, q, sizeof c);
      for (int m = 0; m < 3; ++m) s[m] += k * c[m];
      so += k * float(255 - q[12]);
    });
    uint8_t* o = r + int64_t(j) * 16;
    std::memcpy(o, p + int64_t(j) * 16, 16);
    std::memcpy(o, s, sizeof s);  // HDR colours stay unclamped
    o[12] = so > 255.0f ? 0 : uint8_t(255 - std::clamp(PluginRound(so), 0, 255));
  }
}

void GaussianOptions(tplgsdk& sdk, int32_t n) { InsertMeter(&sdk, n, "Radius:", 40, 1, 500); }

void ApplyGaussianBlur(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run)) return;
  const int32_t layout = run.layout;
  if (layout != layoutrgb8 && layout != layoutlab8 && layout != layoutcmyk8 && layout != layouthdr)
    return;
  const tplgcolreadproc colread = ColumnReader(sdk, run.pixelsize);
  const tplgcolwriteproc colwrite = ColumnWriter(sdk, run.pixelsize);
  if (!colread || !colwrite || !sdk.getrow || !sdk.putrow || !sdk.readblock || !sdk.writeblock)
    return;
  float w[201];
  const int32_t h = BuildGaussianKernel(EffectValue(run, 0, 40, 1, 500), w);
  const int32_t ps = run.pixelsize, W = run.Width(), H = run.Height();
  const bool bytes4 = ps == 4;
  teffectbuffer table(&sdk, bytes4 ? 65536 * int64_t(sizeof(float)) : 1);
  teffectbuffer source(&sdk, int64_t(std::max(W, H)) * ps);
  teffectbuffer result(&sdk, int64_t(std::max(W, H)) * ps);
  const int64_t rowbytes = int64_t(W) * ps;
  teffectblock block(&sdk, rowbytes * H, int32_t(rowbytes));
  if (!table.p || !source.p || !result.p || !block.handle) return;
  if (bytes4)
    for (int32_t i = -h; i <= h; ++i)
      for (int32_t v = 0; v < 256; ++v)
        table.As<float>()[(i + 128) * 256 + v] = float(v) * w[100 + i];
  auto line = [&](int32_t count) {
    uint8_t* p = source.As<uint8_t>();
    uint8_t* r = result.As<uint8_t>();
    if (bytes4) Line4(p, r, count, table.As<float>(), h);
    else if (ps == 8) Line8(p, r, count, w, h);
    else Line16(p, r, count, w, h);
  };
  const int32_t total = W + H;
  int32_t count = 0;
  for (int32_t y = run.y1; y <= run.y2; ++y) {
    if (!EffectStep(run, count++, total)) return;
    sdk.getrow(run.image, run.layer, run.x1, y, run.x2, source.p);
    line(W);
    sdk.writeblock(result.p, rowbytes, block.handle, int64_t(y - run.y1) * rowbytes);
  }
  for (int32_t x = 0; x < W; ++x) {
    if (!EffectStep(run, count++, total)) return;
    colread(block.handle, int64_t(x) * ps, source.p, H);
    line(H);
    colwrite(result.p, H, block.handle, int64_t(x) * ps);
  }
  for (int32_t y = run.y1; y <= run.y2; ++y) {
    sdk.readblock(block.handle, int64_t(y - run.y1) * rowbytes, result.p, rowbytes);
    sdk.putrow(run.image, run.layer, run.x1, y, run.x2, result.p);
  }
}

}  // namespace

// Only the effects whose routines exist, numbered in this order.
const teffectrow blurrows[] = {
    {"Gaussian blur", effecthasoptions | effectcmyk | effectlab | effecthdr, GaussianOptions,
     ApplyGaussianBlur},
};
const int32_t blurrowcount = int32_t(sizeof blurrows / sizeof blurrows[0]);

}  // namespace tobra
