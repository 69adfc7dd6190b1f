// The "System Info" and "Memory Details" windows: the build, processor,
// memory, resources, video, devices and rendering figures of this run, and
// the paged memory store handle by handle with the owner of each handle.
// The figures are gathered into records first, so that the texts can be
// made from any figures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen/os_sysinfo.h"

namespace tobra {

struct tsysinfofigures {
  std::string osversion;
  std::string compiler, compilerversion, target;
  std::string product;  // "Tobra v0.1.0 build 1 linux edition"
  std::string buildstamp;
  bool has3dnow = false, mmx = false, cpuid = false, intel = false;
  int64_t memoryused = 0, memorylimit = 0, swapsize = 0, swapused = 0;
  tmemstatus status;
  int64_t pictures = 0;
  int32_t profilesopen = 0, profiles = 0, transforms = 0;
  int64_t undo = 0, clipboard = 0, brushes = 0, patterns = 0;
  int32_t templates = 0, effects = 0, effectsloaded = 0, filters = 0, fonts = 0;
  std::string driver;
  int32_t fps = 0;
  int64_t surfacebytes = 0;
  bool metrics = false;
  int32_t desktopwidth = 0, desktopheight = 0, bitsperpixel = 0, refresh = 0;
  int32_t bufferwidth = 0, bufferheight = 0, bufferbits = 0;
  int64_t bufferbytes = 0;  // height x row pitch
  std::vector<std::string> tablets, scanners, printers;
  int64_t renderedbytes = 0, rendermilliseconds = 0, shownbytes = 0, showmilliseconds = 0;
};

// One handle of the store as Memory Details lists it.
struct tmemoryhandleinfo {
  int32_t handle = 0;
  int64_t bytes = 0;
  int32_t pages = 0, columns = 0, pagerows = 0;
  std::string owner;  // the image's name, empty when unknown
  std::string role;   // "Preview", ..., "<unknown>"
};
struct tmemoryfigures {
  int32_t handles = 0, pagesused = 0, inmemory = 0, inswap = 0, aligned4 = 0, aligned8 = 0;
  int64_t requested = 0, allocated = 0, limit = 0, swapsize = 0, swapused = 0;
  std::vector<tmemoryhandleinfo> rows;
};

inline constexpr int32_t memorydetailslines = 256;

// Frames per second of whole-surface copies, 0 until measured.
extern int32_t VideoFps;
// The clock the measurement reads (nil: the millisecond clock) and its
// length in milliseconds.
extern uint32_t (*videospeedclock)();
extern int32_t videospeedduration;

tsysinfofigures CollectSystemInfo();
// The 59 lines (and one per further device, scanner or printer), each cut
// to 255 characters.
std::vector<std::string> SystemInfoLines(const tsysinfofigures& f);
tmemoryfigures CollectMemoryDetails();
// At most 256 lines: past them the last reads "[Truncated]".
std::vector<std::string> MemoryDetailsLines(const tmemoryfigures& f);

// Copies the drawing surface to the screen for videospeedduration and sets
// VideoFps to the copies per second.
void EstimateVideoSpeed();
void OpenSystemInfo();
void OpenMemoryDetails();
void SystemInfoInit();

}  // namespace tobra
