// Effect presets on real files: the record file read to its last whole
// record, names saved once, retrieved with their values clamped, deleted
// with the records after them moved up, and the menu's ids kept apart.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cmake/test_files.h"
#include "effects/tests/effect_support.h"
#include "helpers/pixel_layouts.h"
#include "platform/core/os_files.h"
#include "platform/core/os_text.h"
#include "plugins/effectpresets.h"
#include "plugins/effecthost.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/tests/host_support.h"
#include "toolkit/menus.h"

namespace tobra {
namespace {

using testing::EffectId;
using testing::NoiseImage;

// One name gives one record of 127 bytes with no header around it, so joining the results of
// several calls makes a valid file of several records.
std::string Record(std::string_view name) { return PresetFileBytes({std::string(name)}); }

// Each test gets the blur's live parameter list and a preset path below the fixture's own folder.
// Saving and loading both work on that list, so a test sets a value, saves, changes it and loads
// to see it return.
class PresetTest : public testing::PluginHostFixture {
 protected:
  // The order matters: the data folder is redirected before the path is asked for, and the effect
  // is run with plgopparams to build its list before anything reads params[0].
  void SetUp() override {
    PluginHostFixture::SetUp();
    SetDataFolderOverride(folder + "/data");
    gauss = FindEffectById(EffectId("Gaussian blur").substr(1));
    ASSERT_GT(gauss, 0);
    PrepareEffectRecord(gauss, NoiseImage(8, 8, colormodergb, 1));
    effects[gauss]->info.operation = plgopparams;
    runeffect_dll(gauss);
    ASSERT_EQ(effects[gauss]->info.paramcount, 1);
    path = PresetFilePath(gauss);
  }
  void TearDown() override {
    FreePluginParams(effects[gauss]->info);
    SetDataFolderOverride("");
    PluginHostFixture::TearDown();
  }
  // A reference into the live list: writing it sets what the next save stores, reading it shows
  // what a load has put there.
  int32_t& Radius() { return effects[gauss]->info.params[0].values[0].i; }
  std::vector<std::string> Names() { return ParsePresetNames(ReadAll(path)); }
  // Swaps the four characters ".tpf" for ".tpv": names and values lie in two files side by side.
  std::string ValuesFile() { return path.substr(0, path.size() - 4) + ".tpv"; }
  int32_t gauss = 0;
  std::string path;
};

TEST(PresetFile, IsReadToItsLastWholeRecord) {
  const std::string three = Record("A") + Record("B") + Record("C");
  struct {
    size_t size;
    size_t names;
  } cases[] = {{0, 0}, {126, 0}, {127, 1}, {381, 3}, {400, 3}};
  for (const auto& c : cases) {
    // Cuts the bytes around record borders: 126 is one short of a record, 381 is exactly 3 * 127,
    // and 400 adds 19 stray bytes that must not count as a fourth.
    std::string bytes = (three + std::string(19, 'x')).substr(0, c.size);
    EXPECT_EQ(ParsePresetNames(bytes).size(), c.names) << c.size;
  }
  // A length past 118 reads 118 characters; a long name is written cut.
  std::string bad = Record("x");
  // The first byte of a record holds the name's length; here it claims 255.
  bad[0] = char(255);
  EXPECT_EQ(ParsePresetNames(bad)[0].size(), 118u);
  const std::string longname(200, 'n');
  EXPECT_EQ(Record(longname).size(), 127u);
  EXPECT_EQ(ParsePresetNames(Record(longname))[0], longname.substr(0, 118));
}

// With 150 presets the valid indexes are 0 to 149, so base + 149 still maps to its preset and base
// + 150 gives action 0. Actions are 1 for save, 2 for retrieve, 3 for delete and 0 for an id that
// belongs to none.
TEST(PresetMenu, IdsOfRetrieveAndDeleteStayApartPastNinetyNine) {
  const int32_t count = 150;
  struct {
    int32_t id, action, index;
  } cases[] = {
      {presetsaveitem, 1, 0},
      {presetretrievebase, 2, 0},
      {presetretrievebase + 149, 2, 149},
      {presetretrievebase + 150, 0, 0},
      {presetdeletebase, 3, 0},
      {presetdeletebase + 100, 3, 100},
      {presetdeletebase + 150, 0, 0},
      {200, 0, 0},
      {201, 0, 0},
      {menuescaped, 0, 0},
      {0, 0, 0},
  };
  for (const auto& c : cases) {
    const tpresetchoice choice = PresetMenuChoice(c.id, count);
    EXPECT_EQ(choice.action, c.action) << c.id;
    EXPECT_EQ(choice.index, c.index) << c.id;
  }
}

TEST_F(PresetTest, SaveRetrieveAndDeleteKeepNamesAndValues) {
  ASSERT_EQ(path, folder + "/data/Presets/Blur/Gaussian blur.tpf");
  Radius() = 120;
  effect_preset_saverecord(gauss, "A");
  Radius() = 7;
  effect_preset_saverecord(gauss, "B");
  Radius() = 130;
  effect_preset_saverecord(gauss, "A");  // overwritten in its place
  effect_preset_saverecord(gauss, "");   // no name, no record
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B"}));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(ValuesFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // B comes first because the radius is still 130 from the last save: loading A at once would pass
  // even if it did nothing. A then gives 130, not the 120 of its first save.
  effect_preset_loadrecord(gauss, "B");
  EXPECT_EQ(Radius(), 7);
  effect_preset_loadrecord(gauss, "A");
  EXPECT_EQ(Radius(), 130);

  effect_preset_saverecord(gauss, "C");
  // B is the middle record, so C has to move up into its place, leaving 2 * 127 = 254 bytes.
  effect_preset_deleterecord(gauss, "B");
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(ReadAll(path).size(), 254u);
  for (const tpresetvalues& v : ParsePresetValues(ReadAll(ValuesFile()))) EXPECT_NE(v.name, "B");
  effect_preset_deleterecord(gauss, "B");  // gone already: the file stays
  EXPECT_EQ(ReadAll(path).size(), 254u);
}

TEST_F(PresetTest, ValuesFromTheFileAreClampedAndAForeignListLeftAlone) {
  // The name is in the record file; its values from elsewhere: one past
  // the range, one for an item of another kind, a torn entry last.
  ASSERT_TRUE(ForceFolders(path.substr(0, path.rfind('/'))));
  WriteAll(path, Record("wild") + Record("other") + Record("torn"));
  const std::string values = PresetValuesBytes({{"wild", {{0, paramkindmeter, {90000}}}},
                                                {"other", {{0, paramkindcheckbox, {1}}}},
                                                {"torn", {{0, paramkindmeter, {20}}}}});
  // Losing two bytes damages only the entry written last, which is why "torn" closes the list; the
  // two before it stay readable.
  WriteAll(ValuesFile(), values.substr(0, values.size() - 2));
  // 40 differs from every value in the file, so a load that wrongly applied 1 or 20 would show.
  // "wild" is loaded last since it does change the radius, from 40 to the upper limit 500.
  Radius() = 40;
  effect_preset_loadrecord(gauss, "other");
  EXPECT_EQ(Radius(), 40);
  effect_preset_loadrecord(gauss, "torn");
  EXPECT_EQ(Radius(), 40);
  effect_preset_loadrecord(gauss, "wild");
  EXPECT_EQ(Radius(), 500);
}

TEST_F(PresetTest, AModuleNameThatIsNoSingleComponentGetsNoFile) {
  // The first would climb out of the preset folder, the second would add a folder level, and the
  // empty one names no folder.
  for (const char* category : {"../..", "a/b", ""}) {
    effects[gauss]->category = category;
    EXPECT_EQ(PresetFilePath(gauss), "") << category;
    effect_preset_saverecord(gauss, "A");
  }
  // The path was taken in SetUp under "Blur", so this checks that the refused saves did not land
  // in the regular file either.
  effects[gauss]->category = "Blur";
  EXPECT_FALSE(FileExists(path));
}

}  // namespace
}  // namespace tobra
