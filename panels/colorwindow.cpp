/*
 * Builds the tabbed window for the paint colours and keeps it in step with them. LoadColorValues
 * turns the foreground colour into the numbers the sliders show, and ColorSliderChanged turns
 * those numbers back and sets the colour. A colour that is set from elsewhere comes back through
 * PaintColorsChanged, which reloads the numbers and queues the redraw. ColorWindowMode decides how
 * both conversions, the ramps and the visible group of sliders work, so it has to be set before
 * any of them runs. ColorWindowInit installs the hooks and commands that tie the window to the
 * rest of the program.
 */
#include "panels/colorwindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "helpers/colorops.h"
#include "helpers/lcms_adapter.h"
#include "image/compositor.h"
#include "image/layers.h"
#include "image/view.h"
#include "panels/colorpicker.h"
#include "panels/colortabs.h"
#include "panels/gradienteditor.h"
#include "panels/toolpalette.h"
#include "panels/panelwindows.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "tools/paintcolor.h"
#include "tools/previews.h"
#include "tools/toolwindows.h"

namespace tobra {

int32_t ColorWindowId = 0;
int32_t ColorWindowTab = 1;
int32_t ColorWindowMode = paintmodelrgb;
int32_t SpectrumType = 0;

namespace {

constexpr int32_t panelflags = wfclose | wfresizable | wfminimise | wftoplayer | wfgrip;
constexpr int32_t spectrumwidth = 190;
// The cursor areas take these by address, so they are objects that last as long as the program and
// not temporaries.
const int32_t pipettecursor = cursorpipette;
const int32_t pointcursor = cursorpoint;

// The last spectrum pick and the spectrum's height as last drawn.
int32_t spectrumx = 0, spectrumy = 0, spectrumheight = 18;
// DrawSpectrum paints while this is true. While it is false the same procedure picks instead: it
// sets the foreground colour from spectrumx and spectrumy and draws nothing.
bool spectrumdraws = true;

// Window numbers start at 1 and 0 stands for no window, so the range is tested before the table is
// indexed.
bool Open(int32_t window) {
  return window >= 1 && window <= maxwindows && windows[window].inuse != 0;
}

// CMYK has four slider rows where the other modes have at most three. One row takes 20 pixels,
// which is the difference between the two heights.
int32_t MinimumHeight(int32_t mode) { return mode == paintmodelcmyk ? 147 : 127; }

void DrawColorWindow() {
  if (Open(ColorWindowId)) DrawWindow(ColorWindowId);
}

// The rows of the hue walk: from red through the six phases, 8 a column.
struct thuewalk {
  uint8_t rgb[spectrumwidth][3];
  thuewalk() {
    int32_t c[3] = {255, 0, 0}, phase = 1;
    // Per phase the component that moves and its direction.
    static constexpr int32_t moves[7][2] = {{0, 0},  {1, 1}, {0, -1}, {2, 1},
                                            {1, -1}, {0, 1}, {2, -1}};
    // A phase takes 32 columns: green runs 0, 8, up to 248 in column 31, and the next step of 256
    // is cut to 255 in column 32. Six phases would need 192 columns, so the walk ends two short of
    // a full turn, at 255, 0, 23 in column 189.
    for (int32_t i = 0; i < spectrumwidth; ++i) {
      for (int32_t k = 0; k < 3; ++k) rgb[i][k] = uint8_t(c[k]);
      // The moves table ends at phase 6. The present width never gets past it, but a wider
      // spectrum would repeat its last colour here instead of reading beyond the table.
      if (phase > 6) continue;
      int32_t& v = c[moves[phase][0]];
      v += 8 * moves[phase][1];
      // The limit is tested after the step. A component that begins its phase at 0 or 255 has
      // already moved off that limit, so the phase does not end at once.
      if (v >= 255 || v <= 0) {
        v = std::clamp(v, 0, 255);
        ++phase;
      }
    }
  }
};
const thuewalk huewalk;

uint32_t Colour(int32_t r, int32_t g, int32_t b) { return rgbtocolor(r, g, b); }

// Gives the colour at place c, 0 to 255, on one slider's ramp: the foreground colour with that
// slider's component replaced by c. The result starts as the foreground's RGB, so HDR ramps use
// the 8-bit components and an unknown mode yields the plain foreground colour.
void RampColour(int32_t ramp, int32_t c, int32_t& r, int32_t& g, int32_t& b) {
  const tpaintcolor& f = PaintColorForModel(1, ColorWindowMode);
  r = f.rgb.rgb8.red, g = f.rgb.rgb8.green, b = f.rgb.rgb8.blue;
  switch (ColorWindowMode) {
    case paintmodelrgb:
    case paintmodelhdr: (ramp == 0 ? r : ramp == 1 ? g : b) = c; return;
    case paintmodelgrey: r = g = b = c; return;
    case paintmodelhsv: {
      // The hue ramp is drawn at full saturation and value. With the colour's own values, a grey
      // or black foreground would leave the ramp without any hues to choose from.
      if (ramp == 0) HSVToRGB(c, 255, 255, r, g, b);
      else if (ramp == 1) HSVToRGB(f.hsv.ints[0], c, f.hsv.ints[2], r, g, b);
      else HSVToRGB(f.hsv.ints[0], f.hsv.ints[1], c, r, g, b);
      return;
    }
    case paintmodelcmyk: {
      // The inks are copied because one of them is replaced for the ramp, and the foreground
      // colour itself must not change while it is being drawn.
      int32_t ink[4];
      for (int32_t k = 0; k < 4; ++k) ink[k] = f.cmyk.ch8[k];
      ink[ramp] = c;
      CMYKToRGBInt(ink[0], ink[1], ink[2], ink[3], r, g, b);
      return;
    }
    case paintmodellab: {
      uint8_t lab[3] = {f.lab.lab8.l, f.lab.lab8.a, f.lab.lab8.b};
      // a and b ramps run -128..127, which the encoding holds as c.
      lab[ramp] = uint8_t(c);
      uint8_t rr = 0, gg = 0, bb = 0;
      // If the conversion fails, the ramp falls back to a grey of the lightness byte. The L ramp
      // then still runs from dark to light, while the a and b ramps become one flat grey.
      if (!LabToRgbPixel(lab[0], lab[1], lab[2], rr, gg, bb)) rr = gg = bb = lab[0];
      r = rr, g = gg, b = bb;
      return;
    }
    default: return;
  }
}

// Has to agree with the slider counts given to ModeGroup, because DrawColorPage draws one ramp
// behind each slider.
int32_t RampCount() {
  switch (ColorWindowMode) {
    case paintmodelgrey: return 1;
    case paintmodelcmyk: return 4;
    default: return 3;
  }
}

void Swap() {
  SwapColors();
  DrawColorWindow();
}

// The web-safe hint acts only while it is shown.
void WebSafeClick() {
  // The click area exists in every mode, so the conditions under which DrawColorPage shows the
  // hint are tested again here.
  if (ColorWindowMode != paintmodelrgb) return;
  const tpaintcolor& f = PaintColorSlot(1);
  // Web-safe components are the multiples of 51: 0, 51, 102, 153, 204 and 255. A colour of 204,
  // 51, 0 returns here, while 200, 51, 0 goes on to be snapped.
  if (f.rgb.rgb8.red % 51 == 0 && f.rgb.rgb8.green % 51 == 0 && f.rgb.rgb8.blue % 51 == 0) return;
  SnapToWebSafe();
}

void SpectrumMenu() {
  NewMenu();
  AddCheckItem("HSV Spectrum", SpectrumType == 0, 0);
  AddCheckItem("CMYK Spectrum", false, midisabled);
  AddCheckItem("Grayscale", SpectrumType == 1, 0);
  AddCheckItem("Active gradient", SpectrumType == 2, 0);
  tmenu* menu = CurrentMenu();
  int32_t x, y, result = 0;
  GetMousePos(x, y);
  ExecMenu(x, y, menu, result, 0);
  FreeMenu(menu);
  // The disabled CMYK line still counts as item 2, so Grayscale is 3 and the gradient 4. A result
  // of 0 matches nothing and keeps the present type.
  if (result == 1) SpectrumType = 0;
  if (result == 3) SpectrumType = 1;
  if (result == 4) SpectrumType = 2;
  DrawColorWindow();
}

void ChooseColorMode() {
  NewMenu();
  AddMenuItem("Gray", 0);
  AddMenuItem("RGB", 0);
  AddMenuItem("HSV", 0);
  AddMenuItem("CMYK", 0);
  AddMenuItem("Lab", colormanagementavailable ? 0 : midisabled);
  AddMenuItem("HDR", 0);
  tmenu* menu = CurrentMenu();
  int32_t x, y, result = 0;
  GetMousePos(x, y);
  ExecMenu(x, y, menu, result, 0);
  FreeMenu(menu);
  // Indexed by the menu's item number, which starts at 1, so entry 0 is only a filler. The order
  // must follow the AddMenuItem calls above.
  static constexpr int32_t modes[7] = {0,
                                       paintmodelgrey,
                                       paintmodelrgb,
                                       paintmodelhsv,
                                       paintmodelcmyk,
                                       paintmodellab,
                                       paintmodelhdr};
  if (result >= 1 && result <= 6) SetColorWindowMode(modes[result]);
}

void SliderMoved(int32_t flag) {
  if (flag == 1) ColorSliderChanged();
}

// Adds the sliders and number fields of one mode as a sub-page tied to ColorWindowMode having the
// value mode. A slider and its field share one variable, so they show the same number. The ranges
// are read for the integer modes only; HDR uses floats from 0 to 2 and never touches the table.
void ModeGroup(int32_t mode, const char* caption, int32_t count, const int32_t (*ranges)[2]) {
  BeginSubPage(0, 0, 0, 0, "", mode, &ColorWindowMode, pagenoframe);
  AddProcButton(3, -38, 43, -23, caption, ChooseColorMode, 0);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t y = 23 + 20 * i;
    if (mode == paintmodelhdr) {
      AddFloatSlider(52, 146, 28 + 20 * i, &ColorPanelHDR[i], 0, 2);
      AddFloatField(155, y, 193, y + 17, &ColorPanelHDR[i], 0, 2, 2, 0);
    } else {
      AddIntSliderProc(52, 146, 28 + 20 * i, &ColorPanelValues[i], ranges[i][0], ranges[i][1],
                       SliderMoved, 0);
      AddIntField(155, y, 193, y + 17, &ColorPanelValues[i], ranges[i][0], ranges[i][1], 0);
    }
  }
  EndSubPage();
}

// Two arrows chasing each other round a circle.
void DrawRefreshIcon(int32_t x1, int32_t y1, int32_t, int32_t) {
  const uint32_t ink = Colour(32, 96, 32);
  for (int32_t a = 0; a < 360; a += 6) {
    // Six dots are left out at the bottom, 66 to 96 degrees since y grows downward, and six at the
    // top, 246 to 276. That splits the circle into two arcs, and the corner lines below give each
    // its arrowhead.
    if ((a > 60 && a < 100) || (a > 240 && a < 280)) continue;
    const double t = a * 3.14159265358979 / 180.0;
    putpixel(x1 + 8 + RoundFloat(float(6 * std::cos(t))),
             y1 + 8 + RoundFloat(float(6 * std::sin(t))), ink);
  }
  hline(x1 + 11, x1 + 14, y1 + 3, ink);
  vline(x1 + 14, y1 + 3, y1 + 6, ink);
  hline(x1 + 2, x1 + 5, y1 + 13, ink);
  vline(x1 + 2, y1 + 10, y1 + 13, ink);
}

// Opens the window or, if it already exists, brings it forward, so there is at most one. A new
// window starts on the Color tab in RGB whatever was chosen before. The startup flag is only
// passed on to Remember.
void BuildColorWindow(bool startup) {
  if (Open(ColorWindowId)) {
    if (windows[ColorWindowId].collapsed != 0 || windows[ColorWindowId].minimised != 0)
      MinimizeWindow(ColorWindowId);
    else RaisePanel(ColorWindowId);
    return;
  }
  ColorWindowTab = 1;
  ColorWindowMode = paintmodelrgb;
  const twindowmemory& m = windowmemory[wmColorWindow];
  int32_t x1, y1, x2, y2;
  // A remembered corner of 0, 0 counts as no remembered place, and the window then goes to its
  // default position.
  if (m.x1 != 0 || m.y1 != 0) {
    PanelRect(wmColorWindow, 201, 127, true, x1, y1, x2, y2);
  } else {
    // On a screen 1920 wide this gives columns 1719 to 1919, the full 201. The 90 rows set here
    // are fewer than the mode needs, and the window is grown after FixSizes.
    const int32_t r = screenwidth - 1;
    x1 = r - 200, y1 = 113, x2 = r, y2 = 202;
    ClampRectToDesktop(x1, y1, x2, y2);
  }
  ColorWindowId = OpenWindow(x1, y1, x2, y2, "Colors", panelflags);
  // On failure the id stays 0, which Open reads as closed. Nothing below may run then, since it
  // would write into the window table's entry 0.
  if (ColorWindowId == 0) return;
  Remember(wmColorWindow, ColorWindowId, startup);
  FixSizes(ColorWindowId, 201, MinimumHeight(ColorWindowMode), true);
  twinrecord& w = windows[ColorWindowId];
  // Grown to its minimum, a saved rectangle low on the desktop would reach
  // past it: the whole window is kept on the desktop.
  if (w.y2 - w.y1 + 1 < w.minheight) w.y2 = w.y1 + w.minheight - 1;
  ClampRectToDesktop(w.x1, w.y1, w.x2, w.y2);
  w.closeproc = CloseColorWindow;
  w.keyproc = ColorWindowKey;
  // The mode was assigned directly above and not through SetColorWindowMode, so the numbers must
  // be loaded here before the controls are first drawn.
  LoadColorValues();
  static constexpr int32_t grey[1][2] = {{0, 255}};
  static constexpr int32_t rgb[3][2] = {{0, 255}, {0, 255}, {0, 255}};
  // These are the ranges the user sees, not the stored ones. Hue and percentages are held as 0 to
  // 255, and Lab's a and b as a byte shifted by 128; LoadColorValues and ColorSliderChanged
  // convert between the two.
  static constexpr int32_t hsv[3][2] = {{0, 360}, {0, 100}, {0, 100}};
  static constexpr int32_t cmyk[4][2] = {{0, 100}, {0, 100}, {0, 100}, {0, 100}};
  static constexpr int32_t lab[3][2] = {{0, 100}, {-128, 127}, {-128, 127}};
  BeginControls();
  // The order of the AddTab calls fixes the tab numbers that other code tests: ColorWindowKey
  // scrolls on 2 and 3, and the histogram hook looks for 4. A tab inserted between them would
  // shift those numbers.
  AddTab("Color", &ColorWindowTab);
  AddProcButton(182, 2, 194, 14, "", SpectrumMenu, 0);
  AddDrawArea(3, 23, 192, -25, DrawColorPage);
  AddClickArea(35, 25, 40, 30, [](int32_t, int32_t) { Swap(); });
  AddHint(35, 25, 40, 30, "Swap colors (X)");
  AddClickArea(7, 50, 12, 55, RestoreDefaultColors);
  AddHint(7, 50, 12, 55, "Restore to default colors");
  AddClickArea(9, 27, 31, 46, [](int32_t, int32_t) { opencolorpicker(); });
  AddHint(9, 27, 31, 46, "Foreground and background colors");
  // The foreground square covers a corner of the background square, so what can be clicked is an
  // L: this strip at its right and the next one below it.
  AddClickArea(33, 34, 38, 53, [](int32_t, int32_t) { OpenBackgroundColorPicker(); });
  AddClickArea(16, 48, 32, 53, [](int32_t, int32_t) { OpenBackgroundColorPicker(); });
  AddClickArea(25, 49, 44, 66, [](int32_t, int32_t) { WebSafeClick(); });
  AddCursorArea(25, 49, 44, 66, &pointcursor);
  AddHint(25, 49, 44, 66, "Find nearest matching web safe color");
  ModeGroup(paintmodelgrey, "Gray", 1, grey);
  ModeGroup(paintmodelrgb, "RGB", 3, rgb);
  ModeGroup(paintmodelhsv, "HSV", 3, hsv);
  ModeGroup(paintmodelcmyk, "CMYK", 4, cmyk);
  ModeGroup(paintmodellab, "Lab", 3, lab);
  // The rgb table only fills the argument, since ModeGroup does not read ranges for HDR.
  ModeGroup(paintmodelhdr, "HDR", 3, rgb);
  // Columns 3 to 192 are exactly the 190 of spectrumwidth, and rows -20 to -3 are the 18 that
  // spectrumheight starts with. The click area must stay equal to this one, because its
  // coordinates are used directly as spectrum columns and rows.
  AddDrawArea(3, -20, 192, -3, DrawSpectrum);
  AddClickArea(3, -20, 192, -3, SpectrumClick);
  AddCursorArea(3, -20, 192, -3, &pipettecursor);
  AddTab("Swatch", &ColorWindowTab);
  AddProcButton(182, 2, 194, 14, "", SwatchViewMenu, 0);
  AddDrawArea(3, 22, 177, -4, DrawSwatchList);
  AddClickArea(3, 22, 177, -4, SwatchListClick);
  AddScrollBar(179, 22, 191, -4, &SwatchScroll, 0, &SwatchScrollMax);
  AddTab("Style", &ColorWindowTab);
  AddDrawArea(3, 23, 177, -4, DrawStyleList);
  AddClickArea(3, 23, 177, -4, clickedstyle);
  AddScrollBar(179, 23, 191, -4, &StyleScroll, 0, &StyleScrollMax);
  AddTab("Histogram", &ColorWindowTab);
  AddProcButton(182, 2, 194, 14, "", histogram, 0);
  // HistogramPage chooses between a histogram over the full height and, on page 2, one that leaves
  // 40 rows at the bottom for the statistics.
  BeginSubPage(0, 0, 0, 0, "", 1, &HistogramPage, pagenoframe);
  AddDrawArea(3, 23, 192, -4, DrawHistogram);
  EndSubPage();
  BeginSubPage(0, 0, 0, 0, "", 2, &HistogramPage, pagenoframe);
  AddDrawArea(3, 23, 192, -44, DrawHistogram);
  AddDrawArea(3, -43, 192, -4, DrawHistogramStatistics);
  EndSubPage();
  // This group depends on HistogramStale and not on the page, so the refresh mark can appear over
  // either layout.
  BeginSubPage(0, 0, 0, 0, "", 1, &HistogramStale, pagenoframe);
  AddDrawArea(174, 21, 189, 36, DrawRefreshIcon);
  AddClickArea(173, 20, 192, 39, [](int32_t, int32_t) { RefreshHistogram(); });
  AddCursorArea(173, 20, 192, 39, &pointcursor);
  AddHint(173, 20, 192, 39, "Histogram is not up to date, click to refresh");
  EndSubPage();
  EndControls(ColorWindowId);
  DrawWindowBuffered(ColorWindowId);
}

const tcommand colorwindowcommands[] = {
    {"opencolorselector", [](int32_t) { opencolorselector(); }, nullptr},
    {"ToggleColorWindow",
     [](int32_t) {
       // A minimised window still counts as open, so the toggle closes it instead of bringing it
       // back.
       if (Open(ColorWindowId)) CloseColorWindow();
       else opencolorselector();
     },
     nullptr},
};

}  // namespace

void ColorWindowKey(int32_t, int32_t key) {
  if ((key != -1 && key != -2) || !Open(ColorWindowId)) return;
  // The branches choose the active tab's scroll position, and the other tabs ignore the wheel. The
  // new position is held between 0 and the maximum: 5 on the Swatch tab, wheeled up by 13, becomes
  // 0 and not -8.
  int32_t *scroll = nullptr, maximum = 0, step = 0;
  if (ColorWindowTab == 2) scroll = &SwatchScroll, maximum = SwatchScrollMax, step = 13;
  else if (ColorWindowTab == 3) scroll = &StyleScroll, maximum = StyleScrollMax, step = 33;
  else return;
  *scroll = std::clamp(*scroll + (key == -2 ? step : -step), 0, std::max(0, maximum));
  DrawWindow(ColorWindowId);
}

void opencolorselector() { BuildColorWindow(false); }
void ReopenColorWindow() { BuildColorWindow(true); }
void CloseColorWindow() { Forget(wmColorWindow, ColorWindowId); }

void LoadColorValues() {
  const tpaintcolor& f = PaintColorForModel(1, ColorWindowMode);
  int32_t* v = ColorPanelValues;
  // Byte 255 becomes 100 and 128 becomes 50. Several bytes share a percentage, 127 also reads as
  // 50, so loading a colour and setting it again can change it slightly.
  auto percent = [](int32_t byte) { return RoundFloat(static_cast<float>(byte) / 2.55f); };
  switch (ColorWindowMode) {
    case paintmodelgrey: v[0] = f.grey.grey8.grey; break;
    case paintmodelrgb:
      v[0] = f.rgb.rgb8.red, v[1] = f.rgb.rgb8.green, v[2] = f.rgb.rgb8.blue;
      break;
    case paintmodelhsv:
      // Stretches the stored hue of 0 to 255 over the circle: 85 becomes 120 degrees and 255
      // becomes 360.
      v[0] = RoundFloat(static_cast<float>(f.hsv.ints[0] * (360.0 / 255.0)));
      v[1] = percent(f.hsv.ints[1]), v[2] = percent(f.hsv.ints[2]);
      break;
    case paintmodelcmyk:
      for (int32_t k = 0; k < 4; ++k) v[k] = percent(f.cmyk.ch8[k]);
      break;
    case paintmodellab:
      v[0] = percent(f.lab.lab8.l), v[1] = f.lab.lab8.a - 128, v[2] = f.lab.lab8.b - 128;
      break;
    case paintmodelhdr:
      // The HDR controls are bound to their own float array, so ColorPanelValues keeps whatever it
      // last held.
      ColorPanelHDR[0] = f.hdr.rgbf.red, ColorPanelHDR[1] = f.hdr.rgbf.green;
      ColorPanelHDR[2] = f.hdr.rgbf.blue;
      break;
    default: break;
  }
}

void ColorSliderChanged() {
  coloruniv c{};
  const int32_t* v = ColorPanelValues;
  auto byte = [](int32_t percent) {
    // Clamped before it is narrowed, since a larger number would wrap: 101 percent gives 258,
    // which as a byte would be 2.
    return uint8_t(std::clamp(RoundFloat(static_cast<float>(percent) * 2.55f), 0, 255));
  };
  switch (ColorWindowMode) {
    case paintmodelgrey: c.grey8.grey = uint8_t(std::clamp(v[0], 0, 255)); break;
    case paintmodelrgb:
      for (int32_t k = 0; k < 3; ++k) c.ch8[k] = uint8_t(std::clamp(v[k], 0, 255));
      break;
    case paintmodelhsv:
      // One stored step covers about 1.41 degrees, so neighbouring degrees can share it: both 1
      // and 2 are stored as 1.
      c.ints[0] = std::clamp(RoundFloat(static_cast<float>(v[0] / (360.0 / 255.0))), 0, 255);
      c.ints[1] = byte(v[1]), c.ints[2] = byte(v[2]);
      break;
    case paintmodelcmyk:
      for (int32_t k = 0; k < 4; ++k) c.ch8[k] = byte(v[k]);
      break;
    case paintmodellab:
      c.lab8.l = byte(v[0]);
      // Shifts -128 to 127 onto 0 to 255, with 0 stored as 128. LoadColorValues subtracts the same
      // 128.
      c.lab8.a = uint8_t(std::clamp(v[1], -128, 127) + 128);
      c.lab8.b = uint8_t(std::clamp(v[2], -128, 127) + 128);
      break;
    case paintmodelhdr:
      c.rgbf.red = std::clamp(ColorPanelHDR[0], 0.0f, 2.0f);
      c.rgbf.green = std::clamp(ColorPanelHDR[1], 0.0f, 2.0f);
      c.rgbf.blue = std::clamp(ColorPanelHDR[2], 0.0f, 2.0f);
      break;
    // An unknown mode leaves the colour alone; going on would set the zeroed one.
    default: return;
  }
  SetPaintColor(1, c, ColorWindowMode);
}

void SetColorWindowMode(int32_t mode) {
  // Assigned first because the loading, the drawing and the ramps all read it. The mode also
  // changes when the window is closed, and only the resizing below needs it open.
  ColorWindowMode = mode;
  LoadColorValues();
  if (!Open(ColorWindowId)) return;
  twinrecord& w = windows[ColorWindowId];
  // Both are kept before FixSizes changes the minimum: the comparison below needs the old minimum,
  // and the redraw needs the old bottom edge.
  const int32_t oldy2 = w.y2, oldmin = w.minheight;
  FixSizes(ColorWindowId, 201, MinimumHeight(mode), true);
  if (w.minheight < oldmin) {
    // The window shrinks to the new minimum; what it leaves is redrawn.
    w.y2 = w.y1 + w.minheight - 1;
    // Going from CMYK to RGB takes 20 rows off a window at its minimum height. Those rows no
    // longer belong to it, so whatever lies beneath has to be painted again.
    if (oldy2 > w.y2) RedrawRect(w.x1, w.y2 + 1, w.x2, oldy2);
  } else if (w.y2 - w.y1 + 1 < w.minheight) {
    w.y2 = w.y1 + w.minheight - 1;
  }
  DrawWindow(ColorWindowId);
  // The palette's colour squares show grey values in the grey model.
  RedrawToolPalette();
}

void SpectrumColour(int32_t column, int32_t row, int32_t height, int32_t& r, int32_t& g,
                    int32_t& b) {
  // Keeps a column from outside the spectrum within the hue table.
  column = std::clamp(column, 0, spectrumwidth - 1);
  // Gray mode gets the grey ramp even while the HSV spectrum is selected. The ramp adds 255/190 a
  // column, so it starts at 0 and reaches 254 in the last one.
  if (SpectrumType == 1 || ColorWindowMode == paintmodelgrey) {
    float sum = 0;
    for (int32_t i = 0; i < column; ++i) sum += 255.0f / spectrumwidth;
    r = g = b = std::min(255, RoundFloat(sum));
    return;
  }
  // The pure hue lies in row half, fading to white above and black below. With height 18, half is
  // 9 and below is 8: a component of 128 is 255 in row 0, 128 in row 9, 64 in row 13 and 0 in row
  // 17. In a spectrum one row high both parts are 0, and the tests below avoid dividing by them.
  const int32_t half = height / 2, below = height - 1 - half;
  const uint8_t* hue = huewalk.rgb[column];
  for (int32_t k = 0; k < 3; ++k) {
    const double c = hue[k];
    double v = c;
    if (row >= half && below > 0) v = std::max(0.0, c - (row - half) * (c / below));
    else if (row < half && half > 0) v = std::min(255.0, c + (half - row) * ((255.0 - c) / half));
    (k == 0 ? r : k == 1 ? g : b) = static_cast<int32_t>(std::nearbyint(v));
  }
}

void DrawColorPage(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t a = x1, b = y1;
  // The HDR sliders and fields have no procedure of their own: a changed
  // value reaches the colour when the page is drawn after it.
  if (ColorWindowMode == paintmodelhdr) {
    const tpaintcolor& f = PaintColorSlot(1);
    // The colour is set only when a value differs. Setting it on every draw would make each redraw
    // announce a colour change and so queue the next.
    if (ColorPanelHDR[0] != f.hdr.rgbf.red || ColorPanelHDR[1] != f.hdr.rgbf.green ||
        ColorPanelHDR[2] != f.hdr.rgbf.blue)
      ColorSliderChanged();
  }
  // Fetched after the HDR check, which may just have set a new colour.
  const tpaintcolor& f = PaintColorForModel(1, ColorWindowMode);
  const tpaintcolor& k = PaintColorForModel(2, ColorWindowMode);
  const bool grey = ColorWindowMode == paintmodelgrey;
  auto square = [&](const tpaintcolor& c) {
    return grey ? Colour(c.grey.grey8.grey, c.grey.grey8.grey, c.grey.grey8.grey)
                : Colour(c.rgb.rgb8.red, c.rgb.rgb8.green, c.rgb.rgb8.blue);
  };
  const uint32_t black = Colour(0, 0, 0), dark = Colour(128, 128, 128),
                 light = Colour(255, 255, 255);
  // The background square is drawn first so that the foreground square overlaps it.
  hline(a + 11, a + 37, b + 9, dark);
  vline(a + 11, b + 9, b + 32, dark);
  hline(a + 15, a + 37, b + 32, light);
  vline(a + 37, b + 9, b + 32, light);
  DrawRect(a + 12, b + 10, a + 36, b + 31, black);
  bar(a + 13, b + 11, a + 35, b + 30, square(k));
  hline(a + 4, a + 30, b + 2, dark);
  vline(a + 4, b + 2, b + 25, dark);
  hline(a + 4, a + 30, b + 25, light);
  vline(a + 30, b + 2, b + 25, light);
  DrawRect(a + 5, b + 3, a + 29, b + 24, black);
  bar(a + 6, b + 4, a + 28, b + 23, square(f));
  // Swap arrow and the small default-colour squares.
  hline(a + 32, a + 36, b + 2, black);
  vline(a + 37, b + 3, b + 7, black);
  bar(a + 4, b + 27, a + 7, b + 30, black);
  DrawRect(a + 6, b + 29, a + 9, b + 32, black);
  bar(a + 7, b + 30, a + 8, b + 31, light);
  WebSafeWarning =
      ColorWindowMode == paintmodelrgb &&
              (f.rgb.rgb8.red % 51 != 0 || f.rgb.rgb8.green % 51 != 0 || f.rgb.rgb8.blue % 51 != 0)
          ? 1
          : 0;
  if (WebSafeWarning != 0) {
    const uint32_t amber = Colour(240, 190, 0);
    // Each pair of rows widens the triangle by one pixel on both sides: row 0 is a single pixel,
    // and row 13 reaches 6 to each side, 13 in all.
    for (int32_t j = 0; j < 14; ++j) hline(a + 31 - j / 2, a + 31 + j / 2, b + 28 + j, amber);
    vline(a + 31, b + 32, b + 37, black);
    putpixel(a + 31, b + 39, black);
  }
  // A ramp has 93 columns for 0 to 255. An HDR slider runs to 2.0, so its ramp climbs twice as
  // fast and stays at 255 from column 47 on, about where the slider stands at 1.0.
  const float step = (ColorWindowMode == paintmodelhdr ? 511.0f : 255.0f) / 93.0f;
  const int32_t ramps = RampCount();
  for (int32_t ramp = 0; ramp < ramps; ++ramp) {
    float v = 0;
    for (int32_t i = 0; i <= 92; ++i, v += step) {
      int32_t r, g, bl;
      RampColour(ramp, std::min(255, RoundFloat(v)), r, g, bl);
      // The page begins at 3, 23 in the window, so the ramps fill columns 53 to 145 and start at
      // row 29, just inside the sliders that ModeGroup places from column 52 and row 28. The
      // spacing of 20 has to match there too.
      vline(a + 50 + i, b + 6 + 20 * ramp, b + 9 + 20 * ramp, Colour(r, g, bl));
    }
  }
  (void)x2, (void)y2;
}

void DrawSpectrum(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t height = y2 - y1 + 1;
  // In picking mode the rectangle passed in is ignored: the stored point and the height of the
  // last real drawing decide the colour.
  if (!spectrumdraws) {
    int32_t r, g, b;
    SpectrumColour(spectrumx, spectrumy, spectrumheight, r, g, b);
    SetPaintColorRGB(1, r, g, b);
    return;
  }
  // Kept for SpectrumClick, which limits its row to this height less one. At least 1 keeps that
  // limit from going below 0.
  spectrumheight = std::max(1, height);
  DrawSunkenBevel(x1 - 1, y1 - 1, x2 + 1, y2 + 1);
  if (SpectrumType == 2) {
    DrawGradientPreview(ActiveGradient, x1, y1, x2, y2);
    return;
  }
  for (int32_t i = 0; i < std::min(spectrumwidth, x2 - x1 + 1); ++i)
    for (int32_t j = 0; j < height; ++j) {
      int32_t r, g, b;
      SpectrumColour(i, j, height, r, g, b);
      putpixel(x1 + i, y1 + j, Colour(r, g, b));
    }
}

void SpectrumClick(int32_t x, int32_t y) {
  // The gradient bar has nothing to pick.
  if (SpectrumType == 2) return;
  // The click arrives relative to the area and the mouse position does not, so only the mouse's
  // movement is added: a press at column 50 dragged 30 to the right picks column 80. Dragging
  // beyond an edge stays on the edge.
  int32_t mx0, my0;
  GetMousePos(mx0, my0);
  do {
    int32_t mx, my;
    GetMousePos(mx, my);
    spectrumx = std::clamp(x + mx - mx0, 0, spectrumwidth - 1);
    spectrumy = std::clamp(y + my - my0, 0, spectrumheight - 1);
    // Picking lasts for this one call. The flag must be true again before DrawColorWindow, which
    // runs the same procedure to paint the spectrum.
    spectrumdraws = false;
    DrawSpectrum(0, 0, spectrumwidth - 1, spectrumheight - 1);
    spectrumdraws = true;
    DrawColorWindow();
    processmessages();
  } while (MouseButton(1) && !quitrequested);
}

namespace {

// Every view of the paint colours follows them however they are set (the
// pickers, the palette strip, the swatches, the X key): the one notice
// queues them all for the frame's redraw, so a colour set many times in a
// frame (a drag over the spectrum) draws each once.
void PaintColorsChanged(int32_t slot) {
  // The numbers describe the foreground colour only, so a change of the background needs the
  // redraws but no loading.
  if (slot == 1) LoadColorValues();
  for (const int32_t window :
       {ColorWindowId, ToolWindowId, GradientEditorWindowId, ColorPicker.window})
    if (Open(window)) QueueWindowRedraw(window);
}

}  // namespace

void ColorWindowInit() {
  RegisterCommands(colorwindowcommands);
  // A render counts the histogram only while this window shows it for the
  // image; the page counts a finished composite itself when it is shown.
  histogramwantedhook = [](int32_t image) {
    // Both hooks belong to other units, and layersactiveimagehook is tested before it is called
    // because it may not be set.
    return Open(ColorWindowId) && ColorWindowTab == 4 && windows[ColorWindowId].collapsed == 0 &&
           windows[ColorWindowId].minimised == 0 && layersactiveimagehook &&
           image == layersactiveimagehook();
  };
  paintcolorchangedhook = PaintColorsChanged;
  colormodelhook = [](int32_t model) { SetColorWindowMode(model); };
}

}  // namespace tobra
