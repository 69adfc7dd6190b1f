/*
 * Keeps an image's notes: adds, moves, resizes, edits, deletes and draws them. A note's corner is
 * in image pixels and follows the zoom, but its width and height are screen pixels and do not. A
 * press is matched against the screen boxes, and the part of the box it hits decides what happens;
 * a press on free ground drags out a new note and opens the editor on it. Notes are numbered from
 * 1 in drawing order, and adding or removing one reallocates the array, so pointers into it must
 * be fetched again afterwards.
 */
#include "tools/notes.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/canvas.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/view.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_sliders.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "toolkit/controls.h"
#include "toolkit/queries.h"
#include "tools/infobar.h"
#include "tools/objecttexts.h"
#include "tools/stroke.h"

namespace tobra {

// When set, this replaces the built-in editor window: it gets the text to change and returns true
// to save it.
bool (*noteeditorhook)(std::string& text) = nullptr;

namespace {

bool Live(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

// Expects a valid image number; callers check it with Live first.
bool HasView(int32_t image) {
  const int32_t w = images[image].window;
  return w >= 1 && w <= maxwindows && windows[w].inuse;
}

void RedrawDocument(int32_t image) {
  if (HasView(image)) DrawWindow(images[image].window);
}

// A note's corner on the screen, relative to the view's origin at scroll 0.
int32_t NoteOffset(int32_t v, int32_t z) {
  // Positive zoom multiplies and negative divides: 10 at zoom 3 gives 30, 11 at zoom -2 gives 5.
  // Zoom 0 leaves the value alone.
  if (z > 0) return z * v;
  if (z < 0) return v / -z;
  return v;
}

// Stored sizes from a file are not trusted: a box keeps 1..16000 pixels.
int32_t NoteSide(int32_t a, int32_t b) { return std::clamp(b - a, 0, 16000); }

// Repaints the area spanning the old and new box in one go, so the old place is restored too. The
// extra image pixel on each side covers what the conversion rounds off.
void RepaintNote(int32_t image, const trect& a, const trect& b) {
  int32_t ix1, iy1, ix2, iy2;
  ScreenToImage(image, std::min(a.x1, b.x1), std::min(a.y1, b.y1), ix1, iy1);
  ScreenToImage(image, std::max(a.x2, b.x2), std::max(a.y2, b.y2), ix2, iy2);
  DrawImageArea(image, ix1 - 1, iy1 - 1, ix2 + 1, iy2 + 1);
}

void ResizeNote(int32_t image, int32_t n) {
  tnote& note = images[image].notes[n - 1];
  int32_t px, py;
  GetMousePos(px, py);
  // The size at the press. Each round adds the whole pointer travel to it, not the last step, so
  // that hitting the minimum does not shift the corner away from the pointer.
  const int32_t w = note.x2 - note.x1 + 1, h = note.y2 - note.y1 + 1;
  while (MouseButton(1) && !quitrequested) {
    processmessages();
    int32_t sx, sy;
    GetMousePos(sx, sy);
    const trect old = NoteScreenRect(image, n);
    // Fetched again each round, so no reference into the array is held while processmessages runs.
    tnote& t = images[image].notes[n - 1];
    // Sizes are screen pixels, so the travel is added without the zoom: a width of 66 dragged 10
    // to the right gives x2 = x1 + 75. x2 stays at least 30 beyond x1, and y2 at least 25 beyond
    // y1.
    t.x2 = std::max(t.x1 + w - 1 + sx - px, t.x1 + 30);
    t.y2 = std::max(t.y1 + h - 1 + sy - py, t.y1 + 25);
    const trect now = NoteScreenRect(image, n);
    // Repaints only when the box has changed, not on every pass while the button is held still.
    if (std::memcmp(&old, &now, sizeof now) != 0) RepaintNote(image, old, now);
  }
}

void MoveNote(int32_t image, int32_t n) {
  int32_t px, py;
  GetMousePos(px, py);
  const trect start = NoteScreenRect(image, n);
  // A copy, not a reference: the size must come from the note as it was at the press.
  const tnote at = images[image].notes[n - 1];
  while (MouseButton(1) && !quitrequested) {
    processmessages();
    int32_t sx, sy, ix, iy;
    GetMousePos(sx, sy);
    const trect old = NoteScreenRect(image, n);
    // The corner is moved on the screen and then converted back, so at zoom 2 a travel of 10
    // pixels shifts the note by 5 image pixels. The size is carried over unscaled.
    ScreenToImage(image, start.x1 + sx - px, start.y1 + sy - py, ix, iy);
    tnote& t = images[image].notes[n - 1];
    t.x1 = ix, t.y1 = iy;
    t.x2 = ix + at.x2 - at.x1, t.y2 = iy + at.y2 - at.y1;
    const trect now = NoteScreenRect(image, n);
    if (std::memcmp(&old, &now, sizeof now) != 0) RepaintNote(image, old, now);
  }
}

// ---- The editor ----
struct tnoteeditor {
  // 0 while no editor is open; RunEditor uses this to refuse a second one.
  int32_t window = 0;
  int32_t answer = 0;  // 1 Save, 2 Cancel
  tshortstring text;
};
tnoteeditor editor;

void AnswerSave() { editor.answer = 1; }
void AnswerCancel() { editor.answer = 2; }
// The answer is set before the window closes, so the modal loop ends as a cancel; RunEditor then
// finds the window gone and does not close it again.
void CloseBox() {
  editor.answer = 2;
  CloseWindow(editor.window);
}
// Asked by the modal loop, which goes on while the answer is 0.
bool Answered(int32_t, int32_t& answer, void*) {
  answer = editor.answer;
  return answer != 0;
}

// Returns true only for Save. Since text is also overwritten after a cancel, callers must not use
// it when the result is false.
bool RunEditor(std::string& text) {
  if (noteeditorhook) return noteeditorhook(text);
  if (editor.window != 0) return false;
  constexpr int32_t w = 280, h = 220;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(w, h, x1, y1, x2, y2);
  // Clears the answer of the last run, which would otherwise end the new loop at once. It must
  // come before the text is put in, as it empties that too.
  editor = {};
  SetShortString(editor.text, text);
  editor.window = OpenWindow(x1, y1, x2, y2, "Annotation...", wfclose | wfmodal);
  if (editor.window == 0) return false;
  windows[editor.window].closeproc = CloseBox;
  // The controls keep to the client area, whatever frame the skin gives.
  const trect c = ClientRect(editor.window);
  const int32_t cw = c.x2 - c.x1 + 1, ch = c.y2 - c.y1 + 1;
  BeginControls();
  AddLabel(5, 5, "Annotation text:", 0, 0);
  // The field edits editor.text itself, so the text can still be read after the window has closed.
  AddEditField(5, 20, cw - 6, ch - 28, &editor.text, editshortstring | editwrapped);
  AddProcButton(cw - 131, ch - 23, cw - 71, ch - 6, "Save", AnswerSave, 0);
  AddProcButton(cw - 66, ch - 23, cw - 6, ch - 6, "Cancel", AnswerCancel, 0);
  EndControls(editor.window);
  windows[editor.window].focusfield = 2;  // the text field
  RestoreWindow(editor.window);
  ActivateWindow(editor.window);
  DrawWindow(editor.window);
  ClickFocusedField(editor.window);
  const int32_t answer = RunModalLoop(editor.window, Answered, nullptr, nullptr);
  if (windows[editor.window].inuse) CloseWindow(editor.window);
  editor.window = 0;
  text = ShortString(editor.text);
  return answer == 1;
}

}  // namespace

trect NoteScreenRect(int32_t image, int32_t n) {
  // An empty box, with the right edge left of the left one, stands for a note that does not exist;
  // no point can hit it.
  trect r{0, 0, -1, -1};
  if (!Live(image)) return r;
  const timage& img = images[image];
  if (n < 1 || n > img.notecount || !img.notes) return r;
  const tnote& t = img.notes[n - 1];
  int32_t ox = 0, oy = 0;
  if (HasView(image)) {
    const twinrecord& w = windows[img.window];
    ox = w.x1 + w.viewx1, oy = w.y1 + w.viewy1;
  }
  // A note at 100..165 with zoom 2, the view starting at 50 and a scroll of 30 gets x1 = 200 + 50
  // - 30 = 220 and x2 = 220 + 65 = 285. A negative scroll counts as 0.
  r.x1 = NoteOffset(t.x1, img.zoom) + ox - std::max(img.scrollx, 0);
  r.y1 = NoteOffset(t.y1, img.zoom) + oy - std::max(img.scrolly, 0);
  r.x2 = r.x1 + NoteSide(t.x1, t.x2), r.y2 = r.y1 + NoteSide(t.y1, t.y2);
  return r;
}

int32_t NoteAtScreen(int32_t image, int32_t sx, int32_t sy) {
  if (!Live(image)) return 0;
  // Goes from last to first, because later notes are drawn over earlier ones and the topmost must
  // win.
  for (int32_t n = images[image].notecount; n >= 1 && images[image].notes; --n) {
    const trect r = NoteScreenRect(image, n);
    if (r.x1 <= sx && sx <= r.x2 && r.y1 <= sy && sy <= r.y2) return n;
  }
  return 0;
}

int32_t AddNote(int32_t image, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!Live(image)) return 0;
  timage& img = images[image];
  // A count without an array is reset, so the reallocation starts from size 0 and no missing
  // records are counted.
  if (img.notecount < 0 || !img.notes) img.notecount = 0;
  const int64_t size = int64_t(sizeof(tnote));
  MemRealloc(img.notes, img.notecount * size, (img.notecount + 1) * size);
  tnote& t = img.notes[img.notecount];
  // Clears the new record, so its text and extra pointers are null and its length 0 until the
  // editor stores something.
  ZeroMem(&t, size);
  ++img.notecount;
  // The far edges are inclusive: x = 10 and w = 66 give x2 = 75.
  t.x1 = x, t.y1 = y, t.x2 = x + w - 1, t.y2 = y + h - 1;
  SetRecordText(t.author, ShortString(NoteAuthorField));
  t.colour = {uint8_t(NoteColor[0]), uint8_t(NoteColor[1]), uint8_t(NoteColor[2]), 0};
  t.open = 1;
  img.modified = 1;
  layerpanelrefresh = 1;
  return img.notecount;
}

void RemoveNote(int32_t image, int32_t n) {
  if (!Live(image)) return;
  timage& img = images[image];
  if (n < 1 || n > img.notecount || !img.notes) return;
  // Both buffers belong to the note and must be freed before the move below overwrites their
  // pointers.
  MemFree(img.notes[n - 1].text);
  MemFree(img.notes[n - 1].extra);
  // Closes the gap: removing note 2 of 5 moves three records down, so the notes behind it all drop
  // by one number.
  std::memmove(img.notes + (n - 1), img.notes + n, size_t(img.notecount - n) * sizeof(tnote));
  --img.notecount;
  const int64_t size = int64_t(sizeof(tnote));
  // The count is already lowered, so the old size is count + 1.
  MemRealloc(img.notes, (img.notecount + 1) * size, img.notecount * size);
}

void deletenote(int32_t image, int32_t n) {
  if (!Live(image) || n < 1 || n > images[image].notecount) return;
  // Any answer but 1 keeps the note.
  if (QueryYesNo("Do you really want to delete this note ?") != 1) return;
  RemoveNote(image, n);
  RedrawDocument(image);
}

void image_notes_edit(int32_t image, int32_t n, bool isnew) {
  if (!Live(image) || n < 1 || n > images[image].notecount || !images[image].notes) return;
  const tnote& t = images[image].notes[n - 1];
  // The stored text has no terminator, so its length is used, held to 0..255 for the editor's
  // short string.
  std::string text(t.text ? t.text : "", t.text ? size_t(std::clamp(t.textlength, 0, 255)) : 0);
  if (RunEditor(text)) {
    // Looked up again, as the editor's modal loop has run since t was taken.
    tnote& s = images[image].notes[n - 1];
    MemFree(s.text);
    // Only the characters are stored, without a terminator; an empty text allocates nothing.
    s.textlength = int32_t(text.size());
    if (!text.empty()) {
      MemAlloc(s.text, int64_t(text.size()));
      std::memcpy(s.text, text.data(), text.size());
    }
  } else if (isnew) {
    // Cancelling a note that was just drawn takes it away again; an existing note keeps its old
    // text.
    RemoveNote(image, n);
  }
  RedrawDocument(image);
}

void NotesToolClick(int32_t image, int32_t x, int32_t y) {
  if (!Live(image)) return;
  // Notes keep their screen size: without a view there is no box to hit.
  if (!HasView(image)) {
    WaitForLeftRelease();
    return;
  }
  int32_t sx, sy;
  GetMousePos(sx, sy);
  if (const int32_t n = NoteAtScreen(image, sx, sy); n != 0) {
    const trect r = NoteScreenRect(image, n);
    // The order matters. The lower right corner of 6 by 6 pixels resizes and is tested first. The
    // top 18 rows move the note, except their last 18 columns, which delete it: in a box from 100
    // to 165, x below 148 moves and 148 or more deletes. The rest opens the editor.
    if (sx >= r.x2 - 5 && sy >= r.y2 - 5) ResizeNote(image, n);
    else if (sy <= r.y1 + 17 && sx < r.x2 - 17) MoveNote(image, n);
    else if (sy <= r.y1 + 17) deletenote(image, n);
    else image_notes_edit(image, n);
    WaitForLeftRelease();
    RedrawDocument(image);
    return;
  }
  int32_t ex = sx, ey = sy;
  while (MouseButton(1) && !quitrequested) {
    processmessages();
    GetMousePos(ex, ey);
    // The view is read anew each round, and the rubber box is clipped to it so that it cannot draw
    // over other parts of the screen.
    const twinrecord& w = windows[images[image].window];
    PushClip(w.x1 + w.viewx1, w.y1 + w.viewy1, w.x1 + w.viewx2, w.y1 + w.viewy2);
    DrawRubberRect(std::min(sx, ex), std::min(sy, ey), std::max(sx, ex), std::max(sy, ey));
    PopClip();
  }
  EraseRubberRect();
  // The size is the drag in screen pixels, with a minimum of 66 by 51, so a plain click also makes
  // a usable note.
  const int32_t w = std::max(std::abs(ex - sx), 65) + 1, h = std::max(std::abs(ey - sy), 50) + 1;
  const int32_t n = AddNote(image, x, y, w, h);
  // Drawn before the editor opens, so that the new note is already visible behind it.
  RedrawDocument(image);
  image_notes_edit(image, n, true);
}

void DrawNoteIcons(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t vx,
                   int32_t vy) {
  if (!Live(image)) return;
  const timage& img = images[image];
  if (img.notecount <= 0 || !img.notes) return;
  // Pairs with the PopClip at the end; a return added in between would leave the clip on the
  // stack.
  PushClip(x1, y1, x2, y2);
  std::vector<uint8_t> row;
  for (int32_t n = 1; n <= img.notecount; ++n) {
    const tnote& t = img.notes[n - 1];
    // (vx, vy) is the scroll position shown at the area's top left corner, so the box lands at x1
    // plus the zoomed position minus vx.
    const int32_t ax = NoteOffset(t.x1, img.zoom) + x1 - vx;
    const int32_t ay = NoteOffset(t.y1, img.zoom) + y1 - vy;
    const int32_t bx = ax + NoteSide(t.x1, t.x2), by = ay + NoteSide(t.y1, t.y2);
    // Notes wholly outside the area are skipped.
    if (ax > x2 || ay > y2 || bx < x1 || by < y1) continue;
    const uint32_t colour = rgbtocolor(t.colour.r, t.colour.g, t.colour.b);
    if (!t.open) {
      // The closed note: a small folded sheet in the note's colour.
      bar(ax, ay, ax + 24, ay + 27, colour);
      DrawRect(ax, ay, ax + 24, ay + 27, 0);
      continue;
    }
    bar(ax, ay, bx, ay + 16, colour);
    // The cross lies within the last 18 columns of the title strip, where NotesToolClick deletes;
    // the two must change together.
    DrawLine(bx - 5, ay + 5, bx - 12, ay + 12, TextColor);
    DrawLine(bx - 12, ay + 5, bx - 5, ay + 12, TextColor);
    // The sides need at least one row between the title strip and the bottom line.
    if (by - 1 >= ay + 17) {
      vline(ax, ay + 17, by - 1, colour);
      vline(bx, ay + 17, by - 1, colour);
    }
    hline(ax, bx, by, colour);
    // The body: each pixel moved three quarters of the way to the note's
    // colour (blendtable[64] is 191 / 255 of a difference).
    const int32_t cx1 = std::max(ax + 1, std::max(x1, cliprect.x1));
    // The body is written straight into the pixel rows, past the drawing routines, so it must be
    // cut by hand to both the painted area and the current clip.
    const int32_t cx2 = std::min(bx - 1, std::min(x2, cliprect.x2));
    const int32_t cy1 = std::max(ay + 17, std::max(y1, cliprect.y1));
    const int32_t cy2 = std::min(by - 1, std::min(y2, cliprect.y2));
    const int32_t tint[3] = {t.colour.r, t.colour.g, t.colour.b};
    // Without a row converter or a target the tint is left out, and the frame and texts are still
    // drawn.
    if (cx1 <= cx2 && colorrowtorgb && drawtarget) {
      const int32_t count = cx2 - cx1 + 1;
      row.resize(size_t(count) * 4);
      for (int32_t py = cy1; py <= cy2; ++py) {
        uint8_t* pixels = rowstarts[size_t(py)] + ptrdiff_t(cx1) * bytesperpixel;
        // Mixing needs RGB bytes, so the row is converted from the target's own format and back.
        // The fourth byte of each entry only pads and is not mixed.
        colorrowtorgb(pixels, count, row.data(), 4);
        for (int32_t i = 0; i < count; ++i)
          for (int32_t c = 0; c < 3; ++c) {
            uint8_t& v = row[size_t(i) * 4 + size_t(c)];
            // The difference can be negative, so blendzero shifts it into the table's range. From
            // 0 towards 255 the step is 191.
            v = uint8_t(v + blendtable[64][blendzero + tint[c] - v]);
          }
        rgbrowtocolor(row.data(), 4, count, pixels);
      }
    }
    currentfont = 1;
    std::string author;
    // The 20 pixels kept free hold the left margin and the cross: a box 66 wide leaves 45 for the
    // author.
    EllipsizeText(RecordText(t.author), bx - ax - 20, author);
    DrawText(ax + 3, ay + 4, author, TextColor);
    currentfont = 0;
    // Skips the text when the box is too small for its margins.
    if (t.textlength > 0 && t.text && bx - 3 > ax + 3 && by - 3 > ay + 21) {
      // Only the stored length: a text from a file has no terminator.
      const std::string text(t.text, size_t(std::min(t.textlength, 65536)));
      // Clips to the body, so a long text cannot run over the frame or out of the painted area.
      PushClip(std::max(ax + 1, x1), std::max(ay + 17, y1), std::min(bx - 1, x2),
               std::min(by - 1, y2));
      DrawTextBlock(ax + 3, ay + 21, bx - 3, by - 3, text.c_str(), TextColor, textblockfont6);
      PopClip();
    }
  }
  currentfont = 0;
  PopClip();
}

}  // namespace tobra
