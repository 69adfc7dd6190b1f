// Blend kernels against a slow, obvious reference written from the mode
// formulas: every 256 x 256 byte pair for the 8-bit kernels, sampled pairs
// for HDR.
#include "image/blendmodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "helpers/colorops.h"
#include "platform/core/caspeno_tables.h"

namespace tobra {
namespace {

const int32_t builtin[] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 13, 14, 15, 16,
                           17, 18, 20, 21, 22, 23, 24, 25, 26, 27, 29, 30, 31};

int32_t RefChannel(int32_t mode, int32_t a, int32_t b) {
  auto clamp = [](int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  auto cosv = [](int32_t v) {
    return static_cast<int32_t>(std::lround(64.0 - 64.0 * std::cos(v * M_PI / 255.0)));
  };
  switch (mode) {
    case 3: return static_cast<int32_t>(std::floor(a * b / 255.0 + 0.5));
    case 4: return static_cast<int32_t>(std::floor(a + b - a * b / 255.0 + 0.5));
    case 6: return a < 128 ? a * b / 128 : 255 - (255 - a) * (255 - b) / 128;
    case 7: return std::abs(a - b);
    case 8: return 255 - std::abs(255 - a - b);
    case 9: return a + b - a * b / 128;
    case 10: return (a + b) / 2;
    case 13: return std::max(a, b);
    case 14: return std::min(a, b);
    case 15: {
      const int32_t m = a * b / 256, s = 255 - (255 - a) * (255 - b) / 256;
      return m + static_cast<int32_t>(std::floor(a * (s - m) / 256.0));
    }
    case 16: return b < 128 ? a * b / 128 : 255 - (255 - a) * (255 - b) / 128;
    case 17: return b == 255 ? b : std::min(255, a * 256 / (255 - b));
    case 18: return b == 0 ? b : std::max(0, 255 - (255 - a) * 256 / b);
    case 20: return b == 255 ? b : std::min(255, a * a / (255 - b));
    case 21: return a == 255 ? 255 : std::min(255, b * b / (255 - a));
    case 22: return b == 0 ? b : std::max(0, 255 - (255 - a) * (255 - a) / b);
    case 23: return a == 0 ? 0 : std::max(0, 255 - (255 - b) * (255 - b) / a);
    case 24: return std::min(255, a + b);
    case 25: return std::max(0, a + b - 256);
    case 26: return std::min(255, cosv(a) + cosv(b));
    case 27: return clamp(a + 2 * b - 256);
    default: return b;
  }
}

// HSV as the mode text defines it, worked in double precision: H, S and V
// are bytes, a full turn is 255 hue units on the way in and 256 on the way
// out; the way back is the exact sextant formula. The kernel works in single
// precision and fixed point, so it may land kHsvTolerance units from the
// model, and where the exact H or S lies on a rounding tie it may round
// either way: both are accepted.
constexpr int32_t kHsvTolerance = 2;

struct thsvmodel {
  int32_t h[2], s[2], v;
};

// floor(x + 0.5), and the other neighbour when x is a tie within float noise.
void ModelRound(double x, int32_t out[2]) {
  out[0] = out[1] = static_cast<int32_t>(std::floor(x + 0.5));
  const double frac = x - std::floor(x);
  if (std::fabs(frac - 0.5) < 1e-4) {
    out[0] = static_cast<int32_t>(std::floor(x));
    out[1] = out[0] + 1;
  }
}

thsvmodel ModelToHSV(const uint8_t* px) {
  const double rf = px[0] / 255.0, gf = px[1] / 255.0, bf = px[2] / 255.0;
  const double mx = std::max({rf, gf, bf}), mn = std::min({rf, gf, bf});
  // Ties go to the first of r, g, b, as the definition's order says.
  const int32_t top = rf == mx ? 0 : gf == mx ? 1 : 2;
  thsvmodel m{{0, 0}, {0, 0}, px[top]};
  const double d = mx - mn;
  if (mx != 0.0) ModelRound(d / mx * 255.0, m.s);
  if (m.s[0] == 0 && m.s[1] == 0) return m;
  const double sextant = top == 0   ? (gf - bf) / d
                         : top == 1 ? (bf - rf) / d + 2.0
                                    : (rf - gf) / d + 4.0;
  ModelRound(sextant / 6.0 * 255.0, m.h);
  for (int32_t& h : m.h)
    if (h < 0) h += 256;
  return m;
}

void ModelFromHSV(int32_t h, int32_t s, int32_t v, int32_t rgb[3]) {
  if (s == 0) {
    rgb[0] = rgb[1] = rgb[2] = v;
    return;
  }
  const double turn = h / 256.0 * 6.0, sv = s / 255.0, vv = v / 255.0;
  const int32_t i = static_cast<int32_t>(std::floor(turn)) % 6;
  const double f = turn - std::floor(turn);
  const double p = vv * (1.0 - sv), q = vv * (1.0 - sv * f), t = vv * (1.0 - sv * (1.0 - f));
  const double sextants[6][3] = {{vv, t, p}, {q, vv, p}, {p, vv, t},
                                 {p, q, vv}, {t, p, vv}, {vv, p, q}};
  for (int k = 0; k < 3; ++k)
    rgb[k] = static_cast<int32_t>(std::floor(sextants[i][k] * 255.0 + 0.5));
}

// Hue (29), Saturation (30) or Luminosity (31) of layer pixel l over
// composite pixel c: does the kernel's result got agree with the model?
bool HsvMixAgrees(int32_t mode, const uint8_t* c, const uint8_t* l, const uint8_t* got) {
  const thsvmodel mc = ModelToHSV(c), ml = ModelToHSV(l);
  const thsvmodel& hue = mode == 29 ? ml : mc;
  const thsvmodel& sat = mode == 30 ? ml : mc;
  const int32_t v = mode == 31 ? ml.v : mc.v;
  for (int32_t h : hue.h)
    for (int32_t s : sat.s) {
      int32_t want[3];
      // The hue of a grey is 0, whichever way its saturation was rounded.
      ModelFromHSV(s == 0 ? 0 : h, s, v, want);
      if (std::abs(got[0] - want[0]) <= kHsvTolerance &&
          std::abs(got[1] - want[1]) <= kHsvTolerance &&
          std::abs(got[2] - want[2]) <= kHsvTolerance)
        return true;
    }
  return false;
}

// Reference of one RGB (or Lab) pixel: layer l rewritten over composite c
// (the HSV modes are checked against the model instead).
void RefPixel3(int32_t mode, const uint8_t* c, uint8_t* l, int32_t x, int32_t y) {
  if (mode == 11) {
    if ((x + y) % 2 != 0) std::memcpy(l, c, 4);
    return;
  }
  if (l[3] == 255) return;
  if (mode == 5) {
    const int32_t m = (c[0] + c[1] + c[2]) / 3;
    for (int k = 0; k < 3; ++k) l[k] = static_cast<uint8_t>(std::floor(l[k] * m / 255.0 + 0.5));
    return;
  }
  for (int k = 0; k < 3; ++k) l[k] = static_cast<uint8_t>(RefChannel(mode, c[k], l[k]));
}

class BlendModes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitBlendTables();
    PrecalcMulTables();
    InitBlendModeTables();
  }
};

// One row of 256 pixels per composite value a: layer values 0..255 in R, the
// reverse in G, a fixed hue in B, so every pair meets every channel.
TEST_F(BlendModes, RgbAndLabMatchReferenceOverAllBytePairs) {
  for (auto kernel : {BlendRowRGB8, BlendRowLab8}) {
    for (int32_t mode : builtin) {
      for (int32_t a = 0; a < 256; ++a) {
        std::vector<uint8_t> comp(256 * 4), layer(256 * 4), want;
        for (int32_t b = 0; b < 256; ++b) {
          comp[4 * b] = uint8_t(a), comp[4 * b + 1] = uint8_t(255 - a),
                   comp[4 * b + 2] = uint8_t(a * 7);
          comp[4 * b + 3] = uint8_t(b * 3);
          layer[4 * b] = uint8_t(b), layer[4 * b + 1] = uint8_t(255 - b),
                    layer[4 * b + 2] = uint8_t(b ^ a);
          layer[4 * b + 3] = uint8_t(b == 77 ? 255 : (a + b) & 0xFE);
        }
        want = layer;
        for (int32_t b = 0; b < 256; ++b) RefPixel3(mode, &comp[4 * b], &want[4 * b], b, a);
        kernel(1, layer.data(), comp.data(), 0, a, 256, mode);
        for (int32_t b = 0; b < 256; ++b)
          ASSERT_TRUE(mode >= 29
                          ? layer[4 * b + 3] == want[4 * b + 3] &&
                                (want[4 * b + 3] == 255 ||
                                 HsvMixAgrees(mode, &comp[4 * b], &want[4 * b], &layer[4 * b]))
                          : std::memcmp(&layer[4 * b], &want[4 * b], 4) == 0)
              << "mode " << mode << " a " << a << " b " << b << ": got " << int(layer[4 * b]) << ","
              << int(layer[4 * b + 1]) << "," << int(layer[4 * b + 2]) << " want "
              << int(want[4 * b]) << "," << int(want[4 * b + 1]) << "," << int(want[4 * b + 2]);
      }
    }
  }
}

TEST_F(BlendModes, GreyAndCmykMatchReferenceOverAllBytePairs) {
  for (int32_t mode : builtin) {
    for (int32_t a = 0; a < 256; ++a) {
      std::vector<uint8_t> g(512), gc(512), k(256 * 8), kc(256 * 8);
      for (int32_t b = 0; b < 256; ++b) {
        gc[2 * b] = uint8_t(a), gc[2 * b + 1] = 9;
        g[2 * b] = uint8_t(b), g[2 * b + 1] = 255;  // transparency is not tested here
        for (int c = 0; c < 4; ++c) {
          kc[8 * b + c] = uint8_t(a + 40 * c);
          k[8 * b + c] = uint8_t(b + 17 * c);
        }
        k[8 * b + 4] = 255;
      }
      auto wg = g, wk = k;
      for (int32_t b = 0; b < 256; ++b) {
        const bool odd = ((b + a) & 1) != 0;
        if (mode == 11) {
          if (odd) std::memcpy(&wg[2 * b], &gc[2 * b], 2), std::memcpy(&wk[8 * b], &kc[8 * b], 8);
        } else if (mode == 5) {
          const int32_t m = (kc[8 * b] + kc[8 * b + 1] + kc[8 * b + 2] + kc[8 * b + 3]) / 4;
          for (int c = 0; c < 4; ++c)
            wk[8 * b + c] = uint8_t(std::floor(k[8 * b + c] * m / 255.0 + 0.5));
        } else if (mode < 29) {
          wg[2 * b] = uint8_t(RefChannel(mode, a, b));
          for (int c = 0; c < 4; ++c)
            wk[8 * b + c] = uint8_t(RefChannel(mode, kc[8 * b + c], k[8 * b + c]));
        }
      }
      BlendRowGray8(1, g.data(), gc.data(), 0, a, 256, mode);
      BlendRowCMYK8(1, k.data(), kc.data(), 0, a, 256, mode);
      ASSERT_EQ(g, wg) << "grey mode " << mode << " a " << a;
      ASSERT_EQ(k, wk) << "cmyk mode " << mode << " a " << a;
    }
  }
}

TEST_F(BlendModes, DocumentedValues) {
  EXPECT_EQ(192, BlendChannel8(4, 128, 128));  // Screen
  EXPECT_EQ(0, BlendChannel8(25, 128, 128));   // Subtraction
  EXPECT_EQ(44, BlendChannel8(25, 200, 100));
  EXPECT_EQ(255, BlendChannel8(17, 30, 255));  // Color dodge
  EXPECT_EQ(0, BlendChannel8(17, 0, 100));
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(255, BlendChannel8(21, 255, b));  // Glow
    EXPECT_EQ(b, BlendChannel8(3, 255, b));     // Multiply over white
    EXPECT_EQ(0, BlendChannel8(3, 0, b));
  }
  // Hue of pure red over grey gives the grey.
  uint8_t l[4] = {255, 0, 0, 0};
  const uint8_t c[4] = {90, 90, 90, 0};
  BlendRowRGB8(1, l, c, 0, 0, 1, 29);
  EXPECT_EQ(90, l[0]);
  EXPECT_EQ(90, l[1]);
  EXPECT_EQ(90, l[2]);
}

TEST_F(BlendModes, NormalAndSeparatorsLeaveTheRow) {
  for (int32_t mode : {0, 1, 2, 12, 19, 28, 32, 256, -3}) {
    uint8_t l[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t c[16] = {};
    BlendRowRGB8(1, l, c, 0, 0, 4, mode);
    BlendRowGray8(1, l, c, 0, 0, 8, mode);
    BlendRowCMYK8(1, l, c, 0, 0, 2, mode);
    BlendRowHDR(1, l, c, 0, 0, 1, mode);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(i + 1, l[i]) << mode;
  }
}

const tpluginblendmode* FakeRegistry(int32_t k);
int32_t plugincalls, pluginparam, pluginx, plugincount;
void FakeBlend(int32_t parameter, int32_t x, int32_t, int32_t count, const uint8_t* c, uint8_t* l) {
  ++plugincalls;
  pluginparam = parameter, pluginx = x, plugincount = count;
  l[0] = c[0];
}
const tpluginblendmode fakeentry = {42, FakeBlend};
const tpluginblendmode* FakeRegistry(int32_t k) { return k == 2 ? &fakeentry : nullptr; }

TEST_F(BlendModes, PluginModesGoThroughTheRegistryHook) {
  uint8_t l[8] = {1, 1, 1, 0, 1, 1, 1, 0};
  const uint8_t c[8] = {9, 9, 9, 0, 9, 9, 9, 0};
  BlendRowRGB8(1, l, c, 5, 0, 2, 34);  // no registry yet: unchanged
  EXPECT_EQ(1, l[0]);
  pluginblendmodehook = FakeRegistry;
  BlendRowRGB8(1, l, c, 5, 0, 2, 33);  // no module for entry 1
  EXPECT_EQ(0, plugincalls);
  BlendRowRGB8(1, l, c, 5, 0, 2, 34);
  pluginblendmodehook = nullptr;
  EXPECT_EQ(1, plugincalls);
  EXPECT_EQ(42, pluginparam);
  EXPECT_EQ(5, pluginx);
  EXPECT_EQ(2, plugincount);
  EXPECT_EQ(9, l[0]);
}

// HDR Multiply and Screen over whole rows: every channel exactly its
// formula, the transparency and padding bytes left alone.
TEST_F(BlendModes, HdrMultiplyAndScreenRows) {
  const int32_t n = 999;
  const float values[] = {-0.5f, 0.0f, 0.1f, 1.0f / 3.0f, 0.5f, 1.0f, 2.5f, 1e5f};
  for (int32_t mode : {int32_t(blendmultiply), int32_t(blendscreen)}) {
    std::vector<uint8_t> comp(size_t(n) * 16), layer(comp.size());
    for (int32_t i = 0; i < n; ++i)
      for (int k = 0; k < 3; ++k) {
        const float a = values[(i + k) % 8], b = values[(i / 8 + 3 * k) % 8];
        std::memcpy(&comp[size_t(i) * 16 + 4 * k], &a, 4);
        std::memcpy(&layer[size_t(i) * 16 + 4 * k], &b, 4);
        layer[size_t(i) * 16 + 12 + k] = uint8_t(i + k);
      }
    const auto before = layer;
    BlendRowHDR(1, layer.data(), comp.data(), 0, 0, n, mode);
    for (int32_t i = 0; i < n; ++i) {
      for (int k = 0; k < 3; ++k) {
        float a, b, got;
        std::memcpy(&a, &comp[size_t(i) * 16 + 4 * k], 4);
        std::memcpy(&b, &before[size_t(i) * 16 + 4 * k], 4);
        std::memcpy(&got, &layer[size_t(i) * 16 + 4 * k], 4);
        const float want = mode == blendmultiply ? a * b : std::fabs(a + b - a * b);
        ASSERT_EQ(0, std::memcmp(&want, &got, 4)) << mode << " pixel " << i << " channel " << k;
      }
      ASSERT_EQ(0, std::memcmp(&before[size_t(i) * 16 + 12], &layer[size_t(i) * 16 + 12], 4));
    }
  }
}

// HDR: the float formulas on sampled pairs, the rest through the 8-bit
// formula; Addition goes above 1.0.
TEST_F(BlendModes, HdrFloatModes) {
  const float values[] = {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 3.0f};
  for (int32_t mode : builtin) {
    for (float a : values)
      for (float b : values) {
        float comp[4] = {a, a * 0.5f, 1.0f - a * 0.25f, 0.0f};
        float layer[4] = {b, 0.3f, b * 0.5f, 0.0f};
        std::memcpy(&layer[3], "\0\0\0\0", 4);
        uint8_t cbuf[16], lbuf[16];
        std::memcpy(cbuf, comp, 16);
        std::memcpy(lbuf, layer, 16);
        BlendRowHDR(1, lbuf, cbuf, 1, 0, 1, mode);
        float got[3];
        std::memcpy(got, lbuf, 12);
        const float m = (comp[0] + comp[1] + comp[2]) / 3.0f;
        // Hue, Saturation and Luminosity mix the channels clamped to bytes
        // in HSV, by the 8-bit reference.
        auto tb = [](float v) { return RoundFloat(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
        uint8_t c8[4], l8[4] = {0, 0, 0, 0};
        for (int k = 0; k < 3; ++k) c8[k] = uint8_t(tb(comp[k])), l8[k] = uint8_t(tb(layer[k]));
        c8[3] = 0;
        const uint8_t l8before[4] = {l8[0], l8[1], l8[2], l8[3]};
        RefPixel3(mode, c8, l8, 1, 0);
        for (int k = 0; k < 3; ++k) {
          const float A = comp[k], B = layer[k];
          float want;
          switch (mode) {
            case 3: want = A * B; break;
            case 4: want = std::fabs(A + B - A * B); break;
            case 5: want = B * m; break;
            case 7: want = std::fabs(A - B); break;
            case 8: want = 1.0f - std::fabs(1.0f - A - B); break;
            case 10: want = (A + B) / 2.0f; break;
            case 11: want = A; break;  // x + y = 1: odd, whole pixel replaced
            case 13: want = std::max(A, B); break;
            case 14: want = std::min(A, B); break;
            case 24: want = A + B; break;
            case 25: want = std::max(0.0f, A + B - 1.0f); break;
            case 29:
            case 30:
            case 31: want = 0.0f; break;  // checked below
            default: want = RefChannel(mode, tb(A), tb(B)) / 255.0f;
          }
          if (mode < 29) {
            ASSERT_FLOAT_EQ(want, got[k]) << "mode " << mode << " a " << a << " b " << b;
          }
        }
        if (mode >= 29) {
          uint8_t got8[3];
          for (int k = 0; k < 3; ++k) {
            got8[k] = uint8_t(RoundFloat(got[k] * 255.0f));
            ASSERT_FLOAT_EQ(got8[k] / 255.0f, got[k]);  // bytes in float form
          }
          ASSERT_TRUE(HsvMixAgrees(mode, c8, l8before, got8))
              << "mode " << mode << " a " << a << " b " << b;
        }
      }
  }
  float c[4] = {0.8f, 0, 0, 0}, l[4] = {0.7f, 0, 0, 0};
  BlendRowHDR(1, reinterpret_cast<uint8_t*>(l), reinterpret_cast<uint8_t*>(c), 0, 0, 1, 24);
  EXPECT_FLOAT_EQ(1.5f, l[0]);
}

}  // namespace
}  // namespace tobra
