#include "platform/screen/os_clipboard.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/screen/caspeno_screen.h"
#include "platform/screen/os_events.h"
#include "platform/core/os_time.h"
#include "platform/tests/screen_support.h"
#include "platform/tests/xserver_support.h"

namespace tobra {
namespace {

using namespace tobra::testsupport;

std::string SmallDib() {
  std::string d(40 + 16, '\0');
  d[0] = 40;
  d[4] = 2;
  d[8] = 2;
  d[12] = 1;
  d[14] = 24;
  for (int i = 0; i < 16; ++i) d[40 + i] = static_cast<char>(200 - i * 9);
  return d;
}

void Put(int32_t format, const std::string& data) {
  ASSERT_TRUE(ClipboardOpen());
  const size_t size = data.size() + (format == cftext ? 1 : 0);
  const tglobalhandle h = AllocClipboardMemory(static_cast<int32_t>(size));
  std::memcpy(LockGlobalMemory(h), data.c_str(), size);
  UnlockGlobalMemory(h);
  ASSERT_TRUE(ClipboardEmpty());
  ASSERT_EQ(format == cftext ? ClipboardSetText(h) : ClipboardSetDib(h), h);
  ASSERT_TRUE(ClipboardClose());
}

std::string Get(int32_t format) {
  ClipboardOpen();
  const tglobalhandle h = format == cftext ? ClipboardGetText() : ClipboardGetDib();
  std::string out = "<none>";
  if (h) {
    const char* p = static_cast<const char*>(LockGlobalMemory(h));
    const size_t n = static_cast<size_t>(GlobalMemorySize(h));
    out.assign(p, format == cftext ? strnlen(p, n) : n);
    UnlockGlobalMemory(h);
  }
  ClipboardClose();
  return out;
}

// Pumps until another program's content shows in the sequence number.
bool WaitForNewContent(uint32_t seen) {
  const uint64_t start = ClockTicks();
  while (ClockTicks() - start < 10000) {
    ProcessPendingMessages();
    if (ClipboardSequence() != seen) return true;
    DelayMs(10);
  }
  return false;
}

class X11ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakePrivateFolder();
    ASSERT_TRUE(x.ok);
    ASSERT_TRUE(caspeno_init());
    ASSERT_TRUE(setscreenmode(startupwidth, startupheight, videoframeless, false));
  }
  void TearDown() override { CloseScreen(); }
  txserver x{24};
};

TEST_F(X11ClipboardTest, TextGoesBothWaysWithASecondClient) {
  const std::string text =
      "Gr\xC3\xBC\xC3\x9F"
      "e aus Tobra, line 1\nline 2";
  Put(cftext, text);
  std::string out;
  ASSERT_TRUE(RunPumping({"xclip", "-selection", "clipboard", "-o"}, "", out));
  EXPECT_EQ(out, text);
  ASSERT_TRUE(RunPumping({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"}, "", out));
  EXPECT_NE(out.find("UTF8_STRING"), std::string::npos);
  EXPECT_EQ(out.find("image/bmp"), std::string::npos);
  EXPECT_EQ(Get(cftext), text);  // our own content, without asking X

  // Another program takes the clipboard: the number changes, our content
  // gives way to its text.
  const uint32_t seen = ClipboardSequence();
  tbackground other{StartBackground({"xclip", "-selection", "clipboard", "-i", "-quiet"},
                                    "from another program")};
  ASSERT_NE(other.pid, 0);
  ASSERT_TRUE(WaitForNewContent(seen));
  EXPECT_EQ(Get(cftext), "from another program");
  EXPECT_EQ(Get(cfdib), "<none>");  // text only: nothing for the image import
  const uint32_t after = ClipboardSequence();
  EXPECT_EQ(ClipboardSequence(), after);
  // The log carries lengths only.
  EXPECT_EQ(ReadLog().find("aus Tobra"), std::string::npos);
}

// A content larger than one request comes in chunks (INCR): xclip sends
// 3 MB of text that way, and it arrives whole and in order.
TEST_F(X11ClipboardTest, ALargeContentArrivesInChunksWhole) {
  std::string text(3 << 20, 'a');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char>('a' + (i * 7 + i / 4099) % 26);
  const uint32_t seen = ClipboardSequence();
  tbackground other{StartBackground({"xclip", "-selection", "clipboard", "-i", "-quiet"}, text)};
  ASSERT_NE(other.pid, 0);
  ASSERT_TRUE(WaitForNewContent(seen));
  const std::string got = Get(cftext);
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
}

TEST_F(X11ClipboardTest, BitmapsTravelAsBmpFiles) {
  const std::string dib = SmallDib();
  Put(cfdib, dib);
  std::string out;
  ASSERT_TRUE(RunPumping({"xclip", "-selection", "clipboard", "-o", "-t", "image/bmp"}, "", out));
  EXPECT_EQ(out, DibToBmpFile(dib));
  EXPECT_EQ(BmpFileToDib(out), dib);

  std::string other = dib;
  other[40] = 1;
  const uint32_t seen = ClipboardSequence();
  tbackground owner{
      StartBackground({"xclip", "-selection", "clipboard", "-i", "-quiet", "-t", "image/bmp"},
                      DibToBmpFile(other))};
  ASSERT_NE(owner.pid, 0);
  ASSERT_TRUE(WaitForNewContent(seen));
  EXPECT_EQ(Get(cfdib), other);
}

// One copy in another program is one new content: the owner poll that
// sees the new owner before its owner event is pumped, and that event,
// count it once.
TEST_F(X11ClipboardTest, AnotherProgramsCopyCountsOnce) {
  const uint32_t seen = ClipboardSequence();
  tbackground other{
      StartBackground({"xclip", "-selection", "clipboard", "-i", "-quiet"}, "one copy")};
  ASSERT_NE(other.pid, 0);
  uint32_t now = seen;
  const uint64_t start = ClockTicks();
  while ((now = ClipboardSequence()) == seen && ClockTicks() - start < 10000) {
    ProcessPendingMessages();
    DelayMs(5);
  }
  ASSERT_NE(seen, now);
  for (int32_t i = 0; i < 30; ++i) {
    ProcessPendingMessages();
    DelayMs(10);
  }
  EXPECT_EQ(now, ClipboardSequence());
  EXPECT_EQ(Get(cftext), "one copy");
}

}  // namespace
}  // namespace tobra
