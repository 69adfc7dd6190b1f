// Opening into the paged store: a JPEG, a PNG and a native file read into
// pages that are all new give the same bytes as read again into pages that
// reuse memory full of another block's bytes: every byte of every layer,
// with the spare bytes and rows of the last pages, which read as the fill
// pattern.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "image/image.h"
#include "image/memory.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"
#include "formats/tests/format_support.h"
#include "plugins/tests/host_support.h"

namespace tobra {
namespace {

using testing::Shell;
using testing::WriteBytes;

// Rows of 4400 bytes (five page columns, the last 304 wide) and 70 rows
// (the second page row holds 6): every kind of page edge.
constexpr int32_t w = 1100, h = 70;

class StoreReuse : public testing::PluginHostFixture {
 protected:
  void SetUp() override {
    PluginHostFixture::SetUp();
    FormatsInit();
    add_static();
  }
  int32_t Open(const std::string& file) {
    messagequeue.clear();
    const int32_t f = FindFormatForFile(file.c_str());
    if (f == 0) return 0;
    return testing::OpenThroughModule(filters[f]->id, filters[f]->number, folder, file);
  }
  bool SaveTb(int32_t image, const std::string& file) {
    auto lock = PluginRunLock();
    ClearPluginParameters();
    plugininfo.image = image;
    plugininfo.operation = plgopwrite;
    SetPluginText(plugininfo.folder, folder);
    SetPluginText(plugininfo.filename, file);
    const int32_t f = FindFormatForFile(file.c_str());
    runnernumber = filters[f]->number;
    runplugin(filters[f]->id);
    return plugininfo.status != 0;
  }
};

// Every byte the row services reach in the image's layer blocks.
std::vector<uint8_t> StoreBytes(int32_t image) {
  std::vector<uint8_t> out;
  const timage& img = images[image];
  for (int32_t k = 0; k < img.layercount; ++k) {
    const int32_t handle = img.layers[k].pixels;
    const thandle* t = memhandles[handle];
    if (!t) continue;
    std::vector<uint8_t> row(size_t(t->columns) * mempagewidth);
    for (int32_t y = 0; y < t->pagerows * mempagerows; ++y) {
      EXPECT_EQ(MemoryRowRead(0, y, int32_t(row.size()) - 1, handle, row.data()), 1);
      out.insert(out.end(), row.begin(), row.end());
    }
  }
  return out;
}

// A picture with transparency as a PAM file, for the converter.
void WritePam(const std::string& path) {
  const std::string head = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                           "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  std::vector<uint8_t> bytes(head.begin(), head.end());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      bytes.push_back(uint8_t(x * 3 + y));
      bytes.push_back(uint8_t(y * 5 + (x > 600 ? 80 : 0)));
      bytes.push_back(uint8_t((x + y) / 3));
      bytes.push_back(uint8_t(x < 500 ? 255 : x / 5));
    }
  WriteBytes(path, bytes);
}

TEST_F(StoreReuse, NewPagesAndReusedPagesHoldTheSameBytes) {
  WritePam(folder + "/picture.pam");
  ASSERT_TRUE(Shell("convert " + folder + "/picture.pam " + folder + "/picture.png"));
  ASSERT_TRUE(Shell("convert " + folder + "/picture.pam -background white -flatten -quality 90 " +
                    folder + "/picture.jpg"));
  const int32_t png = Open("picture.png");
  ASSERT_NE(png, 0);
  ASSERT_TRUE(SaveTb(png, "picture.tb"));
  DestroyImage(png);

  for (const char* file : {"picture.jpg", "picture.png", "picture.tb"}) {
    // No memory kept: every page of the open comes new from the system.
    SetMemoryBudget(0);
    SetMemoryBudget(64);
    ASSERT_EQ(GetMemoryStats().kept, 0) << file;
    const int32_t first = Open(file);
    ASSERT_NE(first, 0) << file;
    const std::vector<uint8_t> fresh = StoreBytes(first);
    const int64_t pages = GetMemoryStats().resident;
    DestroyImage(first);

    // Kept memory full of other bytes, the last given back taken first.
    int32_t junk = 0;
    ASSERT_EQ(AllocateMemory(junk, int64_t(1024) * 64 * (pages + 4), 1024), 1) << file;
    std::vector<uint8_t> row(1024, 0xA5);
    for (int64_t y = 0; y < 64 * (pages + 4); ++y)
      ASSERT_EQ(MemoryRowWrite(0, int32_t(y), 1023, junk, row.data()), 1);
    DeallocateMemory(junk);
    const int64_t kept = GetMemoryStats().kept;
    ASSERT_GE(kept, pages) << file;

    const int32_t again = Open(file);
    ASSERT_NE(again, 0) << file;
    EXPECT_LE(GetMemoryStats().kept, kept - pages) << file << ": the pages reused kept memory";
    EXPECT_TRUE(StoreBytes(again) == fresh) << file;
    DestroyImage(again);
  }
}

}  // namespace
}  // namespace tobra
