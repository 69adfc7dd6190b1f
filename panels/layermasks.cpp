// Layer masks: the commands of the mask menus and the panel's mask button,
// and the mask file.
#include "panels/layermasks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "helpers/colorops.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/view.h"
#include "panels/layerwindow.h"
#include "platform/core/little_endian.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "system/commandtable.h"
#include "system/progress.h"
#include "system/tob_sys.h"
#include "toolkit/filerequester.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"
#include "tools/selection.h"

namespace tobra {

// Works on the mask block of one layer, row by row through MemoryRead and MemoryWrite, and turns
// it into a mask file and back. A command that changes a mask first checks image and layer,
// records history while the old state is still there, then alters the block and ends in Finish.
// Adding and removing find their image through PanelImage, while the other commands get its id as
// an argument. Saving and loading are split in two: one half asks for the path and shows the
// message, the other handles the file and returns that message as text. LayerMasksUnitInit must
// run before the menus or the panel's mask button can reach any of it.
int32_t PanelImage();

namespace {

// Thirteen characters without a closing zero, so sizeof gives exactly the length that is written
// and compared. The offsets 13 and 17 in LoadMaskFile depend on it.
constexpr char signature[13] = {'T', 'o', 'b', 'r', 'a', '3', '2', '_', 'M', 'a', 's', 'k', 0x1A};

// Replaces the first %s only; a pattern without one comes back as translated. Two values take two
// nested calls: "(%sx%s)" becomes "(640x%s)" and then "(640x480)".
std::string Fill(std::string_view pattern, const std::string& value) {
  std::string text(TranslateMessage(pattern));
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

// Image ids and layer numbers count from 1. The range test has to stand first because the later
// ones index images[] with the id; once this holds, Layer() may be called with currentlayer.
bool Valid(int32_t image) {
  return image >= 1 && image <= maximages && images[image].inuse && images[image].layercount > 0 &&
         images[image].currentlayer >= 1 && images[image].currentlayer <= images[image].layercount;
}

// Called last, when mask and pixels have their final content, because it invalidates the image and
// then waits for the render.
void Finish(int32_t image) {
  KeepEditTarget(image);
  timage& img = images[image];
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
  InvalidateImage(image);
  waitwhilerender(image);
}

// A new mask block of the layer's size filled with one value.
bool NewMask(tlayer& l, int32_t w, int32_t h, uint8_t value) {
  // The product is widened to 64 bits before multiplying. If the allocation fails, the function
  // leaves before the two flags are set, so the layer still counts as having no mask.
  if (!AllocateMemory(l.mask, int64_t(w) * h, w)) return false;
  const std::vector<uint8_t> row(size_t(w), value);
  for (int32_t y = 0; y < h; ++y) MemoryWrite(row.data(), w, l.mask, int64_t(y) * w);
  l.maskpresent = 1;
  l.maskenabled = 1;
  return true;
}

// The mask's sides: the layer's, or the image's for a layer without pixels.
void MaskSize(const timage& img, const tlayer& l, int32_t& w, int32_t& h) {
  // The loops over a mask use this width as the row stride, so it must agree with the size the
  // block was allocated with.
  w = l.pixels != 0 ? l.width : img.width;
  h = l.pixels != 0 ? l.height : img.height;
}

// The file functions return an empty text for success, so a save or load that worked shows
// nothing.
void Report(const std::string& text) {
  if (!text.empty()) message(text);
}

// The requester's answer as a path, ".tbm" added to a name without a dot;
// empty when cancelled.
std::string AskPath(const char* title, int32_t mode) {
  // The requester is driven through globals: the filter menu, its index and the name go in, and
  // filemanagername and currentdirectory are read back afterwards. The filter menu is owned here
  // and freed after the call.
  NewMenu();
  AddMenuItem(std::string("*.tbm\t") + std::string(TranslateMessage("(Tobra32 Mask")), 0);
  filemanagerfilters = CurrentMenu();
  filemanagerfilterindex = 1;
  // Mode 1 is loading and starts with an empty name; saving leaves the name that is already there.
  if (mode == 1) filemanagername.clear();
  FileManager(std::string(TranslateMessage(title)), 0, mode);
  FreeMenu(filemanagerfilters);
  std::string name = filemanagername;
  if (name.empty()) return {};
  // A dot anywhere in the name counts: "sky" becomes "sky.tbm", while "sky.v2" stays as typed.
  if (name.find('.') == std::string::npos) name += ".tbm";
  return currentdirectory +
         (currentdirectory.empty() || currentdirectory.back() == '/' ? "" : "/") + name;
}

std::string BaseName(const std::string& path) {
  const size_t at = path.rfind('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

bool HasImage(int32_t image) { return Valid(image); }

// The third column is filled for the commands whose argument is an image id. The first three do
// not get an id and do their own check after asking PanelImage.
const tcommand maskcommands[] = {
    {"addlayermask", [](int32_t value) { addlayermask(value); }, nullptr},
    {"addlayermask_selection", [](int32_t) { addlayermask_selection(); }, nullptr},
    {"removelayermask", [](int32_t) { removelayermask(); }, nullptr},
    {"applylayermask", applylayermask, HasImage},
    {"invertlayermask", invertlayermask, HasImage},
    {"savelayermask", savelayermask, HasImage},
    {"loadlayermask", loadlayermask, HasImage},
};

}  // namespace

// The header is 13 + 4 + 4 = 21 bytes, the value of maskfileheader, so a 640 x 480 mask gives
// 307221 bytes. The length of rows is not checked here; the caller must pass width x height bytes.
std::string MaskFileBytes(int32_t width, int32_t height, std::string_view rows) {
  std::string out(signature, sizeof signature);
  char sides[8];
  StoreLE32(sides, uint32_t(width));
  StoreLE32(sides + 4, uint32_t(height));
  out.append(sides, 8);
  out.append(rows);
  return out;
}

void addlayermask(int32_t value) {
  const int32_t image = PanelImage();
  if (!Valid(image)) return;
  timage& img = images[image];
  tlayer& l = Layer(img, img.currentlayer);
  if (l.maskpresent) return;
  int32_t w = 0, h = 0;
  MaskSize(img, l, w, h);
  SaveStateSimple(image, img.currentlayer, snapmaskadded, "add mask");
  debuglog("LayerMask " + IntToText(w) + "x" + IntToText(h));
  // Clamped before the cast, which would otherwise wrap: 300 becomes 255 here instead of 44.
  if (!NewMask(l, w, h, uint8_t(std::clamp(value, 0, 255)))) return;
  SetEditTarget(image, editmask);
  Finish(image);
}

void addlayermask_selection() {
  const int32_t image = PanelImage();
  if (!Valid(image)) return;
  timage& img = images[image];
  if (!img.hasselection || img.selection == 0) return;
  const int32_t li = img.currentlayer;
  tlayer& l = Layer(img, li);
  // The selection is recorded before anything else, since it is freed at the end of this command.
  SaveStateSimple(image, 0, snapselection, "deselect");
  StorePreviousSelection(image);
  int32_t w = 0, h = 0;
  MaskSize(img, l, w, h);
  if (l.maskpresent) {
    // The whole mask as it is: the layer's own record keeps it exactly,
    // wherever the layer lies.
    SaveStateSimple(image, li, snaplayer, "add mask");
  } else {
    SaveStateSimple(image, li, snapmaskadded, "add mask");
    if (!NewMask(l, w, h, 0)) return;
  }
  // Belongs on the newer of the two records made for this command, so it has to come after both
  // saves.
  if (thistorysnap* snap = NewestSnapshot(image)) snap->group = 2;
  SetEditTarget(image, editmask);
  // The mask takes the selection byte of the image pixel under each of its
  // pixels (nothing selected outside the image), whatever the pixel layout.
  const int32_t ox = l.pixels != 0 ? l.x : 0, oy = l.pixels != 0 ? l.y : 0;
  std::vector<uint8_t> sel(static_cast<size_t>(img.width)), row(static_cast<size_t>(w));
  for (int32_t my = 0; my < h; ++my) {
    const int32_t y = my + oy;
    // Cleared for every row, because pixels outside the image are skipped below and would
    // otherwise keep the values of the row before.
    std::fill(row.begin(), row.end(), 0);
    if (y >= 0 && y < img.height) {
      SelectionRowGet(image, 0, y, img.width - 1, sel.data());
      for (int32_t mx = 0; mx < w; ++mx) {
        // With the layer at x = -3, mask pixel 5 takes image column 2, and mask pixels 0 to 2 fall
        // outside and stay 0.
        const int32_t x = mx + ox;
        if (x >= 0 && x < img.width) row[size_t(mx)] = sel[size_t(x)];
      }
    }
    MemoryWrite(row.data(), w, l.mask, int64_t(my) * w);
  }
  // Freed only now, after the last row has been read from it. The flag is cleared with it, as the
  // test at the top wants both.
  DeallocateMemory(img.selection);
  img.hasselection = 0;
  Finish(image);
}

void removelayermask() {
  const int32_t image = PanelImage();
  if (!Valid(image)) return;
  timage& img = images[image];
  tlayer& l = Layer(img, img.currentlayer);
  if (!l.maskpresent) return;
  const std::string name = std::string("\x07") + l.name + "\x06";
  // Any answer but 1 leaves here, before history or mask has been touched.
  if (QueryYesNo(Fill("Are you sure you want to delete mask from layer \"%s\" ?", name)) != 1)
    return;
  SaveStateSimple(image, img.currentlayer, snapmaskdeleted, "remove mask");
  DeallocateMemory(l.mask);
  l.maskpresent = 0;
  // The mask is gone, so editing goes back to the layer's pixels.
  SetEditTarget(image, editpixels);
  Finish(image);
}

void applylayermask(int32_t image) {
  if (!Valid(image)) return;
  timage& img = images[image];
  const int32_t li = img.currentlayer;
  tlayer& l = Layer(img, li);
  if (!l.maskpresent || l.pixels == 0) return;
  SetEditTarget(image, editpixels);
  // Both the mask and the pixels change, so each gets its own record, taken before the first row
  // is written.
  SaveStateSimple(image, li, snapmaskdeleted, "delete mask");
  SaveStateSimple(image, li, snaplayer, "apply mask");
  if (thistorysnap* snap = NewestSnapshot(image)) snap->group = 2;
  ProgressStart(std::string(TranslateMessage("Applying mask")));
  // The transparency is one byte at its layout's offset in every layout.
  const int32_t ps = img.pixelsize, w = l.width;
  const int32_t at = PixelAlphaOffset(img.channelsize, img.colormode);
  const int64_t rowbytes = int64_t(w) * ps;
  std::vector<uint8_t> px(static_cast<size_t>(rowbytes)), mask(static_cast<size_t>(w));
  for (int32_t y = 0; y < l.height; ++y) {
    ProgressUpdate(y, l.height);
    MemoryRead(l.pixels, y * rowbytes, px.data(), rowbytes);
    MemoryRead(l.mask, int64_t(y) * w, mask.data(), w);
    for (int32_t x = 0; x < w; ++x) {
      uint8_t& t = px[size_t(int64_t(x) * ps + at)];
      // The byte holds transparency, so what the mask hides is added to it. With 40 stored, a mask
      // of 155 gives 40 + 255 - 155 = 140, a mask of 255 leaves 40, and a mask of 0 gives 295, cut
      // to 255. The sum is an int, so it cannot wrap before the cut.
      t = uint8_t(std::min(255, t + 255 - mask[size_t(x)]));
    }
    MemoryWrite(px.data(), rowbytes, l.pixels, y * rowbytes);
  }
  RefreshStatusBar();
  // The mask's effect is now in the pixels; keeping the mask as well would hide them a second
  // time.
  DeallocateMemory(l.mask);
  l.maskpresent = 0;
  Finish(image);
}

void invertlayermask(int32_t image) {
  if (!Valid(image)) return;
  timage& img = images[image];
  const int32_t li = img.currentlayer;
  tlayer& l = Layer(img, li);
  if (!l.maskpresent) return;
  int32_t w = 0, h = 0;
  MaskSize(img, l, w, h);
  // The layer's own record covers its mask wherever the layer lies (an
  // area at the image origin would miss an offset layer's mask).
  SaveStateSimple(image, li, snaplayer, "invert");
  ProgressStart(std::string(TranslateMessage("Inverting mask")));
  std::vector<uint8_t> row(static_cast<size_t>(w));
  for (int32_t y = 0; y < h; ++y) {
    ProgressUpdate(y, h);
    MemoryRead(l.mask, int64_t(y) * w, row.data(), w);
    // Maps 200 to 55 and 55 back to 200, so inverting twice restores the mask exactly.
    for (uint8_t& m : row) m = uint8_t(255 - m);
    MemoryWrite(row.data(), w, l.mask, int64_t(y) * w);
  }
  RefreshStatusBar();
  Finish(image);
}

// Checks neither the ids nor maskpresent; savelayermask does that before calling.
std::string SaveMaskFile(int32_t image, int32_t layer, const std::string& path) {
  const timage& img = images[image];
  const tlayer& l = Layer(images[image], layer);
  int32_t w = 0, h = 0;
  MaskSize(img, l, w, h);
  std::string rows(size_t(int64_t(w) * h), '\0');
  ProgressStart(Fill("Saving mask (%s)", BaseName(path)));
  for (int32_t y = 0; y < h; ++y) {
    ProgressUpdate(y, h);
    MemoryRead(l.mask, int64_t(y) * w, rows.data() + int64_t(y) * w, w);
  }
  RefreshStatusBar();
  // A temporary beside the target, renamed over it only when every byte
  // and the close succeeded: a failed save leaves the old file as it was.
  if (!WriteFileReplacing(path, MaskFileBytes(w, h, rows)))
    return std::string(TranslateMessage("Error writing to file."));
  return {};
}

std::string LoadMaskFile(int32_t image, int32_t layer, const std::string& path) {
  timage& img = images[image];
  tlayer& l = Layer(img, layer);
  const std::string corrupt = Fill("File corrupt or not %s mask file.", "Tobra");
  std::FILE* f = OpenRegularFile(path);
  if (f == nullptr) return corrupt;
  char header[maskfileheader];
  const bool read = std::fread(header, 1, sizeof header, f) == sizeof header;
  // Stays -1 unless both the seek and the position query succeed, so a failure cannot match the
  // expected length further down.
  int64_t size = -1;
  if (read && std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (!read || std::memcmp(header, signature, sizeof signature) != 0) {
    std::fclose(f);
    return corrupt;
  }
  // Read as signed, so a side with its top bit set comes out negative and is refused by the range
  // test.
  const int32_t fw = LoadLE32Signed(header + 13), fh = LoadLE32Signed(header + 17);
  int32_t w = 0, h = 0;
  MaskSize(img, l, w, h);
  if (fw != w || fh != h || fw < 1 || fh < 1 || fw > maximageside || fh > maximageside) {
    std::fclose(f);
    return Fill(Fill("Mask has different resolution than current layer. (%sx%s)", IntToText(fw)),
                IntToText(fh));
  }
  // Every row must be there before the mask changes: a short file leaves
  // the mask as it was.
  if (size != maskfileheader + int64_t(w) * h || std::fseek(f, maskfileheader, SEEK_SET) != 0) {
    std::fclose(f);
    return std::string(TranslateMessage("Error reading from file."));
  }
  // The whole file content is held here first, so a read error still returns with mask and history
  // untouched.
  std::vector<uint8_t> rows(size_t(int64_t(w) * h));
  const bool all = std::fread(rows.data(), 1, rows.size(), f) == rows.size();
  std::fclose(f);
  if (!all) return std::string(TranslateMessage("Error reading from file."));
  if (l.maskpresent) {
    SaveStateSimple(image, layer, snaplayer, "load mask");
  } else {
    SaveStateSimple(image, layer, snapmaskadded, "load mask");
    // The fill value does not matter, since the loop below overwrites every row.
    if (!NewMask(l, w, h, 0)) return {};
  }
  SetEditTarget(image, editmask);
  ProgressStart(Fill("Loading mask (%s)", BaseName(path)));
  for (int32_t y = 0; y < h; ++y) {
    ProgressUpdate(y, h);
    MemoryWrite(rows.data() + int64_t(y) * w, w, l.mask, int64_t(y) * w);
  }
  RefreshStatusBar();
  Finish(image);
  return {};
}

void savelayermask(int32_t image) {
  if (!Valid(image) || !Layer(images[image], images[image].currentlayer).maskpresent) return;
  const std::string path = AskPath("Save mask...", 0);
  if (path.empty()) return;
  Report(SaveMaskFile(image, images[image].currentlayer, path));
}

void loadlayermask(int32_t image) {
  // A layer without a mask is accepted, because LoadMaskFile creates one; images with an animation
  // are refused.
  if (!Valid(image) || images[image].animation) return;
  const std::string path = AskPath("Load mask...", 1);
  if (path.empty()) return;
  Report(LoadMaskFile(image, images[image].currentlayer, path));
}

void LayerMasksUnitInit() {
  RegisterCommands(maskcommands);
  // The panel calls these two through pointers and keeps its menu entries disabled while they are
  // null.
  addlayermaskhook = addlayermask;
  addlayermaskselectionhook = addlayermask_selection;
}

}  // namespace tobra
