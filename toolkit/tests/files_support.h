// A fixture folder for the file requester's tests, made on disk by the test
// and removed after it: files of many dates and sizes, hidden and backup
// names, links, a folder without read permission, a name that is not UTF-8.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

namespace tobra {

struct tfilefixture {
  std::string root;  // the folder, no trailing "/"
  tfilefixture();
  ~tfilefixture();
  tfilefixture(const tfilefixture&) = delete;
  tfilefixture& operator=(const tfilefixture&) = delete;
  // A file of size bytes written at the local time given.
  void File(const std::string& name, int64_t size, int year = 2020, int month = 1, int day = 1,
            int hour = 12, int minute = 0) const;
  void Folder(const std::string& name) const;
  std::string Path(const std::string& name) const;
};

// The standard content: a.png (2048 bytes, 5 March 2007 09:04), B.png
// (1023 bytes), c.txt, .hidden.png, notes.png~, "bad\xff.png", link.png ->
// a.png, broken.png -> nothing, folders sub, old~, .secret, locked (mode 0).
void FillStandardFixture(const tfilefixture& f);

}  // namespace tobra
