// Real-time ordered dithering for 8-, 15- and 16-bit screens: per-channel
// tables of finished contributions for every value and 16 x 16 pattern cell.
#pragma once
#include <cstdint>

namespace tobra {

// 256 x 256 entries each: value v at cell c = (y & 15) * 16 + (x & 15) is
// element v * 256 + c, already shifted into its field. Nil while not built.
extern uint16_t* ditherred;
extern uint16_t* dithergreen;
extern uint16_t* ditherblue;

// The pixel position the dithered conversions use; set before converting.
extern int32_t ditherx;
extern int32_t dithery;

// The threshold matrices: [0] red and blue, [1] green; [row][column].
extern const uint8_t dithermatrix[2][16][16];

// Builds the tables for depth 8, 15 or 16 (channel order from IsRGB);
// any other depth builds nothing. Tables already present are replaced.
void InitializeRealtimeDithering(int32_t depth);
// Releases the tables (pointers become nil); harmless when none exist.
void FreeRealtimeDithering();

// The dithered conversions the routine table holds at 8, 15 and 16 bits.
uint32_t RgbToColorDither(int32_t r, int32_t g, int32_t b);
// The same at a position of the caller's, for a thread other than the GUI
// thread (which owns ditherx and dithery); the plain conversion while no
// tables exist.
uint32_t RgbToColorDitherAt(int32_t r, int32_t g, int32_t b, int32_t x, int32_t y);
void RgbRowToColorDither8(const uint8_t* source, int32_t step, int32_t count, uint8_t* destination);
void RgbRowToColorDither16(const uint8_t* source, int32_t step, int32_t count,
                           uint8_t* destination);

}  // namespace tobra
