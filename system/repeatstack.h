// repeatstack: the last 32 applied commands with what is needed to apply
// them again. The Edit menu's Repeat shows the newest one's name and runs it
// on the active image.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tobra {

// A copied parameter block of an entry.
struct trparameter {
  std::vector<uint8_t> block;
};
using trparameterlist = std::vector<trparameter>;

// Runs the command again on an image, with the argument and the blocks it
// was pushed with.
using trepeatproc = void (*)(int32_t image, int32_t argument, const trparameterlist& parameters);

struct trepeatstack {
  trepeatproc procedure = nullptr;
  int32_t argument = 0;
  int32_t parametercount = 0;
  std::string name;  // the undo-style name, at most 31 bytes
  trparameterlist parameters;
};

inline constexpr int32_t repeatstacksize = 32;
// Slots 0..repeatcount-1, slot 0 the oldest.
extern trepeatstack repeatentries[repeatstacksize];
extern int32_t repeatcount;

// Called by a command after it has been applied. A full stack drops its
// oldest entry. Pushes made while Repeat runs an entry are ignored: the
// entry is already the newest.
void PushRepeatEntry(trepeatproc procedure, int32_t argument, std::string_view name);
// A command of the command table as the entry: Repeat runs it with the
// image as its argument.
void PushRepeatCommand(std::string_view command, std::string_view name);
// Copies size bytes into a new parameter block of the newest entry; false
// (nothing added) without an entry or with a negative size.
bool AddRepeatParameter(const void* source, int32_t size);
// The newest entry, nil when the stack is empty.
const trepeatstack* NewestRepeatEntry();
// "Repeat", or "Repeat" and the newest entry's name.
std::string RepeatCaption();
// Runs the newest entry on the image; false when there is none.
bool RepeatLastAction(int32_t image);
void ClearRepeatStack();

// Registers "RepeatLastAction" (argument: the image).
void RepeatStackInit();

}  // namespace tobra
