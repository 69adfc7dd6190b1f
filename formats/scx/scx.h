// The ColoRIX module (scx): uncompressed 256-colour pictures, read into one
// RGB layer; it does not write them.
#pragma once
#include <cstdint>

namespace tobra {

// The procedures of its row (formats/formatmodule.h).
void ReadScx(int32_t n);
void ScxAbout(int32_t n);

}  // namespace tobra
