#include "formats/formats.h"

#include "formats/jpeg/jpeg.h"
#include "formats/png/png.h"
#include "formats/sunras/sunras.h"
#include "formats/tb/tb.h"
#include "plugins/registry.h"

namespace tobra {

void FormatsInit() {
  AddCompiledModule(1, "jpeg", jpeg_query);
  AddCompiledModule(2, "png", png_query);
  AddCompiledModule(11, "tb", tb_query);
  AddCompiledModule(12, "ras", ras_query);
}

}  // namespace tobra
