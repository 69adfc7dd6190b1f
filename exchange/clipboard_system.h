// clipboard_system: the clipboard buffers and other programs. Bitmaps and
// PNG pictures that others put on the system clipboard become 8-bit RGB
// buffers (the watcher takes each new content once; Import clipboard on
// demand); Copy, Cut, Copy merged and Export clipboard offer the current
// buffer to others as image/png and image/bmp, made when they ask.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tobra {

// A device-independent bitmap read into RGB pixels with their transparency
// byte (0, opaque), top row first.
struct tdibpicture {
  int32_t width = 0, height = 0, bits = 0;
  std::vector<uint8_t> pixels;  // width x height x 4
};

// Reads a bitmap block another program gave; every size, count and offset
// is checked against the block before anything is allocated. "" on
// success, else the message that refuses it.
std::string ReadDibPicture(std::string_view dib, tdibpicture& out);

// The watcher, on every tick of the main loop: a new content of another
// program that holds a picture is imported; refusals go to the log only.
void PollSystemClipboard();
// The import on demand: refusals are shown.
void ImportSystemClipboard();
// Before a paste: takes in a new picture of another program now; true,
// after showing why, when the system clipboard holds a picture that was
// refused (nothing may be pasted for it then).
bool SystemPictureRefused();
// Offers the current buffer to other programs (made on request).
void ExportClipboard();
// The current buffer as image/png or image/bmp bytes (the producer).
bool ProduceClipboardImage(std::string_view form, std::string& bytes);

void ClipboardSystemInit();

}  // namespace tobra
