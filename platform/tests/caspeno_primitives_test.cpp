// Line-art primitives and rubber bands at every depth: small golden
// pictures for lines and ellipses, and save/erase cycles that must leave the
// target exactly as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen/caspeno.h"
#include "platform/tests/caspeno_draw_support.h"

namespace tobra {
namespace {

constexpr int W = 48, H = 32;

class Prim : public ::testing::TestWithParam<tdepthcase> {
 protected:
  void SetUp() override {
    UsePrivateLog();
    surface = MakeSurface(GetParam(), W, H);
    ASSERT_NE(surface, nullptr);
    InstallScreen(surface);
    RecordUpdates();
    grey = rgbtocolor(90, 140, 200);
    clearscreen(grey);
    original = Snapshot(surface);
  }
  void TearDown() override {
    UninstallScreen();
    SDL_FreeSurface(surface);
  }
  // The picture at (x0, y0): 'B' black, 'W' white, 'C' the test colour, '.'
  // the background; rows of the golden text.
  std::string Picture(int x0, int y0, int w, int h, uint32_t colour = 0xFFFFFFFF) {
    std::string out;
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        const uint32_t p = RawPixel(surface, x, y);
        out += p == 0                       ? 'B'
               : p == (whitecolor & Mask()) ? 'W'
               : p == (colour & Mask())     ? 'C'
               : p == (grey & Mask())       ? '.'
                                            : '?';
      }
      out += '\n';
    }
    return out;
  }
  uint32_t Mask() const {
    return bytesperpixel == 4 ? 0xFFFFFFFFu : (1u << (8 * bytesperpixel)) - 1;
  }
  uint32_t OrigPixel(int x, int y) {
    uint32_t v = 0;
    for (int k = 0; k < bytesperpixel; ++k)
      v |= uint32_t{original[y * surface->pitch + x * bytesperpixel + k]} << (8 * k);
    return v;
  }
  void ExpectOriginal() { EXPECT_EQ(DiffFromSnapshot(surface, original), ""); }
  SDL_Surface* surface = nullptr;
  uint32_t grey = 0;
  std::vector<uint8_t> original;
};

TEST_P(Prim, LinesVisitTheDocumentedPixels) {
  const uint32_t c = rgbtocolor(255, 0, 0);
  DrawLine(0, 0, 5, 2, c);
  EXPECT_EQ(Picture(0, 0, 6, 3, c), "CC....\n..CC..\n....CC\n");
  clearscreen(grey);
  DrawLine(5, 2, 0, 0, c);
  EXPECT_EQ(Picture(0, 0, 6, 3, c), "CC....\n..CC..\n....CC\n");
  clearscreen(grey);
  DrawLine(3, 3, 3, 3, c);
  DrawDottedLine(0, 0, 4, 0, c);
  DrawLine(10, 0, 12, 6, c);  // y major
  EXPECT_EQ(Picture(0, 0, 13, 7, c),
            "C.C.C.....C..\n"
            "..........C..\n"
            "...........C.\n"
            "...C.......C.\n"
            "...........C.\n"
            "............C\n"
            "............C\n");
  EXPECT_TRUE(updates.empty());
  clearscreen(grey);
  PushClip(2, 0, 3, 5);
  DrawLine(0, 1, 5, 1, c);  // clipped
  EXPECT_EQ(Picture(0, 1, 6, 1, c), "..CC..\n");
}

TEST_P(Prim, DashedLinesAndTheirScreenUpdates) {
  DrawDashedLine(0, 0, 9, 0);
  EXPECT_EQ(Picture(0, 0, 10, 1), "BBBWWWWBBB\n");
  EXPECT_EQ(updates, (std::vector<tupdate>{{0, 0, 10, 1}}));
  updates.clear();
  DrawDashedHLine(0, 2, 9);
  EXPECT_EQ(Picture(0, 2, 10, 1), "BBBBWWWWBB\n");
  DrawDashedVLine(20, 0, 9);
  EXPECT_EQ(Picture(20, 0, 1, 10), "B\nB\nB\nB\nW\nW\nW\nW\nB\nB\n");
  EXPECT_EQ(updates, (std::vector<tupdate>{{0, 2, 10, 1}, {20, 0, 1, 10}}));
  clearscreen(grey);
  PushClip(0, 0, W - 1, H - 1);
  DrawDashedHLine(-2, 4, 1);  // -2 and -1 would be white
  EXPECT_EQ(Picture(0, 4, 3, 1), "BB.\n");
}

TEST_P(Prim, InvertedLineTwiceRestoresAndBothPhasesInvertAll) {
  Scribble(surface, 5);
  const auto before = Snapshot(surface);
  DrawInvertedLine(1, 1, 40, 20, 1);
  EXPECT_NE(DiffFromSnapshot(surface, before), "");
  DrawInvertedLine(1, 1, 40, 20, 1);
  EXPECT_EQ(DiffFromSnapshot(surface, before), "");
  std::vector<uint32_t> was;
  for (int x = 0; x < 20; ++x) was.push_back(RawPixel(surface, x, 0));
  DrawInvertedLine(0, 0, 19, 0, 1);
  DrawInvertedLine(0, 0, 19, 0, 0);
  for (int x = 0; x < 20; ++x)
    EXPECT_EQ(RawPixel(surface, x, 0), (0x7FFFFFFFu - was[x]) & Mask()) << x;
}

TEST_P(Prim, EllipseGoldenOutlines) {
  DrawEllipse(10, 10, 2, 1, 0, 1);
  EXPECT_EQ(Picture(7, 8, 7, 5),
            ".......\n"
            "..BBB..\n"
            ".B...B.\n"
            "..BBB..\n"
            ".......\n");
  EXPECT_TRUE(updates.empty());
  clearscreen(grey);
  DrawEllipse(24, 15, 10, 6, 0, 1);
  EXPECT_EQ(Picture(13, 8, 23, 15),
            ".......................\n"
            "........BBBBBBB........\n"
            ".....WWW.......WWW.....\n"
            "...BW.............WB...\n"
            "..B.................B..\n"
            "..B.................B..\n"
            ".B...................B.\n"
            ".W...................W.\n"
            ".B...................B.\n"
            "..B.................B..\n"
            "..B.................B..\n"
            "...BW.............WB...\n"
            ".....WWW.......WWW.....\n"
            "........BBBBBBB........\n"
            ".......................\n");
  const auto drawn = Snapshot(surface);
  DrawEllipse(24, 15, 0, 6, 0, 1);
  DrawEllipse(24, 15, 10, 0, 0, 3);
  EXPECT_EQ(DiffFromSnapshot(surface, drawn), "");
}

TEST_P(Prim, SavedEllipsesComeBackExactly) {
  Scribble(surface, 9);
  original = Snapshot(surface);
  DrawEllipse(20, 15, 8, 5, 0, 2);
  EXPECT_NE(DiffFromSnapshot(surface, original), "");
  EXPECT_EQ(updates, (std::vector<tupdate>{{12, 10, 17, 11}}));
  // An interactive tool saves again with new radii: the old outline goes
  // first, walked with its own radii, and leaves nothing behind.
  DrawEllipse(22, 14, 12, 3, 0, 2);
  DrawEllipse(21, 16, 3, 9, 0, 2);
  updates.clear();
  DrawEllipse(0, 0, 1, 1, 0, 3);  // restores the saved one whatever is passed
  ExpectOriginal();
  EXPECT_EQ(updates, (std::vector<tupdate>{{18, 7, 7, 19}}));
  // Partly outside the clip, and the clip narrowed before the restore.
  PushClip(0, 0, 25, 20);
  DrawEllipse(22, 15, 9, 9, 0, 2);
  PushClip(0, 0, 10, 10);
  DrawEllipse(22, 15, 9, 9, 0, 3);
  ExpectOriginal();
}

TEST_P(Prim, RubberRectMovesAndErases) {
  Scribble(surface, 4);
  original = Snapshot(surface);
  DrawRubberRect(10, 10, 30, 20);
  EXPECT_EQ(Picture(10, 10, 4, 1), "BBWW\n");  // dashes fixed to x mod 8
  DrawRubberRect(35, 25, 15, 12);              // corners in any order
  // The first outline is gone where the second does not cover it.
  for (int x = 10; x <= 14; ++x) EXPECT_EQ(RawPixel(surface, x, 10), OrigPixel(x, 10)) << x;
  EXPECT_EQ(RawPixel(surface, 10, 15), OrigPixel(10, 15));
  // The old edges were updated after the new ones were drawn.
  ASSERT_GE(updates.size(), 4u);
  EXPECT_EQ(updates[updates.size() - 4], (tupdate{10, 10, 21, 1}));
  EXPECT_EQ(updates.back(), (tupdate{30, 10, 1, 11}));
  EraseRubberRect();
  ExpectOriginal();
  EraseRubberRect();  // nothing saved: nothing happens
  ExpectOriginal();
}

TEST_P(Prim, RubberRectPartlyOutsideTheClipLeavesNoEdgeBehind) {
  Scribble(surface, 6);
  original = Snapshot(surface);
  PushClip(5, 5, 40, 25);
  DrawRubberRect(0, 0, 30, 20);  // clamped to the clip: left and top at 5
  PopClip();
  PushClip(20, 20, 47, 31);            // a narrower clip by the next call
  DrawRubberRect(100, 100, 120, 120);  // wholly outside: the old one still goes
  ExpectOriginal();
  EXPECT_EQ(updates.back(), (tupdate{30, 5, 1, 16}));  // and the screen is told
  EraseRubberRect();
  ExpectOriginal();
}

TEST_P(Prim, RubberBoxAndLineRestoreEverythingTheySaved) {
  Scribble(surface, 8);
  original = Snapshot(surface);
  SaveRubberBox(30, 20, 5, 3);
  DrawEllipse(17, 11, 10, 6, 0, 1);  // the caller draws into the box
  PushClip(0, 0, 10, 10);            // narrower clip at erase time
  EraseRubberBox();
  ExpectOriginal();
  EXPECT_EQ(updates.back(), (tupdate{5, 3, 26, 18}));
  PopClip();
  SaveRubberLine(2, 30, 45, 1);
  DrawDashedLine(2, 30, 45, 1);
  EXPECT_NE(DiffFromSnapshot(surface, original), "");
  EraseRubberLine();
  ExpectOriginal();
  EXPECT_EQ(updates.back(), (tupdate{2, 1, 44, 30}));
  updates.clear();
  EraseRubberLine();
  EraseRubberBox();
  EXPECT_TRUE(updates.empty());
}

TEST_P(Prim, SavedOutlinesNeverGoBackIntoAnotherTarget) {
  DrawRubberRect(2, 2, 20, 20);
  SaveRubberBox(0, 0, 40, 30);
  SDL_Surface* small = CreateSurface(4, 4);
  ASSERT_TRUE(SetDrawTarget(small));
  SDL_FillRect(small, nullptr, 0);
  EraseRubberRect();
  EraseRubberBox();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(RawPixel(small, x, y), 0u);
  SetDrawTarget(surface);
  FreeSurface(small);
}

TEST_P(Prim, RectangleOutlines) {
  const uint32_t c = rgbtocolor(0, 255, 0);
  DrawRectUnclipped(1, 1, 5, 3, c);
  DrawRectUnclipped(9, 3, 7, 1, c);  // inverted: nothing
  PushClip(8, 0, 12, 2);
  DrawRect(7, 1, 14, 4, c);
  EXPECT_EQ(Picture(0, 0, 14, 5, c),
            "..............\n"
            ".CCCCC..CCCCC.\n"
            ".C...C........\n"  // left edge x = 7 lies outside the clip
            ".CCCCC........\n"
            "..............\n");
}

INSTANTIATE_TEST_SUITE_P(AllDepths, Prim, ::testing::ValuesIn(DepthCases()),
                         [](const auto& info) { return DepthCaseName(info.param); });

}  // namespace
}  // namespace tobra
