// The main window's resize procedure: the event pump calls it when the
// window changes size, and full screen (F12) reaches it too. It re-opens the
// screen at the new size and fits the desktop to it.
#pragma once
#include <cstdint>

namespace tobra {

// Width and height of the new main window in pixels.
void MainWinResizeCallback(int32_t width, int32_t height);
// Keeps every ordinary window inside the work area after the screen went
// from oldright to the current right edge: a top-layer panel docked at the
// old right edge moves to the new one, every window is shifted into the
// work area with its size kept.
void FitWindowsToDesktop(int32_t oldright);

}  // namespace tobra
