/*
 * Combines one channel from each of two layers into a new grey image, through a modal dialog or by
 * a direct call. The dialog's controls write straight into the shared imagecalc record; OK copies
 * that record, closes the dialog and hands the choices to ImageCalculation, which reads both
 * layers row by row, passes each pixel through CalcChannel and CalcValue and writes the result. A
 * nonzero imagecalc.window means the dialog is open, and setting it to 0 lets the modal loop end.
 */
#include "adjust/imagecalc.h"

#include <algorithm>
#include <string>
#include <vector>

#include "adjust/adjust.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/core/os_text.h"
#include "system/commandtable.h"
#include "system/progress.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"

namespace tobra {

timagecalc imagecalc;
void (*imagecalcloophook)(int32_t window) = nullptr;

namespace {

constexpr const char* r_calc_s1 = "Calculating";
constexpr const char* r_calc_s2 = "This feature is only for 8-bit RGB images.";
constexpr const char* channelnames[calcchannelcount] = {"Red", "Green", "Blue", "Alpha", "Gray"};
// Entry n is operation n + 1 of CalcValue. The same names fill the menu and end the new image's
// name, so a change of order has to be made in both places.
constexpr const char* operationnames[calcoperationcount] = {
    "Add", "Subtract", "Multiply", "Screen", "Difference", "Darker", "Lighter", "Average"};

// A layer count above 0 matters to the callers: they clamp layer numbers to 1..layercount, and
// std::clamp is undefined when the upper bound lies below the lower.
bool HasImage(int32_t image) {
  return image >= 1 && image <= maximages && images[image].inuse && images[image].layers &&
         images[image].layercount > 0;
}

// Serves as close procedure, as Cancel and as clean-up after a failed open, so the window may be 0
// while the menus exist.
void CloseImageCalc() {
  if (imagecalc.window) CloseWindow(imagecalc.window);
  imagecalc.window = 0;
  FreeMenu(imagecalc.layermenu);
  FreeMenu(imagecalc.channelmenu);
  FreeMenu(imagecalc.operationmenu);
}

tmenu* MenuOf(const std::vector<std::string>& items) {
  NewMenu();
  for (const std::string& s : items) AddMenuItem(s, 0);
  return CurrentMenu();
}

const tcommand imagecalccommands[] = {{"image_calc", image_calc, HasImage}};

}  // namespace

uint8_t CalcChannel(const uint8_t* p, int32_t channel) {
  switch (channel) {
    case 1:
    case 2:
    case 3: return p[channel - 1];
    // The fourth byte is transparency, so it is inverted: 0 gives opacity 255.
    case 4: return uint8_t(255 - p[3]);
    // The weights add up to 1000 and the 500 rounds to nearest: pure red gives (76245 + 500) /
    // 1000 = 76.
    default: return uint8_t((p[0] * 299 + p[1] * 587 + p[2] * 114 + 500) / 1000);
  }
}

// The operands come in as ints of 0..255, so sums and products cannot wrap before they are brought
// back into a byte.
uint8_t CalcValue(int32_t operation, int32_t a, int32_t b) {
  switch (operation) {
    case 1: return uint8_t(std::min(255, a + b));
    case 2: return uint8_t(std::max(0, a - b));
    // The 127 rounds the division to nearest: 128 and 127 give (16256 + 127) / 255 = 64.
    case 3: return uint8_t((a * b + 127) / 255);
    // Multiplies the inverted values and inverts the result: 128 and 128 give 255 - 16256 / 255 =
    // 192.
    case 4: return uint8_t(255 - ((255 - a) * (255 - b) + 127) / 255);
    case 5: return uint8_t(std::abs(a - b));
    case 6: return uint8_t(std::min(a, b));
    case 7: return uint8_t(std::max(a, b));
    default: return uint8_t((a + b + 1) / 2);
  }
}

int32_t ImageCalculation(int32_t image, int32_t layer1, int32_t channel1, int32_t layer2,
                         int32_t channel2, int32_t operation) {
  if (!HasImage(image)) return 0;
  const timage& src = images[image];
  // The channels are read as 4-byte RGB: other layouts are refused rather
  // than read at the wrong size.
  if (src.colormode != colormodergb || src.channelsize != 1) {
    adjustmessagehook(r_calc_s2);
    return 0;
  }
  // Numbers out of range are pulled to the nearest valid one rather than refused, which also keeps
  // the index into operationnames valid.
  layer1 = std::clamp(layer1, int32_t(1), src.layercount);
  layer2 = std::clamp(layer2, int32_t(1), src.layercount);
  channel1 = std::clamp(channel1, int32_t(1), calcchannelcount);
  channel2 = std::clamp(channel2, int32_t(1), calcchannelcount);
  operation = std::clamp(operation, int32_t(1), calcoperationcount);
  const int32_t w = src.width, h = src.height;
  const std::string name = src.name;
  const int32_t id = CreateUntitledImage(w, h, colormodergb, float(RoundFloat(src.resolutionx)));
  if (id == 0) return 0;
  timage& img = images[id];
  SetRecordName(img.name, sizeof img.name, name + "-" + operationnames[operation - 1]);
  std::vector<uint8_t> a(size_t(w) * 4), b(size_t(w) * 4), out(size_t(w) * 4);
  ProgressStart(r_calc_s1);
  for (int32_t y = 0; y < h; ++y) {
    ProgressUpdate(y, h - 1);
    // The range here is in pixels, up to w - 1, while MemoryRowWrite below takes bytes, up to w *
    // 4 - 1.
    LayerPixelRowGet(image, layer1, 0, y, w - 1, a.data());
    LayerPixelRowGet(image, layer2, 0, y, w - 1, b.data());
    for (size_t x = 0; x < size_t(w); ++x) {
      const uint8_t v =
          CalcValue(operation, CalcChannel(&a[x * 4], channel1), CalcChannel(&b[x * 4], channel2));
      out[x * 4] = out[x * 4 + 1] = out[x * 4 + 2] = v;
      // Zero transparency: the result is opaque even where the sources are not.
      out[x * 4 + 3] = 0;
    }
    MemoryRowWrite(0, y, w * 4 - 1, Layer(img, 1).pixels, out.data());
  }
  RefreshStatusBar();
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
  InvalidateImage(id);
  if (img.window >= 1 && img.window <= maxwindows && windows[img.window].inuse)
    RestoreWindow(img.window);
  waitwhilerender(id);
  return id;
}

void ImageCalcOK() {
  // The choices are taken out of the shared record first, so the calculation runs on its own copy
  // once the dialog is closed.
  const timagecalc c = imagecalc;
  CloseImageCalc();
  ImageCalculation(c.image, c.layer1, c.channel1, c.layer2, c.channel2, c.operation);
}

void image_calc(int32_t image) {
  // There is a single record for the dialog, so a second one cannot open over it.
  if (imagecalc.window || !HasImage(image)) return;
  imagecalc = timagecalc{};
  imagecalc.image = image;
  timage& img = images[image];
  std::vector<std::string> layers;
  for (int32_t k = 1; k <= img.layercount; ++k) layers.push_back(Layer(img, k).name);
  imagecalc.layer1 = imagecalc.layer2 = std::clamp(img.currentlayer, int32_t(1), img.layercount);
  imagecalc.layermenu = MenuOf(layers);
  imagecalc.channelmenu = MenuOf({std::begin(channelnames), std::end(channelnames)});
  imagecalc.operationmenu = MenuOf({std::begin(operationnames), std::end(operationnames)});
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(320, 200, x1, y1, x2, y2);
  imagecalc.window = OpenWindow(x1, y1, x2, y2, "Image calculations", wfmodal | wfclose);
  // The menus already exist at this point and have to be freed although no window came up.
  if (!imagecalc.window) {
    CloseImageCalc();
    return;
  }
  windows[imagecalc.window].closeproc = CloseImageCalc;
  BeginControls();
  AddProcButton(250, 5, 307, 22, "OK", ImageCalcOK, 0);
  AddProcButton(250, 25, 307, 42, "Cancel", CloseImageCalc, 0);
  // The option lists store the chosen 1-based position through these pointers, which is why menu
  // order must equal layer, channel and operation numbers.
  int32_t* vars[2][2] = {{&imagecalc.layer1, &imagecalc.channel1},
                         {&imagecalc.layer2, &imagecalc.channel2}};
  for (int32_t s = 0; s < 2; ++s) {
    const int32_t top = s == 0 ? 2 : 67;
    AddGroupFrame(5, top, 243, top + 63, s == 0 ? "Source 1" : "Source 2");
    AddLabel(70, top + 12, "Layer:", 0, labelright);
    AddOptionList(75, top + 8, 235, top + 25, imagecalc.layermenu, vars[s][0]);
    AddLabel(70, top + 32, "Channel:", 0, labelright);
    AddOptionList(75, top + 28, 235, top + 45, imagecalc.channelmenu, vars[s][1]);
  }
  AddGroupFrame(5, 132, 243, 160, "");
  AddLabel(70, 142, "Blending:", 0, labelright);
  AddOptionList(75, 138, 235, 155, imagecalc.operationmenu, &imagecalc.operation);
  EndControls(imagecalc.window);
  RestoreWindow(imagecalc.window);
  DrawWindow(imagecalc.window);
  if (imagecalcloophook) {
    imagecalcloophook(imagecalc.window);
    return;
  }
  RunModalLoop(
      imagecalc.window, [](int32_t, int32_t&, void*) { return imagecalc.window == 0; }, nullptr,
      nullptr);
  // Covers a loop that ended for another reason than the dialog being closed.
  if (imagecalc.window) CloseImageCalc();
}

void ImageCalcUnitInit() { RegisterCommands(imagecalccommands); }

}  // namespace tobra
