// The directory tree: an expandable outline of the computer's folders
// ("My Computer", the user's XDG folders, every mount point), each folder
// opened on demand by reading its sub-folders. It is shown in the file
// requester's advanced view and in the directory chooser
// app_directorymanager. One tree exists at a time.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/caspeno_clip.h"
#include "toolkit/controls.h"

namespace tobra {

struct tdm_dir {
  std::string label;  // shown; drive entries carry tab controls
  std::string path;   // the folder, no trailing "/" except "/"; empty for "My Computer"
  int32_t level = 0;  // 0 "My Computer", 1 the other roots, parent + 1
  const timagebuffer* icon = nullptr;       // nil: folder, open folder when expanded
  const timagebuffer* childicon = nullptr;  // given to children
  int32_t expandable = 0;
  int32_t expanded = 0;
  int32_t inherit = 0;  // children take childicon and this flag
};

inline constexpr int32_t dirtreemax = 4096;
inline constexpr int32_t dirtreepitch = 18;

// The tree (nil when none is shown) and its state.
extern std::vector<tdm_dir>* dirtree;
extern int32_t dirtreecount;
extern int32_t dirtreeselected;        // 0 none
extern std::string dirtreepath;        // the path field
extern tshortstring dirtreepathfield;  // what the field shows and edits
extern std::string dirtreesuffix;
extern int32_t dirtreescroll, dirtreerange;
extern int32_t dirtreewindow;
using tdirtreechanged = void (*)(int32_t x, int32_t y);
extern tdirtreechanged dirtreechanged;
extern int32_t dirchooserresult;  // 0 running, 1 OK, 2 cancel
// Set by a worker (the image browser's loader) that made something the
// chooser's panel shows: the chooser redraws at its next turn.
extern std::atomic<int32_t> chooserredraw;
// Above 0 while folders are being read for the tree (the reading pumps the
// event queue as it goes).
extern int32_t dirtreereading;
// The painter's last area: width, height, and the corners as offsets from
// (window x1 + 3, window y1 + 18).
extern int32_t dirtreeareawidth, dirtreeareaheight, dirtreeareax1, dirtreeareay1, dirtreeareax2,
    dirtreeareay2;

// The chooser's recent paths (BrowsePath1..10) and its last size.
inline constexpr int32_t browsepathcount = 10;
extern std::string browsepaths[browsepathcount];
extern int32_t DirBrowserXsize, DirBrowserYsize;
// One-shot docked placement of the next chooser (0, 0: placed freely).
extern int32_t dirchooserx, dirchoosery;

void AllocateDirTree();
void FreeDirTree();
// The path field and its shown text set together.
void SetDirTreePath(std::string_view path);
// The field holds 255 bytes: a deeper path is shown cut there but kept
// whole in dirtreepath, and the field's text replaces it only once the user
// changed the field (true then), so a cut path is never entered.
bool TakeTreePathField();
void app_adddefaultdirs();
// app_adddefaultdirs, then one entry per mount point.
void BuildTreeRoots();
void BrowseDirectories(std::string_view path, int32_t entry);
void CollapseTreeEntry(int32_t entry);
void InsertTreeEntry(int32_t position);
void SortTreeEntries(int32_t first, int32_t last);
// Paths are compared as they are spelt: names that differ only in letter
// case are different folders.
void ShowPathInTree(std::string_view path, int32_t redraw);
void SelectTreePath(std::string_view path);
void DrawDirectoryTree(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DirectoryTreeClick(int32_t x, int32_t y);
void AddBrowsePath(std::string_view path);
// The label of a drive (mount point) entry and of a drive menu item:
// path (shortened to fit), size and volume text at the two tab columns.
std::string DriveLabel(int32_t drive, int32_t sizecolumn = 110, int32_t volumecolumn = 160);

// The chooser: path in and out (empty: cancelled; "#": none, 240 high).
void app_directorymanager(std::string& path, std::string_view suffix, int32_t panelwidth,
                          int32_t height, tdrawareaproc paneldraw, tclickareaproc panelclick,
                          tcontrolproc optionsproc, int32_t* panelpos, int32_t* panelmax);
void ChooserGo();
void ChooserOk();
void ChooserCancel();
void ChooserOkState(int32_t& flags);

}  // namespace tobra
