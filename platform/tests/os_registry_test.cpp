#include "platform/core/os_registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/tests/screen_support.h"

namespace tobra {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { root = tobra::testsupport::MakePrivateFolder(); }
  std::string Read(int32_t r, const char* key, const char* name) {
    std::string t = "left over";
    RegReadString(r, key, name, t);
    return t;
  }
  std::string root;
};

TEST_F(RegistryTest, WritesReadsAndKeepsTheRules) {
  // An empty text creates the key and no value.
  RegWriteString(regcurrentuser, "Software\\Tobra\\Empty", "Name", "");
  EXPECT_TRUE(RegKeyExists(regcurrentuser, "Software\\Tobra\\Empty"));
  EXPECT_TRUE(RegKeyExists(regcurrentuser, "software\\TOBRA"));  // keys above, any case
  EXPECT_EQ(Read(regcurrentuser, "Software\\Tobra\\Empty", "Name"), "");
  // The default value has the empty name.
  RegWriteString(regclassesroot, ".tb", "", "Tobra32.Image.tb");
  EXPECT_EQ(Read(regclassesroot, ".TB", ""), "Tobra32.Image.tb");
  EXPECT_EQ(Read(regclassesroot, ".tb", "Other"), "");
  // Roots are separate stores.
  EXPECT_EQ(Read(reglocalmachine, ".tb", ""), "");
  EXPECT_FALSE(RegKeyExists(reglocalmachine, ".tb"));
  // A missing key empties the caller's variable.
  EXPECT_EQ(Read(regcurrentuser, "No\\Such\\Key", "x"), "");
  // Texts that need escaping survive the file.
  const std::string odd = "a \"quoted\" \\path\\ [x] ]\nline two\r";
  RegWriteStringStr(regcurrentuser, "Software\\Tobra", "odd", odd);
  EXPECT_EQ(Read(regcurrentuser, "Software\\Tobra", "ODD"), odd);
  // Overwriting keeps one value.
  RegWriteString(regcurrentuser, "Software\\Tobra", "odd", "plain");
  EXPECT_EQ(Read(regcurrentuser, "Software\\Tobra", "odd"), "plain");
  // The store is one private file.
  struct stat st;
  ASSERT_EQ(stat(RegistryFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, LongValuesReadAsEmpty) {
  RegWriteString(regcurrentuser, "K", "v254", std::string(254, 'x'));
  RegWriteString(regcurrentuser, "K", "v255", std::string(255, 'x'));
  RegWriteString(regcurrentuser, "K", "v300", std::string(300, 'x'));
  EXPECT_EQ(Read(regcurrentuser, "K", "v254").size(), 254u);
  EXPECT_EQ(Read(regcurrentuser, "K", "v255"), "");
  EXPECT_EQ(Read(regcurrentuser, "K", "v300"), "");
}

TEST_F(RegistryTest, RemoveOnlyKeysWithoutSubKeys) {
  RegWriteString(regcurrentuser, "A\\B\\C", "n", "1");
  RegWriteString(regcurrentuser, "A\\B-sibling", "n", "2");
  EXPECT_FALSE(RegRemoveKey(regcurrentuser, "A\\B"));
  EXPECT_FALSE(RegRemoveKey(regcurrentuser, "A\\Missing"));
  EXPECT_FALSE(RegRemoveKey(regcurrentuser, ""));
  EXPECT_TRUE(RegRemoveKey(regcurrentuser, "A\\B\\C"));
  EXPECT_FALSE(RegKeyExists(regcurrentuser, "A\\B\\C"));
  EXPECT_TRUE(RegRemoveKey(regcurrentuser, "a\\b"));
  EXPECT_EQ(Read(regcurrentuser, "A\\B-sibling", "n"), "2");
}

TEST_F(RegistryTest, DamagedStoreLinesAreSkipped) {
  {
    std::ofstream f(RegistryFile());
    f << "\"orphan\"=\"no key yet\"\n[3\\Good]\n\"a\"=\"1\"\ngarbage line\n\"b\"=\"unterminated\n"
         "\"c\"\"2\"\n\"d\"=\"4\"\n[3\\Next\n";
  }
  EXPECT_EQ(Read(regcurrentuser, "Good", "a"), "1");
  EXPECT_EQ(Read(regcurrentuser, "Good", "b"), "");
  EXPECT_EQ(Read(regcurrentuser, "Good", "c"), "");
  EXPECT_EQ(Read(regcurrentuser, "Good", "d"), "4");
  // A store that cannot be written changes nothing and reports nothing.
  SetRegistryFileOverride(root + "/no/such/folder/registry.reg");
  RegWriteString(regcurrentuser, "X", "y", "z");
  EXPECT_EQ(Read(regcurrentuser, "X", "y"), "");
}

}  // namespace
}  // namespace tobra
