// A text layer through the native format: saved with its text record,
// reopened, taken over for editing, edited and drawn again from the record.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "image/history.h"
#include "image/render.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/os_events.h"
#include "image/image.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/tests/host_support.h"
#include "system/config_keys.h"
#include "system/fonts.h"
#include "system/swatches.h"
#include "system/ftbinding.h"
#include "tools/canvasclick.h"
#include "tools/fontlib.h"
#include "tools/spellcheck.h"
#include "tools/textedit.h"
#include "tools/textlayer.h"
#include "tools/textrender.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

class TbText : public testing::PluginHostFixture {
 protected:
  void SetUp() override {
    PluginHostFixture::SetUp();
    FormatsInit();
    add_static();
    format = FindFormatForFile("picture.TB");
    ASSERT_NE(format, 0);
    if (!FreeTypeLibrary) {
      ASSERT_TRUE(LoadFreeType());
      ASSERT_EQ(freetype.FT_Init_FreeType(&FreeTypeLibrary), 0);
    }
    FontTable.clear();
    tfont f;
    f.name = "DejaVu Sans";
    f.preview.assign(size_t(fontpreviewsize), 200);
    f.styles.push_back({"Book", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "", {}});
    FontTable.push_back(f);
    TextFont = "DejaVu Sans", TextFontSize = 14, TextStyle = 1;
    TextToolColor[0] = 0, TextToolColor[1] = 0, TextToolColor[2] = 255;
  }
  void TearDown() override {
    EndOpenText();
    FontTable.clear();
    PluginHostFixture::TearDown();
  }
  std::vector<uint8_t> Pixels(int32_t image) { return testing::LayerPixels(image, 2); }
  int32_t format = 0;
};

TEST_F(TbText, ATextLayerReopensWithItsTextAndEditsAgain) {
  const int32_t image = CreateImage(90, 30, "text", 72.0f, 3, 1);
  ASSERT_GT(image, 0);
  const int32_t layer = CreateTextLayer(image);
  ASSERT_EQ(layer, 2);
  BeginNewText(image, layer, 3, 3, 86, 26);
  FontCacheInit(256 * 1024);
  const int32_t font = AddCurrentStyleFont(image);
  ASSERT_EQ(font, 1);
  InsertTextUtf8(image, layer, "Hello", font);
  TextRender(image, layer, 1, TextCount());
  StoreOpenText();
  FontCacheDestroy();
  EndOpenText();
  const std::vector<uint8_t> saved = Pixels(image);
  ASSERT_TRUE(testing::SaveThroughModule(filters[format]->id, filters[format]->number, image,
                                         folder, "text.tb", 0, [] {}));
  const int32_t back =
      testing::OpenThroughModule(filters[format]->id, filters[format]->number, folder, "text.tb");
  ASSERT_GT(back, 0);
  ASSERT_EQ(images[back].layercount, 2);
  EXPECT_EQ(Layer(images[back], 2).kind, layertext);
  EXPECT_EQ(Pixels(back), saved);
  // Taken over, the text is the one typed, in the same area.
  ASSERT_TRUE(TakeOverText(back, 2));
  std::string text;
  for (const ttextobj& c : OpenText.characters) text += char(c.character);
  EXPECT_EQ(text, "Hello");
  EXPECT_EQ(OpenText.area[0], 3);
  EXPECT_EQ(OpenText.area[3], 26);
  // Its faces reopen and an edit draws like the first one.
  ASSERT_TRUE(ReloadFonts(back));
  FontCacheInit(256 * 1024);
  InsertTextUtf8(back, 2, "!", 1);
  TextRender(back, 2, 1, TextCount());
  StoreOpenText();
  FontCacheDestroy();
  EndOpenText();
  EXPECT_NE(Pixels(back), saved);
  EXPECT_EQ(Layer(images[back], 2).textobject->charcount, 6);
  // Drawn again from the record alone, the picture stays.
  const std::vector<uint8_t> edited = Pixels(back);
  ASSERT_TRUE(RerenderTextLayer(back, 2));
  EXPECT_EQ(Pixels(back), edited);
}

void PushKey(int32_t symbol, uint16_t unicode) {
  SDL_Event e = {};
  e.type = e.key.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = SDLKey(symbol);
  e.key.keysym.unicode = unicode;
  ASSERT_EQ(SDL_PushEvent(&e), 0);
  e.type = e.key.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  ASSERT_EQ(SDL_PushEvent(&e), 0);
}
void Type(const std::string& ascii) {
  for (char c : ascii) PushKey(c == ' ' ? int32_t(SDLK_SPACE) : int32_t(c), uint16_t(uint8_t(c)));
  PushKey(SDLK_ESCAPE, 27);
}

// Typed with the text tool, saved, reopened, edited with the tool again:
// the text goes on where it ended and draws what typing it at once draws.
TEST_F(TbText, TypedSavedReopenedAndTypedAgainWithTheTool) {
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
  ASSERT_NE(SDL_SetVideoMode(320, 240, 32, 0), nullptr);
  SDL_EnableUNICODE(1);
  ResetInputState();
  KeyboardTable = {tkeyboard()};
  KeyboardLayout = 1;
  SpellcheckAuto = 0;
  MaxFontMemory = 1024;
  ActiveTool = tooltext;
  InstallTextToolHooks();
  HistoryUnitInit();
  const int32_t image = CreateImage(120, 40, "text", 72.0f, 3, 1);
  ASSERT_GT(image, 0);
  Type("Hi");
  ToolPressAt(image, 4, 4, 4.0f, 4.0f);
  ASSERT_EQ(images[image].layercount, 2);
  ASSERT_TRUE(testing::SaveThroughModule(filters[format]->id, filters[format]->number, image,
                                         folder, "typed.tb", 0, [] {}));
  const int32_t back =
      testing::OpenThroughModule(filters[format]->id, filters[format]->number, folder, "typed.tb");
  ASSERT_GT(back, 0);
  ASSERT_EQ(images[back].layercount, 2);
  PushKey(SDLK_END, 0);
  Type(" there");
  ToolPressAt(back, 6, 6, 6.0f, 6.0f);
  const ttextdata* t = Layer(images[back], 2).textobject;
  ASSERT_NE(t, nullptr);
  std::string text;
  for (int32_t i = 0; i < t->charcount; ++i)
    text += t->characters[i].character == textspace ? ' ' : char(t->characters[i].character);
  EXPECT_EQ(text, "Hi there");
  EXPECT_EQ(images[back].modified, 1);
  // The same text typed in one go on a fresh image draws the same pixels.
  const int32_t once = CreateImage(120, 40, "once", 72.0f, 3, 1);
  Type("Hi there");
  ToolPressAt(once, 4, 4, 4.0f, 4.0f);
  EXPECT_EQ(Pixels(back), Pixels(once));
  const std::vector<uint8_t> drawn = Pixels(back);
  ASSERT_FALSE(drawn.empty());
  EXPECT_NE(std::count(drawn.begin(), drawn.end(), drawn[0]), std::ptrdiff_t(drawn.size()));
  // Undoing the second edit gives the reopened text back.
  UndoLastStep(back);
  EXPECT_EQ(Layer(images[back], 2).textobject->charcount, 2);
  for (int32_t id : {image, back, once}) EraseHistory(id);
  KeyboardTable.clear();
  ActiveTool = toolbrush;
  QuitVideo();  // what drew on the screen forgets it too
}

}  // namespace
}  // namespace tobra
