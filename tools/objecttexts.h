// The length-prefixed texts of slices, maps and notes (255 bytes and a
// length byte): read only up to the stored length, written cut to fit.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "image/records.h"

namespace tobra {

inline std::string RecordText(const tstring255& s) { return std::string(s.text, s.length); }

inline void SetRecordText(tstring255& s, std::string_view text) {
  const size_t n = std::min<size_t>(text.size(), sizeof(s.text));
  std::memcpy(s.text, text.data(), n);
  s.length = uint8_t(n);
}

}  // namespace tobra
