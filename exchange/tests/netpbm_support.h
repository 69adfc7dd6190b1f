// Pictures read back by an independent decoder (netpbm's, libjpeg's
// djpeg) for the tests that check what the program wrote.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tobra::testsupport {

// A binary PPM (P6, maxval 255) from the decoder command's output; false
// when it gave none.
bool ReadPpm(const std::string& command, int32_t& w, int32_t& h, std::vector<uint8_t>& rgb);

}  // namespace tobra::testsupport
