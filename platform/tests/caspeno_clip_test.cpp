// Clip stack, image buffers, the drawing target and off-screen surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "platform/screen/caspeno.h"
#include "platform/tests/caspeno_draw_support.h"

namespace tobra {
namespace {

// Exercises clipping, image capture, blending, draw target switching and surface creation on a
// real SDL surface. The routines share global state, so SetUp sends the log to a private place and
// then installs a 1024x768 surface as the screen; the tests call the routines and compare
// cliprect, clipdepth, SDL's own clip rectangle, pixels and log lines. TearDown must uninstall the
// screen before freeing the surface, because drawtarget refers to it.
class Clip : public ::testing::Test {
 protected:
  void SetUp() override {
    UsePrivateLog();
    surface = MakeSurface(DepthCases()[5], 1024, 768);
    InstallScreen(surface);
  }
  void TearDown() override {
    UninstallScreen();
    SDL_FreeSurface(surface);
  }
  static void ExpectClip(int x1, int y1, int x2, int y2) {
    EXPECT_EQ(cliprect.x1, x1);
    EXPECT_EQ(cliprect.y1, y1);
    EXPECT_EQ(cliprect.x2, x2);
    EXPECT_EQ(cliprect.y2, y2);
  }
  void ExpectSurfaceClip(int x, int y, int w, int h) {
    EXPECT_EQ(surface->clip_rect.x, x);
    EXPECT_EQ(surface->clip_rect.y, y);
    EXPECT_EQ(surface->clip_rect.w, w);
    EXPECT_EQ(surface->clip_rect.h, h);
  }
  SDL_Surface* surface = nullptr;
};

TEST_F(Clip, PushIntersectsAndPopRestoresBothClips) {
  PushClip(-5, -5, 100, 50);
  ExpectClip(0, 0, 100, 50);
  // SDL stores a size where cliprect stores the last pixel inside: 0 to 100 is 101 wide and 0 to
  // 50 is 51 high.
  ExpectSurfaceClip(0, 0, 101, 51);
  PushClip(50, 20, 500, 500);
  ExpectClip(50, 20, 100, 50);
  PopClip();
  PopClip();
  ExpectClip(0, 0, 1023, 767);
  ExpectSurfaceClip(0, 0, 1024, 768);
  PopClip();  // nothing pushed: nothing changes
  ExpectClip(0, 0, 1023, 767);
  EXPECT_EQ(clipdepth, 0);
}

TEST_F(Clip, InvertedIntersectionLogsBadClippingAndDrawsNothing) {
  const auto before = Snapshot(surface);
  // The right edge 5 lies left of the left edge 10, so no pixel can qualify. SDL's rectangle then
  // becomes empty, and the clearing call below must respect that as well as the drawing calls.
  PushClip(10, 20, 5, 30);
  EXPECT_TRUE(LogHas("BadClipping 10,20,5,30"));
  ExpectSurfaceClip(0, 0, 0, 0);
  putpixel(10, 25, 0xFFFFFF);
  bar(0, 0, 1023, 767, 0xFFFFFF);
  hline(0, 1023, 25, 0xFFFFFF);
  clearscreen(0x123456);
  EXPECT_EQ(DiffFromSnapshot(surface, before), "");
  // Inside a closed clip every push is inverted.
  PushClip(0, 0, 1023, 767);
  // The log shows the intersection, not the request: the larger left and top and the smaller right
  // and bottom of 0,0,1023,767 and the closed clip give 1023,767,0,0.
  EXPECT_TRUE(LogHas("BadClipping 1023,767,0,0"));
  PopClip();
  PopClip();
  ExpectClip(0, 0, 1023, 767);
}

TEST_F(Clip, WhollyOutsideClosesSilently) {
  const auto before = Snapshot(surface);
  // Intersecting with the screen gives left 2000 and right 1023, which is inverted too, but a
  // well-formed request that merely misses an open clip must not be reported.
  PushClip(2000, 0, 2100, 10);
  bar(0, 0, 1023, 767, 0xFFFFFF);
  EXPECT_EQ(DiffFromSnapshot(surface, before), "");
  for (const std::string& l : LogLines()) EXPECT_EQ(l.rfind("BadClipping", 0), std::string::npos);
  PopClip();
  ExpectClip(0, 0, 1023, 767);
}

TEST_F(Clip, SeventeenthPushIsRefusedAndPairsStayBalanced) {
  for (int i = 0; i < 16; ++i) PushClip(i, i, 1000 - i, 700 - i);
  ExpectClip(15, 15, 985, 685);
  PushClip(100, 100, 110, 110);  // refused: the clip stays
  EXPECT_TRUE(LogHas("PushClip refused: clip stack full (16 levels)"));
  ExpectClip(15, 15, 985, 685);
  EXPECT_EQ(clipdepth, 16);
  // A refused push still has to be paid for by one pop, so callers can pair the two calls without
  // checking for refusal. Only the next pop uncovers level 15, with 14,14,986,686.
  PopClip();  // matches the refused push
  ExpectClip(15, 15, 985, 685);
  PopClip();
  ExpectClip(14, 14, 986, 686);
  for (int i = 0; i < 15; ++i) PopClip();
  ExpectClip(0, 0, 1023, 767);
  EXPECT_EQ(clipdepth, 0);
}

TEST_F(Clip, BufferSizesAndClampedCaptures) {
  // Corners may come in either order: 1 to 5 is 5 pixels each way, so 5 * 5 * 4 bytes plus an
  // 8-byte header make 108.
  EXPECT_EQ(ImageBufferSize(5, 5, 1, 1), 108);
  bytesperpixel = 2;
  EXPECT_EQ(ImageBufferSize(5, 5, 1, 1), 58);
  bytesperpixel = 4;
  // About 40 billion bytes, so the arithmetic has to be 64 bits wide throughout.
  EXPECT_EQ(ImageBufferSize(0, 0, 99999, 99999), int64_t{100000} * 100000 * 4 + 8);
  EXPECT_EQ(ImageWidth(nullptr), 0);
  EXPECT_EQ(ImageHeight(nullptr), 0);

  Scribble(surface, 3);
  // Two 32-bit words hold the header, then come 16x16 pixels, enough for the span from -10 to 5
  // even before clamping.
  std::vector<uint32_t> store(2 + 16 * 16);
  auto* b = reinterpret_cast<timagebuffer*>(store.data());
  PushClip(3, 3, 4, 4);  // the capture clamps to the target, not the clip
  // The span -10 to 5 is cut to 0 to 5, hence 6x6. Had the clip been applied, only 3 to 4 would
  // remain, giving 2x2.
  GetImageClipped(5, 5, -10, -10, b);
  EXPECT_EQ(b->width, 6);
  EXPECT_EQ(b->height, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(store[2 + y * 6 + x], RawPixel(surface, x, y));
  GetImageClipped(-20, -20, -1, -1, b);
  EXPECT_EQ(b->width, 0);
  EXPECT_EQ(b->height, 0);
}

TEST_F(Clip, BlendRgbWeights) {
  int32_t r, g, b;
  BlendRgb(0, 0, 0, 255, 255, 255, 0, r, g, b);
  EXPECT_EQ((std::vector{r, g, b}), (std::vector{255, 255, 255}));
  BlendRgb(0, 0, 0, 255, 255, 255, 255, r, g, b);
  EXPECT_EQ((std::vector{r, g, b}), (std::vector{0, 0, 0}));
  // The weight belongs to the first colour: black gets 128 and white the remaining 127 of 255,
  // which gives 127.
  BlendRgb(0, 0, 0, 255, 255, 255, 128, r, g, b);
  EXPECT_EQ((std::vector{r, g, b}), (std::vector{127, 127, 127}));
}

TEST_F(Clip, ScreenBufferLogAndTallTargets) {
  PrepareScreenBuffer();
  // What was made and its size; its address stays out of the log.
  const std::vector<std::string> lines = LogLines();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "Buffer 1024x768, 32bits, pitch: 4096, 3145728 bytes"),
      lines.end());
  char hex[32];
  std::snprintf(hex, sizeof hex, "%" PRIXPTR, reinterpret_cast<uintptr_t>(targetpixels));
  for (const std::string& l : lines) EXPECT_EQ(l.find(hex), std::string::npos) << l;
  // Taller than the old 2048-row table: the row table follows the target.
  SDL_Surface* tall = MakeSurface(DepthCases()[5], 3, 3000);
  ASSERT_TRUE(SetDrawTarget(tall));
  EXPECT_EQ(rowstarts.size(), 3000u);
  // The end offset counts whole pitches for the first 2999 rows but only the 3 * 4 visible bytes
  // of the last one.
  EXPECT_EQ(targetend, int64_t{2999} * tall->pitch + 12);
  putpixel(2, 2999, 0x00ABCDEF);
  EXPECT_EQ(RawPixel(tall, 2, 2999), 0x00ABCDEFu);
  bar(0, 2990, 2, 2999, 0x1111);
  EXPECT_EQ(RawPixel(tall, 0, 2995), 0x1111u);
  SDL_FreeSurface(tall);
  ASSERT_TRUE(SetDrawTarget(surface));
}

TEST_F(Clip, TargetsTheRoutinesCannotDrawAreRefused) {
  PushClip(1, 1, 5, 5);
  EXPECT_FALSE(SetDrawTarget(nullptr));
  SDL_Surface* s16 = MakeSurface(DepthCases()[3], 8, 8);
  EXPECT_FALSE(SetDrawTarget(s16));
  EXPECT_TRUE(LogHas("SetDrawTarget: surface of 16 bits refused on a 32-bit screen"));
  EXPECT_EQ(drawtarget, surface);
  ExpectClip(1, 1, 5, 5);  // a refused switch leaves the clip alone
  // Its depth matches the screen, so the height alone causes this refusal.
  SDL_Surface* huge = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 20000, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  ASSERT_NE(huge, nullptr);
  EXPECT_FALSE(SetDrawTarget(huge));
  EXPECT_TRUE(LogHas("SetDrawTarget: surface 1x20000 refused, the largest side is 16383"));
  SDL_FreeSurface(huge);
  SDL_FreeSurface(s16);
  // A switch resets the clip and empties the stack.
  SDL_Surface* other = MakeSurface(DepthCases()[5], 10, 10);
  PushClip(2, 2, 3, 3);
  ASSERT_TRUE(SetDrawTarget(other));
  ExpectClip(0, 0, 9, 9);
  EXPECT_EQ(clipdepth, 0);
  // Drawing goes back to the fixture's surface before the other one is freed, so drawtarget does
  // not refer to released memory.
  SetDrawTarget(surface);
  SDL_FreeSurface(other);
}

// Lives outside the test because the hook's lambda captures nothing and can only write to a
// global.
int32_t lasterror = 0;

TEST_F(Clip, CreateSurfaceUsesTheScreenFormatOrRaisesError80) {
  SDL_Surface* s = CreateSurface(20, 10);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->format->BitsPerPixel, 32);
  EXPECT_EQ(s->format->Rmask, surface->format->Rmask);
  EXPECT_EQ(s->format->Bmask, surface->format->Bmask);
  EXPECT_EQ(s->w, 20);
  FreeSurface(s);
  auto saved = runtimeerrorhook;
  runtimeerrorhook = [](int32_t code) { lasterror = code; };
  EXPECT_EQ(CreateSurface(0, 10), nullptr);
  EXPECT_EQ(lasterror, 80);
  // Cleared so that the second 80 must come from the second call.
  lasterror = 0;
  EXPECT_EQ(CreateSurface(20000, 10), nullptr);
  EXPECT_EQ(lasterror, 80);
  runtimeerrorhook = saved;
}

TEST_F(Clip, GrabScreenAreaCopiesIntoTheCorner) {
  Scribble(surface, 11);
  SDL_Surface* dst = CreateSurface(8, 8);
  SDL_FillRect(dst, nullptr, 0);
  // Both corners are included: 100 to 103 is 4 columns and 200 to 202 is 3 rows. The rest of the
  // target must keep the zeros filled in above.
  GrabScreenArea(100, 200, 103, 202, dst);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(RawPixel(dst, x, y), (x < 4 && y < 3) ? RawPixel(surface, 100 + x, 200 + y) : 0u);
  FreeSurface(dst);
}

}  // namespace
}  // namespace tobra
