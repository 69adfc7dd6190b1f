// Caspeno, the toolkit's graphics core on SDL 1.2.
#pragma once

namespace tobra {}  // namespace tobra
