// saveforweb: "Save for web...": the image's HTML page and, in the folder
// "img" beside it, each slice's picture written by its format module. In
// preview mode the same goes into a fresh folder of the private temporary
// folder and the page is opened in the system's browser. The callers run
// the web optimiser first.
#pragma once
#include <cstdint>
#include <string>

#include "toolkit/controls.h"

namespace tobra {

// The dialog's settings, kept from one use to the next.
extern tshortstring SaveForWebName;    // "index.html" at first
extern tshortstring SaveForWebFolder;  // empty until the user chose one
extern int32_t SaveForWebHtml, SaveForWebSlices;
extern int32_t SaveForWebWindow;  // 0 while closed

// preview 0 opens the dialog, 1 writes to the temporary folder and opens
// the page.
void image_save_forweb(int32_t image, int32_t preview);
// The dialog's Save button (also the preview's writer); false when it
// stopped before writing (a message says why).
bool apply_save_forweb();
void CloseSaveForWebDialog();
// The folder of the last preview (empty before one).
std::string SaveForWebPreviewFolder();

// Tests answer and record here; nil shows the message box.
extern void (*saveforwebmessagehook)(const std::string& text);

void SaveForWebInit();

}  // namespace tobra
