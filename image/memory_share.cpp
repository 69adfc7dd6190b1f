// memory: pages shared between handles, copied on the first write.
//
// DuplicateMemoryHandle links each written page of the copy into a ring
// with the source's page instead of copying it. One member of a ring holds
// the content (memory, a swap slot or both); the others read through it.
// Whichever member is written first gets its own copy and leaves the ring;
// a freed holder hands its content to the next member without copying.
#include <atomic>
#include <cstring>
#include <thread>

#include "image/memory.h"
#include "image/memory_store.h"
#include "platform/core/os_memory.h"

namespace tobra::memstore {

namespace {

bool HoldsContent(const tpage* p) { return p->memory || p->swapslot >= 0; }

void RingRemove(tpage* p) {
  if (!p->sharenext) return;
  tpage* n = p->sharenext;
  tpage* v = p->shareprev;
  if (n == v) {  // two members: the other one is alone now
    n->sharenext = n->shareprev = nullptr;
  } else {
    v->sharenext = n;
    n->shareprev = v;
  }
  p->sharenext = p->shareprev = nullptr;
}

// Whether a copy for a member of page's ring is under way.
bool RingCopying(const tpage* page) {
  if (page->copying) return true;
  for (const tpage* q = page->sharenext; q != nullptr && q != page; q = q->sharenext)
    if (q->copying) return true;
  return false;
}

void Keep(thandle* h, int32_t step) {
  std::atomic_ref<int32_t>(h->inflight).fetch_add(step, std::memory_order_acq_rel);
}

// Gives dest (no content of its own, a member of from's ring) a private
// copy of from's bytes. The 64 KB move, and the first touch of fresh
// memory, run with the lock let go, so that the pool's threads writing
// rows side by side do not queue behind each other's copies. Meanwhile
// both pages are marked copying (a write to their ring waits; reads go
// on, to from, whose bytes nobody changes), from is pinned, and both
// handles are kept (not freed), so dest leaves nothing half-made behind.
bool CopyInto(tpage* from, thandle* desthandle, tpage* dest) {
  thandle* fromhandle = memhandles[from->owner];
  if (!Resident(fromhandle, from)) return false;
  Pin(from);  // the memory taken below must not move the source out
  bool fresh = false;
  uint8_t* mem = TakeMemoryForPage(fresh);
  if (mem == nullptr || !AdmitPageMemory(mem)) {
    Unpin(from);
    return false;
  }
  from->copying = dest->copying = 1;
  Keep(fromhandle, 1);
  Keep(desthandle, 1);
  lock.unlock();
  FastMove(from->memory, mem, mempagesize);
  lock.lock();
  Keep(fromhandle, -1);
  Keep(desthandle, -1);
  from->copying = dest->copying = 0;
  Unpin(from);
  dest->memory = mem;
  dest->partrows = 0;
  dest->dirty = 1;
  dest->stamp = Stamp();
  if (dest->pins == 0) ListPushNewest(dest);
  return true;
}

}  // namespace

tpage* ContentPage(tpage* page) {
  if (!page->sharenext || HoldsContent(page)) return page;
  for (tpage* q = page->sharenext; q != page; q = q->sharenext)
    if (HoldsContent(q)) return q;
  return page;  // cannot happen: a ring always has its holder
}

uint8_t* ResidentForRead(tpage* page) {
  tpage* c = ContentPage(page);
  return Resident(memhandles[c->owner], c);
}

namespace {

uint8_t* MakeWritable(thandle* h, tpage* page) {
  // Another writer is copying this ring's bytes: its copy decides what
  // this page holds, so wait for it, the lock let go and h kept meanwhile.
  while (RingCopying(page)) {
    Keep(h, 1);
    lock.unlock();
    std::this_thread::yield();
    lock.lock();
    Keep(h, -1);
  }
  if (page->sharenext) {
    if (HoldsContent(page)) {
      // The others keep the bytes as they are: the next member gets them.
      tpage* next = page->sharenext;
      if (!CopyInto(page, memhandles[next->owner], next)) return nullptr;
    } else if (!CopyInto(ContentPage(page), h, page)) {
      return nullptr;
    }
    RingRemove(page);
  }
  return Resident(h, page);
}

}  // namespace

uint8_t* Writable(thandle* h, tpage* page) {
  uint8_t* mem = MakeWritable(h, page);
  // Every write goes through here: a refusal means bytes the owner wrote
  // are not kept, whether or not the caller looks at the result.
  if (!mem) ++h->lostwrites;
  return mem;
}

void SharePage(tpage* source, tpage* page) {
  if (!source->sharenext) source->sharenext = source->shareprev = source;
  page->sharenext = source->sharenext;
  page->shareprev = source;
  source->sharenext->shareprev = page;
  source->sharenext = page;
}

void LeaveRing(tpage* page) {
  if (!page->sharenext) return;
  if (HoldsContent(page)) {
    tpage* heir = page->sharenext;
    heir->memory = page->memory;
    heir->swapslot = page->swapslot;
    heir->dirty = page->dirty;
    heir->stamp = page->stamp;
    heir->partrows = page->partrows;
    if (page->memory) {
      if (page->pins == 0) ListRemove(page);
      if (heir->pins == 0) ListPushNewest(heir);
    }
    if (heir->swapslot >= 0) SwapSlotOwner(heir->swapslot, heir->owner, heir->index);
    page->memory = nullptr;
    page->swapslot = -1;
    page->dirty = 0;
    page->partrows = 0;
  }
  RingRemove(page);
}

}  // namespace tobra::memstore
