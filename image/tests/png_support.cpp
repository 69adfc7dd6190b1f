/*
 * Writes 8-bit RGBA pixels as a PNG, reads such a file back, and describes where two pixel buffers
 * differ. The writer puts a zero filter byte before each row, wraps the rows in stored deflate
 * blocks inside a zlib stream, and frames that as one IDAT chunk. The reader undoes these steps in
 * reverse order and returns false on a compressed block, another row filter or another pixel
 * format, so the two functions must change together.
 */
#include "image/tests/png_support.h"

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tobra::testsupport {
namespace {

// Table-driven CRC-32, low bit first, with the table built once on first use. The result lacks the
// final inversion, which Chunk applies, so it can be passed back as c to continue over more bytes.
uint32_t Crc(const uint8_t* p, size_t n, uint32_t c = 0xFFFFFFFFu) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c;
}

void Be32(std::vector<uint8_t>& o, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) o.push_back(uint8_t(v >> s));
}
uint32_t GetBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The length counts the data alone, while the CRC covers type and data; an empty IEND is thus 12
// bytes.
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  Be32(out, uint32_t(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  Be32(out, Crc(body.data(), body.size()) ^ 0xFFFFFFFFu);
}

}  // namespace

bool WritePngRGBA(const std::string& path, int32_t width, int32_t height,
                  const std::vector<uint8_t>& rgba) {
  if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * height * 4) return false;
  std::vector<uint8_t> raw;
  for (int32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    raw.insert(raw.end(), rgba.begin() + size_t(y) * width * 4,
               rgba.begin() + size_t(y + 1) * width * 4);
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  uint32_t a = 1, b = 0;
  // Adler-32 of the unpacked bytes; reducing at each step keeps both sums far from overflow.
  for (uint8_t v : raw) a = (a + v) % 65521, b = (b + a) % 65521;
  // A stored block holds at most 65535 bytes, and only the last has its final bit set: 200 by 100
  // pixels make 80100 raw bytes, in blocks of 65535 and 14565.
  for (size_t at = 0; at < raw.size() || at == 0;) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back(uint8_t(n)), z.push_back(uint8_t(n >> 8));
    z.push_back(uint8_t(~n)), z.push_back(uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    at += n;
    if (n == 0) break;
  }
  // The checksum goes high byte first, unlike the block lengths.
  Be32(z, (b << 16) | a);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  Be32(ihdr, uint32_t(width));
  Be32(ihdr, uint32_t(height));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  Chunk(out, "IHDR", ihdr);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", {});
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  return bool(f);
}

bool ReadPngRGBA(const std::string& path, int32_t& width, int32_t& height,
                 std::vector<uint8_t>& rgba) {
  std::ifstream f(path, std::ios::binary);
  const std::vector<uint8_t> in((std::istreambuf_iterator<char>(f)), {});
  if (in.size() < 8 + 25 || std::memcmp(in.data() + 1, "PNG", 3) != 0) return false;
  std::vector<uint8_t> z;
  size_t at = 8;
  width = height = 0;
  while (at + 12 <= in.size()) {
    const uint32_t n = GetBe32(&in[at]);
    if (at + 12 + n > in.size()) return false;
    const uint8_t* type = &in[at + 4];
    const uint8_t* data = &in[at + 8];
    if (!std::memcmp(type, "IHDR", 4)) {
      if (n != 13 || data[8] != 8 || data[9] != 6) return false;
      width = int32_t(GetBe32(data)), height = int32_t(GetBe32(data + 4));
    } else if (!std::memcmp(type, "IDAT", 4)) {
      z.insert(z.end(), data, data + n);
    }
    at += 12 + n;
  }
  // A file without IHDR still has width 0 and fails here; the two bytes are the zlib header
  // skipped below.
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || z.size() < 2) return false;
  std::vector<uint8_t> raw;
  size_t p = 2;
  for (;;) {
    // Five bytes hold the block's flags, length and complement; they must be present before the
    // flags and length are read.
    if (p + 5 > z.size() || (z[p] & 6) != 0) return false;  // stored blocks only
    const bool last = z[p] & 1;
    const size_t n = z[p + 1] | size_t(z[p + 2]) << 8;
    if (p + 5 + n > z.size()) return false;
    raw.insert(raw.end(), z.begin() + p + 5, z.begin() + p + 5 + n);
    p += 5 + n;
    if (last) break;
  }
  const size_t stride = size_t(width) * 4 + 1;
  // An exact size keeps each row's slice below inside raw.
  if (raw.size() != stride * height) return false;
  rgba.clear();
  for (int32_t y = 0; y < height; ++y) {
    if (raw[y * stride] != 0) return false;
    rgba.insert(rgba.end(), raw.begin() + y * stride + 1, raw.begin() + (y + 1) * stride);
  }
  return true;
}

std::string FirstDifferences(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got,
                             int32_t width, int32_t channels) {
  if (want.size() != got.size()) return "sizes differ";
  std::string out;
  int shown = 0;
  for (size_t i = 0; i < want.size() && shown < 5; i += channels) {
    if (std::memcmp(&want[i], &got[i], channels) == 0) continue;
    // Turns the byte index into a position: with width 3 and 4 channels, i = 20 is pixel 5, at
    // (2,1).
    const size_t px = i / channels;
    out += "(" + std::to_string(px % width) + "," + std::to_string(px / width) + ") want";
    for (int c = 0; c < channels; ++c) out += " " + std::to_string(want[i + c]);
    out += " got";
    for (int c = 0; c < channels; ++c) out += " " + std::to_string(got[i + c]);
    out += "; ";
    ++shown;
  }
  return out;
}

}  // namespace tobra::testsupport
