// Blend and conversion tables: the precomputed look-ups through which pixel
// code of every subsystem avoids per-pixel multiplication and division.
// Constant data of the program (computed at build time from the recipes in
// caspeno_tables_build.cpp), so any thread may read them at any time.
#pragma once
#include <cstdint>

namespace tobra {

// 8-bit channel to the 5- and 6-bit fields of 15- and 16-bit screen pixels
// and back: round(31 i / 255), round(63 i / 255), round(255 k / 31),
// round(255 k / 63). The widening tables are rounded, not bit replication.
extern const uint8_t to5bittable[256];
extern const uint8_t to6bittable[256];
extern const uint8_t from5bittable[32];
extern const uint8_t from6bittable[64];

// blendtable[t][blendzero + d] = round((255 - t) * d / 255) for a
// transparency t 0..255 and a signed difference d -255..255: c plus
// blendtable[t][blendzero + s - c] moves c towards s by the opacity of t.
// Rows are odd-symmetric; row 0 is the identity, row 255 all zeros.
constexpr int blendzero = 255;
extern const int32_t blendtable[256][511];

// One cell of transpairtable: a source of transparency ts laid over a
// destination of transparency td mixes as d * destweight + s * sourceweight
// (weights 0..255) and leaves transparency round(td * ts / 255).
struct ttranspair {
  int32_t destweight;
  int32_t sourceweight;
  int32_t transparency;
};
// Indexed [td][ts]. The weights add up to 255 except in [255][255], which is
// (0, 0, 255), and in five cells where they add up to 256, so a table-kind
// mix of 255 over 255 can reach 256 and byte stores must saturate.
extern const ttranspair transpairtable[256][256];

// multable[i][j] = round(i * j / 255); symmetric.
extern const int32_t multable[256][256];
// bytefloattable[i] = i / 255 rounded to the nearest 32-bit float.
extern const float bytefloattable[256];

// The start-up steps that once filled the tables (the bit-width tables,
// blendtable and transpairtable; multable and bytefloattable). The tables
// are now part of the program, so both do nothing; they stay for the
// callers that still run them before using the tables.
void InitBlendTables();
void PrecalcMulTables();

}  // namespace tobra
