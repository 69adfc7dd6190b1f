// image: the image table and the creation and destruction of images and
// layers.
#include "image/image.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "helpers/pixel_layouts.h"
#include "image/blendmodes.h"
#include "image/imageslots.h"
#include "image/memory.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "platform/core/os_time.h"

namespace tobra {

// Keeps the fixed table of images and builds, extends and tears down its entries.
// FindFreeImageSlot claims a slot under tablelock, CreateImage zeroes and fills the record,
// CreateLayer adds pixels, and DestroyImage frees what the record owns before giving the slot
// back. Image and layer numbers start at 1 and 0 stands for none, so layer k is layers[k - 1].
// Pixel data is held through memory handles, again with 0 for none, while the smaller records are
// plain allocations. Services of other units are reached through hooks.
timage images[maximages + 1];
trenderarea renderareas[maximages + 1];
trunningeffect runningeffects[maximages + 1];
tselectstack previousselections[maximages + 1];
int32_t fadeweights[maximages + 1];
int32_t selectionblend = 1;
int32_t softselectionshift = 1;

float Gamma = 1.0f, GammaRed = 1.0f, GammaGreen = 1.0f, GammaBlue = 1.0f;
int32_t GammaMode = 0;
int32_t GammaUsed = 0;
// Atomic, so DestroyImage can raise it from whichever thread it runs on.
std::atomic<int32_t> layerpanelrefresh{0};

namespace {

// The slot tried last, guarded by tablelock. Searches resume behind it, so a number just given
// back is not normally handed out again at once.
int32_t slotcursor = 0;

// Who took each slot: 0 nobody (or given back), 1 the GUI thread, 2 a
// worker. Written under tablelock; a worker's slot is read by others only
// through it.
enum : int32_t { slotfree = 0, slotgui = 1, slotworker = 2 };
std::mutex tablelock;
int32_t slottaker[maximages + 1];
// Each thread starts as a non-worker and has to mark itself with SetImageWorkerThread before it
// takes a slot.
thread_local bool workerthread = false;

void WhiteBackground(uint8_t& r, uint8_t& g, uint8_t& b) { r = g = b = 255; }
void LogOutOfMemory() { debuglog("Not enough memory to complete the operation..."); }

template <class T>
void FreeBlock(T*& p) {
  MemFree(p);
}

}  // namespace

// The hooks called below are tested for null first, so clearing one skips its step; without
// nextrandomhook, layers get id 0.
void (*backgroundcolorhook)(uint8_t& r, uint8_t& g, uint8_t& b) = WhiteBackground;
int32_t (*nextrandomhook)() = NextRandom;
void (*outofmemorymessagehook)() = LogOutOfMemory;
void (*closetransformhook)(void*& transform) = nullptr;
void (*closeprofilehook)(void*& profile) = nullptr;
void (*erasehistoryhook)(int32_t image) = nullptr;
void (*freeselectionoutlinehook)() = nullptr;
void (*imagemergedreadhook)(int32_t image, int64_t offset, void* buffer, int64_t count) = nullptr;
int32_t CloneMergedCopy = 0;

// One step of the program's own generator, which start-up seeds from the
// clock: layer ids differ from run to run. The product needs 47 bits; cut to
// 32 it would leave ids below 65536 only.
int32_t NextRandom() {
  const uint32_t seed = NextRandSeed();
  // Only the upper 16 bits of the seed count. An upper half of 1 gives 32767 and 65535 gives
  // 2147450879, so the result is never negative.
  return int32_t((uint64_t(seed >> 16) * 2147483647u) >> 16);
}

void ImageUnitInit() {
  // Marks each area as finished; a zeroed entry would read as a render still under way.
  // DestroyImage restores the same state.
  for (auto& a : renderareas) a.done = 1;
  selectionblend = 1;
  softselectionshift = 1;
}

// The rest of the field is zeroed, so the name is always terminated; size must be at least 1. With
// a field of 4, the bytes 61 62 C3 A9 are first cut to 3, then to 2, because the next byte A9
// continues a sequence.
void SetRecordName(char* field, int32_t size, std::string_view text) {
  size_t n = std::min<size_t>(text.size(), size_t(size - 1));
  // Never end inside a UTF-8 sequence.
  if (n < text.size())
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, size_t(size) - n);
}

void SetImageWorkerThread(bool worker) { workerthread = worker; }
bool IsImageWorkerThread() { return workerthread; }

bool ImageVisible(int32_t id) {
  if (id < 1 || id > maximages) return false;
  std::lock_guard<std::mutex> hold(tablelock);
  // The taker is tested first, so the record of a worker's image is not read while the worker may
  // be writing it.
  return slottaker[id] != slotworker && images[id].inuse != 0;
}

// True from the moment a worker claims the slot, even before the image is in use.
bool ImageHeldByWorker(int32_t id) {
  if (id < 1 || id > maximages) return false;
  std::lock_guard<std::mutex> hold(tablelock);
  return slottaker[id] == slotworker;
}

// Returns 0 when no slot is free. The first wrap ends only the part behind the cursor, the second
// a full pass: with 4 slots and the cursor at 3, it tries 4, then 1 to 4, and gives up.
int32_t FindFreeImageSlot() {
  std::lock_guard<std::mutex> hold(tablelock);
  int wraps = 0;
  for (;;) {
    ++slotcursor;
    if (slotcursor > maximages) {
      if (++wraps == 2) return 0;  // the cursor stays above and wraps next call
      slotcursor = 1;
    }
    const int32_t taker = slottaker[slotcursor];
    // A worker's slot is not looked into; a worker takes only a slot nobody
    // took, since the GUI thread writes the in-use flag of its own slots
    // without the lock (a reader's new image is not in use until its last
    // row). The GUI thread may take again a slot of its own it gave up
    // without destroying it.
    if (taker == slotworker || (workerthread && taker != slotfree)) continue;
    if (images[slotcursor].inuse) continue;
    // Recorded while the lock is still held, so two threads cannot get the same slot although
    // inuse is not set yet.
    slottaker[slotcursor] = workerthread ? slotworker : slotgui;
    return slotcursor;
  }
}

// Builds the bytes of one pixel and returns its size, which CreateLayer hands on to fill the whole
// layer. The size must not exceed the 16 bytes of the pattern.
int32_t LayerFillPattern(const timage& img, uint8_t r, uint8_t g, uint8_t b, uint8_t t,
                         uint8_t pattern[16]) {
  std::memset(pattern, 0, 16);
  const int32_t cs = img.channelsize;
  const int32_t colours = img.channels - 1;
  auto put = [&](int32_t c, uint8_t v) {
    if (cs == 1) {
      pattern[c] = v;
    } else if (cs == 2) {
      // 257 maps 0..255 exactly onto 0..65535: 128 becomes 32896 and 255 becomes 65535.
      const uint16_t w = uint16_t(v * 257);
      std::memcpy(pattern + 2 * c, &w, 2);
    } else {
      const float f = bytefloattable[v];
      std::memcpy(pattern + 4 * c, &f, 4);
    }
  };
  // The mode's rules; the counts stay the record's own.
  const int32_t layout = PixelLayoutIndex(img.colormode, 1);
  const tpixellayout& pl = pixellayouts[layout >= 0 ? layout : layoutrgb8];
  if (!pl.rgbfill) {
    // White whatever the colour: Lab at a and b zero, CMYK without ink.
    for (int32_t c = 0; c < colours && c < 4; ++c)
      put(c, uint8_t(pl.greybase[c] + pl.greysign[c] * 255));
  } else if (pl.colours == 1) {
    // Plain mean of the three: 200, 100 and 60 give 120.
    put(0, uint8_t((r + g + b) / 3));
  } else {
    put(0, r);
    put(1, g);
    put(2, b);
  }
  // Transparency takes a single byte right behind the colours: offset 3 for three 8-bit colours, 6
  // for 16-bit, 12 for floats. Bytes after it stay zero from the memset.
  pattern[colours * cs] = t;
  return img.pixelsize;
}

// Returns 0 for refused sides or a full table. Background 1 fills with the hook's colour, 2 with
// opaque white, 3 with fully transparent white; other values add no layer. If the layer's memory
// cannot be had, the id is still returned and layers stays null.
int32_t CreateImage(int32_t width, int32_t height, std::string_view name, float resolution,
                    int32_t background, int32_t mode) {
  // Every row size and offset below assumes the system's sides.
  if (width < 1 || height < 1 || width > maximageside || height > maximageside) {
    debuglog("CreateImage() refused: " + std::to_string(width) + "x" + std::to_string(height));
    return 0;
  }
  const int32_t id = FindFreeImageSlot();
  debuglog("CreateImage() ID:" + std::to_string(id));
  if (id == 0) return 0;
  timage& img = images[id];
  // Wipes old pointers without freeing them, so whatever the slot owned must already be gone. It
  // also leaves currentlayer at 0, which makes the first layer number 1.
  std::memset(static_cast<void*>(&img), 0, sizeof img);
  img.inuse = 1;
  SetRecordName(img.name, sizeof img.name, name);
  img.width = width;
  img.height = height;
  img.resolutionx = img.resolutiony = resolution;
  for (auto& v : img.channelvisible) v = 1;
  img.viewtab = viewtaboriginal;
  img.gammamode = GammaUsed ? GammaMode : 0;
  // Gamma is kept in whole hundredths, so 2.2 is stored as 220.
  img.gamma = int32_t(std::lround(100.0 * Gamma));
  img.gammared = int32_t(std::lround(100.0 * GammaRed));
  img.gammagreen = int32_t(std::lround(100.0 * GammaGreen));
  img.gammablue = int32_t(std::lround(100.0 * GammaBlue));
  img.optimstamp = int32_t(GetMilliseconds());
  img.hotspotx = img.hotspoty = -1;
  img.markerx = img.markery = -1;
  img.changestamp = int32_t(GetMilliseconds());
  img.colormode = mode;
  img.exposure = img.shownexposure = 1.0f;
  MemAlloc(img.html, sizeof(thtml));
  ZeroMem(img.html, sizeof(thtml));
  tclockreading now;
  ReadClock(now);
  tdatetime dt{now.year, now.month, now.day, now.hour, now.minute, now.second};
  PackDateTime(dt, img.created);
  // New images are 8-bit (HDR float); an unknown mode gets the RGB layout.
  int32_t layout = PixelLayoutIndex(mode, 1);
  if (layout < 0) layout = layoutrgb8;
  const tpixellayout& pl = pixellayouts[layout];
  // These must be set before CreateLayer runs, which derives its row size and fill pattern from
  // them.
  img.channelsize = pl.channelsize;
  img.channels = pl.colours + 1;
  img.pixelsize = pl.pixelsize;
  // Counts unused channel places in a pixel: 8 bytes holding 5 one-byte channels would leave 3.
  img.pixelpad = pl.pixelsize / pl.channelsize - img.channels;
  if (background == 1) {
    uint8_t r = 255, g = 255, b = 255;
    if (backgroundcolorhook) backgroundcolorhook(r, g, b);
    CreateLayer(id, width, height, r, g, b, 0);
  } else if (background == 2) {
    CreateLayer(id, width, height, 255, 255, 255, 0);
  } else if (background == 3) {
    CreateLayer(id, width, height, 255, 255, 255, 255);
  }
  // Tests the array rather than the background argument, since the layer may not have been
  // created.
  if (img.layers) {
    img.currentlayer = 1;
    SetRecordName(img.layers[0].name, sizeof img.layers[0].name, "Background");
  }
  runningeffects[id].running = 0;
  return id;
}

// Inserts a layer directly above the current one, makes it current and returns its number, or 0 on
// failure with the image unchanged. Growing the array may move it, so pointers to layers taken
// earlier are no longer valid.
int32_t CreateLayer(int32_t image, int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b,
                    uint8_t t) {
  if (image < 1 || image > maximages || !images[image].inuse) return 0;
  timage& img = images[image];
  int32_t n = img.currentlayer + 1;
  debuglog("CreateLayer() ID:" + std::to_string(n) + " " + std::to_string(width) + "x" +
           std::to_string(height));
  debuglog(" " + std::to_string(width) + "*" + std::to_string(img.pixelsize) + "*" +
           std::to_string(height));
  // Pixel memory first: a layer whose memory cannot be had is not added.
  int32_t pixels = 0;
  // Both sides at -1 ask for a record without pixels; it takes the image's size further down.
  const bool nomemory = width == -1 && height == -1;
  if (!nomemory) {
    // Computed in 64 bits: 20000 pixels of 8 bytes make 160000 per row, and 20000 such rows are
    // 3.2 billion bytes, too many for an int32_t.
    const int64_t rowbytes = int64_t(width) * img.pixelsize;
    if (width <= 0 || height <= 0 || width > maximageside || height > maximageside ||
        rowbytes > INT32_MAX || !AllocateMemory(pixels, rowbytes * height, int32_t(rowbytes))) {
      if (outofmemorymessagehook) outofmemorymessagehook();
      return 0;
    }
    uint8_t pattern[16];
    const int32_t len = LayerFillPattern(img, r, g, b, t, pattern);
    SetMemoryPattern(pixels, pattern, len);
  }
  if (img.layers && img.layercount > 0) {
    if (n < 1 || n > img.layercount + 1) n = img.layercount + 1;
    MemGrow(img.layers, int64_t(img.layercount + 1) * int64_t(sizeof(tlayer)));
    // With 3 layers and layer 1 current, n is 2 and 3 - 2 + 1 = 2 records move up one place.
    std::memmove(static_cast<void*>(&img.layers[n]), &img.layers[n - 1],
                 size_t(img.layercount - n + 1) * sizeof(tlayer));
  } else {
    MemFree(img.layers);
    MemAlloc(img.layers, sizeof(tlayer));
    img.layercount = 0;
    n = 1;
  }
  img.currentlayer = n;
  tlayer& l = img.layers[n - 1];
  // After the shift this place still holds a copy of the layer that moved up. Without clearing it,
  // two records would own the same mask, effects and thumbnail.
  std::memset(static_cast<void*>(&l), 0, sizeof l);
  l.uniqueid = nextrandomhook ? nextrandomhook() : 0;
  // Centres the layer: 40 wide in an image of 100 starts at 50 - 20 = 30, and 140 wide at -20,
  // overlapping both sides.
  l.x = img.width / 2 - width / 2;
  l.y = img.height / 2 - height / 2;
  l.blendmode = blendnormal;
  l.kind = layerraster;
  l.visible = 1;
  l.width = width;
  l.height = height;
  l.boundsx2 = width - 1;
  l.boundsy2 = height - 1;
  // An opaque fill is content edge to edge; a transparent one is scanned
  // when asked, after its first pixels are in.
  l.boundsstamp = t == 255 ? img.changestamp ^ 1 : img.changestamp;
  l.flags = 1;
  SetRecordName(l.name, sizeof l.name, n == 1 ? "Background" : "New layer");
  if (nomemory) {
    l.width = img.width;
    l.height = img.height;
    l.x = l.y = 0;
  }
  l.pixels = pixels;
  ++img.layercount;
  return n;
}

int32_t NewImageLayer(int32_t image) {
  if (image < 1 || image > maximages) return 0;
  return CreateLayer(image, images[image].width, images[image].height, 255, 255, 255, 255);
}

void DestroyLayerEffects(int32_t image, int32_t layer) {
  tlayer& l = Layer(images[image], layer);
  for (int32_t k = 1; k <= l.effectcount && l.effects; ++k) {
    debuglog("   Effect " + std::to_string(k));
    tliveeffect& e = l.effects[k - 1];
    // The destroyer runs while the parameters and buffer still exist, and receives the effect's
    // number counted from 1.
    if (e.destroyer) e.destroyer(image, layer, k);
    MemFree(e.parameters);
    MemFree(e.buffer);
  }
  MemFree(l.effects);
  l.effectcount = 0;
}

// Frees what the layer owns but leaves its record in the array. The caller has to drop that
// record: RemoveLayerRecord closes the gap, DestroyImage frees the whole array.
void DestroyLayer(int32_t image, int32_t layer) {
  debuglog("  DestroyLayer (" + std::to_string(layer) + ")");
  tlayer& l = Layer(images[image], layer);
  if (l.pixels) DeallocateMemory(l.pixels);
  if (l.maskpresent) {
    debuglog("   Mask");
    DeallocateMemory(l.mask);
    l.maskpresent = 0;
  }
  DestroyLayerEffects(image, layer);
  if (l.textobject) {
    debuglog("   Text class");
    FreeTextObject(l.textobject);
  }
  debuglog("   Thumbnail");
  MemFree(l.thumbnail);
}

void RemoveLayerRecord(int32_t image, int32_t layer) {
  timage& img = images[image];
  DestroyLayer(image, layer);
  // Removing layer 2 of 4 moves 4 - 2 = 2 records down. The current number changes only when it
  // would point past the end, and becomes 0 once no layer is left.
  std::memmove(static_cast<void*>(&img.layers[layer - 1]), &img.layers[layer],
               size_t(img.layercount - layer) * sizeof(tlayer));
  --img.layercount;
  if (img.currentlayer > img.layercount) img.currentlayer = img.layercount;
}

void FreeImageComposites(int32_t image) {
  timage& img = images[image];
  // The flattened picture may be the very handle of layer 1's pixels. It then belongs to the layer
  // and must not be released here as well.
  const int32_t first = img.layers && img.layercount > 0 ? img.layers[0].pixels : 0;
  if (img.flattened && img.flattened != first) DeallocateMemory(img.flattened);
  img.flattened = 0;
  if (img.preview) DeallocateMemory(img.preview);
}

// Adds up the faults of layers, masks, selection and flattened picture. An unused or out-of-range
// number gives the untouched default sum.
tmemoryfaults ImageMemoryFaults(int32_t image) {
  tmemoryfaults sum;
  if (image < 1 || image > maximages || !images[image].inuse) return sum;
  const timage& img = images[image];
  auto add = [&sum](int32_t handle) {
    if (handle == 0) return;
    const tmemoryfaults f = GetMemoryFaults(handle);
    sum.lostwrites += f.lostwrites;
    sum.failedreads += f.failedreads;
  };
  for (int32_t k = 0; img.layers && k < img.layercount; ++k) {
    add(img.layers[k].pixels);
    if (img.layers[k].maskpresent) add(img.layers[k].mask);
  }
  if (img.hasselection) add(img.selection);
  const int32_t first = img.layers && img.layercount > 0 ? img.layers[0].pixels : 0;
  if (img.flattened != first) add(img.flattened);  // else counted with layer 1
  return sum;
}

// Like the other release functions here, it frees the inner blocks before the array that holds
// their pointers, then resets the counts so that later loops find nothing.
void FreeImageMaps(timage& img) {
  for (int32_t k = img.mapcount; k >= 1 && img.maps; --k) {
    MemFree(img.maps[k - 1].points);
    MemFree(img.maps[k - 1].properties);
  }
  MemFree(img.maps);
  img.mapcount = img.currentmap = 0;
}

void FreeImageSlices(timage& img) {
  for (int32_t k = img.slicecount; k >= 1 && img.slices; --k) {
    tslice& s = img.slices[k - 1];
    MemFree(s.texts);
    MemFree(s.list1);
    MemFree(s.list2);
    // The parameter table has TOBRA_MAXPARAMS places, each with its own values block, and all are
    // visited before the table goes.
    if (s.settings.params) {
      for (int32_t p = 0; p < TOBRA_MAXPARAMS; ++p) MemFree(s.settings.params[p].values);
      MemFree(s.settings.params);
    }
  }
  MemFree(img.slices);
  img.slicecount = img.currentslice = 0;
}

void FreeImageHtml(timage& img) {
  if (img.html) {
    MemFree(img.html->lines);
    MemFree(img.html);
  }
}

void FreeImageNotes(timage& img) {
  for (int32_t k = 1; k <= img.notecount && img.notes; ++k) {
    MemFree(img.notes[k - 1].text);
    MemFree(img.notes[k - 1].extra);
  }
  MemFree(img.notes);
  img.notecount = 0;
}

void FreeImageExif(timage& img) {
  if (!img.exif) return;
  MemFree(img.exif->tags);
  MemFree(img.exif->block);
  MemFree(img.exif);
}

void FreeTextObject(ttextdata*& text) {
  if (!text) return;
  for (int32_t k = 0; k < text->fontcount && text->fonts; ++k) MemFree(text->fonts[k].thumbnail);
  MemFree(text->fonts);
  MemFree(text->characters);
  MemFree(text);
}

void FreeImagePaths(timage& img) {
  for (int32_t k = 1; k <= img.pathcount && img.paths; ++k) {
    tpath& p = img.paths[k - 1];
    for (int32_t s = 1; s <= p.segmentcount && p.segments; ++s) MemFree(p.segments[s - 1].points);
    MemFree(p.segments);
  }
  MemFree(img.paths);
  img.pathcount = 0;
}

// Does not ask whether the image is in use, so a slot that was claimed but never brought into use
// can be given back too.
void DestroyImage(int32_t image) {
  if (image < 1 || image > maximages) return;
  timage& img = images[image];
  debuglog("DestroyImage (" + std::to_string(image) + ") {");
  // Cleared first, so ImageVisible stops reporting the image before its parts disappear.
  img.inuse = 0;
  renderareas[image].done = 1;
  renderareas[image].renderedonce = 0;
  // Has to precede the layers: it compares the flattened handle with layer 1's pixels, which must
  // still be in the array.
  FreeImageComposites(image);
  debuglog(" Layers");
  for (int32_t k = img.layercount; k >= 1; --k) DestroyLayer(image, k);
  MemFree(img.layers);
  img.layercount = 0;
  img.currentlayer = 0;
  debuglog(" Histogram");
  if (img.histogram) {
    MemFree(img.histogram->channels);
    MemFree(img.histogram);
  }
  debuglog(" Selection");
  if (img.hasselection && img.selection) DeallocateMemory(img.selection);
  img.hasselection = 0;
  // This mask lives in a table outside the image record, so the wipe in CreateImage would not
  // reach it; left valid, it would pass to the slot's next image.
  if (previousselections[image].valid) {
    previousselections[image].valid = 0;
    DeallocateMemory(previousselections[image].mask);
  }
  debuglog(" Guides,OptimizedData");
  MemFree(img.guides);
  img.guidecount = 0;
  if (img.optimdata) DeallocateMemory(img.optimdata);
  if (img.optimview) DeallocateMemory(img.optimview);
  debuglog(" ClickableMaps");
  FreeImageMaps(img);
  debuglog(" Slices");
  FreeImageSlices(img);
  debuglog(" HTML data");
  FreeImageHtml(img);
  debuglog(" Paths");
  FreeImagePaths(img);
  debuglog(" ColorProfile");
  MemFree(img.profilename);
  MemFree(img.profilename2);
  if (closetransformhook) {
    closetransformhook(img.displaytransform);
    closetransformhook(img.prooftransform);
  }
  img.displaytransform = img.prooftransform = nullptr;
  // Each profile is closed through the hook before the array with the handles is freed.
  for (int32_t k = img.profilecount; k >= 1 && img.profiles; --k)
    if (closeprofilehook) closeprofilehook(img.profiles[k - 1]);
  MemFree(img.profiles);
  img.profilecount = 0;
  debuglog(" EmbeddedProfile");
  if (img.embeddedsize > 0) MemFree(img.embeddedprofile);
  img.embeddedprofile = nullptr;
  img.embeddedsize = 0;
  debuglog(" Annotations");
  FreeImageNotes(img);
  debuglog(" EXIF");
  FreeImageExif(img);
  debuglog(" UndoData");
  // History is erased by image number, so this must happen while the slot is still held; later the
  // number could belong to a new image.
  if (erasehistoryhook) erasehistoryhook(image);
  debuglog(" DocumentWindow");
  layerpanelrefresh = 1;
  debuglog(" }");
  // Given back last: once free, another thread may take the slot.
  std::lock_guard<std::mutex> hold(tablelock);
  slottaker[image] = slotfree;
}

}  // namespace tobra
