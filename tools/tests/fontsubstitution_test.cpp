// The font substitution dialog on the dummy screen: the missing font's
// records take the family and style chosen, Escape keeps them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "system/config_keys.h"
#include "system/fonts.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "toolkit/tests/interaction_support.h"
#include "tools/fontlib.h"
#include "tools/infobar.h"
#include "tools/textlayer.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

template <class T>
void Set(T& field, const std::string& text) {
  std::memset(field.text, 0, sizeof field.text);
  std::memcpy(field.text, text.data(), text.size());
  field.length = uint8_t(text.size());
}
template <class T>
std::string Get(const T& field) {
  return std::string(field.text, field.length);
}

class Substitution : public InteractionTest {
 protected:
  void SetUp() override {
    InteractionTest::SetUp();
    FontTable.clear();
    tfont f;
    f.name = "DejaVu Sans";
    f.styles.push_back({"Book", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "", {}});
    f.styles.push_back({"Bold", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "", {}});
    FontTable.push_back(f);
    // The style menu is kept per family name: another test's table of the
    // same family must not answer for this one.
    FreeMenu(FontStyleMenu);
    TextFont = "DejaVu Sans";
    // Bold chosen in the family's list, as the text pages leave it.
    FontStylesUpdate();
    TextStyle = 2;
    substitutefonthook = nullptr;
    OpenText = topentext{};
    tfontobj gone{}, other{};
    Set(gone.family, "Gone Sans");
    Set(gone.style, "Regular");
    gone.size = 12 * 64;
    other = gone;
    Set(other.style, "Italic");
    OpenText.fonts = {gone, other, gone};
  }
  void TearDown() override {
    OpenText = topentext{};
    FontTable.clear();
    FreeMenu(FontStyleMenu);
    InteractionTest::TearDown();
  }
};

TEST_F(Substitution, OkRenamesEveryRecordOfTheMissingPair) {
  Script({Idle(), Key(SDLK_RETURN, 13)});
  ASSERT_TRUE(image_text_substitutefont(1));
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(Get(OpenText.fonts[0].family), "DejaVu Sans");
  EXPECT_EQ(Get(OpenText.fonts[0].style), "Bold");
  EXPECT_EQ(Get(OpenText.fonts[2].family), "DejaVu Sans");
  EXPECT_EQ(Get(OpenText.fonts[1].family), "Gone Sans");  // another style stays
  EXPECT_EQ(OpenText.fonts[0].size, 12 * 64);
}

TEST_F(Substitution, EscapeKeepsTheRecords) {
  Script({Idle(), Key(SDLK_ESCAPE, 27)});
  EXPECT_FALSE(image_text_substitutefont(1));
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(Get(OpenText.fonts[0].family), "Gone Sans");
  EXPECT_FALSE(image_text_substitutefont(9));
}

}  // namespace
}  // namespace tobra
