// The control renderer: a window's frame or background, then every control
// of its list in list order, then the tab headers. Bound variables are read
// at every draw; numeric fields and scroll positions are clamped and the
// corrected value written back.
#include <SDL/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/screen/caspeno.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_frame.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_skin.h"
#include "platform/screen/caspeno_sliders.h"
#include "platform/screen/caspeno_style.h"
#include "platform/core/os_text.h"
#include "toolkit/controlkinds.h"
#include "toolkit/controls.h"
#include "toolkit/widgets.h"

namespace tobra {

// Draws one window per call and offers the same traversal without drawing. RenderControls and
// WalkShownControls each fill a trender and hand it to WalkList, which reads the packed records in
// order, decides from tabs, pages, panes and sections which ones are shown, and shifts their
// rectangles. A shown record goes either to the visitor or through the controlkinds table to a
// draw function, which reads its data through the shared list cursor, so fields must be read in
// stored order. Tab headers are only gathered during the walk and painted afterwards by
// DrawTabStrip.
uint32_t ActiveObject = 0;
int32_t ActiveObjectBorder = 0;
const timagebuffer* EditBox_Slider = nullptr;
const timagebuffer* Menu_Select = nullptr;
const timagebuffer* Menu_SelectEx = nullptr;
int32_t Menu_SelectOffset = 0;
const timagebuffer* CheckBox_On = nullptr;
const timagebuffer* CheckBox_Off = nullptr;
const timagebuffer* Tab_Background = nullptr;
const timagebuffer* Tab_Active = nullptr;
const timagebuffer* Tab_Inactive = nullptr;
int32_t Tab_RelativeSize = 0, Tab_TitlePosition = 0, Tab_FillBottom = 0, Tab_Native = 0;
uint32_t Tab_FillColor = 0, Tab_InactiveColor = 0;
// The default gives an empty caption for any id, so option lists can call the hook without testing
// it; until it is assigned they show only their face.
std::string (*menuitemtitlehook)(const void* menu, int32_t id) = [](const void*, int32_t) {
  return std::string();
};
int32_t cursorprocwindow = 0;

namespace {

uint32_t Grey(int32_t v) { return rgbtocolor(v, v, v); }

// The interface drawing's frame, with the window's title icon.
void SkinFrame(int32_t window, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               const std::string& title, bool active, int32_t flags) {
  // A window number outside 1..maxwindows gets icon 0 rather than an index outside the windows
  // array.
  const int32_t icon = window >= 1 && window <= maxwindows ? windows[window].titleicon : 0;
  DrawWindowFrame(x1, y1, x2, y2, title, active, flags, window, icon);
}

// Takes the next stored address from the list cursor, which moves past it, and drops const so the
// caller can write to the bound variable. Nothing checks the type, so each call must name the type
// the record really holds at that point.
template <class T>
T* Ptr() {
  return const_cast<T*>(static_cast<const T*>(ReadListPointer()));
}

// A BMP-layout image through the interface drawing, which reads its fourth
// byte as opacity like every other reader of these images; half: at half
// opacity.
void DrawBmp(int32_t x, int32_t y, const uint8_t* bmp, bool half) {
  if (bmp == nullptr) return;
  if (half) DrawBmpAlphaHalf(x, y, bmp);
  else DrawBmpAlpha(x, y, bmp);
}

// A key of -1 means no key colour even when keyed is set, so such an image is drawn whole.
void DrawImageAt(int32_t x, int32_t y, const timagebuffer* image, int32_t key, bool keyed,
                 bool clipped) {
  if (image == nullptr) return;
  if (keyed && key != -1) putimagekey(x, y, image, static_cast<uint32_t>(key));
  else if (clipped) putimage(x, y, image);
  else putimage(x, y, image);  // the clipped routine: safe at any position
}

// Face of option lists, combos, colour buttons and grid pickers.
void DropFace(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const timagebuffer* texture) {
  // A skin texture replaces the whole face, arrow included, and spreads Button_OverSize pixels
  // past the rectangle on each side. Callers repeat this null test on the same texture when they
  // choose how much room to leave at the right.
  if (texture != nullptr) {
    TileSkinStrip(x1 - Button_OverSize, y1 - Button_OverSize, x2 + Button_OverSize,
                  y2 + Button_OverSize, texture, nokeycolor);
    return;
  }
  DrawEditFrame(x1, y1, x2, y2);
  DrawRaisedPanel(x2 - 15, y1 + 2, x2 - 2, y2 - 2);
  // The arrow points down in three centred rows of 6, 4 and 2 pixels: with x2 = 100 they run
  // 89..94, 90..93 and 91..92.
  hline(x2 - 11, x2 - 6, y1 + 8, 0);
  hline(x2 - 10, x2 - 7, y1 + 9, 0);
  hline(x2 - 9, x2 - 8, y1 + 10, 0);
}

void SpinFace(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (EditBox_Slider != nullptr) {
    TileSkinStrip(x1 - Button_OverSize, y1 - Button_OverSize, x2 + Button_OverSize,
                  y2 + Button_OverSize, EditBox_Slider, nokeycolor);
    return;
  }
  DrawEditFrame(x1, y1, x2, y2);
  // Two small raised panels are stacked at the right edge. The upper gets a mark of 1 then 3
  // pixels, the lower one of 3 then 1, so they point up and down.
  DrawRaisedPanel(x2 - 8, y1 + 2, x2 - 2, y1 + 8);
  DrawRaisedPanel(x2 - 8, y1 + 9, x2 - 2, y2 - 2);
  putpixel(x2 - 5, y1 + 4, 0);
  hline(x2 - 6, x2 - 4, y1 + 5, 0);
  hline(x2 - 6, x2 - 4, y1 + 12, 0);
  putpixel(x2 - 5, y1 + 13, 0);
}

// Text drawing and TextWidth take their font from the global currentfont, so the switch has to
// surround both measuring and drawing. The previous font comes back afterwards, which lets calls
// nest.
void WithFont(int32_t font, auto draw) {
  const int32_t kept = currentfont;
  currentfont = font;
  draw();
  currentfont = kept;
}

// Decimals are held to 0..8, which keeps the text within the buffer: the largest float has 39
// digits before the point, so sign, digits, point, 8 decimals and terminator take 50 of the 64
// bytes.
std::string FloatText(float v, int32_t decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 8), static_cast<double>(v));
  return text;
}

// The built-in on and off marks when the skin has none.
void CheckMark(int32_t x, int32_t y, bool on) {
  if (const timagebuffer* mark = interfaceimages[on ? imagecheckon : imagecheckoff])
    putimagekey(x, y, mark, interfacekeycolor);
}

}  // namespace

// A header waits here from the moment its tab record is walked until the strip is painted. x1 and
// x2 are target coordinates and both belong to the header.
struct ttabheader {
  int32_t x1, x2;
  std::string caption;
  bool selected;
};

// The state of a single walk, made fresh for each call. The first five members are set by position
// in RenderControls and WalkShownControls, so their order must not change; the rest start from
// their defaults.
struct trender {
  int32_t window;
  twinrecord* w;
  trect client;
  int32_t ox, oy;  // window top-left in the target
  // Number of push buttons met so far, so the first is 1. It is compared with the window's
  // focusbutton, pressbutton and hoverbutton, and therefore has to advance for buttons that are
  // scrolled out of sight too.
  int32_t buttons = 0;
  // Counts records from 0 for the comparison with focusfield. Records in closed sections and
  // hidden sub-pages are counted; those under a hidden page or tab are not, nor are page, tab and
  // clip records.
  int32_t record = 0;
  int32_t tabnumber = 0;
  int32_t tabx = 0;
  bool stripdrawn = false;
  // Four independent reasons to skip a record. All start false, so controls placed before the
  // first tab or page record are shown whatever is selected.
  bool tabhidden = false, pagehidden = false, subpagehidden = false, sectionclosed = false;
  bool inpane = false, insection = false;
  // panetop is the target row where the next header or the current section's controls begin; it
  // already includes the scroll position and can lie above the pane. sectionheight belongs to the
  // latest expander and is not yet added to panetop.
  int32_t panex1 = 0, panex2 = 0, panetop = 0, sectionheight = 0;
  bool lastopen = false;
  // The bound variable that receives how far the pane can scroll. It is rebuilt from nothing at
  // each walk, and may be null.
  int32_t* panerange = nullptr;
  std::vector<ttabheader> tabs;
  // Set for a walk that draws nothing: each shown record goes to it.
  const std::function<void(const tcontrolheader&, const trect&)>* visit = nullptr;
};

namespace {

uint32_t TextColour() { return TextColor; }

// The caption sits on a 15-pixel-high tab above the frame, so the frame itself starts at y1 + 15.
// The width is measured in font 1 because the caption is drawn in it.
void DrawPageFrame(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const std::string& caption) {
  DrawRect(x1, y1 + 15, x2, y2, Grey(128));
  int32_t width = 0;
  WithFont(1, [&] { width = TextWidth(caption); });
  bar(x1, y1, x1 + width + 9, y1 + 14, Grey(128));
  WithFont(1, [&] { DrawTextUnclipped(x1 + 5, y1 + 3, caption, rgbtocolor(255, 255, 255)); });
}

// Opens or closes the run of records up to the next tab, and queues a header when the window's tab
// style shows one. Tabs are numbered from 1 in list order, and the one whose number equals the
// bound variable is selected.
void DrawTab(trender& s, const tcontrolheader& h) {
  int32_t* var = Ptr<int32_t>();
  const std::string caption = ReadListString();
  ++s.tabnumber;
  int32_t width = 0;
  WithFont(Tab_Native != 0 ? 6 : 7, [&] { width = TextWidth(caption); });
  (void)h;
  // Headers are laid side by side: with tabx = 12 and a caption 40 pixels wide the header covers
  // 12..61 and the next one starts at 62.
  const int32_t x1 = s.tabx, x2 = s.tabx + width + 9;
  const int32_t style = s.w->flags & (wftabstyle1 | wftabstyle2);
  const bool selected = var != nullptr && *var == s.tabnumber;
  // Without wftabstyle1 the strip background goes with the first tab; with both style bits it goes
  // with the selected one; with wftabstyle1 alone there is none. It is painted here, during the
  // walk, so that the tab's controls and the later headers land on top.
  const bool stripnow =
      (style & wftabstyle1) == 0 ? s.tabnumber == 1 : (style & wftabstyle2) != 0 && selected;
  if (s.visit == nullptr && Tab_Native == 0 && !s.stripdrawn && stripnow && !caption.empty()) {
    s.stripdrawn = true;
    const trect& c = s.client;
    if ((s.w->flags & wfframestyle) != 0)
      bar(c.x1 + 1, c.y1 + 3, c.x2 - 1, c.y1 + Window_SizeTop + 20, Window_Color);
    if (Tab_Background != nullptr) {
      TileSkinStrip(c.x1 - 1, c.y1, c.x2 + 1, c.y1 + Tab_Background->height - 1, Tab_Background,
                    rgbtocolor(255, 0, 0));
    } else {
      DarkenHLine(c.x1, c.x2, c.y1 + 16, desktopshade1);
      LightenHLine(c.x1, c.x2, c.y1 + 17, desktopshade1);
    }
  }
  bool header;
  // With neither style bit, headers are queued for all tabs, with wftabstyle1 alone for none, and
  // otherwise just for the selected one if it has a caption.
  if (selected) {
    s.tabhidden = false;
    header = !(style == wftabstyle1) && !caption.empty();
  } else {
    s.tabhidden = true;
    header = style == 0;
  }
  if (header) {
    // Only queued headers use up room; a tab without one leaves tabx alone, so the next header
    // takes its place.
    s.tabs.push_back({x1, x2, caption, selected});
    s.tabx = x2 + 1;
  }
}

void DrawTabStrip(trender& s) {
  const int32_t y = s.client.y1;
  if (Tab_Native != 0) {
    // The first pass draws the unselected captions and the second the selected one, which so ends
    // up on top.
    for (int pass = 0; pass < 2; ++pass)
      for (const ttabheader& t : s.tabs)
        if (t.selected == (pass == 1))
          WithFont(6, [&] { DrawText(t.x1 + 5, y + 3, t.caption, Window_TextColor); });
    return;
  }
  auto one = [&](const ttabheader& t) {
    WithFont(7, [&] {
      if (!t.selected) {
        if (Tab_Inactive != nullptr) {
          TileCappedTexture(t.x1, y, t.x2 + Tab_RelativeSize, Tab_Inactive, rgbtocolor(255, 0, 0));
          DrawText(t.x1 + Tab_TitlePosition + 5, y + 5, t.caption, Tab_InactiveColor);
        } else {
          LightenVLine(t.x1, y + 3, y + 15, desktopshade1);
          LightenHLine(t.x1, t.x2, y + 3, desktopshade1);
          DarkenVLine(t.x2, y + 3, y + 15, desktopshade1);
          DrawText(t.x1 + 5, y + 6, t.caption, Window_TextColor);
        }
      } else {
        if (Tab_Active != nullptr) {
          TileCappedTexture(t.x1, y, t.x2 + Tab_RelativeSize, Tab_Active, rgbtocolor(255, 0, 0));
        } else {
          // These two rows in the window colour wipe out the strip's dividing lines at y + 16 and
          // y + 17 under the selected tab, so it joins the page below.
          hline(t.x1, t.x2, y + 16, Window_Color);
          hline(t.x1, t.x2, y + 17, Window_Color);
          LightenVLine(t.x1, y + 2, y + 16, desktopshade1);
          LightenHLine(t.x1, t.x2, y + 2, desktopshade1);
          DarkenVLine(t.x2, y + 2, y + 15, desktopshade1);
        }
        DrawText(t.x1 + Tab_TitlePosition + 5, y + 5, t.caption, Window_TextColor);
      }
    });
  };
  // Painting unselected headers from right to left lets each cover the start of its right
  // neighbour, since a skinned header may reach Tab_RelativeSize pixels past x2. The selected
  // header comes last and covers both sides.
  for (auto it = s.tabs.rbegin(); it != s.tabs.rend(); ++it)
    if (!it->selected) one(*it);
  for (const ttabheader& t : s.tabs)
    if (t.selected) one(t);
}

// Shared by the four push button kinds. The number taken here decides which button shows as
// focused, pressed or hovered, so the kinds handled must match those marked pushbutton in the
// table.
void DrawButtonKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                    int32_t y2) {
  ++s.buttons;
  s.w->buttoncount = s.buttons;
  int32_t flags = h.flags;
  std::string caption;
  if (h.kind == ckbutton) {
    caption = ReadListString();
  } else if (h.kind == ckprocbutton) {
    // The procedure's address precedes the caption and has to be read to move the cursor past it.
    // Data left unread at the end does no harm, as the walk finds the next record from its header.
    ReadListPointer();
    caption = ReadListString();
  } else if (h.kind == ckstatebutton) {
    ReadListPointer();
    caption = ReadListString();
    auto state = reinterpret_cast<tstateproc>(const_cast<void*>(ReadListPointer()));
    // The procedure runs at each draw and changes a local copy of the flags, so a button it greys
    // out is judged afresh next time and the record keeps its own flags.
    if (state != nullptr) state(flags);
  } else {
    ReadListPointer();
    caption = ReadListString();
  }
  if (s.buttons == s.w->focusbutton) {
    if (ActiveObjectBorder > 0) {
      const int32_t b = ActiveObjectBorder;
      DrawRect(x1 - b, y1 - b, x2 + b, y2 + b, ActiveObject);
    }
    // The focused button's corner is kept relative to the window's top-left, which makes it
    // independent of where the window is drawn in the target.
    s.w->focusbuttonx = x1 - s.ox;
    s.w->focusbuttony = y1 - s.oy;
  }
  const uint32_t colour = Button_TextColor != 0 ? Button_TextColor : TextColor;
  // Pressed wins over hovered: a button that is both shows only as pressed.
  if (s.buttons == s.w->pressbutton) flags |= buttonpressed;
  else if (s.buttons == s.w->hoverbutton && Button_MouseOver) flags |= buttonover;
  DrawButton(x1, y1, x2, y2, caption, colour, flags);
}

// Draws the value without correcting the bound variable, unlike the number fields and scroll bars.
// A null variable shows the minimum.
void DrawSliderKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                    int32_t y2) {
  if (h.kind == ckfloatslider) {
    float* var = Ptr<float>();
    const float min = ReadListSingle(), max = ReadListSingle();
    // A slider whose range is empty shows the one value it can take.
    const float v = max == min ? min : (var != nullptr ? *var : min);
    DrawSliderHFloat(x1, x2, y1, v, min, max);
    return;
  }
  int32_t* var = Ptr<int32_t>();
  const int32_t min = ReadListLong(), max = ReadListLong();
  const int32_t v = max == min ? min : (var != nullptr ? *var : min);
  // The vertical slider uses x1 with the span y1..y2, and the horizontal ones y1 with the span
  // x1..x2.
  if (h.kind == ckvsliderproc) DrawSliderV(x1, y1, y2, v, min, max);
  else DrawSliderH(x1, x2, y1, v, min, max);
}

void DrawLabelKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                   int32_t y2) {
  const bool disabled = (h.flags & controldisabled) != 0;
  const uint32_t own = static_cast<uint32_t>(ReadListLong());
  std::string text = ReadListString();
  // Bold and small add up: neither gives font 0, bold 1, small 2 and both 3. The two fixed fonts
  // replace that sum, and font 5 wins if both are set.
  int32_t font = (h.flags & labelbold) != 0 ? 1 : 0;
  if ((h.flags & labelsmall) != 0) font += 2;
  if ((h.flags & labelfont6) != 0) font = 6;
  if ((h.flags & labelfont5) != 0) font = 5;
  WithFont(font, [&] {
    int32_t x = x1;
    int32_t width = TextWidth(text);
    // A right-aligned label wider than the room left of its edge ends in
    // "..." rather than running off the window ("hannel:").
    const int32_t room = x1 + 1 - (s.client.x1 + 2);
    if ((h.flags & labelright) != 0 && width > room) {
      std::string fitted;
      EllipsizeWords(text, room, fitted);
      text = fitted;
      width = TextWidth(text);
    }
    // The right edge is the label's last pixel: with x1 = 110 and a width of 30 the text starts at
    // 81 and ends at 110. If the centred bit is set as well, it overrides this position.
    if ((h.flags & labelright) != 0) x = x1 + 1 - width;
    if ((h.flags & labelcentred) != 0) x = x1 - width / 2;
    // A nonzero Window_TextColor from the skin takes precedence over the colour stored in the
    // record, and disabled grey over both.
    uint32_t colour = Window_TextColor != 0 ? Window_TextColor : own;
    if (disabled) colour = Grey(128);
    if ((h.flags & labelshadow) != 0) DrawTextShadow(x, y1, text, colour);
    else DrawText(x, y1, text, colour);
  });
}

void DrawTextBlockKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                       int32_t y2) {
  // The record holds only the text's address, so the text must outlive the list; a change to it
  // shows at the next draw.
  const char* text = static_cast<const char*>(ReadListPointer());
  const uint32_t colour = static_cast<uint32_t>(ReadListLong());
  if (text != nullptr) DrawTextBlock(x1, y1, x2, y2, text, colour, h.flags);
}

void DrawToggleKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                    int32_t y2) {
  int32_t* var = Ptr<int32_t>();
  const std::string caption = ReadListString();
  // The pressed look comes from the bound variable at each draw and is not stored in the record,
  // so a change made elsewhere in the program shows up too.
  const int32_t flags = h.flags | (var != nullptr && *var != 0 ? buttonpressed : 0);
  DrawButton(x1, y1, x2, y2, caption, Button_TextColor != 0 ? Button_TextColor : TextColor, flags);
}

void DrawImageToggleKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                         int32_t y2) {
  int32_t* var = Ptr<int32_t>();
  const int32_t dx = ReadListLong(), dy = ReadListLong();
  const auto* image = static_cast<const timagebuffer*>(ReadListPointer());
  const uint32_t key = uint32_t(ReadListLong());
  // Only the bevel tells on from off: the picture stays at the same dx, dy offset in both states.
  if (var != nullptr && *var != 0) DrawSunkenPanel(x1, y1, x2, y2);
  else DrawRaisedBevel(x1, y1, x2, y2);
  if (image != nullptr) putimagekey(x1 + dx, y1 + dy, image, key);
}

void DrawEditFieldKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                       int32_t y2) {
  const bool disabled = (h.flags & controldisabled) != 0;
  void* var = Ptr<void>();
  const int32_t f = h.flags;
  if ((f & editnoframe) == 0) DrawEditFrame(x1, y1, x2, y2);
  std::string text;
  if (var != nullptr) {
    // The type bits are tried in this order and the first one set decides how the variable is
    // read, so a record should carry just the one that matches its variable. With none set the
    // field stays empty.
    if ((f & editshortstring) != 0) {
      // A typed or pasted text, or a file name put there, is text, never
      // drawing codes.
      text = DrawableText(ShortString(*static_cast<tshortstring*>(var)));
      // One star stands for each byte of the text already converted for drawing. Only short
      // strings are masked; numeric types ignore the password bit.
      if ((f & editpassword) != 0) text.assign(text.size(), '*');
    } else if ((f & editbyte) != 0) {
      text = std::to_string(*static_cast<uint8_t*>(var));
    } else if ((f & editint16) != 0) {
      text = std::to_string(*static_cast<int16_t*>(var));
    } else if ((f & editint32) != 0) {
      text = std::to_string(*static_cast<int32_t*>(var));
    } else if ((f & editfloat) != 0) {
      text = FloatText(*static_cast<float*>(var), (f & edittwodecimals) != 0 ? 2 : 1);
    }
  }
  const uint32_t colour = disabled ? Grey(191) : TextColour();
  PushClip(x1 + 2, y1 + 2, x2 - 5, y2 - 2);
  WithFont((f & editbold) != 0 ? 1 : 0, [&] {
    // A single line is centred by height: a field from 100 to 117 is 18 pixels high, so the text
    // starts at 100 + 9 - 5 = 104. Wrapped text starts 4 pixels below the top instead.
    if ((f & editwrapped) != 0) DrawTextWrapped(x1 + 6, y1 + 4, x2 - 6, y2 - 4, text, colour);
    else DrawText(x1 + 6, y1 + (y2 - y1 + 1) / 2 - 5, text, colour);
  });
  PopClip();
}

// Drawing also corrects: the bound variable is brought into range and written back before it is
// shown, even if the field is disabled. If min exceeds max the result is min, because that limit
// is applied last.
void DrawNumberFieldKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                         int32_t y2) {
  const bool disabled = (h.flags & controldisabled) != 0;
  SpinFace(x1, y1, x2, y2);
  std::string text;
  if (h.kind == ckintfield) {
    int32_t* var = Ptr<int32_t>();
    const int32_t min = ReadListLong(), max = ReadListLong();
    if (var != nullptr) {
      *var = std::max(std::min(*var, max), min);
      text = std::to_string(*var);
    }
  } else {
    float* var = Ptr<float>();
    const float min = ReadListSingle(), max = ReadListSingle();
    const int32_t decimals = ReadListLong();
    if (var != nullptr) {
      if (*var > max) *var = max;
      if (!(*var >= min)) *var = min;  // NaN too
      text = FloatToTextN(decimals, *var);
    }
  }
  const uint32_t colour = disabled ? Grey(191) : TextColour();
  // The right limit leaves out the 9 pixels at the edge where SpinFace puts its arrows, so a long
  // number cannot run over them.
  PushClip(x1 + 2, y1 + 2, x2 - 9, y2 - 2);
  int32_t font = (h.flags & numberbold) != 0 ? 1 : 0;
  if ((h.flags & numberfont6) != 0) font = 6;
  WithFont(font, [&] { DrawText(x1 + 6, y2 - y1 == 17 ? y1 + 4 : y1 + 3, text, colour); });
  PopClip();
}

// The picture's own width and height set the size; x2 and y2 are not used. A 16 by 16 image at
// (10, 20) gets a shadow over 12..27, 22..37, a sunken frame over 8..27, 18..37 and an outline
// over 9..26, 19..36. The order matters, as each step paints over the one before.
void DrawImageKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                   int32_t y2) {
  const auto* image = static_cast<const timagebuffer*>(ReadListPointer());
  const int32_t key = ReadListLong();
  if (image == nullptr) return;
  const int32_t w = image->width, hh = image->height;
  if ((h.flags & imageshadow) != 0)
    DarkenBar(x1 + 2, y1 + 2, x1 + w + 1, y1 + hh + 1, desktopshade2);
  if ((h.flags & imagesunken) != 0) DrawEditFrame(x1 - 2, y1 - 2, x1 + w + 1, y1 + hh + 1);
  if ((h.flags & imageoutline) != 0) DrawRect(x1 - 1, y1 - 1, x1 + w, y1 + hh, 0);
  DrawImageAt(x1, y1, image, key, (h.flags & imagekeycolour) != 0, (h.flags & imageclipped) != 0);
}

// A disabled bitmap is drawn at half opacity instead of in grey.
void DrawBitmapKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                    int32_t y2) {
  DrawBmp(x1, y1, static_cast<const uint8_t*>(ReadListPointer()), (h.flags & controldisabled) != 0);
}

void DrawBitmapHalfKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                        int32_t y2) {
  if (const auto* bmp = static_cast<const uint8_t*>(ReadListPointer()))
    DrawBmpHalfSize(x1, y1, bmp);
}

void DrawGroupFrameKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                        int32_t y2) {
  DrawGroupFrame(x1, y1, x2, y2, ReadListString());
}

void DrawSeparatorKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                       int32_t y2) {
  DrawDottedHLine(x1, x2, y1);
}

void DrawOptionListKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                        int32_t y2) {
  const bool disabled = (h.flags & controldisabled) != 0;
  const void* menu = ReadListPointer();
  int32_t* var = Ptr<int32_t>();
  // By reference, the record holds the address of a menu pointer, followed here at each draw, so
  // the program can exchange the menu without rebuilding the list.
  if ((h.flags & optionlistbyref) != 0 && menu != nullptr) menu = *static_cast<void* const*>(menu);
  DropFace(x1, y1, x2, y2, Menu_Select);
  PushClip(x1 + 2, y1 + 2, x2 - 19, y2 - 2);
  if (var != nullptr)
    DrawText(x1 + Menu_SelectOffset + 6, y1 + 4, menuitemtitlehook(menu, *var),
             disabled ? Grey(128) : TextColour());
  PopClip();
}

void DrawComboFieldKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                        int32_t y2) {
  const bool disabled = (h.flags & controldisabled) != 0;
  // The menu is not needed to show the field, but its address must be read to reach the variable
  // behind it.
  ReadListPointer();
  void* var = Ptr<void>();
  DropFace(x1, y1, x2, y2, Menu_SelectEx);
  std::string text;
  if (var != nullptr) {
    if ((h.flags & comboint16) != 0) text = std::to_string(*static_cast<int16_t*>(var));
    else if ((h.flags & comboint32) != 0) text = std::to_string(*static_cast<int32_t*>(var));
    else if ((h.flags & combostring) != 0)
      text = DrawableText(ShortString(*static_cast<tshortstring*>(var)));
  }
  // The clip stops short of the drop arrow, by 16 pixels on the built-in face and 19 on a skinned
  // one.
  PushClip(x1 + 2, y1 + 2, Menu_SelectEx != nullptr ? x2 - 19 : x2 - 16, y2 - 2);
  DrawText(x1 + 6, y1 + 4, text, disabled ? Grey(128) : TextColour());
  PopClip();
}

void DrawRadioKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                   int32_t y2) {
  const int32_t value = ReadListLong();
  int32_t* var = Ptr<int32_t>();
  const std::string caption = ReadListString();
  DrawRadioButton(x1, y1, caption, var != nullptr && *var == value, h.flags);
}

// Both picture kinds start with picture, value and variable, but only the image kind stores a key
// colour before dx and dy. Reading it for a bitmap would take dx as the key and shift everything
// after it.
void DrawPictureRadioKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                          int32_t y2) {
  const void* picture = ReadListPointer();
  const int32_t value = ReadListLong();
  int32_t* var = Ptr<int32_t>();
  int32_t key = -1;
  if (h.kind == ckimageradio) key = ReadListLong();
  const int32_t dx = ReadListLong(), dy = ReadListLong();
  if (var != nullptr && *var == value) DrawSunkenPanel(x1, y1, x2, y2);
  else DrawRaisedPanel(x1, y1, x2, y2);
  if (h.kind == ckimageradio)
    DrawImageAt(x1 + dx, y1 + dy, static_cast<const timagebuffer*>(picture), key, key != -1, true);
  else
    DrawBmp(x1 + dx, y1 + dy, static_cast<const uint8_t*>(picture),
            (h.flags & controldisabled) != 0);
}

void DrawCheckBoxKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                      int32_t y2) {
  const bool disabled = (h.flags & controldisabled) != 0;
  int32_t* var = Ptr<int32_t>();
  // The kind with a procedure stores its address between variable and caption; it is skipped here
  // so the caption is read from the right place.
  if (h.kind == ckcheckboxproc) ReadListPointer();
  const std::string caption = ReadListString();
  const bool on = var != nullptr && *var != 0;
  const timagebuffer* mark = on ? CheckBox_On : CheckBox_Off;
  if (mark != nullptr) putimage(x1 - 1, y1 - 1, mark);
  else CheckMark(x1, y1, on);
  int32_t font = (h.flags & checkbold) != 0 ? 1 : 0;
  if ((h.flags & checkfont6) != 0) font = 6;
  WithFont(font, [&] { DrawText(x1 + 15, y1 + 1, caption, disabled ? Grey(128) : TextColour()); });
}

// The upper limit is itself a variable, read at each draw. If it has shrunk below the position,
// the position is pulled down and written back; a limit below min, or none at all, leaves it at
// min.
void DrawScrollBarKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                       int32_t y2) {
  int32_t* pos = Ptr<int32_t>();
  const int32_t min = ReadListLong();
  int32_t* maxvar = Ptr<int32_t>();
  const int32_t max = maxvar != nullptr ? *maxvar : min;
  if (pos != nullptr) {
    *pos = std::max(std::min(*pos, max), min);
    DrawScrollBar(x1, y1, x2, y2, *pos, min, max);
  }
}

void DrawTextViewKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                      int32_t y2) {
  const auto* text = static_cast<const uint8_t*>(ReadListPointer());
  int32_t* top = Ptr<int32_t>();
  int32_t* max = Ptr<int32_t>();
  if (text != nullptr && top != nullptr && max != nullptr)
    DrawTextView(x1, y1, x2, y2, text, *top, *max);
}

void DrawColorButtonKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                         int32_t y2) {
  // Palette and colour count are read only to reach the three channel variables behind them.
  ReadListPointer();
  ReadListLong();
  int32_t* r = Ptr<int32_t>();
  int32_t* g = Ptr<int32_t>();
  int32_t* b = Ptr<int32_t>();
  DropFace(x1, y1, x2, y2, Menu_SelectEx);
  int32_t sx1 = x1 + 3, sy1 = y1 + 3, sx2 = x2 - 21, sy2 = y2 - 3;
  if (Menu_SelectEx == nullptr) {
    DrawRect(x1 + 3, y1 + 3, x2 - 18, y2 - 3, 0);
    sx1 = x1 + 4;
    sy1 = y1 + 4;
    sx2 = x2 - 19;
    sy2 = y2 - 4;
  }
  if (r != nullptr && g != nullptr && b != nullptr)
    for (int32_t y = sy1; y <= sy2; ++y)
      for (int32_t x = sx1; x <= sx2; ++x) {
        // The dither position is passed through these two globals, so they have to be set for each
        // pixel before its colour is computed. The channels are clamped as copies; the bound
        // variables keep their values.
        ditherx = x;
        dithery = y;
        putpixel(x, y,
                 rgbtocolordither(std::clamp(*r, 0, 255), std::clamp(*g, 0, 255),
                                  std::clamp(*b, 0, 255)));
      }
}

void DrawGridPickerKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                        int32_t y2) {
  // Cell size, columns and rows do not matter while the picker is closed, but their 16 bytes come
  // before the selection variable and have to be read past.
  for (int i = 0; i < 4; ++i) ReadListLong();
  int32_t* sel = Ptr<int32_t>();
  ReadListPointer();
  auto cell = reinterpret_cast<tgridcellproc>(const_cast<void*>(ReadListPointer()));
  DropFace(x1, y1, x2, y2, Menu_SelectEx);
  if (cell != nullptr && sel != nullptr) {
    // The program's own cell procedure draws the selected item inside the face, with the right
    // side left free for the drop arrow.
    if (Menu_SelectEx != nullptr) cell(*sel, x1 + 3, y1 + 3, x2 - 21, y2 - 3);
    else cell(*sel, x1 + 2, y1 + 2, x2 - 17, y2 - 2);
  }
}

// The drawn list's rows go through the list box; its row procedure also
// learns whether the row is the selected one.
trowproc drawnlistrow = nullptr;
// Set together with drawnlistrow by DrawDrawnListKind and valid for one DrawListBox call. The list
// box passes its callback only a rectangle and a row number, so the record's procedure and
// selection travel through these globals; a row procedure must not draw another drawn list.
int32_t drawnlistselected = 0;
void DrawnListRow(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t row) {
  drawnlistrow(row, x1, y1, x2, y2, row == drawnlistselected ? 1 : 0);
}

void DrawDrawnListKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                       int32_t y2) {
  const int32_t* sel = Ptr<int32_t>();
  const int32_t* count = Ptr<int32_t>();
  drawnlistrow = reinterpret_cast<trowproc>(const_cast<void*>(ReadListPointer()));
  ReadListPointer();  // the change procedure
  const int32_t rowheight = ReadListLong();
  // The scroll position and its maximum live in the record itself.
  auto* cells = const_cast<uint8_t*>(ListCursor());
  int32_t scroll, scrollmax;
  // The two values sit unaligned in the packed record, hence memcpy. They are copied back after
  // the list box has run, so each list keeps its own scroll position from one draw to the next and
  // loses it if the list is rebuilt.
  std::memcpy(&scroll, cells, 4);
  std::memcpy(&scrollmax, cells + 4, 4);
  // A missing selection variable counts as row 0, and a missing count variable as an empty list.
  drawnlistselected = sel != nullptr ? *sel : 0;
  DrawListBox(x1, y1, x2, y2, count != nullptr ? *count : 0,
              drawnlistrow != nullptr ? DrawnListRow : nullptr, rowheight, scroll, scrollmax,
              h.flags);
  std::memcpy(cells, &scroll, 4);
  std::memcpy(cells + 4, &scrollmax, 4);
  drawnlistrow = nullptr;
}

void DrawBitToggleKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                       int32_t y2) {
  int32_t* var = Ptr<int32_t>();
  const int32_t mask = ReadListLong();
  const auto* bmp = static_cast<const uint8_t*>(ReadListPointer());
  // Full opacity needs all bits of the mask: with mask 6, a variable of 6 or 7 draws fully and one
  // of 4 at half opacity.
  if (var != nullptr && bmp != nullptr) DrawBmp(x1, y1, bmp, (*var & mask) != mask);
}

void DrawScrolledDrawListKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1,
                              int32_t x2, int32_t y2) {
  ReadListPointer();
  ReadListLong();
  auto proc = reinterpret_cast<tpaneldrawproc>(const_cast<void*>(ReadListPointer()));
  if (proc != nullptr) proc(s.window, x1, y1, x2, y2, x1, y1, x2, y2);
}

void DrawDrawAreaKind(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                      int32_t y2) {
  auto proc = reinterpret_cast<tdrawareaproc>(const_cast<void*>(ReadListPointer()));
  // Set before the call so that it already names this window while the procedure runs. It is not
  // reset afterwards.
  cursorprocwindow = s.window;
  if (proc != nullptr) proc(x1, y1, x2, y2);
}

// Rows are indexed by the record's kind byte. Kinds given no draw function, such as hints, cursor
// areas and click areas, are passed over by DrawRecord. A new visible kind needs its row set here,
// and a hit function as well if it reacts to the mouse.
constexpr tcontrolkindtable BuildControlKindTable() {
  tcontrolkindtable t{};
  t.rows[cklabel].draw = DrawLabelKind;
  t.rows[cktextblock].draw = DrawTextBlockKind;
  t.rows[ckbutton].draw = DrawButtonKind;
  t.rows[ckprocbutton].draw = DrawButtonKind;
  t.rows[ckstatebutton].draw = DrawButtonKind;
  t.rows[ckargbutton].draw = DrawButtonKind;
  t.rows[cktogglebutton].draw = DrawToggleKind;
  t.rows[ckimagetoggle].draw = DrawImageToggleKind;
  t.rows[ckeditfield].draw = DrawEditFieldKind;
  t.rows[ckintfield].draw = DrawNumberFieldKind;
  t.rows[ckfloatfield].draw = DrawNumberFieldKind;
  t.rows[ckintslider].draw = DrawSliderKind;
  t.rows[ckintsliderproc].draw = DrawSliderKind;
  t.rows[ckfloatslider].draw = DrawSliderKind;
  t.rows[ckvsliderproc].draw = DrawSliderKind;
  t.rows[ckimage].draw = DrawImageKind;
  t.rows[ckbitmap].draw = DrawBitmapKind;
  t.rows[ckbitmaphalf].draw = DrawBitmapHalfKind;
  t.rows[ckgroupframe].draw = DrawGroupFrameKind;
  t.rows[ckseparator].draw = DrawSeparatorKind;
  t.rows[ckoptionlist].draw = DrawOptionListKind;
  t.rows[ckcombofield].draw = DrawComboFieldKind;
  t.rows[ckradio].draw = DrawRadioKind;
  t.rows[ckimageradio].draw = DrawPictureRadioKind;
  t.rows[ckbitmapradio].draw = DrawPictureRadioKind;
  t.rows[ckcheckbox].draw = DrawCheckBoxKind;
  t.rows[ckcheckboxproc].draw = DrawCheckBoxKind;
  t.rows[ckscrollbar].draw = DrawScrollBarKind;
  t.rows[ckscrollbarproc].draw = DrawScrollBarKind;
  t.rows[cktextview].draw = DrawTextViewKind;
  t.rows[ckcolorbutton].draw = DrawColorButtonKind;
  t.rows[ckgridpicker].draw = DrawGridPickerKind;
  t.rows[ckdrawnlist].draw = DrawDrawnListKind;
  t.rows[ckbittoggle].draw = DrawBitToggleKind;
  t.rows[ckscrolleddrawlist].draw = DrawScrolledDrawListKind;
  t.rows[ckdrawarea].draw = DrawDrawAreaKind;
  t.rows[ckbutton].hit = HitButtonKind;
  t.rows[ckprocbutton].hit = HitProcButtonKind;
  t.rows[ckstatebutton].hit = HitProcButtonKind;
  t.rows[ckargbutton].hit = HitProcButtonKind;
  t.rows[cktogglebutton].hit = HitToggleKind;
  t.rows[ckimagetoggle].hit = HitToggleKind;
  t.rows[ckcheckbox].hit = HitToggleKind;
  t.rows[ckcheckboxproc].hit = HitToggleKind;
  t.rows[ckeditfield].hit = HitEditFieldKind;
  t.rows[ckintfield].hit = HitIntFieldKind;
  t.rows[ckfloatfield].hit = HitFloatFieldKind;
  t.rows[ckintslider].hit = HitSliderKind;
  t.rows[ckfloatslider].hit = HitSliderKind;
  t.rows[ckintsliderproc].hit = HitSliderKind;
  t.rows[ckvsliderproc].hit = HitSliderKind;
  t.rows[ckoptionlist].hit = HitOptionListKind;
  t.rows[ckcombofield].hit = HitComboFieldKind;
  t.rows[ckradio].hit = HitRadioKind;
  t.rows[ckimageradio].hit = HitRadioKind;
  t.rows[ckbitmapradio].hit = HitRadioKind;
  t.rows[ckscrollbar].hit = HitScrollBarKind;
  t.rows[ckscrollbarproc].hit = HitScrollBarKind;
  t.rows[ckcolorbutton].hit = HitColorButtonKind;
  t.rows[ckgridpicker].hit = HitGridPickerKind;
  t.rows[ckdrawnlist].hit = HitDrawnListKind;
  t.rows[ckbittoggle].hit = HitBitToggleKind;
  t.rows[ckclickarea].hit = HitClickAreaKind;
  t.rows[ckmousearea].hit = HitMouseAreaKind;
  // These are the kinds that DrawButtonKind numbers. WalkList uses the mark to keep counting
  // buttons it does not draw, so a kind missing here would shift the numbers of the buttons after
  // it.
  for (int32_t k : {ckbutton, ckprocbutton, ckstatebutton, ckargbutton})
    t.rows[k].pushbutton = true;
  return t;
}

void DrawRecord(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                int32_t y2) {
  if (tkinddrawproc draw = controlkinds.rows[h.kind].draw) draw(s, h, x1, y1, x2, y2);
}

// Keeps the layout of a scroll pane: its start sets the origin and clip, each expander places a
// header and opens or closes a section, and the end completes the range. It runs in a visiting
// walk too, so that walk also writes the range variable and changes the clip stack.
void PaneRecord(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1, int32_t x2,
                int32_t y2) {
  if (h.kind == ckscrollpane) {
    int32_t* pos = Ptr<int32_t>();
    s.panerange = Ptr<int32_t>();
    s.inpane = true;
    s.insection = false;
    s.lastopen = false;
    s.sectionclosed = false;
    PushClip(x1, y1, x2, y2);
    s.panetop = y1 - (pos != nullptr ? *pos : 0);
    // The range starts at minus the pane's height and the content is added to it. A pane over rows
    // 100..299 starts at -200; two open sections of 150 and 100 add 16 + 150 + 16 + 100, which
    // leaves 82 rows to scroll. Content shorter than the pane leaves it negative.
    if (s.panerange != nullptr) *s.panerange = y1 - y2 - 1;
    s.panex1 = x1;
    s.panex2 = x2;
    return;
  }
  if (h.kind == ckexpander) {
    int32_t* open = Ptr<int32_t>();
    const std::string caption = ReadListString();
    auto option = reinterpret_cast<toptionproc>(const_cast<void*>(ReadListPointer()));
    // An open section's height is added only when the next expander arrives, because until then
    // panetop must remain the origin of that section's own controls.
    if (s.insection && s.lastopen) {
      s.panetop += s.sectionheight;
      if (s.panerange != nullptr) *s.panerange += s.sectionheight;
    }
    // An expander has no rectangle of its own: the header's raw x1 holds the section's height, so
    // it is taken from h and not from the resolved coordinates.
    s.sectionheight = h.x1;
    const bool isopen = open != nullptr && *open != 0;
    const int32_t top = s.panetop;
    if ((h.flags & expandernobar) == 0 && s.visit == nullptr) {
      // The header's lines begin at panex1 - 1, so the clip is moved one pixel to the left while
      // it is drawn.
      PushClip(cliprect.x1 - 1, cliprect.y1, cliprect.x2, cliprect.y2);
      LightenHLine(s.panex1 - 1, s.panex2, top, desktopshade2);
      bar(s.panex1 - 1, top + 1, s.panex2, top + 12, rgbtocolor(240, 240, 240));
      DarkenHLine(s.panex1 - 1, s.panex2, top + 13, desktopshade2);
      for (int32_t k = 0; k < 4; ++k) {
        if (k % 2 == 0) DarkenVLine(s.panex1 + 1 + k, top + 2, top + 11, desktopshade2);
        else LightenVLine(s.panex1 + 1 + k, top + 2, top + 11, desktopshade2);
      }
      if ((h.flags & expanderoption) != 0 && option != nullptr) {
        DrawSunkenPanel(s.panex2 - 40, top + 1, s.panex2 - 15, top + 12);
        option(1, s.panex2 - 39, top + 2, s.panex2 - 16, top + 10);
      }
      // The built-in open and closed marks.
      if (const timagebuffer* mark =
              interfaceimages[isopen ? imagetriangledown : imagetriangleright])
        putimagekey(s.panex1 + 7, isopen ? top + 3 : top + 2, mark, interfacekeycolor);
      DrawText(s.panex1 + 20, top + 2, caption, TextColor);
      PopClip();
    }
    // This lies outside the drawing branch because a visiting walk, or a header without a bar,
    // needs the same positions for the controls that follow.
    s.panetop += isopen ? 16 : 15;
    if (s.panerange != nullptr) *s.panerange += 16;
    s.insection = true;
    s.lastopen = isopen;
    s.sectionclosed = !isopen;
    (void)y1;
    (void)x2;
    (void)y2;
    return;
  }
  // End of the pane.
  if (s.insection && s.lastopen && s.panerange != nullptr) *s.panerange += s.sectionheight;
  s.inpane = false;
  s.insection = false;
  s.sectionclosed = false;
  PopClip();
}

// A page or sub-page record: open when its variable holds its value, and
// then framed unless it has pagenoframe.
bool PageOpen(const trender& s, int32_t flags, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t value = ReadListLong();
  int32_t* var = Ptr<int32_t>();
  const std::string caption = ReadListString();
  if (var == nullptr || *var != value) return false;
  if ((flags & pagenoframe) == 0 && s.visit == nullptr) DrawPageFrame(x1, y1, x2, y2, caption);
  return true;
}

// The one walk over a window's list: tab pages, pages, sub-pages, scroll
// panes and expander sections decide what is shown, for drawing and for
// the hover code alike.
void WalkList(trender& s) {
  twinrecord& w = *s.w;
  const int32_t window = s.window;
  s.tabx = s.client.x1 + 2;
  const uint8_t* p = w.list;
  const uint8_t* end = w.list + w.listsize;
  // Remembers the clip stack's height on entry, so clips still open when the list ends can be
  // removed without touching the caller's.
  const int32_t depth = clipdepth;
  // The walk stops at a record whose header or data would reach past listsize, so a list cut short
  // is not read beyond its end.
  while (p + controlheadersize <= end) {
    const tcontrolheader h = ReadControlHeader(p);
    if (h.next > end) break;
    int32_t rx1 = h.x1, ry1 = h.y1, rx2 = h.x2, ry2 = h.y2;
    const trect& c = s.client;
    ResolveControlPoint(window, c.x1, c.y1, c.x2, c.y2, rx1, ry1);
    ResolveControlPoint(window, c.x1, c.y1, c.x2, c.y2, rx2, ry2);
    p = h.next;
    // Tested before pagehidden, since a hidden page could otherwise not end. Pages do not nest:
    // the first end record shows everything again.
    if (h.kind == ckendpage) {
      s.pagehidden = false;
      continue;
    }
    if (s.pagehidden) continue;
    if (h.kind == ckpage) {
      s.pagehidden = !PageOpen(s, h.flags, rx1, ry1, rx2, ry2);
      continue;
    }
    // Clip records act even under an unselected tab, so a push and its pop stay paired when a tab
    // record lies between them. Inside a hidden page both are skipped.
    if (h.kind == ckpushclip) {
      PushClip(rx1, ry1, rx2, ry2);
      continue;
    }
    if (h.kind == ckpopclip) {
      PopClip();
      continue;
    }
    // Has to come before the tabhidden test, or the first unselected tab would hide all later tab
    // records along with its controls.
    if (h.kind == cktab) {
      DrawTab(s, h);
      continue;
    }
    if (h.kind == ckend) break;
    if (s.tabhidden) continue;
    // Notes where the focused field is: 3 pixels in from its right edge and halfway down, so rows
    // 40..57 give 49. The window's origin is added only when visiblerectcount is not zero.
    if (s.visit == nullptr && w.focusfield == s.record) {
      w.focusfieldx = rx2 - 3 + (visiblerectcount != 0 ? windows[window].x1 : 0);
      w.focusfieldy = ry1 + (ry2 - ry1 + 1) / 2 + (visiblerectcount != 0 ? windows[window].y1 : 0);
    }
    ++s.record;
    if (h.kind == ckscrollpane || h.kind == ckexpander || h.kind == ckendscrollpane) {
      PaneRecord(s, h, rx1, ry1, rx2, ry2);
      continue;
    }
    if (s.inpane) {
      // Controls in a pane are resolved against the client area and then moved so that the
      // client's corner falls on the pane's left edge and panetop. With a client left of 100 and a
      // pane left of 120, a control at 105 moves to 125.
      const int32_t dx = s.panex1 - c.x1, dy = s.panetop - c.y1;
      rx1 += dx;
      rx2 += dx;
      ry1 += dy;
      ry2 += dy;
      if (s.sectionclosed) continue;
    }
    if (h.kind == ckendsubpage) {
      s.subpagehidden = false;
      continue;
    }
    if (s.subpagehidden) continue;
    if (h.kind == cksubpage) {
      s.subpagehidden = !PageOpen(s, h.flags, rx1, ry1, rx2, ry2);
      continue;
    }
    if (s.visit != nullptr) {
      // The visitor reads the record's data itself, so the cursor is put at its start just before
      // the call.
      SetListCursor(h.data);
      (*s.visit)(h, trect{rx1, ry1, rx2, ry2});
      continue;
    }
    // Controls of an open section that lie wholly above or below the clip are not drawn, but push
    // buttons among them still take their number. Otherwise focus and hover would jump to another
    // button as the pane scrolls.
    if (s.insection && (ry2 < cliprect.y1 || ry1 > cliprect.y2)) {
      if (controlkinds.rows[h.kind].pushbutton) {
        ++s.buttons;
        w.buttoncount = s.buttons;
      }
      continue;
    }
    DrawRecord(s, h, rx1, ry1, rx2, ry2);
  }
  // Clips a list left open are closed with the client clip.
  while (clipdepth > depth) PopClip();
}

}  // namespace

// Computed at compile time, so the table is complete before any code runs, including the
// initialisers of other globals.
constexpr tcontrolkindtable controlkinds = BuildControlKindTable();

// The frame routine is called through this pointer so another can take its place; SkinFrame serves
// until then.
void (*drawwindowframe)(int32_t window, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        const std::string& title, bool active, int32_t flags) = SkinFrame;

void WalkShownControls(int32_t window,
                       const std::function<void(const tcontrolheader&, const trect&)>& visit) {
  if (window < 1 || window > maxwindows) return;
  twinrecord& w = windows[window];
  // A collapsed window shows no controls, so nothing is visited. Hidden and minimised windows are
  // not filtered out here, unlike in RenderControls.
  if (w.inuse == 0 || w.list == nullptr || w.collapsed != 0) return;
  trender s{window, &w, ClientRect(window), w.x1, w.y1};
  s.visit = &visit;
  WalkList(s);
}

// The rectangle need not be the window's own position: the client area is derived from the one
// given, so a window can be drawn elsewhere in a target. Hidden and minimised windows draw
// nothing, while a collapsed one still gets its frame or background.
void RenderControls(int32_t window, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (window < 1 || window > maxwindows) return;
  twinrecord& w = windows[window];
  if (w.inuse == 0 || w.hidden != 0 || w.minimised != 0) return;
  const bool active = window == activewindow || (w.flags & wftoplayer) != 0;
  trender s{window, &w, ClientRectOf(window, x1, y1, x2, y2), x1, y1};
  if ((w.flags & wfframeless) != 0) {
    if (Window_Texture != nullptr) TileTexture(x1, y1, x2, y2, Window_Texture);
    else bar(x1, y1, x2, y2, DesktopColor);
  } else if (clientonly != 0) {
    const trect& c = s.client;
    if ((w.flags & wfplain) != 0 || Window_Texture == nullptr) {
      // With wfframestyle only a border is filled, three rows at the top and one pixel on the
      // other sides, and the inside keeps what the target already holds.
      if ((w.flags & wfframestyle) != 0) {
        bar(c.x1, c.y1, c.x2, c.y1 + 2, Window_Color);
        vline(c.x1, c.y1, c.y2, Window_Color);
        vline(c.x2, c.y1, c.y2, Window_Color);
        hline(c.x1, c.x2, c.y2, Window_Color);
      } else {
        bar(c.x1, c.y1, c.x2, c.y2, Window_Color);
      }
    } else {
      TileTexture(c.x1, c.y1, c.x2, c.y2, Window_Texture);
    }
  } else {
    std::string title = w.title;
    // The title procedure changes a copy made for this draw, so the window's stored title stays as
    // it was.
    if (w.titleproc != nullptr) w.titleproc(window, title);
    drawwindowframe(window, x1, y1, x2, y2, title, active,
                    w.flags | (w.collapsed != 0 ? framecollapsed : 0));
  }
  // Comes after the frame, which reaches outside the client area and would be cut off. From here
  // on, the controls and tab headers are confined to the client rectangle.
  PushClip(s.client.x1, s.client.y1, s.client.x2, s.client.y2);
  if (Tab_FillBottom != 0 && w.hastabs != 0 && (w.flags & wftabstyle1) == 0)
    bar(s.client.x1, s.client.y1 + 18, s.client.x2, s.client.y2, Tab_FillColor);
  if (w.collapsed == 0 && w.list != nullptr) {
    const bool keptunderline = underlineswitch;
    // Covers both the walk and the tab strip, so control captions and tab captions follow the
    // window's own underline setting.
    underlineswitch = w.underlines != 0;
    WalkList(s);
    DrawTabStrip(s);
    underlineswitch = keptunderline;
  }
  PopClip();
  underlineswitch = true;
}

}  // namespace tobra
