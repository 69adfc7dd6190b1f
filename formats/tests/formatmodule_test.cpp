// The frame the compiled-in format modules share: each module's rows become
// its descriptors, numbered from 1, each with its own instance slot in the
// module's own SDK state, and every call keeps to those numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/formatmodule.h"
#include "formats/formats.h"
#include "image/image.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/tests/host_support.h"

namespace tobra {
namespace {

using FormatModuleFrameTest = testing::PluginHostFixture;

std::string Text(const tplgstring& s) { return std::string(s.text, s.length); }

// Every row is a descriptor of exactly one module, in row order, and the
// query entry returns the same table at every call, as the host relies on.
TEST_F(FormatModuleFrameTest, EachModuleDescribesItsOwnRowsWithItsOwnSlots) {
  int32_t rows = 0;
  for (int32_t k = 0; k < formatcount; ++k) {
    const tformatrows r = FormatModuleRows(k);
    ASSERT_GE(r.count, 1) << k;
    ASSERT_LE(r.count, formatmaxdescriptors) << k;
    EXPECT_EQ(r.first, rows) << k;
    rows += r.count;
    for (int pass = 0; pass < 2; ++pass) {
      int32_t count = 0;
      tplgdata* first = nullptr;
      FormatQuery(k)(&count, &first);
      ASSERT_EQ(count, r.count) << formatrows[r.first].key;
      for (int32_t i = 0; i < count; ++i) {
        const tplgdata& d = first[i];
        const tformatrow& row = formatrows[r.first + i];
        EXPECT_EQ(d.kind, plgkindformat);
        EXPECT_EQ(d.number, i + 1) << row.name;
        EXPECT_EQ(Text(d.name), row.name);
        EXPECT_EQ(Text(d.extensions), row.extensions);
        EXPECT_EQ(d.flags, row.flags) << row.name;
        EXPECT_EQ(d.slot, &formatstates[k].sdk.instance[i + 1]) << row.name;
        EXPECT_EQ(d.main, first[0].main) << row.name;
        EXPECT_EQ(std::strcmp(row.key, formatrows[r.first].key), 0) << row.name;
      }
    }
  }
  EXPECT_EQ(rows, formatrowcount);
  EXPECT_EQ(FormatModuleRows(formatcount).count, 0);
  EXPECT_EQ(FormatQuery(formatcount), nullptr);

  // The registry takes every descriptor as a format of its own.
  FormatsInit();
  add_static();
  EXPECT_EQ(filtercount, formatrowcount);
}

// A call with a number the module has no descriptor of is ignored, even
// when a record sits in that slot: it must not run another descriptor's
// read.
TEST_F(FormatModuleFrameTest, ANumberBeyondTheModulesDescriptorsIsIgnored) {
  auto lock = PluginRunLock();
  int32_t count = 0;
  tplgdata* first = nullptr;
  FormatQuery(formatbmp)(&count, &first);
  ASSERT_EQ(count, 1);
  tplgsdk& sdk = formatstates[formatbmp].sdk;
  for (const int32_t n : {2, 1}) {
    ClearPluginParameters();
    const int32_t image = PrepareReadImage();
    ASSERT_NE(image, 0);
    plugininfo.image = image;
    plugininfo.operation = plgopread;
    SetPluginText(plugininfo.folder, folder);
    SetPluginText(plugininfo.filename, "missing.bmp");
    sdk.instance[n] = &plugininfo;
    first->main(plgopread, n);
    sdk.instance[n] = nullptr;
    // Descriptor 1 does read, and finds no file: the case shows a run
    // would have been seen.
    EXPECT_EQ(plugininfo.status != 0, n == 2) << n;
    EXPECT_EQ(Text(plugininfo.errortext).empty(), n == 2) << Text(plugininfo.errortext);
    DestroyImage(image);
  }
}

}  // namespace
}  // namespace tobra
