#include "plugins/imagesave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "helpers/pixel_layouts.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/render.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "plugins/host.h"
#include "plugins/imageopen.h"
#include "plugins/moduleoptions.h"
#include "plugins/registry.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/filerequester.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"

namespace tobra {

namespace {

constexpr const char* r_imagesave_s1 = "There is no filter associated with this file type.";
constexpr const char* r_imagesave_s2 =
    "This image contain notes and selected format does not support;such feature. Saved image "
    "will be without any notes. Continue ?";
constexpr const char* r_imagesave_s3 =
    "This image contain clickable maps and selected format cannot store;them. Saved image will "
    "be without any maps. Do you wish to continue ?";
constexpr const char* r_imagesave_s4 =
    "This image has been color managed and selected format cannot store;color profile "
    "associated with this image. Do you wish to continue ?;;";
constexpr const char* r_imagesave_s5 = "File with name \"%s\" already exists, overwrite ?";
constexpr const char* r_imagesave_s6 = "Save file as...";
constexpr const char* r_imagesave_s7 = "determine by file extension";
constexpr const char* r_imagesave_s8 = "untitled";
constexpr const char* r_imagesave_s9 = "The file cannot be written:;%s";
constexpr const char* r_imagesave_s10 =
    "The image was not saved, the file could not be completed:;%s";
constexpr const char* r_imagesave_s11 =
    "The image was not saved, some of its pixels were lost when memory ran out:;%s";
constexpr const char* r_imagesave_s12 =
    "%s files cannot hold this image (%s).;Convert it with Image > Mode first, or save it in a "
    "format that can.";
constexpr const char* r_imagesave_s14 =
    "%s files are made from the optimized version of an image, and this image has none.;"
    "Optimize it first (Image > Optimize to...), or save it in a format that can hold it.";
constexpr const char* r_imagesave_s15 =
    "%s files are made from the optimized version of an RGB image, and this image is %s.;"
    "Convert it with Image > Mode > RGB Color, optimize it (Image > Optimize to...), or save it "
    "in a format that can hold it.";
constexpr const char* r_imagesave_s13 =
    "This image has %s layers and selected format keeps only one.;Saved image will have all "
    "layers merged into one. Continue ?";

// The write in progress: the temporary file the module writes and what
// replaces the target once it is complete.
struct tpendingsave {
  int32_t image = 0;
  std::string folder, name;  // what the user asked for
  std::string target;        // the file replaced (a link's own target)
  std::string temporary;
  mode_t mode = 0666;
  int lockfd = -1;  // open on the temporary: marks it live until it is renamed or gone
  int32_t result = savenotwritten;
  int64_t failedreads = 0;  // of the image's pixels when the write began
};
tpendingsave pending;

// What a colour mode and depth are called in the Image > Mode menu.
std::string ModeText(const timage& img) {
  static constexpr const char* modes[] = {"RGB Color", "CIE Lab Color", "CMYK Color", "Grayscale",
                                          "HDR Color"};
  const int32_t m = img.colormode >= colormodergb && img.colormode <= colormodehdr
                        ? img.colormode - colormodergb
                        : 0;
  std::string text = modes[m];
  if (img.channelsize == 2) text += ", 16 Bits per channel";
  return text;
}

struct tclosefd {
  int fd;
  ~tclosefd() {
    if (fd >= 0) ::close(fd);
  }
};

// A name (or its extension) in the emphasis face: its own control bytes
// escaped, so only the face codes around it are codes.
std::string Emphasis(const std::string& text) { return "\x07" + EscapeControlBytes(text) + "\x06"; }

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Two names of one file (a folder named two ways, a link).
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The module's write has run (or will not): the temporary file replaces
// the target only when the module reported success and the file is on the
// disk; otherwise it goes and the old file stays as it was.
void FinishSave(bool ran) {
  tpendingsave& p = pending;
  const tclosefd held{std::exchange(p.lockfd, -1)};
  bool ok = ran && plugininfo.status;
  // The module cannot tell a row the store could not give (or keep, while
  // the composite was made) from a real one: such a file is not the image.
  const tmemoryfaults faults = ImageMemoryFaults(p.image);
  if (ok && (faults.lostwrites > 0 || faults.failedreads > p.failedreads)) {
    ok = false;
    message(FormatMsgAnsi(faults.lostwrites > 0 ? r_imagesave_s11 : r_imagesave_s10,
                          EscapeControlBytes(p.folder + "/" + p.name)));
  } else if (ok) {
    const int fd = ::open(p.temporary.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ok = fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0 && ::fchmod(fd, p.mode) == 0 &&
         ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (ok) ok = std::rename(p.temporary.c_str(), p.target.c_str()) == 0;
    if (!ok) message(FormatMsgAnsi(r_imagesave_s10, EscapeControlBytes(p.folder + "/" + p.name)));
  }
  if (!ok) {
    ::unlink(p.temporary.c_str());
    p.result = savenotwritten;
    debuglog(" Save failed, the old file is kept");
    ImageSaveEnded(p.image, false);
    return;
  }
  p.result = savewritten;
  AddRecentFile(p.name, p.folder);
  if (p.image >= 1 && p.image <= maximages && images[p.image].inuse) {
    timage& img = images[p.image];
    // The image takes the name it was saved under only now: a save that
    // failed or was cancelled leaves it as it was.
    if (p.name != img.name) {
      SetRecordName(img.name, sizeof img.name, p.name);
      if (img.window) DrawWindow(img.window);
    }
    SetImageFile(p.image, p.folder, p.name);
    img.modified = 0;
    layerpanelrefresh = 1;
  }
  debuglog(" Saved " + p.folder + "/" + p.name);
  ImageSaveEnded(p.image, true);
}

// Makes the temporary file in the target's folder (the rename stays
// within one file system); false with the user told when it cannot be.
bool PrepareTarget(tpendingsave& p) {
  p.target = p.folder + "/" + p.name;
  struct stat st {};
  const std::string refused =
      FormatMsgAnsi(r_imagesave_s9, EscapeControlBytes(p.folder + "/" + p.name));
  if (::lstat(p.target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (!MayFollowLink(p.target)) {
      message(refused + ";It is a link of another user in a shared folder.");
      return false;
    }
    char real[PATH_MAX];
    if (realpath(p.target.c_str(), real)) p.target = real;
  }
  p.mode = 0666;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  p.mode &= ~mask;
  if (::stat(p.target.c_str(), &st) == 0) {
    // Replacing a file by rename needs only the folder: refuse a file the
    // user may not write, as writing it in place would.
    if (!S_ISREG(st.st_mode)) {
      message(refused + ";It is not a regular file.");
      return false;
    }
    if (::euidaccess(p.target.c_str(), W_OK) != 0) {
      message(refused + ";You may not write it.");
      return false;
    }
    p.mode = st.st_mode & 07777;
  }
  // Nobody else reads the new contents before the old file's readers may:
  // the old file's permissions, private for a new file. The module opens
  // it again for writing, so the owner keeps read and write.
  const mode_t during = Exists(p.target) ? (p.mode & 0777) | 0600 : 0600;
  p.lockfd = CreateTemporaryBeside(p.target, during, p.temporary);
  if (p.lockfd < 0) {
    message(FormatMsgAnsi(r_imagesave_s9, EscapeControlBytes(p.folder + "/" + p.name)));
    return false;
  }
  return true;
}

// Formats of a palette alone (GIF, WBMP) write the optimized picture the
// web tools made (Image > Optimize to...), never the layers: an image that
// has one is theirs to save, though no colour mode of an image is a palette.
bool PaletteOnly(const tfilter& f) {
  return (f.flags & fmtindexed) && !(f.flags & (fmtrgb | fmtgrey | fmtcmyk | fmtlab | fmthdr));
}

// The save-type list and the save itself offer a format the image fits.
bool FormatTakesImage(const tfilter& f, int32_t image, int32_t need) {
  return (f.flags & need) == need || (PaletteOnly(f) && images[image].optimdata != 0);
}

// Why a format cannot take the image: for a palette format the way to the
// optimized picture it writes.
std::string RefusalText(const tfilter& f, const timage& img) {
  if (PaletteOnly(f))
    return img.colormode == colormodergb && img.channelsize == 1
               ? FormatMsg1(r_imagesave_s14, f.name)
               : FormatMsg2(r_imagesave_s15, f.name, ModeText(img));
  return FormatMsg2(r_imagesave_s12, f.name, ModeText(img));
}

// The format a name's extension selects for writing; 0 when none.
int32_t WriteFormatFor(const std::string& extension) {
  int32_t found = 0;
  for (int32_t i = 1; i <= filtercount; ++i) {
    const tfilter* f = filters[i];
    if (!f || !(f->flags & fmtwrite) || f->acquire) continue;
    for (const std::string& item : SplitExtensions(f->extensions))
      if (UpperCaseStr(item) == extension) found = i;
  }
  return found;
}

}  // namespace

int32_t SaveNeedMask(int32_t image) {
  const timage& img = images[image];
  int32_t need = 0;
  switch (img.colormode) {
    case colormodelab: need = fmtlab; break;
    case colormodecmyk: need = fmtcmyk; break;
    case colormodegrey: need = fmtgrey; break;
    case colormodehdr: need = fmthdr; break;
    default: need = fmtrgb; break;
  }
  if (img.channelsize == 2) need |= 0x40000;
  if (img.transparencyflags & 1) need |= fmtalpha;
  return need;
}

int32_t image_save_nrm(int32_t image, int32_t saveas, int32_t unattended) {
  if (image < 1 || image > maximages || !images[image].inuse) return savenotwritten;
  timage& img = images[image];
  // A composite that lost pages when memory ran out is made again for the
  // write; lost layer pixels cannot be, and such an image is not saved.
  const int32_t first = img.layercount > 0 ? img.layers[0].pixels : 0;
  if (img.flattened != 0 && img.flattened != first &&
      GetMemoryFaults(img.flattened).lostwrites > 0) {
    FreeImageComposites(image);
    InvalidateImage(image);
  }
  if (ImageMemoryFaults(image).lostwrites > 0) {
    message(FormatMsgAnsi(r_imagesave_s11, EscapeControlBytes(img.name)));
    return savenotwritten;
  }
  debuglog("Saving image \"" + std::string(img.name) +
           "\", layer handle:" + IntToText(img.layercount > 0 ? img.layers[0].pixels : 0));
  const timagefile* own = ImageFile(image);
  if (!unattended) {
    if (own && !own->savefolder.empty()) currentdirectory = own->savefolder;
    // The file's own name: the image's name is cut at 63 characters.
    filemanagername = own && !saveas ? own->filename : std::string(img.name);
  }
  const std::string untitled = r_imagesave_s8;
  const bool named =
      UpperCaseStr(filemanagername.substr(0, untitled.size())) != UpperCaseStr(untitled);
  if (saveas || !named) {
    const int32_t dot = LastCharPos('.', filemanagername);
    if (dot > 0) filemanagername.resize(size_t(dot - 1));
    filemanagerfilterindex = 1;
    NewMenu();
    AddMenuItem(FilterItem("*.*", r_imagesave_s7), 0);
    const int32_t need = SaveNeedMask(image);
    for (int32_t i = 1; i <= filtercount; ++i) {
      const tfilter* f = filters[i];
      if (f && (f->flags & fmtwrite) && !f->acquire && FormatTakesImage(*f, image, need))
        AddMenuItem(FilterItem(f->extensions, f->name), 0);
    }
    filemanagerfilters = CurrentMenu();
    FileManager(r_imagesave_s6, 0, 0);
    if (filemanagername.empty()) {
      FreeMenu(filemanagerfilters);
      return savenotwritten;
    }
    if (filemanagername.find('.') == std::string::npos && filemanagerfilterindex > 1 &&
        filemanagerfilterindex <= filemanagerfilters->count) {
      std::string item;
      MenuItemCaption(filemanagerfilters, filemanagerfilterindex, item);
      item = item.substr(0, item.find('\t'));
      if (!item.empty() && item[0] == '*') item.erase(0, 1);
      filemanagername += item;
    }
    FreeMenu(filemanagerfilters);
    if (filemanagername.find('.') == std::string::npos) filemanagername += ".tb";
  }
  std::string folder = currentdirectory;
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (filemanagername.find('.') == std::string::npos) filemanagername += ".tb";
  const int32_t dot = LastCharPos('.', filemanagername);
  const std::string extension = UpperCaseStr(filemanagername.substr(size_t(dot)));
  const int32_t format = WriteFormatFor(extension);
  if (format == 0) {
    message(Emphasis(extension + ": ") + r_imagesave_s1);
    return savenotwritten;
  }
  const tfilter& f = *filters[format];
  debuglog(" Found plugin " + f.name);
  if (UnsupportedWarning) {
    if (img.notecount > 0 && !(f.flags & fmtnotes) && queryyesnohook(r_imagesave_s2) != 1)
      return savenotwritten;
    if (img.mapcount > 0 && !(f.flags & fmtmaps) && queryyesnohook(r_imagesave_s3) != 1)
      return savenotwritten;
    if (img.profilename && img.profilename[0] && !(f.flags & fmtprofile) &&
        queryyesnohook(r_imagesave_s4) != 1)
      return savenotwritten;
  }
  // A writer never gets what it cannot write: refused here, before its
  // options are offered (transparency a format cannot keep is dropped).
  if (!FormatTakesImage(f, image, SaveNeedMask(image) & ~fmtalpha)) {
    message(RefusalText(f, img));
    return savenotwritten;
  }
  const std::string name = filemanagername;
  // Layers a format cannot keep are merged by the write: the user hears it
  // first, in one question. An animation's frames are kept by a format
  // that stores frames (its options choose which).
  const bool kept = (f.flags & fmtlayers) || ((f.flags & fmtframes) && img.animation);
  if (!unattended && img.layercount > 1 && !kept &&
      queryyesnohook(FormatMsg1(r_imagesave_s13, IntToText(img.layercount))) != 1)
    return savenotwritten;
  // Writing back to the document's own file is what Save means: only
  // another file is asked about.
  if (!unattended && Exists(folder + "/" + name) &&
      !(own && SameFile(folder + "/" + name, own->folder + "/" + own->filename)) &&
      queryyesnohook(FormatMsg1(r_imagesave_s5, Emphasis(name))) != 1)
    return savenotwritten;

  if (filterdoneproc) return savenotwritten;  // a save waits for its options
  pending = tpendingsave{};
  pending.image = image;
  pending.folder = folder;
  pending.name = name;
  if (!PrepareTarget(pending)) return savenotwritten;
  const size_t slash = pending.temporary.rfind('/');
  // The module is told where to write in fixed fields: a folder or name
  // that does not fit would leave it an empty folder, the root.
  if (!PluginTextFits(pending.temporary.substr(0, slash)) ||
      !PluginTextFits(pending.temporary.substr(slash + 1))) {
    ::unlink(pending.temporary.c_str());
    message(PathTooLongMessage(folder + "/" + name));
    return savenotwritten;
  }
  debuglog("InitPluginSession");
  debuglog(" Filepath=" + folder);
  debuglog(" Filename=" + name);
  {
    auto lock = PluginRunLock();
    ClearPluginParameters();
    plugininfo.image = image;
    SetPluginText(plugininfo.folder, pending.temporary.substr(0, slash));
    SetPluginText(plugininfo.filename, pending.temporary.substr(slash + 1));
    plugininfo.operation = plgopwrite;
    plugininfo.x1 = 0;
    plugininfo.y1 = 0;
    plugininfo.x2 = img.width - 1;
    plugininfo.y2 = img.height - 1;
    SetRunnerNumber(f.number);
  }
  // The file gets what the user sees: a render still under way ends first.
  pending.failedreads = ImageMemoryFaults(image).failedreads;
  waitwhilerender(image);
  pending.result = savepending;
  filterdoneproc = FinishSave;
  runfilter(f.id, f.name, (f.flags & fmtoptions) ? 1 : 0);
  return pending.result;
}

void RevertImage(int32_t image) {
  const timagefile* source = ImageFile(image);
  if (!source || runningeffects[image].running) return;
  const std::string keepfolder = currentdirectory, keepname = filemanagername;
  const int32_t oldwindow = images[image].window;
  trect place{0, 0, 0, 0};
  const bool hadwindow = oldwindow >= 1 && oldwindow <= maxwindows && windows[oldwindow].inuse;
  if (hadwindow)
    place = {windows[oldwindow].x1, windows[oldwindow].y1, windows[oldwindow].x2,
             windows[oldwindow].y2};
  // The file is read first: when it cannot be, the image stays open as it is.
  currentdirectory = source->folder;
  filemanagername = source->filename;
  const int32_t slot = ImageOpen(0, 0, 0, 0);
  if (slot == 0 || !images[slot].inuse) {
    message("Error opening image from specified file.");
    currentdirectory = keepfolder;
    filemanagername = keepname;
    return;
  }
  images[image].modified = 0;
  if (hadwindow) {
    dispatchwindow = closedwindow = oldwindow;
    CloseImageWindow();
  } else if (!runningeffects[image].running) {
    DestroyImage(image);
  }
  if (images[image].inuse) {
    // The close was refused (an effect runs): the reopened copy goes.
    DestroyImage(slot);
  } else {
    ShowOpenedImage(slot, 0);
    const int32_t win = images[slot].window;
    if (hadwindow && win) {
      windows[win].x1 = place.x1, windows[win].y1 = place.y1;
      windows[win].x2 = place.x2, windows[win].y2 = place.y2;
    }
    RedrawWorkArea();
  }
  currentdirectory = keepfolder;
  filemanagername = keepname;
}

}  // namespace tobra
