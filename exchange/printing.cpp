/*
 * Prints one image as a single PostScript page, through lp or into a file the user picks, and
 * draws that page beforehand. When the printer list is empty, print_image fills it by running
 * CUPS's own programs, and the list then ends with the entry for printing to a file. The dialog's
 * controls write straight into the shared printstate; the page drawing and the fit test read it,
 * and the job is written from a copy, all measuring in points with the same helpers. OK tests the
 * fit, closes the dialog and then sends. InitPrintUnit must have run first, as it makes the
 * quality menu and registers the commands.
 */
#include "exchange/printing.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "exchange/clipboards.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/layers.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_shell.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/progress.h"
#include "system/tob_sys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/filerequester.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"
#include "plugins/imageopen.h"

namespace tobra {

std::vector<tprinter> printerlist;
tprintstate printstate;
int32_t printwindow = 0, printpreviewwindow = 0;
std::string printerlistprogram = "lpstat";
std::string printeroptionsprogram = "lpoptions";

namespace {

constexpr const char* r_print_image_s1 = "There are no printers installed on this computer.";
constexpr const char* r_print_send_s1 = "#Failed to initialize printer.";
constexpr const char* r_print_file_s1 = "Print to file";

constexpr const char* r_print_fit_s1 = "The picture does not fit on the page";
constexpr const char* r_print_fit_s2 =
    "At %s % the picture is %s x %s points, the page %s x %s points:;part of it would be cut "
    "off. Fit it to the page, or print it as it is?";
constexpr const char* r_print_fit_s3 = "Fit;Set the largest scale at which all of it is printed.";
constexpr const char* r_print_fit_s4 = "Print;Print it as it is, cut at the page's edge.";
constexpr const char* r_print_fit_s5 = "Cancel";
constexpr size_t maxprinters = 64;
constexpr int32_t cupswaitms = 10000;  // a CUPS server that does not answer
constexpr uint32_t cupsprintercolour = 0x8;

// Made on the first InitPrintUnit and kept from then on, while the printer menu is built anew at
// each opening of the dialog.
tmenu* qualitymenu = nullptr;
tmenu* printermenu = nullptr;
// Bound to both tabs of the dialog; print_image puts it back to 1 before it builds them.
int32_t printtab = 1;

// Image numbers count from 1, and the range is tested before the array is touched. The command
// table uses this as the condition of both print commands.
bool Live(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

// The image in page units (points at 72 per inch) at the scale.
void ImagePageUnits(int32_t image, double scale, double& width, double& height) {
  // A dead image measures 0 x 0, which PrintPageImageRect and FittedPrintScale test for before
  // they divide or draw.
  width = height = 0;
  if (!Live(image)) return;
  const timage& img = images[image];
  // An image without a horizontal resolution counts as 72 dpi; one without a vertical resolution
  // takes the horizontal one.
  const double rx = img.resolutionx > 0 ? img.resolutionx : 72.0;
  const double ry = img.resolutiony > 0 ? img.resolutiony : rx;
  // 3000 pixels at 300 dpi are 10 inches: 720 points at 100 %, 360 at 50 %.
  width = img.width / rx * 72.0 * scale / 100.0;
  height = img.height / ry * 72.0 * scale / 100.0;
}

void FreePrinterMenu() {
  if (printermenu) FreeMenu(printermenu);
}

// The index counts from 1; a number outside the list counts as a printer without colour. The file
// entry keeps the default of tprinter and so counts as one with colour.
bool ColourPrinter(int32_t index) {
  return index >= 1 && index <= int32_t(printerlist.size()) &&
         printerlist[size_t(index) - 1].colour != 0;
}

// ---- the page drawing ----

void DrawPrintPage(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t shade = desktopshade2;
  // PrintPageImageRect starts from this same rectangle, so paper and picture stay aligned in the
  // drawing.
  const trect p = PrintPagePaperRect(x1, y1, x2, y2);
  // The sheet's outline and shadow around the page as the paper has it.
  const int32_t ox1 = p.x1 - 1, oy1 = p.y1 - 1, ox2 = p.x2 + 1, oy2 = p.y2 + 1;
  hline(ox1, ox2, oy1, 0);
  hline(ox1, ox2, oy2, 0);
  vline(ox1, oy1, oy2, 0);
  vline(ox2, oy1, oy2, 0);
  // The shadow is 3 pixels wide and starts 3 pixels in from the corner. With the outline's 2 it
  // takes the 5 pixels that PrintPagePaperRect keeps free.
  DarkenBar(ox2 + 1, oy1 + 3, ox2 + 3, oy2, shade);
  DarkenBar(ox1 + 3, oy2 + 1, ox2 + 3, oy2 + 3, shade);
  bar(p.x1, p.y1, p.x2, p.y2, whitecolor);
  // These four lines stand a fixed 15 pixels inside the paper; they do not follow the margins in
  // printstate.
  DarkenHLine(p.x1, p.x2, p.y1 + 15, shade);
  DarkenHLine(p.x1, p.x2, p.y2 - 15, shade);
  DarkenVLine(p.x1 + 15, p.y1, p.y2, shade);
  DarkenVLine(p.x2 - 15, p.y1, p.y2, shade);
  int32_t l = 0, t = 0, r = 0, b = 0;
  // The picture is shown as a shaded block, and left out when no part of it falls on the paper.
  if (PrintPageImageRect(x1, y1, x2, y2, l, t, r, b)) DarkenBar(l, t, r, b, shade);
}

// Small pictures of the two orientations beside their radio buttons.
void DrawPortrait(int32_t x1, int32_t y1, int32_t, int32_t) {
  // A fixed 12 x 16 pixels from the area's top left corner; the far corner is not used. The
  // landscape sheet is the same one turned, 16 x 12, moved down 2 pixels to sit in the middle.
  bar(x1, y1, x1 + 11, y1 + 15, whitecolor);
  DarkenRect(x1, y1, x1 + 11, y1 + 15, desktopshade1);
}
void DrawLandscape(int32_t x1, int32_t y1, int32_t, int32_t) {
  bar(x1, y1 + 2, x1 + 15, y1 + 13, whitecolor);
  DarkenRect(x1, y1 + 2, x1 + 15, y1 + 13, desktopshade1);
}

// ---- the windows ----

void ClosePrintDialog() {
  // OK, Cancel and the close box all end here. The window goes before the menu, because the option
  // list in it uses that menu.
  CloseWindow(printwindow);
  printwindow = 0;
  // The chosen printer is remembered by name, after Cancel too, since its number may differ in a
  // list read again later. print_image looks the name up.
  if (printstate.printer >= 1 && printstate.printer <= int32_t(printerlist.size()))
    DefaultPrinter = printerlist[size_t(printstate.printer) - 1].name;
  FreePrinterMenu();
}

std::string Points(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.0f", v);
  return b;
}

// A picture that would be cut off the page is fitted, printed as it is or
// not yet printed, as the person says: never cut without a word.
bool ReadyToPrint() {
  if (PrintPictureFits(printstate)) return true;
  double pw = 0, ph = 0, iw = 0, ih = 0;
  PaperPoints(printstate, pw, ph);
  ImagePageUnits(printstate.image, printstate.scale, iw, ih);
  char scale[32];
  std::snprintf(scale, sizeof scale, "%.1f", double(printstate.scale));
  std::string text = r_print_fit_s2;
  // Each value replaces the first "%s" still left, so the order here must be the order in the
  // text: scale, picture width and height, page width and height.
  for (const std::string& v : {std::string(scale), Points(iw), Points(ih), Points(pw), Points(ph)})
    text.replace(text.find("%s"), 2, v);
  // 0 here means that no scale down to 1 % fits. Fitting is then no sensible answer, so the last
  // argument of the question changes from the first choice to the second.
  const float fitted = FittedPrintScale(printstate);
  const std::string fit = std::string(fitted > 0 ? "" : "#") + r_print_fit_s3;
  const int32_t answer =
      QueryChoice(r_print_fit_s1, text, fit, r_print_fit_s4, r_print_fit_s5, fitted > 0 ? 1 : 2);
  // The new scale goes into the shared state, where SendToPrinter picks it up for the job. An
  // answer other than 1 or 2 holds the job back.
  if (answer == 1) printstate.scale = fitted;
  return answer == 1 || answer == 2;
}

// Every opening starts at 100 % with margins of 12 points; a picture that
// does not fit then is fitted, so the preview and the first job agree.
void StartPrintState(int32_t image) {
  // Only image, margins and scale start afresh; paper, orientation, quality and colour stay as the
  // last dialog left them.
  printstate.image = image;
  printstate.left = printstate.top = 12;
  printstate.scale = 100.0f;
  if (!PrintPictureFits(printstate)) {
    const float fitted = FittedPrintScale(printstate);
    // The picture is made smaller but not larger than 100 %. If no scale fits, 100 % stays and
    // ReadyToPrint asks at OK.
    if (fitted > 0) printstate.scale = std::min(100.0f, fitted);
  }
}

void ClosePrintPreview() {
  CloseWindow(printpreviewwindow);
  printpreviewwindow = 0;
}

void PreviewPrintButton() {
  ClosePrintPreview();
  // The image active now is preferred to the one the preview was opened for, which serves when
  // there is no hook or the hook names a dead image.
  const int32_t image = layersactiveimagehook ? layersactiveimagehook() : printstate.image;
  print_image(Live(image) ? image : printstate.image);
}

// Returns the window's number, or 0 when it could not be opened; both callers test for that before
// adding controls.
int32_t OpenPlaced(int32_t width, int32_t height, const char* title) {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(width, height, x1, y1, x2, y2);
  return OpenWindow(x1, y1, x2, y2, title, wfmodal | wfclose);
}

// The controls hold pointers into printstate, so a change takes effect at once and Cancel does not
// take it back.
void BuildGeneralTab() {
  AddTab("General", &printtab);
  AddLabel(60, 34, "Printer:", 0, labelright);
  AddLabel(60, 59, "Quality:", 0, labelright);
  AddOptionList(65, 30, 205, 47, printermenu, &printstate.printer);
  AddOptionList(65, 55, 150, 72, qualitymenu, &printstate.quality);
  // This page belongs to value 5 of the quality, "Custom...", so the resolution field goes with
  // that entry.
  BeginPage(155, 55, 205, 72, "", 5, &printstate.quality, pagenoframe);
  AddIntField(155, 55, 205, 72, &printstate.resolution, 72, 2400, 0);
  EndPage();
  AddProcButton(225, 30, 300, 47, "OK", PrintDialogOK, buttonbold);
  AddProcButton(225, 50, 300, 67, "Cancel", ClosePrintDialog, 0);
  AddGroupFrame(10, 80, 130, 135, "");
  AddRadioButton(20, 95, "Portrait", 1, &printstate.orientation, 0);
  AddRadioButton(20, 115, "Landscape", 2, &printstate.orientation, 0);
  AddDrawArea(100, 90, 115, 105, DrawPortrait);
  AddDrawArea(100, 110, 115, 125, DrawLandscape);
  AddGroupFrame(140, 80, 300, 195, "");
  // The numbers 1 to 4 are the ones PaperPoints tests; a new format needs both places changed.
  AddRadioButton(150, 95, "A4 (210x297mm)", 1, &printstate.paper, 0);
  AddRadioButton(150, 115, "A5 (148x210mm)", 2, &printstate.paper, 0);
  AddRadioButton(150, 135, "Envelope DL", 3, &printstate.paper, 0);
  AddRadioButton(150, 155, "Custom format", 4, &printstate.paper, 0);
  // Zero is allowed in either field while the user types; PaperPoints then measures A4 until both
  // sides are above zero.
  AddIntField(165, 171, 205, 188, &printstate.customwidth, 0, 500, 0);
  AddLabel(210, 175, "x", 0, 0);
  AddIntField(220, 171, 260, 188, &printstate.customheight, 0, 500, 0);
  AddLabel(265, 175, "mm", 0, 0);
  AddGroupFrame(10, 142, 130, 195, "");
  // One page per printer: the colour choice follows the printer chosen in
  // the list above without rebuilding the window.
  for (int32_t p = 1; p <= int32_t(printerlist.size()); ++p) {
    BeginPage(15, 150, 125, 190, "", p, &printstate.printer, pagenoframe);
    AddRadioButton(20, 158, "Black & White", 1, &printstate.colour, 0);
    // Disabling the button does not change a colour value of 2 chosen for another printer.
    // WritePrintJob and SendToPrinter therefore test the printer again and fall back to grey.
    AddRadioButton(20, 178, "Color (CMYK)", 2, &printstate.colour,
                   ColourPrinter(p) ? 0 : controldisabled);
    EndPage();
  }
  // CUPS's own tools set a printer up; the dialog has none of its own.
  AddProcButton(10, 205, 85, 222, "Printer setup", nullptr, controldisabled);
  AddProcButton(-85, 205, -10, 222, "Advanced", nullptr, controldisabled);
}

void BuildPreviewTab() {
  AddTab("Page preview", &printtab);
  AddDrawArea(7, 25, 150, 222, DrawPrintPage);
  AddLabel(195, 34, "Scale:", 0, labelright);
  AddLabel(195, 64, "Left:", 0, labelright);
  AddLabel(195, 84, "Top:", 0, labelright);
  // Slider and field share one variable and must keep the same range. FittedPrintScale searches
  // within this range of 1 to 200 too.
  AddFloatSlider(205, -56, 36, &printstate.scale, 1.0f, 200.0f);
  AddIntSlider(205, -56, 66, &printstate.left, 0, 600);
  AddIntSlider(205, -56, 86, &printstate.top, 0, 900);
  AddFloatField(-46, 30, -6, 47, &printstate.scale, 1.0f, 200.0f, 1, 0);
  AddIntField(-46, 60, -6, 77, &printstate.left, 0, 600, 0);
  AddIntField(-46, 80, -6, 97, &printstate.top, 0, 900, 0);
}

// ---- the printer list ----

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
  // A line of blanks is already empty after the loop above, so it comes back as "".
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
  return s.substr(b);
}

// The value of key in lpoptions's "key=value key='quoted value'" text,
// walked token by token so a quoted value cannot pass for a key.
bool OptionValue(const std::string& text, std::string_view key, std::string& value) {
  // With the text "info='a key=1' key=2", the quoted blank does not end the first token, whose
  // name is info. The second token is key, and its value 2 is returned.
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n')) ++i;
    std::string name, v;
    // Only the first unquoted "=" divides name from value: "a=b=c" gives the name a and the value
    // "b=c".
    bool innamepart = true;
    char quote = 0;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      // Inside quotes, blanks, line ends and the other kind of quote are plain characters. The
      // enclosing quotes are dropped, and a quote left open runs to the end of the text.
      if (quote) {
        if (c == quote) quote = 0;
        else v += c;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == ' ' || c == '\n') {
        break;
      } else if (innamepart && c == '=') {
        innamepart = false;
      } else {
        (innamepart ? name : v) += c;
      }
    }
    // A word without "=" is no match even when it equals the key. The first match wins.
    if (!innamepart && name == key) {
      value = v;
      return true;
    }
  }
  return false;
}

// ---- the job ----

bool WriteAll(int fd, const char* data, size_t size) {
  // write may take fewer bytes than it was given, so the rest is offered again until nothing is
  // left.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    // A result of 0 counts as failure too; otherwise the loop could go round without progress.
    if (n <= 0) return false;
    data += n, size -= size_t(n);
  }
  return true;
}

bool WriteText(int fd, const std::string& s) { return WriteAll(fd, s.data(), s.size()); }

std::string Number(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.3f", v);
  return b;
}

// The job into a temporary file of our private folder; its path or "".
std::string JobFile(int32_t image, const tprintstate& s) {
  std::string path;
  // Mode 0600 keeps the picture readable by its owner alone while it waits for lp.
  const int fd = CreateTemporaryBeside(GetTempFolder() + "/print.ps", 0600, path);
  if (fd < 0) return {};
  const bool ok = WritePrintJob(fd, image, s);
  // close stands first so that the descriptor is closed even when writing failed. Its own result
  // counts, as a full disk may be reported only there.
  if (::close(fd) != 0 || !ok) {
    ::unlink(path.c_str());
    return {};
  }
  return path;
}

// "Print to file": the requester names the file; the job replaces it whole.
void PrintToFile(int32_t image, const tprintstate& s) {
  // The file requester works on global folder, name and filters, so the user's own are kept here
  // and put back after it.
  const std::string keepfolder = currentdirectory, keepname = filemanagername;
  NewMenu();
  AddMenuItem(FilterItem("*.ps", "PostScript"), 0);
  filemanagerfilters = CurrentMenu();
  filemanagerfilterindex = 1;
  filemanagername = "print.ps";
  FileManager("Print to file", 0, 0);
  FreeMenu(filemanagerfilters);
  std::string target;
  // An empty name after the requester means that no file was chosen.
  if (!filemanagername.empty()) {
    target = currentdirectory;
    if (target.empty() || target.back() != '/') target += '/';
    target += filemanagername;
  }
  currentdirectory = keepfolder;
  filemanagername = keepname;
  if (target.empty()) return;
  std::string temporary;
  // The temporary file lies beside the target, so the rename stays within one file system and puts
  // the whole job in place in one step. When anything fails before that, an older file of the same
  // name is untouched.
  const int fd = CreateTemporaryBeside(target, 0644, temporary);
  bool ok = fd >= 0;
  if (ok) {
    ok = WritePrintJob(fd, image, s);
    // The order matters: close runs first, and only then is the earlier result joined to it.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
  }
  if (!ok) message(r_print_send_s1);
}

const tcommand printcommands[] = {
    {"print_image", print_image, Live},
    {"print_preview", print_preview, Live},
};

}  // namespace

void PrintDialogOK() {
  // Asked while the dialog is still open, so a user who holds the job back returns to his
  // settings. The redraw shows them.
  if (!ReadyToPrint()) {
    if (printwindow) DrawWindow(printwindow);
    return;
  }
  // Closing frees the printer menu but leaves printstate alone, so printer and image can still be
  // read from it.
  ClosePrintDialog();
  SendToPrinter(printstate.printer, printstate.image);
}

std::vector<std::string> ParsePrinterNames(const std::string& text) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at < text.size() && names.size() < maxprinters) {
    size_t end = text.find('\n', at);
    // A last line without a line end counts as well.
    if (end == std::string::npos) end = text.size();
    const std::string name = Trimmed(text.substr(at, end - at));
    at = end + 1;
    // The cast makes bytes from 128 up compare as large numbers, so names in UTF-8 pass; as a
    // signed char, 0xC3 would be -61 and be refused.
    const bool clean =
        std::none_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < 32 || c == 127; });
    if (!name.empty() && clean && name.size() <= 255) names.push_back(name);
  }
  return names;
}

void ParsePrinterOptions(const std::string& text, tprinter& printer) {
  std::string v;
  // Set first, so that a missing or unreadable number leaves the printer in colour.
  printer.colour = 1;
  if (OptionValue(text, "printer-type", v)) {
    char* end = nullptr;
    // Base 0 takes decimal, 0x and octal forms. The number must fill the whole value: "12x" stops
    // at the x and is ignored. For 12 (8 + 4) the colour bit is set, for 4 it is not.
    const unsigned long bits = std::strtoul(v.c_str(), &end, 0);
    if (end && *end == 0 && !v.empty()) {
      printer.attributes = uint32_t(bits);
      printer.colour = (bits & cupsprintercolour) ? 1 : 0;
    }
  }
  if (OptionValue(text, "device-uri", v)) printer.port = v.substr(0, 255);
}

int32_t EnumeratePrinters() {
  printerlist.clear();
  std::string out;
  // When the program fails, the list still gets its file entry below.
  if (RunProgram({printerlistprogram, "-e"}, &out, 65536, cupswaitms) == 0) {
    for (const std::string& name : ParsePrinterNames(out)) {
      tprinter p;
      p.name = name;
      std::string options;
      // A printer whose options cannot be read is listed all the same, with the defaults: colour
      // and no port.
      if (RunProgram({printeroptionsprogram, "-p", name}, &options, 65536, cupswaitms) == 0)
        ParsePrinterOptions(options, p);
      debuglog("Printer \"" + DrawableText(p.name) + "\" on \"" + DrawableText(p.port) + "\"");
      printerlist.push_back(std::move(p));
    }
  }
  // Added last on each run, so the list is not empty after this call and real printers come first.
  tprinter file;
  file.name = r_print_file_s1;
  file.tofile = true;
  printerlist.push_back(std::move(file));
  return 1;
}

void FreePrinterList() {
  // An empty list is also the sign for print_image to ask CUPS again.
  printerlist.clear();
  printerlist.shrink_to_fit();
}

void PaperPoints(const tprintstate& s, double& width, double& height) {
  constexpr double mm = 72.0 / 25.4;
  // A4 is the start value and so also serves a custom format with a side of zero: 210 x 297 mm are
  // 595.276 x 841.890 points.
  double w = 210, h = 297;
  if (s.paper == 2) w = 148, h = 210;
  else if (s.paper == 3) w = 110, h = 220;
  else if (s.paper == 4 && s.customwidth > 0 && s.customheight > 0)
    w = std::min(s.customwidth, 500), h = std::min(s.customheight, 500);
  width = w * mm, height = h * mm;
  // Swapped after the conversion, so landscape A4 is 841.890 wide and 595.276 high for everyone
  // who measures with this.
  if (s.orientation == 2) std::swap(width, height);
}

bool WritePrintJob(int fd, int32_t image, const tprintstate& s) {
  if (!Live(image)) return false;
  const timage& img = images[image];
  const int32_t w = img.width, h = img.height;
  if (w < 1 || h < 1) return false;
  double pw = 0, ph = 0, iw = 0, ih = 0;
  PaperPoints(s, pw, ph);
  ImagePageUnits(image, s.scale, iw, ih);
  // Both the choice and the printer must allow colour; a choice of 2 on a grey printer still
  // writes grey.
  const bool grey = s.colour == 1 || !ColourPrinter(s.printer);
  // Landscape turns the portrait sheet a quarter: the picture's page runs
  // up the sheet, as lp and every printer expect portrait media.
  const double sheetw = s.orientation == 2 ? ph : pw, sheeth = s.orientation == 2 ? pw : ph;
  std::string head = "%!PS-Adobe-3.0\n%%Creator: Tobra\n%%Title: Tobra\n%%Pages: 1\n";
  // The box takes whole points and is rounded up so that it covers the sheet: A4 gives 596 x 842.
  head += "%%BoundingBox: 0 0 " + std::to_string(int(std::ceil(sheetw))) + " " +
          std::to_string(int(std::ceil(sheeth))) + "\n%%EndComments\n";
  head += "%%BeginSetup\n<< /PageSize [" + Number(sheetw) + " " + Number(sheeth) +
          "] >> setpagedevice\n%%EndSetup\n%%Page: 1 1\ngsave\n";
  // After this the picture's x axis runs up the sheet: a point (x, y) of the landscape page lands
  // at (sheet width - y, x).
  if (s.orientation == 2) head += Number(sheetw) + " 0 translate 90 rotate\n";
  // PostScript measures from the bottom, the state from the top. On portrait A4 with a top margin
  // of 12 and a picture 400 high, the lower edge lies at 841.890 - 12 - 400 = 429.890.
  head += Number(s.left) + " " + Number(ph - s.top - ih) + " translate\n";
  head += Number(iw) + " " + Number(ih) + " scale\n";
  const int32_t components = grey ? 1 : 3;
  // The string holds exactly one row, 3 bytes a pixel in colour. The product is made in 64 bits
  // because width times 3 may pass 32.
  head += "/line " + std::to_string(int64_t(w) * components) + " string def\n";
  // The negative height in the matrix lets the rows come top first, in the order the loop below
  // writes them.
  head += std::to_string(w) + " " + std::to_string(h) + " 8 [" + std::to_string(w) + " 0 0 -" +
          std::to_string(h) + " 0 " + std::to_string(h) + "]\n";
  // readhexstring skips what is no hexadecimal digit, so the line ends among the data do no harm;
  // pop drops its success flag.
  head += "{currentfile line readhexstring pop} bind\n";
  head += grey ? "image\n" : "false 3 colorimage\n";
  if (!WriteText(fd, head)) return false;

  // Two hexadecimal digits of every byte, made once.
  static const auto hex = [] {
    // Byte v has its digits at 2v and 2v + 1: for 0xa7 (167), place 334 holds "a" and 335 holds
    // "7".
    std::array<char, 512> t{};
    static const char digits[] = "0123456789abcdef";
    for (int32_t v = 0; v < 256; ++v)
      t[size_t(v) * 2] = digits[v >> 4], t[size_t(v) * 2 + 1] = digits[v & 15];
    return t;
  }();
  tclipboard layout{};
  layout.kind = img.colormode;
  layout.channelsize = img.channelsize;
  layout.pixelsize = img.pixelsize;
  const size_t ps = size_t(img.pixelsize);
  // 8-bit RGB rows are the pixels as they are: no conversion per pixel.
  const bool rgb8 = img.colormode == colormodergb && img.channelsize == 1 && ps == 4;
  std::vector<uint8_t> row(size_t(w) * ps);
  // A row's text: 2 digits a byte, a line end after every 32 pixels and at
  // the row's end.
  std::string text(size_t(w) * size_t(components) * 2 + size_t(w) / 32 + 2, '\n');
  for (int32_t y = 0; y < h; ++y) {
    ProgressUpdate(y, h - 1);
    // The offset is made in 64 bits, as row times width times pixel size can pass 32 bits in a
    // large image.
    ImageMergedRead(image, int64_t(y) * w * int64_t(ps), row.data(), int64_t(row.size()));
    char* out = text.data();
    int32_t onrow = 0;
    for (int32_t x = 0; x < w; ++x) {
      uint8_t rgb[4];
      const uint8_t* p = row.data() + size_t(x) * ps;
      // From here on p points at red, green, blue and transparency, whether converted or read
      // directly.
      if (!rgb8) ClipboardPixelToRGB8(layout, p, rgb), p = rgb;
      // Paper is white: transparent parts are not printed.
      uint8_t v[3] = {p[0], p[1], p[2]};
      // 0 is opaque and 255 fully clear; 127 rounds to the nearest. A value of 100 at transparency
      // 128 gives (12700 + 32640 + 127) / 255 = 178.
      if (const int32_t t = p[3]; t != 0)
        for (int32_t k = 0; k < 3; ++k) v[k] = uint8_t((v[k] * (255 - t) + 255 * t + 127) / 255);
      // Taken after the blend with white, so clear parts come out white in grey as well.
      if (grey) v[0] = uint8_t(LumaInt(v[0], v[1], v[2]));
      for (int32_t k = 0; k < components; ++k) {
        std::memcpy(out, &hex[size_t(v[k]) * 2], 2);
        out += 2;
      }
      if (++onrow == 32) {
        *out++ = '\n';
        onrow = 0;
      }
    }
    // A width that is a multiple of 32 has just had its line end. The buffer has room either way:
    // 100 colour pixels take 600 digits and 4 line ends of its 605 bytes.
    if (onrow) *out++ = '\n';
    if (!WriteAll(fd, text.data(), size_t(out - text.data()))) return false;
  }
  return WriteText(fd, "grestore\nshowpage\n%%EOF\n");
}

trect PrintPagePaperRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  double pw = 0, ph = 0;
  PaperPoints(printstate, pw, ph);
  // Room inside the outline and the shadow, the page centred in it.
  const int32_t roomw = std::max(1, x2 - x1 - 4), roomh = std::max(1, y2 - y1 - 4);
  // The smaller factor keeps the proportions. For portrait A4 in the area (7, 25)-(150, 222) the
  // room is 139 x 193 and the height decides: the page is 136 x 193 pixels, from (9, 26) on.
  const double f = std::min(roomw / pw, roomh / ph);
  // The lower limit keeps a page of one pixel in a tiny area; the upper one stops rounding from
  // passing the room.
  const int32_t w = std::clamp(RoundFloat(float(pw * f)), 1, roomw);
  const int32_t h = std::clamp(RoundFloat(float(ph * f)), 1, roomh);
  trect p;
  p.x1 = x1 + 1 + (roomw - w) / 2;
  p.y1 = y1 + 1 + (roomh - h) / 2;
  p.x2 = p.x1 + w - 1;
  p.y2 = p.y1 + h - 1;
  return p;
}

bool PrintPageImageRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t& left, int32_t& top,
                        int32_t& right, int32_t& bottom) {
  double pw = 0, ph = 0, iw = 0, ih = 0;
  PaperPoints(printstate, pw, ph);
  ImagePageUnits(printstate.image, printstate.scale, iw, ih);
  // Returns before the four results are set, so a caller may use them only after true.
  if (iw <= 0 || ih <= 0) return false;
  const trect p = PrintPagePaperRect(x1, y1, x2, y2);
  // Pixels per point across and down the drawn page.
  const double fx = (p.x2 - p.x1 + 1) / pw, fy = (p.y2 - p.y1 + 1) / ph;
  const int32_t l = p.x1 + RoundFloat(float(fx * printstate.left));
  const int32_t t = p.y1 + RoundFloat(float(fy * printstate.top));
  // The far edge is rounded from margin and size together, then made inclusive. At 0.25 pixels a
  // point, a margin of 12 and a width of 288 give pixels 3 to 74 of the page.
  const int32_t r = p.x1 + RoundFloat(float(fx * (printstate.left + iw))) - 1;
  const int32_t b = p.y1 + RoundFloat(float(fy * (printstate.top + ih))) - 1;
  // The part on the page: what is cut off the paper is not shown.
  left = std::max(l, p.x1), top = std::max(t, p.y1);
  right = std::min(r, p.x2), bottom = std::min(b, p.y2);
  // False also for a picture so small that rounding leaves it no pixel.
  return left <= right && top <= bottom;
}

bool PrintPictureFits(const tprintstate& s) {
  // Only the right and bottom edges can overrun, as the controls keep both margins at zero or
  // more.
  double pw = 0, ph = 0, iw = 0, ih = 0;
  PaperPoints(s, pw, ph);
  ImagePageUnits(s.image, s.scale, iw, ih);
  // A thousandth of a point is rounding, not paper.
  return s.left + iw <= pw + 1e-3 && s.top + ih <= ph + 1e-3;
}

float FittedPrintScale(const tprintstate& s) {
  double pw = 0, ph = 0, iw = 0, ih = 0;
  PaperPoints(s, pw, ph);
  ImagePageUnits(s.image, 100.0, iw, ih);
  // Margins that use up the page leave no room at any scale.
  if (iw <= 0 || ih <= 0 || pw - s.left <= 0 || ph - s.top <= 0) return 0;
  // The field holds tenths: the largest tenth at which all of it fits.
  const double most = std::min((pw - s.left) / iw, (ph - s.top) / ih) * 100.0;
  // The trials change a copy, so the caller's scale stays.
  tprintstate t = s;
  // Runs from 200 % at most down to 1 %. For 720 x 720 points on A4 with margins of 12, 583.276 /
  // 720 gives 81.01 %, so the first trial is 81.0 and it fits. A step down is needed only where
  // rounding to float spoils a trial.
  for (int32_t tenths = int32_t(std::min(2000.0, std::floor(most * 10.0))); tenths >= 10;
       --tenths) {
    t.scale = float(tenths) / 10.0f;
    if (PrintPictureFits(t)) return t.scale;
  }
  return 0;
}

void print_image(int32_t image) {
  if (!Live(image)) return;
  if (!DisablePrinting && printerlist.empty()) {
    debuglog("InitPrintManager...");
    EnumeratePrinters();
  }
  // Reached only with printing disabled, as EnumeratePrinters leaves at least the file entry.
  if (printerlist.empty()) {
    message(r_print_image_s1);
    return;
  }
  // An open dialog comes to the front and keeps the image it was opened for.
  if (printwindow) {
    ActivateWindow(printwindow);
    return;
  }
  FreePrinterMenu();
  NewMenu();
  printstate.printer = 1;
  for (size_t k = 0; k < printerlist.size(); ++k) {
    AddMenuItem(DrawableText(printerlist[k].name), 0);
    // The first printer stays chosen unless the remembered name is found; once a later entry
    // matches, the test for 1 ends the comparing.
    if (printstate.printer == 1 && !DefaultPrinter.empty() && printerlist[k].name == DefaultPrinter)
      printstate.printer = int32_t(k) + 1;
  }
  printermenu = CurrentMenu();
  StartPrintState(image);
  // A printer without colour sets the shared choice to black and white.
  if (!ColourPrinter(printstate.printer)) printstate.colour = 1;
  printtab = 1;
  printwindow = OpenPlaced(317, 252, "Print");
  if (!printwindow) {
    FreePrinterMenu();
    return;
  }
  windows[printwindow].closeproc = ClosePrintDialog;
  BeginControls();
  BuildGeneralTab();
  BuildPreviewTab();
  EndControls(printwindow);
  DrawWindowBuffered(printwindow);
}

void print_preview(int32_t image) {
  if (!Live(image)) return;
  // Unlike the dialog, an open preview is replaced, so it shows the image asked for.
  if (printpreviewwindow) ClosePrintPreview();
  StartPrintState(image);
  printpreviewwindow = OpenPlaced(280, 350, "Page preview");
  if (!printpreviewwindow) return;
  windows[printpreviewwindow].closeproc = ClosePrintPreview;
  BeginControls();
  AddDrawArea(5, 5, -6, -32, DrawPrintPage);
  AddSeparator(0, -1, -26);
  AddProcButton(-129, -21, -69, -4, "Print", PreviewPrintButton, buttonbold);
  AddProcButton(-64, -21, -4, -4, "Cancel", ClosePrintPreview, 0);
  EndControls(printpreviewwindow);
  DrawWindowBuffered(printpreviewwindow);
}

void SendToPrinter(int32_t printer, int32_t image) {
  if (printer < 1 || printer > int32_t(printerlist.size()) || !Live(image)) return;
  const tprinter& p = printerlist[size_t(printer) - 1];
  // Printer and colour are changed in a copy, so the dialog's choices stay as they are.
  tprintstate s = printstate;
  s.printer = printer;
  if (!p.colour) s.colour = 1;
  if (p.tofile) {
    PrintToFile(image, s);
    return;
  }
  ProgressStart("Printing...");
  const std::string job = JobFile(image, s);
  RefreshStatusBar();
  // Without a job file lp is not started. It gets six times the usual wait, 60 seconds, as it
  // takes in the whole file.
  const bool sent = !job.empty() && RunProgram({printerprogram, "-d", p.name, "-t", "Tobra", job},
                                               nullptr, 0, cupswaitms * 6) == 0;
  // CUPS's lp hands the file's content over before it ends, so the file can go at once, whether
  // sending worked or not.
  if (!job.empty()) ::unlink(job.c_str());
  if (!sent) message(r_print_send_s1);
}

void InitPrintUnit() {
  printstate = tprintstate{};
  if (!qualitymenu) {
    NewMenu();
    // The order gives the quality numbers 1 to 5; the resolution page in the dialog depends on
    // "Custom..." being the fifth.
    for (const char* q : {"Draft", "Low", "Medium", "High", "Custom..."}) AddMenuItem(q, 0);
    qualitymenu = CurrentMenu();
  }
  RegisterCommands(printcommands);
}

}  // namespace tobra
