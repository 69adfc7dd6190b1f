// X window dumps, SDL cursors and X cursors through the host, cross-checked
// with netpbm's pnmtoxwd and xwdtopnm and x11-apps' xcursorgen.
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
using testing::NoisePixels;
using testing::PpmPixels;
using testing::ReadBytes;
using testing::WriteBytes;

void BE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
void LE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(uint8_t(v >> s));
}

// A window dump header (most significant byte first unless little).
std::vector<uint8_t> XwdHeader(uint32_t version, uint32_t format, uint32_t width, uint32_t height,
                               uint32_t bpp, uint32_t bpl, uint32_t order, uint32_t masks[3],
                               bool little = false) {
  const uint32_t v[25] = {100,   version, format, 24,     width, height,   0,        order,    32,
                          order, 32,      bpp,    bpl,    4,     masks[0], masks[1], masks[2], 8,
                          256,   0,       width,  height, 0,     0,        0};
  std::vector<uint8_t> out;
  for (uint32_t x : v) little ? LE32(out, x) : BE32(out, x);
  return out;
}

class XWindowTest : public testing::FormatModuleFixture {
 protected:
  XWindowTest() : FormatModuleFixture("picture.xwd") {}
  void Use(const std::string& name) { format = FindFormatForFile(name, fmtread); }
  void UseWriter(const std::string& name) { format = FindFormatForFile(name, fmtwrite); }
};

// Dumps of netpbm's writer open as its reader decodes them; palette dumps
// are refused.
TEST_F(XWindowTest, DumpsOfNetpbmOpenAsNetpbmReadsThem) {
  const int32_t w = 13, h = 6;
  const std::vector<uint8_t> rgb = NoisePixels(w * h, 2);
  WriteBytes(Path("in.ppm"), testing::PpmBytes(w, h, rgb));
  ASSERT_TRUE(Peer("pnmtoxwd -directcolor %s/in.ppm > %s/d.xwd"));
  ExpectOpensAsPeerReads("d.xwd", "xwdtopnm %s/d.xwd | pamdepth 255 | ppmtoppm > %s/ref.ppm",
                         "directcolor");
  ASSERT_TRUE(Peer("pnmtoxwd -pseudodepth 8 %s/in.ppm > %s/p.xwd"));
  EXPECT_EQ(Open("p.xwd"), 0);
  EXPECT_EQ(Message(), "Unsupported bitmap color depth.");
}

// The masks and byte order of the header place the fields: 5-6-5 pixels
// least significant byte first, rows longer than their pixels, headers in
// either byte order.
TEST_F(XWindowTest, PixelsAreTakenByTheHeadersMasksAndByteOrder) {
  uint32_t m565[3] = {0xF800, 0x07E0, 0x001F}, m888[3] = {0xFF0000, 0xFF00, 0xFF};
  {
    // White, bit 11 alone (red 1 of 31 gives 8), green 32 of 63 (130).
    std::vector<uint8_t> f = XwdHeader(7, 2, 3, 1, 16, 8, 0, m565);
    for (uint8_t b : {0xFF, 0xFF, 0x00, 0x08, 0x00, 0x04, 0xEE, 0xEE}) f.push_back(b);
    const int32_t image = OpenBytes(f, "a.xwd");
    ASSERT_NE(image, 0) << Message();
    ExpectOpaqueRgb(testing::LayerPixels(image), {255, 255, 255, 8, 0, 0, 0, 130, 0}, "16-bit");
  }
  for (const bool little : {false, true}) {
    // 24-bit pixels blue, green, red, rows padded to 8 bytes.
    std::vector<uint8_t> f = XwdHeader(7, 2, 2, 2, 24, 8, 0, m888, little);
    for (uint8_t b : {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}) f.push_back(b);
    const int32_t image = OpenBytes(f, "b.xwd");
    ASSERT_NE(image, 0) << Message();
    ExpectOpaqueRgb(testing::LayerPixels(image), {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}, "24-bit");
    DestroyImage(image);
  }
  {
    // Most significant byte first, red in the low byte.
    uint32_t masks[3] = {0xFF, 0xFF00, 0xFF0000};
    std::vector<uint8_t> f = XwdHeader(7, 2, 1, 1, 32, 4, 1, masks);
    for (uint8_t b : {0, 30, 20, 10}) f.push_back(b);
    const int32_t image = OpenBytes(f, "c.xwd");
    ASSERT_NE(image, 0) << Message();
    ExpectOpaqueRgb(testing::LayerPixels(image), {10, 20, 30}, "32-bit");
  }
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    const char* message;
  } bad[] = {
      {"version 6", XwdHeader(6, 2, 1, 1, 32, 4, 0, m888),
       "Unsupported file format or format version."},
      {"an XY pixmap", XwdHeader(7, 1, 1, 1, 32, 4, 0, m888),
       "Unsupported file format or format version."},
      {"rows shorter than their pixels", XwdHeader(7, 2, 4, 1, 32, 8, 0, m888),
       "Unsupported file format or format version."},
      {"rows past the file's end", XwdHeader(7, 2, 4, 4, 32, 16, 0, m888),
       "Unexpected end of file, file corrupt."},
      {"a header cut short", std::vector<uint8_t>(60, 0),
       "Error opening file and reading header information."},
  };
  for (const auto& c : bad) {
    EXPECT_EQ(OpenBytes(c.file, "bad.xwd"), 0) << c.what;
    EXPECT_EQ(Message(), c.message) << c.what;
  }
}

// Two bit planes, each row packed to whole bytes; any transparency leaves
// a pixel out of both.
TEST_F(XWindowTest, SdlCursorsAreTheTwoPlanes) {
  UseWriter("c.sdl");
  {
    std::vector<uint8_t> rgba(32 * 32 * 4, 255);
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i + 3] = 0;  // opaque white
    std::memcpy(&rgba[0], "\0\0\0\0", 4);                         // black
    std::memcpy(&rgba[4], "\0\0\0\1", 4);                         // nearly opaque
    const int32_t image = testing::MergedRgbImage(32, 32, rgba);
    ASSERT_TRUE(Save(image, "c.sdl", 0)) << Message();
    const std::vector<uint8_t> f = ReadBytes(Path("c.sdl"));
    ASSERT_EQ(f.size(), 256u);
    EXPECT_EQ(f[0], 0x80);    // data: the black pixel alone
    EXPECT_EQ(f[128], 0xBF);  // mask: all but the translucent one
    EXPECT_EQ(f[129], 0xFF);
  }
  // 10 pixels a row take two bytes of each plane.
  std::vector<uint8_t> rgba(10 * 3 * 4, 0);
  const int32_t image = testing::MergedRgbImage(10, 3, rgba);
  ASSERT_TRUE(Save(image, "d.sdl", 0)) << Message();
  const std::vector<uint8_t> f = ReadBytes(Path("d.sdl"));
  ASSERT_EQ(f.size(), 12u);
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 2), (std::vector<uint8_t>{0xFF, 0xC0}));
}

// A cursor of three sizes made by xcursorgen opens as three frames of
// their own sizes; ours is read back frame for frame.
TEST_F(XWindowTest, XCursorsOpenFrameByFrameAndSaveAChunkAFrame) {
  std::string config;
  std::vector<std::vector<uint8_t>> sources;
  for (const int32_t side : {24, 32, 48}) {
    std::vector<uint8_t> rgba =
        testing::WithAlpha(NoisePixels(side * side, uint32_t(side)),
                           [](size_t i) { return uint8_t(i % 3 ? 255 : 0); });
    for (size_t i = 0; i < rgba.size(); i += 4)
      if (rgba[i + 3] == 0) rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
    const std::string name = "s" + std::to_string(side);
    WriteBytes(Path(name + ".pam"), testing::PamBytes(side, side, rgba));
    ASSERT_TRUE(Peer("convert %s/" + name + ".pam %s/" + name + ".png"));
    config += std::to_string(side) + " 1 2 " + Path(name + ".png") + " 50\n";
    sources.push_back(rgba);
  }
  WriteBytes(Path("cursor.cfg"), std::vector<uint8_t>(config.begin(), config.end()));
  ASSERT_TRUE(Peer("xcursorgen %s/cursor.cfg %s/c.xcur"));
  Use("c.xcur");
  const int32_t image = Open("c.xcur");
  ASSERT_NE(image, 0) << Message();
  EXPECT_EQ(images[image].layercount, 3);
  EXPECT_EQ(images[image].width, 48);
  EXPECT_EQ(images[image].animation, 1);
  EXPECT_EQ(images[image].zoom, 6);
  for (int32_t l = 1; l <= 3; ++l) {
    const std::vector<uint8_t> got = testing::RawLayerPixels(image, l);
    const std::vector<uint8_t>& want = sources[size_t(l - 1)];
    ASSERT_EQ(got.size(), want.size()) << l;
    for (size_t i = 0; i < want.size(); i += 4) {
      const uint8_t t = uint8_t(255 - want[i + 3]);
      ASSERT_EQ(got[i + 3], t) << l << " pixel " << i / 4;
      if (t == 0) { ASSERT_EQ(0, std::memcmp(&got[i], &want[i], 3)) << l << " pixel " << i / 4; }
    }
  }
  // One frame: no animation, the zoom left alone.
  ASSERT_TRUE(Peer("head -1 %s/cursor.cfg > %s/one.cfg && xcursorgen %s/one.cfg %s/one.xcur"));
  const int32_t one = Open("one.xcur");
  ASSERT_NE(one, 0) << Message();
  EXPECT_EQ(images[one].animation, 0);
  EXPECT_EQ(images[one].zoom, 0);
  // Ours: a chunk for each frame, read back equal (colours kept where the
  // pixels are opaque or half transparent).
  std::vector<uint8_t> rgba = testing::WithAlpha(NoisePixels(16 * 16, 5),
                                                 [](size_t i) { return uint8_t(i % 2 ? 0 : 128); });
  const int32_t saved = testing::MergedRgbImage(16, 16, rgba);
  ASSERT_TRUE(Save(saved, "o.xcur", 0)) << Message();
  const std::vector<uint8_t> f = ReadBytes(Path("o.xcur"));
  ASSERT_EQ(f.size(), 16u + 12 + 36 + 16 * 16 * 4);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "Xcur");
  const int32_t back = Open("o.xcur");
  ASSERT_NE(back, 0) << Message();
  const std::vector<uint8_t> got = testing::RawLayerPixels(back);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    ASSERT_EQ(got[i + 3], rgba[i + 3]) << i / 4;
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(got[i + size_t(c)], rgba[i + size_t(c)], 1) << i / 4;
  }
}

TEST_F(XWindowTest, BadXCursorsAreRefusedBeforeAnyLayer) {
  Use("a.xcur");
  auto file = [](uint32_t entries, uint32_t position, uint32_t w, uint32_t h, size_t pixels) {
    std::vector<uint8_t> f;
    for (uint32_t v : {0x72756358u, 16u, 0x10000u, entries, 0xFFFD0002u, 24u, position, 36u,
                       0xFFFD0002u, 24u, 1u, w, h, 0u, 0u, 0u})
      LE32(f, v);
    f.resize(f.size() + pixels, 0);
    return f;
  };
  // Every entry of the table on the one 32 x 32 chunk after it.
  auto shared = [](uint32_t entries) {
    std::vector<uint8_t> f;
    for (uint32_t v : {0x72756358u, 16u, 0x10000u, entries}) LE32(f, v);
    for (uint32_t i = 0; i < entries; ++i)
      for (uint32_t v : {0xFFFD0002u, 32u, 16 + 12 * entries}) LE32(f, v);
    for (uint32_t v : {36u, 0xFFFD0002u, 32u, 1u, 32u, 32u, 0u, 0u, 0u}) LE32(f, v);
    f.resize(f.size() + 32 * 32 * 4, 0);
    return f;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"no magic", std::vector<uint8_t>(40, 1), "This file is not a X cursor file."},
      {"a header cut short", std::vector<uint8_t>(8, 0),
       "Failed to read X cursor header, file corrupt."},
      {"more entries than the file holds", file(100000, 28, 1, 1, 4),
       "Failed to read table of contents."},
      {"a chunk past the end", file(1, 5000, 1, 1, 4), "Failed seeking to next chunk."},
      {"pixels the file lacks", file(1, 28, 64, 64, 4), "Unexpected end of file, file corrupt."},
      {"a side past the host's bound", file(1, 28, 20000, 1, 4),
       "Image dimensions are out of range (1 to 16000 pixels)."},
      {"table entries sharing one chunk", shared(50),
       "The images of this cursor share their data: the file is damaged."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenBytes(c.bytes, "bad.xcur"), 0) << c.what;
    EXPECT_EQ(Message(), c.message) << c.what;
  }
  const int32_t image = OpenBytes(file(1, 28, 1, 1, 4), "good.xcur");
  EXPECT_NE(image, 0) << Message();
}

}  // namespace
}  // namespace tobra
