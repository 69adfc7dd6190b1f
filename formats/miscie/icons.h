// Icon images as the icon, cursor and icon-library readers share them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tobra {

// One decoded icon image: 4-byte pixels, red, green, blue, transparency
// (0 opaque), rows top first.
struct ticonimage {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// Decodes one icon image (a bitmap information header, its palette, colour
// and mask rows; or a PNG) of size bytes. width and height are the sides
// the icon's directory gives (0 takes them from the image's own header);
// colours the directory's colour count (0 derives it). Every count and row
// is checked against the bytes present. The empty text on success, else
// the reason.
std::string DecodeIconImage(const uint8_t* data, size_t size, int32_t width, int32_t height,
                            int32_t colours, ticonimage& out);

// The frames as the layers of the run's image, as large as the largest,
// each at the top-left corner on a transparent ground, an animation when
// there are several; false with the error set.
bool PutIconFrames(int32_t n, const std::vector<ticonimage>& frames, int32_t zoom);
// Whether the run reads a thumbnail (one frame is enough).
bool IconThumbnail(int32_t n);

}  // namespace tobra
