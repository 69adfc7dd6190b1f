// The window table and manager: slots, stacking, activation, the two
// layers, minimise/collapse/maximise, hit tests, placement and the queue.
#include "toolkit/desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "platform/screen/caspeno.h"
#include "platform/core/os_time.h"
#include "toolkit/controls.h"
#include "toolkit/desktop_hover.h"
#include "toolkit/tests/desktop_support.h"

namespace tobra {
namespace {

using WindowTable = DesktopTest;

// Frameless, so the coordinates given are stored without frame sizes added and tests can reason in
// plain numbers.
int32_t Open(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t flags = wfclose) {
  return OpenWindow(x1, y1, x2, y2, "w", flags | wfframeless);
}

// Sorted z values of the slots in use. Comparing them with 1, 2, ... n shows at once that there is
// neither a gap nor a duplicate, whatever the slot order.
std::vector<int32_t> ZValues() {
  std::vector<int32_t> z;
  for (int32_t i = 1; i <= maxwindows; ++i)
    if (windows[i].inuse != 0) z.push_back(windows[i].z);
  std::sort(z.begin(), z.end());
  return z;
}

// slotcursor holds the slot handed out last, and the search begins behind it. After 1 and 2 the
// next is 3 although 1 is free again; with the cursor at 127 come 128 and then, wrapped round, the
// freed 1.
TEST_F(WindowTable, SlotsAreHandedOutCyclicallyAndWrap) {
  const int32_t a = Open(100, 100, 300, 300);
  const int32_t b = Open(120, 120, 320, 320);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  int32_t closed = a;
  CloseWindow(closed);
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(Open(100, 100, 300, 300), 3) << "a freed slot waits until the cursor comes round";
  slotcursor = 127;
  EXPECT_EQ(Open(100, 100, 300, 300), 128);
  EXPECT_EQ(Open(100, 100, 300, 300), 1) << "after 128 the search goes on at 1";
}

TEST_F(WindowTable, FullTableRefusesToOpenInsteadOfHanging) {
  static int refused = 0;
  refused = 0;
  windowtablefullhook = [] { ++refused; };
  // Starting from an empty table, the slots come out in order 1 to 128, so the loop also proves
  // that none is skipped.
  for (int32_t i = 1; i <= maxwindows; ++i) ASSERT_EQ(Open(100, 100, 300, 300), i);
  const int32_t cursor = slotcursor;
  // The search answers 0 when nothing is free. One refusal is counted over this search and the
  // failed open together, and neither moves the cursor.
  EXPECT_EQ(FindFreeWindowSlot(), 0);
  EXPECT_EQ(Open(100, 100, 300, 300), 0);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(MaxWindowZ(), maxwindows) << "the table is unchanged";
  EXPECT_EQ(slotcursor, cursor);
  // Freeing a slot in the middle makes it the one possible answer, so the cyclic search has to
  // come round to 77.
  int32_t w = 77;
  CloseWindow(w);
  EXPECT_EQ(Open(100, 100, 300, 300), 77);
}

TEST_F(WindowTable, ClosingKeepsZWithoutGapsAndActivatesTopmost) {
  int32_t w[5];
  for (int32_t i = 0; i < 5; ++i) w[i] = Open(100 + 10 * i, 100, 300 + 10 * i, 300);
  EXPECT_EQ(activewindow, w[4]);
  // CloseWindow sets its argument to 0, so the tests close through copies and keep the original
  // index for later checks.
  int32_t third = w[2];
  ASSERT_EQ(windows[third].z, 3);
  // Taking away z 3 lowers 4 and 5 by one. Window w[4] stays active on top, and closing it hands
  // the activation to the next below, w[3].
  CloseWindow(third);
  EXPECT_EQ(ZValues(), (std::vector<int32_t>{1, 2, 3, 4}));
  int32_t top = w[4];
  CloseWindow(top);
  EXPECT_EQ(activewindow, w[3]);
}

TEST_F(WindowTable, ActivationRaisesAndRespectsModalAndPanels) {
  const int32_t a = Open(100, 100, 300, 300);
  const int32_t b = Open(150, 150, 350, 350);
  const int32_t panel = Open(700, 100, 900, 500, wftoplayer);
  EXPECT_EQ(activewindow, b) << "a panel leaves the active window alone";
  // The three open as z 1, 2 and 3. Raising a gives it 3 and leaves 1 and 2 to the others, so the
  // values stay without gaps.
  ActivateWindow(a);
  EXPECT_EQ(activewindow, a);
  EXPECT_EQ(windows[a].z, 3);
  EXPECT_EQ(ZValues(), (std::vector<int32_t>{1, 2, 3}));
  ActivateWindow(panel);
  EXPECT_EQ(activewindow, a) << "panels never become active";
  const int32_t modal = Open(200, 200, 400, 400, wfmodal);
  ActivateWindow(a);
  EXPECT_EQ(activewindow, modal) << "a modal dialog keeps the activation";
  // Index 0 asks for no active window at all; the modal dialog refuses that too.
  ActivateWindow(0);
  EXPECT_EQ(activewindow, modal);
}

// A window opened while a modal dialog waits (a file still loading when a
// message is up) goes just below the dialog and leaves it active; another
// modal window (the dialog's own question) still opens on top.
TEST_F(WindowTable, AWindowOpenedUnderAModalDialogStaysBelowIt) {
  const int32_t a = Open(100, 100, 300, 300);
  int32_t modal = Open(200, 200, 400, 400, wfmodal);
  // The newcomer slips in at z 2, and the dialog moves up from 2 to 3.
  const int32_t b = Open(150, 150, 350, 350);
  EXPECT_EQ(activewindow, modal);
  EXPECT_LT(windows[b].z, windows[modal].z);
  EXPECT_GT(windows[b].z, windows[a].z);
  EXPECT_EQ(ZValues(), (std::vector<int32_t>{1, 2, 3}));
  // Restoring normally activates a window, so this checks that the modal rule holds on that path
  // as well.
  RestoreWindow(b);
  EXPECT_EQ(activewindow, modal);
  EXPECT_EQ(TopmostWindow(), modal);
  int32_t question = Open(250, 250, 350, 350, wfmodal);
  EXPECT_EQ(activewindow, question);
  EXPECT_GT(windows[question].z, windows[modal].z);
  CloseWindow(question);
  CloseWindow(modal);
  EXPECT_EQ(activewindow, b) << "the window opened meanwhile comes next";
}

TEST_F(WindowTable, RaisePanelMovesOnlyPanelsDown) {
  const int32_t p1 = Open(700, 100, 800, 200, wftoplayer);
  const int32_t a = Open(100, 100, 300, 300);
  const int32_t p2 = Open(700, 300, 800, 400, wftoplayer);
  // The windows open as p1 = 1, a = 2, p2 = 3. p1 takes the top value 3 and p2 drops to 2, the
  // same value as a: z must differ within a layer, but may repeat between panels and ordinary
  // windows.
  RaisePanel(p1);
  // Only panels close the gap: the ordinary window keeps its value.
  EXPECT_EQ(windows[p1].z, 3);
  EXPECT_EQ(windows[p2].z, 2);
  EXPECT_EQ(windows[a].z, 2);
  EXPECT_EQ(WindowAtPoint(750, 150), p1);
}

TEST_F(WindowTable, PanelsAreHitBeforeOrdinaryWindowsWhateverTheirZ) {
  const int32_t panel = Open(200, 200, 400, 400, wftoplayer);
  const int32_t a = Open(100, 100, 500, 500);
  // The document has the higher z, so the panel can win the hit test by its layer alone.
  ASSERT_GT(windows[a].z, windows[panel].z);
  EXPECT_EQ(WindowAtPoint(300, 300), panel);
  EXPECT_EQ(WindowAtPoint(150, 150), a);
  EXPECT_EQ(WindowAtPoint(500, 500), a) << "edges count";
  EXPECT_EQ(WindowAtPoint(501, 500), 0);
  // The panel is still open, but panels do not take the activation, so no window is active.
  MinimizeWindow(a);
  EXPECT_EQ(WindowAtPoint(150, 150), 0);
  EXPECT_EQ(activewindow, 0);
  windows[panel].workspace = 2;
  EXPECT_EQ(WindowAtPoint(300, 300), 0) << "other workspaces are not hit";
}

// Each window paints its client area in a colour of its own, so the screen
// shows which one lies above where they overlap.
void PaintRed(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  bar(x1, y1, x2, y2, rgbtocolor(255, 0, 0));
}
void PaintGreen(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  bar(x1, y1, x2, y2, rgbtocolor(0, 255, 0));
}
void PaintBlue(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  bar(x1, y1, x2, y2, rgbtocolor(0, 0, 255));
}
void PaintWhite(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  bar(x1, y1, x2, y2, rgbtocolor(255, 255, 255));
}

// Panels keep their frame, as the program's own do.
int32_t Painted(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t flags,
                tdrawareaproc paint) {
  // Just flags equal to wftoplayer and nothing more count as a panel here; other sets, the pop-up
  // menu's among them, open frameless through Open.
  const bool panel = flags == wftoplayer;
  const int32_t w =
      panel ? OpenWindow(x1, y1, x2, y2, "panel", flags | wfclose) : Open(x1, y1, x2, y2, flags);
  BeginControls();
  // The negative far corner makes the area reach to the end of the client area. The window is
  // drawn after EndControls, when the area belongs to it.
  AddDrawArea(0, 0, -1, -1, paint);
  EndControls(w);
  DrawWindow(w);
  return w;
}

// A modal window lies above every panel, and so do the menus and questions
// opened over it; a panel pressed meanwhile comes to the front of the panels
// only; once the modal window closes the panels lie above documents again.
// A modal window asked for partly off the desktop opens wholly on it, its
// size kept; an ordinary one stays where it was asked.
TEST_F(WindowTable, AModalWindowOpensOnTheDesktop) {
  for (const int32_t flags : {wfclose | wfmodal, wfclose}) {
    // Asks for a window that sticks out 200 pixels to the right and 150 below. It has a frame, so
    // the sizes compared below are the 300 by 200 asked for plus the frame on both sides.
    int32_t w = OpenWindow(workarea.x2 - 100, workarea.y2 - 50, workarea.x2 + 200,
                           workarea.y2 + 150, "Question", flags);
    const twinrecord& r = windows[w];
    EXPECT_EQ(r.x2 - r.x1, 300 + Window_SizeLeft + Window_SizeRight);
    EXPECT_EQ(r.y2 - r.y1, 200 + Window_SizeTop + Window_SizeBottom);
    if ((flags & wfmodal) != 0) {
      // The modal window is shifted until its outer edges, frame included, lie on the work area's
      // far edges.
      EXPECT_EQ(r.x2, workarea.x2);
      EXPECT_EQ(r.y2, workarea.y2);
    } else {
      EXPECT_EQ(r.x2, workarea.x2 + 200 + Window_SizeRight);
    }
    CloseWindow(w);
  }
}

TEST_F(WindowTable, AModalWindowLiesAbovePanelsUntilItCloses) {
  const uint32_t red = rgbtocolor(255, 0, 0), green = rgbtocolor(0, 255, 0),
                 blue = rgbtocolor(0, 0, 255), white = rgbtocolor(255, 255, 255);
  // The check points are picked by overlap: (350, 250) lies in document, panel and modal window,
  // (550, 250) in the panel but not the modal window, and (580, 390) in both panels.
  const int32_t doc = Painted(100, 100, 500, 500, wfclose, PaintRed);
  const int32_t panel = Painted(300, 200, 600, 400, wftoplayer, PaintGreen);
  const int32_t other = Painted(550, 380, 700, 450, wftoplayer, PaintGreen);
  EXPECT_EQ(WindowAtPoint(350, 250), panel);
  int32_t modal = Painted(250, 150, 450, 350, wfclose | wfmodal, PaintBlue);
  EXPECT_EQ(WindowAtPoint(350, 250), modal);
  EXPECT_EQ(HoverWindowAt(350, 250), modal);
  EXPECT_EQ(ScreenPixel(350, 250), blue) << "drawn over the panel";
  DrawWindow(panel);
  EXPECT_EQ(ScreenPixel(350, 250), blue) << "a panel drawn again stays under it";
  EXPECT_EQ(ScreenPixel(550, 250), green) << "and above the document";
  EXPECT_EQ(WindowAtPoint(550, 250), panel);

  // The other panel goes up first, so that raising this one really has something to overtake.
  RaisePanel(other);
  RaisePanel(panel);
  EXPECT_EQ(WindowAtPoint(350, 250), modal) << "a pressed panel stays below the modal window";
  EXPECT_EQ(WindowAtPoint(580, 390), panel) << "but comes before the other panels";
  EXPECT_EQ(ZValues(), (std::vector<int32_t>{1, 2, 3, 4}));

  // A question of the modal window, and a pop-up menu it opens.
  int32_t question = Painted(380, 300, 480, 360, wfclose | wfmodal, PaintWhite);
  int32_t menu = Painted(420, 330, 520, 390, popuptoplayerflags, PaintRed);
  EXPECT_EQ(WindowAtPoint(400, 310), question);
  EXPECT_EQ(ScreenPixel(400, 310), white);
  EXPECT_EQ(WindowAtPoint(470, 380), menu) << "over the panel too";
  EXPECT_EQ(ScreenPixel(470, 380), red);
  CloseWindow(menu);
  CloseWindow(question);
  EXPECT_EQ(ScreenPixel(470, 380), green) << "the panel shows where the menu was";
  EXPECT_EQ(ScreenPixel(400, 310), blue) << "the modal window where the question was";

  CloseWindow(modal);
  EXPECT_EQ(WindowAtPoint(350, 250), panel);
  EXPECT_EQ(ScreenPixel(350, 250), green) << "the panel comes back above the document";
  // This point was covered by the modal window and the document alone, so the document's red must
  // return there.
  EXPECT_EQ(ScreenPixel(260, 160), red);
  RaisePanel(other);
  EXPECT_GT(windows[other].z, windows[doc].z);
}

TEST_F(WindowTable, MinimiseAndRestoreOrdinaryWindows) {
  const int32_t a = Open(100, 100, 300, 300);
  const int32_t b = Open(150, 150, 350, 350);
  // Minimising the active window passes the activation to the topmost one left; TopmostWindow
  // skips minimised windows.
  MinimizeWindow(b);
  EXPECT_EQ(activewindow, a);
  EXPECT_EQ(TopmostWindow(), a);
  RestoreWindow(b);
  EXPECT_EQ(windows[b].minimised, 0);
  EXPECT_EQ(activewindow, b);
}

TEST_F(WindowTable, CollapsedPanelsExpandAwayFromTheirEdge) {
  const int32_t left = Open(workarea.x1, 100, workarea.x1 + 199, 400, wftoplayer | wfminimise);
  const int32_t right = Open(600, 100, 799, 400, wftoplayer | wfminimise);
  // For a panel with the minimise flag this call is a toggle: it folds the panel to a narrow
  // strip, and the same call further down unfolds it.
  MinimizeWindow(left);
  MinimizeWindow(right);
  EXPECT_EQ(windows[left].x1, workarea.x1);
  EXPECT_EQ(windows[left].x2, workarea.x1 + Window_SizeTop + 17);
  EXPECT_EQ(windows[right].x2, 799);
  // The right panel keeps its right edge at 799 while folding and grows back to the left, to 600.
  // The left one stays at the work area's edge throughout.
  EXPECT_EQ(windows[right].x1, 799 - Window_SizeTop - 17);
  MinimizeWindow(left);
  MinimizeWindow(right);
  EXPECT_EQ(windows[left].x1, workarea.x1) << "clamped back: expands to the right";
  EXPECT_EQ(windows[left].x2 - windows[left].x1, 199);
  EXPECT_EQ(windows[right].x1, 600);
  EXPECT_EQ(windows[right].x2, 799);
}

TEST_F(WindowTable, MaximiseStopsAtAColumnOfDockedPanels) {
  const int32_t doc = Open(100, 100, 400, 400, wfmaximise);
  MaximizeWindow(doc);
  EXPECT_TRUE(IsWindowMaximised(doc));
  EXPECT_EQ(windows[doc].x2, maximisedrect.x2);
  // One panel at the right edge is no column; two stacked ones are.
  Open(824, 100, workarea.x2, 300, wftoplayer);
  MaximizeWindow(doc);
  EXPECT_EQ(windows[doc].x2, maximisedrect.x2);
  Open(824, 301, workarea.x2, 500, wftoplayer);
  // Calling this again on a maximised window fits it anew and does not restore it. The panels at
  // rows 100..300 and 301..500 now form a column, and the document ends at 826, three pixels past
  // the last free column.
  MaximizeWindow(doc);
  EXPECT_EQ(windows[doc].x2, 823 + 3);
  EXPECT_EQ(maximisedright2, 826);
  // Both right edges, the full one and the one before a column of panels, count as maximised.
  EXPECT_TRUE(IsWindowMaximised(doc));
}

TEST_F(WindowTable, PlacementGrowsAFreeRegionOrCentresOnAPanel) {
  int32_t x1, y1, x2, y2;
  PlaceNewWindow(200, 100, x1, y1, x2, y2);
  // Reference point (512, 19 + 730 / 3 = 262); the region grows in 10-pixel
  // steps to within 10 pixels of each edge of the work area.
  const int32_t rx1 = 512 - 51 * 10, rx2 = 512 + 51 * 10;
  const int32_t ry1 = 262 - 24 * 10, ry2 = 262 + 48 * 10;
  // The region is 2..1022 by 22..742. Its middle is 2 + 1021 / 2 = 512 and 22 + 721 / 2 = 382 in
  // whole numbers, so a 200 x 100 window starts at (412, 332).
  EXPECT_EQ(x1, rx1 + (rx2 - rx1 + 1) / 2 - 100);
  EXPECT_EQ(y1, ry1 + (ry2 - ry1 + 1) / 2 - 50);
  EXPECT_EQ(x2 - x1, 199);
  EXPECT_EQ(y2 - y1, 99);
  // The panel covers the reference point (512, 262), so no free region can grow from it and the
  // window is centred on the point itself, at (412, 212).
  Open(450, 200, 600, 320, wftoplayer);
  PlaceNewWindow(200, 100, x1, y1, x2, y2);
  EXPECT_EQ(x1, 512 - 100);
  EXPECT_EQ(y1, 262 - 50);
}

TEST_F(WindowTable, PlacementIsClampedBelowTheTitleMargin) {
  int32_t x1, y1, x2, y2;
  // Larger than the work area both ways: the upper left corner is held at the limits, and the
  // excess hangs over to the right and below.
  PlaceNewWindow(1200, 900, x1, y1, x2, y2);
  EXPECT_EQ(x1, workarea.x1);
  EXPECT_EQ(y1, workarea.y1 + 22);
}

TEST_F(WindowTable, FindWindowTitleTakesTheHighestSlot) {
  OpenWindow(10, 40, 200, 200, "Layers", wfframeless);
  OpenWindow(10, 40, 200, 200, "Other", wfframeless);
  const int32_t c = OpenWindow(10, 40, 200, 200, "Layers", wfframeless);
  // Two windows carry the title, in slots 1 and 3, and the answer is 3. The comparison minds upper
  // and lower case, and 0 means no match.
  EXPECT_EQ(FindWindowTitle("Layers"), c);
  EXPECT_EQ(FindWindowTitle("layers"), 0);
  // A title of 80 characters is accepted and cut to 63.
  EXPECT_EQ(OpenWindow(10, 40, 200, 200, std::string(80, 'x'), 0), 4);
  EXPECT_EQ(windows[4].title.size(), 63u);
}

TEST_F(WindowTable, OpenAppliesFrameSizesAndDefaults) {
  const int32_t w = OpenWindow(100, 100, 300, 300, "Dialog", 0);
  // Without the frameless flag the rectangle asked for is the inner one, and the stored one grows
  // by the frame sizes.
  EXPECT_EQ(windows[w].x1, 100 - Window_SizeLeft);
  EXPECT_EQ(windows[w].y1, 100 - Window_SizeTop);
  EXPECT_EQ(windows[w].focusbutton, 1);
  EXPECT_EQ(windows[w].workspace, 1);
  EXPECT_EQ(windows[w].minwidth, Window_SizeLeft + Window_SizeRight + 120);
  // This flag leaves the window with no button focused at the start, where the first window got
  // button 1.
  EXPECT_EQ(OpenWindow(0, 0, 50, 50, "", wfnodefault), w + 1);
  EXPECT_EQ(windows[w + 1].focusbutton, 0);
}

TEST_F(WindowTable, ClientAreaIsOneRuleForEveryReader) {
  const int32_t w = OpenWindow(100, 100, 400, 300, "Dialog", wfframeless);
  EXPECT_EQ(ClientRect(w).x1, 100) << "frameless: the whole rectangle";
  // Changing the flags in the table leaves the rectangle alone, so the same 100..400 by 100..300
  // now has to hold frame, title and border: 3 pixels inside the frame on three sides, 18 at the
  // top.
  windows[w].flags = 0;
  const trect c = ClientRect(w);
  EXPECT_EQ(c.x1, 100 + Window_SizeLeft + 3);
  EXPECT_EQ(c.y1, 100 + Window_SizeTop + 18);
  EXPECT_EQ(c.x2, 400 - Window_SizeRight - 3);
  EXPECT_EQ(c.y2, 300 - Window_SizeBottom - 3);
}

TEST_F(WindowTable, RedrawQueueHoldsEachWindowOnceAndDefersNestedDraws) {
  static std::vector<int32_t> drawn;
  drawn.clear();
  const int32_t a = Open(100, 100, 300, 300);
  // Called after a window has really been painted, so the list counts finished draws and not
  // requests.
  windows[a].afterdrawproc = [](int32_t w) { drawn.push_back(w); };
  QueueWindowRedraw(a);
  QueueWindowRedraw(a);
  EXPECT_EQ(QueuedRedrawCount(), 1);
  FlushWindowRedraws();
  EXPECT_EQ(drawn, std::vector<int32_t>{a});
  EXPECT_EQ(QueuedRedrawCount(), 0);
  drawn.clear();
  // Pretends that a draw is running. Both calls then end in the queue, where the window has a
  // single place, and the flush after the flag is cleared paints it once.
  drawbusy = 1;
  DrawWindow(a);
  DrawWindow(a);
  EXPECT_TRUE(drawn.empty()) << "a draw during a draw only queues";
  drawbusy = 0;
  FlushWindowRedraws();
  EXPECT_EQ(drawn, std::vector<int32_t>{a});
}

TEST_F(WindowTable, CoveredWindowIsPaintedOnlyWhereVisible) {
  const int32_t under = OpenWindow(100, 100, 400, 400, "", wfframeless);
  const int32_t panel = OpenWindow(200, 200, 300, 300, "", wfframeless | wftoplayer);
  DesktopColor = rgbtocolor(0, 0, 255);
  // Red is used by neither window, so a red pixel means that nothing has been painted there since.
  bar(0, 0, 1023, 767, rgbtocolor(255, 0, 0));
  DrawWindow(under);
  EXPECT_EQ(ScreenPixel(150, 150), rgbtocolor(0, 0, 255));
  EXPECT_EQ(ScreenPixel(250, 250), rgbtocolor(255, 0, 0)) << "nothing drawn under the panel";
  int32_t p = panel;
  // Closing the panel repaints just the rectangle it covered: (250, 250) turns blue, while (450,
  // 450), outside both windows, keeps its red.
  CloseWindow(p);
  EXPECT_EQ(ScreenPixel(250, 250), rgbtocolor(0, 0, 255)) << "uncovered part repainted";
  EXPECT_EQ(ScreenPixel(450, 450), rgbtocolor(255, 0, 0)) << "only the closed rectangle";
}

TEST_F(WindowTable, CoveredClientOnlyRedrawKeepsToTheClientRectangle) {
  // Covered, so the redraw goes through the off-screen buffer and only its
  // visible parts are copied back; client-only leaves everything outside
  // the client rectangle as it was on the screen.
  const uint32_t red = rgbtocolor(255, 0, 0);
  struct tcase {
    const char* name;
    int32_t flags;
  } cases[] = {{"frameless", wfframeless}, {"framed", 0}};
  for (const tcase& c : cases) {
    const int32_t w = OpenWindow(100, 100, 400, 400, "", c.flags);
    const int32_t panel = OpenWindow(200, 200, 300, 300, "", wfframeless | wftoplayer);
    // Painted after both windows are open, to wipe out what opening may have drawn before the
    // redraw under test.
    bar(0, 0, 1023, 767, red);
    DrawWindowClient(w);
    const trect r = ClientRect(w);
    EXPECT_NE(ScreenPixel(r.x1 + 20, r.y1), red) << c.name << ": top band repainted";
    EXPECT_NE(ScreenPixel(r.x1, r.y1 + 20), red) << c.name << ": left strip repainted";
    EXPECT_NE(ScreenPixel(r.x2, r.y1 + 20), red) << c.name << ": right strip repainted";
    EXPECT_NE(ScreenPixel(r.x1 + 20, r.y2), red) << c.name << ": bottom band repainted";
    EXPECT_EQ(ScreenPixel(250, 250), red) << c.name << ": under the panel";
    // Holds for the framed window alone, whose client area starts at (103, 118). Row 101 and
    // column 101 lie outside it, so they must still be red. The frameless one starts at (100, 100)
    // and has no frame to check.
    if (r.y1 > 100) {
      EXPECT_EQ(ScreenPixel(150, 101), red) << c.name << ": frame untouched";
      EXPECT_EQ(ScreenPixel(101, 150), red) << c.name << ": frame untouched";
    }
    int32_t p = panel, o = w;
    CloseWindow(p);
    CloseWindow(o);
  }
}

TEST_F(WindowTable, ResizableWindowIsWidenedToItsMinimumWhenDrawn) {
  const int32_t w = OpenWindow(100, 100, 150, 150, "", wfframeless | wfresizable);
  DrawWindow(w);
  // The window was opened 51 pixels wide and high. The sizes are read from the table, so the
  // enlargement is stored and not just painted.
  EXPECT_EQ(windows[w].x2 - windows[w].x1 + 1, windows[w].minwidth);
  EXPECT_EQ(windows[w].y2 - windows[w].y1 + 1, windows[w].minheight);
}

}  // namespace
}  // namespace tobra

namespace tobra {
namespace {

struct tpaint {
  int32_t x1, y1, x2, y2;
};
std::vector<tpaint> painted;

// Stands in for a window's own painter. The last four values are the part to repaint; they are
// recorded and filled with green, and the others are not needed here.
void Repaint(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t rx1, int32_t ry1, int32_t rx2,
             int32_t ry2) {
  painted.push_back({rx1, ry1, rx2, ry2});
  bar(rx1, ry1, rx2, ry2, rgbtocolor(0, 255, 0));
}

TEST_F(WindowTable, ScrollRegionCopiesTheOverlapAndRepaintsTheStrip) {
  const int32_t w = OpenWindow(100, 100, 400, 400, "", wfframeless);
  // Gives each row its own number as its red value, so a pixel read later tells which row it was
  // copied from.
  for (int32_t y = 150; y <= 250; ++y) hline(150, 250, y, rgbtocolor(y, 0, 0));
  painted.clear();
  // Moving up by 10 brings row 160 to 150 and row 250 to 240. The ten rows 241..250 have no source
  // inside the region and go to the painter.
  ScrollWindowRegion(w, 150, 150, 250, 250, 0, -10, Repaint);
  EXPECT_EQ(ScreenPixel(200, 150), rgbtocolor(160, 0, 0)) << "rows moved up by 10";
  EXPECT_EQ(ScreenPixel(200, 240), rgbtocolor(250, 0, 0));
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0].y1, 241);
  EXPECT_EQ(painted[0].y2, 250);
  painted.clear();
  // The region has 101 rows, so a shift of 500 leaves no overlap and the painter gets all of it in
  // one call.
  ScrollWindowRegion(w, 150, 150, 250, 250, 0, 500, Repaint);
  ASSERT_EQ(painted.size(), 1u) << "more than the height: all repainted, nothing copied";
  EXPECT_EQ(painted[0].y1, 150);
  EXPECT_EQ(painted[0].y2, 250);
}

TEST_F(WindowTable, BlinkFlashesTwiceAndLeavesTheWindowActive) {
  static std::vector<int32_t> seen;
  seen.clear();
  const int32_t w = Open(100, 100, 300, 300);
  // Notes which window is active at each draw: 0 for the dark half of a flash, w for the lit one.
  // Two flashes make four draws with three waits between them, hence 3 x 50 = 150 ticks on the
  // fake clock.
  windows[w].afterdrawproc = [](int32_t) { seen.push_back(activewindow); };
  const uint64_t start = ClockTicks();
  BlinkWindow(w);
  EXPECT_EQ(ClockTicks() - start, 150u) << "three 50 ms waits";
  EXPECT_EQ(seen, (std::vector<int32_t>{0, w, 0, w}));
  EXPECT_EQ(activewindow, w);
}

}  // namespace
}  // namespace tobra

namespace tobra {
namespace {

int32_t screenupdates = 0;

TEST_F(WindowTable, AppearanceAnimationsEndWithTheWindowAsDrawn) {
  DesktopColor = rgbtocolor(0, 200, 0);
  const int32_t tall = OpenWindow(100, 100, 300, 199, "", wfframeless);
  const int32_t low = OpenWindow(400, 100, 600, 119, "", wfframeless);
  // The hook is shared by all tests, so the old one is kept and put back at the end, with the
  // animation switched off again.
  auto* const kept = screenupdatehook;
  screenupdatehook = [](int32_t, int32_t, int32_t, int32_t) { ++screenupdates; };
  WindowAnimation = 1;
  WindowAnimationType = 1;
  screenupdates = 0;
  DrawWindowBuffered(tall);
  // The window is 100 rows high, so the count is 1 + 79 / 8 + 1 = 1 + 9 + 1 = 11.
  EXPECT_EQ(screenupdates, 1 + (100 - 21) / 8 + 1) << "title band, slide steps, final";
  screenupdates = 0;
  DrawWindowBuffered(low);
  EXPECT_EQ(screenupdates, 2) << "a window 20 rows high shows at once";
  // Wipes out the first animation's result, so the green found below must come from the second
  // type.
  bar(0, 0, 1023, 767, rgbtocolor(200, 0, 0));
  WindowAnimationType = 2;
  screenupdates = 0;
  DrawWindowBuffered(tall);
  EXPECT_EQ(screenupdates, 5 + 1);
  EXPECT_EQ(ScreenPixel(150, 150), rgbtocolor(0, 200, 0));
  EXPECT_EQ(drawbusy, 0);
  WindowAnimation = 0;
  screenupdatehook = kept;
}

}  // namespace
}  // namespace tobra

#include <atomic>
#include <thread>

namespace tobra {
namespace {

TEST_F(WindowTable, WorkerAppendsWhileTheGuiThreadFlushes) {
  // Static, so that the procedure without captures can reach it, and set to 0 by hand because the
  // initialiser runs just once.
  static std::atomic<int32_t> drawn{0};
  drawn = 0;
  const int32_t w = Open(100, 100, 300, 300);
  windows[w].afterdrawproc = [](int32_t) { ++drawn; };
  std::atomic<bool> done{false};
  std::thread worker([&] {
    // The worker appends to the queue and does not draw; the painting stays with the thread that
    // flushes.
    for (int32_t i = 0; i < 2000; ++i) QueueWindowRedraw(w);
    done = true;
  });
  int32_t flushes = 0;
  while (!done) {
    FlushWindowRedraws();
    ++flushes;
  }
  worker.join();
  // Takes what was queued after the loop's last flush. If the worker ends before the loop begins,
  // flushes is 0 and this call makes the one draw that both bounds allow.
  FlushWindowRedraws();
  EXPECT_GE(drawn.load(), 1);
  EXPECT_LE(drawn.load(), flushes + 1) << "at most one draw per flush: each index queued once";
  EXPECT_EQ(QueuedRedrawCount(), 0);
}

// Setting screenupdate to 0 holds for a single draw: DrawWindow and DrawWindowBuffered must both
// set it back to 1, even where they leave early without painting.
TEST_F(WindowTable, EveryExitOfADrawSetsTheScreenUpdateBack) {
  const int32_t w = OpenWindow(100, 100, 300, 300, "w", 0);
  // Windows that draw nothing: off the work area, hidden, busy, or gone.
  struct tcase {
    const char* name;
    void (*prepare)(int32_t w);
  } cases[] = {
      {"outside the work area", [](int32_t w) { windows[w].x1 = 2000, windows[w].x2 = 2100; }},
      {"hidden", [](int32_t w) { windows[w].hidden = 1; }},
      {"while another draw runs", [](int32_t) { drawbusy = 1; }},
      {"no window", [](int32_t) {}},
  };
  for (const tcase& c : cases) {
    // A copy of the record, so that the position changed by a case can be put back before the next
    // one.
    const twinrecord kept = windows[w];
    c.prepare(w);
    screenupdate = 0;
    // The name goes into a std::string because comparing two char pointers would compare
    // addresses. Index 0 stands for no window.
    DrawWindow(std::string(c.name) == "no window" ? 0 : w);
    EXPECT_EQ(screenupdate, 1) << c.name;
    screenupdate = 0;
    DrawWindowBuffered(std::string(c.name) == "no window" ? 0 : w);
    EXPECT_EQ(screenupdate, 1) << c.name << " (buffered)";
    drawbusy = 0;
    windows[w].x1 = kept.x1;
    windows[w].x2 = kept.x2;
    windows[w].hidden = 0;
  }
  // The busy case left the window in the queue; this empties it with the flag cleared and the
  // window visible again.
  FlushWindowRedraws();
}

}  // namespace
}  // namespace tobra
