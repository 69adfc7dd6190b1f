// The SDK a module carries, driven against the real host record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugins/host.h"
#include "plugins/sdk/tobra_sdk.h"
#include "plugins/tests/host_support.h"

namespace tobra {
namespace {

using testing::PluginHostFixture;

// Halves go towards positive infinity: 2.5 gives 3, but -2.5 gives -2 and -0.5 gives 0. The case
// 0.49999997f catches a rounding done as floor(x + 0.5f), since that float sum comes out as
// exactly 1 and would give 1 instead of 0.
TEST(PluginRound, HalvesGoUpOnBothSides) {
  const struct {
    float x;
    int32_t want;
  } cases[] = {{2.5f, 3}, {-2.5f, -2}, {0.49f, 0},   {0.49999997f, 0},
               {1.5f, 2}, {-0.5f, 0},  {-1.51f, -2}, {1e9f, 1000000000}};
  for (const auto& c : cases) EXPECT_EQ(PluginRound(c.x), c.want) << c.x;
}

TEST(SubstituteArgs, EachStepFillsTheFirstRemainingPlaceholder) {
  char out[256];
  SubstituteArgs2(out, "a%sb%s", "x", "y");
  EXPECT_STREQ(out, "axby");
  // A first argument holding "%s" receives the second one.
  SubstituteArgs2(out, "a%sb", "[%s]", "y");
  // The first step turns the text into "a[%s]b", and the second then finds the placeholder that
  // came in with the argument.
  EXPECT_STREQ(out, "a[y]b");
  SubstituteArg(out, "no placeholder", "x");
  EXPECT_STREQ(out, "no placeholder");
  const std::string longarg(300, 'z');
  // 300 characters are cut to 255, which with the terminating zero fill out to its last byte.
  SubstituteArg(out, "%s", longarg.c_str());
  EXPECT_EQ(std::strlen(out), 255u);
}

// Gives each test a zeroed sdk whose instance 1 is the host's own record, so the tests pass 1 as
// the instance and see the SDK's effects directly in plugininfo.
class SdkTest : public PluginHostFixture {
 protected:
  void SetUp() override {
    PluginHostFixture::SetUp();
    std::memset(&sdk, 0, sizeof sdk);
    sdk.instance[1] = &plugininfo;
  }
  void TearDown() override {
    // The cache goes first, while the base fixture is still set up. This also runs after tests
    // that never made a cache, so RowCacheFree has to cope with an sdk that has none.
    RowCacheFree(&sdk);
    PluginHostFixture::TearDown();
  }
  tplgsdk sdk;
};

TEST_F(SdkTest, SdkinitRefusesWithTheExactTexts) {
  const struct {
    const char* what;
    // A lambda without captures converts to this plain function pointer, so a row can hold its own
    // way of damaging the record.
    void (*spoil)(tplginfo&);
    const char* text;
  } cases[] = {
      {"version 1391", [](tplginfo& r) { r.version = 1391; }, TOBRA_SDK_TEXT_VERSION},
      {"other layout", [](tplginfo& r) { r.abisize += 8; }, TOBRA_SDK_TEXT_VERSION},
      {"no image at 8", [](tplginfo& r) { r.image = 0, r.operation = 8; }, TOBRA_SDK_TEXT_NOIMAGE},
      {"getrow 0", [](tplginfo& r) { r.getrow = nullptr; }, TOBRA_SDK_TEXT_NOPROCS},
      {"reserved 0", [](tplginfo& r) { r.reserved = 0; }, TOBRA_SDK_TEXT_NOPROCS},
      {"putpixel 0", [](tplginfo& r) { r.putpixel = nullptr; }, TOBRA_SDK_TEXT_NOPROCS},
      {"menuresult 0", [](tplginfo& r) { r.menuresult = nullptr; }, TOBRA_SDK_TEXT_NOPROCS},
  };
  for (const auto& c : cases) {
    // The record is rebuilt for each case, because the damage of the previous one would otherwise
    // stay and could be the reason for the refusal. Image 1 with operation 1 is the valid state
    // that spoil then breaks.
    ClearPluginParameters();
    plugininfo.image = 1;
    plugininfo.operation = 1;
    c.spoil(plugininfo);
    EXPECT_FALSE(sdkinit(&sdk, 1)) << c.what;
    EXPECT_FALSE(plugininfo.status) << c.what;
    EXPECT_EQ(PluginText(plugininfo.errortext), c.text) << c.what;
  }
  ClearPluginParameters();
  plugininfo.image = 0;
  plugininfo.operation = 1;  // image 0 passes with any operation but 8
  EXPECT_TRUE(sdkinit(&sdk, 1));
  EXPECT_TRUE(plugininfo.status);
  // A successful sdkinit takes the host's service pointers over into the sdk, so a test that wants
  // its own services has to set them afterwards.
  EXPECT_EQ(sdk.getrow, plugininfo.getrow);
}

// With limit 256, 1000 x 600 is halved to 250 x 150 and doubled once to 500 x 300, so the result
// may exceed the limit. With limit 250, a width of 250 is still halved, to 125, and doubling gives
// 250 x 150. A size already below the limit stays as it is.
TEST_F(SdkTest, PreviewSizeHalvesThenDoublesOnce) {
  const struct {
    int32_t limit, w, h, pw, ph;
  } cases[] = {{256, 1000, 600, 500, 300},
               {250, 1000, 600, 250, 150},
               {256, 100, 80, 100, 80},
               {0, 1000, 600, 0, 0}};
  for (const auto& c : cases) {
    plugininfo.thumbwidth = c.limit;
    // Starting from -1 shows that the outputs are really written, also in the last case, where 0
    // is the expected result.
    int32_t pw = -1, ph = -1;
    PluginPreviewSize(&sdk, 1, c.w, c.h, &pw, &ph);
    EXPECT_EQ(pw, c.pw) << c.limit << " " << c.w;
    EXPECT_EQ(ph, c.ph) << c.limit << " " << c.w;
  }
}

TEST_F(SdkTest, RandomStaysBelowTheLimitAndModulesHaveTheirOwnSequence) {
  tplgsdk other{};
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(PluginRandom(&sdk, 1), 0u);
    EXPECT_LT(PluginRandom(&sdk, 1000), 1000u);
  }
  // The seed lives in each sdk, so drawing from one does not advance the other. Fixed seeds make
  // the comparison below repeatable.
  sdk.seed = 1;
  other.seed = 2;
  EXPECT_NE(PluginRandom(&sdk, 65536), PluginRandom(&other, 65536));
}

// A host whose row services count and log what they are asked.
std::vector<std::string> rowlog;
void LogGet(int32_t, int32_t, int32_t, int32_t y, int32_t, void* buffer) {
  rowlog.push_back("get " + std::to_string(y));
  // Marks the row with its own number in four bytes, one pixel of the fake image, so that a test
  // can tell which row a slot holds. This works for y up to 255.
  std::memset(buffer, y, 4);
}
void LogPut(int32_t, int32_t, int32_t, int32_t y, int32_t, void*) {
  rowlog.push_back("put " + std::to_string(y));
}

TEST_F(SdkTest, RowCacheWritesBackTheRowLoadedLongestAgo) {
  ASSERT_TRUE(sdkinit(&sdk, 1));
  tplgimage fake{};
  fake.pixelsize = 4;
  sdk.images = &fake;
  // Set after sdkinit, which would replace the two logging functions with the host's services.
  sdk.getrow = LogGet;
  sdk.putrow = LogPut;
  rowlog.clear();
  ASSERT_TRUE(RowCacheCreate(&sdk, 1, 3, 1, 0));
  // Four rows go through three slots. Rows 0 to 2 fill them, and row 3 takes the slot of row 0,
  // which is written back before the new row is read.
  for (int32_t y = 0; y <= 3; ++y) RowCacheFetch(&sdk, 1, 1, 0, y, 0);
  EXPECT_EQ(rowlog, (std::vector<std::string>{"get 0", "get 1", "get 2", "put 0", "get 3"}));
  rowlog.clear();
  // Row 1 is still held, so the fetch causes no host call and the buffer shows the byte 1 that
  // LogGet put there.
  const int32_t slot = RowCacheFetch(&sdk, 1, 1, 0, 1, 0);
  EXPECT_TRUE(rowlog.empty());
  EXPECT_EQ(RowCacheBuffer(&sdk, slot)[0], 1);
  RowCacheFlush(&sdk, 1, 1);
  EXPECT_EQ(rowlog.size(), 3u);  // every valid row, changed or not
  EXPECT_EQ(sdk.slotcount, 0);
}

TEST_F(SdkTest, OptionListBuilders) {
  ASSERT_TRUE(sdkinit(&sdk, 1));
  ParamListClear(&sdk, 1);
  insert_matrix_3x3(&sdk, 1);
  InsertMeter(&sdk, 1, std::string(40, 'c').c_str(), 5, 0, 10);
  InsertRadio(&sdk, 1, "one", 1, 7, 2);
  InsertRadioEx(&sdk, 1, "two", 2, 7, 0, 32768);
  InsertColorSelector(&sdk, 1, "colour", -3, 0, 255);
  // Five calls make six entries, because the matrix call also adds the divider checked below. The
  // assertion stops the test before p is indexed past a shorter list.
  ASSERT_EQ(plugininfo.paramcount, 6);
  const tparameter* p = plugininfo.params;
  EXPECT_EQ(p[0].kind, paramkindmatrix3x3);
  EXPECT_EQ(p[0].count, 27);
  EXPECT_EQ(p[0].caption.length, 0);
  EXPECT_EQ(p[0].values[1].i, -256);
  EXPECT_EQ(std::string(p[1].caption.text, p[1].caption.length), "Divider");
  EXPECT_EQ(p[1].values[0].i, 9);
  EXPECT_EQ(p[1].values[1].i, 1);
  EXPECT_EQ(p[1].values[2].i, 255);
  // The caption of 40 characters is cut to 31.
  EXPECT_EQ(p[2].caption.length, 31);
  EXPECT_EQ(p[3].values[2].i, 2);  // the group's selected value, in its first item
  EXPECT_EQ(p[4].values[1].i, 7);
  EXPECT_EQ(p[4].values[3].i, 32768);
  EXPECT_EQ(p[5].values[0].i, -3);
  // The host's reset frees the lists.
  ClearPluginParameters();
  EXPECT_EQ(plugininfo.paramcount, 0);
  EXPECT_EQ(plugininfo.params, nullptr);
}

TEST_F(SdkTest, ListsStopAtWhatTheStoreKeeps) {
  ASSERT_TRUE(sdkinit(&sdk, 1));
  // The last five insertions find the list full and leave the count where it is.
  for (int i = 0; i < TOBRA_MAXPARAMS + 5; ++i) InsertCheckBox(&sdk, 1, "x", 1);
  EXPECT_EQ(plugininfo.paramcount, TOBRA_MAXPARAMS);
  ParamAdd(&sdk, 1, paramkindeditint, "many");  // refused: the list is full
  EXPECT_EQ(plugininfo.paramcount, TOBRA_MAXPARAMS);
}

}  // namespace
}  // namespace tobra
