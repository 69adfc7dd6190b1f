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
  // Scale and half-steps from the source's width and height.
  const struct {
    int32_t width, height, scale;
  } sizes[] = {{300, 200, 1}, {1000, 800, 5}, {220, 200, 1}};
  for (const auto& c : sizes) {
    const int32_t image = NoiseImage(c.width, c.height, colormodergb, 9, false);
    const std::vector<uint8_t> source = LayerBytes(image);
    const int32_t made = CreatePreviewLayer(image, 1, gauss, previewwidth, previewheight);
    ASSERT_EQ(made, 2) << c.width;
    const timage& img = images[image];
    EXPECT_EQ(img.currentlayer, 2);
    EXPECT_EQ(img.layers[1].visible, 0);
    EXPECT_EQ(img.layers[1].x, 0);
    EXPECT_EQ(img.layers[1].width, previewwidth);
    EXPECT_EQ(effects[gauss]->info.scale, c.scale) << c.width;
    // The pixel at (c, r) is the mean of the four samples, rounded half up.
    const double fx = double(c.width) / previewwidth, fy = double(c.height) / previewheight;
    const int32_t hx = int32_t(std::floor(fx / 2 + 0.5)), hy = int32_t(std::floor(fy / 2 + 0.5));
    std::vector<uint8_t> copy(size_t(previewwidth) * previewheight * 4);
    for (int32_t y = 0; y < previewheight; ++y)
      MemoryRowRead(0, y, previewwidth * 4 - 1, img.layers[1].pixels,
                    &copy[size_t(y) * previewwidth * 4]);
    for (const auto& at : {std::pair{0, 0}, std::pair{219, 199}, std::pair{101, 57}}) {
      const int32_t y0 = std::min(int32_t(std::floor(at.second * fy + 0.5)), c.height - 1);
      const int32_t x0 = std::min(int32_t(std::floor(at.first * fx + 0.5)), c.width - 1);
      const int32_t y1 = std::min(y0 + hy, c.height - 1), x1 = std::min(x0 + hx, c.width - 1);
      for (int32_t k = 0; k < 4; ++k) {
        auto at4 = [&](int32_t x, int32_t y) {
          return int32_t(source[(size_t(y) * size_t(c.width) + size_t(x)) * 4 + size_t(k)]);
        };
        const int32_t sum = at4(x0, y0) + at4(x1, y0) + at4(x0, y1) + at4(x1, y1);
        EXPECT_EQ(copy[(size_t(at.second) * previewwidth + size_t(at.first)) * 4 + size_t(k)],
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
