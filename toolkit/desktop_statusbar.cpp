// The desktop status bar.
#include <SDL/SDL.h>

#include <algorithm>

#include "platform/screen/caspeno.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_style.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_statusbar.h"

namespace tobra {

// Paints the bottom 19 rows of the desktop and works out where the window buttons go.
// DrawStatusBar calls StatusBarButtons, which first refreshes the shared edges through
// ComputeEdges and then fits one button per listed window into the left strip. The same edges
// bound the message text, so they must be current before it is painted. Texts too long for their
// field are shortened by Ellipsized.
int32_t statuslistleft = 106, statuslistright = 0, statusmsgleft = 0, statusmsgright = 0;
std::string statustext = "Ready.";
std::string restingstatustext = "Ready.";
std::string memorytext;
void (*statusbarhook)() = nullptr;

namespace {

// The space between column 106 and the message's right end is halved at m, with a gap left there
// for the separator. A width of 1024 gives statusmsgright 700, m 403, statuslistright 397 and
// statusmsgleft 410.
void ComputeEdges(int32_t screenwidth) {
  const int32_t X = screenwidth - 1;
  statuslistleft = 106;
  statusmsgright = X - 323;
  const int32_t m = statuslistleft + (statusmsgright - statuslistleft) / 2;
  statuslistright = m - 6;
  statusmsgleft = m + 7;
}

void Separator(int32_t x, int32_t y1, int32_t y2) {
  DarkenVLine(x, y1, y2, desktopshade2);
  LightenVLine(x + 1, y1, y2, desktopshade2);
}

std::string Ellipsized(const std::string& text, int32_t width) {
  std::string out;
  EllipsizeText(text, width, out);
  return out;
}

}  // namespace

std::string StatusButtonText(int32_t window) {
  std::string title = windows[window].title;
  if (windows[window].titleproc != nullptr) windows[window].titleproc(window, title);
  std::string text;
  for (char c : title)
    if (static_cast<unsigned char>(c) >= 32) text += c;
  // "photo.png @ 100%" names the window photo.png: the zoom after the
  // last "@" is left off, with the blank before it.
  const size_t at = text.rfind('@');
  // A title whose only "@" is its first character is kept whole, since cutting there would leave
  // the button empty.
  if (at != std::string::npos && at > 0) {
    text.resize(at);
    while (!text.empty() && text.back() == ' ') text.pop_back();
  }
  return text;
}

std::vector<tstatusbutton> StatusBarButtons(int32_t screenwidth) {
  ComputeEdges(screenwidth);
  std::vector<int32_t> listed;
  for (int32_t i = 1; i <= maxwindows; ++i) {
    const twinrecord& w = windows[i];
    if (w.inuse != 0 && (w.flags & wftoplayer) == 0 && OnCurrentWorkspace(w)) listed.push_back(i);
  }
  std::vector<tstatusbutton> out;
  if (listed.empty()) return out;
  const int32_t n = static_cast<int32_t>(listed.size());
  const int32_t strip = statuslistright - 106 + 1;
  // Buttons are 140 wide until they no longer fit, then share the strip equally, rounded down. In
  // a strip of 292, two keep 140, while three would need 420 and get 97 each.
  const int32_t width = 140 * n > strip ? strip / n : 140;
  int32_t x = 106;
  for (int32_t i : listed) {
    out.push_back({i, x, width, StatusButtonText(i)});
    x += width;
  }
  return out;
}

void DrawStatusBar() {
  if (drawtarget == nullptr) return;
  const int32_t X = maxx, Y = maxy;
  const std::vector<tstatusbutton> buttons = StatusBarButtons(X + 1);
  hline(0, X, Y - 18, 0);
  bar(0, Y - 17, X, Y, DesktopColor);
  LightenHLine(0, X, Y - 17, desktopshade2);
  DarkenHLine(0, X, Y, desktopshade2);
  // Must be the same midpoint as in ComputeEdges, or the separator would miss the gap kept for it.
  const int32_t m = statuslistleft + (statusmsgright - statuslistleft) / 2;
  Separator(100, Y - 17, Y);
  Separator(X - 317, Y - 17, Y);
  Separator(m, Y - 17, Y);
  // The bar switches fonts twice; the caller's font is back in place before the hook runs.
  const int32_t kept = currentfont;
  currentfont = statusbarfont;
  DrawText(5, Y - 13, Ellipsized(memorytext, memorytextwidth), TextColor);
  PushClip(statusmsgleft, Y - 17, statusmsgright, Y);
  DrawText(statusmsgleft, Y - 13, Ellipsized(statustext, statusmsgright - statusmsgleft + 1),
           TextColor);
  PopClip();
  currentfont = 0;
  for (const tstatusbutton& b : buttons) {
    const bool active = b.window == activewindow;
    // The right edge stops short of the full width, so two columns stay free before the next
    // button.
    const int32_t x = b.x, r = b.x + b.width - 3;
    // Shade A darkens and B lightens on the active window's button (pressed
    // in); the others are raised.
    auto shadeA = [&](bool vertical, int32_t p, int32_t q1, int32_t q2, int32_t amount) {
      if (vertical) active ? DarkenVLine(p, q1, q2, amount) : LightenVLine(p, q1, q2, amount);
      else active ? DarkenHLine(q1, q2, p, amount) : LightenHLine(q1, q2, p, amount);
    };
    auto shadeB = [&](bool vertical, int32_t p, int32_t q1, int32_t q2, int32_t amount) {
      if (vertical) active ? LightenVLine(p, q1, q2, amount) : DarkenVLine(p, q1, q2, amount);
      else active ? LightenHLine(q1, q2, p, amount) : DarkenHLine(q1, q2, p, amount);
    };
    shadeA(true, x, Y - 16, Y, desktopshade1);
    shadeA(false, Y - 16, x, r, desktopshade1);
    shadeB(true, r, Y - 16, Y, desktopshade1);
    shadeB(false, Y, x, r, desktopshade1);
    shadeA(false, Y - 15, x + 1, r - 1, desktopshade3);
    shadeA(true, x + 1, active ? Y - 13 : Y - 15, Y - 2, desktopshade3);
    shadeB(true, r - 1, Y - 15, Y - 2, desktopshade3);
    shadeB(false, Y - 2, x + 1, r - 1, desktopshade3);
    DrawText(x + 6, Y - 13, Ellipsized(b.text, b.width - 15), TextColor);
  }
  currentfont = kept;
  // Runs before updaterect, so what the hook draws in these rows is covered by the same update.
  if (statusbarhook != nullptr) statusbarhook();
  updaterect(0, Y - 18, X, Y);
}

}  // namespace tobra
