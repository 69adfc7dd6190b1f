// Files, folders and drives: folder scans with one shared result code, file
// tests, the system's folders (mapped to the XDG layout) and the drive list
// (mount points, "/" first), each drive answer cached for the run.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tobra {

// Longest path or folder text the unit accepts: the system's own limit
// (PATH_MAX less its terminating zero). Longer texts are refused (false or
// a non-zero findresult), never cut: a cut path names another file.
inline constexpr std::size_t maxpathlength = 4095;
// Longest system folder (data, configuration, temporary and shell folders):
// these are handed to modules in the record's 255-byte fields, so a longer
// one is unknown (the empty text) rather than a folder a module cannot be
// told.
inline constexpr std::size_t maxsystemfolderlength = 255;

// findresult values besides 0 (an entry was delivered).
inline constexpr int32_t findnomorefiles = 18;   // nothing (further) matches
inline constexpr int32_t findpathnotfound = 3;   // the folder does not exist
inline constexpr int32_t findaccessdenied = 5;   // the folder cannot be read
inline constexpr int32_t findpathtoolong = 206;  // the pattern passes maxpathlength

// Selector bits of FindFirstEntry.
inline constexpr int32_t findeverything = 1;  // every entry, "." and ".." too
inline constexpr int32_t findfiles = 2;       // ordinary files, not hidden
inline constexpr int32_t findfolders = 4;     // ordinary files and folders

// Kind flags of a delivered entry.
inline constexpr int32_t kindnone = 0;
inline constexpr int32_t kindanyattribute = 1;
inline constexpr int32_t kindarchive = 2;  // a regular file
inline constexpr int32_t kindfolder = 4;

struct tfindstate;  // the open search: folder stream, pattern, mask
struct tfindstatefree {
  void operator()(tfindstate* s) const;
};

// Directory search record, owned by the caller. A record that is not ended
// releases its search when it is destroyed or started again.
struct tfindrec {
  std::string name;      // entry name as stored on disk, no folder part
  std::string utf8name;  // the same name in UTF-8 (what the requesters show)
  int64_t size = 0;      // bytes; links are followed, folders give 0
  uint32_t time = 0;     // last write, local time, packed date-time
  int32_t kind = 0;      // kindanyattribute | kindarchive | kindfolder
  std::unique_ptr<tfindstate, tfindstatefree> search;
  std::string spare;  // free for the caller; the search never touches it
};

// Outcome of the last FindFirstEntry / FindNextEntry: 0 when an entry was
// delivered. GUI thread only; read it right after the call.
extern int32_t findresult;

// pattern: folder, "/" and a wildcard pattern ("*.*", "*.png", "a?c").
// A pattern without "/" searches the current folder. Entries come in the
// order the file system returns them. An entry is hidden when its name
// starts with "." (but is not "." or ".."); sockets, pipes and devices count
// as system entries, so only selector 1 delivers them.
void FindFirstEntry(std::string_view pattern, int32_t selector, tfindrec& rec);
void FindNextEntry(tfindrec& rec);
void FindEnd(tfindrec& rec);  // releases the search and clears the record

// Wildcard match of one file name: "*" any run, "?" one byte, letter case
// ignored (ASCII letters), and "*.*" matches every name, with or without a dot.
bool MatchFilePattern(std::string_view name, std::string_view pattern);

// A path read from configuration or from files of the Windows layout:
// every "\" becomes "/".
std::string NativePath(std::string_view path);

bool FileExists(std::string_view path);    // a file (not a folder) we can read
bool EraseFile(std::string_view path);     // deletes a file; true on success
bool RemoveFolder(std::string_view path);  // removes an empty folder

// System folders, no trailing "/". The empty text means unknown (a folder
// that could not be found or whose path passes maxsystemfolderlength):
// never write there.
std::string GetWindowsFolder();  // the per-user data folder (wallpaper file)
std::string GetSystemFolder();   // "/usr/lib"
// The private temporary folder tobra-<uid> in $TMPDIR (or /tmp), created mode
// 0700 and checked to be ours; a foreign or linked one is never used.
std::string GetTempFolder();
void GetShellFolders(std::string& desktop, std::string& programs, std::string& personal,
                     std::string& pictures);
// Shell folders by their Windows value name, any letter case: "Desktop",
// "Programs", "Personal", "My Pictures", "My Music", "My Video", "Templates",
// "Fonts", "AppData", "Local AppData"; the empty text for any other name.
std::string GetShellFolder(std::string_view valuename);
// $XDG_DATA_HOME (default ~/.local/share), "/" and the sub-folder when one is
// given; the program's own sub-folder "Tobra" (any case) is the data folder.
std::string GetLocalAppDataFolder(std::string_view subfolder);
// The program's data folder: $XDG_DATA_HOME/tobra, created (mode 0700) on
// demand. The debug log, presets, caches and crash backups live here.
std::string GetDataFolder();
// The same folder's name without making it (empty when unknown).
std::string DataFolderName();
// Tests point the data folder elsewhere; the empty text restores the default.
void SetDataFolderOverride(std::string folder);
// The user's home folder ($HOME, else the password entry), "" when unknown.
std::string GetHomeFolder();
// The per-user configuration folder $XDG_CONFIG_HOME/tobra (default
// ~/.config/tobra), created (mode 0700) on demand.
std::string GetUserConfigFolder();

// Drives are the mount points of /proc/self/mounts (pseudo file systems
// left out), "/" first as drive 0, the rest sorted; numbers 0..31.
uint32_t GetDriveMask();
std::string GetDrivePath(int32_t drive);   // the mount point, "" for none
uint64_t GetDriveSize(int32_t drive);      // total bytes, 0 when unknown
std::string GetDriveLabel(int32_t drive);  // "None" when it cannot be read
// 0 unknown or no such drive, 1 removable, 2 fixed, 3 remote, 4 CD-ROM,
// 5 RAM disk.
int32_t GetDriveKind(int32_t drive);

// One mount of a mounts table (escapes such as \040 decoded).
struct tmountentry {
  std::string device;
  std::string folder;
  std::string fstype;
};
// Parses the text of a mounts table into the drive list: pseudo file systems
// dropped, each mount point once, "/" first, at most 32 entries.
std::vector<tmountentry> ParseMountTable(std::string_view text);
// Tests: read the drive list from this file instead of /proc/self/mounts and
// forget every cached drive answer.
void SetMountTableOverride(std::string path);

}  // namespace tobra

namespace tobra {

// Opens a file for reading only when it is a regular file: the open never
// blocks (a named pipe or a device would wait for ever), and anything that
// is not a plain file is refused with errno EINVAL. -1 or nullptr on failure.
int OpenRegularFileFd(std::string_view path);
std::FILE* OpenRegularFile(std::string_view path);
// Opens the regular file at path (as OpenRegularFileFd) and keeps it open
// for the read that follows on this thread: the next OpenRegularFileFd or
// OpenRegularFile of the same path takes that descriptor, at its start,
// instead of opening the file again. False when it cannot be opened. Only
// one file is kept; DropKeptFile closes it when no read took it.
bool KeepRegularFileOpen(std::string_view path);
void DropKeptFile();

// Whether the link at path may be followed to write what it names: not when
// it stands in a sticky folder anyone may write to and belongs neither to us
// nor to the folder's owner (the kernel's protected-links rule, applied by
// us because resolving a link first bypasses it). True for anything that is
// not a link.
bool MayFollowLink(std::string_view path);

// Makes the temporary file that will replace target: "." and the target's
// name (cut to fit), ".tobra-", our process id, "-" and six random
// characters, in the target's folder (the rename stays within one file
// system). It is created O_EXCL|O_NOFOLLOW with exactly mode (the umask
// does not narrow it) and locked; the returned descriptor, open for
// writing, holds that lock until it is closed. Before that, our temporaries
// that are stale are removed from the folder: ours by name and owner, with
// their lock free and their writer's process gone (a process killed half
// way). A temporary of a copy still running is never touched. -1 on
// failure, errno set.
int CreateTemporaryBeside(std::string_view target, uint32_t mode, std::string& temporary);
// Whether the last part of path is named as CreateTemporaryBeside names.
bool IsTemporaryName(std::string_view path);

// Replaces a file's contents as a whole: the data goes to a new temporary
// file in the target's folder (CreateTemporaryBeside), is flushed, and is renamed over the target
// only after every byte was written and closed without error, so a full disk
// or a read-only folder leaves the old file as it was (and no temporary file
// behind). A link is followed (where MayFollowLink allows): the file it
// names is replaced. A new file
// gets newmode; an existing one keeps its own mode.
[[nodiscard]] bool WriteFileReplacing(std::string_view path, std::string_view data,
                                      uint32_t newmode = 0644);

}  // namespace tobra
