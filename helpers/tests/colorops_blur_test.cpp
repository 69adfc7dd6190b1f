/*
 * Holds the 8-bit Gaussian blur to fixed kernel values, to properties such as flat areas staying
 * flat, and to a slow reference. ReferenceBlur takes its taps from the same BuildGaussianKernel,
 * so a comparison with it tests the passes alone; the kernel has a test of its own. Buffers
 * returned by GaussianBlurExpand belong to the test and go back through MemFree.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/colorops_simd.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_memory.h"

namespace tobra {
namespace {

class BlurTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitBlendTables();
    PrecalcMulTables();
  }
};

// The plain two-pass blur with the shared kernel, one scratch line.
std::vector<uint8_t> ReferenceBlur(std::vector<uint8_t> buf, int w, int h, int strength) {
  float tap[201];
  const int r = BuildGaussianKernel(strength, tap);
  if (r == 0 || w <= 0 || h <= 0) return buf;
  // One line serves both passes, so it must fit the longer side.
  std::vector<uint8_t> scratch(static_cast<size_t>(w > h ? w : h));
  // First along the rows (w values 1 apart, h lines w apart), then down the columns with the roles
  // swapped. The order counts, as bytes are stored between the passes.
  GaussianPassScalar(buf.data(), w, 1, h, w, tap, r, scratch.data());
  GaussianPassScalar(buf.data(), h, w, w, 1, tap, r, scratch.data());
  return buf;
}

TEST_F(BlurTest, KernelHalfWidthsAndTaps) {
  const struct {
    int strength, r;
  } sizes[] = {{1, 1},   {2, 1},    {5, 1},    {10, 2},    {20, 5},
               {50, 14}, {127, 38}, {500, 99}, {2000, 99}, {-10, 2}};
  float tap[201];
  for (const auto& s : sizes) EXPECT_EQ(BuildGaussianKernel(s.strength, tap), s.r) << s.strength;

  ASSERT_EQ(BuildGaussianKernel(10, tap), 2);
  EXPECT_NEAR(tap[101], 0.24420f, 1e-5);
  EXPECT_NEAR(tap[99], 0.24420f, 1e-5);
  EXPECT_NEAR(tap[102], 0.05449f, 1e-5);
  // The array was filled out to half-width 99 earlier, so a zero here shows that the builder
  // clears what lies past r.
  EXPECT_EQ(tap[103], 0.0f);
  ASSERT_EQ(BuildGaussianKernel(5, tap), 1);
  // The side taps keep their renormalised values; the centre is divided by
  // the kept sum as well, so the kept taps add up to one.
  EXPECT_NEAR(tap[101], 0.10651f, 1e-5);
  EXPECT_NEAR(tap[100], 1.0f - 2 * 0.10651f, 1e-5);
  for (int strength : {5, 10, 20, 50, 127, 500}) {
    BuildGaussianKernel(strength, tap);
    double sum = 0;
    for (float t : tap) sum += t;
    EXPECT_NEAR(sum, 1.0, 1e-6) << strength;
  }
  EXPECT_EQ(BuildGaussianKernel(0, tap), 0);
}

// At the top strengths the kernel is wider than the buffer, so the taps that fall outside must be
// made up for, or the edges would darken.
TEST_F(BlurTest, FlatAreasStayFlat) {
  for (int strength : {1, 5, 10, 20, 50, 127, 600}) {
    for (uint8_t v : {uint8_t{255}, uint8_t{1}, uint8_t{128}}) {
      std::vector<uint8_t> buf(37 * 23, v);
      GaussianBlur8(buf.data(), 37, 23, strength);
      for (uint8_t x : buf) ASSERT_EQ(x, v) << strength;
    }
  }
}

TEST_F(BlurTest, StrengthZeroAndTinyStrengthsLeaveTheBuffer) {
  std::mt19937 rng(3);
  std::vector<uint8_t> buf(50 * 9);
  for (auto& b : buf) b = static_cast<uint8_t>(rng());
  const auto original = buf;
  EXPECT_EQ(GaussianBlur8(buf.data(), 50, 9, 0), 0);
  EXPECT_EQ(buf, original);
  // The half-width is returned even when no byte changes: two neighbours of 255 shift a value by
  // less than 2 * 0.00001 * 255 = 0.0051, which rounding removes.
  EXPECT_EQ(GaussianBlur8(buf.data(), 50, 9, 2), 1);
  EXPECT_EQ(buf, original);  // side taps below 0.00001
  int32_t w = 50, h = 9;
  uint8_t* copy = GaussianBlurExpand(buf.data(), w, h, 0, w, h);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 9);
  EXPECT_TRUE(std::equal(original.begin(), original.end(), copy));
  MemFree(copy);
  EXPECT_EQ(GaussianBlur8(nullptr, 0, 0, 10), 2);
}

// Half-width 2 turns 1 x 1 into 5 x 5. The values come from rounding after each pass: in the
// centre 255 * 0.4026 gives 103 and 103 * 0.4026 gives 41; on a diagonal 255 * 0.2442 gives 62 and
// 62 * 0.2442 gives 15.
TEST_F(BlurTest, ExpandSpreadsASinglePixel) {
  const uint8_t one = 255;
  int32_t w = 1, h = 1;
  uint8_t* big = GaussianBlurExpand(&one, w, h, 10, w, h);
  ASSERT_EQ(w, 5);
  ASSERT_EQ(h, 5);
  // Centre, neighbours, diagonals and corners are the documented values.
  EXPECT_EQ(big[12], 41);
  EXPECT_EQ(big[11], 25);
  EXPECT_EQ(big[7], 25);
  EXPECT_EQ(big[6], 15);
  EXPECT_EQ(big[0], 1);
  EXPECT_EQ(big[24], 1);
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(big[i], big[24 - i]) << i;  // symmetric
    EXPECT_EQ(big[i], big[(i % 5) * 5 + i / 5]) << i;
  }
  EXPECT_EQ(one, 255);  // source untouched
  MemFree(big);
}

// A line of one pixel must keep its value in the pass across, so the centre is scaled once: 200 *
// 0.4026 gives 81, where a second scaling would leave about 32.
TEST_F(BlurTest, OnePixelWideBufferBlursOnlyAlongItsLength) {
  std::vector<uint8_t> col(21, 0);
  col[10] = 200;
  GaussianBlur8(col.data(), 1, 21, 10);
  float tap[201];
  BuildGaussianKernel(10, tap);
  EXPECT_EQ(col[10], RoundFloat(static_cast<float>(200.0 * tap[100])));
  EXPECT_EQ(col[9], col[11]);
  EXPECT_GT(col[9], col[8]);
}

// The first assertion demands AVX2 wherever the processor has it; otherwise the comparison could
// pass without having run the fast code.
TEST_F(BlurTest, FastPassesMatchTheScalarReference) {
  // Random sizes (narrow and wide, below and above the vector block) and
  // strengths against the plain scalar passes, bit for bit.
  ASSERT_TRUE(colorops_avx2 || !__builtin_cpu_supports("avx2"));
  std::mt19937 rng(11);
  const int sizes[][2] = {{1, 1},   {1, 40},  {40, 1},  {31, 33},  {32, 32},
                          {33, 70}, {100, 3}, {65, 65}, {97, 130}, {257, 19}};
  for (const auto& s : sizes) {
    for (int strength : {3, 10, 27, 50, 127, 1000}) {
      std::vector<uint8_t> buf(static_cast<size_t>(s[0]) * s[1]);
      for (auto& b : buf) b = static_cast<uint8_t>(rng() % 3 == 0 ? 255 : rng());
      const auto want = ReferenceBlur(buf, s[0], s[1], strength);
      GaussianBlur8(buf.data(), s[0], s[1], strength);
      ASSERT_EQ(buf, want) << s[0] << "x" << s[1] << " strength " << strength;
    }
  }
}

TEST_F(BlurTest, ExpandIsTheFramedBufferBlurred) {
  std::mt19937 rng(5);
  const int w0 = 45, h0 = 12;
  std::vector<uint8_t> src(w0 * h0);
  for (auto& b : src) b = static_cast<uint8_t>(rng());
  int32_t w = w0, h = h0;
  uint8_t* big = GaussianBlurExpand(src.data(), w, h, 30, w, h);
  float tap[201];
  const int r = BuildGaussianKernel(30, tap);
  ASSERT_EQ(w, w0 + 2 * r);
  ASSERT_EQ(h, h0 + 2 * r);
  std::vector<uint8_t> framed(static_cast<size_t>(w) * h, 0);
  // Source rows land r pixels in and r rows down, inside a border of zeros.
  for (int y = 0; y < h0; ++y)
    std::copy(src.begin() + y * w0, src.begin() + (y + 1) * w0, framed.begin() + (y + r) * w + r);
  const auto want = ReferenceBlur(framed, w, h, 30);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), big));
  MemFree(big);
}

}  // namespace
}  // namespace tobra
