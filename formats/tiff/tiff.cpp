#include "formats/tiff/tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "formats/formatmodule.h"
#include "helpers/pixel_layouts.h"
#include "image/memory.h"
#include "platform/core/os_memory.h"

namespace tobra {
namespace {

// No single block libtiff asks for may pass this: strips and tags of a
// hostile file announce any size.
constexpr tmsize_t tiffmaxalloc = tmsize_t(256) << 20;

}  // namespace

const char* tifflibraryname = "libtiff.so.6";

namespace {

tformatstate& module = formatstates[formattiff];
tplgsdk& sdk = module.sdk;
tformatrun& run = module.run;

// libtiff's first error of the run: the module's error text.
std::string tifferror;
int ErrorHandler(TIFF*, void*, const char* module_, const char* format, va_list args) {
  if (tifferror.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    tifferror = text;
  }
  (void)module_;
  return 1;
}
int WarningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff is opened at the first TIFF read or write, not with the program:
// linked, it and the six compression libraries it brings were mapped and
// relocated at every start, before main.
#define TOBRA_TIFF_CALLS(X)               \
  X(TIFFOpenOptionsAlloc)                 \
  X(TIFFOpenOptionsSetMaxSingleMemAlloc)  \
  X(TIFFOpenOptionsSetErrorHandlerExtR)   \
  X(TIFFOpenOptionsSetWarningHandlerExtR) \
  X(TIFFOpenExt)                          \
  X(TIFFOpenOptionsFree)                  \
  X(TIFFClose)                            \
  X(TIFFGetField)                         \
  X(TIFFGetFieldDefaulted)                \
  X(TIFFSetField)                         \
  X(TIFFIsTiled)                          \
  X(TIFFNumberOfStrips)                   \
  X(TIFFScanlineSize)                     \
  X(TIFFReadRGBAStrip)                    \
  X(TIFFReadScanline)                     \
  X(TIFFReadEncodedStrip)                 \
  X(TIFFWriteScanline)                    \
  X(TIFFWriteEncodedStrip)                \
  X(TIFFFlush)                            \
  X(TIFFGetVersion)

struct ttifflibrary {
#define TOBRA_TIFF_POINTER(name) decltype(&::name) name = nullptr;
  TOBRA_TIFF_CALLS(TOBRA_TIFF_POINTER)
#undef TOBRA_TIFF_POINTER
  bool loaded = false;
} tiff;

std::once_flag tiffloading;

// Every entry or none: a library without one of them is not used.
bool LoadTiff() {
  std::call_once(tiffloading, [] {
    const tmodule library = LoadModule(tifflibraryname);  // logs the load
    if (library == nullptr) return;
    ttifflibrary found;
    bool complete = true;
#define TOBRA_TIFF_SYMBOL(name)                                                         \
  found.name = reinterpret_cast<decltype(found.name)>(GetModuleSymbol(library, #name)); \
  complete = complete && found.name != nullptr;
    TOBRA_TIFF_CALLS(TOBRA_TIFF_SYMBOL)
#undef TOBRA_TIFF_SYMBOL
    if (!complete) return;
    found.loaded = true;
    tiff = found;
  });
  return tiff.loaded;
}

TIFF* Open(const std::string& path, const char* mode) {
  if (!LoadTiff()) {
    tifferror = std::string("Cannot find library ") + tifflibraryname;
    return nullptr;
  }
  TIFFOpenOptions* options = tiff.TIFFOpenOptionsAlloc();
  tiff.TIFFOpenOptionsSetMaxSingleMemAlloc(options, tiffmaxalloc);
  tiff.TIFFOpenOptionsSetErrorHandlerExtR(options, ErrorHandler, nullptr);
  tiff.TIFFOpenOptionsSetWarningHandlerExtR(options, WarningHandler, nullptr);
  TIFF* tif = tiff.TIFFOpenExt(path.c_str(), mode, options);
  tiff.TIFFOpenOptionsFree(options);
  return tif;
}

struct ttiffcall {
  TIFF* tif = nullptr;
  ~ttiffcall() {
    if (tif) tiff.TIFFClose(tif);
  }
};

std::string Substitute(std::string s, const std::string& a, const std::string& b = "") {
  size_t at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, a), at = s.find("%s", at + a.size());
  if (at != std::string::npos) s.replace(at, 2, b);
  return s;
}

// The error of a failed libtiff call: its own text when it gave one.
void Fail(int32_t n, const char* text) {
  PluginSetError(&sdk, n, tifferror.empty() ? text : tifferror.c_str());
}

struct tcolormap {
  int32_t entries = 0;
  uint8_t rgb[256][3] = {};
};

// What the tags say of the picture and the layout the reader makes of it.
struct ttiffpicture {
  uint32_t width = 0, height = 0, rowsperstrip = 0, tilewidth = 0;
  // Missing entries take TIFF's own defaults (one sample of one bit,
  // uncompressed), which libtiff supplies.
  uint16_t bits = 1, samples = 1, compression = COMPRESSION_NONE, photometric = 0xFFFF;
  uint16_t planar = PLANARCONFIG_CONTIG, sampleformat = SAMPLEFORMAT_UINT;
  bool grey = false, palette = false, rgb = false, cmyk = false, ycbcr = false, lab = false;
  int32_t colormode = colormodergb, channelsize = 1;
};

// The header's own checks: libtiff would refuse these files with texts of
// its own.
bool CheckHeader(int32_t n) {
  uint8_t header[8];
  const bool read = FormatOpenFile(run, "rb") && FormatReadAll(module, header, 8);
  FormatCloseFile(run);
  if (!read) {
    PluginSetError(&sdk, n, "File seems to be corrupted or is in use by other process.");
    return false;
  }
  const bool little = header[0] == 'I' && header[1] == 'I';
  if (!little && !(header[0] == 'M' && header[1] == 'M')) {
    PluginSetError(&sdk, n, "This TIFF does not have Intel or Mac byte order.");
    return false;
  }
  const int32_t version = little ? header[2] | header[3] << 8 : header[2] << 8 | header[3];
  if (version != 42 && version != 43) {  // 43: BigTIFF, which libtiff reads as well
    PluginSetError(&sdk, n, "Incorrect TIFF version, file cannot be read.");
    return false;
  }
  return true;
}

void ReadTags(TIFF* tif, ttiffpicture& p, int32_t n) {
  tiff.TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
  tiff.TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
  tiff.TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bits);
  tiff.TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
  tiff.TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &p.compression);
  tiff.TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric);
  tiff.TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p.planar);
  tiff.TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &p.rowsperstrip);
  tiff.TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &p.sampleformat);
  tiff.TIFFGetField(tif, TIFFTAG_TILEWIDTH, &p.tilewidth);
  for (const auto& [label, value] :
       {std::pair<const char*, uint32_t>{"BitsPerSample=", p.bits},
        {"SamplesPerPixel=", p.samples},
        {"ImageWidth=", p.width},
        {"ImageHeight=", p.height},
        {"Compression=", p.compression},
        {"Strips=", tiff.TIFFIsTiled(tif) ? 0 : tiff.TIFFNumberOfStrips(tif)},
        {"RowsPerStrip=", p.rowsperstrip},
        {"Planes=", p.planar},
        {"Photometric=", p.photometric}})
    PluginLog(&sdk, n, (label + std::to_string(value)).c_str());
}

// The pictures there are conversions for; anything else would leave the
// layer undefined.
bool CheckPicture(TIFF* tif, ttiffpicture& p, int32_t n) {
  const uint16_t bits = p.bits, samples = p.samples, photometric = p.photometric;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 32) {
    PluginSetError(&sdk, n,
                   Substitute("Unexpected BitsPerSample, got %s, expected 1,4,8,16 or 32.",
                              std::to_string(bits))
                       .c_str());
    return false;
  }
  if (samples < 1 || samples > 5) {
    PluginSetError(&sdk, n,
                   Substitute("Unexpected SamplesPerPixel, got %s, expected 1,2,3 or 4.",
                              std::to_string(samples))
                       .c_str());
    return false;
  }
  if (p.width == 0 || p.height == 0) {
    PluginSetError(&sdk, n, "Size of TIFF image was not defined correctly.");
    return false;
  }
  ReportFileSize(module, p.width, p.height);
  const int32_t maxside = FormatMaxSide(module);
  if (p.width > uint32_t(maxside) || p.height > uint32_t(maxside)) {
    PluginSetError(&sdk, n, FormatSideText(module).c_str());
    return false;
  }
  // What the strips may be coded with: the format's own three and Deflate.
  const uint16_t compression = p.compression;
  if (compression != COMPRESSION_NONE && compression != COMPRESSION_LZW &&
      compression != COMPRESSION_PACKBITS && compression != COMPRESSION_ADOBE_DEFLATE &&
      compression != COMPRESSION_DEFLATE) {
    PluginSetError(&sdk, n,
                   "CCITT, JPEG, ZIP and other types of compression in TIFF images are not "
                   "supported yet.");
    return false;
  }
  if (p.planar != PLANARCONFIG_CONTIG) {
    PluginSetError(&sdk, n, "Unsupported planar configuration of image data.");
    return false;
  }
  if (photometric != 0 && photometric != 1 && photometric != 2 && photometric != 3 &&
      photometric != 5 && photometric != 6 && photometric != 8) {
    PluginSetError(
        &sdk, n,
        Substitute("Unsupported photometric interpretation (%s).", std::to_string(photometric))
            .c_str());
    return false;
  }
  if (tiff.TIFFIsTiled(tif)) {
    PluginSetError(&sdk, n, "Tiled TIFF images not yet supported.");
    return false;
  }
  p.grey = samples == 1 && (photometric == 0 || photometric == 1);
  p.palette = samples == 1 && photometric == 3;
  p.rgb = (samples == 3 || samples == 4 || samples == 5) && photometric == 2;
  p.cmyk = samples == 4 && photometric == 5;
  p.ycbcr = samples == 3 && photometric == 6 && bits == 8;
  p.lab = samples == 3 && photometric == 8 && (bits == 8 || bits == 16);
  const bool accepted = (p.grey && (bits == 1 || bits == 8 || bits == 16)) ||
                        (p.palette && (bits == 4 || bits == 8)) ||
                        (p.rgb && samples <= 4 && (bits == 8 || bits == 16 || bits == 32)) ||
                        (p.rgb && samples == 5 && bits == 8) ||
                        (p.cmyk && (bits == 8 || bits == 16)) || p.ycbcr || p.lab;
  if (!accepted || (bits == 32 && p.sampleformat != SAMPLEFORMAT_IEEEFP)) {
    PluginSetError(&sdk, n,
                   Substitute("Unsupported TIFF color format (%sbits/%schan.)",
                              std::to_string(bits), std::to_string(samples))
                       .c_str());
    return false;
  }
  p.colormode = p.cmyk                ? colormodecmyk
                : p.lab               ? colormodelab
                : p.grey              ? colormodegrey
                : p.rgb && bits == 32 ? colormodehdr
                                      : colormodergb;
  p.channelsize = bits == 16 ? 2 : bits == 32 ? 4 : 1;
  // YCbCr comes through libtiff's conversion a whole strip at a time, into
  // a buffer of ours: the strip's rows are any number the file names, so
  // the buffer is held to libtiff's own bound and the store's budget before
  // it is made.
  if (p.ycbcr) {
    p.rowsperstrip = std::clamp<uint32_t>(p.rowsperstrip, 1, p.height);
    const int64_t stripbytes = int64_t(p.width) * p.rowsperstrip * int64_t(sizeof(uint32_t));
    if (stripbytes > std::min<int64_t>(tiffmaxalloc, memorybudget)) {
      PluginSetError(&sdk, n, "Not enough memory to open the image.");
      return false;
    }
  }
  return true;
}

bool ReadColormap(TIFF* tif, const ttiffpicture& p, tcolormap& map, int32_t n) {
  if (!p.palette) return true;
  uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  if (!tiff.TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
    PluginSetError(&sdk, n, "There is missing or corrupted color map in this file.");
    return false;
  }
  map.entries = 1 << p.bits;
  for (int32_t i = 0; i < map.entries; ++i)
    map.rgb[i][0] = uint8_t(r[i] / 257), map.rgb[i][1] = uint8_t(g[i] / 257),
    map.rgb[i][2] = uint8_t(b[i] / 257);
  return true;
}

// The image record: sides, resolution, layout, author and profile.
bool PrepareImage(TIFF* tif, const ttiffpicture& p, tplgimage* img, int32_t n) {
  img->width = int32_t(p.width), img->height = int32_t(p.height);
  img->author[0] = 0;
  float resolution = 72.0f;
  if (tiff.TIFFGetField(tif, TIFFTAG_XRESOLUTION, &resolution) && std::isfinite(resolution) &&
      resolution > 0.0f && resolution < 1e6f)
    img->resolutionx = img->resolutiony = resolution;
  else img->resolutionx = img->resolutiony = 72.0f;
  if (!SetImageLayout(img, p.colormode, p.channelsize)) {
    PluginSetError(&sdk, n, "Unsupported TIFF color format.");
    return false;
  }
  char* artist = nullptr;
  if (tiff.TIFFGetField(tif, TIFFTAG_ARTIST, &artist) && artist && *artist) {
    size_t k = 0;
    for (const char* a = artist; *a && k < 31; ++a)
      if (uint8_t(*a) >= 32) img->author[k++] = *a;  // control bytes dropped
    img->author[k] = 0;
  }
  uint32_t profilesize = 0;
  void* profile = nullptr;
  if (tiff.TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profilesize, &profile) && profile &&
      ProfileFitsMode(profile, profilesize, p.colormode)) {
    if (img->embeddedprofile) sdk.freemem(&img->embeddedprofile);
    img->embeddedsize = 0;
    sdk.getmem(&img->embeddedprofile, int64_t(profilesize));
    if (img->embeddedprofile) {
      std::memcpy(img->embeddedprofile, profile, profilesize);
      img->embeddedsize = int32_t(profilesize);
    }
  }
  return true;
}

// The layer, an indexed picture's palette slice and the mask of a fifth
// sample; the layer's number, 0 when it cannot be had.
int32_t CreateTarget(const ttiffpicture& p, const tcolormap& map, tplgimage* img, int32_t n) {
  const int32_t layer = sdk.newlayer(run.image);
  if (!layer) {
    PluginSetError(&sdk, n, "Not enough memory to open the image.");
    return 0;
  }
  if (p.palette && !img->slices) {
    tplgslice* slice = nullptr;
    sdk.getmem(reinterpret_cast<void**>(&slice), sizeof(tplgslice));
    if (slice) {
      std::memset(slice, 0, sizeof *slice);
      slice->x2 = int32_t(p.width) - 1, slice->y2 = int32_t(p.height) - 1;
      tplgoptimize& o = slice->settings;
      o.colors = 256;
      o.palettesize = map.entries;
      o.transparentindex = 65535;
      o.palettekind = 9;
      for (int32_t i = 0; i < map.entries; ++i)
        for (int32_t c = 0; c < 3; ++c) o.colortable[i][c] = map.rgb[i][c];
      img->slices = slice, img->slicecount = 1, img->currentslice = 1;
    }
  }
  tplglayer& target = img->layers[layer - 1];
  if (p.samples == 5) {
    if (!sdk.allocblock(&target.mask, int64_t(p.width) * p.height, int32_t(p.width))) {
      PluginSetError(&sdk, n, "Not enough memory to open the image.");
      return 0;
    }
    target.maskpresent = target.maskenabled = 1;
  }
  return layer;
}

// One scanline of the file into a layer row (and the mask row of a fifth
// sample). The kind of row is settled once, each kind its own loop.
void ConvertLine(const ttiffpicture& p, const tcolormap& map, const tpixellayout& layout,
                 const uint8_t* s, std::vector<uint8_t>& out, std::vector<uint8_t>& maskrow) {
  const bool invert = p.photometric == 0;
  const uint16_t bits = p.bits, samples = p.samples;
  const size_t pixelsize = size_t(layout.pixelsize);
  const uint32_t w = p.width;
  uint8_t* d = out.data();
  // Every byte the 8-bit RGB loops leave is written by them; the others
  // leave padding and channels they do not set at 0.
  const bool rgb8 = !p.grey && !p.palette && !p.lab && !p.cmyk && bits == 8 && pixelsize == 4;
  if (!rgb8) std::fill(out.begin(), out.end(), 0);
  if (p.grey && bits == 1) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t v = (s[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
      d[x * pixelsize] = invert ? uint8_t(255 - v) : v;
    }
  } else if (p.grey && bits == 8) {
    for (uint32_t x = 0; x < w; ++x) d[x * pixelsize] = invert ? uint8_t(255 - s[x]) : s[x];
  } else if (p.grey) {
    for (uint32_t x = 0; x < w; ++x) {
      uint16_t v;
      std::memcpy(&v, s + 2 * x, 2);
      if (invert) v = uint16_t(65535 - v);
      std::memcpy(d + x * pixelsize, &v, 2);
    }
  } else if (p.palette) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t index = bits == 8 ? s[x] : (x & 1 ? s[x / 2] & 15 : s[x / 2] >> 4);
      const uint8_t* c = map.rgb[index];
      uint8_t* q = d + x * pixelsize;
      q[0] = c[0], q[1] = c[1], q[2] = c[2];
    }
  } else if (p.lab && bits == 8) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* q = d + x * pixelsize;
      q[0] = s[3 * x], q[1] = uint8_t(s[3 * x + 1] ^ 0x80), q[2] = uint8_t(s[3 * x + 2] ^ 0x80);
    }
  } else if (p.lab) {  // 16 bits: a and b are signed 256ths
    for (uint32_t x = 0; x < w; ++x) {
      uint16_t v[3];
      std::memcpy(v, s + size_t(x) * 6, 6);
      for (int c = 1; c < 3; ++c) {
        // The shared encoding's 16-bit value is the 8-bit one times 257.
        const uint32_t shifted = uint32_t(int32_t(int16_t(v[c])) + 32768);
        v[c] = uint16_t(std::min<uint32_t>((shifted * 257 + 128) / 256, 65535));
      }
      std::memcpy(d + x * pixelsize, v, 6);
    }
  } else if (p.cmyk || bits >= 16) {
    // Copied as they stand: the first colour channels of the layout.
    const size_t colours = size_t(std::min<int32_t>(samples, layout.colours)) * p.channelsize;
    const size_t step = size_t(samples) * p.channelsize;
    const bool alpha = p.rgb && samples == 4 && bits == 16;
    for (uint32_t x = 0; x < w; ++x) {
      std::memcpy(d + x * pixelsize, s + x * step, colours);
      if (alpha) {
        uint16_t a;
        std::memcpy(&a, s + size_t(x) * 8 + 6, 2);
        d[x * pixelsize + size_t(layout.transparency)] = uint8_t(255 - a / 257);
      }
    }
  } else if (samples == 3) {  // 8-bit RGB
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* q = s + size_t(x) * 3;
      uint8_t* o = d + x * pixelsize;
      o[0] = q[0], o[1] = q[1], o[2] = q[2], o[3] = 0;
    }
  } else {  // 8-bit RGBA, RGBA with a mask sample
    const size_t t = size_t(layout.transparency);
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* q = s + size_t(x) * samples;
      uint8_t* o = d + x * pixelsize;
      o[0] = q[0], o[1] = q[1], o[2] = q[2];
      o[t] = samples >= 4 ? uint8_t(255 - q[3]) : 0;
      if (samples == 5) maskrow[x] = uint8_t(255 - q[4]);
    }
  }
}

// Every row into the layer, top first.
bool ReadRows(TIFF* tif, const ttiffpicture& p, const tcolormap& map, tplgimage* img, int32_t layer,
              int32_t n) {
  const tpixellayout& layout = pixellayouts[PixelLayoutIndex(p.colormode, p.channelsize)];
  const uint32_t width = p.width, height = p.height;
  const tmsize_t scanline = tiff.TIFFScanlineSize(tif);
  std::vector<uint8_t> line(size_t(std::max<tmsize_t>(scanline, 0)));
  std::vector<uint8_t> out(size_t(width) * size_t(img->pixelsize)), maskrow(width);
  // Other strips are decoded whole, as libtiff's fast Deflate decoder wants
  // them, when the strip is of a modest size; a file of one huge strip goes
  // a scanline at a time.
  constexpr int64_t maxstripbytes = int64_t(16) << 20;
  const uint32_t stripheight = std::clamp<uint32_t>(p.rowsperstrip, 1, height);
  const bool bystrip =
      !p.ycbcr && scanline > 0 &&
      int64_t(scanline) * stripheight <= std::min<int64_t>(maxstripbytes, memorybudget);
  std::vector<uint8_t> strip(bystrip ? size_t(scanline) * stripheight : 0);
  // YCbCr strips through libtiff's own conversion (its size checked).
  std::vector<uint32_t> rgba(p.ycbcr ? size_t(width) * p.rowsperstrip : 0);
  uint32_t stripstart = UINT32_MAX;
  const int32_t mask = img->layers[layer - 1].mask;
  for (uint32_t y = 0; y < height; ++y) {
    if (!FormatRowProgress(&sdk, n, int32_t(y), int32_t(height) - 1)) return false;
    if (p.ycbcr) {
      const uint32_t strip = y / p.rowsperstrip * p.rowsperstrip;
      if (strip != stripstart) {
        if (!tiff.TIFFReadRGBAStrip(tif, strip, rgba.data())) {
          Fail(n, "Error while reading image data.");
          return false;
        }
        stripstart = strip;
      }
      // The strip comes bottom row first.
      const uint32_t rows = std::min(p.rowsperstrip, height - strip);
      const uint32_t* s = &rgba[size_t(rows - 1 - (y - strip)) * width];
      for (uint32_t x = 0; x < width; ++x) {
        uint8_t* d = &out[size_t(x) * 4];
        d[0] = uint8_t(TIFFGetR(s[x])), d[1] = uint8_t(TIFFGetG(s[x])),
        d[2] = uint8_t(TIFFGetB(s[x]));
        d[3] = 0;
      }
    } else if (bystrip) {
      const uint32_t first = y / stripheight * stripheight;
      if (first != stripstart) {
        const tmsize_t want = scanline * tmsize_t(std::min(stripheight, height - first));
        if (tiff.TIFFReadEncodedStrip(tif, y / stripheight, strip.data(), want) != want) {
          Fail(n, "Error while reading image data.");
          return false;
        }
        stripstart = first;
      }
      ConvertLine(p, map, layout, &strip[size_t(y - first) * size_t(scanline)], out, maskrow);
    } else {
      if (tiff.TIFFReadScanline(tif, line.data(), y, 0) < 0) {
        Fail(n, "Error while reading image data.");
        return false;
      }
      ConvertLine(p, map, layout, line.data(), out, maskrow);
    }
    sdk.putrow(run.image, layer, 0, int32_t(y), int32_t(width) - 1, out.data());
    if (p.samples == 5 && !sdk.writeblock(maskrow.data(), width, mask, int64_t(y) * width)) {
      PluginSetError(&sdk, n, "Not enough memory to open the image.");
      return false;
    }
  }
  return true;
}

}  // namespace

void ReadTiff(int32_t n) {
  PluginLog(&sdk, n, ("tiff: reading " + run.Path()).c_str());
  tifferror.clear();
  if (!CheckHeader(n)) return;
  ttiffcall call;
  // Read, not mapped: a mapped file counts in the process's memory page by
  // page as it is read, the whole file on top of the image by the end.
  call.tif = Open(run.Path(), "rm");
  if (!call.tif) {
    if (tifferror.find("different values per sample") != std::string::npos)
      tifferror = "Found different bit size of color components, not supported yet.";
    Fail(n, "Error while reading TIFF format.");
    return;
  }
  TIFF* tif = call.tif;
  ttiffpicture p;
  ReadTags(tif, p, n);
  tcolormap map;
  if (!CheckPicture(tif, p, n) || !ReadColormap(tif, p, map, n)) return;
  tplgimage* img = FormatImage(module);
  if (!img || !PrepareImage(tif, p, img, n)) return;
  const int32_t layer = CreateTarget(p, map, img, n);
  if (!layer || !ReadRows(tif, p, map, img, layer, n)) return;
  img->inuse = 1;
}

namespace {

// What one save writes: the kind picked in the options (1 grey, 2 the
// optimized picture's 256 colours, 3 RGB, 4 CMYK), its compression (1
// none, 2 PackBits, 3 LZW) and byte order (1 Intel, 2 Motorola).
struct ttiffsave {
  int32_t format = 3, compression = 1, order = 1;
  const tplgoptimize* o = nullptr;
  int32_t colours = 0, channelsize = 1, samples = 3, photometric = PHOTOMETRIC_RGB;
};

constexpr uint32_t tiffrowsperstrip = 16;

// The kind the options picked, refused with the reason when the image
// cannot be written so.
bool ChooseTiffSave(int32_t n, const tplgimage* img, ttiffsave& save) {
  const tplginfo* r = sdk.instance[n];
  auto chosen = [&](int32_t item, int32_t fallback) {
    return r->paramcount > item && r->params && r->params[item].count >= 3
               ? r->params[item].values[2].i
               : fallback;
  };
  const bool cmykimage = img->colormode == colormodecmyk;
  int32_t format = std::clamp(chosen(0, cmykimage ? 4 : 3), 1, 4);
  if (cmykimage) format = 4;
  if (!cmykimage && format == 4) format = 3;
  save.format = format;
  save.compression = std::clamp(chosen(5, 1), 1, 3);
  save.order = std::clamp(chosen(9, 1), 1, 2);
  // Grey and RGB rows come from 8- or 16-bit RGB and grey images; others
  // are refused rather than written as garbage.
  const bool rgbsource = img->colormode == colormodergb || img->colormode == colormodegrey;
  if (!cmykimage && (!rgbsource || img->channelsize > 2)) {
    PluginSetError(&sdk, n, "Only RGB, grayscale and CMYK images of 8 or 16 bits can be saved.");
    return false;
  }
  if (format == 2) {
    const auto* slices = static_cast<const tplgslice*>(img->slices);
    if (!img->optimdata || !slices || img->slicecount < 1) {
      PluginSetError(&sdk, n, "You have to generate optimized image before saving.");
      return false;
    }
    // The file has one colour map: indexes each slice mapped to a palette
    // of its own, or a slice with none (a 24-bit one), would come out in
    // other colours.
    if (img->slicecount != 1) {
      PluginSetError(&sdk, n, "You have to generate optimized image without slices before saving.");
      return false;
    }
    save.o = &slices[0].settings;
    save.colours = std::clamp(save.o->palettesize, 0, 256);
    if (save.colours == 0) {
      PluginSetError(&sdk, n, "Colormap table is missing in optimized image.");
      return false;
    }
  }
  save.channelsize = format == 2 ? 1 : img->channelsize;
  save.samples = format == 1 || format == 2 ? 1 : format == 3 ? 3 : 4;
  save.photometric = format == 1   ? PHOTOMETRIC_MINISBLACK
                     : format == 2 ? PHOTOMETRIC_PALETTE
                     : format == 3 ? PHOTOMETRIC_RGB
                                   : PHOTOMETRIC_SEPARATED;
  return true;
}

// The tags of the picture: its layout, strips, compression, resolution
// and the colour map of the palette kind.
void WriteTiffTags(TIFF* tif, const tplgimage* img, const ttiffsave& save) {
  tiff.TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(img->width));
  tiff.TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(img->height));
  tiff.TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(save.channelsize * 8));
  tiff.TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(save.samples));
  tiff.TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(save.photometric));
  tiff.TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  tiff.TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, tiffrowsperstrip);
  tiff.TIFFSetField(tif, TIFFTAG_COMPRESSION,
                    uint16_t(save.compression == 2   ? COMPRESSION_PACKBITS
                             : save.compression == 3 ? COMPRESSION_LZW
                                                     : COMPRESSION_NONE));
  tiff.TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
  const float resolution = img->resolutionx > 0 ? img->resolutionx : 72.0f;
  tiff.TIFFSetField(tif, TIFFTAG_XRESOLUTION, resolution);
  tiff.TIFFSetField(tif, TIFFTAG_YRESOLUTION, img->resolutiony > 0 ? img->resolutiony : resolution);
  if (save.format != 2) return;
  std::vector<uint16_t> colormap(3 * 256, 0);
  for (int32_t i = 0; i < save.colours; ++i)
    for (int32_t c = 0; c < 3; ++c)
      colormap[size_t(c) * 256 + i] = uint16_t(save.o->colortable[i][c] * 257);
  // libtiff copies the map into the directory.
  tiff.TIFFSetField(tif, TIFFTAG_COLORMAP, colormap.data(), colormap.data() + 256,
                    colormap.data() + 512);
}

// A merged row of the image's pixels as a file row of the grey, RGB or
// CMYK kind.
void PackTiffRow(const tplgimage* img, const ttiffsave& save, const uint8_t* merged,
                 uint8_t* line) {
  const int32_t ps = img->pixelsize, channelsize = save.channelsize, samples = save.samples;
  const uint32_t width = uint32_t(img->width);
  const bool greysource = img->colormode == colormodegrey;
  // 8-bit RGB, the common save, copies three bytes of every four with a
  // copy of constant size rather than a call per pixel.
  if (save.format == 3 && !greysource && channelsize == 1 && ps == 4) {
    const uint8_t* s = merged;
    uint8_t* d = line;
    for (uint32_t x = 0; x < width; ++x, s += 4, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
    return;
  }
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t* s = &merged[size_t(x) * ps];
    uint8_t* d = line + size_t(x) * samples * channelsize;
    if (save.format == 1 && channelsize == 1) {
      d[0] = greysource ? s[0] : uint8_t((s[0] + s[1] + s[2]) / 3);
    } else if (save.format == 1) {
      std::memcpy(d, s, 2);
    } else if (greysource) {  // a grey image as RGB: the grey three times
      for (int32_t c = 0; c < 3; ++c) std::memcpy(d + c * channelsize, s, size_t(channelsize));
    } else {
      std::memcpy(d, s, size_t(samples) * channelsize);
    }
  }
}

// The rows, top first. Uncompressed strips go to libtiff whole, which
// writes them from this buffer without copying them first; the coders take
// a row at a time. False when a row could not be read or written.
bool WriteTiffRows(int32_t n, TIFF* tif, const tplgimage* img, const ttiffsave& save) {
  const uint32_t width = uint32_t(img->width), height = uint32_t(img->height);
  const int32_t ps = img->pixelsize;
  const size_t scanline = size_t(width) * save.samples * save.channelsize;
  const bool whole = save.compression == 1;
  std::vector<uint8_t> strip(scanline * (whole ? tiffrowsperstrip : 1)),
      merged(size_t(width) * size_t(ps));
  for (uint32_t y = 0; y < height; ++y) {
    PluginProgress(&sdk, n, int32_t(y), int32_t(height) - 1);
    uint8_t* line = strip.data() + (whole ? y % tiffrowsperstrip : 0) * scanline;
    if (save.format == 2) {
      if (!sdk.readblock(img->optimdata, int64_t(y) * width, line, width)) return false;
      // An index past the palette is its first entry, as in the GIF and BMP files.
      for (uint32_t x = 0; x < width; ++x)
        if (line[x] >= save.colours) line[x] = 0;
    } else {
      sdk.mergedread(run.image, int64_t(y) * width * ps, merged.data(), int64_t(width) * ps);
      PackTiffRow(img, save, merged.data(), line);
    }
    if (!whole) {
      if (tiff.TIFFWriteScanline(tif, line, y, 0) < 0) return false;
    } else if (y % tiffrowsperstrip == tiffrowsperstrip - 1 || y == height - 1) {
      const tmsize_t bytes = tmsize_t((y % tiffrowsperstrip + 1) * scanline);
      if (tiff.TIFFWriteEncodedStrip(tif, y / tiffrowsperstrip, strip.data(), bytes) != bytes)
        return false;
    }
  }
  return true;
}

}  // namespace

void WriteTiff(int32_t n) {
  PluginLog(&sdk, n, ("tiff: writing " + run.Path()).c_str());
  tifferror.clear();
  tplgimage* img = FormatImage(module);
  if (!img) return;
  ttiffsave save;
  if (!ChooseTiffSave(n, img, save)) return;
  ttiffcall call;
  call.tif = Open(run.Path(), save.order == 2 ? "wb" : "wl");
  if (!call.tif) {
    Fail(n, "Error while creating output file.");
    return;
  }
  TIFF* tif = call.tif;
  WriteTiffTags(tif, img, save);
  uint8_t* profile = nullptr;
  int64_t profilelength = 0;
  if (save.format != 2 && TakeImageProfile(module, img, &profile, &profilelength) &&
      profilelength > 0 && profilelength < (int64_t(1) << 31))
    tiff.TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(profilelength), profile);
  const bool written = WriteTiffRows(n, tif, img, save);
  if (profile) sdk.freemem(reinterpret_cast<void**>(&profile));
  if (!written) {
    Fail(n, "Error writing TIFF data to file.");
    return;
  }
  const bool closed = tiff.TIFFFlush(tif) == 1;
  tiff.TIFFClose(tif);
  call.tif = nullptr;
  if (!closed || !tifferror.empty()) {
    Fail(n, "Error writing TIFF data to file.");
    return;
  }
  img->modified = 0;
}

void TiffOptions(int32_t n) {
  const tplgimage* img = PluginImage(&sdk, sdk.instance[n]->image);
  const bool cmyk = img && img->colormode == colormodecmyk;
  // "256 Colors" is written from the optimized picture only: without one
  // it is offered disabled, as the BMP palette kinds are.
  const bool optimized = img && img->optimdata;
  const int32_t off = cmyk ? 32768 : 0, selected = cmyk ? 4 : optimized ? 2 : 3;
  ParamListClear(&sdk, n);
  InsertRadioEx(&sdk, n, "Grayscale", 1, 1, selected, off);
  InsertRadioEx(&sdk, n, "256 Colors", 2, 1, selected, optimized ? off : 32768);
  InsertRadioEx(&sdk, n, img && img->channelsize == 2 ? "RGB 16-bit" : "RGB 8-bit", 3, 1, selected,
                off);
  InsertRadioEx(&sdk, n, "CMYK", 4, 1, selected, cmyk ? 0 : 32768);
  InsertSeparator(&sdk, n);
  InsertRadioEx(&sdk, n, "Uncompressed", 1, 2, 1, 0);
  InsertRadioEx(&sdk, n, "PackBits Compressed", 2, 2, 1, 0);
  InsertRadioEx(&sdk, n, "LZW Compressed", 3, 2, 1, 0);
  InsertSeparator(&sdk, n);
  InsertRadioEx(&sdk, n, "IBM PC", 1, 3, 1, 0);
  InsertRadioEx(&sdk, n, "Macintosh", 2, 3, 1, 0);
}

void TiffAbout(int32_t) {
  sdk.aboutbox("Tagged Interchange Format v6.0 (*.tif,tiff,dng)", "Tobra format module",
               "Copyright the Tobra authors", "All rights reserved.",
               (LoadTiff() ? "Uses libtiff " + std::string(tiff.TIFFGetVersion()).substr(0, 60)
                           : std::string("Cannot find library ") + tifflibraryname)
                   .c_str());
}

}  // namespace tobra
