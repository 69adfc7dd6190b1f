/*
 * Makes uniquely named folders and lists them in one process-wide object, whose destructor deletes
 * them at normal program exit.
 */
#include "platform/tests/scratch_support.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace tobra::testsupport {
namespace {

struct tscratchlist {
  std::mutex lock;
  std::vector<std::string> folders;
  ~tscratchlist() {
    for (const std::string& f : folders) {
      // Errors are dropped, as a destructor must not throw; a folder nested in an earlier one is
      // already gone.
      std::error_code ignored;
      std::filesystem::remove_all(f, ignored);
    }
  }
};

// Built on first use, so it outlives every test object that made a folder.
tscratchlist& Scratch() {
  static tscratchlist list;
  return list;
}

}  // namespace

std::string MakeScratchFolder(const std::string& prefix) {
  tscratchlist& list = Scratch();
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base == '/' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp writes the final name over the X's in place.
  if (mkdtemp(pattern.data()) == nullptr) return std::string();
  std::lock_guard<std::mutex> hold(list.lock);
  list.folders.push_back(pattern);
  return pattern;
}

}  // namespace tobra::testsupport
