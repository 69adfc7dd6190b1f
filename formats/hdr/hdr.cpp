#include "formats/hdr/hdr.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/formatmodule.h"
#include "formats/hdr/hdr_common.h"
#include "formats/xx/xxfile.h"
#include "plugins/registry.h"

namespace tobra {

namespace {

tformatstate& module = formatstates[formathdr];
tplgsdk& sdk = module.sdk;
tformatrun& run = module.run;

constexpr int32_t hdrreadbuffer = 16384;
// Longer header lines are cut: no key or size the readers look at is long.
constexpr size_t hdrmaxline = 4096;

// The bytes of the file through one buffer, with the position counted so a
// header's end is the real start of the data whatever its line ends.
struct thdrbytes {
  uint8_t* data = nullptr;
  size_t pos = 0, length = 0;
  int64_t before = 0;  // bytes of the file ahead of the buffer
  bool ended = false;
  int64_t Position() const { return before + int64_t(pos); }
  int32_t Next() {
    if (pos == length && !Fill()) return -1;
    return data[pos++];
  }
  bool Fill() {
    if (ended) return false;
    before += int64_t(length);
    length = FormatReadSome(module, data, hdrreadbuffer);
    pos = 0;
    ended = length == 0;
    return length > 0;
  }
  // Exactly count bytes; false when the file ends first.
  bool Take(uint8_t* out, size_t count) {
    while (count > 0) {
      if (pos == length && !Fill()) return false;
      const size_t part = std::min(count, length - pos);
      std::memcpy(out, data + pos, part);
      pos += part, out += part, count -= part;
    }
    return true;
  }
  // One line without its end (LF, or CR LF); false at the end of the file
  // before any byte.
  bool Line(std::string& line) {
    line.clear();
    int32_t c = Next();
    if (c < 0) return false;
    for (; c >= 0 && c != '\n'; c = Next())
      if (line.size() < hdrmaxline) line.push_back(char(c));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
};

struct thdrcall {
  thdrbytes bytes;
  uint8_t* filerow = nullptr;
  uint8_t* pixelrow = nullptr;
  thdrcall() { sdk.getmem(reinterpret_cast<void**>(&bytes.data), hdrreadbuffer); }
  ~thdrcall() {
    sdk.freemem(reinterpret_cast<void**>(&bytes.data));
    sdk.freemem(reinterpret_cast<void**>(&filerow));
    sdk.freemem(reinterpret_cast<void**>(&pixelrow));
    FormatCloseFile(run);
  }
};

// Sets the image to one HDR layer of that size, the rows' buffers with it;
// false with the error set.
bool StartHdrImage(int32_t n, thdrcall& call, int32_t width, int32_t height, int64_t filerow) {
  tplgimage* img = FormatImage(module);
  if (!img) return false;
  img->width = width;
  img->height = height;
  SetImageLayout(img, colormodehdr, 4);
  const int32_t layer = sdk.newlayer(run.image);
  sdk.getmem(reinterpret_cast<void**>(&call.filerow), filerow);
  sdk.getmem(reinterpret_cast<void**>(&call.pixelrow), int64_t(width) * hdrpixelsize);
  if (layer != 1 || !call.filerow || !call.pixelrow || !call.bytes.data) {
    PluginSetError(&sdk, n, "Not enough memory to open the image.");
    return false;
  }
  std::memset(call.filerow, 0, size_t(filerow));
  std::memset(call.pixelrow, 0, size_t(width) * hdrpixelsize);
  return true;
}

bool SidesFit(int32_t n, int64_t width, int64_t height) {
  ReportFileSize(module, uint64_t(std::max<int64_t>(width, 0)),
                 uint64_t(std::max<int64_t>(height, 0)));
  const int32_t maxside = FormatMaxSide(module);
  if (width >= 1 && width <= maxside && height >= 1 && height <= maxside) return true;
  PluginSetError(&sdk, n, FormatSideText(module).c_str());
  return false;
}

// ---- Radiance ----------------------------------------------------------------

// 2 to the power (e - 128) over 256: a mantissa times it is exact in
// single precision for every exponent byte (the smallest are subnormal).
struct trgbescale {
  float f[256];
  trgbescale() {
    for (int32_t e = 0; e < 256; ++e) f[e] = std::ldexp(1.0f, e - 136);
  }
};
const trgbescale rgbescale;

// One row of RGBE pixels (width x 4 bytes, reused from the row before);
// false when the file ends inside it.
bool DecodeRgbeRow(thdrbytes& in, uint8_t* row, int32_t width) {
  uint8_t p[4];
  if (!in.Take(p, 4)) return false;
  if (p[0] == 2 && p[1] == 2) {
    const int32_t length = std::min<int32_t>(p[2] * 256 + p[3], width);
    for (int32_t c = 0; c < 4; ++c) {
      for (int32_t x = 0; x < length;) {
        int32_t count = in.Next();
        if (count < 0) return false;
        if (count > 128) {
          const int32_t value = in.Next();
          if (value < 0) return false;
          for (count -= 128; count > 0 && x < length; --count, ++x) row[x * 4 + c] = uint8_t(value);
        } else {
          count = std::min(count, length - x);
          // Literals straight from the buffer while it holds them.
          const int32_t ready = int32_t(std::min<size_t>(size_t(count), in.length - in.pos));
          const uint8_t* from = in.data + in.pos;
          for (int32_t k = 0; k < ready; ++k) row[(x + k) * 4 + c] = from[k];
          in.pos += size_t(ready), x += ready, count -= ready;
          for (; count > 0; --count, ++x) {
            const int32_t value = in.Next();
            if (value < 0) return false;
            row[x * 4 + c] = uint8_t(value);
          }
        }
      }
    }
    return true;
  }
  // The old form: whole pixels, and repeat records of the pixel before.
  int32_t shift = 0;
  for (int32_t x = 0;;) {
    if (p[0] == 1 && p[1] == 1 && p[2] == 1) {
      // A repeat first in the row has no pixel before it: it repeats nothing.
      const uint64_t count = shift < 32 ? uint64_t(p[3]) << shift : uint64_t(width);
      for (uint64_t k = 0; x > 0 && k < count && x < width; ++k, ++x)
        std::memcpy(row + x * 4, row + (x - 1) * 4, 4);
      shift += 8;
    } else {
      std::memcpy(row + x * 4, p, 4);
      ++x;
      shift = 0;
    }
    if (x >= width) return true;
    if (!in.Take(p, 4)) return false;
  }
}

// "-Y 2 +X 3": the signs are read over, the first row is the top.
bool ParseResolution(const std::string& line, int64_t& width, int64_t& height) {
  if (line.size() < 4 || !(line.compare(1, 2, "Y ") == 0 || line.compare(1, 2, "X ") == 0))
    return false;
  const std::string rest = line.substr(3);
  const size_t blank = rest.find(' ');
  const int64_t first = HdrNumber(rest.substr(0, blank));
  const int64_t second =
      blank == std::string::npos || rest.size() < blank + 4 ? 0 : HdrNumber(rest.substr(blank + 4));
  if (line[1] == 'Y') {
    height = first, width = second;
  } else {
    width = first, height = second;
  }
  return true;
}

}  // namespace

int64_t HdrNumber(std::string_view text) {
  if (text.empty() || text.size() > 9) return 0;
  int64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

void ReadHdr(int32_t n) {
  PluginLog(&sdk, n, ("hdr: reading " + run.Path()).c_str());
  thdrcall call;
  if (!FormatOpenFile(run, "rb")) {
    PluginSetError(&sdk, n, ("Cannot open file: " + run.Path()).c_str());
    return;
  }
  std::string line;
  if (!call.bytes.data || !call.bytes.Line(line) || line != "#?RADIANCE") {
    PluginSetError(&sdk, n, "This file is not correct Radiance HDR format.");
    return;
  }
  int64_t width = 0, height = 0;
  bool sized = false;
  while (!sized && call.bytes.Line(line)) {
    if (!line.empty() && line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals != std::string::npos) {
      if (line.compare(0, equals, "FORMAT") == 0 && line.substr(equals + 1) != "32-bit_rle_rgbe") {
        PluginSetError(
            &sdk, n,
            ("Only 32-bit RLE RGB compression/format supported (" + line.substr(equals + 1) + ")")
                .c_str());
        return;
      }
      continue;
    }
    sized = ParseResolution(line, width, height);
  }
  // A header that ends without its size line has no picture to read.
  if (!sized) {
    PluginSetError(&sdk, n, "This file is not correct Radiance HDR format.");
    return;
  }
  PluginLog(&sdk, n, ("Width=" + std::to_string(width)).c_str());
  PluginLog(&sdk, n, ("Height=" + std::to_string(height)).c_str());
  PluginLog(&sdk, n, ("Position=" + std::to_string(call.bytes.Position())).c_str());
  if (!SidesFit(n, width, height)) return;
  const int32_t w = int32_t(width), h = int32_t(height);
  if (!StartHdrImage(n, call, w, h, int64_t(w) * 4)) return;
  for (int32_t y = 0; y < h; ++y) {
    if (!FormatRowProgress(&sdk, n, y, h - 1)) return;
    if (!DecodeRgbeRow(call.bytes, call.filerow, w)) {
      PluginSetError(&sdk, n, "I/O Error while reading from file.");
      return;
    }
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* s = call.filerow + x * 4;
      float* d = reinterpret_cast<float*>(call.pixelrow + int64_t(x) * hdrpixelsize);
      const float f = rgbescale.f[s[3]];
      d[0] = float(s[0]) * f, d[1] = float(s[1]) * f, d[2] = float(s[2]) * f;
    }
    sdk.putrow(run.image, 1, 0, y, w - 1, call.pixelrow);
  }
  PluginImage(&sdk, run.image)->inuse = 1;
}

// ---- Portable Floatmap -------------------------------------------------------

namespace {

// The next line that is not a comment: vips and ImageMagick write comment
// lines into the header.
bool HeaderLine(txxinput& in, std::string& line) {
  while (in.Line(line, hdrmaxline))
    if (line.empty() || line[0] != '#') return true;
  return false;
}

}  // namespace

void ReadPfm(int32_t n) {
  PluginLog(&sdk, n, ("pfm: reading " + run.Path()).c_str());
  thdrcall call;
  // A gzipped map is inflated on the way, as the Netpbm readers do it.
  txxinput in(module);
  if (!in.Open()) {
    PluginSetError(&sdk, n, ("Failed to open file: " + run.Path()).c_str());
    return;
  }
  const char* headerfailure = "Error while reading header from file.";
  std::string magic, size, second, scale;
  if (!call.bytes.data || !in.Line(magic, hdrmaxline) || !HeaderLine(in, size)) {
    PluginSetError(&sdk, n, in.Failure(headerfailure));
    return;
  }
  const std::string_view blanks = " \t";
  const size_t at = size.find_first_not_of(blanks);
  const size_t blank = size.find_first_of(blanks, at);
  int64_t width = 0, height = 0;
  if (blank != std::string::npos && size.find_first_not_of(blanks, blank) != std::string::npos) {
    width = HdrNumber(size.substr(at, blank - at));
    const size_t from = size.find_first_not_of(blanks, blank);
    height = HdrNumber(size.substr(from, size.find_last_not_of(blanks) + 1 - from));
  } else {
    width = at == std::string::npos ? 0 : HdrNumber(size.substr(at, blank - at));
    if (!HeaderLine(in, second)) {
      PluginSetError(&sdk, n, in.Failure(headerfailure));
      return;
    }
    const size_t from = second.find_first_not_of(blanks);
    height = from == std::string::npos
                 ? 0
                 : HdrNumber(second.substr(from, second.find_last_not_of(blanks) + 1 - from));
  }
  if (!HeaderLine(in, scale)) {
    PluginSetError(&sdk, n, in.Failure(headerfailure));
    return;
  }
  // The scale's sign gives the byte order: negative little-endian,
  // positive big-endian; 0 or no number says neither.
  char* end = nullptr;
  const float factor = std::strtof(scale.c_str(), &end);
  const bool scaled = end != scale.c_str() && std::isfinite(factor) && factor != 0.0f &&
                      std::string_view(end).find_first_not_of(blanks) == std::string_view::npos;
  if (magic != "PF" || !scaled) {
    PluginSetError(&sdk, n, "This file is not correct Portable floating map (HDR).");
    return;
  }
  if (!SidesFit(n, width, height)) return;
  const int32_t w = int32_t(width), h = int32_t(height);
  const int64_t rowbytes = int64_t(w) * 12;
  // The stream inflates no further than the rows the header announced.
  in.Limit(rowbytes * h);
  if (!StartHdrImage(n, call, w, h, rowbytes)) return;
  const bool bigendian = factor > 0;
  // The rows run from the bottom of the picture up.
  for (int32_t k = 0; k < h; ++k) {
    if (!FormatRowProgress(&sdk, n, k, h - 1)) return;
    if (!in.ReadAll(call.filerow, size_t(rowbytes))) {
      PluginSetError(&sdk, n, in.Failure("Error while reading data from file."));
      return;
    }
    if (bigendian)
      for (int64_t i = 0; i < rowbytes; i += 4) {
        uint8_t* p = call.filerow + i;
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
      }
    for (int32_t x = 0; x < w; ++x)
      std::memcpy(call.pixelrow + int64_t(x) * hdrpixelsize, call.filerow + int64_t(x) * 12, 12);
    sdk.putrow(run.image, 1, 0, h - 1 - k, w - 1, call.pixelrow);
  }
  PluginImage(&sdk, run.image)->inuse = 1;
}

void HdrAbout(int32_t n) {
  const tformatrow& row = formatrows[FormatModuleRows(formathdr).first + n - 1];
  sdk.aboutbox((std::string(row.name) + " (" + row.extensions + ")").c_str(), "Tobra format module",
               "Copyright the Tobra authors", "All rights reserved.",
               "Library: compiled in, Created: " __DATE__ " " __TIME__);
}

void HdrInit() {
  if (OpenExrAvailable() || OpenExrInit()) return;
  ModuleWarning("\x07OpenEXR\x06");
  ModuleWarning("Cannot open library " + openexrlibrary);
  ModuleWarning("Since ILM OpenEXR package is not installed you will not be able");
  ModuleWarning("to open or save HDR images in OpenEXR format.");
  ModuleWarning("Install the openexr package or visit the OpenEXR project's web site");
  ModuleWarning("(https://openexr.com) for more information.");
}

}  // namespace tobra
