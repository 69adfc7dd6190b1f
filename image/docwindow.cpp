// The document window: view builders, the canvas draw around the image
// pixels (border, status strip, scroll bars, rulers, grid, guides), the
// web-mode strips, the frame strip and the pointer shape of the canvas.
#include "image/docwindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "helpers/pixel_layouts.h"
#include "image/canvas.h"
#include "image/htmlview.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/styledlines.h"
#include "image/view.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_sliders.h"
#include "platform/screen/caspeno_style.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/widgets.h"
#include "platform/screen/os_events.h"

namespace tobra {

int32_t ShowRuler = 0;
// Counted from 1: 1 shows pixels, 2 and up select rulerunits[RulerUnits - 1].
int32_t RulerUnits = 1;
int32_t RulerColor[3] = {0, 0, 0};
int32_t RulerBackground[3] = {255, 255, 255};
int32_t GuideColor[3] = {0, 255, 255};
int32_t GuideStyle = linedashed;
int32_t DisplayFrameNumber = 1;
int32_t ShowLayerBoundaries = 0;

// The factor is the number of units in an inch, so pixels * factor / resolution gives the length.
// The factor of the pixel entry is not used, as RulerUnit returns null for it.
std::vector<tunit> rulerunits = {{"px", 1.0f},  {"in", 1.0f},  {"cm", 2.54f},
                                 {"mm", 25.4f}, {"pt", 72.0f}, {"pica", 6.0f}};

// 0 hides the frame strip, 1 shows its controls and 2 the processing message. DrawCanvas sets it
// anew at each draw of a valid canvas, and the groups of AddFrameStripGroups watch it through its
// address.
int32_t framestripstate = 0;
int32_t splitlayout = 1;
// Picks one of the eight speeds in DrawWebStatus, counted from 1 and clamped there; 4 is 56.6.
int32_t connectionspeedindex = 4;

// These hooks may stay null: the action is then skipped, and the pointer over the image is the
// plain arrow.
void (*canvasclickhook)(int32_t x, int32_t y) = nullptr;
void (*documentafterdrawhook)(int32_t window) = nullptr;
int32_t (*canvastoolcursorhook)(int32_t image, int32_t ix, int32_t iy) = nullptr;
void (*canvasoverlayhook)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = nullptr;
void (*gotofirstframehook)() = nullptr;
void (*gotolastframehook)() = nullptr;
void (*animationpreviewhook)() = nullptr;

namespace {

// The mask keeps the low 8 bits and does not clamp, so 256 becomes 0.
uint32_t Device(const int32_t (&rgb)[3]) {
  return rgbtocolor(rgb[0] & 255, rgb[1] & 255, rgb[2] & 255);
}

// Image numbers start at 1. The range test has to come first, because it guards the array access.
bool InUse(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

// The scroll bars' width: the skin's knob, 14 without a skin.
int32_t ScrollSize() { return scrollbarknobwidth > 0 ? scrollbarknobwidth : 14; }

void WithFont(int32_t font, auto draw) {
  const int32_t kept = currentfont;
  currentfont = font;
  draw();
  currentfont = kept;
}

// An empty strip has its end before its start. DrawCanvas meets that whenever the view touches an
// edge of its area.
void FillIfAny(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  if (x1 <= x2 && y1 <= y2) bar(x1, y1, x2, y2, colour);
}

const tunit* RulerUnit() {
  if (RulerUnits < 2 || RulerUnits > int32_t(rulerunits.size())) return nullptr;
  return &rulerunits[size_t(RulerUnits - 1)];
}

std::string OneDecimal(double v) {
  char text[48];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

// A ruler label: the image position of the tick in the ruler unit.
std::string RulerLabel(int32_t v, int32_t zoom, float resolution) {
  // Zoom 0 is one to one, -4 shows one pixel in four and 4 magnifies four times. View position 100
  // therefore stands for image pixel 100, 400 or 25.
  int64_t value = v;
  if (zoom < 0) value = int64_t(v) * -zoom;
  if (zoom > 0) value = v / zoom;
  const tunit* unit = RulerUnit();
  if (!unit || resolution <= 0) return std::to_string(value);
  // Pixel 400 at a resolution of 200 in centimetres is 400 * 2.54 / 200 = 5.08, shown as 5.1.
  return OneDecimal(double(value) * unit->factor / resolution);
}

// Ticks along one ruler: every second view pixel, longer every 5, 10, 50
// and 100, labelled at 100. place(i, length) draws a tick of that length at
// ruler position i (screen coordinate along the ruler).
template <typename Tick, typename Label>
void RulerTicks(int32_t scroll, int32_t first, int32_t last, Tick tick, Label label) {
  int32_t v = scroll, p = first;
  // Starting on an even view position keeps the steps of 2 on the multiples of 10, 50 and 100;
  // from an odd one they would all be missed. Scroll 7 at screen position 20 starts with v 6 at p
  // 19.
  if (scroll % 2 != 0) --v, --p;
  for (; p <= last; p += 2, v += 2) {
    // Later tests override earlier ones, so the longest tick that fits a position wins: 50 gets
    // length 4 and 100 gets 5.
    int32_t length = 1;
    if (v % 5 == 0) length = 2;
    if (v % 10 == 0) length = 3;
    if (v % 50 == 0) length = 4;
    if (v % 100 == 0) length = 5;
    tick(p, length);
    if (v % 100 == 0) label(p, v);
  }
}

void DrawRulers(const timage& img, int32_t x1o, int32_t y1o, int32_t x2o, int32_t y2o,
                const trect& view) {
  // While the frame strip is shown the left ruler stops 18 pixels higher. The state is the one
  // DrawCanvas has just set.
  const int32_t bottom = y2o - (framestripstate ? 18 : 0);
  const int32_t sx = std::max(img.scrollx, 0), sy = std::max(img.scrolly, 0);
  const uint32_t ink = Device(RulerColor), paper = Device(RulerBackground);
  WithFont(6, [&] {
    // Left ruler.
    PushClip(x1o, y1o, x1o + 15, bottom);
    bar(x1o, y1o, x1o + 15, bottom, paper);
    DrawRect(x1o, y1o, x1o + 15, bottom, ink);
    // Counting starts at the view's edge and not at the ruler's, so ticks line up with the image
    // even when it is centred in a large window.
    RulerTicks(
        sy, view.y1, view.y2,
        [&](int32_t y, int32_t n) {
          for (int32_t k = 0; k < n; ++k) putpixel(x1o + 14 - k, y, ink);
        },
        [&](int32_t y, int32_t v) {
          const std::string text = RulerLabel(v, img.zoom, img.resolutiony);
          // The ruler is 16 pixels wide, so the label is written downwards, one character every 10
          // pixels.
          for (size_t c = 0; c < text.size(); ++c)
            DrawTextRight(x1o + 11, y + 2 + int32_t(c) * 10, text.substr(c, 1), ink);
        });
    PopClip();
    // Top ruler and the corner square.
    PushClip(x1o + 16, y1o, x2o, y1o + 15);
    bar(x1o + 16, y1o, x2o, y1o + 15, paper);
    DrawRect(x1o + 16, y1o, x2o, y1o + 15, ink);
    RulerTicks(
        sx, view.x1, view.x2,
        [&](int32_t x, int32_t n) {
          for (int32_t k = 0; k < n; ++k) putpixel(x, y1o + 14 - k, ink);
        },
        [&](int32_t x, int32_t v) {
          DrawText(x + 3, y1o + 2, RulerLabel(v, img.zoom, img.resolutionx), ink);
        });
    PopClip();
    DrawRect(x1o, y1o, x1o + 15, y1o + 15, ink);
  });
}

// Grid lines as dots on every second pixel; the spacing is in view pixels.
void DrawGrid(const timage& img, const trect& v) {
  // A spacing of 0 or less switches this direction off and keeps the division and remainder below
  // from dividing by zero.
  if (GridXsize > 0) {
    int32_t x = v.x1 - GridXrel, lines = (v.x2 - v.x1 + 1) / GridXsize + 1;
    // An absolute grid moves with the image, so its first line shifts left by the scroll remainder
    // and one more line is needed to reach the far edge. With spacing 32, scroll 40, a view 100
    // wide and GridXrel 0, the lines fall at -8, 24, 56, 88 and 120 from the view's edge; the loop
    // drops the first and the last.
    if (GridAbsolute) x -= std::max(img.scrollx, 0) % GridXsize, ++lines;
    for (int32_t i = 0; i < lines; ++i, x += GridXsize)
      if (x >= v.x1 && x <= v.x2)
        for (int32_t y = v.y1; y <= v.y2; y += 2) putpixel(x, y, 0);
  }
  if (GridYsize > 0) {
    int32_t y = v.y1 - GridYrel, lines = (v.y2 - v.y1 + 1) / GridYsize + 1;
    if (GridAbsolute) y -= std::max(img.scrolly, 0) % GridYsize, ++lines;
    for (int32_t i = 0; i < lines; ++i, y += GridYsize)
      if (y >= v.y1 && y <= v.y2)
        for (int32_t x = v.x1; x <= v.x2; x += 2) putpixel(x, y, 0);
  }
}

// Position of image coordinate p on the screen axis of a view starting at
// origin: through the middle of a magnified pixel, or at the reduced view
// pixel that holds it.
int32_t GuideOnScreen(int32_t p, int32_t scroll, int32_t zoom, int32_t origin) {
  // For zoom 4, scroll 6 and origin 100, image pixel 10 gives (10 - 1) * 4 - 2 + 100 + 2 = 136.
  // Splitting scroll into whole image pixels and a remainder keeps the guide right when the view
  // starts inside a magnified pixel.
  if (zoom == 0) return p + origin - scroll;
  if (zoom < 0) return p / -zoom + origin - scroll;
  return (p - scroll / zoom) * zoom - scroll % zoom + origin + zoom / 2;
}

void DrawResizeGrip(int32_t x2, int32_t y2) {
  // Offsets from the lower right dot, 3 pixels apart, forming a triangle with rows of 4, 3, 2 and
  // 1 dots. A dark pixel with a lighter one below and to its right makes a dot look raised.
  static constexpr int32_t dots[10][2] = {{0, 0},  {-3, 0}, {-6, 0},  {-9, 0},  {0, -3},
                                          {0, -6}, {0, -9}, {-3, -3}, {-3, -6}, {-6, -3}};
  const int32_t x = x2 - 3, y = y2 - 3;
  for (const auto& d : dots) {
    DarkenBar(x + d[0], y + d[1], x + d[0], y + d[1], desktopshade1);
    LightenPixel(x + d[0] + 1, y + d[1] + 1, desktopshade1);
  }
}

// The scroll bars of each window's canvas as last drawn, relative to the
// window origin, for the canvas click.
struct tcanvasbars {
  trect horizontal, vertical;
};
// Indexed by window number from 1. Because the rectangles are relative to the window, they stay
// valid when it is moved without a redraw.
tcanvasbars canvasbars[maxwindows + 1];

void DrawStatusStrip(const timage& img, int32_t image, int32_t x1, int32_t y1, int32_t x2,
                     int32_t y2, int32_t S) {
  const int32_t top = y2 - S + 1;
  DrawEditFrame(x1, top, x1 + 30, y2);
  WithFont(6, [&] {
    DrawTextCentered(x1 + 15, y2 - S + 3, ZoomLabel(img.zoom) + "%", TextColor);
    // HDR images leave this place empty because BuildDocumentView puts the exposure label and
    // slider there.
    if (img.colormode != colormodehdr)
      DrawTextCentered(x1 + 65, y2 - S + 3, ImageSizeText(image), TextColor);
  });
  // These two rectangles must match the ones DrawCanvas stores in canvasbars, otherwise a click
  // would miss the bar that is seen.
  DrawScrollBar(x1 + 100, top, x2 - (S + 3), y2, img.scrollx, 0, img.maxscrollx);
  DrawScrollBar(x2 - S + 1, y1, x2, y2 - (S + 2), img.scrolly, 0, img.maxscrolly);
  DrawResizeGrip(x2, y2);
}

// The window origin on the drawing target, from where the renderer put the
// canvas area of a single view (client x 1, client y top).
void WindowOrigin(int32_t window, int32_t x1, int32_t y1, int32_t top, int32_t& ox, int32_t& oy) {
  const twinrecord& w = windows[window];
  const trect c = ClientRect(window);
  // Takes the canvas offset and the frame thickness off the drawing position. With the window at
  // 200 and its client area at 204, a canvas drawn at 205 gives origin 200, while one drawn at 5
  // gives 0. The caller can thus work on the screen or on a separate target.
  ox = x1 - 1 - (c.x1 - w.x1);
  oy = y1 - top - (c.y1 - w.y1);
}

// RedrawTracked receives no window number it could use, so clickedimage leaves it here before
// tracking starts.
int32_t trackedwindow = 0;
void RedrawTracked(int32_t, int32_t, int32_t, int32_t) { DrawWindow(trackedwindow); }

bool Inside(const trect& r, int32_t x, int32_t y) {
  return x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2;
}

// A press on the canvas: its scroll bars scroll the view, anything else is
// the painting tools' click.
void clickedimage(int32_t x, int32_t y) {
  // The bars are stored relative to the window, so the test uses the mouse position less the
  // window's corner and not x and y, which are passed on to the painting tools.
  const int32_t window = WindowAtPoint(mousex, mousey);
  if (window >= 1 && window <= maxwindows && InUse(windows[window].image)) {
    timage& img = images[windows[window].image];
    const twinrecord& w = windows[window];
    const int32_t px = mousex - w.x1, py = mousey - w.y1;
    const tcanvasbars& bars = canvasbars[window];
    const bool horizontal = Inside(bars.horizontal, px, py);
    if (horizontal || Inside(bars.vertical, px, py)) {
      const trect& r = horizontal ? bars.horizontal : bars.vertical;
      trackedwindow = window;
      // The scroll range runs from 0 to the maximum that DrawCanvas computed, and the last
      // argument is the visible length along the bar. All of this rests on the canvas having been
      // drawn before the click.
      TrackScrollBar(w.x1 + r.x1, w.y1 + r.y1, w.x1 + r.x2, w.y1 + r.y2,
                     horizontal ? img.scrollx : img.scrolly, 0,
                     horizontal ? img.maxscrollx : img.maxscrolly, window, RedrawTracked, false,
                     horizontal ? w.viewx2 - w.viewx1 + 1 : w.viewy2 - w.viewy1 + 1);
      // Draws the final position once tracking has ended. Returning here keeps a press on a bar
      // from also reaching the painting tools.
      DrawWindow(window);
      return;
    }
  }
  if (canvasclickhook) canvasclickhook(x, y);
}

// The buttons are built with this fixed function and the hook is looked up at the press, so it can
// be set or changed after the view is built.
void GoToFirstFrame() {
  if (gotofirstframehook) gotofirstframehook();
}
void GoToLastFrame() {
  if (gotolastframehook) gotolastframehook();
}
void make_animation_preview() {
  if (animationpreviewhook) animationpreviewhook();
}

// Registered as a draw procedure for its side effect: it paints nothing and sets the value that
// the group in BuildSplitViews tests.
void SelectSplitLayout(int32_t, int32_t, int32_t, int32_t) { splitlayout = 1; }

// Drawing, clicks and pointer shape share one rectangle, so the three agree on where the canvas
// is.
void AddCanvas(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  AddDrawArea(x1, y1, x2, y2, DrawCanvas);
  AddClickArea(x1, y1, x2, y2, clickedimage);
  AddCursorProcArea(x1, y1, x2, y2, ChooseCanvasCursor, 0);
}

// Both groups depend on framestripstate, which DrawCanvas sets, so the builders add the canvas
// first. The addresses of the image's fields are handed over, which ties the controls to this
// image slot.
void AddFrameStripGroups(int32_t image) {
  timage& img = images[image];
  BeginSubPage(0, 0, 0, 0, "", 1, &framestripstate, pagenoframe);
  AddProcButton(0, -15, 13, -2, "", GoToFirstFrame, 0);
  AddScrollBar(15, -15, -61, -2, &img.currentlayer, 1, &img.layercount);
  AddProcButton(-59, -15, -46, -2, "", GoToLastFrame, 0);
  AddProcButton(-42, -15, -29, -2, "", make_animation_preview, 0);
  // Covers the same band as the controls and is added after them, as it draws the symbols for the
  // three buttons and the frame number.
  AddDrawArea(0, -15, -1, -2, DrawFrameStrip);
  EndSubPage();
  BeginSubPage(0, 0, 0, 0, "", 2, &framestripstate, pagenoframe);
  AddLabel(3, -15, "This animation is being processed, please wait...", TextColor, 0);
  EndSubPage();
}

}  // namespace

std::string SizeText(double bytes) {
  char text[64];
  // Exactly 1048576 bytes is still shown as 1024.00k; 1572864 is shown as 1.50M.
  if (bytes > 1048576.0) std::snprintf(text, sizeof text, "%.2fM", bytes / 1048576.0);
  else std::snprintf(text, sizeof text, "%.2fk", bytes / 1024.0);
  return text;
}

std::string ImageSizeText(int32_t image) {
  const timage& img = images[image];
  const tunit* unit = RulerUnit();
  if (!unit) return std::to_string(img.width) + "x" + std::to_string(img.height) + "px";
  // A resolution of 0 or less yields a length of 0 instead of a division by zero. A width of 3000
  // pixels at 300 in centimetres gives 25.4.
  const double w = img.resolutionx > 0 ? img.width * unit->factor / img.resolutionx : 0;
  const double h = img.resolutiony > 0 ? img.height * unit->factor / img.resolutiony : 0;
  return OneDecimal(w) + "x" + OneDecimal(h) + unit->name;
}

void BuildDocumentView(int32_t image, int32_t top) {
  timage& img = images[image];
  AddCanvas(1, top, -2, -2);
  AddDrawArea(210, 3, -2, 16, DrawWebStatus);
  // This group is tied to the image's colour mode, and its controls sit in the gap DrawStatusStrip
  // leaves for HDR images.
  BeginSubPage(0, 0, 0, 0, "", colormodehdr, &img.colormode, pagenoframe);
  AddLabel(35, -14, "Exp:", TextColor, labelfont6);
  AddFloatSlider(57, 93, -11, &img.exposure, 0.0f, 2.0f);
  EndSubPage();
  AddFrameStripGroups(image);
}

void BuildSplitViews(int32_t image) {
  // Stands before the group so that splitlayout is set by the time the group is tested.
  AddDrawArea(0, 0, 0, 0, SelectSplitLayout);
  BeginSubPage(0, 0, 0, 0, "", 1, &splitlayout, pagenoframe);
  AddDrawArea(-10001, 21, 10001, -2, FillDivider);
  // DrawWebStatus sets optimpane to 0 when its area has equal left and right edges and to 1
  // otherwise. Placing one such area before each canvas marks which pane is being drawn, so this
  // order must be kept.
  AddDrawArea(0, 0, 0, 0, DrawWebStatus);
  AddCanvas(1, 21, -10002, -2);
  AddDrawArea(210, 3, -2, 16, DrawWebStatus);
  AddCanvas(10002, 21, -2, -2);
  EndSubPage();
  AddFrameStripGroups(image);
}

// Works out where the view lies, stores that geometry in the image and window records, then paints
// from the outside in: border, status strip, pixels, guides, rulers, grid and overlay. Clicks,
// scrolling and pointer shape use the stored values, so they follow the last draw.
void DrawCanvas(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t window = cursorprocwindow;
  if (window < 1 || window > maxwindows || !windows[window].inuse) return;
  const int32_t image = windows[window].image;
  if (!InUse(image)) return;
  timage& img = images[image];
  twinrecord& w = windows[window];
  const int32_t S = ScrollSize();
  // The untouched area is kept for the border fill, the rulers and the window origin; x1 to y2
  // shrink below.
  const int32_t x1o = x1, y1o = y1, x2o = x2, y2o = y2;
  // Any mode but tabbed is written back as single, and a single view shows the original. The tab
  // tests further down depend on this.
  if (img.viewmode != viewtabbed) img.viewmode = viewsingle;
  if (img.viewmode == viewsingle) img.viewtab = viewtaboriginal;
  // Rulers take 16 pixels. The other two leave room for the black outline, which lies one pixel
  // outside the view.
  if (ShowRuler) x1 += 18, y1 += 18;
  framestripstate = 0;
  if (DisplayFrameNumber && img.animation) {
    y2 -= 20;
    framestripstate = runningeffects[image].running ? 2 : 1;
  }
  // 64 bits keep width times zoom from overflowing before it is cut to the area's size.
  int64_t zw = img.width, zh = img.height;
  if (img.zoom < 0) zw = img.width / -img.zoom, zh = img.height / -img.zoom;
  if (img.zoom > 0) zw = int64_t(img.width) * img.zoom, zh = int64_t(img.height) * img.zoom;
  const int32_t vw = int32_t(std::min<int64_t>(x2 - x1 + 1, zw));
  const int32_t vh = int32_t(std::min<int64_t>(y2 - y1 + 1, zh));
  trect v;
  // An image 300 wide in an area from 0 to 799 lands at 400 - 150 = 250 to 549.
  v.x1 = x1 + ((x2 - x1 + 1) >> 1) - (vw >> 1), v.x2 = v.x1 + vw - 1;
  v.y1 = y1 + ((y2 - y1 + 1) >> 1) - (vh >> 1), v.y2 = v.y1 + vh - 1;
  const bool preview = img.viewtab == viewtabpreview;
  int32_t ox = 0, oy = 0;
  WindowOrigin(window, x1o, y1o, img.viewmode == viewtabbed ? tabbedviewtop : singleviewtop, ox,
               oy);
  if (!preview) {
    // Makes room for the scroll bars: the view grows by up to 8 pixels on both sides and then
    // gives up S + 2 at the far end. With S 14, 250 to 549 becomes 242 to 541, still 300 wide. An
    // image 2000 wide in the area 0 to 799 gets 0 to 783.
    v.y1 = std::max(y1, v.y1 - 8), v.y2 = std::min(y2, v.y2 + 8) - (S + 2);
    v.x1 = std::max(x1, v.x1 - 8), v.x2 = std::min(x2, v.x2 + 8) - (S + 2);
  }
  // 2000 image columns in a view of 784 leave a maximum of 1216. A view wider than the image gives
  // a negative maximum, which is why the scroll position is cut to the maximum first and raised to
  // 0 after that.
  img.maxscrollx = int32_t(zw - (v.x2 - v.x1 + 1));
  img.maxscrolly = int32_t(zh - (v.y2 - v.y1 + 1));
  img.scrollx = std::min(img.scrollx, img.maxscrollx);
  img.scrolly = std::min(img.scrolly, img.maxscrolly);
  // The pixel transfer reads from the scroll position on: never before 0.
  img.scrollx = std::max(img.scrollx, 0);
  img.scrolly = std::max(img.scrolly, 0);
  if (!preview) {
    const int32_t limitx = x2 - (S + 2), limity = y2 - (S + 2);
    // The window's own scroll moves the whole view inside its area. The far edge must be checked
    // before the near one: for a view that fills the area, a positive value becomes -1 here and
    // the next test brings it back to 0.
    if (w.scrollx > 0 && v.x2 + w.scrollx >= limitx) w.scrollx = limitx - v.x2 - 1;
    if (w.scrollx < 0 && v.x1 + w.scrollx < x1) w.scrollx = x1 - v.x1;
    if (w.scrolly > 0 && v.y2 + w.scrolly >= limity) w.scrolly = limity - v.y2 - 1;
    if (w.scrolly < 0 && v.y1 + w.scrolly < y1) w.scrolly = y1 - v.y1;
    v.x1 += w.scrollx, v.x2 += w.scrollx, v.y1 += w.scrolly, v.y2 += w.scrolly;
    // Kept relative to the window for ChooseCanvasCursor, which limits the tool pointer to this
    // rectangle, and for the visible length in clickedimage.
    w.viewx1 = v.x1 - ox, w.viewy1 = v.y1 - oy, w.viewx2 = v.x2 - ox, w.viewy2 = v.y2 - oy;
    w.viewflag1 = w.viewflag2 = 1;
    const int32_t s2 = S + 2, s3 = S + 3;
    canvasbars[window] = {{x1 + 100 - ox, y2 - S + 1 - oy, x2 - s3 - ox, y2 - oy},
                          {x2 - S + 1 - ox, y1 - oy, x2 - ox, y2 - s2 - oy}};
  }
  // Border: the interface background around the view and a black outline.
  FillIfAny(x1o, y1o, x2o, v.y1 - 2, BackgroundColor);
  // The four strips leave out the view and its outline and do not overlap, so no pixel of the
  // border is painted twice.
  FillIfAny(x1o, v.y1 - 1, v.x1 - 2, v.y2 + 1, BackgroundColor);
  FillIfAny(v.x2 + 2, v.y1 - 1, x2o, v.y2 + 1, BackgroundColor);
  FillIfAny(x1o, v.y2 + 2, x2o, y2o, BackgroundColor);
  DrawRect(v.x1 - 1, v.y1 - 1, v.x2 + 1, v.y2 + 1, 0);
  // Has to follow the border fill, which covers the place of the status strip and the scroll bars.
  if (!preview) DrawStatusStrip(img, image, x1, y1, x2, y2, S);
  // Until a first render exists the frame, strip and bars are drawn but no pixels, guides, rulers
  // or grid.
  if (!renderareas[image].renderedonce || !IsMemoryHandle(img.preview)) return;
  PushClip(v.x1, v.y1, v.x2, v.y2);
  // The last two arguments are the distance from the drawing target to the window's real position,
  // 0 when the target is the screen itself.
  DrawCanvasImage(image, v.x1, v.y1, v.x2, v.y2, w.x1 - ox, w.y1 - oy);
  DrawGuides(image, v.x1, v.y1, v.x2, v.y2);
  PopClip();
  if (ShowRuler) DrawRulers(img, x1o, y1o, x2o, y2o, v);
  // The clip was lifted for the rulers, which lie outside the view, and is set again so that grid
  // and overlay stay inside it.
  PushClip(v.x1, v.y1, v.x2, v.y2);
  if (ShowGrid) DrawGrid(img, v);
  if (canvasoverlayhook) canvasoverlayhook(image, v.x1, v.y1, v.x2, v.y2, img.scrollx, img.scrolly);
  PopClip();
}

void DrawGuides(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const timage& img = images[image];
  if (!ShowGuides || img.guidecount <= 0 || !img.guides) return;
  const uint32_t colour = Device(GuideColor);
  const int32_t sx = std::max(img.scrollx, 0), sy = std::max(img.scrolly, 0);
  PushClip(x1, y1, x2, y2);
  for (int32_t g = 0; g < img.guidecount; ++g) {
    const tguide& guide = img.guides[g];
    // A horizontal guide is a y position and goes with the vertical scroll, a vertical one with
    // the horizontal. Guides of other kinds, or outside the view, are passed over.
    if (guide.kind == guidehorizontal) {
      const int32_t y = GuideOnScreen(guide.position, sy, img.zoom, y1);
      if (y >= y1 && y <= y2) DrawStyledHLine(x1, x2, y, colour, GuideStyle);
    } else if (guide.kind == guidevertical) {
      const int32_t x = GuideOnScreen(guide.position, sx, img.zoom, x1);
      if (x >= x1 && x <= x2) DrawStyledVLine(x, y1, y2, colour, GuideStyle);
    }
  }
  PopClip();
}

void DrawWebStatus(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t window = cursorprocwindow;
  if (window < 1 || window > maxwindows || !InUse(windows[window].image)) return;
  timage& img = images[windows[window].image];
  // Set before the tab test below returns, so the pane is marked even when no text is drawn;
  // BuildSplitViews counts on that.
  img.optimpane = x1 == x2 ? 0 : 1;
  if (img.viewmode != viewtabbed ||
      (img.viewtab != viewtaboptimized && img.viewtab != viewtabpreview))
    return;
  static constexpr double speeds[8] = {14.4, 28.8, 33.6, 56.6, 128, 256, 512, 1024};
  double total = 0;
  for (int32_t s = 0; s < img.slicecount && img.slices; ++s) total += img.slices[s].estimatedsize;
  // The uncompressed size at 3 bytes a pixel, computed in double so that large images do not
  // overflow.
  const double raw = double(img.width) * img.height * 3;
  const double speed = speeds[std::clamp(connectionspeedindex, 1, 8) - 1];
  // Adds an eighth to the size and counts a speed unit as 1024 bits a second. At speed 128, 131072
  // bytes become 147456, divided by 16384 bytes a second: 9.0 seconds.
  const double seconds = (total + total / 8) / (1024 * speed / 8);
  std::string text = SizeText(total) + " (" + SizeText(raw) + ") @ " + OneDecimal(seconds) + "sec";
  // Only right of the tab strip (laid out as the dispatcher lays it): in a
  // narrow window the text ran over the HTML tab. The size alone when the
  // whole does not fit, nothing when that does not either.
  int32_t left = ClientRect(window).x1 + 2;
  // Tab captions are measured in font 7 and the status text in font 6, so each measurement runs
  // under its own font.
  WithFont(7, [&] {
    for (const char* caption : viewtabcaptions) left += TextWidth(caption) + 10;
  });
  left = std::max(x1, left + 4);
  WithFont(6, [&] {
    if (TextWidth(text) > x2 - left) text = SizeText(total);
    if (TextWidth(text) > x2 - left) text.clear();
  });
  if (text.empty()) return;
  PushClip(left, y1, x2, y2);
  WithFont(6, [&] { DrawTextRight(x2, y1 + 2, text, rgbtocolor(128, 128, 128)); });
  PopClip();
}

void FillDivider(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  bar(x1, y1, x2, y2, BackgroundColor);
}

void DrawFrameStrip(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawDottedLine(x1 - 3, y1 - 4, x2 + 3, y1 - 4, 0);
  // A triangle column of height h centred on y1 + 6.5.
  auto column = [&](int32_t x, int32_t h) { vline(x, y1 + 7 - h / 2, y1 + 6 + h / 2, 0); };
  vline(x1 + 4, y1 + 3, y1 + 10, 0);
  // Heights 2, 4, 6 and 8 make a triangle pointing left beside its bar; the next loop runs from 8
  // down to 2 for one pointing right. At height 8 a column spans y1 + 3 to y1 + 10, the same as
  // the bars.
  for (int32_t k = 0; k < 4; ++k) column(x1 + 6 + k, 2 + 2 * k);
  for (int32_t k = 0; k < 4; ++k) column(x2 - 54 + k, 8 - 2 * k);
  vline(x2 - 49, y1 + 3, y1 + 10, 0);
  for (int32_t k = 0; k < 3; ++k) column(x2 - 37 + k, 6 - 2 * k), column(x2 - 34 + k, 6 - 2 * k);
  DrawRect(x2 - 25, y1, x2 - 1, y2, 0);
  const int32_t window = cursorprocwindow;
  // The symbols need no image, but the number does, so only it depends on a valid window.
  if (window >= 1 && window <= maxwindows && InUse(windows[window].image))
    DrawText(x2 - 22, y1 + 2, std::to_string(images[windows[window].image].currentlayer),
             TextColor);
}

int32_t RectHandleCursor(int32_t ix, int32_t iy, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         bool halfmiddle) {
  // A handle reaches 2 pixels in each direction, a square of 5 by 5.
  auto near = [&](int32_t px, int32_t py) {
    return std::abs(ix - px) <= 2 && std::abs(iy - py) <= 2;
  };
  // The two roundings differ when x2 - x1 is odd: for 10 to 15 the middle is 12 with halfmiddle
  // and 13 without. It has to match the place where the caller draws the handle.
  const int32_t mx = x1 + (halfmiddle ? (x2 - x1) / 2 : (x2 - x1 + 1) / 2);
  const int32_t my = y1 + (halfmiddle ? (y2 - y1) / 2 : (y2 - y1 + 1) / 2);
  // Later tests win where handles overlap, so on a very small rectangle the side handles beat the
  // corners and left or right beats top or bottom. 0 is returned outside the rectangle and its
  // handles.
  int32_t shape = 0;
  if (near(x1, y1)) shape = cursorsizenwse;
  if (near(x2, y1)) shape = cursorsizenesw;
  if (near(x1, y2)) shape = cursorsizenesw;
  if (near(x2, y2)) shape = cursorsizenwse;
  if (near(mx, y1) || near(mx, y2)) shape = cursorsizens;
  if (near(x1, my) || near(x2, my)) shape = cursorsizewe;
  if (shape == 0 && ix >= x1 && ix <= x2 && iy >= y1 && iy <= y2) shape = cursorarrowmove;
  return shape;
}

int32_t ChooseCanvasCursor(int32_t x, int32_t y, int32_t /*x1*/, int32_t /*y1*/, int32_t /*x2*/,
                           int32_t /*y2*/) {
  const int32_t window = cursorprocwindow;
  if (window < 1 || window > maxwindows || !InUse(windows[window].image)) return cursorarrow;
  const twinrecord& w = windows[window];
  const int32_t image = w.image;
  // Adding the window position turns the stored view into screen coordinates. Border, status strip
  // and scroll bars fall outside it and keep the arrow.
  if (x < w.x1 + w.viewx1 || x > w.x1 + w.viewx2 || y < w.y1 + w.viewy1 || y > w.y1 + w.viewy2)
    return cursorarrow;
  // A running effect decides before the tool hook is asked, so tools do not choose a shape during
  // it.
  if (runningeffects[image].running) return cursorbusy;
  int32_t ix = 0, iy = 0;
  ScreenToImage(image, x, y, ix, iy);
  int32_t shape = canvastoolcursorhook ? canvastoolcursorhook(image, ix, iy) : cursorarrow;
  // When another window is active and modal, the hand replaces whatever the tool chose.
  if (activewindow != window && activewindow >= 1 && activewindow <= maxwindows &&
      windows[activewindow].inuse && (windows[activewindow].flags & wfmodal))
    shape = cursorhand;
  return shape;
}

// width and height keep the caller's values when the window shows no image or no hook is set.
void DocWindowMaxSize(int32_t window, int32_t& width, int32_t& height) {
  if (window < 1 || window > maxwindows || !InUse(windows[window].image)) return;
  if (docwindowsizehook) docwindowsizehook(windows[window].image, width, height);
}

}  // namespace tobra

namespace tobra {
// ScrollSize is local to this unit, so this passes on the same width and layouts elsewhere can
// agree with the bars drawn here.
int32_t DocumentScrollSize() { return ScrollSize(); }
}  // namespace tobra
