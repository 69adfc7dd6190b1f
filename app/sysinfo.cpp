/*
 * Gathers figures about the build, the machine and the running program into records, turns them
 * into lines of text and shows those in two information windows. Both windows follow one path: a
 * Collect function reads the program's global state, a Lines function formats the record it is
 * given, and the lines go into a text buffer for OpenInfoWindow. The system window also needs
 * VideoFps, so it measures the video speed before collecting when that is still 0. Its undo figure
 * comes from the same walk over the memory handles that fills the details window, where FindOwner
 * matches each handle to an image.
 */
#include "app/sysinfo.h"

#include <SDL/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "exchange/clipboards.h"
#include "exchange/scanning.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "helpers/lcms_adapter.h"
#include "image/compositor.h"
#include "image/history.h"
#include "image/image.h"
#include "image/imageslots.h"
#include "image/memory.h"
#include "panels/toolpalette.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_target.h"
#include "plugins/registry.h"
#include "system/commandtable.h"
#include "system/fonts.h"
#include "system/progress.h"
#include "system/resources.h"
#include "system/templates.h"
#include "system/tob_sys.h"
#include "tools/brushes.h"
#include "tools/pickers.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"

namespace tobra {

int32_t VideoFps = 0;
uint32_t (*videospeedclock)() = nullptr;
int32_t videospeedduration = 5000;

namespace {

std::string T(std::string_view text) { return std::string(TranslateMessage(text)); }

// The text is translated first and the value put in afterwards, so a translation has to keep its
// "%s"; without one the value is left out. Only the first "%s" is replaced and other percent signs
// stay: "Memory load: %s%" with 42 gives "Memory load: 42%".
std::string Fill(std::string_view format, const std::string& value) {
  std::string s = T(format);
  if (const size_t at = s.find("%s"); at != std::string::npos) s.replace(at, 2, value);
  return s;
}
// The second search finds the marker that Fill left over, so values go in from left to right:
// "Profiles: %s/%s" with 2 and 5 gives "Profiles: 2/5". The first value must not contain "%s"
// itself; the callers here pass numbers.
std::string Fill2(std::string_view format, const std::string& a, const std::string& b) {
  std::string s = Fill(format, a);
  if (const size_t at = s.find("%s"); at != std::string::npos) s.replace(at, 2, b);
  return s;
}

std::string Bytes(int64_t n) { return Int64ToTextSep(n) + " " + T("bytes"); }
std::string Heading(std::string_view text) { return "\x07" + T(text) + "\x06"; }
std::string Present(bool present, std::string_view what, std::string_view absent) {
  return T(what) + " " + (present ? T("present") : T(absent));
}

// The measurement takes its time from here alone, so a clock set in videospeedclock drives the
// whole of it.
uint32_t Now() { return videospeedclock != nullptr ? videospeedclock() : GetMilliseconds(); }

// The processor's features read with CPUID (every x86_64 processor has
// CPUID and MMX; the check keeps the reading honest elsewhere).
void ReadCpuFeatures(tsysinfofigures& f) {
  f.cpuid = cpucpuid;
  f.mmx = cpummx;
  f.has3dnow = cpu3dnow;
  f.intel = cpuintel;
}

// Zero milliseconds means that nothing has been timed yet, and returning early also avoids a
// division by zero. For example, 2,097,152 bytes in 500 ms are 2048 kB in 0.5 s, shown as 4096.
std::string KBRate(int64_t bytes, int64_t milliseconds, std::string_view known,
                   std::string_view unknown) {
  if (milliseconds == 0) return T(unknown);
  const float rate = float(double(bytes) / 1024.0 / (double(milliseconds) / 1000.0));
  return Fill(known, IntToTextSep(RoundFloat(rate)));
}

// An image with an effect running on it is passed over, so FindOwner does not walk its layers and
// snapshots during the run. Handles that belong to such an image alone are listed as "<unknown>"
// until the effect ends.
bool ImageFree(int32_t id) { return ImageVisible(id) && runningeffects[id].running.load() == 0; }

// The role of a handle in the images: the last match of the table's order.
void FindOwner(int32_t handle, std::string& owner, std::string& role) {
  owner.clear();
  role = "<unknown>";
  auto layers = [&](const timage& img, const char* pixels, const char* mask, const timage& named) {
    for (int32_t l = 0; l < img.layercount && img.layers != nullptr; ++l) {
      if (img.layers[l].pixels == handle) owner = named.name, role = pixels;
      if (img.layers[l].maskpresent && img.layers[l].mask == handle)
        owner = named.name, role = mask;
    }
  };
  for (int32_t id = 1; id <= maximages; ++id) {
    if (!ImageFree(id)) continue;
    const timage& img = images[id];
    // A selection handle counts only while hasselection is set; otherwise 0 stands in its place,
    // which the loop below skips.
    const struct {
      int32_t h;
      const char* role;
    } own[] = {{img.preview, "Preview"},
               {img.hasselection ? img.selection : 0, "Selection"},
               {img.optimview, "Optim/View"},
               {img.optimdata, "Optim/Data"},
               {img.flattened, "Flattened"}};
    for (const auto& o : own)
      if (o.h != 0 && o.h == handle) owner = img.name, role = o.role;
    layers(img, "Layer/Frame", "Mask", img);
    const thistory& h = histories[id];
    for (int32_t s = 0; s < h.count && h.snapshots != nullptr; ++s) {
      const timage* snap = h.snapshots[s].image;
      if (snap == nullptr) continue;
      if (snap->hasselection && snap->selection == handle)
        owner = img.name, role = "History/Selection";
      // The snapshot is searched for the handle, but the owner shown is the live image, whose name
      // is passed separately.
      layers(*snap, "History/Layer", "History/Mask", img);
    }
  }
}

const tcommand sysinfocommands[] = {
    {"OpenSystemInfo", [](int32_t) { OpenSystemInfo(); }, nullptr},
    {"OpenMemoryDetails", [](int32_t) { OpenMemoryDetails(); }, nullptr},
};

// Each call makes a new buffer. The one behind the details window is freed by OpenMemoryDetails
// when that window is replaced.
ttextbuffer BufferOf(const std::vector<std::string>& lines) {
  ttextbuffer b = TextBufferNew();
  TextBufferAppendLines(b, std::vector<std::string_view>(lines.begin(), lines.end()));
  return b;
}

// Windows are recognised by their title alone, so callers must pass the same translated text they
// open the window with. False means that there is no such window yet and the caller has to make
// it.
bool BringForward(const std::string& title) {
  const int32_t w = FindWindowTitle(title);
  if (w == 0) return false;
  if (windows[w].minimised) RestoreWindow(w);
  else ActivateWindow(w);
  return true;
}

}  // namespace

// Fills the record from the globals as they stand at the call. Figures whose source is absent,
// such as those of the drawing surface when there is none, keep the record's zero or empty
// defaults.
tsysinfofigures CollectSystemInfo() {
  tsysinfofigures f;
  GetOsVersionText(f.osversion);
#if defined(__clang__)
  f.compiler = "Clang";
  f.compilerversion = __clang_version__;
#elif defined(__GNUC__)
  f.compiler = "GCC";
  f.compilerversion = __VERSION__;
#endif
  f.target = "x86_64";
  std::string edition = AboutEdition;
  // The cast matters because tolower is undefined for negative values, which a plain char can
  // hold.
  for (char& c : edition) c = char(std::tolower(static_cast<unsigned char>(c)));
  f.product = "Tobra v" + AboutVersion + " " + T("build") + " " + AboutBuild + " " + edition;
  // The date and time are those at which this source file was compiled, so they do not move when
  // only other files are rebuilt.
  f.buildstamp = "Built on " __DATE__ " " __TIME__;
  ReadCpuFeatures(f);
  f.memoryused = memoryinuse.load();
  // Widened before multiplying: a limit of 2048 would already give 2,147,483,648, one more than a
  // 32-bit int holds.
  f.memorylimit = int64_t(MaxMemoryUse) * 1048576;
  f.swapsize = GetSwapFileSize();
  f.swapused = GetSwappedMemory();
  GetMemoryStatus(f.status);
  const int32_t bpp = screensurface != nullptr ? screensurface->format->BytesPerPixel : 4;
  for (int32_t id = 1; id <= maximages; ++id) {
    if (!ImageVisible(id)) continue;
    const timage& img = images[id];
    // One flattened copy at the screen's pixel size plus four bytes per pixel for each layer. A
    // 1000 x 800 image with 3 layers on a 4-byte surface counts 3,200,000 + 9,600,000 = 12,800,000
    // bytes. This is an estimate from the dimensions, not a reading of the memory store.
    f.pictures += int64_t(img.width) * img.height * bpp +
                  int64_t(4) * img.width * img.height * img.layercount;
  }
  for (int32_t i = 1; i <= ProfileCount(); ++i)
    if (const tprofile* p = ProfileEntry(i)) {
      ++f.profiles;
      if (p->handle != nullptr) ++f.profilesopen;
    }
  for (const tclipboard& c : clipboardlist) {
    const int64_t area = int64_t(c.width) * c.height;
    if (c.kind == colormodergb) f.clipboard += area * 2;
    else if (c.kind == colormodecmyk) f.clipboard += area * 4;
  }
  for (const tbrush& b : BrushTable) {
    if (b.mask.empty() && b.frames.empty()) continue;
    const int64_t area = int64_t(b.width) * b.height;
    const int64_t frames = std::max<int64_t>(int64_t(b.frames.size()), 1);
    // The frame count is at least 1, so an animated brush holding only a mask still counts once.
    // An animated full-colour brush of 32 x 32 with 10 frames counts 1024 x 10 x 4 = 40,960 bytes;
    // one that is not animated counts its area alone.
    f.brushes += b.animated ? area * frames * (b.fullcolor ? 4 : 1) : area;
  }
  for (const tpattern& p : PatternTable)
    f.patterns += int64_t(p.previewwidth) * p.previewheight * bpp +
                  (p.pixels.empty() ? 0 : int64_t(p.width) * p.height * 3);
  f.templates = static_cast<int32_t>(TemplateTable.size());
  f.effects = effectcount;
  // The second bound keeps the index inside the effects table, while the figure above reports
  // effectcount as it is.
  for (int32_t i = 1; i <= effectcount && i <= maxeffects; ++i)
    if (effects[i] != nullptr && effects[i]->library != nullptr) ++f.effectsloaded;
  f.filters = filtercount;
  f.fonts = static_cast<int32_t>(FontTable.size());
  // Undo memory is the sum of the handles whose role begins with "History", so renaming those
  // roles in FindOwner would empty this figure. As later matches win there, a handle that an image
  // shares with its history is counted here too.
  for (const tmemoryhandleinfo& h : CollectMemoryDetails().rows)
    if (h.role.rfind("History", 0) == 0) f.undo += h.bytes;
  char name[256] = {};
  if (SDL_VideoDriverName(name, sizeof name) != nullptr) f.driver = name;
  f.fps = VideoFps;
  if (screensurface != nullptr) {
    // The pitch is the full length of a row in bytes, including any padding, so this can exceed
    // width x height x bytes per pixel.
    f.surfacebytes = int64_t(screensurface->h) * screensurface->pitch;
    f.bufferwidth = screensurface->w;
    f.bufferheight = screensurface->h;
    f.bufferbits = screensurface->format->BitsPerPixel;
    f.bufferbytes = int64_t(screensurface->h) * screensurface->pitch;
  }
  f.metrics = GetScreenMetrics(f.desktopwidth, f.desktopheight, f.refresh);
  // GetScreenMetrics is asked for size and refresh rate only, so the depth shown with the desktop
  // resolution is that of the drawing surface. This must follow the block that sets bufferbits.
  f.bitsperpixel = f.bufferbits;
  f.tablets = TabletDevices;
  for (const tw_identity& s : ScannerSources()) f.scanners.push_back(DrawableText(s.ProductName));
  f.renderedbytes = renderedbytes.load();
  f.rendermilliseconds = rendertime.load();
  return f;
}

std::vector<std::string> SystemInfoLines(const tsysinfofigures& f) {
  std::vector<std::string> l;
  l.push_back(f.osversion);
  l.push_back("");
  std::string compiled = T("Compiled with %s v%s/%s");
  // Each pass fills the first marker still left, so the order of this list is the order in the
  // sentence: compiler, version, target.
  for (const std::string* v : {&f.compiler, &f.compilerversion, &f.target})
    if (const size_t at = compiled.find("%s"); at != std::string::npos) compiled.replace(at, 2, *v);
  l.push_back(compiled + " Linux");
  l.push_back(f.product);
  l.push_back("Caspeno version 1.2 Linux/x86_64");
  l.push_back(f.buildstamp);
  l.push_back("");
  l.push_back(Heading("Computer"));
  l.push_back(Present(f.has3dnow, "3DNow!", "not present"));
  l.push_back(Present(f.mmx, "MMX", "not present"));
  l.push_back(Present(f.cpuid, "CPU ID support", "not present"));
  l.push_back(Present(f.intel, "FPU optimizations", "not present (not Intel CPU)"));
  l.push_back("");
  l.push_back(Heading("Memory"));
  l.push_back(Fill("Memory used: %s", Bytes(f.memoryused)));
  l.push_back(Fill("Maximum allowed: %s", Bytes(f.memorylimit)));
  l.push_back(Fill("Swap size: %s", Bytes(f.swapsize)));
  l.push_back(Fill("Swap used: %s", Bytes(f.swapused)));
  l.push_back("");
  l.push_back(Fill("Memory load: %s%", std::to_string(f.status.memoryload)));
  l.push_back(Fill("Total memory: %s", Bytes(f.status.totalphys)));
  l.push_back(Fill("Available memory: %s", Bytes(f.status.availphys)));
  // This system's swap stands for the page file.
  l.push_back(Fill("Total page file: %s", Bytes(f.status.totalpagefile)));
  l.push_back(Fill("Available page file: %s", Bytes(f.status.availpagefile)));
  l.push_back("");
  l.push_back(Fill("Pictures: %s", Bytes(f.pictures)));
  l.push_back(Fill2("Profiles: %s/%s", IntToText(f.profilesopen), IntToText(f.profiles)));
  l.push_back(Fill("Transforms: %s", IntToText(f.transforms)));
  l.push_back(Fill("Undo stack: %s", Bytes(f.undo)));
  l.push_back(Fill("Clipboard: %s", Bytes(f.clipboard)));
  l.push_back(Fill("Brushes: %s", Bytes(f.brushes)));
  l.push_back(Fill("Patterns: %s", Bytes(f.patterns)));
  l.push_back(Fill("Templates: %s", IntToText(f.templates)));
  l.push_back(Fill2("Effects: %s (%s loaded)", IntToText(f.effects), IntToText(f.effectsloaded)));
  l.push_back(Fill("Filters: %s", IntToText(f.filters)));
  l.push_back(Fill("Fonts: %s", IntToText(f.fonts)));
  l.push_back("");
  l.push_back(Heading("Video"));
  std::string driver = f.driver.substr(0, 255);
  const struct {
    const char *sdl, *shown;
  } drivers[] = {{"directx", "DirectX"},          {"windib", "Win32 GDI"}, {"x11", "X Server"},
                 {"fbcon", "Fullscreen console"}, {"bwindow", "BWindow"},  {"photon", "Photon"}};
  // A driver name that is not in the table is shown as SDL reports it.
  for (const auto& d : drivers)
    if (driver == d.sdl) driver = d.shown;
  l.push_back(Fill("Driver: %s", driver));
  char rate[32];
  // Copies per second times the bytes of one copy, divided down to units of 1024 x 1024 bytes. At
  // 60 copies of a 1920 x 1080 surface with 4 bytes per pixel that is 497,664,000 bytes, shown as
  // 474.609.
  std::snprintf(rate, sizeof rate, "%.3f", double(f.fps) * double(f.surfacebytes) / 1024 / 1024);
  l.push_back(Fill2("Video Speed %sfps, %sMb/s", IntToText(f.fps), rate));
  if (f.metrics)
    l.push_back(Fill("Resolution: %s",
                     IntToText(f.desktopwidth) + "x" + IntToText(f.desktopheight) + ", " +
                         IntToText(f.bitsperpixel) + "bit @ " + IntToText(f.refresh) + "Hz"));
  l.push_back(Fill("Buffer: %s", IntToText(f.bufferwidth) + "x" + IntToText(f.bufferheight) + ", " +
                                     IntToText(f.bufferbits) + "bit (" +
                                     std::to_string(f.bufferbytes / 1024) + "kB)"));
  l.push_back("");
  // Every list takes at least three lines: its heading, the items or the text for none, and a
  // blank line. The cut counts bytes and applies to the items only.
  auto list = [&](std::string_view heading, const std::vector<std::string>& items,
                  std::string_view none, size_t cut) {
    l.push_back(Heading(heading));
    for (const std::string& i : items) l.push_back(i.substr(0, cut));
    if (items.empty()) l.push_back(T(none));
    l.push_back("");
  };
  list("Input devices", f.tablets, "No input devices detected", 255);
  list("TWAIN32 compliant devices", f.scanners, "No devices detected", 33);
  list("Installed printers", f.printers, "No printers detected", 255);
  l.push_back(Heading("Other"));
  l.push_back(KBRate(f.renderedbytes, f.rendermilliseconds, "Render speed %skB/s",
                     "Render speed unknown yet"));
  l.push_back(Fill("Rendered data: %skB", IntToTextSep(RoundFloat(float(f.renderedbytes) / 1024))));
  l.push_back(
      Fill("Rendering took: %s seconds", FloatToTextN(3, float(f.rendermilliseconds) / 1000.0f)));
  l.push_back(KBRate(f.shownbytes, f.showmilliseconds, "Show pixels speed %skB/s",
                     "Pixels shows speed unknown yet"));
  l.push_back(Fill("Showed pixels: %skB", IntToTextSep(RoundFloat(float(f.shownbytes) / 1024))));
  l.push_back(
      Fill("Showing took: %s seconds", FloatToTextN(3, float(f.showmilliseconds) / 1000.0f)));
  for (std::string& s : l)
    if (s.size() > 255) s.resize(255);
  return l;
}

// Walks the handle table from 1 and makes one row per handle in use. A page that is neither in
// memory nor in a swap slot adds to pagesused only, so the two page counts need not sum to it. The
// allocated size covers pages in memory alone and can fall below the requested size when others
// are swapped out.
tmemoryfigures CollectMemoryDetails() {
  tmemoryfigures f;
  for (int32_t n = 1; n <= memmaxhandles; ++n) {
    const thandle* h = memhandles[n];
    if (h == nullptr) continue;
    ++f.handles;
    f.requested += h->totalbytes;
    f.pagesused += h->pagecount;
    for (int32_t p = 0; p < h->pagecount && h->pages != nullptr; ++p) {
      const tpage& page = h->pages[p];
      if (page.memory != nullptr) {
        ++f.inmemory;
        f.allocated += mempagesize;
        const auto address = reinterpret_cast<uintptr_t>(page.memory);
        // An address divisible by 8 is divisible by 4 as well and counts in both figures, so
        // aligned8 never exceeds aligned4.
        if (address % 4 == 0) ++f.aligned4;
        if (address % 8 == 0) ++f.aligned8;
      } else if (page.swapslot != -1) {
        ++f.inswap;
      }
    }
    tmemoryhandleinfo row;
    row.handle = n;
    row.bytes = h->totalbytes;
    row.pages = h->pagecount;
    row.columns = h->columns;
    row.pagerows = h->pagerows;
    // This searches all free images and their histories again for each handle, so the cost grows
    // with handles times layers.
    FindOwner(n, row.owner, row.role);
    f.rows.push_back(std::move(row));
  }
  f.limit = int64_t(MaxMemoryUse) * 1048576;
  f.swapsize = GetSwapFileSize();
  f.swapused = GetSwappedMemory();
  return f;
}

std::vector<std::string> MemoryDetailsLines(const tmemoryfigures& f) {
  std::vector<std::string> l;
  // The summary and the table's head take 14 lines, which leaves room for 242 handles. From the
  // 243rd on, each further row only rewrites the last line, so the list stays at 256 and the 242nd
  // handle gives way to the notice.
  auto add = [&](std::string line) {
    if (line.size() > 96) line.resize(96);
    if (l.size() < size_t(memorydetailslines)) l.push_back(std::move(line));
    else l.back() = "[Truncated]";
  };
  auto tab = [](int32_t x) { return std::string("\x09") + char(x); };
  add(Heading("Summary"));
  add(Fill("Allocated handles: %s", IntToText(f.handles)));
  add(Fill("Pages used: %s", IntToText(f.pagesused)));
  add(Fill("Pages in memory: %s", IntToText(f.inmemory)));
  add(Fill("Pages in swap: %s", IntToText(f.inswap)));
  add(Fill("Aligned pages: %s", IntToTextSep(f.aligned4) + " (4)"));
  add(Fill("Aligned pages: %s", IntToTextSep(f.aligned8) + " (8)"));
  add(Fill("Requested size: %s", Bytes(f.requested)));
  add(Fill("Really allocated: %s", Bytes(f.allocated)));
  add(Fill("Memory limit: %s", Bytes(f.limit)));
  add(Fill("Swap size: %s", Bytes(f.swapsize)));
  add(Fill("Swap used: %s", Bytes(f.swapused)));
  add("");
  add("\x07" + T("Hnd") + tab(40) + T("Size") + tab(100) + T("Pages") + tab(140) + T("Each") +
      tab(200) + T("Lay.") + tab(240) + T("Owner") + tab(320) + T("Type") + "\x06");
  for (const tmemoryhandleinfo& r : f.rows) {
    std::string owner = "<unknown>";
    if (!r.owner.empty()) EllipsizeText(r.owner, 75, owner);
    add(IntToText(r.handle) + tab(40) + Int64ToTextSep(r.bytes) + tab(100) + IntToText(r.pages) +
        tab(140) + Int64ToTextSep(mempagesize) + tab(200) + IntToText(r.columns) + "x" +
        IntToText(r.pagerows) + tab(240) + owner + tab(320) + r.role);
  }
  return l;
}

// Blocks the caller for the whole duration, 5000 ms by default. The duration must be above zero,
// as it is the divisor, and a replaced clock has to advance or the loop does not end.
void EstimateVideoSpeed() {
  BusyWindowOpen(T("Estimating video speed..."), nullptr);
  const uint32_t start = Now();
  int32_t copies = 0;
  // The unsigned difference stays right when the millisecond counter wraps past zero between the
  // two readings.
  while (Now() - start < uint32_t(videospeedduration)) {
    if (updateall != nullptr) updateall();
    ++copies;
  }
  // With the default duration, 300 copies give 300 / 5.0 = 60. A rate that rounds to 0 looks like
  // no measurement, so the next opening of the window measures again.
  VideoFps = RoundFloat(float(copies) / (float(videospeedduration) / 1000.0f));
  BusyWindowClose();
}

void OpenSystemInfo() {
  const std::string title = T("System Info");
  // A window already open is only brought forward, with the figures it was opened with, and no
  // measurement is made.
  if (BringForward(title)) return;
  if (VideoFps == 0) EstimateVideoSpeed();
  OpenInfoWindow(280, 300, title, BufferOf(SystemInfoLines(CollectSystemInfo())), 0, T("Details"),
                 "", OpenMemoryDetails, 0);
}

void OpenMemoryDetails() {
  const std::string title = T("Memory Details");
  // The lines are complete before the old window is touched, so the new figures still describe the
  // state with that window open.
  const std::vector<std::string> lines = MemoryDetailsLines(CollectMemoryDetails());
  const int32_t w = FindWindowTitle(title);
  if (w == 0) {
    OpenInfoWindow(420, 250, title, BufferOf(lines), 0, T("Refresh"), T("Refresh memory details"),
                   OpenMemoryDetails, 0);
    return;
  }
  // The open window gives way to one with the new figures in its place (a
  // refresh runs from the window's own button, whose list must outlive it).
  const int32_t x1 = windows[w].x1, y1 = windows[w].y1, x2 = windows[w].x2, y2 = windows[w].y2;
  auto* old = static_cast<ttextbuffer>(windows[w].data);
  TextBufferFree(old);
  // Cleared before closing so that the window no longer points at the buffer just freed.
  windows[w].data = nullptr;
  int32_t closing = w;
  CloseWindow(closing);
  OpenInfoWindow(420, 250, title, BufferOf(lines), 0, T("Refresh"), T("Refresh memory details"),
                 OpenMemoryDetails, 0);
  const int32_t n = FindWindowTitle(title);
  if (n == 0) return;
  // The new window opens at its standard place and is then given the old corners. Assigning them
  // draws nothing, hence the redraw of the whole work area.
  windows[n].x1 = x1, windows[n].y1 = y1, windows[n].x2 = x2, windows[n].y2 = y2;
  RedrawWorkArea();
}

void SystemInfoInit() { RegisterCommands(sysinfocommands); }

}  // namespace tobra
