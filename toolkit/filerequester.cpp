// The file requester window: its controls, its loop, the two views, the
// preview over the tree, and the drive list of mount points.
#include "toolkit/filerequester.h"

#include <SDL/SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_msgbox.h"
#include "platform/core/os_startup.h"
#include "platform/core/os_time.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_skin.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "toolkit/desktop.h"
#include "toolkit/dirtree.h"
#include "toolkit/dispatch.h"
#include "toolkit/filelist.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"
#include "toolkit/requester_commands.h"

namespace tobra {

// Runs the file requester as a modal window and leaves its result in currentdirectory and
// filemanagername. FileManager prepares folder, window, rows and controls, then RunModalLoop works
// through RequesterTurn, RequesterClick and RequesterKey, which return true to close. Both views
// share one name field and one list of rows; SwitchView widens the window by 200 pixels for the
// tree and narrows it again. Close stores position, scroll offset and file type for the next call.
// After a multiple selection the rows outlive the window, for the caller to read through
// FileManagerSelection and then free.
tmenu* filemanagerfilters = nullptr;
int32_t filemanagerfilterindex = 1;
std::string filemanagername;
std::string currentdirectory;
int32_t filemanagermulti = 0;
int32_t UseCustomDialogs = 0, FileManagerView = 1, FileManagerPreview = 1;
twindowmemory filemanagerrect;
int32_t filemanagerwindow = 0;
tshortstring filemanagernamefield;
// An image handed over by the hook belongs to the requester, which frees it with
// FreeInterfaceImage, even when the hook returned false. While the hook is null no preview is
// made.
bool (*thumbnailhook)(const std::string& path, int32_t maxwidth, int32_t maxheight,
                      timagebuffer*& image, tthumbinfo& info) = nullptr;
timagebuffer* filemanagerpreview = nullptr;
tthumbinfo filemanagerthumb;

namespace {

const char* const texthintdelete = "Delete file or directory";
const char* const texthintrename = "Rename file or directory";
const char* const texthintmkdir = "Create new directory";
const char* const texthinthistory = "View directory history";
const char* const texthintadvanced = "Advanced directory view";
const char* const texthintpreview = "Show image preview";
const char* const texthintstandard = "Standard file view";

// Kept between calls: the scroll offset and the file type it belongs to.
int32_t savedscroll = 0;
int32_t savedfilter = 0;
tmenu* drivemenu = nullptr;
// The row for which a preview was last attempted, -1 for none. It is set even when the attempt
// fails, so a file without a thumbnail is not tried again on each turn.
int32_t previewrow = -1;
uint64_t lastinput = 0;

enum tclose : int32_t { closenone = 0, closeresult = 1, closecancel = 2, closequit = 3 };

bool IsRow(int32_t row) { return row >= 1 && row <= filecount; }
const tfilerecord& Row(int32_t row) { return filesptr[static_cast<size_t>(row - 1)]; }

void FreePreview() {
  if (filemanagerpreview != nullptr) FreeInterfaceImage(filemanagerpreview);
  filemanagerthumb.width = filemanagerthumb.height = -1;
}

// Path and menu item are added in pairs, so item n belongs to filemanagerdrivepaths[n - 1], as
// updatefiles and DriveItemOf expect. With mask bits 0 and 2 set, the items are 1 and 2; a drive
// with an empty path adds neither.
void BuildDriveMenu() {
  filemanagerdrivepaths.clear();
  NewMenu();
  const uint32_t mask = GetDriveMask();
  for (int32_t d = 0; d < 32; ++d) {
    if ((mask & (uint32_t(1) << d)) == 0) continue;
    const std::string path = GetDrivePath(d);
    if (path.empty()) continue;
    filemanagerdrivepaths.push_back(path);
    AddMenuItem(DriveLabel(d), 0);
  }
  if (filemanagerdrivepaths.empty()) {
    filemanagerdrivepaths.push_back("/");
    AddMenuItem("/", 0);
  }
  drivemenu = CurrentMenu();
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ProcessFolder() {
  char buffer[4096];
  // getcwd fails when the path does not fit the buffer, and on Linux it can give a path without a
  // leading "/" for a folder outside the current root. Both cases end in an empty string.
  if (getcwd(buffer, sizeof buffer) != nullptr && buffer[0] == '/') return buffer;
  return std::string();
}

// A path without "." and ".." steps, doubled or trailing "/"; a relative one
// is taken from the process's folder.
std::string TidyFolder(std::string folder) {
  folder = NativePath(folder);
  // An empty path stays empty instead of turning into "/"; FileManager relies on this to put the
  // working folder in its place.
  if (folder.empty()) return folder;
  if (folder[0] != '/') folder = JoinPath(ProcessFolder(), folder);
  std::vector<std::string> steps;
  size_t at = 0;
  while (at <= folder.size()) {
    const size_t slash = std::min(folder.find('/', at), folder.size());
    const std::string step = folder.substr(at, slash - at);
    // The steps are resolved as text, without asking the file system: "/usr//lib/../share/"
    // becomes "/usr/share". A ".." at the root is ignored, and one after a symbolic link leads to
    // the folder holding the link.
    if (step == "..") {
      if (!steps.empty()) steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    at = slash + 1;
  }
  std::string out;
  for (const std::string& step : steps) out += "/" + step;
  return out.empty() ? std::string("/") : out;
}

// Where a requester without a folder starts: the folder the program was
// started from, or the home folder when that is the program's own folder
// (where a launcher starts it).
std::string WorkingFolder() {
  const std::string started = ProcessFolder();
  // programfolder is tidied for the comparison, since a trailing "/" would make equal folders
  // differ.
  if (started.empty() || (!programfolder.empty() && started == TidyFolder(programfolder))) {
    const std::string home = GetHomeFolder();
    if (IsFolder(home)) return home;
  }
  if (!started.empty()) return started;
  return programfolder.empty() ? std::string("/") : programfolder;
}

// A typed name as a full path: as typed when absolute, else below the
// folder shown.
std::string TypedPath(const std::string& typed) {
  return TidyFolder(typed[0] == '/' ? typed : JoinPath(currentdirectory, typed));
}

// A folder typed into the name field is entered; false when the field names
// no folder.
bool EnterTypedFolder() {
  const std::string typed = ShortString(filemanagernamefield);
  if (typed.empty()) return false;
  const std::string path = TypedPath(typed);
  if (!IsFolder(path)) return false;
  currentdirectory = path;
  // With the field empty, the next Return acts on the rows of the new folder and not on the old
  // text.
  SetFileManagerName("");
  SearchFiles();
  fileselected = 0;
  filescroll = 0;
  if (FileManagerView == 2) ShowPathInTree(currentdirectory, 0);
  RedrawFileManager();
  return true;
}

// The requester's answer: a typed folder is entered instead; a typed path
// gives its folder to currentdirectory and leaves the bare name.
bool Accept(int32_t& answer) {
  // A folder name does not close the requester: OK or Return moves there, and answer stays
  // untouched.
  if (EnterTypedFolder()) return false;
  const std::string typed = ShortString(filemanagernamefield);
  if (typed.find('/') != std::string::npos) {
    // With "/usr/lib" shown, "../share/a.png" gives "/usr/share/a.png", which splits into the
    // folder "/usr/share" and the name "a.png". For "/a.png" the slash is at 0 and the folder is
    // "/".
    const std::string path = TypedPath(typed);
    const size_t slash = path.rfind('/');
    currentdirectory = slash == 0 ? std::string("/") : path.substr(0, slash);
    SetFileManagerName(path.substr(slash + 1));
  }
  AddFolderHistory(currentdirectory);
  answer = closeresult;
  return true;
}

// The arrow keys pass true, which leaves the field empty on a folder, so that Return goes through
// EnterFolderRow. Home, End and paging pass false and show the folder's name; Return then enters
// it through EnterTypedFolder.
void SelectRowName(int32_t row, bool foldersempty) {
  if (!IsRow(row)) return;
  SetFileManagerName(Row(row).folder != 0 && foldersempty ? std::string() : Row(row).name);
}

// Each redraw makes updatefiles recompute fileautoscroll, which is what ends the loop. A distance
// above 16 shrinks by a quarter per paint, as in 100, 75, 57, and a smaller one by a single pixel.
// The loop also stops when filescroll reaches its end.
void ScrollSelectedIntoView() {
  for (int32_t guard = 0; guard < 100000 && fileautoscroll != 0; ++guard) {
    const int32_t d = fileautoscroll;
    const int32_t step = std::max(1, std::abs(d) > 16 ? std::abs(d) / 4 : 1);
    if (d < 0 && filescroll > 0) filescroll = std::max(0, filescroll - step);
    else if (d > 0 && filescroll < filescrollmax)
      filescroll = std::min(filescrollmax, filescroll + step);
    else break;
    RedrawFileManager();
  }
}

// Typing goes into the name field, as a path or a name is typed: the first
// character opens the field's editor (which replaces the selected name with
// it) and the editor takes the rest. A typed path must name the file typed,
// never a list row that begins with the same letter.
bool TypingKey(const tkey& k) {
  // Control characters, 127 and combinations with Ctrl or Alt are not typing; they are left for
  // RequesterKey.
  return k.character >= 32 && k.character != 127 && (k.modifiers & (KMOD_CTRL | KMOD_ALT)) == 0;
}

void EditNameField(int32_t window) {
  const trect c = ClientRect(window);
  const int32_t sx = mousex, sy = mousey;
  // The field's right end (as a click there would place the caret after the
  // name): x2 is 87 left of the client's right edge in both views.
  mousex = c.x2 - 90;
  // The editor is opened by a simulated click: 13 pixels down lies inside the field, which spans 5
  // to 22. The saved pointer position is put back afterwards.
  mousey = c.y1 + 13;
  DispatchWindowClick(window);
  mousex = sx;
  mousey = sy;
}

bool RequesterKey(int32_t, int32_t key, int32_t& answer, void*) {
  lastinput = ClockTicks();
  const bool ctrl = CtrlDown();
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: {
      // What the name field holds wins over the selected row.
      const bool typed = filemanagernamefield.length != 0;
      // An empty field lets the selected folder be entered directly; with neither text nor a
      // selected row, Return does nothing.
      if (!typed && IsRow(fileselected) && Row(fileselected).folder != 0) {
        EnterFolderRow(fileselected);
        return false;
      }
      if (!typed && !IsRow(fileselected)) return false;
      return Accept(answer);
    }
    case SDLK_ESCAPE:
      // An empty name is how the caller sees a cancelled requester, and clearing filemanagermulti
      // lets Close free the rows.
      SetFileManagerName("");
      filemanagermulti = 0;
      answer = closecancel;
      return true;
    case SDLK_F7: MakeFolderCommand(); return false;
    case SDLK_F6: RenameCommand(); return false;
    case SDLK_DELETE: DeleteCommand(); return false;
    case SDLK_UP:
      if (fileselected > 1) --fileselected;
      else if (fileselected == 0 && filecount > 0) fileselected = 1;
      else return false;
      SelectRowName(fileselected, true);
      RedrawFileManager();
      ScrollSelectedIntoView();
      return false;
    case SDLK_DOWN:
      if (fileselected >= filecount) return false;
      ++fileselected;
      SelectRowName(fileselected, true);
      RedrawFileManager();
      ScrollSelectedIntoView();
      return false;
    case SDLK_HOME:
      if (fileselected <= 1) return false;
      fileselected = 1;
      filescroll = 0;
      SelectRowName(1, false);
      RedrawFileManager();
      return false;
    case SDLK_END:
      if (fileselected >= filecount) return false;
      fileselected = filecount;
      // filescrollmax comes from the last paint and can be negative for a short list; updatefiles
      // then brings filescroll back to 0.
      filescroll = filescrollmax;
      SelectRowName(fileselected, false);
      RedrawFileManager();
      return false;
    case SDLK_PAGEUP:
    case SDLK_PAGEDOWN:
      if (filecount == 0) return false;
      // Moves by the number of fully visible rows: from row 10 with 12 visible, Page Up stops at
      // row 1.
      fileselected = key == SDLK_PAGEUP ? std::max(1, fileselected - filevisiblerows)
                                        : std::min(filecount, fileselected + filevisiblerows);
      SelectRowName(fileselected, false);
      RedrawFileManager();
      ScrollSelectedIntoView();
      return false;
    default:
      if (ctrl && key == SDLK_n) MakeFolderCommand();
      return false;
  }
}

bool RequesterClick(int32_t clicked, int32_t& answer, void*) {
  lastinput = ClockTicks();
  // The field may have been edited since the last call, so the string is brought in line before
  // commands and the preview use it.
  filemanagername = ShortString(filemanagernamefield);
  const bool entered = editleftbyenter != 0;
  editleftbyenter = 0;
  // A path typed into the tree's field is shown as if "Go" was pressed; the
  // Return its Enter handed on is that field's, not OK's.
  if (dirtree != nullptr && TakeTreePathField()) {
    ShowPathInTree(dirtreepath, 0);
    TreePathChanged(-1, -1);
    if (entered && !keyqueue.empty() && keyqueue.front().symbol == SDLK_RETURN)
      keyqueue.erase(keyqueue.begin());
  }
  switch (clicked) {
    // Cases 1 to 6 match the order in which BuildControls adds its first buttons, so the two must
    // be changed together.
    case 1: return Accept(answer);
    case 2:
    case closeboxclicked:
      SetFileManagerName("");
      filemanagermulti = 0;
      answer = closecancel;
      return true;
    case 3: DeleteCommand(); return false;
    case 4: RenameCommand(); return false;
    case 5: MakeFolderCommand(); return false;
    case 6: HistoryMenuCommand(); return false;
    default:
      // Enter in the name field comes back as the Return key, which enters a
      // typed folder or takes the typed name.
      if (filemanageraccept == 0) return false;
      return Accept(answer);
  }
}

// The tree's area widened over its scroll bar, in screen coordinates.
bool PointerOverTree() {
  if (filemanagerwindow == 0) return false;
  const twinrecord& w = windows[filemanagerwindow];
  // The tree's area is kept relative to the inside of the window, hence the offsets of 3 and 18.
  // The 16 extra pixels reach from the tree's edge at 184 to the scroll bar's at 200.
  const int32_t ox = w.x1 + 3, oy = w.y1 + 18;
  return mousex >= ox + dirtreeareax1 && mousex <= ox + dirtreeareax2 + 16 &&
         mousey >= oy + dirtreeareay1 && mousey <= oy + dirtreeareay2;
}

// A preview that no longer fits is dropped first. A new one is made in the tree view when previews
// are on, a file is selected, the pointer is off the tree and more than 4 ticks have passed since
// the last input. That pause keeps thumbnails from being loaded while keys are still arriving.
void PreviewUpkeep() {
  const bool over = FileManagerView == 2 && PointerOverTree();
  if (filemanagerpreview != nullptr &&
      (previewrow != fileselected || FileManagerPreview == 0 || over)) {
    FreePreview();
    // Forgetting the row lets the same file's preview come back when the option is switched on
    // again.
    if (FileManagerPreview == 0) previewrow = -1;
    RedrawFileManager();
  }
  if (FileManagerView == 2 && filemanagerpreview == nullptr && FileManagerPreview != 0 &&
      previewrow != fileselected && ClockTicks() - lastinput > 4 && IsRow(fileselected) &&
      !filemanagername.empty() && Row(fileselected).folder == 0 && !over) {
    previewrow = fileselected;
    if (thumbnailhook != nullptr) {
      tthumbinfo info;
      timagebuffer* image = nullptr;
      if (thumbnailhook(JoinPath(currentdirectory, filemanagername), dirtreeareawidth - 1,
                        dirtreeareaheight - 1, image, info) &&
          image != nullptr) {
        filemanagerpreview = image;
        filemanagerthumb = info;
      } else if (image != nullptr) {
        FreeInterfaceImage(image);
      }
    }
    RedrawFileManager();
  }
}

bool RequesterTurn(int32_t window, int32_t& answer, void*) {
  if (quitrequested != 0) {
    answer = closequit;
    return true;
  }
  // The key is looked at but stays at the front of the queue, for the field's editor to take as
  // its first character.
  if (!keyqueue.empty() && TypingKey(keyqueue.front())) {
    lastinput = ClockTicks();
    EditNameField(window);
    // The click that ended the edit is the requester's as any other.
    if (RequesterClick(clickedcontrol, answer, nullptr)) return true;
    // What the click set off may have closed the window; FileManager then cleans up without
    // calling Close.
    if (windows[window].inuse == 0) return true;
  }
  PreviewUpkeep();
  if (wheeldelta != 0) {
    const int32_t step = wheeldelta > 0 ? -32 : 32;
    wheeldelta = 0;
    if (FileManagerView == 2 && PointerOverTree())
      dirtreescroll = std::clamp(dirtreescroll + step, 0, std::max(dirtreerange, 0));
    else filescroll = std::clamp(filescroll + step, 0, std::max(filescrollmax, 0));
    DrawWindow(window);
  }
  return false;
}

void Close(int32_t window) {
  debuglog(" Close");
  twinrecord& w = windows[window];
  // The rectangle is stored without the frame and without the tree's 200 pixels, because
  // FileManager opens the window at the width of view 1 and lets SwitchView add them again. It is
  // read before CloseWindow gives the window up.
  filemanagerrect.x1 = w.x1 + Window_SizeLeft;
  filemanagerrect.y1 = w.y1 + Window_SizeTop;
  filemanagerrect.x2 = w.x2 - Window_SizeRight - (FileManagerView == 2 ? 200 : 0);
  filemanagerrect.y2 = w.y2 - Window_SizeBottom;
  filemanagerrect.window = 0;
  // FileManagerView keeps its value 2 here, so the next call opens with the tree again.
  if (FileManagerView == 2) {
    dirtreewindow = 0;
    dirtreechanged = nullptr;
    FreeDirTree();
  }
  CloseWindow(window);
  filemanagerwindow = 0;
  debuglog(" DestroyData");
  FreePreview();
  // With a multiple selection the rows are kept, since the caller still has to read the marked
  // names.
  if (filemanagermulti == 0) FreeFileList();
  savedscroll = filescroll;
  savedfilter = filemanagerfilterindex;
  FreeMenu(drivemenu);
  debuglog(" Finished.");
}

// Negative coordinates count from the right or bottom edge. The buttons and the list's scroll bar
// serve both views; each subpage belongs to one value of FileManagerView, and the second places
// the list 200 pixels further right.
void BuildControls(int32_t window) {
  BeginControls();
  AddButton(-67, 5, -7, 22, "OK", 1);
  AddButton(-67, 25, -7, 42, "Cancel", 0);
  AddStateButton(-67, 50, -7, 67, "Delete", nullptr, SelectionButtonState);
  AddStateButton(-67, 70, -7, 87, "Rename", nullptr, SelectionButtonState);
  AddButton(-67, 90, -7, 107, "MkDir", 0);
  AddButton(-67, 115, -7, 132, "Recent", 0);
  AddHint(-67, 50, -7, 67, texthintdelete);
  AddHint(-67, 70, -7, 87, texthintrename);
  AddHint(-67, 90, -7, 107, texthintmkdir);
  AddHint(-67, 115, -7, 132, texthinthistory);

  BeginSubPage(0, 0, 0, 0, "", 1, &FileManagerView, pagenoframe);
  AddProcButton(5, 6, 20, 21, "<", SwitchView, 0x10);
  AddHint(5, 6, 20, 21, texthintadvanced);
  AddLabel(55, 9, "Name:", TextColor, labelright);
  AddEditField(60, 5, -87, 22, &filemanagernamefield, editshortstring);
  AddDrawArea(5, 25, -87, -46, updatefiles);
  // The click area ends 15 pixels above the draw area, because updatefiles uses that strip for the
  // path line.
  AddClickArea(5, 25, -87, -61, FileListClick);
  // The option list just changes filemanagerdrive; the move to that drive follows when updatefiles
  // paints and finds it different from filemanagershowndrive.
  AddOptionList(5, -41, -72, -24, drivemenu, &filemanagerdrive);
  AddOptionList(5, -22, -72, -5, filemanagerfilters, &filemanagerfilterindex);
  EndSubPage();

  BeginSubPage(0, 0, 0, 0, "", 2, &FileManagerView, pagenoframe);
  AddLabel(255, 9, "Name:", TextColor, labelright);
  AddEditField(260, 5, -87, 22, &filemanagernamefield, editshortstring);
  AddDrawArea(205, 25, -87, -46, updatefiles);
  AddClickArea(205, 25, -87, -61, FileListClick);
  AddOptionList(205, -41, -72, -24, drivemenu, &filemanagerdrive);
  AddOptionList(205, -22, -72, -5, filemanagerfilters, &filemanagerfilterindex);
  AddEditField(4, 5, 184, 22, &dirtreepathfield, editshortstring);
  AddDrawArea(4, 25, 184, -5, DrawDirectoryTree);
  // Added after the tree and over the same place, so that the preview covers it; without an image
  // DrawPreview draws nothing.
  AddDrawArea(6, 27, 182, -7, DrawPreview);
  AddClickArea(4, 25, 184, -5, DirectoryTreeClick);
  AddScrollBar(187, 25, 200, -5, &dirtreescroll, 0, &dirtreerange);
  AddToggleButton(187, 6, 200, 21, "i", texthintpreview, &FileManagerPreview, 0x10);
  AddProcButton(205, 6, 220, 21, ">", SwitchView, 0x10);
  AddHint(205, 6, 220, 21, texthintstandard);
  EndSubPage();

  AddScrollBar(-85, 25, -72, -61, &filescroll, 0, &filescrollmax);
  EndControls(window);
}

}  // namespace

// String and edit field are set together; a change to the string alone would be lost when
// RequesterClick copies the field back.
void SetFileManagerName(std::string_view name) {
  filemanagername.assign(name);
  SetShortString(filemanagernamefield, name);
}

void RedrawFileManager() {
  if (filemanagerwindow != 0 && windows[filemanagerwindow].inuse != 0)
    DrawWindow(filemanagerwindow);
}

void SelectionButtonState(int32_t& flags) {
  // ".." stands for the parent folder, so Delete and Rename are disabled for it, as they are with
  // no row selected.
  flags = IsRow(fileselected) && Row(fileselected).name != ".." ? 0 : controldisabled;
}

void DrawPreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const timagebuffer* image = filemanagerpreview;
  if (image == nullptr || image->width < 1 || image->height < 1) return;
  PushClip(x1, y1, x2, y2);
  // In an area from 6 to 182, an image 100 wide starts at 6 + 88 - 50 = 44.
  const int32_t x = x1 + (x2 - x1 + 1) / 2 - image->width / 2;
  const int32_t y = y1 + (y2 - y1 + 1) / 2 - image->height / 2;
  DarkenBar(x - 5, y - 5, x + image->width + 4, y + image->height + 4, desktopshade1);
  putimage(x, y, image);
  PopClip();
}

void SwitchView() {
  if (filemanagerwindow == 0) return;
  twinrecord& w = windows[filemanagerwindow];
  if (FileManagerView != 2) {
    w.x2 += 200;
    w.minwidth += 200;
    BuildTreeRoots();
    SetDirTreePath("");
    dirtreesuffix.clear();
    dirtreescroll = dirtreerange = dirchooserresult = dirtreeselected = 0;
    // These two tie the shared tree to this window; they are reset when the view is left or the
    // requester closes.
    dirtreewindow = filemanagerwindow;
    dirtreechanged = TreePathChanged;
    FileManagerView = 2;
    ShowPathInTree(currentdirectory, 1);
    RedrawFileManager();
  } else {
    w.x2 -= 200;
    w.minwidth -= 200;
    dirtreewindow = 0;
    dirtreechanged = nullptr;
    FreeDirTree();
    FreePreview();
    FileManagerView = 1;
    // The window has already shrunk, so its old right edge is used, to repaint the strip it no
    // longer covers.
    RedrawRect(w.x1, w.y1, w.x2 + 200, w.y2);
  }
}

void TreePathChanged(int32_t x, int32_t y) {
  // RequesterClick passes (-1, -1) for a typed path. That pair and (0, 0) load the tree's folder;
  // other positions leave the list alone. An empty dirtreepath keeps the current folder and just
  // redraws.
  if ((x == -1 && y == -1) || (x == 0 && y == 0)) {
    if (!dirtreepath.empty()) {
      currentdirectory = TidyFolder(dirtreepath);
      SearchFiles();
      fileselected = 0;
      filescroll = 0;
    }
    RedrawFileManager();
  }
  while (mousebuttons[0] != 0 && quitrequested == 0) processmessages();
}

void FileManager(const std::string& title, int32_t multiselect, int32_t mode) {
  (void)mode;  // open and save behave alike; the caller checks and asks
  if (UseCustomDialogs != 0 && HasNativeFileDialogs()) {
    debuglog("FileManager.Custom()");
    std::string filter;
    for (int32_t i = 1; filemanagerfilters != nullptr && i <= filemanagerfilters->count; ++i) {
      const std::string caption = MenuItemTitle(i, filemanagerfilters);
      const size_t tab = caption.find('\t');
      // The caption "*.txt", a tab and " Text" gives "Text;*.txt;": the tab and the one character
      // after it are skipped. A caption without a tab gets an empty description.
      const std::string description = tab == std::string::npos || tab + 2 > caption.size()
                                          ? std::string()
                                          : caption.substr(tab + 2);
      filter += description + ";" + caption.substr(0, tab) + ";";
    }
    const std::string chosen =
        mode != 0 ? NativeOpenDialog(title, filter, currentdirectory)
                  : NativeSaveDialog(filemanagername, title, filter, currentdirectory);
    const size_t slash = chosen.rfind('/');
    if (chosen.empty() || slash == std::string::npos) {
      filemanagername.clear();
      return;
    }
    currentdirectory = slash == 0 ? std::string("/") : chosen.substr(0, slash);
    filemanagername = chosen.substr(slash + 1);
    return;
  }

  debuglog("FileManager()");
  filemanagerallowmulti = multiselect;
  filemanageraccept = 0;
  editleftbyenter = 0;
  FreePreview();
  BuildDriveMenu();
  const std::string working = WorkingFolder();
  const int32_t types = filemanagerfilters != nullptr ? filemanagerfilters->count : 0;
  filemanagerfilterindex = std::clamp(filemanagerfilterindex, 1, std::max(types, 1));
  // Marking the type as already applied saves the first paint from reading the folder a second
  // time.
  filesearchfilter = filemanagerfilterindex;
  currentdirectory = TidyFolder(currentdirectory);
  if (currentdirectory.empty()) currentdirectory = working;
  if (!IsFolder(currentdirectory)) currentdirectory = working;
  SetFileManagerName(filemanagername);

  debuglog(" CreateDialog()");
  int32_t x1 = filemanagerrect.x1, y1 = filemanagerrect.y1, x2 = filemanagerrect.x2,
          y2 = filemanagerrect.y2;
  // With no stored rectangle, or one under 100 pixels either way, the window gets the default of
  // 300 by 244.
  if ((x1 == 0 && y1 == 0) || x2 - x1 < 100 || y2 - y1 < 100) {
    x1 = 70;
    y1 = 50;
    x2 = 370;
    y2 = 294;
  }
  // An ordinary modal window: the queries the commands ask open above it
  // and become active, which a top-layer window would hide and block.
  filemanagerwindow = OpenWindow(x1, y1, x2, y2, title, wfclose | wfresizable | wfmodal);
  if (filemanagerwindow == 0) {
    FreeMenu(drivemenu);
    filemanagername.clear();
    filemanagermulti = 0;
    return;
  }
  const int32_t window = filemanagerwindow;
  // These limits are for view 1 and must be set before SwitchView runs, which adds 200 to the
  // minimum width.
  windows[window].minwidth = 301;
  windows[window].minheight = 282;
  filemanagerrect.window = window;

  debuglog(" FindFiles()");
  AllocateFileList();
  // The old offset is used again for the same file type only; updatefiles cuts it to the range of
  // the new list.
  filescroll = savedscroll != 0 && savedfilter == filemanagerfilterindex ? savedscroll : 0;
  SearchFiles();
  fileselected = 0;
  const int32_t view = FileManagerView;
  // The window still has the width of view 1, and SwitchView toggles: with the value left at 2 it
  // would narrow the window instead of adding the tree.
  FileManagerView = 1;
  BuildControls(window);
  if (view == 2) {
    debuglog(" SwitchView()");
    SwitchView();
  } else {
    DrawWindowBuffered(window);
  }
  previewrow = -1;
  lastinput = ClockTicks();
  debuglog(" Ready...");

  const int32_t answer = RunModalLoop(window, RequesterClick, RequesterKey, nullptr, RequesterTurn);
  if (answer != closequit) filemanagername = ShortString(filemanagernamefield);
  if (windows[window].inuse != 0) Close(window);
  else {
    filemanagerwindow = 0;
    FreePreview();
    if (filemanagermulti == 0) FreeFileList();
    FreeMenu(drivemenu);
  }
}

int32_t FileManagerRowCount() { return filelistallocated != 0 ? filecount : 0; }

// Meant for rows 1 to FileManagerRowCount. Folders, unmarked rows and rows out of range give false
// and leave name unchanged.
bool FileManagerSelection(int32_t row, std::string& name) {
  if (filelistallocated == 0 || !IsRow(row)) return false;
  const tfilerecord& r = Row(row);
  if (r.folder != 0 || r.selected == 0) return false;
  name = r.name;
  return true;
}

// Releases the rows that Close kept for a multiple selection, so the names must be read before
// this call.
void FileManagerFreeSelection() {
  FreeFileList();
  filemanagermulti = 0;
}

}  // namespace tobra
