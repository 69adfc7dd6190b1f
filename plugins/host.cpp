/*
 * Connects loadable modules to the image model by filling a tplginfo record with data, limits and
 * function pointers. ResetPluginRecord writes that record before a run, and the module then calls
 * back through it into the small wrappers here, which check ids, sides, spans or sizes where they
 * can and pass the work on to the image, memory and menu units. Format runs share plugininfo, so a
 * caller holds PluginRunLock from the reset until it has read the results. Modules also read the
 * image table directly, which is why the asserts below compare both declarations of each record at
 * compile time.
 */
#include "plugins/host.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "helpers/pixel_layouts.h"
#include "image/imageslots.h"
#include "system/progress.h"
#include "helpers/colorops.h"
#include "image/image.h"
#include "image/memory.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_startup.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_target.h"
#include "plugins/runner.h"
#include "toolkit/menus.h"
#include "tools/gradienttool.h"  // the active gradient modules are handed

namespace tobra {

// Modules read the image table through the SDK's mirror of the records:
// every field must sit where the image model puts it.
#define TOBRA_SAME_FIELD(host, mirror, field) \
  static_assert(offsetof(host, field) == offsetof(mirror, field), #field " moved")
// clang-format off
TOBRA_SAME_FIELD(timage, tplgimage, name);
TOBRA_SAME_FIELD(timage, tplgimage, resolutionx);
TOBRA_SAME_FIELD(timage, tplgimage, resolutiony);
TOBRA_SAME_FIELD(timage, tplgimage, created);
TOBRA_SAME_FIELD(timage, tplgimage, width);
TOBRA_SAME_FIELD(timage, tplgimage, height);
TOBRA_SAME_FIELD(timage, tplgimage, zoom);
TOBRA_SAME_FIELD(timage, tplgimage, selwidth);
TOBRA_SAME_FIELD(timage, tplgimage, selheight);
TOBRA_SAME_FIELD(timage, tplgimage, selx);
TOBRA_SAME_FIELD(timage, tplgimage, sely);
TOBRA_SAME_FIELD(timage, tplgimage, scrollx);
TOBRA_SAME_FIELD(timage, tplgimage, scrolly);
TOBRA_SAME_FIELD(timage, tplgimage, maxscrollx);
TOBRA_SAME_FIELD(timage, tplgimage, maxscrolly);
TOBRA_SAME_FIELD(timage, tplgimage, layercount);
TOBRA_SAME_FIELD(timage, tplgimage, currentlayer);
TOBRA_SAME_FIELD(timage, tplgimage, window);
TOBRA_SAME_FIELD(timage, tplgimage, preview);
TOBRA_SAME_FIELD(timage, tplgimage, selection);
TOBRA_SAME_FIELD(timage, tplgimage, gamma);
TOBRA_SAME_FIELD(timage, tplgimage, gammared);
TOBRA_SAME_FIELD(timage, tplgimage, gammagreen);
TOBRA_SAME_FIELD(timage, tplgimage, gammablue);
TOBRA_SAME_FIELD(timage, tplgimage, optimview);
TOBRA_SAME_FIELD(timage, tplgimage, viewmode);
TOBRA_SAME_FIELD(timage, tplgimage, viewtab);
TOBRA_SAME_FIELD(timage, tplgimage, optimstamp);
TOBRA_SAME_FIELD(timage, tplgimage, changestamp);
TOBRA_SAME_FIELD(timage, tplgimage, mapcount);
TOBRA_SAME_FIELD(timage, tplgimage, currentmap);
TOBRA_SAME_FIELD(timage, tplgimage, maps);
TOBRA_SAME_FIELD(timage, tplgimage, slicecount);
TOBRA_SAME_FIELD(timage, tplgimage, currentslice);
TOBRA_SAME_FIELD(timage, tplgimage, slices);
TOBRA_SAME_FIELD(timage, tplgimage, hotspotx);
TOBRA_SAME_FIELD(timage, tplgimage, hotspoty);
TOBRA_SAME_FIELD(timage, tplgimage, optimpane);
TOBRA_SAME_FIELD(timage, tplgimage, optimdata);
TOBRA_SAME_FIELD(timage, tplgimage, modified);
TOBRA_SAME_FIELD(timage, tplgimage, animation);
TOBRA_SAME_FIELD(timage, tplgimage, channelvisible);
TOBRA_SAME_FIELD(timage, tplgimage, activechannel);
TOBRA_SAME_FIELD(timage, tplgimage, edittarget);
// The field's place is not enough here: edittarget holds a plain number that both sides interpret,
// so the enumerators must have equal values too.
static_assert(editpixels == int32_t(plgeditpixels) && editmask == int32_t(plgeditmask) &&
              editselection == int32_t(plgeditselection));
TOBRA_SAME_FIELD(timage, tplgimage, colormode);
TOBRA_SAME_FIELD(timage, tplgimage, inuse);
TOBRA_SAME_FIELD(timage, tplgimage, hasselection);
TOBRA_SAME_FIELD(timage, tplgimage, gammamode);
TOBRA_SAME_FIELD(timage, tplgimage, channels);
TOBRA_SAME_FIELD(timage, tplgimage, channelsize);
TOBRA_SAME_FIELD(timage, tplgimage, pixelsize);
TOBRA_SAME_FIELD(timage, tplgimage, pixelpad);
TOBRA_SAME_FIELD(timage, tplgimage, cmsmode);
TOBRA_SAME_FIELD(timage, tplgimage, displaytransform);
TOBRA_SAME_FIELD(timage, tplgimage, prooftransform);
TOBRA_SAME_FIELD(timage, tplgimage, profilename);
TOBRA_SAME_FIELD(timage, tplgimage, profilename2);
TOBRA_SAME_FIELD(timage, tplgimage, profilecount);
TOBRA_SAME_FIELD(timage, tplgimage, profiles);
TOBRA_SAME_FIELD(timage, tplgimage, embeddedprofile);
TOBRA_SAME_FIELD(timage, tplgimage, embeddedsize);
TOBRA_SAME_FIELD(timage, tplgimage, notecount);
TOBRA_SAME_FIELD(timage, tplgimage, notes);
TOBRA_SAME_FIELD(timage, tplgimage, exif);
TOBRA_SAME_FIELD(timage, tplgimage, html);
TOBRA_SAME_FIELD(timage, tplgimage, flattened);
TOBRA_SAME_FIELD(timage, tplgimage, transparencyflags);
TOBRA_SAME_FIELD(timage, tplgimage, exposure);
TOBRA_SAME_FIELD(timage, tplgimage, shownexposure);
TOBRA_SAME_FIELD(timage, tplgimage, histogram);
TOBRA_SAME_FIELD(timage, tplgimage, guidecount);
TOBRA_SAME_FIELD(timage, tplgimage, guides);
TOBRA_SAME_FIELD(timage, tplgimage, originalwidth);
TOBRA_SAME_FIELD(timage, tplgimage, originalheight);
TOBRA_SAME_FIELD(timage, tplgimage, paths);
TOBRA_SAME_FIELD(timage, tplgimage, pathcount);
TOBRA_SAME_FIELD(timage, tplgimage, currentpath);
TOBRA_SAME_FIELD(timage, tplgimage, layers);
TOBRA_SAME_FIELD(timage, tplgimage, author);
TOBRA_SAME_FIELD(timage, tplgimage, markerx);
TOBRA_SAME_FIELD(timage, tplgimage, markery);
TOBRA_SAME_FIELD(tlayer, tplglayer, name);
TOBRA_SAME_FIELD(tlayer, tplglayer, x);
TOBRA_SAME_FIELD(tlayer, tplglayer, y);
TOBRA_SAME_FIELD(tlayer, tplglayer, width);
TOBRA_SAME_FIELD(tlayer, tplglayer, height);
TOBRA_SAME_FIELD(tlayer, tplglayer, boundsx1);
TOBRA_SAME_FIELD(tlayer, tplglayer, boundsy1);
TOBRA_SAME_FIELD(tlayer, tplglayer, boundsx2);
TOBRA_SAME_FIELD(tlayer, tplglayer, boundsy2);
TOBRA_SAME_FIELD(tlayer, tplglayer, pixels);
TOBRA_SAME_FIELD(tlayer, tplglayer, mask);
TOBRA_SAME_FIELD(tlayer, tplglayer, transparency);
TOBRA_SAME_FIELD(tlayer, tplglayer, blendmode);
TOBRA_SAME_FIELD(tlayer, tplglayer, kind);
TOBRA_SAME_FIELD(tlayer, tplglayer, maskpresent);
TOBRA_SAME_FIELD(tlayer, tplglayer, maskenabled);
TOBRA_SAME_FIELD(tlayer, tplglayer, visible);
TOBRA_SAME_FIELD(tlayer, tplglayer, colortag);
TOBRA_SAME_FIELD(tlayer, tplglayer, textobjectsize);
TOBRA_SAME_FIELD(tlayer, tplglayer, textobject);
TOBRA_SAME_FIELD(tlayer, tplglayer, flags);
static_assert(layerlocktransparency == int32_t(plglayerlocktransparency));
TOBRA_SAME_FIELD(tlayer, tplglayer, effectcount);
TOBRA_SAME_FIELD(tlayer, tplglayer, effects);
TOBRA_SAME_FIELD(tlayer, tplglayer, expanded);
TOBRA_SAME_FIELD(tlayer, tplglayer, thumbnail);
TOBRA_SAME_FIELD(tlayer, tplglayer, setgroup);
TOBRA_SAME_FIELD(tlayer, tplglayer, setnumber);
TOBRA_SAME_FIELD(tlayer, tplglayer, boundsstamp);
TOBRA_SAME_FIELD(tlayer, tplglayer, marked);
TOBRA_SAME_FIELD(tlayer, tplglayer, uniqueid);
TOBRA_SAME_FIELD(texiftag, tplgexiftag, name);
TOBRA_SAME_FIELD(texiftag, tplgexiftag, value);
TOBRA_SAME_FIELD(texif, tplgexif, tags);
TOBRA_SAME_FIELD(texif, tplgexif, shown);
TOBRA_SAME_FIELD(texif, tplgexif, view);
TOBRA_SAME_FIELD(texif, tplgexif, blocksize);
TOBRA_SAME_FIELD(texif, tplgexif, block);
TOBRA_SAME_FIELD(tmap, tplgmap, propertycount);
TOBRA_SAME_FIELD(tmap, tplgmap, points);
TOBRA_SAME_FIELD(tmap, tplgmap, properties);
TOBRA_SAME_FIELD(toptimizesettings, tplgoptimize, transparentindex);
TOBRA_SAME_FIELD(toptimizesettings, tplgoptimize, colortable);
TOBRA_SAME_FIELD(toptimizesettings, tplgoptimize, palettesize);
TOBRA_SAME_FIELD(toptimizesettings, tplgoptimize, webformat);
TOBRA_SAME_FIELD(toptimizesettings, tplgoptimize, filename);
TOBRA_SAME_FIELD(toptimizesettings, tplgoptimize, paramcount);
TOBRA_SAME_FIELD(toptimizesettings, tplgoptimize, params);
TOBRA_SAME_FIELD(tslice, tplgslice, settings);
TOBRA_SAME_FIELD(tslice, tplgslice, textcount);
TOBRA_SAME_FIELD(tslice, tplgslice, value);
TOBRA_SAME_FIELD(tslice, tplgslice, texts);
TOBRA_SAME_FIELD(tslice, tplgslice, list1);
TOBRA_SAME_FIELD(tslice, tplgslice, list2);
TOBRA_SAME_FIELD(tslice, tplgslice, estimatedsize);
TOBRA_SAME_FIELD(tnote, tplgnote, text);
TOBRA_SAME_FIELD(tnote, tplgnote, open);
TOBRA_SAME_FIELD(tnote, tplgnote, x1);
TOBRA_SAME_FIELD(tnote, tplgnote, colour);
TOBRA_SAME_FIELD(tnote, tplgnote, author);
TOBRA_SAME_FIELD(tnote, tplgnote, shorttext);
TOBRA_SAME_FIELD(tnote, tplgnote, extrasize);
TOBRA_SAME_FIELD(tnote, tplgnote, value);
TOBRA_SAME_FIELD(tnote, tplgnote, extra);
TOBRA_SAME_FIELD(tliveeffect, tplgliveeffect, enabled);
TOBRA_SAME_FIELD(tliveeffect, tplgliveeffect, preprocessor);
TOBRA_SAME_FIELD(tliveeffect, tplgliveeffect, affectedarea);
TOBRA_SAME_FIELD(tliveeffect, tplgliveeffect, parametercount);
TOBRA_SAME_FIELD(tliveeffect, tplgliveeffect, parameters);
TOBRA_SAME_FIELD(tliveeffect, tplgliveeffect, buffer);
TOBRA_SAME_FIELD(tfontobj, tplgfontobj, style);
TOBRA_SAME_FIELD(tfontobj, tplgfontobj, stylenumber);
TOBRA_SAME_FIELD(tfontobj, tplgfontobj, size);
TOBRA_SAME_FIELD(tfontobj, tplgfontobj, thumbnail);
TOBRA_SAME_FIELD(tfontobj, tplgfontobj, face);
TOBRA_SAME_FIELD(tfontobj, tplgfontobj, reserved);
TOBRA_SAME_FIELD(ttextobj, tplgtextobj, colour);
TOBRA_SAME_FIELD(ttextobj, tplgtextobj, kerning);
TOBRA_SAME_FIELD(ttextobj, tplgtextobj, font);
TOBRA_SAME_FIELD(ttextobj, tplgtextobj, reserved);
TOBRA_SAME_FIELD(ttextobj, tplgtextobj, bearingx);
TOBRA_SAME_FIELD(ttextobj, tplgtextobj, angle);
TOBRA_SAME_FIELD(ttextobj, tplgtextobj, linewidth);
TOBRA_SAME_FIELD(ttextobj, tplgtextobj, left);
TOBRA_SAME_FIELD(ttextobj, tplgtextobj, bottom);
TOBRA_SAME_FIELD(ttextdata, tplgtextdata, fontcount);
TOBRA_SAME_FIELD(ttextdata, tplgtextdata, fonts);
TOBRA_SAME_FIELD(ttextdata, tplgtextdata, characters);
TOBRA_SAME_FIELD(ttextdata, tplgtextdata, fontdatasize);
TOBRA_SAME_FIELD(ttextdata, tplgtextdata, area);
TOBRA_SAME_FIELD(ttextdata, tplgtextdata, dynamic);
TOBRA_SAME_FIELD(ttextdata, tplgtextdata, thumbnailsize);
// clang-format on
static_assert(sizeof(timage) == sizeof(tplgimage), "image record size");
// Equal offsets do not settle the stride of an array. If the sizes differed, a module would find
// the first layer and misread the second, so the total size is compared as well.
static_assert(sizeof(tlayer) == sizeof(tplglayer), "layer record size");
static_assert(sizeof(texif) == sizeof(tplgexif) && sizeof(texiftag) == sizeof(tplgexiftag) &&
                  sizeof(tmap) == sizeof(tplgmap) && sizeof(tslice) == sizeof(tplgslice) &&
                  sizeof(tnote) == sizeof(tplgnote) &&
                  sizeof(tliveeffect) == sizeof(tplgliveeffect) &&
                  sizeof(tfontobj) == sizeof(tplgfontobj) &&
                  sizeof(ttextdata) == sizeof(tplgtextdata),
              "records an image owns");
// GetPixel and GetTargetPixel write a whole coloruniv through the module's pointer, and PutPixel
// reads one, so a change of this size would overrun buffers modules have already set aside.
static_assert(sizeof(coloruniv) == 16, "pixel services pass 16-byte colours");

// Value-initialised on purpose: the first reset calls FreePluginParams, which must find a null
// option list and not a stray pointer.
tplginfo plugininfo{};
// Read at each reset and clamped there to 1..pluginmaxside, so a new value reaches modules with
// the next reset and not during a run.
int32_t pluginreadside = pluginmaxside;

void* (*currentpatternhook)() = nullptr;
// The active gradient of the tools below, as modules read it.
void* (*currentgradienthook)() = [] { return static_cast<void*>(ModuleGradient()); };
void (*toolcolorshook)(uint8_t* foreground, uint8_t* background) = nullptr;
void (*pluginaboutboxhook)(const std::string&, const std::string&, const std::string&,
                           const std::string&, const std::string&) = nullptr;
std::string (*profilenamehook)(uint32_t) = nullptr;
// ResetPluginRecord copies this pointer into the record. Swapping it later leaves a record that is
// already set up with the old procedure.
void (*pluginprogressproc)(int32_t done, int32_t total) = HostProgressUpdate;

namespace {

constexpr const char* r_host_pathtoolong =
    "The path is too long:;%s;;A file format module is told at most 255 bytes of folder;and 255 "
    "bytes of file name.";

// Recursive because a caller that holds it around a whole run calls the runner, which takes it
// again on the same thread. A plain mutex would deadlock there.
std::recursive_mutex runlock;

// Only writes to the log. The module learns of the refusal from what the service itself gives
// back: 0, a null block or an unchanged one.
void Refused(const std::string& what) { debuglog("Plugin request refused: " + what); }

// Takes 64 bits so that a wider value is compared as it is, not after being cut to 32 bits. Both 1
// and 16000 pass.
bool ValidSide(int64_t side) { return side >= 1 && side <= pluginmaxside; }

// The image a layer service may work on: an id of the table whose sides
// and pixel layout the model can hold. A reader sets these fields itself
// before it asks for a layer, so they are checked here, every time.
bool LayerableImage(int32_t image, std::string& why) {
  // This test has to come first, since the id is used as an index right after it. Ids start at 1,
  // so 0 is refused too.
  if (image < 1 || image > maximages) {
    why = "image " + std::to_string(image);
    return false;
  }
  const timage& img = images[image];
  if (!ValidSide(img.width) || !ValidSide(img.height)) {
    why = "image side " + std::to_string(img.width) + "x" + std::to_string(img.height);
    return false;
  }
  if (img.channelsize != 1 && img.channelsize != 2 && img.channelsize != 4) {
    why = "channel size " + std::to_string(img.channelsize);
    return false;
  }
  // The stored pixel size must agree with the fields it is made of. Four 1-byte channels without
  // padding give (4 + 0) * 1 = 4; three 2-byte channels with one pad channel give (3 + 1) * 2 = 8.
  // A reader that changes one of these fields must change pixelsize with it before asking for a
  // layer.
  if (img.pixelsize < 1 || img.pixelsize > pluginmaxpixel ||
      img.pixelsize != (img.channels + img.pixelpad) * img.channelsize) {
    why = "pixel size " + std::to_string(img.pixelsize);
    return false;
  }
  return true;
}

int32_t CreateLayerFor(int32_t image, int32_t width, int32_t height, int32_t r, int32_t g,
                       int32_t b, int32_t t);

void AboutBox(const char* title, const char* author, const char* copyright, const char* rights,
              const char* library) {
  // A module may leave a text out: building a std::string from a null pointer is undefined, so
  // null becomes an empty text.
  auto s = [](const char* p) { return std::string(p ? p : ""); };
  debuglog("About " + s(title));
  if (pluginaboutboxhook)
    pluginaboutboxhook(s(title), s(author), s(copyright), s(rights), s(library));
}

// The menu services build a menu with the toolkit's builder: item ids are
// the first id plus the position.
void MenuBegin(int32_t firstid) { NewMenuFrom(firstid); }
void MenuItem(const char* caption, int32_t flags) { AddMenuItem(caption ? caption : "", flags); }
// The submenu has to be a menu built by the same toolkit, such as one an earlier MenuResult gave,
// because the untyped pointer is cast to tmenu without a check.
void SubMenu(const char* caption, void* submenu, int32_t flags) {
  AddSubMenu(caption ? caption : "", static_cast<tmenu*>(submenu), flags);
}
// Fetch the result before the next MenuBegin: the builder has one current menu, and a new one
// takes its place.
void* MenuResult() { return CurrentMenu(); }

// The image model serves images in use; a reader's new image becomes in
// use only after its last row, so the flag is lent for each call. Images
// already in use are not written (an effect's worker may be running).
template <class F>
void WithImage(int32_t image, F call) {
  // An id outside the table skips the call without a word. Read services then leave the module's
  // buffer as it was, and CreateLayerFor returns its initial 0.
  if (image < 1 || image > maximages) return;
  timage& img = images[image];
  if (img.inuse) {
    call();
    return;
  }
  // Taken back right after the call, so the image does not count as in use before the reader sets
  // the flag itself as its last step.
  img.inuse = 1;
  call();
  img.inuse = 0;
}

// The colour arguments are narrowed to bytes, not clamped: 256 becomes 0 and -1 becomes 255. The
// result is 0 when the id is out of range, as well as when CreateLayer gives 0.
int32_t CreateLayerFor(int32_t image, int32_t width, int32_t height, int32_t r, int32_t g,
                       int32_t b, int32_t t) {
  int32_t n = 0;
  WithImage(image, [&] {
    n = CreateLayer(image, width, height, uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(t));
  });
  return n;
}

// The buffer must have room for a full 16-byte coloruniv, whatever the pixel layout of the image.
void GetPixel(int32_t image, int32_t layer, int32_t x, int32_t y, void* colour) {
  WithImage(image,
            [&] { LayerPixelGetPlain(image, layer, x, y, *static_cast<coloruniv*>(colour)); });
}
// Differs from GetPixel in the model routine it calls: LayerPixelGet here, LayerPixelGetPlain
// there. The two are not interchangeable.
void GetTargetPixel(int32_t image, int32_t layer, int32_t x, int32_t y, void* colour) {
  WithImage(image, [&] { LayerPixelGet(image, layer, x, y, *static_cast<coloruniv*>(colour)); });
}
void PutPixel(int32_t image, int32_t layer, int32_t x, int32_t y, const void* colour) {
  // Copied bytewise first, so the module's colour needs no particular alignment. All 16 bytes are
  // read, even for a layout that uses fewer.
  coloruniv c;
  std::memcpy(&c, colour, sizeof c);
  WithImage(image, [&] { TargetPixelPut(image, layer, x, y, c); });
}

// A span a module names is read into or written from its own buffer: a
// span wider than any image is a module fault, not a request to honour.
bool SaneSpan(int32_t x1, int32_t x2) {
  // The difference is taken in 64 bits because the two ends of the int32 range would overflow 32.
  // With a side limit of 16000, x1 = 0 and x2 = 31999 pass while x2 = 32000 is refused. Negative
  // positions are allowed, as a span may begin left of the layer.
  return x1 <= x2 && int64_t(x2) - x1 < int64_t(pluginmaxside) * 2;
}
// A refused span returns without touching the buffer, and there is no result to tell the module
// so. The other row services below behave alike.
void GetRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2, void* buffer) {
  if (SaneSpan(x1, x2)) WithImage(image, [&] { LayerRowGet(image, layer, x1, y, x2, buffer); });
}
void PutRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2, void* buffer) {
  if (SaneSpan(x1, x2)) WithImage(image, [&] { LayerRowPut(image, layer, x1, y, x2, buffer); });
}
void GetMaskRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2, uint8_t* b) {
  if (SaneSpan(x1, x2)) WithImage(image, [&] { LayerMaskRowGet(image, layer, x1, y, x2, b); });
}
void PutMaskRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2, const uint8_t* b) {
  if (SaneSpan(x1, x2)) WithImage(image, [&] { LayerMaskRowPut(image, layer, x1, y, x2, b); });
}
// The selection belongs to the image, so this pair takes no layer number, unlike the mask rows
// above.
void GetSelRow(int32_t image, int32_t x1, int32_t y, int32_t x2, uint8_t* b) {
  if (SaneSpan(x1, x2)) WithImage(image, [&] { SelectionRowGet(image, x1, y, x2, b); });
}
void PutSelRow(int32_t image, int32_t x1, int32_t y, int32_t x2, const uint8_t* b) {
  if (SaneSpan(x1, x2)) WithImage(image, [&] { SelectionRowPut(image, x1, y, x2, b); });
}

// Negative offsets and lengths end here with 0, the same value the other services use for failure.
// A length of zero still goes through to MemoryRead.
int32_t ReadBlock(int32_t handle, int64_t offset, void* buffer, int64_t length) {
  if (length < 0 || offset < 0) return 0;
  return MemoryRead(handle, offset, buffer, length);
}
// The argument order is not that of ReadBlock: the buffer and length come first, then the handle
// and offset.
int32_t WriteBlock(const void* buffer, int64_t length, int32_t handle, int64_t offset) {
  if (length < 0 || offset < 0) return 0;
  return MemoryWrite(buffer, length, handle, offset);
}

}  // namespace

// The lock lasts as long as the returned object. Keep it in a named variable: a discarded result
// unlocks again at the end of the statement.
std::unique_lock<std::recursive_mutex> PluginRunLock() {
  return std::unique_lock<std::recursive_mutex>(runlock);
}

// The length field decides where the text ends, not a terminator, so bytes left over from a longer
// earlier text are not picked up.
std::string PluginText(const tplgstring& field) { return std::string(field.text, field.length); }

bool PluginTextFits(std::string_view text) { return text.size() <= sizeof(tplgstring::text); }

// Control bytes of the path are escaped before it goes into the message, so that a file name
// cannot be taken for the interface's own text codes.
std::string PathTooLongMessage(std::string_view path) {
  return FormatMsgAnsi(r_host_pathtoolong, EscapeControlBytes(path));
}

// On failure the length is zeroed so the field reads as empty. The old characters stay in the
// array, which does no harm as readers go by the length.
bool SetPluginText(tplgstring& field, std::string_view text) {
  if (!PluginTextFits(text)) {
    field.length = 0;
    return false;
  }
  field.length = uint8_t(text.size());
  // An empty string_view may carry a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (!text.empty()) std::memcpy(field.text, text.data(), text.size());
  return true;
}

std::string PluginFolder() { return programfolder + "/Plugins"; }

// The limit itself is still granted: 16000 * 16000 * 4 = 1,024,000,000 bytes. Past it the module
// gets a null block, which it has to test for.
void PluginGetMem(void** block, int64_t size) {
  if (size > pluginmaxheap) {
    Refused("heap block of " + std::to_string(size) + " bytes");
    *block = nullptr;
    return;
  }
  MemAlloc(*block, size);  // 0 or less gives nil
}

// Large module blocks go back to the system on a thread of their own:
// unmapping the tens of megabytes a routine's threads worked in takes
// longer than the rest of its end, which the run's last steps (the restore
// after Esc among them) would wait on otherwise. Only those the C library
// always maps on their own (past its largest mapping threshold, 32 MB):
// a smaller one it keeps for the next run, at once, which is cheaper
// still.
constexpr size_t freeasidebytes = size_t(32) << 20;

// The lock guards both the list and the started flag. The condition variable tells the freeing
// thread that the list is no longer empty.
struct tfreeaside {
  std::mutex lock;
  std::condition_variable ready;
  std::vector<void*> blocks;
  bool started = false;
};
// Never destroyed: the thread may still wait on it at exit.
tfreeaside& freeaside = *new tfreeaside;

// Queues a block for the freeing thread, which is started by the first call and then serves for
// the rest of the process. The caller gives up ownership and must drop its pointer.
void FreeAside(void* block) {
  std::unique_lock<std::mutex> g(freeaside.lock);
  freeaside.blocks.push_back(block);
  if (!freeaside.started) {
    // Set while the lock is held, so two threads releasing their first large blocks together
    // cannot both start a thread.
    freeaside.started = true;
    std::thread([] {
      std::unique_lock<std::mutex> l(freeaside.lock);
      for (;;) {
        // The list is tested before sleeping, so a block queued before this thread first gets here
        // is found although its notification came too early. The test also covers spurious
        // wakeups.
        freeaside.ready.wait(l, [] { return !freeaside.blocks.empty(); });
        std::vector<void*> now;
        // Swapping takes every waiting block at once and leaves the shared list empty, so no block
        // is freed twice.
        now.swap(freeaside.blocks);
        // The slow frees run unlocked; otherwise the next FreeAside would wait for the unmapping
        // that this thread is meant to hide.
        l.unlock();
        for (void* b : now) MemFree(b);
        // The wait above needs the lock held again, and so does its look at the list.
        l.lock();
      }
    }).detach();
  }
  // One wakeup is enough, since a single thread waits and it empties the whole list each time.
  freeaside.ready.notify_one();
}

void PluginFreeMem(void** block) {
  // The size comes from the C library, as the module does not pass one. The usable size may exceed
  // what was asked for but is never less, so a request of exactly 32 MB takes the slow path's
  // thread.
  if (*block && malloc_usable_size(*block) >= freeasidebytes) {
    FreeAside(*block);
    *block = nullptr;
    return;
  }
  MemFree(*block);
}

// There is no result value: after a refused resize the pointer still names a block of the old
// size, so a module must not assume that the new size was granted.
void PluginReallocMem(void** block, int64_t oldsize, int64_t newsize) {
  // A refused resize leaves the block as it was: the module keeps what it had.
  if (newsize > pluginmaxheap) {
    Refused("heap block of " + std::to_string(newsize) + " bytes");
    return;
  }
  MemRealloc(*block, oldsize, newsize);
}

// Returns 1 with a handle, or 0 with the handle zeroed. A row may have up to 16000 * 16 = 256,000
// bytes. The limit on the total follows the row length: rows of 4000 bytes allow 64,000,000 bytes,
// and the widest rows 4,096,000,000, which is why the product is formed in 64 bits.
int32_t PluginAllocBlock(int32_t* handle, int64_t total, int32_t rowlength) {
  *handle = 0;
  // One row holds at most a 16000-pixel row of the widest layout, and a
  // block at most 16000 of them.
  if (rowlength < 1 || rowlength > pluginmaxside * pluginmaxpixel || total < 1 ||
      total > int64_t(rowlength) * pluginmaxside) {
    Refused("memory block of " + std::to_string(total) + " bytes in rows of " +
            std::to_string(rowlength));
    return 0;
  }
  // A local receives the new handle, so the module's own stays 0 if AllocateMemory fails.
  int32_t h = 0;
  if (!AllocateMemory(h, total, rowlength)) return 0;
  *handle = h;
  return 1;
}

void PluginFreeBlock(int32_t* handle) { DeallocateMemory(*handle); }

// Makes a layer of the image's own size with all four colour values at 255. The image check comes
// before its sides are read from the table, because the id is not known to be in range until then.
int32_t PluginNewLayer(int32_t image) {
  std::string why;
  if (!LayerableImage(image, why)) {
    Refused("new layer: " + why);
    return 0;
  }
  return CreateLayerFor(image, images[image].width, images[image].height, 255, 255, 255, 255);
}

int32_t PluginCreateLayer(int32_t image, int32_t width, int32_t height, int32_t r, int32_t g,
                          int32_t b, int32_t t) {
  std::string why;
  if (!LayerableImage(image, why)) {
    Refused("layer: " + why);
    return 0;
  }
  // Both sides at -1 ask for a layer without pixels and skip the side check. A single -1, as in -1
  // x 100, is refused like any other bad side.
  const bool nopixels = width == -1 && height == -1;
  if (!nopixels && (!ValidSide(width) || !ValidSide(height))) {
    Refused("layer side " + std::to_string(width) + "x" + std::to_string(height));
    return 0;
  }
  return CreateLayerFor(image, width, height, r, g, b, t);
}

void BlendPixelOver(int32_t r1, int32_t g1, int32_t b1, int32_t t1, int32_t r2, int32_t g2,
                    int32_t b2, int32_t t2, int32_t* r, int32_t* g, int32_t* b, int32_t* t) {
  // Clamping must come before the values become bytes: 300 turns into 255 here, where plain
  // narrowing would give 44, and -5 turns into 0.
  auto clamp = [](int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
  uint8_t rr, gg, bb, tt;
  CompositeRGBTB(clamp(r1), clamp(g1), clamp(b1), clamp(t1), clamp(r2), clamp(g2), clamp(b2),
                 clamp(t2), rr, gg, bb, tt);
  *r = rr;
  *g = gg;
  *b = bb;
  *t = tt;
}

// The record's merged reader: the image's own, which reads the clone
// copy, the composite or the first layer.
void HostMergedRead(int32_t image, int64_t offset, void* buffer, int64_t length) {
  // Goes straight to the image model: neither the checks of the layer services nor the lent in-use
  // flag apply here.
  ImageMergedRead(image, offset, buffer, length);
}

// The buffer must hold 256 bytes: up to 255 of the path and the terminator. Without a hook, or
// with a longer path, the module gets an empty string.
void PluginProfileName(uint32_t profile, char* name) {
  const std::string s = profilenamehook ? profilenamehook(profile) : std::string();
  const size_t n = s.size() > 255 ? 0 : s.size();  // a path that does not fit is no path
  std::memcpy(name, s.data(), n);
  name[n] = 0;
}

int32_t PrepareReadImage() {
  const int32_t id = FindFreeImageSlot();
  if (!id) return 0;
  timage& img = images[id];
  // Clears without freeing, so the slot must own nothing by now. The zeroed in-use flag, layer
  // count and layer pointer let the open command tell afterwards whether the module really
  // delivered an image. The defaults below have to follow this line.
  std::memset(static_cast<void*>(&img), 0, sizeof img);
  img.colormode = colormodergb;
  img.channels = 4;
  img.channelsize = 1;
  // Matches (4 channels + 0 pad) * 1 byte, as LayerableImage demands. Width and height are still
  // 0, so layer requests are refused until the reader sets them.
  img.pixelsize = 4;
  img.resolutionx = img.resolutiony = 72.0f;
  for (auto& v : img.channelvisible) v = 1;
  // Set to -1 because the cleared value 0 would be a valid pixel position.
  img.hotspotx = img.hotspoty = -1;
  img.markerx = img.markery = -1;
  img.exposure = img.shownexposure = 1.0f;
  return id;
}

// The value arrays go first, since their pointers are stored in the item array freed after them.
// Count and pointer are cleared at the end, so a second call finds nothing to free.
void FreePluginParams(tplginfo& info) {
  if (info.params) {
    for (int32_t i = info.paramcount - 1; i >= 0; --i) MemFree(info.params[i].values);
    MemFree(info.params);
  }
  info.paramcount = 0;
  info.params = nullptr;
}

void ClearPluginParameters() {
  debuglog("ClearPluginParameters");
  ResetPluginRecord(plugininfo);
}

// The record must be zero-initialised or have been reset before, because its option list is freed
// first. Fields for a single run, such as the thumbnail request or a replaced progress procedure,
// are to be set after this call, which would overwrite them.
void ResetPluginRecord(tplginfo& r) {
  FreePluginParams(r);
  r.version = TOBRA_API_VERSION;
  r.abisize = sizeof(tplginfo);
  // A setting of 0 becomes 1 and one of 20000 becomes 16000, so a module is never told a side that
  // the layer services would refuse.
  r.maxside = std::clamp(pluginreadside, 1, pluginmaxside);
  // The tools' pattern, gradient and colours are the GUI thread's: a
  // worker's run (a read by the image browser's loader) gets none of them.
  const bool gui = !IsImageWorkerThread();
  r.pattern = gui && currentpatternhook ? currentpatternhook() : nullptr;
  r.gradient = gui && currentgradienthook ? currentgradienthook() : nullptr;
  // The module's array begins at image 1, so image n is its element n - 1. The services still take
  // n itself.
  r.images = &images[1];
  // Bits rounded up to whole bytes: 15 gives 22 / 8 = 2, 24 gives 31 / 8 = 3 and 32 gives 39 / 8 =
  // 4. An unset depth gives 0.
  r.screenbpp = screendepth > 0 ? uint32_t((screendepth + 7) / 8) : 0;
  r.screen = screensurface;
  r.progressproc = pluginprogressproc;
  r.getpixel = GetPixel;
  r.gettargetpixel = GetTargetPixel;
  r.putpixel = PutPixel;
  r.getrow = GetRow;
  r.putrow = PutRow;
  r.getmaskrow = GetMaskRow;
  r.putmaskrow = PutMaskRow;
  r.getselrow = GetSelRow;
  r.putselrow = PutSelRow;
  r.reserved = ~uintptr_t(0);
  r.freeblock = PluginFreeBlock;
  r.readblock = ReadBlock;
  r.writeblock = WriteBlock;
  r.blendpixel = BlendPixelOver;
  r.startworker = RunWorkerInline;
  r.newlayer = PluginNewLayer;
  r.createlayer = PluginCreateLayer;
  r.aboutbox = AboutBox;
  r.allocblock = PluginAllocBlock;
  r.getmem = PluginGetMem;
  r.freemem = PluginFreeMem;
  r.reallocmem = PluginReallocMem;
  r.streamseek = MemoryStream_Seek;
  r.streamread = MemoryStream_Read;
  r.streamwrite = MemoryStream_Write;
  r.streamdone = MemoryStream_Done;
  r.menubegin = MenuBegin;
  r.menuadditem = MenuItem;
  r.menuaddsubmenu = SubMenu;
  r.menuresult = MenuResult;
  r.profilename = PluginProfileName;
  r.mergedread = HostMergedRead;
  r.colread1 = MemoryColumnRead1;
  r.colread2 = MemoryColumnRead2;
  r.colread4 = MemoryColumnRead4;
  r.colread8 = MemoryColumnRead8;
  r.colread16 = MemoryColumnRead16;
  r.colwrite1 = MemoryColumnWrite1;
  r.colwrite2 = MemoryColumnWrite2;
  r.colwrite4 = MemoryColumnWrite4;
  r.colwrite8 = MemoryColumnWrite8;
  r.colwrite16 = MemoryColumnWrite16;
  // The bytes not listed are zero. These defaults, black and white, stay when no hook is set or a
  // worker thread does the reset.
  uint8_t fg[16] = {0, 0, 0, 0}, bg[16] = {255, 255, 255, 0};
  if (gui && toolcolorshook) toolcolorshook(fg, bg);
  std::memcpy(r.color1, fg, 16);
  std::memcpy(r.color2, bg, 16);
  // Starts as success: the open command takes 0 as failure, so a module has to clear it only when
  // something goes wrong. The atomic stores are for fields that may be touched from another thread
  // while a module works.
  std::atomic_ref<int32_t>(r.status).store(1);
  r.synchronous = 0;
  // Without this, a run after a cancelled one would stop at once, and the open command would take
  // the old flag for a quit.
  std::atomic_ref<int32_t>(r.cancel).store(0);
  r.errortext.length = 0;
  std::atomic_ref<int32_t>(r.progress).store(0);
  std::atomic_ref<int32_t>(r.progressmax).store(100);
  std::atomic_ref<int32_t>(r.donex1).store(-1);
  std::atomic_ref<int32_t>(r.doney1).store(-1);
  std::atomic_ref<int32_t>(r.donex2).store(-1);
  std::atomic_ref<int32_t>(r.doney2).store(-1);
  r.scale = 1;
  // A full size of 0 means that the module reported none, and the open command then skips its
  // early size check. Values left from the previous file would wrongly refuse this one.
  r.thumbnail = r.thumbwidth = r.thumbheight = r.fullwidth = r.fullheight = 0;
  r.warningtext.length = 0;
  r.dialogtext.length = 0;
  // The results are ignored on purpose for these folders: one longer than the field arrives empty,
  // not cut to a different path.
  SetPluginText(r.programfolder, programfolder);
  SetPluginText(r.pluginfolder, PluginFolder());
  SetPluginText(r.tempfolder, GetTempFolder());
  r.mainwindow = 0;
  r.slice = 0;
  SetPluginText(r.logfile, DebugLogPath());
}

}  // namespace tobra
