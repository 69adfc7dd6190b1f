// The command tests run over every pixel layout: each as the colour mode and
// channel size that images are made with.
#pragma once
#include <cstdint>

namespace tobra::testsupport {

struct tmodecase {
  int32_t mode, chsize;
};
inline constexpr tmodecase modes[] = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2},
                                      {2, 2}, {3, 2}, {4, 2}, {5, 4}};

}  // namespace tobra::testsupport
