/*
 * Hands the module's readers their bytes through one buffer, whether they come from a plain file,
 * a gzip stream or a pipe, and adds small helpers for names, side checks and the about box. Open
 * sizes the buffer and settles the source, so it comes before any read, and UsePipe before it.
 * Reads take what lies between at and end; Fill renews that through Raw, which picks the source.
 * For gzip and pipes, left is the allowance, first a cap for the header and then what the reader
 * sets with Limit.
 */
#include "formats/xx/xxfile.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "formats/xx/xx.h"

namespace tobra {

namespace {

constexpr size_t inputbuffer = size_t(1) << 18;

// What a gzip stream may inflate to before a reader has read its header:
// far more than any header, far less than memory.
constexpr int64_t headercap = int64_t(64) << 20;

bool EndsWithGz(const std::string& name) {
  const size_t n = name.size();
  // Setting bit 0x20 folds the case, so .GZ matches as well.
  return n >= 3 && name[n - 3] == '.' && (name[n - 2] | 0x20) == 'g' && (name[n - 1] | 0x20) == 'z';
}

}  // namespace

txxinput::~txxinput() {
  // gz owns a duplicate descriptor, so closing it leaves the run's file to be closed on its own.
  if (gz) gzclose(gz);
  FormatCloseFile(m.run);
}

bool txxinput::Open() {
  if (pipefd >= 0) {
    buffer.resize(inputbuffer);
    left = headercap;
    return true;
  }
  if (!FormatOpenFile(m.run, "rb")) return false;
  buffer.resize(inputbuffer);
  struct stat st {};
  if (fstat(fileno(m.run.file), &st) == 0) filesize = st.st_size;
  if (!EndsWithGz(m.run.filename)) return true;
  gzip = true;
  // The compressed size says nothing about the inflated one, so Remaining answers -1.
  filesize = -1;
  left = headercap;
  // gzclose closes the descriptor it was given; the duplicate keeps the run's file from being
  // closed twice. Until gzdopen succeeds, it has to be closed by hand.
  const int fd = dup(fileno(m.run.file));
  if (fd < 0) return false;
  if (lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return false;
  }
  gz = gzdopen(fd, "rb");
  if (!gz) {
    close(fd);
    return false;
  }
  gzbuffer(gz, inputbuffer);
  return true;
}

void txxinput::Limit(int64_t bytes) {
  // Bytes already in the buffer are not charged to the new limit, and a plain file ignores it.
  if (gzip || pipefd >= 0) left = std::max<int64_t>(bytes, 0);
}

size_t txxinput::FromPipe(uint8_t* p, size_t count) {
  // With the allowance used up, count is 0 and the caller sees the end of the input.
  count = size_t(std::min<int64_t>(int64_t(count), left));
  size_t got = 0;
  while (got < count && !stopped) {
    pollfd ready{pipefd, POLLIN, 0};
    const int r = ::poll(&ready, 1, 100);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) {
      // Runs after each tenth of a second without data. A false answer ends the read, with or
      // without a text in stopped.
      if (wait && !wait(waitcontext, stopped) && !stopped) break;
      continue;
    }
    const ssize_t n = ::read(pipefd, p + got, count - got);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // the end of the output
    got += size_t(n);
    break;  // what has come so far; the caller asks again for more
  }
  left -= int64_t(got);
  return got;
}

size_t txxinput::Raw(void* p, size_t count) {
  if (pipefd >= 0) return FromPipe(static_cast<uint8_t*>(p), count);
  if (!gz) {
    const size_t got = FormatReadSome(m, p, count);
    consumed += int64_t(got);
    return got;
  }
  count = size_t(std::min<int64_t>(int64_t(count), left));
  size_t got = 0;
  while (got < count) {
    // gzread returns an int, so each request is kept small enough for its result to fit.
    const int part = int(std::min<size_t>(count - got, size_t(1) << 30));
    const int r = gzread(gz, static_cast<uint8_t*>(p) + got, unsigned(part));
    if (r < 0) {
      damaged = true;
      break;
    }
    if (r == 0) {
      int error = Z_OK;
      gzerror(gz, &error);
      // A stream that ends inside its data is damaged too.
      if (error != Z_OK) damaged = true;
      break;
    }
    got += size_t(r);
  }
  left -= int64_t(got);
  return got;
}

bool txxinput::Fill() {
  // Drops whatever the buffer held, so callers must have used it up first.
  at = 0;
  end = Raw(buffer.data(), buffer.size());
  return end > 0;
}

size_t txxinput::Read(void* p, size_t count) {
  auto* out = static_cast<uint8_t*>(p);
  const size_t buffered = std::min(count, end - at);
  std::memcpy(out, buffer.data() + at, buffered);
  at += buffered;
  if (buffered == count) return count;
  size_t got = buffered;
  // Large reads go straight to the caller's memory (a pipe gives them in
  // parts).
  if (count - got >= buffer.size()) {
    for (size_t part; got < count && (part = Raw(out + got, count - got)) > 0;) got += part;
    return got;
  }
  while (got < count && Fill()) {
    const size_t part = std::min(count - got, end);
    std::memcpy(out + got, buffer.data(), part);
    at = part;
    got += part;
  }
  return got;
}

bool txxinput::Line(std::string& line, size_t max) {
  line.clear();
  if (at == end && !Fill()) return false;
  // Whole stretches of the buffer up to the line's end at a time.
  for (;;) {
    const uint8_t* from = buffer.data() + at;
    const size_t count = end - at;
    size_t n = 0;
    while (n < count && from[n] != '\n' && from[n] != '\r') ++n;
    // Characters beyond max are dropped but still consumed, so the next call starts on the next
    // line.
    if (line.size() < max)
      line.append(reinterpret_cast<const char*>(from), std::min(n, max - line.size()));
    at += n;
    if (n < count) break;
    if (!Fill()) return true;  // the last line ends with the file
  }
  const int c = Get();
  // Peek refills when needed, so a CR LF pair split across two buffers still counts as one line
  // end.
  if (c == '\r' && Peek() == '\n') Get();
  return true;
}

int64_t txxinput::Remaining() const {
  if (gzip || filesize < 0) return -1;
  // consumed includes bytes still waiting in the buffer, so they are added back: 1000 bytes loaded
  // and 10 taken leave 990.
  return filesize - consumed + int64_t(end - at);
}

std::string XxArrayName(const char* name) {
  std::string out;
  for (const char* p = name; *p; ++p) {
    const char c = *p >= 'A' && *p <= 'Z' ? char(*p + 32) : *p;
    out += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : '_';
  }
  // An empty name becomes a lone underscore, and 2x becomes _2x.
  if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(0, "_");
  return out;
}

bool XxSidesFit(tformatstate& m, int32_t n, int64_t width, int64_t height) {
  const int64_t maxside = FormatMaxSide(m);
  if (width >= 1 && height >= 1 && width <= maxside && height <= maxside) return true;
  PluginSetError(&m.sdk, n, FormatSideText(m).c_str());
  return false;
}

const tplgoptimize* XxOptimized(const tplgimage* img) {
  if (!img->slices || img->slicecount != 1 || !img->optimdata) return nullptr;
  // Points into the image's own slice list, so it is valid only as long as that list is.
  return &static_cast<const tplgslice*>(img->slices)[0].settings;
}

void XxAbout(int32_t n) {
  const tformatrows rows = FormatModuleRows(formatxx);
  if (n < 1 || n > rows.count) return;
  // n counts from 1 within this module's rows.
  const tformatrow& row = formatrows[rows.first + n - 1];
  const std::string title = std::string(row.name) + " (" + row.extensions + ")";
  xxmodule.sdk.aboutbox(title.c_str(), "Tobra format module", "Copyright the Tobra authors",
                        "All rights reserved.",
                        "Library: compiled in, Created: " __DATE__ " " __TIME__);
}

}  // namespace tobra
