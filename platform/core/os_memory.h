// Memory and libraries: the heap routines every unit allocates, grows and
// frees its blocks through; the block-move and fill routines that pixel code
// calls through memoryhooks; fills; shared libraries with logged errors; and
// environment variables.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tobra {

// Heap blocks. A block variable is nil or points at a live block; these
// routines always leave it so. Sizes are 64-bit. A positive size never gives
// nil: an allocation the system cannot satisfy ends the run through
// outofmemoryhook (run-time error 203). Thread-safe (the heap locks).
//
// Size 0 or negative: the variable is set to nil.
void MemAlloc(void*& block, int64_t size);
// A non-nil block is released and the variable set to nil; nil is left alone.
void MemFree(void*& block);
// New size 0 or less: as MemFree. Nil variable: as MemAlloc. Otherwise the
// block is resized keeping its first min(old, new) bytes. The old size is
// not used (callers pass it for the record).
void MemRealloc(void*& block, int64_t oldsize, int64_t newsize);

// Makes the block hold at least size bytes, keeping its contents: a block
// that already does is left alone, else it grows to twice its size or more
// (lists that grow an element at a time cost a few moves, not one each). The
// room is what the heap reports the block holds, so a block that others
// resize with MemRealloc stays correct.
void MemGrow(void*& block, int64_t size);

// Typed forms for block variables of any pointer type.
template <class T>
void MemAlloc(T*& block, int64_t size) {
  void* p = block;
  MemAlloc(p, size);
  block = static_cast<T*>(p);
}
template <class T>
void MemFree(T*& block) {
  void* p = const_cast<void*>(static_cast<const void*>(block));
  MemFree(p);
  block = nullptr;
}
template <class T>
void MemRealloc(T*& block, int64_t oldsize, int64_t newsize) {
  void* p = const_cast<void*>(static_cast<const void*>(block));
  MemRealloc(p, oldsize, newsize);
  block = static_cast<T*>(p);
}

template <class T>
void MemGrow(T*& block, int64_t size) {
  void* p = const_cast<void*>(static_cast<const void*>(block));
  MemGrow(p, size);
  block = static_cast<T*>(p);
}

// The process heap made ready for a start-up of a few megabytes in small
// blocks: on a virtual machine each 4 KiB page's first touch is a fault of
// ten microseconds or more, hundreds of them before the first window. The
// heap is grown once by 32 MiB of address space, its part on 2 MiB bounds is
// asked to be backed by large pages, and the blocks that follow begin there.
// Blocks under 32 MiB come from the heap and up to 64 MiB freed at its top
// stay for reuse: the limits glibc's own adaptive thresholds grow to, held
// from the start (setting any of them ends the adaptation). Every thread
// takes its blocks from this one heap: a thread's own arena grows by calls
// that hold the process's map lock for writing. Called once,
// first thing in main; false when no large pages were asked for (another
// allocator, such as a sanitiser's, which is left as it is, or a heap that
// did not grow).
bool PrepareHeap();

// Ends the run when the heap cannot satisfy a request: the application's
// exit handler assigns it to report run-time error 203. It must not return;
// the default logs the failure, writes it to standard error and exits with
// code 203.
extern void (*outofmemoryhook)(int64_t size);

// Fills (count <= 0 does nothing).
void ZeroMem(void* address, int64_t count);
void FillMem(void* address, int64_t count, uint8_t value);

// Block move and fills for pixel rows, memory pages and buffers. Counts are
// in bytes; 0 or less does nothing.
// FastMove equals a byte-by-byte forward copy; source and destination may
// overlap only when the destination lies below the source.
void FastMove(const void* source, void* dest, int64_t count);
void FillBytes(void* dest, int64_t count, uint8_t value);
// Stores value count div 2 times; an odd last byte is left untouched.
void FillWords(void* dest, int64_t count, uint16_t value);
// Stores value count div 4 times; 1 to 3 trailing bytes are left untouched.
void FillLongs(void* dest, int64_t count, uint32_t value);

// The routines pixel code calls; installed by InitPlatform and never changed
// afterwards (they already hold the routines above before it runs).
struct tmemoryhooks {
  void (*move)(const void* source, void* dest, int64_t count);
  void (*fillbyte)(void* dest, int64_t count, uint8_t value);
  void (*fillword)(void* dest, int64_t count, uint16_t value);
  void (*filllong)(void* dest, int64_t count, uint32_t value);
};
extern tmemoryhooks memoryhooks;

// Shared libraries. A module handle of 0 (nil) means none.
using tmodule = void*;
// Loads a library by soname or path (RTLD_NOW | RTLD_LOCAL) and always logs
// "LoadModule <name>, GetLastError: <code>" (0 on success; after a failure
// the errno the loader left, or for a path the errno of reading the file,
// else 1), and after a failure a second line: a blank and the loader's
// message. GUI thread only.
tmodule LoadModule(const char* name);
// The same for a text name. A name of more than 254 bytes (or one holding a
// zero byte) is refused with the same two lines, never cut: a cut name would
// load another file.
tmodule LoadModuleStr(std::string_view name);
// Unloads the library and sets the variable to 0; false for handle 0 or when
// the loader fails.
bool FreeModule(tmodule& module);
// Address of an export, nil when missing.
void* GetModuleSymbol(tmodule module, const char* name);
// The loader's message for the last failed LoadModule or GetModuleSymbol of
// this thread, at most 255 bytes; empty when there was none.
void GetLastErrorText(std::string& text);

// Sets the environment variable name to value (nil counts as the empty
// text) with setenv; the variable is always replaced, the overwrite flag is
// kept for the callers' sake. False when the system refuses the name (empty
// or holding "="). GUI thread only: setenv is not thread-safe.
bool SetEnvVar(const char* name, const char* value, bool overwrite);

}  // namespace tobra
