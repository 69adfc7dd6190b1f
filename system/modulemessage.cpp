/*
 * Joins a heading and four lines into one string of font codes and semicolon breaks, which is then
 * handed to message() as the box text.
 */
#include "system/modulemessage.h"

#include "system/tob_sys.h"

namespace tobra {

std::string ModuleMessageText(const std::string& heading, const std::string& line1,
                              const std::string& line2, const std::string& line3,
                              const std::string& line4) {
  auto cut = [](const std::string& s) { return s.substr(0, 255); };
  // An empty line keeps its semicolon, so the texts after it stay in their rows.
  return "!\x07" + cut(heading) + "\x06;;" + cut(line1) + ";" + cut(line2) + ";" + cut(line3) +
         ";" + cut(line4);
}

void ModuleMessageBox(const std::string& heading, const std::string& line1,
                      const std::string& line2, const std::string& line3,
                      const std::string& line4) {
  message(ModuleMessageText(heading, line1, line2, line3, line4));
}

}  // namespace tobra
