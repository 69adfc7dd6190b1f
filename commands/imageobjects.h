// The Image menu's slice and map commands: "Create from guides" and
// "Clear slices"; "Arrange map", "Delete map" and "Clear maps". Each records
// one undo step first. Also gives the slices the web export's format table.
#pragma once
#include <cstdint>

namespace tobra {

void image_slice_fromguides(int32_t image);
void image_slice_clear(int32_t image);
// Arrange code 1..11 on the active map of the image.
void image_map_arrange(int32_t image, int32_t code);
void image_map_delete(int32_t image);
void image_map_clear(int32_t image);

// Registers the five commands (the arrange command's argument is the code,
// on the active image) and assigns the slices' format hooks.
void ImageObjectCommandsInit();

}  // namespace tobra
