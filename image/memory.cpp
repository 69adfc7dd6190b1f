// memory: handle table, pages, the use order, budget and accounting.
#include "image/memory.h"

#include <cpuid.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "image/memory_store.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"

namespace tobra {

thandle* memhandles[memmaxhandles + 1] = {};
int32_t MaxMemoryUse = 64;
std::atomic<int64_t> memorybudget{64LL * 1048576};
std::atomic<int64_t> memoryinuse{0};
char cpuvendor[13] = "            ";
bool cpuintel = false;
bool cpummx = false;
bool cpu3dnow = false;
bool cpucpuid = false;
void (*memoryerrorhook)(const std::string& message) = nullptr;

// Defined with the swap file.
void SwapFileReset();
int32_t SwapWritePage(thandle* h, tpage* page);
void SwapReleaseSlots(int32_t handle);

namespace memstore {

constinit tstorelock lock;

int64_t FreeHugeBlocks(std::string_view buddyinfo) {
  // "Node 0, zone   Normal  c0 c1 ... c10": the free blocks of each order
  // from 4 KB up; order 9 is 2 MB, a block of order k holds 2^(k-9).
  constexpr int32_t hugeorder = 9, maxorder = 20;
  int64_t blocks = 0;
  while (!buddyinfo.empty()) {
    const size_t end = std::min(buddyinfo.find('\n'), buddyinfo.size());
    std::string_view line = buddyinfo.substr(0, end);
    buddyinfo.remove_prefix(std::min(end + 1, buddyinfo.size()));
    const size_t zone = line.find("zone");
    if (zone == std::string_view::npos) continue;
    line.remove_prefix(zone + 4);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    while (!line.empty() && line.front() != ' ') line.remove_prefix(1);  // the zone's name
    for (int32_t order = 0; order <= maxorder; ++order) {
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      if (line.empty() || line.front() < '0' || line.front() > '9') break;
      int64_t count = 0;
      while (!line.empty() && line.front() >= '0' && line.front() <= '9') {
        count = std::min<int64_t>(count * 10 + (line.front() - '0'), int64_t(1) << 40);
        line.remove_prefix(1);
      }
      if (order >= hugeorder) blocks += count << (order - hugeorder);
    }
  }
  return blocks;
}

namespace {

int32_t handlecursor = 0;
uint64_t usecounter = 0;
uint64_t nextserial = 0;
// Resident, unpinned pages in order of use: newest at the head, the next
// page to move out at the tail.
tpage* newest = nullptr;
tpage* oldest = nullptr;
bool reported[memfailurekinds] = {};

// Page memory without a page: what freed and moved-out pages gave back,
// kept for the next pages, which then come without the system's
// allocation and its first-touch faults. Kept and resident pages together
// stay within the budget; memory beyond it goes back to the system.
// Never destroyed: a run that ends without shutting the store down still
// reaches its kept pages.
std::vector<uint8_t*>& keptpages = *new std::vector<uint8_t*>;

#if defined(__SANITIZE_ADDRESS__)
// Kept and returned pages are poisoned under the sanitizer until they are
// taken again.
void Poison(uint8_t* mem, bool on) {
  if (on) ASAN_POISON_MEMORY_REGION(mem, mempagesize);
  else ASAN_UNPOISON_MEMORY_REGION(mem, mempagesize);
}
#else
void Poison(uint8_t*, bool) {}
#endif

// Page memory comes from runs of 32 pages, 2 MB each on a 2 MB boundary,
// each page on a boundary of the system's pages, so that a fresh page is
// made resident in one request (PrefaultPage) rather than sixteen faults.
// Every run after the first is offered to the system for a huge page, but
// only while the system holds free 2 MB blocks enough: then a run costs one
// fault and one accounting instead of 512 (a third of a large open's
// system time here), while with memory fragmented the system would first
// compact it (a cold open once took 480 ms instead of 140). The first run
// keeps small pages, so that a small picture (the start-up's) does not
// clear 2 MB it never uses. Runs are never unmapped while the store lives
// (only their memory goes back); at a reset, when no page is left, they all
// go.
constexpr int64_t runpages = 32;
constexpr int64_t runbytes = runpages * mempagesize;
std::vector<uint8_t*>& pageruns = *new std::vector<uint8_t*>;
uint8_t* runnext = nullptr;  // the current run's next page never handed out
int64_t runleft = 0;
// Pages of the runs whose memory went back to the system: their address
// comes again as fresh memory.
std::vector<uint8_t*>& returnedpages = *new std::vector<uint8_t*>;

// Free 2 MB blocks the system must hold for a run to ask for a huge page,
// and the runs between two looks at them: one run takes one block, so the
// runs between cannot use up the margin on their own (the system compacts
// only when it has no free block left).
constexpr int32_t runsperlook = 8;
constexpr int64_t hugeblocksmargin = 2 * runsperlook;

bool HugeBlocksAtHand() {
  static int32_t runsleft = 0;
  static bool athand = false;
  if (runsleft-- > 0) return athand;
  runsleft = runsperlook - 1;
  athand = false;
  if (const int fd = open("/proc/buddyinfo", O_RDONLY | O_CLOEXEC); fd >= 0) {
    char text[4096];
    const ssize_t n = read(fd, text, sizeof text);
    close(fd);
    athand = n > 0 && FreeHugeBlocks(std::string_view(text, size_t(n))) >= hugeblocksmargin;
  }
  return athand;
}

// A new run on its 2 MB boundary: mapped with room to spare, the spare cut
// off on both sides. False when the system has no address space left.
bool MapRun() {
  const size_t span = size_t(runbytes) * 2;
  void* m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return false;
  const uintptr_t start = uintptr_t(m);
  const uintptr_t aligned = (start + uintptr_t(runbytes) - 1) & ~uintptr_t(runbytes - 1);
  if (aligned > start) munmap(m, aligned - start);
  const uintptr_t end = start + span, runend = aligned + uintptr_t(runbytes);
  if (end > runend) munmap(reinterpret_cast<void*>(runend), end - runend);
  auto* run = reinterpret_cast<uint8_t*>(aligned);
#if defined(MADV_HUGEPAGE)
  // A hint: refused, the run works as it is.
  if (!pageruns.empty() && HugeBlocksAtHand()) madvise(run, size_t(runbytes), MADV_HUGEPAGE);
#endif
  pageruns.push_back(run);
  runnext = run;
  runleft = runpages;
  return true;
}

// Hands a page's memory back to the system; its address is kept for reuse.
void ReturnPageMemory(uint8_t* mem) {
  madvise(mem, size_t(mempagesize), MADV_DONTNEED);
  returnedpages.push_back(mem);
}

// Makes fresh page memory resident at once: one request to the system
// where it takes one, else a touch of each of its pages.
void PrefaultPage(uint8_t* mem) {
#if defined(MADV_POPULATE_WRITE)
  if (madvise(mem, size_t(mempagesize), MADV_POPULATE_WRITE) == 0) return;
#endif
  for (int64_t k = 0; k < mempagesize; k += 4096) mem[k] = 0;
}

// Memory for a new page: a kept one, else the system's (fresh); nil when
// the system has none.
uint8_t* TakePageMemory(bool& fresh) {
  fresh = keptpages.empty();
  if (!fresh) {
    uint8_t* mem = keptpages.back();
    keptpages.pop_back();
    Poison(mem, false);
    return mem;
  }
  if (allocfaulthook != nullptr && allocfaulthook()) return nullptr;
  if (!returnedpages.empty()) {
    uint8_t* mem = returnedpages.back();
    returnedpages.pop_back();
    Poison(mem, false);
    return mem;
  }
  if (runleft == 0 && !MapRun()) return nullptr;
  uint8_t* mem = runnext;
  runnext += mempagesize;
  --runleft;
  return mem;
}

// The memory of a page that is gone (memory in use already without it).
void GivePageMemory(uint8_t* mem) {
  Poison(mem, true);
  if (memoryinuse + int64_t(keptpages.size() + 1) * mempagesize <= memorybudget)
    keptpages.push_back(mem);
  else ReturnPageMemory(mem);
}

// Gives back kept memory beyond the budget (a smaller one, or pages made
// resident since).
void TrimKeptPages() {
  while (!keptpages.empty() &&
         memoryinuse + int64_t(keptpages.size()) * mempagesize > memorybudget) {
    ReturnPageMemory(keptpages.back());
    keptpages.pop_back();
  }
}

// Every resident page is gone already: the runs go back whole.
void ReleaseAllPageMemory() {
  for (uint8_t* run : pageruns) {
    // A later mapping may reuse the addresses.
    for (int64_t k = 0; k < runpages; ++k) Poison(run + k * mempagesize, false);
    munmap(run, size_t(runbytes));
  }
  pageruns.clear();
  keptpages.clear();
  returnedpages.clear();
  runnext = nullptr;
  runleft = 0;
}

}  // namespace

void PrefaultUnlocked(uint8_t* mem) {
#if defined(MADV_POPULATE_WRITE)
  madvise(mem, size_t(mempagesize), MADV_POPULATE_WRITE);
#else
  (void)mem;
#endif
}

int64_t swapwrites = 0, swapreads = 0, swaperrors = 0;

void ListRemove(tpage* p) {
  if (p->newer) p->newer->older = p->older;
  else if (newest == p) newest = p->older;
  if (p->older) p->older->newer = p->newer;
  else if (oldest == p) oldest = p->newer;
  p->newer = p->older = nullptr;
}

void ListPushNewest(tpage* p) {
  p->newer = nullptr;
  p->older = newest;
  if (newest) newest->newer = p;
  newest = p;
  if (!oldest) oldest = p;
}

void ListPushOldest(tpage* p) {
  p->older = nullptr;
  p->newer = oldest;
  if (oldest) oldest->older = p;
  oldest = p;
  if (!newest) newest = p;
}

void ListClear() { newest = oldest = nullptr; }

thandle* Handle(int32_t handle) {
  if (handle < 1 || handle > memmaxhandles) return nullptr;
  return memhandles[handle];
}

uint64_t Stamp() { return ++usecounter; }

void Touch(tpage* page, uint64_t stamp) {
  page->stamp = stamp;
  if (page->memory && page->pins == 0) {
    ListRemove(page);
    ListPushNewest(page);
  }
}

bool NewestInOrder(const tpage* first, int64_t count) {
  const tpage* last = first + count - 1;
  if (count <= 0 || newest != last) return false;
  // Shared pages take the general path: a write must copy them first.
  for (const tpage* p = first; p < last; ++p)
    if (p->newer != p + 1 || !p->memory || p->pins != 0 || p->sharenext) return false;
  return last->memory != nullptr && last->pins == 0 && !last->sharenext;
}

void Pin(tpage* page) {
  if (page->pins++ == 0 && page->memory) ListRemove(page);
}

void Unpin(tpage* page) {
  if (page->pins > 0 && --page->pins == 0 && page->memory) ListPushNewest(page);
}

void ReportOnce(tmemfailure kind, const std::string& message) {
  // A full disk fails every page that goes out: one line per kind of
  // failure tells the story, a line per page floods the log.
  if (reported[kind]) return;
  reported[kind] = true;
  debuglog(message);
  if (memoryerrorhook) memoryerrorhook(message);
}

int64_t MemoryCeiling() { return 2 * memorybudget; }

namespace {

// The bytes a strip row of the page holds: 1024, less in the last column.
int64_t StripWidth(const thandle* h, const tpage* page) {
  const int64_t column = (page->index - 1) % h->columns;
  return std::min<int64_t>(mempagewidth, h->rowlength - column * mempagewidth);
}

// The strip rows of the page that lie inside the block.
int64_t RowsInBlock(const thandle* h, const tpage* page) {
  const int64_t first = int64_t((page->index - 1) / h->columns) * mempagerows;
  return std::min<int64_t>(mempagerows, h->totalbytes / h->rowlength - first);
}

}  // namespace

bool ContinuesRows(const thandle* h, const tpage* page, int64_t position, int64_t count) {
  if (page->sharenext || position != int64_t(page->partrows) * mempagewidth ||
      count < StripWidth(h, page))
    return false;
  return page->memory ? page->partrows > 0 : page->swapslot < 0;
}

void FillRest(const thandle* h, tpage* page) {
  if (page->partrows == 0) return;
  const int64_t at = int64_t(page->partrows) * mempagewidth;
  FillFromPattern(h, page->memory + at, mempagesize - at, at);
  page->partrows = 0;
}

void RowsWritten(const thandle* h, tpage* page, int64_t position, int64_t count) {
  // Bytes beyond the row's end carry nothing, but read as the pattern.
  if (count < mempagewidth)
    FillFromPattern(h, page->memory + position + count, mempagewidth - count, position + count);
  ++page->partrows;
  if (page->partrows >= RowsInBlock(h, page)) FillRest(h, page);
}

uint8_t* WholePageTarget(thandle* h, tpage* page) {
  if (page->memory || page->swapslot >= 0 || page->sharenext) return Writable(h, page);
  // Written through a pin, outside the lock: its memory faults in there.
  if (!PageIn(h, page, false, true)) {
    ++h->lostwrites;  // refused as Writable would refuse it
    return nullptr;
  }
  // As if every strip row of the block had been written whole: what lies
  // beyond the row's end and below the block's last row gets the pattern.
  const int64_t width = StripWidth(h, page);
  for (int64_t r = 0, rows = RowsInBlock(h, page); r < rows; ++r)
    RowsWritten(h, page, r * mempagewidth, width);
  return page->memory;
}

void FillFromPattern(const thandle* h, uint8_t* dest, int64_t count, int64_t phase) {
  const int32_t len = h->patternlength;
  if (len != 1 && len != 2 && len != 4 && len != 8 && len != 16) return;
  if (len == 1) {
    FillBytes(dest, count, h->pattern[0]);
    return;
  }
  // Keep the pattern on the page's grid, so a read before the page exists
  // gives the bytes the page will hold once it is created.
  int64_t i = 0;
  for (int64_t p = phase % len; i < count && p != 0; p = (p + 1) % len) dest[i++] = h->pattern[p];
  const int64_t whole = (count - i) / len * len;
  if (len == 2) {
    uint16_t v;
    std::memcpy(&v, h->pattern, 2);
    FillWords(dest + i, whole, v);
  } else if (len == 4) {
    uint32_t v;
    std::memcpy(&v, h->pattern, 4);
    FillLongs(dest + i, whole, v);
  } else {
    for (int64_t k = 0; k < whole; k += len) std::memcpy(dest + i + k, h->pattern, len);
  }
  for (int64_t k = i + whole; k < count; ++k) dest[k] = h->pattern[k - i - whole];
}

// Moves one page out of memory: a page the swap file does not hold as it
// is goes to its slot first; a clean copy is simply dropped. A failed
// write keeps the page resident, so nothing is lost. With keep, the page's
// memory is handed over instead of freed.
bool Evict(thandle* h, tpage* page, uint8_t** keep = nullptr) {
  FillRest(h, page);  // the swap copy is the whole page
  if (page->dirty || page->swapslot < 0) {
    if (!SwapWritePage(h, page)) {
      ListRemove(page);
      ListPushNewest(page);  // try the next page next time
      return false;
    }
  }
  ListRemove(page);
  uint8_t* mem = page->memory;
  page->memory = nullptr;
  memoryinuse -= mempagesize;
  if (keep != nullptr) *keep = mem;
  else GivePageMemory(mem);
  return true;
}

// The least recently used page whose bytes no transfer is moving outside
// the lock (those are newest of the use order but for moments); nil when
// none is found among the oldest.
tpage* OldestStill() {
  tpage* p = oldest;
  for (int32_t k = 0; p != nullptr && Moving(p) > 0 && k < 4096; ++k) p = p->newer;
  return p != nullptr && Moving(p) == 0 ? p : nullptr;
}

bool EvictOldest(bool force) {
  tpage* victim = OldestStill();
  if (!victim) return false;
  if (!force && victim->stamp != 0) return false;
  return Evict(memhandles[victim->owner], victim);
}

// The memory of the least recently used page that can go to swap; nil
// when none can.
uint8_t* ReclaimOldest() {
  for (int tries = 0; tries < 16; ++tries) {
    tpage* victim = OldestStill();
    if (!victim) return nullptr;
    uint8_t* mem = nullptr;
    if (Evict(memhandles[victim->owner], victim, &mem)) return mem;
  }
  return nullptr;
}

uint8_t* TakeMemoryForPage(bool& fresh) {
  fresh = false;
  uint8_t* mem = TakePageMemory(fresh);
  // The system has no memory left: an older page goes to swap and lends
  // its memory.
  if (!mem) mem = ReclaimOldest();
  if (!mem) ReportOnce(failalloc, "Error allocating or locking memory.");
  return mem;
}

bool AdmitPageMemory(uint8_t* mem) {
  // Keep the budget: move the least recently used pages out. When nothing
  // can go (a full disk), the page comes in anyway, up to the hard ceiling;
  // past it the page stays out and its write is refused.
  int guard = 0;
  while (memoryinuse + mempagesize > memorybudget && guard++ < 1 << 20) {
    if (!EvictOldest(true)) break;
  }
  if (memoryinuse + mempagesize > MemoryCeiling()) {
    GivePageMemory(mem);
    ReportOnce(failalloc, "Error allocating or locking memory.");
    return false;
  }
  memoryinuse += mempagesize;
  return true;
}

bool PageIn(thandle* h, tpage* page, bool fill, bool later, bool* wasfresh) {
  if (page->memory) return true;
  bool fresh = false;
  uint8_t* mem = TakeMemoryForPage(fresh);
  if (!mem) return false;
  if (wasfresh != nullptr) *wasfresh = fresh;
  page->partrows = 0;
  // Fresh memory becomes resident all at once here, not one fault every
  // few rows of the writes to come, between which they would push the
  // writer's own data out of the cache.
  if (fresh && !later) PrefaultPage(mem);
  if (page->swapslot < 0) {
    if (fill) FillFromPattern(h, mem, mempagesize, 0);
    page->dirty = 1;
  } else {
    // Read first: a copy that cannot be read moves nothing else out.
    if (!ReadSlot(page->swapslot, mem)) {
      const int err = errno;
      GivePageMemory(mem);
      ReportOnce(failread, "Error reading the swap file \"" + SwapPathLocked() + "\" (" +
                               std::strerror(err) + ").");
      return false;
    }
    page->dirty = 0;
  }
  if (!AdmitPageMemory(mem)) return false;
  page->memory = mem;
  page->stamp = Stamp();
  if (page->pins == 0) ListPushNewest(page);
  return true;
}

uint8_t* Resident(thandle* h, tpage* page) {
  if (!page->memory && !PageIn(h, page)) return nullptr;
  FillRest(h, page);
  return page->memory;
}

void FreeHandleRecord(int32_t handle) {
  thandle* h = memhandles[handle];
  for (int32_t i = 0; i < h->pagecount; ++i) {
    tpage* p = &h->pages[i];
    LeaveRing(p);
    if (p->memory) {
      if (p->pins == 0) ListRemove(p);
      uint8_t* mem = p->memory;
      p->memory = nullptr;
      memoryinuse -= mempagesize;
      GivePageMemory(mem);
    }
  }
  SwapReleaseSlots(handle);
  delete[] h->pages;
  delete h;
  memhandles[handle] = nullptr;
}

int32_t FindFreeHandle() {
  for (int32_t i = 0; i < memmaxhandles; ++i) {
    handlecursor = handlecursor % memmaxhandles + 1;
    if (!memhandles[handlecursor]) return handlecursor;
  }
  debuglog("Infinite loop while searching for unused handle,");
  return 0;
}

void ResetStore() {
  for (int32_t i = 1; i <= memmaxhandles; ++i)
    if (memhandles[i]) FreeHandleRecord(i);
  ListClear();
  ReleaseAllPageMemory();
  memoryinuse = 0;
  usecounter = 0;
  for (bool& r : reported) r = false;
}

}  // namespace memstore

using namespace memstore;

void ReadCpuVendor() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::memcpy(cpuvendor, "            ", 12);
  cpuvendor[12] = 0;
  if (__get_cpuid(0, &a, &b, &c, &d) && a >= 1) {
    std::memcpy(cpuvendor, &b, 4);
    std::memcpy(cpuvendor + 4, &d, 4);
    std::memcpy(cpuvendor + 8, &c, 4);
  }
}

void ReadCpuFeatures() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  cpucpuid = __get_cpuid_max(0, nullptr) >= 1;
  cpummx = cpucpuid && __get_cpuid(1, &a, &b, &c, &d) && (d & (1u << 23)) != 0;
  // 3DNow!: AMD's extended leaf, EDX bit 31.
  cpu3dnow = false;
  if (cpummx && std::strcmp(cpuvendor, "AuthenticAMD") == 0 &&
      __get_cpuid_max(0x80000000u, nullptr) >= 0x80000001u &&
      __get_cpuid(0x80000001u, &a, &b, &c, &d))
    cpu3dnow = (d & (1u << 31)) != 0;
}

void MemoryUnitInit() {
  MaxMemoryUse = 64;
  ReadCpuVendor();
  ReadCpuFeatures();
  cpuintel = std::strcmp(cpuvendor, "GenuineIntel") == 0;
}

void SetMemoryBudget(int32_t mb) {
  std::lock_guard<tstorelock> g(lock);
  MaxMemoryUse = mb;
  memorybudget = int64_t(mb) * 1048576;
  TrimKeptPages();
}

int32_t AllocateMemory(int32_t& handle, int64_t total, int32_t rowlength) {
  debuglog("Allocate memory size: " + std::to_string(total) +
           ", scan: " + std::to_string(rowlength));
  handle = 0;
  if (rowlength <= 0 || total <= 0) return 0;
  const int64_t columns = (rowlength + mempagewidth - 1) / mempagewidth;
  const int64_t rows = total / rowlength;
  const int64_t pagerows = (rows + mempagerows - 1) / mempagerows;
  const int64_t pagecount = columns * pagerows;
  if (pagerows > INT32_MAX || pagecount > INT32_MAX) return 0;
  std::lock_guard<tstorelock> g(lock);
  const int32_t slot = FindFreeHandle();
  if (slot == 0) return 0;
  auto* h = new (std::nothrow) thandle;
  if (!h) return 0;
  if (pagecount > 0) {
    h->pages = new (std::nothrow) tpage[pagecount];
    if (!h->pages) {
      delete h;
      ReportOnce(failalloc, "Error allocating or locking memory.");
      return 0;
    }
  }
  h->totalbytes = total;
  h->usecount = 1;
  h->pagecount = int32_t(pagecount);
  h->pagerows = int32_t(pagerows);
  h->columns = int32_t(columns);
  h->rowlength = rowlength;
  h->patternlength = 4;
  h->rowshift = int32_t(columns) + 9;
  h->columnmask = h->rowshift >= 64 ? ~0ULL : (1ULL << h->rowshift) - 1;
  h->serial = ++nextserial;
  const uint64_t s = Stamp();
  for (int64_t i = 0; i < pagecount; ++i) {
    h->pages[i].stamp = s;
    h->pages[i].owner = slot;
    h->pages[i].index = int32_t(i + 1);
  }
  memhandles[slot] = h;
  handle = slot;
  debuglog("Allocated memory, internal: " + std::to_string(slot) +
           ", cols: " + std::to_string(columns) + ", rows: " + std::to_string(pagerows));
  debuglog(" Pages: " + std::to_string(pagecount));
  debuglog(" Size: " + std::to_string(total));
  debuglog(" RowShift: " + std::to_string(h->rowshift));
  debuglog(" ColMask: " + std::to_string(h->columnmask));
  return 1;
}

void DeallocateMemory(int32_t& handle) {
  std::unique_lock<tstorelock> g(lock);
  thandle* h = Handle(handle);
  // A use count of 0 is a handle another call is freeing already.
  if (!h || h->usecount <= 0) {
    debuglog("DeallocateMemory - Bad or unused internal handle (" + std::to_string(handle) +
             ") !!");
    return;
  }
  if (--h->usecount > 0) {
    debuglog("Memory handle still in use, leaving... (" + std::to_string(h->usecount) + ")");
    return;
  }
  // Bytes still moving to or from its pages outside the lock: their memory
  // must not go to another page before they are done, which takes moments.
  while (InFlight(h) > 0) {
    g.unlock();
    std::this_thread::yield();
    g.lock();
  }
  FreeHandleRecord(handle);
  debuglog("Deallocated memory, internal:" + std::to_string(handle));
  handle = 0;
}

void CopyMemoryHandle(int32_t handle) {
  std::lock_guard<tstorelock> g(lock);
  thandle* h = Handle(handle);
  if (!h) {
    debuglog("CopyMemoryHandle - Bad or unused internal handle (" + std::to_string(handle) +
             ") !!");
    return;
  }
  ++h->usecount;
  debuglog("Create memory handle copy, internal: " + std::to_string(handle) +
           ", count:" + std::to_string(h->usecount));
}

int32_t DuplicateMemoryHandle(int32_t source) {
  int32_t copy = 0;
  int64_t total = 0;
  int32_t rowlength = 0;
  {
    std::lock_guard<tstorelock> g(lock);
    thandle* s = Handle(source);
    if (!s) return 0;
    total = s->totalbytes;
    rowlength = s->rowlength;
  }
  debuglog("Create memory handle copy:" + std::to_string(source));
  if (!AllocateMemory(copy, total, rowlength)) return 0;
  std::lock_guard<tstorelock> g(lock);
  thandle* s = Handle(source);
  thandle* d = Handle(copy);
  if (!s || s->totalbytes != total || s->rowlength != rowlength) {  // freed meanwhile
    FreeHandleRecord(copy);
    return 0;
  }
  // Never-written pages stay unwritten in the copy: it reads through the
  // source's pattern, which saves memory for large empty layers. Written
  // pages are shared until one side writes them.
  std::memcpy(d->pattern, s->pattern, sizeof d->pattern);
  d->patternlength = s->patternlength;
  d->lostwrites = s->lostwrites;  // a copy of damaged bytes is damaged
  for (int32_t i = 0; i < s->pagecount; ++i) {
    tpage* sp = &s->pages[i];
    if (!sp->memory && sp->swapslot < 0 && !sp->sharenext) continue;
    SharePage(sp, &d->pages[i]);
  }
  return copy;
}

int32_t MemorySharePageRows(int32_t source, int32_t dest, int32_t firstpagerow,
                            int32_t lastpagerow) {
  std::lock_guard<tstorelock> g(lock);
  thandle* s = Handle(source);
  thandle* d = Handle(dest);
  if (!s || !d || s == d || s->rowlength != d->rowlength || s->columns != d->columns ||
      firstpagerow < 0 || lastpagerow < firstpagerow || lastpagerow >= s->pagerows ||
      lastpagerow >= d->pagerows || s->patternlength != d->patternlength ||
      std::memcmp(s->pattern, d->pattern, sizeof s->pattern) != 0 || InFlight(d) > 0)
    return 0;
  const int64_t first = int64_t(firstpagerow) * d->columns;
  const int64_t end = int64_t(lastpagerow + 1) * d->columns;
  for (int64_t i = first; i < end; ++i)
    if (d->pages[i].pins > 0) return 0;
  for (int64_t i = first; i < end; ++i) {
    tpage* sp = &s->pages[i];
    tpage* dp = &d->pages[i];
    bool together = false;
    for (tpage* q = sp->sharenext; q && q != sp && !together; q = q->sharenext) together = q == dp;
    if (together) continue;  // the same bytes already
    LeaveRing(dp);           // its content goes to another member when it holds it
    if (dp->memory) {
      ListRemove(dp);
      uint8_t* mem = dp->memory;
      dp->memory = nullptr;
      memoryinuse -= mempagesize;
      GivePageMemory(mem);
    }
    if (dp->swapslot >= 0) {
      SwapFreeSlot(dp->swapslot);
      dp->swapslot = -1;
    }
    dp->dirty = 0;
    dp->partrows = 0;
    dp->stamp = sp->stamp;
    // A never-written page reads as the pattern, which both blocks share.
    if (sp->memory || sp->swapslot >= 0 || sp->sharenext) SharePage(sp, dp);
  }
  return 1;
}

void ForceMemorySwap(int32_t handle) {
  std::lock_guard<tstorelock> g(lock);
  thandle* h = Handle(handle);
  if (!h) {
    debuglog("ForceMemorySwap - Bad or unused internal handle (" + std::to_string(handle) + ") !!");
    return;
  }
  for (int32_t i = 0; i < h->pagecount; ++i) {
    tpage* p = &h->pages[i];
    p->stamp = 0;
    if (p->memory && p->pins == 0) {
      ListRemove(p);
      ListPushOldest(p);
    }
  }
}

void SetMemoryPattern(int32_t handle, const void* pattern, int32_t length) {
  std::lock_guard<tstorelock> g(lock);
  thandle* h = Handle(handle);
  if (!h) return;
  std::memset(h->pattern, 0, sizeof h->pattern);
  std::memcpy(h->pattern, pattern, std::min<int32_t>(std::max(length, 0), 16));
  h->patternlength = length;
}

int32_t SwapOutOldestPage(int32_t force) {
  std::lock_guard<tstorelock> g(lock);
  return EvictOldest(force != 0) ? 1 : 0;
}

bool SwapOutPending() {
  std::lock_guard<tstorelock> g(lock);
  const tpage* victim = OldestStill();
  return victim != nullptr && victim->stamp == 0;
}

bool IsMemoryHandle(int32_t handle) {
  std::lock_guard<tstorelock> g(lock);
  return Handle(handle) != nullptr;
}

int64_t GetAllocatedMemory() {
  std::lock_guard<tstorelock> g(lock);
  int64_t pages = 0;
  for (int32_t i = 1; i <= memmaxhandles; ++i)
    if (memhandles[i]) pages += memhandles[i]->pagecount;
  return pages * mempagesize;
}

tmemorystats GetMemoryStats() {
  std::lock_guard<tstorelock> g(lock);
  tmemorystats st;
  for (int32_t i = 1; i <= memmaxhandles; ++i) {
    const thandle* h = memhandles[i];
    if (!h) continue;
    ++st.handles;
    st.pages += h->pagecount;
    for (int32_t k = 0; k < h->pagecount; ++k) {
      const tpage& p = h->pages[k];
      if (p.memory) ++st.resident;
      else if (p.swapslot >= 0) ++st.swappedout;
      else if (p.sharenext) ++st.shared;
      else ++st.untouched;
      if (p.swapslot >= 0) ++st.slots;
      if (p.pins) ++st.pinned;
    }
  }
  st.kept = int64_t(keptpages.size());
  st.swapwrites = swapwrites;
  st.swapreads = swapreads;
  st.swaperrors = swaperrors;
  return st;
}

tmemoryfaults GetMemoryFaults(int32_t handle) {
  std::lock_guard<tstorelock> g(lock);
  const thandle* h = Handle(handle);
  if (!h) return {};
  return {h->lostwrites, h->failedreads};
}

// ---- Pins ----

MemoryPin::MemoryPin(MemoryPin&& o) noexcept : handle(o.handle), page(o.page), serial(o.serial) {
  o.handle = o.page = 0;
  o.serial = 0;
}

MemoryPin& MemoryPin::operator=(MemoryPin&& o) noexcept {
  if (this != &o) {
    Release();
    handle = o.handle;
    page = o.page;
    serial = o.serial;
    o.handle = o.page = 0;
    o.serial = 0;
  }
  return *this;
}

MemoryPin::~MemoryPin() { Release(); }

void MemoryPin::Release() {
  if (handle == 0) return;
  std::lock_guard<tstorelock> g(lock);
  thandle* h = Handle(handle);
  // A handle freed while pinned took its pages with it; nothing to undo.
  if (h && h->serial == serial && page >= 1 && page <= h->pagecount) Unpin(&h->pages[page - 1]);
  handle = page = 0;
  serial = 0;
}

}  // namespace tobra
