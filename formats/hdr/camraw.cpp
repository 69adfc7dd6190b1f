// The camera raw import of the hdr module: dcraw decodes the raw file into
// a binary Netpbm picture on its standard output, which is read back.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "formats/formatmodule.h"
#include "formats/hdr/hdr.h"
#include "formats/hdr/hdr_common.h"
#include "formats/xx/xx.h"
#include "platform/core/os_files.h"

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

// Runs the converter with its output into the file open on fd; true when
// it ended by itself with status 0 within the time limit. No shell: the
// arguments go to the program as they are.
bool RunConverter(const std::string& program, const std::string& raw, int fd) {
  std::vector<std::string> args = {program, "-w", "-4", "-c", raw};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(dcrawseconds);
  int status = 0;
  for (int wait = 1;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    wait = std::min(wait * 2, 50);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A private file of the temporary folder, removed when the import ends.
struct tconverteroutput {
  std::string path;
  int fd = -1;
  ~tconverteroutput() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
  bool Create() {
    std::string folder = GetTempFolder();
    if (folder.empty()) return false;
    std::string name = folder + "/dcraw-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_EXCL, mode 0600
    if (fd < 0) return false;
    path = name;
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
  tconverteroutput output;
  if (!output.Create()) {
    PluginSetError(&sdk, n, dcrawheader);
    return;
  }
  PluginLog(&sdk, n, ("Execute: " + program + " Params: -w -4 -c " + run.Path()).c_str());
  if (!RunConverter(program, AbsolutePath(run.Path()), output.fd)) {
    PluginSetError(&sdk, n, dcrawheader);
    return;
  }
  // The picture is read as the run's file: the converter's output takes
  // the raw file's place.
  const size_t slash = output.path.rfind('/');
  run.folder = output.path.substr(0, slash);
  run.filename = output.path.substr(slash + 1);
  ReadNetpbmInto(module, n);
}

}  // namespace tobra
