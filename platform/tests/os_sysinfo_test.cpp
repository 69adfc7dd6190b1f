/*
 * Tests what the program learns about its system: version text, processor, memory, login name,
 * main window, wallpaper and file addresses. Parsers and formatters get fixed input with exact
 * answers, while live values are held to bounds that fit different machines. The window and
 * wallpaper tests first call MakePrivateFolder, and the window test also needs an SDL session
 * before it asks anything.
 */
#include "platform/screen/os_sysinfo.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include "platform/tests/screen_support.h"

namespace tobra {
namespace {

TEST(OsVersionTest, TextFromTheRecord) {
  const struct {
    tosversion v;
    const char* text;
  } cases[] = {
      {{true, "Linux", "6.1.0-13-amd64", "x86_64", "Debian GNU/Linux 12 (bookworm)"},
       "Linux 6.1.0-13-amd64 x86_64, Debian GNU/Linux 12 (bookworm)"},
      {{true, "Linux", "5.15.0", "aarch64", ""}, "Linux 5.15.0 aarch64"},
      {{true, "", "", "", "Some Distribution"}, "Some Distribution"},
      {{true, "", "", "", ""}, "Unknown platform"},
      {{false, "Linux", "6.1", "x86_64", "Debian"}, "Unknown platform"},
  };
  for (const auto& c : cases) EXPECT_EQ(OsVersionText(c.v), c.text);
  // Uncut, the text would have 316 characters: 6 for the name and its blank, 300 r's, 7 for the
  // machine and 3 for the distribution. It is cut to 255.
  tosversion longone{true, "Linux", std::string(300, 'r'), "x86_64", "D"};
  EXPECT_EQ(OsVersionText(longone).size(), 255u);
  std::string own;
  GetOsVersionText(own);
  EXPECT_FALSE(own.empty());
}

TEST(SystemInfoTest, ProcessorMemoryAndUser) {
  int32_t level, low, high;
  ParseCpuInfo(
      "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
      "model name\t: Some CPU\nstepping\t: 10\n\nprocessor\t: 1\ncpu family\t: 15\n",
      level, low, high);
  // The values are those of processor 0: family 6, not the 15 of processor 1. high takes the model
  // and low the stepping.
  EXPECT_EQ(level, 6);
  EXPECT_EQ(high, 158);
  EXPECT_EQ(low, 10);
  ParseCpuInfo("", level, low, high);
  EXPECT_EQ(level + low + high, 0);
  EXPECT_GE(GetProcessorCount(), 1);
  EXPECT_GE(GetPageSize(), 4096);

  tmemstatus m;
  GetMemoryStatus(m);
  EXPECT_EQ(m.length, static_cast<int64_t>(sizeof(tmemstatus)));
  EXPECT_GT(m.totalphys, 0);
  EXPECT_LE(m.availphys, m.totalphys);
  EXPECT_GE(m.memoryload, 0);
  EXPECT_LE(m.memoryload, 100);
  EXPECT_GT(m.availvirtual, 0);
  const int32_t cpu1 = GetCpuUsage();
  const int32_t cpu2 = GetCpuUsage();
  EXPECT_GE(cpu1, 0);
  EXPECT_LE(cpu2, 100);

  std::string login;
  GetLoginName(login);
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(login, pw->pw_name);
}

TEST(SystemInfoTest, WindowOperationsWithoutAWindow) {
  tobra::testsupport::MakePrivateFolder();
  tobra::testsupport::tsdlsession sdl;
  ASSERT_TRUE(sdl.ok);
  mainwindow = 0;
  EXPECT_EQ(FindWindowByTitle("No window has this caption"), 0u);
  EXPECT_FALSE(MoveMainWindow(0, 0, 100, 100));
  // Starting at 1 shows that the call itself writes the zeros when there is no window.
  int32_t l = 1, t = 1, r = 1, b = 1;
  GetMainWindowRect(l, t, r, b);
  EXPECT_EQ(l + t + r + b, 0);
  tx11handles x;
  EXPECT_FALSE(GetX11Handles(x));  // the dummy driver has no X
}

TEST(SystemInfoTest, WallpaperLivesInTheStore) {
  tobra::testsupport::MakePrivateFolder();
  // PATH without gsettings: only the store answers and changes.
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", "/nonexistent", 1);
  // The old text must be replaced by an empty one when the store holds no wallpaper.
  std::string w = "old";
  GetDesktopWallpaper(w);
  EXPECT_EQ(w, "");
  SetDesktopWallpaper("/home/anna/wall.bmp");
  GetDesktopWallpaper(w);
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(w, "/home/anna/wall.bmp");
}

TEST(SystemInfoTest, FileUrisOfTheDesktopSetting) {
  // A blank becomes %20 and # becomes %23, as a bare # would begin a fragment and cut the path
  // short.
  EXPECT_EQ(FileUriOfPath("/home/anna/my wall#1.png"), "file:///home/anna/my%20wall%231.png");
  struct {
    const char* text;
    const char* path;
  } cases[] = {{"'file:///home/anna/my%20wall%231.png'\n", "/home/anna/my wall#1.png"},
               {"file://localhost/a.jpg", "/a.jpg"},
               {"'https://example.com/a.jpg'", ""},
               {"'file://otherhost/a.jpg'", ""},
               {"'file:///a%00b'", ""},
               {"''", ""}};
  // Quotes and the line end around the setting are dropped. Another scheme, a foreign host or an
  // encoded zero byte gives an empty path.
  for (const auto& c : cases) EXPECT_EQ(LocalPathOfFileUri(c.text), c.path) << c.text;
}

}  // namespace
}  // namespace tobra
