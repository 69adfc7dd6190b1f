// The pen tablet's side on the system: the X Input extension 2, loaded at
// run time (libXi.so.6), read on a connection of our own to the display of
// SDL's window, so SDL's event handling stays as it is. A pen is a slave
// pointer with a pressure axis ("Abs Pressure"); its packets carry the
// pen's absolute position as 0..999 on each axis (y upwards, as tablets
// count) and the pressure scaled to 0..1 from the axis's range.
// GUI thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tobra {

struct ttabletpacket {
  int32_t buttons = 0;  // bit 0 the tip, bit 1 and 2 the side buttons
  int32_t x = 0, y = 0;
  float pressure = 0;
};

// What opening found: the interface's identification, the pens' names (at
// most maxtabletpens, each cut to 255 bytes), the cursor and the lines that
// describe the context for the debug log.
struct ttabletfound {
  std::string interfaceid;
  std::vector<std::string> devices;
  std::string cursorname;
  int32_t packetrate = 0;
  std::vector<std::string> context;
};

inline constexpr int32_t maxtabletpens = 16;
inline constexpr int32_t tabletextent = 1000;  // packet x and y run 0 .. tabletextent - 1

// Results of opening.
enum ttabletstatus : int32_t {
  tabletopen = 0,
  tabletnolibrary,  // the library did not load
  tabletnosymbol,   // a function is missing from it
  tabletnodisplay,  // no X display (the dummy driver), or no extension on it
  tabletnopen,      // no device with a pressure axis
  tabletrefused,    // the pens' events could not be selected
};

// A source of pen packets. The X one is the default; tests put a fake in
// its place.
struct ttabletsource {
  const char* library;  // the name a failed load logs
  // A ttabletstatus; window: the one whose pen events are read (0 none).
  int32_t (*open)(unsigned long window, ttabletfound& found);
  bool (*read)(ttabletpacket& packet);  // false: nothing pending
  int (*pollfd)();                      // the descriptor to wait on, -1 none
  void (*close)();                      // idempotent; unloads the library
};
extern const ttabletsource xinputtablet;
extern ttabletsource tabletsource;

// The reader the pump calls for every pending packet (the tablet unit's,
// which maps the position); nil: packets are not read.
extern int32_t (*tabletpackethook)(int32_t& x, int32_t& y, int32_t& buttons, float& pressure);
// Reads the pending packets through the hook, at most a bounded number per
// call, and leaves the last one's pressure in penpressure.
void PumpTabletPackets();
// The descriptor the pump also waits on while the hook is set, -1 none.
int TabletPollFd();

// An axis value within [min, max] as 0 .. extent - 1, and the pressure
// within its range as 0..1; a value outside the range is clamped, an empty
// or reversed range reads 0.
int32_t TabletAxis(double value, double min, double max, int32_t extent);
float TabletPressureOf(double value, double min, double max);

}  // namespace tobra
