// The New file dialog: an image (name, size in pixels or in a measurement
// unit at a resolution, content, colour model), an animation (frames and
// size) or an image from a template with its guides; the memory estimate;
// the "Units..." button to the Define units dialog; and the template
// editor behind the Template tab's "Edit..." button, which also writes
// templates to the template folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "system/templates.h"
#include "toolkit/controls.h"  // tshortstring

namespace tobra {

// Options: unit 1 pixels, k + 1 the k-th unit of the table; content 1
// background colour, 2 white, 3 transparent; model 1 Grayscale, 2 RGB, 3
// CMYK, 4 CIE Lab, 5 HDR; tab 1 Image, 2 Animation, 3 Template.
struct tnewfilestate {
  int32_t window = 0;
  tshortstring name;
  int32_t widthunit = 1, heightunit = 1;
  int32_t dpi = 72;
  int32_t frames = 1, timing = 30;
  int32_t selectedtemplate = 0, templatecount = 0;
  int32_t tab = 1;
  // The size in each unit of the table, in table order.
  std::vector<float> widthin, heightin;
};
extern tnewfilestate newfilestate;

// Bytes of an image of that size and model (animations: RGB) times the
// frames, and the estimate's text ("512b", "1.5kB", "1.2Mb").
int64_t NewImageBytes(int32_t width, int32_t height, int32_t model, int32_t frames);
std::string MemoryEstimateText(int64_t bytes);
// A length in a unit (count per inch) at a resolution as pixels, rounded
// halves up and kept within 1..16000.
int32_t UnitLengthToPixels(float value, float factor, int32_t dpi);
// Brings the pixel size and the values in every unit in step with the
// chosen units (the chosen unit's value gives the pixels).
void NewFileUnitSync();

// File > New: opens the dialog (its name "untitled" and the next number).
void image_new();
void CloseNewFileDialog();
// The OK buttons of the three tabs; the image's id, 0 when none was made
// (the dialog then stays open).
int32_t app_new();
int32_t app_newanimation();
int32_t app_newtemplate();

// The template editor on the selected template, and its window (0 closed).
void edittemplate();
extern int32_t templateeditorwindow;
// The file the editor's "Save..." writes a template to: its name with
// every character that is not a letter, digit, blank, "-" or "_" made "_",
// and ".ttm" ("template.ttm" for an empty name).
std::string TemplateFileName(const std::string& name);

// Registers "image_new" and "edittemplate".
void NewImageCommandsInit();

}  // namespace tobra
