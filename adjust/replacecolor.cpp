/*
 * Runs the Replace color dialog from opening to OK. image_adjust_replace fills coloradjust.replace
 * from two paint colours and builds a window whose fields, sliders and swatches work on that one
 * record; a slider move or a finished screen pick clamps it and redraws the window. The pane
 * applies the same record to copied rows, so the layer stays as it is until apply_replace closes
 * the window and hands the work to ApplyAdjustment. replacedialog.window is nonzero while the
 * dialog is open and bars a second one.
 */
#include "adjust/replacecolor.h"

#include <algorithm>
#include <vector>

#include "adjust/adjustpreview.h"
#include "adjust/colorrows.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "platform/core/caspeno_tables.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/commandtable.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "tools/paintcolor.h"
#include "tools/previewpan.h"

namespace tobra {

treplacedialog replacedialog;

namespace {

// Inclusive corners of the pane's picture: 148 - 9 + 1 = 140 by 160 - 9 + 1 = 152 pixels. The draw
// area added below, 7..150 by 7..162, is 2 pixels larger on each side for the frame, so the two
// must change together.
constexpr int32_t panex1 = 9, paney1 = 9, panex2 = 148, paney2 = 160;

bool ReplaceColorReady(int32_t image) {
  return CurrentLayerIsRaster(image) && ReplaceColorLayout(ImageLayout(image));
}

// A pane pixel over the checkerboard of 8-pixel cells.
uint8_t CheckerGrey(int32_t x, int32_t y) { return ((x >> 3) + (y >> 3)) % 2 ? 204 : 255; }

void DrawSwatch(const int32_t (&c)[3], int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!rgbtocolor) return;
  bar(x1, y1, x2, y2, rgbtocolor(c[0], c[1], c[2]));
  DrawRaisedBevel(x1, y1, x2, y2);
}
void DrawReplaceSwatch(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawSwatch(coloradjust.replace.replace, x1, y1, x2, y2);
}
void DrawWithSwatch(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawSwatch(coloradjust.replace.with, x1, y1, x2, y2);
}

// Clamps before drawing, so the swatches and the pane work from values in range. The whole window
// is redrawn because fields, sliders, swatches and pane all show the same record.
void RedrawReplace() {
  ClampReplaceColor(coloradjust.replace);
  if (replacedialog.window) DrawWindow(replacedialog.window);
}
void RedrawReplaceSlider(int32_t) { RedrawReplace(); }

void PickReplace() {
  int32_t* c = coloradjust.replace.replace;
  if (PickScreenColor(&c[0], &c[1], &c[2])) RedrawReplace();
}
void PickWith() {
  int32_t* c = coloradjust.replace.with;
  if (PickScreenColor(&c[0], &c[1], &c[2])) RedrawReplace();
}

const tcommand replacecommands[] = {
    {"image_adjust_replace", image_adjust_replace, ReplaceColorReady}};

}  // namespace

bool PickScreenColor(int32_t* red, int32_t* green, int32_t* blue) {
  SetMouseCursor(cursorpipette);
  // The press that started the pick is not the pick.
  while (MouseButton(1) && !quitrequested) processmessages();
  // Stays false on the right button or a quit request, and the caller's three variables then keep
  // their values.
  bool picked = false;
  while (!quitrequested) {
    processmessages();
    // Emptied on each turn, so that keys typed during the pick do not reach the dialog afterwards.
    keyqueue.clear();
    // Tested before the left button: with both held, the pick is cancelled.
    if (MouseButton(3)) break;
    if (MouseButton(1)) {
      int32_t r = 0, g = 0, b = 0;
      if (getpixel && colortorgb) colortorgb(getpixel(mousex, mousey), r, g, b);
      *red = r, *green = g, *blue = b;
      picked = true;
      break;
    }
  }
  while ((MouseButton(1) || MouseButton(3)) && !quitrequested) processmessages();
  // By now the buttons are up (or the program is quitting), so the picking click is not taken for
  // a press on whatever control lies under the pointer.
  keyqueue.clear();
  SetMouseCursor(cursorarrow);
  return picked;
}

void DrawReplacePane(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawEditFrame(x1, y1, x2, y2);
  const int32_t image = replacedialog.image, layout = ImageLayout(image);
  if (!ReplaceColorLayout(layout) || !rgbrowtocolor || !putimage) return;
  const timage& img = images[image];
  const int32_t layer = img.currentlayer;
  if (layer < 1 || layer > img.layercount) return;
  const tpixellayout& l = pixellayouts[layout];
  const int32_t pw = panex2 - panex1 + 1, ph = paney2 - paney1 + 1;
  // The pan centre is in image coordinates. A centre of 100, 100 gives left 100 - 70 = 30 and top
  // 100 - 76 = 24.
  const int32_t left = previewpan.centrex - pw / 2, top = previewpan.centrey - ph / 2;
  std::vector<uint8_t> row(size_t(pw) * l.pixelsize), rgb(size_t(pw) * ph * 3);
  for (int32_t j = 0; j < ph; ++j) {
    LayerPixelRowGet(image, layer, left, top + j, left + pw - 1, row.data());
    // Changes the copied row only; the layer's own pixels are not written here.
    ReplaceColorPixels(coloradjust.replace, layout, row.data(), pw);
    for (int32_t i = 0; i < pw; ++i) {
      const uint8_t* p = &row[size_t(i) * l.pixelsize];
      const int32_t t = p[l.transparency], bg = CheckerGrey(i, j);
      uint8_t* o = &rgb[(size_t(j) * pw + i) * 3];
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t c = Channel8(p, k, l.channelsize);
        // Transparency 0 is opaque and takes the colour as it is. Otherwise the table scales the
        // difference from the background, which can be negative (0 over 255 is -255), hence the
        // blendzero offset in the index.
        o[k] = uint8_t(t == 0 ? c : bg + blendtable[t][blendzero + c - bg]);
      }
    }
  }
  // The picture in the screen's own pixel format behind a width and height header, the form
  // putimage takes.
  std::vector<uint8_t> buffer(size_t(ImageBufferSize(0, 0, pw - 1, ph - 1)));
  auto* picture = reinterpret_cast<timagebuffer*>(buffer.data());
  picture->width = pw;
  picture->height = ph;
  for (int32_t j = 0; j < ph; ++j)
    rgbrowtocolor(rgb.data() + size_t(j) * pw * 3, 3, pw,
                  ImagePixels(picture) + size_t(j) * pw * size_t(bytesperpixel));
  // Keeps the picture inside the 2-pixel frame whatever size the area has.
  PushClip(x1 + 2, y1 + 2, x2 - 2, y2 - 2);
  putimage(x1 + 2, y1 + 2, picture);
  PopClip();
}

void CloseReplaceColor() {
  if (replacedialog.window) CloseWindow(replacedialog.window);
  // Zero lets the command open the dialog again and makes a second close do nothing.
  replacedialog.window = 0;
}

void apply_replace() {
  const int32_t image = replacedialog.image;
  CloseReplaceColor();
  ClampReplaceColor(coloradjust.replace);
  ApplyAdjustment(image, ReplaceColorRow, "color replace", "Replacing color", false);
}

void image_adjust_replace(int32_t image) {
  // The readiness test is repeated here, as the procedure can also be called without going through
  // the command table.
  if (replacedialog.window || !ReplaceColorReady(image)) return;
  replacedialog.image = image;
  treplacecolor& s = coloradjust.replace;
  const tpaintcolor& fg = PaintColorSlot(1);
  const tpaintcolor& bg = PaintColorSlot(2);
  s.replace[0] = fg.rgb.rgb8.red, s.replace[1] = fg.rgb.rgb8.green, s.replace[2] = fg.rgb.rgb8.blue;
  s.with[0] = bg.rgb.rgb8.red, s.with[1] = bg.rgb.rgb8.green, s.with[2] = bg.rgb.rgb8.blue;
  s.fuzziness = 16;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(330, 214, x1, y1, x2, y2);
  const int32_t window = OpenWindow(x1, y1, x2, y2, "Replace color", wfmodal | wfclose);
  if (!window) return;
  replacedialog.window = window;
  windows[window].closeproc = CloseReplaceColor;
  const timage& img = images[image];
  const tlayer& l = img.layers[img.currentlayer - 1];
  StartPreviewPan(image, img.currentlayer, window);
  // Set after StartPreviewPan, so the pane opens on the layer's middle. A layer at x 10 with width
  // 101 gives 10 + 50 = 60.
  previewpan.centrex = l.x + (l.width - 1) / 2;
  previewpan.centrey = l.y + (l.height - 1) / 2;
  // Static because its address goes to the cursor area, and the window stays open after this
  // procedure returns.
  static const int32_t handcursor = cursorhand;
  BeginControls();
  AddDrawArea(7, 7, 150, 162, DrawReplacePane);
  AddCursorArea(7, 7, 150, 162, &handcursor);
  AddClickArea(panex1, paney1, panex2, paney2, PreviewPanDrag);
  AddLabel(100, 176, "Fuzziness:", 0, labelright);
  AddIntField(105, 172, 150, 189, &s.fuzziness, 0, 128, 0);
  AddLabel(160, 10, "Replace", 0, 0);
  AddLabel(160, 90, "With", 0, 0);
  AddDrawArea(273, 7, 296, 22, DrawReplaceSwatch);
  AddDrawArea(273, 87, 296, 102, DrawWithSwatch);
  AddProcButton(301, 6, 318, 23, "+", PickReplace, 0);
  AddHint(301, 6, 318, 23, "Click here to load color.");
  AddProcButton(301, 86, 318, 103, "+", PickWith, 0);
  AddHint(301, 86, 318, 103, "Click here to load color.");
  const char* names[3] = {"R:", "G:", "B:"};
  for (int32_t k = 0; k < 3; ++k) {
    // Rows 20 pixels apart: 26, 46, 66 for the colour to replace and 106, 126, 146 for the new
    // one. Field and slider of a row edit the same integer.
    const int32_t y = 26 + 20 * k, wy = 106 + 20 * k;
    AddLabel(173, y + 4, names[k], 0, labelright);
    AddLabel(173, wy + 4, names[k], 0, labelright);
    AddIntField(283, y, 318, y + 17, &s.replace[k], 0, 255, 0);
    AddIntField(283, wy, 318, wy + 17, &s.with[k], 0, 255, 0);
    AddIntSliderProc(178, 275, y + 6, &s.replace[k], 0, 255, RedrawReplaceSlider, 0);
    AddIntSliderProc(178, 275, wy + 6, &s.with[k], 0, 255, RedrawReplaceSlider, 0);
  }
  AddSeparator(0, 323, 167);
  AddProcButton(193, 172, 253, 189, "OK", apply_replace, buttonbold);
  AddProcButton(258, 172, 318, 189, "Cancel", CloseReplaceColor, 0);
  EndControls(window);
  RestoreWindow(window);
  DrawWindow(window);
}

void ReplaceColorUnitInit() { RegisterCommands(replacecommands); }

}  // namespace tobra
