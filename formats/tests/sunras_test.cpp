// The Sun raster module through the host, cross-checked with netpbm's
// pnmtorast and rasttopnm and with ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "image/image.h"
#include "image/memory.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"
#include "formats/tests/format_support.h"
#include "formats/tests/module_support.h"
#include "plugins/tests/host_support.h"

namespace tobra {
namespace {

using testing::NoisePixels;
using testing::PpmPixels;
using testing::ReadBytes;
using testing::Shell;
using testing::WriteBytes;

// The most significant byte goes first: 0x59A66A95 is appended as 59 A6 6A 95.
void BE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

std::vector<uint8_t> RasHeader(uint32_t width, uint32_t height, uint32_t depth, uint32_t type,
                               uint32_t maplength, uint32_t length) {
  std::vector<uint8_t> h;
  // Eight fields of four bytes make the 32-byte header. In the file the length stands before the
  // type, unlike the order of the parameters, and the field before the map length is fixed at 0,
  // so a case can declare a map length with no map type.
  for (uint32_t v : {0x59A66A95u, width, height, depth, length, type, 0u, maplength}) BE32(h, v);
  return h;
}

class SunRasterTest : public testing::FormatModuleFixture {
 protected:
  SunRasterTest() : FormatModuleFixture("picture.RAS") {}
  // Saves the image through the module with option 1 (24-bit) or 2.
  bool Save(int32_t image, const std::string& file, int32_t option) {
    return FormatModuleFixture::Save(image, file, 2, {{0, option}});
  }
};

TEST_F(SunRasterTest, TheDescriptorIsRegisteredWithItsOptions) {
  const tfilter& f = *filters[format];
  EXPECT_EQ(f.name, "Sun RasterFile Format");
  EXPECT_EQ(f.extensions, "*.ras");
  // 8-bit RGB only, with the options dialog of its two depths.
  const struct {
    int32_t flag;
    bool has;
  } flags[] = {{fmtread, true},  {fmtwrite, true},  {fmtoptions, true},  {fmtrgb, true},
               {fmtgrey, false}, {fmt16bit, false}, {fmtprofile, false}, {fmtweb, false}};
  // Each flag is tested by itself, so flags missing from the table do not matter here; a failure
  // prints the flag in hexadecimal.
  for (const auto& c : flags) EXPECT_EQ((f.flags & c.flag) != 0, c.has) << std::hex << c.flag;
  // The semicolon is part of the search, so a longer ending that merely starts with .ras would not
  // count as a match.
  EXPECT_NE(openextensionlist.find(".ras;"), std::string::npos);
}

TEST_F(SunRasterTest, FilesOfOtherWritersOpenAsTheirReaderSeesThem) {
  const int32_t w = 21, h = 17;  // odd: 24-bit rows carry a pad byte
  const std::vector<uint8_t> rgb = NoisePixels(w * h, 7);
  WriteBytes(Path("noise.ppm"), testing::PpmBytes(w, h, rgb));
  // The same picture with an alpha channel, for the 32-bit files.
  WriteBytes(
      Path("noise.pam"),
      testing::PamBytes(w, h, testing::WithAlpha(rgb, [](size_t i) { return uint8_t(i * 7); })));
  // rasttopnm's reading is the reference, and it must see what was written.
  const auto peerreads = [&](int32_t, const std::string& maker) {
    int32_t rw = 0, rh = 0;
    EXPECT_EQ(PpmPixels(Path("ref.ppm"), rw, rh), rgb)
        << maker << ": the peer's reader disagrees with its writer";
  };
  const std::string decode = "rasttopnm %s/out.ras > %s/ref.ppm";
  // Both makers write the same out.ras from the same noise, and the decode command turns it into
  // the ref.ppm that the extra check reads.
  ExpectPeerFilesOpen({{"pnmtorast 24-bit", "pnmtorast %s/noise.ppm > %s/out.ras"},
                       {"ImageMagick 24-bit", "convert %s/noise.ppm %s/out.ras"}},
                      "out.ras", decode, {.more = peerreads});
  // The PAM file holds opacity and the layer transparency, so the expected byte is 255 minus the
  // one written. For pixel 37 the alpha is 37 * 7 = 259, which wraps to 3, and the transparency is
  // 252.
  ExpectPeerFilesOpen(
      {{"ImageMagick 32-bit", "convert %s/noise.pam %s/out.ras"}}, "out.ras", decode,
      {.transparency = [](size_t i) { return uint8_t(255 - uint8_t(i * 7)); }, .more = peerreads});
}

TEST_F(SunRasterTest, DepthsThePeerMakesBelow24BitAreRefused) {
  // Few colours make an 8-bit colour-mapped file, a bitmap a 1-bit one.
  WriteBytes(Path("few.ppm"),
             {'P', '6', '\n', '2', ' ', '1', '\n', '2', '5', '5', '\n', 1, 2, 3, 4, 5, 6});
  // Eight pixels in one byte, the smallest row of a raw bitmap.
  WriteBytes(Path("bits.pbm"), {'P', '4', '\n', '8', ' ', '1', '\n', 0x5A});
  for (const char* source : {"few.ppm", "bits.pbm"}) {
    ASSERT_TRUE(Shell("pnmtorast " + Path(source) + " > " + Path("peer.ras")));
    EXPECT_EQ(Open("peer.ras"), 0) << source;
    // The whole queue is compared, so a second message after the refusal would fail the test too.
    EXPECT_EQ(messagequeue, std::vector<std::string>{"Unsupported pixel depth."}) << source;
  }
}

TEST_F(SunRasterTest, BadHeadersAndShortFilesAreRefusedWithTheirTexts) {
  std::vector<uint8_t> rows(64, 0);
  // Appends the given number of zero bytes to a header. The count may not pass the 64 bytes of
  // rows; the header comes by value, so the caller's stays as it was.
  auto with = [&](std::vector<uint8_t> h, size_t rowbytes) {
    h.insert(h.end(), rows.begin(), rows.begin() + long(rowbytes));
    return h;
  };
  // A header that would otherwise describe a 1 x 1 picture, with the first byte of its magic
  // number cleared.
  std::vector<uint8_t> notras = RasHeader(1, 1, 24, 1, 0, 0);
  notras[0] = 0;
  // The arguments after the depth are type, map length and data length. The short file declares 4
  // * 4 * 4 = 64 bytes and holds 40; the one with a colour map has 3 map bytes and a 4-byte row.
  // Files with bad sides have no rows at all, so the sides must be refused before the data is
  // read. The huge width is -16 when taken as a signed 32-bit number.
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    const char* text;
  } cases[] = {
      {"short header", {0x59, 0xA6}, "Error while reading image header."},
      {"magic", with(notras, 4), "This is not a Sun Rasterfile Format image."},
      {"depth 8", with(RasHeader(1, 1, 8, 1, 0, 0), 4), "Unsupported pixel depth."},
      {"run-length", with(RasHeader(1, 1, 24, 2, 0, 0), 4),
       "Compressed and experimental RAS files not supported yet."},
      {"colour map at 24 bits", with(RasHeader(1, 1, 24, 1, 3, 0), 7),
       "Unexpected colormap, cannot determine image data position in file."},
      {"short rows", with(RasHeader(4, 4, 32, 1, 0, 64), 40),
       "Error reading image data, file is corrupted."},
      {"width 0", RasHeader(0, 4, 24, 1, 0, 0),
       "Image dimensions are out of range (1 to 16000 pixels)."},
      {"height 16001", RasHeader(1, 16001, 24, 1, 0, 0),
       "Image dimensions are out of range (1 to 16000 pixels)."},
      {"huge width", RasHeader(0xFFFFFFF0u, 1, 32, 1, 0, 0),
       "Image dimensions are out of range (1 to 16000 pixels)."},
  };
  for (const auto& c : cases) {
    WriteBytes(Path("bad.ras"), c.file);
    EXPECT_EQ(Open("bad.ras"), 0) << c.what;
    EXPECT_EQ(messagequeue, std::vector<std::string>{c.text}) << c.what;
  }
  // A missing file is reported like one whose header is too short.
  EXPECT_EQ(Open("missing.ras"), 0);
  EXPECT_EQ(messagequeue, std::vector<std::string>{"Error while reading image header."});
  // Image numbers start at 1, as 0 means that nothing opened. After all these refusals no slot may
  // still hold layers.
  for (int32_t i = 1; i <= maximages; ++i) EXPECT_EQ(images[i].layercount, 0) << i;
}

TEST_F(SunRasterTest, OldFilesWithoutALengthAndAnOpacityByteOfZeroRead) {
  // A 1-pixel-wide 24-bit file pads its rows to 4 bytes; a 32-bit file
  // whose first byte is 0 is fully transparent: that byte is the opacity.
  std::vector<uint8_t> file = RasHeader(1, 2, 24, 0, 0, 0);
  // Each row is blue, green, red and a pad byte, so 30, 20, 10, 99 must come out as 10, 20, 30
  // with transparency 0. A reader that forgot the padding would take 99 as the second row's blue.
  for (uint8_t b : {30, 20, 10, 99, 60, 50, 40, 99}) file.push_back(b);
  WriteBytes(Path("old.ras"), file);
  int32_t image = Open("old.ras");
  ASSERT_NE(image, 0) << Message();
  EXPECT_EQ(testing::LayerPixels(image), (std::vector<uint8_t>{10, 20, 30, 0, 40, 50, 60, 0}));
  DestroyImage(image);
  file = RasHeader(1, 1, 32, 1, 0, 4);
  // The opacity comes first, then blue, green and red: 0, 3, 2, 1 becomes 1, 2, 3 with
  // transparency 255.
  for (uint8_t b : {0, 3, 2, 1}) file.push_back(b);
  WriteBytes(Path("pad.ras"), file);
  image = Open("pad.ras");
  ASSERT_NE(image, 0);
  EXPECT_EQ(testing::LayerPixels(image), (std::vector<uint8_t>{1, 2, 3, 255}));
}

TEST_F(SunRasterTest, OurFilesReadBackWithThePeerAndWithUs) {
  // Three pixels of three bytes are 9, an odd length, so the 24-bit rows need padding.
  const int32_t w = 3, h = 2;
  const std::vector<uint8_t> rgb = NoisePixels(w * h, 3);
  // The merged picture is layer 1 itself: the pixels written, transparency
  // and all.
  const int32_t image = testing::MergedRgbImage(
      w, h, testing::WithAlpha(rgb, [](size_t i) { return uint8_t(40 * i); }));
  ASSERT_NE(image, 0);
  for (int32_t option : {1, 2}) {
    const std::string file = "ours" + std::to_string(option) + ".ras";
    ASSERT_TRUE(Save(image, file, option)) << Message();
    EXPECT_EQ(images[image].modified, 0);
    const std::vector<uint8_t> bytes = ReadBytes(Path(file));
    // A 24-bit row is 3 * 3 = 9 bytes padded to 10, and a 32-bit row is 3 * 4 = 12. The files are
    // therefore 32 + 20 = 52 and 32 + 24 = 56 bytes long.
    const uint32_t depth = option == 1 ? 24 : 32, rowlength = option == 1 ? 10 : 12;
    ASSERT_EQ(bytes.size(), 32u + rowlength * h);
    // The writer is expected to state type 1 and the real data length, padding included: 20 or 24
    // bytes.
    const std::vector<uint8_t> header = RasHeader(w, h, depth, 1, 0, rowlength * h);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin())) << option;
    ASSERT_TRUE(Shell("rasttopnm " + Path(file) + " > " + Path("back.ppm")));
    int32_t rw = 0, rh = 0;
    EXPECT_EQ(PpmPixels(Path("back.ppm"), rw, rh), rgb) << option;
    const int32_t back = Open(file);
    ASSERT_NE(back, 0);
    const std::vector<uint8_t> got = testing::LayerPixels(back);
    for (int32_t i = 0; i < w * h; ++i) {
      EXPECT_EQ(0, std::memcmp(&got[i * 4], &rgb[i * 3], 3)) << i;
      // The 24-bit file has no room for transparency, so it reads back as 0. The 32-bit file must
      // return it: pixel 5 has 40 * 5 = 200, which still fits a byte.
      EXPECT_EQ(got[i * 4 + 3], option == 1 ? 0 : uint8_t(40 * i)) << i;
    }
    DestroyImage(back);
    // The save cleared the flag; setting it again makes the check after the second save mean
    // something.
    images[image].modified = 1;
  }
}

TEST_F(SunRasterTest, OnlyEightBitRgbImagesAreWritten) {
  // The last argument is the colour mode; 4 is a layout other than RGB, stored in the native
  // format as two planes.
  const int32_t image = CreateImage(2, 2, "grey", 72.0f, 3, 4);
  ASSERT_NE(image, 0);
  EXPECT_FALSE(Save(image, "grey.ras", 1));
  EXPECT_EQ(messagequeue.back(), "Only 8-bit RGB images can be saved in this format.");
}

}  // namespace
}  // namespace tobra
