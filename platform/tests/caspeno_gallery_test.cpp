// The gallery: every interface element drawn with the real interface font,
// once shaded (no skin) and once from skin bitmaps made here, into BMP
// files for a person to look at. Set TOBRA_GALLERY_DIR to keep them; the
// test itself checks only that the sheets are drawn and written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_frame.h"
#include "platform/screen/caspeno_grids.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_skin.h"
#include "platform/screen/caspeno_sliders.h"
#include "platform/screen/caspeno_style.h"
#include "platform/core/os_memory.h"
#include "platform/tests/caspeno_font_support.h"

namespace tobra {
namespace {

using testsupport::DrawSurface;

// A skin bitmap filled by a colour function of (x, y, w, h).
template <class F>
timagebuffer* MakeSkin(int32_t w, int32_t h, F colour) {
  // One block holds the width, the height and then the pixels: 60 x 22 takes 5280 + 8 bytes. The
  // product is widened to 64 bits before it can overflow. The caller releases the block with
  // MemFree.
  void* block = nullptr;
  MemAlloc(block, static_cast<int64_t>(w) * h * 4 + 8);
  auto* t = static_cast<timagebuffer*>(block);
  t->width = w;
  t->height = h;
  auto* p = reinterpret_cast<uint32_t*>(ImagePixels(t));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) p[y * w + x] = colour(x, y, w, h);
  return t;
}

// Nothing is masked, so each part must lie in 0..255 or it would spill into its neighbour.
uint32_t Rgb(int r, int g, int b) { return static_cast<uint32_t>(r << 16 | g << 8 | b); }

// A rounded, vertically shaded button face with a dark rim.
uint32_t ButtonFace(int32_t x, int32_t y, int32_t w, int32_t h, int base) {
  // Keys three pixels at each corner, such as (0,0), (1,0) and (0,1); the inner one at (1,1) is
  // left out, which rounds the corner.
  const bool corner = (x < 2 || x >= w - 2) && (y < 2 || y >= h - 2) &&
                      !((x == 1 || x == w - 2) && (y == 1 || y == h - 2));
  if (corner) return Rgb(255, 0, 255);  // key
  if (x == 0 || y == 0 || x == w - 1 || y == h - 1) return Rgb(70, 80, 100);
  // The face darkens downwards: with base 190 and height 22, v runs from 228 in row 1 to 176 in
  // row 20. Base 215 starts at 253, so blue would reach 268 without the limit.
  const int v = base + 40 - 60 * y / h;
  return Rgb(v - 20, v - 5, std::min(255, v + 15));
}

// Both sheets go through this one function with the same positions, so they can be compared side
// by side; what differs is the global style set by the caller. The positions assume a surface of
// 750 x 510.
void DrawSheet(DrawSurface& s, const char* heading) {
  const uint32_t text = rgbtocolor(0, 0, 63);
  s.Fill(0xBFBFBF);
  currentfont = 1;
  DrawText(10, 4, heading, text);
  currentfont = 0;
  // Buttons in every state.
  struct B {
    const char* caption;
    int32_t flags;
  } buttons[] = {{"OK", 0},
                 {"Over", buttonover},
                 {"Pressed", buttonpressed},
                 {"~Cancel", buttonbold},
                 {"Disabled", buttondisabled},
                 {"Flat", buttonnoface},
                 {"Left", buttonleft},
                 {"Right", buttonright}};
  // Four buttons to a row: number 5 lands in column 1 of row 1, from (105, 54) to (190, 75).
  for (int i = 0; i < 8; ++i)
    DrawButton(10 + (i % 4) * 95, 26 + (i / 4) * 28, 95 + (i % 4) * 95, 47 + (i / 4) * 28,
               buttons[i].caption, text, buttons[i].flags);
  DrawButton(400, 26, 420, 47, "S", text, 0);  // narrow: the small skin image
  // Edit frames, sunken bevel, plain panel, header bars.
  DrawEditFrame(10, 90, 190, 111);
  DrawText(16, 93,
           "Edit field \xE2\x80\x94 \xC3\xA9t\xC3\xA9, \xCE\xB1\xCE\xB2\xCE\xB3, \xD0\x96\xD0\xB8",
           rgbtocolor(0, 0, 0));
  DrawSunkenBevel(200, 90, 290, 111);
  DrawPlainPanel(300, 90, 390, 111);
  DrawLightHeaderBar(400, 90, 520, 111);
  DrawDialogHeaderBand(10, 120, 520, 149);
  DrawText(16, 126, "Dialog header band with a dotted line", text);
  // Text forms.
  DrawTextShadow(10, 156, "Shadowed text", rgbtocolor(20, 100, 200));
  DrawTextRight(300, 156, "Right-aligned", text);
  DrawTextCentered(400, 156, "Centred", text);
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes in the colour operands, where a plain C string would end.
  // "bold" is a separate literal because its b would otherwise be read as part of the hex escape.
  DrawText(10, 174,
           "Codes: "s + "\x03\xC0\x00\x00"s + "red " + "\x03\x00\x80\x00"s + "green " +
               "\x07"
               "bold \x06normal \x08oblique " +
               "\x0A\x00\x60\xC0"s + " swatch",
           text);
  // The tab operand 0x28 is 40. The literal is split after it since the a of "at" is a hex digit
  // too.
  DrawText(340, 174,
           "\x06Tab\x09\x28"
           "at 40, F~ile, \xE2\x86\x92 \xE2\x80\xA6 \xE2\x82\xAC \xE4\xB8\xAD\xE6\x96\x87",
           text);
  // Three faces to a row: face 4 is drawn at (185, 208). The face is put back to 0 afterwards
  // because later text uses the global one.
  for (int f = 0; f < 9; ++f) {
    currentfont = f;
    DrawText(10 + (f % 3) * 175, 192 + (f / 3) * 16,
             "Face " + std::to_string(f) + ": Quick fox 0123", text);
  }
  currentfont = 0;
  DrawTextVertical(530, 20, "Vertical title", text);
  DrawTextWrapped(340, 240, 520, 285,
                  "Word-wrapped text in a small box breaks at blanks, and "
                  "Averyveryverylongwordwithoutblanks breaks hard.",
                  text);
  // Sliders, ramps, scroll bars.
  DrawSliderH(20, 200, 260, 40, 0, 100);
  DrawSliderHFloat(20, 200, 280, 0.75f, 0.0f, 1.0f);
  DrawSliderV(230, 244, 300, 5, 0, 10);
  // Ramp 4 has to be set before it is drawn on the next line.
  SetColorRamp(4, 255, 0, 0, 0, 0, 255);
  DrawRampRect(250, 250, 330, 262, 4);
  DrawRampRect(250, 266, 330, 278, 1);
  DrawRampRect(250, 282, 330, 294, 3);
  DrawScrollBar(10, 310, 260, 325, 300, 0, 1000);
  // The range 0 to 0 shows the bar with nothing to scroll.
  DrawScrollBar(10, 330, 260, 345, 0, 0, 0);
  DrawScrollBar(530, 160, 545, 345, 40, 0, 100);
  // Radio buttons, group frame, text block, text view.
  DrawGroupFrame(280, 300, 520, 400, "Group frame");
  DrawRadioButton(292, 320, "Selected", true, 0);
  DrawRadioButton(292, 338, "Not selected", false, 0);
  DrawRadioButton(292, 356, "Disabled", true, radiodisabled);
  DrawTextBlock(400, 316, 515, 396, "A text block wraps at blanks and is centred in its box.", text,
                textblockcentred);
  // Icons.
  for (int32_t i = 0; i < interfaceimagecount; ++i)
    putimagekey(10 + (i % 18) * 14, 352 + (i / 18) * 14, interfaceimages[i], interfacekeycolor);
  // Window frames: active with buttons, inactive, tool window, collapsed.
  DrawWindowFrame(10, 400, 270, 500, "Active document window", true,
                  frameclose | frameminimize | framemaximize | frameresizable, 0, 1);
  DrawWindowFrame(280, 410, 440, 500, "Inactive window", false, frameclose | framemaximize, 0, 2);
  DrawWindowFrame(450, 410, 560, 500, "Tool window", true, frametool | frameclose | frameminimize,
                  0, 0);
  DrawWindowFrame(570, 20, 591, 240, "Collapsed", true,
                  frametool | frameclose | frameminimize | framecollapsed, 0, 0);
  // Colour grid.
  static uint8_t palette[40 * 3];
  for (int i = 0; i < 40; ++i) {
    palette[3 * i] = static_cast<uint8_t>((i * 53) & 255);
    palette[3 * i + 1] = static_cast<uint8_t>((i * 97) & 255);
    palette[3 * i + 2] = static_cast<uint8_t>((i * 31) & 255);
  }
  // Starts at palette entry 3, which is (159, 35, 93), so the current colour is one the grid
  // holds. These are set once, on the first call, after the palette has been filled.
  static int32_t r = palette[9], g = palette[10], b = palette[11];
  // Cleared first, so that no field keeps a value from earlier use.
  colorchooser = {};
  colorchooser.palette = palette;
  colorchooser.count = 40;
  colorchooser.red = &r;
  colorchooser.green = &g;
  colorchooser.blue = &b;
  DrawColorGrid(600, 260, 735, 401);
}

TEST(Gallery, DrawsEveryElementShadedAndSkinned) {
  const char* keep = std::getenv("TOBRA_GALLERY_DIR");
  namespace fs = std::filesystem;
  // A folder named by the environment variable is kept at the end; the temporary one is removed.
  fs::path dir = keep ? fs::path(keep) : fs::temp_directory_path() / "tobra-gallery";
  fs::create_directories(dir);
  testsupport::UsePrivateDataHome();
  ASSERT_TRUE(LoadInterfaceFont(testsupport::ProgramFontPath()));
  // The surface comes before the style and the icons, since its constructor sets the depth,
  // channel order and routines that drawing relies on.
  DrawSurface s(750, 510, 0);
  SetDefaultInterfaceStyle();
  ConvertInterfaceImages();
  DrawSheet(s, "Shaded interface (no skin)");
  EXPECT_TRUE(s.Save((dir / "gallery-shaded.bmp").string()));

  // A skin of our own: rounded button faces, a knob, an edit box and title bar.
  const uint32_t key = Rgb(255, 0, 255);
  timagebuffer* normal =
      MakeSkin(60, 22, [](int x, int y, int w, int h) { return ButtonFace(x, y, w, h, 190); });
  timagebuffer* over =
      MakeSkin(60, 22, [](int x, int y, int w, int h) { return ButtonFace(x, y, w, h, 215); });
  timagebuffer* clicked =
      MakeSkin(60, 22, [](int x, int y, int w, int h) { return ButtonFace(x, y, w, h, 150); });
  // This image is installed without a key colour, so its corners are painted 191, the grey
  // 0xBFBFBF that DrawSheet fills the background with.
  timagebuffer* small = MakeSkin(16, 22, [key](int x, int y, int w, int h) {
    return ButtonFace(x, y, w, h, 190) == key ? Rgb(191, 191, 191) : ButtonFace(x, y, w, h, 190);
  });
  timagebuffer* edit = MakeSkin(60, 22, [](int x, int y, int w, int h) {
    if (x == 0 || y == 0) return Rgb(90, 100, 120);
    if (x == w - 1 || y == h - 1) return Rgb(230, 235, 245);
    return Rgb(250, 252, 255);
  });
  timagebuffer* knob = MakeSkin(30, 16, [](int x, int y, int w, int h) {
    if (x == 0 || y == 0 || x == w - 1 || y == h - 1) return Rgb(60, 80, 120);
    return Rgb(120 + 4 * y, 150 + 4 * y, 210);
  });
  // The left three columns get 30 more blue, which marks the start of the bar. The largest blue is
  // 140 + 60 + 30 = 230, so no channel overflows.
  timagebuffer* title = MakeSkin(240, 21, [](int x, int y, int w, int h) {
    return Rgb(30 + 3 * y, 70 + 4 * y, 140 + 3 * y + (x < 3 ? 30 : 0));
  });
  // The style globals borrow these bitmaps; the test keeps ownership and releases them below.
  Button_Normal = {normal, key};
  Button_Over = {over, key};
  Button_Clicked = {clicked, key};
  Button_SmallNormal = {small, nokeycolor};
  EditBox = edit;
  ScrollBarH_Knob = knob;
  Window_Title = {title, nokeycolor};
  // Active and inactive titles share one bitmap, so it appears once in the list of blocks to free.
  Window_TitleDim = {title, nokeycolor};
  Button_OuterShadow = Button_Shadow / 3;
  DrawSheet(s, "Skinned interface (bitmaps made by the test)");
  EXPECT_TRUE(s.Save((dir / "gallery-skinned.bmp").string()));
  // The globals let go of the bitmaps before they are freed, so that no later drawing can reach
  // released memory.
  Button_Normal = Button_Over = Button_Clicked = Button_SmallNormal = {};
  EditBox = ScrollBarH_Knob = nullptr;
  Window_Title = Window_TitleDim = {};
  for (timagebuffer* t : {normal, over, clicked, small, edit, knob, title}) {
    // MemFree is given a void pointer variable, hence the copy.
    void* block = t;
    MemFree(block);
  }
  if (!keep) fs::remove_all(dir);
}

}  // namespace
}  // namespace tobra

namespace tobra {
namespace {

// Golden pictures: small scenes drawn with the synthetic font and compared
// pixel for pixel with BMPs checked in beside this file. With
// TOBRA_UPDATE_GOLDEN set the pictures are written instead.
struct GoldenScene {
  // Part of the picture's file name, as in widgets_frame.bmp, so a renamed scene needs its picture
  // renamed too.
  const char* name;
  void (*draw)();
};

// Like the other scenes, it has to fit the 174 x 60 surface made by the test.
void SceneButtons() {
  DrawButton(4, 4, 83, 25, "OK", rgbtocolor(0, 0, 63), 0);
  DrawButton(90, 4, 169, 25, "Go", rgbtocolor(0, 0, 63), buttonpressed);
  DrawEditFrame(4, 32, 83, 53);
  DrawSliderH(96, 160, 40, 30, 0, 100);
}

void SceneFrame() {
  // Leaves two pixels free on all four sides, so a frame drawn slightly too large shows up as
  // differing pixels.
  DrawWindowFrame(2, 2, 171, 57, "Title", true,
                  frameclose | frameminimize | framemaximize | frameresizable, 0, 1);
}

void SceneScrollBars() {
  // One bar stands at 250 of 0 to 1000, the other has an empty range.
  DrawScrollBar(2, 2, 171, 17, 250, 0, 1000);
  DrawScrollBar(2, 22, 171, 37, 0, 0, 0);
  DrawGroupFrame(2, 40, 171, 57, "Group");
}

TEST(Golden, ScenesMatchTheirPictures) {
  constexpr int32_t counts[9] = {224, 96, 96, 96, 96, 96, 96, 96, 96};
  testsupport::UsePrivateDataHome();
  // The synthetic font keeps the pictures independent of the generated one: a change of typeface
  // does not alter them.
  ASSERT_TRUE(testsupport::LoadSyntheticFont(testsupport::SyntheticFontBytes(counts, 4)));
  const GoldenScene scenes[] = {
      {"buttons", SceneButtons}, {"frame", SceneFrame}, {"scrollbars", SceneScrollBars}};
  const std::filesystem::path dir = std::filesystem::path(TOBRA_TEST_SOURCE_DIR) / "golden";
  // In this mode the pictures are written and nothing is compared, so a pass says nothing about
  // the drawing.
  const bool update = std::getenv("TOBRA_UPDATE_GOLDEN") != nullptr;
  for (const GoldenScene& scene : scenes) {
    // A new surface and the default style for each scene keep one scene from affecting the next.
    DrawSurface s(174, 60, 0xBFBFBF);
    SetDefaultInterfaceStyle();
    ConvertInterfaceImages();
    scene.draw();
    const std::string path = (dir / (std::string("widgets_") + scene.name + ".bmp")).string();
    if (update) {
      std::filesystem::create_directories(dir);
      ASSERT_TRUE(s.Save(path));
      continue;
    }
    SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
    ASSERT_NE(loaded, nullptr) << path;
    // Converted to the target's own format, because the loop below reads four bytes per pixel
    // whatever layout the BMP was loaded in.
    SDL_Surface* golden = SDL_ConvertSurface(loaded, s.surface->format, SDL_SWSURFACE);
    SDL_FreeSurface(loaded);
    // The size is checked before the loop, which reads 174 x 60 pixels without further bounds
    // checks.
    ASSERT_EQ(golden->w, 174);
    ASSERT_EQ(golden->h, 60);
    int32_t differing = 0;
    for (int32_t y = 0; y < 60; ++y) {
      for (int32_t x = 0; x < 174; ++x) {
        uint32_t want;
        std::memcpy(&want, static_cast<uint8_t*>(golden->pixels) + y * golden->pitch + 4 * x, 4);
        // Drops the top byte, as At does, so that both sides hold colour alone.
        want &= 0xFFFFFF;
        // The counter rises at each differing pixel, but the first five are described; the check
        // after the loop reports the full number.
        if (want != s.At(x, y) && differing++ < 5)
          ADD_FAILURE() << scene.name << ": pixel (" << x << ", " << y << ") is " << std::hex
                        << s.At(x, y) << ", golden " << want;
      }
    }
    EXPECT_EQ(differing, 0) << scene.name;
    SDL_FreeSurface(golden);
  }
}

}  // namespace
}  // namespace tobra
