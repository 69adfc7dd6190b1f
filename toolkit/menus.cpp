// Menu records: the builders, copying, freeing, caption search and the
// accelerator letters.
#include "toolkit/menus.h"

#include "platform/core/os_log.h"
#include "platform/screen/caspeno_target.h"
#include "toolkit/controls.h"

namespace tobra {

// The menu the adders append to. NewMenuFrom replaces this pointer without freeing the old menu,
// so fetch a finished submenu with CurrentMenu before starting its parent.
tmenu* buildmenu = nullptr;

namespace {

std::string Cut(std::string_view s, size_t n) { return std::string(s.substr(0, n)); }

// Every adder needs a menu under construction; without one the program
// stops with run-time error 666 (a test's hook lets the call return).
bool Building() {
  if (buildmenu != nullptr) return true;
  runtimeerrorhook(666);
  return false;
}

// Ids count from base + 1: with base 100 and two items present the next is 103. Reads buildmenu
// unchecked, so callers test Building first.
int32_t NextId() { return buildmenu->base + buildmenu->count + 1; }

// Checks for a menu again because the adder before it may have returned without adding anything.
void SetLastChecked(bool checked) {
  if (buildmenu != nullptr && buildmenu->count > 0)
    buildmenu->items[buildmenu->count - 1].checked = checked ? 1 : 0;
}

}  // namespace

void NewMenuFrom(int32_t base) {
  buildmenu = new tmenu{};
  buildmenu->base = base;
  buildmenu->itemheight = 15;
  buildmenu->font = 0;
}

void NewMenu() { NewMenuFrom(0); }

// Height and font are taken from the menu as they stand now, so changing them affects later items
// only. Texts are cut to 63, 255 and 31 bytes, and count is kept equal to the number of items.
void InsertMenuItem(std::string_view caption, std::string_view hint, std::string_view shortcut,
                    int32_t id, int32_t flags) {
  if (!Building()) return;
  tmenu& m = *buildmenu;
  tmenuitem item;
  item.id = id;
  item.caption = Cut(caption, 63);
  item.hint = Cut(hint, 255);
  item.flags = flags;
  item.height = m.itemheight;
  item.font = m.font;
  item.shortcut = Cut(shortcut, 31);
  m.items.push_back(std::move(item));
  m.count = static_cast<int32_t>(m.items.size());
}

void AddMenuItem(std::string_view caption, int32_t flags) {
  if (Building()) InsertMenuItem(caption, "", "", NextId(), flags);
}

void AddMenuItemHint(std::string_view caption, std::string_view hint, int32_t flags) {
  if (Building()) InsertMenuItem(caption, hint, "", NextId(), flags);
}

void AddMenuItemKey(std::string_view caption, std::string_view hint, std::string_view shortcut,
                    int32_t flags) {
  if (Building()) InsertMenuItem(caption, hint, shortcut, NextId(), flags);
}

// The submenu then belongs to the tree: FreeMenuTree on the parent frees it as well.
void AddSubMenuHint(std::string_view caption, std::string_view hint, tmenu* submenu,
                    int32_t flags) {
  if (!Building()) return;
  InsertMenuItem(caption, hint, "", NextId(), flags);
  buildmenu->items.back().submenu = submenu;
}

void AddSubMenu(std::string_view caption, tmenu* submenu, int32_t flags) {
  AddSubMenuHint(caption, "", submenu, flags);
}

void AddCheckItem(std::string_view caption, bool checked, int32_t flags) {
  // The flag is added, not or-ed, so flags must not already contain micheck; the same goes for
  // miradio below.
  AddMenuItem(caption, flags + micheck);
  SetLastChecked(checked);
}

void AddCheckItemHint(std::string_view caption, std::string_view hint, bool checked,
                      int32_t flags) {
  AddMenuItemHint(caption, hint, flags + micheck);
  SetLastChecked(checked);
}

void AddRadioItem(std::string_view caption, bool checked, int32_t flags) {
  AddMenuItem(caption, flags + miradio);
  SetLastChecked(checked);
}

void AddRadioItemHint(std::string_view caption, std::string_view hint, bool checked,
                      int32_t flags) {
  AddMenuItemHint(caption, hint, flags + miradio);
  SetLastChecked(checked);
}

tmenu* CurrentMenu() { return buildmenu; }

// Renumbers every item by position, including those inserted with an id of their own: base 200
// gives 201, 202 and so on. Submenus keep their ids.
void SetMenuBase(tmenu* menu, int32_t base) {
  if (menu == nullptr) return;
  menu->base = base;
  for (int32_t n = 1; n <= menu->count; ++n) menu->items[n - 1].id = base + n;
}

// Frees this level only and leaves submenus alone. Clearing buildmenu keeps later adders from
// writing into a deleted menu.
void FreeMenu(tmenu*& menu) {
  if (menu == nullptr) return;
  if (buildmenu == menu) buildmenu = nullptr;
  delete menu->accelerators;
  delete menu;
  menu = nullptr;
}

void FreeMenuTree(tmenu*& menu) {
  if (menu == nullptr) return;
  for (int32_t n = menu->count; n >= 1; --n) FreeMenuTree(menu->items[n - 1].submenu);
  FreeMenu(menu);
}

// Items are copied, but their submenu pointers still lead to the original's submenus, so only one
// of the two menus may be freed with FreeMenuTree.
tmenu* CreateMenuCopy(const tmenu* menu) {
  debuglog("CreateMenuCopy");
  if (menu == nullptr) return nullptr;
  tmenu* copy = new tmenu(*menu);
  // Each menu deletes its own list, so sharing this one would free it twice.
  copy->accelerators = nullptr;
  if (copy->count <= 0) {
    copy->items.clear();
    copy->count = 0;
  }
  debuglog(" " + std::to_string(menu->count) + "/" + std::to_string(copy->count) + " items copied");
  return copy;
}

std::string MenuItemTitle(int32_t id, const tmenu* menu) {
  std::string result;
  if (menu == nullptr) return result;
  // A direct match at this level wins over earlier submenu matches; among
  // submenu matches the last one before it stands.
  for (const tmenuitem& item : menu->items) {
    if (item.id == id) return item.caption;
    if (item.submenu != nullptr) {
      std::string found = MenuItemTitle(id, item.submenu);
      if (!found.empty()) result = std::move(found);
    }
  }
  return result;
}

void AssignMenuAccelerators(tmenu* menu) {
  if (menu == nullptr) return;
  delete menu->accelerators;
  menu->accelerators = new tmenushortcutlist(static_cast<size_t>(menu->count));
  std::string used;
  for (int32_t n = 1; n <= menu->count; ++n) {
    const tmenuitem& item = menu->items[n - 1];
    if ((item.flags & miseparator) != 0) continue;
    for (size_t i = 0; i < item.caption.size(); ++i) {
      char c = item.caption[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c < 'A' || c > 'Z' || used.find(c) != std::string::npos) continue;
      used += c;
      (*menu->accelerators)[n - 1] = {std::string(1, c), static_cast<int32_t>(i + 1)};
      break;
    }
  }
}

// Puts the tilde behind the accelerator letter, so "Fill" with position 2 becomes "Fi~ll". A bad
// item number gives an empty caption, and a menu without accelerators the plain one.
void MenuItemCaption(const tmenu* menu, int32_t item, std::string& caption) {
  caption.clear();
  if (menu == nullptr || item < 1 || item > menu->count) return;
  caption = menu->items[item - 1].caption;
  if (menu->accelerators == nullptr || static_cast<int32_t>(menu->accelerators->size()) < item)
    return;
  const tmenushortcut& e = (*menu->accelerators)[item - 1];
  if (!e.letter.empty() && e.position >= 1 && e.position <= static_cast<int32_t>(caption.size()))
    caption.insert(static_cast<size_t>(e.position), "~");
}

// Keys arrive as lower-case codes while entries hold capitals: 102 matches "F". An empty entry
// matches nothing.
bool MatchAccelerator(int32_t key, const tmenushortcut& entry) {
  if (key < 'a' || key > 'z') return false;
  return entry.letter == std::string(1, static_cast<char>(key - 'a' + 'A'));
}

// The hook takes an untyped pointer, so its callers must pass a tmenu or null.
void menus_init() {
  menuitemtitlehook = [](const void* menu, int32_t id) {
    return MenuItemTitle(id, static_cast<const tmenu*>(menu));
  };
}

}  // namespace tobra
