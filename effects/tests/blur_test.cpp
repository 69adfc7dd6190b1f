// The blur module's effects through the host, each against a literal
// reference that reads sample by sample in the defined order (the feedback
// of the routines that read what they wrote included), on noise images:
// rectangles inside the layer, at its border, one pixel wide and high.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "effects/blur_routines.h"
#include "effects/effectmodule.h"
#include "effects/tests/effect_support.h"
#include "helpers/colorops.h"
#include "helpers/colorops_simd.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/memory.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"
#include "plugins/tests/host_support.h"

namespace tobra {
namespace {

using namespace testing;
using testing::trect;  // not the toolkit's

// ---- The layer as the references see it ----------------------------------

struct tpicture {
  // ps is the pixel size in bytes. With 4, a pixel is three colour bytes and a transparency byte;
  // with 16, MotionReference takes it as three floats with the transparency byte at offset 12.
  // Rows in p follow each other without padding.
  int32_t w = 0, h = 0, ps = 4;
  std::vector<uint8_t> p;
  uint8_t background[3] = {255, 255, 255};
  // There is no range check, so coordinates must lie in the layer; row() and pixel() test inside()
  // first, the other callers clamp or compare with the rectangle. The cast to size_t comes before
  // the multiplication so that the offset is not computed in 32 bits.
  uint8_t* at(int32_t x, int32_t y) { return &p[(size_t(y) * w + x) * ps]; }
  bool inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < w && y < h; }
  // The row reader: all four bytes 255 outside the layer.
  std::vector<int32_t> row(int32_t x, int32_t y) {
    // Takes the first four bytes of a pixel, so it suits 4-byte layers; HDR pixels go through at()
    // instead.
    if (!inside(x, y)) return {255, 255, 255, 255};
    const uint8_t* q = at(x, y);
    return {q[0], q[1], q[2], q[3]};
  }
  // The pixel reader: the transparent background outside it.
  std::vector<int32_t> pixel(int32_t x, int32_t y) {
    // Differs from row() just outside the layer, and there in the colour bytes alone: the
    // background colour instead of 255. Which reader a reference uses therefore shows at the
    // layer's border once the background is not white.
    if (!inside(x, y)) return {background[0], background[1], background[2], 255};
    return row(x, y);
  }
  // Values are cut to a byte without clamping, so each must already be in 0..255. The averages are
  // by construction; FireReference clamps at 0 itself.
  void put(int32_t x, int32_t y, const std::vector<int32_t>& v) {
    for (int c = 0; c < 4; ++c) at(x, y)[c] = uint8_t(v[size_t(c)]);
  }
};

// Takes a copy of the layer's bytes, so a reference can run on it while the image itself goes
// through the effect. It has to be called before the effect when it is to serve as the input.
tpicture Picture(int32_t image) {
  tpicture t;
  t.w = images[image].width;
  t.h = images[image].height;
  t.ps = images[image].pixelsize;
  t.p = LayerBytes(image);
  coloruniv c{};
  // Position (-1, -1) is outside any layer, so the host's own pixel reader delivers the colour it
  // uses there. Three bytes are kept, as pixel() supplies the fourth itself.
  LayerPixelGetPlain(image, 1, -1, -1, c);
  std::memcpy(t.background, &c, 3);
  return t;
}

// ---- Literal references ----------------------------------------------------

void BlurReference(tpicture& t, trect r) {
  // Neighbours come from an untouched copy, so no pixel sees a blurred one. The centre has no
  // weight: neighbours 10, 20, 30 and 41 give 101 >> 2 = 25. At the rectangle's border the real
  // pixels beyond it are read, and 255 beyond the layer.
  tpicture s = t;
  for (int32_t y = r.y1; y <= r.y2; ++y)
    for (int32_t x = r.x1; x <= r.x2; ++x) {
      std::vector<int32_t> o(4);
      for (int c = 0; c < 4; ++c)
        o[size_t(c)] = (s.row(x - 1, y)[size_t(c)] + s.row(x + 1, y)[size_t(c)] +
                        s.row(x, y - 1)[size_t(c)] + s.row(x, y + 1)[size_t(c)]) >>
                       2;
      t.put(x, y, o);
    }
}

// Averages a horizontal and a vertical arm of reach a, in place row by row. The vertical arm meets
// rows above that are already blurred and rows below that are not, so rows must run from top to
// bottom to give the defined bytes.
void CrossReference(tpicture& t, trect r, int32_t a) {
  for (int32_t y = r.y1; y <= r.y2; ++y) {
    std::vector<std::vector<int32_t>> out;
    for (int32_t x = r.x1; x <= r.x2; ++x) {
      std::vector<int32_t> s(4, 0);
      for (int32_t m = -a; m <= a; ++m) {
        const std::vector<int32_t> v = t.pixel(x, y + m), h = t.pixel(x + m, y);
        for (int c = 0; c < 4; ++c) s[size_t(c)] += v[size_t(c)] + h[size_t(c)];
      }
      // Each arm has 2a + 1 samples and both hold the centre, which thus counts twice. For a = 5
      // the divisor is 22. Samples outside the layer are counted too, with the background colour.
      for (int32_t& v : s) v /= 2 * (2 * a + 1);
      out.push_back(s);
    }
    // The row is written after all its averages are known; writing earlier would let the
    // horizontal arm read blurred pixels to its left.
    for (int32_t x = r.x1; x <= r.x2; ++x) t.put(x, y, out[size_t(x - r.x1)]);
  }
}

// Works in place with full feedback. Just the rows of the rectangle matter: x runs over the whole
// layer width from w - 2 down to 0, whatever r.x1 and r.x2 are. The last column is never written,
// and with a width of 1 the loop has no step at all.
void DiagonalReference(tpicture& t, trect r) {
  // Going from the bottom up means row y + 1 has had its three sweeps before row y reads it.
  // Within a sweep x falls, so the right neighbour is already the new value of that same sweep.
  for (int32_t y = r.y2; y >= r.y1; --y)
    for (int32_t sweep = 0; sweep < 3; ++sweep)
      for (int32_t x = t.w - 2; x >= 0; --x) {
        // The weights are 1 for the right, 1 for the lower, 2 for the lower right and 1 for the
        // pixel itself, hence the division by 5.
        std::vector<int32_t> o(4);
        for (int c = 0; c < 4; ++c)
          o[size_t(c)] = (t.pixel(x + 1, y)[size_t(c)] + t.pixel(x, y + 1)[size_t(c)] +
                          2 * t.pixel(x + 1, y + 1)[size_t(c)] + t.pixel(x, y)[size_t(c)]) /
                         5;
        t.put(x, y, o);
      }
}

void FireReference(tpicture& t, trect r) {
  // All reads go to this copy, so the bottom-up order has no feedback; it merely makes the fade
  // follow from the distance to the bottom row.
  tpicture s = t;
  for (int32_t y = r.y2; y >= r.y1; --y) {
    const int32_t done = r.y2 - y;
    for (int32_t x = r.x1; x <= r.x2; ++x) {
      std::vector<int32_t> o(4);
      for (int c = 0; c < 3; ++c) {
        // The lower pixel weighs twice and the pixel itself not at all. In the layer's last row
        // the lower one lies outside and counts as 255, which brightens that row.
        const int32_t avg = (s.row(x - 1, y)[size_t(c)] + s.row(x + 1, y)[size_t(c)] +
                             2 * s.row(x, y + 1)[size_t(c)]) >>
                            2;
        // The fade grows with the height above the rectangle's bottom row. At done = 29, byte 0
        // loses nothing, byte 1 loses 7 and byte 2 loses 14.
        const int32_t fade = c == 0 ? 0 : c == 1 ? done >> 2 : done >> 1;
        // Without the lower limit a dark pixel high in the rectangle would go negative and wrap to
        // a bright byte in put().
        o[size_t(c)] = std::max(avg - fade, 0);
      }
      o[3] = s.row(x, y)[3];
      t.put(x, y, o);
    }
  }
}

// Averages four samples at distance rad, held inside the rectangle by clamping. The row is
// smoothed within buf, so left samples are already smoothed while right ones are still original;
// above are finished rows, below untouched ones.
void SmartReference(tpicture& t, trect r, int32_t rad) {
  for (int32_t y = r.y1; y <= r.y2; ++y) {
    std::vector<std::vector<int32_t>> buf;
    for (int32_t x = r.x1; x <= r.x2; ++x) buf.push_back(t.row(x, y));
    const int32_t w = r.x2 - r.x1;
    for (int32_t i = 0; i <= w; ++i) {
      const int32_t x = r.x1 + i;
      // Near the ends the index sticks to the first or last entry. With rad = 4 and i = 2, left is
      // buf[0], which was smoothed two steps earlier, so even the clamped sample carries feedback.
      const std::vector<int32_t> left = buf[size_t(std::max(i - rad, 0))];
      const std::vector<int32_t> right = buf[size_t(std::min(i + rad, w))];
      // In the first row the clamp yields y itself. That read still returns the original pixel,
      // since the row goes back to the picture after its last step.
      const std::vector<int32_t> up = t.pixel(x, std::max(y - rad, r.y1));
      const std::vector<int32_t> down = t.pixel(x, std::min(y + rad, r.y2));
      for (int c = 0; c < 4; ++c)
        buf[size_t(i)][size_t(c)] =
            (left[size_t(c)] + up[size_t(c)] + right[size_t(c)] + down[size_t(c)]) >> 2;
    }
    for (int32_t i = 0; i <= w; ++i) t.put(r.x1 + i, y, buf[size_t(i)]);
  }
}

// Averages a window clamped to the rectangle, with feedback: finished rows above, and in the
// current row the pixels left of x as already averaged in buf. Pixels to the right and below are
// still original.
void AreaReference(tpicture& t, trect r, int32_t hx, int32_t vy) {
  for (int32_t y = r.y1; y <= r.y2; ++y) {
    std::vector<std::vector<int32_t>> buf;
    for (int32_t x = r.x1; x <= r.x2; ++x) buf.push_back(t.row(x, y));
    for (int32_t x = r.x1; x <= r.x2; ++x) {
      std::vector<int32_t> s(4, 0);
      for (int32_t dy = -vy; dy <= vy; ++dy)
        for (int32_t dx = -hx; dx <= hx; ++dx) {
          const int32_t cx = std::clamp(x + dx, r.x1, r.x2), cy = std::clamp(y + dy, r.y1, r.y2);
          // The current row has to come from buf, because the picture keeps its old bytes until
          // the row is complete. This also applies when clamping in y leads back to row y.
          const std::vector<int32_t> v = cy == y ? buf[size_t(cx - r.x1)] : t.pixel(cx, cy);
          for (int c = 0; c < 4; ++c) s[size_t(c)] += v[size_t(c)];
        }
      // Clamped samples repeat instead of dropping out, so the divisor is the same at the border
      // as in the middle: 25 for 2 by 2, 63 for 0 by 31.
      for (int32_t& v : s) v /= (2 * hx + 1) * (2 * vy + 1);
      buf[size_t(x - r.x1)] = s;
    }
    for (int32_t x = r.x1; x <= r.x2; ++x) t.put(x, y, buf[size_t(x - r.x1)]);
  }
}

// The Bresenham points from (x0, y0) to (x1, y1), both included.
std::vector<std::pair<int32_t, int32_t>> Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // One step per unit of the longer axis, so the result has major + 1 points; equal ends give a
  // single point. From (0, 0) to (4, 1), d starts at -2 and the points are (0, 0), (1, 0), (2, 1),
  // (3, 1), (4, 1).
  const int32_t a = std::abs(x1 - x0), b = std::abs(y1 - y0);
  const int32_t major = std::max(a, b), minor = std::min(a, b);
  const int32_t sx = (x1 > x0) - (x1 < x0), sy = (y1 > y0) - (y1 < y0);
  std::vector<std::pair<int32_t, int32_t>> points;
  int32_t d = 2 * minor - major, x = x0, y = y0;
  for (int32_t k = 0; k <= major; ++k) {
    points.push_back({x, y});
    // A d of exactly 0 takes the diagonal step. Treating the tie the other way would move points
    // on such lines and change the averages. When d is negative, just the longer axis moves, and x
    // counts as the longer one if both are equal.
    if (d < 0) {
      d += 2 * minor;
      if (a >= b) x += sx;
      else y += sy;
    } else {
      d += 2 * (minor - major);
      x += sx, y += sy;
    }
  }
  return points;
}

// The bit tested against the running sample number. With 8, runs of eight samples are skipped and
// runs of eight used in turn; with 4, runs of four. Any other quality gives 0, which skips
// nothing.
int32_t Mask(int32_t quality) { return quality == 1 ? 8 : quality == 2 ? 4 : 0; }

void MotionReference(tpicture& t, trect r, int32_t amount, int32_t angle, int32_t quality) {
  // Averages the samples on a line centred on each pixel, read from an untouched copy. Half the
  // line is the vector (dx, dy), so Amount 5 at 45 degrees gives 3.54, rounded to 4 on both axes,
  // and a line of 9 points.
  tpicture s = t;
  const double theta = angle * M_PI / 180.0;
  const int32_t dx = int32_t(std::nearbyint(amount * std::cos(theta)));
  const int32_t dy = int32_t(std::nearbyint(amount * std::sin(theta)));
  const int32_t mask = Mask(quality);
  for (int32_t y = r.y1; y <= r.y2; ++y)
    for (int32_t x = r.x1; x <= r.x2; ++x) {
      const auto points = Line(x - dx, y - dy, x + dx, y + dy);
      float f[3] = {0, 0, 0};
      uint32_t sum[4] = {0, 0, 0, 0}, count = 0;
      for (size_t k = 1; k <= points.size(); ++k) {
        // Unlike the radial and zoom references, Amount is added to the sample number, which
        // shifts where the skipped runs begin. For Amount 13 and mask 4, points 1 and 2 (14 and
        // 15) are skipped and point 3 (16) is used.
        if (mask && ((amount + int32_t(k)) & mask)) continue;
        // Points past the rectangle take its nearest edge pixel and still count, so edge pixels
        // gain weight in long lines.
        const int32_t px = std::clamp(points[k - 1].first, r.x1, r.x2);
        const int32_t py = std::clamp(points[k - 1].second, r.y1, r.y2);
        const uint8_t* q = s.at(px, py);
        ++count;
        // Float addition depends on order, so the HDR sums must follow the points from first to
        // last to agree bit for bit. The transparency stays an integer sum.
        if (s.ps == 16) {
          float c[3];
          std::memcpy(c, q, sizeof c);
          for (int m = 0; m < 3; ++m) f[m] += c[m];
          sum[3] += q[12];
        } else {
          for (int m = 0; m < 4; ++m) sum[m] += q[m];
        }
      }
      uint8_t* o = t.at(x, y);
      if (s.ps == 16) {
        for (int m = 0; m < 3; ++m) f[m] = f[m] / float(count);
        // Writes 12 bytes of colour and then the byte at 12; the remaining three bytes of the HDR
        // pixel keep what they had.
        std::memcpy(o, f, sizeof f);
        o[12] = uint8_t(sum[3] / count);
      } else {
        for (int m = 0; m < 4; ++m) o[m] = uint8_t(sum[m] / count);
      }
    }
}

// Averages the pixel's positions turned about the centre of the rectangle, not of the layer. There
// are as many samples as degrees, one degree apart: Angle 10 runs from 5 down to -4 degrees.
void RadialReference(tpicture& t, trect r, int32_t angle, int32_t quality) {
  tpicture s = t;
  const int32_t W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1, cx = W / 2, cy = H / 2;
  const int32_t mask = Mask(quality);
  for (int32_t y = r.y1; y <= r.y2; ++y)
    for (int32_t x = r.x1; x <= r.x2; ++x) {
      const float vx = float(x - r.x1 - cx), vy = float(y - r.y1 - cy);
      float phi = float(angle) / 2.0f;
      uint32_t sum[4] = {0, 0, 0, 0}, count = 0;
      for (int32_t k = 1; k <= angle; ++k) {
        if (!(mask && (k & mask))) {
          const float rad = phi * float(M_PI) / 180.0f;
          const float c = std::cos(rad), sn = std::sin(rad);
          const float fx = float(cx) + vx * c - vy * sn, fy = float(cy) + vx * sn + vy * c;
          // Turned corners can leave the rectangle; they repeat its nearest edge pixel. The
          // coordinates are relative to the rectangle, and its origin is added when the copy is
          // read.
          const int32_t px = std::clamp(PluginRound(fx), 0, W - 1);
          const int32_t py = std::clamp(PluginRound(fy), 0, H - 1);
          const uint8_t* q = s.at(r.x1 + px, r.y1 + py);
          for (int m = 0; m < 4; ++m) sum[m] += q[m];
          ++count;
        }
        // The angle moves on for skipped samples as well. Moving it inside the condition would
        // pack the used samples together instead of leaving gaps.
        phi = phi - 1.0f;
      }
      // Sample 1 passes both masks, so any angle from 1 up has a count of at least one; the limit
      // keeps the division defined for an empty loop.
      count = std::max(count, 1u);
      for (int m = 0; m < 4; ++m) t.at(x, y)[m] = uint8_t(sum[m] / count);
    }
}

// Averages along the line from each pixel to its scaled position. For a width of 20 and Amount 2
// the scale is 0.5 and o is -5, so x = 10 ends at 5 + 5 = 10 and stays put. An offset of 100 is
// neutral; 150 moves the end 50 to the left.
void ZoomReference(tpicture& t, trect r, int32_t amount, int32_t xo, int32_t yo, int32_t quality,
                   const uint8_t* bg) {
  tpicture s = t;
  // The scale turns negative once 5 * amount exceeds the side, which mirrors the end points: a
  // width of 37 at Amount 16 gives -43 / 37.
  const float sx = float(t.w - 5 * amount) / float(t.w), sy = float(t.h - 5 * amount) / float(t.h);
  // Halves go to the even number in the default rounding mode: Amount 5 gives -12.5 and thus -12.
  const int32_t o = int32_t(std::nearbyint(-5.0 * amount / 2.0));
  const int32_t mask = Mask(quality);
  for (int32_t y = r.y1; y <= r.y2; ++y)
    for (int32_t x = r.x1; x <= r.x2; ++x) {
      const int32_t ex = PluginRound(float(x) * sx) + (100 - xo) - o;
      const int32_t ey = PluginRound(float(y) * sy) + (100 - yo) - o;
      const auto points = Line(x, y, ex, ey);
      uint32_t sum[4] = {0, 0, 0, 0}, count = 0;
      for (size_t k = 1; k <= points.size(); ++k) {
        if (mask && (int32_t(k) & mask)) continue;
        const auto [px, py] = points[k - 1];
        // Points outside the rectangle are not clamped here. They count with the background colour
        // passed in and a transparency byte of 0, so the average shifts towards that colour.
        const bool in = px >= r.x1 && px <= r.x2 && py >= r.y1 && py <= r.y2;
        const uint8_t outside[4] = {bg[0], bg[1], bg[2], 0};
        const uint8_t* q = in ? s.at(px, py) : outside;
        for (int m = 0; m < 4; ++m) sum[m] += q[m];
        ++count;
      }
      count = std::max(count, 1u);
      for (int m = 0; m < 4; ++m) t.at(x, y)[m] = uint8_t(sum[m] / count);
    }
}

// ---- The fixture -----------------------------------------------------------

class BlurModuleTest : public testing::EffectModuleFixture {
 protected:
  // One test switches the vector row forms off through a global, which would otherwise carry over
  // into the tests that follow.
  void TearDown() override {
    colorops_avx2 = wasavx2;
    EffectModuleFixture::TearDown();
  }
  // Runs the effect on the rectangle with the values given (in list order)
  // and compares with the reference run on the picture before.
  void Check(const std::string& name, int32_t width, int32_t height, trect r,
             const std::vector<int32_t>& values,
             const std::function<void(tpicture&, trect)>& reference, int32_t mode = colormodergb) {
    // The seed depends on the size and the rectangle, so different rectangles mostly meet
    // different noise while a failure repeats with the same bytes.
    const int32_t image = NoiseImage(width, height, mode, uint32_t(width * 31 + r.x1 * 7 + r.y2));
    ASSERT_NE(image, 0);
    // Has to be taken before the run, since the effect changes the layer in place. Parameters
    // without an entry in values keep the effect's defaults.
    tpicture want = Picture(image);
    RunEffect(info, EffectId(name), image, r.x1, r.y1, r.x2, r.y2, [&](tplginfo& rec) {
      for (size_t i = 0; i < values.size(); ++i) SetValue(rec, int32_t(i), values[i]);
    });
    reference(want, r);
    const std::vector<uint8_t> got = LayerBytes(image);
    // The whole layer is compared, so a write outside the rectangle fails as well. Reporting the
    // first difference as a pixel index lets the position be found: index modulo width is x, index
    // divided by width is y.
    size_t first = 0;
    while (first < got.size() && got[first] == want.p[first]) ++first;
    EXPECT_EQ(first, got.size()) << name << " rect " << r.x1 << "," << r.y1 << "-" << r.x2 << ","
                                 << r.y2 << ": first difference at pixel " << first / want.ps
                                 << " byte " << first % want.ps;
    DestroyImage(image);
  }
  // Read when the fixture is built, before the test body can change the global.
  const bool wasavx2 = colorops_avx2;
};

// Rectangles: the whole layer, inside it, at its border, one pixel wide
// and one high, a single pixel.
const trect rects[] = {{0, 0, 36, 27},  {5, 4, 30, 20},  {0, 9, 36, 27}, {22, 0, 36, 13},
                       {17, 2, 17, 25}, {3, 11, 33, 11}, {9, 9, 9, 9}};

TEST_F(BlurModuleTest, TheRowsAreNumberedAndFlaggedInTheirPlaces) {
  struct trow {
    const char* name;
    int32_t number, flags;
    std::vector<std::string> captions;
  };
  const trow rows[] = {
      {"Blur", 1, 0x0, {}},
      {"Cross blur", 2, 0x1, {"Amount:"}},
      {"Diagonal blur", 3, 0x0, {}},
      {"Fire blur", 4, 0x0, {}},
      {"Gaussian blur", 5, 0x1181, {"Radius:"}},
      {"Motion blur", 6, 0x1001, {"Amount:", "Angle:", "Quality:"}},
      {"Radial blur", 7, 0x21, {"Angle:", "Quality:"}},
      {"Zoom blur", 8, 0x21, {"Amount:", "X Offset:", "Y Offset:", "Quality:"}},
      {"Smart blur", 9, 0x1, {"Radius:"}},
      {"Area blur", 10, 0x1, {"Horizontal:", "Vertical:"}},
  };
  const int32_t image = NoiseImage(8, 8, colormodergb, 1);
  for (const trow& row : rows) {
    const std::string id = EffectId(row.name);
    ASSERT_FALSE(id.empty()) << row.name;
    // FindEffectById takes the id without the first character of what EffectId returns.
    const teffect& e = *effects[FindEffectById(id.substr(1))];
    EXPECT_EQ(e.number, row.number) << row.name;
    EXPECT_EQ(e.flags, row.flags) << row.name;
    EXPECT_EQ(e.category, "Blur");
    // The checks sit in the callback because the parameter list is at hand there. The failing
    // assertion on the count leaves just the callback, but it does keep the loop below from
    // reading past the list.
    RunEffect(info, id, image, 0, 0, 7, 7, [&](tplginfo& r) {
      ASSERT_EQ(r.paramcount, int32_t(row.captions.size())) << row.name;
      for (size_t i = 0; i < row.captions.size(); ++i)
        EXPECT_EQ(std::string(r.params[i].caption.text, r.params[i].caption.length),
                  row.captions[i]);
      // Quality, where present, is the last parameter, so its menu kind and default can be checked
      // by position.
      if (!row.captions.empty() && row.captions.back() == "Quality:") {
        EXPECT_EQ(r.params[r.paramcount - 1].kind, paramkindmenu);
        EXPECT_EQ(r.params[r.paramcount - 1].values[0].i, 3);  // "high"
      }
    });
  }
  // The meters' defaults and ranges.
  struct tmeter {
    const char* name;
    int32_t index, value, lo, hi;
  };
  const tmeter meters[] = {
      {"Cross blur", 0, 5, 2, 16},    {"Motion blur", 0, 5, 1, 64}, {"Motion blur", 1, 45, 0, 359},
      {"Radial blur", 0, 10, 1, 180}, {"Zoom blur", 0, 5, 1, 16},   {"Zoom blur", 1, 100, 0, 200},
      {"Zoom blur", 2, 100, 0, 200},  {"Smart blur", 0, 4, 1, 64},  {"Area blur", 0, 2, 0, 31},
      {"Area blur", 1, 2, 0, 31},
  };
  for (const tmeter& m : meters)
    RunEffect(info, EffectId(m.name), image, 0, 0, 7, 7, [&](tplginfo& r) {
      const tparameter& p = r.params[m.index];
      // A meter holds three values in the order default, lowest, highest.
      ASSERT_EQ(p.count, 3);
      EXPECT_EQ(p.values[0].i, m.value) << m.name << " " << m.index;
      EXPECT_EQ(p.values[1].i, m.lo) << m.name << " " << m.index;
      EXPECT_EQ(p.values[2].i, m.hi) << m.name << " " << m.index;
    });
  DestroyImage(image);
}

// The values include reaches beyond the 37 by 28 layer: radius 64 makes all four samples of Smart
// blur stick to the rectangle's edges, and 31 rows up and down make a window of 63 rows. Area blur
// with a 0 on one axis tests each direction alone.
TEST_F(BlurModuleTest, NeighbourhoodBlursMatchTheirReferences) {
  for (const trect& r : rects) {
    Check("Blur", 37, 28, r, {}, BlurReference);
    Check("Cross blur", 37, 28, r, {5}, [](tpicture& t, trect q) { CrossReference(t, q, 5); });
    Check("Cross blur", 37, 28, r, {16}, [](tpicture& t, trect q) { CrossReference(t, q, 16); });
    Check("Diagonal blur", 37, 28, r, {}, DiagonalReference);
    Check("Fire blur", 37, 28, r, {}, FireReference);
    Check("Smart blur", 37, 28, r, {4}, [](tpicture& t, trect q) { SmartReference(t, q, 4); });
    Check("Smart blur", 37, 28, r, {64}, [](tpicture& t, trect q) { SmartReference(t, q, 64); });
    Check("Area blur", 37, 28, r, {2, 2}, [](tpicture& t, trect q) { AreaReference(t, q, 2, 2); });
    Check("Area blur", 37, 28, r, {7, 0}, [](tpicture& t, trect q) { AreaReference(t, q, 7, 0); });
    Check("Area blur", 37, 28, r, {0, 31},
          [](tpicture& t, trect q) { AreaReference(t, q, 0, 31); });
  }
}

// The lists mix short and long lines, steep and flat angles and all three qualities. Amount 64
// leaves the layer on both sides, and Zoom blur at 16 has a negative scale on both axes.
TEST_F(BlurModuleTest, DirectionalBlursMatchTheirReferences) {
  for (const trect& r : rects) {
    for (const auto& [amount, angle, quality] :
         {std::tuple{5, 45, 3}, {1, 0, 3}, {13, 100, 2}, {64, 200, 1}, {7, 333, 1}, {64, 45, 3}})
      Check("Motion blur", 37, 28, r, {amount, angle, quality},
            [=](tpicture& t, trect q) { MotionReference(t, q, amount, angle, quality); });
    for (const auto& [angle, quality] : {std::pair{10, 3}, {1, 3}, {180, 1}, {37, 2}})
      Check("Radial blur", 37, 28, r, {angle, quality},
            [=](tpicture& t, trect q) { RadialReference(t, q, angle, quality); });
    for (const auto& [amount, xo, yo, quality] :
         {std::tuple{5, 100, 100, 3}, {16, 0, 200, 1}, {2, 150, 30, 2}}) {
      const std::string id = EffectId("Zoom blur");
      Check("Zoom blur", 37, 28, r, {amount, xo, yo, quality}, [&](tpicture& t, trect q) {
        ZoomReference(t, q, amount, xo, yo, quality, info.color2);
      });
    }
  }
  // A layer 20 wide at Amount 2 scales by exactly 0.5: odd columns round
  // from halves.
  Check("Zoom blur", 20, 16, trect{0, 0, 19, 15}, {2, 100, 100, 3},
        [&](tpicture& t, trect q) { ZoomReference(t, q, 2, 100, 100, 3, info.color2); });
  // HDR: float sums in the points' order, transparency by integer division.
  for (const trect& r : {trect{0, 0, 36, 27}, trect{4, 3, 20, 25}, trect{6, 0, 6, 27}})
    for (const auto& [amount, angle] : {std::pair{5, 45}, {30, 290}})
      Check(
          "Motion blur", 37, 28, r, {amount, angle, 3},
          [=](tpicture& t, trect q) { MotionReference(t, q, amount, angle, 3); }, colormodehdr);
}

TEST_F(BlurModuleTest, EdgeCases) {
  // Area blur 0 x 0 leaves the layer as it was; Diagonal blur on a layer
  // one pixel wide changes nothing.
  for (const auto& [name, width, values] : {std::tuple{"Area blur", 20, std::vector<int32_t>{0, 0}},
                                            {"Diagonal blur", 1, std::vector<int32_t>{}}}) {
    // A window of 0 by 0 is one sample divided by 1, so the bytes must come back exactly. The
    // width of 1 leaves Diagonal blur no column to write.
    const int32_t image = NoiseImage(width, 12, colormodergb, 4);
    const std::vector<uint8_t> before = LayerBytes(image);
    RunEffect(info, EffectId(name), image, 0, 0, width - 1, 11, [&](tplginfo& r) {
      for (size_t i = 0; i < values.size(); ++i) SetValue(r, int32_t(i), values[i]);
    });
    EXPECT_TRUE(LayerBytes(image) == before) << name;
    DestroyImage(image);
  }
  // Motion blur at Angle 0, Amount 1: the pixel and its left and right
  // neighbours. Radial blur at Angle 1: one sample, the pixel turned by
  // half a degree. Zoom blur at an even Amount, offsets 100: the centre of
  // an even layer keeps its value (its line has one point).
  const int32_t image = NoiseImage(20, 16, colormodergb, 21);
  // The three effects below run one after the other on this same image, so each stage must take
  // its predecessor's result as its own starting point.
  tpicture before = Picture(image);
  RunEffect(info, EffectId("Motion blur"), image, 0, 0, 19, 15, [](tplginfo& r) {
    SetValue(r, 0, 1);
    SetValue(r, 1, 0);
  });
  tpicture after = Picture(image);
  // Angle 0 gives dx = 1 and dy = 0, a line of three points, and the untouched default quality
  // skips none. Pixel (7, 5) is far enough from the border that nothing is clamped.
  for (int c = 0; c < 4; ++c)
    EXPECT_EQ(after.at(7, 5)[c],
              (before.at(6, 5)[c] + before.at(7, 5)[c] + before.at(8, 5)[c]) / 3);
  before = after;
  RunEffect(info, EffectId("Zoom blur"), image, 0, 0, 19, 15,
            [](tplginfo& r) { SetValue(r, 0, 4); });
  after = Picture(image);
  // At Amount 4 the width 20 scales by 0 and the height 16 by -0.25, with o = -10. So x = 10 ends
  // at 0 + 10 and y = 8 at -2 + 10 = 8: one point, the pixel itself.
  EXPECT_EQ(std::memcmp(after.at(10, 8), before.at(10, 8), 4), 0);
  // Shows that the effect did run: the line from (2, 2) leads to the centre and averages several
  // noise pixels.
  EXPECT_NE(std::memcmp(after.at(2, 2), before.at(2, 2), 4), 0);
  before = after;
  RunEffect(info, EffectId("Radial blur"), image, 0, 0, 19, 15,
            [](tplginfo& r) { SetValue(r, 0, 1); });
  after = Picture(image);
  // (19 - 10) turned by 0.5 degree about (10, 8) rounds to (19, 8).
  EXPECT_EQ(std::memcmp(after.at(19, 8), before.at(19, 8), 4), 0);
  DestroyImage(image);
  // Fire blur's top row of a rectangle H high: green less (H - 1) >> 2,
  // blue less (H - 1) >> 1, never below 0; the bottom row fades nothing.
  const int32_t fire = NoiseImage(6, 30, colormodergb, 5);
  // Flat grey makes the neighbours' average 200 away from the border, so what is left to see is
  // the fade. Column 2 is clear of the sides, where 255 would enter the average.
  std::vector<uint8_t> grey(6 * 4, 200);
  for (int32_t y = 0; y < 30; ++y) LayerRowPut(fire, 1, 0, y, 5, grey.data());
  RunEffect(info, EffectId("Fire blur"), fire, 0, 0, 5, 29, nullptr);
  tpicture f = Picture(fire);
  EXPECT_EQ(f.at(2, 0)[0], 200);
  EXPECT_EQ(f.at(2, 0)[1], 200 - (29 >> 2));
  EXPECT_EQ(f.at(2, 0)[2], 200 - (29 >> 1));
  // Row 28 has done = 1, which still shifts to 0. Row 29 would not serve, as its lower neighbour
  // is outside the layer and gives (400 + 510) >> 2 = 227.
  EXPECT_EQ(f.at(2, 28)[1], 200);
  DestroyImage(fire);
}

TEST_F(BlurModuleTest, QualityMasksAndDamagedValues) {
  struct tcase {
    int32_t quality, mask;
  };
  const tcase cases[] = {{1, 8}, {2, 4}, {3, 0}, {0, 0}, {4, 0}, {-7, 0}, {1 << 30, 0}};
  // Besides the two real masks, 0, 4, a negative and a huge quality must all give 0 rather than be
  // used in an index or shift.
  for (const tcase& c : cases) EXPECT_EQ(QualitySkipMask(c.quality), c.mask) << c.quality;
  // A Quality entry outside the menu runs as "high", an Amount past its
  // range as the maximum.
  const trect r{2, 3, 30, 20};
  // The effect gets the damaged value and the reference the one it should be taken as, here
  // quality 3. The last check covers the low side: Amount -5 runs as 1.
  Check("Motion blur", 37, 28, r, {5, 45, 9},
        [](tpicture& t, trect q) { MotionReference(t, q, 5, 45, 3); });
  Check("Motion blur", 37, 28, r, {1 << 30, 45, 2},
        [](tpicture& t, trect q) { MotionReference(t, q, 64, 45, 2); });
  Check("Zoom blur", 37, 28, r, {-5, 100, 100, 0},
        [&](tpicture& t, trect q) { ZoomReference(t, q, 1, 100, 100, 3, info.color2); });
}

// Zoom blur on a layer much narrower than its image: the lines run far
// past the rectangle and are only counted there.
TEST_F(BlurModuleTest, FarLinesAreCountedNotWalked) {
  // With Amount 16 the 40 rows scale by (40 - 80) / 40 = -1 and o is -40, so lines from row 0 end
  // at row 40, outside the rectangle, where the background colour is counted. Quality 1 adds the
  // mask, which must stay in step across such points.
  const int32_t image = NoiseImage(300, 40, colormodergb, 2);
  tpicture want = Picture(image);
  const trect r{0, 0, 299, 39};
  RunEffect(info, EffectId("Zoom blur"), image, 0, 0, 299, 39, [](tplginfo& rec) {
    SetValue(rec, 0, 16);
    SetValue(rec, 3, 1);
  });
  ZoomReference(want, r, 16, 100, 100, 1, info.color2);
  EXPECT_TRUE(LayerBytes(image) == want.p);
  DestroyImage(image);
}

TEST_F(BlurModuleTest, EveryThreadCountGivesTheSameBytes) {
  struct tcase {
    const char* name;
    std::vector<int32_t> values;
  };
  // The references of these four read an unchanged copy, so no row depends on another's result and
  // the split among threads must not show.
  const tcase cases[] = {{"Blur", {}},
                         {"Motion blur", {9, 30, 3}},
                         {"Radial blur", {20, 2}},
                         {"Zoom blur", {7, 90, 120, 3}}};
  for (const tcase& c : cases) {
    const int32_t image = NoiseImage(150, 200, colormodergb, 77);
    const std::vector<uint8_t> before = LayerBytes(image);
    std::vector<uint8_t> one;
    for (int32_t threads : {1, 3, 8}) {
      // The effect wrote into the layer, so the starting bytes go back in before each run;
      // otherwise the second count would blur an already blurred image.
      for (int32_t y = 0; y < 200; ++y)
        LayerRowPut(image, 1, 0, y, 149, const_cast<uint8_t*>(before.data()) + y * 150 * 4);
      effectthreads = threads;
      RunEffect(info, EffectId(c.name), image, 3, 1, 140, 198, [&](tplginfo& r) {
        for (size_t i = 0; i < c.values.size(); ++i) SetValue(r, int32_t(i), c.values[i]);
      });
      // The one-thread run comes first in the list and supplies the bytes the others are held to.
      if (threads == 1) one = LayerBytes(image);
      else EXPECT_TRUE(LayerBytes(image) == one) << c.name << " threads " << threads;
    }
    // An effect that did nothing would pass the comparisons above, so the result must also differ
    // from the input.
    EXPECT_FALSE(one == before) << c.name;
    DestroyImage(image);
  }
}

TEST_F(BlurModuleTest, ACancelBeforeTheFirstRowWritesNothing) {
  for (const char* name : {"Blur", "Cross blur", "Diagonal blur", "Fire blur", "Motion blur",
                           "Radial blur", "Zoom blur", "Smart blur", "Area blur"}) {
    const int32_t image = NoiseImage(30, 20, colormodergb, 3);
    const std::vector<uint8_t> before = LayerBytes(image);
    // The flag is set before the routine starts, so the very first check for a cancel has to come
    // ahead of any write.
    RunEffect(info, EffectId(name), image, 0, 0, 29, 19, [](tplginfo& r) { r.cancel = 1; });
    EXPECT_TRUE(LayerBytes(image) == before) << name;
    DestroyImage(image);
  }
}

// A selection holding every pixel (Select All) is no selection at all:
// half-transparent results are written as they are, never laid over the
// old pixels.
TEST_F(BlurModuleTest, AFullSelectionGivesTheSameBytesAsNone) {
  for (const char* name : {"Blur", "Gaussian blur", "Motion blur"}) {
    std::vector<uint8_t> results[2];
    for (int32_t selected = 0; selected < 2; ++selected) {
      const int32_t image = NoiseImage(30, 20, colormodergb, 9);
      timage& img = images[image];
      if (selected) {
        img.hasselection = 1;
        img.selx = img.sely = 0;
        img.selwidth = img.width, img.selheight = img.height;
        // The selection takes one byte per pixel with the image's width as row length; 255 is then
        // filled in throughout.
        ASSERT_EQ(AllocateMemory(img.selection, int64_t(img.width) * img.height, img.width), 1);
        const uint8_t all = 255;
        SetMemoryPattern(img.selection, &all, 1);
      }
      RunEffect(info, EffectId(name), image, 0, 0, 29, 19, nullptr);
      results[selected] = LayerBytes(image);
      DestroyImage(image);
    }
    EXPECT_TRUE(results[0] == results[1]) << name;
  }
}

// A host that refuses memory: the run fails with the host's text before
// it writes, the layer and its mask as they were.

TEST_F(BlurModuleTest, ARefusedAllocationEndsTheRunBeforeItWrites) {
  for (const char* name :
       {"Blur", "Cross blur", "Diagonal blur", "Fire blur", "Motion blur", "Radial blur",
        "Zoom blur", "Smart blur", "Area blur", "Depth of field"}) {
    for (const bool heap : {true, false}) {
      const int32_t image = NoiseImage(30, 20, colormodergb, 3);
      // Depth of field needs a mask to run at all, and for the others it shows that a failed run
      // leaves the mask switched on.
      AddLayerMask(image, [](int32_t x, int32_t) { return uint8_t(x * 8); });
      const std::vector<uint8_t> before = LayerBytes(image);
      // Emptied so that the last message can come from this run alone.
      messagequeue.clear();
      RunEffect(info, EffectId(name), image, 0, 0, 29, 19, [&](tplginfo& r) {
        // One of the two allocators is replaced per run, so a routine that checks just one of them
        // is found out.
        if (heap) r.getmem = testing::RefuseMemory;
        else r.allocblock = testing::RefuseBlock;
      });
      // Of the effects listed, these two are expected to fail without a block. For the others a
      // refused block proves nothing, and no result is checked.
      const bool needsblock =
          std::string(name) == "Motion blur" || std::string(name) == "Depth of field";
      if (heap || needsblock) {
        EXPECT_TRUE(LayerBytes(image) == before) << name;
        EXPECT_EQ(images[image].layers[0].maskenabled, 1) << name;
        ASSERT_FALSE(messagequeue.empty()) << name << " " << heap;
        EXPECT_EQ(messagequeue.back(), "Not enough memory to complete the operation...") << name;
      }
      DestroyImage(image);
    }
  }
}

// ---- Depth of field ----------------------------------------------------------

// The literal definition: L kernels, each pixel's level from its mask byte
// in both passes, the taps in the defined order.
void DepthReference(tpicture& t, const std::vector<uint8_t>& mask, trect r, int32_t strength,
                    int32_t quality) {
  // Weights are centred at index 100, so tap i is w[100 + i] for i from -h to h.
  struct tk {
    float w[201];
    int32_t h;
  };
  std::vector<tk> k(static_cast<size_t>(quality));
  // Kernels go from wide to narrow. Strength 40 and quality 50 give a first sigma of 4.0 and steps
  // of 0.08. Sigma is lowered by repeated subtraction, whose float rounding is part of the exact
  // result.
  const float top = float(strength) / 10.0f, step = top / float(quality);
  float sigma = top;
  for (auto& e : k) {
    e.h = BuildGaussianKernelSigma(sigma, e.w);
    sigma -= step;
  }
  auto level = [&](int32_t x, int32_t y) {
    // A single kernel needs no mask, and the formula below would divide by 0. Otherwise mask byte
    // 0 picks the widest kernel and 255 the narrowest: at quality 2 d is 255, so 127 gives level 0
    // and 128 level 1.
    if (quality == 1) return 0;
    const float d = 255.0f / float(quality - 1);
    return std::clamp(PluginRound(float(mask[size_t(y) * t.w + x]) / d), 0, quality - 1);
  };
  // Filters one row or column, with a kernel chosen per output pixel. The results are collected
  // apart from the line, so the taps read unfiltered pixels throughout.
  auto convolve = [&](std::vector<const uint8_t*> line, std::vector<int32_t> levels) {
    const int32_t n = int32_t(line.size());
    std::vector<std::vector<uint8_t>> out;
    for (int32_t j = 0; j < n; ++j) {
      const tk& e = k[size_t(levels[size_t(j)])];
      // Taps before the line come first, then those past its end, then those inside. A float sum
      // depends on this order, and another one could change the last bit and with it a rounded
      // byte.
      std::vector<int32_t> order;
      for (int32_t i = -e.h; i <= e.h; ++i)
        if (j + i < 0) order.push_back(i);
      for (int32_t i = -e.h; i <= e.h; ++i)
        if (j + i > n - 1) order.push_back(i);
      for (int32_t i = -e.h; i <= e.h; ++i)
        if (j + i >= 0 && j + i <= n - 1) order.push_back(i);
      float s[4] = {0, 0, 0, 0};
      for (int32_t i : order) {
        const uint8_t* q = line[size_t(std::clamp(j + i, 0, n - 1))];
        for (int c = 0; c < 3; ++c) {
          const float product = float(q[c]) * e.w[100 + i];  // the table's entry
          s[c] += product;
        }
        // The transparency is turned into opacity for the sum and turned back at the end, so the
        // weights act on opacity.
        const float product = float(255 - q[3]) * e.w[100 + i];
        s[3] += product;
      }
      std::vector<uint8_t> o(4);
      // Rounding in the weights can push a sum slightly above 255; without the limit the byte
      // would wrap to a dark value. For the last byte the same case means full opacity, hence 0.
      for (int c = 0; c < 3; ++c) o[size_t(c)] = s[c] > 255.0f ? 255 : uint8_t(PluginRound(s[c]));
      o[3] = s[3] > 255.0f ? 0 : uint8_t(255 - PluginRound(s[3]));
      out.push_back(o);
    }
    return out;
  };
  // The rows are finished and written back before the columns start, so the second pass filters
  // the first one's result. Both passes stop at the rectangle: taps beyond it repeat its edge
  // pixel.
  for (int32_t y = r.y1; y <= r.y2; ++y) {
    std::vector<const uint8_t*> line;
    std::vector<int32_t> levels;
    for (int32_t x = r.x1; x <= r.x2; ++x)
      line.push_back(t.at(x, y)), levels.push_back(level(x, y));
    const auto out = convolve(line, levels);
    for (int32_t x = r.x1; x <= r.x2; ++x) std::memcpy(t.at(x, y), out[size_t(x - r.x1)].data(), 4);
  }
  for (int32_t x = r.x1; x <= r.x2; ++x) {
    std::vector<const uint8_t*> line;
    std::vector<int32_t> levels;
    for (int32_t y = r.y1; y <= r.y2; ++y)
      line.push_back(t.at(x, y)), levels.push_back(level(x, y));
    const auto out = convolve(line, levels);
    for (int32_t y = r.y1; y <= r.y2; ++y) std::memcpy(t.at(x, y), out[size_t(y - r.y1)].data(), 4);
  }
}

// Packs the mask row by row without gaps, so that DepthReference can index it as y * width + x in
// layer coordinates.
std::vector<uint8_t> MaskBytes(int32_t image) {
  const tlayer& l = images[image].layers[0];
  std::vector<uint8_t> m(size_t(l.width) * l.height);
  for (int32_t y = 0; y < l.height; ++y)
    LayerMaskRowGet(image, 1, 0, y, l.width - 1, &m[size_t(y) * l.width]);
  return m;
}

TEST_F(BlurModuleTest, DepthOfFieldMatchesItsReferenceAndSwitchesTheMaskOff) {
  struct tcase {
    int32_t width, height;
    trect r;
    int32_t strength, quality;
    int32_t maskkind;  // 0 gradient, 1 noise, 2 white
  };
  // The cases include rectangles one pixel wide and one high, where every tap of one pass falls on
  // the same pixel, the largest strength, and few as well as many kernels.
  const tcase cases[] = {
      {90, 60, {0, 0, 89, 59}, 40, 50, 0},  {90, 60, {7, 3, 80, 50}, 200, 100, 1},
      {70, 50, {0, 0, 69, 49}, 35, 7, 1},   {70, 50, {12, 0, 12, 49}, 60, 10, 0},
      {70, 50, {0, 20, 69, 20}, 60, 3, 1},  {300, 40, {0, 0, 299, 39}, 90, 2, 0},
      {70, 50, {0, 0, 69, 49}, 120, 25, 2},
  };
  for (const tcase& c : cases) {
    const int32_t image = NoiseImage(c.width, c.height, colormodergb, uint32_t(c.strength));
    uint32_t seed = 99;
    AddLayerMask(image, [&](int32_t x, int32_t y) {
      seed = seed * 1664525u + 1013904223u;
      // The gradient reaches exactly 0 and 255 at the two sides and so passes through the levels
      // in order; noise makes the level jump between neighbours; white uses the narrowest kernel
      // alone.
      return c.maskkind == 0   ? uint8_t(x * 255 / (c.width - 1))
             : c.maskkind == 1 ? uint8_t(seed >> 24)
                               : uint8_t(255);
    });
    tpicture want = Picture(image);
    // Read back from the layer instead of computed again, so the reference uses the very bytes the
    // effect finds.
    const std::vector<uint8_t> mask = MaskBytes(image);
    RunEffect(info, EffectId("Depth of field"), image, c.r.x1, c.r.y1, c.r.x2, c.r.y2,
              [&](tplginfo& r) {
                SetValue(r, 0, c.strength);
                SetValue(r, 1, c.quality);
              });
    DepthReference(want, mask, c.r, c.strength, c.quality);
    EXPECT_TRUE(LayerBytes(image) == want.p)
        << "strength " << c.strength << " quality " << c.quality << " rect " << c.r.x1;
    // The mask stays, switched off.
    EXPECT_EQ(images[image].layers[0].maskpresent, 1);
    EXPECT_EQ(images[image].layers[0].maskenabled, 0);
    EXPECT_TRUE(MaskBytes(image) == mask);
    DestroyImage(image);
  }
}

TEST_F(BlurModuleTest, DepthOfFieldAtQualityOneIsGaussianBlurAndAnyThreadCountAgrees) {
  for (const int32_t strength : {1, 40, 133, 200}) {
    const int32_t image = NoiseImage(120, 70, colormodergb, uint32_t(strength));
    // The same seed and size give both images the same noise, which makes their results
    // comparable.
    const int32_t twin = NoiseImage(120, 70, colormodergb, uint32_t(strength));
    AddLayerMask(image, [](int32_t x, int32_t y) { return uint8_t((x * 7 + y * 13) & 255); });
    RunEffect(info, EffectId("Gaussian blur"), twin, 2, 1, 110, 66,
              [&](tplginfo& r) { SetValue(r, 0, strength); });
    RunEffect(info, EffectId("Depth of field"), image, 2, 1, 110, 66, [&](tplginfo& r) {
      SetValue(r, 0, strength);
      // With one level the mask has no influence and the single sigma is strength / 10. The mask
      // is patterned so that any use of it would show.
      SetValue(r, 1, 1);
    });
    EXPECT_TRUE(LayerBytes(image) == LayerBytes(twin)) << strength;
    DestroyImage(image);
    DestroyImage(twin);
  }
  // Threads and the plain row forms give the one-thread bytes.
  const int32_t image = NoiseImage(301, 150, colormodergb, 4);
  AddLayerMask(image, [](int32_t x, int32_t y) { return uint8_t(x * 255 / 300); });
  const std::vector<uint8_t> before = LayerBytes(image);
  std::vector<uint8_t> one;
  // The first entry supplies the bytes to compare with. The last switches the vector forms off; on
  // a machine without them all four runs use the plain ones.
  for (const auto& [threads, vector] : {std::pair{1, true}, {3, true}, {8, true}, {2, false}}) {
    for (int32_t y = 0; y < 150; ++y)
      LayerRowPut(image, 1, 0, y, 300, const_cast<uint8_t*>(before.data()) + y * 301 * 4);
    // Each run ends with the mask switched off, so it goes back on along with the pixels to give
    // every run the same start.
    images[image].layers[0].maskenabled = 1;
    effectthreads = threads;
    colorops_avx2 = vector && wasavx2;
    RunEffect(info, EffectId("Depth of field"), image, 0, 0, 300, 149, nullptr);
    if (one.empty()) one = LayerBytes(image);
    else EXPECT_TRUE(LayerBytes(image) == one) << threads << " " << vector;
  }
  DestroyImage(image);
}

// The routine runs on a thread of its own; its end switches the mask off
// only when the host's step procedure sees the finished flag.
int32_t watchedimage = 0, maskafterworker = -1;
// A plain function without captures, which is why it works with globals. Joining before the mask
// is read places that read after the routine's end and before control returns to the host.
intptr_t JoinedWorker(tplgroutine routine, int32_t n) {
  std::thread worker(routine, n);
  worker.join();
  maskafterworker = images[watchedimage].layers[0].maskenabled;
  return 1;
}

TEST_F(BlurModuleTest, TheMaskGoesOffOnTheHostsThreadWithTheFinish) {
  watchedimage = NoiseImage(40, 30, colormodergb, 6);
  AddLayerMask(watchedimage, [](int32_t x, int32_t) { return uint8_t(x * 6); });
  // A value the flag does not take, so the check for 1 also proves that JoinedWorker was called.
  maskafterworker = -1;
  RunEffect(info, EffectId("Depth of field"), watchedimage, 0, 0, 39, 29,
            [](tplginfo& r) { r.startworker = JoinedWorker; });
  // Still 1 after the worker and 0 after the run: the change belongs to the host's finishing step,
  // not to the routine.
  EXPECT_EQ(maskafterworker, 1) << "written by the worker";
  EXPECT_EQ(images[watchedimage].layers[0].maskenabled, 0);
  DestroyImage(watchedimage);
}

TEST_F(BlurModuleTest, DepthOfFieldWithoutAMaskBuildsNoListAndChangesNothing) {
  const int32_t image = NoiseImage(30, 20, colormodergb, 8);
  const std::vector<uint8_t> before = LayerBytes(image);
  messagequeue.clear();
  RunEffect(info, EffectId("Depth of field"), image, 0, 0, 29, 19, [](tplginfo& r) {
    // The callback still runs without a mask, and the record shows an empty list.
    EXPECT_EQ(r.paramcount, 0);
    EXPECT_EQ(r.status, 0);
  });
  ASSERT_FALSE(messagequeue.empty());
  // The first message is compared, so later ones do not matter.
  EXPECT_EQ(messagequeue.front(), "Please add depth map (layer mask) to this layer to proceed.");
  EXPECT_TRUE(LayerBytes(image) == before);
  // Cancelled before its first row: layer and mask as they were.
  AddLayerMask(image, [](int32_t x, int32_t) { return uint8_t(x * 8); });
  RunEffect(info, EffectId("Depth of field"), image, 0, 0, 29, 19,
            [](tplginfo& r) { r.cancel = 1; });
  EXPECT_TRUE(LayerBytes(image) == before);
  // A cancelled run must not count as finished, or the mask would be switched off with nothing
  // blurred.
  EXPECT_EQ(images[image].layers[0].maskenabled, 1);
  DestroyImage(image);
}

}  // namespace
}  // namespace tobra
