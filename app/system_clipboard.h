// The shell's clipboard text and shell links: plain text to and from the
// system clipboard (UTF-8, through the edit fields' clipboard code), and a
// shortcut file written through the platform's shell services.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

// The most text either way; a longer text is cut at a character boundary.
inline constexpr size_t clipboardtextmax = size_t{16} << 20;
inline constexpr uint32_t shelllinkfailed = 0x80004005u;

// The clipboard holds the text (invalid UTF-8 replaced); the log gets its
// length only.
void ClipboardSet(const std::string& text);
// The clipboard's text, empty when it holds none.
std::string ClipboardGet();
// A .desktop shortcut at the link path running the target with the
// arguments (may be empty), its icon from the icon file when one is given;
// 0 when written, shelllinkfailed when not.
uint32_t CreateShellLink(const std::string& linkfile, const std::string& target,
                         const std::string& arguments, const std::string& description,
                         const std::string& iconfile, int32_t iconindex);
// Clean, bounded UTF-8 (exposed for tests).
std::string BoundedUtf8(const std::string& text);

}  // namespace tobra
