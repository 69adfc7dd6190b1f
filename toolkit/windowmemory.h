// A window's remembered geometry, kept in the configuration between runs.
#pragma once
#include <cstdint>

namespace tobra {

// The client rectangle (inclusive), open and collapsed flags and its
// workspace (0 every workspace). window is the window's index while it is
// open (0 closed): the window's open procedure sets it, saving reads the
// live rectangle through it.
struct twindowmemory {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int32_t open = 0;
  int32_t collapsed = 0;
  int32_t workspace = 1;
  int32_t window = 0;
};

}  // namespace tobra
