// Rounding, the random generator and the scalar helpers.
#include "helpers/colorops.h"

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
