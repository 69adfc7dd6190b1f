/*
 * Checks the routines that lay a source pixel over a destination pixel, where transparency runs
 * from 0 (opaque) to 255 (invisible). The first tests hold the pixel routines to worked numbers in
 * RGB, grey, CMYK, Lab, 16-bit and float form. The row tests then compare the row forms with a
 * scalar row or with those pixel routines, each on its own copy of the destination, because a row
 * is composited in place. The last test compares two ways of storing opaque runs in the screen
 * layout.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/colorops_simd.h"
#include "helpers/tests/vector_forms.h"
#include "platform/core/caspeno_tables.h"

namespace tobra {
namespace {

// SetUpTestSuite runs once, before the first test of the suite, so the tests share what the two
// initialisers set up. A new test has to be a TEST_F on this fixture to rely on them.
class CompositeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitBlendTables();
    PrecalcMulTables();
  }
};

// One colour with its transparency t. The channels are wider than a byte because the integer form
// can return 256.
struct Rgb {
  int32_t r, g, b, t;
};

// Takes the destination first, then the source. The integer form answers through its last four
// arguments; they are returned here as they come, without clamping.
Rgb Rgb8(Rgb d, Rgb s) {
  Rgb o;
  CompositeRGBT(d.r, d.g, d.b, d.t, s.r, s.g, s.b, s.t, o.r, o.g, o.b, o.t);
  return o;
}

// Transparencies multiply: 128 and 128 give 128 * 128 / 255 = 64.25, stored as 64. The source's
// share of the colour is (255 - ts) / (255 - td * ts / 255), here 127 / 190.75 = 0.6658, so blue
// is 169.8, rounded to 170, and red gets the other 85. Over an opaque destination the share is 127
// / 255: blue 50 under 255 becomes 25 + 127 = 152. The last case splits 255 into two halves of
// 127.5, both rounded up to 128, hence 256.
TEST_F(CompositeTest, TableKindRgbCases) {
  const struct {
    Rgb d, s, want;
  } cases[] = {
      {{200, 100, 50, 0}, {0, 0, 255, 128}, {100, 50, 152, 0}},     // over opaque
      {{255, 0, 0, 128}, {0, 0, 255, 128}, {85, 0, 170, 64}},       // general mix
      {{12, 34, 56, 77}, {200, 100, 50, 0}, {200, 100, 50, 0}},     // opaque source
      {{12, 34, 56, 77}, {200, 100, 50, 255}, {12, 34, 56, 77}},    // invisible source
      {{12, 34, 56, 255}, {200, 100, 50, 99}, {200, 100, 50, 99}},  // invisible dest
      {{255, 255, 255, 85}, {255, 255, 255, 153}, {256, 256, 256, 51}},
  };
  for (const auto& c : cases) {
    const Rgb o = Rgb8(c.d, c.s);
    EXPECT_EQ(o.r, c.want.r);
    EXPECT_EQ(o.g, c.want.g);
    EXPECT_EQ(o.b, c.want.b);
    EXPECT_EQ(o.t, c.want.t);
  }
}

// In these cells both parts of 255 end in exactly one half. For (195, 195) the source's part is
// 144.5 and the destination's 110.5; they round up to 145 and 111 and make 256. Cut to a byte that
// would be 0, black in place of white, so the byte forms have to stop at 255.
TEST_F(CompositeTest, ByteFormsSaturateWhereTheWeightsAddUpTo256) {
  const std::pair<int, int> cells[] = {{85, 153}, {195, 195}, {221, 225}, {225, 221}, {229, 225}};
  for (auto [td, ts] : cells) {
    uint8_t r, g, b, t, v, c, m, y, k, l, a, bb;
    CompositeRGBTB(255, 255, 255, td, 255, 255, 255, ts, r, g, b, t);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 255);
    // The product over 255, rounded to the nearest integer without floats: for 85 and 153, (26010
    // + 255) / 510 = 51. As 255 is odd, no product lies exactly between two integers.
    EXPECT_EQ(t, (2 * td * ts + 255) / 510);
    CompositeGreyTB(255, td, 255, ts, v, t);
    EXPECT_EQ(v, 255);
    CompositeCMYKTB(255, 255, 255, 255, td, 255, 255, 255, 255, ts, c, m, y, k, t);
    // A byte cannot exceed 255, so the sum reaches 1020 only when all four channels are 255.
    EXPECT_EQ(c + m + y + k, 4 * 255);
    CompositeLabTB(255, 255, 255, td, 255, 255, 255, ts, l, a, bb, t);
    EXPECT_EQ(l, 255);
    EXPECT_EQ(a, 255);
    int32_t iv, it;
    CompositeGreyT(255, td, 255, ts, iv, it);
    EXPECT_EQ(iv, 256);  // the integer form returns what the rule computes
  }
}

// The two parts are rounded before they are added. Grey 200 and 100 have shares of 0.4302 and
// 0.5698, which give 86 + 57 = 143. Black in the CMYK case is 10 * 128 / 255 = 5 plus 240 * 127 /
// 255 = 119.5, rounded to 120, together 125.
TEST_F(CompositeTest, GreyCmykAndLabFollowTheSameRule) {
  uint8_t v, t;
  CompositeGreyTB(200, 64, 100, 128, v, t);
  EXPECT_EQ(v, 143);
  EXPECT_EQ(t, 32);
  int32_t c, m, y, k, ti;
  CompositeCMYKT(200, 100, 50, 10, 0, 0, 0, 255, 240, 128, c, m, y, k, ti);
  EXPECT_EQ(c, 100);
  EXPECT_EQ(m, 50);
  EXPECT_EQ(y, 152);
  EXPECT_EQ(k, 125);
  EXPECT_EQ(ti, 0);
  // Lab with a and b offset by 128: (50, -40, 20) under (80, 30, -60).
  uint8_t l, a, b;
  // The offset of 128 can stay on during the mix because the two shares add up to one. For a, 88 *
  // 128 / 255 and 158 * 127 / 255 round to 44 + 79 = 123, which is 128 - 5.
  CompositeLabTB(50, 88, 148, 0, 80, 158, 68, 128, l, a, b, t);
  EXPECT_EQ(l, 65);
  EXPECT_EQ(a, 128 - 5);
  EXPECT_EQ(b, 128 - 20);
  EXPECT_EQ(t, 0);
  CompositeLabTB(50, 88, 148, 128, 80, 158, 68, 128, l, a, b, t);
  EXPECT_EQ(l, 70);
  EXPECT_EQ(a, 128 + 6);
  EXPECT_EQ(b, 128 - 34);
  EXPECT_EQ(t, 64);
}

// The float channels use the unrounded transparency in the divisor: 127 / (255 - 64.25) =
// 0.665796. With the stored 64 it would be 127 / 191 = 0.664921, far outside the tolerance of
// 1e-6.
TEST_F(CompositeTest, FloatKind) {
  float r, g, b;
  int32_t t;
  CompositeFloatRGBT(1.0f, 0.0f, 0.0f, 128, 0.0f, 0.0f, 1.0f, 128, r, g, b, t);
  EXPECT_NEAR(r, 0.334204f, 1e-6);
  EXPECT_EQ(g, 0.0f);
  EXPECT_NEAR(b, 0.665796f, 1e-6);
  EXPECT_EQ(t, 64);
  CompositeFloatRGBT(1.0f, 0.5f, 0.25f, 0, 0.0f, 0.0f, 1.0f, 128, r, g, b, t);
  EXPECT_NEAR(r, 0.501961f, 1e-6);
  EXPECT_NEAR(g, 0.250980f, 1e-6);
  EXPECT_NEAR(b, 0.623529f, 1e-6);
  EXPECT_EQ(t, 0);
  uint8_t tb;
  // From here on the floats are compared exactly: the special cases have to pass channels through
  // without arithmetic that could shift the last bit.
  CompositeFloatRGBTB(0.1f, 0.2f, 0.3f, 40, 2.0f, -1.0f, 0.5f, 255, r, g, b, tb);
  EXPECT_EQ(r, 0.1f);  // invisible source: destination untouched
  EXPECT_EQ(tb, 40);
  CompositeFloatRGBTB(0.1f, 0.2f, 0.3f, 255, 2.0f, -1.0f, 0.5f, 77, r, g, b, tb);
  EXPECT_EQ(r, 2.0f);  // neither validated nor clamped
  EXPECT_EQ(g, -1.0f);
  EXPECT_EQ(tb, 77);
}

// 65535 is 255 * 257, so over an opaque destination the parts are whole numbers: 257 * 128 = 32896
// and 257 * 127 = 32639. The general mix takes the same unrounded share as the floats, 0.665796 *
// 65535 = 43633.
TEST_F(CompositeTest, SixteenBitKind) {
  int32_t r, g, b, t;
  CompositeRGB16T(65535, 0, 0, 0, 0, 0, 65535, 128, r, g, b, t);
  EXPECT_EQ(r, 32896);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 32639);
  EXPECT_EQ(t, 0);
  CompositeRGB16T(65535, 0, 0, 128, 0, 0, 65535, 128, r, g, b, t);
  EXPECT_EQ(r, 21902);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 43633);
  EXPECT_EQ(t, 64);
  uint16_t v, c, m, y, k;
  uint8_t tb;
  // White over white: the parts 8005.4 and 57529.6 round to 8005 and 57530 and meet at 65535
  // again. The transparency is 200 * 100 / 255 = 78.4, stored as 78.
  CompositeGrey16TB(65535, 200, 65535, 100, v, tb);
  EXPECT_EQ(v, 65535);
  EXPECT_EQ(tb, 78);
  CompositeCMYK16TB(1000, 2000, 3000, 4000, 90, 50000, 50000, 50000, 50000, 0, c, m, y, k, tb);
  EXPECT_EQ(c, 50000);
  EXPECT_EQ(tb, 0);
  CompositeCMYK16TB(1000, 2000, 3000, 4000, 90, 50000, 50000, 50000, 50000, 255, c, m, y, k, tb);
  EXPECT_EQ(k, 4000);
  EXPECT_EQ(tb, 90);
}

TEST_F(CompositeTest, SourceCasesOfEveryRoutine) {
  // An opaque source replaces, an invisible one leaves the destination and
  // its transparency, an invisible destination takes the source as it is:
  // in every layout and kind, whatever the other transparency.
  for (int other : {0, 1, 77, 254, 255}) {
    struct Case {
      int td, ts;
      bool source;  // the result is the source (else the destination)
      int t;
    };
    const Case cases[] = {{other, 0, true, 0}, {other, 255, false, other}};
    for (const Case& c : cases) {
      int32_t r, g, b, k, t;
      CompositeRGBT(10, 20, 30, c.td, 200, 210, 220, c.ts, r, g, b, t);
      EXPECT_EQ(r, c.source ? 200 : 10);
      EXPECT_EQ(t, c.t);
      CompositeCMYKT(10, 20, 30, 40, c.td, 200, 210, 220, 230, c.ts, r, g, b, k, t);
      EXPECT_EQ(k, c.source ? 230 : 40);
      EXPECT_EQ(t, c.t);
      uint8_t v8, t8;
      CompositeGreyTB(10, c.td, 200, c.ts, v8, t8);
      EXPECT_EQ(v8, c.source ? 200 : 10);
      EXPECT_EQ(t8, c.t);
      CompositeRGB16T(1000, 2000, 3000, c.td, 60000, 61000, 62000, c.ts, r, g, b, t);
      EXPECT_EQ(b, c.source ? 62000 : 3000);
      EXPECT_EQ(t, c.t);
      uint16_t w;
      CompositeGrey16TB(1000, c.td, 60000, c.ts, w, t8);
      EXPECT_EQ(w, c.source ? 60000 : 1000);
      EXPECT_EQ(t8, c.t);
      float fr, fg, fb;
      CompositeFloatRGBT(0.1f, 0.2f, 0.3f, c.td, 0.7f, 0.8f, 0.9f, c.ts, fr, fg, fb, t);
      EXPECT_EQ(fg, c.source ? 0.8f : 0.2f);
      EXPECT_EQ(t, c.t);
    }
    // With both pixels invisible the rule for an invisible source comes first and the destination
    // is kept, which the second case above has just checked. The checks below expect the source,
    // so they must not run for that pair.
    if (other == 255) continue;
    int32_t r, g, b, t;
    CompositeRGBT(10, 20, 30, 255, 200, 210, 220, other, r, g, b, t);
    EXPECT_EQ(g, 210);
    EXPECT_EQ(t, other);
    CompositeRGB16T(1000, 2000, 3000, 255, 60000, 61000, 62000, other, r, g, b, t);
    EXPECT_EQ(g, 61000);
    EXPECT_EQ(t, other);
    float fr, fg, fb;
    CompositeFloatRGBT(0.1f, 0.2f, 0.3f, 255, 0.7f, 0.8f, 0.9f, other, fr, fg, fb, t);
    EXPECT_EQ(fb, 0.9f);
    EXPECT_EQ(t, other);
  }
}

// The transparency does not depend on the channels, so fixed colours are enough and all 65536
// pairs can be run. The message names the first pair that differs.
TEST_F(CompositeTest, EveryKindGivesTheSameTransparencyForEveryPair) {
  for (int td = 0; td < 256; ++td) {
    for (int ts = 0; ts < 256; ++ts) {
      int32_t r, g, b, t8, t16, tf;
      float fr, fg, fb;
      CompositeRGBT(9, 9, 9, td, 200, 200, 200, ts, r, g, b, t8);
      CompositeRGB16T(9, 9, 9, static_cast<uint8_t>(td), 200, 200, 200, static_cast<uint8_t>(ts), r,
                      g, b, t16);
      CompositeFloatRGBT(0.1f, 0.1f, 0.1f, static_cast<uint8_t>(td), 0.8f, 0.8f, 0.8f,
                         static_cast<uint8_t>(ts), fr, fg, fb, tf);
      int32_t want = (2 * td * ts + 255) / 510;
      if (ts == 255) want = td;  // an invisible source keeps the destination's
      ASSERT_EQ(t8, want) << td << " " << ts;
      ASSERT_EQ(t16, want) << td << " " << ts;
      ASSERT_EQ(tf, want) << td << " " << ts;
    }
  }
}

TEST_F(CompositeTest, RowFormMatchesThePixelRoutine) {
  // The generator is seeded inside the body, so each run of it works on the same data. A failing
  // ASSERT leaves only the current run of the lambda, not the whole test.
  ForEachVectorForm([] {
    // Every (td, ts) pair with random channels, plus rows of lengths that
    // leave every possible tail, against CompositeRGBTB pixel by pixel.
    std::mt19937 rng(7);
    std::vector<uint8_t> dest(256 * 256 * 4), src(256 * 256 * 4);
    for (int td = 0; td < 256; ++td)
      for (int ts = 0; ts < 256; ++ts) {
        // The pixel's index encodes its pair, so the place of a mismatch leads back to it: pixel
        // 21913 is 85 * 256 + 153.
        uint8_t* d = &dest[(td * 256 + ts) * 4];
        uint8_t* s = &src[(td * 256 + ts) * 4];
        for (int i = 0; i < 3; ++i) {
          d[i] = static_cast<uint8_t>(rng());
          s[i] = static_cast<uint8_t>(rng());
        }
        // Random bytes would hardly ever be white in all channels, so white is forced wherever the
        // sum divides by 17. The pair (85, 153) is among them, 238 being 14 * 17, which puts a
        // saturating sum into the row.
        if ((td + ts) % 17 == 0) d[0] = d[1] = d[2] = s[0] = s[1] = s[2] = 255;
        d[3] = static_cast<uint8_t>(td);
        s[3] = static_cast<uint8_t>(ts);
      }
    std::vector<uint8_t> fast = dest, slow = dest;
    CompositeRowRGBT(fast.data(), src.data(), 256 * 256);
    CompositeRowRGBTScalar(slow.data(), src.data(), 256 * 256);
    ASSERT_EQ(fast, slow);
    // The empty row is included. The destination is the first n pixels, all with td 0, while the
    // source starts n pixels in: for n = 5, source pixels 5 to 9, with transparencies 5 to 9, go
    // over opaque ones.
    for (int n = 0; n < 40; ++n) {
      std::vector<uint8_t> a(dest.begin(), dest.begin() + n * 4), b = a;
      CompositeRowRGBT(a.data(), src.data() + 4 * n, n);
      CompositeRowRGBTScalar(b.data(), src.data() + 4 * n, n);
      ASSERT_EQ(a, b) << n;
    }
  });
}

TEST_F(CompositeTest, RowFormIsExactOverEveryInput) {
  ForEachVectorForm([] {
    // Over an opaque destination: every destination value, source value and
    // source transparency. In the general case: every (td, ts) with every
    // destination and every source value against each weight.
    std::vector<uint8_t> d(65536 * 4), s(65536 * 4);
    for (int ts = 0; ts < 256; ++ts) {
      // The two bytes of i supply the pair of values, so red meets each combination once and green
      // meets it with the roles swapped. For i = 0x1234, red is 18 under 52 and green 52 under 18.
      for (int i = 0; i < 65536; ++i) {
        d[i * 4] = static_cast<uint8_t>(i >> 8);
        d[i * 4 + 1] = static_cast<uint8_t>(i);
        d[i * 4 + 2] = static_cast<uint8_t>(i * 7);
        s[i * 4] = static_cast<uint8_t>(i);
        s[i * 4 + 1] = static_cast<uint8_t>(i >> 8);
        s[i * 4 + 2] = static_cast<uint8_t>(i * 13);
        d[i * 4 + 3] = 0;
        s[i * 4 + 3] = static_cast<uint8_t>(ts);
      }
      std::vector<uint8_t> a = d, b = d;
      CompositeRowRGBT(a.data(), s.data(), 65536);
      CompositeRowRGBTScalar(b.data(), s.data(), 65536);
      ASSERT_EQ(a, b) << ts;
    }
    for (int td = 0; td < 256; ++td) {
      for (int i = 0; i < 65536; ++i) {
        // Destination and source are complements here, not all pairs of values: as the two parts
        // are rounded separately, it is enough that each value meets each weight. Blue is white on
        // both sides, so a sum of 256 turns up at whichever pairs produce it.
        const int ts = i >> 8, k = i & 255;
        d[i * 4] = static_cast<uint8_t>(k);
        d[i * 4 + 1] = static_cast<uint8_t>(255 - k);
        d[i * 4 + 2] = 255;
        s[i * 4] = static_cast<uint8_t>(255 - k);
        s[i * 4 + 1] = static_cast<uint8_t>(k);
        s[i * 4 + 2] = 255;
        d[i * 4 + 3] = static_cast<uint8_t>(td);
        s[i * 4 + 3] = static_cast<uint8_t>(ts);
      }
      std::vector<uint8_t> a = d, b = d;
      CompositeRowRGBT(a.data(), s.data(), 65536);
      CompositeRowRGBTScalar(b.data(), s.data(), 65536);
      ASSERT_EQ(a, b) << td;
    }
  });
}

// The one-colour row forms of the dabs against the pixel rules they stand
// for, over every (td, ts) pair with random channels (and white, the
// saturating case); ts 255 leaves the pixel untouched.
TEST_F(CompositeTest, OneColourRowFormsEqualThePixelRules) {
  ForEachVectorForm([] {
    std::mt19937 rng(11);
    // A 16-bit pixel takes 8 bytes, three channels and then the transparency at byte 6; a float
    // pixel takes 16, with the transparency at byte 12. The source transparencies lie in an array
    // of their own, one byte per pixel, since the colour is the same for the whole row.
    std::vector<uint8_t> d16(65536 * 8), d32(65536 * 16), ts(65536);
    for (int k = 0; k < 4; ++k) {
      const int32_t c16[3] = {int32_t(rng() & 65535), k == 0 ? 65535 : int32_t(rng() & 65535), 0};
      const float cf[3] = {float(rng() % 1000) / 999.0f, 1.0f, k * 0.37f};
      for (int i = 0; i < 65536; ++i) {
        ts[i] = static_cast<uint8_t>(i & 255);
        uint16_t w[3] = {uint16_t(rng()), uint16_t(rng()), uint16_t(k == 0 ? 65535 : rng())};
        std::memcpy(&d16[i * 8], w, 6);
        // The first 16384 pixels are opaque, so td 0 meets each ts 64 times with different random
        // channels. After them td is i >> 8, from 64 to 255.
        d16[i * 8 + 6] = i < 16384 ? 0 : static_cast<uint8_t>(i >> 8);
        d16[i * 8 + 7] = 0;
        const float f[3] = {float(rng() % 4096) / 1024.0f, 0.5f, float(k)};
        std::memcpy(&d32[i * 16], f, 12);
        d32[i * 16 + 12] = i < 16384 ? 0 : static_cast<uint8_t>(i >> 8);
      }
      std::vector<uint8_t> a16 = d16, a32 = d32;
      CompositeRowRGB16Colour(a16.data(), c16, ts.data(), 65536);
      CompositeRowFloatRGBColour(a32.data(), cf, ts.data(), 65536);
      for (int i = 0; i < 65536; ++i) {
        uint16_t w[3], r[3];
        std::memcpy(w, &d16[i * 8], 6);
        uint8_t t = d16[i * 8 + 6];
        if (ts[i] != 255)
          CompositeRGB16TB(w[0], w[1], w[2], t, c16[0], c16[1], c16[2], ts[i], w[0], w[1], w[2], t);
        std::memcpy(r, &a16[i * 8], 6);
        ASSERT_TRUE(r[0] == w[0] && r[1] == w[1] && r[2] == w[2] && a16[i * 8 + 6] == t) << i;
        float f[3], g[3];
        std::memcpy(f, &d32[i * 16], 12);
        uint8_t tf = d32[i * 16 + 12];
        if (ts[i] != 255)
          CompositeFloatRGBTB(f[0], f[1], f[2], tf, cf[0], cf[1], cf[2], ts[i], f[0], f[1], f[2],
                              tf);
        std::memcpy(g, &a32[i * 16], 12);
        // The floats are compared as bits, so a different rounding in the last place fails, and so
        // does -0 against +0.
        ASSERT_EQ(std::memcmp(f, g, 12), 0) << i;
        ASSERT_EQ(a32[i * 16 + 12], tf) << i;
      }
    }
  });
}

// Opaque runs go to the screen layout alike with stores that go past the
// cache and with plain ones, from an aligned screen and from one that is
// not (which takes the plain stores), up to the first transparent pixel
// wherever it lies; the bytes after the run are left alone.
TEST_F(CompositeTest, StreamedScreenRowsEqualThePlainOnes) {
  constexpr int32_t n = 100;
  std::vector<uint8_t> source(size_t(n) * 4);
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* p = &source[size_t(i) * 4];
    p[0] = uint8_t(i * 7), p[1] = uint8_t(255 - i), p[2] = uint8_t(i * 31), p[3] = 0;
  }
  // The alignment makes offset 0 an aligned screen and offset 4 one that is not. The 32 spare
  // bytes take up that shift and still leave at least 28 bytes behind the row.
  alignas(32) uint8_t plain[n * 4 + 32], streamed[n * 4 + 32];
  ForEachVectorForm([&] {
    // clear is the index of the first transparent pixel and thereby the expected return value.
    // With n there is none and the whole row is taken; with 0 the run is empty.
    for (const int32_t clear : {n, 0, 5, 8, 37, n - 1})
      for (const int32_t offset : {0, 4}) {
        SCOPED_TRACE(testing::Message() << "clear " << clear << ", offset " << offset);
        std::vector<uint8_t> row = source;
        if (clear < n) row[size_t(clear) * 4 + 3] = 90;
        // Both buffers start with the same filler, so comparing them whole also covers the bytes
        // before and after the run.
        std::memset(plain, 0xA5, sizeof plain);
        std::memset(streamed, 0xA5, sizeof streamed);
        const int32_t a = OpaqueRowToScreen(row.data(), plain + offset, n);
        const int32_t b = OpaqueRowToScreen(row.data(), streamed + offset, n, true);
        // Stores that go past the cache are weakly ordered, so the fence comes before the result
        // is used.
        FenceStreamedStores();
        EXPECT_EQ(clear, a);
        EXPECT_EQ(a, b);
        EXPECT_EQ(0, std::memcmp(plain, streamed, sizeof plain));
        if (a > 0) {
          EXPECT_EQ(row[0], plain[offset + 2]);  // red to the third byte
        }
      }
  });
}

}  // namespace
}  // namespace tobra
