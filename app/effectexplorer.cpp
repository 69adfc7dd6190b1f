/*
 * Shows what the effects of one category would do to the current layer, as a grid of small
 * pictures, and runs a clicked one on the real image. Opening makes a scratch image in the
 * source's pixel layout, shrinks the layer into it, builds the window and then renders. Each
 * available effect runs on the scratch image, its result is copied out as RGB and the run is
 * undone before the next one. Drawing, scrolling and clicks share explorer and categories, which
 * are filled on opening and emptied by CloseExplorer. The scratch image is the active one
 * meanwhile, except while a click runs an effect on the source.
 */
#include "app/effectexplorer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/menus_effects.h"
#include "app/program.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/render.h"
#include "platform/core/os_log.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "plugins/effectdialog.h"
#include "plugins/effecthost.h"
#include "plugins/registry.h"
#include "system/commandtable.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"

namespace tobra {

texplorer explorer;
void (*explorerloophook)(int32_t window) = nullptr;

namespace {

bool LiveImage(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

// The gap is 8 pixels across and 16 down. The effect's name is written in the lower gap, 3 pixels
// under the picture.
constexpr int32_t cellw = 128, cellh = 116;  // picture and gap
// Filled when the explorer opens and cleared when it closes. ShownEffects hands out pointers into
// it, so it must not change while one is in use.
std::vector<teffectcategory> categories;

// A mode and channel size without a layout of their own give a negative index and are treated as
// 8-bit RGB.
const tpixellayout& LayoutOf(const timage& img) {
  const int32_t k = PixelLayoutIndex(img.colormode, img.channelsize);
  return pixellayouts[k < 0 ? layoutrgb8 : k];
}

// Goes by shown, the category the pictures were made for, and not by chosen, which the option list
// may already have changed. Until the first rendering shown is 0 and the result is null.
const std::vector<int32_t>* ShownEffects() {
  if (explorer.shown < 1 || explorer.shown > int32_t(categories.size())) return nullptr;
  return &categories[size_t(explorer.shown - 1)].effects;
}

// The offer is judged on the thumbnail, which has the source's colour mode and channel size but a
// single layer. The number is checked before it indexes effects.
bool Available(int32_t e) {
  if (e < 1 || e > effectcount || !effects[e]) return false;
  const teffect& fx = *effects[e];
  if (fx.inuse || (fx.flags & 0x2)) return false;
  return EffectOffered(e, explorer.thumb);
}

void Redraw() {
  if (explorer.window) DrawWindow(explorer.window);
}

// Effect numbers start at 1 and index the pictures directly, hence one entry more than maxeffects.
// An empty entry means no picture.
void FreePictures() { explorer.pictures.assign(size_t(maxeffects + 1), {}); }

void DrawGrid(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const std::vector<int32_t>* list = ShownEffects();
  const int32_t count = list ? int32_t(list->size()) : 0;
  const int32_t rows = (count + 2) / 3;
  // What sticks out below the visible area. Thirteen effects take 5 rows, 580 pixels; an area from
  // 5 to 378 shows 374 of them, so scrollmax is 580 + 5 - 378 - 1 = 206. The clamp after it brings
  // back a scroll value left too large by a longer list.
  explorer.scrollmax = std::max(0, rows * cellh + y1 - y2 - 1);
  explorer.scroll = std::clamp(explorer.scroll, int32_t(0), explorer.scrollmax);
  PushClip(x1, y1, x2, y2);
  // One buffer in the screen's pixel format serves all the cells, since each picture is put on the
  // screen before the next one is converted. Being static, it is kept between redraws.
  static std::vector<uint8_t> device;
  device.resize(size_t(ImageBufferSize(0, 0, explorerwidth - 1, explorerheight - 1)));
  timagebuffer* buffer = reinterpret_cast<timagebuffer*>(device.data());
  for (int32_t k = 0; k < count; ++k) {
    const int32_t e = (*list)[size_t(k)];
    // Cells run left to right, then down: k = 4 is column 1, row 1, so 128 to the right and 116
    // down, less the scroll.
    const int32_t px = x1 + (k % 3) * cellw, py = y1 - explorer.scroll + (k / 3) * cellh;
    const std::vector<uint8_t>& pic = explorer.pictures[size_t(e)];
    if (!pic.empty()) {
      buffer->width = explorerwidth;
      buffer->height = explorerheight;
      uint8_t* out = ImagePixels(buffer);
      for (int32_t i = 0; i < explorerwidth * explorerheight; ++i) {
        const uint32_t c =
            rgbtocolor(pic[size_t(i) * 3], pic[size_t(i) * 3 + 1], pic[size_t(i) * 3 + 2]);
        std::memcpy(out + size_t(i) * size_t(bytesperpixel), &c, size_t(bytesperpixel));
      }
      putimage(px, py, buffer);
    }
    DrawRaisedBevelShadow(px - 1, py - 1, px + explorerwidth, py + explorerheight);
    std::string name = effects[e]->name;
    // The dots count towards the 90 pixels, so the name is cut until both fit together. Only this
    // copy is shortened, not the effect's own name.
    if (TextWidth(name) > 90) {
      while (!name.empty() && TextWidth(name + "...") > 90) name.pop_back();
      name += "...";
    }
    const int32_t tx = px + (explorerwidth - TextWidth(name)) / 2, ty = py + explorerheight + 3;
    if (Available(e)) {
      DrawText(tx, ty, name, TextColor);
    } else {
      // An effect that cannot run has its name drawn twice, white one pixel down and right and
      // then grey on top, which makes it look engraved.
      DrawText(tx + 1, ty + 1, name, rgbtocolor(255, 255, 255));
      DrawText(tx, ty, name, Menu_TextDisabled);
    }
  }
  PopClip();
}

}  // namespace

void ExplorerClick(int32_t x, int32_t y) {
  const std::vector<int32_t>* list = ShownEffects();
  if (!list) return;
  // Undoes the placing in DrawGrid: 5 is the corner of the draw area and the scroll is added back.
  // A click at (140, 130) with no scroll gives 135 and 125, so column 1, row 1 and k = 4.
  const int32_t cx = x - 5, cy = y - 5 + explorer.scroll;
  // Tested before the division, which rounds towards zero: -3 / 128 is 0 and would pass for the
  // first column.
  if (cx < 0 || cy < 0) return;
  const int32_t col = cx / cellw, row = cy / cellh;
  // Only the picture itself takes the click. The remainders leave out the gaps, and with them the
  // name under the picture.
  if (col > 2 || cx % cellw >= explorerwidth || cy % cellh >= explorerheight) return;
  const size_t k = size_t(row * 3 + col);
  if (k >= list->size()) return;
  const int32_t e = (*list)[k];
  if (effects[e]->inuse) return;
  // With the mode at 0 the effect runs for real and not for a picture. The loop then waits until
  // the button is released, so that the press which chose the effect is over before the effect
  // starts.
  explorermode = 0;
  while (mousebuttons[0] != 0) ProcessPendingMessages();
  // All the bits the image requires must be set in the effect's flags; having some of them is not
  // enough.
  const int32_t need = EffectRequirementMask(explorer.thumb);
  if ((effects[e]->flags & need) == need) {
    // The effect runs on the source the ordinary way, with its dialog.
    activeimage = explorer.source;
    RunEffectCommand(e);
    // While the explorer is open the thumbnail is the active image, so it is put back once the
    // effect returns.
    activeimage = explorer.thumb;
  }
  Redraw();
}

namespace {

// Picking the category already shown does nothing, which spares running all its effects again.
void ChooseCategory() {
  if (explorer.chosen != explorer.shown) RenderExplorerPictures();
}

void ExplorerKey(int32_t, int32_t key) {
  if (key == SDLK_DOWN || key == SDLK_PAGEDOWN) explorer.scroll += 10;
  else if (key == SDLK_UP || key == SDLK_PAGEUP) explorer.scroll -= 10;
  else return;
  explorer.scroll = std::clamp(explorer.scroll, int32_t(0), explorer.scrollmax);
  Redraw();
}

// The image the explorer opens on: the one an effect dialog's "Explore"
// hands over, else the active one.
int32_t ExploreSource() { return LiveImage(exploreimage) ? exploreimage : activeimage; }

// Takes the request left in exploreimage and exploreeffect, if there is one, and otherwise works
// with the active image and the category passed in.
void ExplorerCommand(int32_t category) {
  const int32_t source = ExploreSource(), effect = exploreeffect;
  exploreimage = exploreeffect = 0;  // taken: the explorer's own loop runs inside this call
  if (!LiveImage(source)) return;
  // A dialog's effect opens its own category, however the dialog was opened.
  if (effect >= 1 && effect <= effectcount && effects[effect]) {
    // Grouped here because categories is still empty before the explorer opens. The category is
    // the group's index plus 1, as tobra_effect_explorer counts from 1.
    const std::vector<teffectcategory> groups = GroupEffects();
    for (size_t k = 0; k < groups.size(); ++k)
      if (std::find(groups[k].effects.begin(), groups[k].effects.end(), effect) !=
          groups[k].effects.end())
        category = int32_t(k) + 1;
  }
  activeimage = source;
  tobra_effect_explorer(category);
}

// The command is offered only while no explorer is open and there is an image to explore.
const tcommand explorercommands[] = {{"tobra_effect_explorer", ExplorerCommand, [](int32_t) {
                                        return explorer.window == 0 && LiveImage(ExploreSource());
                                      }}};

}  // namespace

// Each thumbnail pixel is the mean of four source pixels, not of the whole block it stands for, so
// the cost per row is two row reads whatever the image's size. All work is done in the source's
// layout, which the thumbnail must share.
void ShrinkIntoThumbnail(int32_t source, int32_t thumb) {
  const timage& src = images[source];
  const tpixellayout& l = LayoutOf(src);
  const int32_t sw = src.width, sh = src.height, ps = src.pixelsize;
  const int32_t layer = std::clamp(src.currentlayer, int32_t(1), src.layercount);
  const double fx = double(explorerwidth) / sw, fy = double(explorerheight) / sh;
  // Half a step to the second sample in each direction. For 1200 x 800 the steps are 10 and 8, so
  // ox is 5 and oy is 4, and pixel (10, 10) reads columns 100 and 105 of rows 80 and 84. Below 240
  // pixels of width ox is 0 and the same column is read twice.
  const int32_t ox = (sw / explorerwidth) / 2, oy = (sh / explorerheight) / 2;
  std::vector<uint8_t> a(size_t(sw) * size_t(ps)), b(a.size()),
      out(size_t(explorerwidth) * size_t(ps));
  for (int32_t y = 0; y < explorerheight; ++y) {
    // Both rows are held to the last one, since the rounding and the added offset could otherwise
    // step past the end.
    const int32_t sy = std::min(int32_t(y / fy), sh - 1), sy2 = std::min(sy + oy, sh - 1);
    LayerPixelRowGet(source, layer, 0, sy, sw - 1, a.data());
    LayerPixelRowGet(source, layer, 0, sy2, sw - 1, b.data());
    std::fill(out.begin(), out.end(), uint8_t(0));
    for (int32_t x = 0; x < explorerwidth; ++x) {
      const int32_t sx = std::min(int32_t(x / fx), sw - 1), sx2 = std::min(sx + ox, sw - 1);
      const uint8_t* p[4] = {&a[size_t(sx) * ps], &b[size_t(sx) * ps], &a[size_t(sx2) * ps],
                             &b[size_t(sx2) * ps]};
      uint8_t* o = &out[size_t(x) * ps];
      for (int32_t c = 0; c < l.colours; ++c) {
        double sum = 0;
        for (const uint8_t* q : p) sum += ChannelValue(l, q, c);
        // Four-byte channels keep the exact mean. The others are rounded down as whole numbers:
        // 255, 255, 255 and 254 add up to 1019, which gives 254.
        SetChannel(l, o, c, l.channelsize == 4 ? sum / 4 : double(int64_t(sum) >> 2));
      }
      o[l.transparency] = uint8_t((p[0][l.transparency] + p[1][l.transparency] +
                                   p[2][l.transparency] + p[3][l.transparency]) >>
                                  2);
    }
    LayerPixelRowPut(thumb, 1, 0, y, explorerwidth - 1, out.data());
  }
}

void ThumbnailPixelRGB(int32_t thumb, int32_t x, int32_t y, uint8_t rgb[3]) {
  const timage& img = images[thumb];
  const tpixellayout& l = LayoutOf(img);
  uint8_t p[16] = {};
  LayerPixelRowGet(thumb, 1, x, y, x, p);
  int32_t r = 0, g = 0, b = 0;
  // Channel8 gives the conversions 8-bit values whatever the channel size. Modes without a case of
  // their own have their first three channels taken as red, green and blue.
  switch (img.colormode) {
    case colormodelab: {
      tRGBa c{255, 255, 255, 0};
      ColorFromLab8(colormodergb, 1, Channel8(p, 0, l.channelsize), Channel8(p, 1, l.channelsize),
                    Channel8(p, 2, l.channelsize), 0, &c);
      r = c.r, g = c.g, b = c.b;
      break;
    }
    case colormodecmyk: {
      uint8_t rr, gg, bb;
      CMYKToRGBAlt(uint8_t(Channel8(p, 0, l.channelsize)), uint8_t(Channel8(p, 1, l.channelsize)),
                   uint8_t(Channel8(p, 2, l.channelsize)), uint8_t(Channel8(p, 3, l.channelsize)),
                   rr, gg, bb);
      r = rr, g = gg, b = bb;
      break;
    }
    case colormodegrey: r = g = b = Channel8(p, 0, l.channelsize); break;
    default:
      r = Channel8(p, 0, l.channelsize), g = Channel8(p, 1, l.channelsize),
      b = Channel8(p, 2, l.channelsize);
  }
  // Squares of 4 x 4 pixels: (0, 0) to (3, 3) give 0 and the darker 192, while x = 4, y = 0 gives
  // 1 and 255.
  const int32_t grey = ((x / 4 + y / 4) & 1) ? 255 : 192;
  int32_t rr, gg, bb;
  BlendRgb(grey, grey, grey, r, g, b, p[l.transparency], rr, gg, bb);
  rgb[0] = uint8_t(rr), rgb[1] = uint8_t(gg), rgb[2] = uint8_t(bb);
}

// Runs the effects one after the other on the same thumbnail, so each must find it as
// ShrinkIntoThumbnail left it. The old pictures go first; a redraw in between then shows empty
// cells and not the pictures of another category.
void RenderExplorerPictures() {
  FreePictures();
  // Set before the lock and reset after the unlock, so that the wait cursor stays while the
  // effects run.
  SetMouseCursor(cursorwait);
  LockMouseCursor();
  // From here on the grid and the clicks use the new category.
  explorer.shown = explorer.chosen;
  explorer.scroll = 0;
  const int32_t thumb = explorer.thumb;
  if (const std::vector<int32_t>* list = ShownEffects()) {
    for (int32_t e : *list) {
      if (Available(e)) {
        explorermode = 1;
        activeimage = thumb;
        RunEffectCommand(e);
        ThreadEffects();
        std::vector<uint8_t>& pic = explorer.pictures[size_t(e)];
        pic.resize(size_t(explorerwidth) * explorerheight * 3);
        for (int32_t y = 0; y < explorerheight; ++y)
          for (int32_t x = 0; x < explorerwidth; ++x)
            ThumbnailPixelRGB(thumb, x, y, &pic[(size_t(y) * explorerwidth + x) * 3]);
      }
      int32_t x1, y1, x2, y2;
      // Takes back the effect's step, without which the next effect would work on this one's
      // result. An effect that was not run leaves the history empty, and the count test skips the
      // undo.
      if (histories[thumb].count > 0 && Back(thumb, x1, y1, x2, y2))
        InvalidateImageArea(thumb, x1, y1, x2, y2, 512);
      explorermode = 0;
      // Drawn after each effect, so the grid fills picture by picture.
      Redraw();
    }
  }
  UnlockMouseCursor();
  SetMouseCursor(cursorarrow);
}

// Serves as the window's closeproc, as the Close button's procedure and as the clean-up when the
// window cannot be opened. It therefore checks each thing before releasing it, and a second call
// finds window and thumb both 0 and returns.
void CloseExplorer() {
  if (!explorer.window && !explorer.thumb) return;
  explorer.pictures.clear();
  explorermode = 0;
  if (explorer.thumb && images[explorer.thumb].inuse) {
    EraseHistory(explorer.thumb);
    DestroyImage(explorer.thumb);
  }
  explorer.thumb = 0;
  // The thumbnail was active and is now gone, so the source takes over again, provided it still
  // exists.
  if (LiveImage(explorer.source)) activeimage = explorer.source;
  lastusedeffect = 0;
  if (explorer.window) CloseWindow(explorer.window);
  explorer.window = 0;
  // Freed after the window is closed, since the window's option list was built on this menu.
  FreeMenu(explorer.categorymenu);
  categories.clear();
}

void tobra_effect_explorer(int32_t category) {
  if (explorer.window || !LiveImage(activeimage)) return;
  // Kept in a local, because activeimage is switched to the thumbnail further down.
  const int32_t source = activeimage;
  debuglog("Effect.Explore for " + std::to_string(source));
  const timage& src = images[source];
  if (src.layercount < 1 || !src.layers) return;
  const int32_t thumb = CreateImage(explorerwidth, explorerheight, "", 72, 0, src.colormode);
  if (thumb == 0) return;
  timage& t = images[thumb];
  // The thumbnail takes over the source's pixel layout before its layer is created.
  // ShrinkIntoThumbnail writes rows of the source's pixel size into that layer.
  t.channelsize = src.channelsize;
  t.pixelsize = src.pixelsize;
  t.channels = src.channels;
  t.pixelpad = src.pixelpad;
  if (CreateLayer(thumb, explorerwidth, explorerheight, 255, 255, 255, 255) == 0) {
    DestroyImage(thumb);
    return;
  }
  explorer = texplorer{};
  explorer.source = source;
  explorer.thumb = thumb;
  ShrinkIntoThumbnail(source, thumb);
  activeimage = thumb;
  FreePictures();
  categories = GroupEffects();
  NewMenu();
  for (const teffectcategory& c : categories) AddMenuItem(c.name, 0);
  explorer.categorymenu = CurrentMenu();
  // The inner max keeps the upper limit at 1 or more, as std::clamp needs limits in order. With no
  // categories chosen is 1 and ShownEffects still returns null.
  explorer.chosen =
      std::clamp(category, int32_t(1), std::max(int32_t(1), int32_t(categories.size())));
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(410, 410, x1, y1, x2, y2);
  explorer.window = OpenWindow(x1, y1, x2, y2, "Effect Explorer", wfmodal | wfclose);
  // Everything made so far is released the usual way: CloseExplorer destroys the thumbnail, frees
  // the menu and makes the source active again.
  if (!explorer.window) {
    CloseExplorer();
    return;
  }
  windows[explorer.window].closeproc = CloseExplorer;
  windows[explorer.window].keyproc = ExplorerKey;
  BeginControls();
  // Negative coordinates count from the right and bottom edges. The draw and click areas must stay
  // the same rectangle, and its corner (5, 5) is repeated in ExplorerClick.
  AddDrawArea(5, 5, -20, -32, DrawGrid);
  AddClickArea(5, 5, -20, -32, ExplorerClick);
  // Holds pointers to both values, so the limit that DrawGrid works out anew reaches the scroll
  // bar without a further call.
  AddScrollBar(-17, 5, -4, -32, &explorer.scroll, 0, &explorer.scrollmax);
  AddSeparator(5, -5, -27);
  AddLabel(60, -17, "Category:", 0, labelright);
  AddOptionList(65, -21, 230, -4, explorer.categorymenu, &explorer.chosen);
  AddClickArea(65, -21, 230, -4, [](int32_t, int32_t) { ChooseCategory(); });
  // The source is passed on explicitly, since the active image is the thumbnail at this point.
  AddProcButton(
      -129, -21, -69, -4, "Undo", [] { RunCommand("UndoLastStep", explorer.source); }, 0);
  AddProcButton(-64, -21, -4, -4, "Close", CloseExplorer, 0);
  EndControls(explorer.window);
  RestoreWindow(explorer.window);
  DrawWindow(explorer.window);
  // Comes after the window is drawn, as it redraws the grid after each effect.
  RenderExplorerPictures();
  // The window stays modal over the desktop; the main loop serves it
  // until Close or its close box.
  if (explorerloophook) explorerloophook(explorer.window);
}

void EffectExplorerInit() { RegisterCommands(explorercommands); }

}  // namespace tobra
