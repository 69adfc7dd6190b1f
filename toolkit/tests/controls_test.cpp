// The control-list builder: record layout, the coordinate rule, the build
// buffer's limit and accounting, appending, keys and composite builders.
#include "toolkit/controls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "toolkit/tests/desktop_support.h"

namespace tobra {
namespace {

using ControlList = DesktopTest;

// Walks a finished list from header to header through `next` and returns the headers, the
// terminator included, so the sizes expected below count one more than the controls. The `data`
// pointers lead into the window's own list and hold only while that list exists.
std::vector<tcontrolheader> Records(int32_t window) {
  std::vector<tcontrolheader> out;
  const uint8_t* p = windows[window].list;
  const uint8_t* end = p + windows[window].listsize;
  // A header is read only when all its bytes lie within the list, so a list without a terminator
  // ends the walk instead of running past the end.
  while (p + controlheadersize <= end) {
    const tcontrolheader h = ReadControlHeader(p);
    out.push_back(h);
    if (h.kind == ckend) break;
    p = h.next;
  }
  return out;
}

int32_t NewWindow() { return OpenWindow(100, 100, 500, 400, "Dialog", 0); }

// Even an empty build leaves one record, a header of 20 zero bytes without data, so a reader finds
// an end in every finished list.
TEST_F(ControlList, EmptyListIsTheTwentyByteTerminator) {
  const int32_t w = NewWindow();
  BeginControls();
  EndControls(w);
  ASSERT_EQ(windows[w].listsize, 20);
  for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(windows[w].list[i], 0) << i;
  EXPECT_EQ(controlbuffer, nullptr) << "the build buffer is released";
}

TEST_F(ControlList, RecordsArePackedHeadersWithTheirData) {
  const int32_t w = NewWindow();
  static int32_t value = 0;
  BeginControls();
  AddLabel(10, -20, "Size:", 0x123456, 1);
  AddIntField(50, 10, 120, 27, &value, 0, 100, 0);
  EndControls(w);
  const auto r = Records(w);
  ASSERT_EQ(r.size(), 4u) << "label, field, its text-cursor area, terminator";
  EXPECT_EQ(r[0].kind, cklabel);
  // Four bytes of colour, one length byte and the 5 characters of "Size:" make 10.
  EXPECT_EQ(r[0].length, 4 + 1 + 5);
  EXPECT_EQ(r[0].x1, 10);
  EXPECT_EQ(r[0].y1, -20);
  EXPECT_EQ(r[0].x2, 0);
  // The bottom is stored relative to the same edge as the top: -20 + 14 = -6.
  EXPECT_EQ(r[0].y2, -6);
  EXPECT_EQ(r[0].flags, 1);
  SetListCursor(r[0].data);
  EXPECT_EQ(ReadListLong(), 0x123456);
  EXPECT_EQ(ReadListString(), "Size:");
  EXPECT_EQ(r[1].kind, ckintfield);
  // Each read moves the shared list cursor on, so the reads must follow the stored order: address,
  // minimum, maximum.
  SetListCursor(r[1].data);
  EXPECT_EQ(ReadListPointer(), &value) << "the full 64-bit address survives";
  EXPECT_EQ(ReadListLong(), 0);
  EXPECT_EQ(ReadListLong(), 100);
  EXPECT_EQ(r[2].kind, ckcursorarea);
  EXPECT_EQ(r[2].x1, 52);
  EXPECT_EQ(r[2].x2, 110) << "the step arrows keep the arrow pointer";
  EXPECT_EQ(r[3].kind, ckend);
}

TEST_F(ControlList, CoordinateRule) {
  const int32_t w = NewWindow();
  // Large numbers encode a reference point plus an offset. With the centre at 100, 10005 gives 100
  // + 5 = 105 and 29995, which is 30000 - 5, gives 95. With the first anchor at 40, 40003 gives 43
  // and -40003 gives 37.
  windows[w].anchor1 = 40;
  windows[w].anchor2 = 70;
  // Client 0..199 by 0..99: half sizes 100 and 50.
  struct tcase {
    int32_t x, y, rx, ry;
  } cases[] = {
      {10, -20, 10, 80},                           // rows above the bottom edge
      {-1, -1, 199, 99},                           // last column and row
      {10005, 10005, 105, 55},                     // right of / below the centre
      {-10005, 0, 95, 0},                          // left of the centre
      {29995, 0, 95, 0},                           // the centre moved by -5
      {0, -30005, 0, 45},                          // above the centre
      {40003, 0, 43, 0},                           // first anchor
      {-40003, 0, 37, 0},      {50002, 0, 72, 0},  // second anchor
      {-50002, 0, 68, 0},
  };
  for (const tcase& c : cases) {
    // ResolveControlPoint replaces the coordinates it is given, so it works on copies and the
    // failure message can still show the input.
    int32_t x = c.x, y = c.y;
    ResolveControlPoint(w, 0, 0, 199, 99, x, y);
    EXPECT_EQ(x, c.rx) << c.x;
    EXPECT_EQ(y, c.ry) << c.y;
  }
}

TEST_F(ControlList, OverfullListStopsWithError79AndStoresNothingBeyond) {
  BeginControls();
  // 32768 counted bytes hold 1638 data-less records and 8 bytes more.
  for (int32_t i = 0; i < 1638; ++i) AddSeparator(0, 10, i);
  EXPECT_TRUE(runtimeerrors.empty());
  EXPECT_EQ(controlfill, 1638 * 20);
  // 1638 records of 20 bytes fill 32760; two values of 4 bytes bring the count to exactly 32768,
  // which must still be accepted. The single byte after that is the first one refused.
  EmitLongPair(1, 2);
  EXPECT_EQ(controlfill, controlbuffersize) << "the whole buffer may be used";
  EXPECT_TRUE(runtimeerrors.empty());
  EmitByte(7);
  EXPECT_EQ(runtimeerrors, std::vector<int32_t>{79});
  EXPECT_EQ(controlfill, controlbuffersize);
  AddSeparator(0, 10, 0);
  EXPECT_EQ(runtimeerrors.size(), 1u) << "reported once; nothing more stored";
  EXPECT_EQ(controlfill, controlbuffersize);
  EndControls(0);
}

// The limit is checked on `controlfill`, which counts an address as 4 bytes, while `controlbytes`
// tells what is really stored. Two addresses therefore give 28 counted but 36 stored bytes.
TEST_F(ControlList, AddressesAreCountedAsFourBytes) {
  static int32_t var = 0;
  BeginControls();
  AddOptionList(0, 0, 10, 10, nullptr, &var);
  EXPECT_EQ(controlfill, 20 + 4 + 4) << "counted as the documented record";
  EXPECT_EQ(controlbytes, 20 + 8 + 8) << "stored with full addresses";
  EndControls(0);
}

// A record holds at most 255 bytes of data, so the text has to give way to the other values. For
// the first button, 8 bytes of address and one length byte leave 246 of the 300 characters.
TEST_F(ControlList, LongCaptionsAreCutToFitTheDataLength) {
  const int32_t w = NewWindow();
  const std::string caption(300, 'c');
  BeginControls();
  AddProcButton(
      0, 0, 10, 10, caption, [] {}, 0);
  AddArgButton(
      0, 0, 10, 10, caption, [](int32_t, int32_t) {}, 5, 6, 0);
  AddHint(0, 0, 10, 10, std::string(255, 'h'));
  AddHint(0, 0, 10, 10, "");
  EndControls(w);
  const auto r = Records(w);
  ASSERT_EQ(r.size(), 4u) << "an empty hint adds nothing";
  EXPECT_EQ(r[0].length, 255);
  SetListCursor(r[0].data);
  ReadListPointer();
  EXPECT_EQ(ReadListString().size(), 255u - 8 - 1);
  SetListCursor(r[1].data);
  // The results are dropped; the two reads just move the cursor past the address and the cut
  // caption to the arguments, which must have survived the cut.
  ReadListPointer();
  ReadListString();
  EXPECT_EQ(ReadListLong(), 5);
  EXPECT_EQ(ReadListLong(), 6);
  EXPECT_EQ(r[2].kind, ckhint);
  SetListCursor(r[2].data);
  EXPECT_EQ(ReadListString().size(), 254u);
}

// The window first gets an empty list of 20 bytes. The added separator overwrites that terminator
// and the added list brings its own, so three records make 60 bytes and not 80.
TEST_F(ControlList, AppendControlsJoinsOverTheOldTerminator) {
  const int32_t w = NewWindow();
  BeginControls();
  EndControls(w);
  BeginControls();
  AddSeparator(0, 10, 5);
  PopClipArea();
  AppendControls(w);
  EXPECT_EQ(windows[w].listsize, 60);
  const auto r = Records(w);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].kind, ckseparator);
  EXPECT_EQ(r[1].kind, ckpopclip);
  EXPECT_EQ(r[2].kind, ckend);
  EXPECT_EQ(r[2].data, windows[w].list + 60);
}

TEST_F(ControlList, SeventeenthWindowKeyIsIgnored) {
  const int32_t w = NewWindow();
  for (int32_t k = 1; k <= 17; ++k) AddWindowKey(w, k);
  EXPECT_EQ(windows[w].keycount, 16);
  EXPECT_EQ(windows[w].keys[15], 16);
  // Window 0 and a window that was not opened are both ignored, so no key is stored for them.
  AddWindowKey(0, 5);
  AddWindowKey(w + 1, 5);
  EXPECT_EQ(windows[w + 1].keycount, 0);
}

TEST_F(ControlList, CompositeBuildersAppendTheirHelpers) {
  const int32_t w = NewWindow();
  static int32_t on = 0, top = 0, max = 0, pos = 0, range = 0;
  static char text[16] = "field";
  BeginControls();
  AddCheckBox(5, 6, &on, "", 0);
  AddEditField(10, 10, 100, 27, text, 0x100);
  // The same field with 0x8000 added, the disabled bit, gets no text-cursor area: one record
  // instead of two.
  AddEditField(10, 10, 100, 27, text, 0x8100);
  AddTextView(0, 30, 200, 90, nullptr, &top, &max, 0);
  BeginScrollPane(0, 100, 150, 200, &pos, &range, 0);
  AddExpander(40, "Section", &on, nullptr, 0);
  EndScrollPane();
  // An image or bitmap without data adds no record, so neither call appears in the expected kinds.
  AddImage(0, 0, nullptr, 0, 0);
  AddBitmap(0, 0, nullptr);
  AddToggleButton(1, 2, 3, 4, "T", "tip", &on, 0);
  EndControls(w);
  const auto r = Records(w);
  std::vector<int32_t> kinds;
  for (const auto& h : r) kinds.push_back(h.kind);
  EXPECT_EQ(kinds,
            (std::vector<int32_t>{ckcheckbox, ckeditfield, ckcursorarea, ckeditfield, cktextview,
                                  ckscrollbar, ckscrollpane, ckexpander, ckendscrollpane,
                                  ckscrollbar, cktogglebutton, ckhint, ckend}));
  EXPECT_EQ(r[0].x2, 5 + 15) << "an empty caption still gets 16 by 10 pixels";
  EXPECT_EQ(r[0].y2, 15);
  EXPECT_EQ(r[5].x1, 200 - scrollbarknobwidth + 1);
  // The pane gives up its last 14 columns to the scroll bar: it ends at 136 and the bar starts at
  // 137.
  EXPECT_EQ(r[6].x2, 150 - 14);
  EXPECT_EQ(r[7].x1, 40) << "the expander's x1 carries its section height";
  EXPECT_EQ(r[9].x1, 150 - 13);
  EXPECT_EQ(r[9].y1, 100);
  SetListCursor(r[9].data);
  EXPECT_EQ(ReadListPointer(), &pos);
  EXPECT_EQ(ReadListLong(), 0);
  EXPECT_EQ(ReadListPointer(), &range);
  EXPECT_EQ(ReadListLong(), 15);
  EXPECT_EQ(windows[w].hastabs, 0);
}

TEST_F(ControlList, TabsSetTheHasTabsFlag) {
  const int32_t w = NewWindow();
  static int32_t page = 1;
  BeginControls();
  AddTab("One", &page);
  EndControls(w);
  EXPECT_EQ(windows[w].hastabs, 1);
}

}  // namespace
}  // namespace tobra
