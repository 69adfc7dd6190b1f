// Layer masks: one byte per layer pixel (255 shows it, 0 hides it). Adding
// one that shows or hides everything or that copies the selection,
// removing, applying and inverting it, and saving and loading it as a
// mask file (.tbm): the 13-byte signature "Tobra32_Mask" 0x1A, width and
// height as little-endian int32, then width x height bytes, top row first.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tobra {

inline constexpr int32_t maskfileheader = 21;

// The commands on the active image's current layer (the image's id where
// they take one).
void addlayermask(int32_t value);
void addlayermask_selection();
void removelayermask();
void applylayermask(int32_t image);
void invertlayermask(int32_t image);
void savelayermask(int32_t image);
void loadlayermask(int32_t image);

// The file side of save and load, without the requester: "" when it
// worked, else the message shown to the user. Load checks the signature,
// the sides and the file's size before the mask changes, and records one
// undo step.
std::string SaveMaskFile(int32_t image, int32_t layer, const std::string& path);
std::string LoadMaskFile(int32_t image, int32_t layer, const std::string& path);
// The mask file's bytes for a mask of that size and content.
std::string MaskFileBytes(int32_t width, int32_t height, std::string_view rows);

// Registers the mask commands and hooks them into the panel's button.
void LayerMasksUnitInit();

}  // namespace tobra
