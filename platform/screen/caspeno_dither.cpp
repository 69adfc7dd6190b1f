/*
 * Converts 8-bit RGB to low-depth pixels with ordered dithering, doing the arithmetic ahead of
 * time. InitializeRealtimeDithering fills one table per channel with contributions already shifted
 * into place, so a conversion is three lookups and two additions. The position within a repeating
 * 16 x 16 pattern selects the entry; the row converters and RgbToColorDither take it from the
 * shared ditherx and dithery, which they read but do not advance. While no tables exist, the
 * conversions go through the plain routines of the routine table.
 */
#include "platform/screen/caspeno_dither.h"

#include <string>

#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"
#include "platform/core/os_log.h"

namespace tobra {

uint16_t* ditherred = nullptr;
uint16_t* dithergreen = nullptr;
uint16_t* ditherblue = nullptr;
int32_t ditherx = 0;
int32_t dithery = 0;

const uint8_t dithermatrix[2][16][16] = {
    {{23, 233, 121, 159, 89, 149, 46, 82, 157, 122, 24, 150, 52, 226, 61, 143},
     {170, 49, 205, 32, 215, 20, 248, 169, 37, 232, 98, 245, 128, 33, 182, 102},
     {200, 131, 93, 176, 109, 183, 132, 14, 197, 66, 190, 5, 209, 79, 238, 13},
     {69, 250, 7, 71, 229, 53, 96, 237, 116, 145, 87, 165, 44, 141, 120, 160},
     {38, 114, 189, 153, 29, 139, 191, 76, 31, 224, 55, 254, 104, 204, 28, 223},
     {138, 231, 60, 208, 84, 253, 2, 162, 211, 123, 179, 17, 152, 67, 174, 97},
     {78, 19, 167, 126, 103, 47, 203, 108, 62, 10, 134, 218, 81, 241, 1, 213},
     {196, 148, 246, 12, 220, 173, 73, 155, 243, 185, 100, 50, 194, 110, 156, 56},
     {119, 88, 43, 112, 144, 34, 234, 22, 91, 36, 249, 140, 21, 228, 40, 181},
     {26, 217, 127, 236, 59, 201, 135, 117, 193, 124, 166, 63, 177, 74, 133, 251},
     {161, 51, 186, 4, 178, 94, 15, 225, 48, 214, 6, 235, 95, 206, 8, 86},
     {99, 199, 68, 151, 80, 255, 164, 70, 147, 85, 158, 107, 30, 146, 221, 171},
     {227, 16, 242, 115, 210, 39, 105, 188, 27, 202, 58, 180, 240, 118, 35, 64},
     {106, 154, 41, 175, 25, 142, 239, 65, 230, 130, 252, 42, 136, 72, 192, 129},
     {45, 212, 137, 75, 195, 101, 0, 172, 113, 11, 92, 168, 18, 216, 3, 247},
     {187, 83, 9, 244, 57, 222, 125, 207, 54, 219, 184, 77, 198, 111, 163, 90}},
    {{192, 11, 183, 125, 26, 145, 44, 244, 8, 168, 139, 38, 174, 27, 141, 43},
     {115, 211, 150, 68, 194, 88, 177, 131, 61, 222, 87, 238, 74, 224, 100, 235},
     {59, 33, 96, 239, 51, 232, 16, 210, 117, 32, 187, 1, 157, 121, 14, 165},
     {248, 128, 217, 2, 163, 105, 154, 81, 247, 149, 97, 205, 52, 182, 209, 84},
     {20, 172, 80, 140, 202, 41, 185, 55, 24, 197, 65, 129, 252, 35, 70, 147},
     {201, 63, 189, 28, 90, 254, 116, 219, 137, 107, 231, 17, 144, 119, 228, 109},
     {46, 245, 103, 229, 134, 13, 67, 162, 6, 170, 47, 178, 76, 193, 4, 167},
     {133, 9, 159, 54, 175, 124, 225, 93, 242, 79, 214, 99, 241, 56, 221, 92},
     {186, 218, 78, 208, 37, 196, 25, 188, 42, 142, 29, 158, 21, 130, 156, 40},
     {102, 31, 148, 111, 234, 85, 151, 120, 207, 113, 255, 86, 184, 212, 69, 236},
     {176, 73, 253, 0, 138, 58, 249, 71, 10, 173, 62, 200, 50, 114, 12, 123},
     {23, 204, 118, 191, 91, 181, 19, 164, 216, 101, 233, 3, 135, 169, 246, 152},
     {223, 60, 143, 48, 240, 34, 220, 82, 132, 36, 146, 106, 227, 30, 95, 49},
     {83, 166, 18, 199, 98, 155, 122, 53, 237, 179, 57, 190, 77, 195, 127, 180},
     {230, 108, 215, 64, 171, 5, 206, 161, 22, 94, 251, 15, 153, 45, 243, 7},
     {72, 136, 39, 250, 104, 226, 75, 112, 198, 126, 66, 213, 110, 203, 89, 160}}};

namespace {

constexpr std::size_t tableentries = 256 * 256;

// Scales v to top * v / 256 and uses the remainder f to decide how many cells of the pattern round
// up. For top = 31 and v = 100 the product is 3100, so q = 12 and f = 28: cells with a threshold
// below 28 get level 13, the others 12. At v = 255 q is 30, so the level stays within 31 and
// cannot spill into the neighbouring field. At v = 0 no cell rounds up and black stays black.
void FillTable(uint16_t* table, int32_t top, int32_t shift, const uint8_t (&matrix)[16][16]) {
  for (int32_t v = 0; v < 256; ++v) {
    const int32_t q = (top * v) / 256;
    const int32_t f = (top * v) % 256;
    for (int32_t c = 0; c < 256; ++c) {
      const int32_t level = matrix[c >> 4][c & 15] < f ? q + 1 : q;
      table[v * 256 + c] = static_cast<uint16_t>(level << shift);
    }
  }
}

inline uint32_t Cell(int32_t x, int32_t y) {
  // Masking with 15 repeats the pattern every 16 pixels and also works for negative positions: -1
  // falls in cell column 15.
  return static_cast<uint32_t>(((y & 15) << 4) | (x & 15));
}

}  // namespace

void FreeRealtimeDithering() {
  delete[] ditherred;
  delete[] dithergreen;
  delete[] ditherblue;
  // Clearing the pointers sends the conversions back to the plain routines and makes a second call
  // harmless.
  ditherred = dithergreen = ditherblue = nullptr;
}

void InitializeRealtimeDithering(int32_t depth) {
  int32_t top[3], shift[3];
  switch (depth) {
    case 8:
      // Three bits of red at bit 5, three of green at bit 2 and two of blue at bit 0; IsRGB plays
      // no part at this depth.
      top[0] = 7, top[1] = 7, top[2] = 3;
      shift[0] = 5, shift[1] = 2, shift[2] = 0;
      break;
    case 15:
      top[0] = top[1] = top[2] = 31;
      // IsRGB puts red in the low field and blue in the high one; otherwise they change places.
      // Green stays in the middle.
      shift[0] = IsRGB ? 0 : 10, shift[1] = 5, shift[2] = IsRGB ? 10 : 0;
      break;
    case 16:
      top[0] = 31, top[1] = 63, top[2] = 31;
      shift[0] = IsRGB ? 0 : 11, shift[1] = 5, shift[2] = IsRGB ? 11 : 0;
      break;
    // Returns before anything is released, so tables built for an earlier depth remain in use.
    default: return;
  }
  FreeRealtimeDithering();
  ditherred = new uint16_t[tableentries];
  dithergreen = new uint16_t[tableentries];
  ditherblue = new uint16_t[tableentries];
  debuglog(" Mask: " + std::to_string(shift[0]) + "(R), " + std::to_string(shift[1]) + "(G), " +
           std::to_string(shift[2]) + "(B)");
  // Red and blue share a matrix and green has its own, so green rounds up in different cells from
  // the other two.
  FillTable(ditherred, top[0], shift[0], dithermatrix[0]);
  FillTable(dithergreen, top[1], shift[1], dithermatrix[1]);
  FillTable(ditherblue, top[2], shift[2], dithermatrix[0]);
}

// Before the tables exist (or after the window re-creation released them)
// the dithered slots fall back to the plain conversions rather than read
// through nil.
uint32_t RgbToColorDither(int32_t r, int32_t g, int32_t b) {
  return RgbToColorDitherAt(r, g, b, ditherx, dithery);
}

uint32_t RgbToColorDitherAt(int32_t r, int32_t g, int32_t b, int32_t x, int32_t y) {
  // Testing one pointer is enough because the three tables are built and released together.
  if (ditherred == nullptr) return rgbtocolor(r, g, b);
  const uint32_t c = Cell(x, y);
  // Each channel is cut to its low 8 bits, so 256 counts as 0 and the index stays inside the
  // table. The fields do not overlap, which makes adding the same as combining bits.
  return uint32_t{ditherred[((r & 255) << 8) | c]} + dithergreen[((g & 255) << 8) | c] +
         ditherblue[((b & 255) << 8) | c];
}

void RgbRowToColorDither8(const uint8_t* s, int32_t step, int32_t n, uint8_t* d) {
  if (ditherred == nullptr) {
    rgbrowtocolor(s, step, n, d);
    return;
  }
  // The pattern row is fixed for the whole call and only the column moves with i. A caller
  // converting several rows, or one row in pieces, must set dithery and ditherx itself between
  // calls.
  const uint32_t row = static_cast<uint32_t>(dithery & 15) << 4;
  for (int32_t i = 0; i < n; ++i, s += step) {
    const uint32_t c = row | static_cast<uint32_t>((ditherx + i) & 15);
    // The sum fits a byte: the largest contributions are 224, 28 and 3, together 255.
    d[i] = static_cast<uint8_t>(ditherred[(s[0] << 8) | c] + dithergreen[(s[1] << 8) | c] +
                                ditherblue[(s[2] << 8) | c]);
  }
}

void RgbRowToColorDither16(const uint8_t* s, int32_t step, int32_t n, uint8_t* d) {
  if (ditherred == nullptr) {
    rgbrowtocolor(s, step, n, d);
    return;
  }
  const uint32_t row = static_cast<uint32_t>(dithery & 15) << 4;
  // The row offset goes into the table pointers once. It fills bits 4 to 7 of the index, between
  // the column below and the channel value above, so the loop only has to combine those two.
  const uint16_t* tr = ditherred + row;
  const uint16_t* tg = dithergreen + row;
  const uint16_t* tb = ditherblue + row;
  for (int32_t i = 0; i < n; ++i, s += step, d += 2) {
    const uint32_t c = static_cast<uint32_t>((ditherx + i) & 15);
    const uint32_t v = uint32_t{tr[(s[0] << 8) | c]} + tg[(s[1] << 8) | c] + tb[(s[2] << 8) | c];
    // Stored low byte first by hand, so the result does not depend on the host's byte order and d
    // needs no 2-byte alignment.
    d[0] = static_cast<uint8_t>(v);
    d[1] = static_cast<uint8_t>(v >> 8);
  }
}

}  // namespace tobra
