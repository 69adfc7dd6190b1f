/*
 * Two modal windows are built here on the global records channelmixer and variations, whose fields
 * the controls edit through their addresses. Opening the mixer frees old menus, resets its record,
 * builds new menus and then adds lists that point at them; closing runs the other way, window
 * first and menus after. Opening the variations fixes a reduction and a cell size from the current
 * layer. Each draw then samples the image's preview afresh and passes it through VariationColor
 * for nine cells, so a moved slider needs no more than a redraw.
 */
#include "adjust/variations.h"

#include <algorithm>
#include <string>
#include <vector>

#include "adjust/colorrows.h"
#include "image/image.h"
#include "image/imageslots.h"
#include "image/memory.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"
#include "system/commandtable.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"

namespace tobra {

tchannelmixer channelmixer;
tvariations variations;

namespace {

bool HasRasterLayer(int32_t image) { return CurrentLayerIsRaster(image); }

// Layers count from 1, so an item's place in the menu is its layer number. Fetch the menu with
// CurrentMenu before the next NewMenu.
tmenu* LayerMenu(int32_t image) {
  NewMenu();
  timage& img = images[image];
  for (int32_t k = 1; k <= img.layercount; ++k) AddMenuItem(Layer(img, k).name, 0);
  return CurrentMenu();
}

// The mixer's option lists use these menus, so an open window must be closed first. channelmenu
// serves both channel lists and is freed once.
void FreeMixerMenus() {
  tchannelmixer& m = channelmixer;
  FreeMenu(m.sourcelayermenu);
  FreeMenu(m.channelmenu);
  FreeMenu(m.imagemenu);
  for (tmenu*& menu : m.layermenus) FreeMenu(menu);
}

void MixerOK() {
  CloseChannelMixer();
  layerpanelrefresh = 1;
}

// ---- Variations ----

void DrawVariationsGrid(int32_t x1, int32_t y1, int32_t, int32_t) {
  const tvariations& v = variations;
  const int32_t image = v.image;
  // The number must be known to lie in 1..maximages before images[image] is read, so the range
  // tests stand first. Without a preview, a cell size or the drawing routines nothing is painted.
  if (image < 1 || image > maximages || !images[image].inuse || images[image].preview == 0 ||
      v.cellwidth < 1 || v.cellheight < 1 || !rgbrowtocolor || !putimage)
    return;
  const timage& img = images[image];
  const int32_t w = v.cellwidth, h = v.cellheight, d = std::max(v.reduction, int32_t(1));
  // The thumbnail once, as red, green, blue bytes.
  std::vector<uint8_t> thumb(size_t(w) * h * 3), row(size_t(img.width) * 4);
  for (int32_t j = 0; j < h; ++j) {
    // The cell size comes from the current layer but the pixels from the image's preview, so j * d
    // can pass the last row when the layer is taller; the clamp then repeats the edge row.
    const int32_t sy = std::min(j * d, img.height - 1);
    MemoryRowRead(0, sy, img.width * 4 - 1, img.preview, row.data());
    for (int32_t i = 0; i < w; ++i) {
      const uint8_t* p = &row[size_t(std::min(i * d, img.width - 1)) * 4];
      uint8_t* t = &thumb[(size_t(j) * w + i) * 3];
      t[0] = p[2], t[1] = p[1], t[2] = p[0];
    }
  }
  std::vector<uint8_t> cell(thumb.size());
  std::vector<uint8_t> buffer(size_t(ImageBufferSize(0, 0, w - 1, h - 1)));
  auto* picture = reinterpret_cast<timagebuffer*>(buffer.data());
  picture->width = w;
  picture->height = h;
  for (int32_t n = 1; n <= 9; ++n) {
    // The step is the picture plus 3 pixels: a frame line on each side and one of gap. With w =
    // 100, cell 5 gets 4 % 3 = 1 and 4 / 3 = 1, so it starts 103 pixels right of x1, in the middle
    // of the grid.
    const int32_t cx = x1 + ((n - 1) % 3) * (w + 3), cy = y1 + ((n - 1) / 3) * (h + 3);
    for (size_t k = 0; k < thumb.size(); k += 3) {
      // Each cell starts again from the unchanged thumbnail, so one cell's shift does not add to
      // the next.
      int32_t r = thumb[k], g = thumb[k + 1], b = thumb[k + 2];
      VariationColor(n, v.amount, r, g, b);
      cell[k] = uint8_t(r), cell[k + 1] = uint8_t(g), cell[k + 2] = uint8_t(b);
    }
    for (int32_t j = 0; j < h; ++j)
      rgbrowtocolor(cell.data() + size_t(j) * w * 3, 3, w,
                    ImagePixels(picture) + size_t(j) * w * size_t(bytesperpixel));
    putimage(cx + 1, cy + 1, picture);
    DrawRect(cx, cy, cx + w + 1, cy + h + 1, 0);
    const std::string label = VariationLabel(n);
    if (label.empty()) continue;
    // Copies in colour 0 around the spot form an outline; the white text must follow them or they
    // would cover it.
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx) DrawText(cx + 5 + dx, cy + 5 + dy, label, 0);
    DrawText(cx + 5, cy + 5, label, whitecolor);
  }
}

// The grid follows the amount while the slider moves.
void RedrawVariations(int32_t) {
  if (variations.window) DrawWindow(variations.window);
}

const tcommand variationcommands[] = {
    {"image_adjust_channelmixer", image_adjust_channelmixer, HasRasterLayer},
    {"image_variations", image_variations, HasRasterLayer},
};

}  // namespace

void CloseChannelMixer() {
  if (channelmixer.window) CloseWindow(channelmixer.window);
  channelmixer.window = 0;
  FreeMixerMenus();
}

void image_adjust_channelmixer(int32_t image) {
  if (channelmixer.window || !HasRasterLayer(image)) return;
  // Must come before the reset below, which overwrites the menu pointers.
  FreeMixerMenus();
  channelmixer = tchannelmixer{};
  tchannelmixer& m = channelmixer;
  m.sourcelayer = images[image].currentlayer;
  m.sourcelayermenu = LayerMenu(image);
  NewMenu();
  for (const char* name : {"all channels", "Red", "Green", "Blue"}) AddMenuItem(name, 0);
  AddMenuItem("", miseparator);
  AddMenuItem("Mask", 0);
  AddMenuItem("Selection", 0);
  m.channelmenu = CurrentMenu();
  std::vector<int32_t> open;
  for (int32_t id = 1; id <= maximages && open.size() < std::size(m.layermenus); ++id)
    if (ImageVisible(id) && images[id].layers) open.push_back(id);
  NewMenu();
  for (size_t k = 0; k < open.size(); ++k) {
    AddMenuItem(images[open[k]].name, 0);
    // Menu positions count from 1: the image at k = 2 is item 3. An image that is not in the list
    // leaves targetimage at 1.
    if (open[k] == image) m.targetimage = int32_t(k) + 1;
  }
  m.imagemenu = CurrentMenu();
  for (size_t k = 0; k < open.size(); ++k) {
    m.layermenus[k] = LayerMenu(open[k]);
    m.targetlayers[k] = 1;
  }
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(293, 200, x1, y1, x2, y2);
  m.window = OpenWindow(x1, y1, x2, y2, "Channel mixer", wfmodal | wfclose | wftabstyle1);
  if (!m.window) {
    // Without a window no close function will run, so the menus are freed here.
    FreeMixerMenus();
    return;
  }
  windows[m.window].closeproc = CloseChannelMixer;
  BeginControls();
  AddGroupFrame(7, 10, 280, 65, "Input");
  AddLabel(70, 26, "Layer:", 0, labelright);
  AddLabel(70, 46, "Channel:", 0, labelright);
  AddOptionList(75, 22, 260, 39, m.sourcelayermenu, &m.sourcelayer);
  AddOptionList(75, 42, 260, 59, m.channelmenu, &m.sourcechannel);
  AddGroupFrame(7, 75, 280, 150, "Output");
  AddLabel(70, 91, "Image:", 0, labelright);
  AddLabel(70, 111, "Layer:", 0, labelright);
  AddLabel(70, 131, "Channel:", 0, labelright);
  AddOptionList(75, 87, 260, 104, m.imagemenu, &m.targetimage);
  for (size_t k = 0; k < open.size(); ++k) {
    // The pages share one spot, and page k + 1 is tied to targetimage, so the layer list follows
    // the chosen output image.
    BeginPage(75, 107, 260, 124, "", int32_t(k) + 1, &m.targetimage, pagenoframe);
    AddOptionList(75, 107, 260, 124, m.layermenus[k], &m.targetlayers[k]);
    EndPage();
  }
  AddOptionList(75, 127, 260, 144, m.channelmenu, &m.targetchannel);
  // No mixing is defined: the button is shown, never enabled.
  AddProcButton(157, 155, 217, 172, "OK", MixerOK, buttonbold | controldisabled);
  AddProcButton(220, 155, 280, 172, "Cancel", CloseChannelMixer, 0);
  EndControls(m.window);
  RestoreWindow(m.window);
  DrawWindow(m.window);
}

// The 9 is 3 extra pixels for each of three cells. For 1000 x 800, d = 8 gives 125 x 100, and 100
// x 3 + 9 = 309 is too tall; d = 9 gives 111 x 88, a grid of 342 x 273, which fits.
int32_t VariationReduction(int32_t width, int32_t height) {
  int32_t d = 1;
  while ((width / d) * 3 + 9 > 400 || (height / d) * 3 + 9 > 300) ++d;
  return d;
}

void CloseVariations() {
  if (variations.window) CloseWindow(variations.window);
  variations.window = 0;
}

void image_variations(int32_t image) {
  if (variations.window || !HasRasterLayer(image)) return;
  // Unlike the mixer's, this record is not reset, so the amount and tone range last chosen are
  // kept.
  tvariations& v = variations;
  v.image = image;
  const tlayer& l = Layer(images[image], images[image].currentlayer);
  v.reduction = VariationReduction(l.width, l.height);
  // A side shorter than the reduction divides to 0: 1000 x 5 has a reduction of 8, and its cell
  // height is raised to 1.
  v.cellwidth = std::max(l.width / v.reduction, int32_t(1));
  v.cellheight = std::max(l.height / v.reduction, int32_t(1));
  v.amount = std::clamp(v.amount, int32_t(0), int32_t(255));
  const int32_t c = v.cellwidth * 3 + 14;
  // The 175 keeps room for the controls beside a low grid; it decides the height for cells below
  // 47 pixels (47 x 3 + 34 = 175).
  const int32_t width = v.cellwidth * 3 + 89,
                height = std::max(v.cellheight * 3 + 34, int32_t(175));
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(width, height, x1, y1, x2, y2);
  v.window = OpenWindow(x1, y1, x2, y2, "Variations...", wfmodal | wfclose);
  if (!v.window) return;
  windows[v.window].closeproc = CloseVariations;
  BeginControls();
  AddDrawArea(2, 4, c, v.cellheight * 3 + 14, DrawVariationsGrid);
  AddProcButton(c, 5, -4, 22, "OK", CloseVariations, buttonbold);
  AddProcButton(c, 25, -4, 42, "Cancel", CloseVariations, 0);
  AddRadioButton(c + 3, 60, "Shadows", 1, &v.tonerange, 0);
  AddRadioButton(c + 3, 75, "Midtones", 2, &v.tonerange, 0);
  AddRadioButton(c + 3, 90, "Hilights", 3, &v.tonerange, 0);
  AddRadioButton(c + 3, 110, "Colorize", 4, &v.tonerange, 0);
  AddLabel(c, 140, "Amount:", 0, 0);
  AddIntSliderProc(c + 3, -7, 155, &v.amount, 0, 255, RedrawVariations, 0);
  EndControls(v.window);
  RestoreWindow(v.window);
  DrawWindow(v.window);
}

void VariationsUnitInit() { RegisterCommands(variationcommands); }

}  // namespace tobra
