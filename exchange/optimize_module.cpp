// The optimiser's runs of a slice's format module on the memory stream.
#include <algorithm>

#include "exchange/optimize.h"
#include "image/image.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"
#include "system/params.h"
#include "system/progress.h"

namespace tobra {

// Runs the slice's module on the memory stream: operation 129 writes (the
// size), 128 reads back what a lossy encoder left of the picture.
bool RunSliceModule(int32_t image, int32_t number, const tslice& s, const tfilter& f,
                    int32_t operation) {
  auto lock = PluginRunLock();
  ClearPluginParameters();
  plugininfo.image = image;
  plugininfo.paramcount = 0;
  if (s.settings.params && s.settings.paramcount > 0) {
    const int32_t count = std::min(s.settings.paramcount, paramstorerecords);
    ParametersSave(s.settings.params, count, plugininfo.params, "optimize");
    plugininfo.paramcount = count;
  }
  plugininfo.operation = operation;
  plugininfo.x1 = s.x1, plugininfo.y1 = s.y1, plugininfo.x2 = s.x2, plugininfo.y2 = s.y2;
  plugininfo.slice = number;
  runnernumber = f.number;
  // Measuring a slice is no save: a module that marks what it wrote as
  // saved must not clear the image's modified flag.
  const int32_t modified = images[image].modified;
  runplugin(PluginFolder() + "/" + f.id);
  images[image].modified = modified;
  RefreshStatusBar();
  return plugininfo.status != 0;
}

}  // namespace tobra
