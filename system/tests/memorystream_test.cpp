// The memory stream: storing and counting writes, overwrites after a seek,
// reads at the end, refused counts, and the log lines that trace a module.
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "cmake/test_files.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "system/memorystream.h"

namespace tobra {
namespace {

std::string LogFrom(size_t mark) { return ReadAll(DebugLogPath()).substr(mark); }

// A log of the test's own: test programs run side by side, and each one's
// first line starts the shared log afresh.
class MemoryStreamLog : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::path(GetTempFolder()) /
             ("stream-" + std::to_string(getpid()) + "-" +
              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    SetDataFolderOverride(folder.string());
    ResetDebugLog();
  }
  void TearDown() override {
    SetDataFolderOverride("");
    ResetDebugLog();
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
};

TEST(MemoryStream, WritesSeeksAndReads) {
  MemoryStream_Init();
  MemoryStream_Write("ABCDEFGH", 8);
  MemoryStream_Seek(4);
  MemoryStream_Write("wxyz", 4);
  // Each write adds its count; the grown tail no write reached reads as 0,
  // never as what the heap held before.
  EXPECT_EQ(MemoryStream_Size(), 12);
  EXPECT_EQ(MemoryStream_Position(), 8);
  MemoryStream_Seek(0);
  char got[16];
  std::memset(got, 0x55, sizeof got);
  int32_t n = -1;
  MemoryStream_Read(got, 100, &n);
  ASSERT_EQ(n, 12);
  EXPECT_EQ(std::string(got, 12), std::string("ABCDwxyz\0\0\0\0", 12));
  EXPECT_EQ(MemoryStream_Position(), 12);
  MemoryStream_Read(got, 1, &n);  // at the end
  EXPECT_EQ(n, 0);

  // A seek to the size or beyond (or before the start) is ignored.
  MemoryStream_Seek(2);
  for (int64_t to : {int64_t(12), int64_t(13), int64_t(-1), int64_t(1) << 40}) {
    MemoryStream_Seek(to);
    EXPECT_EQ(MemoryStream_Position(), 2) << to;
  }
  // 100 asked with 10 left: 10 come and the position reaches the size.
  MemoryStream_Read(got, 100, &n);
  EXPECT_EQ(n, 10);
  MemoryStream_Done();
  EXPECT_EQ(MemoryStream_Size(), 12);  // readable until the next start
  EXPECT_EQ(MemoryStream_Position(), 0);
  MemoryStream_Read(got, 4, &n);  // the buffer is gone
  EXPECT_EQ(n, 0);
}

TEST(MemoryStream, CountingStoresNothing) {
  MemoryStream_InitCount();
  for (int32_t count : {10, 20, 5})
    MemoryStream_Write(std::string(size_t(count), 'x').data(), count);
  EXPECT_EQ(MemoryStream_Size(), 35);
  MemoryStream_Seek(0);
  char got[4];
  int32_t n = -1;
  MemoryStream_Read(got, 4, &n);
  EXPECT_EQ(n, 0);
  MemoryStream_Done();
  EXPECT_EQ(MemoryStream_Size(), 35);
}

TEST_F(MemoryStreamLog, RefusedCountsChangeNothingAndAreLogged) {
  struct Case {
    bool counting;
    int32_t before, count;
  } cases[] = {
      {false, 3, 0},
      {false, 3, -5},
      {true, 3, std::numeric_limits<int32_t>::max()},  // size would pass int32
      {true, std::numeric_limits<int32_t>::max(), 1},
  };
  for (const Case& c : cases) {
    if (c.counting) MemoryStream_InitCount();
    else MemoryStream_Init();
    MemoryStream_Write("abc", c.before);
    const size_t mark = ReadAll(DebugLogPath()).size();
    MemoryStream_Write("abc", c.count);
    EXPECT_EQ(MemoryStream_Size(), c.before) << c.count;
    EXPECT_EQ(MemoryStream_Position(), c.before) << c.count;
    EXPECT_NE(LogFrom(mark).find("MemoryStream_Error: cannot write " + std::to_string(c.count) +
                                 " bytes"),
              std::string::npos);
    MemoryStream_Done();
  }
}

TEST_F(MemoryStreamLog, EveryOperationLogsItsLine) {
  const size_t mark = ReadAll(DebugLogPath()).size();
  MemoryStream_Init();
  MemoryStream_Write("abcdef", 6);
  MemoryStream_Seek(2);
  char got[8];
  int32_t n = 0;
  MemoryStream_Read(got, 3, &n);
  MemoryStream_Read(got, 0, &n);
  MemoryStream_Done();
  MemoryStream_InitCount();
  MemoryStream_Write("ab", 2);
  MemoryStream_Done();
  // In this order (other test programs may write the same log meanwhile).
  const std::string log = LogFrom(mark);
  size_t at = 0;
  for (const char* line :
       {"MemoryStream_Init\n", "MemoryStream_Write 6 bytes @ 0\n", "MemoryStream_Seek 2 @ 6\n",
        "MemoryStream_Read 3 bytes @ 2\n", "MemoryStream_Error: cannot read zero bytes\n",
        "MemoryStream_Done\n", "MemoryStream_InitCount\n", "MemoryStream_CountWrite 2 bytes @ 0\n",
        "MemoryStream_Done\n"}) {
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line;
  }
}

}  // namespace
}  // namespace tobra
