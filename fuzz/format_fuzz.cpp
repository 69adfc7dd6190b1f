#include "fuzz/format_fuzz.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/formats.h"
#include "image/image.h"
#include "image/memory.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_files.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"

namespace tobra {

void FuzzFormatFile(const uint8_t* data, size_t size, const char* ending) {
  static const std::string folder = [] {
    MemoryUnitInit();
    CreateSwapFile();
    InitBlendTables();
    PrecalcMulTables();
    ImageUnitInit();
    FormatsInit();
    add_static();
    // The readers refuse a larger picture at its header: a 100-byte file
    // may declare 16000 x 16000, and filling that canvas would take the
    // run's time from the decoders. TOBRA_FUZZ_SIDE sets another bound
    // (fuzz/run's shorter pass at the host's own 16000).
    const char* side = std::getenv("TOBRA_FUZZ_SIDE");
    pluginreadside = side ? std::clamp(std::atoi(side), 1, pluginmaxside) : 2048;
    return GetTempFolder();
  }();
  const std::string name = "fuzz-" + std::to_string(getpid()) + ending;
  FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
  if (!f) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  const int32_t format = FindFormatForFile(name);
  const int32_t image = PrepareReadImage();
  if (format && image) {
    ClearPluginParameters();
    plugininfo.image = image;
    plugininfo.operation = plgopread;
    SetPluginText(plugininfo.folder, folder);
    SetPluginText(plugininfo.filename, name);
    runnernumber = filters[format]->number;
    runplugin(filters[format]->id);
  }
  if (image) DestroyImage(image);
  messagequeue.clear();
  std::remove((folder + "/" + name).c_str());
}

}  // namespace tobra
