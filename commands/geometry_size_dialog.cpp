// The size dialog of images, canvases and layers: sizes in pixels or in
// any unit of the measurement units' table at the dialog's DPI, the proportion
// constraint, "2:1" and "1:2", the anchor grid and the remapping list; OK
// applies it.
#include <algorithm>
#include <string>

#include "commands/geometry_size.h"
#include "commands/units.h"
#include "helpers/colorops.h"
#include "image/image.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "system/commandtable.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"

namespace tobra {

// Holds the one state record behind the size dialog and keeps its pixel sizes, unit values and
// proportions in step. image_size fills the record from the image or its current layer, then
// builds controls that point straight into its fields. Edits and buttons only change the record
// and redraw; the anchor grid, added as the first control, runs ImageSizeRecalculate at each draw,
// so the fields after it show settled values. OK closes the window and passes the record, which
// outlives it, to ResizeImage or ResizeLayer.
timagesizestate imagesizestate;

namespace {

constexpr const char* r_image_size_s2 = "Canvas size";
constexpr const char* r_image_size_s3 = "Layer size";
constexpr const char* r_image_size_s4 =
    "Bilinear remapping is better when final image is larger than original.;Box average "
    "remapping is better when final image is smaller than original.";
constexpr const char* r_image_size_s5 =
    "Here select image alignment, this has no meaning while "
    "stretching.";

tmenu* remapmenu = nullptr;
tmenu* unitmenu = nullptr;

// Window 0 stands for no open dialog, so the range test comes before the table is indexed.
bool Live(int32_t w) { return w >= 1 && w <= maxwindows && windows[w].inuse; }

// A pixel length in each of the dialog's units: pixels x factor / DPI (the
// factor is how many of the unit make one inch).
void ToUnits(int32_t pixels, std::vector<float>& values) {
  // The size fields hold pointers to elements of these vectors. The unit count stays fixed while
  // the dialog is open, so this resize keeps the storage in place; changing s.units under an open
  // dialog would leave the fields pointing at freed memory.
  const timagesizestate& s = imagesizestate;
  const float dpi = float(std::max(s.dpi, 1));
  values.resize(s.units.size());
  for (size_t u = 0; u < s.units.size(); ++u) values[u] = float(pixels) * s.units[u].factor / dpi;
}

// The pixels a value in the dialog's unit (2 and up) stands for.
int32_t FromUnit(int32_t unit, float value) {
  const timagesizestate& s = imagesizestate;
  const float factor = s.units[size_t(unit - 2)].factor;
  // The inverse of ToUnits: with a factor of 2.54 at 72 DPI, 144 pixels become 5.08, and 5.08 x 72
  // / 2.54 gives 144 again. A factor of zero or less yields one pixel instead of a division by
  // zero.
  const float pixels = factor > 0 ? value * float(s.dpi) / factor : 1.0f;
  // The upper limit is applied before rounding, as a huge typed value could exceed what an int32_t
  // holds.
  return std::clamp(RoundFloat(std::min(pixels, float(maximageside))), 1, maximageside);
}

// Unit 1 is pixels and has no table entry; a number past the table also counts as pixels, so
// callers may index [unit - 2] once this is true.
bool InUnit(int32_t unit) { return unit >= 2 && size_t(unit - 2) < imagesizestate.units.size(); }

void FreeMenus() {
  if (remapmenu) FreeMenu(remapmenu);
  if (unitmenu) FreeMenu(unitmenu);
}

void Redraw() {
  if (Live(imagesizestate.window)) DrawWindow(imagesizestate.window);
}

// The grid: raised cells, the anchor's sunken, and lines from it towards
// its neighbours (where the new area grows).
void DrawAnchorGrid(int32_t x1, int32_t y1, int32_t, int32_t) {
  // Must stay ahead of the drawing of the size fields, which read the values this call settles.
  ImageSizeRecalculate();
  const timagesizestate& s = imagesizestate;
  for (int32_t cell = 1; cell <= 9; ++cell) {
    // Cells are 16 pixels apart, the same step AnchorCellAt divides by; a change here needs the
    // same change there.
    const int32_t cx = x1 + (cell - 1) % 3 * 16, cy = y1 + (cell - 1) / 3 * 16;
    if (cell == s.anchor) DrawSunkenPanel(cx, cy, cx + 14, cy + 14);
    else DrawRaisedPanel(cx, cy, cx + 14, cy + 14);
  }
  const int32_t ax = x1 + (s.anchor - 1) % 3 * 16 + 7, ay = y1 + (s.anchor - 1) / 3 * 16 + 7;
  bar(ax - 2, ay - 2, ax + 2, ay + 2, TextColor);
  for (int32_t dy = -1; dy <= 1; ++dy)
    for (int32_t dx = -1; dx <= 1; ++dx) {
      const int32_t col = (s.anchor - 1) % 3 + dx, row = (s.anchor - 1) / 3 + dy;
      // Skips the anchor itself and neighbours off the grid: anchor 1 gets three lines, anchor 5
      // all eight.
      if ((dx == 0 && dy == 0) || col < 0 || col > 2 || row < 0 || row > 2) continue;
      DrawLine(ax + dx * 4, ay + dy * 4, ax + dx * 11, ay + dy * 11, TextColor);
    }
}

void ClickAnchorGrid(int32_t x, int32_t y) {
  imagesizestate.anchor = AnchorCellAt(x, y);
  Redraw();
}

void Confirm() { apply_image_size(); }

// A size field: pixels while its unit is pixels, otherwise the value in
// the unit.
void AddSizeField(int32_t y, int32_t* pixels, int32_t* unit, std::vector<float>& values,
                  bool layer) {
  if (layer) {
    AddIntField(38, y, 98, y + 17, pixels, 1, maximageside, 0);
    AddLabel(103, y + 4, "pixels", 0, 0);
    return;
  }
  BeginSubPage(0, 0, 0, 0, "", 1, unit, pagenoframe);
  AddIntField(38, y, 98, y + 17, pixels, 1, maximageside, 0);
  EndSubPage();
  const std::vector<tunit>& units = imagesizestate.units;
  // Every unit has its own field on the same spot, on a sub-page numbered as in the unit list:
  // units[0] is page 2, because page 1 is the pixel field above. The page number matching *unit is
  // the one in use.
  for (size_t u = 0; u < units.size(); ++u) {
    BeginSubPage(0, 0, 0, 0, "", int32_t(u) + 2, unit, pagenoframe);
    AddFloatField(38, y, 98, y + 17, &values[u], 0.0f, 100000.0f,
                  std::clamp(units[u].digits, 0, maxunitdigits), 0);
    EndSubPage();
  }
  AddOptionList(101, y, 165, y + 17, unitmenu, unit);
}

void ImageSizeCommand(int32_t image) { image_size(image, true, false); }
void CanvasSizeCommand(int32_t image) { image_size(image, true, true); }
void LayerSizeCommand(int32_t image) { image_size(image, false, false); }
bool HasImage(int32_t image) {
  return image >= 1 && image <= maximages && images[image].inuse && images[image].layercount > 0;
}

const tcommand sizecommands[] = {
    {"image_size", ImageSizeCommand, HasImage},
    {"image_size canvas", CanvasSizeCommand, HasImage},
    {"image_size layer", LayerSizeCommand, HasImage},
};

}  // namespace

void CloseImageSizeDialog() {
  timagesizestate& s = imagesizestate;
  // The window goes before the menus, since its option lists refer to them. This also runs when no
  // dialog is open, to clear leftovers before a new one.
  if (Live(s.window)) CloseWindow(s.window);
  s.window = 0;
  FreeMenus();
}

int32_t AnchorCellAt(int32_t x, int32_t y) {
  // Clamping gives points past the edge to the outer cells. Point (20, 40) is column 1, row 2,
  // hence cell 2 * 3 + 1 + 1 = 8.
  const int32_t col = std::clamp(x / 16, 0, 2), row = std::clamp(y / 16, 0, 2);
  return row * 3 + col + 1;
}

void ImageSizeRecalculate() {
  timagesizestate& s = imagesizestate;
  // While a unit is chosen, its float value is the source and the pixel size is derived from it,
  // so code that sets s.width alone is overruled here at the next redraw.
  if (InUnit(s.widthunit)) s.width = FromUnit(s.widthunit, s.widthin[size_t(s.widthunit - 2)]);
  if (InUnit(s.heightunit)) s.height = FromUnit(s.heightunit, s.heightin[size_t(s.heightunit - 2)]);
  s.width = std::clamp(s.width, 1, maximageside);
  s.height = std::clamp(s.height, 1, maximageside);
  if (s.constrain) {
    // A width change scales the height by the same ratio: from 800 x 600, a width of 400 gives 0.5
    // and a height of 300. Both previous sizes are then updated, so the height test below does not
    // fire in the same pass and scale the width again.
    if (s.width != s.previouswidth && s.previouswidth > 0) {
      const float ratio = float(s.width) / float(s.previouswidth);
      s.height = std::clamp(RoundFloat(float(s.height) * ratio), 1, maximageside);
      s.previousheight = s.height;
      s.previouswidth = s.width;
    }
    if (s.height != s.previousheight && s.previousheight > 0) {
      const float ratio = float(s.height) / float(s.previousheight);
      s.width = std::clamp(RoundFloat(float(s.width) * ratio), 1, maximageside);
      s.previouswidth = s.width;
      s.previousheight = s.height;
    }
  } else {
    // Without the constraint the previous sizes follow along, so switching it on later starts from
    // the current proportions instead of reacting to old edits.
    s.previouswidth = s.width;
    s.previousheight = s.height;
  }
  // Writing back brings the units not in use up to date, and snaps the one in use to a whole
  // number of pixels.
  ToUnits(s.width, s.widthin);
  ToUnits(s.height, s.heightin);
}

void ImageSizeDouble() {
  timagesizestate& s = imagesizestate;
  s.width = std::min(s.width * 2, maximageside);
  s.height = std::min(s.height * 2, maximageside);
  // Equal previous sizes tell the constraint that nothing changed; otherwise it would scale the
  // already doubled height once more.
  s.previouswidth = s.width;
  s.previousheight = s.height;
  // The unit values are doubled too, because the redraw would otherwise rebuild the old pixel size
  // from them.
  for (float& v : s.widthin) v *= 2.0f;
  for (float& v : s.heightin) v *= 2.0f;
  // Enlarging switches box average and bicubic to bilinear, but a choice of no remapping is kept.
  if (s.remapping != remapnone) s.remapping = remapbilinear;
  Redraw();
}

void ImageSizeHalve() {
  timagesizestate& s = imagesizestate;
  // Integer division drops the odd pixel, so 5 becomes 2, and a side of 1 stays 1.
  s.width = std::max(s.width / 2, 1);
  s.height = std::max(s.height / 2, 1);
  s.previouswidth = s.width;
  s.previousheight = s.height;
  for (float& v : s.widthin) v /= 2.0f;
  for (float& v : s.heightin) v /= 2.0f;
  if (s.remapping != remapnone) s.remapping = remapbox;
  Redraw();
}

void image_size(int32_t image, bool wholeimage, bool canvas) {
  if (!HasImage(image)) return;
  const timage& img = images[image];
  if (!wholeimage && (img.currentlayer < 1 || img.currentlayer > img.layercount)) return;
  // An earlier dialog is closed before the state is refilled, as its controls point into the
  // vectors replaced below.
  CloseImageSizeDialog();
  timagesizestate& s = imagesizestate;
  s.image = image;
  s.wholeimage = wholeimage;
  // A layer never takes the canvas form; clearing its stretch box gives the same placement by
  // anchor.
  s.canvas = wholeimage && canvas;
  const tlayer* l = wholeimage ? nullptr : &img.layers[img.currentlayer - 1];
  s.width = l ? l->width : img.width;
  s.height = l ? l->height : img.height;
  s.previouswidth = s.width, s.previousheight = s.height;
  s.widthunit = s.heightunit = 1;
  s.dpi = std::clamp(RoundFloat(img.resolutionx), 72, 600);
  // Pixels, then the table's units by their short sign.
  s.units = unitlist;
  s.stretch = s.canvas ? 0 : 1;
  s.remapping = remapbilinear;
  // The vectors must have their full size before AddSizeField takes the addresses of their
  // elements.
  ToUnits(s.width, s.widthin);
  ToUnits(s.height, s.heightin);

  NewMenu();
  // The order must match remapnone to remapbicubic (1 to 4), as the list stores the item number in
  // s.remapping.
  AddMenuItem(TranslateMessage("none"), 0);
  AddMenuItem(TranslateMessage("bilinear"), 0);
  AddMenuItem(TranslateMessage("box average"), 0);
  AddMenuItem(TranslateMessage("bicubic"), 0);
  remapmenu = CurrentMenu();
  NewMenu();
  AddMenuItem("px", 0);
  // Item n after "px" is units[n - 2], the numbering InUnit and the sub-pages use; skipping a unit
  // here would shift the rest.
  for (const tunit& u : s.units) AddMenuItem(u.sign2.empty() ? u.name : u.sign2, 0);
  unitmenu = CurrentMenu();

  const char* title = !wholeimage ? r_image_size_s3 : (s.canvas ? r_image_size_s2 : "Image size");
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(250, 165, x1, y1, x2, y2);
  s.window = OpenWindow(x1, y1, x2, y2, std::string(TranslateMessage(title)), wfclose | wfmodal);
  if (s.window == 0) {
    FreeMenus();
    return;
  }
  windows[s.window].closeproc = CloseImageSizeDialog;
  SetWindowHelp(s.window, std::string(TranslateMessage(r_image_size_s4)));
  BeginControls();
  // First, so that every redraw brings the values in step before the fields show them.
  AddDrawArea(5, 74, 52, 121, DrawAnchorGrid);
  AddClickArea(5, 74, 52, 121, ClickAnchorGrid);
  AddHint(5, 74, 52, 121, TranslateMessage(r_image_size_s5));
  AddGroupFrame(5, 3, 170, 68, "");
  AddLabel(35, 12, "X:", 0, labelright);
  AddLabel(35, 31, "Y:", 0, labelright);
  AddLabel(35, 50, "DPI:", 0, labelright);
  AddSizeField(8, &s.width, &s.widthunit, s.widthin, !wholeimage);
  AddSizeField(27, &s.height, &s.heightunit, s.heightin, !wholeimage);
  AddIntField(38, 46, 98, 63, &s.dpi, 72, 600, wholeimage ? 0 : controldisabled);
  AddProcButton(175, 8, 243, 25, "OK", Confirm, 0);
  AddProcButton(175, 28, 243, 45, "Cancel", CloseImageSizeDialog, 0);
  AddProcButton(175, 49, 207, 66, "2:1", ImageSizeDouble, 0);
  AddHint(175, 49, 207, 66, TranslateMessage("Multiply image resolution by 2"));
  AddProcButton(211, 49, 243, 66, "1:2", ImageSizeHalve, 0);
  AddHint(211, 49, 243, 66, TranslateMessage("Divide image resolution by 2"));
  AddCheckBox(60, 76, &s.constrain, "Constrain image proportions", 0);
  AddCheckBox(60, 92, &s.stretch, "Stretch image", s.canvas ? controldisabled : 0);
  // A canvas only places old pixels and resamples nothing, so it has no remapping choice.
  if (!s.canvas) {
    AddLabel(118, 112, "Remapping:", 0, labelright);
    AddOptionList(121, 108, 243, 125, remapmenu, &s.remapping);
  }
  EndControls(s.window);
  RestoreWindow(s.window);
  ActivateWindow(s.window);
  DrawWindow(s.window);
}

void apply_image_size() {
  timagesizestate& s = imagesizestate;
  CloseImageSizeDialog();
  if (!HasImage(s.image)) return;
  timage& img = images[s.image];
  // Stored before the resize, which returns early on an unchanged size, so a new DPI alone still
  // takes effect. Both axes get the same value.
  img.resolutionx = img.resolutiony = float(std::clamp(s.dpi, 72, 600));
  const bool stretch = s.canvas ? false : s.stretch != 0;
  if (s.wholeimage) ResizeImage(s.image, s.width, s.height, stretch, s.remapping, s.anchor);
  else ResizeLayer(s.image, img.currentlayer, s.width, s.height, stretch, s.remapping, s.anchor);
}

void GeometrySizeInit() { RegisterCommands(sizecommands); }

}  // namespace tobra
