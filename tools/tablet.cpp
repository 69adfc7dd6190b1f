/*
 * Connects the system's tablet source to the program: opening takes over the names of the pens
 * found and, once the source is open, hands the packet reader to the event pump's hook. A packet's
 * position is held to the tablet's extent, turned upside down and scaled to a target rectangle.
 * That rectangle is the published view of a document window, or the whole screen in mapping 1 and
 * while no valid view is published.
 */
#include "tools/tablet.h"

#include <SDL/SDL.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "image/image.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_tablet.h"
#include "system/commandtable.h"
#include "toolkit/desktop.h"
#include "tools/pickers.h"

namespace tobra {

ttabletview TabletViewRect;

namespace {

// Halves to even, as the pen's position is rounded.
int32_t RoundHalfEven(float v) {
  // Casting a NaN or a float beyond int32_t is undefined, so a value that is not finite gives 0
  // and the rest are held within the bounds first.
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::clamp(std::nearbyint(v), -1e9f, 1e9f));
}

void LogFailure(int32_t status) {
  switch (status) {
    case tabletnolibrary:
      debuglog(std::string(" Failed to load: ") +
               (tabletsource.library ? tabletsource.library : ""));
      break;
    case tabletnosymbol: debuglog(" Symbol not found..."); break;
    case tabletnodisplay: debuglog(" No display with the input extension"); break;
    case tabletnopen: debuglog(" No pressure sensitive pen"); break;
    case tabletrefused: debuglog(" The pen's events cannot be read"); break;
    default: break;
  }
}

}  // namespace

int32_t TabletInit(unsigned long window) {
  debuglog("Tablet.Init");
  TabletPresent = false;
  TabletDevices.clear();
  ttabletfound found;
  const int32_t status =
      tabletsource.open != nullptr ? tabletsource.open(window, found) : int32_t(tabletnolibrary);
  if (!found.interfaceid.empty()) debuglog("Tablet.ID " + found.interfaceid);
  // The names are listed even when the status below reports a failure.
  if (!found.devices.empty()) {
    const size_t count = std::min<size_t>(found.devices.size(), maxtabletpens);
    for (size_t i = 0; i < count; ++i)
      TabletDevices.push_back(found.devices[i].substr(0, shortstringmax));
    TabletDevice = 1;
    debuglog("Tablet.DeviceName " + TabletDevices.front());
    debuglog("Tablet.CursorName " + found.cursorname.substr(0, shortstringmax));
  }
  if (status != tabletopen) {
    LogFailure(status);
    return 0;
  }
  debuglog("  TabletContext {");
  debuglog(found.context);
  debuglog("   }");
  debuglog("Tablet.SetupEventHandler");
  tabletpackethook = TabletReadPacket;
  TabletPresent = !TabletDevices.empty();
  return TabletPresent ? 1 : 0;
}

int32_t TabletDone() {
  debuglog("Tablet.Done");
  // The hook goes before the source is closed, so no packet is asked of a closed source.
  tabletpackethook = nullptr;
  if (tabletsource.close != nullptr) tabletsource.close();
  TabletPresent = false;
  return 1;
}

int32_t TabletReadPacket(int32_t& x, int32_t& y, int32_t& buttons, float& pressure) {
  ttabletpacket p;
  if (tabletsource.read == nullptr || !tabletsource.read(p)) return 0;
  // Packets keep to the tablet's extent, whatever the source sent.
  const float tx = static_cast<float>(std::clamp(p.x, 0, tabletextent - 1));
  const float ty = static_cast<float>(std::clamp(p.y, 0, tabletextent - 1));
  // A mode out of range is corrected in the variable itself: 0 becomes 1 and 7 becomes 2.
  TabletMappingMode = std::clamp(TabletMappingMode, 1, 2);
  const ttabletview& v = TabletViewRect;
  const float extent = static_cast<float>(tabletextent);
  // Both edges belong to the view: from 100 to 299 it is 200 wide, and half the extent lands on
  // 100 + 100 = 200.
  if (TabletMappingMode != 1 && v.valid && v.x2 >= v.x1 && v.y2 >= v.y1) {
    // The tablet's far edge would round one pixel past the view: kept in it.
    x = std::clamp(RoundHalfEven(tx / (extent / float(v.x2 - v.x1 + 1)) + float(v.x1)), v.x1, v.x2);
    y = std::clamp(
        RoundHalfEven((extent - 1 - ty) / (extent / float(v.y2 - v.y1 + 1)) + float(v.y1)), v.y1,
        v.y2);
    // A coordinate outside 0 to 65535 would wrap in SDL's 16 bits, so such a warp is left out.
    if ((x != p.x || y != p.y) && x >= 0 && y >= 0 && x <= 65535 && y <= 65535)
      SDL_WarpMouse(static_cast<Uint16>(x), static_cast<Uint16>(y));
  } else {
    // The whole screen: where the system already puts the pointer.
    x = std::clamp(RoundHalfEven(tx / (extent / float(maxx + 1))), 0, std::max(maxx, 0));
    y = std::clamp(RoundHalfEven((extent - 1 - ty) / (extent / float(maxy + 1))), 0,
                   std::max(maxy, 0));
  }
  buttons = p.buttons;
  // clamp would let a NaN through, so it becomes 0 first.
  pressure = std::isfinite(p.pressure) ? std::clamp(p.pressure, 0.0f, 1.0f) : 0.0f;
  TabletPressure = pressure;
  return 1;
}

void PublishTabletView(int32_t image) {
  // Cleared first, so that each early return leaves the view invalid.
  TabletViewRect = ttabletview{};
  if (image < 1 || image > maximages || !images[image].inuse) return;
  const int32_t w = images[image].window;
  if (w < 1 || w > maxwindows || !windows[w].inuse) return;
  const twinrecord& r = windows[w];
  TabletViewRect = {1, r.x1 + r.viewx1, r.y1 + r.viewy1, r.x1 + r.viewx2, r.y1 + r.viewy2};
}

namespace {

const tcommand tabletcommands[] = {
    {"PublishTabletView", PublishTabletView, nullptr},
};

}  // namespace

void TabletUnitInit() {
  TabletMappingMode = 2;
  RegisterCommands(tabletcommands);
}

}  // namespace tobra
