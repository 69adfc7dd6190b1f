// The EXIF reader (mdJpegInfo): the EXIF metadata of a JPEG file as text
// lines "Name=Value", one per tag, in the order the tags are met (a
// sub-IFD's lines in place of its pointer tag). It only reads and formats:
// no value is interpreted and nothing is written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tobra {

enum TEndian : int32_t { Little = 0, Big = 1 };

// The kind of IFD being parsed; it picks the name table.
enum TIFD : int32_t { Primary_IFD = 0, Exif_IFD = 1, GPS_IFD = 2, Interop_IFD = 3 };

// The EXIF block being parsed: the bytes of the APP1 segment after its
// length field, and the position of the TIFF header in it. Every offset,
// count and size read from the block is checked against it.
struct TmdExifStream {
  const uint8_t* data = nullptr;
  int64_t size = 0;
  int64_t position = 0;
  TEndian Endian = Big;
  int64_t ExifBase = 0;
  std::vector<int64_t> visited;  // IFD positions already parsed: a loop is refused
  int32_t depth = 0;             // sub-IFDs inside sub-IFDs
};

// Bounds of what one file may add: lines in all, characters of one value.
inline constexpr size_t exifmaxlines = 2048;
inline constexpr size_t exifmaxvalue = 1024;

// True when the file's first APP1 segment holds a readable EXIF structure;
// the lines are appended to list (those appended before a failure stay).
bool ReadExif(const std::string& filename, std::vector<std::string>& list);

// The same for the bytes of an APP1 segment after its length field
// ("Exif", two zero bytes, the TIFF header and what it points to).
bool ReadExifBlock(const uint8_t* data, size_t size, std::vector<std::string>& list);

// Parses the IFD at ExifBase + offset and the IFDs chained after it.
bool ParseIfd(TmdExifStream& stream, uint32_t offset, TIFD kind, std::vector<std::string>& list);

// The tag's name in the table of its kind, or "Unknown " and the tag as
// four upper-case hexadecimal digits.
std::string TagName(TIFD kind, uint16_t tag);

// The text without its characters below 32.
std::string StripControlChars(const std::string& text);

}  // namespace tobra
