// The Wireless Bitmap module through the host, cross-checked with netpbm's
// pbmtowbmp and wbmptopbm.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/tests/format_support.h"
#include "formats/tests/module_support.h"
#include "formats/wbmp/wbmp.h"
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

using testing::ReadBytes;
using testing::Shell;
using testing::WriteBytes;

// A raw PBM: bit 1 is black.
std::vector<uint8_t> Pbm(int32_t w, int32_t h, const std::vector<bool>& black) {
  const std::string head = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  // Rows start on a byte boundary, so a width is rounded up: 9 pixels take (9 + 7) / 8 = 2 bytes.
  const size_t rowbytes = size_t(w + 7) / 8;
  for (int32_t y = 0; y < h; ++y) {
    std::vector<uint8_t> row(rowbytes, 0);
    // The leftmost pixel is the top bit of its byte: x = 8 sets 0x80 in byte 1. Padding bits stay
    // 0.
    for (int32_t x = 0; x < w; ++x)
      if (black[size_t(y) * w + x]) row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

class WbmpTest : public testing::FormatModuleFixture {
 protected:
  WbmpTest() : FormatModuleFixture("phone.wbmp") {}
  // Hides the fixture's own three-argument Save, which is still reached by its qualified name; 3
  // is passed for every save in these tests.
  bool Save(int32_t image, const std::string& file) {
    return FormatModuleFixture::Save(image, file, 3);
  }
  // Two colours or more of the web tools, without a palette of their own.
  void Optimize(int32_t image, int32_t colours, int32_t transparent,
                const std::vector<uint8_t>& indexes) {
    // The palette entries are all alike, so the colours cannot tell black from white: only the
    // index and the palette's size can.
    testing::GiveOptimizedPicture(image, std::vector<tRGBa>(size_t(colours)), transparent, indexes);
  }
};

TEST_F(WbmpTest, TheDescriptorIsRegisteredForTheWeb) {
  const tfilter& f = *filters[format];
  EXPECT_EQ(f.name, "Wireless Bitmap");
  EXPECT_EQ(f.extensions, "*.wbm,wbmp,wap");
  EXPECT_EQ(f.flags, 0x300283);
  EXPECT_NE(FindFormatForFile("x.wap"), 0);
}

TEST_F(WbmpTest, SidesAreOneOrTwoBytes) {
  // Seven bits a byte, high group first, with the top bit set on all but the last byte. 128 is 1 *
  // 128 + 0, hence 81 00; 16383 is 127 * 128 + 127, the largest side that two bytes hold.
  const struct {
    int32_t value;
    std::vector<uint8_t> bytes;
  } cases[] = {{127, {0x7F}}, {128, {0x81, 0x00}}, {16383, {0xFF, 0x7F}}, {1, {0x01}}};
  for (const auto& c : cases) {
    uint8_t out[2] = {};
    const int32_t used = PutWbmpSide(out, c.value);
    // The returned length sets how much is compared, so a side written with a needless second byte
    // fails too.
    EXPECT_EQ(std::vector<uint8_t>(out, out + used), c.bytes) << c.value;
  }
}

TEST_F(WbmpTest, ThePeersFilesOpenAndOursReadBackThroughThePeer) {
  const int32_t w = 9, h = 5;  // rows of two bytes, the second using bit 7 only
  std::vector<bool> black(size_t(w) * h);
  for (size_t i = 0; i < black.size(); ++i) black[i] = (i * 7 + i / 3) % 5 < 2;
  WriteBytes(Path("in.pbm"), Pbm(w, h, black));
  ASSERT_TRUE(Shell("pbmtowbmp " + Path("in.pbm") + " > " + Path("peer.wbmp")));
  const int32_t image = Open("peer.wbmp");
  ASSERT_NE(image, 0) << Message();
  const std::vector<uint8_t> got = testing::LayerPixels(image);
  std::vector<uint8_t> indices(black.size());
  for (size_t i = 0; i < black.size(); ++i) {
    // A set PBM bit is black, which the host holds as 0 in all three colours.
    const uint8_t v = black[i] ? 0 : 255;
    ASSERT_EQ(got[i * 4], v) << i;
    ASSERT_EQ(got[i * 4 + 1], v) << i;
    ASSERT_EQ(got[i * 4 + 2], v) << i;
    // The fourth byte is transparency, not alpha: 0 is opaque.
    ASSERT_EQ(got[i * 4 + 3], 0) << i;
    // Indexes run the other way from PBM bits: 0 is black and 1 is white, as in the WBMP file
    // itself.
    indices[i] = black[i] ? 0 : 1;
  }
  Optimize(image, 2, notransparentindex, indices);
  ASSERT_TRUE(Save(image, "ours.wbmp")) << Message();
  // Equal bytes cover the header and the seven unused bits that end each row as well as the
  // pixels.
  EXPECT_EQ(ReadBytes(Path("ours.wbmp")), ReadBytes(Path("peer.wbmp")));
  ASSERT_TRUE(Shell("wbmptopbm " + Path("ours.wbmp") + " > " + Path("back.pbm")));
  EXPECT_EQ(ReadBytes(Path("back.pbm")), Pbm(w, h, black));
}

TEST_F(WbmpTest, BadFilesAreRefusedBeforeAnyLayer) {
  const char* unsupported = "Unsupported Wireless Bitmap format or image too big.";
  // The sizes decide which check answers. 81 80 01 continues into a third byte and is refused as a
  // format, while FD 01 is 125 * 128 + 1 = 16001, well formed but out of range. A 9 x 3 picture
  // needs 3 rows of 2 bytes and the last case has only 2 bytes.
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    const char* text;
  } cases[] = {
      {"short header", {0}, "Error while reading image header."},
      {"type 2", {2, 0, 1, 1, 0}, unsupported},
      {"fixed header", {0, 1, 1, 1, 0}, unsupported},
      {"three-byte width", {0, 0, 0x81, 0x80, 0x01, 1, 0}, unsupported},
      {"height 0", {0, 0, 1, 0}, unsupported},
      {"width 16001",
       {0, 0, 0xFD, 0x01, 1},
       "Image dimensions are out of range (1 to 16000 pixels)."},
      {"rows missing", {0, 0, 9, 3, 0xFF, 0x80}, "Error reading image data, file is truncated."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenBytes(c.file), 0) << c.what;
    // The whole queue is compared, so a refusal that left a second message would fail.
    EXPECT_EQ(messagequeue, std::vector<std::string>{c.text}) << c.what;
  }
  EXPECT_EQ(Open("missing.wbmp"), 0);
  EXPECT_EQ(messagequeue, std::vector<std::string>{"Error while opening selected file."});
}

TEST_F(WbmpTest, OnlyAnOptimizedTwoColourPictureIsWritten) {
  const int32_t image = CreateImage(4, 2, "plain", 72.0f, 3, 1);
  ASSERT_NE(image, 0);
  // Without an optimized version the message says how to make one.
  EXPECT_FALSE(Save(image, "a.wbmp"));
  EXPECT_EQ(messagequeue.back(),
            "WBMP files are made from the black and white optimized version of an image,;"
            "and this image has none. Optimize it first (Image > Optimize to...),;"
            "or save it as PNG or BMP.");
  // Every one of the 4 x 2 indexes is 1, yet the save is refused: the palette's size counts, not
  // the colours in use.
  Optimize(image, 3, notransparentindex, std::vector<uint8_t>(8, 1));
  EXPECT_FALSE(Save(image, "a.wbmp"));
  EXPECT_EQ(messagequeue.back(), "WBMP format can handle only 2 colors, black and white.");
  // The size is put right before a transparent index is set, so that transparency is the one thing
  // left to refuse.
  images[image].slices[0].settings.palettesize = 2;
  images[image].slices[0].settings.transparentindex = 0;
  EXPECT_FALSE(Save(image, "a.wbmp"));
  EXPECT_EQ(messagequeue.back(), "WBMP format cannot handle transparency.");
  // None of the three refused saves may leave a file behind.
  EXPECT_FALSE(std::ifstream(Path("a.wbmp")).good());
}

}  // namespace
}  // namespace tobra
