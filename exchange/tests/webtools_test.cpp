// The web tools window and what hangs off it: the window's height for a
// format's option rows, the tabs' synchronisation with the active slice and
// map, the colour table's edits, the map properties dialog, and Save for
// web with its slice files read back by netpbm's decoders and its preview
// opened by a recording opener.
#include "exchange/webtools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "commands/imageobjects.h"
#include "exchange/mapproperties.h"
#include "exchange/optimize.h"
#include "exchange/tests/netpbm_support.h"
#include "exchange/webexport.h"
#include "formats/formats.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/tests/document_support.h"
#include "platform/core/os_files.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_shell.h"
#include "plugins/imageopen.h"
#include "plugins/imagesave.h"
#include "plugins/registry.h"
#include "plugins/saveforweb.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/params.h"
#include "system/resources.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/filerequester.h"
#include "toolkit/tests/desktop_support.h"
#include "tools/maps.h"
#include "tools/proc3.h"
#include "tools/slices.h"

namespace tobra {
namespace {

using testsupport::ReadPpm;

class WebToolsTest : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    ClearModuleTables();
    FormatsInit();
    add_static();
    FilterWebExportPlugins();
    ImageObjectCommandsInit();
    proc3_init();
    WebExportInit();
    messages.clear();
    optimizemessagehook = [](const std::string& t) { messages.push_back(t); };
    saveforwebmessagehook = [](const std::string& t) { messages.push_back(t); };
    active = 0;
    layersactiveimagehook = [] { return active; };
    char tmpl[512];
    std::snprintf(tmpl, sizeof tmpl, "%s/webtools-XXXXXX", GetTempFolder().c_str());
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    folder = tmpl;
  }
  void TearDown() override {
    if (WebToolsWindow) CloseWebToolsWindow();
    CloseSaveForWebDialog();
    CancelMapProperties();
    optimizemessagehook = nullptr;
    saveforwebmessagehook = nullptr;
    layersactiveimagehook = nullptr;
    colortablemenuhook = nullptr;
    colortablefilehook = nullptr;
    queryyesnohook = nullptr;
    openerprogram = "xdg-open";
    std::system(("rm -rf '" + folder + "'").c_str());
    for (int32_t id : made) EraseHistory(id);
    ClearModuleTables();
    DocumentFixture::TearDown();
  }

  static int32_t Format(const std::string& label) {
    for (size_t i = 0; i < WebExportFormatList.size(); ++i)
      if (WebExportFormatList[i].label == label) return int32_t(i) + 1;
    ADD_FAILURE() << "no web format " << label;
    return 1;
  }

  // A rendered RGB image of one layer, the active one.
  int32_t Picture(int32_t w, int32_t h) {
    const int32_t id = NewImage(w, h, 1);
    AddLayer(id, w, h, 0, 0, {0, 0, 0, 0});
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = &row[size_t(x) * 4];
        p[0] = uint8_t(x * 6), p[1] = uint8_t(y * 9), p[2] = uint8_t(200 - x * 3), p[3] = 0;
      }
      MemoryRowWrite(0, y, w * 4 - 1, Layer(images[id], 1).pixels, row.data());
    }
    InvalidateImage(id);
    waitwhilerender(id);
    active = id;
    return id;
  }

  static std::vector<uint8_t> Row(int32_t handle, int32_t y, int32_t bytes) {
    std::vector<uint8_t> v(static_cast<size_t>(bytes));
    MemoryRowRead(0, y, bytes - 1, handle, v.data());
    return v;
  }

  static inline std::vector<std::string> messages;
  static inline int32_t active = 0;
  std::string folder;
};

// ---- The window ----

TEST_F(WebToolsTest, WindowFitsTheFormatsOptionRows) {
  // A format of our own whose rows pass y 125: three radios and a check box.
  AddWebExportFormat("Test 24-bit", WebExportFormatList[0].format, 24, 0, 0);
  twebfilter& t = WebExportFormatList.back();
  tparameter rows[6] = {};
  const int32_t kinds[6] = {paramkindradio,    paramkindradio,    paramkindradio,
                            paramkindcheckbox, paramkindcheckbox, paramkindmenu};
  for (int32_t i = 0; i < 6; ++i) rows[i].kind = kinds[i];
  ParametersSave(rows, 6, t.params, "test");
  t.paramcount = 6;
  // 45 + 20, then 15 for each radio after a radio and each check box after
  // a check box: 45 + 20 + 15 + 15 + 20 + 15 + 20 = 150, 25 past 125.
  const int32_t test = int32_t(WebExportFormatList.size());
  EXPECT_EQ(FormatExtraHeight(test), 25);
  EXPECT_EQ(FormatExtraHeight(Format("GIF")), 0);

  WebFormat = Format("GIF");
  process_parameters();
  ASSERT_NE(WebToolsWindow, 0);
  const twinrecord& w = windows[WebToolsWindow];
  const trect c = ClientRect(WebToolsWindow);
  EXPECT_EQ(c.x2 - c.x1 + 1, 201);
  const int32_t frame = (w.y2 - w.y1) - (c.y2 - c.y1);
  EXPECT_EQ(w.minheight, 173 + frame);
  WebFormat = test;
  FitWebToolsHeight();
  EXPECT_EQ(w.minheight, 198 + frame);
  EXPECT_GE(w.y2 - w.y1, 198 + frame);
  // Back to a format with fewer rows: the window shrinks to its height.
  WebFormat = Format("GIF");
  FitWebToolsHeight();
  EXPECT_EQ(w.minheight, 173 + frame);
  EXPECT_EQ(w.y2 - w.y1, 173 + frame);
  CloseWebToolsWindow();
  EXPECT_EQ(WebToolsWindow, 0);
  EXPECT_EQ(windowmemory[wmOptimizeWindow].open, 0);
}

TEST_F(WebToolsTest, TabsFollowTheActiveSliceAndMap) {
  const int32_t a = Picture(20, 10);
  ASSERT_TRUE(AddSlice(a, 0, 0, 19, 9));
  images[a].slices[0].settings.palettekind = palettewebsafe;
  images[a].slices[0].settings.webformat = Format("GIF");
  const int32_t b = Picture(20, 10);
  ASSERT_TRUE(AddSlice(b, 0, 0, 19, 9));
  images[b].slices[0].settings.palettekind = palettegrayscale;
  images[b].slices[0].settings.webformat = Format("GIF");
  // A switched image loads its slice and stores nothing that turn.
  active = a;
  WebPalette = palettevga;
  SyncOptimizeTab(0, 0, 0, 0);
  EXPECT_EQ(WebPalette, palettewebsafe);
  EXPECT_EQ(images[a].slices[0].settings.palettekind, palettewebsafe);
  WebPalette = palettevga;
  SyncOptimizeTab(0, 0, 0, 0);
  EXPECT_EQ(images[a].slices[0].settings.palettekind, palettevga);
  active = b;
  SyncOptimizeTab(0, 0, 0, 0);
  EXPECT_EQ(WebPalette, palettegrayscale);
  EXPECT_EQ(images[a].slices[0].settings.palettekind, palettevga);
  // A 1-bit format forces black and white with two colours.
  WebFormat = Format("WAP Bitmap");
  UpdateColorCountControl(0, 0, 0, 0);
  EXPECT_EQ(WebPalette, paletteblackwhite);
  EXPECT_EQ(ShortString(WebColorsField), "2");
  EXPECT_EQ(WebColorsChoice, 0);
  WebFormat = Format("GIF"), WebPalette = paletteauto;
  UpdateColorCountControl(0, 0, 0, 0);
  EXPECT_EQ(WebColorsChoice, 1);

  // The Slice tab loads the slice's texts and writes the fields back.
  SyncSliceTab(0, 0, 0, 0);
  EXPECT_EQ(ShortString(WebSliceName), "slice1");
  EXPECT_EQ(ShortString(WebSliceAlt), "");
  SetShortString(WebSliceUrl, "http://example.com/");
  SetShortString(WebSliceAlt, "The \"shop\"");
  WebSliceType = 2;
  SyncSliceTab(0, 0, 0, 0);
  const tslice& s = images[b].slices[0];
  EXPECT_EQ(std::string(s.texts[1].text, s.texts[1].length), "http://example.com/");
  EXPECT_EQ(s.texts[3].text[0], char(2));
  const tstring255& alt = s.texts[slicealttext - 1];
  EXPECT_EQ(std::string(alt.text, alt.length), "The \"shop\"");

  // The Map tab: no map, no page; a circle shows its page and takes the
  // fields.
  SyncMapTab(0, 0, 0, 0);
  EXPECT_EQ(WebMapShape, 0);
  ASSERT_GT(AddMap(b, mapkindcircle, 5, 5), 0);
  SyncMapTab(0, 0, 0, 0);
  EXPECT_EQ(WebMapShape, mapkindcircle);
  EXPECT_EQ(ShortString(WebMapUrl), "#");
  SetShortString(WebMapName, "round");
  SyncMapTab(0, 0, 0, 0);
  EXPECT_EQ(
      std::string(images[b].maps[0].properties[0].text, images[b].maps[0].properties[0].length),
      "round");
}

// ---- The colour table ----

TEST_F(WebToolsTest, ColourTableEditsMakeTheirPaletteCustomAndOptimise) {
  struct {
    int32_t in, out;
  } snaps[] = {{0, 0},     {21, 0},    {22, 51},   {50, 51},   {51, 51},   {75, 51},
               {76, 102},  {101, 102}, {126, 102}, {127, 153}, {177, 153}, {178, 204},
               {228, 204}, {229, 255}, {254, 255}, {255, 255}};
  for (const auto& c : snaps) EXPECT_EQ(SnapWebSafe(c.in), c.out) << c.in;

  const int32_t id = Picture(16, 8);
  ASSERT_TRUE(AddSlice(id, 0, 0, 15, 7));
  toptimizesettings& o = images[id].slices[0].settings;
  o.webformat = Format("GIF"), o.palettekind = palettevga, o.transparency = transparencymatte;
  packcolor();
  ASSERT_EQ(o.palettesize, 17);
  ASSERT_EQ(o.transparentindex, 16);
  // Deleting an entry before the transparent one moves it down; deleting
  // after it leaves it; deleting it makes none.
  RemoveTableColor(3);
  EXPECT_EQ(o.transparentindex, 15);
  InsertTableColor(200, 1, 2, 3);  // past the entries: appended after it
  EXPECT_EQ(o.transparentindex, 15);
  RemoveTableColor(16);
  EXPECT_EQ(o.transparentindex, 15);
  RemoveTableColor(15);
  EXPECT_EQ(o.transparentindex, notransparentindex);

  // The swatch menu through the real click: a right click on the first
  // swatch with "Add foreground" appends, then the palette is Custom and
  // optimised again.
  const int32_t before = o.palettesize;
  int32_t offered[13] = {};
  static int32_t* record;
  record = offered;
  colortablemenuhook = [](int32_t, int32_t, const int32_t* disabled) {
    std::memcpy(record, disabled, sizeof(int32_t) * 13);
    return 1;
  };
  mousebuttons[2] = 1;
  ColorTableClick(2, 2);
  mousebuttons[2] = 0;
  EXPECT_EQ(offered[0], 0);
  EXPECT_EQ(offered[8], 0);  // the first swatch holds an entry
  EXPECT_EQ(o.palettekind, palettekindcustom);
  EXPECT_EQ(WebPalette, palettekindcustom);
  // Optimising again maps to the user's colours, one reserved entry added.
  EXPECT_EQ(o.palettesize, before + 1 + 1);
  EXPECT_EQ(o.transparentindex, o.palettesize - 1);

  // A full palette offers no Add or Change; an empty cell no Delete.
  o.palettesize = 256;
  o.transparentindex = notransparentindex;
  colortablemenuhook = [](int32_t, int32_t, const int32_t* disabled) {
    std::memcpy(record, disabled, sizeof(int32_t) * 13);
    return 0;
  };
  mousebuttons[2] = 1;
  ColorTableClick(2, 2);
  mousebuttons[2] = 0;
  EXPECT_EQ(offered[0], 1);
  EXPECT_EQ(offered[4], 1);
  EXPECT_EQ(offered[8], 0);
  EXPECT_EQ(offered[9], 0);

  // The palette file: raw triples, the transparent entry left out.
  o.palettesize = 3;
  o.colortable[0] = {10, 20, 30, 0}, o.colortable[1] = {1, 1, 1, 0}, o.colortable[2] = {4, 5, 6, 0};
  o.transparentindex = 1;
  const std::string file = folder + "/table.pal";
  ASSERT_TRUE(ExportColorTable(file));
  std::string data;
  int64_t size = 0;
  ASSERT_TRUE(ReadFilePrefix(file, 100, data, size));
  EXPECT_EQ(data, std::string("\x0a\x14\x1e\x04\x05\x06", 6));
  ASSERT_TRUE(ImportColorTable(file));
  EXPECT_EQ(o.palettesize, 2);
  EXPECT_EQ(o.colortable[1].b, 6);
  EXPECT_EQ(o.transparentindex, notransparentindex);

  // Shifting to the web-safe grid snaps and drops the equal ones.
  o.colortable[0] = {50, 0, 0, 0}, o.colortable[1] = {52, 0, 0, 0};
  o.palettesize = 2;
  ShiftToWebSafe();
  EXPECT_EQ(o.palettekind, palettekindcustom);
  EXPECT_EQ(o.colortable[0].r, 51);
}

TEST_F(WebToolsTest, ColourTableCountsWebSafeColours) {
  const int32_t id = Picture(16, 8);
  ASSERT_TRUE(AddSlice(id, 0, 0, 15, 7));
  toptimizesettings& o = images[id].slices[0].settings;
  o.palettesize = 3, o.transparentindex = 2;
  o.colortable[0] = {51, 102, 0, 0}, o.colortable[1] = {50, 0, 0, 0};
  update_colortable(10, 10, 186, 100);
  EXPECT_EQ(WebTableSafeCount, 1);
  EXPECT_EQ(WebTableNotSafe, 1);
  EXPECT_EQ(WebTableScrollMax, 11 - 90);
}

// ---- Map properties ----

TEST_F(WebToolsTest, MapPropertiesPreviewApplyAndCancel) {
  const int32_t id = Picture(40, 30);
  const int32_t n = AddMap(id, mapkindrectangle, 2, 3);
  ASSERT_GT(n, 0);
  images[id].maps[n - 1].points[1] = {12, 13};
  SyncMapTab(0, 0, 0, 0);
  image_map_properties();
  ASSERT_NE(MapPropertiesWindow, 0);
  EXPECT_EQ(AreaPreviewText(mapkindrectangle, MapPropertiesCopy),
            "<area shape=\"rect\" coords=\"2,3,12,13\" name=\"map1\" href=\"#\">");
  SetShortString(*reinterpret_cast<tshortstring*>(&MapPropertiesCopy.texts[3]), "a \"b\" & <c>");
  EXPECT_EQ(AreaPreviewText(mapkindcircle, MapPropertiesCopy),
            "<area shape=\"circle\" coords=\"7,8,5\" name=\"map1\" href=\"#\" "
            "alt=\"a &quot;b&quot; &amp; &lt;c&gt;\">");
  tmapprop empty;
  EXPECT_EQ(AreaPreviewText(mapkindpolygon, empty), "<area shape=\"poly\" coords=\"\">");
  // Cancel leaves the map as it was.
  MapPropertiesCopy.points[0].x = 5;
  CancelMapProperties();
  EXPECT_EQ(MapPropertiesWindow, 0);
  EXPECT_EQ(images[id].maps[n - 1].points[0].x, 2);
  // OK: the corner moves, the texts arrive, one undo step.
  image_map_properties();
  MapPropertiesCopy.points[0].x = 5;
  SetShortString(*reinterpret_cast<tshortstring*>(&MapPropertiesCopy.texts[0]), "renamed");
  SetShortString(*reinterpret_cast<tshortstring*>(&MapPropertiesCopy.texts[4]), "cls");
  const int32_t steps = histories[id].count;
  ApplyMapProperties();
  EXPECT_EQ(histories[id].count, steps + 1);
  const tmap& m = images[id].maps[n - 1];
  EXPECT_EQ(m.points[0].x, 5);
  EXPECT_EQ(std::string(m.properties[4].text, m.properties[4].length), "cls");
  EXPECT_EQ(ShortString(WebMapName), "renamed");
}

// ---- Save for web ----

TEST_F(WebToolsTest, SaveForWebWritesThePageAndTheSlicesAsTheyWereOptimized) {
  const int32_t w = 24, h = 12;
  const int32_t id = Picture(w, h);
  SetRecordName(images[id].name, sizeof images[id].name, "web.png");
  ASSERT_TRUE(AddSlice(id, 0, 0, 7, h - 1));
  ASSERT_TRUE(AddSlice(id, 8, 0, 15, h - 1));
  ASSERT_TRUE(AddSlice(id, 16, 0, w - 1, h - 1));
  const int32_t formats[3] = {Format("GIF"), Format("PNG 8-bit"), Format("JPEG")};
  for (int32_t k = 0; k < 3; ++k) {
    images[id].slices[k].settings.webformat = formats[k];
    images[id].slices[k].settings.palettekind = paletteauto;
    images[id].slices[k].settings.colors = 16;
    MakeSliceFileName(id, k + 1, formats[k]);
  }
  images[id].modified = 1;
  // The folder does not exist: asked, made with every level.
  const std::string target = folder + "/site/deep/";
  SetShortString(SaveForWebFolder, target);
  SetShortString(SaveForWebName, "index.html");
  queryyesnohook = [](const std::string&) { return 1; };
  RunCommand("image_save_forweb", 0);
  ASSERT_NE(SaveForWebWindow, 0);
  ASSERT_TRUE(apply_save_forweb());
  EXPECT_EQ(SaveForWebWindow, 0);
  EXPECT_TRUE(messages.empty()) << messages[0];
  EXPECT_EQ(images[id].modified, 1);  // writing slices is no save of the image
  const std::string site = folder + "/site/deep";
  std::string page;
  int64_t size = 0;
  ASSERT_TRUE(ReadFilePrefix(site + "/index.html", 1 << 20, page, size));
  EXPECT_NE(page.find("<img src=\"img/webs1.gif\""), std::string::npos) << page;
  EXPECT_NE(page.find("<img src=\"img/webs3.jpg\""), std::string::npos) << page;
  // Each slice file decoded by an independent reader: the GIF and PNG equal
  // the index plane through the palette, the JPEG the decoded preview.
  // The module decodes with the float IDCT; so does djpeg here.
  const char* decoders[3] = {"giftopnm", "pngtopam", "djpeg -pnm -dct float"};
  const char* names[3] = {"webs1.gif", "webs2.png", "webs3.jpg"};
  for (int32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(names[k]);
    const tslice& s = images[id].slices[k];
    int32_t fw = 0, fh = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(
        ReadPpm(std::string(decoders[k]) + " '" + site + "/img/" + names[k] + "' 2>/dev/null", fw,
                fh, rgb));
    ASSERT_EQ(fw, s.x2 - s.x1 + 1);
    ASSERT_EQ(fh, h);
    int32_t bad = 0;
    for (int32_t y = 0; y < h; ++y) {
      const std::vector<uint8_t> index = Row(images[id].optimdata, y, w);
      const std::vector<uint8_t> preview = Row(images[id].optimview, y, w * 4);
      for (int32_t x = 0; x < fw; ++x) {
        const uint8_t* got = &rgb[(size_t(y) * fw + x) * 3];
        const int32_t ix = s.x1 + x;
        for (int32_t c = 0; c < 3; ++c) {
          const int32_t expected = k < 2 ? (&s.settings.colortable[index[size_t(ix)]].r)[c]
                                         : preview[size_t(ix) * 4 + c];
          const int32_t d = std::abs(int32_t(got[c]) - expected);
          bad += d != 0;
        }
      }
    }
    // The JPEG is the estimate's encoding, read back by another decoder
    // with the same IDCT: equal.
    EXPECT_EQ(bad, 0);
  }
}

// GIF and WBMP hold the optimized picture, not the image's own mode: after
// Image > Optimize to... a save as o.gif or o.wbmp writes it, as netpbm
// reads it back (the index plane through the palette); without one the
// refusal names the command that makes it.
TEST_F(WebToolsTest, PaletteFormatsSaveTheOptimizedPicture) {
  const int32_t w = 24, h = 12;
  const int32_t id = Picture(w, h);
  QuietMessages = 1;
  messagecount = 0;
  const auto save = [&](const char* file) {
    SplitFileName(folder + "/" + file, currentdirectory, filemanagername);
    return image_save_nrm(id, 0, 1);
  };
  const struct {
    const char* file;
    const char* format;
    const char* decoder;
    const char* told;
  } cases[] = {
      {"o.gif", "GIF", "giftopnm",
       "CompuServe GIF files are made from the optimized version of an image, and this image "
       "has none.;Optimize it first (Image > Optimize to...), or save it in a format that can "
       "hold it."},
      {"o.wbmp", "WAP Bitmap", "wbmptopbm",
       "Wireless Bitmap files are made from the optimized version of an image, and this image "
       "has none.;Optimize it first (Image > Optimize to...), or save it in a format that can "
       "hold it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    if (images[id].optimdata) DeallocateMemory(images[id].optimdata);
    images[id].optimdata = 0;
    messagecount = 0;
    EXPECT_EQ(save(c.file), savenotwritten);
    ASSERT_EQ(messagecount, 1);
    EXPECT_EQ(messagequeue[1].text, c.told);
    RunCommand("OptimizeTo", Format(c.format));
    ASSERT_NE(images[id].optimdata, 0);
    messagecount = 0;
    ASSERT_EQ(save(c.file), savewritten) << (messagecount ? messagequeue[1].text : "");
    int32_t fw = 0, fh = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(ReadPpm(std::string(c.decoder) + " '" + folder + "/" + c.file +
                            "' 2>/dev/null | ppmtoppm 2>/dev/null",
                        fw, fh, rgb));
    ASSERT_EQ(fw, w);
    ASSERT_EQ(fh, h);
    const toptimizesettings& o = images[id].slices[0].settings;
    int32_t bad = 0;
    for (int32_t y = 0; y < h; ++y) {
      const std::vector<uint8_t> index = Row(images[id].optimdata, y, w);
      for (int32_t x = 0; x < w; ++x)
        for (int32_t k = 0; k < 3; ++k)
          bad += rgb[(size_t(y) * w + x) * 3 + k] != (&o.colortable[index[size_t(x)]].r)[k];
    }
    EXPECT_EQ(bad, 0);
  }
  messagecount = 0;
  QuietMessages = 0;
}

TEST_F(WebToolsTest, SaveForWebQuestionsAndRefusals) {
  const int32_t id = Picture(8, 8);
  ASSERT_TRUE(AddSlice(id, 0, 0, 7, 7));
  images[id].slices[0].settings.webformat = Format("GIF");
  image_save_forweb(id, 0);
  SetShortString(SaveForWebFolder, "");
  EXPECT_FALSE(apply_save_forweb());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Please choose directory where do you want to save your project.");
  EXPECT_NE(SaveForWebWindow, 0);  // the dialog stays for a correction
  messages.clear();
  SetShortString(SaveForWebFolder, folder + "/missing");
  queryyesnohook = [](const std::string&) { return 0; };
  EXPECT_FALSE(apply_save_forweb());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "#Cannot continue, please enter new directory.");
  struct stat st {};
  EXPECT_NE(::stat((folder + "/missing").c_str(), &st), 0);
  // A slice file name that is not one path component is refused; the page
  // is still written, nothing outside the folder.
  messages.clear();
  packcolor();
  tstring127& f = images[id].slices[0].settings.filename;
  std::memcpy(f.text, "../out.gif", 10);
  f.length = 10;
  SetShortString(SaveForWebFolder, folder);
  EXPECT_TRUE(apply_save_forweb());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("not a plain file name"), std::string::npos);
  EXPECT_EQ(::stat((folder + "/index.html").c_str(), &st), 0);
  EXPECT_EQ(::stat((folder + "/out.gif").c_str(), &st), -1);
  // Both boxes off: the dialog closes and nothing is written.
  std::remove((folder + "/index.html").c_str());
  image_save_forweb(id, 0);
  SaveForWebHtml = SaveForWebSlices = 0;
  EXPECT_TRUE(apply_save_forweb());
  EXPECT_EQ(SaveForWebWindow, 0);
  EXPECT_EQ(::stat((folder + "/index.html").c_str(), &st), -1);
  SaveForWebHtml = SaveForWebSlices = 1;
}

TEST_F(WebToolsTest, PreviewOpensThePrivateCopyInTheBrowser) {
  const int32_t id = Picture(8, 8);
  ASSERT_TRUE(AddSlice(id, 0, 0, 7, 7));
  images[id].slices[0].settings.webformat = Format("GIF");
  // A recording opener in place of the desktop's.
  const std::string opener = folder + "/opener", record = folder + "/opened.txt";
  std::ofstream(opener) << "#!/bin/sh\necho \"$1\" > '" << record << "'\n";
  ::chmod(opener.c_str(), 0700);
  openerprogram = opener;
  SetShortString(SaveForWebFolder, "/kept/elsewhere");
  RunCommand("image_save_forweb", 1);
  EXPECT_TRUE(messages.empty()) << messages[0];
  EXPECT_EQ(ShortString(SaveForWebFolder), "/kept/elsewhere");
  const std::string preview = SaveForWebPreviewFolder();
  ASSERT_FALSE(preview.empty());
  EXPECT_EQ(preview.rfind(GetTempFolder() + "/", 0), 0u);
  // The opener runs in the background: wait for its record, bounded.
  std::string opened;
  for (int32_t i = 0; i < 200 && opened.empty(); ++i) {
    std::ifstream in(record);
    std::getline(in, opened);
    if (opened.empty()) ::usleep(20000);
  }
  EXPECT_EQ(opened, preview + "/index.html");
  struct stat st {};
  ASSERT_EQ(::stat((preview + "/index.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((preview + "/img/" +
                    std::string(images[id].slices[0].settings.filename.text,
                                images[id].slices[0].settings.filename.length))
                       .c_str(),
                   &st),
            0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A failing opener is reported with the page's address.
  openerprogram = "/nonexistent/opener";
  messages.clear();
  RunCommand("image_save_forweb", 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "#Failed to launch URL: file://" + preview + "/index.html");
}

}  // namespace
}  // namespace tobra

namespace tobra {
namespace {

// Presses through the window's own dispatch: the Optimize button, then a
// right press on the Color table's first swatch with "Delete color".
TEST_F(WebToolsTest, PressesReachTheTabsThroughTheDispatch) {
  const int32_t id = Picture(16, 8);
  WebFormat = Format("GIF");
  WebPalette = palettevga;
  WebToolsTab = 1;
  process_parameters();
  ASSERT_NE(WebToolsWindow, 0);
  DrawWindow(WebToolsWindow);
  const trect c = ClientRect(WebToolsWindow);
  mousex = c.x1 + 160, mousey = c.y2 - 10;
  mousebuttons[0] = 1;
  PushButton(false, mousex, mousey);  // the button's loop ends at the release
  DispatchWindowClick(WebToolsWindow);
  mousebuttons[0] = 0;
  ASSERT_EQ(images[id].slicecount, 1);
  ASSERT_NE(images[id].optimdata, 0);
  toptimizesettings& o = images[id].slices[0].settings;
  EXPECT_EQ(o.palettesize, 16);
  WebToolsTab = 2;
  DrawWindow(WebToolsWindow);
  colortablemenuhook = [](int32_t, int32_t, const int32_t*) { return 9; };
  mousex = c.x1 + 2 + 5, mousey = c.y1 + 21 + 5;
  mousebuttons[2] = 1;
  DispatchWindowClick(WebToolsWindow);
  mousebuttons[2] = 0;
  EXPECT_EQ(o.palettekind, palettekindcustom);
  EXPECT_EQ(o.palettesize, 15);
  EXPECT_EQ(o.colortable[0].r, 128);  // black went; dark red is first now
}

// An image without slices: its first Optimize makes the slice with the
// colour count the window shows (picked in the combo, not yet stored
// anywhere), and the field keeps it afterwards.
TEST_F(WebToolsTest, TheFirstOptimizeTakesTheColourCountTheWindowShows) {
  const int32_t id = Picture(40, 30);
  WebFormat = Format("GIF");
  WebPalette = paletteauto;
  WebColors = "8";
  WebToolsTab = 1;
  process_parameters();
  ASSERT_NE(WebToolsWindow, 0);
  DrawWindow(WebToolsWindow);
  EXPECT_EQ(ShortString(WebColorsField), "8");
  SetShortString(WebColorsField, "32");  // as the combo's list leaves it
  DrawWindow(WebToolsWindow);
  const trect c = ClientRect(WebToolsWindow);
  mousex = c.x1 + 160, mousey = c.y2 - 10;
  mousebuttons[0] = 1;
  PushButton(false, mousex, mousey);
  DispatchWindowClick(WebToolsWindow);
  mousebuttons[0] = 0;
  ASSERT_EQ(images[id].slicecount, 1);
  const toptimizesettings& o = images[id].slices[0].settings;
  EXPECT_EQ(o.colors, 32);
  EXPECT_GT(o.palettesize, 8);
  EXPECT_LE(o.palettesize, 32);
  DrawWindow(WebToolsWindow);
  EXPECT_EQ(ShortString(WebColorsField), "32");
  EXPECT_EQ(WebColors, "32");
  // A slice drawn on another image takes the window's count too.
  const int32_t other = Picture(20, 10);
  ASSERT_TRUE(AddSlice(other, 0, 0, 9, 9));
  EXPECT_EQ(images[other].slices[0].settings.colors, 32);
}

}  // namespace
}  // namespace tobra
