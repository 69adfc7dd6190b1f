// System information and the main window: the operating system's version as
// one line of text, processor, page size and memory, the desktop's mode, the
// main window's place on the X desktop, the login name and the wallpaper.
// GUI thread only.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tobra {

// The X window of the main window (the window manager's top-level one), 0
// while there is no window or no X display (the SDL dummy driver).
extern unsigned long mainwindow;

// SDL's X connection and windows, from SDL_GetWMInfo. Every Xlib call on the
// display goes between lock() and unlock(). False without an X window.
struct tx11handles {
  void* display = nullptr;     // Display*
  unsigned long window = 0;    // SDL's drawing window
  unsigned long wmwindow = 0;  // its managed top-level window
  void (*lock)() = nullptr;
  void (*unlock)() = nullptr;
};
bool GetX11Handles(tx11handles& handles);
// Takes the exposures of SDL's window out of the queue before SDL sees
// them (it answers each with the whole surface); true when there were any.
bool DropWindowExposures();

// Atoms by name, all in one request: each XInternAtom alone is a round trip
// to the server. An atom the server cannot make is 0.
struct tatomname {
  const char* name;
  unsigned long* atom;  // Atom*
};
void InternAtoms(void* display, std::span<const tatomname> atoms);

// Memory status, the system's figures in bytes. The fields are 64-bit: a
// 32-bit field cannot hold the memory of today's machines.
struct tmemstatus {
  int64_t length = 0;      // set to the record's size by GetMemoryStatus
  int64_t memoryload = 0;  // percent of physical memory in use
  int64_t totalphys = 0;
  int64_t availphys = 0;
  int64_t totalpagefile = 0;  // swap
  int64_t availpagefile = 0;
  int64_t totalvirtual = 0;  // address space of the process
  int64_t availvirtual = 0;
};

// What the version text is made of: uname's fields and the distribution's
// name from os-release. ok is false when uname failed.
struct tosversion {
  bool ok = false;
  std::string sysname;       // "Linux"
  std::string release;       // "6.1.0-13-amd64"
  std::string machine;       // "x86_64"
  std::string distribution;  // PRETTY_NAME of os-release, may be empty
};
// Reads the record of this system.
tosversion ReadOsVersion();
// "Linux 6.1.0-13-amd64 x86_64, Debian GNU/Linux 12 (bookworm)": system and
// release (and machine), then ", " and the distribution when known;
// "Unknown platform" when the record is not ok or names nothing. At most
// 255 characters.
std::string OsVersionText(const tosversion& version);
void GetOsVersionText(std::string& text);

int32_t GetProcessorCount();
// level: the processor family (/proc/cpuinfo "cpu family"), revision low
// the stepping, revision high the model; 0 where unknown.
void GetProcessorInfo(int32_t& level, int32_t& revisionlow, int32_t& revisionhigh);
// The parse of a cpuinfo text behind GetProcessorInfo (first processor).
void ParseCpuInfo(const std::string& text, int32_t& level, int32_t& revisionlow,
                  int32_t& revisionhigh);
int32_t GetPageSize();
void GetMemoryStatus(tmemstatus& status);
// Processor load in percent since the previous call (from /proc/stat); 0
// on the first call or when it cannot be read.
int32_t GetCpuUsage();
void GetPlatformName(std::string& text);  // "Linux X11"
// The login name (getpwuid of the real user, else $USER); empty when unknown.
void GetLoginName(std::string& text);

// The X screen's size; the refresh rate is 0 (not known without RandR).
// Before SDL's video starts (or without X) the size SDL reports.
bool GetScreenMetrics(int32_t& width, int32_t& height, int32_t& refresh);
// Size and bits per pixel of the desktop (depth 24 reported as 24).
void GetDesktopMode(int32_t& width, int32_t& height, int32_t& bitsperpixel);
// The area free of panels (_NET_WORKAREA), else the whole screen.
void GetWorkArea(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);
// The screen rectangle of mainwindow with the window manager's frame, right
// and bottom exclusive; all 0 without a window. MoveMainWindow takes the
// same rectangle (the frame's corner and outer size), so what one reads the
// other puts back where it was.
void GetMainWindowRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);
bool MoveMainWindow(int32_t left, int32_t top, int32_t width, int32_t height);
// The main window's title in both forms an X window manager may read: the
// UTF-8 _NET_WM_NAME, and WM_NAME in Latin-1 when that holds every letter,
// else in compound text (UTF-8 when even that cannot hold it). False without
// an X window.
bool SetMainWindowTitle(std::string_view utf8);
// The top-level window (a child of the root or of a window manager's frame)
// whose name is exactly the caption; 0 when there is none.
unsigned long FindWindowByTitle(const char* caption);

// The wallpaper: kept in the registry under "Control Panel\Desktop",
// "Wallpaper" (root 3); setting it also asks the GNOME desktop to show it
// when gsettings is there. Without a registry value the desktop's own
// setting (gsettings' picture-uri, a local file only) is read.
void SetDesktopWallpaper(const std::string& path);
void GetDesktopWallpaper(std::string& path);
// A local path as a file URI (percent-encoded) and back; the empty text
// for anything but a file of this machine.
std::string FileUriOfPath(const std::string& path);
std::string LocalPathOfFileUri(std::string_view text);

}  // namespace tobra
