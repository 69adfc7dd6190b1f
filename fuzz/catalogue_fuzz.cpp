// Feeds bytes to the .mo parser; every accepted pair is then looked up.
#include <cstdint>
#include <string>

#include "system/translate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  tmessagecatalogue catalogue;
  std::string error;
  if (!ParseMessageCatalogue(data, size, catalogue, error)) return 0;
  messagecatalogue = std::move(catalogue);
  for (const auto& [original, translation] : messagecatalogue)
    if (TranslateText(original) != translation) __builtin_trap();
  messagecatalogue.clear();
  return 0;
}
