#include "exchange/browser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "exchange/clipboards.h"
#include "helpers/pixel_layouts.h"
#include "image/compositor.h"
#include "image/image.h"
#include "image/imageslots.h"
#include "image/render.h"
#include "platform/core/os_files.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_grids.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "plugins/imageopen.h"
#include "plugins/registry.h"
#include "system/config_keys.h"
#include "toolkit/arrange.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_statusbar.h"
#include "toolkit/dirtree.h"
#include "toolkit/dispatch.h"
#include "toolkit/filerequester.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"
#include "tools/infobar.h"

namespace tobra {

std::vector<std::unique_ptr<tbwfile>> tbwfilelist;
int32_t browserselected = 0, browsermulti = 0;
int32_t browserscroll = 0, browserscrollmax = 0;
std::string browserfolder, lastbrowsedfolder;
int32_t BrowseThumbnailSize = 128, BrowseSorting = 2, BrowseShowNames = 1;
std::atomic<int32_t> loaderbusy{0}, loaderabort{0};
int32_t browseroptionswindow = 0;

namespace {

std::atomic<int32_t> largestwidth{0}, largestheight{0};
int32_t listing = 0;
int32_t gridwidth = 0;
tmenu* sortingmenu = nullptr;
std::thread loaderthread;

int32_t Round(double v) { return int32_t(std::nearbyint(v)); }

void RedrawChooser() {
  if (dirtreewindow >= 1 && dirtreewindow <= maxwindows && windows[dirtreewindow].inuse)
    DrawWindow(dirtreewindow);
}

bool Listed(const std::string& name) {
  // The matcher every open uses: each extension of a module's list, any
  // letter case. Icon libraries hold many pictures and are not previewed.
  const int32_t format = FindFormatForFile(name, fmtread);
  return format >= 1 && format <= filtercount && filters[format] &&
         !(filters[format]->flags & fmtnothumbnail);
}

void SortList() {
  auto before = [](const std::unique_ptr<tbwfile>& a, const std::unique_ptr<tbwfile>& b) {
    if (BrowseSorting == 2) return UpperCaseStr(a->name) < UpperCaseStr(b->name);
    if (BrowseSorting == 3) return a->size < b->size;
    return false;
  };
  // Equal entries keep the folder's order, as neighbour swaps do.
  std::stable_sort(tbwfilelist.begin(), tbwfilelist.end(), before);
}

// The cell size: the thumbnail size, or the folder's largest thumbnail
// when every one is smaller.
int32_t CellSize() {
  const int32_t w = largestwidth.load(), h = largestheight.load();
  if (w > 0 && h > 0 && (w < BrowseThumbnailSize || h < BrowseThumbnailSize)) return std::max(w, h);
  return BrowseThumbnailSize;
}

int32_t RowStep(int32_t cell) { return BrowseShowNames ? cell + 15 : cell + 5; }

// A red cross in the middle of a frame whose file could not be read.
void DrawBrokenMark(int32_t cx, int32_t cy) {
  const uint32_t red = rgbtocolor(200, 0, 0);
  for (int32_t d = -6; d <= 6; ++d)
    for (int32_t w = 0; w <= 1; ++w) {
      putpixel(cx + d + w, cy + d, red);
      putpixel(cx + d + w, cy - d, red);
    }
}

void CloseOptions() {
  CloseWindow(browseroptionswindow);
  browseroptionswindow = 0;
  if (!browserfolder.empty()) browse_images_clicked(-1, -1);
}

// The chooser's own loop answers only its window: the Options window runs
// a loop of its own until OK or its close box closes it.
bool OptionsClick(int32_t clicked, int32_t&, void*) {
  if (clicked == closeboxclicked && browseroptionswindow != 0) CloseOptions();
  return browseroptionswindow == 0;
}

}  // namespace

void StoreScreenPixel(uint8_t* at, uint32_t colour) {
  switch (bytesperpixel) {
    case 1: *at = uint8_t(colour); break;
    case 2: {
      const uint16_t v = uint16_t(colour);
      std::memcpy(at, &v, 2);
      break;
    }
    default: std::memcpy(at, &colour, 4); break;
  }
}

void FreeBrowserList() {
  for (auto& f : tbwfilelist) {
    timagebuffer* t = f->thumbnail.exchange(nullptr);
    if (t) FreeInterfaceImage(t);
  }
  tbwfilelist.clear();
  browserselected = browsermulti = 0;
  browserscroll = browserscrollmax = 0;
}

void StopThumbnailLoader() {
  if (loaderbusy.load() != 0) loaderabort.store(1);
  if (loaderthread.joinable()) loaderthread.join();
  loaderbusy.store(0);
}

timagebuffer* BrowserThumbnail(int32_t image, int32_t size, int32_t& tw, int32_t& th) {
  const timage& img = images[image];
  const int32_t width = img.width, height = img.height;
  const double f =
      (width < size && height < size) ? 1.0 : double(std::max(width, height)) / double(size);
  tw = std::max(1, Round(width / f));
  th = std::max(1, Round(height / f));
  void* block = nullptr;
  MemAlloc(block, ImageBufferSize(1, 1, tw, th));
  if (!block) return nullptr;
  auto* buffer = static_cast<timagebuffer*>(block);
  buffer->width = tw, buffer->height = th;
  tclipboard layout{};
  layout.kind = img.colormode;
  layout.channelsize = img.channelsize;
  layout.pixelsize = img.pixelsize;
  const size_t ps = size_t(img.pixelsize);
  const bool rgb8 = img.colormode == colormodergb && img.channelsize == 1;
  std::vector<uint8_t> row(size_t(width) * ps);
  uint8_t* out = ImagePixels(buffer);
  for (int32_t y = 0; y < th; ++y) {
    const int32_t sy = f == 1.0 ? y : std::min(height - 1, Round(y * f));
    ImageMergedRead(image, int64_t(sy) * width * int64_t(ps), row.data(), int64_t(row.size()));
    for (int32_t x = 0; x < tw; ++x) {
      const int32_t sx = f == 1.0 ? x : std::min(width - 1, Round(x * f));
      uint8_t p[4];
      if (rgb8) std::memcpy(p, &row[size_t(sx) * 4], 4);
      else ClipboardPixelToRGB8(layout, &row[size_t(sx) * ps], p);
      // A picture that fits shows on a checkerboard of 8-pixel squares.
      const int32_t grey = f == 1.0 ? (((y >> 3) & 1) == ((x >> 3) & 1) ? 255 : 240) : 255;
      int32_t r = p[0], g = p[1], b = p[2];
      if (p[3] != 0) BlendRgb(grey, grey, grey, r, g, b, p[3], r, g, b);
      // A picture that fits is dithered as the interface is; a reduced one
      // takes the plain conversion. The worker has a position of its own.
      const uint32_t colour =
          f == 1.0 && interfacedithering ? RgbToColorDitherAt(r, g, b, x, y) : rgbtocolor(r, g, b);
      StoreScreenPixel(out + (size_t(y) * size_t(tw) + size_t(x)) * size_t(bytesperpixel), colour);
    }
  }
  return buffer;
}

void LoadThumbnailsThread(int32_t) {
  const std::string folder = browserfolder;
  const int32_t size = BrowseThumbnailSize;
  for (auto& entry : tbwfilelist) {
    if (loaderabort.exchange(0) != 0) break;
    const int32_t slot = ImageOpenQuiet(folder, entry->name, size, size);
    auto fail = [&entry] {
      entry->failed.store(1);
      chooserredraw.store(1);
    };
    if (slot == 0) {
      fail();
      continue;
    }
    timage& img = images[slot];
    if (img.layercount < 1 || img.layers == nullptr) {
      DestroyImage(slot);
      fail();
      continue;
    }
    InvalidateImage(slot);
    // No window to draw: the finished render must not reach the GUI
    // thread's windows and bubble from here.
    drawoncompletion = 0;
    CompositeImage(slot);
    entry->loadedwidth = img.width;
    entry->loadedheight = img.height;
    entry->width = img.originalwidth > 0 ? img.originalwidth : img.width;
    entry->height = img.originalheight > 0 ? img.originalheight : img.height;
    entry->resolution = Round(img.resolutionx);
    int32_t tw = 0, th = 0;
    timagebuffer* thumb = BrowserThumbnail(slot, size, tw, th);
    DestroyImage(slot);
    if (!thumb) {
      fail();
      continue;
    }
    int32_t seen = largestwidth.load();
    while (tw > seen && !largestwidth.compare_exchange_weak(seen, tw)) {}
    seen = largestheight.load();
    while (th > seen && !largestheight.compare_exchange_weak(seen, th)) {}
    entry->thumbnail.store(thumb);
    chooserredraw.store(1);
  }
  loaderbusy.store(0);
}

void StartThumbnailLoader() {
  StopThumbnailLoader();
  if (tbwfilelist.empty()) return;
  loaderabort.store(0);
  loaderbusy.store(1);
  try {
    // The loader's slots are its own until it destroys them: the GUI
    // thread's walks over the image table pass them by.
    loaderthread = std::thread([] {
      SetImageWorkerThread(true);
      LoadThumbnailsThread(0);
    });
  } catch (...) {
    // No thread to be had: the folder loads before the window goes on.
    LoadThumbnailsThread(0);
  }
}

void ListBrowserFolder(const std::string& folder) {
  StopThumbnailLoader();
  FreeBrowserList();
  browserfolder = folder;
  listing = 1;
  RedrawChooser();
  tfindrec rec;
  for (FindFirstEntry(folder + "/*.*", findfiles, rec); findresult == 0; FindNextEntry(rec)) {
    if (!Listed(rec.name)) continue;
    auto entry = std::make_unique<tbwfile>();
    entry->name = rec.name;
    entry->size = rec.size;
    tbwfilelist.push_back(std::move(entry));
  }
  FindEnd(rec);
  SortList();
  listing = 0;
  largestwidth.store(0);
  largestheight.store(0);
}

void browse_images_clicked(int32_t x, int32_t y) {
  if (x == -1 && y == -1) {
    statustext = "Loading thumbnails, please wait (press ESC to stop)...";
    DrawStatusBar();
    ListBrowserFolder(dirtreepath);
    RedrawChooser();
    currentdirectory = browserfolder;
    StartThumbnailLoader();
    return;
  }
  if (x < 0 || y < 0) return;
  const int32_t cx = x - 5, cy = y - 5;
  const int32_t cell = CellSize(), step = RowStep(cell);
  int32_t gx = 0, gy = -browserscroll, hit = 0;
  for (int32_t i = 1; i <= int32_t(tbwfilelist.size()); ++i) {
    if (gx > 0 && gx + cell > gridwidth) gx = 0, gy += step;
    if (cx >= gx && cx <= gx + cell - 1 && cy >= gy && cy <= gy + step - 2) {
      hit = i;
      break;
    }
    gx += cell + 5;
  }
  if (hit == 0) return;
  ProcessPendingMessages();
  tbwfile& entry = *tbwfilelist[size_t(hit) - 1];
  if (CtrlDown()) {
    entry.selected = entry.selected ? 0 : 1;
    int32_t count = 0, first = 0;
    for (int32_t i = 1; i <= int32_t(tbwfilelist.size()); ++i)
      if (tbwfilelist[size_t(i) - 1]->selected) {
        ++count;
        if (!first) first = i;
      }
    browsermulti = count > 1 ? 1 : 0;
    browserselected = count > 1 ? 0 : first;
  } else {
    for (auto& f : tbwfilelist) f->selected = 0;
    browsermulti = 0;
    entry.selected = 1;
    if (browserselected == hit) dirchooserresult = 1;
    else browserselected = hit;
  }
  RedrawChooser();
}

std::string BrowserStatusText() {
  if (tbwfilelist.empty()) return {};
  int64_t total = 0;
  int32_t count = 0;
  if (browsermulti) {
    for (const auto& f : tbwfilelist)
      if (f->selected) total += f->size, ++count;
    if (total == 0) return std::to_string(count) + " selected images";
    return Int64ToTextSep(total) + " bytes in " + std::to_string(count) + " selected images";
  }
  if (browserselected >= 1 && browserselected <= int32_t(tbwfilelist.size())) {
    const tbwfile& f = *tbwfilelist[size_t(browserselected) - 1];
    std::string text = f.name + ", ";
    if (f.failed.load()) text += "cannot be read ";
    else if (f.thumbnail.load())
      text += std::to_string(f.width) + "x" + std::to_string(f.height) + ", " +
              std::to_string(f.resolution) + " DPI ";
    return text + "(" + Int64ToTextSep(f.size) + " bytes)";
  }
  for (const auto& f : tbwfilelist) total += f->size;
  if (total == 0) return browserfolder;
  return Int64ToTextSep(total) + " bytes in " + std::to_string(tbwfilelist.size()) + " images";
}

void chessboard(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t X1 = x1, X2 = x2, Y2 = y2;
  const int32_t cell = CellSize();
  DrawEditFrame(x1, y1, x2, y2);
  x1 += 2, y1 += 2, x2 -= 2;
  if (listing) {
    DrawText(x1 + 5, y1 + 5, "searching...", TextColor);
    return;
  }
  const std::string status = BrowserStatusText();
  if (!status.empty()) {
    std::string shown;
    EllipsizeText(EscapeControlBytes(status), X2 - X1 + 3, shown);
    DrawTextUnclipped(X1 - 133, Y2 + 9, shown, TextColor);
  }
  x1 += 3, y1 += 3, x2 -= 3, y2 -= 5;
  gridwidth = x2 - x1;
  browserscroll = std::clamp(browserscroll, 0, std::max(0, browserscrollmax));
  const uint32_t selection = Window_TitleBarColor1;
  PushClip(x1, y1, x2, y2);
  int32_t x = x1, y = y1 - browserscroll;
  const int32_t step = RowStep(cell);
  int32_t lasttop = y;
  for (int32_t i = 1; i <= int32_t(tbwfilelist.size()); ++i) {
    const tbwfile& f = *tbwfilelist[size_t(i) - 1];
    if (x > x1 && x + cell > x2) x = x1, y += step;
    lasttop = y;
    if (y <= y2 && y + cell + 15 >= y1) {
      if (const timagebuffer* t = f.thumbnail.load())
        putimage(x + cell / 2 - t->width / 2, y + cell / 2 - t->height / 2, t);
      else DrawRect(x, y, x + cell - 1, y + cell - 1, 0);
      if (f.failed.load()) DrawBrokenMark(x + cell / 2, y + cell / 2);
      std::string name = f.name;
      for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      std::string shown;
      EllipsizeText(EscapeControlBytes(name), cell, shown);
      const bool marked = f.selected || i == browserselected;
      if (marked) {
        for (int32_t py = y; py < y + cell; ++py)
          for (int32_t px = x + ((py + x) & 1); px < x + cell; px += 2) putpixel(px, py, selection);
        if (BrowseShowNames) bar(x, y + cell, x + cell - 1, y + cell + 13, selection);
      }
      if (BrowseShowNames)
        DrawTextCentered(x + cell / 2, y + cell + 2, shown, marked ? whitecolor : TextColor);
    }
    x += cell + 5;
  }
  PopClip();
  browserscrollmax = std::max(0, (lasttop + cell + 12) - (y1 - browserscroll) - (y2 - y1) + 1);
}

void browse_images_options() {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(200, 114, x1, y1, x2, y2);
  browseroptionswindow = OpenWindow(x1, y1, x2, y2, "Options...", wfclose | wfmodal);
  if (browseroptionswindow == 0) return;
  windows[browseroptionswindow].closeproc = CloseOptions;
  BeginControls();
  AddLabel(80, 12, "Thumbnail size:", 0, labelright);
  AddLabel(80, 32, "File sorting:", 0, labelright);
  AddIntField(85, 8, 135, 25, &BrowseThumbnailSize, 16, 256, 0);
  AddOptionList(85, 28, -4, 45, sortingmenu, &BrowseSorting);
  AddCheckBox(85, 50, &BrowseShowNames, "Show file names", 0);
  AddSeparator(0, -1, 66);
  AddProcButton(-64, 71, -4, 88, "OK", CloseOptions, 0);
  EndControls(browseroptionswindow);
  DrawWindow(browseroptionswindow);
  int32_t window = browseroptionswindow;
  RunModalLoop(window, OptionsClick, nullptr, nullptr);
  // Ended by a quit: the window goes without relisting.
  if (browseroptionswindow != 0) {
    if (windows[window].inuse) CloseWindow(window);
    browseroptionswindow = 0;
  }
}

void browse_images(int32_t fromtoolbar) {
  FreeBrowserList();
  NewMenu();
  for (const char* item : {"unsorted", "by filename", "by size"}) AddMenuItem(item, 0);
  sortingmenu = CurrentMenu();
  if (fromtoolbar == 1) {
    dirchooserx = 75;
    dirchoosery = std::max(0, workarea.y1);
  }
  std::string folder = lastbrowsedfolder;
  const int32_t width = DirBrowserXsize > 0 ? DirBrowserXsize : 427;
  app_directorymanager(folder, "", width, DirBrowserYsize, chessboard, browse_images_clicked,
                       browse_images_options, &browserscroll, &browserscrollmax);
  StopThumbnailLoader();
  if (browseroptionswindow) CloseWindow(browseroptionswindow), browseroptionswindow = 0;
  // The browser opens again where it was left, also after Cancel.
  if (!folder.empty()) lastbrowsedfolder = folder;
  else if (!browserfolder.empty()) lastbrowsedfolder = browserfolder;
  std::vector<std::string> chosen;
  for (const auto& f : tbwfilelist)
    if (f->selected) chosen.push_back(f->name);
  if (!folder.empty() && !chosen.empty()) {
    const std::string keepfolder = currentdirectory, keepname = filemanagername;
    for (const std::string& name : chosen) {
      currentdirectory = browserfolder;
      filemanagername = name;
      ImageOpen(0, 1, chosen.size() == 1 ? 1 : 0, 0);
      if (chosen.size() > 1) CascadeWindows();
    }
    currentdirectory = keepfolder;
    filemanagername = keepname;
  }
  FreeBrowserList();
  FreeMenu(sortingmenu);
}

}  // namespace tobra
