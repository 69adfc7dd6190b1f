// The document window: opening it around an image, closing it with the
// questions the user must answer first, the pointer readouts, and the hooks
// through which the image model reaches the window manager.
#include <algorithm>
#include <string>

#include "image/compositor.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/htmlview.h"
#include "image/image.h"
#include "image/imageslots.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_grids.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/queries.h"
#include "toolkit/desktop_hover.h"
#include "toolkit/desktop_statusbar.h"
#include "toolkit/dispatch.h"

namespace tobra {

int32_t untitledcounter = 0;
int32_t pendingclose = 0;
int32_t shutdownflag = 0;
int32_t shutdownwaitimage = 0;
int32_t moduleoptionsdialog = 0;
int32_t quickzoomreadout = 0;
void (*closefilterdialoghook)() = nullptr;
int32_t (*queryyesnohook)(const std::string& text) = [](const std::string& t) {
  return QueryYesNo(t);
};
int32_t (*queryyesnocancelhook)(const std::string& text) = [](const std::string& t) {
  return QueryYesNoCancel(t);
};
int32_t (*query3hook)(const std::string& text) = [](const std::string& t) { return query3(t); };
bool (*saveimagehook)(int32_t image, int32_t a, int32_t b) = nullptr;
void (*readoutwindowshook)(int32_t x, int32_t y) = nullptr;

namespace {

bool InUse(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }
bool LiveWindow(int32_t w) { return w >= 1 && w <= maxwindows && windows[w].inuse; }

// The window's frame around its client area (the one client rule) and the
// canvas's own margins: two columns, the 3 + 2 rows above and below, the
// view's outline and the scroll bars' room.
void Chrome(int32_t& dx, int32_t& dy) {
  const trect c = ClientRectOf(0, 0, 0, 999, 999);
  const int32_t s = scrollbarknobwidth > 0 ? scrollbarknobwidth : 14;
  dx = (999 - (c.x2 - c.x1)) + 2 + s + 2;
  dy = (999 - (c.y2 - c.y1)) + 5 + s + 2;
  if (ShowRuler) dx += 18, dy += 18;
  if (DisplayFrameNumber) dy += 20;
}

int64_t Zoomed(int64_t side, int32_t zoom) {
  if (zoom < 0) return side / -zoom;
  if (zoom > 0) return side * zoom;
  return side;
}

// Fits by halving, down to -8: the zoom commands replace it.
int32_t DefaultFitZoom(int32_t image) {
  const timage& img = images[image];
  int32_t dx = 0, dy = 0;
  Chrome(dx, dy);
  const int64_t room_w = workarea.x2 - workarea.x1 + 1 - dx;
  const int64_t room_h = workarea.y2 - workarea.y1 + 1 - dy - 22;
  int32_t z = 0;
  while (z > -8 && (Zoomed(img.width, z) > room_w || Zoomed(img.height, z) > room_h)) z -= 2;
  return z;
}

void DefaultWindowSize(int32_t image, int32_t& width, int32_t& height) {
  const timage& img = images[image];
  int32_t dx = 0, dy = 0;
  Chrome(dx, dy);
  const int64_t w = Zoomed(img.width, img.zoom) + dx, h = Zoomed(img.height, img.zoom) + dy;
  width = int32_t(std::clamp<int64_t>(w, 220, workarea.x2 - workarea.x1 + 1));
  height = int32_t(std::clamp<int64_t>(h, 120, workarea.y2 - workarea.y1 + 1));
}

std::string SaveQuestion(const timage& img) {
  return std::string("Image \"") + '\x07' + img.name + '\x06' +
         "\" was not saved since last change was made, save now?";
}

// Saves through the format modules; a failed or cancelled save is no
// reason to go on closing, whatever the answer was.
bool Saved(int32_t image) { return saveimagehook && saveimagehook(image, 0, 0); }

// A quit in progress: every modified image is offered for saving first and
// only then are all closed, so a Cancel anywhere leaves every image open.
// A save behind the options dialog suspends the round (shutdownwaitimage)
// until the save ends; the quit then takes its road again and goes on with
// the answers given so far.
struct tquitround {
  bool resuming = false;              // a save it waited for was written
  bool ask = true;                    // false after No to all
  bool declined[maximages + 1] = {};  // No: closed unsaved
};
tquitround quitround;

void EndQuitRound() {
  quitround = tquitround{};
  shutdownwaitimage = 0;
  shutdownflag = 0;
}

void CloseAllForQuit() {
  // Asked again while the options dialog is still open: it waits on.
  if (shutdownwaitimage != 0 && LiveWindow(moduleoptionsdialog)) {
    shutdownflag = 0;
    return;
  }
  shutdownwaitimage = 0;
  tquitround& q = quitround;
  // The answers hold only for the quit that goes on right after its save.
  if (!q.resuming) {
    q = tquitround{};
    debuglog(" This is shutdown, we will ask to save non-saved changes");
  }
  q.resuming = false;
  for (int32_t id = 1; id <= maximages; ++id) {
    timage& img = images[id];
    if (!ImageVisible(id) || !img.modified || !q.ask || q.declined[id]) continue;
    const int32_t win = img.window;
    if (LiveWindow(win) && windows[win].minimised) RestoreWindow(win);
    if (LiveWindow(win) && windows[win].workspace != 0 &&
        windows[win].workspace != currentworkspace)
      currentworkspace = windows[win].workspace;
    const int32_t answer = query3hook ? query3hook(SaveQuestion(img)) : 2;
    if (answer == 2) q.declined[id] = true;
    if (answer == 3) q.ask = false;
    if (answer != 1 && answer != 4) continue;
    const bool saved = answer == 1 && Saved(id);
    if (saved && img.inuse && img.modified && LiveWindow(moduleoptionsdialog)) {
      debuglog("Do not close image now, user is asked for save parameters...");
      shutdownwaitimage = id;
      shutdownflag = 0;
      return;
    }
    // Cancel, or a save that did not go through: nothing is closed.
    if (!saved) {
      EndQuitRound();
      return;
    }
  }
  for (int32_t id = 1; id <= maximages; ++id) {
    if (!ImageVisible(id)) continue;
    debuglog(" Closing " + std::to_string(id));
    closedwindow = images[id].window;
    CloseImageWindow();
  }
  quitround = tquitround{};
  debuglog("All images closed...");
}

void DrawImageWindow(int32_t image) {
  if (!InUse(image)) return;
  // A bubble over the window would be painted over: it closes first and
  // the shell redraws the window then.
  if (bubbleshown) {
    bubbleredrawrequest = image;
    return;
  }
  DrawWindow(images[image].window);
}

void ViewPointToImage(int32_t image, int32_t& x, int32_t& y) {
  int32_t ix = 0, iy = 0;
  ScreenToImage(image, x, y, ix, iy);
  x = ix, y = iy;
}

bool WindowRect(int32_t window, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  if (!LiveWindow(window)) return false;
  x1 = windows[window].x1, y1 = windows[window].y1;
  x2 = windows[window].x2, y2 = windows[window].y2;
  return true;
}

// The image pixels of the view rectangle the last draw of the window laid
// out: whole blocks of a reduced view.
bool ShownImageRect(int32_t image, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  if (!InUse(image) || !LiveWindow(images[image].window)) return false;
  const twinrecord& w = windows[images[image].window];
  if (w.minimised || !w.viewflag1 || w.viewx2 < w.viewx1 || w.viewy2 < w.viewy1) return false;
  ScreenToImage(image, w.x1 + w.viewx1, w.y1 + w.viewy1, x1, y1);
  ScreenToImage(image, w.x1 + w.viewx2, w.y1 + w.viewy2, x2, y2);
  const int32_t block = std::max(1, -images[image].zoom);
  x1 = std::max(x1, 0), y1 = std::max(y1, 0);
  x2 = std::min(x2 + block - 1, images[image].width - 1);
  y2 = std::min(y2 + block - 1, images[image].height - 1);
  return x1 <= x2 && y1 <= y2;
}

int32_t FitZoom(int32_t image) { return fitzoomhook ? fitzoomhook(image) : DefaultFitZoom(image); }
void WindowSize(int32_t image, int32_t& w, int32_t& h) {
  if (docwindowsizehook) docwindowsizehook(image, w, h);
  else DefaultWindowSize(image, w, h);
}

}  // namespace

int32_t (*fitzoomhook)(int32_t image) = DefaultFitZoom;
void (*docwindowsizehook)(int32_t image, int32_t& width, int32_t& height) = DefaultWindowSize;

int32_t OpenImageWindow(int32_t image) {
  if (!InUse(image)) return 0;
  timage& img = images[image];
  int32_t width = 0, height = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  WindowSize(image, width, height);
  fitplacement = 1;
  PlaceNewWindow(width, height, x1, y1, x2, y2);
  const int32_t win = OpenWindow(x1, y1, x2, y2, "",
                                 wfclose | wfresizable | wfminimise | wfplain | wfclickthrough |
                                     wfnodefault | wfmaximise | wfframestyle);
  if (win == 0) return 0;
  img.window = win;
  twinrecord& w = windows[win];
  w.minwidth = 220;
  w.image = image;
  w.closeproc = CloseImageWindow;
  w.titleicon = img.animation ? 2 : 1;
  w.maximiseproc = DocWindowMaxSize;
  w.titleproc = DocWindowTitle;
  w.afterdrawproc = [](int32_t window) {
    if (documentafterdrawhook) documentafterdrawhook(window);
  };
  w.minimised = 1;  // neither drawn nor hit until the creator restores it
  BeginControls();
  BeginPage(0, 0, -1, -1, "", viewsingle, &img.viewmode, pagenoframe);
  BuildDocumentView(image, singleviewtop);
  EndPage();
  BeginPage(0, 0, -1, -1, "", viewtabbed, &img.viewmode, pagenoframe);
  AddTab(viewtabcaptions[0], &img.viewtab);
  BuildDocumentView(image, tabbedviewtop);
  AddTab(viewtabcaptions[1], &img.viewtab);
  BuildDocumentView(image, tabbedviewtop);
  AddTab(viewtabcaptions[2], &img.viewtab);
  BuildSplitViews(image);
  AddTab(viewtabcaptions[3], &img.viewtab);
  BuildHtmlView(image);
  EndPage();
  EndControls(win);
  return win;
}

int32_t CreateUntitledImage(int32_t width, int32_t height, int32_t mode, float resolution) {
  ++untitledcounter;
  const std::string name = "untitled" + std::to_string(untitledcounter) + ".tb";
  const int32_t id = CreateImage(width, height, name, resolution, 2, mode);
  if (id == 0) return 0;
  timage& img = images[id];
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
  img.zoom = FitZoom(id);
  if (OpenImageWindow(id) == 0) {
    DestroyImage(id);  // the table is full: no image without its window
    return 0;
  }
  return id;
}

void CloseImageWindow() {
  if (!LiveWindow(closedwindow)) return;
  const int32_t id = windows[closedwindow].image;
  if (!InUse(id)) {
    CloseWindow(closedwindow);
    return;
  }
  timage& img = images[id];
  if (runningeffects[id].running) {
    if (queryyesnohook &&
        queryyesnohook("There is effect active on this image, do you want to stop it ?") == 1)
      runningeffects[id].abort = 1;
    return;
  }
  if (img.modified && !shutdownflag) {
    const int32_t answer = queryyesnocancelhook ? queryyesnocancelhook(SaveQuestion(img)) : 2;
    if (answer == 3) return;
    if (answer == 1 && !Saved(id)) return;
  }
  if (LiveWindow(moduleoptionsdialog)) {
    debuglog("Do not close image now, user is asked for save parameters...");
    if (windows[moduleoptionsdialog].closeproc == closefilterdialoghook || !closefilterdialoghook)
      windows[moduleoptionsdialog].closeproc = CloseImageAfterSaveDialog;
    pendingclose = id;
    return;
  }
  int32_t win = closedwindow;
  CloseWindow(win);
  img.window = 0;
  DestroyImage(id);
}

void CloseImageAfterSaveDialog() {
  const int32_t id = pendingclose;
  pendingclose = 0;
  // A write that failed has cleared pendingclose (ImageSaveEnded): the
  // image stays open with its work.
  if (InUse(id)) {
    int32_t win = images[id].window;
    if (LiveWindow(win)) CloseWindow(win);
    images[id].window = 0;
    DestroyImage(id);
  }
  if (closefilterdialoghook) closefilterdialoghook();
}

void CloseAllImages() {
  if (shutdownflag) {
    CloseAllForQuit();
    return;
  }
  bool ask = true;
  for (int32_t id = 1; id <= maximages; ++id) {
    if (!ImageVisible(id)) continue;
    const int32_t win = images[id].window;
    if (LiveWindow(win) && !OnCurrentWorkspace(windows[win])) continue;
    debuglog(" Closing " + std::to_string(id));
    closedwindow = win;
    if (ask && images[id].modified) {
      if (LiveWindow(win) && windows[win].minimised) RestoreWindow(win);
      const int32_t answer = query3hook ? query3hook(SaveQuestion(images[id])) : 2;
      // A save that fails keeps the image open and stops, like Cancel.
      if (answer == 4 || (answer == 1 && !Saved(id))) {
        shutdownflag = 0;
        return;
      }
      if (answer == 3) ask = false;
    }
    shutdownflag = 1;
    CloseImageWindow();
    shutdownflag = 0;
  }
  debuglog("All images closed...");
}

void ImageSaveEnded(int32_t image, bool written) {
  // A close that waits for this save keeps the image when nothing was written.
  if (!written && image == pendingclose) pendingclose = 0;
  if (image == 0 || image != shutdownwaitimage) return;
  shutdownwaitimage = 0;
  if (written) {
    quitround.resuming = true;
    quitrequested = 1;  // the quit goes on with the next image
    return;
  }
  EndQuitRound();
  debuglog("ShutDown stopped, program continues...");
}

void UpdatePointerReadouts(int32_t x, int32_t y) {
  if (readoutwindowshook) readoutwindowshook(x, y);
  UpdatePointerReadout(x, y, 0);
}

void UpdatePointerReadout(int32_t x, int32_t y, int32_t window) {
  if (window != 0 && (!LiveWindow(window) || windows[window].collapsed)) return;
  const int32_t a = activewindow;
  const int32_t image = LiveWindow(a) ? windows[a].image : 0;
  const twinrecord* w = LiveWindow(a) ? &windows[a] : nullptr;
  if (w && InUse(image) && x >= w->x1 + w->viewx1 && x <= w->x1 + w->viewx2 &&
      y >= w->y1 + w->viewy1 && y <= w->y1 + w->viewy2) {
    ScreenToImage(image, x, y, readoutx, readouty);
  } else {
    if (readoutx == -1 && readouty == -1) return;
    readoutx = readouty = -1;
  }
  if (window == 0) {
    // The desktop's status bar shows the position while no tool window does.
    statustext = readoutx < 0 ? "" : std::to_string(readoutx) + ", " + std::to_string(readouty);
    DrawStatusBar();
    return;
  }
  const twinrecord& r = windows[window];
  if (x < r.x1 || x > r.x2 || y < r.y1 || y > r.y2) quickzoomreadout = 1;
  DrawWindowClient(window);
  updaterect(r.x1, r.y1, r.x2, r.y2);
}

void DocWindowUnitInit() {
  imagerenderedhook = DrawImageWindow;
  screentoimagehook = ViewPointToImage;
  windowrecthook = WindowRect;
  shownimagerecthook = ShownImageRect;
  redrawworkareahook = RedrawWorkArea;
  fitzoomtodesktophook = FitZoom;
  calcdocwindowsizehook = WindowSize;
}

}  // namespace tobra
