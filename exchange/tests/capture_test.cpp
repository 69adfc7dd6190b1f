// The screen capture without an X display (the SDL dummy driver): it says
// so before asking anything, and no image or untitled number is taken.
#include <gtest/gtest.h>

#include "exchange/capture.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/tests/document_support.h"
#include "system/tob_sys.h"

namespace tobra {
namespace {

class CaptureHeadless : public testsupport::DocumentFixture {};

TEST_F(CaptureHeadless, WithoutAnXDisplayItSaysSo) {
  CaptureUnitInit();
  QuietMessages = 1;
  messagecount = 0;
  const int32_t counter = untitledcounter;
  int32_t open = 0;
  for (int32_t i = 1; i <= maximages; ++i) open += images[i].inuse ? 1 : 0;
  import_screencapture(1);
  ASSERT_EQ(messagecount, 1);
  EXPECT_EQ(messagequeue[1].text, "!The screen cannot be captured: there is no X display.");
  EXPECT_EQ(untitledcounter, counter);
  for (int32_t i = 1; i <= maximages; ++i) open -= images[i].inuse ? 1 : 0;
  EXPECT_EQ(open, 0) << "no image was made";
  QuietMessages = 0;
  messagecount = 0;
}

}  // namespace
}  // namespace tobra
