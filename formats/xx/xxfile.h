// What the readers and writers of the xx module share: the file of a run
// as the readers take it (plain, or inflated on the way from gzip), the
// array names of the C-source formats and the module's texts.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/formatmodule.h"

namespace tobra {

inline tformatstate& xxmodule = formatstates[formatxx];

// The file of m's run, read through one buffer. A name ending in ".gz" is
// inflated in memory as it is read, never past the cap a reader sets from
// its header, so a small damaged or hostile stream cannot take unbounded
// memory or time.
struct txxinput {
  explicit txxinput(tformatstate& m) : m(m) {}
  ~txxinput();
  txxinput(const txxinput&) = delete;
  txxinput& operator=(const txxinput&) = delete;
  // False when the file cannot be opened.
  bool Open();
  // Reads the pipe open on fd in place of the run's file (the converter's
  // output): a read that waits asks waiting (a tenth of a second apart)
  // whether to go on; stopped its text when it gave up, nil for the
  // reader's own.
  void UsePipe(int fd, bool (*waiting)(void* context, const char*& stopped), void* context) {
    pipefd = fd, wait = waiting, waitcontext = context;
  }
  // The bytes that may still be taken from here on (gzip and pipe input).
  void Limit(int64_t bytes);
  size_t Read(void* p, size_t count);
  bool ReadAll(void* p, size_t count) { return Read(p, count) == count; }
  // The next byte, -1 at the end.
  int Get() {
    if (at == end && !Fill()) return -1;
    return buffer[at++];
  }
  int Peek() {
    if (at == end && !Fill()) return -1;
    return buffer[at];
  }
  // The next line without its end (line feed, carriage return, or both),
  // at most max bytes kept; false at the end of the file.
  bool Line(std::string& line, size_t max);
  // The bytes left in a plain file after what was read, -1 when unknown.
  int64_t Remaining() const;
  // The error of a read that ended early: a damaged gzip stream has its
  // own text.
  const char* Failure(const char* text) const {
    if (stopped) return stopped;
    return damaged ? "Error while decompressing file." : text;
  }
  bool gzip = false;
  bool damaged = false;

 private:
  bool Fill();
  size_t Raw(void* p, size_t count);
  size_t FromPipe(uint8_t* p, size_t count);
  tformatstate& m;
  int pipefd = -1;
  bool (*wait)(void*, const char*&) = nullptr;
  void* waitcontext = nullptr;
  const char* stopped = nullptr;
  gzFile gz = nullptr;
  int64_t left = INT64_MAX;
  int64_t filesize = -1, consumed = 0;
  std::vector<uint8_t> buffer;
  size_t at = 0, end = 0;
};

// The Netpbm picture of an opened input into the run's image (the camera
// raw import reads its converter's output so).
void ReadNetpbmFrom(tformatstate& m, int32_t n, txxinput& in);

// A C identifier made of the image's name for the bitmap and pixmap
// arrays: letters lower-cased, anything else outside [a-z0-9_] an
// underscore, never starting with a digit ("My photo.old": my_photo_old).
std::string XxArrayName(const char* name);

// The sides a reader found, checked against the host's bound before any
// layer or buffer exists; false with the error set.
bool XxSidesFit(tformatstate& m, int32_t n, int64_t width, int64_t height);

// Whole text written to the run's file; false when the file refused it.
inline bool XxWriteText(const std::string& text) {
  return FormatWriteAll(xxmodule, text.data(), text.size());
}

// The optimized picture's settings the palette writers read, nil when the
// image has none (no slice list, a slice count other than 1, no indexes).
const tplgoptimize* XxOptimized(const tplgimage* img);

// The grey level of a merged 8-bit pixel of the image's colour mode.
inline uint8_t GreyOf(const uint8_t* p, int32_t colormode) {
  return colormode == colormodegrey ? p[0] : uint8_t((p[0] + p[1] + p[2]) / 3);
}

// The host's record of call n.
inline tplginfo* XxRecord(int32_t n) { return xxmodule.sdk.instance[n]; }

}  // namespace tobra
