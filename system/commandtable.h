// The command table: every named command of the program in one table, so
// that menus, keys, the main loop and tool-bar buttons reach a command by
// its name or id rather than each holding its own call. A row is the
// command's name, its procedure (which takes the caller's argument) and
// the condition under which it is enabled. Each library registers the rows
// of the commands it implements from its init procedure.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tobra {

using tcommandproc = void (*)(int32_t argument);
// Given the argument the command would run with (an image for the image
// commands).
using tcommandcondition = bool (*)(int32_t argument);

struct tcommand {
  const char* name;
  tcommandproc proc;
  tcommandcondition condition;  // nil: always enabled
};

// Registers the rows. A second row of one name replaces the first (a test's
// recorder in place of a dialog); a row without a name or a procedure is
// not taken, so every row of the table runs something.
void RegisterCommands(std::span<const tcommand> rows);
// The id of a name (1-based), 0 when no row has it.
int32_t CommandId(std::string_view name);
// The row of an id; nil outside the table.
const tcommand* CommandById(int32_t id);
// The id names a row and its condition holds for the argument: what a menu
// item shows as enabled.
bool CommandReady(int32_t id, int32_t argument);
// Runs the command: false when the name has no row or its condition does
// not hold.
bool RunCommand(std::string_view name, int32_t argument = 0);
bool RunCommandId(int32_t id, int32_t argument);

// The row whose procedure runs now (nil between commands).
extern const tcommand* runningcommand;
// Called with each row that runs, before its procedure; nil: none (tests
// record the runs).
extern void (*commandrunhook)(const tcommand& row, int32_t argument);

// The number of rows; ids run from 1 to it.
size_t CommandCount();

}  // namespace tobra
