/*
 * Builds the web tools window and keeps its fields in step with the active image. The controls are
 * bound to global variables, and a draw procedure on the tabs carries the values: when another
 * image, slice or map comes up it loads the fields, otherwise it writes them back. That order
 * matters, since writing first would put the former item's values into the new one. The tabs
 * remember what they last showed to tell the two cases apart. The format also decides which option
 * rows appear and how high the window must be.
 */
#include "exchange/webtools.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "exchange/mapproperties.h"
#include "exchange/optimize.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/layers.h"
#include "panels/panelwindows.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_style.h"
#include "plugins/registry.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/params.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "tools/proc3.h"
#include "tools/slices.h"

namespace tobra {

int32_t WebToolsWindow = 0;
tshortstring WebSliceName, WebSliceUrl, WebSliceTarget, WebSliceAlt;
int32_t WebSliceType = 1;
tshortstring WebMapName, WebMapUrl, WebMapTarget;
int32_t WebMapShape = 0;
tshortstring WebColorsField;
int32_t WebColorsChoice = 1;
int32_t WebTableScroll = 0, WebTableScrollMax = 0, WebTableNotSafe = 0, WebTableSafeCount = 0;

namespace {

// The size of the window's inside without its frame. FitWebToolsHeight adds the frame and the
// extra rows of the chosen format to the height.
constexpr int32_t webtoolswidth = 201;
constexpr int32_t webtoolsheight = 173;
// Right presses reach the window too: the colour table's swatch menu.
constexpr int32_t webtoolsflags =
    wfclose | wfresizable | wfminimise | wftoplayer | wfgrip | wfclickthrough;

// Holds one item per entry of WebExportFormatList, in the same order, so the chosen item's number
// is the format. It is freed when the window closes and before it is built again.
tmenu* formatmenu = nullptr;
// What the tabs last showed: the image of the Optimize tab, the image and
// slice of the Slice tab, the image and map of the Map tab, the format the
// height was fitted to.
int32_t optimizeimage = -1;
int32_t sliceimage = 0, sliceshown = 0;
// The Slice tab's fields are shown (1) while the image has a slice.
int32_t slicepage = 0;
int32_t mapimage = 0, mapshown = 0;
int32_t fittedformat = -1;
// The page of the colour count: the format times 2 plus the form.
int32_t colorspage = 0;

bool Open(int32_t window) { return window >= 1 && window <= maxwindows && windows[window].inuse; }

std::string Short(const tshortstring& s) { return ShortString(s); }

// Copies by the length byte and not up to a zero, because some records hold raw bytes: a slice
// colour with a component of 0 would otherwise be cut short.
std::string Record(const tstring255& s) {
  return std::string(s.text, std::min<size_t>(s.length, 255));
}
// Longer text is cut to 255 bytes, the most the length byte can hold. Bytes behind the new length
// keep their old content, so readers must go by the length.
void SetRecord(tstring255& s, std::string_view text) {
  s.length = uint8_t(std::min<size_t>(text.size(), 255));
  std::memcpy(s.text, text.data(), s.length);
}

void QueueDocument(int32_t image) {
  const int32_t w = images[image].window;
  if (Open(w)) DrawWindow(w);
}

// Formats count from 1 and the list from 0. The result points into WebExportFormatList itself, so
// it holds only while that list is not resized, and null means there is no such format.
const twebfilter* FormatEntry(int32_t format) {
  if (format < 1 || size_t(format) > WebExportFormatList.size()) return nullptr;
  return &WebExportFormatList[size_t(format - 1)];
}

// Values from the configuration, files and slices: within the lists before
// the window binds them.
void ClampWindowSettings() {
  if (WebFormat < 1 || size_t(WebFormat) > WebExportFormatList.size())
    WebFormat = WebExportFormatList.empty() ? 0 : 1;
  // The palette kinds 2 and 8 and the dither method 2 lie inside the ranges but are not accepted
  // here, so they fall back to the defaults like a value out of range.
  if (WebPalette < 1 || WebPalette > 9 || WebPalette == 2 || WebPalette == 8) WebPalette = 1;
  if (WebDither < 1 || WebDither > 5 || WebDither == 2) WebDither = 5;
  WebTransparency = std::clamp(WebTransparency, 1, 3);
  WebDitherAmount = std::clamp(WebDitherAmount, 0, 1000);
  for (int32_t& c : WebMatte) c = std::clamp(c, 0, 255);
  // atoi gives 0 for text that is no number, so an empty or damaged setting ends up as "256" just
  // like 1 or 300 does.
  const int32_t colors = std::atoi(WebColors.c_str());
  if (colors < 2 || colors > 256) WebColors = "256";
  SetShortString(WebColorsField, WebColors);
}

// The colour count field into the setting a new slice takes (the other
// controls are bound to their settings): an image without slices gets its
// first one at Optimize with what the window shows.
void StoreWindowColors() {
  const std::string field = Short(WebColorsField);
  const int32_t colors = std::atoi(field.c_str());
  // A count out of range leaves the setting alone. While someone types "128" the field passes
  // through "1", which must not replace the last usable count.
  if (colors >= 2 && colors <= 256) WebColors = std::to_string(colors);
}

// The window's values into the active slice (the Optimize tab's store).
void StoreIntoSlice(int32_t image) {
  StoreWindowColors();
  timage& img = images[image];
  // Without a current slice the work ends here, but the colour count has already been kept by
  // StoreWindowColors for the slice still to come.
  if (img.currentslice < 1 || img.currentslice > img.slicecount || !img.slices) return;
  const twebfilter* f = FormatEntry(WebFormat);
  if (!f) return;
  tslice& s = img.slices[img.currentslice - 1];
  toptimizesettings& o = s.settings;
  o.webformat = WebFormat;
  o.dithermethod = WebDither;
  o.palettekind = WebPalette;
  // This is looser than StoreWindowColors: an empty field is stored as 0 and "300" as 256, while
  // WebColors keeps its last usable count in both cases.
  o.colors = std::clamp(std::atoi(Short(WebColorsField).c_str()), 0, 256);
  o.transparency = WebTransparency;
  o.ditheramount = std::clamp(WebDitherAmount, 0, 1000);
  // Packs red, green and blue into one number with red highest: 255, 128, 0 becomes 0xFF8000. The
  // masks keep a component from spilling into its neighbour.
  o.mattecolor = (WebMatte[0] & 255) << 16 | (WebMatte[1] & 255) << 8 | (WebMatte[2] & 255);
  MakeSliceFileName(image, img.currentslice, WebFormat);
  if (f->params && f->paramcount > 0) {
    // Every redraw stores: only a change is copied (and logged).
    const int32_t count = std::min(f->paramcount, paramstorerecords);
    // The stored copy matches if the number of items, their kinds, their value counts and the
    // bytes of the values all agree. Items without values compare as equal by kind alone. The
    // counts are capped at the store's limits first, since a longer list would otherwise differ
    // from its shortened copy at every redraw.
    bool same = o.params && o.paramcount == count;
    for (int32_t i = 0; same && i < count; ++i) {
      const tparameter &a = f->params[i], &b = o.params[i];
      const int32_t values = a.values ? std::min(a.count, paramstorevalues) : 0;
      same = a.kind == b.kind && b.count == values &&
             (values == 0 ||
              (b.values && std::memcmp(a.values, b.values, size_t(values) * sizeof(tvalue)) == 0));
    }
    if (!same) ParametersSave(f->params, f->paramcount, o.params, "web tools");
    o.paramcount = count;
  } else {
    o.paramcount = 0;
  }
}

// The slice's settings loaded into the window (SelectSlice's hook): its
// option values into its format's list, the colour count into the field.
void LoadSlice(int32_t image, int32_t slice, bool update) {
  if (image < 1 || image > maximages || !images[image].inuse) return;
  timage& img = images[image];
  if (slice < 1 || slice > img.slicecount || !img.slices) return;
  const toptimizesettings& o = img.slices[slice - 1].settings;
  ClampWindowSettings();
  if (const twebfilter* f = FormatEntry(WebFormat);
      f && o.params && o.paramcount > 0 && f->params) {
    twebfilter& target = WebExportFormatList[size_t(WebFormat - 1)];
    // The slice may have been stored with another number of items than the format has now, so the
    // smallest count bounds both arrays.
    const int32_t count = std::min({o.paramcount, f->paramcount, paramstorerecords});
    // Only the values: the format's own item kinds and menus stay.
    for (int32_t i = 0; i < count; ++i) {
      tparameter& d = target.params[i];
      const tparameter& src = o.params[i];
      // An item whose kind differs belongs to another option layout, and its number would mean
      // something else here, so the format keeps its own value.
      if (d.kind != src.kind || !d.values || !src.values) continue;
      // The first value is the setting itself. The ones behind it are a meter's limits or a menu's
      // pointer, which must stay the format's own; a radio item also carries its third value over.
      d.values[0] = src.values[0];
      if (d.kind == paramkindradio && d.count >= 3 && src.count >= 3) d.values[2] = src.values[2];
    }
  }
  if (update) FitWebToolsHeight();
  if (Open(WebToolsWindow)) DrawWindow(WebToolsWindow);
}

void OptimizeClicked() {
  const int32_t image = WebActiveImage();
  if (image == 0) return;
  // The fields go into the settings and the slice before the optimiser runs, so a click uses what
  // the window shows even if no redraw came in between.
  StoreWindowColors();
  StoreIntoSlice(image);
  OptimizeImage(image);
  if (Open(WebToolsWindow)) DrawWindow(WebToolsWindow);
}

void MapPropertiesClicked() { image_map_properties(); }

void SlicePropertiesState(int32_t& flags) {
  const int32_t image = WebActiveImage();
  const bool shown = image != 0 && images[image].slicecount > 0 && images[image].slices;
  flags = shown ? flags & ~controldisabled : flags | controldisabled;
}

void SliceFields(int32_t y0) {
  static constexpr const char* labels[] = {"Name:", "URL:", "Target:", "Type:", "Color:", "Alt:"};
  // Rows are 20 apart and the text sits 4 below the top of its field: with y0 at 24 the sixth
  // label lands at 128, beside the field that starts at 124. Moving a row means changing both
  // places.
  for (int32_t i = 0; i < 6; ++i)
    AddLabel(50, y0 + 20 * i + 4, TranslateMessage(labels[i]), Window_TextColor, labelright);
}

void MapFields(int32_t y0) {
  static constexpr const char* labels[] = {"Name:", "URL:", "Target:"};
  for (int32_t i = 0; i < 3; ++i)
    AddLabel(50, y0 + 20 * i + 4, TranslateMessage(labels[i]), Window_TextColor, labelright);
  AddEditField(55, y0, 192, y0 + 17, &WebMapName, editshortstring);
  AddEditField(55, y0 + 20, 192, y0 + 37, &WebMapUrl, editshortstring);
  AddComboField(55, y0 + 40, 192, y0 + 57, HtmlTargetMenu, &WebMapTarget, combostring);
}

void BuildWindow(bool startup) {
  // There is one web tools window at most, since its controls are bound to single global
  // variables. Asking again just brings a collapsed one back.
  if (Open(WebToolsWindow)) {
    if (windows[WebToolsWindow].collapsed) MinimizeWindow(WebToolsWindow);
    return;
  }
  int32_t x1, y1, x2, y2;
  PanelRect(wmOptimizeWindow, webtoolswidth, webtoolsheight + 1, true, x1, y1, x2, y2);
  FreeMenu(formatmenu);
  NewMenu();
  for (const twebfilter& f : WebExportFormatList) AddMenuItem(f.label, 0);
  formatmenu = CurrentMenu();
  WebToolsWindow = OpenWindow(x1, y1, x2, y2, "Web tools", webtoolsflags);
  // If no window could be opened, nothing is remembered or bound. The menu made above stays in
  // formatmenu until the next build frees it.
  if (WebToolsWindow == 0) return;
  Remember(wmOptimizeWindow, WebToolsWindow, startup);
  FixSizes(WebToolsWindow, webtoolswidth, webtoolsheight, true);
  windows[WebToolsWindow].closeproc = CloseWebToolsWindow;
  windows[WebToolsWindow].keyproc = WebToolsWheel;
  // No image has the number -1, so the first draw of the Optimize tab loads the slice instead of
  // storing the window's values over it. The same value in fittedformat makes the height count as
  // not yet fitted.
  optimizeimage = -1;
  fittedformat = -1;
  if (WebToolsTab < 1 || WebToolsTab > 4) WebToolsTab = 1;
  ClampWindowSettings();

  BeginControls();
  AddTab(TranslateMessage("Optimize"), &WebToolsTab);
  AddDrawArea(0, 0, -1, -1, SyncOptimizeTab);
  AddOptionList(3, 21, 95, 38, formatmenu, &WebFormat);
  AddButton(100, 21, -55, 38, TranslateMessage("Preset"), controldisabled);
  AddButton(-50, 21, 192, 38, TranslateMessage("Options"), controldisabled);
  AddSeparator(0, -1, 41);
  for (size_t i = 0; i < WebExportFormatList.size(); ++i) {
    const twebfilter& f = WebExportFormatList[i];
    const int32_t format = int32_t(i) + 1;
    // The pages of all formats are built at once, and the toolkit shows the one whose number
    // equals WebFormat. Choosing another format therefore needs no new control list, just a new
    // height.
    BeginSubPage(0, 0, 0, 0, "", format, &WebFormat, pagenoframe);
    int32_t rows = 45;
    // Formats with 8 bits get the palette, dithering and transparency rows, those with 1 bit the
    // dithering row alone, and others none. The options then start at 113, 69 or 45, which
    // FormatExtraHeight repeats and must match.
    if (f.depth == 8 || f.depth == 1) {
      int32_t y = 45;
      if (f.depth == 8) {
        AddOptionList(3, 45, 95, 62, WebPaletteMenu, &WebPalette);
        AddHint(3, 45, 95, 62, TranslateMessage("Indexed palette to be used with optimized image"));
        AddColorButton(100, 45, 130, 62, nullptr, 0, &WebMatte[0], &WebMatte[1], &WebMatte[2], 0);
        AddHint(100, 45, 130, 62, TranslateMessage("Matte color used with transparency"));
        AddSeparator(0, -1, 66);
        y = 69;
      }
      AddOptionList(3, y, 95, y + 17, WebDitherMenu, &WebDither);
      AddHint(3, y, 95, y + 17, TranslateMessage("Dithering method in optimization"));
      AddIntField(100, y, 135, y + 17, &WebDitherAmount, 0, 1000, 0);
      AddHint(100, y, 135, y + 17, TranslateMessage("Dithering amount in percent"));
      AddDrawArea(140, y, 192, y + 17, UpdateColorCountControl);
      // Sub-pages do not nest: the two forms of the count are pages of
      // their own, keyed by the format and the form, between two halves of
      // the format's page.
      EndSubPage();
      // The keys of two formats cannot meet: format 3 uses 6 and 7, format 4 uses 8 and 9. The
      // smallest key is 2, so a colorspage of 0 hides all of these fields.
      BeginSubPage(0, 0, 0, 0, "", format * 2, &colorspage, pagenoframe);
      AddEditField(140, y, 192, y + 17, &WebColorsField, editshortstring | controldisabled);
      EndSubPage();
      BeginSubPage(0, 0, 0, 0, "", format * 2 + 1, &colorspage, pagenoframe);
      AddComboField(140, y, 192, y + 17, WebColorCountMenu, &WebColorsField, combostring);
      EndSubPage();
      BeginSubPage(0, 0, 0, 0, "", format, &WebFormat, pagenoframe);
      AddHint(140, y, 192, y + 17, TranslateMessage("Maximum amount of colors in palette"));
      AddSeparator(0, -1, y + 21);
      rows = y + 24;
      if (f.depth == 8) {
        // The small font: in the window's own it was cut to "Transpare...".
        AddLabel(74, 98, TranslateMessage("Transparency:"), Window_TextColor,
                 labelright | labelfont6);
        AddOptionList(78, 93, 192, 110, WebTransparencyMenu, &WebTransparency);
        AddHint(78, 93, 192, 110, TranslateMessage("Way of handling transparent areas"));
        rows = 113;
      }
    }
    BuildFormatOptionRows(format, rows);
    EndSubPage();
  }
  AddSeparator(0, -1, -24);
  AddCheckBox(3, -17, &WebAutoUpdate, TranslateMessage("Auto update on change"), checkfont6);
  AddProcButton(135, -20, 192, -3, TranslateMessage("Optimize"), OptimizeClicked, 0);

  AddTab(TranslateMessage("Color table"), &WebToolsTab);
  AddDrawArea(2, 21, -17, -26, update_colortable);
  AddClickArea(2, 21, -17, -26, ColorTableClick);
  AddScrollBar(-16, 21, -3, -26, &WebTableScroll, 0, &WebTableScrollMax);
  AddSeparator(0, -1, -24);
  AddHint(-17, -18, -3, -3, TranslateMessage("Make selected palette color transparent"));
  // The web safe button belongs to a page of its own, so it appears when WebTableNotSafe is 1 and
  // goes away without the window being built again.
  BeginSubPage(0, 0, 0, 0, "", 1, &WebTableNotSafe, pagenoframe);
  AddClickArea(2, -20, 19, -3, [](int32_t, int32_t) { ShiftToWebSafe(); });
  AddHint(2, -20, 19, -3, TranslateMessage("Not all colors are web safe, click to shift them"));
  EndSubPage();

  AddTab(TranslateMessage("Slice"), &WebToolsTab);
  AddDrawArea(0, 0, -1, -1, SyncSliceTab);
  BeginSubPage(0, 0, 0, 0, "", 1, &slicepage, pagenoframe);
  SliceFields(24);
  AddEditField(55, 24, 192, 41, &WebSliceName, editshortstring);
  AddEditField(55, 44, 192, 61, &WebSliceUrl, editshortstring);
  AddComboField(55, 64, 192, 81, HtmlTargetMenu, &WebSliceTarget, combostring);
  AddOptionList(55, 84, 192, 101, SliceTypeMenu, &WebSliceType);
  AddColorButton(55, 104, 192, 121, nullptr, 0, &WebSliceColor[0], &WebSliceColor[1],
                 &WebSliceColor[2], 0);
  AddEditField(55, 124, 192, 141, &WebSliceAlt, editshortstring);
  AddHint(55, 124, 192, 141, TranslateMessage("Alternate text of the slice's image on the page"));
  EndSubPage();
  AddSeparator(0, -1, -24);
  AddButton(3, -20, 70, -3, TranslateMessage("Rollover"), controldisabled);
  AddHint(3, -20, 70, -3,
          TranslateMessage("This feature will let you add JavaScript rollovers to your image"));
  AddStateButton(
      125, -20, 192, -3, TranslateMessage("Properties"), [] {}, SlicePropertiesState);
  AddHint(125, -20, 192, -3,
          TranslateMessage("Here you can change additional properties of slice"));

  AddTab(TranslateMessage("Map"), &WebToolsTab);
  AddDrawArea(0, 0, -1, -1, SyncMapTab);
  static constexpr const char* shapes[] = {"Rectangle", "Circle", "Polygon"};
  // The three pages differ in their heading alone. Their fields are bound to the same strings, so
  // a change of shape keeps the texts, and a WebMapShape of 0 shows no page.
  for (int32_t k = 1; k <= 3; ++k) {
    BeginSubPage(0, 0, 0, 0, "", k, &WebMapShape, pagenoframe);
    AddLabel(3, 26, TranslateMessage(shapes[k - 1]), Window_TextColor, labelbold);
    MapFields(42);
    EndSubPage();
  }
  AddSeparator(0, -1, -24);
  AddStateButton(125, -20, 192, -3, TranslateMessage("Properties"), MapPropertiesClicked,
                 MapPropertiesState);
  AddHint(125, -20, 192, -3,
          TranslateMessage("Here you can change additional properties of map entry"));
  EndControls(WebToolsWindow);
  DrawWindowBuffered(WebToolsWindow);
  FitWebToolsHeight();
}

const tcommand webtoolscommands[] = {
    {"process_parameters", [](int32_t) { process_parameters(); }, nullptr},
    {"ToggleWebTools",
     [](int32_t) {
       // Unlike process_parameters, which leaves an open window open, this command closes it.
       if (Open(WebToolsWindow)) CloseWebToolsWindow();
       else process_parameters();
     },
     nullptr},
};

}  // namespace

int32_t WebActiveImage() {
  // The hook may not be set yet, and the number it gives may belong to an image closed since. Both
  // cases become 0, so callers need to test for 0 alone before they index images.
  const int32_t image = layersactiveimagehook ? layersactiveimagehook() : 0;
  return image >= 1 && image <= maximages && images[image].inuse ? image : 0;
}

void process_parameters() { BuildWindow(false); }
void ReopenWebToolsWindow() { BuildWindow(true); }

// This is also the window's closeproc, so closing it by its own button and by the ToggleWebTools
// command takes the same path.
void CloseWebToolsWindow() {
  Forget(wmOptimizeWindow, WebToolsWindow);
  FreeMenu(formatmenu);
}

// Adds up the rows exactly as BuildFormatOptionRows places them, so a change to one must be made
// in the other. The basic window has room down to 125: an 8 bit format with two meters ends at 113
// + 40 = 153 and needs 28 more.
int32_t FormatExtraHeight(int32_t format) {
  const twebfilter* f = FormatEntry(format);
  if (!f) return 0;
  int32_t y = f->depth == 8 ? 113 : f->depth == 1 ? 69 : 45;
  int32_t previous = -1;
  for (int32_t i = 0; i < f->paramcount && f->params; ++i) {
    const int32_t kind = f->params[i].kind;
    // A radio button or check box right below one of its own kind moves up by 5. Three check boxes
    // in a row take 20 + 15 + 15 = 50.
    if ((kind == paramkindradio || kind == paramkindcheckbox) && kind == previous) y -= 5;
    y += 20;
    previous = kind;
  }
  return std::max(0, y - 125);
}

int32_t BuildFormatOptionRows(int32_t format, int32_t y) {
  const twebfilter* f = FormatEntry(format);
  if (!f) return 0;
  const int32_t start = y;
  debuglog("BuildFormatOptionRows " + f->label + ", " + std::to_string(f->paramcount) + " items");
  int32_t previous = -1;
  for (int32_t i = 0; i < f->paramcount && f->params; ++i) {
    tparameter& p = f->params[i];
    if ((p.kind == paramkindradio || p.kind == paramkindcheckbox) && p.kind == previous) y -= 5;
    previous = p.kind;
    const std::string caption(p.caption.text, std::min<size_t>(p.caption.length, 31));
    debuglog(" " + std::to_string(p.kind) + " \"" + caption + "\"");
    // The control is bound straight to the format's own value, so an edit changes
    // WebExportFormatList at once and StoreIntoSlice later copies it to the slice. The list must
    // not be resized while the window is open.
    int32_t* value = p.values && p.count >= 1 ? &p.values[0].i : nullptr;
    switch (p.kind) {
      case paramkindmeter:
        // A meter needs its value and both limits, as a menu needs its value and the menu pointer.
        // An incomplete item gets no control.
        if (!value || p.count < 3) break;
        AddLabel(52, y + 4, caption, Window_TextColor, labelright);
        AddIntSlider(60, 149, y + 6, value, p.values[1].i, p.values[2].i);
        AddIntField(157, y, 192, y + 17, value, p.values[1].i, p.values[2].i, 0);
        break;
      case paramkindmenu:
        if (!value || p.count < 2 || !p.values[1].p) break;
        AddLabel(52, y + 4, caption, Window_TextColor, labelright);
        AddOptionList(57, y, 192, y + 17, p.values[1].p, value);
        break;
      case paramkindcheckbox:
        if (!value) break;
        // The small font, as the window's own check box: in the large one
        // "Optimize Huffman table" ran past the window's edge.
        AddCheckBox(57, y + 4, value, caption, checkfont6);
        break;
      default: break;
    }
    // The row is counted even when no control was made for it, because FormatExtraHeight counts by
    // items and does not look at their values.
    y += 20;
  }
  const int32_t extra = std::max(0, y - 125);
  debuglog(" rows end at " + std::to_string(y) + " from " + std::to_string(start) + ", " +
           std::to_string(y - start) + ", extra " + std::to_string(extra));
  return extra;
}

void FitWebToolsHeight() {
  if (!Open(WebToolsWindow)) return;
  twinrecord& w = windows[WebToolsWindow];
  const trect c = ClientRect(WebToolsWindow);
  // The difference between the outer and the inner height is what the frame and title take up. It
  // is measured here, so the sum below works in outer sizes.
  const int32_t frame = (w.y2 - w.y1) - (c.y2 - c.y1);
  const int32_t needed = webtoolsheight + FormatExtraHeight(WebFormat) + frame;
  // Noted before the redraw, since SyncOptimizeTab fits again whenever this differs from
  // WebFormat, and each redraw would otherwise ask for another.
  fittedformat = WebFormat;
  if (w.minheight < needed) {
    w.minheight = needed;
    // Only a window that is too low grows; one already dragged taller keeps its height and just
    // gets the new minimum.
    if (w.y2 - w.y1 < needed) w.y2 = w.y1 + needed;
    DrawWindow(WebToolsWindow);
  } else if (w.minheight > needed) {
    // Going back to a format with fewer rows sets the window to exactly the needed height. The old
    // rectangle is kept because the strip below the new edge must be redrawn too.
    const trect before{w.x1, w.y1, w.x2, w.y2};
    w.minheight = needed;
    w.y2 = w.y1 + needed;
    RedrawRect(before.x1, before.y1, before.x2, before.y2);
  }
}

void SyncOptimizeTab(int32_t, int32_t, int32_t, int32_t) {
  // The format list writes WebFormat directly and calls nothing, so the draw that follows is where
  // a new choice is noticed.
  if (WebFormat != fittedformat) FitWebToolsHeight();
  // A format without a colour count shows neither of its fields: the page
  // of the last indexed format would show through its own rows.
  if (const twebfilter* f = FormatEntry(WebFormat); !f || (f->depth != 8 && f->depth != 1))
    colorspage = 0;
  StoreWindowColors();
  const int32_t image = WebActiveImage();
  if (image == 0 || WebExportFormatList.empty() || WebFormat < 1) return;
  timage& img = images[image];
  if (img.slicecount <= 0 || !img.slices) return;
  if (img.currentslice < 1 || img.currentslice > img.slicecount) return;
  if (image != optimizeimage) {
    // Another image: its slice comes into the window, nothing goes out.
    optimizeimage = image;
    // SelectSlice reaches LoadSlice through its hook, which draws the window again. That later
    // draw finds the same image and goes on to store.
    SelectSlice(image, img.currentslice, false);
    return;
  }
  StoreIntoSlice(image);
  QueueDocument(image);
}

void UpdateColorCountControl(int32_t, int32_t, int32_t, int32_t) {
  const twebfilter* f = FormatEntry(WebFormat);
  if (f && f->depth == 1) {
    // One bit leaves no choice of palette, so the palette is forced to black and white and the
    // count to a fixed 2 in the disabled field.
    WebPalette = paletteblackwhite;
    WebColorsChoice = 0;
    SetShortString(WebColorsField, "2");
    colorspage = WebFormat * 2;
    return;
  }
  switch (WebPalette) {
    case paletteblackwhite: WebColorsChoice = 0, SetShortString(WebColorsField, "2"); break;
    case palettevga: WebColorsChoice = 0, SetShortString(WebColorsField, "16"); break;
    case palettewebsafe: WebColorsChoice = 0, SetShortString(WebColorsField, "216"); break;
    case palettesystem: WebColorsChoice = 0, SetShortString(WebColorsField, "256"); break;
    // The size of a custom palette is known to the slice alone, so the count is read from there.
    // Without a slice the field stays empty.
    case palettekindcustom: {
      WebColorsChoice = 0;
      const int32_t image = WebActiveImage();
      const timage* img = image ? &images[image] : nullptr;
      if (img && img->slicecount > 0 && img->slices && img->currentslice >= 1 &&
          img->currentslice <= img->slicecount)
        SetShortString(WebColorsField,
                       std::to_string(img->slices[img->currentslice - 1].settings.colors));
      else SetShortString(WebColorsField, "");
      break;
    }
    // The other palettes leave the count to the user: the combo is shown and the text in the field
    // is not touched.
    default: WebColorsChoice = 1;
  }
  // For format 3 this gives 6 for the disabled field and 7 for the combo, the keys BuildWindow
  // gave the two pages.
  colorspage = WebFormat * 2 + WebColorsChoice;
}

void SyncSliceTab(int32_t, int32_t, int32_t, int32_t) {
  const int32_t image = WebActiveImage();
  slicepage = 0;
  if (image == 0 || images[image].slicecount <= 0 || !images[image].slices) {
    // Forgetting the slice makes the next one load afresh, even if it has the same image and
    // number as before.
    sliceshown = 0;
    sliceimage = 0;
    return;
  }
  timage& img = images[image];
  // An image with slices but none current shows its first one: 0 becomes 1, and a number past the
  // end becomes the last.
  const int32_t n = std::clamp(img.currentslice, 1, img.slicecount);
  tslice& s = img.slices[n - 1];
  // The first five records are name, URL, target, type and colour. A slice without them keeps the
  // page hidden, and the alternate text is optional and checked on its own.
  if (!s.texts || s.textcount < 5) return;
  slicepage = 1;
  if (image != sliceimage || n != sliceshown) {
    SetShortString(WebSliceName, Record(s.texts[0]));
    SetShortString(WebSliceUrl, Record(s.texts[1]));
    SetShortString(WebSliceTarget, Record(s.texts[2]));
    const std::string type = Record(s.texts[3]);
    // The type is stored as a byte of the value 1 to 3, not as a digit. An empty record counts as
    // 1.
    WebSliceType = std::clamp(type.empty() ? 1 : int32_t(uint8_t(type[0])), 1, 3);
    const std::string colour = Record(s.texts[4]);
    // The colour is three raw bytes in the order red, green, blue. A record of any other length
    // gives white.
    for (int32_t k = 0; k < 3; ++k)
      WebSliceColor[k] = colour.size() == 3 ? uint8_t(colour[size_t(k)]) : 255;
    SetShortString(WebSliceAlt,
                   s.textcount >= slicealttext ? Record(s.texts[slicealttext - 1]) : "");
  }
  sliceimage = image;
  sliceshown = n;
  SetRecord(s.texts[0], Short(WebSliceName));
  SetRecord(s.texts[1], Short(WebSliceUrl));
  SetRecord(s.texts[2], Short(WebSliceTarget));
  SetRecord(s.texts[3], std::string(1, char(std::clamp(WebSliceType, 1, 3))));
  const char colour[3] = {char(WebSliceColor[0] & 255), char(WebSliceColor[1] & 255),
                          char(WebSliceColor[2] & 255)};
  SetRecord(s.texts[4], std::string_view(colour, 3));
  if (s.textcount >= slicealttext) SetRecord(s.texts[slicealttext - 1], Short(WebSliceAlt));
  QueueDocument(image);
}

void SyncMapTab(int32_t, int32_t, int32_t, int32_t) {
  WebMapShape = 0;
  const int32_t image = WebActiveImage();
  if (image == 0 || !images[image].maps || images[image].mapcount <= 0) return;
  timage& img = images[image];
  const int32_t n = img.currentmap;
  const bool current = n >= 1 && n <= img.mapcount;
  if ((image != mapimage || n != mapshown) && current) {
    const tmap& m = img.maps[n - 1];
    auto text = [&](int32_t k) {
      // Each text is read if its own record exists, so a map with fewer properties shows empty
      // fields for the rest, while the store below asks for all three.
      return m.properties && m.propertycount > k ? Record(m.properties[k]) : std::string();
    };
    SetShortString(WebMapName, text(0));
    SetShortString(WebMapUrl, text(1));
    SetShortString(WebMapTarget, text(2));
  }
  // Noted even when no map is current, so going from map 2 to none and back to map 2 loads its
  // texts again.
  mapimage = image;
  mapshown = n;
  if (!current) return;
  tmap& m = img.maps[n - 1];
  WebMapShape = std::clamp(m.kind, 1, 3);
  if (m.properties && m.propertycount >= 3) {
    SetRecord(m.properties[0], Short(WebMapName));
    SetRecord(m.properties[1], Short(WebMapUrl));
    SetRecord(m.properties[2], Short(WebMapTarget));
  }
  QueueDocument(image);
}

void WebToolsWheel(int32_t window, int32_t key) {
  if (WebToolsTab == 2) {
    if (key == -2) WebTableScroll += 11;
    else if (key == -1) WebTableScroll -= 11;
  }
  // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow. A
  // scroll of 5 with a step of -11 ends at 0.
  WebTableScroll = std::clamp(WebTableScroll, 0, std::max(0, WebTableScrollMax));
  if (Open(window)) DrawWindow(window);
}

void WebToolsInit() {
  RegisterCommands(webtoolscommands);
  // From here on each SelectSlice that calls the hook also refreshes this window. LoadSlice copes
  // with a closed one, since it tests before drawing.
  selectslicehook = LoadSlice;
}

}  // namespace tobra
