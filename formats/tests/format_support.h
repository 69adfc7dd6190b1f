// File and shell helpers the format module tests share.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator interface (GCC ships no header of it).
extern "C" {
size_t __sanitizer_get_current_allocated_bytes();
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
}
#endif

namespace tobra::testing {

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The RGB bytes of a binary PPM with maxval 255 (what netpbm's readers write).
inline std::vector<uint8_t> PpmPixels(const std::string& path, int32_t& width, int32_t& height) {
  const std::vector<uint8_t> data = ReadBytes(path);
  int maxval = 0, used = 0;
  if (std::sscanf(reinterpret_cast<const char*>(data.data()), "P6 %d %d %d%n", &width, &height,
                  &maxval, &used) != 3 ||
      maxval != 255)
    return {};
  return std::vector<uint8_t>(data.begin() + used + 1, data.end());
}

inline std::vector<uint8_t> NoisePixels(int32_t count, uint32_t seed) {
  std::vector<uint8_t> out(size_t(count) * 3);
  for (uint8_t& b : out) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return out;
}

// Runs a peer tool; true when it succeeds.
inline bool Shell(const std::string& command) {
  return std::system((command + " 2>/dev/null").c_str()) == 0;
}

// What a peer tool prints, both streams.
inline std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  pclose(p);
  return out;
}

// What the heap took while it was on: the largest block and the most bytes
// in use at once beyond what was in use when it started, every thread and
// library counted (the sanitizer's allocation hooks). Without a sanitizer
// nothing is counted and Counts() is false.
class tallocationprobe {
 public:
  static bool Counts() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
  }
  void Start() {
#if defined(__SANITIZE_ADDRESS__)
    static const int installed = __sanitizer_install_malloc_and_free_hooks(Allocated, Freed);
    (void)installed;
    base = __sanitizer_get_current_allocated_bytes();
#endif
    largest = 0;
    peak = base;
    on = true;
  }
  void Stop() { on = false; }
  size_t Largest() const { return largest; }
  size_t Peak() const { return peak > base ? peak - base : 0; }

 private:
  static void Allocated(const volatile void*, size_t size) {
    if (!on) return;
    size_t seen = largest;
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {}
#if defined(__SANITIZE_ADDRESS__)
    const size_t now = __sanitizer_get_current_allocated_bytes();
    seen = peak;
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
#endif
  }
  static void Freed(const volatile void*) {}  // the runtime takes both hooks or none
  static inline std::atomic<bool> on{false};
  static inline std::atomic<size_t> largest{0}, peak{0};
  size_t base = 0;
};

}  // namespace tobra::testing
