// What the readers of the hdr module share.
#pragma once
#include <cstdint>
#include <string_view>

namespace tobra {

// The HDR pixel: red, green and blue as floats, then a 4-byte slot whose
// first byte is the transparency.
inline constexpr int32_t hdrpixelsize = 16;
inline constexpr int32_t hdrtransparency = 12;

// Decimal digits as a number; anything else (a sign, a blank, too many
// digits for a side) reads as 0.
int64_t HdrNumber(std::string_view text);

}  // namespace tobra
