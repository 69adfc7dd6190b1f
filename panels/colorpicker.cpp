/*
 * Edits one colour as HSV, RGB, CMYK and web text at once, in a window that is either
 * free-standing or modal. The controls write straight into ColorPicker.value; comparing it with
 * the copy in ColorPicker.previous shows which model was edited, and the others are derived from
 * that one. Drawing the field does this step, rebuilds the two gradient images where needed and
 * then renews the copy. The free-standing picker writes its result to the foreground or background
 * slot, while PickCustomColor runs the modal one and returns the colour. Colours can also be
 * sampled from an open image.
 */
#include "panels/colorpicker.h"

#include <SDL/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/view.h"
#include "panels/colorwindow.h"
#include "panels/colortabs.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_grids.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/commandtable.h"
#include "system/resources.h"
#include "system/swatches.h"
#include "system/config_keys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/queries.h"
#include "tools/colorsamples.h"
#include "tools/paintcolor.h"

namespace tobra {

// A single instance serves both the free-standing and the modal picker, so the two cannot be open
// together.
tcolorpicker ColorPicker;
// 1 while R, G or B is not a multiple of 51. It is set after the models are synced and decides
// whether DrawWebSafeHint draws.
int32_t WebSafeWarning = 0;

namespace {

// The field has one pixel for each component value 0..255, so a position in it is a value without
// scaling.
constexpr int32_t fieldside = 256, stripwidth = 20;
// Named objects of static lifetime, because the cursor areas are given their addresses.
const int32_t pipettecursor = cursorpipette;
const int32_t pointcursor = cursorpoint;

bool Open(int32_t window) {
  return window >= 1 && window <= maxwindows && windows[window].inuse != 0;
}

int32_t& V(tpickervalue i) { return ColorPicker.value[i]; }

const tpaintcolor& EditedSlot() { return PaintColorSlot(ColorPicker.background != 0 ? 2 : 1); }

std::string HexByte(int32_t v) {
  static const char digits[] = "0123456789ABCDEF";
  return {digits[(v >> 4) & 15], digits[v & 15]};
}

// Writes upper-case digits: 255, 136, 0 becomes "#FF8800".
void WebFromRGB() {
  SetShortString(ColorPicker.web, "#" + HexByte(V(pickr)) + HexByte(V(pickg)) + HexByte(V(pickb)));
}

void HSVFromRGB() { RGBToHSV(V(pickr), V(pickg), V(pickb), V(pickh), V(picks), V(pickv)); }

// Percent of ink from a 0..255 byte, and back.
int32_t Percent(int32_t byte) { return RoundFloat(static_cast<float>(byte) / 2.55f); }
// The trip through percent loses steps: byte 100 shows as 39 percent, which comes back as 99.
// SyncPickerModels therefore does not rewrite the CMYK values when they are the ones edited.
int32_t InkByte(int32_t percent) { return RoundFloat(2.55f * static_cast<float>(percent)); }

void CMYKFromRGB() {
  int32_t c, m, y, k;
  RGBToCMYKInt(V(pickr), V(pickg), V(pickb), c, m, y, k);
  V(pickc) = Percent(c), V(pickm) = Percent(m), V(picky) = Percent(y), V(pickk) = Percent(k);
}

int32_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#RRGGBB" after the blanks are dropped; false for anything else.
bool ParseWeb(const std::string& typed, int32_t& r, int32_t& g, int32_t& b) {
  std::string t;
  for (char c : typed)
    if (c != ' ' && c != '\t') t += c;
  // The leading # may be left out: "ff8800" is read as "#ff8800". Empty input becomes a lone # and
  // fails the length test.
  if (t.empty() || t[0] != '#') t.insert(t.begin(), '#');
  if (t.size() != 7) return false;
  int32_t parts[3];
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t hi = HexDigit(t[1 + 2 * i]), lo = HexDigit(t[2 + 2 * i]);
    if (hi < 0 || lo < 0) return false;
    parts[i] = hi * 16 + lo;
  }
  // Written only after all six digits have passed, so the caller's values stay untouched on
  // failure.
  r = parts[0], g = parts[1], b = parts[2];
  return true;
}

// Compares an inclusive range of value indexes, which relies on each model's components being
// neighbours in the array.
bool Changed(int32_t first, int32_t last) {
  for (int32_t i = first; i <= last; ++i)
    if (ColorPicker.value[i] != ColorPicker.previous[i]) return true;
  return false;
}

// Marks the present values as seen. Call it only once the models agree, or an edit not yet carried
// over to the other models goes unnoticed.
void StorePrevious() {
  std::copy(std::begin(ColorPicker.value), std::end(ColorPicker.value),
            std::begin(ColorPicker.previous));
  ColorPicker.previousweb = ColorPicker.web;
}

// Axes 1 to 6 are H, S, V, R, G and B, in the order of the first six values; an axis outside that
// range is held to the nearest end.
int32_t AxisComponent(const int32_t* values, int32_t axis) {
  return values[std::clamp(axis, 1, 6) - 1];
}

// Builds one RGB row of the field (row y) or of the strip (the colour of
// component value c) into rgb.
void FieldRow(int32_t y, uint8_t* rgb) {
  // Values grow upwards: row 0 stands for 255 and row 255 for 0. The component chosen as axis
  // stays fixed while the other two run along u and w. MarkerPosition and PickerFieldClick have to
  // use the same pairs.
  const int32_t w = 255 - y;
  int32_t r = 0, g = 0, b = 0;
  for (int32_t u = 0; u < fieldside; ++u) {
    switch (ColorPicker.axis) {
      case 1: HSVToRGB(V(pickh), u, w, r, g, b); break;
      case 2: HSVToRGB(u, V(picks), w, r, g, b); break;
      case 3: HSVToRGB(u, w, V(pickv), r, g, b); break;
      case 4: r = V(pickr), g = w, b = u; break;
      case 5: r = w, g = V(pickg), b = u; break;
      default: r = u, g = w, b = V(pickb); break;
    }
    rgb[3 * u] = uint8_t(r), rgb[3 * u + 1] = uint8_t(g), rgb[3 * u + 2] = uint8_t(b);
  }
}

void StripColour(int32_t c, int32_t& r, int32_t& g, int32_t& b) {
  switch (ColorPicker.axis) {
    // The hue strip is drawn at full saturation and value, so it does not depend on the edited
    // colour.
    case 1: HSVToRGB(c, 255, 255, r, g, b); break;
    case 2: HSVToRGB(V(pickh), c, V(pickv), r, g, b); break;
    case 3: HSVToRGB(V(pickh), V(picks), c, r, g, b); break;
    case 4: r = c, g = V(pickg), b = V(pickb); break;
    case 5: r = V(pickr), g = c, b = V(pickb); break;
    default: r = V(pickr), g = V(pickg), b = c; break;
  }
}

// Lays out header and pixels in one buffer, the form putimage is given. The size depends on the
// current bytesperpixel, so an image has to be rebuilt when that changes.
std::vector<uint8_t> NewImage(int32_t width, int32_t height) {
  std::vector<uint8_t> buffer(sizeof(timagebuffer) + size_t(width) * height * bytesperpixel);
  timagebuffer header{width, height};
  std::memcpy(buffer.data(), &header, sizeof header);
  return buffer;
}

uint8_t* Pixels(std::vector<uint8_t>& image) { return image.data() + sizeof(timagebuffer); }
const timagebuffer* Header(const std::vector<uint8_t>& image) {
  return reinterpret_cast<const timagebuffer*>(image.data());
}

void BuildField() {
  ++ColorPicker.fieldbuilds;
  ColorPicker.field = NewImage(fieldside, fieldside);
  uint8_t rgb[3 * fieldside];
  uint8_t* out = Pixels(ColorPicker.field);
  for (int32_t y = 0; y < fieldside; ++y, out += size_t(fieldside) * bytesperpixel) {
    FieldRow(y, rgb);
    rgbrowtocolor(rgb, 3, fieldside, out);
  }
}

// One colour fills each row, with component value 255 at the top and 0 at the bottom.
void BuildStrip() {
  ColorPicker.strip = NewImage(stripwidth, fieldside);
  uint8_t rgb[3 * stripwidth];
  uint8_t* out = Pixels(ColorPicker.strip);
  for (int32_t y = 0; y < fieldside; ++y, out += size_t(stripwidth) * bytesperpixel) {
    int32_t r, g, b;
    StripColour(255 - y, r, g, b);
    for (int32_t i = 0; i < stripwidth; ++i)
      rgb[3 * i] = uint8_t(r), rgb[3 * i + 1] = uint8_t(g), rgb[3 * i + 2] = uint8_t(b);
    rgbrowtocolor(rgb, 3, stripwidth, out);
  }
}

// The two components (value indexes) the strip shows besides its own.
bool StripInputsChanged() {
  // Indexed by axis, so entry 0 is just a filler. The -1 pair belongs to the hue strip, which has
  // no other inputs. The strip's own component is left out because the strip shows its full range.
  static constexpr int32_t inputs[7][2] = {{0, 0},         {-1, -1},       {pickh, pickv},
                                           {pickh, picks}, {pickg, pickb}, {pickr, pickb},
                                           {pickr, pickg}};
  const int32_t* in = inputs[std::clamp(ColorPicker.axis, 1, 6)];
  for (int32_t k = 0; k < 2; ++k)
    if (in[k] >= 0 && ColorPicker.value[in[k]] != ColorPicker.built[in[k]]) return true;
  return false;
}

void MarkerPosition() {
  tcolorpicker& p = ColorPicker;
  // For each axis, the values running across and up the field. On the H axis with S = 200 and V =
  // 55 the marker sits at 200, 200.
  static constexpr int32_t xs[6] = {picks, pickh, pickh, pickb, pickb, pickr};
  static constexpr int32_t ys[6] = {pickv, pickv, picks, pickg, pickr, pickg};
  const int32_t a = std::clamp(p.axis, 1, 6) - 1;
  p.markerx = p.value[xs[a]];
  p.markery = 255 - p.value[ys[a]];
}

// A black ring between two white ones stays visible on light and dark colours alike.
void DrawMarker(int32_t x, int32_t y) {
  DrawEllipse(x, y, 5, 5, rgbtocolor(0, 0, 0), 0);
  DrawEllipse(x, y, 6, 6, rgbtocolor(255, 255, 255), 0);
  DrawEllipse(x, y, 4, 4, rgbtocolor(255, 255, 255), 0);
}

void DrawPicker() {
  if (Open(ColorPicker.window)) DrawWindow(ColorPicker.window);
}

// The value a click in the field or strip moves: the press position plus
// the pointer's travel since, held inside 0..255.
template <typename Apply>
void DragInField(int32_t x, int32_t y, Apply apply) {
  // The press position is relative to the area and the pointer's is not, so only the pointer's
  // travel is added. A press at 10 dragged 300 to the right gives 310, held at 255.
  int32_t mx0, my0;
  GetMousePos(mx0, my0);
  // The body runs before the button is tested, so a short click already released still sets the
  // value. Each pass redraws, which also syncs the other models.
  do {
    int32_t mx, my;
    GetMousePos(mx, my);
    apply(std::clamp(x + mx - mx0, 0, 255), std::clamp(y + my - my0, 0, 255));
    DrawPicker();
    processmessages();
  } while (MouseButton(1) && !quitrequested);
}

void StoreRect() {
  twindowmemory& m = windowmemory[wmColorPickerWindow];
  if (!Open(ColorPicker.window)) return;
  const twinrecord& w = windows[ColorPicker.window];
  m.x1 = w.x1, m.y1 = w.y1, m.x2 = w.x2, m.y2 = w.y2;
}

// The rectangle has to be stored before the window closes. Clearing background makes the next
// plain open edit the foreground. The values are kept, because PickCustomColor reads them after
// the window is gone.
void ClosePicker() {
  StoreRect();
  windowmemory[wmColorPickerWindow].window = 0;
  if (Open(ColorPicker.window)) CloseWindow(ColorPicker.window);
  ColorPicker.window = 0;
  ColorPicker.field.clear();
  ColorPicker.strip.clear();
  ColorPicker.background = 0;
}

void DrawWebSafeHint(int32_t x1, int32_t y1, int32_t, int32_t) {
  if (WebSafeWarning == 0) return;
  // A small warning triangle, then the text.
  const uint32_t amber = rgbtocolor(240, 190, 0), black = rgbtocolor(0, 0, 0);
  // Each line reaches j / 2 pixels to both sides, so the triangle widens from 1 pixel at the top
  // to 13 at the bottom.
  for (int32_t j = 0; j < 14; ++j) hline(x1 + 9 - j / 2, x1 + 9 + j / 2, y1 + 2 + j, amber);
  vline(x1 + 9, y1 + 6, y1 + 11, black);
  putpixel(x1 + 9, y1 + 13, black);
  DrawText(x1 + 22, y1 + 3, "Color is not web safe", black);
}

void DrawPipetteIcon(int32_t x1, int32_t y1, int32_t, int32_t) {
  const uint32_t black = rgbtocolor(0, 0, 0), grey = rgbtocolor(96, 96, 96);
  for (int32_t i = 0; i < 10; ++i) putpixel(x1 + 2 + i, y1 + 15 - i, black);
  for (int32_t i = 0; i < 10; ++i) putpixel(x1 + 3 + i, y1 + 15 - i, grey);
  bar(x1 + 11, y1 + 2, x1 + 15, y1 + 6, black);
}

// The swatch of the selected set nearest the edited colour: the smallest
// sum of the three differences, both sides in the 8-bit Lab encoding the
// swatch list converts with (the first of equal sums); 0 when the
// swatches cannot be shown.
int32_t NearestSwatch() {
  if (!SwatchesShowable()) return 0;
  coloruniv lab{};
  GetPaintColorPixel(ColorPicker.background != 0 ? 2 : 1, colormodelab, 1, lab);
  const std::vector<tswatchcolor>& colors = SwatchTable[size_t(Swatches - 1)].colors;
  int32_t best = 0, bestsum = 0;
  for (size_t i = 0; i < colors.size(); ++i) {
    const tswatchcolor& c = colors[i];
    // Brings the swatch to the byte encoding: L = 40 becomes 102 and a = -20 becomes 108.
    const int32_t sum = std::abs(std::clamp(RoundFloat(c.L * 2.55f), 0, 255) - lab.lab8.l) +
                        std::abs(std::clamp(RoundFloat(c.a) + 128, 0, 255) - lab.lab8.a) +
                        std::abs(std::clamp(RoundFloat(c.b) + 128, 0, 255) - lab.lab8.b);
    // best counts from 1, so 0 can mean that none was found; an empty set therefore also returns
    // 0.
    if (best == 0 || sum < bestsum) best = int32_t(i) + 1, bestsum = sum;
  }
  return best;
}

void OpenPicker() {
  tcolorpicker& p = ColorPicker;
  // An open picker is just brought forward, without loading its colour again.
  if (Open(p.window)) {
    ActivateWindow(p.window);
    return;
  }
  constexpr int32_t width = 400, height = 357;
  const twindowmemory& m = windowmemory[wmColorPickerWindow];
  int32_t x1, y1, x2, y2;
  if (m.x1 != 0 || m.y1 != 0) {
    // The memory holds the outer rectangle; the window opens without the
    // skin's frame.
    x1 = m.x1 + Window_SizeLeft, y1 = m.y1 + Window_SizeTop;
    // Only the saved corner is used; the size is fixed because the controls are laid out for it.
    x2 = x1 + width - 1, y2 = y1 + height - 1;
  } else {
    PlaceNewWindow(width, height, x1, y1, x2, y2);
  }
  ClampRectToDesktop(x1, y1, x2, y2);
  const tpaintcolor& c = EditedSlot();
  SetPickerRGB(c.rgb.rgb8.red, c.rgb.rgb8.green, c.rgb.rgb8.blue);
  // The slot's own H, S, V are kept: a grey keeps the hue it was given.
  V(pickh) = std::clamp(c.hsv.ints[0], 0, 255);
  V(picks) = std::clamp(c.hsv.ints[1], 0, 255);
  V(pickv) = std::clamp(c.hsv.ints[2], 0, 255);
  // Needed again after SetPickerRGB: H, S and V were replaced since, and the next sync would take
  // that for an edit and recompute RGB from them.
  StorePrevious();
  // The swatch nearest the colour shows in the Swatch tab's fourth row.
  SelectedSwatch = NearestSwatch();
  // Rows are 26 pixels high. Swatch 10 starts at 234 and the scroll becomes 156, which leaves 78
  // pixels, or three rows, above it.
  if (SelectedSwatch != 0) p.swatchscroll = SelectedSwatch * 26 - 104;
  // No axis has the number 0, so the first draw sees a changed axis and builds both images.
  p.previousaxis = 0;
  p.field.clear();
  p.strip.clear();
  p.tab = 1;
  p.accepted = 0;
  // Modal, it is an ordinary modal window: as a top-layer one it never
  // became the active window, and over a modal dialog (the colour chooser
  // of Live effects) its fields and buttons took no click.
  p.window = OpenWindow(x1, y1, x2, y2, "Custom color picker...",
                        p.modal != 0 ? wfclose | wfmodal : wfclose);
  if (p.window == 0) return;
  windowmemory[wmColorPickerWindow].window = p.window;
  twinrecord& w = windows[p.window];
  // The controls are placed in a client area of exactly that size.
  const trect client = ClientRect(p.window);
  // Grows the outer rectangle by whatever the client area lacks: a client width of 396 adds 4.
  w.x2 += width - (client.x2 - client.x1 + 1);
  w.y2 += height - (client.y2 - client.y1 + 1);
  w.closeproc = PickerClose;
  w.keyproc = PickerKey;
  const bool modal = p.modal != 0;
  BeginControls();
  AddProcButton(-138, -23, -78, -6, modal ? "OK" : "Apply", PickerApply, 0);
  AddProcButton(-73, -23, -13, -6, modal ? "Cancel" : "Close", PickerClose, 0);
  // The order of the tabs matters: p.tab starts at 1 for this one, and PickerKey takes 3 to be the
  // swatches.
  AddTab("Color", &p.tab);
  AddLabel(7, 24,
           p.background != 0 ? "Pick new background color:" : "Pick new foreground color:", 0, 0);
  AddDrawArea(5, 40, 264, 299, DrawPickerField);
  AddDrawArea(342, 40, 382, 83, DrawPickerPreview);
  AddProcButton(313, 41, 335, 63, "", PickerLoadFromPicture, 0);
  AddDrawArea(317, 42, 334, 59, DrawPipetteIcon);
  AddHint(317, 42, 334, 59, "Load color from picture");
  AddHint(344, 42, 380, 61, "Current color");
  AddHint(344, 62, 380, 81, "Original color, click to restore");
  AddClickArea(344, 62, 380, 81, [](int32_t, int32_t) { RestoreOriginalColor(); });
  // Inset by 2 from the draw area, where DrawPickerField puts the image, so a click position from
  // 0 to 255 matches a field pixel.
  AddClickArea(7, 42, 262, 297, PickerFieldClick);
  AddCursorArea(7, 42, 262, 297, &pipettecursor);
  AddClickArea(271, 42, 290, 297, PickerStripClick);
  static constexpr const char* axes[6] = {"H:", "S:", "V:", "R:", "G:", "B:"};
  static constexpr int32_t axisy[6] = {92, 112, 132, 159, 179, 199};
  static constexpr int32_t fieldy[10] = {88, 108, 128, 155, 175, 195, 222, 242, 262, 282};
  for (int32_t i = 0; i < 6; ++i) AddRadioButton(307, axisy[i], axes[i], i + 1, &p.axis, 0);
  static constexpr const char* inks[4] = {"C:", "M:", "Y:", "K:"};
  for (int32_t i = 0; i < 4; ++i) AddLabel(321, 226 + 20 * i, inks[i], 0, 0);
  // The first six fields run to 255, the four inks to 100. They write into value directly, and the
  // next sync finds the edit.
  for (int32_t i = 0; i < pickvaluecount; ++i)
    AddIntField(337, fieldy[i], 382, fieldy[i] + 17, &p.value[i], 0, i < pickc ? 255 : 100, 0);
  AddLabel(32, -19, "Web:", 0, labelright);
  AddEditField(37, -23, 97, -6, &p.web, editshortstring);
  AddDrawArea(102, -23, 260, -6, DrawWebSafeHint);
  AddClickArea(102, -23, 119, -6, [](int32_t, int32_t) { SnapToWebSafe(); });
  AddCursorArea(102, -23, 119, -6, &pointcursor);
  AddHint(102, -23, 119, -6, "Find nearest matching web safe color");
  AddTab("System palette", &p.tab);
  AddDrawArea(7, 24, 279, -30, DrawSystemPalette);
  AddButton(-87, 24, -7, 41, "Add color", 0);
  AddButton(-87, 44, -7, 61, "Add gradient", 0);
  AddButton(-87, 64, -7, 81, "Delete", 0);
  AddTab("Swatch", &p.tab);
  AddDrawArea(5, 44, 242, -36, DrawPickerSwatchList);
  AddClickArea(7, 46, 240, -38, [](int32_t x, int32_t y) {
    if (PickerSwatchClick(x, y) != 0) DrawWindow(ColorPicker.window);
  });
  AddScrollBar(245, 44, 258, -36, &p.swatchscroll, 0, &p.swatchscrollmax);
  static constexpr const char* labs[3] = {"L:", "a:", "b:"};
  for (int32_t i = 0; i < 3; ++i) {
    AddLabel(311, 92 + 20 * i, labs[i], 0, 0);
    AddFloatField(327, 88 + 20 * i, 382, 105 + 20 * i, &p.lab[i], -500, 500, 2, controldisabled);
  }
  AddLabel(32, -17, "Web:", 0, labelright);
  // Edits the same string as the web field of the first tab.
  AddEditField(37, -21, 97, -4, &p.web, editshortstring);
  AddDrawArea(102, -21, 260, -4, DrawWebSafeHint);
  AddClickArea(102, -21, 119, -4, [](int32_t, int32_t) { SnapToWebSafe(); });
  AddHint(102, -21, 119, -4, "Find nearest matching web safe color");
  EndControls(p.window);
  DrawWindowBuffered(p.window);
}

}  // namespace

// Sets the picker's own values only; writing the paint slot and redrawing are left to the caller.
void SetPickerRGB(int32_t r, int32_t g, int32_t b) {
  V(pickr) = std::clamp(r, 0, 255), V(pickg) = std::clamp(g, 0, 255),
  V(pickb) = std::clamp(b, 0, 255);
  HSVFromRGB();
  CMYKFromRGB();
  WebFromRGB();
  // Every model holds the colour now: nothing is left to bring in step.
  StorePrevious();
}

// Takes the first model that differs from the stored copy, in the order HSV, RGB, CMYK, web, and
// derives the others from it. The edited model is not recomputed, so rounding cannot shift what
// was entered, and a grey keeps its hue. Except for a valid web entry the copy is not renewed
// here; the caller has to do that with StorePrevious.
void SyncPickerModels() {
  tcolorpicker& p = ColorPicker;
  // Runs before the comparison so that the conversions get values in range.
  for (int32_t i = 0; i < pickvaluecount; ++i)
    p.value[i] = std::clamp(p.value[i], 0, i < pickc ? 255 : 100);
  if (Changed(pickh, pickv)) {
    HSVToRGB(V(pickh), V(picks), V(pickv), V(pickr), V(pickg), V(pickb));
    WebFromRGB();
    CMYKFromRGB();
  } else if (Changed(pickr, pickb)) {
    HSVFromRGB();
    WebFromRGB();
    CMYKFromRGB();
  } else if (Changed(pickc, pickk)) {
    CMYKToRGBInt(InkByte(V(pickc)), InkByte(V(pickm)), InkByte(V(picky)), InkByte(V(pickk)),
                 V(pickr), V(pickg), V(pickb));
    HSVFromRGB();
    WebFromRGB();
  } else if (ShortString(p.web) != ShortString(p.previousweb)) {
    int32_t r, g, b;
    if (ParseWeb(ShortString(p.web), r, g, b)) {
      // Also rewrites the text in its standard form: "ff8800" turns into "#FF8800".
      SetPickerRGB(r, g, b);
    } else {
      // Text that cannot be read is replaced by the last good one, and the colour stays.
      p.web = p.previousweb;
    }
  }
}

void SyncColorPicker() {
  SyncPickerModels();
  StorePrevious();
  // The web safe levels are 0, 51, 102, 153, 204 and 255.
  WebSafeWarning = V(pickr) % 51 == 0 && V(pickg) % 51 == 0 && V(pickb) % 51 == 0 ? 0 : 1;
}

void DrawPickerField(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  tcolorpicker& p = ColorPicker;
  SyncPickerModels();
  // A change of pixel size counts too, since both images are stored in the screen's format.
  const bool axischanged = p.axis != p.previousaxis || p.imagebytes != bytesperpixel;
  // The field depends on the axis component alone, so dragging inside it moves the marker without
  // a rebuild.
  const bool componentchanged = AxisComponent(p.value, p.axis) != AxisComponent(p.built, p.axis);
  if (p.field.empty() || axischanged || componentchanged) BuildField();
  if (p.strip.empty() || axischanged || StripInputsChanged()) BuildStrip();
  p.imagebytes = bytesperpixel;
  p.previousaxis = p.axis;
  // Renewed only after both tests above, which compare with the values of the previous draw.
  std::copy(std::begin(p.value), std::end(p.value), std::begin(p.built));
  MarkerPosition();
  DrawEditFrame(x1, y1, x2, y2);
  putimage(x1 + 2, y1 + 2, Header(p.field));
  // Near an edge the marker's rings would otherwise run over the frame.
  PushClip(x1 + 2, y1 + 2, x1 + 1 + fieldside, y1 + 1 + fieldside);
  DrawMarker(x1 + 2 + p.markerx, y1 + 2 + p.markery);
  PopClip();
  DrawEditFrame(x2 + 5, y1, x2 + 28, y2);
  putimage(x2 + 9, y1 + 2, Header(p.strip));
  // Lines the arrows up with the strip's rows: value 255 gives y1 + 2, the first row, and 0 gives
  // y1 + 257, the last.
  const int32_t my = y1 + 257 - AxisComponent(p.value, p.axis);
  const uint32_t black = rgbtocolor(0, 0, 0);
  putpixel(x2 + 7, my, black);
  putpixel(x2 + 30, my, black);
  vline(x2 + 6, my - 1, my + 1, black);
  vline(x2 + 31, my - 1, my + 1, black);
  vline(x2 + 5, my - 2, my + 2, black);
  vline(x2 + 32, my - 2, my + 2, black);
  StorePrevious();
  WebSafeWarning = V(pickr) % 51 == 0 && V(pickg) % 51 == 0 && V(pickb) % 51 == 0 ? 0 : 1;
}

void PickerFieldClick(int32_t x, int32_t y) {
  // The reverse of FieldRow. Both values changed belong to the same model as the axis, so the sync
  // during the redraw carries them over together.
  DragInField(x, y, [](int32_t u, int32_t yy) {
    const int32_t w = 255 - yy;
    switch (ColorPicker.axis) {
      case 1: V(picks) = u, V(pickv) = w; break;
      case 2: V(pickh) = u, V(pickv) = w; break;
      case 3: V(pickh) = u, V(picks) = w; break;
      case 4: V(pickb) = u, V(pickg) = w; break;
      case 5: V(pickb) = u, V(pickr) = w; break;
      default: V(pickr) = u, V(pickg) = w; break;
    }
  });
}

void PickerStripClick(int32_t x, int32_t y) {
  DragInField(x, y, [](int32_t, int32_t yy) {
    ColorPicker.value[std::clamp(ColorPicker.axis, 1, 6) - 1] = 255 - yy;
  });
}

void DrawPickerPreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawEditFrame(x1, y1, x2, y2);
  // The upper half shows the colour being edited, the lower half the one still stored in the slot.
  bar(x1 + 2, y1 + 2, x2 - 2, y1 + 21, rgbtocolor(V(pickr), V(pickg), V(pickb)));
  const tpaintcolor& c = EditedSlot();
  bar(x1 + 2, y1 + 22, x2 - 2, y2 - 2,
      rgbtocolor(c.rgb.rgb8.red, c.rgb.rgb8.green, c.rgb.rgb8.blue));
}

void RestoreOriginalColor() {
  const tpaintcolor& c = EditedSlot();
  // Copied out first, because c refers to the very slot that SetPaintColorRGB writes.
  const int32_t r = c.rgb.rgb8.red, g = c.rgb.rgb8.green, b = c.rgb.rgb8.blue;
  SetPickerRGB(r, g, b);
  SetPaintColorRGB(ColorPicker.background != 0 ? 2 : 1, r, g, b);
  DrawPicker();
}

void PickerLoadFromPicture() {
  const int32_t c = PickColorFromImage(uint8_t(V(pickr)), uint8_t(V(pickg)), uint8_t(V(pickb)));
  // The colour comes packed with red in bits 16 to 23, green in 8 to 15 and blue in the lowest
  // byte.
  SetPickerRGB((c >> 16) & 255, (c >> 8) & 255, c & 255);
  DrawPicker();
}

void NearestWebSafeValue(int32_t& v) {
  // Worked values: 21 goes to 0 and 22 to 51; 75 gives 101 / 51 = 1 and so 51, while 76 gives 102
  // / 51 = 2 and so 102.
  v = std::clamp(v, 0, 255);
  if (v % 51 == 0) return;
  // The steps go up from 25 past a multiple, and the first from 22.
  if (v < 22) v = 0;
  else if (v < 51) v = 51;
  else v = (v + 26) / 51 * 51;
}

void SnapToWebSafe() {
  if (Open(ColorPicker.window)) {
    int32_t r = V(pickr), g = V(pickg), b = V(pickb);
    NearestWebSafeValue(r);
    NearestWebSafeValue(g);
    NearestWebSafeValue(b);
    SetPickerRGB(r, g, b);
    DrawPicker();
  }
  // The colour window's RGB sliders snap the foreground colour; in its
  // other models they are not R, G and B and stay as they are.
  if (Open(ColorWindowId) && ColorWindowMode == paintmodelrgb) {
    for (int32_t k = 0; k < 3; ++k) NearestWebSafeValue(ColorPanelValues[k]);
    SetPaintColorRGB(1, ColorPanelValues[0], ColorPanelValues[1], ColorPanelValues[2]);
    DrawWindow(ColorWindowId);
  }
  while (MouseButton(1) && !quitrequested) processmessages();
}

void DrawSystemPalette(int32_t x1, int32_t y1, int32_t x2, int32_t) {
  // The count is limited to the table's size before it is used to index the colours.
  const size_t count = size_t(std::clamp(PaletteColorCount, 0, maxpalettecolors));
  int32_t x = x1, y = y1;
  const uint32_t black = rgbtocolor(0, 0, 0);
  for (size_t i = 0; i < count; ++i) {
    DrawRect(x, y, x + 16, y + 16, black);
    bar(x + 1, y + 1, x + 15, y + 15,
        rgbtocolor(PaletteColors[3 * i], PaletteColors[3 * i + 1], PaletteColors[3 * i + 2]));
    x += 16;
    // Cells are 17 pixels wide but step by 16, so neighbours share a border line. In the picker's
    // area, with x2 - x1 = 272, a row holds 16 cells.
    if (x >= x2 - 16) x = x1, y += 16;
  }
}

void PickerApply() {
  tcolorpicker& p = ColorPicker;
  // Brings in a field edited since the last draw before the colour is used.
  SyncColorPicker();
  if (p.modal != 0) {
    // The modal picker writes no slot here; PickCustomColor reads this flag and the values once
    // the loop has ended.
    p.accepted = 1;
    ClosePicker();
    return;
  }
  SetPaintColorRGB(p.background != 0 ? 2 : 1, V(pickr), V(pickg), V(pickb));
  RedrawWorkArea();
}

void PickerClose() {
  tcolorpicker& p = ColorPicker;
  SyncColorPicker();
  // The modal picker's Cancel leaves the colours alone.
  if (p.modal == 0) SetPaintColorRGB(p.background != 0 ? 2 : 1, V(pickr), V(pickg), V(pickb));
  // Has to follow the write to the slot, since ClosePicker resets background and the choice of
  // slot would be lost.
  ClosePicker();
  if (p.modal == 0) RedrawWorkArea();
}

void PickerKey(int32_t, int32_t key) {
  tcolorpicker& p = ColorPicker;
  // Works like the Close button, so in the free-standing picker Escape also stores the edited
  // colour.
  if (key == SDLK_ESCAPE) {
    PickerClose();
    return;
  }
  if (p.tab != 3 || (key != -1 && key != -2)) return;
  // One step is one swatch row: -2 scrolls down, -1 up, within 0 and the maximum.
  p.swatchscroll =
      std::clamp(p.swatchscroll + (key == -2 ? 26 : -26), 0, std::max(0, p.swatchscrollmax));
  DrawPicker();
}

void opencolorpicker() { OpenPicker(); }

void OpenBackgroundColorPicker() {
  ColorPicker.background = 1;
  OpenPicker();
}

// OpenPicker loads its colour from the foreground slot, so the starting colour is put there for
// the duration and the real foreground restored afterwards. The call returns when the modal loop
// has ended, with the accepted colour or else the starting one.
int32_t PickCustomColor(uint8_t r, uint8_t g, uint8_t b) {
  tcolorpicker& p = ColorPicker;
  // The window picker gives way to the modal one.
  if (Open(p.window)) ClosePicker();
  const tpaintcolor foreground = PaintColorSlot(1);
  SetPaintColorRGB(1, r, g, b);
  twindowmemory& m = windowmemory[wmColorPickerWindow];
  const int32_t sx1 = m.x1, sy1 = m.y1, sx2 = m.x2, sy2 = m.y2;
  int32_t mx, my;
  GetMousePos(mx, my);
  // Centres the 400 x 357 window on the pointer by way of the saved position. The minimum of 1
  // matters, as OpenPicker takes a corner of 0, 0 for no saved place.
  m.x1 = std::max(1, mx - 200), m.y1 = std::max(1, my - 178);
  // Set before OpenPicker, which chooses the window flags and button captions by it.
  p.modal = 1;
  p.background = 0;
  OpenPicker();
  int32_t result = r << 16 | g << 8 | b;
  if (Open(p.window)) {
    RunModalLoop(
        p.window, [](int32_t, int32_t&, void*) { return false; },
        [](int32_t, int32_t key, int32_t&, void*) {
          if (key != SDLK_ESCAPE) return false;
          PickerClose();
          return true;
        },
        nullptr);
    // Covers a loop that ended with the window still there; accepted is then still 0.
    if (Open(p.window)) ClosePicker();
    if (p.accepted != 0) result = V(pickr) << 16 | V(pickg) << 8 | V(pickb);
  }
  p.modal = 0;
  p.accepted = 0;
  SetPaintColorRGB(1, foreground.rgb.rgb8.red, foreground.rgb.rgb8.green, foreground.rgb.rgb8.blue);
  // Restores the whole record, as the three bytes passed above do not carry everything it holds,
  // such as the slot's own H, S and V.
  ForegroundColor = foreground;
  // ClosePicker has stored the modal window's rectangle, so the one of the free-standing picker is
  // put back.
  m.x1 = sx1, m.y1 = sy1, m.x2 = sx2, m.y2 = sy2;
  return result;
}

namespace {

// The colour of the composite under a screen point of an image window's
// view, converted from the image's layout; false off every view.
bool ImageColourAt(int32_t x, int32_t y, int32_t& r, int32_t& g, int32_t& b) {
  const int32_t window = WindowAtPoint(x, y);
  if (!Open(window)) return false;
  const twinrecord& w = windows[window];
  const int32_t id = w.image;
  if (id < 1 || id > maximages || images[id].inuse == 0) return false;
  // The view's bounds are relative to the window's corner, while x and y are screen coordinates.
  if (x < w.x1 + w.viewx1 || x > w.x1 + w.viewx2 || y < w.y1 + w.viewy1 || y > w.y1 + w.viewy2)
    return false;
  const timage& img = images[id];
  // Keeps the divisionless offset below meaningful and limits the read into the sample to 16
  // bytes.
  if (img.width <= 0 || img.height <= 0 || img.pixelsize <= 0 || img.pixelsize > 16) return false;
  int32_t ix, iy;
  ScreenToImage(id, x, y, ix, iy);
  // A point in the view but beside the picture takes the nearest edge pixel.
  ix = std::clamp(ix, 0, img.width - 1), iy = std::clamp(iy, 0, img.height - 1);
  tcolorsample s;
  s.colormode = img.colormode;
  s.channelsize = img.channelsize;
  ImageMergedRead(id, (int64_t(iy) * img.width + ix) * img.pixelsize, s.value, img.pixelsize);
  ColorSampleDisplay(s, r, g, b);
  return true;
}

}  // namespace

int32_t PickColorFromImage(uint8_t r0, uint8_t g0, uint8_t b0) {
  SetMouseCursor(cursorpipette);
  int32_t r = r0, g = g0, b = b0;
  // Drops earlier presses, so the click that started the picking does not end it at once.
  ForgetButtonPresses();
  bool done = false;
  while (!done && !quitrequested) {
    processmessages();
    int32_t mx, my;
    GetMousePos(mx, my);
    // Off the views the starting colour comes back, so the last one hovered over does not linger.
    if (!ImageColourAt(mx, my, r, g, b)) r = r0, g = g0, b = b0;
    // A left press counts where it was made, and only over an image.
    int32_t px, py;
    // Samples again at the place of the press, since the pointer may have moved on. A press off
    // the images is used up without ending the loop.
    if (TakeButtonPress(1, px, py) && ImageColourAt(px, py, r, g, b)) done = true;
    if (TakeButtonPress(3, px, py)) done = true;
    while (KeyPending())
      if (ReadKey() == SDLK_ESCAPE) done = true;
  }
  SetMouseCursor(cursorarrow);
  return r << 16 | g << 8 | b;
}

namespace {
const tcommand pickercommands[] = {
    {"opencolorpicker", [](int32_t) { opencolorpicker(); }, nullptr},
    {"OpenBackgroundColorPicker", [](int32_t) { OpenBackgroundColorPicker(); }, nullptr},
};
}  // namespace

// Registers the two commands and lends the colour chooser the modal picker and the image sampling
// through its hooks.
void ColorPickerInit() {
  RegisterCommands(pickercommands);
  colorchooser.customhook = PickCustomColor;
  colorchooser.imagehook = PickColorFromImage;
}

}  // namespace tobra
