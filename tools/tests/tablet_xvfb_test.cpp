// The pen tablet's X source on a real X server: libXi loaded at run time,
// its own connection to SDL's display, the extension's version and device
// list read through libXi's records. The server has no pen, so start-up
// takes the no-pen road and leaves nothing installed.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "cmake/test_files.h"
#include "platform/core/os_log.h"
#include "platform/screen/os_sysinfo.h"
#include "platform/screen/os_tablet.h"
#include "tools/pickers.h"
#include "tools/tablet.h"

namespace tobra {
namespace {

TEST(TabletOnX, WithoutAPenTheXSourceReadsTheServerAndGivesUpCleanly) {
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  ASSERT_NE(SDL_SetVideoMode(64, 64, 32, SDL_SWSURFACE), nullptr) << SDL_GetError();
  tx11handles x;
  ASSERT_TRUE(GetX11Handles(x));
  tabletsource = xinputtablet;
  // Twice: the second start opens the library and the connection afresh.
  for (int32_t run = 0; run < 2; ++run) {
    ResetDebugLog();
    EXPECT_EQ(TabletInit(x.wmwindow), 0);
    EXPECT_FALSE(TabletPresent);
    EXPECT_EQ(tabletpackethook, nullptr);
    EXPECT_TRUE(TabletDevices.empty());
    const std::string log = ReadAll(DebugLogPath());
    EXPECT_NE(log.find("Tablet.ID X Input Extension 2."), std::string::npos) << log;
    EXPECT_NE(log.find(" No pressure sensitive pen\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed to load"), std::string::npos) << log;
    EXPECT_EQ(log.find("Symbol not found"), std::string::npos) << log;
    TabletDone();
    EXPECT_EQ(TabletPollFd(), -1);
  }
  SDL_Quit();
}

}  // namespace
}  // namespace tobra
