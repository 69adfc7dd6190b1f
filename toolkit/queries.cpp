// The modal queries, their shared loop, and the message boxes.
#include "toolkit/queries.h"

#include <SDL/SDL.h>

#include <algorithm>
#include <cstdio>

#include "platform/core/os_log.h"
#include "platform/core/os_msgbox.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_hover.h"
#include "toolkit/dispatch.h"

namespace tobra {

int32_t AlertSounds = 1;

namespace {

const char* const textyes = "Yes";
const char* const textno = "No";
const char* const textcancel = "Cancel";
const char* const textnotoall = "No to all";
const char* const textproceed = "How do you want to proceed ?";

void HeaderBand(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawDialogHeaderBand(x1, y1, x2, y2);
}

// The pointer shape in force when a query opens: a locked shape is
// released for the query and comes back after it.
struct tpointer {
  int32_t saved = 0;
  void Open() {
    saved = 0;
    if (cursorlock.load() > 0) {
      saved = cursorid;
      UnlockMouseCursor();
    }
    SetMouseCursor(cursorarrow);
    currentfont = 0;
  }
  void Close() const {
    if (saved == 0) return;
    SetMouseCursor(saved);
    LockMouseCursor();
  }
};

struct tqueryspec {
  int32_t width;
  int32_t height;
  int32_t flags;
  int32_t focus;
};

int32_t OpenQuery(const tqueryspec& q) {
  int32_t x1, y1, x2, y2;
  PlaceNewWindow(q.width, q.height, x1, y1, x2, y2);
  const int32_t w = OpenWindow(x1, y1, x2, y2, "", q.flags);
  if (w != 0) windows[w].focusbutton = q.focus;
  return w;
}

void Decoration(std::string_view heading, const std::string* lines, int32_t count, int32_t icon) {
  AddDrawArea(0, 0, -1, 29, HeaderBand);
  if (interfaceimages[icon] != nullptr)
    AddImage(15, 4, interfaceimages[icon], static_cast<int32_t>(interfacekeycolor), imagekeycolour);
  AddLabel(55, 11, heading, TextColor, labelbold);
  for (int32_t i = 0; i < count; ++i) AddLabel(25, 42 + 15 * i, lines[i], TextColor, 0);
}

void Finish(int32_t window) {
  EndControls(window);
  DrawWindowBuffered(window);
}

// Width of the widest line + 55, but never narrower than the button row
// (a button outside the window could not be clicked) nor than the bold
// heading beside the icon.
int32_t QueryWidth(const std::string* lines, int32_t count, int32_t buttons,
                   std::string_view heading) {
  int32_t widest = 0;
  for (int32_t i = 0; i < count; ++i) widest = std::max(widest, TextWidth(lines[i]) + 55);
  currentfont = 1;
  const int32_t headingwidth = TextWidth(heading) + 55 + 15;
  currentfont = 0;
  return std::max({widest, 70 * buttons + 20, headingwidth});
}

int32_t MoveFocus(int32_t window, int32_t key, int32_t last) {
  int32_t& f = windows[window].focusbutton;
  if (key == SDLK_LEFT && f > 1) --f;
  if (key == SDLK_RIGHT && f < last) ++f;
  DrawWindow(window);
  return f;
}

// Answers of the queries with records 1..n as their buttons.
struct tbuttonsquery {
  int32_t buttons;      // 3 or 4
  int32_t close;        // the answer for Escape and the close box
  int32_t first;        // record number of the first button
  bool enter;           // Enter answers the focused button
  const char* letters;  // "ync" / "ynac": the letter keys, in answer order
};

bool ButtonsClick(int32_t clicked, int32_t& answer, void* data) {
  const auto& q = *static_cast<const tbuttonsquery*>(data);
  if (clicked == closeboxclicked) {
    answer = q.close;
    return true;
  }
  if (clicked >= q.first && clicked < q.first + q.buttons) {
    answer = clicked - q.first + 1;
    return true;
  }
  return false;
}

bool ButtonsKey(int32_t window, int32_t key, int32_t& answer, void* data) {
  const auto& q = *static_cast<const tbuttonsquery*>(data);
  if (key == SDLK_LEFT || key == SDLK_RIGHT) {
    MoveFocus(window, key, q.buttons);
    return false;
  }
  if (key == SDLK_ESCAPE) {
    answer = q.close;
    return true;
  }
  if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
    const int32_t f = windows[window].focusbutton;
    if (!q.enter || f < 1 || f > q.buttons) return false;
    answer = f;
    return true;
  }
  if (q.letters != nullptr)
    for (int32_t i = 0; q.letters[i] != 0; ++i)
      if (key == q.letters[i]) {
        answer = i + 1;
        return true;
      }
  return false;
}

bool YesNoClick(int32_t clicked, int32_t& answer, void*) {
  if (clicked == 2) answer = 1;
  else if (clicked == 3 || clicked == closeboxclicked) answer = 0;
  else return false;
  return true;
}

bool YesNoKey(int32_t window, int32_t key, int32_t& answer, void*) {
  int32_t& f = windows[window].focusbutton;
  switch (key) {
    case SDLK_y: answer = 1; return true;
    case SDLK_n:
    case SDLK_ESCAPE: answer = 0; return true;
    case SDLK_LEFT:
    case SDLK_RIGHT:
      f = key == SDLK_LEFT ? 1 : 2;
      DrawWindow(window);
      return false;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      if (f != 1 && f != 2) return false;
      answer = f == 1 ? 1 : 0;
      return true;
    default: return false;
  }
}

// A query whose window could not be opened (a full window table) answers
// as if it had been cancelled, so the caller changes nothing.
int32_t Ask(int32_t window, tqueryclick onclick, tquerykey onkey, void* data, tpointer& pointer,
            int32_t cancelled) {
  int32_t answer = cancelled;
  if (window != 0) {
    answer = RunModalLoop(window, onclick, onkey, data);
    CloseWindow(window);
  }
  pointer.Close();
  return answer;
}

}  // namespace

int32_t SplitQueryLines(std::string_view message, std::string lines[querylinesmax]) {
  int32_t n = 0;
  // Lines past the sixteenth are dropped: the line array has no more room.
  while (n < querylinesmax) {
    const size_t semi = message.find(';');
    if (semi == std::string_view::npos) {
      lines[n++] = std::string(message);
      break;
    }
    lines[n++] = std::string(message.substr(0, semi));
    message.remove_prefix(semi + 1);
    if (message.empty()) break;
  }
  return n;
}

namespace {

// The keys a window without a key procedure leaves for whoever reads keys
// next. They wait aside while the loop pumps, so the pump still sleeps, and
// go back to the front of the queue (they came first) for every click, so a
// field editor the click opens takes them, and when the loop ends.
struct theldkeys {
  tkeybuffer keys;
  void Hold() {
    keys.insert(keys.end(), keyqueue.begin(), keyqueue.end());
    keyqueue.clear();
  }
  void GiveBack() {
    keyqueue.insert(keyqueue.begin(), keys.begin(), keys.end());
    keys.clear();
  }
  ~theldkeys() { GiveBack(); }
};

// A quit request (the program's close box, a termination signal) ends the
// loop as the window's close box would, or as onturn answers it, and stays
// set for the main loop to take its road: nobody may be there to answer.
bool EndsByQuit(int32_t window, tqueryclick onclick, void* data, tqueryturn onturn,
                int32_t& answer) {
  if (quitrequested == 0) return false;
  if (onturn == nullptr || !onturn(window, answer, data)) {
    debuglog("Quit requested: the question ends as cancelled.");
    onclick(closeboxclicked, answer, data);
  }
  return true;
}

// Return and Escape that wait in the queue of a window without a key
// procedure of its own: the dialog's keys, as the main loop gives them to
// the dialogs it serves. 0 when none waits.
int32_t TakeDialogKey() {
  for (auto k = keyqueue.begin(); k != keyqueue.end(); ++k) {
    const bool enter =
        (k->symbol == SDLK_RETURN || k->symbol == SDLK_KP_ENTER) && (k->modifiers & KMOD_CTRL) == 0;
    if (!enter && k->symbol != SDLK_ESCAPE) continue;
    const int32_t key = k->symbol;
    keyqueue.erase(k);
    return key;
  }
  return 0;
}

// Escape does what the close box does, Return presses the focused button
// (the default one); true when the answer ends the loop.
bool DialogKey(int32_t window, int32_t key, tqueryclick onclick, void* data, int32_t& answer) {
  const twinrecord& w = windows[window];
  if ((w.flags & (wftoplayer | wfnodefault)) != 0) return false;
  if (key == SDLK_ESCAPE) {
    if ((w.flags & wfclose) == 0) return false;
    PressCloseBox(window);
    return onclick(closeboxclicked, answer, data) || windows[window].inuse == 0;
  }
  if (w.focusbutton < 1 || w.buttoncount < 1) return false;
  clickedcontrol = 0;
  PressFocusedButton(window);
  ForgetButtonPresses();
  return onclick(clickedcontrol, answer, data) || windows[window].inuse == 0;
}

// A window whose answer the loop waits for is modal while it waits, so it
// lies above the panels (and keeps the activation) even when it was opened
// as an ordinary window.
struct tmodalwhileasked {
  int32_t window;
  bool added;
  explicit tmodalwhileasked(int32_t w)
      : window(w),
        added(w >= 1 && w <= maxwindows && (windows[w].flags & (wfmodal | wftoplayer)) == 0) {
    if (!added) return;
    twinrecord& r = windows[w];
    r.flags |= wfmodal;
    // On the desktop, as a window opened modal is.
    const trect was{r.x1, r.y1, r.x2, r.y2};
    KeepRectOnDesktop(r.x1, r.y1, r.x2, r.y2);
    if (r.x1 != was.x1 || r.y1 != was.y1) {
      RedrawRect(was.x1, was.y1, was.x2, was.y2);
      DrawWindow(w);
    }
  }
  ~tmodalwhileasked() {
    if (added && windows[window].inuse != 0) windows[window].flags &= ~wfmodal;
  }
};

}  // namespace

int32_t RunModalLoop(int32_t window, tqueryclick onclick, tquerykey onkey, void* data,
                     tqueryturn onturn) {
  int32_t answer = 0;
  theldkeys held;
  tmodalwhileasked modal(window);
  // A press made before the window was there is not meant for it.
  ForgetButtonPresses();
  // The click that ended the edit of the field the dialog opened with may
  // have answered it already (OK while the field was edited).
  if (focusfieldclick.window == window) {
    const int32_t clicked = focusfieldclick.clicked;
    focusfieldclick = {};
    if (clicked != 0 && onclick(clicked, answer, data)) return answer;
    if (windows[window].inuse == 0) return answer;
  }
  while (windows[window].inuse != 0) {
    ResetTickFlags();
    TrackMouseHover(true);
    // Also a Return that a field's editor handed on before the loop began.
    if (onkey == nullptr) {
      const int32_t key = TakeDialogKey();
      if (key != 0 && DialogKey(window, key, onclick, data, answer)) return answer;
      if (windows[window].inuse == 0) return answer;
      held.Hold();
    }
    processmessages();
    if (EndsByQuit(window, onclick, data, onturn, answer)) return answer;
    if (secondflag != 0) {
      secondflag = 0;
      if (!check_bubble_help()) continue;
      tickflag = 0;
    }
    if (tickflag != 0) {
      tickflag = 0;
      processmessages();
    }
    // Also a quit that ended a bubble help.
    if (EndsByQuit(window, onclick, data, onturn, answer)) return answer;
    RunBackProcs();
    if (onturn != nullptr && onturn(window, answer, data)) return answer;
    if (windows[window].inuse == 0) return answer;
    // A press is answered however soon after the last answer it came and
    // however soon it was released; the repeat timing paces only a held
    // button. What the click leaves of presses is forgotten, so none is
    // answered twice.
    int32_t pressx = 0, pressy = 0;
    if (PeekButtonPress(1, pressx, pressy) || MouseButtonRepeat(1)) {
      held.GiveBack();
      DispatchWindowClick(window);
      ForgetButtonPresses();
      if (onclick(clickedcontrol, answer, data)) return answer;
      if (windows[window].inuse == 0) return answer;
    }
    if (onkey != nullptr && KeyPending()) {
      const int32_t key = ReadKey();
      if (onkey(window, key, answer, data)) return answer;
      // Escape that the window's own keys leave alone closes it as its
      // close box does.
      if (key == SDLK_ESCAPE && windows[window].inuse != 0 &&
          DialogKey(window, key, onclick, data, answer))
        return answer;
    }
  }
  return answer;
}

int32_t QueryYesNo(std::string_view message) {
  debuglog("Prompt: " + std::string(message));
  tpointer pointer;
  pointer.Open();
  std::string lines[querylinesmax];
  const int32_t n = SplitQueryLines(message, lines);
  // An ordinary modal window: as a top-layer window it could never become
  // the active window, and under a modal dialog its buttons took no clicks.
  const int32_t w =
      OpenQuery({QueryWidth(lines, n, 2, textproceed), 97 + 15 * n, wfclose | wfmodal, 2});
  if (w != 0) {
    BeginControls();
    AddDrawArea(0, 0, -1, 29, HeaderBand);
    AddButton(-140, -27, -80, -10, textyes, 0);
    AddButton(-70, -27, -10, -10, textno, 0);
    if (interfaceimages[imagequestion] != nullptr)
      AddImage(15, 4, interfaceimages[imagequestion], static_cast<int32_t>(interfacekeycolor),
               imagekeycolour);
    AddLabel(55, 11, textproceed, TextColor, labelbold);
    for (int32_t i = 0; i < n; ++i) AddLabel(25, 42 + 15 * i, lines[i], TextColor, 0);
    Finish(w);
  }
  return Ask(w, YesNoClick, YesNoKey, nullptr, pointer, 0);
}

int32_t QueryYesNoCancel(std::string_view message) {
  debuglog("Prompt: " + std::string(message));
  tpointer pointer;
  pointer.Open();
  const std::string line(message.substr(0, 255));
  // Modal as QueryYesNo's, so a question asked over a dialog (the quit's,
  // over the image search) comes above it.
  const int32_t w = OpenQuery({QueryWidth(&line, 1, 3, textproceed), 114, wfclose | wfmodal, 3});
  if (w != 0) {
    BeginControls();
    AddButton(-210, -27, -150, -10, textyes, 0);
    AddButton(-140, -27, -80, -10, textno, 0);
    AddButton(-70, -27, -10, -10, textcancel, 0);
    Decoration(textproceed, &line, 1, imagequestion);
    Finish(w);
  }
  tbuttonsquery q{3, 3, 1, true, "ync"};
  return Ask(w, ButtonsClick, ButtonsKey, &q, pointer, q.close);
}

int32_t query3(std::string_view message) {
  debuglog("Prompt: " + std::string(message));
  tpointer pointer;
  pointer.Open();
  const std::string line(message.substr(0, 255));
  const int32_t w = OpenQuery({QueryWidth(&line, 1, 4, textproceed), 114, wfclose | wfmodal, 4});
  if (w != 0) {
    BeginControls();
    AddButton(-280, -27, -220, -10, textyes, 0);
    AddButton(-210, -27, -150, -10, textno, 0);
    AddButton(-140, -27, -80, -10, textnotoall, 0);
    AddButton(-70, -27, -10, -10, textcancel, 0);
    Decoration(textproceed, &line, 1, imagequestion);
    Finish(w);
  }
  tbuttonsquery q{4, 4, 1, true, "ynac"};
  return Ask(w, ButtonsClick, ButtonsKey, &q, pointer, q.close);
}

int32_t QueryChoice(std::string_view heading, std::string_view message, std::string_view first,
                    std::string_view second, std::string_view third, int32_t defaultbutton) {
  debuglog("Prompt: " + std::string(message));
  tpointer pointer;
  pointer.Open();
  std::string lines[querylinesmax];
  const int32_t n = SplitQueryLines(message, lines);
  struct tchoice {
    std::string caption, hint;
    bool disabled = false;
  } choices[3];
  const std::string_view texts[3] = {first, second, third};
  for (int32_t i = 0; i < 3; ++i) {
    std::string_view t = texts[i].substr(0, 255);
    if (i == 0 && !t.empty() && t[0] == '#') {
      choices[i].disabled = true;
      t.remove_prefix(1);
    }
    const size_t semi = t.find(';');
    choices[i].caption = std::string(t.substr(0, semi));
    if (semi != std::string_view::npos) choices[i].hint = std::string(t.substr(semi + 1));
  }
  const int32_t w =
      OpenQuery({QueryWidth(lines, n, 3, heading), 97 + 15 * n, wfclose | wfmodal, defaultbutton});
  if (w != 0) {
    BeginControls();
    const int32_t left[3] = {-210, -140, -70};
    for (int32_t i = 0; i < 3; ++i)
      AddButton(left[i], -27, left[i] + 60, -10, choices[i].caption,
                choices[i].disabled ? controldisabled : 0);
    for (int32_t i = 0; i < 3; ++i) AddHint(left[i], -27, left[i] + 60, -10, choices[i].hint);
    Decoration(heading, lines, n, imagequestion);
    Finish(w);
  }
  tbuttonsquery q{3, 3, 1, defaultbutton != 0, nullptr};
  return Ask(w, ButtonsClick, ButtonsKey, &q, pointer, q.close);
}

namespace {

bool MessageClick(int32_t clicked, int32_t& answer, void*) {
  answer = 0;
  return clicked == 1 || clicked == closeboxclicked;
}

bool MessageKey(int32_t, int32_t key, int32_t& answer, void*) {
  answer = 0;
  return key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_ESCAPE || key == SDLK_SPACE;
}

// Boxes can only be drawn once there is a screen and a desktop on it.
bool DesktopUp() {
  return screensurface != nullptr && bytesperpixel != 0 && drawtarget == screensurface &&
         currentworkspace != 0;
}

bool DesktopBox(tboxkind kind, std::string_view caption, std::string_view text) {
  if (!DesktopUp()) {
    std::string out(caption);
    out += ": ";
    out.append(text);
    if (kind == tboxkind::yesno || kind == tboxkind::yesnowarning)
      out += " [answered No: no dialog can be shown]";
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
    return false;
  }
  if (kind == tboxkind::yesno || kind == tboxkind::yesnowarning) return QueryYesNo(text) == 1;
  ShowMessageBox(caption, text, kind == tboxkind::error);
  return false;
}

}  // namespace

void ShowMessageBox(std::string_view caption, std::string_view text, bool error) {
  // Not logged: the log reports its own failure through this box.
  tpointer pointer;
  pointer.Open();
  std::string lines[querylinesmax];
  int32_t n = 0;
  std::string_view rest = text;
  while (n < querylinesmax) {
    const size_t nl = rest.find('\n');
    lines[n++] = std::string(rest.substr(0, nl));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  const int32_t w =
      OpenQuery({QueryWidth(lines, n, 1, caption), 97 + 15 * n, wfclose | wfmodal, 1});
  if (w != 0) {
    BeginControls();
    AddButton(-70, -27, -10, -10, "OK", 0);
    Decoration(caption, lines, n, error ? imageerror : imageinfo);
    Finish(w);
  }
  Ask(w, MessageClick, MessageKey, nullptr, pointer, 0);
}

void queries_init() { msgboxhook = DesktopBox; }

}  // namespace tobra
