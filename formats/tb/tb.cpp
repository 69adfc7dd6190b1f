/*
 * Reads and writes .tb images: a gzip stream holding a 28-byte header and a chain of records, each
 * led by a four-character id and a size, up to an end record. ReadImageFile hands each id to a
 * method of treadrun, which fills the image in place; masks, effects and texts go to the layer
 * read last, so record order matters. WriteTob sends the same records through twriterun. Both
 * sides share the offset tables below. The image is marked in use, or unmodified, only after the
 * stream has closed without error.
 */
#include "formats/tb/tb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/os_files.h"
#include "formats/formatmodule.h"
#include "formats/jpeg/mdjpeginfo.h"
#include "helpers/pixel_layouts.h"
#include "image/memory.h"

namespace tobra {
namespace {

// Stored least significant byte first, so the unpacked stream starts with 74 20 12 77 in
// hexadecimal.
constexpr uint32_t tbmagic = 0x77122074;
// The named fields end at byte 24; the last four bytes are written as zeros and ignored when read.
constexpr int32_t tbheadersize = 28;
// Bounds of the counts a file names: far above what the editor makes, low
// enough that a hostile count cannot ask for unbounded memory.
constexpr int32_t tbmaxprofile = 64 << 20;
// At 256 bytes a line this allows 256 MB of lines.
constexpr int32_t tbmaxhtmllines = 1 << 20;
// For one effect; at four bytes a parameter this is 256 kB.
constexpr int32_t tbmaxeffectparams = 1 << 16;
constexpr int32_t tbmaxeffects = 1024;
constexpr int32_t tbmaxexif = 1 << 16;
// Bounds the characters of one text and the points of one map. A character takes 52 bytes in the
// file, so a full text is about 54.5 MB.
constexpr int32_t tbmaxlist = 1 << 20;
constexpr int32_t tbmaxfonts = 1 << 16;
constexpr int32_t tbmaxtexts = 1 << 16;
constexpr int32_t tbmaxrecords = 1 << 20;  // maps, slices or notes
// The page tables of the blank blocks one read may make: 32 MB of them
// stand for 27 GB of blank layers, twenty-six of the largest RGB ones.
constexpr int64_t tbmaxpagetables = int64_t(32) << 20;

// Added to image names, authors, layer names and the short fields of notes by ScrambleString.
// Another key would make those fields unreadable in files that already exist.
const std::string scramblekey = "k7Tb!";
const char* const creator = "Tobra v1.0/Win32";
// The reader gives this message for refused counts and failed allocations too, not only for bad
// compressed data.
const char* const corrupt = "Error while decompressing data, file is corrupt.";
// Profile states that need no colour transform.
constexpr int32_t profilestatenone = 0;
constexpr int32_t profilestatesame = 3;  // image and monitor profiles equal
const char* const diskfull = "Error writing to file, disk may be full.";
const char* const toomanypixels =
    "Not enough memory to open the image: its layers declare more pixels than the file holds "
    "and the memory budget allows.";

// Record sizes, head included; the head is the id and the size.
constexpr int32_t headsize = 8;
// Sizes in the file, not of C++ structs: a record ends where its last field ends, as in imgd,
// where notecount at 977 takes four bytes and makes 981. The reader takes exactly this many bytes
// per record, so a changed size makes existing files unreadable.
enum : int32_t {
  imgdsize = 981,
  exifsize = 12,
  seldsize = 24,
  htmlsize = 12,
  laydsize = 121,
  masksize = 24,
  effcsize = 17,
  textsize = 49,
  mapdsize = 20,
  slcdsize = 1084,
  notesize = 316,
  fendsize = 8,
};

// Field offsets of the file's records, head included: the reader and the
// writer take every field's place from here.
namespace headerfield {
constexpr int32_t magic = 0, size = 4, version = 8, subversion = 10, width = 12, height = 16,
                  rows = 20;
}
namespace imgdfield {
// Fields lie back to back without alignment: profile takes 256 bytes from 457, so profile2 starts
// at 713 and profilesize at 969. The reader ignores the stored counts of layers, maps, slices and
// notes, because its lists grow as the records arrive.
constexpr int32_t width = 8, height = 12, creator = 16, name = 272, author = 336, resolutionx = 400,
                  resolutiony = 404, created = 408, layercount = 412, currentlayer = 414,
                  mapcount = 420, currentmap = 424, slicecount = 428, currentslice = 432,
                  markerx = 436, markery = 440, animation = 444, colormode = 445, selection = 446,
                  channels = 447, channelsize = 449, pixelsize = 451, profilestate = 453,
                  profile = 457, profile2 = 713, profilesize = 969, padchannels = 973,
                  padsize = 975, notecount = 977;
}
namespace exiffield {
constexpr int32_t count = 8;
}
// The EXIF block an image was opened with ("Exif", two zero bytes, the TIFF
// data) travels after the text entries as entries of this name, each value
// the next 255 of its bytes as they stand: the text entries are what a
// reader shows, the block what a JPEG is written with again.
const std::string exifblockname = "Exif block";
// The most that the one length byte of an entry can express.
constexpr int64_t exifblockpart = 255;
// The lower bound is the six signature bytes plus the eight of a TIFF header. The upper one is
// 65,535 less the two bytes that a JPEG segment's length counts for itself.
constexpr int32_t exifblockmin = 14, exifblockmax = 65533;  // what an APP1 segment holds
constexpr uint8_t exifsignature[6] = {'E', 'x', 'i', 'f', 0, 0};
namespace seldfield {  // also the "mask" record
// For a mask, x and y are written from the layer but not read back: a mask has no place of its
// own.
constexpr int32_t width = 8, height = 12, x = 16, y = 20;
}
namespace htmlfield {
constexpr int32_t count = 8;
}
namespace laydfield {
// The reader uses bytes only to tell whether pixels follow, and takes their amount from the sides.
// It does not use mask, version and effects; the records that follow decide.
constexpr int32_t bytes = 8, width = 12, height = 16, x = 20, y = 24, name = 28, transparency = 92,
                  blendmode = 93, kind = 97, mask = 98, maskenabled = 99, visible = 100,
                  colortag = 101, textsize = 102, flags = 106, version = 111, effects = 113,
                  expanded = 117;
}
namespace effcfield {
constexpr int32_t kind = 8, enabled = 12, count = 13;
}
namespace textfield {
// fontdata and chardata repeat the two counts as byte sizes: 2 fonts need 512 there and 3
// characters 156, or the reader refuses the record.
constexpr int32_t version = 8, fonts = 12, chars = 16, fontdata = 20, chardata = 24, area = 28,
                  dynamic = 44, thumbsize = 45;
}
// One font of a text record (256 bytes) and one character (52 bytes).
namespace fontfield {
// Bytes 200 to 207 have no name here. They are the place of two program references, written as
// zeros and skipped by the reader.
constexpr int32_t size = 256, family = 0, style = 128, stylenumber = 192, pointsize = 196,
                  reserved = 208;
}
namespace glyphfield {
constexpr int32_t size = 52, character = 0, colour = 2, kerning = 6, leading = 8, baseline = 10,
                  font = 12, width = 14, height = 16, reserved = 18, bearingx = 20, bearingy = 24,
                  advancex = 28, advancey = 32, angle = 36, linewidth = 40, lineheight = 42,
                  left = 44, top = 46, right = 48, bottom = 50;
}
namespace mapdfield {
constexpr int32_t kind = 8, points = 12, texts = 16;
}
namespace slcdfield {
// The colour table has 256 entries of four bytes, so it runs from 40 to 1063. Only three bytes of
// an entry are used.
constexpr int32_t x1 = 8, y1 = 12, x2 = 16, y2 = 20, texts = 24, value = 28, colors = 32,
                  transparentindex = 36, colortable = 40, palettesize = 1064, palettekind = 1066,
                  dithermethod = 1068, transparency = 1070, mattecolor = 1072, ditheramount = 1076,
                  webformat = 1078, params = 1080;
}
// One option parameter of a slice (40 bytes, its values after it).
namespace optparamfield {
constexpr int32_t size = 40, caption = 0, kind = 32, count = 36;
}
namespace notefield {
// data and extra are the byte lengths of two blocks that follow the record in that order. author
// is a 256-byte string field and shorttext one of 16.
constexpr int32_t data = 8, open = 12, x1 = 16, y1 = 20, x2 = 24, y2 = 28, colour = 32, author = 36,
                  shorttext = 292, extra = 308, value = 312;
}

// The fifth byte of key is the closing zero, which lets BlendModeFromKey compare it as text.
struct tblendkey {
  int32_t mode;
  char key[5];
};
// A key must have exactly four characters, hence the space after hue, because BlendModeKey copies
// four bytes. A mode without a row, such as 2 or 12, is written as four zeros, and the layer read
// back keeps the mode it was created with.
constexpr tblendkey blendkeys[] = {
    {1, "norm"},  {3, "mult"},  {4, "scrn"},  {5, "colr"},  {6, "over"},  {7, "diff"},
    {8, "negt"},  {9, "excl"},  {10, "avrg"}, {11, "chss"}, {13, "lght"}, {14, "drkn"},
    {15, "sftl"}, {16, "hrdl"}, {17, "dodg"}, {18, "burn"}, {20, "refl"}, {21, "glow"},
    {22, "frez"}, {23, "heat"}, {24, "addt"}, {25, "subs"}, {26, "intr"}, {27, "stmp"},
    {29, "hue "}, {30, "satr"}, {31, "lumi"},
};

tformatstate& module = formatstates[formattb];
tplgsdk& sdk = module.sdk;
tformatrun& current = module.run;  // the file and image of the call

// These helpers work byte by byte in little-endian order, so neither the machine's byte order nor
// an odd address matters; profilestate, for one, sits at offset 453.
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t GetInt(const uint8_t* p) { return int32_t(Get32(p)); }
// The bits are copied unchanged with memcpy; reading the bytes through a float pointer would break
// the aliasing and alignment rules.
float GetSingle(const uint8_t* p) {
  const uint32_t v = Get32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void PutSingle(uint8_t* p, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  Put32(p, v);
}
// A string[size - 1] field: length byte and characters, zeros after.
void PutStr(uint8_t* p, int32_t size, const std::string& text) {
  // One byte of the field is the length, so a 64-byte field holds 63 characters and a longer text
  // is cut. The size must not exceed 256, or the length would not fit its byte.
  const size_t len = std::min<size_t>(text.size(), size_t(size - 1));
  std::memset(p, 0, size_t(size));
  p[0] = uint8_t(len);
  std::memcpy(p + 1, text.data(), len);
}
// The text of a string field, cut to keep characters.
std::string GetStr(const uint8_t* p, int32_t size, size_t keep) {
  // The length byte comes from the file and may claim more than the field holds: 200 in a 64-byte
  // field is cut to 63, and then to keep if that is less.
  const size_t len = std::min<size_t>({p[0], size_t(size - 1), keep});
  return std::string(reinterpret_cast<const char*>(p + 1), len);
}
void PutHead(uint8_t* p, const char* id, int32_t size) {
  std::memcpy(p, id, 4);
  Put32(p + 4, uint32_t(size));
}
// A zero-terminated record field as text, and back (cut to fit, zeros after).
std::string FieldText(const char* field, size_t size) {
  // A field filled to its last byte has no closing zero; strnlen then stops at size instead of
  // running on.
  return std::string(field, strnlen(field, size));
}
void SetField(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  // At most size - 1 bytes are copied, so the last byte keeps its zero from the memset.
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// A row's planes (channels planes of width values of cs bytes each) and its
// interleaved pixels (ps bytes a pixel, value c at c x cs), both ways.
template <int cs>
void PlanesToPixels(const uint8_t* planes, uint8_t* row, int32_t width, int32_t channels,
                    int32_t ps) {
  // With two-byte values, two channels, four bytes a pixel and a width of 3, plane 1 starts at
  // byte 6. Its value for pixel 1 is read at 6 + 2 = 8 and lands at 2 + 4 = 6 in the row. Pad
  // bytes of the row are not touched.
  for (int32_t c = 0; c < channels; ++c) {
    const uint8_t* src = planes + int64_t(c) * width * cs;
    uint8_t* dst = row + c * cs;
    for (int32_t x = 0; x < width; ++x) std::memcpy(dst + int64_t(x) * ps, src + x * cs, cs);
  }
}
template <int cs>
void PixelsToPlanes(const uint8_t* row, uint8_t* planes, int32_t width, int32_t channels,
                    int32_t ps) {
  // The inverse of PlanesToPixels with source and target exchanged; pad bytes are left out, so the
  // file does not hold them.
  for (int32_t c = 0; c < channels; ++c) {
    const uint8_t* src = row + c * cs;
    uint8_t* dst = planes + int64_t(c) * width * cs;
    for (int32_t x = 0; x < width; ++x) std::memcpy(dst + x * cs, src + int64_t(x) * ps, cs);
  }
}
// Chooses the copy by value size, so that memcpy has a constant length in the inner loop. A cs
// other than 1 or 2 is handled as 4; ValidLayout has matched it with a known layout before a
// file's rows get here.
void ToPixels(const uint8_t* planes, uint8_t* row, int32_t width, int32_t channels, int32_t cs,
              int32_t ps) {
  if (cs == 1 && channels == 4 && ps == 4) {
    // The common 8-bit RGB and Lab case, in one pass.
    const uint8_t *p0 = planes, *p1 = p0 + width, *p2 = p1 + width, *p3 = p2 + width;
    for (int32_t x = 0; x < width; ++x) {
      row[4 * x] = p0[x];
      row[4 * x + 1] = p1[x];
      row[4 * x + 2] = p2[x];
      row[4 * x + 3] = p3[x];
    }
  } else if (cs == 1) {
    PlanesToPixels<1>(planes, row, width, channels, ps);
  } else if (cs == 2) {
    PlanesToPixels<2>(planes, row, width, channels, ps);
  } else {
    PlanesToPixels<4>(planes, row, width, channels, ps);
  }
}
// Must take the same branches as ToPixels, as a file written through one is read back through the
// other.
void ToPlanes(const uint8_t* row, uint8_t* planes, int32_t width, int32_t channels, int32_t cs,
              int32_t ps) {
  if (cs == 1 && channels == 4 && ps == 4) {
    uint8_t *p0 = planes, *p1 = p0 + width, *p2 = p1 + width, *p3 = p2 + width;
    for (int32_t x = 0; x < width; ++x) {
      p0[x] = row[4 * x];
      p1[x] = row[4 * x + 1];
      p2[x] = row[4 * x + 2];
      p3[x] = row[4 * x + 3];
    }
  } else if (cs == 1) {
    PixelsToPlanes<1>(row, planes, width, channels, ps);
  } else if (cs == 2) {
    PixelsToPlanes<2>(row, planes, width, channels, ps);
  } else {
    PixelsToPlanes<4>(row, planes, width, channels, ps);
  }
}

// The gz layer's buffer: large enough that a row costs few passes through
// zlib (its default is 8 kB).
constexpr unsigned gzbuffersize = 1 << 18;

// Host blocks of one call, released on every path.
struct tbuffers {
  std::vector<void*> blocks;
  // Gives null when the host has no memory, which callers have to check. The block lives until the
  // whole call ends, so it must not be freed by the caller or stored in the image.
  void* Get(int64_t size) {
    void* p = nullptr;
    sdk.getmem(&p, size);
    if (p) blocks.push_back(p);
    return p;
  }
  ~tbuffers() {
    for (void*& p : blocks) sdk.freemem(&p);
  }
};

// ---- Reading ----

struct treader {
  // Owned by the reader. ReadImageFile closes it itself at the end record and sets it to null, so
  // that the destructor does not close it twice.
  gzFile gz = nullptr;
  int32_t n = 0;
  // Fills the whole buffer or fails: gzread may return less than asked, and 0 at the end of the
  // stream counts as a failure here. A length of 0 succeeds without reading.
  bool Read(void* buffer, int64_t length) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (length > 0) {
      // gzread returns its count as an int, so one request stays at 1 GB, which an int can hold.
      const unsigned part = unsigned(std::min<int64_t>(length, 1 << 30));
      const int got = gzread(gz, p, part);
      if (got <= 0) return false;
      p += got;
      length -= got;
    }
    return true;
  }
  ~treader() {
    if (gz) gzclose(gz);
  }
};

// Also keeps the products of sides far from the 64-bit limit, on which the size calculations below
// rely.
bool ValidSide(int32_t side) { return side >= 1 && side <= FormatMaxSide(module); }

// What the layers, masks and selection of a file may declare in all: what
// its compressed bytes can inflate to (deflate gives at most 1032 bytes a
// byte), and on top the blank blocks whose page tables a share of the
// store's budget pays for (each page of 65,536 bytes has a record that
// never leaves memory, made when its block is). The share is at most
// tbmaxpagetables: with the whole of a large budget, a file of blank
// layers made half a gigabyte of page tables before it was refused.
int64_t DeclaredLimit(int64_t filesize) {
  // Each overflow settles at INT64_MAX and not at a wrapped, possibly negative limit. A file of
  // 968 bytes gets 968 x 1032 = 998,976 bytes from its own size, plus the fixed share for blank
  // blocks.
  int64_t fromfile = 0, fromstore = 0, limit = 0;
  if (__builtin_mul_overflow(std::max<int64_t>(filesize, 0), int64_t(1032), &fromfile))
    fromfile = INT64_MAX;
  // The smaller of the two counts: a small memory budget lowers the share, a large one cannot
  // raise it above tbmaxpagetables.
  const int64_t tables = std::min<int64_t>(memorybudget, tbmaxpagetables);
  if (__builtin_mul_overflow(tables / int64_t(sizeof(tpage)), mempagesize, &fromstore))
    fromstore = INT64_MAX;
  if (__builtin_add_overflow(fromfile, fromstore, &limit)) limit = INT64_MAX;
  return limit;
}

// The image's layout must be one the image model has: a file's channel
// numbers decide the size of every row the reader writes.
bool ValidLayout(int32_t mode, int32_t channels, int32_t channelsize, int32_t pixelsize,
                 int32_t pad) {
  const int32_t index = PixelLayoutIndex(mode, channelsize);
  if (index < 0) return false;
  const tpixellayout& l = pixellayouts[index];
  // A layout's colours do not include transparency, so 8-bit RGB has 3 colours, 4 channels and,
  // without padding, 4 bytes a pixel. The last test ties the file's pad count to the same pixel
  // size.
  return l.channelsize == channelsize && l.colours + 1 == channels && l.pixelsize == pixelsize &&
         pixelsize == (channels + pad) * channelsize;
}

// The state of one read and a method for each record type. A method returns false when the read
// must end, either through Fail, which has set the message, or because Progress was told to stop.
// Blocks meant to last are attached to the image at once; work rows belong to buffers.
struct treadrun {
  treader in;
  tbuffers buffers;
  tplgimage* img = nullptr;
  int32_t n = 0;
  int32_t layer = 0;  // the layer of the most recent "layd"
  bool haveimgd = false;
  bool havehtml = false;
  // Kept here until the end record, because the layers it refers to do not exist yet when imgd is
  // read.
  int32_t currentlayer = 0;
  int32_t rowsdone = 0, rowstotal = 0;
  int64_t declared = 0, declaredlimit = 0;  // bytes of the blocks, DeclaredLimit

  // Returns false so that a method can set the message and leave in one statement.
  bool Fail(const char* text) {
    PluginSetError(&sdk, n, text);
    return false;
  }
  // Counts a block the file asks for before it is made: 2000 blank layers
  // of 16000 x 16000 in a file of 968 bytes ask for 2 TB, whose page tables
  // alone would fill memory.
  bool Declare(int32_t width, int32_t height, int32_t pixelsize) {
    const int64_t bytes = int64_t(width) * height * pixelsize;  // sides and pixel checked
    // The sum is kept over the whole file, so many blocks that would each pass alone are still
    // refused together. Call this before the block is made.
    if (__builtin_add_overflow(declared, bytes, &declared) || declared > declaredlimit)
      return Fail(toomanypixels);
    return true;
  }
  // False, the read ended, once the host asks the module to stop (a quit).
  bool Progress() { return FormatRowProgress(&sdk, n, rowsdone++, rowstotal); }

  // Rows of one byte per pixel into a block.
  bool ByteRows(int32_t handle, int32_t width, int32_t height) {
    auto* row = static_cast<uint8_t*>(buffers.Get(width));
    if (!row) return Fail(corrupt);
    for (int32_t y = 0; y < height; ++y) {
      if (!Progress()) return false;
      if (!in.Read(row, width)) return Fail(corrupt);
      // Row y starts at y x width, with no gap between rows.
      sdk.writeblock(row, width, handle, int64_t(y) * width);
    }
    return true;
  }

  // Reads the image record, which must come before the records that need an image, and may appear
  // only once. The checks on sides, layout and profile size come before the first field of the
  // image is set.
  bool Imgd() {
    uint8_t r[imgdsize];
    // The main loop has already consumed the eight bytes of the head. Reading to r + headsize
    // keeps the field offsets valid; the first eight bytes of r stay unset and must not be used.
    if (!in.Read(r + headsize, imgdsize - headsize)) return Fail(corrupt);
    if (haveimgd) return Fail(corrupt);
    const int32_t width = GetInt(r + imgdfield::width), height = GetInt(r + imgdfield::height);
    const int32_t mode = r[imgdfield::colormode], channels = Get16(r + imgdfield::channels),
                  channelsize = Get16(r + imgdfield::channelsize);
    const int32_t pixelsize = Get16(r + imgdfield::pixelsize),
                  pad = Get16(r + imgdfield::padchannels);
    const int32_t profilesize = GetInt(r + imgdfield::profilesize);
    if (!ValidSide(width) || !ValidSide(height) ||
        !ValidLayout(mode, channels, channelsize, pixelsize, pad) || profilesize < 0 ||
        profilesize > tbmaxprofile)
      return Fail(corrupt);
    img->width = width;
    img->height = height;
    // The text is cut before it is unscrambled. That is harmless, because each character depends
    // only on its own position in the key.
    const std::string name = UnscrambleString(GetStr(r + imgdfield::name, 64, 63), scramblekey);
    SetField(img->name, sizeof img->name, name);
    const std::string author = UnscrambleString(GetStr(r + imgdfield::author, 64, 31), scramblekey);
    SetField(img->author, sizeof img->author, author);
    img->resolutionx = GetSingle(r + imgdfield::resolutionx);
    img->resolutiony = GetSingle(r + imgdfield::resolutiony);
    img->created = Get32(r + imgdfield::created);
    // The count in the file is not trusted with anything: createlayer raises this one as the layd
    // records come in.
    img->layercount = 0;
    img->currentlayer = 0;
    currentlayer = Get16(r + imgdfield::currentlayer);
    img->currentmap = GetInt(r + imgdfield::currentmap);
    img->currentslice = GetInt(r + imgdfield::currentslice);
    img->markerx = GetInt(r + imgdfield::markerx);
    img->markery = GetInt(r + imgdfield::markery);
    img->animation = r[imgdfield::animation] != 0;
    img->colormode = mode;
    img->hasselection = 0;  // set when the "seld" record is read
    img->channels = channels;
    img->channelsize = channelsize;
    img->pixelsize = pixelsize;
    img->pixelpad = pad;
    // States 1 and 2 send rows through a transform that only the colour
    // management makes when it assigns the profile; until then none.
    const int32_t state = GetInt(r + imgdfield::profilestate);
    img->cmsmode = state == profilestatesame ? state : profilestatenone;
    for (int i = 0; i < 2; ++i) {
      const std::string profile =
          GetStr(r + (i ? imgdfield::profile2 : imgdfield::profile), 256, 255);
      if (profile.empty()) continue;
      // The file holds a length and the characters; the image model a
      // zero-terminated text in a 256-byte block.
      void* block = nullptr;
      sdk.getmem(&block, 256);
      if (!block) return Fail(corrupt);
      // SetField fills the 256 bytes with zeros first, so the text is closed even when the field
      // held 255 characters.
      SetField(static_cast<char*>(block), 256, profile);
      (i ? img->profilename2 : img->profilename) = static_cast<char*>(block);
    }
    if (profilesize > 0) {
      void* block = nullptr;
      sdk.getmem(&block, profilesize);
      if (!block) return Fail(corrupt);
      // Attached with its size before it is filled, so that the image owns the block even if the
      // read fails halfway.
      img->embeddedprofile = block;
      img->embeddedsize = profilesize;
      if (!in.Read(block, profilesize)) return Fail(corrupt);
    }
    PluginLog(&sdk, n,
              (" Width: " + std::to_string(width) + " Height: " + std::to_string(height) +
               " Name: " + name + " Author: " + author)
                  .c_str());
    haveimgd = true;
    return true;
  }

  // The selection may have other sides than the image, so they are checked on their own. A second
  // selection is refused, as it would replace the handle of the first.
  bool Seld() {
    uint8_t r[seldsize];
    if (!in.Read(r + headsize, seldsize - headsize)) return Fail(corrupt);
    const int32_t width = GetInt(r + seldfield::width), height = GetInt(r + seldfield::height);
    if (!haveimgd || img->hasselection || !ValidSide(width) || !ValidSide(height))
      return Fail(corrupt);
    if (!Declare(width, height, 1)) return false;
    img->selwidth = width;
    img->selheight = height;
    img->selx = GetInt(r + seldfield::x);
    img->sely = GetInt(r + seldfield::y);
    int32_t handle = 0;
    if (!sdk.allocblock(&handle, int64_t(width) * height, width) || !handle) return Fail(corrupt);
    // Stored before the rows are read, so that a failed read leaves the block with the image and
    // not without an owner.
    img->selection = handle;
    img->hasselection = 1;
    return ByteRows(handle, width, height);
  }

  // Reads the HTML lines, 256 bytes each, as one block. The lines replace a list the image may
  // already have, but a second record in the same file is refused.
  bool Html() {
    uint8_t r[htmlsize];
    if (!in.Read(r + headsize, htmlsize - headsize)) return Fail(corrupt);
    const int32_t count = GetInt(r + htmlfield::count);
    if (!haveimgd || havehtml || count < 0 || count > tbmaxhtmllines) return Fail(corrupt);
    havehtml = true;
    // The image model's HTML record: the line count, four scroll values,
    // the line list and the line being edited; a record the host prepared
    // is taken over.
    constexpr int64_t recordsize = 40;
    if (!img->html) {
      sdk.getmem(&img->html, recordsize);
      if (!img->html) return Fail(corrupt);
    } else {
      void* old = nullptr;
      // The line list pointer stands at byte 24: the count and four scroll values take 20 bytes,
      // and an eight-byte pointer needs the next multiple of 8.
      std::memcpy(&old, static_cast<uint8_t*>(img->html) + 24, sizeof old);
      sdk.freemem(&old);
    }
    // Clears the pointer just freed as well, so a record without lines does not keep it.
    std::memset(img->html, 0, recordsize);
    auto* fields = static_cast<uint8_t*>(img->html);
    std::memcpy(fields, &count, 4);
    void* lines = nullptr;
    if (count > 0) {
      sdk.getmem(&lines, int64_t(count) * 256);
      if (!lines) return Fail(corrupt);
      std::memcpy(fields + 24, &lines, sizeof lines);
      if (!in.Read(lines, int64_t(count) * 256)) return Fail(corrupt);
    }
    return true;
  }

  // Makes a layer and fills its pixels if the file has them. It sets layer, which the mask, effc
  // and text records that follow use to find their owner.
  bool Layd() {
    uint8_t r[laydsize];
    if (!in.Read(r + headsize, laydsize - headsize)) return Fail(corrupt);
    if (!haveimgd) return Fail(corrupt);
    const int32_t bytes = GetInt(r + laydfield::bytes), width = GetInt(r + laydfield::width),
                  height = GetInt(r + laydfield::height);
    const int32_t kind = r[laydfield::kind];
    // These two kinds are made with sides of -1 and without a pixel block, so their sides are
    // neither checked nor counted by Declare.
    const bool nopixels = kind == 2 || kind == 3;
    if (!nopixels && (!ValidSide(width) || !ValidSide(height))) return Fail(corrupt);
    if (!nopixels && !Declare(width, height, img->pixelsize)) return false;
    layer = nopixels ? sdk.createlayer(current.image, -1, -1, 255, 255, 255, 255)
                     : sdk.createlayer(current.image, width, height, 255, 255, 255, 255);
    if (layer < 1 || layer > img->layercount) return Fail(corrupt);
    // Layer numbers start at 1, the array at 0. The reference is fetched anew in each method, as
    // creating a layer may move the array.
    tplglayer& l = img->layers[layer - 1];
    const std::string name = UnscrambleString(GetStr(r + laydfield::name, 64, 31), scramblekey);
    SetField(l.name, sizeof l.name, name);
    l.x = GetInt(r + laydfield::x);
    l.y = GetInt(r + laydfield::y);
    l.transparency = r[laydfield::transparency];
    // An unknown key gives 0, and the layer then keeps the mode createlayer gave it.
    if (const int32_t mode =
            BlendModeFromKey(reinterpret_cast<const char*>(r + laydfield::blendmode)))
      l.blendmode = mode;
    l.kind = kind;
    l.maskenabled = r[laydfield::maskenabled] != 0;
    l.visible = r[laydfield::visible] != 0;
    l.colortag = r[laydfield::colortag];
    // A negative size in the file becomes 0.
    l.textobjectsize = std::max(GetInt(r + laydfield::textsize), 0);
    l.flags = GetInt(r + laydfield::flags);
    l.expanded = GetInt(r + laydfield::expanded);
    PluginLog(&sdk, n, ("  Created layer " + name).c_str());
    // A blank layer is stored without pixels; the new layer is already right as createlayer made
    // it.
    if (bytes == 0) return true;
    // Pixels stored for a layer that has none would be written nowhere.
    if (nopixels || !l.pixels) return Fail(corrupt);
    const int32_t cs = img->channelsize, ps = img->pixelsize, channels = img->channels;
    const int64_t planesize = int64_t(width) * cs, rowsize = int64_t(width) * ps;
    auto* row = static_cast<uint8_t*>(buffers.Get(rowsize));
    auto* planes = static_cast<uint8_t*>(buffers.Get(planesize * channels));
    if (!row || !planes) return Fail(corrupt);
    std::memset(row, 0, size_t(rowsize));
    for (int32_t y = 0; y < height; ++y) {
      if (!Progress()) return false;
      // The pad bytes of a row carry nothing: they stay as the new layer had them.
      if (img->pixelpad) sdk.readblock(l.pixels, int64_t(y) * rowsize, row, rowsize);
      // Each row is stored as whole planes, first all values of channel 0, then of channel 1, and
      // so on. An 8-bit RGB row of 100 pixels is four runs of 100 bytes.
      if (!in.Read(planes, planesize * channels)) return Fail(corrupt);
      ToPixels(planes, row, width, channels, cs, ps);
      sdk.writeblock(row, rowsize, l.pixels, int64_t(y) * rowsize);
    }
    return true;
  }

  // Reads the mask of the latest layer, one byte per pixel. It needs a layer before it, and a
  // layer can have only one mask.
  bool Mask() {
    uint8_t r[masksize];
    if (!in.Read(r + headsize, masksize - headsize)) return Fail(corrupt);
    if (!layer) return Fail(corrupt);
    tplglayer& l = img->layers[layer - 1];
    const int32_t width = GetInt(r + seldfield::width), height = GetInt(r + seldfield::height);
    // The mask is addressed with the layer's own row length.
    if (l.maskpresent || !ValidSide(width) || !ValidSide(height) || width != l.width ||
        height != l.height)
      return Fail(corrupt);
    if (!Declare(width, height, 1)) return false;
    int32_t handle = 0;
    if (!sdk.allocblock(&handle, int64_t(width) * height, width) || !handle) return Fail(corrupt);
    l.mask = handle;
    l.maskpresent = 1;
    return ByteRows(handle, width, height);
  }

  // A list of records grown by one: capacity doubles, so a file of many
  // records costs no quadratic copying; new records are zero.
  template <typename T>
  T* Append(T*& list, int32_t count, int32_t& capacity) {
    // Capacity goes 8, 16, 32 and so on. If the host has no memory, null is returned and the old
    // list stays as it was, so the caller can still store it back.
    if (count >= capacity) {
      const int32_t grown = std::max(8, capacity * 2);
      void* block = nullptr;
      sdk.getmem(&block, int64_t(grown) * int64_t(sizeof(T)));
      if (!block) return nullptr;
      if (list && count > 0) std::memcpy(block, list, size_t(count) * sizeof(T));
      void* old = list;
      list = static_cast<T*>(block);
      // Freed only after its records were copied and list points to the new block.
      sdk.freemem(&old);
      capacity = grown;
    }
    std::memset(static_cast<void*>(&list[count]), 0, sizeof(T));
    // The caller raises its count after this returns, so the count never includes a record that
    // was not cleared.
    return &list[count];
  }
  // Room in the lists that Append grows. The last three belong to the image; effectcapacity
  // belongs to the list of one layer and starts over with the next.
  int32_t effectcapacity = 0, mapcapacity = 0, slicecapacity = 0, notecapacity = 0;

  // A zero-filled host block of count records, nil when it cannot be had.
  template <typename T>
  bool Alloc(T*& block, int64_t count) {
    block = nullptr;
    // A count of 0 is a success with a null block, so readers of these lists must go by the count.
    if (count <= 0) return true;
    void* p = nullptr;
    sdk.getmem(&p, count * int64_t(sizeof(T)));
    if (!p) return false;
    std::memset(p, 0, size_t(count) * sizeof(T));
    block = static_cast<T*>(p);
    return true;
  }

  // One string[255] field of 256 bytes.
  bool Text255(tplgstring& field) {
    uint8_t b[256];
    if (!in.Read(b, 256)) return false;
    // A length byte cannot exceed 255, the size of the text that is copied, so it needs no check.
    field.length = b[0];
    std::memcpy(field.text, b + 1, 255);
    return true;
  }

  // Live effects: the effect list of the layer; the host attaches the
  // processing procedures after the read.
  bool Effc() {
    uint8_t r[effcsize];
    if (!in.Read(r + headsize, effcsize - headsize)) return Fail(corrupt);
    const int32_t count = GetInt(r + effcfield::count);
    if (!layer || count < 0 || count > tbmaxeffectparams) return Fail(corrupt);
    tplglayer& l = img->layers[layer - 1];
    if (l.effectcount >= tbmaxeffects) return Fail(corrupt);
    // The first effect of a layer finds an empty list. With the capacity left from the layer
    // before, say 8, Append would take the null list for one with room and write through it.
    if (l.effectcount == 0) effectcapacity = 0;
    auto* effects = static_cast<tplgliveeffect*>(l.effects);
    tplgliveeffect* e = Append(effects, l.effectcount, effectcapacity);
    l.effects = effects;
    if (!e) return Fail(corrupt);
    ++l.effectcount;
    e->kind = GetInt(r + effcfield::kind);
    e->enabled = r[effcfield::enabled] != 0;
    if (count == 0) return true;
    uint8_t* params = nullptr;
    if (!Alloc(params, int64_t(count) * 4)) return Fail(corrupt);
    // The block is attached before it is filled. The values stay raw four-byte cells, as Effect
    // writes them.
    e->parameters = params;
    e->parametercount = count;
    return in.Read(params, int64_t(count) * 4) || Fail(corrupt);
  }

  // Reads name and value pairs. Ordinary pairs become tags, while pairs named by exifblockname are
  // joined in file order to rebuild the original block.
  bool Exif() {
    uint8_t r[exifsize];
    if (!in.Read(r + headsize, exifsize - headsize)) return Fail(corrupt);
    const int32_t count = GetInt(r + exiffield::count);
    if (!haveimgd || img->exif || count < 0 || count > tbmaxexif) return Fail(corrupt);
    tplgexif* exif = nullptr;
    if (!Alloc(exif, 1)) return Fail(corrupt);
    img->exif = exif;
    // Room for each entry of the file. Parts of the block use no tag, so exif->count may end below
    // this and the rest stays zero.
    if (!Alloc(exif->tags, count)) return Fail(corrupt);
    std::string block;
    for (int32_t i = 0; i < count; ++i) {
      std::string texts[2];
      for (std::string& text : texts) {
        uint8_t len = 0;
        // Made as large as a length byte can ask for, then cut to the length that was read.
        text.resize(255);
        if (!in.Read(&len, 1) || !in.Read(text.data(), len)) return Fail(corrupt);
        text.resize(len);
      }
      if (texts[0] == exifblockname) {
        // Tested before the part is added, so the joined text never grows past 65,533 bytes.
        if (block.size() + texts[1].size() > size_t(exifblockmax)) return Fail(corrupt);
        block += texts[1];
        continue;
      }
      // Names and values are string[31] in the image model; whole texts
      // come back with the block they were read from.
      tplgexiftag& tag = exif->tags[exif->count++];
      tag.kind = exifkindtext;
      SetExifString(tag.name, texts[0]);
      SetExifString(tag.value.text, texts[1]);
    }
    // A block that is not one an APP1 segment can carry is not kept.
    if (block.size() >= size_t(exifblockmin) &&
        std::memcmp(block.data(), exifsignature, sizeof exifsignature) == 0) {
      if (!Alloc(exif->block, int64_t(block.size()))) return Fail(corrupt);
      std::memcpy(exif->block, block.data(), block.size());
      exif->blocksize = int32_t(block.size());
    }
    return true;
  }

  // Reads the text object of the latest layer in three runs: all fonts, all characters, then one
  // thumbnail per font if thumbsize is at least 1. The order must match the writer's Text.
  bool Text() {
    uint8_t r[textsize];
    if (!in.Read(r + headsize, textsize - headsize)) return Fail(corrupt);
    const int32_t fonts = GetInt(r + textfield::fonts), chars = GetInt(r + textfield::chars);
    const int32_t fontdata = GetInt(r + textfield::fontdata),
                  chardata = GetInt(r + textfield::chardata);
    const int32_t thumb = GetInt(r + textfield::thumbsize);
    // The products are made in 64 bits, so a huge count cannot wrap round to the size the file
    // claims. The thumbnails of all fonts together are limited to 64 MB.
    if (!layer || fonts < 0 || chars < 0 || int64_t(fonts) * fontfield::size != fontdata ||
        int64_t(chars) * glyphfield::size != chardata || fonts > tbmaxfonts || chars > tbmaxlist ||
        (thumb >= 1 && int64_t(fonts) * thumb > tbmaxprofile))
      return Fail(corrupt);
    tplglayer& l = img->layers[layer - 1];
    if (l.textobject) return Fail(corrupt);
    tplgtextdata* t = nullptr;
    if (!Alloc(t, 1)) return Fail(corrupt);
    l.textobject = t;
    // The header is kept whole whatever size the layer names.
    l.textobjectsize = std::max(l.textobjectsize, 52);
    t->version = Get32(r + textfield::version);
    for (int k = 0; k < 4; ++k) t->area[k] = GetInt(r + textfield::area + 4 * k);
    t->dynamic = r[textfield::dynamic];
    t->thumbnailsize = thumb;
    // The counts are stored only after both lists exist, so they never speak of memory that was
    // not allocated.
    if (!Alloc(t->fonts, fonts) || !Alloc(t->characters, chars)) return Fail(corrupt);
    t->fontcount = fonts;
    t->charcount = chars;
    t->fontdatasize = fontdata;
    t->chardatasize = chardata;
    for (int32_t k = 0; k < fonts; ++k) {
      uint8_t b[fontfield::size];
      if (!in.Read(b, fontfield::size)) return Fail(corrupt);
      tplgfontobj& f = t->fonts[k];
      std::memcpy(f.family, b, 128);
      // All 128 bytes were copied, and the first is a length from the file; it is cut to the 127
      // characters that can follow it. The style works the same with 63.
      f.family[0] = std::min<uint8_t>(b[fontfield::family], 127);
      std::memcpy(f.style, b + fontfield::style, 64);
      f.style[0] = std::min<uint8_t>(b[fontfield::style], 63);
      f.stylenumber = GetInt(b + fontfield::stylenumber);
      f.size = GetInt(b + fontfield::pointsize);
      // The two references of the program that wrote the file mean nothing.
      std::memcpy(f.reserved, b + fontfield::reserved, 48);
    }
    for (int32_t k = 0; k < chars; ++k) {
      uint8_t b[glyphfield::size];
      if (!in.Read(b, glyphfield::size)) return Fail(corrupt);
      tplgtextobj& c = t->characters[k];
      c.character = Get16(b);
      std::memcpy(c.colour, b + glyphfield::colour, 4);
      // The cast to int16_t restores the sign: 65,535 in the file is a kerning of -1.
      c.kerning = int16_t(Get16(b + glyphfield::kerning));
      c.leading = int16_t(Get16(b + glyphfield::leading));
      c.baseline = int16_t(Get16(b + glyphfield::baseline));
      c.font = Get16(b + glyphfield::font);
      c.width = Get16(b + glyphfield::width);
      c.height = Get16(b + glyphfield::height);
      c.reserved = Get16(b + glyphfield::reserved);
      c.bearingx = GetSingle(b + glyphfield::bearingx);
      c.bearingy = GetSingle(b + glyphfield::bearingy);
      c.advancex = GetSingle(b + glyphfield::advancex);
      c.advancey = GetSingle(b + glyphfield::advancey);
      c.angle = GetSingle(b + glyphfield::angle);
      c.linewidth = Get16(b + glyphfield::linewidth);
      c.lineheight = Get16(b + glyphfield::lineheight);
      c.left = int16_t(Get16(b + glyphfield::left));
      c.top = int16_t(Get16(b + glyphfield::top));
      c.right = int16_t(Get16(b + glyphfield::right));
      c.bottom = int16_t(Get16(b + glyphfield::bottom));
    }
    for (int32_t k = 0; k < fonts && thumb >= 1; ++k) {
      if (!Alloc(t->fonts[k].thumbnail, thumb) || !in.Read(t->fonts[k].thumbnail, thumb))
        return Fail(corrupt);
    }
    return true;
  }

  // Reads one map: the record, its points as pairs of 32-bit numbers, then its texts at 256 bytes
  // each.
  bool Mapd() {
    uint8_t r[mapdsize];
    if (!in.Read(r + headsize, mapdsize - headsize)) return Fail(corrupt);
    const int32_t points = GetInt(r + mapdfield::points), texts = GetInt(r + mapdfield::texts);
    if (!haveimgd || points < 0 || texts < 0 || points > tbmaxlist || texts > tbmaxtexts ||
        img->mapcount >= tbmaxrecords)
      return Fail(corrupt);
    auto* maps = static_cast<tplgmap*>(img->maps);
    tplgmap* m = Append(maps, img->mapcount, mapcapacity);
    img->maps = maps;
    if (!m) return Fail(corrupt);
    // Counted as soon as it is in the list, with its points and texts still null and their counts
    // 0, so a failure below leaves a record the image can release.
    ++img->mapcount;
    m->kind = GetInt(r + mapdfield::kind);
    if (!Alloc(m->points, points) || !Alloc(m->properties, texts)) return Fail(corrupt);
    m->pointcount = points;
    m->propertycount = texts;
    for (int32_t k = 0; k < points; ++k) {
      uint8_t b[8];
      if (!in.Read(b, 8)) return Fail(corrupt);
      m->points[k] = {GetInt(b), GetInt(b + 4)};
    }
    for (int32_t k = 0; k < texts; ++k)
      if (!Text255(m->properties[k])) return Fail(corrupt);
    return true;
  }

  // Reads one slice with its web export settings. After the fixed record come the option
  // parameters, each followed by its values, and then the texts.
  bool Slcd() {
    uint8_t r[slcdsize];
    if (!in.Read(r + headsize, slcdsize - headsize)) return Fail(corrupt);
    const int32_t texts = GetInt(r + slcdfield::texts), params = GetInt(r + slcdfield::params);
    // The options are kept in a parameter store of the web export's size.
    if (!haveimgd || texts < 0 || params < 0 || texts > tbmaxtexts || params > TOBRA_MAXPARAMS ||
        img->slicecount >= tbmaxrecords)
      return Fail(corrupt);
    auto* slices = static_cast<tplgslice*>(img->slices);
    tplgslice* s = Append(slices, img->slicecount, slicecapacity);
    img->slices = slices;
    if (!s) return Fail(corrupt);
    ++img->slicecount;
    s->x1 = GetInt(r + slcdfield::x1), s->y1 = GetInt(r + slcdfield::y1),
    s->x2 = GetInt(r + slcdfield::x2), s->y2 = GetInt(r + slcdfield::y2);
    s->value = GetInt(r + slcdfield::value);
    tplgoptimize& o = s->settings;
    o.colors = GetInt(r + slcdfield::colors);
    o.transparentindex = GetInt(r + slcdfield::transparentindex);
    for (int k = 0; k < 256; ++k) {
      std::memcpy(o.colortable[k], r + slcdfield::colortable + 4 * k, 3);
      // The fourth byte of a colour is not taken from the file, just as the writer leaves it at 0.
      o.colortable[k][3] = 0;
    }
    o.palettesize = Get16(r + slcdfield::palettesize);
    o.palettekind = Get16(r + slcdfield::palettekind);
    o.dithermethod = Get16(r + slcdfield::dithermethod);
    o.transparency = Get16(r + slcdfield::transparency);
    o.mattecolor = GetInt(r + slcdfield::mattecolor);
    o.ditheramount = Get16(r + slcdfield::ditheramount);
    o.webformat = Get16(r + slcdfield::webformat);
    if (params > 0) {
      if (!Alloc(o.params, TOBRA_MAXPARAMS)) return Fail(corrupt);
      o.paramcount = params;
    }
    for (int32_t i = 0; i < params; ++i) {
      uint8_t b[optparamfield::size];
      if (!in.Read(b, optparamfield::size)) return Fail(corrupt);
      const int32_t values = GetInt(b + optparamfield::count);
      // Refused rather than cut: the values follow directly, and leaving some unread would shift
      // the records after them.
      if (values < 0 || values > TOBRA_MAXVALUES) return Fail(corrupt);
      tparameter& p = o.params[i];
      p.caption.length = std::min<uint8_t>(b[optparamfield::caption], 31);
      std::memcpy(p.caption.text, b + optparamfield::caption + 1, 31);
      p.kind = GetInt(b + optparamfield::kind);
      // Room for the full number of values, whatever the file uses, as with the parameters above.
      if (!Alloc(p.values, TOBRA_MAXVALUES)) return Fail(corrupt);
      p.count = values;
      for (int32_t v = 0; v < values; ++v) {
        uint8_t value[4];
        if (!in.Read(value, 4)) return Fail(corrupt);
        p.values[v].u = Get32(value);
      }
      // A menu's second value was the writing program's menu handle.
      if (p.kind == paramkindmenu && values >= 2) p.values[1].cell = 0;
    }
    if (!Alloc(s->texts, texts)) return Fail(corrupt);
    s->textcount = texts;
    for (int32_t k = 0; k < texts; ++k)
      if (!Text255(s->texts[k])) return Fail(corrupt);
    return true;
  }

  // Reads one note and the two blocks that may follow it.
  bool Note() {
    uint8_t r[notesize];
    if (!in.Read(r + headsize, notesize - headsize)) return Fail(corrupt);
    const int32_t data = GetInt(r + notefield::data), extra = GetInt(r + notefield::extra);
    // Only the upper bounds are tested here; a negative length is taken as no block by the tests
    // for at least 1 below.
    if (!haveimgd || data > tbmaxprofile || extra > tbmaxprofile || img->notecount >= tbmaxrecords)
      return Fail(corrupt);
    auto* notes = static_cast<tplgnote*>(img->notes);
    tplgnote* note = Append(notes, img->notecount, notecapacity);
    img->notes = notes;
    if (!note) return Fail(corrupt);
    ++img->notecount;
    note->open = GetInt(r + notefield::open);
    note->x1 = GetInt(r + notefield::x1), note->y1 = GetInt(r + notefield::y1);
    note->x2 = GetInt(r + notefield::x2), note->y2 = GetInt(r + notefield::y2);
    std::memcpy(note->colour, r + notefield::colour, 4);
    const std::string author =
        UnscrambleString(GetStr(r + notefield::author, 256, 255), scramblekey);
    // PutStr writes 256 bytes from the length byte on, so this relies on the text lying directly
    // behind the length in tplgstring.
    PutStr(&note->author.length, 256, author);
    PutStr(note->shorttext, 16,
           UnscrambleString(GetStr(r + notefield::shorttext, 16, 15), scramblekey));
    note->value = GetInt(r + notefield::value);
    if (data >= 1) {
      if (!Alloc(note->text, data)) return Fail(corrupt);
      note->textlength = data;
      if (!in.Read(note->text, data)) return Fail(corrupt);
    }
    if (extra >= 1) {
      uint8_t* block = nullptr;
      if (!Alloc(block, extra)) return Fail(corrupt);
      note->extra = block;
      note->extrasize = extra;
      if (!in.Read(block, extra)) return Fail(corrupt);
    }
    return true;
  }
};

}  // namespace

// Opens the file, checks the header and runs the record loop until the end record. On an early
// return the destructors of run close the stream and free the work rows. The image may then be
// partly filled, but inuse has not been set.
void ReadImageFile(int32_t n) {
  PluginLog(&sdk, n, ("Open \"" + current.Path() + "\"").c_str());
  treadrun run;
  run.n = n;
  run.img = FormatImage(module);
  if (!run.img) return;
  const int fd = OpenRegularFileFd(current.Path());
  if (fd >= 0) {
    struct stat st;
    // The limit comes from the compressed size on disk. If the size cannot be had, 0 leaves only
    // the share for blank blocks.
    run.declaredlimit = DeclaredLimit(fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0);
    // On success the stream owns fd and closes it; otherwise it is closed here. The buffer size
    // has to be set before the first read.
    run.in.gz = gzdopen(fd, "rb");
    if (!run.in.gz) close(fd);
    else gzbuffer(run.in.gz, gzbuffersize);
  }
  uint8_t header[tbheadersize];
  // Also reached when the file could not be opened, since gz is then still null.
  if (!run.in.gz || !run.in.Read(header, tbheadersize)) {
    run.Fail(corrupt);
    return;
  }
  if (Get32(header) != tbmagic) {
    run.Fail("Unknown subdata identifier, unsupported format or file corrupt.");
    return;
  }
  const uint16_t version = Get16(header + headerfield::version),
                 subversion = Get16(header + headerfield::subversion);
  if (version >= 2) {
    run.Fail("This file was saved with newer software, it is not possible to parse the file.");
    return;
  }
  // A later 1.x file is still read. It succeeds as long as its records have the ids and sizes
  // known here.
  if (version == 1 && subversion != 0)
    PluginSetWarning(&sdk, n,
                     "This file was saved with newer software, some of the file data may be "
                     "ignored.");
  // Used for progress only; nothing is sized by it.
  run.rowstotal = GetInt(header + headerfield::rows);
  PluginLog(
      &sdk, n,
      ("File version: " + std::to_string(version) + "." + std::to_string(subversion)).c_str());
  for (;;) {
    uint8_t head[8];
    // A stream that ends before the end record fails here, even if the last record was complete.
    if (!run.in.Read(head, 8)) {
      run.Fail(corrupt);
      return;
    }
    // The size in bytes 4 to 7 is not used: each method reads its own fixed size. An unknown
    // record can therefore not be skipped and ends the read below.
    const std::string id(reinterpret_cast<const char*>(head), 4);
    bool ok;
    if (id == "imgd") ok = run.Imgd();
    else if (id == "exif") ok = run.Exif();
    else if (id == "seld") ok = run.Seld();
    else if (id == "html") ok = run.Html();
    else if (id == "layd") ok = run.Layd();
    else if (id == "mask") ok = run.Mask();
    else if (id == "effc") ok = run.Effc();
    else if (id == "text") ok = run.Text();
    else if (id == "mapd") ok = run.Mapd();
    else if (id == "slcd") ok = run.Slcd();
    else if (id == "note") ok = run.Note();
    else if (id == "fend") {
      if (!run.haveimgd) {
        run.Fail(corrupt);
        return;
      }
      // A stored number outside the layers that were really made, such as 5 of 3, selects the last
      // one.
      run.img->currentlayer = run.currentlayer >= 1 && run.currentlayer <= run.img->layercount
                                  ? run.currentlayer
                                  : run.img->layercount;
      // A gzip stream cut inside its trailer still yields every record:
      // only reading on to its end shows the damage.
      uint8_t more;
      int error = Z_OK;
      // At a proper end this returns 0, as nothing is left. A negative answer means the check data
      // or the stream is damaged.
      const bool read = gzread(run.in.gz, &more, 1) >= 0;
      gzerror(run.in.gz, &error);
      const int closed = gzclose(run.in.gz);
      // Cleared at once, because the destructor of the reader would close the stream again.
      run.in.gz = nullptr;
      // Z_BUF_ERROR is let through here because gzclose decides: it reports that code itself when
      // the last read ended inside a gzip stream.
      if (!read || (error != Z_OK && error != Z_BUF_ERROR) || closed != Z_OK) {
        run.Fail(corrupt);
        return;
      }
      run.img->inuse = 1;
      return;
    } else {
      char text[300];
      SubstituteArg(text, "Unknown subdata identifier \"%s\", cannot parse file.", id.c_str());
      run.Fail(text);
      return;
    }
    // The method has already set its message, or the host asked to stop.
    if (!ok) return;
  }
}

namespace {

// ---- Writing ----

struct twriterun {
  // Null until the file is open and again after WriteTob has closed it; the destructor closes it
  // only in between.
  gzFile gz = nullptr;
  // The name of the temporary made here. It stays empty when the host supplied the file, and is
  // cleared after the rename, so the destructor deletes only an unfinished file of its own.
  std::string temp;
  tbuffers buffers;
  tplgimage* img = nullptr;
  int32_t n = 0;
  int32_t rowsdone = 0, rowstotal = 0;
  int lockfd = -1;  // holds the temporary's lock until its rename
  // Runs on each early return. The file that was to be replaced is not touched here.
  ~twriterun() {
    if (gz) gzclose(gz);
    if (!temp.empty()) unlink(temp.c_str());
    if (lockfd >= 0) close(lockfd);
  }
  // The tag names the record being written, so the message tells how far the write got.
  bool Fail(const std::string& tag) {
    PluginSetError(&sdk, n, (std::string(diskfull) + " (" + tag + ")").c_str());
    return false;
  }
  // Writes all or fails. With length 0 the pointer is never looked at, so callers may pass null
  // for an empty block.
  bool Write(const void* data, int64_t length, const char* tag) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
      const unsigned part = unsigned(std::min<int64_t>(length, 1 << 30));
      // A short count is an error. Parts of at most 1 GB keep the comparison with an int exact.
      if (gzwrite(gz, p, part) != int(part)) return Fail(tag);
      p += part;
      length -= part;
    }
    return true;
  }
  void Progress() { PluginProgress(&sdk, n, rowsdone++, rowstotal); }

  // Writes a selection or a mask, one byte per pixel; the counterpart of ByteRows in treadrun, row
  // for row.
  bool ByteRows(int32_t handle, int32_t width, int32_t height, const char* tag) {
    auto* row = static_cast<uint8_t*>(buffers.Get(width));
    if (!row) return Fail(tag);
    for (int32_t y = 0; y < height; ++y) {
      Progress();
      sdk.readblock(handle, int64_t(y) * width, row, width);
      if (!Write(row, width, tag)) return false;
    }
    return true;
  }

  // Writes the image record and, behind it, the embedded profile. The array starts as zeros, so
  // absent profile names and unnamed gaps are written as zeros.
  bool Imgd() {
    uint8_t r[imgdsize] = {};
    PutHead(r, "imgd", imgdsize);
    Put32(r + imgdfield::width, uint32_t(img->width));
    Put32(r + imgdfield::height, uint32_t(img->height));
    PutStr(r + imgdfield::creator, 256, creator);
    // Scrambling keeps the length, and the length byte carries it, so a zero among the scrambled
    // bytes does not end the text.
    PutStr(r + imgdfield::name, 64,
           ScrambleString(FieldText(img->name, sizeof img->name), scramblekey));
    PutStr(r + imgdfield::author, 64,
           ScrambleString(FieldText(img->author, sizeof img->author), scramblekey));
    PutSingle(r + imgdfield::resolutionx, img->resolutionx);
    PutSingle(r + imgdfield::resolutiony, img->resolutiony);
    Put32(r + imgdfield::created, img->created);
    Put16(r + imgdfield::layercount, uint32_t(img->layercount));
    Put16(r + imgdfield::currentlayer, uint32_t(img->currentlayer));
    Put32(r + imgdfield::mapcount, uint32_t(MapCount()));
    Put32(r + imgdfield::currentmap, uint32_t(img->currentmap));
    Put32(r + imgdfield::slicecount, uint32_t(SliceCount()));
    Put32(r + imgdfield::currentslice, uint32_t(img->currentslice));
    Put32(r + imgdfield::markerx, uint32_t(img->markerx));
    Put32(r + imgdfield::markery, uint32_t(img->markery));
    r[imgdfield::animation] = img->animation != 0;
    r[imgdfield::colormode] = uint8_t(img->colormode);
    // Uses the same condition as WriteTob does for the seld record, so flag and record agree.
    r[imgdfield::selection] = img->hasselection != 0 && img->selection != 0;
    Put16(r + imgdfield::channels, uint32_t(img->channels));
    Put16(r + imgdfield::channelsize, uint32_t(img->channelsize));
    Put16(r + imgdfield::pixelsize, uint32_t(img->pixelsize));
    Put32(r + imgdfield::profilestate, uint32_t(img->cmsmode));
    if (img->profilename) PutStr(r + imgdfield::profile, 256, FieldText(img->profilename, 256));
    if (img->profilename2) PutStr(r + imgdfield::profile2, 256, FieldText(img->profilename2, 256));
    // A size without a block, or a negative one, is written as 0, and no profile bytes follow.
    const int32_t profilesize = img->embeddedprofile ? std::max(img->embeddedsize, 0) : 0;
    Put32(r + imgdfield::profilesize, uint32_t(profilesize));
    Put16(r + imgdfield::padchannels, uint32_t(img->pixelpad));
    Put16(r + imgdfield::padsize, uint32_t(img->pixelpad ? img->channelsize : 0));
    Put32(r + imgdfield::notecount, uint32_t(NoteCount()));
    if (!Write(r, imgdsize, "imgd")) return false;
    if (profilesize > 0 && !Write(img->embeddedprofile, profilesize, "profile")) return false;
    return true;
  }

  bool Seld() {
    uint8_t r[seldsize] = {};
    PutHead(r, "seld", seldsize);
    Put32(r + seldfield::width, uint32_t(img->selwidth));
    Put32(r + seldfield::height, uint32_t(img->selheight));
    Put32(r + seldfield::x, uint32_t(img->selx));
    Put32(r + seldfield::y, uint32_t(img->sely));
    // The rows follow directly; the reader takes their number from the sides in the record.
    return Write(r, seldsize, "seld") &&
           ByteRows(img->selection, img->selwidth, img->selheight, "seld");
  }

  // The image's HTML record is read by byte offset, count at 0 and line list at 24, the same
  // places that Html in treadrun fills.
  bool Html() {
    const auto* fields = static_cast<const uint8_t*>(img->html);
    int32_t count;
    void* lines;
    std::memcpy(&count, fields, 4);
    std::memcpy(&lines, fields + 24, sizeof lines);
    if (!lines || count < 0) count = 0;
    uint8_t r[htmlsize] = {};
    PutHead(r, "html", htmlsize);
    Put32(r + htmlfield::count, uint32_t(count));
    return Write(r, htmlsize, "html") && Write(lines, int64_t(count) * 256, "html");
  }

  // Writes a layer and what belongs to it in this order: record, pixels, mask, effects, text. All
  // of it must come before the next layd, since the reader gives these records to the latest
  // layer.
  bool Layer(int32_t number) {
    PluginLog(&sdk, n, ("Layer " + std::to_string(number)).c_str());
    const tplglayer& l = img->layers[number - 1];
    // Other kinds, and layers without a pixel block, are written with bytes 0, and the reader then
    // expects no planes.
    const bool stored = (l.kind == layerraster || l.kind == layertext) && l.pixels;
    // Counts the stored planes without padding: an 8-bit RGB layer of 100 x 50 has 4 x 1 x 100 x
    // 50 = 20,000 bytes.
    const int64_t bytes =
        stored ? int64_t(img->channels) * img->channelsize * l.width * l.height : 0;
    uint8_t r[laydsize] = {};
    PutHead(r, "layd", laydsize);
    Put32(r + laydfield::bytes, uint32_t(bytes));
    Put32(r + laydfield::width, uint32_t(l.width));
    Put32(r + laydfield::height, uint32_t(l.height));
    Put32(r + laydfield::x, uint32_t(l.x));
    Put32(r + laydfield::y, uint32_t(l.y));
    PutStr(r + laydfield::name, 64, ScrambleString(FieldText(l.name, sizeof l.name), scramblekey));
    r[laydfield::transparency] = uint8_t(l.transparency);
    BlendModeKey(l.blendmode, reinterpret_cast<char*>(r + laydfield::blendmode));
    r[laydfield::kind] = uint8_t(l.kind);
    // Needs both the flag and a handle, the condition WriteTob also uses when it counts rows.
    const bool mask = l.maskpresent && l.mask;
    r[laydfield::mask] = mask;
    r[laydfield::maskenabled] = l.maskenabled != 0;
    r[laydfield::visible] = l.visible != 0;
    r[laydfield::colortag] = uint8_t(l.colortag);
    const auto* text = static_cast<const tplgtextdata*>(l.textobject);
    // A layer with a text object names at least the stored header's size.
    Put32(r + laydfield::textsize,
          uint32_t(text ? std::max(l.textobjectsize, 52) : l.textobjectsize));
    Put32(r + laydfield::flags, uint32_t(l.flags));
    Put16(r + laydfield::version, 1000);
    // Later used as the loop bound, so the number in the record equals the effc records that
    // follow.
    const int32_t effects = l.effects ? std::max(l.effectcount, 0) : 0;
    Put32(r + laydfield::effects, uint32_t(effects));
    Put32(r + laydfield::expanded, uint32_t(l.expanded));
    if (!Write(r, laydsize, "layd")) return false;
    if (stored) {
      const int32_t cs = img->channelsize, ps = img->pixelsize;
      const int64_t planesize = int64_t(l.width) * cs, rowsize = int64_t(l.width) * ps;
      const int32_t channels = img->channels;
      auto* row = static_cast<uint8_t*>(buffers.Get(rowsize));
      auto* planes = static_cast<uint8_t*>(buffers.Get(planesize * channels));
      if (!row || !planes) return Fail("layd");
      for (int32_t y = 0; y < l.height; ++y) {
        Progress();
        sdk.readblock(l.pixels, int64_t(y) * rowsize, row, rowsize);
        // Gathers the row by channel before it is compressed; ToPixels undoes it on reading.
        ToPlanes(row, planes, l.width, channels, cs, ps);
        if (!Write(planes, planesize * channels, "layd")) return false;
      }
    } else {
      // WriteTob counted the height of each layer in the total, so the rows not written here are
      // added to keep progress in step.
      rowsdone += l.height;
    }
    if (mask) {
      uint8_t m[masksize] = {};
      PutHead(m, "mask", masksize);
      // The sides are the layer's own, as the reader refuses a mask whose sides differ.
      Put32(m + seldfield::width, uint32_t(l.width));
      Put32(m + seldfield::height, uint32_t(l.height));
      Put32(m + seldfield::x, uint32_t(l.x));
      Put32(m + seldfield::y, uint32_t(l.y));
      if (!Write(m, masksize, "mask") || !ByteRows(l.mask, l.width, l.height, "mask")) return false;
    }
    for (int32_t e = 0; e < effects; ++e)
      if (!Effect(static_cast<const tplgliveeffect*>(l.effects)[e], e + 1)) return false;
    if (text && !Text(*text, number)) return false;
    return true;
  }

  // Writes one live effect and its parameters. position only serves the log.
  bool Effect(const tplgliveeffect& e, int32_t position) {
    const int32_t count = e.parameters ? std::max(e.parametercount, 0) : 0;
    PluginLog(
        &sdk, n,
        (" Effect " + std::to_string(position) + ", params " + std::to_string(count)).c_str());
    uint8_t r[effcsize] = {};
    PutHead(r, "effc", effcsize);
    Put32(r + effcfield::kind, uint32_t(e.kind));
    r[effcfield::enabled] = e.enabled != 0;
    Put32(r + effcfield::count, uint32_t(count));
    // The values are 4-byte cells as the effect keeps them.
    return Write(r, effcsize, "effc") && Write(e.parameters, int64_t(count) * 4, "effc/params");
  }

  // Writes the text record, the font table, the character table and then the thumbnails. number
  // only serves the error message about a missing thumbnail.
  bool Text(const tplgtextdata& t, int32_t number) {
    // A missing list counts as empty, whatever its counter says; the counts written and the loops
    // below both use these values.
    const int32_t fonts = t.fonts ? std::max(t.fontcount, 0) : 0;
    const int32_t chars = t.characters ? std::max(t.charcount, 0) : 0;
    uint8_t r[textsize] = {};
    PutHead(r, "text", textsize);
    Put32(r + textfield::version, t.version);
    Put32(r + textfield::fonts, uint32_t(fonts));
    Put32(r + textfield::chars, uint32_t(chars));
    Put32(r + textfield::fontdata, uint32_t(fonts * fontfield::size));
    Put32(r + textfield::chardata, uint32_t(chars * glyphfield::size));
    for (int k = 0; k < 4; ++k) Put32(r + textfield::area + 4 * k, uint32_t(t.area[k]));
    r[textfield::dynamic] = t.dynamic != 0;
    Put32(r + textfield::thumbsize, uint32_t(t.thumbnailsize));
    if (!Write(r, textsize, "text")) return false;
    // The vector starts as zeros, so unused characters and the gap at 200 to 207 do not carry over
    // old memory.
    std::vector<uint8_t> table(size_t(fonts) * fontfield::size);
    for (int32_t k = 0; k < fonts; ++k) {
      const tplgfontobj& f = t.fonts[k];
      uint8_t* b = &table[size_t(k) * fontfield::size];
      std::memcpy(b + fontfield::family + 1, f.family + 1, std::min<uint8_t>(f.family[0], 127));
      b[fontfield::family] = std::min<uint8_t>(f.family[0], 127);
      std::memcpy(b + fontfield::style + 1, f.style + 1, std::min<uint8_t>(f.style[0], 63));
      b[fontfield::style] = std::min<uint8_t>(f.style[0], 63);
      Put32(b + fontfield::stylenumber, uint32_t(f.stylenumber));
      Put32(b + fontfield::pointsize, uint32_t(f.size));
      // The thumbnail and face references are the running program's: zero.
      std::memcpy(b + fontfield::reserved, f.reserved, 48);
    }
    if (!Write(table.data(), int64_t(table.size()), "text/fontdata")) return false;
    // The same vector is used again; assign clears what the fonts left in it.
    table.assign(size_t(chars) * glyphfield::size, 0);
    for (int32_t k = 0; k < chars; ++k) {
      const tplgtextobj& c = t.characters[k];
      uint8_t* b = &table[size_t(k) * glyphfield::size];
      Put16(b, c.character);
      std::memcpy(b + glyphfield::colour, c.colour, 4);
      // The signed values go through uint16_t, so -1 is stored as 65,535 and Text in treadrun
      // turns it back.
      Put16(b + glyphfield::kerning, uint16_t(c.kerning));
      Put16(b + glyphfield::leading, uint16_t(c.leading));
      Put16(b + glyphfield::baseline, uint16_t(c.baseline));
      Put16(b + glyphfield::font, c.font);
      Put16(b + glyphfield::width, c.width);
      Put16(b + glyphfield::height, c.height);
      Put16(b + glyphfield::reserved, c.reserved);
      PutSingle(b + glyphfield::bearingx, c.bearingx);
      PutSingle(b + glyphfield::bearingy, c.bearingy);
      PutSingle(b + glyphfield::advancex, c.advancex);
      PutSingle(b + glyphfield::advancey, c.advancey);
      PutSingle(b + glyphfield::angle, c.angle);
      Put16(b + glyphfield::linewidth, c.linewidth);
      Put16(b + glyphfield::lineheight, c.lineheight);
      Put16(b + glyphfield::left, uint16_t(c.left));
      Put16(b + glyphfield::top, uint16_t(c.top));
      Put16(b + glyphfield::right, uint16_t(c.right));
      Put16(b + glyphfield::bottom, uint16_t(c.bottom));
    }
    if (!Write(table.data(), int64_t(table.size()), "text/textdata")) return false;
    if (t.thumbnailsize < 1) return true;
    const std::string tag = "text/fontthumb " + std::to_string(t.thumbnailsize) + " bytes";
    for (int32_t k = 0; k < fonts; ++k) {
      const tplgfontobj& f = t.fonts[k];
      // The record has already promised thumbnailsize bytes for each font. Leaving one out would
      // shift everything behind it, so the write ends with a message of its own.
      if (!f.thumbnail) {
        char text[600];
        const std::string family(reinterpret_cast<const char*>(f.family + 1),
                                 std::min<uint8_t>(f.family[0], 127));
        SubstituteArgs3(text, "Font %s (%s) in layer %s is missing font thumbnail.",
                        std::to_string(k + 1).c_str(), family.c_str(),
                        std::to_string(number).c_str());
        PluginSetError(&sdk, n, text);
        return false;
      }
      if (!Write(f.thumbnail, t.thumbnailsize, tag.c_str())) return false;
    }
    return true;
  }

  // These three counts fill the image record and bound the loops that write the lists, so both
  // agree even when a list is missing.
  int32_t MapCount() const { return img->maps ? std::max(img->mapcount, 0) : 0; }
  int32_t SliceCount() const { return img->slices ? std::max(img->slicecount, 0) : 0; }
  int32_t NoteCount() const { return img->notes ? std::max(img->notecount, 0) : 0; }

  // A string[255] in a cleared 256-byte field.
  bool Text255(const tplgstring& field, const char* tag) {
    uint8_t b[256] = {};
    b[0] = field.length;
    // The zeros behind the text were set above, so the field does not carry what the image's
    // memory held there.
    std::memcpy(b + 1, field.text, field.length);
    return Write(b, 256, tag);
  }

  // One text of an EXIF entry: a length byte and at most 255 characters.
  bool ExifText(const std::string& text, const char* tag) {
    uint8_t b[256];
    // Unlike Text255 this writes only the length byte and the characters in use, so b need not be
    // cleared: a text of 4 characters takes 5 bytes.
    b[0] = uint8_t(std::min<size_t>(text.size(), 255));
    std::memcpy(b + 1, text.data(), b[0]);
    return Write(b, b[0] + 1, tag);
  }

  bool Exif() {
    const auto& exif = *static_cast<const tplgexif*>(img->exif);
    // The entries: the block's lines whole where the image has the block
    // they were read from (the image model keeps 31 characters of each),
    // else the image's list. A text past 255 characters is cut here, but
    // the block that goes with it keeps it whole.
    std::vector<std::pair<std::string, std::string>> entries;
    // The same conditions as in the reader, so a block that would be dropped on reading is not
    // written.
    const bool block = exif.block && exif.blocksize >= exifblockmin &&
                       exif.blocksize <= exifblockmax &&
                       std::memcmp(exif.block, exifsignature, sizeof exifsignature) == 0;
    std::vector<std::string> lines;
    if (block && ReadExifBlock(exif.block, size_t(exif.blocksize), lines) && !lines.empty()) {
      for (const std::string& line : lines) {
        // Splits at the first equals sign: Title=a=b gives the name Title and the value a=b. A
        // line without one becomes a name with an empty value.
        const size_t equals = line.find('=');
        entries.emplace_back(line.substr(0, equals),
                             equals == std::string::npos ? "" : line.substr(equals + 1));
      }
    } else {
      for (int32_t i = 0; exif.tags && i < exif.count; ++i) {
        const tplgexiftag& tag = exif.tags[i];
        // Every stored entry is a text; a number is stored as its decimal.
        entries.emplace_back(
            std::string(tag.name.text, std::min<uint8_t>(tag.name.length, 31)),
            tag.kind == exifkindtext
                ? std::string(tag.value.text.text, std::min<uint8_t>(tag.value.text.length, 31))
                : std::to_string(tag.value.number));
      }
    }
    // A block of 600 bytes becomes three entries of 255, 255 and 90 bytes; the largest one takes
    // 257. The reader joins them in the order written here.
    if (block)
      for (int64_t at = 0; at < exif.blocksize; at += exifblockpart)
        entries.emplace_back(exifblockname,
                             std::string(reinterpret_cast<const char*>(exif.block) + at,
                                         size_t(std::min(exifblockpart, exif.blocksize - at))));
    uint8_t r[exifsize] = {};
    PutHead(r, "exif", exifsize);
    // Written after the list is complete, since it includes the parts of the block.
    Put32(r + exiffield::count, uint32_t(entries.size()));
    if (!Write(r, exifsize, "exif")) return false;
    for (const auto& [name, value] : entries)
      if (!ExifText(name, "exif/tagname") || !ExifText(value, "exif/tagvalue")) return false;
    return true;
  }

  // Writes one mapd record per map, followed by its points and its texts.
  bool Maps() {
    for (int32_t k = 0; k < MapCount(); ++k) {
      const tplgmap& m = static_cast<const tplgmap*>(img->maps)[k];
      const int32_t points = m.points ? std::max(m.pointcount, 0) : 0;
      const int32_t texts = m.properties ? std::max(m.propertycount, 0) : 0;
      uint8_t r[mapdsize] = {};
      PutHead(r, "mapd", mapdsize);
      Put32(r + mapdfield::kind, uint32_t(m.kind));
      Put32(r + mapdfield::points, uint32_t(points));
      Put32(r + mapdfield::texts, uint32_t(texts));
      if (!Write(r, mapdsize, "mapd")) return false;
      // Eight bytes a point, x before y, gathered so that all points go out in one write.
      std::vector<uint8_t> b(size_t(points) * 8);
      for (int32_t p = 0; p < points; ++p) {
        Put32(&b[size_t(p) * 8], uint32_t(m.points[p].x));
        Put32(&b[size_t(p) * 8 + 4], uint32_t(m.points[p].y));
      }
      if (!Write(b.data(), int64_t(b.size()), "mapd")) return false;
      for (int32_t t = 0; t < texts; ++t)
        if (!Text255(m.properties[t], "mapd")) return false;
    }
    return true;
  }

  // Writes the slices in the order Slcd reads them: record, parameters with their values, then
  // texts.
  bool Slices() {
    for (int32_t k = 0; k < SliceCount(); ++k) {
      const tplgslice& s = static_cast<const tplgslice*>(img->slices)[k];
      const tplgoptimize& o = s.settings;
      const int32_t texts = s.texts ? std::max(s.textcount, 0) : 0;
      // Clamped because the reader refuses a record with more parameters; the values of each
      // parameter are limited below for the same reason.
      const int32_t params = o.params ? std::clamp(o.paramcount, 0, TOBRA_MAXPARAMS) : 0;
      uint8_t r[slcdsize] = {};
      PutHead(r, "slcd", slcdsize);
      Put32(r + slcdfield::x1, uint32_t(s.x1));
      Put32(r + slcdfield::y1, uint32_t(s.y1));
      Put32(r + slcdfield::x2, uint32_t(s.x2));
      Put32(r + slcdfield::y2, uint32_t(s.y2));
      Put32(r + slcdfield::texts, uint32_t(texts));
      Put32(r + slcdfield::value, uint32_t(s.value));
      Put32(r + slcdfield::colors, uint32_t(o.colors));
      Put32(r + slcdfield::transparentindex, uint32_t(o.transparentindex));
      for (int c = 0; c < 256; ++c)
        std::memcpy(r + slcdfield::colortable + 4 * c, o.colortable[c], 3);
      Put16(r + slcdfield::palettesize, uint32_t(o.palettesize));
      Put16(r + slcdfield::palettekind, uint32_t(o.palettekind));
      Put16(r + slcdfield::dithermethod, uint32_t(o.dithermethod));
      Put16(r + slcdfield::transparency, uint32_t(o.transparency));
      Put32(r + slcdfield::mattecolor, uint32_t(o.mattecolor));
      Put16(r + slcdfield::ditheramount, uint32_t(o.ditheramount));
      Put16(r + slcdfield::webformat, uint32_t(o.webformat));
      Put32(r + slcdfield::params, uint32_t(params));
      if (!Write(r, slcdsize, "slcd")) return false;
      for (int32_t i = 0; i < params; ++i) {
        const tparameter& p = o.params[i];
        const int32_t values = p.values ? std::clamp(p.count, 0, TOBRA_MAXVALUES) : 0;
        std::vector<uint8_t> b(optparamfield::size + size_t(values) * 4);
        // Cut to 31 characters, which with the length byte fill the 32 bytes before kind.
        b[optparamfield::caption] = std::min<uint8_t>(p.caption.length, 31);
        std::memcpy(&b[optparamfield::caption + 1], p.caption.text, b[optparamfield::caption]);
        Put32(&b[optparamfield::kind], uint32_t(p.kind));
        Put32(&b[optparamfield::count], uint32_t(values));
        if (!Write(b.data(), optparamfield::size, "slcd/optparam")) return false;
        for (int32_t v = 0; v < values; ++v)
          Put32(&b[optparamfield::size + size_t(v) * 4], p.values[v].u);
        if (!Write(&b[optparamfield::size], int64_t(values) * 4, "slcd/optvalue")) return false;
      }
      for (int32_t t = 0; t < texts; ++t)
        if (!Text255(s.texts[t], "slcd")) return false;
    }
    return true;
  }

  // Writes each note with its two optional blocks. A missing block has length 0, and Write then
  // does nothing.
  bool Notes() {
    for (int32_t k = 0; k < NoteCount(); ++k) {
      const tplgnote& note = static_cast<const tplgnote*>(img->notes)[k];
      const int32_t data = note.text ? std::max(note.textlength, 0) : 0;
      const int32_t extra = note.extra ? std::max(note.extrasize, 0) : 0;
      uint8_t r[notesize] = {};
      PutHead(r, "note", notesize);
      Put32(r + notefield::data, uint32_t(data));
      Put32(r + notefield::open, uint32_t(note.open));
      Put32(r + notefield::x1, uint32_t(note.x1));
      Put32(r + notefield::y1, uint32_t(note.y1));
      Put32(r + notefield::x2, uint32_t(note.x2));
      Put32(r + notefield::y2, uint32_t(note.y2));
      std::memcpy(r + notefield::colour, note.colour, 4);
      // GetStr reads 256 bytes of field from the length byte on, so here too the text must lie
      // directly behind it.
      PutStr(r + notefield::author, 256,
             ScrambleString(GetStr(&note.author.length, 256, 255), scramblekey));
      PutStr(r + notefield::shorttext, 16,
             ScrambleString(GetStr(note.shorttext, 16, 15), scramblekey));
      Put32(r + notefield::extra, uint32_t(extra));
      Put32(r + notefield::value, uint32_t(note.value));
      if (!Write(r, notesize, "note") || !Write(note.text, data, "note/data") ||
          !Write(note.extra, extra, "note/extradata"))
        return false;
    }
    return true;
  }
};

}  // namespace

// Writes the whole image and puts the new file in place as the last step. On an early return the
// destructor of run closes the stream and deletes a temporary made here, so a failed save leaves
// the old file as it was.
void WriteTob(int32_t n) {
  twriterun run;
  run.n = n;
  run.img = FormatImage(module);
  if (!run.img) return;
  tplgimage* img = run.img;
  // The old file stays until the new one is complete. The host's save
  // hands over a temporary file of its own, with the target's mode, that
  // it renames once the write is complete: that one is written as it
  // stands. Any other name is written beside, with the mode of the file it
  // replaces, and renamed over it here.
  const std::string path = current.Path();
  int fd = -1;
  if (IsTemporaryName(path)) {
    // There is no O_CREAT: the host must have made the file already. O_NOFOLLOW makes the open
    // fail if the name is a symbolic link.
    fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  } else {
    struct stat st {};
    const bool replacing = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    fd = CreateTemporaryBeside(path, replacing ? st.st_mode & 07777 : 0644, run.temp);
    // The stream closes fd before the rename. The duplicate refers to the same open file and keeps
    // the lock until the destructor runs.
    if (fd >= 0) run.lockfd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  }
  // A meter as the first option is the deflate level (a crash backup asks
  // for a quick one); without it the smallest file.
  const tplginfo* r = sdk.instance[n];
  int32_t level = 9;
  if (r && r->params && r->paramcount > 0 && r->params[0].kind == paramkindmeter &&
      r->params[0].count >= 1 && r->params[0].values)
    level = std::clamp(r->params[0].values[0].i, 1, 9);
  if (fd >= 0) {
    const char mode[] = {'w', 'b', char('0' + level), 0};
    // From here the stream owns fd. gzbuffer must come before the first write.
    run.gz = gzdopen(fd, mode);
    if (!run.gz) close(fd);
    else gzbuffer(run.gz, gzbuffersize);
  }
  int32_t rows = img->hasselection && img->selection ? img->selheight : 0;
  for (int32_t i = 0; i < img->layercount; ++i) {
    const tplglayer& l = img->layers[i];
    // A mask has as many rows as its layer, so a masked layer of 50 rows counts 100.
    rows += l.height * (l.maskpresent && l.mask ? 2 : 1);
  }
  run.rowstotal = rows;
  uint8_t header[tbheadersize] = {};
  Put32(header, tbmagic);
  Put32(header + headerfield::size, tbheadersize);
  Put16(header + headerfield::version, 1);
  Put16(header + headerfield::subversion, 0);
  Put32(header + headerfield::width, uint32_t(img->width));
  Put32(header + headerfield::height, uint32_t(img->height));
  Put32(header + headerfield::rows, uint32_t(rows));
  if (!run.gz || gzwrite(run.gz, header, tbheadersize) != tbheadersize) {
    PluginSetError(&sdk, n, (std::string(diskfull) + "( " + std::to_string(tbmagic) + ")").c_str());
    return;
  }
  // The image record goes first, because the reader refuses the other data records until it has
  // been read.
  if (!run.Imgd()) return;
  if (img->exif && !run.Exif()) return;
  if (img->hasselection && img->selection && !run.Seld()) return;
  // The line count is the first field of the HTML record, so it can be tested without knowing the
  // rest; an empty list is not written.
  if (img->html && *static_cast<const int32_t*>(img->html) > 0 && !run.Html()) return;
  for (int32_t i = 1; i <= img->layercount; ++i)
    if (!run.Layer(i)) return;
  if (!run.Maps() || !run.Slices() || !run.Notes()) return;
  uint8_t fend[fendsize];
  PutHead(fend, "fend", fendsize);
  if (!run.Write(fend, fendsize, "fend")) return;
  // Closing writes out the last compressed data and the gzip trailer, so a full disk may show only
  // here. It has to succeed before the rename replaces the old file.
  const int closed = gzclose(run.gz);
  run.gz = nullptr;
  if (closed != Z_OK || (!run.temp.empty() && std::rename(run.temp.c_str(), path.c_str()) != 0)) {
    PluginSetError(&sdk, n, "File write operation or compression failed.");
    return;
  }
  // The temporary's name no longer exists after the rename; without this the destructor would try
  // to delete it.
  run.temp.clear();
  img->modified = 0;
}

// The zlib version shown is that of the header this was built with, joined to the text as a
// literal.
void TbAbout(int32_t) {
  sdk.aboutbox("Tobra Image (*.tb)", "Tobra format module", "Copyright the Tobra authors",
               "All rights reserved.", "Library: zlib " ZLIB_VERSION);
}

// Adds the key, repeated as often as needed, to the bytes of the text modulo 256. Text byte 100
// and key byte 200 give 300, stored as 44. The length does not change. The key must not be empty,
// as its size is a divisor.
std::string ScrambleString(const std::string& text, const std::string& key) {
  std::string out = text;
  for (size_t j = 0; j < out.size(); ++j)
    out[j] = char(uint8_t(uint8_t(out[j]) + uint8_t(key[j % key.size()])));
  return out;
}

// Subtracts what ScrambleString added, again modulo 256: 44 less 200 is -156, which wraps to 100.
// It needs the same key, starting at the first byte of the text.
std::string UnscrambleString(const std::string& text, const std::string& key) {
  std::string out = text;
  for (size_t j = 0; j < out.size(); ++j)
    out[j] = char(uint8_t(uint8_t(out[j]) - uint8_t(key[j % key.size()])));
  return out;
}

// Fills exactly four bytes and adds no closing zero. A mode that is not in the table leaves four
// zeros.
void BlendModeKey(int32_t mode, char key[4]) {
  std::memset(key, 0, 4);
  for (const tblendkey& k : blendkeys)
    if (k.mode == mode) std::memcpy(key, k.key, 4);
}

// The inverse of BlendModeKey; 0 means an unknown key and is not a mode in the table.
int32_t BlendModeFromKey(const char key[4]) {
  // The key may fill all four bytes without a closing zero, so the length is bounded. Four zeros
  // give an empty text, which matches no row.
  const std::string text(key, strnlen(key, 4));
  for (const tblendkey& k : blendkeys)
    if (text == k.key) return k.mode;
  return 0;
}

}  // namespace tobra
