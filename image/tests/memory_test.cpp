// Paged store: geometry, patterns, spans, columns, direct access, marking,
// swap round trips, swap errors and the swap file's life.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "image/memory.h"
#include "image/memory_store.h"
#include "image/tests/memory_support.h"
#include "platform/core/os_log.h"

namespace tobra {
namespace {

using testsupport::ExpectAccountingAddsUp;
using testsupport::MemoryStoreFixture;

class Memory : public MemoryStoreFixture {};

TEST_F(Memory, GeometryOfBlocks) {
  struct Case {
    int64_t total;
    int32_t rowlength;
    int32_t columns, pagerows, pagecount;
  } cases[] = {
      {64 * 1024 + 1, 1024, 1, 1, 1},  // the extra byte is no row
      {64 * 1025, 1025, 2, 1, 2},      // second column one byte wide
      {65 * 1024, 1024, 1, 2, 2},
      {100, 200, 1, 0, 0},                              // less than one row: no pages
      {16000LL * 16000 * 16, 256000, 250, 250, 62500},  // 4 GB layer
  };
  for (const Case& c : cases) {
    int32_t h = 0;
    ASSERT_EQ(AllocateMemory(h, c.total, c.rowlength), 1);
    const thandle* r = memhandles[h];
    EXPECT_EQ(r->columns, c.columns) << c.total;
    EXPECT_EQ(r->pagerows, c.pagerows) << c.total;
    EXPECT_EQ(r->pagecount, c.pagecount) << c.total;
    EXPECT_EQ(r->totalbytes, c.total);
    EXPECT_EQ(GetAllocatedMemory(), int64_t(c.pagecount) * mempagesize);
    EXPECT_EQ(memoryinuse.load(), 0);  // nothing touched, nothing resident
    DeallocateMemory(h);
    EXPECT_EQ(h, 0);
  }
  int32_t h = 0;
  EXPECT_EQ(AllocateMemory(h, 0, 10), 0);
  EXPECT_EQ(AllocateMemory(h, 10, -1), 0);
  EXPECT_EQ(h, 0);
}

TEST_F(Memory, RowAccessOutsideTheBlockIsRefused) {
  int32_t h = 0;
  ASSERT_EQ(AllocateMemory(h, 100, 200), 1);  // 0 page rows
  uint8_t buf[4] = {7, 7, 7, 7};
  EXPECT_EQ(MemoryRowRead(0, 0, 3, h, buf), 0);
  EXPECT_EQ(buf[0], 7);
  DeallocateMemory(h);
  ASSERT_EQ(AllocateMemory(h, 1024 * 10, 1024), 1);  // 10 rows in one page row
  EXPECT_EQ(MemoryRowRead(0, 64, 3, h, buf), 0);
  EXPECT_EQ(MemoryRowRead(0, -1, 3, h, buf), 0);
  EXPECT_EQ(MemoryRowRead(0, 63, 3, h, buf), 1);  // spare rows of the last page row
  EXPECT_EQ(MemoryRowRead(0, 0, 3, 0, buf), 0);   // bad handles
  EXPECT_EQ(MemoryRowRead(0, 0, 3, 4097, buf), 0);
  EXPECT_EQ(MemoryColumnRead4(h, 60 * 1024, buf, 5), 0);  // runs past the page rows
  EXPECT_EQ(MemoryColumnRead4(h, 1022, buf, 1), 0);       // crosses its strip
  int32_t left = 5;
  MemoryPin pin;
  EXPECT_EQ(MemoryDirectAccess(h, 64 * 1024, left, pin), nullptr);
  EXPECT_EQ(left, 0);
  DeallocateMemory(h);
}

TEST_F(Memory, NeverWrittenSpansReadAsThePattern) {
  int32_t h = 0;
  ASSERT_EQ(AllocateMemory(h, 2048 * 128, 2048), 1);
  const uint8_t pat[4] = {'a', 'b', 'c', 'd'};
  SetMemoryPattern(h, pat, 4);
  std::vector<uint8_t> buf(1100, 0);
  ASSERT_EQ(MemoryRead(h, 70 * 2048 + 2, buf.data(), 1100), 1);
  // The pattern lies on the page grid: byte 2 of a strip is 'c'.
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 6), "cdabcd");
  EXPECT_EQ(buf[1021], 'd');  // byte 1023 of the strip
  EXPECT_EQ(buf[1022], 'a');  // the next strip starts the pattern again
  EXPECT_EQ(GetMemoryStats().resident, 0);

  // One written byte creates its whole page around it from the pattern.
  const uint8_t z = 'Z';
  ASSERT_EQ(MemoryWrite(&z, 1, h, 5), 1);
  EXPECT_EQ(GetMemoryStats().resident, 1);
  std::fill(buf.begin(), buf.end(), 0);
  ASSERT_EQ(MemoryRowRead(0, 0, 7, h, buf.data()), 1);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 8), "abcdaZcd");

  // Every honoured pattern length, and one that fills nothing.
  for (int32_t len : {1, 2, 8, 16, 3}) {
    int32_t k = 0;
    ASSERT_EQ(AllocateMemory(k, 4096, 64), 1);
    uint8_t p16[16];
    for (int i = 0; i < 16; ++i) p16[i] = uint8_t(0x10 + i);
    SetMemoryPattern(k, p16, len);
    uint8_t out[40];
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(MemoryRead(k, 0, out, 40), 1);
    for (int i = 0; i < 40; ++i)
      EXPECT_EQ(out[i], len == 3 ? 0xEE : p16[i % len]) << "length " << len << " byte " << i;
    DeallocateMemory(k);
  }
  DeallocateMemory(h);
}

TEST_F(Memory, SpansStayInTheirRow) {
  int32_t h = 0;
  ASSERT_EQ(AllocateMemory(h, 2048 * 4, 2048), 1);
  std::vector<uint8_t> src(3000);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7 + 1);
  ASSERT_EQ(MemoryWrite(src.data(), 3000, h, 1000), 1);
  std::vector<uint8_t> row(2048), next(2048);
  ASSERT_EQ(MemoryRowRead(0, 0, 2047, h, row.data()), 1);
  ASSERT_EQ(MemoryRowRead(0, 1, 2047, h, next.data()), 1);
  for (int x = 0; x < 1000; ++x) ASSERT_EQ(row[x], 0);
  // 24 bytes to column 0, 1024 to column 1, the rest has no column.
  for (int x = 1000; x < 2048; ++x) ASSERT_EQ(row[x], src[x - 1000]) << x;
  for (int x = 0; x < 2048; ++x) ASSERT_EQ(next[x], 0) << x;

  // An empty row write still creates and dirties its page.
  int32_t e = 0;
  ASSERT_EQ(AllocateMemory(e, 1024 * 64, 1024), 1);
  ASSERT_EQ(MemoryRowWrite(10, 3, 9, e, src.data()), 1);
  EXPECT_EQ(memhandles[e]->pages[0].memory != nullptr, true);
  EXPECT_EQ(memhandles[e]->pages[0].dirty, 1);
  DeallocateMemory(e);
  DeallocateMemory(h);
}

TEST_F(Memory, ColumnsCrossPageRows) {
  int32_t h = 0;
  ASSERT_EQ(AllocateMemory(h, 4096 * 200, 4096), 1);
  std::vector<uint32_t> col(100), back(100, 0);
  for (int i = 0; i < 100; ++i) col[i] = 0xA0000000u + i;
  const int64_t x = 1028;  // column 1 of the block
  ASSERT_EQ(MemoryColumnWrite4(col.data(), 100, h, 60 * 4096 + x), 1);
  // Elements 1..4 in page row 0, 5..68 in page row 1, 69..100 in page row 2.
  const thandle* r = memhandles[h];
  EXPECT_NE(r->pages[0 * 4 + 1].memory, nullptr);
  EXPECT_NE(r->pages[1 * 4 + 1].memory, nullptr);
  EXPECT_NE(r->pages[2 * 4 + 1].memory, nullptr);
  EXPECT_EQ(r->pages[3 * 4 + 1].memory, nullptr);
  EXPECT_EQ(r->pages[0].memory, nullptr);
  for (int i = 0; i < 100; ++i) {
    uint32_t v = 0;
    ASSERT_EQ(MemoryRead(h, (60 + i) * 4096 + x, &v, 4), 1);
    ASSERT_EQ(v, col[i]) << i;
  }
  ASSERT_EQ(MemoryColumnRead4(h, 60 * 4096 + x, back.data(), 100), 1);
  EXPECT_EQ(back, col);
  // Every element size round-trips.
  uint8_t e16[3 * 16], o16[3 * 16];
  for (int i = 0; i < 48; ++i) e16[i] = uint8_t(i + 3);
  ASSERT_EQ(MemoryColumnWrite1(e16, 3, h, 62 * 4096 + 9), 1);
  ASSERT_EQ(MemoryColumnRead1(h, 62 * 4096 + 9, o16, 3), 1);
  EXPECT_EQ(std::memcmp(e16, o16, 3), 0);
  ASSERT_EQ(MemoryColumnWrite2(e16, 3, h, 62 * 4096 + 10), 1);
  ASSERT_EQ(MemoryColumnRead2(h, 62 * 4096 + 10, o16, 3), 1);
  EXPECT_EQ(std::memcmp(e16, o16, 6), 0);
  ASSERT_EQ(MemoryColumnWrite8(e16, 3, h, 62 * 4096 + 16), 1);
  ASSERT_EQ(MemoryColumnRead8(h, 62 * 4096 + 16, o16, 3), 1);
  EXPECT_EQ(std::memcmp(e16, o16, 24), 0);
  ASSERT_EQ(MemoryColumnWrite16(e16, 3, h, 62 * 4096 + 32), 1);
  ASSERT_EQ(MemoryColumnRead16(h, 62 * 4096 + 32, o16, 3), 1);
  EXPECT_EQ(std::memcmp(e16, o16, 48), 0);
  DeallocateMemory(h);
}

TEST_F(Memory, ConvertedRowsGoThroughTheConverter) {
  int32_t h = 0;
  ASSERT_EQ(AllocateMemory(h, 2000 * 64, 2000), 1);
  const uint8_t pat = 9;
  SetMemoryPattern(h, &pat, 1);
  // Page side one byte per caller-side pair: the converter halves.
  auto write = [](intptr_t, int32_t& offset, int32_t count, int32_t extra, const uint8_t* src,
                  uint8_t* dst) {
    for (int32_t i = 0; i < count; ++i) dst[i] = uint8_t(src[2 * i] + extra);
    offset += 2 * count;
  };
  auto read = [](intptr_t, int32_t& offset, int32_t count, int32_t, const uint8_t* src,
                 uint8_t* dst) {
    for (int32_t i = 0; i < count; ++i) dst[2 * i] = dst[2 * i + 1] = src[i];
    offset += 2 * count;
  };
  std::vector<uint8_t> in(2 * 1500), out(2 * 1500, 0);
  for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i / 2);
  ASSERT_EQ(MemoryRowWriteConverted(0, 100, 5, 1099, h, in.data(), write, 1), 1);
  ASSERT_EQ(MemoryRowReadConverted(0, 100, 5, 1099, h, out.data(), read, 0), 1);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(out[2 * i], uint8_t(i + 1)) << i;
  // A never-written page passes through the converter as its pattern.
  int32_t k = 0;
  ASSERT_EQ(AllocateMemory(k, 2000 * 64, 2000), 1);
  SetMemoryPattern(k, &pat, 1);
  ASSERT_EQ(MemoryRowReadConverted(0, 1000, 3, 1400, k, out.data(), read, 0), 1);
  for (int i = 0; i < 2 * 401; ++i) ASSERT_EQ(out[i], 9) << i;
  EXPECT_EQ(GetMemoryStats().resident, 2);  // only h's two pages
  DeallocateMemory(k);
  DeallocateMemory(h);
}

TEST_F(Memory, DirectAccessMarksDirtyAndSurvivesSwapping) {
  int32_t h = 0;
  ASSERT_EQ(AllocateMemory(h, 1100 * 64, 1100), 1);
  int32_t left = 0;
  {
    MemoryPin pin;
    uint8_t* p = MemoryDirectAccess(h, 1030, left, pin);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(left, 1018);  // to the strip's 1024-byte end, not the row's
    EXPECT_EQ(GetMemoryStats().pinned, 1);
    EXPECT_EQ(SwapOutOldestPage(1), 0);  // the pinned page cannot go
    p[0] = 42;
  }
  EXPECT_EQ(GetMemoryStats().pinned, 0);
  // Out, back in, changed through a pointer, out and in again.
  ASSERT_EQ(SwapOutOldestPage(1), 1);
  EXPECT_EQ(GetMemoryStats().swappedout, 1);
  {
    MemoryPin pin;
    uint8_t* p = MemoryDirectAccess(h, 1030, left, pin);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 42);
    p[1] = 43;
  }
  ASSERT_EQ(SwapOutOldestPage(1), 1);
  uint8_t two[2];
  ASSERT_EQ(MemoryRead(h, 1030, two, 2), 1);
  EXPECT_EQ(two[0], 42);
  EXPECT_EQ(two[1], 43);
  // A pin that outlives its handle is harmless.
  MemoryPin late;
  ASSERT_NE(MemoryDirectAccess(h, 0, left, late), nullptr);
  DeallocateMemory(h);
  late.Release();
  EXPECT_EQ(memoryinuse.load(), 0);
}

TEST_F(Memory, MarkedPagesLeaveDuringIdleTime) {
  int32_t a = 0, b = 0;
  ASSERT_EQ(AllocateMemory(a, 1024 * 64 * 40, 1024), 1);
  ASSERT_EQ(AllocateMemory(b, 1024 * 64 * 5, 1024), 1);
  std::vector<uint8_t> row(1024, 5);
  for (int y = 0; y < 64 * 40; y += 64) ASSERT_EQ(MemoryRowWrite(0, y, 1023, a, row.data()), 1);
  for (int y = 0; y < 64 * 5; y += 64) ASSERT_EQ(MemoryRowWrite(0, y, 1023, b, row.data()), 1);
  EXPECT_EQ(SwapOutOldestPage(0), 0);  // nothing marked: idle swapping does nothing
  ForceMemorySwap(a);
  auto pass = [] {
    int n = 0;
    while (n < 32 && SwapOutOldestPage(0) == 1) ++n;
    return n;
  };
  EXPECT_EQ(pass(), 32);
  EXPECT_EQ(pass(), 8);
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(GetMemoryStats().resident, 5);
  ExpectAccountingAddsUp();
  // A marked page used again loses its mark.
  ForceMemorySwap(b);
  ASSERT_EQ(MemoryRowWrite(0, 0, 1023, b, row.data()), 1);
  EXPECT_EQ(pass(), 4);
  DeallocateMemory(a);
  DeallocateMemory(b);
  EXPECT_EQ(GetSwappedMemory(), 0);
}

TEST_F(Memory, SharingAndHandleNumbers) {
  int32_t a = 0, b = 0, c = 0;
  ASSERT_EQ(AllocateMemory(a, 4096, 64), 1);
  ASSERT_EQ(AllocateMemory(b, 4096, 64), 1);
  EXPECT_EQ(b, a + 1);
  CopyMemoryHandle(a);
  int32_t a2 = a;
  DeallocateMemory(a2);
  EXPECT_EQ(a2, a);  // still in use by the other owner
  EXPECT_TRUE(IsMemoryHandle(a));
  DeallocateMemory(a2);
  EXPECT_EQ(a2, 0);
  EXPECT_FALSE(IsMemoryHandle(a));
  ASSERT_EQ(AllocateMemory(c, 4096, 64), 1);
  EXPECT_EQ(c, b + 1);  // freed numbers come back only after the cursor wraps
  int32_t bad = 0;
  DeallocateMemory(bad);  // logged, harmless
  CopyMemoryHandle(0);
  ForceMemorySwap(5000);
  EXPECT_EQ(DuplicateMemoryHandle(0), 0);
  DeallocateMemory(b);
  DeallocateMemory(c);
}

TEST_F(Memory, DuplicateCopiesEveryKindOfPage) {
  int32_t s = 0;
  ASSERT_EQ(AllocateMemory(s, 1024 * 64 * 3, 1024), 1);
  const uint8_t pat = 0x77;
  SetMemoryPattern(s, &pat, 1);
  std::vector<uint8_t> row(1024);
  for (int i = 0; i < 1024; ++i) row[i] = uint8_t(i);
  ASSERT_EQ(MemoryRowWrite(0, 0, 1023, s, row.data()), 1);   // page 1 resident
  ASSERT_EQ(MemoryRowWrite(0, 64, 1023, s, row.data()), 1);  // page 2 moved out
  ForceMemorySwap(s);
  while (SwapOutOldestPage(0)) {}
  ASSERT_EQ(MemoryRowWrite(0, 1, 1023, s, row.data()), 1);  // page 1 back
  const int32_t d = DuplicateMemoryHandle(s);               // page 3 never written
  ASSERT_NE(d, 0);
  std::vector<uint8_t> a(1024), b(1024);
  for (int y : {0, 1, 64, 65, 128}) {
    ASSERT_EQ(MemoryRowRead(0, y, 1023, s, a.data()), 1);
    ASSERT_EQ(MemoryRowRead(0, y, 1023, d, b.data()), 1);
    EXPECT_EQ(a, b) << y;
  }
  EXPECT_EQ(b[0], 0x77);
  int32_t dd = d;
  DeallocateMemory(dd);
  DeallocateMemory(s);
  EXPECT_EQ(GetAllocatedMemory(), 0);
  EXPECT_EQ(memoryinuse.load(), 0);
}

TEST_F(Memory, FillByteTouchesOnlyResidentPages) {
  int32_t h = 0;
  ASSERT_EQ(AllocateMemory(h, 1024 * 64 * 3, 1024), 1);
  std::vector<uint8_t> row(1024, 1);
  ASSERT_EQ(MemoryRowWrite(0, 0, 1023, h, row.data()), 1);
  ASSERT_EQ(MemoryRowWrite(0, 64, 1023, h, row.data()), 1);
  ForceMemorySwap(h);
  ASSERT_EQ(SwapOutOldestPage(0), 1);  // one of the two goes out
  MemoryFillByte(h, 200);
  uint8_t v0 = 0, v1 = 0, v2 = 9;
  ASSERT_EQ(MemoryRead(h, 0, &v0, 1), 1);
  ASSERT_EQ(MemoryRead(h, 64 * 1024, &v1, 1), 1);
  ASSERT_EQ(MemoryRead(h, 128 * 1024, &v2, 1), 1);
  EXPECT_EQ(std::min(v0, v1), 1);  // the moved-out page kept its bytes
  EXPECT_EQ(std::max(v0, v1), 200);
  EXPECT_EQ(v2, 0);  // never written: still the pattern
  DeallocateMemory(h);
}

// Rows read again and again over the same pages keep the least recently
// used order exact: the oldest page moves out first, whichever path a span
// took.
TEST_F(Memory, RowSpansKeepTheUseOrder) {
  int32_t a = 0, b = 0;
  ASSERT_EQ(AllocateMemory(a, 4096 * 64, 4096), 1);      // pages A0..A3 side by side
  ASSERT_EQ(AllocateMemory(b, 1024 * 64 * 4, 1024), 1);  // pages B0..B3 one below the other
  std::vector<uint8_t> row(4096, 7);
  for (int32_t y = 0; y < 64; ++y) ASSERT_EQ(MemoryRowWrite(0, y, 4095, a, row.data()), 1);
  for (int32_t y = 0; y < 256; ++y) ASSERT_EQ(MemoryRowWrite(0, y, 1023, b, row.data()), 1);
  for (int32_t y = 0; y < 64; ++y) ASSERT_EQ(MemoryRowRead(0, y, 4095, a, row.data()), 1);
  ASSERT_EQ(MemoryRowRead(2048, 5, 4095, a, row.data()), 1);   // A2 A3 again
  ASSERT_EQ(MemoryRowRead(0, 7, 1023, b, row.data()), 1);      // B0 newest
  ASSERT_EQ(MemoryRowWrite(0, 9, 4095, a, row.data()), 1);     // A0..A3 newest again
  ASSERT_EQ(MemoryRowRead(0, 3, 1023, a, row.data()), 1);      // then A0
  ASSERT_EQ(MemoryRowRead(0, 11, 1023, b, row.data()), 1);     // B1
  ASSERT_EQ(MemoryRowRead(1024, 12, 4095, a, row.data()), 1);  // A1 A2 A3: B1 sits below them
  ASSERT_EQ(MemoryRowRead(0, 13, 4095, a, row.data()), 1);     // A0..A3 newest again
  // Oldest first: B2 B3 B0 B1, then A0, then A1.
  auto resident = [](int32_t h, int32_t page) {
    return memhandles[h]->pages[page].memory != nullptr;
  };
  for (int k = 0; k < 4; ++k) ASSERT_EQ(SwapOutOldestPage(1), 1);
  for (int32_t p = 0; p < 4; ++p) EXPECT_FALSE(resident(b, p)) << p;
  for (int32_t p = 0; p < 4; ++p) EXPECT_TRUE(resident(a, p)) << p;
  ASSERT_EQ(SwapOutOldestPage(1), 1);
  EXPECT_FALSE(resident(a, 0));
  EXPECT_TRUE(resident(a, 1));
  ASSERT_EQ(SwapOutOldestPage(1), 1);
  EXPECT_FALSE(resident(a, 1));
  EXPECT_TRUE(resident(a, 2));
  ExpectAccountingAddsUp();
  DeallocateMemory(a);
  DeallocateMemory(b);
}

// Rows written again and again over pages a copy shares: the copy keeps
// its bytes whichever path the spans take.
TEST_F(Memory, RowSpansOverSharedPagesLeaveTheCopyAlone) {
  int32_t a = 0;
  ASSERT_EQ(AllocateMemory(a, 4096 * 64, 4096), 1);
  std::vector<uint8_t> row(4096, 7), back(4096);
  for (int32_t y = 0; y < 64; ++y) ASSERT_EQ(MemoryRowWrite(0, y, 4095, a, row.data()), 1);
  for (int32_t y = 0; y < 64; ++y) ASSERT_EQ(MemoryRowRead(0, y, 4095, a, back.data()), 1);
  int32_t copy = DuplicateMemoryHandle(a);
  ASSERT_GT(copy, 0);
  std::fill(row.begin(), row.end(), 9);
  for (int32_t y = 0; y < 64; ++y) ASSERT_EQ(MemoryRowWrite(0, y, 4095, a, row.data()), 1);
  for (int32_t y = 0; y < 64; ++y) {
    ASSERT_EQ(MemoryRowRead(0, y, 4095, copy, back.data()), 1);
    ASSERT_EQ(back, std::vector<uint8_t>(4096, 7)) << y;
    ASSERT_EQ(MemoryRowRead(0, y, 4095, a, back.data()), 1);
    ASSERT_EQ(back, row) << y;
  }
  ExpectAccountingAddsUp();
  DeallocateMemory(copy);
  DeallocateMemory(a);
}

// Rows wide enough to move outside the store's lock, written into fresh
// pages and then written and read by several threads at once over the same
// pages, while others read a duplicate made before: every row ends as its
// writer wrote it and the duplicate keeps the old bytes throughout.
TEST_F(Memory, WideRowsMoveOnSeveralThreadsAtOnce) {
  constexpr int32_t width = 16 * 1024 + 100, rows = 256, writers = 4;
  auto pattern = [](int32_t y, int32_t round) {
    std::vector<uint8_t> r(width);
    for (int32_t i = 0; i < width; ++i) r[i] = uint8_t(i * 13 + y * 7 + round * 101);
    return r;
  };
  int32_t a = 0;
  ASSERT_EQ(AllocateMemory(a, int64_t(width) * rows, width), 1);
  std::vector<std::thread> threads;
  // Fresh pages first, their memory faulted in after the lock.
  for (int32_t t = 0; t < writers; ++t)
    threads.emplace_back([&, t] {
      for (int32_t y = t; y < rows; y += writers)
        MemoryRowWrite(0, y, width - 1, a, pattern(y, 0).data());
    });
  for (std::thread& t : threads) t.join();
  threads.clear();
  int32_t copy = DuplicateMemoryHandle(a);
  ASSERT_GT(copy, 0);
  std::vector<int32_t> wrong(writers + 2, 0);
  for (int32_t t = 0; t < writers; ++t)
    threads.emplace_back([&, t] {
      std::vector<uint8_t> back(width);
      for (int32_t round = 1; round <= 3; ++round)
        for (int32_t y = t; y < rows; y += writers) {
          const std::vector<uint8_t> r = pattern(y, round);
          MemoryRowWrite(0, y, width - 1, a, r.data());
          MemoryRead(a, int64_t(y) * width, back.data(), width);
          if (back != r) ++wrong[t];
        }
    });
  for (int32_t t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      std::vector<uint8_t> back(width);
      for (int32_t y = t; y < rows; y += 2) {
        MemoryRowRead(0, y, width - 1, copy, back.data());
        if (back != pattern(y, 0)) ++wrong[writers + t];
      }
    });
  for (std::thread& t : threads) t.join();
  for (int32_t t = 0; t < writers + 2; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  std::vector<uint8_t> back(width);
  for (int32_t y = 0; y < rows; ++y) {
    ASSERT_EQ(MemoryRowRead(0, y, width - 1, a, back.data()), 1);
    ASSERT_EQ(back, pattern(y, 3)) << y;
    ASSERT_EQ(MemoryRowRead(0, y, width - 1, copy, back.data()), 1);
    ASSERT_EQ(back, pattern(y, 0)) << y;
  }
  EXPECT_EQ(GetMemoryStats().pinned, 0);
  ExpectAccountingAddsUp();
  DeallocateMemory(copy);
  DeallocateMemory(a);
}

// The first writes to shared pages, from several threads at once into the
// same pages: each page is copied once, outside the store's lock, while the
// other writers of its ring wait and readers of the other side go on. Both
// ways: writes to the holder (its duplicate keeps the old bytes) and writes
// to the duplicate while the holder is read, then freed halfway through.
TEST_F(Memory, FirstWritesToSharedPagesFromSeveralThreads) {
  constexpr int32_t width = 3000, rows = 512, writers = 6;  // 3 columns, 8 page rows
  auto pattern = [](int32_t y, int32_t round) {
    std::vector<uint8_t> r(width);
    for (int32_t i = 0; i < width; ++i) r[i] = uint8_t(i * 13 + y * 7 + round * 101);
    return r;
  };
  for (const bool toduplicate : {false, true}) {
    int32_t a = 0;
    ASSERT_EQ(AllocateMemory(a, int64_t(width) * rows, width), 1);
    for (int32_t y = 0; y < rows; ++y)
      ASSERT_EQ(MemoryRowWrite(0, y, width - 1, a, pattern(y, 0).data()), 1);
    int32_t copy = DuplicateMemoryHandle(a);
    ASSERT_GT(copy, 0);
    int32_t written = toduplicate ? copy : a;
    const int32_t other = toduplicate ? a : copy;
    std::vector<int32_t> wrong(writers + 1, 0);
    std::atomic<int32_t> started{0};
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < writers; ++t)
      threads.emplace_back([&, t] {
        ++started;
        while (started.load() < writers + 1) std::this_thread::yield();
        // Every writer starts in every page row: they meet on each page.
        for (int32_t y = t; y < rows; y += writers) {
          const std::vector<uint8_t> r = pattern(y, 1);
          if (MemoryRowWrite(0, y, width - 1, written, r.data()) != 1) ++wrong[t];
        }
      });
    threads.emplace_back([&] {
      ++started;
      while (started.load() < writers + 1) std::this_thread::yield();
      std::vector<uint8_t> back(width);
      for (int32_t y = 0; y < rows; ++y) {
        if (toduplicate && y == rows / 2) {
          DeallocateMemory(a);  // its pages go to the duplicate's copy ring
          break;
        }
        MemoryRowRead(0, y, width - 1, other, back.data());
        if (back != pattern(y, 0)) ++wrong[writers];
      }
    });
    for (std::thread& t : threads) t.join();
    for (int32_t t = 0; t <= writers; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
    std::vector<uint8_t> back(width);
    for (int32_t y = 0; y < rows; ++y) {
      ASSERT_EQ(MemoryRowRead(0, y, width - 1, written, back.data()), 1);
      ASSERT_EQ(back, pattern(y, 1)) << y << " to the duplicate " << toduplicate;
      if (toduplicate) continue;
      ASSERT_EQ(MemoryRowRead(0, y, width - 1, copy, back.data()), 1);
      ASSERT_EQ(back, pattern(y, 0)) << y;
    }
    const tmemorystats st = GetMemoryStats();
    EXPECT_EQ(st.pinned, 0);
    EXPECT_EQ(st.shared, 0);
    ExpectAccountingAddsUp();
    DeallocateMemory(written);
    if (!toduplicate) DeallocateMemory(copy);
    EXPECT_EQ(memoryinuse.load(), 0);
  }
}

// Writes through failing and recovering swap I/O lose nothing.
TEST_F(Memory, SwapErrorsKeepThePages) {
  static int failing = 0;
  static std::vector<std::string> messages;
  messages.clear();
  memoryerrorhook = [](const std::string& m) { messages.push_back(m); };
  memstore::swapfaulthook = [](bool write) {
    return (failing == 1 && write) || (failing == 2 && !write) ? ENOSPC : 0;
  };
  SetMemoryBudget(1);  // 16 pages
  int32_t h = 0;
  ASSERT_EQ(AllocateMemory(h, 1024 * 64 * 32, 1024), 1);
  std::vector<uint8_t> row(1024);
  failing = 1;
  for (int p = 0; p < 32; ++p) {
    std::fill(row.begin(), row.end(), uint8_t(p + 1));
    ASSERT_EQ(MemoryRowWrite(0, p * 64, 1023, h, row.data()), 1);
  }
  EXPECT_EQ(GetMemoryStats().resident, 32);  // over the budget rather than lost
  EXPECT_GT(memoryinuse.load(), memorybudget.load());
  ASSERT_EQ(messages.size(), 1u);  // reported once
  EXPECT_NE(messages[0].find("swap file"), std::string::npos);
  failing = 0;
  for (int i = 0; i < 16; ++i) ASSERT_EQ(SwapOutOldestPage(1), 1);
  EXPECT_EQ(GetMemoryStats().resident, 16);
  failing = 2;
  uint8_t v = 0;
  int refused = 0;
  for (int p = 0; p < 32; ++p) refused += MemoryRead(h, int64_t(p) * 64 * 1024, &v, 1) == 0;
  EXPECT_EQ(refused, 16);  // read errors are refused, never passed off as data
  EXPECT_EQ(GetMemoryFaults(h).failedreads, 16);  // and counted for clients that need every byte
  EXPECT_EQ(GetMemoryFaults(h).lostwrites, 0);
  failing = 0;
  for (int p = 0; p < 32; ++p) {
    ASSERT_EQ(MemoryRead(h, int64_t(p) * 64 * 1024 + 5, &v, 1), 1);
    EXPECT_EQ(v, p + 1) << p;
  }
  ExpectAccountingAddsUp();
  DeallocateMemory(h);
}

TEST_F(Memory, SwapFileLifeAndStaleFiles) {
  const std::string path = SwapFilePath();
  const std::string folder = std::filesystem::path(path).parent_path();
  const std::string name = std::filesystem::path(path).filename();
  ASSERT_EQ(name.size(), 12u);
  EXPECT_EQ(name.substr(0, 4), "t32_");
  EXPECT_EQ(name.substr(8), ".swp");
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", 4), 8u);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  // A stale file of an earlier run, one a running instance holds, and a
  // file that merely looks alike.
  const std::string stale = folder + "/t32_0001.swp", held = folder + "/t32_0002.SWP",
                    other = folder + "/t32_0003.swx";
  for (const auto& f : {stale, held, other}) close(open(f.c_str(), O_CREAT | O_WRONLY, 0600));
  const int fd = open(held.c_str(), O_RDWR);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  ShutdownMemoryEngine();
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_EQ(CreateSwapFile(), 1);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(held));
  EXPECT_TRUE(std::filesystem::exists(other));
  close(fd);
}

size_t CountInLog(const std::string& text) {
  std::ifstream in(DebugLogPath());
  std::stringstream log;
  log << in.rdbuf();
  size_t count = 0;
  for (size_t at = log.str().find(text); at != std::string::npos; at = log.str().find(text, at + 1))
    ++count;
  return count;
}

// A full disk: one log line per kind of failure, resident memory held at the
// hard ceiling, writes past it refused with the out-of-memory message, and
// nothing written before lost.
TEST_F(Memory, FullDiskLogsOnceAndStopsAtTheCeiling) {
  static bool diskfull = false;
  static std::vector<std::string> messages;
  messages.clear();
  memoryerrorhook = [](const std::string& m) { messages.push_back(m); };
  memstore::swapfaulthook = [](bool write) { return diskfull && write ? ENOSPC : 0; };
  ResetDebugLog();
  SetMemoryBudget(1);  // 16 pages; the ceiling is twice that
  int32_t h = 0;
  constexpr int pages = 1024;  // 64 MB
  ASSERT_EQ(AllocateMemory(h, int64_t(1024) * 64 * pages, 1024), 1);
  diskfull = true;
  std::vector<uint8_t> row(1024);
  int written = 0;
  for (int p = 0; p < pages; ++p) {
    std::fill(row.begin(), row.end(), uint8_t(p % 251 + 1));
    written += MemoryRowWrite(0, p * 64, 1023, h, row.data());
    ASSERT_LE(memoryinuse.load(), memstore::MemoryCeiling()) << p;
  }
  EXPECT_EQ(written, 32);
  // Every refused write is counted against its handle, whether or not the
  // caller looks at the result; a duplicate carries the count.
  EXPECT_EQ(GetMemoryFaults(h).lostwrites, pages - 32);
  uint32_t element = 0;
  int32_t left = 0;
  MemoryPin pin;
  EXPECT_EQ(MemoryColumnWrite4(&element, 1, h, int64_t(900) * 64 * 1024), 0);
  EXPECT_EQ(MemoryDirectAccess(h, int64_t(901) * 64 * 1024, left, pin), nullptr);
  EXPECT_EQ(GetMemoryFaults(h).lostwrites, pages - 30);
  EXPECT_EQ(GetMemoryFaults(h).failedreads, 0);
  int32_t copy = DuplicateMemoryHandle(h);
  ASSERT_NE(copy, 0);
  EXPECT_EQ(GetMemoryFaults(copy).lostwrites, pages - 30);
  DeallocateMemory(copy);
  EXPECT_EQ(CountInLog("Error writing the swap file"), 1u);
  EXPECT_EQ(CountInLog("Error allocating or locking memory."), 1u);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find("swap file"), std::string::npos);
  EXPECT_EQ(messages[1], "Error allocating or locking memory.");
  // Space again: the pages kept in memory are all there, and writing goes on.
  diskfull = false;
  uint8_t v = 0;
  for (int p = 0; p < 32; ++p) {
    ASSERT_EQ(MemoryRead(h, int64_t(p) * 64 * 1024 + 7, &v, 1), 1);
    EXPECT_EQ(v, p % 251 + 1) << p;
  }
  EXPECT_EQ(MemoryRowWrite(0, 1000 * 64, 1023, h, row.data()), 1);
  ExpectAccountingAddsUp();
  DeallocateMemory(h);
}

// No memory left at all: a page-in moves an older page to swap and takes
// over its memory, so work goes on at the same resident size.
TEST_F(Memory, OutOfMemoryReusesAnOlderPage) {
  int32_t h = 0;
  ASSERT_EQ(AllocateMemory(h, int64_t(1024) * 64 * 8, 1024), 1);
  std::vector<uint8_t> row(1024);
  for (int p = 0; p < 4; ++p) {
    std::fill(row.begin(), row.end(), uint8_t(p + 1));
    ASSERT_EQ(MemoryRowWrite(0, p * 64, 1023, h, row.data()), 1);
  }
  memstore::allocfaulthook = [] { return true; };
  for (int p = 4; p < 8; ++p) {
    std::fill(row.begin(), row.end(), uint8_t(p + 1));
    ASSERT_EQ(MemoryRowWrite(0, p * 64, 1023, h, row.data()), 1) << p;
    EXPECT_EQ(GetMemoryStats().resident, 4);
  }
  uint8_t v = 0;
  for (int p = 0; p < 8; ++p) {
    ASSERT_EQ(MemoryRead(h, int64_t(p) * 64 * 1024 + 3, &v, 1), 1);
    EXPECT_EQ(v, p + 1) << p;
  }
  EXPECT_EQ(GetMemoryStats().resident, 4);
  ExpectAccountingAddsUp();
  memstore::allocfaulthook = nullptr;
  DeallocateMemory(h);
}

// The swap file's name marks a live instance and holds nothing: pixel data
// lives only in a file no name reaches, so a crash leaves none behind.
TEST_F(Memory, SwappedPixelsAreReachableByNoName) {
  int32_t h = 0;
  ASSERT_EQ(AllocateMemory(h, int64_t(1024) * 64 * 4, 1024), 1);
  std::vector<uint8_t> row(1024, 0x5A);
  for (int p = 0; p < 4; ++p) ASSERT_EQ(MemoryRowWrite(0, p * 64, 1023, h, row.data()), 1);
  for (int p = 0; p < 4; ++p) ASSERT_EQ(SwapOutOldestPage(1), 1);
  EXPECT_GE(GetSwapFileSize(), 4 * mempagesize);
  const auto folder = std::filesystem::path(SwapFilePath()).parent_path();
  std::uintmax_t named = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) named += e.file_size();
  EXPECT_EQ(named, 0u);
  EXPECT_TRUE(std::filesystem::exists(SwapFilePath()));
  uint8_t v = 0;
  ASSERT_EQ(MemoryRead(h, 3 * 64 * 1024, &v, 1), 1);
  EXPECT_EQ(v, 0x5A);
  DeallocateMemory(h);
}

}  // namespace
}  // namespace tobra
