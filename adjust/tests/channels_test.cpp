// Channel inverts: the per-pixel rules' edge cases, undo, the selection and
// the refusal of layouts other than 8-bit RGB.
#include "adjust/channels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adjust/adjust.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/tests/composite_support.h"
#include "image/tests/document_support.h"

namespace tobra {
namespace {

using testsupport::Pixel;

// A global, because the message hook is a plain function pointer and its lambda can't capture the
// fixture. SetUp empties it, so each test sees only its own messages.
std::vector<std::string> told;

class ChannelsTest : public testsupport::ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    told.clear();
    // The hook in place is kept before it is replaced, so that TearDown can put it back. Otherwise
    // later tests would go on writing to told.
    keptmessage = adjustmessagehook;
    adjustmessagehook = [](const std::string& text) { told.push_back(text); };
  }
  void TearDown() override {
    for (int32_t id : made) EraseHistory(id);
    adjustmessagehook = keptmessage;
    ImageFixture::TearDown();
  }
  // Reads the layer into one block without gaps, row after row. The 4 bytes per pixel are fixed,
  // so it suits 8-bit RGB layers only.
  std::vector<uint8_t> Pixels(int32_t image, int32_t layer) {
    const tlayer& l = Layer(images[image], layer);
    std::vector<uint8_t> out(size_t(l.width) * l.height * 4);
    for (int32_t y = 0; y < l.height; ++y)
      MemoryRowRead(0, y, l.width * 4 - 1, l.pixels, &out[size_t(y) * l.width * 4]);
    return out;
  }
  void (*keptmessage)(const std::string&) = nullptr;
};

TEST(InvertPixel, EdgeCasesOfEachForm) {
  // The channel number picks the rule. For 4 only the last byte changes, 0 to 255. For 6 the
  // second byte is 510 * 100 = 51000 shifted right by 16, which is 0, so the integer arithmetic
  // leaves a pure red.
  const struct {
    int32_t channel;
    std::vector<uint8_t> in, out;
  } cases[] = {
      {1, {10, 20, 30, 5}, {245, 20, 30, 5}},
      {4, {10, 20, 30, 0}, {10, 20, 30, 255}},
      {6, {100, 100, 100, 0}, {100, uint8_t((510 * 100) >> 16), 0, 0}},  // grey: saturated red
      {7, {0, 0, 0, 9}, {255, 255, 255, 9}},                             // black to white
      {11, {255, 255, 255, 0}, {0, 0, 0, 0}},                            // white to black
      {8, {255, 255, 255, 0}, {0, 255, 255, 0}},                         // full cyan ink
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> p = c.in;
    InvertPixelChannel(p.data(), c.channel);
    EXPECT_EQ(p, c.out) << c.channel;
  }
  // Every stored channel twice is the pixel again.
  for (int32_t channel = 1; channel <= 4; ++channel) {
    // Four different bytes, so touching a wrong one is seen. Inverting twice gives 255 - (255 - v)
    // = v, which needs no tolerance.
    std::vector<uint8_t> p = {1, 2, 3, 4};
    InvertPixelChannel(p.data(), channel);
    InvertPixelChannel(p.data(), channel);
    EXPECT_EQ(p, (std::vector<uint8_t>{1, 2, 3, 4})) << channel;
  }
}

TEST_F(ChannelsTest, EveryLayerOrTheCurrentOneAsOneUndoStep) {
  const int32_t image = NewImage(4, 3, colormodergb);
  AddLayer(image, 4, 3, 0, 0, Pixel(1, 1, {10, 20, 30}, 0));
  AddLayer(image, 2, 2, 1, 1, Pixel(1, 1, {50, 60, 70}, 0));
  images[image].currentlayer = 2;
  const std::vector<uint8_t> one = Pixels(image, 1), two = Pixels(image, 2);
  // A second argument of 1 inverts every layer, and the third is the channel: 10 becomes 245 in
  // layer 1 and 50 becomes 205 in layer 2. Both changes must share one history entry, so the
  // single Back below has to restore both layers.
  channel_invert(image, 1, 1);
  EXPECT_EQ(Pixels(image, 1)[0], 245);
  EXPECT_EQ(Pixels(image, 2)[0], 205);
  EXPECT_EQ(histories[image].count, 1);
  int32_t x1, y1, x2, y2;
  ASSERT_TRUE(Back(image, x1, y1, x2, y2));
  EXPECT_EQ(Pixels(image, 1), one);
  EXPECT_EQ(Pixels(image, 2), two);
  channel_invert(image, 0, 3);  // the current layer only
  EXPECT_EQ(Pixels(image, 1), one);
  EXPECT_EQ(Pixels(image, 2)[2], 255 - 70);
  EXPECT_TRUE(told.empty());
}

TEST_F(ChannelsTest, OtherLayoutsAreRefusedUntouched) {
  const int32_t image = NewImage(2, 2, colormodecmyk);
  AddLayer(image, 2, 2, 0, 0, Pixel(3, 1, {1, 2, 3, 4}, 0));
  channel_invert(image, 1, 1);
  EXPECT_EQ(told, (std::vector<std::string>{"This feature is only for 8-bit RGB images."}));
  // An empty history shows that the refusal comes before any undo step is stored; a step for
  // nothing would make the user's next undo seem to do nothing.
  EXPECT_EQ(histories[image].count, 0);
}

class SplitTest : public testsupport::DocumentFixture {
 protected:
  // Images made by the tested functions are collected in extra and destroyed here. The inuse test
  // skips those that are already gone.
  void TearDown() override {
    for (int32_t id : extra)
      if (images[id].inuse) DestroyImage(id);
    DocumentFixture::TearDown();
  }
  std::vector<int32_t> extra;
};

TEST_F(SplitTest, EachChannelBecomesANamedGreyImage) {
  const int32_t image = NewImage(3, 2, colormodergb);
  SetRecordName(images[image].name, 64, "photo.png");
  AddLayer(image, 3, 2, 0, 0, Pixel(1, 1, {200, 100, 50}, 7));
  InvalidateImage(image);
  waitwhilerender(image);
  // Expected values for the colour 200, 100, 50. CMY is 255 minus each. For CMYK, black is 255 -
  // 200 = 55, and the rest is spread over the remaining 200: magenta (155 - 55) / 200 * 255 =
  // 127.5, so 128, and yellow 150 / 200 * 255 = 191.25, so 191.
  const struct {
    int32_t model;
    std::vector<std::string> names;
    std::vector<int32_t> values;
  } cases[] = {
      {1, {"photo.png-Red", "photo.png-Green", "photo.png-Blue"}, {200, 100, 50}},
      {2, {"photo.png-Cyan", "photo.png-Magenta", "photo.png-Yellow"}, {55, 155, 205}},
      {3,
       {"photo.png-Cyan", "photo.png-Magenta", "photo.png-Yellow", "photo.png-Black"},
       {0, 128, 191, 55}},
  };
  for (const auto& c : cases) {
    const std::vector<int32_t> ids = channel_split(image, 1, c.model);
    // The ids are recorded before the assertion, because a failing ASSERT leaves the test at once
    // and the new images would otherwise stay open.
    extra.insert(extra.end(), ids.begin(), ids.end());
    ASSERT_EQ(ids.size(), c.names.size()) << c.model;
    for (size_t k = 0; k < ids.size(); ++k) {
      const timage& img = images[ids[k]];
      EXPECT_EQ(std::string(img.name), c.names[k]);
      EXPECT_EQ(img.width, 3);
      uint8_t p[4];
      // Bytes 4 to 7 of row 1 are its second pixel. Its three colour bytes must be equal, as the
      // result is grey stored as RGB, and the transparency of 7 must carry over from the source.
      MemoryRowRead(4, 1, 7, Layer(const_cast<timage&>(img), 1).pixels, p);
      EXPECT_NEAR(p[0], c.values[k], 1) << c.names[k];
      EXPECT_EQ(p[0], p[1]);
      EXPECT_EQ(p[0], p[2]);
      EXPECT_EQ(p[3], 7);
    }
  }
}

// A 4 x 3 layer of distinct opaque colours (greys, primaries and mixes).
std::vector<uint8_t> Colours() {
  std::vector<uint8_t> px;
  const uint8_t c[12][3] = {{0, 0, 0},     {255, 255, 255}, {128, 128, 128}, {255, 0, 0},
                            {0, 255, 0},   {0, 0, 255},     {200, 100, 50},  {10, 220, 130},
                            {90, 30, 240}, {255, 128, 0},   {33, 66, 99},    {250, 250, 5}};
  for (const auto& p : c) px.insert(px.end(), {p[0], p[1], p[2], 0});
  return px;
}

// Does for any fixture what ChannelsTest::Pixels does for its own, with the same limit to layers
// of 4 bytes per pixel.
std::vector<uint8_t> LayerBytes(int32_t image, int32_t layer) {
  const tlayer& l = Layer(images[image], layer);
  std::vector<uint8_t> out(size_t(l.width) * l.height * 4);
  for (int32_t y = 0; y < l.height; ++y)
    MemoryRowRead(0, y, l.width * 4 - 1, l.pixels, &out[size_t(y) * l.width * 4]);
  return out;
}

// What the question hook returns: 1 goes on, 0 makes CombineChannels give up and return 0. SetUp
// sets it back to 1, so a test that refuses doesn't affect the next.
int32_t answer = 1;
std::vector<std::string> asked;

class CombineTest : public SplitTest {
 protected:
  void SetUp() override {
    SplitTest::SetUp();
    asked.clear();
    answer = 1;
    keptquestion = combinequestionhook;
    combinequestionhook = [](const std::string& text) {
      asked.push_back(text);
      return answer;
    };
    keptmessage = adjustmessagehook;
    told.clear();
    adjustmessagehook = [](const std::string& text) { told.push_back(text); };
    // The dialog keeps its choices between openings: each test starts from
    // the first opening's (another may have chosen a layer as the target).
    combinedialog.active = 0, combinedialog.newimage = 1, combinedialog.model = 1;
    std::fill(std::begin(combinedialog.sources), std::end(combinedialog.sources), 1);
  }
  // The loop hook is cleared rather than restored, as only a test that opens the dialog sets it.
  // Left in place, it would run in a later test's dialog.
  void TearDown() override {
    combinequestionhook = keptquestion;
    adjustmessagehook = keptmessage;
    combineloophook = nullptr;
    SplitTest::TearDown();
  }
  // The layer starts black and then gets the twelve colours, 16 bytes a row. The render is waited
  // for, so callers can split or combine the image at once.
  int32_t ColourImage() {
    const int32_t image = NewImage(4, 3, colormodergb);
    AddLayer(image, 4, 3, 0, 0, Pixel(1, 1, {0, 0, 0}, 0));
    const std::vector<uint8_t> px = Colours();
    for (int32_t y = 0; y < 3; ++y)
      MemoryRowWrite(0, y, 15, Layer(images[image], 1).pixels, &px[size_t(y) * 16]);
    InvalidateImage(image);
    waitwhilerender(image);
    return image;
  }
  int32_t (*keptquestion)(const std::string&) = nullptr;
  void (*keptmessage)(const std::string&) = nullptr;
};

TEST_F(CombineTest, SplitThenCombineGivesTheColoursBack) {
  const int32_t image = ColourImage();
  const std::vector<uint8_t> want = Colours();
  const struct {
    int32_t model, tolerance;
  } cases[] = {{1, 0}, {2, 0}, {3, 1}, {4, 4}};  // HSB: the hue sectors round
  for (const auto& c : cases) {
    const std::vector<int32_t> ids = channel_split(image, 1, c.model);
    extra.insert(extra.end(), ids.begin(), ids.end());
    // Models with three channels leave the fourth source at 0, since only as many entries are
    // filled as the split returned images.
    int32_t sources[4] = {};
    for (size_t k = 0; k < ids.size(); ++k) sources[k] = ids[k];
    const int32_t made = CombineChannels(1, image, c.model, sources);
    ASSERT_NE(made, 0) << c.model;
    extra.push_back(made);
    EXPECT_EQ(images[made].colormode, colormodergb);
    const std::vector<uint8_t> got = LayerBytes(made, 1);
    ASSERT_EQ(got.size(), want.size());
    // Each fourth byte is the transparency, which must match exactly; the tolerance for rounding
    // in the model's conversion applies to colours alone.
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], want[i], i % 4 == 3 ? 0 : c.tolerance) << c.model << " byte " << i;
  }
  EXPECT_TRUE(asked.empty());
}

TEST_F(CombineTest, IntoALayerAsOneUndoStep) {
  const int32_t image = ColourImage();
  const int32_t sources[4] = {image, image, image, 0};
  // With a first argument of 0 the result becomes a new layer of the given image, so the id
  // returned is that image's own and not a new one.
  ASSERT_EQ(CombineChannels(0, image, 1, sources), image);
  ASSERT_EQ(images[image].layercount, 2);
  EXPECT_EQ(std::string(Layer(images[image], 2).name), "Combined channels");
  // The same source for every channel: its red channel as grey.
  const std::vector<uint8_t> got = LayerBytes(image, 2), src = Colours();
  for (size_t p = 0; p < src.size(); p += 4)
    EXPECT_EQ((std::vector<uint8_t>{got[p], got[p + 1], got[p + 2], got[p + 3]}),
              (std::vector<uint8_t>{src[p], src[p], src[p], 0}));
  ASSERT_EQ(histories[image].count, 1);
  EXPECT_STREQ(histories[image].snapshots[0].name, "combine");
  int32_t x1, y1, x2, y2;
  ASSERT_TRUE(Back(image, x1, y1, x2, y2));
  EXPECT_EQ(images[image].layercount, 1);
}

TEST_F(CombineTest, SourcesOfOtherLayoutsAndSizes) {
  // A 16-bit grey and a 16-bit RGB source read at 8-bit scale, a larger
  // 8-bit one sets the result's size after the question.
  const int32_t grey = NewImage(2, 2, colormodegrey, 2);
  AddLayer(grey, 2, 2, 0, 0, Pixel(colormodegrey, 2, {40 * 257}, 0));
  const int32_t rgb16 = NewImage(2, 2, colormodergb, 2);
  AddLayer(rgb16, 2, 2, 0, 0, Pixel(colormodergb, 2, {90 * 257, 1, 2}, 0));
  const int32_t big = NewImage(3, 2, colormodergb);
  AddLayer(big, 3, 2, 0, 0, Pixel(1, 1, {170, 0, 0}, 0));
  // Each source gives its first channel: grey 40 * 257 reads as 40, rgb16 as 90 with its 1 and 2
  // ignored, and big as 170. The first pixel is therefore 40, 90, 170.
  const int32_t sources[4] = {grey, rgb16, big, 0};
  answer = 0;
  EXPECT_EQ(CombineChannels(1, grey, 1, sources), 0);
  EXPECT_EQ(asked, (std::vector<std::string>{
                       "Not all of selected images are same resolution, continue anyway ?"}));
  answer = 1;
  const int32_t made = CombineChannels(1, grey, 1, sources);
  ASSERT_NE(made, 0);
  extra.push_back(made);
  EXPECT_EQ(images[made].width, 3);
  // Bytes 8 to 11 are the pixel at x 2 of the first row. It lies outside the two sources of width
  // 2 but inside big, so only the third channel holds a real value there.
  const std::vector<uint8_t> got = LayerBytes(made, 1);
  EXPECT_EQ((std::vector<uint8_t>(got.begin(), got.begin() + 4)),
            (std::vector<uint8_t>{40, 90, 170, 0}));
  // Beyond the smaller sources' edges they read as fully transparent white.
  EXPECT_EQ((std::vector<uint8_t>(got.begin() + 8, got.begin() + 12)),
            (std::vector<uint8_t>{255, 255, 170, 0}));
  // A layer is only added to an 8-bit RGB image.
  const int32_t same[4] = {grey, grey, grey, 0};
  EXPECT_EQ(CombineChannels(0, grey, 1, same), 0);
  EXPECT_EQ(images[grey].layercount, 1);
  EXPECT_EQ(told, (std::vector<std::string>{"This feature is only for 8-bit RGB images."}));
}

TEST_F(CombineTest, TheDialogCombinesTheChosenOpenImages) {
  ASSERT_EQ(NthOpenImage(1), 0);
  channel_combine(0, 1);
  EXPECT_EQ(told, (std::vector<std::string>{"!There are no images to combine channels from."}));
  EXPECT_EQ(combinedialog.window, 0);
  const int32_t image = ColourImage();
  const int32_t other = NewImage(4, 3, colormodergb);
  AddLayer(other, 4, 3, 0, 0, Pixel(1, 1, {7, 0, 0}, 0));
  // Open images are counted in order of their ids, so the second one has the larger id. Which of
  // the two images that is depends on the slots they were given, so the test looks it up instead
  // of assuming it.
  ASSERT_EQ(NthOpenImage(2), std::max(image, other));
  // Positions among the open images as the dialog counts them, before the
  // new image takes a slot (which may come before them: slots are handed
  // out round the table).
  const int32_t source1 = NthOpenImage(1), source2 = NthOpenImage(2);
  // Runs in place of the dialog's loop and acts as the user would: it picks the model and the
  // second source, leaves the others at position 1, and applies. The window must be closed again
  // once channel_combine returns.
  combineloophook = [](int32_t window) {
    ASSERT_EQ(window, combinedialog.window);
    combinedialog.model = 2;  // CMY
    combinedialog.sources[1] = 2;
    apply_channel_combine();
  };
  channel_combine(image, 1);
  EXPECT_EQ(combinedialog.window, 0);
  // The new image is found as the one of the three open images that is neither of the known two,
  // as its position in the table isn't fixed.
  int32_t made = 0;
  for (int32_t n = 1; n <= 3; ++n)
    if (NthOpenImage(n) != image && NthOpenImage(n) != other) made = NthOpenImage(n);
  ASSERT_NE(made, 0);
  extra.push_back(made);
  const uint8_t first = LayerBytes(source1, 1)[0], second = LayerBytes(source2, 1)[0];
  const std::vector<uint8_t> got = LayerBytes(made, 1);
  // The sources hold ink amounts, so each colour is 255 minus its source, taken from positions 1,
  // 2, 1. If ColourImage comes first, with 0 against the other's 7, the pixel is 255, 248, 255; in
  // the other order it is 248, 255, 248.
  EXPECT_EQ(
      (std::vector<uint8_t>(got.begin(), got.begin() + 4)),
      (std::vector<uint8_t>{uint8_t(255 - first), uint8_t(255 - second), uint8_t(255 - first), 0}));
}

}  // namespace
}  // namespace tobra
