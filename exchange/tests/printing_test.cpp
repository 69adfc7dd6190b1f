// Printing: the printer list from recording lpstat and lpoptions programs,
// the Print and Page preview windows, the page drawing's image rectangle,
// and the job: handed to a recording lp and rasterised by ghostscript, it
// must show the merged picture at its place on the sheet.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/printing.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/compositor.h"
#include "image/render.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/tests/document_support.h"
#include "platform/core/os_files.h"
#include "platform/screen/os_shell.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "toolkit/controlkinds.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/filerequester.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct tppm {
  int32_t width = 0, height = 0;
  std::string data;
  // 0x00RRGGBB
  uint32_t At(int32_t x, int32_t y) const {
    const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 3;
    return uint32_t(uint8_t(data[at])) << 16 | uint32_t(uint8_t(data[at + 1])) << 8 |
           uint8_t(data[at + 2]);
  }
};

// A binary PPM with the comment lines ghostscript writes in its header.
tppm ReadPpm(const std::string& path) {
  tppm p;
  const std::string t = ReadText(path);
  size_t at = 2;
  int32_t fields[3] = {0, 0, 0};
  if (t.compare(0, 2, "P6") != 0) return {};
  for (int32_t& f : fields) {
    for (;;) {
      while (at < t.size() && std::isspace(uint8_t(t[at]))) ++at;
      if (at < t.size() && t[at] == '#') at = t.find('\n', at);
      else break;
      if (at == std::string::npos) return {};
    }
    while (at < t.size() && std::isdigit(uint8_t(t[at]))) f = f * 10 + (t[at++] - '0');
  }
  p.width = fields[0], p.height = fields[1];
  p.data = t.substr(at + 1);
  if (p.data.size() < size_t(p.width) * size_t(p.height) * 3) return {};
  return p;
}

class PrintingTest : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    char tmpl[512];
    std::snprintf(tmpl, sizeof tmpl, "%s/print-XXXXXX", GetTempFolder().c_str());
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    fs::create_directories(root + "/bin");
    keeppath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (root + "/bin:" + keeppath).c_str(), 1);
    InitPrintUnit();
    FreePrinterList();
    DefaultPrinter.clear();
    DisablePrinting = 0;
    QuietMessages = 1;
    messagecount = 0;
  }
  void TearDown() override {
    if (printwindow) windows[printwindow].closeproc();
    if (printpreviewwindow) windows[printpreviewwindow].closeproc();
    FreePrinterList();
    DefaultPrinter.clear();
    setenv("PATH", keeppath.c_str(), 1);
    QuietMessages = 0;
    messagecount = 0;
    std::error_code ec;
    fs::remove_all(root, ec);
    DocumentFixture::TearDown();
  }

  void Script(const std::string& name, const std::string& body) {
    std::ofstream(root + "/bin/" + name) << "#!/bin/sh\n" << body;
    fs::permissions(root + "/bin/" + name, fs::perms::owner_all);
  }
  // Two printers: "office" prints colour, "mono" does not. The recording
  // lp keeps its arguments and a copy of the job.
  void Printers(int lpexit = 0) {
    Script(printerlistprogram, "[ \"$1\" = -e ] && printf 'office\\nmono\\n'\n");
    Script(printeroptionsprogram,
           "case \"$2\" in office) echo \"copies=1 device-uri=ipp://o/ipp printer-type=0x800c\";;\n"
           "mono) echo \"device-uri='usb://m 1' printer-info='A b' printer-type=4\";; esac\n");
    Script(printerprogram, "echo \"$@\" > '" + root +
                               "/lp.args'\nfor a; do f=$a; done\ncp \"$f\" '" + root +
                               "/job.ps'\nexit " + std::to_string(lpexit) + "\n");
  }

  // An 8-bit RGB image: a gradient with a transparent column at x 1.
  int32_t Picture(int32_t w, int32_t h) {
    const int32_t id = CreateImage(w, h, "picture", 72.0f, 3, colormodergb);
    EXPECT_NE(id, 0);
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = row.data() + size_t(x) * 4;
        p[0] = uint8_t(x * 255 / std::max(1, w - 1));
        p[1] = uint8_t(y * 255 / std::max(1, h - 1));
        p[2] = uint8_t(200 - x);
        p[3] = x == 1 ? 255 : 0;
      }
      LayerPixelRowPut(id, 1, 0, y, w - 1, row.data());
    }
    images[id].transparencyflags |= 1;
    InvalidateImage(id);
    CompositeImage(id);
    return id;
  }
  // The merged pixel as the sheet must show it (white under transparency).
  uint32_t Expected(int32_t w, int32_t h, int32_t x, int32_t y, bool grey) {
    if (x == 1) return 0xffffff;
    const int32_t r = x * 255 / std::max(1, w - 1), g = y * 255 / std::max(1, h - 1), b = 200 - x;
    if (grey) {
      const int32_t v = LumaInt(r, g, b);
      return uint32_t(v) << 16 | uint32_t(v) << 8 | uint32_t(v);
    }
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
  }
  tppm Rasterise() {
    const std::string out = root + "/page.ppm";
    const std::string cmd = "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r72 -sOutputFile='" +
                            out + "' '" + root + "/job.ps' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return ReadPpm(out);
  }
  // "" when the sheet shows the picture with its top left at (px, py) and
  // white around it, else the first differences.
  std::string ComparePage(const tppm& page, int32_t w, int32_t h, int32_t px, int32_t py,
                          bool grey) {
    std::string diff;
    int32_t found = 0;
    for (int32_t y = std::max(0, py - 3); y < std::min(page.height, py + h + 3); ++y)
      for (int32_t x = std::max(0, px - 3); x < std::min(page.width, px + w + 3); ++x) {
        const bool inside = x >= px && x < px + w && y >= py && y < py + h;
        const uint32_t want = inside ? Expected(w, h, x - px, y - py, grey) : 0xffffff;
        const uint32_t got = page.At(x, y);
        bool near = true;
        for (int32_t s = 0; s < 24; s += 8)
          near = near && std::abs(int32_t((want >> s) & 255) - int32_t((got >> s) & 255)) <= 2;
        if (!near && found++ < 5) {
          char b[96];
          std::snprintf(b, sizeof b, "(%d,%d) %06x want %06x; ", x, y, got, want);
          diff += b;
        }
      }
    return diff;
  }

  std::string root, keeppath;
};

TEST_F(PrintingTest, PrinterListTakesCleanNamesAndTheColourBit) {
  EXPECT_EQ(ParsePrinterNames("a\n\n b \r\nbad\x01name\n" + std::string(256, 'x') + "\nlast"),
            (std::vector<std::string>{"a", "b", "last"}));
  std::string many;
  for (int i = 0; i < 100; ++i) many += "p" + std::to_string(i) + "\n";
  EXPECT_EQ(ParsePrinterNames(many).size(), 64u);
  struct {
    const char* text;
    int32_t colour;
    uint32_t attributes;
    const char* port;
  } cases[] = {
      {"copies=1 device-uri=ipp://h/p printer-type=0x800c", 1, 0x800c, "ipp://h/p"},
      {"printer-info='Colour printer-type=8' printer-type=4", 0, 4, ""},
      {"device-uri='usb://a b' printer-type=junk", 1, 0, "usb://a b"},
      {"xprinter-type=4", 1, 0, ""},
      {"", 1, 0, ""},
  };
  for (const auto& c : cases) {
    tprinter p;
    ParsePrinterOptions(c.text, p);
    EXPECT_EQ(p.colour, c.colour) << c.text;
    EXPECT_EQ(p.attributes, c.attributes) << c.text;
    EXPECT_EQ(p.port, c.port) << c.text;
  }
  // The programs run by argument vector: a name with blanks or quotes
  // reaches lpoptions as one argument.
  Script(printerlistprogram, "printf 'my \"odd\" one\\n'\n");
  Script(printeroptionsprogram, "echo \"$2\" > '" + root + "/asked'\necho printer-type=12\n");
  EXPECT_EQ(EnumeratePrinters(), 1);
  ASSERT_EQ(printerlist.size(), 2u);
  EXPECT_EQ(printerlist[0].name, "my \"odd\" one");
  EXPECT_EQ(ReadText(root + "/asked"), "my \"odd\" one\n");
  EXPECT_EQ(printerlist[0].attributes, 12u);
  EXPECT_TRUE(printerlist[1].tofile);
  EXPECT_EQ(printerlist[1].name, "Print to file");
}

TEST_F(PrintingTest, DialogOpensOnTheDefaultPrinterAndCancelKeepsTheChoice) {
  Printers();
  const int32_t id = Picture(4, 3);
  DefaultPrinter = "mono";
  printstate.colour = 2;
  print_image(id);
  ASSERT_NE(printwindow, 0);
  const twinrecord& w = windows[printwindow];
  EXPECT_EQ(w.title, "Print");
  EXPECT_EQ(w.x2 - w.x1 + 1, 317);
  EXPECT_EQ(w.y2 - w.y1 + 1, 252);
  EXPECT_EQ((w.flags & (wfmodal | wfclose)), wfmodal | wfclose);
  ASSERT_EQ(printerlist.size(), 3u);
  EXPECT_EQ(printstate.printer, 2);
  EXPECT_EQ(printstate.colour, 1) << "mono cannot print colour";
  EXPECT_EQ(printstate.image, id);
  // Shown controls: the resolution field only with Custom quality, and
  // the two set-up buttons greyed.
  auto shown = [&](int32_t kind, int32_t x1, int32_t y1, int32_t* flags = nullptr) {
    bool found = false;
    WalkShownControls(printwindow, [&](const tcontrolheader& h, const trect&) {
      if (h.kind == kind && h.x1 == x1 && h.y1 == y1) {
        found = true;
        if (flags) *flags = h.flags;
      }
    });
    return found;
  };
  EXPECT_FALSE(shown(ckintfield, 155, 55));
  printstate.quality = 5;
  EXPECT_TRUE(shown(ckintfield, 155, 55));
  int32_t flags = 0;
  ASSERT_TRUE(shown(ckprocbutton, 10, 205, &flags));
  EXPECT_NE(flags & controldisabled, 0);
  ASSERT_TRUE(shown(ckprocbutton, -85, 205, &flags));
  EXPECT_NE(flags & controldisabled, 0);
  printstate.printer = 1;
  windows[printwindow].closeproc();
  EXPECT_EQ(printwindow, 0);
  EXPECT_EQ(DefaultPrinter, "office");

  // The preview: its own window, the Print button opens the dialog.
  print_preview(id);
  ASSERT_NE(printpreviewwindow, 0);
  EXPECT_EQ(windows[printpreviewwindow].title, "Page preview");
  EXPECT_EQ(windows[printpreviewwindow].x2 - windows[printpreviewwindow].x1 + 1, 280);
  EXPECT_EQ(windows[printpreviewwindow].y2 - windows[printpreviewwindow].y1 + 1, 350);
}

TEST_F(PrintingTest, DisabledPrintingSaysThereAreNoPrinters) {
  Printers();
  DisablePrinting = 1;
  print_image(Picture(2, 2));
  EXPECT_EQ(printwindow, 0);
  ASSERT_EQ(messagecount, 1);
  EXPECT_EQ(messagequeue[1].text, "There are no printers installed on this computer.");
}

// The drawn page has the paper's proportions in its orientation, and the
// picture sits on it at the margins and size the job uses, cut where the
// sheet cuts it.
TEST_F(PrintingTest, PageDrawingShowsThePaperAndCutsTheImageAtItsEdge) {
  printstate.image = Picture(720, 720);
  printstate.scale = 100;
  printstate.left = printstate.top = 0;
  struct {
    int32_t paper, orientation;
    double width, height;  // millimetres as the sheet lies
  } papers[] = {{1, 1, 210, 297}, {1, 2, 297, 210}, {2, 1, 148, 210}, {3, 2, 220, 110}};
  for (const auto& c : papers) {
    printstate.paper = c.paper;
    printstate.orientation = c.orientation;
    // The dialog's drawing (7, 25)-(150, 222) in screen terms.
    const trect p = PrintPagePaperRect(7, 25, 150, 222);
    const double w = p.x2 - p.x1 + 1, h = p.y2 - p.y1 + 1;
    EXPECT_NEAR(w / h, c.width / c.height, 1.0 / std::min(w, h)) << c.paper << c.orientation;
    EXPECT_TRUE(p.x1 >= 8 && p.y1 >= 26 && p.x2 <= 146 && p.y2 <= 218);
    int32_t l = 0, t = 0, r = 0, b = 0;
    ASSERT_TRUE(PrintPageImageRect(7, 25, 150, 222, l, t, r, b));
    EXPECT_EQ(l, p.x1);
    EXPECT_EQ(t, p.y1);
    const double pw = c.width * 72 / 25.4, ph = c.height * 72 / 25.4;
    EXPECT_EQ(r, std::min(p.x2, p.x1 + RoundFloat(float(w / pw * 720)) - 1));
    EXPECT_EQ(b, std::min(p.y2, p.y1 + RoundFloat(float(h / ph * 720)) - 1));
  }
  printstate.paper = 1;
  printstate.orientation = 1;
  const trect p = PrintPagePaperRect(7, 25, 150, 222);
  printstate.left = 12;
  printstate.top = 12;
  printstate.scale = 10;
  int32_t l = 0, t = 0, r = 0, b = 0;
  ASSERT_TRUE(PrintPageImageRect(7, 25, 150, 222, l, t, r, b));
  const double f = (p.x2 - p.x1 + 1) / (210 * 72 / 25.4);
  EXPECT_EQ(l, p.x1 + RoundFloat(float(f * 12)));
  EXPECT_EQ(r, p.x1 + RoundFloat(float(f * (12 + 72))) - 1);
  printstate.left = 600;
  EXPECT_FALSE(PrintPageImageRect(7, 25, 150, 222, l, t, r, b)) << "wholly off the page";
}

void PushKeyDown(SDLKey key) {
  SDL_Event e{};
  e.type = e.key.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  SDL_PushEvent(&e);
}

// A 728 x 90 banner on A4 (595 points wide): the dialog opens at the
// largest scale at which it fits, the preview shows it ending at the page's
// edge and the job prints all of it; set back to 100 % the person is asked
// before anything is sent.
TEST_F(PrintingTest, AWideBannerIsFittedOrThePersonIsAskedBeforeTheJob) {
  Printers();
  const int32_t id = Picture(728, 90);
  print_image(id);
  ASSERT_NE(printwindow, 0);
  EXPECT_FLOAT_EQ(printstate.scale, 80.1f) << "(595.3 - 12) / 728 of it, in tenths";
  EXPECT_TRUE(PrintPictureFits(printstate));
  const trect p = PrintPagePaperRect(7, 25, 150, 222);
  int32_t l = 0, t = 0, r = 0, b = 0;
  ASSERT_TRUE(PrintPageImageRect(7, 25, 150, 222, l, t, r, b));
  EXPECT_GE(r, p.x2 - 1) << "the banner reaches the page's edge";
  PrintDialogOK();
  EXPECT_EQ(printwindow, 0);
  tppm page = Rasterise();
  ASSERT_EQ(page.width, 595);
  const int32_t bottom = 12 + int32_t(90 * 0.801);
  EXPECT_NE(page.At(594, 20), 0xffffffu) << "its right end is on the sheet";
  EXPECT_NE(page.At(300, bottom - 2), 0xffffffu);
  EXPECT_EQ(page.At(300, bottom + 2), 0xffffffu);

  // Back to 100 %: Cancel in the question keeps the dialog and sends nothing.
  print_image(id);
  printstate.scale = 100;
  fs::remove(root + "/job.ps");
  PushKeyDown(SDLK_ESCAPE);
  PrintDialogOK();
  EXPECT_NE(printwindow, 0);
  EXPECT_FALSE(fs::exists(root + "/job.ps"));
  // Enter takes the first answer: fitted, then printed.
  PushKeyDown(SDLK_RETURN);
  PrintDialogOK();
  EXPECT_EQ(printwindow, 0);
  EXPECT_FLOAT_EQ(printstate.scale, 80.1f);
  page = Rasterise();
  EXPECT_NE(page.At(594, 20), 0xffffffu);
}

TEST_F(PrintingTest, JobCarriesThePictureAtItsPlaceInColourAndGrey) {
  Printers();
  const int32_t w = 40, h = 30;
  const int32_t id = Picture(w, h);
  EnumeratePrinters();
  struct {
    int32_t printer, colour;
    bool grey;
  } cases[] = {{1, 2, false}, {1, 1, true}, {2, 2, true}};
  for (const auto& c : cases) {
    fs::remove(root + "/job.ps");
    printstate.image = id;
    printstate.colour = c.colour;
    printstate.left = 12;
    printstate.top = 20;
    printstate.scale = 100;
    SendToPrinter(c.printer, id);
    EXPECT_EQ(messagecount, 0);
    const std::string args = ReadText(root + "/lp.args");
    EXPECT_EQ(args.substr(0, args.find(' ', 6)), "-d " + printerlist[size_t(c.printer) - 1].name);
    const tppm page = Rasterise();
    ASSERT_EQ(page.width, 595);
    ASSERT_EQ(page.height, 842);
    EXPECT_EQ(ComparePage(page, w, h, 12, 20, c.grey), "") << c.printer << " " << c.colour;
  }
  // The temporary job is gone once lp has it.
  for (const auto& e : fs::directory_iterator(GetTempFolder()))
    EXPECT_EQ(e.path().filename().string().find("print.ps"), std::string::npos) << e.path();
  // Landscape on A5 at double scale: the sheet stays portrait and the page
  // runs up it, so the picture's top left sits at the sheet's bottom left.
  printstate.orientation = 2;
  printstate.paper = 2;
  printstate.colour = 2;
  printstate.scale = 200;
  printstate.left = 0;
  printstate.top = 0;
  SendToPrinter(1, id);
  const tppm page = Rasterise();
  ASSERT_EQ(page.width, 420);
  ASSERT_EQ(page.height, 595);
  // Image pixel (x, y) lands at sheet (2y, height - 1 - 2x).
  EXPECT_EQ(page.At(0, page.height - 1), Expected(w, h, 0, 0, false));
  EXPECT_EQ(page.At(2 * 10 + 1, page.height - 1 - (2 * 30 + 1)), Expected(w, h, 30, 10, false));
  EXPECT_EQ(page.At(2 * h + 2, page.height - 3), 0xffffffu);
}

// "Print to file": the requester names the file and the job replaces it
// whole; the folder the requester had stays for the next one.
TEST_F(PrintingTest, PrintToFileWritesTheJobWhereTheRequesterSays) {
  const int32_t w = 10, h = 8;
  const int32_t id = Picture(w, h);
  EnumeratePrinters();
  ASSERT_TRUE(printerlist.back().tofile);
  std::ofstream(root + "/print.ps") << "old";
  currentdirectory = root;
  SDL_Event e{};
  e.type = e.key.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = SDLK_RETURN;
  e.key.keysym.unicode = '\r';
  SDL_PushEvent(&e);
  printstate.image = id;
  printstate.colour = 2;
  printstate.left = printstate.top = 0;
  SendToPrinter(int32_t(printerlist.size()), id);
  EXPECT_EQ(messagecount, 0);
  EXPECT_EQ(currentdirectory, root);
  fs::rename(root + "/print.ps", root + "/job.ps");
  const tppm page = Rasterise();
  ASSERT_EQ(page.width, 595);
  EXPECT_EQ(ComparePage(page, w, h, 0, 0, false), "");
  EXPECT_FALSE(fs::exists(root + "/lp.args")) << "lp is not asked";
}

TEST_F(PrintingTest, FailingLpSaysThePrinterFailed) {
  Printers(1);
  const int32_t id = Picture(2, 2);
  EnumeratePrinters();
  SendToPrinter(1, id);
  ASSERT_EQ(messagecount, 1);
  EXPECT_EQ(messagequeue[1].text, "#Failed to initialize printer.");
  Script(printerprogram, "exit 0\n");
  fs::remove(root + "/bin/" + printerprogram);
  messagecount = 0;
  SendToPrinter(1, id);
  EXPECT_EQ(messagecount, 1) << "no lp at all";
}

}  // namespace
}  // namespace tobra
