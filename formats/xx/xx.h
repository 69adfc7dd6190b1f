// The X Window and Netpbm format module (xx): nine descriptors, each a row
// of its own in formats/formats.cpp, served by the procedures below.
#pragma once
#include <cstdint>

#include "formats/formatmodule.h"

namespace tobra {

// Portable bitmap, pixmap and graymap (P1 to P6, plain or gzip).
void ReadPbm(int32_t n);
void WritePbm(int32_t n);
void ReadPpm(int32_t n);
void WritePpm(int32_t n);
void WritePgm(int32_t n);
void PgmOptions(int32_t n);
// Any Netpbm file of m's run into m's run image through m's SDK state and
// record n: what another module that receives a Netpbm picture calls.
void ReadNetpbmInto(tformatstate& m, int32_t n);

// X bitmap and X pixmap (plain or gzip).
void ReadXbm(int32_t n);
void WriteXbm(int32_t n);
void ReadXpm(int32_t n);
void WriteXpm(int32_t n);

// X window dump (read), SDL cursor (write) and X cursor files.
void ReadXwd(int32_t n);
void WriteSdlCursor(int32_t n);
void ReadXcur(int32_t n);
void WriteXcur(int32_t n);

// Encapsulated PostScript (write).
void WriteEps(int32_t n);

void XxAbout(int32_t n);

}  // namespace tobra
