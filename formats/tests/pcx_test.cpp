// The PCX module through the host, cross-checked with netpbm's ppmtopcx
// and pcxtoppm and with ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/pcx/pcx.h"
#include "formats/tests/format_support.h"
#include "formats/tests/module_support.h"
#include "image/image.h"
#include "image/memory.h"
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

// A header of an 8-bit file; its run-length rows follow.
std::vector<uint8_t> PcxHeader(int32_t w, int32_t h, int32_t planes, int32_t bytesperline) {
  std::vector<uint8_t> head(128, 0);
  // Byte 0 is the maker's mark, 1 the version, 2 the run-length coding and 3 the bits of one
  // sample. The refusal test below damages bytes 0, 2 and 3 one at a time.
  head[0] = 10, head[1] = 5, head[2] = 1, head[3] = 8;
  // The header holds the last column and row, counted from 0, low byte first; the first column and
  // row stay 0. Width 16001 is stored as 16000, bytes 0x80 and 0x3E.
  head[8] = uint8_t(w - 1), head[9] = uint8_t((w - 1) >> 8);
  head[10] = uint8_t(h - 1), head[11] = uint8_t((h - 1) >> 8);
  head[65] = uint8_t(planes);
  // Counts the bytes of one plane's row, not of all planes together.
  head[66] = uint8_t(bytesperline), head[67] = uint8_t(bytesperline >> 8);
  return head;
}

class PcxTest : public testing::FormatModuleFixture {
 protected:
  PcxTest() : FormatModuleFixture("picture.PCX") {}
};

TEST_F(PcxTest, TheDescriptorIsRegistered) {
  const tfilter& f = *filters[format];
  EXPECT_EQ(f.name, "ZSoft Paintbrush");
  EXPECT_EQ(f.extensions, "*.pcx");
  // An equality, not a mask test: a flag too many fails here as much as one missing.
  EXPECT_EQ(f.flags, fmtread | fmtwrite | fmtindexed | fmtrgb);
}

TEST_F(PcxTest, FilesOfOtherWritersOpenAsTheirReaderSeesThem) {
  const int32_t w = 23, h = 9;  // odd: the planes carry a pad byte
  const std::vector<uint8_t> noise = NoisePixels(w * h, 11);
  // Sixteen grey levels make a palette file of one plane.
  std::vector<uint8_t> few(noise.size());
  // All three samples of a pixel take its red value, cut to 4 bits and spread over 0 to 255: 0xB7
  // gives 11, and 11 * 17 is 187.
  for (size_t i = 0; i < few.size(); ++i) few[i] = uint8_t((noise[i / 3 * 3] >> 4) * 17);
  WriteBytes(Path("noise.ppm"), testing::PpmBytes(w, h, noise));
  WriteBytes(Path("few.ppm"), testing::PpmBytes(w, h, few));
  // The reference is pcxtoppm's reading of the same out.pcx, so the test compares two readers of
  // one file and not a reader with the source picture.
  ExpectPeerFilesOpen({{"ppmtopcx 24-bit", "ppmtopcx -24bit %s/noise.ppm > %s/out.pcx"},
                       {"ppmtopcx 8-bit palette", "ppmtopcx -8bit %s/few.ppm > %s/out.pcx"},
                       {"ImageMagick true colour", "convert %s/noise.ppm %s/out.pcx"},
                       {"ImageMagick palette", "convert %s/few.ppm -type Palette %s/out.pcx"}},
                      "out.pcx", "pcxtoppm %s/out.pcx > %s/ref.ppm");
}

TEST_F(PcxTest, RunLengthRowsAreCodedAsTheFormatCountsThem) {
  // A byte with both top bits set is a count in its low six bits, for the value after it. The
  // longest run is therefore 63: a hundred sevens become 0xFF (63) and 0xE5 (37). A lone 0x30
  // stands bare, while a lone 0x50 is expected behind a count of one.
  const struct {
    std::vector<uint8_t> line, coded;
  } cases[] = {
      {{0x30, 0x31, 0x32, 0x33}, {0x30, 0x31, 0x32, 0x33}},
      {{0x50, 0x51}, {0xC1, 0x50, 0xC1, 0x51}},
      {{0xC8, 0xC8}, {0xC2, 0xC8}},
      {std::vector<uint8_t>(100, 7), {0xFF, 7, 0xE5, 7}},
  };
  for (const auto& c : cases) {
    // At worst each byte becomes a count and a value, so twice the line is enough room. The coder
    // returns the length it used.
    std::vector<uint8_t> out(2 * c.line.size());
    out.resize(EncodeRleRow(c.line.data(), c.line.size(), out.data()));
    EXPECT_EQ(out, c.coded);
  }
}

TEST_F(PcxTest, OurFilesAreVersion5AndReadBackWithThePeerAndWithUs) {
  const int32_t w = 3, h = 2;
  const std::vector<uint8_t> rgb = NoisePixels(w * h, 5);
  const int32_t image = testing::MergedRgbImage(w, h, testing::WithAlpha(rgb), 300.0f);
  ASSERT_NE(image, 0);
  timage& img = images[image];
  ASSERT_TRUE(Save(image, "ours.pcx", 0)) << Message();
  EXPECT_EQ(img.modified, 0);
  const std::vector<uint8_t> bytes = ReadBytes(Path("ours.pcx"));
  ASSERT_GE(bytes.size(), 128u);
  EXPECT_EQ(bytes[1], 5);                      // true colour needs version 5
  EXPECT_EQ(bytes[65], 3);                     // planes
  EXPECT_EQ(bytes[66] | bytes[67] << 8, 4);    // width 3, even bytes per line
  EXPECT_EQ(bytes[12] | bytes[13] << 8, 300);  // dots per inch
  ASSERT_TRUE(Shell("pcxtoppm " + Path("ours.pcx") + " > " + Path("back.ppm")));
  int32_t rw = 0, rh = 0;
  EXPECT_EQ(PpmPixels(Path("back.ppm"), rw, rh), rgb);
  const int32_t back = Open("ours.pcx");
  ASSERT_NE(back, 0);
  testing::ExpectOpaqueRgb(testing::LayerPixels(back), rgb, "ours");
  const int32_t grey = CreateImage(2, 2, "grey", 72.0f, 3, 4);
  // A refused save returns false and leaves its reason as the last message.
  EXPECT_FALSE(Save(grey, "grey.pcx", 0));
  EXPECT_EQ(messagequeue.back(), "Only 8-bit RGB images can be saved in this format.");
}

TEST_F(PcxTest, AFourthPlaneIsTheTransparency) {
  // 2 x 1, four planes of 2 bytes: red, green, blue, then 255 and 0.
  std::vector<uint8_t> file = PcxHeader(2, 1, 4, 2);
  // Two bytes to a plane: 10 and 20 are the reds, 30 and 40 the greens, 50 and 60 the blues. All
  // are below 0xC0, so they can stand without a count.
  for (uint8_t b : {10, 20, 30, 40, 50, 60}) file.push_back(b);
  // 255 has both top bits set and would be read as a count; it needs the run of one, 0xC1, before
  // it.
  for (uint8_t b : {0xC1, 255, 0}) file.push_back(b);
  WriteBytes(Path("alpha.pcx"), file);
  const int32_t image = Open("alpha.pcx");
  ASSERT_NE(image, 0) << Message();
  // Pixel 0 takes the first byte of each plane and pixel 1 the second. The fourth plane's values
  // arrive unchanged.
  EXPECT_EQ(testing::LayerPixels(image), (std::vector<uint8_t>{10, 30, 50, 255, 20, 40, 60, 0}));
}

TEST_F(PcxTest, BadHeadersAndShortFilesAreRefusedWithTheirTexts) {
  auto with = [](std::vector<uint8_t> h, std::vector<uint8_t> rest) {
    h.insert(h.end(), rest.begin(), rest.end());
    return h;
  };
  std::vector<uint8_t> maker = PcxHeader(2, 2, 3, 2), depth = maker, planes = maker, coding = maker;
  // The copies were taken while maker was still whole, so each header carries one wrong field and
  // is refused for that alone.
  maker[0] = 9, depth[3] = 4, planes[65] = 2, coding[2] = 0;
  std::vector<uint8_t> palette = with(PcxHeader(1, 1, 1, 2), {1, 0});
  palette.push_back(11);  // a marker other than 12
  palette.insert(palette.end(), 768, 0);
  const char* corrupt = "Error opening file, probably corrupted.";
  const char* sides = "Image dimensions are out of range (1 to 16000 pixels).";
  // The 16001 case has 16002 bytes per line, so that only the side is out of range. In the
  // truncated case a row is 3 planes of 2 bytes: six values fill the first row, and 0xC3 starts a
  // run whose value is cut off.
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    const char* text;
  } cases[] = {
      {"short header", {10, 5, 1}, corrupt},
      {"manufacturer", maker, corrupt},
      {"4 bits", depth, "With PCX format there is only support for 8bit depth."},
      {"two planes", planes, "There is support only for 256 color and TrueColor PCX files."},
      {"not run-length", coding, "Unknown PCX format compression method."},
      {"no palette", with(PcxHeader(1, 1, 1, 2), {1, 0}),
       "There is missing or corrupted color map in this file."},
      {"palette marker 11", palette, "There is missing or corrupted color map in this file."},
      {"bytes per line below the width", PcxHeader(4, 1, 3, 2), corrupt},
      {"width 16001", PcxHeader(16001, 1, 3, 16002), sides},
      {"truncated rows", with(PcxHeader(2, 2, 3, 2), {1, 2, 3, 4, 5, 6, 0xC3}),
       "Unexpected end of file, the image data is incomplete."},
  };
  for (const auto& c : cases) {
    WriteBytes(Path("bad.pcx"), c.file);
    EXPECT_EQ(Open("bad.pcx"), 0) << c.what;
    // The whole queue is compared: a refusal leaves its one message and no others.
    EXPECT_EQ(messagequeue, std::vector<std::string>{c.text}) << c.what;
  }
}

}  // namespace
}  // namespace tobra
