// Click dispatch: the title bar and borders first, then a walk over the
// window's control list that finds the controls under the pointer and runs
// each one's behaviour (bound variables, procedures, the widget loops and
// the field editors), and the active window's keys.
#include "toolkit/dispatch.h"

#include <SDL/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "helpers/colorops.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "toolkit/controlkinds.h"
#include "toolkit/controls.h"
#include "toolkit/fieldedit.h"
#include "toolkit/menus.h"
#include "toolkit/widgets.h"

namespace tobra {

// Zeroed at the start of each pass in DispatchWindowClick. After the pass it holds the 1-based
// record number of the push button that was accepted, or closeboxclicked when CloseAction ran, and
// stays 0 for clicks that only changed a variable.
int32_t clickedcontrol = 0;
// Set once the click has passed the modal test and before any procedure runs, so procedures that
// take no window argument can read it.
int32_t dispatchwindow = 0;
// Written before closeproc is called, because closeproc takes no arguments and would otherwise not
// know which window is closing.
int32_t closedwindow = 0;
// The resolved rectangle of the click area last hit. HitClickAreaKind passes its procedure
// coordinates relative to this rectangle's top left corner.
trect clickarearect;

// Skin areas for SkinnedTitle. An area with all four coordinates 0 counts as absent, see HasArea,
// so a skin need not define every one.
tskinarea Window_CloseRect, Window_MinimizeRect, Window_MaximizeRect, Window_MoveArea,
    Window_ResizeTop, Window_ResizeLeft, Window_ResizeLeftTop, Window_ResizeLeftBottom,
    Window_ResizeRight, Window_ResizeRightTop, Window_ResizeRightBottom, Window_ResizeBottom;
const timagebuffer *Window_CloseClicked = nullptr, *Window_MinimizeClicked = nullptr,
                   *Window_MaximizeClicked = nullptr, *Window_DialogTipClicked = nullptr;
// While this is null, PlainTitle leaves out the tip button altogether, and the buttons after it
// would not be shifted for it.
void (*dialoghelphook)(const std::string& text) = nullptr;

namespace {

// Window numbers run from 1 to maxwindows. The range is tested first so that a bad number never
// indexes the array.
bool InUse(int32_t w) { return w >= 1 && w <= maxwindows && windows[w].inuse != 0; }

// Both ends are inclusive: a box from 5 to 16 is 12 pixels wide.
bool In(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return x >= x1 && x <= x2 && y >= y1 && y <= y2;
}

// Messages are processed inside the loop so that the release can arrive while it waits.
void WaitRelease(int32_t button) {
  while (MouseButton(button)) processmessages();
}

// Takes the next pointer from the list cursor, so calls must follow the order of the fields in the
// record. Swapping two reads mixes up the variables.
template <class T>
T* Ptr() {
  // The list hands out const pointers, but the click procedures write the user's new value through
  // them.
  return const_cast<T*>(static_cast<const T*>(ReadListPointer()));
}

template <class F>
F Proc() {
  // Nothing checks the signature: F must match what this kind of record stores, since the pointer
  // is called as that type.
  return reinterpret_cast<F>(const_cast<void*>(ReadListPointer()));
}

// ---- Title bar and borders -------------------------------------------------

void CloseAction(int32_t window) {
  closedwindow = window;
  clickedcontrol = closeboxclicked;
  // A window with a closeproc is not closed here; that is left to the procedure. The window may
  // therefore still be in use afterwards, or not.
  if (windows[window].closeproc != nullptr) {
    windows[window].closeproc();
  } else {
    int32_t w = window;
    CloseWindow(w);
  }
}

void MinimiseAction(int32_t window) {
  if (windows[window].minimiseproc != nullptr) windows[window].minimiseproc();
  else MinimizeWindow(window);
}

void MaximiseAction(int32_t window) {
  if (!IsWindowMaximised(window)) MaximizeWindow(window);
  else RestoreFromMaximised(window);
}

void MoveAction(int32_t window, int32_t button) {
  // The right button opens the window's menu before moveproc is considered, so a window with its
  // own move procedure still gets the menu.
  if (button == 3) {
    miniwinmenu(true, window, false);
  } else if (windows[window].moveproc != nullptr) {
    windows[window].moveproc();
  } else {
    DragWindow(window, true);
  }
}

// All zero stands for an area that was not set.
bool HasArea(const tskinarea& a) { return a.x1 != 0 || a.y1 != 0 || a.x2 != 0 || a.y2 != 0; }

bool HitArea(int32_t window, int32_t x, int32_t y, const tskinarea& a) {
  return HasArea(a) && HitWindowRect(window, x, y, a.x1, a.y1, a.x2, a.y2);
}

// Each returns true when the press was the title bar's or a border's.
bool SkinnedTitle(int32_t window, int32_t x, int32_t y, int32_t button) {
  // The order matters: buttons are tested before the move area, and the move area before the
  // resize borders, so where areas overlap the earlier test wins.
  const twinrecord& w = windows[window];
  auto press = [&](const tskinarea& a, const timagebuffer* image) {
    return PressWindowButton(window, a.x1, a.y1, a.x2, a.y2, image);
  };
  if ((w.flags & wfclose) != 0 && Window_Close.image != nullptr &&
      HitArea(window, x, y, Window_CloseRect)) {
    // A press that PressWindowButton does not accept runs no action, but true is still returned so
    // that the walk does not treat it as a click on a control.
    if (press(Window_CloseRect, Window_Close.image)) CloseAction(window);
    return true;
  }
  if ((w.flags & wfminimise) != 0 && Window_Minimize.image != nullptr &&
      HitArea(window, x, y, Window_MinimizeRect)) {
    if (press(Window_MinimizeRect, Window_Minimize.image)) MinimiseAction(window);
    return true;
  }
  if ((w.flags & wfmaximise) != 0 && Window_Maximize.image != nullptr &&
      HitArea(window, x, y, Window_MaximizeRect)) {
    if (press(Window_MaximizeRect, Window_Maximize.image)) MaximiseAction(window);
    return true;
  }
  if ((w.flags & wffixed) == 0 && HitArea(window, x, y, Window_MoveArea)) {
    MoveAction(window, button);
    return true;
  }
  // Returning false hands the press on to the control walk.
  if ((w.flags & wfresizable) == 0) return false;
  struct tedge {
    const tskinarea* area;
    bool left, top, right, bottom;  // the edges that follow the pointer
  };
  const tedge edges[] = {
      {&Window_ResizeTop, false, true, false, false},
      {&Window_ResizeLeft, true, false, false, false},
      {&Window_ResizeLeftTop, true, true, false, false},
      {&Window_ResizeLeftBottom, true, false, false, true},
      {&Window_ResizeRight, false, false, true, false},
      {&Window_ResizeRightTop, false, true, true, false},
      {&Window_ResizeRightBottom, false, false, true, true},
      {&Window_ResizeBottom, false, false, false, true},
  };
  // Where areas overlap, the first one hit in table order decides which edges move.
  for (const tedge& e : edges)
    if (HitArea(window, x, y, *e.area)) {
      // DragResizeWindow takes the edges that stay put, so the flags are negated. The left top
      // corner passes false, false, true, true.
      DragResizeWindow(window, true, !e.left, !e.top, !e.right, !e.bottom, false);
      return true;
    }
  return false;
}

bool PlainTitle(int32_t window, int32_t x, int32_t y, int32_t button) {
  const twinrecord& w = windows[window];
  const bool fixed = (w.flags & wffixed) != 0;
  // A collapsed window stacks its buttons upward from the bottom. With y2 = 200, b starts at 195
  // and the close box covers 184 to 195; b then drops to 182 and the minimise box covers 171 to
  // 182. Without a close box the minimise box takes the lower place.
  if (w.collapsed != 0) {
    int32_t b = w.y2 - 5;
    if ((w.flags & wfclose) != 0) {
      if (In(x, y, w.x1 + 5, b - 11, w.x1 + 16, b)) {
        if (PressButton(w.x1 + 5, b - 11, w.x1 + 16, b, Window_CloseClicked)) CloseAction(window);
        return true;
      }
      b -= 13;
    }
    if ((w.flags & wfminimise) != 0) {
      if (In(x, y, w.x1 + 5, b - 11, w.x1 + 16, b)) {
        if (PressButton(w.x1 + 5, b - 11, w.x1 + 16, b, Window_MinimizeClicked))
          MinimiseAction(window);
        return true;
      }
      b -= 13;
    }
    // The strip left over above the buttons moves the window; b has already been moved past each
    // button that is present.
    if (!fixed && In(x, y, w.x1 + 5, w.y1 + 4, w.x1 + 16, b)) {
      MoveAction(window, button);
      return true;
    }
    return false;
  }
  // Right edge of the next title button, which is 12 pixels wide with a 1 pixel gap. With x2 = 300
  // the first covers 284 to 295 and the second 271 to 282.
  int32_t r = w.x2 - 5;
  struct tslot {
    bool present;
    const timagebuffer* pressed;
    void (*action)(int32_t);
  };
  // Listed from right to left. The order has to match the order in which the buttons stand in the
  // title bar, since positions follow from it.
  const tslot slots[] = {
      {(w.flags & wfclose) != 0, Window_CloseClicked, CloseAction},
      {(w.flags & wfmaximise) != 0, Window_MaximizeClicked, MaximiseAction},
      {(w.flags & wfminimise) != 0, Window_MinimizeClicked, MinimiseAction},
      {!w.dialogtip.empty() && dialoghelphook != nullptr, Window_DialogTipClicked,
       [](int32_t win) { dialoghelphook("?" + windows[win].dialogtip); }},
  };
  for (const tslot& s : slots) {
    // An absent button takes no room: r stays where it is and the next button moves into the
    // place.
    if (!s.present) continue;
    if (In(x, y, r - 11, w.y1 + 5, r, w.y1 + 16)) {
      if (PressButton(r - 11, w.y1 + 5, r, w.y1 + 16, s.pressed)) s.action(window);
      // The press is used up even when it was released outside the button.
      return true;
    }
    r -= 13;
  }
  // The move area ends at r, which by now lies left of the last button.
  if (!fixed && In(x, y, w.x1 + 4, w.y1 + 4, r, w.y1 + 17)) {
    MoveAction(window, button);
    return true;
  }
  if ((w.flags & wfresizable) != 0) {
    // The borders are 3 pixels deep. Near a corner two flags are set at once, so a press at x1 +
    // 1, y1 + 1 drags both the left and the top edge.
    const bool left = x <= w.x1 + 2, right = x >= w.x2 - 2;
    const bool top = y <= w.y1 + 2, bottom = y >= w.y2 - 2;
    if (left || right || top || bottom) {
      DragResizeWindow(window, true, !left, !top, !right, !bottom, false);
      return true;
    }
  }
  // The grip works without wfresizable and moves only the right and bottom edges. Its box ends at
  // x2 - 3, just inside the border tested above.
  if ((w.flags & wfgrip) != 0 && In(x, y, w.x2 - 9, w.y2 - 9, w.x2 - 3, w.y2 - 3)) {
    DragResizeWindow(window, true, true, true, false, false, true);
    return true;
  }
  return false;
}

}  // namespace

// ---- The list walk -----------------------------------------------------------

// The walk's state, which every kind's click procedure reads.
struct twalk {
  int32_t window;
  const uint8_t* list;  // the list being walked: a procedure that replaces it ends the walk
  trect client;
  int32_t x, y;
  int32_t button;
  // Counts every record from 1, also tabs, markers and hidden controls, because clickedcontrol
  // reports a position in the list.
  int32_t record = 1;
  // Counts only push buttons that are not hidden, including disabled ones. The number goes to
  // TrackButton.
  int32_t buttons = 0;
  // Counts the edit, integer and float fields that are not hidden. Combo fields are left out, so
  // Tab does not stop at them.
  int32_t fields = 0;
  int32_t tabnumber = 0;
  // Left edge of the next tab, moved on as each tab is passed.
  int32_t tabx = 0;
  // Each flag makes the walk skip records until a matching marker, or for tabs the next tab,
  // changes it.
  bool tabhidden = false, pagehidden = false, subpagehidden = false, sectionclosed = false;
  bool inpane = false, insection = false, lastopen = false;
  // panetop is the y at which the current section's controls begin. It starts above the pane by
  // the scroll position and moves down with each header and each open section.
  int32_t panex1 = 0, panex2 = 0, panetop = 0, sectionheight = 0;
  int32_t* panepos = nullptr;
  int32_t* panerange = nullptr;
  bool link = false;
  int32_t linkwindow = 0;
  // Set once a visible, enabled control or a tab was under the pointer. If it is still false at
  // the end of the walk, the click raises the window.
  bool taken = false;
  int32_t* target;  // keyboard navigation: the field to open next, 0 none
};

namespace {

// Has to be asked after anything that can run program code. A slot that was closed and reused with
// another list also counts as gone, which the inuse test alone would miss.
bool Gone(const twalk& s) { return !InUse(s.window) || windows[s.window].list != s.list; }

void Redraw(const twalk& s) {
  if (!InUse(s.window)) return;
  DrawWindow(s.window);
  // The linked window's number comes from a program variable, so it may be 0 or name a closed
  // window and is checked first.
  if (s.link && InUse(s.linkwindow)) DrawWindow(s.linkwindow);
}

// The arrow button of option lists, combos, colour buttons and grid
// pickers: a press on it that is released outside opens nothing.
bool ArrowRefused(const trect& r, int32_t x, int32_t y) {
  if (DialogStyle == 2) return false;
  // A press elsewhere on the control is not refused, so it opens the list without any tracking of
  // the arrow.
  if (!In(x, y, r.x2 - 15, r.y1 + 2, r.x2 - 2, r.y2 - 2)) return false;
  return !PressButton(r.x2 - 15, r.y1 + 2, r.x2 - 2, r.y2 - 2, nullptr);
}

// Return and Escape in a dialog: a window with buttons that the main loop
// and the modal loops give these keys to.
bool DialogKeys(int32_t window) {
  const twinrecord& w = windows[window];
  // Only the flags are tested here. AfterEdit checks for itself that there is a focused button or
  // a close box to act on.
  return (w.flags & (wftoplayer | wfnodefault)) == 0;
}

// After an editor: the press that ended it is answered, and Enter and
// Escape are handed on to the dialog; next when neither ended it.
tafter AfterEdit(twalk& s) {
  // The press that ended the edit is answered in the same click, also a
  // quick one already released: on OK it presses OK.
  int32_t px = 0, py = 0;
  // The press is only peeked at, so it stays queued for DispatchWindowClick, which takes it before
  // the restarted walk. A press in another window does not restart this one.
  const bool pressed =
      editleftbypress != 0 && PeekButtonPress(1, px, py) && WindowAtPoint(px, py) == s.window;
  // Cleared whatever the outcome, so that the next edit does not see this one's press.
  editleftbypress = 0;
  if (pressed || MouseButton(1)) {
    DrawWindow(s.window);
    return tafter::restart;
  }
  DrawWindow(s.window);
  // Enter ends the edit and then does what Return does in the dialog: it
  // presses the default button. The key goes back to the front of the
  // queue for whoever serves the dialog's keys (the main loop, a modal
  // loop), which the dialog may be opened inside of.
  // Escape likewise cancels the edit and then does what the close box does.
  // The walk goes on as after any edit: the controls after the field (the
  // procedures that take its value) still run before the key is served.
  const twinrecord& w = windows[s.window];
  // Enter is handed on only when a button has the focus, and Escape only when there is a close
  // box. Otherwise the key does no more than end the edit.
  const bool enter = editleftbyenter != 0 && w.focusbutton >= 1 && w.buttoncount >= 1;
  const bool escape = editleftbyescape != 0 && (w.flags & wfclose) != 0;
  editleftbyescape = 0;
  if ((enter || escape) && DialogKeys(s.window)) {
    tkey k;
    k.symbol = enter ? SDLK_RETURN : SDLK_ESCAPE;
    k.character = k.symbol;
    k.charbyte = static_cast<uint8_t>(k.symbol);
    keyqueue.insert(keyqueue.begin(), k);
  }
  return tafter::next;
}

tafter FieldExit(twalk& s, int32_t field) {
  // Must come first, since AfterEdit draws the window and reads its record.
  if (Gone(s)) return tafter::end;
  const tafter after = AfterEdit(s);
  if (after != tafter::next) return after;
  // Read and cleared together, so that one Tab is not answered twice.
  const int32_t request = edittabresult;
  edittabresult = 0;
  // Leaving field 2 forwards sets the target to 3, and the restarted walk counts fields until it
  // reaches the third. A target past the last field matches none, and the dispatch ends.
  if (request == 1) {
    *s.target = field + 1;
    return tafter::restart;
  }
  // Going back from field 1 would give 0, which means no target, so the walk simply goes on.
  if (request == 2 && field - 1 >= 1) {
    *s.target = field - 1;
    return tafter::restart;
  }
  return tafter::next;
}

// This box ends at y1 + 8 and the down arrow's starts at y1 + 9, so no point belongs to both.
bool OnUpArrow(const trect& r, int32_t x, int32_t y) {
  return In(x, y, r.x2 - 8, r.y1 + 2, r.x2 - 2, r.y1 + 8);
}
bool OnDownArrow(const trect& r, int32_t x, int32_t y) {
  return In(x, y, r.x2 - 8, r.y1 + 9, r.x2 - 2, r.y2 - 2);
}

// The scroll procedure of a kind-25 bar, for the tracker's redraw slot.
tcontrolproc trackedscrollproc = nullptr;
// The redraw slot receives four numbers and no context, so the bar's procedure and window are kept
// here while TrackScrollBar runs.
int32_t trackedscrollwindow = 0;
void ScrollProcRedraw(int32_t, int32_t, int32_t, int32_t) {
  if (trackedscrollproc != nullptr) trackedscrollproc();
  // The procedure has just run and may have closed the window, hence the test before drawing.
  if (InUse(trackedscrollwindow)) DrawWindow(trackedscrollwindow);
}

}  // namespace

// ---- The click procedures of the control kinds (the kind table's hit column) ----

tafter HitEditFieldKind(twalk& s, const tcontrolheader& h, const trect& r) {
  void* var = Ptr<void>();
  // The flags tell how the variable is stored. They are tested in order and the first one set
  // wins, so exactly one type is read and written.
  const int32_t f = h.flags;
  if ((f & editnoframe) == 0 && var != nullptr) {
    const int32_t x1 = r.x1 + 5, x2 = r.x2 - 5, y1 = r.y1 + 2, y2 = r.y2 - 2;
    if ((f & editshortstring) != 0) {
      auto& str = *static_cast<tshortstring*>(var);
      std::string text = ShortString(str);
      EditTextField(x1, x2, y1, y2, text, EditColor, EditBackground, f);
      SetShortString(str, text);
    } else if ((f & editbyte) != 0) {
      // The editor works on an int32_t, so the byte is widened first and clamped on the way back:
      // 300 is stored as 255 and -5 as 0.
      int32_t v = *static_cast<uint8_t*>(var);
      EditIntValue(x1, x2, y1, y2, v, EditColor, EditBackground, f);
      *static_cast<uint8_t*>(var) = static_cast<uint8_t>(std::clamp(v, 0, 255));
    } else if ((f & editint16) != 0) {
      // Widened like the byte, with the result held to -32768 to 32767.
      int32_t v = *static_cast<int16_t*>(var);
      EditIntValue(x1, x2, y1, y2, v, EditColor, EditBackground, f);
      *static_cast<int16_t*>(var) = static_cast<int16_t>(std::clamp(v, -32768, 32767));
    } else if ((f & editint32) != 0) {
      EditIntValue(x1, x2, y1, y2, *static_cast<int32_t*>(var), EditColor, EditBackground, f);
    } else if ((f & editfloat) != 0) {
      EditFloatValue(x1, x2, y1, y2, *static_cast<float*>(var), EditColor, EditBackground, f);
    }
  }
  // The walk has already counted this field, so s.fields is its own number.
  return FieldExit(s, s.fields);
}

tafter HitIntFieldKind(twalk& s, const tcontrolheader& h, const trect& r) {
  int32_t* var = Ptr<int32_t>();
  // Declarators are evaluated from left to right, so min is read before max as the record stores
  // them.
  const int32_t min = ReadListLong(), max = ReadListLong();
  if (var == nullptr) return tafter::next;
  // The work is done on a copy, which is clamped before it is stored. If max is below min,
  // std::max(min, max) keeps the bounds valid for std::clamp and the value becomes min.
  int32_t v = *var;
  if (OnUpArrow(r, s.x, s.y)) {
    // At the limit the step is 0: the arrow still tracks the press but the value stays.
    TrackRepeatButton(r.x2 - 8, r.y1 + 2, r.x2 - 2, r.y1 + 8, v, v < max ? 1 : 0, s.window);
  } else if (OnDownArrow(r, s.x, s.y)) {
    TrackRepeatButton(r.x2 - 8, r.y1 + 9, r.x2 - 2, r.y2 - 2, v, v > min ? -1 : 0, s.window);
  } else {
    // The edit area stops at x2 - 10 to keep clear of the arrows, which start at x2 - 8.
    EditIntValue(r.x1 + 5, r.x2 - 10, r.y1 + 2, r.y2 - 2, v, EditColor, EditBackground, h.flags);
  }
  *var = std::clamp(v, min, std::max(min, max));
  return FieldExit(s, s.fields);
}

tafter HitFloatFieldKind(twalk& s, const tcontrolheader& h, const trect& r) {
  float* var = Ptr<float>();
  const float min = ReadListSingle(), max = ReadListSingle();
  const int32_t decimals = ReadListLong();
  if (var == nullptr) return tafter::next;
  float v = *var;
  if (OnUpArrow(r, s.x, s.y)) {
    // Unlike the integer field's arrows, one accepted press makes one step of 1.0, with no repeat
    // while held.
    if (PressButton(r.x2 - 8, r.y1 + 2, r.x2 - 2, r.y1 + 8, nullptr)) v += 1.0f;
  } else if (OnDownArrow(r, s.x, s.y)) {
    if (PressButton(r.x2 - 8, r.y1 + 9, r.x2 - 2, r.y2 - 2, nullptr)) v -= 1.0f;
  } else {
    EditFloatValueDigits(r.x1 + 5, r.x2 - 10, r.y1 + 2, r.y2 - 2, decimals, v, EditColor,
                         EditBackground, h.flags);
  }
  if (v > max) v = max;
  // Written as a negated test so that NaN, which fails every comparison, also ends up at min. It
  // comes last, so min wins if the limits are reversed.
  if (!(v >= min)) v = min;
  *var = v;
  return FieldExit(s, s.fields);
}

// Sliders: the knob follows the pointer while the left button is held; a
// press on the track jumps there first.
tafter HitSliderKind(twalk& s, const tcontrolheader& h, const trect& r) {
  const bool isfloat = h.kind == ckfloatslider;
  const bool vertical = h.kind == ckvsliderproc;
  void* var = Ptr<void>();
  float min, max;
  if (isfloat) {
    min = ReadListSingle();
    max = ReadListSingle();
  } else {
    min = static_cast<float>(ReadListLong());
    max = static_cast<float>(ReadListLong());
  }
  // Kind 49's procedure takes the flag of the redraw it stands by, kind 51's
  // none.
  const void* proc = nullptr;
  // Only these two kinds have a procedure in their record, so the pointer is read for them alone.
  if (h.kind == ckintsliderproc || h.kind == ckvsliderproc) proc = ReadListPointer();
  if (var == nullptr) return tafter::next;
  const int32_t a1 = vertical ? r.y1 : r.x1, a2 = vertical ? r.y2 : r.x2;
  // Both end pixels count: a track from 100 to 199 has length 100.
  const float length = static_cast<float>(a2 - a1 + 1);
  auto get = [&]() -> float {
    return isfloat ? *static_cast<float*>(var) : static_cast<float>(*static_cast<int32_t*>(var));
  };
  // Turns a pointer position into a value. With a1 = 100, length 100 and range 0 to 50, p = 140
  // gives 40 * 0.5 = 20. A pointer dragged to 260 gives 80, which is clamped to 50. Sorting the
  // limits for the clamp lets a range run downwards.
  auto set = [&](int32_t p) {
    // An empty range has one value: the knob stays at its start.
    float v = max == min ? min : min + static_cast<float>(p - a1) * ((max - min) / length);
    if (!isfloat) v = static_cast<float>(RoundFloat(v));
    v = std::clamp(v, std::min(min, max), std::max(min, max));
    if (isfloat) *static_cast<float*>(var) = v;
    else *static_cast<int32_t*>(var) = static_cast<int32_t>(v);
  };
  auto call = [&](int32_t flag) {
    if (proc == nullptr) return;
    // The two kinds store different signatures, so the kind chooses the cast. The plain procedure
    // never sees the flag.
    if (h.kind == ckintsliderproc) reinterpret_cast<tsliderproc>(const_cast<void*>(proc))(flag);
    else reinterpret_cast<tcontrolproc>(const_cast<void*>(proc))();
  };
  auto draw = [&]() {
    if (Gone(s)) return;
    screenupdate = 0;
    DrawWindow(s.window);
    const twinrecord& w = windows[s.window];
    updaterect(w.x1, w.y1, w.x2, w.y2);
  };
  while (!Gone(s)) {
    const float v = get();
    // The reverse of set: the knob's offset in pixels. For range 0 to 50 and length 100, the value
    // 20 gives 40, the offset it was set from. An empty range is caught first because it would
    // divide by zero.
    const int32_t k =
        max == min ? 0 : RoundFloat(((v - min) / ((max - min) / 100.0f)) * (length / 100.0f));
    const int32_t p = vertical ? mousey : mousex;
    // Within 3 pixels the knob counts as grabbed. After a jump the loop comes back here, usually
    // with the knob under the pointer. With few steps it may not be: range 0 to 3 over 100 pixels
    // turns offset 40 into value 1, whose knob sits at 33, so the jump is repeated while the
    // button is held.
    if (p >= a1 + k - 3 && p <= a1 + k + 3) {
      int32_t last = p;
      while (MouseButton(1) && !Gone(s)) {
        processmessages();
        const int32_t now = vertical ? mousey : mousex;
        // While the pointer rests, this kind's procedure still runs once per tick; clearing
        // tickflag keeps it to one call.
        if (h.kind == ckintsliderproc && now == last && tickflag != 0) {
          tickflag = 0;
          call(0);
        }
        if (now == last) continue;
        last = now;
        set(now);
        // The flag tells the procedure which side of the redraw it is on: 1 before, 0 after. The
        // vertical kind is called once, before the redraw, so that the draw shows what it changed.
        if (h.kind == ckintsliderproc) call(1);
        if (h.kind == ckvsliderproc) call(0);
        draw();
        if (h.kind == ckintsliderproc) call(0);
      }
      break;
    }
    set(p);
    call(1);
    if (Gone(s)) break;
    DrawWindow(s.window);
    if (h.kind == ckintsliderproc) call(0);
    if (Gone(s)) break;
    processmessages();
    // A press that has not caught the knob ends when the button is released or the pointer leaves
    // the control. Once caught, the loop above follows the pointer anywhere.
    if (!MouseButton(1) || !In(mousex, mousey, r.x1, r.y1, r.x2, r.y2)) break;
  }
  if (Gone(s)) return tafter::end;
  // The final round after the drag: the integer kind is called before and after the redraw, the
  // vertical kind only after it.
  if (h.kind == ckintsliderproc) call(1);
  if (Gone(s)) return tafter::end;
  DrawWindow(s.window);
  call(0);
  return Gone(s) ? tafter::end : tafter::next;
}

tafter HitOptionListKind(twalk& s, const tcontrolheader& h, const trect& r) {
  const void* menu = ReadListPointer();
  int32_t* var = Ptr<int32_t>();
  // With this flag the record holds the address of a menu pointer, so the program can exchange the
  // menu without rebuilding the list.
  if ((h.flags & optionlistbyref) != 0 && menu != nullptr) menu = *static_cast<void* const*>(menu);
  if (ArrowRefused(r, s.x, s.y)) return tafter::next;
  // Makes the menu as wide as the control; x1 = 10 and x2 = 109 give 100. It is set back to 0
  // afterwards so that other menus are not forced to this width.
  menuforcedwidth = r.x2 - r.x1 + 1;
  int32_t chosen = 0;
  ExecMenu(r.x1, r.y2 + 1, const_cast<tmenu*>(static_cast<const tmenu*>(menu)), chosen, 0);
  menuforcedwidth = 0;
  // chosen starts at 0 and item numbers from 1, so a menu left without a choice keeps the old
  // value.
  if (chosen > 0 && var != nullptr) *var = chosen;
  Redraw(s);
  return tafter::next;
}

tafter HitComboFieldKind(twalk& s, const tcontrolheader& h, const trect& r) {
  const auto* menu = static_cast<const tmenu*>(ReadListPointer());
  void* var = Ptr<void>();
  if (var == nullptr) return tafter::next;
  const bool listonly = (h.flags & combolistonly) != 0;
  const bool onarrow = In(s.x, s.y, r.x2 - 15, r.y1 + 2, r.x2 - 2, r.y2 - 2);
  if (onarrow || listonly) {
    const bool inside = PressButton(r.x2 - 15, r.y1 + 2, r.x2 - 2, r.y2 - 2, nullptr);
    // A list-only combo opens even when the press was not accepted by the arrow, since there is no
    // text to edit instead.
    if (inside || listonly) {
      menuforcedwidth = r.x2 - r.x1 + 1;
      int32_t chosen = 0;
      ExecMenu(r.x1, r.y2 + 1, const_cast<tmenu*>(menu), chosen, 0);
      menuforcedwidth = 0;
      if (chosen > 0) {
        // The combo stores the item's caption, not its number. For the integer types the caption
        // is read as a number, and 0 is stored when it is not one.
        std::string caption = MenuItemTitle(chosen, menu);
        int32_t n = 0;
        if ((h.flags & comboint16) != 0 && ReadIntText(caption, n))
          *static_cast<int16_t*>(var) = static_cast<int16_t>(n);
        else if ((h.flags & comboint16) != 0) *static_cast<int16_t*>(var) = 0;
        if ((h.flags & comboint32) != 0)
          *static_cast<int32_t*>(var) = ReadIntText(caption, n) ? n : 0;
        if ((h.flags & combostring) != 0) {
          // "Name" followed by a tab and more text stores only "Name". Without a tab, find returns
          // npos and substr keeps the whole caption.
          if ((h.flags & combobeforetab) != 0) caption = caption.substr(0, caption.find('\t'));
          SetShortString(*static_cast<tshortstring*>(var), caption);
        }
      }
      Redraw(s);
    }
    return tafter::next;
  }
  const int32_t x1 = r.x1 + 5, x2 = r.x2 - 19, y1 = r.y1 + 2, y2 = r.y2 - 2;
  if ((h.flags & comboint16) != 0) {
    int32_t v = *static_cast<int16_t*>(var);
    EditIntValue(x1, x2, y1, y2, v, EditColor, EditBackground, 0);
    *static_cast<int16_t*>(var) = static_cast<int16_t>(std::clamp(v, -32768, 32767));
  } else if ((h.flags & comboint32) != 0) {
    EditIntValue(x1, x2, y1, y2, *static_cast<int32_t*>(var), EditColor, EditBackground, 0);
  } else if ((h.flags & combostring) != 0) {
    auto& str = *static_cast<tshortstring*>(var);
    std::string text = ShortString(str);
    EditTextField(x1, x2, y1, y2, text, EditColor, EditBackground, 0);
    SetShortString(str, text);
  }
  if (Gone(s)) return tafter::end;
  // AfterEdit is called directly instead of FieldExit, because combos have no field number from
  // which Tab could count.
  return AfterEdit(s);
}

tafter HitScrollBarKind(twalk& s, const tcontrolheader& h, const trect& r) {
  int32_t* pos = Ptr<int32_t>();
  const int32_t min = ReadListLong();
  // The maximum is read through a pointer at each click, while the minimum is a number fixed in
  // the record.
  int32_t* maxvar = Ptr<int32_t>();
  // Read only to step over the value, so that the procedure pointer after it is read from the
  // right place.
  ReadListLong();
  tcontrolproc proc = h.kind == ckscrollbarproc ? Proc<tcontrolproc>() : nullptr;
  if (pos == nullptr || maxvar == nullptr) return tafter::next;
  // The longer side decides, so the same code serves both directions. A side of 200 gives a page
  // of 170.
  const int32_t page = std::max(r.x2 - r.x1, r.y2 - r.y1) - 30;
  trackedscrollproc = proc;
  trackedscrollwindow = s.window;
  TrackScrollBar(r.x1, r.y1, r.x2, r.y2, *pos, min, *maxvar, s.window,
                 proc != nullptr ? ScrollProcRedraw : nullptr, false, page);
  // Cleared so that the procedure is not called again through ScrollProcRedraw after this bar is
  // done.
  trackedscrollproc = nullptr;
  return Gone(s) ? tafter::end : tafter::next;
}

tafter HitDrawnListKind(twalk& s, const tcontrolheader& h, const trect& r) {
  int32_t* sel = Ptr<int32_t>();
  int32_t* count = Ptr<int32_t>();
  // Steps over a pointer that the click does not need; the change procedure follows it.
  ReadListPointer();
  auto change = Proc<tcontrolproc>();
  const int32_t rowheight = ReadListLong();
  // The scroll position and its maximum live in the record itself.
  auto* cells = const_cast<uint8_t*>(ListCursor());
  int32_t scroll, scrollmax;
  // Copied bytewise because the values sit in a packed byte list and need not be aligned for an
  // int32_t.
  std::memcpy(&scroll, cells, 4);
  std::memcpy(&scrollmax, cells + 4, 4);
  if (sel == nullptr || count == nullptr) return tafter::next;
  ListBoxHitTest(s.x, s.y, r.x1, r.y1, r.x2, r.y2, *sel, *count, rowheight, scroll, scrollmax,
                 h.flags, s.window);
  // Checked before the write back: cells points into the list, which may no longer belong to the
  // window.
  if (Gone(s)) return tafter::end;
  std::memcpy(cells, &scroll, 4);
  std::memcpy(cells + 4, &scrollmax, 4);
  // Runs after every hit, whether or not the selection changed, and after the scroll position has
  // been stored, so it sees the current state.
  if (change != nullptr) change();
  if (Gone(s)) return tafter::end;
  DrawWindow(s.window);
  return tafter::next;
}

tafter HitButtonKind(twalk& s, const tcontrolheader& h, const trect& r) {
  ReadListString();
  // The walk ends whether or not the press was accepted. Only an accepted one sets clickedcontrol,
  // which is how the click is reported, as this kind has no procedure.
  if (TrackButton(r.x1, r.y1, r.x2, r.y2, s.window, s.buttons)) clickedcontrol = s.record;
  return tafter::end;
}

// Kinds 4, 5 and 6: a state procedure may disable the button for this
// click; kind 6 hands its two values to its procedure.
tafter HitProcButtonKind(twalk& s, const tcontrolheader& h, const trect& r) {
  auto proc = Proc<tcontrolproc>();
  ReadListString();
  int32_t first = 0, second = 0;
  if (h.kind == ckstatebutton) {
    auto state = Proc<tstateproc>();
    int32_t flags = h.flags;
    // The procedure changes a copy of the flags, so the record keeps its own and the state is
    // asked for again at each click.
    if (state != nullptr) state(flags);
    if ((flags & controldisabled) != 0) return tafter::next;
  } else if (h.kind == ckargbutton) {
    first = ReadListLong();
    second = ReadListLong();
  }
  // Unlike the plain button, a press that is not accepted lets the walk go on to the later
  // controls.
  if (!TrackButton(r.x1, r.y1, r.x2, r.y2, s.window, s.buttons)) return tafter::next;
  clickedcontrol = s.record;
  if (h.kind == ckargbutton) {
    // The pointer was read as a plain procedure and has to be cast back to its real type before
    // the call.
    if (proc != nullptr) reinterpret_cast<targproc>(proc)(first, second);
  } else if (proc != nullptr) {
    proc();
  }
  return tafter::end;
}

// Toggles and check boxes (kind 50 runs its procedure after the redraw).
tafter HitToggleKind(twalk& s, const tcontrolheader& h, const trect& r) {
  int32_t* var = Ptr<int32_t>();
  tcontrolproc proc = h.kind == ckcheckboxproc ? Proc<tcontrolproc>() : nullptr;
  // Any value other than 0 counts as on and becomes 0, so the variable holds 0 or 1 after a click.
  if (var != nullptr) *var = *var != 0 ? 0 : 1;
  DrawWindow(s.window);
  WaitRelease(s.button);
  if (proc != nullptr) proc();
  return Gone(s) ? tafter::end : tafter::next;
}

tafter HitRadioKind(twalk& s, const tcontrolheader& h, const trect& r) {
  // The other radio kinds store a pointer before the value, which has to be stepped over.
  if (h.kind != ckradio) ReadListPointer();
  const int32_t value = ReadListLong();
  int32_t* var = Ptr<int32_t>();
  // Buttons of one group share the variable and differ in value, so choosing one releases the
  // others at the next redraw.
  if (var != nullptr) *var = value;
  if (h.kind == ckradio) DrawWindow(s.window);
  else Redraw(s);
  WaitRelease(s.button);
  return tafter::next;
}

tafter HitColorButtonKind(twalk& s, const tcontrolheader& h, const trect& r) {
  const auto* palette = static_cast<const uint8_t*>(ReadListPointer());
  const int32_t count = ReadListLong();
  int32_t* red = Ptr<int32_t>();
  int32_t* green = Ptr<int32_t>();
  int32_t* blue = Ptr<int32_t>();
  if (ArrowRefused(r, s.x, s.y) || red == nullptr || green == nullptr || blue == nullptr)
    return tafter::next;
  choosecolor(r.x1, r.y2 + 1, palette, count, *red, *green, *blue, h.flags);
  if (Gone(s)) return tafter::end;
  DrawWindow(s.window);
  return tafter::next;
}

tafter HitGridPickerKind(twalk& s, const tcontrolheader& h, const trect& r) {
  const int32_t cw = ReadListLong(), ch = ReadListLong();
  const int32_t cols = ReadListLong(), rows = ReadListLong();
  int32_t* sel = Ptr<int32_t>();
  int32_t* count = Ptr<int32_t>();
  auto draw = Proc<tgridcellproc>();
  if (ArrowRefused(r, s.x, s.y) || sel == nullptr || count == nullptr) return tafter::next;
  OpenGridPicker(r.x1, r.y2 + 1, cw, ch, cols, rows, *sel, *count, draw, h.flags);
  if (Gone(s)) return tafter::end;
  DrawWindow(s.window);
  return tafter::next;
}

tafter HitBitToggleKind(twalk& s, const tcontrolheader& h, const trect& r) {
  int32_t* var = Ptr<int32_t>();
  const auto mask = static_cast<uint32_t>(ReadListLong());
  if (var != nullptr) {
    auto v = static_cast<uint32_t>(*var);
    // With several bits in the mask, the bits are cleared only if all of them are set; otherwise
    // all are set. With mask 6, 2 becomes 6 and 7 becomes 1.
    v = (v & mask) == mask ? v & ~mask : v | mask;
    *var = static_cast<int32_t>(v);
  }
  DrawWindow(s.window);
  WaitRelease(s.button);
  return tafter::next;
}

tafter HitClickAreaKind(twalk& s, const tcontrolheader& h, const trect& r) {
  auto proc = Proc<tclickareaproc>();
  clickarearect = r;
  if (proc != nullptr) proc(s.x - r.x1, s.y - r.y1);
  return Gone(s) ? tafter::end : tafter::next;
}

tafter HitMouseAreaKind(twalk& s, const tcontrolheader& h, const trect& r) {
  auto proc = Proc<tmouseareaproc>();
  // Gets the pointer and the rectangle in the same absolute coordinates, where a click area gets
  // the pointer relative to its corner.
  if (proc != nullptr) proc(s.x, s.y, r.x1, r.y1, r.x2, r.y2);
  return Gone(s) ? tafter::end : tafter::next;
}

namespace {

// The window comes to the front of its layer: a click on no control.
void Raise(int32_t window) {
  twinrecord& w = windows[window];
  const int32_t oldz = w.z;
  // The new z is taken before the others are lowered. If the highest is 4 and this window has 2,
  // it becomes 4 while 3 and 4 drop to 2 and 3, so the order of the rest is kept.
  w.z = MaxWindowZ();
  for (int32_t i = 1; i <= maxwindows; ++i)
    if (i != window && windows[i].inuse != 0 && windows[i].z >= oldz) --windows[i].z;
  DrawWindow(window);
}

tafter Walk(int32_t window, int32_t x, int32_t y, int32_t button, int32_t& target) {
  const twinrecord& w = windows[window];
  twalk s{window, w.list, ClientRect(window), x, y, button};
  s.target = &target;
  // When a field is to be opened from the keyboard, the pointer is put off the window so that
  // nothing before that field is hit.
  if (target != 0) s.x = s.y = -1;
  s.tabx = s.client.x1 + 2;
  if (w.list == nullptr) return tafter::end;
  const uint8_t* p = w.list;
  const uint8_t* end = w.list + w.listsize;
  const int32_t style = w.flags & (wftabstyle1 | wftabstyle2);
  for (;; ++s.record) {
    // A record is read only if its header fits in the list, and used only if it ends inside it, so
    // a list without an end mark still stops the walk.
    if (p + controlheadersize > end) break;
    const tcontrolheader h = ReadControlHeader(p);
    if (h.next > end || h.kind == ckend) break;
    p = h.next;
    trect r{h.x1, h.y1, h.x2, h.y2};
    const trect& c = s.client;
    ResolveControlPoint(window, c.x1, c.y1, c.x2, c.y2, r.x1, r.y1);
    ResolveControlPoint(window, c.x1, c.y1, c.x2, c.y2, r.x2, r.y2);
    if (h.kind == cktab) {
      int32_t* var = Ptr<int32_t>();
      const std::string caption = ReadListString();
      ++s.tabnumber;
      const int32_t keptfont = currentfont;
      // Tab captions are measured in font 7, and the caller's font is restored at once.
      currentfont = 7;
      const int32_t width = TextWidth(caption);
      currentfont = keptfont;
      // A tab's controls are shown while the variable equals its number, counted from 1. Hiding
      // lasts until the next tab record.
      s.tabhidden = var == nullptr || *var != s.tabnumber;
      // With tabx = 12 and a caption 40 wide the tab covers 12 to 61, and the next starts at 62.
      // This has to agree with how the tabs are drawn.
      const int32_t left = s.tabx, right = s.tabx + width + 9;
      if (style == 0 && In(s.x, s.y, left, c.y1 + 2, right, c.y1 + 16)) {
        s.taken = true;
        if (var != nullptr && *var != s.tabnumber) {
          *var = s.tabnumber;
          DrawWindowBuffered(window);
        }
        return tafter::end;
      }
      s.tabx = right + 1;
      continue;
    }
    // Stands after the tab branch, so hidden records are skipped but the next tab is still seen.
    if (s.tabhidden) continue;
    if (h.kind == ckscrollpane) {
      s.panepos = Ptr<int32_t>();
      s.panerange = Ptr<int32_t>();
      s.inpane = true;
      s.insection = s.lastopen = s.sectionclosed = false;
      s.panetop = r.y1 - (s.panepos != nullptr ? *s.panepos : 0);
      s.panex1 = r.x1;
      s.panex2 = r.x2;
      continue;
    }
    if (h.kind == ckendscrollpane) {
      s.inpane = s.insection = s.sectionclosed = false;
      continue;
    }
    if (h.kind == ckexpander) {
      int32_t* open = Ptr<int32_t>();
      ReadListString();
      auto option = Proc<toptionproc>();
      // The previous section's height is added only now, when its controls have been passed, and
      // only if it was open.
      if (s.insection && s.lastopen) s.panetop += s.sectionheight;
      // An expander has no position of its own; its x1 holds the height of the section instead.
      s.sectionheight = h.x1;
      const int32_t top = s.panetop;
      if (option != nullptr && In(s.x, s.y, s.panex2 - 10, top + 2, s.panex2 - 2, top + 10)) {
        option(2, 0, 0, 0, 0);
        return tafter::end;
      }
      if (open != nullptr && In(s.x, s.y, s.panex1 + 7, top + 3, s.panex2 - 45, top + 12)) {
        if (*open != 0) {
          *open = 0;
          // Closing a section shortens the pane, so the scroll position is pulled back. Position
          // 80, range 100 and height 40 give min(80, 60) = 60, and never less than 0.
          if (s.panepos != nullptr && s.panerange != nullptr)
            *s.panepos = std::max(std::min(*s.panepos, *s.panerange - s.sectionheight), 0);
        } else {
          *open = 1;
        }
        DrawWindow(window);
        WaitRelease(1);
        return tafter::end;
      }
      s.lastopen = open != nullptr && *open != 0;
      s.panetop += s.lastopen ? 16 : 15;
      s.insection = true;
      s.sectionclosed = !s.lastopen;
      continue;
    }
    if (s.inpane) {
      // Controls in a pane are placed as if its section began at the client corner. With the
      // client top at 50 and panetop at 120 they are moved down by 70.
      const int32_t dx = s.panex1 - c.x1, dy = s.panetop - c.y1;
      r = {r.x1 + dx, r.y1 + dy, r.x2 + dx, r.y2 + dy};
      if (s.sectionclosed) continue;
    }
    // End marks come before the hidden test below; otherwise a hidden page could never end and the
    // rest of the list would be skipped.
    if (h.kind == ckendpage) {
      s.pagehidden = false;
      s.subpagehidden = false;
      continue;
    }
    if (h.kind == ckendsubpage) {
      s.subpagehidden = false;
      continue;
    }
    if (s.pagehidden || s.subpagehidden) continue;
    if (h.kind == ckpage || h.kind == cksubpage) {
      const int32_t value = ReadListLong();
      const auto* var = static_cast<const int32_t*>(ReadListPointer());
      const bool hide = var == nullptr || *var != value;
      (h.kind == ckpage ? s.pagehidden : s.subpagehidden) = hide;
      continue;
    }
    if (h.kind == ckredrawlink) {
      const auto* var = static_cast<const int32_t*>(ReadListPointer());
      s.link = true;
      s.linkwindow = var != nullptr ? *var : 0;
      continue;
    }
    if (h.kind == ckendredrawlink) {
      s.link = false;
      continue;
    }
    if (h.kind == ckeditfield || h.kind == ckintfield || h.kind == ckfloatfield) {
      ++s.fields;
      if (target != 0 && s.fields == target) {
        // Cleared once the field is reached, so that a later restart answers the mouse again.
        target = 0;
        // This point lies in the text part of the field, just left of the arrows at x2 - 8, so the
        // field opens its editor instead of stepping the value.
        s.x = r.x2 - 10;
        s.y = r.y1 + 2;
        mousex = s.x;
        mousey = s.y;
      }
    }
    // Counted before the pointer and disabled tests, so a button's number does not depend on where
    // the click fell.
    if (controlkinds.rows[h.kind].pushbutton) ++s.buttons;
    if (!In(s.x, s.y, r.x1, r.y1, r.x2, r.y2) || (h.flags & controldisabled) != 0) continue;
    s.taken = true;
    // The click procedures read their parameters through this shared cursor, so it has to be set
    // just before each call.
    SetListCursor(h.data);
    const tkindhitproc hit = controlkinds.rows[h.kind].hit;
    // Such a control does nothing, but taken is already set, so clicking it does not raise the
    // window.
    if (hit == nullptr) continue;
    const tafter after = hit(s, h, r);
    if (after != tafter::next) return after;
    // The procedure may have closed the window or replaced its list, and p would then point into
    // the old one.
    if (Gone(s)) return tafter::end;
  }
  if (!s.taken && InUse(window)) Raise(window);
  return tafter::end;
}

}  // namespace

void DispatchWindowClick(int32_t window) {
  ProcessPendingMessages();
  if (!InUse(window)) return;
  // A modal active window holds back clicks on other windows, except on those that have a menu.
  if (window != activewindow && windows[window].menu == nullptr && InUse(activewindow) &&
      (windows[activewindow].flags & wfmodal) != 0)
    return;
  dispatchwindow = window;
  const int32_t button = mousebuttons[2] != 0 ? 3 : 1;
  int32_t target = 0;
  // The first walk answers the press where it happened, however far a fast
  // drag has moved the pointer since.
  int32_t pressx = 0, pressy = 0;
  bool atpress = TakeButtonPress(button, pressx, pressy);
  // A field editor left with a new press, or with Tab, starts the walk again.
  for (int32_t guard = 0; guard < 1000 && InUse(window); ++guard) {
    ProcessPendingMessages();
    clickedcontrol = 0;
    const int32_t x = atpress ? pressx : mousex, y = atpress ? pressy : mousey;
    atpress = false;
    // The title bar is skipped while a field is being opened from the keyboard, as the pointer
    // plays no part in that.
    if (target == 0 && windows[window].collapsed == 0 && Window_Title.image != nullptr) {
      if (SkinnedTitle(window, x, y, button)) return;
    } else if (target == 0 && Window_Title.image == nullptr) {
      if (PlainTitle(window, x, y, button)) return;
    }
    if (!InUse(window)) return;
    if (Walk(window, x, y, button, target) != tafter::restart) return;
    // A field editor left with a press: the walk answers that press.
    atpress = target == 0 && TakeButtonPress(1, pressx, pressy);
  }
}

void RestoreFromMaximised(int32_t window) {
  if (!InUse(window)) return;
  twinrecord& w = windows[window];
  fitplacement = 1;
  // Filled with the present size first, which is what PlaceNewWindow gets when there is no
  // maximiseproc.
  int32_t width = w.x2 - w.x1 + 1, height = w.y2 - w.y1 + 1;
  if (w.maximiseproc != nullptr) w.maximiseproc(window, width, height);
  PlaceNewWindow(width, height, w.x1, w.y1, w.x2, w.y2);
  RedrawWorkArea();
}

void PressCloseBox(int32_t window) {
  // Does not ask for wfclose, so it also closes a window that shows no close box.
  if (InUse(window)) CloseAction(window);
}

bool WindowTakesKey(int32_t window, int32_t key) {
  if (!InUse(window) || windows[window].keyproc == nullptr) return false;
  const twinrecord& w = windows[window];
  // No more than 16 entries are read, whatever keycount says.
  for (int32_t i = 0; i < w.keycount && i < 16; ++i)
    if (w.keys[i] == key) return true;
  return false;
}

void PressFocusedButton(int32_t window) {
  if (!InUse(window) || windows[window].focusbutton == 0) return;
  const twinrecord& w = windows[window];
  const int32_t sx = mousex, sy = mousey;
  const int32_t sb = mousebuttons[0];
  // Puts the pointer 2 pixels inside the focused button, whose position is relative to the window,
  // and sends an ordinary click there. Keyboard and mouse thus share one path, and the real mouse
  // state is put back afterwards.
  mousex = w.x1 + w.focusbuttonx + 2;
  mousey = w.y1 + w.focusbuttony + 2;
  mousebuttons[0] = 0;  // as a released press: the button's loop ends at once
  DispatchWindowClick(window);
  mousex = sx;
  mousey = sy;
  mousebuttons[0] = sb;
}

bool DispatchWindowKey(int32_t window, int32_t key) {
  if (!InUse(window)) return false;
  twinrecord& w = windows[window];
  if (!DialogKeys(window)) return false;
  // A window with keys of its own still closes with Escape, as its close
  // box would, unless it takes Escape itself.
  if (w.keyproc != nullptr) {
    if (key != SDLK_ESCAPE || WindowTakesKey(window, key) || (w.flags & wfclose) == 0) return false;
    CloseAction(window);
    return true;
  }
  switch (key) {
    case SDLK_ESCAPE:
      if ((w.flags & wfclose) == 0) return false;
      CloseAction(window);
      return true;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: PressFocusedButton(window); return true;
    case SDLK_RIGHT:
      // The focus stops at the first and last button without wrapping. At the ends true is still
      // returned, so the key counts as used.
      if (w.focusbutton < w.buttoncount) {
        ++w.focusbutton;
        DrawWindow(window);
      }
      return true;
    case SDLK_LEFT:
      if (w.focusbutton > 1) {
        --w.focusbutton;
        DrawWindow(window);
      }
      return true;
    default: return false;
  }
}

// Until this has run, the hook does not lead to the dispatcher in this file.
void dispatch_init() { dispatchwindowclickhook = DispatchWindowClick; }

}  // namespace tobra
