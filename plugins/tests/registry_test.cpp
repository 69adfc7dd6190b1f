// Registration of descriptors, the sorted format table, the derived lists
// and the lookups, with modules written in the test.
#include <gtest/gtest.h>

#include <malloc.h>

#include <string>
#include <vector>

#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"
#include "plugins/sdk/tobra_sdk.h"
#include "plugins/tests/host_support.h"

namespace tobra {
namespace {

using RegistryTest = testing::PluginHostFixture;

// A module of formats named by the test; message 130 builds one option.
tplgsdk fakesdk{};
std::vector<tplgdata> fakedescriptors;
std::vector<int32_t> fakemessages;

bool fakemenu = false;  // the web options hold a menu too

void FakeMain(int32_t message, int32_t n) {
  fakemessages.push_back(message);
  if (!sdkinit(&fakesdk, n)) return;
  if (message == plgopwebparams) {
    ParamListClear(&fakesdk, n);
    InsertMeter(&fakesdk, n, "Quality", 75, 0, 100);
    if (!fakemenu) return;
    fakesdk.menubegin(0);
    for (int i = 0; i < 16; ++i) fakesdk.menuadditem("An extension of a long name", 0);
    InsertMenu(&fakesdk, n, "Extension:", 1, fakesdk.menuresult());
  }
}
void FakeStep(int32_t* done, int32_t) { *done = 1; }
void FakeQuery(int32_t* count, tplgdata** first) {
  *count = int32_t(fakedescriptors.size());
  *first = fakedescriptors.data();
}

struct tfake {
  int32_t kind;
  const char* name;
  const char* extensions;
  int32_t flags;
  const char* shortname;
};

void MakeFakeModule(const std::vector<tfake>& list) {
  fakedescriptors.assign(list.size(), tplgdata{});
  for (size_t i = 0; i < list.size(); ++i)
    PluginDescribe(&fakesdk, &fakedescriptors[i], list[i].kind, list[i].name, list[i].extensions,
                   list[i].flags, int32_t(i + 1), FakeMain, FakeStep, list[i].shortname);
  fakemessages.clear();
}

TEST_F(RegistryTest, FormatsSortInByteOrderAndKeepTheirIds) {
  MakeFakeModule({{78, "beta", "*.b", fmtread, ""},
                  {78, "Beta", "*.pbm,pbm.gz", fmtread, ""},
                  {77, "Blur", "Blur effects", 0, ""},
                  {78, "alpha", "*.a", fmtwrite, ""},
                  {83, "Scanner", "*.scan", fmtread, ""},
                  {99, "Strange", "", 0, ""},
                  {78, "Bet", "*.jpg,jpe,jpeg", fmtread, ""}});
  RegisterPluginModule(FakeQuery);
  ASSERT_EQ(filtercount, 5);
  ASSERT_EQ(effectcount, 1);
  EXPECT_EQ(effects[1]->id, "@e00000001");
  EXPECT_EQ(effects[1]->category, "Blur effects");
  // Registration order gives the ids; sorting moves the contents.
  const int32_t before = FindFormatById("f00000002");
  ASSERT_NE(before, 0);
  EXPECT_EQ(filters[before]->name, "Beta");
  // add_static empties the tables, registers the compiled-in list and sorts.
  compiledmodules.clear();
  AddCompiledModule(1, "fake", FakeQuery);
  add_static();
  std::vector<std::string> names;
  for (int32_t i = 1; i <= filtercount; ++i) names.push_back(filters[i]->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Bet", "Beta", "Scanner", "alpha", "beta"}));
  EXPECT_EQ(filters[FindFormatById("f00000001")]->name, "beta");
  EXPECT_EQ(FindFormatById("f0000001"), 0);  // eight digits or nothing
  EXPECT_EQ(FindFormatById("F00000001"), 0);
  EXPECT_TRUE(filters[FindFormatById("f00000004")]->acquire);
  // Readable, non-acquire formats only; every comma converted.
  EXPECT_EQ(openextensionlist, ".b;.pbm;.pbm.gz;.jpg;.jpe;.jpeg;");
  compiledmodules.clear();
}

TEST_F(RegistryTest, FileNamesMatchTheirEndingWithoutCaseAndTheLastMatchWins) {
  MakeFakeModule({{78, "A JPEG", "*.jpg,jpe,jpeg", fmtread, ""},
                  {78, "B Bitmap", "*.pbm,pbm.gz", fmtread | fmtwrite, ""},
                  {78, "C Gzip", "*.gz", fmtread, ""},
                  {78, "D Raw writer", "*.raw", fmtwrite, ""},
                  {78, "E Raw reader", "*.raw,crw", fmtread, ""},
                  {83, "F Scanner", "*.jpg", fmtread, ""}});
  compiledmodules.clear();
  AddCompiledModule(1, "fake", FakeQuery);
  add_static();
  compiledmodules.clear();
  const struct {
    const char* file;
    const char* want;
  } cases[] = {{"photo.JPG", "A JPEG"},
               {"a.jpeg", "A JPEG"},
               {"scan.pbm.gz", "C Gzip"},
               {"scan.PBM", "B Bitmap"},
               {"shot.raw", "E Raw reader"},
               {"x.txt", ""},
               {"jpg", ""}};
  for (const auto& c : cases) {
    const int32_t i = FindFormatForFile(c.file);
    EXPECT_EQ(i ? filters[i]->name : std::string(), c.want) << c.file;
  }
  EXPECT_EQ(filters[FindFormatForFile("a.pbm.gz", fmtwrite)]->name, "B Bitmap");
}

TEST_F(RegistryTest, WebExportListDoublesIndexedAndTrueColourFormats) {
  MakeFakeModule({{78, "PNG", "*.png",
                   fmtread | fmtweb | fmtindexed | fmtrgb | fmtalpha | fmtweboptions, "PNG"},
                  {78, "Nameless", "*.nn", fmtread | fmtweb | fmtrgb, ""},
                  {78, "Wap", "*.wbm", fmtread | fmtweb | fmtindexed | fmt1bit, "WAP Bitmap"},
                  {78, "Photo", "*.jpg", fmtread | fmtweb | fmtrgb | fmtlossy, "JPEG"}});
  compiledmodules.clear();
  AddCompiledModule(1, "fake", FakeQuery);
  add_static();
  compiledmodules.clear();
  fakemessages.clear();
  FilterWebExportPlugins();
  ASSERT_EQ(WebExportFormatList.size(), 4u);
  // Table order after sorting: Nameless (skipped), PNG, Photo, Wap.
  EXPECT_EQ(WebExportFormatList[0].label, "PNG 8-bit");
  EXPECT_EQ(WebExportFormatList[0].depth, 8);
  EXPECT_EQ(WebExportFormatList[1].label, "PNG 24-bit");
  EXPECT_EQ(WebExportFormatList[1].transparency, 1);
  EXPECT_EQ(WebExportFormatList[2].label, "JPEG");
  EXPECT_EQ(WebExportFormatList[2].lossy, 1);
  EXPECT_EQ(WebExportFormatList[3].depth, 1);
  // Both PNG entries hold their own copy of the one option list, fetched
  // with a single message 130 (no 8 or 32).
  EXPECT_EQ(fakemessages, std::vector<int32_t>{plgopwebparams});
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(WebExportFormatList[k].paramcount, 1);
    EXPECT_EQ(WebExportFormatList[k].params[0].values[0].i, 75);
  }
  EXPECT_NE(WebExportFormatList[0].params, WebExportFormatList[1].params);
  EXPECT_EQ(WebExportFormatList[2].params, nullptr);
}

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes the heap holds now (the sanitizer's count, else the C library's).
size_t LiveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// The menu a module builds for its web options belongs to the list: each
// new list (every start builds one) frees the last one's, the doubled
// format's shared menu once.
TEST_F(RegistryTest, WebExportListFreesTheMenusOfItsOptions) {
  MakeFakeModule({{78, "PNG", "*.png",
                   fmtread | fmtweb | fmtindexed | fmtrgb | fmtalpha | fmtweboptions, "PNG"},
                  {78, "Wap", "*.wbm", fmtread | fmtweb | fmtindexed | fmt1bit | fmtweboptions,
                   "WAP Bitmap"}});
  compiledmodules.clear();
  AddCompiledModule(1, "fake", FakeQuery);
  add_static();
  compiledmodules.clear();
  fakemenu = true;
  FilterWebExportPlugins();
  ASSERT_EQ(WebExportFormatList.size(), 3u);
  ASSERT_EQ(WebExportFormatList[0].paramcount, 2);
  EXPECT_EQ(WebExportFormatList[0].params[1].values[1].p,
            WebExportFormatList[1].params[1].values[1].p);
  const size_t before = LiveHeapBytes();
  for (int i = 0; i < 8; ++i) FilterWebExportPlugins();
  const size_t after = LiveHeapBytes();
  fakemenu = false;
  ClearModuleTables();
  // Two menus of 16 items a round leak well over 2 KB each time.
  EXPECT_LT(after, before + 2048) << after - before << " bytes kept by 8 rounds";
}

}  // namespace
}  // namespace tobra
