// Shared set-up for the desktop tests: an SDL window on the dummy driver
// (or a real X server) installed as the screen, the interface style
// defaults, a 1024 x 768 desktop with an empty window table, a fake clock,
// and helpers that push real mouse events.
#pragma once
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tobra {

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// Installs a software surface of the screen's format as the screen.
void InstallTestScreen(SDL_Surface* s);
// Loads the interface font from the program folder; false when absent.
bool LoadTestFont();

void PushMotion(int32_t x, int32_t y);
void PushButton(bool down, int32_t x, int32_t y, int32_t button = 1);
// Presses at (x, y) as the main loop sees it: the pointer there, left down.
void PressAt(int32_t x, int32_t y);
void DrainEvents();
// A quick click (press and release, taken in by one pump call) at a point
// of a window's client area, pushed at the first waiting pump call after
// *window is open, so that a loop the code under test runs then (a field
// editor, a modal dialog) meets it; the pump hook is given back after.
void QuickClickWhenOpen(const int32_t* window, int32_t x, int32_t y);

// Run-time errors reported while a test ran (the hook does not end the run).
extern std::vector<int32_t> runtimeerrors;

uint32_t ScreenPixel(int32_t x, int32_t y);

}  // namespace tobra
