#include "platform/core/os_msgbox.h"

#include <cstdio>
#include <string>

#include "platform/core/os_log.h"

namespace tobra {

bool (*msgboxhook)(tboxkind kind, std::string_view caption, std::string_view text) = nullptr;

namespace {

// Set while a box is being shown on this thread: the log may report its own
// failure through a box, and that box must not write to the log again.
thread_local bool insidebox = false;

const char* CaptionOf(tboxkind kind) { return kind == tboxkind::error ? "Error" : "Message"; }

bool ShowBox(tboxkind kind, std::string_view caption, std::string_view text, bool tolog) {
  const bool nested = insidebox;
  insidebox = true;
  if (tolog && !nested) {
    std::string line = "MessageBox(";
    line.append(caption);
    line += "): ";
    line.append(text);
    debuglog(line);
  }
  bool yes = false;
  if (msgboxhook) {
    yes = msgboxhook(kind, caption, text);
  } else {
    // Nobody can answer a question on standard error: yes/no boxes say No,
    // the answer that changes nothing.
    std::string out(caption);
    out += ": ";
    out.append(text);
    if (kind == tboxkind::yesno || kind == tboxkind::yesnowarning) {
      out += " [answered No: no dialog can be shown]";
    }
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
  }
  insidebox = nested;
  return (kind == tboxkind::yesno || kind == tboxkind::yesnowarning) && yes;
}

}  // namespace

void ShowInfoBox(std::string_view text) {
  ShowBox(tboxkind::info, CaptionOf(tboxkind::info), text, true);
}

void ShowErrorBox(std::string_view text) {
  ShowBox(tboxkind::error, CaptionOf(tboxkind::error), text, true);
}

void ShowErrorBoxUnlogged(std::string_view text) {
  ShowBox(tboxkind::error, CaptionOf(tboxkind::error), text, false);
}

bool AskYesNo(std::string_view caption, std::string_view text) {
  return ShowBox(tboxkind::yesno, caption, text, true);
}

bool AskYesNoWarning(std::string_view caption, std::string_view text) {
  return ShowBox(tboxkind::yesnowarning, caption, text, true);
}

bool HasNativeFileDialogs() { return false; }

std::string NativeOpenDialog(std::string_view, std::string_view, std::string_view) {
  return std::string();
}

std::string NativeSaveDialog(std::string_view, std::string_view, std::string_view,
                             std::string_view) {
  return std::string();
}

std::string FilterTextToBlock(std::string_view filter) {
  std::string block(filter.size() + 1, '\0');
  std::size_t at = 0;
  for (;;) {
    const std::size_t semi = filter.find(';');
    if (semi == std::string_view::npos) break;
    block.replace(at, semi, filter.substr(0, semi));
    at += semi + 1;
    filter.remove_prefix(semi + 1);
  }
  return block;
}

}  // namespace tobra
