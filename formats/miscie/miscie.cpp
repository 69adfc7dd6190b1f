/*
 * Gives the module's readers and writers their shared helpers, all working on the one miscie
 * state: option lookup, the target's name, the about box, and a holder that frees two buffers and
 * closes the run's file when it leaves scope.
 */
#include "formats/miscie/miscie.h"

#include <string>

#include "formats/miscie/miscie_common.h"
#include "platform/core/os_files.h"

namespace tobra {

int32_t MiscieOption(int32_t n, int32_t item, int32_t slot, int32_t fallback) {
  const tplginfo* r = miscie.sdk.instance[n];
  if (!r || !r->params || item < 0 || item >= r->paramcount) return fallback;
  const tparameter& p = r->params[item];
  return slot < p.count && p.values ? p.values[slot].i : fallback;
}

std::string MiscieTargetPath() {
  const std::string& name = miscie.run.filename;
  if (!IsTemporaryName(name)) return miscie.run.Path();
  // Cuts the first character and everything from the last ".tobra-" on: ".cat.mix.tobra-7" becomes
  // "cat.mix".
  return miscie.run.folder + "/" + name.substr(1, name.rfind(".tobra-") - 1);
}

tmisciecall::~tmisciecall() {
  miscie.sdk.freemem(reinterpret_cast<void**>(&a));
  miscie.sdk.freemem(reinterpret_cast<void**>(&b));
  FormatCloseFile(miscie.run);
}

bool tmisciecall::Take(int32_t n, int64_t abytes, int64_t bbytes) {
  if (abytes > 0) miscie.sdk.getmem(reinterpret_cast<void**>(&a), abytes);
  if (bbytes > 0) miscie.sdk.getmem(reinterpret_cast<void**>(&b), bbytes);
  // A size of 0 asks for no buffer, so its null pointer is no failure.
  if ((abytes <= 0 || a) && (bbytes <= 0 || b)) return true;
  PluginSetError(&miscie.sdk, n, "Not enough memory.");
  return false;
}

void MisciAbout(int32_t n) {
  // n counts from 1: n = 1 takes the module's first row.
  const tformatrow& row = formatrows[FormatModuleRows(formatmiscie).first + n - 1];
  miscie.sdk.aboutbox((std::string(row.name) + " (" + row.extensions + ")").c_str(),
                      "Tobra format module", "Copyright the Tobra authors", "All rights reserved.",
                      "Library: compiled in, Created: " __DATE__ " " __TIME__);
}

}  // namespace tobra
