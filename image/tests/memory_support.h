// Shared test set-up of the paged store: a private TMPDIR and a fresh store.
#pragma once
#include <gtest/gtest.h>

#include <string>

namespace tobra::testsupport {

class MemoryStoreFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string root;
  int budgetmb = 64;
};

// Every page is resident, swapped out or never created, and the store's
// counters agree with the page tables.
void ExpectAccountingAddsUp();

}  // namespace tobra::testsupport
