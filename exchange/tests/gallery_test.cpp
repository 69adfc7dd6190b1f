// The web photo gallery and the wallpaper: the settings file, the thumbnail
// reduction, the page texts, a whole run over a folder of real files
// through the format modules, and the wallpaper bitmap.
#include <SDL/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/gallery_dialogs.h"
#include "exchange/gallery_pages.h"
#include "exchange/gallery_run.h"
#include "exchange/gallery_settings.h"
#include "exchange/wallpaper.h"
#include "formats/formats.h"
#include "helpers/pixel_layouts.h"
#include "image/compositor.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/render.h"
#include "image/tests/document_support.h"
#include "platform/core/os_files.h"
#include "platform/core/os_registry.h"
#include "platform/core/os_time.h"
#include "platform/screen/os_sysinfo.h"
#include "plugins/imageopen.h"
#include "plugins/imagesave.h"
#include "plugins/moduleoptions.h"
#include "plugins/registry.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "toolkit/batchlog.h"
#include "toolkit/desktop.h"
#include "toolkit/fieldedit.h"
#include "toolkit/filerequester.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the CR LF line ends that the settings and page checks compare. A file that
// cannot be opened gives an empty string, not an error, so a missing file shows up as a failed
// comparison in the caller.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns the raw status of std::system, not the exit code. Zero still means success, but a caller
// that needs the code itself has to shift the status right by 8, as the tidy check does.
int Shell(const std::string& command) { return std::system(command.c_str()); }

// Keys for the field editor a window opens on its field.
void TypeKeys(const std::string& text) {
  for (char c : text) {
    // The events go into the SDL queue and wait there, so this has to run before the call that
    // reads them. A window that blocks for input would otherwise find nothing to end it.
    SDL_Event e{};
    e.type = e.key.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    // SDL key symbols match the character codes for lower-case letters, digits and space, but
    // there are none for capitals. The typed character is therefore also carried in the unicode
    // field below.
    e.key.keysym.sym = c == '\r' ? SDLK_RETURN : c == 27 ? SDLK_ESCAPE : static_cast<SDLKey>(c);
    e.key.keysym.unicode = static_cast<Uint16>(c);
    SDL_PushEvent(&e);
  }
}

// Gives a test its own folder tree, settings store and module tables. The code under test keeps
// its state in globals, so what SetUp changes there TearDown has to put back or clear, or it would
// leak into the next test. Messages land in said and yes/no questions in asked, so no dialog needs
// answering.
class GalleryTest : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    fieldedit_init();
    char tmpl[512];
    // mkdtemp writes the unique name over the XXXXXX, so the template must be a writable buffer
    // and not a literal.
    std::snprintf(tmpl, sizeof tmpl, "%s/gallery-XXXXXX", GetTempFolder().c_str());
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    fs::create_directories(root + "/data");
    fs::create_directories(root + "/config");
    // Both overrides come before the modules register and the defaults are set, so whatever these
    // read or store stays under root.
    SetDataFolderOverride(root + "/data");
    SetRegistryFileOverride(root + "/config/registry.reg");
    ClearModuleTables();
    FormatsInit();
    add_static();
    ColorManagement = 0;
    UnsupportedWarning = 0;
    messagecount = 0;
    SetPhotoGalleryDefaults();
    // Set after the defaults, which would overwrite it. With Launch at 0 a run starts no browser;
    // a test that wants one puts a fake xdg-open on PATH first and then sets Launch to 1.
    gallery.Launch = 0;
    said.clear();
    gallerymessagehook = [](const std::string& t) { said.push_back(t); };
    asked.clear();
    // Answers yes to each question and records it. A test that needs a refusal installs its own
    // hook returning 0.
    queryyesnohook = [](const std::string& t) {
      asked.push_back(t);
      return 1;
    };
    // getenv returns null for an unset variable, and building a std::string from null is
    // undefined, hence the test before the copy.
    keeppath = std::getenv("PATH") ? std::getenv("PATH") : "";
  }
  void TearDown() override {
    UseSystemClock();
    layersactiveimagehook = nullptr;
    setenv("PATH", keeppath.c_str(), 1);
    // A run leaves its log window open when it ends, so that the test can read the lines; it is
    // closed here if the test got that far.
    if (batchlogwindow) CloseBatchLog();
    gallerymessagehook = nullptr;
    queryyesnohook = [](const std::string&) { return 0; };
    messagecount = 0;
    QuietMessages = 0;
    ClearModuleTables();
    SetDataFolderOverride("");
    SetRegistryFileOverride("");
    std::error_code ec;
    // The error_code form does not throw, so a file that cannot be removed does not stop the base
    // class from tearing down.
    fs::remove_all(root, ec);
    DocumentFixture::TearDown();
  }

  // An 8-bit RGB image of one layer: a gradient, opaque unless t is given.
  int32_t Picture(int32_t w, int32_t h, uint8_t t = 0) {
    const int32_t id = CreateImage(w, h, "picture", 72.0f, 3, colormodergb);
    EXPECT_NE(id, 0);
    // Four bytes a pixel: red, green, blue and transparency. The last one runs opposite to alpha:
    // 0 is opaque and 255 fully transparent.
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = row.data() + size_t(x) * 4;
        // The divisor is at least 1, so a one-pixel-wide or one-pixel-high picture does not divide
        // by zero. With w = 3 the reds are 0, 127 and 255.
        p[0] = uint8_t(x * 255 / std::max(1, w - 1));
        p[1] = uint8_t(y * 255 / std::max(1, h - 1));
        p[2] = uint8_t((x + y) & 255);
        p[3] = t;
      }
      // The column range is inclusive, so a full row ends at w - 1.
      LayerPixelRowPut(id, 1, 0, y, w - 1, row.data());
    }
    if (t) images[id].transparencyflags |= 1;
    InvalidateImage(id);
    return id;
  }
  // Saves an image through its format module as a person's file.
  void SaveAs(int32_t image, const std::string& path) {
    // The save call takes no path. It finds its target through these two globals, which keep the
    // new values afterwards, so a test that cares about currentdirectory must set it after saving.
    SplitFileName(path, currentdirectory, filemanagername);
    unattendedsave = 1;
    image_save_nrm(image, 0, 1);
    unattendedsave = 0;
    // An ASSERT in a helper leaves the helper and not the test, so the test goes on after a failed
    // save, though it is marked as failed.
    ASSERT_TRUE(fs::exists(path)) << path;
  }
  // A fake program on PATH that records its arguments, one call a line.
  std::string FakeProgram(const std::string& name, const std::string& reply = "") {
    fs::create_directories(root + "/bin");
    const std::string log = root + "/" + name + ".log";
    // The script creates its log on the first call, so a log that does not exist proves the
    // program was never started. The reply sits in double quotes, which lets single quotes inside
    // it reach the output unchanged.
    std::ofstream(root + "/bin/" + name) << "#!/bin/sh\necho \"$@\" >> '" << log << "'\n"
                                         << (reply.empty() ? "" : "echo \"" + reply + "\"\n");
    fs::permissions(root + "/bin/" + name, fs::perms::owner_all);
    // The folder goes in front, so the fake hides a real program of the same name. Building on
    // keeppath rather than the current PATH also undoes any PATH the test set before.
    setenv("PATH", (root + "/bin:" + keeppath).c_str(), 1);
    return log;
  }
  std::vector<std::string> Log() { return batchlines; }
  bool LogHas(const std::string& text) {
    for (const std::string& l : batchlines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  std::string root, keeppath;
  // Static because the hook lambdas capture nothing and so cannot reach members of a fixture
  // object. They outlive a test, which is why SetUp clears both lists.
  static inline std::vector<std::string> said, asked;
  static inline int32_t active = 0;
};

// ---- Settings ----

TEST_F(GalleryTest, SettingsFileHoldsEveryKeyInOrderAndRoundTrips) {
  const std::string text = GallerySettingsText();
  // Searching backwards from position 0 can match at the start alone, so this is a test for a
  // prefix.
  EXPECT_EQ(text.rfind("[WebPhotoGallery]\r\n\r\nSource=\r\nDestination=", 0), 0u);
  EXPECT_NE(text.find("\r\nCols=4\r\nRows=3\r\nThumbQuality=75\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nBack=255,255,255\r\nLink=0,0,64\r\nText=0,0,0\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nNavigate=TRUE\r\nComments=FALSE\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nNameFile=$gallery.conf\r\n\r\n[Batch]\r\n\r\nBatchCount=0\r\n"),
            std::string::npos);

  SetShortString(gallery.Title, "Holiday <2026>");
  gallery.Cols = 7;
  gallery.Back[1] = 12;
  gallery.Recompress = 1;
  AddGalleryBatchFolder("/photos/2005");
  AddGalleryBatchFolder("/photos/2006");
  const std::string path = root + "/settings.wps";
  ASSERT_TRUE(SaveGallerySettings(path));
  const std::string saved = ReadText(path);
  EXPECT_NE(
      saved.find("BatchCount=2\r\nBatchItem(1)=/photos/2005\r\nBatchItem(2)=/photos/2006\r\n"),
      std::string::npos);
  // Going back to the defaults between saving and loading means that the changed values can come
  // from nowhere but the file.
  SetPhotoGalleryDefaults();
  // Starts out true so that the load has to write false itself for the check below to pass.
  bool truncated = true;
  ASSERT_TRUE(LoadGallerySettings(path, truncated));
  EXPECT_FALSE(truncated);
  // Comparing the whole text covers all the keys at once, including ones this test does not name.
  EXPECT_EQ(GallerySettingsText(), saved);
  EXPECT_EQ(gallerysourcemode, 1);
}

TEST_F(GalleryTest, HostileSettingsFileLoadsClampedAndMissingKeysKeepTheirValues) {
  std::string text =
      "[WebPhotoGallery]\r\nCols=0\r\nRows=99999\r\nThumbQuality=-5\r\n"
      "Back=300,-1\r\nScreenWidth=1\r\nExtType=9\r\n[Batch]\r\nBatchCount=300\r\n";
  for (int32_t i = 1; i <= 300; ++i)
    text += "BatchItem(" + std::to_string(i) + ")=/p/" + std::to_string(i) + "\r\n";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // load opens the file.
  std::ofstream(root + "/bad.wps") << text;
  SetShortString(gallery.Title, "Kept title");
  bool truncated = false;
  ASSERT_TRUE(LoadGallerySettings(root + "/bad.wps", truncated));
  EXPECT_TRUE(truncated);
  // Values out of range move to the nearest limit instead of being refused: 0 columns become 1,
  // 99999 rows 256, quality -5 becomes 0 and ExtType 9 becomes 3.
  EXPECT_EQ(gallery.Cols, 1);
  EXPECT_EQ(gallery.Rows, 256);
  EXPECT_EQ(gallery.ThumbQuality, 0);
  EXPECT_EQ(gallery.ScreenWidth, 32);
  EXPECT_EQ(gallery.ExtType, 3);
  EXPECT_EQ(gallery.Back[0], 255);
  EXPECT_EQ(ShortString(gallery.Title), "Kept title") << "a missing key keeps its value";
  EXPECT_EQ(gallery.Navigate, 1);
  // The file names 300 folders and the list takes the first 256. The rest are dropped, which is
  // what truncated reports.
  EXPECT_EQ(gallerybatch.size(), 256u);
  EXPECT_EQ(gallerybatch.back(), "/p/256");

  // A file that cannot be read changes nothing.
  EXPECT_FALSE(LoadGallerySettings(root + "/missing.wps", truncated));
  EXPECT_EQ(gallery.Rows, 256);
}

TEST_F(GalleryTest, TodayIsTheDialogsDate) {
  tclockreading now{};
  now.year = 2026, now.month = 12, now.day = 14, now.hour = 9;
  SetFakeClock(now);
  EXPECT_EQ(GalleryTodayText(), "14.dec 2026");
  SetShortString(gallery.Date, "1.jan 2000");
  // Opening the dialog replaces the stored date with today's, so the date set just before must not
  // survive.
  export_photo_gallery();
  EXPECT_EQ(ShortString(gallery.Date), "14.dec 2026");
  ASSERT_NE(gallerywindow, 0);
  EXPECT_EQ(windows[gallerywindow].title, "Web Photo Gallery");
  // x2 is the last column inside the window, hence the + 1.
  EXPECT_EQ(windows[gallerywindow].x2 - windows[gallerywindow].x1 + 1, 360);
  AddGalleryBatchFolder("/x");
  CloseGalleryDialog();
  EXPECT_EQ(gallerywindow, 0);
  EXPECT_TRUE(gallerybatch.empty()) << "Cancel discards the batch list";
}

TEST_F(GalleryTest, BatchRemoveKeepsTheSelectionInTheList) {
  batch_remove();
  // An empty list and a list without a selection get different messages. The selection counts from
  // 1, and 0 means none.
  EXPECT_EQ(said.back(), "There are no items to remove.");
  for (const char* f : {"/a", "/b", "/c"}) AddGalleryBatchFolder(f);
  gallerybatchselected = 0;
  batch_remove();
  EXPECT_EQ(said.back(), "There is no item selected for removing.");
  gallerybatchselected = 1;
  batch_remove();
  // Removing /a leaves the selection at 1, which now means /b. Next, entry 2, /c, goes; the
  // selection would then point past the end, so it falls back to 1.
  EXPECT_EQ(gallerybatchselected, 1);
  EXPECT_EQ(gallerybatch.front(), "/b");
  gallerybatchselected = 2;
  batch_remove();
  EXPECT_EQ(gallerybatchselected, 1);
  EXPECT_EQ(gallerybatch, std::vector<std::string>{"/b"});
  batch_options();
  ASSERT_NE(gallerybatchwindow, 0);
  CloseBatchOptions();
  EXPECT_EQ(gallerysourcemode, 1);
}

TEST_F(GalleryTest, ImageButtonsNeedTheirFiles) {
  gallery.ButtonType = 2;
  button_options();
  ASSERT_NE(gallerybuttonswindow, 0);
  // The check runs in the window's own close procedure, which can refuse. Type 2 without file
  // names is turned down and the handle stays set; type 1 needs no files and closes.
  windows[gallerybuttonswindow].closeproc();
  EXPECT_EQ(said.back(), "You forgot to specify filenames of your images.");
  EXPECT_NE(gallerybuttonswindow, 0) << "the window stays open";
  gallery.ButtonType = 1;
  windows[gallerybuttonswindow].closeproc();
  EXPECT_EQ(gallerybuttonswindow, 0);
}

// ---- Thumbnails ----

TEST_F(GalleryTest, ThumbnailSizes) {
  struct tcase {
    // The limit on the longer side goes against ThumbSize: 170 pixels at 100, but 340 at 50. In
    // these rows k is the reduction factor rounded to the nearest whole number, less one: 1600 /
    // 170 = 9.41 gives 8 and 1600 / 340 = 4.71 gives 4.
    int32_t w, h, thumbsize, tw, th, k;
  } cases[] = {
      {1600, 1200, 100, 170, 127, 8},  // 1200 / 9.4117651 = 127.49999...
      {100, 50, 100, 100, 50, 0},      // never enlarged
      {340, 1700, 100, 34, 170, 9},
      {1600, 1200, 50, 340, 255, 4},
  };
  for (const tcase& c : cases) {
    gallery.ThumbSize = c.thumbsize;
    float f = 0;
    int32_t tw = 0, th = 0, k = 0;
    GalleryThumbnailSize(c.w, c.h, f, tw, th, k);
    EXPECT_EQ(tw, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(th, c.th) << c.w << "x" << c.h;
    EXPECT_EQ(k, c.k) << c.w << "x" << c.h;
  }
  gallery.ThumbSize = 100;
  float f = 0;
  int32_t tw = 0, th = 0, k = 0;
  GalleryThumbnailSize(1600, 1200, f, tw, th, k);
  // Compared exactly because the factor has to stay in single precision. There it lies slightly
  // above the true quotient, which puts 1200 / f just below 127.5 and the height at 127.
  EXPECT_EQ(f, 1600.0f / 170.0f);
}

TEST_F(GalleryTest, ThumbnailAveragesBoxesAndFlattensTransparencyOntoBack) {
  // Screen sizes this small bring the 64 pixel picture down to 32, a whole factor of 2, so the box
  // averages can be worked out by hand.
  gallery.ScreenWidth = gallery.ScreenHeight = 32;
  // 64 x 64: f = 2, 2 x 2 boxes; the left half opaque red, the right half
  // fully transparent.
  const int32_t id = CreateImage(64, 64, "half", 72.0f, 3, colormodergb);
  std::vector<uint8_t> row(64 * 4);
  for (int32_t x = 0; x < 64; ++x) {
    uint8_t* p = row.data() + x * 4;
    // Blue is set in column 0 alone, so the first box sums to 202 and its average of 50.5 shows
    // that fractions are cut off. The right half has colour 10 under full transparency, which must
    // not show through.
    p[0] = x < 32 ? 200 : 10, p[1] = x < 32 ? 0 : 10, p[2] = x == 0 ? 101 : 0;
    p[3] = x < 32 ? 0 : 255;
  }
  for (int32_t y = 0; y < 64; ++y) LayerPixelRowPut(id, 1, 0, y, 63, row.data());
  InvalidateImage(id);
  CompositeImage(id);
  SetShortString(gallery.Title, "x");
  gallery.Back[0] = 0, gallery.Back[1] = 0, gallery.Back[2] = 255;
  const int32_t thumb = MakeGalleryThumbnail(id);
  ASSERT_NE(thumb, 0);
  EXPECT_EQ(images[thumb].width, 32);
  EXPECT_EQ(images[thumb].height, 32);
  uint8_t p[4];
  GalleryMergedPixel(thumb, 0, 5, p);
  EXPECT_EQ(p[0], 200);
  EXPECT_EQ(p[2], 50) << "(101 + 0 + 101 + 0) / 4";
  GalleryMergedPixel(thumb, 31, 31, p);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[2], 255) << "transparent averages show Back";
  // The thumbnail is an image of its own, separate from its source, so both are destroyed.
  DestroyImage(thumb);
  DestroyImage(id);
}

// ---- Pages ----

void Thumbs(int32_t n, const std::string& stem = "img") {
  gallerythumbs.clear();
  for (int32_t i = 1; i <= n; ++i) {
    // Fills the global list directly, so page texts can be tested without files. Names count from
    // 1 and the list from 0: img13.jpg is entry 12.
    tgallerythumb t;
    t.name = stem + std::to_string(i) + ".jpg";
    // 20000 / 1024 is 19.5, which the caption test expects to read as 19 kb.
    t.size = 20000;
    gallerythumbs.push_back(t);
  }
}

// Type 3 takes the user's file name for the first page, and later pages borrow its extension:
// default.asp leads to page2.asp, and start, which has none, to page2. A name with a path in it
// falls back to index.htm.
TEST_F(GalleryTest, PageNames) {
  struct tcase {
    int32_t ext;
    const char* custom;
    const char* first;
    const char* second;
  } cases[] = {{1, "", "index.htm", "page2.htm"},
               {2, "", "index.html", "page2.html"},
               {3, "default.asp", "default.asp", "page2.asp"},
               {3, "start", "start", "page2"},
               {3, "../up.htm", "index.htm", "page2.htm"}};
  for (const tcase& c : cases) {
    gallery.ExtType = c.ext;
    SetShortString(gallery.IndexFileName, c.custom);
    EXPECT_EQ(GalleryIndexName(1), c.first);
    EXPECT_EQ(GalleryIndexName(2), c.second);
  }
  gallery.ExtType = 1;
  EXPECT_EQ(GalleryPhotoPageName("photo.jpg"), "photo.htm");
}

TEST_F(GalleryTest, ThirteenThumbnailsMakeTwoIndexPagesAndTheLastUpGoesToPageTwo) {
  Thumbs(13);
  // The default 4 columns and 3 rows hold 12 thumbnails a page, so the thirteenth opens a second
  // page. Exactly 12, tested further down, must not leave an empty page behind.
  EXPECT_EQ(GalleryIndexPageCount(), 2);
  const std::string last = GalleryPhotoPageText(12);
  EXPECT_NE(last.find("<td><form action=\"../page2.htm\"><input type=\"submit\" value=\"Up\">"
                      "</form></td>\r\n"),
            std::string::npos);
  EXPECT_EQ(last.find("value=\"Next\""), std::string::npos) << "the last page has no Next";
  // Entry 11 is the last thumbnail of page one, so its Up leads to the index. Photo pages lie one
  // folder down, hence the ../ in front.
  EXPECT_NE(GalleryPhotoPageText(11).find("action=\"../index.htm\""), std::string::npos);
  const std::string second = GalleryIndexPageText(2, 2, "T");
  EXPECT_NE(second.find("<a href=\"index.htm\">Prev</a>&nbsp;\r\n"), std::string::npos);
  EXPECT_NE(second.find("<b>2</b>&nbsp;\r\n"), std::string::npos);
  Thumbs(12);
  EXPECT_EQ(GalleryIndexPageCount(), 1);
  EXPECT_EQ(GalleryIndexPageText(1, 1, "T").find("Prev"), std::string::npos);
  Thumbs(0);
  EXPECT_EQ(GalleryIndexPageCount(), 1) << "an empty gallery still has its index";
}

TEST_F(GalleryTest, CaptionsAndSorting) {
  Thumbs(1);
  gallery.Caption = 3;
  EXPECT_NE(GalleryIndexPageText(1, 1, "T").find("img1.jpg</a>, 19 kb\r\n<br>&nbsp;\r\n</font>"),
            std::string::npos);
  tdatetime dt{2007, 3, 7, 9, 5, 0};
  PackDateTime(dt, gallerythumbs[0].time);
  // Day and hour have no leading zero but minutes do, as 7.mar and 9:05 show.
  EXPECT_EQ(GalleryDateText(gallerythumbs[0].time), "7.mar 2007");
  EXPECT_EQ(GalleryDateTimeText(gallerythumbs[0].time), "7.mar 2007, 9:05");
  gallerythumbs[0].comment = "c";
  gallery.Tags = 0;
  EXPECT_NE(GalleryIndexPageText(1, 1, "T").find("alt=\"c\">"), std::string::npos);

  fs::create_directories(root + "/Thumbs");
  for (const char* n : {"a.jpg", "B.jpg", "c.jpg"}) std::ofstream(root + "/Thumbs/" + n) << n;
  std::ofstream(root + "/Thumbs/a.cmt") << "first line\r\nsecond\r\n";
  gallery.Sorting = 2;
  CollectGalleryThumbnails(root + "/Thumbs", "jpg");
  ASSERT_EQ(gallerythumbs.size(), 3u);
  // The expected order follows character codes, with capitals first: B is 66 and a is 97. Ignoring
  // case would put a.jpg in front.
  EXPECT_EQ(gallerythumbs[0].name, "B.jpg");
  EXPECT_EQ(gallerythumbs[1].name, "a.jpg");
  EXPECT_EQ(gallerythumbs[1].comment, "first line");
  EXPECT_FALSE(fs::exists(root + "/Thumbs/a.cmt")) << "the comment file is consumed";
}

TEST_F(GalleryTest, PagesEscapeEveryTextAndAreValidHtml) {
  Thumbs(2, "a<b\"&c ");
  gallerythumbs[0].comment = "say \"hi\" <now> & then";
  SetShortString(gallery.Title, "Tom & \"Jerry\" <3");
  SetShortString(gallery.Author, "<script>");
  // This value would end the attribute and open a tag. It is not escaped but left out together
  // with its charset= text, since it cannot name a charset.
  SetShortString(gallery.Charset, "utf-8\"><script>");
  SetShortString(gallery.Header, "<b>Mine</b>");
  gallery.Caption = 5;
  const std::string photo = GalleryPhotoPageText(0);
  const std::string index = GalleryIndexPageText(1, 1, ShortString(gallery.Title));
  for (const std::string& page : {photo, index}) {
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("Tom &amp; &quot;Jerry&quot; &lt;3"), std::string::npos);
    EXPECT_EQ(page.find("charset="), std::string::npos) << "not a charset token";
  }
  EXPECT_NE(photo.find("<b>Mine</b><br><br>"), std::string::npos) << "the author's own HTML";
  // The same file name is written in two ways: percent codes inside a link, HTML entities in
  // visible text. Swapping them would give broken links or wrong captions.
  EXPECT_NE(photo.find("src=\"../Images/a%3Cb%22%26c%201.jpg\""), std::string::npos);
  EXPECT_NE(photo.find("alt=\"say &quot;hi&quot; &lt;now&gt; &amp; then\""), std::string::npos);
  EXPECT_NE(index.find("a&lt;b&quot;&amp;c 1.jpg</a>, "), std::string::npos);
  SetShortString(gallery.Charset, "utf-8");
  for (const std::string& page : {GalleryPhotoPageText(0), GalleryPhotoPageText(1),
                                  GalleryIndexPageText(1, 1, ShortString(gallery.Title))}) {
    std::ofstream(root + "/page.htm") << page;
    // tidy exits with 0 for a valid page, 1 for warnings and 2 for errors, so warnings are let
    // through. The shift takes the exit code out of the status; a missing tidy gives 127 and fails
    // the test.
    EXPECT_LT(Shell("tidy -q -e '" + root + "/page.htm' >/dev/null 2>&1") >> 8, 2) << page;
  }
}

TEST_F(GalleryTest, UnwritablePagesAreCounted) {
  Thumbs(3);
  // The results are counts of failed files: three photo pages here, but one index page, as three
  // thumbnails fit on it.
  EXPECT_EQ(WriteGalleryPhotoPage(root + "/no/such/folder"), 3);
  EXPECT_EQ(WriteGalleryIndexPage(root + "/no/such/folder", "T"), 1);
}

// ---- The run ----

TEST_F(GalleryTest, RunTurnsAFolderIntoAGallery) {
  const std::string src = root + "/src", out = root + "/out";
  fs::create_directories(src + "/sub");
  const int32_t a = Picture(340, 170), b = Picture(60, 40, 128);
  // Both photo files would become photo.jpg in the gallery, so the second one has to get another
  // name.
  SaveAs(a, src + "/photo.jpeg");
  SaveAs(a, src + "/photo.png");
  SaveAs(b, src + "/sub/inner.png");
  // The two bad files are counted apart: an extension no module knows is an unknown format, while
  // a known extension with unreadable content is an error. With the three pictures that makes the
  // five files found.
  std::ofstream(src + "/notes.xyz") << "not a picture";
  std::ofstream(src + "/broken.png") << "not a png either";
  const int32_t open = Picture(8, 8);  // the user's own image stays as it is
  SetShortString(gallery.Source, src);
  SetShortString(gallery.Destination, out);
  gallery.ThumbQuality = 20;
  gallery.Encoding = 2;
  gallery.Recompress = 1;
  // The fake has to be on PATH before the run, which starts the browser at its end.
  const std::string opener = FakeProgram("xdg-open");
  gallery.Launch = 1;
  apply_photo_gallery();

  EXPECT_TRUE(asked.empty()) << "the destination did not exist";
  // The source folder itself counts as one of the two subfolders.
  EXPECT_TRUE(LogHas("Found 5 files in 2 subfolders.")) << ::testing::PrintToString(Log());
  EXPECT_TRUE(LogHas("Unknown format"));
  EXPECT_TRUE(LogHas("broken.png") && LogHas("Failed to open"));
  EXPECT_TRUE(LogHas("3 images processed"));
  EXPECT_TRUE(LogHas("1 unknown format images"));
  EXPECT_TRUE(LogHas("1 errors occured"));
  EXPECT_NE(Log().back().find("Done"), std::string::npos);
  EXPECT_EQ(batchfinished, 1);
  // Two sources that differ only in extension keep apart.
  for (const char* n : {"photo.jpg", "photo-2.jpg", "inner.jpg"}) {
    EXPECT_TRUE(fs::exists(out + "/Images/" + n)) << n;
    EXPECT_TRUE(fs::exists(out + "/Thumbs/" + n)) << n;
  }
  EXPECT_TRUE(fs::exists(out + "/Pages/photo-2.htm"));
  const std::string index = ReadText(out + "/index.htm");
  EXPECT_NE(index.find("href=\"Pages/photo-2.htm\""), std::string::npos);
  // The thumbnail is 170 x 85 and the JPEGs carry the quality and encoding.
  EXPECT_EQ(Shell("djpeg -pnm '" + out + "/Thumbs/photo.jpg' > '" + root + "/t.ppm'"), 0);
  // The PPM header gives the size in plain text, and these ten characters end right after it. The
  // 340 x 170 source has been halved.
  EXPECT_EQ(ReadText(root + "/t.ppm").substr(0, 10), "P6\n170 85\n");
  const std::string jpeg = ReadText(out + "/Images/photo.jpg");
  // FF C2 is the JPEG marker for a progressive frame. Compressed data cannot contain the pair by
  // chance, because an FF there is followed by 00 or a restart marker.
  EXPECT_NE(jpeg.find(std::string("\xff\xc2", 2)), std::string::npos) << "progressive";
  SaveAs(a, root + "/default.jpg");
  EXPECT_LT(jpeg.size(), ReadText(root + "/default.jpg").size()) << "quality 20 is smaller";
  // The whole log is compared, so this also proves that the browser was started exactly once.
  EXPECT_EQ(ReadText(opener), out + "/index.htm\n");
  EXPECT_TRUE(images[open].inuse);
  EXPECT_EQ(images[open].width, 8);
  for (int32_t i = 0; i < recentfilecount; ++i)
    EXPECT_EQ(recentpaths[i].find(out), std::string::npos) << "gallery saves are not recent files";
}

// A JPEG that does not open is not copied into the gallery, and pages of a
// gallery without a texture name none (an empty one tiles the folder).
TEST_F(GalleryTest, ABrokenJpegStaysOutAndPagesWithoutTextureNameNone) {
  const std::string src = root + "/src", out = root + "/out";
  fs::create_directories(src);
  SaveAs(Picture(40, 30), src + "/good.jpg");
  std::ofstream(src + "/broken.jpg").close();
  SetShortString(gallery.Source, src);
  SetShortString(gallery.Destination, out);
  SetShortString(gallery.Texture, "");
  gallery.Recompress = 0;
  gallery.LinkTarget = 1;
  apply_photo_gallery();
  EXPECT_TRUE(LogHas("broken.jpg") && LogHas("Failed to open")) << ::testing::PrintToString(Log());
  EXPECT_TRUE(fs::exists(out + "/Images/good.jpg"));
  EXPECT_FALSE(fs::exists(out + "/Images/broken.jpg"));
  EXPECT_FALSE(fs::exists(out + "/Thumbs/broken.jpg"));
  for (const char* page : {"/Pages/good.htm", "/index.htm"}) {
    const std::string text = ReadText(out + page);
    // A page that was never written reads as empty and would pass the next check, so the body tag
    // has to be found first.
    ASSERT_NE(text.find("<body "), std::string::npos) << page;
    EXPECT_EQ(text.find("background="), std::string::npos) << page;
  }
  SetShortString(gallery.Texture, "tex.png");
  CollectGalleryThumbnails(out + "/Thumbs", "jpg");
  ASSERT_EQ(gallerythumbs.size(), 1u);
  // The texture lies beside the index, so the index uses the bare name and the photo pages, one
  // folder down, need ../ before it.
  EXPECT_NE(GalleryPhotoPageText(0).find("background=\"../tex.png\" leftmargin="),
            std::string::npos);
  EXPECT_NE(GalleryIndexPageText(1, 1, "T").find("background=\"tex.png\">"), std::string::npos);
}

TEST_F(GalleryTest, EscBetweenFilesAbortsWithoutPages) {
  const std::string src = root + "/src", out = root + "/out";
  fs::create_directories(src);
  SaveAs(Picture(20, 20), src + "/one.png");
  SetShortString(gallery.Source, src);
  SetShortString(gallery.Destination, out);
  gallery.Launch = 1;
  const std::string opener = FakeProgram("xdg-open");
  // The key is already waiting when the run starts, so the run meets it at its first look at the
  // queue.
  TypeKeys("\x1b");
  apply_photo_gallery();
  EXPECT_NE(Log().back().find("Process aborted by user."), std::string::npos);
  EXPECT_FALSE(fs::exists(out + "/index.htm"));
  EXPECT_FALSE(fs::exists(opener)) << "no browser";
}

TEST_F(GalleryTest, ExistingDestinationIsAskedAboutAndBatchGalleriesStayInside) {
  const std::string out = root + "/out";
  fs::create_directories(out);
  fs::create_directories(root + "/2005");
  SaveAs(Picture(20, 20), root + "/2005/one.png");
  std::ofstream(root + "/tex.png") << "texture bytes";
  SetShortString(gallery.Texture, root + "/tex.png");
  SetShortString(gallery.Destination, out);
  AddGalleryBatchFolder(root + "/2005");
  // The last part of a batch folder names its gallery below the destination. Here that part is ..,
  // which would lead out of it, so the name Gallery is used instead.
  AddGalleryBatchFolder(root + "/2005/..");
  // The second batch folder is root itself, which also holds the destination. Without subfolders
  // the scan does not descend into the galleries being made.
  gallery.SubDirectories = 0;
  gallerysourcemode = 1;
  apply_photo_gallery();
  // One question covers the whole batch, not one for each gallery.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Selected destination directory already exists, continue anyway ?");
  EXPECT_TRUE(fs::exists(out + "/2005/index.htm"));
  EXPECT_TRUE(fs::exists(out + "/2005/Thumbs/one.jpg"));
  EXPECT_TRUE(fs::exists(out + "/2005/tex.png")) << "each batch gallery has its texture";
  EXPECT_TRUE(fs::exists(out + "/Gallery/index.htm")) << "\"..\" is no way out";
  // The run cuts the full path down to the bare name, as the pages refer to the copy in their own
  // gallery.
  EXPECT_EQ(ShortString(gallery.Texture), "tex.png");
  EXPECT_TRUE(gallerybatch.empty());

  // No to the question ends the run before anything is made.
  queryyesnohook = [](const std::string&) { return 0; };
  SetShortString(gallery.Source, root + "/2005");
  gallerysourcemode = 0;
  // This removes the earlier gallery but leaves the destination folder, so the question comes up
  // again and is now answered no.
  fs::remove_all(out + "/2005");
  apply_photo_gallery();
  EXPECT_NE(Log().back().find("Process aborted by user."), std::string::npos);
  EXPECT_FALSE(fs::exists(out + "/Thumbs"));
}

TEST_F(GalleryTest, CommentWindowWritesOneLineAndEscSwitchesCommentsOff) {
  const int32_t thumb = Picture(30, 20);
  CompositeImage(thumb);
  fs::create_directories(root + "/Thumbs");
  gallery.Comments = 1;
  TypeKeys("Nice view\r");
  addcomment(thumb, root + "/Thumbs/x.jpg");
  EXPECT_EQ(gallerycomment, "Nice view");
  // The comment file takes the thumbnail's name with the extension changed to .cmt, the form in
  // which CollectGalleryThumbnails picks it up later.
  EXPECT_EQ(ReadText(root + "/Thumbs/x.cmt"), "Nice view\r\n");
  EXPECT_EQ(gallery.Comments, 1);
  TypeKeys("\x1b");
  addcomment(thumb, root + "/Thumbs/y.jpg");
  EXPECT_EQ(gallery.Comments, 0);
  EXPECT_FALSE(fs::exists(root + "/Thumbs/y.cmt"));
  DestroyImage(thumb);
}

TEST_F(GalleryTest, MissingFoldersAreRefused) {
  SetShortString(gallery.Source, "");
  apply_photo_gallery();
  // The refusal comes before the log window is opened, so the message is the one trace of it.
  EXPECT_EQ(batchlogwindow, 0);
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), "You must specify source and destination directory.");
}

// ---- Wallpaper ----

TEST_F(GalleryTest, WallpaperIsABottomUpBitmapOfTheMergedPicture) {
  // The fake takes the place of the real gsettings, so the test leaves the desktop's own wallpaper
  // alone and can read back what was set.
  const std::string gsettings = FakeProgram("gsettings");
  active = Picture(3, 2);
  CompositeImage(active);
  layersactiveimagehook = [] { return active; };
  export_wallpaper();
  const std::string path = WallpaperPath();
  const std::string bmp = ReadText(path);
  // 54 bytes of headers, then rows of 3 bytes a pixel padded to a multiple of four: 3 pixels make
  // 9 bytes, stored as 12.
  ASSERT_EQ(bmp.size(), 54u + 12u * 2u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // The first row in the file is the image's bottom row: x 0 is (0, 255, 1).
  EXPECT_EQ(uint8_t(bmp[54]), 1);
  // A bitmap stores blue, green, red, so the picture's (0, 255, 1) appears as 1, 255, 0.
  EXPECT_EQ(uint8_t(bmp[55]), 255);
  EXPECT_EQ(uint8_t(bmp[56]), 0);
  EXPECT_EQ(uint8_t(bmp[54 + 12]), 0) << "then the top row";
  EXPECT_EQ(Shell("bmptopnm '" + path + "' > '" + root + "/w.ppm' 2>/dev/null"), 0);
  std::string got;
  GetDesktopWallpaper(got);
  EXPECT_EQ(got, path);
  EXPECT_NE(ReadText(gsettings).find("picture-uri file://" + path), std::string::npos);

  active = Picture(1, 1);
  export_wallpaper();
  // One pixel is 3 bytes padded to 4, and 54 + 4 = 58. The size also shows that the larger old
  // file was replaced and not partly overwritten.
  EXPECT_EQ(fs::file_size(path), 58u);
  layersactiveimagehook = nullptr;
}

TEST_F(GalleryTest, ImportOpensTheInstalledWallpaperOrSaysThereIsNone) {
  // With no gsettings to be found, the desktop cannot supply a wallpaper either.
  setenv("PATH", "/nonexistent", 1);
  QuietMessages = 1;
  import_wallpaper();
  ASSERT_EQ(messagecount, 1);
  // The message queue counts from 1, so the first message is entry 1.
  EXPECT_EQ(messagequeue[1].text, "!There is no desktop wallpaper installed.");
  QuietMessages = 0;
  // The desktop's own setting when the store has none.
  SaveAs(Picture(5, 4), root + "/my wall.png");
  // The reply has the form gsettings prints: a file URI in single quotes with the space as %20.
  // The import has to take off the quotes and the scheme and decode the rest to find the file.
  // This call also puts a usable PATH back.
  FakeProgram("gsettings", "'file://" + root + "/my%20wall.png'");
  // Set after SaveAs, which changes this global itself, so the check below sees the effect of the
  // import alone.
  currentdirectory = "/kept";
  import_wallpaper();
  EXPECT_EQ(currentdirectory, "/kept");
  int32_t named = 0;  // the saved picture took the name too
  for (int32_t i = 1; i <= maximages; ++i)
    named += images[i].inuse && std::string(images[i].name) == "my wall.png";
  // One is the picture made for saving and the other the image the import opened.
  EXPECT_EQ(named, 2);
}

}  // namespace
}  // namespace tobra
