/*
 * Holds the web gallery's settings in one global record and turns them into INI-style text and
 * back. One table ties a key to a field of the record, its kind and its range; saving, loading and
 * clamping walk that same table, so a new setting needs a row there and a default value. Loading
 * reads through the shared INI engine, clamps the result, then rebuilds the batch list and derives
 * the source mode from it. The batch list lives outside the record, with its count and selection
 * in separate globals that must change together with it.
 */
#include "exchange/gallery_settings.h"

#include <algorithm>

#include "platform/core/os_files.h"
#include "platform/core/os_text.h"
#include "platform/core/os_time.h"
#include "system/ini.h"

namespace tobra {

// The key table below holds addresses of this object's fields, so the defaults are assigned into
// it in place and the object itself must stay put.
tgallerysettings gallery;
std::vector<std::string> gallerybatch;
int32_t gallerybatchselected = 0, gallerybatchcount = 0;
int32_t gallerysourcemode = 0;

namespace {

// The kind decides which type the table's untyped field pointer is cast to: a short string, an
// int32_t (numbers and booleans) or an array of three int32_t. A row whose kind does not fit its
// field would corrupt memory without a compile error.
enum tgallerykind : int32_t { kindstring, kindbool, kindint, kindcolour };

struct tgallerykey {
  const char* name;
  tgallerykind kind;
  void* field;
  // Booleans are clamped through these too, as 0 and 1. Colours use a literal 0 to 255 instead,
  // and strings ignore them.
  int32_t min, max;  // integers only
};

// The settings file's keys, in the order the file holds them.
const tgallerykey gallerykeys[] = {
    {"Source", kindstring, &gallery.Source, 0, 0},
    {"Destination", kindstring, &gallery.Destination, 0, 0},
    {"Texture", kindstring, &gallery.Texture, 0, 0},
    {"SubDirectories", kindbool, &gallery.SubDirectories, 0, 1},
    {"Navigate", kindbool, &gallery.Navigate, 0, 1},
    {"Comments", kindbool, &gallery.Comments, 0, 1},
    {"Tags", kindbool, &gallery.Tags, 0, 1},
    {"Title", kindstring, &gallery.Title, 0, 0},
    {"Author", kindstring, &gallery.Author, 0, 0},
    {"Mail", kindstring, &gallery.Mail, 0, 0},
    {"Date", kindstring, &gallery.Date, 0, 0},
    {"ThumbSize", kindint, &gallery.ThumbSize, 1, 100},
    {"Cols", kindint, &gallery.Cols, 1, 32},
    {"Rows", kindint, &gallery.Rows, 1, 256},
    {"ThumbQuality", kindint, &gallery.ThumbQuality, 0, 100},
    {"ThumbHorizSpace", kindint, &gallery.ThumbHorizSpace, 0, 100},
    {"ThumbVertSpace", kindint, &gallery.ThumbVertSpace, 0, 100},
    {"Border", kindint, &gallery.Border, 0, 32},
    {"Back", kindcolour, &gallery.Back, 0, 255},
    {"Link", kindcolour, &gallery.Link, 0, 255},
    {"Text", kindcolour, &gallery.Text, 0, 255},
    {"TitleAlign", kindint, &gallery.TitleAlign, 1, 3},
    {"Caption", kindint, &gallery.Caption, 1, 5},
    {"LinkTarget", kindint, &gallery.LinkTarget, 1, 3},
    {"ExtType", kindint, &gallery.ExtType, 1, 3},
    {"Sorting", kindint, &gallery.Sorting, 1, 4},
    {"Encoding", kindint, &gallery.Encoding, 1, 2},
    {"Font", kindstring, &gallery.Font, 0, 0},
    {"Header", kindstring, &gallery.Header, 0, 0},
    {"Footer", kindstring, &gallery.Footer, 0, 0},
    {"FontSize", kindint, &gallery.FontSize, 0, 64},
    {"ScreenWidth", kindint, &gallery.ScreenWidth, 32, 1600},
    {"ScreenHeight", kindint, &gallery.ScreenHeight, 32, 1200},
    {"PrevText", kindstring, &gallery.PrevText, 0, 0},
    {"UpText", kindstring, &gallery.UpText, 0, 0},
    {"NextText", kindstring, &gallery.NextText, 0, 0},
    {"PrevFile", kindstring, &gallery.PrevFile, 0, 0},
    {"UpFile", kindstring, &gallery.UpFile, 0, 0},
    {"NextFile", kindstring, &gallery.NextFile, 0, 0},
    {"Charset", kindstring, &gallery.Charset, 0, 0},
    {"ButtonBubble", kindbool, &gallery.ButtonBubble, 0, 1},
    {"Recompress", kindbool, &gallery.Recompress, 0, 1},
    {"Launch", kindbool, &gallery.Launch, 0, 1},
    {"ButtonType", kindint, &gallery.ButtonType, 1, 2},
    {"MarginLeft", kindint, &gallery.MarginLeft, 0, 50},
    {"MarginTop", kindint, &gallery.MarginTop, 0, 50},
    {"MarginRight", kindint, &gallery.MarginRight, 0, 50},
    {"MarginBottom", kindint, &gallery.MarginBottom, 0, 50},
    {"UseNameFile", kindbool, &gallery.UseNameFile, 0, 1},
    {"NameFile", kindstring, &gallery.NameFile, 0, 0},
};

const char* const monthnames[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                    "jul", "aug", "sep", "oct", "nov", "dec"};

void SetColour(int32_t (&c)[3], int32_t r, int32_t g, int32_t b) { c[0] = r, c[1] = g, c[2] = b; }

// One line: no line break inside (a value spanning lines would become keys
// of its own when read back).
std::string OneLine(std::string text) {
  // A CR LF pair becomes two spaces, since the two bytes are replaced separately; the length stays
  // the same.
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

}  // namespace

std::string GalleryTodayText() {
  uint16_t year = 0, month = 0, day = 0, dayofweek = 0;
  GetClockDate(year, month, day, dayofweek);
  // Keeps the index below within the twelve names whatever month comes back: 12 picks entry 11,
  // "dec", and 0 would pick "jan".
  const int32_t m = std::clamp<int32_t>(month, 1, 12);
  return std::to_string(day) + "." + monthnames[m - 1] + " " + std::to_string(year);
}

void SetPhotoGalleryDefaults() {
  // Starting from a fresh record resets the fields that get no line below, such as Comments,
  // Recompress and UseNameFile, which become 0.
  gallery = tgallerysettings{};
  tgallerysettings& g = gallery;
  // The home folder stands where a drive letter would: a gallery is made
  // in the user's own files unless they choose another place.
  const std::string home = GetHomeFolder();
  // A home of "/home/u" gives "/home/u/Gallery"; an empty one gives "/Gallery".
  SetShortString(g.Destination, (home.empty() ? std::string() : home) + "/Gallery");
  g.SubDirectories = 1;
  g.Navigate = 1;
  g.Tags = 1;
  SetShortString(g.Title, "Tobra Photo Gallery");
  SetShortString(g.Mail, "name@example.com");
  SetShortString(g.Date, GalleryTodayText());
  g.ThumbSize = 100;
  g.Cols = 4;
  g.Rows = 3;
  g.ThumbQuality = 75;
  g.ThumbHorizSpace = g.ThumbVertSpace = 5;
  g.Border = 1;
  SetColour(g.Back, 255, 255, 255);
  SetColour(g.Link, 0, 0, 64);
  SetColour(g.Text, 0, 0, 0);
  g.TitleAlign = 2;
  g.Caption = 2;
  g.LinkTarget = 1;
  g.ExtType = 1;
  g.Sorting = 2;
  g.Encoding = 1;
  SetShortString(g.Font, "Arial,Helvetica,Tahoma");
  SetShortString(g.Header, "<b>Tobra Photo Gallery</b>");
  SetShortString(g.Footer, "Made with Tobra, the image editor");
  g.FontSize = 2;
  g.ScreenWidth = g.ScreenHeight = 170;
  SetShortString(g.PrevText, "Prev");
  SetShortString(g.UpText, "Up");
  SetShortString(g.NextText, "Next");
  g.ButtonBubble = 1;
  g.Launch = 1;
  g.ButtonType = 1;
  g.MarginLeft = g.MarginTop = g.MarginRight = g.MarginBottom = 10;
  SetShortString(g.NameFile, "$gallery.conf");
  ClearGalleryBatch();
  gallerysourcemode = 0;
}

// Walks the key table, so a field without a row there is not checked. A Cols of 0 becomes 1 and a
// ThumbSize of 250 becomes 100.
void ClampGallerySettings() {
  for (const tgallerykey& k : gallerykeys) {
    if (k.kind == kindint || k.kind == kindbool) {
      int32_t& v = *static_cast<int32_t*>(k.field);
      v = std::clamp(v, k.min, k.max);
    } else if (k.kind == kindcolour) {
      for (int32_t& v : *static_cast<int32_t(*)[3]>(k.field)) v = std::clamp(v, 0, 255);
    }
  }
}

// Writes the record as it stands, without clamping it first. The keys and the 1-based batch
// numbering must match what LoadGallerySettings asks for.
std::string GallerySettingsText() {
  std::string out = "[WebPhotoGallery]\r\n\r\n";
  for (const tgallerykey& k : gallerykeys) {
    out += k.name;
    out += '=';
    switch (k.kind) {
      case kindstring: out += OneLine(ShortString(*static_cast<tshortstring*>(k.field))); break;
      // Any value other than 0 is written as TRUE.
      case kindbool: out += *static_cast<int32_t*>(k.field) ? "TRUE" : "FALSE"; break;
      case kindint: out += std::to_string(*static_cast<int32_t*>(k.field)); break;
      case kindcolour: {
        const int32_t* c = *static_cast<int32_t(*)[3]>(k.field);
        out += std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
        break;
      }
    }
    out += "\r\n";
  }
  out += "\r\n[Batch]\r\n\r\n";
  out += "BatchCount=" + std::to_string(gallerybatch.size()) + "\r\n";
  for (size_t i = 0; i < gallerybatch.size(); ++i)
    out += "BatchItem(" + std::to_string(i + 1) + ")=" + OneLine(gallerybatch[i]) + "\r\n";
  return out;
}

bool SaveGallerySettings(const std::string& path) {
  return WriteFileReplacing(path, GallerySettingsText());
}

bool LoadGallerySettings(const std::string& path, bool& truncated) {
  truncated = false;
  // The INI engine's memory is released here as well as at the end, so both ways out leave nothing
  // loaded.
  if (!FileExists(path) || !IniOpenFile(path)) {
    IniReleaseMemory();
    return false;
  }
  for (const tgallerykey& k : gallerykeys) {
    // A key the file lacks keeps what the dialog holds: reading it as 0
    // would leave no columns for the page writer to divide by.
    if (!IniHasName(k.name)) continue;
    switch (k.kind) {
      case kindstring:
        SetShortString(*static_cast<tshortstring*>(k.field), IniGetString(k.name));
        break;
      case kindbool: *static_cast<int32_t*>(k.field) = IniGetBoolean(k.name) ? 1 : 0; break;
      // The number is stored raw, whatever the file says; the clamp after the loop brings it into
      // range.
      case kindint: *static_cast<int32_t*>(k.field) = IniGetInteger(k.name); break;
      case kindcolour: {
        int32_t(&c)[3] = *static_cast<int32_t(*)[3]>(k.field);
        IniGetIntTriple(k.name, c[0], c[1], c[2]);
        break;
      }
    }
  }
  // Must follow the loop, which may have stored anything: a file with Cols=0 leaves 1 here, so
  // nothing later divides by zero columns.
  ClampGallerySettings();
  ClearGalleryBatch();
  // A negative count is treated as an empty list.
  const int32_t count = std::max(0, IniGetInteger("BatchCount"));
  for (int32_t i = 1; i <= count; ++i) {
    // Tests the item's number, not the list's length, so blank items use up the limit too. With
    // BatchCount=300, items 1 to 256 are read and the loop stops at 257, which also bounds it for
    // a huge count.
    if (i > gallerybatchmax) {
      truncated = true;
      break;
    }
    const std::string item = IniGetString("BatchItem(" + std::to_string(i) + ")");
    // Blank items are skipped and later ones move up: if item 2 of 3 is blank, item 3 becomes
    // entry 2.
    if (!item.empty()) AddGalleryBatchFolder(item);
  }
  gallerysourcemode = gallerybatch.empty() ? 0 : 1;
  // Comes after the last read, since the batch items are still fetched from the engine above.
  IniReleaseMemory();
  return true;
}

bool AddGalleryBatchFolder(const std::string& folder) {
  if (int32_t(gallerybatch.size()) >= gallerybatchmax) return false;
  // Cut to 255 bytes. Duplicates are not looked for, so the same folder can be listed twice.
  gallerybatch.push_back(folder.substr(0, 255));
  gallerybatchcount = int32_t(gallerybatch.size());
  // The selection is 1-based, so the new count is also the new entry's number. A refused folder
  // leaves the list and selection untouched.
  gallerybatchselected = gallerybatchcount;
  return true;
}

void ClearGalleryBatch() {
  gallerybatch.clear();
  gallerybatchcount = gallerybatchselected = 0;
}

}  // namespace tobra
