// Paged store: rows handed out in place give the bytes the row reads give,
// piece by piece at the page strips, through never-written, swapped-out and
// shared pages; writing in place changes only the handle written.
#include <cstring>
#include <vector>

#include "image/memory.h"
#include "image/tests/memory_support.h"

namespace tobra {
namespace {

using testsupport::ExpectAccountingAddsUp;
using testsupport::MemoryStoreFixture;

class MemoryInPlace : public MemoryStoreFixture {};

constexpr int32_t kRow = 2600;  // three page columns, the last one partly used
constexpr int32_t kRows = 130;  // three page rows

std::vector<uint8_t> Row(int32_t y) {
  std::vector<uint8_t> r(kRow);
  for (int32_t i = 0; i < kRow; ++i) r[i] = uint8_t(y * 31 + i * 7);
  return r;
}

// The bytes x1..x2 of row y as the visits see them, and the pieces' bounds.
std::vector<uint8_t> Visited(int32_t h, int32_t x1, int32_t y, int32_t x2,
                             std::vector<int32_t>* pieces = nullptr, int32_t* result = nullptr) {
  std::vector<uint8_t> got(size_t(x2 - x1 + 1), 0xEE);
  int32_t next = 0;
  const int32_t r = MemoryRowInPlace(h, x1, y, x2, false, [&](const tmemrowpiece& p) {
    EXPECT_EQ(p.offset, next);
    EXPECT_TRUE(p.stride == 0 || p.stride == mempagewidth);
    next = p.offset + p.count;
    std::memcpy(&got[p.offset], p.bytes, p.count);
    if (pieces) pieces->push_back(p.count);
  });
  if (result) *result = r;
  return got;
}

TEST_F(MemoryInPlace, ReadsEqualRowReadsAtEveryBorder) {
  int32_t h = 0;
  ASSERT_EQ(AllocateMemory(h, int64_t(kRow) * kRows, kRow), 1);
  const uint8_t pattern[4] = {1, 2, 3, 4};
  SetMemoryPattern(h, pattern, 4);
  // Rows 64..127 never written: their pages read as the pattern.
  for (int32_t y = 0; y < kRows; ++y)
    if (y < 64 || y >= 128) { ASSERT_EQ(MemoryRowWrite(0, y, kRow - 1, h, Row(y).data()), 1); }
  ForceMemorySwap(h);
  while (SwapOutOldestPage(0)) {}
  const struct {
    int32_t x1, y, x2;
    std::vector<int32_t> pieces;
  } cases[] = {
      {0, 0, kRow - 1, {1024, 1024, 552}},  // swapped out, whole row
      {1000, 63, 1030, {24, 7}},            // last row of a page row, across a strip
      {1023, 64, 1024, {1, 1}},             // never written
      {5, 100, 2000, {1019, 977}},
      {2048, 129, kRow - 1, {552}},  // last page row, partly used strip
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    std::vector<uint8_t> want(size_t(c.x2 - c.x1 + 1));
    ASSERT_EQ(MemoryRowRead(c.x1, c.y, c.x2, h, want.data()), 1);
    std::vector<int32_t> pieces;
    EXPECT_EQ(Visited(h, c.x1, c.y, c.x2, &pieces), want);
    EXPECT_EQ(pieces, c.pieces);
  }
  // Rows below in the same page row through the stride.
  std::vector<uint8_t> below;
  MemoryRowInPlace(h, 0, 10, 99, false, [&](const tmemrowpiece& p) {
    below.assign(p.bytes + 5 * p.stride, p.bytes + 5 * p.stride + p.count);
  });
  const auto row15 = Row(15);
  EXPECT_EQ(below, std::vector<uint8_t>(row15.begin(), row15.begin() + 100));
  // Refused whole, nothing visited: rows past the block, bytes past the
  // row, a negative or empty span, a bad handle.
  const struct {
    int32_t handle, x1, y, x2;
  } refused[] = {{h, 0, kRows + 64, 10}, {h, 0, 0, kRow}, {h, -1, 0, 5},
                 {h, 7, 0, 6},           {h, 0, -1, 5},   {4095, 0, 0, 5}};
  for (const auto& r : refused)
    EXPECT_EQ(MemoryRowInPlace(r.handle, r.x1, r.y, r.x2, false,
                               [](const tmemrowpiece&) { ADD_FAILURE(); }),
              0);
  // Reading created no page.
  EXPECT_GT(GetMemoryStats().untouched, 0);
  ExpectAccountingAddsUp();
  DeallocateMemory(h);
}

// Pages that whole rows fill from the top hold nothing below the rows
// written yet: in place, as in a row read, those rows are the pattern, on
// the quick path of rows over the newest pages too.
TEST_F(MemoryInPlace, RowsAPartFilledPageHasNotReachedReadAsThePattern) {
  int32_t h = 0;
  ASSERT_EQ(AllocateMemory(h, int64_t(kRow) * kRows, kRow), 1);
  const uint8_t pattern[4] = {9, 8, 7, 6};
  SetMemoryPattern(h, pattern, 4);
  for (int32_t y = 0; y < 10; ++y) ASSERT_EQ(MemoryRowWrite(0, y, kRow - 1, h, Row(y).data()), 1);
  // Visited before anything else reads the pages (a row read fills them).
  std::vector<uint8_t> want(kRow);
  for (int32_t x = 0; x < kRow; ++x) want[size_t(x)] = pattern[x % 4];
  for (const int32_t y : {40, 10, 63}) EXPECT_EQ(Visited(h, 0, y, kRow - 1), want) << "row " << y;
  EXPECT_EQ(Visited(h, 0, 3, kRow - 1), Row(3));
  DeallocateMemory(h);
}

// A long read is visited without the store's lock, so the visit itself
// can call the store: everything moved out meanwhile leaves the pages of
// the pieces still to visit where they are, for a copy reading through the
// source's pages too. Rows of 71 pieces take two batches; the last page
// row was never written and reads as the pattern.
TEST_F(MemoryInPlace, ALongReadKeepsItsPagesWhileItIsVisitedWithoutTheLock) {
  constexpr int32_t wide = 70 * mempagewidth + 100, rows = 70;
  int32_t h = 0;
  ASSERT_EQ(AllocateMemory(h, int64_t(wide) * rows, wide), 1);
  const uint8_t pattern[4] = {3, 1, 4, 1};
  SetMemoryPattern(h, pattern, 4);
  const auto row = [](int32_t y) {
    std::vector<uint8_t> r(wide);
    for (int32_t i = 0; i < wide; ++i) r[size_t(i)] = uint8_t(y * 13 + i * 5 + i / 1024);
    return r;
  };
  for (int32_t y = 0; y < mempagerows; ++y)
    ASSERT_EQ(MemoryRowWrite(0, y, wide - 1, h, row(y).data()), 1);
  int32_t copy = DuplicateMemoryHandle(h);
  ASSERT_NE(copy, 0);
  std::vector<uint8_t> patterned(wide);
  for (int32_t i = 0; i < wide; ++i) patterned[size_t(i)] = pattern[i % 4];
  const struct {
    int32_t handle, y;
    int64_t heldfirst;  // resident pages at the first visit, all else moved out
    std::vector<uint8_t> want;
  } cases[] = {{h, 20, 64, row(20)}, {copy, 40, 64, row(40)}, {h, 66, 0, patterned}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    std::vector<uint8_t> got(wide, 0xEE);
    int32_t visits = 0;
    const int32_t r =
        MemoryRowInPlace(c.handle, 0, c.y, wide - 1, false, [&](const tmemrowpiece& p) {
          if (visits++ == 0) {
            ForceMemorySwap(h);
            ForceMemorySwap(copy);
            while (SwapOutOldestPage(1)) {}
            EXPECT_EQ(GetMemoryStats().resident, c.heldfirst);
          }
          std::memcpy(&got[size_t(p.offset)], p.bytes, p.count);
        });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(visits, 71);
    EXPECT_TRUE(got == c.want);
  }
  ExpectAccountingAddsUp();
  DeallocateMemory(copy);
  DeallocateMemory(h);
}

TEST_F(MemoryInPlace, WritesGoToTheHandleOnlyAndAreKept) {
  int32_t h = 0;
  ASSERT_EQ(AllocateMemory(h, int64_t(kRow) * kRows, kRow), 1);
  for (int32_t y = 0; y < kRows; ++y)
    ASSERT_EQ(MemoryRowWrite(0, y, kRow - 1, h, Row(y).data()), 1);
  int32_t copy = DuplicateMemoryHandle(h);
  ASSERT_NE(copy, 0);
  const std::vector<uint8_t> fresh(kRow, 0x5A);
  ASSERT_EQ(MemoryRowInPlace(
                h, 0, 70, kRow - 1, true,
                [&](const tmemrowpiece& p) { std::memcpy(p.bytes, &fresh[p.offset], p.count); }),
            1);
  ForceMemorySwap(h);
  ForceMemorySwap(copy);
  while (SwapOutOldestPage(0)) {}
  std::vector<uint8_t> got(kRow);
  for (int32_t y = 69; y <= 71; ++y) {
    ASSERT_EQ(MemoryRowRead(0, y, kRow - 1, h, got.data()), 1);
    EXPECT_EQ(got, y == 70 ? fresh : Row(y)) << y;
    ASSERT_EQ(MemoryRowRead(0, y, kRow - 1, copy, got.data()), 1);
    EXPECT_EQ(got, Row(y)) << y;
  }
  ExpectAccountingAddsUp();
  DeallocateMemory(copy);
  DeallocateMemory(h);
}

}  // namespace
}  // namespace tobra
