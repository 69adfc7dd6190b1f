// The GIMP pattern and Photo CD readers: gimp-data's patterns, ImageMagick's
// Photo CD files and the layouts' own byte tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/pcd/pcd.h"
#include "formats/tests/format_support.h"
#include "formats/tests/module_support.h"
#include "image/image.h"
#include "image/records.h"
#include "plugins/registry.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;
using testing::NoisePixels;
using testing::PpmPixels;
using testing::ReadBytes;

uint32_t BE32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

std::vector<uint8_t> GimpPattern(uint32_t w, uint32_t h, uint32_t depth, const std::string& name,
                                 const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> f;
  auto put = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) f.push_back(uint8_t(v >> s));
  };
  put(uint32_t(24 + name.size() + 1)), put(1), put(w), put(h), put(depth);
  f.insert(f.end(), {'G', 'P', 'A', 'T'});
  f.insert(f.end(), name.begin(), name.end());
  f.push_back(0);
  f.insert(f.end(), pixels.begin(), pixels.end());
  return f;
}

class GimpPatternTest : public testing::FormatModuleFixture {
 protected:
  GimpPatternTest() : FormatModuleFixture("picture.pat") {}
};

// Every RGB pattern of gimp-data opens with its pixels and its name; its
// grey and RGBA ones are refused.
TEST_F(GimpPatternTest, GimpsOwnPatternsOpenOrAreRefusedByTheirDepth) {
  int32_t opened = 0, refused = 0;
  for (const auto& entry : fs::recursive_directory_iterator("/usr/share/gimp/2.0/patterns")) {
    if (entry.path().extension() != ".pat") continue;
    const std::vector<uint8_t> f = ReadBytes(entry.path());
    const uint32_t header = BE32(f, 0), w = BE32(f, 8), h = BE32(f, 12), depth = BE32(f, 16);
    fs::copy_file(entry.path(), Path("g.pat"), fs::copy_options::overwrite_existing);
    const int32_t image = Open("g.pat");
    if (depth != 3) {
      EXPECT_EQ(image, 0) << entry.path();
      EXPECT_EQ(Message(), "Unsupported color depth.");
      ++refused;
      continue;
    }
    ASSERT_NE(image, 0) << entry.path() << ": " << Message();
    ASSERT_EQ(uint32_t(images[image].width), w);
    ASSERT_EQ(uint32_t(images[image].height), h);
    const std::string name(reinterpret_cast<const char*>(&f[24]));
    EXPECT_EQ(std::string(images[image].name), name.substr(0, 32));
    testing::ExpectOpaqueRgb(testing::LayerPixels(image),
                             std::vector<uint8_t>(f.begin() + header, f.end()), entry.path());
    DestroyImage(image);
    ++opened;
  }
  EXPECT_GT(opened, 10);
  EXPECT_GT(refused, 0);
}

TEST_F(GimpPatternTest, HeadersAreCheckedBeforeAnyLayer) {
  const std::vector<uint8_t> pixels = NoisePixels(4, 1);
  const int32_t image =
      OpenBytes(GimpPattern(2, 2, 3, "A name of forty characters, well beyond", pixels), "n.pat");
  ASSERT_NE(image, 0) << Message();
  EXPECT_EQ(std::string(images[image].name), "A name of forty characters, well");
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    const char* message;
  } cases[] = {
      {"no magic",
       [&] {
         auto f = GimpPattern(2, 2, 3, "x", pixels);
         f[20] = 'X';
         return f;
       }(),
       "File is corrupt or not correct format."},
      {"RGBA pixels", GimpPattern(2, 2, 4, "x", pixels), "Unsupported color depth."},
      {"a header past the file",
       [&] {
         auto f = GimpPattern(2, 2, 3, "x", pixels);
         f[0] = 0x7F;
         return f;
       }(),
       "Error reading file header."},
      {"pixels cut short", GimpPattern(2, 2, 3, "x", std::vector<uint8_t>(11)),
       "Error reading from file."},
      {"a side past the host's bound", GimpPattern(16001, 1, 3, "x", pixels),
       "Image dimensions are out of range (1 to 16000 pixels)."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenBytes(c.file, "bad.pat"), 0) << c.what;
    EXPECT_EQ(Message(), c.message) << c.what;
  }
}

class PhotoCdTest : public testing::FormatModuleFixture {
 protected:
  PhotoCdTest() : FormatModuleFixture("picture.pcd") {}
};

TEST_F(PhotoCdTest, LumaAndChromaGiveTheirColours) {
  const struct {
    uint8_t y, c1, c2, r, g, b;
  } cases[] = {
      {128, 156, 137, 180, 180, 180},
      {255, 156, 137, 255, 255, 255},
      {0, 0, 0, 0, 154, 0},
      {100, 200, 100, 92, 148, 230},
  };
  for (const auto& c : cases) {
    uint8_t r = 0, g = 0, b = 0;
    YccToRgb(c.y, c.c1, c.c2, r, g, b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{c.r, c.g, c.b})) << int(c.y);
  }
  // A level counts when all of it lies in the file; the Huffman-coded
  // larger levels of real files are never read.
  const struct {
    int64_t size;
    int32_t levels;
  } sizes[] = {{45055, 0},  {45056, 1},   {305152, 2},  {786431, 2},
               {786432, 3}, {4800000, 3}, {5500000, 3}, {88049664, 3}};
  for (const auto& s : sizes) EXPECT_EQ(PcdLevels(s.size), s.levels) << s.size;
}

// A file holds its levels one after another; the largest whole one is the
// image, its pair rows of luma sharing one row of chroma.
TEST_F(PhotoCdTest, TheLargestWholeLevelOpens) {
  std::vector<uint8_t> f(786432, 0);
  // Level 3 at 196608: pair 0's upper luma 128, lower luma 255, neutral
  // chroma but for the second pair of pixels.
  const size_t at = 196608, w = 768;
  std::memset(&f[at], 128, w);
  std::memset(&f[at + w], 255, w);
  std::memset(&f[at + 2 * w], 156, w / 2);
  std::memset(&f[at + 2 * w + w / 2], 137, w / 2);
  f[at + 2 * w + 1] = 200, f[at + 2 * w + w / 2 + 1] = 100;
  const int32_t image = OpenBytes(f, "l.pcd");
  ASSERT_NE(image, 0) << Message();
  EXPECT_EQ(images[image].width, 768);
  EXPECT_EQ(images[image].height, 512);
  const std::vector<uint8_t> p = testing::LayerPixels(image);
  EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 16),
            (std::vector<uint8_t>{180, 180, 180, 0, 180, 180, 180, 0, 131, 188, 255, 0, 131, 188,
                                  255, 0}));
  EXPECT_EQ(p[w * 4], 255);  // the lower row of the pair
  // Larger files keep their Huffman-coded levels after the third: still
  // the 768 x 512 level, read where it lies.
  for (const size_t size : {size_t(4800000), size_t(5500000)}) {
    f.resize(size, 0);
    const int32_t large = OpenBytes(f, "large.pcd");
    ASSERT_NE(large, 0) << size << ": " << Message();
    EXPECT_EQ(images[large].width, 768) << size;
    EXPECT_EQ(testing::LayerPixels(large)[0], 180) << size;
    DestroyImage(large);
  }
  // A file too small for the first level is refused, not opened empty.
  EXPECT_EQ(OpenBytes(std::vector<uint8_t>(45055, 0), "s.pcd"), 0);
  EXPECT_EQ(Message(), "Error while reading data from file (0).");
}

// ImageMagick's Photo CD files open at their third level with each pixel
// the conversion of its luma and chroma, worked out here in double
// precision. (ImageMagick's own decoding scales luma otherwise, up to a
// hundred levels apart, so it is no measure of these pixels.)
TEST_F(PhotoCdTest, FilesOfImageMagickOpenAsTheirLevelsHoldThem) {
  const int32_t w = 768, h = 512;
  testing::WriteBytes(Path("in.ppm"), testing::PpmBytes(w, h, NoisePixels(w * h, 6)));
  ASSERT_TRUE(Peer("convert %s/in.ppm -blur 0x2 PCD:%s/m.pcd"));
  const std::vector<uint8_t> f = ReadBytes(Path("m.pcd"));
  ASSERT_GE(f.size(), 786432u);
  const int32_t image = Open("m.pcd");
  ASSERT_NE(image, 0) << Message();
  ASSERT_EQ(images[image].width, w);
  const std::vector<uint8_t> got = testing::LayerPixels(image);
  auto byte = [](double v) { return int32_t(std::min(255.0, std::max(0.0, std::nearbyint(v)))); };
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const size_t pair = 196608 + size_t(y / 2) * w * 3;
      const double l = 1.407488 * f[pair + size_t(y % 2) * w + size_t(x)];
      const double c1 = f[pair + 2 * size_t(w) + size_t(x / 2)] - 156.0;
      const double c2 = f[pair + 2 * size_t(w) + size_t(w / 2 + x / 2)] - 137.0;
      const int32_t want[3] = {byte(l + 1.3230336 * c2), byte(l - 0.3954176 * c1 - 0.67392 * c2),
                               byte(l + 2.0360448 * c1)};
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(got[(size_t(y) * w + size_t(x)) * 4 + size_t(c)], want[c], 1) << x << "," << y;
    }
}

}  // namespace
}  // namespace tobra
