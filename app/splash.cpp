#include "app/splash.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/core/os_files.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "app/topbar.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_startup.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_shell.h"
#include "toolkit/desktop.h"

namespace tobra {

std::span<const uint8_t> splashdata;
timagebuffer* startuppicture = nullptr;
std::string startuptext;
bool startupscreenstale = true;

namespace {

constexpr const char* r_tob_sys_splash_s1 = "Error initializing splash image in ";
constexpr const char* r_tob_sys_video_s1 = "Error initializing selected video mode.";
// Larger than any picture the layout can describe: a bigger file is not one.
constexpr long splashmaximumsize = 16L << 20;

// When the last status went to the screen.
bool splashstatusshown = false;
uint32_t splashstatusat = 0;

// The mapping splashdata views when it came from the file.
void* splashmap = nullptr;
size_t splashmapsize = 0;

void Unmap() {
  if (splashmap != nullptr) munmap(splashmap, splashmapsize);
  splashmap = nullptr;
  splashmapsize = 0;
}

// Mapped, not read: a copy would put most of a megabyte into new pages, one
// page fault each, before the start-up window shows.
bool ReadSplashFile(const std::string& path) {
  splashdata = {};
  Unmap();
  const int fd = OpenRegularFileFd(path);
  if (fd < 0) return false;
  struct stat st {};
  void* map = MAP_FAILED;
  if (fstat(fd, &st) == 0 && st.st_size >= splashminimumsize && st.st_size <= splashmaximumsize)
    map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return false;
  splashmap = map;
  splashmapsize = static_cast<size_t>(st.st_size);
  splashdata = {static_cast<const uint8_t*>(map), splashmapsize};
  return true;
}

void FreePicture() {
  void* block = startuppicture;
  MemFree(block);
  startuppicture = nullptr;
}

}  // namespace

void splash_init() {
  const std::string path = programfolder + "/splash.dat";
  debuglog("Load " + path);
  if (!ReadSplashFile(path))
    fatalerror(std::string(r_tob_sys_splash_s1) + "\"" + programfolder + "\".");
}

void SplashFree() {
  splashdata = {};
  Unmap();
}

void BuildStartupPicture() {
  FreePicture();
  if (splashdata.size() < static_cast<size_t>(splashminimumsize) || rgbrowtocolor == nullptr)
    return;
  void* block = nullptr;
  MemAlloc(block, int64_t(startupwidth) * startupheight * bytesperpixel + 8);
  if (block == nullptr) return;
  startuppicture = static_cast<timagebuffer*>(block);
  startuppicture->width = startupwidth;
  startuppicture->height = startupheight;
  uint8_t rgb[startupwidth * 3];
  for (int32_t y = 0; y < startupheight; ++y) {
    const uint8_t* p = splashdata.data() + splashfirstrow - splashrowbytes * y;
    for (int32_t x = 0; x < startupwidth; ++x, p += 4) {
      const bool opaque = p[3] == 255;
      rgb[3 * x] = opaque ? p[2] : 255;
      rgb[3 * x + 1] = opaque ? p[1] : 255;
      rgb[3 * x + 2] = opaque ? p[0] : 255;
    }
    // Dithered on 8- to 16-bit screens when asked, so the picture's soft
    // gradients show no bands.
    uint8_t* out = ImagePixels(startuppicture) + int64_t(y) * startupwidth * bytesperpixel;
    if (RealTimeDithering && rgbrowtocolordither != nullptr) {
      ditherx = 0, dithery = y;
      rgbrowtocolordither(rgb, 3, startupwidth, out);
    } else {
      rgbrowtocolor(rgb, 3, startupwidth, out);
    }
  }
}

void init_progress() {
  debuglog("SplashInit.");
  splashstatusshown = false;
  splash_init();
  debuglog("MainWindowInit.");
  ReserveScreenMemory(WindowSizeX, WindowSizeY);
  // A frameless window is centred on the desktop.
  if (!setscreenmode(startupwidth, startupheight, videoframeless, false))
    fatalerror(r_tob_sys_video_s1);
  SetWindowCaption("Tobra");
  SetWindowIconResource();
  BuildStartupPicture();
  if (startuppicture != nullptr) putimage(0, 0, startuppicture);
  updateall();
}

void StartupFrameOrigin(int32_t& x0, int32_t& y0) {
  x0 = screenwidth / 2 - 259;
  y0 = screenheight / 2 - 160;
}

void SplashStatus(const std::string& text) {
  if (startuppicture == nullptr) return;
  startuptext = text.substr(0, 255);
  ProcessPendingMessages();
  if (startuppicture == nullptr || videoopen == 0) return;
  int32_t x0 = 0, y0 = 0;
  StartupFrameOrigin(x0, y0);
  PushClip(x0 + 3, y0 + 135, x0 + 542, y0 + 149);
  // The picture restores the strip under the previous text.
  putimage(x0 + 3, y0 + 4, startuppicture);
  currentfont = 6;
  DrawText(x0 + 32, y0 + 135, startuptext, rgbtocolor(128, 128, 128));
  currentfont = 0;
  PopClip();
  // Shown at most once a frame: most steps take a millisecond or two, and
  // each update is a round trip to the X server; the next one shown, or
  // the desktop, covers a status drawn in between.
  const uint32_t now = GetMilliseconds();
  if (splashstatusshown && now - splashstatusat < splashstatusframems) return;
  splashstatusshown = true;
  splashstatusat = now;
  updaterect(x0 + 3, y0 + 135, x0 + 542, y0 + 149);
}

void CloseStartupWindow() {
  debuglog("CloseStartupWindow.");
  splashstatusshown = false;
  SetMouseCursor(1);
  SplashFree();
  FreePicture();
  if (startupscreenstale) {
    RedrawWorkArea();
  } else {
    // The picture and the statuses over it.
    int32_t x0 = 0, y0 = 0;
    StartupFrameOrigin(x0, y0);
    RedrawRect(x0 + 3, y0 + 4, x0 + 542, y0 + 4 + startupheight - 1);
  }
  startupscreenstale = true;
  RedrawDesktop();
  updateall();
}

void DrawSplashPicture(int32_t x, int32_t y) {
  if (startuppicture != nullptr) return;  // the start-up window still shows it
  if (!ReadSplashFile(programfolder + "/splash.dat")) return;
  BuildStartupPicture();
  if (startuppicture != nullptr) putimage(x, y, startuppicture);
  FreePicture();
  SplashFree();
}

}  // namespace tobra
