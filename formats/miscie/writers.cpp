// The writers of bare data: raw pixel rows, an HTML table of the pixels and
// the program's colour-mixer file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/miscie/miscie.h"
#include "formats/miscie/miscie_common.h"
#include "helpers/pixel_layouts.h"
#include "system/resources.h"

namespace tobra {
namespace {

tplgsdk& sdk = miscie.sdk;
tformatrun& run = miscie.run;

// The HTML and mixer writers test this first, because they step through rows 4 bytes a pixel and
// take the first three as the colour.
bool IsRgb8(const tplgimage* img) {
  return img->colormode == colormodergb && img->channelsize == 1 && img->pixelsize == 4;
}

// The image's layout; nil for an image the writers cannot take (HDR).
const tpixellayout* WritableLayout(const tplgimage* img) {
  // A negative index means the table has no layout for this mode and depth; it must be ruled out
  // before the table is read.
  const int32_t k = PixelLayoutIndex(img->colormode, img->channelsize);
  if (k < 0 || img->channelsize > 2) return nullptr;
  const tpixellayout& l = pixellayouts[k];
  // The writer steps by the image's own pixel size but places samples by the layout, so the two
  // must agree.
  return l.pixelsize == img->pixelsize ? &l : nullptr;
}

// HTML text: the markup's own characters as entities.
std::string Escaped(std::string_view text) {
  std::string out;
  // Each character is replaced once and the output is not scanned again, so the ampersand of an
  // entity is not escaped a second time.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// ---- Raw data ----------------------------------------------------------------

void WriteRawData(int32_t n) {
  PluginLog(&sdk, n, ("raw: writing " + run.Path()).c_str());
  tplgimage* img = FormatImage(miscie);
  if (!img) return;
  const tpixellayout* layout = WritableLayout(img);
  if (!layout) {
    PluginSetError(&sdk, n, "This image cannot be saved as raw data.");
    return;
  }
  // The item numbers follow the order in RawDataOptions, where separators count too: the format
  // group starts at 0, the colour group at 3 and the check box is 6.
  const bool ascii = MiscieOption(n, 0, 2, 1) == 2;
  const bool alpha = MiscieOption(n, 3, 2, 1) == 2;
  const bool sizes = MiscieOption(n, 6, 0, 0) != 0;
  const int32_t w = img->width, h = img->height, size = layout->channelsize;
  // Samples written for one pixel: 3 for RGB, 4 with the transparency added.
  const int32_t samples = layout->colours + (alpha ? 1 : 0);
  tmisciecall call;
  if (!FormatOpenFile(run, "wb")) {
    PluginSetError(&sdk, n, "Error creating file.");
    return;
  }
  // The sides come before the pixels in the form the pixels take: a text line such as "640 480",
  // or two 4-byte numbers, low byte first.
  if (sizes) {
    bool ok = true;
    if (ascii) {
      const std::string line = std::to_string(w) + " " + std::to_string(h) + "\r\n";
      ok = FormatWriteAll(miscie, line.data(), line.size());
    } else {
      uint8_t head[8];
      PutLE32(head, uint32_t(w));
      PutLE32(head + 4, uint32_t(h));
      ok = FormatWriteAll(miscie, head, 8);
    }
    if (!ok) {
      PluginSetError(&sdk, n, "Error creating file.");
      return;
    }
  }
  // Rows are read with the image's full pixels and written with the chosen samples only: 100
  // pixels of 8-bit RGB take 400 bytes in and 300 out. The products are 64-bit, so wide rows do
  // not overflow.
  const int64_t rowbytes = int64_t(w) * img->pixelsize, outbytes = int64_t(w) * samples * size;
  if (!call.Take(n, rowbytes, outbytes)) return;
  std::string text;
  for (int32_t y = 0; y < h; ++y) {
    PluginProgress(&sdk, n, y, h - 1);
    sdk.mergedread(run.image, int64_t(y) * rowbytes, call.a, rowbytes);
    uint8_t* d = call.b;
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* s = call.a + int64_t(x) * img->pixelsize;
      // The colour samples are copied in the order and byte order they have in memory; d then
      // moves past just the bytes written, which packs the row without gaps.
      std::memcpy(d, s, size_t(layout->colours * size));
      d += layout->colours * size;
      if (alpha) {
        // The transparency byte as a sample of the image's depth.
        const uint16_t t = uint16_t(s[layout->transparency] * (size == 2 ? 257 : 1));
        // The factor 257 stretches a byte over the 16-bit range, 255 becoming 65535 and 128
        // becoming 32896. For 8-bit images only the first byte of t is copied, which holds the
        // value on a little-endian machine.
        std::memcpy(d, &t, size_t(size));
        d += size;
      }
    }
    bool ok;
    if (ascii) {
      text.clear();
      for (int64_t i = 0; i < int64_t(w) * samples; ++i) {
        // One byte is the sample of an 8-bit image; at 16 bits the value is replaced by the two
        // bytes at i * 2, copied so that no aligned access is needed.
        uint16_t v = call.b[i];
        if (size == 2) std::memcpy(&v, call.b + i * 2, 2);
        // A space goes before every sample but the first, so a line has none at either end.
        if (i) text += ' ';
        text += std::to_string(v);
      }
      text += "\r\n";
      ok = FormatWriteAll(miscie, text.data(), text.size());
    } else {
      ok = FormatWriteAll(miscie, call.b, size_t(outbytes));
    }
    if (!ok) {
      PluginSetError(&sdk, n, "Error writing data to file.");
      return;
    }
  }
  // Closed here and not left to the destructor, which drops the result: buffered bytes may fail to
  // reach the disk only now, and the image must then stay marked as modified.
  if (!FormatCloseFile(run)) {
    PluginSetError(&sdk, n, "Error writing data to file.");
    return;
  }
  img->modified = 0;
}

// WriteRawData finds its options by position, so adding, removing or moving an entry, a separator
// included, means changing the item numbers there.
void RawDataOptions(int32_t n) {
  ParamListClear(&sdk, n);
  InsertRadioEx(&sdk, n, "Binary format", 1, 1, 1, 0);
  InsertRadioEx(&sdk, n, "ASCII format", 2, 1, 1, 0);
  InsertSeparator(&sdk, n);
  InsertRadioEx(&sdk, n, "RGB 8-bit", 1, 2, 1, 0);
  InsertRadioEx(&sdk, n, "RGB 8-bit+Alpha", 2, 2, 1, 0);
  InsertSeparator(&sdk, n);
  InsertCheckBox(&sdk, n, "Insert resolution info", 0);
}

// ---- HTML table --------------------------------------------------------------

void WriteHtmlTable(int32_t n) {
  PluginLog(&sdk, n, ("html: writing " + run.Path()).c_str());
  tplgimage* img = FormatImage(miscie);
  if (!img) return;
  if (!IsRgb8(img)) {
    PluginSetError(&sdk, n, "Only 8-bit RGB images can be saved in this format.");
    return;
  }
  const int32_t layout = MiscieOption(n, 0, 2, 1);
  // Item 3 is the meter that HtmlTableOptions adds after its three radio entries; the clamp
  // repeats the meter's range, so a stored value outside it cannot reach the page.
  const int32_t zoom = std::clamp(MiscieOption(n, 3, 0, 1), 1, 32);
  const int32_t w = img->width, h = img->height;
  tmisciecall call;
  if (!FormatOpenFile(run, "wb") || !call.Take(n, int64_t(w) * 4, 0)) {
    // Two failures meet here. Take sets its own error when memory is short, so the file message is
    // set only while the instance's status is still nonzero.
    if (sdk.instance[n]->status) PluginSetError(&sdk, n, "Error creating file.");
    return;
  }
  // The length is bounded by the array, so a name that fills it without a closing zero is not read
  // past its end.
  const std::string name(img->name, strnlen(img->name, sizeof img->name));
  std::string page = "<html>\r\n<head>\r\n<title>" + Escaped(name) +
                     "</title>\r\n</head>\r\n<body bgcolor=#FFFFFF>\r\n\r\n<!--\r\n"
                     " $ Generated with Tobra HTML Export plugin.\r\n " +
                     std::to_string(w) + " x " + std::to_string(h) +
                     " pixels, one table cell each.\r\n-->\r\n\r\n";
  page += layout == 2 ? "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" width=\"100%\" "
                        "height=\"100%\">\r\n"
                      : "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\r\n";
  // The start of a cell is the same for the whole table and is built once, up to the # of its
  // colour. Layout 2 gives no cell size, since its table stretches to the window; layout 3 with a
  // zoom of 4 gives width=4 height=4.
  const std::string cell = layout == 2   ? "<td bgcolor=#"
                           : layout == 3 ? "<td width=" + std::to_string(zoom) +
                                               " height=" + std::to_string(zoom) + " bgcolor=#"
                                         : "<td width=1 height=1 bgcolor=#";
  static const char digits[] = "0123456789ABCDEF";
  bool ok = FormatWriteAll(miscie, page.data(), page.size());
  // The page goes out row by row, so memory holds one table row at a time; a failed write ends the
  // loop and is reported after it.
  for (int32_t y = 0; ok && y < h; ++y) {
    PluginProgress(&sdk, n, y, h - 1);
    sdk.mergedread(run.image, int64_t(y) * w * 4, call.a, int64_t(w) * 4);
    page = "<tr>\r\n";
    for (int32_t x = 0; x < w; ++x) {
      page += cell;
      for (int32_t c = 0; c < 3; ++c) {
        const uint8_t v = call.a[int64_t(x) * 4 + c];
        // High half first, so the byte 167 is written as A7. The pixel's fourth byte is left out.
        page += digits[v >> 4];
        page += digits[v & 15];
      }
      page += "></td>\r\n";
    }
    page += "</tr>\r\n";
    ok = FormatWriteAll(miscie, page.data(), page.size());
  }
  page = "</table>\r\n\r\n</body>\r\n</html>\r\n";
  // The order matters: the closing tags are written only if all rows were, and the file is closed
  // only after them.
  if (!ok || !FormatWriteAll(miscie, page.data(), page.size()) || !FormatCloseFile(run)) {
    PluginSetError(&sdk, n, "Error writing data to file.");
    return;
  }
  img->modified = 0;
}

// The three radio entries take items 0 to 2 and the meter item 3; WriteHtmlTable reads them by
// these numbers.
void HtmlTableOptions(int32_t n) {
  ParamListClear(&sdk, n);
  InsertRadioEx(&sdk, n, "Actual pixels", 1, 1, 1, 0);
  InsertRadioEx(&sdk, n, "Automatic zoom", 2, 1, 1, 0);
  InsertRadioEx(&sdk, n, "Manual zoom", 3, 1, 1, 0);
  InsertMeter(&sdk, n, "Zoom:", 1, 1, 32);
}

// ---- Colour mixer ------------------------------------------------------------

void WriteMixer(int32_t n) {
  PluginLog(&sdk, n, ("mixer: writing " + run.Path()).c_str());
  tplgimage* img = FormatImage(miscie);
  if (!img) return;
  if (img->width != 128 || img->height != 128) {
    PluginSetError(&sdk, n,
                   "Color mixer must have dimensions of 128x128 pixels;Please resample your image "
                   "to fit this size...");
    return;
  }
  if (!IsRgb8(img)) {
    PluginSetError(&sdk, n, "Only 8-bit RGB images can be saved in this format.");
    return;
  }
  // The start-up loader lists a mixer by the name in its header: the
  // file's own name without its ending.
  std::string name = MiscieTargetPath();
  name = name.substr(name.rfind('/') + 1);
  // Only the last ending goes: "warm.reds.mix" gives "warm.reds". Without a dot rfind returns the
  // largest size_t, so the limit of 15 alone applies.
  name = name.substr(0, std::min(name.rfind('.'), size_t(15)));
  uint8_t header[mixerheadersize] = {'M', 'I', 'X', 0};
  PutLE32(header + 4, 128);
  PutLE32(header + 8, 128);
  header[16] = uint8_t(name.size());  // a name of 15 characters at most, its length first
  std::memcpy(header + 17, name.data(), name.size());
  // The finished header is put through the parser before the file is opened, so a header it
  // refuses creates no file.
  std::string check;
  tmisciecall call;
  if (!ParseMixerHeader(std::string_view(reinterpret_cast<const char*>(header), sizeof header),
                        check) ||
      !FormatOpenFile(run, "wb") || !FormatWriteAll(miscie, header, sizeof header)) {
    PluginSetError(&sdk, n, "Error while creating file or writing header.");
    return;
  }
  if (!call.Take(n, 128 * 4, 128 * 3)) return;
  for (int32_t y = 0; y < 128; ++y) {
    // One row is 128 * 4 = 512 bytes in the image and 128 * 3 = 384 in the file; the sides were
    // checked above, so the sizes can be fixed.
    sdk.mergedread(run.image, int64_t(y) * 512, call.a, 512);
    // Copies three colour bytes of every four, dropping the transparency.
    for (int32_t x = 0; x < 128; ++x) std::memcpy(call.b + x * 3, call.a + x * 4, 3);
    if (!FormatWriteAll(miscie, call.b, 384)) {
      PluginSetError(&sdk, n, "Error while writing data to file.");
      return;
    }
  }
  if (!FormatCloseFile(run)) {
    PluginSetError(&sdk, n, "Error while writing data to file.");
    return;
  }
  img->modified = 0;
}

}  // namespace tobra
