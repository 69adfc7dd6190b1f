// tob_sys, the system unit: messages to the user (the box chosen by the
// text's first character, the queue of ten for moments when nothing can be
// drawn, the Messages and info windows), fatal errors, the browser
// launcher, the start-up warning collector and the screen notices that any
// thread may post.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tobra {

// ---- Text buffers ----
// A heap block whose first int32 is the number of bytes in use, itself
// included (4 when empty), followed by the text; every line ends CR LF.
using ttextbuffer = uint8_t*;
ttextbuffer TextBufferNew();
// Appends the line and CR LF (a line of more than 253 characters is cut);
// a nil buffer is left alone.
void TextBufferAppend(ttextbuffer& buffer, std::string_view line);
// The same for many lines with the block grown once: appending line by line
// copies the whole block for every line (a megabyte of log took minutes).
void TextBufferAppendLines(ttextbuffer& buffer, const std::vector<std::string_view>& lines);
int32_t TextBufferLength(const ttextbuffer buffer);  // 0 for nil
std::string TextBufferText(const ttextbuffer buffer);
void TextBufferFree(ttextbuffer& buffer);

// ---- Messages ----
inline constexpr int32_t maxqueuedmessages = 10;
struct tqueuedmessage {
  std::string text;  // marker characters included
  int32_t* checkbinding = nullptr;
  std::string checklabel;  // at most 255 characters
};
extern tqueuedmessage messagequeue[maxqueuedmessages + 1];  // 1-based
extern int32_t messagecount;
// Set by a batch run around its opens and saves: a message goes to the
// queue instead of a box (and is dropped when the queue is full); the run
// empties the queue, so none is shown.
extern int32_t QuietMessages;
// A caller that wants a check box under its next message sets both and
// starts the text with "^"; the box clears the binding once it is used.
extern int32_t* messagecheckbinding;
extern std::string messagechecklabel;

// Shows the text in a box whose title follows its first character ("!"
// Information, "#" modal Information, "&" Comment, "?" Dialog tip, "@"
// System notice, anything else a modal Message); ";" breaks a line. While
// the screen cannot be drawn the message waits in the queue (with ten
// waiting it is shown at once).
void message(std::string_view text);
// The close and OK procedure of every message box: closes it and shows the
// newest waiting message.
void MessageClose();
// Shows the oldest waiting message (the main loop, once per outer turn).
void ShowWaitingMessage();
// "Not enough memory to complete the operation..." as a message.
void memory_error();

// The Messages window: the caption and the text of the buffer, which the
// window owns from here on and frees when it closes.
void messagetext(const std::string& caption, ttextbuffer buffer);
// A scrollable text window with an optional second button (nil proc: none).
void OpenInfoWindow(int32_t width, int32_t height, const std::string& title, ttextbuffer buffer,
                    int32_t extraflags, const std::string& buttonlabel,
                    const std::string& buttonhint, void (*buttonproc)(), int32_t buttonflags);
void InfoWindowKey(int32_t window, int32_t key);
void InfoWindowClose();

// Logs the text, shows it in the system's error box, closes the screen and
// ends the program with exit code 1. Nothing is saved.
[[noreturn]] void fatalerror(std::string_view text);
// Tests watch the ending instead of the process ending.
extern void (*fatalexithook)(int32_t code);

// Opens a web address with the desktop's browser; tells the user what to
// do when that fails.
void launch(const std::string& address);

// ---- Warning console ----
// Start-up problems collected between WarningConsole_Init and
// WarningConsole_Show, shown once in the Messages window.
extern ttextbuffer warningbuffer;
void WarningConsole_Init();
void WarningConsole_Add(std::string_view line);
void WarningConsole_Show(const std::string& caption);

// ---- Screen notices ----
struct tscreennotice {
  std::string title;  // each at most 255 characters
  std::string text;
};
// Callable from any thread.
void AddScreenWarning(std::string_view title, std::string_view text);
int32_t ScreenNoticeCount();
// Shows the oldest notice in a frameless panel near the top right of the
// desktop (the main loop, once per outer turn); the panel closes on a click.
void ShowScreenWarning();
// The height of a notice panel for a text of that width in pixels.
int32_t NoticePanelHeight(int32_t textwidth);

// The window a close or button procedure of this unit was called for.
int32_t CallingWindow(void (*proc)());

// The unit's start and end: empties the message queue and the bug-report
// texts; the end releases them.
void tob_sys_init();
void tob_sys_done();
// Defaults applied before the configuration is read, and the hooks through
// which the lower units reach this one (the toolkit's message box and
// table-full report, colour management's warnings, the memory store's
// error message, the status bar's right-hand section, the render and layer
// progress of the image unit).
void ModuleDefaults();

}  // namespace tobra
