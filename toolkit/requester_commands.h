// The file requester's commands: renaming a file or folder, making a folder
// and deleting files and folders from the list, the small name dialog the
// first two open, and the folder history with its menu.
//
// Names typed by the user are checked before any file operation: a name
// holding "/" or NUL, or one that is ".", ".." or empty, is refused, so a
// typed name can never reach outside the folder shown. Deleting removes one
// file, one link (never what it points to) or one empty folder; nothing is
// removed recursively, and no shell or pattern expansion is involved.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tobra {

// UsedPath1..10: filled from 1 without gaps, oldest first.
inline constexpr int32_t folderhistorycount = 10;
extern std::string usedpaths[folderhistorycount];

// The name dialog's window (0 while none is open) and its new-name text.
extern int32_t namedialogwindow;
extern std::string namedialogtext;

// A name that may be created or renamed to inside the folder shown.
[[nodiscard]] bool ValidEntryName(std::string_view name);
// The file operations, each on one entry of a folder; false when refused
// or when the system refused. An existing entry is never replaced.
[[nodiscard]] bool RenameEntry(std::string_view folder, std::string_view oldname,
                               std::string_view newname);
[[nodiscard]] bool MakeFolderEntry(std::string_view folder, std::string_view name);
// folder: the row is a folder (removed only when it is an empty folder and
// not a link); otherwise a file or a link, never a folder.
[[nodiscard]] bool DeleteEntry(std::string_view folder, std::string_view name, bool isfolder);

// The commands, run from the requester's loop.
void RenameCommand();
void MakeFolderCommand();
void DeleteCommand();
void HistoryMenuCommand();
void AddFolderHistory(std::string_view folder);

}  // namespace tobra
