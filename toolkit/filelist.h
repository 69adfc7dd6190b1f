// The file list of the file requester: one folder read into rows (folders
// first, then the files of the file type in force), sorted by name, drawn
// into the requester's list area and answering its clicks. Scrolling,
// drawing and sorting work on the rows in memory; only SearchFiles reads
// the folder.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tobra {

struct tfilerecord {
  std::string name;         // as the file system gives it, never cut
  std::string displayname;  // the same name in UTF-8: drawn and type-ahead searched
  int64_t size = 0;         // bytes; 0 for folders
  uint32_t time = 0;        // last write, packed date-time
  int32_t folder = 0;
  int32_t selected = 0;  // marked in a multiple selection
};

// Rows reserved when the list is made; a larger folder grows the list, so
// no entry is ever left out.
inline constexpr int32_t filelistrows = 2048;
inline constexpr int32_t filerowpitch = 18;

// The list (row n is filesptr[n - 1]) and its view state.
extern std::vector<tfilerecord> filesptr;
extern int32_t filelistallocated;  // 0 before the requester made the list
extern int32_t filecount;
extern int32_t fileselected;      // 0 none
extern int32_t filescroll;        // pixels
extern int32_t filescrollmax;     // computed by the painter
extern int32_t filevisiblerows;   // fully visible rows, computed by the painter
extern int32_t fileautoscroll;    // pixels the selected row lies outside the band
extern int32_t filesearchfilter;  // the file type of the last search
// The last search's folder passed the longest path the system takes: the
// list offers ".." alone and the path line says so.
extern int32_t filesearchtoolong;

// Settings: names beginning with "." are listed; folders ending in "~".
extern int32_t ShowHiddenFiles, ShowBackupFiles;

// The drive list of the requester: mount points, "/" first, and the item of
// the drive the shown folder lies on.
extern std::vector<std::string> filemanagerdrivepaths;
extern int32_t filemanagerdrive;
extern int32_t filemanagershowndrive;
// The accept flag: a second click on the selected file closes the requester.
extern int32_t filemanageraccept;
extern int32_t filemanagerallowmulti;

// ".JPG;.PNG;" style list of readable image extensions (the module registry
// owns it; nil: every file shows the plain file icon).
extern const std::string* readableextensions;

// The list made empty with room for filelistrows rows; freed.
void AllocateFileList();
void FreeFileList();
// Rereads currentdirectory with the file type filemanagerfilterindex.
void SearchFiles();
// Sorts rows first..last (1-based) by name, ASCII letters without case,
// equal names kept in their order.
void SortFileList(int32_t first, int32_t last);
// The requester's list area: draw-area and click-area procedures.
void updatefiles(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void FileListClick(int32_t x, int32_t y);

// The texts of a row.
std::string FileDateText(uint32_t packed);  // "05.03.07 09:04"
std::string FileSizeText(int64_t size);     // size div 1024 and "k"
// The pattern of the file type in force: its caption up to the first tab.
std::string FileTypePattern();
// Names compared as the requester orders them: ASCII letters without
// case, every other byte as it is.
char UpperAscii(char c);
bool SameNameNoCase(std::string_view a, std::string_view b);
bool NameLessNoCase(std::string_view a, std::string_view b);
// The folder and a name joined by one "/".
std::string JoinPath(std::string_view folder, std::string_view name);
// The folder one level up ("/" stays "/").
std::string ParentFolder(std::string_view folder);
// The drive item (1-based) holding a folder: the deepest mount point that
// is the folder or one of its parents; 1 ("/") when none is.
int32_t DriveItemOf(std::string_view folder);
// The selected row entered: ".." goes up, another folder goes down.
void EnterFolderRow(int32_t row);
// Marked rows.
int32_t MarkedRowCount();

}  // namespace tobra
