// The "Texture preview" tool window: one window however often it is
// opened, a collapsed one expanded, and the rectangle it closed with kept
// for the next opening.
#include "panels/texturepreview.h"

#include <gtest/gtest.h>

#include "image/tests/document_support.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"

namespace tobra {
namespace {

class TexturePreview : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    windowmemory[wmTextureWindow] = twindowmemory{};
  }
  void TearDown() override {
    CloseTexturePreview();
    windowmemory[wmTextureWindow] = twindowmemory{};
    DocumentFixture::TearDown();
  }
};

TEST_F(TexturePreview, OneWindowExpandedAgainAndReopenedWhereItWas) {
  open_texture_preview();
  const int32_t window = TextureWindowId;
  ASSERT_NE(window, 0);
  EXPECT_EQ(windows[window].title, "Texture preview");
  EXPECT_EQ(windowmemory[wmTextureWindow].open, 1);
  MinimizeWindow(window);
  ASSERT_NE(windows[window].collapsed, 0);
  open_texture_preview();
  EXPECT_EQ(TextureWindowId, window);
  EXPECT_EQ(windows[window].collapsed, 0);
  CloseTexturePreview();
  EXPECT_EQ(TextureWindowId, 0);
  EXPECT_EQ(windowmemory[wmTextureWindow].open, 0);
  // The stored outer rectangle is where it opens next.
  twindowmemory& m = windowmemory[wmTextureWindow];
  m.x1 = 40, m.y1 = 50, m.x2 = 300, m.y2 = 250;
  open_texture_preview();
  ASSERT_NE(TextureWindowId, 0);
  EXPECT_EQ(windows[TextureWindowId].x1, 40);
  EXPECT_EQ(windows[TextureWindowId].y1, 50);
  EXPECT_EQ(windows[TextureWindowId].x2, 300);
  EXPECT_EQ(windows[TextureWindowId].y2, 250);
}

}  // namespace
}  // namespace tobra
