// The colour adjustment dialogs on a document window: the preview changes
// the visible layer, Escape puts every byte back, OK is one undo step whose
// result is the row procedure run alone; on an adjustment layer they edit
// its effect's parameters (clamped when read) and never its pixels; and the
// gamma conversions and replace colour apply without a preview.
#include "adjust/coloradjust.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "adjust/adjust.h"
#include "adjust/adjustpreview.h"
#include "adjust/colorrows.h"
#include "adjust/liveeffects.h"
#include "adjust/replacecolor.h"
#include "adjust/variations.h"
#include "commands/selection_transforms.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/tests/document_support.h"
#include "platform/core/os_memory.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/os_events.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "tools/selection.h"
#include "tools/selectionhelpers.h"
#include "tools/selectiontool.h"

namespace tobra {
namespace {

// Reads whichever layer is current, so a test that adds or selects layers must set currentlayer
// before comparing. The rows are packed without gaps, width times pixelsize bytes each, which lets
// the tests hand the whole buffer to a row procedure as one run of pixels.
std::vector<uint8_t> LayerBytes(int32_t image) {
  const timage& img = images[image];
  std::vector<uint8_t> all(size_t(img.width) * img.height * img.pixelsize);
  for (int32_t y = 0; y < img.height; ++y)
    LayerPixelRowGet(image, img.currentlayer, 0, y, img.width - 1,
                     &all[size_t(y) * img.width * img.pixelsize]);
  return all;
}

// Queues the key press and nothing more; a loop has to read the queue afterwards for it to take
// effect. Both the key symbol and the character code 27 are filled in, as a real key press would
// have them.
void PushEscape() {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_ESCAPE;
  e.key.keysym.unicode = 27;
  SDL_PushEvent(&e);
}

// Turns of the preview until its pass is shown.
void RunPreviewPass() {
  // The first turn cannot end the wait: right after a value changes, renderpending may still be
  // false because no pump has looked at the new value yet. So at least two pumps run. The limit of
  // 1000 turns makes a preview that does not finish a failed test instead of a hang.
  for (int32_t turn = 0; turn < 1000; ++turn) {
    PumpAdjustPreview();
    if (turn > 0 && !adjustpreview.renderpending) return;
  }
  // This records a failure without leaving the caller, so a step still goes on to its OK or Cancel
  // and the dialog gets closed.
  ADD_FAILURE() << "the preview pass did not end";
}

// A plain function pointer, so the lambdas put here cannot capture: what they share with their
// test goes through statics or the program's globals. The hook calls it without a null check, so
// set it before running a command that opens a preview dialog.
void (*step)() = nullptr;  // what the dialog's loop does (the test's user)

class ColorAdjustDialogs : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    AdjustUnitInit();
    ResetInputState();
    // Installed for every test of the fixture: the dialog's loop hands over to the current step,
    // which plays the user from inside the running command.
    adjustpreviewloophook = [](int32_t) { step(); };
  }
  // The order matters after a failed assertion: the hook goes first so that nothing calls an old
  // step, then a dialog left open is cancelled and the preview ended while their image still
  // exists, and only then are the images destroyed. Image ids run from 1 up to and including
  // maximages.
  void TearDown() override {
    adjustpreviewloophook = nullptr;
    if (colordialog.window) cancel_color_adjust();
    EndAdjustPreview(false);
    coloradjust = tcoloradjust{};
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) {
        images[id].modified = 0;
        DestroyImage(id);
      }
    DocumentFixture::TearDown();
  }
};

TEST_F(ColorAdjustDialogs, EscapeAfterAPreviewPutsEveryByteBack) {
  const int32_t image = OpenPatternImage(40, 30, 1);
  // Static so that the captureless step can reach them; before is filled anew from the image ahead
  // of the command.
  static std::vector<uint8_t> before, during;
  before = LayerBytes(image);
  const int32_t undos = histories[image].count;
  step = [] {
    coloradjust.huesat.hue = 90;
    coloradjust.huesat.saturation = 160;
    RunPreviewPass();
    // Taken while the preview is showing. The later check that it differs from the original bytes
    // proves that Escape had something to put back.
    during = LayerBytes(adjustpreview.image);
    // The real loop from here on: it reads the Escape.
    adjustpreviewloophook = nullptr;
    PushEscape();
    RunAdjustPreviewDialog(colordialog.window);
  };
  ASSERT_TRUE(RunCommand("image_adjust_hue", image));
  EXPECT_NE(during, before);
  // By the time RunCommand returns the dialog has already been closed inside the step, so the
  // window handle must be 0, the preview inactive and the undo count the same as before.
  EXPECT_EQ(colordialog.window, 0);
  EXPECT_FALSE(adjustpreview.active);
  EXPECT_EQ(LayerBytes(image), before);
  EXPECT_EQ(histories[image].count, undos);
}

// Each dialog's OK gives the row procedure's result on every pixel in one
// undo step, which brings the layer back.
TEST_F(ColorAdjustDialogs, OKIsOneUndoStepOfTheRowProcedure) {
  // One dialog per entry. The function set writes the dialog's values, ok is its OK handler, and
  // expect runs the row procedure on a copy with the same numbers. A value changed in set has to
  // be changed in expect as well.
  struct tcase {
    const char* command;
    void (*set)();
    void (*ok)();
    void (*expect)(uint8_t* pixels, int32_t count);
    const char* undo;
  };
  const tcase cases[] = {
      {"image_adjust_hue",
       [] {
         coloradjust.huesat = {40, 130, 90, 0};
       },
       apply_hue,
       [](uint8_t* p, int32_t n) {
         HueSatPixels({40, 130, 90, 0}, layoutrgb8, p, n);
       },
       "adjust hue"},
      {"image_adjust_tonecolors",
       [] {
         coloradjust.tone = {200, 1};
       },
       apply_tonecolors,
       [](uint8_t* p, int32_t n) {
         uint8_t t[3][256];
         // The table and the pixel call must get the same parameters, since the row procedure
         // takes both.
         ToneColorTables({200, 1}, t);
         ToneColorsPixels({200, 1}, t, layoutrgb8, p, n);
       },
       "tone colors"},
      {"image_adjust_exposure",
       [] {
         coloradjust.exposure = {40, -30};
       },
       apply_exposure,
       [](uint8_t* p, int32_t n) {
         uint8_t t[256];
         ExposureTable({40, -30}, t);
         ExposurePixels({40, -30}, t, layoutrgb8, p, n);
       },
       "exposure"},
      {"image_adjust_balance",
       [] {
         coloradjust.balance = {50, 0, -20};
       },
       apply_balance,
       [](uint8_t* p, int32_t n) {
         BalancePixels({50, 0, -20}, layoutrgb8, p, n);
       },
       "color balance"},
      {"image_adjust_contrast",
       [] {
         coloradjust.brightness = {20, 50};
       },
       apply_contrast,
       [](uint8_t* p, int32_t n) {
         uint8_t t[256];
         BrightnessContrastTable({20, 50}, t);
         BrightnessContrastPixels(t, layoutrgb8, p, n);
       },
       "brightness and contrast"},
      {"ShowGammaDialog", [] { coloradjust.gamma = 150; }, apply_gamma,
       [](uint8_t* p, int32_t n) {
         uint8_t t[256];
         GammaTable(150, t);
         GammaPixels(150, t, layoutrgb8, p, n);
       },
       "gamma"},
  };
  // Carries the loop's case into the captureless step. It points into the local array, so it is
  // valid only while this test runs.
  static const tcase* current = nullptr;
  for (const tcase& c : cases) {
    const int32_t image = OpenPatternImage(24, 20, 1);
    const std::vector<uint8_t> before = LayerBytes(image);
    std::vector<uint8_t> want = before;
    // Worked out once from the untouched pixels, all 480 of them in one run.
    c.expect(want.data(), 24 * 20);
    const int32_t undos = histories[image].count;
    current = &c;
    step = [] {
      // One pass runs with the opening values and a second with the case's values before OK. If OK
      // worked on pixels the preview had already changed, the adjustment would be applied twice
      // and the result would miss the expected bytes.
      RunPreviewPass();
      current->set();
      RunPreviewPass();
      current->ok();
    };
    ASSERT_TRUE(RunCommand(c.command, image)) << c.command;
    EXPECT_EQ(colordialog.window, 0) << c.command;
    EXPECT_EQ(LayerBytes(image), want) << c.command;
    ASSERT_EQ(histories[image].count, undos + 1) << c.command;
    EXPECT_STREQ(NewestSnapshot(image)->name, c.undo);
    // With the count up by exactly one, a single undo has to return every original byte.
    UndoLastStep(image);
    EXPECT_EQ(LayerBytes(image), before) << c.command;
    images[image].modified = 0;
    DestroyImage(image);
  }
}

// A rectangle drawn with the tool's Feather and softened again by Select >
// Transform > Feather: hue and saturation through it fade with its bytes,
// so the change ramps over the edge instead of ending in a hard box.
TEST_F(ColorAdjustDialogs, HueThroughAFeatheredSelectionFadesWithIt) {
  const int32_t image = OpenPatternImage(80, 60, 1);
  const std::vector<uint8_t> before = LayerBytes(image);
  // The change at full strength on every pixel, the reference for places where the selection byte
  // is 255.
  std::vector<uint8_t> full = before;
  HueSatPixels({120, 100, 100, 0}, layoutrgb8, full.data(), 80 * 60);
  // Set around this one shape and put back to 0 at once, so that the global does not feather
  // shapes drawn later. The corners are inclusive: 20 to 59 and 15 to 44 make a box of 40 x 30.
  SelectionFeather = 40;
  ASSERT_TRUE(CommitSelectionShape(image, shaperectangle, 20, 15, 59, 44, combinenew));
  SelectionFeather = 0;
  SelectionTransformsInit();
  LiveEffectsUnitInit();
  ASSERT_TRUE(RunCommand("selection_smooth", image));
  step = [] {
    RunPreviewPass();
    coloradjust.huesat = {120, 100, 100, 0};
    RunPreviewPass();
    apply_hue();
  };
  ASSERT_TRUE(RunCommand("image_adjust_hue", image));
  const std::vector<uint8_t> after = LayerBytes(image);
  // The bound on changed, 48 x 38 = 1824, means about four pixels gained on each side of the box.
  // A reach of two pixels would give at most 44 x 34 = 1496 and fail, while eight allows up to 56
  // x 46 = 2576.
  int32_t changed = 0, between = 0;
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 80; ++x) {
      const size_t i = (size_t(y) * 80 + x) * 4;
      const int32_t s = SelectionPixelGet(image, x, y);
      // Three of the four bytes are compared: the colours, without the transparency byte.
      const bool moved = std::memcmp(&after[i], &before[i], 3) != 0;
      changed += moved;
      if (s == 0) { EXPECT_FALSE(moved) << x << "," << y; }
      if (s == 255) { EXPECT_EQ(std::memcmp(&after[i], &full[i], 3), 0) << x << "," << y; }
      // Counts pixels that match neither the original nor the full change. The limits 30 and 225
      // leave out selection bytes so near either end that rounding could make a faded pixel equal
      // to one of them.
      if (s > 30 && s < 225 && moved && std::memcmp(&after[i], &full[i], 3) != 0) ++between;
    }
  // The tool's feather reaches some eight pixels past the 40 x 30 box; the
  // command's own softening alone, two.
  EXPECT_GT(changed, 48 * 38);
  EXPECT_GT(between, 300);
}

TEST_F(ColorAdjustDialogs, GammaConversionsApplyAtOnce) {
  const int32_t image = OpenPatternImage(8, 4, 1);
  std::vector<uint8_t> want = LayerBytes(image);
  uint8_t table[256];
  GammaTable(81, table);
  GammaPixels(81, table, layoutrgb8, want.data(), 8 * 4);
  // The number after the command's name is its argument, the same 81 the expected table is built
  // from. No step is set because no dialog loop runs.
  ASSERT_TRUE(RunCommand("ApplyGammaPreset 81", image));
  EXPECT_EQ(LayerBytes(image), want);
  EXPECT_STREQ(NewestSnapshot(image)->name, "gamma");
  EXPECT_FALSE(adjustpreview.active);
}

// Hue and replace colour read only the layouts they handle: other layouts
// disable them.
TEST_F(ColorAdjustDialogs, HueAndReplaceAreOfferedOnlyWhereTheyWork) {
  const int32_t rgb = NewImage(4, 4, colormodergb);
  AddLayer(rgb, 4, 4, 0, 0, testsupport::Pixel(colormodergb, 1, {1, 2, 3}, 0));
  const int32_t cmyk = NewImage(4, 4, colormodecmyk);
  AddLayer(cmyk, 4, 4, 0, 0, testsupport::Pixel(colormodecmyk, 1, {1, 2, 3, 4}, 0));
  const int32_t rgb16 = NewImage(4, 4, colormodergb, 2);
  AddLayer(rgb16, 4, 4, 0, 0, testsupport::Pixel(colormodergb, 2, {1, 2, 3}, 0));
  // The three images separate the conditions: CMYK rules out both commands, while 16-bit RGB rules
  // out hue but not replace colour. Exposure being ready on the CMYK image shows that the image
  // itself is not what blocks the other two.
  const int32_t hue = CommandId("image_adjust_hue"), rep = CommandId("image_adjust_replace");
  EXPECT_TRUE(CommandReady(hue, rgb));
  EXPECT_FALSE(CommandReady(hue, cmyk));
  EXPECT_FALSE(CommandReady(hue, rgb16));
  EXPECT_TRUE(CommandReady(rep, rgb16));
  EXPECT_FALSE(CommandReady(rep, cmyk));
  EXPECT_TRUE(CommandReady(CommandId("image_adjust_exposure"), cmyk));
}

// A layer of the kind with its effect's parameters, as a file would give it.
int32_t AddAdjustmentLayer(int32_t image, int32_t kind, const std::vector<int32_t>& params) {
  const int32_t layer = CreateLayer(image, -1, -1, 0, 0, 0, 0);
  tlayer& l = Layer(images[image], layer);
  l.kind = 2;
  l.effectcount = 1;
  MemAlloc(l.effects, int64_t(sizeof(tliveeffect)));
  // Clears the fields that are not set below, so the effect holds no leftover memory contents.
  std::memset(l.effects, 0, sizeof(tliveeffect));
  l.effects[0].kind = kind;
  l.effects[0].enabled = 1;
  l.effects[0].parametercount = int32_t(params.size());
  // Parameters are stored as 32-bit integers, four bytes each. The vector counts from 0 but
  // GetLiveEffectParam counts from 1, so element 256 is read back as parameter 257; the effect in
  // effects[0] is likewise addressed as 1.
  MemAlloc(l.effects[0].parameters, int64_t(params.size() * 4));
  std::memcpy(l.effects[0].parameters, params.data(), params.size() * 4);
  return layer;
}

TEST_F(ColorAdjustDialogs, AdjustmentLayersEditTheirParametersOnly) {
  const int32_t image = OpenPatternImage(16, 16, 1);
  const std::vector<uint8_t> below = LayerBytes(image);
  // Out-of-range values of a file are held to their fields.
  std::vector<int32_t> bc(258, 0);
  // Elements 0 to 255 are the table, 256 is the brightness and 257 the contrast.
  bc[256] = 9999, bc[257] = -9999;
  const int32_t layer = AddAdjustmentLayer(image, fxbrightness, bc);
  step = [] {
    // Checked before the step changes anything, so these are the layer's 9999 and -9999 as the
    // dialog read them.
    EXPECT_EQ(coloradjust.brightness.brightness, 255);
    EXPECT_EQ(coloradjust.brightness.contrast, -255);
    RunPreviewPass();
    coloradjust.brightness = {100, 0};
    RunPreviewPass();
    apply_contrast();
  };
  ASSERT_NE(adjustmentconfigurers[fxbrightness], nullptr);
  // The configurer returns true when the dialog ends with OK and false when it is cancelled, as
  // the hue case below shows.
  EXPECT_TRUE(adjustmentconfigurers[fxbrightness](image, layer, 1));
  EXPECT_EQ(GetLiveEffectParam(image, layer, 1, 257), 100);
  EXPECT_EQ(GetLiveEffectParam(image, layer, 1, 258), 0);
  // Parameter 61 is the table's entry for input 60, which brightness 100 raises to 120. OK
  // therefore rewrites the table along with the two values.
  EXPECT_EQ(GetLiveEffectParam(image, layer, 1, 1 + 60), 120);  // the table
  EXPECT_EQ(Layer(images[image], layer).pixels, 0);
  // Back to the pattern layer, because LayerBytes reads the current layer and the adjustment layer
  // has no pixels.
  images[image].currentlayer = 1;
  EXPECT_EQ(LayerBytes(image), below);

  const int32_t gamma = AddAdjustmentLayer(image, fxgamma, std::vector<int32_t>(257, 0));
  // The 256 table entries come first, so the gamma value itself is parameter 257.
  SetLiveEffectParam(image, gamma, 1, 257, 122);
  step = [] {
    EXPECT_EQ(coloradjust.gamma, 122);
    RunPreviewPass();
    apply_gamma();
  };
  EXPECT_TRUE(adjustmentconfigurers[fxgamma](image, gamma, 1));
  // Parameter 129 is the table's entry for input 128; gamma 122 lifts it to 144.
  EXPECT_EQ(GetLiveEffectParam(image, gamma, 1, 129), 144);

  const int32_t hue = AddAdjustmentLayer(image, fxhuesaturation, {300, -1, 100, 5});
  step = [] {
    EXPECT_EQ(coloradjust.huesat.hue, 255);
    EXPECT_EQ(coloradjust.huesat.saturation, 0);
    coloradjust.huesat.saturation = 150;
    RunPreviewPass();
    // The step cannot capture the test's image or layer, so it finds them through the dialog's
    // image and that image's current layer.
    const int32_t im = colordialog.image;
    EXPECT_EQ(GetLiveEffectParam(im, images[im].currentlayer, 1, 2), 150);
    cancel_color_adjust();
  };
  EXPECT_FALSE(adjustmentconfigurers[fxhuesaturation](image, hue, 1));
  // Every pass wrote the values; Cancel puts the layer's own back.
  EXPECT_EQ(GetLiveEffectParam(image, hue, 1, 1), 300);
  EXPECT_EQ(GetLiveEffectParam(image, hue, 1, 2), -1);

  const int32_t balance = AddAdjustmentLayer(image, fxcolorbalance, {0, 0, 0});
  step = [] {
    // The 500 is beyond the range of a balance value, and OK stores it as 100: values are held
    // when they are written too.
    coloradjust.balance = {30, -40, 500};
    RunPreviewPass();
    apply_balance();
  };
  EXPECT_TRUE(adjustmentconfigurers[fxcolorbalance](image, balance, 1));
  EXPECT_EQ(GetLiveEffectParam(image, balance, 1, 1), 30);
  EXPECT_EQ(GetLiveEffectParam(image, balance, 1, 3), 100);
}

TEST_F(ColorAdjustDialogs, CancelOfANewAdjustmentLayerUndoesIt) {
  const int32_t image = OpenPatternImage(8, 8, 1);
  const int32_t layer = AddAdjustmentLayer(image, fxcolorbalance, {0, 0, 0});
  // Records the new layer as an undo step, which is what Cancel takes back when the dialog is
  // opened with true. The count below includes the new layer, so it goes from 2 to 1.
  SaveStateSimple(image, layer, 3, "adjustment layer");
  const int32_t count = images[image].layercount;
  step = [] { cancel_color_adjust(); };
  image_adjust_balance(image, true);
  EXPECT_EQ(images[image].layercount, count - 1);
}

TEST_F(ColorAdjustDialogs, ReplaceColorOKReplacesInOneStep) {
  const int32_t image = OpenPatternImage(12, 10, 1);
  std::vector<uint8_t> want = LayerBytes(image);
  // This dialog runs no loop of its own: the command returns with the window open, and the test
  // sets the fields and calls apply_replace itself.
  ASSERT_TRUE(RunCommand("image_adjust_replace", image));
  ASSERT_NE(replacedialog.window, 0);
  coloradjust.replace.replace[0] = 7, coloradjust.replace.replace[1] = 105;
  coloradjust.replace.replace[2] = 11;
  coloradjust.replace.with[0] = 250, coloradjust.replace.with[1] = 0;
  coloradjust.replace.with[2] = 0;
  coloradjust.replace.fuzziness = 40;
  DrawWindow(replacedialog.window);  // the pane with the replacement
  ReplaceColorPixels(coloradjust.replace, layoutrgb8, want.data(), 12 * 10);
  // Makes sure the chosen colour and fuzziness hit some pixel of the pattern; otherwise a
  // replacement that did nothing would pass as well.
  ASSERT_NE(want, LayerBytes(image));
  const int32_t undos = histories[image].count;
  apply_replace();
  EXPECT_EQ(replacedialog.window, 0);
  EXPECT_EQ(LayerBytes(image), want);
  EXPECT_EQ(histories[image].count, undos + 1);
  EXPECT_STREQ(NewestSnapshot(image)->name, "color replace");
}

void PushButton(uint8_t type, uint8_t button, int32_t x, int32_t y) {
  SDL_Event e{};
  e.type = type;
  e.button.button = button;
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  // SDL 1.2 keeps button positions in 16 unsigned bits, so the coordinates must not be negative.
  e.button.x = uint16_t(x), e.button.y = uint16_t(y);
  SDL_PushEvent(&e);
}

// The user of the pick: one event at each waiting pump (the loop's own
// turns), the pointer to (30, 20) first.
int32_t pickturn = 0;
uint8_t pickbutton = 1;
void PickUser(bool waits) {
  // Pumps that do not wait are passed over without counting, so the events arrive one per turn of
  // the pick's loop and in order: move, press, release. Later turns add nothing.
  if (!waits) return;
  switch (pickturn++) {
    case 0: {
      SDL_Event m{};
      m.type = SDL_MOUSEMOTION;
      m.motion.x = 30, m.motion.y = 20;
      SDL_PushEvent(&m);
      break;
    }
    case 1: PushButton(SDL_MOUSEBUTTONDOWN, pickbutton, 30, 20); break;
    case 2: PushButton(SDL_MOUSEBUTTONUP, pickbutton, 30, 20); break;
    default: break;
  }
}

TEST_F(ColorAdjustDialogs, PickScreenColorTakesTheLeftClickAndDropsKeys) {
  for (const uint8_t button : {uint8_t(1), uint8_t(3)}) {
    // The painted box surrounds the point (30, 20) the pointer moves to, so a pick has to read
    // exactly this colour.
    bar(25, 15, 35, 25, rgbtocolor(12, 200, 77));
    ResetInputState();
    // The turn counter is global and must start from 0 for each button, or the second round would
    // send no events.
    pickturn = 0, pickbutton = button;
    pumphook = PickUser;
    // A key is already waiting when the pick starts; KeyPending at the end shows that it was
    // swallowed instead of reaching whatever reads keys next.
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.keysym.sym = SDLK_a;
    k.key.keysym.unicode = 'a';
    SDL_PushEvent(&k);
    // Start values unlike the painted colour, so a cancelled pick can be seen to leave them alone.
    int32_t r = 1, g = 2, b = 3;
    const bool picked = PickScreenColor(&r, &g, &b);
    pumphook = nullptr;
    EXPECT_EQ(picked, button == 1);
    if (button == 1) {
      // Packs the three channels into one number for a single comparison: 12, 200 and 77 give
      // 12200077.
      EXPECT_EQ(r * 1000000 + g * 1000 + b, 12200077);
    } else {
      EXPECT_EQ(r * 1000000 + g * 1000 + b, 1002003);  // the right button cancels
    }
    EXPECT_FALSE(KeyPending());
  }
}

TEST(Variations, ReductionAndCells) {
  // The expected divisor is the smallest whole one whose rounded-down size fits 130 x 97. For 1200
  // x 900, 9 gives 133 x 100, too large, and 10 gives 120 x 90. For a width of 16000, 123 gives
  // 130, which just fits. A 1 x 1 image stays at 1.
  const struct {
    int32_t w, h, d;
  } cases[] = {{1200, 900, 10}, {130, 97, 1}, {131, 97, 2},
               {130, 98, 2},    {1, 1, 1},    {16000, 10, 123}};
  for (const auto& c : cases) EXPECT_EQ(VariationReduction(c.w, c.h), c.d) << c.w << " " << c.h;
}

TEST_F(ColorAdjustDialogs, VariationsAndTheChannelMixerShowAndChangeNothing) {
  const int32_t a = OpenPatternImage(30, 20, 1);
  const int32_t b = OpenPatternImage(10, 10, 1);
  // The second layer gives b a longer layer list than a, so the two lists can be told apart below.
  AddLayer(b, 10, 10, 0, 0, testsupport::Pixel(colormodergb, 1, {9, 9, 9}, 0));
  const std::vector<uint8_t> before = LayerBytes(a);
  const int32_t undos = histories[a].count;
  ASSERT_TRUE(RunCommand("image_variations", a));
  ASSERT_NE(variations.window, 0);
  // An image of 30 x 20 needs no reduction, so the cell is as wide as the image.
  EXPECT_EQ(variations.cellwidth, 30);
  DrawWindow(variations.window);
  CloseVariations();
  ASSERT_TRUE(RunCommand("image_adjust_channelmixer", a));
  ASSERT_NE(channelmixer.window, 0);
  // One layer list per open image in slot order (the slot cursor may have
  // wrapped, putting b first), the one of the current image chosen.
  const int32_t at = a < b ? 0 : 1, other = 1 - at;
  // The chosen image counts from 1, while the layermenus array counts from 0.
  EXPECT_EQ(channelmixer.targetimage, at + 1);
  ASSERT_NE(channelmixer.layermenus[other], nullptr);
  ASSERT_NE(channelmixer.layermenus[at], nullptr);
  EXPECT_EQ(channelmixer.layermenus[other]->count, 2);
  EXPECT_EQ(channelmixer.layermenus[at]->count, 1);
  // Switches to the other image before drawing, so the window is also drawn with a list other than
  // the one it opened with.
  channelmixer.targetimage = other + 1;
  DrawWindow(channelmixer.window);
  CloseChannelMixer();
  EXPECT_EQ(channelmixer.sourcelayermenu, nullptr);
  EXPECT_EQ(LayerBytes(a), before);
  EXPECT_EQ(histories[a].count, undos);
}

}  // namespace
}  // namespace tobra
