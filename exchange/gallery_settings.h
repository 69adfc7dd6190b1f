// The web photo gallery's settings: one record for the whole run of the
// program (set at start-up, changed by the gallery's dialogs and by loading
// a settings file, never part of the configuration), the batch list of
// source folders, and the `.wps` settings file that carries them between
// runs.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/controls.h"

namespace tobra {

struct tgallerysettings {
  tshortstring Source, Destination, Texture;
  int32_t SubDirectories = 0, Navigate = 0, Comments = 0, Tags = 0;
  tshortstring Title, Author, Mail, Date;
  int32_t ThumbSize = 0, Cols = 0, Rows = 0, ThumbQuality = 0, ThumbHorizSpace = 0,
          ThumbVertSpace = 0, Border = 0;
  int32_t Back[3] = {}, Link[3] = {}, Text[3] = {};
  int32_t TitleAlign = 0, Caption = 0, LinkTarget = 0, ExtType = 0, Sorting = 0, Encoding = 0;
  tshortstring Font, Header, Footer;
  int32_t FontSize = 0, ScreenWidth = 0, ScreenHeight = 0;
  tshortstring PrevText, UpText, NextText, PrevFile, UpFile, NextFile, Charset;
  int32_t ButtonBubble = 0, Recompress = 0, Launch = 0, ButtonType = 0;
  int32_t MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
  int32_t UseNameFile = 0;
  tshortstring NameFile;
  // Not in the settings file.
  tshortstring IndexFileName;
};
extern tgallerysettings gallery;

// The batch list (folders, at most 256), its selected entry (1-based, 0
// none) and the source mode (0 the Source folder, 1 the batch list).
inline constexpr int32_t gallerybatchmax = 256;
extern std::vector<std::string> gallerybatch;
extern int32_t gallerybatchselected, gallerybatchcount;
extern int32_t gallerysourcemode;

// Every default; the source, texture, author, charset, button files and
// index name empty, comments and recompression off. Start-up calls it once.
void SetPhotoGalleryDefaults();
// Today's date as the dialog shows it: "14.dec 2026".
std::string GalleryTodayText();
// Every numeric setting raised or lowered into the dialog's range.
void ClampGallerySettings();

// The settings file's text: "[WebPhotoGallery]", every key in table order,
// "[Batch]", BatchCount and BatchItem(n); CR LF line ends.
std::string GallerySettingsText();
// Writes the settings file whole (a temporary file renamed over it).
bool SaveGallerySettings(const std::string& path);
// Reads a settings file through the INI engine: a key the file lacks keeps
// its current value, values are clamped to the dialog's ranges, the batch
// list is replaced (more than 256 entries: the rest are dropped and
// truncated is set). False when the file cannot be read; nothing changes.
bool LoadGallerySettings(const std::string& path, bool& truncated);

// Appends a folder to the batch list and selects it; false when full.
bool AddGalleryBatchFolder(const std::string& folder);
void ClearGalleryBatch();

}  // namespace tobra
