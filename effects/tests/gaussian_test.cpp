// Gaussian blur through the host, against a literal reference of the
// separable blur in every pixel layout the effect declares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "effects/effectmodule.h"
#include "effects/tests/effect_support.h"
#include "helpers/colorops.h"
#include "helpers/colorops_simd.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/tests/host_support.h"

namespace tobra {
namespace {

using namespace testing;

// Halves go up, so 2.5 gives 3 and -2.5 gives -2. The 0.5 is added in double because a float sum
// could itself round: 0.49999997f + 0.5f is 1.0f and would give 1.
int32_t Round(float s) { return int32_t(std::floor(double(s) + 0.5)); }
// Limits the upper end only, so the sum must not be negative: -1 would wrap to 255.
uint8_t Byte(float s) { return s >= 255.0f ? 255 : uint8_t(Round(s)); }

// One line of n pixels of size ps, read through at(k), blurred into out.
void ReferenceLine(std::vector<uint8_t>& line, int32_t ps, int32_t colours, bool hdr,
                   const float* w, int32_t h) {
  const int32_t n = int32_t(line.size()) / ps;
  // Starting from a copy keeps the pixel bytes that the loop does not write, such as those after
  // byte 12 of an HDR pixel.
  std::vector<uint8_t> out = line;
  for (int32_t j = 0; j < n; ++j) {
    std::vector<int32_t> order;  // positions clamped, in the defined order
    // Float addition depends on its order, so the taps are summed in three groups: before the
    // line, past its end, then inside it. With n = 4, j = 1 and h = 3 the order is -3, -2, then 3,
    // then -1, 0, 1, 2. Another order can change the last bit and with it a rounded byte.
    for (int32_t i = -h; i <= h; ++i)
      if (j + i < 0) order.push_back(i);
    for (int32_t i = -h; i <= h; ++i)
      if (j + i > n - 1) order.push_back(i);
    for (int32_t i = -h; i <= h; ++i)
      if (j + i >= 0 && j + i <= n - 1) order.push_back(i);
    float sum[4] = {0, 0, 0, 0}, opacity = 0;
    for (int32_t i : order) {
      const uint8_t* q = line.data() + size_t(std::clamp(j + i, 0, n - 1)) * ps;
      // The kernel's centre is at index 100, so the 201 entries serve offsets from -100 to 100.
      const float k = w[100 + i];
      for (int32_t c = 0; c < colours; ++c) {
        float v;
        if (hdr) std::memcpy(&v, q + 4 * c, 4);
        else v = float(q[c]);
        // The product gets its own statement so that it is rounded to float before the addition;
        // within one expression a compiler may fuse the two into a single rounding.
        const float product = v * k;
        sum[c] += product;
      }
      // The stored byte is transparency, but the blur sums opacity, 255 minus that byte. In HDR it
      // is still one byte, placed after three 4-byte floats.
      const float product = float(255 - q[hdr ? 12 : colours]) * k;
      opacity += product;
    }
    uint8_t* o = out.data() + size_t(j) * ps;
    for (int32_t c = 0; c < colours; ++c) {
      if (hdr) std::memcpy(o + 4 * c, &sum[c], 4);
      else o[c] = Byte(sum[c]);
    }
    // Rounding happens on the opacity, which decides the halves: 100.5 becomes 101 and is stored
    // as 154, while rounding the transparency 154.5 would store 155.
    o[hdr ? 12 : colours] = uint8_t(255 - Byte(opacity));
  }
  // The line is replaced only when every position is done, because each sum needs the unblurred
  // neighbours.
  line = out;
}

// The whole layer with the rectangle blurred: rows, then columns.
std::vector<uint8_t> Reference(std::vector<uint8_t> layer, int32_t width, int32_t layout,
                               int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t radius) {
  const tpixellayout& l = pixellayouts[layout];
  const int32_t ps = l.pixelsize;
  float w[201];
  const int32_t h = BuildGaussianKernel(radius, w);
  const bool hdr = layout == layouthdr;
  auto at = [&](int32_t x, int32_t y) { return layer.data() + (size_t(y) * width + x) * ps; };
  std::vector<uint8_t> line;
  // The line holds just the rectangle's pixels, so clamping repeats the rectangle's edge and
  // nothing outside it leaks in. Both ends are inclusive.
  for (int32_t y = y1; y <= y2; ++y) {
    line.assign(at(x1, y), at(x2, y) + ps);
    ReferenceLine(line, ps, l.colours, hdr, w, h);
    std::memcpy(at(x1, y), line.data(), line.size());
  }
  // Columns read what the row pass stored, already rounded to bytes in the 8-bit layouts, so
  // swapping the passes could change the result. Each column is gathered into a contiguous line to
  // share ReferenceLine.
  for (int32_t x = x1; x <= x2; ++x) {
    line.clear();
    for (int32_t y = y1; y <= y2; ++y) line.insert(line.end(), at(x, y), at(x, y) + ps);
    ReferenceLine(line, ps, l.colours, hdr, w, h);
    for (int32_t y = y1; y <= y2; ++y) std::memcpy(at(x, y), line.data() + size_t(y - y1) * ps, ps);
  }
  return layer;
}

class GaussianBlurTest : public testing::EffectModuleFixture {
 protected:
  // Puts the vector switch back even when a failed assertion leaves a test early, so that the next
  // test does not inherit the plain forms.
  void TearDown() override {
    colorops_avx2 = wasavx2;
    EffectModuleFixture::TearDown();
  }
  // Read when the fixture is constructed, before a test body can change the switch.
  const bool wasavx2 = colorops_avx2;
};

TEST_F(GaussianBlurTest, TheDescriptorAndItsList) {
  const std::string id = EffectId("Gaussian blur");
  ASSERT_FALSE(id.empty());
  const teffect& e = *effects[FindEffectById(id.substr(1))];
  EXPECT_EQ(e.category, "Blur");
  EXPECT_EQ(e.flags, 0x1181);
  EXPECT_EQ(e.number, 5);
  const int32_t image = NoiseImage(8, 8, colormodergb, 1);
  RunEffect(info, id, image, 0, 0, 7, 7, [](tplginfo& r) {
    ASSERT_EQ(r.paramcount, 1);
    EXPECT_STREQ(std::string(r.params[0].caption.text, r.params[0].caption.length).c_str(),
                 "Radius:");
    ASSERT_EQ(r.params[0].count, 3);
    EXPECT_EQ(r.params[0].values[0].i, 40);
    EXPECT_EQ(r.params[0].values[1].i, 1);
    EXPECT_EQ(r.params[0].values[2].i, 500);
  });
}

TEST_F(GaussianBlurTest, EveryLayoutMatchesTheReference) {
  const std::string id = EffectId("Gaussian blur");
  struct tcase {
    int32_t mode, layout;
    int32_t x1, y1, x2, y2, radius;
  };
  const tcase cases[] = {
      {colormodergb, layoutrgb8, 0, 0, 39, 29, 25},   // the whole layer
      {colormodergb, layoutrgb8, 5, 3, 30, 20, 500},  // inside, cut at 99 taps
      {colormodergb, layoutrgb8, 7, 2, 7, 27, 40},    // one pixel wide
      {colormodelab, layoutlab8, 3, 4, 33, 25, 18},  {colormodecmyk, layoutcmyk8, 2, 1, 36, 27, 33},
      {colormodecmyk, layoutcmyk8, 0, 5, 39, 5, 60},  // one pixel high
      {colormodehdr, layouthdr, 4, 2, 34, 26, 27},   {colormodehdr, layouthdr, 12, 0, 12, 29, 15},
  };
  for (const tcase& c : cases) {
    const int32_t image = NoiseImage(40, 30, c.mode, uint32_t(c.radius) * 7 + 3);
    ASSERT_NE(image, 0);
    // Taken before the run, which blurs this same layer in place.
    const std::vector<uint8_t> before = LayerBytes(image);
    const std::vector<uint8_t> want =
        Reference(before, 40, c.layout, c.x1, c.y1, c.x2, c.y2, c.radius);
    RunEffect(info, id, image, c.x1, c.y1, c.x2, c.y2,
              [&](tplginfo& r) { SetValue(r, 0, c.radius); });
    // Compares the whole layer, so a pixel changed outside the rectangle fails too. A plain bool
    // keeps a failure from printing thousands of bytes.
    EXPECT_TRUE(LayerBytes(image) == want)
        << "mode " << c.mode << " radius " << c.radius << " rect " << c.x1 << "," << c.y1;
    DestroyImage(image);
  }
}

// Wide enough for the vector forms, tails and edges: every thread count and
// the plain forms give the reference's bytes.
TEST_F(GaussianBlurTest, ThreadsAndVectorFormsGiveTheReferenceBytes) {
  const std::string id = EffectId("Gaussian blur");
  struct tcase {
    int32_t x1, y1, x2, y2, radius;
  };
  // The widths are 301, 288, 301 and 213 pixels: 288 divides evenly by 8, 16 and 32, while the odd
  // ones leave a tail.
  const tcase cases[] = {
      {0, 0, 300, 69, 5},
      {3, 2, 290, 66, 40},
      {0, 0, 300, 69, 500},
      {17, 5, 17 + 212, 60, 300},
  };
  for (const tcase& c : cases) {
    const int32_t image = NoiseImage(301, 70, colormodergb, uint32_t(c.radius) + 11);
    ASSERT_NE(image, 0);
    const std::vector<uint8_t> before = LayerBytes(image);
    const std::vector<uint8_t> want =
        Reference(before, 301, layoutrgb8, c.x1, c.y1, c.x2, c.y2, c.radius);
    for (const auto& [threads, vector] : {std::pair{1, true}, {3, true}, {8, true}, {2, false}}) {
      // The previous pass left the layer blurred, so each combination starts again from the same
      // pixels.
      std::vector<uint8_t> rows = before;
      for (int32_t y = 0; y < 70; ++y) LayerRowPut(image, 1, 0, y, 300, rows.data() + y * 301 * 4);
      effectthreads = threads;
      // The switch is never turned on where it was off at the start, as on a processor without
      // AVX2.
      colorops_avx2 = vector && wasavx2;
      RunEffect(info, id, image, c.x1, c.y1, c.x2, c.y2,
                [&](tplginfo& r) { SetValue(r, 0, c.radius); });
      EXPECT_TRUE(LayerBytes(image) == want)
          << "radius " << c.radius << " threads " << threads << " vector " << vector;
    }
    effectthreads = 0;
    colorops_avx2 = wasavx2;
    DestroyImage(image);
  }
}

TEST_F(GaussianBlurTest, EdgeValuesAndCancelLeaveTheLayerAsItWas) {
  const std::string id = EffectId("Gaussian blur");
  const int32_t image = NoiseImage(20, 16, colormodergb, 9);
  const std::vector<uint8_t> before = LayerBytes(image);
  // Radius 1: side weights of about 2e-22 change nothing.
  RunEffect(info, id, image, 0, 0, 19, 15, [](tplginfo& r) { SetValue(r, 0, 1); });
  EXPECT_TRUE(LayerBytes(image) == before);
  // A value past the range is taken as the maximum, never read as it is.
  const std::vector<uint8_t> at500 = Reference(before, 20, layoutrgb8, 0, 0, 19, 15, 500);
  // Needs the radius 1 run to have left the layer unchanged, because the expected bytes were
  // computed from the first snapshot.
  RunEffect(info, id, image, 0, 0, 19, 15, [](tplginfo& r) { SetValue(r, 0, 100000); });
  EXPECT_TRUE(LayerBytes(image) == at500);
  // Cancelled before its first row: nothing written, the run still ends.
  const std::vector<uint8_t> now = LayerBytes(image);
  RunEffect(info, id, image, 0, 0, 19, 15, [](tplginfo& r) { r.cancel = 1; });
  EXPECT_TRUE(LayerBytes(image) == now);
}

TEST_F(GaussianBlurTest, OpaqueStaysOpaqueAndTransparentColoursSpread) {
  const std::string id = EffectId("Gaussian blur");
  const int32_t image = NoiseImage(16, 8, colormodergb, 5, true);
  RunEffect(info, id, image, 0, 0, 15, 7, nullptr);
  const std::vector<uint8_t> opaque = LayerBytes(image);
  for (size_t i = 3; i < opaque.size(); i += 4) ASSERT_EQ(opaque[i], 0);
  // Fully transparent: colours blur, transparency stays full.
  std::vector<uint8_t> row(16 * 4, 255);
  // The first colour byte steps from 0 to 255 between x = 7 and x = 8. All transparency bytes are
  // 255, so any change at the step shows that colours are not weighted by opacity.
  for (int32_t x = 0; x < 8; ++x) row[x * 4] = 0;
  for (int32_t y = 0; y < 8; ++y) LayerRowPut(image, 1, 0, y, 15, row.data());
  RunEffect(info, id, image, 0, 0, 15, 7, nullptr);
  const std::vector<uint8_t> out = LayerBytes(image);
  EXPECT_EQ(out[3], 255);
  // The two pixels beside the step must have moved towards each other.
  EXPECT_GT(out[7 * 4], 0);
  EXPECT_LT(out[8 * 4], 255);
}

}  // namespace
}  // namespace tobra
