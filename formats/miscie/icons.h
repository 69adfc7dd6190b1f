// Icon images as the icon, cursor and icon-library readers share them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tobra {

// One decoded icon image: 4-byte pixels, red, green, blue, transparency
// (0 opaque), rows top first.
struct ticonimage {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// Where the parts of one icon image lie (a bitmap information header, its
// palette, colour and mask rows; or a PNG) and the sides it decodes to,
// every count and row checked against size; only the first 40 bytes are
// looked at, so a reader can plan an image from its head alone.
struct ticonlayout {
  bool png = false;
  int32_t width = 0, height = 0;  // the decoded sides
  int32_t depth = 0, colours = 0;
  uint32_t headersize = 0;
  int64_t colourrow = 0, maskrow = 0;
  bool masked = false;
  uint64_t used = 0;  // the bytes the image takes from its start
};
// The layout of size bytes at data. width and height are the sides the
// icon's directory gives (0 takes them from the image's own header);
// colours the directory's colour count (0 derives it). The empty text on
// success, else the reason.
std::string IconLayout(const uint8_t* data, size_t size, int32_t width, int32_t height,
                       int32_t colours, ticonlayout& out);

// Decodes one icon image as IconLayout describes it; the empty text on
// success, else the reason.
std::string DecodeIconImage(const uint8_t* data, size_t size, int32_t width, int32_t height,
                            int32_t colours, ticonimage& out);

// One frame to read: where its bytes lie in the reader's source, what its
// directory says, and its layout (width 0: a frame that stays transparent).
struct ticonplan {
  uint64_t offset = 0, size = 0;
  int32_t dirwidth = 0, dirheight = 0, colours = 0;
  ticonlayout layout;
};
// The bytes of plan k as the reader holds them; empty when they cannot be
// read.
using ticonfetch = std::string_view (*)(void* context, const ticonplan& plan);

// The text of a file whose frames point at the same bytes: no real file
// shares them, and sharing would let a few kilobytes open as gigabytes.
inline constexpr const char* iconsharedtext =
    "The icon images of this file share their data: the file is damaged.";
// Whether two of the frames take the same bytes of their source.
bool IconPlansOverlap(const std::vector<ticonplan>& plans);

// The frames as the layers of the run's image, as large as the largest,
// each at the top-left corner on a transparent ground, an animation when
// there are several: the layers are weighed against the budget before any
// frame is decoded, then each frame is decoded and stored in turn (a quit
// ends the loop). strict: a frame that does not decode ends the read with
// its reason, else it stays transparent. false with the error set.
bool PutIconFrames(int32_t n, const std::vector<ticonplan>& plans, int32_t zoom, ticonfetch fetch,
                   void* context, bool strict);
// Whether the run reads a thumbnail (one frame is enough).
bool IconThumbnail(int32_t n);

}  // namespace tobra
