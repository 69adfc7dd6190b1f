#include "tools/tests/tools_support.h"

#include "image/image.h"
#include "image/memory.h"
#include "image/overcomp.h"
#include "platform/core/caspeno_tables.h"
#include "tools/toolsettings.h"

namespace tobra::toolstest {

void ImageFixture::SetUp() {
  InitBlendTables();
  PrecalcMulTables();
  MemoryUnitInit();
  MaxMemoryUse = 64;
  ASSERT_EQ(CreateSwapFile(), 1);
  ImageUnitInit();
  InitOverTables();
  ToolSettingsInit();
}

void ImageFixture::TearDown() {
  for (int32_t id = 1; id <= maximages; ++id)
    if (images[id].inuse) DestroyImage(id);
  EXPECT_EQ(GetAllocatedMemory(), 0);
  ShutdownMemoryEngine();
}

int32_t ImageFixture::Make(int32_t width, int32_t height, int32_t mode, int32_t channelsize,
                           uint8_t r, uint8_t g, uint8_t b, uint8_t t) {
  const int32_t id = CreateImage(width, height, "test", 72.0f, 0, mode);
  EXPECT_GT(id, 0);
  timage& img = images[id];
  if (mode != 5) {
    img.channelsize = channelsize;
    img.pixelsize = (img.channels + img.pixelpad) * channelsize;
  }
  EXPECT_EQ(CreateLayer(id, width, height, r, g, b, t), 1);
  img.currentlayer = 1;
  img.edittarget = 0;
  return id;
}

void ImageFixture::Select(int32_t id, uint8_t value) {
  timage& img = images[id];
  img.hasselection = 1;
  img.selx = img.sely = 0;
  img.selwidth = img.width;
  img.selheight = img.height;
  ASSERT_EQ(AllocateMemory(img.selection, int64_t(img.width) * img.height, img.width), 1);
  SetMemoryPattern(img.selection, &value, 1);
}

std::vector<uint8_t> ImageFixture::SelectionRow(int32_t id, int32_t y) {
  std::vector<uint8_t> row(size_t(images[id].width));
  SelectionRowGet(id, 0, y, images[id].width - 1, row.data());
  return row;
}

std::vector<uint8_t> ImageFixture::Row(int32_t id, int32_t y) {
  const timage& img = images[id];
  std::vector<uint8_t> row(size_t(img.width) * img.pixelsize);
  LayerRowGet(id, img.currentlayer, 0, y, img.width - 1, row.data());
  return row;
}

}  // namespace tobra::toolstest
