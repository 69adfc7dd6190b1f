// Feeds bytes to the SVG path import as a file's text: the d attributes of
// its path elements, their path data, and the fit into an image. Every
// point fitted lies in the image, so the path can be drawn and stroked.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "panels/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<tpathshape> shapes;
  for (const std::string& d : SvgPathAttributes(text)) ParseSvgPathData(d, shapes);
  constexpr int32_t width = 640, height = 480;
  FitShapesToImage(shapes, width, height);
  for (const tpathshape& s : shapes)
    for (const tanchor& p : s) {
      const float* v = &p.startx;
      for (int32_t i = 0; i < 8; i += 2)
        if (!(v[i] >= -1 && v[i] <= width + 1 && v[i + 1] >= -1 && v[i + 1] <= height + 1))
          std::abort();
    }
  return 0;
}
