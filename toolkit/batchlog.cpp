/*
 * Keeps the reported lines in batchlines and shows them through a draw area and a scroll bar that
 * work on the same scroll variables. OpenBatchLog resets this state and builds the window,
 * BatchLogAdd and BatchLogSetLine change the lines and redraw at once, and batch_done sets
 * batchfinished, which enables the button and hides the hint. Lines are also collected while no
 * window is open; only the drawing is then left out.
 */
#include "toolkit/batchlog.h"

#include <algorithm>

#include "platform/core/os_text.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_style.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"

namespace tobra {

int32_t batchlogwindow = 0;
std::vector<std::string> batchlines;
int32_t batchscrollpos = 0, batchscrollmax = 0;
int32_t batchfinished = 0;

namespace {

std::string batchtext;  // the label under the log

void DrawBatchLog(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawEditFrame(x1, y1, x2, y2);
  PushClip(x1 + 2, y1 + 2, x2 - 2, y2 - 2);
  // Scrolled to the end, the newest line starts 16 pixels above the bottom edge; it moves down by
  // the distance scrolled back. The loop then goes upwards to older lines, and the clip cuts what
  // does not fit.
  int32_t y =
      batchscrollpos > batchscrollmax ? y2 - 16 : y2 - 16 + (batchscrollmax - batchscrollpos);
  for (auto line = batchlines.rbegin(); line != batchlines.rend(); ++line, y -= 12)
    DrawText(x1 + 7, y, *line, TextColor);
  PopClip();
}

void OkState(int32_t& flags) { flags = batchfinished ? 1 : controldisabled; }

void Redraw() {
  if (batchlogwindow != 0) DrawWindow(batchlogwindow);
}

}  // namespace

void OpenBatchLog(int32_t width, std::string_view title, std::string_view text) {
  batchlines.clear();
  batchscrollpos = batchscrollmax = 0;
  batchfinished = 0;
  batchtext = std::string(text);
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(width, 205, x1, y1, x2, y2);
  batchlogwindow = OpenWindow(x1, y1, x2, y2, std::string(title), wfclose | wfmodal | wfgrip);
  if (batchlogwindow == 0) return;
  windows[batchlogwindow].closeproc = CloseBatchLog;
  BeginControls();
  AddDrawArea(2, 2, -18, -28, DrawBatchLog);
  AddScrollBar(-16, 2, -3, -27, &batchscrollpos, 0, &batchscrollmax);
  AddSeparator(0, -1, -24);
  AddStateButton(-78, -20, -18, -3, TranslateMessage("OK"), CloseBatchLog, OkState);
  // The hint (how to abort) holds only while the batch runs.
  if (!batchtext.empty()) {
    BeginPage(5, -16, -80, -3, "", 0, &batchfinished, pagenoframe);
    AddLabel(5, -16, batchtext, TextColor, 0);
    EndPage();
  }
  EndControls(batchlogwindow);
  DrawWindow(batchlogwindow);
}

void BatchLogAdd(std::string_view line) {
  if (static_cast<int32_t>(batchlines.size()) >= batchlogmaxlines)
    batchlines.erase(batchlines.begin());
  batchlines.emplace_back(line.substr(0, 255));
  const int32_t count = static_cast<int32_t>(batchlines.size());
  // A line takes 12 pixels and 144 pixels hold 12 of them: 13 lines give a range of 12, and 512
  // lines give 6000.
  batchscrollmax = std::max(0, count * 12 - 144);
  batchscrollpos = batchscrollmax;
  Redraw();
}

void BatchLogSetLine(std::string_view line) {
  if (batchlines.empty()) return;
  batchlines.back() = std::string(line.substr(0, 255));
  Redraw();
}

void batch_done() {
  batchfinished = 1;
  if (batchlogwindow != 0)
    windows[batchlogwindow].title = std::string(TranslateMessage("Finished...")).substr(0, 63);
  Redraw();
}

void CloseBatchLog() {
  CloseWindow(batchlogwindow);
  // Zero keeps Redraw from drawing the closed window if more lines arrive.
  batchlogwindow = 0;
  batchlines.clear();
  batchlines.shrink_to_fit();
}

}  // namespace tobra
