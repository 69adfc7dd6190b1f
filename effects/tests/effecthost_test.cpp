// Runs of effects through the effect host: threaded and inline, Esc and
// worker failures undone, the faded writer, frame runs with stepped
// values, the repeat, and the checks of a module's answers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "effects/effectmodule.h"
#include "effects/tests/effect_support.h"
#include "cmake/test_files.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/render.h"
#include "platform/core/os_files.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "plugins/effectdialog.h"
#include "plugins/effecthost.h"
#include "plugins/effectpreview.h"
#include "plugins/effectpresets.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"
#include "plugins/tests/host_support.h"
#include "system/config_keys.h"
#include "system/progress.h"
#include "system/resources.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/desktop_support.h"

namespace tobra {
namespace {

using testing::EffectId;
using testing::LayerBytes;
using testing::NoiseImage;
using testing::RunEffect;
using testing::SetValue;

int32_t active = 0;

// The image's composite, rows top first.
std::vector<uint8_t> MergedBytes(int32_t image) {
  const int64_t rowbytes = int64_t(images[image].width) * 4;
  std::vector<uint8_t> out(size_t(rowbytes * images[image].height));
  for (int32_t y = 0; y < images[image].height; ++y)
    ImageMergedRead(image, y * rowbytes, out.data() + y * rowbytes, rowbytes);
  return out;
}

// A module whose routine writes part of its rectangle and then fails: half
// its rows (way 0; way 3 also reports them finished, so that the host
// redraws them), two pixels (1), or one row straight into the layer's
// memory through the block writer (2).
tplgsdk failingsdk;
tplgdata failingdescriptor;
int32_t failingway = 0;
void FailingRoutine(int32_t n) {
  tplginfo* r = failingsdk.instance[n];
  std::vector<uint8_t> row(size_t(r->x2 - r->x1 + 1) * 4, 255);
  const int32_t middle = (r->y1 + r->y2) / 2;
  if (failingway == 0 || failingway == 3) {
    for (int32_t y = r->y1; y <= middle; ++y)
      failingsdk.putrow(r->image, 1, r->x1, y, r->x2, row.data());
    if (failingway == 3) PluginSetChangedArea(&failingsdk, n, r->x1, r->y1, r->x2, middle);
  } else if (failingway == 1) {
    failingsdk.putpixel(r->image, 1, r->x1 + 3, middle, row.data());
    failingsdk.putpixel(r->image, 1, r->x2, r->y2, row.data());
  } else {
    const tplgimage* img = PluginImage(&failingsdk, r->image);
    failingsdk.writeblock(row.data(), int64_t(row.size()), img->layers[0].pixels,
                          int64_t(middle) * int64_t(row.size()));
  }
  PluginSetError(&failingsdk, n, "disk on fire");
}
std::atomic<int32_t> failingdone{1};
void FailingRun(int32_t n) {
  FailingRoutine(n);
  failingdone = 1;
}
void FailingMain(int32_t message, int32_t n) {
  if (!sdkinit(&failingsdk, n)) return;
  if (message == plgmsgstart) {
    failingdone = 0;
    failingsdk.startworker(FailingRun, n);
  }
}
void FailingStep(int32_t* done, int32_t) { *done = failingdone.load(); }
int32_t failingcount = 1;
void FailingQuery(int32_t* count, tplgdata** first) {
  PluginDescribe(&failingsdk, &failingdescriptor, plgkindeffect, "Burn", "Test", 0, 1, FailingMain,
                 FailingStep, "");
  *count = failingcount;
  *first = &failingdescriptor;
}

class EffectHostTest : public testing::PluginHostFixture {
 protected:
  void SetUp() override {
    PluginHostFixture::SetUp();
    HistoryUnitInit();
    ResetInputState();
    layersactiveimagehook = [] { return active; };
    effectopacity = 100;
    effectchannel = 1;
    ignoreselection = allowoverflow = 0;
    lastusedeffect = 0;
  }
  void TearDown() override {
    FreePluginParams(lastusedinfo);
    FreePluginParams(info);
    layersactiveimagehook = nullptr;
    effectopacity = 100;
    active = 0;
    failingcount = 1;
    SetDataFolderOverride("");
    PluginHostFixture::TearDown();
  }
  // A desktop of the test's own, for what opens windows.
  static void OwnDesktop() {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Surface* screen = SDL_SetVideoMode(640, 480, 32, SDL_SWSURFACE);
    ASSERT_NE(screen, nullptr) << SDL_GetError();
    InstallTestScreen(screen);
    SetDefaultInterfaceStyle();
    SetDesktopGeometry(640, 480);
    ResetWindowTable();
  }
  // Runs effect e on the active image from its command, threaded, and
  // turns the main loop's hook until the run is finished.
  void RunFromCommand(int32_t argument) {
    RunEffectCommand(argument);
    TurnUntilFinished();
  }
  // The main loop's turns, until the hook has finished the run (a frame's
  // worker takes its time).
  void TurnUntilFinished() {
    for (int32_t turn = 0; turn < 100000 && runningeffects[active].running; ++turn) {
      ThreadEffects();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_EQ(runningeffects[active].running.load(), 0);
  }
  int32_t Index(const std::string& name) { return FindEffectById(EffectId(name).substr(1)); }
  tplginfo info{};
};

TEST_F(EffectHostTest, AThreadedRunGivesTheInlineBytesAndEscOrUndoGiveTheImageBack) {
  const int32_t gauss = Index("Gaussian blur");
  active = NoiseImage(120, 90, colormodergb, 3);
  const int32_t twin = NoiseImage(120, 90, colormodergb, 3);
  const std::vector<uint8_t> before = LayerBytes(active);
  RunEffect(info, EffectId("Gaussian blur"), twin, 0, 0, 119, 89, nullptr);  // inline, radius 40
  const std::vector<uint8_t> inline40 = LayerBytes(twin);
  ASSERT_FALSE(inline40 == before);

  RunFromCommand(gauss);
  EXPECT_TRUE(LayerBytes(active) == inline40);
  EXPECT_EQ(lastusedeffect, gauss);
  EXPECT_EQ(effects[gauss]->inuse, 0);
  UndoLastStep(active);
  EXPECT_TRUE(LayerBytes(active) == before);

  // Esc in the wait: cancelled and undone, byte for byte.
  keyqueue.push_back(tkey{SDLK_ESCAPE, 27, 0, 27});
  RunFromCommand(gauss);
  EXPECT_TRUE(LayerBytes(active) == before);
  EXPECT_EQ(histories[active].count, 0);

  // The repeat runs the last record again.
  ASSERT_TRUE(LastEffectReady(0));
  RunFromCommand(0);
  EXPECT_TRUE(LayerBytes(active) == inline40);
}

// The noise, rank, relief and texture effects at their defaults through the
// host: a threaded run writes the inline run's bytes (the random ones from
// the same seed), Undo and Esc give the layer back, the repeat runs again.
TEST_F(EffectHostTest, NoiseRankReliefAndTextureEffectsRunUndoCancelAndRepeat) {
  currentpatternhook = CurrentPatternRecord;
  PatternTable.clear();
  tpattern p;
  p.name = "Lost";
  p.filename = "lost.ttx";  // no such file: its pixels are read as grey
  p.width = 5;
  p.height = 3;
  PatternTable.push_back(p);
  ActivePattern = 1;
  const char* names[] = {"Add noise",
                         "Diffusion",
                         "Remove noise",
                         "Maximum filter",
                         "Minimum filter",
                         "Median filter",
                         "Stroke alpha channel",
                         "Emboss",
                         "Emboss monochrome",
                         "Chrome texture",
                         "Water paper",
                         "Blizzard",
                         "Bump mapping",
                         "Add pattern",
                         "Pointilize"};
  for (const char* name : names) {
    const int32_t e = Index(name);
    ASSERT_NE(e, 0) << name;
    const uint32_t seed = 12345u;
    active = NoiseImage(64, 48, colormodergb, 31);
    const int32_t twin = NoiseImage(64, 48, colormodergb, 31);
    const std::vector<uint8_t> before = LayerBytes(active);
    effectstates[effectmoduleother].sdk.seed = seed;
    RunEffect(info, EffectId(name), twin, 0, 0, 63, 47,
              [](tplginfo& r) { r.pattern = currentpatternhook(); });
    const std::vector<uint8_t> inlined = LayerBytes(twin);
    ASSERT_FALSE(inlined == before) << name;

    effectstates[effectmoduleother].sdk.seed = seed;
    RunFromCommand(e);
    EXPECT_TRUE(LayerBytes(active) == inlined) << name;
    UndoLastStep(active);
    EXPECT_TRUE(LayerBytes(active) == before) << name;

    keyqueue.push_back(tkey{SDLK_ESCAPE, 27, 0, 27});
    RunFromCommand(e);
    EXPECT_TRUE(LayerBytes(active) == before) << name;
    EXPECT_EQ(histories[active].count, 0) << name;

    effectstates[effectmoduleother].sdk.seed = seed;
    ASSERT_TRUE(LastEffectReady(0)) << name;
    RunFromCommand(0);
    EXPECT_TRUE(LayerBytes(active) == inlined) << name;
    DestroyImage(twin);
    DestroyImage(active);
  }
  PatternTable.clear();
  ActivePattern = 0;
  currentpatternhook = nullptr;
}

// Every layer's bytes, bottom first.
std::vector<uint8_t> AllLayers(int32_t image) {
  const timage& img = images[image];
  std::vector<uint8_t> out;
  std::vector<uint8_t> row(size_t(img.width) * 4);
  for (int32_t l = 1; l <= img.layercount; ++l)
    for (int32_t y = 0; y < img.height; ++y) {
      LayerRowGet(image, l, 0, y, img.width - 1, row.data());
      out.insert(out.end(), row.begin(), row.end());
    }
  return out;
}

// An animation of frames layers of noise.
int32_t Animation(int32_t frames, uint32_t seed) {
  const int32_t id = NoiseImage(21, 13, colormodergb, seed);
  std::vector<uint8_t> row(21 * 4);
  for (int32_t f = 2; f <= frames; ++f) {
    if (CreateLayer(id, 21, 13, 0, 0, 0, 0) != f) return 0;
    for (int32_t y = 0; y < 13; ++y) {
      for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t((seed += 2654435761u) >> 24);
      LayerRowPut(id, f, 0, y, 20, row.data());
    }
  }
  images[id].animation = 1;
  images[id].currentlayer = 1;
  return id;
}

// The effects that walk the frames write every frame (Reconstruct
// background adds one): one undo, or Esc, gives back every byte.
TEST_F(EffectHostTest, FrameEffectsAreUndoneWholeByUndoAndEsc) {
  for (int32_t frames : {1, 2, 5}) {
    active = Animation(frames, 40 + uint32_t(frames));
    ASSERT_NE(active, 0);
    const std::vector<uint8_t> before = AllLayers(active);
    const int32_t blur = Index("Animation motion blur");
    PrepareEffectRecord(blur, active);
    effects[blur]->info.operation = plgopparams;
    runeffect_dll(blur);
    SetValue(effects[blur]->info, 0, 3);
    ExecuteEffect(blur);
    TurnUntilFinished();
    // Each frame from the second: the mean of itself and up to two frames
    // before it, those blurred already.
    std::vector<uint8_t> want = before;
    const size_t frame = 21 * 13 * 4;
    for (int32_t f = 2; f <= frames; ++f) {
      const int32_t first = std::max(1, f - 2);
      for (size_t i = 0; i < frame; ++i) {
        int32_t sum = 0;
        for (int32_t k = first; k <= f; ++k) sum += want[size_t(k - 1) * frame + i];
        want[size_t(f - 1) * frame + i] = uint8_t(sum / (f - first + 1));
      }
    }
    EXPECT_TRUE(AllLayers(active) == want) << frames << " frames";
    UndoLastStep(active);
    EXPECT_TRUE(AllLayers(active) == before) << frames << " frames undone";

    const int32_t rebuild = Index("Reconstruct background");
    PrepareEffectRecord(rebuild, active);
    ExecuteEffect(rebuild);
    TurnUntilFinished();
    ASSERT_EQ(images[active].layercount, frames + 1);
    const std::vector<uint8_t> after = AllLayers(active);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "frames kept";
    for (size_t i = 0; i < frame; i += 4) {
      int32_t count[32768] = {}, best = 0;
      for (int32_t k = 0; k < frames; ++k) {
        const uint8_t* q = &before[size_t(k) * frame + i];
        ++count[(q[0] >> 3) + ((q[1] >> 3) << 5) + ((q[2] >> 3) << 10)];
      }
      for (int32_t key = 1; key < 32768; ++key)
        if (count[key] > count[best]) best = key;
      const uint8_t* o = &after[size_t(frames) * frame + i];
      ASSERT_EQ(o[0], (best & 31) << 3) << i;
      ASSERT_EQ(o[1], ((best >> 5) & 31) << 3) << i;
      ASSERT_EQ(o[2], ((best >> 10) & 31) << 3) << i;
      ASSERT_EQ(o[3], 0) << i;
    }
    UndoLastStep(active);
    EXPECT_EQ(images[active].layercount, frames);
    EXPECT_TRUE(AllLayers(active) == before) << frames << " frames, the added layer gone";

    // Esc in the wait: every frame as it was, nothing to undo.
    keyqueue.push_back(tkey{SDLK_ESCAPE, 27, 0, 27});
    PrepareEffectRecord(blur, active);
    effects[blur]->info.operation = plgopparams;
    runeffect_dll(blur);
    SetValue(effects[blur]->info, 0, 50);
    ExecuteEffect(blur);
    TurnUntilFinished();
    EXPECT_TRUE(AllLayers(active) == before) << frames << " frames after Esc";
    EXPECT_EQ(histories[active].count, 0);
    DestroyImage(active);
  }
}

TEST_F(EffectHostTest, TheRepeatTakesTheLastValuesClampedToTheirRanges) {
  const int32_t gauss = Index("Gaussian blur");
  active = NoiseImage(40, 30, colormodergb, 8);
  const int32_t twin = NoiseImage(40, 30, colormodergb, 8);
  RunEffect(info, EffectId("Gaussian blur"), twin, 0, 0, 39, 29,
            [](tplginfo& r) { SetValue(r, 0, 500); });
  lastusedeffect = gauss;
  PrepareEffectRecord(gauss, active);
  effects[gauss]->info.operation = plgopparams;
  runeffect_dll(gauss);
  ASSERT_EQ(effects[gauss]->info.paramcount, 1);
  // A repeat record from elsewhere with a value past the range.
  FreePluginParams(lastusedinfo);
  lastusedinfo = effects[gauss]->info;
  effects[gauss]->info.params = nullptr;
  effects[gauss]->info.paramcount = 0;
  lastusedinfo.params[0].values[0].i = 90000;
  RunFromCommand(0);
  EXPECT_TRUE(LayerBytes(active) == LayerBytes(twin));
}

TEST_F(EffectHostTest, OpacityFadesWithTheOldPixels) {
  const int32_t fades[][2] = {{100, 0}, {50, 127}, {25, 191}, {1, 252}};
  for (const auto& f : fades) EXPECT_EQ(FadeLevel(f[0]), f[1]) << f[0];
  // Blinds (vertical) and Shingle's dark edges once went pixel by pixel,
  // past the fade.
  for (const char* name : {"Gaussian blur", "Blinds", "Shingle"}) {
    const int32_t e = Index(name);
    active = NoiseImage(30, 20, colormodergb, 5, true);
    const int32_t twin = NoiseImage(30, 20, colormodergb, 5, true);
    const std::vector<uint8_t> before = LayerBytes(active);
    RunEffect(info, EffectId(name), twin, 0, 0, 29, 19, nullptr);
    const std::vector<uint8_t> full = LayerBytes(twin);
    ASSERT_NE(full, before) << name;
    // As the dialog's OK runs it, with the opacity of its options page.
    PrepareEffectRecord(e, active);
    effects[e]->info.operation = plgopparams;
    runeffect_dll(e);
    effectopacity = 50;
    ExecuteEffect(e);
    TurnUntilFinished();
    effectopacity = 100;
    EXPECT_EQ(fadeweights[active], 127);
    // The colours mixed; the fade keeps the old transparency (Shingle's
    // tiles past the layer come out clear at full strength).
    const std::vector<uint8_t> half = LayerBytes(active);
    for (size_t i = 0; i < half.size(); ++i) {
      const int32_t want = i % 4 == 3 ? before[i] : (before[i] * 127 + full[i] * 128) / 255;
      ASSERT_NEAR(half[i], want, 1) << name << " byte " << i;
    }
    DestroyImage(twin);
    DestroyImage(active);
  }
}

TEST_F(EffectHostTest, SteppedValuesWrapRoundTheRangeAsOftenAsNeeded) {
  struct tcase {
    int32_t value, operation, operand, overflow, want;
  };
  const tcase cases[] = {
      {10, 2, 5, 0, 15}, {10, 3, 5, 0, 5},    {10, 4, 3, 0, 30},  {10, 5, 3, 0, 3},
      {10, 5, 0, 0, 10}, {10, 1, 7, 0, 10},   {98, 2, 5, 0, 100}, {98, 2, 5, 1, 3},
      {98, 4, 3, 1, 94}, {2, 3, 5, 1, 97},    {2, 3, 250, 1, 52}, {98, 4, 3, 0, 100},
      {-7, 5, -1, 0, 7}, {50, 2, 100, 1, 50}, {0, 3, 1, 1, 99},
  };
  for (const tcase& c : cases)
    EXPECT_EQ(SteppedValue(c.value, c.operation, c.operand, 0, 100, c.overflow != 0), c.want)
        << c.value << " op " << c.operation << " " << c.operand << " wrap " << c.overflow;
}

TEST_F(EffectHostTest, AFrameRunStepsItsValuesFrameByFrame) {
  const int32_t gauss = Index("Gaussian blur");
  active = NoiseImage(24, 16, colormodergb, 6);
  std::vector<uint8_t> noise = LayerBytes(active);
  for (int32_t k = 0; k < 2; ++k) {
    CreateLayer(active, 24, 16, 0, 0, 0, 0);
    for (int32_t y = 0; y < 16; ++y)
      LayerRowPut(active, images[active].currentlayer, 0, y, 23, noise.data() + y * 24 * 4);
  }
  teffect& fx = *effects[gauss];
  PrepareEffectRecord(gauss, active);
  fx.info.operation = plgopparams;
  runeffect_dll(gauss);
  SetValue(fx.info, 0, 10);
  fx.allframes = 1;
  fx.firstframe = 1;
  fx.lastframe = 3;
  fx.savedlayer = 3;
  fx.animcount = 1;
  fx.animation[0] = {1, 5, 2};
  // The frames follow each other under one window, closed with the last.
  OwnDesktop();
  ExecuteEffect(gauss);
  EXPECT_NE(progresswindow.window, 0);
  EXPECT_EQ(progresswindow.title, "Processing frames...");
  TurnUntilFinished();
  EXPECT_EQ(progresswindow.window, 0);
  ResetWindowTable();
  EXPECT_EQ(images[active].currentlayer, 3);
  fx.allframes = 0;
  const int32_t radii[] = {10, 15, 20};
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t twin = NoiseImage(24, 16, colormodergb, 6);
    RunEffect(info, EffectId("Gaussian blur"), twin, 0, 0, 23, 15,
              [&](tplginfo& r) { SetValue(r, 0, radii[k]); });
    images[active].currentlayer = k + 1;
    EXPECT_TRUE(LayerBytes(active) == LayerBytes(twin)) << "frame " << k + 1;
    DestroyImage(twin);
  }
}

TEST_F(EffectHostTest, AFailingWorkerIsUndoneAndItsTextShown) {
  RegisterPluginModule(FailingQuery);
  const int32_t burn = FindEffectById(effects[effectcount]->id.substr(1));
  active = NoiseImage(20, 20, colormodergb, 12);
  const std::vector<uint8_t> before = LayerBytes(active);
  InvalidateImage(active);
  waitwhilerender(active);
  const std::vector<uint8_t> shown = MergedBytes(active);
  // The undo gives back what the run wrote, by whichever writer, and the
  // composite shows the old pixels again where it had shown new ones.
  for (failingway = 0; failingway < 4; ++failingway) {
    messagequeue.clear();
    RunFromCommand(burn);
    EXPECT_TRUE(LayerBytes(active) == before) << "way " << failingway;
    EXPECT_TRUE(MergedBytes(active) == shown) << "way " << failingway;
    EXPECT_EQ(histories[active].count, 0);
    ASSERT_FALSE(messagequeue.empty());
    EXPECT_EQ(messagequeue.back().find("disk on fire") != std::string::npos, true);
  }
  failingway = 0;
  // A module that claims more descriptors than it may have runs nothing.
  failingcount = 1000;
  messagequeue.clear();
  RunFromCommand(burn);
  EXPECT_EQ(histories[active].count, 0);
  ASSERT_EQ(messagequeue.size(), 1u);
  EXPECT_EQ(messagequeue[0], "Cannot access plugin data variable.");
}

TEST_F(EffectHostTest, ALibraryStaysWhileAnotherOfItsEffectsRuns) {
  EffectId("");
  void* library = dlopen("libm.so.6", RTLD_NOW);
  ASSERT_NE(library, nullptr);
  // Two effects of one library in different categories.
  effects[1]->library = effects[2]->library = library;
  effects[2]->category = "Elsewhere";
  effects[2]->inuse = 1;
  freeplugin(1);
  EXPECT_EQ(effects[1]->library, library);
  effects[2]->inuse = 0;
  freeplugin(1);
  EXPECT_EQ(effects[1]->library, nullptr);
  EXPECT_EQ(effects[2]->library, nullptr);
}

TEST_F(EffectHostTest, EffectsAreOfferedForTheModesTheyDeclare) {
  const int32_t gauss = Index("Gaussian blur"), soften = Index("Soften"),
                unsharp = Index("Unsharp mask");
  struct tcase {
    int32_t mode;
    bool gauss, soften, unsharp;
  };
  const tcase cases[] = {
      {colormodergb, true, true, true},     {colormodelab, true, false, false},
      {colormodecmyk, true, false, true},   {colormodehdr, true, false, true},
      {colormodegrey, false, false, false},
  };
  for (const tcase& c : cases) {
    const int32_t image = CreateImage(8, 8, "mode", 72.0f, 2, c.mode);
    EXPECT_EQ(EffectOffered(gauss, image), c.gauss) << c.mode;
    EXPECT_EQ(EffectOffered(soften, image), c.soften) << c.mode;
    EXPECT_EQ(EffectOffered(unsharp, image), c.unsharp) << c.mode;
    runningeffects[image].running = 1;  // one effect at a time on an image
    EXPECT_FALSE(EffectOffered(gauss, image));
    runningeffects[image].running = 0;
    DestroyImage(image);
  }
}

// A module is handed the active pattern in its record, its pixels read
// before the call; an effect that needs one is offered only while one is
// loaded.
TEST_F(EffectHostTest, ThePatternIsHandedOverAndNeededWhereAnEffectSaysSo) {
  const int32_t gauss = Index("Gaussian blur");
  const int32_t image = CreateImage(8, 8, "pattern", 72.0f, 2, colormodergb);
  currentpatternhook = CurrentPatternRecord;
  const int32_t flags = effects[gauss]->flags;
  effects[gauss]->flags |= 0x4;
  PatternTable.clear();
  ActivePattern = 0;
  EXPECT_FALSE(EffectOffered(gauss, image));
  PrepareEffectRecord(gauss, image);
  EXPECT_EQ(effects[gauss]->info.pattern, nullptr);
  tpattern p;
  p.name = "Lost";
  p.filename = "lost.ttx";  // no such file: its pixels are read as grey
  p.width = 3;
  p.height = 2;
  PatternTable.push_back(p);
  ActivePattern = 1;
  EXPECT_TRUE(EffectOffered(gauss, image));
  PrepareEffectRecord(gauss, image);
  const auto* r = static_cast<const tplgpattern*>(effects[gauss]->info.pattern);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->width, 3);
  EXPECT_EQ(r->height, 2);
  EXPECT_EQ(std::vector<uint8_t>(r->pixels, r->pixels + 18), std::vector<uint8_t>(18, 191));
  effects[gauss]->flags = flags;
  FreePluginParams(effects[gauss]->info);
  PatternTable.clear();
  ActivePattern = 0;
  currentpatternhook = nullptr;
  DestroyImage(image);
}

TEST_F(EffectHostTest, OkRecordsTheSettingsAsLastUsed) {
  SetDataFolderOverride(folder + "/data");
  const int32_t gauss = Index("Gaussian blur");
  active = NoiseImage(40, 30, colormodergb, 5);
  PrepareEffectRecord(gauss, active);
  effects[gauss]->info.operation = plgopparams;
  runeffect_dll(gauss);
  SetValue(effects[gauss]->info, 0, 77);
  dialogeffect = gauss;
  applyconfiguredeffect();
  TurnUntilFinished();
  const std::string path = PresetFilePath(gauss);
  EXPECT_EQ(ParsePresetNames(ReadAll(path)), std::vector<std::string>{"Last used"});
  const std::vector<tpresetvalues> values =
      ParsePresetValues(ReadAll(path.substr(0, path.size() - 4) + ".tpv"));
  ASSERT_EQ(values.size(), 1u);
  ASSERT_EQ(values[0].items.size(), 1u);
  EXPECT_EQ(values[0].items[0].cells, std::vector<int32_t>{77});
}

TEST_F(EffectHostTest, AWholePictureEffectPreviewsOnACopyThatGoesWithTheDialog) {
  const int32_t gauss = Index("Gaussian blur");
  teffect& fx = *effects[gauss];
  const int32_t flags = fx.flags;
  fx.flags |= 0x20;
  OwnDesktop();
  active = NoiseImage(300, 200, colormodergb, 8);
  const std::vector<uint8_t> before = LayerBytes(active);
  for (const bool ok : {false, true}) {
    PrepareEffectRecord(gauss, active);
    fx.info.operation = plgopparams;
    runeffect_dll(gauss);
    OpenEffectDialog(gauss);
    ASSERT_NE(effectdialog, 0);
    const timage& img = images[active];
    EXPECT_EQ(img.layercount, 2);
    EXPECT_EQ(img.currentlayer, 2);
    EXPECT_EQ(fx.info.layer, 2);
    EXPECT_EQ(img.layers[1].visible, 0);
    EXPECT_EQ(img.layers[1].width, 150) << "300 x 200 halved into the box";
    if (ok) {
      applyconfiguredeffect();
      TurnUntilFinished();
    } else {
      CloseEffectDialog();
    }
    EXPECT_EQ(effectdialog, 0);
    EXPECT_EQ(img.layercount, 1) << ok;
    EXPECT_EQ(img.currentlayer, 1) << ok;
    EXPECT_EQ(fx.info.scale, 1) << ok;
    // Cancel leaves the layer as it was; OK runs on it, not on the copy.
    EXPECT_EQ(LayerBytes(active) == before, !ok) << ok;
  }
  ResetWindowTable();
  fx.flags = flags;
}

// Depth of field switches the layer's mask off only at the end of a
// completed real run; one undo gives back the pixels and the switch.
TEST_F(EffectHostTest, DepthOfFieldSwitchesTheMaskOffOnlyWhenARealRunCompletes) {
  const int32_t depth = Index("Depth of field");
  auto gradient = [](int32_t x, int32_t) { return uint8_t(x * 255 / 119); };
  active = NoiseImage(120, 90, colormodergb, 3);
  testing::AddLayerMask(active, gradient);
  const int32_t twin = NoiseImage(120, 90, colormodergb, 3);
  testing::AddLayerMask(twin, gradient);
  const std::vector<uint8_t> before = LayerBytes(active);
  RunEffect(info, EffectId("Depth of field"), twin, 0, 0, 119, 89, nullptr);
  const std::vector<uint8_t> blurred = LayerBytes(twin);
  ASSERT_FALSE(blurred == before);
  tlayer& l = images[active].layers[0];

  RunFromCommand(depth);
  EXPECT_TRUE(LayerBytes(active) == blurred);
  EXPECT_EQ(l.maskpresent, 1);
  EXPECT_EQ(l.maskenabled, 0);
  UndoLastStep(active);
  EXPECT_TRUE(LayerBytes(active) == before);
  EXPECT_EQ(l.maskenabled, 1);
  EXPECT_EQ(histories[active].count, 0);

  // Esc in the wait: the layer and its mask as they were.
  keyqueue.push_back(tkey{SDLK_ESCAPE, 27, 0, 27});
  RunFromCommand(depth);
  EXPECT_TRUE(LayerBytes(active) == before);
  EXPECT_EQ(l.maskenabled, 1);
  EXPECT_EQ(histories[active].count, 0);

  // A preview and Cancel leave the mask on.
  OwnDesktop();
  PrepareEffectRecord(depth, active);
  effects[depth]->info.operation = plgopparams;
  runeffect_dll(depth);
  OpenEffectDialog(depth);
  ASSERT_NE(effectdialog, 0);
  PreviewEffect(1);
  EXPECT_FALSE(previewpicture.empty());
  EXPECT_EQ(images[active].layers[0].maskenabled, 1);
  CloseEffectDialog();
  EndEffectPreview();
  ResetWindowTable();
  EXPECT_EQ(images[active].layers[0].maskenabled, 1);
  EXPECT_TRUE(LayerBytes(active) == before);
  EXPECT_EQ(histories[active].count, 0);
}

// Runs that no list request preceded (the repeat, a further frame) show
// the effect's refusal of a layer without a mask and record no step.
TEST_F(EffectHostTest, RunsOfDepthOfFieldOnALayerWithoutAMaskShowItsText) {
  const int32_t depth = Index("Depth of field");
  const std::string text = "Please add depth map (layer mask) to this layer to proceed.";
  active = NoiseImage(60, 40, colormodergb, 9);
  testing::AddLayerMask(active, [](int32_t, int32_t y) { return uint8_t(y * 6); });
  RunFromCommand(depth);
  ASSERT_EQ(lastusedeffect, depth);
  const int32_t masked = active;
  active = NoiseImage(60, 40, colormodergb, 10);
  const std::vector<uint8_t> before = LayerBytes(active);
  messagequeue.clear();
  ASSERT_TRUE(RunEffectReady(0));
  RunFromCommand(0);
  EXPECT_EQ(histories[active].count, 0);
  EXPECT_TRUE(LayerBytes(active) == before);
  ASSERT_EQ(messagequeue.size(), 1u);
  EXPECT_EQ(messagequeue[0], text);

  // Frames: the first has a mask, the second none.
  DestroyImage(active);
  active = masked;
  EraseHistory(active);
  images[active].layers[0].maskenabled = 1;  // switched off by the run above
  CreateLayer(active, 60, 40, 0, 0, 0, 0);
  const std::vector<uint8_t> second = LayerBytes(active);
  teffect& fx = *effects[depth];
  PrepareEffectRecord(depth, active);
  fx.info.operation = plgopparams;
  images[active].currentlayer = 1;
  runeffect_dll(depth);
  ASSERT_EQ(fx.info.paramcount, 2);
  fx.allframes = 1;
  fx.firstframe = 1;
  fx.lastframe = 2;
  fx.savedlayer = 2;
  fx.animcount = 0;
  OwnDesktop();
  messagequeue.clear();
  ExecuteEffect(depth);
  TurnUntilFinished();
  ResetWindowTable();
  fx.allframes = 0;
  ASSERT_EQ(messagequeue.size(), 1u);
  EXPECT_EQ(messagequeue[0], text);
  EXPECT_EQ(images[active].layers[0].maskenabled, 0);
  images[active].currentlayer = 2;
  EXPECT_TRUE(LayerBytes(active) == second);
  // One step, for the first frame: its undo gives the mask back.
  UndoLastStep(active);
  EXPECT_EQ(histories[active].count, 0);
  EXPECT_EQ(images[active].layers[0].maskenabled, 1);
}

TEST_F(EffectHostTest, DialogHeightsFollowTheItemCount) {
  const int32_t cases[][3] = {{1, 0, 280},  {10, 0, 280},      {11, 0, 300},
                              {14, 0, 360}, {14, 0x8000, 380}, {32, 1, 720}};
  for (const auto& c : cases) EXPECT_EQ(EffectDialogHeight(c[0], c[1]), c[2]) << c[0];
}

}  // namespace
}  // namespace tobra
