// The program's own pattern (.ttx) and animated brush (.tba) files written
// through their modules and read by the loaders that fill the pattern and
// brush lists at start-up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "formats/formats.h"
#include "formats/tests/format_support.h"
#include "formats/tests/module_support.h"
#include "image/image.h"
#include "image/records.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"
#include "system/resources.h"
#include "tools/brushfiles.h"

namespace tobra {
namespace {

using testing::NoisePixels;
using testing::ReadBytes;

std::string_view Text(const std::vector<uint8_t>& b) {
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

int32_t LE32(const std::vector<uint8_t>& b, size_t at) {
  return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                 uint32_t(b[at + 3]) << 24);
}

class PatternFileTest : public testing::FormatModuleFixture {
 protected:
  PatternFileTest() : FormatModuleFixture("picture.ttx") {}
};

TEST_F(PatternFileTest, PatternsAreWrittenForTheLoaderAndReadBackOpaque) {
  const int32_t w = 64, h = 32;
  const std::vector<uint8_t> rgb = NoisePixels(w * h, 4);
  // Half transparent: the pattern keeps the colours, never the transparency.
  const int32_t image =
      testing::MergedRgbImage(w, h, testing::WithAlpha(rgb, [](size_t) { return 128; }));
  std::strcpy(images[image].name, "Untitled");
  ASSERT_TRUE(Save(image, "p.ttx", 0)) << Message();
  EXPECT_EQ(images[image].modified, 0);
  const std::vector<uint8_t> f = ReadBytes(Path("p.ttx"));
  ASSERT_GE(f.size(), 21u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "TTX\x1a");
  EXPECT_EQ(LE32(f, 4), 23);
  EXPECT_EQ(LE32(f, 8), 23);
  EXPECT_EQ(LE32(f, 12), w);
  EXPECT_EQ(LE32(f, 16), h);
  const size_t length = f[20];
  EXPECT_EQ(f.size(), 21 + length + 23 * 23 * 3 + size_t(w) * h * 3);
  // The start-up loader lists it by its whole name.
  tpattern pattern;
  ASSERT_TRUE(ParsePatternHeader(Text(f), int64_t(f.size()), pattern));
  EXPECT_EQ(pattern.name, "Untitled (64x32)");
  EXPECT_EQ(pattern.width, w);
  // Preview point (s, r) takes the current layer's pixel nearest to
  // (s * w / 23, r * h / 23).
  for (int32_t r : {0, 5, 22})
    for (int32_t s : {0, 1, 12, 22}) {
      const int32_t x = (2 * s * w + 23) / 46, y = (2 * r * h + 23) / 46;
      EXPECT_EQ(
          0, std::memcmp(&pattern.preview[size_t(r * 23 + s) * 3], &rgb[size_t(y * w + x) * 3], 3))
          << s << "," << r;
    }
  EXPECT_EQ(0, std::memcmp(&f[size_t(pattern.dataoffset)], rgb.data(), rgb.size()));
  const int32_t back = Open("p.ttx");
  ASSERT_NE(back, 0) << Message();
  testing::ExpectOpaqueRgb(testing::LayerPixels(back), rgb, "read back");
}

TEST_F(PatternFileTest, LargerPicturesAndBadFilesAreRefused) {
  for (const auto& [w, h] : {std::pair{769, 512}, std::pair{768, 513}}) {
    const int32_t image = testing::MergedRgbImage(w, h, std::vector<uint8_t>(size_t(w) * h * 4));
    EXPECT_FALSE(Save(image, "big.ttx", 0));
    EXPECT_EQ(Message(), "Tobra texture cannot be larger than 768x512 points.");
    EXPECT_TRUE(ReadBytes(Path("big.ttx")).empty()) << "no file";
    DestroyImage(image);
  }
  const int32_t edge = testing::MergedRgbImage(768, 512, std::vector<uint8_t>(768 * 512 * 4));
  EXPECT_TRUE(Save(edge, "edge.ttx", 0)) << Message();
  // A preview of another size is skipped by its own sides.
  std::vector<uint8_t> odd = {'T', 'T', 'X', 0x1a, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0,
                              0,   0,   2,   'a',  0, 9, 9, 9, 8, 8, 8, 1, 2, 3, 4, 5, 6};
  const int32_t image = OpenBytes(odd, "odd.ttx");
  ASSERT_NE(image, 0) << Message();
  testing::ExpectOpaqueRgb(testing::LayerPixels(image), {1, 2, 3, 4, 5, 6}, "odd preview");
  odd.resize(odd.size() - 1);
  EXPECT_EQ(OpenBytes(odd, "short.ttx"), 0);
  EXPECT_EQ(Message(), "Error reading from file.");
}

class AnimatedBrushFileTest : public testing::FormatModuleFixture {
 protected:
  AnimatedBrushFileTest() : FormatModuleFixture("picture.ttx") {}
  void SetUp() override {
    FormatModuleFixture::SetUp();
    format = FindFormatForFile("b.tba", fmtwrite);
  }
  // An animation of frames w x h, frame f's pixels all (v, v, v) but the
  // first, which is black.
  int32_t Animation(int32_t w, int32_t h, int32_t frames, uint8_t v) {
    const int32_t image = CreateImage(w, h, "brush", 72.0f, 3, 1);
    for (int32_t f = 2; f <= frames; ++f) NewImageLayer(image);
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int32_t f = 1; f <= frames; ++f)
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          uint8_t* p = &row[size_t(x) * 4];
          p[0] = p[1] = p[2] = x == 0 && y == 0 ? 0 : uint8_t(v + f);
          p[3] = 0;
        }
        LayerRowPut(image, f, 0, y, w - 1, row.data());
      }
    images[image].animation = 1;
    images[image].modified = 1;
    return image;
  }
};

TEST_F(AnimatedBrushFileTest, FramesAreWrittenForTheBrushLoader) {
  const struct {
    int32_t colours;  // the menu item: 1 grey, 2 full colour
    size_t size;
  } cases[] = {{1, 100 + 3 * 100}, {2, 100 + 3 * 400}};
  for (const auto& c : cases) {
    const int32_t image = Animation(10, 10, 3, 126);  // frames 127, 128, 129
    // Meters and menus keep their value first, as the options dialog sets it.
    messagequeue.clear();
    ASSERT_TRUE(testing::SaveThroughModule(filters[format]->id, filters[format]->number, image,
                                           folder, "b.tba", 5,
                                           [&] {
                                             plugininfo.params[3].values[0].i = 2;
                                             plugininfo.params[4].values[0].i = c.colours;
                                           }))
        << Message();
    const std::vector<uint8_t> f = ReadBytes(Path("b.tba"));
    ASSERT_EQ(f.size(), c.size);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 16), std::string("Tob32_AnimBrush\x1a"));
    EXPECT_EQ(LE32(f, 24), 3);
    EXPECT_EQ(LE32(f, 28), 5);  // the meter's own value, the default spacing
    EXPECT_EQ(LE32(f, 32), 2);  // angle based
    EXPECT_EQ(f[99], c.colours == 1 ? 8 : 32);
    tbrush brush;
    ASSERT_TRUE(ParseAnimatedBrush(Text(f), brush));
    EXPECT_EQ(brush.name, "Untitled");
    EXPECT_EQ(brush.framecount, 3);
    EXPECT_EQ(brush.fullcolor, c.colours == 2);
    if (c.colours == 1) {
      // Black is full strength; mid grey 128 stores 127.
      EXPECT_EQ(brush.frames[0][0], 255);
      EXPECT_EQ(brush.frames[1][1], 127);
    } else {
      EXPECT_EQ(std::vector<uint8_t>(brush.frames[2].begin() + 4, brush.frames[2].begin() + 8),
                (std::vector<uint8_t>{129, 129, 129, 0}));
    }
    DestroyImage(image);
  }
}

TEST_F(AnimatedBrushFileTest, StillImagesAndLargeFramesAreRefused) {
  const int32_t still = testing::MergedRgbImage(4, 4, std::vector<uint8_t>(64));
  EXPECT_FALSE(Save(still, "s.tba", 5));
  EXPECT_EQ(Message(), "You cannot save image as animated brush.");
  const int32_t wide = Animation(201, 10, 2, 0);
  EXPECT_FALSE(Save(wide, "w.tba", 5));
  EXPECT_EQ(Message(), "Image is too big, brush size is limited to 200x200 pixels.");
  EXPECT_TRUE(ReadBytes(Path("w.tba")).empty());
  const int32_t edge = Animation(200, 200, 2, 0);
  EXPECT_TRUE(Save(edge, "e.tba", 5)) << Message();
  // The option list as the dialog shows it.
  const char* captions[] = {"Brush name:", "Default spacing:", "", "Appearance:", "Colours:"};
  for (int32_t i = 0; i < 5; ++i)
    EXPECT_EQ(std::string(plugininfo.params[i].caption.text, plugininfo.params[i].caption.length),
              captions[i]);
}

}  // namespace
}  // namespace tobra
