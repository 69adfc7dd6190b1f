/*
 * Runs other programs, writes desktop shortcut files and answers queries about files dropped on
 * the window. ExecuteFile either starts a program itself and waits for it, or checks the target
 * and passes it through HandOn to the opener or printer program; RunProgram is the separate path
 * that can collect output and keeps a time limit. Children read /dev/null as standard input and
 * are waited for, since one that ends unwaited stays a zombie. The drop functions work on the
 * state shared with the event pump and accept only the handle of the current drop.
 */
#include "platform/screen/os_shell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/os_events.h"

extern char** environ;

namespace tobra {

// Names without a slash are searched for in PATH, because posix_spawnp starts them.
std::string openerprogram = "xdg-open";
std::string printerprogram = "lp";

namespace {

// Results of ExecuteFile for targets that are handed on; its executewait mode answers 1 or 0
// instead.
constexpr int32_t shellok = 42;
constexpr int32_t shellnotfound = 2;    // not a file or address we hand on
constexpr int32_t shellnoprogram = 31;  // no program could serve it
// How long the opener may take to say it failed; after that it is taken to
// have started the application (which may run as long as it likes).
constexpr int openerwaitms = 2000;

// The prefix must be given in lower case, as only the text is folded.
bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && LowerCaseStr(text.substr(0, prefix.size())) == prefix;
}

bool IsWebAddress(const std::string& s) {
  return StartsWithNoCase(s, "http://") || StartsWithNoCase(s, "https://") ||
         StartsWithNoCase(s, "ftp://") || StartsWithNoCase(s, "mailto:");
}

// Sets folder only when the path exists. stat follows symbolic links, so a link to a directory
// counts as a folder and a dangling link as missing.
bool PathExists(const std::string& path, bool& folder) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return false;
  folder = S_ISDIR(st.st_mode);
  return true;
}

// Returns 0 when the program could not be started; otherwise the caller has to wait for the pid.
// The argv pointers point into copy, which therefore must be complete before they are taken and
// live until the spawn returns.
pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child must not read the terminal the program may have been started from.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : 0;
}

// Exit status of the child, or -1 when it did not end normally.
int WaitExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the opener (or the printer) on one argument: a failure it reports
// soon is a failure; one still running later has started its application.
int32_t HandOn(const std::string& program, const std::string& argument) {
  const pid_t pid = Spawn({program, argument});
  if (pid == 0) return shellnoprogram;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(openerwaitms);
  // Looks every 5 ms without blocking. An opener that exits with 3 after 100 ms gives
  // shellnoprogram; one still running after 2000 ms gives shellok.
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? shellok : shellnoprogram;
    // The child can no longer be waited for, so its status is unknown and it counts as started.
    if (r < 0 && errno != EINTR) return shellok;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The thread only collects the exit status whenever the child ends, so no zombie stays behind
  // and the caller need not wait.
  std::thread([pid] { WaitExit(pid); }).detach();
  return shellok;
}

// A value of a .desktop entry: one line, with the freedesktop desktop-entry escapes.
std::string DesktopValue(const std::string& s) {
  std::string out;
  for (char c : s) {
    // A raw line break would end the value and let the rest of it be read as another line of the
    // entry.
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

// One argument of an Exec line: quoted, with the characters that keep a
// meaning inside quotes escaped, and "%" doubled (field codes).
std::string ExecArgument(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    // The text a"b% becomes "a\"b%%", outer quotes included.
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
    if (c == '%') q += '%';
    q += c;
  }
  return q + "\"";
}

}  // namespace

// Returns the exit status, or -1 when the program could not start, ran out of time or was ended by
// a signal. Output is appended to what the string already holds, and limit counts that earlier
// content too. Without an output string the child's standard output goes to /dev/null.
int32_t RunProgram(const std::vector<std::string>& args, std::string* output, size_t limit,
                   int32_t timeoutms) {
  if (args.empty() || args[0].empty()) return -1;
  int pipefd[2] = {-1, -1};
  // O_CLOEXEC closes both pipe ends in the child when it starts the program; the copy that adddup2
  // puts on descriptor 1 stays open.
  if (output && ::pipe2(pipefd, O_CLOEXEC) != 0) return -1;
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output) posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held its own write end open, read would never report the end of the output.
  if (output) ::close(pipefd[1]);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutms);
  // Never below 0, because poll takes a negative timeout as waiting without end.
  auto left = [&] {
    return int(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        until - std::chrono::steady_clock::now())
                                        .count()));
  };
  bool late = false;
  if (started && output) {
    char block[4096];
    for (;;) {
      pollfd p{pipefd[0], POLLIN, 0};
      const int r = ::poll(&p, 1, left());
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        late = r == 0;
        break;
      }
      const ssize_t n = ::read(pipefd[0], block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // Past the limit the pipe is closed: a child that goes on writing ends
      // by SIGPIPE instead of blocking us.
      if (output->size() + size_t(n) > limit) break;
      output->append(block, size_t(n));
    }
  }
  if (output) ::close(pipefd[0]);
  if (!started) return -1;
  int status = 0;
  // The end of the output is not the end of the child, which may close its output and run on, so
  // the same deadline covers this wait. The status is asked for before the deadline is tested, so
  // a child that has already ended still gives its own result.
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return -1;
    if (late || left() == 0) {
      late = true;
      ::kill(pid, SIGKILL);
      // A killed child must still be collected; after SIGKILL this wait is short.
      WaitExit(pid);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Splits at spaces and tabs outside double quotes; the quotes themselves are dropped and a
// backslash has no special meaning. The text -a "b c" "" gives three arguments: -a, b c and an
// empty one. An unclosed quote runs to the end of the text.
std::vector<std::string> SplitParameters(const std::string& parameters) {
  std::vector<std::string> out;
  std::string current;
  // have tells an empty quoted argument, which is kept, from a run of blanks, which adds nothing.
  bool inquotes = false, have = false;
  for (char c : parameters) {
    if (c == '"') {
      inquotes = !inquotes;
      have = true;
    } else if ((c == ' ' || c == '\t') && !inquotes) {
      if (have) out.push_back(current);
      current.clear();
      have = false;
    } else {
      current += c;
      have = true;
    }
  }
  if (have) out.push_back(current);
  return out;
}

int32_t ExecuteFile(const std::string& file, const std::string& parameters, int32_t mode) {
  debuglog("Execute: " + file);
  debuglog(" Params: " + parameters);
  if (videoopen) SetMouseCursor(3);  // busy; the caller's next shape restores it
  // This mode skips the target checks below and blocks without a time limit until the program
  // ends; only an exit status of 0 gives 1.
  if (mode == executewait) {
    std::vector<std::string> args{file};
    for (std::string& p : SplitParameters(parameters)) args.push_back(std::move(p));
    const pid_t pid = file.empty() ? 0 : Spawn(args);
    if (pid == 0) return 0;
    return WaitExit(pid) == 0 ? 1 : 0;
  }
  bool folder = false;
  const bool web = IsWebAddress(file);
  const bool local = !web && PathExists(file, folder);
  if (!web && !local) {
    debuglog(" Refused: not a local file or a web address we open.");
    return shellnotfound;
  }
  if (mode == executeprint) {
    if (!local || folder) return shellnotfound;
    return HandOn(printerprogram, file);
  }
  if (mode == executeexplore && local && !folder) {
    const size_t slash = file.rfind('/');
    return HandOn(openerprogram, slash == std::string::npos ? "."
                                 : slash == 0               ? "/"
                                                            : file.substr(0, slash));
  }
  // Web addresses, folders and files to be opened arrive here. The parameters are used only by
  // executewait; in the other modes they are just logged.
  return HandOn(openerprogram, file);
}

// An address becomes a Link entry, which carries no arguments or icon; any other target becomes an
// Application entry.
std::string ShortcutText(const std::string& target, const std::string& arguments,
                         const std::string& description, const std::string& iconfile) {
  std::string t = "[Desktop Entry]\n";
  if (StartsWithNoCase(target, "http")) {
    t += "Type=Link\n";
    t += "Name=" + DesktopValue(description) + "\n";
    t += "URL=" + DesktopValue(target) + "\n";
    return t;
  }
  t += "Type=Application\n";
  t += "Name=" + DesktopValue(description) + "\n";
  std::string exec = ExecArgument(target);
  for (const std::string& a : SplitParameters(arguments)) exec += " " + ExecArgument(a);
  // Two layers of escaping, in this order: a $ in an argument becomes \$ inside the quotes, then
  // \\$ as a value of the entry. A reader undoes them the other way round.
  t += "Exec=" + DesktopValue(exec) + "\n";
  if (!iconfile.empty()) t += "Icon=" + DesktopValue(iconfile) + "\n";
  return t;
}

uint32_t CreateShellLink(const std::string& linkfile, const std::string& target,
                         const std::string& arguments, const std::string& description,
                         const std::string& iconfile, int32_t) {
  if (linkfile.empty() || target.empty()) return shelllinkfailed;
  return WriteFileReplacing(linkfile, ShortcutText(target, arguments, description, iconfile))
             ? 0
             : shelllinkfailed;
}

void CreateShortcut(const std::string& linkfile, const std::string& target,
                    const std::string& arguments, const std::string& description) {
  // A web address has no icon of its own; a program is its own icon.
  const std::string icon = StartsWithNoCase(target, "http") ? std::string() : target;
  (void)CreateShellLink(linkfile, target, arguments, description, icon, 0);
}

void AcceptDroppedFiles() { AcceptXdndDrops(); }

// A handle of 0 or of an earlier drop counts no files, which also makes GetDroppedFileName leave
// the name empty.
int32_t GetDroppedFileCount(int32_t handle) {
  if (handle == 0 || handle != drophandle) return 0;
  return static_cast<int32_t>(droppedfiles.size());
}

void GetDroppedFileName(int32_t handle, int32_t index, std::string& name) {
  name.clear();
  if (index < 0 || index >= GetDroppedFileCount(handle)) return;
  const std::string& path = droppedfiles[static_cast<size_t>(index)];
  // A path longer than 254 bytes yields an empty name rather than a shortened one, which would
  // name another file.
  if (path.size() <= 254) name = path;
}

// An outdated handle is ignored, so ending an old drop cannot discard the files of a newer one.
void EndFileDrop(int32_t handle) {
  if (handle == 0 || handle != drophandle) return;
  droppedfiles.clear();
  drophandle = 0;
}

void SetWindowIconResource() { SetWindowIconBmp(ProgramIconBmp().data(), ProgramIconBmp().size()); }

}  // namespace tobra
