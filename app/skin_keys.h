// The skin keys: one table holds every key of skin.ini with its section,
// kind, shipped value and holder. The skin loader reads a skin by walking
// it, and the build's skin generator writes the shipped skins' skin.ini
// from it, so the two cannot drift apart.
//
// Most holders are the interface style values the drawing code reads; the
// values no drawing code reads yet are defined here, and two keys are read
// into raw numbers from which the loader derives its values.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_style.h"
#include "toolkit/dispatch.h"

namespace tobra {

enum tskinkeytype : int32_t {
  skinbitmap,       // a BMP file of the skin's folder, held without a key colour
  skintitlebutton,  // a title button bitmap, keyed as Window_ButtonTransparent says
  skinbutton,       // a push button bitmap, keyed by its own corner colour
  skinunkeyed,      // a bitmap kept in a keyed holder with no key colour
  skinshadow,       // a shadow piece: the bitmap and its size
  skincolour,       // "r,g,b" tinted by the skin colour variant, a device colour
  skinplaincolour,  // "r,g,b" as written, a device colour
  skintriple,       // "r,g,b" tinted, kept as three numbers
  skinrawtriple,    // "r,g,b" as written, three numbers
  skinbytes,        // "r,g,b" as written, three bytes
  skininteger,      // a signed number
  skinboolean,      // "TRUE"/"FALSE" into a bool
  skinflag,         // "TRUE"/"FALSE" into 1/0
  skinarea,         // "x1,y1,x2,y2"
  skinshades,       // "a1,a2,a3": outer to inner shade amounts
};

// A shadow piece of the skin: its bitmap and size.
struct tshadowpiece {
  const timagebuffer* image = nullptr;
  int32_t width = 0, height = 0;
};

struct tskinkey {
  const char* section;  // "[Window]": where the shipped skin.ini puts it
  const char* name;
  tskinkeytype type;
  // The shipped value (a file name for bitmaps, "" for none). For colours
  // taken from a shipped skin's palette, role names the palette entry and
  // shipped is not used.
  const char* shipped;
  const char* role = nullptr;
  int32_t zero = 0;  // integers: replaces a value of 0 when not 0
  bool clamped = false;
  int32_t min = 0, max = 0;  // integers, when clamped
  // The holder, by type.
  const timagebuffer** bitmap = nullptr;
  tskinimage* image = nullptr;
  tshadowpiece* shadow = nullptr;
  uint32_t* colour = nullptr;
  int32_t* number = nullptr;  // integer, flag; three elements for triples
  bool* boolean = nullptr;
  uint8_t* bytes = nullptr;
  tskinarea* area = nullptr;
  tshades* shades = nullptr;
};

// Every key, in the order of the shipped skin.ini and of reading.
std::span<const tskinkey> SkinKeys();
// Whether a key names a bitmap file.
bool SkinKeyIsBitmap(const tskinkey& key);

// The text of a shipped skin.ini: CR LF line ends, the sections in order,
// every key with its shipped value; colour(role) gives the "r,g,b" of a
// palette entry.
std::string ShippedSkinText(const std::function<std::string(std::string_view role)>& colour);

// Read into by the table; the loader derives from them: the title
// buttons' key colour (a negative red: each button's own corner) and the
// first title-bar colour with its ramp.
extern int32_t skinbuttontransparent[3];
extern int32_t skintitlebar1[3];

// Skin values no drawing code reads yet (shadows, the inactive title
// ramp's ends, menu highlight choices, the help ramp, tab highlight
// strengths), kept as the skin gives them.
extern tshadowpiece Shadow_BottomLeft, Shadow_Bottom, Shadow_BottomRight, Shadow_Right,
    Shadow_TopRight;
extern uint8_t Shadow_Color[3];
extern const timagebuffer *Window_CloseButton, *Window_MinimizeButton, *Window_MaximizeButton;
extern int32_t Window_TitleBarColor2[3], Window_TitleBarInactiveColor1[3],
    Window_TitleBarInactiveColor2[3], Help_BackgroundColor1[3], Help_BackgroundColor2[3];
extern bool Menu_UseButtonHilight;
extern int32_t Menu_ItemHilight;
extern uint32_t Menu_OverTextColor;
extern int32_t Tab_Select, Tab_SelectLow;

}  // namespace tobra
