// System Info from given figures: its 59 lines, the devices sections, the
// rendering lines before anything was rendered; the processor features;
// the video speed on a given clock; Memory Details' owners and its bound.
#include "app/sysinfo.h"

#include <gtest/gtest.h>

#include <string>

#include "app/tests/app_support.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/memory.h"
#include "platform/core/os_text.h"
#include "system/commandtable.h"
#include "toolkit/desktop.h"

namespace tobra {
namespace {

// Puts the video speed clock and duration back after each test. Both are globals, so the fake
// clock and the shortened run of one test would otherwise carry over into the next.
class SystemInfo : public testing::AppDesktop {
 protected:
  void TearDown() override {
    videospeedclock = nullptr;
    videospeedduration = 5000;
    AppDesktop::TearDown();
  }
};

// One fixed set of figures behind the expected lines. The lists of tablets and scanners stay
// empty, which gives the lines saying that nothing was detected; a test that needs other values
// changes its own copy.
tsysinfofigures Figures() {
  tsysinfofigures f;
  f.osversion = "Linux 6.1.0 x86_64, Debian GNU/Linux 12 (bookworm)";
  f.compiler = "GCC";
  f.compilerversion = "12.2.0";
  f.target = "x86_64";
  f.product = "Tobra v0.1.0 build 1 linux edition";
  f.buildstamp = "Built on Jan  1 2026";
  f.mmx = f.cpuid = true;
  f.memoryused = 1234567;
  f.memorylimit = int64_t(64) * 1048576;
  f.status.memoryload = 42;
  // Widened before the shift, since 16 << 30 is 17,179,869,184 and does not fit in 32 bits. The 2
  // << 30 of the page file is also one past the largest signed 32-bit value.
  f.status.totalphys = int64_t(16) << 30;
  f.status.totalpagefile = int64_t(2) << 30;
  f.status.availpagefile = 1000;
  f.profilesopen = 1;
  f.profiles = 3;
  f.effects = 12;
  f.effectsloaded = 2;
  f.driver = "x11";
  f.fps = 50;
  // One mebibyte per copy at 50 copies a second gives the expected "50fps, 50.000Mb/s".
  f.surfacebytes = 1048576;
  f.metrics = true;
  f.desktopwidth = 1920, f.desktopheight = 1080, f.bitsperpixel = 32, f.refresh = 60;
  f.bufferwidth = 1280, f.bufferheight = 1024, f.bufferbits = 32;
  // 1024 rows of 5120 bytes (1280 pixels of 4 bytes) are 5,242,880 bytes, shown as 5120kB.
  f.bufferbytes = int64_t(1024) * 5120;
  return f;
}

TEST_F(SystemInfo, FiftyNineLinesFromTheFigures) {
  const std::vector<std::string> l = SystemInfoLines(Figures());
  ASSERT_EQ(l.size(), 59u);
  const struct {
    size_t line;
    const char* text;
  } cases[] = {
      {1, "Linux 6.1.0 x86_64, Debian GNU/Linux 12 (bookworm)"},
      {2, ""},
      {3, "Compiled with GCC v12.2.0/x86_64 Linux"},
      {5, "Caspeno version 1.2 Linux/x86_64"},
      {8,
       "\x07"
       "Computer\x06"},
      {9, "3DNow! not present"},
      {10, "MMX present"},
      {11, "CPU ID support present"},
      {12, "FPU optimizations not present (not Intel CPU)"},
      {15, "Memory used: 1,234,567 bytes"},
      {16, "Maximum allowed: 67,108,864 bytes"},
      {20, "Memory load: 42%"},
      {21, "Total memory: 17,179,869,184 bytes"},
      {23, "Total page file: 2,147,483,648 bytes"},
      {24, "Available page file: 1,000 bytes"},
      {27, "Profiles: 1/3"},
      {34, "Effects: 12 (2 loaded)"},
      {39, "Driver: X Server"},
      {40, "Video Speed 50fps, 50.000Mb/s"},
      {41, "Resolution: 1920x1080, 32bit @ 60Hz"},
      {42, "Buffer: 1280x1024, 32bit (5120kB)"},
      {45, "No input devices detected"},
      {48, "No devices detected"},
      {51, "No printers detected"},
      {54, "Render speed unknown yet"},
      {55, "Rendered data: 0kB"},
      {56, "Rendering took: 0 seconds"},
      {57, "Pixels shows speed unknown yet"},
      {59, "Showing took: 0 seconds"},
  };
  for (const auto& c : cases) EXPECT_EQ(l[c.line - 1], c.text) << c.line;
}

TEST_F(SystemInfo, DevicesRenderingAndTheMissingResolution) {
  tsysinfofigures f = Figures();
  f.tablets = {"Wacom Intuos", "Pen 2"};
  f.scanners = {std::string(40, 's')};
  // Without metrics the resolution line is left out, so what follows moves up by one: the first
  // tablet stands at l[43] instead of l[44]. The second tablet takes a line of its own, and from
  // there on the indexes match the full listing again, with the scanner at l[47].
  f.metrics = false;
  // 2,097,152 bytes in 2000 ms are 2,048kB in 2 seconds, hence 1,024kB/s.
  f.renderedbytes = 2048 * 1024;
  f.rendermilliseconds = 2000;
  f.osversion = std::string(300, 'o');
  const std::vector<std::string> l = SystemInfoLines(f);
  ASSERT_EQ(l.size(), 59u);  // one tablet more, the resolution line less
  // The system's name of 300 characters is cut to 255.
  EXPECT_EQ(l[0].size(), 255u);
  EXPECT_EQ(l[43], "Wacom Intuos");
  EXPECT_EQ(l[44], "Pen 2");
  // Device names are cut too: 40 characters go in and 33 come out.
  EXPECT_EQ(l[47], std::string(33, 's'));
  EXPECT_EQ(l[53], "Render speed 1,024kB/s");
  EXPECT_EQ(l[54], "Rendered data: 2,048kB");
  EXPECT_EQ(l[55], "Rendering took: 2 seconds");
}

TEST_F(SystemInfo, ProcessorFeaturesAreRead) {
  // Every x86_64 processor has CPUID and MMX.
  ReadCpuFeatures();
  EXPECT_TRUE(cpucpuid);
  EXPECT_TRUE(cpummx);
  // The features must also reach the text by way of the collected figures, not just the two flags.
  const std::vector<std::string> l = SystemInfoLines(CollectSystemInfo());
  EXPECT_EQ(l[9], "MMX present");
  EXPECT_EQ(l[10], "CPU ID support present");
}

// Kept at namespace scope so that the clock lambda, which captures nothing, can change it.
uint32_t fakeclock = 0;

TEST_F(SystemInfo, VideoSpeedCountsCopiesOnTheGivenClock) {
  // Each copy advances the clock by 10 ms: 100 copies in one second.
  videospeedclock = [] { return fakeclock += 10; };
  videospeedduration = 1000;
  fakeclock = 0;
  EstimateVideoSpeed();
  // 1000 ms at 10 ms a reading make 100 copies; the tolerance leaves room for one more or less at
  // the ends of the run.
  EXPECT_NEAR(VideoFps, 100, 1);
  // A second opening brings the window forward without measuring again.
  ASSERT_TRUE(RunCommand("OpenSystemInfo", 0));
  const int32_t w = FindWindowTitle("System Info");
  ASSERT_NE(w, 0);
  // Both edges belong to the window, hence the + 1 in the width.
  EXPECT_EQ(windows[w].x2 - windows[w].x1 + 1, 280);
  // The fake clock moves whenever it is read, so an unchanged value after the second command
  // proves that nothing was measured again.
  const uint32_t before = fakeclock;
  ASSERT_TRUE(RunCommand("OpenSystemInfo", 0));
  EXPECT_EQ(fakeclock, before);
  EXPECT_EQ(FindWindowTitle("System Info"), w);
}

TEST_F(SystemInfo, MemoryDetailsNamesOwnersAndIsBounded) {
  const int32_t id = CreateImage(64, 64, "owner", 72.0f, 3, colormodergb);
  ASSERT_NE(id, 0);
  const tmemoryfigures f = CollectMemoryDetails();
  // Without this flag the test would pass even if no row carried the layer's handle, as the checks
  // in the loop would not run.
  bool found = false;
  for (const tmemoryhandleinfo& r : f.rows)
    if (r.handle == images[id].layers[0].pixels) {
      EXPECT_EQ(r.owner, "owner");
      EXPECT_EQ(r.role, "Layer/Frame");
      found = true;
    }
  EXPECT_TRUE(found);
  std::vector<std::string> l = MemoryDetailsLines(f);
  EXPECT_EQ(l[0],
            "\x07"
            "Summary\x06");
  // Far more rows than the listing takes. It stops at 256 lines, the last of them the truncation
  // mark, so l[254] is the last row shown: the one with handle 241, followed by a tab.
  tmemoryfigures many;
  many.rows.resize(4096);
  for (int32_t i = 0; i < 4096; ++i) many.rows[size_t(i)].handle = i + 1;
  l = MemoryDetailsLines(many);
  ASSERT_EQ(l.size(), 256u);
  EXPECT_EQ(l.back(), "[Truncated]");
  EXPECT_EQ(l[254].substr(0, 4), "241\x09");
  ASSERT_TRUE(RunCommand("OpenMemoryDetails", 0));
  const int32_t w = FindWindowTitle("Memory Details");
  ASSERT_NE(w, 0);
  ASSERT_TRUE(RunCommand("OpenMemoryDetails", 0));
  // Counts over the whole table, because finding a window by its title would not reveal a second
  // one with the same title.
  int32_t count = 0;
  for (int32_t i = 1; i <= maxwindows; ++i)
    if (windows[i].inuse && windows[i].title == "Memory Details") ++count;
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace tobra
