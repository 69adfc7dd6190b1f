// The colour range: values falling off with the distance, the first listed
// colour deciding, the four modes, the edge of the fuzziness, the list's
// limits, other layouts, its messages and its undo step.
#include "tools/colorrange.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/history.h"
#include "image/image.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"
#include "tools/selection.h"
#include "tools/selectionhelpers.h"
#include "tools/selectiontool.h"
#include "tools/tests/tools_support.h"

namespace tobra {
namespace {

class ColorRange : public toolstest::ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    colorrange = tcolorrange{};
    messagecount = 0;
    drawbusy = 1;  // messages wait in the queue
  }
  void TearDown() override {
    drawbusy = 0;
    messagecount = 0;
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) EraseHistory(id);
    ImageFixture::TearDown();
  }
  // A row of grey levels 100, 103, 106, ... (RGB equal), one pixel each.
  int32_t Ramp(int32_t mode = 1, int32_t csize = 1) {
    const int32_t id = Make(8, 1, mode, csize);
    for (int32_t x = 0; x < 8; ++x) {
      coloruniv c{};
      const uint8_t g = uint8_t(100 + 3 * x);
      c.rgb8 = {g, g, g, 0};
      if (mode == 1 && csize == 1) {
        LayerTargetRowPut(id, 1, editpixels, 0, x, 0, x, &c);
      } else {
        std::vector<uint8_t> px(size_t(images[id].pixelsize));
        GreyToPixel(images[id], g, px.data());
        LayerTargetRowPut(id, 1, editpixels, 0, x, 0, x, px.data());
      }
    }
    return id;
  }
  static std::string LastMessage() {
    return messagecount > 0 ? messagequeue[messagecount].text : std::string();
  }
  static std::vector<int32_t> Values(int32_t id) {
    std::vector<int32_t> v;
    for (int32_t x = 0; x < images[id].width; ++x) v.push_back(SelectionPixelGet(id, x, 0));
    return v;
  }
};

TEST_F(ColorRange, ValuesFallOffWithTheDistanceAndTheFirstColourDecides) {
  const int32_t id = Ramp();
  ASSERT_TRUE(AddRangeColorAt(id, 0, 0));  // 100
  EXPECT_FALSE(AddRangeColorAt(id, 0, 0)) << "listed already";
  colorrange.fuzziness = 0;
  ASSERT_TRUE(ApplyColorRange(id));
  EXPECT_EQ(Values(id), (std::vector<int32_t>{255, 0, 0, 0, 0, 0, 0, 0}));
  colorrange.fuzziness = 6;
  ASSERT_TRUE(ApplyColorRange(id));
  // d 0, 3, 6: 255, 255 - round(127.5) = 127, 0 (the edge: left alone).
  EXPECT_EQ(Values(id), (std::vector<int32_t>{255, 127, 0, 0, 0, 0, 0, 0}));
  // 103 listed second: 100 still decides for 103 (127, not 255) and for 106
  // (its edge, not 103's 127).
  ASSERT_TRUE(AddRangeColorAt(id, 1, 0));
  ASSERT_TRUE(ApplyColorRange(id));
  EXPECT_EQ(Values(id), (std::vector<int32_t>{255, 127, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(histories[id].count, 3);
  EXPECT_STREQ(histories[id].snapshots[histories[id].count - 1].name, "color range");
  EXPECT_EQ(histories[id].snapshots[histories[id].count - 1].kind, snapselection);
  int32_t a, b, c, d;
  ASSERT_TRUE(Back(id, a, b, c, d));
  ASSERT_TRUE(Back(id, a, b, c, d));
  EXPECT_EQ(Values(id), (std::vector<int32_t>{255, 0, 0, 0, 0, 0, 0, 0}));
}

// A pixel at exactly the fuzziness weighs 0: adding keeps what was there.
TEST_F(ColorRange, TheEdgeOfTheFuzzinessDoesNotClearASelectedByte) {
  const int32_t id = Ramp();
  selectall(id);
  ASSERT_TRUE(AddRangeColorAt(id, 0, 0));
  colorrange.fuzziness = 6, colorrange.mode = 2;
  ASSERT_TRUE(ApplyColorRange(id));
  EXPECT_EQ(Values(id)[2], 255);
}

TEST_F(ColorRange, SubtractAndInvert) {
  const int32_t id = Ramp();
  ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 0, 0, 1, 0, combinenew));
  ASSERT_TRUE(AddRangeColorAt(id, 1, 0));  // 103
  colorrange.fuzziness = 3;
  colorrange.mode = 4;
  ASSERT_TRUE(ApplyColorRange(id));  // 100, 103, 106 match: toggled
  EXPECT_EQ(Values(id), (std::vector<int32_t>{0, 0, 255, 0, 0, 0, 0, 0}));
  colorrange.mode = 3;
  ASSERT_TRUE(ApplyColorRange(id));
  EXPECT_EQ(Values(id), (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ColorRange, OtherLayoutsCompareAtEightBitScale) {
  for (const auto& [mode, csize] : {std::pair{4, 1}, std::pair{1, 2}, std::pair{4, 2}}) {
    SCOPED_TRACE(std::to_string(mode) + "/" + std::to_string(csize));
    colorrange = tcolorrange{};
    const int32_t id = Ramp(mode, csize);
    ASSERT_TRUE(AddRangeColorAt(id, 2, 0));  // 106
    colorrange.fuzziness = 3;
    ASSERT_TRUE(ApplyColorRange(id));
    const std::vector<int32_t> v = Values(id);
    EXPECT_EQ(v[2], 255);
    EXPECT_EQ(v[1], 0);  // d 3 at fuzziness 3: the edge
    EXPECT_EQ(v[4], 0);
    EraseHistory(id);
    DestroyImage(id);
  }
}

TEST_F(ColorRange, TheListAndItsMessages) {
  const int32_t id = Ramp();
  EXPECT_FALSE(ApplyColorRange(id));
  EXPECT_EQ(LastMessage(), "Cannot create selection, no colors were selected.");
  ASSERT_TRUE(AddRangeColorAt(id, 0, 0));
  colorrange.mode = 2;
  EXPECT_FALSE(ApplyColorRange(id));
  EXPECT_EQ(LastMessage(), "Before you can apply this you must create selection.");
  EXPECT_EQ(histories[id].count, 0);
  // Full at 256; out of the image: nothing.
  colorrange.count = maxrangecolors;
  EXPECT_FALSE(AddRangeColorAt(id, 3, 0));
  colorrange.count = 3;
  EXPECT_FALSE(AddRangeColorAt(id, 8, 0));
  // Removing the first keeps the first marked; removing another marks the one before.
  colorrange.selected = 1;
  RemoveRangeColor();
  EXPECT_EQ(colorrange.count, 2);
  EXPECT_EQ(colorrange.selected, 1);
  colorrange.selected = 2;
  RemoveRangeColor();
  EXPECT_EQ(colorrange.selected, 1);
}

}  // namespace
}  // namespace tobra
