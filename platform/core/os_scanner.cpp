#include "platform/core/os_scanner.h"

#include <dlfcn.h>

#include <mutex>

namespace tobra {

std::string scannerlibraryname = "libsane.so.1";
const tscannerapi* scannerapioverride = nullptr;

namespace {

std::mutex librarylock;
tscannerapi api;
tscannerlibrary opened;
std::string openedname;
bool tried = false;

template <typename T>
bool Take(void* lib, const char* name, T& to) {
  to = reinterpret_cast<T>(dlsym(lib, name));
  return to != nullptr;
}

}  // namespace

tscannerlibrary OpenScannerLibrary() {
  if (scannerapioverride) return {1, scannerapioverride};
  std::lock_guard<std::mutex> hold(librarylock);
  if (tried && openedname == scannerlibraryname) return opened;
  tried = true;
  openedname = scannerlibraryname;
  opened = {};
  void* lib = dlopen(scannerlibraryname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return opened;
  api = {};
  const bool all = Take(lib, "sane_init", api.init) && Take(lib, "sane_exit", api.exit) &&
                   Take(lib, "sane_get_devices", api.getdevices) &&
                   Take(lib, "sane_open", api.open) && Take(lib, "sane_close", api.close) &&
                   Take(lib, "sane_get_option_descriptor", api.optiondescriptor) &&
                   Take(lib, "sane_control_option", api.controloption) &&
                   Take(lib, "sane_get_parameters", api.getparameters) &&
                   Take(lib, "sane_start", api.start) && Take(lib, "sane_read", api.read) &&
                   Take(lib, "sane_cancel", api.cancel);
  Take(lib, "sane_strstatus", api.strstatus);
  if (!all) {
    // Kept open: a library without its entries costs nothing more.
    opened.state = -1;
    return opened;
  }
  opened = {1, &api};
  return opened;
}

std::string ScannerStatusText(const tscannerapi& a, int32_t status) {
  const char* text = a.strstatus ? a.strstatus(status) : nullptr;
  std::string s = text ? std::string(text).substr(0, 255) : std::string();
  return s.empty() ? "status " + std::to_string(status) : s;
}

}  // namespace tobra
