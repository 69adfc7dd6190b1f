// colorops: the shared pixel and colour routines.
#pragma once

namespace tobra {}  // namespace tobra
