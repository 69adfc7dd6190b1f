#include "plugins/imageopen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <vector>

#include "platform/core/os_files.h"
#include "system/config_keys.h"
#include "system/progress.h"
#include "system/tob_sys.h"
#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/os_events.h"
#include "plugins/colourpolicy.h"
#include "plugins/host.h"
#include "plugins/moduleoptions.h"
#include "plugins/registry.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/filerequester.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"
#include "tools/slices.h"

namespace tobra {

timagefile imagefiles[maximages + 1];
int32_t thumbnailrequest = 0, thumbnailwidth = 0, thumbnailheight = 0;
int32_t (*framesequencequeryhook)(const std::string& text) = [](const std::string& text) {
  return QueryYesNo(text);
};

namespace {

constexpr const char* r_imageopen_s1 = "There is no filter associated with this file type.";
constexpr const char* r_imageopen_s2 = "Error opening selected file or file does not exist.";
constexpr const char* r_imageopen_s3 =
    "Error opening image from specified file.;;If you believe that this file is an image;and it "
    "has correct format you can e-mail it;to support e-mail found on our website...";
constexpr const char* r_imageopen_s4 =
    "Error importing image from specified device.;;Device driver should be not loaded or "
    "encountered;an error while connecting to selected device...";
constexpr const char* r_imageopen_s5 = "Image size is limited to %sx%s pixels.";
constexpr const char* r_imageopen_s6 =
    "Seems that this image is part of animation, which was;saved into separate files frame by "
    "frame.;Animation seems to have %s frames. %s;;Do you want to load this images as one "
    "animation ?";
constexpr const char* r_imageopen_s7 = "Loading animation frames...";
constexpr const char* r_imageopen_s8 = "Open file...";
constexpr const char* r_imageopen_s9 = "Not enough memory to open the image.";

std::string StripTrailingDigits(std::string s) {
  while (!s.empty() && std::isdigit(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

std::string Padded(int32_t n, int32_t width) {
  std::string s = std::to_string(n);
  while (int32_t(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

// The format of a file name: readable, not an acquire source, the whole
// item compared with the name's end; the last match in table order wins.
int32_t ChooseFormat(const std::string& filename) { return FindFormatForFile(filename, fmtread); }

bool Readable(const std::string& path) {
  const int fd = OpenRegularFileFd(path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Why a file that cannot be read is refused: a FIFO, device or folder
// exists, so it is not called missing.
std::string OpenRefusal(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return "The file cannot be opened:;" + EscapeControlBytes(path) + ";It is not a regular file.";
  return std::string(r_imageopen_s2) + ";" + EscapeControlBytes(path);
}

bool SideOk(int64_t side) { return side >= 1 && side <= maxopenside; }

// Gives a slot up after a failed read: nothing of it stays allocated.
void GiveUpSlot(int32_t slot) {
  images[slot].window = 0;
  // DestroyImage clears the in-use flag and gives the slot back last: the
  // record is not written after it, another thread may hold it by then.
  DestroyImage(slot);
}

// The emphasis-font form of a name (or its extension) inside an interface
// message: its own control bytes escaped, so only the face codes around it
// are codes.
std::string Emphasis(const std::string& text) { return "\x07" + EscapeControlBytes(text) + "\x06"; }

// The one message of a file that did not open: the first line of the
// failure text, the file and what the module said, then the advice.
std::string FailedReadMessage(const std::string& path, const std::vector<std::string>& reasons) {
  const std::string text = r_imageopen_s3;
  const size_t advice = text.find(";;");
  std::string out = text.substr(0, advice) + ";" + EscapeControlBytes(path);
  for (const std::string& reason : reasons)
    if (!reason.empty()) out += ";" + reason;
  return out + text.substr(advice);
}

struct tsequence {
  bool active = false;
  int32_t frame = 0, first = 0, last = 0;
  int32_t animation = 0;  // the image the frames are gathered into
};

// The frame progress window: true while loading goes on, false once the
// user closed it with its Cancel button.
bool FrameProgressWindow(int32_t done, int32_t total);
bool FrameProgress(tsequence& seq) {
  return frameprogresshook(seq.frame - seq.first, seq.last - seq.first + 1);
}

bool progressopen = false;

bool FrameProgressWindow(int32_t done, int32_t total) {
  if (!progressopen) {
    init_ipercent(r_imageopen_s7, nullptr, 1);
    progressopen = true;
  }
  SetMouseCursor(cursorwait);
  ProgressWindowUpdate(done, total);
  processmessages();
  if (mousebuttons[0] && progresswindow.window) {
    SetMouseCursor(cursorarrow);
    DispatchWindowClick(progresswindow.window);
  }
  return progresswindow.window != 0;
}

void CloseFrameProgress() {
  if (progressopen && progresswindow.window) ProgressWindowClose();
  if (progressopen) SetMouseCursor(cursorarrow);
  progressopen = false;
}

// Moves the first layer of a frame read into slot into the animation.
void AddFrame(tsequence& seq, int32_t slot, const std::string& stem) {
  timage& frame = images[slot];
  if (seq.animation == 0) {
    std::string name = LowerCaseStr(StripTrailingDigits(stem));
    if (!name.empty()) name[0] = UpCaseChar(name[0]);
    seq.animation = CreateImage(frame.width, frame.height, name, 72.0f, 0, frame.colormode);
    if (seq.animation == 0) return;
    timage& a = images[seq.animation];
    a.layercount = 0;
    a.currentlayer = 0;
    a.animation = 1;
    // The frames' own layout (CreateImage makes 8-bit images).
    a.channels = frame.channels;
    a.channelsize = frame.channelsize;
    a.pixelsize = frame.pixelsize;
    a.pixelpad = frame.pixelpad;
  }
  timage& a = images[seq.animation];
  if (a.colormode != frame.colormode || a.pixelsize != frame.pixelsize) return;
  tlayer& source = Layer(frame, 1);
  a.currentlayer = a.layercount;
  const int32_t n = CreateLayer(seq.animation, source.width, source.height, 255, 255, 255, 255);
  if (n == 0) return;
  tlayer& l = Layer(a, n);
  DeallocateMemory(l.pixels);
  l.pixels = source.pixels;
  source.pixels = 0;  // the frame's slot is given up without it
  l.x = (a.width - l.width) / 2;
  l.y = (a.height - l.height) / 2;
}

// Fills a taken slot with the defaults of an empty image.
void EmptyImageDefaults(int32_t slot) {
  timage& img = images[slot];
  img.resolutionx = 72.0f;
  img.resolutiony = 72.0f;
  img.modified = 0;
  img.changestamp = int32_t(GetMilliseconds());
  img.edittarget = editpixels;
  img.viewtab = 1;
}

// Prepares an opened image for display and opens its document window.
// False when a quit came during the first composite: the caller gives the
// image up (nothing half-opened stays).
bool ShowImage(int32_t slot, int32_t drawwindow, bool cascade, int32_t& cx, int32_t& cy,
               const trect& limit) {
  timage& img = images[slot];
  debuglog("ImageOpen()");
  debuglog(" Res: " + IntToText(img.width) + "x" + IntToText(img.height));
  SetImageProfile(slot, img.profilename ? std::string(img.profilename) : std::string());
  debuglog("CreateImagePreview");
  layerpanelrefresh = 1;
  debuglog("InitializeImportedSlices");
  for (int32_t n = 1; n <= img.slicecount && img.slices; ++n)
    MakeSliceFileName(slot, n, img.slices[n - 1].settings.webformat);
  debuglog("InitializeLiveEffects");
  if (initializeliveeffectshook) initializeliveeffectshook(slot);
  InvalidateImage(slot);
  debuglog("RenderPreview");
  if (!RenderUnlessStopped(slot, QuitPending)) {
    debuglog("Open abandoned for a quit");
    return false;
  }
  debuglog("CreateDocumentWindow");
  img.zoom = fitzoomhook ? fitzoomhook(slot) : 0;
  const int32_t win = OpenImageWindow(slot);
  if (win == 0) return true;
  if (cascade) {
    twinrecord& w = windows[win];
    const int32_t width = w.x2 - w.x1, height = w.y2 - w.y1;
    int32_t x1 = cx, y1 = cy, x2 = std::min(cx + width, limit.x2),
            y2 = std::min(cy + height, limit.y2);
    ClampRectToDesktop(x1, y1, x2, y2);
    w.x1 = x1, w.y1 = y1, w.x2 = x2, w.y2 = y2;
    cx += 10;
    cy += 10;
  }
  RestoreWindow(win);
  ActivateWindow(win);
  if (drawwindow) DrawWindow(win);
  return true;
}

}  // namespace

bool (*frameprogresshook)(int32_t done, int32_t total) = FrameProgressWindow;
void (*initializeliveeffectshook)(int32_t image) = nullptr;

void ShowOpenedImage(int32_t image, int32_t drawwindow) {
  int32_t cx = 0, cy = 0;
  if (!ShowImage(image, drawwindow, false, cx, cy, trect{0, 0, 0, 0})) GiveUpSlot(image);
}

const timagefile* ImageFile(int32_t image) {
  if (image < 1 || image > maximages || !images[image].inuse) return nullptr;
  const timagefile& f = imagefiles[image];
  if (f.filename.empty() || f.owner != images[image].name) return nullptr;
  return &f;
}

void SetImageFile(int32_t image, const std::string& folder, const std::string& filename) {
  timagefile& f = imagefiles[image];
  f.folder = folder;
  f.filename = filename;
  f.savefolder = folder;
  f.owner = images[image].name;
}

std::string FilterItem(std::string_view extensions, std::string_view description) {
  return std::string(extensions.substr(0, 5)) + "\t(" + std::string(description);
}

namespace {

std::string JoinFolder(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

void AddRecentFile(const std::string& name, const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> list{{name, folder}};
  for (int32_t i = 0; i < recentfilecount; ++i)
    if (!recentpaths[i].empty() && RecentFilePath(i + 1) != JoinFolder(folder, name))
      list.emplace_back(recentfiles[i], recentpaths[i]);
  for (int32_t i = 0; i < recentfilecount; ++i) {
    recentfiles[i] = i < int32_t(list.size()) ? list[size_t(i)].first : "";
    recentpaths[i] = i < int32_t(list.size()) ? list[size_t(i)].second : "";
  }
}

void SplitFileName(std::string_view full, std::string& folder, std::string& file) {
  const size_t slash = full.rfind('/');
  if (slash == std::string_view::npos) {
    folder = ".";
    file = std::string(full);
    return;
  }
  folder = std::string(full.substr(0, slash));
  if (folder.empty()) folder = "/";
  file = std::string(full.substr(slash + 1));
}

int32_t OpenFileByName(const std::string& path) {
  const std::string keepfolder = currentdirectory, keepname = filemanagername;
  SplitFileName(path, currentdirectory, filemanagername);
  const int32_t slot = ImageOpen(0, 1, 1, 0);
  currentdirectory = keepfolder;
  filemanagername = keepname;
  return slot;
}

std::string RecentFilePath(int32_t n) {
  if (n < 1 || n > recentfilecount || recentfiles[n - 1].empty() || recentpaths[n - 1].empty())
    return "";
  const std::string& name = recentfiles[n - 1];
  const std::string& folder = recentpaths[n - 1];
  const std::string joined = JoinFolder(folder, name);
  // A list written when the key held the whole path: the folder already
  // ends with the name, and the joined path names nothing.
  const std::string tail = "/" + name;
  if (folder.size() > tail.size() &&
      folder.compare(folder.size() - tail.size(), tail.size(), tail) == 0 && !Readable(joined))
    return folder;
  return joined;
}

void OpenRecentFile(int32_t n) {
  const std::string path = RecentFilePath(n);
  if (path.empty()) return;
  SplitFileName(path, currentdirectory, filemanagername);
  ImageOpen(0, 1, 1, 0);
}

bool CheckFileExists(const std::string& prefix, const std::string& suffix,
                     const std::string& middle) {
  return Readable(prefix + middle + suffix);
}

bool FindFrameFileNumber(const std::string& prefix, const std::string& suffix, int32_t n) {
  if (CheckFileExists(prefix, suffix, std::to_string(n))) return true;
  for (int32_t width = 2; width <= 8; ++width)
    if (CheckFileExists(prefix, suffix, Padded(n, width))) return true;
  return false;
}

bool DetectFrameSequence(const std::string& stem, const std::string& extension, int32_t& first,
                         int32_t& last) {
  std::string prefix = StripTrailingDigits(stem);
  if (prefix.empty() || prefix.back() == '/') prefix += "untitled";
  const std::string suffix = "." + extension;
  const bool zero = FindFrameFileNumber(prefix, suffix, 0);
  if (!zero && !FindFrameFileNumber(prefix, suffix, 1)) return false;
  first = zero ? 0 : 1;
  last = first;
  while (last < 99999999 && FindFrameFileNumber(prefix, suffix, last + 1)) ++last;
  return true;
}

std::string BuildFrameFileName(const std::string& folder, const std::string& stem,
                               const std::string& extension, int32_t n) {
  const std::string base = StripTrailingDigits(stem);
  const std::string prefix = folder + "/" + base, suffix = "." + extension;
  if (CheckFileExists(prefix, suffix, std::to_string(n))) return base + std::to_string(n) + suffix;
  std::string found;
  for (int32_t width = 2; width <= 8; ++width)
    if (CheckFileExists(prefix, suffix, Padded(n, width))) found = base + Padded(n, width) + suffix;
  return found;
}

namespace {

// The open command's requester: every readable format in its list.
void RunOpenRequester() {
  filemanagerfilterindex = 1;
  NewMenu();
  AddMenuItem(FilterItem("*.*", "all files"), 0);
  for (int32_t i = 1; i <= filtercount; ++i)
    if (filters[i] && (filters[i]->flags & fmtread) && !filters[i]->acquire)
      AddMenuItem(FilterItem(filters[i]->extensions, filters[i]->name), 0);
  filemanagerfilters = CurrentMenu();
  FileManager(r_imageopen_s8, 1, 1);
  FreeMenu(filemanagerfilters);
}

// What the files of one open share.
struct topenpass {
  int32_t interactive = 0, drawwindow = 0, forced = 0;
  bool multi = false;
  std::string folder;
  trect limit{0, 0, 0, 0};  // where several windows cascade
  int32_t cx = 0, cy = 0;
  int32_t slot = 0;  // the slot of the last file read
  tsequence seq;
  bool quitting = false;  // a quit came: the open is abandoned
  // A quiet open by a worker: its own thumbnail size (0: a whole read), no
  // look at the event queue, the module's texts dropped.
  bool quiet = false;
  int32_t thumbwidth = 0, thumbheight = 0;
};

// The files picked: the requester's selection (their windows cascading
// over the work area) or the one name.
std::vector<std::string> PickedNames(topenpass& p) {
  std::vector<std::string> names;
  if (!p.multi) {
    names.push_back(filemanagername);
    return names;
  }
  for (int32_t row = 1; row <= FileManagerRowCount(); ++row) {
    std::string name;
    if (FileManagerSelection(row, name)) names.push_back(name);
  }
  PlaceNewWindow(workarea.x2 - workarea.x1, workarea.y2 - workarea.y1, p.limit.x1, p.limit.y1,
                 p.limit.x2, p.limit.y2);
  p.cx = p.limit.x1;
  p.cy = p.limit.y1;
  return names;
}

// With numbered frame files beside the picked one, the question whether to
// load them as one animation; yes starts the sequence at its first frame
// and gives that frame's file name.
void OfferFrameSequence(topenpass& p, const std::string& stem, const std::string& extension,
                        std::string& filename) {
  if (!AutodetectAnimations || !p.interactive || p.multi || p.forced ||
      UpperCaseStr(extension) == "TB")
    return;
  int32_t first = 0, last = 0;
  if (!DetectFrameSequence(p.folder + "/" + stem, extension, first, last) || last <= first) return;
  const std::string text = FormatMsg2(r_imageopen_s6, IntToText(last - first + 1),
                                      "(" + IntToText(first) + "-" + IntToText(last) + ")");
  if (framesequencequeryhook(text) != 1) return;
  p.seq.active = true;
  p.seq.first = p.seq.frame = first;
  p.seq.last = last;
  filename = BuildFrameFileName(p.folder, stem, extension, first);
}

// The module's read of one file into the slot, with the checks of what
// came back. reasons: the module's texts when the read failed and the
// host tells it.
// The progress of a read, which also watches for a quit: the module's
// cancel flag is raised and its row loop ends the read.
tplgprogressproc readprogress = nullptr;
int32_t readprogresscalls = 0;
void ReadProgress(int32_t done, int32_t total) {
  if (readprogress) readprogress(done, total);
  // The queue is looked at every few rows; the flags every row.
  const bool look =
      quitrequested != 0 || terminationrequested.load() != 0 || (++readprogresscalls & 7) == 0;
  if (look && QuitPending()) std::atomic_ref<int32_t>(plugininfo.cancel).store(1);
}

void RunReadModule(topenpass& p, const tfilter& f, const std::string& filename, int32_t slot,
                   bool& ok, bool& sizeok, std::vector<std::string>& reasons) {
  auto lock = PluginRunLock();
  ClearPluginParameters();
  plugininfo.image = slot;
  SetPluginText(plugininfo.folder, p.folder);
  SetPluginText(plugininfo.filename, filename);
  SetPluginText(plugininfo.pluginfolder, PluginFolder());
  plugininfo.operation = plgopread;
  tplgprogressproc keep = plugininfo.progressproc;
  const bool thumbnail = p.quiet ? p.thumbwidth > 0 : thumbnailrequest != 0;
  if (thumbnail) {
    plugininfo.thumbnail = 1;
    plugininfo.thumbwidth = p.quiet ? p.thumbwidth : thumbnailwidth;
    plugininfo.thumbheight = p.quiet ? p.thumbheight : thumbnailheight;
    plugininfo.progressproc = NoProgressUpdate;
  }
  readprogress = plugininfo.progressproc;
  readprogresscalls = 0;
  // The event queue is the GUI thread's: a quiet open does not look at it.
  if (!p.quiet) plugininfo.progressproc = ReadProgress;
  debuglog("Plugin \"" + f.name + "\", image " + IntToText(slot) + " \"" + p.folder + "/" +
           filename + "\"");
  SetRunnerNumber(f.number);
  HoldModuleMessages();
  runfilter(f.id, f.name, 0);
  plugininfo.progressproc = keep;
  timage& img = images[slot];
  img.edittarget = editpixels;
  img.originalwidth = plugininfo.fullwidth;
  img.originalheight = plugininfo.fullheight;
  // A module that reports the picture's size in the file lets the size be
  // refused before any pixel memory is asked for.
  sizeok = true;
  if (!thumbnail && ((plugininfo.fullwidth && !SideOk(plugininfo.fullwidth)) ||
                     (plugininfo.fullheight && !SideOk(plugininfo.fullheight))))
    sizeok = false;
  ok = img.inuse && img.layercount >= 1 && img.layers && plugininfo.status &&
       !(img.colormode == colormodelab && !colormanagementavailable);
  if (ok && (!SideOk(img.width) || !SideOk(img.height))) sizeok = false;
  // A failure is told once, in the host's words: the size refused, or the
  // file named with the module's reasons.
  // A read stopped for a quit is abandoned quietly.
  p.quitting = std::atomic_ref<int32_t>(plugininfo.cancel).load() != 0;
  if (p.quitting) ok = false;
  const bool failed = !(ok && sizeok);
  reasons = ReleaseModuleMessages(p.quiet || p.quitting ||
                                  (failed && p.interactive && (!sizeok || !p.forced)));
}

enum class treadresult { opened, failed, noslot };

// One file into a new slot: the image completed as opened from its file,
// or the slot given up with the user told why.
treadresult ReadOneFile(topenpass& p, const tfilter& f, const std::string& filename) {
  // All slots taken: stop before any slot is touched.
  p.slot = PrepareReadImage();
  if (p.slot == 0) return treadresult::noslot;
  EmptyImageDefaults(p.slot);
  bool ok = false, sizeok = true;
  std::vector<std::string> reasons;
  RunReadModule(p, f, filename, p.slot, ok, sizeok, reasons);
  timage& img = images[p.slot];
  // Rows the store could not keep (memory and swap full) would open as a
  // picture with holes: the open fails instead.
  const bool lost = ok && sizeok && ImageMemoryFaults(p.slot).lostwrites > 0;
  if (ok && sizeok && !lost) {
    if (p.interactive && !p.seq.active) AddRecentFile(filename, p.folder);
    // Named after its file whatever name the file keeps inside (a native
    // file keeps the name of the image it was saved from): a plain save
    // goes back to this file, in its format. A forced read (a device, a
    // crash backup) is no such file and keeps the name it brings.
    if (!p.forced || img.name[0] == 0) SetRecordName(img.name, sizeof img.name, filename);
    SetImageFile(p.slot, p.folder, filename);
    if (img.resolutionx == 0) img.resolutionx = 72.0f;
    if (img.resolutiony == 0) img.resolutiony = img.resolutionx;
    img.modified = 0;
    return treadresult::opened;
  }
  GiveUpSlot(p.slot);
  if (p.quitting) {
    debuglog("Open abandoned for a quit");
    return treadresult::failed;
  }
  if (p.interactive) {
    if (lost) message(std::string(r_imageopen_s9) + ";" + p.folder + "/" + filename);
    else if (!sizeok)
      message(FormatMsg2(r_imageopen_s5, IntToText(maxopenside), IntToText(maxopenside)));
    else if (p.forced) message(r_imageopen_s4);
    else message(FailedReadMessage(p.folder + "/" + filename, reasons));
  }
  return treadresult::failed;
}

// The last frame joined the animation: it is the image shown.
void FinishSequence(topenpass& p, const std::string& filename) {
  CloseFrameProgress();
  p.slot = p.seq.animation;
  p.seq.animation = 0;
  p.seq.active = false;
  if (p.slot && images[p.slot].layercount > 0) {
    images[p.slot].currentlayer = 1;
    images[p.slot].modified = 0;
    SetImageFile(p.slot, p.folder, filename);
    AddRecentFile(filename, p.folder);
    if (!ShowImage(p.slot, p.drawwindow, false, p.cx, p.cy, p.limit)) {
      GiveUpSlot(p.slot);
      p.slot = 0;
    }
  } else if (p.slot) {
    GiveUpSlot(p.slot);
  }
}

// One picked file, or the frames it starts; false when the open stops
// here (no module for it, a file missing, no free slot).
bool OpenPickedFile(topenpass& p, std::string filename) {
  const int32_t dot = LastCharPos('.', filename);
  const std::string stem = dot > 0 ? filename.substr(0, size_t(dot - 1)) : filename;
  const std::string extension = dot > 0 ? filename.substr(size_t(dot)) : "";
  const int32_t format = p.forced ? p.forced : ChooseFormat(filename);
  if (format < 1 || format > filtercount || !filters[format]) {
    if (p.interactive)
      message((extension.empty() ? "" : Emphasis(UpperCaseStr(extension) + ": ")) + r_imageopen_s1);
    return false;
  }
  // The module is told the folder and the name in fixed fields: a path
  // that does not fit them is said to be too long, not an unreadable image
  // (and the other files picked in the same folder would fail alike).
  if (!PluginTextFits(p.folder) || !PluginTextFits(filename)) {
    if (p.interactive) message(PathTooLongMessage(p.folder + "/" + filename));
    return false;
  }
  const tfilter& f = *filters[format];
  OfferFrameSequence(p, stem, extension, filename);
  tsequence& seq = p.seq;
  for (;;) {
    if (seq.active && !FrameProgress(seq)) return true;  // cancelled
    // The file checked stays open for the module's read: one open a file.
    if (!p.forced && !KeepRegularFileOpen(p.folder + "/" + filename)) {
      if (p.interactive) message(OpenRefusal(p.folder + "/" + filename));
      if (!seq.active) return false;
    } else {
      const treadresult result = ReadOneFile(p, f, filename);
      DropKeptFile();  // a module that opened nothing of it (no slot, another path)
      if (result == treadresult::noslot || p.quitting) return false;
      if (seq.active) {
        if (result == treadresult::opened) {
          AddFrame(seq, p.slot, stem);
          GiveUpSlot(p.slot);
        }
      } else if (result == treadresult::opened && p.interactive) {
        if (!ShowImage(p.slot, p.drawwindow, p.multi, p.cx, p.cy, p.limit)) {
          GiveUpSlot(p.slot);
          p.slot = 0;
          p.quitting = true;
          return false;
        }
      } else if (result == treadresult::opened && initializeliveeffectshook && !p.quiet) {
        // Not shown, but composited all the same: its effects drawn too.
        initializeliveeffectshook(p.slot);
      }
    }
    if (!seq.active) return true;
    if (seq.frame >= seq.last) {
      FinishSequence(p, filename);
      return true;
    }
    ++seq.frame;
    filename = BuildFrameFileName(p.folder, stem, extension, seq.frame);
  }
}

}  // namespace

int32_t ImageOpenQuiet(const std::string& folder, const std::string& name, int32_t thumbwidth,
                       int32_t thumbheight) {
  topenpass p;
  p.quiet = true;
  p.thumbwidth = thumbwidth;
  p.thumbheight = thumbheight;
  p.folder = folder;
  if (p.folder.size() > 1 && p.folder.back() == '/') p.folder.pop_back();
  if (name.empty()) return 0;
  OpenPickedFile(p, name);
  return p.slot && images[p.slot].inuse ? p.slot : 0;
}

int32_t ImageOpen(int32_t showrequester, int32_t interactive, int32_t drawwindow, int32_t forced) {
  if (showrequester) RunOpenRequester();
  else filemanagermulti = 0;
  if (filemanagername.empty() && !filemanagermulti && !forced) return 0;
  topenpass p;
  p.interactive = interactive;
  p.drawwindow = drawwindow;
  p.forced = forced;
  p.multi = filemanagermulti != 0;
  p.folder = currentdirectory;
  if (p.folder.size() > 1 && p.folder.back() == '/') p.folder.pop_back();
  for (const std::string& name : PickedNames(p))
    if (!OpenPickedFile(p, name)) break;
  // A sequence that ended before its last frame leaves nothing behind: no
  // image exists without its window.
  if (p.seq.animation) {
    GiveUpSlot(p.seq.animation);
    p.slot = 0;
  }
  CloseFrameProgress();
  if (p.multi) {
    FileManagerFreeSelection();
    filemanagermulti = 0;
  }
  return p.slot;
}

}  // namespace tobra
