// Whole-file reads and writes for tests that set up or inspect fixtures.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tobra {

// The file's bytes; empty when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Writes (or replaces) the file, making its folder first.
inline void WriteAll(const std::filesystem::path& p, std::string_view bytes) {
  std::error_code ec;
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

inline void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  WriteAll(p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A new folder of the test's own below <home>/.cache/tobra-tests, in a
// chain of folders up to the root that only the user or the system may
// write to, as loading a plug-in asks: a checkout may lie below a shared
// folder (the system's temporary one), so the build tree cannot serve.
// Empty, with why set, when the home is not private. The caller removes it.
inline std::string MakePrivateTestFolder(std::string& why) {
  const passwd* user = getpwuid(geteuid());
  if (user == nullptr || user->pw_dir == nullptr || user->pw_dir[0] != '/') {
    why = "the user has no home folder";
    return std::string();
  }
  const std::string base = std::string(user->pw_dir) + "/.cache/tobra-tests";
  std::error_code ec;
  std::filesystem::create_directories(base, ec);
  if (ec || chmod(base.c_str(), 0700) != 0) {
    why = "cannot make " + base;
    return std::string();
  }
  for (std::filesystem::path p = base;; p = p.parent_path()) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0 || (st.st_uid != geteuid() && st.st_uid != 0) ||
        (st.st_mode & (S_IWGRP | S_IWOTH))) {
      why = "the folder " + p.string() + " may be written by others";
      return std::string();
    }
    if (p == p.parent_path()) break;
  }
  std::string folder = base + "/XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    why = "cannot make a folder in " + base;
    return std::string();
  }
  return folder;
}

// Such a folder made the data folder (XDG_DATA_HOME, which the test
// environment puts back after the test) while the record lives, removed
// with it; folder is empty, with why set, when none could be made.
struct tprivatedatafolder {
  std::string why;
  std::string folder = MakePrivateTestFolder(why);
  tprivatedatafolder() {
    if (!folder.empty()) setenv("XDG_DATA_HOME", folder.c_str(), 1);
  }
  tprivatedatafolder(const tprivatedatafolder&) = delete;
  ~tprivatedatafolder() {
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
};

}  // namespace tobra
