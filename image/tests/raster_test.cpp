// Mask kernels: blur half-widths and flatness, ellipses, polygon fill and
// scan conversion.
#include "image/raster.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "helpers/colorops.h"
#include "image/tests/memory_support.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"

namespace tobra {
namespace {

// The ellipse logs: the fixture points the data folder at a temporary one.
class Raster : public testsupport::MemoryStoreFixture {};

TEST_F(Raster, GaussianHalfWidthsAndFlatAreas) {
  const std::pair<int, int> cases[] = {{1, 1}, {5, 1}, {10, 2}, {20, 5}, {100, 30}, {1000, 99}};
  for (auto [radius, r] : cases) {
    for (uint8_t v : {uint8_t(0), uint8_t(255), uint8_t(77)}) {
      std::vector<uint8_t> m(40 * 30, v);
      EXPECT_EQ(r, GaussianBlur8(m.data(), 40, 30, radius)) << radius;
      for (uint8_t b : m) ASSERT_EQ(v, b) << "radius " << radius << " value " << int(v);
    }
  }
  std::vector<uint8_t> m(8 * 8, 200);
  int32_t w = 0, h = 0;
  uint8_t* big = GaussianBlurExpand(m.data(), 8, 8, 20, w, h);
  ASSERT_NE(nullptr, big);
  EXPECT_EQ(18, w);
  EXPECT_EQ(18, h);
  EXPECT_EQ(0, big[0]);
  EXPECT_GT(big[9 * 18 + 9], 150);
  MemFree(big);
}

TEST_F(Raster, EllipseShapes) {
  EXPECT_EQ(nullptr, EllipseAA(5, 0, 16));
  EXPECT_EQ(nullptr, EllipseAA(0, 5, 1));
  ResetDebugLog();  // a log of its own in this test's data folder
  uint8_t* e = EllipseAA(3, 3, 16);
  ASSERT_NE(nullptr, e);
  {
    // The log says what was made, never where.
    std::ifstream in(DebugLogPath());
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("EllipseAA:Mask 3x3"), std::string::npos);
    char decimal[32], hex[32];
    std::snprintf(decimal, sizeof decimal, "%" PRIuPTR, reinterpret_cast<uintptr_t>(e));
    std::snprintf(hex, sizeof hex, "%" PRIxPTR, reinterpret_cast<uintptr_t>(e));
    EXPECT_EQ(log.str().find(decimal), std::string::npos);
    EXPECT_EQ(log.str().find(hex), std::string::npos);
  }
  for (int x = 0; x < 3; ++x) EXPECT_EQ(255, e[3 + x]);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(e[x], e[6 + x]);
  EXPECT_NEAR(e[0], e[2], 16);  // spans are centred on a sub-sample, not between two
  MemFree(e);
  // A larger anti-aliased ellipse: symmetric both ways, full in the middle,
  // empty corners, partial values on the rim.
  const int W = 41, H = 27;
  e = EllipseAA(W, H, 16);
  ASSERT_NE(nullptr, e);
  bool partial = false;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      ASSERT_EQ(e[y * W + x], e[(H - 1 - y) * W + x]) << x << "," << y;
      partial |= e[y * W + x] > 0 && e[y * W + x] < 255;
    }
  EXPECT_TRUE(partial);
  EXPECT_EQ(255, e[(H / 2) * W + W / 2]);
  EXPECT_EQ(0, e[0]);
  MemFree(e);
  e = EllipseAA(20, 10, 1);
  ASSERT_NE(nullptr, e);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(e[i] == 0 || e[i] == 255);
  EXPECT_EQ(255, e[5 * 20 + 10]);
  EXPECT_EQ(0, e[0]);
  MemFree(e);
  e = EllipseAA(7, 1, 1);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(255, e[3]);
  MemFree(e);
}

// Each sub-row's half-width rounds to nearest (halves to even): the masks
// below are the rule's, byte for byte (truncating it gave 185 for 192).
TEST_F(Raster, EllipseHalfWidthsRound) {
  struct tcase {
    int32_t w, h;
    std::vector<uint8_t> mask;
  };
  const tcase cases[] = {
      {5, 5, {30,  187, 240, 194, 38,  192, 255, 255, 255, 208, 255, 255, 255,
              255, 255, 192, 255, 255, 255, 208, 30,  187, 240, 194, 38}},
      {8, 4, {15,  130, 207, 239, 240, 211, 136, 20,  205, 255, 255, 255, 255, 255, 255, 218,
              205, 255, 255, 255, 255, 255, 255, 218, 15,  130, 207, 239, 240, 211, 136, 20}},
  };
  for (const tcase& c : cases) {
    uint8_t* e = EllipseAA(c.w, c.h, 16);
    ASSERT_NE(nullptr, e);
    const std::vector<uint8_t> got(e, e + c.w * c.h);
    MemFree(e);
    EXPECT_EQ(got, c.mask) << c.w << "x" << c.h;
  }
}

TEST_F(Raster, CenterMaskPlacesTheInputCentred) {
  uint8_t* m = nullptr;
  MemAlloc(m, 4);
  std::memset(m, 9, 4);
  uint8_t* c = CenterMask(m, 2, 2, 5, 4);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(nullptr, m);
  const uint8_t want[20] = {0, 0, 0, 0, 0, 0, 9, 9, 0, 0, 0, 9, 9, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(want, c, 20));
  EXPECT_EQ(nullptr, CenterMask(c, 5, 4, 4, 4));  // smaller: refused, input kept
  MemFree(c);
}

TEST_F(Raster, PolygonSquareAndTranslation) {
  int32_t xs[4] = {10, 19, 19, 10}, ys[4] = {5, 5, 14, 14};
  int32_t w, h;
  uint8_t* m = FillPolygonAA(4, xs, ys, w, h);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(10, w);
  EXPECT_EQ(10, h);
  for (int y = 1; y < 9; ++y)
    for (int x = 1; x < 9; ++x) ASSERT_EQ(255, m[y * 10 + x]) << x << "," << y;
  EXPECT_EQ((std::vector<int32_t>{0, 144, 144, 0}), std::vector<int32_t>(xs, xs + 4));
  EXPECT_EQ((std::vector<int32_t>{0, 0, 144, 144}), std::vector<int32_t>(ys, ys + 4));
  MemFree(m);
  // Wholly negative points: the box reaches to the old 0, empty there.
  int32_t nx[3] = {-20, -10, -20}, ny[3] = {-20, -20, -10};
  m = FillPolygonAA(3, nx, ny, w, h);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(21, w);
  EXPECT_EQ(21, h);
  for (int i = 0; i < 21; ++i) {
    EXPECT_EQ(0, m[i * 21 + 20]);
    EXPECT_EQ(0, m[20 * 21 + i]);
  }
  EXPECT_EQ(255, m[1 * 21 + 1]);
  MemFree(m);
}

TEST_F(Raster, NearHorizontalEdgesAreAntiAliased) {
  // A long thin wedge: its upper edge climbs one pixel over 40, so the row
  // it crosses must take intermediate values that grow along x.
  int32_t xs[4] = {0, 40, 40, 0}, ys[4] = {10, 9, 20, 20};
  int32_t w, h;
  uint8_t* m = FillPolygonAA(4, xs, ys, w, h);
  ASSERT_NE(nullptr, m);
  ASSERT_EQ(41, w);
  const uint8_t* row = m + 0 * w;  // the row the edge crosses
  EXPECT_LT(row[2], row[38]);
  EXPECT_GT(row[38], 0);
  EXPECT_LT(row[20], 255);
  EXPECT_GT(row[20], 0);
  EXPECT_EQ(255, m[5 * w + 20]);
  MemFree(m);
}

TEST_F(Raster, ScanPolygonHandsOverEverySpan) {
  struct Rec {
    std::vector<std::array<int32_t, 3>> spans;
  };
  Rec rec;
  int32_t xs[4] = {3, 8, 8, 3}, ys[4] = {2, 2, 6, 6};
  ScanPolygon(
      3, 2, 4, xs, ys,
      [](void* c, int32_t x1, int32_t y, int32_t x2) {
        static_cast<Rec*>(c)->spans.push_back({x1, y, x2});
      },
      &rec);
  std::vector<int> rows(10, 0);
  for (auto& s : rec.spans) {
    EXPECT_EQ(3, s[0]);
    EXPECT_EQ(8, s[2]);
    ASSERT_GE(s[1], 2);
    ASSERT_LE(s[1], 6);
    rows[s[1]]++;
  }
  for (int y = 2; y <= 6; ++y) EXPECT_GE(rows[y], 1) << y;
  EXPECT_EQ(0, xs[0]);
  EXPECT_EQ(0, ys[0]);
  // A triangle: spans narrow towards the apex.
  rec.spans.clear();
  int32_t tx[3] = {0, 20, 10}, ty[3] = {0, 0, 10};
  ScanPolygon(
      0, 0, 3, tx, ty,
      [](void* c, int32_t x1, int32_t y, int32_t x2) {
        static_cast<Rec*>(c)->spans.push_back({x1, y, x2});
      },
      &rec);
  for (auto& s : rec.spans) {
    if (s[1] > 0) { EXPECT_NEAR(20 - 2 * s[1], s[2] - s[0], 2) << s[1]; }
  }
}

TEST_F(Raster, ManyEdgesDoNotOverrun) {
  const int n = 5000;
  std::vector<int32_t> xs(n), ys(n);
  for (int i = 0; i < n; ++i) {
    const double a = i * 2 * M_PI / n;
    xs[i] = int32_t(std::lround(100 + 90 * std::cos(a)));
    ys[i] = int32_t(std::lround(100 + 90 * std::sin(a)));
  }
  int32_t w, h;
  uint8_t* m = FillPolygonAA(n, xs.data(), ys.data(), w, h);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(255, m[(h / 2) * w + w / 2]);
  MemFree(m);
}

}  // namespace
}  // namespace tobra
