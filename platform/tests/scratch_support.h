// Scratch folders for tests: made fresh under $TMPDIR and removed, with all
// they hold, when the test program ends, so runs leave nothing behind.
#pragma once
#include <string>

namespace tobra::testsupport {

// A new folder "<TMPDIR or /tmp>/<prefix>-XXXXXX" (mode 0700); the empty
// text when none could be made.
std::string MakeScratchFolder(const std::string& prefix);

}  // namespace tobra::testsupport
