// The deformation module through the host: its rows and lists, every warp
// against a plain reference of its rule on noise, in rectangles inside the
// layer, at its border and one pixel wide or high, and the edge cases of
// the samplers, the maps and the tiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "effects/effectmodule.h"
#include "effects/tests/effect_support.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"
#include "plugins/tests/host_support.h"

namespace tobra {
namespace {

using namespace testing;
using testing::trect;  // not the toolkit's

constexpr float pi = std::numbers::pi_v<float>;

// Inside the layer, at its border, one pixel wide, one high, one pixel.
constexpr int32_t imagew = 41, imageh = 33;
// Corners are inclusive, so the widths and heights are 26 x 19, the whole 41 x 33, 1 x 25, 37 x 1
// and 1 x 1. The uneven sides matter: halves such as 19 / 2 = 9 are truncated, and the references
// must truncate in the same places.
const trect rects[] = {
    {5, 4, 30, 22}, {0, 0, imagew - 1, imageh - 1}, {9, 3, 9, 27}, {2, 11, 38, 11}, {7, 7, 7, 7}};

// A layer of 4-byte pixels, rows top first.
struct tpicture {
  // The bytes are owned by value, so `tpicture want = before` is an independent copy and drawing
  // into one leaves the other alone. A pointer from At lasts only until bytes is reassigned or
  // resized.
  std::vector<uint8_t> bytes;
  int32_t width;
  // No bounds check: callers clamp first. In a 41-wide picture (7, 7) is byte (7 * 41 + 7) * 4 =
  // 1176. The cast widens the product, but a negative y would wrap to a huge index.
  uint8_t* At(int32_t x, int32_t y) { return &bytes[(size_t(y) * width + x) * 4]; }
};

inline uint8_t Byte(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

// The resampling rule: four samples, edge repeated inside the rectangle.
void Bilinear(tpicture& src, const trect& r, float sx, float sy, float zero, bool halfup,
              uint8_t* out) {
  // Floor rather than a plain cast, which would round negative positions towards zero. The
  // position must already be clamped into r, since ix and iy themselves are not checked against
  // it.
  const int32_t ix = int32_t(std::floor(sx)), iy = int32_t(std::floor(sy));
  float fx = sx - std::floor(sx), fy = sy - std::floor(sy);
  // A whole position gets the fraction `zero` instead of 0, so even an unmoved pixel is mixed with
  // its neighbours. With 0.4 on both axes the weights become 0.36, 0.24, 0.24 and 0.16. Passing 0
  // turns this off.
  if (zero > 0 && fx == 0) fx = zero;
  if (zero > 0 && fy == 0) fy = zero;
  const uint8_t* p00 = src.At(ix, iy);
  // A missing neighbour is replaced by p00, not by the nearest existing one. In the last column
  // p01 may still be a real pixel while p10 and p11 are both p00.
  const uint8_t* p01 = iy < r.y2 ? src.At(ix, iy + 1) : p00;
  const uint8_t* p10 = ix < r.x2 ? src.At(ix + 1, iy) : p00;
  const uint8_t* p11 = iy < r.y2 && ix < r.x2 ? src.At(ix + 1, iy + 1) : p00;
  const float w00 = (1 - fx) * (1 - fy), w01 = (1 - fx) * fy, w10 = fx * (1 - fy), w11 = fx * fy;
  for (int32_t b = 0; b < 4; ++b) {
    const float s =
        float(p00[b]) * w00 + float(p01[b]) * w01 + float(p10[b]) * w10 + float(p11[b]) * w11;
    // The two roundings differ only on ties: 2.5 gives 3 with halfup, and 2 without it, as
    // nearbyint goes to the even number in the default rounding mode.
    out[b] = Byte(halfup ? int32_t(std::floor(double(s) + 0.5)) : int32_t(std::nearbyint(s)));
  }
}

// The pattern the host hands over while a test sets one.
const tplgpattern* testpattern = nullptr;
// The hook is a plain function without context, so the pattern travels through a global. What
// testpattern points at has to outlive the effect run.
void* TestPattern() { return const_cast<tplgpattern*>(testpattern); }

// Fixture for the whole module. Run produces the layer before and after an effect, Expected builds
// the reference from the layer before, and EXPECT_PICTURE compares the two. The pattern hook is
// installed for every test, and yields null until a test sets testpattern.
class DeformTest : public testing::EffectModuleFixture {
 protected:
  DeformTest() : EffectModuleFixture(imagew, imageh, 5) {}
  void SetUp() override {
    EffectModuleFixture::SetUp();
    currentpatternhook = TestPattern;
  }
  void TearDown() override {
    currentpatternhook = nullptr;
    // Tests point this at a local pattern that is gone by now, so it is cleared before a later
    // test can hand it to the host.
    testpattern = nullptr;
    EffectModuleFixture::TearDown();
  }
  // Runs the effect on a fresh noise image of that seed over r with the
  // values set; the layer before and after.
  void Run(const std::string& name, const trect& r, const std::vector<std::pair<int, int>>& values,
           tpicture& before, tpicture& after, uint32_t seed = 5, bool opaque = false) {
    // Seed and opacity are members the base class holds, so they are set before its Run is called.
    // The parameters `opaque` and `before` hide members of the same names, hence `this->`.
    noise = seed;
    this->opaque = opaque;
    const auto set = [&](tplginfo& i) {
      for (auto [k, v] : values) SetValue(i, k, v);
    };
    after = {EffectModuleFixture::Run(name, r, set), imagew};
    // The member is read only after the base Run has returned, so the picture belongs to this run
    // and not to the previous one.
    before = {this->before, imagew};
  }
  // The reference: before with each pixel of r made by make(x, y, out).
  tpicture Expected(tpicture& before, const trect& r,
                    const std::function<void(int32_t, int32_t, uint8_t*)>& make) {
    // Starting from a copy of the whole layer means pixels outside r are expected unchanged, so an
    // effect that writes past its rectangle fails the comparison. The make functions sample
    // `before`, not this copy, which keeps the result independent of the order of the loops.
    tpicture out = before;
    for (int32_t y = r.y1; y <= r.y2; ++y)
      for (int32_t x = r.x1; x <= r.x2; ++x) make(x, y, out.At(x, y));
    return out;
  }
};

// Compares the whole layer, not just the rectangle. Call sites append `<<` text, so the expansion
// has to stay something a message can be streamed into.
#define EXPECT_PICTURE(got, want) EXPECT_LAYER((got).bytes, (want).bytes, imagew, "")

// The position in the table is part of the test: row i must carry effect number i + 1. Inserting
// or moving a row therefore changes the numbers expected of all rows after it.
TEST_F(DeformTest, TheModuleListsItsElevenEffectsWithTheirFlagsAndOptions) {
  EffectId("");
  struct trow {
    const char* name;
    int32_t flags;
    std::vector<std::string> captions;
  } const rows[] = {
      {"Lens", 0x21, {"Radius:", "Center X:", "Center Y:"}},
      {"Pattern displace", 0x5, {"Turbulence:", "Blur:", "X Offset:", "Y Offset:"}},
      {"Rotozoomer",
       0x21,
       {"Angle:", "Distance:", "Draw mode:", "Effect:", "Center X:", "Center Y:",
        "Mirror even tiles"}},
      {"Twirl", 0x21, {"Angle:"}},
      {"Water ripples", 0x21, {"Amplitude:", "Frequency:"}},
      {"Wave distort",
       0x1,
       {"Frequency X:", "Amplitude X:", "Frequency Y:", "Amplitude Y:", "Offset X:", "Offset Y:",
        "Edges:"}},
      {"Wind", 0x1, {"Wind power:", "Frequency:"}},
      {"Zig Zag", 0x1, {"Pattern size:"}},
      {"Glass", 0x1, {"Turbulence:", "Blur:", "Height:"}},
      {"Blinds", 0x21, {"Width:", "Hilight:", "Direction:"}},
      {"Radial pixelate", 0x21, {"Rays:", "Circles:", "Twirl:", "Position X:", "Position Y:"}},
  };
  const uint8_t pixels[12] = {};
  const tplgpattern pattern{2, 2, pixels};
  // The size is chosen apart from the other tests because the ranges checked at the end derive
  // from it: 50 x 40 gives centres of -49 to 49 and -39 to 39.
  const int32_t image = NoiseImage(50, 40, colormodergb, 1);
  for (int32_t i = 0; i < 11; ++i) {
    const int32_t e = FindEffectById(EffectId(rows[i].name).substr(1));
    ASSERT_NE(e, 0) << rows[i].name;
    EXPECT_EQ(effects[e]->number, i + 1);
    EXPECT_EQ(effects[e]->flags, rows[i].flags) << rows[i].name;
    EXPECT_EQ(effects[e]->category, "Deformation");
    auto lock = PluginRunLock();
    AskForList(info, EffectId(rows[i].name), image,
               [&](tplginfo& r) { r.pattern = const_cast<tplgpattern*>(&pattern); });
    // An assertion rather than an expectation, since the loop below indexes the captions by the
    // effect's own count and would run past the row if that were larger.
    ASSERT_EQ(info.paramcount, int32_t(rows[i].captions.size())) << rows[i].name;
    for (int32_t k = 0; k < info.paramcount; ++k)
      EXPECT_EQ(std::string(info.params[k].caption.text, info.params[k].caption.length),
                rows[i].captions[size_t(k)]);
  }
  // The ranges that follow the image and the pattern.
  auto range = [&](const char* name, int32_t item) {
    // info still holds the list of the previous request, which must be released before the next
    // one fills it. The pair returned is the item's lower and upper bound, stored in values 1 and
    // 2.
    FreePluginParams(info);
    info.operation = plgopparams;
    info.image = image;
    info.pattern = const_cast<tplgpattern*>(&pattern);
    runpluginwith(EffectId(name), info);
    return std::pair{info.params[item].values[1].i, info.params[item].values[2].i};
  };
  // The number has to match the effect asked for next, as in the table: Rotozoomer is third,
  // Pattern displace second. Both lists are then asked for directly through runpluginwith.
  runnernumber = 3;
  EXPECT_EQ(range("Rotozoomer", 4), std::pair(-49, 49));
  EXPECT_EQ(range("Rotozoomer", 5), std::pair(-39, 39));
  runnernumber = 2;
  EXPECT_EQ(range("Pattern displace", 2), std::pair(0, 2));
  DestroyImage(image);
}

TEST_F(DeformTest, LensMagnifiesTheCentredSquareOnly) {
  const std::vector<trect> cases = {rects[0], rects[1], rects[2],
                                    rects[3], rects[4], {0, 2, 40, 12}};
  for (const trect& r : cases) {
    tpicture before, after;
    Run("Lens", r, {{0, 37}, {1, 30}, {2, 60}}, before, after);
    const int32_t W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1;
    // The centre is a percentage of the full rectangle, yet it is used below as an offset from the
    // square's corner. For the 41 x 11 case cx is 12.3, beyond the 11 columns of the square, and
    // the reference keeps that.
    const float k = 3.7f, cx = 30 / 100.0f * float(W), cy = 60 / 100.0f * float(H);
    // Reduces r to a centred square by cutting the longer side. The halves are truncated
    // separately: 41 x 11 at x 0 starts at 0 + 20 - 5 = 15 and ends at 25. After the first cut the
    // sides are equal, so the second one applies only to wide rectangles.
    trect q = r;
    if (H > W) q.y1 = q.y1 + H / 2 - W / 2, q.y2 = q.y1 + W - 1;
    if (W > q.y2 - q.y1 + 1)
      q.x1 = q.x1 + W / 2 - (q.y2 - q.y1 + 1) / 2, q.x2 = q.x1 + (q.y2 - q.y1);
    const float S = float(q.x2 - q.x1 + 1);
    const tpicture want = Expected(before, q, [&](int32_t x, int32_t y, uint8_t* out) {
      const float dy = float(y - q.y1) - cy, dx = float(x - q.x1) - cx;
      const float rr = std::min(2.0f * std::sqrt(dx * dx + dy * dy), S);
      // The strength falls with the square of the distance and reaches 0 at half the side. With S
      // = 19 and k = 3.7 the centre has f = 70.3 and offsets shrink by 256 / 325.3, about 0.79,
      // which magnifies. Further out f is 0 and the factor is 256 / 255, so those pixels still
      // sample slightly outwards.
      const float f = k * ((S - rr) * (S - rr)) / S;
      const float sx =
          std::clamp(dx * 256.0f / (f + 255.0f) + cx + float(q.x1), float(q.x1), float(q.x2));
      const float sy =
          std::clamp(dy * 256.0f / (f + 255.0f) + cy + float(q.y1), float(q.y1), float(q.y2));
      Bilinear(before, q, sx, sy, 0, false, out);
    });
    EXPECT_PICTURE(after, want) << r.x1 << "," << r.y1 << "-" << r.x2 << "," << r.y2;
  }
}

TEST_F(DeformTest, TwirlTurnsByDistanceAndLeavesTinyRectanglesAlone) {
  for (const trect& r : rects) {
    tpicture before, after;
    Run("Twirl", r, {{0, 250}}, before, after);
    const int32_t W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1, hw = W / 2, hh = H / 2;
    // Distance from the centre to the bottom right corner, which sets the turn per pixel. For 26 x
    // 19 the legs are 12 and 9, so Rc is 15 and a pixel 15 away turns by the full 250 degrees. A
    // single pixel gives 0, which must be caught before the division.
    const float cw = float(W - 1 - hw), ch = float(H - 1 - hh), Rc = std::sqrt(cw * cw + ch * ch);
    if (Rc == 0) {
      EXPECT_PICTURE(after, before);
      continue;
    }
    const float k = 250 * pi / 180.0f / Rc;
    const tpicture want = Expected(before, r, [&](int32_t x, int32_t y, uint8_t* out) {
      const float dx = float(x - r.x1 - hw), dy = float(y - r.y1 - hh);
      const float a = k * std::sqrt(dx * dx + dy * dy);
      const float sx = std::clamp(dx * std::cos(a) - dy * std::sin(a) + float(r.x1 + hw),
                                  float(r.x1), float(r.x2));
      const float sy = std::clamp(dx * std::sin(a) + dy * std::cos(a) + float(r.y1 + hh),
                                  float(r.y1), float(r.y2));
      // The fraction 0.4 stands in for whole positions. The centre pixel does not turn at all, but
      // through this it is still blended with its right and lower neighbours.
      Bilinear(before, r, sx, sy, 0.4f, false, out);
    });
    EXPECT_PICTURE(after, want) << r.x1 << "," << r.y1;
  }
  // 2 x 2 and smaller: the corner distance is 0.
  tpicture before, after;
  Run("Twirl", {3, 3, 4, 4}, {}, before, after);
  EXPECT_PICTURE(after, before);
}

TEST_F(DeformTest, WaterRipplesMoveColumnsAlongThemselves) {
  for (const trect& r : rects) {
    tpicture before, after;
    Run("Water ripples", r, {{0, 50}, {1, 77}}, before, after);
    const int32_t W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1;
    const tpicture want = Expected(before, r, [&](int32_t x, int32_t y, uint8_t* out) {
      const int32_t i = x - r.x1, j = y - r.y1, di = i - W / 2, dj = j - H / 2;
      const int32_t d = int32_t(std::nearbyint(std::sqrt(float(di * di + dj * dj))));
      // Only the row changes; the column stays x. The wave depends on the rounded distance from
      // the centre, 77 degrees per pixel: at distance 1 the sine is 0 and the row stays put, at
      // distance 2 it moves by 50 * sin(77 degrees), about 48.7 rows.
      const float sy = float(j) + 50.0f * std::sin(float(d - 1) * 77.0f * pi / 180.0f);
      const int32_t iy = std::clamp(int32_t(sy), 0, H - 1);
      float fy = sy - float(iy);
      if (fy == 0) fy = 0.4f;
      const uint8_t* p = before.At(x, r.y1 + iy);
      // The first and last rows are copied unmixed. This also takes care of positions clamped from
      // outside, whose fy is not between 0 and 1, and keeps the read of row iy + 1 inside the
      // rectangle.
      if (iy == 0 || iy == H - 1) return std::memcpy(out, p, 4), void();
      const uint8_t* q = before.At(x, r.y1 + iy + 1);
      for (int32_t b = 0; b < 4; ++b)
        out[b] = Byte(int32_t(std::nearbyint((1 - fy) * float(p[b]) + fy * float(q[b]))));
    });
    EXPECT_PICTURE(after, want) << r.x1 << "," << r.y1;
  }
}

TEST_F(DeformTest, WaveDistortCopiesTheBorderOrLeavesItTransparent) {
  for (int32_t edges : {1, 2})
    for (const trect& r : rects) {
      tpicture before, after;
      Run("Wave distort", r, {{0, 3}, {1, 7}, {2, 4}, {3, 5}, {4, 140}, {5, 20}, {6, edges}},
          before, after);
      const tpicture want = Expected(before, r, [&](int32_t x, int32_t y, uint8_t* out) {
        // The frequencies are divisors, so a larger one gives a longer wave. The offsets set
        // above, 140 and 20, enter here as 80 and -40. A row's horizontal shift depends on y, a
        // column's vertical shift on x.
        const float sx = float(x) - std::sin((float(y) - 80.0f) / 3.0f) * 7.0f;
        const float sy = float(y) - std::cos((float(x) + 40.0f) / 4.0f) * 5.0f;
        int32_t ix = int32_t(std::floor(sx)), iy = int32_t(std::floor(sy));
        float fx = sx - std::floor(sx), fy = sy - std::floor(sy);
        if (fx == 0) fx = 0.5f;
        if (fy == 0) fy = 0.5f;
        static const uint8_t white[4] = {255, 255, 255, 255};
        const uint8_t *p00, *p01, *p10, *p11;
        if (edges == 1) {
          // Only the whole part is clamped; the fraction was taken before. A source at 2.3 with
          // the border at 5 reads columns 5 and 6 with weights 0.7 and 0.3 rather than column 5
          // alone.
          ix = std::clamp(ix, r.x1, r.x2), iy = std::clamp(iy, r.y1, r.y2);
          p00 = before.At(ix, iy);
          p01 = iy < r.y2 ? before.At(ix, iy + 1) : p00;
          p10 = ix < r.x2 ? before.At(ix + 1, iy) : p00;
          p11 = iy < r.y2 && ix < r.x2 ? before.At(ix + 1, iy + 1) : p00;
        } else {
          const bool inx = r.x1 <= ix && ix <= r.x2, iny = r.y1 <= iy && iy <= r.y2;
          // The neighbours need a position strictly inside, the pixel itself only one within the
          // borders. On the left column p10 is therefore p00 although a column to the right
          // exists, and outside the rectangle every sample ends up white.
          const bool ox = r.x1 < ix && ix < r.x2, oy = r.y1 < iy && iy < r.y2;
          p00 = inx && iny ? before.At(ix, iy) : white;
          p01 = oy && inx ? before.At(ix, iy + 1) : p00;
          p10 = ox && iny ? before.At(ix + 1, iy) : p00;
          p11 = oy && ox ? before.At(ix + 1, iy + 1) : p00;
        }
        const float w00 = (1 - fx) * (1 - fy), w01 = (1 - fx) * fy, w10 = fx * (1 - fy),
                    w11 = fx * fy;
        for (int32_t b = 0; b < 4; ++b)
          out[b] = Byte(int32_t(std::nearbyint(float(p00[b]) * w00 + float(p01[b]) * w01 +
                                               float(p10[b]) * w10 + float(p11[b]) * w11)));
      });
      EXPECT_PICTURE(after, want) << "edges " << edges << " at " << r.x1 << "," << r.y1;
    }
}

// Where Zig Zag of power P samples pixel (x, y) of r from.
std::pair<float, float> ZigZagSource(const trect& r, int32_t x, int32_t y, int32_t P) {
  // Angles are in radians, one per pixel, and adding pi flips the sign of the sine. With power 7,
  // row 1 samples about 7 * 0.84 = 5.9 pixels to the right, before the clamp to r that Bilinear
  // relies on.
  const float p = float(P);
  return {std::clamp(float(x) - std::sin(float(y) + pi) * p, float(r.x1), float(r.x2)),
          std::clamp(float(y) - std::sin(float(x) + pi) * p, float(r.y1), float(r.y2))};
}

TEST_F(DeformTest, ZigZagReadsTheLayerAsItStands) {
  for (const trect& r : rects) {
    tpicture before, after;
    Run("Zig Zag", r, {{0, 7}}, before, after);
    // Both source and target: rows already finished are sampled in their deformed state, rows
    // below in their original one. Sampling from `before` instead would give a different picture
    // wherever a source lies higher up.
    tpicture want = before;
    std::vector<uint8_t> row(size_t(r.x2 - r.x1 + 1) * 4);
    for (int32_t y = r.y1; y <= r.y2; ++y) {
      for (int32_t x = r.x1; x <= r.x2; ++x) {
        const auto [sx, sy] = ZigZagSource(r, x, y, 7);
        Bilinear(want, r, sx, sy, 0.4f, false, &row[size_t(x - r.x1) * 4]);
      }
      // The row is stored only once complete, so pixels of one row never see each other's results,
      // while the next row sees them all.
      std::memcpy(want.At(r.x1, y), row.data(), row.size());
    }
    EXPECT_PICTURE(after, want) << r.x1 << "," << r.y1;
  }
}

// Under a soft selection the row writer mixes each row: the rows below
// sample what it left, as the host's pixel reader reads it from a twin
// image deformed row by row through its row writer.
TEST_F(DeformTest, ZigZagUnderASoftSelectionSamplesTheMixedRows) {
  const trect r = rects[0];
  auto selected = [](int32_t id) {
    // Values run from 30 to 249, so no pixel is fully selected or fully unselected and every one
    // is really mixed. The assertion macro is also why the lambda returns nothing.
    ASSERT_TRUE(SelectEveryPixel(
        id, [](int32_t x, int32_t y) { return uint8_t(30 + (x * 11 + y * 5) % 220); }));
  };
  // Same seed and same selection as the image the effect runs on below, so both start out
  // identical.
  const int32_t twin = NoiseImage(imagew, imageh, colormodergb, 8);
  selected(twin);
  auto get = [&](int32_t x, int32_t y) {
    coloruniv c{};
    LayerPixelGetPlain(twin, 1, x, y, c);
    uint32_t v;
    std::memcpy(&v, &c, 4);
    return v;
  };
  std::vector<uint8_t> row(size_t(r.x2 - r.x1 + 1) * 4);
  for (int32_t y = r.y1; y <= r.y2; ++y) {
    for (int32_t x = r.x1; x <= r.x2; ++x) {
      const auto [sx, sy] = ZigZagSource(r, x, y, 3);
      // The four samples of the layer as it stands, in a picture of their own.
      tpicture four{std::vector<uint8_t>(size_t(imagew) * imageh * 4), imagew};
      const int32_t ix = int32_t(std::floor(sx)), iy = int32_t(std::floor(sy));
      for (int32_t dy = 0; dy < 2; ++dy)
        for (int32_t dx = 0; dx < 2; ++dx) {
          // Each coordinate is held at the last column or row, so nothing is stored outside r.
          // Only these positions of the picture are filled, and they are the only ones Bilinear
          // looks at for this source.
          const uint32_t v = get(std::min(ix + dx, r.x2), std::min(iy + dy, r.y2));
          std::memcpy(four.At(std::min(ix + dx, r.x2), std::min(iy + dy, r.y2)), &v, 4);
        }
      Bilinear(four, r, sx, sy, 0.4f, false, &row[size_t(x - r.x1) * 4]);
    }
    // Must follow the whole row and precede the next one: it mixes the row by the selection, and
    // get then reads that mixture for the rows below.
    LayerRowPut(twin, 1, r.x1, y, r.x2, row.data());
  }
  const std::vector<uint8_t> want = LayerBytes(twin);
  DestroyImage(twin);
  const int32_t id = NoiseImage(imagew, imageh, colormodergb, 8);
  selected(id);
  RunEffect(info, EffectId("Zig Zag"), id, r.x1, r.y1, r.x2, r.y2,
            [](tplginfo& i) { SetValue(i, 0, 3); });
  EXPECT_LAYER(LayerBytes(id), want, imagew, "under the selection");
  DestroyImage(id);
}

// Rotozoomer's rule, samplers and distortions.
void RotozoomerReference(tpicture& before, tpicture& want, const trect& r, int32_t A, int32_t D,
                         bool tiles, int32_t effect, int32_t CX, int32_t CY, bool mirror) {
  const int32_t W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1, hw = W / 2, hh = H / 2;
  // The distance becomes a scale of the source position: -5 gives 0.5, 32 gives 4.2, and -10 gives
  // 0, where every pixel reads the centre.
  const float rad = pi / 180.0f, ang = float(A) * rad, zoom = float(D) / 10.0f + 1.0f;
  auto sample = [&](int64_t c, int64_t rr) -> const uint8_t* {
    static const uint8_t white[4] = {255, 255, 255, 255};
    if (!tiles)
      return c >= 0 && c < W && rr >= 0 && rr < H ? before.At(r.x1 + int32_t(c), r.y1 + int32_t(rr))
                                                  : white;
    auto wrap = [&](int64_t v, int32_t side) {
      // A tile is mirrored when the distance from 0 divided by the side is odd. With a side of 26,
      // position 30 is in tile 1, so 4 becomes 21. Position -5 divides to 0 and stays unmirrored
      // at 21, so the two directions are not symmetric.
      const bool m = mirror && (v < 0 || v >= side) && ((v < 0 ? -v : v) / side) % 2 == 1;
      // The remainder of a negative number is negative in C++, so the side is added and the
      // remainder taken again: -5 of 26 gives 21.
      int32_t t = int32_t(((v % side) + side) % side);
      return m ? side - 1 - t : t;
    };
    return before.At(r.x1 + wrap(c, W), r.y1 + wrap(rr, H));
  };
  for (int32_t y = r.y1; y <= r.y2; ++y)
    for (int32_t x = r.x1; x <= r.x2; ++x) {
      const float u = float(x - r.x1 - hw + CX), v = float(y - r.y1 - hh + CY);
      float s = std::sin(-ang), c = std::cos(-ang);
      // From effect 2 on, s and c vary with the pixel's position and are no longer the sine and
      // cosine of one angle, so the picture bends instead of merely turning.
      if (effect == 2)
        s = std::sin(v / 4.0f * rad) + std::sin(-ang),
        c = std::sin(v / 2.0f * rad) + std::cos(-ang);
      if (effect == 3) s = std::sin(-ang * u / 10.0f), c = std::cos(-ang * v / 10.0f);
      if (effect == 4) s = std::sin(u * rad - ang), c = std::cos(v * rad - ang);
      if (effect == 5) s = std::sin(u * pi / 720.0f - ang), c = std::cos(v * pi / 720.0f - ang);
      const float sx = (u * c - v * s) * zoom + float(hw), sy = (u * s + v * c) * zoom + float(hh);
      // Wide integers, because the position is not limited to the rectangle here; sample does the
      // wrapping or returns white.
      const int64_t ix = int64_t(std::floor(sx)), iy = int64_t(std::floor(sy));
      float fx = sx - std::floor(sx), fy = sy - std::floor(sy);
      if (fx == 0) fx = 0.4f;
      if (fy == 0) fy = 0.4f;
      const uint8_t *p00 = sample(ix, iy), *p01 = sample(ix, iy + 1), *p10 = sample(ix + 1, iy),
                    *p11 = sample(ix + 1, iy + 1);
      const float w00 = (1 - fx) * (1 - fy), w01 = (1 - fx) * fy, w10 = fx * (1 - fy),
                  w11 = fx * fy;
      uint8_t* out = want.At(x, y);
      for (int32_t b = 0; b < 4; ++b)
        out[b] = Byte(PluginRound(float(p00[b]) * w00 + float(p01[b]) * w01 + float(p10[b]) * w10 +
                                  float(p11[b]) * w11));
    }
}

TEST_F(DeformTest, RotozoomerTurnsZoomsAndTilesByItsRule) {
  // Mode 1 tiles, mode 2 shows white outside the rectangle. Mirroring is switched on only in tiled
  // cases, since sample ignores it otherwise.
  struct tcase {
    int32_t A, D, mode, effect, CX, CY, mirror;
  } const cases[] = {
      {45, 0, 1, 1, 0, 0, 0},
      {30, -5, 2, 1, 3, -4, 0},
      {300, -3, 1, 1, 5, 2, 1},
      {20, 4, 1, 2, -6, 1, 0},
      {70, 2, 2, 3, 1, 1, 0},
      {120, -4, 1, 4, 0, 3, 1},
      {10, 8, 1, 5, 2, -2, 0},
      {0, -10, 1, 1, 0, 0, 0},
      // Far centres: positions many tiles away still read the rectangle.
      {33, 32, 1, 1, -40, 32, 1},
  };
  for (const tcase& c : cases)
    for (const trect& r : rects) {
      tpicture before, after;
      Run("Rotozoomer", r,
          {{0, c.A}, {1, c.D}, {2, c.mode}, {3, c.effect}, {4, c.CX}, {5, c.CY}, {6, c.mirror}},
          before, after);
      tpicture want = before;
      RotozoomerReference(before, want, r, c.A, c.D, c.mode == 1, c.effect, c.CX, c.CY,
                          c.mirror != 0);
      EXPECT_PICTURE(after, want) << "angle " << c.A << " effect " << c.effect << " at " << r.x1
                                  << "," << r.y1;
    }
}

TEST_F(DeformTest, RotozoomerAtRestBlendsEachPixelWithItsNeighbours) {
  const trect r = rects[0];
  tpicture before, after;
  Run("Rotozoomer", r, {{0, 0}, {1, 0}, {2, 2}, {3, 1}, {4, 0}, {5, 0}}, before, after);
  // The last column and row are left out because their right and lower neighbours lie outside the
  // rectangle.
  for (int32_t y = r.y1; y < r.y2; ++y)
    for (int32_t x = r.x1; x < r.x2; ++x)
      for (int32_t b = 0; b < 4; ++b) {
        const float s = float(before.At(x, y)[b]) * 0.36f + float(before.At(x, y + 1)[b]) * 0.24f +
                        float(before.At(x + 1, y)[b]) * 0.24f +
                        float(before.At(x + 1, y + 1)[b]) * 0.16f;
        // Half a unit for the rounding to bytes and a little more for the float error in either
        // sum.
        ASSERT_NEAR(after.At(x, y)[b], s, 0.5001) << x << "," << y;
      }
  // Standard mode: the last column and row mix with transparent white.
  EXPECT_GE(after.At(r.x2, r.y1)[3], uint8_t(0.6 * before.At(r.x2, r.y1)[3] + 0.4 * 255 - 0.5));
}

TEST_F(DeformTest, RadialPixelateTakesTheQuantisedRayAndRing) {
  struct tcase {
    int32_t rays, circles, twirl, px, py;
  } const cases[] = {
      {72, 40, 0, 50, 50}, {4, 8, 0, 0, 30}, {360, 256, 17, 100, 0}, {7, 5, 200, 33, 66}};
  for (const tcase& c : cases)
    for (const trect& r : rects) {
      tpicture before, after;
      Run("Radial pixelate", r, {{0, c.rays}, {1, c.circles}, {2, c.twirl}, {3, c.px}, {4, c.py}},
          before, after);
      const int32_t W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1;
      // At 100 percent the centre falls one past the border: 5 + 26 = 31 where the last column is
      // 30. The clamp of the source position below is what keeps the read inside.
      const int32_t cx = r.x1 + int32_t(std::nearbyint(float(W) / 100.0f * float(c.px)));
      const int32_t cy = r.y1 + int32_t(std::nearbyint(float(H) / 100.0f * float(c.py)));
      const float dxm = float(std::max(r.x2 - cx, cx - r.x1)),
                  dym = float(std::max(r.y2 - cy, cy - r.y1));
      const int32_t Rc = int32_t(std::nearbyint(std::sqrt(dxm * dxm + dym * dym)));
      // A ring is at least one pixel wide; with 256 circles Rc / 256 is 0 here and would be
      // divided by. The ray step truncates: 7 rays give 51 degrees, so angles from 357 up form a
      // narrow remainder of their own.
      const int32_t rw = std::max(Rc / c.circles, 1), step = 360 / c.rays;
      const tpicture want = Expected(before, r, [&](int32_t x, int32_t y, uint8_t* out) {
        float dx = float(x - cx), dy = float(y - cy);
        // Keeps the division below defined and gives the axes a side: a zero offset counts as
        // right or below when the quadrant is chosen.
        if (dx == 0) dx = 0.01f;
        if (dy == 0) dy = 0.01f;
        const float t = std::atan(dy / dx) * 180.0f / pi;
        const float V = dx > 0 ? (dy > 0 ? t : 360.0f - std::fabs(t))
                               : (dy > 0 ? 180.0f - std::fabs(t) : 180.0f + t);
        // The angle goes through a scale of 0 to 4095 and back, which is not exact: 90 degrees
        // gives 1023.98 / 11.4 = 89.82. The cap keeps the result at about 359.2, so it never
        // rounds to 360.
        float U = std::min(std::max(V * 2.8444f * 4.0f, 0.0f), 4095.0f) / 11.4f;
        const int32_t rr = int32_t(std::nearbyint(std::sqrt(dx * dx + dy * dy)));
        if (c.twirl) {
          U = float(c.twirl) * pi / 180.0f * float(rr) + U;
          if (U > 359.0f) U -= 360.0f;
        }
        // Integer division rounds angle and radius down to the start of their ray and ring. All
        // pixels of one cell thus copy the same source pixel, without mixing.
        const int32_t a = (int32_t(std::nearbyint(U)) / step) * step, rq = (rr / rw) * rw;
        const int32_t sx = std::clamp(
            cx + int32_t(std::nearbyint(std::cos(float(a) * pi / 180.0f) * float(rq))), r.x1, r.x2);
        const int32_t sy = std::clamp(
            cy + int32_t(std::nearbyint(std::sin(float(a) * pi / 180.0f) * float(rq))), r.y1, r.y2);
        std::memcpy(out, before.At(sx, sy), 4);
      });
      EXPECT_PICTURE(after, want) << "rays " << c.rays << " at " << r.x1 << "," << r.y1;
    }
}

TEST_F(DeformTest, BlindsTurnLinesByATriangleOfShifts) {
  for (int32_t direction : {1, 2})
    for (int32_t width : {1, 3, 16})
      for (const trect& r : rects) {
        tpicture before, after;
        Run("Blinds", r, {{0, width}, {1, 40}, {2, direction}}, before, after);
        tpicture want = before;
        const bool vertical = direction == 1;
        const int32_t lines = vertical ? r.x2 - r.x1 + 1 : r.y2 - r.y1 + 1;
        const int32_t count = vertical ? r.y2 - r.y1 + 1 : r.x2 - r.x1 + 1;
        // The shift n and the brightness s change from line to line. For width 3 the shifts run 0,
        // 1, 2, 3, 2, 1, 2, 3: the way down turns at 1, so 0 occurs only on the first line. Lines
        // are lightened while n rises and darkened while it falls. Width 1 alternates 0 and 1.
        int32_t n = 0, s = 40;
        bool rising = true;
        for (int32_t l = 0; l < lines; ++l) {
          std::vector<uint8_t> line(size_t(count) * 4);
          auto at = [&](int32_t i) {
            return vertical ? before.At(r.x1 + l, r.y1 + i) : before.At(r.x1 + i, r.y1 + l);
          };
          for (int32_t i = 0; i < count; ++i) {
            // Rotates the line within itself. The count is added because i - n can be negative,
            // and the inner remainder is needed as n may exceed a short line, such as 16 on a
            // single pixel. The fourth byte moves along but is not brightened.
            const uint8_t* p = at(((i - n) % count + count) % count);
            for (int32_t b = 0; b < 4; ++b) line[size_t(i) * 4 + b] = b < 3 ? Byte(p[b] + s) : p[b];
          }
          for (int32_t i = 0; i < count; ++i)
            std::memcpy(vertical ? want.At(r.x1 + l, r.y1 + i) : want.At(r.x1 + i, r.y1 + l),
                        &line[size_t(i) * 4], 4);
          if (rising) {
            if (++n == width) rising = false, s = -s;
          } else if (--n < 2) {
            rising = true, s = -s;
          }
        }
        EXPECT_PICTURE(after, want) << "direction " << direction << " width " << width;
      }
}

// The module's generator as the routines draw from it.
struct tdraw {
  // Each draw advances the state and scales its upper 16 bits to 0 to n - 1: an upper half of
  // 32768 with n = 41 gives 20. A reference matches only if it draws equally often and in the same
  // order as the effect.
  uint32_t seed;
  uint32_t operator()(uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return ((seed >> 16) * n) >> 16;
  }
};

// Has to come right before the run, as every effect of the module that draws numbers moves this
// shared seed on.
void SetSeed(uint32_t seed) { effectstates[effectmoduledeform].sdk.seed = seed; }

// Wind's streaks drawn into a copy, from the module's seed.
void WindInto(tpicture& want, const trect& r, int32_t power, uint32_t seed) {
  tdraw random{seed};
  for (int32_t y = r.y1; y <= r.y2; ++y)
    for (int32_t x = r.x1; x <= r.x2; ++x) {
      // One draw for every pixel, also for those that start no streak. The 41 belongs to the
      // frequency of 6 that the test sets, so the two must change together.
      if (random(41) != 0) continue;
      uint8_t c[4];
      // The colour is copied before the loop overwrites this pixel. Earlier streaks of the row
      // only ran left of here, so it is still the original colour.
      std::memcpy(c, want.At(x, y), 4);
      int32_t t = 0;
      // Covers power + 1 pixels and stops at the layer's left border, not at r.x1, so streaks may
      // leave the rectangle. Transparency starts at 0 and grows by 256 / power: power 10 gives 0,
      // 25 and so on to 250, power 1 gives 0 and then the cap of 255.
      for (int32_t xx = x; xx >= x - power; --xx) {
        if (xx >= 0) {
          uint8_t* p = want.At(xx, y);
          int32_t o[4];
          BlendPixelOver(p[0], p[1], p[2], p[3], c[0], c[1], c[2], t, &o[0], &o[1], &o[2], &o[3]);
          for (int32_t b = 0; b < 4; ++b) p[b] = Byte(o[b]);
        }
        t = std::min(t + 256 / power, 255);
      }
    }
}

TEST_F(DeformTest, WindDrawsFadingStreaksToTheLeft) {
  for (int32_t power : {1, 10})
    for (const trect& r : rects) {
      SetSeed(1234);
      tpicture before, after;
      Run("Wind", r, {{0, power}, {1, 6}}, before, after);
      tpicture want = before;
      WindInto(want, r, power, 1234);
      EXPECT_PICTURE(after, want) << "power " << power << " at " << r.x1 << "," << r.y1;
    }
  // A tall picture's rows are shared among the threads, each from the seed
  // its row starts with; the module's seed goes on from the last draw. With
  // the transparency locked (of an opaque picture, which the streaks keep
  // opaque) each stroke goes to the layer as a span of its own.
  const trect tall{3, 2, imagew - 1, 297};
  const struct {
    int32_t threads;
    bool locked;
  } runs[] = {{1, false}, {3, false}, {2, true}};
  for (const auto& c : runs) {
    effectthreads = c.threads;
    const int32_t id = NoiseImage(imagew, 300, colormodergb, 9, true);
    if (c.locked) images[id].layers[0].flags |= layerlocktransparency;
    tpicture want{LayerBytes(id), imagew};
    SetSeed(77);
    RunEffect(info, EffectId("Wind"), id, tall.x1, tall.y1, tall.x2, tall.y2,
              [](tplginfo& i) { SetValue(i, 0, 7), SetValue(i, 1, 6); });
    WindInto(want, tall, 7, 77);
    EXPECT_LAYER(LayerBytes(id), want.bytes, imagew,
                 c.threads << " threads" << (c.locked ? ", locked" : ""));
    // One draw per pixel, 38 * 296 = 11248, whatever the number of threads.
    EXPECT_EQ(effectstates[effectmoduledeform].sdk.seed,
              SeedAfter(77, uint64_t(tall.x2 - tall.x1 + 1) * (tall.y2 - tall.y1 + 1)));
    DestroyImage(id);
  }
  // The thread count is a global, so it is put back for the tests that follow.
  effectthreads = 0;
}

// A pattern of pixels from a generator, and the displacement rule of the
// pattern's grey map.
std::vector<uint8_t> PatternPixels(int32_t w, int32_t h, uint32_t seed) {
  std::vector<uint8_t> p(size_t(w) * h * 3);
  for (uint8_t& b : p) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
  return p;
}

tpicture DisplaceReference(tpicture& before, const trect& r, const std::vector<uint8_t>& pixels,
                           int32_t PW, int32_t PH, int32_t turbulence, int32_t blur, int32_t XO,
                           int32_t YO) {
  std::vector<int32_t> G(size_t(PW) * PH), G2(G.size());
  for (int32_t i = 0; i < PW * PH; ++i)
    G[size_t(i)] =
        (pixels[size_t(i) * 3] + pixels[size_t(i) * 3 + 1] + pixels[size_t(i) * 3 + 2]) / 3;
  auto g = [&](int32_t rr, int32_t c) { return G[size_t(rr) * PW + c]; };
  for (int32_t pass = 0; pass < blur; ++pass) {
    for (int32_t rr = 0; rr < PH; ++rr)
      for (int32_t c = 0; c < PW; ++c) {
        // The offsets move only where the neighbours are fetched, rows for the vertical pair and
        // columns for the horizontal one; the pixel itself stays. At offset 0 this is a plain mean
        // of five. Everything wraps around, and G2 keeps a pass from reading its own results.
        const int32_t xx = (c + XO) % PW, yy = (rr + YO) % PH;
        G2[size_t(rr) * PW + c] = (g(rr, c) + g((yy + PH - 1) % PH, c) + g((yy + 1) % PH, c) +
                                   g(rr, (xx + PW - 1) % PW) + g(rr, (xx + 1) % PW)) /
                                  5;
      }
    G = G2;
  }
  const float k = float(turbulence) / 10.0f;
  const int32_t W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1;
  tpicture want = before;
  for (int32_t q = 0; q < H; ++q)
    for (int32_t i = 0; i < W; ++i) {
      const int32_t rr = q % PH, ci = i % PW;
      // The difference between left and right neighbour moves the source in x and y alike, so
      // always diagonally. Neighbours of 90 and 60 at turbulence 10 give d = 30. A 1 x 1 pattern
      // is its own neighbour and moves nothing.
      const float d = float(g(rr, (ci + PW - 1) % PW) - g(rr, (ci + 1) % PW)) * k;
      const int32_t ix = std::clamp(int32_t(std::trunc(float(i) + d)), 0, W - 1);
      const int32_t iy = std::clamp(int32_t(std::trunc(float(q) + d)), 0, H - 1);
      const uint8_t* p00 = before.At(r.x1 + ix, r.y1 + iy);
      const uint8_t* p10 = ix < W - 1 ? before.At(r.x1 + ix + 1, r.y1 + iy) : p00;
      const uint8_t* p01 = iy < H - 1 ? before.At(r.x1 + ix, r.y1 + iy + 1) : p00;
      const uint8_t* p11 = ix < W - 1 && iy < H - 1 ? before.At(r.x1 + ix + 1, r.y1 + iy + 1) : p00;
      // The fraction was cut off above, so the four samples weigh the same and even a flat map
      // softens the picture.
      for (int32_t b = 0; b < 4; ++b)
        want.At(r.x1 + i, r.y1 + q)[b] =
            uint8_t(std::nearbyint(0.25f * float(p00[b] + p01[b] + p10[b] + p11[b])));
    }
  return want;
}

TEST_F(DeformTest, PatternDisplaceMovesByTheBlurredPatternAndReducesItsOffsets) {
  struct tcase {
    int32_t PW, PH, turbulence, blur, XO, YO;
  } const cases[] = {
      {5, 4, 10, 3, 0, 0},
      {7, 3, 32, 1, 2, 1},
      {1, 1, 20, 2, 0, 0},
      {768, 512, 32, 1, 100, 7},
      // Offsets of a larger pattern, from a preset or a repeat: reduced.
      {5, 4, 10, 3, 5, 4},
      {6, 5, 17, 4, 1000, 23},
  };
  for (const tcase& c : cases)
    for (const trect& r : rects) {
      const std::vector<uint8_t> pixels = PatternPixels(c.PW, c.PH, uint32_t(c.PW * 31 + c.PH));
      const tplgpattern pattern{c.PW, c.PH, pixels.data()};
      tpicture before, after;
      // Calls the effect directly rather than through the fixture's Run, because the callback must
      // also raise the offsets' upper limits before setting them.
      const int32_t image = NoiseImage(imagew, imageh, colormodergb, 5);
      before = {LayerBytes(image), imagew};
      testpattern = &pattern;
      RunEffect(info, EffectId("Pattern displace"), image, r.x1, r.y1, r.x2, r.y2,
                [&](tplginfo& i) {
                  SetValue(i, 0, c.turbulence);
                  SetValue(i, 1, c.blur);
                  // Past the list's own range: what a preset of a larger pattern holds.
                  i.params[2].values[2].i = i.params[3].values[2].i = 100000;
                  SetValue(i, 2, c.XO);
                  SetValue(i, 3, c.YO);
                });
      after = {LayerBytes(image), imagew};
      DestroyImage(image);
      // The reference gets offsets already reduced: 1000 and 23 on a 6 x 5 pattern become 4 and 3,
      // and 5 and 4 on a 5 x 4 pattern become 0.
      const tpicture want = DisplaceReference(before, r, pixels, c.PW, c.PH, c.turbulence, c.blur,
                                              c.XO % c.PW, c.YO % c.PH);
      EXPECT_PICTURE(after, want) << c.PW << "x" << c.PH << " at " << r.x1 << "," << r.y1;
      EXPECT_EQ(info.status, 1);
    }
}

TEST_F(DeformTest, PatternDisplaceRefusesWhatItCannotMap) {
  // One column more than the 1024 the message names. The second case has no pattern at all.
  const std::vector<uint8_t> pixels(size_t(1025) * 2 * 3, 9);
  const tplgpattern wide{1025, 2, pixels.data()};
  for (const tplgpattern* p : {&wide, static_cast<const tplgpattern*>(nullptr)}) {
    const int32_t image = NoiseImage(20, 20, colormodergb, 3);
    const std::vector<uint8_t> before = LayerBytes(image);
    testpattern = p;
    RunEffect(info, EffectId("Pattern displace"), image, 0, 0, 19, 19, [&](tplginfo& i) {
      EXPECT_EQ(i.status, 0) << "the list is refused too";
      EXPECT_EQ(i.paramcount, 0);
      // Overrides the list's refusal so that the status of 0 checked afterwards comes from the run
      // itself.
      i.status = 1;
    });
    EXPECT_EQ(info.status, 0);
    ASSERT_FALSE(messagequeue.empty());
    const std::string text = messagequeue.back();
    EXPECT_NE(text.find(p ? "1024 x 1024" : "Patterns panel"), std::string::npos) << text;
    // Emptied so that the next case cannot pass on this one's message.
    messagequeue.clear();
    EXPECT_TRUE(LayerBytes(image) == before);
    DestroyImage(image);
  }
}

TEST_F(DeformTest, GlassMovesAgainstTheGradientOfBlurredNoise) {
  for (int32_t height : {1, 30, 100})
    for (const trect& r : rects) {
      SetSeed(99);
      tpicture before, after;
      Run("Glass", r, {{0, 32}, {1, 2}, {2, height}}, before, after);
      tdraw random{99};
      // The height sets how many noise levels there are: 1 gives 3, 30 gives 77 and 100 gives 256,
      // hence values from 0 to 255.
      const uint32_t D = uint32_t(std::nearbyint(float(height) * 2.56f));
      std::vector<int32_t> N(256 * 256), N2(N.size());
      // Fills the map row by row with 65536 draws, whatever the size of the rectangle, so the seed
      // alone decides the noise.
      for (int32_t& v : N) v = int32_t(random(D));
      for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t rr = 0; rr < 256; ++rr)
          for (int32_t c = 0; c < 256; ++c)
            N2[size_t(rr * 256 + c)] =
                (N[size_t(rr * 256 + c)] + N[size_t(((rr + 255) % 256) * 256 + c)] +
                 N[size_t(((rr + 1) % 256) * 256 + c)] + N[size_t(rr * 256 + (c + 255) % 256)] +
                 N[size_t(rr * 256 + (c + 1) % 256)]) /
                5;
        N = N2;
      }
      const int32_t W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1;
      tpicture want = before;
      for (int32_t q = 0; q < H; ++q)
        for (int32_t i = 0; i < W; ++i) {
          // The factor is the turbulence of 32 divided by 10. The map wraps at 256, so column 0
          // takes column 255 as its left neighbour. The shift is subtracted below, where Pattern
          // displace adds it.
          const float d = float(N[size_t((q % 256) * 256 + (i + 255) % 256)] -
                                N[size_t((q % 256) * 256 + (i + 1) % 256)]) *
                          3.2f;
          const int32_t ix = std::clamp(int32_t(std::trunc(float(i) - d)), 0, W - 1);
          const int32_t iy = std::clamp(int32_t(std::trunc(float(q) - d)), 0, H - 1);
          const uint8_t* p00 = before.At(r.x1 + ix, r.y1 + iy);
          const uint8_t* p10 = ix < W - 1 ? before.At(r.x1 + ix + 1, r.y1 + iy) : p00;
          const uint8_t* p01 = iy < H - 1 ? before.At(r.x1 + ix, r.y1 + iy + 1) : p00;
          const uint8_t* p11 =
              ix < W - 1 && iy < H - 1 ? before.At(r.x1 + ix + 1, r.y1 + iy + 1) : p00;
          for (int32_t b = 0; b < 4; ++b)
            want.At(r.x1 + i, r.y1 + q)[b] =
                uint8_t(std::nearbyint(0.25f * float(p00[b] + p01[b] + p10[b] + p11[b])));
        }
      EXPECT_PICTURE(after, want) << "height " << height << " at " << r.x1 << "," << r.y1;
    }
}

}  // namespace
}  // namespace tobra
