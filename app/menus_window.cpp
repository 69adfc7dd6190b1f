// The Window menu: tool windows shown or hidden, the document windows
// minimised, tiled, cascaded and stepped through, the workspaces, and the
// list of the windows on the current workspace.
#include <string>
#include <vector>

#include "app/mainmenu.h"
#include "app/menus_table.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_shade.h"
#include "system/commandtable.h"
#include "image/image.h"
#include "toolkit/arrange.h"
#include "toolkit/desktop.h"
#include "toolkit/menubar.h"
#include "toolkit/menus.h"

namespace tobra {

namespace {

// The rows take ids 1 to 26 and the separator before the window list takes 27, so listed window n
// has id 27 + n. A row added to windowrows has to move this number too.
constexpr int32_t windowlistbase = 27;

std::string ToolsCaption() {
  return std::string(TranslateMessage(AnyWindowHidden() ? "Show tools" : "Hide tools"));
}

// A tool window's item: "Hide" while its window is open, else "Show".
template <twindowmemoryslot slot>
std::string ShowHide(const char* shown, const char* hidden) {
  // The first text is the one used while the window is open, so callers pass the "Hide" text
  // first.
  return std::string(TranslateMessage(windowmemory[slot].window != 0 ? shown : hidden));
}

// A row's dynamiccaption is a plain function without arguments, so each toggle needs a small
// function of its own to carry its slot and texts.
std::string ColorCaption() {
  return ShowHide<wmColorWindow>("Hide color picker", "Show color picker");
}
std::string LayersCaption() { return ShowHide<wmLayerWindow>("Hide layers", "Show layers"); }
std::string OptionsCaption() {
  return ShowHide<wmToolSetupWindow>("Hide tool options", "Show tool options");
}
std::string WebCaption() { return ShowHide<wmOptimizeWindow>("Hide web tools", "Show web tools"); }
std::string NavigatorCaption() {
  return ShowHide<wmNavigatorWindow>("Hide navigator", "Show navigator");
}
std::string AnimationCaption() {
  return ShowHide<wmAnimationWindow>("Hide animation control", "Show animation control");
}
std::string WorkspacesCaption() {
  return ShowHide<wmWorkspaceWindow>("Hide workspaces", "Show workspaces");
}
std::string ClipboardCaption() {
  return ShowHide<wmClipboardWindow>("Hide clipboard", "Show clipboard");
}
std::string BrushPanelCaption() {
  return ShowHide<wmBrushWindow>("Hide brushes panel", "Show brushes panel");
}
std::string PatternPanelCaption() {
  return ShowHide<wmPatternWindow>("Hide patterns panel", "Show patterns panel");
}
std::string QuickZoomCaption() {
  return ShowHide<wmZoomWindow>("Hide quick zoom", "Show quick zoom");
}

// Rows find these by name alone, so a renamed command needs the same change in windowrows. The
// handlers take no argument and ignore the one passed.
const tcommand windowcommands[] = {
    {"ToggleToolWindows", [](int32_t) { ToggleToolWindows(); }, nullptr},
    {"MinimiseDocumentWindows", [](int32_t) { MinimiseDocumentWindows(); }, nullptr},
    {"TileWindows", [](int32_t) { TileWindows(); }, nullptr},
    {"CascadeWindows", [](int32_t) { CascadeWindows(); }, nullptr},
    {"NextWindow", [](int32_t) { NextWindow(); }, nullptr},
    {"PreviousWindow", [](int32_t) { PreviousWindow(); }, nullptr},
};

// Item n gets id 100 + n. The cap of 99 keeps the ids at 199 or below, where LevelOf still maps
// them to this list.
void BuildWorkspaceList() {
  for (int32_t n = 1; n <= Workspaces && n <= 99; ++n)
    AddRadioItem(std::string(TranslateMessage("Workspace")) + " " + IntToText(n),
                 n == currentworkspace, 0);
}

void ChooseWorkspace(int32_t n) { SwitchWorkspace(n); }

// The ids must equal the items' positions, separators counted, because the window list's ids
// follow on from them. Every condition is mcalways, so whether an item is enabled rests on its
// command; row 7 has none and opens the list at base 100. Where a caption function is given, its
// text replaces the fixed caption.
const tmenurow windowrows[] = {
    {1, "Hide tools", skplain, "F11", "Hide all floating tool windows.", mcalways,
     "ToggleToolWindows", 0, ToolsCaption},
    {2, "Minimize windows", skplain, "F10", "Minimize all working documents.", mcalways,
     "MinimiseDocumentWindows", 0},
    {3, "Tile windows", sknone, nullptr, nullptr, mcalways, "TileWindows", 0},
    {4, "Cascade windows", sknone, nullptr, nullptr, mcalways, "CascadeWindows", 0},
    {5, "Next window", skplain, "Tab", nullptr, mcalways, "NextWindow", 0},
    {6, "Previous window", skshift, "Tab", nullptr, mcalways, "PreviousWindow", 0},
    {7, "Go to workspace", sknone, nullptr, nullptr, mcalways, nullptr, 100},
    {8, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {9, "Show color picker", sknone, nullptr, nullptr, mcalways, "ToggleColorWindow", 0,
     ColorCaption},
    {10, "Show layers", sknone, nullptr, nullptr, mcalways, "ToggleLayerWindow", 0, LayersCaption},
    {11, "Show tool options", sknone, nullptr, nullptr, mcalways, "ToggleToolOptions", 0,
     OptionsCaption},
    {12, "Show web tools", sknone, nullptr, nullptr, mcalways, "ToggleWebTools", 0, WebCaption},
    {13, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {14, "Show navigator", sknone, nullptr, nullptr, mcalways, "ToggleNavigator", 0,
     NavigatorCaption},
    {15, "Show animation control", sknone, nullptr, nullptr, mcalways, "ToggleAnimationControls", 0,
     AnimationCaption},
    {16, "Show workspaces", sknone, nullptr, nullptr, mcalways, "ToggleWorkspacesWindow", 0,
     WorkspacesCaption},
    {17, "Show clipboard", sknone, nullptr, nullptr, mcalways, "ToggleClipboardWindow", 0,
     ClipboardCaption},
    {18, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {19, "Show brushes", sknone, nullptr, nullptr, mcalways, "clicked_activebrush", 0},
    {20, "Show patterns", sknone, nullptr, nullptr, mcalways, "clicked_activepattern", 0},
    {21, "Show gradients", sknone, nullptr, nullptr, mcalways, "ShowActiveGradientWindow", 0},
    // The grids as panels of their own, beside the pickers that close once
    // a choice is made.
    {22, "Show brushes panel", sknone, nullptr, nullptr, mcalways, "ToggleBrushWindow", 0,
     BrushPanelCaption},
    {23, "Show patterns panel", sknone, nullptr, nullptr, mcalways, "TogglePatternWindow", 0,
     PatternPanelCaption},
    {24, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {25, "Reset all palettes", sknone, nullptr, nullptr, mcalways, "ResetAllPalettes", 0},
    // The magnifier panel is reached here too, not only from a saved layout.
    {26, "Show quick zoom", sknone, nullptr, nullptr, mcalways, "ToggleQuickZoom", 0,
     QuickZoomCaption},
};

const tmenulist windowlists[] = {{100, BuildWorkspaceList, ChooseWorkspace}};

// The windows the list shows: not tool windows, on the current workspace.
std::vector<int32_t> ListedWindows() {
  // Slots are walked in ascending order, and an entry's place in the result is its number in the
  // menu, so the captions and the choice must use the same list.
  std::vector<int32_t> list;
  for (int32_t w = 1; w <= maxwindows; ++w)
    if (windows[w].inuse && !(windows[w].flags & wftoplayer) && OnCurrentWorkspace(windows[w]))
      list.push_back(w);
  return list;
}

std::string ListCaption(int32_t n, int32_t window) {
  const twinrecord& w = windows[window];
  // This is a copy, since titleproc may rewrite the text in place.
  std::string title = w.title;
  if (w.titleproc != nullptr) w.titleproc(window, title);
  std::string clean;
  // Control characters are dropped. Without the cast, bytes above 127 would be negative where char
  // is signed and would be lost as well.
  for (char c : title)
    if (static_cast<unsigned char>(c) >= 32) clean += c;
  // "photo copy.png @ 100% (RGB)" is listed as "photo copy.png": a document
  // window lists its image's whole name, blanks included; another title
  // loses the zoom part from its last '@'.
  if (w.image >= 1 && w.image <= maximages && images[w.image].inuse) {
    clean = images[w.image].name;
  } else if (const size_t at = clean.rfind('@'); at != std::string::npos) {
    clean.erase(at);
    while (!clean.empty() && clean.back() == ' ') clean.pop_back();
  }
  std::string shortened;
  EllipsizeText(clean, 120, shortened);
  return IntToText(n) + ".\x09\x11" + shortened;
}

}  // namespace

// Gives the list's texts without opening a menu, with the same order, numbers and limit of 99 as
// menu_okno.
std::vector<std::string> WindowListCaptions() {
  std::vector<std::string> captions;
  const std::vector<int32_t> list = ListedWindows();
  for (size_t i = 0; i < list.size() && i < 99; ++i)
    captions.push_back(ListCaption(static_cast<int32_t>(i) + 1, list[i]));
  return captions;
}

const tmenutable windowmenu{windowrows, std::size(windowrows), windowlists, std::size(windowlists)};

// Has to run before the menu is built, because a row is shown disabled unless its command is
// ready.
void WindowCommandsInit() { RegisterCommands(windowcommands); }

void menu_okno() {
  // The top level is finished last, so it is still the menu under construction and the items added
  // below go into it.
  tmenu* menu = BuildMenuTable(windowmenu);
  // The window list follows the fixed items in the same menu.
  const std::vector<int32_t> list = ListedWindows();
  if (!list.empty()) {
    // The window items are added with font 0, and the caller's font is put back afterwards.
    const int32_t font = currentfont;
    currentfont = 0;
    AddMenuItem("", miseparator);
    for (size_t i = 0; i < list.size() && i < 99; ++i)
      AddRadioItem(ListCaption(static_cast<int32_t>(i) + 1, list[i]), list[i] == activewindow, 0);
    currentfont = font;
  }
  RunDropDown(9, menu);
  // Id 29 gives n = 2 and so list[1], while the fixed rows give n below 1 and fall through to
  // RunMenuItem. The list taken before the drop-down opened is used, so the numbers still match
  // what was shown.
  const int32_t n = menuchoice - windowlistbase;
  // The window may have closed while the menu was open, so inuse is tested again.
  if (n >= 1 && n <= static_cast<int32_t>(list.size()) && windows[list[n - 1]].inuse) {
    const int32_t w = list[n - 1];
    if (windows[w].minimised) RestoreWindow(w);
    else ActivateWindow(w);
    return;
  }
  RunMenuItem(windowmenu, menuchoice);
}

}  // namespace tobra
