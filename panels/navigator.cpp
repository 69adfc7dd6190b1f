/*
 * Builds the Navigator panel, a window with Info, Navigator, Zoom and EXIF tabs, and supplies the
 * drawing procedures that fill them. The tabs show the active image: the drawing procedures take
 * it from ActiveImage, and the pixel views read its screen composite through CompositeRow. Zoom
 * changes from the slider, the 1:1 button or the keys set NavigatorZoomStep and go through
 * ApplyNavigatorZoom to the zoom command; the preview's drawing then sets the slider back from the
 * image's real zoom. Dragging in the preview writes the image's scroll position directly.
 * NavigatorInit must run to register the commands and the hooks that share these views with the
 * tool options and redraw them as the pointer moves.
 */
#include "panels/navigator.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/lcms_adapter.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/records.h"
#include "image/render.h"
#include "image/view.h"
#include "panels/panelwindows.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "tools/infobar.h"
#include "tools/tooloptions.h"

namespace tobra {

int32_t NavigatorWindowId = 0;
// Page numbers follow the order of the tabs: 1 Info, 2 Navigator, 3 Zoom, 4 EXIF. NavigatorKeys
// and the readout hook test these numbers, so a reordered tab needs them changed too.
int32_t NavigatorPage = 1;
// Step 5 is zoom factor 0, the actual size.
int32_t NavigatorZoomStep = 5;
char NavigatorZoomText[16] = "100%";
// Screen pixels per image pixel in the zoom view; its readers hold it to 1..32.
int32_t ZoomViewFactor = 2;
// ZoomViewGrid draws black lines at 2, lightened ones at 3 and darkened ones at 4; other values
// draw none. While ZoomViewLocked is set, the view stays on the locked point below instead of
// following the pointer.
int32_t ZoomViewShowCursor = 1, ZoomViewShowFactor = 1, ZoomViewGrid = 1, ZoomViewLocked = 0;
int32_t ZoomViewLockedX = 0, ZoomViewLockedY = 0;
// Both are in screen pixels; a row of the EXIF list is 15 high.
int32_t ExifScroll = 0, ExifScrollMax = 0;

namespace {

constexpr int32_t panelflags = wfclose | wfresizable | wfminimise | wftoplayer | wfgrip;
constexpr int32_t presetcount = 16;
// A preset's text is the scale its factor draws, as every zoom label says it.
const std::array<std::string, presetcount>& PresetTexts() {
  // Built on first use and kept for the whole run, so the pointers NavigatorPresetText hands out
  // stay valid.
  static const std::array<std::string, presetcount> texts = [] {
    std::array<std::string, presetcount> t;
    for (int32_t s = 1; s <= presetcount; ++s)
      t[size_t(s - 1)] = ZoomLabel(NavigatorPresetFactor(s)) + "%";
    return t;
  }();
  return texts;
}
tshortstring zoomfield;

bool Open(int32_t window) {
  return window >= 1 && window <= maxwindows && windows[window].inuse != 0;
}

// Gives 0 when there is no usable image. A nonzero result has a width and height of at least 1,
// which the clamps to width - 1 and height - 1 in CompositeRow depend on.
int32_t ActiveImage() {
  const int32_t id = layersactiveimagehook != nullptr ? layersactiveimagehook() : 0;
  if (id < 1 || id > maximages || images[id].inuse == 0) return 0;
  if (images[id].width <= 0 || images[id].height <= 0) return 0;
  return id;
}

// Columns x1..x1+n-1 of row y of the screen composite (blue, green, red and
// a spare byte a pixel), held inside the image.
void CompositeRow(int32_t image, int32_t x1, int32_t n, int32_t y, std::vector<uint8_t>& row) {
  const timage& img = images[image];
  // The row is sized for the columns asked for and zeroed before n is cut, so a caller may index
  // all of them: those past the right edge, or a missing composite, read as black.
  row.assign(size_t(std::max(0, n)) * 4, 0);
  x1 = std::clamp(x1, 0, img.width - 1);
  n = std::min(n, img.width - x1);
  y = std::clamp(y, 0, img.height - 1);
  if (n <= 0 || img.preview == 0) return;
  // The end of the range is its last byte, not one past it: 3 columns from column 10 are bytes 40
  // to 51.
  MemoryRowRead(x1 * 4, y, (x1 + n) * 4 - 1, img.preview, row.data());
}

uint32_t PixelColour(const uint8_t* p) { return rgbtocolor(p[2], p[1], p[0]); }

// The preview's rectangle in the area: the divisor and its corner.
struct tpreview {
  int32_t d, left, top, width, height;
};
// Centres the reduced image in the area. 640 x 480 in a 140 x 100 area gets divisor 5, so 128 x 96
// with its corner at x1 + 6, y1 + 2. A very thin image can come out with a width or height of 0,
// which the drawing has to check.
tpreview PreviewRect(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const timage& img = images[image];
  tpreview p;
  p.d = NavigatorDivisor(image, x2 - x1 + 1, y2 - y1 + 1);
  p.width = img.width / p.d, p.height = img.height / p.d;
  p.left = (x2 - x1 + 1) / 2 + x1 - p.width / 2;
  p.top = (y2 - y1 + 1) / 2 + y1 - p.height / 2;
  return p;
}

// The preview area as the window lays it out, in screen coordinates.
bool PreviewArea(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  if (!Open(NavigatorWindowId)) return false;
  const trect c = ClientRect(NavigatorWindowId);
  // These are the offsets BuildNavigator gives the preview's draw and click areas.
  // DragNavigatorView gets no rectangle and relies on this one, so the two places must change
  // together, or the drag would miss the drawn preview.
  x1 = c.x1 + 3, y1 = c.y1 + 23, x2 = c.x2 - 53, y2 = c.y2 - 3;
  return x2 >= x1 && y2 >= y1;
}

void DrawNavigator() {
  if (Open(NavigatorWindowId)) DrawWindow(NavigatorWindowId);
}

// Moves the slider and its text to the preset that equals the image's zoom. A zoom between the
// presets, such as factor 3, matches none and leaves both as they were.
void SetSliderFromZoom(int32_t zoom) {
  for (int32_t s = 1; s <= presetcount; ++s)
    if (NavigatorPresetFactor(s) == zoom) {
      NavigatorZoomStep = s;
      std::snprintf(NavigatorZoomText, sizeof NavigatorZoomText, "%s",
                    PresetTexts()[size_t(s - 1)].c_str());
      SetShortString(zoomfield, NavigatorZoomText);
    }
}

int32_t NavigatorCursor(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t image = ActiveImage();
  if (image == 0) return 0;
  const tpreview p = PreviewRect(image, x1, y1, x2, y2);
  const bool over = x >= p.left && x < p.left + p.width && y >= p.top && y < p.top + p.height;
  return over ? cursorhand : cursorarrow;
}

void ActualSize() {
  const int32_t image = ActiveImage();
  if (image == 0) return;
  NavigatorZoomStep = 5;
  ApplyNavigatorZoom();
}

void ZoomViewMenu(int32_t, int32_t) {
  NewMenu();
  AddCheckItem("Show cursor", ZoomViewShowCursor != 0, 0);
  AddCheckItem("Display zoom", ZoomViewShowFactor != 0, 0);
  AddMenuItem("", miseparator);
  AddMenuItem("Actual pixels", 0);
  for (int32_t f = 2; f <= 18; f += 2) AddMenuItem(std::to_string(f * 100) + "%", 0);
  tmenu* menu = CurrentMenu();
  int32_t x, y, result = 0;
  GetMousePos(x, y);
  ExecMenu(x, y, menu, result, 0);
  FreeMenu(menu);
  // The separator counts as item 3, so the factors start at item 4. Items 5 to 13 are the even
  // factors: 5 gives 2 (200%) and 13 gives 18 (1800%).
  if (result == 1) ZoomViewShowCursor = ZoomViewShowCursor != 0 ? 0 : 1;
  else if (result == 2) ZoomViewShowFactor = ZoomViewShowFactor != 0 ? 0 : 1;
  else if (result == 4) ZoomViewFactor = 1;
  else if (result >= 5 && result <= 13) ZoomViewFactor = 2 * (result - 4);
  else return;
  DrawNavigator();
}

void NavigatorKeys(int32_t, int32_t key) {
  if (NavigatorPage == 2 && (key == -1 || key == -2)) {
    // Clamping here keeps repeated keys from running past the slider's ends; at an end the factor
    // is unchanged and ApplyNavigatorZoom does nothing.
    NavigatorZoomStep = std::clamp(NavigatorZoomStep + (key == -1 ? 1 : -1), 1, presetcount);
    ApplyNavigatorZoom();
  } else if (NavigatorPage == 4 && (key == -1 || key == -2)) {
    // One key moves the list by one 15-pixel row. The limit is the one the last drawing of the
    // list worked out.
    ExifScroll = std::clamp(ExifScroll + (key == -2 ? 15 : -15), 0, std::max(0, ExifScrollMax));
  }
  DrawNavigator();
}

void FactorLabel(int32_t x1, int32_t y1, const std::string& text) {
  // The box is as wide as the text plus a margin, and lightens what lies under it so the black
  // text stays readable over dark pixels. Callers therefore draw it after the picture.
  const int32_t w = TextWidth(text);
  DrawRect(x1 + 3, y1 + 3, x1 + w + 10, y1 + 17, rgbtocolor(0, 0, 0));
  LightenBar(x1 + 4, y1 + 4, x1 + w + 9, y1 + 16, 64);
  DrawText(x1 + 7, y1 + 6, text, rgbtocolor(0, 0, 0));
}

void BuildNavigator(bool startup) {
  // Only one navigator exists at a time: BuildNavigator raises an open one and leaves its page and
  // controls alone.
  if (Open(NavigatorWindowId)) {
    RaisePanel(NavigatorWindowId);
    return;
  }
  int32_t x1, y1, x2, y2;
  PanelRect(wmNavigatorWindow, 201, 160, false, x1, y1, x2, y2);
  NavigatorPage = 1;
  NavigatorWindowId = OpenWindow(x1, y1, x2, y2, "Navigator", panelflags);
  if (NavigatorWindowId == 0) return;
  Remember(wmNavigatorWindow, NavigatorWindowId, startup);
  FixSizes(NavigatorWindowId, 201, 100, false);
  twinrecord& w = windows[NavigatorWindowId];
  w.closeproc = CloseNavigator;
  w.keyproc = NavigatorKeys;
  SetShortString(zoomfield, NavigatorZoomText);
  // The controls that follow a tab belong to its page. All of them must be added before
  // EndControls ties them to the window, and the first drawing comes after that.
  BeginControls();
  AddTab("Info", &NavigatorPage);
  AddDrawArea(5, 25, -5, -5, DrawNavigatorInfo);
  AddTab("Navigator", &NavigatorPage);
  AddDrawArea(3, 23, -53, -3, DrawNavigatorPreview);
  AddClickArea(3, 23, -53, -3, DragNavigatorView);
  AddCursorProcArea(3, 23, -53, -3, NavigatorCursor, 0);
  AddIntSliderProc(
      -45, -6, -55, &NavigatorZoomStep, 1, presetcount,
      [](int32_t flag) {
        // Calls with another flag change only the step, not the image's zoom.
        if (flag == 0) ApplyNavigatorZoom();
      },
      0);
  AddProcButton(-48, -40, -3, -23, "1:1", ActualSize, 0);
  AddEditField(-48, -20, -3, -3, &zoomfield, editshortstring | editnoframe);
  AddTab("Zoom", &NavigatorPage);
  AddProcButton(
      -13, 2, -1, 14, "", [] { ZoomViewMenu(0, 0); }, 0);
  AddDrawArea(2, 22, -3, -3, DrawZoomView);
  AddTab("EXIF", &NavigatorPage);
  AddDrawArea(3, 23, -20, -3, DrawExifList);
  AddScrollBar(-16, 23, -3, -3, &ExifScroll, 0, &ExifScrollMax);
  EndControls(NavigatorWindowId);
  DrawWindowBuffered(NavigatorWindowId);
}

const tcommand navigatorcommands[] = {
    {"opennavigator", [](int32_t) { opennavigator(); }, nullptr},
    {"ToggleNavigator",
     [](int32_t) {
       if (Open(NavigatorWindowId)) CloseNavigator();
       else opennavigator();
     },
     nullptr},
};

}  // namespace

// Maps a step to the image's zoom factor: negative reduces, 0 is actual size, positive enlarges.
// Step 1 gives -8 (1:8), step 5 gives 0 and step 16 gives 22 (2200%). A step out of range also
// gives 0, the same as step 5.
int32_t NavigatorPresetFactor(int32_t step) {
  return step >= 1 && step <= presetcount ? 2 * (step - 5) : 0;
}
const char* NavigatorPresetText(int32_t step) {
  return step >= 1 && step <= presetcount ? PresetTexts()[size_t(step - 1)].c_str() : "";
}

void opennavigator() { BuildNavigator(false); }
void ReopenNavigator() { BuildNavigator(true); }
void CloseNavigator() { Forget(wmNavigatorWindow, NavigatorWindowId); }

void ApplyNavigatorZoom() {
  const int32_t image = ActiveImage();
  if (image == 0) return;
  const int32_t factor = NavigatorPresetFactor(std::clamp(NavigatorZoomStep, 1, presetcount));
  // Without this check, an unchanged step would run the zoom command and redraw for nothing.
  if (factor == images[image].zoom) return;
  // The zoom command's request: this factor at the view's middle.
  constexpr int32_t atcentre = 2;
  // The mode and the factor are joined by adding, not by or-ing bits, as the factor may be
  // negative: mode 2 with factor -8 gives 131072 - 8 = 131064.
  RunCommand("SetImageZoom", atcentre * 65536 + factor);
  DrawNavigator();
}

// Finds the smallest whole divisor at which both sides fit, so small images are never enlarged.
// For 640 x 480 in 140 x 100, divisor 4 gives a width of 160, too wide, and 5 gives 128 x 96,
// which fits.
int32_t NavigatorDivisor(int32_t image, int32_t width, int32_t height) {
  const timage& img = images[image];
  // An empty area has to leave early: no divisor brings a side below zero, so the loop would not
  // end for a negative width or height.
  if (width <= 0 || height <= 0) return std::max(img.width, img.height);
  int32_t d = 1;
  while (img.width / d > width || img.height / d > height) ++d;
  return d;
}

void DrawNavigatorPreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t image = ActiveImage();
  // Done on every draw, so the slider also follows zoom changes made outside this panel.
  SetSliderFromZoom(image != 0 ? images[image].zoom : 0);
  if (image == 0) return;
  const timage& img = images[image];
  const tpreview p = PreviewRect(image, x1, y1, x2, y2);
  if (p.width <= 0 || p.height <= 0) return;
  DrawSunkenBevel(p.left - 1, p.top - 1, p.left + p.width, p.top + p.height);
  std::vector<uint8_t> row;
  for (int32_t j = 0; j < p.height; ++j) {
    // The reduction takes every d-th pixel of every d-th row without averaging.
    CompositeRow(image, 0, img.width, j * p.d, row);
    for (int32_t i = 0; i < p.width; ++i)
      putpixel(p.left + i, p.top + j, PixelColour(&row[size_t(i) * p.d * 4]));
  }
  // An image whose window is not open still gets its preview, just without the marked view.
  if (!Open(img.window)) return;
  const twinrecord& w = windows[img.window];
  int32_t vw = w.viewx2 - w.viewx1 + 1, vh = w.viewy2 - w.viewy1 + 1;
  int32_t sx = img.scrollx, sy = img.scrolly;
  // Turns window pixels into image pixels by the zoom, then into preview pixels by the divisor. A
  // view 600 wide at factor 2 covers 300 image pixels, 60 at divisor 5; at factor -4 it covers
  // 2400, so 480.
  auto scale = [&](int32_t& v) {
    if (img.zoom < 0) v *= -img.zoom;
    else if (img.zoom > 0) v /= img.zoom;
    v /= p.d;
  };
  scale(vw), scale(vh), scale(sx), scale(sy);
  int32_t rx1 = p.left + sx, ry1 = p.top + sy, rx2 = rx1 + vw - 1, ry2 = ry1 + vh - 1;
  // The window can show more than the image, so the marked view is cut to the preview before the
  // bars are placed around it.
  rx1 = std::max(rx1, p.left), ry1 = std::max(ry1, p.top);
  rx2 = std::min(rx2, p.left + p.width - 1), ry2 = std::min(ry2, p.top + p.height - 1);
  if (rx2 <= rx1 || ry2 <= ry1) return;
  const int32_t px2 = p.left + p.width - 1, py2 = p.top + p.height - 1;
  // The upper and lower bars take the full width and the side bars only the rows between them, so
  // no pixel is darkened twice at the corners.
  DarkenBar(p.left, p.top, px2, ry1 - 1, 64);
  DarkenBar(p.left, ry2 + 1, px2, py2, 64);
  DarkenBar(p.left, ry1, rx1 - 1, ry2, 64);
  DarkenBar(rx2 + 1, ry1, px2, ry2, 64);
  LightenHLine(rx1, rx2, ry1, 64);
  LightenVLine(rx1, ry1 + 1, ry2, 64);
}

void DragNavigatorView(int32_t, int32_t) {
  const int32_t image = ActiveImage();
  int32_t x1, y1, x2, y2;
  if (image == 0 || !PreviewArea(x1, y1, x2, y2)) return;
  const tpreview p = PreviewRect(image, x1, y1, x2, y2);
  int32_t mx, my;
  GetMousePos(mx, my);
  // A drag starts only on the preview itself, not in the empty margin of the area.
  if (mx < p.left || mx >= p.left + p.width || my < p.top || my >= p.top + p.height) return;
  SetMouseCursor(cursorhand);
  // A press released at once still moves by the pointer's way.
  do {
    // The drag runs its own loop until the button is up or the program quits, so messages must be
    // handled here for the pointer and button to be noticed.
    processmessages();
    int32_t nx, ny;
    GetMousePos(nx, ny);
    // In a do-while loop, continue goes on to the condition, so a pointer at rest still ends the
    // drag when the button is released.
    if (nx == mx && ny == my) continue;
    timage& img = images[image];
    // Preview pixels become image pixels by the divisor, then scroll units by the zoom, the
    // reverse of the preview's scaling. With divisor 5, a move of 3 is 15 image pixels: a scroll
    // of 30 at factor 2, and 3 at factor -4.
    int32_t ax = p.d * (nx - mx), ay = p.d * (ny - my);
    if (img.zoom > 0) ax *= img.zoom, ay *= img.zoom;
    else if (img.zoom < 0) ax /= -img.zoom, ay /= -img.zoom;
    // The inner maximum keeps the clamp's bounds in order when the whole image fits and there is
    // nothing to scroll.
    img.scrollx = std::clamp(img.scrollx + ax, 0, std::max(0, img.maxscrollx));
    img.scrolly = std::clamp(img.scrolly + ay, 0, std::max(0, img.maxscrolly));
    if (Open(img.window)) DrawWindowClient(img.window);
    DrawNavigator();
    // Each move is measured from the last pointer position, so after running into an edge the view
    // moves as soon as the pointer turns back.
    mx = nx, my = ny;
  } while (MouseButton(1) && !quitrequested);
}

void DrawNavigatorInfo(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const uint32_t text = rgbtocolor(0, 0, 0);
  PushClip(x1, y1, x2, y2);
  DrawTextRight(x1 + 30, y1, "X:", text);
  DrawTextRight(x1 + 30, y1 + 12, "Y:", text);
  DrawTextRight(x1 + 120, y1, "W:", text);
  DrawTextRight(x1 + 120, y1 + 12, "H:", text);
  if (readoutmode == readoutpositionsize && readoutx >= 0) {
    DrawText(x1 + 35, y1, std::to_string(readoutx) + " px", text);
    DrawText(x1 + 35, y1 + 12, std::to_string(readouty) + " px", text);
    if (readoutwidth > 0 || readoutheight > 0) {
      DrawText(x1 + 125, y1, std::to_string(readoutwidth) + " px", text);
      DrawText(x1 + 125, y1 + 12, std::to_string(readoutheight) + " px", text);
    }
  }
  int32_t y = y1 + 26;
  DarkenHLine(x1 + 3, x2 - 3, y, 15);
  LightenHLine(x1 + 3, x2 - 3, y + 1, 15);
  y += 6;
  const int32_t image = ActiveImage();
  // The readout may lie outside the active image. CompositeRow would clamp it to an edge pixel, so
  // without this test a colour would be shown for a point not on the image.
  if (image != 0 && readoutx >= 0 && readoutx < images[image].width && readouty >= 0 &&
      readouty < images[image].height) {
    std::vector<uint8_t> row;
    CompositeRow(image, readoutx, 1, readouty, row);
    const int32_t r = row[2], g = row[1], b = row[0];
    static constexpr const char* names[3] = {"R:", "G:", "B:"};
    const int32_t values[3] = {r, g, b};
    for (int32_t k = 0; k < 3; ++k) {
      DrawTextRight(x1 + 30, y + 12 * k, names[k], text);
      DrawText(x1 + 35, y + 12 * k, std::to_string(values[k]), text);
    }
    uint8_t l, a, bb;
    if (RgbToLabPixel(uint8_t(r), uint8_t(g), uint8_t(b), l, a, bb)) {
      static constexpr const char* labs[3] = {"L:", "a:", "b:"};
      // The bytes are scaled to the usual Lab ranges: lightness 0..255 to 0..100, and a and b
      // shifted so that 128 is neutral. Bytes 128, 138, 118 show as 50, 10, -10.
      const int32_t lab[3] = {RoundFloat(l / 2.55f), a - 128, bb - 128};
      for (int32_t k = 0; k < 3; ++k) {
        DrawTextRight(x1 + 120, y + 12 * k, labs[k], text);
        DrawText(x1 + 125, y + 12 * k, std::to_string(lab[k]), text);
      }
    }
  }
  PopClip();
}

// Chooses the block of image pixels around the pointer or locked point. It also pulls x2 and y2 in
// when the image is smaller than the area, so the caller must draw its frame with the changed
// values. False means there is nothing to show, such as a point outside the image.
bool ZoomViewSource(int32_t image, int32_t x1, int32_t y1, int32_t& x2, int32_t& y2, int32_t& sx,
                    int32_t& sy, int32_t& columns, int32_t& rows) {
  const timage& img = images[image];
  int32_t x = readoutx, y = readouty;
  if (ZoomViewLocked != 0) x = ZoomViewLockedX, y = ZoomViewLockedY;
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return false;
  const int32_t f = std::clamp(ZoomViewFactor, 1, 32);
  // The extra column fills the part of a block left over at the right edge.
  columns = (x2 - x1 + 1) / f + 1;
  while (columns > img.width && x2 - f >= x1) x2 -= f, columns = (x2 - x1 + 1) / f + 1;
  rows = (y2 - y1 + 1) / f;
  while (rows > img.height && y2 - f >= y1) y2 -= f, rows = (y2 - y1 + 1) / f;
  // The surplus this may add is cut to the image below and to the area by the caller's clip.
  if (f % 2 != 0) ++columns, ++rows;
  // Near the right and bottom edges the view ends with the last column and
  // row on its last screen pixels, and no read runs past them.
  const int32_t shownx = (x2 - x1 + f) / f, showny = (y2 - y1 + f) / f;
  // Centres the point unless that would pass an edge. With an area 101 wide at factor 4, 26
  // columns are shown: in a 640-wide image, x = 300 starts at 287, but x = 630 starts at 614
  // instead of 617, ending on column 639.
  sx = std::clamp(x - columns / 2, 0, std::max(0, img.width - shownx));
  sy = std::clamp(y - rows / 2, 0, std::max(0, img.height - showny));
  columns = std::min(columns, img.width - sx), rows = std::min(rows, img.height - sy);
  return columns > 0 && rows > 0;
}

void DrawZoomView(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t image = ActiveImage();
  // Before the first rendering the composite holds no finished picture to magnify.
  if (image == 0 || renderareas[image].renderedonce == 0) return;
  x1 += 2, y1 += 2, x2 -= 2, y2 -= 2;
  int32_t sx, sy, columns, rows;
  if (x2 < x1 || y2 < y1 || !ZoomViewSource(image, x1, y1, x2, y2, sx, sy, columns, rows)) return;
  const int32_t f = std::clamp(ZoomViewFactor, 1, 32);
  // Drawn only after ZoomViewSource, which may have shrunk the rectangle.
  DrawEditFrame(x1 - 2, y1 - 2, x2 + 2, y2 + 2);
  PushClip(x1, y1, x2, y2);
  std::vector<uint8_t> row;
  // Runs one row past the count, which was rounded down: an area 50 high at factor 4 has 12 full
  // rows, and row 12 fills the last 2 pixels. The clip cuts the rest.
  for (int32_t i = 0; i <= rows && sy + i < images[image].height; ++i) {
    CompositeRow(image, sx, columns, sy + i, row);
    for (int32_t c = 0; c < columns; ++c)
      bar(x1 + c * f, y1 + i * f, x1 + c * f + f - 1, y1 + i * f + f - 1,
          PixelColour(&row[size_t(c) * 4]));
  }
  // At factors 1 and 2 the lines would cover at least half of the pixels. Each line lies on the
  // last screen column or row of its block.
  if (f > 2 && ZoomViewGrid >= 2 && ZoomViewGrid <= 4) {
    for (int32_t k = 0; k <= rows; ++k) {
      const int32_t y = y1 + f - 1 + k * f;
      if (ZoomViewGrid == 2) hline(x1, x2, y, rgbtocolor(0, 0, 0));
      else if (ZoomViewGrid == 3) LightenHLine(x1, x2, y, 15);
      else DarkenHLine(x1, x2, y, 15);
    }
    for (int32_t k = 0; k <= columns; ++k) {
      const int32_t x = x1 + f - 1 + k * f;
      if (ZoomViewGrid == 2) vline(x, y1, y2, rgbtocolor(0, 0, 0));
      else if (ZoomViewGrid == 3) LightenVLine(x, y1, y2, 15);
      else DarkenVLine(x, y1, y2, 15);
    }
  }
  if (ZoomViewShowFactor != 0) FactorLabel(x1, y1, std::to_string(f) + ":1");
  if (ZoomViewShowCursor != 0 && ZoomViewLocked == 0) {
    // The middle of the pointer's block: with readoutx 300, sx 287 and factor 4, cx is 13 * 4 + 2
    // = 54 right of x1. The four strokes start 3 pixels out, leaving the centre uncovered.
    const int32_t cx = (readoutx - sx) * f + x1 + f / 2, cy = (readouty - sy) * f + y1 + f / 2;
    DrawInvertedLine(cx - 6, cy, cx - 3, cy, 0);
    DrawInvertedLine(cx + 3, cy, cx + 6, cy, 0);
    DrawInvertedLine(cx, cy - 6, cx, cy - 3, 0);
    DrawInvertedLine(cx, cy + 3, cx, cy + 6, 0);
  }
  PopClip();
}

void DrawExifList(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t image = ActiveImage();
  const texif* exif = image != 0 ? images[image].exif : nullptr;
  if (exif == nullptr || exif->count <= 0 || exif->tags == nullptr) {
    // Clears the range left by an earlier image, so the scroll bar has nothing to scroll.
    ExifScrollMax = 0;
    return;
  }
  DrawEditFrame(x1, y1, x2, y2);
  x1 += 2, y1 += 2, x2 -= 2, y2 -= 2;
  PushClip(x1, y1, x2, y2);
  ExifScrollMax = std::max(0, exif->count * 15 + y1 - y2 + 1);
  // The position may come from a longer list or a smaller window, so it is brought back into range
  // before the rows are placed.
  ExifScroll = std::clamp(ExifScroll, 0, ExifScrollMax);
  const uint32_t text = rgbtocolor(0, 0, 0);
  for (int32_t k = 1; k <= exif->count; ++k) {
    const int32_t y = y1 - ExifScroll + 15 * (k - 1);
    // Only rows that touch the visible part are built and drawn.
    if (y < y1 - 15 || y > y2) continue;
    const texiftag& t = exif->tags[k - 1];
    // Stripes go by the row's number in the list, not its place on screen, so they scroll along
    // with the text.
    if (k % 2 == 0) DarkenBar(x1, y, x2, y + 14, 15);
    std::string name;
    // The name is cut to 85 pixels so it ends before the value column at 95. The stored length is
    // capped at 31 characters here and for text values.
    EllipsizeText(std::string_view(t.name.text, std::min<size_t>(t.name.length, 31)), 85, name);
    DrawText(x1 + 5, y + 2, name, text);
    const std::string value =
        t.kind == exifkindtext
            ? std::string(t.value.text.text, std::min<size_t>(t.value.text.length, 31))
            : std::to_string(t.value.number);
    DrawText(x1 + 95, y + 2, value, text);
  }
  PopClip();
}

void DrawTilePreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t image = ActiveImage();
  if (image == 0) return;
  const timage& img = images[image];
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1, m = std::max(w, h);
  if (m <= 0) return;
  // Scales three copies to the area's longer side. A 400 x 200 image in 120 x 120 gives 1200 / 120
  // = 10, so tiles of 40 x 20 and a block of 120 x 60 starting 30 below the top. In an area that
  // is not square the block may stick out, and the clip trims it.
  const int32_t s = std::max({(3 * img.width) / m, (3 * img.height) / m, 1});
  const int32_t ox = ((3 * img.width) / s) / 2, oy = ((3 * img.height) / s) / 2;
  const int32_t left = x1 + w / 2 - ox, top = y1 + h / 2 - oy;
  const int32_t tx = (2 * ox + 1) / 3, ty = (2 * oy + 1) / 3;
  PushClip(x1, y1, x2, y2);
  std::vector<uint8_t> row;
  for (int32_t v = 0; v < ty; ++v) {
    CompositeRow(image, 0, img.width, v * s, row);
    // The tile size is rounded, so the second test keeps the last column from reading past the end
    // of the row.
    for (int32_t u = 0; u < tx && u * s < img.width; ++u) {
      const uint32_t c = PixelColour(&row[size_t(u) * s * 4]);
      // Each sample is read once and set in all nine tiles.
      for (int32_t j = 0; j < 3; ++j)
        for (int32_t i = 0; i < 3; ++i) putpixel(left + u + i * tx, top + v + j * ty, c);
    }
  }
  FactorLabel(x1, y1, "1:" + std::to_string(s));
  PopClip();
}

void NavigatorInit() {
  RegisterCommands(navigatorcommands);
  // The pan tool's and the zoom tool's pages in the Tool options window
  // show the same preview and zoom view.
  navigatorpagehook = DrawNavigatorPreview;
  magnifierpagehook = DrawZoomView;
  // The tool options bar and the navigator's pages follow the pointer's
  // readouts.
  readoutredrawhook = [] {
    RedrawInfoBar();
    // The EXIF page shows nothing that depends on the pointer, so it is left out of these frequent
    // redraws.
    if (Open(NavigatorWindowId) && NavigatorPage != 4) DrawWindow(NavigatorWindowId);
  };
}

}  // namespace tobra
