/*
 * Shows the clipboard buffers in three places: a window with a list and a preview tab, a panel
 * list, and the items of a menu. The window and the panel share one pair of list routines and
 * differ only in the scroll variables they pass in, while the chosen row, currentclipboard, is
 * common to all views. Pixels of any buffer kind pass through ClipboardPixelToRGB8 and are then
 * blended over a checkerboard by their transparency. ClipboardWindowInit registers the commands
 * and installs the hooks that lead to the redraw, panel and button functions here.
 */
#include "exchange/clipboard_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "exchange/clipboards.h"
#include "image/layers.h"
#include "image/memory.h"
#include "panels/layerwindow.h"
#include "panels/panelwindows.h"
#include "platform/core/os_time.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_style.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"

namespace tobra {

int32_t ClipboardWindowId = 0;
int32_t ClipboardPage = 1;
// Both count pixels, not rows. The maximum is recomputed on every draw of the list and is negative
// when the rows do not fill the area.
int32_t ClipboardScroll = 0, ClipboardScrollMax = 0;

namespace {

constexpr int32_t clipwindowflags = wfclose | wfresizable | wfminimise | wftoplayer | wfgrip;

// The range is tested before windows is indexed, so an id of 0, meaning no window, is a valid
// argument.
bool Open(int32_t window) {
  return window >= 1 && window <= maxwindows && windows[window].inuse != 0;
}

int32_t ActiveImageId() { return layersactiveimagehook ? layersactiveimagehook() : 0; }

const char* KindName(int32_t kind) {
  switch (kind) {
    case 1: return "RGB";
    case 2: return "Lab";
    case 3: return "CMYK";
    case 4: return "Grayscale";
    case 5: return "HDR";
    case clipkindmask: return "Mask";
    default: return "";
  }
}

std::string FirstLine(const tclipboard& c) {
  std::string s = std::string(c.name) + ", " + KindName(c.kind);
  // The channel size is in bytes; 8-bit buffers get no suffix.
  if (c.channelsize == 2) s += "/16bit";
  else if (c.channelsize == 4) s += "/32bit";
  return s;
}

std::string Kilobytes(const tclipboard& c) {
  char text[48];
  // The cast comes first so that the whole product is computed in double and cannot overflow 32
  // bits. A 100x100 buffer of 4 bytes per pixel gives 40000 / 1024, shown as "39.1kb".
  std::snprintf(text, sizeof text, "%.1fkb", double(c.width) * c.height * c.pixelsize / 1024.0);
  return text;
}

// The checkerboard grey behind a pixel, and the pixel laid over it.
inline uint8_t OverChecker(int32_t c, int32_t t, int32_t g) {
  // t is transparency: 0 yields the pixel c, 255 the grey g. With c 200, t 128 and g 128 it is 128
  // + 127 * 72 / 255 = 163. Truncation is toward zero, so the result stays between g and c even
  // when c is darker.
  return uint8_t(g + (255 - t) * (c - g) / 255);
}

void RedrawViews() {
  if (Open(ClipboardWindowId)) {
    // An open window returns to its first tab here, so a preview being shown gives way to the
    // list.
    ClipboardPage = 1;
    DrawWindow(ClipboardWindowId);
  }
  RedrawLayerWindow();
}

void DrawWindowList(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawClipboardListIn(x1, y1, x2, y2, ClipboardScroll, ClipboardScrollMax);
}
void ClickWindowList(int32_t, int32_t y) {
  ClickClipboardListAt(y, ClipboardScroll);
  if (Open(ClipboardWindowId)) DrawWindow(ClipboardWindowId);
}
void DrawPanelList(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawClipboardListIn(x1, y1, x2, y2, ClipListScroll, ClipListScrollMax);
}
void ClickPanelList(int32_t, int32_t y) {
  ClickClipboardListAt(y, ClipListScroll);
  RedrawLayerWindow();
}

void BuildWindow(bool startup) {
  // There is one clipboard window at most: when it is already open, nothing is built and startup
  // is ignored.
  if (Open(ClipboardWindowId)) {
    if (windows[ClipboardWindowId].collapsed) MinimizeWindow(ClipboardWindowId);
    return;
  }
  int32_t x1, y1, x2, y2;
  PanelRect(wmClipboardWindow, 201, 220, true, x1, y1, x2, y2);
  ClipboardPage = 1;
  ClipboardWindowId = OpenWindow(x1, y1, x2, y2, "Clipboard", clipwindowflags);
  // Without a window the id stays 0, and nothing is remembered or filled with controls.
  if (ClipboardWindowId == 0) return;
  Remember(wmClipboardWindow, ClipboardWindowId, startup);
  FixSizes(ClipboardWindowId, 201, 120, true);
  windows[ClipboardWindowId].closeproc = CloseClipboardWindow;
  BeginControls();
  AddTab("Buffers", &ClipboardPage);
  // The draw area and the click area need the same rectangle, because a click's y is turned into a
  // row by the layout the list was drawn with. Negative coordinates count from the right and
  // bottom edges.
  AddDrawArea(3, 22, -18, -27, DrawWindowList);
  AddClickArea(3, 22, -18, -27, ClickWindowList);
  // The bar gets the addresses of the scroll variables, so it follows the maximum that each draw
  // of the list writes.
  AddScrollBar(-16, 22, -3, -27, &ClipboardScroll, 0, &ClipboardScrollMax);
  AddSeparator(0, -1, -24);
  // Each button is a click area, an image and a hint over the same spot; moving one means moving
  // all three.
  AddClickArea(4, -20, 22, -3, [](int32_t, int32_t) { PasteCurrentBuffer(); });
  AddImage(5, -20, interfaceimages[imagefile], 1, imagekeycolour | imageclipped);
  AddHint(4, -20, 22, -3, "Paste current buffer to active image");
  AddClickArea(24, -20, 42, -3, [](int32_t, int32_t) { PasteCurrentBufferAsNewImage(); });
  AddImage(25, -20, interfaceimages[imagenewfolder], 1, imagekeycolour | imageclipped);
  AddHint(24, -20, 42, -3, "Paste current buffer as new image");
  AddClickArea(44, -20, 62, -3, [](int32_t, int32_t) { DeleteCurrentBuffer(); });
  AddImage(45, -20, interfaceimages[imagecross], 1, imagekeycolour | imageclipped);
  AddHint(44, -20, 62, -3, "Delete current buffer");
  AddTab("Preview", &ClipboardPage);
  AddDrawArea(3, 22, -4, -4, DrawClipboardPreview);
  EndControls(ClipboardWindowId);
  DrawWindowBuffered(ClipboardWindowId);
}

}  // namespace

void clipboard_open() { BuildWindow(false); }
void ReopenClipboardWindow() { BuildWindow(true); }
void CloseClipboardWindow() { Forget(wmClipboardWindow, ClipboardWindowId); }

int32_t ClipboardScrollMaximum(int32_t count, int32_t areaheight) {
  return count * cliprowheight - areaheight;
}

void DrawClipboardListIn(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t& scroll,
                         int32_t& scrollmax) {
  const int32_t count = ClipboardCount();
  scrollmax = ClipboardScrollMaximum(count, y2 - y1 + 1);
  // Deleting buffers or enlarging the area can leave the old scroll too large, so it is corrected
  // in the caller's variable. The inner max keeps the upper bound from falling below 0, which
  // std::clamp does not allow.
  scroll = std::clamp(scroll, 0, std::max(0, scrollmax));
  PushClip(x1, y1, x2, y2);
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t y = y1 - scroll + (i - 1) * cliprowheight;
    // Only rows wholly outside the area are skipped; partly visible ones are drawn and cut by the
    // clip.
    if (y > y2 || y + cliprowheight - 1 < y1) continue;
    const tclipboard& c = *ClipboardBuffer(i);
    // The skin's shade of a chosen row, as the layer list takes it.
    if (i == currentclipboard)
      LightenBar(x1, y, x2, y + cliprowheight - 1, LayerRowSelect > 0 ? LayerRowSelect : 30);
    if (const timagebuffer* sheet = interfaceimages[imagefile])
      putimagekey(x1 + 3, y + 3, sheet, interfacekeycolor);
    currentfont = 0;
    DrawText(x1 + 35, y + 4, FirstLine(c), TextColor);
    currentfont = 6;
    std::string second = c.managed ? std::string(c.profile) + ", " : "";
    second += std::to_string(c.width) + "x" + std::to_string(c.height) + ", " + Kilobytes(c);
    DrawText(x1 + 40, y + 15, second, rgbtocolor(96, 96, 96));
    // currentfont is global, so font 6 must not remain set for whatever is drawn next.
    currentfont = 0;
  }
  PopClip();
}

// y counts from the top of the list area and rows are numbered from 1: scrolled down by one row
// height, a click at y 0 chooses row 2. A click below the last row keeps the present choice.
void ClickClipboardListAt(int32_t y, int32_t scroll) {
  if (ClipboardCount() == 0) return;
  const int32_t row = (y + scroll) / cliprowheight + 1;
  if (row < 1 || row > ClipboardCount()) return;
  currentclipboard = row;
}

// Finds the smallest whole step that makes the picture fit, and never enlarges. For 1000x600 in
// 200x150, step 4 leaves 250 columns, so the result is 5 and the preview is 200x120. The first
// test also keeps a negative area out of the loop, which could then never end.
int32_t ClipboardPreviewStep(int32_t width, int32_t height, int32_t areawidth, int32_t areaheight) {
  if (areawidth < 1 || areaheight < 1) return std::max({1, width, height});
  int32_t l = 1;
  while (width / l > areawidth || height / l > areaheight) ++l;
  return l;
}

void DrawClipboardPreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const tclipboard* cp = CurrentClipboard();
  if (cp == nullptr || cp->handle == 0) return;
  const tclipboard& c = *cp;
  const int32_t aw = x2 - x1 + 1, ah = y2 - y1 + 1;
  const int32_t l = ClipboardPreviewStep(c.width, c.height, aw, ah);
  const int32_t sw = c.width / l, sh = c.height / l;
  // Division can leave a very thin picture with no rows or columns: 1000x3 at step 5 has a height
  // of 0, and nothing is drawn.
  if (sw < 1 || sh < 1) return;
  const int32_t left = x1 + aw / 2 - sw / 2, top = y1 + ah / 2 - sh / 2;
  // The clip is one pixel larger on each side, so the black frame still shows around a picture
  // that fills the area.
  PushClip(x1 - 1, y1 - 1, x2 + 1, y2 + 1);
  DrawRect(left - 1, top - 1, left + sw, top + sh, rgbtocolor(0, 0, 0));
  std::vector<uint8_t> row(size_t(c.width) * size_t(c.pixelsize));
  for (int32_t i = 0; i < sh; ++i) {
    // One source row is held at a time; at step 5, preview row 2 reads buffer row 10. The 64-bit
    // cast comes first because the byte offset of a large buffer can exceed 32 bits.
    MemoryRead(c.handle, int64_t(i) * l * c.width * c.pixelsize, row.data(), int64_t(row.size()));
    for (int32_t j = 0; j < sw; ++j) {
      // Every kind through the same conversion as other programs get.
      uint8_t p[4];
      ClipboardPixelToRGB8(c, row.data() + size_t(j) * size_t(l) * size_t(c.pixelsize), p);
      const int32_t g = ((j / 4 + i / 4) & 1) ? 192 : 128;
      // The dither position travels in these globals rather than as arguments, so it is set before
      // each colour conversion.
      ditherx = left + j, dithery = top + i;
      putpixel(left + j, top + i,
               rgbtocolordither(OverChecker(p[0], p[3], g), OverChecker(p[1], p[3], g),
                                OverChecker(p[2], p[3], g)));
    }
  }
  PopClip();
}

void PasteCurrentBuffer() {
  if (CurrentClipboard() == nullptr) return;
  const int32_t image = ActiveImageId();
  // With no active image the paste is silently dropped.
  if (image != 0) clipboard_paste(image, 0);
}

void PasteCurrentBufferAsNewImage() {
  if (CurrentClipboard() != nullptr) clipboard_pastenewimage();
}

void DeleteCurrentBuffer() {
  if (CurrentClipboard() != nullptr) DeleteClipboardBuffer(currentclipboard);
}

namespace {

// The menu item's second line: profile, size, creation time.
std::string SecondMenuLine(const tclipboard& c) {
  tdatetime dt{};
  UnpackDateTime(c.created, dt);
  char time[32];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", int(dt.hour), int(dt.minute), int(dt.second));
  return (c.managed ? std::string(c.profile) + ", " : "") + Kilobytes(c) + ", " + time;
}

// One item of the Edit menu's list: the thumbnail takes two source pixels
// per column, averaged, over the checkerboard.
void DrawClipboardMenuItem(tmenu* menu, int32_t item, int32_t x1, int32_t y1, int32_t x2,
                           int32_t y2) {
  // The item number is used directly as the buffer number, so the buffers have to be the menu's
  // first items, in list order.
  const tclipboard* cp = ClipboardBuffer(item);
  if (cp == nullptr || cp->handle == 0) return;
  const tclipboard& c = *cp;
  ++x1;
  const uint32_t text =
      menu != nullptr && menu->highlight == item ? rgbtocolor(255, 255, 255) : TextColor;
  PushClip(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
  DrawRect(x1 + 1, y1 + 2, x1 + 34, y2 - 2, rgbtocolor(0, 0, 0));
  const int32_t th = y2 - y1 - 5;
  if (th > 0) {
    // The axes are scaled separately to 32 columns by th rows, so the thumbnail does not keep the
    // picture's proportions.
    const double sx = double(c.width) / 32.0, sy = double(c.height) / th;
    std::vector<uint8_t> row(size_t(c.width) * size_t(c.pixelsize));
    for (int32_t r = 0; r < th; ++r) {
      // Rounding can reach one past the end: for 10 rows shown in 24, row 23 gives 9.58, rounded
      // to 10 and held at 9.
      const int32_t sr = std::min(c.height - 1, int32_t(std::lround(r * sy)));
      MemoryRead(c.handle, int64_t(sr) * c.width * c.pixelsize, row.data(), int64_t(row.size()));
      for (int32_t col = 0; col < 32; ++col) {
        const int32_t a = std::min(c.width - 1, int32_t(std::lround(col * sx)));
        // The second sample lies half a step to the right. At a width of 320 the step is 10, so
        // column 3 averages pixels 30 and 35; near the right edge both may be the same pixel.
        const int32_t b = std::min(c.width - 1, a + int32_t(std::lround(sx / 2)));
        uint8_t p[4], q[4];
        ClipboardPixelToRGB8(c, row.data() + size_t(a) * size_t(c.pixelsize), p);
        ClipboardPixelToRGB8(c, row.data() + size_t(b) * size_t(c.pixelsize), q);
        const int32_t g = ((col / 4 + r / 4) & 1) ? 192 : 128;
        const int32_t t = (p[3] + q[3] + 1) / 2;
        const int32_t x = x1 + 2 + col, y = y1 + 3 + r;
        ditherx = x, dithery = y;
        putpixel(x, y,
                 rgbtocolordither(OverChecker((p[0] + q[0] + 1) / 2, t, g),
                                  OverChecker((p[1] + q[1] + 1) / 2, t, g),
                                  OverChecker((p[2] + q[2] + 1) / 2, t, g)));
      }
    }
  }
  currentfont = 0;
  DrawText(x1 + 37, y1 + 3, FirstLine(c), text);
  currentfont = 6;
  DrawText(x1 + 42, y1 + 14, SecondMenuLine(c), rgbtocolor(164, 164, 164));
  currentfont = 0;
  if (item == currentclipboard) {
    if (const timagebuffer* mark = interfaceimages[imagetick])
      putimagekey(x2 - 16, y1 + 3, mark, interfacekeycolor);
  }
  PopClip();
}

const tcommand windowcommands[] = {
    {"clipboard_open", [](int32_t) { clipboard_open(); }, nullptr},
    {"ToggleClipboardWindow",
     [](int32_t) {
       if (Open(ClipboardWindowId)) CloseClipboardWindow();
       else clipboard_open();
     },
     nullptr},
};

}  // namespace

void AddClipboardMenuItems() {
  tmenu* menu = CurrentMenu();
  if (menu == nullptr || ClipboardCount() == 0) return;
  menu->drawproc = DrawClipboardMenuItem;
  // Room for the thumbnail, the longer of the two lines and the check mark.
  menu->extrawidth = 60;
  for (int32_t n = 1; n <= ClipboardCount(); ++n) {
    const tclipboard& c = *ClipboardBuffer(n);
    const std::string first = FirstLine(c);
    AddMenuItem(first, 0);
    menu->items.back().height = 30;
    // The first line is measured in font 0 and the second in font 6, the fonts they are drawn
    // with, and the caller's font is put back afterwards.
    const int32_t font = currentfont;
    currentfont = 6;
    const int32_t second = TextWidth(SecondMenuLine(c));
    currentfont = 0;
    // The extra width comes on top of the first line's own width, hence the subtraction: a first
    // line of 100 and a second of 120 need 120 + 65 - 100 = 85. It only grows, so the widest need
    // among the items wins.
    menu->extrawidth = std::max(menu->extrawidth, second + 65 - TextWidth(first));
    currentfont = font;
  }
}

void ClipboardWindowInit() {
  RegisterCommands(windowcommands);
  clipboardviewshook = RedrawViews;
  cliplistdrawhook = DrawPanelList;
  cliplistclickhook = ClickPanelList;
  // The indices follow the order of the window's own buttons: paste, paste as new image, delete.
  clipbuttonhooks[0] = PasteCurrentBuffer;
  clipbuttonhooks[1] = PasteCurrentBufferAsNewImage;
  clipbuttonhooks[2] = DeleteCurrentBuffer;
}

}  // namespace tobra
