// Progress and busy windows: a percentage bar in the left end of the status
// bar for long operations, the "Please wait..." window with a bar and an
// optional Cancel button, and the "Please wait..." notice without a bar.
// GUI thread.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

// Status-bar progress (one at a time).
struct tprogressstate {
  std::string title;            // with "..." appended
  uint32_t starttime = 0;       // GetMilliseconds at ProgressStart
  int32_t firstpending = 0;     // the first drawing has not happened yet
  int32_t lastpercent = 65535;  // the percentage last drawn
  int32_t animoffset = 0;
};
extern tprogressstate statusprogress;

// The progress window (index 0 when closed) and the busy window.
struct tprogresswindow {
  int32_t window = 0;
  std::string title;
  int32_t done = 0;
  int32_t total = 100;
  int32_t lastpercent = 65535;
  int32_t animoffset = 0;
};
extern tprogresswindow progresswindow;
extern int32_t busywindow;

// Operations that end within this time never show a bar.
inline constexpr uint32_t progressdelay = 1000;

void ProgressStart(const std::string& title);
// Draws only when no clip is pushed, done is a multiple of 10 or the last
// step, a second has passed since ProgressStart and the rounded percentage
// changed. True when it drew.
bool ProgressUpdate(int32_t done, int32_t total);
// The progress service of the module record: ProgressUpdate that also draws
// while a clip rectangle is pushed.
void HostProgressUpdate(int32_t done, int32_t total);
// Does nothing (modules making thumbnails show no progress).
void NoProgressUpdate(int32_t done, int32_t total);
// Puts the status bar's resting text back and redraws it.
void RefreshStatusBar();
// The percentage of done out of total as drawn (total / 100 in single
// precision, rounded); -1 when total / 100 is 0.
int32_t ProgressPercent(int32_t done, int32_t total);

// icon: a bitmap or nil; cancel non-zero adds a Cancel button.
void init_ipercent(const std::string& title, const uint8_t* icon, int32_t cancel);
void ProgressWindowUpdate(int32_t done, int32_t total);
// Closes the progress window; its Cancel button and close box call it, so a
// caller that dispatches the window's clicks sees the index 0 afterwards.
void ProgressWindowClose();

void BusyWindowOpen(const std::string& text, const uint8_t* icon);
void BusyWindowClose();

}  // namespace tobra
