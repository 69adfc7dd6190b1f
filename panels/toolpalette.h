// The "Tools" palette: the logo, the 26 tool buttons in two columns of 13
// (a second click on the active tool opens its sub-tool menu), the paint
// colour squares, the edit-target icons and the slice and map toggles;
// each redraw puts the active tool's description in the status bar. The
// same unit chooses the pointer document windows show for the tool.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

// One entry of an icon menu.
struct tchoiceitem {
  int32_t reserved1 = 0, reserved2 = 0;
  std::string caption;  // at most 31 characters
  const uint8_t* icon = nullptr;
};

// The hint of a tool's button: its name and key ("Move tool (V)"), the
// name alone for a tool without a key; "" outside 1..26.
std::string ToolHint(int32_t tool);
// The active tool's description for the status bar ("" for a sub-tool
// value that has none).
std::string ToolDescription(int32_t tool);
// The tool of a point of the button area (48 x 312, relative); every point
// of it hits one.
int32_t ToolAtPoint(int32_t x, int32_t y);
// The values a tool's sub-tool menu sets, item by item (empty for tools
// without a menu); BrushFX lists its types.
struct tsubtoolitem {
  const char* caption;
  int32_t value;
};
int32_t SubToolItems(int32_t tool, const tsubtoolitem*& items);

void openicons();
void drawicons(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void clickedicon(int32_t x, int32_t y);
// A click on tool n as on its button: the second click on the active tool
// runs its second-click action.
void ClickTool(int32_t tool);
void RedrawToolPalette();
// Runs an icon menu at (x, y): 1..count for an item, count + k for the
// k-th extra item (under "Other..."), 0 or -1 for none.
int32_t ChoiceMenu(int32_t x, int32_t y, const tchoiceitem* items, const tchoiceitem* extra,
                   int32_t count, int32_t extracount);
void UpdateToolCursor();
// The cursor of the active tool at image point (mx, my) of the image with
// the modifier keys as given: the table and the handle, note, selection
// and web-view rules (no image: the arrow).
int32_t ToolCursorAt(int32_t image, int32_t mx, int32_t my);
void PaletteSwapColors(int32_t x, int32_t y);
void RestoreDefaultColors(int32_t x, int32_t y);
void ClickEditTarget(int32_t x, int32_t y);
void ToggleSliceMapView(int32_t x, int32_t y);
// The about line: the system, the version, the machine and the build; the
// program sets the version and build texts at start-up.
extern std::string AboutVersion, AboutBuild, AboutEdition;
std::string AboutLine();
void aboutauthor();

// The splash picture of the about box at (x, y) (the main program assigns
// it; nil: none).
extern void (*drawsplashhook)(int32_t x, int32_t y);

// Registers the palette's commands.
void ToolPaletteUnitInit();

}  // namespace tobra
