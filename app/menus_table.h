// The drop-downs' shared mechanics: each drop-down is one table of rows.
// The row's id is the menu's base plus its position, and the same row
// gives what the item shows, when it is enabled and the command it runs,
// named in the command table. A row whose command has no row in the table
// is shown disabled (the menu tests hold every named command to a row).
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace tobra {

// A command argument that stands for the active image (resolved as the
// command runs).
inline constexpr int32_t argactiveimage = std::numeric_limits<int32_t>::min();

// When an item is enabled (evaluated once, as its menu opens).
enum tmenucondition : int32_t {
  mcalways,
  mcnever,
  mcimage,        // an image is active
  mcselection,    // ... with a selection
  mchistory,      // ... with at least one undo step
  mcbuffer,       // an internal clipboard buffer is current
  mcimagebuffer,  // image and buffer
  mcwebdoc,       // image in web-document mode
  mcpaintable,    // the current layer takes pixel edits
  mcslices,       // image with a slice
  mccloseall,     // image, and a document window on the current workspace
  mcpattern,      // paintable, and a pattern is loaded
  mcrepeat,       // the repeat stack holds an entry
  // The Layer and Animation menus ("layers": the image's layer count,
  // "current": its current layer).
  mcanimation,   // image, an animation
  mcframes2,     // animation, layers > 1
  mcnotfirst,    // animation, current > 1
  mcnotlast,     // animation, current < layers
  mclayers2,     // image, layers > 1
  mcstack2,      // layers2, not an animation
  mcbelow,       // stack2 and current > 1
  mcnomask,      // image, not an animation, the current layer without a mask
  mcmask,        // image, the current layer with a mask
  mcmaskoff,     // mask, disabled
  mcmaskon,      // mask, enabled
  mcstill,       // image, not an animation
  mceffects,     // image, current layer of kind 1 or 4 with a live effect
  mccontent,     // image, current layer of kind 2 or 3
  mctext,        // image, current layer of kind 4
  mceffectable,  // 8-bit RGB image, current layer of kind 1, 4 or 5
  // The Image menu.
  mcraster,        // image, current layer of kind 1
  mcrasterrgb,     // raster, RGB or HDR
  mcrgb8,          // image, 8-bit RGB
  mccurrentslice,  // image with slices and a current one
  mcmaps,          // image with image maps
  mccurrentmap,    // maps, and a current one
  mcdisplay,       // image holding a display transform
  mcproof,         // image holding a proofing transform
  mcprofile,       // image with a colour profile
  mcnotgrey,       // image not in grayscale
  mcnothdr,        // image not in HDR
  mchdr,           // image in HDR
};

// The shortcut text's modifiers; the key part is translated when it is a
// word ("Min", "Plus", "BkSp").
enum tshortcutkind : int32_t {
  sknone,
  skplain,
  skctrl,
  skshiftctrl,
  skaltctrl,
  skshift,
  skaltshiftctrl,
};

struct tmenurow {
  int32_t id;
  const char* caption;  // nullptr: a separator
  tshortcutkind shortcutkind;
  const char* shortcut;
  const char* hint;
  tmenucondition condition;
  const char* command;  // its name in the command table; nil: none
  int32_t submenu;      // base of the submenu the item opens, 0 none
  // A caption that depends on the state ("Undo" and the step's name);
  // nil: the caption above, translated.
  std::string (*dynamiccaption)() = nullptr;
  int32_t argument = argactiveimage;  // what the command runs with
  // A check item: whether it shows checked (nil: a plain item).
  bool (*checked)() = nullptr;
};

// A list generated when its submenu opens (ids base + 1 ...): build adds
// its items to the menu under construction, choose runs item n (nil: its
// items only show, disabled).
struct tmenulist {
  int32_t base;
  void (*build)();
  void (*choose)(int32_t n);
};

struct tmenutable {
  const tmenurow* rows;
  size_t rowcount;
  const tmenulist* lists;
  size_t listcount;
};

bool MenuConditionHolds(tmenucondition condition);
// Enabled: the row names a command, its condition holds and the command is
// ready for the row's argument.
bool MenuRowEnabled(const tmenurow& row);
// Builds the whole tree of a table: every submenu before its parent.
struct tmenu* BuildMenuTable(const tmenutable& table);
// Runs the command of an id the way the drop-down's dispatch does: a row's
// command when the row is enabled, a list item through its list; false
// when the id runs nothing (nothing chosen, no row, disabled).
bool RunMenuItem(const tmenutable& table, int32_t id);

// Runs a table's drop-down as menu n of the bar and the chosen item.
void RunMenuTable(const tmenutable& table, int32_t n);

// Runs a command of the table by name for the menus, keys and the main
// loop: argactiveimage becomes the active image; a name without a row is
// logged. False when nothing ran.
bool RunAppCommand(const char* name, int32_t argument);

}  // namespace tobra
