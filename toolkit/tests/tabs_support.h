// Where a window's tab headers lie, as the dispatcher lays them out: from
// two pixels into the client area, each caption's width in the tab font
// and ten pixels more, one after the other.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen/caspeno_font.h"

namespace tobra {

// The client x of tab n's (1-based) left edge among the captions.
inline int32_t TabHeaderX(const std::vector<std::string>& captions, int32_t n) {
  int32_t x = 2;
  const int32_t font = currentfont;
  currentfont = 7;
  for (int32_t i = 1; i < n && size_t(i) <= captions.size(); ++i)
    x += TextWidth(captions[size_t(i - 1)]) + 10;
  currentfont = font;
  return x;
}

}  // namespace tobra
