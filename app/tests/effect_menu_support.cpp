/*
 * Runs effects and turns their results into bytes that tests can compare. Layers are read and
 * written as flat vectors, row after row without gaps, so images of one size and layout compare
 * with ==. Categories, effects and menu rows are looked up in the live tables, giving 0 or an
 * empty result for no match. A menu run is driven to its end turn by turn; the reference run calls
 * the module directly.
 */
#include "app/tests/effect_menu_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/menus_effects.h"
#include "image/image.h"
#include "plugins/effecthost.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"

namespace tobra::testing {

std::vector<uint8_t> Pixels(int32_t image, int32_t layer) {
  const timage& img = images[image];
  if (layer == 0) layer = img.currentlayer;
  const size_t row = size_t(img.width) * size_t(img.pixelsize);
  std::vector<uint8_t> out(row * size_t(img.height));
  for (int32_t y = 0; y < img.height; ++y)
    LayerTargetRowGet(image, layer, editpixels, 0, y, img.width - 1, out.data() + row * size_t(y));
  return out;
}

std::vector<uint8_t> AllLayers(int32_t image) {
  std::vector<uint8_t> out;
  for (int32_t l = 1; l <= images[image].layercount; ++l) {
    const std::vector<uint8_t> one = Pixels(image, l);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

void PutPixels(int32_t image, const std::vector<uint8_t>& pixels) {
  const timage& img = images[image];
  const size_t row = size_t(img.width) * size_t(img.pixelsize);
  // A vector too short for the image writes nothing, rather than being read past its end.
  if (pixels.size() < row * size_t(img.height)) return;
  std::vector<uint8_t> buffer(row);
  for (int32_t y = 0; y < img.height; ++y) {
    std::copy_n(pixels.begin() + std::ptrdiff_t(row * size_t(y)), row, buffer.begin());
    LayerTargetRowPut(image, img.currentlayer, editpixels, 0, 0, y, img.width - 1, buffer.data());
  }
}

void FillNoise(int32_t image) {
  const timage& img = images[image];
  std::vector<uint8_t> row(size_t(img.width) * 4);
  // The fixed seed makes the noise repeatable. Every fourth byte stays 0 for opaque, so the image
  // must have four bytes a pixel.
  uint32_t seed = 77;
  for (int32_t y = 0; y < img.height; ++y) {
    for (size_t i = 0; i < row.size(); ++i)
      row[i] = i % 4 == 3 ? 0 : uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    LayerRowPut(image, 1, 0, y, img.width - 1, row.data());
  }
}

void FinishRun(int32_t image) {
  // At 200 microseconds or more a turn, the bound allows at least 20 seconds before the assertion
  // below fails.
  for (int32_t turn = 0; turn < 100000 && runningeffects[image].running; ++turn) {
    ThreadEffects();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_EQ(runningeffects[image].running.load(), 0);
}

int32_t CategoryPlace(const std::string& name) {
  const std::vector<teffectcategory> c = GroupEffects();
  for (size_t i = 0; i < c.size(); ++i)
    if (c[i].name == name) return int32_t(i) + 1;
  return 0;
}

std::vector<int32_t> CategoryEffects(const std::string& name) {
  const int32_t place = CategoryPlace(name);
  return place ? GroupEffects()[size_t(place - 1)].effects : std::vector<int32_t>();
}

int32_t MenuIdOf(const tmenutable& table, int32_t effect) {
  for (size_t i = 0; i < table.rowcount; ++i)
    if (table.rows[i].argument == effect && table.rows[i].command != nullptr &&
        std::string(table.rows[i].command) == "runeffect")
      return table.rows[i].id;
  return 0;
}

std::string EffectIdOf(const std::string& name) {
  for (int32_t i = 1; i <= effectcount; ++i)
    if (effects[i]->name == name) return effects[i]->id.substr(1);
  return std::string();
}

void RunAtDefaults(int32_t e, int32_t image) {
  auto lock = PluginRunLock();
  tplginfo info{};
  ClearPluginParameters();
  info = plugininfo;
  // With the global pointer cleared, info is the list's one owner and the list is freed once, at
  // the end.
  plugininfo.params = nullptr;
  plugininfo.paramcount = 0;
  info.image = image;
  info.x1 = info.y1 = 0;
  info.x2 = images[image].width - 1;
  info.y2 = images[image].height - 1;
  runnernumber = effects[e]->number;
  // The first call sets up the parameters with their defaults in info, the second runs the effect
  // with them, so the order matters.
  info.operation = plgopparams;
  runpluginwith(effects[e]->id, info);
  info.operation = plgopeffect;
  runpluginwith(effects[e]->id, info);
  FreePluginParams(info);
}

}  // namespace tobra::testing
