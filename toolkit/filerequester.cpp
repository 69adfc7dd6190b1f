// Until the requester's window exists, every call answers as cancelled.
#include "toolkit/filerequester.h"

namespace tobra {

tmenu* filemanagerfilters = nullptr;
int32_t filemanagerfilterindex = 1;
std::string filemanagername;
std::string currentdirectory;
int32_t filemanagermulti = 0;

void FileManager(const std::string&, int32_t, int32_t) {
  filemanagername.clear();
  filemanagermulti = 0;
}

int32_t FileManagerRowCount() { return 0; }
bool FileManagerSelection(int32_t, std::string&) { return false; }
void FileManagerFreeSelection() { filemanagermulti = 0; }

}  // namespace tobra
