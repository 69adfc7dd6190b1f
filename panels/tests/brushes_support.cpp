/*
 * Appends sixteen round brushes with fixed size, hardness and spacing to the global BrushTable
 * without clearing it; spacing is a fifth of the size rounded down, so size 19 gets 3.
 */
#include "panels/tests/brushes_support.h"

#include <cstdint>
#include <string>

#include "tools/brushes.h"

namespace tobra {

void AddRoundTestBrushes() {
  struct {
    int32_t size, hardness;
  } const rounds[] = {{1, 255},  {3, 255},  {5, 255}, {9, 255}, {13, 255}, {19, 255},
                      {27, 255}, {35, 255}, {5, 180}, {9, 150}, {13, 120}, {19, 100},
                      {27, 80},  {45, 60},  {65, 40}, {100, 0}};
  for (const auto& r : rounds) {
    tbrush b;
    b.size = r.size;
    b.hardness = r.hardness;
    b.spacing = r.size < 5 ? 0 : r.size / 5;
    b.name = "Round " + std::to_string(r.size);
    BrushTable.push_back(std::move(b));
  }
}

}  // namespace tobra
