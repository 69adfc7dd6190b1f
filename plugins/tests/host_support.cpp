/*
 * Brings up the global state that plug-in runs depend on, and drives modules through it the way a
 * test needs. Both run helpers take the run lock, reset the shared record plugininfo, fill in the
 * call and pass control to runplugin, then read the outcome from the same record and the image
 * slot. The reset has to come before the fields are filled, because it also restores the status
 * and empties the option list.
 */
#include "plugins/tests/host_support.h"

#include <unistd.h>

#include <filesystem>

#include "helpers/colorops.h"
#include "image/image.h"
#include "image/memory.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_files.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"

namespace tobra::testing {

void PluginHostFixture::SetUp() {
  char tmpl[512];
  std::snprintf(tmpl, sizeof tmpl, "%s/plugins-XXXXXX", GetTempFolder().c_str());
  // mkdtemp replaces the X characters in place, so the template must be a writable array and is
  // copied to folder only afterwards.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  folder = tmpl;
  MemoryUnitInit();
  ASSERT_EQ(CreateSwapFile(), 1);
  InitBlendTables();
  PrecalcMulTables();
  ImageUnitInit();
  ClearModuleTables();
  messagequeue.clear();
  ClearPluginParameters();
}

void PluginHostFixture::TearDown() {
  // A slot can hold layers without being marked in use, as after a read that broke off, so either
  // sign is enough to free it.
  for (int32_t i = 1; i <= maximages; ++i)
    if (images[i].inuse || images[i].layercount) DestroyImage(i);
  FreePluginParams(plugininfo);
  ClearModuleTables();
  messagequeue.clear();
  ShutdownMemoryEngine();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

int32_t OpenThroughModule(const std::string& id, int32_t number, const std::string& folder,
                          const std::string& file) {
  auto lock = PluginRunLock();
  const int32_t image = PrepareReadImage();
  if (!image) return 0;
  ClearPluginParameters();
  plugininfo.image = image;
  plugininfo.operation = plgopread;
  SetPluginText(plugininfo.folder, folder);
  SetPluginText(plugininfo.filename, file);
  runnernumber = number;
  runplugin(PluginFolder() + "/" + id);
  if (!images[image].inuse || images[image].layercount < 1 || !plugininfo.status) {
    DestroyImage(image);
    return 0;
  }
  return image;
}

bool SaveThroughModule(const std::string& id, int32_t number, int32_t image,
                       const std::string& folder, const std::string& file, int32_t count,
                       const std::function<void()>& options) {
  auto lock = PluginRunLock();
  ClearPluginParameters();
  plugininfo.image = image;
  plugininfo.operation = plgopparams;
  runnernumber = number;
  // The id goes to runplugin unchanged here, whereas OpenThroughModule puts the plug-in folder in
  // front.
  runplugin(id);
  if (plugininfo.paramcount != count) return false;
  options();
  // The record is not reset between the two runs, so the options just changed reach the write.
  plugininfo.operation = plgopwrite;
  plugininfo.x1 = plugininfo.y1 = 0;
  plugininfo.x2 = images[image].width - 1;
  plugininfo.y2 = images[image].height - 1;
  SetPluginText(plugininfo.folder, folder);
  SetPluginText(plugininfo.filename, file);
  runplugin(id);
  return plugininfo.status != 0;
}

std::vector<uint8_t> LayerPixels(int32_t image, int32_t layer) {
  const timage& img = images[image];
  std::vector<uint8_t> out(size_t(img.width) * img.height * 4);
  for (int32_t y = 0; y < img.height; ++y)
    LayerRowGet(image, layer, 0, y, img.width - 1, out.data() + size_t(y) * img.width * 4);
  return out;
}

}  // namespace tobra::testing
