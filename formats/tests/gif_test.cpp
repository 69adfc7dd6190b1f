// The GIF module through the host, cross-checked with netpbm's ppmtogif
// and giftopnm and with ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/gif/gif.h"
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

void Word(std::vector<uint8_t>& out, int32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

// A GIF89a screen of w x h with a global table of four colours: black,
// red, green, blue.
std::vector<uint8_t> Screen(int32_t w, int32_t h) {
  std::vector<uint8_t> f{'G', 'I', 'F', '8', '9', 'a'};
  Word(f, w), Word(f, h);
  for (int32_t b : {0x81, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}) f.push_back(uint8_t(b));
  return f;
}

// A frame of those colours at (left, top), with a graphic control
// extension naming transparent when it is 0 or more.
void Frame(std::vector<uint8_t>& f, int32_t left, int32_t top, int32_t w, int32_t h,
           const std::vector<uint8_t>& indexes, int32_t transparent = -1) {
  if (transparent >= 0)
    for (int32_t b : {0x21, 0xF9, 4, 1, 0, 0, transparent, 0}) f.push_back(uint8_t(b));
  f.push_back(0x2C);
  Word(f, left), Word(f, top), Word(f, w), Word(f, h);
  f.push_back(0);
  ASSERT_TRUE(EncodeLzw(indexes, 2, f));
}

class GifTest : public testing::FormatModuleFixture {
 protected:
  GifTest() : FormatModuleFixture("movie.gif") {}
  bool Save(int32_t image, const std::string& file) {
    return FormatModuleFixture::Save(image, file, 0);
  }
};

TEST_F(GifTest, TheDescriptorIsRegisteredForTheWeb) {
  const tfilter& f = *filters[format];
  EXPECT_EQ(f.name, "CompuServe GIF");
  EXPECT_EQ(f.extensions, "*.gif");
  EXPECT_EQ(f.flags, 0x683);
}

TEST_F(GifTest, FilesOfOtherWritersOpenAsTheirReaderSeesThem) {
  const int32_t w = 37, h = 11;
  // 200 colours: codes reach 12 bits and the table fills.
  std::vector<uint8_t> rgb = NoisePixels(w * h, 3);
  for (size_t i = 0; i < rgb.size(); i += 3)
    rgb[i] = uint8_t(rgb[i] % 200), rgb[i + 1] = rgb[i + 2] = 7;
  WriteBytes(Path("in.ppm"), testing::PpmBytes(w, h, rgb));
  const auto oneframewithitspalette = [](int32_t image, const std::string& maker) {
    EXPECT_EQ(images[image].layercount, 1) << maker;
    EXPECT_EQ(images[image].animation, 0) << maker;
    // The palette reaches the web tools as the image's one slice.
    ASSERT_EQ(images[image].slicecount, 1) << maker;
    EXPECT_GE(images[image].slices[0].settings.palettesize, 200) << maker;
    EXPECT_EQ(images[image].slices[0].settings.transparentindex, notransparentindex) << maker;
  };
  ExpectPeerFilesOpen(
      {{"ppmtogif", "ppmtogif %s/in.ppm > %s/out.gif"},
       {"ppmtogif interlaced", "ppmtogif -interlace %s/in.ppm > %s/out.gif"},
       {"ImageMagick GIF87a", "convert %s/in.ppm GIF87:%s/out.gif"},
       {"ImageMagick interlaced", "convert %s/in.ppm -interlace GIF %s/out.gif"},
       {"gifsicle interlaced", "ppmtogif %s/in.ppm | gifsicle --interlace > %s/out.gif"}},
      "out.gif", "giftopnm %s/out.gif > %s/ref.ppm", {.more = oneframewithitspalette});
}

TEST_F(GifTest, FramesAreDrawnOverTheFrameBefore) {
  // 4 x 2: frame 1 covers the left half (red), frame 2 the right half
  // (green) with a transparent pixel, frame 3 one pixel (blue).
  std::vector<uint8_t> f = Screen(4, 2);
  Frame(f, 0, 0, 2, 2, {1, 1, 1, 1});
  Frame(f, 2, 0, 2, 2, {2, 0, 2, 2}, 0);
  Frame(f, 0, 1, 1, 1, {3}, 0);
  f.push_back(0x3B);
  const int32_t image = OpenBytes(f);
  ASSERT_NE(image, 0) << Message();
  EXPECT_EQ(images[image].layercount, 3);
  EXPECT_EQ(images[image].animation, 1);
  EXPECT_EQ(images[image].currentlayer, 1);
  const std::vector<uint8_t> red{255, 0, 0, 0}, green{0, 255, 0, 0}, blue{0, 0, 255, 0},
      clear{255, 255, 255, 255};
  auto row = [](std::vector<std::vector<uint8_t>> pixels) {
    std::vector<uint8_t> out;
    for (const auto& p : pixels) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  EXPECT_EQ(testing::LayerPixels(image, 1), row({red, red, clear, clear, red, red, clear, clear}));
  // The transparent pixel of frame 2 shows frame 1's (still clear) pixel.
  EXPECT_EQ(testing::LayerPixels(image, 2), row({red, red, green, clear, red, red, green, green}));
  EXPECT_EQ(testing::LayerPixels(image, 3), row({red, red, green, clear, blue, red, green, green}));
}

// A frame's own colour table holds for that frame alone: the next frame
// reads the screen's table again, and frames of different tables give the
// picture no one palette, which a palette writer (PNG) would map every
// frame to.
TEST_F(GifTest, AFramesOwnTableHoldsForThatFrameOnly) {
  std::vector<uint8_t> f = Screen(2, 1);
  // Frame 1 with a table of its own: black, yellow, 250 grey, white.
  f.push_back(0x2C);
  Word(f, 0), Word(f, 0), Word(f, 2), Word(f, 1);
  f.push_back(0x81);
  for (int32_t b : {0, 0, 0, 255, 255, 0, 250, 250, 250, 255, 255, 255}) f.push_back(uint8_t(b));
  ASSERT_TRUE(EncodeLzw({1, 1}, 2, f));
  Frame(f, 1, 0, 1, 1, {1});  // red of the screen's table
  f.push_back(0x3B);
  const int32_t image = OpenBytes(f);
  ASSERT_NE(image, 0) << Message();
  ASSERT_EQ(images[image].layercount, 2);
  const std::vector<uint8_t> frame1{255, 255, 0, 0, 255, 255, 0, 0};
  const std::vector<uint8_t> frame2{255, 255, 0, 0, 255, 0, 0, 0};
  EXPECT_EQ(testing::LayerPixels(image, 1), frame1);
  EXPECT_EQ(testing::LayerPixels(image, 2), frame2);
  EXPECT_EQ(images[image].slicecount, 0) << "no palette of one frame for both";

  // One table for every frame is the picture's palette, as before.
  std::vector<uint8_t> g = Screen(2, 1);
  Frame(g, 0, 0, 2, 1, {1, 2});
  Frame(g, 0, 0, 1, 1, {3});
  g.push_back(0x3B);
  const int32_t same = OpenBytes(g);
  ASSERT_NE(same, 0) << Message();
  ASSERT_EQ(images[same].slicecount, 1);
  EXPECT_EQ(images[same].slices[0].settings.palettesize, 4);
  EXPECT_EQ(images[same].slices[0].settings.colortable[1].r, 255);
}

TEST_F(GifTest, BrokenDataGivesTheCodersTexts) {
  auto with = [](std::vector<uint8_t> f, std::vector<uint8_t> rest) {
    f.insert(f.end(), rest.begin(), rest.end());
    return f;
  };
  // A frame header of 1 x 1 without its data.
  const std::vector<uint8_t> frame{0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0};
  std::vector<uint8_t> good = Screen(1, 1);
  Frame(good, 0, 0, 1, 1, {2});
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    const char* text;
  } cases[] = {
      {"not a GIF", with({'G', 'I', 'X', '8', '9', 'a'}, std::vector<uint8_t>(7, 1)), "Bad File"},
      {"short header", {'G', 'I', 'F', '8'}, "Bad File"},
      {"short colour table", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x81, 0, 0, 9}, "Bad Read"},
      {"ends after the frame header", with(Screen(1, 1), frame), "Bad File"},
      {"code size 1", with(Screen(1, 1), with(frame, {1, 1, 0x04, 0, 0x3B})), "Bad Symbol Size"},
      {"code size 9", with(Screen(1, 1), with(frame, {9, 1, 0x04, 0, 0x3B})), "Bad Symbol Size"},
      // Codes of 3 bits: 6 (the next free code) first.
      {"first code not yet made", with(Screen(1, 1), with(frame, {2, 1, 0x06, 0, 0x3B})),
       "Bad First Code"},
      // 4 (clear), then 7, above the next free code 6.
      {"code past the table", with(Screen(1, 1), with(frame, {2, 1, 0x3C, 0, 0x3B})),
       "Bad LZW Code"},
      {"data ends inside a sub-block", with(Screen(1, 1), with(frame, {2, 5, 0x04})),
       "Unexpected End"},
      {"no trailer", good, "Unexpected End"},
      {"extension runs off the end", with(Screen(1, 1), {0x21, 0xFE, 10, 1, 2}), "Unexpected End"},
      {"width 16001", with({'G', 'I', 'F', '8', '9', 'a', 0x81, 0x3E, 1, 0, 0, 0, 0}, {}),
       "Image dimensions are out of range (1 to 16000 pixels)."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenBytes(c.file), 0) << c.what;
    EXPECT_EQ(messagequeue, std::vector<std::string>{c.text}) << c.what;
  }
  EXPECT_EQ(Open("missing.gif"), 0);
  EXPECT_EQ(messagequeue, std::vector<std::string>{"File Not Found"});
  for (int32_t i = 1; i <= maximages; ++i) EXPECT_FALSE(images[i].inuse) << i;
}

// The largest side comes from the host: a host that lets readers open
// 4 pixels at most refuses a 5-pixel side at the header, with its own bound
// in the message, and still opens 4 x 4; the program's own host keeps
// 16000.
TEST_F(GifTest, TheHostsSideBoundHoldsAtTheHeader) {
  struct tkept {
    ~tkept() { pluginreadside = pluginmaxside; }
  } kept;
  pluginreadside = 4;
  std::vector<uint8_t> wide = Screen(5, 1);
  Frame(wide, 0, 0, 5, 1, {1, 1, 1, 1, 1});
  wide.push_back(0x3B);
  EXPECT_EQ(OpenBytes(wide), 0);
  EXPECT_EQ(messagequeue,
            std::vector<std::string>{"Image dimensions are out of range (1 to 4 pixels)."});
  std::vector<uint8_t> square = Screen(4, 4);
  Frame(square, 0, 0, 4, 4, std::vector<uint8_t>(16, 2));
  square.push_back(0x3B);
  EXPECT_NE(OpenBytes(square), 0) << Message();
  pluginreadside = pluginmaxside;
  ClearPluginParameters();
  EXPECT_EQ(plugininfo.maxside, pluginmaxside);
  EXPECT_NE(OpenBytes(wide), 0) << Message();
}

// Codes of a 2-bit frame as the decoder takes them, least significant bit
// first, in sub-blocks of 255 bytes and the empty one: each code but the
// first after a clear (4) makes a table entry, and the width grows as the
// table does.
std::vector<uint8_t> PackCodes(const std::vector<int32_t>& codes) {
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int32_t count = 0, width = 3, next = 6;
  bool first = true;
  for (const int32_t code : codes) {
    bits |= uint32_t(code) << count;
    for (count += width; count >= 8; count -= 8, bits >>= 8) bytes.push_back(uint8_t(bits));
    if (code == 4) {
      width = 3, next = 6, first = true;
      continue;
    }
    if (!first && next < 4096 && ++next == 1 << width && width < 12) ++width;
    first = false;
  }
  if (count > 0) bytes.push_back(uint8_t(bits));
  std::vector<uint8_t> out{2};
  for (size_t at = 0; at < bytes.size(); at += 255) {
    const size_t length = std::min<size_t>(255, bytes.size() - at);
    out.push_back(uint8_t(length));
    out.insert(out.end(), bytes.begin() + long(at), bytes.begin() + long(at + length));
  }
  out.push_back(0);
  return out;
}

TEST_F(GifTest, CodesAfterAFullFrameAreNotDecoded) {
  // A 1 x 1 frame: its pixel, then codes that each lengthen the chain by
  // one until the table is full, then its highest code over and over, each
  // a chain of 4090 links.
  std::vector<int32_t> codes{1};
  for (int32_t c = 6; c < 4096; ++c) codes.push_back(c);
  codes.insert(codes.end(), 20000, 4095);
  // Then a clear and a code past the table: not read either.
  codes.push_back(4), codes.push_back(7);
  std::vector<uint8_t> f = Screen(1, 1);
  for (int32_t b : {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0}) f.push_back(uint8_t(b));
  const std::vector<uint8_t> data = PackCodes(codes);
  f.insert(f.end(), data.begin(), data.end());
  // A second frame after the flood is still read.
  Frame(f, 0, 0, 1, 1, {3});
  f.push_back(0x3B);
  const int64_t before = giflzwsteps;
  const int32_t image = OpenBytes(f);
  ASSERT_NE(image, 0) << Message();
  // The work is the two pixels' codes, not the 80 million links after them.
  EXPECT_LT(giflzwsteps - before, 100);
  ASSERT_EQ(images[image].layercount, 2);
  uint8_t pixel[4];
  MemoryRead(images[image].layers[0].pixels, 0, pixel, 4);
  EXPECT_EQ(pixel[0], 255) << "index 1, red";
  MemoryRead(images[image].layers[1].pixels, 0, pixel, 4);
  EXPECT_EQ(pixel[2], 255) << "index 3, blue";
  DestroyImage(image);
  EXPECT_GT(f.size(), 35000u);
}

TEST_F(GifTest, TheEncoderWritesTheSmallestCodes) {
  // One pixel: code size 2, then the pixel's code and the end code in 3
  // bits each: one byte.
  std::vector<uint8_t> out;
  ASSERT_TRUE(EncodeLzw({1}, 1, out));
  EXPECT_EQ(out, (std::vector<uint8_t>{2, 1, 1 | 5 << 3, 0}));
  out.clear();
  EXPECT_FALSE(EncodeLzw({}, 8, out));
  EXPECT_FALSE(EncodeLzw({1}, 10, out));
}

TEST_F(GifTest, TheOptimizedPictureIsWrittenAndReadBackByThePeer) {
  const struct {
    const char* what;
    int32_t colours, transparent;
    int32_t bits;
  } cases[] = {
      {"two colours", 2, notransparentindex, 1},
      {"three colours", 3, notransparentindex, 2},
      {"256 colours, table full", 256, notransparentindex, 8},
      {"with a transparent colour", 16, 5, 4},
  };
  for (const auto& c : cases) {
    const int32_t w = 90, h = 70;
    const int32_t image = CreateImage(w, h, "web", 72.0f, 3, 1);
    ASSERT_NE(image, 0);
    std::vector<tRGBa> palette;
    for (int32_t i = 0; i < c.colours; ++i)
      palette.push_back({uint8_t(i * 3 + 1), uint8_t(255 - i), uint8_t(i / 2 + 9), 0});
    std::vector<uint8_t> indexes(size_t(w) * h), rgb;
    const std::vector<uint8_t> noise = NoisePixels(w * h, 9);
    for (size_t i = 0; i < indexes.size(); ++i) {
      indexes[i] = uint8_t(noise[i * 3] % c.colours);
      rgb.insert(rgb.end(), {palette[indexes[i]].r, palette[indexes[i]].g, palette[indexes[i]].b});
    }
    testing::GiveOptimizedPicture(image, palette, c.transparent, indexes);
    images[image].modified = 1;
    ASSERT_TRUE(Save(image, "ours.gif")) << c.what << " " << Message();
    EXPECT_EQ(images[image].modified, 0);
    const std::vector<uint8_t> bytes = ReadBytes(Path("ours.gif"));
    ASSERT_GT(bytes.size(), 13u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
    EXPECT_EQ(bytes[10], 0x80 + (c.bits - 1) * 17) << c.what;
    const size_t table = 13 + 3 * (size_t(1) << c.bits);
    if (c.colours == 3) {
      EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 22, bytes.begin() + 25),
                (std::vector<uint8_t>{0, 0, 0}))
          << "the fourth entry is black";
    }
    if (c.transparent != notransparentindex) {
      EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + long(table), bytes.begin() + long(table) + 8),
                (std::vector<uint8_t>{0x21, 0xF9, 4, 1, 0, 0, 5, 0}));
    }
    EXPECT_EQ(bytes.back(), 0x3B);
    ASSERT_TRUE(Shell("giftopnm " + Path("ours.gif") + " > " + Path("back.ppm"))) << c.what;
    int32_t rw = 0, rh = 0;
    EXPECT_EQ(PpmPixels(Path("back.ppm"), rw, rh), rgb) << c.what;
    const int32_t back = Open("ours.gif");
    ASSERT_NE(back, 0) << c.what;
    const std::vector<uint8_t> got = testing::LayerPixels(back);
    for (size_t i = 0; i < indexes.size(); ++i) {
      const bool clear = indexes[i] == c.transparent;
      ASSERT_EQ(got[i * 4 + 3], clear ? 255 : 0) << c.what << " " << i;
      if (!clear) { ASSERT_EQ(0, std::memcmp(&got[i * 4], &rgb[i * 3], 3)) << c.what << " " << i; }
    }
    DestroyImage(back);
    DestroyImage(image);
  }
}

TEST_F(GifTest, OnlyOneOptimizedSliceIsWritten) {
  const int32_t image = CreateImage(4, 4, "plain", 72.0f, 3, 1);
  ASSERT_NE(image, 0);
  // Without an optimized version the message says how to make one.
  EXPECT_FALSE(Save(image, "a.gif"));
  EXPECT_EQ(messagequeue.back(),
            "GIF files are made from the optimized version of an image, and this image;"
            "has none. Optimize it first (Image > Optimize to... > GIF), or save it as PNG.");
  testing::GiveOptimizedPicture(image, {{0, 0, 0, 0}, {255, 255, 255, 0}}, notransparentindex,
                                std::vector<uint8_t>(16, 1));
  images[image].slicecount = 2;  // a second slice the web tools left
  EXPECT_FALSE(Save(image, "a.gif"));
  EXPECT_EQ(messagequeue.back(), "You have to generate optimized version with one slice.");
  EXPECT_FALSE(std::ifstream(Path("a.gif")).good());
  images[image].slicecount = 1;
}

}  // namespace
}  // namespace tobra
