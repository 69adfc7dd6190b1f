// Interface font and text drawing: the nine anti-aliased bitmap faces read
// from unicx86.dat, the text control codes, measuring, and drawing (normal,
// unclipped, right-aligned, centred, shadowed, a quarter turn, word-wrapped).
//
// Text control codes inside a UTF-8 text:
//   3 r g b   the rest of the text in that colour (no width)
//   4 6 7 8   face 3, 0, 1, 2 for the rest of the text
//   9 n       pen to the text's start + n; 9 n 9 m: start + n + m
//   10 r g b  a colour swatch, 17 pixels wide
//   ~         underline the glyph before it (when underlineswitch is on)
// Every other byte below 32 draws nothing and has no width.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tobra {

// One glyph of a face. The file holds the same 32 bytes.
struct ttglyph {
  int32_t width;   // pixels
  int32_t height;  // rows
  int32_t offset;  // first coverage byte in the face's bitmap
  int32_t top;     // top row relative to the baseline (negative above)
  float advance;   // pen movement after the glyph
  float left;      // left column relative to the pen
  int32_t unused1;
  int32_t unused2;
};

// One face. In the file the two pointers are 32-bit fields with no meaning;
// in memory they point into storage the font unit owns.
struct ttfont {
  const ttglyph* glyphs;
  int32_t count;
  const uint8_t* bitmap;
  int32_t bitmapsize;
};

inline constexpr int32_t interfacefacecount = 9;
inline constexpr int32_t fontheaderbytes = interfacefacecount * 16;
inline constexpr int32_t fontglyphbytes = 32;

// The glyph records of every face in one block of fresh pages, faulted in
// by one call when it is made: touched page by page, the records' first
// writes were most of the font's load time.
struct tglyphblock {
  ttglyph* records = nullptr;
  size_t bytes = 0;  // as mapped
  tglyphblock() = default;
  tglyphblock(const tglyphblock&) = delete;
  tglyphblock& operator=(const tglyphblock&) = delete;
  tglyphblock(tglyphblock&& other) noexcept;
  tglyphblock& operator=(tglyphblock&& other) noexcept;
  ~tglyphblock();
};

// A parsed font file: the faces point into the parsed bytes themselves
// (which must outlive the faces) for their coverage bytes and, where the
// records lie aligned on a little-endian host, for their glyphs; the other
// faces' glyphs are copied into glyphs.
struct tfontfile {
  ttfont faces[interfacefacecount];
  tglyphblock glyphs;
};

// Parses the bytes of a font file. The file is hostile input: every count,
// size and glyph field is checked against the bytes present, and the file
// must end exactly after the last face. On failure false, with the reason in
// error; out is then unspecified. The faces' bitmaps, and the glyphs of the
// faces whose records are aligned, point into data.
[[nodiscard]] bool ParseInterfaceFont(const uint8_t* data, size_t size, tfontfile& out,
                                      std::string& error);

// The faces in use, filled by LoadInterfaceFont and kept for the whole run.
extern ttfont interfacefonts[interfacefacecount];
// The face that drawing and measuring start in (0 normal). Face codes inside
// a text switch it only for the rest of that text: no call changes it.
extern int32_t currentfont;
// Allows "~" to draw its underline; the control renderer turns it off for
// controls that show no hotkeys.
extern bool underlineswitch;

// Reads the font file. True when it was read and is sound; false (logged)
// otherwise, and the faces in use stay as they were. Sets currentfont to 0.
[[nodiscard]] bool LoadInterfaceFont(std::string_view path);

// Width in pixels as DrawText would advance, honouring the codes.
int32_t TextWidth(std::string_view text);
// Whether every pixel the text would draw at (x, y) lies inside the clip, so
// the unclipped drawing may serve. Where the pen ends says nothing of that:
// tab codes move it back and glyphs overhang their advance.
bool TextFitsClip(int32_t x, int32_t y, std::string_view text);

// Drawing, in device colours; y is the top of the 16-pixel line, the
// baseline lies 9 below it.
void DrawText(int32_t x, int32_t y, std::string_view text, uint32_t colour);
void DrawTextUnclipped(int32_t x, int32_t y, std::string_view text, uint32_t colour);
void DrawTextRight(int32_t x, int32_t y, std::string_view text, uint32_t colour);
void DrawTextCentered(int32_t x, int32_t y, std::string_view text, uint32_t colour);
// The text at (x + 1, y + 1) with each channel lowered by 32, then at (x, y).
void DrawTextShadow(int32_t x, int32_t y, std::string_view text, uint32_t colour);
// Turned a quarter turn clockwise, running down from y; no codes; unclipped.
void DrawTextVertical(int32_t x, int32_t y, std::string_view text, uint32_t colour);

// Word wrapping to a line width in pixels: lines break at the last blank
// (which is dropped); a word wider than the line is broken where it stops
// fitting. A control code with its operands is never split. Always at least
// one line.
std::vector<std::string> WrapTextLines(std::string_view text, int32_t width);

// Wraps to the box width (x2 - x1 + 1) and draws the lines 15 pixels apart
// from y1, clipped to the box.
void DrawTextWrapped(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view text,
                     uint32_t colour);
int32_t CountWrappedLines(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view text);

}  // namespace tobra
