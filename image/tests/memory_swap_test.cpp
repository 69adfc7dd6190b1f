// The store under a budget far below its data: one large round trip in
// every access pattern, and two threads paging at once.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "image/memory.h"
#include "image/tests/memory_support.h"

namespace tobra {
namespace {

using testsupport::ExpectAccountingAddsUp;

class SmallBudget : public testsupport::MemoryStoreFixture {
 protected:
  SmallBudget() { budgetmb = 16; }
};

uint8_t Byte(int64_t offset, int32_t block) {
  return uint8_t((uint32_t(offset) * 0x9E3779B1u >> 11) + uint32_t(block) * 37 + (offset >> 20));
}

void Fill(std::vector<uint8_t>& buf, int64_t offset, int32_t block) {
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = Byte(offset + int64_t(i), block);
}

void ExpectWithinBudget() {
  EXPECT_LE(memoryinuse.load(), memorybudget.load());
  ExpectAccountingAddsUp();
}

// 256 MB through 16 MB: rows, spans, columns, direct pointers, pattern
// fills and a duplicate, all read back byte for byte.
TEST_F(SmallBudget, RoundTripOfEveryAccessPattern) {
  constexpr int64_t mb = 1048576;
  int32_t rows = 0, spans = 0, columns = 0, direct = 0, fills = 0;
  ASSERT_EQ(AllocateMemory(rows, 64 * mb, 8192), 1);
  ASSERT_EQ(AllocateMemory(spans, 16777 * 4000LL, 4000), 1);  // rows across page strips
  ASSERT_EQ(AllocateMemory(columns, 32 * mb, 2048), 1);
  ASSERT_EQ(AllocateMemory(direct, 32 * mb, 1024), 1);
  ASSERT_EQ(AllocateMemory(fills, 32 * mb, 4096), 1);
  std::vector<uint8_t> buf(8192);

  buf.resize(8192);
  for (int32_t y = 0; y < 8192; ++y) {
    Fill(buf, int64_t(y) * 8192, 1);
    ASSERT_EQ(MemoryRowWrite(0, y, 8191, rows, buf.data()), 1);
  }
  ExpectWithinBudget();

  buf.resize(1000);
  for (int32_t y = 0; y < 16777; ++y)
    for (int32_t k = 0; k < 4; ++k) {
      const int64_t o = int64_t(y) * 4000 + k * 1000;
      Fill(buf, o, 2);
      ASSERT_EQ(MemoryWrite(buf.data(), 1000, spans, o), 1);
    }
  ExpectWithinBudget();

  // Columns of 64 elements that start half-way into a page row, band by
  // band, so each call crosses into the next page row.
  std::vector<uint32_t> col(64);
  for (int32_t band = 0; band <= 16384 / 64; ++band) {
    const int64_t top = std::max<int64_t>(int64_t(band) * 64 - 32, 0);
    const int32_t count = int32_t(std::min<int64_t>(64, 16384 - top));
    for (int32_t x = 0; x < 2048; x += 4) {
      for (int32_t i = 0; i < count; ++i) {
        const int64_t o = (top + i) * 2048 + x;
        uint8_t b[4] = {Byte(o, 3), Byte(o + 1, 3), Byte(o + 2, 3), Byte(o + 3, 3)};
        std::memcpy(&col[i], b, 4);
      }
      ASSERT_EQ(MemoryColumnWrite4(col.data(), count, columns, top * 2048 + x), 1);
    }
  }
  ExpectWithinBudget();

  for (int32_t y = 0; y < 32768; ++y) {
    MemoryPin pin;
    int32_t left = 0;
    uint8_t* p = MemoryDirectAccess(direct, int64_t(y) * 1024, left, pin);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(left, 1024);
    for (int32_t x = 0; x < 1024; ++x) p[x] = Byte(int64_t(y) * 1024 + x, 4);
  }
  ExpectWithinBudget();

  const uint8_t pattern[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  SetMemoryPattern(fills, pattern, 8);
  MemoryFillByte(fills, 99);  // nothing resident: nothing changes
  const uint8_t mark = 0xEE;
  for (int64_t page = 0; page < 32 * 16; ++page)  // one byte in each page
    ASSERT_EQ(MemoryWrite(&mark, 1, fills, page / 4 * 64 * 4096 + (page % 4) * 1024 + 77), 1);
  ExpectWithinBudget();

  const int32_t copy = DuplicateMemoryHandle(direct);
  ASSERT_NE(copy, 0);
  ExpectWithinBudget();
  EXPECT_EQ(GetAllocatedMemory(), 256 * mb + 28 * mempagesize);  // spans: 263 page rows x 4 pages
  const tmemorystats st = GetMemoryStats();
  EXPECT_GT(st.swappedout, st.resident * 10);
  EXPECT_GT(GetSwapFileSize(), 200 * mb);

  auto check = [&](int32_t h, int32_t block, int64_t rowlength, int64_t rowcount) {
    std::vector<uint8_t> got(static_cast<size_t>(rowlength)), want(static_cast<size_t>(rowlength));
    for (int64_t y = 0; y < rowcount; ++y) {
      ASSERT_EQ(MemoryRowRead(0, int32_t(y), int32_t(rowlength - 1), h, got.data()), 1);
      Fill(want, y * rowlength, block);
      ASSERT_EQ(got, want) << "block " << block << " row " << y;
    }
  };
  check(rows, 1, 8192, 8192);
  check(spans, 2, 4000, 16777);
  check(columns, 3, 2048, 16384);
  check(direct, 4, 1024, 32768);
  check(copy, 4, 1024, 32768);
  std::vector<uint8_t> got(4096);
  for (int32_t y = 0; y < 8192; y += 61) {
    ASSERT_EQ(MemoryRowRead(0, y, 4095, fills, got.data()), 1);
    for (int32_t x = 0; x < 4096; ++x) {
      const uint8_t want = (y % 64 == 0 && x % 1024 == 77) ? mark : pattern[x % 8];
      ASSERT_EQ(got[x], want) << y << " " << x;
    }
  }
  ExpectWithinBudget();

  for (int32_t* h : {&rows, &spans, &columns, &direct, &fills}) DeallocateMemory(*h);
  int32_t c = copy;
  DeallocateMemory(c);
  EXPECT_EQ(GetAllocatedMemory(), 0);
  EXPECT_EQ(GetSwappedMemory(), 0);
  EXPECT_EQ(memoryinuse.load(), 0);
}

class TinyBudget : public testsupport::MemoryStoreFixture {
 protected:
  TinyBudget() { budgetmb = 2; }
};

// A worker writes rows while the main thread reads them as the compositor
// does, writes through pinned pointers and swaps pages out.
TEST_F(TinyBudget, WorkerAndMainThreadPageAtOnce) {
  int32_t shared = 0, own = 0;
  ASSERT_EQ(AllocateMemory(shared, 4096LL * 1024, 1024), 1);
  ASSERT_EQ(AllocateMemory(own, 4096LL * 1024, 1024), 1);
  constexpr int rounds = 6;
  std::atomic<bool> failed{false};
  std::thread worker([&] {
    std::vector<uint8_t> row(1024);
    for (int r = 1; r <= rounds; ++r)
      for (int32_t y = 0; y < 4096; ++y) {
        std::memset(row.data(), (y + r) & 0xFF, row.size());
        if (MemoryRowWrite(0, y, 1023, shared, row.data()) != 1) failed = true;
      }
  });
  std::vector<uint8_t> row(1024);
  int torn = 0;
  for (int r = 1; r <= rounds; ++r) {
    for (int32_t y = 0; y < 4096; ++y) {
      // One row is one strip piece, so a reader sees a whole row of one
      // round or of none.
      if (MemoryRowRead(0, y, 1023, shared, row.data()) != 1) failed = true;
      for (int32_t x = 1; x < 1024; ++x) torn += row[x] != row[0];
      MemoryPin pin;
      int32_t left = 0;
      uint8_t* p = MemoryDirectAccess(own, int64_t(y) * 1024, left, pin);
      if (!p) {
        failed = true;
        continue;
      }
      std::memset(p, (y * 3 + r) & 0xFF, 1024);
      if (y % 64 == 0) SwapOutOldestPage(1);
      if (y % 512 == 0) ForceMemorySwap(own);
    }
    while (SwapOutOldestPage(0)) {}
  }
  worker.join();
  EXPECT_FALSE(failed);
  EXPECT_EQ(torn, 0);
  for (int32_t y = 0; y < 4096; ++y) {
    ASSERT_EQ(MemoryRowRead(0, y, 1023, shared, row.data()), 1);
    ASSERT_EQ(row[7], (y + rounds) & 0xFF) << y;
    ASSERT_EQ(MemoryRowRead(0, y, 1023, own, row.data()), 1);
    ASSERT_EQ(row[1000], (y * 3 + rounds) & 0xFF) << y;
  }
  ExpectWithinBudget();
  DeallocateMemory(shared);
  DeallocateMemory(own);
}

}  // namespace
}  // namespace tobra
