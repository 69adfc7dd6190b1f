// Encapsulated PostScript of language level 1: the merged picture as one
// colorimage fed from hexadecimal text.
#include <cstring>
#include <string>
#include <vector>

#include "formats/xx/xx.h"
#include "formats/xx/xxfile.h"

namespace tobra {

void WriteEps(int32_t n) {
  tplgsdk& sdk = xxmodule.sdk;
  tformatrun& run = xxmodule.run;
  tplgimage* img = FormatImage(xxmodule);
  if (!img) return;
  const int32_t components = img->colormode == colormodegrey   ? 1
                             : img->colormode == colormodecmyk ? 4
                                                               : 3;
  const int32_t width = img->width, height = img->height, size = img->pixelsize;
  const std::string w = std::to_string(width), h = std::to_string(height),
                    c = std::to_string(components);
  // A control byte in the title would end the comment and start code.
  std::string title;
  for (const char* p = img->name; *p; ++p) title += uint8_t(*p) < 32 || *p == 127 ? ' ' : *p;
  const char* const end = "\r\n";
  std::string text;
  for (const std::string& line :
       {std::string("%!PS-Adobe-3.0 EPSF-3.0"),
        std::string("%%Creator: Tobra 1.0 Beta7 for Windows/x86"),
        "%%Title: " + title,
        std::string("%%CreationDate: Today"),
        std::string("%%DocumentData: Clean7Bit"),
        std::string("%%Origin: 0 0"),
        "%%BoundingBox: 0 0 " + w + " " + h,
        std::string("%%LanguageLevel: 1"),
        std::string("%%Pages: (atend)"),
        std::string("%%EndComments"),
        std::string("%%BeginSetup"),
        std::string("%%EndSetup"),
        std::string("%%Page: 1 1"),
        std::string("gsave"),
        std::string("100 dict begin"),
        w + ".000000 " + h + ".000000 scale",
        "%ImageData: " + w + " " + h + " 8 " + c + " 0 1 2 \"false " + c + " colorimage\"",
        std::string("/line 3200 string def"),
        w + " " + h + " 8",
        "[" + w + " 0 0 -" + h + " 0 " + h + "]",
        std::string("{currentfile line readhexstring pop} bind"),
        "false " + c + " colorimage"})
    text += line + end;
  if (!FormatOpenFile(run, "wb") || !XxWriteText(text)) {
    FormatCloseFile(run);
    PluginSetError(&sdk, n, "Error while creating file, disk may be full.");
    return;
  }
  // Two hexadecimal digits of every byte, looked up whole.
  static const auto pairs = [] {
    std::vector<char> t(512);
    for (int32_t v = 0; v < 256; ++v) {
      t[size_t(v) * 2] = "0123456789abcdef"[v >> 4];
      t[size_t(v) * 2 + 1] = "0123456789abcdef"[v & 15];
    }
    return t;
  }();
  std::vector<uint8_t> merged(size_t(width) * size_t(size));
  // A data line is written as soon as it passes 64 characters, running on
  // over row ends; a row's lines go out together.
  std::string line;
  line.reserve(128);
  const size_t perpixel = size_t(components) * 2;
  // A row's text at most: its digits and a line end after each pixel.
  std::vector<char> rowtext(size_t(width) * (perpixel + 2) + 128);
  bool ok = true;
  for (int32_t y = 0; ok && y < height; ++y) {
    PluginProgress(&sdk, n, y, height - 1);
    sdk.mergedread(run.image, int64_t(y) * width * size, merged.data(), int64_t(width) * size);
    char* d = rowtext.data();
    // The line carried over from the row before opens this row's text.
    std::memcpy(d, line.data(), line.size());
    d += line.size();
    char* linestart = rowtext.data();
    const uint8_t* p = merged.data();
    for (int32_t x = 0; x < width; ++x, p += size) {
      for (int32_t k = 0; k < components; ++k, d += 2) std::memcpy(d, &pairs[size_t(p[k]) * 2], 2);
      if (d - linestart > 64) {
        *d++ = '\r';
        *d++ = '\n';
        linestart = d;
      }
    }
    line.assign(linestart, size_t(d - linestart));
    ok = FormatWriteAll(xxmodule, rowtext.data(), size_t(linestart - rowtext.data()));
  }
  if (!line.empty()) line += end;
  line += "end\r\ngrestore\r\nshowpage\r\n%%Trailer\r\n%%Pages: 1\r\n%%EOF\r\n";
  if (!ok || !XxWriteText(line) || !FormatCloseFile(run)) {
    FormatCloseFile(run);
    PluginSetError(&sdk, n, "Error while creating file, disk may be full.");
    return;
  }
  img->modified = 0;
}

}  // namespace tobra
