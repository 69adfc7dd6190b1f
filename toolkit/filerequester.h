// The program's own file requester. Callers prepare the module-level
// variables below, call FileManager and read the answer from them.
//
// This platform has no dialogs of its own to offer, so the requester below
// always serves, whatever UseCustomDialogs says.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen/caspeno_clip.h"
#include "toolkit/controls.h"
#include "toolkit/windowmemory.h"

namespace tobra {

struct tmenu;

// The file types offered: built and freed by the caller. An item's caption
// is a pattern, a tab, a column byte and the description.
extern tmenu* filemanagerfilters;
// 1-based item of the file type in force; callers set 1 before the call.
extern int32_t filemanagerfilterindex;
// The suggested name in, the chosen name out (no folder); empty: cancelled.
extern std::string filemanagername;
// The folder to start in and the folder of the chosen file ("/" separated).
extern std::string currentdirectory;
// Not 0 on return: several files were marked; walk the list with
// FileManagerSelection and free it with FileManagerFreeSelection.
extern int32_t filemanagermulti;

// mode: 1 open, 0 save. Runs the modal requester.
void FileManager(const std::string& title, int32_t multiselect, int32_t mode);

// After a multiple selection: the number of rows and whether row n
// (1-based) is a selected file, with its name relative to currentdirectory.
int32_t FileManagerRowCount();
bool FileManagerSelection(int32_t row, std::string& name);
void FileManagerFreeSelection();

// Settings. UseCustomDialogs is read and kept for the configuration file
// only: there are no native dialogs here. FileManagerView: 1 standard,
// 2 with the directory tree; FileManagerPreview shows the selected image
// over the tree. filemanagerrect: the requester's last client rectangle.
extern int32_t UseCustomDialogs, FileManagerView, FileManagerPreview;
extern twindowmemory filemanagerrect;

// The requester while it is open: its window, the name field's text.
extern int32_t filemanagerwindow;
extern tshortstring filemanagernamefield;
// Sets filemanagername and the text its field shows.
void SetFileManagerName(std::string_view name);
// The requester drawn again (nothing while it is closed).
void RedrawFileManager();

// The buttons and procedures of the requester's controls.
void SwitchView();
void SelectionButtonState(int32_t& flags);
void DrawPreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void TreePathChanged(int32_t x, int32_t y);

// The preview of the selected file: the thumbnail service reads the file
// (through the format modules, which bound every size) into an image of at
// most maxwidth x maxheight and reports what it found; nil or a false
// answer: no preview.
struct tthumbinfo {
  int32_t width = -1, height = -1;
  int32_t resolution = 0;
  int32_t animated = 0;
};
// The image is allocated with MemAlloc; the requester frees it.
extern bool (*thumbnailhook)(const std::string& path, int32_t maxwidth, int32_t maxheight,
                             timagebuffer*& image, tthumbinfo& info);
extern timagebuffer* filemanagerpreview;
extern tthumbinfo filemanagerthumb;

}  // namespace tobra
