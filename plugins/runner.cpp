#include "plugins/runner.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "image/imageslots.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_screen.h"
#include "plugins/host.h"
#include "plugins/moduleabi.h"
#include "plugins/registry.h"

namespace tobra {

int32_t runnernumber = 1;
std::vector<std::string> messagequeue;
void (*queuemessagehook)(const std::string& text) = nullptr;
thread_local std::vector<std::string>* messagecapture = nullptr;

namespace {

constexpr const char* textcannotinit = "Cannot initialize plugin.";
constexpr const char* textnodata = "Cannot access plugin data variable.";

// The pointer shape belongs to the window: without one there is none.
// The cursor is the GUI thread's: a worker's read (the image browser's
// loader) leaves it alone.
void BusyCursor() {
  if (videoopen && !IsImageWorkerThread()) SetMouseCursor(3);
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

// Why an entry that someone besides us and root could change is refused;
// empty when only its owner, we or root, may write to it.
std::string ForeignWriter(const struct stat& st) {
  if (st.st_uid != geteuid() && st.st_uid != 0) return "belongs to another user";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "may be written by others";
  return std::string();
}

// Every folder from folder (a real path) up to the root: whoever may write
// to one of them can put a library of his own in the plug-in's place.
// Sticky folders are no exception: plug-ins have no business below a
// shared temporary folder, and the rule stays one that anyone can check.
bool PrivateChain(std::string folder, std::string& why) {
  for (;;) {
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      why = "the folder " + folder + " cannot be checked";
      return false;
    }
    const std::string foreign = ForeignWriter(st);
    if (!foreign.empty()) {
      why = "the folder " + folder + " " + foreign;
      return false;
    }
    if (folder == "/") return true;
    const size_t slash = folder.rfind('/');
    folder = slash == 0 ? "/" : folder.substr(0, slash);
  }
}

// The real path of a library directly inside a trusted plug-in folder,
// after the checks of its folders and of the file itself; empty with why
// set when it may not be loaded.
std::string TrustedLibrary(std::string_view path, std::string& why) {
  const std::string p(path);
  if (p.empty() || p[0] != '/') {
    why = "not an absolute path";
    return std::string();
  }
  const size_t slash = p.rfind('/');
  const std::string folder = RealFolder(slash == 0 ? "/" : p.substr(0, slash));
  bool inside = false;
  for (const std::string& trusted : TrustedPluginFolders()) {
    const std::string real = RealFolder(trusted);
    if (!real.empty() && real == folder) inside = true;
  }
  if (!inside) {
    why = "not in a plug-in folder";
    return std::string();
  }
  if (!PrivateChain(folder, why)) return std::string();
  // The file is named by its real folder from here on: a link on the way
  // given could be turned elsewhere between the checks and the load.
  const std::string file = (folder == "/" ? "" : folder) + p.substr(slash);
  struct stat st {};
  if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a plain file";
    return std::string();
  }
  const std::string foreign = ForeignWriter(st);
  if (!foreign.empty()) {
    why = "the file " + foreign;
    return std::string();
  }
  return file;
}

// The bytes of a checked library, read through one descriptor whose file
// is checked again; false with why set when they cannot be had.
bool ReadLibraryFile(const std::string& file, std::string& bytes, std::string& why) {
  // Far beyond any module; a bigger file is not read into memory.
  constexpr off_t largest = off_t(1) << 30;
  const int fd = OpenRegularFileFd(file);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    why = "the file cannot be read";
    if (fd >= 0) close(fd);
    return false;
  }
  const std::string foreign = ForeignWriter(st);
  if (!foreign.empty() || st.st_size > largest) {
    why = foreign.empty() ? "the file is too large for a library" : "the file " + foreign;
    close(fd);
    return false;
  }
  bytes.assign(size_t(st.st_size), '\0');
  size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += size_t(n);
  }
  close(fd);
  bytes.resize(have);  // a shorter file is judged by what it holds
  return true;
}

// Refuses a library with the reason, logged and told to the user.
tmodule Refuse(const std::string& path, const std::string& why) {
  debuglog(" Refused module library \"" + path + "\": " + why);
  QueueMessage(path + ": " + why);
  return nullptr;
}

// Loads a library for one run after the folder, file and layout checks;
// nil with the user told when it may not or cannot run.
tmodule LoadTrustedModule(const std::string& path, tplgqueryproc& query) {
  query = nullptr;
  std::string why;
  const std::string file = TrustedLibrary(path, why);
  if (file.empty()) return Refuse(path, why);
  // A library built against another layout would read the record at the
  // wrong offsets: its record is compared before anything of it runs, and
  // loading runs its constructors, so it is read from the file.
  static const tplgabi own = TOBRA_ABI_INIT;
  std::string bytes;
  if (!ReadLibraryFile(file, bytes, why)) return Refuse(path, why);
  tplgabi record{};
  const tmoduleabiresult found = ReadModuleAbi(bytes, record, why);
  if (found == moduleabidamaged) return Refuse(path, why);
  if (found == moduleabimissing || std::memcmp(&record, &own, sizeof own) != 0) {
    debuglog(found == moduleabimissing ? " Module has no layout record"
                                       : " Module layout differs from the host's");
    QueueMessage(textcannotinit);
    return nullptr;
  }
  tmodule module = LoadModuleStr(file);
  if (!module) {
    std::string error;
    GetLastErrorText(error);
    QueueMessage(path + ": " + error);
    return nullptr;
  }
  debuglog(" Loaded DLL \"" + path + "\" with handle " + Address(module));
  // The record the loaded library exports is the one it uses.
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

void RunWith(std::string_view name, tplginfo& info, bool quiet = false) {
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
    if (!Status(info) && !quiet) QueueError(info);
  } else {
    debuglog(" ThreadInit");
    if (d.main) d.main(plgmsgprepare, n);
    if (!Status(info)) {
      if (!quiet) QueueError(info);
    } else {
      debuglog(" Starting thread at " + Address(reinterpret_cast<const void*>(d.step)));
      if (d.main) d.main(plgmsgstart, n);
      debuglog(" ThreadStart was ok");
      if (!quiet) BusyCursor();
      int32_t done = 0;
      while (!done && d.step) {
        debuglog(" running, command: " + std::to_string(info.operation) + "...");
        d.step(&done, n);
        debuglog(std::string(" returned ") + (done ? "TRUE" : "FALSE"));
        if (!Status(info)) {
          debuglog(" error: " + PluginText(info.errortext));
          if (!quiet) QueueError(info);
          done = 1;
        }
      }
      if (d.finish) {
        debuglog("ThreadDone at " + Address(reinterpret_cast<const void*>(d.finish)));
        d.finish(1);
      }
      if (info.warningtext.length && !quiet) {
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

void* LoadModuleLibrary(const std::string& path, tplgqueryproc& query) {
  return LoadTrustedModule(path, query);
}

void QueueMessage(const std::string& text) {
  if (messagecapture) {
    messagecapture->push_back(text);
    return;
  }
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
  return !TrustedLibrary(path, why).empty();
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

void runpluginquietly(std::string_view name, int32_t number, tplginfo& info) {
  auto lock = PluginRunLock();
  // A save on the GUI thread may have set the number for its own run.
  const int32_t keep = runnernumber;
  runnernumber = number;
  RunWith(name, info, true);
  runnernumber = keep;
}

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
