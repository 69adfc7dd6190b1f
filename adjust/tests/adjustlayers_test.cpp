// Adjustment and fill layers: what each entry makes, the one undo step with
// the selection's mask or the replaced layer, and reconfiguring.
#include "adjust/adjustlayers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "adjust/liveeffects.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/tests/composite_support.h"
#include "plugins/sdk/tobra_sdk.h"
#include "system/config_keys.h"
#include "tools/paintcolor.h"
#include "tools/selection.h"

namespace tobra {
namespace {

using testsupport::Pixel;

// What the active image hook answers while a test runs; SetUp points it at the test's image.
int32_t activeid = 0;
int32_t dialogs = 0;
bool dialogkeeps = true;

// Gives each test an 8 x 6 RGB image with one opaque raster layer and replaces the global hooks by
// fixed answers. The hooks and the table of configurers are process-wide, so SetUp keeps the old
// values and TearDown puts them back; a hook changed here needs both halves.
class AdjustLayers : public testsupport::ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    keptactive = layersactiveimagehook;
    keptcolor = adjustlayercolorhook;
    std::memcpy(keptconfigurers, adjustmentconfigurers, sizeof keptconfigurers);
    // The dialogs' own configurers (assigned by an earlier test's unit
    // start) would open real windows: each test sets the ones it needs.
    std::fill(std::begin(adjustmentconfigurers), std::end(adjustmentconfigurers), nullptr);
    keptback = undobackhook;
    undobackhook = Back;
    layersactiveimagehook = [] { return activeid; };
    // A fixed colour in place of the colour question. It comes back as the parameters 0x10, 0x20,
    // 0x30 of the color fill case.
    adjustlayercolorhook = [](uint8_t, uint8_t, uint8_t) { return 0x102030; };
    dialogs = 0;
    dialogkeeps = true;
    image = NewImage(8, 6, colormodergb);
    AddLayer(image, 8, 6, 0, 0, Pixel(1, 1, {200, 100, 50}, 0));
    activeid = image;
  }
  void TearDown() override {
    // The history goes while the image still exists, before the base fixture's own teardown.
    EraseHistory(image);
    layersactiveimagehook = keptactive;
    undobackhook = keptback;
    adjustlayercolorhook = keptcolor;
    std::memcpy(adjustmentconfigurers, keptconfigurers, sizeof keptconfigurers);
    ImageFixture::TearDown();
  }
  const tlayer& Current() { return Layer(images[image], images[image].currentlayer); }
  // The parameters of the layer's first effect as a vector, empty when it has no block. The layer
  // must have at least one effect.
  std::vector<int32_t> Params(const tlayer& l) {
    const int32_t* p = static_cast<const int32_t*>(l.effects[0].parameters);
    return p ? std::vector<int32_t>(p, p + l.effects[0].parametercount) : std::vector<int32_t>{};
  }
  // An empty string when the image has no step yet, so that a comparison fails plainly instead of
  // reading through null.
  std::string NewestName() {
    const thistorysnap* s = NewestSnapshot(image);
    return s ? s->name : "";
  }
  int32_t image = 0;
  int32_t (*keptactive)() = nullptr;
  bool (*keptback)(int32_t, int32_t&, int32_t&, int32_t&, int32_t&) = nullptr;
  int32_t (*keptcolor)(uint8_t, uint8_t, uint8_t) = nullptr;
  // Indexed by effect kind, and kinds count from 1, hence the extra element.
  tconfigureadjustment keptconfigurers[livekindcount + 1] = {};
};

// Adds one layer per kind and compares its name, layer kind, geometry and parameters with the
// table. The layers pile up on the same image, so each case compares the layer count with the one
// just before it.
TEST_F(AdjustLayers, EachEntryMakesItsLayerWithItsParameters) {
  // Kind 5 must store this colour after the pattern number, giving {3, 7, 8, 9}; kind 4 stores the
  // pattern number alone.
  ForegroundColor.rgb.rgb8 = {7, 8, 9, 0};
  ActivePattern = 3;
  std::vector<int32_t> identity(256);
  for (int32_t v = 0; v < 256; ++v) identity[size_t(v)] = v;
  // Parameters that begin with a 256-entry lookup table: the identity, as a new layer must change
  // nothing, then the kind's own settings. Gamma thus has 257 values and Levels 262.
  auto table = [&](std::vector<int32_t> tail) {
    std::vector<int32_t> all = identity;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  // Parameters are 32-bit integers, so a float setting is stored by its bit pattern and compared
  // that way.
  const uint32_t one = 0x3F800000;  // the single float 1.0
  std::vector<int32_t> curves = table({1});
  // Four curves of two points each, (64, 64) and (192, 192), which lie on the identity line. With
  // the table and one more value that makes 256 + 1 + 16 = 273 parameters.
  for (int32_t c = 0; c < 4; ++c) curves.insert(curves.end(), {64, 64, 192, 192});
  const struct {
    int32_t kind;
    const char* name;
    int32_t layerkind;
    std::vector<int32_t> params;
  } cases[] = {
      {1, "Invert", layeradjustment, {}},
      {2, "Desaturate", layeradjustment, {}},
      {3, "Color fill", layerfill, {0x10, 0x20, 0x30}},
      {4, "Pattern fill", layerfill, {3}},
      {5, "Pattern fill", layerfill, {3, 7, 8, 9}},
      {6, "Gradient fill", layeradjustment, {}},
      {7, "Hue and saturation", layeradjustment, {0, 100, 100, 0}},
      {8, "Gamma correction", layeradjustment, table({100})},
      {18, "Levels", layeradjustment, table({0, 255, 0, 255, int32_t(one), 1})},
      {19, "Color curves", layeradjustment, curves},
      {20, "Color balance", layeradjustment, {0, 0, 0}},
      {21, "Brightness and contrast", layeradjustment, table({0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t before = images[image].layercount;
    add_adjustment_layer(image, c.kind, false);
    ASSERT_EQ(images[image].layercount, before + 1);
    const tlayer& l = Current();
    EXPECT_EQ(std::string(l.name), c.name);
    EXPECT_EQ(l.kind, c.layerkind);
    // No pixel block: the layer covers the image's 8 x 6 but holds only its effect.
    EXPECT_EQ(l.pixels, 0);
    EXPECT_EQ(l.flags, adjustmentlayerflags);
    EXPECT_EQ(l.x, 0);
    EXPECT_EQ(l.width, 8);
    EXPECT_EQ(l.height, 6);
    ASSERT_EQ(l.effectcount, 1);
    EXPECT_EQ(l.effects[0].kind, c.kind);
    EXPECT_EQ(l.effects[0].enabled, 1);
    EXPECT_EQ(Params(l), c.params);
    EXPECT_EQ(NewestName(), "adjustment layer");
    // A group of 1 is a step that is undone on its own.
    EXPECT_EQ(NewestSnapshot(image)->group, 1);
  }
}

TEST_F(AdjustLayers, OneUndoTakesTheLayerWithItsMaskOrGivesTheReplacedOneBack) {
  // Over a selection: the layer gets the selection as its mask.
  selectall(image);
  ASSERT_TRUE(images[image].hasselection);
  const int32_t steps = histories[image].count;
  add_adjustment_layer(image, 1, false);
  ASSERT_EQ(images[image].layercount, 2);
  EXPECT_EQ(Current().maskpresent, 1);
  EXPECT_FALSE(images[image].hasselection);
  // Three snapshots are recorded, and the newest carries group 3, so the single undo below takes
  // all of them and the count falls back to steps.
  EXPECT_EQ(histories[image].count, steps + 3);
  EXPECT_EQ(NewestSnapshot(image)->group, 3);
  UndoLastStep(image);
  EXPECT_EQ(images[image].layercount, 1);
  EXPECT_EQ(histories[image].count, steps);

  // Changing the content of an adjustment layer replaces it in place.
  add_adjustment_layer(image, 2, false);
  ASSERT_EQ(images[image].layercount, 2);
  // True asks for the current layer to be replaced, so the count stays 2 where a plain add would
  // make 3.
  add_adjustment_layer(image, 20, true);
  ASSERT_EQ(images[image].layercount, 2);
  EXPECT_EQ(std::string(Current().name), "Color balance");
  EXPECT_EQ(images[image].currentlayer, 2);
  EXPECT_EQ(NewestName(), "change content");
  UndoLastStep(image);
  ASSERT_EQ(images[image].layercount, 2);
  EXPECT_EQ(std::string(Layer(images[image], 2).name), "Desaturate");

  // The only layer is not deleted: the new one goes above it, and undo
  // takes only that one.
  UndoLastStep(image);
  ASSERT_EQ(images[image].layercount, 1);
  EXPECT_TRUE(images[image].hasselection);  // the first undo gave it back
  // Without a selection the next layer gets no mask, so its step can stand alone with group 1.
  Deselect(image);
  images[image].currentlayer = 1;
  add_adjustment_layer(image, 1, true);
  ASSERT_EQ(images[image].layercount, 2);
  EXPECT_EQ(NewestSnapshot(image)->group, 1);
  UndoLastStep(image);
  EXPECT_EQ(images[image].layercount, 1);
  // The raster layer that was current for the replace request is still there after the undo.
  EXPECT_EQ(Layer(images[image], 1).kind, layerraster);
}

TEST_F(AdjustLayers, ReconfiguringOpensTheKindsDialogAndCancelRemovesAFreshLayer) {
  adjustmentconfigurers[fxlevels] = [](int32_t, int32_t, int32_t effect) {
    ++dialogs;
    // Effects are counted from 1, and a new adjustment layer has just one.
    EXPECT_EQ(effect, 1);
    return dialogkeeps;
  };
  // Made and kept.
  add_adjustment_layer(image, fxlevels, false);
  EXPECT_EQ(dialogs, 1);
  ASSERT_EQ(images[image].layercount, 2);
  // Made and cancelled: gone again, with its step.
  dialogkeeps = false;
  const int32_t steps = histories[image].count;
  add_adjustment_layer(image, fxlevels, false);
  EXPECT_EQ(dialogs, 2);
  EXPECT_EQ(images[image].layercount, 2);
  // The cancelled layer's step is gone as well, so undo does not meet a step for a layer that no
  // longer exists.
  EXPECT_EQ(histories[image].count, steps);
  // Reopened and kept: a step "adjustment settings".
  dialogkeeps = true;
  configure_adjustment_layer(image, 2, true, false);
  EXPECT_EQ(dialogs, 3);
  EXPECT_EQ(NewestName(), "adjustment settings");
  // Kinds without a dialog record the step and open nothing; fill and
  // raster layers are left alone; a kind whose dialog is not there does
  // nothing harmful.
  add_adjustment_layer(image, fxinvert, false);
  const int32_t before = histories[image].count;
  configure_adjustment_layer(image, 3, true, false);
  EXPECT_EQ(histories[image].count, before + 1);
  EXPECT_EQ(NewestName(), "adjustment settings");
  configure_adjustment_layer(image, 1, true, false);
  add_adjustment_layer(image, fxcolorfill, false);
  configure_adjustment_layer(image, 4, true, false);
  // One step came from reconfiguring Invert and one from adding the fill. The calls on the raster
  // layer 1 and on the fill layer 4 added none.
  EXPECT_EQ(histories[image].count, before + 2);
  adjustmentconfigurers[fxlevels] = nullptr;
  configure_adjustment_layer(image, 2, true, false);
  EXPECT_EQ(dialogs, 3);
  // There is no layer 99; the call must simply return.
  configure_adjustment_layer(image, 99, true, false);
}

}  // namespace
}  // namespace tobra
