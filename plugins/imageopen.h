// imageopen: files become open images. The open command offers the file
// requester with the readable formats, picks the module by the file's
// extension, offers to load numbered frame files as one animation, reads
// each file through its module into a new slot, checks what came back,
// applies the colour-profile policy and opens the document window. File >
// Open, the recent-files list, the command line, dropped files, revert and
// the thumbnail maker all come through ImageOpen.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "image/image.h"

namespace tobra {

// What each image slot was opened from and last saved to. An entry belongs
// to the image whose name it recorded: a slot reused by a new image does
// not inherit it.
struct timagefile {
  std::string folder, filename;  // the file the image was read from or last written to
  std::string savefolder;        // the folder of the last save, empty before the first
  std::string owner;             // the image's name when the entry was made
};
extern timagefile imagefiles[maximages + 1];
// The entry of an image, nil when the image has no file of its own.
const timagefile* ImageFile(int32_t image);
void SetImageFile(int32_t image, const std::string& folder, const std::string& filename);

// Thumbnail request of the thumbnail maker: read a reduced picture.
extern int32_t thumbnailrequest, thumbnailwidth, thumbnailheight;

// The frame-sequence question (1 Yes) and the frame progress (false once
// the user cancelled it); tests answer in their place.
extern int32_t (*framesequencequeryhook)(const std::string& text);
extern bool (*frameprogresshook)(int32_t done, int32_t total);
// Attaches the renderers of every loaded live effect and prepares them over
// the whole image; nil while live effects do not exist.
extern void (*initializeliveeffectshook)(int32_t image);

// The largest side an opened image may have.
inline constexpr int32_t maxopenside = 16000;

// showrequester: run the file requester first; interactive: messages,
// the frame question, recent files and the document window; drawwindow:
// draw the new window at once; forced: 1-based format index instead of
// matching the extension (0 = match). The slot used for the last file
// read, 0 when none was taken; its in-use flag tells whether it opened.
// The file is the requester's currentdirectory + "/" + filemanagername.
int32_t ImageOpen(int32_t showrequester, int32_t interactive, int32_t drawwindow, int32_t forced);
// Reads folder/name into a new slot without the requester's globals, the
// event queue or any message (the module's texts are dropped): the image
// browser's loader thread and the previews. thumbwidth above 0 asks the
// module for a reduced picture. The slot, 0 when nothing opened.
int32_t ImageOpenQuiet(const std::string& folder, const std::string& name, int32_t thumbwidth,
                       int32_t thumbheight);
// Prepares an image read without window for display: the colour-profile
// policy, the render, the document window (revert, the thumbnail maker's
// callers).
void ShowOpenedImage(int32_t image, int32_t drawwindow);
// Entry n (1-based) of the recent-files list.
void OpenRecentFile(int32_t n);
// Puts a file at the head of the recent-files list (its name and its
// folder, the two keys of an entry), removing an older entry of the same
// file.
void AddRecentFile(const std::string& name, const std::string& folder);
// The full path of entry n, "" when the entry is empty.
std::string RecentFilePath(int32_t n);

// Splits a full name into the requester's folder and file name ("/a/b.png"
// gives "/a" and "b.png"; "/b.png" gives "/" and "b.png").
void SplitFileName(std::string_view full, std::string& folder, std::string& file);
// Opens one full path interactively, keeping the requester's folder and
// file name as they were: the command line and dropped files.
int32_t OpenFileByName(const std::string& path);

// Frame files: stem + number + "." + extension, the number unpadded or
// padded with "0" to 2..8 digits.
bool CheckFileExists(const std::string& prefix, const std::string& suffix,
                     const std::string& middle);
bool FindFrameFileNumber(const std::string& prefix, const std::string& suffix, int32_t n);
// stem: folder + "/" + the picked name before its last "."; true when frame
// 0 or 1 exists, with the run of consecutive numbers found.
bool DetectFrameSequence(const std::string& stem, const std::string& extension, int32_t& first,
                         int32_t& last);
// The file name (no folder) of frame n, the widest padding that exists;
// empty when none does.
std::string BuildFrameFileName(const std::string& folder, const std::string& stem,
                               const std::string& extension, int32_t n);

// The file requester's filter item of a format: "*.jpg", a tab, "(" and
// the description.
std::string FilterItem(std::string_view extensions, std::string_view description);

}  // namespace tobra
