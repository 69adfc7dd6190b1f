// Bevels, panels, buttons and frames: raised and pressed surfaces drawn by
// shading the outer rows and columns (so they work over any face), or from
// skin bitmaps when the skin gives them.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/screen/caspeno_clip.h"

namespace tobra {

// Button flags.
inline constexpr int32_t buttonbold = 0x1;
inline constexpr int32_t buttonleft = 0x2;
inline constexpr int32_t buttonright = 0x4;
inline constexpr int32_t buttonnoshadow = 0x10;
inline constexpr int32_t buttonnoface = 0x20;
inline constexpr int32_t buttonover = 0x40;
inline constexpr int32_t buttonpressed = 0x80;
inline constexpr int32_t buttonfont6 = 0x100;
inline constexpr int32_t buttondisabled = 0x8000;

void DrawRaisedPanel(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawOverPanel(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawSunkenPanel(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawRaisedBevel(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawThinRaisedBevel(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The same with a drop shadow two pixels right of and below the rectangle.
void DrawRaisedPanelShadow(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawOverPanelShadow(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawRaisedBevelShadow(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawThinRaisedBevelShadow(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawSunkenBevel(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawRaisedBevelSolid(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawPlainPanel(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawLightHeaderBar(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Push button: panel by flags, caption (centred, or left/right), disabled grey.
void DrawButton(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view caption,
                uint32_t colour, int32_t flags);
void DrawEditFrame(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void TileTexture(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const timagebuffer* texture);
void DrawDottedHLine(int32_t x1, int32_t x2, int32_t y);
void DrawDialogHeaderBand(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

}  // namespace tobra
