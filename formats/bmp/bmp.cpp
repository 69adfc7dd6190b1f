#include "formats/bmp/bmp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formatmodule.h"
#include "helpers/bitmasks.h"

namespace tobra {
namespace {

constexpr int32_t bmpfileheader = 14;

tformatstate& module = formatstates[formatbmp];
tplgsdk& sdk = module.sdk;
tformatrun& run = module.run;

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v) {
  for (int32_t i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }

std::string Substitute(const char* pattern, const std::string& a) {
  std::string s = pattern;
  const size_t at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, a);
  return s;
}

int64_t RowLength(int64_t width, int32_t bits) {
  const int64_t bytes = bits == 4 ? (width + 1) / 2 : width * (bits == 15 ? 2 : bits / 8);
  return (bytes + 3) / 4 * 4;
}

// The two 16 x 16 ordered-dither patterns, each holding 0..255 once: the
// first rows as given, the rest of the values in a fixed scattered order.
struct tditherpatterns {
  std::array<uint8_t, 256> red, green;
  tditherpatterns() {
    static constexpr uint8_t firstred[16] = {23,  233, 121, 159, 89, 149, 46, 82,
                                             157, 122, 24,  150, 52, 226, 61, 143};
    static constexpr uint8_t firstgreen[16] = {192, 11,  183, 125, 26,  145, 44,  244,
                                               8,   168, 139, 38,  174, 27,  141, 43};
    Fill(red, firstred, 0x9E3779B9u);
    Fill(green, firstgreen, 0x7F4A7C15u);
  }
  static void Fill(std::array<uint8_t, 256>& m, const uint8_t* first, uint32_t seed) {
    bool used[256] = {};
    for (int32_t i = 0; i < 16; ++i) m[size_t(i)] = first[i], used[first[i]] = true;
    std::vector<uint8_t> rest;
    for (int32_t v = 0; v < 256; ++v)
      if (!used[v]) rest.push_back(uint8_t(v));
    for (size_t i = rest.size(); i > 1; --i) {  // a seeded shuffle: the same on every run
      seed = seed * 1664525u + 1013904223u;
      std::swap(rest[i - 1], rest[(seed >> 8) % i]);
    }
    std::copy(rest.begin(), rest.end(), m.begin() + 16);
  }
};
const tditherpatterns& Patterns() {
  static const tditherpatterns patterns;
  return patterns;
}

// What the options list offers, with the size each would write.
struct tbmpkind {
  const char* caption;
  int32_t bits;
};
constexpr tbmpkind kinds[7] = {
    {"16 colors", 4},  {"256 colors", 8},          {"HiColor 16bit", 16},  {"HiColor Dithered", 16},
    {"RGB 8-bit", 24}, {"RGB 8-bit Dithered", 24}, {"RGB 8-bit+Alpha", 32}};

int64_t Estimate(int32_t option, int64_t pixels) {
  switch (option) {
    case 1: return pixels / 2 + 54 + 64;
    case 2: return pixels + 54 + 1024;
    case 3:
    case 4: return 2 * pixels + 54;
    case 5:
    case 6: return 3 * pixels + 54;
    default: return 4 * pixels + 54;
  }
}

// Run-length compression of 8- and 4-bit files (compression 1 and 2).
constexpr uint32_t bmprle8 = 1, bmprle4 = 2;

// The compressed data, read in pieces up to the end of the file: a file
// that ends early is short, never read past.
struct trlesource {
  std::FILE* file;
  std::vector<uint8_t> piece = std::vector<uint8_t>(65536);
  size_t at = 0, filled = 0;
  bool Next(uint8_t& b) {
    if (at == filled) {
      filled = std::fread(piece.data(), 1, piece.size(), file), at = 0;
      if (filled == 0) return false;
    }
    b = piece[at++];
    return true;
  }
};

// Decodes the run-length rows (the first one the bottom row) as palette
// indexes, handing each finished row to emit (file row, indexes), which
// returns false to stop the read (the host asked the module to stop). Every
// run is cut at the row's end and every skip at the picture's edge;
// pixels a skip passes over stay index 0. False when the file ends before
// the picture does or emit stopped it.
template <typename temit>
bool DecodeRle(trlesource& in, bool four, int32_t width, int32_t height, temit emit) {
  std::vector<uint8_t> row(size_t(width), 0);
  int32_t x = 0, y = 0;
  bool stopped = false;
  const auto endrow = [&] {
    if (!stopped && !emit(y, row.data())) stopped = true;
    ++y;
    std::fill(row.begin(), row.end(), 0);
    x = 0;
  };
  const auto put = [&](uint8_t index) {
    if (x < width) row[size_t(x)] = index;
    ++x;
  };
  while (y < height) {
    if (stopped) return false;
    uint8_t count, value;
    if (!in.Next(count) || !in.Next(value)) return false;
    if (count > 0) {  // a run: count pixels of one byte (two alternating nibbles)
      for (int32_t i = 0; i < count && x < width; ++i)
        put(four ? uint8_t(i & 1 ? value & 15 : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of the row
      endrow();
    } else if (value == 1) {  // end of the picture
      while (y < height && !stopped) endrow();
    } else if (value == 2) {  // a skip right and up
      uint8_t dx, dy;
      if (!in.Next(dx) || !in.Next(dy)) return false;
      for (int32_t i = 0; i < dy && y < height && !stopped; ++i) {
        const int32_t keep = x;
        endrow();
        x = keep;
      }
      x = std::min(x + dx, width);
    } else {  // value pixels as they are, padded to a 16-bit boundary
      const int32_t bytes = four ? (value + 1) / 2 : value;
      for (int32_t i = 0; i < bytes; ++i) {
        uint8_t b;
        if (!in.Next(b)) return false;
        if (!four) put(b);
        else {
          put(uint8_t(b >> 4));
          if (2 * i + 1 < value) put(uint8_t(b & 15));
        }
      }
      uint8_t pad;
      if (bytes & 1 && !in.Next(pad)) return false;
    }
  }
  return !stopped;
}

// Run-length rows of palette indexes, the bottom row first: runs of one
// index up to 255 pixels, other pixels in absolute pieces of at least three
// (shorter ones as runs: a piece of fewer is the escape codes), then the
// end of the row; the picture ends with its own code.
void EncodeRleRow(const uint8_t* index, int32_t width, bool four, std::vector<int32_t>& runs,
                  std::vector<uint8_t>& out) {
  // The run starting at each pixel, at most 255 long, from the right. A
  // run holds one index: in 4-bit rows both nibbles of its byte are it.
  runs.resize(size_t(width));
  for (int32_t i = width - 1; i >= 0; --i)
    runs[size_t(i)] =
        i + 1 < width && index[i + 1] == index[i] ? std::min(runs[size_t(i) + 1] + 1, 255) : 1;
  const auto runlength = [&](int32_t at) { return runs[size_t(at)]; };
  int32_t x = 0;
  while (x < width) {
    const int32_t run = runlength(x);
    if (run >= 3 || width - x < 3) {
      const int32_t n = run >= 3 ? run : std::min(run, width - x);
      out.push_back(uint8_t(n));
      out.push_back(four ? uint8_t(index[x] << 4 | index[x]) : index[x]);
      x += n;
      continue;
    }
    // An absolute piece: up to the next run of three, at most 255 pixels.
    int32_t end = x;
    while (end < width && end - x < 255 && (runlength(end) < 3 || end - x < 3)) ++end;
    const int32_t n = end - x;
    if (n < 3) {  // too short for a piece: single-pixel runs
      for (int32_t i = 0; i < n; ++i, ++x) {
        out.push_back(1);
        out.push_back(four ? uint8_t(index[x] << 4) : index[x]);
      }
      continue;
    }
    out.push_back(0);
    out.push_back(uint8_t(n));
    if (four) {
      for (int32_t i = 0; i < n; i += 2)
        out.push_back(uint8_t(index[x + i] << 4 | (i + 1 < n ? index[x + i + 1] : 0)));
    } else {
      out.insert(out.end(), index + x, index + x + n);
    }
    if ((four ? (n + 1) / 2 : n) & 1) out.push_back(0);
    x = end;
  }
  out.push_back(0);
  out.push_back(0);
}

}  // namespace

int32_t DitherLevel(uint8_t value, int32_t x, int32_t y, bool green) {
  const std::array<uint8_t, 256>& m = green ? Patterns().green : Patterns().red;
  const int32_t scaled = 31 * value, c = scaled / 256, f = scaled % 256;
  return m[size_t((y & 15) * 16 + (x & 15))] < f ? c + 1 : c;
}

namespace {

// What a bitmap file's headers say, checked against the file.
struct tbmpfile {
  uint8_t header[54];
  uint32_t dataoffset = 0, headersize = 0, compression = 0;
  int64_t width = 0, height = 0, filesize = 0, rowlength = 0;
  int32_t bits = 0;
  bool topfirst = false, rle = false;
};

// The colours of the file's pixels: the palette of 4- and 8-bit files, the
// bit fields of the others.
struct tbmpcolours {
  uint8_t palette[1024] = {};
  tbitmask red = BitMask(0x7C00), green = BitMask(0x3E0), blue = BitMask(0x1F), alpha;
};

// Reads and logs the headers and refuses what the module cannot read, a
// picture beyond the host's sides and rows the file does not hold, before
// any layer exists.
bool ReadBmpHeader(int32_t n, tbmpfile& f) {
  if (!FormatOpenFile(run, "rb") || !FormatReadAll(module, f.header, sizeof f.header)) {
    PluginSetError(&sdk, n, "Cannot open file, it is probably corrupted.");
    return false;
  }
  const uint8_t* header = f.header;
  static constexpr struct {
    const char* label;
    int32_t offset, size;
  } fields[] = {
      {"Filesize: ", 2, 4},        {"BitmapOffset: ", 10, 4}, {"BitmapInfoHeaderLength: ", 14, 4},
      {"Xsize: ", 18, 4},          {"Ysize: ", 22, 4},        {"Planes: ", 26, 2},
      {"BitsPerPixel: ", 28, 2},   {"Compression: ", 30, 4},  {"PictureSize: ", 34, 4},
      {"HorizDPI: ", 38, 4},       {"VertDPI: ", 42, 4},      {"UsedColors: ", 46, 4},
      {"ImportantColors: ", 50, 4}};
  for (const auto& field : fields) {
    const int64_t v = field.size == 4 ? int64_t(int32_t(Le32(header + field.offset)))
                                      : Le16(header + field.offset);
    PluginLog(&sdk, n, (field.label + std::to_string(v)).c_str());
  }
  f.dataoffset = Le32(header + 10), f.headersize = Le32(header + 14);
  f.width = int32_t(Le32(header + 18));
  const int64_t rawheight = int32_t(Le32(header + 22));
  f.bits = Le16(header + 28);
  f.compression = Le32(header + 30);
  if (header[0] != 'B' || header[1] != 'M' || f.headersize < 40) {
    PluginSetError(&sdk, n, "File has unsupported format of Microsoft Bitmap.");
    return false;
  }
  f.rle = (f.compression == bmprle8 && f.bits == 8) || (f.compression == bmprle4 && f.bits == 4);
  if (f.compression != 0 && f.compression != 3 && !f.rle) {
    PluginSetError(&sdk, n,
                   Substitute("Unknown BMP compression type (%s), cannot continue.",
                              std::to_string(f.compression))
                       .c_str());
    return false;
  }
  const int32_t bits = f.bits;
  if (bits != 4 && bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) {
    PluginSetError(
        &sdk, n,
        Substitute("There are only 4,8,15,16,24,32 bit colors supported in BMP format (%s).",
                   std::to_string(bits))
            .c_str());
    return false;
  }
  // A negative height is a file stored top row first.
  f.topfirst = rawheight < 0;
  f.height = f.topfirst ? -rawheight : rawheight;
  ReportFileSize(module, uint64_t(std::max<int64_t>(f.width, 0)), uint64_t(f.height));
  const int32_t maxside = FormatMaxSide(module);
  if (f.width < 1 || f.width > maxside || f.height < 1 || f.height > maxside) {
    PluginSetError(&sdk, n, FormatSideText(module).c_str());
    return false;
  }
  // Every row must be in the file before a layer exists.
  f.rowlength = RowLength(f.width, bits);
  std::fseek(run.file, 0, SEEK_END);
  f.filesize = std::ftell(run.file);
  // Run-length data may end the picture early with one code, as a PNG's
  // compressed rows may be few: it is bounded by the file as it is read.
  if (f.filesize < 0 || int64_t(f.dataoffset) > f.filesize ||
      (f.rle ? 2 : f.rowlength * f.height) > f.filesize - f.dataoffset) {
    PluginSetError(&sdk, n, "Error while loading data from file.");
    return false;
  }
  return true;
}

// The palette follows the info header, whatever its length; bit fields
// follow a 40-byte header (longer headers hold them inside). Leaves the
// file at the pixel data.
bool ReadBmpColours(int32_t n, const tbmpfile& f, tbmpcolours& c) {
  if (f.bits >= 24) c.red = BitMask(0xFF0000), c.green = BitMask(0xFF00), c.blue = BitMask(0xFF);
  if (f.bits == 32) c.alpha = BitMask(0xFF000000u);
  const int64_t paletteat = bmpfileheader + int64_t(f.headersize);
  if (f.bits <= 8) {
    const int64_t wanted = f.bits == 4 ? 64 : 1024;
    const int64_t present = std::clamp<int64_t>(f.filesize - paletteat, 0, wanted);
    if (std::fseek(run.file, long(paletteat), SEEK_SET) != 0 ||
        !FormatReadAll(module, c.palette, size_t(present))) {
      PluginSetError(&sdk, n, "Error reading file format.");
      return false;
    }
  } else if (f.compression == 3 && (f.bits == 16 || f.bits == 32)) {
    uint8_t masks[16] = {};
    const int64_t count = f.headersize >= 56 ? 16 : 12;
    if (std::fseek(run.file, long(bmpfileheader + 40), SEEK_SET) != 0 ||
        !FormatReadAll(module, masks, size_t(count))) {
      PluginSetError(&sdk, n, "Error reading file format.");
      return false;
    }
    c.red = BitMask(Le32(masks)), c.green = BitMask(Le32(masks + 4));
    c.blue = BitMask(Le32(masks + 8));
    if (f.bits == 32) c.alpha = count == 16 ? BitMask(Le32(masks + 12)) : tbitmask{};
  }
  if (std::fseek(run.file, long(f.dataoffset), SEEK_SET) != 0) {
    PluginSetError(&sdk, n, "Error reading file format.");
    return false;
  }
  return true;
}

// The run-length rows, through the palette.
bool ReadBmpRleRows(int32_t n, const tbmpfile& f, const tbmpcolours& c, int32_t layer) {
  const int32_t width = int32_t(f.width), height = int32_t(f.height);
  std::vector<uint8_t> pixels(size_t(width) * 4);
  trlesource source{run.file};
  bool cancelled = false;
  const bool whole =
      DecodeRle(source, f.bits == 4, width, height, [&](int32_t i, const uint8_t* index) {
        // A quit is seen between rows as in the plain rows' loop.
        if (!FormatRowProgress(&sdk, n, i, height - 1)) {
          cancelled = true;
          return false;
        }
        uint8_t* d = pixels.data();
        for (int32_t x = 0; x < width; ++x, d += 4) {
          const uint8_t* e = c.palette + 4 * index[x];
          d[0] = e[2], d[1] = e[1], d[2] = e[0], d[3] = 0;
        }
        const int32_t y = f.topfirst ? i : height - 1 - i;
        sdk.putrow(run.image, layer, 0, y, width - 1, pixels.data());
        return true;
      });
  if (cancelled) return false;  // the error is the cancel's
  if (!whole) {
    PluginSetError(&sdk, n, "Error while loading data from file.");
    return false;
  }
  return true;
}

// One plain file row as 4-byte pixels; anyalpha notes an alpha that is
// not zero.
void DecodeBmpRow(const tbmpfile& f, const tbmpcolours& c, const uint8_t* s, uint8_t* d,
                  bool& anyalpha) {
  const int32_t bits = f.bits;
  for (int64_t x = 0; x < f.width; ++x, d += 4) {
    if (bits <= 8) {
      const uint8_t index = bits == 8 ? s[x] : (x & 1 ? s[x / 2] & 15 : s[x / 2] >> 4);
      const uint8_t* e = c.palette + 4 * index;
      d[0] = e[2], d[1] = e[1], d[2] = e[0], d[3] = 0;
    } else if (bits <= 16) {
      const uint32_t v = Le16(s + 2 * x);
      d[0] = WidenMasked(v, c.red), d[1] = WidenMasked(v, c.green);
      d[2] = WidenMasked(v, c.blue), d[3] = 0;
    } else if (bits == 24) {
      d[0] = s[3 * x + 2], d[1] = s[3 * x + 1], d[2] = s[3 * x], d[3] = 0;
    } else {
      const uint32_t v = Le32(s + 4 * x);
      d[0] = WidenMasked(v, c.red), d[1] = WidenMasked(v, c.green);
      d[2] = WidenMasked(v, c.blue);
      const uint8_t a = c.alpha.width ? WidenMasked(v, c.alpha) : 255;
      anyalpha |= a != 0;
      d[3] = uint8_t(255 - a);
    }
  }
}

// The plain rows. Many writers leave the fourth byte 0: a picture with no
// alpha at all is opaque, not invisible.
bool ReadBmpPlainRows(int32_t n, const tbmpfile& f, const tbmpcolours& c, int32_t layer) {
  const int32_t width = int32_t(f.width), height = int32_t(f.height);
  std::vector<uint8_t> filerow(static_cast<size_t>(f.rowlength)), pixels(size_t(width) * 4);
  bool anyalpha = false;
  for (int32_t i = 0; i < height; ++i) {
    if (!FormatRowProgress(&sdk, n, i, height - 1)) return false;
    if (!FormatReadAll(module, filerow.data(), filerow.size())) {
      PluginSetError(&sdk, n, "Error while loading data from file.");
      return false;
    }
    DecodeBmpRow(f, c, filerow.data(), pixels.data(), anyalpha);
    const int32_t y = f.topfirst ? i : height - 1 - i;
    sdk.putrow(run.image, layer, 0, y, width - 1, pixels.data());
  }
  if (f.bits == 32 && c.alpha.width && !anyalpha) {
    for (int32_t y = 0; y < height; ++y) {
      sdk.getrow(run.image, layer, 0, y, width - 1, pixels.data());
      for (int32_t x = 0; x < width; ++x) pixels[size_t(x) * 4 + 3] = 0;
      sdk.putrow(run.image, layer, 0, y, width - 1, pixels.data());
    }
  }
  return true;
}

}  // namespace

void ReadBmp(int32_t n) {
  PluginLog(&sdk, n, ("bmp: reading " + run.Path()).c_str());
  tformatfileclose closing{run};
  tbmpfile f;
  tbmpcolours colours;
  if (!ReadBmpHeader(n, f) || !ReadBmpColours(n, f, colours)) return;
  tplgimage* img = FormatImage(module);
  if (!img) return;
  img->width = int32_t(f.width);
  img->height = int32_t(f.height);
  const uint32_t ppm = Le32(f.header + 38) != 0 ? Le32(f.header + 38) : Le32(f.header + 42);
  if (ppm != 0 && ppm < 10000000) img->resolutionx = float(std::nearbyint(double(ppm) * 0.0254));
  const int32_t layer = sdk.newlayer(run.image);
  if (!layer) {
    PluginSetError(&sdk, n, "Not enough memory to open the image.");
    return;
  }
  if (f.rle ? ReadBmpRleRows(n, f, colours, layer) : ReadBmpPlainRows(n, f, colours, layer))
    img->inuse = 1;
}

namespace {

// What one save writes: the kind picked in the options (1..7, the rows of
// kinds[]), the optimized picture's settings for the palette kinds, and
// whether their rows are run-length packed.
struct tbmpsave {
  int32_t option = 5, bits = 24, palettebytes = 0;
  bool indexed = false, rle = false;
  const tplgoptimize* o = nullptr;
  int64_t rowlength = 0;
};

// The kind the options picked, refused with the reason when the image
// cannot be written so.
bool ChooseBmpSave(int32_t n, const tplgimage* img, tbmpsave& save) {
  const tplginfo* r = sdk.instance[n];
  int32_t option = img->optimdata ? 2 : 5;
  if (r->paramcount > 0 && r->params && r->params[0].count >= 3) option = r->params[0].values[2].i;
  save.option = option = std::clamp(option, 1, 7);
  save.indexed = option <= 2;
  if (save.indexed && !img->optimdata) {
    // Without an optimized version: how to make one, or the way around.
    PluginSetError(&sdk, n,
                   "16 and 256 color BMP files are made from the optimized version of an image,;"
                   "and this image has none. Optimize it first (Image > Optimize to...),;"
                   "or choose RGB 8-bit.");
    return false;
  }
  if (save.indexed) {
    const auto* slices = static_cast<const tplgslice*>(img->slices);
    if (img->slicecount != 1 || !slices) {
      PluginSetError(&sdk, n, "You have to generate optimized image without slices before saving.");
      return false;
    }
    const tplgoptimize* o = save.o = &slices[0].settings;
    if (o->palettesize <= 0) {
      PluginSetError(&sdk, n, "Colormap table is missing in optimized image.");
      return false;
    }
    if (option == 1 && o->palettesize > 16) {
      PluginSetError(&sdk, n, "Cannot save, optimized image has more than 16 colors.");
      return false;
    }
    if (o->transparentindex != 65535) {
      PluginSetError(&sdk, n, "BMP format cannot handle 8-bit transparency.");
      return false;
    }
  } else if (img->colormode != colormodergb || img->channelsize != 1 || img->pixelsize != 4) {
    // The merged picture is read as 4-byte RGB pixels.
    PluginSetError(&sdk, n, "Only 8-bit RGB images can be saved in this format.");
    return false;
  }
  // "RLE Compressed" packs the palette kinds, the only ones the format
  // compresses; the sizes go into the header once the rows are written.
  for (int32_t i = 0; save.indexed && r->params && i < r->paramcount; ++i)
    if (r->params[i].kind == paramkindcheckbox && r->params[i].count >= 1)
      save.rle = r->params[i].values[0].i > 0;
  save.bits = kinds[option - 1].bits;
  save.rowlength = RowLength(img->width, save.bits);
  save.palettebytes = option == 1 ? 64 : option == 2 ? 1024 : 0;
  return true;
}

// The file and info headers, then the palette of the palette kinds.
bool WriteBmpHeaders(int32_t n, const tplgimage* img, const tbmpsave& save) {
  const int64_t rowsbytes = save.rowlength * img->height;
  uint8_t header[54] = {'B', 'M'};
  Put32(header + 2, uint32_t(54 + save.palettebytes + rowsbytes));
  Put32(header + 10, uint32_t(54 + save.palettebytes));
  Put32(header + 14, 40);
  Put32(header + 18, uint32_t(img->width));
  Put32(header + 22, uint32_t(img->height));
  Put16(header + 26, 1);
  Put16(header + 28, uint32_t(save.bits));
  if (save.rle) Put32(header + 30, save.option == 1 ? bmprle4 : bmprle8);
  Put32(header + 34, uint32_t(rowsbytes));
  const uint32_t ppm =
      uint32_t(std::max(0.0, std::nearbyint(double(img->resolutionx) / 2.54 * 100)));
  Put32(header + 38, ppm);
  Put32(header + 42, ppm);
  if (!FormatOpenFile(run, "wb") || !FormatWriteAll(module, header, sizeof header)) {
    PluginSetError(&sdk, n, "Error creating file.");
    return false;
  }
  if (!save.indexed) return true;
  std::vector<uint8_t> table(size_t(save.palettebytes), 0);
  for (int32_t i = 0; i < std::min(save.o->palettesize, save.palettebytes / 4); ++i) {
    table[size_t(i) * 4] = save.o->colortable[i][2];
    table[size_t(i) * 4 + 1] = save.o->colortable[i][1];
    table[size_t(i) * 4 + 2] = save.o->colortable[i][0];
  }
  if (!FormatWriteAll(module, table.data(), table.size())) {
    PluginSetError(&sdk, n, "Error writing palette to file.");
    return false;
  }
  return true;
}

// A row of palette indexes, those past the palette turned to 0, packed
// into 4 or 8 bits a pixel.
void PackBmpIndexes(const tbmpsave& save, uint8_t* source, uint8_t* filerow, int32_t width) {
  const int32_t colours = std::min(save.o->palettesize, save.option == 1 ? 16 : 256);
  for (int32_t x = 0; x < width; ++x)
    if (source[x] >= colours) source[x] = 0;
  if (save.rle) return;
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t index = source[x];
    if (save.option == 2) {
      filerow[x] = index;
    } else if (x & 1) {
      filerow[x / 2] = uint8_t((filerow[x / 2] & 0xF0) | index);
    } else {
      filerow[x / 2] = uint8_t(index << 4);
    }
  }
}

// A merged row of 4-byte RGB pixels as file row y of the RGB kinds: the
// plain kinds in loops of their own (no choice per pixel), the 5-bit
// kinds quantised or dithered.
void PackBmpRgb(const tbmpsave& save, const uint8_t* source, uint8_t* filerow, int32_t width,
                int32_t y) {
  static const std::array<uint8_t, 256> quantise = [] {
    std::array<uint8_t, 256> q{};
    for (int32_t i = 0; i < 256; ++i) q[size_t(i)] = uint8_t((i * 31 + 127) / 255);
    return q;
  }();
  const int32_t option = save.option;
  const uint8_t* from = source;
  uint8_t* to = filerow;
  if (option == 5) {
    for (int32_t x = 0; x < width; ++x, from += 4, to += 3)
      to[0] = from[2], to[1] = from[1], to[2] = from[0];
    return;
  }
  if (option == 7 && std::endian::native == std::endian::little) {
    // R G B T to B G R A a word at a time: reversed, turned a byte, the
    // transparency inverted.
    for (int32_t x = 0; x < width; ++x, from += 4, to += 4) {
      uint32_t v;
      std::memcpy(&v, from, 4);
      v = std::rotr(__builtin_bswap32(v), 8) ^ 0xFF000000u;
      std::memcpy(to, &v, 4);
    }
    return;
  }
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* s = &source[size_t(x) * 4];
    uint8_t* d = &filerow[size_t(x) * size_t(save.bits / 8)];
    switch (option) {
      case 3:
        Put16(d, uint32_t(quantise[s[0]] << 10 | quantise[s[1]] << 5 | quantise[s[2]]));
        break;
      case 4:
        Put16(d, uint32_t(DitherLevel(s[0], x, y, false) << 10 |
                          DitherLevel(s[1], x, y, true) << 5 | DitherLevel(s[2], x, y, false)));
        break;
      case 6:
        d[0] = uint8_t(DitherLevel(s[2], x, y, false) * 8);
        d[1] = uint8_t(DitherLevel(s[1], x, y, true) * 8);
        d[2] = uint8_t(DitherLevel(s[0], x, y, false) * 8);
        break;
      default: d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = uint8_t(255 - s[3]); break;
    }
  }
}

// The rows, bottom first; packed rows count their bytes into packedsize.
bool WriteBmpRows(int32_t n, const tplgimage* img, const tbmpsave& save, int64_t& packedsize) {
  const int32_t width = img->width, height = img->height;
  std::vector<uint8_t> filerow(size_t(save.rowlength), 0), source(size_t(width) * 4), packed;
  std::vector<int32_t> runs;
  for (int32_t y = 0; y < height; ++y) {
    PluginProgress(&sdk, n, y, height - 1);
    const int32_t row = height - 1 - y;
    if (save.indexed) {
      if (!sdk.readblock(img->optimdata, int64_t(row) * width, source.data(), width)) {
        PluginSetError(&sdk, n, "Error writing data to file (0/0).");
        return false;
      }
      PackBmpIndexes(save, source.data(), filerow.data(), width);
      if (save.rle) {
        packed.clear();
        EncodeRleRow(source.data(), width, save.option == 1, runs, packed);
        if (y == height - 1) packed.insert(packed.end(), {0, 1});
        if (!FormatWriteAll(module, packed.data(), packed.size())) {
          PluginSetError(&sdk, n, "Error writing data to file (0/0).");
          return false;
        }
        packedsize += int64_t(packed.size());
        continue;
      }
    } else {
      sdk.mergedread(run.image, int64_t(row) * width * 4, source.data(), int64_t(width) * 4);
      PackBmpRgb(save, source.data(), filerow.data(), width, y);
    }
    if (!FormatWriteAll(module, filerow.data(), filerow.size())) {
      const std::string text = "Error writing data to file (" + std::to_string(errno) + "/" +
                               std::to_string(save.rowlength) + ").";
      PluginSetError(&sdk, n, text.c_str());
      return false;
    }
  }
  return true;
}

// The sizes of the packed rows, known once they are written.
bool WriteBmpPackedSizes(int32_t n, const tbmpsave& save, int64_t packedsize) {
  uint8_t size[4];
  Put32(size, uint32_t(54 + save.palettebytes + packedsize));
  bool ok = std::fseek(run.file, 2, SEEK_SET) == 0 && FormatWriteAll(module, size, 4);
  Put32(size, uint32_t(packedsize));
  ok = ok && std::fseek(run.file, 34, SEEK_SET) == 0 && FormatWriteAll(module, size, 4);
  if (!ok) PluginSetError(&sdk, n, "Error writing data to file (0/0).");
  return ok;
}

}  // namespace

void WriteBmp(int32_t n) {
  PluginLog(&sdk, n, ("bmp: writing " + run.Path()).c_str());
  tplgimage* img = FormatImage(module);
  if (!img) return;
  tbmpsave save;
  if (!ChooseBmpSave(n, img, save)) return;
  tformatfileclose closing{run};
  int64_t packedsize = 0;
  if (!WriteBmpHeaders(n, img, save) || !WriteBmpRows(n, img, save, packedsize)) return;
  if (save.rle && !WriteBmpPackedSizes(n, save, packedsize)) return;
  if (!FormatCloseFile(run)) {
    PluginSetError(&sdk, n, "Error creating file.");
    return;
  }
  img->modified = 0;
}

void BmpOptions(int32_t n) {
  const tplgimage* img = PluginImage(&sdk, sdk.instance[n]->image);
  const int64_t pixels = img ? int64_t(img->width) * img->height : 0;
  const bool optimized = img && img->optimdata;
  const int32_t selected = optimized ? 2 : 5;
  ParamListClear(&sdk, n);
  for (int32_t v = 1; v <= 7; ++v) {
    const std::string caption = std::string(kinds[v - 1].caption) + "\x07\x09\x5F" +
                                std::to_string(Estimate(v, pixels) / 1024) + " kB\x06";
    // The palette kinds are written from the optimized version only.
    InsertRadioEx(&sdk, n, caption.c_str(), v, 1, selected, v <= 2 && !optimized ? 32768 : 0);
  }
  InsertSeparator(&sdk, n);
  InsertCheckBox(&sdk, n, "RLE Compressed", 0);
}

void BmpAbout(int32_t) { FormatAboutBox(module, "Microsoft Bitmap (*.bmp,dib)"); }

}  // namespace tobra
