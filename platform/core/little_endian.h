// Loads and stores of 16- and 32-bit fields and floats at any address, in
// little-endian order: the order of every file record, of the interface
// font and of pixel memory. The one place such fields are read and written.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

namespace tobra {

// Pixel memory is shared with files and modules byte for byte, so the
// machine's own order must be theirs.
static_assert(std::endian::native == std::endian::little, "little-endian machines only");

inline uint16_t LoadLE16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t LoadLE32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline int32_t LoadLE32Signed(const void* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline float LoadLEFloat(const void* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void StoreLE16(void* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void StoreLE32(void* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void StoreLEFloat(void* p, float v) { std::memcpy(p, &v, 4); }

}  // namespace tobra
