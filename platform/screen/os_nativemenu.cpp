/*
 * Passes each native menu call on to the backend that nativemenubackend points at. The default
 * backend creates no menu and returns handle 0, and the wrappers that take a menu stop at 0, so a
 * caller may go through the whole build sequence without testing for native menus first.
 * Installing another backend means pointing nativemenubackend at its record.
 */
#include "platform/screen/os_nativemenu.h"

#include "platform/core/os_log.h"
#include "platform/screen/os_sysinfo.h"

namespace tobra {

namespace {

// Logs once per run, for whichever kind of menu is asked for first; the 0 it returns is what turns
// the later calls into no-ops.
tnativemenu NoMenu(bool popup) {
  static bool told = false;
  if (!told) {
    told = true;
    debuglog(std::string(popup ? "Native pop-up menu" : "Native menu bar") +
             ": X11 has no native menus, the built-in menus serve.");
  }
  return 0;
}
bool NoAppend(tnativemenu, int32_t, uintptr_t, std::string_view) { return false; }
void NoPosition(tnativemenu, int32_t) {}
void NoCheck(tnativemenu, int32_t, bool) {}
void NoRadio(tnativemenu, int32_t, int32_t, int32_t) {}
int32_t NoCount(tnativemenu) { return 0; }
void NoDestroy(tnativemenu) {}
bool NoAttach(tnativemenu) { return false; }
void NoRedraw() {}
int32_t NoTrack(tnativemenu, int32_t, int32_t) { return 0; }

}  // namespace

// The entries follow the field order of tnativemenubackend. NoPosition appears twice because grey
// and remove share a signature.
const tnativemenubackend nonativemenus = {"none",    NoMenu,   NoAppend, NoPosition,
                                          NoCheck,   NoRadio,  NoCount,  NoPosition,
                                          NoDestroy, NoAttach, NoRedraw, NoTrack};
const tnativemenubackend* nativemenubackend = &nonativemenus;

bool HasNativeMenus() { return nativemenubackend != &nonativemenus; }

tnativemenu CreateNativeMenu() { return nativemenubackend->create(false); }
tnativemenu CreateNativePopupMenu() { return nativemenubackend->create(true); }

bool AppendNativeMenuItem(tnativemenu menu, int32_t flags, uintptr_t id, std::string_view utf16) {
  return menu != 0 && nativemenubackend->append(menu, flags, id, utf16);
}

void GreyNativeMenuItem(tnativemenu menu, int32_t position) {
  if (menu != 0) nativemenubackend->grey(menu, position);
}

void CheckNativeMenuItem(tnativemenu menu, int32_t position, bool checked) {
  if (menu != 0) nativemenubackend->check(menu, position, checked);
}

void CheckNativeMenuRadioItem(tnativemenu menu, int32_t first, int32_t last, int32_t checked) {
  if (menu != 0) nativemenubackend->checkradio(menu, first, last, checked);
}

void AttachNativeMenuBar(tnativemenu menu) {
  if (menu == 0) return;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  // The size is read before attaching, and an empty rectangle leaves the window alone. A window of
  // 640 by 480 becomes 640 by 499.
  GetMainWindowRect(left, top, right, bottom);
  if (!nativemenubackend->attach(menu)) return;
  if (right > left && bottom > top) MoveMainWindow(left, top, right - left, bottom - top + 19);
}

void RedrawNativeMenuBar() { nativemenubackend->redraw(); }

void ClearNativeMenu(tnativemenu menu) {
  if (menu == 0) return;
  // Position 0 is removed each time because the items behind it move down; the count is taken
  // once, at the start.
  for (int32_t i = nativemenubackend->count(menu); i > 0; --i) nativemenubackend->remove(menu, 0);
}

void DisableNativeMenu(tnativemenu menu) {
  if (menu == 0) return;
  const int32_t n = nativemenubackend->count(menu);
  for (int32_t i = 0; i < n; ++i) nativemenubackend->grey(menu, i);
}

void DestroyNativeMenu(tnativemenu menu) {
  if (menu != 0) nativemenubackend->destroy(menu);
}

int32_t TrackNativePopupMenu(tnativemenu menu, int32_t x, int32_t y) {
  return menu != 0 ? nativemenubackend->track(menu, x, y) : 0;
}

}  // namespace tobra
