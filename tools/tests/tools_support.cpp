/*
 * Builds the image engine for a test, takes it down again, and turns pointer steps into SDL
 * events. The images live in the global images table, so the helpers pass ids. The script feeder
 * hangs on pumphook: StartPointerScript sets it, each pump call then pushes one step, and
 * EndPointerScript must remove it.
 */
#include "tools/tests/tools_support.h"

#include <SDL.h>

#include "image/image.h"
#include "image/memory.h"
#include "image/overcomp.h"
#include "platform/screen/os_events.h"
#include "platform/core/caspeno_tables.h"
#include "tools/toolsettings.h"

namespace tobra::toolstest {

void ImageFixture::SetUp() {
  InitBlendTables();
  PrecalcMulTables();
  MemoryUnitInit();
  MaxMemoryUse = 64;
  ASSERT_EQ(CreateSwapFile(), 1);
  ImageUnitInit();
  InitOverTables();
  ToolSettingsInit();
}

void ImageFixture::TearDown() {
  for (int32_t id = 1; id <= maximages; ++id)
    if (images[id].inuse) DestroyImage(id);
  // The images are destroyed first, so memory still counted here was left allocated by the test
  // itself and fails it.
  EXPECT_EQ(GetAllocatedMemory(), 0);
  ShutdownMemoryEngine();
}

int32_t ImageFixture::Make(int32_t width, int32_t height, int32_t mode, int32_t channelsize,
                           uint8_t r, uint8_t g, uint8_t b, uint8_t t) {
  const int32_t id = CreateImage(width, height, "test", 72.0f, 0, mode);
  EXPECT_GT(id, 0);
  timage& img = images[id];
  // The layout is set before CreateLayer, so the layer is made with it: 3 channels and 1 pad at
  // channel size 2 give (3 + 1) * 2 = 8 bytes a pixel. Mode 5 keeps what CreateImage chose.
  if (mode != 5) {
    img.channelsize = channelsize;
    img.pixelsize = (img.channels + img.pixelpad) * channelsize;
  }
  EXPECT_EQ(CreateLayer(id, width, height, r, g, b, t), 1);
  img.currentlayer = 1;
  img.edittarget = 0;
  return id;
}

void ImageFixture::Select(int32_t id, uint8_t value) {
  timage& img = images[id];
  img.hasselection = 1;
  img.selx = img.sely = 0;
  img.selwidth = img.width;
  img.selheight = img.height;
  // The selection takes one byte a pixel, in rows of the image's width.
  ASSERT_EQ(AllocateMemory(img.selection, int64_t(img.width) * img.height, img.width), 1);
  SetMemoryPattern(img.selection, &value, 1);
}

std::vector<uint8_t> ImageFixture::SelectionRow(int32_t id, int32_t y) {
  std::vector<uint8_t> row(size_t(images[id].width));
  SelectionRowGet(id, 0, y, images[id].width - 1, row.data());
  return row;
}

std::vector<uint8_t> ImageFixture::Row(int32_t id, int32_t y) {
  const timage& img = images[id];
  std::vector<uint8_t> row(size_t(img.width) * img.pixelsize);
  LayerRowGet(id, img.currentlayer, 0, y, img.width - 1, row.data());
  return row;
}

void PushButton(uint8_t type, uint8_t button, int32_t x, int32_t y) {
  SDL_Event e{};
  e.type = type;
  e.button.button = button;
  e.button.x = uint16_t(x), e.button.y = uint16_t(y);
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  SDL_PushEvent(&e);
}

void PushMove(int32_t x, int32_t y, uint8_t state) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = uint16_t(x), e.motion.y = uint16_t(y);
  e.motion.state = state;
  SDL_PushEvent(&e);
}

void PushPress(int32_t x, int32_t y) {
  PushMove(x, y, 0);
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, x, y);
  ProcessPendingMessages();
}

namespace {
std::vector<tpointerstep> script;
size_t scriptstep = 0;
uint8_t scriptbuttons = 0;
}  // namespace

void StartPointerScript(const std::vector<tpointerstep>& steps) {
  script = steps;
  scriptstep = 0;
  scriptbuttons = 0;
  // The mask changes before the button event is pushed, so a later move reports the buttons held
  // by then. The lambda captures nothing and keeps its place in the file's variables; once the
  // script is used up it pushes nothing.
  pumphook = [](bool) {
    if (scriptstep >= script.size()) return;
    const tpointerstep& s = script[scriptstep++];
    const uint8_t button = s.kind >= 3 ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT;
    if (s.kind == 0) {
      PushMove(s.x, s.y, scriptbuttons);
    } else if (s.kind == 1 || s.kind == 3) {
      scriptbuttons |= SDL_BUTTON(button);
      PushButton(SDL_MOUSEBUTTONDOWN, button, s.x, s.y);
    } else {
      scriptbuttons &= uint8_t(~SDL_BUTTON(button));
      PushButton(SDL_MOUSEBUTTONUP, button, s.x, s.y);
    }
  };
}

bool EndPointerScript() {
  pumphook = nullptr;
  return scriptstep >= script.size();
}

}  // namespace tobra::toolstest
