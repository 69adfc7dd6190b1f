// Portable bitmaps, graymaps and pixmaps: every form netpbm writes (plain
// and raw, 8 and 16 bits, gzip too) is read; bitmaps, pixmaps and graymaps
// are written.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/xx/xx.h"
#include "formats/xx/xxfile.h"

namespace tobra {
namespace {

constexpr const char* headertext = "Error while trying to open file and read header.";
constexpr const char* rowtext = "Error while reading binary data from file.";
constexpr const char* createtext = "Error while creating file, disk may be full.";
constexpr const char* createdwith = "# Created with Tobra v1.0/Win32\n";

tplgsdk& sdk = xxmodule.sdk;
tformatrun& run = xxmodule.run;

bool Space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The next decimal number, the blanks, line ends and comments before it
// skipped as netpbm writes them (a comment may follow the size, a tab may
// separate the sides); the byte after the digits is taken with it. -1 when
// no number follows.
int64_t Number(txxinput& in) {
  int c = in.Get();
  for (;;) {
    while (c >= 0 && Space(c)) c = in.Get();
    if (c != '#') break;
    while (c >= 0 && c != '\n' && c != '\r') c = in.Get();
  }
  if (c < '0' || c > '9') return -1;
  int64_t v = 0;
  for (; c >= '0' && c <= '9'; c = in.Get())
    if (v < (int64_t(1) << 40)) v = v * 10 + (c - '0');
  return v;
}

// The digit of each form's magic ("P1" .. "P6").
enum : int32_t { pnmplainbitmap = 1, pnmplaingrey, pnmplainpixmap, pnmbitmap, pnmgrey, pnmpixmap };

struct tnetpbm {
  int32_t kind = 0;
  int64_t width = 0, height = 0, maxval = 1;
  int32_t samples = 1;  // per pixel in the file
  bool wide = false;    // two bytes a sample
  bool Plain() const { return kind <= pnmplainpixmap; }
  bool Bitmap() const { return kind == pnmplainbitmap || kind == pnmbitmap; }
  bool Grey() const { return kind == pnmplaingrey || kind == pnmgrey; }
  int64_t RowBytes() const {
    return kind == pnmbitmap ? (width + 7) / 8 : width * samples * (wide ? 2 : 1);
  }
};

// The header up to the first sample; false with the error set.
bool ReadHeader(tformatstate& m, int32_t n, txxinput& in, tnetpbm& h) {
  uint8_t magic[2];
  if (!in.ReadAll(magic, 2)) {
    PluginSetError(&m.sdk, n, in.Failure(headertext));
    return false;
  }
  if (magic[0] != 'P' || magic[1] < '1' || magic[1] > '6') {
    PluginSetError(&m.sdk, n, "Only binary version of PPM supported for now.");
    return false;
  }
  h.kind = magic[1] - '0';
  h.width = Number(in);
  h.height = Number(in);
  if (h.width < 1 || h.height < 1) {
    PluginSetError(&m.sdk, n, in.Failure(headertext));
    return false;
  }
  ReportFileSize(m, uint64_t(h.width), uint64_t(h.height));
  if (!h.Bitmap()) h.maxval = Number(in);
  if (h.maxval > 65535) {
    char text[256];
    SubstituteArg(text, "Only 8/16-bit PPM images supported (%s).",
                  std::to_string(h.maxval).c_str());
    PluginSetError(&m.sdk, n, text);
    return false;
  }
  // A maximum of 0 (or none) describes no picture.
  if (h.maxval < 1) {
    PluginSetError(&m.sdk, n, in.Failure(headertext));
    return false;
  }
  h.samples = h.kind == pnmplainpixmap || h.kind == pnmpixmap ? 3 : 1;
  h.wide = h.maxval > 255;
  return XxSidesFit(m, n, h.width, h.height);
}

// Samples of 256..65535 levels as 16-bit values: 65535 / maximum, a 32-bit
// float, rounded; a sample past the maximum is taken as the maximum.
std::vector<uint16_t> WideScale(int64_t maxval) {
  const float factor = 65535.0f / float(maxval);
  std::vector<uint16_t> t(65536);
  for (int64_t s = 0; s < 65536; ++s)
    t[size_t(s)] = uint16_t(PluginRound(float(std::min(s, maxval)) * factor));
  return t;
}

// One row of a plain file's samples; false when the file ends early.
bool PlainRow(txxinput& in, const tnetpbm& h, std::vector<int64_t>& out) {
  const size_t count = size_t(h.width * h.samples);
  for (size_t i = 0; i < count; ++i) {
    if (h.kind == pnmplainbitmap) {
      // Bits need no separator: "0110" is four pixels.
      int c = in.Get();
      while (c >= 0 && (Space(c) || c == '#')) {
        if (c == '#')
          while (c >= 0 && c != '\n' && c != '\r') c = in.Get();
        c = in.Get();
      }
      if (c != '0' && c != '1') return false;
      out[i] = c - '0';
    } else {
      out[i] = Number(in);
      if (out[i] < 0) return false;
    }
  }
  return true;
}

}  // namespace

void ReadNetpbmInto(tformatstate& m, int32_t n) {
  PluginLog(&m.sdk, n, ("xx: reading " + m.run.Path()).c_str());
  txxinput in(m);
  if (!in.Open()) {
    PluginSetError(&m.sdk, n, headertext);
    return;
  }
  ReadNetpbmFrom(m, n, in);
}

void ReadNetpbmFrom(tformatstate& m, int32_t n, txxinput& in) {
  tnetpbm h;
  if (!ReadHeader(m, n, in, h)) return;
  const int64_t body = h.RowBytes() * h.height;
  // The samples a raw header announces must be there before any layer is
  // made; a plain body takes at most a line's worth of text a sample.
  if (!h.Plain() && in.Remaining() >= 0 && in.Remaining() < body) {
    PluginSetError(&m.sdk, n, rowtext);
    return;
  }
  in.Limit(h.Plain() ? h.width * h.height * h.samples * 72 + (int64_t(1) << 20) : body);
  tplgimage* img = PluginImage(&m.sdk, m.run.image);
  if (!img) {
    PluginSetError(&m.sdk, n, TOBRA_SDK_TEXT_NOIMAGE);
    return;
  }
  // A raw grey map above 255 levels is a 16-bit grey image, not RGB pixels
  // in a grey record.
  SetImageLayout(img, h.Grey() ? colormodegrey : colormodergb, h.wide ? 2 : 1);
  const int32_t width = int32_t(h.width), height = int32_t(h.height);
  img->width = width;
  img->height = height;
  if (h.wide && h.maxval < 65535) {
    char factor[32], text[256];
    std::snprintf(factor, sizeof factor, "%.3f", double(65535.0f / float(h.maxval)));
    SubstituteArg(text, "This picture is not fully 16-bit, it was multiplied by %s", factor);
    PluginSetWarning(&m.sdk, n, text);
  }
  const int32_t layer = m.sdk.newlayer(m.run.image);
  if (!layer) {
    PluginSetError(&m.sdk, n, "Not enough memory to open the image.");
    return;
  }
  const std::vector<uint16_t> scale = h.wide ? WideScale(h.maxval) : std::vector<uint16_t>();
  std::vector<uint8_t> filerow(size_t(h.Plain() ? 0 : h.RowBytes()));
  std::vector<int64_t> samples(size_t(h.Plain() ? h.width * h.samples : 0));
  std::vector<uint8_t> row(size_t(width) * size_t(img->pixelsize), 0);
  for (int32_t y = 0; y < height; ++y) {
    if (!FormatRowProgress(&m.sdk, n, y, height - 1)) return;
    if (h.Plain() ? !PlainRow(in, h, samples) : !in.ReadAll(filerow.data(), filerow.size())) {
      PluginSetError(&m.sdk, n, in.Failure(rowtext));
      return;
    }
    uint8_t* d = row.data();
    const uint8_t* s = filerow.data();
    if (h.Bitmap()) {
      for (int32_t x = 0; x < width; ++x, d += 4) {
        const bool black =
            h.Plain() ? samples[size_t(x)] != 0 : (filerow[size_t(x >> 3)] >> (7 - (x & 7))) & 1;
        d[0] = d[1] = d[2] = black ? 0 : 255;
      }
    } else if (!h.Plain() && !h.wide && h.samples == 3) {
      // The common raw pixmap: bytes straight across, transparency 0.
      for (int32_t x = 0; x < width; ++x, d += 4, s += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
    } else if (!h.Plain() && !h.wide) {
      for (int32_t x = 0; x < width; ++x, d += 2) d[0] = s[x];
    } else if (!h.Plain() && h.wide) {
      const int32_t stride = img->pixelsize / 2;
      auto* p = reinterpret_cast<uint16_t*>(d);
      for (int32_t x = 0; x < width; ++x, p += stride)
        for (int32_t c = 0; c < h.samples; ++c, s += 2) p[c] = scale[size_t(s[0] << 8 | s[1])];
    } else if (h.wide) {
      const int32_t stride = img->pixelsize / 2;  // 16-bit values a pixel
      auto* p = reinterpret_cast<uint16_t*>(d);
      for (int32_t x = 0; x < width; ++x, p += stride)
        for (int32_t c = 0; c < h.samples; ++c)
          p[c] = scale[size_t(std::min<int64_t>(samples[size_t(x * h.samples + c)], 65535))];
    } else {
      const int32_t stride = img->pixelsize;
      for (int32_t x = 0; x < width; ++x, d += stride)
        for (int32_t c = 0; c < h.samples; ++c)
          d[c] = uint8_t(std::min<int64_t>(samples[size_t(x * h.samples + c)], 255));
    }
    m.sdk.putrow(m.run.image, layer, 0, y, width - 1, row.data());
  }
  img->inuse = 1;
}

void ReadPpm(int32_t n) { ReadNetpbmInto(xxmodule, n); }

void ReadPbm(int32_t n) {
  // A floating-point map saved under this ending belongs to another module.
  {
    txxinput in(xxmodule);
    if (!in.Open()) {
      char text[256];
      SubstituteArg(text, "Error opening file: %s", run.Path().c_str());
      PluginSetError(&sdk, n, text);
      return;
    }
    uint8_t magic[2];
    if (!in.ReadAll(magic, 2)) {
      PluginSetError(&sdk, n, in.Failure("Error while reading from file."));
      return;
    }
    if (magic[0] == 'P' && (magic[1] == 'F' || magic[1] == 'f')) {
      PluginSetError(&sdk, n,
                     "This file is probably a high dynamic range image using wrong extension.;"
                     "please change its extension from .pbm to .pfm to open it by another "
                     "plugin.");
      return;
    }
  }
  ReadNetpbmInto(xxmodule, n);
}

namespace {

// Writes the header, then each row of the merged picture as convert
// makes it; false when the file refused a byte (the error is set).
template <typename tconvert>
bool WriteRows(int32_t n, tplgimage* img, const std::string& header, int64_t rowbytes,
               tconvert convert) {
  const int32_t width = img->width, height = img->height;
  // Rows go out a megabyte at a time, not a system call each (set before
  // the first byte, as the buffer must be).
  if (!FormatOpenFile(run, "wb") || std::setvbuf(run.file, nullptr, _IOFBF, size_t(1) << 20) != 0 ||
      !XxWriteText(header)) {
    FormatCloseFile(run);
    PluginSetError(&sdk, n, createtext);
    return false;
  }
  const int64_t pixelrow = int64_t(width) * img->pixelsize;
  std::vector<uint8_t> merged(static_cast<size_t>(pixelrow)), out(static_cast<size_t>(rowbytes));
  for (int32_t y = 0; y < height; ++y) {
    PluginProgress(&sdk, n, y, height - 1);
    sdk.mergedread(run.image, int64_t(y) * pixelrow, merged.data(), pixelrow);
    const size_t length = convert(y, merged.data(), out);
    if (!FormatWriteAll(xxmodule, out.data(), length)) {
      FormatCloseFile(run);
      PluginSetError(&sdk, n, createtext);
      return false;
    }
  }
  if (!FormatCloseFile(run)) {
    PluginSetError(&sdk, n, createtext);
    return false;
  }
  img->modified = 0;
  return true;
}

std::string SizeLine(const tplgimage* img) {
  return std::to_string(img->width) + " " + std::to_string(img->height) + "\n";
}

// Plain samples as netpbm writes them: lines of at most 70 characters.
struct tplaintext {
  std::vector<uint8_t>& out;
  size_t length = 0, linestart = 0;
  void Add(int32_t v) {
    char digits[8];
    const int count = std::snprintf(digits, sizeof digits, "%d", v);
    if (length > linestart && length - linestart + 1 + size_t(count) > 70) {
      out[length++] = '\n';
      linestart = length;
    } else if (length > linestart) {
      out[length++] = ' ';
    }
    std::memcpy(&out[length], digits, size_t(count));
    length += size_t(count);
  }
  size_t End() {
    if (length > linestart) out[length++] = '\n';
    return length;
  }
};

}  // namespace

void WritePbm(int32_t n) {
  tplgimage* img = FormatImage(xxmodule);
  if (!img) return;
  const int32_t width = img->width, mode = img->colormode, size = img->pixelsize;
  WriteRows(n, img, std::string("P4\n") + createdwith + SizeLine(img), (int64_t(width) + 7) / 8,
            [&](int32_t, const uint8_t* merged, std::vector<uint8_t>& out) {
              std::memset(out.data(), 0, out.size());
              for (int32_t x = 0; x < width; ++x)
                if (GreyOf(merged + size_t(x) * size_t(size), mode) < 128)
                  out[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
              return out.size();
            });
}

void WritePpm(int32_t n) {
  tplgimage* img = FormatImage(xxmodule);
  if (!img) return;
  const int32_t width = img->width, size = img->pixelsize;
  WriteRows(n, img, std::string("P6\n") + createdwith + SizeLine(img) + "255\n", int64_t(width) * 3,
            [&](int32_t, const uint8_t* merged, std::vector<uint8_t>& out) {
              uint8_t* d = out.data();
              for (int32_t x = 0; x < width; ++x, d += 3, merged += size)
                d[0] = merged[0], d[1] = merged[1], d[2] = merged[2];
              return out.size();
            });
}

void PgmOptions(int32_t n) {
  ParamListClear(&sdk, n);
  InsertRadio(&sdk, n, "Original image", 1, 1, 1);
  InsertRadio(&sdk, n, "Optimized image", 2, 1, 1);
  InsertSeparator(&sdk, n);
  InsertRadio(&sdk, n, "ASCII format", 1, 2, 1);
  InsertRadio(&sdk, n, "Binary format", 2, 2, 1);
}

void WritePgm(int32_t n) {
  tplgimage* img = FormatImage(xxmodule);
  if (!img) return;
  const tplginfo* r = XxRecord(n);
  auto choice = [&](int32_t item) {
    return r->paramcount > item && r->params && r->params[item].count >= 3
               ? r->params[item].values[2].i
               : 1;
  };
  const bool optimized = choice(0) == 2, binary = choice(3) == 2;
  const tplgoptimize* o = XxOptimized(img);
  if (optimized && !o) {
    PluginSetError(&sdk, n, "You have to generate optimized image first.");
    return;
  }
  // The grey level of each palette entry, for the optimized picture.
  uint8_t levels[256] = {};
  if (o)
    for (int32_t i = 0; i < 256; ++i)
      levels[i] = uint8_t((o->colortable[i][0] + o->colortable[i][1] + o->colortable[i][2]) / 3);
  const int32_t width = img->width, mode = img->colormode, size = img->pixelsize;
  std::vector<uint8_t> indexes(size_t(optimized ? width : 0));
  bool readfailed = false;
  // Both choices hold grey levels 0..255, so the maximum is 255 for both.
  const std::string header =
      std::string(binary ? "P5\n" : "P2\n") + createdwith + SizeLine(img) + "255\n";
  const bool written = WriteRows(
      n, img, header, binary ? int64_t(width) : int64_t(width) * 4 + 72,
      [&](int32_t y, const uint8_t* merged, std::vector<uint8_t>& out) {
        if (optimized && !sdk.readblock(img->optimdata, int64_t(y) * width, indexes.data(), width))
          readfailed = true;
        auto level = [&](int32_t x) {
          return optimized ? levels[indexes[size_t(x)]]
                           : GreyOf(merged + size_t(x) * size_t(size), mode);
        };
        if (binary) {
          for (int32_t x = 0; x < width; ++x) out[size_t(x)] = level(x);
          return size_t(width);
        }
        tplaintext text{out};
        for (int32_t x = 0; x < width; ++x) text.Add(level(x));
        return text.End();
      });
  if (written && readfailed) {
    img->modified = 1;
    PluginSetError(&sdk, n, createtext);
  }
}

}  // namespace tobra
