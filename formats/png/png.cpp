#include "formats/png/png.h"

#include <png.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

#include "formats/formatmodule.h"

namespace tobra {
namespace {

// No block libpng takes while reading is larger than the file, or than this
// floor (libpng's own default): a chunk cannot hold more bytes than the file,
// and a profile or row that inflates past the file's size still fits.
constexpr int64_t pngblockfloor = 8000000;

tformatstate& module = formatstates[formatpng];
tplgsdk& sdk = module.sdk;
tformatrun& run = module.run;

// libpng must not return from its error handler: the message is the call's
// error text and the jump leaves the library for the caller's clean-up.
void PngErrorCallback(png_structp png, png_const_charp message) {
  PluginSetError(&sdk, run.n, message ? message : "");
  std::longjmp(png_jmpbuf(png), 1);
}

void PngWarningCallback(png_structp, png_const_charp message) {
  PluginSetWarning(&sdk, run.n, message ? message : "");
}

// A short read is an error: libpng would otherwise decode whatever the
// buffer held.
void PngReadCallback(png_structp png, png_bytep buffer, size_t count) {
  if (!FormatReadAll(module, buffer, count)) png_error(png, "Read Error");
}

void PngWriteCallback(png_structp png, png_bytep buffer, size_t count) {
  if (!FormatWriteAll(module, buffer, count)) png_error(png, "Write Error");
}

void PngFlushCallback(png_structp) {}

// Everything one read owns, released on every path, also after a jump out
// of libpng (no object with a destructor lives between setjmp and longjmp).
struct tpngread {
  png_structp png = nullptr;
  png_infop info = nullptr;
  uint8_t* filerows = nullptr;  // one row, or the whole picture when interlaced
  uint8_t* pixelrow = nullptr;
  int64_t blocklimit = pngblockfloor;  // the largest block libpng gets
};

// Module variables, not locals: what changes after setjmp keeps its value
// across the jump.
tpngread readcall;

// libpng's own length check of a chunk only warns, then takes a block of
// the length the file claims: a bigger block than the file can fill ends
// the read before it is taken.
png_voidp PngReadAllocate(png_structp png, png_alloc_size_t size) {
  if (size > png_alloc_size_t(readcall.blocklimit)) png_chunk_error(png, "chunk data is too large");
  return std::malloc(size);
}

void PngReadFree(png_structp, png_voidp block) { std::free(block); }

// The read's block limit: the size of the file, at least the floor.
int64_t ReadBlockLimit() {
  struct stat st;
  if (run.stream || !run.file || fstat(fileno(run.file), &st) != 0) return pngblockfloor;
  return std::max<int64_t>(pngblockfloor, st.st_size);
}

void ReleaseRead(tpngread& r) {
  sdk.freemem(reinterpret_cast<void**>(&r.filerows));
  sdk.freemem(reinterpret_cast<void**>(&r.pixelrow));
  if (r.png) png_destroy_read_struct(&r.png, r.info ? &r.info : nullptr, nullptr);
  FormatCloseFile(run);
}

// One row of libpng samples of a palette or 16-bit file (8-bit grey and
// RGB rows arrive in the image's layout) into the image's pixel layout.
void ConvertReadRow(const uint8_t* s, uint8_t* d, int32_t width, int32_t colortype,
                    const png_color* palette, int32_t palettecount, const uint8_t* alpha,
                    int32_t alphacount) {
  for (int32_t x = 0; x < width; ++x) {
    switch (colortype) {
      case PNG_COLOR_TYPE_PALETTE: {
        const int32_t i = s[x];
        uint8_t* p = d + int64_t(x) * 4;
        if (i < palettecount) {
          p[0] = palette[i].red, p[1] = palette[i].green, p[2] = palette[i].blue;
        } else {
          p[0] = p[1] = p[2] = 0;  // an index past the palette is black
        }
        p[3] = i < alphacount ? uint8_t(255 - alpha[i]) : 0;
        break;
      }
      case PNG_COLOR_TYPE_RGB:
      case PNG_COLOR_TYPE_RGB_ALPHA: {
        const uint8_t* q = s + int64_t(x) * (colortype == PNG_COLOR_TYPE_RGB ? 6 : 8);
        uint8_t* p = d + int64_t(x) * 8;
        std::memcpy(p, q, 6);
        uint16_t a = 65535;
        if (colortype == PNG_COLOR_TYPE_RGB_ALPHA) std::memcpy(&a, q + 6, 2);
        p[6] = uint8_t(255 - a / 257), p[7] = 0;
        break;
      }
      case PNG_COLOR_TYPE_GRAY:
      case PNG_COLOR_TYPE_GRAY_ALPHA: {
        const bool hasalpha = colortype == PNG_COLOR_TYPE_GRAY_ALPHA;
        const uint8_t* q = s + int64_t(x) * (hasalpha ? 4 : 2);
        uint8_t* p = d + int64_t(x) * 4;
        std::memcpy(p, q, 2);
        uint16_t a = 65535;
        if (hasalpha) std::memcpy(&a, q + 2, 2);
        p[2] = uint8_t(255 - a / 257), p[3] = 0;
        break;
      }
      default: break;
    }
  }
}

// A palette file's image gets a one-slice list holding the palette. The
// most transparent tRNS entry (the first of them) is the transparent
// index; none when every entry is opaque.
bool GivePalette(tplgimage* img, int32_t width, int32_t height, const png_color* palette,
                 int32_t count, const uint8_t* alpha, int32_t alphacount) {
  count = std::min(count, 256);
  uint8_t rgb[256][3];
  int32_t lowest = 255, transparent = 65535;
  for (int32_t i = 0; i < std::min(alphacount, count); ++i)
    if (alpha[i] < lowest) lowest = alpha[i], transparent = i;
  for (int32_t i = 0; i < count; ++i)
    rgb[i][0] = palette[i].red, rgb[i][1] = palette[i].green, rgb[i][2] = palette[i].blue;
  return GiveSlicePalette(sdk, img, width, height, rgb, count, count, transparent);
}

}  // namespace

void ReadPng(int32_t n) {
  if (!run.stream) PluginLog(&sdk, n, ("png: reading " + run.Path()).c_str());
  tplgimage* img = FormatImage(module);
  if (!img) return;
  tpngread& r = readcall;
  r = tpngread{};
  if (!run.stream && !FormatOpenFile(run, "rb")) {
    PluginSetError(&sdk, n, "");
    ReleaseRead(r);
    return;
  }
  r.blocklimit = ReadBlockLimit();
  r.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngErrorCallback,
                                   PngWarningCallback, nullptr, PngReadAllocate, PngReadFree);
  if (r.png) r.info = png_create_info_struct(r.png);
  if (!r.info) {
    PluginSetError(&sdk, n, "");
    ReleaseRead(r);
    return;
  }
  if (setjmp(png_jmpbuf(r.png))) {
    ReleaseRead(r);
    return;
  }
  // The sides are outside input: read as far as the header without
  // libpng's own limit (no row buffer exists yet), so that the host learns
  // the size and the check below refuses it.
  png_set_user_limits(r.png, 0x7FFFFFFF, 0x7FFFFFFF);
  // Chunk data, and what a compressed chunk inflates to, within the block
  // limit. The module reads no text, suggested palettes or private chunks:
  // none of them is kept (a cache of 1 skips every one), so a file of many
  // cannot fill memory with them.
  png_set_chunk_malloc_max(r.png, png_alloc_size_t(r.blocklimit));
  png_set_chunk_cache_max(r.png, 1);
  png_set_read_fn(r.png, nullptr, PngReadCallback);
  png_read_info(r.png, r.info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colortype = 0, interlace = 0;
  png_get_IHDR(r.png, r.info, &width, &height, &depth, &colortype, &interlace, nullptr, nullptr);
  ReportFileSize(module, width, height);
  const uint32_t maxside = uint32_t(FormatMaxSide(module));
  if (width < 1 || width > maxside || height < 1 || height > maxside) {
    PluginSetError(&sdk, n, FormatSideText(module).c_str());
    ReleaseRead(r);
    return;
  }
  png_charp profilename = nullptr;
  png_bytep profile = nullptr;
  png_uint_32 profilelength = 0;
  int compression = 0;
  if (png_get_iCCP(r.png, r.info, &profilename, &compression, &profile, &profilelength) &&
      profile && profilelength > 0 && profilelength <= INT32_MAX) {
    PluginLog(&sdk, n,
              ("PNG:EmbeddedProfile: " + std::string(profilename ? profilename : "") + " (" +
               std::to_string(profilelength) + " bytes)")
                  .c_str());
    if (img->embeddedprofile) sdk.freemem(&img->embeddedprofile);
    img->embeddedsize = 0;
    sdk.getmem(&img->embeddedprofile, int64_t(profilelength));
    if (img->embeddedprofile) {
      std::memcpy(img->embeddedprofile, profile, profilelength);
      img->embeddedsize = int32_t(profilelength);
    }
  }
  const int32_t passes = interlace != PNG_INTERLACE_NONE ? png_set_interlace_handling(r.png) : 1;
  png_colorp palette = nullptr;
  int palettecount = 0;
  png_bytep alpha = nullptr;
  int alphacount = 0;
  if (colortype == PNG_COLOR_TYPE_PALETTE) {
    png_get_PLTE(r.png, r.info, &palette, &palettecount);
    png_get_tRNS(r.png, r.info, &alpha, &alphacount, nullptr);
    if (!alpha) alphacount = 0;
    if (depth < 8) png_set_packing(r.png);
  }
  if (colortype == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
  if (depth > 8) png_set_swap(r.png);
  // 8-bit grey and RGB rows come out of libpng in the image's own layout:
  // the transparency byte is a filler of 0 (opaque) or the alpha, inverted.
  const bool direct = depth <= 8 && colortype != PNG_COLOR_TYPE_PALETTE;
  if (direct && !(colortype & PNG_COLOR_MASK_ALPHA)) png_set_filler(r.png, 0, PNG_FILLER_AFTER);
  if (direct) png_set_invert_alpha(r.png);
  png_read_update_info(r.png, r.info);
  if (colortype == PNG_COLOR_TYPE_PALETTE && palette && palettecount > 0 &&
      !GivePalette(img, int32_t(width), int32_t(height), palette, palettecount, alpha,
                   alphacount)) {
    PluginSetError(&sdk, n, "Not enough memory to open the image.");
    ReleaseRead(r);
    return;
  }
  const bool grey = colortype == PNG_COLOR_TYPE_GRAY || colortype == PNG_COLOR_TYPE_GRAY_ALPHA;
  img->width = int32_t(width);
  img->height = int32_t(height);
  SetImageLayout(img, grey ? colormodegrey : colormodergb, depth == 16 ? 2 : 1);
  // A file that brings transparency keeps it on the next save.
  if (colortype & PNG_COLOR_MASK_ALPHA || alphacount > 0) img->transparencyflags |= 1;
  const int32_t layer = sdk.newlayer(run.image);
  const int64_t rowbytes = int64_t(png_get_rowbytes(r.png, r.info));
  const int64_t filerows = passes > 1 ? rowbytes * int64_t(height) : rowbytes;
  sdk.getmem(reinterpret_cast<void**>(&r.filerows), filerows);
  sdk.getmem(reinterpret_cast<void**>(&r.pixelrow), int64_t(width) * img->pixelsize);
  if (!layer || !r.filerows || !r.pixelrow) {
    PluginSetError(&sdk, n, "Not enough memory to open the image.");
    ReleaseRead(r);
    return;
  }
  // An interlaced file is decoded into the whole picture first: each pass
  // adds its pixels to the rows the earlier passes left.
  if (passes > 1) std::memset(r.filerows, 0, size_t(filerows));
  const int32_t total = int32_t(height) * passes;
  for (int32_t pass = 0; pass < passes; ++pass) {
    for (int32_t y = 0; y < int32_t(height); ++y) {
      if (!FormatRowProgress(&sdk, n, pass * int32_t(height) + y, total)) {
        ReleaseRead(r);
        return;
      }
      uint8_t* row = passes > 1 ? r.filerows + rowbytes * y : r.filerows;
      png_read_row(r.png, row, nullptr);
      if (pass + 1 < passes) continue;
      if (!direct)
        ConvertReadRow(row, r.pixelrow, int32_t(width), colortype, palette, palettecount, alpha,
                       alphacount);
      sdk.putrow(run.image, layer, 0, y, int32_t(width) - 1, direct ? row : r.pixelrow);
    }
  }
  png_read_end(r.png, nullptr);
  img->inuse = 1;
  ReleaseRead(r);
}

namespace {

// Pixels matched to a palette: a cache of the colours met so far, keyed
// by their 15-bit form, each holding the colour and its entry.
struct tpalettematch {
  uint32_t colour[32768];
  int16_t entry[32768];
};

void ResetMatch(tpalettematch& m) { std::memset(m.entry, -1, sizeof m.entry); }

// The nearest entry (exact for the colours of the palette itself; the
// first of equal ones); a pixel at least half transparent becomes the
// transparent index when the palette has one.
void MatchRow(tpalettematch& m, const tplgoptimize& p, const uint8_t* s, uint8_t* d, int32_t width,
              bool grey, bool wide) {
  const int32_t sample = wide ? 2 : 1, colours = grey ? 1 : 3;
  const int32_t pixelsize = (colours + 1) * sample, count = std::min(p.palettesize, 256);
  const bool transparent = p.transparentindex >= 0 && p.transparentindex < count;
  for (int32_t x = 0; x < width; ++x, s += pixelsize) {
    // 16-bit samples in host order: their high byte is the 8-bit value.
    const int32_t hi = wide ? 1 : 0;
    const uint8_t red = s[hi], green = grey ? s[hi] : s[sample + hi],
                  blue = grey ? s[hi] : s[2 * sample + hi];
    if (transparent && s[colours * sample] >= 128) {
      d[x] = uint8_t(p.transparentindex);
      continue;
    }
    const uint32_t rgb = uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
    const uint32_t key = (red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3);
    if (m.entry[key] < 0 || m.colour[key] != rgb) {
      int32_t best = 0, bestdistance = INT32_MAX;
      for (int32_t i = 0; i < count; ++i) {
        if (transparent && i == p.transparentindex && count > 1) continue;
        const int32_t dr = red - p.colortable[i][0], dg = green - p.colortable[i][1],
                      db = blue - p.colortable[i][2];
        const int32_t distance = dr * dr + dg * dg + db * db;
        if (distance < bestdistance) best = i, bestdistance = distance;
      }
      m.colour[key] = rgb;
      m.entry[key] = int16_t(best);
    }
    d[x] = uint8_t(m.entry[key]);
  }
}

struct tpngwrite {
  png_structp png = nullptr;
  png_infop info = nullptr;
  uint8_t* filerow = nullptr;
  uint8_t* pixelrow = nullptr;
  uint8_t* profile = nullptr;
};

tpngwrite writecall;
tpalettematch palettematch;

void ReleaseWrite(tpngwrite& w) {
  if (w.png) png_destroy_write_struct(&w.png, w.info ? &w.info : nullptr);
  sdk.freemem(reinterpret_cast<void**>(&w.filerow));
  sdk.freemem(reinterpret_cast<void**>(&w.pixelrow));
  sdk.freemem(reinterpret_cast<void**>(&w.profile));
  FormatCloseFile(run);
}

// The selected value of a radio group and the state of the check box in
// the call's list, looked up by kind so that left-out items shift nothing.
int32_t RadioChoice(const tplginfo* r, int32_t group) {
  for (int32_t i = 0; r->params && i < r->paramcount; ++i) {
    const tparameter& p = r->params[i];
    if (p.kind == paramkindradio && p.count >= 3 && p.values[1].i == group) return p.values[2].i;
  }
  return 0;
}

bool ProfileChecked(const tplginfo* r) {
  for (int32_t i = 0; r->params && i < r->paramcount; ++i) {
    const tparameter& p = r->params[i];
    if (p.kind == paramkindcheckbox && p.count >= 1) return p.values[0].i > 0;
  }
  return false;
}

// The iCCP keyword: the profile's name in the image, cut to the 79
// characters the chunk allows, or a general one.
std::string ProfileKeyword(const tplgimage* img) {
  std::string name = img->profilename ? std::string(img->profilename) : std::string();
  std::replace_if(
      name.begin(), name.end(), [](char c) { return uint8_t(c) < 32 || uint8_t(c) > 126; }, '_');
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.size() > 79) name.resize(79);
  return name.empty() ? "ICC Profile" : name;
}

template <int32_t colours, bool wide, bool alpha>
void ConvertWriteRowOf(const uint8_t* s, uint8_t* d, int32_t width) {
  constexpr int32_t sample = wide ? 2 : 1, pixelsize = (colours + 1) * sample;
  for (int32_t x = 0; x < width; ++x, s += pixelsize) {
    const uint8_t t = s[colours * sample];
    std::memcpy(d, s, size_t(colours * sample));
    d += colours * sample;
    if (alpha && wide) {
      const uint16_t a = uint16_t(65535 - t * 257);
      std::memcpy(d, &a, 2);
      d += 2;
    } else if (alpha) {
      *d++ = uint8_t(255 - t);
    }
  }
}

// One image row into the file's samples (16-bit ones in host order, swapped
// by libpng).
void ConvertWriteRow(const uint8_t* s, uint8_t* d, int32_t width, bool grey, bool alpha,
                     bool wide) {
  using tconvert = void (*)(const uint8_t*, uint8_t*, int32_t);
  static constexpr tconvert table[2][2][2] = {
      {{ConvertWriteRowOf<3, false, false>, ConvertWriteRowOf<3, false, true>},
       {ConvertWriteRowOf<3, true, false>, ConvertWriteRowOf<3, true, true>}},
      {{ConvertWriteRowOf<1, false, false>, ConvertWriteRowOf<1, false, true>},
       {ConvertWriteRowOf<1, true, false>, ConvertWriteRowOf<1, true, true>}}};
  table[grey][wide][alpha](s, d, width);
}

}  // namespace

void WritePng(int32_t n) {
  if (!run.stream) PluginLog(&sdk, n, ("png: writing " + run.Path()).c_str());
  const tplginfo* r = sdk.instance[n];
  tplgimage* img = FormatImage(module);
  if (!img) return;
  const bool grey = img->colormode == colormodegrey;
  if ((img->colormode != colormodergb && !grey) ||
      (img->channelsize != 1 && img->channelsize != 2) ||
      img->pixelsize != (grey ? 2 : 4) * img->channelsize) {
    PluginSetError(&sdk, n, "Only RGB and grayscale images of 8 or 16 bits can be saved as PNG.");
    return;
  }
  const tformatarea area = FormatWorkArea(img, r);
  const int32_t x1 = area.x1, y1 = area.y1, width = area.Width(), height = area.Height();
  const bool wide = img->channelsize == 2;
  // The chosen kind holds: "+Alpha" writes alpha, "RGB" without it drops
  // it; without a choice the image's transparency decides.
  const int32_t choice = RadioChoice(r, 1);
  const bool alpha = choice == 4 || ((choice == 0 || grey) && (img->transparencyflags & 1));
  // "256 colors" or a web-export slice: the palette of the slice (slice 1
  // for the whole image) when it holds one.
  const tplgoptimize* palette = nullptr;
  if (r->slice != 0 || choice == 2) {
    const int32_t k = r->slice != 0 ? r->slice : 1;
    const auto* slices = static_cast<const tplgslice*>(img->slices);
    if (slices && k >= 1 && k <= img->slicecount && slices[k - 1].settings.palettesize > 0)
      palette = &slices[k - 1].settings;
  }
  int32_t level = 6;
  if (r->params && r->paramcount > 0 && r->params[0].kind == paramkindmeter &&
      r->params[0].count >= 1)
    level = std::clamp(r->params[0].values[0].i, 0, 9);
  const bool interlace = !run.stream && RadioChoice(r, 2) == 2;
  tpngwrite& w = writecall;
  w = tpngwrite{};
  w.png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorCallback, PngWarningCallback);
  if (w.png) w.info = png_create_info_struct(w.png);
  if (!w.info) {
    PluginSetError(&sdk, n, "");
    ReleaseWrite(w);
    return;
  }
  int64_t profilelength = 0;
  const bool embed = ProfileChecked(r) && TakeImageProfile(module, img, &w.profile, &profilelength);
  if (!run.stream && !FormatOpenFile(run, "wb")) {
    PluginSetError(&sdk, n, "");
    ReleaseWrite(w);
    return;
  }
  sdk.getmem(reinterpret_cast<void**>(&w.pixelrow), int64_t(width) * img->pixelsize);
  sdk.getmem(reinterpret_cast<void**>(&w.filerow), int64_t(width) * img->pixelsize);
  if (!w.pixelrow || !w.filerow) {
    PluginSetError(&sdk, n, "Not enough memory to save the image.");
    ReleaseWrite(w);
    return;
  }
  if (setjmp(png_jmpbuf(w.png))) {
    ReleaseWrite(w);
    return;
  }
  png_set_write_fn(w.png, nullptr, PngWriteCallback, PngFlushCallback);
  png_set_compression_level(w.png, level);
  const int colortype = palette ? PNG_COLOR_TYPE_PALETTE
                        : grey  ? (alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                                : (alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
  png_set_IHDR(w.png, w.info, png_uint_32(width), png_uint_32(height), wide && !palette ? 16 : 8,
               colortype, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const int32_t colours = palette ? std::min(palette->palettesize, 256) : 0;
  if (palette) {
    png_color entries[256];
    for (int32_t i = 0; i < colours; ++i)
      entries[i] = {palette->colortable[i][0], palette->colortable[i][1],
                    palette->colortable[i][2]};
    png_set_PLTE(w.png, w.info, entries, colours);
    // The transparent index is written as the file's tRNS: every entry up
    // to it opaque, it fully transparent.
    const int32_t t = palette->transparentindex;
    if (t >= 0 && t < colours) {
      uint8_t trans[256];
      std::memset(trans, 255, sizeof trans);
      trans[t] = 0;
      png_set_tRNS(w.png, w.info, trans, t + 1, nullptr);
    }
  }
  if (embed)
    png_set_iCCP(w.png, w.info, ProfileKeyword(img).c_str(), PNG_COMPRESSION_TYPE_BASE, w.profile,
                 png_uint_32(profilelength));
  png_write_info(w.png, w.info);
  if (wide && !palette) png_set_swap(w.png);
  const int32_t passes = interlace ? png_set_interlace_handling(w.png) : 1;
  const int32_t total = height * passes;
  // Palette rows come from the image's optimized index block; an image
  // without one (a palette file just opened) is matched to the palette.
  const bool indexed = palette && img->optimdata;
  if (palette && !indexed) ResetMatch(palettematch);
  for (int32_t pass = 0; pass < passes; ++pass) {
    int64_t offset = int64_t(y1) * img->width + x1;
    if (!indexed) offset *= img->pixelsize;
    for (int32_t y = 0; y < height; ++y) {
      PluginProgress(&sdk, n, pass * height + y, total);
      if (indexed) {
        if (!sdk.readblock(img->optimdata, offset, w.filerow, width)) {
          PluginSetError(&sdk, n, "Read Error");
          ReleaseWrite(w);
          return;
        }
        for (int32_t x = 0; x < width; ++x)  // an index past the palette is its first entry
          if (w.filerow[x] >= colours) w.filerow[x] = 0;
        offset += img->width;
      } else {
        sdk.mergedread(run.image, offset, w.pixelrow, int64_t(width) * img->pixelsize);
        offset += int64_t(img->width) * img->pixelsize;
        if (palette) MatchRow(palettematch, *palette, w.pixelrow, w.filerow, width, grey, wide);
        else ConvertWriteRow(w.pixelrow, w.filerow, width, grey, alpha, wide);
      }
      png_write_row(w.png, w.filerow);
    }
  }
  png_write_end(w.png, nullptr);
  png_destroy_write_struct(&w.png, &w.info);
  const bool closed = FormatCloseFile(run);
  ReleaseWrite(w);
  if (!closed) PluginSetError(&sdk, n, "Write Error");
}

void PngOptions(int32_t n) {
  const tplgimage* img = PluginImage(&sdk, sdk.instance[n]->image);
  int32_t s = 3, g = 32768, p = 32768, rgb = 0;
  if (img && (img->transparencyflags & 1)) s = 4;
  if (img && img->colormode == colormodegrey) g = 0, rgb = 32768, s = 1;
  const int32_t size = img ? img->channelsize : 1;
  const auto* slices = img ? static_cast<const tplgslice*>(img->slices) : nullptr;
  if (sdk.instance[n]->slice != 0 ||
      (img && slices && img->slicecount == 1 && slices[0].settings.palettesize > 0))
    s = 2, p = 0;
  ParamListClear(&sdk, n);
  InsertMeter(&sdk, n, "Compression:", 6, 0, 9);
  InsertSeparator(&sdk, n);
  InsertRadioEx(&sdk, n, "Grayscale", 1, 1, s, g);
  InsertRadioEx(&sdk, n, "256 colors", 2, 1, s, p);
  if (size == 1 || size == 2) {
    InsertRadioEx(&sdk, n, size == 1 ? "RGB 8-bit" : "RGB 16-bit", 3, 1, s, rgb);
    InsertRadioEx(&sdk, n, size == 1 ? "RGB 8-bit+Alpha" : "RGB 16-bit+Alpha", 4, 1, s, rgb);
  }
  InsertSeparator(&sdk, n);
  InsertRadio(&sdk, n, "Not interlaced", 1, 2, 1);
  InsertRadio(&sdk, n, "Adam7 interlaced", 2, 2, 1);
  InsertSeparator(&sdk, n);
  // The profile the file was opened with is kept unless the user says no.
  InsertCheckBox(&sdk, n, "Embed ICC color profile", img && OpenedProfileFits(img) ? 1 : 0);
}

void PngAbout(int32_t) {
  sdk.aboutbox("Portable Network Graphics (*.png)", "Tobra format module",
               "Copyright the Tobra authors", "All Rights Reserved",
               ("Uses libpng " PNG_LIBPNG_VER_STRING ", Created: " __DATE__ " " __TIME__));
}

}  // namespace tobra
