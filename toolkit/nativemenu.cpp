/*
 * Turns a toolkit menu record into a tree of native menus and reads back one choice.
 * BuildNativeMenu walks the items, passes their captions through NativeMenuCaption, converts them
 * to UTF-16 and calls itself for submenus. PopupNativeMenu wraps this in one create, build, track
 * and destroy sequence, so its menu lives just for the call.
 */
#include "toolkit/nativemenu.h"

#include "platform/core/os_utf8.h"
#include "platform/screen/caspeno_fontwalk.h"
#include "platform/screen/os_events.h"
#include "toolkit/menus.h"

namespace tobra {

// One walk from left to right, so that the operand bytes of a code (a
// colour byte 9 or 10 among them) are never read as codes themselves.
std::string NativeMenuCaption(std::string_view caption, std::string_view shortcut) {
  std::string text;
  for (size_t i = 0; i < caption.size();) {
    const uint8_t c = static_cast<uint8_t>(caption[i]);
    const size_t rest = caption.size() - i;
    // A code cut off by the end of the caption ends the walk: byte 10 with one byte after it gives
    // rest 2, so i moves by 2, not 4.
    if (c == 9) {
      text += ' ';
      i += rest < 2 ? rest : 2;
    } else if (c == 10) {
      i += rest < 4 ? rest : 4;
    } else {
      const size_t n = static_cast<size_t>(TokenLength(caption, i));
      text.append(caption.substr(i, n < 1 ? 1 : n));
      i += n < 1 ? 1 : n;
    }
  }
  if (!shortcut.empty()) {
    text += '\x08';
    text.append(shortcut);
  }
  return text;
}

tnativemenu BuildNativeMenu(int32_t base, tnativemenu menu, const tmenu& record) {
  if (menu == 0) menu = CreateNativeMenu();
  if (menu == 0) return 0;
  const int32_t count = record.count < static_cast<int32_t>(record.items.size())
                            ? record.count
                            : static_cast<int32_t>(record.items.size());
  for (int32_t k = 1; k <= count; ++k) {
    const tmenuitem& item = record.items[static_cast<size_t>(k - 1)];
    std::string text = Utf8ToUtf16(NativeMenuCaption(item.caption, item.shortcut));
    text.append(2, '\0');
    if (item.flags & miseparator) {
      AppendNativeMenuItem(menu, nmseparator, 0, std::string_view());
    } else if (item.submenu != nullptr) {
      // Bases add up along the nesting: with base 0 and a submenu base of 100, its third item gets
      // id 103.
      const tnativemenu sub = BuildNativeMenu(base + item.submenu->base, 0, *item.submenu);
      AppendNativeMenuItem(menu, nmpopup, sub, text);
    } else {
      AppendNativeMenuItem(menu, nmstring, static_cast<uintptr_t>(base + k), text);
    }
    // Native positions count from 0 and separators take one too, so item k is at k - 1.
    if (item.flags & midisabled) GreyNativeMenuItem(menu, k - 1);
    if (item.flags & micheck) CheckNativeMenuItem(menu, k - 1, item.checked != 0);
    if (item.flags & miradio)
      CheckNativeMenuRadioItem(menu, k - 1, k - 1, item.checked ? k - 1 : -1);
  }
  return menu;
}

int32_t PopupNativeMenu(int32_t x, int32_t y, const tmenu& record) {
  const tnativemenu menu = CreateNativePopupMenu();
  int32_t chosen = 0;
  if (menu != 0) {
    BuildNativeMenu(0, menu, record);
    chosen = TrackNativePopupMenu(menu, x, y);
    DestroyNativeMenu(menu);
  }
  ReleaseMouseButton(1);
  ReleaseMouseButton(3);
  return chosen & 0xFFFF;
}

}  // namespace tobra
