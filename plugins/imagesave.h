// imagesave: an image written to a file through the format module of the
// file's extension, with the save-type list, the name completed with the
// type's extension (".tb" by default), feature warnings and the overwrite
// question; and revert, which reads the image's file again.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

// Results of image_save_nrm.
enum : int32_t {
  savenotwritten = 0,
  savewritten = 1,
  savepending = 2,  // the module's options dialog is open; OK writes
};

// saveas 1 always shows the file requester (0 only for an untitled image);
// unattended 1: the caller has set the requester's folder and file name,
// no question is asked. The module writes a temporary file beside the
// target, which replaces the target only after a complete write; only then
// is the file recorded in the recent-files list and the image renamed and
// marked unmodified. A save that ends behind the options dialog reports
// its outcome to ImageSaveEnded.
int32_t image_save_nrm(int32_t image, int32_t saveas, int32_t unattended);

// Reads the image's file again into a new image and, once that worked,
// closes the old one and puts the new window in its place.
void RevertImage(int32_t image);

// The image's need mask for the save-type list: colour mode, 16-bit
// channels and bit 0 of its flags word.
int32_t SaveNeedMask(int32_t image);

}  // namespace tobra
