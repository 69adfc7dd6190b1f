// Text drawing with the interface font: glyph coverage blended over the
// target through the drawing routine table, with the control codes of the
// text walk (colours, swatches, hotkey underlines).
#include <algorithm>
#include <climits>

#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_fontwalk.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"

namespace tobra {
namespace {

// d + round(k * (t - d) / 255); the quotient is never a half, so the
// rounding is exact.
inline int32_t Mix(int32_t d, int32_t t, int32_t k) {
  const int32_t q = k * (t - d);
  // C++ division truncates toward zero, so the negative case is negated, rounded and negated back,
  // which makes fading down mirror fading up. With k 128, 100 towards 200 gives q 12800 and 100 +
  // 50 = 150, and 200 towards 100 gives 200 - 50 = 150.
  return d + (q >= 0 ? (q + 127) / 255 : -((127 - q) / 255));
}

// Handler for WalkText that puts the pixels down. The packed colour and r, g, b hold the same
// colour in two forms: full coverage writes the packed one, partial coverage mixes the channels,
// so they must change together. The span is that of the last glyph walked, kept for an underline
// code that follows it.
struct Painter {
  bool clipped;
  int32_t baseline;
  uint32_t colour;
  int32_t r, g, b;
  int32_t spanstart = 0, spanend = 0;
  bool havespan = false;

  void Colour(uint8_t red, uint8_t green, uint8_t blue) {
    r = red;
    g = green;
    b = blue;
    colour = rgbtocolor(r, g, b);
  }

  void Swatch(uint8_t red, uint8_t green, uint8_t blue, float pen) {
    // The frame is one pixel larger than the fill on each side. A pen at 20 gives a frame over
    // 19..32 and a fill over 20..31, and the walk then moves the pen on to 37.
    const int32_t gx = RoundFloat(pen);
    if (clipped) {
      DrawRect(gx - 1, baseline - 10, gx + 12, baseline + 1, 0);
    } else {
      DrawRectUnclipped(gx - 1, baseline - 10, gx + 12, baseline + 1, colour);
    }
    // barfast does not clip; the clipped text keeps the swatch in the clip.
    int32_t x1 = gx, y1 = baseline - 9, x2 = gx + 11, y2 = baseline;
    if (clipped) {
      x1 = std::max(x1, cliprect.x1);
      y1 = std::max(y1, cliprect.y1);
      x2 = std::min(x2, cliprect.x2);
      y2 = std::min(y2, cliprect.y2);
    }
    // Clamping can leave an inverted box when the swatch lies wholly outside the clip, and then
    // nothing may be filled.
    if (x1 <= x2 && y1 <= y2) barfast(x1, y1, x2, y2, rgbtocolor(red, green, blue));
  }

  void Underline() {
    // An underline code marks the glyph before it, so one that comes before the first glyph has no
    // span and draws nothing.
    if (!underlineswitch || !havespan) return;
    (clipped ? hline : hlinefast)(spanstart, spanend, baseline + 1, colour);
  }

  void Glyph(const ttglyph& glyph, int32_t face, int32_t index, float pen) {
    const int32_t gx = RoundFloat(pen);
    // Index 0 is the space, which has no pixels but still sets the span below. GlyphInk must hold
    // before the coverage pointer is used, since the loops read width times height bytes from it.
    if (index != 0 && GlyphInk(glyph, face)) {
      const uint8_t* cov = interfacefonts[face].bitmap + glyph.offset;
      const int32_t left = RoundFloat(pen + glyph.left);
      const int32_t top = baseline + glyph.top;
      auto put = clipped ? putpixel : putpixelfast;
      for (int32_t row = 0; row < glyph.height; ++row) {
        const int32_t y = top + row;
        if (clipped && (y < cliprect.y1 || y > cliprect.y2)) {
          // The coverage is read in sequence, so a skipped row must still be stepped over or the
          // rows after it would be read from the wrong place. Only rows are tested here; the
          // horizontal clip is left to putpixel.
          cov += glyph.width;
          continue;
        }
        for (int32_t col = 0; col < glyph.width; ++col) {
          const int32_t k = *cov++;
          if (k == 0) continue;
          const int32_t x = left + col;
          if (k == 255) {
            put(x, y, colour);
            continue;
          }
          // Partial coverage is blended with what the target already holds, so the background must
          // be drawn before the text.
          int32_t dr, dg, db;
          colortorgb(getpixel(x, y), dr, dg, db);
          put(x, y, rgbtocolor(Mix(dr, r, k), Mix(dg, g, k), Mix(db, b, k)));
        }
      }
    }
    // The span starts one pixel in and stops two short of the advance: a pen at 10 with an advance
    // of 7 gives 11..15.
    spanstart = gx + 1;
    spanend = RoundFloat(pen + glyph.advance - 2.0f);
    havespan = true;
  }
};

void Draw(int32_t x, int32_t y, std::string_view text, uint32_t colour, bool clipped) {
  if (text.empty() || rgbtocolor == nullptr) return;
  // Text that lies wholly above or below the clip is dropped before the walk; the test takes y..y
  // + 15 as its vertical extent.
  if (clipped && (y > cliprect.y2 || y + 15 < cliprect.y1)) return;
  // The baseline lies 9 below the given y, and TextFitsClip must use the same offset for its
  // answer to match the drawing.
  Painter p{clipped, y + 9, colour, 0, 0, 0};
  colortorgb(colour, p.r, p.g, p.b);
  WalkText(text, currentfont, static_cast<float>(x), p);
}

// The box of every pixel the text would touch, as Painter places them.
struct Reach {
  int32_t baseline;
  // The box starts inverted so that the first Add sets all four edges. If it is still inverted
  // after the walk, no pixel would be touched.
  int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
  int32_t spanstart = 0, spanend = 0;
  bool havespan = false;

  void Add(int32_t ax1, int32_t ay1, int32_t ax2, int32_t ay2) {
    x1 = std::min(x1, ax1);
    y1 = std::min(y1, ay1);
    x2 = std::max(x2, ax2);
    y2 = std::max(y2, ay2);
  }
  void Colour(uint8_t, uint8_t, uint8_t) {}
  void Swatch(uint8_t, uint8_t, uint8_t, float pen) {
    const int32_t gx = RoundFloat(pen);
    Add(gx - 1, baseline - 10, gx + 12, baseline + 1);
  }
  void Underline() {
    if (underlineswitch && havespan)
      Add(std::min(spanstart, spanend), baseline + 1, std::max(spanstart, spanend), baseline + 1);
  }
  void Glyph(const ttglyph& glyph, int32_t face, int32_t index, float pen) {
    // A glyph without width or height would give a box whose right or bottom edge lies before its
    // start, so it is left out.
    if (index != 0 && GlyphInk(glyph, face) && glyph.width > 0 && glyph.height > 0) {
      const int32_t left = RoundFloat(pen + glyph.left);
      const int32_t top = baseline + glyph.top;
      Add(left, top, left + glyph.width - 1, top + glyph.height - 1);
    }
    spanstart = RoundFloat(pen) + 1;
    spanend = RoundFloat(pen + glyph.advance - 2.0f);
    havespan = true;
  }
};

}  // namespace

// Runs the same walk as Draw with Reach in place of Painter, so a change to where Painter puts
// pixels must be made in Reach too. The result holds for the currentfont set at the time of the
// call.
bool TextFitsClip(int32_t x, int32_t y, std::string_view text) {
  Reach r{y + 9};
  WalkText(text, currentfont, static_cast<float>(x), r);
  if (r.x1 > r.x2) return true;  // nothing is drawn
  return r.x1 >= cliprect.x1 && r.x2 <= cliprect.x2 && r.y1 >= cliprect.y1 && r.y2 <= cliprect.y2;
}

void DrawText(int32_t x, int32_t y, std::string_view text, uint32_t colour) {
  Draw(x, y, text, colour, true);
}

void DrawTextUnclipped(int32_t x, int32_t y, std::string_view text, uint32_t colour) {
  Draw(x, y, text, colour, false);
}

void DrawTextRight(int32_t x, int32_t y, std::string_view text, uint32_t colour) {
  DrawText(x - TextWidth(text), y, text, colour);
}

void DrawTextCentered(int32_t x, int32_t y, std::string_view text, uint32_t colour) {
  // Half the width rounded down, also for the odd widths.
  DrawText(x - TextWidth(text) / 2, y, text, colour);
}

void DrawTextShadow(int32_t x, int32_t y, std::string_view text, uint32_t colour) {
  int32_t r, g, b;
  colortorgb(colour, r, g, b);
  // The shadow goes first so that the text covers it. Each channel drops by 32 and stops at 0, so
  // (20, 100, 200) becomes (0, 68, 168). Both passes walk the same text, so a colour code in it
  // replaces the shadow colour as well.
  DrawText(x + 1, y + 1, text,
           rgbtocolor(std::max(0, r - 32), std::max(0, g - 32), std::max(0, b - 32)));
  DrawText(x, y, text, colour);
}

// Draws the text turned a quarter clockwise, reading downwards. It has its own loop instead of
// WalkText, so control codes get no special handling, and it draws with the unclipped pixel
// routine.
void DrawTextVertical(int32_t x, int32_t y, std::string_view text, uint32_t colour) {
  if (text.empty() || rgbtocolor == nullptr) return;
  int32_t tr, tg, tb;
  colortorgb(colour, tr, tg, tb);
  const int32_t column = x - 10;
  int32_t pen = y;
  for (size_t i = 0; i < text.size();) {
    int32_t length = 1;
    uint32_t cp = Utf8DecodeChar(text.substr(i), length);
    // At least one byte is consumed for each character, so the loop ends even if the decoder
    // reports a length of zero.
    i += static_cast<size_t>(std::max(length, 1));
    int32_t face = 0;
    const ttglyph* g = FindGlyph(currentfont, cp, face);
    if (g == nullptr) continue;
    if (cp != 32 && GlyphInk(*g, face)) {
      const uint8_t* cov = interfacefonts[face].bitmap + g->offset;
      for (int32_t row = 0; row < g->height; ++row) {
        for (int32_t col = 0; col < g->width; ++col) {
          const int32_t k = *cov++;
          if (k == 0) continue;
          // Glyph rows run from right to left across the screen. With x at 100 the baseline column
          // is 90, so a glyph with top -7 has its first row at 97 and its seventh at 91.
          const int32_t px = column - row - g->top;
          const int32_t py = RoundFloat(static_cast<float>(pen + col) + g->left);
          if (k == 255) {
            putpixelfast(px, py, colour);
            continue;
          }
          int32_t dr, dg, db;
          colortorgb(getpixel(px, py), dr, dg, db);
          putpixelfast(px, py, rgbtocolor(Mix(dr, tr, k), Mix(dg, tg, k), Mix(db, tb, k)));
        }
      }
    }
    // The pen is a whole number here and each advance is rounded by itself, whereas WalkText adds
    // up fractions and rounds on placing.
    pen += RoundFloat(g->advance);
  }
}

void DrawTextWrapped(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view text,
                     uint32_t colour) {
  // Both edges belong to the box, hence the + 1 in the width. Each line is a separate DrawText
  // that starts again with the given colour and currentfont.
  const std::vector<std::string> lines = WrapTextLines(text, x2 - x1 + 1);
  PushClip(x1, y1, x2, y2);
  int32_t y = y1;
  for (const std::string& line : lines) {
    // A line that starts on the last row is still drawn, cut by the clip: a box over 10..40 gets
    // lines at 10, 25 and 40. Leaving by break keeps PopClip paired with PushClip.
    if (y > y2) break;  // the rest lies below the box
    DrawText(x1, y, line, colour);
    y += 15;
  }
  PopClip();
}

}  // namespace tobra
