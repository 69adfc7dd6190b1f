#include "plugins/effecthost.h"

#include <SDL/SDL.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstring>

#include "helpers/pixel_layouts.h"
#include "image/compositor.h"
#include "image/canvas.h"
#include "image/history.h"
#include "image/imageslots.h"
#include "image/layers.h"
#include "image/render.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "platform/core/os_time.h"
#include "platform/screen/os_events.h"
#include "plugins/effectdialog.h"
#include "plugins/effectpreview.h"
#include "plugins/host.h"
#include "plugins/runner.h"
#include "system/commandtable.h"
#include "system/progress.h"
#include "tools/brushes.h"
#include "tools/paintcolor.h"
#include "tools/previewpan.h"
#include "tools/selectionhelpers.h"

namespace tobra {

teffectrunrecord effectruns[maximages + 1];
tplginfo lastusedinfo{};
int32_t lastusedeffect = 0;
int32_t repeatmode = 0, explorermode = 0, effectrunning = 0;
teffectwriteclip effectwriteclip;
int32_t effectchannel = 1, effectopacity = 100, ignoreselection = 0, allowoverflow = 0;
void (*effectdialoghook)(int32_t effect) = nullptr;

namespace {

constexpr const char* textnodata = "Cannot access plugin data variable.";
constexpr const char* r_frames = "Processing frames...";

int32_t Load(const int32_t& field) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(field)).load();
}
void Store(int32_t& field, int32_t v) { std::atomic_ref<int32_t>(field).store(v); }

bool ValidEffect(int32_t e) { return e >= 1 && e <= effectcount && effects[e] != nullptr; }
bool ImageInUse(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The module's texts go to the user once.
void ShowError(tplginfo& r, const char* pattern) {
  if (!r.errortext.length) return;
  std::string text = PluginText(r.errortext);
  if (pattern) {
    std::string p = pattern;
    const size_t at = p.find("%s");
    if (at != std::string::npos) text = p.replace(at, 2, text);
  }
  QueueMessage(text);
  r.errortext.length = 0;
}

// The faded writer of the record: each written pixel mixed with the one
// there by the image's fade weight.
void FadedPutRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2, void* buffer) {
  if (x1 <= x2 && x2 - x1 < pluginmaxside) LayerRowPutFaded(image, layer, x1, y, x2, buffer);
}

// The writers a clipped run passes its writes on to.
tplgrowproc clippedrowwriter = nullptr;
tplgpixelputproc clippedpixelwriter = nullptr;

void ClippedPutRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2, void* buffer) {
  const teffectwriteclip& c = effectwriteclip;
  if (!clippedrowwriter || y < c.y1 || y > c.y2 || x1 > x2 || !ImageInUse(image)) return;
  const int32_t from = std::max(x1, c.x1), to = std::min(x2, c.x2);
  if (from > to) return;
  const size_t skip = size_t(from - x1) * size_t(images[image].pixelsize);
  clippedrowwriter(image, layer, from, y, to, static_cast<uint8_t*>(buffer) + skip);
}

void ClippedPutPixel(int32_t image, int32_t layer, int32_t x, int32_t y, const void* colour) {
  const teffectwriteclip& c = effectwriteclip;
  if (clippedpixelwriter && x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2)
    clippedpixelwriter(image, layer, x, y, colour);
}

// The rows a run writes through its record, so that a cancel gives back
// only those: first past last while none; all when it wrote a layer's memory
// through a block or column writer, whose rows are not told.
struct twrittenrows {
  std::atomic<int32_t> first{INT32_MAX}, last{INT32_MIN};
  std::atomic<bool> all{false};
  tplgrowproc putrow = nullptr;  // the writers the tracking ones pass on to
  tplgpixelputproc putpixel = nullptr;
};
twrittenrows writtenrows[maximages + 1];
tplgwriteblockproc trackedblockwriter = nullptr;
tplgcolwriteproc trackedcolumnwriters[4] = {};

void NoteRow(int32_t image, int32_t y) {
  twrittenrows& w = writtenrows[image];
  for (int32_t f = w.first.load(); y < f && !w.first.compare_exchange_weak(f, y);) {}
  for (int32_t l = w.last.load(); y > l && !w.last.compare_exchange_weak(l, y);) {}
}

// Writes to an image no effect runs on go to the host's own writers.
void TrackedPutRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2, void* buffer) {
  if (image < 1 || image > maximages) return;
  const twrittenrows& w = writtenrows[image];
  if (runningeffects[image].running && w.putrow) {
    NoteRow(image, y);
    w.putrow(image, layer, x1, y, x2, buffer);
  } else if (plugininfo.putrow) {
    plugininfo.putrow(image, layer, x1, y, x2, buffer);
  }
}

void TrackedPutPixel(int32_t image, int32_t layer, int32_t x, int32_t y, const void* colour) {
  if (image < 1 || image > maximages) return;
  const twrittenrows& w = writtenrows[image];
  if (runningeffects[image].running && w.putpixel) {
    NoteRow(image, y);
    w.putpixel(image, layer, x, y, colour);
  } else if (plugininfo.putpixel) {
    plugininfo.putpixel(image, layer, x, y, colour);
  }
}

// A block or column write into a layer of an image an effect runs on.
void NoteHandleWrite(int32_t handle) {
  for (int32_t i = 1; i <= maximages; ++i) {
    if (!ImageVisible(i) || !runningeffects[i].running || !images[i].layers) continue;
    for (int32_t k = 0; k < images[i].layercount; ++k)
      if (handle != 0 &&
          (images[i].layers[k].pixels == handle || images[i].layers[k].mask == handle))
        writtenrows[i].all.store(true);
  }
}

int32_t TrackedWriteBlock(const void* buffer, int64_t length, int32_t handle, int64_t offset) {
  NoteHandleWrite(handle);
  return trackedblockwriter ? trackedblockwriter(buffer, length, handle, offset) : 0;
}

template <int32_t k>
int32_t TrackedColumnWrite(const void* buffer, int32_t count, int32_t handle, int64_t offset) {
  NoteHandleWrite(handle);
  return trackedcolumnwriters[k] ? trackedcolumnwriters[k](buffer, count, handle, offset) : 0;
}

// The record's writers wrapped by the tracking ones, and back.
void TrackWrites(int32_t image, tplginfo& r) {
  twrittenrows& w = writtenrows[image];
  w.first.store(INT32_MAX);
  w.last.store(INT32_MIN);
  w.all.store(false);
  w.putrow = r.putrow, r.putrow = TrackedPutRow;
  w.putpixel = r.putpixel, r.putpixel = TrackedPutPixel;
  trackedblockwriter = plugininfo.writeblock;
  if (r.writeblock == trackedblockwriter) r.writeblock = TrackedWriteBlock;
  tplgcolwriteproc* columns[4] = {&r.colwrite2, &r.colwrite4, &r.colwrite8, &r.colwrite16};
  const tplgcolwriteproc hosts[4] = {plugininfo.colwrite2, plugininfo.colwrite4,
                                     plugininfo.colwrite8, plugininfo.colwrite16};
  const tplgcolwriteproc tracked[4] = {TrackedColumnWrite<0>, TrackedColumnWrite<1>,
                                       TrackedColumnWrite<2>, TrackedColumnWrite<3>};
  for (int32_t k = 0; k < 4; ++k) {
    trackedcolumnwriters[k] = hosts[k];
    if (*columns[k] == hosts[k]) *columns[k] = tracked[k];
  }
}
void UntrackWrites(int32_t image, tplginfo& r) {
  if (r.putrow == TrackedPutRow) r.putrow = writtenrows[image].putrow;
  if (r.putpixel == TrackedPutPixel) r.putpixel = writtenrows[image].putpixel;
}

// A deep copy of a parameter list: the copy owns its values.
void CopyParams(tplginfo& to, const tplginfo& from) {
  FreePluginParams(to);
  const int32_t count = std::clamp(from.paramcount, 0, int32_t(TOBRA_MAXPARAMS));
  if (!from.params || count == 0) return;
  MemAlloc(to.params, int64_t(count) * int64_t(sizeof(tparameter)));
  if (!to.params) return;
  for (int32_t i = 0; i < count; ++i) {
    tparameter& p = to.params[i];
    p = from.params[i];
    p.values = nullptr;
    p.count = std::clamp(from.params[i].count, 0, int32_t(TOBRA_MAXVALUES));
    if (!from.params[i].values) p.count = 0;
    if (p.count) {
      MemAlloc(p.values, int64_t(p.count) * int64_t(sizeof(tvalue)));
      if (p.values) std::memcpy(p.values, from.params[i].values, size_t(p.count) * sizeof(tvalue));
      else p.count = 0;
    }
  }
  to.paramcount = count;
}

// A whole record copied, its list copied deeply.
void CopyRecord(tplginfo& to, const tplginfo& from) {
  FreePluginParams(to);
  to = from;
  to.params = nullptr;
  to.paramcount = 0;
  CopyParams(to, from);
}

// Meter values brought into their ranges: a list from a preset or the
// repeat record is outside input.
void ClampParams(tplginfo& r) {
  for (int32_t i = 0; r.params && i < r.paramcount; ++i) {
    tparameter& p = r.params[i];
    if (p.kind == paramkindmeter && p.values && p.count >= 3 && p.values[1].i <= p.values[2].i)
      p.values[0].i = std::clamp(p.values[0].i, p.values[1].i, p.values[2].i);
  }
}

// The descriptor of an effect from its module's query entry; nil, with the
// text shown, when the module does not have it.
tplgdata* Descriptor(teffect& fx) {
  tplgqueryproc query = fx.query;
  if (!query) {
    QueueMessage(textnodata);
    return nullptr;
  }
  int32_t count = 0;
  tplgdata* first = nullptr;
  query(&count, &first);
  // The module's answer is outside input: its count, the number and the
  // kind are checked before the descriptor is used.
  if (!first || count < 1 || count > TOBRA_SDK_MAXSLOTS || fx.number < 1 || fx.number > count) {
    QueueMessage(textnodata);
    return nullptr;
  }
  tplgdata* d = &first[fx.number - 1];
  if (d->kind != plgkindeffect || !d->main || !d->step || d->number != fx.number) {
    QueueMessage(textnodata);
    return nullptr;
  }
  return d;
}

// Redraws the rows the module reports finished since the last call, never
// past the last of them.
void RedrawFinishedRows(int32_t image, teffectrunrecord& run, const tplginfo& r) {
  const int32_t x1 = Load(r.donex1), y1 = Load(r.doney1), x2 = Load(r.donex2), y2 = Load(r.doney2);
  if (x1 == y1 && y1 == x2 && x2 == y2) return;
  if (run.nextrow == -1) run.nextrow = y1;
  if (run.nextrow > y2 || x1 > x2) return;
  const timage& img = images[image];
  const int32_t top = std::max(run.nextrow, 0), bottom = std::min(y2, img.height - 1);
  if (top <= bottom) {
    if (renderareas[image].stamp != run.renderstamp) run.renderknown = false;
    InvalidateImageArea(image, std::max(x1, 0), top, std::min(x2, img.width - 1), bottom,
                        bottom - top + 1);
    run.renderstamp = renderareas[image].stamp;
    run.renderedfirst = std::min(run.renderedfirst, top);
    run.renderedlast = std::max(run.renderedlast, bottom);
    CompositeImage(image);
    DrawImageArea(image, std::max(x1, 0), top, std::min(x2, img.width - 1), bottom);
  }
  run.nextrow = y2 + 1;
}

// Undoes the run's snapshot once, giving back only the rows it wrote.
void UndoRun(int32_t image, teffectrunrecord& run) {
  if (run.undone) return;
  run.undone = true;
  const twrittenrows& w = writtenrows[image];
  const bool frames = ValidEffect(run.effect) && (effects[run.effect]->flags & 0x2);
  if (!w.all.load() && !frames) {
    arearestorerows = {w.first.load(), w.last.load(), INT32_MIN, INT32_MAX, true};
    // Rows written but never composited show the old pixels still.
    const trenderarea& a = renderareas[image];
    if (run.renderknown && a.done && a.stamp == run.renderstamp) {
      arearestorerows.renderfirst = run.renderedfirst;
      arearestorerows.renderlast = run.renderedlast;
    }
  }
  UndoLastStep(image);
  arearestorerows = tarearows{};
}

// Whether the effect takes the image's current layer: one with options may
// refuse it in its list request (Depth of field on a layer without a
// mask), showing its text. Asked before a run no dialog preceded (a repeat,
// a further frame), so that such a run records no empty step.
bool LayerAccepted(teffect& fx, tplgdata& d) {
  if (!(fx.flags & 0x1)) return true;
  tplginfo probe = fx.info;
  probe.params = nullptr;
  probe.paramcount = 0;
  probe.operation = plgopparams;
  Store(probe.status, 1);
  if (d.slot) *d.slot = &probe;
  d.main(plgopparams, fx.number);
  if (d.slot) *d.slot = &fx.info;
  const bool accepted = Load(probe.status) != 0;
  if (!accepted && !explorermode) ShowError(probe, nullptr);
  FreePluginParams(probe);
  return accepted;
}

// Steps the record's animated values for the next frame.
void StepValues(teffect& fx) {
  tplginfo& r = fx.info;
  for (int32_t k = 0; k < std::clamp(fx.animcount, 0, 32); ++k) {
    const tanimationstep& s = fx.animation[k];
    if (s.param < 1 || s.param > r.paramcount || !r.params) continue;
    tparameter& p = r.params[s.param - 1];
    if (!p.values || p.count < 3) continue;
    p.values[0].i = SteppedValue(p.values[0].i, s.operation, s.operand, p.values[1].i,
                                 p.values[2].i, allowoverflow != 0);
  }
}

// Snapshot, prepare and start of one frame; false when the module refused
// to prepare (the snapshot stays).
bool StartFrame(int32_t e, tplgdata& d, bool snapshot) {
  teffect& fx = *effects[e];
  tplginfo& r = fx.info;
  const int32_t image = r.image;
  timage& img = images[image];
  if (snapshot) {
    const std::string name = explorermode ? std::string() : Lower(fx.name);
    const int32_t layer = img.currentlayer;
    if (fx.flags & 0x2) {
      // An effect that walks the frames writes every layer of its range (and
      // may add one): the whole image is kept, its layers shared until written.
      SaveState(image, layer, snapimage, r.x1, r.y1, r.x2, r.y2, name);
    } else if (SaveState(image, layer, snaparea, r.x1, r.y1, r.x2, r.y2, name) && layer >= 1 &&
               layer <= img.layercount && img.layers[layer - 1].maskpresent &&
               SaveStateSimple(image, layer, snaplayerrecord, name)) {
      // A run may switch the layer's mask off (Depth of field): the step
      // keeps the layer's record too, so that one undo gives back both.
      NewestSnapshot(image)->group = 2;
    }
  }
  Store(r.cancel, 0);
  Store(r.status, 1);
  Store(r.donex1, -1);
  Store(r.doney1, -1);
  Store(r.donex2, -1);
  Store(r.doney2, -1);
  if (d.slot) *d.slot = &r;
  d.main(plgmsgprepare, fx.number);
  if (!Load(r.status)) {
    ShowError(r, nullptr);
    return false;
  }
  teffectrunrecord& run = effectruns[image];
  run.statusproc = d.step;
  run.effect = e;
  run.nextrow = -1;
  run.failed = false;
  run.undone = false;
  run.renderedfirst = INT32_MAX, run.renderedlast = INT32_MIN;
  run.renderstamp = renderareas[image].stamp;
  run.renderknown = renderareas[image].done != 0;
  Store(r.progress, 0);
  Store(r.progressmax, 100);
  r.startworker = r.synchronous ? RunWorkerInline : RunWorkerThread;
  UntrackWrites(image, r);
  if (r.putrow == ClippedPutRow) r.putrow = clippedrowwriter;
  if (r.putpixel == ClippedPutPixel) r.putpixel = clippedpixelwriter;
  if (effectopacity >= 100) {
    if (r.putrow == FadedPutRow) r.putrow = plugininfo.putrow;
  } else {
    fadeweights[image] = FadeLevel(effectopacity);
    r.putrow = FadedPutRow;
  }
  if (effectwriteclip.active) {
    clippedrowwriter = r.putrow, r.putrow = ClippedPutRow;
    clippedpixelwriter = r.putpixel, r.putpixel = ClippedPutPixel;
  }
  TrackWrites(image, r);
  runningeffects[image].abort = 0;
  runningeffects[image].running = 1;
  d.main(plgmsgstart, fx.number);
  return true;
}

// Ends the run of an image: the module's finish, the library, the image's
// state as it was, the whole image redrawn.
void CloseFramesWindow(teffectrunrecord& run) {
  if (run.frameswindow && progresswindow.window) ProgressWindowClose();
  run.frameswindow = false;
}

void FinishRun(int32_t image) {
  teffectrunrecord& run = effectruns[image];
  const int32_t e = run.effect;
  timage& img = images[image];
  if (ValidEffect(e)) {
    teffect& fx = *effects[e];
    if (tplgdata* d = fx.query ? Descriptor(fx) : nullptr; d && d->finish) d->finish(fx.number);
    if (fx.allframes && !fx.info.synchronous && fx.savedlayer >= 1 &&
        fx.savedlayer <= img.layercount)
      img.currentlayer = fx.savedlayer;
    freeplugin(e);
    fx.inuse = 0;
  }
  CloseFramesWindow(run);
  img.edittarget = run.savedtarget;
  img.activechannel = run.savedchannel;
  img.hasselection = run.savedselection;
  run.statusproc = nullptr;
  runningeffects[image].running = 0;
  layerpanelrefresh = 1;  // the thumbnails show the result
  // An undone run's undo has rendered what it gave back.
  if (ValidEffect(e) && !effects[e]->info.synchronous && !run.undone) {
    InvalidateImage(image);
    waitwhilerender(image);
  }
}

}  // namespace

int32_t FadeLevel(int32_t opacity) { return 255 - (std::clamp(opacity, 0, 100) * 255 + 50) / 100; }

int32_t SteppedValue(int32_t value, int32_t operation, int32_t operand, int32_t minimum,
                     int32_t maximum, bool overflow) {
  int64_t v = value;
  switch (operation) {
    case 2: v += operand; break;
    case 3: v -= operand; break;
    case 4: v *= operand; break;
    case 5:
      if (operand != 0) v /= operand;
      break;
    default: break;
  }
  if (minimum > maximum) std::swap(minimum, maximum);
  const int64_t span = int64_t(maximum) - minimum;
  if (overflow && span > 0) {
    // Each wrap moves by the range's span until the value is inside.
    if (v > maximum) v -= ((v - maximum + span - 1) / span) * span;
    else if (v < minimum) v += ((minimum - v + span - 1) / span) * span;
  }
  return int32_t(std::clamp<int64_t>(v, minimum, maximum));
}

int32_t EffectRequirementMask(int32_t image) {
  if (!ImageInUse(image)) return 0;
  const timage& img = images[image];
  int32_t mask = 0;
  switch (img.colormode) {
    case colormodelab: mask |= 0x100; break;
    case colormodecmyk: mask |= 0x80; break;
    case colormodegrey: mask |= 0x40; break;
    case colormodehdr: mask |= 0x1000; break;
    default: break;
  }
  if (img.channelsize == 2) mask |= 0x200;
  if (img.edittarget == editmask) mask |= 0x2000;
  return mask;
}

bool EffectOffered(int32_t effect, int32_t image) {
  if (!ValidEffect(effect) || !ImageInUse(image)) return false;
  const teffect& fx = *effects[effect];
  const timage& img = images[image];
  if (fx.flags & 0x2) return img.animation != 0;
  if (fx.inuse || runningeffects[image].running) return false;
  if ((fx.flags & 0x4) && !(currentpatternhook && currentpatternhook())) return false;
  if ((fx.flags & 0x8) && !(currentgradienthook && currentgradienthook())) return false;
  if ((fx.flags & 0x10) && BrushCount() == 0) return false;
  const int32_t need = EffectRequirementMask(image);
  if ((fx.flags & need) != need) return false;
  return img.currentlayer >= 1 && img.currentlayer <= img.layercount && img.layers &&
         img.layers[img.currentlayer - 1].kind == layerraster;
}

void PrepareEffectRecord(int32_t effect, int32_t image) {
  if (!ValidEffect(effect)) return;
  tplginfo& r = effects[effect]->info;
  auto lock = PluginRunLock();
  FreePluginParams(r);
  ClearPluginParameters();
  r = plugininfo;  // services, folders and colours of a fresh record
  r.params = nullptr;
  r.paramcount = 0;
  r.image = image;
  r.layer = ImageInUse(image) ? images[image].currentlayer : 0;
  if (!ImageInUse(image)) return;
  GetEditArea(image, r.x1, r.y1, r.x2, r.y2);
  // The paint colours as pixels of the image's own layout (Chessboard's
  // tiles, Tiles' grid): the reset knows no image and leaves black and white.
  coloruniv fg{}, bg{};
  GetPaintColorPixel(1, images[image].colormode, images[image].channelsize, fg);
  GetPaintColorPixel(2, images[image].colormode, images[image].channelsize, bg);
  std::memcpy(r.color1, &fg, sizeof r.color1);
  std::memcpy(r.color2, &bg, sizeof r.color2);
}

void runeffect_dll(int32_t effect) {
  if (!ValidEffect(effect)) return;
  teffect& fx = *effects[effect];
  tplginfo& r = fx.info;
  debuglog("Running effect " + fx.id);
  tplgdata* d = Descriptor(fx);
  if (!d) return;
  if (d->slot) *d->slot = &r;
  if (r.operation == plgopparams) {
    FreePluginParams(r);
    Store(r.status, 1);
    d->main(plgopparams, fx.number);
    if (!Load(r.status) && !explorermode) ShowError(r, nullptr);
    // A list longer than the host keeps is cut to it.
    r.paramcount = std::clamp(r.paramcount, 0, int32_t(TOBRA_MAXPARAMS));
    return;
  }
  const int32_t image = r.image;
  if (!ImageInUse(image) || runningeffects[image].running) return;
  timage& img = images[image];
  fx.inuse = 1;
  const bool frames = fx.allframes && !r.synchronous;
  const int32_t layer = frames ? fx.firstframe : r.layer;
  if (layer >= 1 && layer <= img.layercount) img.currentlayer = layer;
  teffectrunrecord& run = effectruns[image];
  // A run over frames shows one window from its first frame to its last.
  run.frameswindow = frames && !progresswindow.window;
  if (run.frameswindow) init_ipercent(r_frames, nullptr, 0);
  run.savedtarget = img.edittarget;
  run.savedchannel = img.activechannel;
  run.savedselection = img.hasselection;
  if (ignoreselection) {
    r.x1 = r.y1 = 0;
    r.x2 = img.width - 1;
    r.y2 = img.height - 1;
  }
  ClampParams(r);
  // The explorer waits for each result on its own thread.
  if (explorermode) r.synchronous = 1;
  if (!StartFrame(effect, *d, !r.synchronous || explorermode)) {
    fx.inuse = 0;
    CloseFramesWindow(run);
    return;
  }
  img.activechannel = std::clamp(effectchannel, 1, 4) - 1;
  if (ignoreselection) img.hasselection = 0;
  const uint32_t start = GetMilliseconds();
  if (!r.synchronous) {
    bool cancelled = false;
    int32_t done = 0;
    while (!done) {
      ProcessPendingMessages();
      for (const tkey& k : keyqueue)
        if (k.symbol == SDLK_ESCAPE) cancelled = true;
      keyqueue.clear();  // other keys of the wait are not for the image
      if (cancelled) Store(r.cancel, 1);
      d->step(&done, fx.number);
      if (!Load(r.status)) {
        // A failing worker stops and its rows go as a cancel's do.
        run.failed = true;
        Store(r.cancel, 1);
      }
      RedrawFinishedRows(image, run, r);
      // Short naps: Esc and the end are seen within a few milliseconds;
      // once cancelled, the end of the worker within one.
      if (!done) DelayMs(Load(r.cancel) ? 1 : 4);
    }
    if (cancelled) UndoRun(image, run);
    if (run.failed) {
      ShowError(r, "Thread error: %s");
      UndoRun(image, run);
    }
    // Done with no frame to follow: the run ends now, so the image is the
    // active one again on the next turn of the main loop (a key pressed
    // after it finds the image free).
    const bool more =
        fx.allframes && img.currentlayer < fx.lastframe && img.currentlayer < img.layercount;
    if (cancelled || run.failed || !more) FinishRun(image);
  }
  debuglog("Last thread took " + std::to_string(GetMilliseconds() - start) + " ticks...");
}

void ExecuteEffect(int32_t effect) {
  if (!ValidEffect(effect)) return;
  teffect& fx = *effects[effect];
  tplginfo& r = fx.info;
  if (repeatmode) {
    const int32_t image = layersactiveimagehook ? layersactiveimagehook() : 0;
    PrepareEffectRecord(effect, image);
    tplgdata* d = ImageInUse(image) ? Descriptor(fx) : nullptr;
    if (!d || !LayerAccepted(fx, *d)) return;
    CopyParams(r, lastusedinfo);
  }
  const int32_t image = r.image;
  if (!ImageInUse(image)) return;
  timage& img = images[image];
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  GetEditArea(image, r.x1, r.y1, r.x2, r.y2);
  r.operation = plgopeffect;
  if (!explorermode) {
    CopyRecord(lastusedinfo, r);
    lastusedeffect = effect;
  }
  runeffect_dll(effect);
  // A threaded run that ended in the wait has rendered the whole image.
  if (!r.synchronous && !runningeffects[image].running) return;
  int32_t x1 = r.x1, y1 = r.y1, x2 = r.x2, y2 = r.y2;
  LiveEffectArea(image, img.currentlayer, r.x1, r.y1, r.x2, r.y2, x1, y1, x2, y2);
  InvalidateImageArea(image, x1, y1, x2, y2, y2 - y1 + 1);
  waitwhilerender(image);
}

void ThreadEffects() {
  effectrunning = 0;
  for (int32_t image = 1; image <= maximages; ++image) {
    if (!ImageVisible(image) || !runningeffects[image].running) continue;
    effectrunning = 1;
    teffectrunrecord& run = effectruns[image];
    if (!ValidEffect(run.effect)) {
      FinishRun(image);
      continue;
    }
    teffect& fx = *effects[run.effect];
    tplginfo& r = fx.info;
    int32_t done = 1;
    if (run.statusproc) run.statusproc(&done, fx.number);
    else QueueMessage("Missing reported thread.");
    // A run on the calling thread (a preview, the explorer) shows nothing
    // of the image while it goes: a preview gives the layer back when it
    // ends, and rows composited meanwhile would stay in the shown and saved
    // picture; the explorer renders its result after the run.
    if (!r.synchronous) RedrawFinishedRows(image, run, r);
    timage& img = images[image];
    if (runningeffects[image].abort) {
      if (fx.allframes) img.currentlayer = fx.lastframe;
      Store(r.cancel, 1);
    }
    if (!Load(r.status) && !r.synchronous) {
      ShowError(r, "Thread error: %s");
      run.failed = true;
      done = 1;
    }
    if (!done) continue;
    if (run.failed) UndoRun(image, run);
    if (fx.allframes && !r.synchronous && !run.failed && img.currentlayer < fx.lastframe &&
        img.currentlayer < img.layercount) {
      ++img.currentlayer;
      StepValues(fx);
      tplgdata* d = Descriptor(fx);
      if (d && LayerAccepted(fx, *d) && StartFrame(run.effect, *d, true))
        return;  // the others wait for the next turn
    }
    FinishRun(image);
  }
}

void freeplugin(int32_t effect) {
  if (!ValidEffect(effect)) return;
  teffect& fx = *effects[effect];
  if (!fx.library) return;
  // Effects share a library, not a category: another effect of the same
  // library still in use keeps it loaded.
  for (int32_t i = 1; i <= effectcount; ++i)
    if (i != effect && effects[i] && effects[i]->library == fx.library && effects[i]->inuse) return;
  void* library = fx.library;
  tmodule m = static_cast<tmodule>(library);
  FreeModule(m);
  for (int32_t i = 1; i <= effectcount; ++i)
    if (effects[i] && effects[i]->library == library) effects[i]->library = nullptr;
}

bool LastEffectReady(int32_t) {
  const int32_t image = layersactiveimagehook ? layersactiveimagehook() : 0;
  return ValidEffect(lastusedeffect) && !effects[lastusedeffect]->inuse && ImageInUse(image);
}

void RunEffectCommand(int32_t argument) {
  const int32_t image = layersactiveimagehook ? layersactiveimagehook() : 0;
  if (argument == 0) {
    if (!LastEffectReady(0) || !EffectOffered(lastusedeffect, image)) return;
    repeatmode = 1;
    ExecuteEffect(lastusedeffect);
    repeatmode = 0;
    return;
  }
  if (!EffectOffered(argument, image)) return;
  teffect& fx = *effects[argument];
  PrepareEffectRecord(argument, image);
  fx.allframes = 0;
  effectchannel = 1;
  effectopacity = 100;
  ignoreselection = allowoverflow = 0;
  if (fx.flags & 0x1) {
    fx.info.operation = plgopparams;
    fx.info.synchronous = 1;
    runeffect_dll(argument);
    fx.info.synchronous = 0;
    // Options announced but none given: nothing to set, nothing runs.
    if (!Load(fx.info.status) || fx.info.paramcount == 0) return;
    // The last choices of this effect stand in for the module's defaults.
    if (lastusedeffect == argument && lastusedinfo.paramcount == fx.info.paramcount)
      CopyParams(fx.info, lastusedinfo);
    // The explorer runs every effect at once with its starting values.
    if (effectdialoghook && !explorermode) {
      effectdialoghook(argument);
      return;
    }
  }
  ExecuteEffect(argument);
}

bool RunEffectReady(int32_t argument) {
  const int32_t image = layersactiveimagehook ? layersactiveimagehook() : 0;
  return argument == 0 ? LastEffectReady(0) && EffectOffered(lastusedeffect, image)
                       : EffectOffered(argument, image);
}

void EffectHostInit() {
  static const tcommand rows[] = {
      {"runeffect", RunEffectCommand, RunEffectReady},
      {"LastEffectReady", [](int32_t) {}, LastEffectReady},
  };
  RegisterCommands(rows);
  effectdialoghook = OpenEffectDialog;
  effectpreviewdraghook = PreviewPanDrag;
}

}  // namespace tobra
