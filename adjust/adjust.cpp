/*
 * Runs the start-up of eleven adjustment units in one fixed sequence and holds the replaceable
 * function through which the library's texts reach the user.
 */
#include "adjust/adjust.h"

#include "adjust/channels.h"
#include "adjust/coloradjust.h"
#include "adjust/colormode.h"
#include "adjust/colorsettings.h"
#include "adjust/imagecalc.h"
#include "adjust/liveeffects.h"
#include "adjust/imageinfo.h"
#include "adjust/levels.h"
#include "adjust/replacecolor.h"
#include "adjust/tones.h"
#include "adjust/variations.h"
#include "system/tob_sys.h"

namespace tobra {

// Never null at start: the captureless lambda converts to a plain function pointer, which can be
// swapped by assignment.
void (*adjustmessagehook)(const std::string& text) = [](const std::string& text) { message(text); };

void AdjustUnitInit() {
  ColorModeUnitInit();
  ColorSettingsUnitInit();
  ImageInfoUnitInit();
  ChannelsUnitInit();
  ImageCalcUnitInit();
  LiveEffectsUnitInit();
  LevelsUnitInit();
  TonesUnitInit();
  VariationsUnitInit();
  ReplaceColorUnitInit();
  ColorAdjustUnitInit();
}

}  // namespace tobra
