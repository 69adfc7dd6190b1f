// The convolution filters and the unsharp mask through the host, against
// literal references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

using tkernel = std::vector<int32_t>;  // 9 or 25 weights, the row above first

// The rectangle filtered from a copy; neighbours clamped to the rectangle.
std::vector<uint8_t> Convolved(const std::vector<uint8_t>& layer, int32_t width, int32_t x1,
                               int32_t y1, int32_t x2, int32_t y2, const tkernel& k,
                               int32_t divisor, bool contours = false) {
  // Sums read from layer and results go to this copy, so no pixel sees a neighbour that is already
  // filtered. Pixels outside the rectangle stay as they were.
  std::vector<uint8_t> out = layer;
  const int32_t size = k.size() == 9 ? 3 : 5, half = size / 2;
  auto at = [&](int32_t x, int32_t y) { return &layer[(size_t(y) * width + x) * 4]; };
  for (int32_t y = y1; y <= y2; ++y)
    for (int32_t x = x1; x <= x2; ++x) {
      int32_t s[4] = {0, 0, 0, 0};
      for (int32_t dy = -half; dy <= half; ++dy)
        for (int32_t dx = -half; dx <= half; ++dx) {
          const uint8_t* q = at(std::clamp(x + dx, x1, x2), std::clamp(y + dy, y1, y2));
          // Weights are stored row by row from the top left: in a 3x3 kernel dy = 0, dx = 1 picks
          // index 5. Transparency is weighted like a colour.
          for (int32_t c = 0; c < 4; ++c) s[c] += k[size_t((dy + half) * size + dx + half)] * q[c];
        }
      uint8_t* o = &out[(size_t(y) * width + x) * 4];
      if (contours) {
        int32_t sum = 0;
        // Each colour is limited before it is added, so a negative response in one cannot cancel a
        // positive one in another. The weighted transparency in s[3] is not used here.
        for (int32_t c = 0; c < 3; ++c) sum += std::clamp(s[c], 0, 255);
        int32_t r, g, b, t;
        // White is laid over the original pixel, more opaque the stronger the edge. A flat area
        // has sum 0 and transparency 255, so nothing changes; the largest sum, 765, gives 765 / 4
        // = 191 and transparency 64.
        BlendPixelOver(o[0], o[1], o[2], o[3], 255, 255, 255, 255 - sum / 4, &r, &g, &b, &t);
        o[0] = uint8_t(r), o[1] = uint8_t(g), o[2] = uint8_t(b), o[3] = uint8_t(t);
        // Skips the plain store below, which would overwrite the composited pixel.
        continue;
      }
      // Divisor 0 means the sum is not divided. The integer division truncates towards zero before
      // the limits apply, so 1234 / 7 gives 176 and -5 / 7 gives 0.
      for (int32_t c = 0; c < 4; ++c)
        o[c] = uint8_t(std::clamp(divisor ? s[c] / divisor : s[c], 0, 255));
    }
  return out;
}

class OtherModuleTest : public testing::EffectModuleFixture {};

TEST_F(OtherModuleTest, OnlyTheEffectsThatRunAreListedInOrder) {
  // Names and flags are matched by position, so a new effect needs an entry at the same place in
  // both lists.
  ExpectEffectRows({"Add noise", "Custom filter 3x3", "Custom filter 5x5", "Diffusion",
                    "Remove noise", "Soften", "Sharpen", "Enhance edges", "Edge strokes",
                    "Detect edges", "Trace contours", "Unsharp mask"},
                   {1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0x1081}, {"Other"});
}

// Memory the host refuses ends the run before it writes, with the host's
// text: heap memory for every effect, paged blocks for those that keep one.
TEST_F(OtherModuleTest, ARefusedAllocationLeavesTheLayerAndSaysSo) {
  for (const char* name : {"Add noise", "Custom filter 3x3", "Custom filter 5x5", "Diffusion",
                           "Remove noise", "Soften", "Sharpen", "Enhance edges", "Edge strokes",
                           "Detect edges", "Trace contours", "Unsharp mask"}) {
    const trefusedrun r = RunRefusingMemory(info, name, true);
    EXPECT_TRUE(r.unchanged) << name;
    EXPECT_EQ(r.message, "Not enough memory to complete the operation...") << name;
  }
  for (const char* name : {"Custom filter 3x3", "Trace contours", "Unsharp mask"}) {
    const trefusedrun r = RunRefusingMemory(info, name, false);
    EXPECT_TRUE(r.unchanged) << name;
    EXPECT_EQ(r.message, "Not enough memory to complete the operation...") << name;
  }
}

TEST_F(OtherModuleTest, FiltersMatchTheReference) {
  // Also the start setting of the 3x3 filter: its case changes no value and expects the layer back
  // unaltered.
  const tkernel identity3 = {0, 0, 0, 0, 1, 0, 0, 0, 0};
  // The weights add up to 158 but the divisor is 154, so flat areas brighten slightly: 200 * 158 /
  // 154 gives 205.
  const tkernel soften = {0,  1, 2, 1, 0,  1, 3, 10, 3, 1, 2, 10, 90,
                          10, 2, 1, 3, 10, 3, 1, 0,  1, 2, 1, 0};
  // The weights add up to 25, the same as the divisor, so flat areas keep their value.
  const tkernel sharpenhigh = {-1, -1, -1, -1, -1, -1, -1, 0,  -1, -1, -1, 0, 45,
                               0,  -1, -1, -1, 0,  -1, -1, -1, -1, -1, -1, -1};
  // The weights add up to 28 against a divisor of 25, which turns a flat 100 into 112. The kernel
  // is not symmetric, so a mirrored or transposed read shows up.
  const tkernel enhance = {-9, 0, 0, 0, 9,  -3, -1, 0, 0, 0, -1, -3, 25,
                           -3, 0, 0, 0, -7, 0,  0,  0, 4, 8, 9,  0};
  // The weights add up to 0, so a flat area turns black.
  const tkernel detect = {1, 1, 1, 1, -8, 1, 1, 1, 1};
  // The pixel up and to the left minus the one down and to the right; equal neighbours give 0.
  const tkernel trace = {1, 0, 0, 0, 0, 0, 0, 0, -1};
  tkernel custom(25);
  // Scatters distinct weights between -20 and 20, starting -20, 17, 13, so that a misplaced cell
  // changes the result.
  for (size_t i = 0; i < 25; ++i) custom[i] = int32_t(i * 37 % 41) - 20;
  struct tcase {
    const char* name;
    tkernel kernel;
    int32_t divisor;
    int32_t x1, y1, x2, y2;
    // Left null where the effect is to run with its start values.
    std::function<void(tplginfo&)> change;
    bool contours;
  };
  const tcase cases[] = {
      {"Custom filter 3x3", identity3, 1, 0, 0, 23, 17, nullptr, false},
      {"Custom filter 5x5", custom, 7, 3, 2, 20, 15,
       [&](tplginfo& r) {
         // Each cell takes three consecutive values, the weight first, so cell c is at index 3 *
         // c.
         for (int32_t c = 0; c < 25; ++c) r.params[0].values[3 * c].i = custom[size_t(c)];
         SetValue(r, 1, 7);
       },
       false},
      {"Soften", soften, 154, 2, 2, 21, 14, nullptr, false},
      {"Sharpen", sharpenhigh, 25, 0, 3, 23, 9, [](tplginfo& r) { r.params[0].values[2].i = 3; },
       false},
      {"Enhance edges", enhance, 25, 4, 4, 4, 16, nullptr, false},  // one pixel wide
      {"Detect edges", detect, 0, 1, 1, 22, 16, nullptr, false},
      {"Trace contours", trace, 0, 2, 3, 19, 13, nullptr, true},
  };
  for (const tcase& c : cases) {
    const int32_t image = NoiseImage(24, 18, colormodergb, 11);
    // Computed before the run, while the layer still holds the noise.
    const std::vector<uint8_t> want =
        Convolved(LayerBytes(image), 24, c.x1, c.y1, c.x2, c.y2, c.kernel, c.divisor, c.contours);
    RunEffect(info, EffectId(c.name), image, c.x1, c.y1, c.x2, c.y2, c.change);
    EXPECT_TRUE(LayerBytes(image) == want) << c.name;
    DestroyImage(image);
  }
}

TEST_F(OtherModuleTest, FlatAreasAndOutOfRangeValues) {
  // The expected bytes follow from each kernel's sum of weights, since every neighbour has the
  // same value.
  struct tcase {
    const char* name;
    uint8_t flat, want;
  };
  const tcase cases[] = {
      {"Soften", 154, 158},     {"Soften", 200, 205},    {"Enhance edges", 100, 112},
      {"Edge strokes", 90, 90}, {"Detect edges", 77, 0}, {"Trace contours", 60, 60},
  };
  for (const tcase& c : cases) {
    const int32_t image = CreateImage(9, 7, "flat", 72.0f, 0, colormodergb);
    CreateLayer(image, 9, 7, c.flat, c.flat, c.flat, 0);
    RunEffect(info, EffectId(c.name), image, 0, 0, 8, 6, nullptr);
    const std::vector<uint8_t> out = LayerBytes(image);
    // Pixel 30 is column 3 of row 3 in a layer 9 wide, far enough from the edges for a 5x5 kernel
    // to fit.
    EXPECT_EQ(out[4 * 30], c.want) << c.name << " " << int(c.flat);
    DestroyImage(image);
  }
  // A divider of 0 and cells past their range are taken at their limits.
  const int32_t image = NoiseImage(10, 10, colormodergb, 4);
  const std::vector<uint8_t> before = LayerBytes(image);
  tkernel k(9, 0);
  // The limit the cell is expected to fall back to. With divisor 1 every nonzero byte becomes 255
  // and zero stays 0.
  k[4] = 255;
  const std::vector<uint8_t> want = Convolved(before, 10, 0, 0, 9, 9, k, 1);
  RunEffect(info, EffectId("Custom filter 3x3"), image, 0, 0, 9, 9, [](tplginfo& r) {
    // Index 12 is the weight of cell 4, the centre of the 3x3 grid.
    r.params[0].values[12].i = 100000;
    SetValue(r, 1, 0);
  });
  EXPECT_TRUE(LayerBytes(image) == want);
}

// The unsharp mask's literal form: rows, then columns, then the mix.
std::vector<uint8_t> Unsharp(const std::vector<uint8_t>& layer, int32_t width, int32_t layout,
                             int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amount,
                             int32_t radius) {
  const tpixellayout& l = pixellayouts[layout];
  const int32_t ps = l.pixelsize, t = l.transparency;
  const bool hdr = layout == layouthdr;
  float w[201];
  const int32_t d = BuildGaussianKernel(radius, w);
  auto colour = [&](const uint8_t* p, int32_t c) {
    float v;
    if (hdr) std::memcpy(&v, p + 4 * c, 4);
    else v = float(p[c]);
    return v;
  };
  // HDR values are stored as they are. For bytes, the blur limits large sums before rounding,
  // while the mix rounds first and then limits both ends, because sharpening can leave the range
  // either way.
  auto store = [&](uint8_t* p, int32_t c, float v, bool rounded) {
    if (hdr) std::memcpy(p + 4 * c, &v, 4);
    else
      p[c] = rounded ? uint8_t(v > 255.0f ? 255 : std::max(PluginRound(v), 0))
                     : uint8_t(std::clamp(PluginRound(v), 0, 255));
  };
  auto blur = [&](std::vector<uint8_t>& line) {
    const int32_t n = int32_t(line.size()) / ps;
    std::vector<uint8_t> out = line;
    for (int32_t j = 0; j < n; ++j) {
      float s[4] = {0, 0, 0, 0}, o = 0;
      // The taps are summed strictly from left to right, clamped ones included. Float sums depend
      // on the order, so this must stay the order the effect uses.
      for (int32_t k = -d; k <= d; ++k) {
        const uint8_t* q = &line[size_t(std::clamp(j + k, 0, n - 1)) * ps];
        for (int32_t c = 0; c < l.colours; ++c) {
          const float product = w[100 + k] * colour(q, c);
          s[c] += product;
        }
        // Transparency is blurred as opacity and turned back after rounding, so halves are decided
        // on the opacity side.
        const float product = w[100 + k] * float(255 - q[t]);
        o += product;
      }
      for (int32_t c = 0; c < l.colours; ++c) store(&out[size_t(j) * ps], c, s[c], true);
      out[size_t(j) * ps + t] = uint8_t(255 - (o > 255.0f ? 255 : PluginRound(o)));
    }
    // Replaced only after the last position, as every sum reads unblurred pixels.
    line = out;
  };
  std::vector<uint8_t> blurred = layer, line;
  auto at = [&](std::vector<uint8_t>& v, int32_t x, int32_t y) {
    return &v[(size_t(y) * width + x) * ps];
  };
  // The rows must be finished first: the column pass reads their stored results, rounded in the
  // 8-bit layouts.
  for (int32_t y = y1; y <= y2; ++y) {
    line.assign(at(blurred, x1, y), at(blurred, x2, y) + ps);
    blur(line);
    std::memcpy(at(blurred, x1, y), line.data(), line.size());
  }
  for (int32_t x = x1; x <= x2; ++x) {
    line.clear();
    for (int32_t y = y1; y <= y2; ++y)
      line.insert(line.end(), at(blurred, x, y), at(blurred, x, y) + ps);
    blur(line);
    for (int32_t y = y1; y <= y2; ++y)
      std::memcpy(at(blurred, x, y), &line[size_t(y - y1) * ps], ps);
  }
  // at() takes a vector it may write to, which the const layer is not.
  std::vector<uint8_t> src = layer;
  // Amount 25 is a factor of 1 and returns the original colour; 50 doubles the difference from the
  // blur.
  const float a = float(amount) / 25.0f;
  for (int32_t y = y1; y <= y2; ++y)
    for (int32_t x = x1; x <= x2; ++x)
      for (int32_t c = 0; c < l.colours; ++c) {
        const float b = colour(at(blurred, x, y), c), u = colour(at(src, x, y), c);
        // With u = 100, b = 90 and amount 50 this stores 10 * 2 + 90 = 110. Writing over blurred
        // is fine because each mix needs only its own pixel. Transparency is not mixed, so the
        // result keeps the blurred one.
        store(at(blurred, x, y), c, (u - b) * a + b, false);
      }
  return blurred;
}

// Wide enough for the vector forms and their tails, tall enough for several
// parts: every thread count and the plain forms give the references' bytes.
TEST_F(OtherModuleTest, WideRectanglesOnEveryThreadCountAndForm) {
  tkernel custom(25);
  for (size_t i = 0; i < 25; ++i) custom[i] = int32_t(i * 37 % 41) - 20;
  const tkernel detect = {1, 1, 1, 1, -8, 1, 1, 1, 1};
  struct tcase {
    const char* name;
    int32_t x1, y1, x2, y2, value, radius;  // custom: the divisor; unsharp: the amount
  };
  const tcase cases[] = {
      {"Custom filter 5x5", 0, 0, 300, 149, 7, 0}, {"Custom filter 5x5", 5, 3, 282, 140, 1, 0},
      {"Detect edges", 2, 1, 299, 148, 0, 0},      {"Unsharp mask", 0, 0, 300, 149, 50, 10},
      {"Unsharp mask", 7, 2, 296, 141, 100, 200},  {"Trace contours", 3, 2, 297, 146, 0, 0},
  };
  const tkernel trace = {1, 0, 0, 0, 0, 0, 0, 0, -1};
  const bool wasavx2 = colorops_avx2;
  for (const tcase& c : cases) {
    // A radius marks the unsharp rows of the table. Among the rest, a nonzero value marks the
    // custom filter, and the name separates the other two.
    const bool unsharp = c.radius != 0;
    const int32_t image = NoiseImage(301, 150, colormodergb, uint32_t(c.value) + 5);
    const std::vector<uint8_t> before = LayerBytes(image);
    const std::vector<uint8_t> want =
        unsharp   ? Unsharp(before, 301, layoutrgb8, c.x1, c.y1, c.x2, c.y2, c.value, c.radius)
        : c.value ? Convolved(before, 301, c.x1, c.y1, c.x2, c.y2, custom, c.value)
        : c.name == std::string("Trace contours")
            ? Convolved(before, 301, c.x1, c.y1, c.x2, c.y2, trace, 0, true)
            : Convolved(before, 301, c.x1, c.y1, c.x2, c.y2, detect, 0);
    for (const auto& [threads, vector] : {std::pair{1, true}, {3, true}, {2, false}}) {
      // Each run filters the layer in place, so the noise is put back before the next combination.
      for (int32_t y = 0; y < 150; ++y)
        LayerRowPut(image, 1, 0, y, 300, const_cast<uint8_t*>(before.data()) + y * 301 * 4);
      effectthreads = threads;
      // Off stays off where the processor or the build gave no AVX2 at the start.
      colorops_avx2 = vector && wasavx2;
      // Detect edges and Trace contours match neither branch and run as they are listed.
      RunEffect(info, EffectId(c.name), image, c.x1, c.y1, c.x2, c.y2, [&](tplginfo& r) {
        if (unsharp) {
          SetValue(r, 0, c.value);
          SetValue(r, 1, c.radius);
        } else if (c.value) {
          for (int32_t k = 0; k < 25; ++k) r.params[0].values[3 * k].i = custom[size_t(k)];
          SetValue(r, 1, c.value);
        }
      });
      EXPECT_TRUE(LayerBytes(image) == want)
          << c.name << " " << c.x1 << " threads " << threads << " vector " << vector;
    }
    // Both switches are global and this fixture adds no TearDown of its own, so they are put back
    // here before the next case.
    effectthreads = 0;
    colorops_avx2 = wasavx2;
    DestroyImage(image);
  }
}

TEST_F(OtherModuleTest, UnsharpMaskInEveryLayoutItDeclares) {
  const std::string id = EffectId("Unsharp mask");
  struct tcase {
    int32_t mode, layout, x1, y1, x2, y2, amount, radius;
  };
  const tcase cases[] = {
      {colormodergb, layoutrgb8, 0, 0, 29, 19, 50, 10},
      {colormodergb, layoutrgb8, 3, 2, 25, 17, 100, 200},
      {colormodergb, layoutrgb8, 9, 0, 9, 19, 13, 35},
      {colormodecmyk, layoutcmyk8, 2, 3, 27, 16, 70, 22},
      {colormodehdr, layouthdr, 1, 1, 28, 18, 40, 30},
  };
  for (const tcase& c : cases) {
    const int32_t image = NoiseImage(30, 20, c.mode, uint32_t(c.radius));
    const std::vector<uint8_t> want =
        Unsharp(LayerBytes(image), 30, c.layout, c.x1, c.y1, c.x2, c.y2, c.amount, c.radius);
    RunEffect(info, id, image, c.x1, c.y1, c.x2, c.y2, [&](tplginfo& r) {
      // A failed assertion in here leaves only the callback; the run itself goes on.
      ASSERT_EQ(r.paramcount, 2);
      // The start values are checked before the lines below overwrite them.
      EXPECT_EQ(r.params[0].values[0].i, 50);
      EXPECT_EQ(r.params[1].values[0].i, 10);
      SetValue(r, 0, c.amount);
      SetValue(r, 1, c.radius);
    });
    EXPECT_TRUE(LayerBytes(image) == want) << "mode " << c.mode << " radius " << c.radius;
    DestroyImage(image);
  }
  // Amount 25 gives the colours back; a cancelled run writes nothing.
  const int32_t image = NoiseImage(12, 12, colormodergb, 2, true);
  const std::vector<uint8_t> before = LayerBytes(image);
  RunEffect(info, id, image, 0, 0, 11, 11, [](tplginfo& r) { SetValue(r, 0, 25); });
  EXPECT_TRUE(LayerBytes(image) == before);
  RunEffect(info, id, image, 0, 0, 11, 11, [](tplginfo& r) { r.cancel = 1; });
  EXPECT_TRUE(LayerBytes(image) == before);
}

}  // namespace

// ---- Noise ---------------------------------------------------------------------

tplgsdk& OtherSdk() { return effectstates[effectmoduleother].sdk; }

// Each pixel's negative composited over it with transparency 255 - draw,
// the menu's channels kept.
std::vector<uint8_t> Noised(std::vector<uint8_t> layer, int32_t width, int32_t x1, int32_t y1,
                            int32_t x2, int32_t y2, uint32_t amount, int32_t channel,
                            tdraws& draws) {
  for (int32_t y = y1; y <= y2; ++y)
    for (int32_t x = x1; x <= x2; ++x) {
      uint8_t* p = &layer[(size_t(y) * width + x) * 4];
      // One draw for each pixel in reading order, whatever the channel, so the sequence depends
      // only on the rectangle. The caller's draws advance with it.
      const int32_t v = int32_t(draws(amount));
      int32_t c[4];
      // A draw of 0 makes the negative fully transparent and leaves the pixel; larger draws let
      // more of it through.
      BlendPixelOver(p[0], p[1], p[2], p[3], 255 - p[0], 255 - p[1], 255 - p[2], 255 - v, &c[0],
                     &c[1], &c[2], &c[3]);
      // Channel 1 keeps all three colours, while 2, 3 and 4 keep the first, second or third. The
      // transparency byte is never written.
      for (int32_t k = 0; k < 3; ++k)
        if (channel == 1 || channel == k + 2) p[k] = uint8_t(c[k]);
    }
  return layer;
}

// In place on the whole layer: ox drawn before oy, both limited to the
// rectangle, all four bytes copied.
std::vector<uint8_t> Diffused(std::vector<uint8_t> layer, int32_t width, int32_t x1, int32_t y1,
                              int32_t x2, int32_t y2, int32_t dx, int32_t dy, tdraws& draws) {
  for (int32_t y = y1; y <= y2; ++y)
    for (int32_t x = x1; x <= x2; ++x) {
      const int32_t i = x - x1, w = x2 - x1 + 1;
      // For dx = 8 a draw from 0 to 8 gives offsets from -4 to 4; for dx = 1 the half is 0 and the
      // offset is 0 or 1. Separate statements fix which draw comes first, which arguments of one
      // call would not.
      const int32_t ox = std::clamp(i - dx / 2 + int32_t(draws(uint32_t(dx + 1))), 0, w - 1);
      const int32_t oy = std::clamp(y - dy / 2 + int32_t(draws(uint32_t(dy + 1))), y1, y2);
      // Working in place means a source above or to the left may already have been replaced, so
      // the result depends on going through the pixels in this order.
      std::memcpy(&layer[(size_t(y) * width + x) * 4], &layer[(size_t(oy) * width + x1 + ox) * 4],
                  4);
    }
  return layer;
}

TEST_F(OtherModuleTest, AddNoiseAndDiffusionDrawAsOneThreadWouldOnEveryThreadCount) {
  struct tcase {
    const char* name;
    int32_t x1, y1, x2, y2, a, b;  // amount and channel, or the distances
  };
  const tcase cases[] = {
      {"Add noise", 0, 0, 69, 80, 32, 1},    {"Add noise", 5, 7, 60, 71, 128, 3},
      {"Add noise", 9, 0, 9, 80, 77, 2},     {"Add noise", 0, 40, 69, 40, 100, 4},
      {"Add noise", 2, 2, 50, 50, 64, 9},    {"Diffusion", 0, 0, 69, 80, 8, 8},
      {"Diffusion", 4, 6, 61, 70, 1, 1},     {"Diffusion", 3, 2, 40, 75, 3, 5},
      {"Diffusion", 10, 10, 30, 20, 64, 64}, {"Diffusion", 7, 3, 7, 3, 8, 8},
  };
  for (const tcase& c : cases) {
    const bool noise = std::strcmp(c.name, "Add noise") == 0;
    // Opaque for one amount: its pixels take the opaque path.
    const int32_t image = NoiseImage(70, 81, colormodergb, uint32_t(c.a * 7 + c.x1), c.a == 32);
    const std::vector<uint8_t> before = LayerBytes(image);
    tdraws draws{0x9e3779b9u};
    // A channel past 4, as in the case with 9, is expected to act like 1.
    const std::vector<uint8_t> want =
        noise ? Noised(before, 70, c.x1, c.y1, c.x2, c.y2, uint32_t(c.a), c.b <= 4 ? c.b : 1, draws)
              : Diffused(before, 70, c.x1, c.y1, c.x2, c.y2, c.a, c.b, draws);
    for (int32_t threads : {1, 4}) {
      for (int32_t y = 0; y < 81; ++y)
        LayerRowPut(image, 1, 0, y, 69, const_cast<uint8_t*>(before.data()) + y * 70 * 4);
      effectthreads = threads;
      // A run moves the seed on, so it is reset to the reference's start before each one.
      OtherSdk().seed = 0x9e3779b9u;
      RunEffect(info, EffectId(c.name), image, c.x1, c.y1, c.x2, c.y2, [&](tplginfo& r) {
        ASSERT_EQ(r.paramcount, 2);
        EXPECT_EQ(r.params[0].values[0].i, noise ? 32 : 8);
        EXPECT_EQ(r.params[1].values[0].i, noise ? 1 : 8);
        SetValue(r, 0, c.a);
        SetValue(r, 1, c.b);
      });
      EXPECT_TRUE(LayerBytes(image) == want) << c.name << " " << c.x1 << " threads " << threads;
      // An equal end seed shows that the run consumed the same draws as the reference, so a later
      // run would continue identically.
      EXPECT_EQ(OtherSdk().seed, draws.seed) << c.name << " " << c.x1 << " threads " << threads;
    }
    effectthreads = 0;
    DestroyImage(image);
  }
}

TEST_F(OtherModuleTest, AddNoiseEdgeValues) {
  // 127 and 128 stay at any amount; amount 1 changes nothing; a fully
  // transparent pixel takes its negative and stays transparent. The draws
  // are seeded: a draw of 0 lays its negative on fully transparent, which
  // changes nothing, and the clock's seed gave one about once a thousand runs.
  const int32_t image = CreateImage(4, 1, "n", 72.0f, 2, colormodergb);
  uint8_t row[16] = {127, 128, 127, 0, 128, 127, 128, 0, 10, 200, 30, 0, 10, 200, 30, 255};
  for (int32_t amount : {1, 128}) {
    OtherSdk().seed = 0x9e3779b9u;
    LayerRowPut(image, 1, 0, 0, 3, row);
    RunEffect(info, EffectId("Add noise"), image, 0, 0, 3, 0,
              [&](tplginfo& r) { SetValue(r, 0, amount); });
    const std::vector<uint8_t> got = LayerBytes(image);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 8, row)) << amount;
    // At amount 128 the third pixel is left unchecked, because its result depends on the draw.
    if (amount == 1) {
      EXPECT_TRUE(std::equal(got.begin(), got.end(), row));
    } else {
      EXPECT_EQ(got[15], 255);
      // The negative of 10, 200, 30 is 245, 55, 225.
      EXPECT_EQ(got[12], 245);
      EXPECT_EQ(got[13], 55);
      EXPECT_EQ(got[14], 225);
    }
  }
  DestroyImage(image);
}

TEST_F(OtherModuleTest, RemoveNoisePairsAndRows) {
  struct tpair {
    uint8_t a, b, wanta, wantb;
  };
  // The pairs cover each step and its limit: a difference of 40 moves both by 16, to 116 and 124,
  // while exactly 16 changes nothing because the comparison is strict.
  const tpair pairs[] = {{0, 255, 32, 223},    {100, 140, 116, 124}, {100, 120, 108, 112},
                         {100, 116, 100, 116}, {255, 0, 223, 32},    {140, 100, 124, 116}};
  const int32_t image = CreateImage(2, 1, "n", 72.0f, 2, colormodergb);
  for (const tpair& p : pairs) {
    // The transparencies 7 and 9 differ and must come back as they are.
    uint8_t row[8] = {p.a, p.a, p.a, 7, p.b, p.b, p.b, 9};
    LayerRowPut(image, 1, 0, 0, 1, row);
    RunEffect(info, EffectId("Remove noise"), image, 0, 0, 1, 0, nullptr);
    const std::vector<uint8_t> want = {p.wanta, p.wanta, p.wanta, 7, p.wantb, p.wantb, p.wantb, 9};
    EXPECT_TRUE(LayerBytes(image) == want) << int(p.a) << " " << int(p.b);
  }
  DestroyImage(image);
  // Rows of noise: each changed pixel enters the next pair; one pixel wide
  // changes nothing.
  const int32_t noisy = NoiseImage(37, 20, colormodergb, 11);
  std::vector<uint8_t> want = LayerBytes(noisy);
  const int32_t x1 = 3, x2 = 33;
  for (int32_t y = 2; y <= 17; ++y)
    for (int32_t x = x1; x < x2; ++x)
      for (int32_t c = 0; c < 3; ++c) {
        uint8_t& a = want[(size_t(y) * 37 + x) * 4 + c];
        uint8_t& b = want[(size_t(y) * 37 + x + 1) * 4 + c];
        // Twice the step is always less than the difference, 64 against at least 65, 32 against 33
        // and 16 against 17. The two values therefore approach without crossing, and neither can
        // leave the byte range.
        const int32_t d = std::abs(a - b), step = d > 64 ? 32 : d > 32 ? 16 : d > 16 ? 8 : 0;
        const int32_t sign = a > b ? -1 : 1;
        a = uint8_t(a + sign * step);
        b = uint8_t(b - sign * step);
      }
  for (int32_t threads : {1, 3}) {
    const std::vector<uint8_t> before = LayerBytes(noisy);
    effectthreads = threads;
    RunEffect(info, EffectId("Remove noise"), noisy, 9, 0, 9, 19, nullptr);
    EXPECT_TRUE(LayerBytes(noisy) == before);
    // Filtered once only, since a second run would smooth the smoothed rows again and no longer
    // match want. The pass with three threads checks the rectangle one pixel wide.
    if (threads == 1) RunEffect(info, EffectId("Remove noise"), noisy, x1, 2, x2, 17, nullptr);
    EXPECT_TRUE(LayerBytes(noisy) == want);
  }
  effectthreads = 0;
  DestroyImage(noisy);
}

// The module keeps one row cache: Diffusion caches its rows apart from it,
// so another run's cache (another image, the explorer) is left as it is.
TEST_F(OtherModuleTest, DiffusionLeavesTheModulesRowCacheAlone) {
  const int32_t image = NoiseImage(30, 30, colormodergb, 4);
  const int32_t other = NoiseImage(30, 30, colormodergb, 5);
  const auto diffusion = EffectId("Diffusion");
  // A first run gives the module its host services, which the cache needs.
  const int32_t first = NoiseImage(4, 4, colormodergb, 6);
  RunEffect(info, diffusion, first, 0, 0, 3, 3, nullptr);
  DestroyImage(first);
  ASSERT_TRUE(RowCacheCreate(&OtherSdk(), other, 3, 30, 1));
  // Kept to compare the address later: a cache that was freed and built anew would normally show
  // another one.
  const tplgrowslot* slots = OtherSdk().slots;
  // The result counts slots from 1, hence the s - 1 when the slot is looked up below.
  const int32_t s = RowCacheFetch(&OtherSdk(), other, 1, 0, 12, 29);
  RunEffect(info, diffusion, image, 0, 0, 29, 29, nullptr);
  EXPECT_EQ(OtherSdk().slots, slots);
  EXPECT_EQ(OtherSdk().slotcount, 3);
  // The same slot number for row 12, together with the slot's y, shows that the cached row was
  // neither dropped nor replaced.
  EXPECT_EQ(RowCacheFetch(&OtherSdk(), other, 1, 0, 12, 29), s);
  EXPECT_EQ(OtherSdk().slots[s - 1].y, 12);
  RowCacheFree(&OtherSdk());
  DestroyImage(image);
  DestroyImage(other);
}

}  // namespace tobra
