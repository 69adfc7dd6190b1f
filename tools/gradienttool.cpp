/*
 * Paints a gradient over the current layer's pixels, its mask or the selection, from a line the
 * user drags on the screen. render_gradient follows the drag, saves an undo step, lays the active
 * gradient's stops into a ramp table and hands both to RenderGradient. There the ramp is converted
 * once to the image's pixel form, and PaintRows asks a row function for the ramp entry of each
 * pixel, with -1 for a pixel left alone. The row functions know nothing of colours, and PaintRows
 * knows nothing of shapes. Transparency runs from 0 for opaque to 255 for fully transparent.
 */
#include "tools/gradienttool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/pixel_rows.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/os_events.h"
#include "tools/paintcolor.h"
#include "platform/screen/os_mouse.h"
#include "system/config_keys.h"
#include "system/lookup_tables.h"
#include "system/progress.h"
#include "toolkit/desktop.h"
#include "tools/toolsettings.h"

namespace tobra {

namespace {

// Radians per degree: multiply to get radians, divide to get degrees.
constexpr float degree = 3.14159265358979f / 180.0f;

// The order red, green, blue, transparency is also the byte order of a ramp entry.
uint8_t StopValue(const tgradpoint& p, int32_t c) {
  return c == 0 ? p.red : c == 1 ? p.green : c == 2 ? p.blue : p.transparency;
}

// Stops k, k+1 laid into entries RoundFloat(position * scale) of table
// (last entry at most limit), each segment one step short of its end
// colour, then the entries before the first stop and after the last given
// the end colours (the stops need not reach 0 and 100 percent).
void LayStops(const tgradient& g, float scale, int32_t limit, uint8_t* table) {
  // The stored count is clamped so that the loops stay within the stops array.
  const int32_t count = std::clamp<int32_t>(g.count, 0, maxgradientstops);
  // A gradient without stops gives zero bytes throughout, which is opaque black.
  if (count < 1) {
    std::memset(table, 0, size_t(limit + 1) * 4);
    return;
  }
  auto at = [&](int32_t k) {
    return std::clamp(RoundFloat(float(g.stops[k].position) * scale), 0, limit);
  };
  for (int32_t k = 0; k + 1 < count; ++k) {
    const int32_t j0 = at(k), j1 = at(k + 1);
    for (int32_t c = 0; c < 4; ++c) {
      float v = StopValue(g.stops[k], c);
      // The + 1 leaves the end colour to the next segment, which starts on the same entry and
      // overwrites it. From 0 to 255 over entries 0 to 4 the step is 51, giving 0, 51, 102, 153,
      // 204. It also keeps the divisor at 1 when two stops fall on one entry.
      const float step = (float(StopValue(g.stops[k + 1], c)) - v) / float(j1 - j0 + 1);
      for (int32_t j = j0; j <= j1; ++j) {
        table[size_t(j) * 4 + c] = uint8_t(std::clamp(RoundFloat(v), 0, 255));
        v += step;
      }
    }
  }
  const int32_t first = at(0), last = at(count - 1);
  for (int32_t c = 0; c < 4; ++c) {
    for (int32_t j = 0; j < first; ++j) table[size_t(j) * 4 + c] = StopValue(g.stops[0], c);
    // A single stop has no segment, so its own entry is still unwritten and the fill has to begin
    // there. Otherwise it begins after the last segment.
    const int32_t from = count == 1 ? first : last + 1;
    for (int32_t j = from; j <= limit; ++j)
      table[size_t(j) * 4 + c] = StopValue(g.stops[count - 1], c);
  }
}

// The smooth colour flow: the curve (0,0) (0,255) (255,255) (255,255).
const uint8_t* SmoothTable() {
  // Built at the first call and kept; the linear and circular rows share it.
  static uint8_t table[256];
  static bool built = false;
  if (!built) {
    BuildCurveTable(0, 0, 0, 255, 255, 255, 255, 255, table);
    built = true;
  }
  return table;
}

bool LiveImage(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

// Indexes images without a check of its own, so LiveImage has to have accepted the number before.
bool HasWindow(int32_t image) {
  const int32_t w = images[image].window;
  return w >= 1 && w <= maxwindows && windows[w].inuse;
}

// The ramp in the edit target's pixel form: each entry as a pixel of the
// image's layout and its transparency, and laid over a transparent pixel.
struct tramppixels {
  // Stays -1 when the image's format has no layout; the tables are then empty and RenderGradient
  // gives up.
  int32_t li = -1, ps = 0;
  std::vector<uint8_t> colour, alone;  // gradientrampsize pixels each
  uint8_t t[gradientrampsize] = {};
  uint8_t clear[16] = {};  // a fully transparent pixel
};

// Does the conversion and the laying over a clear pixel once per ramp entry, so that PaintRows
// mostly copies. The colour table serves the mask and the selection, the alone table serves the
// layer.
void PrepareRamp(const timage& img, bool layer, const tgradientramp& ramp, tramppixels& rp) {
  rp.li = PixelLayoutIndex(img.colormode, img.channelsize);
  if (rp.li < 0) return;
  rp.ps = pixellayouts[rp.li].pixelsize;
  rp.colour.assign(size_t(gradientrampsize) * rp.ps, 0);
  rp.alone.assign(rp.colour.size(), 0);
  LayerFillPattern(img, 255, 255, 255, 255, rp.clear);
  for (int32_t i = 0; i < gradientrampsize; ++i) {
    uint8_t* p = &rp.colour[size_t(i) * rp.ps];
    uint8_t px[16] = {};
    if (layer) {
      // The pixel is made opaque here; the entry's transparency is kept apart in rp.t and used as
      // the weight when the pixel is laid over another.
      ColorFromRGB8(img.colormode, img.channelsize, ramp[i][0], ramp[i][1], ramp[i][2], 0, px);
    } else {
      // The mask and the selection take the entry's grey.
      GreyToPixel(img, uint8_t((ramp[i][0] + ramp[i][1] + ramp[i][2]) / 3), px);
    }
    std::memcpy(p, px, size_t(rp.ps));
    rp.t[i] = ramp[i][3];
    uint8_t over[16];
    std::memcpy(over, rp.clear, 16);
    layrules[rp.li](over, px, rp.t[i], over);
    std::memcpy(&rp.alone[size_t(i) * rp.ps], over, size_t(rp.ps));
  }
}

// One row of the gradient: entry[x] (or -1 for an unchanged pixel) for x
// in 0..width-1.
using trowfill = void (*)(const void* state, int32_t y, int32_t width, int32_t* entries);

// x0, y0 is the drag's start, cx, cy half its extent, ca and sa the cosine and sine of its angle,
// and L its length, which must not be 0 because LinearRow divides by it.
struct tlinear {
  float x0, y0, cx, cy, ca, sa, L;
  bool ends, smooth;
};
void LinearRow(const void* p, int32_t y, int32_t width, int32_t* e) {
  const tlinear& s = *static_cast<const tlinear*>(p);
  const uint8_t* smooth = SmoothTable();
  const float dy = float(y) - s.y0 - s.cy;
  // The positions of a run first, in a loop of plain float steps the
  // compiler lays side by side (the same steps, so the same bits).
  constexpr int32_t run = 256;
  float v[run];
  for (int32_t x0 = 0; x0 < width; x0 += run) {
    const int32_t n = std::min(run, width - x0);
    for (int32_t k = 0; k < n; ++k) {
      const float dx = float(x0 + k) - s.x0 - s.cx;
      // Projects the pixel, measured from the drag's middle, onto the drag's direction; dy is
      // added because screen rows run downwards while the angle runs upwards. For a drag from x 0
      // to 100 on one row, cx is 50: x 0 gives 4095 and so entry 0, x 100 gives 0 and so entry
      // 4095.
      v[k] = (s.L / 2 - dx * s.ca + dy * s.sa) * 4095.0f / s.L;
    }
    for (int32_t k = 0; k < n; ++k) {
      int32_t i = RoundFloat(v[k]);
      if (i < 0 || i > 4095) {
        // Beyond the ends of the drag a pixel is left alone, or held at the end colour when the
        // ends are drawn.
        if (!s.ends) {
          e[x0 + k] = -1;
          continue;
        }
        i = std::clamp(i, 0, 4095);
      }
      // The 4096 positions go through a 256 entry table and back, so the result is a multiple of
      // 16 and at most 4080. Smoothed entries therefore run from 15 to 4095.
      if (s.smooth) i = smooth[i >> 4] << 4;
      e[x0 + k] = 4095 - i;
    }
  }
}

// q is the squared radius divided by 4095, which turns a squared distance into a ramp entry
// without a square root.
struct tcircular {
  int32_t ax, ay, r;
  float q;
  bool ends, smooth;
};
void CircularRow(const void* p, int32_t y, int32_t width, int32_t* e) {
  const tcircular& s = *static_cast<const tcircular*>(p);
  const uint8_t* smooth = SmoothTable();
  const int32_t dy = y - s.ay;
  for (int32_t x = 0; x < width; ++x) {
    const int32_t dx = x - s.ax;
    // This test also keeps dx and dy within the radius before they are squared.
    if (std::abs(dx) > s.r || std::abs(dy) > s.r) {
      // Outside the circle's square only the end colour is drawn.
      e[x] = s.ends ? 4095 : -1;
      continue;
    }
    // The entry grows with the square of the distance: with radius 100, a pixel 50 away gets 2500
    // / 2.442, about entry 1024, a quarter of the ramp. With radius 0 just the centre pixel comes
    // here, and the test avoids dividing by a q of 0.
    int32_t i = s.r == 0 ? 0 : std::max(RoundFloat(float(dx * dx + dy * dy) / s.q), 0);
    // These are the corners of the square, which lie outside the circle.
    if (i > 4095) {
      if (!s.ends) {
        e[x] = -1;
        continue;
      }
      i = 4095;
    }
    if (s.smooth) i = smooth[i >> 4] << 4;
    e[x] = i;
  }
}

// The corners are ordered, x0 <= x1 and y0 <= y1, and both belong to the box.
struct trectangular {
  int32_t x0, y0, x1, y1, n;
  std::vector<int32_t> rings;  // the entry of ring k from the outside
  bool ends;
};
void RectangularRow(const void* p, int32_t y, int32_t width, int32_t* e) {
  const trectangular& s = *static_cast<const trectangular*>(p);
  for (int32_t x = 0; x < width; ++x) {
    if (x < s.x0 || x > s.x1 || y < s.y0 || y > s.y1) {
      e[x] = s.ends ? 4095 : -1;
      continue;
    }
    // The ring is the distance to the nearest side. In a box from (0,0) to (10,6) the pixel (4,2)
    // has distances 4, 6, 2 and 4, so it lies in ring 2.
    const int32_t ring = std::min({x - s.x0, s.x1 - x, y - s.y0, s.y1 - y});
    e[x] = ring < s.n ? s.rings[size_t(ring)] : -1;
  }
}

// offset is the drag's angle expressed in ramp entries.
struct tangle {
  int32_t x0, y0;
  float offset;
};
void AngleRow(const void* p, int32_t y, int32_t width, int32_t* e) {
  const tangle& s = *static_cast<const tangle*>(p);
  float fy = float(y - s.y0);
  // A zero would divide by zero below, or fit none of the strict quadrant tests; 0.1 puts the
  // pixel just inside a quadrant.
  if (fy == 0) fy = 0.1f;
  for (int32_t x = 0; x < width; ++x) {
    float fx = float(x - s.x0);
    if (fx == 0) fx = 0.1f;
    const float t = std::atan(fy / fx) / degree;
    // The arctangent covers half a turn, so the signs of fx and fy pick the quadrant. With rows
    // running downwards, the angle grows clockwise on the screen.
    const float a = fx > 0 && fy > 0   ? t
                    : fx > 0 && fy < 0 ? 360 - std::fabs(t)
                    : fx < 0 && fy > 0 ? 180 - std::fabs(t)
                                       : 180 + t;
    // One degree is 2.8444 * 4, about 11.38 entries, so 90 degrees is entry 1024 and a full turn
    // just under 4096. The drag's angle counts the other way round, so adding it puts the ramp's
    // seam along the drag.
    float v = std::clamp(a * 2.8444f * 4.0f, 0.0f, 4095.0f) + s.offset;
    while (v < 0) v += 4096;
    while (v > 4095) v -= 4096;
    // A sum between 4095 and 4096 comes out of the wrap slightly below 0, and the clamp brings it
    // back to entry 0.
    e[x] = std::clamp(int32_t(std::nearbyint(v)), 0, 4095);
  }
}

// Every row of the image through fill: on the layer laid over a transparent
// row and composited into the layer row as a merged layer would be; on the
// mask and the selection laid straight over the target's row.
void PaintRows(int32_t image, const tramppixels& rp, trowfill fill, const void* state) {
  // The caller must have checked the image, its current layer and rp.li, since all three are used
  // as indices here.
  timage& img = images[image];
  const int32_t w = img.width, h = img.height, ps = rp.ps, layer = img.currentlayer;
  const bool onlayer = img.edittarget == editpixels;
  std::vector<uint8_t> row(size_t(w) * ps), top(onlayer ? row.size() : 0);
  std::vector<int32_t> entries(static_cast<size_t>(w));
  // The tool's opacity in percent as a transparency: 100 gives 0, 40 gives 255 - 102 = 153. It
  // applies to the layer; on the mask and the selection the entry's own transparency is the sole
  // weight.
  const toverlayer over{false, 255 - RoundFloat(float(std::clamp(ToolOpacity, 1, 100)) * 2.55f)};
  const tlayrule rule = layrules[rp.li];
  for (int32_t y = 0; y < h; ++y) {
    ProgressUpdate(y, h - 1);
    fill(state, y, w, entries.data());
    LayerRowGet(image, layer, 0, y, w - 1, row.data());
    if (onlayer) {
      // A copy of a known size is a move, not a call per pixel.
      if (ps == 4) {
        for (int32_t x = 0; x < w; ++x) {
          const int32_t i = entries[size_t(x)];
          // An unchanged pixel becomes a clear one, so the whole row can be laid over at once.
          std::memcpy(&top[size_t(x) * 4], i < 0 ? rp.clear : &rp.alone[size_t(i) * 4], 4);
        }
      } else {
        for (int32_t x = 0; x < w; ++x) {
          const int32_t i = entries[size_t(x)];
          std::memcpy(&top[size_t(x) * ps], i < 0 ? rp.clear : &rp.alone[size_t(i) * ps],
                      size_t(ps));
        }
      }
      // The paint mode has to come before the laying over, while row still holds the layer's old
      // pixels.
      if (PaintMode != blendnormal && layoutrows[rp.li].blend)
        layoutrows[rp.li].blend(image, top.data(), row.data(), 0, y, w, PaintMode);
      layoutrows[rp.li].over(over, w, row.data(), top.data(), nullptr);
    } else {
      for (int32_t x = 0; x < w; ++x) {
        const int32_t i = entries[size_t(x)];
        if (i < 0) continue;
        uint8_t* px = &row[size_t(x) * ps];
        rule(px, &rp.colour[size_t(i) * ps], rp.t[i], px);
      }
    }
    LayerRowPut(image, layer, 0, y, w - 1, row.data());
  }
}

}  // namespace

void BuildGradientRamp(const tgradient& g, int32_t repeat, int32_t cycling, tgradientramp& ramp) {
  // A stored repeat of 0 or below would divide by zero.
  repeat = std::clamp(repeat, 1, 16);
  // N is the last entry of one copy of the gradient. With 4096 entries and repeat 3 it is 1364, so
  // three copies fill entries 0 to 4094 and one entry is left over.
  const int32_t N = gradientrampsize / repeat - 1;
  std::memset(ramp, 0, sizeof(tgradientramp));
  // The first copy is laid straight from the stops, and the loop below reads the others from it. A
  // stop at 100 percent comes to N + 1 and is held at N.
  LayStops(g, float(N + 1) / 100.0f, N, &ramp[0][0]);
  int32_t src = 0, rep = 1;
  for (int32_t j = N + 1; j < gradientrampsize; ++j) {
    // With cycling 2, every second copy runs backwards, so neighbouring copies meet in the same
    // colour.
    const int32_t from = cycling == 2 && (rep & 1) ? N - src : src;
    std::memcpy(ramp[j], ramp[from], 4);
    if (++src > N) {
      ++rep;
      // Entries left over after the last copy repeat its end colour; with cycling 2 they carry on
      // the back and forth run instead.
      src = (cycling == 2 ? rep > repeat : rep >= repeat) ? N : 0;
    }
  }
}

// The count is raised to at least 32 whatever is asked, so steps needs room for 4 bytes times the
// clamped count, never less than 128.
void BuildGradientSteps(const tgradient& g, int32_t count, uint8_t* steps) {
  count = std::clamp(count, 32, 1024);
  LayStops(g, float(count - 1) / 100.0f, count - 1, steps);
}

// ActiveGradient is 1-based; a number outside the table gives null. The pointer leads into
// GradientTable and holds as long as the table is not changed.
const tgradient* ActiveGradientOrNil() {
  if (ActiveGradient < 1 || ActiveGradient > int32_t(GradientTable.size())) return nullptr;
  return &GradientTable[size_t(ActiveGradient - 1)];
}

// The result is one static record: the address stays the same between calls, and a later call may
// change what it holds. Null means there is no active gradient.
tplggradient* ModuleGradient() {
  static tplggradient shown;
  const tgradient* g = ActiveGradientOrNil();
  if (g == nullptr) return nullptr;
  tplggradient r{};
  const size_t name = std::min<size_t>(g->name.size(), sizeof r.name);
  r.namelength = uint8_t(name);
  std::memcpy(r.name, g->name.data(), name);
  r.count = uint8_t(std::min<int32_t>(g->count, TOBRA_GRADIENT_MAXSTOPS));
  coloruniv paint[2] = {};
  GetPaintColorPixel(1, colormodergb, 1, paint[0]);
  GetPaintColorPixel(2, colormodergb, 1, paint[1]);
  for (int32_t i = 0; i < r.count; ++i) {
    const tgradpoint& p = g->stops[i];
    tplggradpoint& q = r.stops[i];
    q = {p.position, p.red, p.green, p.blue, p.transparency, p.source};
    // Stops tied to the foreground or background take that paint's present colour but keep their
    // own transparency and source. The other stops are marked as fixed.
    if (p.source == gradsourceforeground || p.source == gradsourcebackground) {
      const coloruniv& c = paint[p.source - 1];
      q.red = c.rgb8.red, q.green = c.rgb8.green, q.blue = c.rgb8.blue;
    } else {
      q.source = plggradfixed;
    }
  }
  // The shown record is written only when something differs, so it stays untouched while the
  // gradient and the paints do.
  if (std::memcmp(&r, &shown, sizeof r) != 0) shown = r;
  return &shown;
}

// Tries all 360 whole degrees, places a point at distance d along each and keeps the one nearest
// to (x1, y1). Angles run counterclockwise from the right. Ties keep the lowest angle: for a drag
// 10 pixels straight up, 88 degrees already rounds to the target pixel and is returned. With d 0
// the result is 0.
int32_t NearestWholeDegree(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float d,
                           bool evenhalves) {
  int32_t best = 10000, angle = 0;
  for (int32_t i = 0; i < 360; ++i) {
    const float c = std::cos(float(i) * degree) * d, s = std::sin(float(i) * degree) * d;
    // The two roundings treat halves differently: nearbyint takes them to the even neighbour in
    // the default rounding mode.
    const int32_t px = x0 + (evenhalves ? int32_t(std::nearbyint(c)) : RoundFloat(c));
    const int32_t py = y0 - (evenhalves ? int32_t(std::nearbyint(s)) : RoundFloat(s));
    const int32_t dist = std::abs(px - x1) + std::abs(py - y1);
    if (dist < best) best = dist, angle = i;
  }
  return angle;
}

// Returns false with nothing painted when the image, layer, edit target or pixel layout does not
// fit, or when a linear or angle gradient has no length. It saves no undo state; that is the
// caller's part.
bool RenderGradient(int32_t image, int32_t kind, const tgradientramp& ramp, int32_t x0, int32_t y0,
                    int32_t x1, int32_t y1, int32_t radius) {
  if (!LiveImage(image)) return false;
  timage& img = images[image];
  if (img.currentlayer < 1 || img.currentlayer > img.layercount || img.edittarget < editpixels)
    return false;
  tramppixels rp;
  if (kind == gradientrectangular) {
    // The rings are laid at whole opacity percents, as rectangle fills are.
    static tgradientramp rings;
    // Worked on as a copy, so the caller's ramp keeps its exact transparencies.
    std::memcpy(rings, ramp, sizeof rings);
    for (auto& e : rings) {
      // Transparency 100 is 39 percent, so opacity 61, which comes back as 255 - 156 = 99.
      const int32_t opacity = std::clamp(100 - RoundFloat(float(e[3]) / 2.55f), 0, 100);
      e[3] = uint8_t(255 - (opacity * 255 + 49) / 100);
    }
    PrepareRamp(img, img.edittarget == editpixels, rings, rp);
  } else {
    PrepareRamp(img, img.edittarget == editpixels, ramp, rp);
  }
  if (rp.li < 0) return false;
  const bool ends = GradientDrawEnds != 0, smooth = GradientSmooth != 0;
  const float L = std::sqrt(float(x1 - x0) * float(x1 - x0) + float(y1 - y0) * float(y1 - y0));
  switch (kind) {
    case gradientcircular: {
      tcircular s{x0, y0, std::max(radius, 0), 0, ends, smooth};
      s.q = float(s.r) * float(s.r) / 4095.0f;
      PaintRows(image, rp, CircularRow, &s);
      return true;
    }
    case gradientrectangular: {
      trectangular s{
          std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1), 0, {}, ends};
      const int32_t span =
          s.x1 - s.x0 > s.y1 - s.y0 ? s.y1 - s.y0 : s.x1 - s.x0;  // the shorter side's
      // Enough rings for the middle of the box: a shorter span of 6 has rings 0 to 3, and n is 4.
      s.n = (span + 1) / 2 + 1;
      const float step = 4095.0f / float(s.n);
      // The outermost ring takes the ramp's end, the same entry as the surroundings when the ends
      // are drawn. With 4 rings the step is 1023.75 and the entries are 4095, 3071, 2048 and 1024.
      float pos = 4095;
      for (int32_t k = 0; k < s.n; ++k, pos -= step)
        s.rings.push_back(std::clamp(int32_t(std::nearbyint(pos)), 0, 4095));
      PaintRows(image, rp, RectangularRow, &s);
      return true;
    }
    case gradientangle: {
      // A drag without length has no direction to turn the ramp to.
      if (L == 0) return false;
      const int32_t a = NearestWholeDegree(x0, y0, x1, y1, L, false);
      const tangle s{x0, y0, float(a) * 2.8444f * 4.0f};
      PaintRows(image, rp, AngleRow, &s);
      return true;
    }
    // Takes any kind not named above as linear.
    default: {
      if (L == 0) return false;
      const float a = float(NearestWholeDegree(x0, y0, x1, y1, L, false)) * degree;
      const tlinear s{float(x0),
                      float(y0),
                      float((x1 - x0 + 1) / 2),
                      float((y1 - y0 + 1) / 2),
                      std::cos(a),
                      std::sin(a),
                      L,
                      ends,
                      smooth};
      PaintRows(image, rp, LinearRow, &s);
      return true;
    }
  }
}

// Runs the whole drag in its own message loop and returns when the gradient is painted or given
// up. Start and end are kept in screen coordinates during the drag and converted to image pixels
// after it.
void render_gradient(int32_t image, int32_t ax, int32_t ay) {
  if (!LiveImage(image)) return;
  timage& img = images[image];
  const bool window = HasWindow(image);
  trect view{0, 0, 0, 0};
  if (window) {
    const twinrecord& w = windows[img.window];
    view = {w.x1 + w.viewx1, w.y1 + w.viewy1, w.x1 + w.viewx2, w.y1 + w.viewy2};
  }
  SetMouseCursor(cursorcross);
  // The drag starts where the button went down: the pointer may have moved
  // on while the press was on its way here (a poll of the buttons takes in
  // the moves queued behind it).
  int32_t sx, sy;
  ImageToScreen(image, ax, ay, sx, sy);
  int32_t ex = sx, ey = sy;
  // Each drawing or erasing is clipped to the image's view and does nothing without a window. It
  // uses the current ex and ey, so the old line has to be erased before they change.
  auto band = [&](bool draw) {
    if (!window) return;
    PushClip(view.x1, view.y1, view.x2, view.y2);
    if (draw) SaveRubberLine(sx, sy, ex, ey);
    else EraseRubberLine();
    PopClip();
  };
  band(true);
  // The pointer's samples are taken one by one, so that a quick drag ends
  // where the button went up.
  ClearStrokeSamples();
  // Has to be set back to 0 on both ways out of the loop.
  strokerecording = 1;
  for (bool first = true;; first = false) {
    // A press already released (or none held) ends at once: the waiting
    // pump runs only while the button is down.
    if (first || !strokesamples.empty() || !MouseButton(1)) ProcessPendingMessages();
    else processmessages();
    int32_t qx, qy, left, right;
    float pressure;
    ReadStrokeSample(qx, qy, left, right, pressure);
    // A quit request counts as a release, so the loop cannot hold up the program's end.
    if (quitrequested) left = 0;
    const float d = std::sqrt(float(qx - sx) * float(qx - sx) + float(qy - sy) * float(qy - sy));
    int32_t angle = NearestWholeDegree(sx, sy, qx, qy, d, true);
    // Ctrl keeps the line upright, Alt keeps it level. Distance and angle were taken before this,
    // from the pointer's real position.
    if (CtrlDown()) qx = sx;
    if (AltDown()) qy = sy;
    // Shift turns the line to the nearest of the eight directions and keeps its length: 100
    // degrees becomes 90. At an angle already on one of them the pointer's own position is kept.
    if (ShiftDown()) {
      int32_t k = 0;
      for (int32_t c = 45; c <= 315; c += 45)
        if (std::abs(angle - c) < std::abs(angle - k)) k = c;
      if (k != angle) {
        qx = sx + int32_t(std::nearbyint(std::cos(float(k) * degree) * d));
        qy = sy - int32_t(std::nearbyint(std::sin(float(k) * degree) * d));
        angle = k;
      }
    }
    int32_t ix0, iy0, ix1, iy1;
    ScreenToImage(image, sx, sy, ix0, iy0);
    ScreenToImage(image, qx, qy, ix1, iy1);
    ShowToolTextReadout(std::to_string(ix0) + "," + std::to_string(iy0) + "  " +
                        std::to_string(ix1) + "," + std::to_string(iy1) +
                        "px  angle: " + std::to_string(angle) + " deg");
    // The right button cancels. Nothing has been saved or painted yet, so it is enough to remove
    // the line and stop recording; the call then waits until button 3 is up.
    if (right) {
      band(false);
      strokerecording = 0;
      ClearStrokeSamples();
      SetMouseCursor(cursorarrow);
      while (MouseButton(3) && !quitrequested) processmessages();
      return;
    }
    if (qx != ex || qy != ey) {
      band(false);
      ex = qx, ey = qy;
      const int32_t oldx = img.scrollx, oldy = img.scrolly;
      if (window) AutoScrollView(image, ex, ey);
      // When the view scrolls, the start moves the other way so that it stays on its image pixel:
      // 20 pixels of scroll take 20 from sx.
      sx -= img.scrollx - oldx, sy -= img.scrolly - oldy;
      UpdatePointerReadouts(ex, ey);
      band(true);
    }
    // Tested last, so the position of the release itself still becomes the end of the line.
    if (!left) break;
  }
  strokerecording = 0;
  ClearStrokeSamples();
  band(false);
  SetMouseCursor(cursorarrow);
  // A press without movement paints nothing and leaves no undo step.
  if (sx == ex && sy == ey) return;
  const tgradient* g = ActiveGradientOrNil();
  if (g == nullptr || img.currentlayer < 1 || img.currentlayer > img.layercount) return;
  int32_t x0, y0, x1, y1;
  ScreenToImage(image, sx, sy, x0, y0);
  ScreenToImage(image, ex, ey, x1, y1);
  // The circle's radius is the drag's length on the screen at the view's zoom.
  int32_t r =
      RoundFloat(std::sqrt(float(ex - sx) * float(ex - sx) + float(ey - sy) * float(ey - sy)));
  // A positive zoom enlarges and a negative one reduces: 300 screen pixels are 100 image pixels at
  // zoom 3 and 600 at zoom -2.
  if (img.zoom > 0) r /= img.zoom;
  else if (img.zoom < 0) r *= -img.zoom;
  const int32_t kind = std::clamp(ToolGradient, 1, 4);
  // The circle is centred on the pressed pixel itself, not on one converted back from the screen.
  if (kind == gradientcircular) x0 = ax, y0 = ay;
  // Has to come before the painting, and covers the whole image because the rows are painted at
  // full size. A failed render takes this step back below.
  SaveState(image, img.currentlayer, 1, 0, 0, img.width - 1, img.height - 1, "gradient");
  static tgradientramp ramp;
  BuildGradientRamp(*g, GradientRepeat, GradientCycling2, ramp);
  ProgressStart("Creating gradient");
  SetMouseCursor(cursorwait);
  const bool done = RenderGradient(image, kind, ramp, x0, y0, x1, y1, r);
  SetMouseCursor(cursorarrow);
  RefreshStatusBar();
  if (!done) {
    UndoLastStep(image);
    return;
  }
  // Reached after a successful render only, so a failed one does not mark the image as changed.
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
  InvalidateImage(image);
  waitwhilerender(image);
}

// The right button starts nothing here; during a drag it cancels.
void GradientPress(int32_t image, int32_t x, int32_t y, float, float, bool right) {
  if (right) return;
  render_gradient(image, x, y);
}

}  // namespace tobra
