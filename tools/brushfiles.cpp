/*
 * Fills the brush table from files and writes the editable brushes back to brush.def. At the start
 * init_brushes takes the definitions first and then the heads of the animated brushes, whose
 * frames LoadAnimatedFrames reads when one is picked and ReleaseAnimatedFrames drops again.
 * Photoshop files go through tabrreader, whose failed flag lets a group of fields be read and then
 * checked once, and AddSampledBrush appends each sample it could read whole. A brush's number is
 * its place in the table, so adding an editable brush ahead of the file brushes shifts their
 * numbers.
 */
#include "tools/brushfiles.h"

#include <algorithm>

#include "platform/core/little_endian.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "system/config_keys.h"
#include "system/resources.h"
#include "system/tob_sys.h"
#include "toolkit/filerequester.h"
#include "toolkit/menus.h"
#include "tools/pickers.h"

namespace tobra {

// AddCustomBrush sets it to 1 and a successful SaveBrushDefinitions sets it back to 0; a failed
// save leaves it as it was.
int32_t BrushesChanged = 0;

namespace {

constexpr const char* r_brushfiles_s1 = "Error writing brushes to file:;%s";
constexpr const char* r_brushfiles_s2 = "Error importing selected brush file.";
constexpr const char* r_brushfiles_s3 =
    "This version of Photoshop brushes format is not supported (%s).";
constexpr const char* r_brushfiles_s4 = "Successfully imported %s computed and %s sampled brushes.";
constexpr const char* r_brushfiles_s5 = "Open file...";
constexpr const char* r_brushfiles_s6 = "Photoshop brushes";

// A new brush's settings: what a brush.def line lacks is taken from here.
constexpr int32_t newbrushsize = 32, newbrushhardness = 128, newbrushdistortion = 0,
                  newbrushangle = 0, newbrushspacing = 3;
constexpr int32_t maxbrushspacing = 30, maxanimatedspacing = 32;
// Library files larger than these are not brush files.
constexpr int64_t maxbrushdef = 1 << 20, maxbrushfile = int64_t(256) << 20;
// Sampled and animated brush sides; a brush is at most a picture's side.
constexpr int32_t maxbrushside = 16000;
constexpr int32_t maxanimatedframes = 4096;
// The header takes bytes 16 to 99 of the file, so the first frame starts at byte 100.
constexpr size_t tbaheaderat = 16, tbaheadersize = 84;

// Values from a text file can be anything; the size limit also bounds the masks computed later.
// The new brush's distortion 0 becomes 1 here, and neither value squeezes the mask.
void LimitToEditorRanges(tbrush& b) {
  b.size = std::clamp(b.size, 1, brushmaxsize);
  b.hardness = std::clamp(b.hardness, 0, 255);
  b.distortion = std::clamp(b.distortion, 1, 100);
  b.angle = std::clamp(b.angle, 0, 359);
  b.spacing = std::clamp(b.spacing, 0, maxbrushspacing);
  b.shape = std::clamp(b.shape, brushshapecircle, brushshaperectangle);
}

// Reads big-endian fields of a Photoshop brush file; a read past the end
// sets failed and gives 0.
struct tabrreader {
  // A view only: the file's bytes must outlive the reader.
  std::string_view data;
  size_t at = 0;
  bool failed = false;
  // at never passes data.size(), as a failed read puts it exactly at the end, so the subtraction
  // cannot wrap round. A negative n counts as not present.
  bool Has(int64_t n) const { return n >= 0 && int64_t(data.size() - at) >= n; }
  // Takes at most 4 bytes, the highest first: 01 2C gives 300. After a failure the position is at
  // the end, so later reads fail too and failed stays set.
  uint32_t Read(int32_t bytes) {
    if (!Has(bytes)) {
      failed = true;
      at = data.size();
      return 0;
    }
    uint32_t v = 0;
    for (int32_t i = 0; i < bytes; ++i) v = v << 8 | uint8_t(data[at++]);
    return v;
  }
  void Skip(int64_t n) {
    if (!Has(n)) {
      failed = true;
      at = data.size();
    } else {
      at += size_t(n);
    }
  }
};

// The mask of a sampled brush: raw bytes or PackBits rows; a run that
// passes the mask's end is cut there, input that ends early fails, and so
// does any other packing (nothing of it could be shown).
bool ReadSampledMask(tabrreader& r, int32_t compression, int32_t width, int32_t height,
                     std::vector<uint8_t>& mask) {
  // ValidSides has passed by now, so total is between 1 and 256,000,000.
  const int64_t total = int64_t(width) * height;
  if (compression == 0) {
    if (!r.Has(total)) return false;
    mask.assign(size_t(total), 0);
    std::copy_n(r.data.begin() + std::ptrdiff_t(r.at), total, mask.begin());
    r.at += size_t(total);
    return true;
  }
  if (compression != 1) return false;
  // Each control byte makes at most 128 bytes: a mask larger than that of
  // the bytes left is not in the file (and is never allocated).
  r.Skip(int64_t(height) * 2);
  // The skipped two bytes per row are the packed row lengths. They are not needed, because the
  // loop decodes one run after another until the mask is full, without regard to row ends.
  if (r.failed || total > int64_t(r.data.size() - r.at) * 128) return false;
  mask.assign(size_t(total), 0);
  int64_t out = 0;
  while (out < total && !r.failed) {
    // The control byte is signed: 0 to 127 copies the next n + 1 bytes, -1 to -127 repeats the
    // next byte 1 - n times, and -128 does nothing. So 2 copies three bytes and FE, which is -2,
    // writes one byte three times.
    const int8_t n = int8_t(r.Read(1));
    if (r.failed) break;
    if (n >= 0) {
      const int64_t run = n + 1;
      if (!r.Has(run)) return false;
      const int64_t kept = std::min(run, total - out);
      std::copy_n(r.data.begin() + std::ptrdiff_t(r.at), kept, mask.begin() + out);
      // Moves over the whole run even when its end was cut, so the reader stands behind the packed
      // data for whatever follows.
      r.at += size_t(run);
      out += kept;
    } else if (n != -128) {
      const uint8_t v = uint8_t(r.Read(1));
      if (r.failed) break;
      const int64_t kept = std::min<int64_t>(1 - n, total - out);
      std::fill_n(mask.begin() + out, kept, v);
      out += kept;
    }
  }
  return !r.failed;
}

// Takes 64 bits because the sides are differences of two signed 32-bit bounds, which could
// overflow 32. Swapped or equal bounds give a side below 1 and are refused.
bool ValidSides(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= maxbrushside && height <= maxbrushside;
}

// Adds a sampled brush and reads its mask; false (nothing added) when its
// sides or data do not fit the file.
bool AddSampledBrush(tabrreader& r, int64_t width, int64_t height, int32_t compression,
                     int32_t spacing) {
  // Has to come before the sides are narrowed to 32 bits and before a mask is allocated from them.
  if (!ValidSides(width, height)) {
    debuglog("  Bad bounds: " + std::to_string(width) + " x " + std::to_string(height));
    return false;
  }
  tbrush b;
  b.fromfile = true;
  b.hasmask = true;
  b.width = int32_t(width), b.height = int32_t(height);
  b.spacing = spacing;
  if (!ReadSampledMask(r, compression, b.width, b.height, b.mask)) {
    debuglog("  Brush data cut short");
    return false;
  }
  // The brush goes to the end of the table, so the number in its name is its own number at that
  // moment. It is pushed only once its mask is complete.
  b.name = ("Brush " + IntToText(BrushCount() + 1)).substr(0, 15);
  BrushTable.push_back(std::move(b));
  return true;
}

}  // namespace

// Returns false for empty lines and comments and leaves brush untouched then. The line
// "Soft;40;200" gives size 40 and hardness 200, with the angle 0, spacing 3 and circle of a new
// brush.
bool ParseBrushLine(std::string_view line, tbrush& brush) {
  line = line.substr(0, 255);
  if (line.empty() || line.front() == ';') return false;
  brush = tbrush{};
  // A field the line lacks keeps the new brush's value.
  int32_t* numbers[] = {&brush.size,  &brush.hardness, &brush.distortion,
                        &brush.angle, &brush.spacing,  &brush.shape};
  brush.size = newbrushsize, brush.hardness = newbrushhardness;
  brush.distortion = newbrushdistortion, brush.angle = newbrushangle;
  brush.spacing = newbrushspacing, brush.shape = brushshapecircle;
  size_t semicolon = line.find(';');
  // A line without a semicolon is all name: find gives npos, and the minimum cuts the name at 15
  // bytes.
  brush.name = std::string(line.substr(0, std::min<size_t>(semicolon, 15)));
  for (int32_t* field : numbers) {
    if (semicolon == std::string_view::npos) break;
    // Drops the field before the semicolon, so line starts at the next number. For the last field
    // semicolon is npos and the rest of the line is taken; fields after the sixth are ignored.
    line.remove_prefix(semicolon + 1);
    semicolon = line.find(';');
    *field = TextToInt(line.substr(0, semicolon));
  }
  LimitToEditorRanges(brush);
  return true;
}

std::string BrushDefinitionsPath() { return Brushes + "/brush.def"; }

std::string BrushDefinitionsText() {
  std::string text =
      ";\r\n; Brush Information file for Tobra\r\n"
      "; Written by the brush picker: name;size;hardness;distortion;angle;spacing;shape\r\n;\r\n";
  for (const tbrush& b : BrushTable) {
    if (b.fromfile) continue;
    text += b.name;
    // The same order as the numbers array in ParseBrushLine; the two must change together or saved
    // brushes come back with mixed-up settings.
    for (int32_t v : {b.size, b.hardness, b.distortion, b.angle, b.spacing, b.shape})
      text += ";" + IntToText(v);
    text += "\r\n";
  }
  return text;
}

namespace {

// The brush a file's header describes, its frames counted against the
// file's whole size (only the header need be in data).
bool ParseAnimatedHeader(std::string_view data, int64_t filesize, tbrush& brush,
                         int64_t& framebytes) {
  // The whole header must be in data before any field is read. brush is assigned only after all
  // the checks, so a refused file leaves it unchanged.
  if (data.size() < tbaheaderat + tbaheadersize || filesize < int64_t(data.size())) return false;
  const char* h = data.data() + tbaheaderat;
  const int32_t width = LoadLE32Signed(h), height = LoadLE32Signed(h + 4);
  int32_t frames = LoadLE32Signed(h + 8);
  if (!ValidSides(width, height) || frames < 1 || frames > maxanimatedframes) return false;
  // Byte 83 of the header tells the pixel size: 32 means four bytes per pixel, any other value
  // one.
  const int64_t depth = uint8_t(h[83]) == 32 ? 4 : 1;
  framebytes = int64_t(width) * height * depth;
  // Frames that end early are left out; a file without one whole frame is
  // not a brush.
  const int64_t present = (filesize - int64_t(tbaheaderat + tbaheadersize)) / framebytes;
  // Example: 64 x 64 pixels of 4 bytes make frames of 16384 bytes. A file of 50000 bytes holds
  // (50000 - 100) / 16384 = 3 whole ones, so a header that claims 5 frames gives a brush of 3.
  // Valid sides keep framebytes above 0 for the division.
  if (present < 1) return false;
  frames = int32_t(std::min<int64_t>(frames, present));
  brush = tbrush{};
  brush.animated = brush.fromfile = true;
  brush.fullcolor = depth == 4;
  brush.width = width, brush.height = height;
  brush.framecount = frames;
  brush.spacing = std::clamp(LoadLE32Signed(h + 12), 0, maxanimatedspacing);
  brush.appearance = LoadLE32Signed(h + 16);
  // The length byte is at 20 and the text at 21. The limit of 62 ends it at byte 82, just before
  // the pixel size byte, whatever the length byte says.
  brush.name = std::string(data.substr(tbaheaderat + 21, std::min<size_t>(uint8_t(h[20]), 62)))
                   .substr(0, 15);
  brush.paintframe = brush.previewframe = 1;
  return true;
}

// The first frame the library keeps of an animated brush for its list and
// previews; a brush of larger frames shows none until it is picked.
constexpr int64_t maxkeptframe = int64_t(4) << 20;

}  // namespace

// data must be the whole file. Its size is passed as the file size, so framecount covers whole
// frames only and the loop cannot read past the end.
bool ParseAnimatedBrush(std::string_view data, tbrush& brush) {
  int64_t framebytes = 0;
  if (!ParseAnimatedHeader(data, int64_t(data.size()), brush, framebytes)) return false;
  const char* pixels = data.data() + tbaheaderat + tbaheadersize;
  for (int32_t f = 0; f < brush.framecount; ++f)
    brush.frames.emplace_back(pixels + f * framebytes, pixels + (f + 1) * framebytes);
  // A copy, so that the list and previews still have a picture after the frames are released.
  brush.mask = brush.frames.front();
  brush.hasmask = true;
  return true;
}

bool ReadAnimatedBrushHead(const std::string& path, tbrush& brush) {
  std::string data;
  int64_t size = 0, framebytes = 0;
  // Reads the header and at most 4 MiB after it, while size is used as the full file size, so the
  // frames can be counted without reading them.
  if (!ReadFilePrefix(path, int64_t(tbaheaderat + tbaheadersize) + maxkeptframe, data, size) ||
      size > maxbrushfile || !ParseAnimatedHeader(data, size, brush, framebytes))
    return false;
  brush.file = path;
  const std::string_view first = std::string_view(data).substr(tbaheaderat + tbaheadersize);
  // A full-colour frame of 1024 x 1024 is exactly 4 MiB and is still kept. For a larger one the
  // mask stays empty and hasmask false, though the sides and frame count are known.
  if (framebytes <= int64_t(first.size())) {
    brush.mask.assign(first.begin(), first.begin() + std::ptrdiff_t(framebytes));
    brush.hasmask = true;
  }
  return true;
}

bool LoadAnimatedFrames(int32_t n) {
  tbrush* b = BrushAt(n);
  if (b == nullptr || !b->animated) return false;
  // Nothing to read: the brush has no file to go back to, or all its frames are here already.
  if (b->file.empty() || int32_t(b->frames.size()) == b->framecount) return true;
  std::string data;
  int64_t size = 0;
  tbrush whole;
  // The file may have changed since the start: only the same brush is taken.
  if (!ReadFilePrefix(b->file, maxbrushfile, data, size) || size > maxbrushfile ||
      !ParseAnimatedBrush(data, whole) || whole.width != b->width || whole.height != b->height ||
      whole.fullcolor != b->fullcolor) {
    debuglog("Animated brush " + b->file + " cannot be read again");
    return false;
  }
  // Reached only when the whole file was read and matches, so a failure leaves the brush as it
  // was. The number of frames may differ from before, which is why both frame positions are
  // clamped below.
  b->framecount = whole.framecount;
  b->frames = std::move(whole.frames);
  b->mask = b->frames.front();
  b->hasmask = true;
  b->paintframe = std::clamp(b->paintframe, 1, b->framecount);
  b->previewframe = std::clamp(b->previewframe, 1, b->framecount);
  return true;
}

void ReleaseAnimatedFrames(int32_t keep) {
  for (int32_t n = 1; n <= BrushCount(); ++n) {
    tbrush& b = BrushTable[size_t(n - 1)];
    // A brush without a file is passed over because its frames could not be read again.
    if (n == keep || n == ActiveBrush || !b.animated || b.file.empty() || b.frames.empty())
      continue;
    // Swapping with an empty vector gives the memory back, where clear would keep the capacity.
    std::vector<std::vector<uint8_t>>().swap(b.frames);
    // Returns the brush to the state ReadAnimatedBrushHead left it in: a first frame above the
    // limit is not kept either.
    if (int64_t(b.mask.size()) > maxkeptframe) {
      std::vector<uint8_t>().swap(b.mask);
      b.hasmask = false;
    }
  }
}

void init_brushes() {
  debuglog("LoadingBrushes...");
  ShowStartupStatus("Brushes...");
  BrushTable.clear();
  const std::string path = BrushDefinitionsPath();
  debuglog(" Open " + path);
  std::string text;
  int64_t size = 0;
  // Without a brush folder or a readable brush.def the table stays empty, and the animated brushes
  // are not looked for.
  if (!Brushes.empty() && ReadFilePrefix(path, maxbrushdef, text, size)) {
    for (const std::string& line : TextLines(text)) {
      tbrush b;
      if (!ParseBrushLine(line, b)) continue;
      debuglog("  " + b.name);
      // Masks are made when a brush is first picked (SetActiveBrush):
      // making them all held up the start.
      BrushTable.push_back(std::move(b));
    }
    debuglog("LoadingAnimatedBrushes...");
    ShowStartupStatus("Animated brushes...");
    for (const std::string& file : ScanFolderFiles(Brushes, "*.tba")) {
      const std::string file_path = Brushes + "/" + file;
      debuglog(" " + file_path);
      // The header and a small first frame only: the frames are read when
      // the brush is picked.
      tbrush b;
      if (!ReadAnimatedBrushHead(file_path, b)) {
        debuglog("  Skipped: not a whole animated brush");
        continue;
      }
      BrushTable.push_back(std::move(b));
    }
  }
  // The remembered number may be out of range by now: 12 with 8 brushes left becomes 8. With an
  // empty table it is 0, for which SetActiveBrush does nothing.
  ActiveBrush = BrushTable.empty() ? 0 : std::clamp(ActiveBrush, 1, BrushCount());
  SetActiveBrush(ActiveBrush);
  // Comes after SetActiveBrush, which computes the mask that the cursor is drawn from.
  BuildBrushCursor();
}

bool SaveBrushDefinitions() {
  const std::string path = BrushDefinitionsPath();
  if (Brushes.empty() || !WriteFileReplacing(path, BrushDefinitionsText())) {
    message("#" + FormatMsg1(r_brushfiles_s1, path));
    return false;
  }
  BrushesChanged = 0;
  return true;
}

void AddCustomBrush() {
  // Finds the place behind the last editable brush. With 5 editable and 3 animated brushes the new
  // one becomes number 6 and the animated ones move from 6..8 to 7..9.
  size_t place = 0;
  for (size_t i = 0; i < BrushTable.size(); ++i)
    if (!BrushTable[i].fromfile) place = i + 1;
  tbrush b;
  b.name = ("Custom " + IntToText(BrushCount() + 1)).substr(0, 15);
  b.size = newbrushsize, b.hardness = newbrushhardness, b.distortion = newbrushdistortion;
  b.angle = newbrushangle, b.spacing = newbrushspacing, b.shape = brushshapecircle;
  BrushTable.insert(BrushTable.begin() + std::ptrdiff_t(place), std::move(b));
  // The insertion has moved the brushes behind it, so ActiveBrush may name the wrong one until
  // this call sets it.
  SetActiveBrush(int32_t(place) + 1);
  BrushesChanged = 1;
  if (brushwindowsredrawhook != nullptr) brushwindowsredrawhook();
}

// Versions 1 and 2 hold a counted list of entries, version 6 a section of samples. Brushes are
// added as they are read, so those before a damaged entry stay in the table and are counted in
// sampled.
void ImportPhotoshopBrushData(std::string_view data, const std::string& path, int32_t& computed,
                              int32_t& sampled) {
  computed = sampled = 0;
  tabrreader r{data};
  // The second number is the entry count in versions 1 and 2 but the subversion in version 6.
  const int32_t version = int32_t(r.Read(2)), count = int32_t(r.Read(2));
  if (r.failed) {
    message(std::string("#") + r_brushfiles_s2);
    return;
  }
  debuglog("ABR Import");
  debuglog(" File: " + path);
  debuglog(" Version: " + IntToText(version));
  if (version != 6) debuglog(" Brushes: " + IntToText(count));
  if (version != 1 && version != 2 && version != 6) {
    message("#" + FormatMsg1(r_brushfiles_s3, IntToText(version)));
    return;
  }
  auto finish = [&] {
    message("!" + FormatMsg2(r_brushfiles_s4, IntToText(computed), IntToText(sampled)));
  };
  if (version != 6) {
    for (int32_t entry = 1; entry <= count; ++entry) {
      const size_t p = r.at;
      const int32_t type = int32_t(r.Read(2));
      const uint32_t size = r.Read(4);
      if (r.failed) {
        message(std::string("#") + r_brushfiles_s2);
        return;
      }
      debuglog("  Brush: " + IntToText(entry));
      debuglog("  Type: " + IntToText(type));
      if (type == 1) {
        if (version == 1) {
          r.Skip(14);
        } else {
          r.Read(4);
          const int32_t spacing = int32_t(r.Read(2)), diameter = int32_t(r.Read(2));
          const int32_t roundness = int32_t(r.Read(2)), angle = int32_t(r.Read(2));
          const int32_t hardness = int32_t(r.Read(2));
          debuglog("  Computed brush");
          debuglog("   Angle: " + IntToText(angle));
          debuglog("   Hardness: " + IntToText(hardness));
          debuglog("   Diameter: " + IntToText(diameter));
          debuglog("   Roundness: " + IntToText(roundness));
          debuglog("   Spacing: " + IntToText(spacing));
          // Goes back to the entry's start and over its 6 bytes of type and size plus the stated
          // size, so the next entry is found however many fields were read above. A size of 14
          // puts it 20 bytes after p.
          r.at = p;
          r.Skip(6 + int64_t(size));
        }
      } else if (type == 2) {
        r.Read(4);
        const int32_t spacing = int32_t(r.Read(2));
        if (version == 1) {
          r.Read(1);
        } else {
          const int64_t namelength = r.Read(4);
          // The length counts two-byte characters, and the one byte more is the single byte that
          // version 1 has in this place: a length of 5 skips 11 bytes.
          r.Skip(2 * namelength + 1);
        }
        r.Skip(8);  // the 16-bit bounds
        // The bounds are signed 32-bit values kept in 64 bits, so the differences below cannot
        // overflow.
        const int64_t top = int32_t(r.Read(4)), left = int32_t(r.Read(4));
        const int64_t bottom = int32_t(r.Read(4)), right = int32_t(r.Read(4));
        r.Read(2);  // depth: every sample is one byte
        const int32_t compression = int32_t(r.Read(1));
        if (r.failed) break;
        debuglog("  Compression: " + IntToText(compression));
        debuglog("  Width: " + std::to_string(right - left));
        debuglog("  Height: " + std::to_string(bottom - top));
        debuglog("  Spacing: " + IntToText(spacing));
        if (!AddSampledBrush(r, right - left, bottom - top, compression,
                             std::clamp(spacing, 0, maxbrushspacing))) {
          message(std::string("#") + r_brushfiles_s2);
          return;
        }
        ++sampled;
      }
      // Other kinds hold nothing this program reads: the next entry header
      // follows at the current position.
      if (r.failed) {
        message(std::string("#") + r_brushfiles_s2);
        return;
      }
    }
  } else {
    const int32_t subversion = count;
    r.Skip(8);
    const int64_t length = r.Read(4);
    // The section's data starts at byte 16 (4 of version, 8 skipped, 4 of length) and so ends at
    // length + 16. The loop goes on while more than 5 bytes of it are left and the file has not
    // ended.
    while (!r.failed && int64_t(r.at) < length + 11 && r.at < data.size()) {
      const int64_t n = r.Read(4);
      // Samples are filled up to a multiple of four bytes: a length of 10 has 2 bytes of padding.
      const int64_t padding = (n + 3) / 4 * 4 - n;
      if (!r.Has(37)) break;
      debuglog("  Key: " + std::string(data.substr(r.at, 37)));
      r.Skip(37);
      // The distance from the key to the bounds depends on the subversion. With any other the
      // bounds cannot be found, so reading stops and the brushes so far are reported.
      if (subversion == 1) r.Skip(10);
      else if (subversion == 2) r.Skip(264);
      else break;
      const int64_t top = int32_t(r.Read(4)), left = int32_t(r.Read(4));
      const int64_t bottom = int32_t(r.Read(4)), right = int32_t(r.Read(4));
      const int32_t depth = int32_t(r.Read(2)), compression = int32_t(r.Read(1));
      if (r.failed) break;
      debuglog("   Width: " + std::to_string(right - left));
      debuglog("   Height: " + std::to_string(bottom - top));
      debuglog("   Depth: " + IntToText(depth));
      debuglog("   Compression: " + IntToText(compression));
      // These sample sections hold no spacing: a new brush's.
      if (!AddSampledBrush(r, right - left, bottom - top, compression, newbrushspacing)) break;
      ++sampled;
      // Counts from the end of the mask, where ReadSampledMask left the reader; subversion 2 has 8
      // more bytes there before the padding.
      r.Skip(subversion == 1 ? padding : 8 + padding);
    }
  }
  finish();
}

// Returns true when at least one sampled brush was added, even if the import then stopped at a
// damaged entry. The windows are redrawn in either case, and the picked brush does not change.
bool ImportPhotoshopBrushFile(const std::string& path) {
  std::string data;
  int64_t size = 0;
  if (!ReadFilePrefix(path, maxbrushfile, data, size)) {
    message(std::string("#") + r_brushfiles_s2);
    return false;
  }
  int32_t computed = 0, sampled = 0;
  ImportPhotoshopBrushData(data, path, computed, sampled);
  if (brushwindowsredrawhook != nullptr) brushwindowsredrawhook();
  return sampled > 0;
}

void ImportPhotoshopBrushes() {
  CloseBrushPicker();
  filemanagerfilterindex = 1;
  NewMenu();
  AddMenuItem(std::string("*.abr\t(") + r_brushfiles_s6, 0);
  filemanagerfilters = CurrentMenu();
  // Cleared first, so that a name still empty after the file window means nothing was chosen.
  filemanagername.clear();
  FileManager(r_brushfiles_s5, 0, 1);
  // Freed before the test below, so the filter menu is released whether or not a file was chosen.
  FreeMenu(filemanagerfilters);
  if (filemanagername.empty()) return;
  ImportPhotoshopBrushFile(currentdirectory + "/" + filemanagername);
}

}  // namespace tobra
