// Control lists: the packed records a window's controls are built into once
// (after OpenWindow) and then drawn, hit-tested and hovered from. Each record
// is a 20-byte header (kind, data length, x1, y1, x2, y2 as int32, flags as
// uint16; little-endian, unaligned) and its data. Rectangles are relative to
// the client area and resolved at every use (ResolveControlPoint).
//
// Addresses of bound variables, procedures, menus, images and texts are
// stored as full 8-byte pointers. The 32768-byte limit of a list is counted
// as if each address took 4 bytes, so every list that fits the documented
// layout fits here; the record's data-length byte holds the bytes actually
// stored, and a caption is cut so that its record's data stays within 255.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "toolkit/desktop.h"
#include "toolkit/fieldedit.h"

namespace tobra {

inline constexpr int32_t controlbuffersize = 32768;
inline constexpr int32_t controlheadersize = 20;
inline constexpr int32_t listpointersize = 8;     // bytes stored per address
inline constexpr int32_t countedpointersize = 4;  // bytes counted per address

// clang-format off
enum tcontrolkind : uint8_t {
  ckend = 0, cklabel = 1, cktextblock = 2, ckbutton = 3, ckprocbutton = 4, ckstatebutton = 5,
  ckargbutton = 6, cktogglebutton = 7, ckimagetoggle = 8, ckeditfield = 9, ckintfield = 10,
  ckfloatfield = 11, ckintslider = 12, ckimage = 13, ckbitmap = 14, ckbitmaphalf = 15,
  ckgroupframe = 16, ckseparator = 17, ckoptionlist = 18, ckcombofield = 19, ckradio = 20,
  ckimageradio = 21, ckbitmapradio = 22, ckcheckbox = 23, ckscrollbar = 24,
  ckscrollbarproc = 25, cktextview = 26, cktab = 27, cksubpage = 28, ckendsubpage = 29,
  ckpage = 30, ckendpage = 31, ckcursorarea = 32, ckcursorprocarea = 33, ckhint = 34,
  ckhintref = 35, ckcolorbutton = 36, ckgridpicker = 37, ckredrawlink = 38,
  ckendredrawlink = 39, ckdrawnlist = 40, ckscrollpane = 41, ckexpander = 42,
  ckendscrollpane = 43, ckpushclip = 44, ckpopclip = 45, ckbittoggle = 46,
  ckscrolleddrawlist = 47, ckfloatslider = 48, ckintsliderproc = 49, ckcheckboxproc = 50,
  ckvsliderproc = 51, ckclickarea = 252, ckdrawarea = 253, ckmousearea = 254
};
// clang-format on

// The flag bit every kind reads: the control shows greyed and takes no
// input (the same bit as the interface drawing's buttondisabled).
inline constexpr int32_t controldisabled = buttondisabled;
// Page and sub-page records: the page has no frame.
inline constexpr int32_t pagenoframe = 0x8000;
// Label records.
inline constexpr int32_t labelbold = 0x1;      // font 1
inline constexpr int32_t labelsmall = 0x2;     // font + 2
inline constexpr int32_t labelright = 0x8;     // x is the right edge
inline constexpr int32_t labelcentred = 0x10;  // x is the centre
inline constexpr int32_t labelshadow = 0x20;
inline constexpr int32_t labelfont6 = 0x40;
inline constexpr int32_t labelfont5 = 0x80;
// Edit field records: the variable's type, then how it shows (the bits
// the field editor reads are its own).
inline constexpr int32_t editbold = 0x1;
inline constexpr int32_t editint16 = 0x10;
inline constexpr int32_t editint32 = 0x20;
inline constexpr int32_t editfloat = 0x40;
inline constexpr int32_t edittwodecimals = 0x80;  // with editfloat
inline constexpr int32_t editshortstring = 0x100;
inline constexpr int32_t editbyte = 0x200;
inline constexpr int32_t editnoframe = 0x400;        // read-only: no frame, no editor
inline constexpr int32_t editpassword = efpassword;  // shown as stars
inline constexpr int32_t editwrapped = efmultiline;
// Int and float field records.
inline constexpr int32_t numberbold = 0x1;
inline constexpr int32_t numberfont6 = effont6;
// Image records.
inline constexpr int32_t imagekeycolour = 0x1;  // the record's key colour is transparent
inline constexpr int32_t imageoutline = 0x2;    // black, one pixel outside
inline constexpr int32_t imageshadow = 0x8;     // two pixels down and right
inline constexpr int32_t imagesunken = 0x10;    // edit frame two pixels outside
inline constexpr int32_t imageclipped = 0x20;   // else the fast unclipped routine
// Option list records: the menu is read through a variable.
inline constexpr int32_t optionlistbyref = 0x100;
// Combo field records: the variable's type, then how it behaves.
inline constexpr int32_t comboint16 = 0x1;
inline constexpr int32_t comboint32 = 0x2;
inline constexpr int32_t combostring = 0x4;
inline constexpr int32_t combobeforetab = 0x8;  // a string keeps the item text before a tab
inline constexpr int32_t combolistonly = 0x10;  // no text editing, no text-cursor area
// Check box and radio records (font 6 for check boxes only).
inline constexpr int32_t checkbold = 0x1;
inline constexpr int32_t checkfont6 = 0x2;
// Cursor procedure areas: the procedure gets the position relative to the area.
inline constexpr int32_t cursorarearelative = 0x1;
// Expander records.
inline constexpr int32_t expanderoption = 0x1;  // the header's option button
inline constexpr int32_t expandernobar = 0x4;

// A text variable bound by a control: length byte and up to 255 characters.
struct tshortstring {
  uint8_t length = 0;
  char text[255] = {};
};
std::string ShortString(const tshortstring& s);
void SetShortString(tshortstring& s, std::string_view text);

using tcontrolproc = void (*)();
using targproc = void (*)(int32_t first, int32_t second);
// An int slider's procedure: flag 1 while the window is about to be drawn
// with the new value, 0 once it is drawn (and at each tick while the
// pointer rests on the dragged knob).
using tsliderproc = void (*)(int32_t flag);
using tstateproc = void (*)(int32_t& flags);
using tgridcellproc = void (*)(int32_t item, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
using tpaneldrawproc = void (*)(int32_t window, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                int32_t cx1, int32_t cy1, int32_t cx2, int32_t cy2);
using tdrawareaproc = void (*)(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
using tclickareaproc = void (*)(int32_t x, int32_t y);
using tmouseareaproc = void (*)(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2,
                                int32_t y2);
// Pointer (relative to x1, y1 with the record's flag 1, else screen) and
// the area's rectangle; the shape to show, 0 to leave it as it is.
using tcursorproc = int32_t (*)(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2,
                                int32_t y2);
using trowproc = void (*)(int32_t row, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          int32_t selected);
using toptionproc = void (*)(int32_t action, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Width of the vertical scroll bar that text views, scrolled draw lists
// and scrolling menus append: the skin's ScrollBarV_Knob width, 14 without
// one. The function reads the skin and keeps the variable in step with it.
extern int32_t scrollbarknobwidth;
int32_t ScrollBarKnobWidth();

// Build buffer (one list at a time).
extern uint8_t* controlbuffer;
extern int32_t controlfill;   // bytes counted against the 32768-byte limit
extern int32_t controlbytes;  // bytes stored
extern int32_t controlhastabs;

void BeginControls();
void EndControls(int32_t window);
void AppendControls(int32_t window);
void AddWindowKey(int32_t window, int32_t keycode);
void SetWindowHelp(int32_t window, const std::string& text);

// Emitters. A write past the limit stops the program with run-time error
// 79 "Window object buffer is too small."; nothing is stored beyond it.
void EmitByte(uint8_t v);
void EmitWord(uint16_t v);
void EmitLong(int32_t v);
void EmitLongPair(int32_t a, int32_t b);
void EmitSingle(float v);
void EmitPointer(const void* p);
void EmitRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void EmitString(std::string_view s);

// Readers of a list.
void SetListCursor(const uint8_t* address);
const uint8_t* ListCursor();
uint8_t ReadListByte();
uint16_t ReadListWord();
int32_t ReadListLong();
float ReadListSingle();
const void* ReadListPointer();
std::string ReadListString();

struct tcontrolheader {
  uint8_t kind = 0;
  uint8_t length = 0;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  uint16_t flags = 0;
  const uint8_t* data = nullptr;  // first data byte
  const uint8_t* next = nullptr;  // next record
};
// Reads the header at p; the cursor is left at the data.
tcontrolheader ReadControlHeader(const uint8_t* p);

void ResolveControlPoint(int32_t window, int32_t cx1, int32_t cy1, int32_t cx2, int32_t cy2,
                         int32_t& x, int32_t& y);

// Builders.
void AddLabel(int32_t x, int32_t y, std::string_view text, uint32_t colour, int32_t flags);
void AddTextBlock(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const char* text, uint32_t colour,
                  int32_t flags);
void AddButton(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view caption,
               int32_t flags);
void AddProcButton(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view caption,
                   tcontrolproc proc, int32_t flags);
void AddStateButton(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view caption,
                    tcontrolproc proc, tstateproc stateproc);
void AddArgButton(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view caption,
                  targproc proc, int32_t first, int32_t second, int32_t flags);
void AddToggleButton(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view caption,
                     std::string_view hint, int32_t* var, int32_t flags);
// The picture's pixels of keycolour are not drawn (the face shows there).
void AddImageToggle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy,
                    const timagebuffer* image, std::string_view hint, int32_t* var, int32_t flags,
                    int32_t keycolour);
void AddEditField(int32_t x1, int32_t y1, int32_t x2, int32_t y2, void* var, int32_t flags);
void AddIntField(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* var, int32_t min,
                 int32_t max, int32_t flags);
void AddFloatField(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float* var, float min, float max,
                   int32_t decimals, int32_t flags);
void AddIntSlider(int32_t x1, int32_t x2, int32_t y, int32_t* var, int32_t min, int32_t max);
void AddImage(int32_t x, int32_t y, const timagebuffer* image, int32_t keycolour, int32_t flags);
void AddBitmap(int32_t x, int32_t y, const uint8_t* bitmap);
void AddBitmapHalf(int32_t x, int32_t y, const uint8_t* bitmap);
void AddGroupFrame(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view caption);
void AddSeparator(int32_t x1, int32_t x2, int32_t y);
void AddOptionList(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const void* menu, int32_t* var);
void AddOptionListRef(int32_t x1, int32_t y1, int32_t x2, int32_t y2, void* const* menuvar,
                      int32_t* var);
void AddComboField(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const void* menu, void* var,
                   int32_t flags);
void AddRadioButton(int32_t x, int32_t y, std::string_view caption, int32_t value, int32_t* var,
                    int32_t flags);
void AddImageRadio(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy,
                   const timagebuffer* image, std::string_view hint, int32_t value, int32_t* var,
                   int32_t keycolour);
void AddBitmapRadio(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy,
                    const uint8_t* bitmap, std::string_view hint, int32_t value, int32_t* var);
void AddCheckBox(int32_t x, int32_t y, int32_t* var, std::string_view caption, int32_t flags);
void AddScrollBar(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* posvar, int32_t min,
                  int32_t* maxvar);
void AddScrollBarValue(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* posvar, int32_t min,
                       int32_t* maxvar, int32_t reserved);
void AddScrollBarProc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* posvar, int32_t min,
                      int32_t* maxvar, tcontrolproc proc);
void AddTextView(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const void* text, int32_t* topvar,
                 int32_t* maxvar, int32_t flags);
void AddTab(std::string_view caption, int32_t* var);
void BeginSubPage(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view caption,
                  int32_t value, int32_t* var, int32_t flags);
void EndSubPage();
void BeginPage(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view caption,
               int32_t value, int32_t* var, int32_t flags);
void EndPage();
void AddCursorArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const int32_t* cursor);
void AddCursorProcArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, tcursorproc proc,
                       int32_t flags);
void AddHint(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view text);
void AddHintRef(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const tshortstring* textvar);
void AddColorButton(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const void* palette,
                    int32_t count, int32_t* red, int32_t* green, int32_t* blue, int32_t flags);
void AddGridPicker(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t cellw, int32_t cellh,
                   int32_t cols, int32_t rows, int32_t* selvar, int32_t* countvar,
                   tgridcellproc drawproc, int32_t flags);
void BeginRedrawLink(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* winvar);
void EndRedrawLink();
void AddDrawnList(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* selvar,
                  int32_t* countvar, trowproc drawproc, tcontrolproc changeproc, int32_t rowheight,
                  int32_t flags);
void BeginScrollPane(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* posvar,
                     int32_t* rangevar, int32_t flags);
void AddExpander(int32_t height, std::string_view caption, int32_t* openvar, toptionproc optionproc,
                 int32_t flags);
void EndScrollPane();
void PushClipArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void PopClipArea();
void AddBitToggle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* var, int32_t mask,
                  const uint8_t* bitmap, int32_t flags);
void AddScrolledDrawList(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* posvar,
                         int32_t min, int32_t* maxvar, tpaneldrawproc drawproc, int32_t flags);
void AddFloatSlider(int32_t x1, int32_t x2, int32_t y, float* var, float min, float max);
void AddIntSliderProc(int32_t x1, int32_t x2, int32_t y, int32_t* var, int32_t min, int32_t max,
                      tsliderproc proc, int32_t flags);
void AddCheckBoxProc(int32_t x, int32_t y, int32_t* var, std::string_view caption,
                     tcontrolproc proc, int32_t flags);
void AddVSliderProc(int32_t x, int32_t y1, int32_t y2, int32_t* var, int32_t min, int32_t max,
                    tcontrolproc proc);
void AddClickArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, tclickareaproc proc);
void AddDrawArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, tdrawareaproc proc);
void AddMouseArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, tmouseareaproc proc);
void AddBitmapIf(int32_t x, int32_t y, const uint8_t* bitmap, int32_t value, int32_t* var);
void AddBitmapHalfIf(int32_t x, int32_t y, const uint8_t* bitmap, int32_t value, int32_t* var);

// Skin values read only by the control renderer (the skin loader sets
// them; these are the defaults without a skin).
extern uint32_t ActiveObject;
extern int32_t ActiveObjectBorder;
extern const timagebuffer* EditBox_Slider;
extern const timagebuffer* Menu_Select;
extern const timagebuffer* Menu_SelectEx;
extern int32_t Menu_SelectOffset;
extern const timagebuffer* CheckBox_On;
extern const timagebuffer* CheckBox_Off;
extern const timagebuffer* Tab_Background;
extern const timagebuffer* Tab_Active;
extern const timagebuffer* Tab_Inactive;
extern int32_t Tab_RelativeSize, Tab_TitlePosition, Tab_FillBottom, Tab_Native;
extern uint32_t Tab_FillColor, Tab_InactiveColor;
// The caption of a menu's item with that id (the menu unit assigns it).
extern std::string (*menuitemtitlehook)(const void* menu, int32_t id);
// The window whose draw-area procedure runs (the hover code reads it).
extern int32_t cursorprocwindow;

// Renderer: draws the window's frame and every control of its list into
// the current target; x1..y2 is its outer rectangle as drawn there.
void RenderControls(int32_t window, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The renderer's walk without drawing: every record a draw would show, with
// its resolved screen rectangle (scroll panes applied) and the list cursor
// at its data.
void WalkShownControls(int32_t window,
                       const std::function<void(const tcontrolheader&, const trect&)>& visit);

}  // namespace tobra
