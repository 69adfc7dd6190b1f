// The effect explorer: every effect of one category run with its starting
// values on a 120 x 100 copy of the current layer, the results in a
// scrollable grid of three columns; a click runs the effect on the image.
#pragma once
#include <cstdint>
#include <vector>

namespace tobra {

struct tmenu;

inline constexpr int32_t explorerwidth = 120, explorerheight = 100;

struct texplorer {
  int32_t source = 0, thumb = 0, window = 0;
  int32_t chosen = 1, shown = 0;  // categories, 1-based
  int32_t scroll = 0, scrollmax = 0;
  // Per effect number: the picture as 8-bit RGB (3 bytes a pixel), empty
  // when none was made.
  std::vector<std::vector<uint8_t>> pictures;
  tmenu* categorymenu = nullptr;
};
extern texplorer explorer;

// Shrinks (or enlarges) the current layer of source into layer 1 of thumb,
// averaging four pixels per channel of the source's layout.
void ShrinkIntoThumbnail(int32_t source, int32_t thumb);
// Pixel (x, y) of the thumbnail's layer 1 as 8-bit RGB over the grey
// checkerboard by its transparency.
void ThumbnailPixelRGB(int32_t thumb, int32_t x, int32_t y, uint8_t rgb[3]);
// Runs every available effect of the chosen category on the thumbnail,
// keeping each picture and undoing each run.
void RenderExplorerPictures();
// Opens the explorer on the active image for a category (1-based in the
// sorted category list).
void tobra_effect_explorer(int32_t category);
// A click at (x, y) of the window's client area: the cell's effect runs on
// the source image with its dialog.
void ExplorerClick(int32_t x, int32_t y);
void CloseExplorer();
// Called once the explorer is open and drawn (tests drive it there).
extern void (*explorerloophook)(int32_t window);

void EffectExplorerInit();

}  // namespace tobra
