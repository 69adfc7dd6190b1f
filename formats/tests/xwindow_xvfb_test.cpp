// A dump of the X server's own screen (x11-apps' xwd) opens as netpbm's
// xwdtopnm reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/tests/format_support.h"
#include "formats/tests/module_support.h"
#include "image/image.h"
#include "image/records.h"
#include "plugins/registry.h"

namespace tobra {
namespace {

class XWindowDumpXvfbTest : public testing::FormatModuleFixture {
 protected:
  XWindowDumpXvfbTest() : FormatModuleFixture("screen.xwd") {}
};

TEST_F(XWindowDumpXvfbTest, TheRootWindowsDumpOpensAsNetpbmReadsIt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  ASSERT_TRUE(Peer("xwd -root -silent > %s/screen.xwd"));
  ExpectOpensAsPeerReads(
      "screen.xwd", "xwdtopnm %s/screen.xwd | pamdepth 255 | ppmtoppm > %s/ref.ppm", "root window");
}

}  // namespace
}  // namespace tobra
