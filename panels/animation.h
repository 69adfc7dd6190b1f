// The "Animation" panel: the five-cell frame strip of an animation image
// (each layer a frame, frame 1 at the bottom), the onion-skin settings the
// renderer reads, and the preview, played in place ("realtime") or first
// rendered into a private swap file and played back from it.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

extern int32_t AnimationFrameTicks;  // 0..25: shortest time a frame shows, x 10 ms
extern int32_t AnimationShowSelection, AnimationHideWindows;
extern int32_t AnimationPlayer;  // 1 black border, 2 window, 3 fullscreen (disabled)
extern int32_t AnimationShow;    // 1 realtime, 2 rendered preview
extern int32_t AnimationPage;    // 1 Control, 2 Options, 3 Preview
extern int32_t AnimationStripStart, AnimationStripRange;

int32_t AnimationWindowId();
void openanimationcontrols();
void CloseAnimationControls();
void ToggleAnimationControls();
void RedrawAnimationControls();
void DrawAnimationStrip(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void ClickAnimationStrip(int32_t x, int32_t y);
// "Frame 3/12", or "Frm: 3/12" when the numbers pass 30 pixels.
std::string FrameLabel(int32_t current, int32_t count);

// Play: the active animation of more than one frame, until Escape or a
// mouse button.
void make_animation_preview();
// The rendered preview's swap file: frames 1..n, rows of the image's width
// in the screen's pixel format. Created private (O_EXCL, mode 0600) in the
// temporary folder; "" or the message of what failed. The file is erased
// by the caller (ErasePreviewSwap).
std::string WritePreviewSwap(int32_t image, std::string& path);
void ErasePreviewSwap(const std::string& path);
// Called once the swap file is written, before it plays (tests look at it).
extern void (*previewswapwrittenhook)(const std::string& path);

void AnimationUnitInit();

}  // namespace tobra
