// The main program: ProgramMain brings the units up in their fixed order,
// runs the main loop and shuts them down again, logging every step; the
// globals here are the ones the whole shell reads (the active window and
// image, the start-up flag, the hooks through which images open and save).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/topbar.h"  // MenuBarPaintHook

namespace tobra {

// 1 from the first start-up step until the main loop begins.
extern int32_t StartingUp;
// Milliseconds: taken after SystemInit for the "Started in" line, again
// just before the main loop (the run time and the usage minutes count from
// there).
extern uint32_t StartTick;

// The four shell folders the log header records.
extern std::string shelldesktop, shellstartmenu, shelldocuments, shellpictures;

// Opening and saving as the rest of the shell reaches them (tests put
// recorders in their place).
extern void (*NewImageHook)();
extern int32_t (*OpenImageHook)(bool showdialog, bool addtorecent, bool openwindow,
                                const std::string& file);
extern int32_t (*SaveImageHook)(int32_t image, int32_t saveas, int32_t flags);
extern int32_t (*ToolbarSaveHook)(int32_t image, int32_t saveas, int32_t flags);
// The open command of the plug-in host, OpenImageHook's own: the menus,
// keys, the command line and dropped files reach it through the hook.
int32_t OpenThroughHost(bool showdialog, bool interactive, bool drawwindow,
                        const std::string& file);

// The active window, the image it shows (0 when none or when an effect runs
// on it) and that image's current layer: recomputed every outer turn.
extern int32_t activeimage;
extern int32_t activelayer;
extern int32_t LastActiveImage;
extern int32_t LayersChanged;

// The command line's file names, kept for the step that opens them.
extern std::vector<std::string> commandlinefiles;

// Start-up, main loop and shutdown; the exit code of the process.
int ProgramMain(int argc, char** argv);

// Registers the main program's rows of the command table (its own
// commands and those of the units below the system unit) and runs the
// command registrations of the libraries above the system unit.
void AppCommandsInit();

// The start-up sequence up to the main loop. False when the program cannot
// start (the window could not be opened); a fatal error does not return.
bool StartTobra();
// The orderly shutdown after the loop has ended.
void ShutdownTobra();

}  // namespace tobra
