/*
 * Turns PCX files into a layer of four-byte pixels and writes the merged picture back as three
 * run-length coded planes. Reading checks the header first, fetches the palette from the file's
 * tail for a one-plane file, then sends each scan line through tbytereader and DecodeLine and
 * interleaves its planes into a pixel row. Writing goes the other way: a merged row is split into
 * red, green and blue lines, and EncodeRleRow packs each. Both directions work on the one shared
 * formatstates entry, so the file position left by one step is where the next one reads or writes.
 */
#include "formats/pcx/pcx.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <algorithm>
#include <string>
#include <vector>

#include "formats/formatmodule.h"

namespace tobra {
namespace {

constexpr int32_t pcxheadersize = 128;
constexpr size_t pcxbuffersize = 8192;

tformatstate& module = formatstates[formatpcx];
tplgsdk& sdk = module.sdk;
tformatrun& run = module.run;

// Low byte first: 0x80 0x02 gives 640.
uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
int16_t SmallInt(const uint8_t* p) { return int16_t(Word(p)); }
// Dots per inch as an unsigned 16-bit field, halves to even.
uint32_t Resolution(float dpi) {
  // The clamp comes before the cast because converting a float outside the integer's range is
  // undefined.
  return uint32_t(std::clamp<float>(std::nearbyint(dpi), 0.0f, 65535.0f));
}
void PutWord(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// The file in blocks of 8192 bytes, a byte at a time; a read past the end
// is noticed, so a truncated file is an error rather than garbage rows.
struct tbytereader {
  uint8_t block[pcxbuffersize];
  size_t position = 0, filled = 0;
  bool ended = false;
  uint8_t Next() {
    if (position == filled) {
      filled = FormatReadSome(module, block, sizeof block);
      position = 0;
      if (filled == 0) {
        // Set only when a byte is asked for after the last one, so a file ending exactly with its
        // final run still decodes. The 0 returned here is no data; callers must test ended after
        // each Next.
        ended = true;
        return 0;
      }
    }
    return block[position++];
  }
};

// Decodes one scan line; false when the file ends first. A run is cut at
// the end of the line.
bool DecodeLine(tbytereader& in, uint8_t* line, size_t length) {
  // The line covers all planes at once, so a run may cross from one plane into the next.
  for (size_t i = 0; i < length;) {
    const uint8_t b = in.Next();
    if (in.ended) return false;
    if (b < 0xC0) {
      line[i++] = b;
      continue;
    }
    const uint8_t value = in.Next();
    if (in.ended) return false;
    // 0xC5 means five copies of the next byte. With three places left only three are written and
    // the rest is dropped; 0xC0 is a run of none, which uses up two bytes and leaves i where it
    // was.
    const size_t take = std::min<size_t>(b - 0xC0u, length - i);
    std::memset(line + i, value, take);
    i += take;
  }
  return true;
}

}  // namespace

size_t EncodeRleRow(const uint8_t* line, size_t count, uint8_t* out) {
  size_t o = 0;
  for (size_t i = 0; i < count;) {
    const uint8_t b = line[i];
    // Hides the module's run inside this loop. It stops at 63, the most that fits beside the two
    // marker bits: 100 equal bytes become 0xFF v, 0xE5 v (63 + 37).
    size_t run = 1;
    while (i + run < count && run < 63 && line[i + run] == b) ++run;
    // A lone 0xC8 has to go out as 0xC1 0xC8, since DecodeLine would take it bare for a run count.
    if (run == 1 && b < 0x40) {
      out[o++] = b;
    } else {
      out[o++] = uint8_t(0xC0 + run);
      out[o++] = b;
    }
    i += run;
  }
  return o;
}

void ReadPcx(int32_t n) {
  PluginLog(&sdk, n, ("pcx: reading " + run.Path()).c_str());
  tformatfileclose closing{run};
  std::vector<uint8_t> line, pixels, encoded;
  uint8_t header[pcxheadersize];
  if (!FormatOpenFile(run, "rb") || !FormatReadAll(module, header, pcxheadersize) ||
      header[0] != 10) {
    PluginSetError(&sdk, n, "Error opening file, probably corrupted.");
    return;
  }
  if (header[3] != 8) {
    PluginSetError(&sdk, n, "With PCX format there is only support for 8bit depth.");
    return;
  }
  const int32_t planes = header[65];
  if (planes != 1 && planes != 3 && planes != 4) {
    PluginSetError(&sdk, n, "There is support only for 256 color and TrueColor PCX files.");
    return;
  }
  if (header[2] != 1) {
    PluginSetError(&sdk, n, "Unknown PCX format compression method.");
    return;
  }
  // The corners are inclusive, so 0 to 639 is 640 wide. The 64-bit sum holds even the extreme,
  // 32767 - (-32768) + 1 = 65536.
  const int64_t width = int64_t(SmallInt(header + 8)) - SmallInt(header + 4) + 1;
  const int64_t height = int64_t(SmallInt(header + 10)) - SmallInt(header + 6) + 1;
  // A negative side is reported as 0; cast directly to unsigned it would turn into a huge number.
  ReportFileSize(module, uint64_t(std::max<int64_t>(width, 0)),
                 uint64_t(std::max<int64_t>(height, 0)));
  // The sides are outside input: refuse before any layer or buffer exists.
  const int32_t maxside = FormatMaxSide(module);
  if (width < 1 || width > maxside || height < 1 || height > maxside) {
    PluginSetError(&sdk, n, FormatSideText(module).c_str());
    return;
  }
  // A plane line shorter than the row would leave pixels with no bytes.
  const size_t bytesperline = Word(header + 66);
  if (bytesperline < size_t(width)) {
    PluginSetError(&sdk, n, "Error opening file, probably corrupted.");
    return;
  }
  uint8_t palette[768];
  if (planes == 1) {
    uint8_t marker = 0;
    // The palette is the last 769 bytes: a marker of 12, then 256 RGB triples. The final seek
    // returns to the first byte after the header, where tbytereader must start.
    const bool found = std::fseek(run.file, -769, SEEK_END) == 0 &&
                       FormatReadAll(module, &marker, 1) &&
                       FormatReadAll(module, palette, sizeof palette) && marker == 12 &&
                       std::fseek(run.file, pcxheadersize, SEEK_SET) == 0;
    if (!found) {
      PluginSetError(&sdk, n, "There is missing or corrupted color map in this file.");
      return;
    }
  }
  tplgimage* img = FormatImage(module);
  if (!img) return;
  img->width = int32_t(width);
  img->height = int32_t(height);
  const int32_t layer = sdk.newlayer(run.image);
  if (!layer) {
    PluginSetError(&sdk, n, "Not enough memory to open the image.");
    return;
  }
  line.resize(bytesperline * size_t(planes));
  pixels.resize(size_t(width) * 4);
  auto in = std::make_unique<tbytereader>();
  for (int32_t y = 0; y < int32_t(height); ++y) {
    if (!FormatRowProgress(&sdk, n, y, int32_t(height) - 1)) return;
    if (!DecodeLine(*in, line.data(), line.size())) {
      PluginSetError(&sdk, n, "Unexpected end of file, the image data is incomplete.");
      return;
    }
    const uint8_t* p = line.data();
    uint8_t* d = pixels.data();
    for (int64_t x = 0; x < width; ++x, d += 4) {
      if (planes == 1) {
        const uint8_t* c = palette + 3 * p[x];
        d[0] = c[0], d[1] = c[1], d[2] = c[2], d[3] = 0;
      } else {
        // Planes lie one after another, bytesperline apart: with 6 bytes per line, pixel 2 takes
        // bytes 2, 8 and 14. Padding beyond width is skipped.
        d[0] = p[x], d[1] = p[bytesperline + x], d[2] = p[2 * bytesperline + x];
        d[3] = planes == 4 ? p[3 * bytesperline + x] : 0;
      }
    }
    sdk.putrow(run.image, layer, 0, y, int32_t(width) - 1, pixels.data());
  }
  // Set only once every row is stored; the early returns above don't reach it.
  img->inuse = 1;
}

void WritePcx(int32_t n) {
  PluginLog(&sdk, n, ("pcx: writing " + run.Path()).c_str());
  tplgimage* img = FormatRgb8Image(module, n);
  if (!img) return;
  const int32_t width = img->width, height = img->height;
  // Rounded up to an even count: width 5 gives 6.
  const size_t bytesperline = size_t(width + (width & 1));
  uint8_t header[pcxheadersize] = {};
  header[0] = 10;
  header[1] = 5;  // 24-bit files are version 5; readers refuse 3 planes in a version 3
  header[2] = 1;
  header[3] = 8;
  // The left and top fields stay 0 from the initializer, so the right and bottom ones are the size
  // less one, matching the + 1 in ReadPcx.
  PutWord(header + 8, uint32_t(width - 1));
  PutWord(header + 10, uint32_t(height - 1));
  PutWord(header + 12, Resolution(img->resolutionx));
  PutWord(header + 14, Resolution(img->resolutiony));
  header[65] = 3;
  PutWord(header + 66, uint32_t(bytesperline));
  tformatfileclose closing{run};
  std::vector<uint8_t> line, pixels, encoded;
  if (!FormatOpenFile(run, "wb") || !FormatWriteAll(module, header, pcxheadersize)) {
    PluginSetError(&sdk, n, "Error creating output file.");
    return;
  }
  pixels.resize(size_t(width) * 4);
  // Zeroed once; the loop below overwrites only the first width bytes, so the padding byte of an
  // odd width stays 0.
  line.assign(bytesperline, 0);
  // Room for the worst case, where no byte repeats and each takes two.
  encoded.resize(2 * bytesperline);
  for (int32_t y = 0; y < height; ++y) {
    PluginProgress(&sdk, n, y, height - 1);
    // The offset is in bytes and needs 64 bits: row 30000 of a 30000-pixel-wide picture starts at
    // 3.6 billion.
    sdk.mergedread(run.image, int64_t(y) * width * 4, pixels.data(), int64_t(width) * 4);
    for (int32_t plane = 0; plane < 3; ++plane) {
      for (int32_t x = 0; x < width; ++x) line[size_t(x)] = pixels[size_t(x) * 4 + plane];
      const size_t count = EncodeRleRow(line.data(), bytesperline, encoded.data());
      if (!FormatWriteAll(module, encoded.data(), count)) {
        PluginSetError(&sdk, n, "Error writing to file.");
        return;
      }
    }
  }
  // Closed explicitly because buffered bytes may fail to reach the disk only now; modified is
  // cleared only after this succeeds.
  if (!FormatCloseFile(run)) {
    PluginSetError(&sdk, n, "Error writing to file.");
    return;
  }
  img->modified = 0;
}

void PcxAbout(int32_t) { FormatAboutBox(module, "ZSoft Paintbrush (*.pcx)"); }

}  // namespace tobra
