// Feeds bytes to the brush library readers: as brush.def lines, as an
// animated brush file and as a Photoshop brush file. Whatever they hold,
// every brush taken has a mask of exactly its sides and numbers within the
// brush editor's ranges.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "system/tob_sys.h"
#include "tools/brushes.h"
#include "tools/brushfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::string_view rest = bytes; !rest.empty();) {
    const size_t end = rest.find('\n');
    tbrush b;
    if (ParseBrushLine(rest.substr(0, end), b) &&
        (b.size < 1 || b.size > brushmaxsize || b.hardness < 0 || b.hardness > 255 ||
         b.distortion < 1 || b.distortion > 100 || b.angle < 0 || b.angle > 359 ||
         b.shape < brushshapecircle || b.shape > brushshaperectangle || b.name.size() > 15))
      std::abort();
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  tbrush animated;
  if (ParseAnimatedBrush(bytes, animated)) {
    const size_t frame = size_t(animated.width) * animated.height * (animated.fullcolor ? 4 : 1);
    if (animated.frames.size() != size_t(animated.framecount) || animated.mask.size() != frame)
      std::abort();
    for (const auto& f : animated.frames)
      if (f.size() != frame) std::abort();
  }
  BrushTable.clear();
  int32_t computed = 0, sampled = 0;
  ImportPhotoshopBrushData(bytes, "fuzz.abr", computed, sampled);
  messagecount = 0;
  if (computed != 0 || sampled != BrushCount()) std::abort();
  for (const tbrush& b : BrushTable)
    if (b.width < 1 || b.height < 1 || b.mask.size() != size_t(b.width) * b.height) std::abort();
  BrushTable.clear();
  return 0;
}
