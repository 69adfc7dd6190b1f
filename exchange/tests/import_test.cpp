// The file requester's previews: files read through the format modules at
// reduced size and fitted into the preview box in the screen's format.
#include "exchange/import.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/render.h"
#include "image/tests/document_support.h"
#include "platform/core/os_files.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_routines.h"
#include "plugins/imageopen.h"
#include "plugins/imagesave.h"
#include "plugins/moduleoptions.h"
#include "plugins/registry.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

class ThumbnailTest : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    char tmpl[512];
    std::snprintf(tmpl, sizeof tmpl, "%s/thumbs-XXXXXX", GetTempFolder().c_str());
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    ClearModuleTables();
    FormatsInit();
    add_static();
    ColorManagement = 0;
    messagecount = 0;
  }
  void TearDown() override {
    FreeInterfaceImage(image);
    ClearModuleTables();
    messagecount = 0;
    std::error_code ec;
    fs::remove_all(root, ec);
    DocumentFixture::TearDown();
  }
  // A PNG of one colour per column band, written by the PNG module.
  std::string Png(int32_t w, int32_t h, const std::vector<uint8_t>& pixel) {
    const int32_t id = CreateImage(w, h, "p", 72.0f, 3, colormodergb);
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int32_t x = 0; x < w; ++x) std::copy(pixel.begin(), pixel.end(), row.begin() + x * 4);
    for (int32_t y = 0; y < h; ++y) LayerPixelRowPut(id, 1, 0, y, w - 1, row.data());
    if (pixel[3]) images[id].transparencyflags |= 1;
    const std::string path = root + "/p" + std::to_string(w) + "x" + std::to_string(h) + ".png";
    SplitFileName(path, currentdirectory, filemanagername);
    unattendedsave = 1;
    image_save_nrm(id, 0, 1);
    unattendedsave = 0;
    DestroyImage(id);
    return path;
  }
  uint32_t At(int32_t x, int32_t y) {
    uint32_t v = 0;
    std::memcpy(&v, ImagePixels(image) + (size_t(y) * image->width + x) * 4, 4);
    return v;
  }
  std::string root;
  timagebuffer* image = nullptr;
  tthumbinfo info;
};

TEST_F(ThumbnailTest, FitGrowsTheFactorInTenthsUntilBothSidesFit) {
  struct {
    int32_t w, h, box, tw, th;
  } cases[] = {{1000, 100, 100, 100, 10},
               {50, 30, 100, 50, 30},
               {101, 5, 100, 92, 5},
               {1, 3000, 100, 1, 100}};
  for (const auto& c : cases) {
    float f = 0;
    int32_t tw = 0, th = 0;
    ThumbnailFit(c.w, c.h, c.box, c.box, f, tw, th);
    EXPECT_EQ(tw, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(th, c.th) << c.w << "x" << c.h;
  }
}

TEST_F(ThumbnailTest, PreviewOfAFileFitsTheBoxAndKeepsTheRequestersName) {
  const std::string path = Png(1000, 100, {10, 200, 30, 0});
  currentdirectory = "/kept";
  filemanagername = "name.tb";
  ASSERT_TRUE(MakeThumbnail(path, 100, 100, image, info));
  EXPECT_EQ(currentdirectory, "/kept");
  EXPECT_EQ(filemanagername, "name.tb");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 100);
  EXPECT_EQ(image->height, 10);
  EXPECT_EQ(info.width, 1000);
  EXPECT_EQ(info.height, 100);
  EXPECT_EQ(info.resolution, 72);
  EXPECT_EQ(At(50, 9), rgbtocolor(10, 200, 30)) << "the bottom row is not faded";
}

TEST_F(ThumbnailTest, TransparentPixelsShowOverWhite) {
  const std::string path = Png(4, 4, {0, 0, 0, 255});
  ASSERT_TRUE(MakeThumbnail(path, 100, 100, image, info));
  EXPECT_EQ(image->width, 4);
  EXPECT_EQ(At(1, 1), rgbtocolor(255, 255, 255));
}

TEST_F(ThumbnailTest, AFileThatDoesNotOpenWritesNothingAndSaysNothing) {
  std::ofstream(root + "/bad.png") << "not a picture";
  EXPECT_FALSE(MakeThumbnail(root + "/bad.png", 100, 100, image, info));
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(info.width, -1);
  EXPECT_EQ(messagecount, 0);
  EXPECT_EQ(QuietMessages, 0);
  EXPECT_EQ(thumbnailrequest, 0);
}

}  // namespace
}  // namespace tobra
