/*
 * Holds one table that ties each named skin setting to the global variable it fills, together with
 * its section, its value type and the value the shipped skin gives it. Small constexpr builders
 * make the rows, one per kind of target, so a row and its variable must agree in type or the build
 * fails. The rows carry addresses rather than values: code that walks the span from SkinKeys can
 * write straight into the globals. The same rows, in the same order, are turned into the text of
 * the shipped skin by ShippedSkinText, which asks its caller for the colours that depend on a
 * palette. The table itself is constant and keeps no state.
 */
#include "app/skin_keys.h"

#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_sliders.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_hover.h"
#include "toolkit/menus.h"
#include "toolkit/widgets.h"

namespace tobra {

// Starts with the same three numbers its row ships, so the value is the same before a skin is read
// as after the shipped text is applied unchanged.
int32_t skinbuttontransparent[3] = {255, 0, 255};
int32_t skintitlebar1[3] = {0, 0, 0};

// Each piece is the target of one Shadow row, and those rows ship with an empty value.
tshadowpiece Shadow_BottomLeft, Shadow_Bottom, Shadow_BottomRight, Shadow_Right, Shadow_TopRight;
uint8_t Shadow_Color[3] = {0, 0, 0};
// Null until a bitmap is assigned. The table stores the address of the pointer itself, so a later
// assignment through the row is seen by everything that reads these names.
const timagebuffer *Window_CloseButton = nullptr, *Window_MinimizeButton = nullptr,
                   *Window_MaximizeButton = nullptr;
// Without initialisers these are still zero at start, because they have static storage. Each must
// keep exactly three elements to be accepted by Triple.
int32_t Window_TitleBarColor2[3], Window_TitleBarInactiveColor1[3],
    Window_TitleBarInactiveColor2[3], Help_BackgroundColor1[3], Help_BackgroundColor2[3];
bool Menu_UseButtonHilight = false;
int32_t Menu_ItemHilight = 0;
uint32_t Menu_OverTextColor = 0;
// The starting values are not the shipped ones: both rows in the table ship 0, while the variables
// hold 30 and 15 until something writes to them.
int32_t Tab_Select = 30, Tab_SelectLow = 15;

namespace {

// The brackets are part of the section names because ShippedSkinText writes these strings
// unchanged as header lines.
constexpr const char* sk = "[Skin]";
constexpr const char* co = "[Colors]";
constexpr const char* wi = "[Window]";
constexpr const char* bu = "[Buttons]";
constexpr const char* me = "[Menus]";
constexpr const char* ct = "[Controls]";

// Takes the pointer by reference so that the row can keep its address and the pointer can be set
// later. The variable has to be a global or static one: its address goes into a constexpr table,
// and that of a local would not compile. An empty file means the shipped skin names no bitmap for
// the key.
constexpr tskinkey Bmp(const char* s, const char* n, const timagebuffer*& h, const char* file) {
  return {.section = s, .name = n, .type = skinbitmap, .shipped = file, .bitmap = &h};
}
// For bitmaps whose target is a tskinimage rather than a bare pointer. The caller picks the type,
// since title buttons, ordinary buttons and unkeyed images share this target but are told apart by
// it.
constexpr tskinkey Keyed(const char* s, const char* n, tskinkeytype t, tskinimage& h,
                         const char* file) {
  return {.section = s, .name = n, .type = t, .shipped = file, .image = &h};
}
// There is no file parameter: a shadow piece ships with an empty value.
constexpr tskinkey Shadow(const char* s, const char* n, tshadowpiece& h) {
  return {.section = s, .name = n, .type = skinshadow, .shipped = "", .shadow = &h};
}
// A colour of the palette role, or (role nullptr) of the shipped value.
constexpr tskinkey Col(const char* s, const char* n, tskinkeytype t, uint32_t& h, const char* role,
                       const char* shipped = "") {
  // When a role is given, the shipped text is built from the role and this shipped value is not
  // used, so role rows can leave it empty. Window_TitleShadowColor has no role and therefore ships
  // its literal 0,0,0.
  return {.section = s, .name = n, .type = t, .shipped = shipped, .role = role, .colour = &h};
}
// The reference to an array of three makes the compiler reject a variable of any other length. The
// row keeps just a pointer to the first element, in the same field Int uses for a single number,
// so the type is what distinguishes three values from one.
constexpr tskinkey Triple(const char* s, const char* n, tskinkeytype t, int32_t (&h)[3],
                          const char* role, const char* shipped = "") {
  return {.section = s, .name = n, .type = t, .shipped = shipped, .role = role, .number = h};
}
// The zero argument defaults to 0; DialogStyle is the one row that passes something else, 1, which
// is also its shipped value. Clamping is left at the row type's default.
constexpr tskinkey Int(const char* s, const char* n, int32_t& h, const char* v, int32_t zero = 0) {
  return {.section = s, .name = n, .type = skininteger, .shipped = v, .zero = zero, .number = &h};
}
// Like Int, but the row also records a range. The four Window_Size rows use it with 0 to 64.
constexpr tskinkey IntClamped(const char* s, const char* n, int32_t& h, const char* v, int32_t lo,
                              int32_t hi) {
  return {.section = s,
          .name = n,
          .type = skininteger,
          .shipped = v,
          .clamped = true,
          .min = lo,
          .max = hi,
          .number = &h};
}
constexpr tskinkey Bool(const char* s, const char* n, bool& h, const char* v) {
  return {.section = s, .name = n, .type = skinboolean, .shipped = v, .boolean = &h};
}
// For settings written as TRUE or FALSE whose variable is an int32_t; Bool needs a real bool. The
// type must differ from skininteger because both store their target in the number field.
constexpr tskinkey Flag(const char* s, const char* n, int32_t& h, const char* v) {
  return {.section = s, .name = n, .type = skinflag, .shipped = v, .number = &h};
}
constexpr tskinkey Area(const char* s, const char* n, tskinarea& h) {
  return {.section = s, .name = n, .type = skinarea, .shipped = "0,0,0,0", .area = &h};
}
// The shipped value is a list of three numbers in one string, such as 50,25,12, while the target
// is a single tshades.
constexpr tskinkey Shades(const char* s, const char* n, tshades& h, const char* v) {
  return {.section = s, .name = n, .type = skinshades, .shipped = v, .shades = &h};
}

// Row order is the order of the shipped text, and rows of one section must stay together: a row
// placed among those of another section would make ShippedSkinText print both headers again. The
// section is not implied by the name, since Window_Lighten and Button_Darken stand under [Menus]
// and Window_Title under [Controls]. The initialisers are constant addresses and literals, so the
// table is ready before any dynamic initialisation runs.
constexpr tskinkey keys[] = {
    Int(sk, "DialogStyle", DialogStyle, "1", 1),
    Int(sk, "TextureStyle", TextureStyle, "0"),
    Bmp(sk, "BackgroundTexture", BackgroundTexture, ""),
    Bmp(sk, "Window_Texture", Window_Texture, ""),
    Bmp(sk, "Button_Texture", Button_Texture, ""),
    Bmp(sk, "Menu_Texture", Menu_Texture, ""),

    Col(co, "BackgroundColor", skincolour, BackgroundColor, "background"),
    Col(co, "TextColor", skincolour, TextColor, "text"),
    Col(co, "DesktopColor", skincolour, DesktopColor, "desktop"),
    Col(co, "ActiveObject", skincolour, ActiveObject, "accent"),
    Int(co, "ActiveObjectBorder", ActiveObjectBorder, "1"),
    Col(co, "EditColor", skincolour, EditColor, "edittext"),
    Col(co, "EditBackground", skincolour, EditBackground, "edit"),
    Col(co, "EditSelected", skincolour, EditSelected, "selected"),
    Bool(co, "EditRoundedCorners", EditRoundedCorners, "FALSE"),

    Triple(wi, "Window_ButtonTransparent", skinrawtriple, skinbuttontransparent, nullptr,
           "255,0,255"),
    Keyed(wi, "Window_Close", skintitlebutton, Window_Close, "close.bmp"),
    Keyed(wi, "Window_Minimize", skintitlebutton, Window_Minimize, "minimize.bmp"),
    Keyed(wi, "Window_Maximize", skintitlebutton, Window_Maximize, "maximize.bmp"),
    Keyed(wi, "Window_DialogTip", skintitlebutton, Window_DialogTip, "tip.bmp"),
    Bmp(wi, "Window_CloseClicked", Window_CloseClicked, "close_down.bmp"),
    Bmp(wi, "Window_MinimizeClicked", Window_MinimizeClicked, "minimize_down.bmp"),
    Bmp(wi, "Window_MaximizeClicked", Window_MaximizeClicked, "maximize_down.bmp"),
    Bmp(wi, "Window_DialogTipClicked", Window_DialogTipClicked, "tip_down.bmp"),
    Bmp(wi, "Window_CloseButton", Window_CloseButton, ""),
    Bmp(wi, "Window_MinimizeButton", Window_MinimizeButton, ""),
    Bmp(wi, "Window_MaximizeButton", Window_MaximizeButton, ""),
    Bmp(wi, "Window_CloseButtonDisabled", Window_CloseButtonDisabled, ""),
    Bmp(wi, "Window_MinimizeButtonDisabled", Window_MinimizeButtonDisabled, ""),
    Bmp(wi, "Window_MaximizeButtonDisabled", Window_MaximizeButtonDisabled, ""),
    Area(wi, "Window_CloseArea", Window_CloseRect),
    Area(wi, "Window_MinimizeArea", Window_MinimizeRect),
    Area(wi, "Window_MaximizeArea", Window_MaximizeRect),
    Area(wi, "Window_MoveArea", Window_MoveArea),
    Area(wi, "Window_ResizeTop", Window_ResizeTop),
    Area(wi, "Window_ResizeLeft", Window_ResizeLeft),
    Area(wi, "Window_ResizeLeftTop", Window_ResizeLeftTop),
    Area(wi, "Window_ResizeLeftBottom", Window_ResizeLeftBottom),
    Area(wi, "Window_ResizeRight", Window_ResizeRight),
    Area(wi, "Window_ResizeRightTop", Window_ResizeRightTop),
    Area(wi, "Window_ResizeRightBottom", Window_ResizeRightBottom),
    Area(wi, "Window_ResizeBottom", Window_ResizeBottom),
    {.section = wi,
     .name = "Shadow_Color",
     .type = skinbytes,
     .shipped = "0,0,0",
     .bytes = Shadow_Color},
    Shadow(wi, "Shadow_BottomLeft", Shadow_BottomLeft),
    Shadow(wi, "Shadow_Bottom", Shadow_Bottom),
    Shadow(wi, "Shadow_BottomRight", Shadow_BottomRight),
    Shadow(wi, "Shadow_Right", Shadow_Right),
    Shadow(wi, "Shadow_TopRight", Shadow_TopRight),
    Col(wi, "Window_Color", skincolour, Window_Color, "window"),
    Col(wi, "Window_TextColor", skincolour, Window_TextColor, "text"),
    Col(wi, "Window_TitleColor", skincolour, Window_TitleColor, "titletext"),
    Col(wi, "Window_TitleDimColor", skincolour, Window_TitleDimColor, "titledim"),
    Col(wi, "Window_TitleShadowColor", skincolour, Window_TitleShadowColor, nullptr, "0,0,0"),
    Bool(wi, "Window_TitleShadow", Window_TitleShadow, "FALSE"),
    // Empty: no title background (0,0,0 is black).
    Col(wi, "Window_TitleBackground", skincolour, Window_TitleBackground, nullptr, ""),
    Int(wi, "Window_TitlePosition", Window_TitlePosition, "0"),
    Int(wi, "Window_TitleLeft", Window_TitleLeft, "0"),
    Int(wi, "Window_TitleRight", Window_TitleRight, "0"),
    Int(wi, "Window_TitleLeftTool", Window_TitleLeftTool, "0"),
    Int(wi, "Window_TitleRightTool", Window_TitleRightTool, "0"),
    Bool(wi, "Window_TitleCenter", Window_TitleCenter, "FALSE"),
    Int(wi, "Window_TitleLight", Window_TitleLight, "15"),
    Bmp(wi, "Window_TitleBackgroundBitmap", Window_TitleBackgroundBitmap, ""),
    Triple(wi, "Window_TitleBarColor1", skintriple, skintitlebar1, "title1"),
    Triple(wi, "Window_TitleBarColor2", skintriple, Window_TitleBarColor2, "title2"),
    Triple(wi, "Window_TitleBarInactiveColor1", skintriple, Window_TitleBarInactiveColor1,
           "inactive1"),
    Triple(wi, "Window_TitleBarInactiveColor2", skintriple, Window_TitleBarInactiveColor2,
           "inactive2"),

    Keyed(bu, "Button_Normal", skinbutton, Button_Normal, "button.bmp"),
    Keyed(bu, "Button_Clicked", skinbutton, Button_Clicked, "button_down.bmp"),
    Keyed(bu, "Button_Over", skinbutton, Button_Over, "button_over.bmp"),
    Keyed(bu, "Button_SmallNormal", skinunkeyed, Button_SmallNormal, ""),
    Keyed(bu, "Button_SmallClicked", skinunkeyed, Button_SmallClicked, ""),
    Keyed(bu, "Button_SmallOver", skinunkeyed, Button_SmallOver, ""),
    Col(bu, "Button_Color", skincolour, Button_Color, "button"),
    Col(bu, "Button_TextColor", skincolour, Button_TextColor, "buttontext"),
    Int(bu, "Button_Shadow", Button_Shadow, "16"),
    Bool(bu, "Button_MouseOver", Button_MouseOver, "TRUE"),
    Int(bu, "Button_OverSize", Button_OverSize, "0"),

    Col(me, "Menu_Color", skincolour, Menu_Color, "menu"),
    Col(me, "Menu_TextColor", skincolour, Menu_TextColor, "menutext"),
    Col(me, "Menu_TextDisabled", skincolour, Menu_TextDisabled, "disabled"),
    Bool(me, "Menu_UseButtonHilight", Menu_UseButtonHilight, "FALSE"),
    Int(me, "Menu_ItemHilight", Menu_ItemHilight, "0"),
    Bmp(me, "Menu_Over", Menu_Over, "menu_over.bmp"),
    Col(me, "Menu_OverTextColor", skincolour, Menu_OverTextColor, "menutext"),
    Shades(me, "Menu_Lighten", Menu_Lighten, "50,25,12"),
    Shades(me, "Menu_Darken", Menu_Darken, "50,25,12"),
    Shades(me, "Window_Lighten", Window_Lighten, "60,30,15"),
    Shades(me, "Window_Darken", Window_Darken, "60,30,15"),
    Shades(me, "Button_Lighten", Button_Lighten, "50,25,12"),
    Shades(me, "Button_Darken", Button_Darken, "50,25,12"),
    Int(me, "Button_Highlight", Button_Highlight, "0"),
    Col(me, "Help_BorderColor", skincolour, Help_BorderColor, "helpborder"),
    Triple(me, "Help_BackgroundColor1", skintriple, Help_BackgroundColor1, "help1"),
    Triple(me, "Help_BackgroundColor2", skintriple, Help_BackgroundColor2, "help2"),

    Bmp(ct, "CheckBox_On", CheckBox_On, "check_on.bmp"),
    Bmp(ct, "CheckBox_Off", CheckBox_Off, "check_off.bmp"),
    Bmp(ct, "Radio_On", Radio_On, "radio_on.bmp"),
    Bmp(ct, "Radio_Off", Radio_Off, "radio_off.bmp"),
    Bmp(ct, "EditBox", EditBox, ""),
    Bmp(ct, "EditBox_Slider", EditBox_Slider, ""),
    Bmp(ct, "Menu_Select", Menu_Select, ""),
    Bmp(ct, "Menu_SelectEx", Menu_SelectEx, ""),
    Int(ct, "Menu_SelectOffset", Menu_SelectOffset, "0"),
    Keyed(ct, "Window_Title", skinunkeyed, Window_Title, ""),
    Keyed(ct, "Window_TitleDim", skinunkeyed, Window_TitleDim, ""),
    Keyed(ct, "Window_TitleTool", skinunkeyed, Window_TitleTool, ""),
    Keyed(ct, "Window_TitleToolDim", skinunkeyed, Window_TitleToolDim, ""),
    Bmp(ct, "Window_TitleDock", Window_TitleDock, ""),
    IntClamped(ct, "Window_SizeTop", Window_SizeTop, "0", 0, 64),
    IntClamped(ct, "Window_SizeLeft", Window_SizeLeft, "0", 0, 64),
    IntClamped(ct, "Window_SizeRight", Window_SizeRight, "0", 0, 64),
    IntClamped(ct, "Window_SizeBottom", Window_SizeBottom, "0", 0, 64),
    Int(ct, "Window_TitleRepeatArea1", Window_TitleRepeatArea1, "0"),
    Int(ct, "Window_TitleRepeatArea2", Window_TitleRepeatArea2, "0"),
    Bmp(ct, "Window_Left", Window_Left, ""),
    Bmp(ct, "Window_Right", Window_Right, ""),
    Bmp(ct, "Window_Bottom", Window_Bottom, ""),
    Bmp(ct, "Window_Bottom2", Window_Bottom2, ""),
    Bmp(ct, "Window_Top", Window_Top, ""),
    Bool(ct, "ScrollBar_NoDecoration", ScrollBar_NoDecoration, "FALSE"),
    Bool(ct, "ScrollBar_HideEmpty", ScrollBar_HideEmpty, "FALSE"),
    Bmp(ct, "ScrollBarH_Left", ScrollBarH_Left, ""),
    Bmp(ct, "ScrollBarH_LeftEmpty", ScrollBarH_LeftEmpty, ""),
    Bmp(ct, "ScrollBarH_Knob", ScrollBarH_Knob, ""),
    Bmp(ct, "ScrollBarH_RightEmpty", ScrollBarH_RightEmpty, ""),
    Bmp(ct, "ScrollBarH_Right", ScrollBarH_Right, ""),
    Bmp(ct, "ScrollBarV_Top", ScrollBarV_Top, ""),
    Bmp(ct, "ScrollBarV_TopEmpty", ScrollBarV_TopEmpty, ""),
    Bmp(ct, "ScrollBarV_Knob", ScrollBarV_Knob, ""),
    Bmp(ct, "ScrollBarV_BottomEmpty", ScrollBarV_BottomEmpty, ""),
    Bmp(ct, "ScrollBarV_Bottom", ScrollBarV_Bottom, ""),
    Bmp(ct, "Tab_Background", Tab_Background, ""),
    Bmp(ct, "Tab_Active", Tab_Active, ""),
    Bmp(ct, "Tab_Inactive", Tab_Inactive, ""),
    Int(ct, "Tab_RelativeSize", Tab_RelativeSize, "0"),
    Int(ct, "Tab_TitlePosition", Tab_TitlePosition, "0"),
    Flag(ct, "Tab_FillBottom", Tab_FillBottom, "FALSE"),
    Col(ct, "Tab_FillColor", skinplaincolour, Tab_FillColor, "window"),
    Col(ct, "Tab_InactiveColor", skinplaincolour, Tab_InactiveColor, "tabinactive"),
    // 0 takes the desktop's own highlight strengths.
    Int(ct, "Tab_Select", Tab_Select, "0"),
    Int(ct, "Tab_SelectLow", Tab_SelectLow, "0"),
    Flag(ct, "Tab_Native", Tab_Native, "FALSE"),
    Bmp(ct, "Progress_State", Progress_State, ""),
    Bmp(ct, "Progress_Background", Progress_Background, ""),
    Col(ct, "Progress_Color", skinplaincolour, Progress_Color, "accent"),
    Col(ct, "Progress_BackgroundColor", skinplaincolour, Progress_BackgroundColor, "edit"),
    Bool(ct, "Progress_Animate", Progress_Animate, "FALSE"),
    Int(ct, "Progress_AnimateRepeat", Progress_AnimateRepeat, "0"),
};

// Decides by type alone, so a bitmap key that ships without a file still counts, and so do the
// shadow pieces although their target is a different type.
constexpr bool IsBitmap(const tskinkey& key) {
  return key.type == skinbitmap || key.type == skintitlebutton || key.type == skinbutton ||
         key.type == skinunkeyed || key.type == skinshadow;
}
// Being constexpr, it can be evaluated by the assertion below, at no cost when the program runs.
constexpr int32_t BitmapKeyCount() {
  int32_t n = 0;
  for (const tskinkey& k : keys) n += IsBitmap(k) ? 1 : 0;
  return n;
}
// By section the rows give 4 in [Skin], 20 in [Window], 6 in [Buttons], 1 in [Menus] and 33 in
// [Controls]. Adding or removing a bitmap row stops the build until this number is changed with
// it.
static_assert(BitmapKeyCount() == 64);  // 59 bitmaps and 5 shadow pieces

}  // namespace

// The span refers to the static table, so it stays valid for the whole run and callers need not
// copy the rows. The rows are read-only, but the variables they point to are not.
std::span<const tskinkey> SkinKeys() { return keys; }

// Gives other units the same test the assertion counts with, so the two cannot drift apart.
bool SkinKeyIsBitmap(const tskinkey& key) { return IsBitmap(key); }

// The callback runs once for each row with a role, so it sees some roles more than once: "text"
// comes for both TextColor and Window_TextColor. It must hold a callable, because an empty
// std::function throws when called. What it returns is inserted as it stands, so it must already
// be in the form the skin text uses.
std::string ShippedSkinText(const std::function<std::string(std::string_view role)>& colour) {
  std::string s;
  const char* section = nullptr;
  for (const tskinkey& k : keys) {
    // The null test comes first because a string_view must not be built from a null pointer. Names
    // are compared by content, so the result does not depend on equal literals sharing an address.
    if (section == nullptr || std::string_view(section) != k.section) {
      // The blank line goes before each header except the first, so the text neither starts nor
      // ends with one.
      if (section != nullptr) s += "\r\n";
      section = k.section;
      s += std::string(section) + "\r\n";
    }
    // A key with an empty value is still written, as its name and an equals sign. The text thus
    // begins with [Skin], DialogStyle=1, TextureStyle=0 and BackgroundTexture=, each on its own
    // line.
    s += std::string(k.name) + "=" + (k.role != nullptr ? colour(k.role) : k.shipped) + "\r\n";
  }
  return s;
}

}  // namespace tobra
