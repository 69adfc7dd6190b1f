// Notes: sticky notes over an image (a title bar with the author and a
// close box, and a text body) that keep their screen size at every zoom and
// never become pixels. The note tool makes, moves, resizes and deletes
// them; the "Annotation..." window edits a note's text.
#pragma once
#include <cstdint>
#include <string>

#include "image/records.h"
#include "toolkit/desktop.h"

namespace tobra {

// Where note n (1-based) is drawn: its top-left corner follows the zoom, its
// size stays in screen pixels. Hits, the title bar and the resize corner
// are all tested against this box.
trect NoteScreenRect(int32_t image, int32_t n);
// The last note whose drawn box holds screen point (sx, sy), 0 for none.
int32_t NoteAtScreen(int32_t image, int32_t sx, int32_t sy);
// Appends a note at image point (x, y) of w x h screen pixels with the
// tool options bar's author and colour; its number.
int32_t AddNote(int32_t image, int32_t x, int32_t y, int32_t w, int32_t h);
// Removes note n with its text (no question, no undo).
void RemoveNote(int32_t image, int32_t n);
// Asks "Do you really want to delete this note ?" and removes note n on Yes.
void deletenote(int32_t image, int32_t n);
// The "Annotation..." window for note n; Cancel removes a new note.
void image_notes_edit(int32_t image, int32_t n, bool isnew = false);
// The editor's answer for tests: nil opens the window; otherwise called
// with the note's text (at most 255 bytes), returns true for "Save".
extern bool (*noteeditorhook)(std::string& text);

// The note tool's press (tool 23).
void NotesToolClick(int32_t image, int32_t x, int32_t y);
// The overlay painter (the overlay unit calls it last).
void DrawNoteIcons(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t vx,
                   int32_t vy);

}  // namespace tobra
