/*
 * Reduces a histogram of 5-bit colour cells to a small palette by repeatedly cutting a box of
 * cells in two. MedianCutBegin makes the histogram, the add functions fill it, and MedianCutBuild
 * cuts the most populated box until the limit is reached or no box can be cut, then derives the
 * palette and the inverse map. All steps share file-wide state and the same cell index, r * 1024 +
 * g * 32 + b.
 */
#include "exchange/mediancut.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/core/caspeno_tables.h"

namespace tobra {

tmediancutbox mediancutboxes[256];
int32_t mediancutlast = 0;
uint8_t mediancutpalette[256][4];

namespace {

std::vector<uint32_t> histogram;  // 32768 cells while begun
std::vector<uint8_t> inversemap;  // 32769 bytes while built
int32_t maxcolors = 0;

inline uint32_t Count(int32_t r, int32_t g, int32_t b) {
  return histogram[size_t(r * 1024 + g * 32 + b)];
}

// The sum of the counts of the box's cells with axis coordinate v.
uint64_t PlaneSum(const tmediancutbox& x, int32_t axis, int32_t v) {
  uint64_t sum = 0;
  if (axis == 0) {
    for (int32_t g = x.g0; g <= x.g1; ++g)
      for (int32_t b = x.b0; b <= x.b1; ++b) sum += Count(v, g, b);
  } else if (axis == 1) {
    for (int32_t r = x.r0; r <= x.r1; ++r)
      for (int32_t b = x.b0; b <= x.b1; ++b) sum += Count(r, v, b);
  } else {
    for (int32_t r = x.r0; r <= x.r1; ++r)
      for (int32_t g = x.g0; g <= x.g1; ++g) sum += Count(r, g, v);
  }
  return sum;
}

uint32_t BoxVolume(const tmediancutbox& x) {
  return uint32_t(x.r1 - x.r0 + 1) * uint32_t(x.g1 - x.g0 + 1) * uint32_t(x.b1 - x.b0 + 1);
}

uint32_t BoxPopulation(const tmediancutbox& x) {
  uint64_t sum = 0;
  for (int32_t r = x.r0; r <= x.r1; ++r) sum += PlaneSum(x, 0, r);
  return uint32_t(std::min<uint64_t>(sum, UINT32_MAX));
}

// Shrinking comes first, as the volume must describe the tight bounds: a box whose counts all lie
// in one cell then has volume 1 and is not picked for a split.
void Measure(tmediancutbox& x) {
  ShrinkBox(x);
  x.volume = BoxVolume(x);
  x.population = BoxPopulation(x);
}

int32_t MedianCutPickBox() {
  int32_t best = -1;
  uint32_t most = 0;
  for (int32_t i = 0; i <= mediancutlast; ++i) {
    const tmediancutbox& x = mediancutboxes[i];
    if (x.volume > 1 && x.population > 0 && (best < 0 || x.population > most))
      best = i, most = x.population;
  }
  return best;
}

uint16_t& Low(tmediancutbox& x, int32_t axis) { return axis == 0 ? x.r0 : axis == 1 ? x.g0 : x.b0; }
uint16_t& High(tmediancutbox& x, int32_t axis) {
  return axis == 0 ? x.r1 : axis == 1 ? x.g1 : x.b1;
}

// The new box takes the lower part lo..m and the old index keeps m + 1..hi. The caller must
// measure both afterwards, since the volume and population copied here still describe the uncut
// box.
void MedianCutSplit(int32_t index) {
  ++mediancutlast;
  tmediancutbox& old = mediancutboxes[index];
  tmediancutbox& added = mediancutboxes[mediancutlast];
  added = old;
  const int32_t dr = old.r1 - old.r0, dg = old.g1 - old.g0, db = old.b1 - old.b0;
  // The longest side is cut. On ties green goes before red and blue, and red before blue, so the
  // full cube is cut along green.
  const int32_t axis = (dr > dg && dr >= db) ? 0 : (dg >= dr && dg >= db) ? 1 : 2;
  const int32_t lo = Low(old, axis), hi = High(old, axis);
  const uint64_t half = old.population / 2;
  uint64_t sum = 0;
  int32_t m = lo;
  for (int32_t v = lo; v <= hi; ++v) {
    m = v;
    sum += PlaneSum(old, axis, v);
    if (sum >= half) break;
  }
  // Both parts must keep a plane. With 10 counts at lo = 0 and 90 at hi = 31, half is 50 and the
  // sum gets there only at 31, so m drops to 30.
  if (m >= hi) m = hi - 1;
  High(added, axis) = uint16_t(m);
  Low(old, axis) = uint16_t(m + 1);
}

// v / d rounded to nearest, halves to even (v >= 0, d > 0).
uint32_t RoundEven(uint64_t v, uint64_t d) {
  // 5 / 2 has the even quotient 2 and stays 2, while 7 / 2 goes from 3 to 4.
  const uint64_t q = v / d, rem = v - q * d;
  if (2 * rem > d || (2 * rem == d && (q & 1))) return uint32_t(q + 1);
  return uint32_t(q);
}

}  // namespace

void ShrinkBox(tmediancutbox& x) {
  for (int32_t axis = 0; axis < 3; ++axis) {
    uint16_t& lo = Low(x, axis);
    uint16_t& hi = High(x, axis);
    while (lo < hi && PlaneSum(x, axis, lo) == 0) ++lo;
    while (hi > lo && PlaneSum(x, axis, hi) == 0) --hi;
  }
}

void BoxCentroid(tmediancutbox& x) {
  uint64_t sr = 0, sg = 0, sb = 0, n = 0;
  for (int32_t r = x.r0; r <= x.r1; ++r)
    for (int32_t g = x.g0; g <= x.g1; ++g)
      for (int32_t b = x.b0; b <= x.b1; ++b) {
        const uint64_t d = Count(r, g, b);
        if (d == 0) continue;
        sr += d * uint64_t(r), sg += d * uint64_t(g), sb += d * uint64_t(b), n += d;
      }
  // Without counts there is no mean, so the middle of the box stands in. An empty histogram
  // shrinks to cell 31, 31, 31 and gives one white entry.
  if (n == 0) {
    x.meanr = uint16_t((x.r0 + x.r1) / 2);
    x.meang = uint16_t((x.g0 + x.g1) / 2);
    x.meanb = uint16_t((x.b0 + x.b1) / 2);
    return;
  }
  x.meanr = uint16_t(RoundEven(sr, n));
  x.meang = uint16_t(RoundEven(sg, n));
  x.meanb = uint16_t(RoundEven(sb, n));
}

void MedianCutBegin(int32_t count) {
  histogram.assign(32768, 0);
  maxcolors = std::clamp(count, 0, mediancutmaxcolors);
}

void MedianCutAdd(int32_t red, int32_t green, int32_t blue) {
  histogram[size_t(to5bittable[red & 255] * 1024 + to5bittable[green & 255] * 32 +
                   to5bittable[blue & 255])]++;
}

void MedianCutAddKey(int32_t key) { histogram[size_t(key & 0x7FFF)]++; }

void MedianCutAddScaled(int32_t red, int32_t green, int32_t blue) {
  histogram[size_t(((red & 255) >> 3) * 1024 + ((green & 255) >> 3) * 32 + ((blue & 255) >> 3))]++;
}

void MedianCutAdd5(int32_t r5, int32_t g5, int32_t b5) {
  histogram[size_t((r5 & 31) * 1024 + (g5 & 31) * 32 + (b5 & 31))]++;
}

int32_t MedianCutBuild() {
  if (histogram.size() != 32768) return 0;
  std::memset(mediancutboxes, 0, sizeof mediancutboxes);
  mediancutlast = 0;
  tmediancutbox& whole = mediancutboxes[0];
  whole.r1 = whole.g1 = whole.b1 = 31;
  Measure(whole);
  int32_t pick = MedianCutPickBox();
  while (mediancutlast < maxcolors && pick >= 0) {
    MedianCutSplit(pick);
    Measure(mediancutboxes[mediancutlast]);
    Measure(mediancutboxes[pick]);
    pick = MedianCutPickBox();
  }
  // Box indexes stop at maxcolors, at most 254, which leaves 255 free to mean no box. It remains
  // in the extra last entry and in cells that shrinking left outside the boxes, which held no
  // counts.
  inversemap.assign(32769, 255);
  for (int32_t i = 0; i <= mediancutlast; ++i) {
    tmediancutbox& x = mediancutboxes[i];
    BoxCentroid(x);
    for (int32_t r = x.r0; r <= x.r1; ++r)
      for (int32_t g = x.g0; g <= x.g1; ++g)
        for (int32_t b = x.b0; b <= x.b1; ++b)
          inversemap[size_t(r * 1024 + g * 32 + b)] = uint8_t(i);
    // A mean of 16 becomes 16 * 255 / 31 = 131.6, rounded to 132; 31 reaches the full 255.
    mediancutpalette[i][0] = uint8_t(RoundEven(uint64_t(x.meanr) * 255, 31));
    mediancutpalette[i][1] = uint8_t(RoundEven(uint64_t(x.meang) * 255, 31));
    mediancutpalette[i][2] = uint8_t(RoundEven(uint64_t(x.meanb) * 255, 31));
  }
  return mediancutlast + 1;
}

int32_t FindNearestColor(int32_t key) {
  const int32_t r5 = (key >> 10) & 31, g5 = (key >> 5) & 31, b5 = key & 31;
  // 4096 lies above the largest possible distance, 3 * 31 * 31 = 2883, so box 0 is accepted first.
  int32_t best = 0, bound = 4096;
  for (int32_t i = 0; i <= mediancutlast; ++i) {
    const tmediancutbox& x = mediancutboxes[i];
    const int32_t dr = x.meanr - r5;
    int32_t d = dr * dr;
    if (d >= bound) continue;
    const int32_t dg = x.meang - g5, db = x.meanb - b5;
    d += dg * dg + db * db;
    if (d < bound) bound = d, best = i;
  }
  return best;
}

int32_t MedianCutBoxOfCell(int32_t cell) {
  if (cell < 0 || size_t(cell) >= inversemap.size()) return 255;
  return inversemap[size_t(cell)];
}

int32_t PackKey15(int32_t red, int32_t green, int32_t blue) {
  return ((red & 0xF8) << 7) | ((green & 0xF8) << 2) | ((blue & 255) >> 3);
}

void MedianCutEnd() {
  // Swapping with an empty vector releases the memory, which clear() need not do. MedianCutBuild
  // then returns 0 until the next MedianCutBegin.
  std::vector<uint32_t>().swap(histogram);
  std::vector<uint8_t>().swap(inversemap);
}

}  // namespace tobra
