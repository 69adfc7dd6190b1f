// The host record's reset and the size checks of its allocation services.
#include <gtest/gtest.h>

#include "image/image.h"
#include "plugins/host.h"
#include "plugins/sdk/tobra_sdk.h"
#include "plugins/tests/host_support.h"

namespace tobra {
namespace {

using HostTest = testing::PluginHostFixture;

// Fills the record with call fields and stale results, resets it, and checks that the results
// return to their defaults while image, layer, area, operation and folder survive.
TEST_F(HostTest, ResetRestoresResultsAndKeepsTheCall) {
  plugininfo.image = 5;
  plugininfo.layer = 2;
  plugininfo.x1 = 1, plugininfo.y1 = 2, plugininfo.x2 = 3, plugininfo.y2 = 4;
  plugininfo.operation = 2;
  SetPluginText(plugininfo.folder, "/pictures");
  tplgsdk sdk{};
  // Pointing instance 1 at the host's record makes the SDK helpers work on plugininfo itself, so
  // the four meters raise its paramcount.
  sdk.instance[1] = &plugininfo;
  ASSERT_TRUE(sdkinit(&sdk, 1));
  for (int i = 0; i < 4; ++i) InsertMeter(&sdk, 1, "m", 1, 0, 2);
  ASSERT_EQ(plugininfo.paramcount, 4);
  plugininfo.status = 0;
  plugininfo.scale = 4;
  plugininfo.donex1 = plugininfo.doney2 = 7;
  SetPluginText(plugininfo.errortext, "old");
  ClearPluginParameters();
  EXPECT_EQ(plugininfo.version, TOBRA_API_VERSION);
  EXPECT_EQ(plugininfo.abisize, sizeof(tplginfo));
  EXPECT_TRUE(plugininfo.status);
  EXPECT_EQ(plugininfo.scale, 1);
  EXPECT_EQ(plugininfo.donex1, -1);
  EXPECT_EQ(plugininfo.doney2, -1);
  EXPECT_EQ(plugininfo.errortext.length, 0);
  EXPECT_EQ(plugininfo.progressmax, 100);
  EXPECT_EQ(plugininfo.reserved, ~uintptr_t(0));
  EXPECT_EQ(plugininfo.paramcount, 0);
  // Image ids start at 1, so the record points at slot 1 and not at the array's first element.
  EXPECT_EQ(plugininfo.images, static_cast<void*>(&images[1]));
  EXPECT_EQ(plugininfo.image, 5);
  EXPECT_EQ(plugininfo.layer, 2);
  EXPECT_EQ(plugininfo.x2, 3);
  EXPECT_EQ(plugininfo.operation, 2);
  EXPECT_EQ(PluginText(plugininfo.folder), "/pictures");
  EXPECT_EQ(PluginText(plugininfo.pluginfolder), PluginFolder());
  // The buffer starts non-empty, so the check shows that an unknown profile number clears it and
  // does not just leave it alone.
  char name[256] = "x";
  PluginProfileName(12345, name);
  EXPECT_STREQ(name, "");
}

// 255 characters are the longest text that fits. One more is refused, and the length drops to 0,
// so the earlier text does not linger as a valid path.
TEST_F(HostTest, PathsThatDoNotFitAreRefusedNotCut) {
  EXPECT_TRUE(SetPluginText(plugininfo.folder, std::string(255, 'a')));
  EXPECT_FALSE(SetPluginText(plugininfo.folder, std::string(256, 'a')));
  EXPECT_EQ(plugininfo.folder.length, 0);
}

// Sends bad sizes to each allocation service and checks that a refusal leaves no trace: no layer
// added, a null block, a zero handle.
TEST_F(HostTest, SizesAreCheckedBeforeAnythingIsAllocated) {
  const int32_t id = PrepareReadImage();
  ASSERT_NE(id, 0);
  const struct {
    int32_t width, height, pixelsize;
  } badimages[] = {{16001, 10, 4}, {10, 0, 4}, {-5, 10, 4}, {10, 10, 3}, {10, 10, 0}};
  for (const auto& b : badimages) {
    images[id].width = b.width;
    images[id].height = b.height;
    images[id].pixelsize = b.pixelsize;
    EXPECT_EQ(PluginNewLayer(id), 0) << b.width << "x" << b.height << " " << b.pixelsize;
    EXPECT_EQ(images[id].layercount, 0);
  }
  // The loop left bad sizes in the slot; it needs valid ones again so that PluginNewLayer can
  // succeed further down.
  images[id].width = images[id].height = 10;
  images[id].pixelsize = 4;
  const struct {
    int32_t width, height;
  } badlayers[] = {{16001, 1}, {1, 16001}, {0, 5}, {-2, 5}, {-1, 5}};
  // -1 is accepted only as a pair: -1 by 5 is refused here, while -1 by -1 succeeds below.
  for (const auto& b : badlayers)
    EXPECT_EQ(PluginCreateLayer(id, b.width, b.height, 0, 0, 0, 0), 0)
        << b.width << "x" << b.height;
  EXPECT_EQ(images[id].layercount, 0);
  // 16000 is the largest side accepted. The return value is the new layer's number, and since
  // refused calls added none, the successes count 1, 2, 3.
  EXPECT_EQ(PluginCreateLayer(id, 16000, 1, 0, 0, 0, 0), 1);
  EXPECT_EQ(PluginCreateLayer(id, -1, -1, 0, 0, 0, 0), 2);  // the pixel-less form
  EXPECT_EQ(images[id].inuse, 0);                           // only lent for the call
  EXPECT_EQ(PluginNewLayer(id), 3);
  EXPECT_EQ(PluginNewLayer(99999), 0);

  // A non-null start value proves that the refused call itself writes the null.
  void* block = reinterpret_cast<void*>(1);
  PluginGetMem(&block, -1);
  EXPECT_EQ(block, nullptr);
  PluginGetMem(&block, pluginmaxheap + 1);
  EXPECT_EQ(block, nullptr);
  // Starts at 7, so the first refusal has to overwrite it with 0.
  int32_t handle = 7;
  // The cases sit at the edges: 70000 * 70000 does not fit in 32 bits, 16000 * 16 * 16001 is one
  // row more than 16000, and 256001 is one byte above a row of 16000 * 16.
  const struct {
    int64_t total;
    int32_t rowlength;
  } badblocks[] = {{-1, 4},
                   {0, 4},
                   {100, 0},
                   {100, -4},
                   {int64_t(70000) * 70000, 70000},
                   {int64_t(16000) * 16 * 16001, 16000 * 16},
                   {10, 256001}};
  for (const auto& b : badblocks) {
    EXPECT_EQ(PluginAllocBlock(&handle, b.total, b.rowlength), 0) << b.total;
    EXPECT_EQ(handle, 0);
  }
  ASSERT_EQ(PluginAllocBlock(&handle, 4000, 40), 1);
  EXPECT_NE(handle, 0);
  PluginFreeBlock(&handle);
  EXPECT_EQ(handle, 0);
}

// The last input is the upper pixel's transparency: 0 shows only the upper pixel, 255 only the
// lower one.
TEST_F(HostTest, BlendPixelLaysTheUpperPixelOverByItsTransparency) {
  int32_t r, g, b, t;
  BlendPixelOver(10, 20, 30, 0, 200, 100, 50, 0, &r, &g, &b, &t);
  EXPECT_EQ(r, 200);
  EXPECT_EQ(t, 0);
  BlendPixelOver(10, 20, 30, 0, 200, 100, 50, 255, &r, &g, &b, &t);
  EXPECT_EQ(r, 10);
  EXPECT_EQ(g, 20);
  EXPECT_EQ(b, 30);
  // At a middle transparency two weighted shares are added, and rounding must not lose a step and
  // give 254.
  BlendPixelOver(255, 255, 255, 0, 255, 255, 255, 128, &r, &g, &b, &t);
  EXPECT_EQ(r, 255);  // white over white stays white
}

TEST_F(HostTest, MemoryStreamKeepsOrOnlyCountsWhatIsWritten) {
  MemoryStream_Init();
  MemoryStream_Write("abcdef", 6);
  MemoryStream_Seek(2);
  char buffer[8] = {};
  int32_t got = 0;
  // From position 2 of 6 bytes only 4 remain, so a request for 10 reports 4. The zeroed buffer
  // ends the string after them.
  MemoryStream_Read(buffer, 10, &got);
  EXPECT_EQ(got, 4);
  EXPECT_STREQ(buffer, "cdef");
  MemoryStream_Seek(99);  // outside the data: ignored
  // The ignored seek leaves the position at the end, 6, so nothing is left to read.
  MemoryStream_Read(buffer, 1, &got);
  EXPECT_EQ(got, 0);
  // Counting starts afresh: the size becomes 3, not 6 + 3.
  MemoryStream_InitCount();
  MemoryStream_Write("abc", 3);
  EXPECT_EQ(MemoryStream_Size(), 3);
  MemoryStream_Done();
  EXPECT_EQ(MemoryStream_Size(), 3);  // readable until the next start
}

}  // namespace
}  // namespace tobra
