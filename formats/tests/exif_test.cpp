// The EXIF reader: files made with exiftool in both byte orders read as the
// lines exiftool's own dump gives, and hand-made blocks for each rule of
// the formatting and each way a block can be broken.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "formats/jpeg/mdjpeginfo.h"
#include "formats/tests/format_support.h"

namespace tobra {
namespace {

using testing::Output;
using testing::ReadBytes;
using testing::Shell;
using testing::WriteBytes;

// ---- A TIFF structure built by hand ----

struct tentry {
  uint16_t tag, type;
  // Written to the entry as it stands, whatever elements holds, so a case can claim more or fewer
  // values than it supplies.
  uint32_t count;
  std::vector<uint32_t> elements;  // rationals as numerator, denominator pairs
  int32_t ifd = -1;                // a pointer tag: the index of the IFD it points to
};

// The position in the list given to Block is the index that ifd and next refer to, and element 0
// becomes IFD 0 at offset 8.
struct tifd {
  std::vector<tentry> entries;
  int32_t next = -1;  // index of the chained IFD
  // The link written as it stands when next is negative: 0 ends the chain, and another value makes
  // a link to an offset where no IFD was laid out.
  uint32_t rawnext = 0;
};

// Bytes one item of elements takes, not one whole value: a rational gives 4 because its numerator
// and denominator are separate items, so a RATIONAL of count 1 has two items and 8 bytes.
int32_t Size(uint16_t type) {
  return type == 3 ? 2 : type == 4 || type == 9 || type == 11 ? 4 : type == 5 || type == 10 ? 4 : 1;
}

// "Exif", two zero bytes and the TIFF header, IFD 0 at 8, the IFDs in
// order, then the values that do not fit their field.
std::vector<uint8_t> Block(bool little, const std::vector<tifd>& ifds) {
  // Holds the TIFF part alone, so an index into it is the offset that entries and links store; the
  // six bytes of "Exif" go in front at the end.
  std::vector<uint8_t> t;
  // Writes the low n bytes of v in the chosen order and grows t when needed: 42 in two bytes is 2A
  // 00 little-endian and 00 2A big-endian.
  auto put = [&](size_t at, uint32_t v, int32_t n) {
    if (t.size() < at + n) t.resize(at + n);
    for (int32_t i = 0; i < n; ++i) t[at + i] = uint8_t(v >> (8 * (little ? i : n - 1 - i)));
  };
  t = {uint8_t(little ? 'I' : 'M'), uint8_t(little ? 'I' : 'M')};
  put(2, 42, 2);
  put(4, 8, 4);
  // All IFD offsets are worked out before an entry is written, so pointers and links can go
  // forward, back or to the IFD itself. An IFD of one entry takes 2 + 12 + 4 = 18 bytes, so the
  // one after it starts at 8 + 18 = 26.
  std::vector<uint32_t> at;
  uint32_t end = 8;
  for (const tifd& d : ifds) {
    at.push_back(end);
    end += 2 + 12 * uint32_t(d.entries.size()) + 4;
  }
  // Reserves the zeroed tables first, so values appended later land behind the last IFD and a
  // short value leaves zeros in the rest of its field.
  t.resize(end);
  for (size_t k = 0; k < ifds.size(); ++k) {
    const tifd& d = ifds[k];
    put(at[k], uint32_t(d.entries.size()), 2);
    for (size_t i = 0; i < d.entries.size(); ++i) {
      const tentry& e = d.entries[i];
      const size_t p = at[k] + 2 + 12 * i;
      put(p, e.tag, 2), put(p + 2, e.type, 2), put(p + 4, e.count, 4);
      // A pointer entry gets the offset of its IFD and its elements are not used.
      if (e.ifd >= 0) {
        put(p + 8, at[size_t(e.ifd)], 4);
        continue;
      }
      std::vector<uint8_t> bytes;
      for (uint32_t v : e.elements) {
        const size_t q = bytes.size();
        bytes.resize(q + Size(e.type));
        for (int32_t b = 0; b < Size(e.type); ++b)
          bytes[q + b] = uint8_t(v >> (8 * (little ? b : Size(e.type) - 1 - b)));
      }
      // Values of up to four bytes sit in the field itself, starting at its first byte in both
      // byte orders: a big-endian SHORT 6 gives 00 06 00 00. The empty check keeps memcpy from
      // being handed a null pointer.
      if (bytes.size() <= 4) {
        if (!bytes.empty()) std::memcpy(&t[p + 8], bytes.data(), bytes.size());
      } else {
        // The offset has to be stored before the insert, while the size of t is still the place
        // where the value will begin.
        put(p + 8, uint32_t(t.size()), 4);
        t.insert(t.end(), bytes.begin(), bytes.end());
      }
    }
    put(at[k] + 2 + 12 * d.entries.size(), d.next >= 0 ? at[size_t(d.next)] : d.rawnext, 4);
  }
  std::vector<uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
  block.insert(block.end(), t.begin(), t.end());
  return block;
}

// One element per character with no closing zero; a count one higher than the text, as in
// Chars("X") with count 2, takes its zero from the padding of the field.
std::vector<uint32_t> Chars(const std::string& s) { return {s.begin(), s.end()}; }

// Returns what was read even when the read fails, so cases can check the lines that came before
// the fault; ok takes the reader's result.
std::vector<std::string> Lines(const std::vector<uint8_t>& block, bool& ok) {
  std::vector<std::string> lines;
  ok = ReadExifBlock(block.data(), block.size(), lines);
  return lines;
}

TEST(ExifBlock, ValuesAreFormattedByTheirType) {
  // This becomes index 1, reached through tag 34665 of the primary IFD. Negative numbers are
  // stored as their 32-bit pattern and must come back signed.
  const tifd exif = {{
      {33434, 5, 1, {1, 60}},                   // RATIONAL
      {37380, 10, 1, {uint32_t(-1), 3}},        // SRATIONAL
      {36864, 7, 4, Chars("0220")},             // UNDEFINED, inline
      {37500, 7, 6, {0xAB, 0, 1, 2, 3, 0xFF}},  // UNDEFINED at an offset
      {42016, 2, 4,
       Chars("ab\x01"
             "c")},                   // unknown tag; control characters go
      {37382, 5, 2, {1, 2, 3, 4}},    // two fractions
      {37383, 9, 1, {uint32_t(-5)}},  // SLONG in the field
  }};
  const tifd primary = {{
      {271, 2, 4, {'A', 'B', 'C', 0}},  // ASCII with its zero, in the field
      {258, 3, 3, {8, 8, 8}},           // SHORT at an offset
      {530, 3, 2, {2, 1}},              // SHORT pair in the field
      {274, 3, 1, {6}},
      {256, 4, 1, {4000}},
      {34665, 4, 1, {}, 1},
      {305, 2, 0, {}},             // count 0: empty
      {41729, 1, 3, {1, 2, 255}},  // BYTE
  }};
  // The Exif lines stand where the pointer entry was, between ImageWidth and Software. The unknown
  // tag 42016 is named by its hex number, A420, and its byte 01 is dropped from the text.
  const std::vector<std::string> want = {
      "Make=ABC",
      "BitsPerSample=8,8,8",
      "YCbCrSubSampling=2,1",
      "Orientation=6",
      "ImageWidth=4000",
      "ExposureTime=1/60",
      "ExposureBiasValue=-1/3",
      "ExifVersion=30 32 32 30",
      "MakerNote=AB 00 01 02 03 FF",
      "Unknown A420=abc",
      "SubjectDistance=1/2,3/4",
      "MeteringMode=-5",
      "Software=",
      "SceneType=1,2,255",
  };
  for (const bool little : {true, false}) {
    bool ok = false;
    EXPECT_EQ(Lines(Block(little, {primary, exif}), ok), want) << little;
    EXPECT_TRUE(ok);
  }
}

TEST(ExifBlock, ChainsAndSubIfdsFollowTheirRules) {
  const tentry make = {271, 2, 2, Chars("X")};
  const tentry time = {33434, 5, 1, {1, 60}};
  const tentry flt = {37377, 11, 1, {0}};  // FLOAT: a type the reader refuses
  // Tag number 1 here and in interop below: the name must come from the kind of IFD the entry is
  // in, GPSLatitudeRef in one and InteroperabilityIndex in the other.
  const tentry gpsref = {1, 2, 2, Chars("N")};
  const tentry interop = {1, 2, 4, Chars("R98")};
  const struct {
    const char* what;
    std::vector<tifd> ifds;
    // A fault inside a sub-IFD leaves this true and shows as an error line; a fault in IFD 0 or
    // its chain makes it false.
    bool ok;
    // Includes the lines read before a fault. With time, flt, time in the Exif IFD, ExposureTime
    // is expected once, as the entry after the refused type is not read.
    std::vector<std::string> lines;
  } cases[] = {
      {"thumbnail IFD read with the same names",
       {{{make}, 1}, {{{259, 3, 1, {6}}, {282, 5, 1, {72, 1}}}}},
       true,
       {"Make=X", "Compression=6", "XResolution=72/1"}},
      {"sub-IFDs of every kind in place of their pointers",
       {{{{34853, 4, 1, {}, 1}, make, {34665, 4, 1, {}, 2}}},
        {{gpsref}},
        {{time, {40965, 4, 1, {}, 3}}},
        {{interop}}},
       true,
       {"GPSLatitudeRef=N", "Make=X", "ExposureTime=1/60", "InteroperabilityIndex=R98"}},
      {"a bad type ends the Exif IFD, IFD 0 goes on",
       {{{{34665, 4, 1, {}, 1}, make}}, {{time, flt, time}}},
       true,
       {"ExposureTime=1/60", "Exif IFD=[ ERROR ]", "Make=X"}},
      {"a bad type in IFD 0 fails the read", {{{make, flt, make}}}, false, {"Make=X"}},
      {"a next link above 65535 fails", {{{make}, -1, 70000}}, false, {"Make=X"}},
      {"a chain back to IFD 0 is a loop", {{{make}, 0}}, false, {"Make=X"}},
      {"a sub-IFD pointing at its parent is a loop",
       {{{{34665, 4, 1, {}, 1}, make}}, {{time, {34665, 4, 1, {}, 0}}}},
       true,
       {"ExposureTime=1/60", "Exif IFD=[ ERROR ]", "Make=X"}},
      {"a next link past the block fails", {{{make}, -1, 60000}}, false, {"Make=X"}},
  };
  for (const auto& c : cases) {
    for (const bool little : {true, false}) {
      bool ok = false;
      // Lines sets ok here, so this check has to come before the one on ok.
      EXPECT_EQ(Lines(Block(little, c.ifds), ok), c.lines) << c.what;
      EXPECT_EQ(ok, c.ok) << c.what;
    }
  }
}

TEST(ExifBlock, BrokenBlocksAreRefusedWithinTheirBytes) {
  // 39 bytes: 6 of prefix, 8 of header, 18 of IFD and 7 of text. The text is too long for the
  // field and lies last, so losing even one byte cuts the value.
  const std::vector<uint8_t> good = Block(true, {{{{271, 2, 7, Chars("Camera1")}}}});
  bool ok = true;
  EXPECT_EQ(Lines(good, ok), std::vector<std::string>{"Make=Camera1"});
  // Every cut of the block reads inside its bytes and fails or stops.
  for (size_t n = 0; n < good.size(); ++n) {
    // A copy of exactly n bytes, so a read past the cut leaves the allocation, where an address
    // sanitizer can see it, instead of landing in the rest of the good block.
    const std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    ok = true;
    Lines(cut, ok);
    EXPECT_FALSE(ok) << n;
  }
  std::vector<uint8_t> b = good;
  b[6] = 'X';  // byte-order mark
  EXPECT_TRUE(Lines(b, ok).empty());
  EXPECT_FALSE(ok);
  b = good;
  // Byte 8 of the block is byte 2 of the TIFF header, the low half of the little-endian 42.
  b[8] = 43;  // not 42
  Lines(b, ok);
  EXPECT_FALSE(ok);
  b = good;
  b[3] = 'g';  // not "Exif"
  Lines(b, ok);
  EXPECT_FALSE(ok);
  // A count of four thousand million elements is refused, not allocated.
  Lines(Block(false, {{{{37500, 7, 0xFFFFFFFF, {1, 2, 3, 4, 5}}}}}), ok);
  EXPECT_FALSE(ok);
  // A huge IFD gives at most the bound of lines, each value bounded.
  tifd many;
  // The table alone takes 2 + 12 * 4000 + 4 = 48006 bytes, and without a bound it would give 4000
  // lines.
  for (int32_t i = 0; i < 4000; ++i) many.entries.push_back({274, 3, 1, {1}});
  // Written out in full, 3000 bytes as hex pairs with spaces between them would be 8999
  // characters.
  many.entries[0] = {37500, 7, 3000, std::vector<uint32_t>(3000, 0x41)};
  const std::vector<std::string> lines = Lines(Block(true, {many}), ok);
  EXPECT_EQ(lines.size(), exifmaxlines);
  EXPECT_LE(lines[0].size(), std::string("MakerNote=").size() + exifmaxvalue);
}

// ---- Files made with exiftool ----

// The value text of one tag from the bytes exiftool shows for it.
std::string Reference(const std::string& format, const std::vector<uint8_t>& bytes, bool little) {
  // Reads n bytes at the given place in the file's byte order, the reverse of put in Block.
  auto value = [&](size_t at, int32_t n) {
    uint32_t v = 0;
    for (int32_t i = 0; i < n; ++i) v |= uint32_t(bytes[at + i]) << (8 * (little ? i : n - 1 - i));
    return v;
  };
  std::string out;
  auto add = [&](const std::string& e, const char* sep) {
    if (!out.empty()) out += sep;
    out += e;
  };
  if (format == "string") {
    for (uint8_t c : bytes)
      if (c >= 32) out += char(c);
    return out;
  }
  // Each branch moves i on by the size of its own element, so the bytes must be a whole number of
  // elements. A format with no branch returns a text starting with "?", which shows up as a
  // mismatch instead of looping for ever.
  for (size_t i = 0; i < bytes.size();) {
    char hex[3];
    if (format == "int8u") add(std::to_string(bytes[i]), ","), i += 1;
    else if (format == "undef") std::snprintf(hex, 3, "%02X", bytes[i]), add(hex, " "), i += 1;
    else if (format == "int16u") add(std::to_string(value(i, 2)), ","), i += 2;
    else if (format == "int32u") add(std::to_string(value(i, 4)), ","), i += 4;
    else if (format == "int32s") add(std::to_string(int32_t(value(i, 4))), ","), i += 4;
    else if (format == "rational64u")
      add(std::to_string(value(i, 4)) + "/" + std::to_string(value(i + 4, 4)), ","), i += 8;
    else if (format == "rational64s")
      add(std::to_string(int32_t(value(i, 4))) + "/" + std::to_string(int32_t(value(i + 4, 4))),
          ","),
          i += 8;
    else return "?" + format;
  }
  return out;
}

// The number of "|" bars before the text of a dump line: its depth.
size_t Bars(const std::string& line, size_t at) {
  // Bars after the given place, such as those in a value's text, are not counted; a place past the
  // end counts the whole line.
  return size_t(std::count(line.begin(), line.begin() + std::min(at, line.size()), '|'));
}

// The lines our reader should give, from exiftool's verbose dump of the
// file: each tag's directory, number, format and bytes.
std::vector<std::string> ExiftoolLines(const std::string& path, bool& little) {
  std::istringstream dump(Output("exiftool -v3 -u " + path));
  std::vector<std::string> lines;
  // The kind of the directory last opened at each depth, indexed by the depth of its tags; a later
  // directory at the same depth replaces it, and depths beyond 15 share the last slot.
  std::vector<TIFD> kinds(16, Primary_IFD);
  std::string line;
  // inexif skips the dump up to the byte-order line; pointer carries over from a SubDirectory line
  // to the tag line that follows it.
  bool inexif = false, pointer = false;
  while (std::getline(dump, line)) {
    size_t at = 0;
    if (line.find("ExifByteOrder = ") != std::string::npos) {
      little = line.find("= II") != std::string::npos;
      inexif = true;
    } else if (!inexif) {
      continue;
    } else if (line.rfind("JPEG ", 0) == 0) {
      // The next JPEG segment ends the EXIF part, and tags of later segments must not be added.
      break;
    } else if ((at = line.find("+ [")) != std::string::npos &&
               line.find(" directory", at) != std::string::npos) {
      const std::string name = line.substr(at + 3, line.find(" directory", at) - at - 3);
      // A directory's tags are printed one bar deeper than its heading, hence the + 1. Names other
      // than the three listed, such as IFD0 and IFD1, count as primary.
      kinds[std::min<size_t>(Bars(line, at) + 1, 15)] = name == "ExifIFD"      ? Exif_IFD
                                                        : name == "GPS"        ? GPS_IFD
                                                        : name == "InteropIFD" ? Interop_IFD
                                                                               : Primary_IFD;
    } else if (line.find("(SubDirectory) -->") != std::string::npos) {
      pointer = true;
    } else if ((at = line.find("- Tag 0x")) != std::string::npos) {
      const size_t depth = std::min<size_t>(Bars(line, at), 15);
      const uint16_t id = uint16_t(std::stoul(line.substr(at + 8, 4), nullptr, 16));
      // From "(11 bytes, string[11])" this takes size 11 and format "string". Both, and the tag
      // number, must be taken now, because the loop below reuses line for the hex rows.
      const size_t open = line.find('(', at), comma = line.find(" bytes, ", at);
      const size_t size = std::stoul(line.substr(open + 1, comma - open - 1));
      const std::string format = line.substr(comma + 8, line.find('[', comma) - comma - 8);
      std::vector<uint8_t> bytes;
      // Takes the hex rows from the same stream until the value is complete, so the outer loop
      // does not see them; a value of size 0 takes none.
      while (bytes.size() < size && std::getline(dump, line)) {
        std::istringstream hex(line.substr(line.find(": ") + 2));
        std::string pair;
        // Stops at the text column to the right of the hex, whose first word is not a bare hex
        // pair.
        while (hex >> pair && pair.size() == 2 && std::isxdigit(uint8_t(pair[0])) &&
               std::isxdigit(uint8_t(pair[1])) && bytes.size() < size)
          bytes.push_back(uint8_t(std::stoul(pair, nullptr, 16)));
      }
      // A pointer tag gives no line, since the reader puts the lines of its IFD in its place; its
      // bytes still had to be consumed above.
      if (!pointer)
        lines.push_back(TagName(kinds[depth], id) + "=" + Reference(format, bytes, little));
      pointer = false;
    }
  }
  return lines;
}

class ExifFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X's.
    char tmpl[] = "/tmp/tobra-exif-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The error code form does not throw, so a failed removal does not fail the test.
    std::filesystem::remove_all(folder, ec);
  }
  std::string Path(const std::string& file) { return folder + "/" + file; }
  std::string folder;
};

TEST_F(ExifFiles, LinesMatchExiftoolInBothByteOrders) {
  ASSERT_TRUE(Shell("convert -size 16x8 xc:red " + Path("plain.jpg")));
  ASSERT_TRUE(Shell("convert -size 8x8 xc:blue " + Path("thumb.jpg")));
  // -n makes exiftool take raw numbers, such as 6 for the orientation. The thumbnail option is
  // quoted as a whole because the shell would take its "<" as a redirection; the thumbnail brings
  // the chained second IFD into the file.
  const std::string tags =
      " -n -Make='Test Maker' -Model='Model X' -Orientation=6 -XResolution=72"
      " -YResolution=300 -ResolutionUnit=2 -Software=sw -Artist=AB -ExposureTime=0.0166666667"
      " -FNumber=2.8 -ExifVersion=0220 -ISO=200 -DateTimeOriginal='2024:01:02 03:04:05'"
      " -ExposureCompensation=-0.3333333333 -EXIF:Flash=16 -ComponentsConfiguration='1 2 3 0'"
      " -SubjectArea='1 2 3 4' -GPSVersionID='2 2 0 0' -GPSLatitude=48.5 -GPSLatitudeRef=N"
      " -GPSAltitude=12.5 -InteropIndex=R98 '-ThumbnailImage<=" +
      Path("thumb.jpg") + "'";
  std::vector<std::string> first;
  for (const char* order : {"II", "MM"}) {
    const std::string file = Path(std::string(order) + ".jpg");
    ASSERT_TRUE(Shell("exiftool -q -o " + file + tags + " -ExifByteOrder=" + order + " " +
                      Path("plain.jpg")));
    bool little = false;
    const std::vector<std::string> want = ExiftoolLines(file, little);
    // Shows that the file really has the order asked for, so both orders are tested.
    EXPECT_EQ(little, order[0] == 'I');
    // Guards against a dump that failed or was not understood, which would leave too little to
    // compare.
    ASSERT_GE(want.size(), 25u) << order;
    std::vector<std::string> got;
    EXPECT_TRUE(ReadExif(file, got)) << order;
    EXPECT_EQ(got, want) << order;
    // The first order's lines are kept so that the second must give the same text, not just agree
    // with its own dump.
    if (first.empty()) first = got;
    else EXPECT_EQ(got, first);
  }
  EXPECT_NE(std::find(first.begin(), first.end(), "ExposureTime=1/60"), first.end());
  // SubjectArea, tag 9214, has no name in the reader, so a real file covers the unknown form too.
  EXPECT_NE(std::find(first.begin(), first.end(), "Unknown 9214=1,2,3,4"), first.end());
}

TEST_F(ExifFiles, OnlyTheFirstApp1IsExamined) {
  ASSERT_TRUE(Shell("convert -size 16x8 xc:red " + Path("plain.jpg")));
  ASSERT_TRUE(Shell("exiftool -q -o " + Path("exif.jpg") + " -Make=X " + Path("plain.jpg")));
  std::vector<std::string> lines;
  EXPECT_FALSE(ReadExif(Path("plain.jpg"), lines));
  EXPECT_TRUE(ReadExif(Path("exif.jpg"), lines));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Make=X");
  // Another APP1 in front of the EXIF one hides it.
  const std::vector<uint8_t> file = ReadBytes(Path("exif.jpg"));
  // The two bytes of the start-of-image marker, which must stay in front of the added segment.
  std::vector<uint8_t> hidden(file.begin(), file.begin() + 2);
  const std::string xmp = "http://ns.adobe.com/xap/1.0/";
  // The segment length counts its own two bytes, the text and the closing zero, hence size + 3; it
  // is under 256, so the high byte is 0.
  hidden.insert(hidden.end(), {0xFF, 0xE1, 0, uint8_t(xmp.size() + 3)});
  hidden.insert(hidden.end(), xmp.begin(), xmp.end());
  hidden.push_back(0);
  hidden.insert(hidden.end(), file.begin() + 2, file.end());
  WriteBytes(Path("hidden.jpg"), hidden);
  // Drops the lines of the earlier read, or the check for an empty list could fail on them.
  lines.clear();
  EXPECT_FALSE(ReadExif(Path("hidden.jpg"), lines));
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(ReadExif(Path("missing.jpg"), lines));
  // A file cut inside its EXIF segment reads what is there and no further.
  WriteBytes(Path("cut.jpg"), std::vector<uint8_t>(file.begin(), file.begin() + 40));
  EXPECT_FALSE(ReadExif(Path("cut.jpg"), lines));
}

}  // namespace
}  // namespace tobra
