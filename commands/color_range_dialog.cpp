/*
 * Runs the tool window in which colours are picked from open images and a preview shows what they
 * would select. The colours, scroll offset, fuzziness and mode live in the shared colorrange
 * record, which the controls edit through pointers; the dialog record holds only the window, its
 * target image and its menu. Changes to the colours or the fuzziness slider go through Redraw,
 * which brings the scroll range back in step before drawing. OK closes the window and then applies
 * the range to the image the dialog was opened for, even if colours came from others.
 */
#include "commands/color_range_dialog.h"

#include <algorithm>
#include <string>
#include <vector>

#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/view.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/commandtable.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"
#include "tools/canvasclick.h"
#include "tools/colorrange.h"

namespace tobra {

namespace {

// The open dialog: a tool window beside the document windows, so that
// colours can be picked from any image while it stays open.
struct trangedialog {
  // Zero while no dialog is open.
  int32_t window = 0;
  // The image that is previewed and finally selected in, fixed at opening.
  int32_t image = 0;
  // Owned by the dialog and freed in Close.
  tmenu* modes = nullptr;
  int32_t scrollmax = 0;  // the scroll bar's maximum: count - 10, not below 0
};
trangedialog dialog;

constexpr int32_t slots = rangeslots, slotside = 20;

// The window's own flag is asked as well, so a number left from a window already closed does not
// count as open.
bool Open() { return dialog.window >= 1 && windows[dialog.window].inuse; }

void Redraw() {
  // The scroll bar holds a pointer to this maximum, so setting it here also changes the bar's
  // range. With 14 colours it is 4, and an offset of 7 left from a longer list is pulled back to
  // 4.
  dialog.scrollmax = std::max(0, colorrange.count - slots);
  colorrange.scroll = std::clamp(colorrange.scroll, 0, dialog.scrollmax);
  if (Open()) DrawWindow(dialog.window);
}

// Ten slots from the scroll offset; the selected colour raised.
void DrawSwatches(int32_t x1, int32_t y1, int32_t, int32_t) {
  for (int32_t i = 0; i < slots; ++i) {
    const int32_t sx = x1 + i * slotside;
    const int32_t k = colorrange.scroll + i;
    if (k >= colorrange.count) {
      DrawRect(sx, y1, sx + slotside - 2, y1 + slotside - 2, rgbtocolor(128, 128, 128));
      continue;
    }
    const uint8_t* c = colorrange.colors[k];
    // The selection counts from 1 and k from 0, hence the + 1.
    if (k + 1 == colorrange.selected) DrawRaisedBevel(sx, y1, sx + slotside - 2, y1 + slotside - 2);
    else DrawRect(sx, y1, sx + slotside - 2, y1 + slotside - 2, rgbtocolor(128, 128, 128));
    bar(sx + 2, y1 + 2, sx + slotside - 4, y1 + slotside - 4, rgbtocolor(c[0], c[1], c[2]));
  }
}

void ClickSwatches(int32_t x, int32_t y) {
  // Strictly inside a slot: not on the line between two.
  const int32_t i = x / slotside, inside = x % slotside;
  // At x = 45 the slot is 2 and the inside offset 5, which counts; x = 40 (offset 0) and x = 59
  // (offset 19) fall on the border and do nothing.
  if (i < 0 || i >= slots || inside == 0 || inside >= slotside - 1 || y <= 0 || y >= slotside - 1)
    return;
  if (colorrange.scroll + i >= colorrange.count) return;
  colorrange.selected = colorrange.scroll + i + 1;
  Redraw();
}

// The selected colour's three bytes.
void DrawValues(int32_t x1, int32_t y1, int32_t, int32_t) {
  // The selection may be 0 or beyond the list; then only the letters are drawn and the colour
  // array is not read.
  const bool chosen = colorrange.selected >= 1 && colorrange.selected <= colorrange.count;
  static constexpr const char* names[3] = {"R:", "G:", "B:"};
  for (int32_t i = 0; i < 3; ++i) {
    std::string text = names[i];
    if (chosen) text += " " + std::to_string(colorrange.colors[colorrange.selected - 1][i]);
    DrawText(x1, y1 + 14 * i, text, Window_TextColor);
  }
}

// Black where the colour range would select, over the reduced image.
void DrawPreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawRect(x1, y1, x2, y2, rgbtocolor(128, 128, 128));
  const int32_t image = dialog.image;
  if (image < 1 || image > maximages || !images[image].inuse || colorrange.count == 0) return;
  const timage& img = images[image];
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  if (li < 0) return;
  const int32_t ps = pixellayouts[li].pixelsize;
  const int32_t k = RangePreviewStep(img.width, img.height);
  const int32_t w = img.width / k, h = img.height / k;
  // Centres the reduced image in the frame. An 800 by 600 image has step 5 and becomes 160 by 120;
  // in the 211 by 136 area its corner lies 2 + 24 across and 2 + 6 down.
  const int32_t ox = x1 + 2 + (x2 - x1 - 3 - w) / 2, oy = y1 + 2 + (y2 - y1 - 3 - h) / 2;
  const uint32_t black = rgbtocolor(0, 0, 0), white = rgbtocolor(255, 255, 255);
  std::vector<uint8_t> row(size_t(img.width) * ps);
  for (int32_t r = 0; r < h; ++r) {
    // Reads one whole merged row of the image, k rows apart. The offset is in bytes and computed
    // in 64 bits, as it can pass the 32-bit range on large images.
    ImageMergedRead(image, int64_t(r) * k * img.width * ps, row.data(), int64_t(row.size()));
    for (int32_t c = 0; c < w; ++c) {
      bool taken = false;
      // One colour near enough is sufficient, so the search stops at the first. The limit is
      // inclusive: fuzziness 0 still takes a distance of 0.
      for (int32_t i = 0; i < colorrange.count && !taken; ++i)
        taken = RangeDistance(&row[size_t(c) * k * ps], img.colormode, img.channelsize,
                              colorrange.colors[i]) <= colorrange.fuzziness;
      putpixel(ox + c, oy + r, taken ? black : white);
    }
  }
  DrawRect(ox - 1, oy - 1, ox + w, oy + h, rgbtocolor(0, 0, 0));
}

// "+": clicks on document windows take their colours until a click on the
// dialog or a right click. A click on the dialog acts on it in the same
// click (on OK it answers), and a quick click, its release taken in by the
// same pump as its press, counts as a held one.
bool picking = false;
// Runs its own message loop inside the button's procedure. A click on the dialog is dispatched
// from within that loop, so OK or Cancel may close the window and "+" may enter here again; the
// picking flag makes that inner call return at once, and the outer loop then ends.
void PickColors() {
  if (picking) return;  // "+" again while picking: the picking just ends
  picking = true;
  SetMouseCursor(cursorpipette);
  while (!quitrequested && Open()) {
    processmessages();
    const int32_t over = WindowAtPoint(mousex, mousey);
    SetMouseCursor(over == dialog.window ? cursorarrow : cursorpipette);
    // The release is waited for, so that picking ends with the button up.
    if (MouseButton(3)) {
      while (MouseButton(3) && !quitrequested) processmessages();
      break;
    }
    int32_t x = mousex, y = mousey;
    // The press is only looked at here, not removed: if it belongs to the dialog,
    // DispatchWindowClick must still find it. It also supplies the position of the press, as the
    // mouse may have moved on since.
    const bool pressed = PeekButtonPress(1, x, y);
    if (!pressed && !MouseButton(1)) continue;
    const int32_t at = WindowAtPoint(x, y);
    if (at == dialog.window) {
      SetMouseCursor(cursorarrow);
      DispatchWindowClick(dialog.window);
      break;
    }
    // On other windows the press is consumed and its release awaited, so one click adds at most
    // one colour and the window does not act on it too.
    TakeButtonPress(1, x, y);
    while (MouseButton(1) && !quitrequested) processmessages();
    // A click on the desktop or on a window without an image gives no valid slot; it is ignored
    // and picking goes on.
    const int32_t image = at >= 1 && at <= maxwindows ? windows[at].image : 0;
    if (image < 1 || image > maximages || !images[image].inuse) continue;
    int32_t ix, iy;
    ScreenToImage(image, x, y, ix, iy);
    if (AddRangeColorAt(image, ix, iy)) Redraw();
  }
  picking = false;
  SetMouseCursor(cursorarrow);
}

void RemoveColor() {
  RemoveRangeColor();
  Redraw();
}

// The fuzziness changed: the preview follows.
void FuzzinessMoved(int32_t) { Redraw(); }

// Harmless when nothing is open, which selectcolorrange relies on. The menu is freed after the
// window whose option list uses it, and the reset keeps it from being freed twice.
void Close() {
  if (Open()) CloseWindow(dialog.window);
  if (dialog.modes) FreeMenu(dialog.modes);
  dialog = {};
}

void matchcolor() {
  // Read before Close, which resets the record and with it the image number.
  const int32_t target = dialog.image;
  Close();
  ApplyColorRange(target);
}

void cancelcolorrange() { Close(); }

}  // namespace

int32_t RangePreviewStep(int32_t width, int32_t height) {
  // The smallest whole step that fits the image into 207 by 132, each division rounded up: 800 by
  // 600 gives 4 and 5, so 5. The 1 keeps small images at their own size.
  return std::max({1, (width + 206) / 207, (height + 131) / 132});
}

int32_t ColorRangeWindow() { return Open() ? dialog.window : 0; }

void selectcolorrange(int32_t image) {
  if (image < 1 || image > maximages || !images[image].inuse) return;
  // One dialog: a second opening builds it afresh for this image.
  Close();
  int32_t x1, y1, x2, y2;
  PlaceNewWindow(300, 283, x1, y1, x2, y2);
  dialog.window = OpenWindow(x1, y1, x2, y2, "Select color range", wfclose);
  if (dialog.window == 0) return;
  dialog.image = image;
  // The close box must go through the same path as Cancel, or the menu would not be freed.
  windows[dialog.window].closeproc = cancelcolorrange;
  // Only the mode starts afresh; the colours and fuzziness of the last use are kept, and the
  // scroll offset is merely brought into range.
  colorrange.mode = 1;
  dialog.scrollmax = std::max(0, colorrange.count - slots);
  colorrange.scroll = std::clamp(colorrange.scroll, 0, dialog.scrollmax);
  NewMenu();
  for (const char* item : {"Create new", "Add to existing", "Subtract", "Invert"})
    AddMenuItem(item, 0);
  dialog.modes = CurrentMenu();
  BeginControls();
  AddGroupFrame(5, 5, 290, 88, "Selected colors");
  // The drawing and click areas share one rectangle and must move together, or clicks would hit
  // other slots than those shown.
  AddDrawArea(12, 20, 12 + slots * slotside, 20 + slotside, DrawSwatches);
  AddClickArea(12, 20, 12 + slots * slotside, 20 + slotside, ClickSwatches);
  AddScrollBarProc(12, 42, 12 + slots * slotside - 2, 55, &colorrange.scroll, 0, &dialog.scrollmax,
                   Redraw);
  AddProcButton(220, 20, 240, 38, "+", PickColors, 0);
  AddHint(220, 20, 240, 38, "Click here to load colors.");
  AddDrawArea(246, 18, 288, 60, DrawValues);
  AddLabel(12, 66, "Fuzziness:", 0, 0);
  // The slider and the number field below edit the same value, so their limits have to agree.
  AddIntSliderProc(80, 160, 70, &colorrange.fuzziness, 0, 127, FuzzinessMoved, 0);
  AddIntField(165, 62, 210, 79, &colorrange.fuzziness, 0, 127, 0);
  AddProcButton(220, 62, 282, 79, "Remove", RemoveColor, 0);
  AddDrawArea(5, 93, 216, 229, DrawPreview);
  AddProcButton(225, 93, 290, 111, "OK", matchcolor, 0);
  AddProcButton(225, 116, 290, 134, "Cancel", cancelcolorrange, 0);
  AddSeparator(5, 290, 235);
  AddLabel(12, 244, "Selection:", 0, 0);
  AddOptionList(80, 240, 220, 258, dialog.modes, &colorrange.mode);
  EndControls(dialog.window);
  // The number follows the order in which the buttons were added: one inserted before OK shifts
  // it.
  windows[dialog.window].focusbutton = 3;  // OK, after "+" and "Remove", is the default button
  RestoreWindow(dialog.window);
  ActivateWindow(dialog.window);
  DrawWindow(dialog.window);
}

namespace {

// Zero stands for the active image. The command and its check both resolve it here, so they agree
// on the target.
int32_t Target(int32_t image) { return image != 0 ? image : ActiveToolImage(); }

const tcommand rangecommands[] = {
    {"selectcolorrange", [](int32_t i) { selectcolorrange(Target(i)); },
     [](int32_t i) {
       const int32_t image = Target(i);
       return image >= 1 && image <= maximages && images[image].inuse;
     }},
};

}  // namespace

void ColorRangeDialogInit() { RegisterCommands(rangecommands); }

}  // namespace tobra
