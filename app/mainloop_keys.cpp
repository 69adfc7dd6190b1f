// The main loop's keyboard: message boxes and dialog buttons first, then
// the desktop keys, the active window's own key table, and the global
// shortcut table; the tool letters and their mode cycles are the tool
// table's (tools/toolsettings.h).
#include <SDL/SDL.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "app/mainloop.h"
#include "app/menus_file.h"
#include "app/menus_table.h"
#include "app/program.h"
#include "app/startup_steps.h"
#include "commands/zoom.h"
#include "system/tob_sys.h"
#include "image/history.h"
#include "image/image.h"
#include "image/render.h"
#include "platform/core/os_log.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "tools/toolsettings.h"
#include "toolkit/arrange.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/menubar.h"

namespace tobra {

namespace {

// Modifier bits of a shortcut.
enum : uint8_t { mA = 1, mC = 2, mS = 4, mAll = 7 };

// Folds SDL's modifier state into the three bits the table compares. KMOD_ALT, KMOD_CTRL and
// KMOD_SHIFT each cover the left and the right key, and the lock keys are dropped, so left Ctrl
// with Num Lock on gives 2, the same as right Ctrl alone.
uint8_t ModBits(int32_t sdl) {
  return static_cast<uint8_t>(((sdl & KMOD_ALT) ? mA : 0) | ((sdl & KMOD_CTRL) ? mC : 0) |
                              ((sdl & KMOD_SHIFT) ? mS : 0));
}

// The range is tested before the slot is read: window numbers start at 1, and 0 stands for no
// window, as when activewindow is cleared.
bool Valid(int32_t w) { return w >= 1 && w <= maxwindows && windows[w].inuse != 0; }

void Act(const char* name, int32_t argument = 0) { RunAppCommand(name, argument); }

// ---- Conditions ----
bool Always() { return true; }
bool HasImage() { return activeimage != 0; }
// Conditions that read an array by activeimage test it for 0 first, so no image's slot is looked
// at when none is active.
bool ImageSelection() { return activeimage != 0 && images[activeimage].hasselection != 0; }
bool ImageHistory() { return activeimage != 0 && histories[activeimage].count > 0; }
// Layer 1 is the lowest, so merging into the layer below needs a current layer of 2 or more.
bool LayerAboveOne() { return activeimage != 0 && images[activeimage].currentlayer > 1; }
bool RepeatableEffect() { return activeimage != 0 && loopconditionhook("LastEffectReady"); }
bool PreviousSelection() { return activeimage != 0 && previousselections[activeimage].valid != 0; }
bool ClipboardFull() { return loopconditionhook("InternalClipboard"); }
bool ImageClipboard() { return activeimage != 0 && ClipboardFull(); }
bool LayersWindowOpen() { return loopconditionhook("LayersWindow"); }
bool LayersPage() { return activeimage != 0 && loopconditionhook("LayersPage"); }
bool QuickZoomOpen() { return loopconditionhook("QuickZoomWindow"); }
// Ctrl+K has two rows and the table goes on after a match. Excluding the open quick zoom window
// here keeps the second row from toggling the lock again after the first.
bool ZoomPageShown() {
  return !QuickZoomOpen() && ActiveTool == 14 && loopconditionhook("ToolOptionsZoomPage");
}

// ---- Actions ----
void Toggle(int32_t& flag) {
  flag = flag ? 0 : 1;
  RedrawWorkArea();
}

// Zooms by key are at the view's centre.
void ZoomCentre(int32_t step) { Act("SetImageZoom", ZoomRequest(step, zoomstep | zoomatcentre)); }

// Steps one layer or, in an animation, one frame. A step past either end does nothing: on layer 3
// of 3, a step of 1 gives 4 and is dropped. Callers need an active image, which the HasImage rows
// ensure.
void StepLayer(int32_t step) {
  timage& img = images[activeimage];
  if (img.animation) {
    Act(step > 0 ? "GoToNextFrame" : "GoToPreviousFrame", activeimage);
    return;
  }
  const int32_t next = img.currentlayer + step;
  if (next >= 1 && next <= img.layercount) {
    img.currentlayer = next;
    // Set only when the layer really moved; the outer turn that follows the key then refreshes the
    // Layers panel and takes activelayer from currentlayer.
    LayersChanged = 1;
  }
}

void Plus(int32_t, uint8_t mods) {
  if (mods & mC) ZoomCentre(2);
  else StepLayer(1);
}

void Minus(int32_t, uint8_t mods) {
  if (mods & mC) ZoomCentre(-2);
  else StepLayer(-1);
}

// The arrows with the Move and Selection tools move; with any other tool
// they scroll the view.
void Arrow(int32_t key, uint8_t mods) {
  const int32_t dx = key == SDLK_LEFT ? -1 : key == SDLK_RIGHT ? 1 : 0;
  const int32_t dy = key == SDLK_UP ? -1 : key == SDLK_DOWN ? 1 : 0;
  const int32_t amount = (mods & mS) ? 10 : 1;
  if (ActiveTool == 1) {
    // One number carries both direction and distance: left -1, right 1, up -2, down 2, times ten
    // with Shift, so Shift+Up sends -20. A single key sets only one of dx and dy, so the two never
    // mix.
    Act("movelayer", (dx + 2 * dy) * amount);
    return;
  }
  if (ActiveTool == 3) {
    Act("NudgeSelection", (dx + 2 * dy) * amount);
    return;
  }
  timage& img = images[activeimage];
  const int32_t w = img.window;
  // An axis with a scroll range moves its position, held within 0..range: at 95 of 100, a move of
  // 20 ends at 100. An axis without one shifts the window's own offset instead, with no limit. The
  // axis the key does not concern is left alone, not even clamped.
  auto scroll = [&](int32_t d, int32_t& pos, int32_t range, int32_t& offset) {
    if (d == 0) return;
    if (range > 0) pos = std::clamp(pos + d * ImageMoveValue, 0, range);
    else offset += d * ImageMoveValue;
  };
  // Takes the offset when the image has no valid window, so that no window slot outside the range
  // is written.
  int32_t spare = 0;
  scroll(dx, img.scrollx, img.maxscrollx, Valid(w) ? windows[w].scrollx : spare);
  scroll(dy, img.scrolly, img.maxscrolly, Valid(w) ? windows[w].scrolly : spare);
  if (Valid(w)) DrawWindowClient(w);
}

void MinimiseAll(int32_t, uint8_t) { MinimiseDocumentWindows(); }

void HidePanels(int32_t, uint8_t) { ToggleToolWindows(); }

void Delete(int32_t, uint8_t) {
  const timage& img = images[activeimage];
  // The lowest layer and every animation frame send 2, the layers above send 3; the comparison and
  // the animation test together decide the choice.
  Act("apply_fillwith", img.currentlayer == 1 || img.animation ? 2 : 3);
}

void QuickZoomLock(int32_t, uint8_t) { Act("ToggleQuickZoomLock", 0); }

// Its rows hold without an image, so the brush can be resized at any time; the layer move under
// Shift therefore tests for an image itself, and for a second layer to move past.
void BrushKey(int32_t key, uint8_t mods) {
  const bool open = key == SDLK_LEFTBRACKET;
  if (!(mods & mS)) Act("ChangeBrushSize", open ? -5 : 5);
  else if (activeimage != 0 && images[activeimage].layercount > 1)
    Act(open ? "MoveLayerToFront" : "MoveLayerToBack", activeimage);
}

void Pressure(int32_t key, uint8_t) {
  // The digit must be stored first, as the redraw below passes the BrushPressure that results. The
  // row limits key to '0'..'9', so the value handed over is 0..9.
  PressureFromDigitKey(key - '0');
  Act("RedrawToolOptions", BrushPressure);
}

// The palette has 13 rows of 2 columns of 24 pixels: a letter presses its
// tool's cell.
void ClickToolIcon(int32_t tool) {
  const int32_t column = (tool - 1) % 2, row = (tool - 1) / 2;
  Act("clickedicon", tool);
  // What the tool palette's click does once it exists: select the tool.
  (void)column;
  (void)row;
  // Assigned after the command, which therefore starts while ActiveTool still names the tool being
  // left.
  ActiveTool = tool;
}

// The first press of a letter selects its tool, a further press steps that tool's mode. The row
// matches every unmodified letter, so one without a tool gives 0 and is ignored.
void ToolLetter(int32_t key, uint8_t) {
  const int32_t tool = ToolOfLetter(key);
  if (tool == 0) return;
  if (tool != ActiveTool) {
    ClickToolIcon(tool);
    return;
  }
  StepToolSubMode(tool);
  Act("RedrawToolPalette", tool);
}

using tkeyproc2 = void (*)(int32_t key, uint8_t mods);
using tcondition = bool (*)();

// What a key runs: a procedure of its own, or a command of the table by
// name with its argument.
struct tkeyaction {
  tkeyproc2 proc = nullptr;
  const char* command = nullptr;
  int32_t argument = 0;
  // The plus turns a lambda into a plain function pointer, which works only for one without
  // captures; a row's lambda must get what it needs from the key, the modifiers and globals.
  template <class F>
  constexpr tkeyaction(F f) : proc(+f) {}
  // The argument is fixed when the table is built. A value known only when the key is pressed,
  // such as the activeimage to save, needs a procedure row.
  constexpr tkeyaction(const char* name, int32_t arg) : command(name), argument(arg) {}
};

// One row of the table. The key range includes both ends, so ranges rely on consecutive key codes,
// as for the digits or F1 to F10.
struct tshortcut {
  int32_t keylow, keyhigh;
  // Need mC with tested mAll means Ctrl alone, with tested mC Ctrl plus anything; 0 with mAll
  // means no modifier, 0 with 0 whatever is held. A bit in need that is absent from tested would
  // keep the row from ever matching.
  uint8_t need, tested;  // (modifiers & tested) == need
  tcondition condition;
  tkeyaction action;
  bool outer;  // ends the key's handling
};

// Commands named in the command table.
#define NAMED(name, arg) tkeyaction(name, arg)

// Rows are tried from top to bottom and a match does not end the search unless its last field is
// true, so one key can run several: Alt+1 goes to the menu hotkeys and then to the recent files. A
// new row must be checked against all others its key and modifiers can meet.
const tshortcut shortcuts[] = {
    {1, 65535, mA, mAll, Always, [](int32_t k, uint8_t) { OpenMenuByHotkey(k); }, false},
    {SDLK_TAB, SDLK_TAB, mS, mAll, Always, [](int32_t, uint8_t) { PreviousWindow(); }, false},
    {SDLK_F1, SDLK_F10, mS, mAll, Always,
     [](int32_t k, uint8_t) {
       // F1 gives workspace 1 and F10 gives 10. The row ends the search, or Shift+F6 would switch
       // to workspace 6 and then also open the effect explorer, whose row accepts any modifiers.
       SwitchWorkspace(k - SDLK_F1 + 1);
       RedrawWorkArea();
     },
     true},
    {'1', '9', mA, mAll, Always, [](int32_t k, uint8_t) { Act("OpenRecentFile", k - '0'); }, false},
    {'0', '9', mS, mAll, LayersWindowOpen,
     [](int32_t k, uint8_t) { Act("LayersOpacity", k == '0' ? 100 : (k - '0') * 10); }, false},
    {SDLK_SPACE, SDLK_SPACE, mS, mAll, Always, [](int32_t, uint8_t) { RadialMenu(); }, false},
    {'g', 'g', mC, mAll, Always, [](int32_t, uint8_t) { Toggle(ShowGrid); }, false},
    {'j', 'j', mC, mAll, Always, [](int32_t, uint8_t) { Toggle(ShowGuides); }, false},
    {'r', 'r', mC, mAll, Always, [](int32_t, uint8_t) { Toggle(ShowRuler); }, false},
    {SDLK_F1, SDLK_F1, mC, mAll, Always, NAMED("assistant_openpage index", 0), false},
    {'e', 'e', mC | mA, mAll, Always, [](int32_t, uint8_t) { Toggle(ShowSlices); }, false},
    {'m', 'm', mC | mA, mAll, Always, [](int32_t, uint8_t) { Toggle(ShowMaps); }, false},
    {SDLK_TAB, SDLK_TAB, 0, mAll, Always, [](int32_t, uint8_t) { NextWindow(); }, false},
    {SDLK_SPACE, SDLK_SPACE, 0, mAll, Always,
     [](int32_t, uint8_t) {
       int32_t x, y;
       GetMousePos(x, y);
       const int32_t w = WindowAtPoint(x, y);
       // Panning goes to the image under the pointer, which need not be the active one; a window
       // that holds no image fails the range test.
       if (w != 0 && windows[w].image >= 1 && windows[w].image <= maximages)
         Act("PanView", windows[w].image);
     },
     false},
    {'x', 'x', 0, mAll, Always, NAMED("SwapColors", 0), false},
    {SDLK_F1, SDLK_F1, 0, mAll, Always, NAMED("assistant_openpage help", 0), false},
    {SDLK_F5, SDLK_F5, 0, mAll, Always, NAMED("browse_images", 0), false},
    {SDLK_F10, SDLK_F10, 0, mAll, Always, MinimiseAll, false},
    {SDLK_F11, SDLK_F11, 0, mAll, Always, HidePanels, false},
    {SDLK_F12, SDLK_F12, 0, mAll, Always, [](int32_t, uint8_t) { ToggleFullscreen(); }, false},
    {SDLK_UP, SDLK_LEFT, 0, 0, HasImage, Arrow, false},
    {'0', '0', mC | mA, mC | mA, HasImage,
     [](int32_t, uint8_t) { Act("SetImageZoom", ZoomRequest(0, zoomatcentre)); }, false},
    {'f', 'f', mC, mC, RepeatableEffect, NAMED("runeffect", 0), false},
    {SDLK_DELETE, SDLK_DELETE, 0, 0, HasImage, Delete, false},
    {SDLK_F6, SDLK_F6, 0, 0, HasImage, NAMED("tobra_effect_explorer", 1), false},
    {SDLK_SPACE, SDLK_SPACE, mC, mAll, HasImage,
     NAMED("SetImageZoom", ZoomRequest(2, zoomstep | zoomtooldrag)), false},
    {SDLK_COMMA, SDLK_COMMA, mC, mAll, HasImage, NAMED("fillimagewith", 1), false},
    {SDLK_PERIOD, SDLK_PERIOD, mC, mAll, HasImage, NAMED("fillimagewith", 2), false},
    {'0', '4', mC, mAll, HasImage, [](int32_t k, uint8_t) { Act("fillimagewith", 7 + k - '0'); },
     false},
    {'a', 'a', mC, mAll, HasImage, NAMED("selectall", 0), false},
    {'b', 'b', mC, mAll, HasImage, NAMED("image_adjust_balance", 0), false},
    {'c', 'c', mC, mAll, ImageSelection, NAMED("clipboard_copy", 0), false},
    {'d', 'd', mC, mAll, ImageSelection, NAMED("Deselect", 0), false},
    {'e', 'e', mC, mAll, LayerAboveOne, NAMED("MergeLayerIntoBelow", argactiveimage), false},
    {'h', 'h', mC, mAll, ImageHistory, NAMED("view_undo_history", 0), false},
    {'i', 'i', mC, mAll, HasImage, NAMED("image_adjust_invert", 0), false},
    {'l', 'l', mC, mAll, HasImage, NAMED("image_adjust_levels", 0), false},
    {'m', 'm', mC, mAll, HasImage, NAMED("image_adjust_curves", 0), false},
    {'n', 'n', mC, mAll, Always, NAMED("image_new", 0), false},
    {'o', 'o', mC, mAll, Always, [](int32_t, uint8_t) { OpenImageHook(true, true, true, ""); },
     false},
    {'p', 'p', mC, mAll, HasImage, NAMED("print_image", argactiveimage), false},
    {'s', 's', mC, mAll, HasImage, [](int32_t, uint8_t) { SaveImageHook(activeimage, 0, 0); },
     false},
    {'t', 't', mC, mAll, HasImage, NAMED("RepeatLastAction", argactiveimage), false},
    {'u', 'u', mC, mAll, HasImage, NAMED("image_adjust_hue", 0), false},
    {'v', 'v', mC, mAll, ImageClipboard, NAMED("clipboard_paste", 0), false},
    {'w', 'w', mC, mAll, HasImage,
     [](int32_t, uint8_t) {
       // CloseImageWindow takes no argument, so the window is named through these two globals
       // first, as the loop does before it calls a window's procedure.
       dispatchwindow = closedwindow = images[activeimage].window;
       CloseImageWindow();
     },
     false},
    {'x', 'x', mC, mAll, ImageSelection, NAMED("clipboard_copy", 1), false},
    {'z', 'z', mC, mAll, ImageHistory, [](int32_t, uint8_t) { UndoLastStep(activeimage); }, false},
    {SDLK_SPACE, SDLK_SPACE, mC | mA, mAll, HasImage, NAMED("ZoomOutAtPointer", 0), false},
    {'c', 'c', mC | mA, mAll, HasImage, NAMED("image_size canvas", argactiveimage), false},
    {'i', 'i', mC | mA, mAll, HasImage, NAMED("image_size", argactiveimage), false},
    {SDLK_COMMA, SDLK_COMMA, mC | mA, mAll, HasImage, NAMED("fillimagewith keep", 1), false},
    {SDLK_PERIOD, SDLK_PERIOD, mC | mA, mAll, HasImage, NAMED("fillimagewith keep", 2), false},
    {'d', 'd', mC | mS, mAll, PreviousSelection, NAMED("Reselect", 0), false},
    {'e', 'e', mC | mS, mAll, HasImage, NAMED("flattenlayers", 1), false},
    {'i', 'i', mC | mS, mAll, ImageSelection, NAMED("invertselection", 0), false},
    {'l', 'l', mC | mS, mAll, HasImage, NAMED("image_adjust_autobalance", 0), false},
    {'n', 'n', mC | mS, mAll, HasImage, NAMED("newlayer_real", 1), false},
    {'s', 's', mC | mS, mAll, HasImage, [](int32_t, uint8_t) { SaveImageHook(activeimage, 1, 0); },
     false},
    {'u', 'u', mC | mS, mAll, HasImage, NAMED("image_adjust_desaturate", 0), false},
    {'w', 'w', mC | mS, mAll, Always, [](int32_t, uint8_t) { CloseAllImages(); }, false},
    {SDLK_KP_MINUS, SDLK_KP_MINUS, mS, mAll, LayersPage, NAMED("StepBlendMode", -1), true},
    {SDLK_KP_PLUS, SDLK_KP_PLUS, mS, mAll, LayersPage, NAMED("StepBlendMode", 1), true},
    {SDLK_BACKSPACE, SDLK_BACKSPACE, mC, mC, HasImage, NAMED("fillimagewith", 3), false},
    {SDLK_PLUS, SDLK_PLUS, 0, 0, HasImage, Plus, false},
    {SDLK_MINUS, SDLK_MINUS, 0, 0, HasImage, Minus, false},
    {SDLK_KP_MINUS, SDLK_KP_MINUS, 0, 0, HasImage, Minus, false},
    {SDLK_EQUALS, SDLK_EQUALS, mC, mC, HasImage, [](int32_t, uint8_t) { ZoomCentre(2); }, false},
    {SDLK_KP_PLUS, SDLK_KP_PLUS, 0, 0, HasImage, Plus, false},
    {SDLK_LEFTBRACKET, SDLK_LEFTBRACKET, 0, 0, Always, BrushKey, false},
    {SDLK_RIGHTBRACKET, SDLK_RIGHTBRACKET, 0, 0, Always, BrushKey, false},
    {'c', 'c', mC | mS, mC | mS, HasImage, NAMED("clipboard_copy merged", 1), false},
    {'e', 'e', mS, mS, ClipboardFull, NAMED("ExportClipboard", 0), false},
    {'k', 'k', mC, mC, QuickZoomOpen, QuickZoomLock, false},
    {'k', 'k', mC, mAll, ZoomPageShown, QuickZoomLock, false},
    {'y', 'y', mS, mS, Always, NAMED("ImportSystemClipboard", 0), false},
    {'a', 'z', 0, mAll, Always, ToolLetter, false},
    {'0', '9', 0, mAll, Always, Pressure, false},
};

#undef NAMED

bool IsMessageBox(int32_t w) { return Valid(w) && windows[w].closeproc == MessageClose; }

}  // namespace

// Lists only the commands named directly in rows. Those run from inside a procedure, such as
// PanView, are absent, and a command used by several rows, such as fillimagewith, is repeated.
std::vector<std::string> KeyCommandNames() {
  std::vector<std::string> names;
  for (const tshortcut& s : shortcuts)
    if (s.action.command != nullptr) names.emplace_back(s.action.command);
  return names;
}

// The end of the hook's chain: a name nobody answers is false, so its rows stay off. It also keeps
// the hook from starting as null, which the conditions above call without a test.
bool DefaultLoopCondition(std::string_view) { return false; }
bool (*loopconditionhook)(std::string_view name) = DefaultLoopCondition;

// Characters the table names that a layout may put on a shifted key ("+"
// is Shift+= on a US keyboard, which reports the "=" key with Shift): a key
// that types one of them counts as that character, the Shift that typed it
// not tested.
constexpr int32_t typedkeys[] = {SDLK_PLUS};

// Tries the takers of a key in a fixed order, and each that accepts it returns before the next
// sees it; only a quit that goes through gives loopquit. A key that reaches the end has run every
// matching table row.
tloopnext HandleKey(int32_t key, int32_t sdlmods, int32_t character) {
  for (const int32_t k : typedkeys)
    if (character == k && key != k && key != SDLK_KP_PLUS) {
      // On a US keyboard Shift and "=" arrive as the "=" key with the character "+", and go on as
      // SDLK_PLUS without Shift. The keypad's plus keeps its own code and its Shift, which the
      // blend mode row needs.
      key = k;
      sdlmods &= ~KMOD_SHIFT;
    }
  // Taken after the rewrite above, so a Shift that only typed the character no longer counts.
  const uint8_t mods = ModBits(sdlmods);
  Act("EraseBrushCursor");
  Act("EraseCloneSourceMark");
  // Return first closes the newest message box.
  if (key == SDLK_RETURN) {
    for (int32_t w = maxwindows; w >= 1; --w)
      if (IsMessageBox(w)) {
        // Only one box is closed per press, the one in the highest slot, and it need not be the
        // active window.
        dispatchwindow = closedwindow = w;
        MessageClose();
        break;
      }
  }
  // Read after a message box may have been closed, so the steps below work with the window that is
  // active then.
  const int32_t a = activewindow;
  // Dialog keys: the default button, Escape, and the focus between buttons.
  if (Valid(a) && !(windows[a].flags & wftoplayer) && !(windows[a].flags & wfnodefault)) {
    const bool enter = key == SDLK_RETURN || key == SDLK_KP_ENTER;
    // Enter counts only when the window has a button to press and Ctrl is up; Escape, Left and
    // Right count in any case. A key taken here never reaches the table, so an arrow that moves
    // the focus does not scroll a view too.
    const bool dialogkey = (enter && windows[a].buttoncount > 0 && !(mods & mC)) ||
                           key == SDLK_ESCAPE || key == SDLK_RIGHT || key == SDLK_LEFT;
    if (dialogkey && windows[a].keyproc == nullptr) {
      DispatchWindowKey(a, key);
      return loopouter;
    }
    // A window with keys of its own closes with Escape all the same, unless
    // its key table takes Escape.
    if (key == SDLK_ESCAPE && DispatchWindowKey(a, key)) return loopouter;
  }
  // Shift+F7 is left out because the table uses it for workspace 7.
  if (key == SDLK_F7 && mods != mS) {
    debuglog("RedrawDesktop. (F7)");
    Act("RedrawDesktop");
    RedrawWorkArea();
    if (screensurface != nullptr) updaterect(0, 0, screenwidth - 1, screenheight - 1);
    return loopouter;
  }
  // Stands before the window's own keys and the modal test, so the program can be left from a
  // modal window as well. The modifiers must match exactly: Ctrl+Shift+Q does not quit.
  if ((mods == mA && (key == 'x' || key == SDLK_F4)) || (mods == mC && key == 'q'))
    return QuitPath() ? loopquit : loopouter;
  if (Valid(a) && windows[a].keyproc != nullptr && windows[a].keycount > 0) {
    // Stops at 16 entries whatever keycount says. Modifiers are not compared, so a window that
    // lists a letter also takes it with Ctrl, ahead of the global shortcut.
    for (int32_t i = 0; i < windows[a].keycount && i < 16; ++i)
      if (windows[a].keys[i] == key) {
        dispatchwindow = closedwindow = a;
        windows[a].keyproc(a, key);
        return loopouter;
      }
  }
  // A modal window swallows every key left over, so no global shortcut acts behind it.
  if (Valid(a) && (windows[a].flags & wfmodal)) return loopouter;
  // A window whose field has the focus (the chat's input line) takes what
  // is typed over it, not the tools' letters: the field's editor opens and
  // meets the key first.
  if (Valid(a) && windows[a].focusfield != 0 && windows[a].minimised == 0 && character >= 32 &&
      character != 127 && (mods & (mC | mA)) == 0) {
    // Put at the front so that it is read before keys already waiting and the typed order holds.
    // The last field keeps just the low byte: character 0x20AC gives 0xAC.
    keyqueue.insert(keyqueue.begin(),
                    tkey{key, character, sdlmods, static_cast<uint8_t>(character & 255)});
    dispatchwindow = closedwindow = a;
    ClickFocusedField(a);
    return loopouter;
  }
  for (const tshortcut& s : shortcuts) {
    if (key < s.keylow || key > s.keyhigh || (mods & s.tested) != s.need) continue;
    // Asked when the row's turn comes, not once at the start, so it sees what earlier rows for the
    // same key have changed.
    if (!s.condition()) continue;
    if (s.action.proc != nullptr) s.action.proc(key, mods);
    else Act(s.action.command, s.action.argument);
    // Shift with the keypad's minus stops here after stepping the blend mode; otherwise the later
    // row for that key, which ignores modifiers, would step the layer as well.
    if (s.outer) break;
  }
  // Goes back to the outer turn even when no row matched, so the active image, caption and panels
  // are brought up to date after any key.
  return loopouter;
}

}  // namespace tobra
