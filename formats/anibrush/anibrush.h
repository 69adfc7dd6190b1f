// The animated brush module (anibrush): an animation's frames written as a
// brush of the program's own brush folder, in grey or full colour.
#pragma once
#include <cstdint>

namespace tobra {

// The procedures of its row (formats/formatmodule.h).
void WriteAnimatedBrush(int32_t n);
void AnimatedBrushOptions(int32_t n);
void AnimatedBrushAbout(int32_t n);

}  // namespace tobra
