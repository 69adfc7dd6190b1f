/*
 * Converts colours between RGB and HSV, through floats one way and fixed-point shifts the other.
 */
#include "effects/modulehsv.h"

#include <algorithm>
#include <cmath>

namespace tobra {

namespace {
inline int32_t Nearest(float x) { return int32_t(std::nearbyint(x)); }
}  // namespace

void ModuleRGBToHSV(int32_t r, int32_t g, int32_t b, int32_t& h, int32_t& s, int32_t& v) {
  const float rf = float(r) / 256.0f, gf = float(g) / 256.0f, bf = float(b) / 256.0f;
  const float mx = std::max({rf, gf, bf}), mn = std::min({rf, gf, bf});
  v = Nearest(mx * 256.0f);
  const float d = mx - mn;
  // Full saturation comes to 256, so it is capped. A grey has d = 0 and thus s = 0, which returns
  // before the divisions by d.
  s = mx != 0.0f ? std::min(Nearest(d / mx * 256.0f), 255) : 0;
  if (s == 0) return;
  float sextant;
  if (mx == rf) sextant = (gf - bf) / d;
  else if (mx == gf) sextant = (bf - rf) / d + 2.0f;
  else sextant = (rf - gf) / d + 4.0f;
  h = Nearest(sextant / 6.0f * 256.0f);
  // Red largest with blue above green gives a negative hue: (255, 0, 128) gives -21, wrapped to
  // 235.
  if (h < 0) h += 256;
}

void ModuleHSVToRGB(int32_t h, int32_t s, int32_t v, int32_t& r, int32_t& g, int32_t& b) {
  if (s == 0) {
    r = g = b = v;
    return;
  }
  // f is the position within the sector in 256ths: h = 100 gives a = 600, sector 2, f = 88.
  const int32_t a = h * 6, sector = a >> 8, f = a & 255;
  const int32_t p = ((255 - s) * v) >> 8;
  const int32_t q = ((65535 - s * f) * v) >> 16;
  const int32_t t = ((65535 - (255 - f) * s) * v) >> 16;
  switch (sector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;  // 5; hue 0..255 gives no other
  }
}

}  // namespace tobra
