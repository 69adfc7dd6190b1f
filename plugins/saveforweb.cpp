/*
 * Writes an image's generated HTML page and its slice pictures to a folder. image_save_forweb
 * picks the image and either opens a dialog whose controls edit the settings globals, or swaps
 * preview values into those globals for one run. Both ways lead to apply_save_forweb, which checks
 * the folder, closes the dialog, writes the page and hands over to SaveSlices. That runs one
 * format module per slice through the shared plugininfo record, so filling the record, running the
 * module and reading the result happen under one lock.
 */
#include "plugins/saveforweb.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "image/docwindow.h"
#include "image/image.h"
#include "image/memory.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_shell.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "system/params.h"
#include "system/progress.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"
#include "toolkit/dirtree.h"
#include "toolkit/menus.h"
#include "toolkit/requester_commands.h"

namespace tobra {

tshortstring SaveForWebName, SaveForWebFolder;
int32_t SaveForWebHtml = 1, SaveForWebSlices = 1;
int32_t SaveForWebWindow = 0;
void (*saveforwebmessagehook)(const std::string& text) = nullptr;

namespace {

// Set by image_save_forweb and never cleared here, so it can outlive its image; apply_save_forweb
// checks the range and inuse again before using it.
int32_t webimage = 0;
// True only while image_save_forweb runs apply_save_forweb for a preview; it narrows the access
// modes of what is written to the owner.
bool previewing = false;
// The dialog's list of used paths. The folder combo field refers to it, so it is freed after the
// window closes and rebuilt at each opening.
tmenu* historymenu = nullptr;
std::string previewfolder;

void Message(const std::string& text) {
  if (saveforwebmessagehook) saveforwebmessagehook(text);
  else message(text);
}
std::string T(const char* text) { return std::string(TranslateMessage(text)); }

// stat follows symbolic links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every missing level of the path (mkdir -p).
bool MakeFolders(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  // The search starts at 1 to skip the root slash: "/a/b" tries "/a", then "/a/b" once no further
  // slash is found.
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string part = at == std::string::npos ? path : path.substr(0, at);
    // EEXIST is tolerated because someone else may create the level between the test and mkdir. It
    // also hides a plain file of that name, which the IsFolder test at the end catches for the
    // last level.
    if (!IsFolder(part) && ::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) break;
  }
  return IsFolder(path);
}

// A slice's picture is named by one plain path component.
bool PlainName(std::string_view name) {
  // The cast to uint8_t keeps UTF-8 names valid: with a signed char, bytes from 128 up would be
  // negative and count as control characters.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         std::none_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < 32; });
}

// Gives an empty text when the image has no HTML lines; apply_save_forweb then still writes the
// page, empty.
std::string PageText(const timage& img) {
  std::string text;
  if (!img.html || !img.html->lines) return text;
  for (int32_t i = 0; i < img.html->linecount; ++i) {
    const thtmlline& l = img.html->lines[i];
    // The stored length is capped at the size of the line's buffer, so a wrong length cannot read
    // past it.
    text.append(l.text, std::min<size_t>(l.length, sizeof l.text));
    text += '\n';
  }
  return text;
}

// A lossy slice's preview holds what its decoder gave back; its file must
// be encoded from what the estimate encoded (the picture over the matte
// where the format keeps no transparency), or it would be compressed twice.
// Puts those pixels into the preview and returns a handle of the decoded
// rows to put back (0 when nothing was swapped).
int32_t SwapInSource(int32_t image, const tslice& s, const twebfilter& wf) {
  timage& img = images[image];
  if (!img.optimview) return 0;
  // Slice corners are inclusive: x1 = 10 and x2 = 19 make 10 columns.
  const int32_t w = s.x2 - s.x1 + 1, h = s.y2 - s.y1 + 1;
  int32_t kept = 0;
  if (!AllocateMemory(kept, int64_t(w) * h * 4, w * 4)) return 0;
  const int32_t m = s.settings.mattecolor;
  // The matte colour is packed with red highest: 0xFF8000 gives 255, 128, 0.
  const int32_t matte[3] = {m >> 16 & 255, m >> 8 & 255, m & 255};
  std::vector<uint8_t> row(size_t(w) * 4);
  for (int32_t y = 0; y < h; ++y) {
    // Byte offset of the slice's row in the whole picture at 4 bytes a pixel: with width 100, x1 =
    // 10 and y1 = 20, the first row starts at (2000 + 10) * 4 = 8040.
    const int64_t offset = (int64_t(s.y1 + y) * img.width + s.x1) * 4;
    // The decoded row must be copied to the kept block before the same buffer is reused for the
    // merged picture, or SwapBack would have nothing to restore.
    MemoryRead(img.optimview, offset, row.data(), int64_t(row.size()));
    MemoryRowWrite(0, y, w * 4 - 1, kept, row.data());
    ImageMergedRead(image, offset, row.data(), int64_t(row.size()));
    if (!wf.transparency)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* px = &row[size_t(x) * 4];
        // Transparency 0 is opaque and needs no mixing. Otherwise the matte gets the table's share
        // of the difference between pixel and matte. That difference can be negative, hence
        // blendzero: 10 over a matte of 255 looks up blendzero - 245.
        for (int32_t c = 0; c < 3 && px[3] != 0; ++c)
          px[c] = uint8_t(matte[c] + blendtable[px[3]][blendzero + px[c] - matte[c]]);
        // The matte is now mixed in, so the pixel is marked opaque for a format that keeps no
        // transparency.
        px[3] = 0;
      }
    MemoryWrite(row.data(), int64_t(row.size()), img.optimview, offset);
  }
  return kept;
}

// Undoes SwapInSource with the same slice rectangle. The kept block is released even if the
// preview is gone and no row can be put back.
void SwapBack(int32_t image, const tslice& s, int32_t& kept) {
  timage& img = images[image];
  const int32_t w = s.x2 - s.x1 + 1, h = s.y2 - s.y1 + 1;
  std::vector<uint8_t> row(size_t(w) * 4);
  for (int32_t y = 0; y < h && img.optimview; ++y) {
    MemoryRowRead(0, y, w * 4 - 1, kept, row.data());
    MemoryWrite(row.data(), int64_t(row.size()), img.optimview,
                (int64_t(s.y1 + y) * img.width + s.x1) * 4);
  }
  DeallocateMemory(kept);
}

// Runs the format module of each slice that has a usable format. A slice without one is skipped
// silently; a bad name or a failed write is reported, and the loop goes on.
void SaveSlices(timage& img, const std::string& folder) {
  const std::string imgfolder = folder + "/img";
  debuglog(" mkdir " + imgfolder);
  if (!MakeFolders(imgfolder, previewing ? 0700 : 0755)) {
    Message("#" + T("Failed to create new directory, correct it and check your permissions.") +
            ";" + EscapeControlBytes(imgfolder));
    return;
  }
  init_ipercent(T("Saving HTML, slices, image maps..."), nullptr, 0);
  if (videoopen) SetMouseCursor(3), LockMouseCursor();
  debuglog(" Save slices");
  // Writing a slice is no save of the image: its modified flag stays.
  const int32_t modified = img.modified;
  const int32_t count = img.slices ? img.slicecount : 0;
  for (int32_t s = 1; s <= count; ++s) {
    ProgressWindowUpdate(s, count);
    debuglog("  Slice " + std::to_string(s));
    const tslice& slice = img.slices[s - 1];
    const toptimizesettings& o = slice.settings;
    const std::string name(o.filename.text, std::min<size_t>(o.filename.length, 127));
    // webformat is a 1-based place in WebExportFormatList, and the entry found there holds a
    // 1-based index into filters. Both are checked before use.
    if (o.webformat < 1 || size_t(o.webformat) > WebExportFormatList.size()) continue;
    const twebfilter& wf = WebExportFormatList[size_t(o.webformat - 1)];
    if (wf.format < 1 || wf.format > filtercount || !filters[wf.format]) continue;
    if (!PlainName(name) || !PluginTextFits(imgfolder) || !PluginTextFits(name)) {
      Message("!" + FormatMsg1(T("The slice file name %s is not a plain file name."),
                               EscapeControlBytes(name)));
      continue;
    }
    const tfilter& f = *filters[wf.format];
    {
      // Held to the end of this block, because plugininfo is shared: another run in between could
      // change the parameters before the call, or the status and error text after it.
      auto lock = PluginRunLock();
      ClearPluginParameters();
      SetPluginText(plugininfo.folder, imgfolder);
      SetPluginText(plugininfo.filename, name);
      plugininfo.image = webimage;
      // Stays 0 for a slice without stored options, so the module does not see a count left by an
      // earlier run.
      plugininfo.paramcount = 0;
      if (o.params && o.paramcount > 0) {
        const int32_t n = std::min(o.paramcount, paramstorerecords);
        ParametersSave(o.params, n, plugininfo.params, "save for web");
        plugininfo.paramcount = n;
      }
      plugininfo.operation = plgopwrite;
      plugininfo.x1 = slice.x1, plugininfo.y1 = slice.y1;
      plugininfo.x2 = slice.x2, plugininfo.y2 = slice.y2;
      plugininfo.slice = s;
      debuglog("   SliceArea " + std::to_string(slice.x1) + "," + std::to_string(slice.y1) + " " +
               std::to_string(slice.x2) + "," + std::to_string(slice.y2));
      debuglog("   SliceFile " + imgfolder + "/" + name);
      ProgressStart(FormatMsg2(T("Saving slice %s to %s..."), std::to_string(s),
                               EscapeControlBytes(imgfolder + "/" + name)));
      // Only lossy formats need the swap. The rows must be in place before the module runs and go
      // back right after it, whether or not it succeeded.
      int32_t kept = (f.flags & fmtlossy) ? SwapInSource(webimage, slice, wf) : 0;
      runpluginquietly(PluginFolder() + "/" + f.id, f.number, plugininfo);
      if (kept) SwapBack(webimage, slice, kept);
      // A slice the module could not write is reported and the next one
      // goes on.
      if (!plugininfo.status)
        Message(plugininfo.errortext.length
                    ? PluginText(plugininfo.errortext)
                    : FormatMsg1(T("Cannot save slice %s."), std::to_string(s)));
    }
    RefreshStatusBar();
    // The module created the file with a mode of its own, so a preview picture is narrowed to the
    // owner afterwards.
    if (previewing) ::chmod((imgfolder + "/" + name).c_str(), 0600);
  }
  img.modified = modified;
  if (videoopen) UnlockMouseCursor(), SetMouseCursor(1);
  ProgressWindowClose();
}

// The current folder goes in as the starting path and the choice comes back in the same string. An
// empty result or "#" leaves the setting alone; the redraw shows the new value in the open dialog.
void ChooseFolder() {
  std::string path = ShortString(SaveForWebFolder);
  app_directorymanager(path, "", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!path.empty() && path != "#") SetShortString(SaveForWebFolder, path);
  if (SaveForWebWindow != 0 && windows[SaveForWebWindow].inuse) DrawWindow(SaveForWebWindow);
}

bool SaveClicked() { return apply_save_forweb(); }

}  // namespace

std::string SaveForWebPreviewFolder() { return previewfolder; }

// Serves Cancel, the window's own closing, saving and previewing, so it must also work when no
// dialog is open.
void CloseSaveForWebDialog() {
  if (SaveForWebWindow != 0 && SaveForWebWindow <= maxwindows && windows[SaveForWebWindow].inuse)
    CloseWindow(SaveForWebWindow);
  SaveForWebWindow = 0;
  FreeMenu(historymenu);
}

bool apply_save_forweb() {
  // Works on a copy, from which trailing slashes are cut so that joined paths have just one:
  // "/home/web/" becomes "/home/web", while "/" alone stays.
  std::string folder = ShortString(SaveForWebFolder);
  if (folder.empty()) {
    Message(T("Please choose directory where do you want to save your project."));
    return false;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  debuglog("SaveForWeb:Init");
  if (!IsFolder(folder)) {
    // With no hook to ask the user, the answer counts as no and nothing is created.
    const int32_t answer =
        queryyesnohook
            ? queryyesnohook(T("Selected directory does not exist, do you want to create it?"))
            : 0;
    if (answer != 1) {
      Message("#" + T("Cannot continue, please enter new directory."));
      return false;
    }
    debuglog(" mkdir " + folder);
    if (!MakeFolders(folder, 0755)) {
      Message("#" + T("Failed to create new directory, correct it and check your permissions."));
      return false;
    }
  }
  debuglog(" DestroyDialog");
  // Every refusal above leaves the dialog open for correction. From here on it is closed, so later
  // errors are only reported.
  CloseSaveForWebDialog();
  if (webimage < 1 || webimage > maximages || !images[webimage].inuse) return false;
  timage& img = images[webimage];
  const std::string name = ShortString(SaveForWebName);
  if (SaveForWebHtml) {
    const std::string path = folder + "/" + name;
    debuglog(" Save HTML to " + path);
    // The name is tested first, so a name with a slash never reaches the file writer. A failed
    // page also stops the slices.
    if (!PlainName(name) || !WriteFileReplacing(path, PageText(img), previewing ? 0600 : 0644)) {
      Message("!" + T("Error creating HTML file, access denied or disk full.") + ";" +
              EscapeControlBytes(path));
      return false;
    }
  }
  if (SaveForWebSlices) SaveSlices(img, folder);
  // Slice failures do not change the result: true means the run got past the page, and a preview
  // then opens it even if some pictures are missing.
  return true;
}

void image_save_forweb(int32_t image, int32_t preview) {
  if (image < 1 || image > maximages || !images[image].inuse) return;
  webimage = image;
  if (preview) {
    CloseSaveForWebDialog();
    // One private folder of this run, made the first time.
    if (previewfolder.empty() || !IsFolder(previewfolder)) {
      // mkdtemp overwrites the six X characters in place and creates the folder for the owner
      // alone, so the string itself serves as its writable buffer.
      std::string pattern = GetTempFolder() + "/web-XXXXXX";
      previewfolder = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    if (previewfolder.empty()) {
      Message("#" + T("Failed to create new directory, correct it and check your permissions."));
      return;
    }
    // apply_save_forweb reads its settings from the globals, so the user's values are set aside
    // for the preview and put back before its result is looked at.
    const tshortstring keepname = SaveForWebName, keepfolder = SaveForWebFolder;
    const int32_t keephtml = SaveForWebHtml, keepslices = SaveForWebSlices;
    SetShortString(SaveForWebFolder, previewfolder);
    SetShortString(SaveForWebName, "index.html");
    SaveForWebHtml = SaveForWebSlices = 1;
    previewing = true;
    const bool written = apply_save_forweb();
    previewing = false;
    SaveForWebName = keepname, SaveForWebFolder = keepfolder;
    SaveForWebHtml = keephtml, SaveForWebSlices = keepslices;
    if (!written) return;
    const std::string page = previewfolder + "/index.html";
    if (ExecuteFile(page, "", executeopen) <= 32)
      Message("#" +
              FormatMsg1(T("Failed to launch URL: %s"), EscapeControlBytes("file://" + page)));
    return;
  }
  // One dialog at a time: its controls are bound to the same globals and history menu.
  if (SaveForWebWindow != 0 && windows[SaveForWebWindow].inuse) return;
  FreeMenu(historymenu);
  NewMenu();
  for (const std::string& p : usedpaths)
    if (!p.empty()) AddMenuItem(p, 0);
  historymenu = CurrentMenu();
  int32_t x1, y1, x2, y2;
  PlaceNewWindow(350, 140, x1, y1, x2, y2);
  SaveForWebWindow =
      OpenWindow(x1, y1, x2, y2, T("Save for web..."), wfclose | wfmodal | wfnodefault);
  if (SaveForWebWindow == 0) return;
  windows[SaveForWebWindow].closeproc = CloseSaveForWebDialog;
  BeginControls();
  AddLabel(60, 15, T("Filename:"), Window_TextColor, labelright);
  AddLabel(60, 35, T("Directory:"), Window_TextColor, labelright);
  // The controls get the addresses of the settings themselves, so Save needs no copying step
  // before apply_save_forweb reads them.
  AddEditField(65, 11, -13, 28, &SaveForWebName, editshortstring);
  AddComboField(65, 31, -35, 48, historymenu, &SaveForWebFolder, combostring);
  AddProcButton(-30, 31, -13, 48, "...", ChooseFolder, 0);
  AddCheckBox(68, 54, &SaveForWebHtml, T("Save generated HTML code"), 0);
  AddCheckBox(68, 72, &SaveForWebSlices, T("Save corresponding slice images"), 0);
  AddSeparator(0, -1, -28);
  AddProcButton(
      -138, -21, -78, -4, T("Save"), [] { SaveClicked(); }, 0);
  AddProcButton(-73, -21, -13, -4, T("Cancel"), CloseSaveForWebDialog, 0);
  EndControls(SaveForWebWindow);
  DrawWindowBuffered(SaveForWebWindow);
}

// Gives the two short strings their first values; the two switches already start at 1.
void SaveForWebInit() {
  SetShortString(SaveForWebName, "index.html");
  SetShortString(SaveForWebFolder, "");
  SaveForWebHtml = SaveForWebSlices = 1;
}

}  // namespace tobra
