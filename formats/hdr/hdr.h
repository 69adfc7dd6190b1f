// The high-dynamic-range module (hdr): Radiance RGBE and Portable Floatmap
// pictures (read), OpenEXR through the OpenEXR library loaded at run time
// (read and write), and camera raw files through the dcraw converter.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

// The procedures of its rows (formats/formatmodule.h), one per descriptor.
void ReadHdr(int32_t n);
void ReadPfm(int32_t n);
void ReadExr(int32_t n);
void WriteExr(int32_t n);
void ExrOptions(int32_t n);
void ReadRaw(int32_t n);
void HdrAbout(int32_t n);

// Loads the OpenEXR library at start-up and, when it cannot be used, tells
// the start-up warning console; the format stays registered either way.
void HdrInit();

// The OpenEXR binding: the library's file name (tests name a missing one),
// and its set-up; true when the library and its 18 entries are there.
extern std::string openexrlibrary;
bool OpenExrInit();
// Whether the binding is usable.
bool OpenExrAvailable();

// The converter of camera raw files: a program name looked up on the PATH,
// or an absolute path; and the seconds it may run before it is stopped.
extern std::string dcrawprogram;
extern int32_t dcrawseconds;

}  // namespace tobra
