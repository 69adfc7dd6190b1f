#include "app/mainloop.h"

#include <SDL/SDL.h>

#include <algorithm>
#include <climits>

#include "app/menus_layer.h"
#include "app/menus_table.h"
#include "app/program.h"
#include "app/topbar.h"
#include "app/shutdown.h"
#include "app/startup_steps.h"
#include "commands/backups.h"
#include "helpers/pixel_layouts.h"
#include "image/imageslots.h"
#include "system/tob_sys.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "platform/core/os_time.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "platform/screen/os_shell.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/desktop_hover.h"
#include "toolkit/desktop_statusbar.h"
#include "toolkit/menubar.h"
#include "tools/panning.h"
#include "tools/selectionoutline.h"

namespace tobra {

int32_t activeimage = 0;
int32_t activelayer = 0;
int32_t LastActiveImage = 0;
int32_t panelimage = 0;
int32_t LayersChanged = 0;

namespace {

constexpr const char* r_main_quit_s1 =
    "!There is still one or more effects running.;Please wait or close those images manualy.";
constexpr const char* r_main_drop_s1 = "You cannot drag and drop images while %s window is open.";

void Run(const char* name, int32_t argument = 0) { RunAppCommand(name, argument); }

// The pointer position of the last button test: key and click handling use
// it rather than the live one.
int32_t buttonx = 0, buttony = 0;

// Loops that a handler runs take the presses made in them; what such a loop
// leaves pending is forgotten once the handler returns, so that the main
// loop never takes it for a quick click of its own.
tloopnext Handled(tloopnext next) {
  ForgetButtonPresses();
  return next;
}

bool PressPending() {
  int32_t x = 0, y = 0;
  return PeekButtonPress(1, x, y) || PeekButtonPress(2, x, y) || PeekButtonPress(3, x, y);
}

bool ValidWindow(int32_t w) { return w >= 1 && w <= maxwindows && windows[w].inuse != 0; }

void CallWindowProc(int32_t w, twinproc proc) {
  if (proc == nullptr) return;
  dispatchwindow = closedwindow = w;
  proc();
}

bool AnyEffectRunning() {
  for (int32_t id = 1; id <= maximages; ++id)
    if (ImageVisible(id) && runningeffects[id].running.load() != 0) return true;
  return false;
}

bool AnyImageUnrendered() {
  for (int32_t id = 1; id <= maximages; ++id)
    if (ImageVisible(id) && renderareas[id].done == 0) return true;
  return false;
}

bool InsideWindow(int32_t w, int32_t x, int32_t y) {
  const twinrecord& r = windows[w];
  return x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2;
}

bool ModalActive() { return ValidWindow(activewindow) && (windows[activewindow].flags & wfmodal); }

// The status bar's window list and palette strip, for both buttons.
bool StatusBarClick(int32_t x, int32_t y, bool right) {
  if (screensurface == nullptr) return false;
  const int32_t R = screenwidth - 1, B = screenheight - 1;
  if (y < B - 15 || y > B) return false;
  if (x >= 106 && x <= R - 316) {
    Run("miniwinmenu", right ? 1 : 0);
    return true;
  }
  if (x >= R - 312 && x <= R) {
    Run("PaletteStripClick", right ? 1 : 0);
    return true;
  }
  return false;
}

void LeftButton(int32_t x, int32_t y) {
  if (ValidWindow(activewindow) && (windows[activewindow].flags & wfoutsideclose) &&
      (!InsideWindow(activewindow, x, y) || WindowAtPoint(x, y) != activewindow)) {
    CallWindowProc(activewindow, windows[activewindow].closeproc);
    return;
  }
  for (int32_t w = 1; w <= maxwindows; ++w) {
    const twinrecord& r = windows[w];
    if (r.inuse && (r.flags & wftoplayer) && (r.flags & wfoutsideclose) && !InsideWindow(w, x, y)) {
      CallWindowProc(w, r.closeproc);
      return;
    }
  }
  // The language box at the top bar's right end opens the chooser.
  if (screensurface != nullptr && y >= 1 && y <= 16 &&
      x >= screenwidth - 1 - languageboxwidth + 5 && x <= screenwidth - 1 - 5) {
    Run("language_change");
    return;
  }
  if (!ModalActive()) {
    if (InsideMenuBar(x, y)) {
      MenuBarClick();
      return;
    }
    if (StatusBarClick(x, y, false)) return;
  }
  const int32_t w = WindowAtPoint(x, y);
  if (w != 0) {
    const bool modalother = ModalActive() && activewindow != w;
    if (windows[w].flags & wftoplayer) {
      RaisePanel(w);
      if (modalother) DragWindow(w, true);
      else DispatchWindowClick(w);
    } else if (w == TopmostWindow()) {
      DispatchWindowClick(w);
    } else if (modalother) {
      if (windows[w].blockedclickproc) CallWindowProc(w, windows[w].blockedclickproc);
      else DragWindow(w, true);
    } else {
      ActivateWindow(w);
    }
    return;
  }
  if (ModalActive()) return;
  if (x > workarea.x1 && x < workarea.x2 && y > workarea.y1 && y < workarea.y2) {
    if (DesktopDoubleClick(x, y)) OpenImageHook(true, true, true, "");
  }
}

void RightButton(int32_t x, int32_t y) {
  if (ModalActive() && (windows[activewindow].flags & wfrightclose)) {
    CallWindowProc(activewindow, windows[activewindow].closeproc);
    return;
  }
  if (!ModalActive() && StatusBarClick(x, y, true)) return;
  const int32_t w = WindowAtPoint(x, y);
  if (w != 0 && (windows[w].flags & wfclickthrough) && !ModalActive()) DispatchWindowClick(w);
}

void MiddleButton(int32_t x, int32_t y) {
  const int32_t w = WindowAtPoint(x, y);
  if (w != 0 && windows[w].image >= 1 && windows[w].image <= maximages)
    Run("PanView", windows[w].image);
}

// The wheel over a window: brush size, hardness or zoom over the active
// image's window, the window's own key procedure elsewhere. False when it
// falls through to the keyboard.
bool Wheel(int32_t x, int32_t y) {
  const int32_t w = WindowAtPoint(x, y);
  if (w == 0) return false;
  Run("EraseCloneSourceMark", 0);
  EraseBrushCursor();
  if (activeimage != 0 && w == images[activeimage].window) {
    if (CtrlDown()) Run("ChangeBrushSize", wheeldelta < 0 ? -5 : 5);
    else if (ShiftDown()) Run("ChangeBrushHardness", wheeldelta < 0 ? 5 : -5);
    else Run("SetImageZoom", images[activeimage].zoom + (wheeldelta < 0 ? -2 : 2));
    if ((CtrlDown() || ShiftDown()) && BrushPreview) Run("DrawBrushCursor", 0);
    return true;
  }
  if (windows[w].keyproc != nullptr) {
    dispatchwindow = closedwindow = w;
    windows[w].keyproc(w, wheeldelta < 0 ? -2 : -1);
    return true;
  }
  return false;
}

tloopnext HandleInput() {
  if (quitrequested) {
    quitrequested = 0;
    return Handled(QuitPath() ? loopquit : loopouter);
  }
  // Before the tick's idle return: a drop or font change drained together
  // with a tick (a loaded machine) would otherwise wait for some other
  // event, and only ticks may follow it.
  if (fontschanged) {
    fontschanged = 0;
    message(
        "!System detected font resource change. If you installed new fonts or deleted;some "
        "already present you have to restart Tobra to be able to use new fonts;and to avoid "
        "problems with missing fonts...");
    return Handled(loopinner);
  }
  if (filesdropped) {
    filesdropped = 0;
    OpenDroppedFiles(drophandle);
    return Handled(loopouter);
  }
  if (tickflag) {
    tickflag = 0;
    Run("PollSystemClipboard", 0);
    Run("DrawMarchingAnts", activeimage);
    const bool anybutton = mousebuttons[0] || mousebuttons[1] || mousebuttons[2] || PressPending();
    if (!secondflag && !KeyPending() && !anybutton && wheeldelta == 0) return loopwait;
    if (LayersChanged) return loopouter;
    int32_t swapped = 0;
    for (int32_t i = 0; i < 32 && SwapOutOldestPage(0) != 0; ++i) ++swapped;
    if (swapped > 0) {
      UpdateMemoryStatusText();
      DrawStatusBar();
    }
  }
  if (secondflag) {
    if (!check_bubble_help()) return loopinner;
    tickflag = 0;
  }
  if (displaychanged) {
    displaychanged = 0;
    return loopinner;
  }
  int32_t x = 0, y = 0;
  GetMousePos(x, y);
  if (ValidWindow(activewindow) && windows[activewindow].pointerproc != nullptr &&
      InsideWindow(activewindow, x, y)) {
    dispatchwindow = closedwindow = activewindow;
    windows[activewindow].pointerproc(x - windows[activewindow].x1, y - windows[activewindow].y1);
  }
  if (wheeldelta != 0 && Wheel(x, y)) return Handled(loopwait);
  Run("DrawRulerMarks", 0);
  if (BrushPreview) Run("DrawBrushCursor", 0);
  if (ActiveTool == 5) Run("DrawCloneSourceMark", 0);
  UpdatePointerReadouts(x, y);
  if (KeyPending() || wheeldelta != 0) {
    int32_t symbol = 0, character = 0, modifiers = 0;
    uint8_t charbyte = 0;
    ReadKeyRecord(symbol, character, modifiers, charbyte);
    keymodifiers = modifiers;
    ForgetButtonPresses();  // a click a key simulates is not the last press
    return Handled(HandleKey(symbol, modifiers, character));
  }
  buttonx = x;
  buttony = y;
  // A press is handled where it happened; whatever the handler leaves of it
  // is forgotten, so no later click takes it for its own. A press released
  // within the same drain (a quick click, or a drag faster than the pump) is
  // handled all the same: the pointer is put where the button came up while
  // the handler runs, and given back after unless the handler moved it.
  const auto press = [](int32_t button, int32_t x, int32_t y, void (*handler)(int32_t, int32_t),
                        bool released, int32_t rx, int32_t ry) {
    int32_t px = x, py = y;
    PeekButtonPress(button, px, py);
    if (released) mousex = rx, mousey = ry;
    // The pointer's overlays go before the click draws anything under them.
    EraseBrushCursor();
    EraseCloneSourceMark();
    handler(px, py);
    if (released && mousex == rx && mousey == ry) mousex = x, mousey = y;
    ForgetButtonPresses();
    return loopouter;
  };
  // The presses already in when the buttons are looked at: each look pumps,
  // and a press that comes in meanwhile is the next turn's.
  const uint32_t seen = LastButtonPress();
  if (MouseButtonRepeat(1)) return press(1, x, y, LeftButton, false, 0, 0);
  if (MouseButtonRepeat(3)) return press(3, x, y, RightButton, false, 0, 0);
  if (MouseButtonRepeat(2)) return press(2, x, y, MiddleButton, false, 0, 0);
  int32_t rx = 0, ry = 0;
  if (HoldReleasedPress(1, rx, ry)) return press(1, x, y, LeftButton, true, rx, ry);
  if (HoldReleasedPress(3, rx, ry)) return press(3, x, y, RightButton, true, rx, ry);
  if (HoldReleasedPress(2, rx, ry)) return press(2, x, y, MiddleButton, true, rx, ry);
  if (AltDown() && ValidWindow(activewindow) && windows[activewindow].underlines == 0) {
    windows[activewindow].underlines = 1;
    DrawWindow(activewindow);
    return loopouter;
  }
  // A held press the repeat interval holds back; a quick click that came in
  // during the looks above stays for the next turn, or it would be lost.
  ForgetButtonPressesUpTo(seen);
  if (activeimage != 0) Run("UpdatePointerColorInfo", activeimage);
  else Run("ClearToolReadouts", 0);
  return LayersChanged ? loopouter : loopinner;
}

// The panels go on showing the last active image while a window of no
// image is active above it (a message box, Select color range), as long as
// the image's window is shown and no effect runs on it.
void UpdatePanelImage() {
  if (activeimage != 0) {
    panelimage = activeimage;
    return;
  }
  const int32_t id = panelimage;
  panelimage = 0;
  if (!ValidWindow(activewindow) || windows[activewindow].image != 0) return;
  // The id may be kept from an image since destroyed, its slot now the
  // image browser's loader's.
  if (!ImageVisible(id) || runningeffects[id].running.load() != 0) return;
  const int32_t w = images[id].window;
  if (!ValidWindow(w) || windows[w].image != id || windows[w].minimised ||
      !OnCurrentWorkspace(windows[w]))
    return;
  panelimage = id;
}

}  // namespace

int32_t PanelImageId() { return panelimage; }

void OuterTurn() {
  activeimage = 0;
  activelayer = 0;
  if (ValidWindow(activewindow) &&
      (windows[activewindow].minimised || !OnCurrentWorkspace(windows[activewindow])))
    activewindow = 0;
  if (ValidWindow(activewindow)) {
    const int32_t id = windows[activewindow].image;
    if (id >= 1 && id <= maximages && images[id].inuse && images[id].window == activewindow &&
        runningeffects[id].running.load() == 0)
      activeimage = id;
  }
  UpdatePanelImage();
  if (activeimage != 0) {
    timage& img = images[activeimage];
    debuglog("Activeimage: " + IntToText(activeimage) + ", channels: " + IntToText(img.channels) +
             ", channelsize: " + IntToText(img.channelsize));
    activelayer = img.currentlayer;
    if (img.animation && renderareas[activeimage].shownframe != img.currentlayer) {
      renderareas[activeimage].shownframe = img.currentlayer;
      InvalidateImage(activeimage);
      waitwhilerender(activeimage);
    }
    if (img.colormode == colormodehdr && img.exposure != img.shownexposure) {
      img.shownexposure = img.exposure;
      InvalidateImageArea(activeimage, 0, 0, img.width - 1, img.height - 1, 512);
    }
  }
  Run("PublishTabletView", activeimage);
  Run("OptimizeAutoUpdate", activeimage);
  SetWindowCaption(activeimage != 0 ? std::string(images[activeimage].name) + " - Tobra" : "Tobra");
  Run("BuildSelectionOutline", activeimage);
  Run("DrawMarchingAnts", activeimage);
  UpdateMemoryStatusText();
  DrawStatusBar();
  ShowScreenWarning();
  FlushWindowRedraws();
  const bool layerschanged = LayersChanged || activeimage != LastActiveImage;
  if (layerschanged) {
    LastActiveImage = activeimage;
    if (activeimage != 0) {
      timage& img = images[activeimage];
      const bool nomask =
          img.edittarget == editmask && (activelayer < 1 || !Layer(img, activelayer).maskpresent);
      if (nomask || (img.edittarget == editselection && !img.hasselection))
        img.edittarget = editpixels;
    }
    LayersChanged = 0;
  }
  RefreshLayerPanel(layerschanged);
  if (messagecount > 0) ShowWaitingMessage();
}

int32_t MainLoopRest() {
  if (MarchingAntsShown(activeimage) || SwapOutPending()) return -2;
  // What the ticks do after input: the bubble help of a control the pointer
  // rests on, the clipboard looked at after another program took it.
  const uint64_t now = ClockTicks(), last = LastActivity();
  if (now - last < uint64_t(tickinterval) * 8) return -2;
  const int64_t backup = BackupDueInMs();
  return backup < 0 ? -1 : int32_t(std::min<int64_t>(backup, INT32_MAX));
}

tloopnext MainLoopStep(tloopnext from) {
  if (from == loopouter) OuterTurn();
  if (from == loopouter || from == loopinner) {
    ResetTickFlags();
    Run("UpdateToolCursor", 0);
    TrackMouseHover(true);
  }
  RunBackProcs();
  // A run or render that ended between outer turns (an effect's worker, the
  // renderer) asked for the Layers panel's thumbnails to be shown again.
  RefreshLayerPanel(false);
  FlushWindowRedraws();
  // A quit asked for outside the pump (a key handled in a modal loop, the
  // display-less run) must not wait for the next event to be seen.
  if (quitrequested || AnyEffectRunning() || AnyImageUnrendered()) {
    ProcessPendingMessages();
  } else {
    // Everything is shown: the first wait for input has the time.
    static bool inputmethod = false;
    if (!inputmethod) OpenInputMethod();
    inputmethod = true;
    const int32_t rest = MainLoopRest();
    if (rest == -2) processmessages();
    else ProcessMessagesQuietly(rest);
  }
  return HandleInput();
}

void MainLoop() {
  // SDL's dummy driver shows nothing and delivers no input: a run without a
  // display (the start-up checks) ends once the desktop is set up.
  char driver[32] = {0};
  if (SDL_VideoDriverName(driver, sizeof driver) && std::string(driver) == "dummy") {
    debuglog("No display to show the window on (video driver dummy).");
    quitrequested = 1;
  }
  tloopnext next = loopouter;
  while (next != loopquit) next = MainLoopStep(next);
}

bool QuitPath() {
  if (AnyEffectRunning()) {
    message(r_main_quit_s1);
    return false;
  }
  debuglog("ClosingImages...");
  shutdownflag = 1;
  CloseAllImages();
  // A save's options dialog is open: the quit goes on once it is answered.
  if (shutdownwaitimage != 0) return false;
  if (shutdownflag == 0) {
    debuglog("ShutDown stopped, program continues...");
    debuglog("");
    return false;
  }
  return true;
}

void RequestOrderlyExit() { quitrequested = 1; }

void OpenDroppedFiles(int32_t handle) {
  // A modal window waits for its answer: nothing opens under it.
  if (ModalActive()) {
    std::string title = windows[activewindow].title;
    while (!title.empty() && title.back() == '.') title.pop_back();
    message(FormatMsg1(r_main_drop_s1, "\x07" + title + "\x06"));
    EndFileDrop(handle);
    return;
  }
  const int32_t count = GetDroppedFileCount(handle);
  for (int32_t i = 0; i < count; ++i) {
    std::string name;
    GetDroppedFileName(handle, i, name);
    if (name.empty()) continue;
    debuglog("Loading dropped file " + name);
    OpenImageHook(false, true, true, name);
  }
  EndFileDrop(handle);
}

}  // namespace tobra
