#include "plugins/runner.h"

#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_screen.h"
#include "plugins/host.h"
#include "plugins/registry.h"

namespace tobra {

int32_t runnernumber = 1;
std::vector<std::string> messagequeue;
void (*queuemessagehook)(const std::string& text) = nullptr;

namespace {

constexpr const char* textcannotinit = "Cannot initialize plugin.";
constexpr const char* textnodata = "Cannot access plugin data variable.";

// The pointer shape belongs to the window: without one there is none.
void BusyCursor() {
  if (videoopen) SetMouseCursor(3);
}

std::string Address(const void* p) { return std::to_string(reinterpret_cast<uintptr_t>(p)); }

// The module's texts go to the user once and leave the record.
void QueueError(tplginfo& info) {
  if (info.errortext.length) QueueMessage(PluginText(info.errortext));
  info.errortext.length = 0;
}

bool Status(tplginfo& info) { return std::atomic_ref<int32_t>(info.status).load() != 0; }

std::string RealFolder(const std::string& path) {
  char buffer[PATH_MAX];
  if (!realpath(path.c_str(), buffer)) return std::string();
  return buffer;
}

// A folder only its owner (us or root) may write to.
bool PrivateFolder(const std::string& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return false;
  return st.st_uid == geteuid() || st.st_uid == 0;
}

// Loads a library for one run after the folder and layout checks; nil with
// the user told when it may not or cannot run.
tmodule LoadTrustedModule(const std::string& path, tplgqueryproc& query) {
  query = nullptr;
  std::string why;
  if (!TrustedPluginPath(path, why)) {
    debuglog(" Refused module library \"" + path + "\": " + why);
    QueueMessage(path + ": " + why);
    return nullptr;
  }
  tmodule module = LoadModuleStr(path);
  if (!module) {
    std::string error;
    GetLastErrorText(error);
    QueueMessage(path + ": " + error);
    return nullptr;
  }
  debuglog(" Loaded DLL \"" + path + "\" with handle " + Address(module));
  // A library built against another layout would read the record at the
  // wrong offsets: compare before anything of it is called.
  static const tplgabi own = TOBRA_ABI_INIT;
  const auto* abi = static_cast<const tplgabi*>(GetModuleSymbol(module, "t32abi"));
  if (!abi || std::memcmp(abi, &own, sizeof own) != 0) {
    debuglog(abi ? " Module layout differs from the host's" : " Module has no layout record");
    FreeModule(module);
    QueueMessage(textcannotinit);
    return nullptr;
  }
  query = reinterpret_cast<tplgqueryproc>(GetModuleSymbol(module, "t32"));
  return module;
}

void RunWith(std::string_view name, tplginfo& info) {
  auto lock = PluginRunLock();
  const std::string text(name);
  debuglog("Run plugin \"" + text + "\"");
  tplgqueryproc query = nullptr;
  tmodule library = nullptr;
  const size_t at = text.rfind('@');
  if (at != std::string::npos) {
    const std::string id = text.substr(at + 1, 9);
    const char table = at + 1 < text.size() ? text[at + 1] : 0;
    if (table == 'f') {
      if (const int32_t i = FindFormatById(id)) query = filters[i]->query;
    } else if (table == 'e') {
      if (const int32_t i = FindEffectById(id)) query = effects[i]->query;
    }
  } else {
    library = LoadTrustedModule(text, query);
    if (!library && !query) return;
  }
  debuglog(" Found init procedure at " + Address(reinterpret_cast<const void*>(query)));
  if (!query) {
    QueueMessage(textcannotinit);
    if (library) FreeModule(library);
    return;
  }
  int32_t count = 0;
  tplgdata* first = nullptr;
  query(&count, &first);
  debuglog(" Contains " + std::to_string(count) + ", running ID " + std::to_string(runnernumber));
  // The number comes from the registry or the caller; the module says how
  // many descriptors it has.
  if (!first || runnernumber < 1 || runnernumber > count) {
    debuglog(textnodata);
    QueueMessage(textnodata);
    if (library) FreeModule(library);
    return;
  }
  tplgdata& d = first[runnernumber - 1];
  if (d.slot) *d.slot = &info;
  const int32_t n = runnernumber;
  const int32_t op = info.operation;
  if (op == plgopparams || op == plgopabout || op == plgopwebparams) {
    debuglog("Requesting parameters...");
    if (d.main) d.main(op, n);
    if (!Status(info)) QueueError(info);
  } else {
    debuglog(" ThreadInit");
    if (d.main) d.main(plgmsgprepare, n);
    if (!Status(info)) {
      QueueError(info);
    } else {
      debuglog(" Starting thread at " + Address(reinterpret_cast<const void*>(d.step)));
      if (d.main) d.main(plgmsgstart, n);
      debuglog(" ThreadStart was ok");
      BusyCursor();
      int32_t done = 0;
      while (!done && d.step) {
        debuglog(" running, command: " + std::to_string(info.operation) + "...");
        d.step(&done, n);
        debuglog(std::string(" returned ") + (done ? "TRUE" : "FALSE"));
        if (!Status(info)) {
          debuglog(" error: " + PluginText(info.errortext));
          QueueError(info);
          done = 1;
        }
      }
      if (d.finish) {
        debuglog("ThreadDone at " + Address(reinterpret_cast<const void*>(d.finish)));
        d.finish(1);
      }
      if (info.warningtext.length) {
        debuglog("Warning: " + PluginText(info.warningtext));
        QueueMessage(PluginText(info.warningtext));
      }
    }
  }
  if (library) FreeModule(library);
}

struct tworker {
  tplgroutine routine;
  int32_t number;
};

void* WorkerMain(void* arg) {
  tworker job = *static_cast<tworker*>(arg);
  delete static_cast<tworker*>(arg);
  job.routine(job.number);
  return nullptr;
}

}  // namespace

void QueueMessage(const std::string& text) {
  if (queuemessagehook) {
    queuemessagehook(text);
    return;
  }
  if (int32_t(messagequeue.size()) < maxqueuedmessages) messagequeue.push_back(text);
}

std::vector<std::string> TrustedPluginFolders() {
  return {PluginFolder(), GetDataFolder() + "/Plugins"};
}

bool TrustedPluginPath(std::string_view path, std::string& why) {
  const std::string p(path);
  if (p.empty() || p[0] != '/') {
    why = "not an absolute path";
    return false;
  }
  const size_t slash = p.rfind('/');
  const std::string folder = RealFolder(slash == 0 ? "/" : p.substr(0, slash));
  bool inside = false;
  for (const std::string& trusted : TrustedPluginFolders()) {
    const std::string real = RealFolder(trusted);
    if (!real.empty() && real == folder) {
      inside = PrivateFolder(real);
      if (!inside) {
        why = "the plug-in folder may be written by others";
        return false;
      }
      break;
    }
  }
  if (!inside) {
    why = "not in a plug-in folder";
    return false;
  }
  struct stat st {};
  if (lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a plain file";
    return false;
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    why = "the file may be written by others";
    return false;
  }
  return true;
}

bool RegisterModuleLibrary(const std::string& path) {
  tplgqueryproc query = nullptr;
  tmodule module = LoadTrustedModule(path, query);
  if (!module) return false;
  if (!query) {
    FreeModule(module);
    QueueMessage(textcannotinit);
    return false;
  }
  ExternalPluginList.push_back(path);
  RegisterPluginModule(query, module);
  return true;
}

void runplugin(std::string_view name) { RunWith(name, plugininfo); }

void runpluginwith(std::string_view name, tplginfo& info) { RunWith(name, info); }

intptr_t RunWorkerInline(tplgroutine routine, int32_t number) {
  BusyCursor();
  if (routine) routine(number);
  return 0;
}

intptr_t RunWorkerThread(tplgroutine routine, int32_t number) {
  BusyCursor();
  if (!routine) return 0;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Module routines are C++ with sanitizer frames in test builds: a 32 KB
  // stack is too small for them, 1 MB is ample.
  pthread_attr_setstacksize(&attr, 1 << 20);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread{};
  auto* job = new tworker{routine, number};
  if (pthread_create(&thread, &attr, WorkerMain, job) != 0) {
    delete job;
    pthread_attr_destroy(&attr);
    return 0;
  }
  pthread_attr_destroy(&attr);
  return static_cast<intptr_t>(thread);
}

}  // namespace tobra
