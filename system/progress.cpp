/*
 * Shows how far a long operation has come, either in the left end of the status bar or in a window
 * of its own, and can open a plain notice without a bar. The two bars keep separate global states,
 * each reset by its start routine, and share ProgressPercent and the skin settings. Updates
 * remember the last percentage and return early while it is unchanged. The window's update only
 * stores the numbers; its bar is painted by DrawProgressArea, the draw area's callback.
 */
#include "system/progress.h"

#include "helpers/colorops.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_statusbar.h"

namespace tobra {

tprogressstate statusprogress;
tprogresswindow progresswindow;
int32_t busywindow = 0;

namespace {

constexpr const char* waittitle = "Please wait...";

// A skinned bar's animation: one column further at every drawing, back to
// the start after Progress_AnimateRepeat columns.
void AdvanceAnimation(int32_t& offset) {
  if (!Progress_Animate) return;
  // With a repeat of 8 the offset runs from 0 to 7 and then starts again at 0.
  if (++offset >= Progress_AnimateRepeat) offset = 0;
}

// The skin's bitmap repeated along a row from x, as far as x2 (clipped).
void RepeatAlongRow(int32_t x, int32_t y, int32_t x2, const timagebuffer* image) {
  const int32_t w = ImageWidth(image);
  // A width of 0 would keep x in place and the loop would never end.
  if (w <= 0) return;
  for (; x <= x2; x += w) putimage(x, y, image);
}

// The skinned status-bar bar: the trough bitmap with the text in its
// colour, then the bar bitmap up to the bar's end with the text in the
// bar's colour. Without a trough bitmap the field is cleared first, so the
// new percentage never lands on the old one.
void DrawSkinnedStatusProgress(int32_t bottom, int32_t barend, int32_t tx, int32_t ty,
                               const std::string& text) {
  // Centres the bar bitmap on the row bottom - 8: a height of 14 gives bottom - 15.
  const int32_t y = bottom - 8 - ImageHeight(Progress_State) / 2;
  PushClip(2, bottom - 16, 98, bottom - 1);
  if (Progress_Background) putimage(2, y, Progress_Background);
  else bar(2, bottom - 16, 98, bottom - 1, DesktopColor);
  DrawText(tx, ty, text, Progress_BackgroundColor);
  PopClip();
  PushClip(2, bottom - 16, barend, bottom - 1);
  // Starting left of the field by the offset shifts the pattern; the clip cuts off what lies left
  // of x 2 or past barend.
  putimage(2 - statusprogress.animoffset, y, Progress_State);
  DrawText(tx, ty, text, Progress_Color);
  PopClip();
  AdvanceAnimation(statusprogress.animoffset);
}

void DrawFlatStatusProgress(int32_t bottom, int32_t barend, int32_t tx, int32_t ty,
                            const std::string& text) {
  bar(2, bottom - 15, 98, bottom - 2, DesktopColor);
  DrawText(tx, ty, text, Window_TextColor);
  if (barend < 2) return;
  bar(2, bottom - 15, barend, bottom - 2, Window_TitleBarColor1);
  LightenHLine(2, barend, bottom - 15, Window_Lighten.a2);
  LightenVLine(2, bottom - 14, bottom - 2, Window_Lighten.a2);
  DarkenHLine(2, barend, bottom - 2, Window_Darken.a2);
  DarkenVLine(barend, bottom - 14, bottom - 2, Window_Darken.a2);
  // Redraws the same text at the same place, clipped to the bar, so a digit half covered by the
  // bar changes colour exactly at its edge.
  PushClip(2, bottom - 15, barend, bottom - 2);
  DrawText(tx, ty, text, DesktopColor);
  PopClip();
}

// The status-bar bar: field x 2..98 above the screen's last row.
void DrawStatusProgress(int32_t percent) {
  const int32_t bottom = screenheight - 1;
  const std::string text = IntToText(percent) + "%";
  const int32_t tx = 50 - TextWidth(text) / 2, ty = bottom - 13;
  // Maps 0 to 100 percent onto x 2 to 97: 40 percent gives 38 + 2 = 40.
  const int32_t barend = RoundFloat(float(percent) * 0.95f) + 2;
  if (Progress_State) DrawSkinnedStatusProgress(bottom, barend, tx, ty, text);
  else DrawFlatStatusProgress(bottom, barend, tx, ty, text);
  updaterect(2, bottom - 15, 98, bottom);
}

bool StatusUpdate(int32_t done, int32_t total) {
  if (!videoopen) return false;  // nothing to draw on (start-up, tests, batch work)
  // Steps in between are dropped before the clock is read: 57 of 200 stops here, 60 goes on, and
  // the last step passes even when it is not a multiple of 10.
  if (done < total && done % 10 != 0) return false;
  if (done > total) done = total;
  // This test comes before the title and cursor are touched, so an operation that ends within the
  // delay leaves the status bar as it was.
  if (GetMilliseconds() - statusprogress.starttime < progressdelay) return false;
  if (statusprogress.firstpending) {
    statusprogress.firstpending = 0;
    statustext = statusprogress.title;
    DrawStatusBar();
    SetMouseCursor(cursorwait);
  }
  const int32_t percent = ProgressPercent(done, total);
  if (percent < 0 || percent == statusprogress.lastpercent) return false;
  statusprogress.lastpercent = percent;
  DrawStatusProgress(percent);
  return true;
}

// The progress window's bar, drawn into its draw area.
void DrawProgressArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // init_ipercent measured the title in font 0 to size the window, so it is drawn in the same
  // font.
  currentfont = 0;
  DrawText(x1, y1, progresswindow.title, Window_TextColor);
  const int32_t percent = ProgressPercent(progresswindow.done, progresswindow.total);
  if (percent < 0) return;
  const std::string text = IntToText(percent) + "%";
  const int32_t tx = (x2 - x1) / 2 + x1 - TextWidth(text) / 2, ty = y1 + 21;
  // With x1 = 8 and x2 = 211 the span is 200: 50 percent ends at 100 + 8 + 2 = 110, and 100
  // percent at 210, one column inside the right edge.
  const int32_t barend = RoundFloat(float(percent) / 100.0f * float(x2 - x1 - 3) + float(x1) + 2);
  if (Progress_State) {
    PushClip(x1, y1 + 18, x2, y1 + 33);
    if (Progress_Background) RepeatAlongRow(x1, y1 + 18, x2, Progress_Background);
    else bar(x1, y1 + 18, x2, y1 + 33, Window_Color);
    DrawText(tx, ty, text, Progress_BackgroundColor);
    PopClip();
    PushClip(x1, y1 + 18, barend, y1 + 33);
    RepeatAlongRow(x1 - progresswindow.animoffset, y1 + 18, x2, Progress_State);
    DrawText(tx, ty, text, Progress_Color);
    PopClip();
    AdvanceAnimation(progresswindow.animoffset);
    return;
  }
  DrawSunkenPanel(x1, y1 + 17, x2, y1 + 34);
  DrawText(tx, ty, text, Window_TextColor);
  if (barend >= x1 + 2) {
    bar(x1 + 2, y1 + 19, barend, y1 + 32, Window_TitleBarColor1);
    PushClip(x1 + 2, y1 + 19, barend, y1 + 32);
    DrawText(tx, ty, text, whitecolor);
    PopClip();
  }
}

void CancelProgress() { ProgressWindowClose(); }

}  // namespace

// Divides by a hundredth of the total: 50 of 250 is 50 / 2.5 = 20. The result is not capped, so
// callers keep done within total; StatusUpdate does that itself.
int32_t ProgressPercent(int32_t done, int32_t total) {
  const float unit = float(total) / 100.0f;
  if (unit == 0.0f) return -1;
  return RoundFloat(float(done) / unit);
}

void ProgressStart(const std::string& title) {
  statusprogress.starttime = GetMilliseconds();
  statusprogress.firstpending = 1;
  statusprogress.title = title + "...";
  statusprogress.animoffset = 0;
  // A value outside 0 to 100 makes the first update count as a change, even at 0 percent.
  statusprogress.lastpercent = 65535;
  currentfont = 0;
}

bool ProgressUpdate(int32_t done, int32_t total) {
  // Never in the middle of another drawing.
  if (clipdepth > 0) return false;
  return StatusUpdate(done, total);
}

void HostProgressUpdate(int32_t done, int32_t total) { StatusUpdate(done, total); }

void NoProgressUpdate(int32_t, int32_t) {}

void RefreshStatusBar() {
  // StatusUpdate leaves the operation's title in statustext, so this has to follow the last
  // update.
  if (statustext != restingstatustext) statustext = restingstatustext;
  DrawStatusBar();
}

void init_ipercent(const std::string& title, const uint8_t* icon, int32_t cancel) {
  progresswindow.title = title;
  progresswindow.done = 0;
  progresswindow.total = 100;
  progresswindow.animoffset = 0;
  progresswindow.lastpercent = 65535;
  currentfont = 0;
  int32_t width = 280;
  const int32_t height = 75;
  // A title 240 wide with an icon needs 300, more than the default 280; a Cancel button then makes
  // it 360.
  const int32_t need = TextWidth(title) + (icon ? 60 : 20);
  if (need > width) width = need;
  int32_t flags = 0, barright = -9;
  if (cancel) {
    width += 60;
    flags = wfclose;
    // The bar ends 60 further left, and the button takes -64 to -9 in the width just added.
    barright = -69;
  }
  int32_t x1, y1, x2, y2;
  PlaceNewWindow(width, height, x1, y1, x2, y2);
  const int32_t w = OpenWindow(x1, y1, x2, y2, waittitle, flags);
  // Stored even when opening failed: with index 0, updates still record their numbers but draw
  // nothing.
  progresswindow.window = w;
  if (!w) return;
  windows[w].closeproc = ProgressWindowClose;
  BeginControls();
  if (icon) AddBitmap(5, 5, icon);
  AddDrawArea(icon ? 60 : 8, 10, barright, -1, DrawProgressArea);
  if (cancel) AddProcButton(barright + 5, 27, -9, 44, "Cancel", CancelProgress, 0);
  EndControls(w);
  DrawWindow(w);
}

void ProgressWindowUpdate(int32_t done, int32_t total) {
  const int32_t percent = ProgressPercent(done, total);
  if (percent < 0 || percent == progresswindow.lastpercent) return;
  progresswindow.lastpercent = percent;
  // DrawProgressArea reads these while the window is drawn, so they must be set before DrawWindow.
  progresswindow.done = done;
  progresswindow.total = total;
  if (progresswindow.window) DrawWindow(progresswindow.window);
}

void ProgressWindowClose() {
  if (progresswindow.window) CloseWindow(progresswindow.window);
  // The zero index makes a second close, or an update after Cancel, skip the window.
  progresswindow.window = 0;
}

void BusyWindowOpen(const std::string& text, const uint8_t* icon) {
  // The font has to be chosen before TextWidth, whose result sets the window's width.
  currentfont = 0;
  int32_t x1, y1, x2, y2;
  PlaceNewWindow(TextWidth(text) + 80, 60, x1, y1, x2, y2);
  busywindow = OpenWindow(x1, y1, x2, y2, waittitle, wfgrip);
  if (!busywindow) return;
  BeginControls();
  if (icon) AddBitmap(10, 4, icon);
  else AddImage(18, 10, interfaceimages[imagebusy], int32_t(interfacekeycolor), 0);
  AddLabel(48, 13, text, Window_TextColor, 0);
  EndControls(busywindow);
  DrawWindow(busywindow);
}

void BusyWindowClose() {
  if (busywindow) CloseWindow(busywindow);
  busywindow = 0;
}

}  // namespace tobra
