// The marching ants: the edge map of the selection over the view at each
// zoom, its reuse while the view is unchanged, what drops it, and the dash
// colours on the screen moving with the phase.
#include <gtest/gtest.h>

#include <string>

#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/tests/document_support.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"
#include "toolkit/desktop.h"
#include "tools/canvasclick.h"
#include "tools/selection.h"
#include "tools/selectionhelpers.h"
#include "tools/selectionoutline.h"
#include "tools/selectiontool.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

class Outline : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    ToolSettingsInit();
    ToolsUnitInit();
  }
  void TearDown() override {
    FreeSelectionOutline();
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) EraseHistory(id);
    documentafterdrawhook = nullptr;
    DocumentFixture::TearDown();
  }
  // The map's byte at view point (u, v).
  static uint8_t At(int32_t image, int32_t u, int32_t v) {
    const toutlinecache& c = selectionoutline;
    const twinrecord& w = windows[images[image].window];
    const int32_t x = w.x1 + w.viewx1 + u - c.x1, y = w.y1 + w.viewy1 + v - c.y1;
    if (c.map == nullptr || x < 0 || y < 0 || x > c.x2 - c.x1 || y > c.y2 - c.y1) return 0;
    return c.map[size_t(y) * (c.x2 - c.x1 + 1) + x];
  }
  static int32_t Count() {
    const toutlinecache& c = selectionoutline;
    int32_t n = 0;
    for (int64_t i = 0; c.map && i < int64_t(c.x2 - c.x1 + 1) * (c.y2 - c.y1 + 1); ++i)
      n += c.map[i] != 0;
    return n;
  }
};

TEST_F(Outline, EdgePixelsAtEachZoom) {
  struct tcase {
    int32_t zoom;
    int32_t count;     // outline pixels of the 3 x 2 block at (4, 6)
    int32_t u, v;      // a view point on the outline
    int32_t inu, inv;  // one inside it (0 where the block has no inside)
  } cases[] = {
      {0, 6, 4, 6, -1, -1},
      {4, 2 * 12 + 2 * 6, 16, 24, 18, 26},  // a 12 x 8 block: its ring
      {-2, 2, 2, 3, -1, -1},                // 1 x 1 .. 2 x 1 after halving
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.zoom);
    const int32_t id = OpenPatternImage(40, 30, c.zoom);
    ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 4, 6, 6, 7, combinenew));
    BuildSelectionOutline(id);
    ASSERT_NE(selectionoutline.map, nullptr);
    EXPECT_EQ(Count(), c.count);
    EXPECT_NE(At(id, c.u, c.v), 0);
    if (c.inu >= 0) { EXPECT_EQ(At(id, c.inu, c.inv), 0); }
    // The dash index runs along the diagonals.
    const toutlinecache& m = selectionoutline;
    const twinrecord& w = windows[images[id].window];
    const int32_t p = w.x1 + w.viewx1 + c.u - m.x1, y = w.y1 + w.viewy1 + c.v;
    EXPECT_EQ(At(id, c.u, c.v), ((p + y) & 7) + 1);
    FreeSelectionOutline();
    int32_t win = images[id].window;
    CloseWindow(win);
    EraseHistory(id);
    DestroyImage(id);
  }
}

TEST_F(Outline, AWholeSelectionIsOutlinedAlongTheImageEdgesAndAPixelAlone) {
  const int32_t id = OpenPatternImage(20, 10, 0);
  selectall(id);
  BuildSelectionOutline(id);
  EXPECT_EQ(Count(), 2 * 20 + 2 * 8);
  EXPECT_EQ(At(id, 5, 5), 0);
  ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 7, 3, 7, 3, combinenew));
  BuildSelectionOutline(id);
  EXPECT_EQ(Count(), 1);
  EXPECT_NE(At(id, 7, 3), 0);
  // Partly selected bytes count as selected.
  SelectionCombineRect(id, 0, 0, 19, 9, 0, 1, 0);
  SelectionPixelPut(id, 2, 2, 9);
  FreeSelectionOutline();
  BuildSelectionOutline(id);
  EXPECT_EQ(Count(), 1);
}

TEST_F(Outline, RebuiltOnlyWhenTheViewChangesAndDroppedWhenNothingShows) {
  const int32_t id = OpenPatternImage(300, 200, 0);
  ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 10, 10, 50, 50, combinenew));
  BuildSelectionOutline(id);
  const int64_t builds = outlinebuilds;
  BuildSelectionOutline(id);
  EXPECT_EQ(outlinebuilds, builds);
  images[id].scrollx = 5;
  BuildSelectionOutline(id);
  EXPECT_EQ(outlinebuilds, builds + 1);
  images[id].zoom = 2;
  BuildSelectionOutline(id);
  EXPECT_EQ(outlinebuilds, builds + 2);
  // A selection command drops the map; drawing the window builds the new.
  invertselection(id);
  EXPECT_EQ(outlinebuilds, builds + 3);
  EXPECT_NE(selectionoutline.map, nullptr);
  images[id].edittarget = editselection;
  BuildSelectionOutline(id);
  EXPECT_EQ(selectionoutline.map, nullptr);
  images[id].edittarget = editpixels;
  BuildSelectionOutline(id);
  images[id].viewmode = viewtabbed, images[id].viewtab = viewtabpreview;
  BuildSelectionOutline(id);
  EXPECT_EQ(selectionoutline.map, nullptr);
  images[id].viewmode = viewsingle;
  Deselect(id);
  BuildSelectionOutline(id);
  EXPECT_EQ(selectionoutline.map, nullptr);
}

TEST_F(Outline, DashesAreWhiteAndGreyAndMoveTwoPixelsEachDrawing) {
  const int32_t id = OpenPatternImage(60, 40, 0);
  ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 5, 5, 30, 20, combinenew));
  BuildSelectionOutline(id);
  const twinrecord& w = windows[images[id].window];
  const int32_t y = w.y1 + w.viewy1 + 5;
  const uint32_t grey = rgbtocolor(128, 128, 128);
  outlinephase = 6;
  std::string seen[2];
  for (std::string& s : seen) {
    DrawMarchingAnts(id);
    for (int32_t u = 8; u < 24; ++u) {
      const uint32_t c = getpixel(w.x1 + w.viewx1 + u, y);
      s += c == whitecolor ? 'w' : c == grey ? 'g' : '?';
    }
  }
  EXPECT_EQ(outlinephase, 2);
  // Four of each colour, the second drawing shifted by two.
  EXPECT_EQ(seen[0].find('?'), std::string::npos) << seen[0];
  EXPECT_EQ(seen[1].substr(2), seen[0].substr(0, 14)) << seen[0] << " " << seen[1];
  EXPECT_NE(seen[0].find("wwww"), std::string::npos);
  EXPECT_NE(seen[0].find("gggg"), std::string::npos);
  // A window over the document leaves no dashes on it.
  const int32_t over = OpenWindow(w.x1 + w.viewx1 + 8, y - 2, w.x1 + w.viewx1 + 60, y + 40, "",
                                  wftoplayer | wfframeless);
  ASSERT_NE(over, 0);
  FreeSelectionOutline();
  BuildSelectionOutline(id);
  EXPECT_EQ(At(id, 10, 5), 0);
  EXPECT_NE(At(id, 5, 10), 0);
  int32_t o = over;
  CloseWindow(o);
}

}  // namespace
}  // namespace tobra
