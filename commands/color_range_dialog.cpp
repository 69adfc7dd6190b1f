#include "commands/color_range_dialog.h"

#include <algorithm>
#include <vector>

#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/view.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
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

struct trangedialog {
  int32_t window = 0;
  int32_t image = 0;
  int32_t answer = 0;  // 1 OK, 2 Cancel
};
trangedialog dialog;

constexpr int32_t slots = 10, slotside = 20;

int32_t FirstShown() { return std::max(0, colorrange.count - slots); }

void Redraw() {
  if (dialog.window >= 1 && windows[dialog.window].inuse) DrawWindow(dialog.window);
}

void DrawSwatches(int32_t x1, int32_t y1, int32_t, int32_t) {
  const int32_t first = FirstShown();
  for (int32_t i = 0; i < slots; ++i) {
    const int32_t sx = x1 + i * slotside;
    DrawRect(sx, y1, sx + slotside - 2, y1 + slotside - 2, rgbtocolor(128, 128, 128));
    const int32_t k = first + i;
    if (k >= colorrange.count) continue;
    const uint8_t* c = colorrange.colors[k];
    bar(sx + 2, y1 + 2, sx + slotside - 4, y1 + slotside - 4, rgbtocolor(c[0], c[1], c[2]));
    if (k + 1 == colorrange.selected)
      DrawRect(sx, y1, sx + slotside - 2, y1 + slotside - 2, rgbtocolor(0, 0, 0));
  }
}

void ClickSwatches(int32_t x, int32_t) {
  const int32_t i = x / slotside;
  if (i < 0 || i >= slots || FirstShown() + i >= colorrange.count) return;
  colorrange.selected = FirstShown() + i + 1;
  Redraw();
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
  const int32_t ox = x1 + 2 + (x2 - x1 - 3 - w) / 2, oy = y1 + 2 + (y2 - y1 - 3 - h) / 2;
  const uint32_t black = rgbtocolor(0, 0, 0), white = rgbtocolor(255, 255, 255);
  std::vector<uint8_t> row(size_t(img.width) * ps);
  for (int32_t r = 0; r < h; ++r) {
    ImageMergedRead(image, int64_t(r) * k * img.width * ps, row.data(), int64_t(row.size()));
    for (int32_t c = 0; c < w; ++c) {
      bool taken = false;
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
void PickColors() {
  if (picking) return;  // "+" again while picking: the picking just ends
  picking = true;
  SetMouseCursor(cursorpipette);
  while (!quitrequested) {
    processmessages();
    const int32_t over = WindowAtPoint(mousex, mousey);
    SetMouseCursor(over == dialog.window ? cursorarrow : cursorpipette);
    if (MouseButton(3)) {
      while (MouseButton(3) && !quitrequested) processmessages();
      break;
    }
    int32_t x = mousex, y = mousey;
    const bool pressed = PeekButtonPress(1, x, y);
    if (!pressed && !MouseButton(1)) continue;
    const int32_t at = WindowAtPoint(x, y);
    if (at == dialog.window) {
      SetMouseCursor(cursorarrow);
      DispatchWindowClick(dialog.window);
      break;
    }
    TakeButtonPress(1, x, y);
    while (MouseButton(1) && !quitrequested) processmessages();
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

void AnswerOk() { dialog.answer = 1; }
void AnswerCancel() { dialog.answer = 2; }
void CloseBox() { dialog.answer = 2; }

bool Answered(int32_t, int32_t& answer, void*) {
  answer = dialog.answer;
  return answer != 0;
}

}  // namespace

int32_t RangePreviewStep(int32_t width, int32_t height) {
  return std::max({1, (width + 206) / 207, (height + 131) / 132});
}

void selectcolorrange(int32_t image) {
  if (image < 1 || image > maximages || !images[image].inuse || dialog.window != 0) return;
  int32_t x1, y1, x2, y2;
  PlaceNewWindow(300, 283, x1, y1, x2, y2);
  dialog = {OpenWindow(x1, y1, x2, y2, "Select color range", wfclose | wfmodal), image, 0};
  if (dialog.window == 0) return;
  windows[dialog.window].closeproc = CloseBox;
  colorrange.mode = 1;
  NewMenu();
  for (const char* item : {"Create new", "Add to existing", "Subtract", "Invert"})
    AddMenuItem(item, 0);
  tmenu* modes = CurrentMenu();
  BeginControls();
  AddGroupFrame(5, 5, 290, 75, "Selected colors");
  AddDrawArea(12, 20, 12 + slots * slotside, 20 + slotside, DrawSwatches);
  AddClickArea(12, 20, 12 + slots * slotside, 20 + slotside, ClickSwatches);
  AddProcButton(220, 20, 240, 38, "+", PickColors, 0);
  AddProcButton(220, 45, 282, 62, "Remove", RemoveColor, 0);
  AddLabel(12, 50, "Fuzziness:", 0, 0);
  AddIntSlider(80, 160, 50, &colorrange.fuzziness, 0, 127);
  AddIntField(165, 46, 210, 63, &colorrange.fuzziness, 0, 127, 0);
  AddDrawArea(5, 82, 216, 218, DrawPreview);
  AddProcButton(225, 82, 290, 100, "OK", AnswerOk, 0);
  AddProcButton(225, 105, 290, 123, "Cancel", AnswerCancel, 0);
  AddSeparator(5, 290, 226);
  AddLabel(12, 236, "Selection:", 0, 0);
  AddOptionList(80, 232, 220, 250, modes, &colorrange.mode);
  EndControls(dialog.window);
  RestoreWindow(dialog.window);
  ActivateWindow(dialog.window);
  DrawWindow(dialog.window);
  const int32_t answer = RunModalLoop(dialog.window, Answered, nullptr, nullptr);
  if (windows[dialog.window].inuse) CloseWindow(dialog.window);
  FreeMenu(modes);
  const int32_t target = dialog.image;
  dialog = {};
  if (answer == 1) ApplyColorRange(target);
}

namespace {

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
