// The live-effect kinds, their parameter layouts, the accessors and the
// engine operations that attach, prepare, edit and bake effects.
#include "adjust/liveeffects.h"

#include <algorithm>
#include <cstring>

#include <string>
#include <vector>

#include "adjust/liveeffects_kinds.h"
#include "commands/merge.h"
#include "commands/selection_transforms.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "plugins/imageopen.h"
#include "system/commandtable.h"
#include "system/progress.h"
#include "tools/selectionhelpers.h"

namespace tobra {

// Keeps the parameter tables of the effect kinds and manages the effect records in each layer's
// list. Reads, edits and drawing all reach a record through one bounds-checked lookup with 1-based
// indices. An edit measures the layer's old reach, changes the list, then prepares the effects
// again and redraws the union of old and new reach. Baking runs the attached processors over image
// rows and afterwards drops the list. Records own their parameter block, their private data and
// whatever their destroyer releases, so that order of release matters throughout.
tconfigureadjustment adjustmentconfigurers[livekindcount + 1] = {};

namespace {

// A run of parameters first..last sharing a range and default; a default of
// lutdefault gives the identity lookup table (entry v = v).
struct tparamrun {
  int32_t first, last, minimum, maximum, fallback;
};
// A marker rather than a value: it is compared only with a run's fallback, so the pattern overlay
// run that has the same number as its minimum is unaffected.
inline constexpr int32_t lutdefault = -0x7fffffff;
inline constexpr int32_t gammaone = 0x3f800000;  // 1.0f as its 32 bits

struct tkindinfo {
  const char* name;
  const tparamrun* runs;
  int32_t runcount;
};

constexpr tparamrun fillruns[] = {{1, 3, 0, 255, 0}};
constexpr tparamrun patternruns[] = {{1, 1, 1, 0x7fffffff, 1}};
constexpr tparamrun alphapatternruns[] = {{1, 1, 1, 0x7fffffff, 1}, {2, 4, 0, 255, 0}};
constexpr tparamrun hueruns[] = {{1, 1, 0, 255, 0}, {2, 3, 0, 200, 100}, {4, 4, 0, 1, 0}};
constexpr tparamrun gammaruns[] = {{1, 256, 0, 255, lutdefault}, {257, 257, 1, 300, 100}};
constexpr tparamrun colorruns[] = {{1, 3, 0, 255, 0}};
constexpr tparamrun overlayruns[] = {{1, 3, 0, 255, 0}, {4, 4, 0, 100, 50}};
constexpr tparamrun noiseruns[] = {{1, 4, 0, 255, 32}, {5, 5, 0, 1, 1}};
// The renderers read these by position: 2..4 colour, 5 blur size, 6 opacity, 7 spread, 8 noise, 9
// distance, 10 angle. Moving a run means changing the readers too.
constexpr tparamrun shadowruns[] = {
    {1, 1, 1, 0x7fffffff, 1}, {2, 4, 0, 255, 0}, {5, 5, 1, 300, 50}, {6, 6, 0, 100, 75},
    {7, 7, 0, 100, 0},        {8, 8, 0, 255, 0}, {9, 9, 1, 64, 5},   {10, 10, 0, 359, 225}};
// The first eight positions match the shadows', because one processor draws both families. Only
// the default opacity differs, 100 instead of 75.
constexpr tparamrun glowruns[] = {{1, 1, 1, 0x7fffffff, 1}, {2, 4, 0, 255, 0}, {5, 5, 1, 300, 50},
                                  {6, 6, 0, 100, 100},      {7, 7, 0, 100, 0}, {8, 8, 0, 255, 0}};
constexpr tparamrun bevelruns[] = {
    {1, 1, 1, 64, 5}, {2, 2, 0, 359, 45}, {3, 3, 1, 300, 50}, {4, 4, 0, 100, 75}};
// Position 1 is the stroke's radius, 2 its opacity, 3..5 its colour, and 6 its style: 1 draws
// inside the shape, 2 outside it.
constexpr tparamrun strokeruns[] = {
    {1, 1, 1, 100, 1}, {2, 2, 0, 100, 100}, {3, 5, 0, 255, 0}, {6, 6, 1, 2, 2}};
// Parameter 261 holds the bits of a float, yet an integer clamp works on it: non-negative floats
// sort in the same order as their bits. The upper limit 0x40000000 is 2.0f.
constexpr tparamrun levelsruns[] = {
    {1, 256, 0, 255, lutdefault}, {257, 257, 0, 255, 0},   {258, 258, 0, 255, 255},
    {259, 259, 0, 255, 0},        {260, 260, 0, 255, 255}, {261, 261, 0, 0x40000000, gammaone},
    {262, 262, 1, 4, 1}};
// Curves keep two control points per channel; their defaults alternate
// 64, 64, 192, 192 and are filled in by LiveEffectParamDefault.
constexpr tparamrun curvesruns[] = {
    {1, 256, 0, 255, lutdefault}, {257, 257, 1, 4, 1}, {258, 273, 0, 255, 64}};
constexpr tparamrun balanceruns[] = {{1, 3, -100, 100, 0}};
constexpr tparamrun brightnessruns[] = {{1, 256, 0, 255, lutdefault}, {257, 258, -100, 100, 0}};
constexpr tparamrun patternoverlayruns[] = {{1, 1, 1, 0x7fffffff, 1},
                                            {2, 2, 0, 100, 100},
                                            {3, 4, -0x7fffffff, 0x7fffffff, 0},
                                            {5, 5, 1, 0x7fffffff, 1}};

// The run count is deduced from the array's size, so adding a run to a table needs no second edit
// here.
template <size_t N>
constexpr tkindinfo Kind(const char* name, const tparamrun (&runs)[N]) {
  return {name, runs, int32_t(N)};
}
constexpr tkindinfo Kind(const char* name) { return {name, nullptr, 0}; }

// Indexed by kind number, so the order must follow the fx constants, with an empty entry at 0. The
// check below compares parameter counts only: swapping two kinds with equal counts, such as the
// two shadows, would still compile.
constexpr tkindinfo kinds[livekindcount + 1] = {
    Kind(""),
    Kind("Invert"),
    Kind("Desaturate"),
    Kind("Color fill", fillruns),
    Kind("Pattern fill", patternruns),
    Kind("Alpha pattern fill", alphapatternruns),
    Kind("Gradient fill"),
    Kind("Hue and saturation", hueruns),
    Kind("Gamma correction", gammaruns),
    Kind("Ambient", colorruns),
    Kind("Color overlay", overlayruns),
    Kind("Color noise", noiseruns),
    Kind("Inner shadow", shadowruns),
    Kind("Outer glow", glowruns),
    Kind("Inner glow", glowruns),
    Kind("Drop shadow", shadowruns),
    Kind("Bevel and emboss", bevelruns),
    Kind("Stroke", strokeruns),
    Kind("Levels", levelsruns),
    Kind("Color curves", curvesruns),
    Kind("Color balance", balanceruns),
    Kind("Brightness and contrast", brightnessruns),
    Kind("Pattern overlay", patternoverlayruns),
    Kind("Gradient overlay"),
};

// Each kind's last parameter run ends at the count the style files share.
constexpr bool RunsEndAtCounts() {
  // Only the end of the last run is compared. A gap or an overlap between earlier runs passes
  // unnoticed, and FindRun would then return null or the first match.
  for (int32_t k = 0; k <= livekindcount; ++k) {
    const tkindinfo& info = kinds[k];
    if ((info.runcount ? info.runs[info.runcount - 1].last : 0) != livekindparamcounts[k])
      return false;
  }
  return true;
}
// Evaluated by the compiler, so a table edited without the matching shared count stops the build.
static_assert(RunsEndAtCounts());

// The common gate for parameter numbers: null for an unknown kind, for n below 1 and for n past
// the last run. Callers turn that null into 0 or false.
const tparamrun* FindRun(int32_t kind, int32_t n) {
  if (kind < 1 || kind > livekindcount) return nullptr;
  const tkindinfo& k = kinds[kind];
  for (int32_t i = 0; i < k.runcount; ++i)
    if (n >= k.runs[i].first && n <= k.runs[i].last) return &k.runs[i];
  return nullptr;
}

}  // namespace

const char* LiveEffectName(int32_t kind) {
  return kind >= 1 && kind <= livekindcount ? kinds[kind].name : "";
}

int32_t LiveEffectParamCount(int32_t kind) {
  return kind >= 1 && kind <= livekindcount ? livekindparamcounts[kind] : 0;
}

bool LiveEffectParamRange(int32_t kind, int32_t n, int32_t& minimum, int32_t& maximum,
                          int32_t& fallback) {
  // Cleared before the lookup so that a false return still leaves defined zeros in the outputs.
  minimum = maximum = fallback = 0;
  const tparamrun* r = FindRun(kind, n);
  if (!r) return false;
  minimum = r->minimum, maximum = r->maximum;
  // Taken from LiveEffectParamDefault, not from the run, since the run may hold the table marker
  // or the single 64 that stands for all curve points.
  fallback = LiveEffectParamDefault(kind, n);
  return true;
}

int32_t LiveEffectParamDefault(int32_t kind, int32_t n) {
  const tparamrun* r = FindRun(kind, n);
  if (!r) return 0;
  // Parameter 1 is the table entry for 0, so n = 1 gives 0 and n = 256 gives 255. Testing this
  // first also covers the tables of the curves kind.
  if (r->fallback == lutdefault) return n - 1;
  // Bit 1 of the offset picks the control point: 258 and 259 (offsets 0, 1) give 64, 260 and 261
  // (offsets 2, 3) give 192, then the pattern repeats. Parameter 257 stays out and keeps its own
  // default.
  if (kind == fxcurves && n >= 258) return ((n - 258) & 2) ? 192 : 64;
  return r->fallback;
}

int32_t ClampLiveEffectParam(int32_t kind, int32_t n, int32_t value) {
  const tparamrun* r = FindRun(kind, n);
  if (!r) return 0;
  // Values saturate and do not wrap: 300 in a lookup table becomes 255, not its low byte 44.
  return std::clamp(value, r->minimum, r->maximum);
}

// ---- Accessors --------------------------------------------------------------

namespace {

// The private data block: the count, then the values.
tliveeffect* FindEffect(int32_t image, int32_t layer, int32_t effect) {
  // The range test must come before images is indexed. An image no longer in use yields null too,
  // which is why the planes' destroyer walks to its record by itself.
  if (image < 1 || image > maximages || !images[image].inuse) return nullptr;
  timage& img = images[image];
  if (layer < 1 || layer > img.layercount || !img.layers) return nullptr;
  tlayer& l = Layer(img, layer);
  if (!l.effects || effect < 1 || effect > l.effectcount) return nullptr;
  // This points into the layer's array. Appending may move that array and removing shifts its
  // records, so the pointer must not be kept across either.
  return &l.effects[effect - 1];
}

int64_t DataCount(const tliveeffect& e) {
  return e.buffer ? static_cast<const int64_t*>(e.buffer)[0] : 0;
}

}  // namespace

int32_t GetLiveEffectParam(int32_t image, int32_t layer, int32_t effect, int32_t n) {
  const tliveeffect* e = FindEffect(image, layer, effect);
  // The limit is the record's own stored count, not the kind's. The value comes back as stored;
  // LiveParam is the clamped reading.
  if (!e || !e->parameters || n < 1 || n > e->parametercount) return 0;
  return static_cast<const int32_t*>(e->parameters)[n - 1];
}

void SetLiveEffectParam(int32_t image, int32_t layer, int32_t effect, int32_t n, int32_t value) {
  tliveeffect* e = FindEffect(image, layer, effect);
  if (!e || !e->parameters || n < 1 || n > e->parametercount) return;
  // Stored without clamping; renderers that read through LiveParam apply the range later.
  static_cast<int32_t*>(e->parameters)[n - 1] = value;
}

int64_t GetLiveEffectData(int32_t image, int32_t layer, int32_t effect, int32_t n) {
  const tliveeffect* e = FindEffect(image, layer, effect);
  if (!e || n < 1 || n > DataCount(*e)) return 0;
  // No minus one here, unlike the parameters: slot 0 holds the count, so value n sits at index n.
  return static_cast<const int64_t*>(e->buffer)[n];
}

void SetLiveEffectData(int32_t image, int32_t layer, int32_t effect, int32_t n, int64_t value) {
  tliveeffect* e = FindEffect(image, layer, effect);
  // Rejecting n below 1 also protects the count in slot 0 from being overwritten.
  if (!e || n < 1 || n > DataCount(*e)) return;
  static_cast<int64_t*>(e->buffer)[n] = value;
}

int32_t LiveEffectDataCount(int32_t image, int32_t layer, int32_t effect) {
  const tliveeffect* e = FindEffect(image, layer, effect);
  return e ? int32_t(DataCount(*e)) : 0;
}

void ResetLiveEffectData(int32_t image, int32_t layer, int32_t effect, int32_t count) {
  tliveeffect* e = FindEffect(image, layer, effect);
  if (!e) return;
  // Frees the block alone. A plane handle or kernel address kept in its values is lost with it, so
  // the destroyer has to run first when the block holds any.
  MemFree(e->buffer);
  if (count <= 0) return;
  // One extra slot carries the count: 12 values take 13 * 8 = 104 bytes. The zeros written next
  // mean "no plane, no kernel yet" to the preparing code.
  MemAlloc(e->buffer, (int64_t(count) + 1) * 8);
  std::memset(e->buffer, 0, (size_t(count) + 1) * 8);
  static_cast<int64_t*>(e->buffer)[0] = count;
}

// ---- Engine ---------------------------------------------------------------------

tliveeffect* LiveEffectRecord(int32_t image, int32_t layer, int32_t effect) {
  return FindEffect(image, layer, effect);
}

int32_t LiveParam(int32_t image, int32_t layer, int32_t effect, int32_t n) {
  const tliveeffect* e = FindEffect(image, layer, effect);
  if (!e) return 0;
  // A parameter that the kind defines but the record lacks reads as 0 and is then clamped, so a
  // missing shadow blur size comes out as 1, its minimum.
  return ClampLiveEffectParam(e->kind, n, GetLiveEffectParam(image, layer, effect, n));
}

bool LiveEffectsLayout(int32_t image) {
  // The image index is not checked here, so callers validate it first. At least four bytes per
  // pixel are needed because the renderers use byte 3 as transparency.
  const timage& img = images[image];
  return img.colormode == colormodergb && img.channelsize == 1 && img.pixelsize >= 4;
}

void AssignLiveEffect(int32_t image, int32_t layer, int32_t effect, int32_t kind) {
  tliveeffect* e = FindEffect(image, layer, effect);
  if (!e) return;
  // Cleared before the lookup so that a kind without renderers cannot keep the previous kind's
  // procedures. The old destroyer is not called; releasing old resources is the caller's job.
  e->preprocessor = nullptr, e->processor = nullptr;
  e->destroyer = nullptr, e->affectedarea = nullptr;
  // The two renderer families are asked in turn, and a null processor means that the family does
  // not draw this kind.
  tlivecallbacks c = PlaneCallbacks(kind);
  if (!c.processor) c = PixelCallbacks(kind);
  if (!c.processor) return;
  e->kind = kind;
  e->preprocessor = c.preprocessor;
  e->processor = c.processor;
  e->destroyer = c.destroyer;
  e->affectedarea = c.affectedarea;
}

void LiveEffectsReach(int32_t image, int32_t layer, int32_t& x1, int32_t& y1, int32_t& x2,
                      int32_t& y2) {
  // An empty rectangle, last below first, is the answer for a bad index; ApplyLiveEffects
  // recognises it by that order.
  x1 = y1 = 0, x2 = y2 = -1;
  if (image < 1 || image > maximages || !images[image].inuse) return;
  const timage& img = images[image];
  if (layer < 1 || layer > img.layercount) return;
  const tlayer& l = img.layers[layer - 1];
  // Corners are inclusive: a layer at x = 10 with width 100 spans 10..109. This call also prepares
  // the effects, so measuring the reach is not free of side effects.
  LiveEffectArea(image, layer, l.x, l.y, l.x + l.width - 1, l.y + l.height - 1, x1, y1, x2, y2);
}

void InitializeLiveEffects(int32_t image) {
  if (image < 1 || image > maximages || !images[image].inuse) return;
  timage& img = images[image];
  for (int32_t layer = 1; layer <= img.layercount; ++layer) {
    tlayer& l = Layer(img, layer);
    for (int32_t e = 1; e <= l.effectcount && l.effects; ++e) {
      debuglog(" Assign " + std::to_string(l.effects[e - 1].kind));
      // Must precede the test of the preprocessor, because it replaces whatever pointers the
      // record held with those of its kind.
      AssignLiveEffect(image, layer, e, l.effects[e - 1].kind);
      // Disabled effects are prepared as well. The rectangle is the whole image in image
      // coordinates.
      if (l.effects[e - 1].preprocessor)
        reinterpret_cast<tliveeffectprepare>(l.effects[e - 1].preprocessor)(
            image, layer, e, 0, 0, img.width - 1, img.height - 1);
    }
  }
}

// ---- Editing ---------------------------------------------------------------------

namespace {

// Frees what one record owns (its destroyer first).
void DiscardEffect(int32_t image, int32_t layer, int32_t effect) {
  tliveeffect* e = FindEffect(image, layer, effect);
  if (!e) return;
  // The destroyer finds the plane and the kernel through the private data, so it has to run before
  // that block is freed.
  if (e->destroyer) e->destroyer(image, layer, effect);
  MemFree(e->parameters);
  MemFree(e->buffer);
  // With a count of 0 the parameter accessors refuse every index until new defaults are set.
  e->parametercount = 0;
}

// Gives the record the kind's default parameters and renderers.
void DefaultEffect(int32_t image, int32_t layer, int32_t effect, int32_t kind) {
  tliveeffect* e = FindEffect(image, layer, effect);
  if (!e) return;
  // Set here as well as in AssignLiveEffect, which leaves the field alone for kinds without
  // renderers, such as the gradient ones.
  e->kind = kind;
  e->parametercount = LiveEffectParamCount(kind);
  if (e->parametercount > 0) {
    // Nothing is freed first, so the record must be freshly zeroed or already discarded.
    MemAlloc(e->parameters, int64_t(e->parametercount) * 4);
    int32_t* p = static_cast<int32_t*>(e->parameters);
    for (int32_t n = 1; n <= e->parametercount; ++n) p[n - 1] = LiveEffectParamDefault(kind, n);
  }
  AssignLiveEffect(image, layer, effect, kind);
}

bool EditableLayer(int32_t image, int32_t layer) {
  return image >= 1 && image <= maximages && images[image].inuse && layer >= 1 &&
         layer <= images[image].layercount;
}

}  // namespace

void ApplyLiveEffects(int32_t image, int32_t layer, int32_t oldx1, int32_t oldy1, int32_t oldx2,
                      int32_t oldy2) {
  if (!EditableLayer(image, layer)) return;
  int32_t x1, y1, x2, y2;
  // Run before anything is invalidated, since it also prepares the effects for their changed
  // parameters or order.
  LiveEffectsReach(image, layer, x1, y1, x2, y2);
  // An empty old reach leaves the new one as it is, and an empty new one is replaced by the old.
  // Otherwise they are joined: old 10..50 and new 0..40 give 0..50, so pixels the effect no longer
  // touches are redrawn too.
  if (oldx1 <= oldx2 && oldy1 <= oldy2) {
    if (x1 > x2 || y1 > y2) {
      x1 = oldx1, y1 = oldy1, x2 = oldx2, y2 = oldy2;
    } else {
      x1 = std::min(x1, oldx1), y1 = std::min(y1, oldy1);
      x2 = std::max(x2, oldx2), y2 = std::max(y2, oldy2);
    }
  }
  timage& img = images[image];
  x1 = std::max(x1, 0), y1 = std::max(y1, 0);
  x2 = std::min(x2, img.width - 1), y2 = std::min(y2, img.height - 1);
  // The document counts as changed even when the area lies wholly off the canvas and the next test
  // skips drawing.
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  if (x1 > x2 || y1 > y2) return;
  InvalidateImageArea(image, x1, y1, x2, y2, y2 - y1 + 1);
  waitwhilerender(image);
}

int32_t AppendLiveEffect(int32_t image, int32_t layer, int32_t kind) {
  if (!EditableLayer(image, layer) || kind < 1 || kind > livekindcount) return 0;
  int32_t ox1, oy1, ox2, oy2;
  // Measured before the list changes; afterwards the former reach could not be recovered.
  LiveEffectsReach(image, layer, ox1, oy1, ox2, oy2);
  tlayer& l = Layer(images[image], layer);
  // Without an array the count is taken as 0, so the old size passed to the reallocation matches
  // what exists.
  const int32_t n = std::max(l.effects ? l.effectcount : 0, 0);
  const int64_t size = int64_t(sizeof(tliveeffect));
  MemRealloc(l.effects, n * size, (n + 1) * size);
  // Zeroing makes the destroyer and both block pointers null, as DefaultEffect and a later discard
  // expect.
  std::memset(&l.effects[n], 0, sizeof(tliveeffect));
  l.effects[n].enabled = 1;
  // Raised before DefaultEffect, because the lookup rejects an index above the count and the new
  // record would stay without parameters.
  l.effectcount = n + 1;
  DefaultEffect(image, layer, n + 1, kind);
  ApplyLiveEffects(image, layer, ox1, oy1, ox2, oy2);
  return n + 1;
}

void RemoveLiveEffect(int32_t image, int32_t layer, int32_t effect) {
  if (!FindEffect(image, layer, effect)) return;
  int32_t ox1, oy1, ox2, oy2;
  LiveEffectsReach(image, layer, ox1, oy1, ox2, oy2);
  // Done while the index still names this record; after the shift below it would release its
  // neighbour's resources.
  DiscardEffect(image, layer, effect);
  tlayer& l = Layer(images[image], layer);
  // Closes the gap: removing 2 of 5 moves three records down, removing the last moves none.
  // Ownership travels with the bytes, and the leftover copy lies beyond the reduced count.
  std::memmove(&l.effects[effect - 1], &l.effects[effect],
               size_t(l.effectcount - effect) * sizeof(tliveeffect));
  if (--l.effectcount == 0) MemFree(l.effects);
  ApplyLiveEffects(image, layer, ox1, oy1, ox2, oy2);
}

void ChangeLiveEffectKind(int32_t image, int32_t layer, int32_t effect, int32_t kind) {
  if (!FindEffect(image, layer, effect) || kind < 1 || kind > livekindcount) return;
  int32_t ox1, oy1, ox2, oy2;
  LiveEffectsReach(image, layer, ox1, oy1, ox2, oy2);
  // The old resources go while the record still has its old kind, since the planes' destroyer
  // checks the kind before treating a slot as a kernel. Choosing the same kind again simply resets
  // its parameters.
  DiscardEffect(image, layer, effect);
  DefaultEffect(image, layer, effect, kind);
  ApplyLiveEffects(image, layer, ox1, oy1, ox2, oy2);
}

void MoveLiveEffect(int32_t image, int32_t layer, int32_t from, int32_t to) {
  if (!FindEffect(image, layer, from) || !FindEffect(image, layer, to) || from == to) return;
  int32_t ox1, oy1, ox2, oy2;
  LiveEffectsReach(image, layer, ox1, oy1, ox2, oy2);
  tlayer& l = Layer(images[image], layer);
  // A plain byte copy is enough: each record's blocks end up referenced from exactly one slot, so
  // nothing is duplicated or freed.
  const tliveeffect moved = l.effects[from - 1];
  // Records between the two positions shift one place towards the gap. Moving 1 to 3 brings 2 and
  // 3 down to 1 and 2; moving 3 to 1 pushes 1 and 2 up.
  if (from < to)
    std::memmove(&l.effects[from - 1], &l.effects[from], size_t(to - from) * sizeof(tliveeffect));
  else std::memmove(&l.effects[to], &l.effects[to - 1], size_t(from - to) * sizeof(tliveeffect));
  l.effects[to - 1] = moved;
  ApplyLiveEffects(image, layer, ox1, oy1, ox2, oy2);
}

// ---- Rasterize -------------------------------------------------------------------

void render_liveeffect(int32_t image, int32_t layer, bool interactive) {
  if (!EditableLayer(image, layer)) return;
  timage& img = images[image];
  // The whole layer and its effect list, undone as one step.
  if (interactive && SaveStateSimple(image, layer, snaplayer, "Rasterize layer") &&
      SaveStateSimple(image, layer, snapeffects, "Rasterize layer"))
    if (thistorysnap* s = NewestSnapshot(image)) s->group = 2;
  // Kept so that they can be put back after baking. An early return added between here and the
  // restore would leave the image with the temporary settings.
  const int32_t channel = img.activechannel, target = img.edittarget, selection = img.hasselection;
  img.activechannel = 0, img.edittarget = editpixels, img.hasselection = 0;
  tlayer& l = Layer(img, layer);
  // Nothing is drawn for a text layer: it only changes kind and gives up its text object, while
  // its effects stay live.
  if (l.kind == layertext) {
    l.flags = 1;
    l.kind = layerraster;
    if (l.textobject) FreeTextObject(l.textobject);
    l.textobject = nullptr;
  } else {
    if (interactive) ProgressStart("Rendering layer");
    const int32_t ps = img.pixelsize;
    std::vector<uint8_t> row(size_t(img.width) * ps), scratch(row.size(), 255);
    // The pixels a layer without memory gets are made by its effects: it
    // receives memory of its own first.
    if (l.pixels == 0 && l.width > 0 && l.height > 0) {
      if (AllocateMemory(l.pixels, int64_t(l.width) * l.height * ps, l.width * ps)) {
        uint8_t pattern[16];
        const int32_t len = LayerFillPattern(img, 255, 255, 255, 255, pattern);
        SetMemoryPattern(l.pixels, pattern, len);
      }
    }
    // Rows and columns are those of the image, so parts of the layer beyond the canvas are not
    // baked. Nothing is prepared here: a shadow, glow, bevel or stroke whose plane is missing or
    // of another size draws nothing.
    for (int32_t y = 0; y < img.height; ++y) {
      if (interactive) ProgressUpdate(y, img.height - 1);
      LayerTargetRowGet(image, layer, editpixels, 0, y, img.width - 1, row.data());
      // Effects run in list order on the same row buffer, each working on the result of the one
      // before, so their order changes the outcome. They receive layer coordinates: for a layer at
      // x = 30 the row starts at column -30.
      for (int32_t e = 1; e <= l.effectcount && l.effects; ++e) {
        const tliveeffect& fx = l.effects[e - 1];
        if (fx.enabled && fx.processor)
          fx.processor(image, layer, e, -l.x, y - l.y, img.width, row.data(), scratch.data());
      }
      LayerTargetRowPut(image, layer, editpixels, 0, 0, y, img.width - 1, row.data());
    }
    if (interactive) {
      RefreshStatusBar();
      img.modified = 1;
      img.changestamp = int32_t(GetMilliseconds());
    }
    // Only after the last row, because the processors still read their planes until then. Keeping
    // the list would apply the effects a second time on top of the baked pixels.
    DestroyLayerEffects(image, layer);
  }
  img.activechannel = channel, img.edittarget = target, img.hasselection = selection;
  if (interactive) {
    InvalidateImage(image);
    waitwhilerender(image);
  }
}

// ---- Start-up ----------------------------------------------------------------------

namespace {

void EffectArea(int32_t image, int32_t layer, int32_t effect, int32_t& x1, int32_t& y1, int32_t& x2,
                int32_t& y2) {
  // An effect without an area procedure leaves the rectangle as it came, meaning it reaches no
  // further than its input.
  const tliveeffect* e = FindEffect(image, layer, effect);
  if (e && e->affectedarea)
    reinterpret_cast<tliveeffectarea>(e->affectedarea)(image, layer, effect, x1, y1, x2, y2);
}

// Fits the hook's two-argument form and leaves out the undo step, progress and redraw.
void RenderQuietly(int32_t image, int32_t layer) { render_liveeffect(image, layer, false); }

bool HasEffectsOrText(int32_t image) {
  // A bad image index is turned into layer 0, which EditableLayer refuses, so images is never read
  // out of range.
  if (!EditableLayer(image, image >= 1 && image <= maximages ? images[image].currentlayer : 0))
    return false;
  const tlayer& l = Layer(images[image], images[image].currentlayer);
  // Disabled effects count too, although baking skips them and then discards them with the list.
  return l.effectcount > 0 || l.kind == layertext;
}

const tcommand liveeffectcommands[] = {
    {"render_liveeffect",
     [](int32_t image) {
       // The condition is tested again at execution, so running the command on an unsuitable layer
       // does nothing.
       if (HasEffectsOrText(image)) render_liveeffect(image, images[image].currentlayer, true);
     },
     HasEffectsOrText},
};

}  // namespace

void LiveEffectsUnitInit() {
  effectareahook = EffectArea;
  // Builds a kernel for each call and frees it afterwards, as the blur keeps no reference to it. A
  // size of 0 or less gives a null kernel and the plane stays unchanged.
  planeblurhook = [](int32_t handle, int32_t width, int32_t height, int32_t size) {
    int32_t extent = 0;
    int32_t* kernel = CreateGaussKernel(size, extent);
    BlurMaskPlane(handle, width, height, kernel, extent);
    MemFree(kernel);
  };
  initializeliveeffectshook = InitializeLiveEffects;
  mergeeffectshook = RenderQuietly;
  RegisterCommands(liveeffectcommands);
}

}  // namespace tobra
