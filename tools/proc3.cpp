/*
 * Builds the shared drop-down menus and sets the options that go with them. Menu fills a new menu
 * from a list of texts, Build puts it in place of the one a global pointer holds, and proc3_init
 * does this for each list before it assigns the settings. Several settings hold the number of a
 * menu item, so changing the order of a list also changes what a stored number selects.
 */
#include "tools/proc3.h"

#include <initializer_list>

#include "platform/core/os_text.h"
#include "system/config_keys.h"
#include "toolkit/menus.h"
#include "tools/toolicons.h"
#include "tools/toolsettings.h"

namespace tobra {

// These stay null until proc3_init has run.
tmenu* RGBChannelMenu = nullptr;
tmenu* CMYKChannelMenu = nullptr;
tmenu* LabChannelMenu = nullptr;
tmenu* GrayChannelMenu = nullptr;
tmenu* GradientCycleMenu = nullptr;
tmenu* SelectionModeMenu = nullptr;
tmenu* SelectionStyleMenu = nullptr;
tmenu* WebPaletteMenu = nullptr;
tmenu* WebDitherMenu = nullptr;
tmenu* WebColorCountMenu = nullptr;
tmenu* WebTransparencyMenu = nullptr;
tmenu* HtmlTargetMenu = nullptr;
tmenu* SliceTypeMenu = nullptr;
tmenu* SampleSizeMenu = nullptr;

int32_t HistogramChannel = 1, LiveEffectsPanel = 2, WebToolsTab = 1, WebDitherAmount = 100;
int32_t CurvesPoints[4][4] = {};
int32_t WebSliceColor[3] = {255, 255, 255};

namespace {

// A dash is a separator item; it keeps its place in the numbering.
tmenu* Menu(std::initializer_list<const char*> items) {
  // The items are added to the menu begun here and CurrentMenu hands it back, so no other menu may
  // be started in between.
  NewMenu();
  for (const char* item : items) {
    if (item[0] == '-' && item[1] == 0) AddMenuItem("", miseparator);
    else AddMenuItem(TranslateMessage(item), 0);
  }
  return CurrentMenu();
}

void Build(tmenu*& menu, std::initializer_list<const char*> items) {
  // Frees the menu of an earlier run, so that proc3_init can be called again without losing it.
  if (menu != nullptr) FreeMenu(menu);
  menu = Menu(items);
}

}  // namespace

void proc3_init() {
  Build(RGBChannelMenu, {"Luminance", "Red", "Green", "Blue"});
  Build(CMYKChannelMenu, {"Cyan", "Magenta", "Yellow", "Black"});
  Build(LabChannelMenu, {"Lightness", "a chrominance", "b chrominance"});
  Build(GrayChannelMenu, {"Grayscale"});
  Build(GradientCycleMenu, {"normal", "ping pong"});
  Build(SelectionModeMenu, {"create new", "add", "subtract", "invert"});
  for (int32_t i = 0; i < SelectionModeMenu->count; ++i) {
    SelectionModeMenu->items[size_t(i)].flags |= miicon;
    // The icons are taken in the order of the items, so the four that start at iconselectnew must
    // match this list.
    SelectionModeMenu->items[size_t(i)].icon = SmallIcon(iconselectnew + i);
  }
  Build(SelectionStyleMenu, {"normal", "constrain proportions", "fixed size"});
  Build(WebPaletteMenu, {"Auto", "-", "Black & White", "Grayscale", "Standard VGA", "Web safe",
                         "System", "-", "Custom..."});
  Build(WebDitherMenu, {"No dither", "-", "Random", "Ordered", "Diffusion"});
  Build(WebColorCountMenu, {"2", "4", "8", "16", "32", "64", "128", "256"});
  Build(WebTransparencyMenu, {"No transparency", "Transparent matte", "Transparent dither"});
  // The first item is empty: no target.
  NewMenu();
  AddMenuItem("", 0);
  // These are HTML keywords and must stay as they are, which is why they are added without the
  // translation that Build applies.
  for (const char* t : {"_top", "_self", "_parent", "_blank"}) AddMenuItem(t, 0);
  if (HtmlTargetMenu != nullptr) FreeMenu(HtmlTargetMenu);
  HtmlTargetMenu = CurrentMenu();
  Build(SliceTypeMenu, {"Image", "No image (HTML)", "Frame <iframe>"});
  Build(SampleSizeMenu, {"point sample", "3x3 average", "5x5 average", "7x7 average"});

  HistogramChannel = 1;
  SelectionStyle = 1;
  LiveEffectsPanel = 2;
  for (auto& curve : CurvesPoints) curve[0] = 64, curve[1] = 64, curve[2] = 192, curve[3] = 192;
  WebToolsTab = 1;
  WebFormat = 1;
  WebPalette = 1;
  // Separators count, so 5 is "Diffusion": "No dither" is 1, the dash 2, "Random" 3 and "Ordered"
  // 4.
  WebDither = 5;
  WebDitherAmount = 100;
  // This setting holds the text of the item, not its number.
  WebColors = "256";
  WebTransparency = 1;
  WebMatte[0] = WebMatte[1] = WebMatte[2] = 255;
  WebSliceColor[0] = WebSliceColor[1] = WebSliceColor[2] = 255;
  PickerSampleSize = 1;
}

}  // namespace tobra
