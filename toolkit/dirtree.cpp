// The directory tree and the directory chooser.
#include "toolkit/dirtree.h"

#include <SDL/SDL.h>

#include <algorithm>

#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "platform/core/os_time.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_skin.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/filelist.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"

namespace tobra {

// Keeps the folder outline as one flat list in display order, where an entry's children follow it
// directly with a level one higher. BuildTreeRoots fills in the roots, BrowseDirectories inserts
// the sub-folders of an entry and CollapseTreeEntry erases them again; both keep dirtreeselected
// on the right entry. ShowPathInTree opens the way down to a given path, while DrawDirectoryTree
// and DirectoryTreeClick share the scroll position and row geometry. app_directorymanager wraps
// all this in a modal window: it builds the tree, runs the loop with the Chooser callbacks and
// frees the tree at the end.
std::vector<tdm_dir>* dirtree = nullptr;
int32_t dirtreecount = 0;
int32_t dirtreeselected = 0;
std::string dirtreepath;
tshortstring dirtreepathfield;
std::string dirtreesuffix;
int32_t dirtreescroll = 0, dirtreerange = 0;
int32_t dirtreewindow = 0;
tdirtreechanged dirtreechanged = nullptr;
int32_t dirchooserresult = 0;
std::atomic<int32_t> chooserredraw{0};
int32_t dirtreeareawidth = 0, dirtreeareaheight = 0, dirtreeareax1 = 0, dirtreeareay1 = 0,
        dirtreeareax2 = 0, dirtreeareay2 = 0;
std::string browsepaths[browsepathcount];
int32_t DirBrowserXsize = 0, DirBrowserYsize = 0;
int32_t dirchooserx = 0, dirchoosery = 0;
int32_t dirtreereading = 0;

namespace {

constexpr uint64_t treebusyafter = 1000;
tmenu* browsemenu = nullptr;

// Entries are numbered from 1, so that 0 can mean none. The reference is good only until the list
// is inserted into or erased from; take it again afterwards.
tdm_dir& Entry(int32_t i) { return (*dirtree)[static_cast<size_t>(i - 1)]; }

const timagebuffer* Icon(int32_t which) { return interfaceimages[which]; }

std::string CutUtf8(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  // text[n] is the first byte cut off. While it is a continuation byte the cut would split a
  // character, so it moves back: with a limit of 63 and a two-byte character at bytes 62 and 63,
  // the result is 62 bytes long.
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

// Lives as long as one folder reading and holds dirtreereading above 0 for that time. It cannot be
// copied, because each copy would lower the counter once more. Step handles pending messages, so
// other code can run in the middle of a reading.
struct ttreebusy {
  uint64_t start = ClockTicks();
  bool shown = false;
  ttreebusy() { ++dirtreereading; }
  ~ttreebusy() { --dirtreereading; }
  ttreebusy(const ttreebusy&) = delete;
  ttreebusy& operator=(const ttreebusy&) = delete;
  void Step() {
    ProcessPendingMessages();
    // The cursor changes once, and only for a slow reading; BrowseDirectories looks at shown to
    // know whether to change it back.
    if (!shown && ClockTicks() - start > treebusyafter) {
      shown = true;
      SetMouseCursor(3);
    }
  }
};

// Whether a folder holds a sub-folder (hidden ones too).
bool HasSubFolder(const std::string& path, ttreebusy& busy) {
  tfindrec e;
  FindFirstEntry(JoinPath(path, "*.*"), findeverything, e);
  bool found = false;
  while (findresult == 0 && !found) {
    busy.Step();
    found = (e.kind & kindfolder) != 0 && e.name != "." && e.name != "..";
    FindNextEntry(e);
  }
  FindEnd(e);
  return found;
}

// The combo field keeps the address of the menu it was built with, so a
// rebuilt list replaces the items of that same menu.
void BuildBrowseMenu() {
  NewMenu();
  bool any = false;
  for (const std::string& p : browsepaths)
    if (!p.empty()) {
      AddMenuItem(p, 0);
      any = true;
    }
  // With no recent path the menu still gets one disabled item, so it is never empty.
  if (!any) AddMenuItem("", midisabled);
  tmenu* fresh = CurrentMenu();
  if (browsemenu == nullptr) {
    browsemenu = fresh;
    return;
  }
  std::swap(browsemenu->items, fresh->items);
  std::swap(browsemenu->count, fresh->count);
  // After the swap, fresh holds the old items, so this frees those and not the ones just built.
  FreeMenu(fresh);
}

// Does nothing when the tree is not shown in an open window of its own.
void RedrawTreeWindow() {
  if (dirtreewindow != 0 && windows[dirtreewindow].inuse != 0) DrawWindow(dirtreewindow);
}

// Handling messages is what lets the button state change here; a quit request also ends the wait.
void WaitLeftRelease() {
  while (mousebuttons[0] != 0 && quitrequested == 0) processmessages();
}

}  // namespace

// An existing list is emptied and reused. dirtreecount is kept beside the vector, so whatever
// changes the list's size must update it too.
void AllocateDirTree() {
  if (dirtree == nullptr) dirtree = new std::vector<tdm_dir>;
  dirtree->clear();
  dirtree->reserve(64);
  dirtreecount = 0;
}

void FreeDirTree() {
  delete dirtree;
  dirtree = nullptr;
  dirtreecount = 0;
  // A selection left over would point into a list that no longer exists.
  dirtreeselected = 0;
}

void SetDirTreePath(std::string_view path) {
  dirtreepath.assign(path);
  SetShortString(dirtreepathfield, path);
}

bool TakeTreePathField() {
  tshortstring shown;
  // The stored path goes through the same cut as the field's text, so an equal result means that
  // nothing was typed. A 300-byte path is therefore not replaced by its shortened form.
  SetShortString(shown, dirtreepath);
  const std::string typed = ShortString(dirtreepathfield);
  if (typed == ShortString(shown)) return false;
  SetDirTreePath(typed);
  return true;
}

std::string DriveLabel(int32_t drive, int32_t sizecolumn, int32_t volumecolumn) {
  const std::string path = GetDrivePath(drive);
  const uint64_t size = GetDriveSize(drive);
  std::string sizetext;
  // From 2^30 bytes up the size is given in Gb, below that in Mb: 536870912 bytes come out as 512
  // Mb.
  if (size >= (uint64_t(1) << 30))
    sizetext = FloatToText1(static_cast<float>(double(size) / double(uint64_t(1) << 30))) + "Gb";
  else sizetext = FloatToText1(static_cast<float>(double(size) / double(uint64_t(1) << 20))) + "Mb";
  // Mount points and volume labels are outside text; the label's own tab
  // codes are added after.
  std::string volume = DrawableText(LowerCaseStr(GetDriveLabel(drive)));
  if (!volume.empty()) {
    volume[0] = UpperAscii(volume[0]);
    volume = "(" + volume + ")";
  } else {
    switch (GetDriveKind(drive)) {
      case 1: volume = "(Floppy)"; break;
      case 3: volume = "(Network)"; break;
      case 4: volume = "(CD-ROM)"; break;
      default: volume = "(Disk)"; break;
    }
  }
  std::string shown;
  // The path is shortened to a width in font 0, so that font has to be current first. The 5 taken
  // off keep it clear of the size column.
  currentfont = 0;
  EllipsizeText(DrawableText(path), sizecolumn - 5, shown);
  std::string label = shown;
  label += '\t';
  // The column travels as a single byte after the tab, so it must stay below 256.
  label += static_cast<char>(sizecolumn);
  label += sizetext;
  label += '\t';
  label += static_cast<char>(volumecolumn);
  label += volume;
  return label;
}

// Appends to the list, so AllocateDirTree has to run first. "My Computer" keeps an empty path and
// is not expandable: it can be selected but not opened.
void app_adddefaultdirs() {
  tdm_dir computer;
  computer.label = "My Computer";
  computer.icon = Icon(imagedisk);
  dirtree->push_back(computer);
  std::string desktop, programs, personal, pictures;
  GetShellFolders(desktop, programs, personal, pictures);
  const struct {
    const char* label;
    const std::string* path;
  } folders[] = {{"Desktop", &desktop}, {"My Documents", &personal}, {"My Pictures", &pictures}};
  for (const auto& f : folders) {
    if (f.path->empty()) continue;
    tdm_dir d;
    d.label = f.label;
    d.path = *f.path;
    d.level = 1;
    // Set without looking into the folder; BrowseDirectories clears it if it finds nothing to
    // list.
    d.expandable = 1;
    dirtree->push_back(d);
  }
  dirtreecount = static_cast<int32_t>(dirtree->size());
}

void BuildTreeRoots() {
  AllocateDirTree();
  app_adddefaultdirs();
  // Every mount point is asked for its size, "/" (drive 0) first.
  const uint32_t mask = GetDriveMask();
  for (int32_t d = 0; d < 32; ++d) {
    // Bit d of the mask stands for drive d: a mask of 5 lists drives 0 and 2.
    if ((mask & (uint32_t(1) << d)) == 0) continue;
    tdm_dir e;
    e.label = DriveLabel(d, 50, 105);  // the tree is narrow
    e.path = GetDrivePath(d);
    e.level = 1;
    e.expandable = 1;
    e.icon = Icon(GetDriveKind(d) == 3 ? imagelink : imagedisk);
    if (!e.path.empty()) dirtree->push_back(e);
  }
  dirtreecount = static_cast<int32_t>(dirtree->size());
}

void InsertTreeEntry(int32_t position) {
  // A position of dirtreecount + 1 appends; anything further out is pulled back into range.
  position = std::clamp(position, 1, dirtreecount + 1);
  dirtree->insert(dirtree->begin() + (position - 1), tdm_dir{});
  ++dirtreecount;
}

// Sorts entries first to last, both included. It looks at labels alone and does not move
// dirtreeselected, so the range should hold only closed siblings, as it does for the entries
// BrowseDirectories has just added.
void SortTreeEntries(int32_t first, int32_t last) {
  first = std::max(first, 1);
  last = std::min(last, dirtreecount);
  if (first >= last) return;
  std::stable_sort(
      dirtree->begin() + (first - 1), dirtree->begin() + last,
      [](const tdm_dir& a, const tdm_dir& b) { return NameLessNoCase(a.label, b.label); });
}

// Call this only for an entry that is not expanded, or its children are listed twice. The callers
// here test expanded first.
void BrowseDirectories(std::string_view path, int32_t entry) {
  if (dirtree == nullptr || entry < 1 || entry > dirtreecount) return;
  // Callers pass the path of an entry in the list itself, and the insertions below move those
  // strings, so the view is copied first. The parent entry is copied for the same reason.
  const std::string folder(path);
  debuglog("BrowseDirectories: " + JoinPath(folder, "*.*"));
  const tdm_dir parent = Entry(entry);
  int32_t n = 0;
  ttreebusy busy;
  tfindrec e;
  FindFirstEntry(JoinPath(folder, "*.*"), findeverything, e);
  while (findresult == 0) {
    busy.Step();
    // Once the list holds dirtreemax entries, further folders are skipped. Names starting with a
    // dot are taken only when ShowHiddenFiles is set.
    const bool taken = e.name != "." && e.name != ".." && dirtreecount < dirtreemax &&
                       (e.kind & kindfolder) != 0 &&
                       (ShowHiddenFiles != 0 || e.name.empty() || e.name[0] != '.');
    if (taken) {
      // Each insertion pushes a selection below the parent down by one. With entry 3 opened, entry
      // 7 selected and four folders found, the selection ends at 11.
      if (entry < dirtreeselected) ++dirtreeselected;
      ++n;
      const int32_t p = entry + n;
      InsertTreeEntry(p);
      tdm_dir& d = Entry(p);
      // The cut affects the label alone; the path below is built from the full name.
      d.label = DrawableText(CutUtf8(e.utf8name, 63));
      d.path = JoinPath(folder, e.name);
      d.level = parent.level + 1;
      d.icon = parent.childicon;
      d.inherit = parent.inherit;
      d.childicon = parent.inherit != 0 ? parent.childicon : nullptr;
      // Each folder found is searched in turn, only to decide whether it gets an expand box.
      // Hidden sub-folders count here even when they are not listed, so opening such a folder can
      // find nothing.
      d.expandable = HasSubFolder(d.path, busy) ? 1 : 0;
    }
    // HasSubFolder runs a search of its own and leaves its own findresult, so this call must come
    // before the loop tests that value again.
    FindNextEntry(e);
  }
  FindEnd(e);
  if (n > 0) {
    Entry(entry).expanded = 1;
    SortTreeEntries(entry + 1, entry + n);
  } else {
    // Nothing was listed, so the expand box goes away.
    Entry(entry).expandable = 0;
  }
  if (busy.shown) SetMouseCursor(1);
}

// The descendants are the run of deeper entries right after i. With levels 1, 2, 3, 2, 1 and i =
// 1, three entries go and the second level 1 ends the run.
void CollapseTreeEntry(int32_t i) {
  if (dirtree == nullptr || i < 1 || i > dirtreecount) return;
  Entry(i).expanded = 0;
  const int32_t a = Entry(i).level + 1;
  int32_t b = 0;
  while (i + 1 <= dirtreecount && Entry(i + 1).level >= a) {
    // Counting from 0, index i is the entry after entry i, and the next one slides into its place.
    dirtree->erase(dirtree->begin() + i);
    --dirtreecount;
    ++b;
  }
  // A selection inside the removed run moves to the closed folder, and one below it moves up. With
  // i = 2 and b = 3, a selected 4 becomes 2 and a selected 7 becomes 4.
  if (dirtreeselected > i && dirtreeselected <= i + b) dirtreeselected = i;
  else if (dirtreeselected > i + b) dirtreeselected -= b;
  if (dirtreeselected > dirtreecount) dirtreeselected = 0;
}

// Selects the entry with exactly this path and opens it if it is closed. Without a match, the
// selection and the path field stay as they were.
void SelectTreePath(std::string_view path) {
  for (int32_t i = 1; i <= dirtreecount; ++i)
    if (!Entry(i).path.empty() && Entry(i).path == path) {
      dirtreeselected = i;
      SetDirTreePath(Entry(i).path);
      if (Entry(i).expandable != 0 && Entry(i).expanded == 0) BrowseDirectories(Entry(i).path, i);
      return;
    }
}

void ShowPathInTree(std::string_view pathview, int32_t redraw) {
  if (dirtree == nullptr) return;
  // Entries carry no trailing slash, so "/usr/share/" is looked up as "/usr/share", while "/"
  // itself is kept.
  std::string path(pathview);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Closing everything first leaves just the roots. The loop reads dirtreecount anew each time, as
  // every collapse can shrink it.
  for (int32_t i = 1; i <= dirtreecount; ++i)
    if (Entry(i).expanded != 0) CollapseTreeEntry(i);
  int32_t found = 0;
  for (int32_t i = 1; i <= dirtreecount && found == 0; ++i)
    if (!Entry(i).path.empty() && Entry(i).path == path) found = i;
  if (found == 0 && !path.empty() && path[0] == '/') {
    // Open from the deepest root that holds the path (a mount point or one
    // of the user's folders), one component at a time; the last component
    // itself is not opened.
    int32_t root = 0;
    size_t rootlength = 0;
    for (int32_t i = 1; i <= dirtreecount; ++i) {
      const std::string& r = Entry(i).path;
      if (Entry(i).level != 1 || r.empty()) continue;
      // The slash after the root's length is needed so that "/data2/x" does not count as lying in
      // "/data". The root "/" is its own case because it already ends in the slash.
      const bool inside = r == "/" || (path.size() > r.size() &&
                                       path.compare(0, r.size(), r) == 0 && path[r.size()] == '/');
      // The longest match wins: for "/home/docs/a", a root "/home" is preferred to "/".
      if (inside && (root == 0 || r.size() > rootlength)) {
        root = i;
        rootlength = r.size();
      }
    }
    if (root != 0) {
      std::string acc = Entry(root).path;
      SelectTreePath(acc);
      std::string rest = path.substr(std::min(path.size(), rootlength));
      while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
      // For "/usr/share/doc" under the root "/", this opens "/usr", then "/usr/share", and stops
      // at "doc". Opening the parent is enough to list "doc" for the search that follows.
      while (!rest.empty()) {
        const size_t slash = rest.find('/');
        if (slash == std::string::npos) break;
        acc = JoinPath(acc, rest.substr(0, slash));
        rest.erase(0, slash + 1);
        SelectTreePath(acc);
      }
      for (int32_t i = 1; i <= dirtreecount; ++i)
        if (Entry(i).path == path) found = i;
    }
  }
  // If the last component is not listed, the selection and the field stay at the deepest folder
  // that SelectTreePath reached.
  if (found != 0) {
    dirtreeselected = found;
    SetDirTreePath(Entry(found).path);
  }
  if (redraw != 0) RedrawTreeWindow();
}

void DrawDirectoryTree(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  dirtreeareawidth = x2 - x1;
  dirtreeareaheight = y2 - y1;
  // Painting into any other surface leaves the offsets from the last painting on the screen.
  if (dirtreewindow != 0 && windows[dirtreewindow].inuse != 0 && drawtarget == screensurface) {
    const int32_t ox = windows[dirtreewindow].x1 + 3, oy = windows[dirtreewindow].y1 + 18;
    dirtreeareax1 = x1 - ox;
    dirtreeareay1 = y1 - oy;
    dirtreeareax2 = x2 - ox;
    dirtreeareay2 = y2 - oy;
  }
  // Twenty entries in a height of 300 give 360 - 300 + 6 = 66. The range is negative when the tree
  // fits, so the limit of 0 is applied last and the scroll position becomes 0.
  dirtreerange = dirtreecount * dirtreepitch - (y2 - y1) + 6;
  dirtreescroll = std::max(std::min(dirtreescroll, dirtreerange), 0);
  DrawEditFrame(x1, y1, x2, y2);
  if (dirtree == nullptr) return;
  PushClip(x1 + 2, y1 + 2, x2 - 2, y2 - 2);
  const uint32_t black = rgbtocolor(0, 0, 0), white = rgbtocolor(255, 255, 255);
  int32_t y = y1 - dirtreescroll + 5;
  for (int32_t i = 1; i <= dirtreecount; ++i, y += dirtreepitch) {
    if (y < y1 - 10 || y > y2 - 2) continue;
    const tdm_dir& d = Entry(i);
    // Each level moves 15 to the right: level 1 starts at 5, level 2 at 20. DirectoryTreeClick
    // repeats this formula and the row pitch, so change them together.
    int32_t indent = d.level * 15 - 10;
    if (d.expandable != 0) {
      hline(x1 + indent + 5, x1 + indent + 13, y + 2, black);
      hline(x1 + indent + 5, x1 + indent + 13, y + 10, black);
      vline(x1 + indent + 13, y + 2, y + 10, black);
      vline(x1 + indent + 5, y + 2, y + 10, black);
      bar(x1 + indent + 6, y + 3, x1 + indent + 12, y + 9, white);
      hline(x1 + indent + 7, x1 + indent + 11, y + 6, black);
      if (d.expanded == 0) vline(x1 + indent + 9, y + 4, y + 8, black);
    }
    const timagebuffer* icon = d.icon != nullptr ? d.icon : Icon(imagefolder);
    if (icon != nullptr) putimagekey(x1 + indent + 18, y - 1, icon, interfacekeycolor);
    indent += 12;
    if (x1 + indent + 22 < x2 - 20) {
      std::string label;
      EllipsizeText(d.label, x2 - x1 - indent - 40, label);
      if (i == dirtreeselected) {
        // The highlight is as wide as the shortened label, not the whole row.
        bar(x1 + indent + 23, y - 1, x1 + indent + 26 + TextWidth(label), y + 14,
            Window_TitleBarColor1);
        DrawText(x1 + indent + 25, y + 2, label, white);
      } else {
        DrawText(x1 + indent + 25, y + 2, label, TextColor);
      }
    }
  }
  PopClip();
}

// A press on the expand box opens or closes the entry without selecting it. A press elsewhere on
// the row selects it, or toggles it if it was already selected. x and y are relative to the tree
// area.
void DirectoryTreeClick(int32_t x, int32_t y) {
  if (dirtree == nullptr) return;
  int32_t hit = 0;
  bool toggle = false;
  for (int32_t i = 1; i <= dirtreecount && hit == 0; ++i) {
    const tdm_dir& d = Entry(i);
    const int32_t t = 5 - dirtreescroll + dirtreepitch * (i - 1);
    const int32_t indent = d.level * 15 - 10;
    if (d.expandable != 0 && y >= t + 3 && y <= t + 11 && x >= indent + 5 && x <= indent + 13) {
      hit = i;
      toggle = true;
    } else if (y >= t - 2 && y <= t + 15 && x > 1 && x <= dirtreeareawidth - 2) {
      hit = i;
      toggle = i == dirtreeselected && d.expandable != 0;
    }
  }
  if (hit == 0) return;
  if (toggle) {
    if (Entry(hit).expanded != 0) CollapseTreeEntry(hit);
    else if (!Entry(hit).path.empty()) BrowseDirectories(Entry(hit).path, hit);
  } else {
    dirtreeselected = hit;
    std::string p = Entry(hit).path;
    if (!dirtreesuffix.empty()) p = JoinPath(p, dirtreesuffix);
    SetDirTreePath(p);
    AddBrowsePath(dirtreepath);
    // app_directorymanager sets dirtreechanged to the panel's click procedure, so the negative
    // pairs tell it that the folder changed: -3 for an entry without a path, -1 for a real folder.
    if (dirtreechanged != nullptr) {
      if (Entry(hit).path.empty()) dirtreechanged(-3, -3);
      else dirtreechanged(-1, -1);
    }
  }
  // Redrawn before waiting, so the change shows while the button is still held.
  RedrawTreeWindow();
  WaitLeftRelease();
}

void AddBrowsePath(std::string_view path) {
  if (path.empty()) return;
  // A path already listed keeps its place.
  for (const std::string& p : browsepaths)
    if (p == path) return;
  int32_t slot = 0;
  while (slot < browsepathcount && !browsepaths[slot].empty()) ++slot;
  if (slot == browsepathcount) {
    // With all ten slots taken, the first path is dropped, the other nine move up one and the new
    // one goes last.
    std::move(browsepaths + 1, browsepaths + browsepathcount, browsepaths);
    slot = browsepathcount - 1;
  }
  browsepaths[slot].assign(path);
  BuildBrowseMenu();
}

void ChooserGo() {
  // Typed text has to be taken over first, or the tree would open the previous path.
  TakeTreePathField();
  ShowPathInTree(dirtreepath, 0);
  if (dirtreechanged != nullptr) dirtreechanged(-1, -1);
  else RedrawTreeWindow();
}

void ChooserOk() { dirchooserresult = 1; }
void ChooserCancel() { dirchooserresult = 2; }
// Looks at the field rather than dirtreepath, because text being typed has not been taken over
// yet.
void ChooserOkState(int32_t& flags) { flags = dirtreepathfield.length != 0 ? 1 : 0x8001; }

namespace {

// Handed to ChooserTurn through the loop's data pointer. Null panel pointers mean that the wheel
// always scrolls the tree.
struct tchooser {
  int32_t* panelpos;
  int32_t* panelmax;
  int32_t window;
};

bool ChooserClick(int32_t clicked, int32_t& answer, void*) {
  // Taken over on every call, so OK returns what was typed even if "Go" was not pressed. A result
  // left by ChooserOk or ChooserCancel then ends the loop as its answer.
  TakeTreePathField();
  if (clicked == closeboxclicked) dirchooserresult = 2;
  if (dirchooserresult != 0) {
    answer = dirchooserresult;
    return true;
  }
  return false;
}

bool ChooserKey(int32_t, int32_t key, int32_t& answer, void*) {
  if (key != SDLK_ESCAPE) return false;
  answer = 2;
  return true;
}

bool ChooserTurn(int32_t window, int32_t& answer, void* data) {
  const auto& c = *static_cast<const tchooser*>(data);
  if (quitrequested != 0) {
    answer = 2;
    return true;
  }
  // Reading and clearing in one step means that a request set by the worker just afterwards is
  // kept for the next turn.
  if (chooserredraw.exchange(0) != 0) DrawWindow(window);
  if (wheeldelta != 0) {
    const int32_t step = wheeldelta < 0 ? 32 : -32;
    wheeldelta = 0;
    // Right of column 205, where the panel starts, the wheel moves the panel, elsewhere the tree.
    // The upper bounds are held at 0 or more because clamp needs its limits in order, and
    // dirtreerange can be negative.
    if (c.panelpos != nullptr && c.panelmax != nullptr &&
        mousex > windows[window].x1 + Window_SizeLeft + 205)
      *c.panelpos = std::clamp(*c.panelpos + step, 0, std::max(*c.panelmax, 0));
    else dirtreescroll = std::clamp(dirtreescroll + step, 0, std::max(dirtreerange, 0));
    DrawWindow(window);
  }
  return false;
}

}  // namespace

void app_directorymanager(std::string& path, std::string_view suffix, int32_t panelwidth,
                          int32_t height, tdrawareaproc paneldraw, tclickareaproc panelclick,
                          tcontrolproc optionsproc, int32_t* panelpos, int32_t* panelmax) {
  const bool panel = paneldraw != nullptr;
  if (height <= 0) height = panel ? 480 : 280;
  std::string start = path;
  if (start == "#") {
    start.clear();
    height = 240;
  }
  BuildTreeRoots();
  dirtreechanged = panelclick;
  SetDirTreePath(start);
  dirtreesuffix.assign(suffix);
  dirtreescroll = dirtreerange = dirchooserresult = dirtreeselected = 0;
  BuildBrowseMenu();
  const int32_t w = ScrollBarKnobWidth() - 1;
  int32_t x1, y1, x2, y2, flags;
  // A docked position is used once and then reset, so the next chooser is placed freely again.
  // Both ways give a chooser with a panel the width panelwidth + 210.
  if (dirchooserx > 0 || dirchoosery > 0) {
    x1 = dirchooserx;
    y1 = dirchoosery;
    x2 = x1 + panelwidth + 209;
    y2 = y1 + height - 1;
    flags = wfclose | wfresizable | wffixed;
  } else {
    PlaceNewWindow(panel ? panelwidth + 210 : 260, height, x1, y1, x2, y2);
    // The plain chooser answers the dialog that asked for it (the image
    // search's, the gallery's), so it opens above that modal dialog.
    flags = wfclose | wfresizable | (panel ? 0 : wfmodal);
  }
  dirchooserx = dirchoosery = 0;
  int32_t window = OpenWindow(x1, y1, x2, y2, "Choose directory", flags);
  // A window that cannot be opened looks like a cancel to the caller: the path comes back empty.
  if (window == 0) {
    path.clear();
    FreeMenu(browsemenu);
    FreeDirTree();
    return;
  }
  windows[window].minwidth = panel ? 240 : 160;
  windows[window].minheight = 180;
  windows[window].focusbutton = 0;
  windows[window].closeproc = ChooserCancel;
  // Must be set before the first painting and before ShowPathInTree, whose redraw depends on it.
  dirtreewindow = window;
  BeginControls();
  if (panel) {
    AddComboField(2, 3, 180, 20, browsemenu, &dirtreepathfield, combostring);
    AddProcButton(183, 3, 200, 20, "Go", ChooserGo, 0);
    AddDrawArea(2, 23, 184, -27, DrawDirectoryTree);
    AddClickArea(2, 23, 184, -27, DirectoryTreeClick);
    AddScrollBar(187, 23, 200, -27, &dirtreescroll, 0, &dirtreerange);
    if (panelpos != nullptr && panelmax != nullptr) {
      AddDrawArea(205, 3, -w - 5, -27, paneldraw);
      AddClickArea(205, 3, -w - 5, -27, panelclick);
      AddScrollBar(-w - 3, 3, -3, -27, panelpos, 0, panelmax);
    } else {
      AddDrawArea(205, 3, -3, -27, paneldraw);
      AddClickArea(205, 3, -3, -27, panelclick);
    }
    if (optionsproc != nullptr) AddProcButton(4, -22, 64, -5, "Options", optionsproc, 0);
  } else {
    AddComboField(2, 3, -23, 20, browsemenu, &dirtreepathfield, combostring);
    AddProcButton(-20, 3, -3, 20, "Go", ChooserGo, 0);
    AddDrawArea(2, 23, -w - 6, -27, DrawDirectoryTree);
    AddClickArea(2, 23, -w - 6, -27, DirectoryTreeClick);
    AddScrollBar(-w - 3, 23, -3, -27, &dirtreescroll, 0, &dirtreerange);
  }
  AddStateButton(-130, -22, -70, -5, "OK", ChooserOk, ChooserOkState);
  AddProcButton(-65, -22, -5, -5, "Cancel", ChooserCancel, 0);
  EndControls(window);
  DrawWindowBuffered(window);
  // The window is already drawn at this point, so it is visible while the folders on the way to
  // the start path are read.
  if (!start.empty()) {
    SetMouseCursor(3);
    ShowPathInTree(start, 1);
    SetMouseCursor(1);
    if (dirtreechanged != nullptr) dirtreechanged(-1, -1);
  }
  tchooser c{panelpos, panelmax, window};
  const int32_t answer = RunModalLoop(window, ChooserClick, ChooserKey, &c, ChooserTurn);
  // Returns the whole dirtreepath, not the field's text, which may be cut.
  path = answer == 1 ? dirtreepath : std::string();
  if (windows[window].inuse != 0) {
    // Undoes the sizes used for opening: a panelwidth of 400 gives x2 - x1 = 609, and 609 - 209 is
    // 400 again. This is skipped if the window is already gone.
    DirBrowserXsize = windows[window].x2 - windows[window].x1 - 209;
    DirBrowserYsize = windows[window].y2 - windows[window].y1 + 1;
    CloseWindow(window);
  }
  // Cleared so that later tree calls do not redraw this window or call its panel.
  dirtreewindow = 0;
  dirtreechanged = nullptr;
  FreeMenu(browsemenu);
  FreeDirTree();
}

}  // namespace tobra
