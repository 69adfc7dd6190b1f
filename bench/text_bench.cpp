// The text layer's layout and drawing: 10,000 characters of DejaVu Sans at
// 12 points (72 pixels per inch) measured, wrapped at 2000 pixels and drawn
// into an 8-bit RGBA text layer, every glyph rendered once per edit as the
// text tool does. Against pango-view (the same text, font, size and width,
// character-wrapped, to a PNG) and ImageMagick's convert caption: (to
// null:, the text given as its argument, the policy's width limit raised
// for its one-line measure); each peer's run of a one-character text is subtracted, so that
// their start-up does not count. All three by the clock.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "cmake/test_files.h"
#include "system/config_keys.h"
#include "system/fonts.h"
#include "system/ftbinding.h"
#include "tools/fontlib.h"
#include "tools/textlayer.h"
#include "tools/textrender.h"
#include "tools/toolsettings.h"

namespace {

using namespace tobra;

const char* const fontfile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int32_t width = 2000, height = 1000, characters = 10000;

// Words of a plain English text, repeated to 10,000 characters.
const std::string& BenchText() {
  static const std::string text = [] {
    const std::string words =
        "The quick brown fox jumps over the lazy dog while a raster image editor lays out "
        "glyphs of every width, kerning pairs like AV and To, digits 0123456789 and marks. ";
    std::string t;
    while (t.size() < size_t(characters)) t += words;
    t.resize(size_t(characters));
    return t;
  }();
  return text;
}

const std::string& TextFile(bool full) {
  static const std::string whole = [] {
    const std::string p = BenchScratchFolder() + "/text.txt";
    WriteAll(p, BenchText());
    return p;
  }();
  static const std::string one = [] {
    const std::string p = BenchScratchFolder() + "/one.txt";
    WriteAll(p, "x");
    return p;
  }();
  return full ? whole : one;
}

int32_t BenchTextImage() {
  static int32_t image = 0;
  if (image) return image;
  StartBenchStore(512);
  ImageUnitInit();
  if (!LoadFreeType() || freetype.FT_Init_FreeType(&FreeTypeLibrary) != 0) std::abort();
  tfont f;
  f.name = "DejaVu Sans";
  f.preview.assign(size_t(fontpreviewsize), 255);
  f.styles.push_back({"Book", fontfile, "", {}});
  FontTable.push_back(f);
  TextFont = "DejaVu Sans", TextFontSize = 12, TextStyle = 1, TextAntialiasing = 2;
  image = CreateImage(width, height, "text", 72.0f, 3, 1);
  if (!image || CreateTextLayer(image) != 2) std::abort();
  return image;
}

// One edit: a new text over the layer, its font and glyph cache, the
// characters measured and formatted, the whole text drawn.
void BM_TobraText(benchmark::State& state) {
  const int32_t image = BenchTextImage();
  for (auto _ : state) {
    ResetTextLayerPixels(image, 2);
    const auto start = std::chrono::steady_clock::now();
    BeginNewText(image, 2, 0, 0, width - 1, height - 1);
    FontCacheInit(int64_t(256) * 1024);
    const int32_t font = AddCurrentStyleFont(image);
    if (InsertTextUtf8(image, 2, BenchText(), font) != characters) std::abort();
    TextRender(image, 2, 1, TextCount());
    FontCacheDestroy();
    EndOpenText();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_TobraText)->Unit(benchmark::kMillisecond)->UseManualTime();

// One character typed at the end of that text, as the editing mode draws
// it: inserted, the range from the cursor widened to what overlaps it,
// cleared and drawn (against the 16 ms of a frame).
void BM_TobraTypeOne(benchmark::State& state) {
  const int32_t image = BenchTextImage();
  ResetTextLayerPixels(image, 2);
  BeginNewText(image, 2, 0, 0, width - 1, height - 1);
  FontCacheInit(int64_t(256) * 1024);
  const int32_t font = AddCurrentStyleFont(image);
  InsertTextUtf8(image, 2, BenchText(), font);
  TextRender(image, 2, 1, TextCount());
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    InsertCharacter(image, 2, 'W', font, true);
    int32_t first = OpenText.cursor, last = TextCount();
    FindingOverlappedGlyphs(image, 2, first, last);
    ClearCharacters(image, 2, first, last, false, false);
    TextRender(image, 2, first, last);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    OpenText.characters.pop_back();
    OpenText.cursor -= 1;
  }
  FontCacheDestroy();
  EndOpenText();
}
BENCHMARK(BM_TobraTypeOne)->Unit(benchmark::kMillisecond)->UseManualTime();

double PangoRun(bool full) {
  const std::string out = BenchScratchFolder() + "/pango.png";
  return RunProgram({"pango-view", "-q", "--dpi=72", "--font=DejaVu Sans 12",
                     "--width=" + std::to_string(width), "--wrap=char", "--hinting=full", "-o", out,
                     TextFile(full)})
      .seconds;
}
void BM_PangoView(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(std::max(PangoRun(true) - PangoRun(false), 1e-6));
}
BENCHMARK(BM_PangoView)->Unit(benchmark::kMillisecond)->UseManualTime();

double MagickRun(bool full) {
  return RunProgram({"/usr/bin/convert", "-limit", "thread", "1", "-density", "72", "-size",
                     std::to_string(width) + "x", "-font", fontfile, "-pointsize", "12",
                     // The text as the argument: the system's policy refuses @file.
                     "caption:" + (full ? BenchText() : std::string("x")), "null:"})
      .seconds;
}
void BM_MagickCaption(benchmark::State& state) {
  AllowMagickMemory();
  for (auto _ : state) state.SetIterationTime(std::max(MagickRun(true) - MagickRun(false), 1e-6));
}
// caption: fits its text by trying sizes: seconds a run.
BENCHMARK(BM_MagickCaption)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
