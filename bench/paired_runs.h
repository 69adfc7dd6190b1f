// Ours and the peers timed in pairs: every iteration runs each side once,
// the order turned by one each iteration so that a change of load hits
// every side alike, and the end prints each side's median, range and the
// ratio of each peer's median to ours (above 1 means ours is faster).
#pragma once
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tobra {

// This process's processor time, all its threads, in seconds.
inline double ProcessSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One side of a pair: its label, the counter bench/run-all reads
// ("ours_s", "vips_s", ...), a run giving its seconds, and whether it is
// one of ours (they come first).
struct tpairedside {
  std::string label, counter;
  std::function<double()> run;
  bool ours = false;
  std::vector<double> seconds;
};

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs the sides once each per iteration, the first side (ours) giving the
// iteration's time; the medians become the counters and the summary goes
// to stderr (a JSON report on stdout stays whole): each peer's ratio to our
// first side, and each of ours against the fastest peer.
inline void RunPaired(benchmark::State& state, const std::string& row,
                      std::vector<tpairedside>& sides) {
  // Kept from one repetition to the next, so that the order turns on when
  // each repetition is one paired run.
  static size_t turn = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < sides.size(); ++k) {
      tpairedside& s = sides[(k + turn) % sides.size()];
      s.seconds.push_back(s.run());
    }
    ++turn;
    state.SetIterationTime(std::max(sides[0].seconds.back(), 1e-9));
  }
  for (const tpairedside& s : sides) state.counters[s.counter] = Median(s.seconds);
  // The summary covers every repetition of the row so far in this process:
  // when each repetition is one paired run, the last one shows them all.
  static std::map<std::string, std::vector<std::vector<double>>> history;
  std::vector<std::vector<double>>& all = history[row];
  all.resize(sides.size());
  for (size_t k = 0; k < sides.size(); ++k)
    all[k].insert(all[k].end(), sides[k].seconds.begin(), sides[k].seconds.end());
  const double ours = Median(all[0]);
  double fastest = 0;
  for (size_t k = 0; k < sides.size(); ++k)
    if (!sides[k].ours && (fastest == 0 || Median(all[k]) < fastest)) fastest = Median(all[k]);
  std::fprintf(stderr, "%s, %zu paired runs:\n", row.c_str(), all[0].size());
  for (size_t k = 0; k < sides.size(); ++k) {
    const auto [lo, hi] = std::minmax_element(all[k].begin(), all[k].end());
    const double m = Median(all[k]);
    std::fprintf(stderr, "  %-44s median %9.2f ms, range %9.2f .. %9.2f ms", sides[k].label.c_str(),
                 m * 1e3, *lo * 1e3, *hi * 1e3);
    if (sides[k].ours)
      std::fprintf(stderr, ", fastest peer / this %.2f", m > 0 ? fastest / m : 0.0);
    else {
      // Each pair's own ratio too: its median and range show what the
      // load did to the pairs.
      std::vector<double> pairs;
      for (size_t i = 0; i < all[k].size() && i < all[0].size(); ++i)
        if (all[0][i] > 0) pairs.push_back(all[k][i] / all[0][i]);
      std::fprintf(stderr, ", ratio %.2f", ours > 0 ? m / ours : 0.0);
      if (!pairs.empty()) {
        const auto [plo, phi] = std::minmax_element(pairs.begin(), pairs.end());
        std::fprintf(stderr, " (pairs: median %.2f, range %.2f .. %.2f)", Median(pairs), *plo,
                     *phi);
      }
    }
    std::fprintf(stderr, "\n");
  }
}

}  // namespace tobra
