/*
 * Builds a throwaway folder on disk and fills it with the awkward entries a file list has to cope
 * with. The constructor makes the folder, the helpers turn relative names into paths below its
 * root, and the destructor deletes the whole tree. Creation errors are not reported: a failed
 * constructor leaves root empty, which callers must check before adding files.
 */
#include "toolkit/tests/files_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tobra {

tfilefixture::tfilefixture() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/tobra-files-XXXXXX";
  // mkdtemp replaces the six X's in place, so the pattern becomes the real folder name.
  if (mkdtemp(pattern.data()) != nullptr) root = pattern;
}

tfilefixture::~tfilefixture() {
  if (root.empty()) return;
  std::error_code ec;
  // Folders made unreadable by a test are opened again so they can go.
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory follows links and so does chmod, so links are left out; otherwise a link's
    // target outside the fixture could have its mode changed.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  // Covers this folder even when the walk above ended early on an error.
  chmod((root + "/locked").c_str(), 0700);
  std::filesystem::remove_all(root, ec);
}

std::string tfilefixture::Path(const std::string& name) const { return root + "/" + name; }

void tfilefixture::File(const std::string& name, int64_t size, int year, int month, int day,
                        int hour, int minute) const {
  const std::string p = Path(name);
  const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // Sets the length without writing data, so large sizes cost no time.
  if (size > 0 && ftruncate(fd, size) != 0) size = 0;
  close(fd);
  struct tm t {};
  // struct tm counts years from 1900 and months from 0: March 2007 becomes 107 and 2. The -1 below
  // lets mktime work out daylight saving for that date.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  const time_t when = mktime(&t);
  struct timespec times[2] = {{when, 0}, {when, 0}};
  utimensat(AT_FDCWD, p.c_str(), times, 0);
}

void tfilefixture::Folder(const std::string& name) const { mkdir(Path(name).c_str(), 0755); }

void FillStandardFixture(const tfilefixture& f) {
  f.File("a.png", 2048, 2007, 3, 5, 9, 4);
  f.File("B.png", 1023, 2011, 12, 31, 23, 59);
  f.File("c.txt", 10);
  f.File(".hidden.png", 5);
  f.File("notes.png~", 7);
  f.File("bad\xff.png", 1);
  // The target is relative, so it resolves inside the fixture folder wherever that lies.
  if (symlink("a.png", f.Path("link.png").c_str()) != 0) return;
  if (symlink("nothing-here", f.Path("broken.png").c_str()) != 0) return;
  f.Folder("sub");
  f.Folder("old~");
  f.Folder(".secret");
  f.Folder("locked");
  // Must come before the chmod: with mode 0 an ordinary user could no longer create a file in
  // there.
  f.File("locked/inside.png", 1);
  chmod(f.Path("locked").c_str(), 0);
}

}  // namespace tobra
