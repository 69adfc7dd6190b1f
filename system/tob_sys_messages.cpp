// Message boxes, the message queue, the Messages and info windows, fatal
// errors and the browser launcher.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "system/tob_sys.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_msgbox.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_shell.h"
#include "toolkit/controls.h"
#include "toolkit/dispatch.h"
#include "toolkit/desktop.h"

namespace tobra {

// Slots 1 to messagecount are filled in order of arrival, so slot 1 holds the oldest text and slot
// messagecount the newest. Slot 0 stays unused. Code that takes a message out also resets the slot
// it frees, so no stale binding or label is left there.
tqueuedmessage messagequeue[maxqueuedmessages + 1];
int32_t messagecount = 0;
int32_t QuietMessages = 0;
int32_t* messagecheckbinding = nullptr;
std::string messagechecklabel;

namespace {

constexpr const char* r_tob_sys_memory_error_s1 = "Not enough memory to complete the operation...";
// The leading "#" picks the modal Information box and is not shown. Each ";" starts a new row, and
// the doubled one leaves an empty row, which message() draws as a separator line above the
// address.
constexpr const char* r_tob_sys_launch_s1 =
    "#Failed to launch web browser, you may need to set;BROWSER environment variable to get this "
    "feature;working. You can also launch this URL by hand:;;  %s";
constexpr const char* textok = "OK";
constexpr const char* textclose = "Close";

constexpr int32_t maxmessagelines = 16;

void DefaultFatalExit(int32_t code) { std::exit(code); }

// One row of the box table. textleft is added to the widest line to get the box width, and the
// labels start 20 pixels left of it: with 60, text begins at x = 40 and leaves 20 pixels on the
// right.
struct tboxstyle {
  char marker;
  const char* title;
  int32_t icon;  // interface image
  int32_t iconx, icony;
  bool modal;
  int32_t textleft;
};

// The box each leading character picks; the last row serves every other
// character, and its marker stays in the text.
constexpr tboxstyle boxstyles[] = {
    {'!', "Information", imageinfo, 4, 9, false, 60},
    {'#', "Information", imageinfo, 4, 9, true, 60},
    {'&', "Comment", imagequestion, 8, 12, false, 70},
    {'?', "Dialog tip", imagequestion, 4, 9, true, 60},
    {'@', "System notice", imagewarning, 4, 6, true, 80},
    {0, "Message", imagewarning, 4, 9, true, 60},
};

// Empty text has no first character to compare, so it ends at the last row like text with an
// unlisted marker.
const tboxstyle& StyleFor(std::string_view text) {
  for (const tboxstyle& s : boxstyles)
    if (s.marker != 0 && !text.empty() && text.front() == s.marker) return s;
  return boxstyles[std::size(boxstyles) - 1];
}

// True while a box cannot be drawn on the screen now: before the screen
// exists, while another target is being drawn into, or while the toolkit
// composes a window in a buffer.
bool CannotDrawNow() {
  return screensurface == nullptr || drawtarget != screensurface || drawbusy != 0;
}

// Returns at least one line, also for empty text, so the caller's height sum needs no special
// case. "a;;b" gives "a", an empty line and "b".
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(';', start);
    // The line list holds sixteen rows; the rest of a longer text joins
    // the last one rather than being lost.
    if (end == std::string_view::npos ||
        static_cast<int32_t>(lines.size()) == maxmessagelines - 1) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

const timagebuffer* IconImage(int32_t which) {
  return which >= 0 && which < interfaceimagecount ? interfaceimages[which] : nullptr;
}

}  // namespace

void (*fatalexithook)(int32_t code) = DefaultFatalExit;

// The closeproc comparison rejects a dispatchwindow that belongs to another kind of window. The
// fallback is returned unchecked, so callers test the range and inuse before touching the record.
int32_t CallingWindow(twinproc proc) {
  // A click (OK, a click area) names its window in dispatchwindow; the close
  // box and Escape name theirs in closedwindow.
  if (dispatchwindow >= 1 && dispatchwindow <= maxwindows && windows[dispatchwindow].inuse &&
      windows[dispatchwindow].closeproc == proc)
    return dispatchwindow;
  return closedwindow;
}

// Either queues the text with its check box binding, or opens a box for it at once. The queue
// keeps the text exactly as given, markers included, because the text passes through here a second
// time when it leaves the queue.
void message(std::string_view given) {
  if (QuietMessages && messagecount >= maxqueuedmessages) {
    debuglog("MessageBox (quiet): " + std::string(given));
    return;
  }
  // With ten waiting and no batch run, this test fails and the text goes on to be shown, even
  // though the screen cannot be drawn now.
  if ((QuietMessages || CannotDrawNow()) && messagecount < maxqueuedmessages) {
    ++messagecount;
    tqueuedmessage& q = messagequeue[messagecount];
    q.text = std::string(given);
    q.checkbinding = messagecheckbinding;
    q.checklabel = messagechecklabel;
    return;
  }
  std::string text(given);
  bool checkbox = false;
  // "^" is taken off before the style is chosen, so a second marker can follow it: "^!Done" is an
  // Information box with a check box.
  if (!text.empty() && text.front() == '^') {
    text.erase(0, 1);
    checkbox = true;
  }
  const tboxstyle& style = StyleFor(text);
  std::string title = style.title;
  if (style.marker != 0) text.erase(0, 1);
  // A second "@" moves the next ten characters into the title: "@@ABCDEFGHIJRest" shows "Rest"
  // under "System notice (ABCDEFGHIJ)". The first "@" was removed just above, and a shorter text
  // simply gives a shorter stamp.
  if (style.marker == '@' && !text.empty() && text.front() == '@') {
    text.erase(0, 1);
    const std::string stamp = text.substr(0, 10);
    text.erase(0, stamp.size());
    title += " (" + stamp + ")";
  }
  debuglog("MessageBox: " + std::string(given));
  if (screensurface == nullptr) {
    // No screen yet (or any more): the system's own box serves.
    ShowInfoBox(text);
    // The system box has no check box, so the binding is dropped here rather than turning up under
    // a later message.
    messagecheckbinding = nullptr;
    return;
  }
  currentfont = 0;
  const std::vector<std::string> lines = SplitLines(text);
  int32_t widest = 0;
  for (const std::string& l : lines) widest = std::max(widest, TextWidth(l));
  const int32_t n = static_cast<int32_t>(lines.size());
  const int32_t width = widest + style.textleft;
  // Three lines give 70 + 45 = 115 pixels. The 15 per line must match the step of y in the loop
  // that adds the labels.
  const int32_t height = n == 1 ? 85 : 70 + 15 * n;
  int32_t x1, y1, x2, y2;
  PlaceNewWindow(width, height, x1, y1, x2, y2);
  if (activewindow > 0 && windows[activewindow].inuse &&
      (windows[activewindow].title == "Message" || windows[activewindow].title == "Information")) {
    // Cascade from the box already showing.
    x1 = windows[activewindow].x1 + 12;
    y1 = windows[activewindow].y1 + 22;
    // Corners are inclusive, hence the - 1. The box keeps its own size and takes only its position
    // from the one below; the clamp that follows brings it back if the cascade ran past the
    // desktop edge.
    x2 = x1 + width - 1;
    y2 = y1 + height - 1;
  }
  ClampRectToDesktop(x1, y1, x2, y2);
  const int32_t w = OpenWindow(x1, y1, x2, y2, title, style.modal ? wfclose | wfmodal : wfclose);
  if (w == 0) {
    ShowInfoBox(text);
    return;
  }
  // CallingWindow recognises a message box by this pointer, so the OK button works only while it
  // is set to the same procedure.
  windows[w].closeproc = MessageClose;
  BeginControls();
  AddImage(style.iconx, style.icony, IconImage(style.icon), static_cast<int32_t>(interfacekeycolor),
           0);
  int32_t y = 18;
  for (const std::string& l : lines) {
    if (l.empty()) AddSeparator(style.textleft - 20, width - 15, y + 4);
    else AddLabel(style.textleft - 20, y, l, Window_TextColor, 0);
    y += 15;
  }
  y += 7;
  // Both the "^" and a binding are needed. The check box then takes the left side and OK moves to
  // the right edge, its negative x values counting from there; otherwise OK is centred.
  if (checkbox && messagecheckbinding != nullptr) {
    AddCheckBox(8, y + 4, messagecheckbinding, messagechecklabel, 0);
    AddProcButton(-67, y, -7, y + 17, textok, MessageClose, 0x1001);
    // Cleared once used, so that the next message does not bind the same variable again.
    messagecheckbinding = nullptr;
  } else {
    const int32_t mid = (width - 6) / 2;
    AddProcButton(mid - 35, y, mid + 35, y + 17, textok, MessageClose, 0x1001);
  }
  EndControls(w);
  DrawWindowBuffered(w);
}

// Takes the newest waiting message, whereas ShowWaitingMessage takes the oldest. The old box is
// closed first, so the next one does not cascade from it.
void MessageClose() {
  int32_t w = CallingWindow(MessageClose);
  if (w > 0 && w <= maxwindows && windows[w].inuse) CloseWindow(w);
  if (messagecount > 0) {
    // The entry is moved out and the count lowered before message() runs, because message() may
    // queue the text again and then needs a free slot.
    tqueuedmessage q = std::move(messagequeue[messagecount]);
    messagequeue[messagecount] = tqueuedmessage{};
    --messagecount;
    messagecheckbinding = q.checkbinding;
    messagechecklabel = q.checklabel;
    message(q.text);
  }
}

void ShowWaitingMessage() {
  if (messagecount <= 0) return;
  tqueuedmessage q = std::move(messagequeue[1]);
  debuglog("Waiting message \"" + q.text + "\"");
  // Closes the gap at the front: with three waiting, slots 2 and 3 move to 1 and 2, and slot 3 is
  // then reset.
  for (int32_t i = 1; i < messagecount; ++i) messagequeue[i] = std::move(messagequeue[i + 1]);
  messagequeue[messagecount] = tqueuedmessage{};
  --messagecount;
  messagecheckbinding = q.checkbinding;
  messagechecklabel = q.checklabel;
  message(q.text);
}

void memory_error() { message(r_tob_sys_memory_error_s1); }

namespace {

// The window's text buffer, scroll position and range live in its record.
void StoreInfoBuffer(int32_t w, ttextbuffer buffer) {
  // The window owns the buffer from here until InfoWindowClose frees it. user[0] is the scroll
  // position and user[1] its upper limit; the text view is given the addresses of both, so keys
  // and view work on the same values.
  windows[w].data = buffer;
  windows[w].user[0] = 0;
  windows[w].user[1] = 0;
}

void AddInfoKeys(int32_t w) {
  for (int32_t key : {273, 274, 278, 279}) AddWindowKey(w, key);
  windows[w].keyproc = InfoWindowKey;
}

}  // namespace

// The buffer is consumed on every path: freed after the system box, freed when no window opens, or
// handed to the window. The caller must not use it afterwards.
void messagetext(const std::string& caption, ttextbuffer buffer) {
  if (screensurface == nullptr) {
    ShowInfoBox(caption + "\n" + TextBufferText(buffer));
    TextBufferFree(buffer);
    return;
  }
  int32_t x1, y1, x2, y2;
  PlaceNewWindow(440, 215, x1, y1, x2, y2);
  const int32_t w = OpenWindow(x1, y1, x2, y2, "Messages", wfmodal | wfclose);
  if (w == 0) {
    TextBufferFree(buffer);
    return;
  }
  windows[w].closeproc = InfoWindowClose;
  StoreInfoBuffer(w, buffer);
  BeginControls();
  AddImage(5, 8, IconImage(imageinfo), static_cast<int32_t>(interfacekeycolor), 0);
  AddLabel(45, 12, caption, Window_TextColor, 0);
  AddTextView(45, 27, -5, -32, buffer, &windows[w].user[0], &windows[w].user[1], 0);
  // Unlike message(), this needs no "^" in the text; a set binding is enough.
  if (messagecheckbinding != nullptr) {
    AddCheckBox(45, -17, messagecheckbinding, messagechecklabel, 0);
    messagecheckbinding = nullptr;
    messagechecklabel.clear();
  }
  AddSeparator(0, -1, -27);
  AddProcButton(-74, -21, -4, -4, textok, InfoWindowClose, buttonbold);
  EndControls(w);
  AddInfoKeys(w);
  DrawWindowBuffered(w);
}

void OpenInfoWindow(int32_t width, int32_t height, const std::string& title, ttextbuffer buffer,
                    int32_t extraflags, const std::string& buttonlabel,
                    const std::string& buttonhint, void (*buttonproc)(), int32_t buttonflags) {
  if (screensurface == nullptr) {
    TextBufferFree(buffer);
    return;
  }
  int32_t x1, y1, x2, y2;
  PlaceNewWindow(width, height, x1, y1, x2, y2);
  // The flags are added, not or-ed, so extraflags must leave the lowest three bits clear: 7 + 1
  // would give 8 and lose all three.
  const int32_t w = OpenWindow(x1, y1, x2, y2, title, extraflags + 7);
  if (w == 0) {
    TextBufferFree(buffer);
    return;
  }
  windows[w].closeproc = InfoWindowClose;
  StoreInfoBuffer(w, buffer);
  BeginControls();
  AddTextView(0, 1, -2, -26, buffer, &windows[w].user[0], &windows[w].user[1], 0);
  AddProcButton(-62, -19, -2, -2, textclose, InfoWindowClose, buttonbold);
  if (buttonproc != nullptr) {
    AddProcButton(-132, -19, -72, -2, buttonlabel, buttonproc, buttonflags);
    if (!buttonhint.empty()) AddHint(-132, -19, -72, -2, buttonhint);
    // The second button starts 132 pixels from the right edge, so a width of 150 keeps both
    // buttons inside the window.
    windows[w].minwidth = 150;
  }
  EndControls(w);
  AddInfoKeys(w);
  DrawWindowBuffered(w);
}

// Each step moves the text by 15 pixels. pos refers to the window's own field, so the redraw at
// the end already uses the new value; other keys return without a redraw.
void InfoWindowKey(int32_t window, int32_t key) {
  if (window <= 0 || window > maxwindows) return;
  int32_t& pos = windows[window].user[0];
  const int32_t range = windows[window].user[1];
  switch (key) {
    case 273:
    case -1: pos -= 15; break;  // Up, wheel forward
    case 274:
    case -2: pos += 15; break;     // Down, wheel back
    case 278: pos = 0; break;      // Home
    case 279: pos = range; break;  // End
    default: return;
  }
  // With a range of 40, Down from 30 gives 45 and is held at 40. The max() keeps the upper bound
  // from falling below 0, for which std::clamp is undefined.
  pos = std::clamp(pos, 0, std::max(range, 0));
  DrawWindow(window);
}

void InfoWindowClose() {
  int32_t w = CallingWindow(InfoWindowClose);
  if (w <= 0 || w > maxwindows || !windows[w].inuse) return;
  auto* buffer = static_cast<ttextbuffer>(windows[w].data);
  // The buffer leaves the record before the window closes and is freed only afterwards, since the
  // text view was given the same pointer.
  windows[w].data = nullptr;
  CloseWindow(w);
  TextBufferFree(buffer);
}

void fatalerror(std::string_view text) {
  debuglog(text);
  ShowErrorBox(text);
  if (videoopen) CloseScreen();
  // A fatal error is a failure: the exit code says so to whoever started us.
  fatalexithook(1);
  // Reached when the hook returns; a [[noreturn]] function must not come back to its caller.
  std::exit(1);
}

void launch(const std::string& address) {
  // Results up to 32 count as failure, the convention of ShellExecute.
  if (ExecuteFile(address, "", 1) <= 32) message(FormatMsg1(r_tob_sys_launch_s1, address));
}

}  // namespace tobra
