/*
 * Runs the modal windows in which the user edits the shared gallery settings: a main dialog and
 * three more opened from it for advanced options, navigation buttons and batch folders. Controls
 * are given the addresses of fields in gallery, so an edit lands there directly and Cancel does
 * not undo it. Opening a window that is already live only activates it; closing one resets its
 * number to 0 and frees the menus it used. The side windows redraw the main dialog when they
 * change something it shows. Folder, file and settings requesters work through shared globals,
 * which the file handlers save and put back.
 */
#include "exchange/gallery_dialogs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "exchange/gallery_run.h"
#include "exchange/gallery_settings.h"
#include "image/docwindow.h"
#include "platform/core/os_files.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_style.h"
#include "plugins/imageopen.h"
#include "system/config_keys.h"
#include "system/fonts.h"
#include "system/tob_sys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/dirtree.h"
#include "toolkit/filerequester.h"
#include "toolkit/menus.h"

namespace tobra {

// Window numbers, 0 while closed. The close procedures reset them, and the openers test them
// through Live before building a second copy.
int32_t gallerywindow = 0, galleryadvancedwindow = 0, gallerybuttonswindow = 0,
        gallerybatchwindow = 0;
void (*gallerymessagehook)(const std::string& text) = nullptr;

namespace {

// Built just before the window that shows them and freed after it closes, because the option lists
// hold these pointers while the window is up.
tmenu* encodingmenu = nullptr;
tmenu* alignmenu = nullptr;
tmenu* captionmenu = nullptr;
tmenu* sortingmenu = nullptr;
tmenu* charsetmenu = nullptr;
// Held as 0 or 1 to match the title field's two pages. It is refreshed when the main dialog opens,
// when the advanced window closes and after settings are loaded.
int32_t useshowntitle = 0;  // UseNameFile as the main dialog's pages read it

void Say(const std::string& text) { GalleryMessage(text); }

// The range test comes first so that 0, the number of a closed window, never indexes the table.
bool Live(int32_t w) { return w >= 1 && w <= maxwindows && windows[w].inuse; }

// Does nothing for a closed window, so handlers can name every window that might show a changed
// value without knowing which are open.
void Redraw(int32_t w) {
  if (Live(w)) DrawWindow(w);
}

// PlaceNewWindow fills in the rectangle for the wanted size. Callers take a result of 0 as failure
// and must then release what they built for the window.
int32_t Open(int32_t width, int32_t height, const std::string& title, int32_t flags) {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(width, height, x1, y1, x2, y2);
  return OpenWindow(x1, y1, x2, y2, title, flags);
}

// AddMenuItem appends to the menu NewMenu has just started, and CurrentMenu hands that one back,
// so no other menu may be started in between.
tmenu* Menu(std::initializer_list<const char*> items) {
  NewMenu();
  for (const char* item : items) AddMenuItem(item, 0);
  return CurrentMenu();
}

// Null pointers are skipped, so the openers can call this before any menu has been built.
void FreeMenus(std::initializer_list<tmenu**> menus) {
  for (tmenu** m : menus)
    if (*m) FreeMenu(*m);
}

// The number is the argument of the "..." button: 1 for the source; the main dialog passes 2 for
// the destination.
tshortstring* FolderSetting(int32_t which) {
  return which == 1 ? &gallery.Source : &gallery.Destination;
}

// The main dialog passes 1, which reaches Texture through the default case. The buttons window
// passes 2, 3 and 4 for previous, up and next, so its loop must keep that order.
tshortstring* FileSetting(int32_t which) {
  switch (which) {
    case 2: return &gallery.PrevFile;
    case 3: return &gallery.UpFile;
    case 4: return &gallery.NextFile;
    default: return &gallery.Texture;
  }
}

// The "..." buttons of the two folders.
void BrowseGalleryFolder(int32_t which, int32_t) {
  tshortstring& setting = *FolderSetting(which);
  std::string path = ShortString(setting);
  // The current setting goes in as the path and the choice comes back in the same string; an empty
  // one leaves the setting alone.
  app_directorymanager(path, "", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (path.empty()) return;
  SetShortString(setting, path);
  Redraw(gallerywindow);
}

// The "..." buttons of the texture and the button images.
void load_file(int32_t which, int32_t) {
  tshortstring& setting = *FileSetting(which);
  // FileManager takes and returns its folder and name through globals. They are kept here and
  // restored below, so picking an image does not move the program's current folder.
  const std::string keepfolder = currentdirectory, keepname = filemanagername;
  NewMenu();
  AddMenuItem(FilterItem("*.*", "all files"), 0);
  filemanagerfilters = CurrentMenu();
  filemanagerfilterindex = 1;
  // Cleared beforehand so that a name left from an earlier requester cannot pass for a choice when
  // the user cancels.
  filemanagername.clear();
  FileManager("Open file...", 0, 1);
  FreeMenu(filemanagerfilters);
  if (!filemanagername.empty()) {
    std::string folder = currentdirectory;
    // Adds the slash only where it is missing: "/pics" with "a.jpg" gives "/pics/a.jpg", while the
    // root "/" gives "/a.jpg".
    if (folder.empty() || folder.back() != '/') folder += '/';
    SetShortString(setting, folder + filemanagername);
  }
  currentdirectory = keepfolder;
  filemanagername = keepname;
  // The texture is shown in the main dialog and the three button images in the buttons window, so
  // both are redrawn whichever field changed.
  Redraw(gallerywindow);
  Redraw(gallerybuttonswindow);
}

void AddLabels(int32_t x, std::initializer_list<std::pair<int32_t, const char*>> rows) {
  for (const auto& [y, text] : rows) AddLabel(x, y, text, 0, labelright);
}

// Two copies of a field on pages keyed on a variable: editable while it is
// 0, greyed while it is 1.
void SwitchedField(int32_t x1, int32_t y1, int32_t x2, int32_t y2, tshortstring* var,
                   int32_t* key) {
  // Both copies edit the same variable, so the text stays the same when the key changes and the
  // other page takes over.
  for (int32_t value : {0, 1}) {
    BeginPage(x1, y1, x2, y2, "", value, key, pagenoframe);
    AddEditField(x1, y1, x2, y2, var, editshortstring | (value ? controldisabled : 0));
    EndPage();
  }
}

// The settings folder of the load and save requesters: the program's
// System folder, or the user's own when the program's cannot be written.
std::string SettingsFolder() {
  // If the program's folder is not writable and there is no user folder either, the program's
  // folder is still returned, so a requester has a place to start.
  if (!systemfolder.empty() && ::access(systemfolder.c_str(), W_OK) == 0) return systemfolder;
  return userfolder.empty() ? systemfolder : userfolder;
}

// Overwrites the shared current folder and file name, so callers must save both first and restore
// them after reading the choice. Mode 1 is used for loading and 0 for saving; false means no file
// was chosen.
bool RunSettingsRequester(const std::string& title, int32_t mode) {
  currentdirectory = SettingsFolder();
  filemanagername.clear();
  NewMenu();
  AddMenuItem(FilterItem("*.wps", "Gallery settings"), 0);
  filemanagerfilters = CurrentMenu();
  filemanagerfilterindex = 1;
  FileManager(title, 0, mode);
  FreeMenu(filemanagerfilters);
  return !filemanagername.empty();
}

void DrawBatchItem(int32_t row, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t selected) {
  // Rows are 1-based, and the list may ask for one outside the batch, which is left blank.
  if (row < 1 || row > int32_t(gallerybatch.size())) return;
  if (selected) bar(x1, y1, x2, y2, EditSelected);
  std::string shown;
  // The text starts 6 pixels in and 5 stay free on the right, hence 11. A row from x 10 to 209 is
  // 200 wide and leaves 189 for the text.
  EllipsizeText(EscapeControlBytes(gallerybatch[size_t(row) - 1]), x2 - x1 + 1 - 11, shown);
  DrawText(x1 + 6, y1 + 3, shown, TextColor);
}

// The window is closed before its menus are freed, since its lists still refer to them. The
// name-file switch is copied before the redraw so that the main dialog's title field turns grey or
// editable at once.
void CloseAdvancedOptions() {
  CloseWindow(galleryadvancedwindow);
  galleryadvancedwindow = 0;
  FreeMenus({&alignmenu, &captionmenu, &sortingmenu, &charsetmenu});
  useshowntitle = gallery.UseNameFile ? 1 : 0;
  Redraw(gallerywindow);
}

void close_button_options() {
  // With the Images choice, all three file names are required before the window may close. As this
  // is also the window's close procedure, the close box is held to the same rule; with Standard
  // chosen the names may be empty.
  if (gallery.ButtonType == 2 && (gallery.PrevFile.length == 0 || gallery.UpFile.length == 0 ||
                                  gallery.NextFile.length == 0)) {
    Say("You forgot to specify filenames of your images.");
    return;
  }
  CloseWindow(gallerybuttonswindow);
  gallerybuttonswindow = 0;
}

// Adds the controls between BeginControls and EndControls, which attaches them to gallerywindow,
// so the window must already be open. Negative coordinates count back from the right or bottom
// edge.
void BuildMainControls() {
  BeginControls();
  AddProcButton(288, 8, 346, 25, "OK", apply_photo_gallery, 0);
  AddProcButton(288, 28, 346, 45, "Cancel", CloseGalleryDialog, 0);
  AddProcButton(288, 58, 346, 75, "Advanced", advanced_options, 0);
  AddProcButton(288, 78, 346, 95, "Buttons", button_options, 0);
  AddProcButton(288, 98, 346, 115, "Batch", batch_options, 0);
  AddProcButton(288, -45, 346, -28, "Load", load_photo_gallery, 0);
  AddHint(288, -45, 346, -28, "Load photo gallery settings");
  AddProcButton(288, -25, 346, -8, "Save", store, 0);
  AddHint(288, -25, 346, -8, "Save current photo gallery settings");

  AddGroupFrame(5, 4, 280, 80, "Directory");
  AddLabels(70, {{22, "Source:"}, {42, "Destination:"}});
  // The source can be edited while gallerysourcemode is 0 and is greyed at 1, when the batch list
  // supplies the folders.
  SwitchedField(75, 18, 245, 35, &gallery.Source, &gallerysourcemode);
  // The browse button needs the same pair of pages as the field beside it. Its hint is added
  // further down, outside the pages, and so serves both states.
  for (int32_t value : {0, 1}) {
    BeginPage(250, 18, 267, 35, "", value, &gallerysourcemode, pagenoframe);
    AddArgButton(250, 18, 267, 35, "...", BrowseGalleryFolder, 1, 0, value ? controldisabled : 0);
    EndPage();
  }
  AddHint(75, 18, 245, 35, "Path to directory where your images are located");
  AddEditField(75, 38, 245, 55, &gallery.Destination, editshortstring);
  AddHint(75, 38, 245, 55, "This directory will contain generated thumbnails and HTML code");
  AddArgButton(250, 38, 267, 55, "...", BrowseGalleryFolder, 2, 0, 0);
  AddHint(250, 18, 267, 35, "Browse");
  AddHint(250, 38, 267, 55, "Browse");
  AddCheckBox(75, 62, &gallery.SubDirectories, "Include all subdirectories", 0);

  AddGroupFrame(5, 85, 280, 236, "Web");
  AddLabels(70, {{103, "Title:"},
                 {123, "Author:"},
                 {143, "Date, Mail:"},
                 {163, "Background:"},
                 {183, "Links:"}});
  AddLabels(190, {{163, "Texture:"}});
  AddLabels(195, {{183, "Text:"}});
  // Greyed while UseNameFile is on, as of the last refresh of useshowntitle.
  SwitchedField(75, 99, 267, 116, &gallery.Title, &useshowntitle);
  AddEditField(75, 119, 267, 136, &gallery.Author, editshortstring);
  AddEditField(75, 139, 148, 156, &gallery.Date, editshortstring);
  AddEditField(151, 139, 267, 156, &gallery.Mail, editshortstring);
  // A colour button takes three pointers, one per channel, and writes the chosen colour straight
  // into the settings.
  AddColorButton(75, 159, 142, 176, nullptr, 0, &gallery.Back[0], &gallery.Back[1],
                 &gallery.Back[2], 0);
  AddHint(75, 159, 142, 176, "Background color of generated web pages");
  AddColorButton(75, 179, 142, 196, nullptr, 0, &gallery.Link[0], &gallery.Link[1],
                 &gallery.Link[2], 0);
  AddHint(75, 179, 142, 196, "Color of hypertext links");
  AddColorButton(200, 179, 267, 196, nullptr, 0, &gallery.Text[0], &gallery.Text[1],
                 &gallery.Text[2], 0);
  AddEditField(195, 159, 247, 176, &gallery.Texture, editshortstring);
  AddHint(195, 159, 247, 176, "Filename of background texture, for example \"texture.jpg\"");
  AddArgButton(250, 159, 267, 176, "...", load_file, 1, 0, 0);
  AddCheckBox(75, 203, &gallery.Navigate, "Insert navigation buttons", 0);
  AddCheckBox(75, 218, &gallery.Launch, "Automatically launch web browser", 0);

  AddGroupFrame(5, 241, 280, 387, "Thumbnails");
  AddLabels(70, {{259, "Size:"}, {279, "Quality:"}, {299, "Encoding:"}, {319, "Horiz.space:"}});
  AddLabel(128, 259, "%", 0, 0);
  AddLabel(128, 279, "%", 0, 0);
  AddLabels(205, {{259, "Columns:"}, {279, "Rows:"}, {299, "Border:"}, {319, "Vert.space:"}});
  AddLabel(260, 299, "pt.", 0, 0);
  AddIntField(75, 255, 120, 272, &gallery.ThumbSize, 1, 100, 0);
  AddIntField(75, 275, 120, 292, &gallery.ThumbQuality, 0, 100, 0);
  AddHint(75, 275, 120, 292, "JPEG compression quality");
  // encodingmenu must be built before this call; export_photo_gallery does so ahead of opening the
  // window.
  AddOptionList(75, 295, 155, 312, encodingmenu, &gallery.Encoding);
  AddIntField(75, 315, 120, 332, &gallery.ThumbHorizSpace, 0, 100, 0);
  // Both lower limits are 1, so a page as entered here has room for at least one thumbnail; the
  // upper limits allow 32 x 256 = 8192.
  AddIntField(210, 255, 255, 272, &gallery.Cols, 1, 32, 0);
  AddIntField(210, 275, 255, 292, &gallery.Rows, 1, 256, 0);
  AddIntField(210, 295, 255, 312, &gallery.Border, 0, 32, 0);
  AddIntField(210, 315, 255, 332, &gallery.ThumbVertSpace, 0, 100, 0);
  AddCheckBox(75, 339, &gallery.Tags, "Create bubble help information", 0);
  AddCheckBox(75, 354, &gallery.Recompress, "Force JPEG images recompression", 0);
  AddCheckBox(75, 369, &gallery.Comments, "Add comment to each thumbnail", 0);
  EndControls(gallerywindow);
}

}  // namespace

// An assigned hook takes the text in place of the message box, so nothing appears on screen from
// here.
void GalleryMessage(const std::string& text) {
  if (gallerymessagehook) gallerymessagehook(text);
  else message(text);
}

void export_photo_gallery() {
  // A second call brings the open dialog forward and returns before the settings below are
  // touched, so edits in progress survive.
  if (Live(gallerywindow)) {
    ActivateWindow(gallerywindow);
    return;
  }
  // Releases a menu still held from an earlier opening before its pointer is overwritten.
  FreeMenus({&encodingmenu});
  encodingmenu = Menu({"standard", "progressive"});
  if (gallery.Source.length == 0) SetShortString(gallery.Source, currentdirectory);
  // Each new dialog starts with the single source folder; closing the batch window with folders
  // listed switches this to 1.
  gallerysourcemode = 0;
  useshowntitle = gallery.UseNameFile ? 1 : 0;
  // Set on every opening, so a date typed or loaded earlier gives way to today's.
  SetShortString(gallery.Date, GalleryTodayText());
  gallerywindow = Open(360, 415, "Web Photo Gallery", wfclose | wfmodal);
  if (gallerywindow == 0) {
    // No close procedure will run for a window that never opened, so the menu has to be freed
    // here.
    FreeMenus({&encodingmenu});
    return;
  }
  // The close box therefore acts like Cancel and empties the batch list too.
  windows[gallerywindow].closeproc = CloseGalleryDialog;
  BuildMainControls();
  DrawWindow(gallerywindow);
}

// Takes down the window and its menu but keeps the batch list, so its folders are still there once
// the dialog is gone. Calling it with no window open is harmless.
void CloseGalleryDialogForRun() {
  if (Live(gallerywindow)) CloseWindow(gallerywindow);
  gallerywindow = 0;
  FreeMenus({&encodingmenu});
}

// The Cancel path: on top of closing, it drops the batch folders. Edits already made to the other
// settings stay.
void CloseGalleryDialog() {
  CloseGalleryDialogForRun();
  ClearGalleryBatch();
}

void advanced_options() {
  if (Live(galleryadvancedwindow)) {
    ActivateWindow(galleryadvancedwindow);
    return;
  }
  // The same four menus are freed here, on a failed opening and on closing; one added to this
  // window must join all three lists.
  FreeMenus({&alignmenu, &captionmenu, &sortingmenu, &charsetmenu});
  alignmenu = Menu({"left", "center", "right"});
  captionmenu = Menu({"none", "filename", "filename, size", "date, time", "filename, date"});
  sortingmenu = Menu({"unsorted", "by name", "by size", "by date"});
  // Built by hand because Menu adds plain items only, while here an empty string becomes a
  // separator between the groups of character sets.
  NewMenu();
  for (const char* item : {"windows-1256\tArabic",
                           "windows-1257\tBaltic",
                           "windows-1250\tCentral Europe",
                           "windows-1251\tCyrilic",
                           "windows-1253\tGreek",
                           "windows-1255\tHebrew",
                           "windows-874\tThai",
                           "windows-1254\tTurkish",
                           "windows-1258\tVietnamese",
                           "windows-1252\tWestern Europe",
                           "",
                           "iso-8859-4\tBaltic",
                           "iso-8859-2\tCentral Europe",
                           "iso-8859-5\tCyrilic",
                           "iso-8859-7\tGreek",
                           "iso-8859-15\tLatin 9",
                           "iso-8859-9\tTurkish",
                           "iso-8859-1\tWestern Europe",
                           "",
                           "koi8-r\tCyrilic",
                           "koi8-u\tCyrilic",
                           "utf-8\tUnicode (8-bit)"})
    AddMenuItem(item, *item ? 0 : miseparator);
  charsetmenu = CurrentMenu();
  galleryadvancedwindow = Open(275, 369, "Advanced options", wfclose | wfmodal);
  // On failure the menus are freed at once, as CloseAdvancedOptions will not be called for them.
  if (galleryadvancedwindow == 0) {
    FreeMenus({&alignmenu, &captionmenu, &sortingmenu, &charsetmenu});
    return;
  }
  windows[galleryadvancedwindow].closeproc = CloseAdvancedOptions;
  BeginControls();
  AddGroupFrame(3, 2, -4, 202, "");
  AddLabels(75, {{20, "Title align:"},
                 {40, "Default font:"},
                 {60, "Font size:"},
                 {80, "Header:"},
                 {100, "Footer:"},
                 {120, "Captions:"},
                 {140, "Sorting:"}});
  AddLabels(74, {{160, "Charset:"}, {180, "Name file:"}});
  AddOptionList(80, 16, 180, 33, alignmenu, &gallery.TitleAlign);
  // Without a font list the field becomes plain text entry, so a font name can still be typed.
  if (FontMenu != nullptr && FontMenu->count > 0)
    AddComboField(80, 36, -15, 53, FontMenu, &gallery.Font, combostring);
  else AddEditField(80, 36, -15, 53, &gallery.Font, editshortstring);
  AddIntField(80, 56, 125, 73, &gallery.FontSize, 0, 64, 0);
  AddEditField(80, 76, -15, 93, &gallery.Header, editshortstring);
  AddHint(80, 76, -15, 93, "Text displayed at top of all pages, can contain HTML tags");
  AddEditField(80, 96, -15, 113, &gallery.Footer, editshortstring);
  AddHint(80, 96, -15, 113, "Text displayed at bottom of all pages, can contain HTML tags");
  AddOptionList(80, 116, 180, 133, captionmenu, &gallery.Caption);
  AddOptionList(80, 136, 180, 153, sortingmenu, &gallery.Sorting);
  // The flag combobeforetab keeps the part before the tab: choosing "windows-1250\tCentral Europe"
  // stores "windows-1250".
  AddComboField(80, 156, -15, 173, charsetmenu, &gallery.Charset, combostring | combobeforetab);
  AddEditField(80, 176, -30, 193, &gallery.NameFile, editshortstring);
  // Ticking this changes gallery at once, but the title field behind follows only when this window
  // closes.
  AddCheckBox(-26, 180, &gallery.UseNameFile, "", 0);

  AddGroupFrame(3, 204, -4, 284, "");
  AddLabels(75, {{222, "Thumb.width:"}, {242, "Left margin:"}, {262, "Top margin:"}});
  AddLabels(-65, {{222, "Thumb.height:"}, {242, "Right margin:"}, {262, "Bottom margin:"}});
  AddIntField(80, 218, 125, 235, &gallery.ScreenWidth, 32, 1600, 0);
  AddIntField(-60, 218, -15, 235, &gallery.ScreenHeight, 32, 1200, 0);
  AddIntField(80, 238, 125, 255, &gallery.MarginLeft, 0, 50, 0);
  AddIntField(-60, 238, -15, 255, &gallery.MarginRight, 0, 50, 0);
  AddIntField(80, 258, 125, 275, &gallery.MarginTop, 0, 50, 0);
  AddIntField(-60, 258, -15, 275, &gallery.MarginBottom, 0, 50, 0);

  AddGroupFrame(3, 285, 155, -4, "");
  // Radio buttons that share a variable form one group; picking one stores its number, here 1 to
  // 3, in LinkTarget.
  AddRadioButton(12, 297, "Link to page with image", 1, &gallery.LinkTarget, 0);
  AddRadioButton(12, 312, "Link directly to image", 2, &gallery.LinkTarget, 0);
  AddRadioButton(12, 327, "Link to zipped image", 3, &gallery.LinkTarget, 0);
  AddGroupFrame(160, 285, -4, -4, "");
  AddRadioButton(169, 297, "index.htm", 1, &gallery.ExtType, 0);
  AddRadioButton(169, 312, "index.html", 2, &gallery.ExtType, 0);
  // It has no caption because the edit field added next sits beside it and holds the custom index
  // file name.
  AddRadioButton(169, 327, "", 3, &gallery.ExtType, 0);
  AddEditField(182, 324, -8, 339, &gallery.IndexFileName, editshortstring);
  EndControls(galleryadvancedwindow);
  DrawWindow(galleryadvancedwindow);
}

void button_options() {
  if (Live(gallerybuttonswindow)) {
    ActivateWindow(gallerybuttonswindow);
    return;
  }
  gallerybuttonswindow = Open(260, 215, "Navigation buttons", wfclose | wfmodal);
  // This window builds no menus, so a failed opening leaves nothing to free.
  if (gallerybuttonswindow == 0) return;
  windows[gallerybuttonswindow].closeproc = close_button_options;
  windows[gallerybuttonswindow].focusbutton = 0;
  BeginControls();
  // One page per choice, each holding both groups, the other one greyed.
  for (int32_t type : {1, 2}) {
    // The pages are keyed on ButtonType, the variable the radio buttons write, so choosing the
    // other kind swaps the page and with it which group is greyed.
    BeginPage(0, 0, -1, -1, "", type, &gallery.ButtonType, pagenoframe);
    // For type 1 the text fields get 0 and the image fields controldisabled; for type 2 it is the
    // reverse.
    const int32_t standard = type == 1 ? 0 : controldisabled;
    const int32_t images = type == 2 ? 0 : controldisabled;
    AddGroupFrame(6, 5, -7, 85, "");
    AddRadioButton(20, 5, "Standard", 1, &gallery.ButtonType, 0);
    AddLabels(65, {{23, "Previous:"}, {43, "Up:"}, {63, "Next:"}});
    AddEditField(70, 19, -35, 36, &gallery.PrevText, editshortstring | standard);
    AddEditField(70, 39, -35, 56, &gallery.UpText, editshortstring | standard);
    AddEditField(70, 59, -35, 76, &gallery.NextText, editshortstring | standard);
    AddGroupFrame(6, 90, -7, -7, "");
    AddRadioButton(20, 90, "Images", 2, &gallery.ButtonType, 0);
    AddLabels(65, {{108, "Previous:"}, {128, "Up:"}, {148, "Next:"}});
    // Counts 2, 3, 4 through the loop, the numbers FileSetting maps to the previous, up and next
    // files.
    int32_t which = 2;
    for (auto [y, var] : {std::pair{104, &gallery.PrevFile}, std::pair{124, &gallery.UpFile},
                          std::pair{144, &gallery.NextFile}}) {
      AddEditField(70, y, -35, y + 17, var, editshortstring | images);
      AddArgButton(-32, y, -15, y + 17, "...", load_file, which++, 0, images);
    }
    AddCheckBox(70, 168, &gallery.ButtonBubble, "Create bubble help information", images);
    EndPage();
  }
  EndControls(gallerybuttonswindow);
  DrawWindow(gallerybuttonswindow);
}

void batch_options() {
  if (Live(gallerybatchwindow)) {
    ActivateWindow(gallerybatchwindow);
    return;
  }
  gallerybatchwindow = Open(370, 220, "Batch process...", wfclose | wfresizable | wfmodal | wfgrip);
  if (gallerybatchwindow == 0) return;
  twinrecord& w = windows[gallerybatchwindow];
  w.closeproc = CloseBatchOptions;
  // At 300 wide the Close button starts at 300 - 78 = 222, clear of Remove, which ends at 177.
  w.minwidth = 300;
  w.minheight = 100;
  BeginControls();
  // The list is given the addresses of the selection and the count, so gallerybatchcount must be
  // kept equal to the size of gallerybatch whenever that changes.
  AddDrawnList(2, 3, -3, -29, &gallerybatchselected, &gallerybatchcount, DrawBatchItem, nullptr, 15,
               0);
  AddSeparator(0, -1, -26);
  AddProcButton(2, -21, 57, -4, "Add", BatchAddFolder, 0);
  AddProcButton(62, -21, 117, -4, "Add subs", BatchAddSubfolders, 0);
  AddProcButton(122, -21, 177, -4, "Remove", batch_remove, 0);
  AddProcButton(-78, -21, -18, -4, "Close", CloseBatchOptions, 0);
  EndControls(gallerybatchwindow);
  windows[gallerybatchwindow].focusbutton = 4;
  DrawWindow(gallerybatchwindow);
}

// The source folder is the starting point and also receives the choice, so the next Add begins
// where this one ended.
void BatchAddFolder() {
  std::string path = ShortString(gallery.Source);
  app_directorymanager(path, "", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (path.empty()) return;
  SetShortString(gallery.Source, path);
  // A false result is reported as a full list. The source has already been changed by then and
  // keeps the new path.
  if (!AddGalleryBatchFolder(path)) Say("The batch list holds at most 256 folders.");
  Redraw(gallerywindow);
  Redraw(gallerybatchwindow);
}

// Adds the direct subfolders of the chosen folder, but neither the folder itself nor anything
// deeper.
void BatchAddSubfolders() {
  std::string path = ShortString(gallery.Source);
  app_directorymanager(path, "", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (path.empty()) return;
  SetShortString(gallery.Source, path);
  tfindrec rec;
  bool full = false;
  // The search reports through the shared findresult; any value but 0 ends the loop. FindEnd below
  // runs after a break as well, so the search is closed either way.
  for (FindFirstEntry(path + "/*.*", findeverything, rec); findresult == 0; FindNextEntry(rec)) {
    // Plain files and the two dot entries, which stand for the folder itself and its parent, are
    // passed over.
    if (rec.name == "." || rec.name == ".." || !(rec.kind & kindfolder)) continue;
    // A chosen path ending in a slash would double it: "/" and "pics" give "//pics", which the
    // next step reduces to "/pics".
    std::string folder = path + "/" + rec.name;
    while (folder.find("//") != std::string::npos) folder.replace(folder.find("//"), 2, "/");
    // Stops at the first refusal. Folders added so far stay in the list, and the message appears
    // once, after the search is closed.
    if (!AddGalleryBatchFolder(folder)) {
      full = true;
      break;
    }
  }
  FindEnd(rec);
  if (full) Say("The batch list holds at most 256 folders.");
  Redraw(gallerywindow);
  Redraw(gallerybatchwindow);
}

void batch_remove() {
  if (gallerybatch.empty()) {
    Say("There are no items to remove.");
    return;
  }
  // The selection is 1-based and 0 means none; erasing with a value outside the list would be
  // undefined behaviour, so it is refused first.
  if (gallerybatchselected < 1 || gallerybatchselected > int32_t(gallerybatch.size())) {
    Say("There is no item selected for removing.");
    return;
  }
  gallerybatch.erase(gallerybatch.begin() + (gallerybatchselected - 1));
  gallerybatchcount = int32_t(gallerybatch.size());
  // Keeps the selection inside the shorter list: removing row 3 of 3 selects row 2, and removing
  // the only row leaves 0, no selection.
  gallerybatchselected = std::min(gallerybatchselected, gallerybatchcount);
  Redraw(gallerybatchwindow);
}

// Serves both the Close button and the close box. Whether any folders are listed decides the
// source mode, which must be set before the final redraw because the main dialog's source field
// and browse button are keyed on it.
void CloseBatchOptions() {
  if (!gallerybatch.empty()) {
    gallerysourcemode = 1;
  } else {
    ClearGalleryBatch();
    gallerysourcemode = 0;
  }
  CloseWindow(gallerybatchwindow);
  gallerybatchwindow = 0;
  Redraw(gallerywindow);
}

void load_photo_gallery() {
  // The requester changes both globals, so they are kept here and restored at the end whether or
  // not a file was chosen.
  const std::string keepfolder = currentdirectory, keepname = filemanagername;
  if (RunSettingsRequester("Load settings...", 1)) {
    bool truncated = false;
    // The truncated flag is looked at only when the load succeeded, so one message at most is
    // shown.
    if (!LoadGallerySettings(currentdirectory + "/" + filemanagername, truncated))
      Say("There was an error loading gallery settings from file.");
    else if (truncated)
      Say("The batch list holds at most 256 folders: the further ones were not loaded.");
    // Done after a failed load too, so the window shows whatever the settings now hold.
    useshowntitle = gallery.UseNameFile ? 1 : 0;
    Redraw(gallerywindow);
  }
  currentdirectory = keepfolder;
  filemanagername = keepname;
}

void store() {
  const std::string keepfolder = currentdirectory, keepname = filemanagername;
  if (RunSettingsRequester("Save settings...", 0)) {
    std::string name = filemanagername;
    // The extension is added only when the name has no dot: "trip" becomes "trip.wps", while
    // "trip.v2" is kept as typed.
    if (name.find('.') == std::string::npos) name += ".wps";
    const std::string path = currentdirectory + "/" + name;
    // Tested after the extension is added, so the question concerns the file that would really be
    // written. Any answer but 1 leaves that file untouched and saves nothing.
    if (!FileExists(path) ||
        queryyesnohook("File already exists, are you sure you want to overwrite it ?") == 1) {
      if (!SaveGallerySettings(path)) Say("There was an error saving gallery settings.");
      else
        Say("!Gallery settings was saved to disk. You may rather not enter password;for FTP "
            "connection while saving settings to disk as it is not encrypted.");
    }
  }
  // Reached after a cancelled requester or a declined overwrite as well, so the current folder
  // does not stay on the settings folder.
  currentdirectory = keepfolder;
  filemanagername = keepname;
}

}  // namespace tobra
