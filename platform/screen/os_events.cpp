#include "platform/screen/os_events.h"

#include <SDL/SDL_syswm.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/core/os_log.h"
#include "platform/core/os_time.h"
#include "platform/screen/os_sysinfo.h"
#include "platform/screen/os_tablet.h"
#include "platform/core/os_utf8.h"

namespace tobra {

int32_t mousex = 0, mousey = 0;
int32_t mousebuttons[3] = {0, 0, 0};
namespace {
struct tbuttonpress {
  int32_t x = 0, y = 0;
  bool pending = false;
  bool held = false;                   // a quick click's button, read as down until released
  int32_t releasex = 0, releasey = 0;  // where a pending press came up
  uint32_t number = 0;                 // presses are numbered as they come
};
tbuttonpress buttonpresses[3];
uint32_t pressnumber = 0;
}  // namespace
int32_t wheeldelta = 0;
tkeybuffer keyqueue;
int32_t keymodifiers = 0;
int32_t keyreleased = 0;
int32_t tickflag = 0;
int32_t secondflag = 0;
std::atomic<int32_t> quartercount{0};
std::atomic<bool> ticktimer{false};
int32_t quitrequested = 0;
std::atomic<int32_t> terminationrequested{0};
int32_t filesdropped = 0;
int32_t drophandle = 0;
std::vector<std::string> droppedfiles;
int32_t fontschanged = 0;
int32_t displaychanged = 0;
void (*resizehook)(int32_t width, int32_t height) = nullptr;
int32_t messagemode = 0;
bool (*messagefilter)(const SDL_SysWMmsg* message) = nullptr;
int32_t strokerecording = 0;
tmousecachelist strokesamples;
float penpressure = 0.0f;
bool (*clipboardwmhook)(const SDL_SysWMmsg* message) = nullptr;

namespace {

int32_t dropserial = 0;

// The modifier keys: they change keymodifiers and are never queued.
int32_t ModifierBit(int32_t symbol) {
  switch (symbol) {
    case SDLK_RSHIFT: return KMOD_RSHIFT;
    case SDLK_LSHIFT: return KMOD_LSHIFT;
    case SDLK_RCTRL: return KMOD_RCTRL;
    case SDLK_LCTRL: return KMOD_LCTRL;
    case SDLK_RALT: return KMOD_RALT;
    case SDLK_LALT: return KMOD_LALT;
    default: return 0;
  }
}

// Written by any thread that posts an event, so the waiting pump wakes.
int wakefd = -1;

void WakeEventPump() {
  if (wakefd < 0) return;
  const uint64_t one = 1;
  ssize_t n = write(wakefd, &one, sizeof one);
  (void)n;  // a full counter already wakes the pump
}

// wake: false when the caller pushes more and wakes the pump once after.
void PushUserEvent(uint8_t type, int32_t code, bool wake = true) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = type;
  e.user.code = code;
  SDL_PushEvent(&e);
  if (wake) WakeEventPump();
}

// The 250 ms tick comes from a thread of ours rather than SDL's timer,
// whose thread wakes every millisecond. It runs until StopTickThread: SDL's
// event queue must not be posted into while SDL shuts down.
// Never destroyed, nor what it waits on: a run that ends without stopping it
// must neither terminate nor hang in the condition's destructor (which
// waits for its waiters).
std::thread* tickthread = nullptr;
std::mutex& tickmutex = *new std::mutex;
std::condition_variable& tickwake = *new std::condition_variable;
bool tickstop = false;
// Held by a quiet wait: the thread sleeps without a timeout until resumed.
bool tickpaused = false;
// Tick threads whose body has not returned yet; 0 once every one is joined.
std::atomic<int32_t> tickbodies{0};

// exit() and quick_exit() from anywhere (a hook, a fatal error, the C
// library) stop the thread before the process goes: it must not post into
// SDL's queue or wait on its condition while the exit tears things down.
void StopTickThreadAtExit() { StopTickThread(); }

}  // namespace

void StartTickThread() {
  if (ticktimer.exchange(true)) return;
  static const bool stopsatexit =
      std::atexit(StopTickThreadAtExit) == 0 && std::at_quick_exit(StopTickThreadAtExit) == 0;
  (void)stopsatexit;
  if (wakefd < 0) wakefd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  tickstop = false;
  tickbodies.fetch_add(1);
  tickpaused = false;
  tickthread = new std::thread([] {
    {
      std::unique_lock<std::mutex> lock(tickmutex);
      while (!tickstop) {
        if (tickpaused) {
          tickwake.wait(lock, [] { return tickstop || !tickpaused; });
          continue;  // a whole interval from the resumption
        }
        if (!tickwake.wait_for(lock, std::chrono::milliseconds(tickinterval),
                               [] { return tickstop || tickpaused; }))
          TimerTick(tickinterval, nullptr);
      }
    }
    tickbodies.fetch_sub(1);
  });
}

namespace {

// The X connection of the window, or -1 (no window, or not X11).
int DisplayFd() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11 ||
      info.info.x11.display == nullptr)
    return -1;
  return ConnectionNumber(info.info.x11.display);
}

bool AnyKeyHeld() {
  int count = 0;
  const Uint8* keys = SDL_GetKeyState(&count);
  for (int i = 0; keys != nullptr && i < count; ++i)
    if (keys[i]) return true;
  return false;
}

// Holds or lets go the tick thread's ticks.
void HoldTicks(bool hold) {
  {
    std::lock_guard<std::mutex> lock(tickmutex);
    if (tickpaused == hold) return;
    tickpaused = hold;
  }
  tickwake.notify_all();
}

// When the last event other than a tick came, by ClockTicks.
uint64_t lastactivity = 0;

// SDL_WaitEvent polls every 10 ms; this sleeps in poll() on the X
// connection and the wake counter until something arrives. SDL makes key
// repeats while pumping, so a held key keeps the 10 ms pace, and so does a
// video driver without a connection to wait on. Otherwise the sleep has no
// timeout: the tick thread wakes it every tick, which also bounds the wait
// for events that other threads post without the counter.
// A quiet wait (timeout 0 or more, or -1 for none) holds the ticks while it
// sleeps and wakes only for an event, a post of another thread or the
// timeout: without a display connection it sleeps on the wake counter
// alone, as every post of ours writes it. False on its timeout.
bool WaitForEvent(SDL_Event& e, bool quiet = false, int32_t quiettimeout = -1) {
  if (quiet) HoldTicks(true);
  struct tresume {
    bool quiet;
    ~tresume() {
      if (quiet) HoldTicks(false);
    }
  } resume{quiet};
  const uint64_t until = quiettimeout >= 0 ? ClockTicks() + uint64_t(quiettimeout) : 0;
  bool woken = false;
  while (true) {
    if (terminationrequested.load() != 0) return false;
    PumpTabletPackets();
    SDL_PumpEvents();
    const int n = SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_ALLEVENTS);
    if (n < 0) return false;
    if (n == 1) return true;
    // A wake with no event ends a quiet wait too: what the event filter
    // took in (a new clipboard owner) or a worker's notice for a per-frame
    // procedure; the loop looks at it, with the ticks going if it needs them.
    if (quiet && woken) return false;
    pollfd fds[3];
    nfds_t count = 0;
    if (wakefd >= 0) fds[count++] = {wakefd, POLLIN, 0};
    const int xfd = DisplayFd();
    if (xfd >= 0) fds[count++] = {xfd, POLLIN, 0};
    // The pen's own connection: a pressure change wakes the pump too.
    if (const int tfd = TabletPollFd(); tfd >= 0) fds[count++] = {tfd, POLLIN, 0};
    int timeout =
        (xfd < 0 || AnyKeyHeld()) ? 10 : (wakefd >= 0 ? -1 : static_cast<int>(tickinterval));
    if (quiet && !AnyKeyHeld() && (xfd >= 0 || wakefd >= 0)) {
      timeout = -1;
      if (quiettimeout >= 0) {
        const uint64_t now = ClockTicks();
        if (now >= until) return false;
        timeout = static_cast<int>(std::min<uint64_t>(until - now, 1u << 30));
      }
    }
    const int woke = waitpollhook(fds, count, timeout);
    if (woke > 0 && wakefd >= 0 && (fds[0].revents & POLLIN)) {
      uint64_t value;
      ssize_t got = read(wakefd, &value, sizeof value);
      (void)got;
    }
    // The display spoke (a clipboard owner change the filter takes in
    // counts): what follows it may want the ticks for a while.
    if (woke > 0 && xfd >= 0 && (fds[wakefd >= 0 ? 1 : 0].revents & POLLIN))
      lastactivity = ClockTicks();
    woken = woke > 0;
    if (quiet && woke == 0 && quiettimeout >= 0) return false;
  }
}

void KeyDown(SDL_Event& e) {
  const uint32_t ch = TranslateLocaleChar(e.key.keysym.unicode);
  e.key.keysym.unicode = static_cast<Uint16>(ch);
  keyreleased = 0;
  tkey k;
  k.symbol = e.key.keysym.sym;
  k.character = static_cast<int32_t>(ch & 0xFFFF);
  k.modifiers = e.key.keysym.mod;
  k.charbyte = static_cast<uint8_t>(ch & 0xFF);
  if (k.symbol >= SDLK_KP0 && k.symbol <= SDLK_KP9) {
    k.symbol = '0' + (k.symbol - SDLK_KP0);
    k.character = k.symbol;
  }
  if (const int32_t bit = ModifierBit(k.symbol)) {
    keymodifiers |= bit;
    return;
  }
  if (static_cast<int32_t>(keyqueue.size()) < maxkeyqueue) keyqueue.push_back(k);
}

// XDND target side, version 5: accept every offer that carries a file list,
// fetch it as text/uri-list on the drop and answer the source when done.
struct txdnd {
  bool atomsready = false;
  Atom aware, enter, position, status, leave, drop, finished, selection, typelist, actioncopy,
      urilist, property;
  Window source = 0;
  bool offered = false;  // the source offers text/uri-list
};
txdnd xdnd;

bool PrepareXdnd(Display* d) {
  if (xdnd.atomsready) return true;
  const tatomname atoms[] = {{"XdndAware", &xdnd.aware},       {"XdndEnter", &xdnd.enter},
                             {"XdndPosition", &xdnd.position}, {"XdndStatus", &xdnd.status},
                             {"XdndLeave", &xdnd.leave},       {"XdndDrop", &xdnd.drop},
                             {"XdndFinished", &xdnd.finished}, {"XdndSelection", &xdnd.selection},
                             {"XdndTypeList", &xdnd.typelist}, {"XdndActionCopy", &xdnd.actioncopy},
                             {"text/uri-list", &xdnd.urilist}, {"TOBRA_DROP", &xdnd.property}};
  InternAtoms(d, atoms);
  xdnd.atomsready = true;
  return true;
}

void SendXdnd(Display* d, Window to, Atom type, long l1, long l2, long l3, long l4, Window own) {
  XEvent r;
  std::memset(&r, 0, sizeof r);
  r.xclient.type = ClientMessage;
  r.xclient.display = d;
  r.xclient.window = to;
  r.xclient.message_type = type;
  r.xclient.format = 32;
  r.xclient.data.l[0] = static_cast<long>(own);
  r.xclient.data.l[1] = l1;
  r.xclient.data.l[2] = l2;
  r.xclient.data.l[3] = l3;
  r.xclient.data.l[4] = l4;
  XSendEvent(d, to, False, NoEventMask, &r);
  XFlush(d);
}

bool SourceOffersFiles(Display* d, const XClientMessageEvent& m) {
  if ((m.data.l[1] & 1) == 0) {
    for (int i = 2; i <= 4; ++i)
      if (static_cast<Atom>(m.data.l[i]) == xdnd.urilist) return true;
    return false;
  }
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(d, static_cast<Window>(m.data.l[0]), xdnd.typelist, 0, 1024, False,
                         XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i)
      if (atoms[i] == xdnd.urilist) found = true;
  }
  if (data) XFree(data);
  return found;
}

// A system-window event from the X server: XDND messages and the answer to
// our request for the dropped file list.
void SystemWindowEvent(const SDL_SysWMmsg* msg) {
  if (msg == nullptr || msg->subsystem != SDL_SYSWM_X11) return;
  tx11handles x;
  if (!GetX11Handles(x)) return;
  Display* d = static_cast<Display*>(x.display);
  const XEvent& ev = msg->event.xevent;
  x.lock();
  PrepareXdnd(d);
  const Window own = static_cast<Window>(x.wmwindow);
  if (ev.type == ClientMessage) {
    const XClientMessageEvent& m = ev.xclient;
    if (m.message_type == xdnd.enter) {
      xdnd.source = static_cast<Window>(m.data.l[0]);
      xdnd.offered = SourceOffersFiles(d, m);
    } else if (m.message_type == xdnd.position) {
      xdnd.source = static_cast<Window>(m.data.l[0]);
      SendXdnd(d, xdnd.source, xdnd.status, xdnd.offered ? 3 : 2, 0, 0,
               xdnd.offered ? static_cast<long>(xdnd.actioncopy) : 0, own);
    } else if (m.message_type == xdnd.leave) {
      xdnd.source = 0;
      xdnd.offered = false;
    } else if (m.message_type == xdnd.drop) {
      xdnd.source = static_cast<Window>(m.data.l[0]);
      if (xdnd.offered) {
        XConvertSelection(d, xdnd.selection, xdnd.urilist, xdnd.property, own,
                          static_cast<Time>(m.data.l[2]));
        XFlush(d);
      } else {
        SendXdnd(d, xdnd.source, xdnd.finished, 0, 0, 0, 0, own);
      }
    }
  } else if (ev.type == SelectionNotify && ev.xselection.selection == xdnd.selection) {
    std::string list;
    if (ev.xselection.property != None) {
      Atom type;
      int format;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      // A file list of 4 MB is far more than any drop carries; longer is cut.
      if (XGetWindowProperty(d, own, ev.xselection.property, 0, 1L << 20, True, AnyPropertyType,
                             &type, &format, &count, &after, &data) == Success &&
          data != nullptr && format == 8)
        list.assign(reinterpret_cast<const char*>(data), count);
      if (data) XFree(data);
    }
    if (xdnd.source)
      SendXdnd(d, xdnd.source, xdnd.finished, list.empty() ? 0 : 1,
               list.empty() ? 0 : static_cast<long>(xdnd.actioncopy), 0, 0, own);
    xdnd.source = 0;
    xdnd.offered = false;
    x.unlock();
    DeliverFileDrop(ParseUriList(list));
    return;
  }
  x.unlock();
}

int EventFilter(const SDL_Event* e) {
  if (e->type == SDL_SYSWMEVENT && clipboardwmhook && clipboardwmhook(e->syswm.msg)) return 0;
  return 1;
}

void Dispatch(SDL_Event& e) {
  if (e.type != usereventtick && e.type != usereventsecond) lastactivity = ClockTicks();
  switch (e.type) {
    case SDL_KEYDOWN: KeyDown(e); break;
    case SDL_KEYUP:
      keyreleased = 1;
      keymodifiers = 0;
      break;
    case SDL_MOUSEMOTION:
      mousex = e.motion.x;
      mousey = e.motion.y;
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button >= 1 && e.button.button <= 3) {
        mousebuttons[e.button.button - 1] = 1;
        buttonpresses[e.button.button - 1] = {e.button.x, e.button.y, true,         false,
                                              e.button.x, e.button.y, ++pressnumber};
      } else if (e.button.button == 4 || e.button.button == 5) {
        // Read by this same pump call: no wake-up for later.
        PushUserEvent(usereventwheel, e.button.button == 4 ? 1 : -1, false);
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button >= 1 && e.button.button <= 3) {
        tbuttonpress& p = buttonpresses[e.button.button - 1];
        mousebuttons[e.button.button - 1] = 0;
        p.held = false;
        if (p.pending) p.releasex = e.button.x, p.releasey = e.button.y;
      }
      break;
    case SDL_QUIT: quitrequested = 1; break;
    case SDL_VIDEORESIZE:
      if (resizehook) resizehook(e.resize.w, e.resize.h);
      break;
    case usereventwheel: wheeldelta = e.user.code; break;
    case usereventtick: tickflag = 1; break;
    case usereventsecond: secondflag = 1; break;
    case SDL_SYSWMEVENT:
      if (messagemode && messagefilter && messagefilter(e.syswm.msg)) break;
      SystemWindowEvent(e.syswm.msg);
      break;
    default: break;
  }
}

void RecordStrokeSample() {
  if (!strokerecording || static_cast<int32_t>(strokesamples.size()) >= maxstrokesamples) return;
  tmousecache s;
  s.x = mousex;
  s.y = mousey;
  s.wheel = wheeldelta;
  s.pressure = penpressure;
  s.left = mousebuttons[0];
  s.right = mousebuttons[2];
  if (!strokesamples.empty()) {
    const tmousecache& l = strokesamples.back();
    if (l.x == s.x && l.y == s.y && l.wheel == s.wheel && l.pressure == s.pressure &&
        l.left == s.left && l.right == s.right)
      return;
  }
  strokesamples.push_back(s);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void (*pumphook)(bool waits) = nullptr;
int (*waitpollhook)(pollfd* fds, nfds_t count, int timeout) = poll;

namespace {

// quiet: see WaitForEvent.
void PumpQueued(bool quiet = false, int32_t quiettimeout = -1) {
  // The buffer belongs to this call: the resize hook may pump again inside.
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  wheeldelta = 0;
  StartTickThread();
  // Never block while unread keys wait: the caller has work to do.
  bool have = keyqueue.empty() ? WaitForEvent(e, quiet, quiettimeout) : SDL_PollEvent(&e) == 1;
  // The samples this drain records carry the pen's latest pressure.
  PumpTabletPackets();
  while (have) {
    Dispatch(e);
    RecordStrokeSample();
    if (SDL_PollEvent(nullptr) != 1) break;
    std::memset(&e, 0, sizeof e);
    have = SDL_PollEvent(&e) == 1;
  }
  // A termination request that came at any moment, start-up included,
  // reaches the loop as a quit.
  if (terminationrequested.exchange(0) != 0) quitrequested = 1;
}

}  // namespace

bool QuitPending() {
  if (quitrequested != 0 || terminationrequested.load() != 0) return true;
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  SDL_PumpEvents();
  SDL_Event e;
  return SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_QUITMASK) > 0;
}

void WakePump() { WakeEventPump(); }

void RequestTermination() {
  terminationrequested.store(1);
  WakeEventPump();
}

void PrepareEventWake() {
  if (wakefd < 0) wakefd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

bool PeekButtonPress(int32_t button, int32_t& x, int32_t& y) {
  if (button < 1 || button > 3 || !buttonpresses[button - 1].pending) return false;
  x = buttonpresses[button - 1].x;
  y = buttonpresses[button - 1].y;
  return true;
}

bool TakeButtonPress(int32_t button, int32_t& x, int32_t& y) {
  if (!PeekButtonPress(button, x, y)) return false;
  buttonpresses[button - 1].pending = false;
  return true;
}

bool HoldReleasedPress(int32_t button, int32_t& releasex, int32_t& releasey) {
  if (button < 1 || button > 3) return false;
  tbuttonpress& p = buttonpresses[button - 1];
  if (!p.pending || mousebuttons[button - 1] != 0 || p.held) return false;
  releasex = p.releasex;
  releasey = p.releasey;
  if (button != 1) {
    mousebuttons[button - 1] = 1;
    p.held = true;
    return true;
  }
  // The release once more, for a loop that pumps before it looks (the
  // stroke): it ends on it at once instead of waiting for the next event.
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = SDL_MOUSEBUTTONUP;
  e.button.type = SDL_MOUSEBUTTONUP;
  e.button.button = 1;
  e.button.state = SDL_RELEASED;
  e.button.x = static_cast<Uint16>(releasex);
  e.button.y = static_cast<Uint16>(releasey);
  SDL_PushEvent(&e);
  return true;
}

namespace {

// Lets the held buttons of quick clicks go; true when one was held.
bool ReleaseHeldButtons() {
  bool any = false;
  for (int32_t i = 0; i < 3; ++i)
    if (buttonpresses[i].held) {
      buttonpresses[i].held = false;
      mousebuttons[i] = 0;
      any = true;
    }
  return any;
}

}  // namespace

void ForgetButtonPresses() {
  for (tbuttonpress& p : buttonpresses) p.pending = false;
  ReleaseHeldButtons();
}

uint32_t LastButtonPress() { return pressnumber; }

void ForgetButtonPressesUpTo(uint32_t last) {
  for (tbuttonpress& p : buttonpresses)
    if (p.number <= last) p.pending = false;
  ReleaseHeldButtons();
}

void processmessages() {
  if (pumphook != nullptr) pumphook(true);
  // The release a loop waits for is the held one: it must not wait for a
  // new event to see it.
  if (ReleaseHeldButtons()) {
    if (SDL_PollEvent(nullptr) == 1 || terminationrequested.load() != 0) PumpQueued();
    return;
  }
  PumpQueued();
}

void ProcessMessagesQuietly(int32_t timeout) {
  if (pumphook != nullptr) pumphook(true);
  if (ReleaseHeldButtons()) {
    if (SDL_PollEvent(nullptr) == 1 || terminationrequested.load() != 0) PumpQueued();
    return;
  }
  PumpQueued(true, timeout);
}

uint64_t LastActivity() { return lastactivity; }

bool TicksHeld() {
  std::lock_guard<std::mutex> lock(tickmutex);
  return tickpaused;
}

void ProcessPendingMessages() {
  if (pumphook != nullptr) pumphook(false);
  if (SDL_PollEvent(nullptr) == 1 || terminationrequested.load() != 0) PumpQueued();
}

void SetResizeHook(tresizeproc hook) { resizehook = hook; }

SDL_TimerID AddTimer(uint32_t interval, SDL_NewTimerCallback callback, void* argument) {
  // SDL starts without its timer (see caspeno_init); the first other timer
  // brings it up.
  if (SDL_WasInit(SDL_INIT_TIMER) == 0 && SDL_InitSubSystem(SDL_INIT_TIMER) != 0) return nullptr;
  return SDL_AddTimer(interval, callback, argument);
}

uint32_t TimerTick(uint32_t interval, void* argument) {
  PushUserEvent(usereventtick, 0, false);
  // One atomic step: the GUI thread's reset may land between two ticks,
  // never inside one.
  const int32_t n = quartercount.fetch_add(1) + 1;
  if (n >= 4) {
    quartercount.store(0);
    PushUserEvent(usereventsecond, 0, false);
  }
  // One wake-up for the tick and its second together.
  WakeEventPump();
  return tickinterval;
}

void StopTickThread() {
  if (tickthread == nullptr) return;
  // A thread cannot join itself (a fault inside the tick reported from its
  // own signal handler): it is told to stop and the process ends it.
  if (tickthread->get_id() == std::this_thread::get_id()) {
    tickstop = true;  // its own lock is held while it ticks
    return;
  }
  {
    std::lock_guard<std::mutex> hold(tickmutex);
    tickstop = true;
  }
  tickwake.notify_all();
  tickthread->join();
  delete tickthread;
  tickthread = nullptr;
  ticktimer = false;
}

bool TickThreadRunning() { return tickthread != nullptr || tickbodies.load() != 0; }

void ResetTickFlags() {
  secondflag = 0;
  quartercount.store(0);
}

bool KeyPending() { return !keyqueue.empty(); }

void ReadKeyRecord(int32_t& symbol, int32_t& character, int32_t& modifiers, uint8_t& charbyte) {
  symbol = 0;
  character = 0;
  modifiers = 0;
  charbyte = 0;
  if (keyqueue.empty()) return;
  const tkey k = keyqueue.front();
  keyqueue.erase(keyqueue.begin());
  if (keyqueue.empty()) tkeybuffer().swap(keyqueue);  // freed when empty
  symbol = k.symbol;
  character = k.character;
  modifiers = k.modifiers;
  charbyte = k.charbyte;
}

int32_t ReadKey() {
  int32_t symbol, character, modifiers;
  uint8_t charbyte;
  ReadKeyRecord(symbol, character, modifiers, charbyte);
  keymodifiers = modifiers;
  return symbol;
}

bool CtrlDown() { return (keymodifiers & (KMOD_LCTRL | KMOD_RCTRL)) != 0; }
bool ShiftDown() { return (keymodifiers & (KMOD_LSHIFT | KMOD_RSHIFT)) != 0; }
bool AltDown() { return (keymodifiers & (KMOD_LALT | KMOD_RALT)) != 0; }
bool LeftShiftDown() { return (keymodifiers & KMOD_LSHIFT) != 0; }
bool RightShiftDown() { return (keymodifiers & KMOD_RSHIFT) != 0; }

void ReleaseMouseButton(int32_t button) {
  if (button >= 1 && button <= 3) mousebuttons[button - 1] = 0;
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = SDL_MOUSEBUTTONUP;
  e.button.type = SDL_MOUSEBUTTONUP;
  e.button.button = static_cast<Uint8>(button);
  SDL_PushEvent(&e);
}

void BuildSystemMenu() {}

void InstallEventFilter() { SDL_SetEventFilter(EventFilter); }

void AcceptXdndDrops() {
  tx11handles x;
  if (!GetX11Handles(x)) return;
  Display* d = static_cast<Display*>(x.display);
  x.lock();
  PrepareXdnd(d);
  const long version = 5;
  XChangeProperty(d, static_cast<Window>(x.wmwindow), xdnd.aware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&version), 1);
  XFlush(d);
  x.unlock();
}

std::vector<std::string> ParseUriList(std::string_view text) {
  std::vector<std::string> files;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.substr(0, 7) != "file://") continue;
    line.remove_prefix(7);
    // "file://host/path": only local files count; the host part is skipped.
    const size_t slash = line.find('/');
    if (slash == std::string_view::npos) continue;
    const std::string_view host = line.substr(0, slash);
    if (!host.empty() && host != "localhost") {
      char own[256] = {0};
      if (gethostname(own, sizeof own - 1) != 0 || host != own) continue;
    }
    line.remove_prefix(slash);
    std::string path;
    bool bad = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '%') {
        const int hi = i + 2 < line.size() ? HexValue(line[i + 1]) : -1;
        const int lo = hi >= 0 ? HexValue(line[i + 2]) : -1;
        if (lo < 0) {
          bad = true;
          break;
        }
        const char c = static_cast<char>(hi * 16 + lo);
        if (c == '\0') {
          bad = true;  // a zero byte cannot be part of a path
          break;
        }
        path += c;
        i += 2;
      } else if (line[i] == '\0') {
        bad = true;  // raw or escaped, a zero byte would end the path early
        break;
      } else {
        path += line[i];
      }
    }
    if (!bad && !path.empty()) files.push_back(std::move(path));
  }
  return files;
}

void DeliverFileDrop(std::vector<std::string> files) {
  if (files.empty()) return;
  debuglog("Files dropped: " + std::to_string(files.size()));
  droppedfiles = std::move(files);
  if (++dropserial <= 0) dropserial = 1;
  drophandle = dropserial;
  filesdropped = 1;
}

}  // namespace tobra
