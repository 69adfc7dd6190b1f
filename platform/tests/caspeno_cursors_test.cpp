#include "platform/screen/caspeno_cursors.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/tests/screen_support.h"

namespace tobra {
namespace {

using namespace tobra::testsupport;

int32_t created = 0, released = 0;
SDL_Cursor* CountingCreate(Uint8* d, Uint8* m, int w, int h, int x, int y) {
  ++created;
  return SDL_CreateCursor(d, m, w, h, x, y);
}
void CountingFree(SDL_Cursor* c) {
  ++released;
  SDL_FreeCursor(c);
}

class CursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakePrivateFolder();
    ASSERT_TRUE(sdl.ok);
    ASSERT_NE(SDL_SetVideoMode(64, 64, 32, 0), nullptr);
    ResetMouseCursors();
    createcursorhook = CountingCreate;
    freecursorhook = CountingFree;
    created = released = 0;
  }
  void TearDown() override {
    createcursorhook = SDL_CreateCursor;
    freecursorhook = SDL_FreeCursor;
  }
  tsdlsession sdl;
};

TEST_F(CursorTest, ShapesOnlyForTheirIds) {
  const int32_t without[] = {0, 1, 4, 6, 7, 18, 19, 22, 35, -3};
  for (int32_t id : without) EXPECT_EQ(CursorShape(id), nullptr) << id;
  for (int32_t id = 2; id <= 34; ++id) {
    bool none = false;
    for (int32_t w : without) none |= w == id;
    if (none) continue;
    const tcursorshape* s = CursorShape(id);
    ASSERT_NE(s, nullptr) << id;
    // Black needs its mask bit (data without mask would invert the screen),
    // and the hot spot lies on a drawn pixel.
    for (int i = 0; i < 128; ++i) EXPECT_EQ(s->data[i] & ~s->mask[i], 0) << id;
    const int bit = s->hoty * 4 + s->hotx / 8;
    EXPECT_NE(s->mask[bit] & (0x80 >> (s->hotx & 7)), 0) << id;
  }
  EXPECT_EQ(CursorShape(15)->hotx, 9);
  EXPECT_EQ(CursorShape(15)->hoty, 22);
  EXPECT_EQ(CursorShape(29)->hotx, 9);
  EXPECT_EQ(CursorShape(29)->hoty, 9);
}

TEST_F(CursorTest, EachApplicationCreatesAndReleasesOne) {
  SDL_Cursor* arrow = SDL_GetCursor();
  SetMouseCursor(2);
  SetMouseCursor(2);
  EXPECT_EQ(created, 1);
  SetMouseCursor(5);
  SetMouseCursor(2);
  EXPECT_EQ(created, 3);
  EXPECT_EQ(released, 2);
  EXPECT_NE(SDL_GetCursor(), arrow);
  // An id without a shape shows the system arrow and is remembered.
  SetMouseCursor(18);
  EXPECT_EQ(SDL_GetCursor(), arrow);
  EXPECT_EQ(cursorid, 18);
  SetMouseCursor(1);
  EXPECT_EQ(SDL_GetCursor(), arrow);
  EXPECT_EQ(cursorid, 1);
  EXPECT_EQ(released, 3);  // the system arrow itself is never released
  // After a re-created window the shell sets cursorid to 0: the same id
  // is applied again.
  SetMouseCursor(3);
  cursorid = 0;
  SetMouseCursor(3);
  EXPECT_EQ(created, 5);
}

TEST_F(CursorTest, LocksHoldTheShapeThroughAModalPhase) {
  SetMouseCursor(3);
  LockMouseCursor();
  LockMouseCursor();
  SetMouseCursor(2);
  EXPECT_EQ(cursorid, 3);
  UnlockMouseCursor();
  SetMouseCursor(2);
  EXPECT_EQ(cursorid, 3);
  UnlockMouseCursor();
  SetMouseCursor(2);
  EXPECT_EQ(cursorid, 2);
  UnlockMouseCursor();
  EXPECT_EQ(cursorlock, 0);  // never below 0

  // A worker locking and unlocking beside the GUI thread leaves it balanced.
  std::thread worker([] {
    for (int i = 0; i < 10000; ++i) {
      LockMouseCursor();
      UnlockMouseCursor();
    }
  });
  for (int i = 0; i < 10000; ++i) {
    LockMouseCursor();
    UnlockMouseCursor();
  }
  worker.join();
  EXPECT_EQ(cursorlock, 0);
}

}  // namespace
}  // namespace tobra
