// The option lists that the tool options, the selection and web dialogs and
// the adjustment dialogs share, and the start values of their settings.
// proc3_init runs once at start-up before the configuration is read, so a
// configuration key given a value here is overwritten by the file.
#pragma once
#include <cstdint>

namespace tobra {

struct tmenu;

// Item ids count from 1 in list order, separators included.
extern tmenu* RGBChannelMenu;
extern tmenu* CMYKChannelMenu;
extern tmenu* LabChannelMenu;
extern tmenu* GrayChannelMenu;
extern tmenu* GradientCycleMenu;
extern tmenu* SelectionModeMenu;
extern tmenu* SelectionStyleMenu;
extern tmenu* WebPaletteMenu;
extern tmenu* WebDitherMenu;
extern tmenu* WebColorCountMenu;
extern tmenu* WebTransparencyMenu;
extern tmenu* HtmlTargetMenu;
extern tmenu* SliceTypeMenu;
extern tmenu* SampleSizeMenu;

// Start values of the dialogs' own settings.
extern int32_t HistogramChannel, LiveEffectsPanel, WebToolsTab, WebDitherAmount;
extern int32_t CurvesPoints[4][4];
extern int32_t WebSliceColor[3];

void proc3_init();

}  // namespace tobra
