// Bevels, panels, buttons, edit frames and texture fills.
#include "platform/screen/caspeno_bevels.h"

#include <algorithm>
#include <string>

#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_skin.h"
#include "platform/screen/caspeno_style.h"

namespace tobra {
namespace {

// Shades what is already on the target, so the face must be drawn first. Shade a1 goes to the
// outermost line and a3 to the innermost: with x1 = 10 and x2 = 50, columns 10, 11, 12 are
// lightened and 50, 49, 48 darkened by a1, a2, a3. The lines run the full length, so they overlap
// in the corners.
void RaisedEdges(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const tshades& l,
                 const tshades& d) {
  const int32_t la[3] = {l.a1, l.a2, l.a3}, da[3] = {d.a1, d.a2, d.a3};
  for (int i = 0; i < 3; ++i) LightenHLine(x1, x2, y1 + i, la[i]);
  for (int i = 0; i < 3; ++i) LightenVLine(x1 + i, y1, y2, la[i]);
  for (int i = 0; i < 3; ++i) DarkenVLine(x2 - i, y1, y2, da[i]);
  for (int i = 0; i < 3; ++i) DarkenHLine(x1, x2, y2 - i, da[i]);
}

// Two-pixel version of RaisedEdges that skips a1: a2 shades the outer line and a3 the inner one.
void ThinEdges(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const tshades& l = Button_Lighten;
  const tshades& d = Button_Darken;
  LightenHLine(x1, x2, y1, l.a2);
  LightenHLine(x1, x2, y1 + 1, l.a3);
  LightenVLine(x1, y1, y2, l.a2);
  LightenVLine(x1 + 1, y1, y2, l.a3);
  DarkenVLine(x2, y1, y2, d.a2);
  DarkenVLine(x2 - 1, y1, y2, d.a3);
  DarkenHLine(x1, x2, y2, d.a2);
  DarkenHLine(x1, x2, y2 - 1, d.a3);
}

// Draws outside the rectangle, so the clip must leave two pixels to the right and below. The first
// row stops at x2 because the first column already covers the corner at x2 + 1, y2 + 1, which
// would otherwise be darkened twice. The outermost corner pixel stays untouched.
void Shadow(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DarkenHLine(x1 + 2, x2, y2 + 1, Button_Shadow);
  DarkenHLine(x1 + 3, x2 + 1, y2 + 2, Button_OuterShadow);
  DarkenVLine(x2 + 1, y1 + 2, y2 + 1, Button_Shadow);
  DarkenVLine(x2 + 2, y1 + 3, y2 + 1, Button_OuterShadow);
}

// Skin faces: true when a skin image was drawn.
bool SkinFace(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const tskinimage& big,
              const tskinimage& small) {
  // The small image counts only when the big one exists as well. The big strip needs x2 - x1 of at
  // least 20, so 0..19 takes the small one; without a small image the result is false and the
  // caller draws the face itself.
  if (big.image) {
    if (x2 - x1 > 19) {
      TileSkinStrip(x1, y1, x2, y2, big.image, big.key);
      return true;
    }
    if (small.image) {
      TileSmallSkinStrip(x1, y1, x2, y2, small.image);
      return true;
    }
  }
  return false;
}

// The highlight goes over texture and plain colour alike, and before the callers shade the edges.
void Face(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (Button_Texture) TileTexture(x1, y1, x2, y2, Button_Texture);
  else bar(x1, y1, x2, y2, Button_Color);
  LightenBar(x1, y1, x2, y2, Button_Highlight);
}

}  // namespace

void DrawRaisedPanel(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Only this function's copies of the coordinates grow; the caller's rectangle keeps its size.
  if (Button_OverSize > 0)
    x1 -= Button_OverSize, y1 -= Button_OverSize, x2 += Button_OverSize, y2 += Button_OverSize;
  if (SkinFace(x1, y1, x2, y2, Button_Normal, Button_SmallNormal)) return;
  Face(x1, y1, x2, y2);
  RaisedEdges(x1, y1, x2, y2, Button_Lighten, Button_Darken);
}

void DrawOverPanel(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (Button_OverSize > 0)
    x1 -= Button_OverSize, y1 -= Button_OverSize, x2 += Button_OverSize, y2 += Button_OverSize;
  if (SkinFace(x1, y1, x2, y2, Button_Over, Button_SmallOver)) return;
  Face(x1, y1, x2, y2);
  ThinEdges(x1, y1, x2, y2);
}

void DrawSunkenPanel(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Applied without a sign test, so a negative oversize shrinks this panel, while the raised and
  // over panels ignore it.
  const int32_t o = Button_OverSize;
  x1 -= o, y1 -= o, x2 += o, y2 += o;
  if (SkinFace(x1, y1, x2, y2, Button_Clicked, Button_SmallClicked)) return;
  Face(x1, y1, x2, y2);
  const tshades& l = Button_Lighten;
  const tshades& d = Button_Darken;
  const int32_t la[3] = {l.a1, l.a2, l.a3}, da[3] = {d.a1, d.a2, d.a3};
  // The sides swap roles but the amounts stay with their side: top and left are darkened by the
  // Button_Lighten amounts, right and bottom lightened by the Button_Darken ones. DrawSunkenBevel
  // pairs them the other way round.
  for (int i = 0; i < 3; ++i) DarkenHLine(x1, x2, y1 + i, la[i]);
  for (int i = 0; i < 3; ++i) DarkenVLine(x1 + i, y1, y2, la[i]);
  for (int i = 0; i < 3; ++i) LightenVLine(x2 - i, y1, y2, da[i]);
  for (int i = 0; i < 3; ++i) LightenHLine(x1, x2, y2 - i, da[i]);
}

// Edges only, without face or skin, so drawing it twice over the same pixels shades them twice.
void DrawRaisedBevel(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  RaisedEdges(x1, y1, x2, y2, Button_Lighten, Button_Darken);
}

void DrawThinRaisedBevel(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  ThinEdges(x1, y1, x2, y2);
}

void DrawRaisedPanelShadow(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawRaisedPanel(x1, y1, x2, y2);
  // A button wide enough for the big skin gets no drop shadow; one drawn by shading, or too narrow
  // for that skin, does.
  if (!(Button_Normal.image && x2 - x1 > 19)) Shadow(x1, y1, x2, y2);
}

void DrawOverPanelShadow(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawOverPanel(x1, y1, x2, y2);
  if (!(Button_Over.image && x2 - x1 > 19)) Shadow(x1, y1, x2, y2);
}

void DrawRaisedBevelShadow(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawRaisedBevel(x1, y1, x2, y2);
  Shadow(x1, y1, x2, y2);
}

void DrawThinRaisedBevelShadow(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawThinRaisedBevel(x1, y1, x2, y2);
  Shadow(x1, y1, x2, y2);
}

void DrawSunkenBevel(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Lays three nested frames of plain colour first, so that the shading starts from Button_Color
  // and not from whatever was there. The interior is left alone.
  for (int i = 0; i < 3; ++i) DrawRect(x1 + i, y1 + i, x2 - i, y2 - i, Button_Color);
  const tshades& l = Button_Lighten;
  const tshades& d = Button_Darken;
  const int32_t la[3] = {l.a1, l.a2, l.a3}, da[3] = {d.a1, d.a2, d.a3};
  for (int i = 0; i < 3; ++i) DarkenHLine(x1, x2, y1 + i, da[i]);
  for (int i = 0; i < 3; ++i) DarkenVLine(x1 + i, y1, y2, da[i]);
  for (int i = 0; i < 3; ++i) LightenVLine(x2 - i, y1, y2, la[i]);
  for (int i = 0; i < 3; ++i) LightenHLine(x1, x2, y2 - i, la[i]);
}

void DrawRaisedBevelSolid(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  for (int i = 0; i < 3; ++i) DrawRectUnclipped(x1 + i, y1 + i, x2 - i, y2 - i, Button_Color);
  RaisedEdges(x1, y1, x2, y2, Button_Lighten, Button_Darken);
}

void DrawPlainPanel(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  bar(x1, y1, x2, y2, DesktopColor);
  // One set of shades serves both the light and the dark edges; skin and texture play no part.
  const tshades s{desktopshade1, desktopshade2, desktopshade3};
  RaisedEdges(x1, y1, x2, y2, s, s);
}

void DrawLightHeaderBar(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  hline(x1, x2, y1, rgbtocolor(219, 219, 219));
  hline(x1, x2, y1 + 1, rgbtocolor(249, 249, 249));
  bar(x1, y1 + 2, x2, y2, rgbtocolor(252, 252, 252));
  // Darkens the bottom ten rows, strongest at the edge: with y2 = 20, row 20 gets 33 and row 11
  // gets 4. The bar should be at least ten rows high, or the fade runs out above y1.
  constexpr int32_t fade[10] = {33, 29, 25, 21, 17, 14, 11, 8, 6, 4};
  for (int i = 0; i < 10; ++i) DarkenHLine(x1, x2, y2 - i, fade[i]);
}

void DrawButton(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view caption,
                uint32_t colour, int32_t flags) {
  const std::string text(caption.substr(0, 255));
  const bool noshadow = flags & buttonnoshadow;
  // Order matters: pressed wins over the other looks and ignores both the no-shadow and no-face
  // flags. Next comes over, which together with no-face gives the thin bevel.
  if (flags & buttonpressed) DrawSunkenPanel(x1, y1, x2, y2);
  else if ((flags & buttonover) && (flags & buttonnoface))
    noshadow ? DrawThinRaisedBevel(x1, y1, x2, y2) : DrawThinRaisedBevelShadow(x1, y1, x2, y2);
  else if (flags & buttonover)
    noshadow ? DrawOverPanel(x1, y1, x2, y2) : DrawOverPanelShadow(x1, y1, x2, y2);
  else if (flags & buttonnoface)
    noshadow ? DrawRaisedBevel(x1, y1, x2, y2) : DrawRaisedBevelShadow(x1, y1, x2, y2);
  else noshadow ? DrawRaisedPanel(x1, y1, x2, y2) : DrawRaisedPanelShadow(x1, y1, x2, y2);
  // The font must be chosen before TextWidth measures with it. Font 6 overrides bold, and
  // currentfont keeps this choice after the call.
  currentfont = (flags & buttonbold) ? 1 : 0;
  if (flags & buttonfont6) currentfont = 6;
  const int32_t w = TextWidth(text);
  // Centres by half widths: x1 = 10, x2 = 109 and a 40-pixel caption give 10 + 50 - 20 = 40. If
  // both side flags are set, right wins over left.
  int32_t x = x1 + (x2 - x1 + 1) / 2 - w / 2;
  if (flags & buttonright) x = x2 - 5 - w;
  else if (flags & buttonleft) x = x1 + 6;
  const int32_t y = y1 + (y2 - y1 + 1) / 2 - 5;
  // Keeps a long caption off the outer two pixels of the frame.
  PushClip(x1 + 2, y1 + 2, x2 - 2, y2 - 2);
  DrawText(x, y, text, (flags & buttondisabled) ? rgbtocolor(128, 128, 128) : colour);
  PopClip();
}

void DrawEditFrame(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (x2 < cliprect.x1 || x1 > cliprect.x2 || y2 < cliprect.y1 || y1 > cliprect.y2) return;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // An edit box skin replaces the whole frame, background included.
  if (EditBox) {
    const int32_t o = Button_OverSize;
    TileSkinStrip(x1 - o, y1 - o, x2 + o, y2 + o, EditBox, nokeycolor);
    return;
  }
  // Each line stops one pixel short of the ends, so the four corner pixels keep what was beneath
  // them.
  if (EditRoundedCorners) {
    hline(x1 + 1, x2 - 1, y1, DesktopColor);
    hline(x1 + 1, x2 - 1, y2, DesktopColor);
    vline(x1, y1 + 1, y2 - 1, DesktopColor);
    vline(x2, y1 + 1, y2 - 1, DesktopColor);
    DarkenHLine(x1 + 1, x2 - 1, y1, desktopshade1);
    DarkenVLine(x1, y1 + 1, y2 - 1, desktopshade1);
    LightenVLine(x2, y1 + 1, y2 - 1, desktopshade1);
    LightenHLine(x1 + 1, x2 - 1, y2, desktopshade1);
  } else {
    DrawRect(x1, y1, x2, y2, DesktopColor);
    // The dark lines end before x2 and y2, which leaves the top right and bottom left corners to
    // the light sides.
    DarkenHLine(x1, x2 - 1, y1, desktopshade1);
    DarkenVLine(x1, y1, y2 - 1, desktopshade1);
    LightenVLine(x2, y1, y2, desktopshade1);
    LightenHLine(x1, x2, y2, desktopshade1);
  }
  DrawRect(x1 + 1, y1 + 1, x2 - 1, y2 - 1, DesktopColor);
  bar(x1 + 2, y1 + 2, x2 - 2, y2 - 2, EditBackground);
}

void TileTexture(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const timagebuffer* texture) {
  if (texture == nullptr) return;
  const int32_t w = texture->width, h = texture->height;
  if (w <= 0 || h <= 0) return;
  // Plain tiling also takes textures under two pixels wide or high, whose half size would be 0 and
  // a divisor below.
  if (TextureStyle != 1 || w < 2 || h < 2) {
    PushClip(x1, y1, x2, y2);
    // The last copy may overhang and is cut by the clip: 100 pixels with w = 32 take copies at 0,
    // 32, 64 and 96.
    for (int32_t j = 0; j <= (y2 - y1) / h; ++j)
      for (int32_t i = 0; i <= (x2 - x1) / w; ++i) putimage(x1 + i * w, y1 + j * h, texture);
    PopClip();
    return;
  }
  // This style shows the texture only along the top and left: one copy in the corner, its lower
  // right quarter covered by Window_Color, then half-size pieces repeated along both strips.
  const int32_t hw = w / 2, hh = h / 2;
  PushClip(x1, y1, x2, y2);
  putimage(x1, y1, texture);
  PopClip();
  bar(std::min(x1 + hw, x2), std::min(y1 + hh, y2), x2, y2, Window_Color);
  if (x2 - x1 + 1 > w) {
    // Placing the image hw to the left of the clipped cell shows its right half, upper part only.
    // For 0..99 with w = 32, cells start at 32, 48, 64, 80 and 96, the last cut to four pixels.
    for (int32_t c = x1 + w, k = 0; k <= (x2 - x1 - w) / hw; ++k, c += hw) {
      PushClip(c, y1, std::min(c + hw - 1, x2), std::min(y1 + hh - 1, y2));
      putimage(c - hw, y1, texture);
      PopClip();
    }
  }
  if (y2 - y1 + 1 > h) {
    // The same downwards: each cell shows the lower half of the texture's left part.
    for (int32_t r = y1 + h, k = 0; k <= (y2 - y1 - h) / hh; ++k, r += hh) {
      PushClip(x1, r, std::min(x1 + hw - 1, x2), std::min(r + hh - 1, y2));
      putimage(x1, r - hh, texture);
      PopClip();
    }
  }
}

void DrawDottedHLine(int32_t x1, int32_t x2, int32_t y) {
  const uint32_t c = rgbtocolor(160, 160, 160);
  int32_t x = x1;
  // Dots land one row below y, every third pixel: 0..10 gives 0, 3, 6, 9. The first is drawn even
  // when x1 is beyond x2.
  do {
    putpixel(x, y + 1, c);
    x += 3;
  } while (x <= x2);
}

void DrawDialogHeaderBand(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  LightenBar(x1, y1, x2, y2, 16);
  DrawDottedHLine(x1, x2, y2);
}

}  // namespace tobra
