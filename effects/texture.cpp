#include "effects/texture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "helpers/pixel_layouts.h"
#include "tools/colorsamples.h"

namespace tobra {

namespace {

// Lines a chunk holds when rows are shared out among threads.
constexpr int32_t chunklines = 32;

// The dot mask, and the factors of its values in hundredths (3 keeps).
// clang-format off
constexpr uint8_t dots[8][8] = {
    {0, 0, 1, 1, 1, 0, 0, 0}, {0, 1, 1, 2, 1, 1, 0, 0}, {1, 1, 2, 3, 2, 1, 1, 0},
    {1, 2, 3, 3, 3, 2, 1, 0}, {1, 1, 2, 3, 2, 1, 1, 0}, {0, 1, 1, 2, 1, 1, 0, 0},
    {0, 0, 1, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}};
// clang-format on
constexpr int32_t dotfactors[4] = {40, 75, 90, 100};

// Rows shared out among the threads, each read, changed by change(row, y)
// and written back.
template <typename Change>
void EachRow(tplgsdk& sdk, const teffectrun& run, const Change& change) {
  const int32_t w = run.Width(), h = run.Height();
  const int64_t rowbytes = int64_t(w) * 4;
  const int32_t threads = LineThreads(h, chunklines);
  teffectbuffer rows(&sdk, rowbytes * threads);
  if (!rows.p) return EffectOutOfMemory(run);
  ShareLines(run, h, chunklines, threads, 0, h, [&](int32_t t, int32_t first, int32_t last) {
    uint8_t* row = rows.As<uint8_t>() + rowbytes * t;
    for (int32_t j = first; j < last && !PluginCancelled(run.sdk, run.n); ++j) {
      sdk.getrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, row);
      change(row, run.y1 + j);
      sdk.putrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, row);
    }
  });
}

void AddPatternOptions(tplgsdk& sdk, int32_t n) { InsertMeter(&sdk, n, "Amount:", 1, 1, 32); }

constexpr const char* textbadpattern =
    "The current pattern cannot be used: its sides must be 1 to 768 by 1 to 512 pixels.";

// The pattern's brightness about mid-grey added to every colour, tiled from
// the image's top-left corner whatever the rectangle. The pattern is read
// once, at the start, into the run's own table of what each of its pixels
// adds: the host's record may change while the run goes on (another
// pattern picked, the library read again).
void ApplyAddPattern(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run) || run.layout != layoutrgb8) return;
  if (!sdk.getrow || !sdk.putrow) return;
  const auto* pattern = static_cast<const tplgpattern*>(run.info->pattern);
  if (!pattern || !pattern->pixels || pattern->width < 1 || pattern->width > 768 ||
      pattern->height < 1 || pattern->height > 512)
    return PluginSetError(&sdk, n, textbadpattern);
  const int32_t pw = pattern->width, ph = pattern->height;
  teffectbuffer adds(&sdk, int64_t(pw) * ph * int64_t(sizeof(int32_t)));
  if (!adds.p) return EffectOutOfMemory(run);
  const double g = (33 - EffectValue(run, 0, 1, 1, 32)) / 10.0, bias = 256.0 / g / 2.0;
  int32_t* d = adds.As<int32_t>();
  for (int64_t k = 0; k < int64_t(pw) * ph; ++k) {
    const uint8_t* q = pattern->pixels + k * 3;
    d[k] = int32_t(std::nearbyint(((q[0] + q[1] + q[2]) / 3) / g - bias));
  }
  const int32_t w = run.Width();
  EachRow(sdk, run, [&](uint8_t* row, int32_t y) {
    const int32_t* line = d + int64_t(std::abs(y) % ph) * pw;
    for (int32_t i = 0, a = std::abs(run.x1) % pw; i < w; ++i, a = a + 1 == pw ? 0 : a + 1) {
      uint8_t* p = row + int64_t(i) * 4;
      for (int32_t c = 0; c < 3; ++c) p[c] = uint8_t(std::clamp(p[c] + line[a], 0, 255));
    }
  });
}

// Cells of 8 x 8 from the rectangle's left edge and the image's row 0,
// each column of cells a row higher than the one to its left.
void ApplyPointilize(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run) || run.layout != layoutrgb8) return;
  if (!sdk.getrow || !sdk.putrow) return;
  const int32_t w = run.Width();
  uint8_t scaled[4][256];
  for (int32_t m = 0; m < 4; ++m)
    for (int32_t c = 0; c < 256; ++c)
      scaled[m][c] = uint8_t(RoundHalfEven(int64_t(c) * dotfactors[m], 100));
  EachRow(sdk, run, [&](uint8_t* row, int32_t y) {
    for (int32_t i = 0; i < w; ++i) {
      const uint8_t* f = scaled[dots[(i / 8 + y) % 8][i % 8]];
      uint8_t* p = row + int64_t(i) * 4;
      for (int32_t c = 0; c < 3; ++c) p[c] = f[p[c]];
    }
  });
}

}  // namespace

const teffectrow texturerows[] = {
    {"Add pattern", effecthasoptions | effectneedspattern, AddPatternOptions, ApplyAddPattern},
    {"Pointilize", 0, nullptr, ApplyPointilize},
};
const int32_t texturerowcount = int32_t(sizeof texturerows / sizeof texturerows[0]);

}  // namespace tobra
