/*
 * Replaces the interface look in two phases, so that a skin which fails leaves the current one in
 * use. ReadSkin opens skin.ini as the one open ini document, decodes the bitmaps it names into a
 * staging map, and only then lets ApplySkin overwrite the global style values and derive further
 * ones. LoadSkin and SwitchSkin wrap this with their own failure handling and redraw afterwards.
 * The document must stay open until ApplySkin returns, and decoding needs the screen format to be
 * set, as pixels are stored in device colours.
 */
#include "app/skins.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>

#include "app/program.h"
#include "app/splash.h"
#include "system/config_keys.h"
#include "system/ini.h"
#include "system/tob_sys.h"
#include "app/topbar.h"
#include "platform/core/little_endian.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_sliders.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_hover.h"
#include "toolkit/dispatch.h"
#include "toolkit/menus.h"
#include "toolkit/widgets.h"

namespace tobra {

std::vector<std::string> SkinList;
uint32_t bmpcornercolor = 0;
int32_t bmplastwidth = 0, bmplastheight = 0;

namespace {

constexpr const char* r_tob_sys_loadskin_s1 =
    "There was an error loading Skin definition file from %s";
constexpr const char* r_tob_sys_loadskin_s2 =
    "There was an error loading Skin definition file from:;%s";
constexpr const char* r_tob_sys_loadskin_s3 =
    "The skin %s could not be used (%s); the Fresh skin is shown instead.";

// A skin bitmap larger than this is no interface picture.
constexpr int64_t bmpmaximumfile = 64LL << 20;
// Limits each side before any size is computed; at this limit a 24-bit row takes 48000 bytes.
constexpr int32_t bmpmaximumside = 16000;

// A decoded bitmap with the device colour of its bottom-left pixel. The staging map owns image
// until tskinreader::Bitmap takes it and leaves nullptr here.
struct tstagedbitmap {
  timagebuffer* image = nullptr;
  uint32_t corner = 0;
};
// The bitmaps of the skin being read, by key, before they are taken.
using tstaging = std::map<std::string, tstagedbitmap>;

// The bitmaps the current skin owns.
std::vector<timagebuffer*> skinbitmaps;

// The caller's pointer keeps its old value, so the caller has to drop or clear it.
void FreeBitmap(timagebuffer* image) {
  void* block = image;
  MemFree(block);
}

std::string SkinFolder(const std::string& name) { return NativePath(Skins) + "/" + name; }

// The real path of a file, "" when it cannot be resolved.
std::string RealPath(const std::string& path) {
  // With a null buffer realpath allocates the result itself, hence the free below.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// Reads every bitmap the skin names; false with the reason on the first
// one that is unsafe or cannot be read.
bool StageBitmaps(const std::string& folder, tstaging& staging, std::string& reason) {
  const std::string realfolder = RealPath(folder);
  for (const tskinkey& k : SkinKeys()) {
    if (!SkinKeyIsBitmap(k)) continue;
    const char* key = k.name;
    const std::string name = IniGetString(key);
    // An empty value is allowed: the key gets no staging entry, and its holder becomes nullptr
    // when the skin is applied.
    if (name.empty()) continue;
    if (!SkinFileNameSafe(name)) {
      reason = std::string(key) + " names a file outside the skin";
      return false;
    }
    const std::string path = folder + "/" + name;
    // A link may point inside the skin's folder, never out of it.
    const std::string real = RealPath(path);
    // The slash is part of the comparison, so that a folder ending in "/Fresh" does not accept a
    // file under "/Fresh2". A path that could not be resolved is "" and fails here too.
    if (realfolder.empty() || real.compare(0, realfolder.size() + 1, realfolder + "/") != 0) {
      reason = std::string(key) + " names a file outside the skin";
      return false;
    }
    timagebuffer* image = LoadBMP(real);
    if (image == nullptr) {
      reason = std::string(key) + " cannot be read";
      return false;
    }
    // The corner colour is copied now because the next LoadBMP overwrites bmpcornercolor.
    staging[key] = {image, bmpcornercolor};
  }
  return true;
}

// Serves both outcomes: after a failed staging it frees everything read so far, after ApplySkin
// only what no key took, since taken entries hold nullptr.
void FreeStaging(tstaging& staging) {
  for (auto& [key, s] : staging) FreeBitmap(s.image);
  staging.clear();
}

int32_t Clamp8(int32_t v) { return std::clamp(v, 0, 255); }

// The reading of the keys in their order, from the open document and the
// staged bitmaps.
struct tskinreader {
  tstaging& staging;
  uint32_t lastcorner = 0;  // the corner colour of the bitmap read last

  // Moves a staged bitmap into skinbitmaps, which keeps it until the next skin is applied. A key
  // without a staged bitmap gives nullptr and leaves lastcorner as it was.
  const timagebuffer* Bitmap(const char* key) {
    const auto it = staging.find(key);
    if (it == staging.end()) return nullptr;
    timagebuffer* image = it->second.image;
    it->second.image = nullptr;  // owned by the skin from here on
    skinbitmaps.push_back(image);
    lastcorner = it->second.corner;
    return image;
  }
  void Triple(const char* key, int32_t* c) { IniGetIntTriple(key, c[0], c[1], c[2]); }
  void Tinted(const char* key, int32_t* c) {
    Triple(key, c);
    TintSkinColor(c[0], c[1], c[2]);
  }

  void Read(const tskinkey& k) {
    switch (k.type) {
      case skinbitmap: *k.bitmap = Bitmap(k.name); break;
      case skintitlebutton: {
        // A negative red: each title button's own corner colour is
        // transparent.
        const int32_t* t = skinbuttontransparent;
        k.image->image = Bitmap(k.name);
        // Bitmap has to run first, as it sets lastcorner. The key that fills skinbuttontransparent
        // must also come before the title buttons in the table. A red of -1 selects the button's
        // corner colour, while 255,0,255 gives that colour for every title button.
        k.image->key = t[0] < 0 ? lastcorner : rgbtocolor(t[0] & 255, t[1] & 255, t[2] & 255);
        break;
      }
      case skinbutton:
        // The corner colour of the bitmap read last when it is set.
        k.image->image = Bitmap(k.name);
        k.image->key = lastcorner;
        break;
      case skinunkeyed: *k.image = {Bitmap(k.name), nokeycolor}; break;
      case skinshadow:
        k.shadow->image = Bitmap(k.name);
        k.shadow->width = ImageWidth(k.shadow->image);
        k.shadow->height = ImageHeight(k.shadow->image);
        break;
      case skincolour: {
        int32_t c[3];
        Tinted(k.name, c);
        *k.colour = rgbtocolor(c[0], c[1], c[2]);
        break;
      }
      case skinplaincolour: {
        uint8_t r, g, b;
        IniGetColor(k.name, r, g, b);
        *k.colour = rgbtocolor(r, g, b);
        break;
      }
      case skintriple: Tinted(k.name, k.number); break;
      case skinrawtriple: Triple(k.name, k.number); break;
      case skinbytes: IniGetColor(k.name, k.bytes[0], k.bytes[1], k.bytes[2]); break;
      case skininteger:
        *k.number = k.clamped ? IniGetIntegerClamped(k.name, k.min, k.max) : IniGetInteger(k.name);
        // The replacement follows the clamped read, so a 0 that comes out of the clamping is
        // replaced as well; the replacement itself is not held to min and max.
        if (*k.number == 0 && k.zero != 0) *k.number = k.zero;
        break;
      case skinboolean: *k.boolean = IniGetBoolean(k.name); break;
      case skinflag: *k.number = IniGetBoolean(k.name) ? 1 : 0; break;
      case skinarea: IniGetIntQuad(k.name, k.area->x1, k.area->y1, k.area->x2, k.area->y2); break;
      case skinshades: IniGetIntTriple(k.name, k.shades->a1, k.shades->a2, k.shades->a3); break;
    }
  }
};

// The values that follow from what was read: the key colour of the title
// buttons, the button corners the frame draws them at, the title-bar and
// help ramps, the outer button shadow, the tab strengths of 0.
void DeriveSkinValues() {
  // The close button's key stands for all title buttons, so this relies on Window_Close having
  // been read already.
  Window_ButtonTransparent = Window_Close.key;
  Window_CloseArea = {Window_CloseRect.x1, Window_CloseRect.y1};
  Window_MinimizeArea = {Window_MinimizeRect.x1, Window_MinimizeRect.y1};
  Window_MaximizeArea = {Window_MaximizeRect.x1, Window_MaximizeRect.y1};
  // An empty value turns the title background off; 0,0,0 is black.
  Window_HasTitleBackground = !IniGetString("Window_TitleBackground").empty();
  const int32_t* bar1 = skintitlebar1;
  // The parts are brought into 0 to 255 before they are packed into one colour: 300 becomes 255,
  // -5 becomes 0.
  Window_TitleBarColor1 = rgbtocolor(Clamp8(bar1[0]), Clamp8(bar1[1]), Clamp8(bar1[2]));
  SetColorRamp(1, bar1[0], bar1[1], bar1[2], Window_TitleBarColor2[0], Window_TitleBarColor2[1],
               Window_TitleBarColor2[2]);
  SetColorRamp(2, Window_TitleBarInactiveColor1[0], Window_TitleBarInactiveColor1[1],
               Window_TitleBarInactiveColor1[2], Window_TitleBarInactiveColor2[0],
               Window_TitleBarInactiveColor2[1], Window_TitleBarInactiveColor2[2]);
  SetColorRamp(3, Help_BackgroundColor1[0], Help_BackgroundColor1[1], Help_BackgroundColor1[2],
               Help_BackgroundColor2[0], Help_BackgroundColor2[1], Help_BackgroundColor2[2]);
  Button_OuterShadow = Button_Shadow / 3;
  // A strength of 0 means the skin leaves the choice to the program, which takes a stronger one on
  // 8-bit screens.
  if (Tab_Select == 0) Tab_Select = screendepth == 8 ? 40 : 30;
  if (Tab_SelectLow == 0) Tab_SelectLow = screendepth == 8 ? 20 : 15;
}

// ApplySkin fills this by position, so the order of the members matters.
struct tframesizes {
  int32_t top, left, right, bottom;
};

// New frame widths: every ordinary window keeps its inside where it was.
void KeepWindowInsides(const tframesizes& old) {
  for (int32_t i = 1; i <= maxwindows; ++i) {
    twinrecord& w = windows[i];
    if (w.inuse == 0 || (w.flags & (wfframeless | wffixed)) != 0) continue;
    // Each edge moves by the change of its frame width. If the left frame grows from 4 to 6, x1
    // goes from 100 to 98 and the inside still starts at 104.
    w.x1 -= Window_SizeLeft - old.left;
    w.y1 -= Window_SizeTop - old.top;
    w.x2 += Window_SizeRight - old.right;
    w.y2 += Window_SizeBottom - old.bottom;
  }
}

// Nothing may draw between the first line and the end of the reading loop, because the style
// values still point to the freed bitmaps until Read replaces them. The old frame widths are saved
// before the loop, which overwrites them.
void ApplySkin(tstaging& staging) {
  for (timagebuffer* image : skinbitmaps) FreeBitmap(image);
  skinbitmaps.clear();
  const tframesizes old{Window_SizeTop, Window_SizeLeft, Window_SizeRight, Window_SizeBottom};
  tskinreader r{staging};
  for (const tskinkey& k : SkinKeys()) r.Read(k);
  DeriveSkinValues();
  KeepWindowInsides(old);
  FreeStaging(staging);
}

void RedrawAfterSkin() {
  if (videoopen == 0) return;
  redrawupdate = 0;
  RedrawDesktop();
  RedrawWorkArea();
  redrawupdate = 1;
  updateall();
  // Tells CloseStartupWindow that the work area already shows this skin, so it redraws only the
  // picture's place.
  startupscreenstale = false;
}

}  // namespace

// Every check that can refuse the skin comes before ApplySkin, which has no failure path. Each
// return after the attempt to open skin.ini releases the ini memory.
bool ReadSkin(const std::string& name, std::string& reason) {
  if (!SkinFileNameSafe(name)) {
    reason = "not a skin name";
    return false;
  }
  const std::string folder = SkinFolder(name);
  const std::string ini = folder + "/skin.ini";
  debuglog("LoadSkin " + ini);
  if (!IniOpenFile(ini)) {
    IniReleaseMemory();
    reason = "its skin.ini cannot be read";
    return false;
  }
  tstaging staging;
  if (!StageBitmaps(folder, staging, reason)) {
    FreeStaging(staging);
    IniReleaseMemory();
    return false;
  }
  ApplySkin(staging);
  IniDump();
  IniReleaseMemory();
  return true;
}

// Applied to skin names as well as bitmap names. With separators refused, the test for a leading
// dot is enough to exclude "." and "..", while a name like "a..bmp" passes. The cast keeps bytes
// above 127, as in UTF-8 names, from counting as negative and so as control characters.
bool SkinFileNameSafe(const std::string& name) {
  if (name.empty() || name.size() > 255 || name[0] == '.') return false;
  for (const char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) return false;
  return true;
}

// Variants without a case leave the colour alone apart from the final clamp. Variant 3 turns
// 250,100,40 into 266,116,40 and then 255,116,40; variant 11 turns 90,120,60 into the grey
// 90,90,90.
void TintSkinColor(int32_t& red, int32_t& green, int32_t& blue) {
  switch (ActiveSkinColor) {
    case 2: red += 16; break;
    case 3: red += 16, green += 16; break;
    case 4: green += 16; break;
    case 5: green += 16, blue += 16; break;
    case 6: blue += 16; break;
    case 7: blue += 16, red += 16; break;
    case 9: red += 16, green += 16, blue += 16; break;
    case 10: red -= 16, green -= 16, blue -= 16; break;
    case 11: red = green = blue = (red + green + blue) / 3; break;
    default: break;
  }
  red = Clamp8(red), green = Clamp8(green), blue = Clamp8(blue);
}

// The result is in the screen's current pixel format and belongs to the caller. The corner colour
// and last size are set only on success; a refused file leaves the earlier values.
timagebuffer* DecodeBMP(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 54) {
    debuglog(" Failed to read BMP header");
    return nullptr;
  }
  const tbmpview view = BmpView(data);
  const bool paletted = view.bits == 8;
  // An 8-bit file must hold all 256 palette entries of 4 bytes, so that any index byte in a row
  // finds its entry inside the data.
  if (paletted && size < 54 + 1024) {
    debuglog(" Failed to read BMP header");
    return nullptr;
  }
  if (data[0] != 'B' || data[1] != 'M' || LoadLE32(data + 30) != 0) {
    debuglog(" Wrong BMP header");
    return nullptr;
  }
  if (view.bits != 8 && view.bits != 24) {
    debuglog(" Unsupported color depth (" + IntToText(view.bits) + ")");
    return nullptr;
  }
  // Top-down (negative height), empty and oversized pictures are refused,
  // and every row must lie inside the file.
  const int32_t w = view.width, h = view.height;
  if (w < 1 || h < 1 || w > bmpmaximumside || h > bmpmaximumside) {
    debuglog(" Wrong BMP size (" + IntToText(w) + "x" + IntToText(h) + ")");
    return nullptr;
  }
  // BMP rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 15 bytes and take 16, at
  // 8 bits they take 8.
  const int64_t rowbytes = ((int64_t(w) * (paletted ? 1 : 3)) + 3) & ~int64_t(3);
  const int64_t offset = LoadLE32(data + 10);
  if (offset < (paletted ? 54 + 1024 : 54) || offset + rowbytes * h > int64_t(size)) {
    debuglog(" Failed to read BMP data");
    return nullptr;
  }
  void* block = nullptr;
  MemAlloc(block, int64_t(w) * h * bytesperpixel + 8);
  if (block == nullptr) return nullptr;
  auto* image = static_cast<timagebuffer*>(block);
  image->width = w;
  image->height = h;
  const uint8_t* palette = data + 54;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * 3);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = data + offset + rowbytes * y;
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = paletted ? palette + 4 * row[x] : row + 3 * x;
      // Palette entries and 24-bit pixels both store blue first; the row converter is given red
      // first.
      rgb[3 * x] = p[2], rgb[3 * x + 1] = p[1], rgb[3 * x + 2] = p[0];
    }
    // The first stored row is the bottom one.
    uint8_t* out = ImagePixels(image) + int64_t(h - 1 - y) * w * bytesperpixel;
    rgbrowtocolor(rgb.data(), 3, w, out);
    if (y == 0) bmpcornercolor = rgbtocolor(rgb[0], rgb[1], rgb[2]);
  }
  bmplastwidth = w;
  bmplastheight = h;
  return image;
}

// Each step runs only if the ones before it succeeded, and the size limit is tested before the
// buffer is allocated. An empty file passes here and is refused by DecodeBMP.
timagebuffer* LoadBMP(const std::string& path) {
  debuglog("LoadBMP \"" + path + "\"");
  FILE* f = OpenRegularFile(path);
  std::vector<uint8_t> data;
  bool ok = f != nullptr && std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && size <= bmpmaximumfile && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    data.resize(static_cast<size_t>(size));
    ok = std::fread(data.data(), 1, data.size(), f) == data.size();
  }
  if (f != nullptr) std::fclose(f);
  if (!ok) {
    debuglog(" Failed to read BMP header");
    return nullptr;
  }
  return DecodeBMP(data.data(), data.size());
}

void init_skins() {
  debuglog("LoadingSkins...");
  SplashStatus("Skins...");
  SkinList.clear();
  tfindrec rec;
  const std::string folder = NativePath(Skins);
  // The limit is applied before sorting, so with more than maxskins folders the order of the
  // directory decides which are listed.
  for (FindFirstEntry(folder + "/*.*", findfolders, rec);
       findresult == 0 && static_cast<int32_t>(SkinList.size()) < maxskins; FindNextEntry(rec)) {
    if ((rec.kind & kindfolder) == 0 || rec.name == "." || rec.name == "..") continue;
    FILE* f = OpenRegularFile(folder + "/" + rec.name + "/skin.ini");
    if (f == nullptr) continue;
    std::fclose(f);
    SkinList.push_back(rec.name);
  }
  FindEnd(rec);
  std::sort(SkinList.begin(), SkinList.end());
}

// Tries the active skin, then the default one unless that is what just failed. ActiveSkin changes
// only after the default has been read, so if both fail it keeps its name.
void LoadSkin() {
  std::string reason;
  if (ReadSkin(ActiveSkin, reason)) {
    RedrawAfterSkin();
    return;
  }
  const std::string damaged = ActiveSkin;
  if (damaged != defaultskin) {
    const std::string warning = FormatMsg2(r_tob_sys_loadskin_s3, "\"" + damaged + "\"", reason);
    debuglog(warning);
    std::string fallback;
    if (ReadSkin(defaultskin, fallback)) {
      ActiveSkin = defaultskin;
      if (StartingUp != 0) WarningConsole_Add(warning);
      else message("#" + warning);
      RedrawAfterSkin();
      return;
    }
  }
  const std::string path = SkinFolder(defaultskin) + "/skin.ini";
  if (StartingUp != 0) fatalerror(FormatMsg1(r_tob_sys_loadskin_s1, "\r\n" + path));
  message("#" + FormatMsg1(r_tob_sys_loadskin_s2, path));
}

// Unlike LoadSkin this does not fall back to the default skin: on failure ActiveSkin gets its old
// name back, the look stays as it was and a message is shown.
void SwitchSkin(const std::string& name) {
  const std::string kept = ActiveSkin;
  ActiveSkin = name;
  std::string reason;
  if (ReadSkin(name, reason)) {
    RedrawAfterSkin();
    return;
  }
  ActiveSkin = kept;
  message("#" + FormatMsg1(r_tob_sys_loadskin_s2, SkinFolder(name) + "/skin.ini"));
}

}  // namespace tobra
