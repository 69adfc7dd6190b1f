// The effect dialog's preview: the zoom steps' labels, sampling and
// corners, the picture of the layer around the centre, the effect's
// result in it, and the layer given back byte for byte, even when a
// module writes far outside its area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/tests/effect_support.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "plugins/effectdialog.h"
#include "plugins/effecthost.h"
#include "plugins/effectpreview.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"
#include "plugins/tests/host_support.h"
#include "tools/previewpan.h"

namespace tobra {
namespace {

using testing::EffectId;
using testing::LayerBytes;
using testing::NoiseImage;
using testing::RunEffect;

// A module whose routine writes opaque white 40 pixels past every side of
// its area.
tplgsdk spillsdk;
tplgdata spilldescriptor;
int32_t spilldone = 1;
void SpillRoutine(int32_t n) {
  tplginfo* r = spillsdk.instance[n];
  std::vector<uint8_t> row(size_t(r->x2 - r->x1 + 81) * 4, 255);
  for (size_t t = 3; t < row.size(); t += 4) row[t] = 0;
  for (int32_t y = r->y1 - 40; y <= r->y2 + 40; ++y)
    spillsdk.putrow(r->image, 1, r->x1 - 40, y, r->x2 + 40, row.data());
  spilldone = 1;
}
void SpillMain(int32_t message, int32_t n) {
  if (!sdkinit(&spillsdk, n)) return;
  if (message == plgmsgstart) {
    spilldone = 0;
    spillsdk.startworker(SpillRoutine, n);
  }
}
void SpillStep(int32_t* done, int32_t) { *done = spilldone; }
void SpillQuery(int32_t* count, tplgdata** first) {
  PluginDescribe(&spillsdk, &spilldescriptor, plgkindeffect, "Spill", "Test", 0, 1, SpillMain,
                 SpillStep, "");
  *count = 1;
  *first = &spilldescriptor;
}

class PreviewTest : public testing::PluginHostFixture {
 protected:
  void SetUp() override {
    PluginHostFixture::SetUp();
    HistoryUnitInit();
    effectopacity = 100;
    effectchannel = 1;
    ignoreselection = allowoverflow = 0;
  }
  void TearDown() override {
    if (dialogeffect >= 1 && dialogeffect <= effectcount && effects[dialogeffect])
      FreePluginParams(effects[dialogeffect]->info);
    EndEffectPreview();
    dialogeffect = 0;
    effectopacity = 100;
    PluginHostFixture::TearDown();
  }
  // The dialog's state for effect e on image: its list asked for.
  void Open(int32_t e, int32_t image) {
    dialogeffect = e;
    PrepareEffectRecord(e, image);
    effects[e]->info.operation = plgopparams;
    runeffect_dll(e);
    StartEffectPreview(image, 0);
  }
  // The picture's pixel at column c, row r.
  std::vector<uint8_t> Shown(int32_t c, int32_t r) {
    const uint8_t* p = previewpicture.data() + (size_t(r) * previewwidth + size_t(c)) * 3;
    return {p[0], p[1], p[2]};
  }
  static std::vector<uint8_t> Pixel(const std::vector<uint8_t>& layer, int32_t width, int32_t x,
                                    int32_t y) {
    const uint8_t* p = layer.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
    return {p[0], p[1], p[2]};
  }
};

TEST(PreviewZoom, LabelsAgreeWithTheSamplingAndCornersFallOnIt) {
  struct {
    int32_t step, factor;
    const char* label;
  } steps[] = {{0, 1, "100%"}, {2, 2, "50%"}, {4, 4, "25%"}, {6, 8, "12.5%"}, {8, 16, "6.25%"}};
  for (const auto& s : steps) {
    EXPECT_EQ(PreviewSampling(s.step), s.factor) << s.step;
    EXPECT_EQ(PreviewZoomLabel(s.step), s.label) << s.step;
  }
  struct {
    int32_t cx, cy, step, x, y;
  } corners[] = {{101, 101, 2, -118, -98},
                 {150, 130, 0, 40, 30},
                 {500, 400, 6, -376, -400},
                 {150, 130, 8, -1600, -1456}};
  for (const auto& c : corners) {
    int32_t x = 0, y = 0;
    PreviewCorner(c.cx, c.cy, c.step, x, y);
    EXPECT_EQ(x, c.x) << c.cx << " step " << c.step;
    EXPECT_EQ(y, c.y) << c.cy << " step " << c.step;
  }
}

TEST_F(PreviewTest, ShowsTheLayerOrTheResultAndGivesTheLayerBack) {
  const int32_t gauss = FindEffectById(EffectId("Gaussian blur").substr(1));
  const int32_t image = NoiseImage(300, 260, colormodergb, 4, true);
  Open(gauss, image);
  const std::vector<uint8_t> before = LayerBytes(image);

  // 100%: the corner (40, 30), every pixel.
  PreviewEffect(0);
  ASSERT_EQ(previewpicture.size(), size_t(previewwidth) * previewheight * 3);
  for (const auto& at : {std::pair{0, 0}, std::pair{219, 199}, std::pair{17, 120}})
    EXPECT_EQ(Shown(at.first, at.second), Pixel(before, 300, 40 + at.first, 30 + at.second));
  const std::vector<uint8_t> plain = previewpicture;

  for (const int32_t opacity : {100, 50}) {
    effectopacity = opacity;
    PreviewEffect(1);
    EXPECT_NE(previewpicture, plain) << opacity;
    EXPECT_TRUE(LayerBytes(image) == before) << opacity;
    EXPECT_EQ(runningeffects[image].running.load(), 0);
  }
  EXPECT_EQ(histories[image].count, 0);  // no undo step for a preview

  // 6.25%: every 16th pixel from (-1600, -1456); outside the layer the
  // chequerboard.
  previewzoom = 8;
  PreviewEffect(0);
  EXPECT_EQ(Shown(0, 0), (std::vector<uint8_t>{192, 192, 192}));
  EXPECT_EQ(Shown(4, 0), (std::vector<uint8_t>{255, 255, 255}));
  EXPECT_EQ(Shown(100, 91), Pixel(before, 300, 0, 0));
  EXPECT_EQ(Shown(101, 92), Pixel(before, 300, 16, 16));
}

TEST_F(PreviewTest, AWholePicturePreviewWorksOnAScaledDownCopy) {
  const int32_t gauss = FindEffectById(EffectId("Gaussian blur").substr(1));
  // The smallest whole factor that fits the picture into the box, its
  // proportions kept; a picture the box holds is copied as it is.
  const struct {
    int32_t width, height, scale, copyw, copyh;
  } sizes[] = {{300, 200, 2, 150, 100},  {1000, 800, 5, 200, 160}, {220, 200, 1, 220, 200},
               {1200, 800, 6, 200, 134}, {96, 64, 1, 96, 64},      {221, 50, 2, 111, 25}};
  for (const auto& c : sizes) {
    const int32_t image = NoiseImage(c.width, c.height, colormodergb, 9, false);
    const std::vector<uint8_t> source = LayerBytes(image);
    const int32_t made = CreatePreviewLayer(image, 1, gauss, previewwidth, previewheight);
    ASSERT_EQ(made, 2) << c.width;
    const timage& img = images[image];
    EXPECT_EQ(img.currentlayer, 2);
    EXPECT_EQ(img.layers[1].visible, 0);
    EXPECT_EQ(img.layers[1].x, 0);
    EXPECT_EQ(img.layers[1].width, c.copyw) << c.width;
    EXPECT_EQ(img.layers[1].height, c.copyh) << c.width;
    EXPECT_EQ(effects[gauss]->info.scale, c.scale) << c.width;
    // The pixel at (c, r) is the mean of the four samples f / 2 apart,
    // rounded half up: at factor 1 the source pixel itself.
    const int32_t f = c.scale, half = f / 2;
    const int32_t w = img.layers[1].width, h = img.layers[1].height;
    std::vector<uint8_t> copy(size_t(w) * h * 4);
    for (int32_t y = 0; y < h; ++y)
      MemoryRowRead(0, y, w * 4 - 1, img.layers[1].pixels, &copy[size_t(y) * w * 4]);
    if (f == 1) { EXPECT_TRUE(copy == source) << c.width; }
    for (const auto& at : {std::pair{0, 0}, std::pair{w - 1, h - 1}, std::pair{w / 2, h / 3}}) {
      const int32_t y0 = std::min(at.second * f, c.height - 1);
      const int32_t x0 = std::min(at.first * f, c.width - 1);
      const int32_t y1 = std::min(y0 + half, c.height - 1), x1 = std::min(x0 + half, c.width - 1);
      for (int32_t k = 0; k < 4; ++k) {
        auto at4 = [&](int32_t x, int32_t y) {
          return int32_t(source[(size_t(y) * size_t(c.width) + size_t(x)) * 4 + size_t(k)]);
        };
        const int32_t sum = at4(x0, y0) + at4(x1, y0) + at4(x0, y1) + at4(x1, y1);
        EXPECT_EQ(copy[(size_t(at.second) * w + size_t(at.first)) * 4 + size_t(k)],
                  int32_t(std::floor(sum * 0.25 + 0.5)))
            << c.width << " at " << at.first << "," << at.second << " byte " << k;
      }
    }
    DeletePreviewLayer(image, made, gauss);
    EXPECT_EQ(img.layercount, 1);
    EXPECT_EQ(img.currentlayer, 1);
    EXPECT_EQ(effects[gauss]->info.scale, 1);
    EXPECT_TRUE(LayerBytes(image) == source);
    DestroyImage(image);
  }
}

// An opaque picture of smooth ramps: scaled down, it is still itself.
int32_t RampImage(int32_t width, int32_t height) {
  const int32_t image = CreateImage(width, height, "ramps", 72.0f, 2, colormodergb);
  std::vector<uint8_t> row(size_t(width) * 4);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = &row[size_t(x) * 4];
      p[0] = uint8_t(x * 255 / (width - 1));
      p[1] = uint8_t(y * 255 / (height - 1));
      p[2] = uint8_t((x + y) * 255 / (width + height - 2));
      p[3] = 0;
    }
    LayerRowPut(image, 1, 0, y, width - 1, row.data());
  }
  return image;
}

// What the box of a whole-picture effect shows is what OK gives: on a
// picture the box holds, the run's pixels themselves, in the middle of the
// box (not a stretched copy with the effect in its corner); on a picture
// twice that size, the run's result scaled down, its distances in pixels
// scaled with the copy.
TEST_F(PreviewTest, AWholePicturePreviewShowsWhatTheRunGives) {
  const char* names[] = {"Twirl",     "Blinds",        "Radial blur",
                         "Zoom blur", "Water ripples", "Lens flare"};
  // 120 x 80 fits the box; twice that is copied at half its size.
  constexpr int32_t bw = 120, bh = 80;
  for (const int32_t f : {1, 2}) {
    for (const char* name : names) {
      const int32_t e = FindEffectById(EffectId(name).substr(1));
      ASSERT_NE(e, 0) << name;
      const int32_t w = bw * f, h = bh * f;
      const int32_t image = RampImage(w, h);
      Open(e, image);
      const int32_t made = CreatePreviewLayer(image, 1, e, previewwidth, previewheight);
      ASSERT_EQ(made, 2);
      effects[e]->info.layer = made;
      PreviewEffect(1);
      ASSERT_FALSE(previewpicture.empty()) << name;
      const std::vector<uint8_t> shown = previewpicture;
      DeletePreviewLayer(image, made, e);
      FreePluginParams(effects[e]->info);
      tplginfo run{};
      RunEffect(run, EffectId(name), image, 0, 0, w - 1, h - 1, nullptr);
      FreePluginParams(run);
      const std::vector<uint8_t> result = LayerBytes(image);
      DestroyImage(image);
      // The copy sits in the middle of the box.
      const int32_t ox = (previewwidth - bw) / 2, oy = (previewheight - bh) / 2;
      int64_t off = 0, total = 0;
      for (int32_t r = 0; r < bh; ++r)
        for (int32_t c = 0; c < bw; ++c)
          for (int32_t k = 0; k < 3; ++k) {
            int32_t sum = 0;
            for (int32_t j = 0; j < f; ++j)
              for (int32_t i = 0; i < f; ++i)
                sum += result[((size_t(r) * f + j) * size_t(w) + size_t(c) * f + i) * 4 + k];
            const int32_t want = (sum + f * f / 2) / (f * f);
            const int32_t got = shown[((size_t(oy + r)) * previewwidth + size_t(ox + c)) * 3 + k];
            if (f == 1) { ASSERT_EQ(got, want) << name << " at " << c << "," << r; }
            off += std::abs(got - want), ++total;
          }
      // Scaled down the run and its preview may part by a level or a few
      // where an edge falls between the samples.
      EXPECT_LT(double(off) / double(total), 4.0) << name << " at factor " << f;
      // The box around the copy shows the chequerboard.
      EXPECT_EQ(shown[0], 192) << name;
    }
  }
}

TEST_F(PreviewTest, WritesPastTheMarginDoNotStayInTheLayer) {
  EffectId("");
  RegisterPluginModule(SpillQuery);
  const int32_t spill = effectcount;
  const int32_t image = NoiseImage(400, 360, colormodergb, 9, true);
  Open(spill, image);
  const std::vector<uint8_t> before = LayerBytes(image);
  PreviewEffect(1);
  EXPECT_TRUE(LayerBytes(image) == before);
  // The area itself showed the module's white.
  EXPECT_EQ(Shown(0, 0), (std::vector<uint8_t>{255, 255, 255}));
  EXPECT_EQ(Shown(219, 199), (std::vector<uint8_t>{255, 255, 255}));
}

}  // namespace
}  // namespace tobra
