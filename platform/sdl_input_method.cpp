// The input method of the static SDL library, opened after start-up.
//
// SDL opens the X input method while it starts its video: it sets the
// user's locale for the call (the C library's, then Xlib's for the C and the
// user's locale, each parsed from Xlib's locale tables), and Xlib's local
// method then parses the locale's whole compose table (some 6,000 lines for
// the UTF-8 locales, uncached when the user is root), about 20 ms before the
// first window can be made. Nothing needs it before the first key: the
// linker sends SDL's input-method and locale calls here (--wrap; SDL makes
// its locale calls for the method alone), and while the video starts SDL is
// handed stand-ins for the method and its input context that record what
// SDL asks of them, and its locale switch for the call is noted, not made.
// The real ones are opened with those values once the program is up
// (tobra_openinputmethod), or at the first key looked up through the
// stand-in, whichever comes first, on the thread that pumps SDL's events;
// from then on every call goes through to them. Until then a key is looked
// up as SDL does without an input method.
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include <clocale>
#include <cstdarg>
#include <cstring>
#include <string>

namespace {

// The most name and value pairs a call passes (SDL passes five).
constexpr int maxpairs = 16;

struct tpair {
  const char* name = nullptr;
  void* value = nullptr;
  std::string text;  // a copied string value (SDL's are on its stack)
  bool copied = false;
};

// The stand-ins' addresses are the handles SDL holds.
struct tstandin {
  int unused;
};
tstandin standinim, standinic;
XIM const fakeim = reinterpret_cast<XIM>(&standinim);
XIC const fakeic = reinterpret_cast<XIC>(&standinic);

struct tdeferred {
  bool open = false;    // SDL holds the stand-in method
  bool icmade = false;  // ... and the stand-in context
  bool tried = false;   // the real ones were asked for
  bool focused = false;
  Display* display = nullptr;
  std::string resname, resclass;
  bool hasresname = false, hasresclass = false;
  std::string locale, modifiers;  // as SDL had set them for its open
  tpair pairs[maxpairs];
  int pairscount = 0;
  XIM im = nullptr;  // the real ones, once open
  XIC ic = nullptr;
};
tdeferred deferred;

// A string-valued input-context name whose value must outlive SDL's call.
bool StringValued(const char* name) {
  return std::strcmp(name, XNResourceName) == 0 || std::strcmp(name, XNResourceClass) == 0;
}

// Reads a variadic name and value list up to its terminating null name.
int ReadPairs(va_list args, tpair* pairs) {
  int n = 0;
  for (;;) {
    const char* name = va_arg(args, const char*);
    if (name == nullptr || n == maxpairs) break;
    pairs[n].name = name;
    pairs[n].value = va_arg(args, void*);
    ++n;
  }
  return n;
}

// Calls a variadic Xlib function with the pairs (a copied string in place
// of its value) and the terminating null name; the nulls after it are not
// read.
template <typename R, typename H>
R CallWithPairs(R (*call)(H, ...), H handle, const tpair* pairs, int n) {
  void* a[2 * maxpairs] = {};
  for (int i = 0; i < n; ++i) {
    a[2 * i] = const_cast<char*>(pairs[i].name);
    a[2 * i + 1] = pairs[i].copied ? const_cast<char*>(pairs[i].text.c_str()) : pairs[i].value;
  }
  return call(handle, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11],
              a[12], a[13], a[14], a[15], a[16], a[17], a[18], a[19], a[20], a[21], a[22], a[23],
              a[24], a[25], a[26], a[27], a[28], a[29], a[30], a[31], nullptr);
}

}  // namespace

extern "C" {

char* __real_setlocale(int, const char*);
char* __real_XSetLocaleModifiers(const char*);
XIM __real_XOpenIM(Display*, XrmDatabase, char*, char*);
Status __real_XCloseIM(XIM);
Display* __real_XDisplayOfIM(XIM);
XIC __real_XCreateIC(XIM, ...);
void __real_XDestroyIC(XIC);
char* __real_XGetICValues(XIC, ...);
void __real_XSetICFocus(XIC);
void __real_XUnsetICFocus(XIC);
int __real_Xutf8LookupString(XIC, XKeyPressedEvent*, char*, int, KeySym*, Status*);

// Set by the video's start around SDL's: only then are the method and
// SDL's locale switch for it held back (at 0 SDL opens it as it would alone).
int tobra_deferinputmethod = 0;

// Opens the real input method and context SDL asked for, if it holds the
// stand-ins: 1 when the real context is there, 0 when none could be had, -1
// when SDL holds no stand-in.
int tobra_openinputmethod();

namespace {

// SDL's locale for its open, noted while the method waits: the locale and
// modifiers it set before the open (those it sets after it restore the old).
struct tlocalewish {
  bool noted = false;
  std::string locale, modifiers;
  std::string modifiersnow;  // what a query of the modifiers answers meanwhile
} wish;

bool Deferring() { return tobra_deferinputmethod && !deferred.tried; }

}  // namespace

char* __wrap_setlocale(int category, const char* locale) {
  if (locale == nullptr || !Deferring() || category != LC_ALL)
    return __real_setlocale(category, locale);
  // "" (the user's) before the open; the old one after it: only the first
  // counts.
  if (!wish.noted) wish.locale = locale;
  return __real_setlocale(category, nullptr);
}

char* __wrap_XSetLocaleModifiers(const char* modifiers) {
  if (!Deferring()) return __real_XSetLocaleModifiers(modifiers);
  if (modifiers == nullptr) return wish.modifiersnow.data();
  if (!wish.noted) wish.modifiers = modifiers;
  wish.modifiersnow = modifiers;
  return wish.modifiersnow.data();
}

XIM __wrap_XOpenIM(Display* display, XrmDatabase database, char* resname, char* resclass) {
  if (!tobra_deferinputmethod || deferred.open || database != nullptr)
    return __real_XOpenIM(display, database, resname, resclass);
  deferred = tdeferred{};
  deferred.open = true;
  deferred.display = display;
  deferred.hasresname = resname != nullptr;
  deferred.hasresclass = resclass != nullptr;
  if (resname) deferred.resname = resname;
  if (resclass) deferred.resclass = resclass;
  // The locale and modifiers SDL set for this call alone.
  deferred.locale = wish.locale;
  deferred.modifiers = wish.modifiers;
  wish.noted = true;
  return fakeim;
}

Status __wrap_XCloseIM(XIM im) {
  if (im != fakeim) return __real_XCloseIM(im);
  Status s = 0;
  if (deferred.im) s = __real_XCloseIM(deferred.im);
  deferred = tdeferred{};
  wish = tlocalewish{};
  return s;
}

Display* __wrap_XDisplayOfIM(XIM im) {
  if (im != fakeim) return __real_XDisplayOfIM(im);
  return deferred.display;
}

XIC __wrap_XCreateIC(XIM im, ...) {
  tpair pairs[maxpairs];
  va_list args;
  va_start(args, im);
  const int n = ReadPairs(args, pairs);
  va_end(args);
  if (im == fakeim) {
    if (deferred.icmade) return nullptr;  // one context, as SDL makes
    deferred.icmade = true;
    deferred.pairscount = n;
    for (int i = 0; i < n; ++i) {
      deferred.pairs[i] = pairs[i];
      if (StringValued(pairs[i].name) && pairs[i].value != nullptr) {
        deferred.pairs[i].text = static_cast<const char*>(pairs[i].value);
        deferred.pairs[i].copied = true;
      }
    }
    return fakeic;
  }
  return CallWithPairs(__real_XCreateIC, im, pairs, n);
}

void __wrap_XDestroyIC(XIC ic) {
  if (ic != fakeic) return __real_XDestroyIC(ic);
  if (deferred.ic) __real_XDestroyIC(deferred.ic);
  deferred.ic = nullptr;
  deferred.icmade = false;
  deferred.focused = false;
}

char* __wrap_XGetICValues(XIC ic, ...) {
  tpair pairs[maxpairs];
  va_list args;
  va_start(args, ic);
  const int n = ReadPairs(args, pairs);
  va_end(args);
  if (ic == fakeic && deferred.ic == nullptr) {
    // SDL asks only which events the context filters: the local method's
    // keys, which SDL's window selects already.
    for (int i = 0; i < n; ++i) {
      if (std::strcmp(pairs[i].name, XNFilterEvents) != 0) return const_cast<char*>(pairs[i].name);
      *static_cast<unsigned long*>(pairs[i].value) = KeyPressMask | KeyReleaseMask;
    }
    return nullptr;
  }
  if (ic == fakeic) ic = deferred.ic;
  return CallWithPairs(__real_XGetICValues, ic, pairs, n);
}

void __wrap_XSetICFocus(XIC ic) {
  if (ic != fakeic) return __real_XSetICFocus(ic);
  deferred.focused = true;
  if (deferred.ic) __real_XSetICFocus(deferred.ic);
}

void __wrap_XUnsetICFocus(XIC ic) {
  if (ic != fakeic) return __real_XUnsetICFocus(ic);
  deferred.focused = false;
  if (deferred.ic) __real_XUnsetICFocus(deferred.ic);
}

int tobra_openinputmethod() {
  if (!deferred.open) return -1;
  if (deferred.tried) return deferred.ic != nullptr ? 1 : 0;
  deferred.tried = true;
  // The locale and modifiers SDL asked for, for this call alone, as SDL
  // does it.
  const char* l = __real_setlocale(LC_ALL, nullptr);
  const std::string oldlocale = l ? l : "";
  const char* m = __real_XSetLocaleModifiers(nullptr);
  const std::string oldmodifiers = m ? m : "";
  __real_setlocale(LC_ALL, deferred.locale.c_str());
  __real_XSetLocaleModifiers(deferred.modifiers.c_str());
  deferred.im = __real_XOpenIM(deferred.display, nullptr,
                               deferred.hasresname ? deferred.resname.data() : nullptr,
                               deferred.hasresclass ? deferred.resclass.data() : nullptr);
  if (!oldlocale.empty()) __real_setlocale(LC_ALL, oldlocale.c_str());
  __real_XSetLocaleModifiers(oldmodifiers.c_str());
  if (deferred.im == nullptr || !deferred.icmade) return 0;
  deferred.ic = CallWithPairs(__real_XCreateIC, deferred.im, deferred.pairs, deferred.pairscount);
  if (deferred.ic == nullptr) return 0;
  // A method that filters more than the keys needs its events selected, as
  // SDL would have done.
  unsigned long mask = 0;
  Window window = 0;
  for (int i = 0; i < deferred.pairscount; ++i)
    if (std::strcmp(deferred.pairs[i].name, XNClientWindow) == 0)
      window = reinterpret_cast<Window>(deferred.pairs[i].value);
  if (__real_XGetICValues(deferred.ic, XNFilterEvents, &mask, nullptr) == nullptr && window != 0 &&
      (mask & ~(KeyPressMask | KeyReleaseMask)) != 0) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(deferred.display, window, &attributes))
      XSelectInput(deferred.display, window, attributes.your_event_mask | mask);
  }
  if (deferred.focused) __real_XSetICFocus(deferred.ic);
  return 1;
}

int __wrap_Xutf8LookupString(XIC ic, XKeyPressedEvent* event, char* buffer, int bytes,
                             KeySym* keysym, Status* status) {
  if (ic != fakeic) return __real_Xutf8LookupString(ic, event, buffer, bytes, keysym, status);
  if (tobra_openinputmethod() == 1)
    return __real_Xutf8LookupString(deferred.ic, event, buffer, bytes, keysym, status);
  // No input method to be had: the key's Latin-1 character, as SDL takes
  // it without one, in UTF-8.
  char latin[8];
  KeySym sym = NoSymbol;
  const int n = XLookupString(event, latin, sizeof latin, &sym, nullptr);
  if (keysym) *keysym = sym;
  const unsigned c = n > 0 ? static_cast<unsigned char>(latin[0]) : 0;
  const int need = c == 0 ? 0 : c < 0x80 ? 1 : 2;
  if (need == 0 || need > bytes) {
    if (status)
      *status = need == 0 ? (sym != NoSymbol ? XLookupKeySym : XLookupNone) : XBufferOverflow;
    return need == 0 ? 0 : need;
  }
  if (need == 1) {
    buffer[0] = static_cast<char>(c);
  } else {
    buffer[0] = static_cast<char>(0xC0 | (c >> 6));
    buffer[1] = static_cast<char>(0x80 | (c & 0x3F));
  }
  if (status) *status = sym != NoSymbol ? XLookupBoth : XLookupChars;
  return need;
}
}
