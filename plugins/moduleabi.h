// moduleabi: the layout record of a module library, read from the library
// file without loading it (the file is outside input: every offset, size and
// count is checked against the bytes present).
#pragma once
#include <string>
#include <string_view>

#include "plugins/sdk/tobra_sdk.h"

namespace tobra {

enum tmoduleabiresult {
  moduleabifound,    // record holds the library's layout record
  moduleabimissing,  // a library of this system without a layout record
  moduleabidamaged,  // not a library of this system, or a damaged one
};

// Reads the layout record from the bytes of a library file: a 64-bit ELF
// shared object of the host's machine and byte order whose section
// TOBRA_ABI_SECTION holds exactly one record. why says what is wrong when
// the result is not moduleabifound.
[[nodiscard]] tmoduleabiresult ReadModuleAbi(std::string_view file, tplgabi& record,
                                             std::string& why);

}  // namespace tobra
