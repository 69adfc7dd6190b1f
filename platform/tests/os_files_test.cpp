#include "platform/core/os_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/os_time.h"

namespace tobra {
namespace {

// A private folder tree for one test, and the XDG variables, HOME and TMPDIR
// pointed into it so nothing touches the real home folder.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = std::string(TOBRA_TEST_HOME) + "/tmp/tobra-files-test-XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root = templ;
    for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR"}) {
      const char* old = std::getenv(v);
      saved.push_back({v, old != nullptr, old ? old : ""});
    }
    Mkdir("/home");
    Mkdir("/tmp");
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    SetDataFolderOverride("");
  }

  void TearDown() override {
    for (const auto& s : saved) {
      if (s.set) {
        setenv(s.name, s.value.c_str(), 1);
      } else {
        unsetenv(s.name);
      }
    }
    SetDataFolderOverride("");
    SetMountTableOverride("");
    std::system(("chmod -R u+rwx '" + root + "' 2>/dev/null; rm -rf '" + root + "'").c_str());
  }

  void Mkdir(const std::string& rel) { ASSERT_EQ(mkdir((root + rel).c_str(), 0755), 0) << rel; }
  void Write(const std::string& rel, const std::string& body) { std::ofstream(root + rel) << body; }
  void Link(const std::string& target, const std::string& rel) {
    ASSERT_EQ(symlink(target.c_str(), (root + rel).c_str()), 0);
  }

  // A folder with every kind of entry the selectors tell apart.
  void MakeTree() {
    Mkdir("/t");
    Write("/t/a.txt", "hello");
    Write("/t/B.PNG", "png");
    Write("/t/c.png", "png");
    Write("/t/README", "r");
    Write("/t/.hidden", "h");
    Mkdir("/t/sub");
    Mkdir("/t/.git");
    Link("a.txt", "/t/link-a");
    Link("sub", "/t/link-sub");
    Link("gone", "/t/dangling");
    ASSERT_EQ(mkfifo((root + "/t/pipe").c_str(), 0600), 0);
  }

  std::set<std::string> Scan(const std::string& pattern, int32_t selector) {
    std::set<std::string> names;
    tfindrec rec;
    FindFirstEntry(pattern, selector, rec);
    while (findresult == 0) {
      names.insert(rec.name);
      FindNextEntry(rec);
    }
    FindEnd(rec);
    return names;
  }

  struct tsaved {
    const char* name;
    bool set;
    std::string value;
  };
  std::vector<tsaved> saved;
  std::string root;
};

TEST_F(FilesTest, SelectorsDeliverTheirEntries) {
  MakeTree();
  const std::string t = root + "/t/";
  struct tcase {
    int32_t selector;
    const char* pattern;
    std::set<std::string> expected;
  };
  const tcase cases[] = {
      {findeverything,
       "*.*",
       {".", "..", "a.txt", "B.PNG", "c.png", "README", ".hidden", "sub", ".git", "link-a",
        "link-sub", "dangling", "pipe"}},
      // Ordinary files only: no folders, no dot-names, no pipe, no broken link.
      {findfiles, "*.*", {"a.txt", "B.PNG", "c.png", "README", "link-a"}},
      {findfolders,
       "*.*",
       {".", "..", "sub", "link-sub", "a.txt", "B.PNG", "c.png", "README", "link-a"}},
      {findfiles, "*.png", {"B.PNG", "c.png"}},
      {findfiles, "?.TXT", {"a.txt"}},
      {findfolders, "s*", {"sub"}},
  };
  for (const tcase& c : cases) {
    EXPECT_EQ(Scan(t + c.pattern, c.selector), c.expected)
        << "selector " << c.selector << " pattern " << c.pattern;
  }
}

TEST_F(FilesTest, RecordCarriesSizeKindAndUtf8Name) {
  MakeTree();
  Write("/t/caf\xE9.txt", "1234567");  // not UTF-8 on disk: code page 1252
  tfindrec rec;
  int seen = 0;
  for (FindFirstEntry(root + "/t/*.*", findeverything, rec); findresult == 0; FindNextEntry(rec)) {
    if (rec.name == "a.txt" || rec.name == "link-a") {
      EXPECT_EQ(rec.size, 5);
      EXPECT_EQ(rec.kind, kindanyattribute | kindarchive);
      seen++;
    } else if (rec.name == "sub" || rec.name == "." || rec.name == "link-sub") {
      EXPECT_EQ(rec.size, 0);
      EXPECT_EQ(rec.kind, kindanyattribute | kindfolder);
      seen++;
    } else if (rec.name == "caf\xE9.txt") {
      EXPECT_EQ(rec.utf8name, "caf\xC3\xA9.txt");
      EXPECT_EQ(rec.size, 7);
      seen++;
    }
    if (rec.name == "a.txt") { EXPECT_EQ(rec.utf8name, "a.txt"); }
  }
  FindEnd(rec);
  EXPECT_EQ(seen, 6);
}

TEST_F(FilesTest, FailedScansReportAndStillEnd) {
  MakeTree();
  tfindrec rec;
  FindFirstEntry(root + "/t/*.nothing", findeverything, rec);
  EXPECT_EQ(findresult, findnomorefiles);
  FindNextEntry(rec);
  EXPECT_EQ(findresult, findnomorefiles);
  FindEnd(rec);
  EXPECT_EQ(rec.search, nullptr);

  rec.spare = "kept?";
  FindFirstEntry(root + "/missing/*.*", findeverything, rec);
  EXPECT_EQ(findresult, findpathnotfound);
  EXPECT_TRUE(rec.spare.empty());  // the record is cleared first
  FindEnd(rec);

  FindFirstEntry(root + "/t/a.txt/*.*", findeverything, rec);
  EXPECT_EQ(findresult, findpathnotfound);
  // Started again without an end: the earlier search is released, not lost.
  FindFirstEntry(root + "/t/*.*", findeverything, rec);
  EXPECT_EQ(findresult, 0);
  FindFirstEntry(root + "/t/*.*", findeverything, rec);
  EXPECT_EQ(findresult, 0);
  FindEnd(rec);
  EXPECT_TRUE(rec.name.empty());
}

TEST_F(FilesTest, NestedScansKeepTheirOwnState) {
  MakeTree();
  Write("/t/sub/inner.txt", "x");
  std::set<std::string> found;
  tfindrec outer;
  for (FindFirstEntry(root + "/t/*.*", findfolders, outer); findresult == 0; FindNextEntry(outer)) {
    if ((outer.kind & kindfolder) == 0 || outer.name == "." || outer.name == "..") continue;
    tfindrec inner;
    for (FindFirstEntry(root + "/t/" + outer.name + "/*.*", findfiles, inner); findresult == 0;
         FindNextEntry(inner)) {
      found.insert(outer.name + "/" + inner.name);
    }
    FindEnd(inner);
  }
  FindEnd(outer);
  EXPECT_EQ(found, (std::set<std::string>{"sub/inner.txt", "link-sub/inner.txt"}));
}

TEST_F(FilesTest, SizeOfFileOverFourGigabytesIsFull) {
  const std::string path = root + "/big.bin";
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  const int64_t fivegb = int64_t{5} << 30;
  const int rc = ftruncate(fd, fivegb);  // sparse: no disk space used
  close(fd);
  if (rc != 0) GTEST_SKIP() << "file system refuses a 5 GiB sparse file";
  tfindrec rec;
  FindFirstEntry(root + "/big.bin", findfiles, rec);
  ASSERT_EQ(findresult, 0);
  EXPECT_EQ(rec.size, fivegb);
  FindEnd(rec);
}

TEST_F(FilesTest, TimeIsPackedLocalTimeClampedToItsRange) {
  Write("/new.txt", "n");
  Write("/old.txt", "o");
  struct tm lt {};
  lt.tm_year = 2024 - 1900;
  lt.tm_mon = 2;
  lt.tm_mday = 7;
  lt.tm_hour = 9;
  lt.tm_min = 5;
  lt.tm_sec = 3;
  lt.tm_isdst = -1;
  const struct timespec newtimes[2] = {{0, UTIME_OMIT}, {mktime(&lt), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root + "/new.txt").c_str(), newtimes, 0), 0);
  const struct timespec oldtimes[2] = {{0, UTIME_OMIT}, {86400 * 365, 0}};  // 1971
  ASSERT_EQ(utimensat(AT_FDCWD, (root + "/old.txt").c_str(), oldtimes, 0), 0);

  tfindrec rec;
  FindFirstEntry(root + "/new.txt", findfiles, rec);
  ASSERT_EQ(findresult, 0);
  tdatetime dt;
  UnpackDateTime(rec.time, dt);
  EXPECT_EQ(dt.year, 2024);
  EXPECT_EQ(dt.month, 3);
  EXPECT_EQ(dt.day, 7);
  EXPECT_EQ(dt.hour, 9);
  EXPECT_EQ(dt.minute, 5);
  EXPECT_EQ(dt.second, 2);  // two-second steps
  FindFirstEntry(root + "/old.txt", findfiles, rec);
  ASSERT_EQ(findresult, 0);
  UnpackDateTime(rec.time, dt);
  EXPECT_EQ(dt.year, 1980);
  EXPECT_EQ(dt.month, 1);
  EXPECT_EQ(dt.day, 1);
  FindEnd(rec);
}

TEST(MatchFilePatternTest, Cases) {
  struct tcase {
    const char* name;
    const char* pattern;
    bool match;
  };
  const tcase cases[] = {
      {"a.txt", "*.*", true},
      {"README", "*.*", true},
      {".hidden", "*.*", true},
      {"..", "*.*", true},
      {"A.PNG", "*.png", true},
      {"a.png", "*.PNG", true},
      {"a.png.bak", "*.png", false},
      {"x.tar.gz", "*.gz", true},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"abc", "a*.*", true},
      {"b.c", "a*.*", false},
      {"aXbXc", "a*b*c", true},
      {"abcd", "*c", false},
      {"", "*", true},
      {"abc", "", false},
      {"R\xC3\xA9sum\xC3\xA9.JPG", "*.jpg", true},
      {"photo", "photo", true},
      {"Photo", "PHOTO", true},
  };
  for (const tcase& c : cases) {
    EXPECT_EQ(MatchFilePattern(c.name, c.pattern), c.match) << c.name << " against " << c.pattern;
  }
}

TEST(NativePathTest, BackslashesBecomeSlashes) {
  EXPECT_EQ(NativePath("Skins\\Default\\skin.ini"), "Skins/Default/skin.ini");
  EXPECT_EQ(NativePath("/already/fine"), "/already/fine");
}

TEST_F(FilesTest, FileTestsAndErasing) {
  MakeTree();
  const std::string t = root + "/t/";
  EXPECT_TRUE(FileExists(t + "a.txt"));
  EXPECT_TRUE(FileExists(t + "link-a"));
  EXPECT_FALSE(FileExists(t + "sub"));
  EXPECT_FALSE(FileExists(t + "missing"));
  EXPECT_FALSE(FileExists(t + "dangling"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(FileExists(t + "pipe"));  // answers at once, no writer needed
  // A plain file opens for reading as a blocking descriptor, a pipe or a
  // folder is refused without waiting.
  const int fd = OpenRegularFileFd(t + "a.txt");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & (O_ACCMODE | O_NONBLOCK | O_APPEND), O_RDONLY);
  close(fd);
  EXPECT_LT(OpenRegularFileFd(t + "pipe"), 0);
  EXPECT_LT(OpenRegularFileFd(t + "sub"), 0);
  if (geteuid() != 0) {
    Write("/t/locked", "x");
    chmod((t + "locked").c_str(), 0);
    EXPECT_FALSE(FileExists(t + "locked"));
  }

  EXPECT_TRUE(EraseFile(t + "a.txt"));
  EXPECT_FALSE(FileExists(t + "a.txt"));
  EXPECT_FALSE(EraseFile(t + "a.txt"));
  EXPECT_FALSE(EraseFile(t + "sub"));

  Write("/t/sub/x", "x");
  EXPECT_FALSE(RemoveFolder(t + "sub"));
  ASSERT_TRUE(EraseFile(t + "sub/x"));
  EXPECT_TRUE(RemoveFolder(t + "sub"));
  EXPECT_FALSE(RemoveFolder(t + "sub"));
}

// A file kept open by its check is the file its read gets, from its start,
// without a second open: a file put in its place meanwhile is not read;
// only the same path takes it, once; a drop closes what no read took.
TEST_F(FilesTest, AKeptFileIsTheOneItsReadOpens) {
  Write("/kept.jpg", "first");
  Write("/other.jpg", "other");
  const std::string kept = root + "/kept.jpg";
  const auto readall = [](std::FILE* f) {
    std::string text(16, '\0');
    text.resize(f ? std::fread(text.data(), 1, text.size(), f) : 0);
    if (f) std::fclose(f);
    return text;
  };
  ASSERT_TRUE(KeepRegularFileOpen(kept));
  Write("/next.jpg", "second");
  ASSERT_EQ(std::rename((root + "/next.jpg").c_str(), kept.c_str()), 0);
  EXPECT_EQ(readall(OpenRegularFile(root + "/other.jpg")), "other") << "another path";
  EXPECT_EQ(readall(OpenRegularFile(kept)), "first") << "the kept descriptor";
  EXPECT_EQ(readall(OpenRegularFile(kept)), "second") << "taken once";
  // Dropped: the next read opens the file anew.
  ASSERT_TRUE(KeepRegularFileOpen(kept));
  DropKeptFile();
  EXPECT_EQ(readall(OpenRegularFile(kept)), "second");
  EXPECT_FALSE(KeepRegularFileOpen(root + "/missing.jpg"));
  DropKeptFile();  // nothing kept: nothing to do
}

TEST_F(FilesTest, PathsOverTheLimitAreRefusedNotCut) {
  // Paths past 255 bytes are ordinary: a file 300 bytes deep is found.
  std::string folder = root + "/";
  while (folder.size() < 200) folder += "d";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string deepfile = folder + "/" + std::string(300 - folder.size() - 1, 'e');
  std::ofstream(deepfile) << "deep";
  ASSERT_EQ(deepfile.size(), 300u);
  EXPECT_TRUE(FileExists(deepfile));
  const int deepfd = OpenRegularFileFd(deepfile);
  EXPECT_GE(deepfd, 0);
  if (deepfd >= 0) close(deepfd);

  // A path of the system's whole length that exists, and the same path
  // plus one byte, which a cut would turn into the first.
  std::string nested = folder;
  while (maxpathlength - nested.size() > 250) nested += "/" + std::string(200, 'n');
  std::filesystem::create_directories(nested);
  std::string fits = nested + "/";
  while (fits.size() < maxpathlength) fits += "f";
  std::ofstream(fits) << "keep";
  const std::string toolong = fits + "f";
  ASSERT_EQ(toolong.size(), maxpathlength + 1);

  EXPECT_TRUE(FileExists(fits));
  EXPECT_FALSE(FileExists(toolong));
  EXPECT_FALSE(EraseFile(toolong));
  EXPECT_TRUE(FileExists(fits));

  tfindrec rec;
  FindFirstEntry(fits.substr(0, maxpathlength - 1) + "*", findfiles, rec);
  EXPECT_EQ(findresult, 0);  // 255 bytes: allowed
  EXPECT_EQ(rec.name, fits.substr(nested.size() + 1));
  FindFirstEntry(toolong + "*", findfiles, rec);
  EXPECT_EQ(findresult, findpathtoolong);
  FindEnd(rec);

  // A data folder that would pass the system folders' limit (modules are
  // told it in a 255-byte field) is unknown, and nothing is made.
  const std::string longbase = folder + "/" + std::string(60, 'x');
  setenv("XDG_DATA_HOME", longbase.c_str(), 1);
  EXPECT_EQ(GetDataFolder(), "");
  EXPECT_EQ(GetLocalAppDataFolder("Presets"), "");
  struct stat st {};
  EXPECT_NE(stat(longbase.c_str(), &st), 0);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST_F(FilesTest, DataAndConfigFoldersFollowXdg) {
  EXPECT_EQ(GetDataFolder(), root + "/data/tobra");
  EXPECT_EQ(ModeOf(root + "/data/tobra"), 0700u);  // made on demand
  EXPECT_EQ(GetLocalAppDataFolder("Tobra"), root + "/data/tobra");
  EXPECT_EQ(GetLocalAppDataFolder(""), root + "/data");
  EXPECT_EQ(GetLocalAppDataFolder("Presets"), root + "/data/Presets");
  EXPECT_EQ(GetWindowsFolder(), root + "/data/tobra");
  EXPECT_EQ(GetUserConfigFolder(), root + "/config/tobra");
  EXPECT_EQ(ModeOf(root + "/config/tobra"), 0700u);

  // Relative XDG values are ignored: the home defaults serve.
  setenv("XDG_DATA_HOME", "relative/data", 1);
  setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(GetDataFolder(), root + "/home/.local/share/tobra");
  EXPECT_EQ(GetUserConfigFolder(), root + "/home/.config/tobra");

  SetDataFolderOverride(root + "/elsewhere/logs");
  EXPECT_EQ(GetDataFolder(), root + "/elsewhere/logs");
  EXPECT_EQ(ModeOf(root + "/elsewhere/logs"), 0700u);
  SetDataFolderOverride("");
  EXPECT_EQ(GetDataFolder(), root + "/home/.local/share/tobra");
}

TEST_F(FilesTest, TempFolderIsPrivateAndOurs) {
  const std::string expected = root + "/tmp/tobra-" + std::to_string(getuid());
  EXPECT_EQ(GetTempFolder(), expected);
  EXPECT_EQ(ModeOf(expected), 0700u);
  chmod(expected.c_str(), 0777);
  EXPECT_EQ(GetTempFolder(), expected);
  EXPECT_EQ(ModeOf(expected), 0700u);

  // A link planted under our name is not followed: another private folder
  // serves and the link's target stays untouched.
  setenv("TMPDIR", (root + "/home/").c_str(), 1);
  Mkdir("/target");
  const std::string planted = root + "/home/tobra-" + std::to_string(getuid());
  ASSERT_EQ(symlink((root + "/target").c_str(), planted.c_str()), 0);
  const std::string other = GetTempFolder();
  EXPECT_NE(other, planted);
  EXPECT_EQ(other.compare(0, planted.size() + 1, planted + "-"), 0) << other;
  EXPECT_EQ(ModeOf(other), 0700u);
  EXPECT_EQ(GetTempFolder(), other);  // the same one for the rest of the run
  EXPECT_EQ(ModeOf(root + "/target"), 0755u);

  // A TMPDIR that does not exist leaves the system's /tmp.
  setenv("TMPDIR", (root + "/nowhere").c_str(), 1);
  const std::string systemtmp = GetTempFolder();
  EXPECT_EQ(systemtmp.compare(0, 11, "/tmp/tobra-"), 0) << systemtmp;
  EXPECT_EQ(ModeOf(systemtmp), 0700u);
}

TEST_F(FilesTest, AFallbackTempFolderEndsWithItsRun) {
  // A run that finds a link planted under our name uses a folder of its own
  // and removes it, with what it left there, when it ends.
  setenv("TMPDIR", (root + "/home").c_str(), 1);
  Mkdir("/target");
  const std::string planted = root + "/home/tobra-" + std::to_string(getuid());
  ASSERT_EQ(symlink((root + "/target").c_str(), planted.c_str()), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    const std::string folder = GetTempFolder();
    std::ofstream(folder + "/left.tmp") << "x";
    const ssize_t n = write(fds[1], folder.data(), folder.size());
    std::exit(n == ssize_t(folder.size()) ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  close(fds[1]);
  std::string folder;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) folder.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(folder.compare(0, planted.size() + 1, planted + "-"), 0) << folder;
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(std::filesystem::exists(root + "/target"));
}

TEST_F(FilesTest, ShellFoldersComeFromUserDirs) {
  Mkdir("/config");
  Mkdir("/home/Pictures");
  Write("/config/user-dirs.dirs",
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
        "XDG_MUSIC_DIR=\"/srv/music\"\n"
        "XDG_VIDEOS_DIR=\"relative/videos\"\n");
  std::string desktop = "x", programs = "x", personal = "x", pictures = "x";
  GetShellFolders(desktop, programs, personal, pictures);
  EXPECT_EQ(desktop, root + "/home/Schreibtisch");
  EXPECT_EQ(programs, root + "/data/applications");
  EXPECT_EQ(personal, "");  // not listed and ~/Documents does not exist
  EXPECT_EQ(pictures, root + "/home/Pictures");
  EXPECT_EQ(GetShellFolder("my music"), "/srv/music");
  EXPECT_EQ(GetShellFolder("My Video"), "");  // relative: refused
  EXPECT_EQ(GetShellFolder("Fonts"), root + "/data/fonts");
  EXPECT_EQ(GetShellFolder("Local AppData"), root + "/data");
  EXPECT_EQ(GetShellFolder("Cookies"), "");
  EXPECT_EQ(GetSystemFolder(), "/usr/lib");
}

TEST(MountTableTest, ParsesFiltersAndOrders) {
  const std::vector<tmountentry> drives = ParseMountTable(
      "proc /proc proc rw 0 0\n"
      "sysfs /sys sysfs rw 0 0\n"
      "/dev/sda2 /home ext4 rw 0 0\n"
      "/dev/sdb1 /media/ann/MY\\040STICK vfat rw 0 0\n"
      "tmpfs /dev/shm tmpfs rw 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "overlay / overlay rw 0 0\n"
      "server:/x /net/x nfs4 rw 0 0\n"
      "/dev/sda3 /home ext4 rw 0 0\n"
      "broken-line\n"
      "tmpfs /tmp tmpfs rw 0 0\n");
  ASSERT_EQ(drives.size(), 5u);
  EXPECT_EQ(drives[0].folder, "/");
  EXPECT_EQ(drives[0].fstype, "overlay");
  EXPECT_EQ(drives[1].folder, "/home");
  EXPECT_EQ(drives[1].device, "/dev/sda3");  // the later mount hides the earlier
  EXPECT_EQ(drives[2].folder, "/media/ann/MY STICK");
  EXPECT_EQ(drives[3].folder, "/net/x");
  EXPECT_EQ(drives[4].folder, "/tmp");

  // "/" is drive 0 even when the table does not list it.
  const std::vector<tmountentry> none = ParseMountTable("");
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].folder, "/");
}

TEST_F(FilesTest, DrivesAreMountPointsWithCachedAnswers) {
  for (const char* d : {"/m", "/m/disk", "/m/net", "/m/ram", "/m/cd"}) Mkdir(d);
  const std::string m = root + "/m";
  Write("/mounts",
        "overlay / overlay rw 0 0\n"
        "/dev/nonexistent " +
            m +
            "/disk ext4 rw 0 0\n"
            "srv:/a " +
            m +
            "/net nfs rw 0 0\n"
            "tmpfs " +
            m +
            "/ram tmpfs rw 0 0\n"
            "/dev/sr9 " +
            m +
            "/cd iso9660 ro 0 0\n"
            "/dev/sdz " +
            m +
            "/gone ext4 rw 0 0\n"                      // no such folder
            "/dev/sda1 /etc/hostname ext4 rw 0 0\n");  // a file, not a folder
  SetMountTableOverride(root + "/mounts");
  EXPECT_EQ(GetDriveMask(), 0x1Fu);
  EXPECT_EQ(GetDrivePath(0), "/");
  EXPECT_EQ(GetDrivePath(1), m + "/cd");
  EXPECT_EQ(GetDrivePath(4), m + "/ram");
  EXPECT_EQ(GetDrivePath(5), "");
  EXPECT_EQ(GetDriveKind(1), 4);
  EXPECT_EQ(GetDriveKind(3), 3);
  EXPECT_EQ(GetDriveKind(4), 5);
  EXPECT_EQ(GetDriveKind(5), 0);
  EXPECT_EQ(GetDriveKind(40), 0);
  EXPECT_GT(GetDriveSize(0), 0u);
  EXPECT_EQ(GetDriveSize(5), 0u);
  EXPECT_EQ(GetDriveLabel(5), "None");
  EXPECT_EQ(GetDriveLabel(-1), "None");

  // A drive whose medium is gone reads "None" and keeps it for the run,
  // even once the medium is back; its kind is asked again until known.
  ASSERT_EQ(rmdir((m + "/cd").c_str()), 0);
  ASSERT_EQ(rmdir((m + "/disk").c_str()), 0);
  EXPECT_EQ(GetDriveLabel(1), "None");
  EXPECT_EQ(GetDriveKind(2), 0);
  Mkdir("/m/cd");
  Mkdir("/m/disk");
  EXPECT_EQ(GetDriveLabel(1), "None");
  EXPECT_EQ(GetDriveKind(2), 2);
}

// ---- Temporary files that replace a file ----

// The temporary is created with exactly the mode asked for whatever the
// umask, is named as ours beside the target (a long name is cut to fit the
// folder entry), and is locked while its descriptor is open.
TEST_F(FilesTest, ATemporaryBesideATargetHasItsModeAndItsLock) {
  Mkdir("/r");
  const std::string target = root + "/r/photo.png";
  const mode_t keep = umask(077);
  for (const uint32_t mode : {0600u, 0640u, 0664u}) {
    std::string temporary;
    const int fd = CreateTemporaryBeside(target, mode, temporary);
    ASSERT_GE(fd, 0) << std::oct << mode;
    struct stat st {};
    ASSERT_EQ(stat(temporary.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    const std::string prefix = root + "/r/.photo.png.tobra-" + std::to_string(getpid()) + "-";
    EXPECT_EQ(temporary.rfind(prefix, 0), 0u) << temporary;
    EXPECT_EQ(temporary.size(), prefix.size() + 6);
    const int other = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "held by the writer";
    close(other);
    close(fd);
    unlink(temporary.c_str());
  }
  umask(keep);
  std::string temporary;
  const int fd = CreateTemporaryBeside(root + "/r/" + std::string(250, 'n'), 0600, temporary);
  ASSERT_GE(fd, 0) << "a 250-byte name still gets a temporary";
  EXPECT_LE(temporary.size() - temporary.rfind('/') - 1, 255u);
  close(fd);
  unlink(temporary.c_str());
  std::string none;
  EXPECT_LT(CreateTemporaryBeside(root + "/missing/photo.png", 0600, none), 0);
  EXPECT_TRUE(none.empty());
}

// A new temporary sweeps ours that were left by writers now gone, and
// nothing else: not a running writer's (its process lives, or it holds its
// lock), not another user's, not a link or a folder of that name, not a
// name that only looks alike.
TEST_F(FilesTest, CreatingATemporarySweepsOnlyOurStaleOnes) {
  Mkdir("/s");
  const std::string folder = root + "/s/";
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child), self = std::to_string(getpid());
  struct tcase {
    std::string name;
    bool swept;
  };
  const std::vector<tcase> cases = {
      {".a.png.tobra-" + dead + "-Q1w2E3", true},     // killed half way
      {".other.tb.tobra-" + dead + "-zzzzzz", true},  // any target of the folder
      {".a.png.tobra-" + self + "-aaaaaa", true},     // ours, its lock free
      {".a.png.tobra-" + self + "-locked", false},    // ours, still writing
      {".a.png.tobra-1-Q1w2E3", false},               // a running process's
      {".a.png.tobra-" + dead + "-Q1w2E", false},     // not our name
      {"a.png.tobra-" + dead + "-Q1w2E3", false},     // not hidden
      {".a.png.tobra-" + dead + "-link00", false},    // a link
      {".a.png.tobra-" + dead + "-fold00", false},    // a folder
      {".a.png.tobra-" + dead + "-given0", false},    // another user's
  };
  int held = -1;
  for (const tcase& c : cases) {
    const std::string path = folder + c.name;
    if (c.name.ends_with("link00")) {
      ASSERT_EQ(symlink("a.png", path.c_str()), 0);
    } else if (c.name.ends_with("fold00")) {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    } else {
      Write("/s/" + c.name, "half a file");
    }
    if (c.name.ends_with("locked")) {
      held = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    }
  }
  const bool asroot = geteuid() == 0;
  if (asroot) { ASSERT_EQ(chown((folder + cases.back().name).c_str(), 12345, 12345), 0); }
  std::string temporary;
  const int fd = CreateTemporaryBeside(folder + "a.png", 0600, temporary);
  ASSERT_GE(fd, 0);
  for (const tcase& c : cases) {
    if (!asroot && c.name.ends_with("given0")) continue;
    struct stat st {};
    EXPECT_EQ(lstat((folder + c.name).c_str(), &st) != 0, c.swept) << c.name;
  }
  struct stat st {};
  EXPECT_EQ(stat(temporary.c_str(), &st), 0) << "the new one stays";
  close(held);
  close(fd);
}

// Replacing a file leaves one file: no temporary stays beside it, on
// success or when the write cannot be renamed into place.
TEST_F(FilesTest, ReplacingAFileLeavesNoTemporary) {
  Mkdir("/w");
  const std::string target = root + "/w/settings.ini";
  ASSERT_TRUE(WriteFileReplacing(target, "a=1\n", 0640));
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_TRUE(WriteFileReplacing(target, "a=2\n", 0600));
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "an existing file keeps its mode";
  Mkdir("/w/folder.ini");
  EXPECT_FALSE(WriteFileReplacing(root + "/w/folder.ini", "a=3\n"));
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(root + "/w"))
    names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"settings.ini", "folder.ini"}));
}

}  // namespace
}  // namespace tobra
