// An open menu with a submenu, and a question over a modal dialog, on a
// real X server, saved as screenshots while their loops run
// (TOBRA_SCREENSHOT_DIR names the folder; the temporary folder by default).
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/screen/caspeno.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_statusbar.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"
#include "toolkit/tests/interaction_support.h"
#include "toolkit/tests/xvfb_support.h"

namespace tobra {
namespace {

// Returns a step rather than saving at once, so the picture is taken when the pump reaches it,
// with the menu or query still open. It saves SDL's own screen surface. The name is captured as a
// pointer and must outlive the script; string literals do.
tstep Shot(const char* name) {
  return [=] {
    const std::string path = ShotPath(name);
    EXPECT_EQ(SDL_SaveBMP(screensurface, path.c_str()), 0);
    std::printf("screenshot: %s\n", path.c_str());
  };
}

// The dialog's controls are given the addresses of these variables. 102 is the number of "Medium",
// the second item of a menu numbered from 100.
int32_t size = 102, check = 1;
tshortstring title;

TEST(InteractionDemo, MenuWithSubmenuAndAQueryOverADialog) {
  ASSERT_TRUE(StartDesktopOnX(1024, 768));

  SetShortString(title, "Holiday");
  NewMenuFrom(100);
  AddRadioItem("Small", false, 0);
  AddRadioItem("Medium", true, 0);
  AddRadioItem("Large", false, 0);
  // Fetched before NewMenu starts the next menu. The option list and the "Size" submenu share this
  // one menu.
  tmenu* sizes = CurrentMenu();
  const int32_t dialog = OpenWindow(300, 200, 700, 420, "Image properties", wfclose | wfmodal);
  BeginControls();
  AddLabel(10, 12, "Title", TextColor, 0);
  AddEditField(80, 8, -10, 25, &title, 0x100);
  AddCheckBox(10, 40, &check, "Keep the proportions", 0);
  AddOptionList(80, 60, 220, 79, sizes, &size);
  AddButton(-140, -27, -80, -10, "OK", 1);
  AddButton(-70, -27, -10, -10, "Cancel", 0);
  EndControls(dialog);
  RedrawWorkArea();
  DrawStatusBar();

  NewMenu();
  AddMenuItemKey("New...", "", "Ctrl+N", 0);
  AddMenuItemKey("Open...", "", "Ctrl+O", 0);
  AddSubMenu("Size", sizes, 0);
  AddMenuItem("", miseparator);
  AddCheckItem("Show rulers", true, 0);
  AddMenuItem("Print...", midisabled);
  AddMenuItem("Exit", 0);
  tmenu* file = CurrentMenu();
  // Three Downs reach "Size", the third entry, Right opens it, and two Downs reach "Medium". The
  // idle pump lets the loop run once more before the picture, and Return then picks the item,
  // giving 102. The script has to be set before ExecMenu, which does not return until the menu
  // ends.
  Script({Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_RIGHT), Key(SDLK_DOWN),
          Key(SDLK_DOWN), Idle(), Shot("menu-with-submenu.bmp"), Key(SDLK_RETURN)});
  int32_t result = 0;
  ExecMenu(40, 30, file, result, emraised | emaccelerators);
  EXPECT_EQ(result, 102) << "Medium, the submenu's second item";
  EXPECT_FALSE(ScriptOverran());

  // A new script replaces the queue and clears the overrun flag, so the check after the query
  // concerns this loop alone. The dialog opened earlier is still in place beneath it.
  Script({Idle(), Shot("query-over-dialog.bmp"), Key(SDLK_LEFT), Key(SDLK_RETURN)});
  EXPECT_EQ(QueryYesNo("The image has unsaved changes.;Close it anyway?"), 1);
  EXPECT_FALSE(ScriptOverran());
  // Script installed the hook; clearing it keeps later pumps from feeding steps.
  pumphook = nullptr;
  FreeMenu(file);
  // Freed once, by its own call, though two places use it.
  FreeMenu(sizes);
  ResetWindowTable();
  SDL_Quit();
}

}  // namespace
}  // namespace tobra
