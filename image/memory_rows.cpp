// memory: span, row and column services, direct access and byte fill.
//
// A request never leaves its row: it is cut into pieces, one per 1024-byte
// page strip, each moved in one block. Bytes that fall in columns beyond
// the handle's column count are skipped.
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "image/memory.h"
#include "image/memory_store.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"

namespace tobra {

using namespace memstore;

namespace {

enum class Op { write, read, writeconverted, readconverted };

struct tspan {
  Op op;
  uint8_t* buffer;
  tmemconverter converter = nullptr;
  intptr_t context = 0;
  int32_t extra = 0;
};

constexpr int32_t prefetchrows = 4;

// The pieces of a long span whose bytes move after the lock is let go,
// each page marked moving until then (it keeps its memory: no page-out
// takes it, and its handle is not freed meanwhile). Shorter spans move under the lock: taking
// it twice would cost them more than their copy.
constexpr int64_t unlockedspan = 8192;
struct tdeferred {
  static constexpr int32_t capacity = 256;
  struct tpiece {
    const uint8_t* from;
    uint8_t* to;
    int64_t bytes;
    tpage* page;
  };
  int32_t count = 0;
  tpiece pieces[capacity];
  // Fresh page memory the pieces write, made resident before they move:
  // under the lock a 2 MB run's first request would zero it all while
  // every other thread waits.
  int32_t fresh = 0;
  uint8_t* prefault[capacity];
  bool Room() const { return count < capacity; }
};

// Moves a piece of page's bytes now, or marks the page moving and keeps
// the piece for after the lock (defer nil: now).
void MovePiece(tdeferred* defer, const uint8_t* from, uint8_t* to, int64_t bytes, tpage* page) {
  if (defer == nullptr || defer->count == tdeferred::capacity) {
    FastMove(from, to, bytes);
    return;
  }
  std::atomic_ref<int32_t>(page->moving).fetch_add(1, std::memory_order_relaxed);
  defer->pieces[defer->count++] = {from, to, bytes, page};
}

// A read the swap file could not serve: refused, never passed off as data,
// and counted against the handle read (a shared page's holder may be
// another handle).
int32_t ReadFault(thandle* h) {
  ++h->failedreads;
  return 0;
}

void LogPageRow(int64_t pagerow, int32_t pagerows) {
  debuglog("PageRow outside range " + std::to_string(pagerow) + "/" + std::to_string(pagerows - 1));
}

// The page memory a write goes to. The next strip row written whole
// (rows) needs no pattern under it: a page that rows fill from the top is
// never filled first. nil when the page cannot be had.
uint8_t* WriteTarget(thandle* h, tpage* p, bool rows, tdeferred* defer) {
  if (!rows) return Writable(h, p);
  if (!p->memory) {
    // A piece kept for after the lock faults its fresh memory in there.
    const bool later = defer != nullptr && defer->Room();
    bool fresh = false;
    if (!PageIn(h, p, false, later, &fresh)) {
      ++h->lostwrites;  // refused as Writable would refuse it
      return nullptr;
    }
    if (later && fresh) defer->prefault[defer->fresh++] = p->memory;
  }
  return p->memory;
}

// Moves count bytes starting at byte x of row `row`. Expects the lock.
// With defer, the pieces on the handle's own pages are only kept there,
// their pages marked moving; a read through another handle's page (a shared one)
// moves at once, since that handle may be freed meanwhile.
int32_t Span(thandle* h, const tspan& s, int64_t row, int64_t x, int64_t count,
             tdeferred* defer = nullptr) {
  if (count < 0 || x < 0) return 0;
  // A negative row taken as unsigned lies beyond every block.
  const uint64_t pagerow = uint64_t(row) / mempagerows;
  if (row < 0 || pagerow + 1 > uint64_t(h->pagerows)) {
    LogPageRow(row < 0 ? int64_t(pagerow) : int64_t(pagerow), h->pagerows);
    return 0;
  }
  int64_t column = x / mempagewidth;
  int64_t page = int64_t(pagerow) * h->columns + column;  // 0-based
  const int64_t rowstart = (row % mempagerows) * mempagewidth;
  int64_t position = rowstart + x % mempagewidth;
  int64_t piece = mempagewidth - x % mempagewidth;
  const uint64_t stamp = Stamp();
  if ((s.op == Op::read || s.op == Op::write) && count > 0) {
    // The common case of row after row over the same pages: they are the
    // newest of the use order already, in this order, so only their stamps
    // change (the general loop would move each to the head, giving the
    // same order).
    const int64_t last = std::min<int64_t>(h->columns - 1, (x + count - 1) / mempagewidth);
    if (last >= column && NewestInOrder(&h->pages[page], last - column + 1)) {
      uint8_t* buf = s.buffer;
      // Rows a few steps ahead in the same pages: each page strip is its
      // own stream, and the processor's prefetcher stops at every 4 KB.
      const int64_t ahead = (row % mempagerows) + prefetchrows < mempagerows
                                ? int64_t(prefetchrows) * mempagewidth
                                : -1;
      for (tpage* p = &h->pages[page]; column <= last; ++column, ++p) {
        piece = std::min(piece, count);
#if defined(__SSE2__)
        if (ahead > 0)
          for (int64_t b = 0; b < piece; b += 64)
            _mm_prefetch(reinterpret_cast<const char*>(p->memory + position + ahead + b),
                         _MM_HINT_T0);
#endif
        if (s.op == Op::write) {
          const bool next = p->partrows != 0 && ContinuesRows(h, p, position, piece);
          if (!next) FillRest(h, p);
          MovePiece(defer, buf, p->memory + position, piece, p);
          if (next) RowsWritten(h, p, position, piece);
          p->dirty = 1;
        } else {
          FillRest(h, p);
          MovePiece(defer, p->memory + position, buf, piece, p);
        }
        p->stamp = stamp;
        buf += piece;
        count -= piece;
        position = rowstart;
        piece = mempagewidth;
      }
      return 1;
    }
  }
  int64_t done = 0;
  int32_t convoffset = 0;
  int64_t left = count;
  for (;;) {
    if (column >= h->columns) break;  // the rest lies beyond the last column
    piece = std::min(piece, left);
    tpage* p = &h->pages[page];
    uint8_t* buf = s.buffer + done;
    switch (s.op) {
      case Op::write:
      case Op::writeconverted: {
        const bool rows = ContinuesRows(h, p, position, piece);
        uint8_t* mem = WriteTarget(h, p, rows, s.op == Op::write ? defer : nullptr);
        if (!mem) return 0;
        if (s.op == Op::write) MovePiece(defer, buf, mem + position, piece, p);
        else
          s.converter(s.context, convoffset, int32_t(piece), s.extra, s.buffer + convoffset,
                      mem + position);
        if (rows) RowsWritten(h, p, position, piece);
        p->dirty = 1;
        break;
      }
      case Op::read: {
        tpage* const own = p;
        p = ContentPage(p);
        if (p->memory) {
          FillRest(memhandles[p->owner], p);
          MovePiece(p == own ? defer : nullptr, p->memory + position, buf, piece, p);
        } else if (p->swapslot < 0) {
          FillFromPattern(h, buf, piece, position);  // no page is created
        } else {
          uint8_t* mem = ResidentForRead(p);
          if (!mem) return ReadFault(h);
          MovePiece(p == own ? defer : nullptr, mem + position, buf, piece, p);
        }
        break;
      }
      case Op::readconverted:
        p = ContentPage(p);
        if (!p->memory && p->swapslot < 0) {
          // A never-written page goes through the converter as the
          // pattern-filled page it stands for.
          uint8_t strip[mempagewidth];
          FillFromPattern(h, strip, mempagewidth, 0);
          s.converter(s.context, convoffset, int32_t(piece), s.extra,
                      strip + position % mempagewidth, s.buffer + convoffset);
        } else {
          uint8_t* mem = ResidentForRead(p);
          if (!mem) return ReadFault(h);
          s.converter(s.context, convoffset, int32_t(piece), s.extra, mem + position,
                      s.buffer + convoffset);
        }
        break;
    }
    if (p->memory) Touch(p, stamp);
    done += piece;
    left -= piece;
    if (left <= 0) break;
    ++page;
    ++column;
    position = rowstart;
    piece = mempagewidth;
  }
  return 1;
}

thandle* SpanHandle(int32_t handle) {
  thandle* h = Handle(handle);
  if (!h)
    debuglog("Error moving memory, bad or unused internal handle (" + std::to_string(handle) +
             ") !!");
  return h;
}

// Span under the lock over what locate (handle record, row, x, count; false
// to refuse) makes of the request; a long plain read or write moves its
// pieces after letting the lock go, its pages marked and the handle kept
// meanwhile.
template <class F>
int32_t Spanned(const tspan& s, int32_t handle, F locate) {
  std::unique_lock<tstorelock> g(lock);
  thandle* h = SpanHandle(handle);
  int64_t row = 0, x = 0, count = 0;
  if (!h || !locate(h, row, x, count)) return 0;
  if ((s.op != Op::read && s.op != Op::write) || count < unlockedspan)
    return Span(h, s, row, x, count);
  tdeferred defer;
  const int32_t result = Span(h, s, row, x, count, &defer);
  if (defer.count == 0) return result;
  std::atomic_ref<int32_t>(h->inflight).fetch_add(1, std::memory_order_relaxed);
  g.unlock();
  for (int32_t i = 0; i < defer.fresh; ++i) PrefaultUnlocked(defer.prefault[i]);
  // The marks go without the lock: what waits on them (a page-out, a free)
  // looks again under it.
  for (int32_t i = 0; i < defer.count; ++i) {
    const tdeferred::tpiece& d = defer.pieces[i];
    FastMove(d.from, d.to, d.bytes);
    std::atomic_ref<int32_t>(d.page->moving).fetch_sub(1, std::memory_order_release);
  }
  std::atomic_ref<int32_t>(h->inflight).fetch_sub(1, std::memory_order_release);
  return result;
}

int32_t ByOffset(const tspan& s, int32_t handle, int64_t offset, int64_t count) {
  return Spanned(s, handle, [&](const thandle* h, int64_t& row, int64_t& x, int64_t& n) {
    if (offset < 0) {
      LogPageRow(-1, h->pagerows);
      return false;
    }
    row = offset / h->rowlength, x = offset % h->rowlength, n = count;
    return true;
  });
}

int32_t ByRow(const tspan& s, int32_t handle, int32_t x1, int32_t y, int32_t x2) {
  return Spanned(s, handle, [&](const thandle*, int64_t& row, int64_t& x, int64_t& n) {
    row = y, x = x1, n = int64_t(x2) - x1 + 1;
    return true;
  });
}

// Column of count elements of N bytes, one row apart. Rows outside the
// block and elements crossing their strip are refused: they would reach
// past the page table or the page.
template <int N, bool write>
int32_t Column(int32_t handle, int64_t offset, uint8_t* elements, int32_t count) {
  std::lock_guard<tstorelock> g(lock);
  thandle* h = Handle(handle);
  if (!h || offset < 0 || count < 0) return 0;
  const int64_t row = offset / h->rowlength;
  const int64_t x = offset % h->rowlength;
  if (x % mempagewidth + N > mempagewidth) return 0;
  if (count == 0) return 1;
  if ((row + count - 1) / mempagerows >= h->pagerows) return 0;
  int64_t page = (row / mempagerows) * h->columns + x / mempagewidth;
  int64_t position = (row % mempagerows) * mempagewidth + x % mempagewidth;
  const uint64_t stamp = Stamp();
  tpage* p = &h->pages[page];
  if (!write) p = ContentPage(p);
  uint8_t* mem = write ? Writable(h, p) : ResidentForRead(p);
  if (!mem) return write ? 0 : ReadFault(h);
  if (write) p->dirty = 1;
  Touch(p, stamp);
  for (int32_t i = 0; i < count; ++i) {
    if (write) std::memcpy(mem + position, elements + int64_t(i) * N, N);
    else std::memcpy(elements + int64_t(i) * N, mem + position, N);
    position += mempagewidth;
    if (position >= mempagesize && i + 1 < count) {
      page += h->columns;
      position = x % mempagewidth;
      p = &h->pages[page];
      if (!write) p = ContentPage(p);
      mem = write ? Writable(h, p) : ResidentForRead(p);
      if (!mem) return write ? 0 : ReadFault(h);
      if (write) p->dirty = 1;
      Touch(p, stamp);
    }
  }
  return 1;
}

}  // namespace

int32_t MemoryWrite(const void* source, int64_t count, int32_t handle, int64_t offset) {
  return ByOffset({Op::write, static_cast<uint8_t*>(const_cast<void*>(source))}, handle, offset,
                  count);
}

int32_t MemoryRead(int32_t handle, int64_t offset, void* dest, int64_t count) {
  return ByOffset({Op::read, static_cast<uint8_t*>(dest)}, handle, offset, count);
}

int32_t MemoryRowWrite(int32_t x1, int32_t y, int32_t x2, int32_t handle, const void* source) {
  return ByRow({Op::write, static_cast<uint8_t*>(const_cast<void*>(source))}, handle, x1, y, x2);
}

int32_t MemoryRowRead(int32_t x1, int32_t y, int32_t x2, int32_t handle, void* dest) {
  return ByRow({Op::read, static_cast<uint8_t*>(dest)}, handle, x1, y, x2);
}

int32_t MemoryRowWriteConverted(intptr_t context, int32_t x1, int32_t y, int32_t x2, int32_t handle,
                                const void* source, tmemconverter converter, int32_t extra) {
  if (!converter) return 0;
  return ByRow({Op::writeconverted, static_cast<uint8_t*>(const_cast<void*>(source)), converter,
                context, extra},
               handle, x1, y, x2);
}

int32_t MemoryRowReadConverted(intptr_t context, int32_t x1, int32_t y, int32_t x2, int32_t handle,
                               void* dest, tmemconverter converter, int32_t extra) {
  if (!converter) return 0;
  return ByRow({Op::readconverted, static_cast<uint8_t*>(dest), converter, context, extra}, handle,
               x1, y, x2);
}

#define TOBRA_COLUMN(N)                                                                      \
  int32_t MemoryColumnWrite##N(const void* source, int32_t count, int32_t handle,            \
                               int64_t offset) {                                             \
    return Column<N, true>(handle, offset, static_cast<uint8_t*>(const_cast<void*>(source)), \
                           count);                                                           \
  }                                                                                          \
  int32_t MemoryColumnRead##N(int32_t handle, int64_t offset, void* dest, int32_t count) {   \
    return Column<N, false>(handle, offset, static_cast<uint8_t*>(dest), count);             \
  }
TOBRA_COLUMN(1)
TOBRA_COLUMN(2)
TOBRA_COLUMN(4)
TOBRA_COLUMN(8)
TOBRA_COLUMN(16)
#undef TOBRA_COLUMN

uint8_t* MemoryDirectAccess(int32_t handle, int64_t offset, int32_t& bytesleft, MemoryPin& pin,
                            bool whole) {
  bytesleft = 0;
  pin.Release();
  std::lock_guard<tstorelock> g(lock);
  thandle* h = Handle(handle);
  if (!h) {
    debuglog("Error in direct access, bad or unused internal handle (" + std::to_string(handle) +
             ") !!");
    return nullptr;
  }
  if (offset < 0) return nullptr;
  const int64_t row = offset / h->rowlength;
  const int64_t x = offset % h->rowlength;
  const int64_t pagerow = row / mempagerows;
  if (pagerow > h->pagerows - 1) {
    LogPageRow(pagerow, h->pagerows);
    return nullptr;
  }
  const int64_t column = x / mempagewidth;
  if (column >= h->columns) return nullptr;
  tpage* p = &h->pages[pagerow * h->columns + column];
  uint8_t* mem = whole ? WholePageTarget(h, p) : Writable(h, p);
  if (!mem) return nullptr;
  Touch(p, Stamp());
  // Callers write through the pointer: the slot's copy is stale from now.
  p->dirty = 1;
  Pin(p);
  pin.handle = handle;
  pin.page = p->index;
  pin.serial = h->serial;
  bytesleft = int32_t(mempagewidth - x % mempagewidth);
  return mem + (row % mempagerows) * mempagewidth + x % mempagewidth;
}

void MemoryFillByte(int32_t handle, uint8_t value) {
  std::lock_guard<tstorelock> g(lock);
  thandle* h = Handle(handle);
  if (!h) {
    debuglog("Error filling memory, bad or unused internal handle (" + std::to_string(handle) +
             ") !!");
    return;
  }
  const uint64_t stamp = Stamp();
  for (int32_t i = 0; i < h->pagecount; ++i) {
    tpage* p = &h->pages[i];
    if (!ContentPage(p)->memory) continue;
    if (!Writable(h, p)) continue;
    FillBytes(p->memory, mempagesize, value);
    p->dirty = 1;
    Touch(p, stamp);
  }
}

}  // namespace tobra
