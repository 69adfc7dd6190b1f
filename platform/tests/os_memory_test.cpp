#include "platform/core/os_memory.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/os_files.h"
#include "platform/core/os_log.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

TEST(MemoryBlocks, SizeZeroOrLessGivesNilAndFreeIsNilSafe) {
  for (int64_t size : {int64_t{0}, int64_t{-5}, INT64_MIN}) {
    auto* p = reinterpret_cast<uint8_t*>(0x1234);  // stale value must go
    MemAlloc(p, size);
    EXPECT_EQ(p, nullptr) << size;
    MemFree(p);
    EXPECT_EQ(p, nullptr);
  }
  uint8_t* p = nullptr;
  MemAlloc(p, 10);
  ASSERT_NE(p, nullptr);
  std::memset(p, 7, 10);  // the whole block is usable (ASan checks)
  MemFree(p);
  EXPECT_EQ(p, nullptr);
  MemFree(p);  // a second free releases nothing (ASan would see a double free)
  EXPECT_EQ(p, nullptr);
}

TEST(MemoryBlocks, ReallocKeepsThePrefixAndHandlesNilAndZero) {
  uint8_t* p = nullptr;
  MemRealloc(p, 0, 0);  // nil, size 0: nothing
  EXPECT_EQ(p, nullptr);
  MemRealloc(p, 0, 12);  // nil: a new block
  ASSERT_NE(p, nullptr);
  std::iota(p, p + 12, uint8_t{1});
  MemRealloc(p, 12, 8);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], i + 1);
  MemRealloc(p, 8, 16);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], i + 1);
  p[15] = 99;            // the grown block reaches its new end
  MemRealloc(p, 16, 0);  // size 0 frees
  EXPECT_EQ(p, nullptr);
  MemRealloc(p, 0, -3);
  EXPECT_EQ(p, nullptr);
}

TEST(MemoryBlocks, GrowableArrayGrowsOneElementPerAppend) {
  int32_t* items = nullptr;
  for (int32_t count = 1; count <= 300; ++count) {
    MemRealloc(items, int64_t{count - 1} * 4, int64_t{count} * 4);
    items[count - 1] = count * 3;
  }
  for (int32_t i = 0; i < 300; ++i) ASSERT_EQ(items[i], (i + 1) * 3);
  MemFree(items);
}

// Reference: a forward copy, one byte at a time, as the move is defined.
void ForwardCopy(const uint8_t* s, uint8_t* d, int64_t n) {
  for (int64_t i = 0; i < n; ++i) d[i] = s[i];
}

// The "VmFlags:" line of the mapping that holds address ("" when none).
[[maybe_unused]] std::string MappingFlags(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  std::string line;
  while (std::getline(smaps, line)) {
    unsigned long lo = 0, hi = 0;
    char dash = 0;
    std::istringstream head(line);
    if (line.find(':') > line.find(' ') && (head >> std::hex >> lo >> dash >> hi) && dash == '-')
      inside = lo <= a && a < hi;
    else if (inside && line.compare(0, 8, "VmFlags:") == 0) return line.substr(8);
  }
  return std::string();
}

// Once prepared, the start-up's small blocks lie in a range advised for
// large pages (which the system gives where it has them free) and a block of some megabytes comes
// from the heap, not a mapping of its own, and is reused once freed.
TEST(MemoryBlocks, PreparedHeapGivesLargePagesAndKeepsBigBlocks) {
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_FALSE(PrepareHeap());  // the sanitiser's allocator is left as it is
#else
  if (!PrepareHeap()) GTEST_SKIP() << "glibc's heap did not grow here";
  EXPECT_FALSE(PrepareHeap());  // once
  std::vector<char*> small;
  for (int i = 0; i < 64; ++i) {
    small.push_back(static_cast<char*>(std::malloc(1000)));
    std::memset(small.back(), i, 1000);
  }
  // What the program controls is the advice on the heap's range; whether
  // the kernel then has large pages free is the machine's affair.
  EXPECT_NE(MappingFlags(small.back()).find(" hg"), std::string::npos)
      << MappingFlags(small.back());
  for (int i = 0; i < 64; ++i) EXPECT_EQ(small[i][999], static_cast<char>(i));
  for (char* p : small) std::free(p);

  auto inheap = [](const void* block) {
    std::ifstream maps("/proc/self/maps");
    const uintptr_t a = reinterpret_cast<uintptr_t>(block);
    for (std::string line; std::getline(maps, line);) {
      unsigned long lo = 0, hi = 0;
      char dash = 0;
      std::istringstream head(line);
      if ((head >> std::hex >> lo >> dash >> hi) && lo <= a && a < hi)
        return line.find("[heap]") != std::string::npos;
    }
    return false;
  };
  void* big = std::malloc(8 << 20);
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(inheap(big));
  std::free(big);
  void* again = std::malloc(8 << 20);
  EXPECT_EQ(again, big);
  std::free(again);

  // A new thread takes no arena of its own. Where none was made before
  // (the program's case: the preparation comes first), its blocks, small
  // and large, come from the one heap.
  auto arenas = [] {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream(&text, &size);
    malloc_info(0, f);
    std::fclose(f);
    int count = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++count;
    std::free(text);
    return count;
  };
  const int arenasbefore = arenas();
  void* threadsmall = nullptr;
  void* threadlarge = nullptr;
  std::thread([&] {
    threadsmall = std::malloc(100);
    threadlarge = std::malloc(1 << 20);
  }).join();
  EXPECT_EQ(arenas(), arenasbefore);
  if (arenasbefore == 1) {
    EXPECT_TRUE(inheap(threadsmall));
    EXPECT_TRUE(inheap(threadlarge));
  }
  std::free(threadsmall);
  std::free(threadlarge);
#endif
}

TEST(FastMoveAndFills, MatchByteReferenceWithinGuards) {
  struct tcase {
    int64_t count;
    int src;  // offsets inside one 12288-byte buffer
    int dst;
  };
  // clang-format off
  const tcase cases[] = {
      {0, 0, 4096},  {-4, 0, 4096},   {1, 0, 4096},    {8, 1, 4097},
      {9, 0, 4096},  {12, 3, 4101},   {4099, 0, 4096}, {4099, 5, 6003},
      {100, 4, 0},   // destination 4 bytes below the source, overlapping
      {4000, 1, 0},  // one byte below, overlapping almost all of it
      {64, 10, 10},  // onto itself
  };
  // clang-format on
  for (const tcase& c : cases) {
    std::vector<uint8_t> buf(12288);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 7 + 3);
    std::vector<uint8_t> want = buf, viahook = buf;
    ForwardCopy(want.data() + c.src, want.data() + c.dst, c.count);
    FastMove(buf.data() + c.src, buf.data() + c.dst, c.count);
    memoryhooks.move(viahook.data() + c.src, viahook.data() + c.dst, c.count);
    EXPECT_EQ(buf, want) << "count " << c.count << " src " << c.src << " dst " << c.dst;
    EXPECT_EQ(viahook, want) << "hook, count " << c.count;
  }
}

TEST(FastMoveAndFills, FillsStoreWholeElementsAndLeaveTheRest) {
  struct tcase {
    int width;  // 1, 2 or 4 bytes per element
    int64_t count;
    int offset;  // unaligned destinations too
    int stored;  // bytes written
  };
  const tcase cases[] = {
      {1, 0, 0, 0}, {1, -1, 0, 0}, {1, 1, 1, 1},       {1, 13, 3, 13}, {2, 1, 0, 0},
      {2, 7, 0, 6}, {2, 8, 1, 8},  {2, 1001, 3, 1000}, {4, 3, 0, 0},   {4, 4, 2, 4},
      {4, 9, 1, 8}, {4, 11, 0, 8}, {4, 4099, 3, 4096},
  };
  for (const tcase& c : cases) {
    for (uint32_t value : {0x11111111u, 0xA1B2C3D4u}) {
      std::vector<uint8_t> buf(4200, 0xEE);
      uint8_t* d = buf.data() + c.offset;
      uint8_t pattern[4];
      if (c.width == 1) {
        FillBytes(d, c.count, static_cast<uint8_t>(value));
        pattern[0] = static_cast<uint8_t>(value);
      } else if (c.width == 2) {
        const auto v = static_cast<uint16_t>(value);
        FillWords(d, c.count, v);
        std::memcpy(pattern, &v, 2);
      } else {
        FillLongs(d, c.count, value);
        std::memcpy(pattern, &value, 4);
      }
      for (int i = 0; i < 4200; ++i) {
        const int at = i - c.offset;
        const uint8_t want = at >= 0 && at < c.stored ? pattern[at % c.width] : 0xEE;
        ASSERT_EQ(buf[i], want) << "width " << c.width << " count " << c.count << " byte " << i;
      }
    }
  }
}

// Points the data folder at a fresh temporary folder and starts a new log.
struct tlogfolder {
  fs::path dir;
  tlogfolder() {
    std::string templ = (fs::temp_directory_path() / "tobra-mem-test-XXXXXX").string();
    dir = mkdtemp(templ.data());
    SetDataFolderOverride(dir.string());
    ResetDebugLog();
  }
  ~tlogfolder() {
    ResetDebugLog();
    SetDataFolderOverride("");
    fs::remove_all(dir);
  }
  std::vector<std::string> Lines() const {
    std::ifstream in(dir / "tobradbg.txt");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
};

TEST(Libraries, MissingLibraryLogsCodeAndLoaderText) {
  tlogfolder log;
  const std::string name = (log.dir / "nosuchlib.so").string();
  tmodule h = LoadModule(name.c_str());
  EXPECT_EQ(h, nullptr);
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);                                      // header, then the two lines
  EXPECT_EQ(lines[1], "LoadModule " + name + ", GetLastError: 2");  // ENOENT
  // The loader's own text, after one blank.
  EXPECT_EQ(lines[2].substr(0, 1), " ");
  EXPECT_NE(lines[2].find("nosuchlib.so"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("No such file"), std::string::npos) << lines[2];
  std::string text;
  GetLastErrorText(text);
  EXPECT_EQ(" " + text, lines[2]);
}

TEST(Libraries, RealLibraryLoadsLogsOneLineAndUnloads) {
  tlogfolder log;
  tmodule h = LoadModuleStr("libz.so.1");
  ASSERT_NE(h, nullptr);
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "LoadModule libz.so.1, GetLastError: 0");
  using tversionproc = const char* (*)();
  auto version = reinterpret_cast<tversionproc>(GetModuleSymbol(h, "zlibVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version()[0], '1');
  EXPECT_EQ(GetModuleSymbol(h, "noSuchExport"), nullptr);
  std::string text;
  GetLastErrorText(text);
  EXPECT_NE(text.find("noSuchExport"), std::string::npos) << text;
  EXPECT_TRUE(FreeModule(h));
  EXPECT_EQ(h, nullptr);
  EXPECT_FALSE(FreeModule(h));  // handle 0: failure, stays 0
  EXPECT_EQ(h, nullptr);
}

TEST(Libraries, OverlongNameIsRefusedNotCut) {
  tlogfolder log;
  // 254 bytes still pass to the loader; 255 would have been cut to a name
  // that may exist.
  const std::string name(255, 'a');
  EXPECT_EQ(LoadModuleStr(name), nullptr);
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "LoadModule " + name + ", GetLastError: 36");
  EXPECT_EQ(lines[2], " File name too long");
  // A soname search that finds nothing: the loader gives no code, so 1.
  EXPECT_EQ(LoadModuleStr(std::string(254, 'a')), nullptr);
  EXPECT_EQ(log.Lines()[3], "LoadModule " + std::string(254, 'a') + ", GetLastError: 1");
}

TEST(Environment, SetEnvVarAlwaysReplaces) {
  EXPECT_TRUE(SetEnvVar("TOBRA_TEST_VAR", "center", false));
  EXPECT_STREQ(getenv("TOBRA_TEST_VAR"), "center");
  EXPECT_TRUE(SetEnvVar("TOBRA_TEST_VAR", "1", false));  // the flag is not a guard
  EXPECT_STREQ(getenv("TOBRA_TEST_VAR"), "1");
  EXPECT_TRUE(SetEnvVar("TOBRA_TEST_VAR", "", true));
  EXPECT_STREQ(getenv("TOBRA_TEST_VAR"), "");
  EXPECT_TRUE(SetEnvVar("TOBRA_TEST_VAR", "x", true));
  EXPECT_TRUE(SetEnvVar("TOBRA_TEST_VAR", nullptr, true));  // absent value: empty
  EXPECT_STREQ(getenv("TOBRA_TEST_VAR"), "");
  // Long texts are set whole.
  const std::string name(200, 'N'), value(100, 'v');
  EXPECT_TRUE(SetEnvVar(name.c_str(), value.c_str(), true));
  EXPECT_EQ(std::string(getenv(name.c_str())), value);
  EXPECT_FALSE(SetEnvVar("A=B", "1", true));
  EXPECT_FALSE(SetEnvVar("", "1", true));
  unsetenv("TOBRA_TEST_VAR");
  unsetenv(name.c_str());
}

}  // namespace
}  // namespace tobra
