#include "platform/screen/os_clipboard.h"

#include <SDL/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "platform/screen/os_events.h"
#include "platform/core/os_log.h"
#include "platform/core/os_utf8.h"
#include "platform/screen/os_sysinfo.h"
#include "platform/core/os_time.h"

namespace tobra {

bool (*clipboardimageproducer)(std::string_view form, std::string& bytes) = nullptr;

namespace {

struct tglobalblock {
  std::vector<uint8_t> bytes;
  int32_t locks = 0;
  bool clipboardowned = false;  // handed to or read from the clipboard
};
std::map<tglobalhandle, tglobalblock> blocks;
tglobalhandle nexthandle = 0x1000;

tglobalhandle NewBlock(int64_t size) {
  if (size < 1 || size > (int64_t{1} << 31)) return 0;
  const tglobalhandle h = nexthandle++;
  blocks[h].bytes.assign(static_cast<size_t>(size), 0);
  return h;
}

// The content we hold: set by this program, or the in-process clipboard.
struct tcontent {
  bool hastext = false;
  std::string text;  // without its zero byte
  bool hasdib = false;
  std::string dib;
  bool hasimage = false;  // made by the producer on request
  std::string png, bmp;   // what it made, kept for the next request
};
tcontent own;
bool isopen = false;
uint32_t sequence = 1;
// The blocks the clipboard handed out or was handed; released when the
// content changes, never by the program.
std::vector<tglobalhandle> clipblocks;

void ReleaseClipBlocks() {
  for (tglobalhandle h : clipblocks) blocks.erase(h);
  clipblocks.clear();
}

tglobalhandle ClipBlockOf(const std::string& data, bool addzero) {
  const tglobalhandle h = NewBlock(static_cast<int64_t>(data.size()) + (addzero ? 1 : 0));
  if (h == 0) return 0;
  tglobalblock& b = blocks[h];
  std::memcpy(b.bytes.data(), data.data(), data.size());
  b.clipboardowned = true;
  clipblocks.push_back(h);
  return h;
}

void ContentChanged() {
  ++sequence;
  if (sequence == 0) sequence = 1;
}

// The X side: our own unmapped window owns the selection and receives
// the answers to our requests. Its events reach us through SDL's pump.
struct tx11clip {
  Display* display = nullptr;
  Window window = 0;
  bool owner = false;  // we hold CLIPBOARD
  Window lastowner = 0;
  // The owner poll counted lastowner's content before its XFixes event
  // came: that event is the same content, not a new one.
  bool polledowner = false;
  Atom clipboard, targets, timestamp, utf8, text, textplain, textplainutf8, bmp, bmpx, bmpms, png,
      incr, multiple, property;
  int fixesbase = -1;  // XFixes event base, -1 without the extension
  Time ownedsince = CurrentTime;
};
tx11clip xc;

using tfixesquery = Bool (*)(Display*, int*, int*);
using tfixesselect = void (*)(Display*, Window, Atom, unsigned long);

void OpenFixes() {
  // Loaded at run time: without it another program's new content is still
  // noticed when the selection's owner window changes.
  void* lib = dlopen("libXfixes.so.3", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return;
  auto query = reinterpret_cast<tfixesquery>(dlsym(lib, "XFixesQueryExtension"));
  auto select = reinterpret_cast<tfixesselect>(dlsym(lib, "XFixesSelectSelectionInput"));
  int eventbase = 0, errorbase = 0;
  if (query && select && query(xc.display, &eventbase, &errorbase)) {
    select(xc.display, xc.window, xc.clipboard,
           XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
               XFixesSelectionClientCloseNotifyMask);
    xc.fixesbase = eventbase;
  }
}

// Locks SDL's display for the scope; a nil display when there is no X.
struct tx11scope {
  tx11handles h;
  bool ok = false;
  tx11scope() {
    ok = GetX11Handles(h);
    if (ok) h.lock();
  }
  ~tx11scope() {
    if (ok) h.unlock();
  }
};

bool ReadyX(tx11scope& scope) {
  if (!scope.ok) return false;
  Display* d = static_cast<Display*>(scope.h.display);
  if (xc.display == d && xc.window != 0) return true;
  xc = tx11clip{};
  xc.display = d;
  XSetWindowAttributes a;
  a.event_mask = PropertyChangeMask;
  xc.window = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                            CopyFromParent, CWEventMask, &a);
  // Together: one round trip while the start-up window is first shown.
  const tatomname atoms[] = {{"CLIPBOARD", &xc.clipboard},
                             {"TARGETS", &xc.targets},
                             {"TIMESTAMP", &xc.timestamp},
                             {"UTF8_STRING", &xc.utf8},
                             {"TEXT", &xc.text},
                             {"text/plain", &xc.textplain},
                             {"text/plain;charset=utf-8", &xc.textplainutf8},
                             {"image/bmp", &xc.bmp},
                             {"image/x-bmp", &xc.bmpx},
                             {"image/x-MS-bmp", &xc.bmpms},
                             {"image/png", &xc.png},
                             {"INCR", &xc.incr},
                             {"MULTIPLE", &xc.multiple},
                             {"TOBRA_CLIP", &xc.property}};
  InternAtoms(d, atoms);
  OpenFixes();
  xc.lastowner = XGetSelectionOwner(d, xc.clipboard);
  XFlush(d);
  return true;
}

// Our own window's property writes carry the server's time; that stamp is
// what ownership should be claimed with.
Time ServerTime() {
  XChangeProperty(xc.display, xc.window, xc.property, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XFlush(xc.display);
  XEvent ev;
  const uint64_t start = ClockTicks();
  while (ClockTicks() - start < 1000) {
    if (XCheckTypedWindowEvent(xc.display, xc.window, PropertyNotify, &ev))
      return ev.xproperty.time;
    pollfd p{ConnectionNumber(xc.display), POLLIN, 0};
    poll(&p, 1, 20);
  }
  return CurrentTime;
}

void TakeSelection() {
  xc.ownedsince = ServerTime();
  XSetSelectionOwner(xc.display, xc.clipboard, xc.window, xc.ownedsince);
  xc.owner = XGetSelectionOwner(xc.display, xc.clipboard) == xc.window;
  xc.lastowner = xc.owner ? xc.window : 0;
  xc.polledowner = false;
  XFlush(xc.display);
}

bool IsTextTarget(Atom t) {
  return t == xc.utf8 || t == XA_STRING || t == xc.text || t == xc.textplain ||
         t == xc.textplainutf8;
}
bool IsBmpTarget(Atom t) { return t == xc.bmp || t == xc.bmpx || t == xc.bmpms; }

std::string Utf8ToLatin1(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
      const uint32_t cp = ((c & 0x1F) << 6) | (static_cast<uint8_t>(s[i + 1]) & 0x3F);
      out += cp < 256 ? static_cast<char>(cp) : '?';
      ++i;
    } else {
      while (i + 1 < s.size() && (static_cast<uint8_t>(s[i + 1]) & 0xC0) == 0x80) ++i;
      out += '?';
    }
  }
  return out;
}

std::string Latin1ToUtf8(const std::string& s) {
  std::string out;
  for (char ch : s) {
    const uint8_t c = static_cast<uint8_t>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The producer's bytes of our image in that form, made once per content.
const std::string& ProducedImage(bool png) {
  std::string& kept = png ? own.png : own.bmp;
  if (kept.empty() && own.hasimage && clipboardimageproducer) {
    std::string bytes;
    if (clipboardimageproducer(png ? "image/png" : "image/bmp", bytes) &&
        bytes.size() <= (size_t{256} << 20))
      kept = std::move(bytes);
  }
  return kept;
}

// A content larger than one request goes in chunks: the requestor deletes
// the property for each next chunk and an empty chunk ends it. One that
// stalls is given up.
struct tincr {
  Window requestor;
  Atom property, type;
  std::string data;
  size_t sent;
  uint64_t last;  // ClockTicks of the last step
};
std::vector<tincr> transfers;
constexpr uint64_t incrtimeout = 5000;
// Chunks of 1 MB as other programs send them: each costs the requestor a
// round trip through our event loop. Never more than one request carries.
constexpr size_t incrchunk = 1024 * 1024;

// The most bytes one property change may carry.
long MaxPropertyBytes() {
  return XExtendedMaxRequestSize(xc.display) > 0 ? XExtendedMaxRequestSize(xc.display) * 4 - 1024
                                                 : XMaxRequestSize(xc.display) * 4 - 1024;
}

void EndTransfer(size_t i) {
  XSelectInput(xc.display, transfers[i].requestor, NoEventMask);
  transfers.erase(transfers.begin() + static_cast<std::ptrdiff_t>(i));
}

void StartTransfer(const XSelectionRequestEvent& r, Atom property, Atom type,
                   const std::string& data) {
  XSelectInput(xc.display, r.requestor, PropertyChangeMask);
  const long size = static_cast<long>(data.size());
  XChangeProperty(xc.display, r.requestor, property, xc.incr, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&size), 1);
  transfers.push_back(tincr{r.requestor, property, type, data, 0, ClockTicks()});
}

// How long a chunk waits for the requestor to take it before the event
// loop goes on: a requestor that reads at once gets the whole content in
// one go instead of a trip through the loop for every chunk.
constexpr uint64_t incrfollow = 50;

// The requestor's deletion of the property within the time; false when it
// has not come (it comes through the event loop then).
bool AwaitDeletion(Window requestor, Atom property, uint64_t timeout) {
  const uint64_t start = ClockTicks();
  XEvent ev;
  while (true) {
    while (XCheckTypedWindowEvent(xc.display, requestor, PropertyNotify, &ev))
      if (ev.xproperty.atom == property && ev.xproperty.state == PropertyDelete) return true;
    const uint64_t spent = ClockTicks() - start;
    if (spent >= timeout) return false;
    pollfd p{ConnectionNumber(xc.display), POLLIN, 0};
    poll(&p, 1, static_cast<int>(timeout - spent));
  }
}

// The requestor took the last chunk: the next ones while it takes them at
// once, or the empty end.
bool StepTransfer(const XPropertyEvent& p) {
  if (p.state != PropertyDelete) return false;
  for (size_t i = 0; i < transfers.size(); ++i) {
    tincr& t = transfers[i];
    if (t.requestor != p.window || t.property != p.atom) continue;
    while (true) {
      const size_t n = std::min({incrchunk, size_t(MaxPropertyBytes()), t.data.size() - t.sent});
      XChangeProperty(xc.display, t.requestor, t.property, t.type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(t.data.data() + t.sent),
                      static_cast<int>(n));
      t.sent += n;
      t.last = ClockTicks();
      XFlush(xc.display);
      if (n == 0) {
        EndTransfer(i);
        return true;
      }
      if (!AwaitDeletion(t.requestor, t.property, incrfollow)) return true;
    }
  }
  return false;
}

void ExpireTransfers() {
  for (size_t i = transfers.size(); i-- > 0;)
    if (ClockTicks() - transfers[i].last > incrtimeout) {
      debuglog("Clipboard: a transfer stalled and was given up");
      EndTransfer(i);
    }
}

// Answers another program's request for our content.
void ServeRequest(const XSelectionRequestEvent& r) {
  XSelectionEvent reply;
  std::memset(&reply, 0, sizeof reply);
  reply.type = SelectionNotify;
  reply.display = r.display;
  reply.requestor = r.requestor;
  reply.selection = r.selection;
  reply.target = r.target;
  reply.time = r.time;
  reply.property = None;
  const Atom property = r.property != None ? r.property : r.target;  // old clients
  const long maxbytes = MaxPropertyBytes();
  if (r.selection == xc.clipboard && xc.owner) {
    if (r.target == xc.targets) {
      std::vector<Atom> list = {xc.targets, xc.timestamp};
      if (own.hastext)
        list.insert(list.end(), {xc.utf8, xc.textplainutf8, XA_STRING, xc.text, xc.textplain});
      if (own.hasdib) list.push_back(xc.bmp);
      if (own.hasimage) list.insert(list.end(), {xc.png, xc.bmp});
      XChangeProperty(xc.display, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list.data()),
                      static_cast<int>(list.size()));
      reply.property = property;
    } else if (r.target == xc.timestamp) {
      const long t = static_cast<long>(xc.ownedsince);
      XChangeProperty(xc.display, r.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&t), 1);
      reply.property = property;
    } else if (own.hastext && IsTextTarget(r.target)) {
      const bool latin = r.target == XA_STRING;
      const std::string data = latin ? Utf8ToLatin1(own.text) : own.text;
      if (static_cast<long>(data.size()) <= maxbytes) {
        XChangeProperty(xc.display, r.requestor, property, latin ? XA_STRING : xc.utf8, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size()));
        reply.property = property;
      }
    } else if (own.hasimage && (r.target == xc.png || IsBmpTarget(r.target))) {
      const std::string& data = ProducedImage(r.target == xc.png);
      if (!data.empty() && static_cast<long>(data.size()) <= maxbytes) {
        XChangeProperty(xc.display, r.requestor, property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size()));
        reply.property = property;
      } else if (!data.empty()) {
        StartTransfer(r, property, r.target, data);
        reply.property = property;
      }
    } else if (own.hasdib && IsBmpTarget(r.target)) {
      const std::string data = DibToBmpFile(own.dib);
      if (!data.empty() && static_cast<long>(data.size()) <= maxbytes) {
        XChangeProperty(xc.display, r.requestor, property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size()));
        reply.property = property;
      }
    }
  }
  XSendEvent(xc.display, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(xc.display);
}

// The system-window events of our window, taken before SDL queues them.
bool ClipboardEvent(const SDL_SysWMmsg* msg) {
  if (msg == nullptr || msg->subsystem != SDL_SYSWM_X11 || xc.window == 0) return false;
  const XEvent& ev = msg->event.xevent;
  if (ev.type == SelectionRequest && ev.xselectionrequest.owner == xc.window) {
    ServeRequest(ev.xselectionrequest);
    return true;
  }
  if (ev.type == SelectionClear && ev.xselectionclear.window == xc.window) {
    if (ev.xselectionclear.selection == xc.clipboard && xc.owner) {
      xc.owner = false;
      own = tcontent{};
      ContentChanged();
    }
    return true;
  }
  if (ev.type == PropertyNotify && !transfers.empty() && StepTransfer(ev.xproperty)) return true;
  if (xc.fixesbase >= 0 && ev.type == xc.fixesbase + XFixesSelectionNotify) {
    const auto& f = reinterpret_cast<const XFixesSelectionNotifyEvent&>(ev);
    if (f.selection == xc.clipboard && f.owner != xc.window) {
      if (f.owner != xc.lastowner || !xc.polledowner) ContentChanged();
      xc.lastowner = f.owner;
      xc.polledowner = false;
    }
    return true;
  }
  if (ev.xany.window == xc.window) return true;  // property changes of our window
  return false;
}

bool WaitEvent(int type, XEvent& ev, uint64_t timeout) {
  const uint64_t start = ClockTicks();
  XFlush(xc.display);
  while (true) {
    if (XCheckTypedWindowEvent(xc.display, xc.window, type, &ev)) return true;
    if (ClockTicks() - start >= timeout) return false;
    pollfd p{ConnectionNumber(xc.display), POLLIN, 0};
    poll(&p, 1, 20);
  }
}

// One read, and deletion, of our transfer property; the bytes are the
// caller's to XFree.
bool GetProperty(tpropertyreply& reply, unsigned char*& bytes) {
  bytes = nullptr;
  const bool read =
      XGetWindowProperty(xc.display, xc.window, xc.property, 0, static_cast<long>(maxclipbytes / 4),
                         True, AnyPropertyType, &reply.type, &reply.format, &reply.count,
                         &reply.after, &bytes) == Success;
  reply.bytes = bytes;
  return read;
}

bool ReadProperty(Atom& type, std::string& data, bool& incr) {
  data.clear();
  incr = false;
  tpropertyreply reply;
  unsigned char* bytes = nullptr;
  if (!GetProperty(reply, bytes)) return false;
  type = reply.type;
  const bool ok = TakePropertyReply(reply, xc.incr, data, incr);
  if (bytes) XFree(bytes);
  return ok;
}

// Asks the owner for its content in that form; false when it has none.
bool Request(Atom target, Atom& type, std::string& data) {
  XDeleteProperty(xc.display, xc.window, xc.property);
  XConvertSelection(xc.display, xc.clipboard, target, xc.property, xc.window, CurrentTime);
  XEvent ev;
  while (true) {
    if (!WaitEvent(SelectionNotify, ev, 2000)) return false;
    if (ev.xselection.selection == xc.clipboard && ev.xselection.target == target) break;
  }
  if (ev.xselection.property == None) return false;
  // The property events queued so far came before the answer (our deletion
  // above, the owner's writing of the answer): the first piece of a content
  // in chunks is a new value after our read deletes the announcement.
  XEvent before;
  while (XCheckTypedWindowEvent(xc.display, xc.window, PropertyNotify, &before)) {}
  bool incr = false;
  if (!ReadProperty(type, data, incr)) return false;
  if (!incr) return true;
  // Large contents come in chunks: each deletion of the property asks for
  // the next.
  tincrreceive t{xc.incr, {}};
  while (true) {
    if (!WaitEvent(PropertyNotify, ev, 2000)) return false;
    if (ev.xproperty.atom != xc.property || ev.xproperty.state != PropertyNewValue) continue;
    tpropertyreply reply;
    unsigned char* bytes = nullptr;
    const bool read = GetProperty(reply, bytes);
    if (read) type = reply.type;
    const int32_t step = IncrReceiveStep(t, read, reply);
    if (bytes) XFree(bytes);
    if (step == incrrefused) return false;
    if (step == incrcomplete) break;
  }
  data = std::move(t.all);
  return true;
}

// The selection's current owner, when it is another program's.
bool ForeignOwner(tx11scope& scope) {
  if (!ReadyX(scope)) return false;
  const Window w = XGetSelectionOwner(xc.display, xc.clipboard);
  if (w == xc.window) return false;
  xc.owner = false;
  return w != 0;
}

}  // namespace

bool TakePropertyReply(const tpropertyreply& reply, unsigned long incratom, std::string& data,
                       bool& incr) {
  data.clear();
  incr = false;
  bool ok = reply.after == 0;
  if (reply.type == incratom) {
    incr = true;
  } else if (ok && reply.bytes && reply.format == 8) {
    data.assign(reinterpret_cast<const char*>(reply.bytes), reply.count);
  } else if (reply.format != 8) {
    ok = false;
  }
  return ok;
}

int32_t IncrReceiveStep(tincrreceive& t, bool read, const tpropertyreply& reply) {
  std::string piece;
  bool incr = false;
  if (!read || !TakePropertyReply(reply, t.incratom, piece, incr) || incr) return incrrefused;
  if (piece.empty()) return incrcomplete;
  if (t.all.size() + piece.size() > maxclipbytes) return incrrefused;
  t.all += piece;
  return incrwaiting;
}

bool ClipboardOpen() {
  isopen = true;
  return true;
}

bool ClipboardClose() {
  const bool was = isopen;
  isopen = false;
  return was;
}

bool ClipboardEmpty() {
  if (!isopen) return false;
  own = tcontent{};
  ReleaseClipBlocks();
  ContentChanged();
  tx11scope scope;
  if (ReadyX(scope)) TakeSelection();
  return true;
}

namespace {

tglobalhandle SetContent(tglobalhandle block, bool text) {
  if (!isopen) return 0;
  const auto b = blocks.find(block);
  if (b == blocks.end()) return 0;
  const std::vector<uint8_t>& bytes = b->second.bytes;
  if (text) {
    const auto zero = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    own.text.assign(bytes.begin(), zero);
    own.hastext = true;
    debuglog("Clipboard: text of " + std::to_string(own.text.size()) + " bytes set");
  } else {
    own.dib.assign(bytes.begin(), bytes.end());
    own.hasdib = true;
    debuglog("Clipboard: bitmap of " + std::to_string(own.dib.size()) + " bytes set");
  }
  b->second.clipboardowned = true;
  clipblocks.push_back(block);
  ContentChanged();
  tx11scope scope;
  if (ReadyX(scope) && !xc.owner) TakeSelection();
  return block;
}

}  // namespace

tglobalhandle ClipboardSetText(tglobalhandle block) { return SetContent(block, true); }

bool ClipboardSetImage() {
  if (!isopen) return false;
  own.hasimage = true;
  own.png.clear();
  own.bmp.clear();
  debuglog("Clipboard: image offered");
  ContentChanged();
  tx11scope scope;
  if (ReadyX(scope) && !xc.owner) TakeSelection();
  return true;
}

bool ClipboardIsOwn() {
  tx11scope scope;
  if (ReadyX(scope)) return XGetSelectionOwner(xc.display, xc.clipboard) == xc.window;
  return own.hastext || own.hasdib || own.hasimage;
}

tglobalhandle ClipboardGetPng() {
  tx11scope scope;
  if (ForeignOwner(scope)) {
    Atom type = None;
    std::string data;
    if (Request(xc.png, type, data) && !data.empty()) return ClipBlockOf(data, false);
    return 0;
  }
  if (!own.hasimage) return 0;
  const std::string& png = ProducedImage(true);
  return png.empty() ? 0 : ClipBlockOf(png, false);
}
tglobalhandle ClipboardSetDib(tglobalhandle block) { return SetContent(block, false); }

tglobalhandle ClipboardGetText() {
  tx11scope scope;
  if (ForeignOwner(scope)) {
    Atom type = None;
    std::string data;
    if (Request(xc.utf8, type, data)) return ClipBlockOf(data, true);
    if (Request(XA_STRING, type, data)) return ClipBlockOf(Latin1ToUtf8(data), true);
    return 0;
  }
  if (!own.hastext) return 0;
  return ClipBlockOf(own.text, true);
}

namespace {
bool bitmapunusable = false;
}

bool ClipboardBitmapUnusable() { return bitmapunusable; }

tglobalhandle ClipboardGetDib() {
  bitmapunusable = false;
  tx11scope scope;
  if (ForeignOwner(scope)) {
    for (Atom target : {xc.bmp, xc.bmpx, xc.bmpms}) {
      Atom type = None;
      std::string data;
      if (!Request(target, type, data)) continue;
      const std::string dib = BmpFileToDib(data);
      if (dib.empty()) {
        debuglog("Clipboard: unusable bitmap of " + std::to_string(data.size()) + " bytes");
        bitmapunusable = true;
        return 0;
      }
      return ClipBlockOf(dib, false);
    }
    return 0;
  }
  if (own.hasimage) {
    const std::string dib = BmpFileToDib(ProducedImage(false));
    return dib.empty() ? 0 : ClipBlockOf(dib, false);
  }
  if (!own.hasdib) return 0;
  return ClipBlockOf(own.dib, false);
}

uint32_t ClipboardSequence() {
  tx11scope scope;
  if (ReadyX(scope)) {
    if (!transfers.empty()) ExpireTransfers();
    // Without XFixes, a new owner window is the sign of a new content.
    const Window w = XGetSelectionOwner(xc.display, xc.clipboard);
    if (w != xc.lastowner) {
      xc.lastowner = w;
      xc.polledowner = false;
      if (w != xc.window) {
        xc.owner = false;
        xc.polledowner = xc.fixesbase >= 0;
        ContentChanged();
      }
    }
  }
  return sequence;
}

tglobalhandle AllocClipboardMemory(int32_t size) { return NewBlock(size); }

void* LockGlobalMemory(tglobalhandle block) {
  const auto b = blocks.find(block);
  if (b == blocks.end()) return nullptr;
  ++b->second.locks;
  return b->second.bytes.data();
}

void UnlockGlobalMemory(tglobalhandle block) {
  const auto b = blocks.find(block);
  if (b != blocks.end() && b->second.locks > 0) --b->second.locks;
}

tglobalhandle AllocGlobalMemory(int64_t size) { return NewBlock(size); }

void FreeGlobalMemory(tglobalhandle& block) {
  const auto b = blocks.find(block);
  // The clipboard's blocks are its own; freeing one would pull the content
  // away under the clipboard.
  if (b != blocks.end() && !b->second.clipboardowned) blocks.erase(b);
  block = 0;
}

int64_t GlobalMemorySize(tglobalhandle block) {
  const auto b = blocks.find(block);
  return b == blocks.end() ? 0 : static_cast<int64_t>(b->second.bytes.size());
}

namespace {

uint32_t Le32(std::string_view s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}
uint16_t Le16(std::string_view s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The pixel data's offset in the BMP file holding the DIB: past the file
// header, the DIB header and its colour table. False when the header or the
// table does not fit the DIB's bytes.
bool DibPixelOffset(std::string_view dib, uint64_t& offbits) {
  if (dib.size() < 12) return false;
  const uint32_t headersize = Le32(dib, 0);
  if (headersize < 12 || headersize > dib.size()) return false;
  uint64_t table = 0;
  if (headersize == 12) {
    const uint16_t bits = Le16(dib, 10);
    if (bits <= 8) table = (uint64_t{1} << bits) * 3;
  } else {
    if (headersize < 40) return false;
    const uint16_t bits = Le16(dib, 14);
    const uint32_t compression = Le32(dib, 16);
    const uint32_t used = Le32(dib, 32);
    if (bits <= 8) table = (used != 0 ? used : (uint64_t{1} << bits)) * 4;
    else if (used != 0) table = uint64_t{used} * 4;
    if (headersize == 40 && (compression == 3 || compression == 6))
      table += compression == 3 ? 12 : 16;
  }
  offbits = 14 + uint64_t{headersize} + table;
  return offbits <= 14 + dib.size() && 14 + dib.size() <= 0xFFFFFFFFu;
}

}  // namespace

std::string DibToBmpFile(std::string_view dib) {
  uint64_t offbits = 0;
  if (!DibPixelOffset(dib, offbits)) return "";
  std::string out = "BM";
  Put32(out, static_cast<uint32_t>(14 + dib.size()));
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(offbits));
  out.append(dib);
  return out;
}

std::string BmpFileToDib(std::string_view bmp) {
  if (bmp.size() < 14 + 12 || bmp[0] != 'B' || bmp[1] != 'M') return "";
  const std::string_view dib = bmp.substr(14);
  // The same rule as the other way: a colour table the bytes do not hold is
  // refused here rather than handed on to whoever reads the block.
  uint64_t offbits = 0;
  if (!DibPixelOffset(dib, offbits)) return "";
  return std::string(dib);
}

void InitClipboard() {
  clipboardwmhook = ClipboardEvent;
  // Ready already on this connection (a new video mode keeps it): nothing
  // to send, and the scope's release would cost a round trip, as SDL syncs
  // the display when it lets go of it.
  tx11handles h;
  if (GetX11Handles(h) && xc.display == h.display && xc.window != 0) return;
  tx11scope scope;
  ReadyX(scope);
}

std::string BoundedUtf8(std::string_view text) {
  static const std::string replacement = Utf8Encode(utf8replacementchar);
  std::string out;
  out.reserve(std::min(text.size(), clipboardtextmax));
  while (!text.empty()) {
    int32_t length = 0;
    const uint32_t c = Utf8DecodeChar(text, length);
    if (length < 1 || c == 0) break;
    const std::string_view part =
        c == utf8replacementchar ? std::string_view(replacement) : text.substr(0, size_t(length));
    if (out.size() + part.size() > clipboardtextmax) break;
    out += part;
    text.remove_prefix(size_t(length));
  }
  return out;
}

bool ClipboardSet(const std::string& text) {
  const std::string clean = BoundedUtf8(text);
  debuglog("ClipboardSet: " + std::to_string(clean.size()) + " bytes");
  if (!ClipboardOpen()) return false;
  ClipboardEmpty();
  bool placed = false;
  const tglobalhandle block = AllocClipboardMemory(static_cast<int32_t>(clean.size()) + 1);
  if (void* p = LockGlobalMemory(block)) {
    std::memcpy(p, clean.data(), clean.size());
    static_cast<char*>(p)[clean.size()] = 0;
    UnlockGlobalMemory(block);
    placed = ClipboardSetText(block) != 0;
  }
  ClipboardClose();
  return placed;
}

std::string ClipboardGet() {
  std::string text;
  if (!ClipboardOpen()) return text;
  const tglobalhandle block = ClipboardGetText();
  if (const char* p = static_cast<const char*>(LockGlobalMemory(block))) {
    const size_t size = static_cast<size_t>(std::max<int64_t>(GlobalMemorySize(block), 0));
    // Up to the first zero byte, and no further than the bound's worth.
    text = BoundedUtf8(std::string_view(p, size));
    UnlockGlobalMemory(block);
  }
  ClipboardClose();
  debuglog("Clipboard: " + std::to_string(text.size()) + " bytes");
  return text;
}

}  // namespace tobra
