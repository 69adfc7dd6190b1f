// The runner's protocol with in-process modules, and a module library in
// plain C loaded from the trusted per-user plug-in folder.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "platform/core/os_files.h"
#include "image/layers.h"
#include "plugins/brushfxlib.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"
#include "plugins/tests/host_support.h"
#include "tools/brushes.h"
#include "tools/brushfx.h"
#include "tools/stroke.h"
#include "tools/toolsettings.h"
#include "cmake/test_files.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

// A module whose step fails or succeeds as the test says.
tplgsdk sdk{};
tplgdata descriptor{};
std::vector<int32_t> messages;
int32_t steps = 0;
bool failstep = false;

void Main(int32_t message, int32_t n) {
  messages.push_back(message);
  if (!sdkinit(&sdk, n)) return;
  if (message == plgopread && failstep) PluginSetError(&sdk, n, "step failed");
  if (message == plgopread && !failstep) PluginSetWarning(&sdk, n, "careful");
}
void Step(int32_t* done, int32_t n) {
  ++steps;
  Main(sdk.instance[n]->operation, n);
  *done = 1;
}
void Query(int32_t* count, tplgdata** first) {
  PluginDescribe(&sdk, &descriptor, plgkindformat, "Probe", "*.probe", fmtread, 1, Main, Step, "");
  *count = 1;
  *first = &descriptor;
}

class RunnerTest : public testing::PluginHostFixture {
 protected:
  void SetUp() override {
    PluginHostFixture::SetUp();
    RegisterPluginModule(Query);
    messages.clear();
    steps = 0;
    failstep = false;
  }
  void Run(const std::string& name, int32_t operation) {
    ClearPluginParameters();
    plugininfo.image = 1;
    plugininfo.operation = operation;
    runnernumber = 1;
    runplugin(name);
  }
};

TEST_F(RunnerTest, ProtocolUsesTheLastAtSign) {
  Run("x@y@f00000001", plgopread);
  EXPECT_EQ(messages, (std::vector<int32_t>{plgmsgprepare, plgmsgstart, plgopread}));
  EXPECT_EQ(messagequeue, std::vector<std::string>{"careful"});  // the run still succeeds
  EXPECT_TRUE(plugininfo.status);
  messages.clear();
  Run(PluginFolder() + "/@f00000001", plgopwebparams);
  EXPECT_EQ(messages, std::vector<int32_t>{plgopwebparams});
}

TEST_F(RunnerTest, UnknownIdentifiersRunNothing) {
  for (const char* name : {"@f0000000a", "@f00000009", "@x00000001", "@e00000001"}) {
    messagequeue.clear();
    Run(name, plgopread);
    EXPECT_TRUE(messages.empty()) << name;
    EXPECT_EQ(messagequeue, std::vector<std::string>{"Cannot initialize plugin."}) << name;
  }
}

TEST_F(RunnerTest, AFailingStepEndsTheRunWithItsTextQueuedOnce) {
  failstep = true;
  Run("@f00000001", plgopread);
  EXPECT_EQ(steps, 1);
  EXPECT_FALSE(plugininfo.status);
  EXPECT_EQ(plugininfo.errortext.length, 0);
  EXPECT_EQ(messagequeue, std::vector<std::string>{"step failed"});
  for (int i = 0; i < 10; ++i) Run("@f00000001", plgopread);
  EXPECT_EQ(messagequeue.size(), 10u);  // the eleventh text is dropped
}

class LibraryTest : public testing::PluginHostFixture {
 protected:
  void SetUp() override {
    PluginHostFixture::SetUp();
    // Loading needs every folder above the plug-ins to be private, and a
    // checkout may lie below a folder others may write to (the system's
    // temporary folder): the test's folder goes below the user's own home.
    std::string why;
    const std::string own = MakePrivateTestFolder(why);
    ASSERT_FALSE(own.empty()) << why;
    std::error_code ec;
    fs::remove_all(folder, ec);
    folder = own;  // removed with the fixture
    // Test programs run in parallel: each gets a data folder of its own, so
    // one test's plug-in folder is never removed under another.
    const char* old = std::getenv("XDG_DATA_HOME");
    olddata = old ? old : "";
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    userplugins = GetDataFolder() + "/Plugins";
    fs::create_directories(userplugins);
    chmod(userplugins.c_str(), 0700);
    // The fixture libraries mark their loading here.
    mark = folder + "/loaded";
    setenv("TOBRA_FIXTURE_MARK", mark.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(userplugins, ec);
    setenv("XDG_DATA_HOME", olddata.c_str(), 1);
    PluginHostFixture::TearDown();
  }
  std::string Install(const char* built, const std::string& name) {
    const std::string path = userplugins + "/" + name;
    fs::copy_file(built, path, fs::copy_options::overwrite_existing);
    chmod(path.c_str(), 0700);
    return path;
  }
  std::string userplugins;
  std::string olddata;
  std::string mark;
};

TEST_F(LibraryTest, AModuleInPlainCIsRegisteredAndRunEndToEnd) {
  const std::string path = Install(TOBRA_FIXTURE_MODULE, "fixture.so");
  ASSERT_TRUE(RegisterModuleLibrary(path)) << (messagequeue.empty() ? "" : messagequeue[0]);
  ASSERT_EQ(filtercount, 2);
  ASSERT_EQ(effectcount, 1);  // the unknown kind is skipped
  EXPECT_EQ(openextensionlist, ".fix;.fix.txt;.bad;");
  const int32_t format = FindFormatForFile("picture.FIX.txt");
  ASSERT_NE(format, 0);
  EXPECT_EQ(filters[format]->name, "Fixture Format");

  WriteAll(folder + "/picture.fix.txt", "FIX 3 2 10 20 30\n");
  const int32_t image = testing::OpenThroughModule(filters[format]->id, filters[format]->number,
                                                   folder, "picture.fix.txt");
  ASSERT_NE(image, 0) << (messagequeue.empty() ? "" : messagequeue[0]);
  EXPECT_EQ(images[image].width, 3);
  EXPECT_EQ(images[image].height, 2);
  const std::vector<uint8_t> pixels = testing::LayerPixels(image);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    EXPECT_EQ(pixels[i], 10);
    EXPECT_EQ(pixels[i + 2], 30);
    EXPECT_EQ(pixels[i + 3], 0);
  }

  // The same library run by its path, for its option list.
  ClearPluginParameters();
  plugininfo.operation = plgopparams;
  runnernumber = 1;
  runplugin(path);
  ASSERT_EQ(plugininfo.paramcount, 4);
  EXPECT_EQ(plugininfo.params[3].caption.length, 7);  // "Divider"

  // The effect inverts its work rectangle through the worker service.
  ClearPluginParameters();
  plugininfo.image = image;
  plugininfo.layer = 1;
  plugininfo.x1 = 0, plugininfo.y1 = 0, plugininfo.x2 = 2, plugininfo.y2 = 1;
  plugininfo.operation = plgopeffect;
  runnernumber = effects[1]->number;
  runplugin(effects[1]->id);
  EXPECT_EQ(testing::LayerPixels(image)[0], 245);
  EXPECT_EQ(plugininfo.donex2, 2);

  // In a worker thread, as effects run: the runner polls the done flag the
  // routine sets, and the finished area comes back through the record.
  ClearPluginParameters();
  plugininfo.startworker = RunWorkerThread;
  plugininfo.image = image;
  plugininfo.layer = 1;
  plugininfo.x1 = 0, plugininfo.y1 = 0, plugininfo.x2 = 2, plugininfo.y2 = 1;
  plugininfo.operation = plgopeffect;
  runplugin(effects[1]->id);
  EXPECT_EQ(testing::LayerPixels(image)[0], 10);
  EXPECT_EQ(std::atomic_ref<int32_t>(plugininfo.doney2).load(), 1);
}

TEST_F(LibraryTest, SizesTheModuleAsksForAreRefusedBeforeAnyMemory) {
  ASSERT_TRUE(RegisterModuleLibrary(Install(TOBRA_FIXTURE_MODULE, "fixture.so")));
  const int32_t hostile = FindFormatForFile("x.bad");
  ASSERT_NE(hostile, 0);
  WriteAll(folder + "/x.bad", "");
  EXPECT_EQ(
      testing::OpenThroughModule(filters[hostile]->id, filters[hostile]->number, folder, "x.bad"),
      0);
  EXPECT_EQ(messagequeue, std::vector<std::string>{"all refused"});
}

TEST_F(LibraryTest, ALibraryOfAnotherLayoutIsRefusedAndNeverCalled) {
  // Its t32 aborts: reaching it would end the test program. Its
  // constructor writes the mark: loading it at all would run that.
  const std::string path = Install(TOBRA_FIXTURE_OLDABI, "old.so");
  EXPECT_FALSE(RegisterModuleLibrary(path));
  EXPECT_EQ(messagequeue, std::vector<std::string>{"Cannot initialize plugin."});
  messagequeue.clear();
  ClearPluginParameters();
  plugininfo.operation = plgopparams;
  runplugin(path);
  EXPECT_EQ(messagequeue, std::vector<std::string>{"Cannot initialize plugin."});
  EXPECT_EQ(filtercount + effectcount, 0);
  EXPECT_FALSE(fs::exists(mark)) << "the library was loaded";
  // The same constructor in the library of the host's layout does run.
  ASSERT_TRUE(RegisterModuleLibrary(Install(TOBRA_FIXTURE_MODULE, "fixture.so")));
  EXPECT_TRUE(fs::exists(mark));
}

TEST_F(LibraryTest, LibrariesOutsideTheTrustedFoldersAreNotLoaded) {
  const std::string inside = Install(TOBRA_FIXTURE_MODULE, "fixture.so");
  const std::string elsewhere = folder + "/fixture.so";
  fs::copy_file(TOBRA_FIXTURE_MODULE, elsewhere);
  std::string why;
  EXPECT_TRUE(TrustedPluginPath(inside, why)) << why;
  EXPECT_FALSE(TrustedPluginPath(elsewhere, why));
  EXPECT_FALSE(TrustedPluginPath("fixture.so", why));
  // The same folder by another spelling is still that folder.
  EXPECT_TRUE(TrustedPluginPath(userplugins + "/../Plugins/fixture.so", why)) << why;
  EXPECT_FALSE(RegisterModuleLibrary(elsewhere));
  chmod(inside.c_str(), 0722);  // writable by others
  EXPECT_FALSE(TrustedPluginPath(inside, why));
  chmod(inside.c_str(), 0700);
  chmod(userplugins.c_str(), 0777);
  EXPECT_FALSE(TrustedPluginPath(inside, why));
  chmod(userplugins.c_str(), 0700);
  EXPECT_EQ(filtercount, 0);
}

TEST_F(LibraryTest, EveryFolderUpToTheRootAndTheFileMustBeOursAlone) {
  const std::string path = Install(TOBRA_FIXTURE_MODULE, "fixture.so");
  const std::string data = GetDataFolder();  // the per-user Plugins folder's parent
  struct tcase {
    std::string entry;
    mode_t mode;  // given for the case; the entry's own mode again after it
    mode_t kept;
  };
  const tcase cases[] = {
      {data, 0777, 0700},     // the folder above Plugins
      {folder, 0770, 0700},   // two above, writable by the group
      {folder, 01777, 0700},  // sticky does not make a shared folder private
      {userplugins, 0720, 0700}, {path, 0720, 0700},
  };
  for (const tcase& c : cases) {
    ASSERT_EQ(chmod(c.entry.c_str(), c.mode), 0) << c.entry;
    std::string why;
    EXPECT_FALSE(TrustedPluginPath(path, why)) << c.entry;
    EXPECT_NE(why.find("may be written by others"), std::string::npos) << why;
    messagequeue.clear();
    EXPECT_FALSE(RegisterModuleLibrary(path)) << c.entry;
    EXPECT_EQ(messagequeue, std::vector<std::string>{path + ": " + why});
    ASSERT_EQ(chmod(c.entry.c_str(), c.kept), 0);
  }
  EXPECT_FALSE(fs::exists(mark)) << "a refused library was loaded";
  EXPECT_EQ(filtercount, 0);
  std::string why;
  EXPECT_TRUE(TrustedPluginPath(path, why)) << why;
}

TEST_F(LibraryTest, ALibraryOrFolderOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const std::string path = Install(TOBRA_FIXTURE_MODULE, "fixture.so");
  constexpr uid_t other = 65534;
  for (const std::string& entry : {path, userplugins, folder}) {
    ASSERT_EQ(chown(entry.c_str(), other, gid_t(-1)), 0) << entry;
    std::string why;
    EXPECT_FALSE(TrustedPluginPath(path, why)) << entry;
    EXPECT_NE(why.find("belongs to another user"), std::string::npos) << why;
    EXPECT_FALSE(RegisterModuleLibrary(path)) << entry;
    ASSERT_EQ(chown(entry.c_str(), geteuid(), gid_t(-1)), 0);
  }
  EXPECT_FALSE(fs::exists(mark)) << "a refused library was loaded";
  EXPECT_EQ(filtercount, 0);
}

TEST_F(LibraryTest, DamagedLibrariesAreRefusedWithAMessage) {
  const std::string whole = ReadAll(TOBRA_FIXTURE_MODULE);
  std::string lying = whole;  // the section table's offset far past the end
  const uint64_t far = ~uint64_t(0) >> 1;
  std::memcpy(lying.data() + offsetof(Elf64_Ehdr, e_shoff), &far, sizeof far);
  const std::string files[] = {"", "#!/bin/sh\nexit 0\n", whole.substr(0, 64),
                               whole.substr(0, whole.size() / 2), lying};
  int32_t i = 0;
  for (const std::string& bytes : files) {
    const std::string path = userplugins + "/damaged" + std::to_string(++i) + ".so";
    WriteAll(path, bytes);
    chmod(path.c_str(), 0700);
    messagequeue.clear();
    EXPECT_FALSE(RegisterModuleLibrary(path)) << i;
    ASSERT_EQ(messagequeue.size(), 1u) << i;
    EXPECT_EQ(messagequeue[0].rfind(path + ": ", 0), 0u) << messagequeue[0];
    EXPECT_GT(messagequeue[0].size(), path.size() + 2) << i;
  }
  EXPECT_FALSE(fs::exists(mark));
  EXPECT_EQ(filtercount + effectcount, 0);
}

}  // namespace
}  // namespace tobra

namespace tobra {
namespace {

// A BrushFX type whose library is the plain C module: loaded for the
// stroke through the trusted folder, its pixel entry called for every pixel
// of the brush rows, released afterwards; the refusals of the loading.
class BrushFxLibraryTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    if (IsSkipped()) return;
    proc1_init();
    BrushFxLibraryInit();
    toolmessagehook = [](const std::string& text) { Told().push_back(text); };
    Told().clear();
    AddBrushFxType("&", 0, 0);
    for (int32_t n = 1; n <= 3; ++n) AddBrushFxType("Fixture", 0, n);
    module = Install(TOBRA_BRUSHFX_MODULE, "fxfix.so");
  }
  void TearDown() override {
    EndBrushFxStroke();
    toolmessagehook = nullptr;
    BrushTable.clear();
    proc1_done();
    LibraryTest::TearDown();
  }
  static std::vector<std::string>& Told() {
    static std::vector<std::string> texts;
    return texts;
  }
  // Points type `type` at the library `name`.
  void Use(int32_t type, const char* name) {
    SetRecordName(brushfxtable[type - 1].library, sizeof brushfxtable[type - 1].library, name);
    ToolBrushFX = type;
  }
  std::string module;
};

TEST_F(BrushFxLibraryTest, TheModuleTypePaintsThroughItsPixelEntry) {
  const int32_t image = CreateImage(4, 1, "fx", 72.0f, 0, colormodergb);
  ASSERT_GT(image, 0);
  ASSERT_EQ(CreateLayer(image, 4, 1, 10, 20, 30, 0), 1);
  images[image].currentlayer = 1;
  PaintImage = image;
  tbrush b;
  b.width = 3, b.height = 1, b.size = 3, b.mask = {255, 0, 9}, b.hasmask = true;
  BrushTable.assign(1, b);
  ActiveBrush = 1;
  Use(32, "fxfix.so");
  tdabproc dab = nullptr;
  SetupBrushFxDab(dab);
  ASSERT_EQ(dab, BrushFxDab) << (Told().empty() ? "" : Told()[0]);
  ASSERT_NE(BrushFxLibrary, nullptr);
  PrevDabX = PrevDabY = nodab;
  dab(1, 0);
  // Columns 0 and 2 under mask 255 and 9 are inverted; 1 (mask 0) and 3
  // (outside the brush) keep their colour.
  const std::vector<uint8_t> expect = {245, 235, 225, 0, 10, 20, 30, 0,
                                       245, 235, 225, 0, 10, 20, 30, 0};
  EXPECT_EQ(testing::LayerPixels(image), expect);
  // The record is packed: its fields are copied out before comparing.
  const int32_t width = FxInfo.width, column = FxInfo.column, prevx = FxInfo.prevx;
  EXPECT_EQ(width, 3);
  EXPECT_EQ(column, 2);
  EXPECT_EQ(prevx, nodab);
  EndBrushFxStroke();
  EXPECT_EQ(BrushFxLibrary, nullptr);
  EXPECT_TRUE(Told().empty());
  DestroyImage(image);
}

TEST_F(BrushFxLibraryTest, LoadingFailuresTellWhyAndLeaveNoLibrary) {
  struct tcase {
    int32_t type;
    const char* library;
    const char* told;
  };
  const tcase cases[] = {
      {33, "fxfix.so", "Fixture brush refuses"},
      {34, "fxfix.so", "Error loading BrushFX library."},
      {32, "missing.so", "There was an error loading library \"missing.so\""},
      {32, "../fxfix.so", "There was an error loading library \"../fxfix.so\""},
      {32, "a/fxfix.so", "There was an error loading library \"a/fxfix.so\""},
  };
  for (const tcase& c : cases) {
    Told().clear();
    Use(c.type, c.library);
    loadbrush_dll(c.library);
    EXPECT_EQ(BrushFxLibrary, nullptr) << c.library;
    ASSERT_FALSE(Told().empty()) << c.library;
    EXPECT_EQ(Told().back(), c.told);
  }
  // A number beyond the library's descriptors, and a library without the
  // query entry's BrushFX kind.
  Told().clear();
  AddBrushFxType("Beyond", 0, 9);
  Use(35, "fxfix.so");
  loadbrush_dll("fxfix.so");
  EXPECT_EQ(BrushFxLibrary, nullptr);
  ASSERT_FALSE(Told().empty());
  EXPECT_EQ(Told().back(), "This library has incorrect format.");
  Install(TOBRA_FIXTURE_MODULE, "notfx.so");
  Told().clear();
  Use(32, "notfx.so");
  loadbrush_dll("notfx.so");
  EXPECT_EQ(BrushFxLibrary, nullptr);
  ASSERT_FALSE(Told().empty());
  EXPECT_EQ(Told().back(), "This library has incorrect format.");
  // An empty name needs no library and tells nothing.
  Told().clear();
  loadbrush_dll("");
  EXPECT_EQ(BrushFxLibrary, nullptr);
  EXPECT_TRUE(Told().empty());
}

}  // namespace
}  // namespace tobra
