// A command timed on one thread and on all, beside its peer on one thread
// and on all, the four runs of an iteration in an order turned by one each
// iteration so that a change of load hits every side alike. One-thread runs
// are timed by the process's processor time (every thread of it counted),
// all-thread runs by the clock. The end prints each side's median and
// range, the peer's time over ours at each thread count (above 1: ours is
// faster) and each side's speed-up from one thread to all.
#pragma once
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/paired_runs.h"

namespace tobra {

// The clock a run at this thread count is timed by: one thread the
// process's processor time, more the steady clock.
inline double PairClock(int32_t threads) {
  if (threads == 1) return ProcessSeconds();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// All threads: the processors the process may run on.
inline int32_t BenchAllThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

// Seconds of one run at the given thread count (1 or BenchAllThreads()).
using tthreadrun = std::function<double(int32_t threads)>;

inline void RunThreadPairs(benchmark::State& state, const std::string& row, const tthreadrun& ours,
                           const tthreadrun& peer, const std::string& peerlabel) {
  const int32_t all = BenchAllThreads();
  struct tside {
    const tthreadrun* run;
    int32_t threads;
    std::vector<double> seconds;
  };
  std::vector<tside> sides = {{&ours, 1, {}}, {&ours, all, {}}};
  if (peer) sides.push_back({&peer, 1, {}}), sides.push_back({&peer, all, {}});
  size_t turn = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < sides.size(); ++k) {
      tside& s = sides[(k + turn) % sides.size()];
      s.seconds.push_back((*s.run)(s.threads));
    }
    ++turn;
    state.SetIterationTime(std::max(sides[0].seconds.back(), 1e-9));
  }
  const char* names[] = {"ours_1_s", "ours_all_s", "peer_1_s", "peer_all_s"};
  for (size_t k = 0; k < sides.size(); ++k) state.counters[names[k]] = Median(sides[k].seconds);
  std::fprintf(stderr, "%s, %zu paired runs, all = %d threads:\n", row.c_str(),
               sides[0].seconds.size(), all);
  for (size_t k = 0; k < sides.size(); ++k) {
    const auto [lo, hi] = std::minmax_element(sides[k].seconds.begin(), sides[k].seconds.end());
    std::fprintf(stderr, "  %-28s %-4s median %9.2f ms, range %9.2f .. %9.2f ms\n",
                 k < 2 ? "ours" : peerlabel.c_str(), k % 2 ? "all" : "1",
                 Median(sides[k].seconds) * 1e3, *lo * 1e3, *hi * 1e3);
  }
  const double o1 = Median(sides[0].seconds), oa = Median(sides[1].seconds);
  std::fprintf(stderr, "  speed-up 1 -> all: ours %.2f", oa > 0 ? o1 / oa : 0.0);
  if (peer) {
    const double p1 = Median(sides[2].seconds), pa = Median(sides[3].seconds);
    std::fprintf(stderr, ", %s %.2f; ratio (peer / ours) 1 thread %.2f, all %.2f",
                 peerlabel.c_str(), pa > 0 ? p1 / pa : 0.0, o1 > 0 ? p1 / o1 : 0.0,
                 oa > 0 ? pa / oa : 0.0);
    state.counters["ratio_1"] = o1 > 0 ? p1 / o1 : 0.0;
    state.counters["ratio_all"] = oa > 0 ? pa / oa : 0.0;
  }
  std::fprintf(stderr, "\n");
}

}  // namespace tobra
