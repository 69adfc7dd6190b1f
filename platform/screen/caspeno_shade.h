// Shading: lightening and darkening what is already on the target by an
// amount, so bevels work over any face colour, texture or skin; the
// "..." shortening of captions; and a read-only text box over a file buffer.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tobra {

// Amounts -256..255 except 0 shade (a negative amount turns lightening into
// darkening); anything else leaves the target unchanged. All clip; none
// updates the screen.
void LightenBar(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                int32_t amount);  // any corner order
void DarkenBar(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               int32_t amount);  // nothing when inverted
void LightenHLine(int32_t x1, int32_t x2, int32_t y, int32_t amount);
void DarkenHLine(int32_t x1, int32_t x2, int32_t y, int32_t amount);
void LightenVLine(int32_t x, int32_t y1, int32_t y2, int32_t amount);
void DarkenVLine(int32_t x, int32_t y1, int32_t y2, int32_t amount);
// Outlines; the corners are shaded twice.
void LightenRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amount);
void DarkenRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amount);
// One pixel, clipped; amounts -255..255.
void LightenPixel(int32_t x, int32_t y, int32_t amount);

// The text shortened with "..." until TextWidth fits width (current face).
// Texts of one or two characters are returned as they are; width < 1 gives
// the empty text. Never cuts a UTF-8 character or a control code apart.
void EllipsizeText(std::string_view text, int32_t width, std::string& result);
// A label fitted to the width it has: the text as it is when it fits, else
// cut after its last whole word that leaves room for "..." and the dots
// put there (never inside a word); a first word too wide for that is
// shortened by EllipsizeText.
void EllipsizeWords(std::string_view text, int32_t width, std::string& result);

// A file buffer: int32 total size (file size + 4), then the file's bytes.
[[nodiscard]] bool LoadFileBuffer(std::string_view filename, uint8_t*& buffer);
void FreeFileBuffer(uint8_t*& buffer);

// A framed read-only text box with the buffer's lines from the scroll
// position (pixels); 16 columns on the right are left for the caller's
// scroll bar. maximum receives the largest useful scroll position.
void DrawTextView(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const uint8_t* buffer,
                  int32_t& scroll, int32_t& maximum);

}  // namespace tobra
