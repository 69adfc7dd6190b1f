// The artistic module through the host, each routine against a plain
// reference of its rule with the module's seed set, in rectangles inside the
// layer, at its border and one pixel wide or high; the row cache's write
// backs; and all twenty effects of the artistic and deformation modules run
// from their commands: finished, cancelled by Esc and undone byte for byte,
// repeated, and writing only where their rules reach.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include "effects/effectmodule.h"
#include "effects/tests/effect_support.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/render.h"
#include "platform/screen/os_events.h"
#include "plugins/effectdialog.h"
#include "plugins/effecthost.h"
#include "plugins/effectpreview.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"
#include "plugins/tests/host_support.h"

namespace tobra {
namespace {

using namespace testing;
using testing::trect;  // not the toolkit's

constexpr int32_t imagew = 45, imageh = 37;
const trect rects[] = {
    {6, 5, 33, 26}, {0, 0, imagew - 1, imageh - 1}, {9, 3, 9, 30}, {2, 11, 41, 11}, {7, 7, 7, 7}};

inline uint8_t Byte(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

// The layer with rows of scratch above and below it (what the row cache
// holds of rows outside the layer: read as 255, never written back).
struct tcanvas {
  static constexpr int32_t pad = 120;
  std::vector<uint8_t> bytes;
  explicit tcanvas(const std::vector<uint8_t>& layer)
      : bytes(size_t(imagew) * (imageh + 2 * pad) * 4, 255) {
    std::memcpy(&bytes[size_t(imagew) * pad * 4], layer.data(), layer.size());
  }
  uint8_t* At(int32_t x, int32_t y) { return &bytes[(size_t(y + pad) * imagew + x) * 4]; }
  bool Inside(int32_t x, int32_t y) const { return x >= 0 && x < imagew && y >= 0 && y < imageh; }
  std::vector<uint8_t> Layer() const {
    const auto* from = &bytes[size_t(imagew) * pad * 4];
    return std::vector<uint8_t>(from, from + size_t(imagew) * imageh * 4);
  }
};

using tdraw = tdraws;

// Pixel x1 of row y as the dabs see it.
using trowof = std::function<uint8_t*(int32_t y)>;

// A soft round dab: the disc's transparency from its centre out, speckled
// or not, its columns past the rectangle skipped or piled on the edge; its
// rows asked for from the top, each once.
void Dab(const trowof& rowof, tdraw& random, const trect& r, bool skip, bool speckled, int32_t x,
         int32_t y, const uint8_t* colour, int32_t radius, int32_t extra) {
  for (int32_t dy = -radius; dy <= radius; ++dy) {
    uint8_t* row = rowof(y + dy);
    for (int32_t dx = -radius; dx <= radius; ++dx) {
      const int32_t d2 = dx * dx + dy * dy;
      if (d2 >= radius * radius) continue;
      int32_t t = int32_t(std::nearbyint(float(d2) / (float(radius * radius) / 256.0f)));
      if (speckled) t += int32_t(random(192)) + extra;
      t = std::min(t, 255);
      int32_t col = x + dx;
      if (col < r.x1 || col > r.x2) {
        if (skip) continue;
        col = std::clamp(col, r.x1, r.x2);
      }
      uint8_t* p = row + size_t(col - r.x1) * 4;
      int32_t o[4];
      BlendPixelOver(p[0], p[1], p[2], p[3], colour[0], colour[1], colour[2], t, &o[0], &o[1],
                     &o[2], &o[3]);
      for (int32_t b = 0; b < 4; ++b) p[b] = Byte(o[b]);
    }
  }
}
void Dab(tcanvas& c, tdraw& random, const trect& r, bool skip, bool speckled, int32_t x, int32_t y,
         const uint8_t* colour, int32_t radius, int32_t extra) {
  Dab([&](int32_t row) { return c.At(r.x1, row); }, random, r, skip, speckled, x, y, colour, radius,
      extra);
}

// The references, by effect: the canvas, the rectangle, the values set, the
// generator seeded as the module was, the foreground and background.
using treference = std::function<void(tcanvas&, const trect&, const std::vector<int32_t>&, tdraw&)>;

void StrokesReference(tcanvas& c, const trect& r, tdraw& random, int32_t R, bool grey, bool skip) {
  const tcanvas saved = c;
  for (int32_t y = r.y1; y <= r.y2; ++y)
    for (int32_t x = r.x1; x <= r.x2; ++x) std::memset(c.At(x, y), 255, 3);
  for (int32_t y = r.y1; y <= r.y2; ++y)
    for (int32_t x = r.x1; x <= r.x2; ++x) {
      const int32_t k = int32_t(random(uint32_t(R)));
      if ((x + y) % (R + k) != 0) continue;
      const uint8_t* p = const_cast<tcanvas&>(saved).At(x, y);
      uint8_t colour[3] = {p[0], p[1], p[2]};
      if (grey) colour[0] = colour[1] = colour[2] = uint8_t((p[0] + p[1] + p[2]) / 3);
      const int32_t n = int32_t(random(uint32_t(R)));
      const int32_t e = int32_t(random(64));
      for (int32_t i = 0; i <= n; ++i) Dab(c, random, r, skip, true, x - i, y + i, colour, R, e);
    }
}

const uint8_t foreground[3] = {0, 0, 0}, background[3] = {255, 255, 255};

const std::map<std::string, treference> references = {
    {"Broken painting",
     [](tcanvas& c, const trect& r, const std::vector<int32_t>& v, tdraw& random) {
       StrokesReference(c, r, random, v[1] == 1 ? 3 : 4, v[0] == 2, true);
     }},
    {"Chalk", [](tcanvas& c, const trect& r, const std::vector<int32_t>& v,
                 tdraw& random) { StrokesReference(c, r, random, v[0] + 4, true, false); }},
    {"Halftone pixelate",
     [](tcanvas& c, const trect& r, const std::vector<int32_t>& v, tdraw& random) {
       const int32_t P = v[0];
       const uint8_t* fill = v[2] == 2 ? background : foreground;
       const uint8_t* dot = v[2] == 2 ? foreground : background;
       const tcanvas saved = c;
       for (int32_t y = r.y1; y <= r.y2; ++y)
         for (int32_t x = r.x1; x <= r.x2; ++x) std::memcpy(c.At(x, y), fill, 3);
       for (int32_t y = r.y1; y <= r.y2; ++y)
         for (int32_t x = r.x1; x <= r.x2; ++x) {
           if ((x + y) % P != 0) continue;
           const uint8_t* p = const_cast<tcanvas&>(saved).At(x, y);
           const int32_t radius =
               int32_t(std::nearbyint(float((p[0] + p[1] + p[2]) / 5) * (float(P) / 255.0f)));
           if (v[1] == 2 && radius < 2) continue;
           Dab(c, random, r, false, false, x, y, dot, radius, 0);
         }
     }},
    {"Sponge",
     [](tcanvas& c, const trect& r, const std::vector<int32_t>& v, tdraw& random) {
       const uint32_t p = uint32_t(32 - v[1]);
       for (int32_t y = r.y1; y <= r.y2; ++y)
         for (int32_t x = r.x1; x <= r.x2; ++x) {
           if (random(p) != 0) continue;
           const uint8_t colour[3] = {c.At(x, y)[0], c.At(x, y)[1], c.At(x, y)[2]};
           Dab(c, random, r, false, false, x, y, colour, int32_t(random(uint32_t(v[0] + 1))), 0);
         }
     }},
    {"Paintbrush",
     [](tcanvas& c, const trect& r, const std::vector<int32_t>&, tdraw& random) {
       for (int32_t y = r.y1; y <= r.y2; ++y) {
         for (int32_t x = r.x1; x <= r.x2; ++x) {
           uint8_t colour[4];
           std::memcpy(colour, c.At(x, y), 4);
           const int32_t ry = int32_t(random(4)), rx = int32_t(random(4));
           for (int32_t yy = y - ry; yy <= y + ry; ++yy)
             for (int32_t xx = std::max(x - rx, r.x1); xx <= std::min(x + rx, r.x2); ++xx)
               if (random(5) == 0) std::memcpy(c.At(xx, yy), colour, 4);
         }
         for (int32_t x = r.x1 + 1; x < r.x2; ++x)
           if (!std::memcmp(c.At(x - 1, y), c.At(x + 1, y), 4) &&
               std::memcmp(c.At(x, y), c.At(x - 1, y), 4))
             std::memcpy(c.At(x, y), c.At(x - 1, y), 4);
       }
     }},
    {"Graphic pen",
     [](tcanvas& c, const trect& r, const std::vector<int32_t>&, tdraw& random) {
       const tcanvas saved = c;
       for (int32_t y = r.y1; y <= r.y2; ++y)
         for (int32_t x = r.x1; x <= r.x2; ++x) {
           if (random(6) != 0) continue;
           const bool right = random(2) != 0;
           for (int32_t j = 0; j < 16; ++j)
             std::memcpy(c.At(std::clamp(right ? x + j - 8 : x + 8 - j, r.x1, r.x2), y + j - 8),
                         const_cast<tcanvas&>(saved).At(x, y), 4);
         }
     }},
    {"Toxic rain",
     [](tcanvas& c, const trect& r, const std::vector<int32_t>& v, tdraw& random) {
       for (int32_t y = r.y1; y <= r.y2; ++y) {
         int32_t L[3], S[3];
         for (int32_t k = 0; k < 3; ++k)
           L[k] = int32_t(random(uint32_t(v[0]))) + 1, S[k] = 255 / L[k];
         for (int32_t x = r.x1; x <= r.x2; ++x) {
           if (random(uint32_t(65 - v[1])) != 0) continue;
           for (int32_t k = 0; k < 3; ++k) {
             const int32_t s = c.At(x, y)[k];
             int32_t w = 255 - s;
             for (int32_t i = y; i <= y + L[k]; ++i) {
               uint8_t* p = c.At(x, i);
               if (c.Inside(x, i)) {
                 const int32_t d = (s - p[k]) * w;
                 p[k] = uint8_t(p[k] + int32_t(std::floor(d / 256.0)));
               }
               w -= S[k];
               if (w < 0) break;
             }
           }
         }
       }
     }},
    {"Water painting",
     [](tcanvas& c, const trect& r, const std::vector<int32_t>&, tdraw& random) {
       for (int32_t y = r.y1; y <= r.y2; ++y)
         for (int32_t x = r.x1; x <= r.x2; ++x) {
           if (random(16) != 0) continue;
           uint8_t value[4];
           std::memcpy(value, c.At(x, y), 4);
           const int32_t rr = int32_t(random(3)) + 2;
           for (int32_t dy = -rr; dy <= rr; ++dy)
             for (int32_t dx = -rr; dx <= rr; ++dx)
               if (dx * dx + dy * dy < rr * rr)
                 std::memcpy(c.At(std::clamp(x + dx, r.x1, r.x2), y + dy), value, 4);
         }
       for (int32_t y = r.y1; y <= r.y2; ++y)
         for (int32_t x = r.x1; x <= r.x2; ++x) {
           // Past the layer the reader gives 255s and the writer drops them.
           uint8_t outside[4] = {255, 255, 255, 255};
           uint8_t* a = c.At(x, y);
           uint8_t* b = c.Inside(x + 1, y + 1) ? c.At(x + 1, y + 1) : outside;
           if ((a[0] + a[1] + a[2]) / 3 < (b[0] + b[1] + b[2]) / 3) {
             for (int32_t k = 0; k < 3; ++k) a[k] = Byte(a[k] - 16);
           } else {
             for (int32_t k = 0; k < 3; ++k) b[k] = Byte(b[k] + 16);
           }
         }
     }},
    {"Shingle",
     [](tcanvas& c, const trect& r, const std::vector<int32_t>&, tdraw&) {
       const int32_t w4 = (r.x2 - r.x1 + 1) / 4, h4 = (r.y2 - r.y1 + 1) / 4;
       for (int32_t j = 0; j <= h4; ++j)
         for (int32_t i = 0; i <= w4; ++i) {
           const int32_t tx = r.x1 + 4 * i, ty = r.y1 + 4 * j;
           uint8_t v[4] = {255, 255, 255, 255};
           if (c.Inside(tx + 2, ty + 2)) std::memcpy(v, c.At(tx + 2, ty + 2), 4);
           for (int32_t y = ty; y <= std::min(ty + 3, r.y2); ++y)
             for (int32_t x = tx; x <= std::min(tx + 3, r.x2); ++x) std::memcpy(c.At(x, y), v, 4);
           if ((i + j) % 2) continue;
           auto darken = [&](int32_t x, int32_t y) {
             if (!c.Inside(x, y)) return;
             for (int32_t k = 0; k < 3; ++k) c.At(x, y)[k] = Byte(c.At(x, y)[k] - 16);
           };
           for (int32_t k = 0; k < 4; ++k) darken(tx + k, ty);
           for (int32_t k = 1; k < 4; ++k) darken(tx, ty + k);
         }
     }},
};

// Counts of the row services per row, forwarded to the host's.
tplgrowproc hostgetrow = nullptr, hostputrow = nullptr;
std::map<int32_t, int32_t> gets, puts;
void CountedGetRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2, void* b) {
  ++gets[y];
  hostgetrow(image, layer, x1, y, x2, b);
}
void CountedPutRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2, void* b) {
  ++puts[y];
  hostputrow(image, layer, x1, y, x2, b);
}

// A row writer that lays what it is given half over what the layer holds
// (as a faded run's does) and leaves the buffer as it was given (as a
// clipped run's does): a row written back and read again is then neither
// what the dabs painted nor what the buffer holds, so the layer shows when
// rows left the slots and whether they were read again.
void HalvingPutRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2, void* b) {
  std::vector<uint8_t> mix(size_t(x2 - x1 + 1) * 4);
  hostgetrow(image, layer, x1, y, x2, mix.data());
  const auto* p = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < mix.size(); ++i) mix[i] = uint8_t((p[i] + mix[i] + 1) / 2);
  hostputrow(image, layer, x1, y, x2, mix.data());
}

// The layer under HalvingPutRow seen through count slots of whole rows
// x1..x2: a row in no slot is read into the slot filled longest ago, whose
// row is written back first; the rest are written back at the end. Rows
// outside the layer read as 255 and are not kept.
struct tslots {
  tcanvas& layer;
  trect r;
  size_t count;
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> held;
  size_t next = 0;
  uint8_t* Row(int32_t y) {
    for (auto& [row, pixels] : held)
      if (row == y) return pixels.data();
    std::vector<uint8_t> pixels(layer.At(r.x1, y), layer.At(r.x2, y) + 4);
    if (held.size() < count) {
      held.emplace_back(y, std::move(pixels));
      return held.back().second.data();
    }
    WriteBack(held[next]);
    held[next] = {y, std::move(pixels)};
    uint8_t* p = held[next].second.data();
    next = (next + 1) % count;
    return p;
  }
  void WriteBack(const std::pair<int32_t, std::vector<uint8_t>>& h) {
    if (h.first < 0 || h.first >= imageh) return;
    uint8_t* p = layer.At(r.x1, h.first);
    for (size_t i = 0; i < h.second.size(); ++i) p[i] = uint8_t((h.second[i] + p[i] + 1) / 2);
  }
  void Flush() {
    for (const auto& h : held) WriteBack(h);
  }
};

enum twriters { hostwriters, countedwriters, halvingwriters };

void SetSeed(uint32_t seed) { effectstates[effectmoduleart].sdk.seed = seed; }

class ArtTest : public testing::EffectModuleFixture {
 protected:
  ArtTest() : EffectModuleFixture(imagew, imageh, 0, effectmoduleart) {}
  // Runs name over r with the values (in item order, the radio group's
  // choice at item 3) on noise of that seed, the module's generator from
  // seed x 7 + 1; the layer before and after.
  void Run(const std::string& name, const trect& r, const std::vector<int32_t>& values,
           std::vector<uint8_t>& before, std::vector<uint8_t>& after, uint32_t seed,
           twriters writers = hostwriters, const std::function<void(int32_t)>& prepare = nullptr) {
    noise = seed;
    moduleseed = seed * 7 + 1;
    after = EffectModuleFixture::Run(
        name, r,
        [&](tplginfo& i) {
          for (size_t k = 0; k < values.size(); ++k) {
            if (name == "Halftone pixelate" && k == 2) i.params[3].values[2].i = values[k];
            else SetValue(i, int32_t(k), values[k]);
          }
          std::memcpy(i.color1, foreground, 3);
          std::memcpy(i.color2, background, 3);
          if (writers == hostwriters) return;
          hostgetrow = i.getrow, hostputrow = i.putrow;
          if (writers == halvingwriters) i.putrow = HalvingPutRow;
          else i.getrow = CountedGetRow, i.putrow = CountedPutRow;
        },
        prepare);
    before = this->before;
  }
};

TEST_F(ArtTest, TheModuleListsItsNineEffectsWithTheirFlagsAndOptions) {
  struct trow {
    const char* name;
    int32_t flags;
    std::vector<std::string> captions;
  } const rows[] = {
      {"Broken painting", 1, {"Colors:", "Quality:"}},
      {"Chalk", 1, {"Chalk size:"}},
      {"Halftone pixelate",
       1,
       {"Point size:", "Small points:", "", "Normal colors", "Inverted colors"}},
      {"Sponge", 1, {"Size:", "Frequency:"}},
      {"Paintbrush", 0, {}},
      {"Graphic pen", 0, {}},
      {"Toxic rain", 1, {"Distance:", "Frequency:"}},
      {"Water painting", 0, {}},
      {"Shingle", 0, {}},
  };
  const int32_t image = NoiseImage(20, 20, colormodergb, 1);
  for (int32_t i = 0; i < 9; ++i) {
    const int32_t e = FindEffectById(EffectId(rows[i].name).substr(1));
    ASSERT_NE(e, 0) << rows[i].name;
    EXPECT_EQ(effects[e]->number, i + 1);
    EXPECT_EQ(effects[e]->flags, rows[i].flags) << rows[i].name;
    EXPECT_EQ(effects[e]->category, "Artistic");
    auto lock = PluginRunLock();
    AskForList(info, EffectId(rows[i].name), image);
    ASSERT_EQ(info.paramcount, int32_t(rows[i].captions.size())) << rows[i].name;
    for (int32_t k = 0; k < info.paramcount; ++k)
      EXPECT_EQ(std::string(info.params[k].caption.text, info.params[k].caption.length),
                rows[i].captions[size_t(k)]);
  }
  DestroyImage(image);
  // The about boxes name the libraries.
  EXPECT_STREQ(effectmodulerows[effectmoduleart].library,
               "Library: art.dll, Created: 2007/09/03 10:17:00");
  EXPECT_STREQ(effectmodulerows[effectmoduledeform].library,
               "Library: deform.dll, Created: 2007/09/03 10:17:01");
  EXPECT_EQ(effectmodulerows[effectmoduleart].order, 23);
  EXPECT_EQ(effectmodulerows[effectmoduledeform].order, 24);
}

TEST_F(ArtTest, EveryRoutineFollowsItsRuleWithTheModulesSeed) {
  struct tcase {
    const char* name;
    std::vector<int32_t> values;
  } const cases[] = {
      {"Broken painting", {1, 1}},
      {"Broken painting", {2, 2}},
      {"Chalk", {2}},
      {"Chalk", {9}},
      {"Halftone pixelate", {6, 1, 1}},
      {"Halftone pixelate", {9, 2, 2}},
      {"Sponge", {8, 24}},
      {"Sponge", {2, 32}},
      {"Paintbrush", {}},
      {"Graphic pen", {}},
      {"Toxic rain", {24, 32}},
      {"Toxic rain", {3, 64}},
      {"Water painting", {}},
      {"Shingle", {}},
  };
  uint32_t seed = 11;
  for (const tcase& c : cases)
    for (const trect& r : rects) {
      std::vector<uint8_t> before, after;
      Run(c.name, r, c.values, before, after, ++seed);
      tcanvas want(before);
      tdraw random{seed * 7 + 1};
      references.at(c.name)(want, r, c.values, random);
      EXPECT_TRUE(after == want.Layer())
          << c.name << " at " << r.x1 << "," << r.y1 << "-" << r.x2 << "," << r.y2 << ": "
          << FirstDifference(after, want.Layer(), imagew);
    }
}

// Toxic rain holds the rows its streaks reach only where the layer keeps
// every write as given; with the transparency locked it goes pixel by
// pixel, and (its streaks leaving the transparency alone) the rule is the
// same.
TEST_F(ArtTest, ToxicRainPixelByPixelWhereTheLayerKeepsPartOfEachWrite) {
  uint32_t seed = 60;
  for (const trect& r : {rects[0], rects[1]}) {
    const std::vector<int32_t> values{24, 40};
    std::vector<uint8_t> before, after;
    Run("Toxic rain", r, values, before, after, ++seed, hostwriters,
        [](int32_t id) { images[id].layers[0].flags |= layerlocktransparency; });
    tcanvas want(before);
    tdraw random{seed * 7 + 1};
    references.at("Toxic rain")(want, r, values, random);
    EXPECT_TRUE(after == want.Layer())
        << r.x1 << "," << r.y1 << ": " << FirstDifference(after, want.Layer(), imagew);
  }
}

TEST_F(ArtTest, TheRowCacheWritesEachRowBackOnceForEveryTimeItWasRead) {
  for (const char* name : {"Broken painting", "Chalk", "Halftone pixelate", "Sponge", "Paintbrush",
                           "Graphic pen", "Water painting"}) {
    gets.clear(), puts.clear();
    std::vector<uint8_t> before, after;
    Run(name, rects[0], {}, before, after, 3, countedwriters);
    ASSERT_FALSE(gets.empty()) << name;
    for (const auto& [y, n] : gets) {
      // Graphic pen's first pass only reads the rectangle.
      const bool saved = std::string(name) == "Graphic pen" && y >= rects[0].y1 && y <= rects[0].y2;
      EXPECT_EQ(puts[y], n - (saved ? 1 : 0)) << name << " row " << y;
    }
    for (const auto& [y, n] : puts) EXPECT_TRUE(gets.count(y)) << name << " row " << y;
  }
}

TEST_F(ArtTest, SpongeSeesItsRowsAsSlotsOfWholeRowsWouldUnderAWriterThatChangesThem) {
  // Size slots for dabs up to 2 Size + 1 rows high: rows leave while dabs
  // still paint them, and the Sponge takes its colours from what it painted.
  uint32_t seed = 40;
  for (const std::vector<int32_t>& values :
       {std::vector<int32_t>{8, 24}, std::vector<int32_t>{4, 32}, std::vector<int32_t>{16, 30}})
    for (const trect& r : {rects[0], rects[1]}) {
      std::vector<uint8_t> before, after;
      Run("Sponge", r, values, before, after, ++seed, halvingwriters);
      tcanvas want(before);
      tdraw random{seed * 7 + 1};
      tslots slots{want, r, size_t(values[0]), {}};
      const trowof rowof = [&](int32_t y) { return slots.Row(y); };
      const uint32_t p = uint32_t(32 - values[1]);
      for (int32_t y = r.y1; y <= r.y2; ++y) {
        slots.Row(y);
        for (int32_t x = r.x1; x <= r.x2; ++x) {
          if (random(p) != 0) continue;
          const uint8_t* q = slots.Row(y) + size_t(x - r.x1) * 4;
          const uint8_t colour[3] = {q[0], q[1], q[2]};
          const int32_t radius = int32_t(random(uint32_t(values[0] + 1)));
          Dab(rowof, random, r, false, false, x, y, colour, radius, 0);
        }
      }
      slots.Flush();
      EXPECT_TRUE(after == want.Layer()) << "Size " << values[0] << " at " << r.x1 << "," << r.y1
                                         << ": " << FirstDifference(after, want.Layer(), imagew);
    }
}

// Under a soft selection each write is mixed by its selection byte as it
// comes: Shingle gives the bytes of its tiles filled and darkened one by
// one through the host's reader and writers on a twin image. On a tall
// picture, whose tile rows are shared among the threads, one thread and
// three give the same bytes.
TEST_F(ArtTest, ShingleUnderASoftSelectionAndOnSeveralThreads) {
  const trect r{3, 2, 40, 33};  // 38 wide: the last tiles clipped
  auto select = [](int32_t id) {
    ASSERT_TRUE(SelectEveryPixel(
        id, [](int32_t x, int32_t y) { return uint8_t(40 + (x * 7 + y * 13) % 200); }));
  };
  const int32_t twin = NoiseImage(imagew, imageh, colormodergb, 5);
  select(twin);
  auto get = [&](int32_t x, int32_t y, uint8_t* p) {
    coloruniv c{};
    LayerPixelGetPlain(twin, 1, x, y, c);
    std::memcpy(p, &c, 4);
  };
  for (int32_t ty = r.y1; ty <= r.y2 + 1; ty += 4)
    for (int32_t tx = r.x1; tx <= r.x2 + 1; tx += 4) {
      uint8_t v[4];
      get(tx + 2, ty + 2, v);
      std::vector<uint8_t> row;
      for (int32_t x = tx; x <= std::min(tx + 3, r.x2); ++x) row.insert(row.end(), v, v + 4);
      for (int32_t y = ty; !row.empty() && y <= std::min(ty + 3, r.y2); ++y) {
        std::vector<uint8_t> mixed = row;
        LayerRowPut(twin, 1, tx, y, std::min(tx + 3, r.x2), mixed.data());
      }
      if ((tx - r.x1 + ty - r.y1) / 4 % 2) continue;
      auto darken = [&](int32_t x, int32_t y) {
        coloruniv c{};
        get(x, y, reinterpret_cast<uint8_t*>(&c));
        uint8_t* p = reinterpret_cast<uint8_t*>(&c);
        for (int32_t k = 0; k < 3; ++k) p[k] = Byte(p[k] - 16);
        TargetPixelPut(twin, 1, x, y, c);
      };
      for (int32_t k = 0; k < 4; ++k) darken(tx + k, ty);
      for (int32_t k = 1; k < 4; ++k) darken(tx, ty + k);
    }
  const std::vector<uint8_t> want = LayerBytes(twin);
  DestroyImage(twin);
  const int32_t image = NoiseImage(imagew, imageh, colormodergb, 5);
  select(image);
  RunEffect(info, EffectId("Shingle"), image, r.x1, r.y1, r.x2, r.y2, nullptr);
  EXPECT_LAYER(LayerBytes(image), want, imagew, "under the selection");
  DestroyImage(image);

  std::vector<uint8_t> bytes[2];
  for (int32_t threads : {1, 3}) {
    effectthreads = threads;
    const int32_t tall = NoiseImage(imagew, 300, colormodergb, 6);
    RunEffect(info, EffectId("Shingle"), tall, 2, 1, imagew - 3, 296, nullptr);
    bytes[threads / 3] = LayerBytes(tall);
    DestroyImage(tall);
  }
  effectthreads = 0;
  EXPECT_LAYER(bytes[1], bytes[0], imagew, "three threads");
}

TEST_F(ArtTest, EdgeCasesOfTheirRules) {
  std::vector<uint8_t> before, after;
  // Shingle on 5 x 5: four tiles, the last three clipped; (0, 0) and (1, 1)
  // get dark edges, the second reaching past the rectangle.
  Run("Shingle", {10, 10, 14, 14}, {}, before, after, 4);
  tcanvas want(before);
  tdraw none{0};
  references.at("Shingle")(want, {10, 10, 14, 14}, {}, none);
  EXPECT_TRUE(after == want.Layer()) << FirstDifference(after, want.Layer(), imagew);
  EXPECT_NE(after[(size_t(14) * imagew + 16) * 4], before[(size_t(14) * imagew + 16) * 4])
      << "the dark edge of tile (1, 1) leaves the rectangle";

  // Toxic rain and Paintbrush on one colour change nothing.
  for (const char* name : {"Toxic rain", "Paintbrush"}) {
    const int32_t image = CreateImage(30, 30, "white", 72.0f, 2, colormodergb);
    const std::vector<uint8_t> white = LayerBytes(image);
    RunEffect(info, EffectId(name), image, 0, 0, 29, 29, [](tplginfo& i) { SetValue(i, 1, 64); });
    EXPECT_TRUE(LayerBytes(image) == white) << name;
    DestroyImage(image);
  }

  // Halftone: a grey whose dots round to radius 1 shows single dot pixels
  // when drawn and none when small points are skipped.
  for (int32_t small : {1, 2}) {
    const int32_t image = CreateImage(24, 24, "grey", 72.0f, 2, colormodergb);
    std::vector<uint8_t> row(24 * 4);
    for (size_t i = 0; i < row.size(); ++i) row[i] = i % 4 == 3 ? 0 : 40;
    for (int32_t y = 0; y < 24; ++y) LayerRowPut(image, 1, 0, y, 23, row.data());
    RunEffect(info, EffectId("Halftone pixelate"), image, 0, 0, 23, 23, [&](tplginfo& i) {
      SetValue(i, 1, small);
      std::memcpy(i.color1, foreground, 3);
      std::memcpy(i.color2, background, 3);
    });
    const std::vector<uint8_t> out = LayerBytes(image);
    int32_t dots = 0;
    for (size_t i = 0; i < out.size(); i += 4) dots += out[i] == 255;
    EXPECT_EQ(dots, small == 1 ? 96 : 0) << "small points " << small;  // every sixth diagonal
    DestroyImage(image);
  }
}

// ---- All twenty from their commands ----------------------------------------------

int32_t active = 0;

// Pixels a rule may change outside its rectangle: columns left and right,
// rows above and below.
struct treach {
  const char* name;
  int32_t left, right, above, below;
  bool random;
};
const treach reaches[] = {
    {"Broken painting", 0, 0, 4, 8, true},
    {"Chalk", 0, 0, 6, 12, true},
    {"Halftone pixelate", 0, 0, 4, 4, false},
    {"Sponge", 0, 0, 8, 8, true},
    {"Paintbrush", 0, 0, 3, 3, true},
    {"Graphic pen", 0, 0, 8, 8, true},
    {"Toxic rain", 0, 0, 0, 96, true},
    {"Water painting", 0, 1, 4, 5, true},
    {"Shingle", 0, 4, 0, 4, false},
    {"Lens", 0, 0, 0, 0, false},
    {"Pattern displace", 0, 0, 0, 0, false},
    {"Rotozoomer", 0, 0, 0, 0, false},
    {"Twirl", 0, 0, 0, 0, false},
    {"Water ripples", 0, 0, 0, 0, false},
    {"Wave distort", 0, 0, 0, 0, false},
    {"Wind", 10, 0, 0, 0, true},
    {"Zig Zag", 0, 0, 0, 0, false},
    {"Glass", 0, 0, 0, 0, true},
    {"Blinds", 0, 0, 0, 0, false},
    {"Radial pixelate", 0, 0, 0, 0, false},
};

class TwentyTest : public testing::PluginHostFixture {
 protected:
  void SetUp() override {
    PluginHostFixture::SetUp();
    HistoryUnitInit();
    ResetInputState();
    layersactiveimagehook = [] { return active; };
    currentpatternhook = [] { return static_cast<void*>(&pattern); };
    effectopacity = 100;
    effectchannel = 1;
    ignoreselection = allowoverflow = 0;
    lastusedeffect = 0;
  }
  void TearDown() override {
    FreePluginParams(lastusedinfo);
    layersactiveimagehook = nullptr;
    currentpatternhook = nullptr;
    active = 0;
    PluginHostFixture::TearDown();
  }
  void RunFromCommand(int32_t argument) {
    RunEffectCommand(argument);
    for (int32_t turn = 0; turn < 200000 && runningeffects[active].running; ++turn) {
      ThreadEffects();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ASSERT_EQ(runningeffects[active].running.load(), 0);
  }
  static inline uint8_t patternpixels[7 * 5 * 3];
  static inline tplgpattern pattern{7, 5, patternpixels};
};

TEST_F(TwentyTest, EachFinishesIsUndoneAfterEscRepeatsAndStaysInItsReach) {
  for (size_t i = 0; i < sizeof patternpixels; ++i) patternpixels[i] = uint8_t(i * 37);
  EffectId("");
  for (const treach& t : reaches) {
    const int32_t e = FindEffectById(EffectId(t.name).substr(1));
    ASSERT_NE(e, 0) << t.name;
    active = NoiseImage(120, 90, colormodergb, 17);
    const std::vector<uint8_t> before = LayerBytes(active);
    ASSERT_TRUE(EffectOffered(e, active)) << t.name;

    // Esc in the wait: the layer comes back byte for byte.
    keyqueue.push_back(tkey{SDLK_ESCAPE, 27, 0, 27});
    RunFromCommand(e);
    EXPECT_TRUE(LayerBytes(active) == before) << t.name << " after Esc";
    keyqueue.clear();

    // A run changes the layer; Undo gives it back; the repeat runs again.
    RunFromCommand(e);
    const std::vector<uint8_t> once = LayerBytes(active);
    EXPECT_FALSE(once == before) << t.name << " changed nothing";
    UndoLastStep(active);
    EXPECT_TRUE(LayerBytes(active) == before) << t.name << " after Undo";
    ASSERT_TRUE(LastEffectReady(0)) << t.name;
    RunFromCommand(0);
    if (!t.random) { EXPECT_TRUE(LayerBytes(active) == once) << t.name << " repeated"; }
    DestroyImage(active);

    // Inside a rectangle: nothing changes beyond the rule's reach.
    const int32_t image = NoiseImage(120, 90, colormodergb, 19);
    const std::vector<uint8_t> plain = LayerBytes(image);
    tplginfo record{};
    const trect r{30, 20, 89, 69};
    RunEffect(record, EffectId(t.name), image, r.x1, r.y1, r.x2, r.y2, nullptr);
    const std::vector<uint8_t> done = LayerBytes(image);
    for (int32_t y = 0; y < 90; ++y)
      for (int32_t x = 0; x < 120; ++x) {
        const bool reach =
            x >= r.x1 - t.left && x <= r.x2 + t.right && y >= r.y1 - t.above && y <= r.y2 + t.below;
        if (reach) continue;
        const size_t at = (size_t(y) * 120 + x) * 4;
        ASSERT_TRUE(std::equal(&done[at], &done[at] + 4, &plain[at]))
            << t.name << " wrote (" << x << ", " << y << ")";
      }
    FreePluginParams(record);
    DestroyImage(image);
  }
}

// The effects that need the whole picture preview it scaled down: the run
// works on the hidden copy, the picture shows its result, and the layer
// and the copy are as they were afterwards.
TEST_F(TwentyTest, WholePicturePreviewsRunOnTheScaledDownCopy) {
  EffectId("");
  for (const char* name :
       {"Lens", "Rotozoomer", "Twirl", "Water ripples", "Blinds", "Radial pixelate"}) {
    const int32_t e = FindEffectById(EffectId(name).substr(1));
    ASSERT_NE(e, 0);
    ASSERT_NE(effects[e]->flags & 0x20, 0) << name;
    const int32_t image = NoiseImage(660, 600, colormodergb, 23, true);
    const std::vector<uint8_t> source = LayerBytes(image);
    dialogeffect = e;
    PrepareEffectRecord(e, image);
    effects[e]->info.operation = plgopparams;
    runeffect_dll(e);
    const int32_t made = CreatePreviewLayer(image, 1, e, previewwidth, previewheight);
    ASSERT_EQ(made, 2) << name;
    EXPECT_EQ(effects[e]->info.scale, 3);
    effects[e]->info.layer = made;
    StartEffectPreview(image, 0);
    const std::vector<uint8_t> copy = LayerBytes(image);
    PreviewEffect(0);
    const std::vector<uint8_t> plain = previewpicture;
    ASSERT_EQ(plain.size(), size_t(previewwidth) * previewheight * 3);
    // The copy as it stands: the picture shows it from its corner.
    EXPECT_EQ(plain[0], copy[0]) << name;
    PreviewEffect(1);
    EXPECT_NE(previewpicture, plain) << name;
    EXPECT_TRUE(LayerBytes(image) == copy) << name << ": the copy is given back";
    EXPECT_EQ(histories[image].count, 0);
    DeletePreviewLayer(image, made, e);
    EXPECT_TRUE(LayerBytes(image) == source) << name;
    EndEffectPreview();
    FreePluginParams(effects[e]->info);
    dialogeffect = 0;
    DestroyImage(image);
  }
}

// The module's row cache and seed serve one run at a time: a run of
// another effect of the module on another image, started while a threaded
// run draws and caches, waits for it and then gives what it gives alone.
TEST_F(TwentyTest, TwoRunsOfOneModuleDoNotOverlap) {
  EffectId("");
  const int32_t sponge = FindEffectById(EffectId("Sponge").substr(1));
  ASSERT_NE(sponge, 0);
  // Alone, one after the other, from one seed.
  SetSeed(4242);
  const int32_t a1 = NoiseImage(400, 300, colormodergb, 31),
                b1 = NoiseImage(90, 70, colormodergb, 32);
  tplginfo record{};
  RunEffect(record, EffectId("Sponge"), a1, 0, 0, 399, 299, nullptr);
  RunEffect(record, EffectId("Chalk"), b1, 0, 0, 89, 69, nullptr);
  const std::vector<uint8_t> wanta = LayerBytes(a1), wantb = LayerBytes(b1);

  // The same while the first runs on its worker: the second starts, on a
  // thread of its own, once the first has drawn its first row.
  SetSeed(4242);
  active = NoiseImage(400, 300, colormodergb, 31);
  const int32_t b2 = NoiseImage(90, 70, colormodergb, 32);
  std::atomic<bool> overlapped{false};
  std::thread second([&] {
    for (int32_t turn = 0; turn < 2000000 && PluginLoadShared(&effects[sponge]->info.progress) < 1;
         ++turn)
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    overlapped = runningeffects[active].running.load() != 0;
    tplginfo own{};
    RunEffect(own, EffectId("Chalk"), b2, 0, 0, 89, 69, nullptr);
    FreePluginParams(own);
  });
  effects[sponge]->info.progress = 0;
  RunEffectCommand(sponge);
  for (int32_t turn = 0; turn < 200000 && runningeffects[active].running; ++turn) {
    ThreadEffects();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  second.join();
  EXPECT_TRUE(overlapped.load()) << "the second run started during the first";
  EXPECT_TRUE(LayerBytes(active) == wanta);
  EXPECT_TRUE(LayerBytes(b2) == wantb);
  FreePluginParams(record);
  for (int32_t id : {a1, b1, b2, active}) DestroyImage(id);
}

}  // namespace
}  // namespace tobra
