/*
 * Gives each document-window test a fresh 1024 x 768 screen and desktop, a patterned picture in a
 * window, and a check of what is drawn. The check recomputes every view pixel from the image's
 * rendered preview with plain arithmetic, so it tests the drawing code, not the renderer. Scroll
 * and zoom are read from the image at that moment, so compare after drawing.
 */
#include "image/tests/document_support.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/desktop_support.h"

namespace tobra::testsupport {

void DocumentFixture::SetUp() {
  ImageFixture::SetUp();
  // SDL starts once per process, but the screen and desktop are set up for each test. A failed
  // start leaves the flag false, so the next test tries again.
  static bool started = false;
  if (!started) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), 0) << SDL_GetError();
    started = true;
  }
  SDL_Surface* s = SDL_SetVideoMode(1024, 768, 32, SDL_SWSURFACE);
  ASSERT_NE(s, nullptr) << SDL_GetError();
  InstallTestScreen(s);
  LoadTestFont();
  desktop_init();
  SetDefaultInterfaceStyle();
  SetDesktopGeometry(1024, 768);
  ResetWindowTable();
  DocWindowUnitInit();
  HistoryUnitInit();
  drawbusy = 0;
  screenupdate = 1;
  DrainEvents();
  // A quit request, a held key or a press an earlier test left would end
  // or steer this test's loops.
  ResetInputState();
}

void DocumentFixture::TearDown() {
  // The pointer's readout goes with the screen: a later test would draw
  // the status bar for it into this test's freed screen.
  readoutx = readouty = -1;
  ResetWindowTable();
  // The window table has just been reset, so these images must not keep numbers into it.
  for (int32_t id : made) images[id].window = 0;
  ImageFixture::TearDown();
}

int32_t DocumentFixture::OpenPatternImage(int32_t width, int32_t height, int32_t zoom,
                                          int32_t scroll) {
  const int32_t id = NewImage(width, height, 1);
  AddLayer(id, width, height, 0, 0, {0, 0, 0, 0});
  const int32_t pixels = Layer(images[id], 1).pixels;
  std::vector<uint8_t> row(size_t(width) * 4);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Values wrap at 256: x = 40, y = 2 gives 286, stored as 30. Neighbouring pixels differ, so
      // a view shifted by one pixel shows up.
      row[size_t(x) * 4 + 0] = uint8_t(x * 7 + y * 3);
      row[size_t(x) * 4 + 1] = uint8_t(x * 5 + 100);
      row[size_t(x) * 4 + 2] = uint8_t(y * 11);
      row[size_t(x) * 4 + 3] = 0;
    }
    MemoryRowWrite(0, y, width * 4 - 1, pixels, row.data());
  }
  InvalidateImage(id);
  // The view is drawn from the rendered preview, so rendering must finish first.
  waitwhilerender(id);
  timage& img = images[id];
  img.zoom = zoom;
  img.scrollx = img.scrolly = scroll;
  const int32_t win = OpenImageWindow(id);
  // ASSERT_NE needs a void function; this one returns the id.
  EXPECT_NE(win, 0);
  RestoreWindow(win);
  ActivateWindow(win);
  DrawWindow(win);
  return id;
}

uint32_t PreviewPixel(int32_t image, int32_t x, int32_t y) {
  uint32_t v = 0;
  // The last byte is inclusive: x = 5 reads bytes 20 to 23.
  MemoryRowRead(x * 4, y, x * 4 + 3, images[image].preview, &v);
  return v & 0xFFFFFF;
}

uint32_t DocumentFixture::Expected(int32_t image, int32_t u, int32_t v) {
  const timage& img = images[image];
  const int32_t sx = img.scrollx, sy = img.scrolly, z = img.zoom;
  if (z == 0) return PreviewPixel(image, sx + u, sy + v);
  if (z > 0) return PreviewPixel(image, (sx + u) / z, (sy + v) / z);
  // Scroll counts view pixels, so it is added before scaling. At zoom -4, scroll 1 and u = 2 give
  // x0 = 12, and the samples lie at 12 and 14.
  const int32_t p = -z, x0 = (sx + u) * p, y0 = (sy + v) * p, h = p / 2;
  const uint32_t s[4] = {PreviewPixel(image, x0, y0), PreviewPixel(image, x0 + h, y0),
                         PreviewPixel(image, x0, y0 + h), PreviewPixel(image, x0 + h, y0 + h)};
  uint32_t out = 0;
  for (int32_t shift = 0; shift < 24; shift += 8) {
    uint32_t sum = 0;
    for (uint32_t c : s) sum += (c >> shift) & 255;
    // Each channel is summed apart and truncated: 255, 255, 255 and 0 give 765 >> 2 = 191.
    out |= (sum >> 2) << shift;
  }
  return out;
}

std::string DocumentFixture::CompareView(int32_t image, uint32_t (*pixel)(int32_t, int32_t)) {
  const twinrecord& w = windows[images[image].window];
  const int32_t x1 = w.x1 + w.viewx1, y1 = w.y1 + w.viewy1;
  std::string diff;
  int32_t shown = 0;
  for (int32_t v = 0; v <= w.viewy2 - w.viewy1; ++v)
    for (int32_t u = 0; u <= w.viewx2 - w.viewx1; ++u) {
      const uint32_t want = Expected(image, u, v), got = pixel(x1 + u, y1 + v) & 0xFFFFFF;
      // Only the first four mismatches are written out, but one is enough to make the result
      // non-empty.
      if (want != got && shown++ < 4)
        diff += "(" + std::to_string(u) + "," + std::to_string(v) + ") want " +
                std::to_string(want) + " got " + std::to_string(got) + "; ";
    }
  return diff;
}

}  // namespace tobra::testsupport
