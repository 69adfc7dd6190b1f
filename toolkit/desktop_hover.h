// Hover tracking and bubble help: the button under the pointer in its hover
// look, the pointer shape from cursor areas and resize borders, and small
// help bubbles for status-bar fields, title-bar buttons and hint controls.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

extern int32_t bubbleshown;
// Set by the compositor while a bubble is up instead of drawing over it (an
// image id); the shell's hook redraws that document window and clears it.
extern int32_t bubbleredrawrequest;
extern void (*bubbleclosedhook)();
extern uint32_t Help_BorderColor;
// The pointer shape chosen by the last TrackMouseHover.
extern int32_t hovercursor;

// The window under a point as hover and bubble help see it: the highest
// ordinary window, replaced by the highest top-layer one.
int32_t HoverWindowAt(int32_t x, int32_t y);
void TrackMouseHover(bool hover);
bool check_bubble_help();
// The help text for what lies under the point ("" for nothing), and
// whether it came from a hint control.
std::string BubbleTextAt(int32_t x, int32_t y, bool& fromhint);

struct tbubblerect {
  int32_t x, y, width, height;
};
// Where a bubble for the text opens for a pointer position.
tbubblerect BubbleRect(const std::string& text, int32_t px, int32_t py);
// Shows a bubble until the pointer moves, a button or key is pressed, the
// wheel turns or the compositor asks for a redraw.
void ShowBubble(const std::string& text);

}  // namespace tobra
