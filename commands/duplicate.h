// duplicate: Image > Duplicate image, a new open image with copies of
// every layer, the selection, the maps and slices, the web-optimisation
// buffers, the guides, paths and notes, the colour profile and the
// animation flag, named after the source with " copy".
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

// "photo.png" gives "photo copy.png", "photo" gives "photo copy"; cut to 63
// bytes.
std::string DuplicateName(const std::string& name);
// The new image's id, 0 when none could be made.
int32_t DuplicateImage(int32_t image);

// Registers "DuplicateImage" (argument: the image).
void DuplicateCommandsInit();

}  // namespace tobra
