// The effect preview's pan: a drag moves the centre against the pointer
// and never leaves the layer's rectangle.
#include "tools/previewpan.h"

#include <gtest/gtest.h>

#include "image/image.h"
#include "image/tests/document_support.h"
#include "platform/screen/os_events.h"
#include "toolkit/tests/interaction_support.h"

namespace tobra {
namespace {

class PreviewPan : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    Script({});
  }
  void Drag(std::vector<tstep> steps) {
    Script(steps);
    processmessages(), processmessages();
    PreviewPanDrag(0, 0);
    EXPECT_FALSE(ScriptOverran());
  }
};

TEST_F(PreviewPan, TheCentreMovesAgainstThePointerWithinTheLayer) {
  const int32_t id = OpenPatternImage(40, 30, 0);
  StartPreviewPan(id, 1, images[id].window);
  EXPECT_EQ(previewpan.centrex, 20);
  EXPECT_EQ(previewpan.centrey, 15);
  EXPECT_EQ(previewpan.maxx, 39);
  // Right and down by (10, 4): the preview shows what lies left and above.
  Drag({Move(300, 300), Down(300, 300), Move(305, 302), Move(310, 304), Up(310, 304)});
  EXPECT_EQ(previewpan.centrex, 10);
  EXPECT_EQ(previewpan.centrey, 11);
  // Far left and up: kept at the layer's far corner.
  Drag({Move(300, 300), Down(300, 300), Move(100, 200), Up(100, 200)});
  EXPECT_EQ(previewpan.centrex, 39);
  EXPECT_EQ(previewpan.centrey, 29);
  Drag({Move(100, 100), Down(100, 100), Move(900, 700), Up(900, 700)});
  EXPECT_EQ(previewpan.centrex, 0);
  EXPECT_EQ(previewpan.centrey, 0);
  // A press without a move changes nothing.
  Drag({Move(50, 50), Down(50, 50), Up(50, 50)});
  EXPECT_EQ(previewpan.centrex, 0);
}

}  // namespace
}  // namespace tobra
