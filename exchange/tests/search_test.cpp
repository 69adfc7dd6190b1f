// Image search over generated folders: the name, size, date and format
// tests, links and loops, the result cap, Esc, and opening a result.
#include "exchange/search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <SDL/SDL.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/tests/document_support.h"
#include "platform/core/os_files.h"
#include "platform/screen/os_events.h"
#include "plugins/imageopen.h"
#include "plugins/imagesave.h"
#include "plugins/moduleoptions.h"
#include "plugins/registry.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"
#include "toolkit/filerequester.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder as root and starts from the same settings, so it changes
// only the search globals it is about.
class SearchTest : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    char tmpl[512];
    // mkdtemp replaces the six X in place, so the pattern needs a writable buffer and root is
    // taken from it afterwards.
    std::snprintf(tmpl, sizeof tmpl, "%s/search-XXXXXX", GetTempFolder().c_str());
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    ClearModuleTables();
    FormatsInit();
    add_static();
    SetShortString(searchtext, "");
    SetShortString(searchfolder, root);
    searchmode = 2;
    searchcheckdate = searchchecksize = 0;
    searchsupported = 1;
    searchminsize = searchmaxsize = 0;
    messagecount = 0;
  }
  void TearDown() override {
    if (searchwindow) CloseWindow(searchwindow);
    searchwindow = 0;
    FreeSearchResults();
    messagecount = 0;
    QuietMessages = 0;
    ClearModuleTables();
    std::error_code ec;
    fs::remove_all(root, ec);
    DocumentFixture::TearDown();
  }
  // Creates missing parent folders and fills the file with the letter x. No picture data is
  // needed, since such a file still counts as an image by its name.
  void File(const std::string& rel, size_t bytes = 3) {
    fs::create_directories(fs::path(root + "/" + rel).parent_path());
    std::ofstream(root + "/" + rel) << std::string(bytes, 'x');
  }
  // Runs the search as the dialog's Search button does.
  std::vector<std::string> Found() {
    search_images_apply();
    std::vector<std::string> out;
    for (const tresult& r : tresultlist) {
      // Cutting root off leaves an empty text or /sub, whose slash is then dropped: root/sub with
      // e.Jpg becomes sub/e.Jpg. The min keeps substr from throwing if a folder is shorter than
      // root.
      std::string folder = r.folder.substr(std::min(r.folder.size(), root.size()));
      out.push_back((folder.empty() ? "" : folder.substr(1) + "/") + r.name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string root;
};

using Names = std::vector<std::string>;

TEST_F(SearchTest, NameAndFormatTestsUseTheOpenMatcher) {
  // c.JPEG does not hold the letters jpg in a row and d.png not at all, so both turn up only under
  // the empty text; xjpg lacks the dot and needs the text JPG.
  for (const char* n : {"a.jpg", "b.jpg.bak", "c.JPEG", "xjpg", "d.png", "sub/e.Jpg"}) File(n);
  struct Case {
    const char* text;
    int32_t supported;
    Names expected;
  } cases[] = {
      {".jpg", 0, {"a.jpg", "b.jpg.bak", "sub/e.Jpg"}},
      // Every extension of a module's list, any case; the name must end in
      // ".ext", so neither b.jpg.bak nor xjpg is an image.
      {".jpg", 1, {"a.jpg", "sub/e.Jpg"}},
      {"", 1, {"a.jpg", "c.JPEG", "d.png", "sub/e.Jpg"}},
      {"JPG", 0, {"a.jpg", "b.jpg.bak", "sub/e.Jpg", "xjpg"}},
  };
  for (const Case& c : cases) {
    SetShortString(searchtext, c.text);
    searchsupported = c.supported;
    EXPECT_EQ(Found(), c.expected) << c.text << " " << c.supported;
  }
}

TEST_F(SearchTest, ResultsKeepTheirFolderWithoutTrailingSlash) {
  File("top.png");
  File("photos/deep.png");
  SetShortString(searchfolder, root + "/");
  ASSERT_EQ(Found(), (Names{"photos/deep.png", "top.png"}));
  for (const tresult& r : tresultlist)
    EXPECT_EQ(r.folder, r.name == "top.png" ? root : root + "/photos");
  EXPECT_EQ(resultcount, 2);
  EXPECT_EQ(searching, 0);
}

TEST_F(SearchTest, LinksToFoldersAreNotFollowedAndLoopsEnd) {
  File("inside/a.png");
  // A sibling of root, so TearDown does not remove it and the test does so at its end.
  const std::string outside = root + "-outside";
  fs::create_directories(outside);
  std::ofstream(outside + "/far.png") << "x";
  fs::create_directory_symlink(root, root + "/inside/up");  // a loop
  fs::create_directory_symlink(outside, root + "/elsewhere");
  // Following this link would list a.png a second time as again/a.png.
  fs::create_directory_symlink(root + "/inside", root + "/again");
  fs::create_symlink(root + "/inside/a.png", root + "/link.png");  // a file link is a file
  EXPECT_EQ(Found(), (Names{"inside/a.png", "link.png"}));
  std::error_code ec;
  fs::remove_all(outside, ec);
}

TEST_F(SearchTest, SizeAndDateBoundsAreInclusive) {
  File("empty.png", 0);
  File("ten.png", 10);
  File("old.png", 5);
  struct timeval tv[2] = {};
  // Noon keeps the local date on 1 January for zones from 12 hours behind UTC to just under 12
  // ahead.
  tv[0].tv_sec = tv[1].tv_sec = 946728000;  // 1 Jan 2000, noon UTC
  ASSERT_EQ(utimes((root + "/old.png").c_str(), tv), 0);
  // Both bounds are still 0 here and only the empty file passes, so 0 is a real limit and not a
  // missing one.
  searchchecksize = 1;
  EXPECT_EQ(Found(), (Names{"empty.png"}));
  searchmaxsize = 10, searchminsize = 5;
  EXPECT_EQ(Found(), (Names{"old.png", "ten.png"}));
  searchchecksize = 0;
  searchcheckdate = 1;
  const int32_t day[3] = {1, 1, 2000};
  std::copy(day, day + 3, searchnewer);
  std::copy(day, day + 3, searcholder);
  EXPECT_EQ(Found(), (Names{"old.png"}));
  // Index 2 is the year. The two other files carry today's date, which lies between 2001 and 2500.
  searchnewer[2] = 2001, searcholder[2] = 2500;
  EXPECT_EQ(Found(), (Names{"empty.png", "ten.png"}));
}

TEST_F(SearchTest, StopsAtTheCapWithOneMessage) {
  searchsupported = 0;
  QuietMessages = 1;  // queued, to be read here
  // Three files too many, spread over seven folders, so the cap is hit below the top folder and
  // has to end the outer levels too, still with a single message.
  for (int32_t i = 0; i < searchresultlimit + 3; ++i)
    File("f" + std::to_string(i % 7) + "/n" + std::to_string(i), 0);
  search_images_apply();
  EXPECT_EQ(int32_t(tresultlist.size()), searchresultlimit);
  EXPECT_EQ(resultcount, searchresultlimit);
  ASSERT_EQ(messagecount, 1);
  EXPECT_EQ(messagequeue[1].text, "!More than 5000 matching results, please be more specific.");
}

TEST_F(SearchTest, EscEndsEveryLevelAndOtherKeysAreDropped) {
  std::string deep;
  for (int32_t i = 0; i < 6; ++i) deep += "d/", File(deep + "x.png");
  // The letter is queued first, so the search has to read and drop it to reach Esc. Both wait
  // before the search starts, hence no result at all.
  for (SDLKey key : {SDLK_a, SDLK_ESCAPE}) {
    SDL_Event e{};
    e.type = e.key.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
  }
  EXPECT_TRUE(Found().empty());
  EXPECT_EQ(searching, 0);
  EXPECT_FALSE(KeyPending());
  // Nothing left over: the next search runs to its end.
  EXPECT_EQ(Found().size(), 6u);
}

TEST_F(SearchTest, OpenRestoresTheRequesterAndCloseFreesTheResults) {
  const int32_t id = CreateImage(4, 3, "p", 72.0f, 3, colormodergb);
  SplitFileName(root + "/sub/pic.png", currentdirectory, filemanagername);
  fs::create_directories(root + "/sub");
  unattendedsave = 1;
  image_save_nrm(id, 0, 1);
  unattendedsave = 0;
  // With the original gone, the only 4 by 3 image found below is the one the search opened.
  DestroyImage(id);
  currentdirectory = "/keep", filemanagername = "kept.png";
  ASSERT_EQ(Found(), (Names{"sub/pic.png"}));
  resultselected = 1;
  OpenSearchResult();
  EXPECT_EQ(currentdirectory, "/keep");
  EXPECT_EQ(filemanagername, "kept.png");
  int32_t opened = 0;
  for (int32_t i = 1; i <= maximages; ++i)
    if (images[i].inuse && images[i].width == 4 && images[i].height == 3) opened = i;
  ASSERT_NE(opened, 0);
  EXPECT_EQ(activewindow, searchwindow);
  DestroyImage(opened);
  // Calls the window's own close procedure, which has to clear searchwindow and free the results,
  // not only take the window down.
  windows[searchwindow].closeproc();
  EXPECT_EQ(searchwindow, 0);
  EXPECT_TRUE(tresultlist.empty());
}

}  // namespace
}  // namespace tobra
