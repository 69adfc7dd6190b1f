// memory: rows handed to the caller in place, piece by piece under the
// store's lock, for the readers and writers that would otherwise copy a row
// out of the pages only to read it once (the compositor, the view).
#include <algorithm>
#include <cstring>

#include "image/memory.h"
#include "image/memory_store.h"

namespace tobra {

using namespace memstore;

int32_t MemoryRowVisit(int32_t handle, int32_t x1, int32_t y, int32_t x2, bool write,
                       tmemrowvisitor visit, void* context) {
  if (visit == nullptr || x1 < 0 || x2 < x1 || y < 0) return 0;
  std::lock_guard<std::mutex> g(lock);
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
