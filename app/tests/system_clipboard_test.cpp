// Clipboard text as the shell sets and gets it (clean, bounded UTF-8, the
// log holding lengths only) and the shortcut files of shell links.
#include "app/system_clipboard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "cmake/test_files.h"
#include "platform/core/os_log.h"

namespace tobra {
namespace {

TEST(SystemClipboardTextTest, TextGoesThroughCleanAndBounded) {
  struct tcase {
    std::string text, want;
  };
  // A stray byte and a sequence cut short each come back as one U+FFFD (EF BF BD), while valid
  // UTF-8 is unchanged. The last case gives its length, 11, so that the zero byte gets into the
  // string; the text then ends at that zero.
  const tcase cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD"},
      {std::string("zero\0inside", 11), "zero"},
  };
  for (const tcase& t : cases) {
    ClipboardSet(t.text);
    EXPECT_EQ(t.want, ClipboardGet()) << t.text;
  }
  // One-byte characters let the cut fall exactly on the limit; no longer character can straddle
  // it.
  const std::string big(clipboardtextmax + 10, 'a');
  EXPECT_EQ(clipboardtextmax, BoundedUtf8(big).size());
}

TEST(SystemClipboardTextTest, LogHoldsTheLengthOnly) {
  debuglog("");
  const std::string path = DebugLogPath();
  ASSERT_FALSE(path.empty());
  // The log may already hold lines from elsewhere, so just the part added after this length is
  // searched. 12 is the byte count of "secret words".
  const size_t before = ReadAll(path).size();
  ClipboardSet("secret words");
  EXPECT_EQ("secret words", ClipboardGet());
  const std::string added = ReadAll(path).substr(before);
  EXPECT_EQ(std::string::npos, added.find("secret")) << added;
  EXPECT_NE(std::string::npos, added.find("ClipboardSet: 12 bytes")) << added;
}

TEST(ShellLinkTest, WritesADesktopFileOrFails) {
  const std::filesystem::path dir = std::filesystem::path(TOBRA_TEST_HOME) / "tmp" / "shelllinks";
  // The folder must exist before the link is written. The "missing" folder further down is not
  // created, which is what makes the second call return shelllinkfailed instead of 0.
  std::filesystem::create_directories(dir);
  const std::string link = (dir / "tobra.desktop").string();
  EXPECT_EQ(0u, CreateShellLink(link, "/usr/bin/tobra", "", "Tobra", "/usr/share/tobra.png", 0));
  const std::string text = ReadAll(link);
  EXPECT_NE(std::string::npos, text.find("Exec=\"/usr/bin/tobra\"\n"));
  EXPECT_NE(std::string::npos, text.find("Icon=/usr/share/tobra.png\n"));
  EXPECT_NE(std::string::npos, text.find("Name=Tobra\n"));
  EXPECT_EQ(shelllinkfailed,
            CreateShellLink((dir / "missing" / "x.desktop").string(), "/bin/true", "", "", "", 0));
}

}  // namespace
}  // namespace tobra
