// memory: the paged store that holds every pixel of the program.
//
// A client asks for a two-dimensional block (total bytes, row length) and
// gets a handle 1..4096. The block is cut into pages of 64 rows by 1024
// bytes; a page gets memory when it is first touched and reads as the
// handle's fill pattern until then. When the resident pages would pass the
// budget, the least recently used ones go to one swap file and come back on
// their next use. Sizes and swap offsets are 64-bit: a 16000 x 16000 layer of
// 16-byte pixels is 4 GB.
//
// Every public operation takes the store's lock, so an effect's worker
// thread, the compositor on the GUI thread and the idle swapper may all use
// it at once. A long row span marks its pages under the lock and moves their
// bytes after letting it go, so that threads copying rows of their own do
// not wait on each other. A direct page pointer is valid only while a MemoryPin holds
// its page.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>

namespace tobra {

inline constexpr int32_t memmaxhandles = 4096;
inline constexpr int32_t mempagerows = 64;
inline constexpr int32_t mempagewidth = 1024;
inline constexpr int64_t mempagesize = 65536;

struct tpage {
  uint8_t* memory = nullptr;  // the page's 65,536 bytes while resident
  int32_t swapslot = -1;      // 1-based slot holding a copy, -1 = none
  uint64_t stamp = 0;         // use counter at the last use; 0 = swap first
  int32_t dirty = 0;          // resident bytes differ from the slot's copy
  // Store-private: pin count and the links of the use-ordered list.
  int32_t pins = 0;
  // Row transfers moving its bytes, and in-place reads visiting them,
  // outside the store's lock (atomic): the page keeps its memory until
  // they are done.
  int32_t moving = 0;
  // A copy of its ring's content to or from it is under way outside the
  // store's lock: every write to a member of the ring waits for it.
  int32_t copying = 0;
  // 0, or the strip rows (1..63) from the top that hold written bytes in a
  // page made without its pattern fill, for rows written whole one after
  // another; the rows below are filled from the pattern before any other
  // use of the page.
  int32_t partrows = 0;
  int32_t owner = 0;
  int32_t index = 0;  // 1-based page number
  tpage* newer = nullptr;
  tpage* older = nullptr;
  // Ring of pages of several handles that hold one content (copy on
  // write); exactly one member holds memory or a swap slot, the others read
  // through it. nil when the page is not shared.
  tpage* sharenext = nullptr;
  tpage* shareprev = nullptr;
};

struct thandle {
  int64_t totalbytes = 0;
  int32_t usecount = 0;
  int32_t pagecount = 0;
  int32_t pagerows = 0;
  int32_t columns = 0;
  int32_t rowlength = 0;
  uint8_t pattern[16] = {};
  int32_t patternlength = 4;
  uint8_t spare[8] = {};
  int32_t rowshift = 0;
  uint64_t columnmask = 0;
  tpage* pages = nullptr;  // pagecount entries, page p at pages[p - 1]
  uint64_t serial = 0;     // tells a reused slot from the handle a pin holds
  // Transfers the store could not make: writes refused for want of memory
  // (those bytes are not what the owner wrote, for good) and reads the swap
  // file could not serve.
  int64_t lostwrites = 0;
  int64_t failedreads = 0;
  // Row transfers moving bytes of its pages, and in-place reads visiting
  // them, outside the store's lock (atomic); the handle is freed only once
  // they are done.
  int32_t inflight = 0;
};

struct tswappage {
  int32_t owner = 0;
  int32_t page = 0;
};

// Handle table, slot n for handle n (slot 0 unused). Read it only on the GUI
// thread for display; everything that pages goes through the operations.
extern thandle* memhandles[memmaxhandles + 1];

// Budget in MB (configuration key MaxMemoryUse); 64 until it is read.
extern int32_t MaxMemoryUse;
// Budget in bytes and bytes of resident pages; readable from any thread.
extern std::atomic<int64_t> memorybudget;
extern std::atomic<int64_t> memoryinuse;

// Processor data for the System Info window.
extern char cpuvendor[13];
extern bool cpuintel;
extern bool cpummx;
extern bool cpu3dnow;
extern bool cpucpuid;

// Unit start-up: budget 64 MB, processor vendor and features.
void MemoryUnitInit();
void ReadCpuVendor();
// CPUID present, MMX (leaf 1, EDX bit 23), 3DNow! on AMD processors.
void ReadCpuFeatures();

// Store start-up: clears the handle table, removes stale swap files of
// earlier runs (only those whose lock is free), creates this run's swap file
// "t32_XXXX.swp" in the private temporary folder: an empty marker under a
// lock, the pages themselves in a file without a name. 1 = ready, 0 = failed.
int32_t CreateSwapFile();
// The path of this run's swap file (empty before CreateSwapFile).
std::string SwapFilePath();
// Frees every handle, closes and removes the swap file.
void ShutdownMemoryEngine();
// Applies a new MaxMemoryUse (preferences): budget := mb x 1,048,576.
void SetMemoryBudget(int32_t mb);

// Called the first time each kind of failure happens in a run (a swap write,
// a swap read, memory that cannot be had), with the message. It runs inside the store's lock, on
// whichever thread paged: it must not call the store, so the shell queues the message for the main
// loop. nil = log only.
extern void (*memoryerrorhook)(const std::string& message);

[[nodiscard]] int32_t AllocateMemory(int32_t& handle, int64_t totalbytes, int32_t rowlength);
void DeallocateMemory(int32_t& handle);
void CopyMemoryHandle(int32_t handle);
// A new handle with the same size, pattern and bytes. It shares the
// source's pages and copies a page only when one side first writes it, so
// an undo snapshot of a whole layer costs no memory until the layer changes.
[[nodiscard]] int32_t DuplicateMemoryHandle(int32_t handle);
// Gives page rows firstpagerow..lastpagerow of dest the bytes the same page
// rows of source hold by sharing source's pages as a duplicate does (no
// byte moves until one side writes), dest's own content of them freed.
// Both blocks must have one row length, page grid and fill pattern, and no
// page of dest in those rows may be pinned: 0, nothing changed, otherwise.
[[nodiscard]] int32_t MemorySharePageRows(int32_t source, int32_t dest, int32_t firstpagerow,
                                          int32_t lastpagerow);
void ForceMemorySwap(int32_t handle);
// Sets the handle's fill pattern (length 1, 2, 4, 8 or 16; others fill
// nothing). Owners call it right after allocation.
void SetMemoryPattern(int32_t handle, const void* pattern, int32_t length);
// 1 when it moved a page out: with force 0 only pages marked by
// ForceMemorySwap and unused since, with force 1 the least recently used.
int32_t SwapOutOldestPage(int32_t force);
// Whether SwapOutOldestPage(0) has a page to move out now.
bool SwapOutPending();

bool IsMemoryHandle(int32_t handle);
int64_t GetSwapFileSize();
int64_t GetSwappedMemory();    // 65536 x swap slots in use
int64_t GetAllocatedMemory();  // 65536 x pages of all live handles

struct tmemorystats {
  int64_t handles = 0;
  int64_t pages = 0;       // all pages of live handles
  int64_t resident = 0;    // pages in memory
  int64_t swappedout = 0;  // pages only in the swap file
  int64_t untouched = 0;   // pages never created (read as the pattern)
  int64_t shared = 0;      // pages reading another handle's page
  int64_t slots = 0;       // swap slots in use
  int64_t pinned = 0;
  int64_t kept = 0;        // page memory held for the next pages (within the budget)
  int64_t swapwrites = 0;  // pages written to the swap file so far
  int64_t swapreads = 0;
  int64_t swaperrors = 0;
};
tmemorystats GetMemoryStats();

// A handle's failed transfers so far (zeros for a bad handle). Callers of
// the row services often cannot act on one refused row; a client that needs
// every byte (a save) asks here instead. A duplicate starts with its
// source's lost writes.
struct tmemoryfaults {
  int64_t lostwrites = 0;
  int64_t failedreads = 0;
};
tmemoryfaults GetMemoryFaults(int32_t handle);

// ---- Row and column services ----

// Converter of the converted row services: converts exactly count page-side
// bytes between source and destination and adds to offset what it consumed
// from or produced into the caller's buffer.
using tmemconverter = void (*)(intptr_t context, int32_t& offset, int32_t count, int32_t extra,
                               const uint8_t* source, uint8_t* destination);

int32_t MemoryWrite(const void* source, int64_t count, int32_t handle, int64_t offset);
int32_t MemoryRead(int32_t handle, int64_t offset, void* dest, int64_t count);
int32_t MemoryRowWrite(int32_t x1, int32_t y, int32_t x2, int32_t handle, const void* source);
int32_t MemoryRowRead(int32_t x1, int32_t y, int32_t x2, int32_t handle, void* dest);
int32_t MemoryRowWriteConverted(intptr_t context, int32_t x1, int32_t y, int32_t x2, int32_t handle,
                                const void* source, tmemconverter converter, int32_t extra);
int32_t MemoryRowReadConverted(intptr_t context, int32_t x1, int32_t y, int32_t x2, int32_t handle,
                               void* dest, tmemconverter converter, int32_t extra);

int32_t MemoryColumnWrite1(const void* source, int32_t count, int32_t handle, int64_t offset);
int32_t MemoryColumnWrite2(const void* source, int32_t count, int32_t handle, int64_t offset);
int32_t MemoryColumnWrite4(const void* source, int32_t count, int32_t handle, int64_t offset);
int32_t MemoryColumnWrite8(const void* source, int32_t count, int32_t handle, int64_t offset);
int32_t MemoryColumnWrite16(const void* source, int32_t count, int32_t handle, int64_t offset);
int32_t MemoryColumnRead1(int32_t handle, int64_t offset, void* dest, int32_t count);
int32_t MemoryColumnRead2(int32_t handle, int64_t offset, void* dest, int32_t count);
int32_t MemoryColumnRead4(int32_t handle, int64_t offset, void* dest, int32_t count);
int32_t MemoryColumnRead8(int32_t handle, int64_t offset, void* dest, int32_t count);
int32_t MemoryColumnRead16(int32_t handle, int64_t offset, void* dest, int32_t count);

// Holds one page resident: it is neither moved out nor does its memory move
// while the pin lives. Movable, not copyable.
struct MemoryPin {
  MemoryPin() = default;
  MemoryPin(const MemoryPin&) = delete;
  MemoryPin& operator=(const MemoryPin&) = delete;
  MemoryPin(MemoryPin&& other) noexcept;
  MemoryPin& operator=(MemoryPin&& other) noexcept;
  ~MemoryPin();
  void Release();

  int32_t handle = 0;
  int32_t page = 0;
  uint64_t serial = 0;
};

// Pointer to the byte at offset in its (now resident and pinned) page, with
// bytesleft = the bytes to the end of its 1024-byte strip row. The page is
// marked dirty: callers write through the pointer. The pin's previous page
// is released first. nil (bytesleft 0) for a bad handle or offset. With
// whole the caller writes every byte of the page that lies inside the
// block before anything reads the page: one never written yet is then not
// filled from the pattern first (its bytes outside the block are).
uint8_t* MemoryDirectAccess(int32_t handle, int64_t offset, int32_t& bytesleft, MemoryPin& pin,
                            bool whole = false);

// Sets every resident page of the handle to the value.
void MemoryFillByte(int32_t handle, uint8_t value);

}  // namespace tobra

namespace tobra {

// ---- Rows in place ----

// One piece of a row handed out in place: count bytes at bytes, the bytes
// offset.. of the request. bytes points into the page itself, or for a
// never-written page (reading only) into a strip of its pattern. The same
// columns of row y + k, while it lies in the same page row, are k x stride
// bytes further on (stride 0 for a pattern strip: every row reads alike).
struct tmemrowpiece {
  uint8_t* bytes;
  int32_t offset;
  int32_t count;
  int32_t stride;
};
using tmemrowvisitor = void (*)(void* context, const tmemrowpiece& piece);

// Hands bytes x1..x2 of row y to visit piece by piece (one per page strip,
// in order), so no copy is made. A write, or a read shorter than
// memunlockedread bytes, is visited while the store's lock is held, and
// visit must not call the store. A longer read is visited after the lock
// is let go, each piece's page kept in memory (and its handle alive) until
// its visit returns; its bytes are as steady as a row read's are while
// another thread writes the same rows. Reading creates no page; writing
// makes each page the handle's own, marks it dirty, and visit must set
// every byte of its piece. 0, and nothing visited, for a bad handle or a
// span outside the block; 0 after a page that could not be had (the
// pieces before it were visited).
int32_t MemoryRowVisit(int32_t handle, int32_t x1, int32_t y, int32_t x2, bool write,
                       tmemrowvisitor visit, void* context);
// The shortest read MemoryRowVisit hands out without the lock: a row of
// 1024 four-byte pixels, about what a window shows of a photo.
inline constexpr int32_t memunlockedread = 4096;

// The same with any callable taking the piece.
template <class F>
int32_t MemoryRowInPlace(int32_t handle, int32_t x1, int32_t y, int32_t x2, bool write, F&& f) {
  using tf = std::remove_reference_t<F>;
  return MemoryRowVisit(
      handle, x1, y, x2, write, [](void* c, const tmemrowpiece& p) { (*static_cast<tf*>(c))(p); },
      const_cast<void*>(static_cast<const void*>(&f)));
}

// Reads bytes x1..x2 of rows y1..y2 in place with one visit for the rows of
// each page row: f(piece, y, rows) gets the piece of row y, whose bytes in
// row y + k (k < rows) lie k x stride further on. 0 as MemoryRowVisit
// gives it, the rows before visited.
template <class F>
int32_t MemoryRowsInPlace(int32_t handle, int32_t x1, int32_t y1, int32_t y2, int32_t x2, F&& f) {
  for (int32_t y = y1; y <= y2;) {
    const int32_t rows = std::min(y2 + 1, (y / mempagerows + 1) * mempagerows) - y;
    if (!MemoryRowInPlace(handle, x1, y, x2, false, [&](const tmemrowpiece& p) { f(p, y, rows); }))
      return 0;
    y += rows;
  }
  return 1;
}

}  // namespace tobra
