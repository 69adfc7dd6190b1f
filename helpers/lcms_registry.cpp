// The colour engine's profile registry, its folder scan and the transform
// cache (declared in lcms_adapter.h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "helpers/lcms_adapter.h"
#include "helpers/lcms_registry.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"

namespace tobra {

// Profiles go by a 1-based index into cmsprofiles while closed and by their raw handle once
// opened. BuildRegistry fills the list with closed entries, OpenProfile opens one on first use and
// counts uses, and CloseProfile closes it at none. NewTransform traces both handles back to their
// entries and stores those indices with the transform, so a kept transform can still be matched
// after its profiles were closed and reopened. The stored indices are positions in cmsprofiles, so
// that list is sorted only while the transform cache is empty, and FreeRegistry clears both
// together. Nothing here takes a lock.
std::vector<tprofile> cmsprofiles;
// Positions shift when a transform is erased, so callers hold the transform pointer and
// CloseTransform searches for it.
std::vector<ttransform> cmstransforms;
std::vector<std::string> profilesystemfolders;

namespace {

// cmsInfoDescription, cmsInfoManufacturer, cmsInfoModel.
constexpr uint32_t infodescription = 0, infomanufacturer = 1, infomodel = 2;
// Subfolders below a shared colour folder taken at most this deep.
constexpr int maxfolderdepth = 4;

std::string Info(void* profile, uint32_t what) {
  if (!profile || !lcms.GetProfileInfoASCII) return std::string();
  char text[256] = {0};
  // Passing 255 of the 256 bytes leaves the last one zero, so the loop below finds an end even
  // when the text fills the buffer.
  lcms.GetProfileInfoASCII(profile, what, "en", "US", text, sizeof text - 1);
  std::string out;
  for (const char* c = text; *c && out.size() < 255; ++c) {
    const unsigned char b = static_cast<unsigned char>(*c);
    // Line breaks become spaces so that words on separate lines stay apart; other control bytes
    // vanish. Bytes from 0x80 up pass unchanged.
    if (b == '\n' || b == '\r') out += ' ';
    else if (b >= 0x20 && b != 0x7f) out += char(b);
  }
  return out;
}

// A regular file, never through a link, of at most maxprofilebytes; empty
// when it is none of these or cannot be read whole.
std::vector<uint8_t> ReadProfileFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  // O_NOFOLLOW makes the open fail when the last path component is a link. O_NONBLOCK keeps a FIFO
  // from stalling the scan before the type check below can turn it away.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat st {};
  // The check is made on the open descriptor, so type and size belong to the file being read even
  // if the path was replaced since the folder was listed.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      st.st_size <= maxprofilebytes) {
    bytes.resize(size_t(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    // A file that shrank or failed midway gives no bytes at all, so a truncated profile is never
    // handed on.
    if (done != bytes.size()) bytes.clear();
  }
  close(fd);
  return bytes;
}

void* OpenFromBytes(const std::vector<uint8_t>& bytes) {
  // An empty vector is how ReadProfileFile reports failure. The upper limit of 33554432 bytes also
  // keeps the cast to 32 bits exact.
  if (bytes.empty() || int64_t(bytes.size()) > maxprofilebytes) return nullptr;
  // Little CMS copies a memory block it opens for reading, so callers may pass a temporary vector
  // that dies while the handle lives on.
  return lcms.OpenProfileFromMem(bytes.data(), uint32_t(bytes.size()));
}

bool ProfilePattern(const std::string& name) {
  return MatchFilePattern(name, "*.icm") || MatchFilePattern(name, "*.icc") ||
         MatchFilePattern(name, "*.cc") || MatchFilePattern(name, "*.pf");
}

std::string Hex8(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// Opens the profile just long enough to read its names, space and class. The entry keeps the path
// and a nil handle, so a large collection holds nothing open; OpenProfile reads the file again
// when it is needed.
void RegisterFile(const std::string& path) {
  void* p = OpenFromBytes(ReadProfileFile(path));
  if (!p) {
    debuglog(" Failed to open...");
    return;
  }
  tprofile e;
  e.productname = ProfileProductName(p);
  e.description = ProfileDescription(p);
  e.path = path;
  e.space = lcms.GetColorSpace(p);
  e.deviceclass = lcms.GetDeviceClass(p);
  // Closed before the duplicate check, so both ways out below leave no handle behind.
  lcms.CloseProfile(p);
  // Both names must match for a duplicate, and the entry registered first wins. The order in which
  // BuildRegistry scans folders therefore decides which copy is kept.
  for (const tprofile& r : cmsprofiles)
    if (r.productname == e.productname && r.description == e.description) {
      debuglog("  Duplicate profile " + e.description);
      return;
    }
  debuglog("  Color profile " + e.description + ", space: " + Hex8(e.space));
  cmsprofiles.push_back(std::move(e));
}

// One folder's profile files in name order, then (while depth allows) its
// subfolders. Links are never followed, and a folder or file met before
// (the same device and inode) is not taken again.
void ScanFolder(const std::string& folder, int depth, std::set<std::pair<dev_t, ino_t>>& seen) {
  struct stat st {};
  if (folder.empty() || lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  if (!seen.insert({st.st_dev, st.st_ino}).second) return;
  debuglog("Searching path " + folder);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> files, folders;
  while (const dirent* d = readdir(dir)) {
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat est {};
    // lstat describes a link itself, not its target, so links pass neither test below and are
    // dropped.
    if (lstat(path.c_str(), &est) != 0) continue;
    if (S_ISDIR(est.st_mode)) folders.push_back(path);
    else if (S_ISREG(est.st_mode) && ProfilePattern(name)) files.push_back(path);
  }
  closedir(dir);
  // readdir promises no order. Sorting makes the surviving copy of a duplicate the same on each
  // run over the same files.
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const std::string& f : files) {
    struct stat fst {};
    // Catches hard links: a second name for the same inode is skipped without being opened. A file
    // that vanished since the listing is skipped too.
    if (lstat(f.c_str(), &fst) != 0 || !seen.insert({fst.st_dev, fst.st_ino}).second) continue;
    RegisterFile(f);
  }
  // Depth 0 takes just the folder itself; a start at 4 reaches four levels below it.
  if (depth > 0)
    for (const std::string& f : folders) ScanFolder(f, depth - 1, seen);
}

// Works on ASCII alone, independent of the locale, so accented letters in UTF-8 must match byte
// for byte.
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

}  // namespace

std::vector<std::string> DefaultProfileFolders() {
  std::vector<std::string> folders = {GetLocalAppDataFolder("icc")};
  const std::string home = GetHomeFolder();
  if (!home.empty()) folders.push_back(home + "/.color/icc");
  folders.push_back("/usr/local/share/color/icc");
  folders.push_back("/usr/share/color/icc");
  return folders;
}

std::string ProfileDescription(void* profile) { return Info(profile, infodescription); }

std::string ProfileProductName(void* profile) {
  // The model and its maker, as the device tags give them; the description
  // where the profile names neither.
  const std::string maker = Info(profile, infomanufacturer), model = Info(profile, infomodel);
  if (maker.empty() && model.empty()) return Info(profile, infodescription);
  // The maker is left out when the first eight characters agree: model "ABCDEFGH 20" with maker
  // "ABCDEFGH Inc" gives the model alone, while "X1" with "ABC" gives "X1 - ABC". A model above 30
  // characters also stands alone.
  if (maker.empty() || model.compare(0, 8, maker, 0, 8) == 0 || model.size() > 30) return model;
  return (model + " - " + maker).substr(0, 255);
}

// Needs the library loaded, since each file found is opened through it. Handles and transforms
// given out earlier are invalid afterwards.
void BuildRegistry(const std::string& firstfolder, const std::string& secondfolder) {
  FreeRegistry();
  tprofile lab;
  lab.productname = lab.description = builtinlabname;
  lab.space = iccsiglab;
  lab.deviceclass = builtinlabclass;
  cmsprofiles.push_back(lab);
  std::set<std::pair<dev_t, ino_t>> seen;
  ScanFolder(firstfolder, 0, seen);
  // The scan above runs at depth 0 and enters no subfolder, so this one is named explicitly.
  ScanFolder(firstfolder + "/ICM", 0, seen);
  if (secondfolder != firstfolder && !secondfolder.empty()) {
    ScanFolder(secondfolder, 0, seen);
    ScanFolder(secondfolder + "/ICM", 0, seen);
  }
  const std::vector<std::string> shared =
      profilesystemfolders.empty() ? DefaultProfileFolders() : profilesystemfolders;
  for (const std::string& f : shared) ScanFolder(f, maxfolderdepth, seen);
  debuglog("Found " + IntToText(int32_t(cmsprofiles.size())) + " color profiles");
  // Class 2 sorts below signatures made of ASCII letters, such as 0x6D6E7472, which puts the
  // built-in Lab entry ahead of them at index 1. Sorting moves entries, so it must come before any
  // index is handed out or stored in a transform.
  std::stable_sort(cmsprofiles.begin(), cmsprofiles.end(),
                   [](const tprofile& a, const tprofile& b) {
                     if (a.deviceclass != b.deviceclass)
                       return int32_t(a.deviceclass) < int32_t(b.deviceclass);
                     return a.description < b.description;
                   });
}

// Releases everything whatever its use count, including transforms kept at no uses. The checks on
// the library entries let it run while the library is not loaded.
void FreeRegistry() {
  for (ttransform& t : cmstransforms)
    if (t.transform && lcms.DeleteTransform) lcms.DeleteTransform(t.transform);
  cmstransforms.clear();
  for (tprofile& e : cmsprofiles)
    if (e.handle && lcms.CloseProfile) lcms.CloseProfile(e.handle);
  cmsprofiles.clear();
}

int32_t ProfileCount() { return int32_t(cmsprofiles.size()); }

// The pointer goes into the vector, so it holds only until the next registration or rebuild.
const tprofile* ProfileEntry(int32_t index) {
  return index >= 1 && index <= ProfileCount() ? &cmsprofiles[size_t(index - 1)] : nullptr;
}

int32_t SearchProfile(std::string_view name) {
  int32_t found = 0;
  for (size_t i = 0; i < cmsprofiles.size() && !found; ++i)
    if (EqualIgnoringCase(cmsprofiles[i].description, name)) found = int32_t(i + 1);
  debuglog("SearchProfile \"" + std::string(name) + "\", found " + IntToText(found));
  return found;
}

// Each non-nil result must be matched by one CloseProfile; repeated opens share a handle.
void* OpenProfile(int32_t index) {
  if (index < 1 || index > ProfileCount() || !lcms.module) return nullptr;
  tprofile& e = cmsprofiles[size_t(index - 1)];
  if (!e.handle) {
    if (e.deviceclass == builtinlabclass) {
      debuglog("CreateInternalLabProfile()");
      // A nil white point means D50 to Little CMS.
      e.handle = lcms.CreateLab2Profile(nullptr);
    } else if (e.embedded) {
      debuglog("OpenProfileMem " + IntToText(int32_t(e.data.size())) + " bytes");
      e.handle = OpenFromBytes(e.data);
    } else {
      debuglog("OpenProfile " + e.path);
      e.handle = OpenFromBytes(ReadProfileFile(e.path));
    }
  }
  // A failed open leaves the count alone and the handle nil, so the next call tries again.
  if (!e.handle) return nullptr;
  ++e.usecount;
  return e.handle;
}

void CloseProfile(void*& profile) {
  if (!profile) return;
  const int32_t k = ProfileIndexByHandle(profile);
  if (k) {
    tprofile& e = cmsprofiles[size_t(k - 1)];
    if (e.usecount > 0) --e.usecount;
    if (e.usecount == 0) {
      debuglog("Closing profile (not used anymore): " + e.productname);
      if (lcms.CloseProfile) lcms.CloseProfile(e.handle);
      // Cleared so that a later profile given the same address is not mistaken for this entry.
      e.handle = nullptr;
    }
  } else {
    debuglog("Closing profile (not found, probably custom)");
    if (lcms.CloseProfile) lcms.CloseProfile(profile);
  }
  profile = nullptr;
}

int32_t ProfileIndexByHandle(void* profile) {
  // Closed entries have a nil handle, so without this test nil would match the first of them.
  if (!profile) return 0;
  for (size_t i = 0; i < cmsprofiles.size(); ++i)
    if (cmsprofiles[i].handle == profile) return int32_t(i + 1);
  return 0;
}

std::string ProfileNameByHandle(void* profile) {
  const int32_t k = ProfileIndexByHandle(profile);
  return k ? cmsprofiles[size_t(k - 1)].description : std::string();
}

namespace {

// A registered profile is known by its entry, which outlives its handle;
// another by its handle.
bool SameProfile(int32_t index, void* handle, int32_t tindex, void* thandle) {
  // Entry 3 opened at one address, closed and reopened at another still matches through index 3.
  // An unregistered profile matches only a transform that also has index 0 and the same handle.
  return index ? tindex == index : tindex == 0 && thandle == handle;
}

}  // namespace

void* NewTransform(void* input, uint32_t inputformat, void* output, uint32_t outputformat,
                   int32_t intent, uint32_t flags) {
  if (!lcms.CreateTransform) return nullptr;
  const int32_t inputindex = ProfileIndexByHandle(input);
  const int32_t outputindex = ProfileIndexByHandle(output);
  size_t found = 0;
  for (size_t i = 0; i < cmstransforms.size() && !found; ++i) {
    const ttransform& t = cmstransforms[i];
    // Flags are compared as the caller gave them: requests with 0 and with 0x400 are both built
    // with 0x400, yet take two cache entries.
    if (!t.proofing && SameProfile(inputindex, input, t.inputindex, t.input) &&
        SameProfile(outputindex, output, t.outputindex, t.output) && t.inputformat == inputformat &&
        t.outputformat == outputformat && t.intent == intent && t.flags == flags)
      found = i + 1;
  }
  debuglog("NewTransform(), found " + IntToText(int32_t(found)));
  if (found) {
    debuglog(" Reusing transform " + IntToText(int32_t(found)));
    ttransform& t = cmstransforms[found - 1];
    // A kept transform had its handles cleared, so the current ones are stored again.
    t.input = input, t.output = output;
    ++t.usecount;
    return t.transform;
  }
  debuglog("CreateTransform()");
  void* made = lcms.CreateTransform(input, inputformat, output, outputformat, uint32_t(intent),
                                    flags | lcmsflaghighres);
  // The log names no address: it is shown to whoever reads the log.
  debuglog(made ? " Obtained a transform" : " No transform obtained");
  // A failure is not kept: the next request tries again.
  if (!made) return nullptr;
  ttransform t;
  t.input = input, t.output = output, t.inputformat = inputformat, t.outputformat = outputformat;
  t.intent = intent, t.flags = flags, t.transform = made, t.usecount = 1;
  t.inputindex = inputindex, t.outputindex = outputindex;
  cmstransforms.push_back(t);
  debuglog(" Added transform " + IntToText(int32_t(cmstransforms.size())) +
           ", intent: " + IntToText(intent) + ", flags: " + IntToText(int32_t(flags)));
  return made;
}

// Matches by handles, not entries, and passes the flags on without adding high-resolution
// precalculation. Such transforms are deleted at their last use, never kept.
void* NewProofTransform(void* input, uint32_t inputformat, void* output, uint32_t outputformat,
                        void* proofing, int32_t intent, int32_t proofintent, uint32_t flags) {
  if (!lcms.CreateProofingTransform) return nullptr;
  for (ttransform& t : cmstransforms)
    if (t.proofing && t.input == input && t.output == output && t.proof == proofing &&
        t.inputformat == inputformat && t.outputformat == outputformat && t.intent == intent &&
        t.proofintent == proofintent && t.flags == flags) {
      ++t.usecount;
      return t.transform;
    }
  void* made = lcms.CreateProofingTransform(input, inputformat, output, outputformat, proofing,
                                            uint32_t(intent), uint32_t(proofintent), flags);
  if (!made) return nullptr;
  ttransform t;
  t.proofing = true;
  t.input = input, t.output = output, t.proof = proofing;
  t.inputformat = inputformat, t.outputformat = outputformat;
  t.intent = intent, t.proofintent = proofintent, t.flags = flags;
  t.transform = made, t.usecount = 1;
  cmstransforms.push_back(t);
  return made;
}

void CloseTransform(void*& transform) {
  if (!transform) return;
  for (size_t i = 0; i < cmstransforms.size(); ++i) {
    ttransform& t = cmstransforms[i];
    if (t.transform != transform) continue;
    if (--t.usecount > 0) break;
    // Brings the count back to zero if a transform already at no uses is closed again.
    t.usecount = 0;
    if (!t.proofing && t.inputindex && t.outputindex) {
      // Kept for the next equal request; the oldest kept one goes when
      // there are too many.
      debuglog("Keeping transform " + IntToText(int32_t(i + 1)) + ", not used anymore");
      // The profiles may be closed before the next request and their addresses reused; from here
      // the indices alone identify the transform.
      t.input = t.output = nullptr;
      size_t kept = 0, oldest = cmstransforms.size();
      for (size_t k = 0; k < cmstransforms.size(); ++k)
        if (cmstransforms[k].usecount == 0) {
          ++kept;
          if (oldest == cmstransforms.size()) oldest = k;
        }
      // With eight already kept, this one makes nine, and the unused transform lowest in the list
      // goes. New ones are appended and reuse moves nothing, so lowest means created first, not
      // idle longest; it can be the one just released.
      if (kept <= maxkepttransforms) break;
      i = oldest;
    }
    debuglog("Closing transform " + IntToText(int32_t(i + 1)) + ", not used anymore");
    if (lcms.DeleteTransform) lcms.DeleteTransform(cmstransforms[i].transform);
    // This ends the life of the reference t and shifts later positions, so the loop must stop
    // here.
    cmstransforms.erase(cmstransforms.begin() + std::ptrdiff_t(i));
    break;
  }
  transform = nullptr;
}

bool EmbeddedProfileRegister(const std::string& name, const void* data, int64_t size,
                             uint32_t space, uint32_t deviceclass) {
  // The name is checked before the bytes, so a known description returns true even with no data.
  for (const tprofile& e : cmsprofiles)
    if (e.description == name) return true;
  if (!data || size <= 0 || size > maxprofilebytes) return false;
  debuglog("EmbeddedProfileRegister: " + name);
  tprofile e;
  e.productname = e.description = name.substr(0, 255);
  e.embedded = true;
  // The image that brought the bytes frees them; the entry outlives it.
  const auto* bytes = static_cast<const uint8_t*>(data);
  e.data.assign(bytes, bytes + size);
  e.space = space;
  e.deviceclass = deviceclass;
  // Added at the end, without sorting, so indices already held by callers and cached transforms
  // stay right. The bytes are first parsed in OpenProfile, so true does not mean they form a valid
  // profile.
  cmsprofiles.push_back(std::move(e));
  return true;
}

}  // namespace tobra
