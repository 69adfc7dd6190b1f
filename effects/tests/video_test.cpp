// The video module through the host, against literal references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "effects/effectmodule.h"
#include "effects/gradientpalette.h"
#include "effects/modulehsv.h"
#include "effects/tests/effect_support.h"
#include "image/image.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/tests/host_support.h"
#include "system/config_keys.h"
#include "system/gradients.h"

namespace tobra {
namespace {

using namespace testing;
using testing::trect;  // not the toolkit's

constexpr int32_t layerw = 26, layerh = 19;
constexpr trect rects[] = {
    {3, 2, 21, 15}, {0, 0, layerw - 1, layerh - 1}, {7, 1, 7, 17}, {2, 9, 23, 9}};

bool In(const trect& r, int32_t x, int32_t y) {
  return x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2;
}
int32_t Inv(int32_t opacity) { return 255 - int32_t(std::nearbyint(opacity * 255 / 100.0)); }
int32_t Grey(const uint8_t* p) { return (p[0] + p[1] + p[2]) / 3; }

// Each pixel of the rectangle changed by f(pixel, x, y).
tpixels EachPixel(tpixels l, const trect& r,
                  const std::function<void(uint8_t*, int32_t, int32_t)>& f) {
  for (int32_t y = r.y1; y <= r.y2; ++y)
    for (int32_t x = r.x1; x <= r.x2; ++x) f(At(l, layerw, x, y), x, y);
  return l;
}

// The module's generator starts from 777 in every run.
class VideoTest : public testing::EffectModuleFixture {
 protected:
  VideoTest() : EffectModuleFixture(layerw, layerh, 23, effectmodulevideo, 777) {}
  void TearDown() override {
    GradientTable.clear();
    EffectModuleFixture::TearDown();
  }
};

TEST_F(VideoTest, FourteenEffectsInOrder) {
  ExpectEffectRows({"Black & White", "Gradient colorize", "DeInterlace", "Interlace", "Desaturate",
                    "Negative", "Old movie", "Pixelate", "Gradient pixelate", "Posterize",
                    "Expand histogram", "Remove color", "Alpha diffusion", "Normalize"},
                   {0x1, 0x9, 0x1, 0x1, 0x1, 0x1, 0x1, 0x1, 0x1, 0x1, 0x1, 0x1, 0x1, 0x1000},
                   {"Video"});
}

constexpr uint8_t bayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                 {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                 {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                 {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

TEST_F(VideoTest, ColourEffectsMatchTheReferences) {
  GradientTable = {tgradient{"g", "", 2, false, {{0, 0, 0, 0, 0, 0}, {100, 250, 100, 20, 90, 0}}}};
  ActiveGradient = 1;
  tgradientpalette pal;
  const tplggradient g{1, "g", 2, 0, {{0, 0, 0, 0, 0, 0}, {100, 250, 100, 20, 90, 0}}};
  ASSERT_TRUE(BuildGradientPalette(&g, pal));
  const int32_t key[3] = {200, 40, 90};
  int32_t hk = 0, sk, vk;
  ModuleRGBToHSV(key[0], key[1], key[2], hk, sk, vk);
  struct tcase {
    const char* name;
    std::function<void(tplginfo&)> change;
    std::function<void(uint8_t*, int32_t, int32_t, const trect&)> want;
  };
  const tcase cases[] = {
      {"Black & White", nullptr,
       [](uint8_t* p, int32_t x, int32_t y, const trect& r) {
         const int32_t D = 4 * bayer[(x - r.x1) & 7][y & 7] + 3;
         p[0] = p[1] = p[2] = D < Grey(p) ? 255 : 0;
       }},
      {"Black & White", [](tplginfo& i) { i.params[0].values[2].i = 2; },
       [](uint8_t* p, int32_t x, int32_t y, const trect& r) {
         const int32_t D = 4 * bayer[(x - r.x1) & 7][y & 7] + 3;
         for (int32_t c = 0; c < 3; ++c) p[c] = D < p[c] ? 255 : 0;
       }},
      {"Gradient colorize",
       [](tplginfo& i) {
         SetValue(i, 0, 70);
         i.params[2].values[2].i = 2;
       },
       [&](uint8_t* p, int32_t, int32_t, const trect&) {
         const uint8_t* c = pal[255 - Grey(p)];
         Blend(p, c[0], c[1], c[2], Inv(70));
       }},
      {"Desaturate", nullptr,
       [](uint8_t* p, int32_t, int32_t, const trect&) {
         const int32_t v = Grey(p);
         Blend(p, v, v, v, Inv(60));
       }},
      {"Negative", [](tplginfo& i) { SetValue(i, 0, 35); },
       [](uint8_t* p, int32_t, int32_t, const trect&) {
         Blend(p, 255 - p[0], 255 - p[1], 255 - p[2], Inv(35));
       }},
      {"Old movie",
       [](tplginfo& i) {
         SetValue(i, 0, 100);
         i.params[2].values[2].i = 4;
       },
       [](uint8_t* p, int32_t, int32_t, const trect&) {
         const int32_t r = p[0], g = p[1], b = p[2];
         p[0] = uint8_t(std::min(255, ((g + b) >> 1) + 100));
         p[1] = uint8_t(std::min(255, int32_t(std::nearbyint(g / 1.25)) + 100));
         p[2] = uint8_t(std::min(255, b + 100));
         (void)r;
       }},
      {"Remove color",
       [&](tplginfo& i) {
         SetValue(i, 0, 80);
         SetValue(i, 1, 60);
         for (int32_t c = 0; c < 3; ++c) i.params[2].values[c].i = key[c];
       },
       [&](uint8_t* p, int32_t, int32_t, const trect&) {
         int32_t h = 0, s, v;
         ModuleRGBToHSV(p[0], p[1], p[2], h, s, v);
         if (s == 0) return;
         if (h < hk) h += 256;
         if (h - hk > 60) return;
         Blend(p, std::max(0, p[0] - key[0]), std::max(0, p[1] - key[1]),
               std::max(0, p[2] - key[2]), Inv(80));
       }},
      {"Posterize", [](tplginfo& i) { SetValue(i, 0, 192); },
       [](uint8_t* p, int32_t, int32_t, const trect&) {
         for (int32_t c = 0; c < 3; ++c) p[c] = uint8_t(p[c] / 192 * 192 + 63);
       }},
      {"Posterize", [](tplginfo& i) { SetValue(i, 1, 0); },
       [](uint8_t* p, int32_t, int32_t, const trect&) {
         for (int32_t c = 0; c < 3; ++c) p[c] = uint8_t(p[c] / 32 * 32);
       }},
      {"Expand histogram",
       [](tplginfo& i) {
         SetValue(i, 0, 255);
         SetValue(i, 1, 0);
       },
       [](uint8_t* p, int32_t, int32_t, const trect&) {
         for (int32_t c = 0; c < 3; ++c) p[c] = uint8_t(std::nearbyint(p[c] * 255.0 / 256.0));
       }},
  };
  for (const trect& r : rects)
    for (const tcase& c : cases) {
      const tpixels got = Run(c.name, r, c.change);
      const tpixels want =
          EachPixel(before, r, [&](uint8_t* p, int32_t x, int32_t y) { c.want(p, x, y, r); });
      EXPECT_LAYER(got, want, layerw, c.name << " " << r.x1 << "," << r.y2);
    }
  // The swapped limits were exchanged in the list itself.
  Run("Expand histogram", rects[0], [](tplginfo& i) {
    SetValue(i, 0, 200);
    SetValue(i, 1, 10);
  });
  EXPECT_EQ(info.params[0].values[0].i, 10);
  EXPECT_EQ(info.params[1].values[0].i, 200);
  // A grey key colour removes nothing.
  const tpixels grey = Run("Remove color", rects[1], [](tplginfo& i) {
    for (int32_t c = 0; c < 3; ++c) i.params[2].values[c].i = 77;
  });
  EXPECT_LAYER(grey, before, layerw, "grey key");
}

TEST_F(VideoTest, ScanlinesMatchTheReferences) {
  for (const trect& r : rects) {
    for (int32_t scan : {1, 2})
      for (int32_t method : {1, 2}) {
        const tpixels got = Run("DeInterlace", r, [&](tplginfo& i) {
          i.params[0].values[2].i = scan;
          i.params[3].values[2].i = method;
        });
        tpixels want = before;
        const bool first = scan - 1 == r.y1 % 2;
        const int32_t d = first ? 1 : -1;
        for (int32_t y = first ? r.y1 : r.y1 + 1; y <= r.y2; y += 2) {
          int32_t ya = y + d, yb = y - d;
          if (ya < r.y1 || ya > r.y2) ya = yb;
          if (yb < r.y1 || yb > r.y2) yb = ya;
          if (ya < r.y1 || ya > r.y2) continue;
          for (int32_t x = r.x1; x <= r.x2; ++x) {
            if (method == 1) std::memcpy(At(want, layerw, x, y), At(want, layerw, x, ya), 4);
            else
              for (int32_t c = 0; c < 3; ++c)
                At(want, layerw, x, y)[c] =
                    uint8_t((At(want, layerw, x, ya)[c] + At(want, layerw, x, yb)[c]) >> 1);
          }
        }
        EXPECT_LAYER(got, want, layerw,
                     "deinterlace " << r.x1 << "," << r.y2 << " " << scan << method);
      }
    for (int32_t kind : {1, 2, 3, 4}) {
      const uint8_t fg[3] = {11, 22, 33}, bg[3] = {44, 55, 66};
      const tpixels got = Run("Interlace", r, [&](tplginfo& i) {
        std::memcpy(i.color1, fg, 3);
        std::memcpy(i.color2, bg, 3);
        SetValue(i, 0, 2);
        SetValue(i, 1, 3);
        SetValue(i, 2, kind);
        SetValue(i, 3, 50);
      });
      const tpixels want = EachPixel(before, r, [&](uint8_t* p, int32_t, int32_t y) {
        if ((y - r.y1 + 3) % 4 >= 2) return;
        for (int32_t c = 0; c < 3; ++c)
          p[c] = kind == 1   ? uint8_t(std::max(0, p[c] - 50))
                 : kind == 2 ? uint8_t(std::min(255, p[c] + 50))
                 : kind == 3 ? fg[c]
                             : bg[c];
      });
      EXPECT_LAYER(got, want, layerw, "interlace " << r.x1 << "," << r.y2 << " " << kind);
    }
  }
}

tpixels Pixelate(tpixels l, const trect& r, int32_t sx, int32_t sy) {
  const int32_t hx = sx / 2, hy = sy / 2, W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1;
  for (int32_t t = 0, y = r.y1; t < H / sy + hy + 2; ++t, y = std::min(y + sy, r.y2))
    for (int32_t u = 0, x = r.x1; u < W / sx + hx + 2; ++u, x = std::min(x + sx, r.x2)) {
      uint8_t c[4];
      std::memcpy(c, At(l, layerw, x, y), 4);
      for (int32_t b = y - hy; b < y - hy + sy; ++b)
        for (int32_t a = x - hx; a < x - hx + sx; ++a)
          if (In(r, a, b)) std::memcpy(At(l, layerw, a, b), c, 4);
    }
  return l;
}

tpixels GradientPixelate(tpixels l, const trect& r, int32_t sx, int32_t sy,
                         int32_t height = layerh) {
  auto write = [&](int32_t x, int32_t y, const float* v) {
    if (!In(r, x, y)) return;
    for (int32_t c = 0; c < 3; ++c) At(l, layerw, x, y)[c] = uint8_t(std::nearbyint(v[c]));
  };
  auto read = [&](int32_t x, int32_t y, float* c) {
    for (int32_t k = 0; k < 3; ++k)
      c[k] = x < layerw && y < height ? At(l, layerw, x, y)[k] : 255.0f;
  };
  for (int32_t t = 0; t <= (r.y2 - r.y1 + 1) / sy; ++t)
    for (int32_t u = 0; u <= (r.x2 - r.x1 + 1) / sx; ++u) {
      const int32_t a1 = r.x1 + u * sx, b1 = r.y1 + t * sy, a2 = a1 + sx - 1, b2 = b1 + sy - 1;
      float c00[3], c10[3], c01[3], c11[3], T[3], B[3];
      read(a1, b1, c00), read(a2, b1, c10), read(a1, b2, c01), read(a2, b2, c11);
      for (int32_t c = 0; c < 3; ++c) T[c] = c00[c], B[c] = c01[c];
      for (int32_t x = a1; x <= a2; ++x) {
        write(x, b1, T);
        write(x, b2, B);
        float V[3], dV[3];
        for (int32_t c = 0; c < 3; ++c) {
          T[c] += (c10[c] - c00[c]) / float(sx), B[c] += (c11[c] - c01[c]) / float(sx);
          V[c] = T[c], dV[c] = (B[c] - T[c]) / float(sy);
        }
        for (int32_t y = b1; y <= b2; ++y) {
          write(x, y, V);
          for (int32_t c = 0; c < 3; ++c) V[c] += dV[c];
        }
      }
    }
  return l;
}

TEST_F(VideoTest, BlocksMatchTheReferences) {
  for (const trect& r : rects) {
    for (int32_t s : {1, 4, 5}) {
      const tpixels got = Run("Pixelate", r, [&](tplginfo& i) {
        SetValue(i, 0, s);
        SetValue(i, 1, s == 5 ? 3 : s);
      });
      EXPECT_LAYER(got, Pixelate(before, r, s, s == 5 ? 3 : s), layerw,
                   "pixelate " << r.x1 << "," << r.y2 << " " << s);
    }
    // Opaque, so the pixel reader's background off the layer plays no part
    // in a tile's corners: white with transparency 255 reads as 255s.
    const tpixels got = Run("Gradient pixelate", r, [](tplginfo& i) {
      SetValue(i, 0, 5);
      SetValue(i, 1, 4);
    });
    tpixels want = GradientPixelate(before, r, 5, 4);
    EXPECT_LAYER(got, want, layerw, "gradient pixelate " << r.x1 << "," << r.y2);
  }
  EXPECT_LAYER(Run("Pixelate", rects[1],
                   [](tplginfo& i) {
                     SetValue(i, 0, 1);
                     SetValue(i, 1, 1);
                   }),
               before, layerw, "1 x 1 blocks change nothing");
}

// Block rows enough for several parts, which the pool's threads share: each
// reads its centres before it writes them, and the rows centred on the
// bottom edge again come last, on one thread and on three.
TEST_F(VideoTest, PixelatesOfManyBlockRowsMatchTheReference) {
  const int32_t tall = 150;
  const int32_t id = NoiseImage(layerw, tall, 1, 9);
  const tpixels start = LayerBytes(id);
  for (const trect& r : {trect{0, 0, layerw - 1, tall - 1}, trect{3, 7, 21, 140}})
    for (const auto& [sx, sy] : {std::pair{4, 4}, std::pair{5, 3}, std::pair{2, 16}})
      for (const int32_t threads : {1, 3}) {
        for (int32_t y = 0; y < tall; ++y)
          LayerRowPut(id, 1, 0, y, layerw - 1,
                      tpixels(start.begin() + int64_t(y) * layerw * 4,
                              start.begin() + int64_t(y + 1) * layerw * 4)
                          .data());
        effectthreads = threads;
        RunEffect(info, EffectId("Pixelate"), id, r.x1, r.y1, r.x2, r.y2, [&](tplginfo& i) {
          SetValue(i, 0, sx);
          SetValue(i, 1, sy);
        });
        EXPECT_LAYER(LayerBytes(id), Pixelate(start, r, sx, sy), layerw,
                     sx << "x" << sy << " at " << r.y1 << " on " << threads);
        // Its tile rows are shared among the threads too.
        for (int32_t y = 0; y < tall; ++y)
          LayerRowPut(id, 1, 0, y, layerw - 1,
                      tpixels(start.begin() + int64_t(y) * layerw * 4,
                              start.begin() + int64_t(y + 1) * layerw * 4)
                          .data());
        RunEffect(info, EffectId("Gradient pixelate"), id, r.x1, r.y1, r.x2, r.y2,
                  [&](tplginfo& i) {
                    SetValue(i, 0, std::max(sx, 2));
                    SetValue(i, 1, sy);
                  });
        EXPECT_LAYER(LayerBytes(id), GradientPixelate(start, r, std::max(sx, 2), sy, tall), layerw,
                     "gradient " << sx << "x" << sy << " at " << r.y1 << " on " << threads);
      }
  effectthreads = 0;
  DestroyImage(id);
}

// The host's row writer, counted: the module's own calls.
int32_t putrows = 0;
tplgrowproc hostputrow = nullptr;
void CountedPutRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2, void* b) {
  ++putrows;
  hostputrow(image, layer, x1, y, x2, b);
}

// Pixelate writes each block row's rows whole, a few calls a row rather than
// one per block, and gives what the blocks filled one by one give also
// under a soft selection: every pixel mixed once, from the block's colour.
// The host mixes the row it is given in place, so a buffer written down a
// block's rows again would mix the rows below with the first row's pixels.
TEST_F(VideoTest, PixelateWritesWholeRowsAsTheBlocksOneByOneWould) {
  for (const bool soft : {false, true}) {
    const auto select = [&](int32_t id) {
      if (!soft) return;
      ASSERT_TRUE(
          SelectEveryPixel(id, [](int32_t x, int32_t y) { return uint8_t(x * 37 + y * 11); }));
    };
    for (const trect& r : {rects[0], rects[1]}) {
      for (const int32_t s : {2, 4}) {
        // Block by block through the host's row writer, as PluginFillRect fills.
        const int32_t id = NoiseImage(layerw, layerh, 1, 23);
        select(id);
        int32_t blockrows = 0;
        const int32_t hx = s / 2, hy = s / 2, W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1;
        for (int32_t t = 0, y = r.y1; t < H / s + hy + 2; ++t, y = std::min(y + s, r.y2))
          for (int32_t u = 0, x = r.x1; u < W / s + hx + 2; ++u, x = std::min(x + s, r.x2)) {
            uint32_t c = 0;
            LayerRowGet(id, 1, x, y, x, &c);
            const int32_t x1 = std::max(x - hx, r.x1), x2 = std::min(x - hx + s - 1, r.x2);
            // A fresh row for every write: the writer mixes it by the selection.
            for (int32_t b = std::max(y - hy, r.y1); b <= std::min(y - hy + s - 1, r.y2);
                 ++b, ++blockrows) {
              std::vector<uint32_t> fill(size_t(x2 - x1 + 1), c);
              LayerRowPut(id, 1, x1, b, x2, fill.data());
            }
          }
        const tpixels want = LayerBytes(id);
        DestroyImage(id);
        putrows = 0;
        // The module takes its services from the record of its run.
        const tpixels got = Run(
            "Pixelate", r,
            [&](tplginfo& i) {
              SetValue(i, 0, s);
              SetValue(i, 1, s);
              hostputrow = i.putrow;
              i.putrow = CountedPutRow;
            },
            select);
        EXPECT_LAYER(got, want, layerw,
                     "pixelate " << r.x1 << "," << r.y2 << " " << s << " soft " << soft);
        EXPECT_GT(putrows, 0);
        EXPECT_LE(putrows * 2, blockrows) << r.x1 << "," << r.y2 << " " << s;
      }
    }
  }
}

TEST_F(VideoTest, AlphaDiffusionAndNormalize) {
  for (const trect& r : rects) {
    const tpixels got = Run("Alpha diffusion", r, [](tplginfo& i) { SetValue(i, 0, 3); });
    tdraws d{777};
    const tpixels want = EachPixel(before, r, [&](uint8_t* p, int32_t, int32_t) {
      if (p[3] == 0 || p[3] == 255) return;
      p[3] = d(uint32_t(p[3] >> 3)) != 0 ? 255 : 0;
    });
    EXPECT_LAYER(got, want, layerw, "alpha diffusion " << r.x1 << "," << r.y2);
  }
  // The brightest counted channel 128; a fully transparent pixel brighter
  // than that is limited to 255 instead of wrapping.
  auto dim = [](int32_t id) {
    std::vector<uint8_t> row(layerw * 4);
    for (int32_t y = 0; y < layerh; ++y) {
      LayerRowGet(id, 1, 0, y, layerw - 1, row.data());
      for (int32_t x = 0; x < layerw; ++x) {
        uint8_t* p = &row[size_t(x) * 4];
        for (int32_t c = 0; c < 3; ++c) p[c] = uint8_t(p[c] / 2);
        if (p[3] == 255) p[3] = 254;
        if (x == 5 && y == 5) p[0] = 250, p[3] = 255;
        if (x == 6 && y == 6) p[1] = 128, p[3] = 0;
      }
      LayerRowPut(id, 1, 0, y, layerw - 1, row.data());
    }
  };
  const tpixels got = Run("Normalize", rects[1], nullptr, dim);
  // c x 255 / 128 rounded half up, in whole numbers: 64 gives 127.5, so 128.
  const tpixels want = EachPixel(before, rects[1], [](uint8_t* p, int32_t, int32_t) {
    for (int32_t c = 0; c < 3; ++c) p[c] = uint8_t(std::min(255, (p[c] * 255 * 2 + 128) / 256));
  });
  EXPECT_LAYER(got, want, layerw, "normalize");
  EXPECT_EQ(got[(5 * layerw + 5) * 4], 255);
  const trect& r = rects[1];
  bool halfseen = false;
  for (int32_t y = r.y1; y <= r.y2; ++y)
    for (int32_t x = r.x1; x <= r.x2; ++x)
      for (int32_t c = 0; c < 3; ++c)
        if (before[(size_t(y) * layerw + x) * 4 + c] == 64) {
          halfseen = true;
          EXPECT_EQ(got[(size_t(y) * layerw + x) * 4 + c], 128) << x << "," << y;
        }
  EXPECT_TRUE(halfseen) << "the noise holds a 64 under the brightest 128";
}

// On HDR the brightest finite float of the counted pixels becomes 1; NaN
// and infinity are not measured, and a maximum of 0 or below writes nothing.
TEST_F(VideoTest, NormalizeOnHdr) {
  for (const float top : {3.5f, -0.25f}) {
    const int32_t id = NoiseImage(layerw, layerh, 5, 41);
    std::vector<uint8_t> row(size_t(layerw) * 16);
    for (int32_t y = 0; y < layerh; ++y) {
      LayerRowGet(id, 1, 0, y, layerw - 1, row.data());
      for (int32_t x = 0; x < layerw; ++x) {
        uint8_t* p = &row[size_t(x) * 16];
        for (int32_t c = 0; c < 3; ++c) {
          float v;
          std::memcpy(&v, p + 4 * c, 4);
          if (top < 0) v = -std::fabs(v);
          std::memcpy(p + 4 * c, &v, 4);
        }
        if (p[12] == 255) p[12] = 0;
        const float nan = NAN, inf = INFINITY;
        if (x == 1 && y == 1) std::memcpy(p, &nan, 4);
        if (x == 2 && y == 1) std::memcpy(p + 4, &inf, 4);
        if (x == 3 && y == 3) std::memcpy(p + 8, &top, 4);
      }
      LayerRowPut(id, 1, 0, y, layerw - 1, row.data());
    }
    const tpixels old = LayerBytes(id);
    RunEffect(info, EffectId("Normalize"), id, 0, 0, layerw - 1, layerh - 1, nullptr);
    const tpixels now = LayerBytes(id);
    DestroyImage(id);
    if (top < 0) {
      EXPECT_EQ(now, old) << "a maximum below 0 writes nothing";
      continue;
    }
    for (size_t i = 0; i < old.size(); i += 16)
      for (int32_t c = 0; c < 3; ++c) {
        float a, b;
        std::memcpy(&a, &old[i + 4 * c], 4);
        std::memcpy(&b, &now[i + 4 * c], 4);
        if (std::isnan(a)) EXPECT_TRUE(std::isnan(b));
        else EXPECT_EQ(b, a / top) << i / 16 << " " << c;
      }
  }
}

}  // namespace
}  // namespace tobra
