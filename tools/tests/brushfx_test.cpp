// The BrushFX dabs on small RGB fixtures: each type's bytes at the dab
// against values worked out by hand, the blur and unsharp mask, and the
// set-up's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/layers.h"
#include "system/config_keys.h"
#include "system/resources.h"
#include "tools/brushes.h"
#include "tools/brushfx.h"
#include "tools/paintcolor.h"
#include "tools/stroke.h"
#include "tools/tests/tools_support.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

using tpix = std::array<uint8_t, 4>;

// Each test follows one pattern: make an image, set PaintImage, install a brush, reset PrevDabX
// and PrevDabY, then call Dab. All of this goes through globals, so a test must set whatever its
// dab reads.
class BrushFx : public toolstest::ImageFixture {
 protected:
  // The hook lambda captures nothing, so it can only pass the message on through static storage,
  // which is why Told() exists. Told() is cleared here because its text outlives a single test.
  void SetUp() override {
    ImageFixture::SetUp();
    proc1_init();
    savedspacing = BrushSpacing;
    toolmessagehook = [](const std::string& text) { Told() = text; };
    Told().clear();
  }
  // Ends the stroke while the brush and pattern tables still hold their entries, and runs the base
  // tear-down last, mirroring SetUp. BrushFxSharpen is not restored here; the tests that change it
  // set it to 26 themselves.
  void TearDown() override {
    EndBrushFxStroke();
    BrushTable.clear();
    PatternTable.clear();
    ActivePattern = 0;
    BrushSpacing = savedspacing;
    toolmessagehook = nullptr;
    proc1_done();
    ImageFixture::TearDown();
  }
  static std::string& Told() {
    static std::string text;
    return text;
  }
  // A brush of the given mask bytes, row by row.
  void Brush(int32_t w, int32_t h, std::vector<uint8_t> mask) {
    // The mask needs w * h bytes. The table is replaced rather than extended, and ActiveBrush
    // counts from 1, so the new brush is always number 1.
    tbrush b;
    b.width = w, b.height = h, b.size = w, b.mask = std::move(mask), b.hasmask = true;
    BrushTable.assign(1, b);
    ActiveBrush = 1;
  }
  // 5 x 3 opaque grey with the dab's neighbourhood around (2, 1).
  int32_t Fixture() {
    // Pixels not set below stay 128, which gives the tests an untouched value to compare with. The
    // fourth byte is transparency, so 0 is opaque.
    const int32_t id = Make(5, 3, colormodergb, 1, 128, 128, 128, 0);
    Put(id, 1, 1, {40, 80, 120, 0});
    Put(id, 2, 1, {200, 100, 50, 0});
    Put(id, 3, 1, {60, 100, 140, 0});
    Put(id, 2, 0, {20, 40, 60, 0});
    Put(id, 2, 2, {80, 60, 40, 0});
    Put(id, 1, 0, {100, 100, 100, 0});
    Put(id, 3, 2, {150, 150, 150, 0});
    PaintImage = id;
    SetPaintColorRGB(1, 255, 0, 100);
    return id;
  }
  // A row of one pixel: x is both the first and the last column, on layer 1.
  void Put(int32_t id, int32_t x, int32_t y, tpix p) { LayerRowPut(id, 1, x, y, x, p.data()); }
  tpix At(int32_t id, int32_t x, int32_t y) {
    tpix p{};
    LayerRowGet(id, 1, x, y, x, p.data());
    return p;
  }
  // One dab of the type through its set-up.
  void Dab(int32_t type, int32_t x, int32_t y) {
    // The set-up leaves dab null when it refuses the type. ASSERT_NE then returns from this helper
    // only, not from the calling test. The set-up does not reset the previous dab position, so a
    // caller that dabs the same place again must do that first.
    ToolBrushFX = type;
    tdabproc dab = nullptr;
    SetupBrushFxDab(dab);
    ASSERT_NE(dab, nullptr) << type;
    dab(x, y);
  }
  int32_t savedspacing = 0;
};

TEST_F(BrushFx, TheTableHoldsTheBuiltInsThenTheModuleTypes) {
  EXPECT_EQ(brushfxcount, 30);
  AddBrushFxType("&", 0, 0);
  AddBrushFxType("Waves", 0x28, 2);
  // Types are numbered from 1 but the table is indexed from 0, so type 1 is entry 0 and the second
  // added type, number 32, is entry 31.
  ASSERT_EQ(brushfxcount, 32);
  EXPECT_EQ(BrushFxCount, 32);
  EXPECT_STREQ(brushfxtable[0].name, "Gaussian blur");
  EXPECT_STREQ(brushfxtable[29].name, "Pixelate");
  EXPECT_STREQ(brushfxtable[30].name, "&");
  EXPECT_EQ(brushfxtable[31].flags, 0x28);
  EXPECT_EQ(brushfxtable[31].number, 2);
  // Forty more entries would take the count from 32 to 72; additions beyond the limit must be
  // dropped, leaving the count at maxbrushfx.
  for (int32_t i = 0; i < 40; ++i) AddBrushFxType("More", 0, 1);
  EXPECT_EQ(brushfxcount, maxbrushfx);
}

TEST_F(BrushFx, EachTypeChangesTheDabAsWorkedOut) {
  // A one-pixel brush at (2, 1): left (40, 80, 120), right (60, 100, 140),
  // above (20, 40, 60), below (80, 60, 40), up-left (100, 100, 100),
  // down-right (150, 150, 150); foreground (255, 0, 100).
  struct tcase {
    int32_t type;
    tpix centre;
    // Diagonal neighbours that lie outside the one-pixel brush. Types 8 and 13 change them (100
    // becomes 129 and 107); in the other cases they must keep their values.
    tpix upleft, downright;
  };
  const tpix ul{100, 100, 100, 0}, dr{150, 150, 150, 0};
  // Two rows worked out: type 9 gives the mean of the four direct neighbours, red (40 + 60 + 20 +
  // 80) / 4 = 50, and type 8 mixes the centre half and half with the foreground, red (200 + 255) /
  // 2 = 227. Types 22 and 24 run here with no pattern set.
  const tcase cases[] = {
      {4, {200, 100, 50, 0}, ul, dr},
      {5, {118, 118, 118, 0}, ul, dr},
      {6, {200, 100, 50, 0}, ul, dr},
      {8, {227, 50, 75, 0}, {129, 129, 129, 0}, {121, 121, 121, 0}},
      {9, {50, 70, 90, 0}, ul, dr},
      {12, {102, 88, 87, 0}, ul, dr},
      {13, {200, 100, 50, 0}, {107, 107, 107, 0}, {143, 143, 143, 0}},
      {15, {202, 102, 52, 0}, ul, dr},
      {16, {198, 98, 48, 0}, ul, dr},
      {17, {128, 128, 128, 0}, ul, dr},
      {18, {128, 128, 128, 0}, ul, dr},
      {20, {201, 99, 51, 0}, ul, dr},
      {21, {116, 116, 116, 0}, ul, dr},
      {22, {200, 100, 50, 0}, ul, dr},
      {23, {207, 111, 47, 0}, ul, dr},
      {24, {200, 100, 50, 0}, ul, dr},
      {25, {102, 78, 94, 0}, ul, dr},
      {26, {255, 0, 100, 0}, ul, dr},
      {29, {20, 40, 60, 0}, ul, dr},
      {30, {200, 100, 50, 0}, ul, dr},
  };
  for (const tcase& c : cases) {
    // A fresh image for each case, since every expected value starts from the unpainted fixture.
    const int32_t id = Fixture();
    Brush(1, 1, {255});
    // All cases dab at (2, 1). Without this reset the second case would count as a repeat of the
    // first and be skipped.
    PrevDabX = PrevDabY = nodab;
    Dab(c.type, 2, 1);
    EXPECT_EQ(At(id, 2, 1), c.centre) << "type " << c.type;
    EXPECT_EQ(At(id, 1, 0), c.upleft) << "type " << c.type;
    EXPECT_EQ(At(id, 3, 2), c.downright) << "type " << c.type;
    EXPECT_EQ(At(id, 0, 0), (tpix{128, 128, 128, 0})) << "type " << c.type;
    EXPECT_EQ(PrevDabX, 2);
    // Type 26 also changes the transparency of the layer itself, not just the pixel.
    if (c.type == 26) { EXPECT_EQ(images[id].layers[0].transparency, 100); }
    DestroyImage(id);
  }
}

TEST_F(BrushFx, MaskValuesOfOneOrLessLeaveThePixelAndARepeatIsSkipped) {
  const int32_t id = Fixture();
  Brush(1, 1, {1});
  PrevDabX = PrevDabY = nodab;
  Dab(15, 2, 1);
  EXPECT_EQ(At(id, 2, 1), (tpix{200, 100, 50, 0}));
  Brush(1, 1, {255});
  // With a spacing of 3 one painted dab takes the count from 0 to 4. The position differs from the
  // previous dab's, so no reset is needed for it to paint.
  DabCount = 0, BrushSpacing = 3;
  Dab(15, 3, 1);
  EXPECT_EQ(DabCount, 4);
  Dab(15, 3, 1);  // the same position again: nothing, no count
  // Type 15 adds 2 to each channel: 60 becomes 62 after one dab, and would be 64 had the repeat
  // painted too.
  EXPECT_EQ(At(id, 3, 1), (tpix{62, 102, 142, 0}));
  EXPECT_EQ(DabCount, 4);
}

TEST_F(BrushFx, TheAverageAndTheSmearFollowTheirNeighbours) {
  {
    // Type 27 paints the mean (100, 93, 103) of the three pixels at 127.
    const int32_t id = Fixture();
    Brush(3, 1, {255, 255, 255});
    PrevDabX = PrevDabY = nodab;
    Dab(27, 2, 1);
    // The mean comes from columns 1 to 3, red (40 + 200 + 60) / 3 = 100. Mixing at 127 of 255 goes
    // about half way from the old pixel: red 200 to 150, blue 50 to 76.
    EXPECT_EQ(At(id, 2, 1), (tpix{150, 97, 76, 0}));
    DestroyImage(id);
  }
  {
    // The first smear dab only records its place; the second pulls the
    // previous dab's pixel (200, 100, 50) in at 239.
    const int32_t id = Fixture();
    Brush(1, 1, {255});
    PrevDabX = PrevDabY = nodab;
    Dab(3, 2, 1);
    EXPECT_EQ(At(id, 2, 1), (tpix{200, 100, 50, 0}));
    // Called directly so that the set-up runs once for the pair of dabs. Red becomes (200 * 239 +
    // 60 * 16) / 255, about 191.
    BrushFxDab(3, 1);
    EXPECT_EQ(At(id, 3, 1), (tpix{191, 100, 56, 0}));
    DestroyImage(id);
  }
}

TEST_F(BrushFx, ASmearWiderThanTheOldBlockReachesTheBrushEdge) {
  const int32_t id = Make(320, 1, colormodergb, 1, 0, 0, 0, 0);
  PaintImage = id;
  Put(id, 300, 0, {255, 255, 255, 0});
  // Centred on x 150 the brush covers x 1 to 299, so the white pixel at 300 is just outside the
  // first dab and under the last column of the second. Black pulled in at 239 leaves 255 * 16 /
  // 255 = 16 of it.
  Brush(299, 1, std::vector<uint8_t>(299, 255));
  PrevDabX = PrevDabY = nodab;
  Dab(3, 150, 0);
  BrushFxDab(151, 0);
  // Brush column 298 of the second dab (x 300) took in x 299 of the first.
  EXPECT_EQ(At(id, 300, 0), (tpix{16, 16, 16, 0}));
  EXPECT_EQ(At(id, 299, 0), (tpix{0, 0, 0, 0}));
}

TEST_F(BrushFx, TexturizeScalesByThePatternsMeanBrightness) {
  // White scales by 255/256 (no visible change), mid grey halves the
  // channels before the mix at 127; the pattern type paints the foreground
  // where the pattern is dark.
  struct tcase {
    int32_t type;
    uint8_t grey;
    tpix centre;
  };
  // Worked for type 22 with grey 128: red 200 is scaled to 100, and the mix at 127 gives 150; blue
  // 50 is scaled to 25 and ends at 38. For type 24, grey 128 still counts as dark.
  const tcase cases[] = {{22, 255, {200, 100, 50, 0}},
                         {22, 128, {150, 75, 38, 0}},
                         {22, 0, {100, 50, 25, 0}},
                         {24, 128, {227, 50, 75, 0}},
                         {24, 255, {200, 100, 50, 0}}};
  for (const tcase& c : cases) {
    const int32_t id = Fixture();
    tpattern p;
    p.width = 2, p.height = 2;
    // Two by two pixels of three bytes each. The pattern is uniform, so it does not matter which
    // of its pixels falls under the dab.
    p.pixels.assign(12, c.grey);
    PatternTable.assign(1, p);
    ActivePattern = 1;
    Brush(1, 1, {255});
    PrevDabX = PrevDabY = nodab;
    Dab(c.type, 2, 1);
    EXPECT_EQ(At(id, 2, 1), c.centre) << c.type << " " << int(c.grey);
    DestroyImage(id);
  }
}

TEST_F(BrushFx, NoiseShiftsAllChannelsAlikeAndDiffuseCopiesANeighbour) {
  const int32_t id = Fixture();
  Brush(1, 1, {255});
  for (int32_t i = 0; i < 40; ++i) {
    // Put back every round, or the shifts would add up and leave the range of 8. The channels 200,
    // 100 and 50 are far enough from 0 and 255 that no shift is clipped.
    Put(id, 2, 1, {200, 100, 50, 0});
    PrevDabX = PrevDabY = nodab;
    Dab(10, 2, 1);
    const tpix p = At(id, 2, 1);
    const int32_t n = p[0] - 200;
    EXPECT_GE(n, -8);
    EXPECT_LE(n, 8);
    EXPECT_EQ(p[1], 100 + n);
    EXPECT_EQ(p[2], 50 + n);
  }
  // Collected after the noise loop, so the list holds the centre as the last noise dab left it.
  // The diffuse loop need not restore the pixel: a copy of a listed colour is itself a listed
  // colour.
  std::vector<tpix> around;
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) around.push_back(At(id, x, y));
  for (int32_t i = 0; i < 20; ++i) {
    PrevDabX = PrevDabY = nodab;
    Dab(11, 2, 1);
    EXPECT_NE(std::find(around.begin(), around.end(), At(id, 2, 1)), around.end());
  }
}

TEST_F(BrushFx, OtherColourModesAreRefused) {
  // Pairs of colour mode and channel size. RGB appears too, with size 2, because the mode alone
  // does not decide whether a type is accepted.
  for (const auto& [mode, size] : std::vector<std::pair<int32_t, int32_t>>{{colormodegrey, 1},
                                                                           {colormodecmyk, 1},
                                                                           {colormodelab, 1},
                                                                           {colormodergb, 2},
                                                                           {colormodehdr, 4}}) {
    const int32_t id = Make(4, 4, mode, size);
    PaintImage = id;
    Brush(1, 1, {255});
    for (const int32_t type : {1, 3, 15}) {
      ToolBrushFX = type;
      Told().clear();
      // Starts out non-null, so the null checked below can only come from the set-up.
      tdabproc dab = BrushFxDab;
      SetupBrushFxDab(dab);
      EXPECT_EQ(dab, nullptr);
      EXPECT_EQ(Told(), "Selected BrushFX cannot be used with this image color mode.");
    }
    DestroyImage(id);
  }
  // A module type that declares 8-bit grey paints grey images.
  AddBrushFxType("&", 0, 0);
  AddBrushFxType("Grey", 0x21, 1);
  const int32_t id = Make(4, 4, colormodegrey, 1);
  PaintImage = id;
  // The 30 built-in types and the "&" entry come first, which makes "Grey" number 32.
  ToolBrushFX = 32;
  tdabproc dab = nullptr;
  SetupBrushFxDab(dab);
  EXPECT_EQ(dab, BrushFxDab);
}

TEST_F(BrushFx, BlurKeepsAFlatAreaAndSoftensAnEdgeThroughTheMask) {
  const int32_t id = Make(40, 40, colormodergb, 1, 90, 60, 30, 0);
  PaintImage = id;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 20; x < 40; ++x) Put(id, x, y, {250, 200, 150, 0});
  // Full, no and about half effect for the left, middle and right columns, so a single dab tests
  // three mask strengths.
  Brush(3, 1, {255, 0, 128});
  BrushFxRadius = 20;
  PrevDabX = PrevDabY = nodab;
  Dab(1, 10, 10);  // far from the edge: flat stays flat
  EXPECT_EQ(At(id, 9, 10), (tpix{90, 60, 30, 0}));
  EXPECT_EQ(At(id, 11, 10), (tpix{90, 60, 30, 0}));
  PrevDabX = PrevDabY = nodab;
  Dab(1, 20, 20);  // on the edge: x 19 and 20 move toward each other
  const tpix left = At(id, 19, 20), mid = At(id, 20, 20), right = At(id, 21, 20);
  EXPECT_GT(left[0], 90);
  // 170 is midway between 90 and 250: blurring draws the two sides together, but each stays on its
  // own side of the middle.
  EXPECT_LT(left[0], 170);
  EXPECT_EQ(mid, (tpix{250, 200, 150, 0})) << "mask 0 leaves the pixel";
  EXPECT_LT(right[0], 250);
  EXPECT_GT(right[0], 170);
  EXPECT_EQ(left[3], 0);
}

TEST_F(BrushFx, BlurAtTheLayerEdgePullsTowardWhiteAndMakesThePixelOpaque) {
  const int32_t id = Make(8, 8, colormodergb, 1, 0, 0, 0, 200);
  PaintImage = id;
  Brush(1, 1, {255});
  BrushFxRadius = 10;
  PrevDabX = PrevDabY = nodab;
  Dab(1, 0, 0);
  const tpix p = At(id, 0, 0);
  // Every pixel of the layer is black, so any brightness must come from the white read beyond the
  // edge; it enters all channels equally.
  EXPECT_GT(p[0], 0);
  EXPECT_EQ(p[0], p[1]);
  EXPECT_EQ(p[3], 0);
}

TEST_F(BrushFx, SharpenLeavesColourAt25AndRaisesContrastAbove) {
  for (const int32_t amount : {25, 60}) {
    const int32_t id = Make(30, 30, colormodergb, 1, 100, 100, 100, 0);
    PaintImage = id;
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 15; x < 30; ++x) Put(id, x, y, {160, 160, 160, 0});
    Brush(2, 1, {255, 255});
    BrushFxRadius = 10, BrushFxSharpen = amount;
    PrevDabX = PrevDabY = nodab;
    // A brush of even width extends one column further to the left of the dab position. These two
    // columns are the last dark one and the first light one.
    Dab(2, 15, 15);  // columns 14 and 15
    if (amount == 25) {
      EXPECT_EQ(At(id, 14, 15), (tpix{100, 100, 100, 0}));
      EXPECT_EQ(At(id, 15, 15), (tpix{160, 160, 160, 0}));
    } else {
      // Sharpening overshoots the edge: the dark side falls below its flat value of 100 and the
      // light side rises above 160.
      EXPECT_LT(At(id, 14, 15)[0], 100);
      EXPECT_GT(At(id, 15, 15)[0], 160);
    }
    DestroyImage(id);
  }
  BrushFxSharpen = 26;
}

TEST_F(BrushFx, BlurAndSharpenGiveTheReferenceBytesOnASmallFixture) {
  // 9 x 5 pixels of varied colour, some half transparent; the 3 x 3 dab at
  // (4, 2) with radius 10 (taps -2..2) reaches past the top and bottom rows,
  // where the layer reads white. Mask 255 paints the result opaque, mask 0
  // leaves the pixel.
  const auto fill = [&] {
    const int32_t id = Make(9, 5, colormodergb, 1);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 9; ++x)
        Put(id, x, y,
            {uint8_t((x * 53 + y * 29 + 7) % 256), uint8_t((x * 17 + y * 71 + 90) % 256),
             uint8_t((255 - x * 23 - y * 41 + 512) % 256), uint8_t((x + y) % 3 ? 0 : 90)});
    PaintImage = id;
    return id;
  };
  const struct {
    int32_t type, sharpen;
    tpix dab[3][3];
  } cases[] = {
      {1,
       26,
       {{{170, 149, 147, 0}, {149, 156, 126, 0}, {45, 246, 99, 90}},
        {{161, 109, 108, 0}, {125, 117, 94, 0}, {106, 119, 90, 0}},
        {{253, 98, 63, 90}, {120, 128, 106, 0}, {121, 141, 124, 0}}}},
      {2,
       26,
       {{{196, 215, 145, 0}, {252, 232, 122, 0}, {45, 246, 99, 90}},
        {{227, 24, 104, 0}, {17, 41, 80, 0}, {73, 59, 57, 0}},
        {{253, 98, 63, 90}, {47, 114, 37, 0}, {102, 132, 13, 0}}}},
      {2,
       60,
       {{{230, 255, 142, 0}, {255, 255, 116, 0}, {45, 246, 99, 90}},
        {{255, 0, 98, 0}, {0, 0, 63, 0}, {29, 0, 13, 0}},
        {{253, 98, 63, 90}, {0, 97, 0, 0}, {78, 119, 0, 0}}}},
  };
  for (const auto& c : cases) {
    const int32_t id = fill();
    const tpix outside = At(id, 2, 2);
    // The zeros fall on (5, 1) and (3, 3), so dab[0][2] and dab[2][0] hold the fill's own bytes in
    // all three cases, including their transparency of 90.
    Brush(3, 3, {255, 255, 0, 255, 255, 255, 0, 255, 255});
    BrushFxRadius = 10, BrushFxSharpen = c.sharpen;
    PrevDabX = PrevDabY = nodab;
    Dab(c.type, 4, 2);
    for (int32_t j = 0; j < 3; ++j)
      for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(At(id, 3 + i, 1 + j), c.dab[j][i])
            << "type " << c.type << " amount " << c.sharpen << " at " << 3 + i << "," << 1 + j;
    EXPECT_EQ(At(id, 2, 2), outside) << "nothing outside the brush";
    DestroyImage(id);
  }
  BrushFxSharpen = 26;
}

TEST_F(BrushFx, DodgeAndBurnSetTheStrokeLayersBlend) {
  const int32_t id = Make(4, 4, colormodergb, 1);
  // Type, expected blend mode, expected transparency. The percentage is an opacity: burn 20 gives
  // 20 * 255 / 100 = 51, hence transparency 255 - 51. Type 15 is neither dodge nor burn, so the
  // layer keeps the 7 it is given below.
  const int32_t cases[][3] = {{17, 17, 255 - 128}, {18, 18, 255 - 51}, {15, 0, 7}};
  for (const auto& c : cases) {
    tlayer& l = images[id].layers[0];
    // Reset for each case, so that values left by the dodge case cannot pass for those of a later
    // one.
    l.blendmode = 0, l.transparency = 7;
    ToolBrushFX = c[0];
    BrushFxDodge = 50, BrushFxBurn = 20;
    SetupDodgeBurnLayer(id, 1);
    EXPECT_EQ(l.blendmode, c[1]) << c[0];
    EXPECT_EQ(l.transparency, c[2]) << c[0];
  }
  ToolBrushFX = 17;
  EXPECT_FALSE(BrushFxDirect()) << "dodge paints a stroke layer";
  ToolBrushFX = 15;
  EXPECT_TRUE(BrushFxDirect());
}

}  // namespace
}  // namespace tobra
