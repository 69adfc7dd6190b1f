// The HTML view: drawing the block, its controls and the modal line editor.
#include "image/htmlview.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "image/history.h"
#include "image/render.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"

namespace tobra {

// Draws an image's HTML block as numbered, coloured lines and edits it in place. A click enters a
// modal loop in clickedimage_html, which pumps messages itself, passes each key to HtmlEditKey and
// repaints through DrawWindow. HtmlEditKey changes only the lines and the caret position and draws
// nothing. Each repaint also recomputes the scroll limits the loop relies on to keep the caret in
// view. The buttons and the loop communicate through htmlediting and htmleditresult, and the undo
// step saved before the first key is either kept or taken back at the end.
int32_t htmlediting = 0;
int32_t htmleditresult = 0;

namespace {

constexpr int32_t lineheight = 13;
// Used for the horizontal scroll range and for turning a click into a column. The caret is placed
// with TextWidth instead, so the two agree only while each glyph of htmlfont is 6 pixels wide.
constexpr int32_t charwidth = 6;
// A line's length is stored in a uint8_t, so this limit must not exceed 255.
constexpr int32_t maxline = 251;
constexpr int32_t htmlfont = 5;

// HtmlEditKey tests these before it looks at the character byte, so Backspace or Return is not
// inserted as text even if it carries a character.
enum : int32_t {
  keybackspace = 8,
  keyreturn = 13,
  keyescape = 27,
  keydelete = 127,
  keyup = 273,
  keydown = 274,
  keyright = 275,
  keyleft = 276,
  keyhome = 278,
  keyend = 279
};

uint32_t KindColour(int32_t kind) {
  switch (kind) {
    case htmllineeditable: return rgbtocolor(0, 0, 64);
    case htmllinefixed: return rgbtocolor(64, 64, 128);
    case htmllinefixedlight: return rgbtocolor(128, 128, 128);
    default: return rgbtocolor(0, 0, 0);
  }
}

// The length decides where the text ends, not a terminating zero; the minimum covers a length byte
// between 252 and 255.
std::string LineText(const thtmlline& l) {
  return std::string(l.text, std::min<int32_t>(l.length, maxline));
}

// Bytes beyond the limit are dropped: 300 bytes are stored as 251. What lies behind the new length
// is left as it was.
void SetLineText(thtmlline& l, const std::string& text) {
  const size_t n = std::min<size_t>(text.size(), maxline);
  std::memcpy(l.text, text.data(), n);
  l.length = uint8_t(n);
}

// The handlers only record the answer; the editor loop reads it right after dispatching the click
// and leaves.
void OkPressed() { htmleditresult = 1; }
void CancelPressed() { htmleditresult = 2; }

// The caret: a black column of 13 pixels with what it covers saved.
struct tcaret {
  // The position and the saved pixels mean something only while this is true.
  bool visible = false;
  int32_t x = 0, y = 0;
  uint32_t saved[lineheight] = {};
  // Call it only while the caret is hidden: a second Show at the same place would save the black
  // column as if it were background.
  void Show(int32_t cx, int32_t cy) {
    x = cx, y = cy;
    for (int32_t i = 0; i < lineheight; ++i) saved[i] = getpixel(x, y + i);
    vline(x, y, y + lineheight - 1, 0);
    updaterect(x, y, x, y + lineheight - 1);
    visible = true;
  }
  // Must run before the area beneath is repainted, otherwise the old pixels are stamped over the
  // new picture.
  void Hide() {
    if (!visible) return;
    for (int32_t i = 0; i < lineheight; ++i) putpixel(x, y + i, saved[i]);
    updaterect(x, y, x, y + lineheight - 1);
    visible = false;
  }
};

}  // namespace

// The index is not checked here, so callers validate it first. A new block is zeroed: no lines, no
// scrolling and no current line.
thtml& ImageHtml(int32_t image) {
  timage& img = images[image];
  if (!img.html) {
    MemAlloc(img.html, sizeof(thtml));
    ZeroMem(img.html, sizeof(thtml));
  }
  return *img.html;
}

// Out-of-range positions are clamped, so 0 inserts at the front and a large number appends. The
// text must not point into html.lines, because it is copied only after the array may have moved.
// Inserting at 2 among 3 lines shifts 3 - 2 + 1 = 2 records up.
void HtmlInsertLine(thtml& html, int32_t at, const char* text, int32_t length, int32_t kind) {
  const int64_t size = sizeof(thtmlline);
  MemRealloc(html.lines, html.linecount * size, (html.linecount + 1) * size);
  at = std::clamp(at, 1, html.linecount + 1);
  std::memmove(&html.lines[at], &html.lines[at - 1], size_t(html.linecount - at + 1) * size);
  ++html.linecount;
  thtmlline& l = html.lines[at - 1];
  std::memset(&l, 0, sizeof l);
  SetLineText(l, std::string(text, size_t(std::max(length, 0))));
  l.kind = kind;
}

void HtmlRemoveLine(thtml& html, int32_t line) {
  if (line < 1 || line > html.linecount) return;
  const int64_t size = sizeof(thtmlline);
  // Closes the gap before shrinking, since the reallocation cuts off the last record.
  std::memmove(&html.lines[line - 1], &html.lines[line], size_t(html.linecount - line) * size);
  MemRealloc(html.lines, html.linecount * size, (html.linecount - 1) * size);
  --html.linecount;
}

// The result reports changed text only; caret movement comes back through line and column with
// false. Columns are byte offsets. After a line is inserted or removed, l may point into freed
// memory and must not be used again.
bool HtmlEditKey(thtml& html, int32_t& line, int32_t& column, int32_t symbol, uint8_t character,
                 bool& done) {
  if (line < 1 || line > html.linecount) return false;
  thtmlline* l = &html.lines[line - 1];
  std::string text = LineText(*l);
  // The string calls below throw if the position lies beyond the end.
  column = std::clamp(column, 0, int32_t(text.size()));
  const bool editable = l->kind == htmllineeditable;
  switch (symbol) {
    case keybackspace:
      if (!editable) return false;
      if (column > 0) {
        text.erase(size_t(column - 1), 1);
        SetLineText(*l, text);
        --column;
        return true;
      }
      // At column 0 the line joins the one above, unless that one is fixed. The old length is read
      // first so the caret lands on the seam: "ab" and "cd" become "abcd" with column 2.
      if (line > 1 && html.lines[line - 2].kind == htmllineeditable) {
        thtmlline& previous = html.lines[line - 2];
        column = previous.length;
        SetLineText(previous, LineText(previous) + text);
        HtmlRemoveLine(html, line);
        --line;
        return true;
      }
      return false;
    case keyreturn: {
      if (!editable) return false;
      // The tail is copied before the line is cut: "abcd" at column 1 leaves "a" and puts "bcd" on
      // a new editable line.
      const std::string rest = text.substr(size_t(column));
      SetLineText(*l, text.substr(0, size_t(column)));
      HtmlInsertLine(html, line + 1, rest.data(), int32_t(rest.size()), 1);
      ++line;
      column = 0;
      return true;
    }
    // Escape ends the loop but leaves htmleditresult at 0, so the caller keeps the edits just as
    // for OK.
    case keyescape: done = true; return false;
    case keydelete:
      if (!editable) return false;
      if (column < int32_t(text.size())) {
        text.erase(size_t(column), 1);
        SetLineText(*l, text);
        return true;
      }
      // With line counted from 1, lines[line] is the following line.
      if (line < html.linecount && html.lines[line].kind == htmllineeditable) {
        SetLineText(*l, text + LineText(html.lines[line]));
        HtmlRemoveLine(html, line + 1);
        return true;
      }
      return false;
    case keyup: line = std::max(1, line - 1); return false;
    case keydown: line = std::min(html.linecount, line + 1); return false;
    case keyright:
      if (++column > int32_t(text.size())) {
        if (line < html.linecount) ++line, column = 0;
        else column = int32_t(text.size());
      }
      return false;
    case keyleft:
      // Stepping left of column 0 goes to the end of the line above; line is lowered first, so the
      // length read belongs to that line.
      if (--column < 0) {
        if (line > 1) --line, column = html.lines[line - 1].length;
        else column = 0;
      }
      return false;
    case keyhome: column = 0; return false;
    case keyend: column = int32_t(text.size()); return false;
    default:
      // A full line refuses further characters, so typing never pushes text off its end.
      if (character == 0 || !editable || int32_t(text.size()) >= maxline) return false;
      text.insert(size_t(column), 1, char(character));
      SetLineText(*l, text);
      ++column;
      return true;
  }
}

void BuildHtmlView(int32_t image) {
  thtml& html = ImageHtml(image);
  AddDrawArea(1, 21, -2, -2, DrawHtmlView);
  AddClickArea(33, 23, -19, -19, clickedimage_html);
  // The scroll bars get the addresses of the block's own fields, so they share their values with
  // DrawHtmlView and with the editor's automatic scrolling.
  AddScrollBar(-15, 21, -2, -17, &html.scrolly, 0, &html.maxscrolly);
  AddScrollBar(1, -15, -17, -2, &html.scrollx, 0, &html.maxscrollx);
  BeginSubPage(0, 0, 0, 0, "", 1, &htmlediting, pagenoframe);
  AddProcButton(-124, 1, -74, 18, "OK", OkPressed, buttonbold);
  AddProcButton(-69, 1, -19, 18, "Cancel", CancelPressed, 0);
  EndSubPage();
}

void DrawHtmlView(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t window = cursorprocwindow;
  if (window < 1 || window > maxwindows || !windows[window].inuse) return;
  const int32_t image = windows[window].image;
  if (image < 1 || image > maximages || !images[image].inuse) return;
  thtml& html = ImageHtml(image);
  // Clears the 15-pixel strips on the right and at the bottom where BuildHtmlView places the
  // scroll bars.
  bar(x2 - 14, y1, x2, y2, BackgroundColor);
  bar(x1, y2 - 14, x2 - 15, y2, BackgroundColor);
  x2 -= 15, y2 -= 15;
  DrawEditFrame(x1, y1, x2, y2);
  bar(x1 + 2, y1 + 2, x1 + 30, y2 - 2, rgbtocolor(216, 216, 216));
  vline(x1 + 31, y1 + 2, y2 - 2, rgbtocolor(192, 192, 192));
  const int32_t tx1 = x1 + 32, ty1 = y1 + 2, tx2 = x2 - 2, ty2 = y2 - 2;
  const int32_t th = ty2 - ty1 + 1, tw = tx2 - tx1 + 1;
  int32_t longest = 0;
  for (int32_t i = 0; i < html.linecount; ++i)
    longest = std::max<int32_t>(longest, html.lines[i].length);
  // For 40 lines in a view 300 high this gives 520 - 300 + 8 = 228. With few lines it is negative,
  // so the clamp to 0 has to come after the clamp to the maximum.
  html.maxscrolly = html.linecount * lineheight - th + 8;
  if (html.scrolly > html.maxscrolly) html.scrolly = html.maxscrolly;
  if (html.scrolly < 0) html.scrolly = 0;
  html.maxscrollx = longest * charwidth - tw + 12;
  if (html.scrollx > html.maxscrollx) html.scrollx = html.maxscrollx;
  if (html.scrollx < 0) html.scrollx = 0;
  const int32_t kept = currentfont;
  currentfont = htmlfont;
  auto liney = [&](int32_t i) { return ty1 + 4 - html.scrolly + (i - 1) * lineheight; };
  // The numbers have their own clip; the second one keeps text scrolled sideways from running over
  // them.
  PushClip(tx1 - 28, ty1, tx2, ty2);
  for (int32_t i = 1; i <= html.linecount; ++i) {
    const int32_t y = liney(i);
    // A line is 13 pixels high, so one starting up to 12 above the view still shows its lowest
    // row.
    if (ty1 - 12 <= y && y <= ty2) DrawTextRight(tx1 - 6, y, std::to_string(i), 0);
  }
  PopClip();
  PushClip(tx1, ty1, tx2, ty2);
  for (int32_t i = 1; i <= html.linecount; ++i) {
    const int32_t y = liney(i);
    if (y < ty1 - 12 || y > ty2) continue;
    if (i == html.currentline) bar(tx1, y - 2, tx2, y + 11, rgbtocolor(240, 240, 240));
    const thtmlline& l = html.lines[i - 1];
    DrawText(tx1 + 6 - html.scrollx, y, LineText(l), KindColour(l.kind));
  }
  PopClip();
  currentfont = kept;
}

void clickedimage_html(int32_t x, int32_t y) {
  // The loop below dispatches clicks itself, and one of them could arrive here again while a
  // session is running.
  if (htmlediting) return;
  const int32_t window = WindowAtPoint(mousex, mousey);
  if (window < 1 || window > maxwindows || !windows[window].inuse) return;
  const int32_t image = windows[window].image;
  if (image < 1 || image > maximages || !images[image].inuse) return;
  thtml& html = ImageHtml(image);
  // A click below the last line edits the last line; an empty block has
  // nothing to edit.
  if (html.linecount < 1) return;
  int32_t column = (x + html.scrollx) / charwidth;
  int32_t line = std::clamp((y + html.scrolly) / lineheight + 1, 1, html.linecount);
  html.currentline = line;
  htmlediting = 1;
  htmleditresult = 0;
  DrawWindow(window);
  // Saved before the first key, so the whole session becomes a single step.
  SaveStateSimple(image, 0, snaphtml, "Edit HTML");
  const trect c = ClientRect(window);
  const int32_t tx1 = c.x1 + 33, ty1 = c.y1 + 23, tx2 = c.x2 - 18, ty2 = c.y2 - 18;
  const int32_t keptfont = currentfont;
  // Sets the font along with the clip, because both must be restored after outside code has drawn,
  // before the caret is measured.
  auto clip = [&] {
    PushClip(tx1 - 6, ty1 - 4, tx2 + 7, ty2 + 4);
    currentfont = htmlfont;
  };
  clip();
  tcaret caret;
  bool changed = false, done = false;
  // The caret goes first, while its saved pixels still match the screen, and the text clip is
  // lifted so the whole window can be painted.
  auto redraw = [&] {
    html.currentline = line;
    caret.Hide();
    PopClip();
    DrawWindow(window);
    clip();
  };
  auto caretpos = [&](int32_t& cx, int32_t& cy) {
    const std::string text = LineText(html.lines[line - 1]);
    cx = tx1 + 6 + TextWidth(text.substr(0, size_t(column))) - html.scrollx;
    cy = (line - 1) * lineheight + ty1 + 2 - html.scrolly;
  };
  while (!done) {
    // Up and Down keep the column, and a click may fall behind the text: column 40 on a line of 10
    // becomes 10.
    column = std::min<int32_t>(column, html.lines[line - 1].length);
    int32_t cx = 0, cy = 0;
    caretpos(cx, cy);
    // Scroll offset and caret coordinate move together, so no new measuring is needed. The limit
    // dates from the last DrawHtmlView, which is why a key is followed by a redraw before the next
    // pass.
    if (cy + 14 > ty2 - 4) {
      while (cy + 14 > ty2 - 4 && html.scrolly < html.maxscrolly) ++html.scrolly, --cy;
      redraw();
    }
    if (cy + 2 < ty1 + 4) {
      while (cy + 2 < ty1 + 4 && html.scrolly > 0) --html.scrolly, ++cy;
      redraw();
    }
    if (cx > tx2 - 6) {
      while (cx > tx2 - 6 && html.scrollx < html.maxscrollx) ++html.scrollx, --cx;
      redraw();
    }
    if (cx < tx1 + 6) {
      while (cx < tx1 + 6 && html.scrollx > 0) --html.scrollx, ++cx;
      redraw();
    }
    processmessages();
    if (tickflag) {
      tickflag = 0;
      if (caret.visible) caret.Hide();
      else caretpos(cx, cy), caret.Show(cx, cy);
    }
    // Only clicks in the edited window are passed on; this is how OK and Cancel reach their
    // handlers.
    if (MouseButtonRepeat(1)) {
      if (WindowAtPoint(mousex, mousey) == window && dispatchwindowclickhook) {
        PopClip();
        dispatchwindowclickhook(window);
        clip();
      }
      if (htmleditresult != 0) break;
    }
    if (KeyPending()) {
      int32_t symbol = 0, character = 0, modifiers = 0;
      uint8_t charbyte = 0;
      ReadKeyRecord(symbol, character, modifiers, charbyte);
      const bool wasvisible = caret.visible;
      if (HtmlEditKey(html, line, column, symbol, charbyte, done)) changed = true;
      if (!done) redraw();
      // A caret that was showing reappears at its new place at once instead of waiting for the
      // next tick.
      if (wasvisible && !done) caretpos(cx, cy), caret.Show(cx, cy);
    }
    if (quitrequested) break;  // the program is closing: keep the edits
  }
  caret.Hide();
  PopClip();
  currentfont = keptfont;
  // Only Cancel discards changes; OK, Escape and a closing program all keep them.
  if (htmleditresult != 2 && changed) {
    images[image].modified = 1;
    images[image].changestamp = int32_t(GetMilliseconds());
  } else {
    // Undoing the step marks the image modified; an edit that changed
    // nothing, or was cancelled, leaves it as it was.
    const int32_t modified = images[image].modified, stamp = images[image].changestamp;
    UndoLastStep(image);
    images[image].modified = modified;
    images[image].changestamp = stamp;
  }
  // Looked up anew, so this does not depend on the block having survived the undo.
  ImageHtml(image).currentline = 0;
  htmlediting = 0;
  DrawWindow(window);
}

}  // namespace tobra
