// The wizard library's lookup, apart from the settings windows: the plug-in
// runner's header and the shell's message queue share names.
#include <string>

#include "platform/core/os_memory.h"
#include "plugins/runner.h"

namespace tobra {

extern std::string wizardlibraryname;

// The first trusted plug-in folder's copy that loads; nil when none does.
void* LoadWizardLibrary() {
  std::string why;
  for (const std::string& folder : TrustedPluginFolders()) {
    const std::string path = folder + "/" + wizardlibraryname;
    if (!TrustedPluginPath(path, why)) continue;
    if (void* library = LoadModuleStr(path)) return library;
  }
  return nullptr;
}

}  // namespace tobra
