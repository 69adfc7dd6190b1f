// The message box modules show their own texts in: a heading in the bold
// interface font, an empty line, then four lines.
#pragma once
#include <string>

namespace tobra {

// Each text is cut to 255 characters; ";" in a line breaks it further.
std::string ModuleMessageText(const std::string& heading, const std::string& line1,
                              const std::string& line2, const std::string& line3,
                              const std::string& line4);
// Shows the text in the non-modal Information box.
void ModuleMessageBox(const std::string& heading, const std::string& line1,
                      const std::string& line2, const std::string& line3, const std::string& line4);

}  // namespace tobra
