// Per-frame procedures and the desktop start-up.
#include <gtest/gtest.h>

#include <vector>

#include "platform/screen/caspeno_grids.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/desktop_support.h"

namespace tobra {
namespace {

// File scope lets the procedures below, lambdas without captures, record their numbers here.
std::vector<int> calls;

TEST(BackProcs, RunInRegistrationOrderAndLateRegistrationsWaitATurn) {
  calls.clear();
  const int32_t before = BackProcCount();
  AddBackProc(nullptr, "Nothing");
  EXPECT_EQ(BackProcCount(), before) << "a nil procedure is ignored";
  static tbackproc second = [] { calls.push_back(2); };
  AddBackProc([] { calls.push_back(1); }, "RenderImages");
  AddBackProc(second, "ThreadEffects");
  // The same procedure registered twice gets two entries and runs twice, hence the two 2s in the
  // expected list.
  AddBackProc(second, "Twice");
  AddBackProc(
      [] {
        calls.push_back(3);
        // This procedure runs on both turns, so the flag makes it register the late one just once;
        // that one first runs on the second turn.
        static bool once = false;
        if (!once) {
          once = true;
          AddBackProc([] { calls.push_back(4); }, "Late");
        }
      },
      "Registers");
  RunBackProcs();
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 2, 3}));
  calls.clear();
  RunBackProcs();
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 2, 3, 4}));
}

using DesktopStart = DesktopTest;

TEST_F(DesktopStart, InitSetsTheWorkspaceAndTheWindowManagerServices) {
  currentworkspace = 0;
  desktop_init();
  EXPECT_EQ(currentworkspace, 1);
  const int32_t w = OpenWindow(100, 100, 300, 300, "x", 0);
  EXPECT_EQ(windows[w].workspace, 1);
  ASSERT_NE(closewindowhook, nullptr);
  // The hook sets its argument to 0, so it gets a copy and w stays usable for the look at the
  // slot.
  int32_t v = w;
  closewindowhook(v);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(windows[w].inuse, 0);
}

}  // namespace
}  // namespace tobra
