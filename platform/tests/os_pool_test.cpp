#include "platform/core/os_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tobra {
namespace {

// Counts of each part, the worker indices seen and the threads that ran.
struct tseen {
  std::vector<std::atomic<int32_t>> runs;
  std::atomic<int32_t> badworker{0};
  std::mutex lock;
  std::set<std::thread::id> threads;
  explicit tseen(int32_t parts) : runs(size_t(parts)) {}
};

void Pass(tseen& seen, int32_t parts, int32_t workers) {
  const int32_t limit = workers <= 0 ? PoolThreads() : std::min(workers, PoolThreads());
  PoolFor(parts, workers, [&](int32_t part, int32_t worker) {
    ++seen.runs[size_t(part)];
    if (worker < 0 || worker >= limit) ++seen.badworker;
    std::lock_guard hold(seen.lock);
    seen.threads.insert(std::this_thread::get_id());
  });
}

TEST(PoolTest, EveryPartRunsExactlyOnceOnAtMostTheThreadsAsked) {
  ASSERT_GE(PoolThreads(), 1);
  struct tcase {
    int32_t parts, workers;
  } cases[] = {{0, 0}, {1, 0}, {7, 0}, {1000, 0}, {5000, 3}, {3, 64}, {257, 2}, {100, 1}};
  for (const tcase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.parts << " parts, " << c.workers << " workers");
    tseen seen(c.parts);
    Pass(seen, c.parts, c.workers);
    for (int32_t k = 0; k < c.parts; ++k) ASSERT_EQ(seen.runs[size_t(k)], 1) << "part " << k;
    EXPECT_EQ(seen.badworker, 0);
    const int32_t limit = c.workers <= 0 ? PoolThreads() : std::min(c.workers, PoolThreads());
    EXPECT_LE(int32_t(seen.threads.size()), std::max(1, std::min(limit, c.parts)));
  }
}

TEST(PoolTest, OneThreadRunsEveryPartInOrderOnTheCaller) {
  std::vector<int32_t> order;
  std::vector<int32_t> workers;
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  PoolFor(50, 1, [&](int32_t part, int32_t worker) {
    order.push_back(part);
    workers.push_back(worker);
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
  });
  ASSERT_EQ(order.size(), 50u);
  for (int32_t k = 0; k < 50; ++k) EXPECT_EQ(order[size_t(k)], k);
  EXPECT_EQ(workers, std::vector<int32_t>(50, 0));
  EXPECT_FALSE(elsewhere);
  EXPECT_FALSE(InPoolPass());
}

// A pass started inside a part runs on that thread alone, so it finishes
// even while every worker is busy in the outer pass.
TEST(PoolTest, NestedPassesRunInlineAndFinish) {
  constexpr int32_t outer = 64, inner = 100;
  std::vector<std::atomic<int32_t>> runs(size_t(outer) * inner);
  std::atomic<int32_t> foreign{0}, notinpass{0};
  PoolFor(outer, 0, [&](int32_t a, int32_t) {
    if (!InPoolPass()) ++notinpass;
    const std::thread::id me = std::this_thread::get_id();
    PoolFor(inner, 0, [&](int32_t b, int32_t worker) {
      ++runs[size_t(a) * inner + size_t(b)];
      if (std::this_thread::get_id() != me || worker != 0) ++foreign;
    });
    // The inner pass gives the part back its own standing.
    if (!InPoolPass()) ++notinpass;
  });
  for (size_t k = 0; k < runs.size(); ++k) ASSERT_EQ(runs[k], 1) << k;
  EXPECT_EQ(foreign, 0);
  EXPECT_EQ(notinpass, 0);
  EXPECT_FALSE(InPoolPass());
}

// Two threads of the program start passes at once (the screen and an
// effect): both finish with every part done once.
TEST(PoolTest, PassesFromSeveralThreadsAtOnce) {
  constexpr int32_t callers = 3, rounds = 40, parts = 300;
  std::vector<std::vector<std::atomic<int32_t>>> runs(callers);
  for (auto& r : runs) r = std::vector<std::atomic<int32_t>>(size_t(rounds) * parts);
  std::vector<std::thread> threads;
  for (int32_t c = 0; c < callers; ++c)
    threads.emplace_back([&, c] {
      for (int32_t r = 0; r < rounds; ++r)
        PoolFor(parts, 0,
                [&](int32_t p, int32_t) { ++runs[size_t(c)][size_t(r) * parts + size_t(p)]; });
    });
  for (std::thread& t : threads) t.join();
  for (int32_t c = 0; c < callers; ++c)
    for (size_t k = 0; k < runs[size_t(c)].size(); ++k)
      ASSERT_EQ(runs[size_t(c)][k], 1) << c << " " << k;
}

}  // namespace
}  // namespace tobra
