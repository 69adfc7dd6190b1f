// The recent-files list: an entry is one file (folder and name), the newest
// first, nine at most.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/imageopen.h"
#include "system/config_keys.h"

namespace tobra {
namespace {

// Collects what the list holds by asking RecentFilePath for entries 1 to recentfilecount. Empty
// answers are skipped, so a short list gives a short vector, and a gap between entries would not
// show.
std::vector<std::string> Paths() {
  std::vector<std::string> out;
  for (int32_t n = 1; n <= recentfilecount; ++n)
    if (!RecentFilePath(n).empty()) out.push_back(RecentFilePath(n));
  return out;
}

TEST(RecentFiles, AnEntryIsOneFileNewestFirst) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> adds;  // name, folder
    std::vector<std::string> want;
  } cases[] = {
      {"the same file again moves to the top once",
       {{"a.png", "/p"}, {"b.png", "/p"}, {"a.png", "/p"}},
       {"/p/a.png", "/p/b.png"}},
      {"a file of the same name elsewhere is another file",
       {{"a.png", "/p"}, {"a.png", "/q"}},
       {"/q/a.png", "/p/a.png"}},
      {"names differing in letter case are two files",
       {{"a.png", "/p"}, {"A.png", "/p"}},
       {"/p/A.png", "/p/a.png"}},
      {"the tenth file drops the oldest",
       {{"1", "/f"},
        {"2", "/f"},
        {"3", "/f"},
        {"4", "/f"},
        {"5", "/f"},
        {"6", "/f"},
        {"7", "/f"},
        {"8", "/f"},
        {"9", "/f"},
        {"10", "/f"}},
       {"/f/10", "/f/9", "/f/8", "/f/7", "/f/6", "/f/5", "/f/4", "/f/3", "/f/2"}},
  };
  // The list lives in globals that outlast this test, so both arrays are copied here and put back
  // at the end.
  std::string kept[recentfilecount], keptpaths[recentfilecount];
  for (int32_t i = 0; i < recentfilecount; ++i)
    kept[i] = recentfiles[i], keptpaths[i] = recentpaths[i];
  for (const auto& c : cases) {
    // Names and folders are emptied together, so no case sees entries left by the one before.
    for (int32_t i = 0; i < recentfilecount; ++i) recentfiles[i] = recentpaths[i] = "";
    // Files are added oldest first, the reverse of want: after ten adds "/f/10" leads and "/f/1"
    // is gone.
    for (const auto& [name, folder] : c.adds) AddRecentFile(name, folder);
    // EXPECT rather than ASSERT: a mismatch must not return before the globals are restored below.
    EXPECT_EQ(Paths(), c.want) << c.what;
  }
  for (int32_t i = 0; i < recentfilecount; ++i)
    recentfiles[i] = kept[i], recentpaths[i] = keptpaths[i];
}

}  // namespace
}  // namespace tobra
