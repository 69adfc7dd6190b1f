/*
 * Runs the modal window in which the live effects of one layer are added, edited, reordered,
 * removed and saved as a layer style, and also applies saved styles to a layer. The state sits in
 * the global livewindow: widgets write into its page array, ApplyLiveEffectEdits moves the page
 * into the working set and from there into the selected effect, and the layer is rendered again
 * when something differs. A small preview image gets copies of the same effects. Opening saves an
 * undo state before touching the layer, so OK just keeps the result while Cancel undoes that step.
 */
#include "adjust/livewindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "adjust/adjust.h"
#include "adjust/adjustlayers.h"
#include "adjust/liveeffects.h"
#include "helpers/pixel_layouts.h"
#include "image/compositor.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/render.h"
#include "panels/colortabs.h"
#include "panels/layerwindow.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_startup.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/resources.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"
#include "tools/paintcolor.h"
#include "tools/previews.h"

namespace tobra {

// The position in this table is the list value used by the menu, the pages and listvalue, while
// the engine uses the kinds stored in it. The order must match listcaptions, and gradient overlay
// must stay at position 10, which listgradientoverlay names.
const int32_t livelistkinds[livelistcount + 1] = {
    fxnone,      fxambient,   fxbevel,        fxinnershadow,    fxcolornoise,      fxdropshadow,
    fxouterglow, fxinnerglow, fxcoloroverlay, fxpatternoverlay, fxgradientoverlay, fxstroke};

tliveeffectswindow livewindow;
// When set, this runs instead of the modal loop and receives the window number. If it returns with
// the window still open, liveeffects closes the window as OK would.
void (*liveeffectsloophook)(int32_t window) = nullptr;

namespace {

constexpr const char* r_proc3_style_s1 = "Failed to save style to %s";
constexpr const char* r_proc3_style_s2 = "Custom style with %s effects saved.";
constexpr const char* r_proc3_none = "Please select live effect above...";
constexpr const char* r_proc3_style_s3 =
    "Layer styles are not supported for this image color model.";

constexpr int32_t previewside = 64, previewmargin = 8, rowstep = 30, togglex = 156;
constexpr int32_t listgradientoverlay = 10;

const char* const listcaptions[livelistcount + 1] = {"",
                                                     "Ambient",
                                                     "Bevel and emboss",
                                                     "Inner shadow",
                                                     "Color noise",
                                                     "Drop shadow",
                                                     "Outer glow",
                                                     "Inner glow",
                                                     "Color overlay",
                                                     "Pattern overlay",
                                                     "Gradient overlay",
                                                     "Stroke"};

tliveeffectswindow& W() { return livewindow; }

// Image and layer are checked again on each call, so the helpers built on this get null, or a
// count of 0, once the image is gone or the layer number is out of range.
tlayer* WindowLayer() {
  const tliveeffectswindow& w = W();
  if (w.image < 1 || w.image > maximages || !images[w.image].inuse) return nullptr;
  if (w.layer < 1 || w.layer > images[w.image].layercount) return nullptr;
  return &Layer(images[w.image], w.layer);
}

int32_t EffectCount() {
  const tlayer* l = WindowLayer();
  return l != nullptr && l->effects != nullptr ? l->effectcount : 0;
}

// Effects are numbered from 1, so effect 1 is effects[0]. The pointer goes into the layer's array
// and must not be kept across a call that appends, removes or moves effects, because AppendNoKind
// may reallocate the array.
tliveeffect* Effect(int32_t n) {
  tlayer* l = WindowLayer();
  if (l == nullptr || l->effects == nullptr || n < 1 || n > l->effectcount) return nullptr;
  return &l->effects[n - 1];
}

// Returns a copy, so callers can compare or keep the values while the effect's own block is freed
// or resized. A missing block or a count of 0 gives an empty vector.
std::vector<int32_t> ParamsOf(const tliveeffect& e) {
  if (e.parameters == nullptr || e.parametercount <= 0) return {};
  const int32_t* p = static_cast<const int32_t*>(e.parameters);
  return std::vector<int32_t>(p, p + e.parametercount);
}

// The page's widgets show the first parameters of the working set.
void RefreshPage() {
  // Slots beyond the working set become 0, so a shorter parameter list leaves no values of the
  // previous effect in the widgets.
  tliveeffectswindow& w = W();
  for (int32_t i = 0; i < livepageparams; ++i)
    w.page[i] = i < int32_t(w.working.size()) ? w.working[size_t(i)] : 0;
}

void TakePage() {
  // The reverse of RefreshPage. Only the overlap is copied: parameters past livepageparams keep
  // their stored values, and page slots past the end of the working set are ignored, so the set
  // never changes its length here.
  tliveeffectswindow& w = W();
  const int32_t n = std::min(livepageparams, int32_t(w.working.size()));
  for (int32_t i = 0; i < n; ++i) w.working[size_t(i)] = w.page[i];
}

void LoadWorking(const tliveeffect& e) {
  W().working = ParamsOf(e);
  RefreshPage();
}

// The list value shown for an effect: kinds the window does not list
// (adjustments of a file, unknown kinds) show the empty page, so that no
// widget of another kind's page edits their values.
int32_t ShownListValue(int32_t kind) { return std::max(0, LiveListValue(kind)); }

void Redraw() {
  if (W().window != 0) DrawWindow(W().window);
}

void InvalidateRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  InvalidateImageArea(W().image, x1, y1, x2, y2, 512);
}

// Copies the working parameters into the selected effect and renders the
// reach before and after.
void StoreWorking(int32_t effect) {
  tliveeffectswindow& w = W();
  tliveeffect* e = Effect(effect);
  if (e == nullptr) return;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // The reach has to be read before the parameters change. If a shadow gets smaller, the area it
  // used to cover must still be rendered again, and after the copy that area could no longer be
  // worked out.
  LiveEffectsReach(w.image, w.layer, x1, y1, x2, y2);
  // The block is replaced only when the number of parameters differs, which happens after a change
  // of kind. Otherwise the values are overwritten in place.
  if (e->parametercount != int32_t(w.working.size())) {
    MemFree(e->parameters);
    e->parametercount = int32_t(w.working.size());
    if (e->parametercount > 0) MemAlloc(e->parameters, int64_t(e->parametercount) * 4);
  }
  if (e->parametercount > 0)
    std::memcpy(e->parameters, w.working.data(), size_t(e->parametercount) * 4);
  ApplyLiveEffects(w.image, w.layer, x1, y1, x2, y2);
}

// An effect with no kind chosen yet (the engine's entry points make effects
// of a kind): zeroed and enabled, rendering nothing. Its index or 0.
int32_t AppendNoKind() {
  tlayer* l = WindowLayer();
  if (l == nullptr) return 0;
  const int32_t n = l->effects != nullptr ? std::max(l->effectcount, 0) : 0;
  const int64_t size = int64_t(sizeof(tliveeffect));
  // With no effects array n is 0, so the block grows from 0 bytes to one entry. The new entry
  // holds arbitrary bytes until the memset clears its pointers and counts.
  MemRealloc(l->effects, n * size, (n + 1) * size);
  std::memset(static_cast<void*>(&l->effects[n]), 0, sizeof(tliveeffect));
  l->effects[n].enabled = 1;
  l->effectcount = n + 1;
  return n + 1;
}

// Gives effect n the kind of a list value with the kind's defaults; list
// value 0 makes it an effect with no kind at the same place.
void ChangeKind(int32_t effect, int32_t listvalue) {
  tliveeffectswindow& w = W();
  const int32_t kind = livelistkinds[listvalue];
  if (kind != fxnone) {
    ChangeLiveEffectKind(w.image, w.layer, effect, kind);
    return;
  }
  // The engine call above cannot produce an effect without a kind, so the old one is removed and
  // an empty one is appended and moved back. With 3 effects and effect 2 changed, removal leaves
  // 2, the append returns 3, and 3 is moved to 2.
  RemoveLiveEffect(w.image, w.layer, effect);
  const int32_t last = AppendNoKind();
  if (last != 0 && last != effect) MoveLiveEffect(w.image, w.layer, last, effect);
}

void FillBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  // Both corners are included, so a box from y 10 to y 12 draws three lines.
  for (int32_t y = y1; y <= y2; ++y) DrawLine(x1, y, x2, y, colour);
}

void DrawLiveEffectList(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  tliveeffectswindow& w = W();
  DrawEditFrame(x1, y1, x2, y2);
  const int32_t count = EffectCount();
  // This is the height of the rows minus the inner height of the frame, which loses 2 pixels at
  // each edge. With y1 = 84 and y2 = 265 the inner height is 178, so 6 effects need 180 pixels and
  // can scroll by 2, while 5 need 150 and give 0.
  w.listscrollmax = std::max(0, count * rowstep + y1 - y2 + 3);
  // The maximum shrinks when effects are removed, so the stored position is pulled back into range
  // before it is used to place the rows.
  w.listscroll = std::clamp(w.listscroll, 0, w.listscrollmax);
  const int32_t ix1 = x1 + 2, iy1 = y1 + 2, ix2 = x2 - 2, iy2 = y2 - 2;
  PushClip(ix1, iy1, ix2, iy2);
  const uint32_t grey = rgbtocolor(128, 128, 128), white = rgbtocolor(255, 255, 255);
  for (int32_t i = 1; i <= count; ++i) {
    const tliveeffect& e = *Effect(i);
    const int32_t top = iy1 + (i - 1) * rowstep - w.listscroll;
    // Rows wholly outside the frame are skipped. Rows that are partly visible are drawn in full
    // and cut by the clip rectangle.
    if (top > iy2 || top + rowstep < iy1) continue;
    const bool selected = i == w.selected;
    if (selected) FillBox(ix1, top, ix2, top + rowstep - 1, Window_TitleBarColor1);
    const std::string caption = e.kind == fxnone
                                    ? "(" + std::string(TranslateMessage("none")) + ")"
                                    : std::string(TranslateMessage(LiveEffectName(e.kind)));
    currentfont = 0;
    DrawText(ix1 + 5, top + 4, caption, selected ? white : TextColor);
    currentfont = 6;
    DrawText(ix1 + 10, top + 16,
             e.kind == fxnone ? std::string(TranslateMessage(r_proc3_none))
                              : LiveEffectParamLine(w.image, w.layer, i),
             grey);
    // The parameter line uses font 6, so the font is set back to 0 before the row ends.
    currentfont = 0;
    if (e.enabled && interfaceimages[imageeye] != nullptr)
      putimagekey(ix2 - 17, top + 1, interfaceimages[imageeye], interfacekeycolor);
  }
  PopClip();
}

void ClickLiveEffectList(int32_t x, int32_t y) {
  tliveeffectswindow& w = W();
  // Adding the scroll position turns the click into a position in the whole list. With y = 65 and
  // no scrolling, 65 / 30 + 1 gives row 3, and the remainder 5 lies in the upper 18 pixels, where
  // a click at x 156 or beyond also toggles the effect.
  const int32_t at = y + w.listscroll;
  const int32_t i = at / rowstep + 1;
  if (at < 0 || i < 1 || i > EffectCount()) return;
  // The row is selected even when the click only toggles its eye, so the page on show belongs to
  // the row that was clicked.
  SelectLiveEffect(i);
  if (x >= togglex && at % rowstep < 18) ToggleLiveEffect(i);
  Redraw();
  while (MouseButton(1)) processmessages();
}

// Exists to fit the draw area callback: the rectangle is ignored, and drawing the window becomes
// the moment when widget edits are stored. The widgets themselves need no change callbacks.
void ApplyEditsArea(int32_t, int32_t, int32_t, int32_t) { ApplyLiveEffectEdits(); }

void AddRowLabel(int32_t row, const char* label) {
  AddLabel(75, 54 + 20 * row, TranslateMessage(label), 0, labelright);
}

// Parameters are numbered from 1, so p = 5 edits page[4]. Slider and number field are bound to the
// same variable and the same range, which keeps them in step without further code.
void SliderRow(int32_t row, const char* label, int32_t p, int32_t lo, int32_t hi) {
  AddRowLabel(row, label);
  int32_t* var = &W().page[p - 1];
  AddIntSlider(83, 207, 56 + 20 * row, var, lo, hi);
  AddIntField(215, 50 + 20 * row, 265, 67 + 20 * row, var, lo, hi, 0);
}

// A colour takes three parameters in a row, red first. With p = 2 the button edits page[1],
// page[2] and page[3].
void ColorRow(int32_t row, const char* label, int32_t p) {
  AddRowLabel(row, label);
  int32_t* v = &W().page[p - 1];
  AddColorButton(80, 50 + 20 * row, 210, 67 + 20 * row, nullptr, 0, v, v + 1, v + 2, 0);
}

void OptionRow(int32_t row, const char* label, const void* menu, int32_t p) {
  AddRowLabel(row, label);
  AddOptionList(80, 50 + 20 * row, 210, 67 + 20 * row, menu, &W().page[p - 1]);
}

// The grid picker holds a pointer to this count, so it must outlive the building of the pages.
// liveeffects sets it from the pattern table each time the window opens.
int32_t patterncount = 0;

void PatternCell(int32_t item, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawPatternPreview(item, x1, y1, x2, y2);
}

void BuildPages() {
  tliveeffectswindow& w = W();
  // The pages share one rectangle and are tied to listvalue, each with its own list value. Their
  // widgets all write into the same page array, so a slot means something different on each page,
  // and the values have to be replaced whenever the kind changes.
  for (int32_t lv = 1; lv <= livelistcount; ++lv) {
    BeginPage(10, 35, 275, 265, "", lv, &w.listvalue, pagenoframe);
    switch (livelistkinds[lv]) {
      case fxambient: ColorRow(0, "Color:", 1); break;
      case fxbevel:
        SliderRow(0, "Distance:", 1, 1, 64);
        SliderRow(1, "Angle:", 2, 0, 359);
        SliderRow(2, "Size:", 3, 1, 300);
        SliderRow(3, "Opacity:", 4, 0, 100);
        break;
      case fxinnershadow:
      case fxdropshadow:
      case fxouterglow:
      case fxinnerglow: {
        const bool shadow = livelistkinds[lv] == fxinnershadow || livelistkinds[lv] == fxdropshadow;
        // P1, the blend mode, reaches none of these renderers: its list is
        // not shown, and the value stays as stored.
        ColorRow(0, "Color:", 2);
        SliderRow(1, "Size:", 5, 1, 300);
        SliderRow(2, "Opacity:", 6, 0, 100);
        SliderRow(3, "Spread:", 7, 0, 100);
        SliderRow(4, "Noise:", 8, 0, 255);
        if (shadow) {
          SliderRow(5, "Distance:", 9, 1, 64);
          SliderRow(6, "Angle:", 10, 0, 359);
        }
        break;
      }
      case fxcolornoise:
        SliderRow(0, "Red:", 1, 0, 255);
        SliderRow(1, "Green:", 2, 0, 255);
        SliderRow(2, "Blue:", 3, 0, 255);
        SliderRow(3, "Uniform:", 4, 0, 255);
        // The check box sits by hand where row 4 would be and edits the fifth parameter, after the
        // four noise amounts.
        AddCheckBox(80, 132, &w.page[4], TranslateMessage("Uniform noise"), 0);
        break;
      case fxcoloroverlay:
        // Rows follow the layout and not the parameter order: opacity is parameter 4, after the
        // three colour values, though it is shown first.
        SliderRow(0, "Opacity:", 4, 0, 100);
        ColorRow(1, "Color:", 1);
        break;
      case fxpatternoverlay:
        OptionRow(0, "Blending:", BlendModeMenu, 5);
        AddRowLabel(1, "Pattern:");
        // The picker shows 6 by 6 cells of 22 pixels, and its width also makes room for the scroll
        // bar. The opacity controls below are placed by hand because the grid does not fit the 20
        // pixel rows.
        AddGridPicker(80, 70, 80 + 6 * 22 + ScrollBarKnobWidth() + 2, 70 + 6 * 22 + 2, 22, 22, 6, 6,
                      &w.page[0], &patterncount, PatternCell, 0);
        AddLabel(75, 220, TranslateMessage("Opacity:"), 0, labelright);
        AddIntSlider(83, 207, 222, &w.page[1], 0, 100);
        AddIntField(215, 216, 265, 233, &w.page[1], 0, 100, 0);
        break;
      case fxstroke:
        SliderRow(0, "Size:", 1, 1, 100);
        SliderRow(1, "Opacity:", 2, 0, 100);
        ColorRow(2, "Color:", 3);
        OptionRow(3, "Style:", w.stylemenu, 6);
        break;
      // Gradient overlay ends up here, so its page has no widgets.
      default: break;
    }
    EndPage();
  }
}

void ArrowButton(int32_t x1, int32_t x2, int32_t icon, const char* hint, tcontrolproc proc) {
  AddProcButton(x1, 62, x2, 79, "", proc, 0);
  if (interfaceimages[icon] != nullptr)
    AddImage(x1 + 5, 67, interfaceimages[icon], 1, imagekeycolour | imageclipped);
  AddHint(x1, 62, x2, 79, TranslateMessage(hint));
}

void FreeWindowState() {
  tliveeffectswindow& w = W();
  // The preview image and the menus belong to the window state and must be released before that
  // state is overwritten. liveeffects therefore calls this before it resets the structure, and
  // EndWindow calls it on closing.
  if (w.previewimage != 0) DestroyImage(w.previewimage);
  FreeMenu(w.kindmenu);
  FreeMenu(w.stylemenu);
  w.previewimage = 0;
  w.preview.clear();
  w.working.clear();
  w.shadow.clear();
  w.shadowvalid = false;
}

// What OK and Cancel share: the window and its parts go, the image is
// marked changed.
int32_t EndWindow() {
  tliveeffectswindow& w = W();
  if (w.window != 0) {
    int32_t window = w.window;
    // The number is cleared before CloseWindow runs, so code called while the window closes
    // already sees it as gone. A value of 0 also ends the modal loop.
    w.window = 0;
    CloseWindow(window);
  }
  FreeWindowState();
  const int32_t image = w.image;
  // The image may no longer be in use by now. The caller then gets 0 and must neither redraw nor
  // undo.
  if (image >= 1 && image <= maximages && images[image].inuse) {
    images[image].modified = 1;
    images[image].changestamp = int32_t(GetMilliseconds());
    layerpanelrefresh = 1;
    return image;
  }
  return 0;
}

bool Effectable(int32_t image) {
  if (image < 1 || image > maximages || !images[image].inuse || images[image].layercount < 1)
    return false;
  timage& img = images[image];
  const int32_t kind = Layer(img, img.currentlayer).kind;
  // Editing is limited to RGB images with one byte per channel, and to a current layer of raster,
  // text or painted kind.
  return img.colormode == colormodergb && img.channelsize == 1 &&
         (kind == layerraster || kind == layertext || kind == layerpainted);
}

}  // namespace

int32_t LiveListValue(int32_t kind) {
  // The search starts at 0, so fxnone gives 0 and a kind missing from the table gives -1.
  // ShownListValue turns that -1 into the empty page.
  for (int32_t lv = 0; lv <= livelistcount; ++lv)
    if (livelistkinds[lv] == kind) return lv;
  return -1;
}

std::string LiveEffectParamLine(int32_t image, int32_t layer, int32_t effect) {
  if (image < 1 || image > maximages || !images[image].inuse || layer < 1 ||
      layer > images[image].layercount)
    return "";
  const tlayer& l = Layer(images[image], layer);
  if (l.effects == nullptr || effect < 1 || effect > l.effectcount) return "";
  std::string line;
  // The values are joined in stored order, so parameters 10, 0 and 255 read "10, 0, 255". An
  // effect without parameters gives an empty line.
  for (int32_t v : ParamsOf(l.effects[effect - 1])) {
    if (!line.empty()) line += ", ";
    line += std::to_string(v);
  }
  return line;
}

void SetLiveEffectDefaults() {
  tliveeffectswindow& w = W();
  // Two kinds can have equal parameter values, which a comparison with the shadow copy would miss.
  // Clearing the flag makes the next DrawLivePreview render in any case.
  w.shadowvalid = false;
  if (w.listvalue == listgradientoverlay) return;
  const int32_t kind =
      w.listvalue >= 0 && w.listvalue <= livelistcount ? livelistkinds[w.listvalue] : fxnone;
  const int32_t count = LiveEffectParamCount(kind);
  // The set takes exactly the length of the new kind, and a negative count is treated as 0.
  // StoreWorking later resizes the effect's block to match.
  w.working.assign(size_t(std::max(0, count)), 0);
  for (int32_t n = 1; n <= count; ++n) w.working[size_t(n - 1)] = LiveEffectParamDefault(kind, n);
  // The defaults that follow the program: the foreground colour, the
  // active pattern.
  const auto& fg = ForegroundColor.rgb.rgb8;
  if ((kind == fxambient || kind == fxcoloroverlay) && count >= 3)
    w.working[0] = fg.red, w.working[1] = fg.green, w.working[2] = fg.blue;
  if (kind == fxpatternoverlay && count >= 1) w.working[0] = ActivePattern;
  // The page must follow at once, because the next ApplyLiveEffectEdits copies the page back and
  // would otherwise put the old widget values over these defaults.
  RefreshPage();
}

void AppendEmptyLiveEffect() {
  tliveeffectswindow& w = W();
  if (WindowLayer() == nullptr) return;
  const int32_t n = AppendNoKind();
  if (n == 0) return;
  w.selected = n;
  // Both values are set to 0 together, so the next ApplyLiveEffectEdits sees no change of kind and
  // leaves the new effect empty until the user picks one.
  w.listvalue = w.appliedlistvalue = 0;
  w.working.clear();
  RefreshPage();
  Redraw();
}

void ApplyLiveEffectEdits() {
  tliveeffectswindow& w = W();
  const int32_t count = EffectCount();
  const bool chosen = w.selected >= 1 && w.selected <= count;
  // A kind picked while no effect is selected has nothing to act on, so the menu goes back to
  // empty.
  if (w.listvalue >= 1 && !chosen) {
    w.listvalue = 0;
    return;
  }
  if (!chosen) return;
  TakePage();
  // A difference here means the user chose another kind. With applied 5 and list value 2, a drop
  // shadow becomes a bevel: the page values just taken are replaced by the bevel defaults, the
  // effect changes kind, and the defaults are stored in it.
  if (w.listvalue != w.appliedlistvalue) {
    // Recorded before the work starts, so that one choice is applied once and later redraws take
    // the plain edit path below.
    w.appliedlistvalue = w.listvalue;
    if (w.listvalue == listgradientoverlay) return;
    SetLiveEffectDefaults();
    ChangeKind(w.selected, w.listvalue);
    // The program's own defaults (foreground colour, pattern) over the
    // engine's fixed ones.
    StoreWorking(w.selected);
    return;
  }
  const tliveeffect* e = Effect(w.selected);
  if (e == nullptr || e->parameters == nullptr) return;
  // This runs on window drawing, so the comparison keeps an unchanged effect from rendering the
  // layer each time.
  if (ParamsOf(*e) != w.working) StoreWorking(w.selected);
}

void SelectLiveEffect(int32_t effect) {
  tliveeffectswindow& w = W();
  const tliveeffect* e = Effect(effect);
  if (e == nullptr) return;
  w.selected = effect;
  // The stored values replace the working set and the page, so edits still waiting in the page
  // have to be stored before another effect is selected.
  LoadWorking(*e);
  // Setting both values prevents the selection from looking like a new choice of kind, which would
  // reset the effect to its defaults.
  w.listvalue = w.appliedlistvalue = ShownListValue(e->kind);
}

void ToggleLiveEffect(int32_t effect) {
  tliveeffectswindow& w = W();
  tliveeffect* e = Effect(effect);
  if (e == nullptr) return;
  e->enabled = e->enabled ? 0 : 1;
  // The preview is rendered here explicitly because DrawLivePreview compares only parameter values
  // and would not notice the enabled flag.
  LivePreview();
  BuildLivePreviewBuffer();
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  LiveEffectsReach(w.image, w.layer, x1, y1, x2, y2);
  InvalidateRect(x1, y1, x2, y2);
}

void RemoveSelectedLiveEffect() {
  tliveeffectswindow& w = W();
  if (w.selected < 1 || w.selected > EffectCount()) return;
  RemoveLiveEffect(w.image, w.layer, w.selected);
  const int32_t count = EffectCount();
  // The selection keeps its number and so falls on the effect that followed. Only when the last
  // one is removed does it step back: with 3 effects, removing 3 selects 2, and removing 1 keeps
  // 1, formerly 2. With none left it becomes 0.
  if (w.selected > count) w.selected = count;
  if (const tliveeffect* e = Effect(w.selected)) {
    LoadWorking(*e);
    // The preview is rendered below, so the shadow copy is matched now to spare DrawLivePreview a
    // second render.
    w.shadow = w.working;
    w.shadowvalid = true;
    w.listvalue = w.appliedlistvalue = ShownListValue(e->kind);
  } else {
    w.selected = 0;
    w.working.clear();
    w.listvalue = w.appliedlistvalue = 0;
  }
  LivePreview();
  Redraw();
  InvalidateImage(w.image);
}

void MoveLiveEffectUp() {
  tliveeffectswindow& w = W();
  if (w.selected < 2 || w.selected > EffectCount()) return;
  MoveLiveEffect(w.image, w.layer, w.selected, w.selected - 1);
  // The selection follows the moved effect, so the working set and the page stay valid without
  // reloading. The render is asked for directly because a new order changes no parameter.
  --w.selected;
  LivePreview();
  Redraw();
  InvalidateImage(w.image);
}

void MoveLiveEffectDown() {
  tliveeffectswindow& w = W();
  if (w.selected < 1 || w.selected >= EffectCount()) return;
  MoveLiveEffect(w.image, w.layer, w.selected, w.selected + 1);
  ++w.selected;
  LivePreview();
  Redraw();
  InvalidateImage(w.image);
}

void CloseLiveEffects() {
  // Pending widget edits have to be stored first, since EndWindow clears the working set.
  ApplyLiveEffectEdits();
  const int32_t image = EndWindow();
  if (image == 0) return;
  InvalidateImage(image);
  waitwhilerender(image);
}

void CancelLiveEffects() {
  const int32_t image = EndWindow();
  // Pending edits are dropped, and the state saved by liveeffects is restored. This relies on that
  // state still being the newest step in the image's history.
  if (image != 0) UndoLastStep(image);
}

void LivePreview() {
  tliveeffectswindow& w = W();
  const int32_t pi = w.previewimage;
  if (pi < 1 || pi > maximages || !images[pi].inuse) return;
  timage& p = images[pi];
  debuglog("LivePreview, layers " + std::to_string(p.layercount));
  // Layers go from the top down, and the loop itself lowers the count, so the image is empty
  // before the new layer is made, which must get number 1.
  while (p.layercount > 0) {
    DestroyLayer(pi, p.layercount);
    --p.layercount;
  }
  p.currentlayer = 0;
  if (CreateLayer(pi, previewside, previewside, 255, 255, 255, 255) != 1) return;
  debuglog("LivePreview_Destroyed, layers " + std::to_string(p.layercount));
  tlayer& pl = Layer(p, 1);
  std::vector<uint8_t> row(size_t(previewside) * 4);
  // The sample shape is a grey square of 48 by 48 pixels, from 8 to 55 on both axes. The border of
  // 8 pixels leaves room for effects that reach outside the shape. The row buffer starts at the
  // square's left edge, hence the shifted index.
  for (int32_t x = previewmargin; x < previewside - previewmargin; ++x) {
    uint8_t* px = &row[size_t(x - previewmargin) * 4];
    px[0] = px[1] = px[2] = 192, px[3] = 0;
  }
  for (int32_t y = previewmargin; y < previewside - previewmargin; ++y)
    MemoryRowWrite(previewmargin * 4, y, (previewside - previewmargin) * 4 - 1, pl.pixels,
                   row.data());
  debuglog("LivePreview, copy effects");
  const tlayer* source = WindowLayer();
  const int32_t count = source != nullptr && source->effects != nullptr ? source->effectcount : 0;
  if (count > 0) {
    MemAlloc(pl.effects, int64_t(count) * int64_t(sizeof(tliveeffect)));
    // Clearing the block first gives the pointers and the remaining fields a defined value before
    // the copy fills in kind, flag and parameters.
    std::memset(static_cast<void*>(pl.effects), 0, size_t(count) * sizeof(tliveeffect));
    pl.effectcount = count;
    for (int32_t i = 0; i < count; ++i) {
      const tliveeffect& from = source->effects[i];
      tliveeffect& to = pl.effects[i];
      to.kind = from.kind;
      to.enabled = from.enabled;
      const std::vector<int32_t> params = ParamsOf(from);
      to.parametercount = int32_t(params.size());
      if (!params.empty()) {
        // Each preview effect gets its own parameter block, so destroying the preview layer on the
        // next render does not touch the parameters of the edited layer.
        MemAlloc(to.parameters, int64_t(params.size()) * 4);
        std::memcpy(to.parameters, params.data(), params.size() * 4);
      }
      // The preprocessor pointers are read only after this call has run for the copied effects, in
      // the loop below.
      AssignLiveEffect(pi, 1, i + 1, from.kind);
    }
    debuglog("LivePreview, preprocess layers");
    for (int32_t i = 1; i <= count; ++i)
      if (auto prepare = reinterpret_cast<tliveeffectprepare>(pl.effects[i - 1].preprocessor))
        prepare(pi, 1, i, 0, 0, previewside - 1, previewside - 1);
  }
  debuglog("LivePreview, render preview");
  InvalidateImage(pi);
  // The flag is switched off for this one composite and then put back to whatever it was.
  const int32_t notice = drawoncompletion;
  drawoncompletion = 0;
  CompositeImage(pi);
  drawoncompletion = notice;
  ++w.previewrenders;
}

void BuildLivePreviewBuffer() {
  tliveeffectswindow& w = W();
  w.preview.assign(size_t(previewside) * previewside * 4, 255);
  if (w.previewimage == 0) return;
  std::vector<uint8_t> row(size_t(previewside) * 4);
  for (int32_t y = 0; y < previewside; ++y) {
    ImageMergedRead(w.previewimage, int64_t(y) * previewside * 4, row.data(), int64_t(row.size()));
    for (int32_t x = 0; x < previewside; ++x) {
      const uint8_t* px = &row[size_t(x) * 4];
      uint8_t* out = &w.preview[(size_t(y) * previewside + size_t(x)) * 4];
      // The background is a checkerboard with squares of 4 pixels. At x = 5, y = 0 the sum 1 + 0
      // is odd and gives 192, while x = 0, y = 0 gives 128. The difference to the pixel can be
      // negative, so blendzero shifts it into the table's index range.
      const int32_t g = ((x / 4 + y / 4) & 1) ? 192 : 128, t = px[3];
      for (int32_t k = 0; k < 3; ++k)
        out[k] = uint8_t(px[k] + blendtable[255 - t][blendzero + g - px[k]]);
      out[3] = px[3];
    }
  }
}

void DrawLivePreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  tliveeffectswindow& w = W();
  DarkenHLine(x1, x2, y1, 64);
  DarkenVLine(x1, y1, y2, 64);
  LightenHLine(x1, x2, y2, 64);
  LightenVLine(x2, y1, y2, 64);
  // Window redraws are frequent, so the preview is rendered only if the parameters differ from
  // those of the last render or the shadow was declared invalid. The buffer itself is rebuilt on
  // each draw.
  if (!w.shadowvalid || w.shadow != w.working) LivePreview();
  w.shadow = w.working;
  w.shadowvalid = true;
  BuildLivePreviewBuffer();
  for (int32_t y = 0; y < previewside; ++y)
    for (int32_t x = 0; x < previewside; ++x) {
      const uint8_t* px = &w.preview[(size_t(y) * previewside + size_t(x)) * 4];
      putpixel(x1 + 1 + x, y1 + 1 + y, rgbtocolor(px[0], px[1], px[2]));
    }
}

void liveeffects_savestyle() {
  tliveeffectswindow& w = W();
  const tlayer* l = WindowLayer();
  if (l == nullptr) return;
  // The buffer is empty until the preview has been drawn or built once, and the style needs its
  // thumbnail.
  if (w.preview.empty()) BuildLivePreviewBuffer();
  tlivestyle style;
  style.previewwidth = style.previewheight = previewside;
  style.preview = w.preview;
  for (int32_t i = 1; i <= EffectCount(); ++i) {
    const tliveeffect& e = *Effect(i);
    style.effects.push_back({e.kind, e.enabled ? 1 : 0, ParamsOf(e)});
  }
  // The number is one more than the styles in the table, padded to three digits: with 4 styles the
  // file is style005.sty.
  const size_t n = LiveStyleTable.size() + 1;
  char name[32];
  std::snprintf(name, sizeof name, "style%03zu.sty", n);
  style.path = programfolder + "/Styles/" + name;
  LiveStyleTable.push_back(style);
  if (!WriteStyleFile(style)) {
    // A style that is not on disk would vanish at the next start: it does
    // not stay in the table either.
    LiveStyleTable.pop_back();
    if (adjustmessagehook)
      adjustmessagehook("!" + FormatMsg1(TranslateMessage(r_proc3_style_s1), style.path));
    return;
  }
  layerpanelrefresh = 1;
  if (adjustmessagehook)
    adjustmessagehook(
        FormatMsg1(TranslateMessage(r_proc3_style_s2), std::to_string(style.effects.size())));
}

void ApplyLayerStyle(int32_t image, int32_t style) {
  if (image < 1 || image > maximages || !images[image].inuse || images[image].layercount < 1)
    return;
  if (style < 1 || style > int32_t(LiveStyleTable.size())) return;
  timage& img = images[image];
  if (img.colormode != colormodergb || img.channelsize != 1) {
    if (adjustmessagehook) adjustmessagehook(std::string(TranslateMessage(r_proc3_style_s3)));
    return;
  }
  const int32_t layer = img.currentlayer;
  const tlivestyle& s = LiveStyleTable[size_t(style - 1)];
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // The reach of the old effects is measured before they are destroyed, so the area they covered
  // is rendered again even if the new style covers less.
  LiveEffectsReach(image, layer, x1, y1, x2, y2);
  // The undo state must be taken while the old effects still exist.
  SaveStateSimple(image, layer, snapeffects, "style");
  DestroyLayerEffects(image, layer);
  tlayer& l = Layer(img, layer);
  const int32_t count = int32_t(s.effects.size());
  if (count > 0) {
    MemAlloc(l.effects, int64_t(count) * int64_t(sizeof(tliveeffect)));
    std::memset(static_cast<void*>(l.effects), 0, size_t(count) * sizeof(tliveeffect));
    l.effectcount = count;
    for (int32_t i = 0; i < count; ++i) {
      const tlivestyleeffect& from = s.effects[size_t(i)];
      tliveeffect& to = l.effects[i];
      to.kind = from.kind;
      to.enabled = from.enabled != 0;
      to.parametercount = int32_t(from.params.size());
      if (!from.params.empty()) {
        MemAlloc(to.parameters, int64_t(from.params.size()) * 4);
        std::memcpy(to.parameters, from.params.data(), from.params.size() * 4);
      }
      // The order within an entry matters: the parameters are in place first, then the kind is
      // assigned, and only then is the preprocessor read and run over the whole image, with the
      // last column and row included.
      AssignLiveEffect(image, layer, i + 1, from.kind);
      if (auto prepare = reinterpret_cast<tliveeffectprepare>(l.effects[i].preprocessor))
        prepare(image, layer, i + 1, 0, 0, img.width - 1, img.height - 1);
    }
  }
  layerpanelrefresh = 1;
  ApplyLiveEffects(image, layer, x1, y1, x2, y2);
}

void liveeffects(int32_t image, int32_t listvalue, int32_t effect) {
  tliveeffectswindow& w = W();
  // There is a single global state, so a second call while the window is open does nothing.
  if (w.window != 0 || !Effectable(image)) return;
  FreeWindowState();
  w = tliveeffectswindow{};
  w.image = image;
  w.layer = images[image].currentlayer;
  // No list value equals -1, so this marks that no kind has been applied yet.
  w.appliedlistvalue = -1;
  w.selected = 0;
  w.previewimage = CreateImage(previewside, previewside, "style", 72, 0, colormodergb);
  if (w.previewimage == 0) return;
  const bool adding =
      listvalue >= 1 && listvalue <= livelistcount && listvalue != listgradientoverlay;
  // Saved before the first change and in every mode, so Cancel has a step to undo even when the
  // window opens without an effect.
  SaveStateSimple(image, w.layer, snapeffects, adding ? "effect add" : "effect edit");
  if (!adding && effect >= 1 && effect <= EffectCount()) {
    SelectLiveEffect(effect);
  } else if (adding) {
    AppendEmptyLiveEffect();
    // AppendEmptyLiveEffect has just set both values to 0, so they are set again afterwards. The
    // difference between them makes the ApplyLiveEffectEdits call below turn the empty effect into
    // the requested kind.
    w.listvalue = listvalue;
    w.appliedlistvalue = -1;
    SetLiveEffectDefaults();
  }
  patterncount = int32_t(PatternTable.size());
  NewMenu();
  // Items are added in list value order, because the option list writes its choice straight into
  // listvalue. Gradient overlay stays in the menu as a disabled item to keep the later positions
  // right.
  for (int32_t lv = 1; lv <= livelistcount; ++lv)
    AddMenuItem(TranslateMessage(listcaptions[lv]), lv == listgradientoverlay ? midisabled : 0);
  w.kindmenu = CurrentMenu();
  NewMenu();
  AddMenuItem(TranslateMessage("Inside"), 0);
  AddMenuItem(TranslateMessage("Outside"), 0);
  w.stylemenu = CurrentMenu();
  // The first redraw applies a new effect's kind with its defaults.
  ApplyLiveEffectEdits();
  LivePreview();
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(497, 295, x1, y1, x2, y2);
  w.window =
      OpenWindow(x1, y1, x2, y2, std::string(TranslateMessage("Live effects")), wfmodal | wfclose);
  if (w.window == 0) {
    // An effect may already have been added to the layer, so a window that fails to open is
    // handled like Cancel, which also frees the preview image and the menus.
    CancelLiveEffects();
    return;
  }
  // Closing the window by its frame keeps the edits, as OK does.
  windows[w.window].closeproc = CloseLiveEffects;
  BeginControls();
  AddDrawArea(0, 0, -1, -1, ApplyEditsArea);
  AddLabel(75, 19, TranslateMessage("Effect:"), 0, labelright);
  AddOptionList(80, 15, 240, 32, w.kindmenu, &w.listvalue);
  AddGroupFrame(10, 35, 275, 265, "");
  BuildPages();
  AddDrawArea(285, 15, 349, 79, DrawLivePreview);
  AddProcButton(419, 15, -10, 32, TranslateMessage("OK"), CloseLiveEffects, 0);
  AddProcButton(419, 35, -10, 52, TranslateMessage("Cancel"), CancelLiveEffects, 0);
  AddProcButton(419, 62, -10, 79, TranslateMessage("Save"), liveeffects_savestyle, 0);
  AddHint(419, 62, -10, 79, TranslateMessage("Save this combination of effects as layer style"));
  ArrowButton(354, 371, imagesmallarrowup, "Move selected effect up in stack", MoveLiveEffectUp);
  ArrowButton(376, 393, imagesmallarrowdown, "Move selected effect down in stack",
              MoveLiveEffectDown);
  AddDrawArea(285, 84, -25, 265, DrawLiveEffectList);
  AddClickArea(287, 86, -27, 263, ClickLiveEffectList);
  AddScrollBar(-23, 84, -10, 265, &w.listscroll, 0, &w.listscrollmax);
  AddProcButton(18, -34, 83, -17, TranslateMessage("Add..."), AppendEmptyLiveEffect, 0);
  AddHint(18, -34, 83, -17, TranslateMessage("Add this effect to current layer"));
  AddProcButton(88, -34, 153, -17, TranslateMessage("Remove"), RemoveSelectedLiveEffect, 0);
  AddHint(88, -34, 153, -17, TranslateMessage("Remove selected effect from current layer"));
  EndControls(w.window);
  RestoreWindow(w.window);
  DrawWindow(w.window);
  if (liveeffectsloophook) {
    liveeffectsloophook(w.window);
  } else {
    // The buttons end the loop indirectly: their procedures call EndWindow, which sets the window
    // number to 0, and this test sees it.
    RunModalLoop(
        w.window, [](int32_t, int32_t&, void*) { return livewindow.window == 0; }, nullptr,
        nullptr);
  }
  if (w.window != 0) CloseLiveEffects();
}

namespace {

// The first command passes its argument on as the list value of an effect to add. The second
// passes 0, so the window opens with nothing added and nothing selected.
const tcommand livewindowcommands[] = {
    {"liveeffects", [](int32_t listvalue) { liveeffects(LayerCommandImage(), listvalue, 0); },
     nullptr},
    {"liveeffects_window", [](int32_t) { liveeffects(LayerCommandImage(), 0, 0); }, nullptr},
};

}  // namespace

void LiveEffectsWindowUnitInit() {
  RegisterCommands(livewindowcommands);
  // Other units can open the window and apply styles through these hooks without calling this unit
  // directly. A style picked that way goes to the image given by LayerCommandImage.
  liveeffectshook = liveeffects;
  applystylehook = [](int32_t style) { ApplyLayerStyle(LayerCommandImage(), style); };
}

}  // namespace tobra
