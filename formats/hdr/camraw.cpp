// The camera raw import of the hdr module: dcraw decodes the raw file into
// a binary Netpbm picture on its standard output, which is read back from
// the pipe as it comes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formatmodule.h"
#include "formats/hdr/hdr.h"
#include "formats/hdr/hdr_common.h"
#include "formats/xx/xx.h"
#include "formats/xx/xxfile.h"

extern char** environ;

namespace tobra {

std::string dcrawprogram = "dcraw";
int32_t dcrawseconds = 300;

namespace {

tformatstate& module = formatstates[formathdr];
tplgsdk& sdk = module.sdk;
tformatrun& run = module.run;

constexpr const char* dcrawmissing = "Package dcraw is probably not installed or not in path.";
constexpr const char* dcrawheader = "Error while trying to open file and read header.";

// The converter's file: an absolute path as it stands, a name looked up
// in the folders of PATH; empty when there is no such program.
std::string FindProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos)
    return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= folders.size();) {
    const size_t colon = std::min(folders.find(':', at), folders.size());
    const std::string folder = folders.substr(at, colon - at);
    at = colon + 1;
    if (folder.empty() || folder[0] != '/') continue;  // never the current folder
    const std::string file = folder + "/" + name;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0)
      return file;
  }
  return {};
}

// The raw file's absolute path: dcraw takes a name starting with "-" for
// an option.
std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : "/" + path;
}

// The converter running with its output into a pipe, in a process group
// of its own so that ending it ends whatever it started.
struct tconverter {
  pid_t pid = 0;
  int output = -1;  // the pipe's end we read
  ~tconverter() { End(); }
  // No shell: the arguments go to the program as they are.
  bool Start(const std::string& program, const std::string& raw) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    std::vector<std::string> args = {program, "-w", "-4", "-c", raw};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    output = ends[0];
    if (rc != 0) pid = 0;
    return rc == 0;
  }
  // Ends the converter and all it started, whether or not it has finished:
  // what it printed past the picture is not wanted.
  void End() {
    if (output >= 0) ::close(output), output = -1;
    if (pid <= 0) return;
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    pid = 0;
  }
};

// A read of the converter's output that waits: it goes on until the time
// limit, and a quit ends it.
struct twaiting {
  int32_t n;
  std::chrono::steady_clock::time_point until;
  static bool Wait(void* context, const char*& stopped) {
    auto* w = static_cast<twaiting*>(context);
    if (std::chrono::steady_clock::now() >= w->until) return false;
    if (!FormatRowProgress(&sdk, w->n, 0, 0)) {
      stopped = FormatCancelledText;
      return false;
    }
    return true;
  }
};

}  // namespace

void ReadRaw(int32_t n) {
  PluginLog(&sdk, n, ("raw: reading " + run.Path()).c_str());
  const std::string program = FindProgram(dcrawprogram);
  if (program.empty()) {
    PluginSetError(&sdk, n, dcrawmissing);
    return;
  }
  PluginLog(&sdk, n, ("Execute: " + program + " Params: -w -4 -c " + run.Path()).c_str());
  tconverter converter;
  if (!converter.Start(program, AbsolutePath(run.Path()))) {
    PluginSetError(&sdk, n, dcrawheader);
    return;
  }
  // The picture is read straight from the pipe, no further than its header
  // declares; the converter is ended as soon as the read is over.
  twaiting waiting{n, std::chrono::steady_clock::now() + std::chrono::seconds(dcrawseconds)};
  txxinput in(module);
  in.UsePipe(converter.output, twaiting::Wait, &waiting);
  if (!in.Open()) {
    PluginSetError(&sdk, n, dcrawheader);
    return;
  }
  ReadNetpbmFrom(module, n, in);
  converter.End();
}

}  // namespace tobra
