// The colour adjustment dialogs with the live preview: hue and saturation,
// tone colours, exposure, colour balance, brightness and contrast, gamma
// correction (with its two fixed conversions). Each previews through
// adjustpreview with its row procedure of colorrows and applies with one
// undo step; hue and saturation, balance, brightness and contrast and gamma
// also edit the settings of an adjustment layer of their kind.
#pragma once
#include <cstdint>

namespace tobra {

// The dialog open now (one at a time): its image, whether it was opened for
// an adjustment layer made just before, and its window.
struct tcolordialog {
  int32_t image = 0;
  int32_t newlayer = 0;
  int32_t window = 0;
  float gammashown = 1.0f;  // gamma / 100, shown in the disabled field
};
extern tcolordialog colordialog;

void image_adjust_hue(int32_t image, bool newlayer);
void apply_hue();
void image_adjust_tonecolors(int32_t image);
void apply_tonecolors();
void image_adjust_exposure(int32_t image);
void apply_exposure();
void image_adjust_balance(int32_t image, bool newlayer);
void apply_balance();
void reset_balance();
void image_adjust_contrast(int32_t image, bool newlayer);
void apply_contrast();
void ShowGammaDialog(int32_t image, bool newlayer);
void apply_gamma();
// Gamma in hundredths without a dialog: 81 from Windows to Macintosh
// (darker), 122 from Macintosh to Windows (lighter).
void ApplyGammaPreset(int32_t image, int32_t value);
// Cancel of whichever dialog is open (also its close procedure and Esc).
void cancel_color_adjust();

// The preview's setup procedures: the tables of the settings and, on an
// adjustment layer of the kind, the settings written into its effect.
void HueSaturationSetup(int32_t image, int32_t layer);
void ToneColorsSetup(int32_t image, int32_t layer);
void ExposureSetup(int32_t image, int32_t layer);
void BalanceSetup(int32_t image, int32_t layer);
void BrightnessContrastSetup(int32_t image, int32_t layer);
void GammaSetup(int32_t image, int32_t layer);

// Effect parameters (1-based) of the adjustment layers these dialogs edit.
inline constexpr int32_t brightnessparambrightness = 257, brightnessparamcontrast = 258;
inline constexpr int32_t gammaparamgamma = 257;

void ColorAdjustUnitInit();

}  // namespace tobra
