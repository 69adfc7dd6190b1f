/*
 * Draws the layer frames and paths of a document and calls the slice, map, text box and note
 * painters, so that all of them appear over the image at the right zoom and scroll. Two
 * dispatchers, installed as hooks at start-up, choose the painters: one for a full view, one for a
 * partial redraw, where the zoom decides how much is drawn. Each painter reads the shared image
 * table, maps image coordinates to the screen, and draws between a clip push and its matching pop.
 */
#include "tools/overlays.h"

#include <algorithm>

#include "helpers/colorops.h"
#include "image/canvas.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/paths.h"
#include "image/styledlines.h"
#include "image/view.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "tools/maps.h"
#include "tools/notes.h"
#include "tools/selectionhelpers.h"
#include "tools/slices.h"
#include "tools/toolsettings.h"

namespace tobra {

void (*textboxoverlayhook)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = nullptr;

// Magnified, this equals p * z - v + c: with p = 10, z = 4, v = 6, c = 100 it gives (10 - 1) * 4 +
// 100 - 2 = 134. Reduced, v is first scaled to image pixels: p = 42, z = -4, v = 5, c = 100 gives
// 22 / 4 + 100 = 105.
int32_t OverlayNear(int32_t p, int32_t z, int32_t v, int32_t c) {
  if (z > 0) return (p - v / z) * z + c - v % z;
  if (z < 0) return (p - v * -z) / -z + c;
  return p + c - v;
}

// The start of the next pixel less one: the values that give 134 in OverlayNear give 137 here, so
// the pixel covers 134..137. At 1:1 or reduced, both edges fall on the same screen pixel.
int32_t OverlayFar(int32_t p, int32_t z, int32_t v, int32_t c) {
  if (z > 0) return (p + 1 - v / z) * z + c - v % z - 1;
  if (z < 0) return (p - v * -z) / -z + c;
  return p + c - v;
}

namespace {

// Image numbers start at 1; the range is tested before the table is indexed.
bool Live(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

// The content bounds of a layer on the screen; false when they are empty.
bool LayerOnScreen(int32_t image, int32_t layer, int32_t x1, int32_t y1, int32_t vx, int32_t vy,
                   trect& s) {
  if (LayerContentEmpty(image, layer)) return false;
  // Starts as an inverted box, so bounds left unset are rejected below as empty.
  int32_t bx1 = 0, by1 = 0, bx2 = -1, by2 = -1;
  LayerContentBounds(image, layer, bx1, by1, bx2, by2, false);
  if (bx2 < bx1 || by2 < by1) return false;
  const int32_t z = images[image].zoom;
  s = {OverlayNear(bx1, z, vx, x1), OverlayNear(by1, z, vy, y1), OverlayFar(bx2, z, vx, x1),
       OverlayFar(by2, z, vy, y1)};
  return true;
}

// Path points sit on the centre of a magnified pixel.
int32_t PathOffset(float v, int32_t z) {
  // At zoom 4, v = 10 gives 40 + 2 = 42, inside the magnified pixel's 40..43. At zoom 1 the
  // integer half is 0, so nothing shifts.
  if (z > 0) return RoundFloat(float(z) * v + float(z / 2));
  if (z < 0) return RoundFloat(v / float(-z));
  return RoundFloat(v);
}

void PathSquare(int32_t x, int32_t y, uint32_t colour) { bar(x - 2, y - 2, x + 2, y + 2, colour); }

// ox and oy are the clip origin less the scroll position, added after scaling because both are in
// screen pixels.
void DrawPiece(const tanchor& a, int32_t z, int32_t ox, int32_t oy, bool tool, uint32_t grey) {
  auto sx = [&](float v) { return PathOffset(v, z) + ox; };
  auto sy = [&](float v) { return PathOffset(v, z) + oy; };
  if (a.complete) {
    // Control points lying exactly on their ends make the curve a straight line, so one line
    // replaces the sampled steps.
    if (a.startx == a.control1x && a.starty == a.control1y && a.control2x == a.endx &&
        a.control2y == a.endy) {
      DrawLine(sx(a.startx), sy(a.starty), sx(a.endx), sy(a.endy), 0);
    } else {
      int32_t px = sx(a.startx), py = sy(a.starty);
      // Cubic Bezier drawn as short chords. t is raised before the point is computed, so the first
      // chord runs from the start point to t = 0.01.
      for (float t = 0.0f; t <= 1.0f;) {
        t += 0.01f;
        const float u = 1.0f - t;
        const float bx = u * u * u * a.startx + 3.0f * t * u * u * a.control1x +
                         3.0f * t * t * u * a.control2x + t * t * t * a.endx;
        const float by = u * u * u * a.starty + 3.0f * t * u * u * a.control1y +
                         3.0f * t * t * u * a.control2y + t * t * t * a.endy;
        const int32_t nx = sx(bx), ny = sy(by);
        DrawLine(px, py, nx, ny, 0);
        px = nx, py = ny;
      }
    }
    if (tool) {
      DrawDottedLine(sx(a.control2x), sy(a.control2y), sx(a.endx), sy(a.endy), 0);
      PathSquare(sx(a.control2x), sy(a.control2y), grey);
      PathSquare(sx(a.endx), sy(a.endy), 0);
    }
  }
  // An incomplete piece has no curve or end handle yet, but its start point and first control
  // point still show while the tool is active.
  if (tool) {
    DrawDottedLine(sx(a.control1x), sy(a.control1y), sx(a.startx), sy(a.starty), 0);
    PathSquare(sx(a.control1x), sy(a.control1y), grey);
    PathSquare(sx(a.startx), sy(a.starty), 0);
  }
}

// Zoom 0 and 1 map alike: with z = 1 the magnified formulas also reduce to p + c - v.
bool OneToOne(int32_t z) { return z == 0 || z == 1; }

}  // namespace

void DrawLayerFrame(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t vx,
                    int32_t vy) {
  if (!Live(image)) return;
  const timage& img = images[image];
  // The bottom layer is the canvas itself: a frame round it says nothing.
  if (img.currentlayer <= 1 || img.currentlayer > img.layercount || !img.layers) return;
  trect s;
  if (!LayerOnScreen(image, img.currentlayer, x1, y1, vx, vy, s)) return;
  const uint32_t grey = rgbtocolor(192, 192, 192);
  // Pushed only after the last early return, so every push meets its pop.
  PushClip(x1, y1, x2, y2);
  for (const auto& [cx, cy] : {std::pair{s.x1, s.y1}, {s.x2, s.y1}, {s.x1, s.y2}, {s.x2, s.y2}})
    DrawRect(cx - 2, cy - 2, cx + 2, cy + 2, grey);
  // Sides start 3 pixels in, clear of the corner squares, which reach 2. A frame from 100 to 105
  // gets no horizontal sides, since 102 < 103.
  if (s.x2 - 3 >= s.x1 + 3) {
    DrawStyledHLine(s.x1 + 3, s.x2 - 3, s.y1, grey, 3);
    DrawStyledHLine(s.x1 + 3, s.x2 - 3, s.y2, grey, 3);
  }
  if (s.y2 - 3 >= s.y1 + 3) {
    DrawStyledVLine(s.x1, s.y1 + 3, s.y2 - 3, grey, 3);
    DrawStyledVLine(s.x2, s.y1 + 3, s.y2 - 3, grey, 3);
  }
  PopClip();
}

void DrawMarkedLayerFrames(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           int32_t vx, int32_t vy) {
  if (!Live(image)) return;
  timage& img = images[image];
  if (!img.layers) return;
  const uint32_t blue = rgbtocolor(140, 200, 230);
  PushClip(x1, y1, x2, y2);
  for (int32_t l = 1; l <= img.layercount; ++l) {
    trect s;
    // The mark is tested first, so bounds are computed for marked layers only. The bottom layer
    // counts here too, unlike in DrawLayerFrame.
    if (Layer(img, l).marked && LayerOnScreen(image, l, x1, y1, vx, vy, s))
      DrawRect(s.x1, s.y1, s.x2, s.y2, blue);
  }
  PopClip();
}

void DrawPathsOverlay(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t vx,
                      int32_t vy) {
  if (!Live(image)) return;
  const timage& img = images[image];
  if (img.pathcount <= 0 || !img.paths) return;
  const int32_t z = img.zoom;
  const bool tool = ActiveTool == toolobject;
  const uint32_t grey = rgbtocolor(128, 128, 128);
  PushClip(x1, y1, x2, y2);
  for (int32_t p = 0; p < img.pathcount; ++p) {
    tpath& path = img.paths[p];
    if (!path.visible || !path.segments) continue;
    for (int32_t g = 0; g < path.segmentcount; ++g) {
      tanchor* pieces = SegmentPieces(path.segments[g]);
      // A segment without pieces is skipped by the null test in the loop condition.
      for (int32_t k = 0; pieces && k < path.segments[g].pointcount; ++k)
        DrawPiece(pieces[k], z, x1 - vx, y1 - vy, tool, grey);
    }
  }
  PopClip();
}

void DrawCanvasOverlays(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t vx,
                        int32_t vy) {
  if (!Live(image)) return;
  const timage& img = images[image];
  if (ShowLayerBoundaries) DrawLayerFrame(image, x1, y1, x2, y2, vx, vy);
  // Depends on no display switch: each layer's own mark decides.
  DrawMarkedLayerFrames(image, x1, y1, x2, y2, vx, vy);
  if (ShowSlices && img.slicecount > 0) DrawSlicesOverlay(image, x1, y1, x2, y2, vx, vy);
  if (ShowMaps && img.mapcount > 0) DrawMapsOverlay(image, x1, y1, x2, y2, vx, vy);
  if (img.pathcount > 0) DrawPathsOverlay(image, x1, y1, x2, y2, vx, vy);
  if (textboxoverlayhook) textboxoverlayhook(image, x1, y1, x2, y2, vx, vy);
  // Last: notes lie on top of everything.
  if (ShowNotes && img.notecount > 0) DrawNoteIcons(image, x1, y1, x2, y2, vx, vy);
}

void DrawAreaOverlays(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t vx,
                      int32_t vy) {
  if (!Live(image)) return;
  const timage& img = images[image];
  if (img.zoom < 0) return;
  if (ShowSlices && img.slicecount > 0) DrawSlicesOverlay(image, x1, y1, x2, y2, vx, vy);
  if (ShowMaps && img.mapcount > 0) DrawMapsOverlay(image, x1, y1, x2, y2, vx, vy);
  if (!OneToOne(img.zoom)) return;
  if (ShowNotes && img.notecount > 0) DrawNoteIcons(image, x1, y1, x2, y2, vx, vy);
  if (img.pathcount > 0) DrawPathsOverlay(image, x1, y1, x2, y2, vx, vy);
  if (textboxoverlayhook) textboxoverlayhook(image, x1, y1, x2, y2, vx, vy);
}

// Overwrites both hooks without keeping their former values, so a painter chained earlier would be
// lost.
void OverlaysInit() {
  canvasoverlayhook = DrawCanvasOverlays;
  imageareaoverlayhook = DrawAreaOverlays;
}

}  // namespace tobra
