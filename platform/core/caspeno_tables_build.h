// The recipes of the blend and conversion tables. The build runs them once
// (platform/core/gen) and compiles their cells into the program, so start-up
// builds nothing; the tables test runs them again and compares every cell.
#pragma once
#include <cstdint>

#include "platform/core/caspeno_tables.h"

namespace tobra {

// Every table of caspeno_tables.h, as the recipes fill them.
struct tbuiltblendtables {
  uint8_t to5bit[256];
  uint8_t to6bit[256];
  uint8_t from5bit[32];
  uint8_t from6bit[64];
  int32_t blend[256][511];
  ttranspair transpair[256][256];
  int32_t mul[256][256];
  float bytefloat[256];
};

// Fills every table of t.
void BuildBlendTables(tbuiltblendtables& t);

}  // namespace tobra
