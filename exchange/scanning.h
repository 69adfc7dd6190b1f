// Scanning (unit `twain`, on SANE): the scanners the library finds are
// listed in File > Import > Acquire from scanner; a session asks for the
// device's mode and resolution in a small dialog, and the picture it sends
// becomes a new untitled image with the scanner's colour profile.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tobra {

// One source as the library describes it.
struct tw_identity {
  int32_t Id = 0;             // 1-based, in the library's order
  std::string Manufacturer;   // the vendor
  std::string ProductFamily;  // the kind of device ("flatbed scanner")
  std::string ProductName;    // vendor and model
  std::string device;         // the library's device name, to open it by
};

// The sources; empty until the search that twain_init starts has ended,
// and for good without the library or with DisableScanning.
const std::vector<tw_identity>& ScannerSources();
// The menu's caption of source n (1-based): the product name, with the
// device name when two sources share it.
std::string ScannerCaption(int32_t source);

// Start-up: opens the library and searches the devices on a worker (a
// network backend takes seconds).
void twain_init();
// Waits for the search twain_init started.
void WaitForScannerSources();
// A session with source n (1-based).
void twain_acquire(int32_t source);
// Shutdown: the list goes and the library is closed, unless a search is
// still running (it is left to the process's end).
void UnloadTwain();

// The largest side a transferred picture may have.
inline constexpr int32_t scannermaxside = 16000;

}  // namespace tobra
