#include "platform/core/os_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/os_files.h"
#include "platform/core/os_time.h"
#include "cmake/test_files.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

// A data folder of its own, a clock at 7 March 2024 09:05:03.450 and a log
// that has not been written in this "run" yet.
class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "tobra-log-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir = templ;
    SetDataFolderOverride(dir.string());
    SetFakeClock({2024, 3, 7, 0, 9, 5, 3, 450});
    ResetDebugLog();
  }
  void TearDown() override {
    ResetDebugLog();
    SetDataFolderOverride("");
    UseSystemClock();
    fs::remove_all(dir);
  }
  fs::path Log() const { return dir / "tobradbg.txt"; }
  fs::path Old() const { return dir / "tobradbg.txt.old"; }

  fs::path dir;
};

constexpr const char* header = "7.mar 2024, 09:05:03.045\n";

TEST_F(DebugLogTest, FirstCallWritesHeaderThenEveryCallOneLine) {
  EXPECT_EQ(DebugLogPath(), Log().string());
  debuglog("first");
  AdvanceFakeClock(60000);  // later calls write no second header
  debuglog("");             // an empty text is an empty line
  // A file name with a line feed and a terminal escape stays on its line,
  // and nothing of it reaches a terminal that shows the log.
  debuglog("Open /tmp/nl\nname.png\x1b[2J\r\t\x7f.");
  const std::string longtext(5000, 'x');
  debuglog(longtext);
  EXPECT_EQ(ReadAll(Log()), std::string(header) +
                                "first\n\nOpen /tmp/nl\\nname.png\\x1b[2J\\r\\t\\x7f.\n" +
                                longtext + "\n");
  EXPECT_FALSE(fs::exists(Old()));  // no previous log, no ".old"
  struct stat st {};
  ASSERT_EQ(stat(Log().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A worker's held lines, written at their step in one go, read as the
// same calls one by one would: each escaped on its own line, held again
// while the thread still holds.
TEST_F(DebugLogTest, HeldLinesComeOutAsTheirCallsWould) {
  std::vector<std::string> held;
  HoldDebugLogLines(&held);
  debuglog("scan");
  debuglog(std::vector<std::string>{"a\nb", ""});
  HoldDebugLogLines(nullptr);
  EXPECT_FALSE(fs::exists(Log()));
  ASSERT_EQ(held, (std::vector<std::string>{"scan", "a\nb", ""}));
  debuglog("before");
  debuglog(held);
  debuglog(std::vector<std::string>{});
  debuglog("after");
  EXPECT_EQ(ReadAll(Log()), std::string(header) + "before\nscan\na\\nb\n\nafter\n");
}

TEST_F(DebugLogTest, HeaderPadsEveryField) {
  SetFakeClock({2025, 12, 31, 0, 0, 0, 9, 7});
  debuglog("x");
  EXPECT_EQ(ReadAll(Log()), "31.dec 2025, 00:00:09.000\nx\n");
}

TEST_F(DebugLogTest, PreviousLogReplacesAnOlderOld) {
  // The run before this one ended in a crash; an even older ".old" is there.
  WriteAll(Log(), "last run\ncrash at 0x1234\n");
  WriteAll(Old(), "run before last\n");
  chmod(Log().c_str(), 0644);
  debuglog("new run");
  EXPECT_EQ(ReadAll(Old()), "last run\ncrash at 0x1234\n");
  EXPECT_EQ(ReadAll(Log()), std::string(header) + "new run\n");
  struct stat st {};
  ASSERT_EQ(stat(Log().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DebugLogTest, ASecondCopyLeavesTheLiveLogInPlace) {
  debuglog("first copy");
  // The first copy still runs: its hold on the log is a shared lock on the
  // lock file, which this open stands for once the module lets go of its own.
  const int other = open((Log().string() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ResetDebugLog();
  ASSERT_EQ(flock(other, LOCK_SH | LOCK_NB), 0);
  debuglog("second copy");
  EXPECT_FALSE(fs::exists(Old()));
  EXPECT_EQ(ReadAll(Log()), std::string(header) + "first copy\n" + header + "second copy\n");
  // Once no copy holds it, the next start keeps it as ".old" as always.
  close(other);
  ResetDebugLog();
  debuglog("third copy");
  EXPECT_EQ(ReadAll(Old()), std::string(header) + "first copy\n" + header + "second copy\n");
  EXPECT_EQ(ReadAll(Log()), std::string(header) + "third copy\n");
}

TEST_F(DebugLogTest, UnwritableFolderTellsTheUserOnceAndGoesOn) {
  // A folder below a plain file can be made by nobody, root included.
  WriteAll(dir / "plain", "");
  SetDataFolderOverride((dir / "plain" / "tobra").string());
  testing::internal::CaptureStderr();
  debuglog("lost");
  debuglog("lost too");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Access denied while trying to write the log file."), std::string::npos);
  EXPECT_EQ(err.find("Access denied", err.find("Access denied") + 1), std::string::npos)
      << "shown more than once: " << err;
  EXPECT_FALSE(fs::exists(dir / "plain" / "tobra" / "tobradbg.txt"));
}

TEST_F(DebugLogTest, TwoThreadsLoseNoLineAndWriteOneHeader) {
  constexpr int perthread = 2000;
  auto writer = [](char tag) {
    for (int i = 0; i < perthread; ++i) {
      // Long enough that unserialised writes would be seen to interleave.
      debuglog(std::string(1, tag) + std::to_string(i) + std::string(200, tag));
    }
  };
  // Both threads race for the first call of the run.
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  std::istringstream in(ReadAll(Log()));
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line + "\n", header);
  std::set<std::string> seen;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    seen.insert(line);
  }
  EXPECT_EQ(count, 2 * perthread);
  for (char tag : {'a', 'b'}) {
    for (int i = 0; i < perthread; ++i) {
      ASSERT_TRUE(seen.count(std::string(1, tag) + std::to_string(i) + std::string(200, tag)))
          << tag << i;
    }
  }
}

TEST_F(DebugLogTest, LogDeletedDuringTheRunDropsLinesSilently) {
  debuglog("one");
  fs::remove(Log());
  testing::internal::CaptureStderr();
  debuglog("dropped");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(Log()));  // later calls never create it anew
}

TEST_F(DebugLogTest, ALogMovedAsideByHandKeepsTheRunsLines) {
  // No copy moves a log this run holds the lock of; one moved by hand keeps
  // the run whole in the file it became.
  debuglog("before");
  const fs::path aside = dir / "kept.txt";
  fs::rename(Log(), aside);
  debuglog("after");
  EXPECT_EQ(ReadAll(aside), std::string(header) + "before\nafter\n");
  EXPECT_FALSE(fs::exists(Log()));
}

// The data folder changed under the run: the log there is not the one whose
// lock the run holds, so when it is replaced (another copy moved it aside
// and began its own, or its folder was made again) the next line goes to
// the file its name now names.
TEST_F(DebugLogTest, ALogWhoseLockTheRunDoesNotHoldIsFollowedWhenReplaced) {
  debuglog("one");
  const fs::path other = dir / "other";
  fs::create_directories(other);
  WriteAll(other / "tobradbg.txt", "other log\n");
  SetDataFolderOverride(other.string());
  debuglog("two");
  fs::rename(other / "tobradbg.txt", other / "tobradbg.txt.old");
  WriteAll(other / "tobradbg.txt", "other copy\n");
  debuglog("three");
  EXPECT_EQ(ReadAll(other / "tobradbg.txt.old"), "other log\ntwo\n");
  EXPECT_EQ(ReadAll(other / "tobradbg.txt"), "other copy\nthree\n");
  fs::remove_all(other);
  fs::create_directories(other);
  WriteAll(other / "tobradbg.txt", "made again\n");
  debuglog("four");
  EXPECT_EQ(ReadAll(other / "tobradbg.txt"), "made again\nfour\n");
  SetDataFolderOverride(dir.string());
  debuglog("five");
  EXPECT_EQ(ReadAll(Log()), std::string(header) + "one\nfive\n");
}

}  // namespace
}  // namespace tobra
