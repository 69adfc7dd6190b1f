/*
 * Reads the whole X root window into a packed 24-bit RGB picture, and takes the main window off
 * the screen and puts it back. A capture fetches one image from the server and then converts it by
 * visual class: through the colour masks for true-colour visuals, through a queried colour table
 * for the rest. Every function first obtains the X handles and gives up if there are none. Those
 * that talk to the server keep the display locked from their first Xlib call to their last.
 */
#include "platform/screen/os_capture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <string>

#include "platform/screen/os_sysinfo.h"

namespace tobra {

namespace {

// Shift and width of a visual's colour mask.
void MaskShape(unsigned long mask, int32_t& shift, int32_t& bits) {
  shift = bits = 0;
  // A zero mask has no set bit to stop at, so the first loop below would never end. For 0xFF0000
  // the loops give shift 16 and bits 8.
  if (mask == 0) return;
  while ((mask & 1) == 0) mask >>= 1, ++shift;
  while (mask & 1) mask >>= 1, ++bits;
}

// Scales a channel of any width to 0..255. Wider ones lose their low bits, narrower ones are
// stretched so that full intensity stays 255: with 5 bits, 31 becomes 255 and 16 becomes 16 * 255
// / 31 = 131.
uint8_t Channel(unsigned long pixel, int32_t shift, int32_t bits) {
  if (bits <= 0) return 0;
  const unsigned long v = (pixel >> shift) & ((1ul << bits) - 1);
  return bits >= 8 ? uint8_t(v >> (bits - 8)) : uint8_t(v * 255 / ((1ul << bits) - 1));
}

// The rows of a true-colour image; the common 32-bit layout is read
// straight from the image's bytes, any other through the image's own
// pixel reader (memory only, no round trips).
void ConvertTrueColour(XImage* im, tscreenpicture& p) {
  int32_t rs, rb, gs, gb, bs, bb;
  MaskShape(im->red_mask, rs, rb);
  MaskShape(im->green_mask, gs, gb);
  MaskShape(im->blue_mask, bs, bb);
  const bool fast = im->bits_per_pixel == 32 && rb == 8 && gb == 8 && bb == 8;
  const bool lsb = im->byte_order == LSBFirst;
  for (int32_t y = 0; y < p.height; ++y) {
    uint8_t* out = p.rgb.data() + size_t(y) * size_t(p.width) * 3;
    // Rows are found by bytes_per_line, since the server may pad them beyond the width.
    const auto* row =
        reinterpret_cast<const uint8_t*>(im->data) + size_t(y) * size_t(im->bytes_per_line);
    for (int32_t x = 0; x < p.width; ++x, out += 3) {
      unsigned long pixel;
      if (fast) {
        const uint8_t* b = row + size_t(x) * 4;
        // Assembled by the image's byte order, not the host's, so the mask shifts hold on either.
        pixel = lsb ? (uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                       uint32_t(b[3]) << 24)
                    : (uint32_t(b[3]) | uint32_t(b[2]) << 8 | uint32_t(b[1]) << 16 |
                       uint32_t(b[0]) << 24);
      } else {
        pixel = XGetPixel(im, x, y);
      }
      out[0] = Channel(pixel, rs, rb);
      out[1] = Channel(pixel, gs, gb);
      out[2] = Channel(pixel, bs, bb);
    }
  }
}

// A palette visual: the colours of the pixels found, asked of the server
// in one request.
void ConvertPalette(Display* d, Colormap map, XImage* im, int32_t entries, tscreenpicture& p) {
  entries = std::max(1, std::min(entries, 4096));
  std::vector<XColor> colours(static_cast<size_t>(entries));
  // Index and pixel value are kept equal, so the conversion can look a pixel up directly.
  for (int32_t i = 0; i < entries; ++i) colours[size_t(i)].pixel = unsigned(i);
  XQueryColors(d, map, colours.data(), entries);
  for (int32_t y = 0; y < p.height; ++y)
    for (int32_t x = 0; x < p.width; ++x) {
      const unsigned long pixel = XGetPixel(im, x, y);
      uint8_t* out = p.rgb.data() + (size_t(y) * size_t(p.width) + size_t(x)) * 3;
      // A pixel beyond the queried table becomes black instead of indexing past the vector.
      if (pixel >= static_cast<unsigned long>(entries)) {
        out[0] = out[1] = out[2] = 0;
        continue;
      }
      const XColor& c = colours[pixel];
      out[0] = uint8_t(c.red >> 8), out[1] = uint8_t(c.green >> 8), out[2] = uint8_t(c.blue >> 8);
    }
}

}  // namespace

bool CanCaptureScreen() {
  tx11handles x;
  return GetX11Handles(x);
}

bool CaptureScreen(tscreenpicture& picture) {
  picture = tscreenpicture{};
  tx11handles x;
  if (!GetX11Handles(x)) return false;
  Display* d = static_cast<Display*>(x.display);
  x.lock();
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  XWindowAttributes a{};
  // The side limit also bounds the buffer: at most 16000 * 16000 * 3 = 768,000,000 bytes.
  bool ok = XGetWindowAttributes(d, root, &a) != 0 && a.width >= 1 && a.height >= 1 &&
            a.width <= 16000 && a.height <= 16000;
  XImage* im =
      ok ? XGetImage(d, root, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap)
         : nullptr;
  ok = im != nullptr;
  if (ok) {
    picture.width = a.width, picture.height = a.height;
    picture.rgb.assign(size_t(a.width) * size_t(a.height) * 3, 0);
    const int vclass = a.visual ? a.visual->c_class : TrueColor;
    if (vclass == TrueColor || vclass == DirectColor) ConvertTrueColour(im, picture);
    else ConvertPalette(d, a.colormap, im, a.visual ? a.visual->map_entries : 256, picture);
    XDestroyImage(im);
  }
  x.unlock();
  if (!ok) picture = tscreenpicture{};
  return ok;
}

void IconifyMainWindow() {
  tx11handles x;
  if (!GetX11Handles(x) || x.wmwindow == 0) return;
  Display* d = static_cast<Display*>(x.display);
  x.lock();
  const int screen = DefaultScreen(d);
  XIconifyWindow(d, Window(x.wmwindow), screen);
  // Iconifying is the window manager's work: with none running (no owner
  // of the manager selection, no supporting-window mark) the window would
  // stay in the picture, so it is taken off the screen directly.
  const std::string selection = "WM_S" + std::to_string(screen);
  bool manager = XGetSelectionOwner(d, XInternAtom(d, selection.c_str(), False)) != None;
  // With True the atom is not created: None means nobody has ever used the name, so no window can
  // carry the property.
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
  if (!manager && check != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, RootWindow(d, screen), check, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success) {
      // Success is also returned for a missing property, so type and count decide.
      manager = type == XA_WINDOW && count == 1;
      if (data) XFree(data);
    }
  }
  if (!manager) XUnmapWindow(d, Window(x.wmwindow));
  // Waits for the server to process the requests; a window manager answers the iconify message in
  // its own time.
  XSync(d, False);
  x.unlock();
}

void RestoreMainWindow() {
  tx11handles x;
  if (!GetX11Handles(x) || x.wmwindow == 0) return;
  Display* d = static_cast<Display*>(x.display);
  x.lock();
  // Mapping undoes both the iconified and the directly unmapped state.
  XMapRaised(d, Window(x.wmwindow));
  XSync(d, False);
  x.unlock();
}

}  // namespace tobra
