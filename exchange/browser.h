// The image browser: the directory chooser with a grid of thumbnails of the
// shown folder's image files, which a loader thread makes one by one while
// the window stays usable. A click selects (Ctrl adds and removes), a click
// on the selected thumbnail or OK opens the selection.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/screen/caspeno_clip.h"

namespace tobra {

struct tbwfile {
  std::string name;
  int64_t size = 0;
  int32_t loadedwidth = 0, loadedheight = 0, width = 0, height = 0, resolution = 0;
  int32_t selected = 0;
  // Written once by the loader when the buffer is complete; read by the
  // painter. Owned by the list.
  std::atomic<timagebuffer*> thumbnail{nullptr};
  // Set by the loader for a file that would not open as a picture: its
  // frame is marked, not left to look like one still loading.
  std::atomic<int32_t> failed{0};
};
extern std::vector<std::unique_ptr<tbwfile>> tbwfilelist;
extern int32_t browserselected, browsermulti;
extern int32_t browserscroll, browserscrollmax;
extern std::string browserfolder;  // the folder listed
extern std::string lastbrowsedfolder;
// Settings kept while the program runs: thumbnail size 16..256, sorting
// (1 unsorted, 2 by filename, 3 by size), file names shown.
extern int32_t BrowseThumbnailSize, BrowseSorting, BrowseShowNames;
extern std::atomic<int32_t> loaderbusy, loaderabort;
// The Options window while it is open, else 0.
extern int32_t browseroptionswindow;

// fromtoolbar 1: docked below the tool options bar.
void browse_images(int32_t fromtoolbar);
void chessboard(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// (-1, -1): the shown folder changed; else a click relative to the area.
void browse_images_clicked(int32_t x, int32_t y);
// The Options window, modal until OK or its close box closes it; the
// folder is listed again with the new settings then.
void browse_images_options();
// Lists a folder as the browser does (the loader is not started).
void ListBrowserFolder(const std::string& folder);
// The loader: thumbnails of every listed file, in list order.
void LoadThumbnailsThread(int32_t parameter);
// Starts the loader on a thread of its own; stops a running one first.
void StartThumbnailLoader();
void StopThumbnailLoader();
void FreeBrowserList();
// One pixel of a thumbnail buffer, stored with the screen's bytes per pixel.
void StoreScreenPixel(uint8_t* at, uint32_t colour);
// One thumbnail as the loader makes it from an open image.
timagebuffer* BrowserThumbnail(int32_t image, int32_t size, int32_t& tw, int32_t& th);
// The status line under the grid.
std::string BrowserStatusText();

}  // namespace tobra
