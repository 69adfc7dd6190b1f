// The directory tree on a fixture folder and the chooser's scripted
// sessions under the dummy driver.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <filesystem>
#include <string>
#include <vector>

#include "toolkit/desktop.h"
#include "toolkit/dirtree.h"
#include "toolkit/filelist.h"
#include "toolkit/tests/files_support.h"
#include "toolkit/tests/interaction_support.h"

namespace tobra {
namespace {

// Goes by dirtreecount, not by the vector's size, so a test that fills the tree by hand must set
// the count too. The tree must be allocated.
std::vector<std::string> Paths() {
  std::vector<std::string> out;
  for (int32_t i = 0; i < dirtreecount; ++i) out.push_back((*dirtree)[size_t(i)].path);
  return out;
}

using DirTree = InteractionTest;

TEST_F(DirTree, FoldersOpenSortedCloseWithTheirChildrenAndThePathOpensDownToAFolder) {
  tfilefixture f;
  ASSERT_FALSE(f.root.empty());
  f.Folder("beta");
  f.Folder("Alpha");
  f.Folder("Alpha/inner");
  f.Folder("Alpha/inner/deep");
  f.Folder(".hidden");
  f.File("file.png", 1);
  // A global setting, fixed here so that the result does not depend on its earlier value.
  ShowHiddenFiles = 0;
  AllocateDirTree();
  dirtree->push_back({"root", f.root, 1});
  dirtree->back().expandable = 1;
  dirtreecount = 1;
  // Entry numbers passed to the tree functions start at 1, while the vector is indexed from 0:
  // entry 1 is the root at index 0.
  BrowseDirectories(f.root, 1);
  EXPECT_EQ(Paths(), (std::vector<std::string>{f.root, f.Path("Alpha"), f.Path("beta")}))
      << "folders only, hidden ones left out, sorted without case";
  EXPECT_EQ((*dirtree)[1].expandable, 1) << "Alpha holds a folder";
  EXPECT_EQ((*dirtree)[2].expandable, 0);
  // Alpha is entry 2. Opening it adds only inner, not deep, which makes root, Alpha, inner and
  // beta.
  BrowseDirectories(f.Path("Alpha"), 2);
  EXPECT_EQ(dirtreecount, 4);
  // Selects inner, which the collapse of the root removes; the selection must then move to the
  // root.
  dirtreeselected = 3;
  CollapseTreeEntry(1);
  EXPECT_EQ(dirtreecount, 1) << "grandchildren go too";
  EXPECT_EQ(dirtreeselected, 1);

  // Only the root is left in the tree, so both it and Alpha have to be opened on the way to inner.
  ShowPathInTree(f.Path("Alpha/inner"), 0);
  // A selection of 0 would turn into a huge index after the subtraction, so the test stops here
  // first.
  ASSERT_GE(dirtreeselected, 1);
  EXPECT_EQ((*dirtree)[size_t(dirtreeselected - 1)].path, f.Path("Alpha/inner"));
  EXPECT_EQ(dirtreepath, f.Path("Alpha/inner"));
  FreeDirTree();
}

// A folder's name is its label as text: its control bytes become '?'.
TEST_F(DirTree, ControlBytesInAFolderNameAreLabelledAsText) {
  tfilefixture f;
  ASSERT_FALSE(f.root.empty());
  f.Folder("nl\nfolder\x07");
  AllocateDirTree();
  dirtree->push_back({"root", f.root, 1});
  dirtreecount = 1;
  BrowseDirectories(f.root, 1);
  ASSERT_EQ(dirtreecount, 2);
  EXPECT_EQ((*dirtree)[1].label, "nl?folder?");
  EXPECT_EQ((*dirtree)[1].path, f.Path("nl\nfolder\x07")) << "the path itself is kept";
  FreeDirTree();
}

// Names that differ only in letter case are different folders.
TEST_F(DirTree, ThePathOpensDownToTheFolderOfItsOwnLetterCase) {
  tfilefixture f;
  ASSERT_FALSE(f.root.empty());
  // The file system must tell letter case apart, or both names would make one folder.
  for (const char* name : {"Photos", "photos"}) {
    f.Folder(name);
    f.Folder(std::string(name) + "/in");
  }
  for (const char* name : {"Photos/in", "photos/in", "Photos", "photos"}) {
    // A fresh tree for each name, so that no branch opened for the previous one helps the search.
    AllocateDirTree();
    dirtree->push_back({"root", f.root, 1});
    dirtree->back().expandable = 1;
    dirtreecount = 1;
    ShowPathInTree(f.Path(name), 0);
    ASSERT_GE(dirtreeselected, 1) << name;
    EXPECT_EQ((*dirtree)[size_t(dirtreeselected - 1)].path, f.Path(name));
    EXPECT_EQ(dirtreepath, f.Path(name));
    FreeDirTree();
  }
}

TEST_F(DirTree, TheRootsAreTheComputerTheUserFoldersAndEveryMountPoint) {
  BuildTreeRoots();
  ASSERT_GE(dirtreecount, 2);
  EXPECT_EQ((*dirtree)[0].label, "My Computer");
  EXPECT_EQ((*dirtree)[0].path, "");
  bool slash = false;
  // The mount point may stand anywhere among the roots, so the whole tree is searched for it.
  for (const tdm_dir& d : *dirtree) slash = slash || (d.path == "/" && d.level == 1);
  EXPECT_TRUE(slash) << "drive 0 is \"/\"";
  // Drive 0 is asked for its size like every other drive.
  const std::string label = DriveLabel(0);
  EXPECT_EQ(label.substr(0, 2), "/\t");
  EXPECT_TRUE(label.find("Gb\t") != std::string::npos || label.find("Mb\t") != std::string::npos)
      << label;
  EXPECT_EQ(label.find("0.0Mb"), std::string::npos) << "a size was read";
  FreeDirTree();
}

TEST_F(DirTree, TheChooserAnswersOkAndCancel) {
  tfilefixture f;
  ASSERT_FALSE(f.root.empty());
  f.Folder("pick");
  // The list of browsed paths is global; it is emptied so that no earlier entries take part.
  for (std::string& p : browsepaths) p.clear();
  std::string path = f.Path("pick");
  // OK: (-130, -22, -70, -5) of the client area.
  const auto Ok = [](bool down) {
    // The rectangle is read when the step runs, because the chooser's window does not exist while
    // the script is being built. Down and Up return steps themselves, hence the extra call at the
    // end.
    return [=] {
      const trect c = ClientRect(dirtreewindow);
      (down ? Down(c.x2 - 100, c.y2 - 12) : Up(c.x2 - 100, c.y2 - 12))();
    };
  };
  // Waits until the folders have been read, then idles 300 more turns before OK is pressed.
  std::vector<tstep> steps{IdleWhile([] { return dirtreereading > 0; })};
  steps.insert(steps.end(), 300, Idle());
  steps.push_back(Ok(true));
  steps.push_back(Ok(false));
  // The script goes in first, since app_directorymanager returns only when the session is over.
  Script(steps);
  app_directorymanager(path, "", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(path, f.Path("pick"));
  // The chooser frees its own tree, so no FreeDirTree follows.
  EXPECT_EQ(dirtree, nullptr);
  EXPECT_GT(DirBrowserYsize, 0);

  // A folder deeper than the path field's 255 bytes is shown cut there but
  // answered whole.
  std::string deep = f.root;
  while (deep.size() < 300) deep += "/" + std::string(50, 'd');
  // Each round of the loop adds 51 bytes, a slash and a 50-letter name, so the path passes 255
  // bytes while each added name stays short enough for common file systems.
  std::filesystem::create_directories(deep);
  path = deep;
  // The same steps serve again because they look up the window's position afresh.
  Script(steps);
  app_directorymanager(path, "", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(path, deep);

  // A folder typed into the path field is the answer.
  path = "#";
  std::vector<tstep> typed{IdleWhile([] { return dirtreereading > 0; }), Idle(), Move(0, 0),
                           [] {
                             const trect c = ClientRect(dirtreewindow);
                             Down(c.x1 + 50, c.y1 + 11)();
                           },
                           [] {
                             const trect c = ClientRect(dirtreewindow);
                             Up(c.x1 + 50, c.y1 + 11)();
                           }};
  typed = Then(typed, Type(f.Path("pick")));
  // Return ends the edit in the path field; the chooser is still open and needs the OK click after
  // it.
  typed.push_back(Key(SDLK_RETURN, 13));
  typed.insert(typed.end(), 20, Idle());
  typed.push_back(Ok(true));
  typed.push_back(Ok(false));
  Script(typed);
  app_directorymanager(path, "", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(path, f.Path("pick"));

  path = "#";
  Script({Key(SDLK_ESCAPE)});
  app_directorymanager(path, "", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Cancelling empties the path instead of leaving the "#" passed in.
  EXPECT_EQ(path, "");

  // Eleven paths go into ten places: /p1, the oldest, drops out and /p2 moves to the front.
  for (int i = 1; i <= 11; ++i) AddBrowsePath("/p" + std::to_string(i));
  EXPECT_EQ(browsepaths[0], "/p2");
  EXPECT_EQ(browsepaths[9], "/p11");
  for (std::string& p : browsepaths) p.clear();
}

}  // namespace
}  // namespace tobra
