// System message boxes and native file dialogs. Boxes serve the moments when
// the toolkit cannot draw; until the toolkit installs msgboxhook they go to
// standard error and the debug log. There are no native file dialogs here.
#pragma once
#include <string>
#include <string_view>

namespace tobra {

enum class tboxkind { info, error, yesno, yesnowarning };

// Set by the toolkit's init procedure to draw the boxes itself. Returns true
// when the user chose Yes (only asked for the yes/no kinds).
extern bool (*msgboxhook)(tboxkind kind, std::string_view caption, std::string_view text);

void ShowInfoBox(std::string_view text);   // caption "Message"
void ShowErrorBox(std::string_view text);  // caption "Error"
// For the debug log's own failure report: the same box, not written to the
// log (which is what failed). Safe to call while the log holds its lock.
void ShowErrorBoxUnlogged(std::string_view text);
// True when the user chose Yes; without the toolkit nobody can answer, so
// the answer is No.
bool AskYesNo(std::string_view caption, std::string_view text);
bool AskYesNoWarning(std::string_view caption, std::string_view text);

// False: the program's own file requester always serves.
bool HasNativeFileDialogs();
// The chosen path; the empty text when there is no dialog or it was cancelled.
std::string NativeOpenDialog(std::string_view title, std::string_view filter,
                             std::string_view folder);
std::string NativeSaveDialog(std::string_view defaultname, std::string_view title,
                             std::string_view filter, std::string_view folder);

// Filter text "name;pattern;name;pattern;" as a block of its items separated
// by zero bytes and ended by two; an item after the last ";" is dropped.
// The block is the text's length + 1 bytes long.
std::string FilterTextToBlock(std::string_view filter);

}  // namespace tobra
