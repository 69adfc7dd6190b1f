// The text tool's typing: one character inserted in the middle of a text of
// 10,000 characters of DejaVu Sans at 12 points in a 2000-pixel-wide RGBA
// layer, as a key press does it (insertion, the spell words when spell
// checking is on, the widened range cleared and drawn); then erased again,
// so every iteration types into the same text. A frame is 16 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "image/image.h"
#include "system/config_keys.h"
#include "system/fonts.h"
#include "system/ftbinding.h"
#include "tools/fontlib.h"
#include "tools/spellcheck.h"
#include "tools/textedit.h"
#include "tools/textlayer.h"
#include "tools/textrender.h"
#include "tools/toolsettings.h"

namespace {

using namespace tobra;

const char* const dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

int32_t Setup() {
  static int32_t id = 0;
  if (id != 0) return id;
  StartBenchStore(512);
  ImageUnitInit();
  ToolSettingsInit();
  if (!LoadFreeType() || freetype.FT_Init_FreeType(&FreeTypeLibrary) != 0) std::abort();
  tfont f;
  f.name = "DejaVu Sans";
  f.preview.assign(size_t(fontpreviewsize), 200);
  tfontstyle s;
  s.name = "Book";
  s.file = s.upperfile = dejavu;
  f.styles.push_back(s);
  FontTable.push_back(f);
  TextFont = "DejaVu Sans";
  TextFontSize = 12;
  TextStyle = 1;
  spellcheck_init();
  SpellcheckLanguage = "en";
  id = CreateImage(2000, 1200, "bench", 72.0f, 0, 1);
  if (CreateLayer(id, 2000, 1200, 255, 255, 255, 0) != 1) std::abort();
  images[id].currentlayer = 1;
  const int32_t layer = CreateTextLayer(id);
  FontCacheInit(int64_t(16) << 20);
  BeginNewText(id, layer, 0, 0, 1999, 1199);
  const int32_t font = AddCurrentStyleFont(id);
  static const char* words[] = {"layer ", "colour ", "text ", "image ", "brush ", "teh "};
  std::string text;
  for (size_t i = 0; text.size() < 10000; ++i) text += words[i % 6];
  text.resize(10000);
  InsertTextUtf8(id, layer, text, font);
  TextRender(id, layer, 1, TextCount());
  return id;
}

void TypeOne(benchmark::State& state) {
  const int32_t id = Setup();
  SpellcheckAuto = int32_t(state.range(0));
  for (auto _ : state) {
    OpenText.cursor = 5000;
    TypeTextCharacter(id, 'x');
    state.PauseTiming();
    // Back to the same text for the next iteration.
    TextEditKey(id, 8 /* Backspace */, 0, 0);
    state.ResumeTiming();
  }
  state.SetLabel(SpellcheckAuto ? (SpellcheckAvailable ? "spell checking" : "no Aspell")
                                : "no spell checking");
}
BENCHMARK(TypeOne)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
