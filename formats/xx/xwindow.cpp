// X window dumps (read), SDL cursors (write) and X cursor files (read and
// write).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/xx/xx.h"
#include "formats/xx/xxfile.h"

namespace tobra {
namespace {

// Both names are references to the module's own state, so the sdk and run used here are the ones
// FormatOpenFile and FormatReadAll work on when they are handed run or xxmodule.
tplgsdk& sdk = xxmodule.sdk;
tformatrun& run = xxmodule.run;

constexpr const char* createtext = "Error while creating file, disk may be full.";

inline uint32_t GetLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(uint8_t(v >> s));
}

// The size of the run's open file; -1 when it cannot be told.
int64_t FileSize() {
  // The position is left at byte 0, whatever it was before. ReadXcur reads its header straight
  // after this call, while ReadXwd has to seek again to reach its pixels.
  if (std::fseek(run.file, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(run.file);
  return std::fseek(run.file, 0, SEEK_SET) == 0 ? size : -1;
}

bool Seek(int64_t at) { return at >= 0 && std::fseek(run.file, long(at), SEEK_SET) == 0; }

// q / d to the nearest integer, halves to even.
uint32_t DivideEven(uint64_t q, uint64_t d) {
  uint64_t r = q / d;
  const uint64_t rest = q % d;
  // Twice the rest is compared with d, so no fraction is needed: 3 / 2 gives 1 rest 1, a tie on an
  // odd result, and becomes 2, while 5 / 2 stays 2.
  if (2 * rest > d || (2 * rest == d && (r & 1))) ++r;
  return uint32_t(r);
}

// One colour field of a window dump's pixels: where its mask puts it and
// the byte of each of its values.
struct txwdchannel {
  uint32_t mask = 0;
  int32_t shift = 0;
  std::vector<uint8_t> bytes;  // empty: the field is a byte already
  void Set(uint32_t m) {
    mask = m;
    // __builtin_ctz is undefined for 0, so an empty mask gets shift 0. For 0xF800 the shift is 11
    // and max becomes 31.
    shift = m ? __builtin_ctz(m) : 0;
    const uint32_t max = m >> shift;
    bytes.clear();
    // With no table, Of casts the shifted value itself. The upper bound keeps a mask taken from
    // the file from asking for more than 65536 entries.
    if (max == 255 || max == 0 || max > 65535) return;
    bytes.resize(max + 1);
    // Stretches 0..max over 0..255 with both ends exact: with max 31, value 16 is 4080 / 31 = 131
    // rest 19, which rounds up to 132.
    for (uint32_t v = 0; v <= max; ++v) bytes[v] = uint8_t(DivideEven(uint64_t(v) * 255, max));
  }
  uint8_t Of(uint32_t pixel) const {
    // The masked and shifted value cannot exceed max, so it is always a valid index into the
    // table.
    const uint32_t v = (pixel & mask) >> shift;
    return bytes.empty() ? uint8_t(v) : bytes[v];
  }
};

}  // namespace

// Checks the header, sides, row length and file size in that order before it makes a layer, then
// turns one file row at a time into four-byte pixels. inuse is set only after the last row, so
// each early return leaves it untouched.
void ReadXwd(int32_t n) {
  PluginLog(&sdk, n, ("xx: reading " + run.Path()).c_str());
  tformatfileclose closer{run};
  uint8_t head[100];
  if (!FormatOpenFile(run, "rb") || !FormatReadAll(xxmodule, head, sizeof head)) {
    PluginSetError(&sdk, n, "Error opening file and reading header information.");
    return;
  }
  // The header is in its writer's byte order; netpbm and xwd write it most
  // significant byte first, others as their machine keeps numbers.
  const bool little = GetBE32(head + 4) > 0xFFFF && GetLE32(head + 4) <= 0xFFFF;
  auto field = [&](int at) { return little ? GetLE32(head + at) : GetBE32(head + at); };
  // The 32-bit fields are widened to 64 bits here, so that sums and products such as 12 * colours
  // below cannot wrap.
  const int64_t headersize = field(0), version = field(4), format = field(8);
  const int64_t width = field(16), height = field(20);
  const bool msbfirst = field(28) == 1;
  const int64_t bpp = field(44), bpl = field(48), colours = field(76);
  // A header shorter than the 100 bytes already read would place the colour table or pixels inside
  // it.
  if (version < 7 || format != 2 || headersize < 100) {
    PluginSetError(&sdk, n, "Unsupported file format or format version.");
    return;
  }
  if (bpp != 16 && bpp != 24 && bpp != 32) {
    PluginSetError(&sdk, n, "Unsupported bitmap color depth.");
    return;
  }
  ReportFileSize(xxmodule, uint64_t(width), uint64_t(height));
  // This must come before the size arithmetic and the allocations, which rely on both sides being
  // at least 1 and within the host's bound.
  if (!XxSidesFit(xxmodule, n, width, height)) return;
  const int64_t bytes = bpp / 8;
  // Rows shorter than their pixels are no rows of this picture.
  if (bpl < width * bytes) {
    PluginSetError(&sdk, n, "Unsupported file format or format version.");
    return;
  }
  // Skips whatever the header holds beyond 100 bytes and a colour table of 12 bytes an entry; the
  // table itself is not used, as colours come from the masks.
  const int64_t size = FileSize(), at = headersize + 12 * colours;
  if (size < 0 || at > size || !Seek(at)) {
    PluginSetError(&sdk, n, "Error locating bitmap in file.");
    return;
  }
  // As height is at least 1, this also bounds bpl by the file's size before a row buffer of that
  // length is allocated.
  if (size - at < bpl * height) {
    PluginSetError(&sdk, n, "Unexpected end of file, file corrupt.");
    return;
  }
  txwdchannel red, green, blue;
  // The file's masks count only when all three are set. Otherwise 16-bit pixels are split 5-6-5
  // and the wider ones 8-8-8, with red on top.
  const bool masked = field(56) && field(60) && field(64);
  red.Set(masked ? field(56) : bpp == 16 ? 0xF800 : 0xFF0000);
  green.Set(masked ? field(60) : bpp == 16 ? 0x07E0 : 0x00FF00);
  blue.Set(masked ? field(64) : bpp == 16 ? 0x001F : 0x0000FF);
  tplgimage* img = FormatImage(xxmodule);
  if (!img) return;
  img->width = int32_t(width);
  img->height = int32_t(height);
  const int32_t layer = sdk.newlayer(run.image);
  if (!layer) {
    PluginSetError(&sdk, n, "Not enough memory to open the image.");
    return;
  }
  // filerow takes the full stored row, padding included: 5 pixels of 3 bytes in a 16-byte row
  // leave one byte that the pixel loop never reaches. The fourth byte of each pixel stays 0, which
  // means opaque.
  std::vector<uint8_t> filerow(static_cast<size_t>(bpl)), pixels(size_t(width) * 4, 0);
  for (int32_t y = 0; y < int32_t(height); ++y) {
    if (!FormatRowProgress(&sdk, n, y, int32_t(height) - 1)) return;
    if (!FormatReadAll(xxmodule, filerow.data(), filerow.size())) {
      PluginSetError(&sdk, n, "Unexpected end of file, file corrupt.");
      return;
    }
    const uint8_t* s = filerow.data();
    uint8_t* d = pixels.data();
    for (int64_t x = 0; x < width; ++x, s += bytes, d += 4) {
      uint32_t v = 0;
      // Builds the number from its lowest byte up. The bytes 12 34 (hex) become 0x1234 when the
      // most significant comes first, and 0x3412 otherwise.
      for (int64_t b = 0; b < bytes; ++b) v |= uint32_t(s[msbfirst ? bytes - 1 - b : b]) << (8 * b);
      d[0] = red.Of(v), d[1] = green.Of(v), d[2] = blue.Of(v);
    }
    sdk.putrow(run.image, layer, 0, y, int32_t(width) - 1, pixels.data());
  }
  img->inuse = 1;
}

// Flattens the image row by row into two bit planes held in memory, and opens the file only when
// both are complete. The output is the data plane followed by the mask plane, with no header, so
// the file does not tell its own sides.
void WriteSdlCursor(int32_t n) {
  tplgimage* img = FormatImage(xxmodule);
  if (!img) return;
  const int32_t width = img->width, height = img->height, size = img->pixelsize;
  // Two planes, each row packed to whole bytes: the data bit (ink), then
  // the mask bit (the pixel is drawn); any transparency leaves both clear.
  const int64_t perrow = (int64_t(width) + 7) / 8;
  std::vector<uint8_t> data(size_t(perrow * height), 0), mask(data.size(), 0);
  std::vector<uint8_t> merged(size_t(width) * size_t(size));
  const bool grey = img->colormode == colormodegrey;
  // Byte offset of the last channel within a pixel, the transparency: 3 for four channels of one
  // byte.
  const int32_t transparency = (img->channels - 1) * img->channelsize;
  for (int32_t y = 0; y < height; ++y) {
    PluginProgress(&sdk, n, y, height - 1);
    sdk.mergedread(run.image, int64_t(y) * width * size, merged.data(), int64_t(width) * size);
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = &merged[size_t(x) * size_t(size)];
      if (p[transparency] > 0) continue;
      const bool white = grey ? p[0] == 255 : p[0] == 255 && p[1] == 255 && p[2] == 255;
      const size_t at = size_t(y * perrow + x / 8);
      // The leftmost pixel is the highest bit: x = 10 falls in byte 1 of its row with bit 0x20.
      const uint8_t bit = uint8_t(0x80 >> (x & 7));
      mask[at] |= bit;
      // An opaque white pixel sets its mask bit alone; any other opaque colour sets both bits, so
      // greys and colours all become ink.
      if (!white) data[at] |= bit;
    }
  }
  // The close belongs to the condition because buffered bytes may fail to reach the disk only
  // then; modified is cleared after it has succeeded.
  if (!FormatOpenFile(run, "wb") || !FormatWriteAll(xxmodule, data.data(), data.size()) ||
      !FormatWriteAll(xxmodule, mask.data(), mask.size()) || !FormatCloseFile(run)) {
    FormatCloseFile(run);
    PluginSetError(&sdk, n, createtext);
    return;
  }
  img->modified = 0;
}

namespace {

// Stored as GetLE32 returns it, so the file's first byte, X, is the lowest one.
constexpr uint32_t xcurmagic = 0x72756358;  // "Xcur"
// Marks an image both in the table of contents and in the chunk's own header. WriteXcur writes it
// in both places; ReadXcur goes by the chunk's copy.
constexpr uint32_t xcurimage = 0xFFFD0002;

// An image chunk that has passed the checks in ReadXcur: its sides fit the host's bound and its
// pixels lie wholly inside the file.
struct txcurframe {
  int64_t pixels;  // file position of the first pixel
  int32_t width, height;
};

}  // namespace

// Works in passes: read the table, check each image chunk into frames, refuse chunks that overlap,
// then decode. A file that fails a check thus adds no layer, though a failed read while decoding
// can leave some behind.
void ReadXcur(int32_t n) {
  PluginLog(&sdk, n, ("xx: reading " + run.Path()).c_str());
  tformatfileclose closer{run};
  if (!FormatOpenFile(run, "rb")) {
    PluginSetError(&sdk, n, "Failed to open X cursor file.");
    return;
  }
  const int64_t size = FileSize();
  uint8_t head[16];
  if (size < 16 || !FormatReadAll(xxmodule, head, sizeof head)) {
    PluginSetError(&sdk, n, "Failed to read X cursor header, file corrupt.");
    return;
  }
  if (GetLE32(head) != xcurmagic) {
    PluginSetError(&sdk, n, "This file is not a X cursor file.");
    return;
  }
  const int64_t entries = GetLE32(head + 12);
  // Bounds the table by the file's size before memory is taken for it; entries is 64 bits wide, so
  // the product cannot wrap.
  if (16 + entries * 12 > size) {
    PluginSetError(&sdk, n, "Failed to read table of contents.");
    return;
  }
  // Every chunk is checked against the file before any layer is made.
  std::vector<uint8_t> toc(size_t(entries) * 12);
  if (!FormatReadAll(xxmodule, toc.data(), toc.size())) {
    PluginSetError(&sdk, n, "Failed to read table of contents.");
    return;
  }
  std::vector<txcurframe> frames;
  int64_t budget = formatlayerbudget;
  for (int64_t e = 0; e < entries; ++e) {
    // A table entry is three 32-bit numbers, and the last is the chunk's position in the file.
    const int64_t at = GetLE32(&toc[size_t(e) * 12 + 8]);
    uint8_t chunk[36];
    if (at + 16 > size || !Seek(at) || !FormatReadAll(xxmodule, chunk, 16)) {
      PluginSetError(&sdk, n, "Failed seeking to next chunk.");
      return;
    }
    // Chunks of other kinds are passed over. Only their first 16 bytes have been read, so a short
    // one at the end of the file is no error.
    if (GetLE32(chunk + 4) != xcurimage) continue;
    // Continues where the first 16 bytes ended, which completes the 36-byte image header without
    // another seek.
    if (at + 36 > size || !FormatReadAll(xxmodule, chunk + 16, 20)) {
      PluginSetError(&sdk, n, "Error while reading image header.");
      return;
    }
    const int64_t w = GetLE32(chunk + 16), h = GetLE32(chunk + 20);
    ReportFileSize(xxmodule, uint64_t(w), uint64_t(h));
    if (!XxSidesFit(xxmodule, n, w, h)) return;
    // One budget covers all frames together, so many frames that are each small enough still
    // cannot exceed it.
    budget -= w * h * 4;
    if (at + 36 + w * h * 4 > size || budget < 0) {
      PluginSetError(&sdk, n, "Unexpected end of file, file corrupt.");
      return;
    }
    frames.push_back({at + 36, int32_t(w), int32_t(h)});
  }
  // Reached when the table is empty or lists no image chunk; past this point rows is at least 1
  // and can be divided by.
  if (frames.empty()) {
    PluginSetError(&sdk, n, "Error while reading image header.");
    return;
  }
  // No real cursor has two table entries on one chunk: sharing would let a
  // small file open as hundreds of layers of the same pixels.
  std::vector<std::pair<int64_t, int64_t>> spans;
  int64_t rows = 0;
  for (const txcurframe& f : frames) {
    // Each span runs from the chunk's header to just past its last pixel.
    spans.push_back({f.pixels - 36, f.pixels + int64_t(f.width) * f.height * 4});
    rows += f.height;
  }
  // Once sorted, comparing neighbours is enough to find an overlap. Spans 100-200 and 200-300 only
  // touch and pass; 100-200 and 150-250 are refused. frames itself keeps the table's order, which
  // becomes the layer order.
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first < spans[i - 1].second) {
      PluginSetError(&sdk, n, "The images of this cursor share their data: the file is damaged.");
      return;
    }
  tplgimage* img = FormatImage(xxmodule);
  if (!img) return;
  std::vector<uint8_t> filerow, pixels;
  int64_t done = 0;
  for (const txcurframe& f : frames) {
    // Each layer takes its own chunk's size; the image ends with the last.
    img->width = f.width;
    img->height = f.height;
    const int32_t layer = sdk.newlayer(run.image);
    if (!layer) {
      PluginSetError(&sdk, n, "Not enough memory to open the image.");
      return;
    }
    if (img->layercount > 1) {
      img->animation = 1;
      img->zoom = 6;
    }
    filerow.resize(size_t(f.width) * 4);
    pixels.resize(filerow.size());
    // The checks above left the position elsewhere, and chunks need not lie in the table's order.
    if (!Seek(f.pixels)) {
      PluginSetError(&sdk, n, "Failed seeking to next chunk.");
      return;
    }
    for (int32_t y = 0; y < f.height; ++y) {
      // Progress runs in thousandths over the rows of all frames: with two frames of 32 rows, the
      // second starts at 32 * 1000 / 64 = 500.
      if (!FormatRowProgress(&sdk, n, int32_t(done++ * 1000 / rows), 1000)) return;
      if (!FormatReadAll(xxmodule, filerow.data(), filerow.size())) {
        PluginSetError(&sdk, n, "Unexpected end of file, file corrupt.");
        return;
      }
      for (size_t x = 0; x < size_t(f.width); ++x) {
        const uint8_t* s = &filerow[x * 4];
        uint8_t* d = &pixels[x * 4];
        const uint32_t a = s[3];
        // The file's colours are multiplied by their alpha.
        for (int c = 0; c < 3; ++c) {
          // The file stores blue, green, red, alpha; the layer wants red first.
          const uint32_t v = s[2 - c];
          // Divides the alpha out with rounding: 64 at alpha 128 gives (16320 + 64) / 128 = 128.
          // Alpha 0 must skip the division, and the cap at 255 catches colours larger than their
          // alpha.
          d[c] = a == 0 || a == 255 ? uint8_t(v)
                                    : uint8_t(std::min<uint32_t>(255, (v * 255 + a / 2) / a));
        }
        // Layers hold transparency, the opposite of alpha: 255 in the file becomes 0.
        d[3] = uint8_t(255 - a);
      }
      sdk.putrow(run.image, layer, 0, y, f.width - 1, pixels.data());
    }
  }
  img->inuse = 1;
}

// Writes the header and the whole table first, which works because all chunks have the same length
// and their positions are known in advance.
void WriteXcur(int32_t n) {
  tplgimage* img = FormatImage(xxmodule);
  if (!img) return;
  const int32_t width = img->width, height = img->height, frames = img->layercount;
  const uint32_t nominal = uint32_t(std::max(width, height));
  // Each hotspot coordinate outside the image falls back to 0 on its own, leaving the other as it
  // is.
  const uint32_t xhot = img->hotspotx >= 0 && img->hotspotx < width ? uint32_t(img->hotspotx) : 0;
  const uint32_t yhot = img->hotspoty >= 0 && img->hotspoty < height ? uint32_t(img->hotspoty) : 0;
  const uint32_t chunkbytes = 36 + uint32_t(width) * uint32_t(height) * 4;
  // The file's positions are 32-bit: frames past them cannot be written.
  if (16 + 12 * int64_t(frames) + int64_t(frames) * chunkbytes > int64_t(UINT32_MAX)) {
    PluginSetError(&sdk, n, createtext);
    return;
  }
  std::vector<uint8_t> head;
  PutLE32(head, xcurmagic);
  PutLE32(head, 16);
  PutLE32(head, 0x10000);
  PutLE32(head, uint32_t(frames));
  for (int32_t f = 0; f < frames; ++f) {
    PutLE32(head, xcurimage);
    PutLE32(head, nominal);
    // For two frames of 32 x 32, header and table take 40 bytes and a chunk 36 + 4096 = 4132, so
    // the chunks start at 40 and 4172.
    PutLE32(head, 16 + 12 * uint32_t(frames) + uint32_t(f) * chunkbytes);
  }
  if (!FormatOpenFile(run, "wb") || !FormatWriteAll(xxmodule, head.data(), head.size())) {
    FormatCloseFile(run);
    PluginSetError(&sdk, n, createtext);
    return;
  }
  // A chunk per frame, layer 1 first, each over the image's whole size.
  std::vector<uint8_t> row(size_t(width) * 4), out(row.size());
  for (int32_t f = 1; f <= frames; ++f) {
    std::vector<uint8_t> chunk;
    // Nine 32-bit numbers make the 36 bytes that the first of them states. chunkbytes and the
    // pixel position in ReadXcur count on the same length, so they must change together.
    for (uint32_t v : {36u, xcurimage, nominal, 1u, uint32_t(width), uint32_t(height), xhot, yhot,
                       frames > 1 ? 50u : 0u})
      PutLE32(chunk, v);
    bool ok = FormatWriteAll(xxmodule, chunk.data(), chunk.size());
    for (int32_t y = 0; ok && y < height; ++y) {
      PluginProgress(&sdk, n, (f - 1) * height + y, frames * height - 1);
      sdk.getrow(run.image, f, 0, y, width - 1, row.data());
      for (size_t x = 0; x < size_t(width); ++x) {
        const uint8_t* s = &row[x * 4];
        const uint32_t a = 255u - s[3];
        uint8_t* d = &out[x * 4];
        // Multiplies by alpha and swaps to blue first: 128 at alpha 128 gives (16384 + 127) / 255
        // = 64, which ReadXcur turns back into 128. At alpha 0 the colour is lost and written as
        // 0.
        for (int c = 0; c < 3; ++c) d[2 - c] = uint8_t((s[c] * a + 127) / 255);
        d[3] = uint8_t(a);
      }
      ok = FormatWriteAll(xxmodule, out.data(), out.size());
    }
    if (!ok) {
      FormatCloseFile(run);
      PluginSetError(&sdk, n, createtext);
      return;
    }
  }
  if (!FormatCloseFile(run)) {
    PluginSetError(&sdk, n, createtext);
    return;
  }
  img->modified = 0;
}

}  // namespace tobra
