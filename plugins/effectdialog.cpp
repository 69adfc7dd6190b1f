/*
 * Binds a modal window's controls directly to an effect's record and to the host's run settings,
 * so an edit is in place at once and no step copies values back. OpenEffectDialog needs a record
 * whose list is already filled, marks the effect as in use and builds the pages. OK, Cancel and
 * Explore all go through Close, which removes the preview and puts the record's layer back before
 * anything else happens. dialogeffect keeps its number after closing, but each handler still takes
 * its own copy first.
 */
#include "plugins/effectdialog.h"

#include <algorithm>
#include <utility>

#include "image/image.h"
#include "platform/core/os_log.h"
#include "plugins/effecthost.h"
#include "plugins/effectpresets.h"
#include "plugins/effectpreview.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "plugins/moduleoptions.h"
#include "plugins/registry.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"

namespace tobra {

int32_t effectdialog = 0, dialogeffect = 0;
int32_t effectpage = 1;
int32_t effectmenucategory = 0;
int32_t exploreimage = 0, exploreeffect = 0;

namespace {

tmenu* channelmenu = nullptr;
tmenu* operationmenu = nullptr;

bool Valid(int32_t e) { return e >= 1 && e <= effectcount && effects[e] != nullptr; }

// The order of the items is their meaning: a choice is stored as a position counted from 1. For
// operations, 2 to 5 are the cases SteppedValue adds, subtracts, multiplies and divides by, and 1,
// the blank item, leaves the value alone.
tmenu* BuildMenu(std::initializer_list<const char*> items) {
  NewMenu();
  for (const char* item : items) AddMenuItem(item, 0);
  return CurrentMenu();
}

void FreeMenus() {
  if (channelmenu) FreeMenuTree(channelmenu);
  if (operationmenu) FreeMenuTree(operationmenu);
}

// The effect dialog's columns: labels end at x 300, fields run to 415.
toptioncolumns EffectColumns() {
  // Both matrix layouts end at the fields' right edge: 375 + 40 for three columns and 245 + 35 * 4
  // + 30 for five both give 415.
  toptioncolumns c{};
  c.label = 300;
  c.field1 = 305;
  c.field2 = 415;
  c.slider1 = 308;
  c.slider2 = 357;
  c.number1 = 365;
  c.radio = 255;
  c.check = 270;
  c.line1 = 240;
  c.line2 = 416;
  c.menucaptions = true;
  c.matrix = true;
  c.matrix3[0] = 285, c.matrix3[1] = 330, c.matrix3[2] = 375;
  c.matrix3width = 40;
  for (int32_t i = 0; i < 5; ++i) c.matrix5[i] = 245 + 35 * i;
  c.matrix5width = 30;
  return c;
}

// The page of a run over several layers: one stepped row per Meter item.
void AddLayersPage(teffect& fx, const timage& img) {
  const bool animation = img.animation != 0;
  AddTab(animation ? "Animation" : "Layers", &effectpage);
  if (!animation) AddGroupFrame(10, 35, 315, 150, "");
  AddCheckBox(15, 40, &fx.allframes, animation ? "Apply to frames" : "Apply to layers", 0);
  AddIntField(130, 35, 175, 52, &fx.firstframe, 1, img.layercount, 0);
  AddIntField(180, 35, 225, 52, &fx.lastframe, 1, img.layercount, 0);
  int32_t y = 66;
  fx.animcount = 0;
  tplginfo& r = fx.info;
  for (int32_t i = 0; r.params && i < r.paramcount && fx.animcount < 32; ++i) {
    const tparameter& p = r.params[i];
    if (p.kind != paramkindmeter) continue;
    tanimationstep& s = fx.animation[fx.animcount++];
    // StepValues looks the item up by this number less one, so it counts from 1 over the whole
    // list, skipped kinds included. The row starts with no operation and operand 1.
    s = {i + 1, 1, 1};
    AddLabel(93, y + 4, std::string(p.caption.text, p.caption.length), 0, labelright);
    AddOptionList(98, y, 176, y + 17, operationmenu, &s.operation);
    AddIntSlider(185, 261, y + 5, &s.operand, 1, 100);
    AddIntField(269, y, 308, y + 17, &s.operand, 1, 100, 0);
    y += 20;
  }
  // Added last because its height depends on the rows: three Meter items move y from 66 to 126, so
  // the frame ends at 130.
  AddGroupFrame(15, 56, 314, y + 4, "");
}

// These settings belong to the host, not to the effect's record. RunEffectCommand resets them
// before the dialog opens, and StartFrame and runeffect_dll read them when the run starts.
void AddOptionsPage() {
  AddTab("Options", &effectpage);
  AddGroupFrame(10, 30, 235, 72, "");
  AddLabel(90, 40, "Channel:", 0, labelright);
  AddOptionList(95, 36, 223, 53, channelmenu, &effectchannel);
  AddLabel(90, 60, "Global opacity:", 0, labelright);
  AddIntSlider(98, 180, 62, &effectopacity, 1, 100);
  AddIntField(188, 56, 223, 73, &effectopacity, 1, 100, 0);
  AddCheckBox(10, 91, &ignoreselection, "Ignore current selection", 0);
  AddCheckBox(10, 106, &allowoverflow, "Allow numbers overflowing", 0);
}

void PreviewDrag(int32_t x, int32_t y) {
  if (effectpreviewdraghook) effectpreviewdraghook(x, y);
}

// The scaled-down copy of a whole-picture preview while the dialog is open.
int32_t previewlayer = 0;

void Close() {
  if (previewlayer && Valid(dialogeffect)) {
    teffect& fx = *effects[dialogeffect];
    DeletePreviewLayer(fx.info.image, previewlayer, dialogeffect);
    // The real run works on the layer the dialog was opened on.
    fx.info.layer = fx.savedlayer;
    // The image may have changed under the dialog, so the saved layer is checked against the
    // present layer count before it becomes current again.
    if (fx.info.image >= 1 && fx.info.image <= maximages && images[fx.info.image].inuse &&
        fx.savedlayer >= 1 && fx.savedlayer <= images[fx.info.image].layercount)
      images[fx.info.image].currentlayer = fx.savedlayer;
  }
  previewlayer = 0;
  EndEffectPreview();
  if (effectdialog) CloseWindow(effectdialog);
  effectdialog = 0;
  FreeMenus();
}

}  // namespace

// Thirteen items with flag 0x8000 give 280 + 60 + 20 = 360; ten or fewer without it stay at 280.
int32_t EffectDialogHeight(int32_t paramcount, int32_t flags) {
  return 280 + 20 * std::max(0, paramcount - 10) + ((flags & 0x8000) ? 20 : 0);
}

void OpenEffectDialog(int32_t effect) {
  if (!Valid(effect) || effectdialog) return;
  teffect& fx = *effects[effect];
  const int32_t image = fx.info.image;
  if (image < 1 || image > maximages || !images[image].inuse || fx.info.paramcount < 1) return;
  const timage& img = images[image];
  dialogeffect = effect;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(425, EffectDialogHeight(fx.info.paramcount, fx.flags), x1, y1, x2, y2);
  effectdialog = OpenWindow(x1, y1, x2, y2, fx.name, wfclose | wfmodal);
  if (!effectdialog) return;
  windows[effectdialog].closeproc = CloseEffectDialog;
  // While this is set, EffectOffered refuses the effect, and freeplugin keeps a library it shares
  // with other effects loaded.
  fx.inuse = 1;
  effectpage = 1;
  fx.firstframe = 1;
  fx.lastframe = img.layercount;
  fx.savedlayer = img.currentlayer;
  fx.animcount = 0;
  channelmenu = BuildMenu({"all channels", "Red", "Green", "Blue"});
  operationmenu = BuildMenu({"", "increase", "decrease", "multiply", "divide"});
  BeginControls();
  AddSeparator(0, -1, -27);
  AddProcButton(-129, -22, -69, -5, "OK", applyconfiguredeffect, 0);
  AddProcButton(-64, -22, -4, -5, "Cancel", CloseEffectDialog, 0);
  AddTab("Effect", &effectpage);
  // The explorer lives above this library: reached by its command, whose
  // condition fails while it is open (a dialog opened from it).
  if (CommandReady(CommandId("tobra_effect_explorer"), effectmenucategory))
    AddProcButton(-101, 4, -55, 19, "Explore", ExploreEffect, buttonfont6);
  AddProcButton(-50, 4, -4, 19, "Preset", effect_preset, buttonfont6);
  // A whole-picture preview gets neither zoom buttons nor dragging, as it shows a scaled copy
  // instead of a section.
  const bool whole = (fx.flags & 0x20) != 0;
  if (!(fx.flags & 0x2)) {
    StartEffectPreview(image, effectdialog);
    AddDrawArea(0, 0, 0, 0, RefreshPreviewOnChange);
    AddDrawArea(8, 26, 227, 225, DrawEffectPreview);
    if (whole) {
      AddCheckBox(10, -18, &AutoEffectPreview, "Effect preview", 0);
    } else {
      AddClickArea(8, 26, 227, 225, PreviewDrag);
      AddProcButton(8, -21, 23, -6, "-", PreviewZoomOut, 0);
      AddProcButton(60, -21, 75, -6, "+", PreviewZoomIn, 0);
      AddDrawArea(41, -18, 41, -18, DrawPreviewZoomLabel);
      AddCheckBox(85, -18, &AutoEffectPreview, "Effect preview", 0);
    }
  }
  AddOptionRows(fx.info, 30, EffectColumns());
  if (!(fx.flags & 0x2) && img.layercount > 1) AddLayersPage(fx, img);
  AddOptionsPage();
  // Effects that need the whole picture preview on a scaled-down copy,
  // made after the pages so that they count only the image's own layers.
  if (whole) {
    previewlayer = CreatePreviewLayer(image, img.currentlayer, effect, previewwidth, previewheight);
    if (previewlayer) fx.info.layer = previewlayer;
  }
  EndControls(effectdialog);
  RestoreWindow(effectdialog);
  DrawWindowBuffered(effectdialog);
}

void applyconfiguredeffect() {
  const int32_t effect = dialogeffect;
  // Must come before the run: until then the record may still name the scaled preview layer as its
  // target.
  Close();
  if (!Valid(effect)) return;
  teffect& fx = *effects[effect];
  // The run counts upwards from firstframe, so a range entered as 7 to 3 becomes 3 to 7.
  if (fx.firstframe > fx.lastframe) std::swap(fx.firstframe, fx.lastframe);
  // A synchronous run would ignore the chosen range of layers and skip the wait loop that watches
  // for Esc.
  fx.info.synchronous = 0;
  effect_preset_saverecord(effect, "Last used");
  fx.inuse = 0;  // the run takes it again
  ExecuteEffect(effect);
}

void CloseEffectDialog() {
  const int32_t effect = dialogeffect;
  Close();
  lastusedeffect = 0;  // nothing to repeat
  if (Valid(effect)) effects[effect]->inuse = 0;
}

void ExploreEffect() {
  const int32_t effect = dialogeffect;
  const int32_t image = Valid(effect) ? effects[effect]->info.image : 0;
  CloseEffectDialog();
  // Set only around the command, which has to read them before it returns. The image was taken
  // from the record before closing.
  exploreimage = image, exploreeffect = effect;
  RunCommand("tobra_effect_explorer", effectmenucategory);
  exploreimage = exploreeffect = 0;
}

}  // namespace tobra
