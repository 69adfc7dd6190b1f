// The animation module's layer effects through the host, against literal
// references.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "effects/effectmodule.h"
#include "effects/tests/effect_support.h"
#include "image/image.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/tests/host_support.h"

namespace tobra {
namespace {

using namespace testing;
using testing::trect;  // not the toolkit's

// An 18 x 12 rectangle inside the layer, the whole layer, a single column 15 high and a single row
// 21 wide. The last two give a dimension of 1, where wrapping, shifting and clamping collapse to
// one position.
constexpr int32_t layerw = 23, layerh = 17;
constexpr trect rects[] = {
    {2, 3, 19, 14}, {0, 0, layerw - 1, layerh - 1}, {6, 1, 6, 15}, {1, 8, 21, 8}};

class AnimTest : public testing::EffectModuleFixture {
 protected:
  AnimTest() : EffectModuleFixture(layerw, layerh, 29) {}
};

TEST_F(AnimTest, EffectsInOrder) {
  ExpectEffectRows({"Panning", "Component cycle", "Transition", "Lattice", "Animation motion blur",
                    "Reconstruct background", "Animated water drops", "Stream"},
                   {0x21, 1, 1, 1, 3, 2, 3, 1}, {"Animation"});
  EXPECT_EQ(effectmodulerows[effectmoduleanim].library,
            std::string("Library: anim.dll, Created: 2007/09/03"));
}

TEST_F(AnimTest, PanningAndComponentCycleMatchTheReferences) {
  // The remainder of a negative number is negative in C++, so n is added and the remainder taken
  // again: wrap(-7, 18) is (-7 + 18) % 18 = 11.
  auto wrap = [](int32_t v, int32_t n) { return ((v % n) + n) % n; };
  for (const trect& r : rects) {
    const int32_t W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1;
    struct tcase {
      int32_t mx, my, direction, scale;
    };
    // On the 18-wide rectangle 20 passes the width and wraps to 2. At scale 4 the integer division
    // turns 22 and 9 into 5 and 2.
    for (const tcase c :
         {tcase{7, 3, 1, 1}, tcase{20, 16, 2, 1}, tcase{0, 0, 1, 1}, tcase{22, 9, 2, 4}}) {
      const tpixels got = Run("Panning", r, [&](tplginfo& i) {
        SetValue(i, 0, c.mx);
        SetValue(i, 1, c.my);
        SetValue(i, 2, c.direction);
        i.scale = c.scale;
      });
      tpixels want = before;
      // The offset is added to the position read, so direction 1, with its minus sign, moves the
      // picture right and down: at mx = 7 column 0 of the 18-wide rectangle takes column 11.
      const int32_t sign = c.direction == 1 ? -1 : 1;
      const int32_t mx = sign * (c.mx / c.scale), my = sign * (c.my / c.scale);
      // Sources come from before and not from want, which already holds moved pixels. The fourth
      // byte moves with the colour.
      for (int32_t j = 0; j < H; ++j)
        for (int32_t i = 0; i < W; ++i)
          std::memcpy(At(want, layerw, r.x1 + i, r.y1 + j),
                      At(before, layerw, r.x1 + wrap(i + mx, W), r.y1 + wrap(j + my, H)), 4);
      EXPECT_LAYER(got, want, layerw,
                   "panning " << r.x1 << "," << r.y2 << " " << c.mx << "/" << c.my);
    }
    for (int32_t choice : {1, 2}) {
      const tpixels got = Run("Component cycle", r, [&](tplginfo& i) {
        SetValue(i, 0, 255);
        SetValue(i, 1, 17);
        SetValue(i, 2, 128);
        i.params[4].values[2].i = choice;
      });
      tpixels want = before;
      // Choice 1 adds the amounts and choice 2 subtracts them, both modulo 256: 200 + 255 becomes
      // 199, and 10 - 17 = -7 becomes 249. The fourth byte stays as it was.
      const int32_t d[3] = {255, 17, 128}, sign = choice == 2 ? -1 : 1;
      for (int32_t y = r.y1; y <= r.y2; ++y)
        for (int32_t x = r.x1; x <= r.x2; ++x)
          for (int32_t c = 0; c < 3; ++c)
            At(want, layerw, x, y)[c] =
                uint8_t(((At(before, layerw, x, y)[c] + sign * d[c]) % 256 + 256) % 256);
      EXPECT_LAYER(got, want, layerw, "cycle " << r.x1 << "," << r.y2 << " " << choice);
    }
  }
}

TEST_F(AnimTest, TransitionBlendsTheTwoSources) {
  const int32_t id = NoiseImage(layerw, layerh, 1, 31);
  const int32_t second = CreateLayer(id, layerw, layerh, 0, 0, 0, 0);
  ASSERT_EQ(second, 2);
  std::vector<uint8_t> row(size_t(layerw) * 4);
  // The second source is a gradient, so a blend from the wrong position shows. The sums wrap in
  // the byte: the last component at x = 22, y = 16 is 242 + 112 + 150 = 504, stored as 248.
  for (int32_t y = 0; y < layerh; ++y) {
    for (int32_t x = 0; x < layerw; ++x)
      for (int32_t c = 0; c < 4; ++c) row[size_t(x) * 4 + c] = uint8_t(x * 11 + y * 7 + c * 50);
    LayerRowPut(id, 2, 0, y, layerw - 1, row.data());
  }
  // LayerBytes is steered by currentlayer, so it is switched to take each source and then put back
  // to 1, the layer the result is read from below.
  images[id].currentlayer = 1;
  const tpixels one = LayerBytes(id);
  images[id].currentlayer = 2;
  const tpixels two = LayerBytes(id);
  images[id].currentlayer = 1;
  const trect r = rects[0];
  // Sources beyond the layers (a list from another image) are limited;
  // 30 % is 76.5, 76 with halves to even.
  RunEffect(info, EffectId("Transition"), id, r.x1, r.y1, r.x2, r.y2, [](tplginfo& i) {
    // A failed ASSERT returns from this lambda only; the effect would still run, without the
    // values set below.
    ASSERT_EQ(i.paramcount, 3);
    SetValue(i, 0, 30);
    SetValue(i, 1, 1);
    SetValue(i, 2, 9);
  });
  // The expected result starts as layer 1, so pixels outside the rectangle must come back
  // unchanged.
  tpixels want = one;
  for (int32_t y = r.y1; y <= r.y2; ++y)
    for (int32_t x = r.x1; x <= r.x2; ++x) {
      uint8_t* p = At(want, layerw, x, y);
      const uint8_t* q = At(two, layerw, x, y);
      int32_t rr, gg, bb, tt;
      // The second source goes over the first with 255 - 76 = 179. Its own fourth byte is not
      // passed on, so only its three colour components count.
      BlendPixelOver(p[0], p[1], p[2], p[3], q[0], q[1], q[2], 255 - 76, &rr, &gg, &bb, &tt);
      p[0] = uint8_t(rr), p[1] = uint8_t(gg), p[2] = uint8_t(bb), p[3] = uint8_t(tt);
    }
  EXPECT_LAYER(LayerBytes(id), want, layerw, "transition");
  // Esc: nothing written.
  RunEffect(info, EffectId("Transition"), id, r.x1, r.y1, r.x2, r.y2,
            [](tplginfo& i) { PluginStoreShared(&i.cancel, 1); });
  // The layer still holds the first run's result, so a cancelled run has to leave exactly that and
  // not the original noise.
  EXPECT_LAYER(LayerBytes(id), want, layerw, "cancelled");
  DestroyImage(id);

  // A tall picture's rows are shared among the threads.
  tpixels bytes[2];
  // Both rounds build the same image from the same seed and differ only in the thread count. The
  // division threads / 3 puts one thread in bytes[0] and three in bytes[1].
  for (int32_t threads : {1, 3}) {
    effectthreads = threads;
    const int32_t tall = NoiseImage(layerw, 300, 1, 32);
    ASSERT_EQ(CreateLayer(tall, layerw, 300, 0, 0, 0, 0), 2);
    for (int32_t y = 0; y < 300; ++y) {
      for (int32_t x = 0; x < layerw; ++x)
        for (int32_t c = 0; c < 4; ++c) row[size_t(x) * 4 + c] = uint8_t(x * 5 + y * 3 + c * 70);
      LayerRowPut(tall, 2, 0, y, layerw - 1, row.data());
    }
    images[tall].currentlayer = 1;
    RunEffect(info, EffectId("Transition"), tall, 1, 2, layerw - 2, 297, [](tplginfo& i) {
      SetValue(i, 0, 60);
      SetValue(i, 2, 2);
    });
    bytes[threads / 3] = LayerBytes(tall);
    DestroyImage(tall);
  }
  // The setting outlives the loop, so it goes to 0 and is not left at 3.
  effectthreads = 0;
  EXPECT_LAYER(bytes[1], bytes[0], layerw, "three threads");
}

// A line moved by amount towards its start (phase 1) or end, filled by rule.
void Shift(std::vector<std::array<uint8_t, 4>>& line, int32_t amount, int32_t phase, int32_t rule,
           const uint8_t* colour) {
  const int32_t n = int32_t(line.size());
  // A line of one pixel ends here too, as its amount is limited to 0 by the caller.
  if (amount <= 0 || amount >= n) return;
  // Source and target cells overlap, so the move reads from a copy.
  const auto old = line;
  for (int32_t i = 0; i < n; ++i) {
    // With n = 18 and amount 5, phase 1 gives cell 0 the old cell 5 and cell 12 the old cell 17;
    // cells 13 to 17 have no source and go to the fill rule.
    const int32_t from = phase == 1 ? i + amount : i - amount;
    if (from >= 0 && from < n) {
      line[size_t(i)] = old[size_t(from)];
      continue;
    }
    // Rule 2 repeats the end pixel on the side left open: the last one in phase 1, the first in
    // phase 2. Rule 3 sets three bytes and keeps the fourth, and rule 1 leaves the old pixel
    // standing.
    if (rule == 2) line[size_t(i)] = old[size_t(phase == 1 ? n - 1 : 0)];
    if (rule == 3) std::memcpy(line[size_t(i)].data(), colour, 3);
  }
}

TEST_F(AnimTest, LatticeMatchesTheReference) {
  const uint8_t colour[3] = {9, 99, 199};
  struct tcase {
    int32_t amount, width, offset, direction, rule;
  };
  for (const trect& r : rects)
    for (const tcase c : {tcase{5, 1, 0, 1, 2}, tcase{3, 2, 5, 1, 1}, tcase{40, 3, 1, 1, 3},
                          tcase{4, 2, 0, 2, 2}, tcase{2, 1, 3, 2, 3}}) {
      const tpixels got = Run("Lattice", r, [&](tplginfo& i) {
        SetValue(i, 0, c.amount);
        SetValue(i, 1, c.width);
        SetValue(i, 2, c.offset);
        SetValue(i, 3, c.direction);
        SetValue(i, 4, c.rule);
        for (int32_t k = 0; k < 3; ++k) i.params[5].values[k].i = colour[k];
      });
      tpixels want = before;
      const bool vertical = c.direction == 2;
      const int32_t lines = vertical ? r.x2 - r.x1 + 1 : r.y2 - r.y1 + 1;
      const int32_t length = vertical ? r.y2 - r.y1 + 1 : r.x2 - r.x1 + 1;
      // The limit keeps at least one moved pixel: 40 on a length of 18 becomes 17, and a length of
      // 1 gives 0, no shift.
      const int32_t amount = std::min(c.amount, length - 1);
      // The width is taken off once, not as a remainder. Offset 5 with width 2 starts at 3,
      // already past the width, so the first band is one line. Offset 1 with width 3 gives a first
      // band of two lines, then bands of three.
      int32_t counter = c.offset > c.width ? c.offset - c.width : c.offset, phase = 1;
      for (int32_t k = 0; k < lines; ++k) {
        std::vector<std::array<uint8_t, 4>> line(static_cast<size_t>(length));
        // Direction 2 makes the lines columns. The pointer leads into want itself, which is sound
        // because a line's shift uses that line's pixels alone.
        auto pixel = [&](int32_t i) {
          return vertical ? At(want, layerw, r.x1 + k, r.y1 + i)
                          : At(want, layerw, r.x1 + i, r.y1 + k);
        };
        for (int32_t i = 0; i < length; ++i) std::memcpy(line[size_t(i)].data(), pixel(i), 4);
        Shift(line, amount, phase, c.rule, colour);
        for (int32_t i = 0; i < length; ++i) std::memcpy(pixel(i), line[size_t(i)].data(), 4);
        // Subtracting from 3 swaps phases 1 and 2.
        if (++counter >= c.width) counter = 0, phase = 3 - phase;
      }
      EXPECT_LAYER(got, want, layerw,
                   "lattice " << r.x1 << "," << r.y2 << " " << c.amount << "/" << c.direction);
    }
}

TEST_F(AnimTest, StreamStretchesTheLineAtItsPosition) {
  struct tcase {
    int32_t choice, start, position;
  };
  for (const trect& r : rects)
    for (const tcase c :
         {tcase{1, 1, 9}, tcase{1, 2, 4}, tcase{2, 1, 12}, tcase{2, 2, 3}, tcase{1, 1, 0}}) {
      const tpixels got = Run("Stream", r, [&](tplginfo& i) {
        // The choice decides which pair of parameters holds start and position: 1 and 2 for rows,
        // 5 and 6 for columns.
        i.params[0].values[2].i = c.choice;
        SetValue(i, c.choice == 1 ? 1 : 5, c.start);
        SetValue(i, c.choice == 1 ? 2 : 6, c.position);
      });
      tpixels want = before;
      for (int32_t y = r.y1; y <= r.y2; ++y)
        for (int32_t x = r.x1; x <= r.x2; ++x) {
          const int32_t along = c.choice == 1 ? y : x;
          // The position is a layer coordinate, and its line may lie outside the rectangle: row 8
          // alone with position 9 takes row 9. The comparisons are strict, so position 0 with
          // start 1 covers nothing.
          const bool covered = c.start == 1 ? along < c.position : along > c.position;
          if (!covered) continue;
          std::memcpy(
              At(want, layerw, x, y),
              c.choice == 1 ? At(before, layerw, x, c.position) : At(before, layerw, c.position, y),
              4);
        }
      EXPECT_LAYER(got, want, layerw,
                   "stream " << r.x1 << "," << r.y2 << " " << c.choice << c.start);
    }
}

// An animation of frames layers of noise, w x h.
int32_t Frames(int32_t w, int32_t h, int32_t frames, uint32_t seed) {
  const int32_t id = NoiseImage(w, h, 1, seed);
  std::vector<uint8_t> row(size_t(w) * 4);
  for (int32_t f = 2; f <= frames; ++f) {
    // Layers must be numbered in sequence, as the row writes address them by f; 0 tells the caller
    // that the setup failed.
    if (CreateLayer(id, w, h, 0, 0, 0, 0) != f) return 0;
    for (int32_t y = 0; y < h; ++y) {
      // The seed runs on through rows and frames, wrapping at 32 bits, so the frames get different
      // noise.
      for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t((seed += 2654435761u) >> 24);
      LayerRowPut(id, f, 0, y, w - 1, row.data());
    }
  }
  images[id].animation = 1;
  images[id].currentlayer = 1;
  return id;
}

// Copies the frames in order by moving currentlayer through them, then sets it back to 1.
std::vector<tpixels> FrameBytes(int32_t id) {
  std::vector<tpixels> out;
  const int32_t frames = images[id].layercount;
  for (int32_t f = 1; f <= frames; ++f) {
    images[id].currentlayer = f;
    out.push_back(LayerBytes(id));
  }
  images[id].currentlayer = 1;
  return out;
}

// The ripples as they are defined, on the frames' bytes; the drops' cells
// from the product in 64 bits.
void WaterDrops(std::vector<tpixels>& frames, int32_t w, int32_t h, const trect& r, int32_t start,
                int32_t end, int32_t drops, int32_t falloff, uint32_t seed) {
  const int32_t W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1;
  std::vector<int32_t> A(size_t(W) * H), B(A.size());
  const float damping = float(falloff) / 100.0f;
  // A neighbour beyond the grid counts as the cell itself, so no height comes in from outside and
  // a one-wide grid has no horizontal slope.
  auto at = [&](const std::vector<int32_t>& v, int32_t i, int32_t j, int32_t di, int32_t dj) {
    const int32_t a = i + di, b = j + dj;
    return a < 0 || a >= W || b < 0 || b >= H ? v[size_t(j) * W + i] : v[size_t(b) * W + a];
  };
  for (int32_t f = start; f <= end; ++f) {
    for (int32_t k = 0; k < drops; ++k) {
      seed = seed * 1664525u + 1013904223u;
      // The upper 16 bits of the seed scale to a cell below W * H: 32768 on 216 cells gives 108.
      // With 72,000 cells the product can pass 32 bits. A height is set, not added, so two drops
      // on one cell count once.
      A[size_t((uint64_t(W) * H * (seed >> 16)) >> 16)] = 500;
    }
    // The two fields swap roles by distance from start. Drops go into A in both cases: the current
    // heights on even steps, the older ones on odd steps.
    const bool even = (f - start) % 2 == 0;
    std::vector<int32_t>& cur = even ? A : B;
    std::vector<int32_t>& old = even ? B : A;
    for (int32_t j = 0; j < H; ++j)
      for (int32_t i = 0; i < W; ++i) {
        const size_t c = size_t(j) * W + i;
        const int32_t s = cur[c] + at(cur, i, j, -1, 0) + at(cur, i, j, 1, 0) +
                          at(cur, i, j, 0, -1) + at(cur, i, j, 0, 1);
        const int32_t v = int32_t(std::nearbyint(s / 2.5 - old[c]));
        // The new height replaces the older one in place, as no other cell reads it. One drop of
        // 500 on still water gives 500 / 2.5 = 200, and falloff 20 leaves 160. Halves round to
        // even: at falloff 50 a height of 5 becomes 2.
        old[c] = int32_t(std::nearbyint(v - double(v) * double(damping)));
      }
    tpixels& l = frames[size_t(f - 1)];
    for (int32_t j = 0; j < H; ++j) {
      const tpixels row(l.begin() + (size_t(r.y1 + j) * w) * 4,
                        l.begin() + (size_t(r.y1 + j) * w + w) * 4);
      tpixels out = row;
      for (int32_t i = 0; i < W; ++i) {
        // Here old already holds this frame's new heights. Their slope both displaces the source
        // and, halved, lights it.
        const int32_t dx = at(old, i, j, -1, 0) - at(old, i, j, 1, 0);
        const int32_t dy = at(old, i, j, 0, -1) - at(old, i, j, 0, 1);
        const int32_t sx = std::clamp(r.x1 + i + dx, r.x1, r.x2),
                      sy = std::clamp(r.y1 + j + dy, r.y1, r.y2);
        const uint8_t* src = &l[(size_t(sy) * w + sx) * 4];
        uint8_t o[4];
        for (int32_t k = 0; k < 3; ++k) o[k] = uint8_t(std::clamp(src[k] + (dx + dy) / 2, 0, 255));
        // The fourth byte stays with the target pixel and does not follow the displaced source.
        o[3] = row[size_t(r.x1 + i) * 4 + 3];
        std::memcpy(&out[size_t(r.x1 + i) * 4], o, 4);
      }
      // Written a row at a time: later rows read the rows written before,
      // a row's own sources the row as it was.
      std::copy(out.begin(), out.end(), l.begin() + (size_t(r.y1 + j) * w) * 4);
    }
  }
}

TEST_F(AnimTest, AnimatedWaterDropsMatchTheReference) {
  struct tcase {
    int32_t w, h, frames, start, end, drops, falloff;
    trect r;
  };
  const tcase cases[] = {
      {23, 17, 3, 1, 3, 6, 20, {2, 3, 19, 14}},
      {23, 17, 5, 2, 9, 40, 5, {0, 0, 22, 16}},       // an end past the frames is limited
      {23, 17, 2, 2, 1, 3, 20, {0, 0, 22, 16}},       // start after end: nothing
      {300, 240, 1, 1, 1, 30, 50, {0, 0, 299, 239}},  // more than 65,536 cells
  };
  for (const tcase& c : cases) {
    const int32_t id = Frames(c.w, c.h, c.frames, 77);
    ASSERT_NE(id, 0);
    std::vector<tpixels> want = FrameBytes(id);
    // The module's generator starts from the same seed that WaterDrops gets below; otherwise the
    // drops would fall on other cells.
    effectstates[effectmoduleanim].sdk.seed = 31337;
    RunEffect(info, EffectId("Animated water drops"), id, c.r.x1, c.r.y1, c.r.x2, c.r.y2,
              [&](tplginfo& i) {
                SetValue(i, 0, c.start);
                SetValue(i, 1, c.end);
                SetValue(i, 2, c.drops);
                SetValue(i, 3, c.falloff);
              });
    const std::vector<tpixels> got = FrameBytes(id);
    DestroyImage(id);
    // When start lies past the limited end, want stays as taken before the run, so the effect must
    // have changed nothing.
    if (c.start <= std::min(c.end, c.frames))
      WaterDrops(want, c.w, c.h, c.r, c.start, std::min(c.end, c.frames), c.drops, c.falloff,
                 31337);
    // Frames outside start to end are compared as well: in the second case frame 1 must be
    // untouched.
    for (size_t f = 0; f < got.size(); ++f)
      EXPECT_LAYER(got[f], want[f], c.w, c.w << " x " << c.h << ", frame " << f + 1);
  }
}

}  // namespace
}  // namespace tobra
