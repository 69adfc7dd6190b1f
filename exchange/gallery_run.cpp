/*
 * Runs a whole gallery export: it lists the source folders, makes the gallery folders, turns
 * readable images into JPEGs and thumbnails, and has the pages written from the thumbnails found
 * on disk. apply_photo_gallery sets the order, and the stages share galleryrun, the gallery
 * settings and the folders themselves. A batch puts each listed folder into a gallery below the
 * destination, addressed by a 1-based number, with 0 standing for the destination itself. Escape
 * or a refused confirmation sets galleryrun.aborted, which later stages test. Opening and saving
 * go through the shell's global folder and file name, which are put back after each use.
 */
#include "exchange/gallery_run.h"

#include <SDL/SDL_keysym.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>

#include "adjust/colormode.h"
#include "exchange/gallery_dialogs.h"
#include "exchange/gallery_pages.h"
#include "exchange/gallery_settings.h"
#include "helpers/pixel_layouts.h"
#include "image/compositor.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/render.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_shell.h"
#include "plugins/imageopen.h"
#include "plugins/imagesave.h"
#include "plugins/moduleoptions.h"
#include "plugins/registry.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "toolkit/batchlog.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/filerequester.h"
#include "toolkit/queries.h"

namespace tobra {

// State of the current run. apply_photo_gallery replaces it as a whole at the start, so counts,
// folders and given names do not carry over.
tgalleryrun galleryrun;
// The comment last accepted in addcomment, which empties it each time before asking.
std::string gallerycomment;

namespace {

// The interface font's codes inside a log line.
const std::string bold = "\x07", normal = "\x06";
// The length is given because the code holds zero bytes: without it the string would end after the
// first two bytes.
const std::string red = std::string("\x03\xff\x00\x00", 4);
// The position travels as a single byte, so it cannot go past 255.
std::string Tab(int32_t n) { return std::string("\x09") + char(n); }

// Replaces the first %s it finds, so a text with two takes two nested calls. The inner call fills
// the first place, and its value must not hold %s itself.
std::string Fill(std::string text, const std::string& value) {
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

// A folder or file name exactly as the log shows it: its own bytes 3, 6, 7
// and 9 would be taken for the font's codes.
std::string Shown(const std::string& text) { return EscapeControlBytes(text); }

// Paths are joined with "/" later, so one closing slash goes: "/a/" gives "/a". The root "/"
// stays, since nothing would remain of it.
std::string Trimmed(std::string path) {
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// stat follows links, so a link to a folder counts as a folder here, unlike in ScanGalleryFolders.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The last component of a batch folder as the name of its gallery below
// the destination: never a way out of it.
std::string GalleryNameOf(const std::string& folder) {
  const std::string name = PathFileName(Trimmed(folder));
  // "/photos/2007/" gives "2007"; the root has no last component and becomes "Gallery".
  if (name.empty() || name == "." || name == "..") return "Gallery";
  return name;
}

// What the recent-files list held: the gallery's saves are not the user's.
struct trecentkeep {
  std::string files[recentfilecount], paths[recentfilecount];
  // Take goes before a save and Give after it; Give writes back every slot, whatever the save has
  // changed.
  void Take() {
    for (int32_t i = 0; i < recentfilecount; ++i)
      files[i] = recentfiles[i], paths[i] = recentpaths[i];
  }
  void Give() {
    for (int32_t i = 0; i < recentfilecount; ++i)
      recentfiles[i] = files[i], recentpaths[i] = paths[i];
  }
};

// Saves the image as folder/name through its format module, without the
// options dialog and with the gallery's JPEG quality and encoding; true
// when the file can be read back.
bool SaveGalleryImage(int32_t image, const std::string& folder, const std::string& name) {
  // image_save_nrm is told its target through the shell's globals, so folder, name and unattended
  // state are kept here and put back below. A return in between would leave the shell pointing
  // into the gallery.
  const std::string keepfolder = currentdirectory, keepname = filemanagername;
  const int32_t keepunattended = unattendedsave;
  trecentkeep recent;
  recent.Take();
  currentdirectory = folder;
  filemanagername = name;
  unattendedsave = 1;
  // These answers stand in for the options dialog and are cleared after the save, so that they do
  // not reach a later one. Encoding 2 asks for a progressive file.
  unattendedoptions = {{"JPEG Quality:", gallery.ThumbQuality},
                       {"Progressive JPEG", gallery.Encoding == 2 ? 1 : 0}};
  QuietMessages = 1;
  image_save_nrm(image, 0, 1);
  QuietMessages = 0;
  unattendedoptions.clear();
  unattendedsave = keepunattended;
  recent.Give();
  currentdirectory = keepfolder;
  filemanagername = keepname;
  return FileExists(folder + "/" + name);
}

// The output name the gallery folder has not given yet in this run.
std::string DistinctName(const std::string& galleryfolder, const std::string& name) {
  auto at = std::find_if(galleryrun.names.begin(), galleryrun.names.end(),
                         [&](const auto& e) { return e.first == galleryfolder; });
  if (at == galleryrun.names.end()) {
    galleryrun.names.push_back({galleryfolder, {}});
    // push_back may move the entries, so the iterator is taken anew.
    at = galleryrun.names.end() - 1;
  }
  std::set<std::string>& used = at->second;
  std::string chosen = name;
  const size_t dot = name.rfind('.');
  const std::string stem = name.substr(0, dot), extension = name.substr(dot);
  // Images from several source folders can land in one gallery: a second "a.jpg" becomes
  // "a-2.jpg", a third "a-3.jpg". Files left by earlier runs are not considered.
  for (int32_t n = 2; used.count(chosen); ++n) chosen = stem + "-" + std::to_string(n) + extension;
  used.insert(chosen);
  return chosen;
}

// Judges by the extension alone, without regard to case; a damaged file passes here and shows
// itself when ImageOpen fails.
bool KnownFormat(const std::string& name) {
  const size_t dot = name.rfind('.');
  const std::string extension =
      UpperCaseStr(dot == std::string::npos ? name : name.substr(dot + 1));
  for (int32_t i = 1; i <= filtercount; ++i) {
    const tfilter* f = filters[i];
    if (!f || !(f->flags & fmtread) || f->acquire) continue;
    for (const std::string& e : SplitExtensions(f->extensions))
      if (UpperCaseStr(e) == extension) return true;
  }
  return false;
}

bool EscapePressed() {
  ProcessPendingMessages();
  // ReadKey is reached only when a key is waiting, and a key other than Escape gives false, so the
  // run goes on.
  return KeyPending() && ReadKey() == SDLK_ESCAPE;
}

// Copies the texture or a button image into a gallery folder; the setting
// becomes the bare name once copied. False when it could not be.
bool CopyPageFile(tshortstring& setting, const std::vector<std::string>& targets) {
  const std::string source = ShortString(setting);
  const std::string name = PathFileName(source);
  if (name.empty() || name == "." || name == "..") return false;
  bool ok = true;
  for (const std::string& folder : targets) {
    const std::string target = folder + "/" + name;
    // The copy stands first in the condition, so the remaining folders are still served after a
    // failure. A file already at the target path is not copied onto itself.
    if (target != source) ok = CopyGalleryFile(source, target) && ok;
  }
  if (ok) SetShortString(setting, name);
  return ok;
}

// The gallery JPEGs are 8-bit RGB: other modes and depths are converted in
// the source's own slot, which no one else sees.
bool MakeRgb8(int32_t image) {
  timage& img = images[image];
  if (img.colormode == colormodergb && img.channelsize == 1) return true;
  ConvertImageMode(image, colormodergb, 1);
  // The outcome is judged by the slot itself, read again after the conversion.
  return images[image].colormode == colormodergb && images[image].channelsize == 1;
}

void ImageLine(const std::string& name, const std::string& tail, bool failed) {
  // Takes the place of the plain "Image" line that process_images has added, so no other line may
  // be added between the two.
  BatchLogSetLine((failed ? red : std::string()) + "Image " + Shown(name) + tail);
}

// The draw and close callbacks of the comment dialog have no parameter for the thumbnail or the
// window, so they read them here. A commentimage of 0 stops the drawing.
int32_t commentimage = 0, commentwindow = 0;

void DrawCommentThumbnail(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (commentimage < 1 || commentimage > maximages || !images[commentimage].inuse) return;
  const timage& img = images[commentimage];
  const int32_t w = img.width, h = img.height;
  // Centres the picture in the area: 180 columns from x = 0 and a width of 100 put it at 0 + 90 -
  // 50 = 40.
  const int32_t left = x1 + (x2 - x1 + 1) / 2 - w / 2, top = y1 + (y2 - y1 + 1) / 2 - h / 2;
  std::vector<uint8_t> row(size_t(w) * 4);
  for (int32_t y = 0; y < h; ++y) {
    // The offset counts bytes, four to a pixel, and is worked out in 64 bits because a large
    // picture can pass the 32-bit range.
    ImageMergedRead(commentimage, int64_t(y) * w * 4, row.data(), int64_t(row.size()));
    for (int32_t x = 0; x < w; ++x)
      putpixel(left + x, top + y,
               rgbtocolor(row[size_t(x) * 4], row[size_t(x) * 4 + 1], row[size_t(x) * 4 + 2]));
  }
  // The frame lies one pixel outside the picture, dark above and left, light below and right,
  // which makes the picture look sunken.
  DarkenHLine(left - 1, left + w, top - 1, desktopshade2);
  DarkenVLine(left - 1, top - 1, top + h, desktopshade2);
  LightenHLine(left - 1, left + w, top + h, desktopshade2);
  LightenVLine(left + w, top - 1, top + h, desktopshade2);
}

// The edit field is given this variable's address and the text is read after the window has
// closed, so it must outlive the window.
tshortstring commentfield;

}  // namespace

// "/a/b.jpg" gives "b.jpg"; a path that ends in a slash gives an empty name, which callers have to
// test for.
std::string PathFileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string GalleryOutputName(const std::string& source) {
  // The comparison is by bytes: "a.jpg" stays, while "A.JPG" and "a.png" get a new ending and
  // become "A.jpg" and "a.jpg".
  if (source.size() >= 3 && source.compare(source.size() - 3, 3, "jpg") == 0) return source;
  const size_t dot = source.rfind('.');
  return (dot == std::string::npos ? source : source.substr(0, dot)) + ".jpg";
}

std::string GalleryFolderOf(int32_t k) {
  const std::string destination = Trimmed(ShortString(gallery.Destination));
  // Outside 1 to the batch size the answer is the destination itself, which is how a single
  // gallery with k = 0 is served. Two batch folders with the same last component share one
  // gallery.
  if (k < 1 || k > int32_t(gallerybatch.size())) return destination;
  return destination + "/" + GalleryNameOf(gallerybatch[size_t(k) - 1]);
}

bool CopyGalleryFile(const std::string& source, const std::string& target) {
  std::FILE* in = OpenRegularFile(source);
  if (!in) return false;
  std::string data;
  char block[32768];
  bool ok = true;
  // The whole file is gathered in memory first, so a read error leaves the target untouched.
  for (size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) data.append(block, n);
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  return ok && WriteFileReplacing(target, data);
}

std::string GalleryTitleOf(const std::string& folder) {
  const std::string title = ShortString(gallery.Title);
  if (!gallery.UseNameFile) return title;
  // The name file lies in the folder itself: only its plain name counts.
  const std::string name = PathFileName(ShortString(gallery.NameFile));
  if (name.empty() || name == "." || name == "..") return title;
  std::FILE* f = OpenRegularFile(folder + "/" + name);
  if (!f) return title;
  char line[256] = {};
  // An empty file leaves the title setting in place, but a file whose first line is blank gives an
  // empty title.
  std::string text = title;
  if (std::fgets(line, sizeof line, f)) {
    text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  }
  std::fclose(f);
  return text;
}

void ScanGalleryFolders(const std::string& path) {
  tfindrec rec;
  // Subfolders are gathered here and entered after FindEnd, because findresult is shared: a search
  // started inside the loop would overwrite the result that the loop tests.
  std::vector<std::string> below;
  for (FindFirstEntry(path + "/*.*", findeverything, rec); findresult == 0; FindNextEntry(rec)) {
    if (rec.name == "." || rec.name == "..") continue;
    const std::string full = path + "/" + rec.name;
    struct stat st {};
    // A link to a folder is not entered: it could lead back up (a loop).
    if (::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) below.push_back(full);
    else if (!(rec.kind & kindfolder)) ++galleryrun.files;
  }
  FindEnd(rec);
  for (const std::string& full : below) {
    // The limit counts the folders of the whole run, not of one level, so once it is reached each
    // level of the recursion returns in turn.
    if (int32_t(galleryrun.folders.size()) >= galleryfoldermax) return;
    galleryrun.folders.push_back(full);
    BatchLogSetLine(bold + Shown(full) + normal);
    ScanGalleryFolders(full);
  }
}

// Gives the reduction f, the thumbnail size tw by th, and k, the number of source pixels a box
// spans beyond its first. With f = 4 a picture of 1600 by 1200 gives 400 by 300 and k = 3, so each
// thumbnail pixel averages 4 by 4.
void GalleryThumbnailSize(int32_t w, int32_t h, float& f, int32_t& tw, int32_t& th, int32_t& k) {
  const int32_t boxw = std::max(1, gallery.ScreenWidth), boxh = std::max(1, gallery.ScreenHeight);
  // The longer side decides, the height for a square picture, and one f serves both directions so
  // that the proportions are kept.
  f = w > h ? float(w) / float(boxw) : float(h) / float(boxh);
  f = f / 100.0f * float(std::clamp(gallery.ThumbSize, 1, 100));
  // A small picture is not enlarged: with f held at 1 it keeps its size and each box is a single
  // pixel.
  if (f < 1.0f) f = 1.0f;
  // Halves go to the even neighbour, as the default rounding mode does.
  tw = std::max(1, int32_t(std::nearbyint(double(w) / double(f))));
  th = std::max(1, int32_t(std::nearbyint(double(h) / double(f))));
  k = std::max(0, int32_t(std::nearbyint(double(f))) - 1);
}

void GalleryMergedPixel(int32_t image, int32_t x, int32_t y, uint8_t out[4]) {
  const timage& img = images[image];
  // Coordinates beyond an edge read the nearest pixel on it. The image must have at least one
  // pixel, or the upper limit would fall below the lower.
  x = std::clamp(x, 0, img.width - 1);
  y = std::clamp(y, 0, img.height - 1);
  ImageMergedRead(image, (int64_t(y) * img.width + x) * 4, out, 4);
}

// Averages a box of merged source pixels for each thumbnail pixel and blends transparent parts
// with the page's background colour. Returns a new image, which the caller has to destroy, or 0 if
// the image or its layer could not be made.
int32_t MakeGalleryThumbnail(int32_t image) {
  const timage& src = images[image];
  const int32_t w = src.width, h = src.height;
  float f = 1;
  int32_t tw = 0, th = 0, k = 0;
  GalleryThumbnailSize(w, h, f, tw, th, k);
  const int32_t thumb = CreateImage(tw, th, src.name, src.resolutionx, 0, colormodergb);
  if (thumb == 0) return 0;
  if (CreateLayer(thumb, tw, th, 255, 255, 255, 255) == 0) {
    DestroyImage(thumb);
    return 0;
  }
  images[thumb].currentlayer = 1;
  // Column starts and ends of the boxes, the same for every row.
  std::vector<int32_t> x0(static_cast<size_t>(tw)), x1(static_cast<size_t>(tw));
  for (int32_t x = 0; x < tw; ++x) {
    // With f = 2.5 and k = 1 the boxes start at 0, 2, 5 and 8, halves going to even, and are two
    // columns wide, so columns 4 and 7 enter none of them.
    x0[size_t(x)] = std::clamp(int32_t(std::nearbyint(double(x) * double(f))), 0, w - 1);
    x1[size_t(x)] = std::min(x0[size_t(x)] + k, w - 1);
  }
  std::vector<uint8_t> row(size_t(w) * 4), out(size_t(tw) * 4);
  // 32 bits hold the sum of 16843009 values of 255, so a box may cover that many pixels before a
  // total wraps.
  std::vector<uint32_t> sums(size_t(w) * 4);
  for (int32_t y = 0; y < th; ++y) {
    const int32_t y0 = std::clamp(int32_t(std::nearbyint(double(y) * double(f))), 0, h - 1);
    const int32_t y1 = std::min(y0 + k, h - 1);
    // Whole rows summed column by column first: each box is then a run of
    // column sums.
    std::fill(sums.begin(), sums.end(), 0u);
    for (int32_t sy = y0; sy <= y1; ++sy) {
      ImageMergedRead(image, int64_t(sy) * w * 4, row.data(), int64_t(row.size()));
      for (size_t i = 0; i < row.size(); ++i) sums[i] += row[i];
    }
    const uint32_t rowsin = uint32_t(y1 - y0 + 1);
    for (int32_t x = 0; x < tw; ++x) {
      uint32_t total[4] = {0, 0, 0, 0};
      for (int32_t sx = x0[size_t(x)]; sx <= x1[size_t(x)]; ++sx)
        for (int32_t c = 0; c < 4; ++c) total[c] += sums[size_t(sx) * 4 + size_t(c)];
      // Boxes at the right and bottom edge may be cut short, so the divisor is the number of
      // pixels really summed.
      const uint32_t n = rowsin * uint32_t(x1[size_t(x)] - x0[size_t(x)] + 1);
      uint8_t* p = out.data() + size_t(x) * 4;
      for (int32_t c = 0; c < 4; ++c) p[c] = uint8_t(total[c] / n);
      // The fourth byte counts as transparency: 0 leaves the colour, 255 gives the background
      // alone. A value of 100 over a background of 200 with 51 becomes 100 + 51 * 100 / 255 = 120.
      if (const int32_t t = p[3]; t != 0)
        for (int32_t c = 0; c < 3; ++c)
          p[c] = uint8_t(std::clamp(
              p[c] + int32_t(std::nearbyint(double(t) * double(gallery.Back[c] - p[c]) / 255.0)), 0,
              255));
    }
    LayerTargetRowPut(thumb, 1, editpixels, 0, 0, y, tw - 1, out.data());
  }
  // The merged picture is rebuilt once, after the last row; the comment dialog draws the thumbnail
  // from it.
  InvalidateImage(thumb);
  CompositeImage(thumb);
  return thumb;
}

// Shows the thumbnail and asks for a comment while the run waits. An accepted text is left in
// gallerycomment and in a file beside the thumbnail, from which CollectGalleryThumbnails takes it
// when the pages are written.
void addcomment(int32_t image, const std::string& thumbtarget) {
  // The run keeps the cursor locked, but the dialog needs it free, so lock and shape are noted
  // here and set again once the window has gone.
  const bool locked = cursorlock.load() > 0;
  const int32_t shape = cursorid;
  while (cursorlock.load() > 0) UnlockMouseCursor();
  SetMouseCursor(1);
  commentimage = image;
  gallerycomment.clear();
  SetShortString(commentfield, "");
  const timage& img = images[image];
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // The width is at least 180 however narrow the thumbnail, as the two buttons reach 143 pixels in
  // from the right edge.
  PlaceNewWindow(std::max(180, img.width + 10), img.height + 74, x1, y1, x2, y2);
  int32_t window =
      OpenWindow(x1, y1, x2, y2, Fill("Comment \"%s\"", std::string(img.name)), wfclose | wfgrip);
  // Stays false when the window could not be opened, which then counts as Cancel.
  bool accepted = false;
  if (window != 0) {
    // Controls are numbered in the order they are added: OK is 1, Cancel 2 and the edit field 5.
    // The answers and focus settings below rest on these numbers, so a control put in between
    // shifts them.
    BeginControls();
    AddButton(-143, -21, -83, -4, "OK", 0);
    AddButton(-78, -21, -18, -4, "Cancel", 0);
    AddSeparator(0, -1, -26);
    AddDrawArea(0, 4, -1, -51, DrawCommentThumbnail);
    AddEditField(1, -46, -2, -29, &commentfield, editshortstring);
    EndControls(window);
    commentwindow = window;
    windows[window].closeproc = [] { CloseWindow(commentwindow); };
    windows[window].focusfield = 5;  // the comment field, edited at once
    windows[window].focusbutton = 1;
    ActivateWindow(window);
    DrawWindow(window);
    ClickFocusedField(window);
    // Return (also the keypad's) presses OK, Escape acts as Cancel.
    const int32_t answer = RunModalLoop(
        window,
        [](int32_t clicked, int32_t& answer, void*) {
          // False keeps the loop running, so a click on another control does not end the dialog.
          if (clicked != 1 && clicked != 2) return false;
          answer = clicked;
          return true;
        },
        nullptr, nullptr);
    accepted = answer == 1;
    // The window's own close procedure may have closed it already.
    if (windows[window].inuse) CloseWindow(window);
  }
  if (accepted) {
    gallerycomment = ShortString(commentfield);
  } else {
    // Cancel and Esc: no comment, and no further window in this run.
    gallery.Comments = 0;
  }
  // The caller destroys the thumbnail soon after, so a later redraw must find no image here.
  commentimage = 0;
  if (locked) {
    SetMouseCursor(shape);
    LockMouseCursor();
  }
  // The reader takes a single line, so line breaks inside the text become blanks.
  std::string comment = gallerycomment;
  for (char& c : comment)
    if (c == '\r' || c == '\n') c = ' ';
  if (comment.empty() || thumbtarget.size() < 3) return;
  // Beside the thumbnail, inside Thumbs/, and nowhere else.
  const std::string file = thumbtarget.substr(0, thumbtarget.size() - 3) + "cmt";
  // 255 bytes are what the reader's buffer takes. A failed write is logged and costs the comment,
  // not the image.
  if (!WriteFileReplacing(file, comment.substr(0, 255) + "\r\n"))
    debuglog("The comment file could not be written: " + file);
}

// Puts the images of one folder, without its subfolders, into gallery k. A file that fails is
// logged and the loop goes on; Escape is looked for before each file.
void process_images(const std::string& folder, int32_t k) {
  const std::string g = GalleryFolderOf(k);
  tfindrec rec;
  // The listing is finished before the first image is opened, so files that the run itself writes
  // into this folder are not taken as sources.
  std::vector<std::string> names;
  for (FindFirstEntry(folder + "/*.*", findfiles, rec); findresult == 0; FindNextEntry(rec))
    names.push_back(rec.name);
  FindEnd(rec);
  for (const std::string& name : names) {
    if (galleryrun.aborted) break;
    if (EscapePressed()) {
      galleryrun.aborted = true;
      break;
    }
    const std::string source = folder + "/" + name;
    // Anything but a regular file is passed over without a log line or a count; a link to a
    // regular file is followed.
    if (!IsRegularFile(source)) continue;
    if (!KnownFormat(name)) {
      ++galleryrun.unknown;
      BatchLogAdd(red + "Image " + Shown(name) + Tab(180) + bold + "Unknown format" + normal);
      continue;
    }
    BatchLogAdd("Image " + Shown(name));
    // The name is given out before the image is opened, so an image that fails still uses it up.
    const std::string output = DistinctName(g, GalleryOutputName(name));
    bool failed = false;
    // A "jpg" file keeps its own bytes unless Recompress is set, which spares it another lossy
    // compression. It is still opened for its thumbnail. "A.JPG" does not match and is saved anew.
    const bool copied =
        name.size() >= 3 && name.compare(name.size() - 3, 3, "jpg") == 0 && !gallery.Recompress;
    // ImageOpen is told its file through the same globals as the save, and they are put back
    // before the result is looked at, so the early exit below leaves them in order.
    const std::string keepfolder = currentdirectory, keepname = filemanagername;
    currentdirectory = folder;
    filemanagername = name;
    QuietMessages = 1;
    const int32_t slot = ImageOpen(0, 0, 0, 0);
    QuietMessages = 0;
    currentdirectory = keepfolder;
    filemanagername = keepname;
    if (slot == 0 || !images[slot].inuse) {
      ++galleryrun.errors;
      ImageLine(name, Tab(185) + bold + "Failed to open" + normal, true);
      continue;
    }
    // Copied as it is only once it opens: a broken file has no page to be on.
    if (copied && !CopyGalleryFile(source, g + "/Images/" + output)) {
      ++galleryrun.errors;
      ImageLine(name, Tab(185) + bold + "Failed to copy" + normal, false);
    }
    images[slot].hasselection = 0;
    if (!MakeRgb8(slot)) failed = true;
    // MakeGalleryThumbnail reads the merged picture, so this is rebuilt after the conversion and
    // before the thumbnail is made.
    InvalidateImage(slot);
    CompositeImage(slot);
    if (!failed && !copied && !SaveGalleryImage(slot, g + "/Images", output)) failed = true;
    if (!failed) {
      const int32_t thumb = MakeGalleryThumbnail(slot);
      if (thumb == 0) {
        failed = true;
      } else {
        if (gallery.Comments) addcomment(thumb, g + "/Thumbs/" + output);
        if (!SaveGalleryImage(thumb, g + "/Thumbs", output)) failed = true;
        DestroyImage(thumb);
      }
    }
    // The slot is given back on success and failure alike; a long run would otherwise use up the
    // image slots.
    DestroyImage(slot);
    if (failed) {
      ++galleryrun.errors;
      ImageLine(name, Tab(185) + bold + "Failed to save" + normal, true);
    } else {
      ++galleryrun.processed;
      ImageLine(name, Tab(220) + "OK", false);
    }
  }
}

namespace {

// The folders the run works through, shown in the log as they are found.
void ScanSourceFolders(const std::string& source, bool batch) {
  BatchLogAdd("Scanning folders...");
  // The counterpart of this lock is the unlock at the end of apply_photo_gallery.
  SetMouseCursor(3);
  LockMouseCursor();
  if (batch) {
    BatchLogAdd("");
    for (const std::string& e : gallerybatch) {
      galleryrun.folders.push_back(Trimmed(e));
      if (gallery.SubDirectories) ScanGalleryFolders(Trimmed(e));
    }
  } else {
    // The source is entered here because ScanGalleryFolders adds just the folders below the path
    // it is given.
    galleryrun.folders.push_back(source);
    BatchLogAdd(bold + Shown(source) + normal);
    if (gallery.SubDirectories) ScanGalleryFolders(source);
  }
  BatchLogSetLine(Fill(Fill("Found %s files in %s subfolders.", std::to_string(galleryrun.files)),
                       std::to_string(galleryrun.folders.size())));
}

// The gallery folders with their Thumbs, Images and Pages, once an existing
// destination is confirmed; the list of galleries either way.
std::vector<std::string> CreateGalleryFolders(const std::string& destination, bool batch) {
  BatchLogAdd("Creating gallery directories...");
  // The question is put only when the folder exists, and any answer but 1 stops the run before a
  // folder is made.
  if (IsFolder(destination) &&
      queryyesnohook("Selected destination directory already exists, continue anyway ?") != 1)
    galleryrun.aborted = true;
  std::vector<std::string> galleries;
  if (batch) {
    for (int32_t k = 1; k <= int32_t(gallerybatch.size()); ++k) {
      const std::string g = GalleryFolderOf(k);
      // Batch folders with the same last component lead to the same gallery, which is listed once.
      if (std::find(galleries.begin(), galleries.end(), g) == galleries.end())
        galleries.push_back(g);
    }
  } else {
    galleries.push_back(destination);
  }
  if (!galleryrun.aborted) {
    for (const std::string& g : galleries) {
      ForceFolders(g + "/Thumbs");
      ForceFolders(g + "/Images");
      // Photo pages are written under this same condition and need the folder.
      if (gallery.LinkTarget == 1) ForceFolders(g + "/Pages");
    }
  }
  return galleries;
}

// The pages refer to the texture and the buttons inside their own gallery,
// so a batch gallery gets its own copies.
void CopyGalleryPageFiles(const std::string& destination,
                          const std::vector<std::string>& galleries) {
  std::vector<std::string> pagefolders = galleries;
  // In a batch the destination is not among the galleries; it is put in front and gets its own
  // copies.
  if (std::find(pagefolders.begin(), pagefolders.end(), destination) == pagefolders.end())
    pagefolders.insert(pagefolders.begin(), destination);
  if (!galleryrun.aborted && gallery.Texture.length &&
      !CopyPageFile(gallery.Texture, pagefolders)) {
    BatchLogAdd("");
    BatchLogAdd(red + "Error copying specified texture...");
    ++galleryrun.errors;
  }
  if (!galleryrun.aborted && gallery.ButtonType == 2) {
    struct {
      tshortstring* setting;
      const char* error;
    } buttons[] = {{&gallery.PrevFile, "Error copying previous button file..."},
                   {&gallery.UpFile, "Error copying up button file..."},
                   {&gallery.NextFile, "Error copying next button file..."}};
    for (auto& b : buttons) {
      // An empty setting is no error, as there is nothing to copy.
      if (b.setting->length == 0 || CopyPageFile(*b.setting, pagefolders)) continue;
      // The blank line sets off the first error. This relies on the error count being 0 on entry,
      // which apply_photo_gallery sees to.
      if (galleryrun.errors == 0) BatchLogAdd("");
      BatchLogAdd(red + b.error);
      ++galleryrun.errors;
    }
  }
  if (galleryrun.errors > 0) BatchLogAdd("");
}

// heading is what the log shows, folder what is read, and k the gallery that takes the results.
void ProcessFolder(const std::string& heading, const std::string& folder, int32_t k) {
  BatchLogAdd("");
  BatchLogAdd(Fill("Processing %s...", bold + Shown(heading) + normal));
  SetMouseCursor(3);
  LockMouseCursor();
  process_images(folder, k);
  UnlockMouseCursor();
  SetMouseCursor(1);
}

void ProcessGalleryFolders(const std::string& source, bool batch) {
  if (galleryrun.aborted) return;
  if (batch) {
    for (int32_t k = 1; k <= int32_t(gallerybatch.size()) && !galleryrun.aborted; ++k)
      ProcessFolder(gallerybatch[size_t(k) - 1], Trimmed(gallerybatch[size_t(k) - 1]), k);
  } else {
    for (const std::string& f : galleryrun.folders) {
      if (galleryrun.aborted) break;
      // The log shows a folder relative to the source: below "/photos", "/photos/2007/may" appears
      // as "2007/may" and the source itself as nothing.
      ProcessFolder(f.size() > source.size() ? f.substr(source.size() + 1) : "", f, 0);
    }
  }
}

// The photo and index pages of every gallery, then the run's counts.
void WriteGalleryPages(const std::string& destination, bool batch) {
  BatchLogAdd("Generating pages...");
  int32_t pagefailures = 0;
  if (batch) {
    BatchLogAdd("Generating main index page...");
    for (int32_t k = 1; k <= int32_t(gallerybatch.size()); ++k) {
      const std::string g = GalleryFolderOf(k);
      // The table holds one gallery at a time, so both kinds of page have to be written before the
      // next gallery is collected.
      CollectGalleryThumbnails(g + "/Thumbs", "jpg");
      if (gallery.LinkTarget == 1) pagefailures += WriteGalleryPhotoPage(g + "/Pages");
      // The title may come from a name file among the source images, so the source folder is
      // passed and not the gallery.
      pagefailures +=
          WriteGalleryIndexPage(g, GalleryTitleOf(Trimmed(gallerybatch[size_t(k) - 1])));
    }
  } else {
    CollectGalleryThumbnails(destination + "/Thumbs", "jpg");
    if (gallery.LinkTarget == 1) pagefailures += WriteGalleryPhotoPage(destination + "/Pages");
    BatchLogAdd("Generating main index page...");
    pagefailures += WriteGalleryIndexPage(destination, ShortString(gallery.Title));
  }
  gallerythumbs.clear();
  if (pagefailures > 0) {
    BatchLogAdd(red + Fill("%s page files could not be written.", std::to_string(pagefailures)));
    // Added before the counts are logged, so page failures show in the error line too.
    galleryrun.errors += pagefailures;
  }
  BatchLogAdd("");
  BatchLogAdd(Fill("%s images processed", std::to_string(galleryrun.processed)));
  BatchLogAdd(Fill("%s unknown format images", std::to_string(galleryrun.unknown)));
  BatchLogAdd(Fill("%s errors occured", std::to_string(galleryrun.errors)));
  BatchLogAdd("");
}

}  // namespace

// Checks the settings, then runs the stages in a fixed order: scan, folders, page files, images,
// pages. Page files go before the pages because copying turns the settings into the bare names
// that the pages refer to, and images go before them because the pages list what lies in Thumbs.
void apply_photo_gallery() {
  if ((gallery.Source.length == 0 && gallerysourcemode == 0) || gallery.Destination.length == 0) {
    GalleryMessage("You must specify source and destination directory.");
    return;
  }
  CloseGalleryDialogForRun();
  const std::string source = Trimmed(ShortString(gallery.Source));
  const std::string destination = Trimmed(ShortString(gallery.Destination));
  SetShortString(gallery.Source, source);
  SetShortString(gallery.Destination, destination);
  galleryrun = tgalleryrun{};
  galleryrun.batch = gallerysourcemode == 1 && !gallerybatch.empty();
  const bool batch = galleryrun.batch;

  OpenBatchLog(320, "Working...", "Press ESC key to abort...");
  ScanSourceFolders(source, batch);
  const std::vector<std::string> galleries = CreateGalleryFolders(destination, batch);
  galleryrun.processed = galleryrun.unknown = galleryrun.errors = 0;
  messagecount = 0;
  CopyGalleryPageFiles(destination, galleries);
  ProcessGalleryFolders(source, batch);
  messagecount = 0;
  galleryrun.folders.clear();
  BatchLogAdd("");

  // After an abort no pages are made; images and thumbnails already written stay on disk.
  if (!galleryrun.aborted) WriteGalleryPages(destination, batch);
  BatchLogAdd(bold + (galleryrun.aborted ? "Process aborted by user." : "Done") + normal);
  batch_done();
  // The list can go only now, as GalleryFolderOf and the page writing read it up to this point.
  ClearGalleryBatch();
  gallerysourcemode = 0;
  UnlockMouseCursor();
  SetMouseCursor(1);
  // A batch has its index pages in the galleries below the destination and none in the destination
  // itself, so Launch applies to a single gallery.
  if (!galleryrun.aborted && gallery.Launch && !batch)
    ExecuteFile(destination + "/" + GalleryIndexName(1), "", executeopen);
}

}  // namespace tobra
