// Live effects: the kind table and accessors, the kernel and plane blur,
// each renderer against small literal fixtures, incremental preparation
// against a whole one, and baking effects into a layer.
#include "adjust/liveeffects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include "adjust/adjust.h"
#include "commands/merge.h"
#include "commands/selection_transforms.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/compositor.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "formats/tests/format_support.h"
#include "image/tests/composite_support.h"
#include "platform/core/os_memory.h"
#include "system/lookup_tables.h"
#include "system/resources.h"
#include "tools/selection.h"
#include "tools/selectionhelpers.h"
#include "tools/selectiontool.h"

namespace tobra {
namespace {

using testsupport::Pixel;

// Tests either render the whole image through Flat or run a layer's processors over a single row
// through Run. Changes made by SetPixel and SetParams do not prepare an effect's masks; tests of
// kinds that use masks call LiveEffectsReach or LiveEffectArea first.
class LiveEffectsTest : public testsupport::ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    PrecalcTables();
    LiveEffectsUnitInit();
  }
  void TearDown() override {
    // Undo histories are released while the base fixture's list of images is still intact, before
    // its own teardown.
    for (int32_t id : made) EraseHistory(id);
    PatternTable.clear();
    ImageFixture::TearDown();
  }
  // An 8-bit RGB image with one opaque white background layer.
  int32_t Rgb(int32_t w, int32_t h, std::vector<double> bg = {255, 255, 255}, uint8_t t = 0) {
    const int32_t id = NewImage(w, h, colormodergb);
    AddLayer(id, w, h, 0, 0, Pixel(1, 1, bg, t));
    return id;
  }
  // A layer without pixel memory (adjustment or fill) of the image's size.
  int32_t Bare(int32_t image, int32_t kind) {
    const int32_t k = AddLayer(image, images[image].width, images[image].height, 0, 0,
                               Pixel(1, 1, {0, 0, 0}, 255));
    tlayer& l = Layer(images[image], k);
    // AddLayer has filled the layer with pixels; they are released before the kind changes,
    // leaving a layer that works through its effects alone.
    DeallocateMemory(l.pixels);
    l.kind = kind;
    return k;
  }
  std::vector<uint8_t> Flat(int32_t image, int32_t y) {
    // Invalidating on every call lets a test change a parameter and read the new result straight
    // away. The y here counts from the image's top, while LayerRow counts from the layer's.
    InvalidateImage(image);
    waitwhilerender(image);
    return FlatRow(image, y);
  }
  std::vector<uint8_t> LayerRow(int32_t image, int32_t layer, int32_t y) {
    const tlayer& l = Layer(images[image], layer);
    std::vector<uint8_t> out(size_t(l.width) * 4);
    MemoryRowRead(0, y, l.width * 4 - 1, l.pixels, out.data());
    return out;
  }
  void SetPixel(int32_t image, int32_t layer, int32_t x, int32_t y, std::vector<uint8_t> p) {
    MemoryRowWrite(x * 4, y, x * 4 + 3, Layer(images[image], layer).pixels, p.data());
  }
  // The processors of the layer's effects over one layer row of pixels.
  std::vector<uint8_t> Run(int32_t image, int32_t layer, int32_t y, std::vector<uint8_t> row,
                           std::vector<uint8_t> comp = {}) {
    // Without a composite of its own, a row is processed over clear white: 255 in all four bytes.
    if (comp.empty()) comp.assign(row.size(), 255);
    const tlayer& l = Layer(images[image], layer);
    // The processors work in image coordinates, so the layer's offset is added to the layer row.
    // The row is a copy, changed in place and returned; the layer's own memory is untouched.
    ProcessLiveEffectsRow(image, layer, l.x, l.y + y, int32_t(row.size() / 4), row.data(),
                          comp.data());
    return row;
  }
  void SetParams(int32_t image, int32_t layer, int32_t effect, std::vector<int32_t> values,
                 int32_t from = 1) {
    // Values go to consecutive parameters beginning at from, so {50} with from 4 changes parameter
    // 4 and leaves the others alone.
    for (size_t i = 0; i < values.size(); ++i)
      SetLiveEffectParam(image, layer, effect, from + int32_t(i), values[i]);
  }
  std::vector<uint8_t> Plane(int32_t image, int32_t layer, int32_t effect) {
    const tlayer& l = Layer(images[image], layer);
    // Data slot 1 holds the handle of the effect's mask plane, one byte a pixel in the layer's
    // size. It has to have been prepared before this is read.
    const int32_t plane = int32_t(GetLiveEffectData(image, layer, effect, 1));
    std::vector<uint8_t> out(size_t(l.width) * l.height);
    for (int32_t y = 0; y < l.height; ++y)
      MemoryRowRead(0, y, l.width - 1, plane, &out[size_t(y) * l.width]);
    return out;
  }
};

TEST(LiveEffectKinds, NamesCountsDefaultsAndRanges) {
  const struct {
    int32_t kind, count;
    const char* name;
  } kinds[] = {{1, 0, "Invert"},           {3, 3, "Color fill"},
               {6, 0, "Gradient fill"},    {8, 257, "Gamma correction"},
               {11, 5, "Color noise"},     {12, 10, "Inner shadow"},
               {13, 8, "Outer glow"},      {16, 4, "Bevel and emboss"},
               {17, 6, "Stroke"},          {18, 262, "Levels"},
               {19, 273, "Color curves"},  {21, 258, "Brightness and contrast"},
               {22, 5, "Pattern overlay"}, {23, 0, "Gradient overlay"}};
  for (const auto& k : kinds) {
    EXPECT_STREQ(LiveEffectName(k.kind), k.name);
    EXPECT_EQ(LiveEffectParamCount(k.kind), k.count) << k.kind;
  }
  // Numbers just outside the table, 0 and 24, give an empty name and not a null pointer; an
  // unknown kind has no parameters.
  EXPECT_STREQ(LiveEffectName(0), "");
  EXPECT_STREQ(LiveEffectName(24), "");
  EXPECT_EQ(LiveEffectParamCount(99), 0);
  // Defaults: the drop shadow's size, opacity, distance and angle; the
  // identity table; the curves' control points.
  EXPECT_EQ(LiveEffectParamDefault(fxdropshadow, 5), 50);
  EXPECT_EQ(LiveEffectParamDefault(fxdropshadow, 6), 75);
  EXPECT_EQ(LiveEffectParamDefault(fxdropshadow, 9), 5);
  EXPECT_EQ(LiveEffectParamDefault(fxdropshadow, 10), 225);
  // In the table, parameter n holds n - 1, so 201 gives 200. Parameter 258 already lies past the
  // 256 entries.
  EXPECT_EQ(LiveEffectParamDefault(fxlevels, 201), 200);
  EXPECT_EQ(LiveEffectParamDefault(fxlevels, 258), 255);
  const int32_t curve[4] = {64, 64, 192, 192};
  // The 16 values are four groups of two points, (64, 64) and (192, 192). Both lie on the
  // diagonal, so an untouched curve is a straight line.
  for (int32_t n = 258; n <= 273; ++n)
    EXPECT_EQ(LiveEffectParamDefault(fxcurves, n), curve[(n - 258) % 4]) << n;
  int32_t lo, hi, def;
  EXPECT_TRUE(LiveEffectParamRange(fxstroke, 1, lo, hi, def));
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 100);
  EXPECT_EQ(def, 1);
  // The stroke has six parameters, so the seventh has no range and the call reports false.
  EXPECT_FALSE(LiveEffectParamRange(fxstroke, 7, lo, hi, def));
  EXPECT_EQ(ClampLiveEffectParam(fxcoloroverlay, 4, 1000), 100);
  EXPECT_EQ(ClampLiveEffectParam(fxcolorbalance, 1, -500), -100);
}

TEST(GaussKernel, FlatLinesStayFlatAndTheCentreOfSizeOneIsExact) {
  int32_t extent = -1;
  // Size 0 yields no kernel but still writes the extent: it starts as -1 and must come back as 0.
  EXPECT_EQ(CreateGaussKernel(0, extent), nullptr);
  EXPECT_EQ(extent, 0);
  int32_t* one = CreateGaussKernel(1, extent);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(extent, 1);
  // The kernel is a table of products: row t + 128 belongs to the tap at offset t, column v to the
  // byte, and the entry is weight times v with 23 fraction bits. Here the centre carries the full
  // weight; 255 << 23 still fits in an int32.
  for (int32_t v = 0; v < 256; ++v) EXPECT_EQ(one[128 * 256 + v], v << 23);
  MemFree(one);
  // Every kept tap's entries of a byte add up to that byte: a flat plane of
  // any value stays flat (255 at Size 50 once gave 254).
  for (int32_t n : {2, 7, 50, 300}) {
    int32_t* k = CreateGaussKernel(n, extent);
    ASSERT_NE(k, nullptr);
    // The extent is the number of taps kept on each side of the centre. It stays within 100 even
    // at size 300, which keeps t + 128 inside the table's 256 rows.
    EXPECT_GE(extent, 1);
    EXPECT_LE(extent, 100);
    for (int32_t v : {0, 1, 128, 254, 255}) {
      int64_t sum = 0;
      for (int32_t t = -extent; t <= extent; ++t) sum += k[(t + 128) * 256 + v];
      EXPECT_EQ(sum, int64_t(v) << 23) << n << " " << v;
    }
    MemFree(k);
  }
}

TEST_F(LiveEffectsTest, BlurMatchesThePlainConvolutionWithTheOutsideTransparent) {
  const int32_t w = 37, h = 23;
  std::vector<uint8_t> src(size_t(w) * h);
  // Every fifth byte noise over long runs, all noise, and runs only: the
  // filter sums long runs whole, busy windows tap by tap.
  for (int32_t pattern : {0, 1, 2}) {
    randseed = 7;
    // Outside the noise, stretches of 40 bytes alternate between a repeating 0, 60, 120 and a
    // solid 255. Byte 80, for instance, falls in an even stretch and gets 80 % 3 * 60 = 120, while
    // byte 41 gets 255.
    for (size_t i = 0; i < src.size(); ++i)
      src[i] = pattern == 1 || (pattern == 0 && i % 5 == 0) ? uint8_t(RandomInt(256))
               : (i / 40) % 2                               ? 255
                                                            : uint8_t(i % 3 * 60);
    for (int32_t n : {1, 12, 50, 300}) {
      int32_t extent = 0;
      int32_t* k = CreateGaussKernel(n, extent);
      // Reference: full sums everywhere, rows then columns.
      auto filter = [&](std::vector<uint8_t>& line) {
        std::vector<uint8_t> out(line.size());
        const int32_t len = int32_t(line.size());
        for (int32_t x = 0; x < len; ++x) {
          uint32_t acc = 0;
          for (int32_t t = -extent; t <= extent; ++t) {
            const int32_t p = x + t;
            // Positions beyond the line count as 255, which is clear, so an opaque shape at the
            // border fades towards the outside.
            acc += uint32_t(k[(t + 128) * 256 + (p < 0 || p >= len ? 255 : line[size_t(p)])]);
          }
          // The shift drops the fraction instead of rounding, and sums above 255 << 23 are held at
          // 255. The blur must match this exactly, since the planes are compared byte for byte.
          out[size_t(x)] = acc <= (255u << 23) ? uint8_t(acc >> 23) : 255;
        }
        line = out;
      };
      // Rows are reduced to bytes before the columns are filtered. That loses fractions, so
      // filtering the columns first could give slightly different values.
      std::vector<uint8_t> ref = src;
      for (int32_t y = 0; y < h; ++y) {
        std::vector<uint8_t> line(ref.begin() + y * w, ref.begin() + (y + 1) * w);
        filter(line);
        std::copy(line.begin(), line.end(), ref.begin() + y * w);
      }
      for (int32_t x = 0; x < w; ++x) {
        std::vector<uint8_t> line(static_cast<size_t>(h));
        for (int32_t y = 0; y < h; ++y) line[size_t(y)] = ref[size_t(y) * w + x];
        filter(line);
        for (int32_t y = 0; y < h; ++y) ref[size_t(y) * w + x] = line[size_t(y)];
      }
      int32_t plane = 0;
      ASSERT_TRUE(AllocateMemory(plane, int64_t(w) * h, w));
      for (int32_t y = 0; y < h; ++y) MemoryRowWrite(0, y, w - 1, plane, &src[size_t(y) * w]);
      // The plane is blurred in place; the source vector stays intact for the next kernel size.
      BlurMaskPlane(plane, w, h, k, extent);
      std::vector<uint8_t> got(src.size());
      for (int32_t y = 0; y < h; ++y) MemoryRowRead(0, y, w - 1, plane, &got[size_t(y) * w]);
      EXPECT_EQ(got, ref) << pattern << " " << n;
      DeallocateMemory(plane);
      MemFree(k);
    }
  }
}

// Feather blurs the selection with the plane blur of size 10 (sigma one
// pixel, reach two): inside the image the bytes are the plane blur's, the
// image's edge counts as the edge bytes extended (no frame of selection
// along it; a whole selection stays whole); the rectangle stays; one undo
// step brings the hard edge back.
TEST_F(LiveEffectsTest, FeatherBlursTheSelectionWithThePlaneBlur) {
  const int32_t w = 20, h = 16;
  const int32_t id = Rgb(w, h);
  ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 5, 4, 14, 11, combinenew));
  timage& img = images[id];
  // The reads below take full image rows from the selection plane, which works only if the plane
  // is as wide as the image.
  ASSERT_EQ(img.selwidth, w);
  std::vector<uint8_t> before(size_t(w) * h);
  // The hard-edged bytes are copied before feathering, because the selection itself is about to be
  // overwritten and the reference needs the original.
  for (int32_t y = 0; y < h; ++y) MemoryRowRead(0, y, w - 1, img.selection, &before[size_t(y) * w]);
  selection_smooth(id, 0, false);
  // The reference: the plane blur of the same bytes, away from the edge.
  int32_t plane = 0;
  ASSERT_TRUE(AllocateMemory(plane, int64_t(w) * h, w));
  for (int32_t y = 0; y < h; ++y) MemoryRowWrite(0, y, w - 1, plane, &before[size_t(y) * w]);
  int32_t extent = 0;
  int32_t* k = CreateGaussKernel(10, extent);
  ASSERT_EQ(extent, 2);
  BlurMaskPlane(plane, w, h, k, extent);
  MemFree(k);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t want = 0;
      MemoryRowRead(x, y, x, plane, &want);
      // Near the border the two blurs differ: the plane blur takes 255 from outside, feathering
      // repeats the edge bytes. The rectangle starts at (5, 4) and ends at (14, 11), so a reach of
      // two stops short of this frame and the feathered value there is 0.
      if (x < extent || y < extent || x >= w - extent || y >= h - extent) want = 0;
      EXPECT_EQ(SelectionPixelGet(id, x, y), want) << x << "," << y;
    }
  DeallocateMemory(plane);
  // Column 5 is the first selected one and keeps more than half; column 4, just outside, receives
  // a little. Together they show a soft edge centred on the old hard one.
  EXPECT_GT(SelectionPixelGet(id, 5, 8), 128);
  EXPECT_LT(SelectionPixelGet(id, 5, 8), 255);
  EXPECT_GT(SelectionPixelGet(id, 4, 8), 0);
  EXPECT_EQ(img.selwidth, w);
  EXPECT_EQ(img.selx, 0);
  EXPECT_STREQ(histories[id].snapshots[histories[id].count - 1].name, "selection feather");
  int32_t a, b, c, d;
  ASSERT_TRUE(Back(id, a, b, c, d));
  EXPECT_EQ(SelectionPixelGet(id, 4, 8), 0);
  // With 255 everywhere and edge bytes repeated outwards, blurring must change nothing, right up
  // to the corners.
  selectall(id);
  selection_smooth(id, 0, false);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) ASSERT_EQ(SelectionPixelGet(id, x, y), 255) << x << "," << y;
}

// A 2000 x 2000 selection feathers in paged memory: the largest heap block
// asked for stays far below the plane (4 MB).
TEST_F(LiveEffectsTest, FeatherOfALargeSelectionNeedsNoWholePlaneOfHeap) {
  const int32_t side = 2000;
  const int32_t id = Rgb(side, side);
  ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 100, 100, 1899, 1899, combinenew));
  // The probe runs around the feathering alone, so allocations made while building the image and
  // selection are not counted.
  testing::tallocationprobe probe;
  probe.Start();
  selection_smooth(id, 0, false);
  probe.Stop();
  // The kernel's table is the largest block: 256 x 256 int32.
  if (testing::tallocationprobe::Counts()) {
    // The limit is 2000 * 2000 / 8 = 500000 bytes. The kernel's table takes 256 * 256 * 4 = 262144
    // and passes, a whole plane would not.
    EXPECT_LT(probe.Largest(), size_t(side) * side / 8) << probe.Largest();
  }
  // With a reach of two pixels the edge at 100 affects columns 98 to 101: 97 stays empty, 99 gains
  // some selection, 100 loses some, and the middle stays full.
  EXPECT_EQ(SelectionPixelGet(id, 1000, 1000), 255);
  EXPECT_EQ(SelectionPixelGet(id, 97, 1000), 0);
  EXPECT_GT(SelectionPixelGet(id, 99, 1000), 0);
  EXPECT_LT(SelectionPixelGet(id, 100, 1000), 255);
}

TEST_F(LiveEffectsTest, AccessorsReadZeroOutsideAndAssignKeepsKindlessRecords) {
  const int32_t id = Rgb(8, 8);
  const int32_t e = AppendLiveEffect(id, 1, fxstroke);
  ASSERT_EQ(e, 1);
  EXPECT_EQ(GetLiveEffectParam(id, 1, 1, 6), 2);
  // Each tuple has one index just out of range: layer 0 or 2, effect 0 or 2, parameter 0 or 7.
  // Reads give 0 and writes must be dropped; the check after the loop shows that the real
  // parameter 1 still holds 1.
  for (auto [layer, effect, n] :
       {std::tuple{0, 1, 1}, {2, 1, 1}, {1, 0, 1}, {1, 2, 1}, {1, 1, 0}, {1, 1, 7}}) {
    EXPECT_EQ(GetLiveEffectParam(id, layer, effect, n), 0);
    SetLiveEffectParam(id, layer, effect, n, 9);
    EXPECT_EQ(GetLiveEffectData(id, layer, effect, n + 99), 0);
  }
  EXPECT_EQ(GetLiveEffectParam(0, 1, 1, 1), 0);
  EXPECT_EQ(GetLiveEffectParam(id, 1, 1, 1), 1);
  // Kind 23 and unknown kinds: no renderers, the kind field as it was.
  for (int32_t kind : {23, 6, 0, 77}) {
    AssignLiveEffect(id, 1, 1, kind);
    const tliveeffect& fx = Layer(images[id], 1).effects[0];
    EXPECT_EQ(fx.kind, fxstroke);
    EXPECT_EQ(fx.processor, nullptr);
    EXPECT_EQ(fx.preprocessor, nullptr);
  }
}

TEST_F(LiveEffectsTest, TheAreaIsTheUnionOfEachEffectsReachClampedToTheImage) {
  const int32_t id = Rgb(100, 100);
  AppendLiveEffect(id, 1, fxstroke);
  AppendLiveEffect(id, 1, fxstroke);
  SetLiveEffectParam(id, 1, 1, 1, 10);
  SetLiveEffectParam(id, 1, 2, 1, 20);
  Layer(images[id], 1).effects[1].enabled = 0;  // disabled effects still reach
  int32_t x1, y1, x2, y2;
  // The reaches are 10 and 20, and the larger one decides: 40 - 20 = 20 and 50 + 20 = 70. Adding
  // them up would give 10 to 80.
  LiveEffectArea(id, 1, 40, 40, 50, 50, x1, y1, x2, y2);
  EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2}), std::vector<int32_t>({20, 20, 70, 70}));
  // 5 - 20 and 95 + 20 both leave the image and are held to 0 and 99, the last valid pixel.
  LiveEffectArea(id, 1, 5, 5, 95, 95, x1, y1, x2, y2);
  EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2}), std::vector<int32_t>({0, 0, 99, 99}));
  // The tools' hook gives one effect's reach.
  x1 = y1 = 40, x2 = y2 = 50;
  // The rectangle is both input and output, hence the reset above. The first effect alone has size
  // 10, so 40 becomes 30, untouched by the second one's 20.
  effectareahook(id, 1, 1, x1, y1, x2, y2);
  EXPECT_EQ(x1, 30);
}

TEST_F(LiveEffectsTest, AdjustmentLayersRewriteTheCompositeBelow) {
  const int32_t id = Rgb(3, 1, {255, 0, 0});
  SetPixel(id, 1, 1, 0, {10, 100, 200, 0});
  SetPixel(id, 1, 2, 0, {30, 60, 90, 0});
  const int32_t adj = Bare(id, layeradjustment);
  AppendLiveEffect(id, adj, fxdesaturate);
  // Desaturation takes the plain average, not luminance: (255 + 0 + 0) / 3 = 85 and (10 + 100 +
  // 200) / 3 = 103, fraction dropped.
  EXPECT_EQ(Flat(id, 0), std::vector<uint8_t>({85, 85, 85, 0, 103, 103, 103, 0, 60, 60, 60, 0}));
  ChangeLiveEffectKind(id, adj, 1, fxinvert);
  EXPECT_EQ(Flat(id, 0), std::vector<uint8_t>({0, 255, 255, 0, 245, 155, 55, 0, 225, 195, 165, 0}));
  // Two inverts restore the picture.
  const int32_t adj2 = Bare(id, layeradjustment);
  AppendLiveEffect(id, adj2, fxinvert);
  EXPECT_EQ(Flat(id, 0), std::vector<uint8_t>({255, 0, 0, 0, 10, 100, 200, 0, 30, 60, 90, 0}));
  // Colour balance: red -100 % is none, +100 % doubles up to 255.
  ChangeLiveEffectKind(id, adj2, 1, fxcolorbalance);
  ChangeLiveEffectKind(id, adj, 1, fxcolorbalance);
  // The lower layer doubles red and halves blue, then the upper one removes the red. The second
  // pixel goes from (10, 100, 200) to (20, 100, 100) and ends as (0, 100, 100).
  SetParams(id, adj, 1, {100, 0, -50});
  SetParams(id, adj2, 1, {-100, 0, 0});
  EXPECT_EQ(Flat(id, 0), std::vector<uint8_t>({0, 0, 0, 0, 0, 100, 100, 0, 0, 60, 45, 0}));
}

TEST_F(LiveEffectsTest, LookupKindsApplyTheirTableAndCurvesEachChannelsOwn) {
  const int32_t id = Rgb(2, 1, {100, 100, 100});
  const int32_t adj = Bare(id, layeradjustment);
  AppendLiveEffect(id, adj, fxlevels);
  EXPECT_EQ(Flat(id, 0), std::vector<uint8_t>({100, 100, 100, 0, 100, 100, 100, 0}));
  // Table parameters start at 1, so 101 is the entry for value 100, the grey in the image. Of
  // 0x1234 the byte 0x34 is used.
  SetLiveEffectParam(id, adj, 1, 101, 0x1234);  // the low byte counts
  EXPECT_EQ(Flat(id, 0)[0], 0x34);
  // Curves: a red curve through (64, 128) and (192, 255); green and blue
  // stay straight, the all-channels curve too. One table for all three
  // channels once coloured every channel alike.
  ChangeLiveEffectKind(id, adj, 1, fxcurves);
  // Parameters 262 to 265 are the red curve's two points. The expected table is built separately
  // from the same points, with the ends at (0, 0) and (255, 255).
  SetParams(id, adj, 1, {64, 128, 192, 255}, 262);
  uint8_t red[256];
  for (int v = 0; v < 256; ++v) red[v] = uint8_t(v);
  BuildCurveTable(0, 0, 64, 128, 192, 255, 255, 255, red);
  const std::vector<uint8_t> row = Flat(id, 0);
  EXPECT_EQ(row[0], red[100]);
  EXPECT_GT(row[0], 100);
  EXPECT_EQ(row[1], 100);
  EXPECT_EQ(row[2], 100);
}

TEST_F(LiveEffectsTest, HueAndSaturationRoundTripsAndSkipsTransparentComposite) {
  const int32_t id = Rgb(1, 1);
  const int32_t adj = Bare(id, layeradjustment);
  AppendLiveEffect(id, adj, fxhuesaturation);
  const struct {
    std::vector<uint8_t> comp;
    std::vector<int32_t> params;
    std::vector<uint8_t> out;
  } cases[] = {
      {{200, 100, 50, 0}, {0, 100, 100, 0}, {200, 100, 50, 0}},
      {{128, 128, 128, 0}, {100, 100, 100, 1}, {128, 128, 128, 0}},  // grey stays grey
      {{255, 0, 0, 0}, {85, 100, 100, 0}, {2, 255, 0, 0}},           // a third of the circle
      {{200, 100, 50, 255}, {50, 0, 0, 0}, {9, 9, 9, 9}},            // skipped
  };
  for (const auto& c : cases) {
    SetParams(id, adj, 1, c.params);
    // The colour comes from the composite and the result is written to the row, so the starting 9s
    // tell the cases apart: they survive only where a clear composite pixel is skipped.
    EXPECT_EQ(Run(id, adj, 0, {9, 9, 9, 9}, c.comp), c.out);
  }
}

TEST_F(LiveEffectsTest, OverlaysNoiseAndAmbientOnTheLayersOwnPixels) {
  const int32_t id = Rgb(4, 1, {0, 0, 0}, 255);
  // The four pixels are opaque grey, half-transparent grey, clear grey and opaque black. The
  // overlay must recolour the visible ones, keep their transparency and leave the clear one as it
  // is.
  const std::vector<uint8_t> row = {100, 100, 100, 0,   100, 100, 100, 128,
                                    100, 100, 100, 255, 0,   0,   0,   0};
  AppendLiveEffect(id, 1, fxcoloroverlay);
  SetParams(id, 1, 1, {200, 0, 50, 100});
  EXPECT_EQ(Run(id, 1, 0, row), std::vector<uint8_t>({200, 0, 50, 0, 200, 0, 50, 128, 100, 100, 100,
                                                      255, 200, 0, 50, 0}));
  SetParams(id, 1, 1, {0}, 4);
  EXPECT_EQ(Run(id, 1, 0, row), row);
  SetParams(id, 1, 1, {50}, 4);  // 50 % is 128 of 255
  // The blend table is indexed by transparency, 255 - 128 = 127, and by the difference between
  // overlay and pixel, 200 - 100 = 100, shifted by blendzero because differences can be negative.
  EXPECT_EQ(Run(id, 1, 0, row)[0], 100 + blendtable[127][blendzero + 100]);
  SetParams(id, 1, 1, {1000}, 4);  // held to 100 %
  EXPECT_EQ(Run(id, 1, 0, row)[0], 200);
  // Ambient: only semi-transparent pixels change.
  ChangeLiveEffectKind(id, 1, 1, fxambient);
  SetParams(id, 1, 1, {255, 255, 255});
  const std::vector<uint8_t> amb = Run(id, 1, 0, row);
  EXPECT_EQ(std::vector<uint8_t>(amb.begin(), amb.begin() + 4),
            std::vector<uint8_t>(row.begin(), row.begin() + 4));
  EXPECT_LT(amb[7], 128);
  EXPECT_GT(amb[4], 100);
  // Noise with all amounts 0 changes nothing but draws from the seed.
  ChangeLiveEffectKind(id, 1, 1, fxcolornoise);
  SetParams(id, 1, 1, {0, 0, 0, 0, 0});
  // A fixed seed makes the run repeatable. The seed must have moved afterwards even though no
  // pixel changed, so random numbers are drawn regardless of the amounts.
  randseed = 5;
  EXPECT_EQ(Run(id, 1, 0, row), row);
  EXPECT_NE(randseed.load(), 5u);
  SetParams(id, 1, 1, {0, 0, 0, 40, 1});
  randseed = 5;
  const std::vector<uint8_t> n = Run(id, 1, 0, row);
  // With these parameters the noise shifts the three channels by the same amount, so a grey pixel
  // stays grey; the clear pixel keeps its transparency of 255.
  EXPECT_EQ(n[0], n[1]);
  EXPECT_EQ(n[1], n[2]);
  EXPECT_EQ(n[11], 255);
}

TEST_F(LiveEffectsTest, FillsAndPatternsTileFromTheLayerCornerAlsoLeftOfIt) {
  tpattern p;
  p.name = "test";
  p.width = 2, p.height = 2;
  p.pixels = {255, 255, 255, 0, 0, 0, 10, 20, 30, 40, 50, 60};
  PatternTable.push_back(p);
  const int32_t id = Rgb(3, 2);
  const int32_t fill = Bare(id, layerfill);
  // With the layer at x -1, image column 0 is layer column 1, the black pixel. Columns 1 and 2 are
  // layer columns 2 and 3, which wrap to white and black.
  Layer(images[id], fill).x = -1;  // a moved fill layer
  AppendLiveEffect(id, fill, fxpatternfill);
  EXPECT_EQ(Flat(id, 0), std::vector<uint8_t>({0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Flat(id, 1), std::vector<uint8_t>({40, 50, 60, 0, 10, 20, 30, 0, 40, 50, 60, 0}));
  ChangeLiveEffectKind(id, fill, 1, fxalphapatternfill);
  SetParams(id, fill, 1, {1, 9, 8, 7});
  // White gives the opaque colour, black shows the white background.
  EXPECT_EQ(Flat(id, 0), std::vector<uint8_t>({255, 255, 255, 0, 9, 8, 7, 0, 255, 255, 255, 0}));
  ChangeLiveEffectKind(id, fill, 1, fxcolorfill);
  SetParams(id, fill, 1, {1, 2, 3});
  EXPECT_EQ(Flat(id, 1), std::vector<uint8_t>({1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0}));
  // A pattern index beyond the table draws nothing.
  ChangeLiveEffectKind(id, fill, 1, fxpatternfill);
  // Pattern numbers count from 1 and the table holds one entry, so 2 is the first invalid number.
  SetParams(id, fill, 1, {2});
  EXPECT_EQ(Flat(id, 0),
            std::vector<uint8_t>({255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0}));
}

TEST_F(LiveEffectsTest, RenderersLeaveOtherLayoutsAlone) {
  const int32_t id = NewImage(2, 1, colormodegrey);
  // Grey pixels take two bytes, value and transparency, so the four-byte row below is two pixels.
  // The composite differs from it, and a renderer that treated the row as RGB would be noticed.
  AddLayer(id, 2, 1, 0, 0, Pixel(4, 1, {90}, 0));
  for (int32_t kind = 1; kind <= livekindcount; ++kind) {
    if (Layer(images[id], 1).effectcount) RemoveLiveEffect(id, 1, 1);
    AppendLiveEffect(id, 1, kind);
    std::vector<uint8_t> row = {90, 0, 91, 0}, comp = {1, 2, 3, 4};
    ProcessLiveEffectsRow(id, 1, 0, 0, 2, row.data(), comp.data());
    EXPECT_EQ(row, std::vector<uint8_t>({90, 0, 91, 0})) << kind;
  }
}

TEST_F(LiveEffectsTest, DropShadowDefaultsFallFourPixelsRightAndBelow) {
  const int32_t id = NewImage(20, 20, colormodergb);
  AddLayer(id, 20, 20, 0, 0, Pixel(1, 1, {0, 0, 0}, 255));
  for (int32_t y = 5; y < 10; ++y)
    for (int32_t x = 5; x < 10; ++x) SetPixel(id, 1, x, y, {255, 255, 255, 0});
  AppendLiveEffect(id, 1, fxdropshadow);
  SetParams(id, 1, 1, {1, 100}, 5);  // size 1: no blur, full opacity
  int32_t x1, y1, x2, y2;
  LiveEffectsReach(id, 1, x1, y1, x2, y2);
  // A distance of 5 at 225 degrees gives 5 * 0.707 = 3.54 on each axis, rounded to 4. The sign is
  // negative because the offset leads from a shadow pixel back to its source: columns 9 to 13 read
  // columns 5 to 9.
  EXPECT_EQ(GetLiveEffectData(id, 1, 1, 8), -4);
  EXPECT_EQ(GetLiveEffectData(id, 1, 1, 9), -4);
  const std::vector<uint8_t> row12 = Run(id, 1, 12, LayerRow(id, 1, 12));
  for (int32_t x = 0; x < 20; ++x)
    EXPECT_EQ(row12[size_t(x) * 4 + 3], x >= 9 && x < 14 ? 0 : 255) << x;
  // The layer's own pixels stay in front.
  const std::vector<uint8_t> row9 = Run(id, 1, 9, LayerRow(id, 1, 9));
  // In row 9 the square and its shadow overlap. Column 6 shows the square's white; column 11 lies
  // outside it but reads the source at (7, 5), so it is opaque black shadow.
  EXPECT_EQ(row9[6 * 4], 255);
  EXPECT_EQ(row9[11 * 4 + 3], 0);
  EXPECT_EQ(row9[11 * 4], 0);
}

TEST_F(LiveEffectsTest, IncrementalPreparationEqualsAWholeOne) {
  for (int32_t kind : {fxdropshadow, fxinnershadow, fxouterglow, fxinnerglow, fxbevel, fxstroke}) {
    const int32_t id = NewImage(60, 40, colormodergb);
    AddLayer(id, 50, 30, 4, 6, Pixel(1, 1, {0, 0, 0}, 255));
    for (int32_t y = 3; y < 25; ++y)
      for (int32_t x = 2; x < 30; ++x) SetPixel(id, 1, x, y, {9, 9, 9, uint8_t((x * 7) % 256)});
    AppendLiveEffect(id, 1, kind);
    // The size sits at a different parameter number depending on the kind: 3 for the bevel, 1 for
    // the stroke and 5 for the shadows and glows. The same choice is repeated for the second
    // effect, or the planes could not be compared.
    SetLiveEffectParam(id, 1, 1,
                       kind == fxbevel    ? 3
                       : kind == fxstroke ? 1
                                          : 5,
                       kind == fxstroke ? 3 : 40);
    int32_t x1, y1, x2, y2;
    LiveEffectsReach(id, 1, x1, y1, x2, y2);
    // Paint a small spot, prepare just around it, compare with a fresh
    // effect prepared whole.
    for (int32_t y = 20; y < 23; ++y)
      for (int32_t x = 40; x < 44; ++x) SetPixel(id, 1, x, y, {0, 0, 0, 0});
    // The changed rectangle is given in image coordinates: the spot at columns 40 to 43 and rows
    // 20 to 22 of a layer at (4, 6) becomes 44 to 47 and 26 to 28. A rectangle that missed part of
    // it would leave old mask bytes behind.
    LiveEffectArea(id, 1, 44, 26, 47, 28, x1, y1, x2, y2);
    const std::vector<uint8_t> incremental = Plane(id, 1, 1);
    // The new effect has no mask yet, so the next call prepares it in full from the already
    // painted layer. It serves as the reference for the first effect's patched plane.
    AppendLiveEffect(id, 1, kind);
    SetLiveEffectParam(id, 1, 2,
                       kind == fxbevel    ? 3
                       : kind == fxstroke ? 1
                                          : 5,
                       kind == fxstroke ? 3 : 40);
    LiveEffectsReach(id, 1, x1, y1, x2, y2);
    EXPECT_EQ(incremental, Plane(id, 1, 2)) << kind;
  }
}

TEST_F(LiveEffectsTest, GlowOpacityCountsAndGlowsStayInsideTheLayer) {
  const int32_t id = NewImage(12, 12, colormodergb);
  AddLayer(id, 10, 10, 1, 1, Pixel(1, 1, {0, 0, 0}, 255));
  for (int32_t y = 0; y < 10; ++y) SetPixel(id, 1, 9, y, {0, 0, 0, 0});  // touches the edge
  AppendLiveEffect(id, 1, fxouterglow);
  SetParams(id, 1, 1, {255, 0, 0, 20, 100}, 2);
  int32_t x1, y1, x2, y2;
  LiveEffectsReach(id, 1, x1, y1, x2, y2);
  std::vector<uint8_t> row(12 * 4, 255);
  // Called directly and not through Run, because the row covers the whole image width, including
  // columns 0 and 11, which lie outside the layer's 1 to 10.
  ProcessLiveEffectsRow(id, 1, 0, 5, 12, row.data(), row.data());
  EXPECT_LT(row[8 * 4 + 3], 255);  // glow left of the column
  EXPECT_EQ(row[8 * 4], 255);
  EXPECT_EQ(row[11 * 4 + 3], 255);  // beyond the layer: nothing
  EXPECT_EQ(row[0 * 4 + 3], 255);
  SetParams(id, 1, 1, {50}, 6);
  std::vector<uint8_t> half(12 * 4, 255);
  ProcessLiveEffectsRow(id, 1, 0, 5, 12, half.data(), half.data());
  // Byte 3 is transparency, so a weaker glow means a larger number.
  EXPECT_GT(half[8 * 4 + 3], row[8 * 4 + 3]);
  SetParams(id, 1, 1, {0}, 6);
  std::vector<uint8_t> none(12 * 4, 255);
  ProcessLiveEffectsRow(id, 1, 0, 5, 12, none.data(), none.data());
  EXPECT_EQ(none, std::vector<uint8_t>(12 * 4, 255));
}

TEST_F(LiveEffectsTest, StrokesInsideOutsideWithSquareCorners) {
  const int32_t id = NewImage(10, 10, colormodergb);
  AddLayer(id, 10, 10, 0, 0, Pixel(1, 1, {0, 0, 0}, 255));
  for (int32_t y = 3; y < 7; ++y)
    for (int32_t x = 3; x < 7; ++x) SetPixel(id, 1, x, y, {10, 10, 10, 0});
  AppendLiveEffect(id, 1, fxstroke);
  // The values are size, opacity, the three colour bytes and the side: 2 draws outside the shape,
  // 1 inside.
  SetParams(id, 1, 1, {1, 100, 200, 0, 0, 2});
  int32_t x1, y1, x2, y2;
  LiveEffectsReach(id, 1, x1, y1, x2, y2);
  auto alpha = [&](int32_t y) {
    const std::vector<uint8_t> r = Run(id, 1, y, LayerRow(id, 1, y));
    std::vector<int32_t> a;
    // An opaque pixel is reported by its red byte and other pixels as -1, so 200 marks the stroke
    // and 10 the square itself.
    for (int32_t x = 0; x < 10; ++x) a.push_back(r[size_t(x) * 4 + 3] == 0 ? r[size_t(x) * 4] : -1);
    return a;
  };
  // The square covers 3 to 6, so the outside rim runs from 2 to 7. Row 2 is filled across that
  // whole width, corners included.
  EXPECT_EQ(alpha(2), std::vector<int32_t>({-1, -1, 200, 200, 200, 200, 200, 200, -1, -1}));
  EXPECT_EQ(alpha(4), std::vector<int32_t>({-1, -1, 200, 10, 10, 10, 10, 200, -1, -1}));
  SetParams(id, 1, 1, {1}, 6);
  // The side is part of the mask, so the effect is prepared again before the rows are read.
  LiveEffectsReach(id, 1, x1, y1, x2, y2);
  EXPECT_EQ(alpha(3), std::vector<int32_t>({-1, -1, -1, 200, 200, 200, 200, -1, -1, -1}));
  EXPECT_EQ(alpha(4), std::vector<int32_t>({-1, -1, -1, 200, 10, 10, 200, -1, -1, -1}));
  SetParams(id, 1, 1, {3}, 6);
  // With 3, which is neither side, no stroke is drawn and the square appears unchanged.
  EXPECT_EQ(alpha(4), std::vector<int32_t>({-1, -1, -1, 10, 10, 10, 10, -1, -1, -1}));
}

TEST_F(LiveEffectsTest, BevelLightsTheRimAndOpacityZeroChangesNothing) {
  const int32_t id = NewImage(16, 16, colormodergb);
  AddLayer(id, 16, 16, 0, 0, Pixel(1, 1, {128, 128, 128}, 0));
  AppendLiveEffect(id, 1, fxbevel);
  SetParams(id, 1, 1, {2, 45, 10, 100});
  int32_t x1, y1, x2, y2;
  LiveEffectsReach(id, 1, x1, y1, x2, y2);
  const std::vector<uint8_t> top = Run(id, 1, 0, LayerRow(id, 1, 0));
  const std::vector<uint8_t> mid = Run(id, 1, 8, LayerRow(id, 1, 8));
  const std::vector<uint8_t> bottom = Run(id, 1, 15, LayerRow(id, 1, 15));
  // The layer is one flat opaque grey, so light and shade can come only from its outer border: the
  // top row brightens, the bottom row darkens and the middle lies beyond the rim's reach.
  EXPECT_EQ(mid[8 * 4], 128);
  EXPECT_GT(top[8 * 4], 128);
  EXPECT_LT(bottom[8 * 4], 128);
  SetParams(id, 1, 1, {0}, 4);
  EXPECT_EQ(Run(id, 1, 0, LayerRow(id, 1, 0)), LayerRow(id, 1, 0));
}

TEST_F(LiveEffectsTest, RasterizeBakesEnabledEffectsAndUndoBringsThemBack) {
  const int32_t id = NewImage(6, 6, colormodergb);
  AddLayer(id, 4, 4, 1, 1, Pixel(1, 1, {10, 20, 30}, 0));
  AppendLiveEffect(id, 1, fxcoloroverlay);
  SetParams(id, 1, 1, {200, 100, 0, 100});
  AppendLiveEffect(id, 1, fxcolorfill);
  // The disabled fill stands on top of the overlay; if it were baked in as well, the layer would
  // not show the overlay's (200, 100, 0).
  Layer(images[id], 1).effects[1].enabled = 0;
  // Mask editing and channel 2 are set so that the checks below notice if rasterizing switches
  // them and does not put them back.
  images[id].edittarget = editmask;
  images[id].activechannel = 2;
  const std::vector<uint8_t> shown = Flat(id, 2);
  render_liveeffect(id, 1, true);
  EXPECT_EQ(Layer(images[id], 1).effectcount, 0);
  EXPECT_EQ(LayerRow(id, 1, 1),
            std::vector<uint8_t>({200, 100, 0, 0, 200, 100, 0, 0, 200, 100, 0, 0, 200, 100, 0, 0}));
  EXPECT_EQ(Flat(id, 2), shown);
  EXPECT_EQ(images[id].edittarget, editmask);
  EXPECT_EQ(images[id].activechannel, 2);
  ASSERT_GE(histories[id].count, 1);
  EXPECT_STREQ(histories[id].snapshots[histories[id].count - 1].name, "Rasterize layer");
  int32_t x1, y1, x2, y2;
  ASSERT_TRUE(Back(id, x1, y1, x2, y2));
  // Undo restores the disabled effect along with the enabled one, as well as the layer's original
  // pixels.
  EXPECT_EQ(Layer(images[id], 1).effectcount, 2);
  EXPECT_EQ(LayerRow(id, 1, 1)[0], 10);
}

TEST_F(LiveEffectsTest, MergeDownCarriesTheUpperLayersEffects) {
  const int32_t id = Rgb(6, 6, {0, 0, 255});
  AddLayer(id, 2, 2, 2, 2, Pixel(1, 1, {10, 20, 30}, 0));
  AppendLiveEffect(id, 2, fxstroke);
  SetParams(id, 2, 1, {1, 100, 255, 0, 0, 1});  // inside: the whole 2 x 2 is rim
  int32_t x1, y1, x2, y2;
  LiveEffectsReach(id, 2, x1, y1, x2, y2);
  const std::vector<uint8_t> shown = Flat(id, 2);
  // Bytes 8 to 11 are the pixel at column 2, the upper layer's first. With a size of 1, each pixel
  // of a 2 x 2 layer touches its edge, so red replaces the layer's own colour.
  EXPECT_EQ(std::vector<uint8_t>(shown.begin() + 8, shown.begin() + 12),
            std::vector<uint8_t>({255, 0, 0, 0}));
  images[id].currentlayer = 2;
  mergedown(id);
  ASSERT_EQ(images[id].layercount, 1);
  EXPECT_EQ(Flat(id, 2), shown);
  // The merged layer fills the image from (0, 0), so its stored row can be compared with the
  // rendered one directly. Equal bytes mean the stroke is now in the pixels and not redrawn by an
  // effect.
  EXPECT_EQ(LayerRow(id, 1, 2), shown);
}

}  // namespace
}  // namespace tobra
