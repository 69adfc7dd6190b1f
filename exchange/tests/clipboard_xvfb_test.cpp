// The clipboard buffers and other X programs on a private X server: a
// buffer offered to xclip arrives pixel for pixel (in chunks when it is
// larger than one request), a picture xclip holds becomes a buffer through
// the watcher, and the watcher never shows a refusal.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "exchange/clipboard_system.h"
#include "exchange/clipboard_window.h"
#include "exchange/clipboards.h"
#include "formats/png/png.h"
#include "image/memory.h"
#include "image/tests/memory_support.h"
#include "platform/core/os_time.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/os_clipboard.h"
#include "platform/screen/os_events.h"
#include "platform/tests/screen_support.h"
#include "platform/tests/xserver_support.h"
#include "system/commandtable.h"

namespace tobra {
namespace {

using namespace tobra::testsupport;

class ClipboardX11Test : public MemoryStoreFixture {
 protected:
  void SetUp() override {
    MemoryStoreFixture::SetUp();
    MakePrivateFolder();
    ASSERT_TRUE(x.ok);
    ASSERT_TRUE(caspeno_init());
    ASSERT_TRUE(setscreenmode(startupwidth, startupheight, videoframeless, false));
    ClipboardsUnitInit();
    ClipboardSystemInit();
    messages.clear();
    clipboardmessagehook = [](const std::string& t) { messages.push_back(t); };
  }
  void TearDown() override {
    while (ClipboardCount() > 0) DeleteClipboardBuffer(1);
    currentclipboard = 0;
    clipboardmessagehook = nullptr;
    CloseScreen();
    MemoryStoreFixture::TearDown();
  }
  // A current RGB buffer of noise (transparency bytes too); its RGBA form.
  static std::vector<uint8_t> NoiseBuffer(int32_t w, int32_t h) {
    std::mt19937 random(uint32_t(w * 31 + h));
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    int32_t handle = 0;
    EXPECT_EQ(1, AllocateMemory(handle, int64_t(rgba.size()), w * 4));
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int32_t y = 0; y < h; ++y) {
      for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(random());
      MemoryWrite(row.data(), int64_t(row.size()), handle, int64_t(y) * w * 4);
      for (size_t i = 0; i < row.size(); ++i)
        rgba[size_t(y) * row.size() + i] = i % 4 == 3 ? uint8_t(255 - row[i]) : row[i];
    }
    const int32_t n = AddClipboardBuffer();
    tclipboard& c = clipboardlist[size_t(n - 1)];
    c.kind = 1, c.channelsize = 1, c.pixelsize = 4, c.width = w, c.height = h, c.handle = handle;
    currentclipboard = n;
    return rgba;
  }
  // Pumps the watcher until it has made a buffer, or gives up.
  static bool WatchForBuffer(int32_t count) {
    const uint64_t start = ClockTicks();
    while (ClockTicks() - start < 10000) {
      ProcessPendingMessages();
      PollSystemClipboard();
      if (ClipboardCount() > count) return true;
      DelayMs(20);
    }
    return false;
  }
  static std::vector<std::string> messages;
  txserver x{24};
};
std::vector<std::string> ClipboardX11Test::messages;

TEST_F(ClipboardX11Test, BuffersReachOtherProgramsAsPngAndBmp) {
  struct tcase {
    int32_t w, h;
  };
  // The second is larger than one X request: it travels in chunks.
  const tcase cases[] = {{7, 5}, {2400, 2000}};
  for (const tcase& t : cases) {
    SCOPED_TRACE(std::to_string(t.w) + "x" + std::to_string(t.h));
    const std::vector<uint8_t> rgba = NoiseBuffer(t.w, t.h);
    ExportClipboard();
    std::string png;
    ASSERT_TRUE(
        RunPumping({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, "", png, 60000));
    int32_t w = 0, h = 0;
    std::vector<uint8_t> got;
    std::string error;
    ASSERT_TRUE(DecodePngInMemory(png, int64_t{256} << 20, w, h, got, error)) << error;
    EXPECT_EQ(t.w, w);
    EXPECT_EQ(t.h, h);
    EXPECT_TRUE(got == rgba);
    std::string targets;
    ASSERT_TRUE(
        RunPumping({"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"}, "", targets));
    EXPECT_NE(std::string::npos, targets.find("image/png"));
    EXPECT_NE(std::string::npos, targets.find("image/bmp"));
  }
  std::string bmp;
  ASSERT_TRUE(
      RunPumping({"xclip", "-selection", "clipboard", "-t", "image/bmp", "-o"}, "", bmp, 60000));
  tdibpicture p;
  ASSERT_EQ("", ReadDibPicture(BmpFileToDib(bmp), p));
  EXPECT_EQ(2400, p.width);
  // Our own content is not imported back.
  const int32_t count = ClipboardCount();
  PollSystemClipboard();
  EXPECT_EQ(count, ClipboardCount());
}

TEST_F(ClipboardX11Test, PicturesOfOtherProgramsBecomeBuffers) {
  // A PNG keeps its alpha as transparency.
  std::vector<uint8_t> rgba = {10, 20, 30, 255, 40, 50, 60, 0, 70, 80, 90, 128};
  const std::string png = EncodePngInMemory(rgba.data(), 3, 1);
  PollSystemClipboard();
  tbackground other{StartBackground(
      {"xclip", "-selection", "clipboard", "-t", "image/png", "-i", "-quiet"}, png)};
  ASSERT_TRUE(WatchForBuffer(0));
  const tclipboard& c = *CurrentClipboard();
  EXPECT_STREQ("imported1", c.name);
  ASSERT_EQ(3, c.width);
  std::vector<uint8_t> stored(12);
  MemoryRead(c.handle, 0, stored.data(), 12);
  EXPECT_EQ((std::vector<uint8_t>{10, 20, 30, 0, 40, 50, 60, 255, 70, 80, 90, 127}), stored);

  // A 1-bit bitmap is refused by the watcher without a message; the import
  // on demand shows the refusal.
  std::string bmp(14 + 40 + 8 + 4, '\0');
  bmp[0] = 'B', bmp[1] = 'M';
  bmp[14] = 40, bmp[18] = 1, bmp[22] = 1, bmp[26] = 1, bmp[28] = 1;
  tbackground third{StartBackground(
      {"xclip", "-selection", "clipboard", "-t", "image/bmp", "-i", "-quiet"}, bmp)};
  EXPECT_FALSE(WatchForBuffer(1));
  EXPECT_TRUE(messages.empty());
  ImportSystemClipboard();
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ("Image in clipboard has unsupported color depth.", messages[0]);
  EXPECT_EQ(1, ClipboardCount());
}

// A picture another program offers that is there but refused (a PNG too
// big to import, a bitmap file whose sizes do not fit its bytes) is never
// stood in for by the older buffer: Paste says why and pastes nothing, and
// the import on demand says the same rather than that there is no data.
TEST_F(ClipboardX11Test, RefusedPictureIsNotReplacedByTheOldBuffer) {
  // A PNG whose header declares 16000 x 16000 (1 GB of pixels).
  std::vector<uint8_t> rgba(4, 9);
  std::string bigpng = EncodePngInMemory(rgba.data(), 1, 1);
  ASSERT_GT(bigpng.size(), 33u);
  for (size_t at : {size_t(16), size_t(20)})
    bigpng[at + 2] = char(0x3E), bigpng[at + 3] = char(0x80);
  uint32_t crc = 0xFFFFFFFFu;  // the header chunk's CRC, over its type and data
  for (size_t i = 12; i < 29; ++i) {
    crc ^= uint8_t(bigpng[i]);
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  crc ^= 0xFFFFFFFFu;
  for (int i = 0; i < 4; ++i) bigpng[29 + size_t(i)] = char(crc >> (24 - 8 * i));
  std::string cutbmp(14 + 40 + 8, '\0');
  cutbmp[0] = 'B', cutbmp[1] = 'M';
  cutbmp[14] = 40, cutbmp[18] = 1, cutbmp[22] = 1, cutbmp[26] = 1, cutbmp[28] = 8;
  cutbmp[46] = char(0xFF);  // 255 colours used: the table does not fit
  struct tcase {
    const char* name;
    const char* type;
    std::string bytes;
  };
  const tcase cases[] = {{"too big PNG", "image/png", bigpng}, {"cut BMP", "image/bmp", cutbmp}};
  NoiseBuffer(2, 2);
  // Each holder takes the clipboard from the one before: it is never
  // without an owner between the cases.
  tbackground holders[2];
  size_t k = 0;
  for (const tcase& t : cases) {
    SCOPED_TRACE(t.name);
    messages.clear();
    holders[k++].pid = StartBackground(
        {"xclip", "-selection", "clipboard", "-t", t.type, "-i", "-quiet"}, t.bytes);
    EXPECT_FALSE(WatchForBuffer(1));
    EXPECT_TRUE(messages.empty());
    ASSERT_TRUE(SystemPictureRefused());
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(0u, messages[0].rfind("Image in clipboard cannot be read. (", 0)) << messages[0];
    if (t.type == std::string("image/png")) {
      EXPECT_EQ("Image in clipboard cannot be read. (Image is too big.)", messages[0]);
    }
    const std::string said = messages[0];
    // The paste command itself: nothing is pasted (no image needed to see
    // that it stops at the refusal).
    messages.clear();
    RunCommand("clipboard_paste", 0);
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(said, messages[0]);
    messages.clear();
    ImportSystemClipboard();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(said, messages[0]);
    EXPECT_EQ(1, ClipboardCount());
  }
}

}  // namespace
}  // namespace tobra
