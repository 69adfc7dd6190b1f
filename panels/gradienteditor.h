// The "Gradient editor": renames, creates, saves and deletes the gradients
// of the Gradients folder and edits their stops (select, drag, insert,
// delete, colour, transparency, colour source).
#pragma once
#include <cstdint>
#include <string>

#include "system/gradients.h"

namespace tobra {

extern int32_t GradientEditorWindowId;
extern int32_t GradientEditedItem;    // 1-based among the editable gradients (table entry + 2)
extern int32_t GradientSelectedStop;  // 1-based; kept between openings

// The editable record, or nullptr when the item names none.
tgradient* EditedGradient();

// The stop under x (pixels from the bar's left end, 1.89 a percent): the
// last one within 3 pixels, 0 for none.
int32_t GradientStopAt(const tgradient& g, int32_t x);
// An inner stop moved by the pointer's movement, kept one percent inside
// its neighbours; the end stops and the stops of a two-stop gradient stay.
void DragGradientStop(tgradient& g, int32_t stop, int32_t dx);
// The click area under the bar (x from the bar's left end): a click on
// another stop selects it, a press on the selected inner stop drags it
// while the button is held.
void GradientStopClick(int32_t x, int32_t y);
// A stop of the given colour halfway between the selected one's neighbours
// (never before the first); false on a full record.
bool InsertStopAt(tgradient& g, int32_t& selected, const uint8_t rgb[3]);
// The message that refuses the deletion, or "" after deleting the stop.
std::string DeleteStopAt(tgradient& g, int32_t selected);
// "gradN.grd" for the smallest N that neither a file of the folder nor a
// gradient of the table uses.
std::string FreeGradientFileName();
// A new two-stop gradient from the paint colours; false on a full table.
bool AddNewGradient();
// Writes the gradient's file through a temporary file; false on failure.
bool SaveGradientFile(const tgradient& g);
// Removes the table entry n (1-based, 3 and up) and its file; false when
// the file could not be erased (the entry goes all the same).
bool RemoveGradientEntry(int32_t n);
// Stop order and positions mirrored, the flag toggled.
void ReverseGradient(tgradient& g);

void gradient_editor();
void CloseGradientEditor();
void NewGradient();
void gradient_save();
void gradient_delete();
void InsertGradientStop();
void gradient_deletecolor();
void ReverseActiveGradient();

void GradientEditorInit();

}  // namespace tobra
