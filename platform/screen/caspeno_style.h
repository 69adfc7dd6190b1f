// Interface style values: the colours, shade amounts, sizes, flags and skin
// bitmaps the interface drawing reads, named by their skin.ini keys. The
// desktop's start-up sets the defaults (SetDefaultInterfaceStyle), the skin
// loader overwrites them; the drawing routines only read them.
#pragma once
#include <cstdint>

#include "platform/screen/caspeno_clip.h"

namespace tobra {

// Means "no key colour" to the tiling routines.
inline constexpr uint32_t nokeycolor = 12345;

// A skin bitmap in the screen's format (nil when the skin has none) and the
// device colour drawn transparent.
struct tskinimage {
  const timagebuffer* image = nullptr;
  uint32_t key = nokeycolor;
};

struct tshades {
  int32_t a1, a2, a3;  // outer to inner
};

// Shading of the desktop, sliders, group frames and grips: 60, 30, 15
// (80, 40, 20 at 8 bits per pixel).
extern int32_t desktopshade1, desktopshade2, desktopshade3;

// Colours (device colours).
extern uint32_t DesktopColor, BackgroundColor, TextColor, EditBackground, EditColor, EditSelected,
    Menu_Color, Menu_TextColor, Menu_TextDisabled;

// Buttons and panels.
extern uint32_t Button_Color, Button_TextColor;
extern const timagebuffer* Button_Texture;
extern tskinimage Button_Normal, Button_Over, Button_Clicked;
extern tskinimage Button_SmallNormal, Button_SmallOver, Button_SmallClicked;
extern tshades Button_Lighten, Button_Darken;
extern int32_t Button_Highlight, Button_Shadow, Button_OuterShadow, Button_OverSize;
extern bool Button_MouseOver;
extern bool EditRoundedCorners;
extern const timagebuffer* EditBox;
extern int32_t TextureStyle;

// Scroll bars and radio buttons.
extern const timagebuffer *ScrollBarH_Left, *ScrollBarH_LeftEmpty, *ScrollBarH_Knob,
    *ScrollBarH_RightEmpty, *ScrollBarH_Right;
extern const timagebuffer *ScrollBarV_Top, *ScrollBarV_TopEmpty, *ScrollBarV_Knob,
    *ScrollBarV_BottomEmpty, *ScrollBarV_Bottom;
extern bool ScrollBar_HideEmpty, ScrollBar_NoDecoration;
extern const timagebuffer *Radio_On, *Radio_Off;

// Windows.
extern uint32_t Window_Color, Window_TextColor, Window_TitleColor, Window_TitleDimColor,
    Window_TitleShadowColor, Window_TitleBackground, Window_TitleBarColor1;
extern bool Window_TitleShadow, Window_TitleCenter, Window_HasTitleBackground;
extern const timagebuffer* Window_Texture;
extern tshades Window_Lighten, Window_Darken;
extern int32_t Window_TitleLight, Window_TitlePosition;
extern const timagebuffer *Window_Top, *Window_Left, *Window_Right, *Window_Bottom, *Window_Bottom2,
    *Window_TitleDock;
extern int32_t Window_SizeTop, Window_SizeLeft, Window_SizeRight, Window_SizeBottom;
extern tskinimage Window_Title, Window_TitleDim, Window_TitleTool, Window_TitleToolDim;
extern const timagebuffer* Window_TitleBackgroundBitmap;
extern int32_t Window_TitleLeft, Window_TitleRight, Window_TitleLeftTool, Window_TitleRightTool;
extern int32_t Window_TitleRepeatArea1, Window_TitleRepeatArea2;
extern tskinimage Window_Close, Window_Maximize, Window_Minimize, Window_DialogTip;
extern const timagebuffer *Window_CloseButtonDisabled, *Window_MaximizeButtonDisabled,
    *Window_MinimizeButtonDisabled;
struct tslotposition {
  int32_t x, y;
};
extern tslotposition Window_CloseArea, Window_MaximizeArea, Window_MinimizeArea;
extern int32_t DialogStyle;

// Progress bars: the skin's bar and trough bitmaps (nil: the flat bar), the
// percentage text's colours over each, and the bar's sideways animation.
extern const timagebuffer *Progress_State, *Progress_Background;
extern uint32_t Progress_Color, Progress_BackgroundColor;
extern bool Progress_Animate;
extern int32_t Progress_AnimateRepeat;

// The defaults before a skin is read, as the desktop's start-up sets them:
// needs the routine table (colours go through rgbtocolor). Also fills
// colour ramp slots 1 to 3 with their default gradients.
void SetDefaultInterfaceStyle();

}  // namespace tobra
