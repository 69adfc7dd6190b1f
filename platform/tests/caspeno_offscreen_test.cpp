// Visible rectangles and the off-screen composition of a covered window.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/screen/caspeno.h"
#include "platform/tests/caspeno_draw_support.h"

namespace tobra {
namespace {

// Copies the used part of the global table, its first visiblerectcount entries, into plain vectors
// so that a whole list can be compared at once, order included. Corners are inclusive: {0, 0, 99,
// 9} is 100 columns by 10 rows.
std::vector<std::vector<int>> List() {
  std::vector<std::vector<int>> out;
  for (int i = 0; i < visiblerectcount; ++i)
    out.push_back({visiblerects[i].x1, visiblerects[i].y1, visiblerects[i].x2, visiblerects[i].y2});
  return out;
}

TEST(VisibleRects, SubtractionKeepsTheDocumentedOrder) {
  ResetVisibleRects(100, 80);
  // The hole splits the 100 x 80 window into four pieces, listed top, left, right, bottom. The top
  // and bottom ones keep the full width, while the side ones span only the hole's rows 10 to 29.
  SubtractVisibleRect(20, 10, 39, 29);
  EXPECT_EQ(List(), (std::vector<std::vector<int>>{
                        {0, 0, 99, 9}, {0, 10, 19, 29}, {40, 10, 99, 29}, {0, 30, 99, 79}}));
  SubtractVisibleRect(-10, -10, 200, 200);
  EXPECT_TRUE(List().empty());

  ResetVisibleRects(100, 80);
  SubtractVisibleRect(100, 0, 120, 10);  // outside the buffer
  EXPECT_EQ(List(), (std::vector<std::vector<int>>{{0, 0, 99, 79}}));
  SubtractVisibleRect(0, 0, 49, 79);
  SubtractVisibleRect(50, 0, 99, 79);
  EXPECT_TRUE(List().empty());

  ResetVisibleRects(100, 80);
  // A cut over the corner leaves no room above or to its left, and no empty entries are stored for
  // those sides.
  SubtractVisibleRect(-5, -5, 9, 9);
  EXPECT_EQ(List(), (std::vector<std::vector<int>>{{10, 0, 99, 9}, {0, 10, 99, 79}}));
  ClearVisibleRects();
  EXPECT_EQ(visiblerectcount, 0);
}

// Entries stay disjoint and cover exactly the pixels not subtracted.
TEST(VisibleRects, EntriesCoverExactlyWhatIsLeft) {
  ResetVisibleRects(60, 40);
  std::vector<int> covered(60 * 40, 0);
  // Some cuts overlap, so later ones hit an area that is already split: the first two share
  // columns 15 to 20 in rows 5 to 12. The third runs past both sides, hence the clamping in the
  // map below.
  const int cuts[][4] = {
      {5, 5, 20, 12}, {15, 0, 30, 30}, {-3, 30, 70, 33}, {40, 10, 45, 50}, {50, 2, 52, 4}};
  for (const auto& c : cuts) {
    SubtractVisibleRect(c[0], c[1], c[2], c[3]);
    for (int y = std::max(0, c[1]); y <= std::min(39, c[3]); ++y)
      for (int x = std::max(0, c[0]); x <= std::min(59, c[2]); ++x) covered[y * 60 + x] = 1;
  }
  // Counting visits instead of marking them lets one comparison catch both errors: a gap gives 0
  // and an overlap gives 2 where 1 is expected.
  std::vector<int> seen(60 * 40, 0);
  for (int i = 0; i < visiblerectcount; ++i)
    for (int y = visiblerects[i].y1; y <= visiblerects[i].y2; ++y)
      for (int x = visiblerects[i].x1; x <= visiblerects[i].x2; ++x) ++seen[y * 60 + x];
  for (int i = 0; i < 60 * 40; ++i)
    ASSERT_EQ(seen[i], covered[i] ? 0 : 1) << i % 60 << "," << i / 60;
}

TEST(VisibleRects, AListBeyondTheTableFallsBackToTheWholeWindow) {
  UsePrivateLog();
  // After the cut at column 2k, k + 1 entries remain: the cut at 510 leaves 256 of them, and the
  // one at 512 would need a 257th. The loop stops once the flag is set, so the list is seen as the
  // fallback left it.
  ResetVisibleRects(1000, 10);
  // Every other column punched out: 500 slivers would be needed.
  for (int x = 0; x < 1000 && !visiblerectsoverflow; x += 2) SubtractVisibleRect(x, 0, x, 9);
  EXPECT_EQ(visiblerectsoverflow, 1);
  EXPECT_LE(visiblerectcount, visiblerectsmax);
  EXPECT_EQ(List(), (std::vector<std::vector<int>>{{0, 0, 999, 9}}));
  EXPECT_TRUE(
      LogHas("SubtractVisibleRect: more than 256 visible rectangles, drawing the whole window"));
  ClearVisibleRects();
  EXPECT_EQ(visiblerectsoverflow, 0);
}

class Offscreen : public ::testing::TestWithParam<tdepthcase> {
 protected:
  void SetUp() override {
    UsePrivateLog();
    screen = MakeSurface(GetParam(), 64, 48);
    InstallScreen(screen);
    clearscreen(0);
  }
  void TearDown() override {
    UninstallScreen();
    SDL_FreeSurface(screen);
  }
  SDL_Surface* screen = nullptr;
};

// The visible list is in window coordinates and is set up before the composition begins. Drawing
// then goes to the off-screen surface, the blit adds the window's screen position, and
// EndOffscreen makes the screen the target again. The window at (30, 20) fills columns 30 to 49,
// and its covered columns 5 to 9 become 35 to 39.
TEST_P(Offscreen, OnlyTheVisiblePartsReachTheScreen) {
  ResetVisibleRects(20, 10);
  SubtractVisibleRect(5, 0, 9, 9);  // a covering window over columns 5..9
  SDL_Surface* off = BeginOffscreen(20, 10);
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(drawtarget, off);
  EXPECT_EQ(maxx, 19);
  EXPECT_EQ(cliprect.x2, 19);  // the switch reset the clip
  PushClip(2, 2, 3, 3);
  PopClip();
  const uint32_t c = rgbtocolor(255, 255, 255);
  bar(0, 0, 19, 9, c);
  BlitVisibleRects(30, 20);
  PushClip(0, 0, 4, 4);  // dropped by the switch back
  EndOffscreen();
  EXPECT_EQ(drawtarget, screen);
  EXPECT_EQ(clipdepth, 0);
  EXPECT_EQ(cliprect.x2, 63);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool inwin = x >= 30 && x < 50 && y >= 20 && y < 30;
      const bool covered = x >= 35 && x <= 39;
      ASSERT_EQ(RawPixel(screen, x, y), inwin && !covered ? c : 0u) << x << "," << y;
    }
  ClearVisibleRects();
  BlitVisibleRects(0, 0);  // no list, no composition: nothing
}

// The copy blit gives what the library's blit gives, the rectangle it
// reports included: rectangles reaching past either surface, a clip on the
// destination, no rectangles at all, moves within one surface up, down and
// sideways, and a colour key (left to the library) in every format.
TEST_P(Offscreen, TheCopyBlitGivesWhatTheLibrarysBlitGives) {
  struct tcase {
    bool src, dst;  // rectangles given
    SDL_Rect s, d, clip;
    bool within;  // source and destination one surface
  };
  const SDL_Rect all{0, 0, 64, 48};
  // In the second case the negative source corner costs 5 columns and 7 rows and moves the target
  // from (-3, 40) to (2, 47); the bottom edge then leaves 25 x 1 pixels.
  const tcase cases[] = {
      {true, true, {3, 4, 20, 9}, {10, 11, 0, 0}, all, false},
      {true, true, {-5, -7, 30, 20}, {-3, 40, 0, 0}, all, false},
      {true, true, {50, 40, 30, 30}, {55, -2, 0, 0}, all, false},
      {true, true, {0, 0, 64, 48}, {0, 0, 0, 0}, {7, 5, 20, 30}, false},
      {true, true, {10, 10, 40, 30}, {2, 3, 0, 0}, {7, 5, 20, 30}, false},
      {false, true, {}, {30, 20, 0, 0}, all, false},
      {false, false, {}, {}, all, false},
      {true, true, {60, 10, 10, 10}, {100, 10, 0, 0}, all, false},
      {true, true, {5, 5, 30, 30}, {9, 12, 0, 0}, all, true},
      {true, true, {9, 12, 30, 30}, {5, 5, 0, 0}, all, true},
      {true, true, {5, 5, 30, 30}, {2, 5, 0, 0}, all, true},
  };
  for (const bool keyed : {false, true})
    for (const tcase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.s.x << "," << c.s.y << " to " << c.d.x << "," << c.d.y
                                      << (c.within ? " within" : "") << (keyed ? " keyed" : ""));
      SDL_Surface* src = MakeSurface(GetParam(), 64, 48);
      SDL_Surface* ours = MakeSurface(GetParam(), 64, 48);
      SDL_Surface* theirs = MakeSurface(GetParam(), 64, 48);
      Scribble(src, 7);
      for (SDL_Surface* t : {ours, theirs}) {
        Scribble(t, 11);
        SDL_SetClipRect(t, &c.clip);
        // A move within one surface starts from the same pixels as src, so the key read from src
        // at (0, 0) also matches a pixel here.
        if (c.within) Scribble(t, 7);
        if (keyed) SDL_SetColorKey(c.within ? t : src, SDL_SRCCOLORKEY, RawPixel(src, 0, 0));
      }
      // Each call gets its own rectangles, because SDL_BlitSurface writes the clipped result back
      // into the destination one and would otherwise change the other call's input.
      SDL_Rect s1 = c.s, s2 = c.s, d1 = c.d, d2 = c.d;
      const int r1 = BlitSurfaceRect(c.within ? ours : src, c.src ? &s1 : nullptr, ours,
                                     c.dst ? &d1 : nullptr);
      const int r2 = SDL_BlitSurface(c.within ? theirs : src, c.src ? &s2 : nullptr, theirs,
                                     c.dst ? &d2 : nullptr);
      EXPECT_EQ(r2, r1);
      EXPECT_EQ(d2.x, d1.x);
      EXPECT_EQ(d2.y, d1.y);
      EXPECT_EQ(d2.w, d1.w);
      EXPECT_EQ(d2.h, d1.h);
      EXPECT_EQ("", DiffFromSnapshot(ours, Snapshot(theirs)));
      for (SDL_Surface* t : {src, ours, theirs}) SDL_FreeSurface(t);
    }
}

INSTANTIATE_TEST_SUITE_P(AllDepths, Offscreen, ::testing::ValuesIn(DepthCases()),
                         [](const auto& info) { return DepthCaseName(info.param); });

}  // namespace
}  // namespace tobra
