// Mouse cursors chosen by number: 1 the system's arrow, most others one of
// the toolkit's own 32 x 32 black-and-white shapes, turned into an SDL
// cursor each time it is applied. A lock count lets a modal phase keep its
// cursor while code it calls would change it.
#pragma once
#include <SDL/SDL.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace tobra {

// Cursor ids as the rest of the system passes them (ids without a shape
// of their own show the system arrow).
enum : int32_t {
  cursorarrow = 1,
  cursortext = 2,
  cursorwait = 3,
  cursorbusy = 4,  // over an image an effect works on (the system arrow)
  cursorcross = 5,
  cursormove = 8,
  cursorsizewe = 9,
  cursorsizens = 10,
  cursorsizenesw = 11,
  cursorsizenwse = 12,
  cursorhand = 13,
  cursorarrowmove = 14,
  cursorpipette = 15,
  cursorzoomin = 16,
  cursorzoomout = 17,
  cursorpoint = 20,
  cursorpencil = 21,
  cursorbrush = 23,
  cursorwhitearrow = 24,
  cursorpen = 25,
  cursorcornerrightdown = 26,
  cursorcornerupright = 27,
  cursorcornerleftdown = 28,
  cursorcornerupleft = 29,
  cursornib = 30,
  cursornibx = 31,
  cursornibplus = 32,
  cursornibminus = 33,
  cursornibcircle = 34,
  cursorcustom = 35,  // the shape SetCustomCursor gave (the brush outline)
};

// A shape of any size the program makes while it runs: rows of
// (width + 7) / 8 bytes, leftmost pixel in the top bit, data and mask as
// in tcursorshape; the hot spot inside it.
struct tcustomcursor {
  int32_t width = 0, height = 0;
  int32_t hotx = 0, hoty = 0;
  std::vector<uint8_t> data, mask;
};
// Replaces the shape of cursorcustom; shown at once when it is the
// pointer. An empty shape shows the system arrow.
void SetCustomCursor(const tcustomcursor& shape);
const tcustomcursor& CustomCursor();

// One built-in shape: 32 rows of 4 bytes, leftmost pixel in the top bit.
// (data, mask): (1, 1) black, (0, 1) white, (0, 0) transparent.
struct tcursorshape {
  int32_t id = 0;
  int32_t hotx = 0;
  int32_t hoty = 0;
  uint8_t data[128] = {};
  uint8_t mask[128] = {};
};

extern int32_t cursorid;  // the id last applied; 0 at start
// Changed by the GUI thread and by the thumbnail loader's worker thread.
extern std::atomic<int32_t> cursorlock;

// The shape of an id, nil for ids without one (1, 4, 6, 7, 18, 19, 22 and
// every id outside 1..34; cursorcustom has its own).
const tcursorshape* CursorShape(int32_t id);

void SetMouseCursor(int32_t id);
void LockMouseCursor();
void UnlockMouseCursor();

// SDL's cursor calls, replaceable by tests that count them.
extern SDL_Cursor* (*createcursorhook)(Uint8* data, Uint8* mask, int w, int h, int hotx, int hoty);
extern void (*freecursorhook)(SDL_Cursor* cursor);
// Forgets the system cursor and the created one (tests, after SDL quits).
void ResetMouseCursors();

}  // namespace tobra
