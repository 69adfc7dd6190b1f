/*
 * Carries the selection mask between an image and a ".tbs" file, and builds it from, or folds it
 * into, data of the current layer or slice. Loads bracket their work with BeginSelectionChange and
 * EndSelectionChange: the file load swaps a finished mask in between the two, while the others get
 * a mask through EnsureMask and overwrite it in place. Saving to alpha instead stores the old
 * selection for Reselect, records a layer step and then drops the mask. Pixels and mask bytes pass
 * through row-sized buffers, so no whole plane sits on the heap. The command table resolves image
 * 0 to the active image before it calls these functions.
 */
#include "commands/selection_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "helpers/pixel_layouts.h"
#include "panels/layerwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/os_files.h"
#include "platform/core/os_text.h"
#include "plugins/imageopen.h"
#include "system/commandtable.h"
#include "system/progress.h"
#include "system/tob_sys.h"
#include "toolkit/filerequester.h"
#include "toolkit/menus.h"
#include "tools/canvasclick.h"
#include "tools/selection.h"
#include "tools/selectionhelpers.h"

namespace tobra {

namespace {

// The array also holds the literal's closing NUL as a 19th byte, so users pass the length 18
// instead of sizeof.
constexpr char signature[] = "Tobra32_Selection\x1A";  // 18 bytes
// 18 signature bytes plus two 4-byte sides; the mask rows start at this offset.
constexpr int64_t headersize = 26;

// Image numbers start at 1. The range is tested first, so images[] is not indexed with a bad
// number.
bool LiveImage(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

// Lowest byte first whatever the machine's own order: 300 is 0x12C and becomes 2C 01 00 00. The
// cast to unsigned keeps sign bits out of the shift.
void PutInt(std::string& s, int32_t v) {
  for (int32_t i = 0; i < 4; ++i) s += char(uint32_t(v) >> (8 * i) & 0xFF);
}

// Inverse of PutInt. Each byte is widened to unsigned before the shift, since a top byte of 0x80
// or more would not fit a signed int. Such a value comes back negative, so the reader has to check
// for sides below 1.
int32_t GetInt(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24);
}

void Corrupt() { message("File corrupted or not Tobra selection file."); }

// The requester for a selection file: the chosen path, or "" when none.
std::string AskFile(const char* title, int32_t mode) {
  // The requester takes its filter from globals and leaves its answer in filemanagername and
  // currentdirectory. The filter menu belongs to this function and is freed as soon as the
  // requester returns, before the empty-name exit.
  filemanagerfilterindex = 1;
  NewMenu();
  AddMenuItem(FilterItem("*.tbs", "Tobra Selection"), 0);
  filemanagerfilters = CurrentMenu();
  FileManager(title, 0, mode);
  FreeMenu(filemanagerfilters);
  if (filemanagername.empty()) return "";
  std::string name = filemanagername;
  // Only a name without a dot anywhere gets the extension: "mask" becomes "mask.tbs", but
  // "mask.v2" stays as typed.
  if (name.find('.') == std::string::npos) name += ".tbs";
  std::string folder = currentdirectory;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + name;
}

// A new mask for the image when it has none, at the image's size.
bool EnsureMask(int32_t image, const char* undoname) {
  return BeginSelectionChange(image, undoname, true);
}

// The current layer's pixels over image row y (transparent outside it).
struct tlayerrow {
  // ps is the size of a pixel in bytes, tpos the offset of its transparency byte, so pixel x has
  // its transparency at x * ps + tpos.
  int32_t ps, tpos;
};

// Fails for a pixel layout that is not in the table and for an image without a current layer; r
// may already be filled in the second case, so use it only after true.
bool LayerLayout(const timage& img, tlayerrow& r) {
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  if (li < 0) return false;
  r.ps = pixellayouts[li].pixelsize, r.tpos = pixellayouts[li].transparency;
  return img.currentlayer >= 1 && img.currentlayer <= img.layercount;
}

}  // namespace

namespace {

// Appends all of data to the file; false on any failure.
bool WriteAll(int fd, const char* data, size_t size) {
  // write may take fewer bytes than asked, so the loop moves on by what was taken until nothing is
  // left.
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    // A signal that interrupts the call before any byte is written is no failure: the same bytes
    // are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n, size -= size_t(n);
  }
  return true;
}

}  // namespace

bool WriteSelectionFile(int32_t image, const std::string& path) {
  if (!ImageHasSelection(image)) return false;
  const timage& img = images[image];
  std::string head(signature, 18);
  PutInt(head, img.selwidth);
  PutInt(head, img.selheight);
  // Row by row into a file beside the target, renamed over it only when
  // whole: a failed save leaves the old file as it was. An existing file
  // keeps its mode.
  struct stat st {};
  // st holds meaningful data only when stat succeeded, so its mode is read below only under
  // exists. A target that is there but is no regular file, such as a directory, gets fd -1 and
  // ends in the error branch instead of being replaced.
  const bool exists = stat(path.c_str(), &st) == 0;
  std::string temporary;
  const int fd = exists && !S_ISREG(st.st_mode)
                     ? -1
                     : CreateTemporaryBeside(path, exists ? st.st_mode & 07777 : 0644, temporary);
  if (fd < 0 || !WriteAll(fd, head.data(), head.size())) {
    if (fd >= 0) unlink(temporary.c_str()), close(fd);
    message("Error creating file.");
    return false;
  }
  ProgressStart("Saving selection");
  std::string row(size_t(img.selwidth), '\0');
  bool written = true;
  for (int32_t r = 0; r < img.selheight && written; ++r) {
    ProgressUpdate(r + 1, img.selheight - 1);
    // The third argument is the last column, inclusive, hence selwidth - 1 for a whole row.
    MemoryRowRead(0, r, img.selwidth - 1, img.selection, row.data());
    written = WriteAll(fd, row.data(), row.size());
  }
  RefreshStatusBar();
  // The temporary file's lock is held until the rename.
  if (!written || fsync(fd) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
    // The conditions stop at the first failure, so the rename is tried only after each row is
    // written and fsync has succeeded. Whichever of them failed, the temporary file is still there
    // under its own name and is removed.
    unlink(temporary.c_str());
    close(fd);
    message("Error writing to file.");
    return false;
  }
  close(fd);
  return true;
}

bool ReadSelectionFile(int32_t image, const std::string& path) {
  if (!LiveImage(image)) return false;
  std::FILE* f = OpenRegularFile(path);
  if (f == nullptr) {
    Corrupt();
    return false;
  }
  uint8_t head[headersize];
  struct stat st {};
  // The tests run in order: a short read skips the signature comparison, and fstat runs only for a
  // matching signature. When one fails, both sides below stay 0.
  const bool headok = std::fread(head, 1, sizeof head, f) == sizeof head &&
                      std::memcmp(head, signature, 18) == 0 && fstat(fileno(f), &st) == 0;
  const int32_t w = headok ? GetInt(head + 18) : 0, h = headok ? GetInt(head + 22) : 0;
  // The sides are checked before their product is used, and the product is taken in 64 bits. A 100
  // x 50 mask needs at least 26 + 5000 = 5026 bytes; a longer file is accepted and its tail
  // ignored.
  if (!headok || w < 1 || h < 1 || w > maximageside || h > maximageside ||
      int64_t(st.st_size) < headersize + int64_t(w) * h) {
    std::fclose(f);
    Corrupt();
    return false;
  }
  // The rows go into a mask of their own first: a read that fails leaves
  // the selection as it was.
  int32_t mask = 0;
  // A failed allocation may still leave a handle behind, so it is released when it is not 0.
  if (!AllocateMemory(mask, int64_t(w) * h, w)) {
    if (mask) DeallocateMemory(mask);
    std::fclose(f);
    if (outofmemorymessagehook) outofmemorymessagehook();
    return false;
  }
  std::vector<uint8_t> row(static_cast<size_t>(w));
  ProgressStart("Loading selection");
  for (int32_t r = 0; r < h; ++r) {
    ProgressUpdate(r, h - 1);
    // The size check above does not rule out a read error or a file that shrinks meanwhile. Only
    // the private mask is discarded here, as the image has not been touched yet.
    if (std::fread(row.data(), 1, row.size(), f) != row.size()) {
      std::fclose(f);
      DeallocateMemory(mask);
      RefreshStatusBar();
      message("Error reading from file.");
      return false;
    }
    MemoryRowWrite(0, r, w - 1, mask, row.data());
  }
  std::fclose(f);
  RefreshStatusBar();
  // Begun only once all rows are in, so a bad file leaves no undo step. Until the handle is stored
  // in the image the mask belongs to this function, which frees it on refusal.
  if (!BeginSelectionChange(image, "load selection", false)) {
    DeallocateMemory(mask);
    return false;
  }
  timage& img = images[image];
  // Compared before selwidth and selheight are overwritten below. When the sizes differ the mask
  // is centred: width 40 in an image of 101 gives selx 50 - 20 = 30, and width 300 in an image of
  // 100 gives 50 - 150 = -100, so the origin may be negative.
  const bool same = ImageHasSelection(image) && img.selwidth == w && img.selheight == h;
  if (!same) img.selx = img.width / 2 - w / 2, img.sely = img.height / 2 - h / 2;
  // The old mask is released before its handle is overwritten; from the next line on the image
  // owns the new one.
  if (img.selection) DeallocateMemory(img.selection);
  img.selection = mask;
  img.hasselection = 1;
  img.selwidth = w, img.selheight = h;
  EndSelectionChange(image);
  InvalidateImage(image);
  waitwhilerender(image);
  return true;
}

void save_selection(int32_t image) {
  if (!ImageHasSelection(image)) return;
  const std::string path = AskFile("Save selection...", 0);
  if (!path.empty()) WriteSelectionFile(image, path);
}

void load_selection(int32_t image) {
  if (!LiveImage(image)) return;
  const std::string path = AskFile("Load selection...", 1);
  if (!path.empty()) ReadSelectionFile(image, path);
}

// Makes the unselected part of the current layer transparent and then drops the selection, because
// its shape now lives in the layer.
void save_selection_alpha(int32_t image) {
  if (!ImageHasSelection(image)) return;
  timage& img = images[image];
  tlayerrow lr;
  if (!LayerLayout(img, lr)) return;
  const int32_t layer = img.currentlayer;
  // Reselect brings the selection back; without memory for that copy
  // nothing is changed.
  if (!StorePreviousSelection(image)) {
    if (outofmemorymessagehook) outofmemorymessagehook();
    return;
  }
  // The undo step is saved after the Reselect copy has succeeded, so running out of memory there
  // leaves no step behind.
  SaveState(image, layer, snaparea, 0, 0, img.width - 1, img.height - 1, "save to alpha");
  ProgressStart("Saving selection to alpha channel");
  std::vector<uint8_t> sel(size_t(img.width)), px(size_t(img.width) * lr.ps);
  for (int32_t y = 0; y < img.height; ++y) {
    ProgressUpdate(y, img.height - 1);
    SelectionRowGet(image, 0, y, img.width - 1, sel.data());
    LayerTargetRowGet(image, layer, editpixels, 0, y, img.width - 1, px.data());
    for (int32_t x = 0; x < img.width; ++x) {
      uint8_t& t = px[size_t(x) * lr.ps + lr.tpos];
      // Adds the unselected share to the transparency and stops at 255. Transparency 100 with
      // selection 155 gives 100 + 100 = 200; a fully selected pixel keeps its value, and an
      // unselected one becomes 255.
      t = uint8_t(std::min(255, t + 255 - sel[size_t(x)]));
    }
    // Written as it is, not mixed by the selection.
    img.hasselection = 0;
    LayerTargetRowPut(image, layer, editpixels, 0, 0, y, img.width - 1, px.data());
    // Switched back on before the next pass reads its row of the selection.
    img.hasselection = 1;
  }
  RefreshStatusBar();
  DeallocateMemory(img.selection);
  img.hasselection = 0;
  img.selx = img.sely = 0;
  KeepEditTarget(image);
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
  if (freeselectionoutlinehook) freeselectionoutlinehook();
  InvalidateImage(image);
  waitwhilerender(image);
}

void load_selection_alpha(int32_t image) {
  if (!LiveImage(image)) return;
  timage& img = images[image];
  tlayerrow lr;
  // The layout is tested first, so an image without a usable layer starts no selection change.
  if (!LayerLayout(img, lr) || !EnsureMask(image, "load selection")) return;
  const int32_t layer = img.currentlayer;
  const tlayer& l = img.layers[layer - 1];
  ProgressStart("Loading selection from alpha channel");
  std::vector<uint8_t> sel(size_t(img.width)), px(size_t(img.width) * lr.ps);
  for (int32_t y = 0; y < img.height; ++y) {
    ProgressUpdate(y, img.height - 1);
    // The buffer still holds the previous row, so it is cleared even when the layer does not reach
    // this one.
    std::fill(sel.begin(), sel.end(), uint8_t(0));
    // Only the layer's own pixels are read: outside it nothing is selected.
    const int32_t a = std::max(0, l.x), b = std::min(img.width, l.x + l.width) - 1;
    // a and b are the layer's first and last columns inside the image: x -10 and width 30 in an
    // image of 100 give 0 to 19. A layer wholly beside the image gives a > b and is skipped. px
    // starts at column a, hence the index x - a.
    if (y >= l.y && y < l.y + l.height && a <= b) {
      LayerTargetRowGet(image, layer, editpixels, a, y, b, px.data());
      for (int32_t x = a; x <= b; ++x)
        sel[size_t(x)] = uint8_t(255 - px[size_t(x - a) * lr.ps + lr.tpos]);
    }
    // Each row is written, empty ones too, so nothing of an earlier selection survives.
    SelectionRowPut(image, 0, y, img.width - 1, sel.data());
  }
  RefreshStatusBar();
  EndSelectionChange(image);
}

void load_selection_mask(int32_t image) {
  if (!LiveImage(image)) return;
  timage& img = images[image];
  if (img.currentlayer < 1 || img.currentlayer > img.layercount ||
      !img.layers[img.currentlayer - 1].maskpresent)
    return;
  if (!EnsureMask(image, "load selection")) return;
  ProgressStart("Loading selection from layer mask");
  std::vector<uint8_t> row(size_t(img.width));
  for (int32_t y = 0; y < img.height; ++y) {
    ProgressUpdate(y, img.height - 1);
    // Mask bytes are taken over unchanged, whereas transparency has to be inverted to become a
    // selection.
    LayerMaskRowGet(image, img.currentlayer, 0, y, img.width - 1, row.data());
    SelectionRowPut(image, 0, y, img.width - 1, row.data());
  }
  RefreshStatusBar();
  EndSelectionChange(image);
}

void SelectActiveSlice(int32_t image) {
  if (!LiveImage(image)) return;
  timage& img = images[image];
  if (img.slices == nullptr || img.currentslice < 1 || img.currentslice > img.slicecount) return;
  const tslice& s = img.slices[img.currentslice - 1];
  if (!EnsureMask(image, "load selection")) return;
  // The whole image is set to 0 first, so the slice replaces the old selection instead of adding
  // to it. Corners are inclusive.
  SelectionCombineRect(image, 0, 0, img.width - 1, img.height - 1, 0, 1, 0);
  SelectionCombineRect(image, s.x1, s.y1, s.x2, s.y2, 255, 1, 0);
  EndSelectionChange(image);
}

namespace {

// The predicates below receive the command's raw argument, so they resolve 0 themselves just as
// the table's actions do.
int32_t Target(int32_t image) { return image != 0 ? image : ActiveToolImage(); }
bool Live(int32_t image) { return LiveImage(Target(image)); }
bool Selected(int32_t image) { return ImageHasSelection(Target(image)); }
// Repeats the conditions under which load_selection_mask does any work, so both need the same
// change.
bool Masked(int32_t image) {
  image = Target(image);
  if (!LiveImage(image)) return false;
  const timage& img = images[image];
  return img.currentlayer >= 1 && img.currentlayer <= img.layercount &&
         img.layers[img.currentlayer - 1].maskpresent;
}
bool SliceChosen(int32_t image) {
  image = Target(image);
  return LiveImage(image) && images[image].slices != nullptr && images[image].currentslice >= 1 &&
         images[image].currentslice <= images[image].slicecount;
}

// Each row holds the command's name, its action and the test for whether it applies.
const tcommand filecommands[] = {
    {"save_selection", [](int32_t i) { save_selection(Target(i)); }, Selected},
    {"load_selection", [](int32_t i) { load_selection(Target(i)); }, Live},
    {"save_selection_alpha", [](int32_t i) { save_selection_alpha(Target(i)); }, Selected},
    {"load_selection_alpha", [](int32_t i) { load_selection_alpha(Target(i)); }, Live},
    {"load_selection_mask", [](int32_t i) { load_selection_mask(Target(i)); }, Masked},
    {"SelectActiveSlice", [](int32_t i) { SelectActiveSlice(Target(i)); }, SliceChosen},
};

}  // namespace

void SelectionFilesInit() {
  RegisterCommands(filecommands);
  // Ctrl and a click on a layer's thumbnail or its mask's in the Layers
  // panel: the panel has made that layer current.
  loadselectionalphahook = [](int32_t image, int32_t) { load_selection_alpha(image); };
  loadselectionmaskhook = [](int32_t image, int32_t) { load_selection_mask(image); };
}

}  // namespace tobra
