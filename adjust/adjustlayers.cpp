/*
 * Builds layers that carry one live effect in place of painted pixels: a full-size layer is
 * created, recorded for undo, given its effect with starting parameters and, if it is an
 * adjustment, handed to its kind's dialog procedure. The commands and the layers panel's hooks
 * meet in add_adjustment_layer and configure_adjustment_layer. The undo step has to exist before a
 * dialog runs, because a cancelled dialog is taken back with UndoLastStep. A kept result ends in
 * Finish, which marks the image as changed and renders it again.
 */
#include "adjust/adjustlayers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "adjust/liveeffects.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/render.h"
#include "panels/colorpicker.h"
#include "panels/layermasks.h"
#include "panels/layerwindow.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "plugins/sdk/tobra_sdk.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "tools/paintcolor.h"

namespace tobra {

int32_t (*adjustlayercolorhook)(uint8_t r, uint8_t g, uint8_t b) = PickCustomColor;

namespace {

bool IsFillKind(int32_t kind) {
  return kind == fxcolorfill || kind == fxpatternfill || kind == fxalphapatternfill;
}

// Images and layers both count from 1. The image range is tested first, so the array is never
// indexed outside it.
bool ValidLayer(int32_t image, int32_t layer) {
  return image >= 1 && image <= maximages && images[image].inuse && layer >= 1 &&
         layer <= images[image].layercount;
}

// The new layer's one effect with its kind's parameters.
void GiveEffect(int32_t image, int32_t layer, int32_t kind) {
  tlayer& l = Layer(images[image], layer);
  MemAlloc(l.effects, sizeof(tliveeffect));
  // Zeroing leaves parameters null and parametercount 0 for a kind that has no parameters.
  std::memset(static_cast<void*>(l.effects), 0, sizeof(tliveeffect));
  l.effectcount = 1;
  tliveeffect& e = l.effects[0];
  e.kind = kind;
  e.enabled = 1;
  const int32_t count = LiveEffectParamCount(kind);
  if (count > 0) {
    MemAlloc(e.parameters, int64_t(count) * 4);
    e.parametercount = count;
    int32_t* p = static_cast<int32_t*>(e.parameters);
    for (int32_t n = 1; n <= count; ++n) p[n - 1] = LiveEffectParamDefault(kind, n);
  }
  // The cases below store up to four values, so LiveEffectParamCount has to give at least three
  // for the colour fill, one for the pattern fill and four for the alpha pattern fill.
  int32_t* p = static_cast<int32_t*>(e.parameters);
  // The lookup kinds start as the table their dialog's starting values
  // give (none at all): a layer whose dialog is not there, or not yet run,
  // shows what lies below unchanged.
  if (kind == fxgamma || kind == fxlevels || kind == fxcurves || kind == fxbrightness)
    for (int32_t v = 0; v < 256 && v < count; ++v) p[v] = v;
  const auto& fg = ForegroundColor.rgb.rgb8;
  switch (kind) {
    case fxcolorfill: {
      const int32_t c = adjustlayercolorhook ? adjustlayercolorhook(fg.red, fg.green, fg.blue)
                                             : fg.red << 16 | fg.green << 8 | fg.blue;
      // The packed colour is split into one parameter per channel: 0xFF8000 becomes 255, 128, 0.
      p[0] = (c >> 16) & 255, p[1] = (c >> 8) & 255, p[2] = c & 255;
      break;
    }
    case fxpatternfill: p[0] = ActivePattern; break;
    case fxalphapatternfill:
      p[0] = ActivePattern, p[1] = fg.red, p[2] = fg.green, p[3] = fg.blue;
      break;
    default: break;
  }
  AssignLiveEffect(image, layer, 1, kind);
}

void Finish(int32_t image) {
  timage& img = images[image];
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
  InvalidateImage(image);
  waitwhilerender(image);
}

void ActiveImageKind(int32_t kind, bool replace) {
  const int32_t image = LayerCommandImage();
  if (image != 0) add_adjustment_layer(image, kind, replace);
}

// The number a command runs with is the effect kind for the first two; the third ignores it and
// takes the current layer.
const tcommand adjustlayercommands[] = {
    {"add_adjustment_layer", [](int32_t kind) { ActiveImageKind(kind, false); }, nullptr},
    {"change_layer_content", [](int32_t kind) { ActiveImageKind(kind, true); }, nullptr},
    {"configure_adjustment_layer",
     [](int32_t) {
       const int32_t image = LayerCommandImage();
       if (image != 0) configure_adjustment_layer(image, images[image].currentlayer, true, false);
     },
     nullptr},
};

}  // namespace

// Without a hook, or when its image is out of range, unused or without layers, the result is 0,
// which the commands take as nothing to do.
int32_t LayerCommandImage() {
  const int32_t id = layersactiveimagehook ? layersactiveimagehook() : 0;
  return id >= 1 && id <= maximages && images[id].inuse && images[id].layercount > 0 ? id : 0;
}

const char* AdjustmentLayerName(int32_t kind) {
  // The alpha pattern fill shows as the pattern fill it is drawn like.
  return LiveEffectName(kind == fxalphapatternfill ? fxpatternfill : kind);
}

void add_adjustment_layer(int32_t image, int32_t kind, bool replace) {
  if (image < 1 || image > maximages || !images[image].inuse || images[image].layercount < 1)
    return;
  timage& img = images[image];
  // Remembered to count the snapshots made from here on. If the deletion, the new layer and the
  // mask each record one, a count of 5 grows to 8 and the newest snapshot gets group 3.
  const int32_t before = histories[image].count;
  // The deletion refuses the only layer (and says so): the new layer then
  // goes above it.
  if (replace) deletelayer_real(false);
  const int32_t li = CreateLayer(image, -1, -1, 255, 255, 255, 255);
  if (li == 0) return;
  tlayer& l = Layer(img, li);
  l.x = l.y = 0;
  l.width = img.width, l.height = img.height;
  l.boundsx1 = l.boundsy1 = 0;
  l.boundsx2 = img.width - 1, l.boundsy2 = img.height - 1;
  l.flags = adjustmentlayerflags;
  SaveStateSimple(image, li, snaplayeradded, replace ? "change content" : "adjustment layer");
  if (img.hasselection) addlayermask_selection();
  // The layer, its mask and a replaced layer undo as one step.
  if (thistorysnap* snap = NewestSnapshot(image))
    snap->group = std::max(1, histories[image].count - before);
  GiveEffect(image, li, kind);
  const char* name = AdjustmentLayerName(kind);
  std::snprintf(l.name, sizeof l.name, "%s", *name ? name : "Layer");
  l.kind = IsFillKind(kind) ? layerfill : layeradjustment;
  // The kind and the effect have to be set by now, as the call returns at once without them; fill
  // layers pass through it without a dialog. No further undo step is asked for, since the one
  // above already covers the layer.
  configure_adjustment_layer(image, li, false, true);
  // A dialog may have run in between, so the image is checked again before it is rendered.
  if (images[image].inuse) Finish(image);
}

void configure_adjustment_layer(int32_t image, int32_t layer, bool undo, bool fresh) {
  if (!ValidLayer(image, layer)) return;
  tlayer& l = Layer(images[image], layer);
  if (l.kind != layeradjustment) return;
  if (undo) SaveStateSimple(image, layer, snaplayer, "adjustment settings");
  if (l.effects == nullptr || l.effectcount < 1) return;
  const int32_t kind = l.effects[0].kind;
  // A kind without a configurer has no dialog, and its layer simply keeps the starting parameters.
  if (kind < 0 || kind > livekindcount || adjustmentconfigurers[kind] == nullptr) return;
  images[image].currentlayer = layer;
  const bool kept = adjustmentconfigurers[kind](image, layer, 1);
  // A layer made for the dialog goes again when the dialog is cancelled.
  // A cancelled dialog leaves no step behind either.
  if (!kept && (fresh || undo)) UndoLastStep(image);
  else if (kept) Finish(image);
}

void AdjustmentLayersUnitInit() {
  RegisterCommands(adjustlayercommands);
  addadjustmentlayerhook = add_adjustment_layer;
  // The hook passes no flags: a layer opened this way already exists, so its settings are recorded
  // for undo and cancelling does not remove it.
  configureadjustmentlayerhook = [](int32_t image, int32_t layer) {
    configure_adjustment_layer(image, layer, true, false);
  };
}

}  // namespace tobra
