// The repeat stack: 32 entries, the oldest dropped, parameter blocks copied,
// the Edit menu's caption; Repeat runs the newest entry on the image it is
// given, as its own undo step, and a repeated command does not push again.
#include "system/repeatstack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/turns.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/tests/document_support.h"
#include "system/commandtable.h"

namespace tobra {
namespace {

struct trun {
  int32_t image, argument;
  std::vector<std::vector<uint8_t>> blocks;
};
std::vector<trun> runs;

void Record(int32_t image, int32_t argument, const trparameterlist& parameters) {
  trun r{image, argument, {}};
  for (const trparameter& p : parameters) r.blocks.push_back(p.block);
  runs.push_back(r);
  // A repeated command pushing itself again changes nothing.
  PushRepeatEntry(Record, argument + 1000, "again");
}

class RepeatStack : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    // Init comes first, then the clear, so a test starts at repeatcount 0 whatever an earlier one
    // pushed.
    RepeatStackInit();
    ClearRepeatStack();
    runs.clear();
  }
  void TearDown() override {
    ClearRepeatStack();
    for (int32_t id : made) EraseHistory(id);
    DocumentFixture::TearDown();
  }
};

// Push 33 drops "step 1" and moves the rest down: slot 0 holds step 2 and slot 31 holds step 33,
// hence slot + 2.
TEST_F(RepeatStack, TheThirtyThirdPushKeepsTheNewestThirtyTwo) {
  for (int32_t k = 1; k <= 33; ++k) PushRepeatEntry(Record, k, "step " + std::to_string(k));
  ASSERT_EQ(repeatcount, 32);
  for (int32_t slot = 0; slot < 32; ++slot) {
    EXPECT_EQ(repeatentries[slot].argument, slot + 2);
    EXPECT_EQ(repeatentries[slot].name, "step " + std::to_string(slot + 2));
  }
  // The 34th push drops step 2, so slot 0 now holds 3; its name of 40 letters is cut to 31.
  PushRepeatEntry(Record, 0, std::string(40, 'n'));
  EXPECT_EQ(NewestRepeatEntry()->name, std::string(31, 'n'));
  EXPECT_EQ(repeatentries[0].argument, 3);
}

TEST_F(RepeatStack, ParameterBlocksAreCopiesOfTheNewestEntry) {
  uint8_t block[3] = {1, 2, 3};
  EXPECT_FALSE(AddRepeatParameter(block, 3));  // no entry yet
  PushRepeatEntry(Record, 7, "levels");
  EXPECT_TRUE(AddRepeatParameter(block, 3));
  EXPECT_TRUE(AddRepeatParameter(block, 0));
  EXPECT_FALSE(AddRepeatParameter(block, -1));
  EXPECT_FALSE(AddRepeatParameter(nullptr, 2));
  // Changed after the add but before the run: the run must still see 1, 2, 3, which proves the
  // bytes were copied. The block of length 0 counts as a parameter and arrives empty.
  block[0] = 99;
  EXPECT_EQ(NewestRepeatEntry()->parametercount, 2);
  const int32_t id = NewImage(4, 4, colormodergb);
  ASSERT_TRUE(RunCommand("RepeatLastAction", id));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].image, id);
  EXPECT_EQ(runs[0].argument, 7);
  EXPECT_EQ(runs[0].blocks, (std::vector<std::vector<uint8_t>>{{1, 2, 3}, {}}));
  // The push inside the run was ignored: the entry is still the newest.
  EXPECT_EQ(repeatcount, 1);
  // Had the push inside Record been taken, the newest argument would be 1007.
  EXPECT_EQ(NewestRepeatEntry()->argument, 7);
}

TEST_F(RepeatStack, RepeatNeedsAnEntryAndAnImage) {
  EXPECT_EQ(RepeatCaption(), "Repeat");
  const int32_t id = NewImage(4, 4, colormodergb);
  EXPECT_FALSE(CommandReady(CommandId("RepeatLastAction"), id));
  PushRepeatEntry(Record, 1, "horizontal flip");
  EXPECT_EQ(RepeatCaption(), "Repeat horizontal flip");
  EXPECT_TRUE(CommandReady(CommandId("RepeatLastAction"), id));
  EXPECT_FALSE(CommandReady(CommandId("RepeatLastAction"), 0));
  EXPECT_FALSE(RepeatLastAction(maximages + 1));
  EXPECT_TRUE(runs.empty());
}

// A flip offers itself; Repeat flips the other image back, one undo step.
TEST_F(RepeatStack, AFlipRepeatedOnAnotherImageIsItsOwnUndoStep) {
  TurnsCommandsInit();
  const int32_t a = NewImage(3, 1, colormodergb), b = NewImage(3, 1, colormodergb);
  for (int32_t id : {a, b}) {
    AddLayer(id, 3, 1, 0, 0, {0, 0, 0, 0});
    const uint8_t row[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    // Three pixels of 4 bytes, the last byte index 11 included; only the first byte of each pixel
    // differs, and the lambda first reads those at 0, 4 and 8.
    MemoryRowWrite(0, 0, 11, Layer(images[id], 1).pixels, row);
    images[id].currentlayer = 1;
  }
  auto first = [](int32_t id) {
    uint8_t row[12];
    MemoryRowRead(0, 0, 11, Layer(images[id], 1).pixels, row);
    return std::vector<int32_t>{row[0], row[4], row[8]};
  };
  ASSERT_TRUE(RunCommand("image_flip_horiz", a));
  EXPECT_EQ(RepeatCaption(), "Repeat horizontal flip");
  EXPECT_EQ(first(a), (std::vector<int32_t>{3, 2, 1}));
  const int32_t steps = histories[b].count;
  ASSERT_TRUE(RunCommand("RepeatLastAction", b));
  EXPECT_EQ(first(b), (std::vector<int32_t>{3, 2, 1}));
  // A second flip of a would have brought back 1, 2, 3, so the repeat touched b alone.
  EXPECT_EQ(first(a), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(repeatcount, 1);
  int32_t x1, y1, x2, y2;
  ASSERT_GT(histories[b].count, steps);
  ASSERT_TRUE(Back(b, x1, y1, x2, y2));
  EXPECT_EQ(histories[b].count, steps);
  EXPECT_EQ(first(b), (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace tobra
