// The desktop wallpaper: File > Export > "Set as Wallpaper" writes the
// active image's merged picture as a 24-bit bitmap into the per-user data
// folder and makes it the desktop's background; File > Import > "Current
// Wallpaper" opens the one the desktop shows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tobra {

// The bitmap's file: the data folder and "Tobra_Wallpaper.bmp".
std::string WallpaperPath();
// The 54-byte header of a 24-bit bottom-up bitmap of that size.
std::vector<uint8_t> WallpaperHeader(int32_t width, int32_t height);

void export_wallpaper();
void import_wallpaper();

}  // namespace tobra
