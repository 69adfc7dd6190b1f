// Scripted sessions of the file requester under the dummy driver: events
// pushed through the real pump open, save, enter folders, type ahead, mark
// several files, rename and make a folder through the name dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL/SDL.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/core/os_memory.h"
#include "platform/core/os_startup.h"
#include "platform/core/os_time.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/os_events.h"
#include "toolkit/desktop.h"
#include "toolkit/dirtree.h"
#include "toolkit/filelist.h"
#include "toolkit/filerequester.h"
#include "toolkit/menus.h"
#include "toolkit/requester_commands.h"
#include "toolkit/tests/desktop_support.h"
#include "toolkit/tests/files_support.h"
#include "toolkit/tests/interaction_support.h"

namespace tobra {
namespace {

bool Exists(const std::string& p) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0;
}

// A point of the requester's client area, found while it runs.
trect Client() { return ClientRect(filemanagerwindow); }
// The list row's middle (list area at 5, 25 of the standard view).
tstep ClickRow(int32_t row, bool down, int32_t modifiers = 0, int32_t dx = 0) {
  return [=] {
    const trect c = Client();
    keymodifiers = modifiers;
    const int32_t x = c.x1 + 40 + dx, y = c.y1 + 25 + 19 + 18 * (row - 1) + 6;
    (down ? Down(x, y) : Up(x, y))();
  };
}
// A button of the column at the right (x -67..-7 from the right edge).
tstep ClickButton(int32_t y, bool down) {
  return [=] {
    const trect c = Client();
    (down ? Down(c.x2 - 30, c.y1 + y) : Up(c.x2 - 30, c.y1 + y))();
  };
}

// The name dialog's OK button.
tstep DialogOk(bool down) {
  return [=] {
    const trect c = ClientRect(namedialogwindow);
    (down ? Down(c.x2 - 113, c.y2 - 12) : Up(c.x2 - 113, c.y2 - 12))();
  };
}

class Requester : public InteractionTest {
 protected:
  tfilefixture dir;
  tmenu* types = nullptr;
  void SetUp() override {
    InteractionTest::SetUp();
    ASSERT_FALSE(dir.root.empty());
    dir.File("a.png", 2048);
    dir.File("B.png", 100);
    dir.File("c.png", 100);
    dir.File("readme.txt", 100);
    dir.Folder("sub");
    NewMenu();
    AddMenuItem("*.png\t\x28PNG", 0);
    AddMenuItem(
        "*.*\t\x28"
        "All files",
        0);
    types = CurrentMenu();
    filemanagerfilters = types;
    filemanagerfilterindex = 1;
    filemanagername.clear();
    filemanagermulti = 0;
    currentdirectory = dir.root;
    FileManagerView = 1;
    filemanagerrect = {};
    for (std::string& p : usedpaths) p.clear();
  }
  void TearDown() override {
    FileManagerFreeSelection();
    filemanagerfilters = nullptr;
    FreeMenu(types);
    for (std::string& p : usedpaths) p.clear();
    keymodifiers = 0;
    InteractionTest::TearDown();
  }
};

// Rows: 1 "..", 2 sub, 3 a.png, 4 B.png, 5 c.png.
TEST_F(Requester, ASecondClickOnAFileOpensItAndRemembersTheFolder) {
  // The second press a few pixels aside, as a hand makes it (at the same
  // point the standing fake clock would take it for the held button).
  Script(
      {ClickRow(3, true), ClickRow(3, false), ClickRow(3, true, 0, 5), ClickRow(3, false, 0, 5)});
  FileManager("Open", 0, 1);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(filemanagername, "a.png");
  EXPECT_EQ(currentdirectory, dir.root);
  EXPECT_EQ(filemanagermulti, 0);
  EXPECT_EQ(usedpaths[0], dir.root);
  EXPECT_EQ(filemanagerwindow, 0);
  EXPECT_EQ(filelistallocated, 0) << "the list is freed with a single result";
  EXPECT_EQ(filemanagerrect.x1, 70) << "the first opening's place is remembered";
  EXPECT_EQ(filemanagerrect.y1, 50);
}

TEST_F(Requester, KeysEnterFoldersTypeIntoTheNameAndCancel) {
  // Down twice to "sub", Enter goes in, Enter on ".." comes back out; Down
  // three times to B.png; Enter opens it.
  Script({Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_RETURN), Key(SDLK_DOWN), Key(SDLK_RETURN),
          Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_RETURN)});
  FileManager("Open", 0, 1);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(filemanagername, "B.png");
  EXPECT_EQ(currentdirectory, dir.root);

  filemanagername = "kept.png";
  Script({Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_RETURN), Key(SDLK_ESCAPE)});
  FileManager("Open", 0, 1);
  EXPECT_EQ(filemanagername, "") << "Escape cancels";
  EXPECT_EQ(currentdirectory, dir.Path("sub")) << "the folder last shown";
  EXPECT_EQ(usedpaths[1], "") << "a cancel adds no history";

  // Typing goes into the name field, never to a row that begins with the
  // letter typed (a.png here), and one Return takes the typed path.
  struct tcase {
    std::string typed, folder, name;
  } cases[] = {
      {"a-new.png", dir.root, "a-new.png"},
      {"sub/c.png", dir.Path("sub"), "c.png"},
      {"b.png", dir.root, "b.png"},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.typed);
    currentdirectory = dir.root;
    filemanagername = "suggested.png";
    Script(Then(Type(c.typed), {Key(SDLK_RETURN, 13)}));
    FileManager("Open", 0, 1);
    EXPECT_FALSE(ScriptOverran());
    EXPECT_EQ(StepsLeft(), 0);
    EXPECT_EQ(filemanagerwindow, 0) << "one Return";
    EXPECT_EQ(filemanagername, c.name);
    EXPECT_EQ(currentdirectory, c.folder);
  }
}

TEST_F(Requester, SaveReturnsTheSuggestedOrTypedName) {
  filemanagername = "new.png";
  Script({ClickButton(12, true), ClickButton(12, false)});
  FileManager("Save", 0, 0);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(filemanagername, "new.png") << "OK with the suggested name";

  // The name field is edited in place: a click selects its text, typing
  // replaces it, and Enter both ends the edit and takes the name, in one
  // press.
  filemanagername = "old.png";
  Script(Then(Then({[] {
                      const trect c = Client();
                      Down(c.x1 + 100, c.y1 + 12)();
                    },
                    [] {
                      const trect c = Client();
                      Up(c.x1 + 100, c.y1 + 12)();
                    }},
                   Type("typed.png")),
              {Key(SDLK_RETURN, 13)}));
  FileManager("Save", 0, 0);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(filemanagername, "typed.png");
  EXPECT_EQ(filemanagerwindow, 0);
  // A click on OK while the field is edited ends the edit and presses OK.
  filemanagername = "old.png";
  Script(Then(Type("clicked.png"), {ClickButton(12, true), ClickButton(12, false)}));
  FileManager("Save", 0, 0);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(StepsLeft(), 0);
  EXPECT_EQ(filemanagername, "clicked.png");
  EXPECT_EQ(filemanagerwindow, 0);
}

// A name typed into the field: a folder is entered (Enter in the field,
// the Enter key or OK) and the requester stays; a path to a file leaves its
// folder in currentdirectory and the bare name.
TEST_F(Requester, ATypedFolderIsEnteredAndATypedPathIsTakenAsAPath) {
  const auto field = [](bool down) -> tstep {
    return [=] {
      const trect c = Client();
      (down ? Down(c.x1 + 100, c.y1 + 12) : Up(c.x1 + 100, c.y1 + 12))();
    };
  };
  // The highlighted row (a.png) does not win over the typed folder.
  Script(Then(Then({Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_DOWN), field(true), field(false)},
                   Type("sub")),
              {Key(SDLK_RETURN, 13), Key(SDLK_ESCAPE)}));
  FileManager("Open", 0, 1);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(currentdirectory, dir.Path("sub")) << "Enter in the field enters the folder";

  dir.Folder("sub/deeper");
  const bool ok = true, enter = false;
  struct tcase {
    std::string start, typed;
    bool ok;                   // OK, else the Enter key
    std::string folder, name;  // currentdirectory and filemanagername after
  } cases[] = {
      {dir.root, "sub", enter, dir.Path("sub"), ""},
      {dir.root, "sub/deeper", ok, dir.Path("sub/deeper"), ""},
      {dir.root, dir.Path("sub") + "/deep.png", enter, dir.Path("sub"), "deep.png"},
      {dir.root, "sub/./x.png", ok, dir.Path("sub"), "x.png"},
      {dir.Path("sub"), "../up.png", enter, dir.root, "up.png"},
      {dir.Path("sub"), "/top.png", enter, "/", "top.png"},
  };
  int32_t y = 8;
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.typed);
    currentdirectory = c.start;
    filemanagername = c.typed;
    // A folder keeps the requester open (Escape then ends it). Each press
    // of OK at a point of its own, not taken for a held button.
    ++y;
    if (c.ok) Script({ClickButton(y, true), ClickButton(y, false), Key(SDLK_ESCAPE)});
    else Script({Key(SDLK_RETURN, 13), Key(SDLK_ESCAPE)});
    FileManager("Save", 0, 0);
    EXPECT_FALSE(ScriptOverran());
    EXPECT_EQ(currentdirectory, c.folder);
    EXPECT_EQ(filemanagername, c.name);
  }
}

// Without a folder of its own the requester starts where the program was
// started, or in the home folder when that is the program's own folder; a
// relative folder is taken from there.
TEST_F(Requester, WithoutAFolderItStartsWhereTheProgramWasStarted) {
  const std::string keptprogram = programfolder;
  ASSERT_EQ(chdir(dir.root.c_str()), 0);
  setenv("HOME", dir.Path("sub").c_str(), 1);
  struct tcase {
    std::string given, program, folder;
  } cases[] = {
      {"", "/usr/lib/tobra", dir.root},
      {"", dir.root, dir.Path("sub")},
      {"sub", "/usr/lib/tobra", dir.Path("sub")},
      {"./sub/../sub/", "/usr/lib/tobra", dir.Path("sub")},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.given + " " + c.program);
    programfolder = c.program;
    currentdirectory = c.given;
    Script({Key(SDLK_ESCAPE)});
    FileManager("Open", 0, 1);
    EXPECT_EQ(currentdirectory, c.folder);
  }
  programfolder = keptprogram;
}

// A name is listed as it is, in its own letter case: "mon café.png" and
// "mon Café.png" are two files here, and the list must tell them apart.
TEST_F(Requester, NamesAreListedInTheirOwnLetterCase) {
  dir.Folder("names");
  std::vector<uint32_t> rows[2];
  const char* names[2] = {"mon caf\xC3\xA9.png", "mon Caf\xC3\xA9.png"};
  for (int32_t i = 0; i < 2; ++i) {
    dir.File("names/" + std::string(names[i]), 100);
    if (i == 1) { ASSERT_EQ(unlink(dir.Path("names/" + std::string(names[0])).c_str()), 0); }
    currentdirectory = dir.Path("names");
    // Wide enough for the whole name.
    filemanagerrect.x1 = 20, filemanagerrect.y1 = 40;
    filemanagerrect.x2 = 800, filemanagerrect.y2 = 400;
    std::vector<uint32_t>& row = rows[i];
    Script({IdleWhile([] {
              return filemanagerwindow == 0 || windows[filemanagerwindow].list == nullptr;
            }),
            [&row] {
              // The list area: ".." and the file.
              const trect c = Client();
              for (int32_t y = c.y1 + 25; y <= c.y2 - 46; ++y)
                for (int32_t x = c.x1 + 5; x <= c.x2 - 87; ++x) row.push_back(ScreenPixel(x, y));
            },
            Key(SDLK_ESCAPE)});
    FileManager("Open", 0, 1);
    EXPECT_FALSE(ScriptOverran());
  }
  ASSERT_FALSE(rows[0].empty());
  EXPECT_NE(rows[0], rows[1]) << "the two names are drawn alike";
}

TEST_F(Requester, CtrlClicksMarkSeveralFilesForTheCaller) {
  Script({ClickRow(3, true, KMOD_LCTRL), ClickRow(3, false, KMOD_LCTRL),
          ClickRow(5, true, KMOD_LCTRL), ClickRow(5, false, KMOD_LCTRL), ClickButton(12, true),
          ClickButton(12, false)});
  FileManager("Open", 1, 1);
  EXPECT_FALSE(ScriptOverran());
  ASSERT_NE(filemanagermulti, 0);
  EXPECT_EQ(filemanagername, "");
  std::vector<std::string> marked;
  for (int32_t row = 1; row <= FileManagerRowCount(); ++row) {
    std::string name;
    if (FileManagerSelection(row, name)) marked.push_back(name);
  }
  EXPECT_EQ(marked, (std::vector<std::string>{"a.png", "c.png"}));
  FileManagerFreeSelection();
  EXPECT_EQ(FileManagerRowCount(), 0);

  // Without multiple selection a Ctrl+click picks the one file.
  Script({ClickRow(3, true, KMOD_LCTRL), ClickRow(3, false, KMOD_LCTRL),
          ClickRow(5, true, KMOD_LCTRL), ClickRow(5, false, KMOD_LCTRL), ClickButton(12, true),
          ClickButton(12, false)});
  FileManager("Open", 0, 1);
  EXPECT_EQ(filemanagermulti, 0);
  EXPECT_EQ(filemanagername, "c.png");
}

TEST_F(Requester, RenameAndNewFolderGoThroughTheNameDialog) {
  // F6 on a.png opens the dialog with the field being edited; the typed
  // name replaces the selected text; Enter ends the edit and renames.
  // F7 then makes a folder; then "made" is typed, a click on OK ends the
  // edit and makes it, and Escape leaves.
  std::vector<tstep> rest = Then(Type("made"), {DialogOk(true), DialogOk(false), Key(SDLK_ESCAPE)});
  std::vector<tstep> all =
      Then(Then(Then({ClickRow(3, true), ClickRow(3, false), Key(SDLK_F6)}, Type("renamed.png")),
                {Key(SDLK_RETURN, 13), Key(SDLK_F7)}),
           rest);
  Script(all);
  FileManager("Open", 0, 1);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_TRUE(Exists(dir.Path("renamed.png")));
  EXPECT_FALSE(Exists(dir.Path("a.png")));
  EXPECT_TRUE(Exists(dir.Path("made")));
  EXPECT_EQ(namedialogwindow, 0);
}

// A name pasted into the rename field that does not fit is refused with a
// message box over the edit (Return closes it), not cut to the field (which
// would lose its extension), and OK then renames nothing.
TEST_F(Requester, ARenameLongerThanTheFieldIsRefused) {
  SetClipboard(std::string(300, 'r') + ".png");
  int32_t boxes = 0;  // windows over the requester and its name dialog
  const auto LookAtBox = [&] {
    for (int32_t i = 1; i <= maxwindows; ++i)
      boxes += windows[i].inuse != 0 && i != filemanagerwindow && i != namedialogwindow;
  };
  Script({ClickRow(3, true), ClickRow(3, false), Key(SDLK_F6), Key('v', 'v', KMOD_LCTRL), Idle(),
          LookAtBox, Key(SDLK_RETURN, 13), Key(SDLK_RETURN, 13), Key(SDLK_ESCAPE)});
  FileManager("Open", 0, 1);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(boxes, 1) << "the box was shown";
  EXPECT_TRUE(Exists(dir.Path("a.png")));
  int32_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.root)) entries += e.exists();
  EXPECT_EQ(entries, 5) << "no file renamed or made";
  EXPECT_EQ(namedialogwindow, 0);
}

// While the name dialog is open and its field is not being edited, its
// Escape leaves it (as Cancel) and the requester takes the next Escape.
TEST_F(Requester, KeysTypedWhileTheNameDialogWaitsStayQueued) {
  Script(Then(Then({Key(SDLK_F7)}, Type("made")),
              {[] {
                 const trect c = ClientRect(namedialogwindow);
                 Down(c.x1 + 7, c.y2 - 5)();  // the dialog's empty corner ends the edit
                 Up(c.x1 + 7, c.y2 - 5)();
               },
               Key(SDLK_ESCAPE, 27), Idle(), Key(SDLK_ESCAPE, 27)}));
  FileManager("Open", 0, 1);
  EXPECT_FALSE(ScriptOverran()) << "an Escape was lost";
  EXPECT_EQ(StepsLeft(), 0);
  EXPECT_FALSE(Exists(dir.Path("made"))) << "Escape is Cancel";
  EXPECT_EQ(namedialogwindow, 0);
  EXPECT_EQ(filemanagerwindow, 0);
}

TEST_F(Requester, TheAdvancedViewShowsTheTreeDownToTheFolder) {
  FileManagerView = 2;
  int32_t width = 0;
  std::string selected;
  // Opening the tree pumps events while it reads folders, a pump call for
  // every few entries of each folder on the way (the temporary folder may
  // hold thousands), so the look is taken until the tree reaches the folder.
  bool closed = false;
  std::vector<tstep> steps(20000, [&] {
    if (closed) return;
    width = windows[filemanagerwindow].x2 - windows[filemanagerwindow].x1;
    if (dirtree != nullptr && dirtreeselected >= 1)
      selected = (*dirtree)[static_cast<size_t>(dirtreeselected - 1)].path;
    if (selected == dir.root) {
      closed = true;
      Key(SDLK_ESCAPE)();
    }
  });
  Script(steps);
  FileManager("Open", 0, 1);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_TRUE(closed) << "the tree never reached the folder";
  EXPECT_EQ(selected, dir.root);
  EXPECT_GT(width, 490) << "200 wider than the standard view";
  EXPECT_EQ(FileManagerView, 2) << "kept for the next call";
  EXPECT_EQ(dirtree, nullptr) << "the tree goes with the window";
}

TEST_F(Requester, DeleteAsksThenRemovesTheSelectedFileAndTheNextRowTakesItsPlace) {
  std::string name;
  Script({ClickRow(3, true), ClickRow(3, false), Key(SDLK_DELETE), Key('n', 'n'), Key(SDLK_DELETE),
          Key('y', 'y'), [&] { name = filemanagername; }, Key(SDLK_ESCAPE)});
  FileManager("Open", 0, 1);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_FALSE(Exists(dir.Path("a.png")));
  EXPECT_TRUE(Exists(dir.Path("B.png")));
  EXPECT_EQ(name, "B.png");
}

TEST_F(Requester, RecentOffersTheFolderHistory) {
  usedpaths[0] = dir.Path("sub");
  usedpaths[1] = dir.root;
  std::string shown;
  // Recent (-67, 115, -7, 132); the menu's first item is its caption, so
  // Down lands on the first folder.
  Script({ClickButton(123, true), ClickButton(123, false), Key(SDLK_DOWN), Key(SDLK_RETURN),
          [&] { shown = currentdirectory; }, Key(SDLK_ESCAPE)});
  FileManager("Open", 0, 1);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(shown, dir.Path("sub"));
  EXPECT_EQ(currentdirectory, dir.Path("sub"));
}

// A press held for ms on the fake clock, with no other event while it is
// held; press and release in one pump call for -1.
std::vector<tstep> Press(const std::function<trect()>& at, int64_t ms) {
  const auto point = [at](bool down) {
    return [at, down] {
      const trect r = at();
      (down ? Down(r.x1, r.y1) : Up(r.x1, r.y1))();
    };
  };
  if (ms < 0)
    return {[at] {
              const trect r = at();
              Move(r.x1, r.y1)();
            },
            Idle(),
            [point] {
              point(true)();
              point(false)();
            }};
  return {[at] {
            const trect r = at();
            Move(r.x1, r.y1)();
          },
          Idle(), point(true),
          [point, ms] {
            AdvanceFakeClock(ms);
            point(false)();
          }};
}

TEST_F(Requester, ButtonsTakeEveryPressAndReleaseHoweverShort) {
  const auto cancel = [] {
    const trect c = Client();
    return trect{c.x2 - 30, c.y1 + 33, 0, 0};
  };
  const auto viewswitch = [] {
    const trect c = Client();
    return trect{c.x1 + 12, c.y1 + 13, 0, 0};
  };
  for (int64_t ms : {-1, 0, 30, 100, 300}) {
    filemanagername = "kept.png";
    Script(Press(cancel, ms));
    FileManager("Open", 0, 1);
    EXPECT_FALSE(ScriptOverran()) << "Cancel held " << ms << " ms";
    EXPECT_EQ(StepsLeft(), 0);
    EXPECT_EQ(filemanagername, "");

    FileManagerView = 1;
    Script(Then(Press(viewswitch, ms), {Key(SDLK_ESCAPE)}));
    FileManager("Open", 0, 1);
    EXPECT_EQ(FileManagerView, 2) << "the view switch held " << ms << " ms";
    FileManagerView = 1;
  }
}

std::vector<std::string> previewed;

bool StubThumbnail(const std::string& path, int32_t maxwidth, int32_t maxheight,
                   timagebuffer*& image, tthumbinfo& info) {
  previewed.push_back(path);
  if (maxwidth < 8 || maxheight < 8) return false;
  MemAlloc(image, ImageBufferSize(0, 0, 7, 7));
  image->width = image->height = 8;
  info = {8, 8, 72, 0};
  return true;
}

TEST_F(Requester, ThePreviewAsksTheThumbnailServiceOnceTheSelectionRests) {
  FileManagerView = 2;
  FileManagerPreview = 1;
  thumbnailhook = StubThumbnail;
  previewed.clear();
  int32_t width = 0;
  // The pointer away from the tree, which the preview would cover.
  std::vector<tstep> steps{IdleWhile([] { return dirtreereading > 0; })};
  steps.insert(steps.end(), 300, Move(1000, 700));
  // Row 2 is a folder: no preview; row 3 is a.png.
  for (tstep s : {Key(SDLK_DOWN), Key(SDLK_DOWN), Advance(10), Idle(), Idle(), Key(SDLK_DOWN),
                  Advance(10), Idle(), Idle()})
    steps.push_back(s);
  steps.push_back([&] { width = filemanagerthumb.width; });
  steps.push_back(Key(SDLK_ESCAPE));
  Script(steps);
  FileManager("Open", 0, 1);
  thumbnailhook = nullptr;
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(previewed, std::vector<std::string>{dir.Path("a.png")});
  EXPECT_EQ(width, 8);
  EXPECT_EQ(filemanagerpreview, nullptr) << "freed at close";
}

}  // namespace
}  // namespace tobra
