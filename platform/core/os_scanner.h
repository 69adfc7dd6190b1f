// The scanner library: SANE's C interface (libsane.so.1), opened at run
// time by its soname. Only the types and entry points the scanning unit
// uses are declared, laid out as the interface's documentation gives them
// (32-bit words, natural alignment on x86_64).
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

// Status codes.
enum tsanestatus : int32_t {
  sanegood = 0,
  saneunsupported = 1,
  sanecancelled = 2,
  sanedevicebusy = 3,
  saneinval = 4,
  saneeof = 5,
  sanejammed = 6,
  sanenodocs = 7,
  sanecoveropen = 8,
  saneioerror = 9,
  sanenomem = 10,
  saneaccessdenied = 11,
};

// Value types, constraint kinds, actions and the bits of an option's
// capabilities and of a control's info word.
enum : int32_t { sanetypebool = 0, sanetypeint = 1, sanetypefixed = 2, sanetypestring = 3 };
enum : int32_t {
  saneconstraintnone = 0,
  saneconstraintrange = 1,
  saneconstraintwordlist = 2,
  saneconstraintstringlist = 3
};
enum : int32_t { saneactionget = 0, saneactionset = 1 };
inline constexpr int32_t sanecapsoftselect = 1, sanecapinactive = 32;
inline constexpr int32_t saneinforeloadoptions = 2;

// Frame formats of a scan's parameters.
enum : int32_t { saneframegray = 0, saneframergb = 1, saneframered = 2, saneframeblue = 4 };

// A fixed-point word: 16 bits of fraction.
inline constexpr int32_t sanefixedone = 1 << 16;

struct tsanedevice {
  const char* name;
  const char* vendor;
  const char* model;
  const char* type;
};

struct tsanerange {
  int32_t min, max, quant;
};

struct tsaneoption {
  const char* name;
  const char* title;
  const char* desc;
  int32_t type;
  int32_t unit;
  int32_t size;  // bytes of the value
  int32_t cap;
  int32_t constrainttype;
  union {
    const char* const* strings;  // ends with a null entry
    const int32_t* words;        // the count first
    const tsanerange* range;
  } constraint;
};

struct tsaneparameters {
  int32_t format;
  int32_t lastframe;
  int32_t bytesperline;
  int32_t pixelsperline;
  int32_t lines;  // -1 when the device does not know it beforehand
  int32_t depth;
};

using tsanehandle = void*;

// The entry points; tests give a table of their own (scannerapioverride).
struct tscannerapi {
  int32_t (*init)(int32_t* version, void* authorize);
  void (*exit)();
  int32_t (*getdevices)(const tsanedevice*** list, int32_t localonly);
  int32_t (*open)(const char* name, tsanehandle* handle);
  void (*close)(tsanehandle handle);
  const tsaneoption* (*optiondescriptor)(tsanehandle handle, int32_t option);
  int32_t (*controloption)(tsanehandle handle, int32_t option, int32_t action, void* value,
                           int32_t* info);
  int32_t (*getparameters)(tsanehandle handle, tsaneparameters* parameters);
  int32_t (*start)(tsanehandle handle);
  int32_t (*read)(tsanehandle handle, uint8_t* data, int32_t maxlength, int32_t* length);
  void (*cancel)(tsanehandle handle);
  const char* (*strstatus)(int32_t status);
};

// 1 the library opened, 0 it is missing, -1 an entry point is missing.
struct tscannerlibrary {
  int32_t state = 0;
  const tscannerapi* api = nullptr;
};

extern std::string scannerlibraryname;
// When set, used in place of the library (tests).
extern const tscannerapi* scannerapioverride;

// Opens the library once per name; the handle stays open for the run.
tscannerlibrary OpenScannerLibrary();
// The status's text from the library, or the number.
std::string ScannerStatusText(const tscannerapi& api, int32_t status);

}  // namespace tobra
