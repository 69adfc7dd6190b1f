// A fixed brush table for the picker and panel tests, so their pictures do
// not change with the shipped brush library.
#pragma once

namespace tobra {

// Sixteen editable round brushes, sizes 1 to 100, after what is in the table.
void AddRoundTestBrushes();

}  // namespace tobra
