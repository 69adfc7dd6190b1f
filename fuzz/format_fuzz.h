// The road a user's file takes into a format module, shared by the format
// fuzz targets: the bytes become a file that the host opens by its ending.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tobra {

// Writes the bytes to a temporary file with that ending (".png"), reads it
// through the registered format and drops the image.
void FuzzFormatFile(const uint8_t* data, size_t size, const char* ending);

}  // namespace tobra
