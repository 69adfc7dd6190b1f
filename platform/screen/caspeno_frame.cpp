// The window frame.
#include "platform/screen/caspeno_frame.h"

#include <string>

#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_skin.h"
#include "platform/screen/caspeno_sliders.h"
#include "platform/screen/caspeno_style.h"

namespace tobra {

// Paints a window frame in layers, each over the one before: background, border, title bar,
// buttons, title text and size grip. DrawWindowFrame gathers its arguments in a tframe, lets
// framewindowhook add the window's details, and passes it through the stages. Skin bitmaps replace
// the shaded drawing piece by piece where they are set. The stages share the global currentfont,
// which is 1 while a title is measured and drawn and goes back to 0 afterwards. A collapsed frame
// with a shaded title ends early, after its vertical title.
bool (*framewindowhook)(int32_t, tframewindow&) = nullptr;
// When this is null the frame counts as not maximised, and the maximise button shows the single
// window symbol.
bool (*framemaximizedhook)(int32_t, int32_t, int32_t, int32_t) = nullptr;

namespace {

// Places a skin offset: zero and up count from the low edge, negative values back from the high
// edge, with -1 on the edge itself. Over 10..209, 5 gives 15, -1 gives 209 and -20 gives 190.
int32_t Slot(int32_t p, int32_t lo, int32_t hi) { return p >= 0 ? lo + p : hi + p + 1; }

void PutSlot(const tslotposition& pos, const timagebuffer* image, int32_t x1, int32_t y1,
             int32_t x2, int32_t y2) {
  if (image) putimage(Slot(pos.x, x1, x2), Slot(pos.y, y1, y2), image);
}

// The maximise place is shared: it takes the maximise button if the window has one, else the
// minimise button, else the disabled picture. With minimise alone the button has thus moved there,
// and its own place is left as it is.
void SlotBitmaps(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t flags) {
  PutSlot(Window_CloseArea, (flags & frameclose) ? Window_Close.image : Window_CloseButtonDisabled,
          x1, y1, x2, y2);
  if (flags & framemaximize) PutSlot(Window_MaximizeArea, Window_Maximize.image, x1, y1, x2, y2);
  else if (flags & frameminimize)
    PutSlot(Window_MaximizeArea, Window_Minimize.image, x1, y1, x2, y2);
  else PutSlot(Window_MaximizeArea, Window_MaximizeButtonDisabled, x1, y1, x2, y2);
  if ((flags & frameminimize) && (flags & framemaximize))
    PutSlot(Window_MinimizeArea, Window_Minimize.image, x1, y1, x2, y2);
  else if (!(flags & frameminimize))
    PutSlot(Window_MinimizeArea, Window_MinimizeButtonDisabled, x1, y1, x2, y2);
}

// A title button: the skin bitmap alone, else a small raised panel; true
// when the symbol is to be drawn.
bool TitleButton(const tskinimage& skin, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // The bitmap is placed by its top left corner at its own size; x2 and y2 matter only for the
  // panel.
  if (skin.image) {
    putimagekeyfast(x1, y1, skin.image, skin.key);
    return false;
  }
  DrawRaisedPanel(x1, y1, x2, y2);
  return true;
}

// One frame being drawn: its rectangle (x2 ends at the title tab when the
// window has one; frameright is the frame's own right edge), state and the
// window's own details.
struct tframe {
  int32_t x1, y1, x2, y2, frameright;
  bool active, collapsed, tool;
  int32_t flags, window, icon;
  std::string text;
  tframewindow info;
};

// 1. Background: the window texture, the bands only, or the window colour.
void FrameBackground(const tframe& f) {
  const int32_t x1 = f.x1, y1 = f.y1, x2 = f.x2, y2 = f.y2;
  if (!(f.flags & framenotexture) && Window_Texture) {
    TileTexture(x1, y1, x2, y2, Window_Texture);
  } else if (f.flags & framebandsonly) {
    // Four bars that meet without overlapping and leave the inside untouched. With all border
    // sizes 0 and a frame over rows 0..99, the top takes 0..21, the sides 22..95 and the bottom
    // 96..99.
    bar(x1, y1, x2, y1 + Window_SizeTop + 21, Window_Color);
    bar(x1, y1 + Window_SizeTop + 22, x1 + Window_SizeLeft + 3, y2 - Window_SizeBottom - 4,
        Window_Color);
    bar(x2 - Window_SizeRight - 3, y1 + Window_SizeTop + 22, x2, y2 - Window_SizeBottom - 4,
        Window_Color);
    bar(x1, y2 - Window_SizeBottom - 3, x2, y2, Window_Color);
  } else {
    bar(x1, y1, x2, y2, Window_Color);
  }
}

// 2, 3. Border: shaded bevels around the frame and the title, or the
// skin's border bitmaps.
void FrameBorder(const tframe& f) {
  const int32_t x1 = f.x1, y1 = f.y1, x2 = f.x2, y2 = f.y2;
  // Window_Left decides for the whole border: without it the bevels are shaded, with it the skin's
  // bitmaps are used.
  if (!Window_Left) {
    const tshades& l = Window_Lighten;
    const tshades& d = Window_Darken;
    const int32_t la[3] = {l.a1, l.a2, l.a3}, da[3] = {d.a1, d.a2, d.a3};
    // These routines take an amount and no colour: they alter the pixels already there, so the
    // background has to be down first. Index 0 is the outermost of the three rings.
    for (int i = 0; i < 3; ++i) LightenHLine(x1, x2, y1 + i, la[i]);
    for (int i = 0; i < 3; ++i) LightenVLine(x1 + i, y1, y2, la[i]);
    for (int i = 0; i < 3; ++i) DarkenHLine(x1, x2, y2 - i, da[i]);
    for (int i = 0; i < 3; ++i) DarkenVLine(x2 - i, y1, y2, da[i]);
    // The ring around the title is dark at the top and left and light at the bottom and right, the
    // reverse of the outer bevel, so the title looks sunken. It closes 18 rows down, or near the
    // frame's bottom when collapsed.
    const int32_t b = f.collapsed ? y2 - 3 : y1 + 18;
    DarkenHLine(x1 + 3, x2 - 3, y1 + 3, Window_TitleLight);
    DarkenVLine(x1 + 3, y1 + 3, b, Window_TitleLight);
    LightenVLine(x2 - 3, y1 + 3, b, Window_TitleLight);
    LightenHLine(x1 + 3, x2 - 3, b, Window_TitleLight);
  } else if (f.collapsed && Window_TitleDock) {
    TileImageColumn(x1, y1, y2, Window_TitleDock);
  } else {
    // The skin stacks title, top strip, sides and bottom strip; a missing bitmap counts as height
    // 0. With y1 0, a title of 24 and a top strip of 4, the sides start at row 28.
    const int32_t th = Window_Title.image ? Window_Title.image->height : 0;
    const int32_t tt = Window_Top ? Window_Top->height : 0;
    TileCappedTexture(x1, y1 + th, x2, Window_Top, nokeycolor);
    SlotBitmaps(x1, y1, x2, y2, f.flags);
    // Last row given to the sides. With y2 199 and a bottom bitmap 6 high this is 193, and the
    // bottom strip starts at 194.
    const int32_t bottom = y2 - (Window_Bottom ? Window_Bottom->height : 0);
    TileImageColumn(x1, y1 + th + tt, bottom, Window_Left);
    if (Window_Right)
      TileImageColumn(x2 - Window_Right->width + 1, y1 + th + tt, bottom, Window_Right);
    const timagebuffer* b =
        ((f.flags & frameresizable) && Window_Bottom2) ? Window_Bottom2 : Window_Bottom;
    if (b) TileCappedTexture(x1, y2 - b->height + 1, x2, b, nokeycolor);
  }
}

// 5. Skinned title bar: the skin's title texture (the tool texture for a
// narrow window) with the title's span; false when the skin has none.
bool SkinnedTitleBar(const tframe& f, int32_t& left, int32_t& right) {
  const tskinimage& bartitle = f.active ? Window_Title : Window_TitleDim;
  // On false, left and right are untouched and the caller goes on with the shaded title.
  if (!bartitle.image) return false;
  const tskinimage& small = f.active ? Window_TitleTool : Window_TitleToolDim;
  // The width is measured to the title tab's edge if there is one, so a wide window with a short
  // tab can also get the tool texture. 119 pixels count as narrow, 120 do not.
  if (f.x2 - f.x1 + 1 < 120 && small.image) {
    TileCappedTexture(f.x1, f.y1, f.x2, small.image, small.key);
    left = f.x1 + Window_TitleLeftTool;
    right = f.x2 - Window_TitleRightTool;
  } else {
    TileCappedTexture(f.x1, f.y1, f.x2, bartitle.image, bartitle.key);
    // The title texture has just covered the button pictures that FrameBorder drew, so an active
    // frame draws them again. They are placed from the frame's own right edge, since x2 may be the
    // tab's.
    if (f.active) SlotBitmaps(f.x1, f.y1, f.frameright, f.y2, f.flags);
    left = f.x1 + Window_TitleLeft;
    right = f.x2 - Window_TitleRight;
  }
  currentfont = 1;
  return true;
}

// 6. Shaded title bar fill.
void ShadedTitleFill(const tframe& f) {
  const int32_t t = Window_TitleLight;
  // A negative title light leaves the background showing through the title.
  if (t < 0) return;
  // With a title light other than 0, FrameBorder has drawn a ring 3 pixels in, so the fill starts
  // at 4 and ends at y1 + 17, just above the ring's lower line at y1 + 18. With 0 it also covers
  // the ring's place.
  const int32_t in = t == 0 ? 3 : 4;
  const int32_t bottom = (f.tool && f.collapsed) ? f.y2 - in : f.y1 + 21 - in;
  if (f.tool) bar(f.x1 + in, f.y1 + in, f.x2 - in, bottom, Window_TitleBarColor1);
  else DrawRampRect(f.x1 + in, f.y1 + in, f.x2 - in, f.y1 + 21 - in, f.active ? 1 : 2);
}

// 7. A collapsed frame's title buttons, down from its bottom, and its
// vertical title above them.
void CollapsedTitle(const tframe& f) {
  const int32_t x1 = f.x1, y1 = f.y1, x2 = f.x2;
  const uint32_t ink = TextColor;
  // Bottom row of the next button. A button takes 12 rows and a gap of one, hence the steps of 13:
  // with y2 199 the close button covers 183..194 and the next one ends at 181.
  int32_t c = f.y2 - 5;
  if (f.flags & frameclose) {
    if (TitleButton(Window_Close, x1 + 5, c - 11, x2 - 5, c)) {
      DrawLine(x1 + 8, c - 8, x2 - 8, c - 3, ink);
      DrawLine(x2 - 8, c - 8, x1 + 8, c - 3, ink);
    }
    c -= 13;
  }
  if (f.flags & frameminimize) {
    if (TitleButton(Window_Minimize, x1 + 5, c - 11, x2 - 5, c)) {
      // Three lines of 2, 4 and 6 pixels form a triangle that points left.
      vlinefast(x1 + 9, c - 6, c - 5, ink);
      vlinefast(x1 + 10, c - 7, c - 4, ink);
      vlinefast(x1 + 11, c - 8, c - 3, ink);
    }
    c -= 13;
  }
  currentfont = 1;
  std::string shown;
  // The title gets the rows from y1 + 8 down to where the next button would have ended. The font
  // is set beforehand so that the text is fitted in the face it is drawn with.
  EllipsizeText(f.text, c - (y1 + 8) + 1, shown);
  DrawTextVertical(x2 - 6, y1 + 8, shown, Window_TitleColor);
  // The caller returns right after this stage and does not reach TitleText, so the font must be
  // restored here.
  currentfont = 0;
}

// 7. The title buttons from the right end leftwards; returns the right end
// of the title's span.
int32_t TitleButtons(const tframe& f) {
  const int32_t x1 = f.x1, y1 = f.y1;
  const uint32_t ink = TextColor;
  // Right column of the next button. A button moves it by 13 even when a skin bitmap replaced the
  // symbol. With x2 299 and only a close button, that button covers 283..294, the column becomes
  // 281 and the title may run to 279.
  int32_t c = f.x2 - 5;
  if (f.flags & frameclose) {
    if (TitleButton(Window_Close, c - 11, y1 + 5, c, y1 + 16)) {
      DrawLine(c - 8, y1 + 8, c - 3, y1 + 13, ink);
      DrawLine(c - 3, y1 + 8, c - 8, y1 + 13, ink);
    }
    c -= 13;
  }
  if (f.flags & framemaximize) {
    if (TitleButton(Window_Maximize, c - 11, y1 + 5, c, y1 + 16)) {
      // The hook compares a whole frame rectangle, so it gets frameright and not the tab's edge. A
      // maximised frame shows two overlapping squares, another frame one square with a doubled top
      // line.
      if (framemaximizedhook && framemaximizedhook(x1, y1, f.frameright, f.y2)) {
        DrawRectUnclipped(c - 6, y1 + 8, c - 3, y1 + 11, ink);
        DrawRectUnclipped(c - 8, y1 + 10, c - 5, y1 + 13, ink);
      } else {
        DrawRectUnclipped(c - 8, y1 + 8, c - 3, y1 + 13, ink);
        hlinefast(c - 7, c - 4, y1 + 9, ink);
      }
    }
    c -= 13;
  }
  if (f.flags & frameminimize) {
    if (TitleButton(Window_Minimize, c - 11, y1 + 5, c, y1 + 16)) {
      if (f.tool) {
        // For a tool window the lines shrink from 6 to 2 pixels, a triangle that points right;
        // other windows get a bar at the foot of the button.
        vlinefast(c - 6, y1 + 8, y1 + 13, ink);
        vlinefast(c - 5, y1 + 9, y1 + 12, ink);
        vlinefast(c - 4, y1 + 10, y1 + 11, ink);
      } else {
        hlinefast(c - 8, c - 3, y1 + 13, ink);
      }
    }
    c -= 13;
  }
  if (f.info.hashelp) {
    if (TitleButton(Window_DialogTip, c - 11, y1 + 5, c, y1 + 16)) {
      putpixelfast(c - 8, y1 + 8, ink);
      hlinefast(c - 7, c - 5, y1 + 7, ink);
      vlinefast(c - 4, y1 + 8, y1 + 9, ink);
      putpixelfast(c - 5, y1 + 10, ink);
      vlinefast(c - 6, y1 + 11, y1 + 12, ink);
      putpixelfast(c - 6, y1 + 14, ink);
    }
    c -= 13;
  }
  return c - 2;
}

// The picture before the title of a document window (dialog style 1), or
// the indent of dialog style 2; returns the title's left end.
int32_t TitleIcon(const tframe& f) {
  int32_t shift = 0;
  if (DialogStyle == 1 && f.icon != 0) {
    const timagebuffer* picture = f.icon == 1   ? interfaceimages[imagepicture]
                                  : f.icon == 2 ? interfaceimages[imagefilm]
                                                : nullptr;
    if (picture) putimagefast(f.x1 + 5, f.y1 + 5, picture);
    // The indent applies to any icon other than 0, also when there is no picture for it. With x1
    // 100 the title starts at 120 here, at 116 for style 2 and at 108 otherwise.
    shift = 12;
  } else if (DialogStyle == 2) {
    shift = 8;
  }
  return f.x1 + 8 + shift;
}

// 8. Title text within left..right, with the window's title picture,
// centred on the skin's title background or from the left; vertical on a
// collapsed frame.
void TitleText(const tframe& f, int32_t left, int32_t right) {
  const uint32_t colour = f.active ? Window_TitleColor : Window_TitleDimColor;
  const int32_t y0 = f.y1 + Window_TitlePosition;
  if (f.info.titleimage) {
    const int32_t w = TextWidth(f.text);
    // The title picture needs 18 pixels. For a span of 108..207 a title up to 82 wide has it right
    // behind the text, at most at 193; a wider title has it fixed at 193 and its own right end
    // drawn in to 189.
    if (w > right - left + 1 - 18) {
      putimagefast(right - 14, y0 + 5, f.info.titleimage);
      right -= 18;
    } else {
      putimagefast(left + w + 3, y0 + 5, f.info.titleimage);
    }
  }
  std::string shown;
  if (Window_TitleCenter) {
    EllipsizeText(f.text, right - left + 1, shown);
    const int32_t centre = left + (right - left + 1) / 2;
    const int32_t w = TextWidth(shown);
    // The plate is sized from the shortened text: the bar reaches 4 pixels past it on both sides,
    // the bitmap 10. Both come before the text, and the shadow before the title itself, so that
    // the title stays on top.
    if (Window_HasTitleBackground)
      bar(centre - (w / 2 + 4), y0 + 4, centre + (w / 2 + 4), y0 + 16, Window_TitleBackground);
    if (Window_TitleBackgroundBitmap)
      TileCappedRow(centre - (w / 2 + 10), f.y1, centre + (w / 2 + 10),
                    Window_TitleBackgroundBitmap, nokeycolor);
    if (f.active && Window_TitleShadow)
      DrawTextCentered(centre + 1, y0 + 7, shown, Window_TitleShadowColor);
    DrawTextCentered(centre, y0 + 6, shown, colour);
  } else if (f.collapsed) {
    // Reached only with a skinned title bar, because a collapsed frame with a shaded one has been
    // finished by CollapsedTitle.
    if (f.active && Window_TitleShadow)
      DrawTextVertical(f.x1 + Window_TitlePosition + 17, f.y1 + 9, f.text, Window_TitleShadowColor);
    DrawTextVertical(f.x1 + Window_TitlePosition + 16, f.y1 + 8, f.text, colour);
  } else {
    EllipsizeText(f.text, right - left + 1, shown);
    if (f.active && Window_TitleShadow)
      DrawTextUnclipped(left + 1, y0 + 7, shown, Window_TitleShadowColor);
    DrawTextUnclipped(left, y0 + 6, shown, colour);
  }
  currentfont = 0;
}

// 9. Size grip: the dotted corner of a resizable frame without the skin's
// bottom bitmap for it.
void SizeGrip(const tframe& f) {
  if (!(f.flags & frameresizable) || Window_Bottom2) return;
  // Measured from frameright, as x2 may have been moved to the title tab's edge by now.
  const int32_t gx = f.frameright - Window_SizeRight - 5, gy = f.y2 - Window_SizeBottom - 5;
  constexpr int32_t dots[10][2] = {{0, 0},  {-3, 0}, {-6, 0},  {-9, 0},  {0, -3},
                                   {0, -6}, {0, -9}, {-3, -3}, {-6, -3}, {-3, -6}};
  // Ten dots, 3 pixels apart, fill a triangle in rows of 4, 3, 2 and 1 upwards from the corner.
  // Each pairs a pixel shaded by the negated amount with one shaded by the positive amount, one
  // step down and right, for a raised look.
  for (const auto& d : dots) {
    LightenPixel(gx + d[0], gy + d[1], -desktopshade1);
    LightenPixel(gx + d[0] + 1, gy + d[1] + 1, desktopshade1);
  }
}

}  // namespace

void DrawWindowFrame(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view title,
                     bool active, int32_t flags, int32_t window, int32_t icon) {
  // The title is copied and cut to its first 255 bytes. Both x2 and frameright start at the
  // frame's right edge; only x2 is moved later.
  tframe f{.x1 = x1,
           .y1 = y1,
           .x2 = x2,
           .y2 = y2,
           .frameright = x2,
           .active = active,
           .collapsed = (flags & framecollapsed) != 0,
           .tool = (flags & frametool) != 0,
           .flags = flags,
           .window = window,
           .icon = icon,
           .text = std::string(title.substr(0, 255)),
           .info = {}};
  // Must run before the stages, which read the help button, title picture and tab edge from info.
  // Without a window or a hook, info keeps its defaults: no help button, no picture and no tab.
  if (window != 0 && framewindowhook) framewindowhook(window, f.info);
  FrameBackground(f);
  FrameBorder(f);
  // 4. Title tab: the title's stages end at its edge.
  if (DialogStyle == 2 && window != 0 && f.info.titletabedge != 0) f.x2 = f.info.titletabedge;
  // Starting values only: SkinnedTitleBar sets both when it succeeds, and otherwise TitleButtons
  // and TitleIcon do.
  int32_t left = x1 + 8, right = f.x2 - 5;
  if (!SkinnedTitleBar(f, left, right)) {
    ShadedTitleFill(f);
    if (f.collapsed) {
      CollapsedTitle(f);
      return;
    }
    right = TitleButtons(f);
    left = TitleIcon(f);
    // The skinned path has set this font itself; TitleText relies on it for measuring and drawing,
    // and sets it back to 0.
    currentfont = 1;
  }
  TitleText(f, left, right);
  SizeGrip(f);
}

}  // namespace tobra
