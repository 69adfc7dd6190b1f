// The frame every compiled-in effect module is built on: a module's rows
// (one per effect whose routine exists, numbered from 1 in row order), the
// module protocol (query, main, step) the rows share, the finished flags,
// and what every routine reads first: its record, the image, the current
// layer, the work rectangle and its parameter values.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>

#include "plugins/sdk/tobra_sdk.h"

namespace tobra {

// The compiled-in effect modules, in the order of their rows.
enum : int32_t {
  effectmoduleanim,
  effectmoduleblur,
  effectmoduleart,
  effectmoduledeform,
  effectmodulelght,
  effectmoduleother,
  effectmodulerender,
  effectmodulespecial,
  effectmoduletexture,
  effectmodulevideo,
  effectmoduleweather,
  effectmodulecount
};

// Effect flags a descriptor carries.
enum : int32_t {
  effecthasoptions = 0x1,
  effectanimation = 0x2,
  effectneedspattern = 0x4,
  effectneedsgradient = 0x8,
  effectneedsbrush = 0x10,
  effectpreviewcorner = 0x20,
  effectgrey = 0x40,
  effectcmyk = 0x80,
  effectlab = 0x100,
  effect16bit = 0x200,
  effecthdr = 0x1000,
  effectmaskedit = 0x2000,
  effecttallerdialog = 0x8000,
};

// n is the effect's number (its instance slot).
using teffectproc = void (*)(tplgsdk& sdk, int32_t n);

struct teffectrow {
  const char* name;
  int32_t flags;
  teffectproc options;             // builds the parameter list; nil: none
  teffectproc routine;             // the work, on the host's worker or inline
  const char* category = nullptr;  // its Effects submenu; nil: the module's
};

struct teffectmodulerow {
  int32_t order;  // place in the registration order
  const char* key;
  const char* category;
  const char* library;  // the about box's library line
  const teffectrow* rows;
  int32_t count;
};
extern const teffectmodulerow effectmodulerows[effectmodulecount];

// Work a routine leaves for the host's thread (see EffectHandOver).
using teffecthandover = void (*)(tplgimage* img, int32_t layer);

// A module's state: its SDK record, descriptors and finished flags, and
// per slot the hand-over of its run. The record's row cache and seed are
// the module's own, so its routines run one at a time (another image's
// run, a preview, the explorer wait).
struct teffectstate {
  tplgsdk sdk;
  tplgdata descriptors[TOBRA_SDK_MAXSLOTS];
  std::atomic<int32_t> finished[TOBRA_SDK_MAXSLOTS + 1];
  std::mutex running;
  std::atomic<teffecthandover> handover[TOBRA_SDK_MAXSLOTS + 1];
  tplgimage* handimage[TOBRA_SDK_MAXSLOTS + 1];
  int32_t handlayer[TOBRA_SDK_MAXSLOTS + 1];
};
extern teffectstate effectstates[effectmodulecount];

// The query entry of module k, for the registry.
tplgqueryproc EffectQuery(int32_t k);

// What a routine works on, read once from its record.
struct teffectrun {
  tplgsdk* sdk = nullptr;
  int32_t n = 0;
  tplginfo* info = nullptr;
  tplgimage* img = nullptr;
  int32_t image = 0, layer = 0;
  int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;  // inside the image, inclusive
  int32_t pixelsize = 0;
  int32_t layout = -1;  // index into pixellayouts
  int32_t Width() const { return x2 - x1 + 1; }
  int32_t Height() const { return y2 - y1 + 1; }
};

// Reads the record of slot n: false when there is no image, no current
// layer or the work rectangle holds no pixel of the image (the rectangle is
// clipped to it).
bool BeginEffectRun(tplgsdk& sdk, int32_t n, teffectrun& run);
// Progress before a row's (or column's) work; false when the run is
// cancelled.
bool EffectStep(const teffectrun& run, int32_t done, int32_t total);
// Pixels xa..xb of row y, four bytes each, as the pixel reader gives them
// while the edit target is the layer's pixels (the row reader follows the
// target): one row read inside the layer, a reader call a pixel only
// outside it, where the reader gives its background.
void PixelRow(const teffectrun& run, int32_t xa, int32_t y, int32_t xb, uint8_t* out);
// Whether the row reader gives what the pixel reader gives: the edit target
// is the pixels of a layer that has them.
bool PlainPixels(const teffectrun& run);
// Whether the layer keeps what a write gives it, as a buffer of the rows
// would: no selection mixes the write and no channel or transparency is
// kept from the old pixel. (The row writer may still fade it by the
// dialog's Opacity.)
bool UnmixedWrites(const teffectrun& run);
// The runs of columns marked in changed (count of them, from x1) of row y,
// each written once from row (whose bytes the writer may then have faded).
void PutChangedRuns(const teffectrun& run, int32_t x1, int32_t y, uint8_t* row,
                    const uint8_t* changed, int32_t count);
// Value slot of parameter index (0: its current value), clamped to lo..hi
// (a Meter's current value first to its own minimum and maximum); fallback
// when the item or the value is missing.
int32_t EffectValue(const teffectrun& run, int32_t index, int32_t fallback, int32_t lo, int32_t hi,
                    int32_t slot = 0);
// The selected entry (1..count) of a Menu item; an entry outside the list
// takes fallback.
int32_t EffectChoice(const teffectrun& run, int32_t index, int32_t fallback, int32_t count);
// Appends a Menu item whose menu the host builds from entries, entry 1
// first.
void InsertEffectMenu(tplgsdk& sdk, int32_t n, const char* caption, int32_t selected,
                      std::initializer_list<const char*> entries);
// Host memory that frees itself.
struct teffectbuffer {
  tplgsdk* sdk = nullptr;
  void* p = nullptr;
  teffectbuffer(tplgsdk* s, int64_t size);
  ~teffectbuffer();
  teffectbuffer(const teffectbuffer&) = delete;
  teffectbuffer& operator=(const teffectbuffer&) = delete;
  template <typename T>
  T* As() const {
    return static_cast<T*>(p);
  }
};
// A paged block of rows that frees itself; handle 0 when refused.
struct teffectblock {
  tplgsdk* sdk = nullptr;
  int32_t handle = 0;
  teffectblock(tplgsdk* s, int64_t total, int32_t rowlength);
  ~teffectblock();
  teffectblock(const teffectblock&) = delete;
  teffectblock& operator=(const teffectblock&) = delete;
};
// Rows of a chunk a routine shares out when a row's work is light: a page
// row of the host's store, so that two threads seldom write rows of one
// page, whose first write after an undo step copies it while the page's
// other writers wait.
inline constexpr int32_t effectrowchunk = 64;
// Threads a routine shares its lines out to; 0 takes one a processor. The
// bytes written are the same for every count.
extern int32_t effectthreads;
int32_t EffectThreads();
// Threads for count lines taken chunk at a time: at most one a chunk.
int32_t LineThreads(int32_t count, int32_t chunk);
// Shares lines 0..count-1 out in chunks of chunk lines among threads
// threads, the calling one among them: work(thread, first, last) for each
// chunk, thread (0..threads-1) naming the buffers it may use. Before each
// chunk the progress is base + the lines taken so far of total; no chunk is
// taken once the run is cancelled, and work should stop early then too.
// False when the run was cancelled.
bool ShareLines(const teffectrun& run, int32_t count, int32_t chunk, int32_t threads, int32_t base,
                int32_t total, const std::function<void(int32_t, int32_t, int32_t)>& work);

// The rectangle's rows, rowbytes each, written from block on threads
// threads, each through the row buffer at(thread), and never stopped
// half-way: an effect that a cancel must leave unwritten fills its block
// first.
void PutBlockRows(const teffectrun& run, const teffectblock& block, int64_t rowbytes,
                  int32_t threads, const std::function<uint8_t*(int32_t)>& at);

// The module's random seed as PluginRandom goes on from it, set from the
// clock first while it is 0; read and stored whole, so that two runs of one
// module on two threads never tear it.
uint32_t EffectSeed(tplgsdk& sdk);
void SetEffectSeed(tplgsdk& sdk, uint32_t seed);
// The seed after count draws of PluginRandom from seed: where a thread
// that starts at a later line begins, and where the run leaves the seed.
uint32_t SeedAfter(uint32_t seed, uint64_t count);
// One run's own SDK state: the module's services and instance slots, its
// own empty row cache and seed 0. The module keeps one cache, so a run
// that caches rows (or draws on a thread) works on this copy and never on
// another run's cache.
tplgsdk RunSdk(const tplgsdk& sdk);
// A change to the image's records (not its pixels) that a routine makes at
// its end, such as switching the layer's mask off: the step procedure does
// it on the host's thread when it first reports the routine finished, so
// the host never reads the record while a worker writes it. One a run; a
// new start drops one left undone.
void EffectHandOver(const teffectrun& run, teffecthandover proc);
// Ends the run as failed with the host's out-of-memory text: a buffer or
// block was refused before the first write.
void EffectOutOfMemory(const teffectrun& run);
// The menu of a Menu item's entries, in order, through the record's menu
// services. The lists that hold a menu outlive the call (the host copies
// them for the repeat and the presets) and nobody frees it, so each text of
// entries is built once and kept for the program's run. Nil without the
// services. GUI thread.
void* EffectMenu(tplgsdk& sdk, const char* const* entries, int32_t count);

// The host's column reader and writer for a pixel size (4, 8 or 16).
tplgcolreadproc ColumnReader(const tplgsdk& sdk, int32_t pixelsize);
tplgcolwriteproc ColumnWriter(const tplgsdk& sdk, int32_t pixelsize);

}  // namespace tobra
