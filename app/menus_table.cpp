/*
 * Builds drop-down menus from flat tables of rows and runs the item that was chosen. A row's id
 * tells which level it belongs to, so one array describes a whole tree, built from the submenus
 * up. Captions, check marks and enabled states are worked out from the active image and other
 * shared state during the build. RunMenuTable then shows the tree and hands the shared menuchoice
 * to RunMenuItem, which tests the row anew before its command is looked up by name.
 */
#include "app/menus_table.h"

#include <string>
#include <vector>

#include "app/mainloop.h"
#include "app/program.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/history.h"
#include "image/imageslots.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "system/commandtable.h"
#include "system/repeatstack.h"
#include "toolkit/desktop.h"
#include "toolkit/menubar.h"
#include "toolkit/menus.h"
#include "tools/brushes.h"

namespace tobra {

namespace {

// Ids 1 to 99 belong to the top level 0, and higher ones round down to their hundred: 27 gives 0,
// 103 gives 100. A submenu therefore has room for ids base + 1 to base + 99 only.
int32_t LevelOf(int32_t id) { return id < 100 ? 0 : id / 100 * 100; }

const timage* Active() { return activeimage != 0 ? &images[activeimage] : nullptr; }

// Layer numbers start at 1, so an image without layers fails the range test before Layer is
// called. A group takes no edits, and an adjustment or fill layer takes them only in its mask,
// while that mask is being edited.
bool Paintable() {
  const timage* img = Active();
  if (img == nullptr || img->currentlayer < 1 || img->currentlayer > img->layercount) return false;
  const tlayer& layer = Layer(images[activeimage], img->currentlayer);
  if (layer.kind == layergroup) return false;
  if (layer.kind == layeradjustment || layer.kind == layerfill)
    return img->edittarget == editmask && layer.maskpresent != 0;
  return true;
}

bool DocumentOnWorkspace() {
  for (int32_t id = 1; id <= maximages; ++id) {
    if (!ImageVisible(id)) continue;
    // The window number is checked before it indexes windows, so an image without a window is
    // passed over.
    const int32_t w = images[id].window;
    if (w >= 1 && w <= maxwindows && windows[w].inuse && OnCurrentWorkspace(windows[w]))
      return true;
  }
  return false;
}

std::string Shortcut(const tmenurow& row) {
  if (row.shortcut == nullptr) return "";
  const std::string key(TranslateMessage(row.shortcut));
  switch (row.shortcutkind) {
    case skplain: return key;
    case skctrl: return CtrlKey(key);
    case skshiftctrl: return ShiftCtrlKey(key);
    case skaltctrl: return AltCtrlKey(key);
    case skshift: return shifttext + plustext + key;
    case skaltshiftctrl: return alttext + plustext + ShiftCtrlKey(key);
    default: return "";
  }
}

std::string Caption(const tmenurow& row) {
  return row.dynamiccaption != nullptr ? row.dynamiccaption()
                                       : std::string(TranslateMessage(row.caption));
}

const tmenulist* ListOf(const tmenutable& t, int32_t base) {
  for (size_t i = 0; i < t.listcount; ++i)
    if (t.lists[i].base == base) return &t.lists[i];
  return nullptr;
}

// Recursion ends at a level without submenus or at a generated list, so a submenu's base must not
// lead back to a level above it. A list takes precedence over rows with the same base.
tmenu* BuildLevel(const tmenutable& t, int32_t base) {
  if (const tmenulist* list = ListOf(t, base)) {
    NewMenuFrom(base);
    list->build();
    return CurrentMenu();
  }
  // Submenus are whole menus of their own before their parent is begun.
  std::vector<tmenu*> submenus;
  // This pass and the next one must pick the same submenu rows in the same order, because
  // submenus[next++] pairs them by position alone.
  for (size_t i = 0; i < t.rowcount; ++i)
    if (LevelOf(t.rows[i].id) == base && t.rows[i].caption != nullptr && t.rows[i].submenu != 0)
      submenus.push_back(BuildLevel(t, t.rows[i].submenu));
  NewMenuFrom(base);
  size_t next = 0;
  for (size_t i = 0; i < t.rowcount; ++i) {
    const tmenurow& row = t.rows[i];
    if (LevelOf(row.id) != base) continue;
    if (row.caption == nullptr) {
      AddMenuItem("", miseparator);
    } else if (row.submenu != 0) {
      // A submenu row needs no command, and MenuRowEnabled would refuse it without one, so its
      // condition alone decides.
      AddSubMenuHint(TranslateMessage(row.caption), TranslateMessage(row.hint ? row.hint : ""),
                     submenus[next++], DisabledUnless(MenuConditionHolds(row.condition)));
    } else if (row.checked != nullptr) {
      AddCheckItemHint(Caption(row), TranslateMessage(row.hint ? row.hint : ""), row.checked(),
                       DisabledUnless(MenuRowEnabled(row)));
    } else {
      AddMenuItemKey(Caption(row), TranslateMessage(row.hint ? row.hint : ""), Shortcut(row),
                     DisabledUnless(MenuRowEnabled(row)));
    }
  }
  return CurrentMenu();
}

// Only the sentinel is replaced; 0 and other negative arguments reach the command unchanged.
int32_t ArgumentOf(int32_t argument) { return argument == argactiveimage ? activeimage : argument; }

const tlayer* CurrentLayerOf(const timage* img) {
  if (img == nullptr || img->currentlayer < 1 || img->currentlayer > img->layercount)
    return nullptr;
  return &img->layers[img->currentlayer - 1];
}

// Without an active image and a valid current layer each condition here fails, even those that ask
// for something to be absent, such as mcstill and mcnomask. In an animation the layer count and
// current layer stand for frames.
bool LayerConditionHolds(tmenucondition condition) {
  const timage* img = Active();
  const tlayer* l = CurrentLayerOf(img);
  if (img == nullptr || l == nullptr) return false;
  const bool anim = img->animation != 0;
  const int32_t n = img->layercount, c = img->currentlayer;
  switch (condition) {
    case mcanimation: return anim;
    case mcframes2: return anim && n > 1;
    case mcnotfirst: return anim && c > 1;
    case mcnotlast: return anim && c < n;
    case mclayers2: return n > 1;
    case mcstack2: return n > 1 && !anim;
    case mcbelow: return n > 1 && c > 1 && !anim;
    case mcnomask: return !anim && !l->maskpresent;
    case mcmask: return l->maskpresent != 0;
    case mcmaskoff: return l->maskpresent && !l->maskenabled;
    case mcmaskon: return l->maskpresent && l->maskenabled;
    case mcstill: return !anim;
    case mceffects: return (l->kind == layerraster || l->kind == layertext) && l->effectcount > 0;
    case mccontent: return l->kind == layeradjustment || l->kind == layerfill;
    case mctext: return l->kind == layertext;
    case mcraster: return l->kind == layerraster;
    case mcrasterrgb:
      return l->kind == layerraster &&
             (img->colormode == colormodergb || img->colormode == colormodehdr);
    case mceffectable:
      return img->colormode == colormodergb && img->channelsize == 1 &&
             (l->kind == layerraster || l->kind == layertext || l->kind == layerpainted);
    default: return false;
  }
}

}  // namespace

// Conditions on the image as a whole are settled here and the rest go on to LayerConditionHolds,
// where a value without a case counts as not met. The null test has to come first, before the
// image's fields or its history are read.
bool MenuConditionHolds(tmenucondition condition) {
  const timage* img = Active();
  switch (condition) {
    case mcalways: return true;
    case mcnever: return false;
    case mcimage: return img != nullptr;
    case mcselection: return img != nullptr && img->hasselection != 0;
    case mchistory: return img != nullptr && histories[activeimage].count > 0;
    case mcbuffer: return loopconditionhook("InternalClipboard");
    case mcimagebuffer: return img != nullptr && loopconditionhook("InternalClipboard");
    case mcwebdoc: return img != nullptr && loopconditionhook("WebDocument");
    case mcpaintable: return Paintable();
    case mcslices: return img != nullptr && img->slicecount > 0;
    case mccloseall: return img != nullptr && DocumentOnWorkspace();
    case mcpattern: return Paintable() && !PatternTable.empty();
    case mcrepeat: return repeatcount > 0;
    case mcrgb8: return img != nullptr && img->colormode == colormodergb && img->channelsize == 1;
    case mccurrentslice:
      return img != nullptr && img->slices && img->slicecount > 0 && img->currentslice > 0;
    case mcmaps: return img != nullptr && img->maps && img->mapcount > 0;
    case mccurrentmap:
      return img != nullptr && img->maps && img->mapcount > 0 && img->currentmap > 0;
    case mcdisplay: return img != nullptr && img->displaytransform != nullptr;
    case mcproof: return img != nullptr && img->prooftransform != nullptr;
    case mcprofile: return img != nullptr && img->profilename && img->profilename[0];
    case mcnotgrey: return img != nullptr && img->colormode != colormodegrey;
    case mcnothdr: return img != nullptr && img->colormode != colormodehdr;
    case mchdr: return img != nullptr && img->colormode == colormodehdr;
    default: return LayerConditionHolds(condition);
  }
  return false;
}

// The null tests must come before CommandId, which gets the name. The argument is resolved as in
// RunAppCommand, so readiness is judged for the same image the command would run on.
bool MenuRowEnabled(const tmenurow& row) {
  return row.caption != nullptr && row.command != nullptr && MenuConditionHolds(row.condition) &&
         CommandReady(CommandId(row.command), ArgumentOf(row.argument));
}

tmenu* BuildMenuTable(const tmenutable& table) { return BuildLevel(table, 0); }

bool RunMenuItem(const tmenutable& table, int32_t id) {
  if (id <= 0) return false;
  for (size_t i = 0; i < table.rowcount; ++i) {
    const tmenurow& row = table.rows[i];
    if (row.id != id) continue;
    // The state is tested again here, so an id that did not come from an open menu cannot run a
    // disabled row.
    if (row.submenu != 0 || !MenuRowEnabled(row)) return false;
    return RunAppCommand(row.command, row.argument);
  }
  // Rows are searched first; what is left may be a generated item. Id 103 in a list with base 100
  // calls choose(3). True only says that choose was called, and n is not checked against the items
  // built.
  if (const tmenulist* list = ListOf(table, LevelOf(id)); list != nullptr && list->choose) {
    list->choose(id - list->base);
    return true;
  }
  return false;
}

void RunMenuTable(const tmenutable& table, int32_t n) {
  tmenu* menu = BuildMenuTable(table);
  RunDropDown(n, menu);
  RunMenuItem(table, menuchoice);
}

bool RunAppCommand(const char* name, int32_t argument) {
  const int32_t id = CommandId(name);
  if (id == 0) {
    debuglog(std::string("No command ") + name + ".");
    return false;
  }
  return RunCommandId(id, ArgumentOf(argument));
}

}  // namespace tobra
