#include "plugins/brushfxlib.h"

#include <cstring>
#include <string>

#include "platform/core/os_files.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "plugins/host.h"
#include "plugins/runner.h"
#include "plugins/sdk/tobra_sdk.h"
#include "tools/brushfx.h"
#include "tools/stroke.h"

namespace tobra {

namespace {

// Each type's own copy of the host record, kept between strokes.
tplginfo instances[maxbrushfx + 1];

void Tell(const std::string& text) { ToolMessage(text); }

std::string Translated(const char* text) { return std::string(TranslateMessage(text)); }

void LoadingFailed(const std::string& library) {
  std::string text = Translated("There was an error loading library \"%s\"");
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, library);
  Tell(text);
}

// The library's path in the first trusted folder that holds it; "" for a
// name that is not a plain file name.
std::string LibraryPath(const std::string& library) {
  if (library.empty() || library.size() > 255 || library.find('/') != std::string::npos ||
      library.find("..") != std::string::npos)
    return "";
  for (const std::string& folder : TrustedPluginFolders()) {
    const std::string path = folder + "/" + library;
    if (FileExists(path)) return path;
  }
  return "";
}

void LoadBrushLibrary(const std::string& library, int32_t number) {
  const std::string path = LibraryPath(library);
  tplgqueryproc query = nullptr;
  void* module = path.empty() ? nullptr : LoadModuleLibrary(path, query);
  if (module == nullptr) {
    LoadingFailed(library);
    return;
  }
  int32_t count = 0;
  tplgdata* first = nullptr;
  if (query != nullptr) query(&count, &first);
  // The entry's number must name one of the library's own descriptors.
  if (first == nullptr || number < 1 || number > count || first[number - 1].kind != plgkindbrush ||
      first[number - 1].main == nullptr || number > maxbrushfx) {
    FreeModule(module);
    Tell(Translated("This library has incorrect format."));
    return;
  }
  tplgdata& d = first[number - 1];
  tplginfo& instance = instances[number];
  ClearPluginParameters();
  instance = plugininfo;
  if (d.slot != nullptr) *d.slot = &instance;
  // A BrushFX descriptor's main procedure takes the pixel record as a third
  // argument.
  const auto main = reinterpret_cast<tbrushfxmain>(reinterpret_cast<void (*)()>(d.main));
  main(1, number, nullptr);
  if (instance.status) {
    BrushFxLibrary = module;
    BrushFxMain = main;
    return;
  }
  const std::string error = PluginText(instance.errortext);
  Tell(error.empty() ? Translated("Error loading BrushFX library.") : error);
  instance.errortext.length = 0;
  FreeModule(module);
}

}  // namespace

void BrushFxLibraryInit() {
  loadbrushhook = LoadBrushLibrary;
  freebrushhook = [](void* library) { FreeModule(library); };
}

}  // namespace tobra
