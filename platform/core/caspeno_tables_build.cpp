#include "platform/core/caspeno_tables_build.h"

#include <cmath>

namespace tobra {

namespace {

// round(n / d) for n >= 0, d > 0 whose quotient is never a half (true of
// every table below: the doubled numerator is even, the divisor odd).
constexpr int32_t RoundDiv(int32_t n, int32_t d) { return (2 * n + d) / (2 * d); }

// Nearest integer, ties to even: the rule the weight step of transpairtable
// is defined by (the processor's default rounding).
int32_t RoundEven(long double x) { return static_cast<int32_t>(std::nearbyint(x)); }

ttranspair TransPair(int td, int ts) {
  // The 32-bit roundings of the opacities, of 1 - as and of aout are part of
  // the table: they decide the cells whose exact weight is an integer and a
  // half. The rest is evaluated in extended precision.
  const float as = static_cast<float>(1.0L - static_cast<long double>(ts) / 255.0L);
  const float ad = static_cast<float>(1.0L - static_cast<long double>(td) / 255.0L);
  const float aout =
      static_cast<float>(static_cast<long double>(as) + ad - static_cast<long double>(as) * ad);
  if (aout == 0.0f) return {0, 0, 255};
  const float oneminusas = static_cast<float>(1.0L - as);
  ttranspair cell;
  cell.destweight = RoundEven(255.0L * oneminusas * ad / aout);
  cell.sourceweight = RoundEven(255.0L * as / aout);
  cell.transparency = 255 - RoundEven(255.0L * aout);
  return cell;
}

}  // namespace

void BuildBlendTables(tbuiltblendtables& t) {
  for (int i = 0; i < 256; ++i) {
    t.to5bit[i] = static_cast<uint8_t>(RoundDiv(31 * i, 255));
    t.to6bit[i] = static_cast<uint8_t>(RoundDiv(63 * i, 255));
  }
  for (int k = 0; k < 32; ++k) t.from5bit[k] = static_cast<uint8_t>(RoundDiv(255 * k, 31));
  for (int k = 0; k < 64; ++k) t.from6bit[k] = static_cast<uint8_t>(RoundDiv(255 * k, 63));

  for (int s = 0; s < 256; ++s) {
    for (int d = -255; d <= 255; ++d) {
      // Negative quotients round to nearest like positive ones.
      const int32_t m = RoundDiv((255 - s) * (d < 0 ? -d : d), 255);
      t.blend[s][blendzero + d] = d < 0 ? -m : m;
    }
  }

  for (int td = 0; td < 256; ++td)
    for (int ts = 0; ts < 256; ++ts) t.transpair[td][ts] = TransPair(td, ts);

  // i * j / 255 as a 32-bit float rounded half up is round(i * j / 255): no
  // quotient lies within a float step of a half, so the integer form is the
  // same table.
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; ++j) t.mul[i][j] = RoundDiv(i * j, 255);
  for (int i = 0; i < 256; ++i)
    t.bytefloat[i] = static_cast<float>(static_cast<long double>(i) / 255.0L);
}

}  // namespace tobra
