// moduleoptions: one read or write call of a format module, at once or,
// for formats with save options, after a dialog built from the module's
// option list.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/sdk/tobra_sdk.h"

namespace tobra {

// Where a dialog's option rows put their controls (window coordinates).
struct toptioncolumns {
  int32_t label;             // right edge of the labels
  int32_t field1, field2;    // edit fields, option lists, colour buttons
  int32_t slider1, slider2;  // a Meter's slider; its number from number1 to field2
  int32_t number1;
  int32_t radio, check;  // radio buttons and check boxes
  int32_t line1, line2;  // separators
  bool menucaptions;     // "#" moves a menu's label left, "@" puts it on a row above
  bool matrix;           // kernel cells: columns and widths
  int32_t matrix3[3], matrix3width, matrix5[5], matrix5width;
};
// Adds the controls of every item of a list from row y, 20 pixels an item
// and the rows a kernel or a menu below its caption takes more; radios of a
// group (the same group value in a row) write into the group's first item.
// Returns the y below the last row.
int32_t AddOptionRows(tplginfo& r, int32_t y, const toptioncolumns& columns);

// Set by callers that save without the user: no options dialog, the
// module's own option values.
extern int32_t unattendedsave;
// Values an unattended save gives the module's options in place of their
// defaults: an item whose caption matches takes the value (a meter's or a
// check box's first value). Callers set them around the save and clear them.
struct tunattendedoption {
  std::string caption;
  int32_t value;
};
extern std::vector<tunattendedoption> unattendedoptions;
// Called once when the call has run (true) or will not run (false: Cancel,
// the close box, or no option list); the save finishes its file there.
extern void (*filterdoneproc)(bool ran);

// Unit start-up: the texts modules and the host queue for the user go to
// the shell's messages.
void ModuleOptionsInit(void (*showmessage)(std::string_view text));

// The texts modules queue from Hold on wait; Release passes them on, or
// drops them when the caller reports the failure in its own words, and
// gives them back either way.
void HoldModuleMessages();
std::vector<std::string> ReleaseModuleMessages(bool drop);

// The descriptor number the next module run calls.
void SetRunnerNumber(int32_t number);

// The caller has reset the host record and filled it (image, folder, file
// name, operation, work rectangle) and set the runner's descriptor number.
// With options 1 the module is asked for its option list first and the
// call continues in RunFilterConfirmed when the dialog is answered.
void runfilter(const std::string& module, const std::string& format, int32_t options);
// OK of the options dialog: the write runs.
void RunFilterConfirmed();
// Cancel and the close box: the dialog closes, nothing is written.
void CloseFilterDialog();

}  // namespace tobra
