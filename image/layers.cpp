// The layer commands: creation, deletion, duplication, the copy into
// another image, the four moves, and the start-up of the unit.
#include "image/layers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "helpers/colorops.h"
#include "image/blendmodes.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/history_copy.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "toolkit/menus.h"

namespace tobra {

// Changes the layer stack of the active image and keeps undo history, edit target and display in
// step. Creating and duplicating run in two stages: the newlayer_real and duplicatelayer_real
// calls fill a shared state record, then applynewlayer or applyduplicate carries it out, at once
// or after a dialog. Layers are numbered from 1, and inserting one may shift the others, so code
// here holds layer numbers rather than references across CreateLayer. History is saved before a
// removal or move but after an insertion, and Changed comes last. proc1_init builds the blend mode
// menu and brush effect table, which proc1_done releases.
tmenu* BlendModeMenu = nullptr;
// Allocated and filled by proc1_init with brushfxcount entries; the count drops to 0 when the
// table is freed.
tbrushfx* brushfxtable = nullptr;
int32_t brushfxcount = 0;
// Supplies the number of the active image. While it is unset ActiveImage yields 0 and the commands
// that start from it do nothing.
int32_t (*layersactiveimagehook)() = nullptr;
void (*layersmessagehook)(const std::string& text) = nullptr;
// Carries the choices from newlayer_real to applynewlayer. There is a single record, so a second
// request overwrites one still waiting in a dialog.
tnewlayerstate newlayerstate;
tduplicatestate duplicatestate;

namespace {

constexpr const char* r_layers_s1 = "Maximum amount of layers/frames reached.";
constexpr const char* r_layers_s2 =
    "Cannot delete frame, animation must contatin at least one frame.";
constexpr const char* r_layers_s3 = "Cannot delete layer, image must contain at least one layer.";
constexpr const char* r_layers_s4 = "Do you really want to delete frame %s ?";
constexpr const char* r_layers_s5 = "Do you really want to delete layer \"%s\" ?";

// Returns 0 for "no image", which is free for that use because slots count from 1. A non-zero
// result guarantees a slot in use with at least one layer, and callers rely on that when they
// clamp the current layer into 1..layercount.
int32_t ActiveImage() {
  const int32_t id = layersactiveimagehook ? layersactiveimagehook() : 0;
  return id >= 1 && id <= maximages && images[id].inuse && images[id].layercount > 0 ? id : 0;
}

void Tell(const std::string& text) {
  if (layersmessagehook) layersmessagehook(text);
  else debuglog("Message: " + text);
}

// What every command does after changing layers.
void Changed(int32_t image, bool render) {
  // Comes first because the layer numbers may just have shifted or the current layer gone, and the
  // redraw below should see a settled edit target.
  KeepEditTarget(image);
  timage& img = images[image];
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
  // Without render the image is still marked as modified and the panel still refreshes; only the
  // redraw and the wait for it are left out, so a caller can add several layers and draw once.
  if (render) {
    InvalidateImage(image);
    waitwhilerender(image);
  }
}

// The colour tag of an item of the New layer dialog's colour list.
int32_t TagOfItem(int32_t item, int32_t tag) {
  // Item 1 clears the tag, items 3 to 9 give tags 1 to 7 (item 5 gives 3), and anything else, item
  // 2 included, keeps the tag passed in.
  return item == 1 ? 0 : item >= 3 && item <= 9 ? item - 2 : tag;
}

// An id no other layer of the image has, starting from the one given.
int32_t UniqueLayerId(int32_t image, int32_t layer, int32_t id) {
  // Checks the candidate against the other layers, skipping the layer itself so that its own id
  // does not count as a clash. Up to 16 clashes are answered with a random number if the hook is
  // set; after that, or without the hook, it counts upwards, which gets past any run of taken ids.
  // With 7 and 8 taken and no hook, a start at 7 returns 9.
  const timage& img = images[image];
  for (int32_t tries = 0;; ++tries) {
    bool taken = false;
    for (int32_t k = 1; k <= img.layercount && !taken; ++k)
      taken = k != layer && Layer(images[image], k).uniqueid == id;
    if (!taken) return id;
    id = tries < 16 && nextrandomhook ? nextrandomhook() : id + 1;
  }
}

// A copy of a layer record over a new layer: every field of the source but
// the new layer's own pixel memory and id; the mask, live effects and text
// object become the copy's own.
void CopyLayerOver(int32_t source, int32_t sourcelayer, int32_t target, int32_t layer) {
  const tlayer& from = Layer(images[source], sourcelayer);
  tlayer& to = Layer(images[target], layer);
  // Both are set aside because the record copy below overwrites them. Losing pixels would leave
  // the copy pointing at the source's pixel memory and its own block unreachable.
  const int32_t pixels = to.pixels, id = to.uniqueid;
  historycopy::CopyLayerRecord(from, to);
  to.pixels = pixels;
  to.uniqueid = UniqueLayerId(target, layer, id);  // the copy is a layer of its own
  // From here to effectcount the fields still hold the source's pointers and handles. They are
  // cleared so that the two layers never share a block, and so that a source without mask or
  // effects leaves the copy with none.
  to.thumbnail = nullptr;
  to.mask = 0;
  to.maskpresent = 0;
  to.effects = nullptr;
  to.effectcount = 0;
  // Widened to 64 bits so that the byte offsets cannot overflow: 50000 x 50000 is already beyond
  // int32_t.
  const int64_t w = from.width, h = from.height;
  // The mask takes one byte per pixel and is copied row by row. If the allocation fails,
  // maskpresent stays 0 and the copy simply has no mask.
  if (from.maskpresent && AllocateMemory(to.mask, w * h, int32_t(w))) {
    to.maskpresent = 1;
    to.maskenabled = from.maskenabled;
    std::vector<uint8_t> row(static_cast<size_t>(w));
    for (int64_t y = 0; y < h; ++y) {
      MemoryRead(from.mask, y * w, row.data(), w);
      MemoryWrite(row.data(), w, to.mask, y * w);
    }
  }
  if (from.effectcount > 0 && from.effects) {
    historycopy::CopyLiveEffects(from, to);
    const timage& t = images[target];
    for (int32_t e = 1; e <= to.effectcount; ++e) {
      tliveeffect& fx = to.effects[e - 1];
      // The copied effect still carries the source's buffer pointer, so it is dropped before the
      // preprocessor runs for the copy. The preprocessor gets the effect's number counted from 1
      // and the target image's full area with inclusive corners, hence width - 1 and height - 1.
      fx.buffer = nullptr;
      if (fx.preprocessor)
        reinterpret_cast<tliveeffectprepare>(fx.preprocessor)(target, layer, e, 0, 0, t.width - 1,
                                                              t.height - 1);
    }
  }
  // Needs memory on both sides; a source without pixels, such as a layer set, skips this. The row
  // length uses the source image's pixel size, and the new layer must have been created with the
  // source's width and height, as both callers do.
  if (from.pixels && pixels) {
    const int64_t row = w * images[source].pixelsize;
    std::vector<uint8_t> buffer(static_cast<size_t>(row));
    for (int64_t y = 0; y < h; ++y) {
      MemoryRead(from.pixels, y * row, buffer.data(), row);
      MemoryWrite(buffer.data(), row, pixels, y * row);
    }
  }
}

// Takes the current layer out and puts it back at place to, which callers must keep within
// 1..layercount because only the current layer is checked here. A move to the same place returns
// before history is saved, so pushing the front layer forward leaves no empty undo step.
void Move(int32_t to) {
  const int32_t image = ActiveImage();
  if (!image) return;
  timage& img = images[image];
  const int32_t c = img.currentlayer, n = img.layercount;
  if (c < 1 || c > n || to == c) return;
  SaveStateSimple(image, c, snapimage, "arrange layers");
  // Kept aside because the shift overwrites its place. Moving 2 to 4 slides records 3 and 4 down
  // to 2 and 3; moving 4 to 2 slides 2 and 3 up to 3 and 4. The ranges overlap, which is why
  // memmove is used.
  const tlayer lifted = img.layers[c - 1];
  if (to > c)
    std::memmove(static_cast<void*>(&img.layers[c - 1]), &img.layers[c],
                 size_t(to - c) * sizeof(tlayer));
  else
    std::memmove(static_cast<void*>(&img.layers[to]), &img.layers[to - 1],
                 size_t(c - to) * sizeof(tlayer));
  img.layers[to - 1] = lifted;
  img.currentlayer = to;
  Changed(image, true);
}

}  // namespace

// The dialog counts opacity from 0 to 100, the record counts transparency from 0 to 255 the other
// way round. Opacity 40 becomes 255 - 102 = 153, and TransparencyToOpacity turns 153 back into 100
// - 60 = 40.
int32_t OpacityToTransparency(int32_t opacity) { return 255 - RoundFloat(float(opacity) * 2.55f); }
int32_t TransparencyToOpacity(int32_t transparency) {
  return 100 - RoundFloat(float(transparency) / 2.55f);
}

void NewNormalLayer() { newlayer_real(layerraster, false); }

void OpenNewLayerDialog();
void OpenDuplicateDialog();

// Resets the shared state to defaults for a new layer of the given kind, then applies it or opens
// the dialog. The set fields come from the current layer, so the new one joins the same set.
void newlayer_real(int32_t kind, bool ask) {
  const int32_t image = ActiveImage();
  if (!image) return;
  timage& img = images[image];
  if (img.layercount >= maxlayers) {
    Tell(r_layers_s1);
    return;
  }
  tnewlayerstate& s = newlayerstate;
  s.image = image;
  s.kind = kind;
  const tlayer& current = Layer(img, std::max(1, std::min(img.currentlayer, img.layercount)));
  s.setgroup = current.setgroup;
  s.setnumber = current.setnumber;
  s.coloritem = 1;
  s.opacity = 100;
  s.blendmode = blendnormal;
  s.window = 0;
  // Animations never show the dialog: a frame is filled with the background colour (content 1) and
  // applynewlayer names it by its number, so s.name is not needed.
  if (img.animation) {
    s.content = 1;
    applynewlayer();
    return;
  }
  s.content = 2;
  if (kind == layergroup) {
    int32_t sets = 0;
    // Each comparison adds 0 or 1, so with two sets present the next is called "Layer set 3".
    for (int32_t k = 1; k <= img.layercount; ++k) sets += Layer(img, k).kind == layergroup;
    s.name = "Layer set " + IntToText(sets + 1);
  } else {
    s.name = "Layer " + IntToText(img.layercount + 1);
  }
  if (!ask) applynewlayer();
  else OpenNewLayerDialog();
}

void CloseNewLayerDialog();

void applynewlayer() {
  tnewlayerstate& s = newlayerstate;
  CloseNewLayerDialog();
  const int32_t image = s.image;
  // Image and layer count are checked again because a dialog may have been open since
  // newlayer_real, and the image may have been closed or filled up meanwhile.
  if (image < 1 || image > maximages || !images[image].inuse) return;
  timage& img = images[image];
  if (img.layercount >= maxlayers) {
    Tell(r_layers_s1);
    return;
  }
  int32_t n = 0;
  if (s.kind == layergroup) {
    // When the current layer is itself a set, the current position steps down by one before
    // CreateLayer runs, so the new set is not placed relative to that one.
    if (img.currentlayer >= 1 && img.currentlayer <= img.layercount &&
        Layer(img, img.currentlayer).kind == layergroup)
      --img.currentlayer;
    n = CreateLayer(image, -1, -1, 255, 255, 255, 255);
  } else if (s.content == 1) {
    uint8_t r = 255, g = 255, b = 255;
    if (backgroundcolorhook) backgroundcolorhook(r, g, b);
    n = CreateLayer(image, img.width, img.height, r, g, b, 0);
  } else {
    n = CreateLayer(image, img.width, img.height, 255, 255, 255, 255);
  }
  // Nothing was inserted, so leave before any history is recorded.
  if (n == 0) return;
  tlayer& l = Layer(img, n);
  std::string undo = "new layer";
  if (img.animation) {
    undo = "new frame";
    SetRecordName(l.name, sizeof l.name, "Frame " + IntToText(n));
  } else {
    SetRecordName(l.name, sizeof l.name, s.name);
  }
  SaveStateSimple(image, n, snaplayeradded, undo);
  l.transparency = OpacityToTransparency(s.opacity);
  l.blendmode = s.blendmode;
  l.kind = s.kind;
  l.setgroup = s.setgroup;
  l.setnumber = s.setnumber;
  l.colortag = TagOfItem(s.coloritem, l.colortag);
  if (s.kind == layergroup) {
    int32_t most = 0;
    for (int32_t k = 1; k <= img.layercount; ++k) most = std::max(most, Layer(img, k).setnumber);
    // One above the highest number in the image, so sets numbered 1, 2 and 5 are followed by 6.
    // This replaces the number inherited from the current layer, which would have merged the two
    // sets.
    l.setnumber = most + 1;
  }
  Changed(image, true);
}

void DeleteActiveLayer() { deletelayer_real(true); }

// Refuses to remove the last layer, since the other commands count on at least one. The question
// is asked only if the hook is set, and any answer but 1 cancels; without the hook deletion goes
// ahead.
void deletelayer_real(bool ask) {
  const int32_t image = ActiveImage();
  if (!image) return;
  timage& img = images[image];
  if (img.layercount == 1) {
    Tell(img.animation ? r_layers_s2 : r_layers_s3);
    return;
  }
  const int32_t c = std::max(1, std::min(img.currentlayer, img.layercount));
  if (ask && queryyesnohook) {
    const std::string text =
        img.animation ? FormatMsg1(r_layers_s4, IntToText(c))
                      : FormatMsg1(r_layers_s5, "\x07" + std::string(Layer(img, c).name) + "\x06");
    if (queryyesnohook(text) != 1) return;
  }
  // A mask is saved as a history step of its own ahead of the layer's. Both must come before
  // RemoveLayerRecord, while record c is still the layer being deleted.
  if (Layer(img, c).maskpresent)
    SaveStateSimple(image, c, snapmaskdeleted,
                    img.animation ? "delete frame mask" : "delete layer mask");
  SaveStateSimple(image, c, snaplayerdeleted, img.animation ? "delete frame" : "delete layer");
  RemoveLayerRecord(image, c);
  Changed(image, true);
}

void DuplicateActiveLayer() { duplicatelayer_real(false); }

void duplicatelayer_real(bool ask) {
  const int32_t image = ActiveImage();
  if (!image) return;
  if (images[image].layercount >= maxlayers) {
    Tell(r_layers_s1);
    return;
  }
  duplicatestate.image = image;
  duplicatestate.copies = 1;
  if (ask) OpenDuplicateDialog();
  else applyduplicate();
}

void CloseDuplicateDialog();

void applyduplicate() {
  CloseDuplicateDialog();
  const int32_t image = duplicatestate.image;
  if (image < 1 || image > maximages || !images[image].inuse) return;
  timage& img = images[image];
  // Limits the request to the room left: 10 copies with space for 3 make 3. The naming below uses
  // this reduced number.
  const int32_t copies = std::max(1, std::min(duplicatestate.copies, maxlayers - img.layercount));
  int32_t source = std::max(1, std::min(img.currentlayer, img.layercount));
  if (progressstarthook)
    progressstarthook(img.animation ? "Duplicating frames" : "Duplicating layers");
  const std::string undo = img.animation ? "duplicate frame" : "duplicate layer";
  for (int32_t i = 1; i <= copies; ++i) {
    if (progressupdatehook) progressupdatehook(i, copies);
    const tlayer& from = Layer(img, source);
    // A source without pixels asks for a layer of -1 by -1, the same size applynewlayer passes for
    // a layer set. The reference is not used after CreateLayer, which may move the records.
    const int32_t w = from.pixels ? from.width : -1, h = from.pixels ? from.height : -1;
    const int32_t n = CreateLayer(image, w, h, 255, 255, 255, 255);
    // Copies already made stay, and the status bar and image are still brought up to date after
    // the loop.
    if (n == 0) break;
    // With the source at 3 and the copy inserted at 3, the original now sits at 4. Without this
    // step the next round would duplicate the wrong layer.
    if (n <= source) ++source;  // the array moved above the insertion point
    SaveStateSimple(image, n, snaplayeradded, undo);
    CopyLayerOver(image, source, image, n);
    const std::string name = std::string(Layer(img, source).name) + " copy" +
                             (copies > 1 ? " " + IntToText(i) : std::string());
    // Has to follow CopyLayerOver, which brings in the source's name. The name is built from the
    // source each time, giving "A copy 1" and "A copy 2" rather than "A copy copy".
    SetRecordName(Layer(img, n).name, sizeof Layer(img, n).name, name);
  }
  if (refreshstatusbarhook) refreshstatusbarhook();
  Changed(image, true);
}

// Copies one layer into another image, or within the same one, and returns silently on a bad
// number or a full target. With record false neither history is written nor the target redrawn,
// which leaves both to the caller.
void duplicatelayer_newdoc(int32_t source, int32_t sourcelayer, int32_t target, bool record) {
  if (source < 1 || source > maximages || target < 1 || target > maximages ||
      !images[source].inuse || !images[target].inuse || sourcelayer < 1 ||
      sourcelayer > images[source].layercount || images[target].layercount >= maxlayers)
    return;
  const tlayer& from = Layer(images[source], sourcelayer);
  const int32_t w = from.pixels ? from.width : -1, h = from.pixels ? from.height : -1;
  const int32_t n = CreateLayer(target, w, h, 255, 255, 255, 255);
  if (n == 0) return;
  if (record) SaveStateSimple(target, n, snaplayeradded, "drop layer");
  // Only when both images are the same can the insertion push the source up: layer 3 with the copy
  // at 3 is read from 4. In another image its number stands.
  CopyLayerOver(source, source == target && n <= sourcelayer ? sourcelayer + 1 : sourcelayer,
                target, n);
  Changed(target, record);
}

void MoveLayerToFront() {
  if (const int32_t image = ActiveImage()) Move(images[image].layercount);
}
void MoveLayerForward() {
  // Clamped to the top, so at the front Move gets the current place and does nothing.
  if (const int32_t image = ActiveImage())
    Move(std::min(images[image].currentlayer + 1, images[image].layercount));
}
void MoveLayerBackward() {
  if (const int32_t image = ActiveImage()) Move(std::max(images[image].currentlayer - 1, 1));
}
void MoveLayerToBack() {
  if (ActiveImage()) Move(1);
}
void MoveLayerTo(int32_t to) {
  // A place out of range is ignored rather than clamped, which keeps the range Move depends on.
  if (const int32_t image = ActiveImage(); image && to >= 1 && to <= images[image].layercount)
    Move(to);
}

void proc1_init() {
  static const char* const blends[] = {"Normal",
                                       "-",
                                       "Multiply",
                                       "Screen",
                                       "Color",
                                       "Overlay",
                                       "Difference",
                                       "Negation",
                                       "Exclusion",
                                       "Average",
                                       "Chessboard",
                                       "-",
                                       "Lighten colors",
                                       "Darken colors",
                                       "Soft light",
                                       "Hard light",
                                       "Color dodge",
                                       "Color burn",
                                       "-",
                                       "Reflect",
                                       "Glow",
                                       "Freeze",
                                       "Heat",
                                       "Addition",
                                       "Subtraction",
                                       "Interpolation",
                                       "Stamp",
                                       "-",
                                       "Hue",
                                       "Saturation",
                                       "Luminosity"};
  // Releases what an earlier call built, so the unit can be started again without leaking. On the
  // very first call there is no menu or table yet.
  proc1_done();
  NewMenu();
  for (const char* caption : blends)
    AddMenuItem(std::string(caption) == "-" ? "" : caption,
                std::string(caption) == "-" ? miseparator : 0);
  BlendModeMenu = CurrentMenu();
  // Position in this list is the effect's index in brushfxtable, so unnamed rows hold their place
  // and keep later effects from shifting. A larger builtinbrushfx needs rows to match, since a
  // missing row would leave a null name.
  static const struct {
    const char* name;
    int32_t flags;
  } fx[builtinbrushfx] = {{"Gaussian blur", 1},
                          {"Unsharp mask", 1},
                          {"Smear", 1},
                          {"", 1},
                          {"Redeye remove", 1},
                          {"History brush", 1},
                          {"", 1},
                          {"Brush FX", 1},
                          {"Sponge", 1},
                          {"Noise", 1},
                          {"Diffuse", 1},
                          {"Fire", 1},
                          {"Bevel", 1},
                          {"", 1},
                          {"Lighten", 1},
                          {"Darken", 1},
                          {"Dodge tool", 0},
                          {"Color burn", 0},
                          {"", 1},
                          {"Colorize", 1},
                          {"Desaturate", 1},
                          {"Texturize", 1},
                          {"Posterize", 1},
                          {"Pattern", 1},
                          {"Colored fire", 1},
                          {"Hot wax", 1},
                          {"", 0},
                          {"Impressionist", 1},
                          {"Hair spray", 1},
                          {"Pixelate", 1}};
  MemAlloc(brushfxtable, int64_t(builtinbrushfx) * int64_t(sizeof(tbrushfx)));
  // Only name and flags are set below; the other fields start from zero.
  ZeroMem(brushfxtable, int64_t(builtinbrushfx) * int64_t(sizeof(tbrushfx)));
  for (int32_t i = 0; i < builtinbrushfx; ++i) {
    SetRecordName(brushfxtable[i].name, sizeof brushfxtable[i].name, fx[i].name);
    brushfxtable[i].flags = fx[i].flags;
  }
  brushfxcount = builtinbrushfx;
}

void proc1_done() {
  if (BlendModeMenu) FreeMenu(BlendModeMenu);
  MemFree(brushfxtable);
  brushfxcount = 0;
}

}  // namespace tobra
