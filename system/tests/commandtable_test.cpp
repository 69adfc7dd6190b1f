// The command table: which row a name finds, when a row runs, and that a
// unit's own row and the stand-in of its name meet in either order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/commandtable.h"

namespace tobra {
namespace {

std::vector<std::string> ran;

void RecordA(int32_t argument) { ran.push_back("a" + std::to_string(argument)); }
void RecordB(int32_t argument) { ran.push_back("b" + std::to_string(argument)); }
bool Positive(int32_t argument) { return argument > 0; }

// A command that runs another one inside it.
void Outer(int32_t) {
  RunCommand("test.positive", 7);
  ran.push_back(std::string("outer sees ") + (runningcommand ? runningcommand->name : "nil"));
}

class CommandTable : public ::testing::Test {
 protected:
  void SetUp() override { ran.clear(); }
};

TEST_F(CommandTable, ABuiltRowAndItsStandInMeetInEitherOrder) {
  // Stand-in first, then the unit's row; and the other way round.
  const tcommand standinfirst[] = {{"test.a", nullptr, nullptr, cmdstandin}};
  const tcommand builtfirst[] = {{"test.b", RecordB, nullptr}};
  RegisterCommands(standinfirst);
  EXPECT_FALSE(CommandBuilt(CommandId("test.a")));
  const tcommand a[] = {{"test.a", RecordA, nullptr}};
  RegisterCommands(a);
  RegisterCommands(builtfirst);
  const tcommand standinlater[] = {{"test.b", nullptr, nullptr, cmdstandin}};
  RegisterCommands(standinlater);
  for (const char* name : {"test.a", "test.b"}) {
    EXPECT_NE(CommandId(name), 0) << name;
    EXPECT_TRUE(CommandBuilt(CommandId(name))) << name;
  }
  const size_t count = CommandCount();
  RegisterCommands(a);
  EXPECT_EQ(CommandCount(), count) << "one row per name";
  EXPECT_TRUE(RunCommand("test.a", 3));
  EXPECT_TRUE(RunCommand("test.b", -1));
  EXPECT_EQ(ran, (std::vector<std::string>{"a3", "b-1"}));
}

TEST_F(CommandTable, ARowRunsOnlyWhenItsConditionHolds) {
  const tcommand rows[] = {{"test.positive", RecordA, Positive}, {"test.outer", Outer, nullptr}};
  RegisterCommands(rows);
  const int32_t id = CommandId("test.positive");
  EXPECT_FALSE(CommandReady(id, 0));
  EXPECT_FALSE(RunCommand("test.positive", 0));
  EXPECT_TRUE(CommandReady(id, 2));
  EXPECT_TRUE(RunCommand("test.positive", 2));
  EXPECT_FALSE(RunCommand("test.no such command", 1));
  EXPECT_EQ(CommandId(""), 0);
  EXPECT_EQ(CommandById(0), nullptr);
  EXPECT_EQ(CommandById(static_cast<int32_t>(CommandCount()) + 1), nullptr);
  // A command run from inside another leaves the outer one running.
  RunCommand("test.outer");
  EXPECT_EQ(ran, (std::vector<std::string>{"a2", "a7", "outer sees test.outer"}));
  EXPECT_EQ(runningcommand, nullptr);
}

TEST_F(CommandTable, AStandInRunsItsLoggingProcedureAndIsNotReady) {
  const tcommand rows[] = {{"test.standin", nullptr, nullptr, cmdstandin},
                           {"test.quiet", nullptr, nullptr, cmdstandin | cmdquiet}};
  RegisterCommands(rows);
  std::vector<std::string> seen;
  static std::vector<std::string>* record = nullptr;
  record = &seen;
  commandrunhook = [](const tcommand& row, int32_t argument) {
    record->push_back(std::string(row.name) + "(" + std::to_string(argument) + ")");
  };
  EXPECT_TRUE(RunCommand("test.standin", 4));
  EXPECT_TRUE(RunCommand("test.quiet"));
  commandrunhook = nullptr;
  EXPECT_EQ(seen, (std::vector<std::string>{"test.standin(4)", "test.quiet(0)"}));
  EXPECT_FALSE(CommandReady(CommandId("test.standin"), 0)) << "a menu shows it disabled";
}

}  // namespace
}  // namespace tobra
