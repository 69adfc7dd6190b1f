/*
 * Turns the effect tables into plug-in entry points for the host and gives the effect routines
 * their shared helpers. EffectQuery hands out a query procedure, which describes a module's rows
 * as slots numbered from 1, with MainOf and StepOf as their callbacks. A start message clears the
 * slot's flags and runs the routine, on a worker if the host has one; StepOf is then polled until
 * the finished flag is set, and runs any handover the routine left. A routine opens with
 * BeginEffectRun, and the other helpers rely on the run it fills. The state in effectstates is
 * shared by a module's slots.
 */
#include "effects/effectmodule.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "platform/core/os_pool.h"

namespace tobra {

teffectstate effectstates[effectmodulecount];
int32_t effectthreads = 0;

namespace {

// The callbacks carry only a slot number, so the module index is compiled in: one instance per
// module.
template <int32_t k>
void RoutineOf(int32_t n) {
  const teffectmodulerow& row = effectmodulerows[k];
  teffectstate& m = effectstates[k];
  if (n >= 1 && n <= row.count && row.rows[n - 1].routine) {
    // The slots of a module share one sdk, so their routines take turns; different modules can run
    // at the same time.
    const std::lock_guard<std::mutex> hold(m.running);
    row.rows[n - 1].routine(m.sdk, n);
  }
  // Also after a cancel or an early return: the host's poll ends on it.
  if (n >= 1 && n <= TOBRA_SDK_MAXSLOTS) m.finished[n].store(1);
}

void ModuleMain(int32_t k, tplgroutine routine, int32_t message, int32_t n) {
  const teffectmodulerow& row = effectmodulerows[k];
  teffectstate& m = effectstates[k];
  if (n < 1 || n > row.count) return;
  if (!sdkinit(&m.sdk, n)) return;
  const teffectrow& e = row.rows[n - 1];
  switch (message) {
    case plgopparams:
      // The options procedure adds to the list, so the old entries must go first or they would
      // appear twice.
      ParamListClear(&m.sdk, n);
      if (e.options) e.options(m.sdk, n);
      return;
    case plgmsgstart:
      // Both resets come before the worker starts. Done later, they could wipe the finished flag
      // of a quick routine, and the host would poll for ever.
      m.handover[n].store(nullptr);
      m.finished[n].store(0);
      // Without a worker the routine runs here, so the slot is already finished when the start
      // message returns.
      if (m.sdk.startworker) m.sdk.startworker(routine, n);
      else routine(n);
      return;
    case plgopabout: {
      if (!m.sdk.aboutbox) return;
      char title[256];
      SubstituteArgs2(title, "%s / %s", e.category ? e.category : row.category, e.name);
      m.sdk.aboutbox(title, "Tobra effect modules", "Copyright (C) the Tobra developers",
                     "Free software: see the program's licence", row.library);
      return;
    }
    default: return;  // 8 among them: nothing to prepare
  }
}

template <int32_t k>
void MainOf(int32_t message, int32_t n) {
  ModuleMain(k, RoutineOf<k>, message, n);
}

// A slot out of range reports done, so that a poll on it ends. The exchange takes the handover out
// as it reads it, so repeated polls run it once, on the polling thread.
template <int32_t k>
void StepOf(int32_t* done, int32_t n) {
  teffectstate& m = effectstates[k];
  *done = n >= 1 && n <= TOBRA_SDK_MAXSLOTS ? m.finished[n].load() : 1;
  // The finished flag's load orders the routine's writes before this.
  if (*done && n >= 1 && n <= TOBRA_SDK_MAXSLOTS)
    if (teffecthandover proc = m.handover[n].exchange(nullptr))
      proc(m.handimage[n], m.handlayer[n]);
}

template <int32_t k>
void QueryOf(int32_t* count, tplgdata** first) {
  const teffectmodulerow& row = effectmodulerows[k];
  teffectstate& m = effectstates[k];
  const int32_t c = std::min(row.count, int32_t(TOBRA_SDK_MAXSLOTS));
  for (int32_t i = 0; i < c; ++i)
    PluginDescribe(&m.sdk, &m.descriptors[i], plgkindeffect, row.rows[i].name,
                   row.rows[i].category ? row.rows[i].category : row.category, row.rows[i].flags,
                   i + 1, MainOf<k>, StepOf<k>, "");
  *count = c;
  *first = m.descriptors;
}

// Expands 0 to effectmodulecount - 1 into a table of QueryOf instances, which lets a run-time
// index reach the compiled-in ones.
template <int32_t... k>
constexpr auto Queries(std::integer_sequence<int32_t, k...>) {
  return std::array<tplgqueryproc, effectmodulecount>{QueryOf<k>...};
}
constexpr auto queries = Queries(std::make_integer_sequence<int32_t, effectmodulecount>());

}  // namespace

tplgqueryproc EffectQuery(int32_t k) {
  return k >= 0 && k < effectmodulecount ? queries[size_t(k)] : nullptr;
}

// Fills the run and tells whether there is anything to work on; after false the run may be only
// partly filled and must not be used.
bool BeginEffectRun(tplgsdk& sdk, int32_t n, teffectrun& run) {
  run = teffectrun{};
  if (n < 1 || n > TOBRA_SDK_MAXSLOTS || !sdk.instance[n]) return false;
  run.sdk = &sdk;
  run.n = n;
  run.info = sdk.instance[n];
  run.image = run.info->image;
  run.img = PluginImage(&sdk, run.image);
  if (!run.img || !run.img->layers || run.img->width < 1 || run.img->height < 1) return false;
  run.layer = run.img->currentlayer;
  if (run.layer < 1 || run.layer > run.img->layercount) return false;
  run.layout = PixelLayoutIndex(run.img->colormode, run.img->channelsize);
  if (run.layout < 0 || pixellayouts[run.layout].pixelsize != run.img->pixelsize) return false;
  run.pixelsize = run.img->pixelsize;
  // The area is cut to the image: -5 to 200 on a width of 100 becomes 0 to 99. An area wholly
  // outside ends up with x1 above x2, and the result is false.
  run.x1 = std::max(run.info->x1, 0);
  run.y1 = std::max(run.info->y1, 0);
  run.x2 = std::min(run.info->x2, run.img->width - 1);
  run.y2 = std::min(run.info->y2, run.img->height - 1);
  return run.x1 <= run.x2 && run.y1 <= run.y2;
}

// Reads xa to xb into out as 4-byte pixels, so out needs (xb - xa + 1) * 4 bytes. The part inside
// the layer comes in one getrow, the rest pixel by pixel. With a layer at x 10, 5 wide, and a span
// of 8 to 20, getrow reads 10 to 14 and getpixel reads 8, 9 and 15 to 20.
void PixelRow(const teffectrun& run, int32_t xa, int32_t y, int32_t xb, uint8_t* out) {
  const tplglayer& l = run.img->layers[run.layer - 1];
  // An empty range to begin with: a row above or below the layer keeps it, and getpixel then reads
  // the whole span.
  int64_t from = 1, to = 0;
  if (y >= l.y && int64_t(y) < int64_t(l.y) + l.height) {
    from = std::max<int64_t>(xa, l.x);
    to = std::min<int64_t>(xb, int64_t(l.x) + l.width - 1);
  }
  if (from <= to)
    run.sdk->getrow(run.image, run.layer, int32_t(from), y, int32_t(to), out + (from - xa) * 4);
  for (int32_t x = xa; x <= xb; ++x) {
    if (x >= from && x <= to) continue;
    coloruniv c{};
    run.sdk->getpixel(run.image, run.layer, x, y, &c);
    std::memcpy(out + int64_t(x - xa) * 4, &c, 4);
  }
}

bool PlainPixels(const teffectrun& run) {
  return run.img->edittarget == plgeditpixels && run.layer >= 1 &&
         run.layer <= run.img->layercount && run.img->layers[run.layer - 1].pixels != 0;
}

bool UnmixedWrites(const teffectrun& run) {
  return !run.img->hasselection && run.img->activechannel == 0 && run.layer >= 1 &&
         run.layer <= run.img->layercount &&
         (run.img->layers[run.layer - 1].flags & plglayerlocktransparency) == 0;
}

// Writes only the marked pixels, joining neighbours into one putrow. Marks of 0 1 1 0 1 give two
// calls, x1 + 1 to x1 + 2 and x1 + 4 alone. Pixels are 4 bytes.
void PutChangedRuns(const teffectrun& run, int32_t x1, int32_t y, uint8_t* row,
                    const uint8_t* changed, int32_t count) {
  for (int32_t i = 0; i < count;) {
    if (!changed[i]) {
      ++i;
      continue;
    }
    int32_t j = i;
    while (j + 1 < count && changed[j + 1]) ++j;
    run.sdk->putrow(run.image, run.layer, x1 + i, y, x1 + j, row + int64_t(i) * 4);
    i = j + 1;
  }
}

bool EffectStep(const teffectrun& run, int32_t done, int32_t total) {
  UpdateProgress(run.sdk, run.n, done, total);
  return !PluginCancelled(run.sdk, run.n);
}

// The fallback stands in for a missing parameter or slot, and it too is clamped to lo and hi, so
// lo must not exceed hi.
int32_t EffectValue(const teffectrun& run, int32_t index, int32_t fallback, int32_t lo, int32_t hi,
                    int32_t slot) {
  const tplginfo* r = run.info;
  int32_t v = fallback;
  if (r && r->params && index >= 0 && index < r->paramcount && r->paramcount <= TOBRA_MAXPARAMS) {
    const tparameter& p = r->params[index];
    if (p.values && slot >= 0 && slot < p.count && p.count <= TOBRA_MAXVALUES) {
      v = p.values[slot].i;
      // A meter holds its value, minimum and maximum in slots 0 to 2: 150, 0, 100 gives 100. The
      // order of the limits is tested first because std::clamp is undefined when they are
      // reversed.
      if (slot == 0 && p.kind == paramkindmeter && p.count >= 3 && p.values[1].i <= p.values[2].i)
        v = std::clamp(v, p.values[1].i, p.values[2].i);
    }
  }
  return std::clamp(v, lo, hi);
}

// Choices count from 1. One out of range gives the fallback, not the nearest entry: 5 out of 3 is
// not turned into 3.
int32_t EffectChoice(const teffectrun& run, int32_t index, int32_t fallback, int32_t count) {
  const int32_t v = EffectValue(run, index, fallback, INT32_MIN, INT32_MAX);
  return v >= 1 && v <= count ? v : fallback;
}

// Menus are recognised by the addresses of the caption and first entry, not by their text, so
// callers should pass string literals or other strings that stay in place.
void InsertEffectMenu(tplgsdk& sdk, int32_t n, const char* caption, int32_t selected,
                      std::initializer_list<const char*> entries) {
  // The host frees a list's values, not its menus: each menu is built once,
  // on its first list, and kept by the module for every list after it.
  struct tkept {
    const char* caption;
    const char* first;
    void* menu;
  };
  static tkept kept[64];  // no destructor: the menus live to the end
  static int32_t count = 0;
  static std::mutex lock;
  const std::lock_guard<std::mutex> hold(lock);
  const char* first = entries.size() ? *entries.begin() : nullptr;
  void* menu = nullptr;
  for (int32_t i = 0; i < count; ++i)
    if (kept[i].caption == caption && kept[i].first == first) menu = kept[i].menu;
  if (!menu && sdk.menubegin && sdk.menuadditem && sdk.menuresult) {
    sdk.menubegin(0);
    for (const char* e : entries) sdk.menuadditem(e, 0);
    menu = sdk.menuresult();
    if (menu && count < 64) kept[count++] = {caption, first, menu};
  }
  InsertMenu(&sdk, n, caption, selected, menu);
}

// The memory is zeroed, and p stays null if there was none, which the caller has to test. The sdk
// must outlive the buffer, since the destructor frees through it.
teffectbuffer::teffectbuffer(tplgsdk* s, int64_t size) : sdk(s) {
  if (sdk->getmem) sdk->getmem(&p, size);
  if (p) std::memset(p, 0, size_t(size));
}
teffectbuffer::~teffectbuffer() {
  if (p && sdk->freemem) sdk->freemem(&p);
}

// A handle of 0 means the allocation failed; the destructor then has nothing to free.
teffectblock::teffectblock(tplgsdk* s, int64_t total, int32_t rowlength) : sdk(s) {
  if (!sdk->allocblock || !sdk->allocblock(&handle, total, rowlength)) handle = 0;
}
teffectblock::~teffectblock() {
  if (handle && sdk->freeblock) sdk->freeblock(&handle);
}

// A positive effectthreads can only lower the pool's count; 0 leaves it as it is.
int32_t EffectThreads() {
  if (effectthreads > 0) return std::min(effectthreads, PoolThreads());
  return PoolThreads();
}

// No more threads than chunks: 100 lines in chunks of 16 make 7 chunks, so at most 7 threads, and
// no lines still give 1.
int32_t LineThreads(int32_t count, int32_t chunk) {
  const int32_t chunks = (count + chunk - 1) / std::max(chunk, int32_t(1));
  return std::clamp(chunks, int32_t(1), EffectThreads());
}

// Calls work with a thread index, a first line and an end line that is not included; 100 lines in
// chunks of 16 end with 96 to 100. Calls may overlap in time, so scratch memory must be separate
// for each thread index. Base and total place this pass within the progress of a longer job.
bool ShareLines(const teffectrun& run, int32_t count, int32_t chunk, int32_t threads, int32_t base,
                int32_t total, const std::function<void(int32_t, int32_t, int32_t)>& work) {
  chunk = std::max(chunk, int32_t(1));
  std::atomic<bool> cancelled{false};
  PoolFor((count + chunk - 1) / chunk, threads, [&](int32_t k, int32_t thread) {
    // After a cancel the remaining chunks fall through here, while those already in work run to
    // their end. The flag guards no data, so relaxed order is enough.
    if (cancelled.load(std::memory_order_relaxed)) return;
    const int32_t first = k * chunk;
    if (!EffectStep(run, base + first, total)) {
      cancelled.store(true);
      return;
    }
    work(thread, first, std::min(count, first + chunk));
  });
  // Asks once more, because a cancel can arrive after the last chunk made its check.
  return !cancelled.load() && !PluginCancelled(run.sdk, run.n);
}

// Copies the finished block to the layer, block row 0 going to run.y1. The buffer from at(t) must
// hold rowbytes and belong to that thread alone. Cancelling is not looked at here, so the copy
// goes through all rows once begun.
void PutBlockRows(const teffectrun& run, const teffectblock& block, int64_t rowbytes,
                  int32_t threads, const std::function<uint8_t*(int32_t)>& at) {
  const int32_t H = run.Height();
  PoolFor((H + effectrowchunk - 1) / effectrowchunk, threads, [&](int32_t k, int32_t t) {
    uint8_t* out = at(t);
    for (int32_t y = k * effectrowchunk; y < std::min(H, (k + 1) * effectrowchunk); ++y) {
      run.sdk->readblock(block.handle, int64_t(y) * rowbytes, out, rowbytes);
      run.sdk->putrow(run.image, run.layer, run.x1, run.y1 + y, run.x2, out);
    }
  });
}

namespace {
constexpr uint32_t lcgmul = 1664525u, lcgadd = 1013904223u;
// The inverse of the multiplier modulo 2^32 (Newton's iteration doubles the
// bits that are right each step).
constexpr uint32_t Inverse(uint32_t a) {
  // An odd number is its own inverse modulo 8, so 3 bits are right at the start, and doubling them
  // five times more than covers 32.
  uint32_t x = a;
  for (int32_t i = 0; i < 5; ++i) x *= 2u - a * x;
  return x;
}
static_assert(Inverse(lcgmul) * lcgmul == 1u);
}  // namespace

uint32_t EffectSeed(tplgsdk& sdk) {
  uint32_t seed = std::atomic_ref<uint32_t>(sdk.seed).load();
  if (seed != 0) return seed;
  // PluginRandom sets it from the clock and draws once: one step back.
  tplgsdk fresh{};
  PluginRandom(&fresh, 0);
  // A draw is x * lcgmul + lcgadd modulo 2^32; taking off the addend and multiplying by the
  // inverse gives back x exactly. It is then stored, so later calls return the same seed.
  seed = (fresh.seed - lcgadd) * Inverse(lcgmul);
  SetEffectSeed(sdk, seed);
  return seed;
}

void SetEffectSeed(tplgsdk& sdk, uint32_t seed) { std::atomic_ref<uint32_t>(sdk.seed).store(seed); }

// Gives the seed that count single draws would lead to, in at most 64 rounds. A count of 5, binary
// 101, combines the step for 1 draw with the step for 4; a count of 0 returns the seed itself.
uint32_t SeedAfter(uint32_t seed, uint64_t count) {
  // The step x -> a x + c applied count times, composed by squaring.
  uint32_t a = lcgmul, c = lcgadd, ta = 1, tc = 0;
  for (; count; count >>= 1) {
    if (count & 1) {
      ta *= a;
      tc = tc * a + c;
    }
    // The addend goes first because it needs the multiplier before squaring.
    c = c * a + c;
    a *= a;
  }
  return seed * ta + tc;
}

// A copy whose seed and slots are separate from the module's. Its seed of 0 counts as unset, so
// EffectSeed would draw a new one unless SetEffectSeed is called first.
tplgsdk RunSdk(const tplgsdk& sdk) {
  tplgsdk own = sdk;
  own.seed = 0;
  own.slots = nullptr;
  own.slotcount = 0;
  own.useclock = 0;
  own.lasthit = 0;
  own.readonly = 0;
  return own;
}

// The module is found by the address of its sdk, so the run must point to the module's own; a copy
// from RunSdk matches none and nothing is recorded.
void EffectHandOver(const teffectrun& run, teffecthandover proc) {
  const int32_t n = run.n;
  if (n < 1 || n > TOBRA_SDK_MAXSLOTS) return;
  for (teffectstate& m : effectstates)
    if (&m.sdk == run.sdk) {
      m.handimage[n] = run.img;
      m.handlayer[n] = run.layer;
      // Stored last: StepOf takes the procedure first and then reads the image and layer, which
      // must be in place by then.
      m.handover[n].store(proc);
    }
}

void EffectOutOfMemory(const teffectrun& run) {
  PluginSetError(run.sdk, run.n, "Not enough memory to complete the operation...");
}

void* EffectMenu(tplgsdk& sdk, const char* const* entries, int32_t count) {
  if (!sdk.menubegin || !sdk.menuadditem || !sdk.menuresult) return nullptr;
  static std::mutex lock;
  // Never destroyed: the menus stay reachable to the program's end.
  static auto& built = *new std::vector<std::pair<std::string, void*>>;
  std::string key;
  // The line break keeps the entries apart: "ab", "c" and "a", "bc" would otherwise make the same
  // key.
  for (int32_t i = 0; i < count; ++i) key += std::string(entries[i]) + '\n';
  std::lock_guard<std::mutex> hold(lock);
  for (const auto& [text, menu] : built)
    if (text == key) return menu;
  sdk.menubegin(0);
  for (int32_t i = 0; i < count; ++i) sdk.menuadditem(entries[i], 0);
  void* menu = sdk.menuresult();
  // A failed menu is not kept, so the next call tries again.
  if (menu) built.emplace_back(std::move(key), menu);
  return menu;
}

// Chosen by bytes per pixel; other sizes give null, which the caller must test before use.
tplgcolreadproc ColumnReader(const tplgsdk& sdk, int32_t pixelsize) {
  switch (pixelsize) {
    case 4: return sdk.colread4;
    case 8: return sdk.colread8;
    case 16: return sdk.colread16;
    default: return nullptr;
  }
}

tplgcolwriteproc ColumnWriter(const tplgsdk& sdk, int32_t pixelsize) {
  switch (pixelsize) {
    case 4: return sdk.colwrite4;
    case 8: return sdk.colwrite8;
    case 16: return sdk.colwrite16;
    default: return nullptr;
  }
}

}  // namespace tobra
