#include "platform/screen/caspeno_screen.h"

#include <pthread.h>
#include <sys/mman.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_clipboard.h"
#include "platform/screen/os_events.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_msgbox.h"
#include "platform/screen/os_sysinfo.h"
#include "platform/core/os_text.h"
#include "platform/core/os_time.h"
#include "platform/core/os_utf8.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "platform/screen/screen_segment.h"

extern "C" {
int tobra_openinputmethod() __attribute__((weak));
extern int tobra_deferinputmethod __attribute__((weak));
}

namespace tobra {

int32_t screenwidth = 0, screenheight = 0;
int32_t videoopen = 0;
int32_t fullscreen = 0;
int32_t windowedwidth = 0, windowedheight = 0;
std::vector<SDL_Color> screenpalette;
std::string windowcaption;

namespace {

constexpr const char* r_caspeno_caspeno_init_s3 = "Error while initializing video library:";
constexpr const char* r_caspeno_setscreenmode_s1 = "Error while locking primary surface.";
constexpr const char* r_caspeno_setscreenmode_s3 =
    "This program will need at least 256 color display;to run. Anyway higher resolutions are "
    "recommended.";
constexpr const char* r_caspeno_setscreenpalette_s1 = "Error while trying to set color palette.";

void DefaultExit(int32_t code) { std::exit(code); }

std::string Hex32(uint32_t v) { return ValueToHex(&v, 4); }

SDL_Surface* iconsurface = nullptr;
uint8_t iconmask[128];

void LogMode(SDL_Surface* s) {
  const SDL_PixelFormat* f = s->format;
  debuglog("Primary surface " + IntToText(s->w) + "x" + IntToText(s->h) + ", " +
           IntToText(f->BitsPerPixel) + "bits");
  debuglog(" Hwnd: " + Hex32(static_cast<uint32_t>(mainwindow)));
  debuglog(" Mask: " + Hex32(f->Rmask) + "," + Hex32(f->Gmask) + "," + Hex32(f->Bmask));
  debuglog(" Shift: " + IntToText(f->Rshift) + "," + IntToText(f->Gshift) + "," +
           IntToText(f->Bshift) + " Loss: " + IntToText(f->Rloss) + "," + IntToText(f->Gloss) +
           "," + IntToText(f->Bloss));
  debuglog(" Blitter: SDL");
  if (const SDL_VideoInfo* vi = SDL_GetVideoInfo()) {
    debuglog(" Memory: " + IntToText(static_cast<int32_t>(vi->video_mem)) + "kb");
    debuglog(vi->wm_available ? " Window manager: present" : " Window manager: not present");
    debuglog(vi->hw_available ? " Surfaces: hardware" : " Surfaces: software");
    debuglog(vi->blit_hw ? " Blitting: hardware" : " Blitting: software");
    debuglog(vi->blit_hw_A ? " AlphaBlending: hardware" : " AlphaBlending: software");
    debuglog(vi->blit_fill ? " Filling: hardware" : " Filling: software");
  }
}

// SDL's X11 driver opens the display to see that it is there, closes it and
// opens it again. Alone on a fresh server, that close is the last client
// leaving, and the reopen can meet the server resetting ("Couldn't open X11
// display"). A connection of ours, opened once and kept while the video
// runs, means SDL's close is never the last.
Display* keptdisplay = nullptr;

bool UsesX11Driver() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  return driver == nullptr || *driver == '\0' || std::strcmp(driver, "x11") == 0;
}

bool keptlost = false;
void KeptConnectionLost(Display*, void*) { keptlost = true; }

// A connection made just as the last client left is accepted and then
// closed by the server's reset. One round trip tells: the lost connection
// becomes an error Xlib lets us return from, and the write to the closed
// socket raises SIGPIPE, held back here and dropped, which would otherwise
// end the process unlogged.
bool SurvivesRoundTrip(Display* display) {
  keptlost = false;
  XSetIOErrorExitHandler(display, KeptConnectionLost, nullptr);
  sigset_t pipe, before;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &before);
  XSync(display, False);
  sigset_t pending;
  sigpending(&pending);
  if (sigismember(&pending, SIGPIPE) && !sigismember(&before, SIGPIPE)) {
    const timespec now{0, 0};
    sigtimedwait(&pipe, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return !keptlost;
}

void KeepDisplay() {
  if (keptdisplay != nullptr || !UsesX11Driver()) return;
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return;
  // A server still resetting after an earlier last client refuses for a
  // moment, or takes us and closes us: a few tries over half a second.
  for (int tries = 0; keptdisplay == nullptr && tries < 50; ++tries) {
    keptdisplay = XOpenDisplay(nullptr);
    if (keptdisplay != nullptr && !SurvivesRoundTrip(keptdisplay)) {
      debuglog("The X server closed a new connection while it reset; connecting again.");
      XCloseDisplay(keptdisplay);
      keptdisplay = nullptr;
    }
    if (keptdisplay == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ReleaseDisplay() {
  if (keptdisplay != nullptr) XCloseDisplay(keptdisplay);
  keptdisplay = nullptr;
}

// Xlib's own handlers end the program (status 1) on any error: a request
// naming a window another client has just destroyed (a drag source, a
// clipboard requester) would lose every unsaved image. Errors are logged
// and the program goes on.
int LogXError(Display* display, XErrorEvent* error) {
  char text[256] = {0};
  XGetErrorText(display, error->error_code, text, sizeof text - 1);
  debuglog("X error: " + std::string(text) + " (request " + IntToText(error->request_code) + "." +
           IntToText(error->minor_code) + ", resource " +
           Hex32(static_cast<uint32_t>(error->resourceid)) + ")");
  return 0;
}

// A lost connection cannot be carried on from: Xlib ends the program when
// this returns (unless the connection has an exit handler of its own). The
// log says why, and exit's handlers still run.
int LogXConnectionLost(Display* display) {
  debuglog("X connection lost: " + std::string(DisplayString(display)));
  return 0;
}

// Installed before SDL opens its connections: SDL's own handler, in place
// while the video runs, passes on every error it does not expect to ours
// (and gives ours back when the video closes).
void InstallXErrorHandlers() {
  static bool installed = false;
  if (installed || !UsesX11Driver()) return;
  installed = true;
  XSetErrorHandler(LogXError);
  XSetIOErrorHandler(LogXConnectionLost);
}

// The kept segment's pages beyond the current mode being readied.
taheadwork segmentready;

// The screen unit's own attachment of the kept segment, through the kept
// connection: while it lasts, the server keeps its mapping of the segment,
// and a later mode's attachment finds the pages already mapped there.
struct tkeptattachment {
  int id = -1;
  XShmSegmentInfo info{};
  size_t warmed = 0;  // bytes the server has been asked to map
};
tkeptattachment keptattachment;

void DetachKeptSegment() {
  if (keptattachment.id < 0) return;
  if (keptdisplay != nullptr) {
    XShmDetach(keptdisplay, &keptattachment.info);
    XFlush(keptdisplay);
  }
  keptattachment = {};
}

// The segment is viewed as rows of one page each, so one column of pixels
// touches every page; the server reads such columns into a pixmap one pixel
// wide, unwaited. Each request covers a bounded part, so that the server
// turns to other requests between them.
void WarmSegment(const SDL_Surface* s, bool whole) {
  if (&tobra_screensegment == nullptr || keptdisplay == nullptr || s == nullptr) return;
  tscreensegment& segment = tobra_screensegment;
  if (segment.id < 0 || segment.address != s->pixels) return;
  constexpr int32_t pagebytes = 4096;
  if (whole && segment.used < segment.size) {
    // Pages this mode does not touch: a page given to the process is not
    // yet in a virtual machine's own tables, and its first touch is a fault
    // again, as dear as the first. A worker touches each while the main
    // thread is busy with other things; a mode change waits for it.
    char* const from = static_cast<char*>(segment.address) +
                       (segment.used + pagebytes - 1) / pagebytes * pagebytes;
    char* const end = static_cast<char*>(segment.address) + segment.size;
    segment.used = segment.size;
    if (from < end)
      BeginAheadWork(segmentready, [from, end] {
        madvise(from, size_t(end - from), MADV_POPULATE_WRITE);
        for (volatile char* p = from; p < end; p += pagebytes) *p = 0;  // nobody's yet
      });
  }
  const int32_t pixelbytes = s->format->BytesPerPixel;
  if (pixelbytes <= 0 || pagebytes % pixelbytes != 0) return;
  Display* d = keptdisplay;
  const int screen = DefaultScreen(d);
  const int32_t rows = static_cast<int32_t>(std::min<size_t>(segment.size / pagebytes, 32767));
  if (rows <= 0) return;
  // The attachment lasts, and every request names it.
  if (segment.id != keptattachment.id) {
    DetachKeptSegment();
    XShmSegmentInfo info{};
    info.shmid = segment.id;
    info.shmaddr = static_cast<char*>(segment.address);
    info.readOnly = False;  // the server's record of the segment keeps the first one's access
    if (!XShmAttach(d, &info)) return;
    keptattachment.id = segment.id;
    keptattachment.info = info;
  }
  XImage* image = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap,
                                  keptattachment.info.shmaddr, &keptattachment.info,
                                  pagebytes / pixelbytes, rows);
  if (image == nullptr) return;
  const size_t wanted = size_t(s->pitch) * s->h;
  const int32_t first = static_cast<int32_t>(keptattachment.warmed / pagebytes);
  const int32_t last = static_cast<int32_t>(
      std::min<size_t>((std::min(wanted, segment.size) + pagebytes - 1) / pagebytes, rows));
  // Only where the server's idea of the rows is ours.
  if (image->bytes_per_line == pagebytes && last > first) {
    const Pixmap column =
        XCreatePixmap(d, RootWindow(d, screen), 1, static_cast<unsigned>(rows), image->depth);
    GC gc = XCreateGC(d, column, 0, nullptr);
    constexpr int32_t rowsperrequest = 128;
    for (int32_t y = first; y < last; y += rowsperrequest) {
      const int32_t n = std::min(rowsperrequest, last - y);
      XShmPutImage(d, column, gc, image, 0, y, 0, y, 1, static_cast<unsigned>(n), False);
      XFlush(d);
    }
    XFreeGC(d, gc);
    XFreePixmap(d, column);
    XFlush(d);
    keptattachment.warmed = size_t(last) * pagebytes;
  }
  image->data = nullptr;  // SDL's memory
  XDestroyImage(image);
}

SDL_Surface* SetMode(int32_t width, int32_t height, int32_t depth, uint32_t flags) {
  WaitAheadWork(segmentready);  // the new mode may use those pages at once
  SDL_Surface* s = SDL_SetVideoMode(width, height, depth, flags);
  // A mode too large for the kept segment replaced it: the server may let
  // go of the old one too.
  if (&tobra_screensegment == nullptr || tobra_screensegment.id != keptattachment.id)
    DetachKeptSegment();
  return s;
}

}  // namespace

void (*exitprogramhook)(int32_t code) = DefaultExit;

void ReserveScreenMemory(int32_t width, int32_t height) {
  if (&tobra_screenreserve == nullptr) return;
  // No window grows past the desktop, whatever a configuration asks for.
  int32_t dw = 0, dh = 0, depth = 0;
  GetDesktopMode(dw, dh, depth);
  if (dw > 0 && dh > 0) {
    width = std::min(width, dw);
    height = std::min(height, dh);
  }
  constexpr int64_t pixelbytes = 4;  // the widest screen pixel
  tobra_screenreserve =
      static_cast<size_t>(int64_t(std::max(0, width)) * std::max(0, height) * pixelbytes);
}

void WarmScreenSegment(bool whole) {
  if (screensurface != nullptr && screensurface == SDL_GetVideoSurface())
    WarmSegment(screensurface, whole);
}

std::vector<SDL_Color> BuildScreenPalette() {
  std::vector<SDL_Color> p(256);
  for (int r = 0; r < 8; ++r)
    for (int g = 0; g < 8; ++g)
      for (int b = 0; b < 4; ++b) {
        SDL_Color& c = p[r * 32 + g * 4 + b];
        // round(v x 255 / 7) in integers: (v x 510 + 7) / 14.
        c.r = static_cast<Uint8>((r * 510 + 7) / 14);
        c.g = static_cast<Uint8>((g * 510 + 7) / 14);
        c.b = static_cast<Uint8>(b * 85);
        c.unused = 0;
      }
  return p;
}

namespace {

struct tvideostart {
  bool started = false;
  std::string error;
};

tvideostart StartVideoLibrary() {
  tvideostart s;
  InstallXErrorHandlers();
  KeepDisplay();
  // No SDL timer: its thread wakes every millisecond; the tick has its own.
  // The input method waits for OpenInputMethod or the first key.
  if (&tobra_deferinputmethod != nullptr) tobra_deferinputmethod = 1;
  s.started = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) == 0;
  if (&tobra_deferinputmethod != nullptr) tobra_deferinputmethod = 0;
  if (!s.started) s.error = SDL_GetError();
  return s;
}

// A start begun ahead and what it came to.
taheadwork videoahead;
tvideostart videoaheadresult;

}  // namespace

void BeginVideoStart() {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return;
  BeginAheadWork(videoahead, [] { videoaheadresult = StartVideoLibrary(); });
}

bool caspeno_init() {
  debuglog(" SDL_Init();");
  tvideostart s;
  if (WaitAheadWork(videoahead)) {
    debuglog(videoahead.lines);
    videoahead.lines.clear();
    s = videoaheadresult;
  } else {
    s = StartVideoLibrary();
  }
  if (!s.started) {
    ShowInfoBox(std::string(TranslateMessage(r_caspeno_caspeno_init_s3)) + " " + s.error);
    return false;
  }
  return true;
}

void OpenInputMethod() {
  if (tobra_openinputmethod == nullptr || SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  const int opened = tobra_openinputmethod();
  if (opened >= 0) debuglog(opened ? "Input method opened." : "No input method could be opened.");
}

void QuitVideo() {
  StopTickThread();
  if (iconsurface) SDL_FreeSurface(iconsurface);  // the window took a copy
  WaitAheadWork(segmentready);
  SDL_Quit();
  if (&tobra_dropscreensegment != nullptr) tobra_dropscreensegment();
  DetachKeptSegment();
  ReleaseDisplay();
  // Everything SDL handed out is gone with it.
  screensurface = nullptr;
  drawtarget = nullptr;
  mainwindow = 0;
  iconsurface = nullptr;
  ResetMouseCursors();
  windowcaption.clear();  // a window made after this has no title yet
}

bool InstallScreenSurface(SDL_Surface* surface) {
  const tscreenformat format = DeriveScreenFormat(surface->format);
  IsRGB = format.isrgb;
  IsRGBEndian = format.isrgbendian;
  debuglog(" Surface:IsRGB=" + BoolToText(IsRGB));
  debuglog(" Surface:IsRGBEndian=" + BoolToText(IsRGBEndian));
  if (!format.supported) return false;  // logged by DeriveScreenFormat
  screensurface = surface;
  screendepth = format.depth;
  // A new screen refills the routine table for its own pixel width.
  bytesperpixel = 0;
  SetDrawRoutines();
  SetDrawTarget(surface);
  PrepareScreenBuffer();
  return true;
}

bool setscreenmode(int32_t width, int32_t height, uint32_t flags, bool recreate) {
  if (recreate) PrepareScreenChange();
  debuglog(" SDL_SetVideoMode();");
  int32_t dw = 0, dh = 0, depth = 0;
  GetDesktopMode(dw, dh, depth);
  // Asked before the palette flag joins: the frameless start-up window is
  // centred at every depth.
  const bool centred = flags == videoframeless;
  if (depth == 8) {
    flags |= SDL_HWPALETTE;
    screenpalette = BuildScreenPalette();
  }
  if (depth == 24) depth = 32;
  if (centred) {
    SetEnvVar("SDL_VIDEO_WINDOW_POS", "center", true);
    SetEnvVar("SDL_VIDEO_CENTERED", "1", true);
  } else {
    // Removed rather than emptied: SDL takes a present but empty
    // SDL_VIDEO_CENTERED as a wish to centre, and every resize would then
    // throw the window back to the middle of the desktop.
    unsetenv("SDL_VIDEO_WINDOW_POS");
    unsetenv("SDL_VIDEO_CENTERED");
  }
  SDL_Surface* s = SetMode(width, height, depth, flags);
  if (s == nullptr && !recreate) return false;
  // The window manager may refuse a size for a moment while it is being
  // dragged; a refusal that lasts is not waited out for ever.
  for (int32_t tries = 0; s == nullptr && tries < moderetrylimit; ++tries) {
    ProcessPendingMessages();
    DelayMs(10);
    s = SetMode(width, height, depth, flags);
  }
  if (s == nullptr && screenwidth > 0 && screenheight > 0) {
    debuglog("SDL_SetVideoMode " + IntToText(width) + "x" + IntToText(height) +
             " refused: " + SDL_GetError() + "; back to " + IntToText(screenwidth) + "x" +
             IntToText(screenheight));
    s = SetMode(screenwidth, screenheight, depth, flags);
  }
  if (s == nullptr) {
    ShowInfoBox(std::string(TranslateMessage(r_caspeno_caspeno_init_s3)) + " " + SDL_GetError());
    return false;
  }
  screensurface = s;
  drawtarget = s;
  // SDL keeps the window, and its title, from mode to mode, and every title
  // is a round trip.
  char* title = nullptr;
  char* icontitle = nullptr;
  SDL_WM_GetCaption(&title, &icontitle);
  if (title == nullptr || std::strcmp(title, "Tobra") != 0) SDL_WM_SetCaption("Tobra", nullptr);
  if (depth == 32) SDL_SetAlpha(s, SDL_SRCALPHA, 255);
  // The window SDL made, never one found by its name: another client's
  // window may be called the same.
  tx11handles x;
  mainwindow = GetX11Handles(x) ? x.wmwindow : 0;
  if (!recreate) BuildSystemMenu();
  LogMode(s);
  if (SDL_MUSTLOCK(s)) {
    debuglog("This surface must be locked before using.");
    ShowInfoBox(TranslateMessage(r_caspeno_setscreenmode_s1));
    return false;
  }
  if (s->format->BitsPerPixel < 8) {
    ShowInfoBox(ReplaceAll(TranslateMessage(r_caspeno_setscreenmode_s3), ";", "\r\n"));
    QuitVideo();
    // A start that cannot go on is a failure, whatever the box said.
    exitprogramhook(1);
    return false;
  }
  if (!InstallScreenSurface(s)) return false;
  screenwidth = s->w;
  screenheight = s->h;
  videoopen = 1;
  if (!recreate) {
    debuglog("ClearBuffer()");
    clearscreen(0);
  }
  if (screendepth == 8) {
    debuglog("InstallColorMap()");
    setscreenpalette();
  }
  debuglog("InitializeRealtimeDithering (" + IntToText(screendepth) + ")...");
  InitializeRealtimeDithering(screendepth);
  debuglog("SetEventFilter.");
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  InstallEventFilter();
  InitClipboard();
  debuglog("EnableUnicode.");
  SDL_EnableUNICODE(1);
  debuglog("EnableKeyRepeat.");
  SDL_EnableKeyRepeat(500, 30);
  return true;
}

void BlitSurface(int32_t x, int32_t y, SDL_Surface* surface) {
  if (surface == nullptr || drawtarget == nullptr) return;
  SDL_Rect d;
  d.x = static_cast<Sint16>(x);
  d.y = static_cast<Sint16>(y);
  d.w = 0;
  d.h = 0;
  BlitSurfaceRect(surface, nullptr, drawtarget, &d);
}

void CopyScreenArea(int32_t sourcex, int32_t sourcey, int32_t destx, int32_t desty, int32_t width,
                    int32_t height) {
  if (drawtarget == nullptr || width <= 0 || height <= 0) return;
  SDL_Rect s, d;
  s.x = static_cast<Sint16>(sourcex);
  s.y = static_cast<Sint16>(sourcey);
  s.w = static_cast<Uint16>(width);
  s.h = static_cast<Uint16>(height);
  d.x = static_cast<Sint16>(destx);
  d.y = static_cast<Sint16>(desty);
  d.w = 0;
  d.h = 0;
  BlitSurfaceRect(drawtarget, &s, drawtarget, &d);
}

void ToggleFullscreen() {
  if (resizehook == nullptr) return;
  int32_t w = 0, h = 0, depth = 0;
  GetDesktopMode(w, h, depth);
  if (w <= 0 || h <= 0) return;
  if (fullscreen == 0) {
    debuglog("Fullscreen ON (" + IntToText(w) + "x" + IntToText(h) + ")");
    windowedwidth = screenwidth;
    windowedheight = screenheight;
    resizehook(w, h);
    // The window's own surface: drawtarget may be an off-screen one.
    if (screensurface) SDL_WM_ToggleFullScreen(screensurface);
    fullscreen = 1;
  } else {
    debuglog("Fullscreen OFF (" + IntToText(windowedwidth) + "x" + IntToText(windowedheight) + ")");
    if (screensurface) SDL_WM_ToggleFullScreen(screensurface);
    resizehook(windowedwidth, windowedheight);
    fullscreen = 0;
  }
}

void SetWindowIconBmp(const uint8_t* image, std::size_t size) {
  if (iconsurface == nullptr) {
    constexpr std::size_t rowbytes = 96, offset = 54;
    if (image == nullptr || size < offset + 32 * rowbytes) return;
    iconsurface = SDL_CreateRGBSurface(SDL_SRCALPHA, 32, 32, 32, 0xFF000000, 0x00FF0000, 0x0000FF00,
                                       0x000000FF);
    if (iconsurface == nullptr) return;
    std::memset(iconmask, 0, sizeof iconmask);
    for (int y = 0; y < 32; ++y) {
      const uint8_t* row = image + offset + (31 - y) * rowbytes;  // bottom row first
      uint32_t* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(iconsurface->pixels) +
                                                  y * iconsurface->pitch);
      for (int x = 0; x < 32; ++x) {
        const uint32_t b = row[x * 3], g = row[x * 3 + 1], r = row[x * 3 + 2];
        out[x] = r << 24 | g << 16 | b << 8 | 0xFF;
        if (!(r == 255 && g == 0 && b == 255)) iconmask[y * 4 + x / 8] |= 0x80 >> (x & 7);
      }
    }
  }
  SDL_WM_SetIcon(iconsurface, iconmask);
}

void SetWindowCaption(std::string_view text) {
  if (text == windowcaption) return;
  windowcaption = AnsiToUtf8(text);  // cut on a character boundary
  SDL_WM_SetCaption(windowcaption.c_str(), nullptr);
  // SDL passes the title through the C library's locale and drops what that
  // cannot hold: under X both titles are set again from the UTF-8 text.
  SetMainWindowTitle(windowcaption);
}

void setscreenpalette() {
  if (screenpalette.empty() || drawtarget == nullptr) return;
  if (SDL_SetPalette(drawtarget, SDL_PHYSPAL, screenpalette.data(), 0, 256) == 0)
    ShowInfoBox(TranslateMessage(r_caspeno_setscreenpalette_s1));
  if (updateall) updateall();
}

void CloseScreen() {
  if (videoopen == 0) return;
  FreeRealtimeDithering();
  PrepareScreenChange();
  QuitVideo();
  videoopen = 0;
}

const std::vector<uint8_t>& ProgramIconBmp() {
  // The emblem: a teal disc with a white "T", magenta around it.
  static const std::vector<uint8_t> icon = [] {
    std::vector<uint8_t> b(3126, 0);
    auto put16 = [&](size_t at, uint32_t v) {
      b[at] = v & 0xFF;
      b[at + 1] = (v >> 8) & 0xFF;
    };
    auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, 3126);
    put32(10, 54);
    put32(14, 40);
    put32(18, 32);
    put32(22, 32);
    put16(26, 1);
    put16(28, 24);
    put32(34, 3072);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const int dx = 2 * x - 31, dy = 2 * y - 31;
        uint8_t r = 255, g = 0, bl = 255;
        if (dx * dx + dy * dy <= 30 * 30) {
          r = 0;
          g = 128;
          bl = 140;
          const bool bar = y >= 7 && y <= 10 && x >= 8 && x <= 23;
          const bool stem = y >= 7 && y <= 25 && x >= 14 && x <= 17;
          if (bar || stem) r = g = bl = 255;
        }
        uint8_t* p = &b[54 + (31 - y) * 96 + x * 3];  // rows stored bottom first
        p[0] = bl;
        p[1] = g;
        p[2] = r;
      }
    return b;
  }();
  return icon;
}

}  // namespace tobra
