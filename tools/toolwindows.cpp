/*
 * Gives the header's extern numbers their one definition, starting at 0.
 */
#include "tools/toolwindows.h"

namespace tobra {

int32_t InfoBarWindowId = 0;
int32_t ToolWindowId = 0;
int32_t ToolCursor = 0;

}  // namespace tobra
