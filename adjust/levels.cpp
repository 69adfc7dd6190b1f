/*
 * Drives the Levels and Curves dialogs and maps pixel rows through their settings. Each dialog
 * works on one global record that its controls, draw procedures and drag loops share, and the
 * preview calls a setup procedure to build tables from that record and a row procedure to map
 * pixels with them. OK closes the dialog, ends the preview, rebuilds the tables and runs the same
 * row procedure through ApplyAdjustment, while Cancel ends the preview the other way and undoes a
 * layer made for the dialog. If the current layer is an adjustment layer of the matching kind, the
 * settings are also read from its first effect and written back to it. The row mappers take their
 * settings as arguments, so they work without a dialog.
 */
#include "adjust/levels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "adjust/adjust.h"
#include "adjust/adjustpreview.h"
#include "adjust/liveeffects.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/history.h"
#include "image/render.h"
#include "platform/core/os_memory.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/os_events.h"
#include "system/commandtable.h"
#include "system/lookup_tables.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/menus.h"

namespace tobra {

// The controls and the preview watches hold pointers into these records, so they must stay at a
// fixed address while a dialog is open. A window value other than 0 marks the dialog as open and
// blocks a second one.
tlevels levels;
tcurves curves;
// Opening the Curves dialog resets curves but not these points, so it starts from the last ones
// used unless the layer's own effect supplies others.
int32_t curvepoints[4][4] = {
    {64, 64, 192, 192}, {64, 64, 192, 192}, {64, 64, 192, 192}, {64, 64, 192, 192}};

namespace {

constexpr const char* r_levels_undo = "adjust levels";
constexpr const char* r_levels_progress = "Adjusting levels";
constexpr const char* r_curves_undo = "curves";
constexpr const char* r_curves_progress = "Adjusting curves";

// The two menus live differently: this one is made once in LevelsUnitInit and kept, the curves one
// is made at each opening and freed by ReleaseCurvesDialog.
tmenu* levelschannelmenu = nullptr;
tmenu* curveschannelmenu = nullptr;

// Whether the layer is an adjustment layer whose one effect is of the kind.
bool AdjustmentOf(int32_t image, int32_t layer, int32_t kind) {
  // Images and layers both count from 1, so 0 is rejected along with numbers past the end before
  // anything is indexed.
  if (image < 1 || image > maximages || !images[image].inuse) return false;
  timage& img = images[image];
  if (layer < 1 || layer > img.layercount) return false;
  const tlayer& l = Layer(img, layer);
  return l.kind == layeradjustment && l.effectcount >= 1 && l.effects != nullptr &&
         l.effects[0].kind == kind;
}
// Parameters are read from and written to effect 1, the same one AdjustmentOf tests as effects[0];
// n is 1-based too.
int32_t Param(int32_t image, int32_t layer, int32_t n) {
  return GetLiveEffectParam(image, layer, 1, n);
}
void SetParam(int32_t image, int32_t layer, int32_t n, int32_t v) {
  SetLiveEffectParam(image, layer, 1, n, v);
}

float Power(float f, float e) { return std::pow(f, e); }

// A level through the grey exponent: f = m / full (0.01 for 0), full x f^e
// truncated.
int32_t GreyPower(int32_t m, float full, float e) {
  // Example: m = 64 with full = 255 and e = 0.5 gives f = 0.251, its root 0.501, and 127.75
  // truncated to 127.
  float f = float(m) / full;
  if (m == 0) f = 0.01f;
  return int32_t(full * Power(f, e));
}

// ---- Levels drawing and handles ----

int32_t GreyHandle(const tlevels& l) {
  // Places the grey handle between the other two: grey 2 sits on the black handle, 1 halfway, 0 on
  // the white one. With black 0, white 200 and grey 0.5 it is 1.5 x 200 / 2 = 150. InputHandleDrag
  // holds the inverse, so the two formulas must change together.
  return RoundFloat((2.0f - l.grey) * float(l.inputwhite - l.inputblack) / 2.0f +
                    float(l.inputblack));
}

// Channel 1 takes the luminance histogram at index 3; channels 2 to 4 take indexes 0 to 2.
int32_t HistogramIndex(int32_t channel) { return channel <= 1 ? 3 : channel - 2; }

void LevelsRamp(int32_t channel, int32_t v, int32_t& r, int32_t& g, int32_t& b) {
  r = g = b = v;
  if (channel == 2) g = b = 0;
  if (channel == 3) r = b = 0;
  if (channel == 4) r = g = 0;
}

// Draws a triangle of five rows with its tip at (x, y), widening downwards when up is set and
// upwards otherwise. The sides and the last row are black, so a white or grey fill keeps its
// outline.
void DrawHandle(int32_t x, int32_t y, bool up, uint32_t fill) {
  const uint32_t black = rgbtocolor(0, 0, 0);
  for (int32_t i = 0; i <= 4; ++i) {
    const int32_t yy = up ? y + i : y - i;
    DrawLine(x - i, yy, x + i, yy, i == 4 ? black : fill);
    DrawRect(x - i, yy, x - i, yy, black);
    DrawRect(x + i, yy, x + i, yy, black);
  }
}

void drawslider(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  tlevels& l = levels;
  // A number typed in a field or a drag that made two handles meet can leave the pair out of
  // order; drawing puts the shared record right before it is shown.
  OrderLevelsHandles(l);
  const uint32_t black = rgbtocolor(0, 0, 0), grey = rgbtocolor(128, 128, 128),
                 white = rgbtocolor(255, 255, 255);
  const int32_t left = x1;
  // Marks over the three point buttons (window x 77, 99, 121).
  DrawRect(left + 69, y1 + 124, left + 71, y1 + 126, black);
  DrawRect(left + 91, y1 + 124, left + 93, y1 + 126, grey);
  DrawRect(left + 113, y1 + 124, left + 115, y1 + 126, white);
  DrawLine(left + 2, y2, left + 257, y2, black);
  if (l.histogram != nullptr && l.image >= 1 && l.image <= maximages && images[l.image].inuse) {
    // An HDR histogram has 512 levels for the same 256 columns, so every second level is drawn.
    // Bars are cut to the height inside the area.
    const int32_t c = HistogramIndex(l.channel);
    const bool hdr = images[l.image].colormode == colormodehdr;
    for (int32_t i = 0; i < 256; ++i) {
      const int32_t h = std::min(l.histogram->scaled[c][hdr ? 2 * i : i], y2 - y1 - 1);
      if (h > 0) DrawLine(left + 2 + i, y2 - h, left + 2 + i, y2 - 1, black);
    }
  }
  (void)x2;
}

void DrawLevelsHandles(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const tlevels& l = levels;
  // The area starts two pixels right of the histogram's, so taking 2 off gives the same left as in
  // drawslider and a handle for level v lands under histogram column left + 2 + v.
  const int32_t left = x1 - 2;
  DrawRect(x1, y1, x2, y2, rgbtocolor(212, 208, 200));
  DrawHandle(left + 2 + l.inputblack, y1, true, rgbtocolor(0, 0, 0));
  DrawHandle(left + 2 + GreyHandle(l), y1, true, rgbtocolor(128, 128, 128));
  DrawHandle(left + 2 + l.inputwhite, y1, true, rgbtocolor(255, 255, 255));
  (void)y2;
}

void DrawOutputHandles(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const tlevels& l = levels;
  const int32_t left = x1 - 2;
  DrawRect(x1, y1, x2, y2, rgbtocolor(212, 208, 200));
  DrawHandle(left + 2 + l.outputblack, y1, true, rgbtocolor(0, 0, 0));
  DrawHandle(left + 2 + l.outputwhite, y1, true, rgbtocolor(255, 255, 255));
  (void)y2;
}

void DrawRampFrame(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t from, int32_t to) {
  DrawSunkenBevel(x1, y1, x2, y2);
  // For the dialog's ramps, 15 to 274, the width is 255, so there is one column per level step and
  // the last one reaches the end value exactly. With 50 to 200, column 128 shows 50 + 150 x 128 /
  // 255 = 125.
  const int32_t width = x2 - x1 - 4;
  for (int32_t i = 0; i <= width; ++i) {
    const int32_t v = from + (to - from) * i / std::max(1, width);
    int32_t r, g, b;
    LevelsRamp(levels.channel, std::clamp(v, 0, 255), r, g, b);
    DrawLine(x1 + 2 + i, y1 + 2, x1 + 2 + i, y2 - 2, rgbtocolor(r, g, b));
  }
}

void DrawInputRamp(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawRampFrame(x1, y1, x2, y2, levels.inputblack, levels.inputwhite);
}
void DrawOutputRamp(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawRampFrame(x1, y1, x2, y2, levels.outputblack, levels.outputwhite);
}

void RedrawLevels() {
  if (levels.window != 0) DrawWindow(levels.window);
}

int32_t DragLevel(int32_t x) { return std::clamp(x, 0, 255); }

// Picks the nearest handle at the press and keeps it for the whole drag, even if the mouse passes
// another one. The loop runs here until the button is released, a quit is requested or the window
// is gone.
void InputHandleDrag(int32_t x, int32_t) {
  tlevels& l = levels;
  const int32_t level = DragLevel(x), g = GreyHandle(l);
  const int32_t db = std::abs(level - l.inputblack), dw = std::abs(level - l.inputwhite),
                dg = std::abs(level - g);
  // A tie goes to the grey handle. With black 0, white 200 and grey 1 (handle at 100), a press at
  // 40 takes black, as 40 is less than 60, while a press at 50 is equally far from both and takes
  // grey.
  const int32_t which = db < dw && db < dg ? 1 : dw < db && dw < dg ? 3 : 2;
  // The press arrives as a position within the click area, but mousex does not, so the left edge
  // is kept to convert later positions to levels.
  const int32_t originx = clickarearect.x1;
  auto set = [&](int32_t v) {
    // Black may come to rest on white here; OrderLevelsHandles parts them at the next drawing or
    // preview setup.
    if (which == 1) l.inputblack = std::clamp(v, 0, l.inputwhite);
    if (which == 3) l.inputwhite = std::clamp(v, l.inputblack, 255);
    if (which == 2) {
      // Inverse of GreyHandle: with black 0 and white 200, level 150 gives 2 - 150 / 100 = 0.5.
      // When black and white coincide there is no span to divide by and grey keeps its value.
      const float half = float(l.inputwhite - l.inputblack) / 2.0f;
      if (half > 0.0f) l.grey = std::clamp(2.0f - float(v - l.inputblack) / half, 0.0f, 2.0f);
    }
  };
  set(level);
  RedrawLevels();
  int32_t last = mousex;
  while (mousebuttons[0] != 0 && quitrequested == 0 && levels.window != 0) {
    // The drag holds up the dialog's own loop, so the preview has to be pumped from here to go on
    // working.
    PumpAdjustPreview();
    if (mousex != last) {
      last = mousex;
      set(DragLevel(mousex - originx));
      RedrawLevels();
    }
  }
}

void OutputHandleDrag(int32_t x, int32_t) {
  tlevels& l = levels;
  const int32_t level = DragLevel(x);
  // Of two equally near handles the white one is taken. The choice is fixed for the whole drag, as
  // for the input handles.
  const bool black = std::abs(level - l.outputblack) < std::abs(level - l.outputwhite);
  const int32_t originx = clickarearect.x1;
  auto set = [&](int32_t v) {
    if (black) l.outputblack = std::clamp(v, 0, l.outputwhite);
    else l.outputwhite = std::clamp(v, l.outputblack, 255);
  };
  set(level);
  RedrawLevels();
  int32_t last = mousex;
  while (mousebuttons[0] != 0 && quitrequested == 0 && levels.window != 0) {
    PumpAdjustPreview();
    if (mousex != last) {
      last = mousex;
      set(DragLevel(mousex - originx));
      RedrawLevels();
    }
  }
}

// Clears the window number so that the dialog can open again, and gives back the histogram. The
// settings stay in levels, and apply_adjust_levels builds its final table from them after this
// call.
void ReleaseLevelsDialog() {
  if (levels.window != 0) CloseWindow(levels.window);
  levels.window = 0;
  MemFree(levels.histogram);
}

// ---- Curves ----

void RedrawCurves() {
  if (curves.window != 0) DrawWindow(curves.window);
}

// Draws at half scale: the inside of the frame is 128 pixels wide and high for 256 levels, so
// every second table entry gets a pixel. Output grows upwards, hence the subtraction from y2.
void DrawCurveGraph(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t c = std::clamp(curves.channel, 1, 4) - 1;
  const int32_t* p = curvepoints[c];
  DrawSunkenBevel(x1, y1, x2, y2);
  DrawRect(x1 + 2, y1 + 2, x2 - 2, y2 - 2, rgbtocolor(255, 255, 255));
  const uint32_t gridc = rgbtocolor(239, 239, 239);
  for (int32_t g : {32, 64, 96}) {
    DrawLine(x1 + 2 + g, y1 + 2, x1 + 2 + g, y2 - 2, gridc);
    DrawLine(x1 + 2, y1 + 2 + g, x2 - 2, y1 + 2 + g, gridc);
  }
  const uint8_t* table = curves.tables[c];
  const uint32_t black = rgbtocolor(0, 0, 0);
  for (int32_t i = 0; i < 128; ++i) {
    const int32_t px = x1 + i + 2, py = y2 - table[2 * i] / 2 - 2;
    DrawRect(px, py, px, py, black);
  }
  for (int32_t k = 0; k < 2; ++k) {
    const int32_t px = x1 + p[2 * k] / 2 + 2, py = y2 - p[2 * k + 1] / 2 - 2;
    DrawRect(px - 1, py - 1, px + 1, py + 1, black);
  }
}

void DrawOutputScale(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  for (int32_t y = y1; y <= y2; ++y) {
    const int32_t v = 255 * (y2 - y) / std::max(1, y2 - y1);
    DrawLine(x1, y, x2, y, rgbtocolor(v, v, v));
  }
}

void DrawInputScale(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  for (int32_t x = x1; x <= x2; ++x) {
    const int32_t v = 255 * (x - x1) / std::max(1, x2 - x1);
    DrawLine(x, y1, x, y2, rgbtocolor(v, v, v));
  }
}

// Moves one of the two inner points of the channel on show. A press that hits neither point does
// nothing.
void CurvePointDrag(int32_t x, int32_t y) {
  const int32_t c = std::clamp(curves.channel, 1, 4) - 1;
  int32_t* p = curvepoints[c];
  auto near = [&](int32_t k) {
    // Points are compared in graph pixels, half a level unit each, with y counted down from the
    // top: a value of 64 lies at (255 - 64) / 2 = 95. Up to two pixels off still counts as a hit.
    return std::abs(x - p[2 * k] / 2) <= 2 && std::abs(y - (255 - p[2 * k + 1]) / 2) <= 2;
  };
  // The second point is tried first, so it is the one taken when both lie under the mouse.
  const int32_t point = near(1) ? 2 : near(0) ? 1 : 0;
  if (point == 0) return;
  curves.dragpoint = point;
  int32_t lastx = mousex, lasty = mousey;
  // Keys pressed during the drag are read and dropped, so none is left over to act on the dialog
  // afterwards.
  while (mousebuttons[0] != 0 && quitrequested == 0 && curves.window != 0) {
    PumpAdjustPreview();
    while (KeyPending()) ReadKey();
    if (mousex != lastx || mousey != lasty) {
      int32_t* q = &p[2 * (point - 1)];
      // The point moves by the mouse's steps, not to its position, so it does not jump when
      // grabbed off centre. A pixel is two levels: three pixels to the right add 6 to x.
      q[0] = std::clamp(q[0] + 2 * (mousex - lastx), 0, 255);
      q[1] = std::clamp(q[1] - 2 * (mousey - lasty), 0, 255);
      lastx = mousex, lasty = mousey;
      BuildCurveTables(curvepoints, curves.tables);
      RedrawCurves();
    }
  }
  curves.dragpoint = 0;
}

// The channel menu is freed after the window whose option list uses it. curvepoints and
// curves.tables are left alone for apply_adjust_curves.
void ReleaseCurvesDialog() {
  if (curves.window != 0) CloseWindow(curves.window);
  curves.window = 0;
  FreeMenu(curveschannelmenu);
}

void LevelsCommand(int32_t argument) { image_adjust_levels(AdjustTargetImage(argument), false); }
void CurvesCommand(int32_t argument) { image_adjust_curves(AdjustTargetImage(argument), false); }
bool RasterLayer(int32_t argument) {
  const int32_t image = AdjustTargetImage(argument);
  return HasAdjustableLayer(image);
}

// The dialogs as editors of an adjustment layer's effect: they start from
// its parameters and write them back on every pass; true when kept (OK).
bool kept = false;
// The dialogs edit the image's current layer, so the given layer is made current first, and it is
// not switched back here. kept is cleared before the dialog and read after it, which works because
// open returns once the dialog has ended. A dialog that does not open counts as not kept.
bool ConfigureOn(int32_t image, int32_t layer, void (*open)(int32_t, bool)) {
  if (image < 1 || image > maximages || !images[image].inuse) return false;
  timage& img = images[image];
  if (layer < 1 || layer > img.layercount) return false;
  img.currentlayer = layer;
  kept = false;
  open(image, false);
  return kept;
}
bool ConfigureLevels(int32_t image, int32_t layer, int32_t) {
  return ConfigureOn(image, layer, image_adjust_levels);
}
bool ConfigureCurves(int32_t image, int32_t layer, int32_t) {
  return ConfigureOn(image, layer, image_adjust_curves);
}

const tcommand levelscommands[] = {
    {"image_adjust_levels", LevelsCommand, RasterLayer},
    {"image_adjust_curves", CurvesCommand, RasterLayer},
};

}  // namespace

// ---- Levels ----

void OrderLevelsHandles(tlevels& l) {
  // Everything is clamped before the pairs are compared, so white is at least 0 and black can end
  // up no lower than -1 below. Callers rely on white being above black, since they divide by the
  // difference.
  l.channel = std::clamp(l.channel, 1, 4);
  l.inputblack = std::clamp(l.inputblack, 0, 255);
  l.inputwhite = std::clamp(l.inputwhite, 0, 255);
  l.outputblack = std::clamp(l.outputblack, 0, 255);
  l.outputwhite = std::clamp(l.outputwhite, 0, 255);
  // The negated comparison is also true for NaN, which a plain test for less than 0 would let
  // through.
  if (!(l.grey >= 0.0f)) l.grey = 0.0f;  // NaN too
  l.grey = std::min(l.grey, 2.0f);
  for (auto [b, w] :
       {std::pair{&l.inputblack, &l.inputwhite}, std::pair{&l.outputblack, &l.outputwhite}}) {
    // White holds its place and black gives way: 200 and 100 become 99 and 100.
    if (*b >= *w) *b = *w - 1;
    // Reached when white is 0: black became -1, and raising both gives 0 and 1.
    if (*b < 0) ++*b, ++*w;
  }
}

// Works on an ordered copy, so the caller's settings are untouched and the divisions below cannot
// be by zero. Levels are clamped to the input pair, stretched onto the output pair, then bent by
// the grey exponent.
void ComputeLevelsTable(const tlevels& settings, uint8_t table[256]) {
  tlevels l = settings;
  OrderLevelsHandles(l);
  const float sin = 255.0f / float(l.inputwhite - l.inputblack);
  const float sout = 255.0f / float(l.outputwhite - l.outputblack);
  // This comes to the output range over the input range. With input 50 to 200 and output 0 to 255
  // it is 1.7, so level 100 becomes 50 x 1.7 = 85; grey 2 then lifts that to 147.
  const float ratio = sin / sout;
  const bool power = l.grey != 1.0f;
  // Grey 0 has no reciprocal, so it gets a fixed small exponent.
  const float e = l.grey == 0.0f ? 0.0001f : 1.0f / l.grey;
  for (int32_t i = 0; i < 256; ++i) {
    const int32_t v = std::clamp(i, l.inputblack, l.inputwhite) - l.inputblack;
    const int32_t m = RoundFloat(float(v) * ratio + float(l.outputblack));
    table[i] = uint8_t(power ? GreyPower(m, 255.0f, e) : m);
  }
}

// For 8-bit layouts the result comes from the table and the settings only choose the channels, so
// the table must have been built from the same settings. The deeper layouts ignore the table.
// Channels past the layout's colours are not touched.
void LevelsMapRow(const tlevels& settings, const uint8_t table[256], int32_t layout, uint8_t* row,
                  int32_t count) {
  if (layout < 0 || layout >= pixellayoutcount || row == nullptr || count <= 0) return;
  tlevels l = settings;
  OrderLevelsHandles(l);
  const tpixellayout& pl = pixellayouts[layout];
  const int32_t ps = pl.pixelsize;
  // Grey has one channel, mapped whatever the choice.
  int32_t first = 0, last = pl.colours - 1;
  // Channels 2 to 4 become the single index 0 to 2.
  if (l.channel >= 2 && pl.colours > 1) first = last = l.channel - 2;
  if (pl.channelsize == 1) {
    MapChannelsByTable(table, row, count, ps, first, last);
    return;
  }
  if (pl.channelsize == 2) {
    // 257 carries an 8-bit level to 16 bits, as 255 x 257 = 65535. Input 50 to 200 becomes 12850
    // to 51400, and a value of 25700 gives 12850 x 1.7 = 21845, which is 85 x 257, in step with
    // the 8-bit table.
    const float sin = 65535.0f / float((l.inputwhite - l.inputblack) * 257);
    const float sout = 65535.0f / float((l.outputwhite - l.outputblack) * 257);
    const float ratio = sin / sout;
    const bool power = l.grey != 1.0f;
    const float e = l.grey == 0.0f ? 0.0001f : 1.0f / l.grey;
    const int32_t lo = l.inputblack * 257, hi = l.inputwhite * 257, ob = l.outputblack * 257;
    for (int32_t i = 0; i < count; ++i) {
      uint8_t* p = row + size_t(i) * ps;
      for (int32_t c = first; c <= last; ++c) {
        uint16_t v;
        // Copying through a variable reads and writes the byte row without assuming that it is
        // aligned for wider types.
        std::memcpy(&v, p + 2 * c, 2);
        const int32_t x = std::clamp(int32_t(v), lo, hi);
        int32_t m = RoundFloat(float(ob) + ratio * float(x - lo));
        if (power) m = GreyPower(m, 65535.0f, e);
        // Held to the range before narrowing, since a value past 65535 would wrap round to a dark
        // one.
        v = uint16_t(std::clamp(m, 0, 65535));
        std::memcpy(p + 2 * c, &v, 2);
      }
    }
    return;
  }
  // Floating point: no upper clamp and no grey value.
  const float sin = 255.0f / float(l.inputwhite - l.inputblack);
  const float sout = 255.0f / float(l.outputwhite - l.outputblack);
  const float ratio = sin / sout;
  const float lo = float(l.inputblack) / 255.0f, ob = float(l.outputblack) / 255.0f;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* p = row + size_t(i) * ps;
    for (int32_t c = first; c <= last; ++c) {
      float v;
      std::memcpy(&v, p + 4 * c, 4);
      // Values below input black come out as output black. Those above white go on along the same
      // line, so with the default settings 2.0 stays 2.0.
      v = ratio * (std::max(v, lo) - lo) + ob;
      std::memcpy(p + 4 * c, &v, 4);
    }
  }
}

// The preview's setup, also run once more on OK. It orders the live settings, builds the table
// and, on a Levels adjustment layer, stores both, so that reopening the layer finds the same
// values.
void BuildLevelsTable(int32_t image, int32_t layer) {
  OrderLevelsHandles(levels);
  ComputeLevelsTable(levels, levels.table);
  if (!AdjustmentOf(image, layer, fxlevels)) return;
  for (int32_t i = 0; i < 256; ++i) SetParam(image, layer, i + 1, levels.table[i]);
  SetParam(image, layer, levelsparaminputblack, levels.inputblack);
  SetParam(image, layer, levelsparaminputwhite, levels.inputwhite);
  SetParam(image, layer, levelsparamoutputblack, levels.outputblack);
  SetParam(image, layer, levelsparamoutputwhite, levels.outputwhite);
  int32_t bits = 0;
  // Parameters are integers, so grey is stored as its bit pattern, not rounded.
  // image_adjust_levels reads it back the same way, and the two must stay matched.
  std::memcpy(&bits, &levels.grey, 4);
  SetParam(image, layer, levelsparamgrey, bits);
  SetParam(image, layer, levelsparamchannel, levels.channel);
}

namespace {
// The callback captures nothing and reads the global settings and table, so BuildLevelsTable must
// have run before any row is mapped.
void LevelsRowAny(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2) {
  MapAdjustRow(image, layer, x1, y, x2, [](int32_t layout, uint8_t* row, int32_t count) {
    LevelsMapRow(levels, levels.table, layout, row, count);
  });
}
}  // namespace

void LevelsRow8(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2) {
  LevelsRowAny(image, layer, x1, y, x2);
}
void LevelsRowDeep(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2) {
  LevelsRowAny(image, layer, x1, y, x2);
}

// Opens the dialog and stays in it until it ends; ConfigureOn depends on that. All settings start
// from their defaults unless the current layer is a Levels adjustment layer.
void image_adjust_levels(int32_t image, bool newlayer) {
  if (levels.window != 0 || !HasAdjustableLayer(image)) return;
  levels = tlevels{};
  levels.image = image;
  levels.newlayer = newlayer ? 1 : 0;
  timage& img = images[image];
  const int32_t layer = img.currentlayer;
  if (AdjustmentOf(image, layer, fxlevels)) {
    // Values of a file: held to their ranges before they index anything.
    levels.inputblack = Param(image, layer, levelsparaminputblack);
    levels.inputwhite = Param(image, layer, levelsparaminputwhite);
    levels.outputblack = Param(image, layer, levelsparamoutputblack);
    levels.outputwhite = Param(image, layer, levelsparamoutputwhite);
    const int32_t bits = Param(image, layer, levelsparamgrey);
    std::memcpy(&levels.grey, &bits, 4);
    levels.channel = Param(image, layer, levelsparamchannel);
    OrderLevelsHandles(levels);
  }
  // The dialog still works without a histogram: if none could be allocated, drawslider leaves out
  // the bars.
  MemAlloc(levels.histogram, int64_t(sizeof(thistogram)));
  if (levels.histogram != nullptr) {
    thistogram& h = *levels.histogram;
    histogram_create(image, h);
    for (int32_t c = 0; c < 4; ++c) {
      // Scales the highest count to roughly the graph's height. A maximum of 1000 gives s = 10, so
      // a count of 500 is drawn 50 pixels high. The lower bound of 1 avoids dividing by zero for
      // maxima under 96.
      const int32_t s = std::max(1, h.maxima[c] / 96);
      for (int32_t i = 0; i < histogramlevels; ++i) h.scaled[c][i] = h.counts[c][i] / s;
    }
  }
  ComputeLevelsTable(levels, levels.table);
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(300, 280, x1, y1, x2, y2);
  levels.window = OpenWindow(x1, y1, x2, y2, "Adjust levels", wfmodal | wfclose);
  if (levels.window == 0) {
    ReleaseLevelsDialog();
    return;
  }
  // Closing the window by its own button takes the same path as Cancel, so the preview is ended
  // and a new layer is undone there too.
  windows[levels.window].closeproc = cancel_adjust_levels;
  BeginControls();
  AddLabel(55, 14, "Channel:", 0, labelright);
  AddOptionList(60, 10, 220, 27, levelschannelmenu, &levels.channel);
  AddProcButton(224, 10, 284, 27, "OK", apply_adjust_levels, 0);
  AddProcButton(224, 30, 284, 47, "Cancel", cancel_adjust_levels, 0);
  AddDrawArea(15, 50, 274, 150, drawslider);
  AddDrawArea(17, 151, 272, 158, DrawLevelsHandles);
  AddClickArea(17, 150, 272, 158, InputHandleDrag);
  // The ramps span the histogram, a level under its column (left + 2 + v);
  // their labels stand left of the point buttons and the output fields.
  AddLabel(15, 169, "Input", 0, 0);
  AddDrawArea(15, 186, 274, 196, DrawInputRamp);
  AddLabel(15, 209, "Output", 0, 0);
  AddDrawArea(15, 226, 274, 236, DrawOutputRamp);
  AddDrawArea(17, 241, 272, 248, DrawOutputHandles);
  AddClickArea(17, 240, 272, 248, OutputHandleDrag);
  const char* hints[3] = {"Black point", "Grey point", "White point"};
  for (int32_t i = 0; i < 3; ++i) {
    // The 22 pixel step matches the marks that drawslider paints at left + 69, 91 and 113; move
    // both together.
    const int32_t bx = 77 + 22 * i;
    AddButton(bx, 165, bx + 17, 182, "", 0);
    AddHint(bx, 165, bx + 17, 182, hints[i]);
  }
  AddIntField(148, 165, 188, 182, &levels.inputblack, 0, 255, 0);
  AddFloatField(191, 165, 231, 182, &levels.grey, 0.0f, 2.0f, 2, 0);
  AddIntField(234, 165, 274, 182, &levels.inputwhite, 0, 255, 0);
  AddIntField(191, 205, 231, 222, &levels.outputblack, 0, 255, 0);
  AddIntField(234, 205, 274, 222, &levels.outputwhite, 0, 255, 0);
  EndControls(levels.window);
  RestoreWindow(levels.window);
  DrawWindow(levels.window);
  const bool deep = img.channelsize != 1;
  StartAdjustPreview(image, deep ? LevelsRowDeep : LevelsRow8, BuildLevelsTable, levels.window);
  // Each setting that shapes the result is registered with its type, grey being the one float.
  WatchPreviewValue(&levels.channel, watchinteger);
  WatchPreviewValue(&levels.inputblack, watchinteger);
  WatchPreviewValue(&levels.inputwhite, watchinteger);
  WatchPreviewValue(&levels.grey, watchfloat);
  WatchPreviewValue(&levels.outputblack, watchinteger);
  WatchPreviewValue(&levels.outputwhite, watchinteger);
  RunAdjustPreviewDialog(levels.window);
}

// Closes the dialog and ends the preview before the real change is made. The layer is checked
// again, because it is looked up afresh here and not remembered from the opening.
void apply_adjust_levels() {
  const int32_t image = levels.image;
  ReleaseLevelsDialog();
  EndAdjustPreview(false);
  if (!HasAdjustableLayer(image)) return;
  // The table of the values as they stand (a value typed after the last
  // pass included).
  BuildLevelsTable(image, images[image].currentlayer);
  const bool deep = images[image].channelsize != 1;
  kept = true;
  ApplyAdjustment(image, deep ? LevelsRowDeep : LevelsRow8, r_levels_undo, r_levels_progress,
                  false);
}

void cancel_adjust_levels() {
  const int32_t image = levels.image;
  const bool newlayer = levels.newlayer != 0;
  ReleaseLevelsDialog();
  EndAdjustPreview(true);
  // The layer was made in a step of its own just before the dialog opened, so undoing the last
  // step removes it. This comes after the preview has ended.
  if (newlayer && image >= 1 && image <= maximages && images[image].inuse) UndoLastStep(image);
}

// ---- Curves ----

void BuildCurveTables(const int32_t points[4][4], uint8_t tables[4][256]) {
  for (int32_t c = 0; c < 4; ++c) {
    int32_t p[4];
    for (int32_t k = 0; k < 4; ++k) p[k] = std::clamp(points[c][k], 0, 255);
    // The table starts as the identity, so an entry that BuildCurveTable leaves unwritten maps to
    // itself.
    for (int32_t i = 0; i < 256; ++i) tables[c][i] = uint8_t(i);
    BuildCurveTable(0, 0, p[0], p[1], p[2], p[3], 255, 255, tables[c]);
  }
}

namespace {
// Interpolates between two table entries 257 apart. For 1000 the index is 3 and the remainder 229;
// with an identity table that gives 771 + 229 = 1000. At 65535 the index is 255 with remainder 0,
// and the next index is held at 255 to stay in the table.
uint16_t Curve16(const uint8_t* table, uint16_t v) {
  const int32_t i = v / 257, frac = v % 257;
  const int32_t next = table[std::min(i + 1, 255)];
  return uint16_t(std::clamp(table[i] * 257 + (next - table[i]) * frac, 0, 65535));
}
float CurveFloat(const uint8_t* table, float v) {
  // NaN (a file's, or the 0xFF bytes read outside a layer) counts as 0: it
  // must never index the table.
  const float x = (v > 0.0f ? std::min(v, 1.0f) : 0.0f) * 255.0f;
  // For 0.5, x is 127.5, so the result lies halfway between entries 127 and 128. Values above 1
  // were cut to 1, unlike in LevelsMapRow, because the table ends there.
  const int32_t i = std::min(int32_t(x), 255);
  const float frac = x - float(i);
  const float next = table[std::min(i + 1, 255)];
  return (float(table[i]) + (next - float(table[i])) * frac) / 255.0f;
}
}  // namespace

// The order matters: the all-channels curve works on the output of the channel's own curve. If
// red's curve turns 100 into 120 and the common one turns 120 into 130, the pixel gets 130.
void CurvesMapRow(const uint8_t tables[4][256], int32_t layout, uint8_t* row, int32_t count) {
  if (layout < 0 || layout >= pixellayoutcount || row == nullptr || count <= 0) return;
  const tpixellayout& pl = pixellayouts[layout];
  const int32_t ps = pl.pixelsize;
  const uint8_t* all = tables[0];
  // Colour channel c passes its own curve first (none for grey and black ink).
  auto own = [&](int32_t c) -> const uint8_t* {
    // Table 0 is the common curve, so channel c finds its own at c + 1. A fourth colour has no
    // table, and the test on c keeps the index within the four.
    return pl.colours == 1 || c >= 3 ? nullptr : tables[c + 1];
  };
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* p = row + size_t(i) * ps;
    for (int32_t c = 0; c < pl.colours; ++c) {
      const uint8_t* t = own(c);
      if (pl.channelsize == 1) {
        p[c] = all[t ? t[p[c]] : p[c]];
      } else if (pl.channelsize == 2) {
        uint16_t v;
        std::memcpy(&v, p + 2 * c, 2);
        if (t) v = Curve16(t, v);
        v = Curve16(all, v);
        std::memcpy(p + 2 * c, &v, 2);
      } else {
        float v;
        std::memcpy(&v, p + 4 * c, 4);
        if (t) v = CurveFloat(t, v);
        v = CurveFloat(all, v);
        std::memcpy(p + 4 * c, &v, 4);
      }
    }
  }
}

void CurvesSetup(int32_t image, int32_t layer) {
  // Every channel from its points, not only the one on show: a channel the
  // user never selected keeps the curve its values describe.
  BuildCurveTables(curvepoints, curves.tables);
  if (!AdjustmentOf(image, layer, fxcurves)) return;
  // The effect has room for one table, which is that of the channel on show. The control points of
  // all four are stored below, so the other tables can be rebuilt from them.
  const int32_t c = std::clamp(curves.channel, 1, 4);
  for (int32_t i = 0; i < 256; ++i) SetParam(image, layer, i + 1, curves.tables[c - 1][i]);
  SetParam(image, layer, curvesparamchannel, c);
  // Sixteen values follow in channel order: k = 5 is the second value of the second channel,
  // stored as parameter 263. image_adjust_curves reads them with the same arithmetic.
  for (int32_t k = 0; k < 16; ++k)
    SetParam(image, layer, curvesparampoints + k, curvepoints[k / 4][k % 4]);
}

// Serves every depth, because CurvesMapRow branches on the layout's channel size; Curves therefore
// needs no separate deep procedure.
void CurvesRow8(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2) {
  MapAdjustRow(image, layer, x1, y, x2, [](int32_t layout, uint8_t* row, int32_t count) {
    CurvesMapRow(curves.tables, layout, row, count);
  });
}

void image_adjust_curves(int32_t image, bool newlayer) {
  if (curves.window != 0 || !HasAdjustableLayer(image)) return;
  curves = tcurves{};
  curves.image = image;
  curves.newlayer = newlayer ? 1 : 0;
  timage& img = images[image];
  const int32_t layer = img.currentlayer;
  if (AdjustmentOf(image, layer, fxcurves)) {
    // Values from the layer are clamped before use, as the channel picks a table and the points
    // feed the curve builder.
    curves.channel = std::clamp(Param(image, layer, curvesparamchannel), 1, 4);
    for (int32_t k = 0; k < 16; ++k)
      curvepoints[k / 4][k % 4] = std::clamp(Param(image, layer, curvesparampoints + k), 0, 255);
  }
  BuildCurveTables(curvepoints, curves.tables);
  NewMenu();
  for (const char* v : {"All channels", "Red", "Green", "Blue"}) AddMenuItem(v, 0);
  curveschannelmenu = CurrentMenu();
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(229, 197, x1, y1, x2, y2);
  curves.window = OpenWindow(x1, y1, x2, y2, "Adjust curves...", wfmodal | wfclose);
  // The menu already exists at this point, so the release procedure is needed here even though
  // there is no window to close.
  if (curves.window == 0) {
    ReleaseCurvesDialog();
    return;
  }
  windows[curves.window].closeproc = cancel_adjust_curves;
  BeginControls();
  AddLabel(47, 8, "Channel:", 0, labelright);
  AddOptionList(52, 4, 151, 21, curveschannelmenu, &curves.channel);
  AddDrawArea(3, 24, 17, 155, DrawOutputScale);
  AddDrawArea(20, 158, 151, 172, DrawInputScale);
  AddDrawArea(20, 24, 151, 155, DrawCurveGraph);
  // Exactly the 128 by 128 pixels inside the graph's frame, which is what the hit test in
  // CurvePointDrag assumes. Moving one area means moving the other.
  AddClickArea(22, 26, 149, 153, CurvePointDrag);
  AddProcButton(157, 4, 217, 21, "OK", apply_adjust_curves, 0);
  AddProcButton(157, 24, 217, 41, "Cancel", cancel_adjust_curves, 0);
  AddProcButton(157, 44, 217, 61, "Reset", reset_adjust_curves, 0);
  AddLabel(169, 78, "X:", 0, labelright);
  AddLabel(169, 98, "Y:", 0, labelright);
  AddLabel(169, 123, "X:", 0, labelright);
  AddLabel(169, 143, "Y:", 0, labelright);
  // Four pages of fields share one place, each tied to a value of curves.channel, so the fields on
  // show edit the points of the chosen channel.
  for (int32_t c = 0; c < 4; ++c) {
    BeginSubPage(0, 0, 0, 0, "", c + 1, &curves.channel, pagenoframe);
    AddIntField(174, 74, 214, 91, &curvepoints[c][0], 0, 255, 0);
    AddIntField(174, 94, 214, 111, &curvepoints[c][1], 0, 255, 0);
    AddIntField(174, 119, 214, 136, &curvepoints[c][2], 0, 255, 0);
    AddIntField(174, 139, 214, 156, &curvepoints[c][3], 0, 255, 0);
    EndSubPage();
  }
  EndControls(curves.window);
  RestoreWindow(curves.window);
  DrawWindow(curves.window);
  StartAdjustPreview(image, CurvesRow8, CurvesSetup, curves.window);
  WatchPreviewValue(&curves.channel, watchinteger);
  for (int32_t k = 0; k < 16; ++k) WatchPreviewValue(&curvepoints[k / 4][k % 4], watchinteger);
  RunAdjustPreviewDialog(curves.window);
}

void apply_adjust_curves() {
  const int32_t image = curves.image;
  ReleaseCurvesDialog();
  EndAdjustPreview(false);
  if (!HasAdjustableLayer(image)) return;
  // Rebuilds the tables from the points as they stand and stores them on an adjustment layer, so
  // the applied result matches the last values entered.
  CurvesSetup(image, images[image].currentlayer);
  kept = true;
  // Curves records its step on an adjustment layer too.
  if (CurrentLayerIsAdjustment(image)) {
    const timage& img = images[image];
    SaveState(image, img.currentlayer, 1, 0, 0, img.width - 1, img.height - 1, r_curves_undo);
  }
  ApplyAdjustment(image, CurvesRow8, r_curves_undo, r_curves_progress, true);
}

void cancel_adjust_curves() {
  const int32_t image = curves.image;
  const bool newlayer = curves.newlayer != 0;
  ReleaseCurvesDialog();
  EndAdjustPreview(true);
  if (newlayer && image >= 1 && image <= maximages && images[image].inuse) UndoLastStep(image);
}

// Resets all four channels, not just the one on show, to points on the diagonal. The tables are
// rebuilt at once so that the redrawn graph agrees with the points.
void reset_adjust_curves() {
  for (auto& p : curvepoints) p[0] = p[1] = 64, p[2] = p[3] = 192;
  BuildCurveTables(curvepoints, curves.tables);
  RedrawCurves();
}

void LevelsUnitInit() {
  // The check keeps a second call from making another menu. This must run before the Levels dialog
  // opens, as its option list takes the menu from here.
  if (levelschannelmenu == nullptr) {
    NewMenu();
    for (const char* v : {"Luminance", "Red", "Green", "Blue"}) AddMenuItem(v, 0);
    levelschannelmenu = CurrentMenu();
  }
  RegisterCommands(levelscommands);
  // These entries lead from an adjustment layer's effect kind to the dialog that edits it.
  adjustmentconfigurers[fxlevels] = ConfigureLevels;
  adjustmentconfigurers[fxcurves] = ConfigureCurves;
}

}  // namespace tobra
