/*
 * Changes the tones of the current layer: desaturate, invert, threshold, posterize, auto levels,
 * auto contrast and auto colour balance. The pixel work sits in the MapRow functions, which edit
 * one row in place according to a layout index. A thin row procedure wraps each of them through
 * MapAdjustRow and supplies settings held in globals. Where there is a dialog, the same row
 * procedure serves the preview and the final ApplyWhole pass, so both use the same arithmetic.
 * Auto levels and auto balance instead read the layer first, store what they found and then apply
 * it.
 */
#include "adjust/tones.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "adjust/adjust.h"
#include "adjust/adjustpreview.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/render.h"
#include "platform/core/caspeno_tables.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "system/commandtable.h"
#include "system/progress.h"
#include "system/repeatstack.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"

namespace tobra {

// Each of these holds the settings, the target image and the window of one dialog. They are
// globals because controls and preview watches are given the addresses of their fields, and
// because a row procedure has no parameter that could bring settings to it. A window of 0 means
// the dialog is not open.
tdesaturate desaturate;
tthreshold threshold;
tposterize posterize;

namespace {

constexpr const char* r_desaturate_undo = "desaturate";
constexpr const char* r_desaturate_progress = "Desaturation";
constexpr const char* r_invert_undo = "invert";
constexpr const char* r_invert_progress = "Inverting";
constexpr const char* r_threshold_undo = "threshold";
constexpr const char* r_threshold_progress = "Adjusting threshold";
constexpr const char* r_analyzing = "Analyzing image";
constexpr const char* r_posterize_undo = "posterize";
constexpr const char* r_posterize_progress = "Posterizing...";
constexpr const char* r_autolevels_undo = "levels";
constexpr const char* r_autolevels_progress = "Adjusting levels";
constexpr const char* r_autolevels_s1 =
    "This image was probably already processed with auto levels;function and it is not needed to "
    "process this image again.;;";
constexpr const char* r_autolevels_s2 =
    "If you still need to expand levels use Levels function located;in menu Image/Adjust...";
constexpr const char* r_autocontrast_undo = "contrast";
constexpr const char* r_autocontrast_progress = "Adjusting contrast";
constexpr const char* r_autobalance_undo = "balance";
constexpr const char* r_autobalance_s1 = "Creating histogram";
constexpr const char* r_autobalance_s2 = "Performing auto color balance";

// Gives the index into pixellayouts for the image's colour mode and channel size. ThresholdAnalyse
// and AutoLevelsAnalyse take a negative result to mean no usable layout and give up.
int32_t LayoutOf(int32_t image) {
  const timage& img = images[image];
  return PixelLayoutIndex(img.colormode, img.channelsize);
}

// Guard at the head of the MapRow functions: a layout out of range, a null row or a count of zero
// or less makes the call do nothing, before pixellayouts is indexed.
bool ValidLayout(int32_t layout, const uint8_t* row, int32_t count) {
  return layout >= 0 && layout < pixellayoutcount && row != nullptr && count > 0;
}

// Copies the bytes instead of casting the pointer, since a byte pointer into a row carries no
// promise of 16-bit alignment. The value is in the machine's own byte order.
uint16_t Get16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
// Clamps before narrowing, so callers may pass a result that ran past either end: 65000 + 4112 is
// stored as 65535 and does not wrap round to 3576.
void Put16(uint8_t* p, int32_t v) {
  const uint16_t u = uint16_t(std::clamp(v, 0, 65535));
  std::memcpy(p, &u, 2);
}
float GetF(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
// Stores the value without a clamp, so HDR values above 1 survive unless the caller limits them.
void PutF(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

// Takes the field by reference and zeroes it, because the image_adjust functions refuse to open a
// dialog while it is non-zero. A field already at 0 is skipped, which happens when a Lab image is
// desaturated without a dialog.
void CloseDialogWindow(int32_t& window) {
  if (window != 0) CloseWindow(window);
  window = 0;
}

// ---- Desaturate ----

const float methodweights[6][3] = {{0, 0, 0},
                                   {0.2126f, 0.7152f, 0.0722f},
                                   {0.222f, 0.707f, 0.071f},
                                   {0.299f, 0.587f, 0.114f},
                                   {0.2125f, 0.7154f, 0.0721f},
                                   {0, 0, 0}};

// The weighted grey of one pixel, before rounding.
float WeightedGrey(int32_t method, const float w[3], float r, float g, float b) {
  // Float addition is not associative, so the order of the terms can change the last bit and, with
  // it, a value lying on a rounding edge. Keep the order in both branches if results are to stay
  // identical.
  if (method == 4 || method == 5) {
    // Each product rounded to single precision, green's first.
    const float pg = w[1] * g, pr = w[0] * r, pb = w[2] * b;
    return pg + pr + pb;
  }
  return w[0] * r + w[1] * g + w[2] * b;
}

// Serves both the Cancel button and the window's closeproc. It passes true to EndAdjustPreview
// where apply_desaturate passes false, and never reaches ApplyWhole.
void DesaturateCancel() {
  CloseDialogWindow(desaturate.window);
  EndAdjustPreview(true);
}

// ---- Threshold ----

void DrawThresholdHistogram(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const uint32_t black = rgbtocolor(0, 0, 0);
  // The rows below the baseline leave room for the grey ramp, which is drawn from y2 - 4 to y2.
  const int32_t bottom = y2 - 7;
  DrawLine(x1, bottom, x2, bottom, black);
  for (int32_t i = 0; i < 256 && x1 + i <= x2; ++i) {
    // The scaled peak can be taller than the area, so each bar is cut to the room above the
    // baseline. Empty bins draw nothing.
    const int32_t h = std::min(threshold.scaled[i], bottom - y1);
    if (h > 0) DrawLine(x1 + i, bottom - h, x1 + i, bottom, black);
  }
  for (int32_t i = 1; i <= 254 && x1 + i <= x2; ++i)
    DrawLine(x1 + i, y2 - 4, x1 + i, y2, rgbtocolor(i, i, i));
}

void ThresholdCancel() {
  CloseDialogWindow(threshold.window);
  EndAdjustPreview(true);
}

// ---- Posterize ----

void PosterizeSetup(int32_t, int32_t) { BuildPosterizeTable(posterize.levels, posterize.table); }

void PosterizeCancel() {
  CloseDialogWindow(posterize.window);
  EndAdjustPreview(true);
}

// The entry pushed by apply_posterize carries 2, and any other argument does nothing. A repeat
// opens the dialog afresh, with the levels set to 16.
void PosterizeRepeat(int32_t image, int32_t argument, const trparameterlist&) {
  if (argument == 2) image_adjust_posterize(image);
}

// ---- Commands ----

bool RasterLayer(int32_t argument) {
  const int32_t image = AdjustTargetImage(argument);
  // HasAdjustableLayer alone does not rule out a current layer that is itself an adjustment, so
  // that is tested too. NotGrey and NotHdr leave this second test out.
  return HasAdjustableLayer(image) && !CurrentLayerIsAdjustment(image);
}
bool NotGrey(int32_t argument) {
  const int32_t image = AdjustTargetImage(argument);
  return HasAdjustableLayer(image) && images[image].colormode != colormodegrey;
}
// Inverting complements a value against a fixed maximum, 255 or 65535, and float channels have
// none.
bool NotHdr(int32_t argument) {
  const int32_t image = AdjustTargetImage(argument);
  return HasAdjustableLayer(image) && images[image].colormode != colormodehdr;
}
// CMYK has no level to judge a pixel by.
bool ThresholdReady(int32_t argument) {
  return RasterLayer(argument) && images[AdjustTargetImage(argument)].colormode != colormodecmyk;
}
bool AutoLevelsReady(int32_t argument) { return RasterLayer(argument); }
// The balance is one of red, green and blue.
bool BalanceReady(int32_t argument) {
  // Tested first, so that images is indexed only once the target is known to have a layer.
  if (!RasterLayer(argument)) return false;
  const timage& img = images[AdjustTargetImage(argument)];
  return img.colormode == colormodergb;
}

// Each entry pairs a command name with its action and the test for whether it applies. Action and
// test both resolve their argument through AdjustTargetImage, so for the same argument they judge
// the same image.
const tcommand tonecommands[] = {
    {"image_adjust_desaturate", [](int32_t a) { image_adjust_desaturate(AdjustTargetImage(a)); },
     NotGrey},
    {"image_adjust_invert", [](int32_t a) { image_adjust_invert(AdjustTargetImage(a)); }, NotHdr},
    {"image_adjust_threshold", [](int32_t a) { image_adjust_threshold(AdjustTargetImage(a)); },
     ThresholdReady},
    {"image_adjust_posterize", [](int32_t a) { image_adjust_posterize(AdjustTargetImage(a)); },
     RasterLayer},
    {"image_adjust_autolevels", [](int32_t a) { image_adjust_autolevels(AdjustTargetImage(a)); },
     AutoLevelsReady},
    {"image_adjust_autocontrast",
     [](int32_t a) { image_adjust_autocontrast(AdjustTargetImage(a)); }, RasterLayer},
    {"image_adjust_autobalance", [](int32_t a) { image_adjust_autobalance(AdjustTargetImage(a)); },
     BalanceReady},
};

// Runs a row procedure over the whole layer with its undo step and
// progress per row, and finishes the change.
void ApplyWhole(int32_t image, tadjustrow row, const char* undo, const char* progress) {
  ApplyAdjustment(image, row, undo, progress, true);
}

}  // namespace

// ---- Desaturate ----

void DesaturateMapRow(int32_t method, const float weights[3], int32_t layout, uint8_t* row,
                      int32_t count) {
  if (!ValidLayout(layout, row, count)) return;
  const tpixellayout& pl = pixellayouts[layout];
  const int32_t ps = pl.pixelsize;
  // Methods run from 1 to 6, as the radio buttons number them, while the table counts from 0:
  // method 3 takes 0.222, 0.707, 0.071. The first and last table rows are fillers, as method 1
  // takes the plain mean and method 6 the caller's weights.
  method = std::clamp(method, 1, 6);
  float w[3];
  for (int32_t c = 0; c < 3; ++c)
    w[c] = method == 6 ? std::clamp(weights[c], 0.0f, 1.0f) : methodweights[method - 1][c];
  if (pl.colormode == colormodelab) {
    // a and b at zero: 128 in 8 bits, 128 x 257 in 16.
    for (int32_t i = 0; i < count; ++i) {
      uint8_t* p = row + size_t(i) * ps;
      if (pl.channelsize == 1) p[1] = p[2] = 128;
      else Put16(p + 2, 32896), Put16(p + 4, 32896);
    }
    return;
  }
  if (pl.colormode != colormodergb && pl.colormode != colormodehdr) return;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* p = row + size_t(i) * ps;
    if (pl.channelsize == 4) {
      // Float pixels are neither rounded nor clamped, so highlights above 1 keep their brightness.
      const float r = GetF(p), g = GetF(p + 4), b = GetF(p + 8);
      const float v = method == 1 ? (r + g + b) / 3.0f : WeightedGrey(method, w, r, g, b);
      PutF(p, v), PutF(p + 4, v), PutF(p + 8, v);
      continue;
    }
    const int32_t full = pl.channelsize == 1 ? 255 : 65535;
    int32_t r, g, b;
    if (pl.channelsize == 1) r = p[0], g = p[1], b = p[2];
    else r = Get16(p), g = Get16(p + 2), b = Get16(p + 4);
    // The mean is cut, not rounded: 10, 20, 31 gives 61 / 3 = 20. The weighted methods round:
    // method 3 on 200, 100, 50 gives 44.4 + 70.7 + 3.55 = 118.65, stored as 119.
    int32_t v = method == 1 ? (r + g + b) / 3
                            : RoundFloat(WeightedGrey(method, w, float(r), float(g), float(b)));
    // Needed for custom weights, which are held to 0..1 one by one but not in their sum. Three
    // weights of 1 turn 200, 200, 200 into 600, stored as 255 in 8 bits.
    v = std::clamp(v, 0, full);
    if (pl.channelsize == 1) p[0] = p[1] = p[2] = uint8_t(v);
    else Put16(p, v), Put16(p + 2, v), Put16(p + 4, v);
  }
}

// The lambda reads the method and weights from the global for each row, so a change in the dialog
// needs no setup step before the next row is mapped.
void DesaturateRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2) {
  MapAdjustRow(image, layer, x1, y, x2, [](int32_t layout, uint8_t* row, int32_t count) {
    DesaturateMapRow(desaturate.method, desaturate.weights, layout, row, count);
  });
}

void image_adjust_desaturate(int32_t image) {
  // A call while the dialog is open is ignored, as it would overwrite the image and method in use.
  if (desaturate.window != 0 || !HasAdjustableLayer(image)) return;
  desaturate.image = image;
  desaturate.method = 3;
  // Lab keeps lightness in a channel of its own, so every method would give the same result and
  // there is nothing to ask.
  if (images[image].colormode == colormodelab) {
    apply_desaturate();
    return;
  }
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(220, 210, x1, y1, x2, y2);
  desaturate.window = OpenWindow(x1, y1, x2, y2, "Desaturate...", wfmodal | wfclose);
  if (desaturate.window == 0) return;
  // Closing the window directly has to end the preview as well, hence the same procedure as the
  // Cancel button.
  windows[desaturate.window].closeproc = DesaturateCancel;
  BeginControls();
  const char* names[6] = {"Average",           "Luminance",
                          "ITU (D65)",         "NTSC Specification",
                          "CIE Specification", "Custom weights..."};
  for (int32_t n = 1; n <= 6; ++n)
    AddRadioButton(15, 15 + 20 * (n - 1), names[n - 1], n, &desaturate.method, 0);
  AddFloatField(25, 133, 80, 150, &desaturate.weights[0], 0.0f, 1.0f, 5, 0);
  AddFloatField(85, 133, 140, 150, &desaturate.weights[1], 0.0f, 1.0f, 5, 0);
  AddFloatField(145, 133, 200, 150, &desaturate.weights[2], 0.0f, 1.0f, 5, 0);
  AddSeparator(5, -6, -27);
  AddProcButton(-143, -21, -83, -4, "OK", apply_desaturate, 0);
  AddProcButton(-78, -21, -18, -4, "Cancel", DesaturateCancel, 0);
  EndControls(desaturate.window);
  RestoreWindow(desaturate.window);
  DrawWindow(desaturate.window);
  StartAdjustPreview(image, DesaturateRow, nullptr, desaturate.window);
  WatchPreviewValue(&desaturate.method, watchinteger);
  for (float& w : desaturate.weights) WatchPreviewValue(&w, watchfloat);
  RunAdjustPreviewDialog(desaturate.window);
}

void apply_desaturate() {
  // The image and settings live in the global and so outlast the window. The preview is ended
  // before the full pass with its undo step begins. Lab images arrive here straight from
  // image_adjust_desaturate, with no window open.
  CloseDialogWindow(desaturate.window);
  EndAdjustPreview(false);
  ApplyWhole(desaturate.image, DesaturateRow, r_desaturate_undo, r_desaturate_progress);
}

// ---- Invert ----

void InvertMapRow(int32_t layout, uint8_t* row, int32_t count) {
  if (!ValidLayout(layout, row, count)) return;
  const tpixellayout& pl = pixellayouts[layout];
  if (pl.colormode == colormodelab || pl.channelsize == 4) return;
  const int32_t ps = pl.pixelsize, bytes = pl.colours * pl.channelsize;
  // The complement of every colour byte is the complement of each value.
  if (ps == 4 && bytes == 3 && std::endian::native == std::endian::little) {
    // Three colour bytes and the transparency: a word at a time.
    for (int32_t i = 0; i < count; ++i) {
      uint32_t w;
      std::memcpy(&w, row + size_t(i) * 4, 4);
      // On a little-endian machine the fourth byte in memory is the top byte of the word, so this
      // mask flips the three colours and leaves the transparency alone. Other machines use the
      // byte loop below.
      w ^= 0x00FFFFFFu;
      std::memcpy(row + size_t(i) * 4, &w, 4);
    }
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* p = row + size_t(i) * ps;
    // This holds for 16-bit channels too, in either byte order: flipping both bytes of 0x1234
    // gives 0xEDCB, which is 65535 - 0x1234. Bytes after the colours are kept.
    for (int32_t k = 0; k < bytes; ++k) p[k] = uint8_t(~p[k]);
  }
}

void InvertRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2) {
  MapAdjustRow(image, layer, x1, y, x2, InvertMapRow);
}

void image_adjust_invert(int32_t image) {
  // Tests for HDR again because this function can be called without going through the command
  // table.
  if (!HasAdjustableLayer(image) || images[image].colormode == colormodehdr) return;
  ApplyWhole(image, InvertRow, r_invert_undo, r_invert_progress);
}

// ---- Threshold ----

int32_t ThresholdLevel(int32_t layout, const uint8_t* p) {
  // Gives the 0..255 brightness by which both the histogram and the threshold judge a pixel, or -1
  // where there is none: a bad layout, a null pointer or an ink layout. RGB takes the truncated
  // mean of its channels, other integer layouts their first channel.
  if (layout < 0 || layout >= pixellayoutcount || p == nullptr) return -1;
  const tpixellayout& pl = pixellayouts[layout];
  if (pl.ink) return -1;
  const bool three = pl.colormode == colormodergb || pl.colormode == colormodehdr;
  if (pl.channelsize == 1) return three ? (p[0] + p[1] + p[2]) / 3 : p[0];
  // Dividing by 257 brings 16 bits down to 8 with the ends matching: 65535 becomes 255 and 32896
  // becomes 128.
  if (pl.channelsize == 2)
    return (three ? (Get16(p) + Get16(p + 2) + Get16(p + 4)) / 3 : Get16(p)) / 257;
  const float v = (GetF(p) + GetF(p + 4) + GetF(p + 8)) / 3.0f;
  // HDR brightness above 1 counts as 255 and below 0 as 0, so the result can index a 256-entry
  // histogram.
  return std::clamp(RoundFloat(std::clamp(v, 0.0f, 1.0f) * 255.0f), 0, 255);
}

void ThresholdMapRow(int32_t level, int32_t layout, uint8_t* row, int32_t count) {
  if (!ValidLayout(layout, row, count)) return;
  const tpixellayout& pl = pixellayouts[layout];
  if (pl.ink) return;
  // At level 0 every pixel turns white, as no brightness lies below it. At 255 only pixels of full
  // brightness do.
  level = std::clamp(level, 0, 255);
  const int32_t ps = pl.pixelsize;
  const bool lab = pl.colormode == colormodelab;
  const int32_t n = lab ? 1 : pl.colours;
  if (layout == layoutrgb8 && std::endian::native == std::endian::little) {
    // The mean (r + g + b) / 3 reaches the level exactly when the sum
    // reaches three times it. A word at a time and without a branch: on a
    // photo the outcome changes too often to be predicted.
    const uint32_t sum = uint32_t(3 * level);
    for (int32_t i = 0; i < count; ++i) {
      uint32_t w;
      std::memcpy(&w, row + size_t(i) * 4, 4);
      const uint32_t s = (w & 255) + ((w >> 8) & 255) + ((w >> 16) & 255);
      // Taking 1 from an unsigned 0 wraps to all ones, and taking 0 leaves 0, which makes a mask
      // for white or black. The next step keeps the old top byte, the transparency.
      const uint32_t white = 0u - uint32_t(s >= sum);
      w = (w & 0xFF000000u) | (white & 0x00FFFFFFu);
      std::memcpy(row + size_t(i) * 4, &w, 4);
    }
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* p = row + size_t(i) * ps;
    // Decided before any channel is written, because the pixel is overwritten in place and the
    // decision reads its old channels.
    const bool white = ThresholdLevel(layout, p) >= level;
    for (int32_t c = 0; c < n; ++c) {
      if (pl.channelsize == 1) p[c] = white ? 255 : 0;
      if (pl.channelsize == 2) Put16(p + 2 * c, white ? 65535 : 0);
      if (pl.channelsize == 4) PutF(p + 4 * c, white ? 1.0f : 0.0f);
    }
    // Only lightness was set above. Without neutral a and b the pixel would keep its tint.
    if (lab && pl.channelsize == 1) p[1] = p[2] = 128;
    if (lab && pl.channelsize == 2) Put16(p + 2, 32896), Put16(p + 4, 32896);
  }
}

// The 8 in the name puts no limit on depth; the layout passed along decides how the row is read.
void ThresholdRow8(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2) {
  MapAdjustRow(image, layer, x1, y, x2, [](int32_t layout, uint8_t* row, int32_t count) {
    ThresholdMapRow(threshold.threshold, layout, row, count);
  });
}

// Fills counts with the histogram of the current layer and returns its fullest level, which
// becomes the starting threshold. Returns -1, with the counts at zero, if there is no adjustable
// layer, no usable layout, no overlap with the image or no row buffer.
int32_t ThresholdAnalyse(int32_t image, int32_t counts[256]) {
  std::fill(counts, counts + 256, 0);
  if (!HasAdjustableLayer(image)) return -1;
  timage& img = images[image];
  const int32_t layout = LayoutOf(image);
  if (layout < 0 || pixellayouts[layout].ink) return -1;
  const tlayer& l = Layer(img, img.currentlayer);
  // The layer's own pixels, where they meet the image.
  const int32_t x1 = std::max(l.x, 0), x2 = std::min(l.x + l.width - 1, img.width - 1);
  const int32_t y1 = std::max(l.y, 0), y2 = std::min(l.y + l.height - 1, img.height - 1);
  // A layer at x = -20 that is 100 wide is read from 0 to 79. One lying wholly outside the image
  // leaves an empty range and ends here.
  if (x1 > x2 || y1 > y2) return -1;
  uint8_t* row = AdjustRowBuffer(image, x1, x2);
  if (row == nullptr) return -1;
  const int32_t ps = img.pixelsize;
  ProgressStart(r_analyzing);
  for (int32_t y = y1; y <= y2; ++y) {
    ProgressUpdate(y - y1, y2 - y1);
    LayerRowGet(image, img.currentlayer, x1, y, x2, row);
    for (int32_t x = 0; x <= x2 - x1; ++x) {
      const int32_t v = ThresholdLevel(layout, row + size_t(x) * ps);
      if (v >= 0 && counts[v] < INT32_MAX) ++counts[v];
    }
  }
  RefreshStatusBar();
  int32_t best = 0;
  // The strict comparison lets the lowest level win a tie.
  for (int32_t i = 1; i < 256; ++i)
    if (counts[i] > counts[best]) best = i;
  return best;
}

void image_adjust_threshold(int32_t image) {
  if (threshold.window != 0 || !ThresholdReady(image)) return;
  threshold.image = image;
  // Runs before the window is opened, so a failure returns with no dialog to take down.
  const int32_t start = ThresholdAnalyse(image, threshold.counts);
  if (start < 0) return;
  threshold.threshold = start;
  // Brings large counts down to drawing size: a peak of 8000 gives s = 100 and a bar of 80. The
  // floor of 1 prevents a division by zero when the peak is below 80.
  const int32_t s = std::max(1, threshold.counts[start] / 80);
  for (int32_t i = 0; i < 256; ++i) threshold.scaled[i] = threshold.counts[i] / s;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(285, 150, x1, y1, x2, y2);
  threshold.window = OpenWindow(x1, y1, x2, y2, "Adjust threshold", wfmodal | wfclose);
  if (threshold.window == 0) return;
  windows[threshold.window].closeproc = ThresholdCancel;
  BeginControls();
  AddLabel(65, 10, "Threshold:", 0, labelright);
  AddIntField(70, 6, 120, 23, &threshold.threshold, 0, 255, 0);
  AddProcButton(-130, 6, -70, 23, "OK", apply_threshold, 0);
  AddProcButton(-65, 6, -5, 23, "Cancel", ThresholdCancel, 0);
  AddDrawArea(10, 30, 265, 110, DrawThresholdHistogram);
  AddIntSlider(10, 265, 115, &threshold.threshold, 0, 255);
  EndControls(threshold.window);
  RestoreWindow(threshold.window);
  DrawWindow(threshold.window);
  StartAdjustPreview(image, ThresholdRow8, nullptr, threshold.window);
  WatchPreviewValue(&threshold.threshold, watchinteger);
  RunAdjustPreviewDialog(threshold.window);
}

void apply_threshold() {
  CloseDialogWindow(threshold.window);
  EndAdjustPreview(false);
  ApplyWhole(threshold.image, ThresholdRow8, r_threshold_undo, r_threshold_progress);
}

// ---- Posterize ----

void BuildPosterizeTable(int32_t levels, uint8_t table[256]) {
  // The lower bound keeps levels - 1 from being zero, and the upper one keeps step at 1 or more.
  levels = std::clamp(levels, 2, 256);
  const int32_t step = 255 / (levels - 1);
  // 255 / step is the index of the last band, so this scale makes the last band land on 255. For
  // 16 levels step is 17, the last band is 15 and the scale is 17; c = 100 falls in band 5 and
  // becomes 85.
  const float scale = 255.0f / float(255 / step);
  for (int32_t c = 0; c < 256; ++c)
    table[c] = uint8_t(std::clamp(RoundFloat(float(c / step) * scale), 0, 255));
}

void PosterizeMapRow(const uint8_t table[256], int32_t layout, uint8_t* row, int32_t count) {
  if (!ValidLayout(layout, row, count)) return;
  const tpixellayout& pl = pixellayouts[layout];
  const int32_t ps = pl.pixelsize;
  if (pl.channelsize == 1) {
    // The channel range stops at the last colour, so a transparency byte after it is outside the
    // mapping.
    MapChannelsByTable(table, row, count, ps, 0, pl.colours - 1);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* p = row + size_t(i) * ps;
    for (int32_t c = 0; c < pl.colours; ++c) {
      if (pl.channelsize == 2) {
        // Going through the 8-bit table puts 16-bit values in the same bands. At 16 levels 30000 /
        // 257 = 116, which maps to 102 and is stored as 26214.
        Put16(p + 2 * c, table[Get16(p + 2 * c) / 257] * 257);
      } else {
        const float f = GetF(p + 4 * c);
        const float v = f > 0.0f ? std::min(f, 1.0f) : 0.0f;  // NaN as 0, never an index
        PutF(p + 4 * c, bytefloattable[table[RoundFloat(v * 255.0f)]]);
      }
    }
  }
}

void PosterizeRow8(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2) {
  MapAdjustRow(image, layer, x1, y, x2, [](int32_t layout, uint8_t* row, int32_t count) {
    PosterizeMapRow(posterize.table, layout, row, count);
  });
}

void image_adjust_posterize(int32_t image) {
  if (posterize.window != 0 || !RasterLayer(image)) return;
  posterize.image = image;
  posterize.levels = 16;
  BuildPosterizeTable(posterize.levels, posterize.table);
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(190, 80, x1, y1, x2, y2);
  posterize.window = OpenWindow(x1, y1, x2, y2, "Posterize", wfmodal | wfclose);
  if (posterize.window == 0) return;
  windows[posterize.window].closeproc = PosterizeCancel;
  BeginControls();
  AddLabel(55, 15, "Levels:", 0, labelright);
  AddIntSlider(63, 133, 17, &posterize.levels, 2, 256);
  AddIntField(141, 11, 176, 28, &posterize.levels, 2, 256, 0);
  AddProcButton(53, 35, 113, 52, "OK", apply_posterize, 0);
  AddProcButton(116, 35, 176, 52, "Cancel", PosterizeCancel, 0);
  EndControls(posterize.window);
  RestoreWindow(posterize.window);
  DrawWindow(posterize.window);
  // A setup procedure is passed here, unlike in the other dialogs, because PosterizeRow8 reads the
  // finished table and not the levels that the controls change.
  StartAdjustPreview(image, PosterizeRow8, PosterizeSetup, posterize.window);
  WatchPreviewValue(&posterize.levels, watchinteger);
  RunAdjustPreviewDialog(posterize.window);
}

void apply_posterize() {
  CloseDialogWindow(posterize.window);
  EndAdjustPreview(false);
  // Rebuilt from the final levels, so the full pass does not depend on when the preview last ran
  // its setup.
  BuildPosterizeTable(posterize.levels, posterize.table);
  ApplyWhole(posterize.image, PosterizeRow8, r_posterize_undo, r_posterize_progress);
  // The 2 is the argument that PosterizeRepeat answers to, so the two must change together.
  PushRepeatEntry(PosterizeRepeat, 2, r_posterize_undo);
}

// ---- Auto levels ----

namespace {
// Channel c of count pixels of ps bytes, 8-bit or 16-bit (deep), stretched
// from low..high (8-bit levels) to the full range.
void StretchChannel(int32_t low8, int32_t high8, bool deep, uint8_t* row, int32_t count, int32_t ps,
                    int32_t c) {
  // Limits arrive as 8-bit levels; for 16-bit data level 200 becomes 51400.
  const int32_t low = std::clamp(low8, 0, 255) * (deep ? 257 : 1);
  const int32_t high = std::clamp(high8, 0, 255) * (deep ? 257 : 1);
  // An empty range leaves the channel as it is and keeps the division below from dividing by zero.
  if (high <= low) return;
  const float scale = (deep ? 65535.0f : 255.0f) / float(high - low);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* p = row + size_t(i) * ps;
    const int32_t v = deep ? Get16(p + 2 * c) : p[c];
    // With limits of 50 and 200 in 8 bits the scale is 1.7, so 100 becomes 85, while 50 and below
    // become 0 and 200 and above become 255.
    const int32_t m = RoundFloat(float(std::clamp(v, low, high) - low) * scale);
    if (deep) Put16(p + 2 * c, m);
    else p[c] = uint8_t(std::clamp(m, 0, 255));
  }
}
}  // namespace

// Finds the range of levels in use for each colour channel and builds a stretching table from it.
// The limits and tables start as an identity, so a false return leaves values that change nothing.
// The identity is also needed at the end, where StretchChannel treats each table as a row of 256
// one-byte pixels and stretches it in place.
bool AutoLevelsAnalyse(int32_t image, tautolevels& a) {
  std::memset(&a, 0, sizeof a);
  for (int32_t c = 0; c < 4; ++c) {
    a.low[c] = 0, a.high[c] = 255;
    for (int32_t i = 0; i < 256; ++i) a.tables[c][i] = uint8_t(i);
  }
  if (!HasAdjustableLayer(image)) return false;
  timage& img = images[image];
  const int32_t layout = LayoutOf(image);
  if (layout < 0 || pixellayouts[layout].channelsize == 4) return false;
  const tpixellayout& pl = pixellayouts[layout];
  uint8_t* row = AdjustRowBuffer(image, 0, img.width - 1);
  if (row == nullptr) return false;
  ProgressStart(r_analyzing);
  // Full counts, held to 65535 at the end: the same as saturating each
  // step, without a test per pixel.
  std::vector<std::array<uint32_t, 256>> counts(4);
  for (int32_t y = 0; y < img.height; ++y) {
    ProgressUpdate(y, img.height - 1);
    LayerRowGet(image, img.currentlayer, 0, y, img.width - 1, row);
    if (layout == layoutrgb8) {
      for (int32_t x = 0; x < img.width; ++x) {
        const uint8_t* p = row + size_t(x) * 4;
        ++counts[0][p[0]], ++counts[1][p[1]], ++counts[2][p[2]];
      }
      continue;
    }
    for (int32_t x = 0; x < img.width; ++x) {
      const uint8_t* p = row + size_t(x) * pl.pixelsize;
      for (int32_t c = 0; c < pl.colours; ++c)
        ++counts[c][pl.channelsize == 1 ? p[c] : Get16(p + 2 * c) / 257];
    }
  }
  for (int32_t c = 0; c < 4; ++c)
    for (int32_t i = 0; i < 256; ++i) a.counts[c][i] = int32_t(std::min(counts[c][i], 65535u));
  RefreshStatusBar();
  for (int32_t c = 0; c < pl.colours; ++c) {
    int32_t low = 255, high = 0;
    // A level counts only if more than 30 pixels have it, so a few stray pixels cannot hold the
    // range open.
    for (int32_t i = 0; i < 256; ++i)
      if (a.counts[c][i] > 30) low = std::min(low, i), high = std::max(high, i);
    // With one such level or none there is no range to stretch, and the channel falls back to
    // 0..255, which leaves it unchanged.
    if (high <= low) low = 0, high = 255;
    a.low[c] = low, a.high[c] = high;
  }
  // 8-bit rows go through tables of the stretch.
  for (int32_t c = 0; c < pl.colours; ++c)
    StretchChannel(a.low[c], a.high[c], false, a.tables[c], 256, 1, 0);
  return true;
}

void AutoLevelsMapRow(const tautolevels& a, int32_t layout, uint8_t* row, int32_t count) {
  if (!ValidLayout(layout, row, count)) return;
  const tpixellayout& pl = pixellayouts[layout];
  if (pl.channelsize == 4) return;
  for (int32_t c = 0; c < pl.colours; ++c) {
    // Passing c as both first and last channel gives each channel its own table. 16-bit values are
    // stretched directly instead, which keeps their finer steps.
    if (pl.channelsize == 1) MapChannelsByTable(a.tables[c], row, count, pl.pixelsize, c, c);
    else StretchChannel(a.low[c], a.high[c], true, row, count, pl.pixelsize, c);
  }
}

namespace {
// Filled by image_adjust_autolevels before the pass, since AutoLevelsRow has no parameter for it;
// balanceoffsets plays the same part for AutoBalanceRow.
tautolevels autolevels;
void AutoLevelsRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2) {
  MapAdjustRow(image, layer, x1, y, x2, [](int32_t layout, uint8_t* row, int32_t count) {
    AutoLevelsMapRow(autolevels, layout, row, count);
  });
}
int32_t balanceoffsets[3] = {};
void AutoBalanceRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2) {
  MapAdjustRow(image, layer, x1, y, x2, [](int32_t layout, uint8_t* row, int32_t count) {
    AutoBalanceMapRow(balanceoffsets, layout, row, count);
  });
}
void AutoContrastRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2) {
  MapAdjustRow(image, layer, x1, y, x2, AutoContrastMapRow);
}
}  // namespace

void image_adjust_autolevels(int32_t image) {
  if (!RasterLayer(image)) return;
  bool stretch = AutoLevelsAnalyse(image, autolevels);
  if (stretch) {
    stretch = false;
    // Channels that the layout lacks still hold 0 and 255 from the analysis, so looping over all
    // four cannot trigger a stretch by mistake.
    for (int32_t c = 0; c < 4; ++c)
      if (autolevels.low[c] != 0 || autolevels.high[c] != 255) stretch = true;
  }
  if (!stretch) {
    adjustmessagehook(std::string("!") + r_autolevels_s1 + r_autolevels_s2);
    return;
  }
  ApplyWhole(image, AutoLevelsRow, r_autolevels_undo, r_autolevels_progress);
}

// ---- Auto contrast ----

void AutoContrastMapRow(int32_t layout, uint8_t* row, int32_t count) {
  if (!ValidLayout(layout, row, count)) return;
  const tpixellayout& pl = pixellayouts[layout];
  const int32_t ps = pl.pixelsize;
  // 191 is 223 - 32, the width of the range that is kept. 128 becomes 96 x 255 / 191, about 128,
  // while 32 and below become 0 and 223 and above become 255.
  const float factor = 255.0f / 191.0f;
  if (pl.channelsize == 1 && (pl.colormode == colormodergb || pl.colormode == colormodecmyk)) {
    for (int32_t i = 0; i < count; ++i) {
      uint8_t* p = row + size_t(i) * ps;
      for (int32_t c = 0; c < pl.colours; ++c) {
        const int32_t v = std::clamp(int32_t(p[c]), 32, 223) - 32;
        p[c] = uint8_t(std::clamp(RoundFloat(float(v) * factor), 0, 255));
      }
    }
  } else if (pl.colormode == colormodehdr) {
    // The same black point on a scale of 0 to 1, but with no upper cut: 223 / 255 becomes 1 and
    // 1.0 becomes about 1.17, so highlights stay distinct.
    const float lo = 32.0f / 255.0f;
    for (int32_t i = 0; i < count; ++i) {
      uint8_t* p = row + size_t(i) * ps;
      for (int32_t c = 0; c < 3; ++c)
        PutF(p + 4 * c, (std::max(GetF(p + 4 * c), lo) - lo) * factor);
    }
  }
}

void image_adjust_autocontrast(int32_t image) {
  if (!RasterLayer(image)) return;
  ApplyWhole(image, AutoContrastRow, r_autocontrast_undo, r_autocontrast_progress);
}

// ---- Auto colour balance ----

void AutoBalanceOffsets(const int64_t sums[3], int32_t offsets[3]) {
  // Lowers the channel with the strictly greatest sum by 16 and raises the one with the strictly
  // smallest by 16. Sums of 900, 500, 700 give -16, 16, 0. A tie for either place leaves that
  // place empty, so equal sums give no offsets at all.
  offsets[0] = offsets[1] = offsets[2] = 0;
  for (int32_t c = 0; c < 3; ++c)
    if (sums[c] > sums[(c + 1) % 3] && sums[c] > sums[(c + 2) % 3]) {
      offsets[c] = -16;
      break;
    }
  for (int32_t c = 0; c < 3; ++c)
    if (sums[c] < sums[(c + 1) % 3] && sums[c] < sums[(c + 2) % 3]) {
      offsets[c] = 16;
      break;
    }
}

void AutoBalanceMapRow(const int32_t offsets[3], int32_t layout, uint8_t* row, int32_t count) {
  if (!ValidLayout(layout, row, count)) return;
  const tpixellayout& pl = pixellayouts[layout];
  if (pl.colormode != colormodergb) return;
  const int32_t ps = pl.pixelsize;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* p = row + size_t(i) * ps;
    for (int32_t c = 0; c < 3; ++c) {
      const int32_t o = std::clamp(offsets[c], -255, 255);
      // Offsets are in 8-bit levels, so 16 becomes 4112 for 16-bit data, where Put16 does the
      // clamping.
      if (pl.channelsize == 1) p[c] = uint8_t(std::clamp(p[c] + o, 0, 255));
      else Put16(p + 2 * c, Get16(p + 2 * c) + o * 257);
    }
  }
}

void image_adjust_autobalance(int32_t image) {
  if (!BalanceReady(image)) return;
  timage& img = images[image];
  const int32_t layout = LayoutOf(image);
  const tpixellayout& pl = pixellayouts[layout];
  uint8_t* row = AdjustRowBuffer(image, 0, img.width - 1);
  if (row == nullptr) return;
  // 64 bits are needed: at 16 bits per channel, 32769 samples of full value already exceed the
  // range of int32_t.
  int64_t sums[3] = {};
  ProgressStart(r_autobalance_s1);
  for (int32_t y = 0; y < img.height; ++y) {
    ProgressUpdate(y, img.height - 1);
    LayerRowGet(image, img.currentlayer, 0, y, img.width - 1, row);
    for (int32_t x = 0; x < img.width; ++x) {
      const uint8_t* p = row + size_t(x) * pl.pixelsize;
      for (int32_t c = 0; c < 3; ++c) sums[c] += pl.channelsize == 1 ? p[c] : Get16(p + 2 * c);
    }
  }
  // Only the order of the sums matters, so no averages are taken. The offsets must be in place
  // before ApplyWhole starts to run AutoBalanceRow.
  AutoBalanceOffsets(sums, balanceoffsets);
  ApplyWhole(image, AutoBalanceRow, r_autobalance_undo, r_autobalance_s2);
}

// The table has static storage, so its entries stay valid after this returns.
void TonesUnitInit() { RegisterCommands(tonecommands); }

}  // namespace tobra
