// Configuration loading and saving: SystemInit finds and loads the
// configuration, applies Root, merges the pristine defaults (config.w32),
// gives the user a copy of their own, loads the translation catalogue, builds
// the lookup tables, reads every key into its setting, loads the interface
// font and opens the video mode with its start-up window; ConfigSave writes
// the settings into the user's own file at shutdown (never into the
// program's or the system's file), and tells the user once when it cannot.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

// The operating-system version text, for the system information window.
extern std::string osversiontext;
// The main-window resize procedure SystemInit installs in the event pump
// before the video starts (a start in full screen resizes through it).
extern void (*mainresizeproc)(int32_t width, int32_t height);
// Opens the start-up window with its picture (the shell's start-up window
// unit assigns it); nil opens a plain window of the start-up size.
extern void (*startupwindowhook)();
// Called once the configuration is read, before the video starts: work
// that needs only the settings may begin on a thread of its own there.
extern void (*configurationreadhook)();

// False when the program cannot go on (no configuration, no interface font,
// no window); the reason has been logged and shown.
[[nodiscard]] bool SystemInit();
void ConfigSave();
// Set by a configuration reset: the shutdown then saves nothing.
extern bool configsavesuppressed;

}  // namespace tobra
