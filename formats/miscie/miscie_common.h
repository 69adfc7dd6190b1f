// What the units of the miscie module share.
#pragma once
#include <cstdint>
#include <string>

#include "formats/formatmodule.h"

namespace tobra {

inline tformatstate& miscie = formatstates[formatmiscie];

// Value slot of option item (0-based) of the run, fallback when the list
// does not hold it: a radio group's choice is slot 2 of its first item, a
// meter's and a check box's value slot 0.
int32_t MiscieOption(int32_t n, int32_t item, int32_t slot, int32_t fallback);

// The name the saved file gets: the host hands the module a temporary
// beside the target, named after it.
std::string MiscieTargetPath();

// Owns the buffers of one call: every path releases them and the file.
struct tmisciecall {
  uint8_t* a = nullptr;
  uint8_t* b = nullptr;
  ~tmisciecall();
  // Both buffers; false, with the error set, when memory is short.
  bool Take(int32_t n, int64_t abytes, int64_t bbytes);
};

// Little-endian numbers of the formats here.
inline uint32_t GetLE16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t GetLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void PutLE16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace tobra
