// Paged store: duplicates share their pages until one side writes, through
// every write path, with the holder swapped out and after either is freed.
#include <cstring>
#include <vector>

#include "image/memory.h"
#include "image/tests/memory_support.h"

namespace tobra {
namespace {

using testsupport::ExpectAccountingAddsUp;
using testsupport::MemoryStoreFixture;

class MemoryShare : public MemoryStoreFixture {};

constexpr int32_t kRow = 1024;  // one page column
constexpr int32_t kRows = 256;  // four page rows: four pages

std::vector<uint8_t> Row(uint8_t seed) {
  std::vector<uint8_t> r(kRow);
  for (int32_t i = 0; i < kRow; ++i) r[i] = uint8_t(seed + i * 7);
  return r;
}

int32_t Filled(uint8_t seed) {
  int32_t h = 0;
  EXPECT_EQ(AllocateMemory(h, int64_t(kRow) * kRows, kRow), 1);
  for (int32_t y = 0; y < kRows; ++y)
    EXPECT_EQ(MemoryRowWrite(0, y, kRow - 1, h, Row(uint8_t(seed + y)).data()), 1);
  return h;
}

void ExpectRows(int32_t h, uint8_t seed, int32_t changedrow = -1, uint8_t changedseed = 0) {
  std::vector<uint8_t> got(kRow);
  for (int32_t y = 0; y < kRows; ++y) {
    ASSERT_EQ(MemoryRowRead(0, y, kRow - 1, h, got.data()), 1);
    ASSERT_EQ(got, Row(y == changedrow ? changedseed : uint8_t(seed + y))) << "row " << y;
  }
}

TEST_F(MemoryShare, DuplicateCopiesNothingUntilWritten) {
  int32_t s = Filled(10);
  const int64_t before = memoryinuse.load();
  int32_t d = DuplicateMemoryHandle(s);
  ASSERT_NE(d, 0);
  EXPECT_EQ(memoryinuse.load(), before);
  EXPECT_EQ(GetMemoryStats().shared, 4);
  ExpectRows(d, 10);
  ExpectAccountingAddsUp();

  // One write to the source copies one page; the duplicate keeps the old bytes.
  ASSERT_EQ(MemoryRowWrite(0, 3, kRow - 1, s, Row(99).data()), 1);
  EXPECT_EQ(memoryinuse.load(), before + mempagesize);
  EXPECT_EQ(GetMemoryStats().shared, 3);
  ExpectRows(s, 10, 3, 99);
  ExpectRows(d, 10);
  // A write to the duplicate's own shared page leaves the source as it is.
  ASSERT_EQ(MemoryRowWrite(0, 70, kRow - 1, d, Row(55).data()), 1);
  ExpectRows(s, 10, 3, 99);
  ExpectRows(d, 10, 70, 55);
  ExpectAccountingAddsUp();

  // The last page written is the newest of the use order: a row written
  // there again still copies it first.
  ASSERT_EQ(MemoryRowWrite(0, kRows - 1, kRow - 1, s, Row(77).data()), 1);
  ASSERT_EQ(MemoryRowWrite(0, kRows - 1, kRow - 1, s, Row(78).data()), 1);
  ExpectRows(d, 10, 70, 55);

  DeallocateMemory(s);  // the duplicate inherits the pages it still shared
  ExpectRows(d, 10, 70, 55);
  ExpectAccountingAddsUp();
  DeallocateMemory(d);
  EXPECT_EQ(memoryinuse.load(), 0);
  EXPECT_EQ(GetSwappedMemory(), 0);
}

// Every way of writing a page separates it from its ring first.
TEST_F(MemoryShare, EveryWritePathCopiesFirst) {
  static constexpr uint8_t mark[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  using twrite = void (*)(int32_t h);
  const twrite writes[] = {
      [](int32_t h) { ASSERT_EQ(MemoryWrite(mark, 16, h, 5000), 1); },
      [](int32_t h) { ASSERT_EQ(MemoryColumnWrite4(mark, 4, h, 5000), 1); },
      [](int32_t h) {
        MemoryPin pin;
        int32_t left = 0;
        uint8_t* p = MemoryDirectAccess(h, 5000, left, pin);
        ASSERT_NE(p, nullptr);
        std::memcpy(p, mark, 16);
      },
      [](int32_t h) { MemoryFillByte(h, 0xAB); },
      [](int32_t h) {
        auto conv = [](intptr_t, int32_t& offset, int32_t count, int32_t, const uint8_t* src,
                       uint8_t* dst) {
          std::memcpy(dst, src, count);
          offset += count;
        };
        ASSERT_EQ(MemoryRowWriteConverted(0, 0, 2, 15, h, mark, +conv, 0), 1);
      },
  };
  for (twrite write : writes) {
    int32_t s = Filled(40);
    int32_t d = DuplicateMemoryHandle(s);
    write(d);
    ExpectRows(s, 40);
    int32_t d2 = DuplicateMemoryHandle(s);
    write(s);
    ExpectRows(d2, 40);
    ExpectAccountingAddsUp();
    DeallocateMemory(d);
    DeallocateMemory(d2);
    DeallocateMemory(s);
  }
  EXPECT_EQ(memoryinuse.load(), 0);
}

// A ring of three whose holder lives only in the swap file: reads come from
// the slot, a write copies from it, and freeing the holder hands the slot on.
TEST_F(MemoryShare, SwappedHolderAndDuplicateOfDuplicate) {
  int32_t s = Filled(70);
  ForceMemorySwap(s);
  while (SwapOutOldestPage(0)) {}
  EXPECT_EQ(memoryinuse.load(), 0);
  int32_t d = DuplicateMemoryHandle(s);
  int32_t dd = DuplicateMemoryHandle(d);
  EXPECT_EQ(memoryinuse.load(), 0);
  ExpectRows(dd, 70);
  ASSERT_EQ(MemoryRowWrite(0, 1, kRow - 1, d, Row(1).data()), 1);
  DeallocateMemory(s);
  while (SwapOutOldestPage(1)) {}
  ExpectRows(dd, 70);
  ExpectRows(d, 70, 1, 1);
  ExpectAccountingAddsUp();
  DeallocateMemory(dd);
  ExpectRows(d, 70, 1, 1);
  DeallocateMemory(d);
  EXPECT_EQ(GetSwappedMemory(), 0);
  EXPECT_EQ(memoryinuse.load(), 0);
}

// Page rows of one block given to another by sharing: they read as the
// source's, the dest's own pages (resident or swapped out) are freed, the
// two part again on the first write, and a block of another geometry, a
// pinned page or rows outside either block are refused.
TEST_F(MemoryShare, PageRowsSharedIntoAnotherBlock) {
  int32_t s = Filled(10), d = Filled(50);
  ForceMemorySwap(d);
  // Its last two pages go out: page row 1 is resident, page row 2 swapped.
  while (memhandles[d]->pages[2].memory) ASSERT_EQ(SwapOutOldestPage(1), 1);
  ASSERT_NE(memhandles[d]->pages[1].memory, nullptr);
  const int64_t before = memoryinuse.load(), swapped = GetSwappedMemory();
  ASSERT_EQ(MemorySharePageRows(s, d, 1, 2), 1);
  EXPECT_EQ(GetSwappedMemory(), swapped - mempagesize);
  EXPECT_EQ(memoryinuse.load(), before - mempagesize);
  EXPECT_EQ(GetMemoryStats().shared, 2);
  std::vector<uint8_t> got(kRow);
  for (int32_t y = 0; y < kRows; ++y) {
    ASSERT_EQ(MemoryRowRead(0, y, kRow - 1, d, got.data()), 1);
    ASSERT_EQ(got, Row(uint8_t((y >= 64 && y < 192 ? 10 : 50) + y))) << "row " << y;
  }
  ExpectAccountingAddsUp();
  // Sharing them again changes nothing.
  ASSERT_EQ(MemorySharePageRows(s, d, 1, 2), 1);
  EXPECT_EQ(GetMemoryStats().shared, 2);
  ASSERT_EQ(MemoryRowWrite(0, 100, kRow - 1, d, Row(99).data()), 1);
  ExpectRows(s, 10);
  ASSERT_EQ(MemoryRowWrite(0, 150, kRow - 1, s, Row(98).data()), 1);
  ASSERT_EQ(MemoryRowRead(0, 150, kRow - 1, d, got.data()), 1);
  EXPECT_EQ(got, Row(uint8_t(10 + 150)));
  ASSERT_EQ(MemoryRowRead(0, 100, kRow - 1, d, got.data()), 1);
  EXPECT_EQ(got, Row(99));

  int32_t other = 0;
  ASSERT_EQ(AllocateMemory(other, int64_t(kRow) * 2 * kRows, kRow * 2), 1);
  EXPECT_EQ(MemorySharePageRows(s, other, 0, 0), 0);
  EXPECT_EQ(MemorySharePageRows(s, d, 2, 4), 0);
  EXPECT_EQ(MemorySharePageRows(s, s, 0, 0), 0);
  {
    MemoryPin pin;
    int32_t left = 0;
    ASSERT_NE(MemoryDirectAccess(d, 0, left, pin), nullptr);
    EXPECT_EQ(MemorySharePageRows(s, d, 0, 3), 0);
  }
  ASSERT_EQ(MemoryRowRead(0, 0, kRow - 1, d, got.data()), 1);
  EXPECT_EQ(got, Row(50));
  DeallocateMemory(s);  // d keeps what it shared
  ASSERT_EQ(MemoryRowRead(0, 70, kRow - 1, d, got.data()), 1);
  EXPECT_EQ(got, Row(uint8_t(10 + 70)));
  ExpectAccountingAddsUp();
  DeallocateMemory(other);
  DeallocateMemory(d);
  EXPECT_EQ(memoryinuse.load(), 0);
  EXPECT_EQ(GetSwappedMemory(), 0);
}

}  // namespace
}  // namespace tobra
