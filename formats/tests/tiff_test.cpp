// The TIFF module through the host, cross-checked with libtiff's tools
// (tiffcp, tiff2rgba), netpbm's pnmtotiff and tifftopnm, and ImageMagick.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/tiff/tiff.h"
#include "helpers/pixel_layouts.h"
#include "formats/tests/format_support.h"
#include "formats/tests/module_support.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/records.h"
#include "platform/core/os_memory.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"
#include "plugins/tests/host_support.h"

namespace tobra {
namespace {

using testing::NoisePixels;
using testing::PpmPixels;
using testing::ReadBytes;
using testing::Shell;
using testing::WriteBytes;

class TiffTest : public testing::FormatModuleFixture {
 protected:
  TiffTest() : FormatModuleFixture("scan.tif") {}
  // A save with the options dialog's three choices.
  bool Save(int32_t image, const std::string& file, int32_t colours, int32_t compression,
            int32_t order) {
    // Each pair gives a parameter index and the value stored there: 0 takes the colours, 5 the
    // compression and 9 the byte order. The numbers are 1-based choices; the case table in the
    // written-file test below shows which TIFF tags they lead to.
    return FormatModuleFixture::Save(image, file, 11, {{0, colours}, {5, compression}, {9, order}});
  }
};

TEST_F(TiffTest, TheDescriptorIsRegistered) {
  const tfilter& f = *filters[format];
  EXPECT_EQ(f.name, "Tagged Interchange Format");
  EXPECT_EQ(f.extensions, "*.tif,tiff,dng");
  // Lab files are read, not written: the save of a Lab image is refused
  // before the options are offered.
  EXPECT_EQ(f.flags, 0x5680B);
}

TEST_F(TiffTest, FilesOfTheToolsOpenAsTheirReaderSeesThem) {
  const int32_t w = 29, h = 23;  // more than one strip of 16 rows
  const std::vector<uint8_t> rgb = NoisePixels(w * h, 31);
  WriteBytes(Path("noise.ppm"), testing::PpmBytes(w, h, rgb));
  // Strips of 8 rows split the 23 rows into 8, 8 and 7, so base.tif has a last strip shorter than
  // the others. The tiffcp commands below all start from this one file.
  ASSERT_TRUE(Shell("pnmtotiff -rowsperstrip 8 " + Path("noise.ppm") + " > " + Path("base.tif")));
  // tifftopnm's reading is the reference; lossless, it is the picture itself.
  ExpectPeerFilesOpen({{"tiffcp none", "tiffcp -c none %s/base.tif %s/out.tif"},
                       {"tiffcp LZW", "tiffcp -c lzw %s/base.tif %s/out.tif"},
                       {"tiffcp LZW predictor", "tiffcp -c lzw:2 %s/base.tif %s/out.tif"},
                       {"tiffcp PackBits", "tiffcp -c packbits %s/base.tif %s/out.tif"},
                       {"tiffcp Deflate", "tiffcp -c zip:2 %s/base.tif %s/out.tif"},
                       {"tiffcp big-endian", "tiffcp -B -c lzw %s/base.tif %s/out.tif"},
                       {"tiffcp one strip", "tiffcp -r 100000 %s/base.tif %s/out.tif"}},
                      "out.tif", "tifftopnm %s/out.tif > %s/ref.ppm",
                      {.more = [&](int32_t image, const std::string& maker) {
                        // Besides the comparison with tifftopnm's reading, the pixels are held
                        // against the source noise itself. That works for every entry because none
                        // of the compressions used loses data.
                        testing::ExpectOpaqueRgb(testing::LayerPixels(image), rgb, maker);
                      }});
}

// Strips are decoded whole up to a bound, a larger one a scanline at a
// time: a picture of one 17 MB strip reads as its twin in byte-swapped,
// predicted strips of 8 rows.
TEST_F(TiffTest, AStripTooLargeToDecodeWholeReadsAsItsStrippedTwin) {
  // At three bytes a pixel a row takes 7200 bytes, so asking for 100000 rows a strip puts all 2400
  // rows into one strip of 17,280,000 bytes. The twin's strips of 8 rows decode to 57,600 bytes
  // each. Shrinking the picture could bring the large strip under the bound and leave the scanline
  // path untested.
  const int32_t w = 2400, h = 2400;
  const std::vector<uint8_t> rgb = NoisePixels(w * h, 77);
  WriteBytes(Path("big.ppm"), testing::PpmBytes(w, h, rgb));
  ASSERT_TRUE(Shell("pnmtotiff " + Path("big.ppm") + " > " + Path("big.tif")));
  const struct {
    const char* what;
    const char* command;
  } cases[] = {
      {"one strip", "tiffcp -c lzw -r 100000 %s/big.tif %s/out.tif"},
      {"big-endian strips", "tiffcp -B -c lzw:2 -r 8 %s/big.tif %s/out.tif"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Peer(c.command)) << c.what;
    const int32_t image = Open("out.tif");
    ASSERT_NE(image, 0) << c.what << " " << Message();
    const std::vector<uint8_t> got = testing::LayerPixels(image);
    // Both layouts are held against the source noise, not against each other, so an error common
    // to both paths still shows. ASSERT stops at the first wrong pixel; EXPECT could report up to
    // 5.76 million of them.
    for (int32_t i = 0; i < w * h; ++i)
      ASSERT_EQ(0, std::memcmp(&got[size_t(i) * 4], &rgb[size_t(i) * 3], 3)) << c.what << " " << i;
    DestroyImage(image);
  }
}

TEST_F(TiffTest, GreyBilevelPaletteAlphaAndSixteenBitsReadInTheirModes) {
  const int32_t w = 9, h = 4;
  std::vector<uint8_t> rgb = NoisePixels(w * h, 5);
  // With red copied over green and blue, a conversion to grey leaves the value as it is, so any
  // channel of rgb serves as the expected sample in the checks below.
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i + 1] = rgb[i + 2] = rgb[i];  // grey
  WriteBytes(Path("grey.ppm"), testing::PpmBytes(w, h, rgb));
  // 8-bit grey, and its WhiteIsZero twin (tiffcp keeps the samples).
  ASSERT_TRUE(Shell("convert " + Path("grey.ppm") + " -colorspace gray -depth 8 -compress none " +
                    Path("g8.tif")));
  int32_t image = Open("g8.tif");
  ASSERT_NE(image, 0) << Message();
  EXPECT_EQ(images[image].colormode, colormodegrey);
  // A grey row holds two samples a pixel, and the checks look at the first, hence the step of 2.
  // The calls read row 1 from column 0 to w - 1 inclusive, so column 2 is compared with source
  // pixel 9 + 2 = 11, at byte 33 of rgb.
  std::vector<uint8_t> row(size_t(w) * 2);
  LayerRowGet(image, 1, 0, 1, w - 1, row.data());
  for (int32_t x = 0; x < w; ++x) EXPECT_EQ(row[size_t(x) * 2], rgb[size_t(w + x) * 3]) << x;
  DestroyImage(image);
  ASSERT_TRUE(Shell("convert " + Path("grey.ppm") + " -colorspace gray -depth 16 -compress none " +
                    Path("g16.tif")));
  image = Open("g16.tif");
  ASSERT_NE(image, 0) << Message();
  EXPECT_EQ(images[image].channelsize, 2);
  std::vector<uint16_t> wide(size_t(w) * 2);
  LayerRowGet(image, 1, 0, 1, w - 1, wide.data());
  // An 8-bit value widens to 16 bits by repeating its byte, which is a multiplication by 257: 0x80
  // becomes 0x8080 and 255 becomes 65535, so both ends of the range are kept.
  for (int32_t x = 0; x < w; ++x) EXPECT_EQ(wide[size_t(x) * 2], rgb[size_t(w + x) * 3] * 257) << x;
  DestroyImage(image);
  // Bilevel, WhiteIsZero and BlackIsZero: black pixels read 0 in both.
  std::string plain = "P1\n9 4\n";
  // In a PBM file 1 means black, so the dark values write a 1. The 9 columns do not fill whole
  // bytes: each TIFF row takes two, with the last pixel alone in the second, which checks that
  // rows restart on a byte boundary.
  for (int32_t i = 0; i < w * h; ++i) plain += rgb[size_t(i) * 3] < 128 ? "1 " : "0 ";
  WriteBytes(Path("bits.pbm"), std::vector<uint8_t>(plain.begin(), plain.end()));
  for (const char* photometric : {"-miniswhite", "-minisblack"}) {
    ASSERT_TRUE(Shell(std::string("pnmtotiff ") + photometric + " " + Path("bits.pbm") + " > " +
                      Path("bits.tif")));
    image = Open("bits.tif");
    ASSERT_NE(image, 0) << Message();
    EXPECT_EQ(images[image].colormode, colormodegrey);
    for (int32_t y = 0; y < h; ++y) {
      LayerRowGet(image, 1, 0, y, w - 1, row.data());
      for (int32_t x = 0; x < w; ++x)
        EXPECT_EQ(row[size_t(x) * 2], rgb[size_t(y * w + x) * 3] < 128 ? 0 : 255)
            << photometric << " " << x << "," << y;
    }
    DestroyImage(image);
  }
  // A palette file: RGB with the colour map in the image's slice.
  ASSERT_TRUE(
      Shell("convert " + Path("grey.ppm") + " -type Palette -compress none " + Path("pal.tif")));
  // The expected colours come from tifftopnm's expansion of the palette file and not from rgb, so
  // the check does not depend on how convert builds or orders the colour map.
  ASSERT_TRUE(Shell("tifftopnm " + Path("pal.tif") + " > " + Path("pal.ppm")));
  int32_t rw = 0, rh = 0;
  const std::vector<uint8_t> want = PpmPixels(Path("pal.ppm"), rw, rh);
  image = Open("pal.tif");
  ASSERT_NE(image, 0) << Message();
  EXPECT_EQ(images[image].colormode, colormodergb);
  ASSERT_EQ(images[image].slicecount, 1);
  EXPECT_GT(images[image].slices[0].settings.palettesize, 0);
  const std::vector<uint8_t> got = testing::LayerPixels(image);
  for (int32_t i = 0; i < w * h; ++i)
    ASSERT_EQ(0, std::memcmp(&got[size_t(i) * 4], &want[size_t(i) * 3], 3)) << i;
  DestroyImage(image);
  // RGBA with the predictor reads as its undifferenced twin, alpha too.
  const std::vector<uint8_t> colour = NoisePixels(w * h, 6);
  WriteBytes(
      Path("rgba.pam"),
      testing::PamBytes(w, h, testing::WithAlpha(colour, [](size_t i) { return uint8_t(i * 7); })));
  ASSERT_TRUE(Shell("convert " + Path("rgba.pam") + " -compress none " + Path("rgba.tif")));
  // The predictor stores each sample as its difference from the same channel of the pixel to its
  // left, four samples back here. Undoing it with a step of three would mix colour and alpha,
  // which an RGB file cannot reveal.
  ASSERT_TRUE(Shell("tiffcp -c lzw:2 " + Path("rgba.tif") + " " + Path("rgba2.tif")));
  for (const char* file : {"rgba.tif", "rgba2.tif"}) {
    image = Open(file);
    ASSERT_NE(image, 0) << file << " " << Message();
    const std::vector<uint8_t> px = testing::LayerPixels(image);
    for (int32_t i = 0; i < w * h; ++i) {
      ASSERT_EQ(0, std::memcmp(&px[size_t(i) * 4], &colour[size_t(i) * 3], 3)) << file << " " << i;
      // The layer's fourth byte is transparency, the reverse of the file's alpha: pixel 10 has
      // alpha 70 and must read 185. Opaque pixels therefore read 0, as the other tests expect.
      ASSERT_EQ(px[size_t(i) * 4 + 3], uint8_t(255 - uint8_t(i * 7))) << file << " " << i;
    }
    DestroyImage(image);
  }
}

// CIE Lab files keep a and b signed; the image holds them with 128 (8 bits)
// or 128 x 257 (16 bits) as zero. Read unsigned, a grey picture opened green.
TEST_F(TiffTest, LabSamplesAreReadAsSignedAAndB) {
  struct tlab {
    double l, a, b;
  };
  // The entries take a and b to both ends of the signed byte, to zero and to one step either side
  // of it. In 8 bits, -128 is stored as 0x80 and must read 0, -1 as 0xFF and must read 127, 0 must
  // read 128, and 127 must read 255.
  const std::vector<tlab> colours = {{50, 20, -30}, {100, -128, 127}, {0, 0, 0}, {75, -1, 1}};
  const auto Write = [&](const char* file, uint16_t bits) {
    TIFF* tif = TIFFOpen(Path(file).c_str(), "w");
    ASSERT_NE(tif, nullptr);
    // TIFFSetField takes variable arguments and fetches each with the type its tag calls for, so
    // the casts are needed: a bare size_t would not match the 32-bit value expected for the width.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(colours.size()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CIELAB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
    std::vector<uint8_t> row;
    for (const tlab& c : colours) {
      if (bits == 8) {
        row.push_back(uint8_t(c.l * 255 / 100 + 0.5));
        row.push_back(uint8_t(int8_t(c.a)));
        row.push_back(uint8_t(int8_t(c.b)));
      } else {
        // In 16 bits a and b are signed with 256 steps to a unit, so -128 gives exactly -32768.
        // The bound on b keeps a value of 128 inside int16_t; the table's largest, 127, gives
        // 32512 and does not reach it. The a value has no bound, so a new entry must keep it below
        // 128.
        const uint16_t v[3] = {uint16_t(c.l * 65535 / 100 + 0.5), uint16_t(int16_t(c.a * 256)),
                               uint16_t(int16_t(std::min(c.b * 256, 32767.0)))};
        // The samples are appended in the machine's own byte order, which is what
        // TIFFWriteScanline expects in its buffer.
        const auto* bytes = reinterpret_cast<const uint8_t*>(v);
        row.insert(row.end(), bytes, bytes + 6);
      }
    }
    ASSERT_EQ(TIFFWriteScanline(tif, row.data(), 0, 0), 1);
    TIFFClose(tif);
  };
  Write("lab8.tif", 8);
  Write("lab16.tif", 16);
  for (const char* file : {"lab8.tif", "lab16.tif"}) {
    const int32_t image = Open(file);
    ASSERT_NE(image, 0) << file << " " << Message();
    EXPECT_EQ(images[image].colormode, colormodelab) << file;
    const bool wide = images[image].channelsize == 2;
    // Sized for four 16-bit samples a pixel, the buffer holds a row of either depth. An 8-bit row
    // fills just the first half and is read through the byte view below.
    std::vector<uint16_t> px(colours.size() * 4);
    LayerRowGet(image, 1, 0, 0, int32_t(colours.size()) - 1, px.data());
    const auto* bytes = reinterpret_cast<const uint8_t*>(px.data());
    for (size_t i = 0; i < colours.size(); ++i) {
      // The factor 257 carries the 8-bit scale to 16 bits, since 255 * 257 = 65535. The tolerance
      // of one 8-bit step covers rounding and the difference between the file's 256 steps a unit
      // and the image's 257.
      const double scale = wide ? 257 : 1;
      const auto Sample = [&](int c) {
        return wide ? double(px[i * 4 + size_t(c)]) : double(bytes[i * 4 + size_t(c)]);
      };
      EXPECT_NEAR(Sample(0), colours[i].l * 255 / 100 * scale, scale) << file << " " << i;
      EXPECT_NEAR(Sample(1), (colours[i].a + 128) * scale, scale) << file << " " << i;
      EXPECT_NEAR(Sample(2), std::min((colours[i].b + 128) * scale, 255 * scale), scale)
          << file << " " << i;
    }
    DestroyImage(image);
  }
}

TEST_F(TiffTest, FilesOutsideWhatIsReadAreRefusedWithTheirTexts) {
  const int32_t w = 20, h = 20;
  WriteBytes(Path("n.ppm"), testing::PpmBytes(w, h, NoisePixels(w * h, 2)));
  ASSERT_TRUE(Shell("pnmtotiff " + Path("n.ppm") + " > " + Path("n.tif")));
  ASSERT_TRUE(Shell("tiffcp -t -w 16 -l 16 " + Path("n.tif") + " " + Path("tiled.tif")));
  ASSERT_TRUE(Shell("tiffcp -c jpeg " + Path("n.tif") + " " + Path("jpeg.tif")));
  ASSERT_TRUE(Shell("convert " + Path("n.ppm") + " -colorspace gray -alpha on -compress none " +
                    Path("two.tif")));
  std::vector<uint8_t> bytes = ReadBytes(Path("n.tif"));
  std::vector<uint8_t> order = bytes, version = bytes;
  // A TIFF starts with two byte order letters, II or MM, followed by the version 42 as a 16-bit
  // number. Flipping the low bit of both version bytes spoils the number whichever byte order
  // pnmtotiff used.
  order[0] = 'X', order[1] = 'Y';
  version[2] ^= 1, version[3] ^= 1;
  WriteBytes(Path("order.tif"), order);
  WriteBytes(Path("version.tif"), version);
  WriteBytes(Path("short.tif"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5));
  WriteBytes(Path("cut.tif"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 300));
  const struct {
    const char* file;
    const char* text;
  } cases[] = {
      {"short.tif", "File seems to be corrupted or is in use by other process."},
      {"order.tif", "This TIFF does not have Intel or Mac byte order."},
      {"version.tif", "Incorrect TIFF version, file cannot be read."},
      {"tiled.tif", "Tiled TIFF images not yet supported."},
      {"jpeg.tif",
       "CCITT, JPEG, ZIP and other types of compression in TIFF images are not supported yet."},
      {"two.tif", "Unsupported TIFF color format (8bits/2chan.)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Open(c.file), 0) << c.file;
    // Comparing the whole queue demands exactly one message, so a second text, or one left from
    // the case before, fails too.
    EXPECT_EQ(messagequeue, std::vector<std::string>{c.text}) << c.file;
  }
  // A file cut inside its rows reports libtiff's error, not success.
  EXPECT_EQ(Open("cut.tif"), 0);
  // The wording is libtiff's own, so the test asks just for a single message that is not empty.
  ASSERT_EQ(messagequeue.size(), 1u);
  EXPECT_FALSE(messagequeue[0].empty());
  // Image ids start at 1. A refused file, even one that fails while its rows are read, must leave
  // no slot in use.
  for (int32_t i = 1; i <= maximages; ++i) EXPECT_FALSE(images[i].inuse) << i;
}

TEST_F(TiffTest, AYCbCrStripLargerThanTheBudgetIsRefusedBeforeItsBufferIsMade) {
  // 16000 x 16000 YCbCr in one LZW strip of a few bytes: a file of a few
  // hundred bytes whose strip would come through a 1 GB buffer.
  TIFF* tif = TIFFOpen(Path("strip.tif").c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16000u);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 16000u);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
  // Without chroma subsampling each pixel keeps three samples, so the declared strip decodes to
  // 768,000,000 bytes; at four bytes a pixel it needs 1,024,000,000.
  TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16000u);
  uint8_t strip[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};
  // The strip is written raw, so libtiff neither compresses it nor checks that it holds the
  // declared 16000 rows. That is how the file stays under the 4096 bytes asserted below while its
  // header promises a huge picture.
  ASSERT_EQ(TIFFWriteRawStrip(tif, 0, strip, sizeof strip), tmsize_t(sizeof strip));
  TIFFClose(tif);
  ASSERT_LT(ReadBytes(Path("strip.tif")).size(), 4096u);
  testing::tallocationprobe probe;
  probe.Start();
  EXPECT_EQ(Open("strip.tif"), 0);
  probe.Stop();
  EXPECT_EQ(messagequeue, std::vector<std::string>{"Not enough memory to open the image."});
  // The limit is 64 MB, far below the strip's decoded size, so a refusal that comes after the
  // allocation still fails. The peak is compared just where Counts() reports true.
  if (testing::tallocationprobe::Counts()) { EXPECT_LT(probe.Peak(), size_t(64) << 20); }
  // Strips of a few rows are read.
  WriteBytes(Path("n.ppm"), testing::PpmBytes(16, 8, NoisePixels(16 * 8, 5)));
  ASSERT_TRUE(Shell("convert " + Path("n.ppm") + " -colorspace YCbCr -compress lzw " +
                    "-define tiff:rows-per-strip=2 " + Path("small.tif")));
  // A YCbCr file with strips of two rows must open, which shows that the refusal above comes from
  // the strip's size and not from the colour format.
  const int32_t small = Open("small.tif");
  ASSERT_NE(small, 0) << Message();
  EXPECT_EQ(images[small].width, 16);
}

// Without libtiff a TIFF is refused with the library's name and nothing is
// opened. In a process of its own, where nothing has loaded it yet.
TEST_F(TiffTest, WithoutItsLibraryATiffIsRefusedWithItsName) {
  // In this style the death test runs the test binary afresh in a child process, so the code up to
  // EXPECT_EXIT runs there as well. The changed library name stays in the child and cannot reach
  // later tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WriteBytes(Path("n.ppm"), testing::PpmBytes(4, 4, NoisePixels(16, 3)));
  ASSERT_TRUE(Shell("pnmtotiff " + Path("n.ppm") + " > " + Path("n.tif")));
  EXPECT_EXIT(
      {
        tifflibraryname = "libtiff-missing-for-test.so.9";
        const bool refused =
            Open("n.tif") == 0 &&
            messagequeue ==
                std::vector<std::string>{"Cannot find library libtiff-missing-for-test.so.9"};
        std::exit(refused && !images[1].inuse ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The tags and samples of a file we wrote, as libtiff reads them.
struct twritten {
  uint16_t bits = 0, samples = 0, photometric = 0, compression = 0;
  float resolution = 0;
  bool colormap = false, bigendian = false;
};
twritten Inspect(const std::string& path) {
  twritten t;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  // A file that cannot be opened gives back the zero defaults, so the caller's comparisons fail
  // with readable values. A tag that is absent leaves its field at the default in the same way.
  if (!tif) return t;
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &t.resolution);
  uint16_t *r, *g, *b;
  // The three pointers lead into memory that libtiff owns until TIFFClose, so just the presence of
  // the map is kept.
  t.colormap = TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) == 1;
  t.bigendian = TIFFIsBigEndian(tif);
  TIFFClose(tif);
  return t;
}

TEST_F(TiffTest, OurFilesCarryTheChosenFormatCompressionAndByteOrder) {
  const int32_t w = 7, h = 17;  // two strips: 16 rows and 1
  const std::vector<uint8_t> rgb = NoisePixels(w * h, 44);
  const int32_t image = testing::MergedRgbImage(w, h, testing::WithAlpha(rgb), 300.0f);
  ASSERT_NE(image, 0);
  timage& img = images[image];
  // The first three columns are the choices given to Save, the last three the tags Inspect must
  // find. Colours 1 is grey and 3 is RGB; compression 1, 2 and 3 are none, PackBits and LZW; order
  // 2 is big-endian.
  const struct {
    int32_t colours, compression, order;
    uint16_t samples, photometric, tag;
  } cases[] = {
      {3, 1, 1, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE},
      {3, 2, 2, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS},
      {3, 3, 1, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW},
      {1, 3, 2, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW},
  };
  for (const auto& c : cases) {
    // Set again for each case, so that the check after Save sees the flag being cleared each time
    // and not a zero left by the case before.
    img.modified = 1;
    ASSERT_TRUE(Save(image, "ours.tif", c.colours, c.compression, c.order)) << Message();
    EXPECT_EQ(img.modified, 0);
    const twritten t = Inspect(Path("ours.tif"));
    EXPECT_EQ(t.samples, c.samples);
    EXPECT_EQ(t.bits, 8);
    EXPECT_EQ(t.photometric, c.photometric);
    EXPECT_EQ(t.compression, c.tag);
    EXPECT_EQ(t.bigendian, c.order == 2);
    EXPECT_FLOAT_EQ(t.resolution, 300.0f);
    ASSERT_TRUE(Shell("tifftopnm " + Path("ours.tif") + " > " + Path("back.pnm")));
    const int32_t back = Open("ours.tif");
    ASSERT_NE(back, 0) << Message();
    if (c.colours == 3) {
      int32_t rw = 0, rh = 0;
      EXPECT_EQ(PpmPixels(Path("back.pnm"), rw, rh), rgb);
      const std::vector<uint8_t> got = testing::LayerPixels(back);
      for (int32_t i = 0; i < w * h; ++i)
        ASSERT_EQ(0, std::memcmp(&got[size_t(i) * 4], &rgb[size_t(i) * 3], 3)) << i;
    } else {
      std::vector<uint8_t> grey(size_t(w) * 2);
      // Row 16 is the single row of the second strip, so this also checks that the grey save
      // carries on past the first strip.
      LayerRowGet(back, 1, 0, 16, w - 1, grey.data());
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* p = &rgb[size_t(16 * w + x) * 3];
        // Grey is the plain mean of the three channels, rounded down: 10, 20 and 40 give 70 / 3 =
        // 23. A weighted luminance would not match.
        EXPECT_EQ(grey[size_t(x) * 2], (p[0] + p[1] + p[2]) / 3) << x;
      }
    }
    DestroyImage(back);
  }
  // 256 colours: the optimized picture's indexes with its colour map.
  EXPECT_FALSE(Save(image, "pal.tif", 2, 1, 1));
  EXPECT_EQ(messagequeue.back(), "You have to generate optimized image before saving.");
  EXPECT_FALSE(std::ifstream(Path("pal.tif")).good());
  std::vector<uint8_t> indexes(size_t(w) * h);
  for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = uint8_t(i % 3);
  testing::GiveOptimizedPicture(image, {{10, 20, 30, 0}, {40, 50, 60, 0}, {255, 0, 1, 0}},
                                notransparentindex, indexes);
  // The reference reaches into the image's own slice, so the loop below compares the file with the
  // palette the save worked from.
  const toptimizesettings& o = img.slices[0].settings;
  ASSERT_TRUE(Save(image, "pal.tif", 2, 3, 1)) << Message();
  EXPECT_TRUE(Inspect(Path("pal.tif")).colormap);
  const int32_t back = Open("pal.tif");
  ASSERT_NE(back, 0) << Message();
  const std::vector<uint8_t> got = testing::LayerPixels(back);
  for (size_t i = 0; i < indexes.size(); ++i) {
    const tRGBa& e = o.colortable[indexes[i]];
    ASSERT_EQ(got[i * 4], e.r) << i;
    ASSERT_EQ(got[i * 4 + 1], e.g) << i;
    ASSERT_EQ(got[i * 4 + 2], e.b) << i;
  }
}

// "256 Colors" writes the one palette of the optimized picture, as the GIF,
// PNG and BMP palette saves do: it is offered only with such a picture, and
// indexes of several slices' palettes or of none are refused, not written
// under slice 1's colours.
TEST_F(TiffTest, TheColourMapIsTheOptimizedPicturesOnePalette) {
  const int32_t w = 4, h = 2;
  const int32_t image = testing::MergedRgbImage(w, h, testing::WithAlpha(NoisePixels(w * h, 9)));
  ASSERT_NE(image, 0);
  timage& img = images[image];
  std::vector<int32_t> offered;
  int32_t chosen = 0;
  const auto offer = [&] {
    offered.clear();
    // Index v stands for colour choice v + 1. Between the two saves only index 1, the 256 colours,
    // changes: it holds 32768 without an optimized picture and 0 with one, while the preselected
    // choice moves from 3 to 2.
    for (int32_t v = 0; v < 4; ++v) offered.push_back(plugininfo.params[v].values[3].i);
    chosen = plugininfo.params[0].values[2].i;
  };
  ASSERT_TRUE(testing::SaveThroughModule(filters[format]->id, filters[format]->number, image,
                                         folder, "rgb.tif", 11, offer))
      << Message();
  EXPECT_EQ(offered, (std::vector<int32_t>{0, 32768, 0, 32768})) << "no optimized picture";
  EXPECT_EQ(chosen, 3);

  const std::vector<uint8_t> indexes{0, 1, 2, 1, 2, 0, 1, 7};  // 7: past the palette
  // The picture has indexes but an empty palette, so the save must fail for the missing colour map
  // and not for a missing optimized picture.
  testing::GiveOptimizedPicture(image, {}, notransparentindex, indexes);
  toptimizesettings& o = img.slices[0].settings;
  EXPECT_FALSE(Save(image, "none.tif", 2, 1, 1));
  EXPECT_EQ(messagequeue.back(), "Colormap table is missing in optimized image.");
  o.palettesize = 3;
  o.colortable[0] = {200, 10, 20, 0}, o.colortable[1] = {0, 90, 0, 0};
  o.colortable[2] = {5, 6, 250, 0};
  // Two slices, each mapped to a palette of its own.
  tslice* two = nullptr;
  MemAlloc(two, int64_t(2 * sizeof(tslice)));
  std::memcpy(&two[0], &img.slices[0], sizeof(tslice));
  std::memcpy(&two[1], &img.slices[0], sizeof(tslice));
  // Both copies have to be made before the old array is freed. The reference o points into that
  // array and must not be used from here on, which is why the final loop goes through img.slices.
  MemFree(img.slices);
  img.slices = two, img.slicecount = 2;
  EXPECT_FALSE(Save(image, "two.tif", 2, 1, 1));
  EXPECT_EQ(messagequeue.back(),
            "You have to generate optimized image without slices before saving.");
  EXPECT_FALSE(std::ifstream(Path("two.tif")).good());
  // Lowering the count is enough to make the picture a single slice again; the array keeps its
  // second entry, and the first still holds the three colours set above.
  img.slicecount = 1;

  ASSERT_TRUE(testing::SaveThroughModule(filters[format]->id, filters[format]->number, image,
                                         folder, "pal.tif", 11, offer))
      << Message();
  EXPECT_EQ(offered, (std::vector<int32_t>{0, 0, 0, 32768}));
  EXPECT_EQ(chosen, 2);
  ASSERT_TRUE(Inspect(Path("pal.tif")).colormap);
  const int32_t back = Open("pal.tif");
  ASSERT_NE(back, 0) << Message();
  const std::vector<uint8_t> got = testing::LayerPixels(back);
  for (size_t i = 0; i < indexes.size(); ++i) {
    // Index 7 lies past the three palette entries and must come back in the colour of entry 0, so
    // the last pixel reads 200, 10, 20.
    const tRGBa& e = img.slices[0].settings.colortable[indexes[i] < 3 ? indexes[i] : 0];
    EXPECT_EQ(got[i * 4], e.r) << i;
    EXPECT_EQ(got[i * 4 + 1], e.g) << i;
    EXPECT_EQ(got[i * 4 + 2], e.b) << i;
  }
  DestroyImage(back);
}

}  // namespace
}  // namespace tobra
