#include "formats/formats.h"

#include "formats/sunras/sunras.h"
#include "formats/tb/tb.h"
#include "plugins/registry.h"

namespace tobra {

void FormatsInit() {
  AddCompiledModule(11, "tb", tb_query);
  AddCompiledModule(12, "ras", ras_query);
}

}  // namespace tobra
