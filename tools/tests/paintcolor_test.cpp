// The paint colours in every model, and as pixels of every model and depth.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/tests/document_support.h"
#include "platform/core/caspeno_tables.h"
#include "tools/paintcolor.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

class PaintColors : public ::testing::Test {
 protected:
  void SetUp() override {
    InitBlendTables();
    PrecalcMulTables();
  }
};

TEST_F(PaintColors, RgbFillsEveryModel) {
  SetPaintColorRGB(1, 255, 128, 0);
  const tpaintcolor& c = ForegroundColor;
  EXPECT_EQ(c.rgb.rgb8.red, 255);
  EXPECT_EQ(c.rgb.rgb8.green, 128);
  EXPECT_EQ(c.rgb.rgb8.blue, 0);
  EXPECT_EQ(c.grey.grey8.grey, 127);
  EXPECT_FLOAT_EQ(c.hdr.rgbf.red, 1.0f);
  EXPECT_NEAR(c.hdr.rgbf.green, 0.50196f, 1e-5);
  EXPECT_EQ(c.cmyk.cmyk8.cyan, 0);
  EXPECT_EQ(c.cmyk.cmyk8.magenta, 127);
  EXPECT_EQ(c.cmyk.cmyk8.yellow, 255);
  EXPECT_EQ(c.cmyk.cmyk8.black, 0);
  EXPECT_EQ(c.rgb.rgb8.transparency, 0);
  EXPECT_EQ(ColorPanelValues[0], 255);
  EXPECT_EQ(ColorPanelValues[1], 128);
  EXPECT_EQ(ColorPanelValues[2], 0);
  SetPaintColorRGB(3, 1, 2, 3);  // no such slot
  EXPECT_EQ(ForegroundColor.rgb.rgb8.red, 255);
}

// Colours set while the transforms are still being made get their Lab part
// when read, the same bytes as one converted at once; swapping carries it.
TEST_F(PaintColors, LabSetDuringStartUpReadsAsConvertedAtOnce) {
  InitColorManagement();
  SetPaintColorRGB(1, 200, 40, 90);
  SetPaintColorRGB(2, 10, 220, 30);
  SwapColors();
  coloruniv fore{}, back{};
  GetPaintColorPixel(1, paintmodellab, 1, fore);
  GetPaintColorPixel(2, paintmodellab, 1, back);
  uint8_t l, a, b;
  ASSERT_TRUE(RgbToLabPixel(10, 220, 30, l, a, b));
  EXPECT_EQ(fore.lab8.l, l);
  EXPECT_EQ(fore.lab8.a, a);
  EXPECT_EQ(fore.lab8.b, b);
  ASSERT_TRUE(RgbToLabPixel(200, 40, 90, l, a, b));
  EXPECT_EQ(back.lab8.l, l);
  EXPECT_EQ(back.lab8.a, a);
  EXPECT_EQ(back.lab8.b, b);
  DoneColorManagement();
  // Without colour management the Lab part is black.
  SetPaintColorRGB(1, 200, 40, 90);
  GetPaintColorPixel(1, paintmodellab, 1, fore);
  EXPECT_EQ(fore.lab8.l, 0);
  EXPECT_EQ(fore.lab8.a, 128);
}

// Readers of the other parts never wait for the transforms: the start-up
// reads the RGB part (gradient stops, the colour panel) while they are
// still being made. The maker is held until the reads are done; a read that
// waited for it would find it held and release it only by the time-out.
std::mutex makerlock;
std::condition_variable makercv;
bool makerreleased = false, makertimedout = false;

TEST_F(PaintColors, OtherPartsThanLabDoNotWaitForTheTransforms) {
  makerreleased = makertimedout = false;
  transformmakerhook = [] {
    std::unique_lock<std::mutex> g(makerlock);
    makertimedout = !makercv.wait_for(g, std::chrono::seconds(5), [] { return makerreleased; });
  };
  InitColorManagement();
  PaintColorUnitInit();  // the gradient colours follow the paint colours
  SetPaintColorRGB(1, 200, 40, 90);
  SetPaintColorRGB(2, 10, 220, 30);
  for (const int32_t model :
       {paintmodelrgb, paintmodelcmyk, paintmodelgrey, paintmodelhdr, paintmodelhsv}) {
    coloruniv c{};
    GetPaintColorPixel(1, model, 1, c);
    GetPaintColorPixel(2, model, 2, c);
    EXPECT_EQ(&PaintColorForModel(1, model), &ForegroundColor);
  }
  coloruniv rgb{};
  GetPaintColorPixel(2, paintmodelrgb, 1, rgb);
  EXPECT_EQ(rgb.rgb8.green, 220);
  EXPECT_FALSE(ColorTransformsReady());
  {
    std::lock_guard<std::mutex> g(makerlock);
    makerreleased = true;
  }
  makercv.notify_all();
  // The Lab part then is the converted one.
  coloruniv lab{};
  GetPaintColorPixel(1, paintmodellab, 1, lab);
  EXPECT_FALSE(makertimedout);
  uint8_t l, a, b;
  ASSERT_TRUE(RgbToLabPixel(200, 40, 90, l, a, b));
  EXPECT_EQ(lab.lab8.l, l);
  EXPECT_EQ(lab.lab8.a, a);
  EXPECT_EQ(lab.lab8.b, b);
  DoneColorManagement();
  transformmakerhook = nullptr;
  paintcolorsavehook = nullptr;
}

TEST_F(PaintColors, HdrIsLimitedAndRoundedToEven) {
  coloruniv h{};
  h.rgbf.red = 1.5f, h.rgbf.green = 0.5f, h.rgbf.blue = 0.0f;
  SetPaintColor(2, h, paintmodelhdr);
  EXPECT_EQ(BackgroundPaintColor.rgb.rgb8.red, 255);
  EXPECT_EQ(BackgroundPaintColor.rgb.rgb8.green, 128);
  EXPECT_EQ(BackgroundPaintColor.rgb.rgb8.blue, 0);
  EXPECT_FLOAT_EQ(BackgroundPaintColor.hdr.rgbf.red, 1.5f);
}

TEST_F(PaintColors, PixelsOfEveryDepth) {
  SetPaintColorRGB(1, 255, 128, 0);
  coloruniv p;
  GetPaintColorPixel(1, paintmodelrgb, 2, p);
  EXPECT_EQ(p.rgb16.red, 65535);
  EXPECT_EQ(p.rgb16.green, 32896);
  EXPECT_EQ(p.rgb16.blue, 0);
  EXPECT_EQ(p.rgb16.transparency, 0);
  GetPaintColorPixel(1, paintmodelgrey, 1, p);
  EXPECT_EQ(p.grey8.grey, 127);
  EXPECT_EQ(p.grey8.transparency, 0);
  GetPaintColorPixel(1, paintmodelgrey, 2, p);
  EXPECT_EQ(p.grey16.grey, 127 * 257);
  EXPECT_EQ(p.grey16.transparency, 0);

  const uint16_t picked[4] = {65535, 32896, 257, 0};
  SetPaintColorFromPixel(1, picked, paintmodelrgb, 2);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.red, 255);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.green, 128);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.blue, 1);
}

TEST_F(PaintColors, SavingTheConfigurationRecordsThePaintColours) {
  PaintColorUnitInit();
  ASSERT_NE(paintcolorsavehook, nullptr);
  SetPaintColorRGB(1, 10, 20, 30);
  SetPaintColorRGB(2, 200, 100, 0);
  paintcolorsavehook();
  EXPECT_EQ(std::vector<int32_t>(ActiveColor, ActiveColor + 3), std::vector<int32_t>({10, 20, 30}));
  EXPECT_EQ(std::vector<int32_t>(ActiveBackgroundColor, ActiveBackgroundColor + 3),
            std::vector<int32_t>({200, 100, 0}));
  paintcolorsavehook = nullptr;
}

TEST_F(PaintColors, PackAndUnpackRestoreTheFirstFourBytes) {
  uint8_t row[8 * 5];
  for (int32_t i = 0; i < 40; ++i) row[i] = uint8_t(i);
  uint8_t before[40];
  std::memcpy(before, row, 40);
  PackPixels8To4(row, 5);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(std::memcmp(row + 4 * i, before + 8 * i, 4), 0);
  UnpackPixels4To8(row, 5);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(std::memcmp(row + 8 * i, before + 8 * i, 4), 0);
}

// The background paint colour fills what is made with background content:
// a new image, a new layer of "Background" content, a new animation frame,
// and pixels read off a layer.
class BackgroundPaint : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    proc1_init();
    keptbackground = backgroundcolorhook;
    keptcolour = BackgroundPaintColor;
    keptforeground = ForegroundColor;
    keptstate = newlayerstate;
    PaintColorUnitInit();
    paintcolorsavehook = nullptr;
    layersactiveimagehook = [] { return active; };
    layersmessagehook = [](const std::string&) {};
  }
  void TearDown() override {
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) EraseHistory(id);
    layersactiveimagehook = nullptr;
    layersmessagehook = nullptr;
    backgroundcolorhook = keptbackground;
    BackgroundPaintColor = keptcolour;
    ForegroundColor = keptforeground;
    newlayerstate = keptstate;
    proc1_done();
    DocumentFixture::TearDown();
  }
  std::vector<uint8_t> FirstPixel(int32_t image, int32_t layer) {
    std::vector<uint8_t> p(size_t(images[image].pixelsize));
    MemoryRowRead(0, 0, images[image].pixelsize - 1, Layer(images[image], layer).pixels, p.data());
    return p;
  }
  static inline int32_t active = 0;
  void (*keptbackground)(uint8_t&, uint8_t&, uint8_t&) = nullptr;
  tpaintcolor keptcolour{}, keptforeground{};
  tnewlayerstate keptstate;
};

TEST_F(BackgroundPaint, NewImagesLayersAndFramesTakeTheBackgroundColour) {
  SetPaintColorRGB(2, 200, 100, 50);
  active = CreateImage(3, 2, "background", 72.0f, 1, colormodergb);
  ASSERT_NE(active, 0);
  EXPECT_EQ(FirstPixel(active, 1), (std::vector<uint8_t>{200, 100, 50, 0}));
  coloruniv outside{};
  LayerPixelGet(active, 1, -5, 0, outside);
  EXPECT_EQ(std::vector<uint8_t>(outside.ch8, outside.ch8 + 4),
            (std::vector<uint8_t>{200, 100, 50, 255}));

  // The New layer dialog's "Background" content.
  newlayerstate = tnewlayerstate{};
  newlayerstate.image = active;
  newlayerstate.content = 1;
  newlayerstate.name = "Filled";
  SetPaintColorRGB(2, 1, 2, 3);
  applynewlayer();
  ASSERT_EQ(images[active].layercount, 2);
  EXPECT_EQ(FirstPixel(active, 2), (std::vector<uint8_t>{1, 2, 3, 0}));

  images[active].animation = 1;  // a new frame is made with background content
  SetPaintColorRGB(2, 10, 20, 30);
  NewNormalLayer();
  ASSERT_EQ(images[active].layercount, 3);
  EXPECT_EQ(FirstPixel(active, 3), (std::vector<uint8_t>{10, 20, 30, 0}));

  // A grey image takes the colour's mean.
  const int32_t grey = CreateImage(3, 2, "grey", 72.0f, 1, colormodegrey);
  ASSERT_NE(grey, 0);
  EXPECT_EQ(FirstPixel(grey, 1), (std::vector<uint8_t>{20, 0}));
}

TEST(ToolSettings, SubModesStepAndDigitsSetPressure) {
  ToolSelection = 3;  // loaded from a file although no control offers it
  EXPECT_TRUE(StepToolSubMode(toolselection));
  EXPECT_EQ(ToolSelection, 4);
  ToolSelection = 5;
  StepToolSubMode(toolselection);
  EXPECT_EQ(ToolSelection, 7);
  ToolSelection = 8;
  StepToolSubMode(toolselection);
  EXPECT_EQ(ToolSelection, 1);
  ToolLine = 4;
  StepToolSubMode(toolline);
  EXPECT_EQ(ToolLine, 1);
  EXPECT_FALSE(StepToolSubMode(toolbrush));
  BrushFxCount = 4, BrushFxSeparator = 2, ToolBrushFX = 1;
  StepToolSubMode(toolbrushfx);
  EXPECT_EQ(ToolBrushFX, 3);
  EXPECT_TRUE(PressureFromDigitKey(0));
  EXPECT_EQ(BrushPressure, 100);
  PressureFromDigitKey(3);
  EXPECT_EQ(BrushPressure, 30);
  EXPECT_EQ(PercentToByte(50), 128);
  EXPECT_EQ(PercentToByte(10), 26);
  EXPECT_EQ(PercentToByte(100), 255);
}

// The Object select tool's sub-modes are chosen in the palette only: its key
// has no mode cycle.
TEST(ToolSettings, TheObjectSelectKeyLeavesItsSubMode) {
  ToolObject = 2;
  EXPECT_FALSE(StepToolSubMode(toolobject));
  EXPECT_EQ(ToolObject, 2);
  EXPECT_EQ(NextToolMode(toolobject, 2), 2);
  EXPECT_EQ(ToolOfLetter('m'), toolobject);
}

}  // namespace
}  // namespace tobra
