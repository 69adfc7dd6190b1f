// clipboards: the program's own clipboard, a ring of buffers that each
// hold a rectangle of pixels with the colour mode, channel size,
// resolution and profile of the image it came from. Copy, cut and copy
// merged make buffers; the paste forms read the current one; the system
// clipboard's import makes buffers too. Buffers live while the program
// runs; their pages go to the swap file as soon as they are written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tobra {

// A mask buffer's kind: its pixels are (grey, 0) pairs.
inline constexpr int32_t clipkindmask = 11;

struct tclipboard {
  int32_t kind;         // colour mode 1..5, or clipkindmask
  int32_t channelsize;  // 1, 2 or 4
  int32_t pixelsize;    // bytes per stored pixel
  uint32_t created;     // packed local date-time
  int32_t width, height;
  int32_t handle;   // paged memory, height rows of width x pixelsize, top row first
  int32_t managed;  // the buffer carries a profile name
  float resolution;
  char name[256];
  char profile[256];
};

// Oldest first; buffer n (1-based) at clipboardlist[n - 1].
extern std::vector<tclipboard> clipboardlist;
extern int32_t currentclipboard;  // 1-based, 0 none
extern int32_t clipboardnamecounter;

// The ring's size: the configuration's Clipboards, 10 when it is 0 or less.
int32_t ClipboardLimit();
int32_t ClipboardCount();
// Buffer n, nil outside 1..count.
tclipboard* ClipboardBuffer(int32_t n);
// The current buffer, nil when there is none.
tclipboard* CurrentClipboard();

// Appends a cleared buffer stamped now and returns its index; with the
// ring full the oldest buffer goes first. Callers have the pixel memory in
// hand before they add, so a failed allocation never costs a buffer.
int32_t AddClipboardBuffer();
void DeleteClipboardBuffer(int32_t n);
// The next name for buffer n: "untitled", or "mask" for a mask buffer,
// with the shared counter.
std::string NameClipboardBuffer(int32_t n);
// The clipboard views redrawn (the window on its Buffers tab).
void UpdateClipboardWindow();

// One buffer pixel as 8-bit RGB with its transparency byte, as the views and
// other programs see it (Lab through colour management, else grey 0).
void ClipboardPixelToRGB8(const tclipboard& c, const uint8_t* pixel, uint8_t out[4]);

// Copy (merged false, cut false), Copy merged, Cut of the active image's
// selected area into a new current buffer.
void clipboard_copy(int32_t image, bool merged, bool cut);
// Mode 0 into a new layer (with Alt held into the current layer), 1 into
// the layer mask, 2 as the selection. One undo step.
void clipboard_paste(int32_t image, int32_t mode);
// The current buffer as a new image; its id, 0 when none was made.
int32_t clipboard_pastenewimage();

// Messages and the profile question go through these (nil: the shell's
// message box and query); tests record them.
extern void (*clipboardmessagehook)(const std::string& text);
extern int32_t (*clipboardqueryhook)(const std::string& heading, const std::string& text);
// Redraws the views of the clipboard (the window and the layers panel);
// nil until the window's unit assigns it.
extern void (*clipboardviewshook)();
void ClipboardMessage(const std::string& text);
// Called after each copy, cut or copy merged that made a buffer (the system
// clipboard offers it to other programs); nil: nothing.
extern void (*clipboardcopiedhook)();

// Registers the commands and the main loop's clipboard condition.
void ClipboardsUnitInit();

}  // namespace tobra
