/*
 * Gives each test of the paged store its own temporary folder, budget and swap file, removes them
 * afterwards, and checks the store's counters against one another.
 */
#include "image/tests/memory_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "image/memory.h"
#include "image/memory_store.h"
#include "platform/core/os_files.h"

namespace tobra::testsupport {

void MemoryStoreFixture::SetUp() {
  // In the build tree's temporary folder, not the system's shared one.
  std::string tmpl = std::string(TOBRA_TEST_HOME) + "/tmp/tobra-memtest-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  // mkdtemp has replaced the X's in place, so tmpl now holds the real path.
  root = tmpl;
  setenv("TMPDIR", root.c_str(), 1);
  setenv("XDG_DATA_HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  MemoryUnitInit();
  // Subclass constructors have run by now, so their budgetmb applies.
  MaxMemoryUse = budgetmb;
  ASSERT_EQ(CreateSwapFile(), 1);
}

void MemoryStoreFixture::TearDown() {
  // The hooks are globals and would otherwise outlive the test.
  memstore::swapfaulthook = nullptr;
  memstore::allocfaulthook = nullptr;
  memoryerrorhook = nullptr;
  ShutdownMemoryEngine();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

void ExpectAccountingAddsUp() {
  const tmemorystats st = GetMemoryStats();
  // Duplicating four resident pages gives 8 pages: 4 resident, 4 shared, with memory in use
  // unchanged.
  EXPECT_EQ(st.resident + st.swappedout + st.untouched + st.shared, st.pages);
  EXPECT_EQ(GetAllocatedMemory(), st.pages * mempagesize);
  EXPECT_EQ(memoryinuse.load(), st.resident * mempagesize);
  EXPECT_EQ(GetSwappedMemory(), st.slots * mempagesize);
  EXPECT_GE(GetSwapFileSize(), (st.swappedout) * mempagesize);
}

}  // namespace tobra::testsupport
