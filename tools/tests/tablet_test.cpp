// The pen tablet unit over a fake packet source: what start-up logs and
// lists, the mapping of the pen into the document view, and the pressure
// reaching the stroke samples through the event pump; the real source's
// road without its library.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>

#include "image/image.h"
#include "image/tests/document_support.h"
#include "platform/core/os_log.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_tablet.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/desktop_support.h"
#include "tools/pickers.h"
#include "tools/tablet.h"

namespace tobra {
namespace {

std::deque<ttabletpacket> fakepackets;
int32_t fakestatus = tabletopen;
bool fakeclosed = false;

const ttabletsource fakesource = {
    "fake",
    [](unsigned long, ttabletfound& found) {
      found.interfaceid = "Fake tablet 1.0";
      if (fakestatus != tabletnopen) found.devices = {"Fake pen stylus", "Fake pen eraser"};
      found.cursorname = "Stylus";
      found.context = {"   Name: Tobra"};
      return fakestatus;
    },
    [](ttabletpacket& p) {
      if (fakepackets.empty()) return false;
      p = fakepackets.front();
      fakepackets.pop_front();
      return true;
    },
    [] { return -1; },
    [] { fakeclosed = true; },
};

std::string ReadLog() {
  std::ifstream in(DebugLogPath());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A mark in the log, after which LogSince finds what a call wrote. The log
// starts anew in this test's data folder: an earlier test's may be gone.
std::string MarkLog() {
  ResetDebugLog();
  static int32_t serial = 0;
  const std::string mark = "-- tablet test mark " + std::to_string(++serial);
  debuglog(mark);
  return mark;
}

std::string LogSince(const std::string& mark) {
  const std::string log = ReadLog();
  const size_t at = log.rfind(mark);
  return at == std::string::npos ? std::string() : log.substr(at + mark.size());
}

class Tablet : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    tabletsource = fakesource;
    fakepackets.clear();
    fakestatus = tabletopen;
    fakeclosed = false;
    TabletUnitInit();
  }
  void TearDown() override {
    TabletDone();
    tabletsource = xinputtablet;
    TabletViewRect = ttabletview{};
    TabletDevices.clear();
    TabletPressure = 0;
    penpressure = 0;
    DocumentFixture::TearDown();
  }
};

TEST_F(Tablet, StartUpLogsListsAndInstallsTheReaderAndShutdownUndoesIt) {
  const std::string at = MarkLog();
  EXPECT_EQ(TabletInit(1), 1);
  EXPECT_TRUE(TabletPresent);
  ASSERT_EQ(TabletDevices.size(), 2u);
  EXPECT_EQ(TabletDevices[0], "Fake pen stylus");
  EXPECT_EQ(TabletDevice, 1);
  EXPECT_EQ(TabletMappingMode, 2);
  EXPECT_NE(tabletpackethook, nullptr);
  const std::string log = LogSince(at);
  for (const char* line :
       {"Tablet.Init\n", "Tablet.ID Fake tablet 1.0\n", "Tablet.DeviceName Fake pen stylus\n",
        "Tablet.CursorName Stylus\n", "  TabletContext {\n", "   Name: Tobra\n", "   }\n",
        "Tablet.SetupEventHandler\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
  EXPECT_EQ(TabletDone(), 1);
  EXPECT_TRUE(fakeclosed);
  EXPECT_EQ(tabletpackethook, nullptr);
  EXPECT_FALSE(TabletPresent);
}

TEST_F(Tablet, WithoutAPenNothingIsReadAndTheResultIs0) {
  fakestatus = tabletnopen;
  const std::string at = MarkLog();
  EXPECT_EQ(TabletInit(1), 0);
  EXPECT_FALSE(TabletPresent);
  EXPECT_TRUE(TabletDevices.empty());
  EXPECT_EQ(tabletpackethook, nullptr);
  EXPECT_NE(LogSince(at).find(" No pressure sensitive pen\n"), std::string::npos);
}

TEST_F(Tablet, ThePenMapsIntoTheDocumentViewOrOntoTheScreen) {
  ASSERT_EQ(TabletInit(1), 1);
  // The document mapping moves SDL's pointer: put back where it was after.
  int sdlx = 0, sdly = 0;
  SDL_GetMouseState(&sdlx, &sdly);
  const struct {
    int32_t mode, valid, tx, ty, x, y;
  } cases[] = {
      // The view spans x 100..499 and y 50..249; the tablet's y goes up.
      {2, 1, 500, 499, 300, 150},   // the middle
      {2, 1, 0, 999, 100, 50},      // the top left
      {2, 1, 999, 0, 499, 249},     // the far edge stays in the view
      {2, 1, 5000, -40, 499, 249},  // outside the tablet: its edge
      {2, 0, 500, 499, 512, 384},   // no active image: the whole screen
      {1, 1, 500, 499, 512, 384},   // the whole screen chosen
      {7, 1, 500, 499, 300, 150},   // a mapping out of range is clamped
  };
  for (const auto& c : cases) {
    TabletMappingMode = c.mode;
    TabletViewRect = {c.valid, 100, 50, 499, 249};
    fakepackets = {{1, c.tx, c.ty, 0.25f}};
    int32_t x = -1, y = -1, buttons = -1;
    float pressure = -1;
    ASSERT_EQ(TabletReadPacket(x, y, buttons, pressure), 1);
    EXPECT_EQ(x, c.x) << c.tx << "," << c.ty << " mode " << c.mode;
    EXPECT_EQ(y, c.y) << c.tx << "," << c.ty << " mode " << c.mode;
    EXPECT_EQ(buttons, 1);
    EXPECT_FLOAT_EQ(pressure, 0.25f);
  }
  int32_t x = 7, y = 8, buttons = 9;
  float pressure = 0.5f;
  EXPECT_EQ(TabletReadPacket(x, y, buttons, pressure), 0);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(pressure, 0.5f) << "unchanged without a packet";
  SDL_WarpMouse(Uint16(sdlx), Uint16(sdly));
  DrainEvents();
}

TEST_F(Tablet, ThePublishedViewIsTheActiveImagesViewOnTheScreen) {
  const int32_t id = OpenPatternImage(600, 400, 0);
  PublishTabletView(id);
  const twinrecord& w = windows[images[id].window];
  EXPECT_EQ(TabletViewRect.valid, 1);
  EXPECT_EQ(TabletViewRect.x1, w.x1 + w.viewx1);
  EXPECT_EQ(TabletViewRect.y2, w.y1 + w.viewy2);
  PublishTabletView(0);
  EXPECT_EQ(TabletViewRect.valid, 0);
}

TEST_F(Tablet, ThePensPressureReachesTheStrokeSamplesBoundedTo0To1) {
  ASSERT_EQ(TabletInit(1), 1);
  TabletMappingMode = 1;
  strokerecording = 1;
  const struct {
    float sent, carried;
  } cases[] = {{0.5f, 0.5f}, {3.0f, 1.0f}, {-1.0f, 0.0f}, {NAN, 0.0f}};
  int32_t i = 0;
  for (const auto& c : cases) {
    fakepackets = {{1, 10, 10, 0.9f}, {1, 20, 20, c.sent}};
    PushMotion(200 + i, 200);
    ++i;
    processmessages();
    ASSERT_FALSE(strokesamples.empty());
    EXPECT_FLOAT_EQ(strokesamples.back().pressure, c.carried) << c.sent;
    EXPECT_FLOAT_EQ(TabletPressure, c.carried);
    EXPECT_TRUE(fakepackets.empty()) << "every pending packet is read";
  }
  strokerecording = 0;
  strokesamples.clear();
}

TEST_F(Tablet, WithoutItsLibraryTheRealSourceLogsTheNameAndStartUpGoesOn) {
  // The X source, looking for a library that is not there.
  ttabletsource missing = xinputtablet;
  missing.library = "libtobra-no-such-input.so.6";
  tabletsource = missing;
  const std::string at = MarkLog();
  EXPECT_EQ(TabletInit(1), 0);
  EXPECT_FALSE(TabletPresent);
  EXPECT_EQ(tabletpackethook, nullptr);
  const std::string log = LogSince(at);
  EXPECT_NE(log.find("Tablet.Init\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" Failed to load: libtobra-no-such-input.so.6\n"), std::string::npos) << log;
}
}  // namespace
}  // namespace tobra
