// The skeleton every compiled-in format module is built on: one row per
// module (names, extensions, flags and the procedures that serve its
// messages), the module protocol (query, Main, Step) that the rows share,
// the run taken from the host record when a read or write arrives, and the
// input and output through a file or the host's memory stream.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "helpers/pixel_layouts.h"
#include "plugins/sdk/tobra_sdk.h"

namespace tobra {

// The colour modes of the module interface are the image model's.
static_assert(int32_t(plgcolormodergb) == colormodergb &&
                  int32_t(plgcolormodelab) == colormodelab &&
                  int32_t(plgcolormodecmyk) == colormodecmyk &&
                  int32_t(plgcolormodegrey) == colormodegrey &&
                  int32_t(plgcolormodehdr) == colormodehdr,
              "colour modes of the module interface");

// The compiled-in modules, in the order of their rows; a module's
// descriptors are its consecutive rows of one key.
enum : int32_t {
  formatjpeg,
  formatpng,
  formattb,
  formatras,
  formatpcx,
  formatwbmp,
  formattga,
  formatgif,
  formatbmp,
  formattiff,
  formatpsd,
  formatxx,
  formatttx,
  formatanibrush,
  formatpat,
  formatpcd,
  formatsgi,
  formatscx,
  formathdr,
  formatmiscie,
  formatcount
};

// What the layers of one read may take together: frames and layer records
// of a small file can announce far more than any image holds.
inline constexpr int64_t formatlayerbudget = int64_t(2) << 30;

// A message's procedure; n is the descriptor number (1..the module's
// count), which is also the instance slot of the host record.
using tformatproc = void (*)(int32_t n);

// One row per descriptor; the rows of a module share order and key.
struct tformatrow {
  int32_t order;  // the module's place in the registration order
  const char* key;
  const char* name;
  const char* extensions;
  int32_t flags;  // fmt... flags
  const char* shortname;
  bool streams;  // serves the stream read and write of the web export
  tformatproc read, write, options, weboptions, about;  // nil: the message is ignored
};
extern const tformatrow formatrows[];
extern const int32_t formatrowcount;

// The most descriptors one module holds.
inline constexpr int32_t formatmaxdescriptors = 9;

// The rows of module k: formatrows[first .. first + count - 1], descriptor
// numbers 1..count; count 0 for no such module.
struct tformatrows {
  int32_t first = 0, count = 0;
};
tformatrows FormatModuleRows(int32_t k);

// What a read or write works on.
struct tformatrun {
  int32_t n = 0;
  std::string folder, filename;
  int32_t image = 0;
  bool stream = false;  // the host's memory stream in place of the file
  FILE* file = nullptr;
  std::string Path() const { return folder + "/" + filename; }
};

// A module's state: its SDK record (one instance slot per descriptor), its
// descriptor table laid end to end for the host, and the current run.
struct tformatstate {
  tplgsdk sdk;
  tplgdata descriptors[formatmaxdescriptors];
  tformatrun run;
};
extern tformatstate formatstates[formatcount];

// The query entry of module k, for the registry.
tplgqueryproc FormatQuery(int32_t k);

// The error of a read the host asked to stop (the program is quitting):
// a row loop that finds the record's cancel flag set ends with it.
inline constexpr const char* FormatCancelledText = "Cancelled.";

// A read's row progress; false, with the error set, once the host asked
// the module to stop (its row loop then ends the read).
inline bool FormatRowProgress(tplgsdk* sdk, int32_t n, int32_t done, int32_t total) {
  PluginProgress(sdk, n, done, total);
  if (!PluginCancelled(sdk, n)) return true;
  PluginSetError(sdk, n, FormatCancelledText);
  return false;
}

// The image of the run; nil, with the error set, when the host gave none.
tplgimage* FormatImage(tformatstate& m);

// Sets the image's colour mode and its channel size, channels, pixel size
// and pad channels from the layout table; false for a mode and size the
// image model has no layout of.
bool SetImageLayout(tplgimage* img, int32_t colormode, int32_t channelsize);

// The size of the picture in the file, as its header gives it: the host
// refuses a picture beyond its limits with its own message.
void ReportFileSize(tformatstate& m, uint64_t width, uint64_t height);

// The largest side of a picture this run may open, as the host gives it
// (1..16000), and the message of a picture beyond it.
int32_t FormatMaxSide(const tformatstate& m);
std::string FormatSideText(const tformatstate& m);

// The work rectangle of the record when it lies inside the picture, else
// the whole picture (inclusive corners).
struct tformatarea {
  int32_t x1, y1, x2, y2;
  int32_t Width() const { return x2 - x1 + 1; }
  int32_t Height() const { return y2 - y1 + 1; }
};
tformatarea FormatWorkArea(const tplgimage* img, const tplginfo* info);

// Big-endian 32-bit numbers of file headers.
inline uint32_t GetBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// The file of the run opened with mode (fopen's); false when it cannot be.
bool FormatOpenFile(tformatrun& run, const char* mode);
// Closes the file of the run; false when a buffered write failed.
bool FormatCloseFile(tformatrun& run);
// Closes the run's file when a read or write leaves, on every path.
struct tformatfileclose {
  tformatrun& run;
  ~tformatfileclose() { FormatCloseFile(run); }
};
// Up to count bytes from the file or the stream; how many arrived.
size_t FormatReadSome(tformatstate& m, void* buffer, size_t count);
// Exactly count bytes; false on a short read.
bool FormatReadAll(tformatstate& m, void* buffer, size_t count);
// All count bytes to the file or the stream; false when the file refused.
bool FormatWriteAll(tformatstate& m, const void* buffer, size_t count);

// The image of a writer that takes the merged picture as 4-byte 8-bit RGB
// pixels; nil, with the error set, for any other layout (a name typed with
// the writer's ending), whose bytes would be written as garbage.
tplgimage* FormatRgb8Image(tformatstate& m, int32_t n);

// The selected value of the run's first option list (a radio group), or
// fallback when the host gave none or one outside first..last.
int32_t FormatRadioChoice(const tformatstate& m, int32_t n, int32_t fallback, int32_t first,
                          int32_t last);

// Turns one merged row of width 4-byte RGB pixels into the file's row.
using tmergedrowproc = void (*)(const uint8_t* merged, uint8_t* filerow, int32_t width);

// The last stage of the writers of uncompressed RGB rows: each merged row
// (the bottom one first when the file keeps its rows that way) is turned
// into rowbytes file bytes by convert and written, the file is closed and
// the image counts as saved. False, with failtext as the error, when the
// file refuses a write; the file is closed on every path.
bool WriteMergedRows(tformatstate& m, int32_t n, tplgimage* img, int64_t rowbytes, bool bottomfirst,
                     tmergedrowproc convert, const char* failtext);

// The about box of a compiled-in module; title names the format and its
// endings.
void FormatAboutBox(tformatstate& m, const char* title);

// A text cut to the 31 characters of an EXIF entry's fields.
void SetExifString(tplgstring31& field, std::string_view text);

// A palette file's image gets a one-slice list holding its palette (count
// entries of red, green, blue), which the palette writers and the web tools
// read; colors is the settings' colour count, transparent the transparent
// index (65535 none). A list the host made stays; false when memory is short.
bool GiveSlicePalette(tplgsdk& sdk, tplgimage* img, int32_t width, int32_t height,
                      const uint8_t (*rgb)[3], int32_t count, int32_t colors, int32_t transparent);

// The profile the image was opened with, when it describes the image's
// colour space.
bool OpenedProfileFits(const tplgimage* img);
// The profile to write with the image, into host memory: the file of its
// assigned profile, else the one it was opened with when that fits; false
// when there is none.
bool TakeImageProfile(tformatstate& m, const tplgimage* img, uint8_t** data, int64_t* length);

// An ICC profile, sizes and signature checked: its header gives its own
// length, it is one of this colour mode's spaces. Profiles from files are
// outside input; one that does not fit is not written.
bool ProfileFitsMode(const void* profile, int64_t size, int32_t colormode);

}  // namespace tobra
