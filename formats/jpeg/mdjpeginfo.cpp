/*
 * Turns the EXIF metadata of a JPEG file into "Name=Value" text lines. ReadExif walks the file's
 * markers to the first APP1 segment and hands its bytes to ReadExifBlock, which checks the
 * signature, picks the byte order and starts ParseIfd at the first directory. ParseIfd follows the
 * chain of directories, and ParseOneIfd formats the entries of one, calling ParseIfd again where
 * an entry points to a sub-directory. One TmdExifStream is shared by the whole walk, so its
 * position is wherever the last read left it and must be set again after each value or
 * sub-directory. A failure returns false up the chain, but lines already added stay in the list.
 */
#include "formats/jpeg/mdjpeginfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/core/os_files.h"
#include "platform/core/little_endian.h"

namespace tobra {
namespace {

// ---- The block as a stream: every read checked against its end ----

bool InBlock(const TmdExifStream& s, int64_t position, int64_t count) {
  // Comparing with size - count, after count <= size is known, keeps the test free of overflow,
  // which position + count would not be for huge offsets.
  return position >= 0 && count >= 0 && count <= s.size && position <= s.size - count;
}

// Loads the bytes as little-endian and swaps them for a big-endian block: 00 2A loads as 0x2A00
// and becomes 42. On failure neither the position nor value changes.
bool ReadWord(TmdExifStream& s, uint32_t& value) {
  if (!InBlock(s, s.position, 2)) return false;
  const uint16_t v = LoadLE16(s.data + s.position);
  value = s.Endian == Little ? v : __builtin_bswap16(v);
  s.position += 2;
  return true;
}

bool ReadDWord(TmdExifStream& s, uint32_t& value) {
  if (!InBlock(s, s.position, 4)) return false;
  const uint32_t v = LoadLE32(s.data + s.position);
  value = s.Endian == Little ? v : __builtin_bswap32(v);
  s.position += 4;
  return true;
}

constexpr const char* hexdigits = "0123456789ABCDEF";

// Fills from the right, lowest four bits first: for 0x001B, i = 0 puts B in out[3] and i = 1 puts
// 1 in out[2], giving "001B".
std::string Hex4(uint16_t tag) {
  std::string out = "0000";
  for (int32_t i = 0; i < 4; ++i) out[3 - i] = hexdigits[(tag >> (4 * i)) & 15];
  return out;
}

struct ttagname {
  uint16_t tag;
  const char* name;
};

// Shared by IFD 0 (and the IFDs chained after it) and the Exif IFD.
constexpr ttagname primarynames[] = {
    {256, "ImageWidth"},
    {257, "ImageLength"},
    {258, "BitsPerSample"},
    {259, "Compression"},
    {262, "PhotometricInterpretation"},
    {270, "ImageDescription"},
    {271, "Make"},
    {272, "Model"},
    {273, "StripOffsets"},
    {274, "Orientation"},
    {277, "SamplesPerPixel"},
    {278, "RowsPerStrip"},
    {279, "StripByteCounts"},
    {282, "XResolution"},
    {283, "YResolution"},
    {284, "PlanarConfiguration"},
    {296, "ResolutionUnit"},
    {301, "TransferFunction"},
    {305, "Software"},
    {306, "DateTime"},
    {315, "Artist"},
    {318, "WhitePoint"},
    {319, "PrimaryChromaticities"},
    {513, "JPEGInterchangeFormat"},
    {514, "JPEGInterchangeFormatLength"},
    {529, "YCbCrCoefficients"},
    {530, "YCbCrSubSampling"},
    {531, "YCbCrPositioning"},
    {532, "ReferenceBlackWhite"},
    {33432, "Copyright"},
    {33434, "ExposureTime"},
    {33437, "FNumber"},
    {34665, "Exif IFD"},
    {34850, "ExposureProgram"},
    {34852, "SpectralSensitivity"},
    {34853, "GPS Info Pointer"},
    {34855, "ISOSpeedRatings"},
    {34856, "OECF"},
    {36864, "ExifVersion"},
    {36867, "DateTimeOriginal"},
    {36868, "DateTimeDigitized"},
    {37121, "ComponentsConfiguration"},
    {37122, "CompressedBitsPerPixel"},
    {37377, "ShutterSpeedValue"},
    {37378, "ApertureValue"},
    {37379, "BrightnessValue"},
    {37380, "ExposureBiasValue"},
    {37381, "MaxApertureValue"},
    {37382, "SubjectDistance"},
    {37383, "MeteringMode"},
    {37384, "LightSource"},
    {37385, "Flash"},
    {37386, "FocalLength"},
    {37500, "MakerNote"},
    {37510, "UserComment"},
    {37520, "SubSecTime"},
    {37521, "SubSecTimeOriginal"},
    {37522, "SubSecTimeDigitized"},
    {40960, "FlashPixVersion"},
    {40961, "ColorSpace"},
    {40962, "PixelXDimension"},
    {40963, "PixelYDimension"},
    {40965, "Interoperability IFD Pointer"},
    {41483, "FlashEnergy"},
    {41484, "SpatialFrequencyResponse"},
    {41486, "FocalPlaneXResolution"},
    {41487, "FocalPlaneYResolution"},
    {41488, "FocalPlaneResolutionUnit"},
    {41492, "SubjectLocation"},
    {41493, "ExposureIndex"},
    {41495, "SensingMethod"},
    {41728, "FileSource"},
    {41729, "SceneType"},
    {41730, "CFAPattern"},
    {41985, "CustomRendered"},
    {41986, "ExposureMode"},
    {41987, "WhiteBalance"},
    {41988, "DigitalZoomRatio"},
    {41989, "FocalLengthIn35mmFilm"},
    {41990, "ScreenCaptureType"},
    {41991, "GainControl"},
    {41992, "Contrast"},
    {41993, "Saturation"},
    {41994, "Sharpness"},
    {41995, "DeviceSettingDescription"},
    {41996, "SubjectDistanceRange"},
};
// Pins the number of rows, so one lost or doubled in an edit stops the build.
static_assert(std::size(primarynames) == 86);

// The index is the tag itself, so the order is fixed: a name inserted or removed in the middle
// would rename every tag after it.
constexpr const char* gpsnames[] = {
    "GPSVersionID",       "GPSLatitudeRef",
    "GPSLatitude",        "GPSLongitudeRef",
    "GPSLongitude",       "GPSAltitudeRef",
    "GPSAltitude",        "GPSTimeStamp",
    "GPSSatellites",      "GPSStatus",
    "GPSMeasureMode",     "GPSDOP",
    "GPSSpeedRef",        "GPSSpeed",
    "GPSTrackRef",        "GPSTrack",
    "GPSImgDirectionRef", "GPSImgDirection",
    "GPSMapDatum",        "GPSDestLatitudeRef",
    "GPSDestLatitude",    "GPSDestLongitudeRef",
    "GPSDestLongitude",   "GPSDestBearingRef",
    "GPSDestBearing",     "GPSDestDistanceRef",
    "GPSDestDistance",
};
static_assert(std::size(gpsnames) == 27);

constexpr ttagname interopnames[] = {
    {1, "InteroperabilityIndex"}, {2, "InteroperabilityVersion"}, {4096, "RelatedImageFileFormat"},
    {4097, "RelatedImageWidth"},  {4098, "RelatedImageLength"},
};

// Bytes of one element by type, 0 for a type the reader does not know.
int32_t ElementSize(uint32_t type) {
  // Types missing here, such as 6 or 8, give 0, which makes ParseOneIfd give up the rest of the
  // directory.
  switch (type) {
    case 1:
    case 2:
    case 7: return 1;
    case 3: return 2;
    case 4:
    case 9: return 4;
    case 5:
    case 10: return 8;
    default: return 0;
  }
}

// Elements fit in the 4-byte value field up to this count.
uint32_t InlineCount(uint32_t type) {
  // The 8-byte types 5 and 10 fall to 0: even a single one lies at an offset.
  switch (type) {
    case 1:
    case 2:
    case 7: return 4;
    case 3: return 2;
    case 4:
    case 9: return 1;
    default: return 0;
  }
}

// Empty text means no element has been added yet, which is how the first one goes without a
// separator.
void Append(std::string& text, const std::string& element, const char* separator) {
  if (!text.empty()) text += separator;
  text += element;
}

// The value text of one entry, read at the stream's position; false when
// the elements do not lie inside the block.
bool FormatValue(TmdExifStream& s, uint32_t type, uint32_t count, std::string& text) {
  text.clear();
  if (count == 0) return true;
  // One check covers the whole value, so the reads in the loop below cannot fail and their results
  // are ignored. The 64-bit product cannot overflow: a 32-bit count times at most 8.
  if (!InBlock(s, s.position, int64_t(count) * ElementSize(type))) return false;
  if (type == 2) {
    std::string chars(reinterpret_cast<const char*>(s.data + s.position), count);
    s.position += count;
    text = StripControlChars(chars);
    if (text.size() > exifmaxvalue) text.resize(exifmaxvalue);
    return true;
  }
  // Stops once the text is long enough, so a large count costs little. The position may then be in
  // the middle of the value; the caller sets it again.
  for (uint32_t i = 0; i < count && text.size() < exifmaxvalue; ++i) {
    uint32_t a = 0, b = 0;
    switch (type) {
      case 1: Append(text, std::to_string(s.data[s.position++]), ","); break;
      case 7: {
        const uint8_t v = s.data[s.position++];
        // The braces build a two-character string, so byte 0x3F becomes "3F".
        Append(text, {hexdigits[v >> 4], hexdigits[v & 15]}, " ");
        break;
      }
      case 3: ReadWord(s, a), Append(text, std::to_string(a), ","); break;
      case 4: ReadDWord(s, a), Append(text, std::to_string(a), ","); break;
      case 9: ReadDWord(s, a), Append(text, std::to_string(int32_t(a)), ","); break;
      case 5:
        // The comma operator fixes the order: the numerator is read first, then the denominator.
        ReadDWord(s, a), ReadDWord(s, b);
        Append(text, std::to_string(a) + "/" + std::to_string(b), ",");
        break;
      case 10:
        ReadDWord(s, a), ReadDWord(s, b);
        Append(text, std::to_string(int32_t(a)) + "/" + std::to_string(int32_t(b)), ",");
        break;
      default: return false;
    }
  }
  // The last element added may have passed the limit, so the text is cut once more.
  if (text.size() > exifmaxvalue) text.resize(exifmaxvalue);
  return true;
}

// Lines beyond the limit are dropped silently; the parsing loops test the list's size themselves
// to stop early.
void AddLine(std::vector<std::string>& list, std::string line) {
  if (list.size() < exifmaxlines) list.push_back(std::move(line));
}

// One IFD without the IFDs chained after it; next gets the link.
bool ParseOneIfd(TmdExifStream& s, int64_t start, TIFD kind, std::vector<std::string>& list,
                 uint32_t& next) {
  s.position = start;
  uint32_t n = 0;
  if (!ReadWord(s, n)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    // A full list ends the parse as a success; next is still 0, so the chain ends too.
    if (list.size() >= exifmaxlines) return true;
    const int64_t entry = s.position;
    uint32_t tag = 0, type = 0, count = 0, field = 0;
    if (!ReadWord(s, tag) || !ReadWord(s, type) || !ReadDWord(s, count) || !ReadDWord(s, field))
      return false;
    if (!ElementSize(type)) return false;  // the rest of this IFD is not read
    std::string text;
    // An inline value is read again from its bytes at entry + 8 instead of being taken from field,
    // because short elements sit at the front of the four bytes. A big-endian 00 01 00 00 of type
    // 3 gives 1 this way, while field holds 65536. Otherwise field counts from the TIFF header:
    // three words with field 200 are read at 206 when ExifBase is 6.
    s.position = count <= InlineCount(type) ? entry + 8 : s.ExifBase + int64_t(field);
    if (!FormatValue(s, type, count, text)) return false;
    // The three pointer tags are recognised in every kind of IFD; their
    // sub-IFD's lines stand in for them.
    if (tag == 34665 || tag == 34853 || tag == 40965) {
      // The sub-directory's place comes from field, whatever type and count the entry gives. If it
      // fails, the error line follows the lines it had already added.
      const TIFD sub = tag == 34665 ? Exif_IFD : tag == 34853 ? GPS_IFD : Interop_IFD;
      if (!ParseIfd(s, field, sub, list))
        AddLine(list, TagName(kind, uint16_t(tag)) + "=[ ERROR ]");
    } else {
      AddLine(list, TagName(kind, uint16_t(tag)) + "=" + text);
    }
    // Entries are 12 bytes each; formatting a value or parsing a sub-directory has moved the
    // position elsewhere.
    s.position = entry + 12;
  }
  // After n entries the position is start + 2 + 12 * n, where the link lies. A directory cut off
  // before its link counts as failed.
  return ReadDWord(s, next);
}

}  // namespace

std::string StripControlChars(const std::string& text) {
  std::string out;
  // The cast matters where char is signed: bytes from 128 up would be negative and be dropped with
  // the control characters.
  for (const char c : text)
    if (uint8_t(c) >= 32) out += c;
  return out;
}

std::string TagName(TIFD kind, uint16_t tag) {
  if (kind == Primary_IFD || kind == Exif_IFD) {
    for (const ttagname& t : primarynames)
      if (t.tag == tag) return t.name;
  } else if (kind == GPS_IFD) {
    // The bound is 27, so tag 27 falls through to "Unknown 001B".
    if (tag < std::size(gpsnames)) return gpsnames[tag];
  } else if (kind == Interop_IFD) {
    for (const ttagname& t : interopnames)
      if (t.tag == tag) return t.name;
  }
  return "Unknown " + Hex4(tag);
}

bool ParseIfd(TmdExifStream& s, uint32_t offset, TIFD kind, std::vector<std::string>& list) {
  // Sub-IFDs nest through the entries; the chain of next links is walked
  // here. An IFD met a second time is a loop and fails like a bad offset.
  if (s.depth >= 8) return false;
  // Counts nesting only, not the links of a chain; the exits below break out of the loop so that
  // the count is taken back.
  ++s.depth;
  bool result = true;
  for (;;) {
    const int64_t start = s.ExifBase + int64_t(offset);
    if (std::find(s.visited.begin(), s.visited.end(), start) != s.visited.end()) {
      result = false;
      break;
    }
    // Recorded before parsing, so a directory that points to itself is caught. The list lasts for
    // the whole block, so a second pointer to the same directory fails as well.
    s.visited.push_back(start);
    uint32_t next = 0;
    if (!ParseOneIfd(s, start, kind, list, next)) {
      result = false;
      break;
    }
    if (list.size() >= exifmaxlines || next == 0) break;
    // A segment's 16-bit length keeps it below this size, so such a link cannot lie inside it.
    if (next > 65535) {
      result = false;
      break;
    }
    offset = next;  // IFD 1 (the thumbnail's) is read with the same names
  }
  --s.depth;
  return result;
}

bool ReadExifBlock(const uint8_t* data, size_t size, std::vector<std::string>& list) {
  static const uint8_t signature[6] = {'E', 'x', 'i', 'f', 0, 0};
  // The 14 bytes are the 6 of the signature and the 8 of the TIFF header; testing the size first
  // keeps the comparison inside the data.
  if (size < 14 || std::memcmp(data, signature, 6) != 0) return false;
  TmdExifStream s;
  s.data = data;
  s.size = int64_t(size);
  // Offsets in the block count from the byte order mark after the signature: a first offset of 8
  // means position 14.
  s.ExifBase = 6;
  if (data[6] == 'I' && data[7] == 'I') s.Endian = Little;
  else if (data[6] == 'M' && data[7] == 'M') s.Endian = Big;
  else return false;
  s.position = 8;
  uint32_t magic = 0, first = 0;
  if (!ReadWord(s, magic) || magic != 42 || !ReadDWord(s, first)) return false;
  return ParseIfd(s, first, Primary_IFD, list);
}

bool ReadExif(const std::string& filename, std::vector<std::string>& list) {
  // The deleter closes the file on every return below.
  std::unique_ptr<FILE, int (*)(FILE*)> f(OpenRegularFile(filename), std::fclose);
  if (!f) return false;
  uint8_t b[4];
  if (std::fread(b, 1, 2, f.get()) != 2 || b[0] != 0xFF || b[1] != 0xD8) return false;
  // The markers up to the first APP1; only that one is examined.
  for (;;) {
    if (std::fread(b, 1, 2, f.get()) != 2 || b[0] != 0xFF || b[1] == 0xD9) return false;
    const uint8_t code = b[1];
    if (std::fread(b, 1, 2, f.get()) != 2) return false;
    // The length is big-endian and includes its own two bytes: 00 10 is 16, leaving 14 to skip.
    // Below 2 the skip would go backwards.
    const int32_t length = b[0] << 8 | b[1];
    if (length < 2) return false;
    if (code == 0xE1) {
      // The segment as far as the file holds it: the parser checks every
      // offset against what is there.
      std::vector<uint8_t> block(size_t(length - 2));
      // Shrinks the block to the bytes actually read, so a truncated file never shows the parser
      // the zero filling.
      block.resize(std::fread(block.data(), 1, block.size(), f.get()));
      return ReadExifBlock(block.data(), block.size(), list);
    }
    if (std::fseek(f.get(), length - 2, SEEK_CUR) != 0) return false;
  }
}

}  // namespace tobra
