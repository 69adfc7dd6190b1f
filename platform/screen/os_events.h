// The event pump and the shared input state. Every loop that waits for the
// user calls processmessages (or ProcessPendingMessages) and then reads these
// variables; each flag is set here and cleared by the loop that acts on it.
// GUI thread only, except TimerTick (the tick thread) and quartercount.
#pragma once
#include <SDL/SDL.h>
#include <poll.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tobra {

// One key-down that is not a modifier key.
struct tkey {
  int32_t symbol = 0;     // SDL key symbol; keypad digits become '0'..'9'
  int32_t character = 0;  // translated UTF-16 code unit; keypad digits '0'..'9'
  int32_t modifiers = 0;  // SDL modifier bits delivered with the key-down
  uint8_t charbyte = 0;   // low byte of the translated character (unmapped)
};
using tkeybuffer = std::vector<tkey>;

// Pointer state recorded while the painting engine draws a stroke.
struct tmousecache {
  int32_t x = 0;
  int32_t y = 0;
  int32_t wheel = 0;
  float pressure = 0.0f;
  int32_t left = 0;
  int32_t right = 0;
};
using tmousecachelist = std::vector<tmousecache>;

inline constexpr int32_t maxkeyqueue = 1024;
inline constexpr int32_t maxstrokesamples = 1024;

// The system's own SDL user events (SDL_USEREVENT is 24).
inline constexpr uint8_t usereventwheel = 26;  // code = signed amount
inline constexpr uint8_t usereventtick = 27;
inline constexpr uint8_t usereventsecond = 28;

inline constexpr uint32_t tickinterval = 250;  // ms

using tresizeproc = void (*)(int32_t width, int32_t height);
// Offered each system-window event first while messagemode is set; true
// means consumed (the pump then ignores it).
using tmessagefilter = bool (*)(const SDL_SysWMmsg* message);

extern int32_t mousex, mousey;
extern int32_t mousebuttons[3];  // left, middle, right
extern int32_t wheeldelta;
extern tkeybuffer keyqueue;
extern int32_t keymodifiers;
extern int32_t keyreleased;
extern int32_t tickflag;
extern int32_t secondflag;
// Written by the timer thread and by ResetTickFlags on the GUI thread.
extern std::atomic<int32_t> quartercount;
// Set once the tick thread runs (started by the first pump call).
extern std::atomic<bool> ticktimer;
extern int32_t quitrequested;
// Raised from a signal handler (SIGTERM, SIGINT, SIGHUP): the next pump call
// turns it into quitrequested, so the program ends in order.
extern std::atomic<int32_t> terminationrequested;
// A quit waits: quitrequested, a termination request, or the close box's
// quit event in the queue (looked at, left there for the loop). For work
// that runs long on the GUI thread without pumping (a file being opened).
bool QuitPending();
// Files dropped on the window: filesdropped rises, drophandle names the drop
// (a serial number, never 0) and droppedfiles holds its full paths until the
// drop is ended.
extern int32_t filesdropped;
extern int32_t drophandle;
extern std::vector<std::string> droppedfiles;
extern int32_t fontschanged;
extern int32_t displaychanged;
extern void (*resizehook)(int32_t width, int32_t height);
extern int32_t messagemode;
extern bool (*messagefilter)(const SDL_SysWMmsg* message);
extern int32_t strokerecording;
extern tmousecachelist strokesamples;
extern float penpressure;

// Called for every system-window event before it is queued (from inside
// SDL's pump); true swallows it. The clipboard answers selection requests
// here, so other programs are served even while a loop is busy.
extern bool (*clipboardwmhook)(const SDL_SysWMmsg* message);

// Called at the start of every processmessages (waits true) and every
// ProcessPendingMessages (waits false); nil: nothing. Scripted sessions
// feed the next step of their events here, so a modal loop meets them one
// pump at a time, as it would meet a user.
extern void (*pumphook)(bool waits);

// Where button 1 (left), 2 (middle) or 3 (right) was last pressed, read
// from the press event itself: the motions of a fast drag that the pump
// takes in before the press is handled do not move it. A press stays
// pending until it is taken (the click dispatch) or forgotten (the main
// loop, once its turn has handled or passed the press); false without one.
bool PeekButtonPress(int32_t button, int32_t& x, int32_t& y);
bool TakeButtonPress(int32_t button, int32_t& x, int32_t& y);
void ForgetButtonPresses();
// The number of the last press (presses are numbered as they come), and
// forgetting only the presses up to one: a turn that handled no press
// forgets those it looked at, not one that came in while it looked (a quick
// click of the hand meanwhile is the next turn's).
uint32_t LastButtonPress();
void ForgetButtonPressesUpTo(uint32_t last);
// A pending press whose release the pump has taken in too (a quick click,
// or a drag faster than the pump): true with where the button came up, and
// the handler of the press is to treat it as a click. The right and middle
// buttons then read as held until the next waiting pump call (or until the
// press is forgotten), so that the handler sees which button was pressed.
// The left one reads as released (every left-button loop ends at once on a
// press already released) and its release is queued once more, so that a
// loop which pumps before it looks does not wait for the next event.
bool HoldReleasedPress(int32_t button, int32_t& releasex, int32_t& releasey);

// A clean start of the input state: pointer at the origin, no button, key,
// press, flag, drop, recording or hook left from before (a test's start).
void ResetInputState();

void processmessages();
// Wakes a waiting pump from any thread, so that the main loop's per-frame
// procedures look at what the caller left for them.
void WakePump();
// Async-signal-safe: raises terminationrequested and wakes a waiting pump.
void RequestTermination();
// Makes the pump's wake-up counter before any signal handler may use it.
void PrepareEventWake();
void ProcessPendingMessages();
// processmessages for a loop that has nothing to animate (the main loop at
// rest): the wait holds the 250 ms tick, so the process sleeps until an
// event, a post of another thread, or timeout ms (-1: none) pass; the
// ticks go on once it wakes. Loops that blink, march or show progress keep
// processmessages.
void ProcessMessagesQuietly(int32_t timeout);
// ClockTicks of the last event the pump took in other than a tick (input,
// a window or display event), 0 before the first.
uint64_t LastActivity();
// True while a quiet wait holds the ticks.
bool TicksHeld();
// The waits' poll(); tests put their own in to see how the pump sleeps.
extern int (*waitpollhook)(pollfd* fds, nfds_t count, int timeout);
void SetResizeHook(tresizeproc hook);
SDL_TimerID AddTimer(uint32_t interval, SDL_NewTimerCallback callback, void* argument);
uint32_t TimerTick(uint32_t interval, void* argument);
void ResetTickFlags();
// Starts the tick thread unless it runs; the pump starts it at its first
// call. Called ahead where that call would come while other threads keep
// the process's map lock busy, which a new thread's stack waits for.
void StartTickThread();
// Stops the tick thread and waits for it to end; the next pump call starts
// it again. Called before SDL shuts down, whose queue it posts into, and
// by exit() and quick_exit() from wherever they are called.
void StopTickThread();
// True from the start of the tick thread until it has ended and been joined.
bool TickThreadRunning();
bool KeyPending();
void ReadKeyRecord(int32_t& symbol, int32_t& character, int32_t& modifiers, uint8_t& charbyte);
int32_t ReadKey();
bool CtrlDown();
bool ShiftDown();
bool AltDown();
bool LeftShiftDown();
bool RightShiftDown();
void ReleaseMouseButton(int32_t button);
// The X window manager offers no system menu to extend: nothing to build.
void BuildSystemMenu();

// Installs the SDL event filter that hands system-window events to
// clipboardwmhook; setscreenmode calls it when it enables those events.
void InstallEventFilter();

// Makes the main window a target of XDND drops (text/uri-list of files).
void AcceptXdndDrops();
// Local paths of a text/uri-list: file:// entries percent-decoded, comments
// and other schemes left out.
std::vector<std::string> ParseUriList(std::string_view text);
// Hands a finished drop to the main loop: droppedfiles, drophandle and
// filesdropped. An empty list is no drop.
void DeliverFileDrop(std::vector<std::string> files);

}  // namespace tobra
