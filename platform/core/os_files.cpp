#include "platform/core/os_files.h"

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <utility>

#include "platform/core/os_log.h"
#include "platform/core/os_time.h"
#include "platform/core/os_utf8.h"

namespace tobra {

int32_t findresult = 0;

struct tfindstate {
  DIR* dir = nullptr;
  std::string wildcard;
  int32_t mask = 0;  // attributes the caller accepts, classic search mask
};

void tfindstatefree::operator()(tfindstate* s) const {
  if (s == nullptr) return;
  if (s->dir != nullptr) closedir(s->dir);
  delete s;
}

namespace {

// The classic attribute bits the selectors are defined in.
constexpr int32_t attrreadonly = 1;
constexpr int32_t attrhidden = 2;
constexpr int32_t attrsystem = 4;
constexpr int32_t attrvolume = 8;
constexpr int32_t attrfolder = 16;
constexpr int32_t attrarchive = 32;

// Windows error codes the callers of the search know, for errno values.
constexpr int32_t errgeneralfailure = 31;

static_assert(maxpathlength + 1 == PATH_MAX, "the system's path limit, its zero left out");

bool TooLong(std::string_view path) {
  return path.size() > maxpathlength || path.find('\0') != std::string_view::npos;
}

// Returns a system folder, or the empty text (unknown) when it passes the
// system folders' limit.
std::string Checked(std::string text) {
  if (text.size() > maxsystemfolderlength) return std::string();
  return text;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); i++) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// "*" and "?" wildcards, letter case ignored; backtracks to the last star.
bool MatchWildcard(std::string_view name, std::string_view pattern) {
  std::size_t n = 0, p = 0;
  std::size_t starp = std::string_view::npos, starn = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      n++;
      p++;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starp = p++;
      starn = n;
    } else if (starp != std::string_view::npos) {
      p = starp + 1;
      n = ++starn;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') p++;
  return p == pattern.size();
}

// Last-write time in the packed date-time layout, local time. Times the
// layout cannot hold are clamped to its first and last day, so a file from
// 1970 does not wrap to a date in the next century.
uint32_t PackFileTime(time_t t) {
  struct tm lt {};
  if (localtime_r(&t, &lt) == nullptr) return 0;
  tdatetime dt;
  const int year = lt.tm_year + 1900;
  if (year < 1980) {
    dt = tdatetime{1980, 1, 1, 0, 0, 0};
  } else if (year > 2107) {
    dt = tdatetime{2107, 12, 31, 23, 59, 59};
  } else {
    dt = tdatetime{
        static_cast<uint16_t>(year),       static_cast<uint16_t>(lt.tm_mon + 1),
        static_cast<uint16_t>(lt.tm_mday), static_cast<uint16_t>(lt.tm_hour),
        static_cast<uint16_t>(lt.tm_min),  static_cast<uint16_t>(lt.tm_sec > 59 ? 59 : lt.tm_sec)};
  }
  uint32_t packed = 0;
  PackDateTime(dt, packed);
  return packed;
}

void ClearRecord(tfindrec& rec) {
  rec.search.reset();
  rec.name.clear();
  rec.utf8name.clear();
  rec.size = 0;
  rec.time = 0;
  rec.kind = kindnone;
  rec.spare.clear();
}

// Delivers the next entry the record's search accepts, or sets findresult to
// findnomorefiles at the end of the folder.
void DeliverNext(tfindrec& rec) {
  tfindstate* s = rec.search.get();
  if (s == nullptr || s->dir == nullptr) {
    findresult = findnomorefiles;
    return;
  }
  const int dirfd = ::dirfd(s->dir);
  while (struct dirent* e = readdir(s->dir)) {
    const std::string_view name(e->d_name);
    if (!MatchFilePattern(name, s->wildcard)) continue;

    struct stat st {};
    int32_t attr = 0;
    // Links are followed, as the system's own search reports their targets;
    // a link whose target is gone is a system entry nobody can open.
    if (fstatat(dirfd, e->d_name, &st, 0) != 0) {
      if (fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      attr |= attrsystem;
    } else if (S_ISDIR(st.st_mode)) {
      attr |= attrfolder;
    } else if (S_ISREG(st.st_mode)) {
      attr |= attrarchive;
    } else {
      attr |= attrsystem;  // sockets, pipes, devices: opening one may block
    }
    if (name.size() > 1 && name[0] == '.' && name != "..") attr |= attrhidden;
    if ((st.st_mode & S_IWUSR) == 0) attr |= attrreadonly;

    const int32_t excluding = attrhidden | attrsystem | attrvolume | attrfolder;
    if ((attr & excluding & ~s->mask) != 0) continue;

    rec.name.assign(name);
    rec.utf8name = AnsiToUtf8(name);
    rec.size = (attr & attrarchive) ? static_cast<int64_t>(st.st_size) : 0;
    rec.time = PackFileTime(st.st_mtime);
    rec.kind = kindnone;
    if (attr & (attrreadonly | attrhidden | attrsystem | attrvolume | attrfolder | attrarchive)) {
      rec.kind |= kindanyattribute;
    }
    if (attr & attrarchive) rec.kind |= kindarchive;
    if (attr & attrfolder) rec.kind |= kindfolder;
    findresult = 0;
    return;
  }
  findresult = findnomorefiles;
}

std::string TrimTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return TrimTrailingSlashes(home);
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::array<char, 4096> buf{};
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      pw.pw_dir != nullptr && pw.pw_dir[0] == '/') {
    return TrimTrailingSlashes(pw.pw_dir);
  }
  return std::string();
}

// An XDG base folder: the variable when it holds an absolute path (relative
// ones are ignored, as the XDG rules say), else the home folder's default.
std::string XdgBase(const char* variable, const char* homedefault) {
  const char* v = std::getenv(variable);
  if (v != nullptr && v[0] == '/') return TrimTrailingSlashes(v);
  std::string home = HomeFolder();
  if (home.empty()) return std::string();
  if (home != "/") home += '/';
  return home + homedefault;
}

// Creates every missing folder of an absolute path with mode 0700 (the XDG
// rule for the base folders, and our own folders hold private data).
bool MakeFolders(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  for (std::size_t at = 1; at <= path.size(); at++) {
    if (at == path.size() || path[at] == '/') {
      const std::string part = path.substr(0, at);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::mutex datafoldermutex;
std::string datafolderoverride;  // guarded by datafoldermutex

// The XDG user folders (user-dirs.dirs), the shell folders of this platform.
// A folder the file does not name is its usual default when that exists.
std::string UserDir(const char* key, const char* homedefault) {
  const std::string home = HomeFolder();
  const std::string config = XdgBase("XDG_CONFIG_HOME", ".config");
  if (!config.empty()) {
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = std::string(key) + "=\"";
    while (std::getline(in, line)) {
      if (line.compare(0, prefix.size(), prefix) != 0) continue;
      std::string value;
      std::size_t i = prefix.size();
      for (; i < line.size() && line[i] != '"'; i++) {
        if (line[i] == '\\' && i + 1 < line.size()) i++;
        value += line[i];
      }
      if (i >= line.size()) return std::string();  // no closing quote
      if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
        if (home.empty()) return std::string();
        value = home + value.substr(5);
      }
      if (value.empty() || value[0] != '/') return std::string();
      return Checked(TrimTrailingSlashes(value));
    }
  }
  if (home.empty()) return std::string();
  std::string folder = home + "/" + homedefault;
  return IsFolder(folder) ? Checked(folder) : std::string();
}

}  // namespace

std::string GetHomeFolder() { return HomeFolder(); }

bool MatchFilePattern(std::string_view name, std::string_view pattern) {
  if (MatchWildcard(name, pattern)) return true;
  // A pattern ending in ".*" also matches a name that has no extension there
  // ("*.*" matches "README", "a*.*" matches "abc"), as on Windows.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
    return MatchWildcard(name, pattern.substr(0, pattern.size() - 2));
  }
  return false;
}

std::string NativePath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

void FindFirstEntry(std::string_view pattern, int32_t selector, tfindrec& rec) {
  ClearRecord(rec);
  rec.search.reset(new tfindstate);
  if (TooLong(pattern)) {
    findresult = findpathtoolong;
    return;
  }
  std::string folder = ".";
  std::string_view wildcard = pattern;
  const std::size_t slash = pattern.rfind('/');
  if (slash != std::string_view::npos) {
    folder.assign(pattern.substr(0, slash));
    if (folder.empty()) folder = "/";
    wildcard = pattern.substr(slash + 1);
  }
  tfindstate& s = *rec.search;
  s.wildcard.assign(wildcard);
  s.mask = ((selector & findeverything) ? 63 : 0) | ((selector & findfiles) ? attrarchive : 0) |
           ((selector & findfolders) ? attrfolder : 0);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || (s.dir = fdopendir(fd)) == nullptr) {
    const int err = errno;
    if (fd >= 0) close(fd);
    if (err == ENAMETOOLONG) {
      findresult = findpathtoolong;
    } else if (err == ENOENT || err == ENOTDIR) {
      findresult = findpathnotfound;
    } else if (err == EACCES || err == EPERM) {
      findresult = findaccessdenied;
    } else {
      findresult = errgeneralfailure;
    }
    return;
  }
  DeliverNext(rec);
}

void FindNextEntry(tfindrec& rec) { DeliverNext(rec); }

void FindEnd(tfindrec& rec) { ClearRecord(rec); }

bool FileExists(std::string_view path) {
  if (path.empty() || TooLong(path)) return false;
  const std::string p(path);
  // Non-blocking, so a named pipe answers at once instead of waiting for a
  // writer.
  const int fd = open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  close(fd);
  return ok;
}

bool EraseFile(std::string_view path) {
  if (path.empty() || TooLong(path)) return false;
  return unlink(std::string(path).c_str()) == 0;
}

bool RemoveFolder(std::string_view path) {
  if (path.empty() || TooLong(path)) return false;
  return rmdir(std::string(path).c_str()) == 0;
}

std::string GetWindowsFolder() { return GetDataFolder(); }

std::string GetSystemFolder() { return "/usr/lib"; }

namespace {

// Fallback folders are this run's alone (mkdtemp): the run removes them,
// with whatever is left in them, when it ends.
std::mutex fallbacklock;
std::map<std::string, std::string> fallbackfolders;  // by base

void RemoveFallbackFolders() {
  std::lock_guard<std::mutex> lock(fallbacklock);
  for (const auto& [base, folder] : fallbackfolders) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  fallbackfolders.clear();
}

// Our private folder tobra-<uid> in base (the empty text when none can be
// had there).
std::string PrivateTempFolderIn(const std::string& base) {
  const std::string folder = base + "/tobra-" + std::to_string(getuid());
  if (folder.size() > maxsystemfolderlength) return std::string();
  mkdir(folder.c_str(), 0700);
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) return std::string();  // base unusable
  if (S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
    if ((st.st_mode & 077) != 0) chmod(folder.c_str(), 0700);
    return folder;
  }
  // Someone else's folder or a link planted under our name: swap files there
  // could be read or redirected. Use a fresh private folder for this run.
  std::lock_guard<std::mutex> lock(fallbacklock);
  auto it = fallbackfolders.find(base);
  if (it != fallbackfolders.end() && IsFolder(it->second)) return it->second;
  std::string templ = folder + "-XXXXXX";
  if (templ.size() > maxsystemfolderlength || mkdtemp(templ.data()) == nullptr) {
    debuglog("Temporary folder " + folder + " is not ours and no other could be made.");
    return std::string();
  }
  debuglog("Temporary folder " + folder + " is not ours; using " + templ + ".");
  static const bool removal = std::atexit(RemoveFallbackFolders) == 0;
  (void)removal;
  fallbackfolders[base] = templ;
  return templ;
}

}  // namespace

std::string GetTempFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/') {
    std::string base = TrimTrailingSlashes(tmpdir);
    if (base == "/") base.clear();
    std::string folder = PrivateTempFolderIn(base);
    if (!folder.empty()) return folder;
  }
  // No TMPDIR, or one that does not exist or cannot be written.
  return PrivateTempFolderIn("/tmp");
}

void GetShellFolders(std::string& desktop, std::string& programs, std::string& personal,
                     std::string& pictures) {
  desktop.clear();
  programs.clear();
  personal.clear();
  pictures.clear();
  programs = GetShellFolder("Programs");
  desktop = GetShellFolder("Desktop");
  personal = GetShellFolder("Personal");
  pictures = GetShellFolder("My Pictures");
}

std::string GetShellFolder(std::string_view valuename) {
  struct tshellmap {
    const char* value;
    const char* xdgkey;       // key of user-dirs.dirs, or null
    const char* homedefault;  // default under the home (or the data base)
  };
  static constexpr tshellmap userdirs[] = {
      {"Desktop", "XDG_DESKTOP_DIR", "Desktop"},
      {"Personal", "XDG_DOCUMENTS_DIR", "Documents"},
      {"My Pictures", "XDG_PICTURES_DIR", "Pictures"},
      {"My Music", "XDG_MUSIC_DIR", "Music"},
      {"My Video", "XDG_VIDEOS_DIR", "Videos"},
      {"Templates", "XDG_TEMPLATES_DIR", "Templates"},
  };
  for (const tshellmap& m : userdirs) {
    if (SameTextIgnoringCase(valuename, m.value)) { return UserDir(m.xdgkey, m.homedefault); }
  }
  const std::string data = XdgBase("XDG_DATA_HOME", ".local/share");
  if (SameTextIgnoringCase(valuename, "Programs")) {
    return data.empty() ? data : Checked(data + "/applications");
  }
  if (SameTextIgnoringCase(valuename, "Fonts")) {
    return data.empty() ? data : Checked(data + "/fonts");
  }
  if (SameTextIgnoringCase(valuename, "Local AppData")) return Checked(data);
  if (SameTextIgnoringCase(valuename, "AppData")) {
    return Checked(XdgBase("XDG_CONFIG_HOME", ".config"));
  }
  return std::string();
}

std::string GetLocalAppDataFolder(std::string_view subfolder) {
  if (SameTextIgnoringCase(subfolder, "Tobra")) return GetDataFolder();
  const std::string base = XdgBase("XDG_DATA_HOME", ".local/share");
  if (base.empty()) return base;
  if (subfolder.empty()) return Checked(base);
  return Checked(base + "/" + NativePath(subfolder));
}

namespace {

// The data folder's name and what it was last worked out from. The log asks
// for the name at every line, and working it out again cost more than the
// line's write.
struct tdatafoldername {
  bool known = false;
  std::string override;
  std::optional<std::string> xdg, home;
  std::string folder;
};
tdatafoldername lastdatafolder;  // guarded by datafoldermutex

bool SameVariable(const std::optional<std::string>& kept, const char* now) {
  return now == nullptr ? !kept.has_value() : kept.has_value() && *kept == now;
}

std::optional<std::string> KeptVariable(const char* value) {
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

}  // namespace

std::string DataFolderName() {
  std::lock_guard<std::mutex> lock(datafoldermutex);
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  tdatafoldername& last = lastdatafolder;
  if (last.known && last.override == datafolderoverride && SameVariable(last.xdg, xdg) &&
      SameVariable(last.home, home))
    return last.folder;
  std::string folder = datafolderoverride;
  if (folder.empty()) {
    const std::string base = XdgBase("XDG_DATA_HOME", ".local/share");
    if (!base.empty()) folder = base + "/tobra";
  }
  last = {true, datafolderoverride, KeptVariable(xdg), KeptVariable(home),
          Checked(TrimTrailingSlashes(folder))};
  return last.folder;
}

std::string GetDataFolder() {
  const std::string folder = DataFolderName();
  // A folder that cannot be made is still named: the writer then reports
  // that it cannot write there, which tells the user where to look.
  if (!folder.empty()) MakeFolders(folder);
  return folder;
}

void SetDataFolderOverride(std::string folder) {
  std::lock_guard<std::mutex> lock(datafoldermutex);
  datafolderoverride = std::move(folder);
}

std::string GetUserConfigFolder() {
  const std::string base = XdgBase("XDG_CONFIG_HOME", ".config");
  if (base.empty()) return base;
  std::string folder = Checked(base + "/tobra");
  if (!folder.empty()) MakeFolders(folder);
  return folder;
}

// ---------------------------------------------------------------------------
// Drives

namespace {

constexpr int32_t maxdrives = 32;

struct tdrivestate {
  bool loaded = false;
  std::string mountsfile = "/proc/self/mounts";
  std::vector<tmountentry> drives;
  std::array<uint64_t, maxdrives> size{};
  std::array<std::string, maxdrives> label;
  std::array<int32_t, maxdrives> kind{};
};

tdrivestate& DriveState() {
  static tdrivestate d;
  return d;
}

tdrivestate& Drives() {
  tdrivestate& d = DriveState();
  if (!d.loaded) {
    d.loaded = true;
    std::ifstream in(d.mountsfile);
    std::stringstream text;
    text << in.rdbuf();
    d.drives.clear();
    // Files bind-mounted over single files (containers do this for
    // /etc/hosts) are no drives.
    for (tmountentry& m : ParseMountTable(text.str())) {
      if (m.folder == "/" || IsFolder(m.folder)) d.drives.push_back(std::move(m));
    }
  }
  return d;
}

const tmountentry* DriveEntry(int32_t drive) {
  if (drive < 0 || drive >= maxdrives) return nullptr;
  tdrivestate& d = Drives();
  if (static_cast<std::size_t>(drive) >= d.drives.size()) return nullptr;
  return &d.drives[drive];
}

// The mounts table writes space, tab, line feed and backslash as \ooo.
std::string UnescapeMountField(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); i++) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view oct = field.substr(i + 1, 3);
      if (oct.size() == 3 &&
          std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>(((oct[0] - '0') << 6) | ((oct[1] - '0') << 3) | (oct[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

bool IsPseudoMount(const tmountentry& m) {
  static constexpr std::string_view pseudo[] = {
      "proc",       "sysfs",    "devtmpfs",  "devpts",          "cgroup",      "cgroup2",
      "securityfs", "debugfs",  "tracefs",   "pstore",          "bpf",         "mqueue",
      "hugetlbfs",  "configfs", "fusectl",   "autofs",          "binfmt_misc", "efivarfs",
      "rpc_pipefs", "nsfs",     "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal", "squashfs"};
  for (std::string_view p : pseudo) {
    if (m.fstype == p) return true;
  }
  // Kernel and run-time folders are no places to keep images; removable
  // media under /run/media are.
  for (std::string_view top : {"/proc", "/sys", "/dev", "/run", "/snap"}) {
    if (m.folder.compare(0, top.size(), top) == 0 &&
        (m.folder.size() == top.size() || m.folder[top.size()] == '/')) {
      return !(top == "/run" && m.folder.compare(0, 11, "/run/media/") == 0);
    }
  }
  return false;
}

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  std::string s;
  std::getline(in, s);
  return s;
}

// udev writes unsafe label bytes as \xNN in /dev/disk/by-label names.
std::string UnescapeUdev(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); i++) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
      out += static_cast<char>(std::stoi(std::string(name.substr(i + 2, 2)), nullptr, 16));
      i += 3;
      continue;
    }
    out += name[i];
  }
  return out;
}

std::string LabelOfDevice(const std::string& device) {
  char devreal[PATH_MAX];
  if (device.empty() || device[0] != '/' || realpath(device.c_str(), devreal) == nullptr) {
    return std::string();
  }
  DIR* dir = opendir("/dev/disk/by-label");
  if (dir == nullptr) return std::string();
  std::string label;
  while (struct dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string link = std::string("/dev/disk/by-label/") + e->d_name;
    char target[PATH_MAX];
    if (realpath(link.c_str(), target) != nullptr && std::string_view(target) == devreal) {
      label = UnescapeUdev(e->d_name);
      break;
    }
  }
  closedir(dir);
  return label.size() > 255 ? label.substr(0, 255) : label;
}

int32_t KindOf(const tmountentry& m) {
  static constexpr std::string_view remote[] = {"nfs",       "nfs4",       "cifs",  "smb3",
                                                "smbfs",     "9p",         "afs",   "ceph",
                                                "glusterfs", "fuse.sshfs", "davfs", "fuse.rclone"};
  for (std::string_view r : remote) {
    if (m.fstype == r) return 3;
  }
  if (m.fstype == "iso9660" || m.fstype == "udf") return 4;
  if (m.fstype == "tmpfs" || m.fstype == "ramfs") return 5;
  if (m.folder.compare(0, 7, "/media/") == 0 || m.folder.compare(0, 11, "/run/media/") == 0) {
    return 1;
  }
  // A partition of a disk the kernel marks removable (USB sticks, cards).
  if (m.device.compare(0, 5, "/dev/") == 0) {
    std::string dev = m.device.substr(5);
    while (!dev.empty() && dev.back() >= '0' && dev.back() <= '9') dev.pop_back();
    if (!dev.empty() && ReadSmallFile("/sys/block/" + dev + "/removable") == "1") { return 1; }
  }
  struct statvfs vs {};
  return statvfs(m.folder.c_str(), &vs) == 0 ? 2 : 0;
}

}  // namespace

std::vector<tmountentry> ParseMountTable(std::string_view text) {
  std::map<std::string, tmountentry> byfolder;  // a later mount hides an earlier
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    std::array<std::string_view, 3> f;
    std::size_t pos = 0, count = 0;
    while (count < f.size()) {
      while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) pos++;
      if (pos >= line.size()) break;
      const std::size_t start = pos;
      while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') pos++;
      f[count++] = line.substr(start, pos - start);
    }
    if (count < 3) continue;
    tmountentry m{UnescapeMountField(f[0]), UnescapeMountField(f[1]), UnescapeMountField(f[2])};
    if (m.folder.empty() || m.folder[0] != '/' || m.folder.size() > maxpathlength) { continue; }
    if (IsPseudoMount(m)) continue;
    byfolder[m.folder] = std::move(m);
  }
  std::vector<tmountentry> out;
  auto root = byfolder.find("/");
  if (root != byfolder.end()) {
    out.push_back(root->second);
    byfolder.erase(root);
  } else {
    out.push_back(tmountentry{"", "/", ""});
  }
  for (auto& [folder, m] : byfolder) {
    if (out.size() >= static_cast<std::size_t>(maxdrives)) break;
    out.push_back(std::move(m));
  }
  return out;
}

void SetMountTableOverride(std::string path) {
  tdrivestate& d = DriveState();
  d = tdrivestate{};
  if (!path.empty()) d.mountsfile = std::move(path);
}

uint32_t GetDriveMask() {
  const std::size_t n = std::min<std::size_t>(Drives().drives.size(), maxdrives);
  return n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1u);
}

std::string GetDrivePath(int32_t drive) {
  const tmountentry* m = DriveEntry(drive);
  return m ? m->folder : std::string();
}

uint64_t GetDriveSize(int32_t drive) {
  const tmountentry* m = DriveEntry(drive);
  if (m == nullptr) return 0;
  uint64_t& cached = Drives().size[drive];
  if (cached != 0) return cached;
  struct statvfs vs {};
  if (statvfs(m->folder.c_str(), &vs) == 0) {
    cached = static_cast<uint64_t>(vs.f_blocks) * static_cast<uint64_t>(vs.f_frsize);
  }
  return cached;
}

std::string GetDriveLabel(int32_t drive) {
  if (drive < 0 || drive >= maxdrives) return "None";
  std::string& cached = Drives().label[drive];
  if (!cached.empty()) return cached;
  const tmountentry* m = DriveEntry(drive);
  struct statvfs vs {};
  if (m == nullptr || statvfs(m->folder.c_str(), &vs) != 0) {
    cached = "None";  // kept for the run, as the system's answer is
    return cached;
  }
  cached = LabelOfDevice(m->device);
  return cached;
}

int32_t GetDriveKind(int32_t drive) {
  const tmountentry* m = DriveEntry(drive);
  if (m == nullptr) return 0;
  int32_t& cached = Drives().kind[drive];
  if (cached == 0) cached = KindOf(*m);
  return cached;
}

}  // namespace tobra

// ---------------------------------------------------------------------------
// Whole-file replacement

namespace tobra {

namespace {

constexpr std::string_view temporarymark = ".tobra-";
constexpr std::size_t temporaryrandom = 6;
constexpr std::string_view temporaryletters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Room for the target's name in a temporary's name: the dot in front and
// the mark, the process id, "-" and the random part behind it.
constexpr std::size_t temporarynamemax = 255 - 1 - temporarymark.size() - 10 - 1 - temporaryrandom;
// This process's creations and sweeps take turns, so a sweep of ours never
// sees one of our temporaries between its creation and its lock.
std::mutex temporarymutex;

// The writer's process id in the name of one of our temporaries, 0 for any
// other name.
pid_t TemporaryWriter(std::string_view name) {
  const std::size_t at = name.rfind(temporarymark);
  if (name.size() < 2 || name[0] != '.' || at == std::string_view::npos || at == 0) return 0;
  const std::string_view rest = name.substr(at + temporarymark.size());
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash > 9 || rest.size() != dash + 1 + temporaryrandom) return 0;
  pid_t pid = 0;
  for (const char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  for (const char c : rest.substr(dash + 1))
    if (temporaryletters.find(c) == std::string_view::npos) return 0;
  return pid;
}

// Removes our temporaries in the folder whose writer is gone: killed
// before its rename. A lock still held, or a writer's process that still
// runs, keeps the file; so does anything that is not our own regular file.
void SweepStaleTemporaries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  const int dirfd = ::dirfd(dir);
  while (dirent* e = readdir(dir)) {
    const pid_t pid = TemporaryWriter(e->d_name);
    if (pid <= 0) continue;
    // Another process's file may still be waiting for its lock.
    if (pid != getpid() && (kill(pid, 0) == 0 || errno != ESRCH)) continue;
    const int fd =
        openat(dirfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {
    }, named{};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dirfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
        named.st_ino == st.st_ino && unlinkat(dirfd, e->d_name, 0) == 0) {
      debuglog("Removed a stale temporary file \"" + folder + "/" + e->d_name + "\"");
    }
    close(fd);
  }
  closedir(dir);
}

}  // namespace

namespace {

// The file KeepRegularFileOpen checked, per thread (the thumbnail loader
// opens files beside the GUI thread).
struct tkeptfile {
  std::string path;
  int fd = -1;
};
thread_local tkeptfile keptfile;

}  // namespace

bool KeepRegularFileOpen(std::string_view path) {
  DropKeptFile();
  const int fd = OpenRegularFileFd(path);
  if (fd < 0) return false;
  keptfile.path = path;
  keptfile.fd = fd;
  return true;
}

void DropKeptFile() {
  if (keptfile.fd >= 0) close(keptfile.fd);
  keptfile.fd = -1;
  keptfile.path.clear();
}

int OpenRegularFileFd(std::string_view path) {
  if (keptfile.fd >= 0 && path == keptfile.path) {
    const int fd = std::exchange(keptfile.fd, -1);
    keptfile.path.clear();
    if (lseek(fd, 0, SEEK_SET) == 0) return fd;
    close(fd);
  }
  if (path.empty() || TooLong(path)) {
    errno = ENOENT;
    return -1;
  }
  const int fd = open(std::string(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  // Reads of a plain file never block anyway; the flag goes for the
  // libraries that test it. It is the only status flag the open set that a
  // change can touch, so no call asks for the others first.
  fcntl(fd, F_SETFL, 0);
  return fd;
}

std::FILE* OpenRegularFile(std::string_view path) {
  const int fd = OpenRegularFileFd(path);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "rb");
  if (f == nullptr) close(fd);
  return f;
}

bool MayFollowLink(std::string_view path) {
  const std::string link(path);
  struct stat st {};
  if (lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
  const size_t slash = link.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : link.substr(0, slash);
  struct stat dir {};
  if (stat(folder.c_str(), &dir) != 0) return false;
  const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return !shared || st.st_uid == geteuid() || st.st_uid == dir.st_uid;
}

bool IsTemporaryName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return TemporaryWriter(slash == std::string_view::npos ? path : path.substr(slash + 1)) > 0;
}

int CreateTemporaryBeside(std::string_view target, uint32_t mode, std::string& temporary) {
  temporary.clear();
  const std::string path(target);
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  const std::string front = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const mode_t m = static_cast<mode_t>(mode & 07777);
  std::lock_guard<std::mutex> hold(temporarymutex);
  SweepStaleTemporaries(front.empty() ? "." : front);
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, temporaryletters.size() - 1);
  const std::string stem = front + "." + name.substr(0, temporarynamemax) +
                           std::string(temporarymark) + std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string candidate = stem;
    for (std::size_t i = 0; i < temporaryrandom; ++i) candidate += temporaryletters[pick(random)];
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, m);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    // Where the file system offers no locks, the process id alone marks
    // the file as live.
    flock(fd, LOCK_EX | LOCK_NB);
    if (fchmod(fd, m) != 0) {  // the umask must not narrow the mode
      const int error = errno;
      unlink(candidate.c_str());
      close(fd);
      errno = error;
      return -1;
    }
    temporary = std::move(candidate);
    return fd;
  }
  errno = EEXIST;
  return -1;
}

bool WriteFileReplacing(std::string_view path, std::string_view data, uint32_t newmode) {
  if (path.empty() || TooLong(path)) return false;
  std::string target(path);
  struct stat st {};
  if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (!MayFollowLink(target)) return false;
    char* real = realpath(target.c_str(), nullptr);
    if (real == nullptr) return false;
    target = real;
    std::free(real);
  }
  mode_t mode = static_cast<mode_t>(newmode & 07777);
  if (stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    mode = st.st_mode & 07777;
  }
  std::string temp;
  const int fd = CreateTemporaryBeside(target, mode, temp);
  if (fd < 0) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) ok = false;
  // The lock is held until the rename: the file is never left unmarked.
  if (!ok || std::rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    close(fd);
    return false;
  }
  close(fd);
  return true;
}

}  // namespace tobra
