// A text layer through the native format: saved with its text record,
// reopened, taken over for editing, edited and drawn again from the record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/formats.h"
#include "image/image.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/tests/host_support.h"
#include "system/config_keys.h"
#include "system/fonts.h"
#include "system/ftbinding.h"
#include "tools/fontlib.h"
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

}  // namespace
}  // namespace tobra
