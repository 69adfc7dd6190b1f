// The web photo gallery's dialogs: the main dialog of File > Export > "Web
// Photo Gallery" with its sub-dialogs "Advanced options", "Navigation
// buttons" and "Batch process...", and the loading and saving of settings
// files.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

// The windows while open (0 closed).
extern int32_t gallerywindow, galleryadvancedwindow, gallerybuttonswindow, gallerybatchwindow;

void export_photo_gallery();
// Cancel and the close box: the window goes, the batch list is discarded.
void CloseGalleryDialog();
// OK: the window goes before the run, the batch list stays for it.
void CloseGalleryDialogForRun();
void advanced_options();
void button_options();
void batch_options();
void batch_remove();
void BatchAddFolder();
void BatchAddSubfolders();
void CloseBatchOptions();
void load_photo_gallery();
void store();

// The texts the dialogs show go through this (nil: the shell's message box);
// tests record them.
extern void (*gallerymessagehook)(const std::string& text);
void GalleryMessage(const std::string& text);

}  // namespace tobra
