// Paged store: pages that rows fill from the top come without a pattern
// fill first, and freed page memory is kept for the next pages. Whatever
// memory a page comes in, every byte the row services reach reads as
// written or as the pattern, through reads, copies and the swap file.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/memory.h"
#include "image/memory_store.h"
#include "image/tests/memory_support.h"

namespace tobra {
namespace {

using testsupport::ExpectAccountingAddsUp;
using testsupport::MemoryStoreFixture;

class MemoryFill : public MemoryStoreFixture {};

constexpr uint8_t pattern[4] = {0xC1, 0xC2, 0xC3, 0xC4};

// A handle beside a model of every byte the row services reach: the spare
// bytes of its last column and the spare rows of its last page row
// included, which read as the pattern until written.
struct tmodel {
  int32_t handle = 0;
  int32_t rowbytes = 0;  // columns x 1024
  int32_t rows = 0;      // page rows x 64
  int32_t rowlength = 0;
  std::vector<uint8_t> bytes;

  void Allocate(int32_t length, int32_t blockrows) {
    rowlength = length;
    ASSERT_EQ(AllocateMemory(handle, int64_t(length) * blockrows, length), 1);
    SetMemoryPattern(handle, pattern, 4);
    rowbytes = (length + mempagewidth - 1) / mempagewidth * mempagewidth;
    rows = (blockrows + mempagerows - 1) / mempagerows * mempagerows;
    bytes.resize(size_t(rowbytes) * rows);
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < rowbytes; ++x)
        bytes[size_t(y) * rowbytes + x] = pattern[((y % mempagerows) * mempagewidth + x) % 4];
  }
  // Converted: through the converted row write, whose converter turns
  // each byte over (what lands is its output, not the caller's bytes).
  void Write(int32_t x1, int32_t y, int32_t x2, uint8_t seed, bool converted = false) {
    std::vector<uint8_t> row(size_t(x2 - x1 + 1));
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t((x1 + i) * 7 + y * 13 + seed);
    if (converted) {
      const tmemconverter invert = [](intptr_t, int32_t& offset, int32_t count, int32_t,
                                      const uint8_t* source, uint8_t* dest) {
        for (int32_t i = 0; i < count; ++i) dest[i] = uint8_t(~source[i]);
        offset += count;
      };
      ASSERT_EQ(MemoryRowWriteConverted(0, x1, y, x2, handle, row.data(), invert, 0), 1);
      for (uint8_t& b : row) b = uint8_t(~b);
    } else {
      ASSERT_EQ(MemoryRowWrite(x1, y, x2, handle, row.data()), 1);
    }
    std::memcpy(&bytes[size_t(y) * rowbytes + x1], row.data(), row.size());
  }
  // Every byte of h (this handle or a copy of it) as the model says.
  void Expect(int32_t h, const std::string& what) const {
    std::vector<uint8_t> row(static_cast<size_t>(rowbytes));
    for (int32_t y = 0; y < rows; ++y) {
      ASSERT_EQ(MemoryRowRead(0, y, rowbytes - 1, h, row.data()), 1) << what << " row " << y;
      const uint8_t* want = &bytes[size_t(y) * rowbytes];
      for (int32_t x = 0; x < rowbytes; ++x)
        ASSERT_EQ(row[size_t(x)], want[x]) << what << ": byte " << x << " of row " << y;
    }
  }
};

void SwapEverythingOut(int32_t h) {
  ForceMemorySwap(h);
  while (SwapOutOldestPage(0) == 1) {}
}

// Rows 2500 bytes long (the last of three columns 452 bytes wide), 150 of
// them (the last page row holds 22), written in several orders and shapes:
// a row written whole over the next strip row of a page is all it holds
// there, everything else reads as the pattern, before and after the page
// goes to a copy and to the swap file.
TEST_F(MemoryFill, RowsWrittenWholeNeedNoPatternAndTheRestShowsIt) {
  struct twrite {
    int32_t x1, y1, y2, x2;  // rows y1..y2, bytes x1..x2 of each
  };
  struct tcase {
    const char* name;
    std::vector<twrite> writes;
    bool readbetween;  // a read after the first write
  } cases[] = {
      {"every row from the top", {{0, 0, 149, 2499}}, false},
      {"rows 0..9 only", {{0, 0, 9, 2499}}, false},
      {"rows 0..9, a read, then the rest", {{0, 0, 9, 2499}, {0, 10, 149, 2499}}, true},
      {"first row from x 100", {{100, 0, 0, 2499}, {0, 1, 70, 2499}}, false},
      {"first row short of the strip's end", {{0, 0, 0, 1000}, {0, 1, 5, 2499}}, false},
      {"a row below first", {{0, 5, 5, 2499}, {0, 0, 4, 2499}, {0, 6, 7, 2499}}, false},
      {"a row written twice", {{0, 0, 2, 2499}, {0, 1, 1, 2499}, {0, 3, 4, 2499}}, false},
      {"the last page row to the block's end", {{0, 128, 149, 2499}}, false},
      {"rows reaching the spare bytes", {{0, 0, 3, 3071}}, false},
  };
  for (const tcase& c : cases)
    for (const bool converted : {false, true}) {
      tmodel m;
      m.Allocate(2500, 150);
      uint8_t seed = 1;
      for (size_t i = 0; i < c.writes.size(); ++i) {
        const twrite& w = c.writes[i];
        for (int32_t y = w.y1; y <= w.y2; ++y) m.Write(w.x1, y, w.x2, seed++, converted);
        if (i == 0 && c.readbetween) m.Expect(m.handle, std::string(c.name) + ", between");
      }
      m.Expect(m.handle, c.name);
      int32_t copy = DuplicateMemoryHandle(m.handle);
      ASSERT_NE(copy, 0) << c.name;
      m.Expect(copy, std::string(c.name) + ", copy");
      SwapEverythingOut(m.handle);
      SwapEverythingOut(copy);
      EXPECT_EQ(GetMemoryStats().resident, 0) << c.name;
      m.Expect(m.handle, std::string(c.name) + ", back from swap");
      m.Expect(copy, std::string(c.name) + ", copy back from swap");
      ExpectAccountingAddsUp();
      DeallocateMemory(copy);
      DeallocateMemory(m.handle);
    }
}

// A page made by a row and reached another way (a column, a direct
// pointer, a byte fill) shows the pattern below the written rows.
TEST_F(MemoryFill, OtherAccessToAPageOfRowsSeesThePattern) {
  tmodel m;
  m.Allocate(1024, 64);
  m.Write(0, 0, 1023, 9);
  m.Write(0, 1, 1023, 10);
  uint32_t column[64];
  ASSERT_EQ(MemoryColumnRead4(m.handle, 8, column, 64), 1);
  EXPECT_EQ(std::memcmp(&column[0], &m.bytes[8], 4), 0);
  EXPECT_EQ(std::memcmp(&column[1], &m.bytes[1024 + 8], 4), 0);
  for (int32_t y = 2; y < 64; ++y) EXPECT_EQ(std::memcmp(&column[y], pattern, 4), 0) << y;

  tmodel d;
  d.Allocate(1024, 64);
  d.Write(0, 0, 1023, 3);
  MemoryPin pin;
  int32_t left = 0;
  const uint8_t* at = MemoryDirectAccess(d.handle, 5 * 1024, left, pin);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(std::memcmp(at, pattern, 4), 0);
  pin.Release();
  d.Expect(d.handle, "after direct access");

  tmodel f;
  f.Allocate(1024, 64);
  f.Write(0, 0, 1023, 4);
  MemoryFillByte(f.handle, 0x77);
  std::fill(f.bytes.begin(), f.bytes.end(), 0x77);
  f.Expect(f.handle, "after the byte fill");
  for (tmodel* t : {&m, &d, &f}) DeallocateMemory(t->handle);
}

// A page pinned for a writer of all of it comes without its pattern fill,
// over kept memory full of old bytes: once its bytes inside the block are
// written through the pointer they read as written, and those outside the
// block (the last column's spare bytes, the last page row's spare rows) as
// the pattern, also back from the swap file. Pages that hold bytes already
// and are shared with a copy are pinned as usual: the copy keeps its own.
TEST_F(MemoryFill, PagesPinnedToBeWrittenWholeShowThePatternOutsideTheBlock) {
  int32_t old = 0;
  ASSERT_EQ(AllocateMemory(old, int64_t(3072) * 192, 3072), 1);  // 9 pages
  std::vector<uint8_t> full(3072, 0xEE);
  for (int32_t y = 0; y < 192; ++y) ASSERT_EQ(MemoryRowWrite(0, y, 3071, old, full.data()), 1);
  DeallocateMemory(old);
  ASSERT_EQ(GetMemoryStats().kept, 9);

  tmodel m;
  m.Allocate(2500, 150);    // columns 1024, 1024 and 452 wide; page rows of 64, 64, 22
  m.Write(0, 70, 2499, 5);  // the second page row's pages hold bytes
  const tmodel shared = m;  // what the copy keeps
  int32_t copy = DuplicateMemoryHandle(m.handle);
  ASSERT_NE(copy, 0);
  for (int32_t pagerow = 0; pagerow < 3; ++pagerow)
    for (int32_t column = 0; column < 3; ++column) {
      const int32_t y = pagerow * mempagerows, x = column * mempagewidth;
      const int32_t rows = std::min(mempagerows, 150 - y), width = std::min(mempagewidth, 2500 - x);
      MemoryPin pin;
      int32_t left = 0;
      uint8_t* at = MemoryDirectAccess(m.handle, int64_t(y) * 2500 + x, left, pin, true);
      ASSERT_NE(at, nullptr) << pagerow << " " << column;
      for (int32_t r = 0; r < rows; ++r)
        for (int32_t k = 0; k < width; ++k) {
          const uint8_t v = uint8_t((x + k) * 3 + (y + r) * 11);
          at[r * mempagewidth + k] = v;
          m.bytes[size_t(y + r) * m.rowbytes + x + k] = v;
        }
    }
  m.Expect(m.handle, "written whole");
  shared.Expect(copy, "the copy");
  SwapEverythingOut(m.handle);
  SwapEverythingOut(copy);
  m.Expect(m.handle, "written whole, back from swap");
  shared.Expect(copy, "the copy, back from swap");
  ExpectAccountingAddsUp();
  DeallocateMemory(copy);
  DeallocateMemory(m.handle);
}

// Freed pages keep their memory for the next ones, within the budget: a
// new handle written in part over memory full of another's bytes still
// reads the pattern wherever it was not written.
TEST_F(MemoryFill, FreedPagesAreKeptForReuseWithinTheBudget) {
  int32_t old = 0;
  ASSERT_EQ(AllocateMemory(old, int64_t(4096) * 128, 4096), 1);  // 8 pages
  std::vector<uint8_t> full(4096, 0xEE);
  for (int32_t y = 0; y < 128; ++y) ASSERT_EQ(MemoryRowWrite(0, y, 4095, old, full.data()), 1);
  DeallocateMemory(old);
  EXPECT_EQ(GetMemoryStats().kept, 8);
  EXPECT_EQ(memoryinuse.load(), 0);

  tmodel m;
  m.Allocate(4096, 128);
  m.Write(0, 0, 4095, 1);   // one row of each page of the first page row
  m.Write(0, 64, 1500, 2);  // part of a row
  m.Write(0, 70, 4095, 3);  // a row in the middle
  for (int32_t y = 100; y < 128; ++y) m.Write(0, y, 4095, uint8_t(y));
  EXPECT_EQ(GetMemoryStats().kept, 0);  // all eight pages came from the kept ones
  m.Expect(m.handle, "over reused memory");
  DeallocateMemory(m.handle);
  ExpectAccountingAddsUp();

  // A smaller budget gives back what it cannot hold beside the resident
  // pages.
  int32_t h = 0;
  ASSERT_EQ(AllocateMemory(h, int64_t(1024) * 64 * 4, 1024), 1);
  for (int32_t y = 0; y < 64 * 4; y += 64) ASSERT_EQ(MemoryRowWrite(0, y, 1023, h, full.data()), 1);
  EXPECT_EQ(GetMemoryStats().kept, 4);
  SetMemoryBudget(0);
  const tmemorystats st = GetMemoryStats();
  EXPECT_EQ(st.resident, 4);
  EXPECT_EQ(st.kept, 0);
  DeallocateMemory(h);
  EXPECT_EQ(GetMemoryStats().kept, 0);  // nothing kept beyond a budget of nothing
  SetMemoryBudget(1);
  ASSERT_EQ(AllocateMemory(h, int64_t(1024) * 64 * 20, 1024), 1);  // 20 pages, 16 fit
  for (int32_t y = 0; y < 64 * 20; y += 64)
    ASSERT_EQ(MemoryRowWrite(0, y, 1023, h, full.data()), 1);
  DeallocateMemory(h);
  EXPECT_LE(GetMemoryStats().kept * mempagesize, memorybudget.load());
  EXPECT_EQ(memoryinuse.load(), 0);
}

// Page memory given back to the system beyond the budget keeps its place
// and comes again for new pages, as fresh memory; beside it kept memory
// full of old bytes. Over a hundred pages, so that several runs of page
// memory take part, rows written in every shape read as written and the
// rest as the pattern, and a store started again begins new runs.
TEST_F(MemoryFill, MemoryGivenBackComesAgainForNewPages) {
  std::vector<uint8_t> full(4096, 0xEE);
  for (int32_t round = 0; round < 2; ++round) {
    SetMemoryBudget(16);  // 256 pages
    int32_t old = 0;
    ASSERT_EQ(AllocateMemory(old, int64_t(4096) * 64 * 30, 4096), 1);  // 120 pages
    for (int32_t y = 0; y < 64 * 30; ++y)
      ASSERT_EQ(MemoryRowWrite(0, y, 4095, old, full.data()), 1);
    DeallocateMemory(old);
    EXPECT_EQ(GetMemoryStats().kept, 120);
    SetMemoryBudget(1);  // 16 pages kept, the rest given back
    EXPECT_EQ(GetMemoryStats().kept, 16);
    SetMemoryBudget(16);

    tmodel m;
    m.Allocate(4000, 64 * 30);
    uint8_t seed = 1;
    for (int32_t band = 0; band < 30; ++band) {
      const int32_t y = band * 64;
      switch (band % 4) {
        case 0: m.Write(0, y, 3999, seed++); break;        // first rows whole
        case 1: m.Write(100, y + 3, 3000, seed++); break;  // part of a middle row
        case 2:
          for (int32_t k = 0; k < 64; ++k) m.Write(0, y + k, 3999, seed++);  // every row
          break;
        default: break;  // never written: no page
      }
    }
    m.Expect(m.handle, "round " + std::to_string(round));
    EXPECT_EQ(GetMemoryStats().kept, 0);
    ExpectAccountingAddsUp();
    DeallocateMemory(m.handle);
    if (round == 0) {
      ShutdownMemoryEngine();
      ASSERT_EQ(CreateSwapFile(), 1);
    }
  }
}

// Runs ask for huge pages only while the system's free lists hold 2 MB
// blocks enough: the count read from their listing, larger blocks counted
// in 2 MB, and nothing from what is not a listing line.
TEST(MemoryHugeBlocks, FreeBlocksOfTwoMegabytesAndMoreAreCounted) {
  const struct {
    const char* name;
    const char* text;
    int64_t blocks;
  } cases[] = {
      {"one zone", "Node 0, zone   Normal  5 4 3 2 1 0 0 0 0 7 2\n", 7 + 2 * 2},
      {"zones added",
       "Node 0, zone      DMA      0      0      0      0      0      0      0      0      1      "
       "1      3 \n"
       "Node 0, zone    DMA32   1910   1263   1042    641    432    332    239    175    139    "
       "145    572 \n"
       "Node 0, zone   Normal  14565   6370   3265  16226    161   1884   4174   3057    738    "
       "424    557 \n",
       (1 + 3 * 2) + (145 + 572 * 2) + (424 + 557 * 2)},
      {"fragmented",
       "Node 0, zone   Normal  18589  11361   2139    714    188     50     13     11     11      "
       "2      0\n",
       2},
      {"no line end", "Node 0, zone Normal 0 0 0 0 0 0 0 0 0 0 1", 2},
      {"more orders than usual", "Node 0, zone Normal 0 0 0 0 0 0 0 0 0 1 1 1 1\n", 1 + 2 + 4 + 8},
      {"cut short", "Node 0, zone Normal 9 9 9 9 9\n", 0},
      {"not numbers", "Node 0, zone Normal a b c d e f g h i j k\n", 0},
      {"no zone", "something else 1 2 3 4 5 6 7 8 9 10 11\n", 0},
      {"empty", "", 0},
      {"numbers past any size",
       "Node 0, zone Normal 0 0 0 0 0 0 0 0 0 99999999999999999999999999\n", int64_t(1) << 40},
  };
  for (const auto& c : cases) EXPECT_EQ(memstore::FreeHugeBlocks(c.text), c.blocks) << c.name;
}

}  // namespace
}  // namespace tobra
