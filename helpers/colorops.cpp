// Rounding, the random generator and the scalar helpers.
#include "helpers/colorops.h"
#include <array>
#include <cmath>

#include "platform/core/caspeno_tables.h"
#include "platform/core/os_text.h"

namespace tobra {

std::atomic<uint32_t> randseed{0};

void RandomizeSeed() { randseed.store(GetMilliseconds(), std::memory_order_relaxed); }

void MixRGB(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2, int32_t t,
            int32_t& r, int32_t& g, int32_t& b) {
  const int32_t* row = blendtable[t] + blendzero;
  r = r1 + row[r2 - r1];
  g = g1 + row[g2 - g1];
  b = b1 + row[b2 - b1];
}

int32_t LumaInt(int32_t r, int32_t g, int32_t b) {
  return RoundFloat(static_cast<float>(0.2126 * r + 0.7152 * g + 0.0722 * b));
}

void LumaLevelsRGB8(const uint8_t* pixels, int32_t count, uint8_t* levels) {
  // The weighted sum in units of 2^-22, each product rounded: within 2^-21
  // of the exact sum. LumaInt's float step moves it by at most 1.6e-5, so
  // only sums that near a half (where the rounding could go either way) are
  // left to LumaInt itself; elsewhere both round to the same level.
  constexpr uint32_t one = 1u << 22, half = one / 2, margin = 128;  // 3e-5
  static const auto weights = [] {
    std::array<std::array<uint32_t, 256>, 3> w{};
    for (int32_t v = 0; v < 256; ++v) {
      w[0][size_t(v)] = uint32_t(std::llround(0.2126 * v * one));
      w[1][size_t(v)] = uint32_t(std::llround(0.7152 * v * one));
      w[2][size_t(v)] = uint32_t(std::llround(0.0722 * v * one));
    }
    return w;
  }();
  for (int32_t x = 0; x < count; ++x, pixels += 4) {
    const uint32_t sum = weights[0][pixels[0]] + weights[1][pixels[1]] + weights[2][pixels[2]];
    levels[x] = (sum & (one - 1)) - (half - margin) < 2 * margin
                    ? uint8_t(LumaInt(pixels[0], pixels[1], pixels[2]))
                    : uint8_t((sum + half) >> 22);
  }
}

float LumaFloat(float r, float g, float b) {
  return static_cast<float>(0.2126 * static_cast<double>(r) + 0.7152 * static_cast<double>(g) +
                            0.0722 * static_cast<double>(b));
}

float Min2Float(float a, float b) { return a < b ? a : b; }

float Min3Float(float a, float b, float c) {
  float m = a;
  if (b < m) m = b;
  if (c < m) m = c;
  return m;
}

float Max3Float(float a, float b, float c) {
  float m = a;
  if (b > m) m = b;
  if (c > m) m = c;
  return m;
}

int32_t Min3Int(int32_t a, int32_t b, int32_t c) {
  int32_t m = a;
  if (b < m) m = b;
  if (c < m) m = c;
  return m;
}

int32_t Min4Int(int32_t a, int32_t b, int32_t c, int32_t d) {
  int32_t m = Min3Int(a, b, c);
  if (d < m) m = d;
  return m;
}

int32_t Max4Int(int32_t a, int32_t b, int32_t c, int32_t d) {
  int32_t m = a;
  if (b > m) m = b;
  if (c > m) m = c;
  if (d > m) m = d;
  return m;
}

}  // namespace tobra
