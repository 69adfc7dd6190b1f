// The live-effect kinds, their parameter layouts, the accessors and the
// engine operations that attach, prepare, edit and bake effects.
#include "adjust/liveeffects.h"

#include <algorithm>
#include <cstring>

#include "image/image.h"
#include "platform/core/os_memory.h"

namespace tobra {

tconfigureadjustment adjustmentconfigurers[livekindcount + 1] = {};

namespace {

// A run of parameters first..last sharing a range and default; a default of
// lutdefault gives the identity lookup table (entry v = v).
struct tparamrun {
  int32_t first, last, minimum, maximum, fallback;
};
inline constexpr int32_t lutdefault = -0x7fffffff;
inline constexpr int32_t gammaone = 0x3f800000;  // 1.0f as its 32 bits

struct tkindinfo {
  const char* name;
  int32_t count;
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
constexpr tparamrun shadowruns[] = {
    {1, 1, 1, 0x7fffffff, 1}, {2, 4, 0, 255, 0}, {5, 5, 1, 300, 50}, {6, 6, 0, 100, 75},
    {7, 7, 0, 100, 0},        {8, 8, 0, 255, 0}, {9, 9, 1, 64, 5},   {10, 10, 0, 359, 225}};
constexpr tparamrun glowruns[] = {{1, 1, 1, 0x7fffffff, 1}, {2, 4, 0, 255, 0}, {5, 5, 1, 300, 50},
                                  {6, 6, 0, 100, 100},      {7, 7, 0, 100, 0}, {8, 8, 0, 255, 0}};
constexpr tparamrun bevelruns[] = {
    {1, 1, 1, 64, 5}, {2, 2, 0, 359, 45}, {3, 3, 1, 300, 50}, {4, 4, 0, 100, 75}};
constexpr tparamrun strokeruns[] = {
    {1, 1, 1, 100, 1}, {2, 2, 0, 100, 100}, {3, 5, 0, 255, 0}, {6, 6, 1, 2, 2}};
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

template <size_t N>
constexpr tkindinfo Kind(const char* name, int32_t count, const tparamrun (&runs)[N]) {
  return {name, count, runs, int32_t(N)};
}
constexpr tkindinfo Kind(const char* name) { return {name, 0, nullptr, 0}; }

const tkindinfo kinds[livekindcount + 1] = {
    Kind(""),
    Kind("Invert"),
    Kind("Desaturate"),
    Kind("Color fill", 3, fillruns),
    Kind("Pattern fill", 1, patternruns),
    Kind("Alpha pattern fill", 4, alphapatternruns),
    Kind("Gradient fill"),
    Kind("Hue and saturation", 4, hueruns),
    Kind("Gamma correction", 257, gammaruns),
    Kind("Ambient", 3, colorruns),
    Kind("Color overlay", 4, overlayruns),
    Kind("Color noise", 5, noiseruns),
    Kind("Inner shadow", 10, shadowruns),
    Kind("Outer glow", 8, glowruns),
    Kind("Inner glow", 8, glowruns),
    Kind("Drop shadow", 10, shadowruns),
    Kind("Bevel and emboss", 4, bevelruns),
    Kind("Stroke", 6, strokeruns),
    Kind("Levels", 262, levelsruns),
    Kind("Color curves", 273, curvesruns),
    Kind("Color balance", 3, balanceruns),
    Kind("Brightness and contrast", 258, brightnessruns),
    Kind("Pattern overlay", 5, patternoverlayruns),
    Kind("Gradient overlay"),
};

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
  return kind >= 1 && kind <= livekindcount ? kinds[kind].count : 0;
}

bool LiveEffectParamRange(int32_t kind, int32_t n, int32_t& minimum, int32_t& maximum,
                          int32_t& fallback) {
  minimum = maximum = fallback = 0;
  const tparamrun* r = FindRun(kind, n);
  if (!r) return false;
  minimum = r->minimum, maximum = r->maximum;
  fallback = LiveEffectParamDefault(kind, n);
  return true;
}

int32_t LiveEffectParamDefault(int32_t kind, int32_t n) {
  const tparamrun* r = FindRun(kind, n);
  if (!r) return 0;
  if (r->fallback == lutdefault) return n - 1;
  if (kind == fxcurves && n >= 258) return ((n - 258) & 2) ? 192 : 64;
  return r->fallback;
}

int32_t ClampLiveEffectParam(int32_t kind, int32_t n, int32_t value) {
  const tparamrun* r = FindRun(kind, n);
  if (!r) return 0;
  return std::clamp(value, r->minimum, r->maximum);
}

// ---- Accessors --------------------------------------------------------------

namespace {

// The private data block: the count, then the values.
tliveeffect* FindEffect(int32_t image, int32_t layer, int32_t effect) {
  if (image < 1 || image > maximages || !images[image].inuse) return nullptr;
  timage& img = images[image];
  if (layer < 1 || layer > img.layercount || !img.layers) return nullptr;
  tlayer& l = Layer(img, layer);
  if (!l.effects || effect < 1 || effect > l.effectcount) return nullptr;
  return &l.effects[effect - 1];
}

int64_t DataCount(const tliveeffect& e) {
  return e.buffer ? static_cast<const int64_t*>(e.buffer)[0] : 0;
}

}  // namespace

int32_t GetLiveEffectParam(int32_t image, int32_t layer, int32_t effect, int32_t n) {
  const tliveeffect* e = FindEffect(image, layer, effect);
  if (!e || !e->parameters || n < 1 || n > e->parametercount) return 0;
  return static_cast<const int32_t*>(e->parameters)[n - 1];
}

void SetLiveEffectParam(int32_t image, int32_t layer, int32_t effect, int32_t n, int32_t value) {
  tliveeffect* e = FindEffect(image, layer, effect);
  if (!e || !e->parameters || n < 1 || n > e->parametercount) return;
  static_cast<int32_t*>(e->parameters)[n - 1] = value;
}

int64_t GetLiveEffectData(int32_t image, int32_t layer, int32_t effect, int32_t n) {
  const tliveeffect* e = FindEffect(image, layer, effect);
  if (!e || n < 1 || n > DataCount(*e)) return 0;
  return static_cast<const int64_t*>(e->buffer)[n];
}

void SetLiveEffectData(int32_t image, int32_t layer, int32_t effect, int32_t n, int64_t value) {
  tliveeffect* e = FindEffect(image, layer, effect);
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
  MemFree(e->buffer);
  if (count <= 0) return;
  MemAlloc(e->buffer, (int64_t(count) + 1) * 8);
  std::memset(e->buffer, 0, (size_t(count) + 1) * 8);
  static_cast<int64_t*>(e->buffer)[0] = count;
}

// ---- Engine (renderers follow) -----------------------------------------------

void AssignLiveEffect(int32_t image, int32_t layer, int32_t effect, int32_t kind) {
  tliveeffect* e = FindEffect(image, layer, effect);
  if (!e) return;
  e->preprocessor = nullptr, e->processor = nullptr;
  e->destroyer = nullptr, e->affectedarea = nullptr;
  (void)kind;
}

void LiveEffectsReach(int32_t, int32_t, int32_t&, int32_t&, int32_t&, int32_t&) {}
void InitializeLiveEffects(int32_t) {}
int32_t AppendLiveEffect(int32_t, int32_t, int32_t) { return 0; }
void RemoveLiveEffect(int32_t, int32_t, int32_t) {}
void ChangeLiveEffectKind(int32_t, int32_t, int32_t, int32_t) {}
void MoveLiveEffect(int32_t, int32_t, int32_t, int32_t) {}
void ApplyLiveEffects(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void render_liveeffect(int32_t, int32_t, bool) {}
int32_t* CreateGaussKernel(int32_t, int32_t& extent) {
  extent = 0;
  return nullptr;
}
void BlurMaskPlane(int32_t, int32_t, int32_t, const int32_t*, int32_t) {}
void CopyPlaneRect(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                   int32_t) {}
void LiveEffectsUnitInit() {}

}  // namespace tobra
