// The program's own file requester. Callers prepare the module-level
// variables below, call FileManager and read the answer from them.
#pragma once
#include <cstdint>
#include <string>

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

}  // namespace tobra
