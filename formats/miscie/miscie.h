// The module of small formats (miscie): raw pixel data and HTML table
// pages (write), icons and cursors (read and write), animated cursors,
// the program's colour mixers (write), IFF interleaved bitmaps (read) and
// the icons inside Windows executables and icon libraries (read).
#pragma once
#include <cstdint>

namespace tobra {

// The procedures of its rows (formats/formatmodule.h), one per descriptor.
void WriteRawData(int32_t n);
void RawDataOptions(int32_t n);
void WriteHtmlTable(int32_t n);
void HtmlTableOptions(int32_t n);
void ReadIcon(int32_t n);
void WriteIcon(int32_t n);
void IconOptions(int32_t n);
void WriteCursor(int32_t n);
void CursorOptions(int32_t n);
void ReadAnimatedCursor(int32_t n);
void WriteAnimatedCursor(int32_t n);
void WriteMixer(int32_t n);
void ReadIff(int32_t n);
void ReadIconLibrary(int32_t n);
void MisciAbout(int32_t n);

}  // namespace tobra
