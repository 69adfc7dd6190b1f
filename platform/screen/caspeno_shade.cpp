// Shading rows of the target through the row converters of the routine
// table, caption shortening and the text view.
#include "platform/screen/caspeno_shade.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_fontwalk.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/core/os_memory.h"

namespace tobra {
namespace {

// Adds the amount (negative darkens) to every channel of the rectangle,
// already ordered, inside the clip.
void Shade(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amount) {
  if (amount == 0 || amount < -256 || amount > 255) return;
  // Reading and writing go through the row converters of the current depth, so without a converter
  // or a target the call does nothing.
  if (colorrowtorgb == nullptr || drawtarget == nullptr) return;
  x1 = std::max(x1, cliprect.x1);
  y1 = std::max(y1, cliprect.y1);
  x2 = std::min(x2, cliprect.x2);
  y2 = std::min(y2, cliprect.y2);
  if (x1 > x2 || y1 > y2) return;
  const int32_t count = x2 - x1 + 1;
  // Four bytes a pixel: the converters step by 4, the sum below touches the first three, and the
  // fourth goes back as it came.
  std::vector<uint8_t> row(static_cast<size_t>(count) * 4);
  for (int32_t y = y1; y <= y2; ++y) {
    uint8_t* pixels =
        rowstarts[static_cast<size_t>(y)] + static_cast<ptrdiff_t>(x1) * bytesperpixel;
    colorrowtorgb(pixels, count, row.data(), 4);
    for (int32_t i = 0; i < count; ++i) {
      uint8_t* p = &row[static_cast<size_t>(i) * 4];
      // The sum is an int, so it can't wrap before the clamp: 250 + 10 gives 255 and 5 - 10 gives
      // 0. What the clamp cuts off is lost, so darkening by the same amount doesn't always restore
      // the old colour.
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::clamp(p[c] + amount, 0, 255));
    }
    rgbrowtocolor(row.data(), 4, count, pixels);
  }
}

// Callers test this before Negate, so the negation there works only on amounts it can turn round
// without overflow.
bool Valid(int32_t amount) { return amount != 0 && amount >= -256 && amount <= 255; }

// Darkening by -256 would lighten by 256, beyond a channel's range: clamp.
int32_t Negate(int32_t amount) { return amount == -256 ? 255 : -amount; }

}  // namespace

void LightenBar(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amount) {
  if (!Valid(amount)) return;
  // Shade takes x1 > x2 or y1 > y2 as empty, so the corners are ordered here first.
  Shade(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), amount);
}

void DarkenBar(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amount) {
  if (!Valid(amount) || x2 < x1 || y2 < y1) return;
  Shade(x1, y1, x2, y2, Negate(amount));
}

void LightenHLine(int32_t x1, int32_t x2, int32_t y, int32_t amount) {
  if (!Valid(amount) || x2 < x1) return;
  Shade(x1, y, x2, y, amount);
}

void DarkenHLine(int32_t x1, int32_t x2, int32_t y, int32_t amount) {
  if (!Valid(amount) || x2 < x1) return;
  Shade(x1, y, x2, y, Negate(amount));
}

void LightenVLine(int32_t x, int32_t y1, int32_t y2, int32_t amount) {
  if (!Valid(amount) || y2 < y1) return;
  Shade(x, y1, x, y2, amount);
}

void DarkenVLine(int32_t x, int32_t y1, int32_t y2, int32_t amount) {
  if (!Valid(amount) || y2 < y1) return;
  Shade(x, y1, x, y2, Negate(amount));
}

// Each line is shaded on its own and reads what the one before it wrote. With y1 == y2 both rows
// are the same one, so an amount of 10 adds 20 along it.
void LightenRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amount) {
  LightenHLine(x1, x2, y1, amount);
  LightenHLine(x1, x2, y2, amount);
  LightenVLine(x1, y1, y2, amount);
  LightenVLine(x2, y1, y2, amount);
}

void DarkenRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amount) {
  DarkenHLine(x1, x2, y1, amount);
  DarkenHLine(x1, x2, y2, amount);
  DarkenVLine(x1, y1, y2, amount);
  DarkenVLine(x2, y1, y2, amount);
}

void LightenPixel(int32_t x, int32_t y, int32_t amount) {
  // The test comes before getpixel, so a position outside the clip is neither read nor written.
  if (x < cliprect.x1 || x > cliprect.x2 || y < cliprect.y1 || y > cliprect.y2) return;
  int32_t r, g, b;
  colortorgb(getpixel(x, y), r, g, b);
  putpixel(x, y,
           rgbtocolor(std::clamp(r + amount, 0, 255), std::clamp(g + amount, 0, 255),
                      std::clamp(b + amount, 0, 255)));
}

// The text must not be a view into result: it is read again after result has been overwritten.
void EllipsizeText(std::string_view text, int32_t width, std::string& result) {
  result.assign(text.substr(0, 255));
  if (width < 1) {
    result.clear();
    return;
  }
  // Whole tokens (characters, control codes with their operands).
  std::vector<size_t> starts;
  // Collects the byte offset at which each token starts, so later cuts fall between tokens. The
  // loop advances only by what TokenLength returns, which must be at least 1.
  for (size_t i = 0; i < result.size(); i += static_cast<size_t>(TokenLength(result, i)))
    starts.push_back(i);
  // From here on there are at least three tokens, so the subtraction below can't go under zero.
  if (TextWidth(result) <= width || starts.size() <= 2) return;
  // The last three tokens become "...", then tokens go before it one by one.
  size_t keep = starts.size() - 3;
  for (;;) {
    result = std::string(text.substr(0, starts[keep])) + "...";
    // Ten tokens are tried as the first 7 with dots, then 6, and so on. At keep 0 the bare "..."
    // is returned even if it is too wide, which ends the loop.
    if (keep == 0 || TextWidth(result) <= width) return;
    --keep;
  }
}

void EllipsizeWords(std::string_view text, int32_t width, std::string& result) {
  text = text.substr(0, 255);
  if (TextWidth(text) <= width) {
    result.assign(text);
    return;
  }
  // Tries the blanks from the last to the first: "Save file as" gives "Save file...", then
  // "Save...". Stopping at blank 0 matters, as blank - 1 would wrap round and search the whole
  // text again.
  for (size_t blank = text.rfind(' '); blank != std::string_view::npos && blank > 0;
       blank = text.rfind(' ', blank - 1)) {
    std::string_view head = text.substr(0, blank);
    while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
    // Only blanks stand before this point, so no whole word is left to keep and the cut by tokens
    // takes over.
    if (head.empty()) break;
    result = std::string(head) + "...";
    if (TextWidth(result) <= width) return;
  }
  EllipsizeText(text, width, result);
}

bool LoadFileBuffer(std::string_view filename, uint8_t*& buffer) {
  // The old pointer is overwritten, not freed, so a caller reusing the variable must release its
  // buffer first.
  buffer = nullptr;
  std::ifstream in{std::string(filename), std::ios::binary | std::ios::ate};
  if (!in) return false;
  // The file was opened at its end, so the position is its size.
  const std::streamoff size = in.tellg();
  // The size field is 32 bits wide.
  if (size < 0 || size > INT32_MAX - 4) return false;
  in.seekg(0);
  MemAlloc(buffer, static_cast<int64_t>(size) + 4);
  const int32_t total = static_cast<int32_t>(size) + 4;
  // The total counts its own four bytes, in the machine's byte order, as DrawTextView reads it: a
  // 10-byte file stores 14, an empty one 4.
  std::memcpy(buffer, &total, 4);
  if (size > 0 && !in.read(reinterpret_cast<char*>(buffer + 4), size)) {
    MemFree(buffer);
    return false;
  }
  return true;
}

void FreeFileBuffer(uint8_t*& buffer) { MemFree(buffer); }

void DrawTextView(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const uint8_t* buffer,
                  int32_t& scroll, int32_t& maximum) {
  if (ScrollBarV_Knob) x2 -= ScrollBarV_Knob->width - 14;
  DrawEditFrame(x1, y1, x2 - 16, y2);
  if (!EditBox) DrawRectUnclipped(x1 + 1, y1 + 1, x2 - 17, y2 - 1, 0);
  // The text stays two pixels inside the frame. Nothing returns between this and the PopClip at
  // the end, which keeps the clip stack balanced.
  PushClip(x1 + 2, y1 + 2, x2 - 18, y2 - 2);
  // A null buffer counts as an empty file: total 4, no text, no lines.
  int32_t total = 4;
  if (buffer) std::memcpy(&total, buffer, 4);
  const size_t n = total > 4 ? static_cast<size_t>(total - 4) : 0;
  const char* text = buffer ? reinterpret_cast<const char*>(buffer + 4) : "";
  int64_t lines = 0;
  for (size_t i = 0; i < n; ++i) lines += text[i] == '\n';
  // A last line without a line feed counts too: "a\nb" and "a\nb\n" are both two lines.
  if (n > 0 && text[n - 1] != '\n') ++lines;
  const int64_t height = 15 * lines;
  const int32_t visible = y2 - y1 - 6;
  const int64_t most = height - visible;
  // Writes the corrected position back to the caller. With 100 visible pixels, 10 lines are 150
  // high, so most is 50 and a scroll of 80 becomes 50. With 3 lines most is -55 and the scroll
  // becomes 0.
  scroll = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(scroll, most)));
  // Set before any line is measured or drawn, and not put back afterwards.
  currentfont = 0;
  int64_t top = static_cast<int64_t>(y1) + 5 - scroll;
  size_t i = 0;
  while (i < n && top < y2) {
    std::string line;
    while (i < n && text[i] != '\n') {
      // Bytes past 255 are dropped but still stepped over, so the next line starts after the real
      // line feed.
      if (text[i] != '\r' && line.size() < 255) line.push_back(text[i]);
      ++i;
    }
    ++i;  // the line feed
    // Lines further up are read only to find where the next one starts. One that begins up to 15
    // pixels above the box is still drawn, as its lower part may show.
    if (top >= static_cast<int64_t>(y1) - 15) {
      const int32_t t = static_cast<int32_t>(top);
      if (TextFitsClip(x1 + 7, t, line)) DrawTextUnclipped(x1 + 7, t, line, Window_TextColor);
      else DrawText(x1 + 7, t, line, Window_TextColor);
    }
    top += 15;
  }
  PopClip();
  maximum = static_cast<int32_t>(std::clamp<int64_t>(most, INT32_MIN, INT32_MAX));
}

}  // namespace tobra
