// The xx module's descriptors and its Netpbm formats through the host,
// cross-checked with netpbm's own tools.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/tests/format_support.h"
#include "formats/tests/module_support.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/records.h"
#include "plugins/host.h"
#include "plugins/registry.h"

namespace tobra {
namespace {

using testing::ExpectOpaqueRgb;
using testing::MergedImage;
using testing::NoisePixels;
using testing::PpmPixels;
using testing::ReadBytes;
using testing::WriteBytes;

// Copies by the string's length, so zero bytes survive if the string holds them. A literal
// converted without an explicit length ends at its first zero byte, which is why binary samples
// containing zeros are given with their size.
std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// One test works with several descriptors: the constructor selects the one for .ppm, and Use
// replaces format before a read or save of another ending. A test that forgets Use keeps talking
// to the descriptor chosen last.
class NetpbmTest : public testing::FormatModuleFixture {
 protected:
  NetpbmTest() : FormatModuleFixture("picture.ppm") {}
  // The descriptor that opens and saves files of this name.
  void Use(const std::string& name) { format = FindFormatForFile(name); }
  // The RGB bytes netpbm decodes a file to (any Netpbm form, 8 bits).
  std::vector<uint8_t> Decoded(const std::string& file, int32_t& w, int32_t& h) {
    // pamdepth brings 16-bit and bitmap samples to 255 levels and ppmtoppm turns grey into RGB, so
    // the callers compare plain triples whatever the form. The check is an EXPECT because ASSERT
    // cannot be used in a function that returns a value. Each call overwrites decoded.ppm.
    EXPECT_TRUE(Peer("pamdepth 255 %s/" + file + " | ppmtoppm > %s/decoded.ppm")) << file;
    return PpmPixels(Path("decoded.ppm"), w, h);
  }
};

// The nine descriptors, numbered in order, with the flags each offers.
TEST_F(NetpbmTest, TheNineDescriptorsAreRegisteredInOrder) {
  // The order of the rows is part of the test: row i must be the descriptor with number i + 1, so
  // the bitmap is 1 and PostScript is 9. The sample names also vary case and add .gz, so the
  // lookup is tried with those too.
  const struct {
    const char* file;
    const char* name;
    const char* extensions;
    int32_t flags;
  } rows[] = {
      {"a.pbm.gz", "Portable Bitmap", "*.pbm,pbm.gz", 0x803},
      {"a.PPM", "Portable Pixmap", "*.ppm,ppm.gz,pnm,pnm.gz", 0x803},
      {"a.xbm", "X Bitmap", "*.xbm,xbm.gz", 0x803},
      {"a.xpm.gz", "X Pixmap", "*.xpm,xpm.gz", 0xA03},
      {"a.pgm", "Portable Graymap", "*.pgm,pgm.gz", 0x200B},
      {"a.xwd", "X Window Dump", "*.xwd", 0x1},
      {"a.sdl", "SDL Cursor", "*.sdl", 0x1802},
      // Its frames are layers it keeps (0x4, the host's own bit).
      {"a.xcur", "X Cursor", "*.xcr,xcur", 0x807},
      {"a.ps", "PostScript", "*.ps", 0x6802},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    // A descriptor without the read flag is searched for as a writer, since a search among readers
    // is not meant to return it.
    const int32_t need = rows[i].flags & fmtread ? fmtread : fmtwrite;
    const int32_t k = FindFormatForFile(rows[i].file, need);
    ASSERT_NE(k, 0) << rows[i].file;
    EXPECT_EQ(filters[k]->name, rows[i].name);
    EXPECT_EQ(filters[k]->extensions, rows[i].extensions);
    EXPECT_EQ(filters[k]->flags, rows[i].flags) << rows[i].name;
    EXPECT_EQ(filters[k]->number, int32_t(i) + 1) << rows[i].name;
  }
  // Only the graymap asks for options: its picture and its form.
  Use("a.pgm");
  // A grey pixel is two bytes, the level and then its transparency, so these are two opaque pixels
  // of 10 and 20.
  const int32_t image = MergedImage(2, 1, colormodegrey, {10, 0, 20, 0});
  // The save is what fills the option list, so the captions can only be examined after it.
  ASSERT_TRUE(Save(image, "o.pgm", 5));
  const char* captions[] = {"Original image", "Optimized image", "", "ASCII format",
                            "Binary format"};
  // The caption is a text with a separate length, so the string is built from both.
  for (int32_t i = 0; i < 5; ++i)
    EXPECT_EQ(std::string(plugininfo.params[i].caption.text, plugininfo.params[i].caption.length),
              captions[i])
        << i;
}

// Every form netpbm writes, plain and raw, 8 and 16 bits, and each of them
// gzipped or named with the ending of any form (.pnm), opens with the
// pixels netpbm's own reader gives.
TEST_F(NetpbmTest, FilesOfNetpbmOpenAsNetpbmReadsThem) {
  // In a raw bitmap 37 pixels take 5 bytes and leave 3 padding bits in every row; a reader that
  // ran the rows together would be wrong from the second row on.
  const int32_t w = 37, h = 23;  // a width that is no multiple of 8
  WriteBytes(Path("noise.ppm"), testing::PpmBytes(w, h, NoisePixels(w * h, 5)));
  // The expected mode follows the content: graymaps open as grey, while bitmaps open as RGB like
  // the pixmaps. Only the two files of 65535 levels have 2-byte channels.
  const struct {
    const char* file;
    const char* command;
    int32_t mode, channelsize;
  } cases[] = {
      {"raw.ppm", "cp %s/noise.ppm %s/raw.ppm", colormodergb, 1},
      {"plain.ppm", "pnmtoplainpnm %s/noise.ppm > %s/plain.ppm", colormodergb, 1},
      {"raw.pgm", "ppmtopgm %s/noise.ppm > %s/raw.pgm", colormodegrey, 1},
      {"plain.pgm", "ppmtopgm %s/noise.ppm | pnmtoplainpnm > %s/plain.pgm", colormodegrey, 1},
      {"raw.pbm", "ppmtopgm %s/noise.ppm | pgmtopbm -threshold > %s/raw.pbm", colormodergb, 1},
      {"plain.pbm", "ppmtopgm %s/noise.ppm | pgmtopbm -threshold | pnmtoplainpnm > %s/plain.pbm",
       colormodergb, 1},
      {"wide.ppm", "pamdepth 65535 %s/noise.ppm > %s/wide.ppm", colormodergb, 2},
      {"wide.pgm", "ppmtopgm %s/noise.ppm | pamdepth 65535 > %s/wide.pgm", colormodegrey, 2},
  };
  // Eight files with three endings each make 24 reads; the empty ending is the file as the command
  // wrote it.
  for (const auto& c : cases)
    for (const char* ending : {"", ".gz", ".pnm"}) {
      SCOPED_TRACE(std::string(c.file) + ending);
      ASSERT_TRUE(Peer(c.command));
      std::string file = c.file;
      if (std::string(ending) == ".gz") {
        // The -k option keeps the unpacked file, which Decoded still needs below, and -f lets a
        // rerun replace an older archive.
        ASSERT_TRUE(Peer("gzip -kf %s/" + file));
        file += ".gz";
      } else if (*ending) {
        // raw.pgm becomes raw.pnm, an ending that belongs to the pixmap's descriptor. The expected
        // mode stays grey, so the form must be taken from the file's content and not from its
        // name.
        file = file.substr(0, file.find('.')) + ending;
        ASSERT_TRUE(Peer("cp %s/" + std::string(c.file) + " %s/" + file));
      }
      Use(file);
      // Open uses format as an index into filters, so 0 has to stop the test first.
      ASSERT_NE(format, 0);
      const int32_t image = Open(file);
      ASSERT_NE(image, 0) << Message();
      EXPECT_EQ(images[image].colormode, c.mode);
      EXPECT_EQ(images[image].channelsize, c.channelsize);
      int32_t dw = 0, dh = 0;
      // The reference is decoded from the plain file, also when the module was given the gzipped
      // or renamed copy.
      const std::vector<uint8_t> want = Decoded(c.file, dw, dh);
      ASSERT_EQ(dw, w);
      ASSERT_EQ(dh, h);
      const std::vector<uint8_t> got = testing::RawLayerPixels(image);
      const int32_t size = images[image].pixelsize, cs = c.channelsize;
      for (int32_t i = 0; i < w * h; ++i) {
        const uint8_t* p = &got[size_t(i) * size_t(size)];
        for (int32_t k = 0; k < 3; ++k) {
          // A grey pixel has a single level, which netpbm's decoding repeats in red, green and
          // blue, so all three are held against channel 0.
          const int32_t channel = c.mode == colormodegrey ? 0 : k;
          // 16-bit values of 65535 levels are the samples themselves; the
          // 8-bit decoding is their high byte, rounded.
          const int32_t v = cs == 2 ? (p[2 * channel] | p[2 * channel + 1] << 8) : p[channel];
          // Adding half the divisor rounds to the nearest level: a sample of 200 widened to 200 *
          // 257 = 51400 gives (13107000 + 32767) / 65535 = 200 again.
          const int32_t byte = cs == 2 ? (v * 255 + 32767) / 65535 : v;
          ASSERT_EQ(byte, want[size_t(i) * 3 + size_t(k)]) << "pixel " << i;
        }
        // Transparency is the last channel, after the colours; multiplying by cs turns the
        // channel's index into a byte offset.
        ASSERT_EQ(p[(images[image].channels - 1) * cs], 0) << "opaque";
      }
      DestroyImage(image);
    }
}

// Headers as netpbm writes them, and the ones that describe no picture.
TEST_F(NetpbmTest, HeadersAreReadAsNetpbmWritesThem) {
  // The accepted cases all describe the same 2 x 1 picture of samples 1 to 6, so one comparison
  // serves them. The refused ones each fail for one reason, such as 2 x 2 pixels needing 12 bytes
  // where 3 are present, or a width of 16001 where 16000 is the limit.
  const struct {
    const char* what;
    const char* file;
    std::string bytes;
    int32_t width, height;  // 0: refused with the message
    const char* message;
  } cases[] = {
      {"blanks and a tab around the sides", "a.ppm", "P6\n  2\t 1 \n255\n\1\2\3\4\5\6", 2, 1, ""},
      {"a tab after the width", "b.ppm", "P6\n2\t1\n255\n\1\2\3\4\5\6", 2, 1, ""},
      {"comments before and after the sides", "c.ppm", "P6\n# one\n2 1\n# two\n255\n\1\2\3\4\5\6",
       2, 1, ""},
      {"a maximum of 0", "d.ppm", "P6\n2 1\n0\n\1\2\3\4\5\6", 0, 0,
       "Error while trying to open file and read header."},
      {"no height", "e.ppm", "P6\n2\n", 0, 0, "Error while trying to open file and read header."},
      {"a maximum above 16 bits", "f.ppm", "P6\n2 1\n65536\n", 0, 0,
       "Only 8/16-bit PPM images supported (65536)."},
      {"an unknown form", "g.ppm", "P7\n2 1\n255\n", 0, 0,
       "Only binary version of PPM supported for now."},
      {"samples the header promises but the file lacks", "h.ppm", "P6\n2 2\n255\n\1\2\3", 0, 0,
       "Error while reading binary data from file."},
      {"a side past the host's bound", "i.pgm", "P5\n16001 1\n255\n", 0, 0,
       "Image dimensions are out of range (1 to 16000 pixels)."},
      {"a floating-point map named as a bitmap", "j.pbm", "PF\n1 1\n-1\n\0\0\0\0", 0, 0,
       "This file is probably a high dynamic range image using wrong extension.;please change "
       "its extension from .pbm to .pfm to open it by another plugin."},
      {"a damaged gzip stream", "k.ppm.gz", std::string("\x1f\x8b\x08\0\0\0\0\0\0\3garbage", 18), 0,
       0, "Error while decompressing file."},
  };
  for (const auto& c : cases) {
    // The descriptor is chosen by the same name the bytes are stored under, so both agree on the
    // ending.
    Use(c.file);
    const int32_t image = OpenBytes(Bytes(c.bytes), c.file);
    if (c.width == 0) {
      EXPECT_EQ(image, 0) << c.what;
      // Message returns the first entry of the queue, so the expected text must be the first one
      // reported and match to the letter.
      EXPECT_EQ(Message(), c.message) << c.what;
      continue;
    }
    ASSERT_NE(image, 0) << c.what << ": " << Message();
    EXPECT_EQ(images[image].width, c.width) << c.what;
    EXPECT_EQ(images[image].height, c.height) << c.what;
    // The exact samples show that the header ended at the right byte; taking one byte too many or
    // too few after the maximum would shift them all.
    ExpectOpaqueRgb(testing::LayerPixels(image), {1, 2, 3, 4, 5, 6}, c.what);
    DestroyImage(image);
  }
}

// Fewer than 65536 levels are scaled to 16 bits with a warning; a raw grey
// map of more than 255 levels is a 16-bit grey image.
TEST_F(NetpbmTest, SixteenBitSamplesAreScaledToTheFullRange) {
  // Samples in the raw files have their high byte first, so \x08\x00 is 2048. With a maximum of
  // 4095 the factor is 65535 / 4095 = 16.004, which takes 4095 to 65535, 2048 to 32776 and 1 to
  // 16. With 1023 the factor is 64.062, and with 65535 the samples stay as they are and no warning
  // is due.
  const struct {
    const char* file;
    std::string bytes;
    int32_t mode;
    // The four values are red, green, blue and transparency for the one RGB pixel, or level and
    // transparency twice for the two grey pixels.
    std::vector<uint16_t> want;
    const char* warning;
  } cases[] = {
      {"a.ppm",
       std::string("P6\n1 1\n4095\n\x0f\xff\x08\x00\x00\x01", 18),
       colormodergb,
       {65535, 32776, 16, 0},
       "This picture is not fully 16-bit, it was multiplied by 16.004"},
      {"b.ppm",
       std::string("P6\n1 1\n65535\n\xff\xfe\x12\x34\x00\x01", 19),
       colormodergb,
       {65534, 0x1234, 1, 0},
       ""},
      {"c.pgm",
       std::string("P5\n2 1\n1023\n\x03\xff\x00\x00", 16),
       colormodegrey,
       {65535, 0, 0, 0},
       "This picture is not fully 16-bit, it was multiplied by 64.062"},
      {"d.pgm",
       "P2\n2 1\n1023\n1023 0\n",
       colormodegrey,
       {65535, 0, 0, 0},
       "This picture is not fully 16-bit, it was multiplied by 64.062"},
  };
  for (const auto& c : cases) {
    Use(c.file);
    const int32_t image = OpenBytes(Bytes(c.bytes), c.file);
    ASSERT_NE(image, 0) << c.file << ": " << Message();
    EXPECT_EQ(images[image].colormode, c.mode);
    EXPECT_EQ(images[image].channelsize, 2);
    // A successful read may still leave a message: here it is the warning, or empty when nothing
    // was scaled.
    EXPECT_EQ(Message(), c.warning) << c.file;
    const std::vector<uint8_t> got = testing::RawLayerPixels(image);
    std::vector<uint16_t> values(got.size() / 2);
    // The stored bytes are reinterpreted in the machine's own order, and only as many values as
    // the case lists are compared.
    std::memcpy(values.data(), got.data(), got.size());
    values.resize(c.want.size());
    EXPECT_EQ(values, c.want) << c.file;
    DestroyImage(image);
  }
}

// Pixmaps and bitmaps written read back through netpbm as the picture.
TEST_F(NetpbmTest, SavedPixmapsAndBitmapsAreReadByNetpbm) {
  const int32_t w = 19, h = 7;
  const std::vector<uint8_t> rgb = NoisePixels(w * h, 9);
  // WithAlpha without a function makes every pixel opaque.
  const int32_t image = testing::MergedRgbImage(w, h, testing::WithAlpha(rgb));
  ASSERT_NE(image, 0);
  Use("o.ppm");
  ASSERT_TRUE(Save(image, "o.ppm", 0)) << Message();
  // MergedRgbImage marked the image as modified, so the 0 must come from the save.
  EXPECT_EQ(images[image].modified, 0);
  int32_t dw = 0, dh = 0;
  EXPECT_EQ(Decoded("o.ppm", dw, dh), rgb);
  Use("o.pbm");
  ASSERT_TRUE(Save(image, "o.pbm", 0)) << Message();
  const std::vector<uint8_t> bits = Decoded("o.pbm", dw, dh);
  ASSERT_EQ(bits.size(), rgb.size());
  for (int32_t i = 0; i < w * h; ++i) {
    // The bitmap splits at the plain mean of the channels, rounded down: 100, 130, 153 gives 127
    // and black, 100, 130, 155 gives 128 and white.
    const int32_t grey = (rgb[size_t(i) * 3] + rgb[size_t(i) * 3 + 1] + rgb[size_t(i) * 3 + 2]) / 3;
    ASSERT_EQ(bits[size_t(i) * 3], grey < 128 ? 0 : 255) << i;
  }
  // The gzip forms are written plain: the ending names only what opens.
  const int32_t back = Open("o.ppm");
  // The bitmap's descriptor is still selected at this point, so it is the one asked to read the
  // pixmap.
  ASSERT_NE(back, 0);
  ExpectOpaqueRgb(testing::LayerPixels(back), rgb, "o.ppm");
}

// The graymap's four header lines, its samples in either form, from the
// merged grey picture or the optimized one.
TEST_F(NetpbmTest, GraymapsAreWrittenInBothFormsFromEitherPicture) {
  const int32_t w = 40, h = 3;
  std::vector<uint8_t> grey(size_t(w) * h * 2, 0);
  // The step of 2 leaves each transparency byte at 0. Pixel n gets 6n modulo 256, so the levels
  // climb to 252 at pixel 42 and start again with 2.
  for (size_t i = 0; i < grey.size(); i += 2) grey[i] = uint8_t(i * 3);
  const int32_t image = MergedImage(w, h, colormodegrey, grey);
  ASSERT_NE(image, 0);
  Use("o.pgm");
  // The magic number is left out because it differs between the forms; its 3 bytes are added
  // wherever the length of the header counts.
  const std::string head = "# Created with Tobra v1.0/Win32\n40 3\n255\n";
  for (const bool binary : {true, false}) {
    // Item 3 holds the choice of form, with 1 for ASCII and 2 for binary.
    ASSERT_TRUE(Save(image, "o.pgm", 5, {{3, binary ? 2 : 1}})) << Message();
    const std::vector<uint8_t> file = ReadBytes(Path("o.pgm"));
    const std::string text(file.begin(), file.end());
    ASSERT_EQ(text.substr(0, 3 + head.size()), (binary ? "P5\n" : "P2\n") + head);
    if (binary) { EXPECT_EQ(file.size(), 3 + head.size() + size_t(w) * h); }
    ASSERT_TRUE(Peer("pgmtoppm white %s/o.pgm > %s/back.ppm")) << text;
    int32_t dw = 0, dh = 0;
    const std::vector<uint8_t> back = PpmPixels(Path("back.ppm"), dw, dh);
    ASSERT_EQ(back.size(), size_t(w) * h * 3);
    // pgmtoppm with white keeps grey as equal channels, so the first byte of each triple is
    // enough.
    for (int32_t i = 0; i < w * h; ++i) ASSERT_EQ(back[size_t(i) * 3], grey[size_t(i) * 2]) << i;
    if (!binary) {
      // Plain Netpbm files should keep lines within 70 characters, and a row of 40 samples would
      // not fit on one. The newline itself is not counted.
      for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_LE(end - at, 70u);
    }
  }
  // The optimized picture: the palette's grey levels, the maximum still 255.
  EXPECT_FALSE(Save(image, "p.pgm", 5, {{0, 2}, {3, 2}}));
  // Value 2 of item 0 asks for the optimized picture, which this image does not have until
  // GiveOptimizedPicture below.
  EXPECT_EQ(Message(), "You have to generate optimized image first.");
  std::vector<uint8_t> indexes(size_t(w) * h);
  for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = uint8_t(i % 2);
  // The levels are plain means: (30 + 60 + 90) / 3 = 60 and (255 + 255 + 0) / 3 = 170. The indexes
  // alternate, so the first two samples show both entries. The transparent index 65535 matches
  // neither of them.
  testing::GiveOptimizedPicture(image, {{30, 60, 90, 0}, {255, 255, 0, 0}}, 65535, indexes);
  ASSERT_TRUE(Save(image, "p.pgm", 5, {{0, 2}, {3, 2}})) << Message();
  const std::vector<uint8_t> file = ReadBytes(Path("p.pgm"));
  // The length is settled first, because the lines below read at fixed offsets behind the header.
  ASSERT_EQ(file.size(), 3 + head.size() + size_t(w) * h);
  EXPECT_EQ(std::string(file.begin(), file.begin() + long(3 + head.size())), "P5\n" + head);
  EXPECT_EQ(file[3 + head.size()], 60);
  EXPECT_EQ(file[4 + head.size()], 170);
}

}  // namespace
}  // namespace tobra
