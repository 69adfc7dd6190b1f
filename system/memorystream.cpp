#include "system/memorystream.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "platform/core/os_log.h"

namespace tobra {
namespace {

std::vector<uint8_t> buffer;  // size bytes when not counting
int32_t size = 0;
int32_t position = 0;
bool counting = false;

void Reset(bool countonly) {
  std::vector<uint8_t>().swap(buffer);
  size = 0;
  position = 0;
  counting = countonly;
}

std::string At(int32_t count) {
  return std::to_string(count) + " bytes @ " + std::to_string(position);
}

}  // namespace

void MemoryStream_Init() {
  debuglog("MemoryStream_Init");
  Reset(false);
}

void MemoryStream_InitCount() {
  debuglog("MemoryStream_InitCount");
  Reset(true);
}

void MemoryStream_Write(const void* source, int32_t count) {
  // The size is an int32 the module reads back: a stream that would pass it
  // is refused rather than wrapped.
  if (count < 1 || int64_t(size) + count > std::numeric_limits<int32_t>::max()) {
    debuglog("MemoryStream_Error: cannot write " + std::to_string(count) + " bytes");
    return;
  }
  if (counting) {
    debuglog("MemoryStream_CountWrite " + At(count));
  } else {
    debuglog("MemoryStream_Write " + At(count));
    try {
      // resize zeroes what it adds: after a backward seek the tail beyond
      // this write is never left as stale heap bytes.
      buffer.resize(size_t(size) + size_t(count));
    } catch (const std::bad_alloc&) {
      debuglog("MemoryStream_Error: cannot write " + std::to_string(count) + " bytes");
      return;
    }
    std::memcpy(buffer.data() + position, source, size_t(count));
  }
  size += count;
  position += count;
}

void MemoryStream_Read(void* destination, int32_t count, int32_t* read) {
  *read = 0;
  if (count < 1) {
    debuglog("MemoryStream_Error: cannot read zero bytes");
    return;
  }
  debuglog("MemoryStream_Read " + At(count));
  if (counting || buffer.empty()) return;
  const int32_t n = count < size - position ? count : size - position;
  if (n <= 0) return;
  std::memcpy(destination, buffer.data() + position, size_t(n));
  position += n;
  *read = n;
}

void MemoryStream_Seek(int64_t to) {
  debuglog("MemoryStream_Seek " + std::to_string(to) + " @ " + std::to_string(position));
  if (to >= 0 && to < size) position = int32_t(to);
}

void MemoryStream_Done() {
  debuglog("MemoryStream_Done");
  if (!counting) std::vector<uint8_t>().swap(buffer);
  position = 0;
}

int32_t MemoryStream_Size() { return size; }
int32_t MemoryStream_Position() { return position; }

}  // namespace tobra
