// Small PNG files for golden images: 8-bit RGBA, written with stored
// (uncompressed) deflate blocks so the tests need no codec library; the
// reader takes the files this writer makes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tobra::testsupport {

bool WritePngRGBA(const std::string& path, int32_t width, int32_t height,
                  const std::vector<uint8_t>& rgba);
bool ReadPngRGBA(const std::string& path, int32_t& width, int32_t& height,
                 std::vector<uint8_t>& rgba);
// "" when equal, else the first differing pixels as "(x,y) want .. got ..".
std::string FirstDifferences(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got,
                             int32_t width, int32_t channels);

}  // namespace tobra::testsupport
