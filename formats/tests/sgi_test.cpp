// The SGI writer through the host, cross-checked with netpbm's sgitopnm.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/tests/format_support.h"
#include "formats/tests/module_support.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "plugins/host.h"
#include "plugins/registry.h"

namespace tobra {
namespace {

using testing::NoisePixels;
using testing::ReadBytes;

class SgiTest : public testing::FormatModuleFixture {
 protected:
  SgiTest() : FormatModuleFixture("picture.sgi", fmtwrite) {}
  bool Save(int32_t image, const std::string& file) {
    return FormatModuleFixture::Save(image, file, 0);
  }
};

// Reads up to four bytes, the first the most significant: 0x01 0xDA gives 1 * 256 + 218 = 474. The
// index is not checked, so callers settle the size of the vector first.
uint32_t BE(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + size_t(i)];
  return v;
}

TEST_F(SgiTest, TheDescriptorWritesRgbOnlyWithoutOptions) {
  const tfilter& f = *filters[format];
  EXPECT_EQ(f.name, "Silicon Graphics Image");
  EXPECT_EQ(f.extensions, "*.sgi,rle,rgb,bw");
  EXPECT_EQ(f.flags, fmtwrite | fmtrgb);
}

// A 2 x 2 image: the header, then each channel's block from the bottom row.
TEST_F(SgiTest, TheHeaderIsBigEndianAndTheBlocksRunBottomRowFirst) {
  // The fourth bytes differ from pixel to pixel, so transparency leaking into the colour blocks
  // would be seen.
  const std::vector<uint8_t> rgba = {1, 2, 3, 0,  4,  5,  6,  255,  // top row
                                     7, 8, 9, 10, 11, 12, 13, 0};
  const int32_t image = testing::MergedRgbImage(2, 2, rgba);
  ASSERT_TRUE(Save(image, "tiny.sgi")) << Message();
  const std::vector<uint8_t> b = ReadBytes(Path("tiny.sgi"));
  // 512 header bytes and 2 * 2 * 3 = 12 samples. The test must stop on another size, as the lines
  // below index into the vector.
  ASSERT_EQ(b.size(), 524u);
  EXPECT_EQ(BE(b, 0, 2), 474u);
  EXPECT_EQ(b[2], 0);
  EXPECT_EQ(b[3], 1);
  EXPECT_EQ(BE(b, 4, 2), 3u);
  EXPECT_EQ(BE(b, 6, 2), 2u);
  EXPECT_EQ(BE(b, 8, 2), 2u);
  EXPECT_EQ(BE(b, 10, 2), 3u);
  EXPECT_EQ(BE(b, 12, 4), 0u);
  EXPECT_EQ(BE(b, 16, 4), 255u);  // the largest value, so readers do not scale to black
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[24])), "tiny.sgi");
  const std::vector<uint8_t> blocks(b.begin() + 512, b.end());
  // Red is 7, 11 from the bottom row and then 1, 4 from the top; green and blue follow in the same
  // way, and the transparency bytes appear nowhere.
  EXPECT_EQ(blocks, (std::vector<uint8_t>{7, 11, 1, 4, 8, 12, 2, 5, 9, 13, 3, 6}));
  EXPECT_EQ(images[image].modified, 0);
  DestroyImage(image);
}

TEST_F(SgiTest, ThePeerReadsOurFilesAsTheyWereAndLongNamesAreCut) {
  const int32_t w = 23, h = 9;
  const std::vector<uint8_t> rgb = NoisePixels(w * h, 3);
  const int32_t image = testing::MergedRgbImage(w, h, testing::WithAlpha(rgb));
  // The name has 94 characters, more than the 80 the header keeps.
  const std::string name = std::string(90, 'n') + ".rgb";
  ASSERT_TRUE(Save(image, name)) << Message();
  const std::vector<uint8_t> b = ReadBytes(Path(name));
  // Exactly 80 bytes are taken, because a name that fills the field has no zero inside it to stop
  // at; the byte after the field must be 0.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[24]), 80), std::string(80, 'n'));
  EXPECT_EQ(b[104], 0);
  ASSERT_TRUE(Peer("sgitopnm %s/" + name + " > %s/back.ppm"));
  int32_t pw = 0, ph = 0;
  // The peer's picture is compared with the noise itself, not with our own reading, so an error in
  // the writer cannot cancel itself out. The unequal sides, 23 and 9, would show a swap.
  EXPECT_EQ(testing::PpmPixels(Path("back.ppm"), pw, ph), rgb);
  EXPECT_EQ(pw, w);
  EXPECT_EQ(ph, h);
  DestroyImage(image);
}

// A layout other than 8-bit RGB (an ending typed by hand) is refused, never
// read as 4-byte pixels; the image stays modified.
TEST_F(SgiTest, OtherLayoutsAreRefusedWithAClearMessage) {
  for (const int32_t mode : {colormodegrey, colormodecmyk, colormodelab, colormodehdr}) {
    const int32_t image = CreateImage(4, 3, "other", 72.0f, 3, mode);
    ASSERT_NE(image, 0);
    // Set by hand so that a refused save which cleared the flag would be noticed below.
    images[image].modified = 1;
    EXPECT_FALSE(Save(image, "other.sgi")) << mode;
    EXPECT_EQ(Message(), "Only 8-bit RGB images can be saved in this format.");
    EXPECT_EQ(images[image].modified, 1);
    DestroyImage(image);
  }
}

}  // namespace
}  // namespace tobra
