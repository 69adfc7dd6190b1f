/*
 * Fills images with repeatable noise, sends effects through the host record and reads the layer
 * back as plain bytes to compare. A run goes through the plugin runner twice with one record:
 * first for the parameter list, then for the effect, with the caller's edits in between. That
 * record keeps the list it was given until the next request or the fixture's teardown frees it.
 * Modules are registered on the first id lookup, so a lookup has to come before the effect table
 * is read.
 */
#include "effects/tests/effect_support.h"

#include <cmath>
#include <cstring>
#include <string>

#include "effects/effectmodule.h"
#include "effects/effects.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/memory.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"

namespace tobra::testing {

// Registers only while the table is empty, so later calls just search. An unknown name gives an
// empty string.
std::string EffectId(const std::string& name) {
  if (effectcount == 0) {
    compiledmodules.clear();
    EffectsInit();
    add_static();
  }
  for (int32_t i = 1; i <= effectcount; ++i)
    if (effects[i]->name == name) return effects[i]->id;
  return std::string();
}

int32_t NoiseImage(int32_t width, int32_t height, int32_t mode, uint32_t seed, bool opaque) {
  const int32_t id = CreateImage(width, height, "noise", 72.0f, 2, mode);
  if (!id) return 0;
  const timage& img = images[id];
  const tpixellayout& l = pixellayouts[PixelLayoutIndex(img.colormode, img.channelsize)];
  std::vector<uint8_t> row(size_t(width) * l.pixelsize);
  // The low bits of such a generator repeat after few draws, so the lowest eight are dropped.
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = row.data() + size_t(x) * l.pixelsize;
      for (int32_t c = 0; c < l.colours; ++c) {
        if (l.channelsize == 4) {
          // The remainder is 0 to 1999, so the float runs from -0.5 to 1.499 and also covers
          // values outside 0..1.
          const float f = float(next() % 2000) / 1000.0f - 0.5f;
          std::memcpy(p + 4 * c, &f, 4);
        } else {
          p[c] = uint8_t(next());
        }
      }
      // Transparency 0 is opaque. An opaque image skips this draw, so from the second pixel on its
      // colours differ from those of a non-opaque image with the same seed.
      p[l.transparency] = opaque ? 0 : uint8_t(next());
    }
    LayerRowPut(id, 1, 0, y, width - 1, row.data());
  }
  return id;
}

std::vector<uint8_t> LayerBytes(int32_t image) {
  const timage& img = images[image];
  std::vector<uint8_t> out(size_t(img.width) * img.height * img.pixelsize);
  for (int32_t y = 0; y < img.height; ++y)
    LayerRowGet(image, img.currentlayer, 0, y, img.width - 1,
                out.data() + size_t(y) * img.width * img.pixelsize);
  return out;
}

void ExpectEffectRows(const std::vector<std::string>& names, const std::vector<int32_t>& flags,
                      const std::vector<std::string>& categories) {
  ASSERT_EQ(flags.size(), names.size());
  ASSERT_TRUE(categories.size() == 1 || categories.size() == names.size());
  // Called only to have the modules registered; the result is not needed.
  EffectId("");
  for (size_t i = 0; i < names.size(); ++i) {
    const int32_t e = FindEffectById(EffectId(names[i]).substr(1));
    ASSERT_NE(e, 0) << names[i];
    EXPECT_EQ(effects[e]->number, int32_t(i + 1)) << names[i];
    EXPECT_EQ(effects[e]->flags, flags[i]) << names[i];
    EXPECT_EQ(effects[e]->category, categories[categories.size() == 1 ? 0 : i]) << names[i];
  }
}

void AddLayerMask(int32_t image, const std::function<uint8_t(int32_t, int32_t)>& value) {
  tlayer& l = images[image].layers[0];
  // A refused allocation leaves both mask switches untouched.
  if (!AllocateMemory(l.mask, int64_t(l.width) * l.height, l.width)) return;
  std::vector<uint8_t> row(size_t(l.width));
  for (int32_t y = 0; y < l.height; ++y) {
    for (int32_t x = 0; x < l.width; ++x) row[size_t(x)] = value(x, y);
    MemoryWrite(row.data(), l.width, l.mask, int64_t(y) * l.width);
  }
  l.maskpresent = l.maskenabled = 1;
}

void SetValue(tplginfo& info, int32_t index, int32_t value) {
  // An index past the list, or an entry without values, changes nothing.
  if (index < info.paramcount && info.params[index].count > 0)
    info.params[index].values[0].i = value;
}

void AskForList(tplginfo& info, const std::string& id, int32_t image,
                const std::function<void(tplginfo&)>& prepare) {
  ClearPluginParameters();
  // The old list must go before the copy below overwrites the only pointer to it here.
  FreePluginParams(info);
  info = plugininfo;
  plugininfo.params = nullptr;  // the list is the effect record's from here
  plugininfo.paramcount = 0;
  info.image = image;
  // Runs after the copy, which would wipe its changes, and before the operation is set, which it
  // therefore cannot alter.
  if (prepare) prepare(info);
  const int32_t e = FindEffectById(id.substr(1));
  runnernumber = e ? effects[e]->number : 0;
  info.operation = plgopparams;
  runpluginwith(id, info);
}

void RunEffect(tplginfo& info, const std::string& id, int32_t image, int32_t x1, int32_t y1,
               int32_t x2, int32_t y2, const std::function<void(tplginfo&)>& change) {
  // One lock spans both calls, so no other holder of it can run between the list request and the
  // effect.
  auto lock = PluginRunLock();
  AskForList(info, id, image, [&](tplginfo& r) {
    r.x1 = x1;
    r.y1 = y1;
    r.x2 = x2;
    r.y2 = y2;
  });
  // The list exists only now; edited any earlier, SetValue would find no entries.
  if (change) change(info);
  info.operation = plgopeffect;
  runpluginwith(id, info);
}

void RefuseMemory(void** block, int64_t) { *block = nullptr; }
int32_t RefuseBlock(int32_t* handle, int64_t, int32_t) {
  *handle = 0;
  return 0;
}

trefusedrun RunRefusingMemory(tplginfo& info, const std::string& name, bool heap,
                              const std::function<void(tplginfo&)>& change) {
  const int32_t image = NoiseImage(30, 20, colormodergb, 3);
  const std::vector<uint8_t> before = LayerBytes(image);
  messagequeue.clear();
  // The refusing procedures go in after the list request, so only the effect call meets them.
  RunEffect(info, EffectId(name), image, 0, 0, 29, 19, [&](tplginfo& r) {
    if (change) change(r);
    if (heap) r.getmem = RefuseMemory;
    else r.allocblock = RefuseBlock;
  });
  trefusedrun out;
  out.unchanged = LayerBytes(image) == before;
  if (!messagequeue.empty()) out.message = messagequeue.back();
  DestroyImage(image);
  return out;
}

// Four bytes make a pixel: at width 30, index 250 is pixel 62, reported as (2, 2) byte 2.
std::string FirstDifference(const tpixels& a, const tpixels& b, int32_t width) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i])
      return "pixel (" + std::to_string(i / 4 % width) + ", " + std::to_string(i / 4 / width) +
             ") byte " + std::to_string(i % 4) + ": " + std::to_string(a[i]) + " against " +
             std::to_string(b[i]);
  return a.size() == b.size() ? "" : "sizes differ";
}

void Blend(uint8_t* p, int32_t r, int32_t g, int32_t b, int32_t t) {
  int32_t rr, gg, bb, tt;
  BlendPixelOver(p[0], p[1], p[2], p[3], r, g, b, t, &rr, &gg, &bb, &tt);
  p[0] = uint8_t(rr), p[1] = uint8_t(gg), p[2] = uint8_t(bb), p[3] = uint8_t(tt);
}

// Halves go to the even neighbour in the default rounding mode: 50 gives 127.5 and so 128, 30
// gives 76.5 and so 76.
int32_t ToByte(int32_t percent) { return int32_t(std::nearbyint(percent * 255 / 100.0)); }

void EffectModuleFixture::TearDown() {
  FreePluginParams(info);
  effectthreads = 0;
  PluginHostFixture::TearDown();
}

tpixels EffectModuleFixture::Run(const std::string& name, const trect& r,
                                 const std::function<void(tplginfo&)>& change,
                                 const std::function<void(int32_t)>& prepare) {
  image = NoiseImage(width, height, colormodergb, noise, opaque);
  if (!image) {
    // ASSERT macros need a void function, so the failure is added by hand and an empty layer
    // returned.
    ADD_FAILURE() << "no noise image for " << name;
    return {};
  }
  if (prepare) prepare(image);
  before = LayerBytes(image);
  // Set again for each run, so that repeated runs draw the same numbers; a negative seedmodule
  // leaves the generators alone.
  if (seedmodule >= 0) effectstates[seedmodule].sdk.seed = moduleseed;
  RunEffect(info, EffectId(name), image, r.x1, r.y1, r.x2, r.y2, change);
  // The bytes are copied out before the image goes; afterwards the member image still holds the
  // old id.
  tpixels after = LayerBytes(image);
  DestroyImage(image);
  return after;
}

bool SelectEveryPixel(int32_t image, const std::function<uint8_t(int32_t x, int32_t y)>& byte) {
  timage& img = images[image];
  img.hasselection = 1;
  // The selection starts at the image's origin, so the row and column given to byte are image
  // coordinates as well.
  img.selx = img.sely = 0;
  img.selwidth = img.width, img.selheight = img.height;
  if (AllocateMemory(img.selection, int64_t(img.width) * img.height, img.width) != 1) return false;
  std::vector<uint8_t> row(size_t(img.width));
  for (int32_t y = 0; y < img.height; ++y) {
    for (int32_t x = 0; x < img.width; ++x) row[size_t(x)] = byte(x, y);
    SelectionRowPut(image, 0, y, img.width - 1, row.data());
  }
  return true;
}

}  // namespace tobra::testing
