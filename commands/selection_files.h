// The selection kept outside the image: selection files (".tbs": the
// signature "Tobra32_Selection" and 0x1A, int32 width and height, then the
// mask rows), the current layer's transparency, its mask and the active
// slice's rectangle.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

// Writes the mask to path through a temporary file renamed over it at the
// end (a failure leaves any old file as it was); false after the message.
bool WriteSelectionFile(int32_t image, const std::string& path);
// Loads a file as the selection (one step "load selection"): a mask of the
// file's size keeps the current origin when the sizes match, else it is
// centred on the image. A bad header, a side outside 1..16000 or a short
// file shows the corrupt-file message and changes nothing.
bool ReadSelectionFile(int32_t image, const std::string& path);

// The Select menu's commands (the requester for the two file commands).
void save_selection(int32_t image);
void load_selection(int32_t image);
void save_selection_alpha(int32_t image);
void load_selection_alpha(int32_t image);
void load_selection_mask(int32_t image);
void SelectActiveSlice(int32_t image);

void SelectionFilesInit();

}  // namespace tobra
