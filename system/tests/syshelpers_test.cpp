// Positions in measurement units, gradient stops that follow the paint
// colours, and the bitmap of the tool windows' bitmap area.
#include "system/syshelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/docwindow.h"
#include "platform/screen/caspeno_icons.h"
#include "system/config_keys.h"
#include "system/gradients.h"

namespace tobra {
namespace {

// A unit is a position in rulerunits counted from 1, and its number is the units per inch. The
// result is pixels / resolution * units per inch: 600 pixels at 300 with 2.54 give 5.08. The unit
// "px" is passed through without division.
TEST(SystemHelpers, PixelsToUnits) {
  const std::vector<tunit> kept = rulerunits;
  rulerunits = {{"px", 1.0f}, {"in", 1.0f}, {"cm", 2.54f}};
  struct Case {
    int32_t unit, x, y;
    float xres, yres, xout, yout;
  } cases[] = {
      {1, 300, -20, 0, 0, 300, -20},        // pixels ignore the resolutions
      {2, 300, 150, 300, 150, 1, 1},        // inches
      {3, 300, 600, 300, 0, 2.54f, 5.08f},  // y takes the x resolution
      {2, 300, 600, 0, 300, 0, 0},          // no x resolution
      {4, 300, 600, 300, 300, 0, 0},        // no such unit
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that the zeros expected for a missing resolution or unit are really
    // written.
    float x = -1, y = -1;
    PixelsToUnits(c.unit, c.x, c.y, c.xres, c.yres, x, y);
    EXPECT_FLOAT_EQ(x, c.xout) << c.unit;
    EXPECT_FLOAT_EQ(y, c.yout) << c.unit;
  }
  // The checks above are EXPECTs, which carry on after a failure, so the global table is put back
  // in any case.
  rulerunits = kept;
}

// Stops tied to the foreground or background take the colour the hook reports, and stored ones
// stay as they are. The table and the hook are globals, saved first and restored at the end.
TEST(SystemHelpers, GradientStopsFollowThePaintColours) {
  const std::vector<tgradient> kept = GradientTable;
  auto* const keptHook = paintcolorrgbhook;
  GradientTable.assign(2, tgradient{});
  GradientTable[0].count = 3;
  GradientTable[0].stops[0] = {0, 1, 2, 3, 0, gradsourceforeground};
  GradientTable[0].stops[1] = {50, 1, 2, 3, 0, gradsourcestored};
  GradientTable[0].stops[2] = {100, 1, 2, 3, 0, gradsourcebackground};
  GradientTable[0].stops[3] = {100, 1, 2, 3, 0, gradsourceforeground};  // past the count
  GradientTable[1].count = 2;
  GradientTable[1].stops[1] = {100, 9, 9, 9, 7, gradsourcebackground};
  // Slot 1 answers 10, 20, 30 and any other slot 200, 20, 250, so a mix-up of foreground and
  // background shows in red and blue. The lambda captures nothing, which lets it become a plain
  // function pointer.
  paintcolorrgbhook = [](int32_t slot, uint8_t& r, uint8_t& g, uint8_t& b) {
    r = slot == 1 ? 10 : 200, g = 20, b = slot == 1 ? 30 : 250;
  };
  UpdateGradientColors();
  const tgradpoint* s = GradientTable[0].stops;
  EXPECT_EQ((std::vector<int>{s[0].red, s[0].green, s[0].blue}), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ((std::vector<int>{s[1].red, s[1].green, s[1].blue}), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ((std::vector<int>{s[2].red, s[2].green, s[2].blue}), (std::vector<int>{200, 20, 250}));
  // The fourth stop is tied to the foreground but lies past the count of 3, so it must keep its
  // old red.
  EXPECT_EQ(s[3].red, 1);
  // Only the three colour parts follow the paint colour; the transparency of 7 must survive the
  // update.
  const tgradpoint& t = GradientTable[1].stops[1];
  EXPECT_EQ((std::vector<int>{t.red, t.green, t.blue, t.transparency}),
            (std::vector<int>{200, 20, 250, 7}));
  paintcolorrgbhook = keptHook;
  GradientTable = kept;
}

TEST(SystemHelpers, BitmapAreaImageIs13By13) {
  const tbmpview v = BmpView(BitmapAreaImage());
  EXPECT_EQ(v.width, 13);
  // In a bitmap header a negative height means that the rows are stored from the top down.
  EXPECT_EQ(v.height, -13);
  EXPECT_EQ(v.bits, 32);
  EXPECT_EQ(BmpWidth(BitmapAreaImage()), 13);
}

TEST(SystemHelpers, RecentFontsMostRecentFirstAtMostFive) {
  // Copies only the first recentfontcount names, since entries past the count may still hold old
  // text.
  const auto list = [] {
    return std::vector<std::string>(recentfonts, recentfonts + recentfontcount);
  };
  recentfontcount = 0;
  // Added from E to A, because each new name goes to the front and A has to end up first.
  for (const char* f : {"E", "D", "C", "B", "A"}) AddRecentFont(f);
  EXPECT_EQ(list(), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
  AddRecentFont("A");  // already first: the same list
  EXPECT_EQ(list(), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
  AddRecentFont("C");  // third moves to the front
  EXPECT_EQ(list(), (std::vector<std::string>{"C", "A", "B", "D", "E"}));
  AddRecentFont("F");  // a sixth pushes the fifth out
  EXPECT_EQ(list(), (std::vector<std::string>{"F", "C", "A", "B", "D"}));
  AddRecentFont("");
  EXPECT_EQ(list().size(), 5u);
  AddRecentFont(std::string(80, 'x'));
  // A name of 80 characters is cut to 63.
  EXPECT_EQ(recentfonts[0].size(), 63u);
  // Setting the count to 0 is enough to empty the list for whatever runs next.
  recentfontcount = 0;
}

}  // namespace
}  // namespace tobra
