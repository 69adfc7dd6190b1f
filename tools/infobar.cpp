/*
 * Builds, paints and serves the bar across the top of the screen: file and undo buttons, the tool
 * setting pages, the pointer and colour readouts and the buttons of a maximised document.
 * open_infobar creates the menus, opens the window and registers the painter and the click
 * handlers. The painter works from shared state such as the readout variables, the progress value
 * and the mouse buttons, so a change to them shows at the next RedrawInfoBar. Text editing and
 * cropping switch off the file and undo buttons through the same two flags that their handlers
 * test again on a click.
 */
#include "tools/infobar.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/render.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/os_events.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/gradients.h"
#include "system/syshelpers.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/menus.h"
#include "toolkit/widgets.h"
#include "tools/brushes.h"
#include "tools/canvasclick.h"
#include "tools/toolicons.h"
#include "tools/toolsettings.h"
#include "tools/toolwindows.h"

namespace tobra {

// Null until BuildInfoBarMenus has run; the builders test these pointers so that a second call
// does not build a menu twice.
tmenu* GradientTypeMenu = nullptr;
tmenu* FontSizeMenu = nullptr;
tmenu* BrushFxMenu = nullptr;
tmenu* ColorSourceMenu = nullptr;
tmenu* BrowserMenu = nullptr;

// Nonzero while text is being edited, which disables the file buttons, undo and the history list.
int32_t TextEditingActive = 0;
int32_t TextEditDecision = 0;
tshortstring NoteAuthorField;
int32_t NoteColor[3] = {255, 255, 160};
tshortstring TextFontField;
int32_t ColorReadoutShown = 0;
// R, G, B and transparency: 255 in the last byte is fully transparent, so the starting value
// paints as bare checkerboard.
uint8_t ColorReadout[4] = {0, 0, 0, 255};
std::string ColorReadoutText;
// The finished share of the work: 0 or less hides the progress line, and values above 1 draw as
// full.
float InfoBarProgress = 0.0f;

void (*browseimageshook)() = nullptr;
void (*undohistoryhook)(int32_t image) = nullptr;
void (*charactermaphook)() = nullptr;
void (*charactermapcombohook)() = nullptr;
void (*gradienteditorhook)() = nullptr;
void (*reversegradienthook)() = nullptr;

namespace {

// The page origin and the bar's rows.
constexpr int32_t bartop = 19, barbottom = 41;

void BuildMenu(tmenu*& menu, std::initializer_list<const char*> items) {
  if (menu != nullptr) return;
  // Items go to the menu that NewMenu has just made current, so its pointer is fetched once they
  // have been added.
  NewMenu();
  for (const char* item : items) AddMenuItem(TranslateMessage(item), 0);
  menu = CurrentMenu();
}

// ---- The base controls ----

bool MaximisedDocument() {
  return activewindow >= 1 && activewindow <= maxwindows && windows[activewindow].inuse &&
         windows[activewindow].image != 0 && IsWindowMaximised(activewindow);
}

// The file buttons: redraw, wait for the release, redraw, act.
void FileButton(const char* command, int32_t argument) {
  if (!InfoBarFileButtonsOn()) return;
  // The painter shifts an icon while the button is held over it, so this redraw shows it pushed
  // in; the one after the wait releases it before the command takes over.
  RedrawInfoBar();
  while (mousebuttons[0] != 0 && !quitrequested) processmessages();
  RedrawInfoBar();
  RunCommand(command, argument);
}
void NewClick(int32_t, int32_t) { FileButton("image_new", 0); }
void OpenClick(int32_t, int32_t) { FileButton("ImageOpen", 0); }
void SaveClick(int32_t, int32_t) {
  // The image is chosen before the wait for the release, so messages handled meanwhile cannot
  // change which one is saved.
  const int32_t image = ActiveToolImage();
  if (image != 0) FileButton("image_save_nrm", image);
}
void BrowseClick(int32_t, int32_t) {
  if (!InfoBarFileButtonsOn() || browseimageshook == nullptr) return;
  RedrawInfoBar();
  while (mousebuttons[0] != 0 && !quitrequested) processmessages();
  RedrawInfoBar();
  browseimageshook();
}

bool UndoOn() {
  const int32_t image = InfoBarUndoImage();
  // The test for image 0 stands first so that the history table is not looked up without an image.
  return image != 0 && histories[image].count > 0 && TextEditingActive == 0 && CropActive == 0;
}
void UndoState(int32_t& flags) {
  if (!UndoOn()) flags |= controldisabled;
}
void HistoryState(int32_t& flags) {
  // With no history hook assigned the button stays disabled, even when there are steps to undo.
  if (!UndoOn() || undohistoryhook == nullptr) flags |= controldisabled;
}
void UndoClick() {
  if (UndoOn()) RunCommand("UndoLastStep", InfoBarUndoImage());
  RedrawInfoBar();
}
void HistoryClick() {
  if (UndoOn() && undohistoryhook != nullptr) undohistoryhook(InfoBarUndoImage());
}

// The three buttons of a maximised document window, 12 pixels each.
void MaximisedClick(int32_t x, int32_t) {
  if (!MaximisedDocument()) return;
  // Kept in a local because the action must reach the window that was active at the press,
  // whatever becomes active later.
  const int32_t window = activewindow;
  const trect bar = ClientRect(InfoBarWindowId);
  const int32_t left = bar.x2 - 41, top = bar.y1 + 5;
  // x counts from the left edge of the click area. Buttons are 12 pixels wide with a one-pixel
  // gap: 0..11 is the first, 13..24 the second, 26 and up the third, while 12 and 25 hit nothing.
  // So x = 20 gives button 2, drawn at left + 13.
  const int32_t button = x < 12 ? 1 : x == 12 ? 0 : x <= 24 ? 2 : x == 25 ? 0 : 3;
  if (button == 0) return;
  const int32_t bx = left + 13 * (button - 1);
  if (!PressButton(bx, top, bx + 11, top + 11, nullptr)) return;
  if (button == 1) {
    MinimizeWindow(window);
  } else if (button == 2) {
    // Window edges are inclusive, hence the + 1. Without a maximiseproc this current size is what
    // PlaceNewWindow gets.
    int32_t width = windows[window].x2 - windows[window].x1 + 1;
    int32_t height = windows[window].y2 - windows[window].y1 + 1;
    if (windows[window].maximiseproc) windows[window].maximiseproc(window, width, height);
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    PlaceNewWindow(width, height, x1, y1, x2, y2);
    windows[window].x1 = x1, windows[window].y1 = y1;
    windows[window].x2 = x2, windows[window].y2 = y2;
    RedrawWorkArea();
  } else {
    int32_t w = window;
    if (windows[window].closeproc != nullptr) {
      // closeproc takes no argument, so the window's number is left here before the call.
      closedwindow = window;
      windows[window].closeproc();
    } else {
      CloseWindow(w);
    }
  }
  // If the window is no longer maximised, this takes its three buttons off the bar.
  RedrawInfoBar();
}

}  // namespace

std::string ReadoutText(int32_t width) {
  if (readoutmode == readouttext) {
    std::string text;
    EllipsizeWords(readouttextvalue, width, text);
    return text;
  }
  // A negative coordinate means there is no position to show.
  if (readoutx < 0 || readouty < 0) return "";
  const int32_t image = ActiveToolImage();
  // Units from the table (pixels first); a unit the table lost is shown
  // in pixels.
  const bool pixels = RulerUnits <= 1 || RulerUnits > int32_t(rulerunits.size()) || image == 0;
  const int32_t unit = pixels ? 1 : RulerUnits;
  // Unit numbers start at 1, the table's index at 0.
  const std::string sign = pixels ? "px" : rulerunits[size_t(unit - 1)].sign1;
  auto pair = [&](int32_t a, int32_t b, char between) {
    if (pixels) return IntToText(a) + between + IntToText(b);
    // Each axis at its own resolution; an image without one gives 0.
    float x = 0, y = 0;
    PixelsToUnits(unit, a, b, images[image].resolutionx, images[image].resolutiony, x, y);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f%c%.1f", double(x), between, double(y));
    return std::string(buf);
  };
  const std::string position = pair(readoutx, readouty, ',');
  // One positive side is enough to show the size, so a selection dragged only sideways still shows
  // its width.
  const bool sized = readoutwidth > 0 || readoutheight > 0;
  const std::string size = sized ? pair(readoutwidth, readoutheight, 'x') : "";
  // Shorter forms in turn while the text is wider than its room: one blank
  // before the size, then no unit, then dots.
  const std::string forms[] = {
      sized ? position + "  " + size + " " + sign : position + " " + sign,
      sized ? position + " " + size + " " + sign : position + " " + sign,
      sized ? position + " " + size : position,
  };
  // For a position 10,20 and a size 300x200 the tries are "10,20  300x200 px", "10,20 300x200 px"
  // and "10,20 300x200". Without a size the first two are both "10,20 px", then comes "10,20".
  for (const std::string& form : forms)
    if (TextWidth(form) <= width) return form;
  std::string text;
  EllipsizeWords(forms[2], width, text);
  return text;
}

namespace {

// The bar's background, separators, maximised-window buttons and readouts.
void PaintInfoBar(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (Window_Texture != nullptr) TileTexture(x1, y1, x2, y2, Window_Texture);
  else bar(x1, y1, x2, y2, BackgroundColor);
  DarkenHLine(x1, x2, y2, desktopshade2);
  for (int32_t sx : {2, 5, 90}) {
    DarkenVLine(x1 + sx, y1 + 2, y2 - 2, desktopshade2);
    LightenVLine(x1 + sx + 1, y1 + 2, y2 - 2, desktopshade2);
  }
  int32_t r = x2;
  DarkenVLine(r - 245, y1 + 2, y2 - 2, desktopshade2);
  LightenVLine(r - 244, y1 + 2, y2 - 2, desktopshade2);
  const bool maximised = MaximisedDocument();
  if (maximised) {
    // Minimise, restore and close, in the order and with the 13-pixel step that MaximisedClick
    // uses to find the button pressed.
    for (int32_t b = 0; b < 3; ++b) {
      const int32_t bx = r - 41 + 13 * b, by = y1 + 5;
      bar(bx, by, bx + 11, by + 11, Button_Color);
      DrawRaisedBevel(bx, by, bx + 11, by + 11);
      const uint32_t ink = Button_TextColor;
      if (b == 0) hline(bx + 3, bx + 8, by + 8, ink);
      if (b == 1)
        DrawRect(bx + 3, by + 5, bx + 7, by + 8, ink),
            DrawRect(bx + 5, by + 3, bx + 9, by + 6, ink);
      if (b == 2)
        DrawLine(bx + 3, by + 3, bx + 8, by + 8, ink),
            DrawLine(bx + 8, by + 3, bx + 3, by + 8, ink);
    }
    r -= 45;
  }
  // The four file icons, pushed in while the button is held over them.
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t ix = x1 + 10 + 20 * i, iy = y1 + 3;
    // The same columns as the click areas in open_infobar: i = 1 gives 29..46, the area of
    // OpenClick. held adds 1 to both coordinates below, which makes the icon look pushed in.
    const bool held = mousebuttons[0] != 0 && mousex >= x1 + 9 + 20 * i &&
                      mousex <= x1 + 26 + 20 * i && mousey >= y1 && mousey <= y2;
    DrawBmpAlpha(ix + held, iy + held, SmallIcon(iconnewfile + i));
  }
  DrawBmpAlpha(r - 239, y1 + 5, SmallIcon(iconposition));
  // A text readout may run through the place of this icon, so the icon is left out then.
  if (readoutmode != readouttext)
    DrawBmpAlpha((maximised ? r - 108 : r - 113) - 18, y1 + 5, SmallIcon(iconcolor));
  DarkenRect(r - 20, y1 + 4, r - 4, y1 + 17, desktopshade2);
  if (InfoBarProgress > 0) {
    hline(r - 219, r - 170, y1 + 18, RgbToColor32(64, 64, 64));
    // The line is 50 pixels long: 0.5 gives 25 pixels, r - 219 to r - 195. Below 0.02 the length
    // is 0 and the line is skipped, as its end would lie left of its start.
    const int32_t len = int32_t(50 * std::min(InfoBarProgress, 1.0f));
    if (len > 0) hline(r - 219, r - 220 + len, y1 + 18, RgbToColor32(40, 120, 220));
  }
  // Font 0 must be current before ReadoutText is called, since it measures its forms with the
  // current font; the caller's font is put back at the end.
  const int32_t font = currentfont;
  currentfont = 0;
  // The readout ends before the colour's icon (or its text, or the swatch
  // when a text readout stands alone).
  const int32_t colourx = maximised ? r - 108 : r - 113;
  const int32_t readoutend = readoutmode != readouttext ? colourx - 18 - 3
                             : ColorReadoutShown != 0   ? colourx - 4
                                                        : r - 23;
  // In an unmaximised layout with the colour icon shown, readoutend is r - 134, which leaves the
  // readout 85 pixels.
  DrawText(r - 219, y1 + 6, ReadoutText(readoutend - (r - 219)), Window_TextColor);
  if (ColorReadoutShown != 0) {
    std::string colour;
    EllipsizeText(ColorReadoutText, r - 23 - colourx, colour);
    DrawText(colourx, y1 + 6, colour, Window_TextColor);
    const int32_t opacity = 255 - ColorReadout[3];
    // The swatch of 15 by 12 pixels fills the darkened rectangle drawn earlier except for a border
    // one pixel wide.
    for (int32_t yy = 0; yy < 12; ++yy)
      for (int32_t xx = 0; xx < 15; ++xx) {
        const int32_t checker = ((xx / 4 + yy / 4) % 2) != 0 ? 192 : 255;
        // Blends the colour over squares of 4 pixels: opacity 0 gives the checker, 255 the colour
        // itself, and black at 128 over a 255 square gives 127.
        auto mix = [&](int32_t c) { return checker + (c - checker) * opacity / 255; };
        putpixel(r - 19 + xx, y1 + 5 + yy,
                 RgbToColor32(mix(ColorReadout[0]), mix(ColorReadout[1]), mix(ColorReadout[2])));
      }
  }
  currentfont = font;
}

}  // namespace

void BuildInfoBarMenus() {
  if (GradientTypeMenu == nullptr) {
    NewMenu();
    const char* names[] = {"Linear gradient", "Circular gradient", "Rectangular gradient",
                           "Angle gradient"};
    // Item i + 1 is the gradient kind of the same number, from gradientlinear (1) to gradientangle
    // (4), so the order of the names must stay as it is.
    for (int32_t i = 0; i < 4; ++i) {
      AddMenuItem(TranslateMessage(names[i]), miicon);
      // The item just added is the last one of the menu being built.
      buildmenu->items.back().icon = ToolIcon(toolgradient, i + 1);
    }
    GradientTypeMenu = CurrentMenu();
  }
  BuildMenu(FontSizeMenu, {"6", "8", "9", "10", "11", "12", "14", "16", "18", "24", "32", "48",
                           "64", "72", "96"});
  if (BrushFxMenu == nullptr) {
    NewMenu();
    for (int32_t i = 0; i < brushfxcount && brushfxtable != nullptr; ++i) {
      // The name is a fixed-size array that may be filled to its end without a closing zero, so
      // the length is bounded by its size.
      const std::string name(brushfxtable[i].name,
                             strnlen(brushfxtable[i].name, sizeof brushfxtable[i].name));
      // An empty name is a plain separator and "&" a titled one. Each table entry adds exactly one
      // item, separators included, so menu positions stay in step with the effect table.
      if (name.empty()) AddMenuItem("", miseparator);
      else if (name == "&") AddMenuItem(TranslateMessage("External"), miseparator);
      else AddMenuItem(name, 0);
    }
    BrushFxMenu = CurrentMenu();
  }
  BuildMenu(ColorSourceMenu,
            {"Color", "Pattern", "Pattern+Color", "Gradient", "Pattern+Gradient", "Random color"});
}

int32_t InfoBarUndoImage() { return ActiveToolImage(); }

bool InfoBarFileButtonsOn() { return TextEditingActive == 0 && CropActive == 0; }

void KeepToolSettingsInRange() {
  TextFontSize = std::clamp(TextFontSize, 1, 500);
  // The configuration's picks of the resource tables, which the boxes and
  // the dabs index: inside the tables as loaded, 0 for an empty table.
  auto pick = [](int32_t& n, size_t count) {
    // In a table of 12 a pick of 0 becomes 1 and 40 becomes 12. The cap at INT32_MAX keeps the
    // count from overflowing when it is converted.
    n = count == 0 ? 0 : std::clamp(n, 1, int32_t(std::min<size_t>(count, INT32_MAX)));
  };
  pick(ActivePattern, PatternTable.size());
  pick(ActiveGradient, GradientTable.size());
  pick(ActiveBrush, BrushTable.size());
  // Unlike the picks above, the effect number is left alone while there is no table, so a
  // configured choice is not lost.
  if (brushfxtable != nullptr && brushfxcount > 0)
    ToolBrushFX = std::clamp(ToolBrushFX, 1, brushfxcount);
  // The family field and TextFont: a typed name wins, else the setting
  // (which the text tool loads from a layer) shows.
  static std::string shown;
  // A field that differs from what was last shown has been typed in. With "A" shown, a field of
  // "B" sets TextFont to "B"; a field still "A" while TextFont has become "C" is rewritten to "C".
  const std::string typed = ShortString(TextFontField);
  if (typed != shown) TextFont = typed;
  else if (TextFont != typed) SetShortString(TextFontField, TextFont);
  // Read back from the field rather than taken from TextFont, so that a name the field stores
  // differently is not mistaken for typing at the next call.
  shown = ShortString(TextFontField);
}

int32_t UndoButtonLeft() {
  const int32_t font = currentfont;
  // The label must be measured in the bar's font 0, whichever font the caller has set.
  currentfont = 0;
  const int32_t width = TextWidth(TranslateMessage("Undo"));
  currentfont = font;
  // Negative positions count from the right edge. The button ends at -261, so it is the label's
  // width plus 12 pixels: a label of 30 gives -302..-261.
  return -(272 + width);
}

void RedrawInfoBar() {
  // Makes the call a no-op before the bar is open or after its window is gone, so callers need no
  // test of their own.
  if (InfoBarWindowId >= 1 && InfoBarWindowId <= maxwindows && windows[InfoBarWindowId].inuse)
    DrawWindow(InfoBarWindowId);
}

void open_infobar() {
  if (InfoBarWindowId >= 1 && InfoBarWindowId <= maxwindows && windows[InfoBarWindowId].inuse)
    return;
  debuglog(" InfoBar::ItemsPreInit");
  BuildInfoBarMenus();
  debuglog(" InfoBar::Dialog");
  const int32_t win =
      OpenWindow(0, bartop, screenwidth - 1, barbottom, "",
                 wfframeless | wffixed | wftoplayer | wfclickthrough | wftabstyle1 | wfnodefault);
  if (win == 0) return;
  InfoBarWindowId = win;
  windows[win].workspace = 0;
  // The navigator panel, when built, redraws the bar with itself.
  if (readoutredrawhook == nullptr) readoutredrawhook = RedrawInfoBar;
  const int32_t undo = UndoButtonLeft();
  BeginControls();
  // -1 stands for the last column or row, so this area is the whole bar.
  AddDrawArea(0, 0, -1, -1, PaintInfoBar);
  // Paints nothing: it brings the settings into range whenever the bar's controls are drawn, and
  // is registered ahead of the pages that show them.
  AddDrawArea(0, 0, 0, 0, [](int32_t, int32_t, int32_t, int32_t) { KeepToolSettingsInRange(); });
  AddClickArea(9, 0, 26, -1, NewClick);
  AddClickArea(29, 0, 46, -1, OpenClick);
  AddClickArea(49, 0, 66, -1, SaveClick);
  AddClickArea(69, 0, 86, -1, BrowseClick);
  AddHint(9, 0, 26, -1, TranslateMessage("New image"));
  AddHint(29, 0, 46, -1, TranslateMessage("Open image"));
  AddHint(49, 0, 66, -1, TranslateMessage("Save image"));
  AddHint(69, 0, 86, -1, TranslateMessage("Browse images"));
  AddStateButton(undo, 2, -261, 19, TranslateMessage("Undo"), UndoClick, UndoState);
  AddStateButton(-260, 2, -253, 19, "", HistoryClick, HistoryState);
  // 38 columns, three buttons of 12 and two gaps. The area exists at all times; its handler
  // ignores clicks unless a document is maximised.
  AddClickArea(-42, 0, -5, -1, MaximisedClick);
  // Pages are cut off 5 pixels before the Undo button, so a wide page cannot paint over it; the
  // clip is removed before the controls are closed.
  PushClipArea(0, 0, undo - 5, -1);
  AddInfoBarPages();
  PopClipArea();
  EndControls(win);
  debuglog(" InfoBar::Show");
  DrawWindow(win);
}

}  // namespace tobra
