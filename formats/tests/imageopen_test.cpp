// Opening and saving through the format modules as the program does it:
// round trips through every module that writes, saves that cannot complete,
// the size limit, frame sequences, revert and the colour-profile policy.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <zlib.h>
#include <dlfcn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "system/config_keys.h"
#include "system/resources.h"
#include "system/tob_sys.h"
#include "formats/formats.h"
#include "formats/tests/format_support.h"
#include "platform/core/os_log.h"
#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/os_startup.h"
#include "platform/screen/os_events.h"
#include "plugins/colourpolicy.h"
#include "plugins/host.h"
#include "plugins/imageopen.h"
#include "plugins/imagesave.h"
#include "plugins/moduleoptions.h"
#include "plugins/registry.h"
#include "plugins/tests/host_support.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/filerequester.h"
#include "cmake/test_files.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;

const char* const sizemessage = "Image size is limited to 16000x16000 pixels.";

class ImageOpenTest : public testing::PluginHostFixture {
 protected:
  void SetUp() override {
    PluginHostFixture::SetUp();
    FormatsInit();
    add_static();
    ModuleOptionsInit(message);
    messagecount = 0;
    AutodetectAnimations = 1;
    ColorManagement = 0;
    UnsupportedWarning = 0;
    unattendedsave = 1;  // the modules' own option values, no dialog
    for (int32_t i = 0; i < recentfilecount; ++i) recentfiles[i] = recentpaths[i] = "";
  }
  void TearDown() override {
    ModuleOptionsInit(nullptr);
    unattendedsave = 0;
    messagecount = 0;
    framesequencequeryhook = [](const std::string&) { return 0; };
    PluginHostFixture::TearDown();
  }
  std::string Path(const std::string& file) { return folder + "/" + file; }
  // A silent open: the slot when it is in use afterwards, else 0.
  int32_t Open(const std::string& path, int32_t interactive = 0) {
    SplitFileName(path, currentdirectory, filemanagername);
    const int32_t slot = ImageOpen(0, interactive, 0, 0);
    return slot && images[slot].inuse ? slot : 0;
  }
  int32_t Save(int32_t image, const std::string& path) {
    SplitFileName(path, currentdirectory, filemanagername);
    return image_save_nrm(image, 0, 1);
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= messagecount; ++i) out.push_back(messagequeue[i].text);
    return out;
  }
  // An 8-bit RGB image of noise; t: every pixel's transparency, -1 noise.
  int32_t Noise(int32_t w, int32_t h, int32_t t, uint32_t seed) {
    const int32_t id = CreateImage(w, h, "noise", 72.0f, 3, colormodergb);
    if (!id) return 0;
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int32_t y = 0; y < h; ++y) {
      for (uint8_t& b : row) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
      if (t >= 0)
        for (int32_t x = 0; x < w; ++x) row[size_t(x) * 4 + 3] = uint8_t(t);
      LayerPixelRowPut(id, 1, 0, y, w - 1, row.data());
    }
    images[id].modified = 1;
    return id;
  }
  std::vector<uint8_t> Pixels(int32_t image, int32_t layer) {
    const tlayer& l = Layer(images[image], layer);
    const int64_t row = int64_t(l.width) * images[image].pixelsize;
    std::vector<uint8_t> out(size_t(row * l.height));
    for (int32_t y = 0; y < l.height; ++y)
      MemoryRead(l.pixels, y * row, &out[size_t(y * row)], row);
    return out;
  }
  int32_t Files() {
    return int32_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }
  // Little CMS's own sRGB profile, as a file would carry it; empty when the
  // library is not there.
  static std::vector<uint8_t> LcmsSrgbBytes() {
    void* library = dlopen("liblcms2.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library) return {};
    const auto create =
        reinterpret_cast<cmsHPROFILE (*)()>(dlsym(library, "cmsCreate_sRGBProfile"));
    const auto save = reinterpret_cast<cmsBool (*)(cmsHPROFILE, void*, cmsUInt32Number*)>(
        dlsym(library, "cmsSaveProfileToMem"));
    const auto close =
        reinterpret_cast<cmsBool (*)(cmsHPROFILE)>(dlsym(library, "cmsCloseProfile"));
    std::vector<uint8_t> icc;
    if (create && save && close)
      if (cmsHPROFILE srgb = create()) {
        cmsUInt32Number size = 0;
        if (save(srgb, nullptr, &size)) {
          icc.resize(size);
          if (!save(srgb, icc.data(), &size)) icc.clear();
        }
        close(srgb);
      }
    dlclose(library);
    return icc;
  }
};

// Open, save and open again: the pixels of every layer and the records the
// format keeps come back as they were, and the save completes the image's
// file state (recent files, modified flag, the file it belongs to).
TEST_F(ImageOpenTest, EveryWritingModuleRoundTripsPixelForPixel) {
  struct {
    const char* file;
    int32_t transparency;  // -1: varied alpha
    bool layered;
    bool exact;
  } cases[] = {
      {"round.tb", -1, true, true},   {"round.png", -1, false, true}, {"round.ras", 0, false, true},
      {"round.jpg", 0, false, false}, {"round.ico", -1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const int32_t made = Noise(37, 23, c.transparency, 7);
    ASSERT_NE(made, 0);
    if (c.transparency < 0) images[made].transparencyflags |= 1;
    if (c.layered) {
      images[made].currentlayer = 1;
      ASSERT_EQ(CreateLayer(made, 10, 12, 1, 2, 3, 4), 2);
      tlayer& l = Layer(images[made], 2);
      SetRecordName(l.name, sizeof l.name, "Top");
      l.x = -3, l.y = 5, l.blendmode = 3, l.transparency = 127;
    }
    ASSERT_EQ(Save(made, Path(c.file)), savewritten) << (Messages().empty() ? "" : Messages()[0]);
    EXPECT_EQ(images[made].modified, 0);
    // The entry keeps the folder under its path key and the name apart.
    EXPECT_EQ(recentpaths[0], folder);
    EXPECT_EQ(RecentFilePath(1), Path(c.file));
    ASSERT_NE(ImageFile(made), nullptr);
    EXPECT_EQ(ImageFile(made)->filename, c.file);

    const int32_t again = Open(Path(c.file));
    ASSERT_NE(again, 0);
    const timage &a = images[made], &b = images[again];
    EXPECT_EQ(b.width, a.width);
    EXPECT_EQ(b.height, a.height);
    EXPECT_EQ(b.colormode, a.colormode);
    EXPECT_EQ(b.pixelsize, a.pixelsize);
    EXPECT_EQ(b.modified, 0);
    ASSERT_EQ(b.layercount, a.layercount);
    if (c.exact)
      for (int32_t k = 1; k <= a.layercount; ++k) {
        const tlayer &la = Layer(images[made], k), &lb = Layer(images[again], k);
        EXPECT_EQ(Pixels(again, k), Pixels(made, k)) << "layer " << k;
        if (!c.layered) continue;
        EXPECT_STREQ(lb.name, la.name);
        EXPECT_EQ(lb.x, la.x);
        EXPECT_EQ(lb.y, la.y);
        EXPECT_EQ(lb.width, la.width);
        EXPECT_EQ(lb.blendmode, la.blendmode);
        EXPECT_EQ(lb.transparency, la.transparency);
      }
    DestroyImage(made);
    DestroyImage(again);
  }
  EXPECT_TRUE(Messages().empty());
}

// The host writes a temporary file beside the target: the writers that
// store the file's name (SGI, the colour mixer) see the target's own name.
TEST_F(ImageOpenTest, WritersSeeTheTargetsNameThroughTheTemporaryFile) {
  const int32_t image = Noise(128, 128, 0, 5);
  ASSERT_EQ(Save(image, Path("picture.sgi")), savewritten);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&ReadBytes(Path("picture.sgi"))[24])),
            "picture.sgi");
  ASSERT_EQ(Save(image, Path("warm.mix")), savewritten);
  const std::vector<uint8_t> mixer = ReadBytes(Path("warm.mix"));
  std::string name;
  ASSERT_TRUE(
      ParseMixerHeader(std::string_view(reinterpret_cast<const char*>(mixer.data()), 32), name));
  EXPECT_EQ(name, "warm");
  DestroyImage(image);
}

TEST_F(ImageOpenTest, ANameWithoutExtensionIsSavedInTheNativeFormat) {
  const int32_t image = Noise(5, 5, 0, 1);
  ASSERT_EQ(Save(image, Path("picture")), savewritten);
  EXPECT_TRUE(fs::exists(Path("picture.tb")));
  EXPECT_EQ(recentfiles[0], "picture.tb");
  EXPECT_EQ(Files(), 1);  // no temporary file stays
}

// The overwrite question: No writes nothing, Yes replaces the file.
TEST_F(ImageOpenTest, AnExistingFileIsOnlyReplacedWhenTheUserSaysSo) {
  const int32_t image = Noise(6, 4, 0, 2);
  ASSERT_EQ(Save(image, Path("a.ras")), savewritten);
  const std::vector<uint8_t> old = ReadBytes(Path("a.ras"));
  const int32_t other = Noise(6, 4, 0, 3);
  SetRecordName(images[other].name, sizeof images[other].name, "a.ras");
  static std::string asked;
  static int32_t answer = 0;
  auto keep = queryyesnohook;
  queryyesnohook = [](const std::string& text) {
    asked = text;
    return answer;
  };
  currentdirectory = folder;
  EXPECT_EQ(image_save_nrm(other, 0, 0), savenotwritten);
  EXPECT_EQ(asked,
            "File with name \"\x07"
            "a.ras\x06\" already exists, overwrite ?");
  EXPECT_EQ(ReadBytes(Path("a.ras")), old);
  EXPECT_EQ(images[other].modified, 1);
  answer = 1;
  currentdirectory = folder;
  EXPECT_EQ(image_save_nrm(other, 0, 0), savewritten);
  EXPECT_NE(ReadBytes(Path("a.ras")), old);
  queryyesnohook = keep;
}

// A save that cannot complete leaves the old file whole, no temporary file,
// the image modified and the recent-files list as it was: a full disk and a
// read-only folder (a small tmpfs), and a file the user may not write.
TEST_F(ImageOpenTest, AFailedSaveKeepsTheOldFileAndTheImageModified) {
  const fs::path mnt = fs::path(folder) / "mnt";
  fs::create_directories(mnt);
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  const std::string target = (mnt / "old.ras").string();
  const int32_t small = Noise(8, 8, 0, 4);
  ASSERT_EQ(Save(small, target), savewritten);
  const std::vector<uint8_t> old = ReadBytes(target);
  const std::string recent = recentpaths[0];
  auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(ReadBytes(target), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(mnt), fs::directory_iterator()), 1);
    EXPECT_EQ(recentpaths[0], recent);
  };
  const int32_t big = Noise(200, 200, 0, 5);  // 120,000 bytes of pixels
  EXPECT_EQ(Save(big, target), savenotwritten);
  EXPECT_EQ(images[big].modified, 1);
  check("full disk");

  ASSERT_EQ(mount("tmpfs", mnt.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
  const int32_t fits = Noise(8, 8, 0, 6);
  EXPECT_EQ(Save(fits, target), savenotwritten);
  EXPECT_EQ(images[fits].modified, 1);
  check("read-only folder");
  umount(mnt.c_str());

  // A file the user may not write, in a folder the user may: as root the
  // save runs as another user.
  const std::string locked = Path("locked.ras");
  ASSERT_EQ(Save(small, locked), savewritten);
  const std::vector<uint8_t> before = ReadBytes(locked);
  chmod(locked.c_str(), 0444);
  chmod(folder.c_str(), 0777);
  const bool root = geteuid() == 0;
  if (root) { ASSERT_EQ(seteuid(65534), 0); }
  const int32_t result = Save(fits, locked);
  if (root) { ASSERT_EQ(seteuid(0), 0); }
  EXPECT_EQ(result, savenotwritten);
  EXPECT_EQ(ReadBytes(locked), before);
  EXPECT_EQ(images[fits].modified, 1);
  EXPECT_EQ(Files(), 2);  // mnt and the locked file
}

// In a sticky folder anyone may write to, a link that another user planted
// is not followed (its target stays as it was); one of our own still is.
TEST_F(ImageOpenTest, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
  const std::string shared = Path("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string victim = Path("victim.ras"), link = shared + "/photo.ras";
  const int32_t small = Noise(8, 8, 0, 4);
  ASSERT_EQ(Save(small, victim), savewritten);
  const std::vector<uint8_t> before = ReadBytes(victim);
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  if (lchown(link.c_str(), 12345, 12345) != 0) GTEST_SKIP() << "only root can give a link away";
  const int32_t other = Noise(8, 8, 0, 7);
  messagecount = 0;
  EXPECT_EQ(Save(other, link), savenotwritten);
  EXPECT_EQ(ReadBytes(victim), before);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "The file cannot be written:;" + link +
                               ";It is a link of another user in a shared folder.");
  ASSERT_EQ(lchown(link.c_str(), geteuid(), getegid()), 0);
  EXPECT_EQ(Save(other, link), savewritten);
  EXPECT_NE(ReadBytes(victim), before);
  struct stat st {};
  EXPECT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
}

// The names and modes of the entries of a folder.
std::map<std::string, mode_t> Listing(const std::string& folder) {
  std::map<std::string, mode_t> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    struct stat st {};
    if (lstat(e.path().c_str(), &st) == 0) out[e.path().filename().string()] = st.st_mode & 07777;
  }
  return out;
}

std::string listingfolder;
std::map<std::string, mode_t> listing;

// A save makes one temporary file beside its target, with the target's
// mode while the module writes it (private for a new file); the new file
// then gets the usual mode and an existing one keeps its own.
TEST_F(ImageOpenTest, ASaveWritesOneTemporaryWithTheTargetsMode) {
  const auto keep = pluginprogressproc;
  pluginprogressproc = [](int32_t, int32_t) {
    if (listing.empty()) listing = Listing(listingfolder);
  };
  const mode_t mask = umask(022);
  struct tcase {
    const char* name;
    mode_t before;  // 0: no file yet
    mode_t during, after;
  } cases[] = {
      {"new.tb", 0, 0600, 0644}, {"kept.tb", 0640, 0640, 0640}, {"open.tb", 0644, 0644, 0644}};
  int32_t seed = 20;
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.name);
    listingfolder = Path(std::string("m-") + c.name);
    ASSERT_TRUE(fs::create_directory(listingfolder));
    const std::string target = listingfolder + "/" + c.name;
    if (c.before) {
      WriteAll(target, "old");
      ASSERT_EQ(chmod(target.c_str(), c.before), 0);
    }
    listing.clear();
    ASSERT_EQ(Save(Noise(6, 5, 0, uint32_t(++seed)), target), savewritten);
    std::map<std::string, mode_t> expected;
    if (c.before) expected[c.name] = c.before;
    ASSERT_EQ(listing.size(), expected.size() + 1) << "one temporary file";
    for (const auto& [name, mode] : listing) {
      if (name == c.name) continue;
      EXPECT_EQ(name.rfind("." + std::string(c.name) + ".tobra-", 0), 0u) << name;
      expected[name] = c.during;
    }
    EXPECT_EQ(listing, expected);
    EXPECT_EQ(Listing(listingfolder), (std::map<std::string, mode_t>{{c.name, c.after}}));
  }
  umask(mask);
  pluginprogressproc = keep;
}

// A save killed half way leaves its one temporary file; the next save into
// that folder removes it, and the old file stays as it was.
TEST_F(ImageOpenTest, ATemporaryLeftByAKilledSaveGoesWithTheNextSave) {
  const std::string k = Path("k");
  ASSERT_TRUE(fs::create_directory(k));
  ASSERT_EQ(Save(Noise(8, 8, 0, 30), k + "/big.tb"), savewritten);
  ASSERT_EQ(chmod((k + "/big.tb").c_str(), 0600), 0);
  const std::vector<uint8_t> old = ReadBytes(k + "/big.tb");
  const int32_t other = Noise(40, 30, 0, 31);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(60);  // a child that hangs ends by another signal, and the test fails
    pluginprogressproc = [](int32_t done, int32_t) {
      if (done == 10) raise(SIGKILL);
    };
    Save(other, k + "/big.tb");
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  const std::string left = ".big.tb.tobra-" + std::to_string(child) + "-";
  const std::map<std::string, mode_t> after = Listing(k);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after.begin()->first.rfind(left, 0), 0u) << after.begin()->first;
  EXPECT_EQ(after.begin()->second, 0600u);
  EXPECT_EQ(ReadBytes(k + "/big.tb"), old);
  ASSERT_EQ(Save(Noise(4, 4, 0, 32), k + "/small.ras"), savewritten);
  EXPECT_EQ(Listing(k).size(), 2u);
  EXPECT_TRUE(fs::exists(k + "/small.ras"));
  EXPECT_EQ(ReadBytes(k + "/big.tb"), old);
}

void (*quitraise)() = nullptr;
int32_t rowsafterquit = -1;

// A quit during a long open (the close box, a termination signal) is seen
// by the module's row loop through its cancel flag: the open is abandoned
// within a few rows, nothing of it is kept or told, and the quit still
// waits for the main loop.
TEST_F(ImageOpenTest, AQuitDuringAnOpenAbandonsIt) {
  // Every reader's row loop looks at the request, the native format's and
  // the common ones'.
  const char* const files[] = {"long.tb",  "long.png", "long.bmp",   "long.tga",
                               "long.jpg", "long.gif", "longrle.bmp"};
  for (const char* file : files) {
    if (std::string(file) == "long.gif") {  // a GIF is written only from an optimized picture
      ASSERT_TRUE(testing::Shell("convert " + Path("long.png") + " " + Path(file)));
      continue;
    }
    if (std::string(file) == "longrle.bmp") {  // the run-length rows have a loop of their own
      ASSERT_TRUE(testing::Shell("convert " + Path("long.png") +
                                 " -colors 200 -compress RLE BMP3:" + Path(file)));
      continue;
    }
    const int32_t made = Noise(40, 300, 0, 41);
    ASSERT_EQ(Save(made, Path(file)), savewritten) << file;
    DestroyImage(made);
  }
  const struct {
    const char* name;
    void (*raise)();
  } cases[] = {{"close box", [] { quitrequested = 1; }}, {"termination", RequestTermination}};
  const auto keep = pluginprogressproc;
  pluginprogressproc = [](int32_t done, int32_t) {
    if (rowsafterquit >= 0) {
      ++rowsafterquit;
    } else if (done == 20) {
      quitraise();
      rowsafterquit = 0;
    }
  };
  for (const char* file : files)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(file) + ", " + c.name);
      quitraise = c.raise;
      rowsafterquit = -1;
      messagecount = 0;
      EXPECT_EQ(Open(Path(file), 1), 0);
      EXPECT_GE(rowsafterquit, 0);
      EXPECT_LE(rowsafterquit, 8) << "rows read after the quit";
      EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
      for (int32_t i = 1; i <= maximages; ++i) EXPECT_FALSE(images[i].inuse) << i;
      EXPECT_TRUE(quitrequested != 0 || terminationrequested.load() != 0) << "the quit waits";
      quitrequested = 0;
      terminationrequested.store(0);
    }
  pluginprogressproc = keep;
  // A quit during the first composite: the image read whole is given up
  // before it gets a window.
  const auto keepupdate = progressupdatehook;
  progressupdatehook = [](int32_t, int32_t) { quitrequested = 1; };
  messagecount = 0;
  EXPECT_EQ(Open(Path("long.tb"), 1), 0);
  progressupdatehook = keepupdate;
  EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
  for (int32_t i = 1; i <= maximages; ++i) EXPECT_FALSE(images[i].inuse) << i;
  EXPECT_NE(quitrequested, 0);
  quitrequested = 0;
  const int32_t opened = Open(Path("long.tb"));
  EXPECT_NE(opened, 0) << "without a quit the file opens";
  if (opened) DestroyImage(opened);
}

// Sides up to 16000 open; one more is refused with the size message alone,
// before the store gives any memory. The oversized files are saved at the
// limit and their header's side raised by one.
TEST_F(ImageOpenTest, TheSizeLimitRefusesBeforeAnyMemoryIsTaken) {
  const struct {
    int32_t w, h;
    size_t field;  // offset of the side to raise in the file
  } cases[] = {{16000, 2, 16}, {2, 16000, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    const int32_t made = Noise(c.w, c.h, 0, 3);
    ASSERT_EQ(Save(made, Path("edge.png")), savewritten);
    DestroyImage(made);
    const int32_t image = Open(Path("edge.png"), 0);
    ASSERT_NE(image, 0);
    DestroyImage(image);
    std::vector<uint8_t> bytes = ReadBytes(Path("edge.png"));
    bytes[c.field + 3] = uint8_t(bytes[c.field + 3] + 1);  // 16000 = 0x3E80 -> 0x3E81
    const uint32_t crc = uint32_t(crc32(0, bytes.data() + 12, 17));
    for (int32_t i = 0; i < 4; ++i) bytes[29 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    testing::WriteBytes(Path("over.png"), bytes);
    messagecount = 0;
    const tmemorystats before = GetMemoryStats();
    const int64_t inuse = memoryinuse;
    EXPECT_EQ(Open(Path("over.png"), 1), 0);
    const tmemorystats after = GetMemoryStats();
    EXPECT_EQ(after.handles, before.handles);
    EXPECT_EQ(after.pages, before.pages);
    EXPECT_EQ(memoryinuse, inuse);
    EXPECT_EQ(Messages(), std::vector<std::string>{sizemessage});
  }
  for (int32_t i = 1; i <= maximages; ++i) EXPECT_FALSE(images[i].inuse) << i;
}

TEST_F(ImageOpenTest, FilesThatCannotBeOpenedAreToldAndLeaveNothing) {
  WriteAll(Path("notes.txt"), "hello");
  WriteAll(Path("broken.png"), "not a picture");
  WriteAll(Path("nl\nbad\x1b[2J.png"), "not a picture");
  WriteAll(Path("README"), "x");
  WriteAll(Path("odd.t\x03xt"), "x");
  ASSERT_EQ(mkfifo(Path("pipe.png").c_str(), 0600), 0);
  const struct {
    const char* file;
    std::vector<std::string> texts;
  } cases[] = {
      {"missing.png",
       {"Error opening selected file or file does not exist.;" + Path("missing.png")}},
      // A named pipe is refused at once, not waited on for ever.
      {"pipe.png",
       {"The file cannot be opened:;" + Path("pipe.png") + ";It is not a regular file."}},
      {"notes.txt", {"\x07TXT: \x06There is no filter associated with this file type."}},
      {"README", {"There is no filter associated with this file type."}},
      {"odd.t\x03xt", {"\x07T\\x03XT: \x06There is no filter associated with this file type."}},
      // One message: the file named, with the module's reason.
      {"broken.png",
       {"Error opening image from specified file.;" + Path("broken.png") +
        ";Not a PNG file;;If you believe that this file is an image;and it has correct format "
        "you can e-mail it;to support e-mail found on our website..."}},
      // A name's control bytes are shown escaped, never as the font's codes.
      {"nl\nbad\x1b[2J.png",
       {"Error opening image from specified file.;" + Path("nl\\nbad\\x1b[2J.png") +
        ";Not a PNG file;;If you believe that this file is an image;and it has correct format "
        "you can e-mail it;to support e-mail found on our website..."}},
  };
  alarm(60);  // a run that would hang on the pipe ends
  for (const auto& c : cases) {
    messagecount = 0;
    EXPECT_EQ(Open(Path(c.file), 1), 0) << c.file;
    EXPECT_EQ(Messages(), c.texts) << c.file;
  }
  alarm(0);
  for (int32_t i = 1; i <= maximages; ++i) EXPECT_FALSE(images[i].inuse) << i;
}

// Paths past 255 bytes open and save; one whose folder passes the 255
// bytes a module is told is said to be too long, and nothing is written.
TEST_F(ImageOpenTest, LongPathsOpenOrAreSaidToBeTooLong) {
  std::string deep = folder;
  while (deep.size() < 200) deep += "/" + std::string(40, 'd');
  ASSERT_LE(deep.size(), 255u);
  fs::create_directories(deep);
  const std::string name = std::string(120, 'n') + ".ras";
  const std::string path = deep + "/" + name;
  ASSERT_GT(path.size(), 300u);
  const int32_t made = Noise(9, 7, 0, 11);
  ASSERT_EQ(Save(made, path), savewritten);
  const int32_t opened = Open(path, 0);
  ASSERT_NE(opened, 0);
  EXPECT_EQ(Pixels(opened, 1), Pixels(made, 1));
  EXPECT_EQ(ImageFile(opened)->folder, deep);
  DestroyImage(opened);

  std::string deeper = deep;
  while (deeper.size() < 300) deeper += "/" + std::string(40, 'e');
  fs::create_directories(deeper);
  const std::string far = deeper + "/far.ras";
  fs::copy_file(path, far);
  const std::string toolong = "The path is too long:;" + far +
                              ";;A file format module is told at most 255 bytes of folder;and "
                              "255 bytes of file name.";
  messagecount = 0;
  EXPECT_EQ(Open(far, 1), 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{toolong});
  messagecount = 0;
  const std::string target = deeper + "/new.ras";
  EXPECT_EQ(Save(made, target), savenotwritten);
  EXPECT_EQ(Messages(), std::vector<std::string>{toolong.substr(0, 22) + target +
                                                 toolong.substr(22 + far.size())});
  EXPECT_EQ(std::distance(fs::directory_iterator(deeper), fs::directory_iterator()), 1)
      << "no temporary file is left";
  EXPECT_FALSE(fs::exists("/.new.ras")) << "nothing went to the root";
  for (int32_t i = 1; i <= maximages; ++i) {
    if (i != made) { EXPECT_FALSE(images[i].inuse) << i; }
  }
}

// A save that cannot be written names the whole path, its control bytes
// escaped.
TEST_F(ImageOpenTest, SaveMessagesNameTheWholePathEscaped) {
  const std::string missing = Path("no\nsuch\x1b[2J" + std::string(300, 'f'));
  const int32_t made = Noise(4, 4, 0, 12);
  messagecount = 0;
  EXPECT_EQ(Save(made, missing + "/x.ras"), savenotwritten);
  std::string escaped = missing;
  escaped.replace(escaped.find('\n'), 1, "\\n");
  escaped.replace(escaped.find('\x1b'), 1, "\\x1b");
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"The file cannot be written:;" + escaped + "/x.ras"});
}

// A save onto what is no regular file says so, and leaves it as it was.
TEST_F(ImageOpenTest, SaveOntoNoRegularFileSaysWhy) {
  const std::string pipe = Path("pipe.ras"), folder = Path("folder.ras");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const int32_t made = Noise(4, 4, 0, 13);
  for (const std::string& target : {pipe, folder}) {
    SCOPED_TRACE(target);
    messagecount = 0;
    EXPECT_EQ(Save(made, target), savenotwritten);
    EXPECT_EQ(Messages(), std::vector<std::string>{"The file cannot be written:;" + target +
                                                   ";It is not a regular file."});
  }
  struct stat st {};
  ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ::unlink(pipe.c_str());
  ::rmdir(folder.c_str());
}

TEST_F(ImageOpenTest, FrameFilesAreFoundWithEveryPadding) {
  for (const char* f :
       {"f1.png", "f02.png", "f003.png", "f00000004.png", "f5.png", "g0.png", "g1.png", "h1.png"})
    WriteAll(Path(f), "x");
  const struct {
    const char* stem;
    bool found;
    int32_t first, last;
  } cases[] = {{"f3", true, 1, 5}, {"g", true, 0, 1}, {"h7", true, 1, 1}, {"k1", false, 0, 0}};
  for (const auto& c : cases) {
    int32_t first = -1, last = -1;
    EXPECT_EQ(DetectFrameSequence(Path(c.stem), "png", first, last), c.found) << c.stem;
    if (!c.found) continue;
    EXPECT_EQ(first, c.first) << c.stem;
    EXPECT_EQ(last, c.last) << c.stem;
  }
  EXPECT_EQ(BuildFrameFileName(folder, "f9", "png", 4), "f00000004.png");
  EXPECT_EQ(BuildFrameFileName(folder, "f", "png", 2), "f02.png");
  EXPECT_EQ(BuildFrameFileName(folder, "f", "png", 6), "");
}

// The same with a screen: document windows, the options dialog and the
// frame progress open for real (SDL's dummy driver).
class ImageOpenScreenTest : public ImageOpenTest {
 protected:
  void SetUp() override {
    ImageOpenTest::SetUp();
    static bool started = false;
    if (!started) {
      ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), 0) << SDL_GetError();
      started = true;
    }
    SDL_Surface* surface = SDL_SetVideoMode(1024, 768, 32, SDL_SWSURFACE);
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    ASSERT_TRUE(InstallScreenSurface(surface));
    InitializeRealtimeDithering(screendepth);
    SetDefaultInterfaceStyle();
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    (void)LoadInterfaceFont((exe.parent_path().parent_path() / "bin" / "unicx86.dat").string());
    SetDesktopGeometry(1024, 768);
    ResetWindowTable();
  }
  void TearDown() override {
    ResetWindowTable();
    for (auto& img : images) img.window = 0;
    moduleoptionsdialog = 0;
    screensurface = nullptr;
    ImageOpenTest::TearDown();
  }
};

// The swap file held to a size by the file-size limit (its signal ignored,
// so a write past it fails with EFBIG, as on a full disk) under a 1 MB
// budget: the store keeps at most 2 MB in memory and 1 MB in the swap file.
struct tfullswap {
  rlimit keep{};
  void (*handler)(int) = SIG_DFL;
  bool held = false;
  void Hold() {
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &keep), 0);
    handler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = keep;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    SetMemoryBudget(1);
    held = true;
  }
  void Lift() {
    if (!held) return;
    setrlimit(RLIMIT_FSIZE, &keep);
    signal(SIGXFSZ, handler);
    SetMemoryBudget(64);
    held = false;
  }
  ~tfullswap() { Lift(); }
};

size_t Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t n = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
  return n;
}

// A 4 MB picture through 3 MB of memory and swap: the open fails with its
// message instead of giving a picture with holes, and an image whose rows
// were refused is not saved (the old file stays as it was). With room
// again, the same picture opens and saves whole.
TEST_F(ImageOpenScreenTest, AFullSwapDiskLosesNoPixelUnnoticed) {
  const int32_t made = Noise(1024, 1024, 0, 11);
  ASSERT_NE(made, 0);
  ASSERT_EQ(Save(made, Path("noise.png")), savewritten);
  const std::vector<uint8_t> source = Pixels(made, 1);
  DestroyImage(made);
  const std::string old = Path("old.png");
  ASSERT_EQ(Save(Noise(8, 8, 0, 12), old), savewritten);
  const std::vector<uint8_t> oldbytes = ReadBytes(old);
  const int32_t files = Files();

  // Messages wait in the queue, as while the toolkit draws, to be read.
  struct tqueued {
    tqueued() { drawbusy = 1; }
    ~tqueued() { drawbusy = 0; }
  } queued;
  tfullswap full;
  full.Hold();
  messagecount = 0;
  const int32_t opened = Open(Path("noise.png"), 1);
  EXPECT_EQ(opened, 0) << Differing(Pixels(opened, 1), source) << " bytes lost";
  if (opened) DestroyImage(opened);
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"Not enough memory to open the image.;" + Path("noise.png")});

  const int32_t damaged = Noise(1024, 1024, 0, 13);
  ASSERT_NE(damaged, 0);
  full.Lift();
  messagecount = 0;
  EXPECT_EQ(Save(damaged, old), savenotwritten);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].rfind("The image was not saved, some of its pixels were lost", 0), 0u)
      << Messages()[0];
  EXPECT_EQ(ReadBytes(old), oldbytes);
  EXPECT_EQ(Files(), files);
  EXPECT_EQ(images[damaged].modified, 1);
  DestroyImage(damaged);

  const int32_t whole = Open(Path("noise.png"));
  ASSERT_NE(whole, 0);
  EXPECT_EQ(Differing(Pixels(whole, 1), source), 0u);
  EXPECT_EQ(Save(whole, old), savewritten);
  EXPECT_EQ(ReadBytes(old), ReadBytes(Path("noise.png")));
}

// The composite of two layers made while memory and swap were full lost
// rows; once there is room the save makes it again, and the file holds the
// opaque top layer whole.
TEST_F(ImageOpenTest, ACompositeThatLostRowsIsMadeAgainForTheSave) {
  const int32_t image = Noise(512, 512, 0, 21);
  ASSERT_NE(image, 0);
  images[image].currentlayer = 1;
  ASSERT_EQ(CreateLayer(image, 512, 512, 0, 0, 0, 0), 2);
  std::vector<uint8_t> row(512 * 4);
  uint32_t seed = 22;
  for (int32_t y = 0; y < 512; ++y) {
    for (uint8_t& b : row) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    for (int32_t x = 0; x < 512; ++x) row[size_t(x) * 4 + 3] = 0;
    LayerPixelRowPut(image, 2, 0, y, 511, row.data());
  }
  const std::vector<uint8_t> top = Pixels(image, 2);
  tfullswap full;
  full.Hold();
  InvalidateImage(image);
  waitwhilerender(image);
  ASSERT_NE(images[image].flattened, 0);
  ASSERT_GT(GetMemoryFaults(images[image].flattened).lostwrites, 0);
  full.Lift();
  ASSERT_EQ(Save(image, Path("layers.png")), savewritten);
  const int32_t back = Open(Path("layers.png"));
  ASSERT_NE(back, 0);
  EXPECT_EQ(Differing(Pixels(back, 1), top), 0u);
}

// Yes to the question loads every frame, from the first, into one
// animation; cancelling the frame progress leaves no image at all.
TEST_F(ImageOpenScreenTest, NumberedFramesOpenAsOneAnimationOrNotAtAll) {
  for (int32_t k = 1; k <= 3; ++k) {
    const int32_t frame = Noise(6 + k, 5, 0, uint32_t(k));
    ASSERT_EQ(Save(frame, Path("walk" + std::to_string(k) + ".ras")), savewritten);
    DestroyImage(frame);
  }
  auto keep = frameprogresshook;
  frameprogresshook = [](int32_t, int32_t) { return true; };
  static std::string asked;
  framesequencequeryhook = [](const std::string& text) {
    asked = text;
    return 1;
  };
  const int32_t image = Open(Path("walk2.ras"), 1);
  ASSERT_NE(image, 0);
  EXPECT_NE(asked.find("Animation seems to have 3 frames. (1-3)"), std::string::npos);
  const timage& a = images[image];
  EXPECT_EQ(a.animation, 1);
  EXPECT_EQ(a.layercount, 3);
  EXPECT_EQ(a.width, 7);
  EXPECT_STREQ(a.name, "Walk");
  EXPECT_EQ(Layer(images[image], 3).width, 9);
  EXPECT_EQ(Layer(images[image], 3).x, -1);  // centred, truncating
  int32_t inuse = 0;
  for (int32_t i = 1; i <= maximages; ++i) inuse += images[i].inuse;
  EXPECT_EQ(inuse, 1);
  DestroyImage(image);

  frameprogresshook = [](int32_t done, int32_t) { return done < 2; };
  EXPECT_EQ(Open(Path("walk1.ras"), 1), 0);
  for (int32_t i = 1; i <= maximages; ++i) EXPECT_FALSE(images[i].inuse) << i;
  frameprogresshook = keep;
}

// Revert reads the file first: when it cannot, the image stays as it is.
TEST_F(ImageOpenScreenTest, RevertReopensBeforeClosing) {
  const int32_t made = Noise(9, 9, 0, 8);
  ASSERT_EQ(Save(made, Path("r.ras")), savewritten);
  const std::vector<uint8_t> saved = Pixels(made, 1);
  DestroyImage(made);
  const int32_t image = Open(Path("r.ras"), 1);
  ASSERT_NE(image, 0);
  ASSERT_NE(images[image].window, 0);
  const uint8_t red[4] = {255, 0, 0, 0};
  LayerPixelRowPut(image, 1, 0, 0, 0, const_cast<uint8_t*>(red));
  images[image].modified = 1;
  const std::vector<uint8_t> edited = Pixels(image, 1);
  fs::rename(Path("r.ras"), Path("away.ras"));
  RevertImage(image);
  ASSERT_TRUE(images[image].inuse);
  EXPECT_EQ(images[image].modified, 1);
  EXPECT_EQ(Pixels(image, 1), edited);

  fs::rename(Path("away.ras"), Path("r.ras"));
  messagecount = 0;
  RevertImage(image);
  int32_t reverted = 0;
  for (int32_t i = 1; i <= maximages; ++i)
    if (images[i].inuse) reverted = i;
  ASSERT_NE(reverted, 0);
  EXPECT_EQ(Pixels(reverted, 1), saved);
  EXPECT_EQ(images[reverted].modified, 0);
  EXPECT_NE(images[reverted].window, 0);
}

// A format with options writes only after OK; Cancel writes nothing and
// leaves no temporary file.
TEST_F(ImageOpenScreenTest, FormatOptionsAreAskedBeforeTheWrite) {
  unattendedsave = 0;
  const int32_t image = Noise(12, 8, 0, 9);
  ASSERT_EQ(Save(image, Path("o.png")), savepending);
  const int32_t w = moduleoptionsdialog;
  ASSERT_NE(w, 0);
  EXPECT_EQ(windows[w].title, "Portable Network Graphics");
  EXPECT_GT(plugininfo.paramcount, 0);
  EXPECT_FALSE(fs::exists(Path("o.png")));
  RunFilterConfirmed();
  EXPECT_EQ(moduleoptionsdialog, 0);
  EXPECT_TRUE(fs::exists(Path("o.png")));
  EXPECT_EQ(images[image].modified, 0);
  EXPECT_EQ(Files(), 1);

  images[image].modified = 1;
  ASSERT_EQ(Save(image, Path("p.png")), savepending);
  CloseFilterDialog();
  EXPECT_FALSE(fs::exists(Path("p.png")));
  EXPECT_EQ(images[image].modified, 1);
  EXPECT_EQ(Files(), 1);
  EXPECT_EQ(RecentFilePath(1), Path("o.png"));
}

// A JPEG opened with EXIF and an ICC profile and saved again keeps both:
// the EXIF block in the new JPEG, the profile in the JPEG's APP2 chunks and
// in a PNG's iCCP; a profile the user turns off is not written.
TEST_F(ImageOpenTest, ExifAndProfileOfTheOpenedFileAreKeptOnSaving) {
  if (!testing::Shell("exiftool -ver")) GTEST_SKIP() << "exiftool is not installed";
  // The fixture's profile: Little CMS's own sRGB, opened as the program does.
  const std::vector<uint8_t> icc = LcmsSrgbBytes();
  ASSERT_FALSE(icc.empty()) << "Little CMS 2 (installed by scripts/install-deps) is missing";
  testing::WriteBytes(Path("srgb.icc"), icc);
  const int32_t made = Noise(16, 12, 0, 5);
  ASSERT_EQ(Save(made, Path("source.jpg")), savewritten);
  DestroyImage(made);
  ASSERT_TRUE(
      testing::Shell("exiftool -q -overwrite_original -Make=TobraCam '-Model=T 1' "
                     "'-DateTimeOriginal=2024:05:06 07:08:09' -Orientation#=6 "
                     "'-ICC_Profile<=" +
                     Path("srgb.icc") + "' " + Path("source.jpg")));
  const int32_t image = Open(Path("source.jpg"));
  ASSERT_NE(image, 0);
  ASSERT_EQ(images[image].embeddedsize, int32_t(icc.size()));
  ASSERT_EQ(Save(image, Path("again.jpg")), savewritten);
  ASSERT_EQ(Save(image, Path("again.png")), savewritten);
  const std::string tags = "exiftool -s -s -s -n -Make -Model -DateTimeOriginal -Orientation ";
  EXPECT_EQ(testing::Output(tags + Path("again.jpg")), "TobraCam\nT 1\n2024:05:06 07:08:09\n6\n");
  for (const char* file : {"again.jpg", "again.png"}) {
    testing::Shell("exiftool -q -b -ICC_Profile " + Path(file) + " > " + Path("out.icc"));
    EXPECT_EQ(ReadBytes(Path("out.icc")), icc) << file;
  }
  // Reopened, the saved JPEG brings the same metadata again.
  const int32_t back = Open(Path("again.jpg"));
  ASSERT_NE(back, 0);
  EXPECT_EQ(images[back].embeddedsize, int32_t(icc.size()));
  ASSERT_NE(images[back].exif, nullptr);
  EXPECT_EQ(images[back].exif->blocksize, images[image].exif->blocksize);
  DestroyImage(back);
  // The profile turned off in the options: the PNG has none.
  ASSERT_TRUE(testing::SaveThroughModule(
      filters[FindFormatForFile("x.png")]->id, filters[FindFormatForFile("x.png")]->number, image,
      folder, "off.png", 11, [] { plugininfo.params[10].values[0].i = 0; }));
  EXPECT_EQ(testing::Output("exiftool -s -s -s -ICC_Profile " + Path("off.png")), "");
  DestroyImage(image);
}

// A photo's metadata through the native format, as a person works: a JPEG
// with EXIF (a maker, an artist longer than 31 characters, ISO, GPS) and an
// ICC profile opens colour managed with its embedded profile, is saved as
// .tb and opened in a fresh run of the colour management: the embedded
// bytes manage it again (never a search by name, which no new run finds),
// and the JPEG saved from it carries every EXIF tag exiftool lists in the
// first one.
TEST_F(ImageOpenScreenTest, APhotosExifAndProfileComeBackThroughTheNativeFormat) {
  if (!testing::Shell("exiftool -ver")) GTEST_SKIP() << "exiftool is not installed";
  const std::vector<uint8_t> icc = LcmsSrgbBytes();
  ASSERT_FALSE(icc.empty()) << "Little CMS 2 (installed by scripts/install-deps) is missing";
  testing::WriteBytes(Path("srgb.icc"), icc);
  const std::string artist = "Somebody Whose Name Runs Well Past Thirty-One Characters";
  const int32_t made = Noise(16, 12, 0, 5);
  ASSERT_EQ(Save(made, Path("photo.jpg")), savewritten);
  DestroyImage(made);
  ASSERT_TRUE(
      testing::Shell("exiftool -q -overwrite_original -Make=TobraCam '-Artist=" + artist +
                     "' -ISO=400 -GPSLatitude=48.8583 -GPSLatitudeRef=N -GPSLongitude=2.2945 "
                     "-GPSLongitudeRef=E -GPSAltitude=35 '-ICC_Profile<=" +
                     Path("srgb.icc") + "' " + Path("photo.jpg")));
  const std::string keptfolder = programfolder;
  if (const char* dir = std::getenv("TOBRA_TEST_PROGRAM_DIR")) programfolder = dir;
  const auto startmanagement = [] {
    InitColorManagement();
    ColourPolicyInit();
    WaitForColorTransforms();
  };
  startmanagement();
  ASSERT_TRUE(colormanagementavailable);
  ColorManagement = 1;
  WorkingRGB = WorkingMonitor = "sRGB IEC61966-2.1";
  WorkingRGBpolicy = 2;  // keep an embedded profile
  ColorProofing = 0;
  const auto title = [](int32_t image) {
    std::string text;
    DocWindowTitle(images[image].window, text);
    const size_t open = text.rfind('(');
    return open == std::string::npos ? text : text.substr(open, text.find(')', open) - open + 1);
  };
  messagecount = 0;
  const int32_t photo = Open(Path("photo.jpg"), 1);
  ASSERT_NE(photo, 0);
  const std::string managed = "(RGB/Embedded sRGB built-in)";
  EXPECT_EQ(title(photo), managed);
  ASSERT_EQ(Save(photo, Path("photo.tb")), savewritten);
  DestroyImage(photo);
  // The file keeps the artist whole: its length byte and every character.
  {
    gzFile gz = gzopen(Path("photo.tb").c_str(), "rb");
    ASSERT_NE(gz, nullptr);
    std::string bytes(1 << 20, '\0');
    bytes.resize(size_t(std::max(gzread(gz, bytes.data(), unsigned(bytes.size())), 0)));
    gzclose(gz);
    EXPECT_NE(bytes.find(std::string("\x06"
                                     "Artist") +
                         char(artist.size()) + artist),
              std::string::npos);
  }
  // A new run: no profile is registered under the embedded one's name.
  DoneColorManagement();
  startmanagement();
  ColorManagement = 1;
  const int32_t back = Open(Path("photo.tb"), 1);
  ASSERT_NE(back, 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  EXPECT_NE(images[back].cmsmode, cmsoff);
  EXPECT_EQ(title(back), managed);
  ASSERT_NE(images[back].exif, nullptr);
  ASSERT_EQ(Save(back, Path("again.jpg")), savewritten);
  DestroyImage(back);
  const std::string list = "exiftool -s -G1 -a -EXIF:all ";
  const std::string first = testing::Output(list + Path("photo.jpg"));
  for (const char* tag : {"Make", "Artist", "ISO", "GPSLatitude", "GPSLongitude", "GPSAltitude"})
    EXPECT_NE(first.find(std::string(tag) + " "), std::string::npos) << tag;
  EXPECT_NE(first.find(artist), std::string::npos);
  EXPECT_EQ(testing::Output(list + Path("again.jpg")), first);
  testing::Shell("exiftool -q -b -ICC_Profile " + Path("again.jpg") + " > " + Path("out.icc"));
  EXPECT_EQ(ReadBytes(Path("out.icc")), icc);
  ColorManagement = 0;
  DoneColorManagement();
  programfolder = keptfolder;
}

// Every caption of an options dialog shows whole: the right-aligned labels
// start inside the window and their controls start after them.
TEST_F(ImageOpenScreenTest, OptionCaptionsShowWhole) {
  ASSERT_GT(TextWidth("Smooth output:"), 80) << "the interface font is needed";
  unattendedsave = 0;
  const int32_t image = Noise(12, 8, 0, 9);
  for (const char* file : {"o.jpg", "o.png"}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(Save(image, Path(file)), savepending);
    const int32_t w = moduleoptionsdialog;
    ASSERT_NE(w, 0);
    std::vector<std::string> captions;
    int32_t label = -1, rightmost = 0;  // the x of the label before this record
    const uint8_t* p = windows[w].list;
    const uint8_t* end = p + windows[w].listsize;
    while (p + controlheadersize <= end) {
      const tcontrolheader h = ReadControlHeader(p);
      if (h.kind == ckend) break;
      if (label >= 0) { EXPECT_GT(h.x1, label) << captions.back(); }
      label = -1;
      if (h.kind == cklabel && (h.flags & labelright)) {
        const std::string text(reinterpret_cast<const char*>(h.data + 5), h.data[4]);
        captions.push_back(text);
        EXPECT_GE(h.x1 + 1 - TextWidth(text), 0) << text;
        label = h.x1;
        rightmost = std::max(rightmost, h.x1);
      }
      p = h.next;
    }
    EXPECT_FALSE(captions.empty());
    EXPECT_LE(rightmost + 120, windows[w].x2 - windows[w].x1);
    CloseFilterDialog();
  }
}

// Closing an unsaved image whose format asks for options: the window stays
// while they are asked and OK writes, then closes; a write that fails after
// OK keeps the image open with its work.
TEST_F(ImageOpenScreenTest, ClosingWithASaveWaitsForItsOptions) {
  const auto keptyesno = queryyesnohook, keptcancel = queryyesnocancelhook;
  queryyesnohook = [](const std::string&) { return 1; };        // overwrite
  queryyesnocancelhook = [](const std::string&) { return 1; };  // Yes, save
  saveimagehook = [](int32_t image, int32_t saveas, int32_t flags) {
    return image_save_nrm(image, saveas, flags) != savenotwritten;
  };
  closefilterdialoghook = CloseFilterDialog;
  const int32_t made = Noise(10, 6, 0, 4);
  ASSERT_EQ(Save(made, Path("c.png")), savewritten);
  DestroyImage(made);
  unattendedsave = 0;
  const int32_t image = Open(Path("c.png"), 1);
  ASSERT_NE(image, 0);
  ASSERT_NE(images[image].window, 0);
  for (bool fails : {true, false}) {
    SCOPED_TRACE(fails);
    images[image].modified = 1;
    closedwindow = images[image].window;
    CloseImageWindow();
    ASSERT_NE(moduleoptionsdialog, 0);
    EXPECT_TRUE(images[image].inuse) << "the window stays while the options are asked";
    // The finished file cannot replace a folder of the same name.
    if (fails) fs::remove(Path("c.png")), fs::create_directory(Path("c.png"));
    RunFilterConfirmed();
    EXPECT_EQ(moduleoptionsdialog, 0);
    EXPECT_EQ(images[image].inuse != 0, fails);
    if (fails) {
      EXPECT_EQ(images[image].modified, 1);
      fs::remove(Path("c.png"));
    }
  }
  EXPECT_TRUE(fs::is_regular_file(Path("c.png")));
  queryyesnohook = keptyesno, queryyesnocancelhook = keptcancel;
  saveimagehook = nullptr;
  closefilterdialoghook = nullptr;
}

// A save never hands a writer an image it cannot write: a CMYK image as
// PNG is refused with the way there is, before any options are offered.
// Layers a format cannot keep are merged only after one question; the
// native format keeps them and a single layer has nothing to merge.
TEST_F(ImageOpenScreenTest, WritersGetOnlyWhatTheyCanWriteAndMergingLayersIsAsked) {
  unattendedsave = 0;
  static std::vector<std::string> asked;
  static int32_t answer = 0;
  asked.clear();
  const auto keptyesno = queryyesnohook;
  queryyesnohook = [](const std::string& text) { return asked.push_back(text), answer; };
  // A plain save of an image without a file goes to its name in the folder.
  const auto save = [&](int32_t image, const std::string& name) {
    SetRecordName(images[image].name, sizeof images[image].name, name);
    currentdirectory = folder;
    return image_save_nrm(image, 0, 0);
  };
  const struct {
    const char* what;
    int32_t mode;
    const char* file;
    const char* told;
  } refused[] = {
      {"CMYK as PNG", colormodecmyk, "print.png",
       "Portable Network Graphics files cannot hold this image (CMYK Color).;Convert it with "
       "Image > Mode first, or save it in a format that can."},
      {"CIE Lab as BMP", colormodelab, "lab.bmp",
       "Microsoft Bitmap files cannot hold this image (CIE Lab Color).;Convert it with Image > "
       "Mode first, or save it in a format that can."},
      // TIFF reads Lab files but has no Lab choice to write one.
      {"CIE Lab as TIFF", colormodelab, "lab.tif",
       "Tagged Interchange Format files cannot hold this image (CIE Lab Color).;Convert it with "
       "Image > Mode first, or save it in a format that can."},
  };
  for (const auto& c : refused) {
    const int32_t image = CreateImage(8, 6, "x", 72.0f, 3, c.mode);
    ASSERT_NE(image, 0) << c.what;
    const auto logged = fs::exists(DebugLogPath()) ? fs::file_size(DebugLogPath()) : 0;
    EXPECT_EQ(save(image, c.file), savenotwritten) << c.what;
    EXPECT_EQ(moduleoptionsdialog, 0) << c.what;
    std::ifstream log(DebugLogPath());
    log.seekg(std::streamoff(logged));
    const std::string told((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(told.find(std::string("MessageBox: ") + c.told + "\n"), std::string::npos)
        << c.what << ": " << told;
    EXPECT_FALSE(fs::exists(Path(c.file))) << c.what;
    DestroyImage(image);
  }
  EXPECT_TRUE(asked.empty());
  // The native format keeps every colour mode, HDR too.
  const int32_t light = CreateImage(6, 4, "x", 72.0f, 3, colormodehdr);
  ASSERT_NE(light, 0);
  EXPECT_EQ(save(light, "light.tb"), savewritten);
  DestroyImage(light);
  const int32_t back = Open(Path("light.tb"));
  ASSERT_NE(back, 0);
  EXPECT_EQ(images[back].colormode, colormodehdr);
  DestroyImage(back);

  const int32_t layered = Noise(12, 8, 0, 3);
  ASSERT_EQ(CreateLayer(layered, 5, 8, 10, 200, 30, 0), 2);  // over part of the picture
  InvalidateImage(layered);
  answer = 0;
  EXPECT_EQ(save(layered, "flat.pcx"), savenotwritten);
  const std::string question =
      "This image has 2 layers and selected format keeps only one.;Saved image will have all "
      "layers merged into one. Continue ?";
  EXPECT_EQ(asked, std::vector<std::string>{question});
  EXPECT_FALSE(fs::exists(Path("flat.pcx")));
  answer = 1;
  EXPECT_EQ(save(layered, "flat.pcx"), savewritten);
  EXPECT_EQ(asked.size(), 2u);
  // The file holds the merged picture, as ImageMagick reads it.
  ASSERT_TRUE(testing::Shell("convert " + Path("flat.pcx") + " -depth 8 " + Path("flat.ppm")));
  int32_t rw = 0, rh = 0;
  const std::vector<uint8_t> peer = testing::PpmPixels(Path("flat.ppm"), rw, rh);
  ASSERT_EQ(peer.size(), size_t(12 * 8 * 3));
  for (int32_t i = 0; i < 12 * 8; ++i) {
    uint8_t merged[4];
    ImageMergedRead(layered, int64_t(i) * 4, merged, 4);
    ASSERT_EQ(0, std::memcmp(&peer[size_t(i) * 3], merged, 3)) << i;
  }
  int32_t covered = 0;
  for (int32_t i = 0; i < 12 * 8; ++i)
    covered += peer[size_t(i) * 3] == 10 && peer[size_t(i) * 3 + 1] == 200 &&
               peer[size_t(i) * 3 + 2] == 30;
  EXPECT_EQ(covered, 5 * 8) << "the top layer is in the file";
  images[layered].modified = 1;
  EXPECT_EQ(save(layered, "layers.tb"), savewritten);
  const int32_t single = Noise(4, 4, 0, 8);
  EXPECT_EQ(save(single, "one.pcx"), savewritten);
  EXPECT_EQ(asked.size(), 2u) << "the native format and a single layer ask nothing";
  // An animation's frames are kept by the formats that store frames: a
  // four-entry icon asks nothing, and "All frames" writes the four entries.
  const int32_t icon = Noise(16, 16, 0, 4);
  for (int32_t k = 2; k <= 4; ++k) ASSERT_EQ(CreateLayer(icon, 16, 16, 40 * k, 20, 30, 0), k);
  images[icon].animation = 1;
  asked.clear();
  ASSERT_EQ(save(icon, "four.ico"), savepending);
  ASSERT_NE(moduleoptionsdialog, 0);
  plugininfo.params[6].values[2].i = 1;  // "All frames"
  RunFilterConfirmed();
  const std::string listed = testing::Output("icotool -l " + Path("four.ico"));
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 4) << listed;
  ASSERT_EQ(save(icon, "four.ani"), savepending);
  RunFilterConfirmed();
  EXPECT_TRUE(fs::exists(Path("four.ani")));
  EXPECT_TRUE(asked.empty()) << asked[0];
  // Layers of a picture that is no animation are still merged by an icon.
  images[icon].animation = 0;
  answer = 0;
  EXPECT_EQ(save(icon, "flat.ico"), savenotwritten);
  EXPECT_EQ(asked.size(), 1u);
  DestroyImage(icon);
  queryyesnohook = keptyesno;
}

// The pixel-format words carry the colour channels of the layout and span
// its whole pixel, the transparency byte and the padding as extra channels,
// for each colour mode and channel size.
TEST_F(ImageOpenTest, ProfileFormatWordsMatchThePixelLayouts) {
  for (int32_t mode : {colormodergb, colormodelab, colormodecmyk, colormodegrey})
    for (int32_t size : {1, 2}) {
      const int32_t k = PixelLayoutIndex(mode, size);
      ASSERT_GE(k, 0);
      const tpixellayout& pl = pixellayouts[k];
      const uint32_t w = ImagePixelFormat(mode, size);
      EXPECT_EQ(int32_t(T_CHANNELS(w)), pl.colours) << mode << "/" << size;
      EXPECT_EQ(int32_t((T_CHANNELS(w) + T_EXTRA(w)) * T_BYTES(w)), pl.pixelsize)
          << mode << "/" << size;
      EXPECT_EQ(int32_t(T_BYTES(w)), size) << mode;
    }
  EXPECT_EQ(ImagePixelFormat(colormodecmyk, 1), 0x60221u);
  EXPECT_EQ(ImagePixelFormat(colormodecmyk, 2), 0x60222u);
}

TEST_F(ImageOpenTest, ThePolicyDecidesTheProfileAndWhenToAsk) {
  // The working profiles are the program folder's.
  const std::string keptfolder = programfolder;
  if (const char* dir = std::getenv("TOBRA_TEST_PROGRAM_DIR")) programfolder = dir;
  InitColorManagement();
  programfolder = keptfolder;
  ColourPolicyInit();
  WaitForColorTransforms();
  ASSERT_TRUE(colormanagementavailable)
      << "Little CMS 2 (installed by scripts/install-deps) did not start";
  ColorManagement = 1;
  WorkingRGB = WorkingMonitor = "sRGB IEC61966-2.1";
  ColorProofing = 0;
  ColorManagementIntent = 1;
  static int32_t asked = 0;
  auto keep = mgmtaskhook;
  mgmtaskhook = [](int32_t, int32_t reason) {
    asked = reason;
    mgmtchoice = 2;
  };
  const struct {
    int32_t policy;
    int32_t asked;
    int32_t state;
  } cases[] = {{1, 0, cmsoff}, {2, 1, cmssame}, {3, 0, cmssame}, {4, 1, cmssame}, {7, 0, cmssame}};
  for (const auto& c : cases) {
    const int32_t image = Noise(4, 4, 0, 1);
    WorkingRGBpolicy = c.policy;
    asked = 0;
    SetImageProfile(image, "");
    EXPECT_EQ(asked, c.asked) << c.policy;
    EXPECT_EQ(images[image].cmsmode, c.state) << c.policy;
    if (c.state != cmsoff) { EXPECT_STREQ(images[image].profilename, "sRGB IEC61966-2.1"); }
    DestroyImage(image);
  }
  // A missing working profile: unmanaged, told once.
  messagecount = 0;
  WorkingRGB = "No such profile";
  WorkingRGBpolicy = 3;
  const int32_t image = Noise(4, 4, 0, 1);
  SetImageProfile(image, "");
  EXPECT_EQ(images[image].cmsmode, cmsoff);
  EXPECT_EQ(Messages().size(), 1u);
  DestroyImage(image);
  mgmtaskhook = keep;
  ColorManagement = 0;
  DoneColorManagement();
}

}  // namespace
}  // namespace tobra
