// The cells of the tables are compiled in (caspeno_tables_data.cpp, written
// at build time by platform/core/gen from the recipes in
// caspeno_tables_build.cpp): start-up computes none of them.
#include "platform/core/caspeno_tables.h"

namespace tobra {

void InitBlendTables() {}

void PrecalcMulTables() {}

}  // namespace tobra
