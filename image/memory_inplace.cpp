// memory: rows handed to the caller in place, piece by piece, for the
// readers and writers that would otherwise copy a row out of the pages only
// to read it once (the compositor, the view). Writes and short reads are
// visited under the store's lock; a long read after it is let go, so that
// the pool's threads reading rows side by side do not queue for it.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "image/memory.h"
#include "image/memory_store.h"

namespace tobra {

using namespace memstore;

namespace {

// A piece of a long read handed out after the lock: its content page is
// marked moving (no page-out takes its memory) until the piece has been
// visited.
struct theldpiece {
  tmemrowpiece piece;
  tpage* page;  // nil for a pattern strip
};

// The handles holding a batch's pages, kept (not freed, their pages not
// replaced) until the batch has been visited: one mark per handle and
// batch, not per piece, since every thread reading the handle marks it.
struct tholders {
  thandle* handles[2];
  int32_t count = 0;
  bool Keep(thandle* h) {
    for (int32_t i = 0; i < count; ++i)
      if (handles[i] == h) return true;
    if (count == 2) return false;
    handles[count++] = h;
    std::atomic_ref<int32_t>(h->inflight).fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  void LetGo() {
    for (int32_t i = 0; i < count; ++i)
      std::atomic_ref<int32_t>(handles[i]->inflight).fetch_sub(1, std::memory_order_release);
    count = 0;
  }
};

// A long read: the pieces of up to a batch of page strips are made
// resident and held under the lock, then visited without it. A batch ends
// early at a page of a third holding handle (rows of a handle and its one
// source have two).
int32_t VisitOutsideLock(int32_t handle, int32_t x1, int32_t y, int32_t x2, tmemrowvisitor visit,
                         void* context) {
  constexpr int32_t batch = 64;
  theldpiece held[batch];
  tholders holders;
  // Aligned as a page is: readers take it as 32-bit pixels. One strip
  // stands for every never-written page: they all read alike.
  alignas(16) uint8_t strip[mempagewidth];
  bool stripfilled = false;
  int32_t x = x1;
  while (x <= x2) {
    int32_t n = 0;
    bool failed = false;
    {
      std::lock_guard<tstorelock> g(lock);
      thandle* h = Handle(handle);
      // Checked again for each batch: the handle may have gone between them.
      if (!h || x2 >= h->rowlength || y / mempagerows >= h->pagerows) return 0;
      const int32_t rowstart = (y % mempagerows) * mempagewidth;
      const uint64_t stamp = Stamp();
      tpage* const row = &h->pages[int64_t(y / mempagerows) * h->columns];
      for (; x <= x2 && n < batch; ++n) {
        const int32_t within = x % mempagewidth;
        const int32_t count = std::min(mempagewidth - within, x2 - x + 1);
        tpage* p = ContentPage(row + x / mempagewidth);
        theldpiece& k = held[n];
        k.page = nullptr;
        if (p->memory == nullptr && p->swapslot < 0) {
          // A never-written page reads as its pattern; no page is created.
          if (!stripfilled) {
            std::memset(strip, 0, sizeof strip);
            FillFromPattern(h, strip, mempagewidth, 0);
            stripfilled = true;
          }
          k.piece = {strip + within, x - x1, count, 0};
        } else {
          if (!holders.Keep(memhandles[p->owner])) break;
          uint8_t* mem = ResidentForRead(p);
          if (!mem) {
            failed = true;
            break;
          }
          Touch(p, stamp);
          k.page = p;
          std::atomic_ref<int32_t>(p->moving).fetch_add(1, std::memory_order_relaxed);
          k.piece = {mem + rowstart + within, x - x1, count, mempagewidth};
        }
        x += count;
      }
    }
    for (int32_t i = 0; i < n; ++i) {
      visit(context, held[i].piece);
      if (held[i].page)
        std::atomic_ref<int32_t>(held[i].page->moving).fetch_sub(1, std::memory_order_release);
    }
    holders.LetGo();
    if (failed) return 0;
  }
  return 1;
}

}  // namespace

int32_t MemoryRowVisit(int32_t handle, int32_t x1, int32_t y, int32_t x2, bool write,
                       tmemrowvisitor visit, void* context) {
  if (visit == nullptr || x1 < 0 || x2 < x1 || y < 0) return 0;
  if (!write && int64_t(x2) - x1 + 1 >= memunlockedread)
    return VisitOutsideLock(handle, x1, y, x2, visit, context);
  std::lock_guard<tstorelock> g(lock);
  thandle* h = Handle(handle);
  if (!h || x2 >= h->rowlength || y / mempagerows >= h->pagerows) return 0;
  const int32_t rowstart = (y % mempagerows) * mempagewidth;
  const uint64_t stamp = Stamp();
  tpage* const first = &h->pages[int64_t(y / mempagerows) * h->columns + x1 / mempagewidth];
  // Row after row over the same pages: they are the newest of the use
  // order already, in this order, so only their stamps change (moving each
  // to the head would give the same order).
  const bool ordered = NewestInOrder(first, x2 / mempagewidth - x1 / mempagewidth + 1);
  int32_t x = x1;
  while (x <= x2) {
    const int32_t within = x % mempagewidth;
    const int32_t count = std::min(mempagewidth - within, x2 - x + 1);
    tpage* p = first + (x / mempagewidth - x1 / mempagewidth);
    uint8_t* bytes;
    int32_t stride = mempagewidth;
    // Aligned as a page is: readers take it as 32-bit pixels.
    alignas(16) uint8_t strip[mempagewidth];
    if (ordered) {
      FillRest(h, p);  // rows a row-by-row fill has not reached read as the pattern
      bytes = p->memory + rowstart + within;
      if (write) p->dirty = 1;
      p->stamp = stamp;
    } else if (write) {
      uint8_t* mem = Writable(h, p);
      if (!mem) return 0;
      p->dirty = 1;
      bytes = mem + rowstart + within;
    } else {
      p = ContentPage(p);
      if (p->memory == nullptr && p->swapslot < 0) {
        // A never-written page reads as its pattern; no page is created.
        std::memset(strip, 0, sizeof strip);
        FillFromPattern(h, strip, mempagewidth, 0);
        bytes = strip + within;
        stride = 0;
      } else {
        uint8_t* mem = ResidentForRead(p);
        if (!mem) return 0;
        bytes = mem + rowstart + within;
      }
    }
    if (!ordered && p->memory) Touch(p, stamp);
    visit(context, tmemrowpiece{bytes, x - x1, count, stride});
    x += count;
  }
  return 1;
}

}  // namespace tobra
