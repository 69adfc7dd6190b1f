// Text buffers, the start-up warning console, the screen notices, and the
// system unit's start, end and module defaults.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "system/tob_sys.h"
#include "system/config_keys.h"
#include "system/progress.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_sliders.h"
#include "platform/screen/caspeno_target.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_hover.h"

namespace tobra {

// Nil means that no collection is open, and WarningConsole_Add then ignores its line.
ttextbuffer warningbuffer = nullptr;

namespace {

constexpr int32_t maxbufferline = 255;  // CR LF included
constexpr const char* r_tob_sys_warningconsole_show_s1 = "Summary";
constexpr const char* r_tob_sys_warningconsole_show_s2 =
    "You can find detailed information about solving these errors in your;manual, and if you "
    "are not able to solve them you can contact support.";
constexpr const char* r_tob_sys_warningconsole_show_s3 = "Show this information on startup";

// The caller must have ruled out nil. memcpy reads the count without relying on the alignment or
// type of the byte block.
int32_t BufferUsed(const uint8_t* buffer) {
  int32_t n = 0;
  std::memcpy(&n, buffer, 4);
  return n;
}

// The bug-report window's three texts; it fills them when it is built.
std::string bugreporttexts[3];

// Screen notices: posted by any thread, taken by the main loop.
std::mutex noticelock;
// Touched only while noticelock is held; the oldest notice is at the front.
std::vector<tscreennotice> notices;

std::string Cut255(std::string_view s) { return std::string(s.substr(0, 255)); }

// Help_BorderColor outline over the bubble help's ramp, title in the bold
// face, text wrapped below it: the look of the bubble help.
void DrawNotice(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // A draw procedure receives only coordinates, so the window comes from cursorprocwindow and the
  // notice from its data field. CloseNotice sets that field to nil, and nothing is drawn then.
  const int32_t w = cursorprocwindow;
  if (w <= 0 || w > maxwindows || windows[w].data == nullptr) return;
  const auto* n = static_cast<const tscreennotice*>(windows[w].data);
  DrawRect(x1, y1, x2, y2, Help_BorderColor);
  DrawRampRect(x1 + 1, y1 + 1, x2 - 1, y2 - 1, 3);
  // Keeps text that needs more room than the panel has from running outside it. The PopClip below
  // must stay paired with this call.
  PushClip(x1, y1, x2, y2);
  currentfont = 1;
  DrawText(x1 + 5, y1 + 5, n->title, Help_BorderColor);
  currentfont = 0;
  DrawTextWrapped(x1 + 5, y1 + 23, x2 - 5, y2 - 5, n->text, Help_BorderColor);
  PopClip();
}

// Frees the notice that ShowScreenWarning allocated for the window. The pointer is cleared before
// CloseWindow, so a draw during closing finds nil and not freed memory.
void CloseNotice() {
  int32_t w = CallingWindow(CloseNotice);
  if (w <= 0 || w > maxwindows || !windows[w].inuse) return;
  delete static_cast<tscreennotice*>(windows[w].data);
  windows[w].data = nullptr;
  CloseWindow(w);
}

void ClickNotice(int32_t, int32_t) { CloseNotice(); }

// The memory store reports a swap failure from inside its lock, on any
// thread: the notice list is the one place that is safe to post to.
void QueueMemoryError(const std::string& text) { AddScreenWarning("Message", text); }

// A document window the compositor left alone while a bubble was up.
void RedrawBubbleImage() {
  // The request is cleared before the redraw, so a new one raised while drawing is not wiped out.
  // The range test must come before images is indexed.
  const int32_t id = bubbleredrawrequest;
  bubbleredrawrequest = 0;
  if (id >= 1 && id <= maximages && images[id].inuse && images[id].window > 0)
    DrawWindow(images[id].window);
}

void TableFullMessage() { message("Too many windows are open. Close a window and try again."); }

}  // namespace

ttextbuffer TextBufferNew() {
  uint8_t* b = nullptr;
  MemAlloc(b, 4);
  const int32_t four = 4;
  std::memcpy(b, &four, 4);
  return b;
}

// Appending "abc" to an empty buffer adds five bytes and raises the count from 4 to 9. The block
// may move when it grows, so the caller's pointer is updated through the reference, and other
// copies of it become stale.
void TextBufferAppend(ttextbuffer& buffer, std::string_view line) {
  if (buffer == nullptr) return;
  std::string text(line.substr(0, maxbufferline - 2));
  text += "\r\n";
  const int32_t used = BufferUsed(buffer);
  const int32_t grown = used + static_cast<int32_t>(text.size());
  MemRealloc(buffer, used, grown);
  std::memcpy(buffer + used, text.data(), text.size());
  std::memcpy(buffer, &grown, 4);
}

// Works in two passes, one to add up the sizes and one to copy. Both must cut lines in the same
// way, or the copy would run past the block. Lines of 3 and 300 characters take 5 + 255 bytes, so
// an empty buffer grows from 4 to 264.
void TextBufferAppendLines(ttextbuffer& buffer, const std::vector<std::string_view>& lines) {
  if (buffer == nullptr) return;
  const int32_t used = BufferUsed(buffer);
  // Summed in 64 bits, so that the limit test below sees the true total and not one that has
  // wrapped.
  int64_t grown = used;
  for (std::string_view line : lines)
    grown += int64_t(std::min<size_t>(line.size(), maxbufferline - 2)) + 2;
  if (grown > INT32_MAX) return;  // the count word could not say it
  MemRealloc(buffer, used, int32_t(grown));
  uint8_t* at = buffer + used;
  for (std::string_view line : lines) {
    const size_t n = std::min<size_t>(line.size(), maxbufferline - 2);
    std::memcpy(at, line.data(), n);
    at[n] = '\r', at[n + 1] = '\n';
    at += n + 2;
  }
  const int32_t total = int32_t(grown);
  std::memcpy(buffer, &total, 4);
}

int32_t TextBufferLength(const ttextbuffer buffer) { return buffer ? BufferUsed(buffer) : 0; }

std::string TextBufferText(const ttextbuffer buffer) {
  if (buffer == nullptr) return {};
  // The count includes its own four bytes: a count of 9 means five bytes of text, CR LF among
  // them.
  return std::string(reinterpret_cast<const char*>(buffer) + 4, size_t(BufferUsed(buffer) - 4));
}

void TextBufferFree(ttextbuffer& buffer) { MemFree(buffer); }

// Discards what an earlier collection left and opens a new one, also after WarningConsole_Show has
// closed the last.
void WarningConsole_Init() {
  TextBufferFree(warningbuffer);
  warningbuffer = TextBufferNew();
}

void WarningConsole_Add(std::string_view line) {
  if (warningbuffer == nullptr) return;
  debuglog("Warning: " + std::string(line));
  TextBufferAppend(warningbuffer, line);
}

void WarningConsole_Show(const std::string& caption) {
  ttextbuffer buffer = warningbuffer;
  // Closed from here on: later warnings are dropped.
  warningbuffer = nullptr;
  if (buffer == nullptr) return;
  // A count of 4 is a buffer without lines. Since the window takes ownership only further down,
  // this early return has to free the buffer itself.
  if (BufferUsed(buffer) == 4 || !ShowComponentWarning) {
    TextBufferFree(buffer);
    return;
  }
  // The closing lines go straight into the local buffer: WarningConsole_Add would ignore them now,
  // and they do not belong in the log as warnings.
  TextBufferAppend(buffer, std::string("\x07") + r_tob_sys_warningconsole_show_s1 + "\x06");
  std::string help = r_tob_sys_warningconsole_show_s2;
  std::replace(help.begin(), help.end(), ';', '\n');
  size_t start = 0;
  // The help text is added row by row because TextBufferAppend cuts what it is given at 253
  // characters and ends it with its own CR LF.
  while (start <= help.size()) {
    const size_t end = help.find('\n', start);
    TextBufferAppend(
        buffer, help.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // messagetext picks up this binding, so the check box edits the very setting tested above. Once
  // it is cleared, later calls free the buffer and open no window.
  messagecheckbinding = &ShowComponentWarning;
  messagechecklabel = r_tob_sys_warningconsole_show_s3;
  messagetext(caption, buffer);
}

void AddScreenWarning(std::string_view title, std::string_view text) {
  std::lock_guard<std::mutex> hold(noticelock);
  notices.push_back({Cut255(title), Cut255(text)});
}

int32_t ScreenNoticeCount() {
  std::lock_guard<std::mutex> hold(noticelock);
  return static_cast<int32_t>(notices.size());
}

int32_t NoticePanelHeight(int32_t textwidth) {
  // One row of 15 pixels for each started 200 pixels of text, plus 25 for the title and margins: a
  // width of 450 gives 3 rows and 70 pixels, and 0 gives 25. The 200 matches the room between the
  // panel's side margins.
  return 15 * ((std::max(textwidth, 0) + 199) / 200) + 25;
}

void ShowScreenWarning() {
  tscreennotice n;
  {
    // The lock covers only the removal. Opening and drawing the panel happen outside it, so
    // posting threads do not wait, and a notice posted by this same thread meanwhile cannot
    // deadlock on the non-recursive mutex.
    std::lock_guard<std::mutex> hold(noticelock);
    if (notices.empty()) return;
    n = notices.front();
    notices.erase(notices.begin());
  }
  if (screensurface == nullptr) {
    debuglog("Notice: " + n.title + ": " + n.text);
    return;
  }
  currentfont = 0;
  const int32_t x1 = workarea.x2 - 260, y1 = workarea.y1 + 30;
  const int32_t w = OpenWindow(x1, y1, workarea.x2 - 50, y1 + NoticePanelHeight(TextWidth(n.text)),
                               "", wftoplayer | wfframeless);
  if (w == 0) return;
  // Allocated only once a window exists to own it; CloseNotice deletes it. The height above was
  // measured first, as this move empties n.
  windows[w].data = new tscreennotice(std::move(n));
  windows[w].closeproc = CloseNotice;
  BeginControls();
  AddDrawArea(0, 0, -1, -1, DrawNotice);
  AddClickArea(0, 0, -1, -1, ClickNotice);
  EndControls(w);
  DrawWindowBuffered(w);
}

void tob_sys_init() {
  for (tqueuedmessage& q : messagequeue) q = tqueuedmessage{};
  messagecount = 0;
  for (std::string& s : bugreporttexts) s.clear();
}

void tob_sys_done() {
  for (tqueuedmessage& q : messagequeue) q = tqueuedmessage{};
  messagecount = 0;
  // Swapping with a temporary gives the memory back, while clear() may keep the capacity.
  for (std::string& s : bugreporttexts) std::string().swap(s);
  TextBufferFree(warningbuffer);
}

void ModuleDefaults() {
  windowtablefullhook = TableFullMessage;
  outofmemorymessagehook = memory_error;
  // This report goes to the notice list and not to message() like the one above, because the list
  // is locked and no window is opened on the reporting thread.
  memoryerrorhook = QueueMemoryError;
  bubbleclosedhook = RedrawBubbleImage;
  // Render waits and long layer copies show their progress in the status bar.
  progressstarthook = ProgressStart;
  progressupdatehook = [](int32_t done, int32_t total) { ProgressUpdate(done, total); };
  refreshstatusbarhook = RefreshStatusBar;
}

}  // namespace tobra
