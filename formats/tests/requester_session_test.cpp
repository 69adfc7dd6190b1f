// File > Open and File > Save as through the program's own requester, in
// scripted sessions as a user meets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>
#include <string>

#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "formats/formats.h"
#include "formats/tests/format_support.h"
#include "helpers/colorops.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/memory.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "plugins/host.h"
#include "plugins/imageopen.h"
#include "plugins/imagesave.h"
#include "plugins/moduleoptions.h"
#include "plugins/registry.h"
#include "toolkit/desktop.h"
#include "toolkit/filerequester.h"
#include "toolkit/menus.h"
#include "formats/tests/format_support.h"
#include "formats/tests/module_support.h"
#include "helpers/pixel_layouts.h"
#include "toolkit/tests/interaction_support.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

class RequesterSession : public InteractionTest {
 protected:
  void SetUp() override {
    InteractionTest::SetUp();
    char tmpl[512];
    std::snprintf(tmpl, sizeof tmpl, "%s/session-XXXXXX", GetTempFolder().c_str());
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder = tmpl;
    MemoryUnitInit();
    ASSERT_EQ(CreateSwapFile(), 1);
    PrecalcMulTables();
    ImageUnitInit();
    ClearModuleTables();
    FormatsInit();
    add_static();
    ClearPluginParameters();
    ModuleOptionsInit(message);
    unattendedsave = 1;
    ColorManagement = 0;
    AutodetectAnimations = 0;
  }
  void TearDown() override {
    ResetWindowTable();
    for (int32_t i = 1; i <= maximages; ++i) {
      images[i].window = 0;
      if (images[i].inuse || images[i].layercount) DestroyImage(i);
    }
    ModuleOptionsInit(nullptr);
    unattendedsave = 0;
    FreePluginParams(plugininfo);
    ClearModuleTables();
    ShutdownMemoryEngine();
    std::error_code ec;
    fs::remove_all(folder, ec);
    InteractionTest::TearDown();
  }
  std::string folder;
};

// Open: the requester lists the folder, the typed name goes into its name
// field and one Enter opens it in its document window. Save as: the typed name without
// extension is saved in the native format under that name.
TEST_F(RequesterSession, OpenAndSaveAsThroughTheRequester) {
  const int32_t made = CreateImage(24, 16, "made", 72.0f, 1, 1);
  currentdirectory = folder;
  filemanagername = "picture.ras";
  ASSERT_EQ(image_save_nrm(made, 0, 1), savewritten);
  DestroyImage(made);

  currentdirectory = folder;
  filemanagername = "";
  Script(Then(Type("picture.ras"), {Key(SDLK_RETURN)}));
  const int32_t image = ImageOpen(1, 1, 1, 0);
  EXPECT_FALSE(ScriptOverran());
  ASSERT_NE(image, 0);
  ASSERT_TRUE(images[image].inuse);
  EXPECT_STREQ(images[image].name, "picture.ras");
  EXPECT_NE(images[image].window, 0);
  EXPECT_EQ(recentpaths[0], folder);
  EXPECT_EQ(RecentFilePath(1), folder + "/picture.ras");

  images[image].modified = 1;
  // A click selects the name field's text, typing replaces it, Enter ends
  // the edit and OK closes.
  auto at = [](int32_t dx, int32_t dy, bool down) -> tstep {
    return [=] {
      const trect c = ClientRect(filemanagerwindow);
      const int32_t x = dx < 0 ? c.x2 + dx : c.x1 + dx;
      (down ? Down(x, c.y1 + dy) : Up(x, c.y1 + dy))();
    };
  };
  // The save types offered: every module that can write an 8-bit RGB image.
  static std::vector<std::string> offered;
  offered.clear();
  const tstep types = [] {
    std::string caption;
    for (int32_t i = 1; filemanagerfilters && i <= filemanagerfilters->count; ++i) {
      MenuItemCaption(filemanagerfilters, i, caption);
      offered.push_back(caption);
    }
  };
  Script(Then(Then({types, at(100, 12, true), at(100, 12, false)}, Type("copy")),
              {Key(SDLK_RETURN, 13), at(-30, 12, true), at(-30, 12, false)}));
  const int32_t result = image_save_nrm(image, 1, 0);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(result, savewritten);
  EXPECT_TRUE(fs::exists(folder + "/copy.tb"));
  EXPECT_STREQ(images[image].name, "copy.tb");
  EXPECT_EQ(images[image].modified, 0);
  ASSERT_FALSE(offered.empty());
  EXPECT_EQ(offered[0], "*.*\t(determine by file extension");
  for (const char* item : {"*.png\t(Portable Network Graphics", "*.tb\t(Tobra Image",
                           "*.ras\t(Sun Raster", "*.jpg\t("})
    EXPECT_NE(std::find_if(offered.begin(), offered.end(),
                           [&](const std::string& o) { return o.rfind(item, 0) == 0; }),
              offered.end())
        << item;
}

// Save as: a typed path is taken as a path, and the image's name, recent
// list and modified flag change only after a save that went through; No to
// the overwrite question, Cancel in the options and a folder that cannot be
// written leave the image as it was.
TEST_F(RequesterSession, SaveAsRenamesOnlyWhatWasWritten) {
  unattendedsave = 0;
  const std::string other = folder + "/other";
  ASSERT_TRUE(fs::create_directory(other));
  const int32_t image = CreateImage(12, 10, "first.tb", 72.0f, 1, 1);
  images[image].modified = 1;
  static int32_t overwrite = 0;
  const auto keptyesno = queryyesnohook;
  queryyesnohook = [](const std::string&) { return overwrite; };
  // Each session presses the name field at a point of its own (the fake
  // clock stands still: a press at the last point would be a held button).
  static int32_t x = 90;
  const auto typed = [](const std::string& name) {
    x += 3;
    return Then(Then({[] {
                        const trect c = ClientRect(filemanagerwindow);
                        Down(c.x1 + x, c.y1 + 12)();
                      },
                      [] {
                        const trect c = ClientRect(filemanagerwindow);
                        Up(c.x1 + x, c.y1 + 12)();
                      }},
                     Type(name)),
                {Key(SDLK_RETURN, 13), Key(SDLK_RETURN, 13)});
  };
  const auto unchanged = [&](const char* what) {
    EXPECT_STREQ(images[image].name, "first.tb") << what;
    EXPECT_EQ(images[image].modified, 1) << what;
    EXPECT_NE(recentpaths[0].find("first"), 0u) << what;
  };
  recentpaths[0].clear();

  // Cancel in the options dialog of a format that has options.
  currentdirectory = folder;
  Script(typed("out.jpg"));
  ASSERT_EQ(image_save_nrm(image, 1, 0), savepending);
  EXPECT_FALSE(ScriptOverran());
  CloseFilterDialog();
  EXPECT_FALSE(fs::exists(folder + "/out.jpg"));
  unchanged("options cancelled");
  EXPECT_TRUE(recentpaths[0].empty());

  // No to overwriting an existing file.
  std::ofstream(other + "/kept.tb") << "old";
  overwrite = 0;
  currentdirectory = folder;
  Script(typed(other + "/kept.tb"));
  EXPECT_EQ(image_save_nrm(image, 1, 0), savenotwritten);
  EXPECT_EQ(fs::file_size(other + "/kept.tb"), 3u);
  unchanged("overwrite refused");

  // A folder that does not exist.
  currentdirectory = folder;
  const auto logsize = fs::exists(DebugLogPath()) ? fs::file_size(DebugLogPath()) : 0;
  Script(typed(folder + "/missing/lost.tb"));
  EXPECT_EQ(image_save_nrm(image, 1, 0), savenotwritten);
  std::ifstream log(DebugLogPath());
  log.seekg(std::streamoff(logsize));
  const std::string told((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(told.find("The file cannot be written:;" + folder + "/missing/lost.tb\n"),
            std::string::npos)
      << told;
  unchanged("not written");
  ResetWindowTable();  // the message box

  // An absolute path, then Yes to overwriting: written there, and only
  // now renamed.
  overwrite = 1;
  currentdirectory = folder;
  Script(typed(other + "/kept.tb"));
  EXPECT_EQ(image_save_nrm(image, 1, 0), savewritten);
  EXPECT_GT(fs::file_size(other + "/kept.tb"), 3u);
  EXPECT_STREQ(images[image].name, "kept.tb");
  EXPECT_EQ(images[image].modified, 0);
  EXPECT_EQ(recentpaths[0], other);
  EXPECT_EQ(RecentFilePath(1), other + "/kept.tb");
  EXPECT_EQ(currentdirectory, other);

  // A relative path from the folder shown (the image's last save folder).
  images[image].modified = 1;
  Script(typed("../other/relative.tb"));
  EXPECT_EQ(image_save_nrm(image, 1, 0), savewritten);
  EXPECT_TRUE(fs::exists(other + "/relative.tb"));
  EXPECT_STREQ(images[image].name, "relative.tb");
  queryyesnohook = keptyesno;
}

// A document opened from a file is that file: named after it whatever name
// a native file keeps inside, and saved back to it in its own format by a
// plain save, which asks nothing about overwriting (a save over another
// file still does).
TEST_F(RequesterSession, AReopenedFileIsSavedBackToItselfInItsOwnFormat) {
  const std::string other = folder + "/other";
  ASSERT_TRUE(fs::create_directory(other));
  const int32_t made = CreateImage(24, 16, "made", 72.0f, 1, 1);
  currentdirectory = folder;
  filemanagername = "photo.jpg";
  ASSERT_EQ(image_save_nrm(made, 0, 1), savewritten);
  DestroyImage(made);
  currentdirectory = folder;
  filemanagername = "photo.jpg";
  int32_t image = ImageOpen(0, 1, 0, 0);
  ASSERT_NE(image, 0);
  EXPECT_STREQ(images[image].name, "photo.jpg");
  ASSERT_NE(CreateLayer(image, 24, 16, 10, 20, 30, 0), 0);
  const std::string longname = std::string(70, 'n') + ".tb";
  for (const std::string& name : {std::string("layered.tb"), longname}) {
    currentdirectory = other;
    filemanagername = name;
    ASSERT_EQ(image_save_nrm(image, 0, 1), savewritten) << name;  // saved as
  }
  DestroyImage(image);

  unattendedsave = 0;
  static int32_t asked = 0;
  const auto keptyesno = queryyesnohook;
  queryyesnohook = [](const std::string&) { return ++asked, 0; };
  for (const std::string& name : {std::string("layered.tb"), longname}) {
    asked = 0;
    currentdirectory = other;
    filemanagername = name;
    image = ImageOpen(0, 1, 0, 0);
    ASSERT_NE(image, 0) << name;
    EXPECT_EQ(std::string(images[image].name), name.substr(0, 63));
    ASSERT_EQ(images[image].layercount, 2) << name;
    const auto before = fs::file_size(other + "/" + name);
    ASSERT_NE(CreateLayer(image, 24, 16, 1, 2, 3, 0), 0);
    images[image].modified = 1;
    currentdirectory = folder;  // wherever the requester was last
    filemanagername = "elsewhere.png";
    EXPECT_EQ(image_save_nrm(image, 0, 0), savewritten) << name;  // File > Save
    EXPECT_EQ(asked, 0) << name;
    EXPECT_FALSE(fs::exists(other + "/photo.jpg")) << name;
    EXPECT_GT(fs::file_size(other + "/" + name), before) << name;
    EXPECT_EQ(images[image].modified, 0) << name;
    DestroyImage(image);
    currentdirectory = other;
    filemanagername = name;
    image = ImageOpen(0, 1, 0, 0);
    ASSERT_NE(image, 0) << name;
    EXPECT_EQ(images[image].layercount, 3) << name;
    DestroyImage(image);
  }
  EXPECT_FALSE(fs::exists(other + "/" + longname.substr(0, 63)));
  // A plain save of an image of no file over one that exists asks, and No
  // leaves it.
  asked = 0;
  const int32_t clash = CreateImage(8, 8, "layered.tb", 72.0f, 1, 1);
  currentdirectory = other;
  EXPECT_EQ(image_save_nrm(clash, 0, 0), savenotwritten);
  EXPECT_EQ(asked, 1);
  queryyesnohook = keptyesno;
}

// Each new kind opens from File > Open with its name typed, and each that
// writes an 8-bit RGB picture is offered by File > Save as and saves there;
// an HDR picture saves as OpenEXR.
TEST_F(RequesterSession, TheHdrIconAndSmallKindsOpenAndSaveThroughTheRequester) {
  const std::string at = folder + "/";
  ASSERT_TRUE(testing::Shell("convert -size 9x5 gradient:red-blue " + at + "src.ppm"));
  const std::vector<std::string> peers = {
      "vips radsave " + at + "src.ppm " + at + "a.hdr",
      "pamtopfm " + at + "src.ppm > " + at + "b.pfm",
      "convert " + at + "src.ppm -compress piz " + at + "c.exr",
      "convert " + at + "src.ppm -alpha set " + at + "src.png",
      "icotool -c -o " + at + "e.ico " + at + "src.png",
      "icotool -c --cursor -X 1 -Y 2 -o " + at + "f.cur " + at + "src.png",
      "ppmtoilbm " + at + "src.ppm > " + at + "h.iff",
      "printf '1 ICON \"e.ico\"\\n' > " + at + "i.rc",
      "cd " + at +
          " && x86_64-w64-mingw32-windres --preprocessor=cat i.rc -O coff -o i.o && "
          "x86_64-w64-mingw32-ld --dll -e 0 -o i.dll i.o",
  };
  for (const std::string& p : peers) ASSERT_TRUE(testing::Shell(p)) << p;
  std::vector<uint8_t> scx = {'R', 'I', 'X', '3', 2, 0, 1, 0, 0xAF, 0};
  scx.resize(10 + 768 + 2, 7);
  testing::WriteBytes(at + "j.scx", scx);
  for (const char* name :
       {"a.hdr", "b.pfm", "c.exr", "e.ico", "f.cur", "h.iff", "i.dll", "j.scx"}) {
    currentdirectory = folder;
    filemanagername = "";
    Script(Then(Type(name), {Key(SDLK_RETURN)}));
    const int32_t image = ImageOpen(1, 1, 1, 0);
    EXPECT_FALSE(ScriptOverran()) << name;
    ASSERT_NE(image, 0) << name;
    EXPECT_STREQ(images[image].name, name);
    EXPECT_NE(images[image].window, 0) << name;
    DestroyImage(image);
  }
  auto click = [](int32_t dx, int32_t dy, bool down) -> tstep {
    return [=] {
      const trect c = ClientRect(filemanagerwindow);
      const int32_t x = dx < 0 ? c.x2 + dx : c.x1 + dx;
      (down ? Down(x, c.y1 + dy) : Up(x, c.y1 + dy))();
    };
  };
  static std::vector<std::string> offered;
  const tstep types = [] {
    offered.clear();
    std::string caption;
    for (int32_t i = 1; filemanagerfilters && i <= filemanagerfilters->count; ++i) {
      MenuItemCaption(filemanagerfilters, i, caption);
      offered.push_back(caption);
    }
  };
  auto saveas = [&](int32_t image, const std::string& name) {
    Script(Then(Then({types, click(100, 12, true), click(100, 12, false)}, Type(name)),
                {Key(SDLK_RETURN, 13), click(-30, 12, true), click(-30, 12, false)}));
    const int32_t result = image_save_nrm(image, 1, 0);
    EXPECT_FALSE(ScriptOverran()) << name;
    return result;
  };
  const int32_t rgb = CreateImage(128, 128, "rgb", 72.0f, 1, 1);
  for (const char* name : {"s.sgi", "s.ico", "s.cur", "s.ani", "s.raw", "s.htm", "s.mix"}) {
    images[rgb].modified = 1;
    EXPECT_EQ(saveas(rgb, name), savewritten) << name;
    EXPECT_GT(fs::file_size(at + name), 0u) << name;
    EXPECT_EQ(images[rgb].modified, 0) << name;
  }
  for (const char* item : {"*.sgi\t(Silicon Graphics Image", "*.ico\t(Icon", "*.cur\t(Cursor",
                           "*.ani\t(Animated cursor", "*.raw\t(RAW Image", "*.htm\t(HTML Image",
                           "*.mix\t(Tobra32 Color mixer"})
    EXPECT_NE(std::find_if(offered.begin(), offered.end(),
                           [&](const std::string& o) { return o.rfind(item, 0) == 0; }),
              offered.end())
        << item;
  DestroyImage(rgb);
  currentdirectory = folder;
  filemanagername = "a.hdr";
  const int32_t light = ImageOpen(0, 1, 0, 0);
  ASSERT_NE(light, 0);
  images[light].modified = 1;
  EXPECT_EQ(saveas(light, "s.exr"), savewritten);
  EXPECT_NE(testing::Output("exrheader " + at + "s.exr").find("piz"), std::string::npos);
  DestroyImage(light);
}

}  // namespace
}  // namespace tobra

namespace tobra {
namespace {

// Every kind of the X Window, Netpbm and resource file modules opens from
// File > Open as a document, and every kind they write is written by
// File > Save as under its typed name.
TEST_F(RequesterSession, UnixAndResourceKindsOpenAndSaveThroughTheRequester) {
  const auto shell = [&](const std::string& command) {
    std::string line = command;
    for (size_t at; (at = line.find("%s")) != std::string::npos;) line.replace(at, 2, folder);
    return testing::Shell(line);
  };
  testing::WriteBytes(folder + "/in.ppm", testing::PpmBytes(24, 16, testing::NoisePixels(384, 3)));
  ASSERT_TRUE(
      shell("cp %s/in.ppm %s/a.ppm && pnmtoplainpnm %s/in.ppm > %s/b.ppm && "
            "ppmtopgm %s/in.ppm > %s/c.pgm && ppmtopgm %s/in.ppm | pgmtopbm > %s/d.pbm && "
            "pgmtopbm < %s/c.pgm | pbmtoxbm > %s/e.xbm && "
            "ppmtoxpm %s/in.ppm > %s/f.xpm && gzip -c %s/f.xpm > %s/g.xpm.gz && "
            "pnmtoxwd -directcolor %s/in.ppm > %s/h.xwd && "
            "convert %s/in.ppm %s/i.png && echo '16 0 0 %s/i.png' > %s/c.cfg && "
            "xcursorgen %s/c.cfg %s/j.xcur && "
            "cp /usr/share/gimp/2.0/patterns/Legacy/bluegrid.pat %s/k.pat && "
            "convert %s/in.ppm PCD:%s/l.pcd && gzip -c %s/c.pgm > %s/m.pgm.gz"));
  const int32_t made = CreateImage(24, 16, "made", 72.0f, 1, 1);
  currentdirectory = folder;
  filemanagername = "n.ttx";
  ASSERT_EQ(image_save_nrm(made, 0, 1), savewritten);
  DestroyImage(made);
  for (const char* file : {"a.ppm", "b.ppm", "c.pgm", "d.pbm", "e.xbm", "f.xpm", "g.xpm.gz",
                           "h.xwd", "j.xcur", "k.pat", "l.pcd", "m.pgm.gz", "n.ttx"}) {
    currentdirectory = folder;
    filemanagername = "";
    Script(Then(Type(file), {Key(SDLK_RETURN)}));
    const int32_t image = ImageOpen(1, 1, 1, 0);
    EXPECT_FALSE(ScriptOverran()) << file;
    ASSERT_NE(image, 0) << file;
    EXPECT_TRUE(images[image].inuse) << file;
    EXPECT_NE(images[image].window, 0) << file;
    ResetWindowTable();
    images[image].window = 0;
    DestroyImage(image);
  }

  static int32_t x = 90;
  const auto typed = [](const std::string& name) {
    x += 3;
    return Then(Then({[] {
                        const trect c = ClientRect(filemanagerwindow);
                        Down(c.x1 + x, c.y1 + 12)();
                      },
                      [] {
                        const trect c = ClientRect(filemanagerwindow);
                        Up(c.x1 + x, c.y1 + 12)();
                      }},
                     Type(name)),
                {Key(SDLK_RETURN, 13), Key(SDLK_RETURN, 13)});
  };
  const int32_t rgb = CreateImage(24, 16, "rgb", 72.0f, 1, 1);
  testing::GiveOptimizedPicture(rgb, {{0, 0, 0, 0}, {255, 255, 255, 0}}, 65535,
                                std::vector<uint8_t>(24 * 16, 1));
  const int32_t grey = CreateImage(24, 16, "grey", 72.0f, 1, colormodegrey);
  const int32_t animation = CreateImage(24, 16, "frames", 72.0f, 1, 1);
  NewImageLayer(animation);
  images[animation].animation = 1;
  const struct {
    int32_t image;
    const char* file;
  } saves[] = {{rgb, "o.pbm"},  {rgb, "o.ppm"},      {rgb, "o.xbm"}, {rgb, "o.xpm"},
               {rgb, "o.sdl"},  {rgb, "o.xcur"},     {rgb, "o.ps"},  {rgb, "o.ttx"},
               {grey, "o.pgm"}, {animation, "o.tba"}};
  for (const auto& s : saves) {
    images[s.image].modified = 1;
    currentdirectory = folder;
    Script(typed(s.file));
    EXPECT_EQ(image_save_nrm(s.image, 1, 0), savewritten) << s.file;
    EXPECT_FALSE(ScriptOverran()) << s.file;
    EXPECT_TRUE(fs::exists(folder + "/" + s.file)) << s.file;
    EXPECT_EQ(images[s.image].modified, 0) << s.file;
  }
}

}  // namespace
}  // namespace tobra
