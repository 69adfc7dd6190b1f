/*
 * Reads pen position, buttons and pressure from X Input 2 devices over a separate X connection and
 * hands them out as scaled packets. Opening loads libXi, connects to the display SDL uses,
 * collects the pens and selects their motion events on the given window; reading then drains that
 * connection one packet at a time. These steps share the single state `xi`, so opening must
 * succeed before reading yields anything, and closing undoes it. Callers reach them through the
 * replaceable `tabletsource` table, while the pump sees only `tabletpackethook` and stores each
 * pressure in `penpressure`.
 */
#include "platform/screen/os_tablet.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_sysinfo.h"

namespace tobra {

namespace {

// libXi's calls as its header declares them: the library itself is loaded
// at run time, so a system without it still starts (and paints without
// pressure).
using tqueryversion = decltype(&XIQueryVersion);
using tquerydevice = decltype(&XIQueryDevice);
using tfreedeviceinfo = decltype(&XIFreeDeviceInfo);
using tselectevents = decltype(&XISelectEvents);

constexpr const char* xilibrary = "libXi.so.6";
// Axis labels longer than any we look for are no match.
constexpr size_t maxaxislabel = 64;
// Packets read per pump call: a flood of them cannot hold the pump.
constexpr int32_t maxpacketsperpump = 256;

// A number of -1 marks an axis the device was not found to have; value holds the last reading,
// starting with what the device query reported.
struct taxis {
  int number = -1;
  double min = 0, max = 0, value = 0;
};

struct tpen {
  int id = 0;
  taxis x, y, pressure;
  int32_t buttons = 0;
};

// The four function pointers point into the loaded library, so they may be called only between a
// successful resolve in OpenXInput and CloseXInput.
struct txinput {
  tmodule library = nullptr;
  tqueryversion queryversion = nullptr;
  tquerydevice querydevice = nullptr;
  tfreedeviceinfo freedeviceinfo = nullptr;
  tselectevents selectevents = nullptr;
  Display* display = nullptr;
  int opcode = 0;
  std::vector<tpen> pens;
} xi;

bool Resolve(void*& to, const char* name) {
  to = GetModuleSymbol(xi.library, name);
  return to != nullptr;
}

// The name of an axis label, or "" when the server has none or it is too long.
std::string LabelName(Display* d, Atom label) {
  if (label == None) return {};
  char* name = XGetAtomName(d, label);
  if (name == nullptr) return {};
  // Reading one byte past the limit tells the cases apart: a 64-byte label gives size 64 and is
  // kept, a longer one gives 65 and becomes "".
  std::string s(name, strnlen(name, maxaxislabel + 1));
  XFree(name);
  return s.size() > maxaxislabel ? std::string() : s;
}

// The pen's axes by label; x and y fall back to the first two valuators.
bool PenAxes(Display* d, const XIDeviceInfo& dev, tpen& pen) {
  if (dev.classes == nullptr || dev.num_classes < 0) return false;
  // Valuators 0 and 1 are remembered whatever their label, to stand in for x and y. Pressure has
  // no such fallback, which is what keeps ordinary mice from counting as pens.
  taxis first[2];
  for (int i = 0; i < std::min(dev.num_classes, 64); ++i) {
    const XIAnyClassInfo* c = dev.classes[i];
    if (c == nullptr || c->type != XIValuatorClass) continue;
    const auto* v = reinterpret_cast<const XIValuatorClassInfo*>(c);
    if (v->number < 0 || v->number >= 256) continue;
    const taxis a{v->number, v->min, v->max, v->value};
    if (v->number < 2) first[v->number] = a;
    const std::string label = LabelName(d, v->label);
    if (label == "Abs Pressure") pen.pressure = a;
    else if (label == "Abs X") pen.x = a;
    else if (label == "Abs Y") pen.y = a;
  }
  if (pen.x.number < 0) pen.x = first[0];
  if (pen.y.number < 0) pen.y = first[1];
  return pen.pressure.number >= 0 && pen.x.number >= 0 && pen.y.number >= 0;
}

std::string Axes(const tpen& p, bool extent) {
  const auto f = [&](const taxis& a) {
    // The clamp keeps the cast within int32_t. An axis running from -100 to 4000 prints -100 as
    // its origin and 4100 as its extent.
    return IntToText(static_cast<int32_t>(std::clamp(extent ? a.max - a.min : a.min, -2e9, 2e9)));
  };
  return f(p.x) + "," + f(p.y) + "," + f(p.pressure);
}

// The display goes first because libXi attaches its own handlers to a connection, and
// XCloseDisplay may still run them. Nulling both handles makes a second call do nothing and lets
// OpenXInput start afresh.
void CloseXInput() {
  if (xi.display != nullptr) XCloseDisplay(xi.display);
  xi.display = nullptr;
  xi.pens.clear();
  if (xi.library != nullptr) FreeModule(xi.library);
  xi.library = nullptr;
}

int32_t OpenXInput(unsigned long window, ttabletfound& found) {
  found = ttabletfound{};
  // The name the installed source gives (a test's may name a missing one).
  const char* name = tabletsource.library != nullptr ? tabletsource.library : xilibrary;
  // A library or display left from an earlier call is reused, including after a failed open;
  // CloseXInput is what releases them.
  if (xi.library == nullptr) xi.library = LoadModule(name);
  if (xi.library == nullptr) return tabletnolibrary;
  void* q = nullptr;
  void* qd = nullptr;
  void* fd = nullptr;
  void* se = nullptr;
  if (!Resolve(q, "XIQueryVersion") || !Resolve(qd, "XIQueryDevice") ||
      !Resolve(fd, "XIFreeDeviceInfo") || !Resolve(se, "XISelectEvents"))
    return tabletnosymbol;
  xi.queryversion = reinterpret_cast<tqueryversion>(q);
  xi.querydevice = reinterpret_cast<tquerydevice>(qd);
  xi.freedeviceinfo = reinterpret_cast<tfreedeviceinfo>(fd);
  xi.selectevents = reinterpret_cast<tselectevents>(se);
  tx11handles x;
  if (window == 0 || !GetX11Handles(x)) return tabletnodisplay;
  // The name belongs to SDL's connection, so it is copied while that connection is locked.
  x.lock();
  const char* shown = DisplayString(static_cast<Display*>(x.display));
  std::string displayname = shown != nullptr ? shown : "";
  x.unlock();
  if (xi.display == nullptr) xi.display = XOpenDisplay(displayname.c_str());
  Display* d = xi.display;
  if (d == nullptr) return tabletnodisplay;
  // 2.0 is the version asked for; the call overwrites it with what the server supports.
  int event = 0, error = 0, major = 2, minor = 0;
  if (!XQueryExtension(d, "XInputExtension", &xi.opcode, &event, &error) ||
      xi.queryversion(d, &major, &minor) != Success || major < 2)
    return tabletnodisplay;
  found.interfaceid = "X Input Extension " + IntToText(major) + "." + IntToText(minor);
  int count = 0;
  XIDeviceInfo* devices = xi.querydevice(d, XIAllDevices, &count);
  xi.pens.clear();
  for (int i = 0; devices != nullptr && i < count; ++i) {
    const XIDeviceInfo& dev = devices[i];
    tpen pen;
    pen.id = dev.deviceid;
    if (dev.use != XISlavePointer || !PenAxes(d, dev, pen)) continue;
    // This bound also keeps the fixed masks and select arrays below from overflowing.
    if (static_cast<int32_t>(xi.pens.size()) >= maxtabletpens) break;
    xi.pens.push_back(pen);
    std::string n = dev.name != nullptr ? std::string(dev.name, strnlen(dev.name, 4096)) : "";
    if (n.size() > shortstringmax) n.resize(shortstringmax);
    // Names are added in step with xi.pens, so the same index means the same pen in both.
    found.devices.push_back(n);
  }
  if (devices != nullptr) xi.freedeviceinfo(devices);
  if (xi.pens.empty()) return tabletnopen;
  found.cursorname = found.devices.front();
  // Motion only, on the pens themselves: the master pointer's events, which
  // SDL reads, stay where they are.
  unsigned char masks[maxtabletpens][XIMaskLen(XI_LASTEVENT)];
  XIEventMask select[maxtabletpens];
  for (size_t i = 0; i < xi.pens.size(); ++i) {
    // XISetMask only sets a bit, so the uninitialised bytes must be cleared first. Each select
    // entry points into masks, which must therefore outlive the selectevents call.
    std::memset(masks[i], 0, sizeof masks[i]);
    XISetMask(masks[i], XI_Motion);
    select[i] = {xi.pens[i].id, static_cast<int>(sizeof masks[i]), masks[i]};
  }
  if (xi.selectevents(d, static_cast<Window>(window), select, static_cast<int>(xi.pens.size())) !=
      Success)
    return tabletrefused;
  // Sends the buffered request now, rather than with some later call on this connection.
  XFlush(d);
  const tpen& p = xi.pens.front();
  found.context = {
      "   Name: Tobra",
      "   Device: " + IntToText(p.id),
      "   PacketData: buttons,x,y,pressure",
      "   InOrgXYZ: " + Axes(p, false),
      "   InExtXYZ: " + Axes(p, true),
      "   OutOrgXYZ: 0,0,0",
      "   OutExtXYZ: " + IntToText(tabletextent - 1) + "," + IntToText(tabletextent - 1) + ",1"};
  return tabletopen;
}

// Returns the old value when the event does not carry the axis. With bits 0 and 2 set, number 2
// has one set bit below it and reads values[1], while number 1 keeps its old value.
double ValuatorOf(const XIValuatorState& v, int number, double old) {
  if (v.mask == nullptr || v.values == nullptr || number < 0 || number >= v.mask_len * 8)
    return old;
  int index = 0;  // values holds only the valuators whose bit is set
  for (int i = 0; i < number; ++i)
    if (XIMaskIsSet(v.mask, i)) ++index;
  return XIMaskIsSet(v.mask, number) ? v.values[index] : old;
}

bool ReadXInput(ttabletpacket& packet) {
  Display* d = xi.display;
  while (d != nullptr && XPending(d) > 0) {
    XEvent e;
    XNextEvent(d, &e);
    XGenericEventCookie& c = e.xcookie;
    // Skipping here is right without a free: XGetEventData returned false or was not reached. Past
    // this line each event's data must be freed.
    if (c.type != GenericEvent || c.extension != xi.opcode || !XGetEventData(d, &c)) continue;
    bool got = false;
    if (c.evtype == XI_Motion && c.data != nullptr) {
      const auto* de = static_cast<const XIDeviceEvent*>(c.data);
      for (tpen& p : xi.pens) {
        if (p.id != de->deviceid) continue;
        p.x.value = ValuatorOf(de->valuators, p.x.number, p.x.value);
        p.y.value = ValuatorOf(de->valuators, p.y.number, p.y.value);
        p.pressure.value = ValuatorOf(de->valuators, p.pressure.number, p.pressure.value);
        p.buttons = 0;
        // X buttons 1 to 3 become bits 0 to 2, so buttons 1 and 3 held together give 5.
        for (int b = 1; b <= 3; ++b)
          if (de->buttons.mask != nullptr && b < de->buttons.mask_len * 8 &&
              XIMaskIsSet(de->buttons.mask, b))
            p.buttons |= 1 << (b - 1);
        packet.buttons = p.buttons;
        packet.x = TabletAxis(p.x.value, p.x.min, p.x.max, tabletextent);
        // X counts y downwards, packets upwards: a scaled 0 becomes 999.
        packet.y = tabletextent - 1 - TabletAxis(p.y.value, p.y.min, p.y.max, tabletextent);
        packet.pressure = TabletPressureOf(p.pressure.value, p.pressure.min, p.pressure.max);
        got = true;
      }
    }
    // Must come before the return, and after the packet is filled, since de points into this data.
    XFreeEventData(d, &c);
    if (got) return true;
  }
  return false;
}

int XInputFd() { return xi.display != nullptr ? ConnectionNumber(xi.display) : -1; }

}  // namespace

const ttabletsource xinputtablet = {xilibrary, OpenXInput, ReadXInput, XInputFd, CloseXInput};
// A changeable copy; xinputtablet stays constant so the X source can be put back.
ttabletsource tabletsource = xinputtablet;

int32_t (*tabletpackethook)(int32_t& x, int32_t& y, int32_t& buttons, float& pressure) = nullptr;

void PumpTabletPackets() {
  if (tabletpackethook == nullptr) return;
  for (int32_t i = 0; i < maxpacketsperpump; ++i) {
    int32_t x = 0, y = 0, buttons = 0;
    float pressure = 0;
    // A zero from the hook ends the loop early.
    if (tabletpackethook(x, y, buttons, pressure) == 0) break;
    // A NaN would pass through clamp unchanged, so non-finite pressure becomes 0.
    penpressure = std::isfinite(pressure) ? std::clamp(pressure, 0.0f, 1.0f) : 0.0f;
  }
}

int TabletPollFd() {
  // Without a hook nobody drains the connection, and a waiting descriptor would wake the pump
  // again and again.
  return tabletpackethook != nullptr && tabletsource.pollfd != nullptr ? tabletsource.pollfd() : -1;
}

int32_t TabletAxis(double value, double min, double max, int32_t extent) {
  // Written as !(max > min) so that a NaN bound is refused too.
  if (!(max > min) || !std::isfinite(value) || !std::isfinite(max - min) || extent <= 0) return 0;
  const double t = std::clamp((value - min) / (max - min), 0.0, 1.0);
  // Scaling by extent - 1 makes max land on the last step: 5000 in 0..10000 with extent 1000 gives
  // 0.5 * 999 = 499.5, rounded to 500.
  return static_cast<int32_t>(std::lround(t * (extent - 1)));
}

float TabletPressureOf(double value, double min, double max) {
  if (!(max > min) || !std::isfinite(value) || !std::isfinite(max - min)) return 0;
  return static_cast<float>(std::clamp((value - min) / (max - min), 0.0, 1.0));
}

}  // namespace tobra
