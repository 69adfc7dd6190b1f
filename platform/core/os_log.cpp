#include "platform/core/os_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/core/os_files.h"
#include "platform/core/os_msgbox.h"
#include "platform/core/os_text.h"
#include "platform/core/os_time.h"

namespace tobra {

namespace {

constexpr const char* r_os_debuglog_s1 = "Access denied while trying to write the log file.";

constexpr const char* monthnames[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};

// Recursive: the data folder's lookup may itself want to log. Never
// destroyed, so lines written during static destruction still get a lock.
std::recursive_mutex& LogLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

bool firstcalldone = false;
// The run's hold on "<log>.lock": shared while the run lives, so a later copy
// of the program sees that the log is in use and leaves it in place.
int lockfd = -1;
// The log that lock is of. A data folder changed under the run (tests do)
// leaves the run writing a log whose lock it does not hold.
std::string lockedpath;

void DropLogLock() {
  if (lockfd >= 0) close(lockfd);
  lockfd = -1;
  lockedpath.clear();
}

// Writes all of it; a short write is retried, a failure given up.
void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

std::string HeaderLine() {
  tclockreading now;
  ReadClock(now);
  const int32_t month = now.month >= 1 && now.month <= 12 ? now.month : 1;
  std::string h = IntToText(now.day);
  h += '.';
  h += monthnames[month - 1];
  h += ' ';
  h += IntToText(now.year);
  h += ", ";
  h += PadLeftStr(IntToText(now.hour), 2, '0');
  h += ':';
  h += PadLeftStr(IntToText(now.minute), 2, '0');
  h += ':';
  h += PadLeftStr(IntToText(now.second), 2, '0');
  h += '.';
  // Hundredths in three digits (09:05:03.450 reads 09:05:03.045), the way
  // every log of this program has always begun.
  h += PadLeftStr(IntToText(now.millisecond / 10), 3, '0');
  h += '\n';
  return h;
}

// First call of a run: keep the previous log as ".old" and begin a new one
// with the header. While another live copy of the program holds the log,
// this run adds its header and lines to that log instead: moving it would
// send the other copy's last lines into this run's log. False when the log
// cannot be created.
bool StartLog(const std::string& path) {
  if (path.empty()) return false;  // data folder unknown: nowhere safe to write
  DropLogLock();
  lockfd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Without a lock file nothing tells of other copies: rotate as always.
  const bool alone = lockfd < 0 || flock(lockfd, LOCK_EX | LOCK_NB) == 0;
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  if (alone) {
    // The log of the run just before this one (the one that may hold a
    // crash) replaces an older ".old". Removed first: a rename over an
    // existing file has ext4 start writing the renamed file's data back at
    // once, a millisecond or two before the first window.
    const std::string old = path + ".old";
    struct stat previous {};
    if (stat(path.c_str(), &previous) == 0) {
      unlink(old.c_str());
      std::rename(path.c_str(), old.c_str());
    }
    flags |= O_TRUNC;
  } else {
    flags |= O_APPEND;
  }
  if (lockfd >= 0) {
    int held;
    while ((held = flock(lockfd, LOCK_SH)) != 0 && errno == EINTR) {}
    if (held == 0) lockedpath = path;
  }
  const int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) return false;
  fchmod(fd, 0600);  // a log left by a failed move keeps no wider mode
  const std::string header = HeaderLine();
  WriteAll(fd, header.data(), header.size());
  close(fd);
  return true;
}

// The log stays open between lines while it is the file its name names:
// opening it again (and making sure of its folder) for every line was most
// of a line's cost, and start-up writes hundreds. Each line is one write to
// a file opened for appending, so a crash loses none.
int logfd = -1;
std::string logfdpath;
ino_t logfdino = 0;
dev_t logfddev = 0;

void CloseLogFile() {
  if (logfd >= 0) close(logfd);
  logfd = -1;
  logfdpath.clear();
}

// Each line is escaped on its own, so the write holds whole lines only.
void AppendLines(const std::string& path, std::span<const std::string_view> texts) {
  if (path.empty()) return;
  // A log removed or replaced under the run (its folder made again, the
  // log moved aside by another copy) is opened afresh, as a log opened for
  // every line would be. While this run holds the lock of the log it
  // writes, no copy moves it, so the name is looked at only otherwise: the
  // look cost more than the line's write, and start-up writes a thousand
  // lines.
  const bool locked = path == lockedpath;  // path is not empty
  struct stat named {};
  if (logfd >= 0 &&
      (path != logfdpath || (!locked && (stat(path.c_str(), &named) != 0 ||
                                         named.st_ino != logfdino || named.st_dev != logfddev))))
    CloseLogFile();
  if (logfd < 0) {
    logfd = open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (logfd < 0) return;
    struct stat held {};
    if (fstat(logfd, &held) != 0) {
      CloseLogFile();
      return;
    }
    logfdpath = path;
    logfdino = held.st_ino;
    logfddev = held.st_dev;
  }
  // One call is one line: a line feed or an escape sequence inside a file
  // name must neither forge a line nor reach the terminal showing the log.
  std::string block;
  for (std::string_view text : texts) {
    block += EscapeControlBytes(text);
    block += '\n';
  }
  WriteAll(logfd, block.data(), block.size());
}

}  // namespace

std::string DebugLogPath() {
  const std::string folder = GetDataFolder();
  return folder.empty() ? std::string() : folder + "/tobradbg.txt";
}

thread_local std::vector<std::string>* heldlines = nullptr;

void HoldDebugLogLines(std::vector<std::string>* lines) { heldlines = lines; }

namespace {

void LogLines(std::span<const std::string_view> texts) {
  if (heldlines != nullptr) {
    heldlines->insert(heldlines->end(), texts.begin(), texts.end());
    return;
  }
  bool denied = false;
  {
    std::lock_guard<std::recursive_mutex> hold(LogLock());
    // While the log is open where the data folder still is, the folder is
    // not made again.
    const std::string folder = logfd >= 0 ? DataFolderName() : std::string();
    const std::string_view name = "/tobradbg.txt";
    const bool held = !folder.empty() && logfdpath.size() == folder.size() + name.size() &&
                      logfdpath.starts_with(folder) && logfdpath.ends_with(name);
    const std::string path = held ? logfdpath : DebugLogPath();
    if (!firstcalldone) {
      firstcalldone = true;
      denied = !StartLog(path);
    }
    if (!denied) AppendLines(path, texts);
  }
  // Outside the lock: the box may log, and must not report through the log
  // that just failed.
  if (denied) ShowErrorBoxUnlogged(r_os_debuglog_s1);
}

}  // namespace

void debuglog(std::string_view text) { LogLines(std::span<const std::string_view>(&text, 1)); }

bool BeginAheadWork(taheadwork& work, std::function<void()> job) {
  if (work.worker.joinable()) return false;
  // Begun on the main thread only, so the list needs no lock.
  static std::vector<taheadwork*> begun;
  static const bool waitsatexit = std::atexit([] {
                                    for (taheadwork* w : begun) WaitAheadWork(*w);
                                  }) == 0;
  (void)waitsatexit;
  if (std::find(begun.begin(), begun.end(), &work) == begun.end()) begun.push_back(&work);
  work.lines.clear();
  work.worker = std::thread([&work, job = std::move(job)] {
    HoldDebugLogLines(&work.lines);
    job();
    HoldDebugLogLines(nullptr);
  });
  return true;
}

bool WaitAheadWork(taheadwork& work) {
  if (!work.worker.joinable()) return false;
  work.worker.join();
  return true;
}

void debuglog(std::span<const std::string> lines) {
  if (lines.empty()) return;
  const std::vector<std::string_view> texts(lines.begin(), lines.end());
  LogLines(texts);
}

void ResetDebugLog() {
  std::lock_guard<std::recursive_mutex> hold(LogLock());
  firstcalldone = false;
  DropLogLock();
  CloseLogFile();
}

}  // namespace tobra
