// Super Nova, a star burst of coloured rays blended over the picture, and
// Feedback, nested fading copies of the work rectangle inside itself.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "effects/modulehsv.h"
#include "effects/plasma.h"
#include "effects/render.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"

namespace tobra {
namespace render {

namespace {

constexpr int32_t chunklines = 16;
// The ray table covers the full circle in 4096 entries, about 11.4 to a degree. ApplySuperNova's
// angle lookup relies on this size.
constexpr int32_t raycount = 4096;

// With the default rounding mode, halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
inline int32_t Nearest(float x) { return int32_t(std::nearbyint(x)); }
inline int32_t Nearest(double x) { return int32_t(std::nearbyint(x)); }

bool Begin(tplgsdk& sdk, int32_t n, teffectrun& run) {
  return BeginEffectRun(sdk, n, run) && run.layout == layoutrgb8 && sdk.getrow && sdk.putrow &&
         sdk.blendpixel;
}

// The cubic curve's point at t, control points (0, 0), (0, 255), (255, 255),
// (255, 255), in single precision.
void FalloffPoint(float t, int32_t& x, int32_t& y) {
  const float u = 1.0f - t;
  // The four weights sum to 1. At t = 0.5 they are 1/8, 3/8, 3/8, 1/8, which gives x = 127.5 and y
  // = 223.1, so y climbs well ahead of x.
  const float w[4] = {u * u * u, 3.0f * u * u * t, 3.0f * u * t * t, t * t * t};
  const float cx[4] = {0, 0, 255, 255}, cy[4] = {0, 255, 255, 255};
  float sx = 0, sy = 0;
  for (int32_t i = 0; i < 4; ++i) sx += w[i] * cx[i], sy += w[i] * cy[i];
  x = Nearest(sx), y = Nearest(sy);
}

// Bresenham's walk from (x0, y0) to (x1, y1), visit(x, y) for each of its
// max(|dx|, |dy|) + 1 points; the minor axis steps when the error term is
// not negative.
template <typename Visit>
void TraceLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Visit visit) {
  const int32_t dx = x1 - x0, dy = y1 - y0;
  const int32_t sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
  const bool xmajor = std::abs(dx) >= std::abs(dy);
  const int32_t major = xmajor ? std::abs(dx) : std::abs(dy);
  const int32_t minor = xmajor ? std::abs(dy) : std::abs(dx);
  // From (0, 0) to (4, 2) the term starts at 0 and the walk visits (0,0), (1,1), (2,1), (3,2),
  // (4,2). Equal end points give major 0 and a single visit.
  int32_t e = 2 * minor - major, x = x0, y = y0;
  for (int32_t k = 0; k <= major; ++k) {
    visit(x, y);
    if (e >= 0) {
      if (xmajor) y += sy;
      else x += sx;
      e += 2 * (minor - major);
    } else {
      e += 2 * minor;
    }
    if (xmajor) x += sx;
    else y += sy;
  }
}

// Entries first..min(last, 4095) from colour A stepping towards B over
// last - first + 1 entries.
void FillRayGradient(uint8_t (*table)[4], int32_t first, int32_t last, const uint8_t* A,
                     const uint8_t* B) {
  // A span that starts past the table or runs backwards writes nothing, which also keeps the
  // divisor below at 1 or more.
  if (first > raycount - 1 || last < first) return;
  const int32_t end = std::min(last, raycount - 1);
  // A and B may point into the table being filled, so both are read into step and value before the
  // first write.
  float step[3], value[3];
  for (int32_t c = 0; c < 3; ++c) {
    // Dividing by the entry count leaves the last entry one step short of B: from 0 to 100 over 33
    // entries it holds 97. A span clipped at the table's end keeps the slope of its full length.
    step[c] = float(int32_t(B[c]) - int32_t(A[c])) / float(last - first + 1);
    value[c] = float(A[c]);
  }
  for (int32_t i = first; i <= end; ++i)
    for (int32_t c = 0; c < 3; ++c) {
      table[i][c] = uint8_t(std::clamp(Nearest(value[c]), 0, 255));
      value[c] += step[c];
    }
}

}  // namespace

// Samples the curve about every hundredth of t and joins the points with lines, so that no x
// between two samples is left without a value. Where the curve is steep several y fall on one x
// and the last one written stays, so entry 0 ends above 0.
void BuildFalloffCurve(uint8_t table[256]) {
  std::memset(table, 0, 256);
  float t = 0.0f;
  int32_t px, py;
  FalloffPoint(t, px, py);
  // t is tested before it is advanced, so the last point lies slightly past 1; the clamps below
  // keep it inside the table.
  while (t <= 1.0f) {
    t += 0.01f;
    int32_t x, y;
    FalloffPoint(t, x, y);
    TraceLine(px, py, x, y, [&](int32_t a, int32_t b) {
      table[std::clamp(a, 0, 255)] = uint8_t(std::clamp(b, 0, 255));
    });
    px = x, py = y;
  }
}

// ---- Super Nova --------------------------------------------------------------

void SuperNovaOptions(tplgsdk& sdk, int32_t n) {
  // The order of insertion fixes the indices 0 to 5 that ApplySuperNova reads; the colour selector
  // takes one index for its three channels.
  InsertMeter(&sdk, n, "Center X:", 75, 0, 100);
  InsertMeter(&sdk, n, "Center Y:", 25, 0, 100);
  InsertMeter(&sdk, n, "Rays:", 128, 10, 360);
  InsertMeter(&sdk, n, "Radius:", 50, 10, 512);
  InsertColorSelector(&sdk, n, "Color:", 132, 172, 192);
  InsertMeter(&sdk, n, "Random hue:", 0, 0, 100);
}

// Builds a circular table of ray colours first, then gives each pixel the entry for its angle
// around the centre, paler and more transparent with distance. The threads only read the table and
// the falloff curve, so both must be complete before the rows are shared out.
void ApplySuperNova(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const int32_t centerx = EffectValue(run, 0, 75, 0, 100),
                centery = EffectValue(run, 1, 25, 0, 100);
  const int32_t rays = EffectValue(run, 2, 128, 10, 360), radius = EffectValue(run, 3, 50, 10, 512);
  const int32_t colour[3] = {EffectValue(run, 4, 132, 0, 255, 0),
                             EffectValue(run, 4, 172, 0, 255, 1),
                             EffectValue(run, 4, 192, 0, 255, 2)};
  const int32_t randomhue = EffectValue(run, 5, 0, 0, 100);
  // The percentage is taken of x2 - x1, not of the width, so 0 and 100 fall exactly on the first
  // and last column.
  const int32_t cx = run.x1 + Nearest(double(run.x2 - run.x1) / 100.0 * centerx);
  const int32_t cy = run.y1 + Nearest(double(run.y2 - run.y1) / 100.0 * centery);
  uint8_t falloff[256];
  BuildFalloffCurve(falloff);
  const int32_t W = run.Width(), H = run.Height(), threads = LineThreads(H, chunklines);
  teffectbuffer raysbuffer(&sdk, raycount * 4), lines(&sdk, int64_t(W) * 4 * threads);
  if (!raysbuffer.p || !lines.p) return;
  uint8_t(*table)[4] = reinterpret_cast<uint8_t(*)[4]>(raysbuffer.p);
  // The ray colours scatter around the colour's; the draws stay on this
  // thread, in the order hue, saturation, value.
  const float step = 4096.0f / float(rays);
  // A whole stride rarely fits the table exactly: 128 rays give 32, but 360 give 11 (from 11.38)
  // and 300 give 14 (from 13.65).
  const int32_t stride = Nearest(step);
  int32_t H0 = 0, S0, V0;  // a grey has no hue: its rays take hue 0
  ModuleRGBToHSV(colour[0], colour[1], colour[2], H0, S0, V0);
  for (int32_t k = 1, pos = 0; k <= rays; ++k, pos += stride) {
    int32_t h = H0;
    if (randomhue != 0) {
      h = H0 - randomhue / 2 + int32_t(PluginRandom(&sdk, uint32_t(randomhue)));
      // Hue is a circle of 256 steps and wraps, so 260 becomes 4; saturation and value have ends
      // and are clamped instead.
      if (h < 0) h += 256;
      else if (h > 255) h -= 256;
    }
    const int32_t s = std::clamp(S0 - 25 + int32_t(PluginRandom(&sdk, 50)), 0, 255);
    const int32_t v = std::clamp(V0 - 25 + int32_t(PluginRandom(&sdk, 50)), 0, 255);
    int32_t r, g, b;
    ModuleHSVToRGB(h, s, v, r, g, b);
    // With 300 rays the stride of 14 passes the end after 293 rays; the rest still make their
    // draws but have no entry to store.
    if (pos <= raycount - 1)
      table[pos][0] = uint8_t(r), table[pos][1] = uint8_t(g), table[pos][2] = uint8_t(b);
  }
  // Each ray blends into the next; the last closes the circle on entry 0,
  // as does a ray whose next position lies past the table.
  for (int32_t k = 1, pos = 0; k <= rays && pos <= raycount - 1; ++k) {
    int32_t next = pos + stride;
    const uint8_t* B = table[0];
    // The last ray's span takes up what rounding left over: with 360 rays it starts at 3949 and
    // runs to 4095.
    if (k == rays) next = raycount - 1;
    else if (next <= raycount - 1) B = table[next];
    // Spans must be filled in ascending order, so that table[next] still holds its ray's own
    // colour when it is read. Entry 0 is rewritten with its own value, so it still serves to close
    // the circle.
    FillRayGradient(table, pos, next, table[pos], B);
    pos = next;
  }
  // A preview scaled down past the radius still draws a star of one pixel.
  const int32_t R = std::max(radius / PreviewScale(run), int32_t(1));
  // Both scales grow with the square of the distance. For R = 50, a pixel 25 away gets zq = 32 and
  // gq = 128; at 50 away they are 128 and 512.
  const float R2 = float(R * R), k1 = R2 / 128.0f, k2 = R2 / 512.0f;
  constexpr float degrees = 57.29577951308232f;
  ShareLines(run, H, chunklines, threads, 0, H - 1,
             [&](int32_t thread, int32_t first, int32_t last) {
               uint8_t* p = lines.As<uint8_t>() + int64_t(W) * 4 * thread;
               for (int32_t j = first; j < last && !PluginCancelled(run.sdk, run.n); ++j) {
                 const int32_t y = run.y1 + j;
                 sdk.getrow(run.image, run.layer, run.x1, y, run.x2, p);
                 float dy = float(y - cy);
                 // The small offset keeps the division below defined, including 0 / 0 at the
                 // centre itself.
                 if (dy == 0.0f) dy = 0.1f;
                 for (int32_t i = 0; i < W; ++i) {
                   float dx = float(run.x1 + i - cx);
                   if (dx == 0.0f) dx = 0.1f;
                   const float a = std::atan(dy / dx) * degrees;
                   float theta;
                   // atan covers only half the circle, so the signs of dx and dy choose the
                   // quadrant. For dx = dy = -10, a is 45 and theta 225, which leads to entry
                   // 2560.
                   if (dx > 0) theta = dy > 0 ? a : 360.0f - std::fabs(a);
                   else theta = dy > 0 ? 180.0f - std::fabs(a) : 180.0f + a;
                   const float at = std::clamp(theta * 2.8444f * 4.0f, 0.0f, 4095.0f);
                   const uint8_t* C0 = table[std::min(Nearest(at), raycount - 1)];
                   const float d2 = dx * dx + dy * dy;
                   const float zq = d2 / k1, gq = d2 / k2;
                   // The limit is tested before rounding, so a huge quotient is never converted to
                   // an integer, and Z stays a valid index into falloff.
                   const int32_t Z = zq >= 220.0f ? 220 : Nearest(zq);
                   int32_t h = 0, s, v;
                   ModuleRGBToHSV(C0[0], C0[1], C0[2], h, s, v);
                   s = std::max(0, s - Z);
                   int32_t r, g, b;
                   ModuleHSVToRGB(h, s, v, r, g, b);
                   uint8_t C[4] = {uint8_t(r), uint8_t(g), uint8_t(b), 0};
                   // White is mixed into the ray colour first, fully at the centre and fading out
                   // at about 0.7 R; only the result is then blended over the picture.
                   if (gq < 255.5f) {
                     const int32_t G = Nearest(gq);
                     if (G < 256) BlendOver(run, C, 255, 255, 255, G);
                   }
                   BlendOver(run, p + int64_t(i) * 4, C[0], C[1], C[2], falloff[Z]);
                 }
                 sdk.putrow(run.image, run.layer, run.x1, y, run.x2, p);
               }
             });
}

// ---- Feedback ----------------------------------------------------------------

void FeedbackOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Final size:", 25, 1, 100);
  InsertMeter(&sdk, n, "Count:", 10, 1, 32);
  InsertMeter(&sdk, n, "Fadeout:", 25, 1, 100);
}

// Saves the rectangle, then draws it repeatedly into a target that shrinks towards the middle.
// Colours come from the saved copy, but the blend is over the live layer, so later copies lie on
// top of earlier ones. A cancel keeps the copies already drawn.
void ApplyFeedback(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run) || !sdk.readblock || !sdk.writeblock) return;
  const int32_t finalsize = EffectValue(run, 0, 25, 1, 100), count = EffectValue(run, 1, 10, 1, 32);
  const int32_t fade = PercentToByte(EffectValue(run, 2, 25, 1, 100));
  const int32_t W = run.Width(), H = run.Height();
  const int64_t rowbytes = int64_t(W) * 4;
  teffectblock copy(&sdk, rowbytes * H, int32_t(rowbytes));
  teffectbuffer line(&sdk, rowbytes), source(&sdk, rowbytes), over(&sdk, rowbytes);
  if (!copy.handle || !line.p || !source.p || !over.p) return;
  uint8_t* p = line.As<uint8_t>();
  uint8_t* q = source.As<uint8_t>();
  uint8_t* o = over.As<uint8_t>();
  // The whole rectangle must be saved before the first copy is drawn, because the copies overwrite
  // pixels that later ones sample.
  for (int32_t j = 0; j < H; ++j) {
    sdk.getrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, p);
    sdk.writeblock(p, rowbytes, copy.handle, int64_t(j) * rowbytes);
  }
  const int32_t fw = Nearest(double(W) / 100.0 * finalsize);
  const int32_t fh = Nearest(double(H) / 100.0 * finalsize);
  const int32_t sx = Nearest(double(W - fw) / count), sy = Nearest(double(H - fh) / count);
  int32_t L = run.x1 + sx, T = run.y1 + sy, R = run.x2 - sx, B = run.y2 - sy, h = fade;
  for (int32_t k = 1; k <= count; ++k) {
    if (PluginCancelled(&sdk, n)) return;
    UpdateProgress(&sdk, n, k, count);
    // Both sides move in by sx, so the target can close before count is reached; the remaining
    // rounds then draw nothing. It also keeps the divisors below above zero.
    if (L < R && T < B) {
      // Each copy is the whole rectangle as it was, scaled into the target
      // by nearest sampling.
      const float fx = float(W) / float(R - L), fy = float(H) / float(B - T);
      for (int32_t y = T; y <= B; ++y) {
        const int32_t v = Nearest(float(y - T) * fy);
        // At y = B the scaled offset comes to H, one past the saved rows, so the target's bottom
        // row stays as it was.
        if (v < 0 || v >= H) continue;
        sdk.readblock(copy.handle, int64_t(v) * rowbytes, q, rowbytes);
        sdk.getrow(run.image, run.layer, L, y, R, p);
        // The copy's colours at transparency h (255 where a sample falls
        // outside it: the pixel stays), laid over the row as the host's
        // blend lays them, a row at a time.
        for (int32_t i = 0; i <= R - L; ++i) {
          const int32_t u = Nearest(float(i) * fx);
          uint8_t* s = o + int64_t(i) * 4;
          if (u < 0 || u >= W) {
            // The colour bytes may be left over from an earlier row; at 255 they have no effect.
            s[3] = 255;
            continue;
          }
          std::memcpy(s, q + int64_t(u) * 4, 3);
          s[3] = uint8_t(h);
        }
        CompositeRowRGBT(p, o, R - L + 1);
        sdk.putrow(run.image, run.layer, L, y, R, p);
      }
      // Each drawn copy is fainter than the one before, and the cap keeps h within the byte it is
      // stored in.
      h = std::min(255, h + fade);
    }
    L += sx, T += sy, R -= sx, B -= sy;
  }
}

}  // namespace render
}  // namespace tobra
