// Sliders, ramps, scroll bars, radio buttons, group frames and text blocks.
#include "platform/screen/caspeno_sliders.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_fontwalk.h"
#include "platform/screen/caspeno_grids.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_skin.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"

namespace tobra {

// Static storage, so a slot that has not been filled reads as black. Entries are plain red, green
// and blue bytes rather than device colours: DrawRampRect converts them while drawing, so a ramp
// stays valid when the screen depth changes.
trampentry colorramps[colorrampslots][256] = {};

// Works in hundredths of the range. Value 50 in 0..200 with length 101: step 2, share 25, offset
// 25.25, which rounds to 25. The minimum gives 0 and the maximum gives the full length, one pixel
// past the last one of the track. Values outside the range are not pulled back to the ends.
int32_t SliderOffset(float value, float minimum, float maximum, int32_t length) {
  float step = (maximum - minimum) / 100.0f;
  // Written as a negated test so that NaN is caught along with an empty or reversed range; the
  // division below then never has a zero step.
  if (!(step > 0.0f)) step = 0.001f;
  const float share = (value - minimum) / step;
  const float scaled = share * static_cast<float>(length);
  const float offset = scaled / 100.0f;
  // A value far outside the range stays far outside, within int32.
  return RoundFloat(std::clamp(offset, -1.0e9f, 1.0e9f));
}

// The shade lines form a ring one pixel outside the black 6-row track. The knob reaches 3 pixels
// either side of its offset, so at the ends it overhangs the track, and it is drawn last to lie on
// top.
void DrawSliderHFloat(int32_t x1, int32_t x2, int32_t y, float value, float minimum,
                      float maximum) {
  const int32_t offset = SliderOffset(value, minimum, maximum, x2 - x1 + 1);
  DarkenHLine(x1 - 1, x2 + 1, y - 1, desktopshade2);
  DarkenVLine(x1 - 1, y - 1, y + 6, desktopshade2);
  LightenHLine(x1 - 1, x2 + 1, y + 6, desktopshade2);
  LightenVLine(x2 + 1, y - 1, y + 6, desktopshade2);
  DrawRect(x1, y, x2, y + 5, 0);
  DrawRaisedPanelShadow(x1 + offset - 3, y - 3, x1 + offset + 3, y + 8);
}

// Goes through float, so integers beyond 2^24 lose their lowest digits; for a knob position that
// rarely shows.
void DrawSliderH(int32_t x1, int32_t x2, int32_t y, int32_t value, int32_t minimum,
                 int32_t maximum) {
  DrawSliderHFloat(x1, x2, y, static_cast<float>(value), static_cast<float>(minimum),
                   static_cast<float>(maximum));
}

// The minimum is at the top and the offset grows downwards. Unlike the horizontal slider, this
// track gets no shaded ring.
void DrawSliderV(int32_t x, int32_t y1, int32_t y2, int32_t value, int32_t minimum,
                 int32_t maximum) {
  const int32_t offset = SliderOffset(static_cast<float>(value), static_cast<float>(minimum),
                                      static_cast<float>(maximum), y2 - y1 + 1);
  DrawRect(x, y1, x + 5, y2, 0);
  DrawRaisedPanelShadow(x - 3, y1 + offset - 3, x + 8, y1 + offset + 3);
}

// An unknown slot is ignored. Each channel moves by 1/256 of the difference per entry, so 0 to 255
// advances 0.996 at a time and entry 255 holds 254.
void SetColorRamp(int32_t slot, int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2,
                  int32_t b2) {
  if (slot < 0 || slot >= colorrampslots) return;
  float c[3] = {static_cast<float>(r1), static_cast<float>(g1), static_cast<float>(b1)};
  const float inc[3] = {static_cast<float>(r2 - r1) / 256.0f, static_cast<float>(g2 - g1) / 256.0f,
                        static_cast<float>(b2 - b1) / 256.0f};
  for (trampentry& e : colorramps[slot]) {
    e.r = static_cast<uint8_t>(std::clamp(RoundFloat(c[0]), 0, 255));
    e.g = static_cast<uint8_t>(std::clamp(RoundFloat(c[1]), 0, 255));
    e.b = static_cast<uint8_t>(std::clamp(RoundFloat(c[2]), 0, 255));
    // Added after the entry is stored, so entry 0 is exactly the first colour. Dividing by 256 is
    // exact in binary, so for ordinary 0..255 channels the running sum gathers no rounding error.
    for (int k = 0; k < 3; ++k) c[k] += inc[k];
  }
}

void DrawRampRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t slot) {
  if (x2 < x1 || y2 < y1 || slot < 0 || slot >= colorrampslots) return;
  const trampentry* ramp = colorramps[slot];
  // Comparing the two ends is enough for a ramp from SetColorRamp, since each channel there runs
  // in one direction: equal ends mean one colour throughout, and a plain bar does the job without
  // dithering.
  if (ramp[0].r == ramp[255].r && ramp[0].g == ramp[255].g && ramp[0].b == ramp[255].b) {
    bar(x1, y1, x2, y2, rgbtocolor(ramp[0].r, ramp[0].g, ramp[0].b));
    return;
  }
  // The gradient is laid over the whole rectangle, but only the part inside
  // the clip is written.
  const int32_t cx1 = std::max(x1, cliprect.x1), cx2 = std::min(x2, cliprect.x2);
  const int32_t cy1 = std::max(y1, cliprect.y1), cy2 = std::min(y2, cliprect.y2);
  if (cx1 > cx2 || cy1 > cy2 || rowstarts.empty()) return;
  // Taken from the unclipped width, so a partly hidden gradient keeps its colours in place. With 5
  // columns the step is 51 and the entries used are 0, 51, 102, 153 and 204; the last entries are
  // approached only in wide rectangles.
  const int32_t count = x2 - x1 + 1;
  std::vector<uint8_t> row;
  row.reserve(static_cast<size_t>(cx2 - cx1 + 1) * 4);
  const float step = 255.0f / static_cast<float>(count);
  float s = 0.0f;
  // Clipped columns are skipped but still advance s; starting at cx1 instead would shift the
  // gradient.
  for (int32_t i = 0; i < count; ++i, s += step) {
    if (x1 + i < cx1 || x1 + i > cx2) continue;
    const trampentry& e = ramp[std::clamp(RoundFloat(s), 0, 255)];
    row.insert(row.end(), {e.r, e.g, e.b, 0});
  }
  for (int32_t y = cy1; y <= cy2; ++y) {
    // The colours depend on x alone, so one row buffer serves every line; what changes is the
    // dither position, set anew to the screen position of the first pixel written.
    ditherx = cx1;
    dithery = y;
    rgbrowtocolordither(
        row.data(), 4, cx2 - cx1 + 1,
        rowstarts[static_cast<size_t>(y)] + static_cast<ptrdiff_t>(cx1) * bytesperpixel);
  }
}

// Example: track 0..199, range 0..999, position 999. One pixel stands for 5 values, so the thumb
// is 40 long; the remaining 160 pixels cover 999 steps, and the start comes out at 160, which
// makes the thumb end exactly on 199.
tscrollthumb ScrollBarThumb(int32_t first, int32_t last, int32_t position, int32_t minimum,
                            int32_t maximum) {
  position = std::max(std::min(position, maximum), minimum);
  tscrollthumb t{first, last, first, last - first + 1};
  // With nothing to scroll the thumb fills the whole track.
  if (minimum >= maximum) return t;
  const int32_t length = last - first + 1;
  // Widened first, because maximum - minimum can overflow 32 bits when the limits are far apart.
  const int64_t range = static_cast<int64_t>(maximum) - minimum + 1;
  // The thumb takes at most two thirds of the track. This cap beats the 30-pixel minimum below: a
  // track of 30 gets a thumb of 20.
  const int32_t most = RoundFloat(static_cast<float>(length) / 1.5f);
  float u = static_cast<float>(range) / static_cast<float>(length);
  if (u < 0.0001f) u = 0.0001f;
  const int32_t v = std::max(30, RoundFloat(static_cast<float>(length) / u));
  t.length = std::min(most, v);
  // Guards the division: a track of one pixel has a thumb of one pixel and no room to travel, so
  // the start stays at first.
  if (length - t.length > 0) {
    const float divisor = static_cast<float>(static_cast<int64_t>(maximum) - minimum) /
                          static_cast<float>(length - t.length);
    t.start =
        first + RoundFloat(static_cast<float>(static_cast<int64_t>(position) - minimum) / divisor);
  }
  return t;
}

namespace {

// One scroll bar along an axis. Along-axis coordinates a1..a2, across
// c1..c2; horizontal says which way they map onto the target.
struct Bar {
  bool horizontal;
  int32_t c1, c2;
  void Shade(int32_t a1, int32_t a2, int32_t across1, int32_t across2, int32_t amount,
             bool lighten) const {
    if (a2 < a1 || across2 < across1) return;
    if (horizontal)
      lighten ? LightenBar(a1, across1, a2, across2, amount)
              : DarkenBar(a1, across1, a2, across2, amount);
    else
      lighten ? LightenBar(across1, a1, across2, a2, amount)
              : DarkenBar(across1, a1, across2, a2, amount);
  }
  void Bevel(int32_t a1, int32_t a2) const {
    horizontal ? DrawRaisedBevel(a1, c1, a2, c2) : DrawRaisedBevel(c1, a1, c2, a2);
  }
  void Line(int32_t a, int32_t from, int32_t to) const {  // black, across the bar
    horizontal ? vline(a, from, to, 0) : hline(from, to, a, 0);
  }
  void Empty(int32_t a1, int32_t a2, const timagebuffer* image) const {
    // Happens in normal use: with the thumb at either end of the track, the stretch on that side
    // has no pixels.
    if (a2 < a1) return;
    if (image) {
      horizontal ? TileImageRow(a1, c1, a2, image) : TileImageColumn(c1, a1, a2, image);
      return;
    }
    // Without a bitmap the trough looks sunken: a strongly darkened first line, a darker middle
    // and a lightened last line.
    Shade(a1, a2, c1, c1, 75, false);
    Shade(a1, a2, c1 + 1, c2 - 1, 50, false);
    Shade(a1, a2, c2, c2, 25, true);
  }
  void Knob(int32_t a1, int32_t a2, const timagebuffer* image) const {
    if (image) {
      // The bitmap knob reaches one pixel past the thumb at both ends, over the neighbouring
      // stretches, so Empty has to run before Knob.
      horizontal ? TileCappedRow(a1 - 1, c1, a2 + 1, image, nokeycolor)
                 : TileCappedColumn(c1, a1 - 1, a2 + 1, image, nokeycolor);
      return;
    }
    Bevel(a1, a2);
  }
};

}  // namespace

void DrawScrollBar(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t position,
                   int32_t minimum, int32_t maximum) {
  // A square bar counts as vertical.
  const bool horizontal = y2 - y1 < x2 - x1;
  const Bar b{horizontal, horizontal ? y1 : x1, horizontal ? y2 : x2};
  int32_t a1 = horizontal ? x1 : y1, a2 = horizontal ? x2 : y2;
  const timagebuffer* first = horizontal ? ScrollBarH_Left : ScrollBarV_Top;
  const timagebuffer* firstempty = horizontal ? ScrollBarH_LeftEmpty : ScrollBarV_TopEmpty;
  const timagebuffer* knob = horizontal ? ScrollBarH_Knob : ScrollBarV_Knob;
  const timagebuffer* lastempty = horizontal ? ScrollBarH_RightEmpty : ScrollBarV_BottomEmpty;
  const timagebuffer* last = horizontal ? ScrollBarH_Right : ScrollBarV_Bottom;
  position = std::max(std::min(position, maximum), minimum);
  // The empty bitmap covers the full bar, arrow buttons included.
  if (ScrollBar_HideEmpty && firstempty && minimum >= maximum) {
    horizontal ? TileImageRow(x1, y1, x2, firstempty) : TileImageColumn(x1, y1, y2, firstempty);
    return;
  }
  // Arrow buttons; the triangles point out of the bar.
  if (first) {
    putimage(x1, y1, first);
    a1 += horizontal ? first->width : first->height;
  } else {
    b.Bevel(a1, a1 + 13);
    // Four lines, each 2 pixels longer than the one before, make the triangle. On a bar 16 pixels
    // thick they span 6..9, 5..10, 4..11 and 3..12.
    for (int k = 0; k < 4; ++k) b.Line(a1 + 5 + k, b.c1 + 6 - k, b.c2 - 6 + k);
    a1 += 14;
  }
  if (last) {
    // The track is shortened first; the button then starts at the pixel after its new end.
    a2 -= horizontal ? last->width : last->height;
    horizontal ? putimage(a2 + 1, y1, last) : putimage(x1, a2 + 1, last);
  } else {
    b.Bevel(a2 - 13, a2);
    for (int k = 0; k < 4; ++k) b.Line(a2 - 5 - k, b.c1 + 6 - k, b.c2 - 6 + k);
    a2 -= 14;
  }
  // Computed only after both buttons have cut a1 and a2, since the thumb moves within what is left
  // between them.
  const tscrollthumb t = ScrollBarThumb(a1, a2, position, minimum, maximum);
  const int32_t tfirst = t.start, tlast = t.start + t.length - 1;
  if (minimum < maximum) {
    b.Empty(a1, tfirst - 1, firstempty);
    b.Empty(tlast + 1, a2, lastempty);
  }
  b.Knob(tfirst, tlast, knob);
  // The grip needs a thumb of at least 18 pixels.
  if (ScrollBar_NoDecoration || tlast - tfirst <= 16) return;
  const int32_t m = tfirst + (tlast - tfirst) / 2;
  // A skinned vertical knob can differ in width from the bar, so the grip follows the bitmap's
  // width.
  int32_t cfar = b.c2;
  if (!horizontal && ScrollBarV_Knob) cfar = b.c1 + ScrollBarV_Knob->width - 1;
  for (int k = 0; k < 3; ++k) {
    // Three pairs of a dark and a light line, starting at m-3, m and m+3.
    b.Shade(m + 3 * k - 3, m + 3 * k - 3, b.c1 + 4, cfar - 4, desktopshade1, false);
    b.Shade(m + 3 * k - 2, m + 3 * k - 2, b.c1 + 4, cfar - 4, desktopshade1, true);
  }
}

void RedrawTrackedScrollBar(tscrollredraw redraw, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            int32_t window, bool contentsonly) {
  if (redraw) {
    redraw(x1, y1, x2, y2);
    return;
  }
  if (drawwindowhook == nullptr) return;
  // The earlier value is put back afterwards, so a caller that had already set the flag keeps it.
  // Passing false does not clear a flag that is set.
  const bool kept = drawcontentsonly;
  if (contentsonly) drawcontentsonly = true;
  drawwindowhook(window);
  drawcontentsonly = kept;
}

void DrawRadioButton(int32_t x, int32_t y, std::string_view caption, bool selected, int32_t flags) {
  const std::string text(caption.substr(0, 255));
  const bool disabled = flags & radiodisabled;
  // A disabled button shows the off mark even when it is selected.
  const bool on = selected && !disabled;
  const timagebuffer* skin = on ? Radio_On : Radio_Off;
  if (skin) {
    putimagefast(x - 1, y - 1, skin);
  } else if (const timagebuffer* mark = interfaceimages[on ? imageradioon : imageradiooff]) {
    putimagekeyfast(x, y, mark, interfacekeycolor);
  }
  // With neither bitmap present the mark is left out, but the caption is still drawn. The font
  // chosen here stays current after the call.
  if (text.empty()) return;
  currentfont = (flags & radiobold) ? 1 : 0;
  DrawTextUnclipped(x + 15, y + 1, text, disabled ? Menu_TextDisabled : Window_TextColor);
}

void DrawGroupFrame(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view title) {
  const int32_t s = desktopshade2;
  if (title.empty()) {
    // Two outlines one pixel apart, light below and right of dark, give an engraved line.
    LightenRect(x1 + 1, y1 + 5, x2, y2, s);
    DarkenRect(x1, y1 + 4, x2 - 1, y2 - 1, s);
    return;
  }
  const std::string text(title.substr(0, 255));
  currentfont = 0;
  // The font must be set before measuring, because the width decides where the top line resumes.
  // With w = 40 the dark line stops at x1+8, the text starts at x1+15 and the line continues at
  // x1+60.
  const int32_t w = TextWidth(text);
  LightenVLine(x1 + 1, y1 + 5, y2, s);
  LightenHLine(x1 + 1, x2, y2, s);
  LightenVLine(x2, y1 + 5, y2, s);
  LightenHLine(x1 + 1, x1 + 9, y1 + 5, s);
  LightenHLine(x1 + w + 21, x2, y1 + 5, s);
  DarkenVLine(x1, y1 + 4, y2 - 1, s);
  DarkenHLine(x1, x2 - 1, y2 - 1, s);
  DarkenVLine(x2 - 1, y1 + 4, y2 - 1, s);
  DarkenHLine(x1, x1 + 8, y1 + 4, s);
  DarkenHLine(x1 + w + 20, x2 - 1, y1 + 4, s);
  DrawTextUnclipped(x1 + 15, y1, text, Window_TextColor);
}

void DrawTextBlock(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const char* text,
                   uint32_t colour, int32_t flags) {
  // Bold and second font add up, giving fonts 0 to 3; the font 6 flag overrides both. The font is
  // chosen before wrapping, and each way out sets it back to 0.
  currentfont = 0;
  if (flags & textblockbold) currentfont = 1;
  if (flags & textblocksecondfont) currentfont += 2;
  if (flags & textblockfont6) currentfont = 6;
  if (text == nullptr) {
    currentfont = 0;
    return;
  }
  const std::vector<std::string> lines = WrapTextLines(text, x2 - x1 + 1);
  int32_t y = y1;
  // Half of the 15-pixel line step, rounded down, is taken off the middle per line: 3 lines in
  // rows 0..99 start at 50 - 21 = 29. The cap on the line count keeps the product small. Text
  // taller than the box starts above y1 and is cut by the clip.
  if (flags & textblockcentred)
    y = y1 + (y2 - y1 + 1) / 2 - 7 * static_cast<int32_t>(std::min<size_t>(lines.size(), 100000));
  PushClip(x1, y1, x2, y2);
  for (const std::string& line : lines) {
    // Lines below the box are not drawn; leaving the loop, rather than the function, keeps PopClip
    // paired with PushClip.
    if (y > y2) break;
    DrawText(x1, y, line, colour);
    y += 15;
  }
  PopClip();
  currentfont = 0;
}

}  // namespace tobra
