// The one walk over a text that measuring and every drawing routine share,
// so that what is measured is exactly what is drawn.
#pragma once
#include <cstdint>
#include <string_view>

#include "helpers/colorops.h"
#include "platform/screen/caspeno_font.h"
#include "platform/core/os_utf8.h"

namespace tobra {

// Bytes of the token at i: a control code with its operands (cut short at
// the end of the text) or one UTF-8 character (a bad byte alone).
int32_t TokenLength(std::string_view text, size_t i);
// The glyph for a code point in a face; a face other than 0 that does not
// reach the code point lends it from face 0. Nil when there is none;
// usedface receives the face it came from.
const ttglyph* FindGlyph(int32_t face, uint32_t codepoint, int32_t& usedface);
// Whether the glyph's coverage lies inside its face's bitmap.
bool GlyphInk(const ttglyph& glyph, int32_t face);

// Calls, in order of the text: h.Colour(r, g, b), h.Swatch(r, g, b, pen),
// h.Underline(), h.Glyph(glyph, face, index, pen). The walk moves the pen
// (tabs, swatches, advances) and returns where it ends. Face codes change
// only the walk's own face.
template <class Handler>
float WalkText(std::string_view text, int32_t face, float startx, Handler& h) {
  float pen = startx;
  const size_t n = text.size();
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  for (size_t i = 0; i < n;) {
    const uint8_t c = byte(i);
    switch (c) {
      case 3:
        if (n - i < 4) return pen;  // colour code cut short: the rest is ignored
        h.Colour(byte(i + 1), byte(i + 2), byte(i + 3));
        i += 4;
        continue;
      case 4:
        face = 3;
        ++i;
        continue;
      case 6:
        face = 0;
        ++i;
        continue;
      case 7:
        face = 1;
        ++i;
        continue;
      case 8:
        face = 2;
        ++i;
        continue;
      case 9:
        if (n - i < 2) return pen;
        if (n - i >= 4 && byte(i + 2) == 9) {
          pen = startx + static_cast<float>(byte(i + 1)) + static_cast<float>(byte(i + 3));
          i += 4;
        } else {
          // 9 n 9 at the very end: the second operand is missing, n alone counts.
          pen = startx + static_cast<float>(byte(i + 1));
          i += (n - i == 3 && byte(i + 2) == 9) ? 3 : 2;
        }
        continue;
      case 10:
        if (n - i < 4) return pen;
        h.Swatch(byte(i + 1), byte(i + 2), byte(i + 3), pen);
        pen += 17.0f;
        i += 4;
        continue;
      case '~':
        h.Underline();
        ++i;
        continue;
      default: break;
    }
    if (c < 32) {
      ++i;
      continue;
    }
    int32_t length = 1;
    uint32_t cp = c;
    if (c >= 0x80) {
      cp = Utf8DecodeChar(text.substr(i), length);
      if (length < 1) length = 1;
    }
    i += static_cast<size_t>(length);
    int32_t used = 0;
    const ttglyph* g = FindGlyph(face, cp, used);
    if (g == nullptr) continue;
    h.Glyph(*g, used, static_cast<int32_t>(cp - 32), pen);
    pen += g->advance;
  }
  return pen;
}

}  // namespace tobra
