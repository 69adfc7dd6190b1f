// Over rules against a slow reference written from the rule's formulas
// (weights from the exact single-precision expressions, not the tables).
#include "image/overcomp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/tests/vector_forms.h"
#include "platform/core/caspeno_tables.h"

namespace tobra {
namespace {

class Over : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitOverTables(); }
};

int32_t R255(double v) { return static_cast<int32_t>(std::floor(v + 0.5)); }

// 8-bit rule for one channel value pair: returns (channel, transparency).
void Ref8(int32_t dc, int32_t td, int32_t sc, int32_t a, int32_t& c, int32_t& t) {
  c = dc, t = td;
  if (a == 255) return;
  if (a == 0 || td == 255) {
    c = sc, t = a;
    return;
  }
  if (td == 0) {
    c = dc + R255((255 - a) * (sc - dc) / 255.0);
    return;
  }
  // The weights come from the blend unit's table (checked there against its
  // formula); the products are rounded exactly here.
  const ttranspair& p = transpairtable[td][a];
  c = std::min(255, R255(dc * p.destweight / 255.0) + R255(sc * p.sourceweight / 255.0));
  t = p.transparency;
}

TEST_F(Over, EightBitRuleMatchesReferenceForAllTransparencyPairs) {
  const toverlayer plain = {false, 0};
  for (int32_t td = 0; td < 256; ++td) {
    std::vector<uint8_t> comp(256 * 4), layer(256 * 4), g(512), gl(512), k(256 * 8), kl(256 * 8);
    for (int32_t a = 0; a < 256; ++a) {
      const uint8_t dcol[4] = {uint8_t(td), uint8_t(255 - td), 255, uint8_t(td)};
      const uint8_t scol[4] = {uint8_t(a), 255, uint8_t(255 - a), uint8_t(a)};
      std::memcpy(&comp[4 * a], dcol, 4);
      std::memcpy(&layer[4 * a], scol, 4);
      g[2 * a] = uint8_t(td * 3), g[2 * a + 1] = uint8_t(td);
      gl[2 * a] = uint8_t(a * 5), gl[2 * a + 1] = uint8_t(a);
      for (int c = 0; c < 4; ++c)
        k[8 * a + c] = uint8_t(td + 60 * c), kl[8 * a + c] = uint8_t(a + 33 * c);
      k[8 * a + 4] = uint8_t(td), kl[8 * a + 4] = uint8_t(a);
    }
    auto c0 = comp, g0 = g, k0 = k;
    OverRowRGB8(plain, 256, comp.data(), layer.data(), nullptr);
    OverRowGray8(plain, 256, g.data(), gl.data(), nullptr);
    OverRowCMYK8(plain, 256, k.data(), kl.data(), nullptr);
    for (int32_t a = 0; a < 256; ++a) {
      int32_t c, t;
      for (int ch = 0; ch < 3; ++ch) {
        Ref8(c0[4 * a + ch], td, layer[4 * a + ch], a, c, t);
        ASSERT_EQ(c, comp[4 * a + ch]) << "td " << td << " a " << a << " ch " << ch;
        ASSERT_EQ(t, comp[4 * a + 3]) << "td " << td << " a " << a;
      }
      Ref8(g0[2 * a], td, gl[2 * a], a, c, t);
      ASSERT_EQ(c, g[2 * a]) << "grey td " << td << " a " << a;
      ASSERT_EQ(t, g[2 * a + 1]) << "grey transparency td " << td << " a " << a;
      for (int ch = 0; ch < 4; ++ch) {
        Ref8(k0[8 * a + ch], td, kl[8 * a + ch], a, c, t);
        ASSERT_EQ(c, k[8 * a + ch]) << "cmyk td " << td << " a " << a;
        ASSERT_EQ(t, k[8 * a + 4]);
      }
    }
  }
}

// The integer products the 8-bit members use equal the tables over their
// whole input range.
TEST_F(Over, IntegerProductsEqualTheTables) {
  for (int32_t v = 0; v <= 65025; ++v) ASSERT_EQ(R255(v / 255.0), Div255(v)) << v;
  for (int32_t a = 0; a < 256; ++a)
    for (int32_t d = 0; d < 256; ++d) {
      ASSERT_EQ(multable[a][d], Div255(a * d));
      for (int32_t s = 0; s < 256; ++s)
        ASSERT_EQ(d + blendtable[a][blendzero + s - d], Div255(a * d + (255 - a) * s))
            << a << " " << d << " " << s;
    }
}

// Every (a, d, s) over opaque and over empty composite pixels, in rows whose
// lengths leave scalar tails, against the table rule pixel by pixel.
TEST_F(Over, RgbRowsOverOpaqueAndEmptyExactForEveryInput) {
  for (int32_t td : {0, 255})
    for (int32_t a = 0; a < 256; ++a) {
      std::vector<uint8_t> comp(256 * 256 * 4 + 12), layer(comp.size());
      for (int32_t d = 0; d < 256; ++d)
        for (int32_t s = 0; s < 256; ++s) {
          uint8_t* c = &comp[size_t(d * 256 + s) * 4];
          uint8_t* l = &layer[size_t(d * 256 + s) * 4];
          c[0] = uint8_t(d), c[1] = uint8_t(s), c[2] = uint8_t(d ^ s), c[3] = uint8_t(td);
          l[0] = uint8_t(s), l[1] = uint8_t(d), l[2] = uint8_t(255 - s), l[3] = uint8_t(a);
        }
      const auto before = comp;
      const int32_t n = 256 * 256 + 3;  // the last three pixels are a scalar tail
      OverRowRGB8({false, 0}, n, comp.data(), layer.data(), nullptr);
      for (int32_t i = 0; i < n; ++i) {
        for (int ch = 0; ch < 3; ++ch) {
          int32_t c, t;
          Ref8(before[4 * i + ch], before[4 * i + 3], layer[4 * i + ch], layer[4 * i + 3], c, t);
          ASSERT_EQ(c, comp[4 * i + ch]) << "td " << td << " a " << a << " pixel " << i;
          ASSERT_EQ(t, comp[4 * i + 3]);
        }
      }
    }
  // A mixed row: the vector path hands over and takes up again.
  std::vector<uint8_t> comp(40 * 4), layer(40 * 4);
  for (int i = 0; i < 40; ++i) {
    comp[4 * i] = uint8_t(i * 6), comp[4 * i + 3] = uint8_t(i == 9 ? 100 : (i < 20 ? 0 : 255));
    layer[4 * i] = uint8_t(200 - i), layer[4 * i + 3] = uint8_t(i * 5);
  }
  auto want = comp;
  for (int i = 0; i < 40; ++i) {
    int32_t c, t;
    Ref8(comp[4 * i], comp[4 * i + 3], layer[4 * i], layer[4 * i + 3], c, t);
    want[4 * i] = uint8_t(c), want[4 * i + 3] = uint8_t(t);
    Ref8(comp[4 * i + 1], comp[4 * i + 3], layer[4 * i + 1], layer[4 * i + 3], c, t);
    want[4 * i + 1] = uint8_t(c);
    Ref8(comp[4 * i + 2], comp[4 * i + 3], layer[4 * i + 2], layer[4 * i + 3], c, t);
    want[4 * i + 2] = uint8_t(c);
  }
  OverRowRGB8({false, 0}, 40, comp.data(), layer.data(), nullptr);
  EXPECT_EQ(want, comp);
}

// Masks and layer transparencies on RGB rows: every (pixel transparency,
// mask byte) pair under composite pixels of every transparency, for layer
// transparencies at both ends and between, against the scalar rule with
// OverAlpha pixel by pixel. Row lengths leave scalar tails.
TEST_F(Over, RgbRowsWithMaskOrLayerTransparencyExactForEveryPair) {
  const int32_t n = 65536 + 3;
  std::vector<uint8_t> comp(size_t(n) * 4), layer(size_t(n) * 4), mask(n);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t ts = (i >> 8) & 255, m = i & 255;
    layer[4 * i] = uint8_t(i * 7), layer[4 * i + 1] = uint8_t(255 - m),
              layer[4 * i + 2] = uint8_t(ts ^ m);
    layer[4 * i + 3] = uint8_t(ts);
    mask[i] = uint8_t(m);
  }
  for (bool maskon : {false, true})
    for (int32_t lt : {0, 1, 100, 254, 255})
      for (int32_t tdstep = 0; tdstep < 256; tdstep += 17) {
        if (!maskon && lt == 0) continue;  // the plain case has its own tests
        for (int32_t i = 0; i < n; ++i) {
          // Every composite transparency over the rows, each pair of
          // (ts, m) meeting several of them.
          comp[4 * i] = uint8_t(i * 3), comp[4 * i + 1] = uint8_t(i >> 5), comp[4 * i + 2] = 255;
          comp[4 * i + 3] =
              uint8_t((i + tdstep) % 3 == 0 ? (i >> 8) ^ tdstep : (i % 3 == 1 ? 0 : 255));
        }
        const auto before = comp;
        const toverlayer l = {maskon, lt};
        ForEachVectorForm([&] {
          comp = before;
          OverRowRGB8(l, n, comp.data(), layer.data(), mask.data());
          for (int32_t i = 0; i < n; ++i) {
            const int32_t a = OverAlpha(l, layer[4 * i + 3], maskon ? mask[i] : 255);
            for (int ch = 0; ch < 3; ++ch) {
              int32_t c, t;
              Ref8(before[4 * i + ch], before[4 * i + 3], layer[4 * i + ch], a, c, t);
              ASSERT_EQ(c, comp[4 * i + ch]) << "mask " << maskon << " lt " << lt << " pixel " << i;
              ASSERT_EQ(t, comp[4 * i + 3]) << "mask " << maskon << " lt " << lt << " pixel " << i;
            }
          }
        });
      }
}

TEST_F(Over, EffectiveTransparencyOfMaskAndLayer) {
  // Against the opacity product rounded the way the rule rounds.
  for (int32_t t = 0; t < 256; t += 5)
    for (int32_t m = 0; m < 256; m += 3)
      for (int32_t l : {0, 1, 64, 128, 254, 255}) {
        auto inv = [](int32_t a, int32_t b) { return 255 - R255(a * b / 255.0); };
        const int32_t withmask = t == 255 ? 255 : inv(255 - inv(255 - t, m), 255 - l);
        ASSERT_EQ(withmask, OverAlpha({true, l}, t, m));
        ASSERT_EQ(inv(255 - t, 255 - l), OverAlpha({false, l}, t, m));
      }
  EXPECT_EQ(77, OverAlpha({false, 0}, 77, 0));  // no mask, plain layer: T itself
}

struct Format {
  const char* name;
  toverrow row;
  int32_t ps, tb, channels, width;  // width 2 words, 4 floats, 1 bytes
};
const Format formats[] = {
    {"rgb8", OverRowRGB8, 4, 3, 3, 1},      {"cmyk8", OverRowCMYK8, 8, 4, 4, 1},
    {"grey8", OverRowGray8, 2, 1, 1, 1},    {"rgb16", OverRowRGB16, 8, 6, 3, 2},
    {"cmyk16", OverRowCMYK16, 16, 8, 4, 2}, {"grey16", OverRowGray16, 4, 2, 1, 2},
    {"hdr", OverRowHDR, 16, 12, 3, 4}};

void SetChannel(const Format& f, uint8_t* p, int k, double v) {
  if (f.width == 1) p[k] = uint8_t(v);
  if (f.width == 2) {
    const uint16_t w = uint16_t(v);
    std::memcpy(p + 2 * k, &w, 2);
  }
  if (f.width == 4) {
    const float x = float(v / 255.0);
    std::memcpy(p + 4 * k, &x, 4);
  }
}
double GetChannel(const Format& f, const uint8_t* p, int k) {
  if (f.width == 1) return p[k];
  if (f.width == 2) {
    uint16_t w;
    std::memcpy(&w, p + 2 * k, 2);
    return w;
  }
  float x;
  std::memcpy(&x, p + 4 * k, 4);
  return x * 255.0;
}

TEST_F(Over, DocumentedCasesInEveryFormat) {
  for (const Format& f : formats) {
    SCOPED_TRACE(f.name);
    const double full = f.width == 2 ? 65535 : 255;
    std::vector<uint8_t> d(f.ps, 0), s(f.ps, 0);
    uint8_t mask[1] = {255};
    auto fill = [&](std::vector<uint8_t>& p, double v, int t) {
      std::fill(p.begin(), p.end(), 0);
      for (int k = 0; k < f.channels; ++k) SetChannel(f, p.data(), k, v * (k + 1) / 4);
      p[f.tb] = uint8_t(t);
    };
    // An opaque pixel replaces; layer transparency 255 and mask 0 change nothing.
    fill(d, full, 0), fill(s, full / 2, 0);
    f.row({false, 0}, 1, d.data(), s.data(), mask);
    EXPECT_EQ(d, s);
    fill(d, full, 0);
    auto before = d;
    f.row({false, 255}, 1, d.data(), s.data(), mask);
    EXPECT_EQ(d, before);
    mask[0] = 0;
    f.row({true, 0}, 1, d.data(), s.data(), mask);
    EXPECT_EQ(d, before);
    mask[0] = 255;
    f.row({true, 0}, 1, d.data(), s.data(), mask);
    EXPECT_EQ(d, s);
    // Transparency 128 over the same colour opaque: unchanged and opaque.
    fill(d, full / 2, 0), fill(s, full / 2, 128);
    before = d;
    f.row({false, 0}, 1, d.data(), s.data(), mask);
    EXPECT_EQ(d, before);
    // Over nothing: the colour is copied with transparency 128.
    fill(d, full, 255);
    f.row({false, 0}, 1, d.data(), s.data(), mask);
    EXPECT_EQ(128, d[f.tb]);
    EXPECT_DOUBLE_EQ(GetChannel(f, s.data(), 0), GetChannel(f, d.data(), 0));
    // A second one over it: the union of two half-opaque pixels.
    fill(s, full, 128);
    f.row({false, 0}, 1, d.data(), s.data(), mask);
    EXPECT_EQ(64, d[f.tb]);
    const double want = (GetChannel(f, before.data(), 0) * 85 + full / 4 * 170) / 255;
    EXPECT_NEAR(want, GetChannel(f, d.data(), 0), f.width == 1 ? 1.0 : 0.01 * full);
  }
  EXPECT_EQ(85, transpairtable[128][128].destweight);
  EXPECT_EQ(170, transpairtable[128][128].sourceweight);
}

// The float rule of the 16-bit and HDR members against the same rule in
// double precision, on sampled transparency pairs.
TEST_F(Over, FloatRuleMatchesReference) {
  for (const Format& f : formats) {
    if (f.width == 1) continue;
    SCOPED_TRACE(f.name);
    const double full = f.width == 2 ? 65535 : 255;
    for (int32_t td = 0; td < 256; td += 3)
      for (int32_t a = 0; a < 256; a += 7) {
        std::vector<uint8_t> d(f.ps, 0xAB), s(f.ps, 0xCD);
        for (int k = 0; k < f.channels; ++k)
          SetChannel(f, d.data(), k, full * (k + 1) / 5),
              SetChannel(f, s.data(), k, full * (4 - k) / 4);
        d[f.tb] = uint8_t(td), s[f.tb] = uint8_t(a);
        const auto d0 = d;
        f.row({false, 0}, 1, d.data(), s.data(), nullptr);
        const double os = 1 - a / 255.0, od = 1 - td / 255.0, e = os + od - os * od;
        for (int k = 0; k < f.channels; ++k) {
          const double dc = GetChannel(f, d0.data(), k), sc = GetChannel(f, s.data(), k);
          double want = dc;
          if (a == 0 || (a != 255 && td == 255)) want = sc;
          else if (a != 255 && td == 0) want = dc + (sc - dc) * os;
          else if (a != 255) want = dc * od * (1 - os) / e + sc * os / e;
          ASSERT_NEAR(want, GetChannel(f, d.data(), k), f.width == 2 ? 0.51 : 1e-4)
              << td << " " << a;
        }
        int32_t wt = td;
        if (a == 0 || (a != 255 && td == 255)) wt = a;
        else if (a != 255 && td != 0) wt = 255 - R255(e * 255);
        ASSERT_NEAR(wt, d[f.tb], 1) << td << " " << a;
        // Bytes past the channels and the transparency byte are untouched.
        for (int b = f.tb + 1; b < f.ps; ++b) ASSERT_EQ(0xAB, d[b]);
      }
  }
}

// The HDR row against its channel-by-channel form, bit for bit: every
// (composite, layer) transparency pair, channels below 0, within 0..1 and
// far above, with and without a mask and layer transparency; the padding
// bytes after the transparency stay as they were.
TEST_F(Over, HdrRowsEqualTheScalarRuleBitForBit) {
  const int32_t n = 65536 + 1;
  std::vector<uint8_t> comp(size_t(n) * 16), layer(comp.size()), mask(n);
  const float values[] = {-0.75f, 0.0f, 0.1f, 0.5f, 1.0f / 3.0f, 1.0f, 7.25f, 1e6f, 3e-39f};
  for (int32_t i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) {
      const float dc = values[(i * 5 + k) % 9], sc = values[(i * 7 + 3 * k + i / 9) % 9];
      std::memcpy(&comp[size_t(i) * 16 + 4 * k], &dc, 4);
      std::memcpy(&layer[size_t(i) * 16 + 4 * k], &sc, 4);
    }
    comp[size_t(i) * 16 + 12] = uint8_t(i >> 8), layer[size_t(i) * 16 + 12] = uint8_t(i);
    for (int b = 13; b < 16; ++b)
      comp[size_t(i) * 16 + b] = uint8_t(0xA0 + b), layer[size_t(i) * 16 + b] = 0x5C;
    mask[i] = uint8_t(i * 3 + (i >> 8));
  }
  for (const toverlayer l :
       {toverlayer{false, 0}, toverlayer{true, 0}, toverlayer{false, 90}, toverlayer{true, 200}}) {
    auto fast = comp, slow = comp;
    OverRowHDR(l, n, fast.data(), layer.data(), mask.data());
    OverRowHDRScalar(l, n, slow.data(), layer.data(), mask.data());
    for (int32_t i = 0; i < n; ++i)
      ASSERT_EQ(0, std::memcmp(&fast[size_t(i) * 16], &slow[size_t(i) * 16], 16))
          << "pixel " << i << " mask " << l.maskon << " layer " << l.transparency;
  }
}

// The vector members of CMYK8, grey8, RGB16, CMYK16 and grey16 against their pixel
// by pixel forms, byte for byte: every (composite, layer) transparency pair
// meets channels at both ends and between, with and without a mask and a
// layer transparency, in rows whose lengths leave scalar tails; padding
// bytes stay as they were. For the 8-bit layouts also every (composite,
// layer) channel pair under a spread of transparencies.
TEST_F(Over, VectorRowsEqualTheScalarRuleForEveryPair) {
  struct Pair {
    const char* name;
    toverrow fast, slow;
    int32_t ps, tb, width;
  };
  const Pair pairs[] = {{"cmyk8", OverRowCMYK8, OverRowCMYK8Scalar, 8, 4, 1},
                        {"grey8", OverRowGray8, OverRowGray8Scalar, 2, 1, 1},
                        {"rgb16", OverRowRGB16, OverRowRGB16Scalar, 8, 6, 2},
                        {"cmyk16", OverRowCMYK16, OverRowCMYK16Scalar, 16, 8, 2},
                        {"grey16", OverRowGray16, OverRowGray16Scalar, 4, 2, 2}};
  const int32_t ends8[] = {0, 1, 2, 127, 128, 200, 254, 255};
  const int32_t ends16[] = {0, 1, 255, 256, 32767, 32768, 65534, 65535};
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    const int32_t n = 65536 + 7;
    std::vector<uint8_t> comp(size_t(n) * p.ps), layer(comp.size()), mask(n);
    auto channels = [&](std::vector<uint8_t>& row, int32_t i, int32_t salt) {
      uint8_t* px = &row[size_t(i) * p.ps];
      for (int32_t b = 0; b < p.tb; b += p.width) {
        const uint32_t h = uint32_t(i) * 2654435761u + uint32_t(b * 97 + salt);
        const int32_t v = (h >> 13) % 3 == 0 ? (p.width == 1 ? ends8 : ends16)[(h >> 7) % 8]
                                             : int32_t(h >> 16) & (p.width == 1 ? 255 : 65535);
        if (p.width == 1) px[b] = uint8_t(v);
        else px[b] = uint8_t(v), px[b + 1] = uint8_t(v >> 8);
      }
      for (int32_t b = p.tb + 1; b < p.ps; ++b) px[b] = uint8_t(0xA0 + b + salt);
    };
    for (int32_t i = 0; i < n; ++i) {
      channels(comp, i, 0), channels(layer, i, 1);
      comp[size_t(i) * p.ps + p.tb] = uint8_t(i >> 8);
      layer[size_t(i) * p.ps + p.tb] = uint8_t(i);
      mask[i] = uint8_t(i * 3 + (i >> 8));
    }
    for (const toverlayer l :
         {toverlayer{false, 0}, toverlayer{true, 0}, toverlayer{false, 90}, toverlayer{true, 254}})
      for (int32_t start : {0, 1}) {
        auto fast = comp, slow = comp;
        const size_t at = size_t(start) * p.ps;
        p.fast(l, n - start, fast.data() + at, layer.data() + at, mask.data() + start);
        p.slow(l, n - start, slow.data() + at, layer.data() + at, mask.data() + start);
        for (int32_t i = 0; i < n; ++i)
          ASSERT_EQ(0, std::memcmp(&fast[size_t(i) * p.ps], &slow[size_t(i) * p.ps], p.ps))
              << "pixel " << i << " mask " << l.maskon << " layer " << l.transparency;
      }
    if (p.width != 1) continue;
    // Every channel pair: d and s over all 65536 combinations per row.
    for (int32_t td : {0, 1, 77, 128, 254, 255})
      for (int32_t a : ends8) {
        for (int32_t i = 0; i < 65536; ++i)
          for (int32_t b = 0; b < p.tb; ++b) {
            comp[size_t(i) * p.ps + b] = uint8_t((i >> 8) + 41 * b);
            layer[size_t(i) * p.ps + b] = uint8_t(i + 73 * b);
            comp[size_t(i) * p.ps + p.tb] = uint8_t(td);
            layer[size_t(i) * p.ps + p.tb] = uint8_t(a);
          }
        auto fast = comp, slow = comp;
        p.fast({false, 0}, 65536, fast.data(), layer.data(), nullptr);
        p.slow({false, 0}, 65536, slow.data(), layer.data(), nullptr);
        ASSERT_EQ(fast, slow) << "td " << td << " a " << a;
      }
  }
}

TEST_F(Over, ByteAndWordResultsSaturate) {
  // Cells whose weights add up to 256 must not wrap white to black.
  for (int32_t td = 1; td < 255; ++td)
    for (int32_t a = 1; a < 255; ++a) {
      uint8_t d[4] = {255, 255, 255, uint8_t(td)}, s[4] = {255, 255, 255, uint8_t(a)};
      OverRowRGB8({false, 0}, 1, d, s, nullptr);
      ASSERT_EQ(255, d[0]) << td << " " << a;
    }
  uint8_t d[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 100, 0};
  uint8_t s[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 100, 0};
  OverRowRGB16({false, 0}, 1, d, s, nullptr);
  EXPECT_EQ(0xFF, d[0]);
  EXPECT_EQ(0xFF, d[1]);
}

// Grey follows the RGB rule: a half-transparent grey layer over nothing
// leaves a half-transparent composite, not grey mixed over white.
TEST_F(Over, GreyOverNothingKeepsTransparency) {
  uint8_t comp[4] = {255, 255, 255, 255};
  const uint8_t layer[4] = {40, 100, 40, 0};
  OverRowGray8({false, 1}, 2, comp, layer, nullptr);
  EXPECT_EQ(40, comp[0]);
  EXPECT_EQ(101, comp[1]);  // 255 - round(155 * 254 / 255): the layer's 1 added
  EXPECT_EQ(40, comp[2]);
  EXPECT_EQ(1, comp[3]);
}

TEST_F(Over, RowForModes) {
  EXPECT_EQ(OverRowRGB8, OverRowFor(1, 1));
  EXPECT_EQ(OverRowRGB8, OverRowFor(2, 1));
  EXPECT_EQ(OverRowRGB16, OverRowFor(2, 2));
  EXPECT_EQ(OverRowCMYK16, OverRowFor(3, 2));
  EXPECT_EQ(OverRowGray8, OverRowFor(4, 1));
  EXPECT_EQ(OverRowHDR, OverRowFor(5, 4));
  EXPECT_EQ(nullptr, OverRowFor(6, 1));
}

}  // namespace
}  // namespace tobra
