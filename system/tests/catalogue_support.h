// Message catalogues for the tests, built byte by byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tobra {

// Sets the 32-bit field at the offset in the byte order given.
void Put32(std::vector<uint8_t>& out, std::size_t at, uint32_t v, bool bigendian);
// A .mo file of these (original, translation) pairs.
std::vector<uint8_t> BuildCatalogue(const std::vector<std::pair<std::string, std::string>>& pairs,
                                    bool bigendian = false);

}  // namespace tobra
