// The memory stream: the program's one in-memory byte stream. Format
// modules write an encoded image into it instead of a file (or, counting,
// only learn how long the encoding would be) and read one back from it; the
// plug-in host hands its operations to modules in the host record. Every
// operation logs a line, so a module's use of it can be followed.
#pragma once
#include <cstdint>

namespace tobra {

// Forget the buffer; size and position 0. The counting form stores nothing
// and reads nothing: writes only add to the size.
void MemoryStream_Init();
void MemoryStream_InitCount();
// Stores count bytes at the position (count below 1, or a size that would
// pass the int32 range, is refused and logged). The size grows by the count
// even after a backward seek; grown bytes that no write reached read as 0.
void MemoryStream_Write(const void* source, int32_t count);
// Up to count bytes from the position; read is how many came.
void MemoryStream_Read(void* destination, int32_t count, int32_t* read);
// Moves the position when the new one lies before the size.
void MemoryStream_Seek(int64_t position);
// Frees the buffer (position 0); the size stays readable until the next
// initialisation.
void MemoryStream_Done();
int32_t MemoryStream_Size();
int32_t MemoryStream_Position();

}  // namespace tobra
