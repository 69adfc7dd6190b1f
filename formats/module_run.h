// What every format module takes from the host record when a read or write
// arrives: the file's folder and name and the image it works on.
#pragma once
#include <cstdint>
#include <string>

#include "plugins/sdk/tobra_sdk.h"

namespace tobra {

struct tmodulerun {
  std::string folder, filename;
  int32_t image = 0;
  std::string Path() const { return folder + "/" + filename; }
};

// The run of module instance n of the host record the module was given.
inline tmodulerun TakeModuleRun(const tplgsdk& sdk, int32_t n) {
  tmodulerun run;
  char text[256];
  PluginGetStr(&sdk.instance[n]->folder, text);
  run.folder = text;
  PluginGetStr(&sdk.instance[n]->filename, text);
  run.filename = text;
  run.image = sdk.instance[n]->image;
  return run;
}

// The size of the picture in the file, as its header gives it: the host
// refuses a picture beyond its limits with its own message.
inline void ReportFileSize(const tplgsdk& sdk, int32_t n, uint64_t width, uint64_t height) {
  tplginfo* r = sdk.instance[n];
  if (!r) return;
  r->fullwidth = int32_t(width > 0x7FFFFFFF ? 0x7FFFFFFF : width);
  r->fullheight = int32_t(height > 0x7FFFFFFF ? 0x7FFFFFFF : height);
}

}  // namespace tobra
