// The system clipboard and the global memory blocks that carry its data.
// Text (UTF-8, ending with a zero byte) and device-independent bitmaps go
// through the X11 CLIPBOARD selection (as UTF8_STRING and image/bmp); with no
// X display (the SDL dummy driver) the clipboard lives inside the process.
// The callers drive it in the fixed orders they always used: open, empty,
// set, close; or open, get, lock, copy, unlock, close. GUI thread only.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tobra {

// A global memory block, 0 = none. A block handed to the clipboard, and one
// read from it, belongs to the clipboard: the program never frees it.
using tglobalhandle = uintptr_t;

inline constexpr int32_t cftext = 1;
inline constexpr int32_t cfdib = 8;

bool ClipboardOpen();
bool ClipboardClose();
bool ClipboardEmpty();
// Hand the block over as text (up to its first zero byte) or as a bitmap;
// the handle back, 0 on failure (clipboard not open, no such block).
tglobalhandle ClipboardSetText(tglobalhandle block);
tglobalhandle ClipboardSetDib(tglobalhandle block);
// The clipboard's block of that kind, 0 when it holds none. The block stays
// valid until the clipboard's content changes.
tglobalhandle ClipboardGetText();
tglobalhandle ClipboardGetDib();
// The last ClipboardGetDib found another program's bitmap file whose sizes
// do not fit its bytes (it answered 0 for it).
bool ClipboardBitmapUnusable();
// Changes with every new content, ours or another program's.
uint32_t ClipboardSequence();

// Image content made on request: another program that asks for a form
// ("image/png", "image/bmp") gets the bytes the producer makes then; false
// when it cannot make them. The higher unit that owns the pictures sets it.
extern bool (*clipboardimageproducer)(std::string_view form, std::string& bytes);
// Claims the clipboard (open) for an image that the producer makes when it
// is asked for; false when the clipboard is not open.
bool ClipboardSetImage();
// The content is this program's own, set here and not replaced since.
bool ClipboardIsOwn();
// The clipboard's PNG picture as a block, 0 when it offers none; for our
// own image the producer's bytes.
tglobalhandle ClipboardGetPng();

tglobalhandle AllocClipboardMemory(int32_t size);  // 0 for a size below 1
void* LockGlobalMemory(tglobalhandle block);       // nil for an unknown block
void UnlockGlobalMemory(tglobalhandle block);
tglobalhandle AllocGlobalMemory(int64_t size);
void FreeGlobalMemory(tglobalhandle& block);
// Size of the block in bytes, 0 for an unknown one.
int64_t GlobalMemorySize(tglobalhandle block);

// A BMP file (as other programs offer images) from a DIB and back; the empty
// text when the input is too short or its header sizes do not fit it.
std::string DibToBmpFile(std::string_view dib);
std::string BmpFileToDib(std::string_view bmp);

// Plain text to and from the clipboard, which each call opens and closes
// itself; what every field and tool copies and pastes goes through these.
// Text other programs offer is hostile: it comes back clean UTF-8 (a byte
// that starts no character becomes U+FFFD, the text ends at its first zero
// byte) and at most clipboardtextmax bytes, cut at a character boundary.
// The log gets lengths only (the text may be private).
inline constexpr size_t clipboardtextmax = size_t{16} << 20;
// False when the clipboard could not take the text.
bool ClipboardSet(const std::string& text);
// Empty when the clipboard holds no text.
std::string ClipboardGet();
// The cleaning and the bound (exposed for tests).
std::string BoundedUtf8(std::string_view text);

// ---- A content that comes in chunks (INCR) ----
// Another program sends a large content piece by piece: each new value of
// our transfer property is the next piece, an empty one ends it. The steps
// below take what the X server gave and need no server themselves.

// One read of the transfer property as XGetWindowProperty gives it: its
// type, format (8, 16 or 32), item count, bytes left after them, items.
struct tpropertyreply {
  unsigned long type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  const unsigned char* bytes = nullptr;
};
// The most a clipboard content may bring; more is refused as hostile.
inline constexpr size_t maxclipbytes = size_t{256} << 20;
// What a reply holds: its 8-bit data, or (incr) the announcement of a
// content in chunks. False when it is cut short or not 8-bit data.
bool TakePropertyReply(const tpropertyreply& reply, unsigned long incratom, std::string& data,
                       bool& incr);
// A content being received in chunks.
struct tincrreceive {
  unsigned long incratom = 0;
  std::string all;  // the pieces so far
};
inline constexpr int32_t incrwaiting = 0, incrcomplete = 1, incrrefused = 2;
// The next piece (read: the property could be read): waiting for more,
// complete at an empty piece, or refused (a piece that cannot be read,
// another announcement, a content past maxclipbytes).
int32_t IncrReceiveStep(tincrreceive& t, bool read, const tpropertyreply& reply);

// Sets up the X side once SDL's window exists (setscreenmode calls it after
// every mode set); without X the in-process clipboard serves.
void InitClipboard();

}  // namespace tobra
