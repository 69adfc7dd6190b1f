// The requester's file operations on a real folder: every unsafe typed name
// refused, nothing replaced or removed beyond the one entry, and the
// folder history.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "toolkit/requester_commands.h"
#include "toolkit/tests/files_support.h"

namespace tobra {
namespace {

// lstat looks at the entry itself and not through a link, so a link counts as present even when
// its target is gone.
bool Exists(const std::string& p) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0;
}

size_t Entries(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST(RequesterCommands, UnsafeNamesAreRefusedByRenameNewFolderAndDelete) {
  tfilefixture f;
  ASSERT_FALSE(f.root.empty());
  f.Folder("box");
  f.File("box/keep.png", 3);
  f.File("keep.png", 3);
  // The explicit length of 3 keeps the zero byte inside the string; built from the bare literal it
  // would end at the zero and be tested as a plain a.
  const std::string unsafe[] = {"",
                                ".",
                                "..",
                                "a/b",
                                "../escape",
                                "/tmp/x",
                                "/",
                                "sub/",
                                std::string("a\0b", 3),
                                "../box/keep.png"};
  for (const std::string& name : unsafe) {
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_FALSE(ValidEntryName(name));
    // The bad name is tried as the new name and, in the next call, as the entry to rename.
    // keep.png exists, so the refusal here cannot come from a missing source.
    EXPECT_FALSE(RenameEntry(f.root, "keep.png", name));
    EXPECT_FALSE(RenameEntry(f.root, name, "renamed.png"));
    EXPECT_FALSE(MakeFolderEntry(f.root, name));
    // Both values of the last argument are tried: false asks for a file, true for a folder.
    EXPECT_FALSE(DeleteEntry(f.root, name, false));
    EXPECT_FALSE(DeleteEntry(f.root, name, true));
  }
  EXPECT_TRUE(Exists(f.Path("keep.png")));
  EXPECT_TRUE(Exists(f.Path("box/keep.png")));
  EXPECT_EQ(Entries(f.root), 2u) << "nothing made, moved or removed";
  EXPECT_TRUE(ValidEntryName("...")) << "only the two special names are special";
  EXPECT_TRUE(ValidEntryName("name with spaces~"));
}

TEST(RequesterCommands, OperationsTouchOneEntryAndNeverReplaceOrFollowALink) {
  tfilefixture f;
  ASSERT_FALSE(f.root.empty());
  f.File("a.png", 10);
  f.File("b.png", 20);
  f.Folder("full");
  f.File("full/inside.png", 1);
  f.Folder("empty");
  // Relative link targets resolve from the folder that holds the link, so both links point at
  // entries of the root.
  ASSERT_EQ(symlink("full", f.Path("tofolder").c_str()), 0);
  ASSERT_EQ(symlink("a.png", f.Path("tofile").c_str()), 0);

  EXPECT_FALSE(RenameEntry(f.root, "a.png", "b.png")) << "an existing file is never replaced";
  // The two files differ in length, 10 against 20 bytes, so the size shows whose content b.png
  // holds.
  EXPECT_EQ(std::filesystem::file_size(f.Path("b.png")), 20u);
  EXPECT_TRUE(RenameEntry(f.root, "a.png", "c.png"));
  EXPECT_FALSE(Exists(f.Path("a.png")));
  // The old name is put back because tofile points at a.png and a later check expects it there.
  EXPECT_TRUE(RenameEntry(f.root, "c.png", "a.png"));
  EXPECT_FALSE(RenameEntry(f.root, "missing.png", "x.png"));

  EXPECT_TRUE(MakeFolderEntry(f.root, "new"));
  EXPECT_FALSE(MakeFolderEntry(f.root, "new")) << "already there";
  EXPECT_TRUE(std::filesystem::is_directory(f.Path("new")));

  EXPECT_FALSE(DeleteEntry(f.root, "full", true)) << "never recursive";
  EXPECT_TRUE(Exists(f.Path("full/inside.png")));
  EXPECT_FALSE(DeleteEntry(f.root, "tofolder", true)) << "a link is not removed as a folder";
  EXPECT_TRUE(Exists(f.Path("tofolder")));
  EXPECT_FALSE(DeleteEntry(f.root, "empty", false)) << "a folder is not a file";
  EXPECT_TRUE(DeleteEntry(f.root, "empty", true));
  EXPECT_FALSE(Exists(f.Path("empty")));
  EXPECT_TRUE(DeleteEntry(f.root, "tofile", false));
  EXPECT_FALSE(Exists(f.Path("tofile")));
  EXPECT_TRUE(Exists(f.Path("a.png"))) << "the link went, not its target";
  EXPECT_TRUE(DeleteEntry(f.root, "b.png", false));
  EXPECT_FALSE(Exists(f.Path("b.png")));
}

TEST(RequesterCommands, TheHistoryKeepsTenDistinctFoldersOldestFirst) {
  // usedpaths outlives the test, so it is emptied before the first step and again after the last.
  for (std::string& p : usedpaths) p.clear();
  for (int i = 1; i <= 10; ++i) AddFolderHistory("/data/f" + std::to_string(i));
  // This differs from the third entry only in letter case and must not take a new slot.
  AddFolderHistory("/DATA/F3");
  EXPECT_EQ(usedpaths[2], "/data/f3") << "a folder present keeps its place";
  // The ten slots are full, so the entries move down by one: f2 goes from index 1 to 0 and f11
  // takes index 9.
  AddFolderHistory("/data/f11");
  EXPECT_EQ(usedpaths[0], "/data/f2") << "the oldest went";
  EXPECT_EQ(usedpaths[9], "/data/f11");
  for (std::string& p : usedpaths) p.clear();
}

}  // namespace
}  // namespace tobra
