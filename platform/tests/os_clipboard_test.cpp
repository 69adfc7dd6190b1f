#include "platform/screen/os_clipboard.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/tests/screen_support.h"

namespace tobra {
namespace {

using namespace tobra::testsupport;

// The order the text editor and the shell's clipboard procedures use.
void PutText(const std::string& text) {
  ASSERT_TRUE(ClipboardOpen());
  const tglobalhandle h = AllocClipboardMemory(static_cast<int32_t>(text.size() + 1));
  ASSERT_NE(h, 0u);
  char* p = static_cast<char*>(LockGlobalMemory(h));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, text.c_str(), text.size() + 1);
  UnlockGlobalMemory(h);
  ASSERT_TRUE(ClipboardEmpty());
  ASSERT_EQ(ClipboardSetText(h), h);
  ASSERT_TRUE(ClipboardClose());
}

std::string GetText() {
  EXPECT_TRUE(ClipboardOpen());
  std::string out = "<none>";
  if (const tglobalhandle h = ClipboardGetText()) {
    const char* p = static_cast<const char*>(LockGlobalMemory(h));
    out.assign(p, strnlen(p, static_cast<size_t>(GlobalMemorySize(h))));
    UnlockGlobalMemory(h);
  }
  ClipboardClose();
  return out;
}

// A 2 x 2 DIB of 24 bits, rows padded to 8 bytes.
std::string SmallDib() {
  std::string d(40 + 16, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put32(0, 40);
  put32(4, 2);
  put32(8, 2);
  d[12] = 1;
  d[14] = 24;
  for (int i = 0; i < 16; ++i) d[40 + i] = static_cast<char>(i * 15);
  return d;
}

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakePrivateFolder();
    ASSERT_TRUE(sdl.ok);
    InitClipboard();  // no X here: the in-process clipboard
  }
  tsdlsession sdl;
};

TEST_F(ClipboardTest, TextRoundTripAndSequence) {
  const uint32_t before = ClipboardSequence();
  PutText("Hello, w\xC3\xB6rld");
  const uint32_t after = ClipboardSequence();
  EXPECT_NE(after, before);
  EXPECT_EQ(ClipboardSequence(), after);  // stable while nothing changes
  EXPECT_EQ(GetText(), "Hello, w\xC3\xB6rld");
  // Only text: no bitmap for the image watcher.
  ASSERT_TRUE(ClipboardOpen());
  EXPECT_EQ(ClipboardGetDib(), 0u);
  ClipboardClose();
  // The log has the length, never the text.
  const std::string log = ReadLog();
  EXPECT_NE(log.find("text of 13 bytes"), std::string::npos);
  EXPECT_EQ(log.find("rld"), std::string::npos);
}

// The text services: what other programs offer (put here as they would,
// block by block) comes back clean and bounded, what we set goes out clean;
// the log holds lengths only; nothing on the clipboard reads as empty.
TEST_F(ClipboardTest, TextServicesCleanAndBoundTheText) {
  struct tcase {
    std::string text, want;
  };
  const tcase cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD"},
      {"\xC0\xAF overlong", "\xEF\xBF\xBD\xEF\xBF\xBD overlong"},
      {std::string("zero\0inside", 11), "zero"},
  };
  for (const tcase& t : cases) {
    PutText(t.text);
    EXPECT_EQ(ClipboardGet(), t.want) << t.text;
    EXPECT_TRUE(ClipboardSet(t.text));
    EXPECT_EQ(GetText(), t.want) << t.text;
  }
  const std::string big(clipboardtextmax + 10, 'a');
  EXPECT_EQ(BoundedUtf8(big).size(), clipboardtextmax);
  // Cut at a character's start, never inside it.
  const std::string wide = std::string(clipboardtextmax - 1, 'a') + "\xC3\xBC";
  EXPECT_EQ(BoundedUtf8(wide), std::string(clipboardtextmax - 1, 'a'));
  ClipboardSet("secret words");
  EXPECT_EQ(ClipboardGet(), "secret words");
  const std::string log = ReadLog();
  EXPECT_EQ(log.find("secret"), std::string::npos);
  EXPECT_NE(log.find("ClipboardSet: 12 bytes"), std::string::npos);
  EXPECT_NE(log.find("Clipboard: 12 bytes"), std::string::npos);
  ASSERT_TRUE(ClipboardOpen());
  ASSERT_TRUE(ClipboardEmpty());
  ASSERT_TRUE(ClipboardClose());
  EXPECT_EQ(ClipboardGet(), "");
  EXPECT_FALSE(ClipboardClose()) << "left closed";
}

TEST_F(ClipboardTest, EmptyClipboardAndClosedClipboard) {
  ASSERT_TRUE(ClipboardOpen());
  ASSERT_TRUE(ClipboardEmpty());
  EXPECT_EQ(ClipboardGetText(), 0u);
  EXPECT_TRUE(ClipboardClose());
  EXPECT_FALSE(ClipboardClose());
  // Setting without opening, or an unknown block, fails.
  const tglobalhandle h = AllocClipboardMemory(4);
  EXPECT_EQ(ClipboardSetText(h), 0u);
  ClipboardOpen();
  EXPECT_EQ(ClipboardSetText(12345), 0u);
  ClipboardClose();
  EXPECT_EQ(AllocClipboardMemory(0), 0u);
  EXPECT_EQ(LockGlobalMemory(0), nullptr);
}

TEST_F(ClipboardTest, BitmapRoundTripAndOwnership) {
  const std::string dib = SmallDib();
  ClipboardOpen();
  ClipboardEmpty();
  tglobalhandle h = AllocClipboardMemory(static_cast<int32_t>(dib.size()));
  std::memcpy(LockGlobalMemory(h), dib.data(), dib.size());
  UnlockGlobalMemory(h);
  ASSERT_EQ(ClipboardSetDib(h), h);
  ClipboardClose();
  // The block now belongs to the clipboard: freeing it only clears the
  // variable.
  tglobalhandle mine = h;
  FreeGlobalMemory(mine);
  EXPECT_EQ(mine, 0u);
  EXPECT_EQ(GlobalMemorySize(h), static_cast<int64_t>(dib.size()));
  ClipboardOpen();
  const tglobalhandle got = ClipboardGetDib();
  ASSERT_NE(got, 0u);
  EXPECT_EQ(std::string(static_cast<const char*>(LockGlobalMemory(got)),
                        static_cast<size_t>(GlobalMemorySize(got))),
            dib);
  UnlockGlobalMemory(got);
  EXPECT_EQ(ClipboardGetText(), 0u);
  ClipboardClose();
  // An ordinary block is freed.
  tglobalhandle plain = AllocGlobalMemory(16);
  const tglobalhandle kept = plain;
  FreeGlobalMemory(plain);
  EXPECT_EQ(GlobalMemorySize(kept), 0);
}

TEST(BmpFileTest, HeaderAddedAndCheckedOnTheWayBack) {
  const std::string dib = SmallDib();
  const std::string bmp = DibToBmpFile(dib);
  ASSERT_EQ(bmp.size(), 14 + dib.size());
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(static_cast<uint8_t>(bmp[10]), 54);  // pixels right after the header
  EXPECT_EQ(BmpFileToDib(bmp), dib);
  // 8 bits: a colour table of 256 entries lies before the pixels.
  std::string pal = dib;
  pal[14] = 8;
  pal.resize(40 + 1024 + 8);
  const std::string palbmp = DibToBmpFile(pal);
  EXPECT_EQ(static_cast<uint8_t>(palbmp[10]) | static_cast<uint8_t>(palbmp[11]) << 8,
            14 + 40 + 1024);
  // Hostile inputs give nothing.
  std::string huge = dib;
  huge[0] = static_cast<char>(0xFF);
  huge[1] = static_cast<char>(0xFF);
  EXPECT_EQ(DibToBmpFile(huge), "");
  EXPECT_EQ(DibToBmpFile(dib.substr(0, 8)), "");
  std::string shortpal = dib;
  shortpal[14] = 8;  // table promised but missing
  EXPECT_EQ(DibToBmpFile(shortpal), "");
  EXPECT_EQ(BmpFileToDib("BM"), "");
  EXPECT_EQ(BmpFileToDib("XX" + bmp.substr(2)), "");
  std::string badheader = bmp;
  badheader[14] = static_cast<char>(0xF0);
  EXPECT_EQ(BmpFileToDib(badheader), "");
  // A file whose colour table is longer than its bytes is refused too, as
  // the other way refuses it, rather than handed on as a block.
  EXPECT_EQ(BmpFileToDib("BMxxxxxxxxxxxx" + shortpal), "");
  std::string tablepast = bmp;
  tablepast[14 + 32] = 16;  // 16 colours used by a 24-bit picture
  EXPECT_EQ(BmpFileToDib(tablepast), "");
}

}  // namespace
}  // namespace tobra
