// The selection of an image as a whole: the store that keeps the selection
// before the last selection command (Reselect brings it back), the steps
// every command that changes a selection follows, and the four plain
// commands Select all, Deselect, Invert selection and Reselect.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

// The image is in use and has a selection mask.
bool ImageHasSelection(int32_t image);

// Keeps a copy of the image's selection (mask, size, origin) in its store
// entry, or empties the entry when the image has none. False, with the
// entry as it was, when there is no memory for the copy.
bool StorePreviousSelection(int32_t image);

// The first steps of a selection command: with needmask a new mask of the
// image's size at (0, 0), all 0, is made when the image has none; then the
// store and an undo step of kind 15 named undoname. False after the
// out-of-memory message when a mask or the stored copy cannot be had: the
// selection, the store and the history are then as they were.
bool BeginSelectionChange(int32_t image, const std::string& undoname, bool needmask);
// The last steps: the image and its panels are marked changed, the outline
// is dropped and the document window drawn again.
void EndSelectionChange(int32_t image);

// The commands (the menu and the keys check the conditions first).
void selectall(int32_t image);
void Deselect(int32_t image);
void invertselection(int32_t image);
void Reselect(int32_t image);
bool CanReselect(int32_t image);

// The rows of these commands in the command table.
void SelectionCommandsInit();

}  // namespace tobra
