// The document window on the dummy screen: the view shows the screen
// composite at every zoom, the canvas layout around it, partial redraws,
// the pointer shape, size texts, opening and closing with their questions,
// and the HTML view's editor.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "helpers/rowhelpers.h"
#include "image/canvas.h"
#include "image/display.h"
#include "image/docwindow.h"
#include "toolkit/dispatch.h"
#include "image/history.h"
#include "image/htmlview.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/view.h"
#include "helpers/tests/vector_forms.h"
#include "image/tests/document_support.h"
#include "platform/core/os_memory.h"
#include "toolkit/controls.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/os_events.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_statusbar.h"
#include "toolkit/tests/desktop_support.h"

namespace tobra {
namespace {

class DocWindow : public testsupport::DocumentFixture {};

TEST_F(DocWindow, ViewShowsTheCompositeAtEveryZoom) {
  struct Case {
    int32_t zoom, scroll;
  } cases[] = {{0, 0}, {0, 13}, {4, 6}, {4, 0}, {2, 3}, {-2, 0}, {-2, 5}, {-4, 1}, {-8, 0}};
  for (const Case& c : cases) {
    const int32_t id = OpenPatternImage(1200, 900, c.zoom, c.scroll);
    EXPECT_EQ(images[id].scrollx, std::min(c.scroll, std::max(images[id].maxscrollx, 0)));
    EXPECT_EQ(CompareView(id, ScreenPixel), "") << "zoom " << c.zoom << " scroll " << c.scroll;
    int32_t win = images[id].window;
    CloseWindow(win);
    images[id].window = 0;
    DestroyImage(id);
  }
}

// A reduced view of a large picture is drawn in bands shared among threads:
// the view is the same on one thread and on several, strides that divide
// a page strip (read in place) and that do not (rows copied) alike.
TEST_F(DocWindow, LargeReducedViewsAreTheSameOnEveryThreadCount) {
  for (const int32_t zoom : {-3, -4, -7}) {
    SCOPED_TRACE("zoom " + std::to_string(zoom));
    const int32_t id = OpenPatternImage(3000, 2000, zoom, 5);
    const twinrecord& w = windows[images[id].window];
    std::vector<uint32_t> one;
    for (const int32_t threads : {1, 4}) {
      renderthreads = threads;
      DrawWindow(images[id].window);
      EXPECT_EQ(CompareView(id, ScreenPixel), "") << threads << " threads";
      std::vector<uint32_t> view;
      for (int32_t y = w.y1 + w.viewy1; y <= w.y1 + w.viewy2; ++y)
        for (int32_t x = w.x1 + w.viewx1; x <= w.x1 + w.viewx2; ++x)
          view.push_back(ScreenPixel(x, y));
      if (threads == 1) one = view;
      else EXPECT_TRUE(view == one);
    }
    renderthreads = 0;
    CloseWindow(images[id].window);
    images[id].window = 0;
    DestroyImage(id);
  }
}

// The reduction of the reduced views in vectors (strides 2 and 4) gives the
// per-byte truncated mean of its samples for every count, byte values at
// both ends included; the other strides take the plain loop.
TEST(HalveRowsKernel, EveryFormGivesTheTruncatedMeanOfItsSamples) {
  ForEachVectorForm([] {
    for (const int32_t stride : {2, 4, 6, 8}) {
      for (const int32_t count : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 33}) {
        std::vector<uint8_t> row0(size_t(count) * stride * 4), row1(row0.size());
        for (size_t i = 0; i < row0.size(); ++i) {
          row0[i] = uint8_t(i % 7 == 0 ? 255 : i * 37 + stride);
          row1[i] = uint8_t(i % 5 == 0 ? 255 : i % 11 == 0 ? 0 : i * 91 + count);
        }
        std::vector<uint8_t> got(size_t(count) * 4 + 4, 0xAB), want(got);
        HalveRows(row0.data(), row1.data(), count, stride, got.data());
        const size_t half = size_t(stride / 2) * 4;
        for (int32_t i = 0; i < count; ++i)
          for (int32_t k = 0; k < 4; ++k) {
            const size_t at = size_t(i) * stride * 4 + k;
            want[4 * i + k] =
                uint8_t((row0[at] + row0[at + half] + row1[at] + row1[at + half]) >> 2);
          }
        EXPECT_EQ(got, want) << "stride " << stride << " count " << count;
      }
    }
  });
}

TEST_F(DocWindow, SmallImageSitsEightPixelsUpLeftOfTheCentre) {
  const int32_t id = OpenPatternImage(100, 80, 0);
  const twinrecord& w = windows[images[id].window];
  const trect client = ClientRect(images[id].window);
  // The canvas area runs from client (1, 3) to the second-last pixels.
  const int32_t ax1 = client.x1 + 1, ay1 = client.y1 + 3, ax2 = client.x2 - 1, ay2 = client.y2 - 1;
  const int32_t cx = ax1 + ((ax2 - ax1 + 1) >> 1) - 50, cy = ay1 + ((ay2 - ay1 + 1) >> 1) - 40;
  EXPECT_EQ(w.x1 + w.viewx1, cx - 8);
  EXPECT_EQ(w.y1 + w.viewy1, cy - 8);
  EXPECT_EQ(w.viewx2 - w.viewx1 + 1, 100);
  EXPECT_EQ(w.viewy2 - w.viewy1 + 1, 80);
  EXPECT_EQ(images[id].maxscrollx, 0);
  EXPECT_EQ(images[id].maxscrolly, 0);
  EXPECT_EQ(ScreenPixel(w.x1 + w.viewx1 - 1, w.y1 + w.viewy1 + 5) & 0xFFFFFF, 0u) << "outline";
  EXPECT_EQ(CompareView(id, ScreenPixel), "");
}

// The part a whole-image render composites and draws first is what the
// view shows: its corners are the view's corners in image pixels (whole
// blocks of a reduced view), inside the image; more than half the image
// or all of it shown goes in one pass, and the view drawn after the render
// shows the picture.
TEST_F(DocWindow, AWholeRenderGoesFirstOverWhatTheViewShows) {
  for (const int32_t zoom : {0, 2, -3}) {
    SCOPED_TRACE("zoom " + std::to_string(zoom));
    const int32_t id = OpenPatternImage(3000, 2000, zoom, 40);
    const twinrecord& w = windows[images[id].window];
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, vx1 = 0, vy1 = 0, vx2 = 0, vy2 = 0;
    ASSERT_TRUE(shownimagerecthook && shownimagerecthook(id, x1, y1, x2, y2));
    ScreenToImage(id, w.x1 + w.viewx1, w.y1 + w.viewy1, vx1, vy1);
    ScreenToImage(id, w.x1 + w.viewx2, w.y1 + w.viewy2, vx2, vy2);
    const int32_t block = zoom < 0 ? -zoom : 1;
    EXPECT_EQ(x1, vx1);
    EXPECT_EQ(y1, vy1);
    EXPECT_EQ(x2, std::min(vx2 + block - 1, 2999));
    EXPECT_EQ(y2, std::min(vy2 + block - 1, 1999));
    EXPECT_GT(x1, 0) << "scrolled";
    InvalidateImage(id);
    // At most half the image goes first (the whole pass composites it again).
    const bool half = 2 * int64_t(x2 - x1 + 1) * (y2 - y1 + 1) <= int64_t(3000) * 2000;
    EXPECT_EQ(half, renderareas[id].showing == 1);
    if (zoom == 0) { EXPECT_TRUE(half); }
    waitwhilerender(id);
    EXPECT_EQ(0, renderareas[id].showing);
    DrawWindow(images[id].window);
    EXPECT_EQ(CompareView(id, ScreenPixel), "");
  }
  const int32_t small = OpenPatternImage(100, 80, 0);
  InvalidateImage(small);
  EXPECT_EQ(0, renderareas[small].showing);
  waitwhilerender(small);
}

TEST_F(DocWindow, NegativeScrollNeverReachesTheTransfer) {
  const int32_t id = OpenPatternImage(100, 80, 0);
  images[id].scrollx = images[id].scrolly = -30;
  DrawWindow(images[id].window);
  EXPECT_EQ(images[id].scrollx, 0);
  EXPECT_EQ(images[id].scrolly, 0);
  EXPECT_EQ(CompareView(id, ScreenPixel), "");
}

TEST_F(DocWindow, RulersMoveTheViewAndLabelTheTicks) {
  const int32_t plain = OpenPatternImage(1200, 900, 0);
  const int32_t x = windows[images[plain].window].viewx1;
  ShowRuler = 1;
  DrawWindow(images[plain].window);
  EXPECT_EQ(windows[images[plain].window].viewx1, x + 18);
  EXPECT_EQ(CompareView(plain, ScreenPixel), "");
  ShowRuler = 0;
}

// The web optimiser's preview holds red, green, blue in the layers' order:
// the Optimized view shows red as red, whole and in partial redraws.
TEST_F(DocWindow, OptimizedViewShowsThePreviewInItsOrder) {
  const int32_t id = OpenPatternImage(64, 48, 0);
  timage& img = images[id];
  ASSERT_TRUE(AllocateMemory(img.optimview, int64_t(64) * 48 * 4, 64 * 4));
  const uint8_t red[4] = {255, 0, 0, 0};
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) MemoryRowWrite(x * 4, y, x * 4 + 3, img.optimview, red);
  img.viewmode = viewtabbed;
  img.viewtab = viewtaboptimized;
  DrawWindow(img.window);
  const twinrecord& w = windows[img.window];
  const int32_t sx = w.x1 + w.viewx1 + 10, sy = w.y1 + w.viewy1 + 10;
  EXPECT_EQ(ScreenPixel(sx, sy) & 0xFFFFFF, 0xFF0000u);
  const uint8_t blue[4] = {0, 0, 255, 0};
  MemoryRowWrite(10 * 4, 10, 10 * 4 + 3, img.optimview, blue);
  DrawImageArea(id, 10, 10, 10, 10);
  EXPECT_EQ(ScreenPixel(sx, sy) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(DocWindow, PartialRedraws) {
  const int32_t id = OpenPatternImage(400, 300, 0);
  const twinrecord& w = windows[images[id].window];
  // Paint a red block into the composite; only DrawImageArea shows it.
  const uint32_t red = 0xFF0000;
  for (int32_t y = 10; y <= 19; ++y)
    for (int32_t x = 20; x <= 29; ++x)
      MemoryRowWrite(x * 4, y, x * 4 + 3, images[id].preview, &red);
  const int32_t sx = w.x1 + w.viewx1 + 25, sy = w.y1 + w.viewy1 + 15;
  EXPECT_NE(ScreenPixel(sx, sy) & 0xFFFFFF, red);
  DrawImageArea(id, 29, 19, 20, 10);  // corners bottom-right first
  EXPECT_EQ(ScreenPixel(sx, sy) & 0xFFFFFF, red);
  EXPECT_EQ(lastdrawnrect.x1, w.x1 + w.viewx1 + 20);
  EXPECT_EQ(lastdrawnrect.y2, w.y1 + w.viewy1 + 19);
  const trect before = lastdrawnrect;
  DrawImageArea(id, -10, 0, -1, 5);  // left of the image: nothing
  EXPECT_EQ(lastdrawnrect.x1, before.x1);
  EXPECT_EQ(lastdrawnrect.y1, before.y1);

  // A window over part of the block keeps its pixels.
  const int32_t over = OpenWindow(sx - 2, sy - 40, sx + 100, sy + 100, "Over", wfclose);
  DrawWindow(over);
  const uint32_t covered = ScreenPixel(sx, sy);
  const uint32_t blue = 0x0000FF;
  for (int32_t y = 10; y <= 19; ++y)
    for (int32_t x = 20; x <= 29; ++x)
      MemoryRowWrite(x * 4, y, x * 4 + 3, images[id].preview, &blue);
  DrawImageArea(id, 20, 10, 29, 19);
  EXPECT_EQ(ScreenPixel(sx, sy), covered);
  EXPECT_EQ(ScreenPixel(sx - 4, sy) & 0xFFFFFF, blue) << "the uncovered part is drawn";
}

// A partial redraw of a reduced view shows each block's first pixel, over
// page rows and strips of the screen composite, from an unaligned area.
TEST_F(DocWindow, PartialRedrawsOfReducedViewsShowEachBlocksFirstPixel) {
  for (const int32_t zoom : {-2, -4, -6}) {
    const int32_t id = OpenPatternImage(1200, 900, zoom, 3);
    const twinrecord& w = windows[images[id].window];
    DrawImageArea(id, 101, 90, 700, 610);
    const trect r = lastdrawnrect;
    ASSERT_LT(r.x1, r.x2);
    const int32_t p = -zoom, ox = w.x1 + w.viewx1, oy = w.y1 + w.viewy1;
    int32_t wrong = 0;
    for (int32_t y = r.y1; y <= r.y2; ++y)
      for (int32_t x = r.x1; x <= r.x2; ++x) {
        const uint32_t want = testsupport::PreviewPixel(id, (images[id].scrollx + x - ox) * p,
                                                        (images[id].scrolly + y - oy) * p);
        if ((ScreenPixel(x, y) & 0xFFFFFF) != want && wrong++ < 3)
          ADD_FAILURE() << "zoom " << zoom << " at " << x << "," << y;
      }
    EXPECT_EQ(wrong, 0) << "zoom " << zoom;
    CloseWindow(images[id].window);
    images[id].window = 0;
    DestroyImage(id);
  }
}

TEST_F(DocWindow, PointerShapeOnTheCanvas) {
  const int32_t id = OpenPatternImage(400, 300, 0);
  const int32_t win = images[id].window;
  const twinrecord& w = windows[win];
  cursorprocwindow = win;
  const int32_t inx = w.x1 + w.viewx1 + 5, iny = w.y1 + w.viewy1 + 5;
  EXPECT_EQ(ChooseCanvasCursor(inx, iny, 0, 0, 0, 0), 1) << "no tool: the arrow";
  runningeffects[id].running = 1;
  EXPECT_EQ(ChooseCanvasCursor(inx, iny, 0, 0, 0, 0), 4);
  EXPECT_EQ(ChooseCanvasCursor(w.x1 + w.viewx1 - 3, iny, 0, 0, 0, 0), 1) << "outside the view";
  runningeffects[id].running = 0;
  EXPECT_EQ(RectHandleCursor(10, 10, 10, 10, 50, 30, false), 12);
  EXPECT_EQ(RectHandleCursor(31, 29, 10, 10, 50, 30, false), 10);
  EXPECT_EQ(RectHandleCursor(49, 21, 10, 10, 50, 30, false), 9);
  EXPECT_EQ(RectHandleCursor(30, 15, 10, 10, 50, 30, false), 14);
  EXPECT_EQ(RectHandleCursor(70, 15, 10, 10, 50, 30, false), 0);
}

TEST_F(DocWindow, SizeTexts) {
  EXPECT_EQ(SizeText(1048577), "1.00M");
  EXPECT_EQ(SizeText(1048576), "1024.00k");
  EXPECT_EQ(SizeText(512), "0.50k");
  const int32_t id = NewImage(640, 480, 1);
  EXPECT_EQ(ImageSizeText(id), "640x480px");
  images[id].resolutionx = images[id].resolutiony = 100;
  RulerUnits = 3;  // centimetres
  EXPECT_EQ(ImageSizeText(id), "16.3x12.2cm");
  RulerUnits = 1;
}

// Answers the questions of the close path and records them.
struct tanswers {
  int32_t answer = 2;
  bool saves = false;
  std::vector<std::string> asked;
  int32_t savecalls = 0;
};
tanswers answers;

TEST_F(DocWindow, OpeningAndClosing) {
  const auto keptyesno = queryyesnohook, keptcancel = queryyesnocancelhook, kept3 = query3hook;
  queryyesnocancelhook = [](const std::string& q) {
    answers.asked.push_back(q);
    return answers.answer;
  };
  query3hook = queryyesnocancelhook;
  queryyesnohook = queryyesnocancelhook;
  saveimagehook = [](int32_t, int32_t, int32_t) {
    ++answers.savecalls;
    return answers.saves;
  };
  untitledcounter = 0;
  const int32_t a = CreateUntitledImage(64, 64, 1, 72);
  const int32_t b = CreateUntitledImage(64, 64, 1, 72);
  made.push_back(a), made.push_back(b);
  EXPECT_STREQ(images[a].name, "untitled1.tb");
  EXPECT_STREQ(images[b].name, "untitled2.tb");
  EXPECT_TRUE(windows[images[a].window].minimised) << "until its creator restores it";
  EXPECT_EQ(windows[images[a].window].image, a);

  struct Case {
    int32_t answer;
    bool saves;
    bool closed;
  } cases[] = {
      {3, false, false},  // Cancel
      {1, false, false},  // Yes, but the save failed: the image stays
      {1, true, true},    // Yes and saved
  };
  for (const Case& c : cases) {
    answers = {c.answer, c.saves, {}, 0};
    closedwindow = images[a].window;
    CloseImageWindow();
    EXPECT_EQ(images[a].inuse != 0, !c.closed) << c.answer << " " << c.saves;
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_NE(answers.asked[0].find("was not saved since last change was made"), std::string::npos);
  }
  runningeffects[b].running = 1;
  answers = {1, true, {}, 0};
  closedwindow = images[b].window;
  CloseImageWindow();
  EXPECT_TRUE(images[b].inuse) << "a running effect is offered to stop instead";
  EXPECT_EQ(runningeffects[b].abort, 1);
  runningeffects[b].running = 0;
  runningeffects[b].abort = 0;

  // Quitting: No to all closes the rest without asking again.
  const int32_t c = CreateUntitledImage(32, 32, 1, 72);
  made.push_back(c);
  answers = {3, false, {}, 0};
  shutdownflag = 1;
  CloseAllImages();
  shutdownflag = 0;
  EXPECT_FALSE(images[b].inuse);
  EXPECT_FALSE(images[c].inuse);
  EXPECT_EQ(answers.asked.size(), 1u);
  queryyesnohook = keptyesno, queryyesnocancelhook = keptcancel, query3hook = kept3;
  saveimagehook = nullptr;
}

// Quitting offers every modified image before any is closed: Cancel keeps
// them all (the unmodified one too); a save behind the options dialog
// suspends the quit, which is given up when nothing is written and goes on
// with the answers given so far when it is.
TEST_F(DocWindow, QuittingAsksForEveryImageBeforeClosingAny) {
  const auto kept3 = query3hook;
  static std::vector<int32_t> replies;
  static int32_t askedcount = 0;
  query3hook = [](const std::string&) {
    ++askedcount;
    if (replies.empty()) return 4;
    const int32_t a = replies.front();
    replies.erase(replies.begin());
    return a;
  };
  // Every save opens the format's options dialog.
  saveimagehook = [](int32_t, int32_t, int32_t) {
    moduleoptionsdialog = OpenWindow(10, 10, 200, 100, "Options", wfclose | wfmodal);
    return true;
  };
  const int32_t a = CreateUntitledImage(16, 16, 1, 72);
  const int32_t b = CreateUntitledImage(16, 16, 1, 72);
  const int32_t c = CreateUntitledImage(16, 16, 1, 72);
  made.push_back(a), made.push_back(b), made.push_back(c);
  images[a].modified = 0;
  const auto open = [&] { return images[a].inuse && images[b].inuse && images[c].inuse; };

  replies = {4};
  shutdownflag = 1;
  CloseAllImages();
  EXPECT_TRUE(open()) << "Cancel to the first question";
  EXPECT_EQ(shutdownflag, 0);

  for (bool written : {false, true}) {
    SCOPED_TRACE(written);
    replies = {2, 1};  // No to b, Yes to c
    askedcount = 0;
    shutdownflag = 1;
    CloseAllImages();
    EXPECT_EQ(askedcount, 2);
    EXPECT_EQ(shutdownwaitimage, c);
    EXPECT_TRUE(open()) << "nothing closes while the options are asked";
    EXPECT_EQ(shutdownflag, 0);
    CloseWindow(moduleoptionsdialog);
    quitrequested = 0;
    images[c].modified = written ? 0 : 1;
    ImageSaveEnded(c, written);
    EXPECT_EQ(shutdownwaitimage, 0);
    EXPECT_EQ(quitrequested, written ? 1 : 0) << "the quit takes its road again";
  }
  quitrequested = 0;
  askedcount = 0;
  shutdownflag = 1;
  CloseAllImages();
  EXPECT_EQ(askedcount, 0) << "b was answered No in this quit already";
  EXPECT_FALSE(images[a].inuse || images[b].inuse || images[c].inuse);
  EXPECT_EQ(shutdownflag, 1);
  shutdownflag = 0;
  query3hook = kept3;
  saveimagehook = nullptr;
}

TEST_F(DocWindow, HtmlEditKeys) {
  thtml html{};
  HtmlInsertLine(html, 1, "<table>", 7, 2);
  HtmlInsertLine(html, 2, "abcdef", 6, 1);
  HtmlInsertLine(html, 3, "</table>", 8, 3);
  auto text = [&](int32_t line) {
    return std::string(html.lines[line - 1].text, html.lines[line - 1].length);
  };
  int32_t line = 1, column = 0;
  bool done = false;
  EXPECT_FALSE(HtmlEditKey(html, line, column, 'x', 'x', done)) << "a kind 2 line is fixed";
  line = 2, column = 3;
  EXPECT_TRUE(HtmlEditKey(html, line, column, 13, 13, done));
  EXPECT_EQ(html.linecount, 4);
  EXPECT_EQ(text(2), "abc");
  EXPECT_EQ(text(3), "def");
  EXPECT_EQ(line, 3);
  EXPECT_EQ(column, 0);
  EXPECT_TRUE(HtmlEditKey(html, line, column, 8, 8, done)) << "joins them again";
  EXPECT_EQ(text(2), "abcdef");
  EXPECT_EQ(column, 3);
  column = 0;
  EXPECT_FALSE(HtmlEditKey(html, line, column, 8, 8, done)) << "the line above is kind 2";
  column = 6;
  EXPECT_FALSE(HtmlEditKey(html, line, column, 127, 0, done)) << "the next line is kind 3";
  EXPECT_FALSE(HtmlEditKey(html, line, column, 275, 0, done));
  EXPECT_EQ(line, 3);
  EXPECT_EQ(column, 0);
  EXPECT_FALSE(HtmlEditKey(html, line, column, 276, 0, done));
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 6);
  EXPECT_TRUE(HtmlEditKey(html, line, column, 'g', 'g', done));
  EXPECT_EQ(text(2), "abcdefg");
  HtmlEditKey(html, line, column, 27, 0, done);
  EXPECT_TRUE(done);
  MemFree(html.lines);
}

TEST_F(DocWindow, HtmlViewAndItsEditor) {
  const int32_t id = OpenPatternImage(200, 150, 0);
  timage& img = images[id];
  thtml& html = *img.html;
  HtmlInsertLine(html, 1, "<a>", 3, 1);
  HtmlInsertLine(html, 2, "<b>", 3, 2);
  HtmlInsertLine(html, 3, "<c>", 3, 1);
  img.viewmode = 1;
  img.viewtab = 4;
  const int32_t win = img.window;
  DrawWindow(win);
  EXPECT_LT(html.maxscrolly, 0) << "three lines fit";
  EXPECT_EQ(html.scrolly, 0);
  const trect c = ClientRect(win);
  mousex = c.x1 + 60, mousey = c.y1 + 40;

  // Escape without a change: no step stays behind, nothing is modified.
  img.modified = 0;
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_ESCAPE;
  SDL_PushEvent(&e);
  clickedimage_html(5, 2);
  EXPECT_EQ(histories[id].count, 0);
  EXPECT_EQ(img.modified, 0);
  EXPECT_EQ(htmlediting, 0);

  // Typing on the first line keeps the step and marks the image.
  e.key.keysym.sym = SDLK_z;
  e.key.keysym.unicode = 'z';
  SDL_PushEvent(&e);
  e.key.keysym.sym = SDLK_ESCAPE;
  e.key.keysym.unicode = 0;
  SDL_PushEvent(&e);
  clickedimage_html(0, 2);
  EXPECT_EQ(std::string(html.lines[0].text, html.lines[0].length), "z<a>");
  EXPECT_EQ(histories[id].count, 1);
  EXPECT_STREQ(histories[id].snapshots[0].name, "Edit HTML");
  EXPECT_EQ(img.modified, 1);
  UndoLastStep(id);
  EXPECT_EQ(std::string(html.lines[0].text, html.lines[0].length), "<a>");
}

}  // namespace
}  // namespace tobra

namespace tobra {
namespace {

// A 16-bit screen: every zoom goes through the dithering converter, pixel
// (x, y) dithered at its own screen position.
TEST_F(DocWindow, SixteenBitScreenConvertsEveryZoom) {
  SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 1024, 768, 16, 0xF800, 0x07E0, 0x001F, 0);
  ASSERT_NE(s, nullptr);
  InstallTestScreen(s);
  for (int32_t zoom : {0, 4, -2}) {
    const int32_t id = OpenPatternImage(700, 500, zoom);
    const twinrecord& w = windows[images[id].window];
    int32_t bad = 0;
    for (int32_t v = 0; v <= w.viewy2 - w.viewy1; v += 7)
      for (int32_t u = 0; u <= w.viewx2 - w.viewx1; u += 5) {
        const int32_t x = w.x1 + w.viewx1 + u, y = w.y1 + w.viewy1 + v;
        const uint32_t want32 = Expected(id, u, v);
        uint16_t want = 0;
        ditherx = x, dithery = y;
        int32_t offset = 0;
        DitherRowToScreen(0, offset, 4, 0, reinterpret_cast<const uint8_t*>(&want32),
                          reinterpret_cast<uint8_t*>(&want));
        const uint16_t got =
            reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch)[x];
        if (got != want && bad++ < 3)
          ADD_FAILURE() << "zoom " << zoom << " at " << u << "," << v << " want " << want << " got "
                        << got << " exp " << want32;
      }
    int32_t win = images[id].window;
    CloseWindow(win);
    images[id].window = 0;
    DestroyImage(id);
  }
  SDL_FreeSurface(s);
}

}  // namespace
}  // namespace tobra

namespace tobra {
namespace {

TEST_F(DocWindow, PointerReadoutFollowsTheActiveCanvas) {
  const int32_t id = OpenPatternImage(800, 600, 2, 10);
  const twinrecord& w = windows[images[id].window];
  UpdatePointerReadouts(w.x1 + w.viewx1 + 7, w.y1 + w.viewy1 + 4);
  EXPECT_EQ(readoutx, (10 + 7) / 2);
  EXPECT_EQ(readouty, (10 + 4) / 2);
  EXPECT_EQ(statustext, "8, 7");
  UpdatePointerReadouts(w.x1 + w.viewx1 - 5, w.y1 + w.viewy1);
  EXPECT_EQ(readoutx, -1);
  EXPECT_EQ(readouty, -1);
  EXPECT_EQ(statustext, "");
}

}  // namespace
}  // namespace tobra
