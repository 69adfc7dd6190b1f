// backups: crash backups of the open images. Every few minutes each
// modified image is copied on the GUI thread (a snapshot whose pages are
// shared with the image until it writes them) and a worker thread writes the
// copies in the native layered format into the Backup folder of the data
// folder, "img" + the slot number + ".bkp", mode 0600, through a temporary
// file renamed over the old backup only after a complete write. A clean exit
// and a closed or saved image remove theirs. At start-up restore_backups
// offers to restore, delete or leave what an earlier run left behind; a
// backup is read back by the native format's checked reader, and one that
// cannot be read is reported and kept.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tobra {

// Milliseconds between two rounds of backups (a setting of the unit).
extern uint32_t backupinterval;
// The three-way question of restore_backups: 1 Restore, 2 Delete, 3 Leave
// (also Escape and the close box). Tests answer in its place.
extern int32_t (*backupqueryhook)(const std::string& heading, const std::string& text);

// The Backup folder ("" when the data folder is unknown).
std::string BackupFolder();
// The backup files found there, "*.bkp" ordinary files, in name order.
std::vector<std::string> FindBackupFiles();

// Takes the snapshots of every modified image whose content changed since
// its last backup and hands them to the worker; removes the backups of
// slots that are free or saved. Nothing when the worker is still busy.
void WriteBackups();
// Milliseconds until the next round would write or remove a backup (0: due
// now), -1 when it would do nothing: the idle loop sleeps that long.
int64_t BackupDueInMs();
// Waits until the worker has written what it was given.
void WaitForBackups();
// A clean exit: waits for the worker and removes this run's backups.
void FinishBackups();

// The start-up offer (FinalInit).
void restore_backups();

// Registers the per-frame procedure that writes backups when they are due.
void BackupsUnitInit();

}  // namespace tobra
