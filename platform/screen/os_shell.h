// Handing work to the desktop and to other programs: opening documents and
// web addresses with their default application (xdg-open), printing (lp),
// running a program and waiting for its exit status, desktop shortcuts as
// freedesktop .desktop files, and the files dropped on the main window.
// Child programs are started from an argument vector, never through a
// shell, so no text of a file name or address can become a command.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tobra {

// Execute modes: 0 default action, 1 open, 2 print, 3 explore (the folder
// in the file manager), 4 run the program and wait. Any other value acts
// like 0.
enum : int32_t {
  executedefault = 0,
  executeopen = 1,
  executeprint = 2,
  executeexplore = 3,
  executewait = 4
};

// Modes 0..3 answer above 32 on success and 32 or less on failure (2 when
// the file or address is not one we open: only http, https, ftp and mailto
// addresses and existing local files are handed on; 31 when no program
// could serve it). Mode 4 answers 1 when the program ran and ended with
// status 0, else 0. Parameters of mode 4 are split at blanks, with double
// quotes grouping; nothing else in them is interpreted.
int32_t ExecuteFile(const std::string& file, const std::string& parameters, int32_t mode);

// The argument vector mode 4 runs: the program, then the parameters split
// at blanks outside double quotes (the quotes removed).
std::vector<std::string> SplitParameters(const std::string& parameters);

// Runs the program of args[0] (looked up on PATH) with the rest as its
// arguments, no shell, standard input and error on /dev/null, and waits at
// most timeoutms for it: its exit status, or -1 when it could not start,
// did not end normally or ran out of time (it is then killed). With output
// given, up to limit bytes of its standard output are kept there; beyond
// that its output is refused.
int32_t RunProgram(const std::vector<std::string>& args, std::string* output, size_t limit,
                   int32_t timeoutms);

// Shell links are freedesktop .desktop files: a Link entry for an http
// address, otherwise an Application entry that runs the target with the
// arguments, with the icon file as its icon when one is given (a .desktop
// file has no icon index). Written whole or not at all: 0 when written,
// shelllinkfailed when not.
inline constexpr uint32_t shelllinkfailed = 0x80004005u;
uint32_t CreateShellLink(const std::string& linkfile, const std::string& target,
                         const std::string& arguments, const std::string& description,
                         const std::string& iconfile, int32_t iconindex);
// A shell link whose icon is the target itself (none for a web address);
// nothing is reported.
void CreateShortcut(const std::string& linkfile, const std::string& target,
                    const std::string& arguments, const std::string& description);
// The text of such a file (exposed for tests).
std::string ShortcutText(const std::string& target, const std::string& arguments,
                         const std::string& description, const std::string& iconfile);

// Makes the main window a drop target for files (XDND).
void AcceptDroppedFiles();
// The files of the drop the pump announced with filesdropped/drophandle.
// Another handle than the current drop's gives 0 files.
int32_t GetDroppedFileCount(int32_t handle);
// The full path of file index (0-based), at most 254 bytes; the empty text
// beyond the count or for a longer path (never a cut one).
void GetDroppedFileName(int32_t handle, int32_t index, std::string& name);
void EndFileDrop(int32_t handle);

// The program's own icon as the main window's icon.
void SetWindowIconResource();

// Tests: the program that opens documents and the one that prints
// ("xdg-open" and "lp" unless set).
extern std::string openerprogram;
extern std::string printerprogram;

}  // namespace tobra
