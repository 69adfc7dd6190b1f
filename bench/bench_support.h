// What several benchmarks share: a scratch folder and the memory store, a
// drawing target of the screen's kind and a file read through its format
// module as the host runs it. Inline, so a
// benchmark links only the libraries of what it calls.
#pragma once
#include <SDL/SDL.h>

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "image/memory.h"
#include "platform/core/caspeno_tables.h"

#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"

namespace tobra {

// This run's scratch folder, made on the first call: the store's swap file
// and the benchmarks' own files go there, never into a shared /tmp.
inline const std::string& BenchScratchFolder() {
  static const std::string folder = [] {
    char tmpl[] = "/tmp/tobra-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    setenv("TMPDIR", tmpl, 1);
    setenv("XDG_DATA_HOME", tmpl, 1);
    return std::string(tmpl);
  }();
  return folder;
}

// The memory store with a budget of budgetmb and the blend tables; a later
// call starts the store again with its new budget.
inline void StartBenchStore(int32_t budgetmb) {
  BenchScratchFolder();
  MemoryUnitInit();
  MaxMemoryUse = budgetmb;
  if (CreateSwapFile() != 1) std::abort();
  InitBlendTables();
  PrecalcMulTables();
}

// A 32-bit surface in the composite's channel order as the screen and the
// drawing target, made once; later calls keep the first one.
inline void StartBenchScreen(int32_t width, int32_t height) {
  static SDL_Surface* s = nullptr;
  if (s) return;
  s = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  const tscreenformat f = DeriveScreenFormat(s->format);
  screendepth = f.depth;
  IsRGB = f.isrgb;
  IsRGBEndian = f.isrgbendian;
  screensurface = s;
  bytesperpixel = 0;
  SetDrawRoutines();
  SetDrawTarget(s);
}

// Reads folder/file through format (an index of the filter table) into a
// new slot, reduced to about thumbnail pixels when thumbnail > 0. The slot,
// 0 when none is free; the caller holding PluginRunLock reads the status.
inline int32_t ReadThroughModule(int32_t format, const std::string& folder, const std::string& file,
                                 int32_t thumbnail = 0) {
  auto lock = PluginRunLock();
  const int32_t image = PrepareReadImage();
  if (!image) return 0;
  ClearPluginParameters();
  plugininfo.image = image;
  plugininfo.operation = plgopread;
  plugininfo.thumbnail = thumbnail > 0;
  plugininfo.thumbwidth = plugininfo.thumbheight = thumbnail;
  SetPluginText(plugininfo.folder, folder);
  SetPluginText(plugininfo.filename, file);
  runnernumber = filters[format]->number;
  runplugin(filters[format]->id);
  plugininfo.thumbnail = 0;
  return image;
}

}  // namespace tobra
