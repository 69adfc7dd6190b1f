// The drop-downs' shared mechanics and the first two of them, File
// (menu_subor) and Edit (menu_editacia). Each drop-down is one table of
// rows: the row's id is the menu's base plus its position, and the same
// row gives what the item shows, when it is enabled and the command it
// runs. A row without a command belongs to a unit not built yet: its item
// is shown disabled, and wiring the command is filling the row.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tobra {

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
  mcrevert,       // image, modified
  mcpattern,      // paintable, and a pattern is loaded
  mcrepeat,       // the repeat stack holds an entry
};

// The shortcut text's modifiers; the key part is translated when it is a
// word ("Min", "Plus", "BkSp").
enum tshortcutkind : int32_t { sknone, skplain, skctrl, skshiftctrl, skaltctrl, skshift };

struct tmenurow {
  int32_t id;
  const char* caption;  // nullptr: a separator
  tshortcutkind shortcutkind;
  const char* shortcut;
  const char* hint;
  tmenucondition condition;
  void (*command)();
  int32_t submenu;  // base of the submenu the item opens, 0 none
  // A caption that depends on the state ("Undo" and the step's name);
  // nil: the caption above, translated.
  std::string (*dynamiccaption)() = nullptr;
};

// A list generated when its submenu opens (ids base + 1 ...): build adds
// its items to the menu under construction, choose runs item n (nil: the
// list's command is not built yet and its items are shown disabled).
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

extern const tmenutable filemenu, editmenu;

bool MenuConditionHolds(tmenucondition condition);
// Enabled: the condition holds and the command exists.
bool MenuRowEnabled(const tmenurow& row);
// Builds the whole tree of a table: every submenu before its parent.
struct tmenu* BuildMenuTable(const tmenutable& table);
// Runs the command of an id the way the drop-down's dispatch does: a row's
// command when the row is enabled, a list item through its list; false
// when the id runs nothing (nothing chosen, no row, disabled).
bool RunMenuItem(const tmenutable& table, int32_t id);

void menu_subor();
void menu_editacia();

// File > New: an untitled image of the configured new-image size.
void FileNewImage();
// File > Exit: refused while an effect runs; otherwise the orderly road
// of the close box (every modified image offered for saving, the
// configuration saved, the whole shutdown).
void FileExit();

}  // namespace tobra
