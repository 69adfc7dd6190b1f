// Menu records as native menus, over a fake backend that keeps the trees it
// is given, and over the backend in force on X11, which has none.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <map>
#include <string>
#include <vector>

#include "platform/core/os_utf8.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_nativemenu.h"
#include "toolkit/menus.h"
#include "toolkit/nativemenu.h"

namespace tobra {
namespace {

// What the backend was told about one item. For a submenu entry the id holds the submenu's handle
// instead of a command id.
struct tfakeitem {
  int32_t flags = 0;
  uintptr_t id = 0;
  std::string text;  // UTF-16 as appended
  bool greyed = false, checked = false;
};
struct tfakemenu {
  bool popup = false;
  std::vector<tfakeitem> items;
};
// Looking up an unknown handle with [] creates an empty menu, so the tests ask count() whether a
// menu exists.
std::map<tnativemenu, tfakemenu> fakemenus;
tnativemenu nextfake = 0, attached = 0;
int32_t trackanswer = 0;
bool tracked = false;

// Gives null for a position out of range, which lets the state calls below ignore it. The pointer
// holds only until the item list changes.
tfakeitem* At(tnativemenu m, int32_t position) {
  auto& items = fakemenus[m].items;
  return position >= 0 && position < static_cast<int32_t>(items.size()) ? &items[position]
                                                                        : nullptr;
}

// The entries are matched by position, so their order must follow the fields of
// tnativemenubackend. The functions capture nothing and keep their state in the variables above.
const tnativemenubackend fakebackend = {
    "fake",
    [](bool popup) {
      // Counting up before use makes the first handle 1, as 0 stands for no menu.
      fakemenus[++nextfake].popup = popup;
      return nextfake;
    },
    [](tnativemenu m, int32_t flags, uintptr_t id, std::string_view text) {
      fakemenus[m].items.push_back({flags, id, std::string(text)});
      return true;
    },
    [](tnativemenu m, int32_t position) {
      if (tfakeitem* i = At(m, position)) i->greyed = true;
    },
    [](tnativemenu m, int32_t position, bool checked) {
      if (tfakeitem* i = At(m, position)) i->checked = checked;
    },
    [](tnativemenu m, int32_t first, int32_t last, int32_t checked) {
      // Both ends are included. Every item in the range is set or cleared, so marking one takes
      // the mark off the others.
      for (int32_t p = first; p <= last; ++p)
        if (tfakeitem* i = At(m, p)) i->checked = p == checked;
    },
    [](tnativemenu m) { return static_cast<int32_t>(fakemenus[m].items.size()); },
    [](tnativemenu m, int32_t position) {
      auto& items = fakemenus[m].items;
      // Later items move down one position after an erase, which a caller deleting several has to
      // allow for.
      if (position >= 0 && position < static_cast<int32_t>(items.size()))
        items.erase(items.begin() + position);
    },
    [](tnativemenu m) { fakemenus.erase(m); },
    [](tnativemenu m) {
      attached = m;
      return true;
    },
    [] {},
    [](tnativemenu, int32_t, int32_t) {
      tracked = true;
      return trackanswer;
    },
};

class NativeMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    fakemenus.clear();
    nextfake = attached = 0;
    trackanswer = 0;
    tracked = false;
    nativemenubackend = &fakebackend;
  }
  void TearDown() override {
    // The backend, the buttons and the SDL queue are shared by the whole process, so they are
    // reset here lest a later test inherit them.
    nativemenubackend = &nonativemenus;
    mousebuttons[0] = mousebuttons[1] = mousebuttons[2] = 0;
    SDL_Event e;
    while (SDL_PollEvent(&e) == 1) {}
  }
};

tmenuitem Item(std::string caption, int32_t flags = 0, std::string shortcut = "") {
  tmenuitem i;
  i.caption = std::move(caption);
  i.flags = flags;
  i.shortcut = std::move(shortcut);
  return i;
}

// Fills the record directly, without the builder functions, and sets no item ids; the native ids
// must therefore come from base and position.
tmenu Menu(std::vector<tmenuitem> items, int32_t base) {
  tmenu m;
  m.items = std::move(items);
  // The count is stored beside the vector and has to agree with it.
  m.count = static_cast<int32_t>(m.items.size());
  m.base = base;
  return m;
}

std::string Native(std::string_view utf8) {
  std::string t = Utf8ToUtf16(utf8);
  // Two zero bytes make one UTF-16 terminator, which is part of the text the backend receives.
  t.append(2, '\0');
  return t;
}

TEST_F(NativeMenus, CaptionsLoseTheirTabsAndSwatchesAndGainTheirShortcut) {
  const struct {
    // Byte 9 takes one byte after it and becomes a space; byte 10 takes three and vanishes. A code
    // cut off by the end of the caption is treated the same way. The literals are split because a
    // hex escape would otherwise swallow a following letter such as C or b.
    std::string caption, shortcut, native;
  } cases[] = {
      {"Save", "Ctrl+S",
       "Save\x08"
       "Ctrl+S"},
      {"a\x09\x20"
       "b\x09\x40"
       "c\x0a\x10\x20\x30"
       "d",
       "", "a b cd"},
      {"\x0a\x09\x0a\x09Red", "", "Red"},  // colour bytes 9 and 10 are no codes
      {"\x03\x09\x0a\x00~Gr\xC3\xBCn", "", "\x03\x09\x0a\x00~Gr\xC3\xBCn"},
      {"cut\x09", "", "cut "},
      {"cut\x0a\x01", "", "cut"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NativeMenuCaption(c.caption, c.shortcut), c.native) << c.caption;
}

TEST_F(NativeMenus, ItemsKeepTheirIdsKindsAndStates) {
  tmenu sub = Menu({Item("one"), Item("two"), Item("three")}, 100);
  tmenu top = Menu({Item("New", 0, "Ctrl+N"), Item("Recent"), Item("", miseparator),
                    Item("Off", midisabled), Item("Grid", micheck), Item("Guides", micheck),
                    Item("Small", miradio), Item("Large", miradio)},
                   0);
  // Only the address is stored, so sub has to live as long as top is used.
  top.items[1].submenu = &sub;
  top.items[4].checked = 1;
  top.items[7].checked = 1;
  // The first 0 is the base, the second asks for a new menu instead of filling an existing one.
  const tnativemenu m = BuildNativeMenu(0, 0, top);
  ASSERT_NE(m, 0u);
  const auto& items = fakemenus[m].items;
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[0].flags, nmstring);
  EXPECT_EQ(items[0].id, 1u);
  EXPECT_EQ(items[0].text, Native("New\x08"
                                  "Ctrl+N"));
  EXPECT_EQ(items[1].flags, nmpopup);
  const tnativemenu s = items[1].id;
  ASSERT_EQ(fakemenus.count(s), 1u) << "the submenu's handle";
  ASSERT_EQ(fakemenus[s].items.size(), 3u);
  EXPECT_EQ(fakemenus[s].items[2].id, 103u) << "base 0 + the submenu's 100 + position 3";
  // The separator gets id 0 but still uses up position 3, so the item after it has id 4.
  EXPECT_EQ(items[2].flags, nmseparator);
  EXPECT_EQ(items[2].id, 0u);
  EXPECT_TRUE(items[3].greyed);
  EXPECT_EQ(items[3].id, 4u);
  EXPECT_FALSE(items[4].greyed);
  EXPECT_TRUE(items[4].checked);
  EXPECT_FALSE(items[5].checked);
  EXPECT_FALSE(items[6].checked);
  EXPECT_TRUE(items[7].checked);
  // A top level built with its own base shifts the submenu's ids with it,
  // and an existing menu is filled rather than a new one made.
  const tnativemenu bar = CreateNativeMenu();
  EXPECT_EQ(BuildNativeMenu(1000, bar, top), bar);
  EXPECT_EQ(fakemenus[bar].items[0].id, 1001u);
  // The bases add up: 1000 for the bar, 100 for the submenu and 1 for the position.
  EXPECT_EQ(fakemenus[fakemenus[bar].items[1].id].items[0].id, 1101u);
  // Disabling greys every item, clearing deletes them all.
  DisableNativeMenu(bar);
  for (const tfakeitem& i : fakemenus[bar].items) EXPECT_TRUE(i.greyed);
  ClearNativeMenu(bar);
  EXPECT_TRUE(fakemenus[bar].items.empty());
  AttachNativeMenuBar(bar);
  EXPECT_EQ(attached, bar);
  DestroyNativeMenu(bar);
  // Clearing left an empty menu behind; destroying removes the handle itself.
  EXPECT_EQ(fakemenus.count(bar), 0u);
}

TEST_F(NativeMenus, APopupAnswersTheChosenIdAndLeavesNoButtonHeld) {
  tmenu menu = Menu({Item("Copy"), Item("Paste")}, 0);
  // 0x10002 & 0xFFFF is 2, the id of Paste.
  for (int32_t answer : {0x10002, 0}) {  // chosen (high bits dropped), dismissed
    // Left and right are both held beforehand, so the sum checked below starts at 2 and must fall
    // to 0.
    mousebuttons[0] = mousebuttons[2] = 1;
    trackanswer = answer;
    EXPECT_EQ(PopupNativeMenu(10, 20, menu), answer & 0xFFFF);
    EXPECT_TRUE(tracked);
    EXPECT_EQ(mousebuttons[0] + mousebuttons[2], 0) << "the menu took the releases";
    EXPECT_TRUE(fakemenus.empty()) << "the pop-up is destroyed";
  }
}

// X11 has no native menus: nothing is built, a pop-up chooses nothing, and
// the toolkit's own menus serve.
TEST_F(NativeMenus, TheX11BackendHasNone) {
  nativemenubackend = &nonativemenus;
  EXPECT_FALSE(HasNativeMenus());
  tmenu menu = Menu({Item("Copy")}, 0);
  // 0 is the handle for no menu, so callers can test the result.
  EXPECT_EQ(BuildNativeMenu(0, 0, menu), 0u);
  EXPECT_FALSE(AppendNativeMenuItem(CreateNativeMenu(), nmstring, 1, Native("x")));
  mousebuttons[0] = 1;
  EXPECT_EQ(PopupNativeMenu(0, 0, menu), 0);
  // The held button is cleared even though no menu was shown.
  EXPECT_EQ(mousebuttons[0], 0);
  // These calls have to accept the handle 0, which is what building returns here.
  AttachNativeMenuBar(0);
  ClearNativeMenu(0);
  DestroyNativeMenu(0);
}

}  // namespace
}  // namespace tobra
