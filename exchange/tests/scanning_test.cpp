// Scanning: SANE's own test device through a private configuration folder
// (its dll.conf names only the test backend), each picture checked against
// what scanimage writes with the same settings; and a fake library table
// for what a real device seldom does: refused frames, errors, short data,
// reads that never end.
#include <SDL/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exchange/scanning.h"
#include "helpers/pixel_layouts.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/tests/document_support.h"
#include "platform/core/os_files.h"
#include "platform/core/os_scanner.h"
#include "platform/screen/os_shell.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/interaction_support.h"
#include "platform/screen/os_events.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

void PushKey(SDLKey key) {
  SDL_Event e{};
  e.type = e.key.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  e.key.keysym.unicode = key == SDLK_RETURN ? '\r' : key == SDLK_ESCAPE ? 27 : 0;
  SDL_PushEvent(&e);
}

// A picture as the grey or RGB layer holds it: one or three bytes a pixel.
struct tpicture {
  int32_t width = 0, height = 0, channels = 0;
  std::vector<uint8_t> bytes;
};

// scanimage's PNM: P4 (1 a black bit), P5, P6.
tpicture ParsePnm(const std::string& t) {
  tpicture p;
  if (t.size() < 3 || t[0] != 'P') return {};
  const char kind = t[1];
  size_t at = 2;
  int32_t fields[3] = {0, 0, 0};
  const int32_t count = kind == '4' ? 2 : 3;
  for (int32_t i = 0; i < count; ++i) {
    for (;;) {
      while (at < t.size() && std::isspace(uint8_t(t[at]))) ++at;
      if (at < t.size() && t[at] == '#') at = t.find('\n', at);
      else break;
      if (at == std::string::npos) return {};
    }
    while (at < t.size() && std::isdigit(uint8_t(t[at])))
      fields[i] = fields[i] * 10 + (t[at++] - '0');
  }
  ++at;
  p.width = fields[0], p.height = fields[1];
  p.channels = kind == '6' ? 3 : 1;
  const size_t row = kind == '4' ? size_t(p.width + 7) / 8 : size_t(p.width) * size_t(p.channels);
  if (t.size() < at + row * size_t(p.height)) return {};
  for (int32_t y = 0; y < p.height; ++y) {
    const uint8_t* in = reinterpret_cast<const uint8_t*>(t.data()) + at + row * size_t(y);
    for (int32_t x = 0; x < p.width; ++x) {
      if (kind == '4') p.bytes.push_back((in[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255);
      else
        for (int32_t c = 0; c < p.channels; ++c) p.bytes.push_back(in[x * p.channels + c]);
    }
  }
  return p;
}

tpicture LayerPicture(int32_t id) {
  tpicture p;
  const timage& img = images[id];
  p.width = img.width, p.height = img.height;
  p.channels = img.colormode == colormodergb ? 3 : 1;
  std::vector<uint8_t> row(size_t(img.width) * size_t(img.pixelsize));
  for (int32_t y = 0; y < img.height; ++y) {
    LayerPixelRowGet(id, 1, 0, y, img.width - 1, row.data());
    for (int32_t x = 0; x < img.width; ++x) {
      const uint8_t* q = row.data() + size_t(x) * size_t(img.pixelsize);
      for (int32_t c = 0; c < p.channels; ++c) p.bytes.push_back(q[c]);
      EXPECT_EQ(q[img.pixelsize - 1], 0) << "opaque";
    }
  }
  return p;
}

std::string FirstDifference(const tpicture& a, const tpicture& b) {
  if (a.width != b.width || a.height != b.height || a.channels != b.channels)
    return std::to_string(a.width) + "x" + std::to_string(a.height) + "x" +
           std::to_string(a.channels) + " against " + std::to_string(b.width) + "x" +
           std::to_string(b.height) + "x" + std::to_string(b.channels);
  for (size_t i = 0; i < a.bytes.size(); ++i)
    if (a.bytes[i] != b.bytes[i]) {
      const size_t pixel = i / size_t(a.channels);
      return "pixel (" + std::to_string(pixel % size_t(a.width)) + "," +
             std::to_string(pixel / size_t(a.width)) + ") " + std::to_string(a.bytes[i]) +
             " against " + std::to_string(b.bytes[i]);
    }
  return "";
}

// The library reads SANE_CONFIG_DIR once per process and keeps it, so
// every test of the program shares one folder and writes its files anew.
// The test backend is held loaded: the library unloads it at each exit,
// and what it leaves of its settings would be a leak without a name.
// Made as the program loads, in the system's temporary folder: the
// fixtures point TMPDIR at folders of their own and empty them. Kept past
// the static destructors: the exit handler removes it.
const std::string* const configfolder = [] {
  const std::string pattern = (fs::temp_directory_path() / "tobra-sane-XXXXXX").string();
  std::vector<char> tmpl(pattern.begin(), pattern.end());
  tmpl.push_back(0);
  // Named by SANE_CONFIG_DIR without a trailing colon, so that the
  // system's folders are not searched.
  auto* made = new std::string(mkdtemp(tmpl.data()) ? tmpl.data() : "");
  std::atexit([] {
    std::error_code ec;
    if (!configfolder->empty()) fs::remove_all(*configfolder, ec);
  });
  // By its name here: the unit's name variable may not be made yet.
  if (void* sane = dlopen("libsane.so.1", RTLD_NOW | RTLD_LOCAL)) {
    Dl_info info{};
    if (dladdr(dlsym(sane, "sane_init"), &info) && info.dli_fname) {
      const std::string backend =
          fs::path(info.dli_fname).parent_path().string() + "/sane/libsane-test.so.1";
      dlopen(backend.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    }
  }
  return made;
}();

const std::string& ConfigFolder() { return *configfolder; }

}  // namespace
}  // namespace tobra

extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }

namespace tobra {
namespace {

class ScanningTest : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    root = ConfigFolder();
    ASSERT_FALSE(root.empty());
    // The library keeps the folder it first read: this one (the test
    // environment names another, and puts it back after each test).
    setenv("SANE_CONFIG_DIR", root.c_str(), 1);
    std::ofstream(root + "/dll.conf") << "test\n";
    QuietMessages = 1;
    messagecount = 0;
    keepcolour = ColorManagement;
    ColorManagement = 0;
    for (int32_t i = 1; i <= maximages; ++i) before[i] = images[i].inuse;
  }
  void TearDown() override {
    UnloadTwain();
    scannerapioverride = nullptr;
    ColorManagement = keepcolour;
    QuietMessages = 0;
    messagecount = 0;
    NewImages();
    std::error_code ec;
    fs::remove(root + "/test.conf", ec);
    DocumentFixture::TearDown();
  }

  // The test device's defaults, which the dialog offers and OK keeps.
  void TestDevice(const std::string& settings) {
    std::ofstream(root + "/test.conf") << "number_of_devices 1\n" << settings;
    twain_init();
    WaitForScannerSources();
  }

  // The images made since the set-up (the fixture frees them).
  std::vector<int32_t> NewImages() {
    std::vector<int32_t> ids;
    for (int32_t i = 1; i <= maximages; ++i)
      if (images[i].inuse && !before[i]) {
        ids.push_back(i);
        before[i] = true;
        made.push_back(i);
      }
    return ids;
  }

  std::string root;
  int32_t keepcolour = 0;
  bool before[maximages + 1] = {};
};

TEST_F(ScanningTest, TheTestDeviceIsListedAndItsPicturesEqualScanimage) {
  struct tcase {
    const char* settings;
    std::vector<std::string> options;  // scanimage's for the same picture
    int32_t mode;
  } cases[] = {
      {"mode Gray\ndepth 8\nresolution 40\ntest-picture \"Color pattern\"\n",
       {"--mode", "Gray", "--depth", "8", "--resolution", "40"},
       colormodegrey},
      {"mode Color\ndepth 8\nresolution 30\ntest-picture \"Color pattern\"\n",
       {"--mode", "Color", "--depth", "8", "--resolution", "30"},
       colormodergb},
      // Line art: the device's set bits are black.
      {"mode Gray\ndepth 1\nresolution 25\ntest-picture \"Color pattern\"\n",
       {"--mode", "Gray", "--depth", "1", "--resolution", "25"},
       colormodegrey},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.settings);
    TestDevice(c.settings);
    ASSERT_EQ(ScannerSources().size(), 1u);
    EXPECT_EQ(ScannerSources()[0].ProductName, "Noname frontend-tester");
    EXPECT_EQ(ScannerCaption(1), "Noname frontend-tester");
    const int32_t counter = untitledcounter;
    PushKey(SDLK_RETURN);
    twain_acquire(1);
    EXPECT_EQ(messagecount, 0) << (messagecount ? messagequeue[1].text : "");
    const std::vector<int32_t> ids = NewImages();
    ASSERT_EQ(ids.size(), 1u);
    const timage& img = images[ids[0]];
    EXPECT_EQ(untitledcounter, counter + 1) << "File > New's counter";
    EXPECT_EQ(std::string(img.name), "untitled" + std::to_string(counter + 1) + ".tb");
    EXPECT_EQ(img.colormode, c.mode);
    std::vector<std::string> args = {"scanimage",      "-d",           "test", "--format=pnm",
                                     "--test-picture", "Color pattern"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::string pnm;
    ASSERT_EQ(RunProgram(args, &pnm, 64 << 20, 60000), 0);
    const tpicture reference = ParsePnm(pnm);
    ASSERT_GT(reference.width, 0);
    EXPECT_EQ(FirstDifference(LayerPicture(ids[0]), reference), "");
    EXPECT_FLOAT_EQ(img.resolutionx, std::stof(c.options.back()));
    UnloadTwain();
  }
}

// The mode list picked with the pointer and the keys as a person would:
// the choice, not the device's default, is what the picture has.
TEST_F(ScanningTest, TheDialogsChoiceReachesTheDevice) {
  TestDevice("mode Gray\ndepth 8\nresolution 20\ntest-picture \"Color pattern\"\n");
  const auto dialog = [] {
    for (int32_t w = 1; w <= maxwindows; ++w)
      if (windows[w].inuse && windows[w].title == "Noname frontend-tester") return w;
    return 0;
  };
  int32_t x = 0, y = 0;
  Script({IdleWhile([&] { return dialog() == 0; }),
          [&] {
            // The mode list's middle.
            const trect c = ClientRect(dialog());
            x = c.x1 + 160, y = c.y1 + 18;
            PressAt(x, y);
          },
          [&] { Up(x, y)(); }, Idle(), Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_RETURN, '\r'),
          Idle(), Key(SDLK_RETURN, '\r')});
  twain_acquire(1);
  pumphook = nullptr;
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(messagecount, 0) << (messagecount ? messagequeue[1].text : "");
  const std::vector<int32_t> ids = NewImages();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(images[ids[0]].colormode, colormodergb) << "Color, the list's second entry";
  std::string pnm;
  ASSERT_EQ(RunProgram({"scanimage", "-d", "test", "--format=pnm", "--mode", "Color",
                        "--resolution", "20"},
                       &pnm, 64 << 20, 60000),
            0);
  EXPECT_EQ(FirstDifference(LayerPicture(ids[0]), ParsePnm(pnm)), "");
}

TEST_F(ScanningTest, EscapeInTheDialogEndsTheSessionWithoutAPicture) {
  TestDevice("mode Gray\nresolution 10\n");
  const int32_t counter = untitledcounter;
  PushKey(SDLK_ESCAPE);
  twain_acquire(1);
  EXPECT_EQ(messagecount, 0) << (messagecount ? messagequeue[1].text : "");
  EXPECT_TRUE(NewImages().empty());
  EXPECT_EQ(untitledcounter, counter);
  // A number past the list is answered, not opened.
  twain_acquire(2);
  ASSERT_EQ(messagecount, 1);
  EXPECT_EQ(messagequeue[1].text, "#There is no TWAIN compatible device installed.");
}

TEST_F(ScanningTest, WithoutTheLibraryThereAreNoSources) {
  const std::string name = scannerlibraryname;
  scannerlibraryname = "libsane-absent.so.1";
  twain_init();
  WaitForScannerSources();
  EXPECT_TRUE(ScannerSources().empty());
  twain_acquire(1);
  ASSERT_EQ(messagecount, 1);
  EXPECT_EQ(messagequeue[1].text, "#There is no TWAIN compatible device installed.");
  scannerlibraryname = name;
}

// ---- the fake library ----

struct tfake {
  int32_t openstatus = sanegood, startstatus = sanegood;
  tsaneparameters parameters{};
  std::vector<uint8_t> data;    // what the reads hand out
  int32_t endstatus = saneeof;  // once the data is out
  int32_t piece = 7;            // bytes a read at most
  bool endless = false;         // data again and again
  bool emptyforever = false;    // reads of nothing
  bool overlong = false;        // a length past the buffer
  size_t at = 0;
  int32_t cancels = 0, closes = 0;
} fake;

const tsanedevice fakedevice = {"fake:0", "Acme", "Scan 1", "flatbed scanner"};
const tsanedevice* fakelist[] = {&fakedevice, nullptr};
const tsaneoption fakecount = {"", "", "", sanetypeint, 0, 4, 4, saneconstraintnone, {nullptr}};

const tscannerapi fakeapi = {
    [](int32_t* version, void*) {
      *version = 1 << 24;
      return int32_t(sanegood);
    },
    [] {},
    [](const tsanedevice*** list, int32_t) {
      *list = fakelist;
      return int32_t(sanegood);
    },
    [](const char*, tsanehandle* h) {
      *h = fake.openstatus == sanegood ? &fake : nullptr;
      return fake.openstatus;
    },
    [](tsanehandle) { ++fake.closes; },
    [](tsanehandle, int32_t n) { return n == 0 ? &fakecount : nullptr; },
    [](tsanehandle, int32_t n, int32_t action, void* value, int32_t*) {
      if (n != 0 || action != saneactionget) return int32_t(saneinval);
      *static_cast<int32_t*>(value) = 1;
      return int32_t(sanegood);
    },
    [](tsanehandle, tsaneparameters* p) {
      *p = fake.parameters;
      return int32_t(sanegood);
    },
    [](tsanehandle) { return fake.startstatus; },
    [](tsanehandle, uint8_t* data, int32_t max, int32_t* length) {
      *length = 0;
      if (fake.emptyforever) return int32_t(sanegood);
      if (fake.overlong) {
        *length = max + 1;
        return int32_t(sanegood);
      }
      if (fake.endless && fake.at == fake.data.size()) fake.at = 0;
      if (fake.at == fake.data.size()) return fake.endstatus;
      const size_t n = std::min({size_t(max), size_t(fake.piece), fake.data.size() - fake.at});
      std::copy_n(fake.data.begin() + ptrdiff_t(fake.at), n, data);
      fake.at += n;
      *length = int32_t(n);
      return int32_t(sanegood);
    },
    [](tsanehandle) { ++fake.cancels; },
    nullptr,
};

class ScanningFake : public ScanningTest {
 protected:
  void SetUp() override {
    ScanningTest::SetUp();
    fake = {};
    scannerapioverride = &fakeapi;
    twain_init();
    WaitForScannerSources();
  }
};

TEST_F(ScanningFake, FramesAreCheckedBeforeAnyImageIsMade) {
  const std::string toobig = "Transferred image is too big for processing.";
  const std::string badline = "Failed to retrieve information about transfered image.";
  const std::string failed = "Failed to transfer image from device using native transfer mode.";
  struct tcase {
    const char* what;
    tsaneparameters p;  // format, last frame, bytes per line, pixels, lines, depth
    std::vector<uint8_t> data;
    std::string message;
    int32_t endstatus = saneeof;
  } cases[] = {
      {"no pixels", {saneframegray, 1, 0, 0, 4, 8}, {}, toobig},
      {"too wide", {saneframegray, 1, 16001, 16001, 1, 8}, {}, toobig},
      {"too tall", {saneframegray, 1, 1, 1, 16001, 8}, {}, toobig},
      {"no lines", {saneframegray, 1, 1, 1, 0, 8}, {}, toobig},
      {"16-bit grey",
       {saneframegray, 1, 8, 4, 2, 16},
       {},
       "Unsupported color model of transferred image (1,1,16,[16,0,0,0])."},
      {"1-bit colour",
       {saneframergb, 1, 1, 2, 2, 1},
       {},
       "Unsupported color model of transferred image (2,3,3,[1,1,1,0])."},
      {"a three-pass red frame",
       {saneframered, 0, 4, 4, 2, 8},
       {},
       "Unsupported color mode used with transferred image (2)."},
      {"lines shorter than their pixels", {saneframergb, 1, 8, 3, 2, 8}, {}, badline},
      {"lines of endless padding", {saneframegray, 1, 100000, 3, 2, 8}, {}, badline},
      {"short data", {saneframegray, 1, 4, 4, 3, 8}, std::vector<uint8_t>(11, 9), failed},
      {"an error amid the data",
       {saneframegray, 1, 4, 4, 3, 8},
       std::vector<uint8_t>(5, 9),
       failed,
       saneioerror},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.what);
    fake.parameters = c.p;
    fake.data = c.data;
    fake.at = 0;
    fake.endstatus = c.endstatus;
    messagecount = 0;
    const int32_t counter = untitledcounter;
    PushKey(SDLK_RETURN);
    twain_acquire(1);
    ASSERT_EQ(messagecount, 1);
    EXPECT_EQ(messagequeue[1].text, c.message);
    EXPECT_TRUE(NewImages().empty());
    EXPECT_EQ(untitledcounter, counter) << "a refused picture takes no number";
  }
  EXPECT_EQ(fake.closes, int32_t(std::size(cases))) << "every session closes its device";
}

TEST_F(ScanningFake, ReadsThatNeverEndAreBounded) {
  fake.parameters = {saneframegray, 1, 2, 2, 2, 8};
  fake.emptyforever = true;
  PushKey(SDLK_RETURN);
  twain_acquire(1);
  ASSERT_EQ(messagecount, 1);
  EXPECT_EQ(messagequeue[1].text,
            "Failed to transfer image from device using native transfer mode.");
  // Esc while the device sends nothing ends the session quietly.
  messagecount = 0;
  PushKey(SDLK_RETURN);
  PushKey(SDLK_ESCAPE);
  twain_acquire(1);
  EXPECT_EQ(messagecount, 0) << "without Esc the reads of nothing end with the message";
  // A length past the buffer it was given.
  fake.emptyforever = false;
  fake.overlong = true;
  messagecount = 0;
  PushKey(SDLK_RETURN);
  twain_acquire(1);
  ASSERT_EQ(messagecount, 1);
  // A picture of unknown height that goes on past the largest side.
  fake.overlong = false;
  fake.parameters = {saneframegray, 1, 1, 1, -1, 8};
  fake.data = {1, 2, 3};
  fake.endless = true;
  messagecount = 0;
  PushKey(SDLK_RETURN);
  twain_acquire(1);
  ASSERT_EQ(messagecount, 1);
  EXPECT_EQ(messagequeue[1].text, "Transferred image is too big for processing.");
  EXPECT_TRUE(NewImages().empty());
}

TEST_F(ScanningFake, LineArtPaddingAndUnknownHeights) {
  // 13 pixels of line art in 2 bytes and 2 of padding: pixel 8 is the
  // second byte's top bit.
  fake.parameters = {saneframegray, 1, 4, 13, 2, 1};
  fake.data = {0x80, 0x80, 0xff, 0xff, 0x01, 0x08, 0x00, 0x00};
  PushKey(SDLK_RETURN);
  twain_acquire(1);
  ASSERT_EQ(messagecount, 0) << messagequeue[1].text;
  std::vector<int32_t> ids = NewImages();
  ASSERT_EQ(ids.size(), 1u);
  tpicture p = LayerPicture(ids[0]);
  ASSERT_EQ(p.width, 13);
  ASSERT_EQ(p.height, 2);
  for (int32_t x = 0; x < 13; ++x) {
    EXPECT_EQ(p.bytes[size_t(x)], x == 0 || x == 8 ? 0 : 255) << x;
    EXPECT_EQ(p.bytes[size_t(13 + x)], x == 7 || x == 12 ? 0 : 255) << x;
  }
  // A hand scanner: the height is what came before the end; RGB with a
  // byte of padding a line.
  fake.parameters = {saneframergb, 1, 7, 2, -1, 8};
  fake.data = {1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12, 0, 13, 14, 15, 16, 17, 18, 0};
  fake.at = 0;
  PushKey(SDLK_RETURN);
  twain_acquire(1);
  ASSERT_EQ(messagecount, 0) << messagequeue[1].text;
  ids = NewImages();
  ASSERT_EQ(ids.size(), 1u);
  p = LayerPicture(ids[0]);
  EXPECT_EQ(p.height, 3);
  EXPECT_EQ(p.channels, 3);
  EXPECT_EQ(p.bytes,
            std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
  EXPECT_FLOAT_EQ(images[ids[0]].resolutionx, 72.0f) << "no resolution option";
}

TEST_F(ScanningFake, ADeviceThatWillNotOpenOrStartIsNamed) {
  fake.openstatus = sanedevicebusy;
  twain_acquire(1);
  ASSERT_EQ(messagecount, 1);
  EXPECT_EQ(messagequeue[1].text, "Acme Scan 1: Selected source cannot be opened.");
  fake.openstatus = sanegood;
  fake.startstatus = sanejammed;
  messagecount = 0;
  PushKey(SDLK_RETURN);
  twain_acquire(1);
  ASSERT_EQ(messagecount, 1);
  EXPECT_EQ(messagequeue[1].text,
            "Failed to transfer image from device using native transfer mode.");
  EXPECT_EQ(fake.closes, 1);
  EXPECT_TRUE(NewImages().empty());
}

}  // namespace
}  // namespace tobra
