#include "commands/backups.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <set>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "image/history.h"
#include "image/image.h"
#include "image/imageslots.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "plugins/host.h"
#include "plugins/imageopen.h"
#include "plugins/registry.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"
#include "toolkit/filerequester.h"
#include "toolkit/queries.h"

namespace tobra {

uint32_t backupinterval = 3 * 60 * 1000;

namespace {

constexpr const char* r_restore_backups_s1 = "How do you want to proceed ?";
constexpr const char* r_restore_backups_s2 =
    "Due to program crash there are some backuped;images stored on disk, do you want to restore "
    "them ?";
constexpr const char* r_restore_backups_s3 = "Restore;Restore backups";
constexpr const char* r_restore_backups_s4 = "Delete;Do not restore but delete backups";
constexpr const char* r_restore_backups_s5 = "Leave;Do not restore and leave backups on disk";
constexpr const char* r_restore_backups_s6 = "Error restoring backup from %s...";

enum : int32_t { answerrestore = 1, answerdelete = 2, answerleave = 3 };

int32_t AskBackupQuestion(const std::string& heading, const std::string& text) {
  return QueryChoice(heading, text, r_restore_backups_s3, r_restore_backups_s4,
                     r_restore_backups_s5, 1);
}

// What this run wrote, per slot: the file's name and the change stamp of
// the content it holds.
struct tslotbackup {
  std::string name;
  int32_t stamp = 0;
  bool written = false;
};
tslotbackup slotbackups[maximages + 1];
// Backups of earlier runs still on disk (left by the user, or unreadable):
// this run's writer never takes their names.
std::set<std::string> keptbackups;
uint32_t lastround = 0;
bool backupsregistered = false;  // the per-frame procedure runs the rounds

struct tbackupjob {
  timage* snapshot = nullptr;
  std::string path;
  tplginfo record{};
  ~tbackupjob() {
    FreePluginParams(record);
    FreeSnapshotImage(snapshot);
  }
};

// The worker runs detached, so that no way out of the program meets a
// thread object still to be joined; waiting is on its busy flag.
std::atomic<bool> backupbusy{false};
std::mutex backupmutex;
std::condition_variable backupdone;

// The native format's row; 0 when it is not registered.
int32_t NativeFormat() { return FindFormatForFile("backup.tb", fmtread | fmtwrite); }

// The slot's file name: "img" + slot + ".bkp", or with the slot plus a
// multiple of the slot count where that name belongs to a kept backup.
std::string NameForSlot(int32_t slot) {
  for (int32_t k = 0;; ++k) {
    const std::string name = "img" + std::to_string(slot + k * maximages) + ".bkp";
    if (keptbackups.count(name)) continue;
    bool taken = false;
    for (int32_t s = 1; s <= maximages; ++s)
      if (s != slot && slotbackups[s].name == name) taken = true;
    if (!taken) return name;
  }
}

// Worker thread: writes each snapshot beside its backup and renames it over
// the backup once complete, then frees the snapshots. Failures are only
// logged: the previous backup stays as it was.
void WriteJobs(std::vector<std::unique_ptr<tbackupjob>> jobs, std::string id, int32_t number) {
  for (auto& job : jobs) {
    std::string temporary;
    const int fd = CreateTemporaryBeside(job->path, 0600, temporary);
    bool ok = false;
    if (fd >= 0) {
      const size_t slash = temporary.rfind('/');
      tplginfo& r = job->record;
      if (SetPluginText(r.folder, temporary.substr(0, slash)) &&
          SetPluginText(r.filename, temporary.substr(slash + 1))) {
        runpluginquietly(id, number, r);
        ok = r.status != 0 && fsync(fd) == 0 &&
             std::rename(temporary.c_str(), job->path.c_str()) == 0;
      }
      if (!ok) unlink(temporary.c_str());
      close(fd);
    }
    if (!ok) debuglog("Backup not written: " + job->path);
    // Freed here, before the worker says it is done.
    job.reset();
  }
  const std::lock_guard<std::mutex> lock(backupmutex);
  backupbusy.store(false);
  backupdone.notify_all();
}

// The native writer's first option, a meter, is its deflate level: a backup
// is written quickly rather than small, so that a round ends in seconds.
constexpr int32_t backupdeflatelevel = 1;
void AskDeflateLevel(tplginfo& r) {
  MemAlloc(r.params, int64_t(sizeof(tparameter)));
  if (!r.params) return;
  *r.params = tparameter{};
  r.params->kind = paramkindmeter;
  MemAlloc(r.params->values, int64_t(sizeof(tvalue)));
  r.paramcount = 1;
  if (!r.params->values) return;
  r.params->values[0].i = backupdeflatelevel;
  r.params->count = 1;
}

bool WorkerIdle() { return !backupbusy.load(); }

void EraseSlotBackup(int32_t slot) {
  tslotbackup& b = slotbackups[slot];
  if (b.written) EraseFile(BackupFolder() + "/" + b.name);
  b = tslotbackup{};
}

void BackupWhenDue() {
  const uint32_t now = GetMilliseconds();
  if (now - lastround < backupinterval) return;
  lastround = now;
  WriteBackups();
}

// Reads one backup into a new image with its window; false when it cannot
// be read (nothing opens then).
bool RestoreOne(const std::string& folder, const std::string& name, int32_t format) {
  const std::string keepfolder = currentdirectory, keepname = filemanagername;
  currentdirectory = folder;
  filemanagername = name;
  const int32_t slot = ImageOpen(0, 0, 0, format);
  currentdirectory = keepfolder;
  filemanagername = keepname;
  if (slot < 1 || !images[slot].inuse) return false;
  // The image is unsaved work, and its file is not the backup.
  SetImageFile(slot, "", "");
  images[slot].modified = 1;
  ShowOpenedImage(slot, 1);
  return true;
}

}  // namespace

int64_t BackupDueInMs() {
  if (!backupsregistered) return -1;
  bool work = false;
  for (int32_t s = 1; s <= maximages && !work; ++s) {
    const tslotbackup& b = slotbackups[s];
    const bool shown = ImageVisible(s) && images[s].modified;
    if (b.written && !shown) work = true;
    if (shown && images[s].layercount >= 1 && !(b.written && b.stamp == images[s].changestamp))
      work = true;
  }
  if (!work) return -1;
  const uint32_t since = GetMilliseconds() - lastround;
  return since >= backupinterval ? 0 : int64_t(backupinterval - since);
}

int32_t (*backupqueryhook)(const std::string& heading, const std::string& text) = AskBackupQuestion;

std::string BackupFolder() {
  const std::string data = GetDataFolder();
  if (data.empty()) return "";
  const std::string folder = data + "/Backup";
  mkdir(folder.c_str(), 0700);
  return folder;
}

std::vector<std::string> FindBackupFiles() {
  std::vector<std::string> names;
  const std::string folder = BackupFolder();
  if (folder.empty()) return names;
  tfindrec rec;
  FindFirstEntry(folder + "/*.bkp", findfiles, rec);
  while (findresult == 0) {
    if (rec.kind & kindarchive) names.push_back(rec.name);
    FindNextEntry(rec);
  }
  FindEnd(rec);
  std::sort(names.begin(), names.end());
  return names;
}

void WriteBackups() {
  if (!WorkerIdle()) return;
  for (int32_t s = 1; s <= maximages; ++s)
    if (slotbackups[s].written && (!ImageVisible(s) || !images[s].modified)) EraseSlotBackup(s);
  const int32_t format = NativeFormat();
  const std::string folder = BackupFolder();
  if (format == 0 || folder.empty()) return;
  std::vector<std::unique_ptr<tbackupjob>> jobs;
  for (int32_t s = 1; s <= maximages; ++s) {
    const timage& img = images[s];
    tslotbackup& b = slotbackups[s];
    if (!ImageVisible(s) || !img.modified || img.layercount < 1) continue;
    if (b.written && b.stamp == img.changestamp) continue;
    auto job = std::make_unique<tbackupjob>();
    job->snapshot = CopyImageSnapshot(s);
    if (!job->snapshot) continue;
    if (b.name.empty()) b.name = NameForSlot(s);
    b.stamp = img.changestamp;
    b.written = true;
    job->path = folder + "/" + b.name;
    tplginfo& r = job->record;
    ResetPluginRecord(r);
    r.images = job->snapshot;
    r.image = 1;
    r.operation = plgopwrite;
    r.x1 = r.y1 = 0;
    r.x2 = img.width - 1;
    r.y2 = img.height - 1;
    r.progressproc = nullptr;
    AskDeflateLevel(r);
    jobs.push_back(std::move(job));
  }
  if (jobs.empty()) return;
  backupbusy.store(true);
  try {
    std::thread(WriteJobs, std::move(jobs), filters[format]->id, filters[format]->number).detach();
  } catch (const std::system_error&) {
    // No thread to be had: this round is dropped (the jobs free their
    // snapshots).
    backupbusy.store(false);
  }
}

void WaitForBackups() {
  std::unique_lock<std::mutex> lock(backupmutex);
  backupdone.wait(lock, [] { return !backupbusy.load(); });
}

void FinishBackups() {
  WaitForBackups();
  for (int32_t s = 1; s <= maximages; ++s) EraseSlotBackup(s);
}

void restore_backups() {
  const std::vector<std::string> names = FindBackupFiles();
  debuglog("restore_backups: " + std::to_string(names.size()) + " found");
  if (names.empty()) return;
  const int32_t answer = backupqueryhook(r_restore_backups_s1, r_restore_backups_s2);
  const std::string folder = BackupFolder();
  const int32_t format = NativeFormat();
  for (const std::string& name : names) {
    if (answer == answerrestore) {
      // A backup that cannot be read is the only copy there is: it stays.
      if (format == 0 || !RestoreOne(folder, name, format)) {
        message(FormatMsg1(r_restore_backups_s6, LowerCaseStr(name)));
        keptbackups.insert(name);
        continue;
      }
      EraseFile(folder + "/" + name);
    } else if (answer == answerdelete) {
      EraseFile(folder + "/" + name);
    } else {
      keptbackups.insert(name);
    }
  }
}

void BackupsUnitInit() {
  lastround = GetMilliseconds();
  backupsregistered = true;
  AddBackProc(BackupWhenDue, "BackupImages");
}

}  // namespace tobra
