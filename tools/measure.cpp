/*
 * Measures on the screen and reports what lies under the pointer. The ruler and the content frame
 * each run their own loop from a press, polling mouse and messages and drawing over the view, and
 * take their marks off again before they return. The pointer readout goes from screen point to
 * image pixel, reads that pixel from the merged image, turns it into text and a swatch, and leaves
 * both in the shared readout variables. Whoever changes those variables calls the redraw hook
 * afterwards. readoutflags records which parts are showing, so that clearing can return early.
 */
#include "tools/measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "helpers/colorops.h"
#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "tools/guides.h"
#include "tools/infobar.h"
#include "tools/selectionhelpers.h"
#include "tools/stroke.h"

namespace tobra {

// The pointer readout assigns this afresh, which drops a tool text's bit; the ruler only adds its
// own bit to it.
int32_t readoutflags = 0;

namespace {

// Image numbers start at 1. The range is tested first, so images[] is not indexed with a bad
// number.
bool Live(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

void RedrawReadouts() {
  if (readoutredrawhook) readoutredrawhook();
}

// The client area of the image's view on the screen; false without one.
bool ViewRect(int32_t image, trect& r) {
  // The view's corners are stored relative to the window, so the window's origin is added. The
  // right and bottom edges belong to the area.
  const int32_t w = images[image].window;
  if (w < 1 || w > maxwindows || !windows[w].inuse) return false;
  const twinrecord& v = windows[w];
  r = {v.x1 + v.viewx1, v.y1 + v.viewy1, v.x1 + v.viewx2, v.y1 + v.viewy2};
  return true;
}

// Scales a byte to percent: 255 gives 100, 128 gives 50.
int32_t Percent(int32_t v) { return RoundFloat(float(v) / 2.55f); }

std::string Join(std::initializer_list<int32_t> values) {
  std::string text;
  for (int32_t v : values) text += (text.empty() ? "" : ",") + std::to_string(v);
  return text;
}

// The i-th 16-bit value, low byte first: the bytes 0x34, 0x12 give 0x1234. Reading by bytes needs
// no alignment.
int32_t Word(const uint8_t* p, int32_t i) { return p[2 * i] | p[2 * i + 1] << 8; }

// Lab a and b are stored with 128 for zero: shown signed, the swatch from
// the stored bytes through the colour engine (lightness alone without it).
std::string LabText(int32_t l, int32_t a, int32_t b, int32_t& r, int32_t& g, int32_t& bb) {
  // The stored bytes 128, 138, 118 read as "50,10,-10".
  uint8_t cr = 0, cg = 0, cb = 0;
  if (!LabToRgbPixel(uint8_t(l), uint8_t(a), uint8_t(b), cr, cg, cb)) cr = cg = cb = uint8_t(l);
  r = cr, g = cg, bb = cb;
  return Join({Percent(l), a - 128, b - 128});
}

// Two frames with the same phase cancel: drawing the old one again erases it.
void InvertFrame(const trect& clip, const int32_t (&cx)[4], const int32_t (&cy)[4], int32_t phase) {
  // The corners must come in order around the frame, since each is joined to the next and the last
  // to the first.
  PushClip(clip.x1, clip.y1, clip.x2, clip.y2);
  for (int32_t k = 0; k < 4; ++k)
    DrawInvertedLine(cx[k], cy[k], cx[(k + 1) % 4], cy[(k + 1) % 4], phase);
  PopClip();
  // The changed box is widened by two pixels and cut to the view. It comes out empty when the
  // frame lies wholly outside, and then nothing is updated.
  const int32_t x1 = std::max(std::min({cx[0], cx[1], cx[2], cx[3]}) - 2, clip.x1);
  const int32_t y1 = std::max(std::min({cy[0], cy[1], cy[2], cy[3]}) - 2, clip.y1);
  const int32_t x2 = std::min(std::max({cx[0], cx[1], cx[2], cx[3]}) + 2, clip.x2);
  const int32_t y2 = std::min(std::max({cy[0], cy[1], cy[2], cy[3]}) + 2, clip.y2);
  if (x1 <= x2 && y1 <= y2) updaterect(x1, y1, x2, y2);
}

void RunUpdatePointerColorInfo(int32_t image) {
  if (!Live(image)) {
    ClearToolReadouts();
    return;
  }
  const timage& img = images[image];
  // The web views' preview and HTML panes show no pixels of the image.
  if (img.viewmode == viewtabbed && img.viewtab != viewtaboriginal &&
      img.viewtab != viewtaboptimized) {
    ClearToolReadouts();
    return;
  }
  // The command carries no position, so the pointer is read here; a pointer outside the view
  // clears the readouts instead of showing a stale colour.
  int32_t sx, sy;
  GetMousePos(sx, sy);
  trect r;
  if (!ViewRect(image, r) || sx < r.x1 || sx > r.x2 || sy < r.y1 || sy > r.y2) {
    ClearToolReadouts();
    return;
  }
  UpdatePointerColorInfo(image, sx, sy);
}

const tcommand measurecommands[] = {
    {"UpdatePointerColorInfo", RunUpdatePointerColorInfo, nullptr},
    {"ClearToolReadouts", [](int32_t) { ClearToolReadouts(); }, nullptr},
};

}  // namespace

// Tries all 360 whole degrees and compares the rounded end point of each with the target by |dx| +
// |dy|. From (0, 0) to (100, -100) with len 141.42, 45 degrees lands exactly on the target and
// wins. With len 0 all angles tie and the answer is 0.
int32_t RulerAngle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, double len) {
  int32_t best = 99999, angle = 0;
  for (int32_t a = 0; a < 360; ++a) {
    const double rad = double(a) * 3.14159265358979323846 / 180.0;
    const int64_t ux = int64_t(std::nearbyint(double(x0) + len * std::cos(rad)));
    const int64_t uy = int64_t(std::nearbyint(double(y0) - len * std::sin(rad)));
    const int64_t d = std::llabs(ux - x1) + std::llabs(uy - y1);
    // The strict comparison keeps the first of equal angles. Capping at 99998, below the starting
    // 99999, makes sure angle 0 is accepted first and the value fits 32 bits.
    if (d < best) best = int32_t(std::min<int64_t>(d, 99998)), angle = a;
  }
  return angle;
}

std::string RulerText(int32_t ix0, int32_t iy0, int32_t ix1, int32_t iy1, double len,
                      int32_t angle) {
  char text[160];
  // The angle is a whole number, so its decimal is always 0.
  std::snprintf(text, sizeof text, "%d,%d %d,%d  %s %.1fpx  %s %.1f deg", int(ix0), int(iy0),
                int(ix1), int(iy1), "len:", len, "ang:", double(angle));
  return text;
}

void image_ruler(int32_t image) {
  if (!Live(image)) return;
  int32_t x0, y0;
  GetMousePos(x0, y0);
  int32_t x1 = x0, y1 = y0;
  trect clip;
  const bool view = ViewRect(image, clip);
  bool drawn = false;
  while (true) {
    // Length and angle are taken from screen coordinates, while the two ends shown are converted
    // to image coordinates.
    const double len = std::sqrt(double(x1 - x0) * (x1 - x0) + double(y1 - y0) * (y1 - y0));
    const int32_t angle = RulerAngle(x0, y0, x1, y1, len);
    int32_t ix0, iy0, ix1, iy1;
    ScreenToImage(image, x0, y0, ix0, iy0);
    ScreenToImage(image, x1, y1, ix1, iy1);
    ShowToolTextReadout(RulerText(ix0, iy0, ix1, iy1, len, angle));
    readoutflags |= readoutshowtext;
    if (view) {
      // The old line must go before SaveRubberLine keeps what lies under the new one, or the old
      // dashes would be saved as background.
      if (drawn) EraseRubberLine();
      PushClip(clip.x1, clip.y1, clip.x2, clip.y2);
      SaveRubberLine(x0, y0, x1, y1);
      DrawDashedLine(x0, y0, x1, y1);
      PopClip();
      drawn = true;
    }
    // Tested after drawing, so even a press released at once shows its readout, and the last
    // pointer position read is drawn before the loop ends.
    if (!MouseButton(1) || quitrequested) break;
    processmessages();
    GetMousePos(x1, y1);
  }
  // Only the line is removed; the text readout stays after the release.
  if (drawn) EraseRubberLine();
}

void ObjectToolClick(int32_t image, int32_t x, int32_t y) {
  if (!Live(image)) return;
  const timage& img = images[image];
  // The bounds start out empty (right of -1 is left of 0) and stay so when there is no current
  // layer; the frame is then skipped below.
  int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
  if (img.currentlayer >= 1 && img.currentlayer <= img.layercount)
    LayerContentBounds(image, img.currentlayer, x1, y1, x2, y2, false);
  const int32_t t = SnapPrecision;
  // With content from 10 to 109 and SnapPrecision 5, x from 15 to 104 counts as inside. Content
  // narrower than twice the margin has no inside, so a press there shows the frame.
  if (x1 + t <= x && x <= x2 - t && y1 + t <= y && y <= y2 - t) {
    if (movelayerpresshook) movelayerpresshook(image, x, y);
    else WaitForLeftRelease();
    return;
  }
  trect clip;
  if (x2 < x1 || !ViewRect(image, clip)) {
    WaitForLeftRelease();
    return;
  }
  int32_t sx1, sy1, sx2, sy2;
  ImageToScreen(image, x1, y1, sx1, sy1);
  ImageToScreen(image, x2, y2, sx2, sy2);
  // Clockwise from the top left, the order InvertFrame joins them in.
  const int32_t cx[4] = {sx1, sx2, sx2, sx1}, cy[4] = {sy1, sy1, sy2, sy2};
  int32_t phase = 0;
  InvertFrame(clip, cx, cy, phase);
  WaitForLeftRelease();
  // The press that showed the frame does not end it.
  ForgetButtonPresses();
  while (!quitrequested) {
    processmessages();
    // On each tick the frame is erased with the phase it was drawn in, then drawn with the other
    // one, which makes the dashes move. Changing phase before the erase would leave dashes behind.
    if (tickflag) {
      tickflag = 0;
      InvertFrame(clip, cx, cy, phase);
      phase ^= 1;
      InvertFrame(clip, cx, cy, phase);
    }
    bool done = false;
    // Empties the whole key queue; keys other than Esc (27) are swallowed while the frame shows.
    while (KeyPending())
      if (ReadKey() == 27) done = true;
    int32_t px, py;
    if (TakeButtonPress(1, px, py)) done = true;
    if (done) break;
  }
  // phase still holds the value last drawn, so this removes the frame on every way out of the
  // loop.
  InvertFrame(clip, cx, cy, phase);
  WaitForLeftRelease();
}

void EmptyToolHandler(int32_t, int32_t, int32_t) {}

std::string PointerColorText(int32_t image, const uint8_t* p, int32_t& r, int32_t& g, int32_t& b,
                             int32_t& transparency) {
  const timage& img = images[image];
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  // Set first, so that a pixel layout that is not known gives black, 255 and an empty text.
  r = g = b = 0, transparency = 255;
  if (li < 0) return "";
  const tpixellayout& layout = pixellayouts[li];
  const int32_t size = layout.channelsize;
  // Transparency is one byte right behind the colours: with three colours, byte 3 at 8 bits, byte
  // 6 at 16 bits, and byte 12 after three floats.
  transparency = p[size == 4 ? 12 : size * layout.colours];
  std::string text;
  if (size == 1) {
    switch (img.colormode) {
      case colormodelab: text = LabText(p[0], p[1], p[2], r, g, b); break;
      case colormodecmyk: {
        uint8_t cr, cg, cb;
        CMYKToRGBAlt(p[0], p[1], p[2], p[3], cr, cg, cb);
        r = cr, g = cg, b = cb;
        text = Join({Percent(p[0]), Percent(p[1]), Percent(p[2]), Percent(p[3])});
        break;
      }
      case colormodegrey: r = g = b = p[0], text = Join({p[0]}); break;
      default: r = p[0], g = p[1], b = p[2], text = Join({p[0], p[1], p[2]}); break;
    }
  } else if (size == 2) {
    int32_t v[4];
    // Dividing by 257 maps 0..65535 exactly onto 0..255: 65535 gives 255 and 32896 gives 128.
    // Entries beyond the layout's colours stay 0.
    for (int32_t i = 0; i < 4; ++i) v[i] = i < layout.colours ? Word(p, i) / 257 : 0;
    switch (img.colormode) {
      case colormodelab: text = LabText(v[0], v[1], v[2], r, g, b); break;
      case colormodecmyk: {
        uint8_t cr, cg, cb;
        CMYKToRGBAlt(uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3]), cr, cg, cb);
        r = cr, g = cg, b = cb;
        text = Join({v[0], v[1], v[2], v[3]});
        break;
      }
      case colormodegrey: r = g = b = v[0], text = Join({v[0]}); break;
      default: r = v[0], g = v[1], b = v[2], text = Join({v[0], v[1], v[2]}); break;
    }
  } else {
    float f[3];
    // Copied rather than cast, as p need not be aligned for floats.
    std::memcpy(f, p, 12);
    char t[96];
    std::snprintf(t, sizeof t, "%.2f,%.2f,%.2f", double(f[0]), double(f[1]), double(f[2]));
    text = t;
    // The text shows the stored values, while the swatch follows the exposure: 0.2 at exposure 1
    // gives 51. A negative exposure gives black, and values above white are held at 255.
    const float s = std::max(255.0f * img.exposure, 0.0f);
    auto swatch = [&](float c) { return std::clamp(RoundFloat(s * c), 0, 255); };
    r = swatch(f[0]), g = swatch(f[1]), b = swatch(f[2]);
  }
  // Only partial values are shown, as the share missing from 255: 204 is 80 percent, so "20%" is
  // added. 0 and 255 add nothing.
  if (transparency > 0 && transparency < 255)
    text += "," + std::to_string(100 - Percent(transparency)) + "%";
  return text;
}

void UpdatePointerColorInfo(int32_t image, int32_t sx, int32_t sy) {
  if (!Live(image)) return;
  const timage& img = images[image];
  readoutflags = readoutshowposition | readoutshowcolor;
  int32_t x, y;
  ScreenToImage(image, sx, sy, x, y);
  const bool inside = x >= 0 && y >= 0 && x < img.width && y < img.height;
  readoutmode = readoutpositionsize;
  // -1 marks a pointer off the image; the position readout is still redrawn, but without a colour.
  readoutx = inside ? x : -1, readouty = inside ? y : -1;
  readoutwidth = readoutheight = 0;
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  if (!inside || li < 0) {
    ColorReadoutShown = 0;
    RedrawReadouts();
    return;
  }
  const int32_t ps = pixellayouts[li].pixelsize;
  // Must hold the largest pixel size of all layouts, since ps bytes are read into it.
  uint8_t pixel[16] = {};
  // Widened to 64 bits before multiplying, as the offset in a large image exceeds 32 bits. Pixel
  // (3, 2) of an image 100 wide with 4 bytes a pixel lies at (3 + 200) * 4 = 812.
  ImageMergedRead(image, (int64_t(x) + int64_t(img.width) * y) * ps, pixel, ps);
  int32_t r, g, b, t;
  std::string text = PointerColorText(image, pixel, r, g, b, t);
  // The optimised data holds one byte per pixel, row by row, so its offset has no pixel size. If
  // the read fails, the index is left out and the colour still shows.
  if (IsMemoryHandle(img.optimdata)) {
    uint8_t index = 0;
    if (MemoryRead(img.optimdata, int64_t(y) * img.width + x, &index, 1) != 0)
      text += ",i:" + std::to_string(index);
  }
  ColorReadoutText = text.substr(0, 255);
  ColorReadout[0] = uint8_t(r), ColorReadout[1] = uint8_t(g), ColorReadout[2] = uint8_t(b);
  ColorReadout[3] = uint8_t(t);
  ColorReadoutShown = 1;
  RedrawReadouts();
}

void ClearToolReadouts() {
  // A tool text alone does not count here: with only that bit set, the call leaves everything as
  // it is.
  if ((readoutflags & (readoutshowposition | readoutshowsize | readoutshowcolor)) == 0) return;
  readoutflags = 0;
  readoutx = readouty = -1;
  readoutwidth = readoutheight = 0;
  readoutmode = readoutpositionsize;
  ColorReadoutShown = 0;
  RedrawReadouts();
}

void MeasureCommandsInit() { RegisterCommands(measurecommands); }

}  // namespace tobra
