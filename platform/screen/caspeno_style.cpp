// The interface style values and their defaults before a skin is read.
#include "platform/screen/caspeno_style.h"

#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_sliders.h"
#include "platform/screen/caspeno_target.h"

namespace tobra {

// These match the defaults for depths other than 8 bits. The colours below start at 0 because
// device colours can't be computed until the screen format is known.
int32_t desktopshade1 = 60, desktopshade2 = 30, desktopshade3 = 15;
uint32_t DesktopColor = 0, BackgroundColor = 0, TextColor = 0, EditBackground = 0, EditColor = 0,
         EditSelected = 0, Menu_Color = 0, Menu_TextColor = 0, Menu_TextDisabled = 0;
uint32_t Button_Color = 0, Button_TextColor = 0;
// A null bitmap pointer means the skin supplies none; the scroll bar and radio button code, for
// instance, then draws its own shape or falls back to another image.
const timagebuffer* Button_Texture = nullptr;
// Default members apply here: no image, and nokeycolor as the key, so an unset entry asks for no
// transparency.
tskinimage Button_Normal, Button_Over, Button_Clicked;
tskinimage Button_SmallNormal, Button_SmallOver, Button_SmallClicked;
tshades Button_Lighten{60, 30, 15}, Button_Darken{60, 30, 15};
int32_t Button_Highlight = 0, Button_Shadow = 16, Button_OuterShadow = 0, Button_OverSize = 0;
bool Button_MouseOver = true;
bool EditRoundedCorners = false;
const timagebuffer* EditBox = nullptr;
int32_t TextureStyle = 0;
const timagebuffer *ScrollBarH_Left = nullptr, *ScrollBarH_LeftEmpty = nullptr,
                   *ScrollBarH_Knob = nullptr, *ScrollBarH_RightEmpty = nullptr,
                   *ScrollBarH_Right = nullptr;
const timagebuffer *ScrollBarV_Top = nullptr, *ScrollBarV_TopEmpty = nullptr,
                   *ScrollBarV_Knob = nullptr, *ScrollBarV_BottomEmpty = nullptr,
                   *ScrollBarV_Bottom = nullptr;
bool ScrollBar_HideEmpty = false, ScrollBar_NoDecoration = false;
const timagebuffer *Radio_On = nullptr, *Radio_Off = nullptr;
uint32_t Window_Color = 0, Window_TextColor = 0, Window_TitleColor = 0, Window_TitleDimColor = 0,
         Window_TitleShadowColor = 0, Window_TitleBackground = 0, Window_TitleBarColor1 = 0;
bool Window_TitleShadow = false, Window_TitleCenter = false, Window_HasTitleBackground = false;
const timagebuffer* Window_Texture = nullptr;
tshades Window_Lighten{60, 30, 15}, Window_Darken{60, 30, 15};
int32_t Window_TitleLight = 15, Window_TitlePosition = 0;
const timagebuffer *Window_Top = nullptr, *Window_Left = nullptr, *Window_Right = nullptr,
                   *Window_Bottom = nullptr, *Window_Bottom2 = nullptr, *Window_TitleDock = nullptr;
int32_t Window_SizeTop = 0, Window_SizeLeft = 0, Window_SizeRight = 0, Window_SizeBottom = 0;
tskinimage Window_Title, Window_TitleDim, Window_TitleTool, Window_TitleToolDim;
const timagebuffer* Window_TitleBackgroundBitmap = nullptr;
int32_t Window_TitleLeft = 0, Window_TitleRight = 0, Window_TitleLeftTool = 0,
        Window_TitleRightTool = 0;
int32_t Window_TitleRepeatArea1 = 0, Window_TitleRepeatArea2 = 0;
tskinimage Window_Close, Window_Maximize, Window_Minimize, Window_DialogTip;
const timagebuffer *Window_CloseButtonDisabled = nullptr, *Window_MaximizeButtonDisabled = nullptr,
                   *Window_MinimizeButtonDisabled = nullptr;
tslotposition Window_CloseArea{0, 0}, Window_MaximizeArea{0, 0}, Window_MinimizeArea{0, 0};
int32_t DialogStyle = 1;
const timagebuffer *Progress_State = nullptr, *Progress_Background = nullptr;
uint32_t Progress_Color = 0, Progress_BackgroundColor = 0;
bool Progress_Animate = false;
int32_t Progress_AnimateRepeat = 0;

// Run it once screendepth and the colour routines are set up, and before the skin loader, whose
// values it would overwrite. It resets colours, shades and some button and title settings; bitmap
// pointers, window sizes and the scroll bar flags keep whatever they hold.
void SetDefaultInterfaceStyle() {
  // At 8 bits the desktop shades are a third stronger. The button and window shades further down
  // stay the same at every depth.
  const bool eightbit = screendepth == 8;
  desktopshade1 = eightbit ? 80 : 60;
  desktopshade2 = eightbit ? 40 : 30;
  desktopshade3 = eightbit ? 20 : 15;
  // rgbtocolor yields a value for the current pixel format, so these colours must be computed
  // again after a change of depth.
  const uint32_t grey = rgbtocolor(191, 191, 191);
  const uint32_t darkblue = rgbtocolor(0, 0, 63);
  DesktopColor = Window_Color = Button_Color = Menu_Color = EditSelected = grey;
  BackgroundColor = rgbtocolor(64, 64, 64);
  TextColor = Window_TextColor = Button_TextColor = Menu_TextColor = darkblue;
  Menu_TextDisabled = rgbtocolor(128, 128, 128);
  EditBackground = rgbtocolor(255, 255, 255);
  EditColor = rgbtocolor(0, 0, 0);
  // The assignment copies the three amounts into four separate structures; changing one later
  // leaves the others alone.
  Button_Lighten = Button_Darken = Window_Lighten = Window_Darken = {60, 30, 15};
  Button_Highlight = 0;
  Button_Shadow = 16;
  Button_OuterShadow = 0;
  Button_OverSize = 0;
  Button_MouseOver = true;
  Window_TitleLight = 15;
  Window_TitleColor = rgbtocolor(255, 255, 255);
  Window_TitleDimColor = rgbtocolor(223, 223, 223);
  Window_TitleShadowColor = rgbtocolor(0, 0, 0);
  Window_TitleBarColor1 = rgbtocolor(0, 79, 90);
  DialogStyle = 1;
  // Slot 1 starts from the same colour as Window_TitleBarColor1, so a flat title bar and the
  // gradient agree at the left edge. Slots 0 and 4 are not touched here.
  SetColorRamp(1, 0, 79, 90, 0, 146, 161);
  SetColorRamp(2, 70, 70, 70, 127, 127, 127);
  SetColorRamp(3, 255, 255, 191, 191, 191, 127);
}

}  // namespace tobra
