// Animation conversions: every layer flattened onto the background colour
// in its own layout, masks dropped, frames named; back to an image every
// layer visible and opaque; Duplicate all frames in either order. Each is
// one undo step.
#include "commands/animconvert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/tests/document_support.h"
#include "system/commandtable.h"
#include "tools/paintcolor.h"

namespace tobra {
namespace {

using testsupport::Pixel;

class AnimConvert : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    proc1_init();
    AnimConvertCommandsInit();
    // Colour 2 is the background that layers are flattened onto.
    SetPaintColorRGB(2, 255, 255, 255);
    framesorderquestionhook = [](const std::string& text) {
      asked = text;
      return swap;
    };
  }
  // Undoes SetUp in reverse: the hook goes first, and the histories of the images in made are
  // erased before the base fixture is torn down.
  void TearDown() override {
    framesorderquestionhook = nullptr;
    for (int32_t id : made) EraseHistory(id);
    proc1_done();
    DocumentFixture::TearDown();
  }
  // Reads pixel x of the layer's first row as raw bytes; x is a column within the layer, not the
  // image.
  std::vector<uint8_t> At(int32_t image, int32_t layer, int32_t x) {
    const int32_t ps = images[image].pixelsize;
    std::vector<uint8_t> p(static_cast<size_t>(ps));
    MemoryRead(Layer(images[image], layer).pixels, int64_t(x) * ps, p.data(), ps);
    return p;
  }
  bool Undo(int32_t image) {
    int32_t a, b, c, d;
    return Back(image, a, b, c, d);
  }
  // Static because the hook's lambda captures nothing. The values outlive a single test, so a test
  // that depends on swap sets it first.
  static inline bool swap = false;
  static inline std::string asked;
};

// A pixel at transparency 128 over the white background, one per layout,
// with what it must become (opaque); an opaque pixel stays, a clear one
// becomes the background.
TEST_F(AnimConvert, ToAnimationFlattensEveryLayoutOntoTheBackground) {
  // The expected value is (colour * 127 + background * 128) / 255. Over white, an RGB channel of 0
  // becomes 128 and one of 255 stays. Lab b of 255 over 128 gives 127 + 64.25, rounded to 191.
  // White is 0 in CMYK, so 255 drops to 127. In 16 bits, 0 becomes 65535 * 128 / 255 = 32896.
  const struct {
    int32_t mode, chsize;
    std::vector<double> colour, flat;
  } cases[] = {
      {colormodergb, 1, {255, 0, 0}, {255, 128, 128}},
      {colormodelab, 1, {0, 0, 255}, {128, 64, 191}},
      {colormodecmyk, 1, {255, 0, 0, 0}, {127, 0, 0, 0}},
      {colormodegrey, 1, {0}, {128}},
      {colormodergb, 2, {65535, 0, 0}, {65535, 32896, 32896}},
      {colormodegrey, 2, {0}, {32896}},
      {colormodelab, 2, {0, 0, 65535}, {32896, 16513, 49152}},
      {colormodecmyk, 2, {65535, 0, 0, 0}, {32639, 0, 0, 0}},
      {colormodehdr, 4, {1.0, 0.0, 0.0}, {1.0, 128.0 / 255.0, 128.0 / 255.0}},
  };
  for (const auto& c : cases) {
    // Set anew for each case, since a Lab case leaves its own white behind.
    SetPaintColorRGB(2, 255, 255, 255);
    if (c.mode == colormodelab) {
      // Lab white as such: the RGB to Lab transform needs colour management.
      coloruniv white{};
      // Full lightness, with a and b at 128, their neutral middle.
      white.lab8 = {255, 128, 128, 0};
      SetPaintColor(2, white, colormodelab);
    }
    const int32_t id = NewImage(3, 1, c.mode, c.chsize);
    const int32_t k = AddLayer(id, 3, 1, 0, 0, Pixel(c.mode, c.chsize, c.colour, 0));
    const std::vector<uint8_t> opaque = At(id, k, 0);
    const std::vector<uint8_t> half = Pixel(c.mode, c.chsize, c.colour, 128);
    const std::vector<uint8_t> clear = Pixel(c.mode, c.chsize, c.colour, 255);
    // The layer starts out filled with the opaque pixel. This overwrites pixel 1 with the half
    // transparent one, and the next write puts the clear one at pixel 2, so pixel 0 stays opaque.
    MemoryWrite(half.data(), int64_t(half.size()), Layer(images[id], k).pixels,
                int64_t(half.size()));
    MemoryWrite(clear.data(), int64_t(clear.size()), Layer(images[id], k).pixels,
                2 * int64_t(clear.size()));
    coloruniv bg{};
    GetPaintColorPixel(2, c.mode, c.chsize, bg);
    std::vector<uint8_t> white(half.size());
    std::memcpy(white.data(), &bg, white.size());
    // The expected background pixel must be opaque whatever transparency the paint colour carries.
    white[size_t(pixellayouts[PixelLayoutIndex(c.mode, c.chsize)].transparency)] = 0;
    ASSERT_TRUE(RunCommand("convert_image_anim", id));
    const std::string what = std::to_string(c.mode) + "/" + std::to_string(c.chsize);
    EXPECT_NE(images[id].animation, 0);
    EXPECT_EQ(At(id, k, 0), opaque) << what;
    EXPECT_EQ(At(id, k, 1), Pixel(c.mode, c.chsize, c.flat, 0)) << what;
    EXPECT_EQ(At(id, k, 2), white) << what;
    EXPECT_STREQ(Layer(images[id], k).name, "Frame 1");
    // A single undo must bring back both the animation flag and the old pixels.
    ASSERT_TRUE(Undo(id));
    EXPECT_EQ(images[id].animation, 0);
    EXPECT_EQ(At(id, k, 1), half) << what;
  }
}

TEST_F(AnimConvert, MasksGoAndBackToAnImageEveryLayerIsVisibleAndOpaque) {
  const int32_t id = NewImage(4, 4, colormodergb);
  AddLayer(id, 4, 4, 0, 0, {1, 2, 3, 0});
  const int32_t top = AddLayer(id, 2, 2, 1, 1, {9, 9, 9, 0});
  tlayer& l = Layer(images[id], top);
  // Four bytes in rows of two, matching the 2 x 2 layer.
  ASSERT_EQ(AllocateMemory(l.mask, 4, 2), 1);
  l.maskpresent = l.maskenabled = 1;
  // Hidden and partly transparent beforehand, so the way back to an image has something to reset.
  l.visible = 0;
  l.transparency = 100;
  ASSERT_TRUE(RunCommand("convert_image_anim", id));
  EXPECT_EQ(Layer(images[id], top).maskpresent, 0);
  EXPECT_STREQ(Layer(images[id], 2).name, "Frame 2");
  // The same command converts in the other direction when the image is already an animation.
  ASSERT_TRUE(RunCommand("convert_image_anim", id));
  EXPECT_EQ(images[id].animation, 0);
  EXPECT_STREQ(Layer(images[id], 1).name, "Background");
  EXPECT_STREQ(Layer(images[id], 2).name, "Layer 2");
  EXPECT_EQ(Layer(images[id], 2).visible, 1);
  EXPECT_EQ(Layer(images[id], 2).transparency, 0);
  // One undo for each conversion; the mask was dropped by the first, so it takes both to get it
  // back.
  ASSERT_TRUE(Undo(id));
  ASSERT_TRUE(Undo(id));
  EXPECT_EQ(Layer(images[id], top).maskpresent, 1) << "the mask is back";
  EXPECT_EQ(Layer(images[id], top).visible, 0);
}

// Frames 1, 2, 3 (told apart by their red) become 1, 2, 3, 3, 2, 1 with Yes
// and 1, 2, 3, 1, 2, 3 with No; one undo step takes the copies away.
TEST_F(AnimConvert, DuplicateAllFramesInEitherOrderIsOneUndoStep) {
  for (bool yes : {true, false}) {
    const int32_t id = NewImage(2, 2, colormodergb);
    for (uint8_t f = 1; f <= 3; ++f) AddLayer(id, 2, 2, 0, 0, {f, 0, 0, 0});
    // Set directly instead of through the conversion command, which would add an undo step of its
    // own.
    images[id].animation = 1;
    // The middle frame is current, yet the copies are expected after the last frame.
    images[id].currentlayer = 2;
    swap = yes;
    const int32_t steps = histories[id].count;
    ASSERT_TRUE(RunCommand("duplicateanimation", id));
    EXPECT_EQ(asked, "Do you want to swap frame order in animation copy ?");
    std::vector<int32_t> order;
    for (int32_t n = 1; n <= images[id].layercount; ++n) order.push_back(At(id, n, 0)[0]);
    const std::vector<int32_t> want =
        yes ? std::vector<int32_t>{1, 2, 3, 3, 2, 1} : std::vector<int32_t>{1, 2, 3, 1, 2, 3};
    EXPECT_EQ(order, want);
    ASSERT_TRUE(Undo(id));
    // The count is back at its value from before the command, so all three copies were one step.
    EXPECT_EQ(histories[id].count, steps);
    EXPECT_EQ(images[id].layercount, 3);
  }
  const int32_t still = NewImage(2, 2, colormodergb);
  AddLayer(still, 2, 2, 0, 0, {1, 0, 0, 0});
  EXPECT_FALSE(RunCommand("duplicateanimation", still)) << "not an animation";
  // Calls the function without the command table, so its own check for an animation is tested too.
  duplicateanimation(still);
  EXPECT_EQ(images[still].layercount, 1);
}

}  // namespace
}  // namespace tobra
