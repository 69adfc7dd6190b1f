/*
 * Reads facts about the machine from /proc, sysconf, sysinfo and uname, and reads or changes the
 * main window and desktop through SDL's X connection. The /proc readers load a text with
 * ReadTextFile and pick values out of it with FieldOf or a stream. The window functions start with
 * GetX11Handles, which fails until SDL's video runs on X11, and those that send requests hold its
 * lock meanwhile. Two variables carry state between calls: mainwindow, which must be set before
 * the main window can be measured or moved, and lastcpu, the earlier sample that GetCpuUsage
 * compares with. The wallpaper goes through the registry and the gsettings program.
 */
#include "platform/screen/os_sysinfo.h"

#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/core/os_registry.h"
#include "platform/core/os_time.h"
#include "platform/core/os_utf8.h"
#include "platform/screen/os_shell.h"

// POSIX leaves it to the program to declare this; SetDesktopWallpaper hands it to the child so
// that gsettings runs in the same environment.
extern char** environ;

namespace tobra {

// FrameOf and XMoveResizeWindow get this value unchecked, so GetMainWindowRect and MoveMainWindow
// test it for 0 first.
unsigned long mainwindow = 0;

namespace {

// Stands in for a missing lock function, so that users of tx11handles can call lock and unlock
// without testing them.
void NoLock() {}

// Reads at most limit bytes and cuts the text to what really came. The size is not asked for
// beforehand, because files under /proc report a size of 0. A file that cannot be opened gives the
// empty text, the same as an empty one.
std::string ReadTextFile(const char* path, size_t limit = 1 << 20) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::string text(limit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(limit));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

// "key : value" lines: the value of the first line whose key matches.
bool FieldOf(const std::string& text, const std::string& key, std::string& value) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string k = line.substr(0, colon);
    while (!k.empty() && (k.back() == ' ' || k.back() == '\t')) k.pop_back();
    // The whole key must match, so "model" does not stop at the "model name" line of cpuinfo.
    if (k != key) continue;
    size_t start = colon + 1;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    value = line.substr(start);
    return true;
  }
  return false;
}

// The kernel writes these values in kB: "MemAvailable: 2048 kB" gives 2048 * 1024 = 2097152, as
// atoll stops at the blank before the unit. A missing key gives -1, which callers can tell from a
// real 0.
int64_t MeminfoBytes(const std::string& text, const std::string& key) {
  std::string v;
  if (!FieldOf(text, key, v)) return -1;
  return std::atoll(v.c_str()) * 1024;
}

// One sample of the processor's time counters since boot. A load needs the difference of two
// samples; a total of 0 marks that none was taken yet.
struct tcpuclock {
  uint64_t busy = 0, total = 0;
};
// Replaced on each successful read in GetCpuUsage, so all callers share one measuring interval: a
// call from a second place shortens the span the next one sees.
tcpuclock lastcpu;

std::string UnquoteOsRelease(std::string v) {
  // The size test keeps a lone quote character, which is its own first and last, from counting as
  // a quoted pair.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

void InternAtoms(void* display, std::span<const tatomname> atoms) {
  std::vector<char*> names;
  // Xlib's parameter is an array of plain char pointers, though it does not write to the names;
  // hence the cast.
  for (const tatomname& a : atoms) names.push_back(const_cast<char*>(a.name));
  std::vector<Atom> found(atoms.size(), 0);
  // A zero status means that at least one name got no atom. The whole batch is then set to 0, so
  // no caller works with a partly filled set.
  if (!XInternAtoms(static_cast<Display*>(display), names.data(), int(names.size()), False,
                    found.data()))
    std::fill(found.begin(), found.end(), 0);
  for (size_t i = 0; i < atoms.size(); ++i) *atoms[i].atom = found[i];
}

bool GetX11Handles(tx11handles& handles) {
  // Cleared first, so a false return never leaves pointers of an earlier call in the record.
  handles = tx11handles{};
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  SDL_SysWMinfo info;
  // SDL_GetWMInfo compares this version with its own and refuses the request when it is not filled
  // in.
  SDL_VERSION(&info.version);
  if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11) return false;
  if (info.info.x11.display == nullptr) return false;
  handles.display = info.info.x11.display;
  handles.window = info.info.x11.window;
  handles.wmwindow = info.info.x11.wmwindow;
  handles.lock = info.info.x11.lock_func ? info.info.x11.lock_func : NoLock;
  handles.unlock = info.info.x11.unlock_func ? info.info.x11.unlock_func : NoLock;
  return true;
}

// Without SDL's lock: its release syncs with the server, a round trip on
// every pump; SDL's events run on this thread alone (no event thread).
bool DropWindowExposures() {
  tx11handles x;
  if (!GetX11Handles(x) || x.window == 0) return false;
  Display* d = static_cast<Display*>(x.display);
  bool dropped = false;
  XEvent e;
  while (XCheckTypedWindowEvent(d, static_cast<Window>(x.window), Expose, &e)) dropped = true;
  return dropped;
}

tosversion ReadOsVersion() {
  tosversion v;
  struct utsname u;
  // On failure the record goes back with ok still false, and OsVersionText turns that into its
  // fallback text.
  if (uname(&u) != 0) return v;
  v.ok = true;
  v.sysname = u.sysname;
  v.release = u.release;
  v.machine = u.machine;
  std::string osr = ReadTextFile("/etc/os-release", 65536);
  // The os-release standard names /etc first and /usr/lib as the fallback.
  if (osr.empty()) osr = ReadTextFile("/usr/lib/os-release", 65536);
  std::istringstream in(osr);
  std::string line;
  // The 12 is the length of "PRETTY_NAME=", so substr(12) starts at the value. The loop does not
  // stop at a match: with several such lines the last one counts.
  while (std::getline(in, line))
    if (line.compare(0, 12, "PRETTY_NAME=") == 0)
      v.distribution = UnquoteOsRelease(line.substr(12));
  return v;
}

std::string OsVersionText(const tosversion& version) {
  std::string text;
  if (version.ok) {
    text = version.sysname;
    // Separators are added only between parts that hold text: an empty release gives "Linux
    // x86_64" with a single blank.
    for (const std::string* part : {&version.release, &version.machine}) {
      if (part->empty()) continue;
      if (!text.empty()) text += ' ';
      text += *part;
    }
    if (!version.distribution.empty()) {
      if (!text.empty()) text += ", ";
      text += version.distribution;
    }
  }
  if (text.empty()) text = "Unknown platform";
  if (text.size() > 255) text.resize(255);
  return text;
}

void GetOsVersionText(std::string& text) { text = OsVersionText(ReadOsVersion()); }

int32_t GetProcessorCount() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf answers -1 when it does not know; 1 keeps the count usable as a divisor or a number of
  // threads.
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

void ParseCpuInfo(const std::string& text, int32_t& level, int32_t& revisionlow,
                  int32_t& revisionhigh) {
  level = revisionlow = revisionhigh = 0;
  std::string v;
  if (FieldOf(text, "cpu family", v)) level = std::atoi(v.c_str());
  // Family, stepping and model come from the first lines with these keys, thus from the first
  // processor listed. The two revisions are kept to one byte, 0 to 255; a key that is not there
  // leaves its 0.
  if (FieldOf(text, "stepping", v)) revisionlow = std::atoi(v.c_str()) & 0xFF;
  if (FieldOf(text, "model", v)) revisionhigh = std::atoi(v.c_str()) & 0xFF;
}

void GetProcessorInfo(int32_t& level, int32_t& revisionlow, int32_t& revisionhigh) {
  ParseCpuInfo(ReadTextFile("/proc/cpuinfo", 65536), level, revisionlow, revisionhigh);
}

int32_t GetPageSize() {
  const long n = sysconf(_SC_PAGESIZE);
  return n > 0 ? static_cast<int32_t>(n) : 4096;
}

void GetMemoryStatus(tmemstatus& status) {
  status = tmemstatus{};
  status.length = sizeof(tmemstatus);
  struct sysinfo si;
  if (sysinfo(&si) == 0) {
    // sysinfo counts in blocks of mem_unit bytes, so each figure is multiplied by it; a unit of 0
    // is taken as 1 byte.
    const int64_t unit = si.mem_unit ? si.mem_unit : 1;
    status.totalphys = static_cast<int64_t>(si.totalram) * unit;
    status.availphys = static_cast<int64_t>(si.freeram) * unit;
    status.totalpagefile = static_cast<int64_t>(si.totalswap) * unit;
    status.availpagefile = static_cast<int64_t>(si.freeswap) * unit;
  }
  // MemAvailable counts the caches the kernel gives back on demand.
  const int64_t available = MeminfoBytes(ReadTextFile("/proc/meminfo", 65536), "MemAvailable");
  // Replaces the free memory from sysinfo, which leaves out those caches; when the line is missing
  // (-1) the sysinfo figure stays. This must come before memoryload, which is worked out from
  // availphys.
  if (available >= 0) status.availphys = available;
  // Guards the division when sysinfo failed. With 8000 bytes in total and 2000 available the load
  // is 6000 * 100 / 8000 = 75.
  if (status.totalphys > 0)
    status.memoryload = (status.totalphys - status.availphys) * 100 / status.totalphys;
  struct rlimit rl;
  status.totalvirtual = int64_t{1} << 47;  // user address space of x86_64
  // RLIM_INFINITY has to be ruled out before the cast: as the largest unsigned value it would
  // become -1 and pass as a tiny limit.
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
      static_cast<int64_t>(rl.rlim_cur) < status.totalvirtual)
    status.totalvirtual = static_cast<int64_t>(rl.rlim_cur);
  const int64_t used = MeminfoBytes(ReadTextFile("/proc/self/status", 65536), "VmSize");
  status.availvirtual = status.totalvirtual - (used > 0 ? used : 0);
}

// Takes a new sample, stores it in lastcpu and returns the busy share of the time since the one
// before. From busy 300 of 1000 to busy 350 of 1200 it is 50 * 100 / 200 = 25.
int32_t GetCpuUsage() {
  const std::string text = ReadTextFile("/proc/stat", 4096);
  // The first line, "cpu " with a blank, sums up all processors; "cpu0" and the like are single
  // ones. When it cannot be read, lastcpu stays as it was and the next call measures over the
  // longer span.
  if (text.compare(0, 4, "cpu ") != 0) return 0;
  std::istringstream in(text.substr(4, text.find('\n') - 4));
  // The first eight counters are user, nice, system, idle, iowait, irq, softirq and steal, so v[3]
  // and v[4] are the idle times. Counters the line lacks stay 0. The guest times after them are
  // left out, as the kernel already counts them in user and nice.
  uint64_t v[8] = {0};
  for (auto& x : v) in >> x;
  tcpuclock now;
  for (uint64_t x : v) now.total += x;
  now.busy = now.total - v[3] - v[4];  // less idle and I/O wait
  const tcpuclock before = lastcpu;
  lastcpu = now;
  // The counters are unsigned: without these tests a first call, two calls within one tick or a
  // counter that went back would divide by zero or wrap to a huge number.
  if (before.total == 0 || now.total <= before.total || now.busy < before.busy) return 0;
  return static_cast<int32_t>((now.busy - before.busy) * 100 / (now.total - before.total));
}

void GetPlatformName(std::string& text) { text = "Linux X11"; }

void GetLoginName(std::string& text) {
  text.clear();
  std::vector<char> buffer(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, and then leaves found null, so both are
  // tested. The name points into buffer and is copied into text while that still exists.
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_name)
    text = found->pw_name;
  if (text.empty()) {
    const char* user = std::getenv("USER");
    if (user) text = user;
  }
  if (text.size() > 255) text.resize(255);
}

bool GetScreenMetrics(int32_t& width, int32_t& height, int32_t& refresh) {
  int32_t depth = 0;
  GetDesktopMode(width, height, depth);
  refresh = 0;
  return true;
}

void GetDesktopMode(int32_t& width, int32_t& height, int32_t& bitsperpixel) {
  width = height = bitsperpixel = 0;
  tx11handles x;
  // With X the answer is the size of the default screen; the sizes stay 0 when neither X nor SDL's
  // video can give one.
  if (GetX11Handles(x)) {
    Display* d = static_cast<Display*>(x.display);
    x.lock();
    const int screen = DefaultScreen(d);
    width = DisplayWidth(d, screen);
    height = DisplayHeight(d, screen);
    bitsperpixel = DefaultDepth(d, screen);
    x.unlock();
    return;
  }
  // No X (the dummy driver): SDL's own idea of the desktop.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  const SDL_VideoInfo* vi = SDL_GetVideoInfo();
  if (vi == nullptr) return;
  width = vi->current_w;
  height = vi->current_h;
  bitsperpixel = vi->vfmt ? vi->vfmt->BitsPerPixel : 0;
}

void GetWorkArea(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
  int32_t w, h, depth;
  // Fetched before the lock below is taken, since GetDesktopMode locks the display itself. The
  // whole screen is the answer unless a valid property replaces it.
  GetDesktopMode(w, h, depth);
  left = top = 0;
  right = w;
  bottom = h;
  tx11handles x;
  if (!GetX11Handles(x)) return;
  Display* d = static_cast<Display*>(x.display);
  x.lock();
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // True asks only for an atom that already exists: None means no program has ever used the name,
  // so no window manager can have set the property.
  const Atom workarea = XInternAtom(d, "_NET_WORKAREA", True);
  if (workarea != None &&
      XGetWindowProperty(d, DefaultRootWindow(d), workarea, 0, 4, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32 && count >= 4) {
    // Xlib delivers items of format 32 as longs, which are 64 bits wide here, so reading them as
    // int32_t would give wrong values. The property holds x, y, width and height: 0, 27, 1920,
    // 1053 becomes the rectangle 0, 27, 1920, 1080.
    const long* v = reinterpret_cast<const long*>(data);
    left = static_cast<int32_t>(v[0]);
    top = static_cast<int32_t>(v[1]);
    right = static_cast<int32_t>(v[0] + v[2]);
    bottom = static_cast<int32_t>(v[1] + v[3]);
  }
  // Xlib may allocate data even when the format or count is not the one expected, so it is freed
  // outside the test.
  if (data) XFree(data);
  x.unlock();
}

namespace {

// The window manager's frame around the window (its ancestor that is a
// child of the root); the window itself when nothing frames it.
Window FrameOf(Display* d, Window w) {
  // Climbs from parent to parent until the next one is the root. The bound of 16 levels ends the
  // climb in any case, and a failed query leaves the last window reached.
  for (int depth = 0; depth < 16; ++depth) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) break;
    // Only the parent is wanted, but XQueryTree allocates the list of children too and leaves it
    // to the caller to free.
    if (children) XFree(children);
    if (parent == 0 || parent == root) break;
    w = parent;
  }
  return w;
}

// A window's place in its parent and its size, its border included.
bool OuterGeometry(Display* d, Window w, int& x, int& y, int& width, int& height) {
  Window root = 0;
  unsigned int gw = 0, gh = 0, border = 0, depth = 0;
  if (!XGetGeometry(d, w, &root, &x, &y, &gw, &gh, &border, &depth)) return false;
  // X gives the size without the border, which lies on both sides: 800 wide with a border of 2 is
  // 804 outside.
  width = static_cast<int>(gw + 2 * border);
  height = static_cast<int>(gh + 2 * border);
  return true;
}

}  // namespace

// Both read and move the outer frame, the window manager's decoration
// included: reading the client's origin and placing the frame there would
// move the window down by its title bar on every run.
void GetMainWindowRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
  left = top = right = bottom = 0;
  tx11handles x;
  if (mainwindow == 0 || !GetX11Handles(x)) return;
  Display* d = static_cast<Display*>(x.display);
  x.lock();
  int fx = 0, fy = 0, fw = 0, fh = 0;
  // The frame is a child of the root, so its place in its parent is its place on the screen.
  if (OuterGeometry(d, FrameOf(d, mainwindow), fx, fy, fw, fh)) {
    left = fx;
    top = fy;
    right = fx + fw;
    bottom = fy + fh;
  }
  x.unlock();
}

namespace {

// The frame's outer corner on the screen and how much wider and taller it
// is than the window inside.
bool FramePlace(const tx11handles& x, int& left, int& top, int& extrawidth, int& extraheight) {
  Display* d = static_cast<Display*>(x.display);
  x.lock();
  int fw = 0, fh = 0, cx = 0, cy = 0, cw = 0, ch = 0;
  // When either query fails the differences below mean nothing; callers must drop them on false.
  const bool ok = OuterGeometry(d, FrameOf(d, mainwindow), left, top, fw, fh) &&
                  OuterGeometry(d, mainwindow, cx, cy, cw, ch);
  extrawidth = fw - cw;
  extraheight = fh - ch;
  x.unlock();
  return ok;
}

// Takes the size of the window inside, not of the frame, and a corner that the window manager may
// read in its own way. Needs a mainwindow other than 0.
void RequestPlace(const tx11handles& x, int left, int top, int width, int height) {
  Display* d = static_cast<Display*>(x.display);
  x.lock();
  XMoveResizeWindow(d, mainwindow, left, top, static_cast<unsigned>(width),
                    static_cast<unsigned>(height));
  // Waits until the server has handled the request, not until the window manager has acted on it;
  // MoveMainWindow polls for that.
  XSync(d, False);
  x.unlock();
}

}  // namespace

// Window managers read a move request differently (the frame's outer
// corner, the corner inside its border, the window's own corner), but each
// always the same way: when the frame does not land where it should, a
// second request shifted by the miss puts it there.
bool MoveMainWindow(int32_t left, int32_t top, int32_t width, int32_t height) {
  tx11handles x;
  if (mainwindow == 0 || width <= 0 || height <= 0 || !GetX11Handles(x)) return false;
  int fx = 0, fy = 0, extrawidth = 0, extraheight = 0;
  if (!FramePlace(x, fx, fy, extrawidth, extraheight)) return false;
  // The caller gives the outer size but X resizes the inner window: 808 wide with a frame 8 wider
  // leaves 800. A size that the frame alone would use up is refused before anything moves.
  const int clientwidth = width - extrawidth, clientheight = height - extraheight;
  if (clientwidth <= 0 || clientheight <= 0) return false;
  // With the corner already in place only the size is requested, as a move request could shift the
  // window by the window manager's reading of it.
  if (fx == left && fy == top) {
    Display* d = static_cast<Display*>(x.display);
    x.lock();
    XResizeWindow(d, mainwindow, static_cast<unsigned>(clientwidth),
                  static_cast<unsigned>(clientheight));
    XFlush(d);
    x.unlock();
    return true;
  }
  RequestPlace(x, left, top, clientwidth, clientheight);
  // The window manager answers in its own time: at most half a second.
  int nx = fx, ny = fy;
  // Ends as soon as the frame's corner differs from the old one. The first look comes without a
  // delay, then up to 99 pauses of 5 ms follow, 495 ms in all.
  for (int i = 0; i < 100 && nx == fx && ny == fy; ++i) {
    if (i > 0) DelayMs(5);
    if (!FramePlace(x, nx, ny, extrawidth, extraheight)) return false;
  }
  // Corrects only a frame that has moved, but to the wrong place. Wanted at 100, 50 and landed at
  // 104, 74, it is asked for at 96, 26, so the same shift brings it to 100, 50.
  if ((nx != fx || ny != fy) && (nx != left || ny != top))
    RequestPlace(x, left + (left - nx), top + (top - ny), clientwidth, clientheight);
  return true;
}

bool SetMainWindowTitle(std::string_view utf8) {
  tx11handles x;
  if (!GetX11Handles(x) || x.wmwindow == 0) return false;
  const Window w = static_cast<Window>(x.wmwindow);
  std::string latin1;
  bool fits = true;
  // Builds the Latin-1 form letter by letter and stops at the first one above 0xFF or decoded as
  // 0. What latin1 holds then is incomplete and is not used.
  for (size_t i = 0; i < utf8.size() && fits;) {
    int32_t length = 0;
    const uint32_t c = Utf8DecodeChar(utf8.substr(i), length);
    fits = c != 0 && c <= 0xFF;
    latin1 += static_cast<char>(c);
    i += static_cast<size_t>(length);
  }
  Display* d = static_cast<Display*>(x.display);
  x.lock();
  Atom utf8string = 0, netwmname = 0;
  const tatomname atoms[] = {{"UTF8_STRING", &utf8string}, {"_NET_WM_NAME", &netwmname}};
  InternAtoms(d, atoms);
  XChangeProperty(d, w, netwmname, utf8string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()),
                  static_cast<int>(utf8.size()));
  // Xlib wants a text that ends in a zero byte, which a string_view does not promise, so the title
  // is copied.
  std::string text(utf8);
  char* list[] = {text.data()};
  XTextProperty name{};
  if (fits) {
    XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()),
                    static_cast<int>(latin1.size()));
  } else if (Xutf8TextListToTextProperty(d, list, 1, XCompoundTextStyle, &name) == Success) {
    XSetWMName(d, w, &name);
  } else {
    XChangeProperty(d, w, XA_WM_NAME, utf8string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()),
                    static_cast<int>(utf8.size()));
  }
  if (name.value) XFree(name.value);
  XFlush(d);
  x.unlock();
  return true;
}

unsigned long FindWindowByTitle(const char* caption) {
  tx11handles x;
  if (caption == nullptr || !GetX11Handles(x)) return 0;
  Display* d = static_cast<Display*>(x.display);
  x.lock();
  unsigned long found = 0;
  auto named = [&](Window w) {
    char* name = nullptr;
    // The name must agree in full and in case. XFetchName allocates it, so it is freed whether it
    // matches or not.
    bool match = XFetchName(d, w, &name) && name && std::strcmp(name, caption) == 0;
    if (name) XFree(name);
    return match;
  };
  Window root, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  // Looks at each child of the root and then at that child's own children, no deeper. The first
  // match ends the search.
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; ++i) {
      if (named(children[i])) {
        found = children[i];
        break;
      }
      // A window manager puts each top-level window into a frame of its own.
      Window* inner = nullptr;
      unsigned int innercount = 0;
      if (XQueryTree(d, children[i], &root, &parent, &inner, &innercount)) {
        for (unsigned int j = 0; j < innercount && !found; ++j)
          if (named(inner[j])) found = inner[j];
        if (inner) XFree(inner);
      }
    }
    if (children) XFree(children);
  }
  x.unlock();
  return found;
}

std::string FileUriOfPath(const std::string& path) {
  static const char digits[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += char(c);
    } else {
      uri += '%';
      uri += digits[c >> 4];
      uri += digits[c & 15];
    }
  }
  return uri;
}

std::string LocalPathOfFileUri(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
    text = text.substr(1, text.size() - 2);
  constexpr std::string_view scheme = "file://";
  if (text.substr(0, scheme.size()) != scheme) return {};
  text.remove_prefix(scheme.size());
  // Only a file of this machine: "file:///path" or "file://localhost/path".
  if (text.substr(0, 9) == "localhost") text.remove_prefix(9);
  // Another host's name is still in front here, so the text does not begin with a slash and is
  // refused.
  if (text.empty() || text.front() != '/') return {};
  std::string path;
  for (size_t i = 0; i < text.size(); ++i) {
    // A percent sign without two hex digits after it is kept as it stands.
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      const char hex[3] = {text[i + 1], text[i + 2], 0};
      const char c = char(std::strtol(hex, nullptr, 16));
      // A zero byte would end the path early in any C call and so name another file.
      if (c == 0) return {};
      path += c;
      i += 2;
    } else {
      path += text[i];
    }
  }
  return path;
}

void SetDesktopWallpaper(const std::string& path) {
  // Stored before gsettings is tried, so GetDesktopWallpaper finds the path even on a desktop
  // without that program.
  RegWriteString(regcurrentuser, "Control Panel\\Desktop", "Wallpaper", path);
  const std::string uri = FileUriOfPath(path);
  const char* argv[] = {"gsettings",   "set",       "org.gnome.desktop.background",
                        "picture-uri", uri.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "gsettings", nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
    int status = 0;
    // Collects the ended child, which would otherwise stay behind as a zombie; its status is not
    // looked at.
    waitpid(pid, &status, 0);
  }
}

void GetDesktopWallpaper(std::string& path) {
  RegReadString(regcurrentuser, "Control Panel\\Desktop", "Wallpaper", path);
  if (!path.empty()) return;
  // The desktop's own setting, when it is a file of this machine.
  std::string out;
  // The result is not tested: an output that is empty or holds no local file URI ends as the empty
  // path in LocalPathOfFileUri.
  RunProgram({"gsettings", "get", "org.gnome.desktop.background", "picture-uri"}, &out, 4096, 5000);
  path = LocalPathOfFileUri(out);
}

}  // namespace tobra
