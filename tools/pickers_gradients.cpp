// The gradient picker: the list of every gradient and the editor of the
// active gradient's stops on a zoomable bar.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "platform/core/os_memory.h"
#include "platform/screen/caspeno_grids.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/config_keys.h"
#include "system/gradients.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "tools/paintcolor.h"
#include "tools/pickers.h"
#include "tools/pickers_shared.h"
#include "tools/previews.h"

namespace tobra {

// The tab and the list's scroll outlive the window, so a reopened picker returns to them; tab 0
// holds only until the first opening, which turns it into 1.
int32_t GradientPickerWindowId = 0, GradientPickerTab = 0, GradientListScroll = 0,
        GradientListScrollMax = 0;
float GradientBarZoom = 1;
// DrawGradientBar sets these three and ClickGradientBar reads them to turn pixels into positions,
// so a press is measured against the bar as last drawn.
int32_t GradientBarScroll = 0, GradientBarScrollMax = 0, GradientBarWidth = 1;
bool StopSelected = false;
// The editor's working copy of one stop. SelectStop fills it, the sliders and fields change it,
// and DrawGradientBar writes it back into the gradient.
int32_t SelectedStop = 0, StopRed = 0, StopGreen = 0, StopBlue = 0, StopOpacity = 100;

namespace {

constexpr int32_t gradientrow = 20;
// A named variable, because AddCursorArea takes its address.
const int32_t pointcursor = cursorpoint;

// Gives null when ActiveGradient is outside 1..table size, and caps the count so that loops over
// the stops end within maxgradientstops. The pointer leads into GradientTable, so it must not be
// kept across a change of the table's size.
tgradient* ActiveGradientRecord() {
  if (ActiveGradient < 1 || ActiveGradient > static_cast<int32_t>(GradientTable.size()))
    return nullptr;
  tgradient& g = GradientTable[ActiveGradient - 1];
  g.count = static_cast<uint8_t>(std::min<int32_t>(g.count, maxgradientstops));
  return &g;
}

// Percent to the stored byte, which runs the other way: 100 gives 0, 0 gives 255, and 40 gives 255
// - 102 = 153. SelectStop reverses it: 153 / 2.55 = 60, so 100 - 60 = 40.
int32_t OpacityToTransparency(int32_t opacity) {
  return std::clamp(255 - RoundFloat(float(opacity) * 2.55f), 0, 255);
}

// Whether the selected stop may be dragged and removed: not the ends.
bool InnerStopSelected() {
  const tgradient* g = ActiveGradientRecord();
  return StopSelected && g != nullptr && SelectedStop > 1 && SelectedStop < g->count;
}

void GradientPickerKey(int32_t window, int32_t key) {
  PickerKey(window, key, GradientListScroll, GradientListScrollMax);
}

// Copies the stop's values into the editor together with its number. Both must change before the
// next draw of the bar, or that draw would store the previous stop's colour in this one.
void SelectStop(int32_t k) {
  const tgradient* g = ActiveGradientRecord();
  if (g == nullptr || k < 1 || k > g->count) return;
  const tgradpoint& p = g->stops[k - 1];
  StopSelected = true;
  SelectedStop = k;
  StopRed = p.red, StopGreen = p.green, StopBlue = p.blue;
  StopOpacity = 100 - RoundFloat(float(p.transparency) / 2.55f);
}

void RemoveButtonState(int32_t& flags) {
  if (InnerStopSelected()) flags &= ~controldisabled;
  else flags |= controldisabled;
}

// The selected stop's colour from the custom colour picker (Cancel gives
// back the colour it was shown).
void PickStopColour() {
  if (!StopSelected || colorchooser.customhook == nullptr) return;
  const int32_t c =
      colorchooser.customhook(uint8_t(StopRed), uint8_t(StopGreen), uint8_t(StopBlue));
  // The hook's result is packed as red, green, blue from the high byte down: 0xFF8000 becomes 255,
  // 128, 0. The stop itself takes the colour when the bar is next drawn.
  StopRed = (c >> 16) & 255, StopGreen = (c >> 8) & 255, StopBlue = c & 255;
  if (GradientPickerWindowId != 0) DrawWindow(GradientPickerWindowId);
}

void StopColourState(int32_t& flags) {
  if (StopSelected && colorchooser.customhook != nullptr) flags &= ~controldisabled;
  else flags |= controldisabled;
}

// The buttons take procedures without parameters, so each zoom step gets its own.
void ZoomOne() { ZoomGradientBar(0); }
void ZoomOut() { ZoomGradientBar(-1); }
void ZoomIn() { ZoomGradientBar(1); }

void DrawStopSwatch(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawEditFrame(x1, y1, x2, y2);
  const int32_t ix1 = x1 + 2, iy1 = y1 + 2, ix2 = x2 - 2, iy2 = y2 - 2;
  DrawCheckerboard(ix1, iy1, ix2, iy2);
  if (!StopSelected) return;
  // The upper half shows the plain colour and the lower half the same colour at its opacity. For
  // inner rows 86 to 104, mid is 86 + 19 / 2 = 95, so rows 86 to 94 are plain and 95 to 104
  // blended.
  const int32_t mid = iy1 + (iy2 - iy1 + 1) / 2;
  bar(ix1, iy1, ix2, mid - 1, rgbtocolor(StopRed, StopGreen, StopBlue));
  const int32_t t = OpacityToTransparency(StopOpacity);
  PushClip(ix1, mid, ix2, iy2);
  for (int32_t y = mid; y <= iy2; ++y)
    for (int32_t x = ix1; x <= ix2; ++x) {
      // The backdrop is computed here rather than read from the screen: grey on one pixel in four,
      // shifted by one each row, which makes diagonal lines on white.
      const int32_t under = (x + y) % 4 == 0 ? 192 : 255;
      int32_t r, g, b;
      BlendRgb(under, under, under, StopRed, StopGreen, StopBlue, t, r, g, b);
      putpixel(x, y, rgbtocolor(r, g, b));
    }
  PopClip();
}

void BuildGradientControls(int32_t window);

// The controls that depend on the selection are built again for it.
void RebuildGradientControls() {
  const int32_t w = GradientPickerWindowId;
  if (w < 1 || w > maxwindows || windows[w].inuse == 0) return;
  // The old list's address must be read before the build, which gives the window its new controls,
  // and the list freed only afterwards; the window is drawn last, from the new controls.
  uint8_t* old = windows[w].list;
  BuildGradientControls(w);
  MemFree(old);
  DrawWindow(w);
}

void BuildGradientControls(int32_t window) {
  const uint32_t text = Window_TextColor;
  BeginControls();
  AddTab("Gradient", &GradientPickerTab);
  AddDrawArea(3, 23, -18, -28, DrawGradientList);
  AddClickArea(3, 23, -18, -28, ClickGradientList);
  AddScrollBar(-16, 23, -3, -28, &GradientListScroll, 0, &GradientListScrollMax);
  AddSeparator(0, -1, -25);
  AddButton(5, -21, 65, -4, "New", 0);
  AddButton(-66, -21, -6, -4, "Save", 0);
  AddTab("Edit", &GradientPickerTab);
  AddDrawArea(3, 23, -4, 63, DrawGradientBar);
  // Inset by 2 pixels from the draw area, the same margin DrawGradientBar leaves for its frame, so
  // x = 0 of a click is the bar's first inner pixel.
  AddClickArea(5, 25, -6, 61, ClickGradientBar);
  AddCursorArea(5, 25, -6, 61, &pointcursor);
  AddScrollBar(3, 65, -4, 78, &GradientBarScroll, 0, &GradientBarScrollMax);
  AddStateButton(4, 84, 26, 106, "", PickStopColour, StopColourState);
  AddImage(9, 89, interfaceimages[imagedot], static_cast<int32_t>(interfacekeycolor),
           imagekeycolour);
  AddDrawArea(31, 84, 71, 106, DrawStopSwatch);
  AddProcButton(-66, 86, -39, 103, "1:1", ZoomOne, 0);
  AddProcButton(-39, 86, -22, 103, "-", ZoomOut, 0);
  AddProcButton(-22, 86, -5, 103, "+", ZoomIn, 0);
  // The frame ends above the buttons below it (its bottom edge would cross
  // them at this window's height).
  AddGroupFrame(5, 108, -6, 204, "");
  const char* labels[4] = {"R:", "G:", "B:", "Opacity:"};
  int32_t* vars[4] = {&StopRed, &StopGreen, &StopBlue, &StopOpacity};
  // These flags are fixed when the controls are built, unlike the buttons with a state procedure.
  // That is why a change between no selection and a selection needs RebuildGradientControls.
  const int32_t flags = StopSelected ? 0 : controldisabled;
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t max = i == 3 ? 100 : 255;
    AddLabel(60, 124 + 20 * i, labels[i], text, labelright);
    AddIntSliderProc(68, -74, 126 + 20 * i, vars[i], 0, max, nullptr, flags);
    AddIntField(-66, 120 + 20 * i, -16, 137 + 20 * i, vars[i], 0, max, flags);
  }
  AddButton(5, 208, 75, 225, "Delete", 0);
  AddStateButton(-76, 208, -6, 225, "Remove", RemoveSelectedStop, RemoveButtonState);
  EndControls(window);
}

}  // namespace

int32_t InsertGradientStop(int32_t before, int32_t position, uint8_t red, uint8_t green,
                           uint8_t blue) {
  tgradient* g = ActiveGradientRecord();
  // A full record has no room, and a point right of the last stop has no
  // stop to go before: both are refused rather than written past the end.
  if (g == nullptr || g->count >= maxgradientstops || before < 1 || before > g->count) return 0;
  // The neighbours' positions bound the new stop, so the order holds whatever position is asked
  // for: with stops at 0, 40 and 100, inserting before stop 2 at 60 gives 40. Before the first
  // stop the lower bound is 0.
  const int32_t low = before >= 2 ? g->stops[before - 2].position : 0;
  const int32_t high = g->stops[before - 1].position;
  tgradpoint p{};
  p.position = static_cast<int8_t>(std::clamp(position, std::max(0, low), std::min(100, high)));
  p.red = red, p.green = green, p.blue = blue;
  p.transparency = 0;
  p.source = gradsourcestored;
  // The ranges overlap and move right, so they are copied from the end. With 3 stops and before =
  // 2, indices 1 and 2 move to 2 and 3, and index 1 is free for the new stop.
  std::copy_backward(g->stops + before - 1, g->stops + g->count, g->stops + g->count + 1);
  g->stops[before - 1] = p;
  ++g->count;
  return before;
}

bool RemoveGradientStop(int32_t stop) {
  tgradient* g = ActiveGradientRecord();
  // Refusing both ends also keeps the count from falling below 2.
  if (g == nullptr || stop <= 1 || stop >= g->count) return false;
  // Closes the gap from the left: removing stop 2 of 4 moves indices 2 and 3 to 1 and 2. The count
  // drops to 3 and the vacated index 3 is cleared.
  std::copy(g->stops + stop, g->stops + g->count, g->stops + stop - 1);
  --g->count;
  g->stops[g->count] = tgradpoint{};
  return true;
}

void MoveGradientStop(int32_t stop, int32_t position) {
  tgradient* g = ActiveGradientRecord();
  if (g == nullptr || stop <= 1 || stop >= g->count) return;
  // The stops on either side are the limits, so a moved stop can meet a neighbour but not pass it,
  // and its number stays valid during a drag. Between 0 and 100, a request for 120 gives 100.
  const int32_t low = g->stops[stop - 2].position, high = g->stops[stop].position;
  g->stops[stop - 1].position = static_cast<int8_t>(std::clamp(position, low, high));
}

std::string GradientZoomText() {
  return std::to_string(RoundFloat(100.0f * GradientBarZoom)) + "%";
}

// Quarters are exact in a float, so repeated steps land exactly on 1 and 10. The scroll is left
// alone here; the next draw of the bar fits it to the new zoom.
void ZoomGradientBar(int32_t step) {
  if (step == 0) GradientBarZoom = 1;
  else if (step < 0 && GradientBarZoom > 1) GradientBarZoom -= 0.25f;
  else if (step > 0 && GradientBarZoom < 10) GradientBarZoom += 0.25f;
  if (GradientPickerWindowId != 0) DrawWindow(GradientPickerWindowId);
}

void RemoveSelectedStop() {
  if (!InnerStopSelected() || !RemoveGradientStop(SelectedStop)) return;
  // The number now belongs to the stop that followed the removed one. The selection must go before
  // the redraw, or the removed stop's colour would be written into that neighbour.
  StopSelected = false;
  SelectedStop = 0;
  RebuildGradientControls();
}

void DrawGradientList(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t count = static_cast<int32_t>(GradientTable.size());
  // Negative when the rows don't fill the area: 3 rows in 150 pixels give 60 - 150 = -90. Taking
  // the minimum first and the maximum with 0 last then still yields scroll 0.
  GradientListScrollMax = count * gradientrow - (y2 - y1);
  GradientListScroll = std::max(0, std::min(GradientListScroll, GradientListScrollMax));
  PushClip(x1, y1, x2, y2);
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t y = y1 - GradientListScroll + (i - 1) * gradientrow;
    if (y > y2) break;
    if (y + gradientrow < y1) continue;
    DrawRect(x1, y, x2, y + gradientrow, rgbtocolor(0, 0, 0));
    DrawGradientOverChecker(i, x1 + 1, y + 1, x2 - 1, y + gradientrow - 1);
    if (i == ActiveGradient) DrawRaisedBevel(x1 + 1, y + 1, x2 - 1, y + gradientrow - 1);
  }
  PopClip();
}

void ClickGradientList(int32_t, int32_t y) {
  const int32_t count = static_cast<int32_t>(GradientTable.size());
  const int32_t row = y + GradientListScroll;
  // Division rounds towards zero, so without this test a slightly negative row would count as the
  // first gradient.
  if (row < 0) return;
  // With scroll 50, a click at y = 5 gives 55 / 20 + 1 = 3.
  const int32_t i = row / gradientrow + 1;
  if (i > count || i == ActiveGradient) return;
  ActiveGradient = i;
  // The selection refers to the previous gradient's stops; left set, the next draw of the bar
  // would write its colour into the newly chosen gradient.
  StopSelected = false;
  SelectedStop = 0;
  RedrawPickerAndBar(GradientPickerWindowId);
  while (MouseButton(1) && !quitrequested) processmessages();
  CloseGradientPicker();
}

// Besides drawing, this refreshes the width and scroll range that clicks rely on and stores the
// editor's values in the selected stop, so a slider's change reaches the gradient through a
// redraw.
void DrawGradientBar(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawEditFrame(x1, y1, x2, y2);
  const int32_t ix1 = x1 + 2, ix2 = x2 - 2;
  GradientBarWidth = std::max(1, ix2 - ix1 + 1);
  // The bar's full length at this zoom: 200 inner pixels at 1.75 give 350, which leaves 150 to
  // scroll.
  const int32_t zoomed = RoundFloat(float(GradientBarWidth) * GradientBarZoom);
  GradientBarScrollMax = zoomed - GradientBarWidth;
  GradientBarScroll = std::max(0, std::min(GradientBarScroll, GradientBarScrollMax));
  DrawTextRight(ix2 - 67, y2 + 27, GradientZoomText(), Window_TextColor);
  tgradient* g = ActiveGradientRecord();
  if (g == nullptr) return;
  if (StopSelected && SelectedStop >= 1 && SelectedStop <= g->count) {
    tgradpoint& p = g->stops[SelectedStop - 1];
    p.red = static_cast<uint8_t>(std::clamp(StopRed, 0, 255));
    p.green = static_cast<uint8_t>(std::clamp(StopGreen, 0, 255));
    p.blue = static_cast<uint8_t>(std::clamp(StopBlue, 0, 255));
    p.transparency = static_cast<uint8_t>(OpacityToTransparency(StopOpacity));
    // A stop given its own colour no longer follows the paint colours.
    p.source = gradsourcestored;
  }
  PushClip(ix1, y1, ix2, y2);
  // Zeroed for this one drawing and then put back, so other gradient drawings keep their setting.
  const int32_t keepmarkers = GradientEditorMarkers;
  GradientEditorMarkers = 0;
  // The whole zoomed length is drawn, shifted left by the scroll; the clip cuts it to the frame.
  DrawGradientOverChecker(ActiveGradient, ix1 - GradientBarScroll, y1 + 2,
                          ix1 + zoomed - GradientBarScroll - 1, y2 - 2);
  GradientEditorMarkers = keepmarkers;
  for (int32_t k = 1; k <= g->count; ++k) {
    const int32_t x =
        ix1 +
        RoundFloat(float(g->stops[k - 1].position) * GradientBarZoom * float(ix2 - ix1) / 100.0f) -
        GradientBarScroll;
    const uint32_t colour = StopSelected && k == SelectedStop ? whitecolor : rgbtocolor(0, 0, 0);
    putpixel(x, y2 - 6, colour);
    // Widens the marker by a pixel on each side per row, from its tip at y2 - 6 down to y2 - 2.
    for (int32_t r = 1; r <= 4; ++r) hline(x - r, x + r, y2 - 6 + r, colour);
  }
  PopClip();
}

void ClickGradientBar(int32_t x, int32_t) {
  tgradient* g = ActiveGradientRecord();
  if (g == nullptr) return;
  const float width = float(GradientBarWidth) * GradientBarZoom;
  const bool wasselected = StopSelected;
  int32_t hit = 0, before = 0;
  for (int32_t k = 1; k <= g->count; ++k) {
    const int32_t xk =
        RoundFloat(float(g->stops[k - 1].position) / 100.0f * width - float(GradientBarScroll));
    // The first match is kept, so where markers overlap the lower number wins.
    if (hit == 0 && std::abs(x - xk) <= 5) hit = k;
    // The first stop at or right of the press; it stays 0 when there is none, which
    // InsertGradientStop refuses.
    if (before == 0 && xk >= x) before = k;
  }
  if (hit != 0) {
    SelectStop(hit);
  } else {
    coloruniv fg{};
    GetPaintColorPixel(1, colormodergb, 1, fg);
    // Undoes scroll and zoom: with 200 pixels at zoom 2 and scroll 100, x = 60 gives 160 / 4 = 40.
    const int32_t position = RoundFloat(float(x + GradientBarScroll) / (width / 100.0f));
    const int32_t k =
        InsertGradientStop(before, position, fg.rgb8.red, fg.rgb8.green, fg.rgb8.blue);
    if (k != 0) SelectStop(k);
  }
  if (StopSelected != wasselected || hit == 0) RebuildGradientControls();
  else if (GradientPickerWindowId != 0) DrawWindow(GradientPickerWindowId);
  if (!InnerStopSelected()) return;
  int32_t px, py;
  GetMousePos(px, py);
  const int32_t from = g->stops[SelectedStop - 1].position;
  while (MouseButton(1) && !quitrequested) {
    processmessages();
    int32_t mx, my;
    GetMousePos(mx, my);
    // Measured from the press, not from the last step, so rounding doesn't add up and the stop
    // doesn't jump to the pointer. At a width of 400, 20 pixels to the right add 5.
    MoveGradientStop(SelectedStop, from + RoundFloat(float(mx - px) / (width / 100.0f)));
    // The id is tested on each pass, since handling messages can close the picker during the drag.
    if (GradientPickerWindowId != 0) DrawWindow(GradientPickerWindowId);
  }
}

void ShowActiveGradientWindow() {
  if (GradientPickerWindowId != 0) return;
  if (GradientPickerTab < 1 || GradientPickerTab > 2) GradientPickerTab = 1;
  // Zoom and selection start afresh at each opening, because the active gradient may have changed
  // since the last one.
  GradientBarZoom = 1;
  StopSelected = false;
  SelectedStop = 0;
  const int32_t bottom = PickerAnchorY();
  GradientPickerWindowId = OpenPickerWindow(120, bottom - 14, 373, bottom + 250, "Gradient",
                                            CloseGradientPicker, GradientPickerKey);
  if (GradientPickerWindowId == 0) return;
  BuildGradientControls(GradientPickerWindowId);
  DrawWindowBuffered(GradientPickerWindowId);
}

void CloseGradientPicker() {
  if (GradientPickerWindowId != 0) CloseWindow(GradientPickerWindowId);
  // The zero lets the picker be opened again and stops the guarded redraws; a second call then
  // does nothing.
  GradientPickerWindowId = 0;
}

}  // namespace tobra
