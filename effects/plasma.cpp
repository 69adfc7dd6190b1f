/*
 * Fills a byte map by recursive midpoint displacement and converts percentages to bytes.
 * PlasmaGenerate draws the corners, then PlasmaSubdivide gives each point still at 0 a value from
 * PlasmaDisplace. The draws share one seed, so changing their order changes the picture.
 */
#include "effects/plasma.h"

#include <algorithm>

namespace tobra {

int32_t PercentToByte(int32_t percent) {
  // 10 gives 25 rest 50, and odd 25 goes up to 26; 30 gives 76 rest 50 and stays.
  const int32_t q = percent * 255, whole = q / 100, rest = q % 100;
  return whole + (rest > 50 || (rest == 50 && (whole & 1)) ? 1 : 0);
}

int32_t PlasmaDisplace(tplasmamap& m, int32_t len, int32_t sum, int32_t divisor) {
  // For len above 32768 the draw's product wraps, as the module generator
  // does: the first levels of a very large map take such draws.
  const int32_t r = int32_t(PluginRandom(m.sdk, uint32_t(2 * len)));
  const int32_t v = (sum + len - r) / divisor;
  // At least 1, or a computed point would read as unset; the inner max keeps the bounds ordered
  // for a ceiling below 1.
  return std::clamp(v, 1, std::max(m.ceiling, 1));
}

void PlasmaSubdivide(tplasmamap& m, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (x2 - x1 < 2 && y2 - y1 < 2) return;
  const int32_t xm = x1 + (x2 - x1) / 2, ym = y1 + (y2 - y1) / 2;
  // Sides of 256 and 256 at roughness 50: 512 * 5 / 3 = 853, then 426.
  const int32_t len = ((x2 - x1) + (y2 - y1)) * 5 / 3 * std::clamp(m.roughness, 0, 100) / 100;
  auto corner = [&](int32_t x, int32_t y) { return int32_t(PlasmaGet(m, x, y)); };
  // Neighbouring quarters share edges: a point already set is kept and takes no draw.
  if (PlasmaGet(m, xm, y1) == 0)
    PlasmaSet(m, xm, y1, PlasmaDisplace(m, len, corner(x1, y1) + corner(x2, y1), 2));
  if (PlasmaGet(m, xm, y2) == 0)
    PlasmaSet(m, xm, y2, PlasmaDisplace(m, len, corner(x1, y2) + corner(x2, y2), 2));
  if (PlasmaGet(m, x1, ym) == 0)
    PlasmaSet(m, x1, ym, PlasmaDisplace(m, len, corner(x1, y1) + corner(x1, y2), 2));
  if (PlasmaGet(m, x2, ym) == 0)
    PlasmaSet(m, x2, ym, PlasmaDisplace(m, len, corner(x2, y1) + corner(x2, y2), 2));
  if (PlasmaGet(m, xm, ym) == 0)
    PlasmaSet(m, xm, ym,
              PlasmaDisplace(m, len,
                             corner(x1, y1) + corner(x2, y2) + corner(x1, y2) + corner(x2, y1), 4));
  PlasmaSubdivide(m, x1, y1, xm, ym);
  PlasmaSubdivide(m, xm, y1, x2, ym);
  PlasmaSubdivide(m, x1, ym, xm, y2);
  PlasmaSubdivide(m, xm, ym, x2, y2);
}

void PlasmaGenerate(tplasmamap& m) {
  if (!m.map || m.w < 1 || m.h < 1) return;
  const int32_t xs[4] = {0, 0, m.w - 1, m.w - 1}, ys[4] = {0, m.h - 1, 0, m.h - 1};
  for (int32_t k = 0; k < 4; ++k) PlasmaSet(m, xs[k], ys[k], int32_t(PluginRandom(m.sdk, 192)) + 1);
  PlasmaSubdivide(m, 0, 0, m.w - 1, m.h - 1);
}

}  // namespace tobra
