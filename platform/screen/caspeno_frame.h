// The window frame: background, border, title bar with title, buttons and
// icon, and the size grip; shaded or from skin bitmaps.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/screen/caspeno_clip.h"

namespace tobra {

// Window flags read by the frame.
inline constexpr int32_t frameclose = 0x1;
inline constexpr int32_t frameminimize = 0x4;
inline constexpr int32_t frametool = 0x8;
inline constexpr int32_t framenotexture = 0x20;
inline constexpr int32_t frameresizable = 0x2000;
inline constexpr int32_t framecollapsed = 0x4000;
inline constexpr int32_t framemaximize = 0x8000;
inline constexpr int32_t framebandsonly = 0x10000;

// What the frame reads of the window record; the window manager lies
// above this layer and answers through the hooks.
struct tframewindow {
  bool hashelp = false;
  const timagebuffer* titleimage = nullptr;
  int32_t titletabedge = 0;  // right edge of the title tab with DialogStyle 2, 0 none
};
extern bool (*framewindowhook)(int32_t window, tframewindow& info);
// Whether the frame rectangle is the maximised window rectangle.
extern bool (*framemaximizedhook)(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

void DrawWindowFrame(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view title,
                     bool active, int32_t flags, int32_t window, int32_t icon);

}  // namespace tobra
