// The Live effects window driven through its procedures while open: the one
// undo step, adding, kind changes with defaults, reordering, the enabled
// switch, large parameter sets, the preview and saving a style.
#include "adjust/livewindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "adjust/adjust.h"
#include "adjust/liveeffects.h"
#include "cmake/test_files.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/render.h"
#include "image/tests/document_support.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_startup.h"
#include "system/resources.h"
#include "tools/paintcolor.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;
using testsupport::Pixel;

int32_t activeid = 0;
std::function<void()> whileopen;
std::vector<std::string> told;

class LiveWindow : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    keptactive = layersactiveimagehook;
    keptmessage = adjustmessagehook;
    keptfolder = programfolder;
    keptback = undobackhook;
    undobackhook = Back;
    layersactiveimagehook = [] { return activeid; };
    adjustmessagehook = [](const std::string& text) { told.push_back(text); };
    liveeffectsloophook = [](int32_t) {
      if (whileopen) whileopen();
    };
    told.clear();
    LiveStyleTable.clear();
    image = NewImage(40, 30, colormodergb);
    AddLayer(image, 20, 10, 10, 10, Pixel(1, 1, {200, 100, 50}, 0));
    activeid = image;
    ForegroundColor.rgb.rgb8 = {11, 22, 33, 0};
  }
  void TearDown() override {
    whileopen = nullptr;
    liveeffectsloophook = nullptr;
    if (livewindow.window != 0) CancelLiveEffects();
    EraseHistory(image);
    LiveStyleTable.clear();
    programfolder = keptfolder;
    layersactiveimagehook = keptactive;
    undobackhook = keptback;
    adjustmessagehook = keptmessage;
    DocumentFixture::TearDown();
  }
  tlayer& L() { return Layer(images[image], 1); }
  std::vector<int32_t> Params(int32_t effect) {
    const tliveeffect& e = L().effects[effect - 1];
    const int32_t* p = static_cast<const int32_t*>(e.parameters);
    return p ? std::vector<int32_t>(p, p + e.parametercount) : std::vector<int32_t>{};
  }
  std::vector<int32_t> Kinds() {
    std::vector<int32_t> k;
    for (int32_t i = 0; i < L().effectcount; ++i) k.push_back(L().effects[i].kind);
    return k;
  }
  // Opens the window, runs body while it is open, then closes it (OK
  // unless body closed it).
  void Open(int32_t listvalue, int32_t effect, std::function<void()> body) {
    whileopen = [&] {
      ASSERT_NE(livewindow.window, 0);
      body();
    };
    liveeffects(image, listvalue, effect);
    whileopen = nullptr;
    EXPECT_EQ(livewindow.window, 0);
  }
  std::string Newest() {
    const thistorysnap* s = NewestSnapshot(image);
    return s ? s->name : "";
  }
  int32_t image = 0;
  int32_t (*keptactive)() = nullptr;
  bool (*keptback)(int32_t, int32_t&, int32_t&, int32_t&, int32_t&) = nullptr;
  void (*keptmessage)(const std::string&) = nullptr;
  std::string keptfolder;
};

TEST_F(LiveWindow, AddingAKindGivesItsDefaultsAsOneStepThatCancelTakesBack) {
  const struct {
    int32_t listvalue, kind;
    std::vector<int32_t> params;
  } cases[] = {
      {1, 9, {11, 22, 33}},
      {2, 16, {5, 45, 50, 75}},
      {3, 12, {1, 0, 0, 0, 50, 75, 0, 0, 5, 225}},
      {4, 11, {32, 32, 32, 32, 1}},
      {5, 15, {1, 0, 0, 0, 50, 75, 0, 0, 5, 225}},
      {6, 13, {1, 0, 0, 0, 50, 100, 0, 0}},
      {7, 14, {1, 0, 0, 0, 50, 100, 0, 0}},
      {8, 10, {11, 22, 33, 50}},
      {11, 17, {1, 100, 0, 0, 0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listvalue);
    const int32_t steps = histories[image].count;
    Open(c.listvalue, 0, [&] {
      ASSERT_EQ(L().effectcount, 1);
      EXPECT_EQ(L().effects[0].kind, c.kind);
      EXPECT_EQ(Params(1), c.params);
      EXPECT_EQ(Newest(), "effect add");
      EXPECT_EQ(histories[image].count, steps + 1);
      CancelLiveEffects();
    });
    EXPECT_EQ(L().effectcount, 0);
    EXPECT_EQ(histories[image].count, steps);
  }
  // OK keeps it, as the one step.
  Open(5, 0, [] {});
  EXPECT_EQ(Kinds(), (std::vector<int32_t>{15}));
  EXPECT_EQ(Newest(), "effect add");
}

TEST_F(LiveWindow, EditsKindChangesRemovalAndMovesApplyAtOnce) {
  Open(5, 0, [&] {
    // A parameter edit through the page reaches the effect on the next
    // redraw.
    livewindow.page[4] = 20;  // "Size:"
    ApplyLiveEffectEdits();
    EXPECT_EQ(Params(1)[4], 20);
    // "Add..." then a kind: the kind's own defaults.
    AppendEmptyLiveEffect();
    ASSERT_EQ(L().effectcount, 2);
    EXPECT_EQ(livewindow.selected, 2);
    livewindow.listvalue = 11;
    ApplyLiveEffectEdits();
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{15, 17}));
    // Changing the kind drops the old parameters.
    livewindow.listvalue = 2;
    ApplyLiveEffectEdits();
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{15, 16}));
    EXPECT_EQ(Params(2), (std::vector<int32_t>{5, 45, 50, 75}));
    // The last one down and the first one up stay where they are.
    MoveLiveEffectDown();
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{15, 16}));
    MoveLiveEffectUp();
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{16, 15}));
    EXPECT_EQ(livewindow.selected, 1);
    MoveLiveEffectUp();
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{16, 15}));
    // Selecting shows the effect's values; removing selects the last one.
    SelectLiveEffect(2);
    EXPECT_EQ(livewindow.listvalue, 5);
    EXPECT_EQ(livewindow.page[4], 20);
    RemoveSelectedLiveEffect();
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{16}));
    EXPECT_EQ(livewindow.selected, 1);
    EXPECT_EQ(livewindow.listvalue, 2);
    RemoveSelectedLiveEffect();
    EXPECT_EQ(L().effectcount, 0);
    EXPECT_EQ(livewindow.selected, 0);
    // Nothing to remove or move now; a kind without a selection goes back
    // to none.
    RemoveSelectedLiveEffect();
    MoveLiveEffectUp();
    livewindow.listvalue = 3;
    ApplyLiveEffectEdits();
    EXPECT_EQ(livewindow.listvalue, 0);
    EXPECT_EQ(L().effectcount, 0);
  });
  // Still one step for it all.
  EXPECT_EQ(Newest(), "effect add");
}

TEST_F(LiveWindow, TheEnabledSwitchRendersAgainWithoutAStep) {
  Open(5, 0, [] {});
  const int32_t steps = histories[image].count;
  Open(0, 1, [&] {
    EXPECT_EQ(histories[image].count, steps + 1);
    EXPECT_EQ(Newest(), "effect edit");
    const int32_t renders = livewindow.previewrenders;
    ToggleLiveEffect(1);
    EXPECT_EQ(L().effects[0].enabled, 0);
    EXPECT_GT(livewindow.previewrenders, renders);
    EXPECT_EQ(histories[image].count, steps + 1);
  });
  EXPECT_EQ(L().effects[0].enabled, 0);
}

// An effect with more parameters than a page has (a curves effect of a
// file on an ordinary layer) is shown and kept whole.
TEST_F(LiveWindow, AnEffectOf273ParametersIsKeptWhole) {
  tlayer& l = L();
  MemAlloc(l.effects, sizeof(tliveeffect));
  std::memset(static_cast<void*>(l.effects), 0, sizeof(tliveeffect));
  l.effectcount = 1;
  l.effects[0].kind = fxcurves;
  l.effects[0].enabled = 1;
  l.effects[0].parametercount = 273;
  MemAlloc(l.effects[0].parameters, 273 * 4);
  std::vector<int32_t> values(273);
  for (int32_t i = 0; i < 273; ++i) values[size_t(i)] = i * 3 + 1;
  std::memcpy(l.effects[0].parameters, values.data(), 273 * 4);
  AssignLiveEffect(image, 1, 1, fxcurves);
  Open(0, 1, [&] {
    EXPECT_EQ(livewindow.working, values);
    EXPECT_EQ(livewindow.listvalue, 0);
    ApplyLiveEffectEdits();
    EXPECT_EQ(Params(1), values);
    EXPECT_EQ(LiveEffectParamLine(image, 1, 1).substr(0, 11), "1, 4, 7, 10");
  });
  EXPECT_EQ(Params(1), values);
  EXPECT_EQ(L().effects[0].kind, fxcurves);
}

TEST_F(LiveWindow, ThePreviewIsTheGreySquareOnACheckerboard) {
  Open(0, 0, [&] {
    BuildLivePreviewBuffer();
    const std::vector<uint8_t>& p = livewindow.preview;
    ASSERT_EQ(p.size(), 64u * 64 * 4);
    auto at = [&](int32_t x, int32_t y) {
      const uint8_t* px = &p[(size_t(y) * 64 + size_t(x)) * 4];
      return std::vector<uint8_t>(px, px + 4);
    };
    EXPECT_EQ(at(0, 0), (std::vector<uint8_t>{128, 128, 128, 255}));
    EXPECT_EQ(at(4, 0), (std::vector<uint8_t>{192, 192, 192, 255}));
    EXPECT_EQ(at(4, 4), (std::vector<uint8_t>{128, 128, 128, 255}));
    EXPECT_EQ(at(8, 8), (std::vector<uint8_t>{192, 192, 192, 0}));
    EXPECT_EQ(at(55, 55), (std::vector<uint8_t>{192, 192, 192, 0}));
    EXPECT_EQ(at(56, 55)[3], 255);
    // A redraw with the same values renders nothing again; a change does.
    DrawLivePreview(285, 15, 349, 79);
    const int32_t renders = livewindow.previewrenders;
    DrawLivePreview(285, 15, 349, 79);
    EXPECT_EQ(livewindow.previewrenders, renders);
    livewindow.working.push_back(1);
    DrawLivePreview(285, 15, 349, 79);
    EXPECT_EQ(livewindow.previewrenders, renders + 1);
  });
}

TEST_F(LiveWindow, SavingAStyleWritesItsFileOrLeavesNoRecord) {
  const fs::path root =
      fs::path(std::getenv("TMPDIR")) / ("livewindow-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  programfolder = root.string();
  // No Styles folder: the save fails, is told, and leaves nothing behind.
  Open(0, 0, [&] { liveeffects_savestyle(); });
  EXPECT_TRUE(LiveStyleTable.empty());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "!Failed to save style to " + (root / "Styles" / "style001.sty").string());
  fs::create_directories(root / "Styles");
  told.clear();
  Open(0, 0, [&] { liveeffects_savestyle(); });
  ASSERT_EQ(LiveStyleTable.size(), 1u);
  EXPECT_EQ(fs::file_size(root / "Styles" / "style001.sty"), 16404u);
  EXPECT_EQ(told, (std::vector<std::string>{"Custom style with 0 effects saved."}));
  // With effects: what the reader takes back.
  told.clear();
  Open(5, 0, [&] {
    AppendEmptyLiveEffect();
    livewindow.listvalue = 11;
    ApplyLiveEffectEdits();
    liveeffects_savestyle();
  });
  ASSERT_EQ(LiveStyleTable.size(), 2u);
  tlivestyle back;
  std::string reason;
  ASSERT_TRUE(ParseStyle(ReadAll(root / "Styles" / "style002.sty"), back, reason)) << reason;
  ASSERT_EQ(back.effects.size(), 2u);
  EXPECT_EQ(back.effects[0].kind, 15);
  EXPECT_EQ(back.effects[1].kind, 17);
  EXPECT_EQ(back.effects[1].params, (std::vector<int32_t>{1, 100, 0, 0, 0, 2}));
  EXPECT_EQ(back.preview, LiveStyleTable[1].preview);
  fs::remove_all(root);
}

TEST_F(LiveWindow, ApplyingAStyleReplacesTheEffectsAsOneStep) {
  Open(8, 0, [] {});  // a colour overlay to be replaced
  LiveStyleTable.resize(1);
  LiveStyleTable[0].effects = {{fxstroke, 1, {2, 100, 9, 8, 7, 2}}, {fxinvert, 0, {}}};
  const int32_t steps = histories[image].count;
  ApplyLayerStyle(image, 1);
  EXPECT_EQ(Kinds(), (std::vector<int32_t>{fxstroke, fxinvert}));
  EXPECT_EQ(Params(1), (std::vector<int32_t>{2, 100, 9, 8, 7, 2}));
  EXPECT_EQ(L().effects[1].enabled, 0);
  EXPECT_NE(L().effects[0].processor, nullptr);
  EXPECT_EQ(histories[image].count, steps + 1);
  EXPECT_EQ(Newest(), "style");
  UndoLastStep(image);
  EXPECT_EQ(Kinds(), (std::vector<int32_t>{fxcoloroverlay}));
  // Other colour models are refused and told; a style that is not there
  // does nothing.
  ApplyLayerStyle(image, 2);
  const int32_t grey = NewImage(4, 4, colormodegrey);
  AddLayer(grey, 4, 4, 0, 0, Pixel(colormodegrey, 1, {9}, 0));
  ApplyLayerStyle(grey, 1);
  EXPECT_EQ(Layer(images[grey], 1).effectcount, 0);
  EXPECT_EQ(
      told,
      (std::vector<std::string>{"Layer styles are not supported for this image color model."}));
  EXPECT_EQ(histories[image].count, steps);
}

}  // namespace
}  // namespace tobra
