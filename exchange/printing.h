// print: the Print dialog, the Page preview window, the printer list from
// CUPS and the job, a PostScript page of the merged picture handed to lp
// (or written to a file the user names).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/desktop.h"

namespace tobra {

struct tprinter {
  std::string name;         // as CUPS lists it
  std::string port;         // its device URI, empty when unknown
  std::string third;        // never filled
  uint32_t attributes = 0;  // CUPS's printer-type bits
  int32_t colour = 1;       // the printer can print in colour
  bool tofile = false;      // the "Print to file" entry
};
extern std::vector<tprinter> printerlist;

struct tprintstate {
  int32_t image = 0;
  int32_t printer = 1;                        // 1-based into printerlist
  int32_t quality = 3;                        // 1 Draft .. 5 Custom
  int32_t resolution = 300;                   // dpi of Custom quality
  int32_t orientation = 1;                    // 1 portrait, 2 landscape
  int32_t paper = 1;                          // 1 A4, 2 A5, 3 Envelope DL, 4 custom
  int32_t customwidth = 0, customheight = 0;  // millimetres
  int32_t colour = 2;                         // 1 black and white, 2 colour
  float scale = 100.0f;                       // percent
  int32_t left = 12, top = 12;                // page units (points)
};
extern tprintstate printstate;
extern int32_t printwindow, printpreviewwindow;

// The programs asked (tests put recording ones first on PATH).
extern std::string printerlistprogram;     // "lpstat"
extern std::string printeroptionsprogram;  // "lpoptions"

void InitPrintUnit();
void print_image(int32_t image);
void print_preview(int32_t image);
// The dialog's OK: a picture that would be cut off the page is fitted,
// printed as it is or held back, as the person answers; then the job.
void PrintDialogOK();
int32_t EnumeratePrinters();
void SendToPrinter(int32_t printer, int32_t image);
void FreePrinterList();

// The printer names of `lpstat -e` output, one a line; blank lines, names
// with control bytes and names past 255 bytes left out; at most 64.
std::vector<std::string> ParsePrinterNames(const std::string& text);
// A printer's attributes from `lpoptions -p` output: printer-type (colour
// when its colour bit is set, and when it is missing) and device-uri.
void ParsePrinterOptions(const std::string& text, tprinter& printer);

// The paper in points as the job sets it, orientation applied.
void PaperPoints(const tprintstate& s, double& width, double& height);
// Writes the job for the image to fd; false when a write failed.
bool WritePrintJob(int fd, int32_t image, const tprintstate& s);

// The page on a drawing of the area (x1, y1)-(x2, y2): the chosen paper
// in its orientation, its proportions kept.
trect PrintPagePaperRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// True when the picture at the state's scale lies wholly on the paper.
bool PrintPictureFits(const tprintstate& s);
// The largest scale in tenths of a percent (1..200) at which the picture
// fits beside the state's margins; 0 when none does.
float FittedPrintScale(const tprintstate& s);
// The image's rectangle on that page drawing, cut to the page as the
// sheet cuts it; false when it lies wholly outside the page.
bool PrintPageImageRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t& left, int32_t& top,
                        int32_t& right, int32_t& bottom);

}  // namespace tobra
