// The desktop's status bar: the memory text in its field at the left end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_statusbar.h"
#include "toolkit/tests/desktop_support.h"

namespace tobra {
namespace {

class StatusBar : public DesktopTest {
 protected:
  void TearDown() override {
    memorytext.clear();
    currentfont = 0;
    DesktopTest::TearDown();
  }
  // The memory field (x 2..99 of the bar's rows) as drawn.
  static std::vector<uint32_t> MemoryField() {
    std::vector<uint32_t> px;
    for (int32_t y = maxy - 17; y <= maxy; ++y)
      for (int32_t x = 2; x <= 99; ++x) px.push_back(ScreenPixel(x, y));
    return px;
  }
};

// The usual memory texts fit the field in the status bar's font and are
// shown whole, never cut to "76/512Mb ...".
TEST_F(StatusBar, TheMemoryTextIsShownWholeWhenItFits) {
  ASSERT_TRUE(LoadTestFont());
  for (const char* text : {"76/512Mb (0Mb)", "9/2048Mb (0Mb)"}) {
    currentfont = 7;
    EXPECT_LE(TextWidth(text), 95) << text;
    currentfont = 0;
    memorytext = text;
    DrawStatusBar();
    const std::vector<uint32_t> shown = MemoryField();
    // The bar without the text, and the whole text put where it goes.
    memorytext.clear();
    DrawStatusBar();
    currentfont = 7;
    DrawText(5, maxy - 13, text, TextColor);
    currentfont = 0;
    EXPECT_EQ(shown, MemoryField()) << text;
  }
}

}  // namespace
}  // namespace tobra
