#include "platform/core/os_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tobra {

namespace {

// One pass. Workers hold it by a shared pointer: one that joins after the
// last part was taken only finds the counter spent, and may do so after the
// caller has returned.
struct tpoolpass {
  const std::function<void(int32_t, int32_t)>* work = nullptr;
  int32_t parts = 0;
  int32_t workers = 0;
  int32_t slots = 1;  // indices handed out (0 is the caller's), under the pool's lock
  std::atomic<int32_t> next{0};
  std::atomic<int32_t> done{0};
};

struct tpool {
  std::mutex lock;
  std::condition_variable wake;
  std::vector<std::shared_ptr<tpoolpass>> passes;
};

thread_local bool inpass = false;

int32_t CountProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return int32_t(std::max(1u, std::thread::hardware_concurrency()));
}

// Takes parts until none is left; the one finishing the last part wakes
// the caller. A part that throws ends the program, as it would on a thread
// of its own: the others may still be running it.
void RunParts(tpoolpass& p, int32_t worker) noexcept {
  inpass = true;
  for (int32_t part; (part = p.next.fetch_add(1)) < p.parts;) {
    (*p.work)(part, worker);
    if (p.done.fetch_add(1) + 1 == p.parts) p.done.notify_all();
  }
  inpass = false;
}

bool Joinable(const tpoolpass& p) {
  return p.slots < p.workers && p.next.load(std::memory_order_relaxed) < p.parts;
}

[[noreturn]] void WorkerLoop(tpool& pool) {
  std::unique_lock hold(pool.lock);
  for (;;) {
    std::shared_ptr<tpoolpass> pick;
    pool.wake.wait(hold, [&] {
      // The pass with the fewest threads so far: two passes at once share
      // the workers rather than the first taking them all.
      for (const std::shared_ptr<tpoolpass>& p : pool.passes)
        if (Joinable(*p) && (!pick || p->slots < pick->slots)) pick = p;
      return pick != nullptr;
    });
    const int32_t worker = pick->slots++;
    hold.unlock();
    RunParts(*pick, worker);
    pick.reset();
    hold.lock();
  }
}

// Started on the first pass that wants more than one thread and never
// ended: the workers sleep on the pool's condition between passes, and the
// process ends with them.
tpool& Pool() {
  static tpool* pool = [] {
    tpool* p = new tpool;
    for (int32_t k = 1; k < PoolThreads(); ++k) std::thread(WorkerLoop, std::ref(*p)).detach();
    return p;
  }();
  return *pool;
}

}  // namespace

int32_t PoolThreads() {
  static const int32_t processors = CountProcessors();
  return processors;
}

bool InPoolPass() { return inpass; }

void PoolFor(int32_t parts, int32_t workers,
             const std::function<void(int32_t part, int32_t worker)>& work) {
  if (parts <= 0) return;
  workers = workers <= 0 ? PoolThreads() : std::min(workers, PoolThreads());
  workers = std::min(workers, parts);
  if (workers <= 1 || inpass) {
    // A nested pass keeps to its thread: the workers may all be waiting in
    // the outer one.
    const bool outer = inpass;
    inpass = true;
    for (int32_t part = 0; part < parts; ++part) work(part, 0);
    inpass = outer;
    return;
  }
  tpool& pool = Pool();
  auto pass = std::make_shared<tpoolpass>();
  pass->work = &work;
  pass->parts = parts;
  pass->workers = workers;
  {
    std::lock_guard hold(pool.lock);
    pool.passes.push_back(pass);
  }
  for (int32_t k = 1; k < workers; ++k) pool.wake.notify_one();
  RunParts(*pass, 0);
  {
    // Every part is taken: no worker may join any more.
    std::lock_guard hold(pool.lock);
    pool.passes.erase(std::find(pool.passes.begin(), pool.passes.end(), pass));
  }
  for (int32_t d; (d = pass->done.load()) < parts;) pass->done.wait(d);
}

}  // namespace tobra
