// The control-list builder: the build buffer with its overflow rule, the
// emitters and readers, the coordinate rule, and one builder per kind.
#include "toolkit/controls.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/core/os_memory.h"

namespace tobra {

int32_t scrollbarknobwidth = 14;
// The list under construction, one at a time: builds cannot be nested, since BeginControls
// discards the one in progress.
uint8_t* controlbuffer = nullptr;
// The counted size, tested against the limit; controlbytes is the stored size, used for offsets,
// lengths and copies.
int32_t controlfill = 0;
int32_t controlbytes = 0;
// Set by AddTab and copied into the window by EndControls.
int32_t controlhastabs = 0;

namespace {

// Addresses take 8 bytes where 4 are counted, so the stored list is at most
// twice the counted size.
constexpr int32_t storedcapacity = 2 * controlbuffersize;

// Once set, Store drops everything that follows until BeginControls starts a new list.
bool overflowed = false;
// Shared by all the readers, so there is one walk at a time: a caller that reads another record in
// between has to save ListCursor and set it back.
const uint8_t* readcursor = nullptr;
int32_t recordstart = -1;  // stored offset of the record being built

// What EndScrollPane needs from BeginScrollPane to place the scroll bar; there is one copy, so
// scroll panes cannot be nested.
struct tpane {
  int32_t x2 = 0, y1 = 0, y2 = 0;
  int32_t* posvar = nullptr;
  int32_t* rangevar = nullptr;
};
tpane pane;

// Appends to the build buffer and advances both sizes; the two differ only for an address.
void Store(const void* bytes, int32_t stored, int32_t counted) {
  if (controlbuffer == nullptr || overflowed) return;
  if (controlfill + counted > controlbuffersize) {
    overflowed = true;
    runtimeerrorhook(79);
    return;
  }
  std::memcpy(controlbuffer + controlbytes, bytes, static_cast<size_t>(stored));
  controlbytes += stored;
  controlfill += counted;
}

// Writes the fixed header: kind, data length, four coordinates and flags, 1 + 1 + 16 + 2 = 20
// bytes in the order ReadControlHeader takes them. The length is 0 until EndRecord knows it, and
// only the low 16 bits of flags are kept.
void BeginRecord(uint8_t kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t flags) {
  recordstart = controlbytes;
  EmitByte(kind);
  EmitByte(0);
  EmitRect(x1, y1, x2, y2);
  EmitWord(static_cast<uint16_t>(flags));
}

// Patches the data length into the header.
void EndRecord() {
  if (controlbuffer != nullptr && !overflowed && recordstart >= 0) {
    // Measured in stored bytes, because ReadControlHeader adds it to an address to find the next
    // record: a label reading "OK" has 4 + 1 + 2 = 7. Data longer than 255 bytes would make next
    // point into the middle of them, which is why captions go through Fit.
    const int32_t length = controlbytes - recordstart - controlheadersize;
    controlbuffer[recordstart + 1] = static_cast<uint8_t>(std::clamp(length, 0, 255));
  }
  recordstart = -1;
}

// A caption cut so that the record's data (with `other` bytes beside the
// string and its length byte) fits the one-byte data length.
std::string_view Fit(std::string_view s, int32_t other) {
  // With two addresses beside it a caption may have 255 - 16 - 1 = 238 characters.
  const size_t room = static_cast<size_t>(std::max(0, 255 - other - 1));
  return s.substr(0, std::min(s.size(), room));
}

// The stored size of an address, not the counted one, as Fit and the data length work in stored
// bytes.
constexpr int32_t P = listpointersize;

void Simple(uint8_t kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  BeginRecord(kind, x1, y1, x2, y2, 0);
  EndRecord();
}

// A procedure's address does not convert to const void* by itself, so the builders pass it through
// this cast; whoever reads it back must cast it to the same procedure type.
template <class T>
const void* Addr(T p) {
  return reinterpret_cast<const void*>(p);
}

// A BMP stored from the top row down has a negative height.
int32_t BmpHeight(const uint8_t* bmp) { return std::abs(BmpView(bmp).height); }

void TextCursorArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Static because the record holds its address and is read after this call has returned.
  static const int32_t textcursor = cursortext;
  AddCursorArea(x1, y1, x2, y2, &textcursor);
}

}  // namespace

int32_t ScrollBarKnobWidth() {
  // Measured anew at each call, for the knob image can be absent or have another width; the result
  // also stays in the global that AddScrolledDrawList uses.
  scrollbarknobwidth =
      ScrollBarV_Knob != nullptr && ScrollBarV_Knob->width > 0 ? ScrollBarV_Knob->width : 14;
  return scrollbarknobwidth;
}

std::string ShortString(const tshortstring& s) { return std::string(s.text, s.length); }

void SetShortString(tshortstring& s, std::string_view text) {
  // Longer text is cut to what the length byte can hold; no terminating zero is written.
  s.length = static_cast<uint8_t>(std::min<size_t>(text.size(), 255));
  std::memcpy(s.text, text.data(), s.length);
}

void BeginControls() {
  // A buffer left by an unfinished build is given back first.
  MemFree(controlbuffer);
  MemAlloc(controlbuffer, storedcapacity);
  controlfill = 0;
  controlbytes = 0;
  controlhastabs = 0;
  overflowed = false;
  recordstart = -1;
}

void EmitByte(uint8_t v) { Store(&v, 1, 1); }
void EmitWord(uint16_t v) { Store(&v, 2, 2); }
void EmitLong(int32_t v) { Store(&v, 4, 4); }
void EmitLongPair(int32_t a, int32_t b) {
  EmitLong(a);
  EmitLong(b);
}
void EmitSingle(float v) { Store(&v, 4, 4); }
// Counts less than it stores: the data of a colour button are 4 * 8 + 4 = 36 stored bytes but 20
// counted ones.
void EmitPointer(const void* p) { Store(&p, P, countedpointersize); }
void EmitRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  EmitLongPair(x1, y1);
  EmitLongPair(x2, y2);
}
// A length byte and the characters without a terminator; an empty string is the single byte 0.
void EmitString(std::string_view s) {
  const size_t n = std::min<size_t>(s.size(), 255);
  EmitByte(static_cast<uint8_t>(n));
  if (n > 0) Store(s.data(), static_cast<int32_t>(n), static_cast<int32_t>(n));
}

namespace {
void Terminate() {
  // A header of zeros ends the list; AppendControls later writes its records over it.
  static const uint8_t zero[controlheadersize] = {};
  Store(zero, controlheadersize, controlheadersize);
}
}  // namespace

// Closes the build and gives the window its own copy of exactly the stored size. With a window
// number out of range the build is thrown away, but the buffer is released all the same.
void EndControls(int32_t window) {
  Terminate();
  if (window >= 1 && window <= maxwindows && controlbuffer != nullptr) {
    twinrecord& w = windows[window];
    w.list = nullptr;  // a previous list belongs to whoever replaced it
    MemAlloc(w.list, controlbytes);
    std::memcpy(w.list, controlbuffer, static_cast<size_t>(controlbytes));
    w.listsize = controlbytes;
    w.hastabs = controlhastabs;
  }
  MemFree(controlbuffer);
  controlfill = controlbytes = 0;
}

void AppendControls(int32_t window) {
  Terminate();
  if (window >= 1 && window <= maxwindows && controlbuffer != nullptr) {
    twinrecord& w = windows[window];
    // A window without a list counts as one holding only the terminator, so the sums below work
    // for both.
    const int32_t old = w.list != nullptr ? w.listsize : controlheadersize;
    uint8_t* joined = nullptr;
    // Both lists end in a terminator and one of them is dropped: 100 old and 60 new bytes with a
    // header of 20 make 140, the new part starting at 80 over the old terminator.
    MemAlloc(joined, old + controlbytes - controlheadersize);
    if (w.list != nullptr)
      std::memcpy(joined, w.list, static_cast<size_t>(old - controlheadersize));
    std::memcpy(joined + old - controlheadersize, controlbuffer, static_cast<size_t>(controlbytes));
    // Released only after its records have been copied.
    MemFree(w.list);
    w.list = joined;
    w.listsize = old + controlbytes - controlheadersize;
  }
  MemFree(controlbuffer);
  controlfill = controlbytes = 0;
}

void AddWindowKey(int32_t window, int32_t keycode) {
  if (window < 1 || window > maxwindows || windows[window].inuse == 0) return;
  twinrecord& w = windows[window];
  // A window holds 16 keys; a further one is ignored.
  if (w.keycount < 16) w.keys[w.keycount++] = keycode;
}

void SetWindowHelp(int32_t window, const std::string& text) {
  if (window >= 1 && window <= maxwindows) windows[window].dialogtip = text;
}

void SetListCursor(const uint8_t* address) { readcursor = address; }
const uint8_t* ListCursor() { return readcursor; }
uint8_t ReadListByte() { return *readcursor++; }
uint16_t ReadListWord() {
  uint16_t v;
  // Copied bytewise because the fields follow each other without padding and may lie at an odd
  // address.
  std::memcpy(&v, readcursor, 2);
  readcursor += 2;
  return v;
}
int32_t ReadListLong() {
  int32_t v;
  std::memcpy(&v, readcursor, 4);
  readcursor += 4;
  return v;
}
float ReadListSingle() {
  float v;
  std::memcpy(&v, readcursor, 4);
  readcursor += 4;
  return v;
}
const void* ReadListPointer() {
  const void* v;
  std::memcpy(&v, readcursor, P);
  readcursor += P;
  return v;
}
std::string ReadListString() {
  const uint8_t n = ReadListByte();
  std::string s(reinterpret_cast<const char*>(readcursor), n);
  readcursor += n;
  return s;
}

// Reads the fields in the order BeginRecord wrote them and leaves the cursor at the data, where
// the reader for the kind goes on. A record whose data are of no interest is passed over through
// next.
tcontrolheader ReadControlHeader(const uint8_t* p) {
  tcontrolheader h;
  SetListCursor(p);
  h.kind = ReadListByte();
  h.length = ReadListByte();
  h.x1 = ReadListLong();
  h.y1 = ReadListLong();
  h.x2 = ReadListLong();
  h.y2 = ReadListLong();
  h.flags = ReadListWord();
  h.data = p + controlheadersize;
  h.next = h.data + h.length;
  return h;
}

// Turns a stored coordinate pair into a position in the rectangle cx1, cy1, cx2, cy2. Large values
// are codes for another origin and are resolved first; what remains counts from the left or top
// edge when it is 0 or more, and from the right or bottom edge when it is negative.
void ResolveControlPoint(int32_t window, int32_t cx1, int32_t cy1, int32_t cx2, int32_t cy2,
                         int32_t& x, int32_t& y) {
  const bool valid = window >= 1 && window <= maxwindows;
  const int32_t anchor1 = valid ? windows[window].anchor1 : 0;
  const int32_t anchor2 = valid ? windows[window].anchor2 : 0;
  const int32_t hw = (cx2 - cx1 + 1) / 2;
  const int32_t hh = (cy2 - cy1 + 1) / 2;
  // From 50000 the offset is to the window's second anchor, from 40000 to the first: 50025 with
  // anchor2 at 120 gives 145. Only x has anchors.
  if (x >= 50000) x = x - 50000 + anchor2;
  else if (x <= -50000) x = anchor2 - (-x - 50000);
  if (x >= 40000) x = x - 40000 + anchor1;
  else if (x <= -40000) x = anchor1 - (-x - 40000);
  auto centre = [](int32_t v, int32_t half) {
    // Two codes for the middle: around 30000 the offset may have either sign, from 10000 up it is
    // added. With a width of 200, 29990 gives 90, 30010 gives 110 and 10005 gives 105. A negative
    // code takes its offset away: -10005 gives 95.
    if (v >= 20000) v = v - 30000 + half;
    else if (v <= -20000) v = half - (-v - 30000);
    if (v >= 10000) v = v - 10000 + half;
    else if (v <= -10000) v = half - (-v - 10000);
    return v;
  };
  x = centre(x, hw);
  y = centre(y, hh);
  // -1 is the last column or row inside, since cx2 + 1 - 1 = cx2.
  x = x >= 0 ? cx1 + x : cx2 + 1 + x;
  y = y >= 0 ? cy1 + y : cy2 + 1 + y;
}

void AddLabel(int32_t x, int32_t y, std::string_view text, uint32_t colour, int32_t flags) {
  // The right edge is stored as 0, so the record tells a label's height, 15 rows, but not its
  // width.
  BeginRecord(cklabel, x, y, 0, y + 14, flags);
  EmitLong(static_cast<int32_t>(colour));
  EmitString(Fit(text, 4));
  EndRecord();
}

void AddTextBlock(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const char* text, uint32_t colour,
                  int32_t flags) {
  BeginRecord(cktextblock, x1, y1, x2, y2, flags);
  // Only the address is stored, unlike a label's text, so the caller's text must stay in place as
  // long as the list is used.
  EmitPointer(text);
  EmitLong(static_cast<int32_t>(colour));
  EndRecord();
}

void AddButton(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view caption,
               int32_t flags) {
  BeginRecord(ckbutton, x1, y1, x2, y2, flags);
  EmitString(Fit(caption, 0));
  EndRecord();
}

void AddProcButton(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view caption,
                   tcontrolproc proc, int32_t flags) {
  BeginRecord(ckprocbutton, x1, y1, x2, y2, flags);
  EmitPointer(Addr(proc));
  EmitString(Fit(caption, P));
  EndRecord();
}

void AddStateButton(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view caption,
                    tcontrolproc proc, tstateproc stateproc) {
  // The flags stay 0 here, because the state procedure supplies them, as OkState of the batch log
  // does.
  BeginRecord(ckstatebutton, x1, y1, x2, y2, 0);
  EmitPointer(Addr(proc));
  EmitString(Fit(caption, 2 * P));
  EmitPointer(Addr(stateproc));
  EndRecord();
}

void AddArgButton(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view caption,
                  targproc proc, int32_t first, int32_t second, int32_t flags) {
  BeginRecord(ckargbutton, x1, y1, x2, y2, flags);
  EmitPointer(Addr(proc));
  EmitString(Fit(caption, P + 8));
  EmitLongPair(first, second);
  EndRecord();
}

void AddToggleButton(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view caption,
                     std::string_view hint, int32_t* var, int32_t flags) {
  BeginRecord(cktogglebutton, x1, y1, x2, y2, flags);
  EmitPointer(var);
  EmitString(Fit(caption, P));
  EndRecord();
  // The hint is a record of its own over the same rectangle; an empty one adds nothing.
  AddHint(x1, y1, x2, y2, hint);
}

void AddImageToggle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy,
                    const timagebuffer* image, std::string_view hint, int32_t* var, int32_t flags,
                    int32_t keycolour) {
  BeginRecord(ckimagetoggle, x1, y1, x2, y2, flags);
  EmitPointer(var);
  EmitLongPair(dx, dy);
  EmitPointer(image);
  EmitLong(keycolour);
  EndRecord();
  AddHint(x1, y1, x2, y2, hint);
}

void AddEditField(int32_t x1, int32_t y1, int32_t x2, int32_t y2, void* var, int32_t flags) {
  BeginRecord(ckeditfield, x1, y1, x2, y2, flags);
  EmitPointer(var);
  EndRecord();
  // A disabled field gets no text cursor; the area lies two pixels inside the field's edges.
  if ((flags & controldisabled) == 0) TextCursorArea(x1 + 2, y1 + 2, x2 - 2, y2 - 2);
}

void AddIntField(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* var, int32_t min,
                 int32_t max, int32_t flags) {
  BeginRecord(ckintfield, x1, y1, x2, y2, flags);
  EmitPointer(var);
  EmitLongPair(min, max);
  EndRecord();
  // Ends ten pixels before the right edge, so the text cursor does not show over that end of the
  // field.
  if ((flags & controldisabled) == 0) TextCursorArea(x1 + 2, y1 + 2, x2 - 10, y2 - 2);
}

void AddFloatField(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float* var, float min, float max,
                   int32_t decimals, int32_t flags) {
  BeginRecord(ckfloatfield, x1, y1, x2, y2, flags);
  EmitPointer(var);
  EmitSingle(min);
  EmitSingle(max);
  EmitLong(decimals);
  EndRecord();
  if ((flags & controldisabled) == 0) TextCursorArea(x1 + 2, y1 + 2, x2 - 10, y2 - 2);
}

void AddIntSlider(int32_t x1, int32_t x2, int32_t y, int32_t* var, int32_t min, int32_t max) {
  BeginRecord(ckintslider, x1, y, x2, y + 5, 0);
  EmitPointer(var);
  EmitLongPair(min, max);
  EndRecord();
}

void AddImage(int32_t x, int32_t y, const timagebuffer* image, int32_t keycolour, int32_t flags) {
  if (image == nullptr) return;
  // The size is taken from the image now, while the pixels are only referred to by address, so the
  // image must outlive the list.
  BeginRecord(ckimage, x, y, x + image->width - 1, y + image->height - 1, flags);
  EmitPointer(image);
  EmitLong(keycolour);
  EndRecord();
}

void AddBitmap(int32_t x, int32_t y, const uint8_t* bitmap) {
  if (bitmap == nullptr) return;
  BeginRecord(ckbitmap, x, y, x + BmpWidth(bitmap) - 1, y + BmpHeight(bitmap) - 1, 0);
  EmitPointer(bitmap);
  EndRecord();
}

void AddBitmapHalf(int32_t x, int32_t y, const uint8_t* bitmap) {
  if (bitmap == nullptr) return;
  BeginRecord(ckbitmaphalf, x, y, x + BmpWidth(bitmap) - 1, y + BmpHeight(bitmap) - 1, 0);
  EmitPointer(bitmap);
  EndRecord();
}

void AddGroupFrame(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view caption) {
  BeginRecord(ckgroupframe, x1, y1, x2, y2, 0);
  EmitString(Fit(caption, 0));
  EndRecord();
}

void AddSeparator(int32_t x1, int32_t x2, int32_t y) { Simple(ckseparator, x1, y, x2, y + 1); }

void AddOptionList(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const void* menu, int32_t* var) {
  BeginRecord(ckoptionlist, x1, y1, x2, y2, 0);
  EmitPointer(menu);
  EmitPointer(var);
  EndRecord();
}

void AddOptionListRef(int32_t x1, int32_t y1, int32_t x2, int32_t y2, void* const* menuvar,
                      int32_t* var) {
  // The same kind as AddOptionList makes, but the address is that of the menu variable and the
  // flag says so; a menu built anew after the list is then still found.
  BeginRecord(ckoptionlist, x1, y1, x2, y2, optionlistbyref);
  EmitPointer(menuvar);
  EmitPointer(var);
  EndRecord();
}

void AddComboField(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const void* menu, void* var,
                   int32_t flags) {
  BeginRecord(ckcombofield, x1, y1, x2, y2, flags);
  EmitPointer(menu);
  EmitPointer(var);
  EndRecord();
  // A field that only offers its list takes no typing, so it gets no text cursor.
  if ((flags & combolistonly) == 0) TextCursorArea(x1 + 2, y1 + 2, x2 - 16, y2 - 2);
}

void AddRadioButton(int32_t x, int32_t y, std::string_view caption, int32_t value, int32_t* var,
                    int32_t flags) {
  // The width is measured at build time, with the font then in use, and from the whole caption
  // even when Fit shortens what is stored.
  BeginRecord(ckradio, x, y, x + TextWidth(caption) + 14, y + 9, flags);
  // The buttons of one group share var and differ in this value.
  EmitLong(value);
  EmitPointer(var);
  EmitString(Fit(caption, 4 + P));
  EndRecord();
}

void AddImageRadio(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy,
                   const timagebuffer* image, std::string_view hint, int32_t value, int32_t* var,
                   int32_t keycolour) {
  BeginRecord(ckimageradio, x1, y1, x2, y2, 0);
  EmitPointer(image);
  EmitLong(value);
  EmitPointer(var);
  EmitLong(keycolour);
  EmitLongPair(dx, dy);
  EndRecord();
  AddHint(x1, y1, x2, y2, hint);
}

void AddBitmapRadio(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy,
                    const uint8_t* bitmap, std::string_view hint, int32_t value, int32_t* var) {
  BeginRecord(ckbitmapradio, x1, y1, x2, y2, 0);
  EmitPointer(bitmap);
  EmitLong(value);
  EmitPointer(var);
  EmitLongPair(dx, dy);
  EndRecord();
  AddHint(x1, y1, x2, y2, hint);
}

void AddCheckBox(int32_t x, int32_t y, int32_t* var, std::string_view caption, int32_t flags) {
  BeginRecord(ckcheckbox, x, y, x + TextWidth(caption) + 15, y + 9, flags);
  EmitPointer(var);
  EmitString(Fit(caption, P));
  EndRecord();
}

// Position and upper limit are read through their addresses, so both may change while the window
// is open, whereas min is fixed at build time.
void AddScrollBarValue(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* posvar, int32_t min,
                       int32_t* maxvar, int32_t reserved) {
  BeginRecord(ckscrollbar, x1, y1, x2, y2, 0);
  EmitPointer(posvar);
  EmitLong(min);
  EmitPointer(maxvar);
  EmitLong(reserved);
  EndRecord();
}

void AddScrollBar(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* posvar, int32_t min,
                  int32_t* maxvar) {
  AddScrollBarValue(x1, y1, x2, y2, posvar, min, maxvar, 15);
}

void AddScrollBarProc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* posvar, int32_t min,
                      int32_t* maxvar, tcontrolproc proc) {
  // The fields agree with those of a plain scroll bar, and the procedure follows them at the end.
  BeginRecord(ckscrollbarproc, x1, y1, x2, y2, 0);
  EmitPointer(posvar);
  EmitLong(min);
  EmitPointer(maxvar);
  EmitLong(15);
  EmitPointer(Addr(proc));
  EndRecord();
}

void AddTextView(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const void* text, int32_t* topvar,
                 int32_t* maxvar, int32_t flags) {
  BeginRecord(cktextview, x1, y1, x2, y2, flags);
  EmitPointer(text);
  EmitPointer(topvar);
  EmitPointer(maxvar);
  EndRecord();
  // The bar covers the right edge of the view and shares topvar and maxvar with it, so the two
  // move together.
  AddScrollBar(x2 - ScrollBarKnobWidth() + 1, y1, x2, y2, topvar, 0, maxvar);
}

void AddTab(std::string_view caption, int32_t* var) {
  BeginRecord(cktab, 0, 0, 0, 0, 0);
  EmitPointer(var);
  EmitString(Fit(caption, P));
  EndRecord();
  controlhastabs = 1;
}

// Opens a group that EndSubPage has to close. Its records show only while the variable at var
// holds value, which is what AddBitmapIf builds on.
void BeginSubPage(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view caption,
                  int32_t value, int32_t* var, int32_t flags) {
  BeginRecord(cksubpage, x1, y1, x2, y2, flags);
  EmitLong(value);
  EmitPointer(var);
  EmitString(Fit(caption, 4 + P));
  EndRecord();
}

void EndSubPage() { Simple(ckendsubpage, 0, 0, 0, 0); }

// Like a sub-page, tied to a value of var and closed by its own end record: the batch log passes 0
// and batchfinished, so its hint goes once the run is done.
void BeginPage(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view caption,
               int32_t value, int32_t* var, int32_t flags) {
  BeginRecord(ckpage, x1, y1, x2, y2, flags);
  EmitLong(value);
  EmitPointer(var);
  EmitString(Fit(caption, 4 + P));
  EndRecord();
}

void EndPage() { Simple(ckendpage, 0, 0, 0, 0); }

void AddCursorArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const int32_t* cursor) {
  BeginRecord(ckcursorarea, x1, y1, x2, y2, 0);
  // The address is stored, not the cursor's number, so the owner can change the shape without
  // building a new list.
  EmitPointer(cursor);
  EndRecord();
}

void AddCursorProcArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, tcursorproc proc,
                       int32_t flags) {
  BeginRecord(ckcursorprocarea, x1, y1, x2, y2, flags);
  EmitPointer(Addr(proc));
  EndRecord();
}

void AddHint(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view text) {
  if (text.empty()) return;
  BeginRecord(ckhint, x1, y1, x2, y2, 0);
  // 254 characters and the length byte fill the 255 bytes that a data length can express.
  EmitString(text.substr(0, std::min<size_t>(text.size(), 254)));
  EndRecord();
}

void AddHintRef(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const tshortstring* textvar) {
  BeginRecord(ckhintref, x1, y1, x2, y2, 0);
  // The text stays in the caller's variable and is not copied, so it can change while the list is
  // in use.
  EmitPointer(textvar);
  EndRecord();
}

void AddColorButton(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const void* palette,
                    int32_t count, int32_t* red, int32_t* green, int32_t* blue, int32_t flags) {
  BeginRecord(ckcolorbutton, x1, y1, x2, y2, flags);
  EmitPointer(palette);
  EmitLong(count);
  EmitPointer(red);
  EmitPointer(green);
  EmitPointer(blue);
  EndRecord();
}

void AddGridPicker(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t cellw, int32_t cellh,
                   int32_t cols, int32_t rows, int32_t* selvar, int32_t* countvar,
                   tgridcellproc drawproc, int32_t flags) {
  BeginRecord(ckgridpicker, x1, y1, x2, y2, flags);
  // Cell size and grid shape are copied, while the selection and the count are read through their
  // addresses and can change.
  EmitLongPair(cellw, cellh);
  EmitLongPair(cols, rows);
  EmitPointer(selvar);
  EmitPointer(countvar);
  EmitPointer(Addr(drawproc));
  EndRecord();
}

// Paired with EndRedrawLink around the records it covers. The window number is reached through
// winvar, so it may be filled in after the build.
void BeginRedrawLink(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* winvar) {
  BeginRecord(ckredrawlink, x1, y1, x2, y2, 0);
  EmitPointer(winvar);
  EndRecord();
}

void EndRedrawLink() { Simple(ckendredrawlink, 0, 0, 0, 0); }

void AddDrawnList(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* selvar,
                  int32_t* countvar, trowproc drawproc, tcontrolproc changeproc, int32_t rowheight,
                  int32_t flags) {
  BeginRecord(ckdrawnlist, x1, y1, x2, y2, flags);
  EmitPointer(selvar);
  EmitPointer(countvar);
  EmitPointer(Addr(drawproc));
  EmitPointer(Addr(changeproc));
  EmitLong(rowheight);
  EmitLongPair(0, 0);
  EndRecord();
}

void BeginScrollPane(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* posvar,
                     int32_t* rangevar, int32_t flags) {
  // Kept for EndScrollPane, which needs the full width: the pane itself ends 14 pixels earlier,
  // and the bar then takes x2 - 13 to x2.
  pane = {x2, y1, y2, posvar, rangevar};
  BeginRecord(ckscrollpane, x1, y1, x2 - 14, y2, flags);
  EmitPointer(posvar);
  EmitPointer(rangevar);
  EndRecord();
}

void AddExpander(int32_t height, std::string_view caption, int32_t* openvar, toptionproc optionproc,
                 int32_t flags) {
  // The height travels in the place of x1; the other three coordinates are 0.
  BeginRecord(ckexpander, height, 0, 0, 0, flags);
  EmitPointer(openvar);
  // The room is reckoned for both addresses, although the second is written after the caption.
  EmitString(Fit(caption, 2 * P));
  EmitPointer(Addr(optionproc));
  EndRecord();
}

void EndScrollPane() {
  Simple(ckendscrollpane, 0, 0, 0, 0);
  // Added after the closing record, so the bar is not part of what the pane scrolls.
  AddScrollBar(pane.x2 - 13, pane.y1, pane.x2, pane.y2, pane.posvar, 0, pane.rangevar);
}

void PushClipArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Holds for the records that follow, up to the matching PopClipArea.
  Simple(ckpushclip, x1, y1, x2, y2);
}

void PopClipArea() { Simple(ckpopclip, 0, 0, 0, 0); }

void AddBitToggle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* var, int32_t mask,
                  const uint8_t* bitmap, int32_t flags) {
  BeginRecord(ckbittoggle, x1, y1, x2, y2, flags);
  EmitPointer(var);
  // The mask picks the bits of the variable that this button stands for, so several buttons can
  // share one variable.
  EmitLong(mask);
  EmitPointer(bitmap);
  EndRecord();
}

void AddScrolledDrawList(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* posvar,
                         int32_t min, int32_t* maxvar, tpaneldrawproc drawproc, int32_t flags) {
  if ((flags & 1) != 0) {
    // The call to ScrollBarKnobWidth has to come first, since the next line uses the width it
    // stores. With 14 and x2 at 200 the bar takes 187 to 200 and the drawing ends at 185, one
    // column apart.
    AddScrollBar(x2 - ScrollBarKnobWidth() + 1, y1, x2, y2, posvar, min, maxvar);
    x2 -= scrollbarknobwidth + 1;
  }
  BeginRecord(ckscrolleddrawlist, x1, y1, x2, y2, 0);
  EmitPointer(posvar);
  EmitLong(0);
  EmitPointer(Addr(drawproc));
  EndRecord();
}

void AddFloatSlider(int32_t x1, int32_t x2, int32_t y, float* var, float min, float max) {
  BeginRecord(ckfloatslider, x1, y, x2, y + 5, 0);
  EmitPointer(var);
  EmitSingle(min);
  EmitSingle(max);
  EndRecord();
}

void AddIntSliderProc(int32_t x1, int32_t x2, int32_t y, int32_t* var, int32_t min, int32_t max,
                      tsliderproc proc, int32_t flags) {
  BeginRecord(ckintsliderproc, x1, y, x2, y + 5, flags);
  EmitPointer(var);
  EmitLongPair(min, max);
  EmitPointer(Addr(proc));
  EndRecord();
}

void AddCheckBoxProc(int32_t x, int32_t y, int32_t* var, std::string_view caption,
                     tcontrolproc proc, int32_t flags) {
  BeginRecord(ckcheckboxproc, x, y, x + TextWidth(caption) + 15, y + 9, flags);
  EmitPointer(var);
  EmitPointer(Addr(proc));
  // Both addresses stand before the caption, which leaves it 238 characters.
  EmitString(Fit(caption, 2 * P));
  EndRecord();
}

void AddVSliderProc(int32_t x, int32_t y1, int32_t y2, int32_t* var, int32_t min, int32_t max,
                    tcontrolproc proc) {
  BeginRecord(ckvsliderproc, x, y1, x + 5, y2, 0);
  EmitPointer(var);
  EmitLongPair(min, max);
  EmitPointer(Addr(proc));
  EndRecord();
}

void AddClickArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, tclickareaproc proc) {
  BeginRecord(ckclickarea, x1, y1, x2, y2, 0);
  EmitPointer(Addr(proc));
  EndRecord();
}

void AddDrawArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, tdrawareaproc proc) {
  BeginRecord(ckdrawarea, x1, y1, x2, y2, 0);
  // The procedure gets the rectangle already resolved, not the edge-relative values given here, as
  // DrawBatchLog shows by drawing straight from it.
  EmitPointer(Addr(proc));
  EndRecord();
}

void AddMouseArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, tmouseareaproc proc) {
  BeginRecord(ckmousearea, x1, y1, x2, y2, 0);
  EmitPointer(Addr(proc));
  EndRecord();
}

void AddBitmapIf(int32_t x, int32_t y, const uint8_t* bitmap, int32_t value, int32_t* var) {
  // The condition is carried by a frameless sub-page around the one bitmap record. A null bitmap
  // leaves the page empty but still properly closed.
  BeginSubPage(0, 0, 0, 0, "", value, var, pagenoframe);
  AddBitmap(x, y, bitmap);
  EndSubPage();
}

void AddBitmapHalfIf(int32_t x, int32_t y, const uint8_t* bitmap, int32_t value, int32_t* var) {
  BeginSubPage(0, 0, 0, 0, "", value, var, pagenoframe);
  AddBitmapHalf(x, y, bitmap);
  EndSubPage();
}

}  // namespace tobra
