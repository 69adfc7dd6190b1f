#include "system/commandtable.h"

#include <deque>
#include <functional>
#include <string>
#include <unordered_map>

namespace tobra {

const tcommand* runningcommand = nullptr;
void (*commandrunhook)(const tcommand& row, int32_t argument) = nullptr;

namespace {

// The rows keep their own copy of the name (a registering unit may pass
// names it builds); a deque, so a row stays where it is while a running
// command registers more.
struct tcommandrow {
  std::string name;
  tcommand row;
};

std::deque<tcommandrow>& Rows() {
  static std::deque<tcommandrow> rows;
  return rows;
}

// Found by a view of the name: the main loop asks for its per-turn
// commands on every turn, without building a string each time.
struct tnamehash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using tidmap = std::unordered_map<std::string, int32_t, tnamehash, std::equal_to<>>;

tidmap& Ids() {
  static tidmap ids;
  return ids;
}

bool Valid(int32_t id) { return id >= 1 && id <= static_cast<int32_t>(Rows().size()); }

}  // namespace

void RegisterCommands(std::span<const tcommand> rows) {
  for (const tcommand& r : rows) {
    if (r.name == nullptr || *r.name == 0 || r.proc == nullptr) continue;
    auto& ids = Ids();
    if (auto it = ids.find(std::string_view(r.name)); it != ids.end()) {
      tcommandrow& kept = Rows()[static_cast<size_t>(it->second) - 1];
      kept.row = r;
      kept.row.name = kept.name.c_str();
      continue;
    }
    tcommandrow& added = Rows().emplace_back(tcommandrow{r.name, r});
    added.row.name = added.name.c_str();
    ids.emplace(r.name, static_cast<int32_t>(Rows().size()));
  }
}

int32_t CommandId(std::string_view name) {
  const auto& ids = Ids();
  const auto it = ids.find(name);
  return it == ids.end() ? 0 : it->second;
}

const tcommand* CommandById(int32_t id) {
  return Valid(id) ? &Rows()[static_cast<size_t>(id) - 1].row : nullptr;
}

bool CommandReady(int32_t id, int32_t argument) {
  const tcommand* row = CommandById(id);
  return row != nullptr && (row->condition == nullptr || row->condition(argument));
}

bool RunCommandId(int32_t id, int32_t argument) {
  const tcommand* row = CommandById(id);
  if (row == nullptr) return false;
  if (row->condition != nullptr && !row->condition(argument)) return false;
  // A command may open menus that run commands of their own.
  const tcommand* outer = runningcommand;
  runningcommand = row;
  if (commandrunhook != nullptr) commandrunhook(*row, argument);
  row->proc(argument);
  runningcommand = outer;
  return true;
}

bool RunCommand(std::string_view name, int32_t argument) {
  return RunCommandId(CommandId(name), argument);
}

size_t CommandCount() { return Rows().size(); }

}  // namespace tobra
