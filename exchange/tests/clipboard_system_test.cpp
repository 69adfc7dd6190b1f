// Pictures from other programs (the bitmap reader's checks and layouts,
// the watcher and the import), what other programs get of a buffer, and
// the views' geometry.
#include "exchange/clipboard_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "exchange/clipboard_window.h"
#include "exchange/clipboards.h"
#include "formats/png/png.h"
#include "image/memory.h"
#include "image/tests/document_support.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/os_clipboard.h"

namespace tobra {
namespace {

void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// A bitmap header of the fields with room for the pixel bytes.
std::string Dib(int32_t width, int32_t height, int32_t bits, uint32_t compression = 0,
                uint32_t used = 0, size_t extra = 0) {
  std::string d(40 + extra, '\0');
  Put32(d, 0, 40);
  Put32(d, 4, uint32_t(width));
  Put32(d, 8, uint32_t(height));
  d[12] = 1;
  d[14] = char(bits);
  Put32(d, 16, compression);
  Put32(d, 32, used);
  return d;
}

TEST(DibReaderTest, RefusesWhatTheBlockCannotHold) {
  struct tcase {
    const char* name;
    std::string dib;
    const char* refusal;
  };
  std::string shortheader = Dib(3, 2, 24, 0, 0, 24);
  Put32(shortheader, 0, 12);
  std::string planes = Dib(1, 1, 24, 0, 0, 4);
  planes[12] = 2;
  const tcase cases[] = {
      {"16001 wide", Dib(16001, 1, 24, 0, 0, 64), "too small or too big"},
      {"no rows", Dib(4, 0, 24, 0, 0, 16), "too small or too big"},
      {"most negative height", Dib(1, int32_t(0x80000000u), 24, 0, 0, 4), "too small or too big"},
      {"300 colours", Dib(1, 1, 24, 0, 300, 4), "Unexpected amount of colors"},
      {"run-length", Dib(1, 1, 8, 1, 0, 1028), "Unknown clipboard compression type. (1)"},
      {"1 bit", Dib(8, 1, 1, 0, 0, 12), "unsupported color depth"},
      {"two planes", planes, "unsupported color depth"},
      {"header below 40", shortheader, "cut short"},
      {"rows cut short", Dib(3, 2, 24, 0, 0, 23), "cut short"},
      {"colour table cut short", Dib(1, 1, 8, 0, 0, 1020), "cut short"},
      {"masks missing", Dib(1, 1, 32, 3, 0, 8), "cut short"},
      {"16000 square", Dib(16000, 16000, 32, 0, 0, 16), "cut short"},
  };
  for (const tcase& t : cases) {
    SCOPED_TRACE(t.name);
    tdibpicture p;
    const std::string refusal = ReadDibPicture(t.dib, p);
    EXPECT_NE(std::string::npos, refusal.find(t.refusal)) << refusal;
    EXPECT_TRUE(p.pixels.empty());
  }
}

TEST(DibReaderTest, ReadsEveryAcceptedLayoutTopRowFirst) {
  struct tcase {
    const char* name;
    std::string dib;
    std::vector<uint8_t> want;  // RGB + transparency, top row first
  };
  // 3 x 2 at 24 bits: rows of 12 bytes (9 rounded up), bottom row stored first.
  std::string bottomup = Dib(3, 2, 24, 0, 0, 24);
  std::string topdown = Dib(3, -2, 24, 0, 0, 24);
  for (int i = 0; i < 9; ++i) bottomup[40 + size_t(i)] = topdown[40 + size_t(i)] = char(i + 1);
  for (int i = 0; i < 9; ++i) bottomup[52 + size_t(i)] = topdown[52 + size_t(i)] = char(101 + i);
  const std::vector<uint8_t> first = {3, 2, 1, 0, 6, 5, 4, 0, 9, 8, 7, 0};
  const std::vector<uint8_t> second = {103, 102, 101, 0, 106, 105, 104, 0, 109, 108, 107, 0};
  std::vector<uint8_t> up = second, down = first;
  up.insert(up.end(), first.begin(), first.end());
  down.insert(down.end(), second.begin(), second.end());
  // 32 bits: the fourth byte is not transparency.
  std::string b32 = Dib(1, 1, 32, 0, 0, 4);
  b32[40] = 10, b32[41] = 20, b32[42] = 30, b32[43] = char(77);
  // 16 bits without masks are 5-5-5: 0x7FFF white, 0x001F blue.
  std::string b16 = Dib(2, 1, 16, 0, 0, 4);
  b16[40] = char(0xFF), b16[41] = 0x7F, b16[42] = 0x1F, b16[43] = 0;
  // With BITFIELDS masks 5-6-5, after the 40-byte header: 0xF800 red.
  std::string f16 = Dib(1, 1, 16, 3, 0, 12 + 4);
  Put32(f16, 40, 0xF800), Put32(f16, 44, 0x07E0), Put32(f16, 48, 0x001F);
  f16[52] = 0x00, f16[53] = char(0xF8);
  // 32-bit masks in another order: blue in the high byte.
  std::string f32 = Dib(1, 1, 32, 3, 0, 12 + 4);
  Put32(f32, 40, 0x0000FF00), Put32(f32, 44, 0x00FF0000), Put32(f32, 48, 0xFF000000);
  Put32(f32, 52, 0x30201000);
  // 8 bits through a two-entry table; indexes past it are black.
  std::string b8 = Dib(3, 1, 8, 0, 2, 8 + 4);
  b8[40] = 1, b8[41] = 2, b8[42] = 3;
  b8[44] = 4, b8[45] = 5, b8[46] = 6;
  b8[48] = 1, b8[49] = 0, b8[50] = 9;
  const tcase cases[] = {
      {"24 bottom-up", bottomup, up},
      {"24 top-down", topdown, down},
      {"32 ignores the fourth byte", b32, {30, 20, 10, 0}},
      {"16 as 5-5-5", b16, {255, 255, 255, 0, 0, 0, 255, 0}},
      {"16 masks", f16, {255, 0, 0, 0}},
      {"32 masks", f32, {16, 32, 48, 0}},
      {"8 palette", b8, {6, 5, 4, 0, 3, 2, 1, 0, 0, 0, 0, 0}},
  };
  for (const tcase& t : cases) {
    SCOPED_TRACE(t.name);
    tdibpicture p;
    EXPECT_EQ("", ReadDibPicture(t.dib, p));
    EXPECT_EQ(t.want, p.pixels);
  }
}

class SystemClipboardTest : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    ClipboardsUnitInit();
    ClipboardSystemInit();
    ClipboardWindowInit();
    Clear();
    messages.clear();
    clipboardmessagehook = [](const std::string& t) { messages.push_back(t); };
  }
  void TearDown() override {
    Clear();
    clipboardmessagehook = nullptr;
    DocumentFixture::TearDown();
  }
  static void Clear() {
    while (ClipboardCount() > 0) DeleteClipboardBuffer(1);
    currentclipboard = 0;
    clipboardnamecounter = 0;
  }
  static void PutDib(const std::string& dib) {
    ASSERT_TRUE(ClipboardOpen());
    ClipboardEmpty();
    const tglobalhandle h = AllocClipboardMemory(int32_t(dib.size()));
    std::memcpy(LockGlobalMemory(h), dib.data(), dib.size());
    UnlockGlobalMemory(h);
    ClipboardSetDib(h);
    ClipboardClose();
  }
  static std::vector<std::string> messages;
};
std::vector<std::string> SystemClipboardTest::messages;

// The import on demand makes an 8-bit RGB buffer and shows its refusals.
TEST_F(SystemClipboardTest, ImportOnDemandShowsRefusals) {
  std::string dib = Dib(2, 1, 24, 0, 0, 8);
  dib[40] = 5, dib[41] = 6, dib[42] = 7;
  PutDib(dib);
  // The in-process clipboard is this program's own: it stands for another
  // program's content here only through the import on demand.
  ImportSystemClipboard();
  ASSERT_EQ(1, ClipboardCount());
  const tclipboard& c = *CurrentClipboard();
  EXPECT_EQ(1, c.kind);
  EXPECT_EQ(4, c.pixelsize);
  EXPECT_EQ(72.0f, c.resolution);
  uint8_t p[4];
  MemoryRead(c.handle, 0, p, 4);
  EXPECT_EQ((std::vector<uint8_t>{7, 6, 5, 0}), std::vector<uint8_t>(p, p + 4));
  EXPECT_TRUE(messages.empty());

  PutDib(Dib(8, 1, 1, 0, 0, 12));
  ImportSystemClipboard();
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ("Image in clipboard has unsupported color depth.", messages[0]);
  EXPECT_EQ(1, ClipboardCount());
}

// Our own buffer offered to others is never taken back by the watcher.
TEST_F(SystemClipboardTest, OwnContentIsNotImportedBack) {
  const int32_t id = NewImage(3, 2, 1);
  AddLayer(id, 3, 2, 0, 0, {1, 2, 3, 0});
  clipboard_copy(id, false, false);
  ASSERT_EQ(1, ClipboardCount());
  PollSystemClipboard();
  PollSystemClipboard();
  EXPECT_EQ(1, ClipboardCount());
  EXPECT_TRUE(ClipboardIsOwn());
}

// What other programs get: the PNG holds the pixels with their alpha, the
// bitmap is a BMP file of the same; a grey 16-bit buffer comes as RGB.
TEST_F(SystemClipboardTest, ProducerMakesPngAndBmpOfTheBuffer) {
  struct tcase {
    int32_t kind, cs, ps;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> rgba;
  };
  const tcase cases[] = {
      {1, 1, 4, {10, 20, 30, 0, 40, 50, 60, 255}, {10, 20, 30, 255, 40, 50, 60, 0}},
      {4, 2, 4, {0x00, 0x80, 55, 0, 0xFF, 0xFF, 0, 0}, {127, 127, 127, 200, 255, 255, 255, 255}},
  };
  for (const tcase& t : cases) {
    Clear();
    int32_t handle = 0;
    ASSERT_EQ(1, AllocateMemory(handle, int64_t(t.bytes.size()), int32_t(t.bytes.size())));
    ASSERT_EQ(1, MemoryWrite(t.bytes.data(), int64_t(t.bytes.size()), handle, 0));
    const int32_t n = AddClipboardBuffer();
    tclipboard& c = clipboardlist[size_t(n - 1)];
    c.kind = t.kind, c.channelsize = t.cs, c.pixelsize = t.ps, c.width = 2, c.height = 1;
    c.handle = handle;
    currentclipboard = n;
    std::string png, bmp;
    ASSERT_TRUE(ProduceClipboardImage("image/png", png));
    ASSERT_TRUE(ProduceClipboardImage("image/bmp", bmp));
    int32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    std::string error;
    ASSERT_TRUE(DecodePngInMemory(png, 1 << 20, w, h, rgba, error)) << error;
    EXPECT_EQ(2, w);
    EXPECT_EQ(1, h);
    EXPECT_EQ(t.rgba, rgba);
    tdibpicture p;
    ASSERT_EQ("", ReadDibPicture(BmpFileToDib(bmp), p));
    for (size_t i = 0; i < 8; i += 4)
      EXPECT_EQ(std::vector<uint8_t>(t.rgba.begin() + long(i), t.rgba.begin() + long(i) + 3),
                std::vector<uint8_t>(p.pixels.begin() + long(i), p.pixels.begin() + long(i) + 3));
  }
}

// The preview shows every kind in its colours over the checkerboard: grey
// and mask buffers as grey, a 16-bit RGB one by its high bytes, a fully
// transparent pixel as the board's grey.
TEST_F(SystemClipboardTest, PreviewShowsEveryKind) {
  struct tcase {
    const char* name;
    int32_t kind, cs, ps;
    std::vector<uint8_t> pixel;
    int32_t r, g, b;
  };
  const tcase cases[] = {
      {"grey", 4, 1, 2, {200, 0}, 200, 200, 200},
      {"mask", clipkindmask, 1, 2, {90, 0}, 90, 90, 90},
      {"RGB 16", 1, 2, 8, {0, 10, 0, 20, 0, 30, 0, 0}, 10, 20, 30},
      {"transparent", 1, 1, 4, {255, 0, 0, 255}, 128, 128, 128},
  };
  for (const tcase& t : cases) {
    SCOPED_TRACE(t.name);
    Clear();
    int32_t handle = 0;
    ASSERT_EQ(1, AllocateMemory(handle, t.ps, t.ps));
    ASSERT_EQ(1, MemoryWrite(t.pixel.data(), t.ps, handle, 0));
    const int32_t n = AddClipboardBuffer();
    tclipboard& c = clipboardlist[size_t(n - 1)];
    c.kind = t.kind, c.channelsize = t.cs, c.pixelsize = t.ps, c.width = c.height = 1;
    c.handle = handle;
    currentclipboard = n;
    DrawClipboardPreview(10, 10, 29, 29);  // the pixel at (20, 20)
    int32_t r = 0, g = 0, b = 0;
    colortorgb(getpixel(20, 20), r, g, b);
    EXPECT_NEAR(t.r, r, 8);
    EXPECT_NEAR(t.g, g, 8);
    EXPECT_NEAR(t.b, b, 8);
    colortorgb(getpixel(19, 19), r, g, b);  // the black frame
    EXPECT_EQ(0, r + g + b);
  }
}

TEST(PngInMemoryTest, RefusesBeforeDecoding) {
  std::vector<uint8_t> pixels(4 * 3 * 4, 9);
  const std::string png = EncodePngInMemory(pixels.data(), 4, 3);
  ASSERT_FALSE(png.empty());
  int32_t w = 0, h = 0;
  std::vector<uint8_t> rgba;
  std::string error;
  EXPECT_FALSE(DecodePngInMemory(png, 47, w, h, rgba, error));
  EXPECT_TRUE(rgba.empty());
  EXPECT_FALSE(DecodePngInMemory(png.substr(0, png.size() - 20), 1 << 20, w, h, rgba, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(DecodePngInMemory("not a png", 1 << 20, w, h, rgba, error));
  EXPECT_TRUE(DecodePngInMemory(png, 48, w, h, rgba, error));
  EXPECT_EQ(pixels, rgba);
}

TEST(ClipboardViewTest, PreviewStepAndScrollMaxima) {
  struct tstep {
    int32_t w, h, aw, ah, step;
  };
  const tstep steps[] = {{1000, 500, 190, 170, 6},
                         {100, 100, 190, 170, 1},
                         {191, 10, 190, 170, 2},
                         {10, 3400, 190, 170, 20}};
  for (const tstep& s : steps)
    EXPECT_EQ(s.step, ClipboardPreviewStep(s.w, s.h, s.aw, s.ah)) << s.w << "x" << s.h;
  EXPECT_EQ(130, ClipboardScrollMaximum(10, 150));
  EXPECT_EQ(-150, ClipboardScrollMaximum(0, 150));
}

}  // namespace
}  // namespace tobra
