/*
 * Keeps applied commands as a procedure, an argument and copied parameter blocks, so that the
 * newest can be run again on an image. The entries lie packed in a fixed array with the newest at
 * repeatcount - 1. A command pushes its entry first and then adds its blocks, since
 * AddRepeatParameter appends to whichever entry is newest.
 */
#include "system/repeatstack.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "image/image.h"
#include "system/commandtable.h"
#include "platform/core/os_text.h"

namespace tobra {

trepeatstack repeatentries[repeatstacksize];
int32_t repeatcount = 0;

namespace {

constexpr size_t repeatnamemax = 31;
bool repeating = false;

// The pushed argument is the command's id, and the image is handed on as that command's own
// argument; the blocks are not used.
void RunRepeatedCommand(int32_t image, int32_t command, const trparameterlist&) {
  RunCommandId(command, image);
}

bool CanRepeat(int32_t image) {
  return repeatcount > 0 && image >= 1 && image <= maximages && images[image].inuse;
}

void RepeatRow(int32_t image) { RepeatLastAction(image); }

const tcommand repeatcommands[] = {
    {"RepeatLastAction", RepeatRow, CanRepeat},
};

}  // namespace

void PushRepeatEntry(trepeatproc procedure, int32_t argument, std::string_view name) {
  if (repeating || !procedure) return;
  if (repeatcount == repeatstacksize) {
    // With 32 entries, 1 to 31 move down to 0 to 30 and the count stays 32, which leaves slot 31
    // for the new one.
    std::move(repeatentries + 1, repeatentries + repeatstacksize, repeatentries);
  } else {
    ++repeatcount;
  }
  trepeatstack& e = repeatentries[repeatcount - 1];
  // Blocks are appended later, so the slot must start without any from its former entry.
  e = trepeatstack{};
  e.procedure = procedure;
  e.argument = argument;
  e.name = std::string(name.substr(0, repeatnamemax));
}

void PushRepeatCommand(std::string_view command, std::string_view name) {
  if (const int32_t id = CommandId(command)) PushRepeatEntry(RunRepeatedCommand, id, name);
}

bool AddRepeatParameter(const void* source, int32_t size) {
  if (repeatcount == 0 || size < 0 || (size > 0 && !source)) return false;
  trepeatstack& e = repeatentries[repeatcount - 1];
  const auto* bytes = static_cast<const uint8_t*>(source);
  // A size of 0 still adds a block, an empty one, so the positions of later blocks hold.
  e.parameters.push_back(trparameter{std::vector<uint8_t>(bytes, bytes + size)});
  e.parametercount = int32_t(e.parameters.size());
  return true;
}

const trepeatstack* NewestRepeatEntry() {
  return repeatcount > 0 ? &repeatentries[repeatcount - 1] : nullptr;
}

std::string RepeatCaption() {
  std::string caption(TranslateMessage("Repeat"));
  if (const trepeatstack* e = NewestRepeatEntry()) caption += " " + e->name;
  return caption;
}

bool RepeatLastAction(int32_t image) {
  if (!CanRepeat(image)) return false;
  // The entry runs from a copy: the procedure may push or clear.
  const trepeatstack entry = repeatentries[repeatcount - 1];
  repeating = true;
  entry.procedure(image, entry.argument, entry.parameters);
  repeating = false;
  return true;
}

void ClearRepeatStack() {
  for (trepeatstack& e : repeatentries) e = trepeatstack{};
  repeatcount = 0;
}

void RepeatStackInit() { RegisterCommands(repeatcommands); }

}  // namespace tobra
