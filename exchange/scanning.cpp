/*
 * Fetches pictures from a scanner through the SANE interface, although its messages speak of
 * TWAIN, and opens each as a new untitled image. twain_init opens the library and starts a worker
 * thread that lists the devices; the list belongs to the worker until sourcesready is set, and
 * ScannerSources hands out an empty one before that. twain_acquire runs a whole session in the
 * calling thread: open, read the options, ask, apply, transfer, cancel, close. Sizes and counts a
 * device reports are held to limits before buffers are made from them. UnloadTwain closes the
 * library, unless a search is still running inside it.
 */
#include "exchange/scanning.h"

#include <SDL/SDL_keysym.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstring>
#include <mutex>
#include <new>
#include <span>
#include <thread>

#include "helpers/pixel_layouts.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/render.h"
#include "platform/core/os_log.h"
#include "platform/core/os_scanner.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/os_events.h"
#include "plugins/colourpolicy.h"
#include "system/config_keys.h"
#include "system/progress.h"
#include "system/resources.h"
#include "system/tob_sys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"

namespace tobra {

namespace {

constexpr const char* r_twain_init_s1 = "Initializing TWAIN32 interface...";
constexpr const char* r_twain_acquire_s1 = "#There is no TWAIN compatible device installed.";
constexpr const char* r_twain_acquire_s2 = "Establishing session with %s...";
constexpr const char* r_twain_acquire_s3 = "Selected source cannot be opened.";
constexpr const char* r_twain_acquire_s4 = "Failed to display source user interface.";
constexpr const char* r_twain_transfer_s1 =
    "Failed to retrieve information about transfered image.";
constexpr const char* r_twain_transfer_s2 =
    "Unsupported color mode used with transferred image (%s).";
constexpr const char* r_twain_transfer_s3 = "Unsupported color model of transferred image %s";
constexpr const char* r_twain_transfer_s4 = "Transferred image is too big for processing.";
constexpr const char* r_twain_transfer_s5 =
    "Failed to transfer image from device using native transfer mode.";
constexpr const char* r_twain_transfer_s6 =
    "Error while trying to access transfered image in memory.";
constexpr const char* r_twain_transfer_s7 = "Transferring image from %s...";
constexpr const char* r_twain_dialog_s1 = "Mode:";
constexpr const char* r_twain_dialog_s2 = "Resolution:";
constexpr const char* r_twain_dialog_s3 = "dpi";

// What a device may report before it is believed.
constexpr int32_t maxdevices = 64;
// The limits here and below bound loops over lists in the device library's memory, and the buffer
// made for a string option.
constexpr int32_t maxoptions = 1024;
constexpr int32_t maxlistentries = 64;
constexpr int32_t maxvaluebytes = 4096;
// A line may carry padding past its pixels, but not without end.
constexpr int64_t maxlinepadding = 4096;
// Reads that bring nothing: a backend in blocking mode never gives them,
// so a run of them is one that will never end.
constexpr int32_t maxemptyreads = 10000;
// Bytes asked for in one read. Progress and the Esc key are looked at between reads, so a larger
// chunk makes both slower to respond.
constexpr int32_t readchunk = 65536;

// The pixel types the transfer table names.
enum : int32_t { pixelbw = 0, pixelgray = 1, pixelrgb = 2 };

// The worker fills this before it sets sourcesready, and the GUI reads it only after seeing the
// flag, so reading needs no lock.
std::vector<tw_identity> tsourcelist;
std::atomic<bool> sourcesready{false};
// Must be joined or detached before it is assigned again or destroyed: a std::thread still
// joinable then ends the program.
std::thread searchthread;
// Null until a library has been loaded; twain_acquire refuses to start without it.
const tscannerapi* api = nullptr;
bool libraryopen = false;  // sane_init succeeded and sane_exit is owed

// What the search shares with the GUI. A search still running at shutdown
// is abandoned: from then on it touches only this record, which it holds
// itself, and no global the process's end takes down.
struct tsearch {
  // Held over both the test of the flag and the publishing of the list, so that shutdown cannot
  // fall between the two.
  std::mutex lock;
  bool abandoned = false;
};
// The worker has a reference of its own, so the record outlives this one if the search is
// abandoned.
std::shared_ptr<tsearch> search;

// A null pointer becomes an empty string, and long text is cut at 255 bytes.
std::string Text(const char* s) { return s ? std::string(s).substr(0, 255) : std::string(); }

// Runs on the worker: nothing here touches the GUI.
void SearchSources(std::shared_ptr<tsearch> shared, const tscannerapi* library) {
  // Devices and log lines are gathered in locals, so an abandoned search has changed no global by
  // the time it finds out.
  std::vector<tw_identity> found;
  std::vector<std::string> lines;
  const tsanedevice** list = nullptr;
  const int32_t status = library->getdevices(&list, 0);
  if (status != sanegood) {
    lines.push_back("2 Error while trying to enumerate TWAIN32 devices (" + std::to_string(status) +
                    ")");
  } else {
    // The list ends with a null entry; the limit counts the entries looked at, skipped ones
    // included.
    for (int32_t i = 0; list && list[i] && i < maxdevices; ++i) {
      const tsanedevice& d = *list[i];
      if (!d.name || !d.name[0]) continue;
      tw_identity s;
      // Numbers run from 1 without gaps even when nameless devices are skipped, so Id - 1 is the
      // place in the list.
      s.Id = int32_t(found.size()) + 1;
      s.device = Text(d.name);
      s.Manufacturer = Text(d.vendor);
      s.ProductFamily = Text(d.type);
      const std::string model = Text(d.model);
      // Maker "V" and model "M" give "V M"; with one of them missing the other stands alone, and
      // with both missing the device name serves.
      s.ProductName = s.Manufacturer.empty() ? model
                      : model.empty()        ? s.Manufacturer
                                             : s.Manufacturer + " " + model;
      if (s.ProductName.empty()) s.ProductName = s.device;
      lines.push_back(" Found TWAIN32 source \"" + DrawableText(s.ProductName) + "\"");
      lines.push_back("  ID: " + std::to_string(s.Id));
      lines.push_back("  Device: " + DrawableText(s.device));
      lines.push_back("  Manufacturer: " + DrawableText(s.Manufacturer));
      lines.push_back("  Product family: " + DrawableText(s.ProductFamily));
      found.push_back(std::move(s));
    }
  }
  // Taken only now, after the slow search, so that UnloadTwain does not have to wait for the
  // device library to get the lock.
  std::lock_guard<std::mutex> hold(shared->lock);
  if (shared->abandoned) return;
  // In one write: the start-up's own lines go on meanwhile.
  debuglog(std::span<const std::string>(lines));
  // The list must be in place before the flag is stored: the release here pairs with the acquire
  // in ScannerSources and makes the finished list visible there.
  tsourcelist = std::move(found);
  sourcesready.store(true, std::memory_order_release);
}

// ---- options ----

struct toptionref {
  // 0 with a null descriptor means no such option, as option 0 is the count and not a setting.
  int32_t index = 0;
  const tsaneoption* d = nullptr;
};

// An option must be both settable by software and active at the moment, which can change when
// another option is set.
bool Settable(const tsaneoption* d) {
  return d && (d->cap & sanecapsoftselect) && !(d->cap & sanecapinactive);
}

toptionref FindOption(tsanehandle h, const char* name) {
  int32_t count = 0;
  // Option 0 holds the number of options, itself included. Its type and size are checked first,
  // since the answer is written into a 4-byte integer.
  const tsaneoption* first = api->optiondescriptor(h, 0);
  if (!first || first->type != sanetypeint || first->size != int32_t(sizeof count) ||
      api->controloption(h, 0, saneactionget, &count, nullptr) != sanegood)
    return {};
  count = std::min(count, maxoptions);
  for (int32_t i = 1; i < count; ++i) {
    const tsaneoption* d = api->optiondescriptor(h, i);
    // The first option of that name decides: if it cannot be set now, the result is empty and the
    // search goes no further.
    if (d && d->name && std::strcmp(d->name, name) == 0)
      return Settable(d) ? toptionref{i, d} : toptionref{};
  }
  return {};
}

// The mode option: its entries and the current one.
struct tmodeoption {
  toptionref ref;
  std::vector<std::string> entries;
  // Counts from 1, as the option list of the dialog does.
  int32_t current = 1;
};

tmodeoption ReadModes(tsanehandle h) {
  tmodeoption m;
  m.ref = FindOption(h, "mode");
  // The option's size must hold at least one character and the ending zero, and is capped before a
  // buffer is made from it.
  const tsaneoption* d = m.ref.d;
  if (!d || d->type != sanetypestring || d->constrainttype != saneconstraintstringlist ||
      !d->constraint.strings || d->size < 2 || d->size > maxvaluebytes)
    return {};
  // One byte more than the device may fill, so that a value without an ending zero is still ended.
  std::vector<char> value(size_t(d->size) + 1, 0);
  if (api->controloption(h, m.ref.index, saneactionget, value.data(), nullptr) != sanegood)
    return {};
  const std::string now(value.data());
  for (int32_t i = 0; d->constraint.strings[i] && i < maxlistentries; ++i) {
    const std::string entry = Text(d->constraint.strings[i]);
    // An entry the value buffer cannot hold could never be set.
    if (entry.empty() || entry.size() >= size_t(d->size)) continue;
    m.entries.push_back(entry);
    // If the device's present mode is not among the entries, the first one stays selected.
    if (entry == now) m.current = int32_t(m.entries.size());
  }
  if (m.entries.empty()) return {};
  return m;
}

// The resolution option in whole dpi: a range or a list of values.
struct tresolutionoption {
  toptionref ref;
  // True when the device counts in SANE's 16.16 fixed point; the numbers kept here are whole dpi
  // either way.
  bool fixed = false;
  // Used as they stand when the device gives no range.
  int32_t min = 1, max = 9600;
  std::vector<int32_t> values;  // empty for a range
  int32_t current = 0;
};

int32_t Dpi(int32_t word, bool fixed) {
  if (!fixed) return word;
  // Rounds to the nearest whole dpi: 150.5 is the word 9863168, plus 32768 makes 9895936, which
  // divides to 151. 64 bits keep the addition from overflowing.
  return int32_t((int64_t(word) + sanefixedone / 2) / sanefixedone);
}

tresolutionoption ReadResolution(tsanehandle h) {
  tresolutionoption r;
  r.ref = FindOption(h, "resolution");
  const tsaneoption* d = r.ref.d;
  // The size must be a single word, as the value is read into one 32-bit integer.
  if (!d || (d->type != sanetypeint && d->type != sanetypefixed) || d->size != 4) return {};
  r.fixed = d->type == sanetypefixed;
  int32_t word = 0;
  if (api->controloption(h, r.ref.index, saneactionget, &word, nullptr) != sanegood) return {};
  r.current = Dpi(word, r.fixed);
  if (d->constrainttype == saneconstraintrange && d->constraint.range) {
    // A range is narrowed to 1 to 32768 dpi; if nothing of it is left, the option counts as
    // missing.
    r.min = std::max(1, Dpi(d->constraint.range->min, r.fixed));
    r.max = std::min(int32_t(1) << 15, Dpi(d->constraint.range->max, r.fixed));
    if (r.min > r.max) return {};
  } else if (d->constrainttype == saneconstraintwordlist && d->constraint.words) {
    // Word 0 is the number of values that follow, so the loop starts at 1.
    const int32_t n = std::min(d->constraint.words[0], maxlistentries);
    for (int32_t i = 1; i <= n; ++i) {
      // Two fixed-point values may round to the same dpi; the test below keeps such a value once
      // and drops those under 1.
      const int32_t v = Dpi(d->constraint.words[i], r.fixed);
      if (v >= 1 && std::find(r.values.begin(), r.values.end(), v) == r.values.end())
        r.values.push_back(v);
    }
    if (r.values.empty()) return {};
  }
  // For a list this clamps to the default limits only, so the current value need not be one of the
  // entries.
  r.current = std::clamp(r.current, r.min, r.max);
  return r;
}

// ---- the dialog ----

struct tscandialog {
  int32_t window = 0;
  int32_t answer = 0;  // 1 OK, 2 Cancel
  int32_t mode = 1;
  // Used when the resolution is typed as a number; with a list of values resolutionitem counts
  // instead, from 1.
  int32_t resolution = 0;
  int32_t resolutionitem = 1;
};
// The controls write into this record, and ApplySettings reads the choices from it after the
// window has closed, so it must not be cleared in between.
tscandialog dialog;

// The buttons only note the answer; Answered sees it and lets the modal loop end, and AskSettings
// closes the window.
void AnswerOk() { dialog.answer = 1; }
void AnswerCancel() { dialog.answer = 2; }
// The close box closes the window itself, which is why AskSettings looks whether it is still in
// use before closing it.
void CloseBox() {
  dialog.answer = 2;
  CloseWindow(dialog.window);
}
// Polled by the modal loop; 0 means that nothing has been answered yet.
bool Answered(int32_t, int32_t& answer, void*) {
  answer = dialog.answer;
  return answer != 0;
}

// 1 OK, 2 cancelled, 0 the window could not open.
int32_t AskSettings(const tw_identity& source, const tmodeoption& modes,
                    const tresolutionoption& res) {
  tmenu* modemenu = nullptr;
  tmenu* resmenu = nullptr;
  if (!modes.entries.empty()) {
    NewMenu();
    for (const std::string& e : modes.entries) AddMenuItem(DrawableText(e), 0);
    modemenu = CurrentMenu();
  }
  // Also clears the answer of the session before, which would end the new loop at once.
  dialog = {};
  dialog.mode = modes.current;
  dialog.resolution = res.current;
  if (!res.values.empty()) {
    NewMenu();
    for (size_t i = 0; i < res.values.size(); ++i) {
      AddMenuItem(std::to_string(res.values[i]), 0);
      // If the device's present value is not in the list, item 1 stays selected.
      if (res.values[i] == res.current) dialog.resolutionitem = int32_t(i) + 1;
    }
    resmenu = CurrentMenu();
  }
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(260, 105, x1, y1, x2, y2);
  std::string title;
  // Shortened to 220 so that a long product name fits the window's width of 260.
  EllipsizeText(DrawableText(source.ProductName), 220, title);
  dialog.window = OpenWindow(x1, y1, x2, y2, title, wfclose | wfmodal);
  int32_t answer = 0;
  if (dialog.window != 0) {
    windows[dialog.window].closeproc = CloseBox;
    BeginControls();
    // Only what the device lets be set is offered.
    if (modemenu) {
      AddLabel(85, 14, r_twain_dialog_s1, 0, labelright);
      AddOptionList(90, 10, 245, 27, modemenu, &dialog.mode);
    }
    if (res.ref.d) {
      AddLabel(85, 39, r_twain_dialog_s2, 0, labelright);
      // A list of values is offered as a menu; a range gives a number field that keeps within it.
      if (resmenu) AddOptionList(90, 35, 160, 52, resmenu, &dialog.resolutionitem);
      else AddIntField(90, 35, 160, 52, &dialog.resolution, res.min, res.max, 0);
      AddLabel(165, 39, r_twain_dialog_s3, 0, 0);
    }
    AddProcButton(-135, -27, -75, -10, "OK", AnswerOk, buttonbold);
    AddProcButton(-70, -27, -10, -10, "Cancel", AnswerCancel, 0);
    EndControls(dialog.window);
    RestoreWindow(dialog.window);
    ActivateWindow(dialog.window);
    DrawWindow(dialog.window);
    answer = RunModalLoop(dialog.window, Answered, nullptr, nullptr);
    if (windows[dialog.window].inuse) CloseWindow(dialog.window);
    // Whatever is not OK counts as cancelled, because 0 is kept for a window that did not open.
    if (answer != 1) answer = 2;
  }
  dialog.window = 0;
  // Freed after the window is gone, as its option lists use them, and also when the window never
  // opened.
  if (modemenu) FreeMenu(modemenu);
  if (resmenu) FreeMenu(resmenu);
  return answer;
}

// The dialog's choices into the device; the resolution it took, 0 when it
// has no such option.
int32_t ApplySettings(tsanehandle h, const tmodeoption& modes) {
  // The mode is set before the resolution, since the limits read below may depend on it.
  if (modes.ref.d && dialog.mode >= 1 && dialog.mode <= int32_t(modes.entries.size())) {
    // A buffer of the full size the option declares, filled with zeros. ReadModes admitted only
    // shorter entries, so the ending zero fits: "Gray" with size 10 leaves six zeros.
    std::vector<char> value(size_t(modes.ref.d->size), 0);
    const std::string& e = modes.entries[size_t(dialog.mode) - 1];
    std::memcpy(value.data(), e.data(), e.size());
    int32_t info = 0;
    api->controloption(h, modes.ref.index, saneactionset, value.data(), &info);
  }
  // A new mode may have changed the resolution's range: read it again.
  const tresolutionoption res = ReadResolution(h);
  // Transfer turns this 0 into 72 dpi for the new image.
  if (!res.ref.d) return 0;
  // The choice is checked against the limits just read, not those the dialog showed: a number is
  // clamped, and an item past the end of a shorter list gives way to the device's present value.
  int32_t dpi = res.values.empty() ? std::clamp(dialog.resolution, res.min, res.max)
                : dialog.resolutionitem >= 1 && dialog.resolutionitem <= int32_t(res.values.size())
                    ? res.values[size_t(dialog.resolutionitem) - 1]
                    : res.current;
  // For a fixed-point device 300 dpi becomes 300 x 65536 = 19660800.
  int32_t word = res.fixed ? int32_t(int64_t(dpi) * sanefixedone) : dpi;
  int32_t info = 0;
  api->controloption(h, res.ref.index, saneactionset, &word, &info);
  // A device may settle on a value near the one asked for, so it is read back; the image must
  // carry the resolution really used.
  if (api->controloption(h, res.ref.index, saneactionget, &word, nullptr) == sanegood)
    dpi = Dpi(word, res.fixed);
  return std::clamp(dpi, 1, 1 << 15);
}

// ---- one transfer ----

struct tframe {
  int32_t pixeltype = 0;
  int32_t mode = colormodegrey;
  int32_t width = 0, height = 0;  // height 0: not known before the end
  int64_t linebytes = 0;          // as the device sends them
  // Rows lie top first and linebytes apart, with the device's padding still in them.
  std::vector<uint8_t> data;
};

// Describes a refused format for the message: RGB with 16 bits a sample gives
// "(2,3,48,[16,16,16,0]).".
std::string ModelText(const tsaneparameters& p) {
  const int32_t samples = p.format == saneframergb ? 3 : 1;
  const int32_t type = p.format == saneframergb ? pixelrgb : p.depth == 1 ? pixelbw : pixelgray;
  std::string s = "(" + std::to_string(type) + "," + std::to_string(samples) + "," +
                  std::to_string(int64_t(p.depth) * samples) + ",[";
  for (int32_t i = 0; i < 4; ++i)
    s += std::to_string(i < samples ? p.depth : 0) + (i < 3 ? "," : "");
  return s + "]).";
}

// The checks of the parameters; "" when the frame can be taken.
std::string CheckFrame(const tsaneparameters& p, tframe& f) {
  // Grey and interleaved RGB are taken; a device that sends the colours as separate frames is
  // refused here.
  if (p.format != saneframegray && p.format != saneframergb)
    return FormatMsg1(r_twain_transfer_s2, std::to_string(p.format));
  // Grey comes with 1 or 8 bits, RGB with 8; other depths are refused with their description.
  if (p.format == saneframegray && p.depth == 1) f.pixeltype = pixelbw;
  else if (p.format == saneframegray && p.depth == 8) f.pixeltype = pixelgray;
  else if (p.format == saneframergb && p.depth == 8) f.pixeltype = pixelrgb;
  else return FormatMsg1(r_twain_transfer_s3, ModelText(p));
  // Line art becomes a grey image too, as MakeImage widens each bit to 0 or 255.
  f.mode = f.pixeltype == pixelrgb ? colormodergb : colormodegrey;
  // A hand scanner does not know its height beforehand (-1).
  if (p.pixelsperline < 1 || p.pixelsperline > scannermaxside || p.lines < -1 || p.lines == 0 ||
      p.lines > scannermaxside)
    return r_twain_transfer_s4;
  f.width = p.pixelsperline;
  // An unknown height of -1 becomes 0, the mark ReadFrame goes by.
  f.height = p.lines > 0 ? p.lines : 0;
  // The least bytes a line can have: 1001 pixels take 126 bytes as line art, 1001 in grey and 3003
  // in RGB.
  const int64_t need = f.pixeltype == pixelbw    ? (int64_t(f.width) + 7) / 8
                       : f.pixeltype == pixelrgb ? int64_t(f.width) * 3
                                                 : int64_t(f.width);
  // A shorter line would make MakeImage read past its end; padding beyond the limit would let the
  // buffer grow far past the picture.
  if (p.bytesperline < need || p.bytesperline > need + maxlinepadding) return r_twain_transfer_s1;
  f.linebytes = p.bytesperline;
  return "";
}

// Esc in the event queue; the pump does not wait, as the device's next
// read does that (other keys are dropped: the session holds the input).
bool EscapePressed() {
  ProcessPendingMessages();
  bool escape = false;
  // The queue is emptied even after Esc was found, so no key is left over for whatever comes next.
  while (KeyPending())
    if (ReadKey() == SDLK_ESCAPE) escape = true;
  return escape;
}

// Reads the frame whole. 1 read, 0 failed (the message given), -1 ended
// by the user.
int32_t ReadFrame(tsanehandle h, tframe& f, const std::string& name) {
  // With an unknown height the largest side stands in, so total is an upper limit and not the
  // expected size.
  const int64_t rows = f.height > 0 ? f.height : scannermaxside;
  const int64_t total = f.linebytes * rows;
  init_ipercent(FormatMsg1(r_twain_transfer_s7, DrawableText(name)), nullptr, 0);
  debuglog("Twain_BeginTransfer");
  int64_t got = 0;
  int32_t empty = 0, result = 1;
  std::string problem;
  try {
    // Grown as the data comes: a device that claims a large picture and
    // sends little takes little.
    f.data.resize(size_t(std::min<int64_t>(total, f.linebytes * 64)));
    for (;;) {
      // Tested before reading, so the chunk below is at least one byte. With a known height this
      // is the regular end.
      if (got == total) {
        // Unknown height: a picture that has not ended by the largest side.
        if (f.height == 0) problem = r_twain_transfer_s4;
        break;
      }
      const int32_t chunk = int32_t(std::min<int64_t>(total - got, readchunk));
      // Grows to at least twice what has come, but not past total. Lines of 3000 bytes start with
      // 192000; after two chunks, 131072 bytes, the third does not fit and the buffer grows to
      // 262144.
      if (got + chunk > int64_t(f.data.size()))
        f.data.resize(size_t(std::min<int64_t>(total, std::max<int64_t>(got + chunk, got * 2))));
      int32_t length = 0;
      const int32_t status = api->read(h, f.data.data() + got, chunk, &length);
      if (status == saneeof) {
        // An end before a known height is reached is a failure; with an unknown height it is how a
        // picture ends.
        if (f.height > 0) problem = r_twain_transfer_s5;  // short
        break;
      }
      // A length outside 0 to chunk is treated like a failed read, for it would move got past the
      // bytes really there.
      if (status != sanegood || length < 0 || length > chunk) {
        debuglog("Twain32 read: " + ScannerStatusText(*api, status));
        problem = r_twain_transfer_s5;
        break;
      }
      if (length == 0 && ++empty > maxemptyreads) {
        debuglog("Twain32 read: the device sends nothing");
        problem = r_twain_transfer_s5;
        break;
      }
      // Only reads that bring nothing in direct succession count towards the limit.
      if (length > 0) empty = 0;
      got += length;
      ProgressWindowUpdate(int32_t(got / f.linebytes), int32_t(rows - 1));
      if (EscapePressed()) {
        result = -1;
        break;
      }
    }
  } catch (const std::bad_alloc&) { problem = r_twain_transfer_s6; }
  // Every way out of the loop passes here, so the progress window is gone before a message
  // appears.
  ProgressWindowClose();
  debuglog("Twain_EndTransfer");
  if (result == -1) return -1;
  if (problem.empty() && f.height == 0) {
    // A started last line is dropped: 1250 bytes at 100 a line make 12 rows. Less than one whole
    // line is a failure.
    f.height = int32_t(got / f.linebytes);
    if (f.height < 1) problem = r_twain_transfer_s5;
  }
  if (!problem.empty()) {
    message(problem);
    return 0;
  }
  return 1;
}

// The frame as a new untitled image; false with the message given.
bool MakeImage(const tframe& f, int32_t resolution) {
  debuglog("Twain_CreateImage");
  const int32_t id = CreateUntitledImage(f.width, f.height, f.mode, float(resolution));
  if (id == 0) {
    message(r_twain_transfer_s6);
    return false;
  }
  timage& img = images[id];
  const size_t ps = size_t(img.pixelsize);
  std::vector<uint8_t> row(size_t(f.width) * ps, 0);
  for (int32_t y = 0; y < f.height; ++y) {
    // Stepping by linebytes skips the padding; the product is made in 64 bits.
    const uint8_t* in = f.data.data() + size_t(int64_t(y) * f.linebytes);
    for (int32_t x = 0; x < f.width; ++x) {
      uint8_t* p = row.data() + size_t(x) * ps;
      // Line art has its leftmost pixel in the highest bit: pixel 10 is in byte 1, at bit 7 - 2 =
      // 5. Grey fills the first byte of a pixel, RGB the first three.
      switch (f.pixeltype) {
        // The library's line art has black where a bit is set.
        case pixelbw: p[0] = (in[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255; break;
        case pixelgray: p[0] = in[x]; break;
        default: std::memcpy(p, in + size_t(x) * 3, 3); break;
      }
      p[ps - 1] = 0;  // opaque
    }
    // The buffer holds one row and is used again for the next, so it must be handed on within the
    // loop.
    LayerPixelRowPut(id, 1, 0, y, f.width - 1, row.data());
  }
  debuglog("Twain_ImageColorManagement");
  // Done when all pixels are in place and before the image is first rendered.
  customprofile(id, WorkingScanner, 1);
  debuglog("Twain_DocumentWindow");
  RestoreWindow(img.window);
  ActivateWindow(img.window);
  InvalidateImage(id);
  waitwhilerender(id);
  return true;
}

// One picture: started, checked, read whole, made an image.
void Transfer(tsanehandle h, const tw_identity& source, int32_t resolution) {
  // None of the returns here ends the scan on the device; twain_acquire cancels it afterwards in
  // every case.
  debuglog("Twain_NewXFer");
  int32_t status = api->start(h);
  if (status != sanegood) {
    debuglog("Twain32 start: " + ScannerStatusText(*api, status));
    // A scan cancelled at the device itself is no error and brings no message.
    if (status != sanecancelled) message(r_twain_transfer_s5);
    return;
  }
  tsaneparameters p{};
  // Asked only after the start, since SANE's values are mere estimates before it.
  if (api->getparameters(h, &p) != sanegood) {
    message(r_twain_transfer_s1);
    return;
  }
  debuglog("Twain32 ImageInformation");
  debuglog(" Xres: " + std::to_string(resolution));
  debuglog(" Width: " + std::to_string(p.pixelsperline));
  debuglog(" Height: " + std::to_string(p.lines));
  debuglog(" Format: " + std::to_string(p.format));
  debuglog(" Depth: " + std::to_string(p.depth));
  debuglog(" BytesPerLine: " + std::to_string(p.bytesperline));
  tframe f;
  const std::string refused = CheckFrame(p, f);
  if (!refused.empty()) {
    message(refused);
    return;
  }
  // ReadFrame has already told the user of a failure, and a scan ended by Esc makes no image.
  if (ReadFrame(h, f, source.ProductName) == 1) MakeImage(f, resolution > 0 ? resolution : 72);
}

}  // namespace

const std::vector<tw_identity>& ScannerSources() {
  static const std::vector<tw_identity> none;
  // The acquire pairs with the worker's release. The reference stays usable until twain_init or
  // UnloadTwain clears the list.
  return sourcesready.load(std::memory_order_acquire) ? tsourcelist : none;
}

std::string ScannerCaption(int32_t source) {
  const std::vector<tw_identity>& list = ScannerSources();
  if (source < 1 || source > int32_t(list.size())) return "";
  const tw_identity& s = list[size_t(source) - 1];
  // The source counts itself, so more than 1 means that another device has the same name; both
  // then show their device name in brackets.
  const int32_t same = int32_t(std::count_if(list.begin(), list.end(), [&](const tw_identity& o) {
    return o.ProductName == s.ProductName;
  }));
  return same > 1 ? s.ProductName + " (" + s.device + ")" : s.ProductName;
}

void twain_init() {
  debuglog("InitTwainInterface...");
  ShowStartupStatus(r_twain_init_s1);
  // A search from an earlier call must have ended before its list is cleared and the thread
  // variable is used again.
  WaitForScannerSources();
  tsourcelist.clear();
  sourcesready.store(false);
  const tscannerlibrary lib = OpenScannerLibrary();
  if (lib.state == 0) {
    debuglog(" Error loading TWAIN32 library (" + scannerlibraryname + ")");
    return;
  }
  if (lib.state < 0) {
    debuglog(" Unable to find TWAIN32 exported DSM function");
    return;
  }
  api = lib.api;
  int32_t version = 0;
  // A second call keeps the open library and only searches again.
  if (!libraryopen) {
    if (api->init(&version, nullptr) != sanegood) {
      debuglog(" Error while opening TWAIN32 DSM...");
      return;
    }
    libraryopen = true;
    // The version is packed as 8 bits, 8 bits and 16 bits: 0x01000019 is logged as "1.0, 25".
    debuglog(" Version: " + std::to_string((uint32_t(version) >> 24) & 255) + "." +
             std::to_string((uint32_t(version) >> 16) & 255) + ", " +
             std::to_string(uint32_t(version) & 65535));
  }
  search = std::make_shared<tsearch>();
  searchthread = std::thread(SearchSources, search, api);
}

void WaitForScannerSources() {
  // Blocks as long as the search lasts, and does nothing when no thread was started or it was
  // joined before.
  if (searchthread.joinable()) searchthread.join();
}

void twain_acquire(int32_t source) {
  const std::vector<tw_identity>& list = ScannerSources();
  // While the search is still running the list is empty, so the user gets this same message.
  if (!api || source < 1 || source > int32_t(list.size())) {
    message(r_twain_acquire_s1);
    return;
  }
  // Ended, as the list is there; the thread is only collected.
  WaitForScannerSources();
  const tw_identity& s = list[size_t(source) - 1];
  const std::string name = DrawableText(s.ProductName);
  debuglog("Twain32 OpenDS");
  // Opening can take a while, so a busy window stands around the call and is closed before the
  // result is looked at.
  BusyWindowOpen(FormatMsg1(r_twain_acquire_s2, name), nullptr);
  tsanehandle h = nullptr;
  const int32_t status = api->open(s.device.c_str(), &h);
  BusyWindowClose();
  if (status != sanegood || !h) {
    debuglog("Twain32 open: " + ScannerStatusText(*api, status));
    message(name + ": " + r_twain_acquire_s3);
    return;
  }
  debuglog("Twain32 EnableDS");
  const tmodeoption modes = ReadModes(h);
  const tresolutionoption res = ReadResolution(h);
  // A cancelled dialog (2) matches neither branch below and goes straight to the closing.
  const int32_t answer = AskSettings(s, modes, res);
  if (answer == 0) {
    message(name + ": " + r_twain_acquire_s4);
  } else if (answer == 1) {
    debuglog("Twain32 Established session...");
    const int32_t dpi = ApplySettings(h, modes);
    Transfer(h, s, dpi);
    debuglog("Twain32 session closed");
  }
  debuglog("Twain32 DisableDS");
  // Called on every path once the device is open: SANE wants it after a scan, finished or broken
  // off, and it must come before the handle is closed.
  api->cancel(h);
  debuglog("Twain32 CloseDS");
  api->close(h);
}

void UnloadTwain() {
  if (searchthread.joinable()) {
    // With the lock held the worker has either published its list already or will find the
    // abandoned flag when it gets there.
    std::unique_lock<std::mutex> hold(search->lock);
    if (!sourcesready.load()) {
      // A backend still searching (a network one) cannot be stopped; the
      // process's end takes it with the library.
      search->abandoned = true;
      hold.unlock();
      debuglog(" The search for scanners is left running.");
      searchthread.detach();
      // The library is not closed and api keeps its value, because the detached worker is still
      // running inside it.
      return;
    }
    // The flag was set under the lock, so the worker is all but finished and the join is short.
    hold.unlock();
    searchthread.join();
  }
  // The flag goes down first, so ScannerSources no longer hands out the list that is being
  // cleared.
  sourcesready.store(false);
  tsourcelist.clear();
  // Only an init that succeeded is paired with an exit, and only after the worker has ended.
  if (libraryopen && api) api->exit();
  libraryopen = false;
  api = nullptr;
}

}  // namespace tobra
