// The transparency grid from the configuration: ImageBackground (the style)
// and ImageBackgroundColor1/2 (the custom colours) made into the
// compositor's grid rows of every layout, at start-up and whenever the
// preferences apply a change.
#pragma once

namespace tobra {

// Takes the style and the low 8 bits of each colour component and rebuilds
// the grid; a style outside 1..4 leaves the rows as they were.
void BuildTransparencyGrids();

}  // namespace tobra
