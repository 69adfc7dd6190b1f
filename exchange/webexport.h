// webexport: the unit init of the web export and the commands the menus,
// the web tools and the main loop run.
#pragma once
#include <cstdint>

namespace tobra {

// The main loop's auto update: due when "Auto update on change" is on, the
// image changed since its optimisation and its window shows the Optimized
// or the Preview view.
bool OptimizeAutoUpdateDue(int32_t image);
void OptimizeAutoUpdate(int32_t image);
// The image shows the web views (the "WebDocument" condition).
bool WebDocument();

void WebExportInit();

}  // namespace tobra
