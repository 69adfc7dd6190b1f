// Feeds bytes to the Photoshop brush import: whatever the file says, every
// brush it adds has a mask of exactly its sides, and the counts it reports
// are the brushes it added.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "system/tob_sys.h"
#include "tools/brushes.h"
#include "tools/brushfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  BrushTable.clear();
  int32_t computed = 0, sampled = 0;
  ImportPhotoshopBrushData(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.abr",
                           computed, sampled);
  messagecount = 0;
  if (computed != 0 || sampled != BrushCount()) std::abort();
  for (const tbrush& b : BrushTable)
    if (b.width < 1 || b.height < 1 || b.mask.size() != size_t(b.width) * b.height) std::abort();
  BrushTable.clear();
  return 0;
}
