// The per-depth drawing routines behind the pixel, line and image slots of
// the routine table: one set per pixel width (1, 2 or 4 bytes).
#pragma once
#include <cstdint>

namespace tobra {

// Installs the set for 1-, 2- or 4-byte pixels into the table's pixel, line
// and image slots (called by SetDrawRoutines).
void InstallDepthRoutines(int32_t pixelbytes);

}  // namespace tobra
