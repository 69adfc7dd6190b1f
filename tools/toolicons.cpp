/*
 * Draws the program's tool and button pictures in code and hands them out as 32-bit bitmap
 * records. ToolIcon and SmallIcon each paint a picture on a tart canvas at its first request, turn
 * it into bytes with Record and keep those bytes in a static cache, so a later request returns the
 * same pointer. IconImage converts such a record to the screen's pixel format, with empty pixels
 * in the magenta that IconKeyColor returns. It finds its own cached copy by the record's address,
 * so it depends on records staying in place unchanged.
 */
#include "tools/toolicons.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"
#include "tools/toolsettings.h"

namespace tobra {

namespace {

// Inks, 0xRRGGBB; every stroke is opaque.
constexpr uint32_t black = 0x202020, grey = 0x808080, light = 0xC8C8C8, white = 0xFFFFFF,
                   blue = 0x2858B8, sky = 0x78A8E8, red = 0xC83028, yellow = 0xE8C020,
                   green = 0x309040, brown = 0x8A5A2A, orange = 0xE07820;

// A picture being drawn: ARGB words, top row first; alpha 0 is empty.
struct tart {
  int32_t w, h;
  std::vector<uint32_t> px;
  tart(int32_t width, int32_t height) : w(width), h(height), px(size_t(width) * height, 0) {}
  // Drops a point outside the canvas, so shapes may run over the edge without writing outside px.
  // The alpha byte is set to 255 here, and as the other drawing methods go through Dot, a pixel is
  // either empty or fully opaque.
  void Dot(int32_t x, int32_t y, uint32_t c) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * w + x] = 0xFF000000u | c;
  }
  // Bresenham's line for any direction, both ends included; equal ends give one dot. dy is kept
  // negative so that a single error term e serves both axes. From (0,0) to (2,1): dx = 2, dy = -1,
  // e = 1; the first step moves x and y together, the second only x, giving (0,0), (1,1), (2,1).
  void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c) {
    const int32_t dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    const int32_t sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int32_t e = dx + dy;
    for (;;) {
      Dot(x1, y1, c);
      if (x1 == x2 && y1 == y2) return;
      const int32_t e2 = 2 * e;
      if (e2 >= dy) e += dy, x1 += sx;
      if (e2 <= dx) e += dx, y1 += sy;
    }
  }
  void Box(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c) {
    Line(x1, y1, x2, y1, c);
    Line(x1, y2, x2, y2, c);
    Line(x1, y1, x1, y2, c);
    Line(x2, y1, x2, y2, c);
  }
  // Needs y1 <= y2, since the row loop draws nothing otherwise; the columns may come in either
  // order because Line runs both ways. GradientIcon relies on this when its innermost square has
  // y1 = 12 and y2 = 11.
  void Fill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c) {
    for (int32_t y = y1; y <= y2; ++y) Line(x1, y, x2, y, c);
  }
  // Two dots on, one off, counted from the left and top edges; opposite sides share the same
  // pattern. From x1 = 3 the dots fall on 3, 4, 6, 7, 9 and so on. Both coordinate pairs must be
  // in ascending order.
  void Dashed(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c) {
    for (int32_t x = x1; x <= x2; ++x)
      if ((x - x1) % 3 != 2) Dot(x, y1, c), Dot(x, y2, c);
    for (int32_t y = y1; y <= y2; ++y)
      if ((y - y1) % 3 != 2) Dot(x1, y, c), Dot(x2, y, c);
  }
  // An ellipse outline (or filled) inside the box, by its implicit form.
  void Oval(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c, bool filled, bool dashed) {
    const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0;
    // The extra half pixel lets the outermost columns and rows of the box count as inside. For a
    // box from 3 to 20 the centre is 11.5 and the radius 9, so column 3 lies 8.5 away and still
    // passes near the middle row.
    const double rx = (x2 - x1) / 2.0 + 0.5, ry = (y2 - y1) / 2.0 + 0.5;
    int32_t n = 0;
    for (int32_t y = y1; y <= y2; ++y)
      for (int32_t x = x1; x <= x2; ++x) {
        const double u = (x - cx) / rx, v = (y - cy) / ry, d = u * u + v * v;
        // A second ellipse, 1.2 pixels smaller, marks the hollow: a pixel inside the outer one but
        // outside this one is the outline. The radii are multiples of one half, so subtracting 1.2
        // never leaves a zero divisor.
        const double ui = (x - cx) / (rx - 1.2), vi = (y - cy) / (ry - 1.2);
        const bool inside = d <= 1.0;
        const bool edge = inside && ui * ui + vi * vi > 1.0;
        if (filled ? inside : edge) {
          // The dash counter advances in scan order, row by row, and not along the curve, so the
          // gaps are spread over the outline without being evenly spaced. It counts only when
          // dashed is set.
          if (!dashed || (n++ % 3) != 2) Dot(x, y, c);
        }
      }
  }
  // The record: 54-byte header, rows bottom first, B, G, R, A.
  std::vector<uint8_t> Record() const {
    // The header is 14 bytes of file header and 40 of info header. Fields that are not set below
    // stay zero, which means uncompressed. Four bytes a pixel need no row padding, so a 24 by 24
    // picture takes 54 + 576 * 4 = 2358 bytes.
    std::vector<uint8_t> r(54 + px.size() * 4, 0);
    // Writes the low byte first, as the bitmap format wants, whatever the machine's own byte
    // order.
    auto le32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) r[at + i] = uint8_t(v >> (8 * i));
    };
    r[0] = 'B';
    r[1] = 'M';
    le32(2, uint32_t(r.size()));
    le32(10, 54);
    le32(14, 40);
    le32(18, uint32_t(w));
    // A positive height declares the rows bottom first. It must agree with the flipped row index
    // in the loop below, and IconImage reads its sign to choose the row order.
    le32(22, uint32_t(h));
    r[26] = 1;
    r[28] = 32;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t v = px[size_t(h - 1 - y) * w + x];
        uint8_t* p = &r[54 + (size_t(y) * w + x) * 4];
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
      }
    return r;
  }
};

// Marks of the sub-modes that paint with the brush, with BrushFX, or make
// vector shapes, drawn in the lower left corner over the shape.
void BrushMark(tart& a) {
  a.Line(2, 21, 6, 17, brown);
  a.Line(3, 21, 7, 17, brown);
  a.Fill(1, 21, 2, 22, black);
}
void FxMark(tart& a) {
  a.Line(4, 16, 4, 22, orange);
  a.Line(1, 19, 7, 19, orange);
  a.Line(2, 17, 6, 21, yellow);
  a.Line(6, 17, 2, 21, yellow);
}
void VectorMark(tart& a) {
  a.Fill(1, 18, 4, 21, white);
  a.Box(1, 18, 4, 21, blue);
}
void ModeMark(tart& a, int32_t mode) {
  // Modes other than 2, 3 and 4 leave the plain shape. Callers draw the shape first, because the
  // mark has to overwrite it.
  if (mode == 2) BrushMark(a);
  if (mode == 3) FxMark(a);
  if (mode == 4) VectorMark(a);
}

void Arrow(tart& a, int32_t x, int32_t y, uint32_t face) {
  // The face goes down first and the outline over it. Integer division widens it slowly: row 5
  // reaches 3 pixels right of x, row 10 reaches 6. The tip is at (x, y) and the whole arrow needs
  // 8 columns and 13 rows.
  for (int32_t i = 0; i < 11; ++i) a.Line(x, y + i, x + i * 6 / 10, y + i, face);
  a.Line(x, y, x, y + 12, black);
  a.Line(x, y, x + 7, y + 7, black);
  a.Line(x + 7, y + 7, x + 4, y + 8, black);
  a.Line(x + 4, y + 8, x + 6, y + 12, black);
  a.Line(x, y + 12, x + 3, y + 9, black);
}

void Hand(tart& a) {
  a.Fill(7, 9, 16, 18, light);
  // Fingers stand 3 columns apart. The comparison adds 1 for the first and last finger, so the
  // outer two start one row lower than the middle two.
  for (int32_t f = 0; f < 4; ++f) a.Fill(7 + f * 3, 4 + (f == 0 || f == 3), 8 + f * 3, 9, light);
  a.Box(6, 9, 17, 19, black);
  // Each outline is four columns wide and shares a column with the next finger: 6 to 9, 9 to 12,
  // and so on. This comes last so that the lines between the fingers lie over the palm and the
  // fills.
  for (int32_t f = 0; f < 4; ++f) a.Box(6 + f * 3, 3 + (f == 0 || f == 3), 9 + f * 3, 9, black);
}

void Pipette(tart& a) {
  a.Line(5, 18, 14, 9, black);
  a.Line(6, 18, 15, 9, grey);
  a.Fill(14, 5, 18, 9, black);
  a.Dot(4, 19, blue);
  a.Dot(3, 20, blue);
}

// (x, y) is the tip; the two strokes spread down to a filled oval, so the drop covers x - 3 to x +
// 3 and y to y + 7.
void Drop(tart& a, int32_t x, int32_t y, uint32_t c) {
  a.Line(x, y, x - 2, y + 3, c);
  a.Line(x, y, x + 2, y + 3, c);
  a.Oval(x - 3, y + 2, x + 3, y + 7, c, true, false);
}

// One picture per (tool, value); value 0 for tools without sub-modes.
void MoveIcon(tart& a, int32_t mode) {
  a.Line(11, 2, 11, 20, black), a.Line(2, 11, 20, 11, black);
  a.Line(11, 2, 8, 5, black), a.Line(11, 2, 14, 5, black);
  a.Line(11, 20, 8, 17, black), a.Line(11, 20, 14, 17, black);
  a.Line(2, 11, 5, 8, black), a.Line(2, 11, 5, 14, black);
  a.Line(20, 11, 17, 8, black), a.Line(20, 11, 17, 14, black);
}

void ObjectIcon(tart& a, int32_t mode) {
  if (mode == 1) Arrow(a, 6, 4, white);
  // The comma operator makes the three calls one statement under the if. With semicolons the small
  // box would be drawn in the other modes as well. The same form is used throughout the icon
  // procedures.
  if (mode == 2) Arrow(a, 4, 3, white), a.Fill(15, 15, 19, 19, white), a.Box(15, 15, 19, 19, black);
  if (mode == 3) {
    a.Line(12, 3, 6, 15, black), a.Line(12, 3, 18, 15, black);
    a.Line(6, 15, 12, 20, black), a.Line(18, 15, 12, 20, black);
    a.Line(12, 8, 12, 15, black);
  }
}

// Modes 3 and 6 have no drawing here, and HasPicture refuses them, so ToolIcon returns null
// instead of an empty picture. The two lists have to change together.
void SelectionIcon(tart& a, int32_t mode) {
  if (mode == 1) a.Dashed(3, 5, 20, 18, black);
  if (mode == 2) a.Oval(3, 4, 20, 19, black, false, true);
  if (mode == 4) a.Dashed(2, 10, 21, 13, black);
  if (mode == 5) a.Dashed(10, 2, 13, 21, black);
  if (mode == 7) {
    a.Oval(4, 3, 20, 14, black, false, true);
    a.Line(6, 13, 5, 19, black), a.Oval(3, 18, 6, 21, black, false, false);
  }
  if (mode == 8) {
    a.Line(3, 18, 8, 4, black), a.Line(8, 4, 20, 9, black);
    a.Line(20, 9, 14, 20, black), a.Line(14, 20, 3, 18, black);
  }
}

void MagicWandIcon(tart& a, int32_t mode) {
  a.Line(4, 20, 14, 10, black), a.Line(5, 20, 15, 10, grey);
  a.Line(17, 3, 17, 9, yellow), a.Line(14, 6, 20, 6, yellow);
  a.Line(15, 4, 19, 8, yellow), a.Line(19, 4, 15, 8, yellow);
}

void StampIcon(tart& a, int32_t mode) {
  a.Fill(9, 3, 14, 11, brown), a.Box(9, 3, 14, 11, black);
  a.Fill(4, 12, 19, 16, light), a.Box(4, 12, 19, 16, black);
  a.Line(4, 19, 19, 19, red);
}

void TransformIcon(tart& a, int32_t mode) {
  if (mode == 1) {
    a.Box(4, 4, 19, 19, black);
    // Nine 3 by 3 handles, starting at 3, 10 and 18 on both axes; the one at (10, 10) marks the
    // centre. They follow the box so that they cover its line.
    for (int32_t x : {3, 10, 18})
      for (int32_t y : {3, 10, 18}) a.Fill(x, y, x + 2, y + 2, blue);
  }
  if (mode == 2) {
    a.Line(7, 4, 16, 4, black), a.Line(3, 19, 20, 19, black);
    a.Line(7, 4, 3, 19, black), a.Line(16, 4, 20, 19, black);
  }
  if (mode == 3) {
    a.Line(6, 2, 6, 17, black), a.Line(6, 17, 21, 17, black);
    a.Line(2, 6, 17, 6, black), a.Line(17, 6, 17, 21, black);
  }
}

void AirbrushIcon(tart& a, int32_t mode) {
  a.Fill(9, 10, 19, 13, grey), a.Box(9, 10, 19, 13, black);
  a.Line(3, 11, 9, 11, black), a.Line(14, 13, 14, 20, black);
  // A fixed scatter made with remainders, so the picture comes out the same each time. The six
  // dots start (2,5), (4,8), (6,7) and stay within columns 2 to 6 and rows 5 to 8.
  for (int32_t i = 0; i < 6; ++i) a.Dot(2 + (i * 7) % 5, 5 + (i * 3) % 4, blue);
}

void BrushIcon(tart& a, int32_t mode) {
  a.Line(19, 3, 10, 12, brown), a.Line(20, 4, 11, 13, brown);
  a.Fill(6, 13, 10, 17, black), a.Line(3, 20, 6, 17, black), a.Line(4, 20, 7, 17, black);
}

void EraserIcon(tart& a, int32_t mode) {
  a.Fill(5, 9, 18, 16, white), a.Fill(5, 9, 9, 16, sky);
  a.Box(4, 8, 19, 17, black);
  a.Line(3, 20, 20, 20, grey);
}

void BrushFxIcon(tart& a, int32_t mode) {
  a.Line(19, 3, 11, 11, brown), a.Line(20, 4, 12, 12, brown);
  a.Fill(8, 11, 12, 15, black);
  // The modes with a drawing of their own must match the list in ToolIcon, which turns the others
  // into 0 and so leads them to FxMark. A branch added only here would never be reached from
  // there.
  if (mode == 1) a.Oval(2, 14, 9, 21, sky, true, false), a.Oval(4, 16, 7, 19, blue, true, false);
  else if (mode == 2) a.Line(2, 21, 6, 14, red), a.Line(6, 14, 10, 21, red);
  else if (mode == 3) Drop(a, 5, 13, blue);
  else if (mode == 5) a.Line(2, 16, 9, 16, yellow), a.Line(2, 19, 9, 19, orange);
  else if (mode == 6) a.Oval(2, 15, 8, 21, grey, true, false);
  else if (mode == 24) a.Fill(2, 15, 8, 21, green);
  else FxMark(a);
}

void SprayIcon(tart& a, int32_t mode) {
  a.Fill(12, 8, 18, 20, red), a.Box(12, 8, 18, 20, black);
  a.Fill(14, 5, 16, 7, black);
  // 5 and 3 share no factor with 8, so the eight dots use each column and each row from 3 to 10
  // exactly once: (3,3), (8,6), (5,9) and so on.
  for (int32_t i = 0; i < 8; ++i) a.Dot(3 + (i * 5) % 8, 3 + (i * 3) % 8, grey);
}

void FillIcon(tart& a, int32_t mode) {
  a.Line(4, 10, 11, 3, black), a.Line(11, 3, 18, 10, black);
  a.Line(18, 10, 11, 17, black), a.Line(11, 17, 4, 10, black);
  Drop(a, 19, 12, blue);
}

void PanIcon(tart& a, int32_t mode) {
  if (mode == 1) Hand(a);
  if (mode == 2) Pipette(a);
  if (mode == 3) Pipette(a), a.Fill(15, 15, 20, 20, red), a.Box(15, 15, 20, 20, black);
  if (mode == 4) {
    a.Line(2, 17, 17, 2, black), a.Line(6, 21, 21, 6, black);
    a.Line(2, 17, 6, 21, black), a.Line(17, 2, 21, 6, black);
    for (int32_t i = 0; i < 5; ++i) a.Line(5 + i * 3, 14 - i * 3, 7 + i * 3, 16 - i * 3, black);
  }
}

void ZoomIcon(tart& a, int32_t mode) {
  a.Oval(3, 3, 15, 15, black, false, false), a.Oval(5, 5, 13, 13, sky, true, false);
  a.Line(14, 14, 20, 20, black), a.Line(15, 14, 21, 20, black);
}

void GradientIcon(tart& a, int32_t mode) {
  for (int32_t x = 3; x <= 20; ++x) {
    // Falls from 255 at column 3 to 51 at column 20, so it stays within a byte and can be copied
    // into red, green and blue by the shifts below.
    const uint32_t g = uint32_t(255 - (x - 3) * 12);
    const uint32_t c = g << 16 | g << 8 | g;
    if (mode == 1) a.Line(x, 4, x, 19, c);
  }
  if (mode == 2)
    for (int32_t r = 9; r >= 1; --r) {
      const uint32_t g = uint32_t(60 + r * 20);
      a.Oval(12 - r, 12 - r, 12 + r, 12 + r, g << 16 | g << 8 | g, true, false);
    }
  if (mode == 3)
    for (int32_t r = 8; r >= 0; --r) {
      const uint32_t g = uint32_t(60 + r * 22);
      a.Fill(12 - r, 12 - r, 11 + r, 11 + r, g << 16 | g << 8 | g);
    }
  if (mode == 4)
    for (int32_t i = 0; i < 16; ++i) {
      const uint32_t g = uint32_t(240 - i * 12);
      a.Line(12, 12, 4 + i, 3, g << 16 | g << 8 | g);
      a.Line(12, 12, 20 - i, 20, g << 16 | g << 8 | g);
    }
  // The frame comes last, as the gradients run into its border.
  a.Box(3, 3, 20, 20, black);
}

void TextIcon(tart& a, int32_t mode) {
  a.Line(4, 4, 19, 4, black), a.Line(4, 5, 19, 5, black);
  a.Line(11, 4, 11, 19, black), a.Line(12, 4, 12, 19, black);
  a.Line(8, 19, 15, 19, black);
}

void BezierIcon(tart& a, int32_t mode) {
  for (int32_t i = 0; i <= 16; ++i) {
    const double t = i / 16.0, u = 1 - t;
    const int32_t x =
        int32_t(u * u * u * 3 + 3 * u * u * t * 6 + 3 * u * t * t * 18 + t * t * t * 21);
    const int32_t y =
        int32_t(u * u * u * 18 + 3 * u * u * t * 2 + 3 * u * t * t * 2 + t * t * t * 16);
    a.Dot(x, y, black), a.Dot(x, y + 1, black);
  }
  a.Fill(2, 17, 4, 19, blue), a.Fill(19, 15, 21, 17, blue);
  ModeMark(a, mode);
}

void LineIcon(tart& a, int32_t mode) {
  a.Line(4, 19, 19, 4, black), a.Line(5, 19, 20, 4, black);
  // Mode 4 shows handles on both ends of the line in place of the corner mark, so ModeMark must
  // not run as well. PolygonIcon does the same.
  if (mode == 4) a.Fill(3, 18, 6, 21, white), a.Box(3, 18, 6, 21, blue), a.Box(18, 2, 21, 5, blue);
  else ModeMark(a, mode);
}

void CircleIcon(tart& a, int32_t mode) {
  a.Oval(3, 3, 20, 20, black, false, false);
  ModeMark(a, mode);
}

void RectangleIcon(tart& a, int32_t mode) {
  a.Box(3, 4, 20, 19, black), a.Box(4, 5, 19, 18, black);
  ModeMark(a, mode);
}

void ShapeIcon(tart& a, int32_t mode) {
  a.Line(12, 2, 14, 9, black), a.Line(14, 9, 21, 9, black), a.Line(21, 9, 15, 13, black);
  a.Line(15, 13, 18, 20, black), a.Line(18, 20, 12, 16, black), a.Line(12, 16, 6, 20, black);
  a.Line(6, 20, 9, 13, black), a.Line(9, 13, 3, 9, black), a.Line(3, 9, 10, 9, black);
  a.Line(10, 9, 12, 2, black);
  ModeMark(a, mode);
}

void PolygonIcon(tart& a, int32_t mode) {
  a.Line(12, 3, 20, 9, black), a.Line(20, 9, 17, 19, black), a.Line(17, 19, 7, 19, black);
  a.Line(7, 19, 4, 9, black), a.Line(4, 9, 12, 3, black);
  if (mode == 4)
    a.Fill(10, 1, 13, 4, white), a.Box(10, 1, 13, 4, blue), a.Box(15, 17, 18, 20, blue);
  else ModeMark(a, mode);
}

void NotesIcon(tart& a, int32_t mode) {
  a.Fill(4, 4, 19, 19, yellow), a.Box(4, 4, 19, 19, black);
  for (int32_t y : {8, 11, 14}) a.Line(7, y, 16, y, grey);
}

void BrowserIcon(tart& a, int32_t mode) {
  a.Oval(3, 3, 20, 20, sky, true, false), a.Oval(3, 3, 20, 20, blue, false, false);
  a.Line(3, 11, 20, 11, blue), a.Line(11, 3, 11, 20, blue);
  a.Oval(7, 3, 15, 20, blue, false, false);
}

void SliceIcon(tart& a, int32_t mode) {
  if (mode == 1) {
    a.Line(16, 3, 6, 13, grey), a.Line(17, 4, 7, 14, black);
    a.Fill(3, 14, 7, 20, brown);
  }
  if (mode == 2) Arrow(a, 4, 3, white), a.Dashed(12, 12, 21, 21, black);
}

void MapIcon(tart& a, int32_t mode) {
  if (mode == 1) Arrow(a, 4, 3, sky);
  if (mode == 2) a.Fill(4, 6, 19, 17, sky), a.Box(4, 6, 19, 17, blue);
  if (mode == 3) a.Oval(4, 4, 19, 19, sky, true, false), a.Oval(4, 4, 19, 19, blue, false, false);
  if (mode == 4) {
    a.Line(4, 18, 9, 4, blue), a.Line(9, 4, 20, 8, blue), a.Line(20, 8, 16, 20, blue);
    a.Line(16, 20, 4, 18, blue);
  }
}

// Each tool's picture in its sub-mode, one procedure a tool.
constexpr struct {
  int32_t tool;
  // The signature is shared so that all procedures fit one table; those with a single picture
  // ignore mode.
  void (*proc)(tart& a, int32_t mode);
} toolprocs[] = {
    {toolmove, MoveIcon},
    {toolobject, ObjectIcon},
    {toolselection, SelectionIcon},
    {toolmagicwand, MagicWandIcon},
    {toolstamp, StampIcon},
    {tooltransform, TransformIcon},
    {toolairbrush, AirbrushIcon},
    {toolbrush, BrushIcon},
    {tooleraser, EraserIcon},
    {toolbrushfx, BrushFxIcon},
    {toolspray, SprayIcon},
    {toolfill, FillIcon},
    {toolpan, PanIcon},
    {toolzoom, ZoomIcon},
    {toolgradient, GradientIcon},
    {tooltext, TextIcon},
    {toolbezier, BezierIcon},
    {toolline, LineIcon},
    {toolcircle, CircleIcon},
    {toolrectangle, RectangleIcon},
    {toolshape, ShapeIcon},
    {toolpolygon, PolygonIcon},
    {toolnotes, NotesIcon},
    {toolbrowser, BrowserIcon},
    {toolslice, SliceIcon},
    {toolmap, MapIcon},
};

void Paint(tart& a, int32_t tool, int32_t mode) {
  // A tool without a row leaves the canvas empty, and ToolIcon then returns a fully transparent
  // record, not null. A new tool therefore needs its row in toolprocs.
  for (const auto& row : toolprocs)
    if (row.tool == tool) row.proc(a, mode);
}

// The values of each tool's sub-mode that have a picture.
bool HasPicture(int32_t tool, int32_t mode) {
  // Asked only for tools that have a sub-mode, brushfx excepted. A mode let through here without a
  // drawing in the tool's procedure would give an empty picture.
  switch (tool) {
    case toolobject:
    case tooltransform:
    case toolbezier: return mode >= 1 && mode <= 3;
    case toolselection:
      return mode == 1 || mode == 2 || mode == 4 || mode == 5 || mode == 7 || mode == 8;
    case toolpan:
    case toolgradient:
    case toolcircle:
    case toolrectangle:
    case toolshape:
    case toolline:
    case toolpolygon:
    case toolmap: return mode >= 1 && mode <= 4;
    case toolslice: return mode == 1 || mode == 2;
    // These tools look the same in whatever mode they are in, yet ToolIcon still keeps one record
    // for each mode asked for.
    default: return true;
  }
}

void PaintSmall(tart& a, int32_t which) {
  switch (which) {
    case iconlogo:
      a.Fill(0, 0, 47, 24, blue);
      a.Box(0, 0, 47, 24, black);
      // "T" and a brush stroke.
      a.Fill(6, 5, 21, 7, white), a.Fill(12, 8, 15, 19, white);
      // A slanted stroke three pixels high. Integer division lifts it one row every two columns,
      // from rows 18 to 20 at x = 24 to rows 9 to 11 at x = 42.
      for (int32_t x = 24; x <= 42; ++x) a.Line(x, 18 - (x - 24) / 2, x, 20 - (x - 24) / 2, yellow);
      break;
    case iconswapcolors:
      a.Line(0, 2, 5, 2, black), a.Line(5, 2, 5, 7, black);
      a.Line(3, 0, 5, 2, black), a.Line(3, 4, 5, 2, black);  // toward the right
      a.Line(5, 7, 3, 5, black), a.Line(5, 7, 7, 5, black);
      break;
    case icondefaultcolors:
      a.Fill(3, 3, 7, 7, white), a.Box(3, 3, 7, 7, black);
      a.Fill(0, 0, 4, 4, black);
      break;
    case iconeditimage:
      a.Fill(1, 2, 12, 11, sky), a.Box(1, 2, 12, 11, black);
      a.Line(2, 10, 6, 6, green), a.Line(6, 6, 11, 10, green);
      break;
    case iconeditmask:
      a.Fill(1, 2, 12, 11, white), a.Box(1, 2, 12, 11, black);
      a.Oval(4, 4, 9, 9, black, true, false);
      break;
    case iconeditselection: a.Dashed(1, 2, 12, 11, black); break;
    case iconshowslices:
      a.Box(3, 3, 20, 20, black);
      a.Line(3, 11, 20, 11, red), a.Line(11, 3, 11, 20, red);
      break;
    case iconnewfile:
      a.Fill(3, 1, 12, 14, white), a.Box(3, 1, 12, 14, black), a.Line(9, 1, 12, 4, black);
      break;
    case iconopenfile:
      a.Fill(1, 4, 14, 13, yellow), a.Box(1, 4, 14, 13, black), a.Fill(1, 2, 6, 4, yellow);
      a.Box(1, 2, 6, 4, black);
      break;
    case iconsavefile:
      a.Fill(1, 1, 14, 14, blue), a.Box(1, 1, 14, 14, black);
      a.Fill(4, 1, 11, 6, white), a.Fill(4, 9, 11, 14, light);
      break;
    case iconbrowse:
      a.Oval(1, 1, 10, 10, black, false, false), a.Line(9, 9, 14, 14, black);
      a.Line(10, 9, 14, 13, black);
      break;
    case iconposition:
      a.Line(5, 0, 5, 11, black), a.Line(0, 5, 11, 5, black);
      a.Box(3, 3, 7, 7, red);
      break;
    case iconcolor: Pipette(a); break;
    case iconselectnew: a.Dashed(3, 3, 14, 13, black); break;
    case iconselectadd:
      a.Fill(2, 2, 10, 10, sky), a.Box(2, 2, 10, 10, black);
      a.Fill(7, 6, 15, 14, sky), a.Box(7, 6, 15, 14, black);
      break;
    case iconselectsubtract:
      a.Fill(2, 2, 10, 10, sky), a.Box(2, 2, 10, 10, black);
      a.Fill(7, 6, 15, 14, white), a.Box(7, 6, 15, 14, black);
      break;
    case iconselectinvert:
      a.Fill(2, 2, 10, 10, sky), a.Box(2, 2, 10, 10, black);
      a.Fill(7, 6, 15, 14, sky), a.Box(7, 6, 15, 14, black), a.Fill(8, 7, 9, 9, white);
      break;
    case iconalignleft:
      a.Line(2, 1, 2, 15, black), a.Fill(4, 3, 14, 6, blue), a.Fill(4, 9, 10, 12, blue);
      break;
    case iconaligncenter:
      a.Line(8, 1, 8, 15, black), a.Fill(3, 3, 13, 6, blue), a.Fill(5, 9, 11, 12, blue);
      break;
    case iconalignright:
      a.Line(14, 1, 14, 15, black), a.Fill(2, 3, 12, 6, blue), a.Fill(6, 9, 12, 12, blue);
      break;
    case iconaligntop:
      a.Line(1, 2, 16, 2, black), a.Fill(3, 4, 6, 14, blue), a.Fill(9, 4, 12, 10, blue);
      break;
    case iconalignmiddle:
      a.Line(1, 8, 16, 8, black), a.Fill(3, 3, 6, 13, blue), a.Fill(9, 5, 12, 11, blue);
      break;
    case iconalignbottom:
      a.Line(1, 14, 16, 14, black), a.Fill(3, 2, 6, 12, blue), a.Fill(9, 6, 12, 12, blue);
      break;
    case iconorderfront:
      // In the four order pictures the blue square is the one being moved and paint order is
      // stacking order: blue is filled last for front and forward, first for backward and back.
      a.Fill(2, 2, 9, 9, grey), a.Fill(6, 6, 14, 14, blue), a.Box(6, 6, 14, 14, black);
      break;
    case iconorderforward:
      a.Fill(6, 6, 14, 14, grey), a.Fill(2, 2, 10, 10, blue), a.Line(12, 1, 12, 4, black);
      break;
    case iconorderbackward:
      a.Fill(2, 2, 10, 10, blue), a.Fill(6, 6, 14, 14, grey), a.Line(12, 12, 12, 15, black);
      break;
    case iconorderback:
      a.Fill(6, 6, 14, 14, blue), a.Fill(2, 2, 9, 9, grey), a.Box(2, 2, 9, 9, black);
      break;
    case icontextleft:
    case icontextcentre:
    case icontextright:
      for (int32_t r = 0; r < 5; ++r) {
        // Both ends of a line are drawn, so the rows are 17 and 11 pixels long in turn. The short
        // ones cover columns 4 to 14 for left, 7 to 17 for centre and 10 to 20 for right; the long
        // ones cover 4 to 20 in all three.
        const int32_t len = r % 2 ? 10 : 16;
        const int32_t x = which == icontextleft    ? 4
                          : which == icontextright ? 20 - len
                                                   : 12 - len / 2;
        a.Line(x, 5 + r * 3, x + len, 5 + r * 3, black);
      }
      break;
    case iconrolespacing:
      for (int32_t x : {1, 5, 9}) a.Fill(x, 5, x + 1, 6, black);
      break;
    case iconrolepressure:
      a.Line(5, 0, 5, 7, black), a.Line(3, 5, 5, 7, black), a.Line(7, 5, 5, 7, black);
      a.Fill(1, 9, 10, 10, grey);
      break;
    case iconrolefadeout:
      // A wedge closing to the right: half of the remaining distance is added above and below, so
      // x = 0 covers rows 0 to 11 and x = 10 only rows 5 and 6.
      for (int32_t x = 0; x <= 10; ++x)
        a.Line(x, 5 - (10 - x) / 2, x, 6 + (10 - x) / 2, x < 5 ? black : grey);
      break;
    case iconrolegradientsize:
      for (int32_t x = 1; x <= 10; ++x) {
        const uint32_t v = uint32_t(0x20 + (x - 1) * 0x1B);
        a.Line(x, 2, x, 9, v * 0x010101u);
      }
      a.Box(0, 1, 11, 10, black);
      break;
    case iconrolerepeat:
      for (int32_t x = 1; x <= 10; ++x) {
        // The remainder restarts the ramp after five columns: 32, 80, 128, 176, 224, then 32
        // again. The multiplication below copies the value into all three colour bytes, which
        // works only while it stays at or under 255.
        const uint32_t v = uint32_t(0x20 + ((x - 1) % 5) * 0x30);
        a.Line(x, 2, x, 9, v * 0x010101u);
      }
      a.Box(0, 1, 11, 10, black);
      break;
    case iconrolecorner:
      a.Line(1, 10, 1, 5, black), a.Line(5, 1, 10, 1, black);
      a.Line(1, 5, 2, 3, black), a.Line(2, 3, 3, 2, black), a.Line(3, 2, 5, 1, black);
      break;
    case iconrolefeather:
      // Pixels cannot be partly transparent, so the soft edge is made of opaque rings, black to
      // grey to light, going outwards.
      a.Fill(3, 3, 8, 8, black);
      a.Box(2, 2, 9, 9, grey), a.Box(1, 1, 10, 10, light);
      break;
    default: break;
  }
}

struct tsize {
  int32_t w, h;
};
tsize SmallSize(int32_t which) {
  // The first matching test wins, and the ranges compare the constants' numeric values, so a
  // constant inserted inside a range takes that range's size. A picture larger than its size here
  // is cropped by Dot without any notice.
  if (which == iconlogo) return {48, 25};
  if (which == iconswapcolors || which == icondefaultcolors) return {8, 8};
  if (which >= iconeditimage && which <= iconeditselection) return {14, 14};
  if (which == iconshowslices || which >= icontextleft) return {24, 24};
  if (which >= iconnewfile && which <= iconbrowse) return {16, 16};
  if (which == iconposition || which == iconcolor) return {12, 12};
  if (which >= iconrolespacing && which <= iconrolefeather) return {12, 12};
  return {18, 17};
}

}  // namespace

const uint8_t* ToolIcon(int32_t tool, int32_t mode) {
  // Map entries do not move when others are added and a finished record is not changed again, so a
  // returned pointer stays good until the program ends.
  static std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> made;
  if (tool < 1 || tool > toolcount) return nullptr;
  // Folding the mode to 0 makes all requests for a tool without sub-modes share one cached record.
  // The tool range has to be checked before this, as ToolRow takes the number.
  if (ToolRow(tool).submode == nullptr) mode = 0;
  else if (tool == toolbrushfx) {
    // Effects without a drawing of their own share the general picture under mode 0 instead of
    // being refused, so modes 4 and 7 return the same pointer.
    if (mode != 1 && mode != 2 && mode != 3 && mode != 5 && mode != 6 && mode != 24) mode = 0;
  } else if (!HasPicture(tool, mode)) {
    return nullptr;
  }
  // An unknown key gets an empty vector and sets fresh, so the picture is painted once; a known
  // key is left as it is.
  auto [it, fresh] = made.try_emplace({tool, mode});
  if (fresh) {
    tart a(24, 24);
    Paint(a, tool, mode);
    it->second = a.Record();
  }
  return it->second.data();
}

const uint8_t* SmallIcon(int32_t which) {
  static std::vector<uint8_t> made[smalliconcount];
  if (which < 0 || which >= smalliconcount) return nullptr;
  // Emptiness marks a picture not made yet. A record has at least its 54 header bytes, so each one
  // is painted only once, even where nothing is drawn on it.
  if (made[which].empty()) {
    const tsize s = SmallSize(which);
    tart a(s.w, s.h);
    PaintSmall(a, which);
    made[which] = a.Record();
  }
  return made[which].data();
}

// Must give the same value as the key in IconImage, or empty pixels would show as magenta.
// rgbtocolor has to be set before this is called.
int32_t IconKeyColor() { return int32_t(rgbtocolor(255, 0, 255)); }

const timagebuffer* IconImage(const uint8_t* record) {
  struct tmade {
    int32_t format;
    std::vector<uint8_t> bytes;
  };
  // Keyed by the record's address and not its contents: a record must outlive its entry and keep
  // its bytes. A change of screen format rebuilds the entry in place, so an image pointer taken
  // before it must be fetched again.
  static std::map<const uint8_t*, tmade> made;
  if (record == nullptr || rgbtocolor == nullptr || bytesperpixel < 1) return nullptr;
  // A short fingerprint of the screen format. With 4 bytes a pixel and magenta coming out as
  // 0xFF00FF, it is 4000 + 255 = 4255. It is at least 1000, so the zero in a new entry never
  // matches.
  const int32_t format = bytesperpixel * 1000 + int32_t(rgbtocolor(255, 0, 255) & 0x3FF);
  tmade& m = made[record];
  if (m.format != format || m.bytes.empty()) {
    const tbmpview v = BmpView(record);
    const int32_t w = v.width, h = std::abs(v.height);
    m.format = format;
    m.bytes.assign(sizeof(timagebuffer) + size_t(w) * h * bytesperpixel + 4, 0);
    // The header and the pixels share this one buffer, so bytes must not be resized while image or
    // out is in use.
    auto* image = reinterpret_cast<timagebuffer*>(m.bytes.data());
    image->width = w;
    image->height = h;
    uint8_t* out = ImagePixels(image);
    int32_t fr = 0, fg = 0, fb = 0;
    colortorgb(BackgroundColor, fr, fg, fb);
    const uint32_t key = rgbtocolor(255, 0, 255);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // The output is top row first. For a bottom-first record of height 24, output row 0 reads
        // stored row 23; a negative height means the stored order already fits.
        const int32_t row = v.height > 0 ? h - 1 - y : y;
        const uint8_t* p = v.pixels + (size_t(row) * w + x) * 4;
        uint32_t c = key;
        if (p[3] != 0) {
          // Full alpha returns the ink exactly, so the background matters only for records with
          // partial alpha. Ink 32 on face 200 at alpha 128 gives 200 - 84 = 116, the division
          // cutting toward zero.
          auto mix = [&](int32_t ink, int32_t face) { return face + (ink - face) * p[3] / 255; };
          c = rgbtocolor(mix(p[2], fr), mix(p[1], fg), mix(p[0], fb));
        }
        // Copies only the bytes a pixel has, which on a little-endian machine are the low ones of
        // c, and works at addresses that are not aligned, as with 3-byte pixels. bytesperpixel may
        // not exceed the 4 bytes of c.
        std::memcpy(out + (size_t(y) * w + x) * bytesperpixel, &c, size_t(bytesperpixel));
      }
  }
  return reinterpret_cast<const timagebuffer*>(m.bytes.data());
}

}  // namespace tobra
