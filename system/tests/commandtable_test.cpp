// The command table: which row a name finds, when a row runs, and which
// row of a name stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/commandtable.h"

namespace tobra {
namespace {

// Checks the command table by registering small rows and running them by name. The recording
// procedures append a letter and their argument to one shared list, so a test can tell which
// procedure ran, with what argument and in what order. The fixture empties that list before each
// test, but it does not unregister rows, so the tests use "test." names and compare counts
// relatively.
std::vector<std::string> ran;

void RecordA(int32_t argument) { ran.push_back("a" + std::to_string(argument)); }
void RecordB(int32_t argument) { ran.push_back("b" + std::to_string(argument)); }
bool Positive(int32_t argument) { return argument > 0; }

// A command that runs another one inside it.
void Outer(int32_t) {
  // Needs the test.positive row registered first; 7 passes its condition, so "a7" is recorded
  // before the line below reads runningcommand.
  RunCommand("test.positive", 7);
  ran.push_back(std::string("outer sees ") + (runningcommand ? runningcommand->name : "nil"));
}

class CommandTable : public ::testing::Test {
 protected:
  void SetUp() override { ran.clear(); }
};

TEST_F(CommandTable, ASecondRowOfANameReplacesTheFirstAndARowWithoutAProcedureIsNotTaken) {
  const tcommand first[] = {{"test.a", RecordB, nullptr}, {"test.b", RecordB, nullptr}};
  RegisterCommands(first);
  // Taken after the first registration, so rows already in the table do not matter.
  const size_t count = CommandCount();
  const tcommand second[] = {{"test.a", RecordA, nullptr},
                             {"test.b", nullptr, nullptr},
                             {"test.none", nullptr, nullptr},
                             {"", RecordA, nullptr},
                             {nullptr, RecordA, nullptr}};
  RegisterCommands(second);
  EXPECT_EQ(CommandCount(), count) << "one row per name; none without a name or a procedure";
  EXPECT_EQ(CommandId("test.none"), 0);
  EXPECT_FALSE(RunCommand("test.none", 1));
  EXPECT_TRUE(RunCommand("test.a", 3));
  EXPECT_TRUE(RunCommand("test.b", -1)) << "a row without a procedure leaves the one there";
  // "a3" shows RecordA took over from RecordB, while "b-1" shows test.b kept its first procedure.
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
  // 0 is what CommandId gives for an unknown name, so it must lead to no row.
  EXPECT_EQ(CommandById(0), nullptr);
  EXPECT_EQ(CommandById(static_cast<int32_t>(CommandCount()) + 1), nullptr);
  // A command run from inside another leaves the outer one running.
  RunCommand("test.outer");
  EXPECT_EQ(ran, (std::vector<std::string>{"a2", "a7", "outer sees test.outer"}));
  EXPECT_EQ(runningcommand, nullptr);
}

// Every run passes the row and its argument to the run hook first.
TEST_F(CommandTable, TheRunHookSeesEveryRowThatRuns) {
  const tcommand rows[] = {{"test.hooked", RecordA, nullptr}, {"test.never", RecordB, Positive}};
  RegisterCommands(rows);
  std::vector<std::string> seen;
  // The hook lambda captures nothing and reaches the local list through this static pointer.
  static std::vector<std::string>* record = nullptr;
  record = &seen;
  commandrunhook = [](const tcommand& row, int32_t argument) {
    record->push_back(std::string(row.name) + "(" + std::to_string(argument) + ")");
  };
  EXPECT_TRUE(RunCommand("test.hooked", 4));
  EXPECT_FALSE(RunCommand("test.never", 0));
  // Cleared before the test returns, because the hook would otherwise write through a pointer to a
  // destroyed list.
  commandrunhook = nullptr;
  EXPECT_EQ(seen, (std::vector<std::string>{"test.hooked(4)"})) << "a row whose condition fails";
  EXPECT_EQ(ran, (std::vector<std::string>{"a4"}));
}

}  // namespace
}  // namespace tobra
