// Rename, make folder, delete and the folder history of the file requester.
#include "toolkit/requester_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL/SDL.h>

#include <cerrno>
#include <cstdio>

#include "platform/core/os_log.h"
#include "platform/core/os_msgbox.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/dirtree.h"
#include "toolkit/dispatch.h"
#include "toolkit/filelist.h"
#include "toolkit/filerequester.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"

namespace tobra {

// Filled from the front, oldest first; AddFolderHistory takes the first empty slot as the end of
// the list.
std::string usedpaths[folderhistorycount];
// Nonzero while the name dialog is open, which keeps OpenNameDialog from opening a second one.
int32_t namedialogwindow = 0;
// Carries the proposed name into the dialog and the typed name out of it.
std::string namedialogtext;

namespace {

constexpr int32_t dialogrename = 1;
constexpr int32_t dialogmkdir = 2;

const char* const textrenamefolder = "Rename directory...";
const char* const textrenamefile = "Rename file...";
const char* const textrenameprompt = "Enter new name for selected file:";
const char* const textmkdir = "Make directory...";
const char* const textmkdirprompt = "Enter new directory name:";
const char* const textdeletefile = "Are you sure you want to delete \"%s\" ?";
const char* const texterrordeletefile = "Error while deleting selected file.";
const char* const textdeletefiles = "Are you sure you want to delete these %s files ?";
const char* const texterrordeletefiles = "Error while deleting one of selected files.";
const char* const textremovefolder = "Are you sure you want to remove directory \"%s\" ?";
const char* const texterrorremovefolder = "Error removing selected directory.";
// QueryYesNo breaks lines at ";". With ";;" and the retry question added, this gives four lines:
// two of error text, an empty one and the question.
const char* const texterrorrename =
    "There was error renaming selected file. You probably;used characters unsupported by this "
    "operating system.";
const char* const textretryrename = "Do you want to enter new filename ?";
const char* const texterrormkdir =
    "There was error making new directory. You probably;used characters unsupported by this "
    "operating system.";
const char* const textretrymkdir = "Do you want to enter new directory name ?";

// The edit field works on this buffer through a pointer, so it has to outlive the dialog window.
tshortstring namedialogfield;

// The folder opened once for an operation on one of its entries, so the
// entry is named relative to it and never through a path built of text.
struct tfolderfd {
  int fd = -1;
  explicit tfolderfd(std::string_view folder) {
    // A zero byte would cut the path at c_str() and open a different, shorter one.
    if (folder.empty() || folder.find('\0') != std::string_view::npos) return;
    fd = open(std::string(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  // Owns the descriptor, so keep it as a local object: a copy would close the same number twice.
  ~tfolderfd() {
    if (fd >= 0) close(fd);
  }
};

// fileselected counts from 1, so row 3 is filesptr[2]. Gives nullptr when nothing is selected or
// the selection lies past the end of the list.
const tfilerecord* SelectedRow() {
  if (fileselected < 1 || fileselected > filecount) return nullptr;
  return &filesptr[static_cast<size_t>(fileselected - 1)];
}

// Brings the list, and the tree in view 2, in step with the disk. Without keeprow the selection
// and scroll are dropped, because the old row number may now belong to another entry.
void AfterChange(bool keeprow) {
  SearchFiles();
  if (!keeprow) {
    fileselected = 0;
    filescroll = 0;
  }
  if (FileManagerView == 2) ShowPathInTree(currentdirectory, 1);
  RedrawFileManager();
}

std::string Bold(std::string_view text) {
  std::string out(1, '\x07');
  out.append(text);
  out += '\x06';
  return out;
}

// The message service's error box (its "!" kind).
void ErrorMessage(const char* text) { ShowErrorBox(text); }

// The dialog's own loop: it ends at OK, Cancel or the close box.
bool DialogClick(int32_t clicked, int32_t& answer, void*) {
  // Copied on every click, before the test, so namedialogtext is up to date when OK ends the loop.
  namedialogtext = ShortString(namedialogfield);
  if (clicked == 1 || clicked == 2 || clicked == closeboxclicked) {
    answer = clicked;
    return true;
  }
  return false;
}

// Runs the whole dialog and then the rename or folder creation itself. It returns only when the
// operation is done, given up or refused, and a retry enters it again through the command.
void OpenNameDialog(int32_t kind, const char* title, const char* prompt) {
  if (filemanagerwindow == 0 || namedialogwindow != 0) return;
  int32_t x1, y1, x2, y2;
  CentreRectOnWindow(filemanagerwindow, 260, 93, x1, y1, x2, y2);
  // A modal window of its own, so it becomes the active window above the
  // modal requester and takes the clicks.
  namedialogwindow = OpenWindow(x1, y1, x2, y2, title, wfclose | wfmodal);
  if (namedialogwindow == 0) return;
  twinrecord& w = windows[namedialogwindow];
  w.image = kind;
  // The edit field is the fifth control added below, and OK and Cancel are the first and second,
  // which DialogClick relies on. A control added in between shifts these numbers.
  w.focusfield = 5;
  SetShortString(namedialogfield, namedialogtext);
  BeginControls();
  AddButton(-143, -21, -83, -4, "OK", 1);
  AddButton(-78, -21, -18, -4, "Cancel", 0);
  AddSeparator(0, -1, -26);
  AddLabel(7, 9, prompt, TextColor, 0);
  AddEditField(7, 23, -8, 40, &namedialogfield, editshortstring);
  EndControls(namedialogwindow);
  DrawWindowBuffered(namedialogwindow);
  ClickFocusedField(namedialogwindow);
  namedialogtext = ShortString(namedialogfield);
  const int32_t answer = RunModalLoop(namedialogwindow, DialogClick, nullptr, nullptr, nullptr);
  // The loop can also end because the window went away, without a last call of DialogClick, so the
  // text is fetched once more.
  namedialogtext = ShortString(namedialogfield);
  if (windows[namedialogwindow].inuse != 0) CloseWindow(namedialogwindow);
  // Has to be cleared before a retry below, as this method returns at once while it is nonzero.
  namedialogwindow = 0;
  if (filemanagerwindow != 0) ActivateWindow(filemanagerwindow);
  // Covers Cancel, the close box and the 0 left when the window vanished without an answer.
  if (answer != 1) {
    RedrawFileManager();
    return;
  }
  if (kind == dialogrename) {
    // Looked up again after the loop instead of being kept across it, since the list may have
    // changed meanwhile. An empty or unchanged name counts as nothing to do.
    const tfilerecord* row = SelectedRow();
    if (row == nullptr || namedialogtext.empty() || namedialogtext == row->name) {
      RedrawFileManager();
      return;
    }
    if (!RenameEntry(currentdirectory, row->name, namedialogtext)) {
      // RenameCommand starts afresh with the row's present name in the field, not with the text
      // that was refused.
      if (QueryYesNo(std::string(texterrorrename) + ";;" + textretryrename) == 1) RenameCommand();
      else RedrawFileManager();
      return;
    }
  } else {
    if (namedialogtext.empty()) {
      RedrawFileManager();
      return;
    }
    if (!MakeFolderEntry(currentdirectory, namedialogtext)) {
      if (QueryYesNo(std::string(texterrormkdir) + ";;" + textretrymkdir) == 1) MakeFolderCommand();
      else RedrawFileManager();
      return;
    }
  }
  AfterChange(false);
}

}  // namespace

// Accepts a single path component only. A "/" would let a name like "../x" reach outside the
// opened folder, and a zero byte would shorten the name at c_str(). Rename, make and delete all
// check this before they touch the disk.
bool ValidEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool RenameEntry(std::string_view folder, std::string_view oldname, std::string_view newname) {
  if (!ValidEntryName(oldname) || !ValidEntryName(newname)) return false;
  const tfolderfd dir(folder);
  if (dir.fd < 0) return false;
  const std::string from(oldname), to(newname);
  struct stat st {};
  // Looks at the entry itself, not at a link's target, so a link to a folder takes the hard link
  // road below and not the folder one.
  if (fstatat(dir.fd, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  // The system's rename replaces an existing entry; here it is refused,
  // as a rename must never destroy another file.
  if (renameat2(dir.fd, from.c_str(), dir.fd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only these two errors lead to the fallback. An existing new name gives EEXIST and ends here
  // with false.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the no-replace rename: a hard link then unlink
  // never replaces either (folders, which cannot be linked, are checked).
  if (S_ISDIR(st.st_mode)) {
    // Only ENOENT shows that the new name is free; a failed look for another reason, such as
    // EACCES, refuses the rename too.
    if (fstatat(dir.fd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
    return renameat(dir.fd, from.c_str(), dir.fd, to.c_str()) == 0;
  }
  // The link comes first so the file keeps at least one name throughout. It fails when the new
  // name exists, and the old name then stays untouched.
  if (linkat(dir.fd, from.c_str(), dir.fd, to.c_str(), 0) != 0) return false;
  return unlinkat(dir.fd, from.c_str(), 0) == 0;
}

bool MakeFolderEntry(std::string_view folder, std::string_view name) {
  if (!ValidEntryName(name)) return false;
  const tfolderfd dir(folder);
  if (dir.fd < 0) return false;
  // The process's umask still takes bits off this mode. An existing entry of that name makes the
  // call fail.
  return mkdirat(dir.fd, std::string(name).c_str(), 0777) == 0;
}

// isfolder is what the list showed. The type is read again from the disk, and a mismatch is
// refused: a row listed as a file that has since become a folder is left alone.
bool DeleteEntry(std::string_view folder, std::string_view name, bool isfolder) {
  if (!ValidEntryName(name)) return false;
  const tfolderfd dir(folder);
  if (dir.fd < 0) return false;
  const std::string n(name);
  struct stat st {};
  if (fstatat(dir.fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (isfolder) {
    // A link to a folder is listed as a folder but is not removed as one;
    // rmdir itself refuses a folder that is not empty.
    if (!S_ISDIR(st.st_mode)) return false;
    return unlinkat(dir.fd, n.c_str(), AT_REMOVEDIR) == 0;
  }
  if (S_ISDIR(st.st_mode)) return false;
  return unlinkat(dir.fd, n.c_str(), 0) == 0;  // a link goes, never its target
}

void RenameCommand() {
  const tfilerecord* row = SelectedRow();
  if (row == nullptr || row->name == "..") return;
  namedialogtext = row->name;
  OpenNameDialog(dialogrename, row->folder != 0 ? textrenamefolder : textrenamefile,
                 textrenameprompt);
}

void MakeFolderCommand() {
  namedialogtext.clear();
  OpenNameDialog(dialogmkdir, textmkdir, textmkdirprompt);
}

namespace {

// The question about one row, then its removal; the list is redrawn when
// either is refused.
bool AskAndDelete(const tfilerecord& row, const char* question, const std::string& shown,
                  const char* failure) {
  // The name is escaped before Bold adds its own control bytes; the other way round the bold codes
  // would be escaped as well.
  if (QueryYesNo(FormatMsgAnsi(question, Bold(EscapeControlBytes(shown)))) != 1) {
    RedrawFileManager();
    return false;
  }
  if (!DeleteEntry(currentdirectory, row.name, row.folder != 0)) {
    ErrorMessage(failure);
    RedrawFileManager();
    return false;
  }
  return true;
}

}  // namespace

void DeleteCommand() {
  const tfilerecord* row = SelectedRow();
  // The marked files are deleted only when no row is selected; a selected row takes precedence.
  if (row == nullptr && filemanagermulti != 0) {
    const int32_t marked = MarkedRowCount();
    if (QueryYesNo(FormatMsgAnsi(textdeletefiles, std::to_string(marked))) != 1) {
      RedrawFileManager();
      return;
    }
    for (int32_t i = 1; i <= filecount; ++i) {
      const tfilerecord& r = filesptr[static_cast<size_t>(i - 1)];
      if (r.selected == 0 || r.folder != 0) continue;
      // A failure is reported and the loop goes on with the next marked file. The list is reread
      // only after the loop, so the row numbers hold meanwhile.
      if (!DeleteEntry(currentdirectory, r.name, false)) ErrorMessage(texterrordeletefiles);
    }
    filemanagermulti = 0;
    SearchFiles();
    RedrawFileManager();
    return;
  }
  if (row == nullptr || row->name == "..") return;
  if (row->folder != 0) {
    if (AskAndDelete(*row, textremovefolder, row->name, texterrorremovefolder)) AfterChange(false);
    return;
  }
  // The question shows displayname, while the removal uses the row's real name.
  if (!AskAndDelete(*row, textdeletefile, row->displayname, texterrordeletefile)) return;
  SearchFiles();
  // Keeps the selection near the deleted row: after removing row 5 of 5, filecount is 4 and the
  // selection moves to 4. With no rows left it becomes 0.
  if (fileselected > filecount) --fileselected;
  if (fileselected >= 1 && fileselected <= filecount &&
      filesptr[static_cast<size_t>(fileselected - 1)].folder == 0)
    SetFileManagerName(filesptr[static_cast<size_t>(fileselected - 1)].name);
  RedrawFileManager();
}

void HistoryMenuCommand() {
  NewMenu();
  AddMenuItem("History", miseparator);
  int32_t ids[folderhistorycount] = {};
  // Counts the title as item 1, so the first folder is item 2.
  int32_t items = 1;
  for (int32_t i = 0; i < folderhistorycount; ++i)
    if (!usedpaths[i].empty()) {
      AddMenuItem(DrawableText(usedpaths[i]), 0);  // chosen by its place, not its text
      // Maps menu places back to slots, since empty slots are skipped: if only slot 3 is filled,
      // ids[0] is 3, items ends at 2 and choosing item 2 gives usedpaths[3].
      ids[items - 1] = i;
      ++items;
    }
  tmenu* menu = CurrentMenu();
  int32_t chosen = 0;
  ExecMenu(mousex, mousey, menu, chosen, emraised);
  FreeMenu(menu);
  if (chosen < 2 || chosen > items) {
    RedrawFileManager();
    return;
  }
  currentdirectory = usedpaths[ids[chosen - 2]];
  SearchFiles();
  filescroll = 0;
  fileselected = 0;
  if (FileManagerView == 2) ShowPathInTree(currentdirectory, 1);
  RedrawFileManager();
}

// A folder already listed, compared without regard to case, keeps its place and spelling. When all
// slots are taken, the oldest at slot 0 drops out, the others move down by one and the new folder
// goes last.
void AddFolderHistory(std::string_view folder) {
  int32_t at = 0;
  while (at < folderhistorycount && !usedpaths[at].empty()) {
    if (SameNameNoCase(usedpaths[at], folder)) return;
    ++at;
  }
  if (at == folderhistorycount) {
    std::move(usedpaths + 1, usedpaths + folderhistorycount, usedpaths);
    at = folderhistorycount - 1;
  }
  usedpaths[at].assign(folder);
}

}  // namespace tobra
