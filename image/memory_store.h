// memory: what the store's source files share with each other (not for
// clients). Every procedure here expects the store's lock to be held.
#pragma once
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "image/memory.h"

namespace tobra::memstore {

// The store's lock. Its holders keep it for a moment (a row's bookkeeping
// over its pages), so a waiter spins briefly before it sleeps: sleeping at
// once costs a wake-up many times the wait, and the pool's threads writing
// rows side by side then move in a convoy, one wake-up a row.
struct tstorelock {
  pthread_mutex_t m = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
  void lock() { pthread_mutex_lock(&m); }
  void unlock() { pthread_mutex_unlock(&m); }
  bool try_lock() { return pthread_mutex_trylock(&m) == 0; }
};
extern tstorelock lock;
// The transfers outside the lock a page or a handle has under way.
inline int32_t Moving(const tpage* p) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(p->moving)).load(std::memory_order_acquire);
}
inline int32_t InFlight(const thandle* h) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(h->inflight))
      .load(std::memory_order_acquire);
}

// The handle record of a live handle, nil for a bad one.
thandle* Handle(int32_t handle);
// A fresh stamp from the use counter.
uint64_t Stamp();
// Marks a use of a resident page: new stamp, newest in the use order.
void Touch(tpage* page, uint64_t stamp);
// Makes a non-resident page resident (from its pattern or its swap slot),
// moving older pages out first to keep the budget. false when no memory
// could be had or the swap copy could not be read (the page stays out).
// Without fill a never-written page comes with whatever its memory held:
// for a caller that covers it all, or writes its first strip row whole and
// marks it (RowsWritten). Fresh memory is made resident here unless
// later is set: for a caller that writes the page after the lock is let go,
// so that the system's faults for it run in that thread, not under the lock;
// wasfresh, when given, tells whether the memory is fresh.
bool PageIn(thandle* h, tpage* page, bool fill = true, bool later = false,
            bool* wasfresh = nullptr);
// Makes fresh page memory resident in one request, for a caller outside the
// lock that writes the page: only the request, never a touch of its bytes,
// which other threads may be writing by then. Nothing where the system
// lacks the request (the writes then fault the memory in).
void PrefaultUnlocked(uint8_t* mem);
// Memory for a page about to come in: kept memory, else the system's
// (fresh: its first touch faults it in), else an older page's, which goes
// to swap for it; nil, reported, when there is none.
uint8_t* TakeMemoryForPage(bool& fresh);
// Counts memory taken for a page as in use, moving older pages out first
// to keep the budget; past the hard ceiling it is given back (reported)
// and false returned.
bool AdmitPageMemory(uint8_t* mem);
// Resident page for use, paging it in when needed, its rows all valid; nil
// on failure.
uint8_t* Resident(thandle* h, tpage* page);
// Whether a write of count bytes at position of the page (its own content)
// is the next strip row written whole: it starts the row below the rows
// written so far without the pattern fill (row 0 of a never-written page)
// and reaches the strip's last byte of the row.
bool ContinuesRows(const thandle* h, const tpage* page, int64_t position, int64_t count);
// After such a write into the resident page: the rest of its strip row
// from the pattern, one row more written; a page whose rows of the block
// are all written gets the pattern in the rows beyond and is whole.
void RowsWritten(const thandle* h, tpage* page, int64_t position, int64_t count);
// The page memory for a writer of every byte of the page inside the block,
// before anything reads it: a never-written page comes without its pattern
// fill, only its bytes outside the block filled; any other page as
// Writable gives it. nil on failure, counted as a lost write of h.
uint8_t* WholePageTarget(thandle* h, tpage* page);
// Fills the rows not written yet of a page made without its pattern fill:
// it becomes an ordinary page. Nothing for an ordinary page.
void FillRest(const thandle* h, tpage* page);
// Fills count bytes at dest with the pattern as a page would hold it when
// dest lies phase bytes after the start of a page strip.
void FillFromPattern(const thandle* h, uint8_t* dest, int64_t count, int64_t phase);
// Whether the count pages from first on (consecutive in their handle's
// page table) are resident, unpinned, not shared and, in this order, the newest of the
// use order: touching them again in this order leaves the order as it is,
// so a row span over them only renews their stamps.
bool NewestInOrder(const tpage* first, int64_t count);
// Pins and unpins a page (pinned pages are kept out of the use order).
void Pin(tpage* page);
void Unpin(tpage* page);
// The use-ordered list of resident, unpinned pages.
void ListRemove(tpage* p);
void ListPushNewest(tpage* p);
// Shared pages (memory_share.cpp). The page that holds the content of a
// page's ring (the page itself when it is not shared).
tpage* ContentPage(tpage* page);
// The page made resident for reading: its ring's holder; nil on failure.
uint8_t* ResidentForRead(tpage* page);
// The page made resident and its own, for writing (a shared page gets its
// private copy first); nil on failure, counted as a lost write of h. The
// caller marks it dirty. The lock is let go meanwhile while that copy, or
// another writer's copy for the page's ring, is made (h is kept, not
// freed): what the caller read of other pages' state before may have
// changed after it.
uint8_t* Writable(thandle* h, tpage* page);
// Adds page to the ring of source (both of the same block position).
void SharePage(tpage* source, tpage* page);
// Takes a page out of its ring before its handle is freed, handing its
// content to another member when it holds it.
void LeaveRing(tpage* page);
// Records a swap slot's new owner (a content handed to another page).
void SwapSlotOwner(int32_t slot, int32_t owner, int32_t page);
// Frees a swap slot whose page no longer needs its copy.
void SwapFreeSlot(int32_t slot);
// Reads a moved-out page's swap copy into dest (65,536 bytes).
bool ReadSlot(int32_t slot, uint8_t* dest);
// Tests: when set, every swap read (false) or write (true) first asks it;
// a non-zero errno it returns fails that transfer.
extern int (*swapfaulthook)(bool write);
// The swap file's path.
std::string SwapPathLocked();
// Kinds of store failure; each is logged and handed to memoryerrorhook the
// first time it happens in a run, and only then.
enum tmemfailure { failalloc, failwrite, failread, memfailurekinds };
void ReportOnce(tmemfailure kind, const std::string& message);
// Resident bytes never pass this (twice the budget), even when nothing can
// go to swap: a page-in past it fails with the out-of-memory message.
int64_t MemoryCeiling();
// The free 2 MB blocks (and larger, counted in 2 MB) of the system's free
// lists as /proc/buddyinfo lists them; what is not such a line counts
// nothing.
int64_t FreeHugeBlocks(std::string_view buddyinfo);
// Tests: when set and true, the page allocation fails as when the system
// has no memory left.
extern bool (*allocfaulthook)();

}  // namespace tobra::memstore
