/*
 * Keeps the Select drop-down as constant data and hands it to the shared table runner. Each row
 * ties a caption, a key and a condition to a command named by a string, so the selection work
 * itself is reached through the command table and not called from here. Rows up to 18 form the top
 * level. The 100 and 200 on "Transform" and "Arrange selection" lead to the rows numbered from 101
 * and from 201, so a submenu row's number has to stay in its parent's hundred. Separators use up
 * numbers too.
 */
#include "app/menus_select.h"

#include <iterator>

namespace tobra {

namespace {

// The command's own condition (a layer mask, a stored selection, a current
// slice) completes the row's.
const tmenurow selectrows[] = {
    {1, "Select all", skctrl, "A", "Select current image.", mcimage, "selectall", 0},
    {2, "Deselect", skctrl, "D", "Remove selection from image.", mcselection, "Deselect", 0},
    {3, "Invert selection", skshiftctrl, "I", "Invert current selection.", mcselection,
     "invertselection", 0},
    {4, "Reselect", skshiftctrl, "D", "Restore previous selections.", mcimage, "Reselect", 0},
    {5, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {6, "Color range...", sknone, nullptr, "Add colors to current selection.", mcimage,
     "selectcolorrange", 0},
    {7, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {8, "Transform", sknone, nullptr, nullptr, mcalways, nullptr, 100},
    {9, "Arrange selection", sknone, nullptr, nullptr, mcalways, nullptr, 200},
    {10, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {11, "Load from mask", sknone, nullptr, "Create selection from current layer mask.", mcimage,
     "load_selection_mask", 0},
    {12, "Load from alpha channel", sknone, nullptr, "Create selection from current layer alpha.",
     mcimage, "load_selection_alpha", 0},
    {13, "Create from slice", sknone, nullptr, nullptr, mcslices, "SelectActiveSlice", 0},
    {14, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {15, "Save to alpha channel", sknone, nullptr, "Use current selection to modify layer alpha.",
     mcselection, "save_selection_alpha", 0},
    {16, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {17, "Load selection", sknone, nullptr, "Load selection from disk.", mcimage, "load_selection",
     0},
    {18, "Save selection", sknone, nullptr, "Save current selection to disk.", mcselection,
     "save_selection", 0},
    // Transform
    {101, "Resize", sknone, nullptr, "Change resolution of current selection.", mcnever, nullptr,
     0},
    {102, "Numeric transform", sknone, nullptr, "Numericaly change current selection.", mcnever,
     nullptr, 0},
    {103, "Rotate", sknone, nullptr, "Rotate selection by any angle.", mcnever, nullptr, 0},
    {104, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {105, "Horizontal flip", sknone, nullptr, "Flip selection horizontaly.", mcselection,
     "selection_flip_horiz", 0},
    {106, "Vertical flip", sknone, nullptr, "Flip selection verticaly.", mcselection,
     "FlipSelectionVert", 0},
    {107, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {108, "Feather...", sknone, nullptr, "Smooth borders of current selection.", mcselection,
     "selection_smooth", 0},
    {109, "Grow selection", sknone, nullptr, "Expand borders by one pixel.", mcselection,
     "GrowSelection", 0},
    {110, "Shrink selection", sknone, nullptr, "Crunch borders by one pixel.", mcselection,
     "ShrinkSelection", 0},
    // Arrange selection: the alignment's mode is the argument.
    {201, "Center", sknone, nullptr, nullptr, mcselection, "selection_align", 0, nullptr, 1},
    {202, "Horizontal center", sknone, nullptr, nullptr, mcselection, "selection_align", 0, nullptr,
     2},
    {203, "Vertical center", sknone, nullptr, nullptr, mcselection, "selection_align", 0, nullptr,
     3},
    {204, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {205, "Align to left", sknone, nullptr, nullptr, mcselection, "selection_align", 0, nullptr, 4},
    {206, "Align to right", sknone, nullptr, nullptr, mcselection, "selection_align", 0, nullptr,
     5},
    {207, "Align to top", sknone, nullptr, nullptr, mcselection, "selection_align", 0, nullptr, 6},
    {208, "Align to bottom", sknone, nullptr, nullptr, mcselection, "selection_align", 0, nullptr,
     7},
};

}  // namespace

// The row count comes from the array, so a row can be added without touching this line. The null
// and 0 say that no submenu is filled at run time, unlike the settings table. The alignment rows
// share one command and differ by their last value: row 205 passes 4, not 5, because separator 204
// takes a row number but no mode.
const tmenutable selectmenu{selectrows, std::size(selectrows), nullptr, 0};

// The 7 is this menu's number on the bar, as 8 is for the settings menu, which also uses its
// number to index menutitles. It has to change if the titles are reordered.
void menu_vyber() { RunMenuTable(selectmenu, 7); }

}  // namespace tobra
