// The Special module through the host: its rows and lists, the rank
// filters and the alpha stroke against brute force, and the embosses and
// relief effects against literal references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effects/effectmodule.h"
#include "effects/tests/effect_support.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/tests/host_support.h"

namespace tobra {
namespace {

using namespace testing;
using testing::trect;  // not the toolkit's

class SpecialModuleTest : public testing::EffectModuleFixture {
 protected:
  // The rows test points the global toolcolorshook at its own function. It is cleared before the
  // base class tears down, so neither that teardown nor a later test still calls it.
  void TearDown() override {
    toolcolorshook = nullptr;
    EffectModuleFixture::TearDown();
  }
  // Body shared by the two passes of ReliefEffectsMatchTheReferences, once with mixed
  // transparencies and once with opaque pixels. It is a member because it needs the fixture's
  // info.
  void ReliefCases(bool opaque);
};

// Inside the layer, at its border, one column, one row, one pixel.
constexpr trect rects[] = {{0, 0, 39, 31}, {3, 4, 30, 25}, {0, 5, 39, 31},
                           {7, 0, 7, 31},  {0, 9, 39, 9},  {12, 13, 12, 13}};
// Rectangle corners are inclusive, so 39 and 31 are the last column and row. PutLayer and the
// reference functions use W as the row stride; they work on an image of another height, but not of
// another width.
constexpr int32_t W = 40, H = 32;

// An image whose colours are few, so that luminances tie often.
int32_t FewLuminances(uint32_t seed, bool opaque) {
  const int32_t image = CreateImage(W, H, "few", 72.0f, 2, colormodergb);
  // Three values per channel allow 27 colours at the most, so a diamond of any size soon holds
  // pixels of equal luminance and the tie rules are really exercised.
  const uint8_t values[3] = {0, 40, 200};
  std::vector<uint8_t> row(size_t(W) * 4);
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x)
      for (int32_t c = 0; c < 4; ++c) {
        // The unsigned product wraps at 32 bits, which makes the sequence repeatable for a seed.
        // The bytes are taken from bit 20 and bit 24 upwards, because the low bits of such a
        // generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        row[size_t(x) * 4 + c] = c < 3    ? values[(seed >> 20) % 3]
                                 : opaque ? 0
                                          : uint8_t(seed >> 24);
      }
    LayerRowPut(image, 1, 0, y, W - 1, row.data());
  }
  return image;
}

void PutLayer(int32_t image, const std::vector<uint8_t>& bytes) {
  // The height comes from the image and the stride from W, so bytes must hold height x W x 4
  // bytes. That is what lets the 150-row test use this helper too.
  for (int32_t y = 0; y < images[image].height; ++y)
    LayerRowPut(image, 1, 0, y, W - 1, const_cast<uint8_t*>(bytes.data()) + size_t(y) * W * 4);
}

// The weights add up to 1, so the result stays within 0..255. Rounding can merge dark colours with
// black: (0, 0, 6) gives 0.0722 x 6 = 0.43, hence 0, which RankEdgeCases relies on.
int32_t Lum(const uint8_t* p) {
  return int32_t(std::nearbyint(0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]));
}

// The order is significant: RankFiltersAndStrokeMatchBruteForce loops from kmax to kstroke and
// uses the value as an index into its list of effect names.
enum { kmax, kmin, kmedian, kstroke };

// The rank filters by their definitions: the diamond walked column by
// column, rows beyond the rectangle repeating; the median's list kept in
// insertion order, then sorted so that a later pixel goes before earlier
// ones of equal luminance.
std::vector<uint8_t> Ranked(const std::vector<uint8_t>& layer, trect rc, int32_t kind, int32_t r,
                            const uint8_t* colour) {
  // Results go into a copy while at() reads the untouched layer, so no pixel sees a neighbour
  // already filtered, and everything outside the rectangle stays as it was.
  std::vector<uint8_t> out = layer;
  const int32_t w = rc.x2 - rc.x1 + 1, h = rc.y2 - rc.y1 + 1;
  // Only the row is limited here. The column i must already lie within 0..w-1, which the median
  // ensures by its loop bounds and the other kinds by a clamp of their own.
  auto at = [&](int32_t i, int32_t k) {
    return &layer[(size_t(rc.y1 + std::clamp(k, 0, h - 1)) * W + rc.x1 + i) * 4];
  };
  for (int32_t k = 0; k < h; ++k)
    for (int32_t i = 0; i < w; ++i) {
      uint8_t* o = &out[(size_t(rc.y1 + k) * W + rc.x1 + i) * 4];
      const uint8_t* self = at(i, k);
      if (kind == kmedian) {
        std::vector<const uint8_t*> list;
        // Columns beyond the rectangle are left out, while rows beyond it repeat, so the list
        // shrinks at the left and right. With r = 1 the middle has 5 entries, but the first column
        // of a wider rectangle has 3 + 1 = 4, and index 4 / 2 = 2 takes the upper of the two
        // middle ones.
        for (int32_t x = std::max(i - r, 0); x <= std::min(i + r, w - 1); ++x)
          for (int32_t dy = -r; dy <= r; ++dy)
            if (std::abs(dy) + std::abs(x - i) <= r) list.push_back(at(x, k + dy));
        // The stable sort keeps equal luminances in the order it finds them. Reversing the list
        // first puts later pixels ahead, and without it another colour of the same luminance could
        // be the median.
        std::reverse(list.begin(), list.end());
        std::stable_sort(list.begin(), list.end(),
                         [](const uint8_t* a, const uint8_t* b) { return Lum(a) < Lum(b); });
        std::memcpy(o, list[list.size() / 2], 3);
        continue;
      }
      // The start values decide the edge cases. The maximum starts at 0 and needs a strictly
      // brighter pixel, so an area of luminance 0 yields black; 9999 lies above every luminance,
      // so the minimum accepts its first pixel; 255 is the highest transparency the stroke can
      // meet.
      int32_t best = kind == kmax ? 0 : kind == kmin ? 9999 : 255;
      const uint8_t black[4] = {0, 0, 0, 0};
      const uint8_t* pick = black;
      for (int32_t dx = -r; dx <= r; ++dx)
        for (int32_t dy = -r; dy <= r; ++dy) {
          if (std::abs(dy) + std::abs(dx) > r) continue;
          const uint8_t* q = at(std::clamp(i + dx, 0, w - 1), k + dy);
          // The stroke collects the lowest transparency in the diamond, not a colour. The other
          // two compare strictly, so among equal luminances the first one met wins: the leftmost
          // column, then the topmost row.
          if (kind == kstroke) best = std::min<int32_t>(best, q[3]);
          else if (kind == kmax ? Lum(q) > best : Lum(q) < best) best = Lum(q), pick = q;
        }
      if (kind == kstroke) {
        int32_t c[4];
        // The stroke colour goes in first, with the diamond's lowest transparency, and the pixel
        // itself second, which lies on top: an opaque pixel comes out unchanged. All four bytes
        // are stored, whereas the rank filters keep the pixel's own transparency.
        BlendPixelOver(colour[0], colour[1], colour[2], best, self[0], self[1], self[2], self[3],
                       &c[0], &c[1], &c[2], &c[3]);
        for (int32_t b = 0; b < 4; ++b) o[b] = uint8_t(c[b]);
      } else {
        std::memcpy(o, pick, 3);
      }
    }
  return out;
}

TEST_F(SpecialModuleTest, RowsListsAndAboutLine) {
  ExpectEffectRows({"Stroke alpha channel", "Bump mapping", "Emboss", "Emboss monochrome",
                    "Chrome texture", "Water paper", "Blizzard", "Maximum filter", "Minimum filter",
                    "Median filter", "Chromatic aberration"},
                   {1, 0x21, 0, 0, 0, 1, 0x21, 1, 1, 1, 1}, {"Special"});
  EXPECT_STREQ(effectmodulerows[effectmodulespecial].library,
               "Library: special.dll, Created: 2007/09/03 10:17:04");
  struct tlist {
    const char* name;
    // The first number is compared with the item's kind and number v with values[v - 1]: {3, 2, 1,
    // 32} expects kind 3 with the values 2, 1 and 32.
    std::vector<std::vector<int32_t>> items;  // kind, then the values
    std::vector<std::string> captions;
  };
  // Fixes the tool colours for this test. The foreground 10, 150, 250 must turn up again as the
  // values of the stroke's colour item below.
  toolcolorshook = [](uint8_t* fg, uint8_t* bg) {
    fg[0] = 10, fg[1] = 150, fg[2] = 250;
    bg[0] = bg[1] = bg[2] = 255;
  };
  const tlist lists[] = {
      {"Stroke alpha channel", {{3, 2, 1, 32}, {10, 10, 150, 250}}, {"Area size:", "Color:"}},
      {"Maximum filter", {{3, 1, 1, 32}}, {"Area size:"}},
      {"Minimum filter", {{3, 1, 1, 32}}, {"Area size:"}},
      {"Median filter", {{3, 2, 1, 32}}, {"Area size:"}},
      {"Bump mapping",
       {{3, 50, 0, 100}, {3, 50, 0, 100}, {3, 100, 0, 500}, {3, 100, 10, 500}},
       {"Light X:", "Light Y:", "Hilight:", "Size:"}},
      {"Water paper", {{3, 16, 0, 100}}, {"Visibility:"}},
      {"Blizzard", {{3, 16, 0, 32}}, {"Visibility:"}},
      {"Chromatic aberration", {}, {}},
      {"Emboss", {}, {}},
  };
  const int32_t image = NoiseImage(8, 8, colormodergb, 1);
  for (const tlist& l : lists) {
    // Taken anew for each effect, because the effects run earlier in the loop have already changed
    // the same image.
    const std::vector<uint8_t> before = LayerBytes(image);
    RunEffect(info, EffectId(l.name), image, 0, 0, 7, 7, [&](tplginfo& r) {
      // A failed ASSERT leaves only this lambda, not the test. It has to come first, since the
      // loop below indexes params by the expected count.
      ASSERT_EQ(r.paramcount, int32_t(l.items.size())) << l.name;
      for (size_t k = 0; k < l.items.size(); ++k) {
        EXPECT_EQ(r.params[k].kind, l.items[k][0]) << l.name;
        EXPECT_EQ(std::string(r.params[k].caption.text, r.params[k].caption.length), l.captions[k])
            << l.name;
        for (size_t v = 1; v < l.items[k].size(); ++v)
          EXPECT_EQ(r.params[k].values[v - 1].i, l.items[k][v]) << l.name << " " << k;
      }
    });
    // Chromatic aberration ends at once and changes nothing.
    if (std::string(l.name) == "Chromatic aberration") { EXPECT_TRUE(LayerBytes(image) == before); }
  }
  DestroyImage(image);
}

// Memory the host refuses ends the run before it writes, with the host's
// text: heap memory for every effect with pixel work (Chromatic aberration
// has none), paged blocks for those that keep one.
TEST_F(SpecialModuleTest, ARefusedAllocationLeavesTheLayerAndSaysSo) {
  for (const char* name :
       {"Stroke alpha channel", "Bump mapping", "Emboss", "Emboss monochrome", "Chrome texture",
        "Water paper", "Blizzard", "Maximum filter", "Minimum filter", "Median filter"}) {
    const trefusedrun r = RunRefusingMemory(info, name, true);
    EXPECT_TRUE(r.unchanged) << name;
    EXPECT_EQ(r.message, "Not enough memory to complete the operation...") << name;
  }
  // With the last argument false the refusal concerns paged blocks instead of heap memory. These
  // four effects must then stop with the same text and an unchanged layer.
  for (const char* name :
       {"Stroke alpha channel", "Maximum filter", "Minimum filter", "Median filter"}) {
    const trefusedrun r = RunRefusingMemory(info, name, false);
    EXPECT_TRUE(r.unchanged) << name;
    EXPECT_EQ(r.message, "Not enough memory to complete the operation...") << name;
  }
}

TEST_F(SpecialModuleTest, RankFiltersAndStrokeMatchBruteForce) {
  const char* names[] = {"Maximum filter", "Minimum filter", "Median filter",
                         "Stroke alpha channel"};
  const uint8_t colour[3] = {20, 210, 90};
  for (int32_t kind = kmax; kind <= kstroke; ++kind) {
    const int32_t image = FewLuminances(uint32_t(kind) + 3, false);
    const std::vector<uint8_t> before = LayerBytes(image);
    // A radius of 32 reaches past every rectangle on all sides, so the rules for columns and rows
    // outside are tested at each pixel, not just near the border.
    for (int32_t r : {1, 2, 7, 32})
      for (const trect& rc : rects) {
        const std::vector<uint8_t> want = Ranked(before, rc, kind, r, colour);
        for (int32_t threads : {1, 3}) {
          // One image serves all runs, so the original bytes are put back first; otherwise the
          // second thread count would filter the result of the first.
          PutLayer(image, before);
          effectthreads = threads;
          RunEffect(info, EffectId(names[kind]), image, rc.x1, rc.y1, rc.x2, rc.y2,
                    [&](tplginfo& p) {
                      SetValue(p, 0, r);
                      if (kind == kstroke)
                        for (int32_t c = 0; c < 3; ++c) p.params[1].values[c].i = colour[c];
                    });
          EXPECT_TRUE(LayerBytes(image) == want)
              << names[kind] << " r " << r << " at " << rc.x1 << "," << rc.y1 << " " << rc.x2 << ","
              << rc.y2 << " threads " << threads;
        }
      }
    DestroyImage(image);
  }
}

TEST_F(SpecialModuleTest, RankEdgeCases) {
  // Nothing is brighter than the starting 0: (0, 0, 6) gives black.
  const int32_t image = CreateImage(3, 3, "dark", 72.0f, 2, colormodergb);
  std::vector<uint8_t> dark(36);
  for (int32_t i = 0; i < 9; ++i) dark[size_t(i) * 4 + 2] = 6, dark[size_t(i) * 4 + 3] = 17;
  for (int32_t y = 0; y < 3; ++y) LayerRowPut(image, 1, 0, y, 2, dark.data() + y * 12);
  RunEffect(info, EffectId("Maximum filter"), image, 0, 0, 2, 2, nullptr);
  for (int32_t i = 0; i < 9; ++i) {
    const std::vector<uint8_t> got = LayerBytes(image);
    EXPECT_EQ(got[size_t(i) * 4 + 2], 0);
    EXPECT_EQ(got[size_t(i) * 4 + 3], 17);  // its own transparency
  }
  DestroyImage(image);
  // Flat areas stay under the three filters; the stroke leaves an opaque
  // layer as it is.
  const int32_t flat = CreateImage(9, 7, "flat", 72.0f, 2, colormodergb);
  // Nine opaque pixels of (90, 33, 0). Their luminance is 19.13 + 23.60 = 42.7, rounded to 43,
  // which is above the maximum filter's start value, so that filter picks the colour instead of
  // black.
  std::vector<uint8_t> row(36);
  for (int32_t i = 0; i < 9; ++i) row[size_t(i) * 4] = 90, row[size_t(i) * 4 + 1] = 33;
  for (int32_t y = 0; y < 7; ++y) LayerRowPut(flat, 1, 0, y, 8, row.data());
  const std::vector<uint8_t> before = LayerBytes(flat);
  for (const char* name :
       {"Maximum filter", "Minimum filter", "Median filter", "Stroke alpha channel"}) {
    RunEffect(info, EffectId(name), flat, 0, 0, 8, 6, [](tplginfo& p) { SetValue(p, 0, 3); });
    EXPECT_TRUE(LayerBytes(flat) == before) << name;
  }
  DestroyImage(flat);
}

// ---- Relief ------------------------------------------------------------------

int32_t Grey(const uint8_t* p) { return (p[0] + p[1] + p[2]) / 3; }
// A zigzag over the grey values: steps of 4 upwards in the first and third quarter, downwards in
// the second and fourth. 63 gives 252, 64 gives 255, 127 gives 255 - 252 = 3 and 128 starts again
// at 0.
int32_t Ramp(int32_t g) {
  const int32_t i = g % 64;
  return (g / 64) % 2 == 0 ? 4 * i : 255 - 4 * i;
}
// Each channel's difference is centred on 127 and limited before the mean is taken, so the result
// lies within -128..127. Two equal pixels give 381 / 3 - 128 = -1, not 0, which is why Emboss
// darkens flat areas by one.
int32_t Relief(const uint8_t* c, const uint8_t* u) {
  int32_t sum = 0;
  for (int32_t k = 0; k < 3; ++k) sum += std::clamp(c[k] - u[k] + 127, 0, 255);
  return sum / 3 - 128;
}
// A pixel of the unchanged twin, by the host's reader (its rules outside).
void Original(int32_t twin, int32_t x, int32_t y, uint8_t* p) {
  coloruniv c;
  // The position may lie outside the layer: Tinted asks for x - 1 and y - 1 down to -1, Bumped for
  // x + 1 and y + 1 up to W and H. Indexing a byte vector there would go wrong, hence the host's
  // reader on a twin image.
  LayerPixelGetPlain(twin, 1, x, y, c);
  std::memcpy(p, &c, 4);
}

std::vector<uint8_t> Embossed(const std::vector<uint8_t>& layer, trect rc, bool mono) {
  std::vector<uint8_t> out = layer;
  const uint8_t white[4] = {255, 255, 255, 255};
  for (int32_t y = rc.y1; y <= rc.y2; ++y)
    for (int32_t x = rc.x1; x <= rc.x2; ++x) {
      const uint8_t* c = &layer[(size_t(y) * W + x) * 4];
      // The test for the first column comes before the one for the top row. A pixel in the first
      // column is compared with itself, others in row 0 with white, and the rest with the
      // unchanged pixel up and to the left, which may lie outside the rectangle but not outside
      // the layer.
      const uint8_t* u = x == rc.x1 ? c : y == 0 ? white : &layer[(size_t(y - 1) * W + x - 1) * 4];
      uint8_t* o = &out[(size_t(y) * W + x) * 4];
      for (int32_t k = 0; k < 3; ++k)
        o[k] = uint8_t(mono ? 255 - std::clamp(c[k] - u[k] + 127, 0, 255)
                            : std::clamp(c[k] + Relief(c, u), 0, 255));
    }
  return out;
}

std::vector<uint8_t> Tinted(const std::vector<uint8_t>& layer, int32_t twin, trect rc, int32_t t,
                            bool blizzard) {
  std::vector<uint8_t> out = layer;
  for (int32_t y = rc.y1; y <= rc.y2; ++y)
    for (int32_t x = rc.x1; x <= rc.x2; ++x) {
      uint8_t* o = &out[(size_t(y) * W + x) * 4];
      const int32_t g = Grey(o), ramp = Ramp(g);
      int32_t c[4];
      // The tint goes in second, on top of the pixel, with transparency t. Its green and blue lag
      // the ramp by 10 and 20 and stop at 0: a ramp of 12 gives (12, 2, 0).
      BlendPixelOver(o[0], o[1], o[2], o[3], ramp, std::max(ramp - 10, 0), std::max(ramp - 20, 0),
                     t, &c[0], &c[1], &c[2], &c[3]);
      uint8_t q[4] = {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(c[3])};
      uint8_t u[4];
      // Blizzard compares with the finished pixel up and to the left, so the loops must run from
      // the top down and from left to right. Water paper, and Blizzard in its first row and
      // column, take the unchanged twin.
      if (blizzard && x > rc.x1 && y > rc.y1)
        std::memcpy(u, &out[(size_t(y - 1) * W + x - 1) * 4], 4);
      else Original(twin, x - 1, y - 1, u);
      const int32_t s = Relief(q, u);
      for (int32_t k = 0; k < 3; ++k)
        o[k] = uint8_t(std::clamp(blizzard ? q[k] - s : q[k] + s, 0, 255));
      o[3] = q[3];
    }
  return out;
}

std::vector<uint8_t> Bumped(const std::vector<uint8_t>& layer, int32_t twin, trect rc,
                            int32_t lightx, int32_t lighty, int32_t hilight, int32_t size) {
  std::vector<uint8_t> out = layer;
  const int32_t w = rc.x2 - rc.x1 + 1, h = rc.y2 - rc.y1 + 1, cx = w / 2, cy = h / 2;
  // The light's place is a percentage of the distance between the first and last column, a half
  // rounded to the even: 50 on columns 0 to 39 gives 19.5, hence 20.
  const int32_t lx = rc.x1 + int32_t(std::nearbyint(lightx * (rc.x2 - rc.x1) / 100.0));
  const int32_t ly = rc.y1 + int32_t(std::nearbyint(lighty * (rc.y2 - rc.y1) / 100.0));
  for (int32_t y = rc.y1; y <= rc.y2; ++y)
    for (int32_t x = rc.x1; x <= rc.x2; ++x) {
      uint8_t p[4], right[4], below[4];
      Original(twin, x, y, p);
      Original(twin, x + 1, y, right);
      Original(twin, x, y + 1, below);
      const int32_t gx = Grey(right) - Grey(p), gy = Grey(below) - Grey(p);
      // Position in an imaginary light spot the size of the rectangle and centred on (cx, cy). The
      // grey slope shifts it one way, the distance from the light, scaled by size, the other; the
      // clamp keeps it inside the rectangle's extent.
      const int32_t u =
          std::clamp(gx - int32_t(std::nearbyint(double(x - lx) * size / 100.0)) + cx, 0, w - 1);
      const int32_t v =
          std::clamp(gy - int32_t(std::nearbyint(double(y - ly) * size / 100.0)) + cy, 0, h - 1);
      const double du = (u - cx) / 128.0, dv = (v - cy) / 128.0;
      // Brightness falls from the centre to nothing at a distance of 128. Hilight may exceed 100,
      // so the product is limited to 255 before 128 is taken off below.
      const int32_t l = std::min(
          255, int32_t(std::nearbyint(255.0 * std::max(0.0, 1.0 - std::sqrt(du * du + dv * dv)) *
                                      (hilight / 100.0))));
      uint8_t* o = &out[(size_t(y) * W + x) * 4];
      for (int32_t k = 0; k < 3; ++k) o[k] = uint8_t(std::clamp(p[k] + l - 128, 0, 255));
    }
  return out;
}

// Opaque layers too: their pixels take the routines' opaque paths.
TEST_F(SpecialModuleTest, ReliefEffectsMatchTheReferences) {
  for (bool opaque : {false, true}) ReliefCases(opaque);
}

void SpecialModuleTest::ReliefCases(bool opaque) {
  const int32_t image = NoiseImage(W, H, colormodergb, 21, opaque);
  // Same size and seed as image, so the same bytes. Nothing writes to the twin, which therefore
  // still offers the original pixels after every run.
  const int32_t twin = NoiseImage(W, H, colormodergb, 21, opaque);
  const std::vector<uint8_t> before = LayerBytes(image);
  struct tcase {
    const char* name;
    int32_t a, b, c, d;  // the options in list order
  };
  const tcase cases[] = {
      {"Emboss", 0, 0, 0, 0},
      {"Emboss monochrome", 0, 0, 0, 0},
      {"Chrome texture", 0, 0, 0, 0},
      {"Water paper", 16, 0, 0, 0},
      {"Water paper", 0, 0, 0, 0},
      {"Water paper", 100, 0, 0, 0},
      {"Water paper", 33, 0, 0, 0},
      {"Blizzard", 16, 0, 0, 0},
      {"Blizzard", 32, 0, 0, 0},
      {"Bump mapping", 50, 50, 100, 100},
      {"Bump mapping", 0, 100, 0, 10},
      {"Bump mapping", 73, 21, 350, 500},
      {"Bump mapping", 50, 50, 100, 150},
  };
  for (const tcase& c : cases)
    for (const trect& rc : rects) {
      const std::string name = c.name;
      std::vector<uint8_t> want;
      if (name == "Emboss" || name == "Emboss monochrome") {
        want = Embossed(before, rc, name != "Emboss");
      } else if (name == "Chrome texture") {
        want = before;
        for (int32_t y = rc.y1; y <= rc.y2; ++y)
          for (int32_t x = rc.x1; x <= rc.x2; ++x) {
            uint8_t* p = &want[(size_t(y) * W + x) * 4];
            p[0] = p[1] = p[2] = uint8_t(Ramp(Grey(p)));
          }
      } else if (name == "Bump mapping") {
        want = Bumped(before, twin, rc, c.a, c.b, c.c, c.d);
      } else {
        // 2.55 x (100 - Visibility), a half to the even.
        const int32_t t = int32_t(std::nearbyint((100 - c.a) * 255 / 100.0));
        want = Tinted(before, twin, rc, t, name == "Blizzard");
      }
      PutLayer(image, before);
      // The rectangles starting at column 3 and column 7 run on three threads, the others on one,
      // so both ways are covered without doubling the cases.
      effectthreads = (rc.x1 % 2) ? 3 : 1;
      RunEffect(info, EffectId(c.name), image, rc.x1, rc.y1, rc.x2, rc.y2, [&](tplginfo& p) {
        SetValue(p, 0, c.a);
        SetValue(p, 1, c.b);
        SetValue(p, 2, c.c);
        SetValue(p, 3, c.d);
      });
      EXPECT_TRUE(LayerBytes(image) == want)
          << c.name << " " << c.a << " opaque " << opaque << " at " << rc.x1 << "," << rc.y1 << " "
          << rc.x2 << "," << rc.y2;
    }
  DestroyImage(image);
  DestroyImage(twin);
}

// Rows enough for several parts, which the pool's threads share: each row
// is embossed against the row above as it was, at a part's edge too, on
// one thread and on three.
TEST_F(SpecialModuleTest, EmbossesOfManyRowsMatchTheReference) {
  const int32_t tall = 150;
  const int32_t image = NoiseImage(W, tall, colormodergb, 5);
  const std::vector<uint8_t> before = LayerBytes(image);
  for (const char* name : {"Emboss", "Emboss monochrome"})
    for (const trect& rc : {trect{0, 0, W - 1, tall - 1}, trect{3, 7, 30, 140}})
      for (const int32_t threads : {1, 3}) {
        PutLayer(image, before);
        effectthreads = threads;
        RunEffect(info, EffectId(name), image, rc.x1, rc.y1, rc.x2, rc.y2, [](tplginfo&) {});
        EXPECT_TRUE(LayerBytes(image) == Embossed(before, rc, std::string(name) != "Emboss"))
            << name << " at " << rc.y1 << " on " << threads;
      }
  effectthreads = 0;
  DestroyImage(image);
}

TEST_F(SpecialModuleTest, ReliefEdgeValues) {
  // A flat area: Emboss darkens by 1, its monochrome form gives 128, Bump
  // mapping with Hilight 0 darkens by 128; the ramp at its six grey values.
  const int32_t image = CreateImage(6, 3, "flat", 72.0f, 2, colormodergb);
  auto fill = [&](uint8_t v) {
    std::vector<uint8_t> row(24, v);
    for (int32_t i = 0; i < 6; ++i) row[size_t(i) * 4 + 3] = 0;
    for (int32_t y = 0; y < 3; ++y) LayerRowPut(image, 1, 0, y, 5, row.data());
  };
  struct tcase {
    const char* name;
    uint8_t value, want;
  };
  // For flat areas the values follow from the references: 100 - 1 = 99, 255 - 127 = 128, and for
  // Bump mapping 200 + 0 - 128 = 72, while 100 - 128 is limited to 0.
  const tcase cases[] = {{"Emboss", 100, 99},         {"Emboss monochrome", 100, 128},
                         {"Chrome texture", 0, 0},    {"Chrome texture", 63, 252},
                         {"Chrome texture", 64, 255}, {"Chrome texture", 127, 3},
                         {"Chrome texture", 128, 0},  {"Chrome texture", 255, 3},
                         {"Bump mapping", 200, 72},   {"Bump mapping", 100, 0}};
  for (const tcase& c : cases) {
    fill(c.value);
    // The rectangle below the top row: every up-left pixel lies in the layer.
    RunEffect(info, EffectId(c.name), image, 0, 1, 5, 2, [](tplginfo& p) { SetValue(p, 2, 0); });
    const std::vector<uint8_t> got = LayerBytes(image);
    // Pixels 6 to 17 are rows 1 and 2 of the six-column layer, exactly the rectangle that was run.
    for (int32_t i = 6; i < 18; ++i)
      for (int32_t k = 0; k < 3; ++k)
        EXPECT_EQ(got[size_t(i) * 4 + k], c.want) << c.name << int(c.value);
  }
  DestroyImage(image);
}

}  // namespace
}  // namespace tobra
