#include "platform/core/caspeno_tables.h"

#include <cmath>

namespace tobra {

uint8_t to5bittable[256];
uint8_t to6bittable[256];
uint8_t from5bittable[32];
uint8_t from6bittable[64];
int32_t blendtable[256][511];
ttranspair transpairtable[256][256];
int32_t multable[256][256];
float bytefloattable[256];

namespace {

// round(n / d) for n >= 0, d > 0 whose quotient is never a half (true of
// every table below: the doubled numerator is even, the divisor odd).
constexpr int32_t RoundDiv(int32_t n, int32_t d) { return (2 * n + d) / (2 * d); }

// Nearest integer, ties to even: the rule the weight step of transpairtable
// is defined by (the processor's default rounding).
int32_t RoundEven(long double x) { return static_cast<int32_t>(std::nearbyint(x)); }

void FillTransPair(int td, int ts) {
  ttranspair& cell = transpairtable[td][ts];
  // The 32-bit roundings of the opacities, of 1 - as and of aout are part of
  // the table: they decide the cells whose exact weight is an integer and a
  // half. The rest is evaluated in extended precision.
  const float as = static_cast<float>(1.0L - static_cast<long double>(ts) / 255.0L);
  const float ad = static_cast<float>(1.0L - static_cast<long double>(td) / 255.0L);
  const float aout =
      static_cast<float>(static_cast<long double>(as) + ad - static_cast<long double>(as) * ad);
  if (aout == 0.0f) {
    cell = {0, 0, 255};
    return;
  }
  const float oneminusas = static_cast<float>(1.0L - as);
  cell.destweight = RoundEven(255.0L * oneminusas * ad / aout);
  cell.sourceweight = RoundEven(255.0L * as / aout);
  cell.transparency = 255 - RoundEven(255.0L * aout);
}

}  // namespace

void InitBlendTables() {
  for (int i = 0; i < 256; ++i) {
    to5bittable[i] = static_cast<uint8_t>(RoundDiv(31 * i, 255));
    to6bittable[i] = static_cast<uint8_t>(RoundDiv(63 * i, 255));
  }
  for (int k = 0; k < 32; ++k) from5bittable[k] = static_cast<uint8_t>(RoundDiv(255 * k, 31));
  for (int k = 0; k < 64; ++k) from6bittable[k] = static_cast<uint8_t>(RoundDiv(255 * k, 63));

  for (int t = 0; t < 256; ++t) {
    for (int d = -255; d <= 255; ++d) {
      // Negative quotients round to nearest like positive ones.
      const int32_t m = RoundDiv((255 - t) * (d < 0 ? -d : d), 255);
      blendtable[t][blendzero + d] = d < 0 ? -m : m;
    }
  }

  for (int td = 0; td < 256; ++td)
    for (int ts = 0; ts < 256; ++ts) FillTransPair(td, ts);
}

void PrecalcMulTables() {
  // i * j / 255 as a 32-bit float rounded half up is round(i * j / 255): no
  // quotient lies within a float step of a half, so the integer form is the
  // same table.
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; ++j) multable[i][j] = RoundDiv(i * j, 255);
  for (int i = 0; i < 256; ++i)
    bytefloattable[i] = static_cast<float>(static_cast<long double>(i) / 255.0L);
}

}  // namespace tobra
