/*
 * Turns cursor ids into the SDL mouse pointer. The built-in shapes are drawn as text art, packed
 * once into 1-bit data and mask arrays on first use, and looked up by id; one further shape is
 * supplied at run time. SetMouseCursor is where control meets: it checks the lock and the current
 * id, remembers SDL's own cursor before replacing it, builds a new cursor, shows it and then frees
 * the one before. Only the lock count is atomic. The other state is plain, so calls that set
 * cursors or shapes belong on one thread.
 */
#include "platform/screen/caspeno_cursors.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace tobra {

// Lets SetMouseCursor skip a repeat of the same id. It is also put back to 0, which no shape uses,
// to make the next request count as a change.
int32_t cursorid = 0;
// Above 0, SetMouseCursor does nothing. A count and not a flag, so that nested or overlapping lock
// and unlock pairs work without knowing of each other.
std::atomic<int32_t> cursorlock{0};
// SetMouseCursor hands over pointers to local copies of the bitmaps, which end right after the
// call, so a replacement must copy what it wants to keep. A null result is allowed and leads to
// the system cursor.
SDL_Cursor* (*createcursorhook)(Uint8* data, Uint8* mask, int w, int h, int hotx,
                                int hoty) = SDL_CreateCursor;
// Receives nothing but cursors that came from createcursorhook, so the two must be replaced as a
// matching pair.
void (*freecursorhook)(SDL_Cursor* cursor) = SDL_FreeCursor;

namespace {

// The shapes as drawn: "X" black, "o" white, "." transparent; rows and
// columns not given are transparent.
struct tcursorart {
  // Used directly as an index into the array BuildShapes fills, so it must lie in 1..maxcursorid
  // and occur once in the table. The order of the entries does not matter.
  int32_t id;
  // Column of the pixel that does the pointing, counted from 0 at the left, with hoty the row from
  // the top. For the I-beam (15, 16) lands on the stem: row 16 is fourteen dots and then "oXo",
  // which puts the black pixel in column 15.
  int32_t hotx;
  int32_t hoty;
  // Top row first. Empty strings above a drawing are needed, since they push it down to its row;
  // empty rows below it can be left out. The list only refers to its strings' array, which lives
  // as long as the table because both are initialised together at namespace scope.
  std::initializer_list<const char*> rows;
};

// clang-format off
const tcursorart cursorart[] = {
    // 2: text I-beam, hot spot (15, 16)
    {cursortext, 15, 16,
     {
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         "............ooo.ooo",
         "............oXXoXXo",
         ".............ooXoo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         ".............ooXoo",
         "............oXXoXXo",
         "............ooo.ooo",
     }},
    // 3: hourglass, hot spot (16, 16)
    {cursorwait, 16, 16,
     {
         "",
         "",
         "",
         "",
         "........XXXXXXXXXXXXXXXXX",
         "........XoooooooooooooooX",
         "........XXXXXXXXXXXXXXXXX",
         ".........XoooooooooooooX",
         ".........XoooooooooooooX",
         ".........XXoooooooooooXX",
         "..........XXoooooooooXX",
         "...........XXoXoXoXoXX",
         "............XXoXoXoXX",
         ".............XXoXoXX",
         "..............XXoXX",
         "...............XoX",
         "................X",
         "...............XoX",
         "..............XXoXX",
         ".............XXoooXX",
         "............XXoooooXX",
         "...........XXoooXoooXX",
         "..........XXoooXoXoooXX",
         ".........XXoooXoXoXoooXX",
         ".........XoooXoXoXoXoooX",
         ".........XooXoXoXoXoXooX",
         "........XXXXXXXXXXXXXXXXX",
         "........XoooooooooooooooX",
         "........XXXXXXXXXXXXXXXXX",
     }},
    // 5: thin cross, hot spot (15, 16)
    {cursorcross, 15, 16,
     {
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         "..............ooo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "......oooooooooXooooooooo",
         "......oXXXXXXXXXXXXXXXXXo",
         "......oooooooooXooooooooo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............ooo",
     }},
    // 8: four-headed move arrow, hot spot (15, 15)
    {cursormove, 15, 15,
     {
         "",
         "",
         "",
         "",
         "..............oXo",
         ".............oXXXo",
         "............oXXXXXo",
         "...........oXXXXXXXo",
         "...........ooooXoooo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         ".......o......oXo......o",
         "......oXo.....oXo.....oXo",
         ".....oXXoooooooXooooooooXXo",
         "....oXXXXXXXXXXXXXXXXXXXXXo",
         ".....oXXoooooooXoooooooXXo",
         "......oXo.....oXo.....oXo",
         ".......o......oXo......o",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "...........ooooXoooo",
         "...........oXXXXXXXo",
         "............oXXXXXo",
         ".............oXXXo",
         "..............oXo",
     }},
    // 9: horizontal double arrow, hot spot (15, 15)
    {cursorsizewe, 15, 15,
     {
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         "........o.............o",
         ".......oXo...........oXo",
         "......oXXo...........oXXo",
         ".....oXXXoooooooooooooXXXo",
         "....oXXXXXXXXXXXXXXXXXXXXXo",
         ".....oXXXoooooooooooooXXXo",
         "......oXXo...........oXXo",
         ".......oXo...........oXo",
         "........o.............o",
     }},
    // 10: vertical double arrow, hot spot (15, 15)
    {cursorsizens, 15, 15,
     {
         "",
         "",
         "",
         "",
         "...............o",
         "..............oXo",
         ".............oXXXo",
         "............oXXXXXo",
         "...........oXXXXXXXo",
         "............oooXooo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "..............oXo",
         "............oooXooo",
         "...........oXXXXXXXo",
         "............oXXXXXo",
         ".............oXXXo",
         "..............oXo",
         "...............o",
     }},
    // 11: diagonal arrow, lower left to upper right, hot spot (15, 15)
    {cursorsizenesw, 15, 15,
     {
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         "................ooooooo",
         "................oXXXXXo",
         ".................oXXXXo",
         "................oXXXXXo",
         "...............oXXXooXo",
         "...............oXXXo.oo",
         "..............oXXXo",
         ".............oXXXo",
         "............oXXXo",
         "........oo.oXXXo",
         "........oXooXXXo",
         "........oXXXXXo",
         "........oXXXXo",
         "........oXXXXXo",
         "........ooooooo",
     }},
    // 12: diagonal arrow, upper left to lower right, hot spot (15, 15)
    {cursorsizenwse, 15, 15,
     {
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         "........ooooooo",
         "........oXXXXXo",
         "........oXXXXo",
         "........oXXXXXo",
         "........oXooXXXo",
         "........oo.oXXXo",
         "............oXXXo",
         ".............oXXXo",
         "..............oXXXo",
         "...............oXXXo.oo",
         "...............oXXXooXo",
         "................oXXXXXo",
         ".................oXXXXo",
         "................oXXXXXo",
         "................ooooooo",
     }},
    // 13: open hand, hot spot (15, 16)
    {cursorhand, 15, 16,
     {
         "",
         "",
         "",
         "",
         "",
         "",
         "..............oo",
         "............ooXXoooo",
         "...........oXXoXXoXXo",
         "...........oXXoXXoXXoo",
         "...........oXXoXXoXXoXXo",
         "...........oXXoXXoXXoXXo",
         ".......oo..oXXoXXoXXoXXo",
         ".......oXXooXXXXXXXXoXXo",
         ".......oXXXoXXXXXXXXXXXo",
         "........oXXXXXXXXXXXXXXo",
         ".........oXXXXXXXXXXXXXo",
         ".........oXXXXXXXXXXXXo",
         "..........oXXXXXXXXXXXo",
         "...........oXXXXXXXXXo",
         "............oXXXXXXXXo",
         "............oXXXXXXXXo",
         "............oooooooooo",
     }},
    // 14: arrow with move sign, hot spot (0, 0)
    {cursorarrowmove, 0, 0,
     {
         "X",
         "XX",
         "XoX",
         "XooX",
         "XoooX",
         "XooooX",
         "XoooooX",
         "XooooooX",
         "XoooooooX",
         "XooooooooX",
         "XoooooXXXXX",
         "XooXooX",
         "XoX.XooX",
         "XX..XooX.......o",
         "X....XooX.....oXo",
         ".....XooX....oXXXo",
         "......XX...ooooXoooo",
         "...........oXXXXXXXo",
         "...........ooooXoooo",
         ".............oXXXo",
         "..............oXo",
         "...............o",
     }},
    // 15: pipette, hot spot (9, 22)
    {cursorpipette, 9, 22,
     {
         "",
         "",
         "",
         "",
         "...................oooo",
         "..................oXXXXo",
         ".................oXXXXXXo",
         "..............o..oXXXXXXo",
         ".............oXooXXXXXXo",
         "..............oXXXXXXXo",
         "...............oXXXXXo",
         "..............oXoXXXo",
         ".............oXooooXo",
         "............oXooooXo",
         "...........oXooooXo",
         "..........oXooooXo",
         ".........oXooooXo",
         "........oXooooXo",
         "........oXoooXo",
         "........oXooXo",
         "........oXXXo",
         "........oXXo",
         "........oXo",
         "........oo",
     }},
    // 16: magnifier plus, hot spot (5, 5)
    {cursorzoomin, 5, 5,
     {
         "",
         "..ooooooo",
         ".oXXXXXXXo",
         ".XXoooooXXo",
         ".XoooXoooXo",
         ".XoooXoooXo",
         ".XoXXXXXoXo",
         ".XoooXoooXo",
         ".XoooXoooXo",
         ".XXoooooXXo",
         ".oXXXXXXXXoo",
         "...oooooXXXXo",
         ".........oXXXXo",
         "..........oXXXXo",
         "...........oXXo",
         "............oo",
     }},
    // 17: magnifier minus, hot spot (5, 5)
    {cursorzoomout, 5, 5,
     {
         "",
         "..ooooooo",
         ".oXXXXXXXo",
         ".XXoooooXXo",
         ".XoooooooXo",
         ".XoooooooXo",
         ".XoXXXXXoXo",
         ".XoooooooXo",
         ".XoooooooXo",
         ".XXoooooXXo",
         ".oXXXXXXXXoo",
         "...oooooXXXXo",
         ".........oXXXXo",
         "..........oXXXXo",
         "...........oXXo",
         "............oo",
     }},
    // 20: pointing hand, hot spot (15, 9)
    {cursorpoint, 15, 9,
     {
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         "...............oo",
         "..............oXXo",
         "..............oXXo",
         "..............oXXo",
         "..............oXXo",
         "..............oXXoooooo",
         "..............oXXoXXoXXoo",
         "...........oo.oXXoXXoXXoXXo",
         "..........oXXooXXoXXoXXoXXo",
         "..........oXXXoXXXXXXXXXXXo",
         "...........oXXXXXXXXXXXXXXo",
         "............oXXXXXXXXXXXXXo",
         "............oXXXXXXXXXXXXo",
         ".............oXXXXXXXXXXXo",
         "..............oXXXXXXXXXo",
         "..............oXXXXXXXXXo",
         "..............ooooooooooo",
     }},
    // 21: pencil, hot spot (3, 4)
    {cursorpencil, 3, 4,
     {
         "",
         "",
         "",
         "..oo",
         "..oXXo",
         "..oXooXo",
         "...oXoooXo",
         "...oXooooXo",
         "....oXooooXo",
         ".....oXooooXo",
         "......oXooooXo",
         ".......oXooooXo",
         "........oXooooXo",
         ".........oXooooXo",
         "..........oXooooXo",
         "...........oXooXXXo",
         "............oXXXXXXo",
         ".............oXXXXo",
         "..............oXXo",
         "...............oo",
     }},
    // 23: paint brush, hot spot (9, 24)
    {cursorbrush, 9, 24,
     {
         "",
         "",
         "........................oo",
         ".......................oXXo",
         "......................oXXXo",
         ".....................oXXXo",
         "....................oXXXo",
         "...................oXXXo",
         "..................oXXXo",
         ".................oXXXo",
         "................oXXXo",
         "...............oXXXo",
         "..............oXoXo",
         "..............oXooXo",
         ".............oXooooXo",
         "............oXooooXo",
         "...........oXoooooXo",
         "..........oXoooooXo",
         "..........oXooooXo",
         ".........oXoooooXo",
         ".........oXooooXo",
         "........oXoooXXo",
         "........oXooXo",
         "........oXXXo",
         "........oXXo",
         "........oo",
     }},
    // 24: white arrow, hot spot (0, 0)
    {cursorwhitearrow, 0, 0,
     {
         "X",
         "XX",
         "XoX",
         "XooX",
         "XoooX",
         "XooooX",
         "XoooooX",
         "XooooooX",
         "XoooooooX",
         "XooooooooX",
         "XoooooXXXXX",
         "XooXooX",
         "XoX.XooX",
         "XX..XooX",
         "X....XooX",
         ".....XooX",
         "......XX",
     }},
    // 25: pen tool, hot spot (7, 22)
    {cursorpen, 7, 22,
     {
         "",
         "",
         "",
         ".....................oo",
         "....................oXXo",
         "...................oXooXo",
         "..................oXooXo",
         ".................oXooXo",
         "................oXooXo",
         "...............oXooXo",
         "..............oXooXo",
         ".............oXooXo",
         "............oXooXo",
         "...........oXooXo",
         "..........oXXXXo",
         ".........oXoXXo",
         "........oXooXo",
         ".......oXoooXo",
         ".......oXooXo",
         "......oXooXo",
         "......oXXXo....oo",
         "......oXXo....oXXo",
         "......oo.....oXoXo",
         "............oXoo",
         "............ooo",
     }},
    // 26: corner arrow, right and down, hot spot (5, 5)
    {cursorcornerrightdown, 5, 5,
     {
         "",
         "",
         "",
         "...ooooooooo",
         "...oXXXXXXXXo",
         "...oXXXXXXXXXo",
         "...oXXooooXXo",
         "...oXXo..oXo",
         "...oXXo...o",
         "...oXXo",
         "...oXXo",
         "...oXXXo",
         "...oXXXo",
         "....oXo",
         ".....o",
     }},
    // 27: corner arrow, up and right, hot spot (5, 9)
    {cursorcornerupright, 5, 9,
     {
         ".....o",
         "....oXo",
         "...oXXXo",
         "...oXXXo",
         "...oXXo",
         "...oXXo",
         "...oXXo...o",
         "...oXXo..oXo",
         "...oXXooooXXo",
         "...oXXXXXXXXXo",
         "...oXXXXXXXXo",
         "...ooooooooo",
     }},
    // 28: corner arrow, left and down, hot spot (9, 5)
    {cursorcornerleftdown, 9, 5,
     {
         "",
         "",
         "",
         "...ooooooooo",
         "..oXXXXXXXXo",
         ".oXXXXXXXXXo",
         "..oXXooooXXo",
         "...oXo..oXXo",
         "....o...oXXo",
         "........oXXo",
         "........oXXo",
         ".......oXXXo",
         ".......oXXXo",
         "........oXo",
         ".........o",
     }},
    // 29: corner arrow, up and left, hot spot (9, 9)
    {cursorcornerupleft, 9, 9,
     {
         ".........o",
         "........oXo",
         ".......oXXXo",
         ".......oXXXo",
         "........oXXo",
         "........oXXo",
         "....o...oXXo",
         "...oXo..oXXo",
         "..oXXooooXXo",
         ".oXXXXXXXXXo",
         "..oXXXXXXXXo",
         "...ooooooooo",
     }},
    // 30: pen nib, hot spot (9, 5)
    {cursornib, 9, 5,
     {
         "",
         "",
         "",
         "",
         ".........o",
         "........oXo",
         ".......oXoXo",
         "......oXoXoXo",
         ".....oXooXooXo",
         ".....oXooXooXo",
         ".....oXoXXXoXo",
         "....oXooXXXooXo",
         "....oXoooXoooXo",
         "....oXoooooooXo",
         ".....oXoooooXo",
         ".....oXoooooXo",
         "......oXXXXXo",
         "......oXXXXXo",
         "......oXoooXo",
         "......oXXXXXo",
         "......ooooooo",
     }},
    // 31: pen nib with x, hot spot (9, 5)
    {cursornibx, 9, 5,
     {
         "",
         "",
         "",
         "",
         ".........o",
         "........oXo",
         ".......oXoXo",
         "......oXoXoXo",
         ".....oXooXooXo",
         ".....oXooXooXo",
         ".....oXoXXXoXo",
         "....oXooXXXooXo",
         "....oXoooXoooXo",
         "....oXoooooooXo",
         ".....oXoooooXo",
         ".....oXoooooXo",
         "......oXXXXXo",
         "......oXXXXXo..ooo.ooo",
         "......oXoooXo..oXoooXo",
         "......oXXXXXo...oXoXo",
         "......ooooooo....oXo",
         "................oXoXo",
         "...............oXoooXo",
         "...............ooo.ooo",
     }},
    // 32: pen nib with plus, hot spot (9, 5)
    {cursornibplus, 9, 5,
     {
         "",
         "",
         "",
         "",
         ".........o",
         "........oXo",
         ".......oXoXo",
         "......oXoXoXo",
         ".....oXooXooXo",
         ".....oXooXooXo",
         ".....oXoXXXoXo",
         "....oXooXXXooXo",
         "....oXoooXoooXo",
         "....oXoooooooXo",
         ".....oXoooooXo",
         ".....oXoooooXo",
         "......oXXXXXo",
         "......oXXXXXo....ooo",
         "......oXoooXo....oXo",
         "......oXXXXXo..oooXooo",
         "......ooooooo..oXXXXXo",
         "...............oooXooo",
         ".................oXo",
         ".................ooo",
     }},
    // 33: pen nib with minus, hot spot (9, 5)
    {cursornibminus, 9, 5,
     {
         "",
         "",
         "",
         "",
         ".........o",
         "........oXo",
         ".......oXoXo",
         "......oXoXoXo",
         ".....oXooXooXo",
         ".....oXooXooXo",
         ".....oXoXXXoXo",
         "....oXooXXXooXo",
         "....oXoooXoooXo",
         "....oXoooooooXo",
         ".....oXoooooXo",
         ".....oXoooooXo",
         "......oXXXXXo",
         "......oXXXXXo",
         "......oXoooXo",
         "......oXXXXXo..ooooooo",
         "......ooooooo..oXXXXXo",
         "...............ooooooo",
     }},
    // 34: pen nib with circle, hot spot (9, 5)
    {cursornibcircle, 9, 5,
     {
         "",
         "",
         "",
         "",
         ".........o",
         "........oXo",
         ".......oXoXo",
         "......oXoXoXo",
         ".....oXooXooXo",
         ".....oXooXooXo",
         ".....oXoXXXoXo",
         "....oXooXXXooXo",
         "....oXoooXoooXo",
         "....oXoooooooXo",
         ".....oXoooooXo",
         ".....oXoooooXo",
         "......oXXXXXo",
         "......oXXXXXo...ooooo",
         "......oXoooXo..oXXXXXo",
         "......oXXXXXo..oXoooXo",
         "......ooooooo..oXo.oXo",
         "...............oXoooXo",
         "...............oXXXXXo",
         "................ooooo",
     }},
};
// clang-format on

constexpr int32_t maxcursorid = 34;

// Packs the text art into SDL's two bitmaps, 4 bytes a row and one bit a pixel. Row 2 of the white
// arrow is "XoX": its bytes start at 2 * 4 = 8, columns 0 and 2 set data[8] to 0xA0, and all three
// columns set mask[8] to 0xE0.
std::array<tcursorshape, maxcursorid + 1> BuildShapes() {
  // The empty braces matter twice: the bitmaps start at zero, so undrawn pixels are transparent
  // and the loop need only set bits, and slots without a drawing keep id 0, by which CursorShape
  // recognises them. The extra element lets an id index its slot directly, leaving slot 0 unused.
  std::array<tcursorshape, maxcursorid + 1> shapes{};
  for (const tcursorart& art : cursorart) {
    // There is no range check, so a drawing with a higher id needs maxcursorid raised first. Bits
    // are only ever added, so two drawings under one id would merge into one shape.
    tcursorshape& s = shapes[art.id];
    s.id = art.id;
    s.hotx = art.hotx;
    s.hoty = art.hoty;
    int32_t y = 0;
    for (const char* row : art.rows) {
      // Stops at the end of a short row, leaving the remaining columns transparent, and ignores
      // columns past 32, which would run into the bytes of the next row.
      for (int32_t x = 0; x < 32 && row[x] != '\0'; ++x) {
        // The leftmost of eight pixels is the top bit. Column 15 in row 16 gives 0x80 >> 7 = 0x01
        // in byte 16 * 4 + 15 / 8 = 65.
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        const int32_t at = y * 4 + x / 8;
        // Black needs both bits and white the mask bit alone. A dot, or any other character, sets
        // neither and stays transparent.
        if (row[x] == 'X') {
          s.data[at] |= bit;
          s.mask[at] |= bit;
        } else if (row[x] == 'o') {
          s.mask[at] |= bit;
        }
      }
      // Counts empty rows too, which keeps the drawing at its height, and stops after 32 rows
      // because byte 128 would be past the end of both bitmaps.
      if (++y == 32) break;
    }
  }
  return shapes;
}

// The local static is built on the first call, and the language guarantees that this happens once
// even if threads arrive together. It is never changed afterwards, so pointers into it, as
// CursorShape returns them, stay valid while the program runs.
const std::array<tcursorshape, maxcursorid + 1>& Shapes() {
  static const auto shapes = BuildShapes();
  return shapes;
}

// The cursor SDL showed before the first change made here, used as the fallback for ids without a
// shape. It belongs to SDL and must not be passed to freecursorhook.
SDL_Cursor* systemcursor = nullptr;
// A flag of its own and not a null test on systemcursor, so that a null answer from SDL also
// counts as asked and is not asked for again once a shape of ours is showing.
bool systemknown = false;
// The cursor built by the latest change, owned here and freed by the next one; null while the
// system cursor is showing. At most one is held at a time.
SDL_Cursor* createdcursor = nullptr;
// A copy of the caller's shape, so the caller may drop or alter its own. It is kept unchecked and
// is tested when it is applied.
tcustomcursor customcursor;

// Checks that both bitmaps have exactly the size the dimensions call for, since SDL gets bare
// pointers and reads by width and height. A shape 20 wide and 10 high needs (20 + 7) / 8 = 3 bytes
// a row and 30 bytes in each bitmap. A default-constructed shape fails on its zero width.
bool CustomShapeValid(const tcustomcursor& c) {
  // A negative height is raised to 0 before it becomes unsigned, where it would turn into a huge
  // factor. Whatever this product gives for sizes of zero or less, the tests on width and height
  // below reject them.
  const size_t bytes = static_cast<size_t>((c.width + 7) / 8) * std::max(c.height, 0);
  return c.width > 0 && c.height > 0 && c.data.size() == bytes && c.mask.size() == bytes;
}

}  // namespace

// Stores the shape whatever cursor is showing, and rebuilds the SDL cursor only if the custom one
// is current. Under a lock the shape is stored but not shown; cursorid is then left at 0, so a
// later request for cursorcustom is not taken for a repeat and picks up the new shape.
void SetCustomCursor(const tcustomcursor& shape) {
  customcursor = shape;
  if (cursorid != cursorcustom) return;
  cursorid = 0;  // the same id with a new shape: applied again
  SetMouseCursor(cursorcustom);
}

// Refers to the stored shape itself, so the contents change under the caller at the next
// SetCustomCursor. Copy it to keep an earlier shape.
const tcustomcursor& CustomCursor() { return customcursor; }

// Covers the drawn shapes only. The result points into the shared table and must not be freed;
// cursorcustom is 35, above maxcursorid, and gives nil.
const tcursorshape* CursorShape(int32_t id) {
  // The lower bound is more than an array check: id 0 would match the 0 in the unused slot 0 and
  // return a fully transparent shape.
  if (id < 1 || id > maxcursorid) return nullptr;
  const tcursorshape& s = Shapes()[id];
  // Slots without a drawing still hold id 0. For id 4 the comparison is 0 against 4, so the result
  // is nil and not a blank cursor.
  return s.id == id ? &s : nullptr;
}

// Applies an id in a fixed order: leave if locked or unchanged, note the system cursor, build the
// new cursor, show it, free the old one, record the id. Ids without a shape are valid and show the
// system cursor.
void SetMouseCursor(int32_t id) {
  // A request made under a lock is dropped, not queued. Since cursorid is left alone, the caller
  // can simply ask again after the unlock.
  if (cursorlock.load() >= 1) return;
  // Spares building and freeing an SDL cursor when callers ask for the same id over and over, for
  // example on each mouse move.
  if (id == cursorid) return;
  // Must come before the first SDL_SetCursor below. Asked later, SDL would return one of the
  // cursors made here, which is freed at the next change.
  if (!systemknown) {
    systemcursor = SDL_GetCursor();
    systemknown = true;
  }
  // Stays null for an id without a shape, for a custom shape that fails its check and when the
  // hook cannot create a cursor. All three end at the system cursor.
  SDL_Cursor* next = nullptr;
  // A custom shape that fails the check falls through to CursorShape, which gives nil for 35, so
  // no branch of its own is needed for it.
  if (id == cursorcustom && CustomShapeValid(customcursor)) {
    // SDL wants widths in whole bytes; the padding columns stay transparent.
    tcustomcursor copy = customcursor;
    // Rounds up to the width the stored rows really have: 20 becomes 27 / 8 * 8 = 24, matching the
    // 3 bytes per row that CustomShapeValid checked. The hot spot needs no change because the
    // padding is on the right.
    const int32_t w = (copy.width + 7) / 8 * 8;
    next =
        createcursorhook(copy.data.data(), copy.mask.data(), w, copy.height, copy.hotx, copy.hoty);
  } else if (const tcursorshape* s = CursorShape(id)) {
    // SDL takes non-const bitmaps but only reads them.
    tcursorshape copy = *s;
    // The fixed 32 x 32 matches the 128 bytes of each bitmap: 32 rows of 4 bytes.
    next = createcursorhook(copy.data, copy.mask, 32, 32, copy.hotx, copy.hoty);
  }
  // The new cursor goes in before the old one is freed, so SDL is no longer showing the old one
  // when it is released.
  SDL_SetCursor(next ? next : systemcursor);
  // createdcursor holds only what the hook returned, never systemcursor, so SDL's own cursor
  // cannot be freed here. On the first change it is null and there is nothing to free.
  if (createdcursor) freecursorhook(createdcursor);
  createdcursor = next;
  // Records the id asked for, even when the system cursor stands in for it. After a failed
  // creation the same id is therefore not tried again until another id has been applied.
  cursorid = id;
}

// Freezes the pointer as it is and changes nothing on screen, so a phase that wants its own cursor
// must set it first and lock afterwards. Each call needs one UnlockMouseCursor.
void LockMouseCursor() { cursorlock.fetch_add(1); }

// Gives back one lock; an unlock without a lock has no effect. It does not apply requests dropped
// in the meantime, so the pointer stays as it was until the next SetMouseCursor.
void UnlockMouseCursor() {
  // Never below 0, also when two threads unlock at once.
  int32_t n = cursorlock.load();
  // A failed exchange reloads n, so the test for n > 0 runs on the current count. If two threads
  // both read 1, one stores 0, the other fails, sees 0 and stops. A plain check followed by a
  // subtraction could reach -1, and the next lock would then only bring the count to 0 and hold
  // nothing.
  while (n > 0 && !cursorlock.compare_exchange_weak(n, n - 1)) {}
}

// Drops both cursor pointers without calling the free hook, because cursors from an SDL that has
// quit must not be handed to it again. The lock count and the custom shape are kept.
void ResetMouseCursors() {
  systemcursor = nullptr;
  systemknown = false;
  createdcursor = nullptr;
  // Makes the next request for a real id pass the repeat test, so it asks SDL for its cursor again
  // and builds a new one.
  cursorid = 0;
}

}  // namespace tobra
