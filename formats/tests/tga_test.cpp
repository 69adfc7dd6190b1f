// The Targa module through the host, cross-checked with netpbm's pamtotga
// and tgatoppm and with ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"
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

std::vector<uint8_t> TgaHeader(int32_t type, int32_t w, int32_t h, int32_t depth,
                               int32_t descriptor) {
  std::vector<uint8_t> head(18, 0);
  head[2] = uint8_t(type);
  head[12] = uint8_t(w), head[13] = uint8_t(w >> 8);
  head[14] = uint8_t(h), head[15] = uint8_t(h >> 8);
  head[16] = uint8_t(depth), head[17] = uint8_t(descriptor);
  return head;
}

class TgaTest : public testing::FormatModuleFixture {
 protected:
  TgaTest() : FormatModuleFixture("picture.tga") {}
  bool Save(int32_t image, const std::string& file, int32_t option) {
    return FormatModuleFixture::Save(image, file, 3, {{0, option}});
  }
};

TEST_F(TgaTest, TheDescriptorAndItsDepthsAreRegistered) {
  const tfilter& f = *filters[format];
  EXPECT_EQ(f.name, "TrueVision Targa");
  EXPECT_EQ(f.extensions, "*.tga,vda,icb,vst");
  EXPECT_EQ(f.flags, 0x180B);
}

TEST_F(TgaTest, FilesOfOtherWritersOpenAsTheirReaderSeesThem) {
  const int32_t w = 13, h = 7;
  const std::vector<uint8_t> rgb = NoisePixels(w * h, 21);
  WriteBytes(Path("noise.ppm"), testing::PpmBytes(w, h, rgb));
  WriteBytes(Path("noise.pam"),
             testing::PamBytes(w, h, testing::WithAlpha(rgb, [](size_t) { return 255; })));
  // The peer's reader is the reference: some writers' row order disagrees
  // with their own descriptor byte.
  ExpectPeerFilesOpen({{"pamtotga", "pamtotga -rgb -norle %s/noise.ppm > %s/out.tga"},
                       {"pamtotga 32-bit", "pamtotga -rgb -norle %s/noise.pam > %s/out.tga"},
                       {"ImageMagick", "convert %s/noise.ppm -compress none %s/out.tga"}},
                      "out.tga", "tgatoppm %s/out.tga > %s/ref.ppm");
}

TEST_F(TgaTest, PixelsRowOrderAndColourMapsAreReadAsTheFormatSays) {
  // 16-bit words, little-endian.
  std::vector<uint8_t> f = TgaHeader(2, 2, 1, 16, 0);
  for (uint8_t b : {0xFF, 0x7F, 0x00, 0x7C}) f.push_back(b);
  int32_t image = OpenBytes(f);
  ASSERT_NE(image, 0);
  EXPECT_EQ(testing::LayerPixels(image), (std::vector<uint8_t>{248, 248, 248, 0, 248, 0, 0, 0}));
  DestroyImage(image);
  // Rows: bottom first unless bit 5; bit 4 changes nothing.
  for (const int32_t descriptor : {0x00, 0x20, 0x30}) {
    f = TgaHeader(2, 1, 2, 24, descriptor);
    for (uint8_t b : {3, 2, 1, 6, 5, 4}) f.push_back(b);
    image = OpenBytes(f);
    ASSERT_NE(image, 0);
    const std::vector<uint8_t> first{1, 2, 3, 0}, second{4, 5, 6, 0};
    std::vector<uint8_t> want = descriptor & 0x20 ? first : second;
    const std::vector<uint8_t>& other = descriptor & 0x20 ? second : first;
    want.insert(want.end(), other.begin(), other.end());
    EXPECT_EQ(testing::LayerPixels(image), want) << descriptor;
    DestroyImage(image);
  }
  // 32-bit alpha, with no attribute bits announced; an ID and a 256-entry
  // map of 24-bit entries are passed over.
  f = TgaHeader(2, 2, 1, 32, 0x20);
  f[0] = 3, f[1] = 1, f[5] = 0x00, f[6] = 0x01, f[7] = 24;
  f.insert(f.end(), 3 + 768, 0xAA);
  for (uint8_t b : {3, 2, 1, 255, 6, 5, 4, 0}) f.push_back(b);
  image = OpenBytes(f);
  ASSERT_NE(image, 0);
  EXPECT_EQ(testing::LayerPixels(image), (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 255}));
}

// Bit 5 of the descriptor decides the row order, both ways, as ImageMagick
// reads it once it applies the orientation the descriptor gives
// (-auto-orient: without it ImageMagick hands out the rows in file order
// and only records "BottomLeft"). A file ImageMagick writes from a picture
// of no orientation carries descriptor 0 over its top row: it reads upside
// down in ImageMagick too.
TEST_F(TgaTest, RowOrderFollowsTheDescriptorBothWaysAsImageMagickOrientsIt) {
  const int32_t w = 7, h = 5;
  const std::vector<uint8_t> rgb = NoisePixels(w * h, 41);
  WriteBytes(Path("noise.ppm"), testing::PpmBytes(w, h, rgb));
  const auto oriented = [&](const std::string& file) {
    EXPECT_TRUE(Shell("convert " + Path(file) + " -auto-orient -depth 8 " + Path("ref.ppm")));
    int32_t rw = 0, rh = 0;
    return PpmPixels(Path("ref.ppm"), rw, rh);
  };
  std::vector<uint8_t> flipped;
  for (int32_t y = h - 1; y >= 0; --y)
    flipped.insert(flipped.end(), rgb.begin() + y * w * 3, rgb.begin() + (y + 1) * w * 3);
  const struct {
    const char* what;
    const char* command;
    int32_t descriptor;
    const std::vector<uint8_t>& picture;
  } peers[] = {
      {"top row first", "convert %s/noise.ppm -orient TopLeft -compress none tga:%s/p.tga", 0x20,
       rgb},
      {"bottom row first",
       "convert %s/noise.ppm -flip -orient BottomLeft -compress none tga:%s/p.tga", 0, rgb},
      {"no orientation", "convert %s/noise.ppm -compress none tga:%s/p.tga", 0, flipped},
  };
  for (const auto& c : peers) {
    ASSERT_TRUE(Peer(c.command)) << c.what;
    const std::vector<uint8_t> file = ReadBytes(Path("p.tga"));
    ASSERT_EQ(file[2], 2) << c.what;
    ASSERT_EQ(file[17] & 0x20, c.descriptor) << c.what;
    ASSERT_EQ(oriented("p.tga"), c.picture) << c.what;
    const int32_t image = Open("p.tga");
    ASSERT_NE(image, 0) << c.what << " " << Message();
    testing::ExpectOpaqueRgb(testing::LayerPixels(image), c.picture, c.what);
    DestroyImage(image);
  }
  // Ours at 24 and 32 bits: descriptor 0 and the bottom row first, so the
  // peer shows the picture the right way up.
  const int32_t image = testing::MergedRgbImage(w, h, testing::WithAlpha(rgb));
  for (const int32_t option : {2, 3}) {
    ASSERT_TRUE(Save(image, "ours.tga", option)) << option;
    const std::vector<uint8_t> file = ReadBytes(Path("ours.tga"));
    EXPECT_EQ(file[17] & 0x30, 0) << option;
    EXPECT_EQ(0, std::memcmp(&file[18], &rgb[size_t(h - 1) * w * 3 + 2], 1)) << option;
    EXPECT_EQ(oriented("ours.tga"), rgb) << option;
  }
}

TEST_F(TgaTest, BadFilesAreRefusedWithTheirTexts) {
  const char* unsupported = "Unsupported Targa image format...";
  std::vector<uint8_t> map = TgaHeader(2, 1, 1, 24, 0);
  map[1] = 1, map[5] = 4, map[7] = 8;  // an entry size with no pixel form
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    const char* text;
  } cases[] = {
      {"short", {0, 0}, "Error reading from file"},
      {"run-length", TgaHeader(10, 1, 1, 24, 0), unsupported},
      {"colour-mapped", TgaHeader(1, 1, 1, 8, 0), unsupported},
      {"grey", TgaHeader(3, 1, 1, 8, 0), unsupported},
      {"depth 8", TgaHeader(2, 1, 1, 8, 0), "Unsupported RGB components bit depth..."},
      {"short header", std::vector<uint8_t>{0, 0, 2, 0, 0}, "Error reading from file"},
      {"width 0", TgaHeader(2, 0, 1, 24, 0),
       "Image dimensions are out of range (1 to 16000 pixels)."},
      {"negative height", TgaHeader(2, 1, 0x8000, 24, 0),
       "Image dimensions are out of range (1 to 16000 pixels)."},
      {"map entry size 8", map, unsupported},
      {"rows missing", TgaHeader(2, 2, 2, 24, 0), "Error reading from file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenBytes(c.file), 0) << c.what;
    EXPECT_EQ(messagequeue, std::vector<std::string>{c.text}) << c.what;
  }
}

TEST_F(TgaTest, OurFilesAtEachDepthReadBackWithThePeerAndWithUs) {
  // 640 x 480 at the default depth: the header bytes of the format.
  const int32_t big = CreateImage(640, 480, "big", 72.0f, 3, 1);
  ASSERT_TRUE(Save(big, "big.tga", 2));
  const std::vector<uint8_t> bytes = ReadBytes(Path("big.tga"));
  ASSERT_EQ(bytes.size(), 18u + 640 * 480 * 3);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 18),
            (std::vector<uint8_t>{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 2, 0xE0, 1, 0x18, 0}));
  const int32_t w = 3, h = 2;
  std::vector<uint8_t> rgba{255, 0,  0,  0, 255, 255, 255, 0, 10, 20, 30, 255,
                            40,  50, 60, 9, 70,  80,  90,  0, 1,  2,  3,  128};
  const int32_t image = testing::MergedRgbImage(w, h, rgba);
  // HiColor: red is 0x7C00, white 0x7FFF; the bottom row comes first.
  ASSERT_TRUE(Save(image, "hi.tga", 1));
  const std::vector<uint8_t> hi = ReadBytes(Path("hi.tga"));
  ASSERT_EQ(hi.size(), 18u + w * h * 2);
  EXPECT_EQ(hi[16], 16);
  EXPECT_EQ(std::vector<uint8_t>(hi.begin() + 18 + 6, hi.begin() + 18 + 10),
            (std::vector<uint8_t>{0x00, 0x7C, 0xFF, 0x7F}));
  // 32 bits: alpha 0 for a fully transparent pixel, eight attribute bits.
  ASSERT_TRUE(Save(image, "alpha.tga", 3));
  const std::vector<uint8_t> alpha = ReadBytes(Path("alpha.tga"));
  EXPECT_EQ(alpha[17], 0x08);
  EXPECT_EQ(alpha[18 + 12 + 8 + 3], 0);  // the top row's third pixel
  int32_t back = Open("alpha.tga");
  ASSERT_NE(back, 0);
  EXPECT_EQ(testing::LayerPixels(back), rgba);
  DestroyImage(back);
  ASSERT_TRUE(Save(image, "rgb.tga", 2));
  ASSERT_TRUE(Shell("tgatoppm " + Path("rgb.tga") + " > " + Path("back.ppm")));
  int32_t rw = 0, rh = 0;
  const std::vector<uint8_t> peer = PpmPixels(Path("back.ppm"), rw, rh);
  back = Open("rgb.tga");
  ASSERT_NE(back, 0);
  const std::vector<uint8_t> ours = testing::LayerPixels(back);
  ASSERT_EQ(peer.size(), size_t(w * h * 3));
  for (int32_t i = 0; i < w * h; ++i) {
    EXPECT_EQ(0, std::memcmp(&peer[size_t(i) * 3], &rgba[size_t(i) * 4], 3)) << i;
    EXPECT_EQ(0, std::memcmp(&ours[size_t(i) * 4], &rgba[size_t(i) * 4], 3)) << i;
    EXPECT_EQ(ours[size_t(i) * 4 + 3], 0) << i;
  }
  EXPECT_EQ(images[image].modified, 0);
}

}  // namespace
}  // namespace tobra
