// Window drawing and desktop redraw: which parts of a window are visible,
// drawing one window without disturbing those above it (through an
// off-screen surface only when something covers it), redrawing a desktop
// rectangle, and the title-bar flash.
#include <SDL/SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/screen/caspeno.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_font.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_time.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"

namespace tobra {

// Draws windows so that each touches only its own visible part of the screen. DrawWindow lists the
// visible rectangles; with nothing cut it renders in place, otherwise off screen, copying just
// those parts. RedrawRect, DrawWindowClient and BlinkWindow go through it, steered by shared
// globals: screenupdate and clientonly shape a draw, and drawbusy sends a nested one to the queue.
// DrawWindowBuffered repeats the steps to animate a window's appearance, and ScrollWindowRegion
// shifts pixels within visible parts. StartDragImage and EndDragImage bracket a live move, when a
// cached picture replaces rendering.
int32_t screenupdate = 1;
const timagebuffer* BackgroundTexture = nullptr;
int32_t drawbusy = 0;
int32_t clientonly = 0;
int32_t redrawupdate = 1;
int32_t livemovewindow = 0;
int32_t dragrender = 0;

namespace {

void PlainBackground(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (BackgroundTexture != nullptr) TileTexture(x1, y1, x2, y2, BackgroundTexture);
  else bar(x1, y1, x2, y2, BackgroundColor);
}

// A cleared screenupdate holds for one draw only, whichever way the draw
// ends: left cleared by an early exit, the next window would be drawn and
// never shown.
struct tscreenupdatereset {
  ~tscreenupdatereset() { screenupdate = 1; }
};

bool Overlaps(const twinrecord& a, const twinrecord& b) {
  return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

// The visible-rectangle list of w, started only when something cuts it.
struct tvisibility {
  // Coordinates passed to Subtract are relative to this window's top left corner.
  int32_t window;
  bool started = false;
  void Subtract(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const twinrecord& w = windows[window];
    const int32_t width = w.x2 - w.x1 + 1;
    const int32_t height = w.y2 - w.y1 + 1;
    // Rectangles that are empty or miss the window must not start the list, since a started list
    // sends the draw off screen.
    if (x2 < 0 || y2 < 0 || x1 >= width || y1 >= height || x1 > x2 || y1 > y2) return;
    if (!started) {
      ResetVisibleRects(width, height);
      started = true;
    }
    SubtractVisibleRect(x1, y1, x2, y2);
  }
};

// Cuts away what the window may not paint: parts beyond the work area, if asked, and every shown
// window above it.
void SubtractCovering(tvisibility& v, bool outsideworkarea) {
  const twinrecord& w = windows[v.window];
  const int32_t width = w.x2 - w.x1 + 1;
  const int32_t height = w.y2 - w.y1 + 1;
  if (outsideworkarea) {
    // For a maximised window at x1 = -2 and a work area from 0, this removes columns 0 and 1.
    if (w.x1 < workarea.x1) v.Subtract(0, 0, workarea.x1 - w.x1 - 1, height - 1);
    if (w.y1 < workarea.y1) v.Subtract(0, 0, width - 1, workarea.y1 - w.y1 - 1);
    if (w.x2 > workarea.x2) v.Subtract(workarea.x2 - w.x1 + 1, 0, width - 1, height - 1);
    if (w.y2 > workarea.y2) v.Subtract(0, workarea.y2 - w.y1 + 1, width - 1, height - 1);
  }
  for (int32_t i = 1; i <= maxwindows; ++i) {
    if (i == v.window) continue;
    const twinrecord& o = windows[i];
    if (o.inuse == 0 || o.minimised != 0 || o.hidden != 0 || !OnCurrentWorkspace(o)) continue;
    if (!Overlaps(w, o)) continue;
    if (WindowAbove(i, v.window)) v.Subtract(o.x1 - w.x1, o.y1 - w.y1, o.x2 - w.x1, o.y2 - w.y1);
  }
}

// The titleproc edits a copy, so the stored title, which FindWindowTitle compares, stays as it
// was.
std::string ShownTitle(int32_t window) {
  std::string t = windows[window].title;
  if (windows[window].titleproc != nullptr) windows[window].titleproc(window, t);
  return t;
}

// Title tab of DialogStyle 2: the band right of the tab shows the desktop.
void CutTitleTab(tvisibility& v) {
  twinrecord& w = windows[v.window];
  if (DialogStyle != 2 || (w.flags & wffixed) != 0) return;
  std::string measured = "\x07" + ShownTitle(v.window) + "\x06";
  // Measured anew for each draw, as the shown title may change. Once the tab would span the whole
  // window, nothing is cut.
  w.titletabwidth = std::min(TextWidth(measured) + 60, w.x2 - w.x1);
  // The tab is as high as the skin's title image (18 rows without one).
  const int32_t tabheight = Window_Title.image != nullptr ? Window_Title.image->height : 18;
  if (w.titletabwidth < w.x2 - w.x1) v.Subtract(w.titletabwidth + 1, 0, w.x2 - w.x1, tabheight - 1);
}

SDL_Surface* dragimage = nullptr;

void CopySurfaceToTarget(SDL_Surface* from, int32_t x, int32_t y) {
  // SDL_Rect holds 16-bit coordinates, hence the casts.
  SDL_Rect dst{static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
  BlitSurfaceRect(from, nullptr, drawtarget, &dst);
}

}  // namespace

void (*drawbackgroundhook)(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = PlainBackground;

// Clearing the pointer lets this run again without freeing twice, and makes DrawWindow go back to
// rendering.
void ReleaseDragImage() {
  if (dragimage != nullptr) FreeSurface(dragimage);
  dragimage = nullptr;
}

void DrawWindow(int32_t window) {
  const tscreenupdatereset reset;
  if (window < 1 || window > maxwindows) return;
  twinrecord& w = windows[window];
  if (w.inuse == 0 || w.hidden != 0 || w.minimised != 0 || !OnCurrentWorkspace(w)) return;
  if (w.x2 < workarea.x1 || w.x1 > workarea.x2 || w.y2 < workarea.y1 || w.y1 > workarea.y2) return;
  // Enforces the minimum size by moving the right and bottom edges: x1 = 100, x2 = 150 and
  // minwidth 130 give x2 = 229. Collapsed windows are exempt, or they would be widened again at
  // once.
  if ((w.flags & wfresizable) != 0 && w.collapsed == 0) {
    if (w.x2 - w.x1 + 1 < w.minwidth) w.x2 = w.x1 + w.minwidth - 1;
    if (w.y2 - w.y1 + 1 < w.minheight) w.y2 = w.y1 + w.minheight - 1;
  }
  // The visible-rectangle list and the off-screen surface are shared, so a draw requested during
  // another one is queued for FlushWindowRedraws.
  if (drawbusy != 0) {
    QueueWindowRedraw(window);
    return;
  }
  drawbusy = 1;
  tvisibility v{window};
  CutTitleTab(v);
  SubtractCovering(v, true);
  const int32_t width = w.x2 - w.x1 + 1;
  const int32_t height = w.y2 - w.y1 + 1;
  bool offscreen = false;
  if (v.started) {
    // The list was started and nothing is left of it: the window is fully covered, so neither
    // rendering nor afterdrawproc runs.
    if (visiblerectcount == 0) {
      ClearVisibleRects();
      screenupdate = 1;
      drawbusy = 0;
      return;
    }
    offscreen = BeginOffscreen(width, height) != nullptr;
  }
  // Off screen the window is rendered from 0, 0; otherwise directly at its place on the screen.
  const int32_t ox = offscreen ? 0 : w.x1;
  const int32_t oy = offscreen ? 0 : w.y1;
  // During a live move the first draw renders the window and saves it in dragimage; later draws
  // only copy that picture until dragrender is set again.
  if (window == livemovewindow && dragimage != nullptr && dragrender == 0) {
    CopySurfaceToTarget(dragimage, ox, oy);
  } else {
    RenderControls(window, ox, oy, ox + width - 1, oy + height - 1);
    if (window == livemovewindow && dragimage != nullptr) {
      SDL_Rect src{static_cast<Sint16>(ox), static_cast<Sint16>(oy), static_cast<Uint16>(width),
                   static_cast<Uint16>(height)};
      // Taken before the visible parts are copied out, so the off-screen picture is still whole,
      // including what other windows cover.
      BlitSurfaceRect(drawtarget, &src, dragimage, nullptr);
      dragrender = 0;
    }
  }
  if (offscreen) {
    if (clientonly != 0) {
      // Everything outside the client rectangle stays as it is on the screen
      // (nothing at all for a frameless window).
      const trect c = ClientRectOf(window, 0, 0, width - 1, height - 1);
      // Four strips around the client rectangle are cut: above and below over the full width, left
      // and right only beside it.
      SubtractVisibleRect(0, 0, width - 1, c.y1 - 1);
      SubtractVisibleRect(0, c.y1, c.x1 - 1, c.y2);
      SubtractVisibleRect(c.x2 + 1, c.y1, width - 1, c.y2);
      SubtractVisibleRect(0, c.y2 + 1, width - 1, height - 1);
    }
    BlitVisibleRects(w.x1, w.y1);
    EndOffscreen();
  }
  if (v.started) ClearVisibleRects();
  // With screenupdate 0 the caller shows the result itself, usually together with other windows,
  // and afterdrawproc is skipped too.
  if (screenupdate != 0) {
    if (w.afterdrawproc != nullptr) w.afterdrawproc(window);
    if (clientonly != 0) {
      const trect c = ClientRect(window);
      updaterect(c.x1, c.y1, c.x2, c.y2);
    } else {
      updaterect(w.x1, w.y1, w.x2, w.y2);
    }
  }
  screenupdate = 1;
  drawbusy = 0;
}

int32_t WindowAnimation = 0;
int32_t WindowAnimationType = 1;

namespace {

// The caller frees the image. It can be smaller than asked, as the area is clipped, so callers use
// ImageWidth and ImageHeight.
timagebuffer* GrabArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  timagebuffer* image = nullptr;
  MemAlloc(image, ImageBufferSize(x1, y1, x2, y2));
  GetImageClipped(x1, y1, x2, y2, image);
  return image;
}

// One fade step: every pixel of the window's on-screen part becomes
// background + (255 - t) x (window - background) / 255 per component.
void FadeStep(const timagebuffer* back, const timagebuffer* front, int32_t x, int32_t y,
              int32_t t) {
  const int32_t w = ImageWidth(front), h = ImageHeight(front);
  for (int32_t row = 0; row < h; ++row)
    for (int32_t col = 0; col < w; ++col) {
      const size_t offset = (static_cast<size_t>(row) * w + col) * bytesperpixel;
      // Starts at 0 because a pixel may have fewer than four bytes, and memcpy fills only
      // bytesperpixel of them.
      uint32_t b = 0, f = 0;
      std::memcpy(&b, ImagePixels(back) + offset, bytesperpixel);
      std::memcpy(&f, ImagePixels(front) + offset, bytesperpixel);
      int32_t br, bg, bb, fr, fg, fb;
      colortorgb(b, br, bg, bb);
      colortorgb(f, fr, fg, fb);
      // From background 100 to window 200, t = 230 gives 100 + 25 x 100 / 255 = 109 and t = 30
      // gives 188.
      putpixel(x + col, y + row,
               rgbtocolor(br + (255 - t) * (fr - br) / 255, bg + (255 - t) * (fg - bg) / 255,
                          bb + (255 - t) * (fb - bb) / 255));
    }
}

}  // namespace

void DrawWindowBuffered(int32_t window) {
  const tscreenupdatereset reset;
  if (WindowAnimation == 0) {
    DrawWindow(window);
    return;
  }
  if (window < 1 || window > maxwindows || windows[window].inuse == 0) return;
  twinrecord& w = windows[window];
  if (!OnCurrentWorkspace(w) || w.hidden != 0 || w.minimised != 0) return;
  // Stays set through the animation, so DrawWindow calls made meanwhile are queued.
  drawbusy = 1;
  tvisibility v{window};
  CutTitleTab(v);
  // A fixed window, such as a pop-up menu, may also paint outside the work area; others are cut at
  // its edges.
  SubtractCovering(v, (w.flags & wffixed) == 0);
  const int32_t width = w.x2 - w.x1 + 1, height = w.y2 - w.y1 + 1;
  const int32_t sx = std::max(w.x1, 0), sy = std::max(w.y1, 0);
  // Grabbed before rendering, which replaces the background in the draw target.
  timagebuffer* background = WindowAnimationType == 2 ? GrabArea(w.x1, w.y1, w.x2, w.y2) : nullptr;
  const bool offscreen = v.started && BeginOffscreen(width, height) != nullptr;
  const int32_t ox = offscreen ? 0 : w.x1, oy = offscreen ? 0 : w.y1;
  RenderControls(window, ox, oy, ox + width - 1, oy + height - 1);
  if (offscreen) {
    BlitVisibleRects(w.x1, w.y1);
    EndOffscreen();
  }
  if (v.started) ClearVisibleRects();
  // Nothing has been shown yet: this picks up the finished picture, with any windows above already
  // in place, for the animation to reveal.
  timagebuffer* image = GrabArea(w.x1, w.y1, w.x2, w.y2);
  if (WindowAnimationType == 1) {
    updaterect(w.x1, w.y1, w.x2, w.y1 + 20);
    PushClip(w.x1, w.y1 + 21, w.x2, w.y2);
    // The title's 21 rows are shown at once and the rest slides down beneath them, clipped. At
    // first only the image's bottom row shows, at w.y1 + 21. A height of 221 takes 25 steps and
    // stops 7 rows short; the putimage after the animation sets the exact place.
    int32_t y = w.y1 + 22 - height;
    for (int32_t step = 0; step < (height - 21) / 8; ++step, y += 8) {
      putimage(sx, y, image);
      updaterect(sx, y, sx + ImageWidth(image) - 1, y + ImageHeight(image) - 1);
    }
    // The fade reads both images at the same offsets, so they must have equal widths.
    PopClip();
  } else if (WindowAnimationType == 2 && background != nullptr &&
             ImageWidth(background) == ImageWidth(image)) {
    for (int32_t t : {230, 180, 130, 80, 30}) {
      FadeStep(background, image, sx, sy, t);
      updaterect(w.x1, w.y1, w.x2, w.y2);
    }
  }
  putimage(sx, sy, image);
  updaterect(w.x1, w.y1, w.x2, w.y2);
  MemFree(image);
  MemFree(background);
  screenupdate = 1;
  drawbusy = 0;
}

void DrawWindowClient(int32_t window) {
  // Holds for this call only: if DrawWindow queues the window because a drawing is under way, the
  // later redraw covers the whole window.
  clientonly = 1;
  DrawWindow(window);
  clientonly = 0;
}

void RedrawRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (x2 < workarea.x1 || x1 > workarea.x2 || y2 < workarea.y1 || y1 > workarea.y2) return;
  x1 = std::max(x1, workarea.x1);
  y1 = std::max(y1, workarea.y1);
  x2 = std::min(x2, workarea.x2);
  y2 = std::min(y2, workarea.y2);
  // The clip covers the background alone; the windows after it are limited by their own visible
  // rectangles.
  PushClip(x1, y1, x2, y2);
  drawbackgroundhook(x1, y1, x2, y2);
  PopClip();
  // Slot order is enough here, not stacking order, because DrawWindow leaves out whatever lies
  // above each window.
  for (int32_t i = 1; i <= maxwindows; ++i) {
    const twinrecord& w = windows[i];
    if (w.inuse == 0 || w.minimised != 0 || w.hidden != 0 || !OnCurrentWorkspace(w)) continue;
    if (w.x1 > x2 || w.x2 < x1 || w.y1 > y2 || w.y2 < y1) continue;
    // Cleared inside the loop, since DrawWindow sets it to 1 each time. The area is then shown
    // once at the end, without flicker from the bare background.
    screenupdate = 0;
    DrawWindow(i);
  }
  // With redrawupdate 0 the result stays in the draw target and showing it is left to the caller.
  if (redrawupdate != 0) updaterect(x1, y1, x2, y2);
}

void RedrawWorkArea() { RedrawRect(workarea.x1, workarea.y1, workarea.x2, workarea.y2); }

// Draws the window twice in the opposite activation state: an active one as inactive, any other as
// active. The waits hold up the calling thread for about 150 ms.
void BlinkWindow(int32_t window) {
  const int32_t saved = activewindow;
  for (int32_t pass = 0; pass < 2; ++pass) {
    if (pass == 1) DelayMs(50);
    activewindow = window == saved ? 0 : window;
    DrawWindow(window);
    DelayMs(50);
    activewindow = saved;
    DrawWindow(window);
  }
  activewindow = saved;
}

void ScrollWindowRegion(int32_t window, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx,
                        int32_t dy, trepaintproc repaint) {
  if (window < 1 || window > maxwindows || windows[window].inuse == 0 || x2 < x1 || y2 < y1) return;
  const int32_t width = x2 - x1 + 1, height = y2 - y1 + 1;
  ResetVisibleRects(width, height);
  auto cut = [&](int32_t a1, int32_t b1, int32_t a2, int32_t b2) {
    // The list is relative to the scrolled region, not to the window.
    SubtractVisibleRect(a1 - x1, b1 - y1, a2 - x1, b2 - y1);
  };
  cut(x1, y1, workarea.x1 - 1, y2);
  cut(x1, y1, x2, workarea.y1 - 1);
  cut(workarea.x2 + 1, y1, x2, y2);
  cut(x1, workarea.y2 + 1, x2, y2);
  for (int32_t i = 1; i <= maxwindows; ++i) {
    const twinrecord& o = windows[i];
    if (i == window || o.inuse == 0 || o.minimised != 0 || o.hidden != 0 || !OnCurrentWorkspace(o))
      continue;
    if (WindowAbove(i, window)) cut(o.x1, o.y1, o.x2, o.y2);
  }
  // Copied out and the shared list cleared before repaint runs, so a repaint that needs the list
  // can use it.
  std::vector<tcliprect> parts(visiblerects, visiblerects + visiblerectcount);
  ClearVisibleRects();
  auto paint = [&](int32_t a1, int32_t b1, int32_t a2, int32_t b2) {
    if (a1 <= a2 && b1 <= b2 && repaint != nullptr) repaint(window, x1, y1, x2, y2, a1, b1, a2, b2);
  };
  for (const tcliprect& local : parts) {
    const tcliprect v{local.x1 + x1, local.y1 + y1, local.x2 + x1, local.y2 + y1};
    const tcliprect m{v.x1 + dx, v.y1 + dy, v.x2 + dx, v.y2 + dy};
    // The overlap of a part with its moved self is what can be copied without leaving the part.
    // Rows 100 to 199 moved by dy = -10 give 100 to 189, copied from 110 to 199, and rows 190 to
    // 199 are painted anew.
    const tcliprect o{std::max(v.x1, m.x1), std::max(v.y1, m.y1), std::min(v.x2, m.x2),
                      std::min(v.y2, m.y2)};
    // Moved by its full size or more, the part keeps nothing that could be copied.
    if (o.x1 > o.x2 || o.y1 > o.y2) {
      paint(v.x1, v.y1, v.x2, v.y2);
    } else {
      // Copied through a buffer: source and destination overlap.
      timagebuffer* moved = nullptr;
      MemAlloc(moved, ImageBufferSize(o.x1 - dx, o.y1 - dy, o.x2 - dx, o.y2 - dy));
      GetImageClipped(o.x1 - dx, o.y1 - dy, o.x2 - dx, o.y2 - dy, moved);
      putimage(o.x1, o.y1, moved);
      MemFree(moved);
      // The strips above and below span the part's width, those at the sides only the copied rows,
      // so no pixel is painted twice; paint drops the empty ones.
      paint(v.x1, v.y1, v.x2, o.y1 - 1);
      paint(v.x1, o.y1, o.x1 - 1, o.y2);
      paint(o.x2 + 1, o.y1, v.x2, o.y2);
      paint(v.x1, o.y2 + 1, v.x2, v.y2);
    }
    updaterect(v.x1, v.y1, v.x2, v.y2);
  }
}

void WindowMovedHook() {}

// The live move's cache of the moved window (DragWindowLive).
void StartDragImage(int32_t window) {
  // The window number must be valid, as it is not checked here. The surface gets the window's
  // present size, so a window that changes size needs a new one.
  ReleaseDragImage();
  const twinrecord& w = windows[window];
  dragimage = CreateSurface(w.x2 - w.x1 + 1, w.y2 - w.y1 + 1);
  livemovewindow = window;
  // Makes the next DrawWindow of this window render it once and fill the new surface.
  dragrender = 1;
}

void EndDragImage() {
  ReleaseDragImage();
  livemovewindow = 0;
  dragrender = 0;
}

}  // namespace tobra
