// The format modules compiled into the program.
#pragma once

namespace tobra {

// Adds every format module to the registry's list of compiled-in modules,
// in its place of the registration order. Runs before add_static.
void FormatsInit();

}  // namespace tobra
