/*
 * Carries text between the program and the system clipboard and writes shortcut files. Both
 * clipboard directions pass through BoundedUtf8, so neither side receives malformed or overlong
 * text. CreateShellLink uses the same function on the icon's path before placing it in the
 * shortcut.
 */
#include "app/system_clipboard.h"

#include <algorithm>

#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_utf8.h"
#include "platform/screen/os_shell.h"
#include "toolkit/fieldedit.h"

namespace tobra {

std::string BoundedUtf8(const std::string& text) {
  std::string out;
  out.reserve(std::min(text.size(), clipboardtextmax));
  std::string_view rest(text);
  while (!rest.empty()) {
    int32_t length = 0;
    const uint32_t c = Utf8DecodeChar(rest, length);
    // A character of no length would leave rest unchanged and the loop without end.
    if (length < 1) break;
    // The text ends at its first zero byte, as the clipboard's does.
    if (c == 0) break;
    // A replacement can be longer than the malformed bytes it stands for, so the limit is checked
    // against part and not against length.
    const std::string part = c == utf8replacementchar ? Utf8Encode(utf8replacementchar)
                                                      : std::string(rest.substr(0, size_t(length)));
    if (out.size() + part.size() > clipboardtextmax) break;
    out += part;
    rest.remove_prefix(size_t(length));
  }
  return out;
}

void ClipboardSet(const std::string& text) {
  const std::string clean = BoundedUtf8(text);
  // The text itself may be private: its length only.
  debuglog("ClipboardSet: " + std::to_string(clean.size()) + " bytes");
  PutClipboardText(clean);
}

std::string ClipboardGet() {
  std::string text;
  if (!GetClipboardText(text)) return "";
  text = BoundedUtf8(text);
  debuglog("Clipboard: " + std::to_string(text.size()) + " bytes");
  return text;
}

uint32_t CreateShellLink(const std::string& linkfile, const std::string& target,
                         const std::string& arguments, const std::string& description,
                         const std::string& iconfile, int32_t) {
  if (linkfile.empty() || target.empty()) return shelllinkfailed;
  std::string text = ShortcutText(target, arguments, description);
  if (!iconfile.empty()) {
    // The icon named for the link takes the place of the target's.
    const size_t at = text.find("\nIcon=");
    std::string icon = BoundedUtf8(iconfile);
    // A line break in the path would end the Icon line early and turn the remainder into a line of
    // its own.
    std::replace_if(
        icon.begin(), icon.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    const std::string line = "\nIcon=" + icon;
    if (at == std::string::npos) {
      text.insert(text.find('\n'), line);
    } else {
      // The search starts after the line break that opens the match. With no further break, Icon
      // is the last line and is replaced through to the end.
      const size_t end = text.find('\n', at + 1);
      text.replace(at, end == std::string::npos ? std::string::npos : end - at, line);
    }
  }
  return WriteFileReplacing(linkfile, text) ? 0 : shelllinkfailed;
}

}  // namespace tobra
