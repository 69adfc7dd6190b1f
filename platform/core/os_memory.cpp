#include "platform/core/os_memory.h"

#include <dlfcn.h>
#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/core/os_log.h"
#include "platform/core/os_text.h"

namespace tobra {

namespace {

[[noreturn]] void DefaultOutOfMemory(int64_t size) {
  const std::string line =
      "Runtime error 203: out of memory allocating " + Int64ToTextSep(size) + " bytes";
  debuglog(line);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::_Exit(203);
}

[[noreturn]] void OutOfMemory(int64_t size) {
  outofmemoryhook(size);
  // The hook must not return; if it does, the caller would get nil for a
  // positive size, which no caller checks.
  std::_Exit(203);
}

// Sizes beyond the address space cannot be satisfied either.
bool Representable(int64_t size) { return static_cast<uint64_t>(size) <= SIZE_MAX; }

// The loader's message for the last failure on this thread.
thread_local std::string lastloadererror;

void KeepLoaderError(const char* text) {
  lastloadererror = text ? text : "";
  if (lastloadererror.size() > shortstringmax) lastloadererror.resize(shortstringmax);
}

void LogLoad(std::string_view name, int code, const std::string& message) {
  std::string line = "LoadModule ";
  line.append(name);
  line += ", GetLastError: ";
  line += IntToText(code);
  debuglog(line);
  if (code != 0) {
    std::string text = message.substr(0, shortstringmax);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    debuglog(" " + text);
  }
}

}  // namespace

void (*outofmemoryhook)(int64_t size) = DefaultOutOfMemory;

bool PrepareHeap() {
  static bool prepared = false;
  if (prepared) return false;
  prepared = true;
  constexpr uintptr_t largepage = uintptr_t(2) << 20;
  constexpr int mmapthreshold = 32 << 20, trimthreshold = 64 << 20, growth = 32 << 20;
  if (mallopt(M_MMAP_THRESHOLD, mmapthreshold) != 1) return false;
  mallopt(M_TRIM_THRESHOLD, trimthreshold);
  // Every thread's blocks from this one heap. A thread's own arena is an
  // address range grown by calls that hold the process's map lock for
  // writing, which the start-up's threads loading libraries and touching
  // fresh pages then wait for; the threads' block caches keep small blocks
  // off the one heap's lock.
  mallopt(M_ARENA_MAX, 1);
  // One request from the heap's top grows it by the pad; later growth is
  // by the usual pad again.
  mallopt(M_TOP_PAD, growth);
  char* const before = static_cast<char*>(sbrk(0));
  void* const probe = std::malloc(256 << 10);
  char* const after = static_cast<char*>(sbrk(0));
  mallopt(M_TOP_PAD, 128 << 10);
  const uintptr_t first = (reinterpret_cast<uintptr_t>(before) + largepage - 1) & ~(largepage - 1);
  const uintptr_t last = reinterpret_cast<uintptr_t>(after) & ~(largepage - 1);
  const uintptr_t start = reinterpret_cast<uintptr_t>(probe);
  // The probe lay at the top's start, just below the old end of the heap,
  // where the next blocks will be taken from.
  const bool grown = probe != nullptr && before != reinterpret_cast<char*>(-1) && after > before &&
                     last > first && start < first &&
                     start + largepage >= reinterpret_cast<uintptr_t>(before);
  const size_t below = grown ? first - start : 0;
  std::free(probe);
  if (!grown || madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE) != 0)
    return false;
  // Held for the run: the rest of the small pages below the first large
  // one, address space only but for its first page.
  static void* const held = std::malloc(below);
  return held != nullptr;
}

void MemAlloc(void*& block, int64_t size) {
  if (size <= 0) {
    block = nullptr;
    return;
  }
  void* p = Representable(size) ? std::malloc(static_cast<size_t>(size)) : nullptr;
  if (!p) OutOfMemory(size);
  block = p;
}

void MemFree(void*& block) {
  if (!block) return;
  std::free(block);
  block = nullptr;
}

void MemRealloc(void*& block, int64_t /*oldsize*/, int64_t newsize) {
  if (newsize <= 0) {
    MemFree(block);
    return;
  }
  if (!block) {
    MemAlloc(block, newsize);
    return;
  }
  void* p = Representable(newsize) ? std::realloc(block, static_cast<size_t>(newsize)) : nullptr;
  // On failure the old block is still live; the run ends anyway.
  if (!p) OutOfMemory(newsize);
  block = p;
}

void MemGrow(void*& block, int64_t size) {
  if (size <= 0) return;
  const int64_t room = block ? int64_t(malloc_usable_size(block)) : 0;
  if (room >= size) return;
  MemRealloc(block, room, std::max(size, room < (int64_t{1} << 40) ? room * 2 : room));
}

void ZeroMem(void* address, int64_t count) {
  if (count > 0) std::memset(address, 0, static_cast<size_t>(count));
}

void FillMem(void* address, int64_t count, uint8_t value) {
  if (count > 0) std::memset(address, value, static_cast<size_t>(count));
}

void FastMove(const void* source, void* dest, int64_t count) {
  // A forward byte copy and memmove agree whenever the destination lies
  // below the source (or the blocks are apart), the only overlap callers use.
  if (count > 0) std::memmove(dest, source, static_cast<size_t>(count));
}

void FillBytes(void* dest, int64_t count, uint8_t value) {
  if (count > 0) std::memset(dest, value, static_cast<size_t>(count));
}

namespace {

// Stores the value (width bytes) over n bytes, n a whole number of elements.
// The first 4 KB get 8-byte stores of the repeated value; a larger rest is
// copied in 4 KB steps from that filled start, a source that stays in the
// cache, at the library's copy speed.
void FillPattern(uint8_t* d, size_t n, const uint8_t* value, size_t width) {
  uint64_t pattern = 0;
  for (size_t k = 0; k < 8; k += width)
    std::memcpy(reinterpret_cast<uint8_t*>(&pattern) + k, value, width);
  const size_t head = n < 8192 ? n : 4096;
  size_t i = 0;
  for (; i + 8 <= head; i += 8) std::memcpy(d + i, &pattern, 8);
  if (i < head) std::memcpy(d + i, &pattern, head - i);
  for (size_t filled = head; filled < n;) {
    const size_t step = n - filled < 4096 ? n - filled : 4096;
    std::memcpy(d + filled, d, step);
    filled += step;
  }
}

}  // namespace

void FillWords(void* dest, int64_t count, uint16_t value) {
  if (count < 2) return;
  const size_t n = static_cast<size_t>(count) & ~size_t{1};
  uint8_t b[2];
  std::memcpy(b, &value, 2);
  if (b[0] == b[1]) {
    std::memset(dest, b[0], n);
    return;
  }
  FillPattern(static_cast<uint8_t*>(dest), n, b, 2);
}

void FillLongs(void* dest, int64_t count, uint32_t value) {
  if (count < 4) return;
  const size_t n = static_cast<size_t>(count) & ~size_t{3};
  uint8_t b[4];
  std::memcpy(b, &value, 4);
  if (b[0] == b[1] && b[0] == b[2] && b[0] == b[3]) {
    std::memset(dest, b[0], n);
    return;
  }
  FillPattern(static_cast<uint8_t*>(dest), n, b, 4);
}

constinit tmemoryhooks memoryhooks{FastMove, FillBytes, FillWords, FillLongs};

tmodule LoadModule(const char* name) {
  if (!name) name = "";
  dlerror();  // forget an older message
  errno = 0;
  void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  const int err = errno;
  int code = 0;
  std::string message;
  if (!h) {
    // The loader has no error code of its own: take the errno it left, or
    // for a path the reason the file cannot be read (ENOENT for a missing
    // one), else 1.
    code = err;
    if (code == 0 && std::strchr(name, '/') && access(name, R_OK) != 0) code = errno;
    if (code == 0) code = 1;
    const char* text = dlerror();
    message = text ? text : "";
    KeepLoaderError(text);
  }
  LogLoad(name, code, message);
  return h;
}

tmodule LoadModuleStr(std::string_view name) {
  if (name.size() > 254 || name.find('\0') != std::string_view::npos) {
    const std::string message = name.size() > 254 ? "File name too long" : "Invalid file name";
    KeepLoaderError(message.c_str());
    LogLoad(name, name.size() > 254 ? ENAMETOOLONG : EINVAL, message);
    return nullptr;
  }
  const std::string z(name);
  return LoadModule(z.c_str());
}

bool FreeModule(tmodule& module) {
  if (!module) return false;
  const bool ok = dlclose(module) == 0;
  if (!ok) KeepLoaderError(dlerror());
  module = nullptr;
  return ok;
}

void* GetModuleSymbol(tmodule module, const char* name) {
  if (!module || !name) return nullptr;
  dlerror();
  void* p = dlsym(module, name);
  if (const char* text = dlerror()) {
    KeepLoaderError(text);
    return nullptr;
  }
  return p;
}

void GetLastErrorText(std::string& text) { text = lastloadererror; }

bool SetEnvVar(const char* name, const char* value, bool /*overwrite*/) {
  if (!name) return false;
  return setenv(name, value ? value : "", 1) == 0;
}

}  // namespace tobra
