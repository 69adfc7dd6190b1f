// The in-place text editor and the number editors built on it.
#include "toolkit/fieldedit.h"

#include <SDL/SDL.h>

#include <algorithm>
#include <cstdlib>

#include "helpers/colorops.h"
#include "platform/core/os_msgbox.h"
#include "platform/core/os_text.h"
#include "platform/core/os_utf8.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_fontwalk.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/os_clipboard.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_hover.h"
#include "toolkit/menus.h"

namespace tobra {

std::string editcharset;
int32_t edittabresult = 0;
int32_t editleftbyenter = 0;
int32_t editleftbypress = 0;
int32_t editleftbyescape = 0;

namespace {

constexpr size_t maxtext = 255;

constexpr const char* texttoolong =
    "The pasted text is too long for this field.\nThe field holds at most 255 bytes, so nothing "
    "was pasted.";

struct tedit {
  int32_t x1, x2, y1, y2;
  uint32_t fg, bg;
  int32_t flags;
  int32_t font = 0;
  std::string text;
  bool active = false;
  int32_t start = 1, end = 0;  // inclusive character range
  int32_t caret = 1;           // 1 .. length + 1
  std::string undotext;
  int32_t undocaret = 0;  // 0 unset
  float hoffset = 1;
  int32_t voffset = 0;
  int32_t caretx = 0, carety = 0;
  bool caretvisible = false;
  int32_t pressx = 0, pressy = 0, presscount = 1;
};

int32_t Length(const tedit& e) { return static_cast<int32_t>(e.text.size()); }

// Positions are 1-based byte positions that always stand at the start of a
// character: a composed letter typed on a French keyboard is two bytes of
// UTF-8, and the caret, the keys and the selection step over it whole.
bool Continuation(const std::string& t, int32_t pos) {
  return pos >= 1 && pos <= static_cast<int32_t>(t.size()) &&
         (static_cast<uint8_t>(t[static_cast<size_t>(pos - 1)]) & 0xC0) == 0x80;
}

int32_t NextPos(const std::string& t, int32_t pos) {
  if (pos > static_cast<int32_t>(t.size())) return pos;
  ++pos;
  while (Continuation(t, pos)) ++pos;
  return pos;
}

int32_t PrevPos(const std::string& t, int32_t pos) {
  if (pos <= 1) return 1;
  --pos;
  while (pos > 1 && Continuation(t, pos)) --pos;
  return pos;
}

// The glyph shown for the character at pos: the character, or one "*" for
// it in a password field.
std::string_view Glyph(const tedit& e, int32_t pos) {
  if ((e.flags & efpassword) != 0) return "*";
  const size_t at = static_cast<size_t>(pos - 1);
  return std::string_view(e.text).substr(at, static_cast<size_t>(NextPos(e.text, pos) - pos));
}

std::string Display(const tedit& e) {
  if ((e.flags & efpassword) == 0) return e.text;
  std::string stars;
  for (int32_t i = 1; i <= Length(e); i = NextPos(e.text, i)) stars += '*';
  return stars;
}

// Advance of a character; codes below 32 advance as a blank.
float Advance(int32_t font, std::string_view glyph) {
  if (glyph.empty()) return 0.0f;
  const uint8_t c = static_cast<uint8_t>(glyph[0]);
  uint32_t cp = c < 32 ? 32 : c;
  if (c >= 0xC0) {
    int32_t length = 1;
    cp = Utf8DecodeChar(glyph, length);
  }
  int32_t used = 0;
  const ttglyph* g = FindGlyph(font, cp, used);
  if (g == nullptr) g = FindGlyph(font, 32, used);
  return g != nullptr ? g->advance : 0.0f;
}

void UndoPoint(tedit& e) {
  e.undotext = e.text;
  e.undocaret = e.caret;
}

void DeleteRange(tedit& e, int32_t from, int32_t to) {
  from = std::max(from, 1);
  to = std::min(to, Length(e));
  if (to < from) return;
  e.text.erase(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1));
  e.caret = from;
}

// The selection covers whole characters: start at a character's first
// byte, end (inclusive) at a character's last.
void Normalise(tedit& e) {
  if (e.end < e.start) std::swap(e.start, e.end);
  e.start = std::max(e.start, 1);
  e.end = std::min(e.end, Length(e));
  while (e.start > 1 && Continuation(e.text, e.start)) --e.start;
  while (e.end >= 1 && e.end < Length(e) && Continuation(e.text, e.end + 1)) ++e.end;
}

bool HasSelection(const tedit& e) { return e.active && e.end >= e.start; }

std::string Selected(tedit& e) {
  Normalise(e);
  if (e.end < e.start) return std::string();
  return e.text.substr(static_cast<size_t>(e.start - 1), static_cast<size_t>(e.end - e.start + 1));
}

// A password field's text never leaves the field.
void Copy(tedit& e) {
  UndoPoint(e);
  if (!HasSelection(e) || (e.flags & efpassword) != 0) return;
  ClipboardSet(Selected(e));
}

void Cut(tedit& e) {
  UndoPoint(e);
  if (!HasSelection(e) || (e.flags & efpassword) != 0) return;
  const std::string s = Selected(e);
  if (!ClipboardSet(s)) return;  // the text stays when the clipboard did not take it
  e.active = false;
  DeleteRange(e, e.start, e.end);
}

// Bytes the text would hold with the selection replaced by n bytes.
size_t SizeWith(tedit& e, size_t n) {
  if (!HasSelection(e)) return e.text.size() + n;
  Normalise(e);
  return e.text.size() - static_cast<size_t>(e.end - e.start + 1) + n;
}

void Paste(tedit& e) {
  UndoPoint(e);
  const std::string clip = ClipboardGet();
  // A text that does not fit is refused whole: cut at the field's end, a
  // file name pasted for a rename would lose its extension and name
  // another file.
  if (SizeWith(e, clip.size()) > maxtext) {
    ShowErrorBox(TranslateMessage(texttoolong));
    return;
  }
  if (HasSelection(e)) {
    e.active = false;
    DeleteRange(e, e.start, e.end);
  }
  e.caret = std::clamp(e.caret, 1, Length(e) + 1);
  e.text.insert(static_cast<size_t>(e.caret - 1), clip);
  e.caret += static_cast<int32_t>(clip.size());
}

bool StepNumber(tedit& e, int32_t delta) {
  int32_t v = 0;
  if (!ReadIntText(e.text, v)) return false;
  const int64_t n = static_cast<int64_t>(v) + delta;
  if (n < INT32_MIN || n > INT32_MAX) return false;
  e.text = std::to_string(n);
  e.caret = std::min(e.caret, Length(e) + 1);
  return true;
}

void Draw(tedit& e) {
  if (e.x1 > workarea.x2 || e.y1 > workarea.y2 || e.x2 < workarea.x1 || e.y2 < workarea.y1) return;
  PushClip(std::max(e.x1 - 1, workarea.x1), std::max(e.y1, workarea.y1),
           std::min(e.x2 + 1, workarea.x2), std::min(e.y2, workarea.y2));
  bar(e.x1 - 1, e.y1, e.x2 + 1, e.y2, e.bg);
  Normalise(e);
  const bool multiline = (e.flags & efmultiline) != 0;
  float x = static_cast<float>(e.x1) + e.hoffset;
  int32_t y = (multiline ? e.y1 + 2 : (e.y2 - e.y1 + 1) / 2 + e.y1 - 5) + e.voffset;
  e.caretx = RoundFloat(x - 1);
  e.carety = y - 2;
  const int32_t keptfont = currentfont;
  const bool keptunderline = underlineswitch;
  currentfont = e.font;
  underlineswitch = false;  // a typed "~" is a character here
  const int32_t n = Length(e);
  for (int32_t i = 1; i <= n; i = NextPos(e.text, i)) {
    if (i == e.caret) {
      e.caretx = RoundFloat(x - 1);
      e.carety = y - 2;
    }
    const std::string_view glyph = Glyph(e, i);
    const float a = Advance(e.font, glyph);
    if (e.active && e.start <= i && i <= e.end && a > 0)
      bar(RoundFloat(x), y - 2, RoundFloat(x + a - 1), y + 11, EditSelected);
    if (static_cast<uint8_t>(glyph[0]) >= 32) DrawText(RoundFloat(x), y, glyph, e.fg);
    x += a;
    if (multiline) {
      const int32_t next = NextPos(e.text, i);
      const float following = next <= n ? Advance(e.font, Glyph(e, next)) : a;
      if (x + following > static_cast<float>(e.x2)) {
        x = static_cast<float>(e.x1) + e.hoffset;
        y += 14;
      }
    }
  }
  if (e.caret > n) {
    e.caretx = RoundFloat(x - 1);
    e.carety = y - 2;
  }
  currentfont = keptfont;
  underlineswitch = keptunderline;
  PopClip();
  updaterect(e.x1 - 1, e.y1, e.x2 + 1, e.y2);
}

void DrawCaret(tedit& e) {
  PushClip(e.x1, e.y1, e.x2, e.y2);
  vline(e.caretx, e.carety, e.carety + 13, 0);
  PopClip();
  updaterect(e.x1 - 1, e.y1, e.x2 + 1, e.y2);
  e.caretvisible = true;
}

// Draws the field and keeps the caret in view, a pixel at a time.
void Show(tedit& e) {
  Draw(e);
  if ((e.flags & efmultiline) == 0) {
    for (int32_t guard = 0; e.caretx > e.x2 && guard < 4096; ++guard) {
      e.hoffset -= 1;
      Draw(e);
    }
    for (int32_t guard = 0; e.caretx < e.x1 && guard < 4096; ++guard) {
      e.hoffset += 1;
      Draw(e);
    }
  } else {
    for (int32_t guard = 0; e.carety + 13 > e.y2 && guard < 4096; ++guard) {
      e.voffset -= 1;
      Draw(e);
    }
    for (int32_t guard = 0; e.carety < e.y1 && guard < 4096; ++guard) {
      e.voffset += 1;
      Draw(e);
    }
  }
  DrawCaret(e);
}

void PlaceCaret(tedit& e, bool dragging) {
  const float d = static_cast<float>(mousex - e.x1) - e.hoffset;
  float a = 0;
  int32_t caret = 0;
  for (int32_t i = 1; i <= Length(e); i = NextPos(e.text, i)) {
    const float b = static_cast<float>(RoundFloat(a + Advance(e.font, Glyph(e, i))));
    if (a <= d && d <= b) {
      caret = d - a < b - d ? i : NextPos(e.text, i);
      break;
    }
    a = b;
  }
  if (caret == 0) caret = d < 1 ? 1 : Length(e) + 1;
  e.caret = caret;
  if (e.undocaret == 0) e.undocaret = e.caret;
  if (dragging && mousebuttons[0] != 0) {
    if (std::abs(e.caret - e.start) < std::abs(e.caret - e.end)) e.start = e.caret;
    else e.end = e.caret;
    if (e.end < e.start) e.end = e.start;
  }
}

// The context menu's item ids (separators take ids 2 and 7).
enum : int32_t {
  menuundo = 1,
  menucopy = 3,
  menucut = 4,
  menupaste = 5,
  menudelete = 6,
  menuselectall = 8,
};

void ContextMenu(tedit& e) {
  const bool selection = HasSelection(e);
  const int32_t copyable = selection && (e.flags & efpassword) == 0 ? 0 : midisabled;
  NewMenu();
  AddMenuItem("Undo", e.text != e.undotext ? 0 : midisabled);
  AddMenuItem("", miseparator);
  AddMenuItemKey("Copy", "", "Ctrl+C", copyable);
  AddMenuItemKey("Cut", "", "Ctrl+X", copyable);
  AddMenuItemKey("Paste", "", "Ctrl+V", 0);
  AddMenuItemKey("Delete", "", "Del", selection ? 0 : midisabled);
  AddMenuItem("", miseparator);
  AddMenuItemKey("Select all", "", "Ctrl+A", 0);
  tmenu* menu = CurrentMenu();
  int32_t result = 0;
  ExecMenu(mousex, mousey, menu, result, emraised);
  FreeMenu(menu);
  switch (result) {
    case menuundo:
      e.text = e.undotext;
      e.caret = std::clamp(e.undocaret, 1, Length(e) + 1);
      break;
    case menucopy: Copy(e); break;
    case menucut: Cut(e); break;
    case menupaste: Paste(e); break;
    case menudelete:
      Normalise(e);
      DeleteRange(e, e.start, e.end);
      e.active = false;
      break;
    case menuselectall:
      e.active = true;
      e.start = 1;
      e.end = Length(e);
      break;
    default: break;
  }
}

void TypeCharacter(tedit& e, int32_t character) {
  if (character <= 0) return;
  const std::string bytes = Utf8Encode(static_cast<uint32_t>(character));
  // Every byte of the character must be allowed: the start-up set (every
  // byte) takes any letter, composed or not; the number sets, ASCII only,
  // take no letter of more than one byte.
  if (bytes.empty()) return;
  for (const char b : bytes)
    if (editcharset.find(b) == std::string::npos) return;
  // A full field takes no more: the selection stays rather than being lost
  // to a character that cannot go in.
  if (SizeWith(e, bytes.size()) > maxtext) return;
  UndoPoint(e);
  if (HasSelection(e)) {
    e.active = false;
    DeleteRange(e, e.start, e.end);
  }
  e.caret = std::clamp(e.caret, 1, Length(e) + 1);
  e.text.insert(static_cast<size_t>(e.caret - 1), bytes);
  e.caret += static_cast<int32_t>(bytes.size());
}

enum class tleave { stay, keep, cancel };

// Shift+Home and Shift+End: the selection runs from its anchor (the side
// away from the caret, or the caret itself when none is active) to the
// caret's new place.
void SelectTo(tedit& e, int32_t caret) {
  const int32_t anchor = !e.active ? e.caret : (e.caret == e.start ? e.end + 1 : e.start);
  e.caret = caret;
  e.start = std::min(anchor, caret);
  e.end = std::max(anchor, caret) - 1;
  e.active = e.start <= e.end;
}

tleave Key(tedit& e, const tkey& k) {
  const bool ctrl = (k.modifiers & KMOD_CTRL) != 0 || CtrlDown();
  const bool shift = (k.modifiers & KMOD_SHIFT) != 0 || ShiftDown();
  const int32_t length = Length(e);
  switch (k.symbol) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: editleftbyenter = 1; return tleave::keep;
    case SDLK_TAB: edittabresult = shift ? 2 : 1; return tleave::keep;
    case SDLK_ESCAPE: editleftbyescape = 1; return tleave::cancel;
    case SDLK_BACKSPACE:
      UndoPoint(e);
      e.active = false;
      if (e.caret > 1 && e.caret <= length + 1) {
        const int32_t from = PrevPos(e.text, e.caret);
        e.text.erase(static_cast<size_t>(from - 1), static_cast<size_t>(e.caret - from));
        e.caret = from;
      }
      return tleave::stay;
    case SDLK_DELETE:
      UndoPoint(e);
      if (HasSelection(e)) {
        Normalise(e);
        DeleteRange(e, e.start, e.end);
      } else if (e.caret <= length) {
        e.text.erase(static_cast<size_t>(e.caret - 1),
                     static_cast<size_t>(NextPos(e.text, e.caret) - e.caret));
      }
      e.active = false;
      return tleave::stay;
    case SDLK_LEFT:
      if (ctrl) {
        e.active = false;
        if (e.caret > 1) {
          e.caret = PrevPos(e.text, e.caret);
          while (e.caret > 1 && e.text[static_cast<size_t>(e.caret - 1)] != ' ')
            e.caret = PrevPos(e.text, e.caret);
        }
      } else if (shift && !e.active) {
        e.active = true;
        e.caret = PrevPos(e.text, e.caret);
        e.start = e.caret;
        e.end = NextPos(e.text, e.caret) - 1;
      } else if (shift) {
        if (e.caret > 1) {
          if (e.caret == e.start) e.start = PrevPos(e.text, e.start);
          else e.end = PrevPos(e.text, e.end + 1) - 1;
          e.caret = PrevPos(e.text, e.caret);
        }
      } else {
        e.caret = PrevPos(e.text, e.caret);
        e.active = false;
      }
      return tleave::stay;
    case SDLK_RIGHT:
      if (shift && !e.active) {
        e.active = true;
        e.start = e.caret;
        e.end = e.caret <= length ? NextPos(e.text, e.caret) - 1 : e.caret;
        e.caret = NextPos(e.text, e.caret);
      } else if (shift) {
        if (e.caret <= length) {
          if (e.caret == e.start) e.start = NextPos(e.text, e.start);
          else e.end = NextPos(e.text, e.end + 1) - 1;
          e.caret = NextPos(e.text, e.caret);
        }
      } else {
        e.caret = NextPos(e.text, e.caret);
        e.active = false;
      }
      return tleave::stay;
    case SDLK_HOME:
      if (shift) return SelectTo(e, 1), tleave::stay;
      e.caret = 1;
      e.active = false;
      return tleave::stay;
    case SDLK_END:
      if (shift) return SelectTo(e, length + 1), tleave::stay;
      e.caret = length + 1;
      e.active = false;
      return tleave::stay;
    case SDLK_UP: StepNumber(e, 1); return tleave::stay;
    case SDLK_DOWN: StepNumber(e, -1); return tleave::stay;
    case SDLK_INSERT:
      if (ctrl) Copy(e);
      else if (shift) Paste(e);
      return tleave::stay;
    default: break;
  }
  if (ctrl) {
    switch (k.symbol) {
      case SDLK_a:
        e.active = true;
        e.start = 1;
        e.end = length;
        return tleave::stay;
      case SDLK_c: Copy(e); return tleave::stay;
      case SDLK_v: Paste(e); return tleave::stay;
      case SDLK_x: Cut(e); return tleave::stay;
      default: break;
    }
  }
  TypeCharacter(e, k.character);
  return tleave::stay;
}

void Leave(const tedit& e) {
  PushClip(e.x1 - 1, e.y1, e.x2 + 1, e.y2);
  bar(e.x1 - 1, e.y1, e.x2 + 1, e.y2, e.bg);
  const bool keptunderline = underlineswitch;
  underlineswitch = false;
  const int32_t keptfont = currentfont;
  currentfont = e.font;
  DrawText(e.x1 + 1, e.y2 - e.y1 < 15 ? e.y1 + 2 : e.y1 + 1, Display(e), e.fg);
  currentfont = keptfont;
  underlineswitch = keptunderline;
  PopClip();
  updaterect(e.x1 - 1, e.y1, e.x2 + 1, e.y2);
}

}  // namespace

void EditTextField(int32_t x1, int32_t x2, int32_t y1, int32_t y2, std::string& text, uint32_t fg,
                   uint32_t bg, int32_t flags) {
  edittabresult = 0;
  editleftbyenter = 0;
  editleftbypress = 0;
  editleftbyescape = 0;
  tedit e{x1, x2, y1, y2, fg, bg, flags};
  e.text = text.substr(0, std::min(text.size(), maxtext));
  e.active = !e.text.empty();
  e.start = 1;
  e.end = Length(e);
  e.font = (flags & effont6) != 0 ? 6 : 0;
  e.undotext = e.text;
  e.pressx = mousex;
  e.pressy = mousey;
  // The press that opened the editor keeps the whole text selected, so the
  // first letter typed replaces it.
  PlaceCaret(e, false);
  Show(e);
  // A left press made before the editor opened (the one that opened it)
  // is not one that ends it.
  {
    int32_t px = 0, py = 0;
    (void)TakeButtonPress(1, px, py);
  }
  tleave leave = tleave::stay;
  while (leave == tleave::stay) {
    TrackMouseHover(false);
    // A press the last pump took in waits to be answered: no waiting for
    // the next event (the caret's tick would come first, every time).
    int32_t px = 0, py = 0;
    if (PeekButtonPress(1, px, py)) ProcessPendingMessages();
    else processmessages();
    if (quitrequested != 0) {
      leave = tleave::keep;
      break;
    }
    if (tickflag != 0) {
      tickflag = 0;
      if (e.caretvisible) {
        Draw(e);
        e.caretvisible = false;
      } else {
        DrawCaret(e);
      }
      continue;
    }
    if (wheeldelta != 0) {
      const int32_t delta = wheeldelta > 0 ? 1 : -1;
      wheeldelta = 0;
      if (StepNumber(e, delta)) Show(e);
      continue;
    }
    // The keys first: what was typed before a click that one pump took in
    // with them goes into the field before the click ends the edit.
    if (KeyPending()) {
      tkey k;
      uint8_t charbyte = 0;
      ReadKeyRecord(k.symbol, k.character, k.modifiers, charbyte);
      leave = Key(e, k);
      if (leave == tleave::stay) Show(e);
      continue;
    }
    // A press the pump took in with its release (a quick click) counts as
    // much as a held one. A press outside ends the edit and stays pending,
    // so that the click dispatch answers it where it happened: a click on
    // OK while a field is edited both ends the edit and presses OK.
    const bool fresh = PeekButtonPress(1, px, py);
    if (fresh || MouseButtonRepeat(1)) {
      if (!fresh) px = mousex, py = mousey;
      if (px < x1 || px > x2 || py < y1 || py > y1 + 13) {
        editleftbypress = 1;
        leave = tleave::keep;
        break;
      }
      if (fresh) TakeButtonPress(1, px, py);
      if (mousex == e.pressx && mousey == e.pressy) {
        ++e.presscount;
        if (e.end > e.start) {
          e.start = 1;
          e.end = 0;
        } else {
          e.start = 1;
          e.end = Length(e);
        }
      } else {
        e.presscount = 1;
      }
      e.pressx = mousex;
      e.pressy = mousey;
      PlaceCaret(e, true);
      Show(e);
      continue;
    }
    const bool inband = mousex >= x1 && mousex <= x2 && mousey >= y1 && mousey <= y1 + 13;
    if (inband && MouseButton(3)) {
      ContextMenu(e);
      PlaceCaret(e, true);
      Show(e);
      continue;
    }
  }
  if (leave == tleave::keep) text = e.text;
  if (leave == tleave::cancel) e.text = text;
  Leave(e);
}

bool ReadIntText(std::string_view text, int32_t& value) {
  value = 0;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int32_t base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (i < text.size() && text[i] == '%') {
    base = 2;
    ++i;
  } else if (i < text.size() && text[i] == '&') {
    base = 8;
    ++i;
  }
  if (i >= text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int32_t d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0 || d >= base) return false;
    v = v * base + d;
    if (v > static_cast<int64_t>(INT32_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool ReadFloatText(std::string_view text, float& value) {
  value = 0;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const size_t from = i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  auto digits = [&] {
    size_t n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++n;
    return n;
  };
  size_t n = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    n += digits();
  }
  if (n == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    if (digits() == 0) return false;
  }
  if (i != text.size()) return false;
  value = std::strtof(std::string(text.substr(from)).c_str(), nullptr);
  return true;
}

namespace {

// Runs the text editor on a number's text with the number characters only.
template <class Read>
void EditNumber(int32_t x1, int32_t x2, int32_t y1, int32_t y2, std::string text, uint32_t fg,
                uint32_t bg, int32_t flags, const char* charset, Read read) {
  const std::string kept = editcharset;
  editcharset = charset;
  EditTextField(x1, x2, y1, y2, text, fg, bg, flags);
  read(text);
  editcharset = kept;
}

}  // namespace

void EditIntValue(int32_t x1, int32_t x2, int32_t y1, int32_t y2, int32_t& value, uint32_t fg,
                  uint32_t bg, int32_t flags) {
  EditNumber(x1, x2, y1, y2, std::to_string(value), fg, bg, flags, "0123456789-$",
             [&](const std::string& t) {
               if (!ReadIntText(t, value)) value = 0;
             });
}

void EditFloatValue(int32_t x1, int32_t x2, int32_t y1, int32_t y2, float& value, uint32_t fg,
                    uint32_t bg, int32_t flags) {
  // Read back also after Escape: the value keeps the one decimal shown.
  EditNumber(x1, x2, y1, y2, FloatToText1(value), fg, bg, flags, "0123456789-+.eE",
             [&](const std::string& t) {
               if (!ReadFloatText(t, value)) value = 0;
             });
}

void EditFloatValueDigits(int32_t x1, int32_t x2, int32_t y1, int32_t y2, int32_t digits,
                          float& value, uint32_t fg, uint32_t bg, int32_t flags) {
  EditNumber(x1, x2, y1, y2, FloatToTextN(digits, value), fg, bg, flags, "0123456789-+.eE",
             [&](const std::string& t) {
               if (!ReadFloatText(t, value)) value = 0;
             });
}

void fieldedit_init() {
  editcharset.clear();
  for (int32_t c = 1; c <= 255; ++c) editcharset += static_cast<char>(c);
}

}  // namespace tobra
