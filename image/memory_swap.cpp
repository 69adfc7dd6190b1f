// memory: the swap file and its slots.
//
// One file per run, "t32_" + four hex digits + ".swp" in the private
// temporary folder, created exclusively (O_EXCL | O_NOFOLLOW, mode 0600) and
// held under an flock for the whole run: it marks a live instance. The pages
// themselves go to a file without a name (O_TMPFILE, or one unlinked at
// once), so a crash leaves no pixel data behind, only the empty marker. At
// start-up only markers whose lock is free are removed: a second running
// instance keeps its own.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "image/memory.h"
#include "image/memory_store.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"

namespace tobra {

namespace memstore {
void ResetStore();
extern int64_t swapwrites, swapreads, swaperrors;
}  // namespace memstore
int (*memstore::swapfaulthook)(bool write) = nullptr;
bool (*memstore::allocfaulthook)() = nullptr;

using namespace memstore;

namespace {

int swapfd = -1;      // the pages, unnamed
int swaplockfd = -1;  // the named marker under its lock
std::string swappath;
std::vector<tswappage> swappages;  // slot n at index n - 1
std::priority_queue<int32_t, std::vector<int32_t>, std::greater<int32_t>> freeslots;
int64_t slotsinuse = 0;

bool IsSwapName(const char* name) {
  const size_t n = std::strlen(name);
  return n >= 8 && strncasecmp(name, "t32_", 4) == 0 && strcasecmp(name + n - 4, ".swp") == 0;
}

// Removes the swap files of earlier runs from the folder: regular files of
// ours whose lock nobody holds. A running instance holds its lock.
void RemoveStaleSwapFiles(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    if (!IsSwapName(e->d_name)) continue;
    const std::string path = folder + "/" + e->d_name;
    const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlink(path.c_str());
    }
    close(fd);
  }
  closedir(dir);
}

// A file for the pages that no name reaches: O_TMPFILE where the file
// system has it, else a file beside the marker, unlinked as soon as it is
// open.
int OpenUnnamedFile(const std::string& folder, const std::string& marker) {
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  const std::string path = marker + ".data";
  const int named = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (named >= 0) unlink(path.c_str());
  return named;
}

void CloseSwapFile() {
  if (swapfd >= 0) close(swapfd);
  swapfd = -1;
  if (swaplockfd >= 0) {
    unlink(swappath.c_str());  // still under our lock: ours to remove
    close(swaplockfd);
  }
  swaplockfd = -1;
}

int32_t TakeSlot(int32_t owner, int32_t page) {
  int32_t slot;
  if (!freeslots.empty()) {
    slot = freeslots.top();
    freeslots.pop();
  } else {
    swappages.push_back({});
    slot = int32_t(swappages.size());
  }
  swappages[slot - 1] = {owner, page};
  ++slotsinuse;
  return slot;
}

void ReleaseSlot(int32_t slot) {
  if (slot < 1 || slot > int32_t(swappages.size())) return;
  swappages[slot - 1] = {};
  freeslots.push(slot);
  --slotsinuse;
}

bool FullIo(bool write, uint8_t* data, int32_t slot) {
  if (swapfd < 0) {
    errno = EBADF;
    return false;
  }
  if (swapfaulthook) {
    if (int err = swapfaulthook(write)) {
      errno = err;
      return false;
    }
  }
  const off_t base = off_t(slot - 1) * mempagesize;
  int64_t done = 0;
  while (done < mempagesize) {
    const ssize_t n = write ? pwrite(swapfd, data + done, size_t(mempagesize - done), base + done)
                            : pread(swapfd, data + done, size_t(mempagesize - done), base + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // a short file: the copy is not all there
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace

namespace memstore {

std::string SwapPathLocked() { return swappath; }

void SwapFreeSlot(int32_t slot) { ReleaseSlot(slot); }

bool ReadSlot(int32_t slot, uint8_t* dest) {
  if (FullIo(false, dest, slot)) {
    ++swapreads;
    return true;
  }
  ++swaperrors;  // the page-in that asked reports it
  return false;
}

}  // namespace memstore

// Writes the page to its slot (taking one when it has none).
int32_t SwapWritePage(thandle* /*h*/, tpage* page) {
  const bool fresh = page->swapslot < 0;
  if (fresh) page->swapslot = TakeSlot(page->owner, page->index);
  if (!FullIo(true, page->memory, page->swapslot)) {
    const int err = errno;
    ++swaperrors;
    if (fresh) {
      ReleaseSlot(page->swapslot);
      page->swapslot = -1;
    }
    ReportOnce(failwrite, "Error writing the swap file \"" + swappath + "\" (" +
                              std::strerror(err) + "); the page stays in memory.");
    return 0;
  }
  ++swapwrites;
  page->dirty = 0;
  return 1;
}

namespace memstore {
void SwapSlotOwner(int32_t slot, int32_t owner, int32_t page) {
  if (slot >= 1 && slot <= int32_t(swappages.size())) swappages[slot - 1] = {owner, page};
}
}  // namespace memstore

void SwapReleaseSlots(int32_t handle) {
  thandle* h = memhandles[handle];
  if (!h) return;
  for (int32_t i = 0; i < h->pagecount; ++i) {
    if (h->pages[i].swapslot >= 0) {
      ReleaseSlot(h->pages[i].swapslot);
      h->pages[i].swapslot = -1;
    }
  }
}

void SwapFileReset() {
  swappages.clear();
  freeslots = {};
  slotsinuse = 0;
}

std::string SwapFilePath() {
  std::lock_guard<tstorelock> g(lock);
  return swappath;
}

int32_t CreateSwapFile() {
  std::lock_guard<tstorelock> g(lock);
  ResetStore();
  const std::string folder = GetTempFolder();
  if (folder.empty()) {
    debuglog("CreateSwapFile: no private temporary folder");
    return 0;
  }
  RemoveStaleSwapFiles(folder);
  std::random_device rd;
  std::mt19937 gen(rd());
  for (int attempt = 0; attempt < 256; ++attempt) {
    char name[16];
    std::snprintf(name, sizeof name, "t32_%04X.swp", unsigned(gen() & 0xFFFF));
    const std::string path = folder + "/" + name;
    if (attempt == 0) debuglog("CreateSwapFile \"" + path + "\"");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // another run's file: take another number
      debuglog("CreateSwapFile failed: " + std::string(std::strerror(errno)));
      return 0;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      unlink(path.c_str());
      continue;
    }
    const int data = OpenUnnamedFile(folder, path);
    if (data < 0) {
      debuglog("CreateSwapFile failed: " + std::string(std::strerror(errno)));
      close(fd);
      unlink(path.c_str());
      return 0;
    }
    CloseSwapFile();
    if (attempt != 0) debuglog("CreateSwapFile \"" + path + "\"");
    swapfd = data;
    swaplockfd = fd;
    swappath = path;
    SwapFileReset();
    memoryinuse = 0;
    memorybudget = int64_t(MaxMemoryUse) * 1048576;
    return 1;
  }
  return 0;
}

void ShutdownMemoryEngine() {
  std::lock_guard<tstorelock> g(lock);
  ResetStore();
  CloseSwapFile();
  swappath.clear();
  SwapFileReset();
}

int64_t GetSwapFileSize() {
  std::lock_guard<tstorelock> g(lock);
  struct stat st;
  if (swapfd < 0 || fstat(swapfd, &st) != 0) return 0;
  return st.st_size;
}

int64_t GetSwappedMemory() {
  std::lock_guard<tstorelock> g(lock);
  return slotsinuse * mempagesize;
}

}  // namespace tobra
