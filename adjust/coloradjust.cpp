/*
 * Runs the dialogs for hue and saturation, tone, exposure, colour balance, brightness and
 * contrast, and gamma, on a raster layer or, for four of them, on an adjustment layer. Each dialog
 * resets its values in the shared coloradjust record, loads an adjustment layer's parameters if
 * there are any, and hands a row and a setup procedure to the live preview. A setup must run
 * before its row procedure, as it clamps the values and builds the tables. OK runs the setup again
 * and applies the result as one step, while Cancel puts the earlier state back. One dialog can be
 * open at a time, because they share this state.
 */
#include "adjust/coloradjust.h"

#include <algorithm>
#include <vector>

#include "adjust/adjustpreview.h"
#include "adjust/colorrows.h"
#include "adjust/liveeffects.h"
#include "helpers/colorops.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/render.h"
#include "platform/screen/caspeno_routines.h"
#include "system/commandtable.h"
#include "system/repeatstack.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"

namespace tobra {

// Shared by all the dialogs here; a nonzero window means that one of them is open.
tcolordialog colordialog;

namespace {

// Which dialog is open: its row procedure, setup, undo and progress texts.
struct tcolorkind {
  tadjustrow row;
  // Called with the image and layer; it brings the values into range and refreshes what is derived
  // from them.
  tadjustsetup setup;
  const char* undo;
  const char* progress;
};
// These values index colorkinds, so both lists must keep the same order.
enum : int32_t { kindhue, kindtone, kindexposure, kindbalance, kindcontrast, kindgamma };
const tcolorkind colorkinds[] = {
    {HueSaturationRow8, HueSaturationSetup, "adjust hue", "Adjusting Hue and Saturation"},
    {ToneColorsRow, ToneColorsSetup, "tone colors", "Adjusting color tone"},
    {ExposureRow, ExposureSetup, "exposure", "Adjusting exposure"},
    {BalanceRow, BalanceSetup, "color balance", "Adjusting color balance"},
    {BrightnessContrastRow, BrightnessContrastSetup, "brightness and contrast",
     "Adjusting brightness and contrast"},
    {GammaRow, GammaSetup, "gamma", "Correcting gamma..."},
};
// Set by OpenColorDialog and read by RunColorDialog. The OK procedures pass their kind explicitly
// instead.
int32_t openkind = kindhue;
// An adjustment layer's parameters as the dialog found them: Cancel puts
// them back, since every pass writes the dialog's values into them.
std::vector<int32_t> savedparams;
// Set by OK, read by the adjustment layers' configurers.
bool kept = false;

// A command argument of 1 or more is an image id; a lower one stands for the active image, which
// the hook supplies. Without a hook the result is 0.
int32_t ImageOf(int32_t argument) {
  if (argument >= 1) return argument;
  return layersactiveimagehook != nullptr ? layersactiveimagehook() : 0;
}

// The current layer is an adjustment layer whose one effect is of the kind.
bool AdjustmentOf(int32_t image, int32_t layer, int32_t kind) {
  // The order matters: the layout test rules out a bad image id before images is indexed, and the
  // layer is held to its range before Layer is called.
  if (ImageLayout(image) < 0 || layer < 1 || layer > images[image].layercount) return false;
  const tlayer& l = Layer(images[image], layer);
  return l.kind == layeradjustment && l.effectcount >= 1 && l.effects != nullptr &&
         l.effects[0].kind == kind;
}
// Parameters belong to the layer's effect number 1 and are themselves counted from 1.
int32_t Param(int32_t image, int32_t layer, int32_t n) {
  return GetLiveEffectParam(image, layer, 1, n);
}
void SetParam(int32_t image, int32_t layer, int32_t n, int32_t v) {
  SetLiveEffectParam(image, layer, 1, n, v);
}

// A raster layer in a layout the adjustment works on, or an adjustment
// layer of its kind.
bool Offered(int32_t image, bool (*layout)(int32_t), int32_t kind) {
  if (!HasAdjustableLayer(image)) return false;
  const int32_t layer = images[image].currentlayer;
  // An adjustment layer is accepted only by the dialog of its own kind. Callers without a matching
  // layer type pass fxnone and are refused here, so tone, exposure and the gamma presets work on
  // raster layers alone.
  if (CurrentLayerIsAdjustment(image)) return kind != fxnone && AdjustmentOf(image, layer, kind);
  return layout == nullptr || layout(ImageLayout(image));
}
bool AnyLayout(int32_t) { return true; }

// Opens the dialog window; false when no window could be had.
bool OpenColorDialog(int32_t image, bool newlayer, int32_t kind, int32_t width, int32_t height,
                     const char* title) {
  // Tested before anything is stored, so a refused call cannot disturb the dialog or preview that
  // is running.
  if (colordialog.window != 0 || adjustpreview.active) return false;
  colordialog.image = image;
  colordialog.newlayer = newlayer ? 1 : 0;
  openkind = kind;
  kept = false;
  // The list stays empty for a raster layer, and cancel_color_adjust relies on that. For an
  // adjustment layer, element 0 holds parameter 1, and so on.
  savedparams.clear();
  const int32_t layer = images[image].currentlayer;
  if (CurrentLayerIsAdjustment(image)) {
    const tlayer& l = Layer(images[image], layer);
    for (int32_t n = 1; l.effects != nullptr && n <= l.effects[0].parametercount; ++n)
      savedparams.push_back(Param(image, layer, n));
  }
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(width, height, x1, y1, x2, y2);
  colordialog.window = OpenWindow(x1, y1, x2, y2, title, wfmodal | wfclose);
  if (colordialog.window == 0) return false;
  // Closing the window by its frame takes the same path as the Cancel button.
  windows[colordialog.window].closeproc = cancel_color_adjust;
  // Stays open on return: the caller adds its controls next, and RunColorDialog ends the group.
  BeginControls();
  return true;
}

// Ends the controls, shows the window and runs the preview until OK or
// Cancel closes it.
void RunColorDialog(std::initializer_list<int32_t*> watched) {
  // Kept in a local because closing the dialog sets colordialog.window to 0.
  const int32_t window = colordialog.window;
  EndControls(window);
  RestoreWindow(window);
  DrawWindow(window);
  const tcolorkind& k = colorkinds[openkind];
  StartAdjustPreview(colordialog.image, k.row, k.setup, window);
  // The listed variables are the ones the controls edit. A control whose variable is missing from
  // the list would not be watched by the preview.
  for (int32_t* v : watched) WatchPreviewValue(v, watchinteger);
  RunAdjustPreviewDialog(window);
}

// Can be called again without effect, since window is 0 after the first time.
void CloseColorDialog() {
  if (colordialog.window != 0) CloseWindow(colordialog.window);
  colordialog.window = 0;
}

// OK of every dialog: the tables of the values as they stand (a value typed
// after the last pass included), then one apply step.
void ApplyColorDialog(int32_t kind) {
  // The window and the preview are ended before the final pass, so the adjustment is applied to
  // the layer itself. EndAdjustPreview gets false here and true from Cancel.
  const int32_t image = colordialog.image;
  CloseColorDialog();
  EndAdjustPreview(false);
  // If the image no longer has a layer to adjust, nothing is applied and kept remains false, which
  // ConfigureOn then reports.
  if (!HasAdjustableLayer(image)) return;
  const tcolorkind& k = colorkinds[kind];
  k.setup(image, images[image].currentlayer);
  kept = true;
  ApplyAdjustment(image, k.row, k.undo, k.progress, false);
}

// The unused argument is there because sliders call their procedure with an int32_t.
void RedrawColorDialog(int32_t) {
  if (colordialog.window != 0) DrawWindow(colordialog.window);
}

// A slider with its field: the field is the typed range, the slider its own.
void SliderField(int32_t sx1, int32_t sx2, int32_t sy, int32_t fx1, int32_t fy, int32_t fx2,
                 int32_t* var, int32_t smin, int32_t smax, int32_t fmin, int32_t fmax) {
  // Both controls edit the same variable. For exposure the slider spans -100 to 100 while the
  // field takes -2000 to 2000, so a typed 150 is valid though it lies beyond the slider's end.
  AddIntSliderProc(sx1, sx2, sy, var, smin, smax, RedrawColorDialog, 0);
  AddIntField(fx1, fy, fx2, fy + 17, var, fmin, fmax, 0);
}

// ---- Hue and saturation colour bars ----

void DrawHueBars(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Draws the full range of hues in the upper half and, below each one, the colour the current
  // settings turn it into. Nothing is drawn while no colour conversion routine is set.
  if (!rgbtocolor) return;
  // A copy is clamped, so that drawing never alters the value the user is editing.
  thuesat s = coloradjust.huesat;
  ClampHueSat(s);
  const int32_t width = x2 - x1 + 1, middle = (y1 + y2) / 2;
  // Percent becomes a 0 to 255 level: 40 gives 102 and 100 gives 255. Since 200 would give 510,
  // the level is capped, and the bars look the same from 100 upwards.
  const int32_t sat = std::min(255, RoundFloat(float(s.saturation) * 2.55f));
  const int32_t val = std::min(255, RoundFloat(float(s.value) * 2.55f));
  for (int32_t x = 0; x < width; ++x) {
    // Spreads 256 hues over the width. With 259 columns, column 0 is hue 0 and column 258 is 258 *
    // 256 / 259 = 255.
    const int32_t h = x * 256 / width;
    int32_t r, g, b;
    HSVToRGB(h, 255, 255, r, g, b);
    vline(x1 + x, y1, middle, rgbtocolor(r, g, b));
    // Colorize gives one fixed hue to the entire bar. Otherwise the hue is shifted and wraps
    // around: 200 moved by 100 is 300, which becomes 44.
    const int32_t to = s.colorize ? s.hue : (h + s.hue) % 256;
    // Without saturation the hue has no meaning, so the column is a grey of the value level.
    if (sat == 0) r = g = b = val;
    else HSVToRGB(to, sat, val, r, g, b);
    vline(x1 + x, middle + 1, y2, rgbtocolor(r, g, b));
  }
}

// ---- Commands and configurers ----

void HueCommand(int32_t a) { image_adjust_hue(ImageOf(a), false); }
void ToneCommand(int32_t a) { image_adjust_tonecolors(ImageOf(a)); }
void ExposureCommand(int32_t a) { image_adjust_exposure(ImageOf(a)); }
void BalanceCommand(int32_t a) { image_adjust_balance(ImageOf(a), false); }
void ContrastCommand(int32_t a) { image_adjust_contrast(ImageOf(a), false); }
void GammaCommand(int32_t a) { ShowGammaDialog(ImageOf(a), false); }
// Gamma is held in hundredths, so 81 stands for 0.81 and 122 for 1.22.
void Gamma81(int32_t a) { ApplyGammaPreset(ImageOf(a), 81); }
void Gamma122(int32_t a) { ApplyGammaPreset(ImageOf(a), 122); }
// Each of these tests uses the same layout check and kind as the function its command calls, so
// that an available command is not turned down there. Change both together.
bool HueReady(int32_t a) { return Offered(ImageOf(a), HueSatLayout, fxhuesaturation); }
bool ToneReady(int32_t a) { return Offered(ImageOf(a), ToneColorsLayout, fxnone); }
bool ExposureReady(int32_t a) { return Offered(ImageOf(a), AnyLayout, fxnone); }
bool BalanceReady(int32_t a) { return Offered(ImageOf(a), BalanceLayout, fxcolorbalance); }
bool ContrastReady(int32_t a) { return Offered(ImageOf(a), AnyLayout, fxbrightness); }
bool GammaReady(int32_t a) { return Offered(ImageOf(a), AnyLayout, fxgamma); }
bool PresetReady(int32_t a) { return Offered(ImageOf(a), AnyLayout, fxnone); }

const tcommand coloradjustcommands[] = {
    {"image_adjust_hue", HueCommand, HueReady},
    {"image_adjust_tonecolors", ToneCommand, ToneReady},
    {"image_adjust_exposure", ExposureCommand, ExposureReady},
    {"image_adjust_balance", BalanceCommand, BalanceReady},
    {"image_adjust_contrast", ContrastCommand, ContrastReady},
    {"ShowGammaDialog", GammaCommand, GammaReady},
    {"ApplyGammaPreset 81", Gamma81, PresetReady},
    {"ApplyGammaPreset 122", Gamma122, PresetReady},
};

// Opens a dialog for a given adjustment layer. The dialogs work on the current layer, so this one
// is made current and remains so afterwards. The call returns after the dialog has closed, and the
// result is true only if OK was applied; clearing kept first makes a dialog that never opened
// count as false.
bool ConfigureOn(int32_t image, int32_t layer, void (*open)(int32_t, bool)) {
  if (ImageLayout(image) < 0 || layer < 1 || layer > images[image].layercount) return false;
  images[image].currentlayer = layer;
  kept = false;
  open(image, false);
  return kept;
}
bool ConfigureHue(int32_t image, int32_t layer, int32_t) {
  return ConfigureOn(image, layer, image_adjust_hue);
}
bool ConfigureBalance(int32_t image, int32_t layer, int32_t) {
  return ConfigureOn(image, layer, image_adjust_balance);
}
bool ConfigureContrast(int32_t image, int32_t layer, int32_t) {
  return ConfigureOn(image, layer, image_adjust_contrast);
}
bool ConfigureGamma(int32_t image, int32_t layer, int32_t) {
  return ConfigureOn(image, layer, ShowGammaDialog);
}

}  // namespace

// ---- Setup procedures ----

void HueSaturationSetup(int32_t image, int32_t layer) {
  thuesat& s = coloradjust.huesat;
  // The clamp works on the shared record itself, so the dialog's own variables are corrected too.
  // On a raster layer the procedure ends after this step.
  ClampHueSat(s);
  if (!AdjustmentOf(image, layer, fxhuesaturation)) return;
  // The numbering 1 to 4 must match the order in which image_adjust_hue reads the parameters back.
  SetParam(image, layer, 1, s.hue);
  SetParam(image, layer, 2, s.saturation);
  SetParam(image, layer, 3, s.value);
  SetParam(image, layer, 4, s.colorize);
}

// The image and layer are not needed, as tone has no adjustment layer to write to; the values only
// feed the tables that the row procedure reads.
void ToneColorsSetup(int32_t, int32_t) {
  ClampToneColors(coloradjust.tone);
  ToneColorTables(coloradjust.tone, coloradjust.tonetables);
}

// As with tone, only the shared table is rebuilt, and the clamp has to come first so that the
// table is made from values in range.
void ExposureSetup(int32_t, int32_t) {
  ClampExposure(coloradjust.exposure);
  ExposureTable(coloradjust.exposure, coloradjust.exposuretable);
}

// Balance needs no table here: the clamped values are enough, and they are copied into parameters
// 1 to 3 when the layer is a colour balance layer.
void BalanceSetup(int32_t image, int32_t layer) {
  tbalance& s = coloradjust.balance;
  ClampBalance(s);
  if (!AdjustmentOf(image, layer, fxcolorbalance)) return;
  SetParam(image, layer, 1, s.red);
  SetParam(image, layer, 2, s.green);
  SetParam(image, layer, 3, s.blue);
}

void BrightnessContrastSetup(int32_t image, int32_t layer) {
  ClampBrightness(coloradjust.brightness);
  BrightnessContrastTable(coloradjust.brightness, coloradjust.brightnesstable);
  if (!AdjustmentOf(image, layer, fxbrightness)) return;
  // The layer stores the finished table: entry 0 goes into parameter 1 and entry 255 into
  // parameter 256. The two settings are stored beside it, since the dialog needs them when it is
  // opened on this layer again.
  for (int32_t i = 0; i < 256; ++i) SetParam(image, layer, i + 1, coloradjust.brightnesstable[i]);
  SetParam(image, layer, brightnessparambrightness, coloradjust.brightness.brightness);
  SetParam(image, layer, brightnessparamcontrast, coloradjust.brightness.contrast);
}

void GammaSetup(int32_t image, int32_t layer) {
  coloradjust.gamma = ClampGamma(coloradjust.gamma);
  // The read-only field shows a fraction, so it is refreshed from the clamped value: 122 is shown
  // as 1.22.
  colordialog.gammashown = float(coloradjust.gamma) / 100.0f;
  GammaTable(coloradjust.gamma, coloradjust.gammatable);
  if (!AdjustmentOf(image, layer, fxgamma)) return;
  // As for brightness, the table takes parameters 1 to 256 and the setting itself has a parameter
  // of its own.
  for (int32_t i = 0; i < 256; ++i) SetParam(image, layer, i + 1, coloradjust.gammatable[i]);
  SetParam(image, layer, gammaparamgamma, coloradjust.gamma);
}

// ---- Dialogs ----

void image_adjust_hue(int32_t image, bool newlayer) {
  if (!Offered(image, HueSatLayout, fxhuesaturation)) return;
  thuesat& s = coloradjust.huesat;
  // Each opening starts from the defaults, so values left from an earlier use do not carry over.
  // The reset comes after the Offered test, so a refused call leaves the record alone.
  s = thuesat{};
  const int32_t layer = images[image].currentlayer;
  if (AdjustmentOf(image, layer, fxhuesaturation)) {
    // Values of a file: held to their ranges before use.
    s = {Param(image, layer, 1), Param(image, layer, 2), Param(image, layer, 3),
         Param(image, layer, 4)};
    ClampHueSat(s);
  }
  if (!OpenColorDialog(image, newlayer, kindhue, 280, 170, "Adjust Hue and saturation")) return;
  const char* names[3] = {"H:", "S:", "V:"};
  // These pointers lead into the global coloradjust record and so remain valid for the controls
  // after this array is gone.
  int32_t* vars[3] = {&s.hue, &s.saturation, &s.value};
  // Hue covers the 256 steps of the colour circle, while saturation and value are percentages in
  // which 100 maps to the full level.
  const int32_t maxima[3] = {255, 200, 200};
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t y = 10 + 20 * k;
    AddLabel(20, y + 4, names[k], 0, labelright);
    SliderField(28, -88, y + 6, -75, y, -25, vars[k], 0, maxima[k], 0, maxima[k]);
    if (k > 0) AddLabel(-22, y + 4, "%", 0, 0);
  }
  // The box redraws the window itself, because the colour bars depend on it.
  AddCheckBoxProc(
      11, 74, &s.colorize, "Colorize", [] { RedrawColorDialog(0); }, 0);
  AddDrawArea(8, 91, 266, 120, DrawHueBars);
  AddSeparator(0, -1, 122);
  AddProcButton(-141, 127, -81, 144, "OK", apply_hue, buttonbold);
  AddProcButton(-78, 127, -18, 144, "Cancel", cancel_color_adjust, 0);
  RunColorDialog({&s.hue, &s.saturation, &s.value, &s.colorize});
}
void apply_hue() { ApplyColorDialog(kindhue); }

void image_adjust_tonecolors(int32_t image) {
  if (!Offered(image, ToneColorsLayout, fxnone)) return;
  ttonecolors& s = coloradjust.tone;
  s = ttonecolors{};
  if (!OpenColorDialog(image, false, kindtone, 195, 120, "Tone colors")) return;
  AddLabel(55, 15, "Intensity:", 0, labelright);
  SliderField(63, 133, 17, 141, 11, -4, &s.intensity, 0, 255, 0, 255);
  // The two buttons share one variable and store 1 or 2 in it, so picking one releases the other.
  AddRadioButton(50, 36, "Cold colors (9300K)", 1, &s.tone, 0);
  AddRadioButton(50, 51, "Warm colors (5000K)", 2, &s.tone, 0);
  AddSeparator(0, -1, -25);
  AddProcButton(-129, -21, -69, -4, "OK", apply_tonecolors, buttonbold);
  AddProcButton(-64, -21, -4, -4, "Cancel", cancel_color_adjust, 0);
  RunColorDialog({&s.intensity, &s.tone});
}
void apply_tonecolors() { ApplyColorDialog(kindtone); }

void image_adjust_exposure(int32_t image) {
  if (!Offered(image, AnyLayout, fxnone)) return;
  texposure& s = coloradjust.exposure;
  s = texposure{};
  if (!OpenColorDialog(image, false, kindexposure, 245, 100, "Exposure...")) return;
  AddLabel(55, 15, "Exposure:", 0, labelright);
  AddLabel(55, 35, "Offset:", 0, labelright);
  // The sliders cover a narrower range than the fields, which leaves fine steps for the mouse and
  // larger values for typing.
  SliderField(63, 183, 17, 191, 11, -4, &s.exposure, -100, 100, -2000, 2000);
  SliderField(63, 183, 37, 191, 31, -4, &s.offset, -1000, 1000, -2000, 2000);
  AddSeparator(0, -1, -25);
  AddProcButton(-129, -21, -69, -4, "OK", apply_exposure, buttonbold);
  AddProcButton(-64, -21, -4, -4, "Cancel", cancel_color_adjust, 0);
  RunColorDialog({&s.exposure, &s.offset});
}
void apply_exposure() { ApplyColorDialog(kindexposure); }

void image_adjust_balance(int32_t image, bool newlayer) {
  if (!Offered(image, BalanceLayout, fxcolorbalance)) return;
  tbalance& s = coloradjust.balance;
  s = tbalance{};
  const int32_t layer = images[image].currentlayer;
  if (AdjustmentOf(image, layer, fxcolorbalance)) {
    // Read in the order in which BalanceSetup writes them: red, green, blue. The clamp follows
    // because stored parameters need not be within the dialog's range.
    s = {Param(image, layer, 1), Param(image, layer, 2), Param(image, layer, 3)};
    ClampBalance(s);
  }
  if (!OpenColorDialog(image, newlayer, kindbalance, 250, 120, "Adjust color balance")) return;
  const char* names[3] = {"Red", "Green", "Blue"};
  int32_t* vars[3] = {&s.red, &s.green, &s.blue};
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t y = 8 + 20 * k;
    AddLabel(50, y + 4, names[k], 0, labelright);
    SliderField(58, 187, y + 6, 195, y, 235, vars[k], -100, 100, -100, 100);
  }
  AddSeparator(0, 243, 71);
  AddProcButton(-208, -21, -148, -4, "OK", apply_balance, buttonbold);
  AddProcButton(-143, -21, -83, -4, "Reset", reset_balance, 0);
  AddProcButton(-78, -21, -18, -4, "Cancel", cancel_color_adjust, 0);
  RunColorDialog({&s.red, &s.green, &s.blue});
}
void apply_balance() { ApplyColorDialog(kindbalance); }
// Puts the defaults into the variables the controls edit and leaves the dialog open, so the user
// can carry on or cancel. The redraw is needed because the sliders and fields do not set these
// values themselves.
void reset_balance() {
  coloradjust.balance = tbalance{};
  RedrawColorDialog(0);
}

void image_adjust_contrast(int32_t image, bool newlayer) {
  if (!Offered(image, AnyLayout, fxbrightness)) return;
  tbrightness& s = coloradjust.brightness;
  s = tbrightness{};
  const int32_t layer = images[image].currentlayer;
  if (AdjustmentOf(image, layer, fxbrightness)) {
    // Only the two settings are read back. The 256 table entries are not, since
    // BrightnessContrastSetup computes them anew from the settings.
    s = {Param(image, layer, brightnessparambrightness),
         Param(image, layer, brightnessparamcontrast)};
    ClampBrightness(s);
  }
  if (!OpenColorDialog(image, newlayer, kindcontrast, 238, 105, "Adjust brightness and contrast"))
    return;
  AddLabel(65, 15, "Brightness:", 0, labelright);
  AddLabel(65, 35, "Contrast:", 0, labelright);
  // The slider runs as far below 0 as above, so that 0 (no change) sits in
  // its middle; the field takes the whole range.
  SliderField(73, 174, 17, 182, 11, 222, &s.brightness, -200, 200, -255, 255);
  SliderField(73, 174, 37, 182, 31, 222, &s.contrast, -127, 127, -255, 255);
  AddSeparator(0, -1, -26);
  AddProcButton(-143, -21, -83, -4, "OK", apply_contrast, buttonbold);
  AddProcButton(-78, -21, -18, -4, "Cancel", cancel_color_adjust, 0);
  RunColorDialog({&s.brightness, &s.contrast});
}
void apply_contrast() { ApplyColorDialog(kindcontrast); }

void ShowGammaDialog(int32_t image, bool newlayer) {
  if (!Offered(image, AnyLayout, fxgamma)) return;
  // 100 stands for a gamma of 1.00, which changes nothing, so the dialog opens without an effect
  // on a raster layer.
  coloradjust.gamma = 100;
  const int32_t layer = images[image].currentlayer;
  if (AdjustmentOf(image, layer, fxgamma))
    coloradjust.gamma = ClampGamma(Param(image, layer, gammaparamgamma));
  colordialog.gammashown = float(coloradjust.gamma) / 100.0f;
  if (!OpenColorDialog(image, newlayer, kindgamma, 190, 80, "Gamma correction")) return;
  AddLabel(55, 15, "Gamma:", 0, labelright);
  // The slider runs in whole hundredths, 1 to 300, which is 0.01 to 3.00 in the field.
  AddIntSliderProc(
      63, 133, 17, &coloradjust.gamma, 1, 300,
      [](int32_t) {
        // The field has a float variable of its own, so moving the slider must convert the value
        // before the redraw.
        colordialog.gammashown = float(ClampGamma(coloradjust.gamma)) / 100.0f;
        RedrawColorDialog(0);
      },
      0);
  AddFloatField(141, 11, 176, 28, &colordialog.gammashown, 0.01f, 3.0f, 2, controldisabled);
  AddProcButton(53, 35, 113, 52, "OK", apply_gamma, buttonbold);
  AddProcButton(116, 35, 176, 52, "Cancel", cancel_color_adjust, 0);
  RunColorDialog({&coloradjust.gamma});
}

void apply_gamma() {
  const int32_t image = colordialog.image;
  // Noted before ApplyColorDialog runs, so the choice below rests on the layer the dialog worked
  // on.
  const bool adjustment = CurrentLayerIsAdjustment(image);
  ApplyColorDialog(kindgamma);
  // Only a correction of a raster layer can be repeated. The name must be the one registered in
  // coloradjustcommands.
  if (!adjustment && ImageLayout(image) >= 0) PushRepeatCommand("ShowGammaDialog", "gamma");
}

// Applies a fixed gamma without a dialog or preview, so it has to build the table itself before
// GammaRow runs.
void ApplyGammaPreset(int32_t image, int32_t value) {
  // The open dialog's slider edits the same coloradjust.gamma, so a preset is refused while any of
  // these dialogs is showing.
  if (!Offered(image, AnyLayout, fxnone) || CurrentLayerIsAdjustment(image) ||
      colordialog.window != 0)
    return;
  coloradjust.gamma = ClampGamma(value);
  GammaTable(coloradjust.gamma, coloradjust.gammatable);
  ApplyAdjustment(image, GammaRow, colorkinds[kindgamma].undo, colorkinds[kindgamma].progress,
                  false);
}

// Ends the dialog and the preview first, then restores the layer. Which way it does so depends on
// how the dialog was opened.
void cancel_color_adjust() {
  const int32_t image = colordialog.image;
  const bool newlayer = colordialog.newlayer != 0;
  CloseColorDialog();
  EndAdjustPreview(true);
  colordialog.newlayer = 0;
  if (ImageLayout(image) < 0) return;
  if (newlayer) {
    // With newlayer set, the last undo step is taken back instead of restoring parameters.
    UndoLastStep(image);
  } else if (CurrentLayerIsAdjustment(image) && !savedparams.empty()) {
    // The preview's setup passes have written the dialog's values into the layer, so all saved
    // parameters go back, element n into parameter n + 1. FinishAdjustment comes after the last of
    // them.
    const int32_t layer = images[image].currentlayer;
    for (size_t n = 0; n < savedparams.size(); ++n)
      SetParam(image, layer, int32_t(n) + 1, savedparams[n]);
    FinishAdjustment(image);
  }
  savedparams.clear();
}

// Registers the commands and enters a configurer for the four effect kinds that exist as
// adjustment layers. The array is indexed by effect kind, and tone and exposure have no entry
// because they have no such kind here.
void ColorAdjustUnitInit() {
  RegisterCommands(coloradjustcommands);
  adjustmentconfigurers[fxhuesaturation] = ConfigureHue;
  adjustmentconfigurers[fxcolorbalance] = ConfigureBalance;
  adjustmentconfigurers[fxbrightness] = ConfigureContrast;
  adjustmentconfigurers[fxgamma] = ConfigureGamma;
}

}  // namespace tobra
