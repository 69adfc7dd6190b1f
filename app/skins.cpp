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

tshadowpiece Shadow_BottomLeft, Shadow_Bottom, Shadow_BottomRight, Shadow_Right, Shadow_TopRight;
uint8_t Shadow_Color[3] = {0, 0, 0};
const timagebuffer *Window_CloseButton = nullptr, *Window_MinimizeButton = nullptr,
                   *Window_MaximizeButton = nullptr;
int32_t Window_TitleBarColor2[3], Window_TitleBarInactiveColor1[3],
    Window_TitleBarInactiveColor2[3], Help_BackgroundColor1[3], Help_BackgroundColor2[3];
bool Menu_UseButtonHilight = false;
int32_t Menu_ItemHilight = 0;
uint32_t Menu_OverTextColor = 0;
int32_t Tab_Select = 30, Tab_SelectLow = 15;

namespace {

constexpr const char* r_tob_sys_loadskin_s1 =
    "There was an error loading Skin definition file from %s";
constexpr const char* r_tob_sys_loadskin_s2 =
    "There was an error loading Skin definition file from:;%s";
constexpr const char* r_tob_sys_loadskin_s3 =
    "The skin %s could not be used (%s); the Fresh skin is shown instead.";

// A skin bitmap larger than this is no interface picture.
constexpr int64_t bmpmaximumfile = 64LL << 20;
constexpr int32_t bmpmaximumside = 16000;

// Every key whose value names a bitmap, in the order LoadSkin reads them.
constexpr const char* bitmapkeys[] = {"BackgroundTexture",
                                      "Window_Texture",
                                      "Button_Texture",
                                      "Menu_Texture",
                                      "Window_Close",
                                      "Window_Minimize",
                                      "Window_Maximize",
                                      "Window_DialogTip",
                                      "Window_CloseClicked",
                                      "Window_MinimizeClicked",
                                      "Window_MaximizeClicked",
                                      "Window_DialogTipClicked",
                                      "Window_CloseButton",
                                      "Window_MinimizeButton",
                                      "Window_MaximizeButton",
                                      "Window_CloseButtonDisabled",
                                      "Window_MinimizeButtonDisabled",
                                      "Window_MaximizeButtonDisabled",
                                      "Shadow_BottomLeft",
                                      "Shadow_Bottom",
                                      "Shadow_BottomRight",
                                      "Shadow_Right",
                                      "Shadow_TopRight",
                                      "Window_TitleBackgroundBitmap",
                                      "Button_Normal",
                                      "Button_Clicked",
                                      "Button_Over",
                                      "Button_SmallNormal",
                                      "Button_SmallClicked",
                                      "Button_SmallOver",
                                      "Menu_Over",
                                      "CheckBox_On",
                                      "CheckBox_Off",
                                      "Radio_On",
                                      "Radio_Off",
                                      "EditBox",
                                      "EditBox_Slider",
                                      "Menu_Select",
                                      "Menu_SelectEx",
                                      "Window_Title",
                                      "Window_TitleDim",
                                      "Window_TitleTool",
                                      "Window_TitleToolDim",
                                      "Window_TitleDock",
                                      "Window_Left",
                                      "Window_Right",
                                      "Window_Bottom",
                                      "Window_Bottom2",
                                      "Window_Top",
                                      "ScrollBarH_Left",
                                      "ScrollBarH_LeftEmpty",
                                      "ScrollBarH_Knob",
                                      "ScrollBarH_RightEmpty",
                                      "ScrollBarH_Right",
                                      "ScrollBarV_Top",
                                      "ScrollBarV_TopEmpty",
                                      "ScrollBarV_Knob",
                                      "ScrollBarV_BottomEmpty",
                                      "ScrollBarV_Bottom",
                                      "Tab_Background",
                                      "Tab_Active",
                                      "Tab_Inactive",
                                      "Progress_State",
                                      "Progress_Background"};
static_assert(std::size(bitmapkeys) == 64);  // 59 bitmaps and 5 shadow pieces

struct tstagedbitmap {
  timagebuffer* image = nullptr;
  uint32_t corner = 0;
};
// The bitmaps of the skin being read, by key, before they are taken.
using tstaging = std::map<std::string, tstagedbitmap>;

// The bitmaps the current skin owns.
std::vector<timagebuffer*> skinbitmaps;

void FreeBitmap(timagebuffer* image) {
  void* block = image;
  MemFree(block);
}

std::string SkinFolder(const std::string& name) { return NativePath(Skins) + "/" + name; }

// The real path of a file, "" when it cannot be resolved.
std::string RealPath(const std::string& path) {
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
  for (const char* key : bitmapkeys) {
    const std::string name = IniGetString(key);
    if (name.empty()) continue;
    if (!SkinFileNameSafe(name)) {
      reason = std::string(key) + " names a file outside the skin";
      return false;
    }
    const std::string path = folder + "/" + name;
    // A link may point inside the skin's folder, never out of it.
    const std::string real = RealPath(path);
    if (realfolder.empty() || real.compare(0, realfolder.size() + 1, realfolder + "/") != 0) {
      reason = std::string(key) + " names a file outside the skin";
      return false;
    }
    timagebuffer* image = LoadBMP(real);
    if (image == nullptr) {
      reason = std::string(key) + " cannot be read";
      return false;
    }
    staging[key] = {image, bmpcornercolor};
  }
  return true;
}

void FreeStaging(tstaging& staging) {
  for (auto& [key, s] : staging) FreeBitmap(s.image);
  staging.clear();
}

int32_t Clamp8(int32_t v) { return std::clamp(v, 0, 255); }

// The reading of the keys in their order, from the open document and the
// staged bitmaps.
struct tskinreader {
  tstaging& staging;
  const timagebuffer* last = nullptr;  // the bitmap read last (its corner colour)
  uint32_t lastcorner = 0;

  const timagebuffer* Bitmap(const char* key) {
    const auto it = staging.find(key);
    if (it == staging.end()) return nullptr;
    timagebuffer* image = it->second.image;
    it->second.image = nullptr;  // owned by the skin from here on
    skinbitmaps.push_back(image);
    last = image;
    lastcorner = it->second.corner;
    return image;
  }
  void Into(const char* key, const timagebuffer*& holder) { holder = Bitmap(key); }
  void Triple(const char* key, int32_t (&c)[3]) { IniGetIntTriple(key, c[0], c[1], c[2]); }
  void Adjusted(const char* key, int32_t (&c)[3]) {
    Triple(key, c);
    TintSkinColor(c[0], c[1], c[2]);
  }
  uint32_t AdjustedColour(const char* key) {
    int32_t c[3];
    Adjusted(key, c);
    return rgbtocolor(c[0], c[1], c[2]);
  }
  uint32_t PlainColour(const char* key) {
    uint8_t r, g, b;
    IniGetColor(key, r, g, b);
    return rgbtocolor(r, g, b);
  }
  void Shades(const char* key, tshades& s) { IniGetIntTriple(key, s.a1, s.a2, s.a3); }
  void Area(const char* key, tskinarea& a) { IniGetIntQuad(key, a.x1, a.y1, a.x2, a.y2); }
  void Shadow(const char* key, tshadowpiece& p) {
    p.image = Bitmap(key);
    p.width = ImageWidth(p.image);
    p.height = ImageHeight(p.image);
  }
};

void ApplySkin(tstaging& staging) {
  for (timagebuffer* image : skinbitmaps) FreeBitmap(image);
  skinbitmaps.clear();
  tskinreader r{staging};

  DialogStyle = IniGetInteger("DialogStyle");
  if (DialogStyle == 0) DialogStyle = 1;
  TextureStyle = IniGetInteger("TextureStyle");
  r.Into("BackgroundTexture", BackgroundTexture);
  r.Into("Window_Texture", Window_Texture);
  r.Into("Button_Texture", Button_Texture);
  r.Into("Menu_Texture", Menu_Texture);
  BackgroundColor = r.AdjustedColour("BackgroundColor");
  TextColor = r.AdjustedColour("TextColor");
  DesktopColor = r.AdjustedColour("DesktopColor");
  ActiveObject = r.AdjustedColour("ActiveObject");
  ActiveObjectBorder = IniGetInteger("ActiveObjectBorder");
  EditColor = r.AdjustedColour("EditColor");
  EditBackground = r.AdjustedColour("EditBackground");
  EditSelected = r.AdjustedColour("EditSelected");
  EditRoundedCorners = IniGetBoolean("EditRoundedCorners");

  int32_t transparent[3];
  r.Triple("Window_ButtonTransparent", transparent);
  // A negative red: each title button's own corner colour is transparent.
  auto titlebutton = [&](const char* key, tskinimage& holder) {
    holder.image = r.Bitmap(key);
    holder.key = transparent[0] < 0
                     ? r.lastcorner
                     : rgbtocolor(transparent[0] & 255, transparent[1] & 255, transparent[2] & 255);
  };
  titlebutton("Window_Close", Window_Close);
  titlebutton("Window_Minimize", Window_Minimize);
  titlebutton("Window_Maximize", Window_Maximize);
  titlebutton("Window_DialogTip", Window_DialogTip);
  Window_ButtonTransparent = Window_Close.key;
  r.Into("Window_CloseClicked", Window_CloseClicked);
  r.Into("Window_MinimizeClicked", Window_MinimizeClicked);
  r.Into("Window_MaximizeClicked", Window_MaximizeClicked);
  r.Into("Window_DialogTipClicked", Window_DialogTipClicked);
  r.Into("Window_CloseButton", Window_CloseButton);
  r.Into("Window_MinimizeButton", Window_MinimizeButton);
  r.Into("Window_MaximizeButton", Window_MaximizeButton);
  r.Into("Window_CloseButtonDisabled", Window_CloseButtonDisabled);
  r.Into("Window_MinimizeButtonDisabled", Window_MinimizeButtonDisabled);
  r.Into("Window_MaximizeButtonDisabled", Window_MaximizeButtonDisabled);

  r.Area("Window_CloseArea", Window_CloseRect);
  r.Area("Window_MinimizeArea", Window_MinimizeRect);
  r.Area("Window_MaximizeArea", Window_MaximizeRect);
  // The frame draws the buttons at the areas' corners.
  Window_CloseArea = {Window_CloseRect.x1, Window_CloseRect.y1};
  Window_MinimizeArea = {Window_MinimizeRect.x1, Window_MinimizeRect.y1};
  Window_MaximizeArea = {Window_MaximizeRect.x1, Window_MaximizeRect.y1};
  r.Area("Window_MoveArea", Window_MoveArea);
  r.Area("Window_ResizeTop", Window_ResizeTop);
  r.Area("Window_ResizeLeft", Window_ResizeLeft);
  r.Area("Window_ResizeLeftTop", Window_ResizeLeftTop);
  r.Area("Window_ResizeLeftBottom", Window_ResizeLeftBottom);
  r.Area("Window_ResizeRight", Window_ResizeRight);
  r.Area("Window_ResizeRightTop", Window_ResizeRightTop);
  r.Area("Window_ResizeRightBottom", Window_ResizeRightBottom);
  r.Area("Window_ResizeBottom", Window_ResizeBottom);

  IniGetColor("Shadow_Color", Shadow_Color[0], Shadow_Color[1], Shadow_Color[2]);
  r.Shadow("Shadow_BottomLeft", Shadow_BottomLeft);
  r.Shadow("Shadow_Bottom", Shadow_Bottom);
  r.Shadow("Shadow_BottomRight", Shadow_BottomRight);
  r.Shadow("Shadow_Right", Shadow_Right);
  r.Shadow("Shadow_TopRight", Shadow_TopRight);

  Window_Color = r.AdjustedColour("Window_Color");
  Window_TextColor = r.AdjustedColour("Window_TextColor");
  Window_TitleColor = r.AdjustedColour("Window_TitleColor");
  Window_TitleDimColor = r.AdjustedColour("Window_TitleDimColor");
  Window_TitleShadowColor = r.AdjustedColour("Window_TitleShadowColor");
  Window_TitleShadow = IniGetBoolean("Window_TitleShadow");
  // An empty value turns the title background off; 0,0,0 is black.
  Window_HasTitleBackground = !IniGetString("Window_TitleBackground").empty();
  Window_TitleBackground = r.AdjustedColour("Window_TitleBackground");
  Window_TitlePosition = IniGetInteger("Window_TitlePosition");
  Window_TitleLeft = IniGetInteger("Window_TitleLeft");
  Window_TitleRight = IniGetInteger("Window_TitleRight");
  Window_TitleLeftTool = IniGetInteger("Window_TitleLeftTool");
  Window_TitleRightTool = IniGetInteger("Window_TitleRightTool");
  Window_TitleCenter = IniGetBoolean("Window_TitleCenter");
  Window_TitleLight = IniGetInteger("Window_TitleLight");
  r.Into("Window_TitleBackgroundBitmap", Window_TitleBackgroundBitmap);
  int32_t bar1[3];
  r.Adjusted("Window_TitleBarColor1", bar1);
  r.Adjusted("Window_TitleBarColor2", Window_TitleBarColor2);
  r.Adjusted("Window_TitleBarInactiveColor1", Window_TitleBarInactiveColor1);
  r.Adjusted("Window_TitleBarInactiveColor2", Window_TitleBarInactiveColor2);
  Window_TitleBarColor1 = rgbtocolor(Clamp8(bar1[0]), Clamp8(bar1[1]), Clamp8(bar1[2]));
  SetColorRamp(1, bar1[0], bar1[1], bar1[2], Window_TitleBarColor2[0], Window_TitleBarColor2[1],
               Window_TitleBarColor2[2]);
  SetColorRamp(2, Window_TitleBarInactiveColor1[0], Window_TitleBarInactiveColor1[1],
               Window_TitleBarInactiveColor1[2], Window_TitleBarInactiveColor2[0],
               Window_TitleBarInactiveColor2[1], Window_TitleBarInactiveColor2[2]);

  // Push buttons: each transparent colour is the corner colour of the
  // bitmap read last when it is set.
  auto button = [&](const char* key, tskinimage& holder) {
    holder.image = r.Bitmap(key);
    holder.key = r.lastcorner;
  };
  button("Button_Normal", Button_Normal);
  button("Button_Clicked", Button_Clicked);
  button("Button_Over", Button_Over);
  Button_SmallNormal = {r.Bitmap("Button_SmallNormal"), nokeycolor};
  Button_SmallClicked = {r.Bitmap("Button_SmallClicked"), nokeycolor};
  Button_SmallOver = {r.Bitmap("Button_SmallOver"), nokeycolor};
  Button_Color = r.AdjustedColour("Button_Color");
  Button_TextColor = r.AdjustedColour("Button_TextColor");
  Button_Shadow = IniGetInteger("Button_Shadow");
  Button_OuterShadow = Button_Shadow / 3;
  Button_MouseOver = IniGetBoolean("Button_MouseOver");
  Button_OverSize = IniGetInteger("Button_OverSize");

  Menu_Color = r.AdjustedColour("Menu_Color");
  Menu_TextColor = r.AdjustedColour("Menu_TextColor");
  Menu_TextDisabled = r.AdjustedColour("Menu_TextDisabled");
  Menu_UseButtonHilight = IniGetBoolean("Menu_UseButtonHilight");
  Menu_ItemHilight = IniGetInteger("Menu_ItemHilight");
  r.Into("Menu_Over", Menu_Over);
  Menu_OverTextColor = r.AdjustedColour("Menu_OverTextColor");
  r.Shades("Menu_Lighten", Menu_Lighten);
  r.Shades("Menu_Darken", Menu_Darken);
  r.Shades("Window_Lighten", Window_Lighten);
  r.Shades("Window_Darken", Window_Darken);
  r.Shades("Button_Lighten", Button_Lighten);
  r.Shades("Button_Darken", Button_Darken);
  Button_Highlight = IniGetInteger("Button_Highlight");
  Help_BorderColor = r.AdjustedColour("Help_BorderColor");
  r.Adjusted("Help_BackgroundColor1", Help_BackgroundColor1);
  r.Adjusted("Help_BackgroundColor2", Help_BackgroundColor2);
  SetColorRamp(3, Help_BackgroundColor1[0], Help_BackgroundColor1[1], Help_BackgroundColor1[2],
               Help_BackgroundColor2[0], Help_BackgroundColor2[1], Help_BackgroundColor2[2]);

  r.Into("CheckBox_On", CheckBox_On);
  r.Into("CheckBox_Off", CheckBox_Off);
  r.Into("Radio_On", Radio_On);
  r.Into("Radio_Off", Radio_Off);
  r.Into("EditBox", EditBox);
  r.Into("EditBox_Slider", EditBox_Slider);
  r.Into("Menu_Select", Menu_Select);
  r.Into("Menu_SelectEx", Menu_SelectEx);
  Menu_SelectOffset = IniGetInteger("Menu_SelectOffset");
  Window_Title = {r.Bitmap("Window_Title"), nokeycolor};
  Window_TitleDim = {r.Bitmap("Window_TitleDim"), nokeycolor};
  Window_TitleTool = {r.Bitmap("Window_TitleTool"), nokeycolor};
  Window_TitleToolDim = {r.Bitmap("Window_TitleToolDim"), nokeycolor};
  r.Into("Window_TitleDock", Window_TitleDock);

  // Frame widths: every ordinary window keeps its inside where it was.
  const int32_t oldtop = Window_SizeTop, oldleft = Window_SizeLeft, oldright = Window_SizeRight,
                oldbottom = Window_SizeBottom;
  Window_SizeTop = IniGetIntegerClamped("Window_SizeTop", 0, 64);
  Window_SizeLeft = IniGetIntegerClamped("Window_SizeLeft", 0, 64);
  Window_SizeRight = IniGetIntegerClamped("Window_SizeRight", 0, 64);
  Window_SizeBottom = IniGetIntegerClamped("Window_SizeBottom", 0, 64);
  for (int32_t i = 1; i <= maxwindows; ++i) {
    twinrecord& w = windows[i];
    if (w.inuse == 0 || (w.flags & (wfframeless | wffixed)) != 0) continue;
    w.x1 -= Window_SizeLeft - oldleft;
    w.y1 -= Window_SizeTop - oldtop;
    w.x2 += Window_SizeRight - oldright;
    w.y2 += Window_SizeBottom - oldbottom;
  }
  Window_TitleRepeatArea1 = IniGetInteger("Window_TitleRepeatArea1");
  Window_TitleRepeatArea2 = IniGetInteger("Window_TitleRepeatArea2");
  r.Into("Window_Left", Window_Left);
  r.Into("Window_Right", Window_Right);
  r.Into("Window_Bottom", Window_Bottom);
  r.Into("Window_Bottom2", Window_Bottom2);
  r.Into("Window_Top", Window_Top);
  ScrollBar_NoDecoration = IniGetBoolean("ScrollBar_NoDecoration");
  ScrollBar_HideEmpty = IniGetBoolean("ScrollBar_HideEmpty");
  r.Into("ScrollBarH_Left", ScrollBarH_Left);
  r.Into("ScrollBarH_LeftEmpty", ScrollBarH_LeftEmpty);
  r.Into("ScrollBarH_Knob", ScrollBarH_Knob);
  r.Into("ScrollBarH_RightEmpty", ScrollBarH_RightEmpty);
  r.Into("ScrollBarH_Right", ScrollBarH_Right);
  r.Into("ScrollBarV_Top", ScrollBarV_Top);
  r.Into("ScrollBarV_TopEmpty", ScrollBarV_TopEmpty);
  r.Into("ScrollBarV_Knob", ScrollBarV_Knob);
  r.Into("ScrollBarV_BottomEmpty", ScrollBarV_BottomEmpty);
  r.Into("ScrollBarV_Bottom", ScrollBarV_Bottom);
  r.Into("Tab_Background", Tab_Background);
  r.Into("Tab_Active", Tab_Active);
  r.Into("Tab_Inactive", Tab_Inactive);
  Tab_RelativeSize = IniGetInteger("Tab_RelativeSize");
  Tab_TitlePosition = IniGetInteger("Tab_TitlePosition");
  Tab_FillBottom = IniGetBoolean("Tab_FillBottom") ? 1 : 0;
  Tab_FillColor = r.PlainColour("Tab_FillColor");
  Tab_InactiveColor = r.PlainColour("Tab_InactiveColor");
  // 0 takes the desktop's own highlight strengths.
  Tab_Select = IniGetInteger("Tab_Select");
  Tab_SelectLow = IniGetInteger("Tab_SelectLow");
  if (Tab_Select == 0) Tab_Select = screendepth == 8 ? 40 : 30;
  if (Tab_SelectLow == 0) Tab_SelectLow = screendepth == 8 ? 20 : 15;
  Tab_Native = IniGetBoolean("Tab_Native") ? 1 : 0;
  r.Into("Progress_State", Progress_State);
  r.Into("Progress_Background", Progress_Background);
  Progress_Color = r.PlainColour("Progress_Color");
  Progress_BackgroundColor = r.PlainColour("Progress_BackgroundColor");
  Progress_Animate = IniGetBoolean("Progress_Animate");
  Progress_AnimateRepeat = IniGetInteger("Progress_AnimateRepeat");
  FreeStaging(staging);
}

void RedrawAfterSkin() {
  if (videoopen == 0) return;
  redrawupdate = 0;
  RedrawDesktop();
  RedrawWorkArea();
  redrawupdate = 1;
  updateall();
}

}  // namespace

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

bool SkinFileNameSafe(const std::string& name) {
  if (name.empty() || name.size() > 255 || name[0] == '.') return false;
  for (const char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) return false;
  return true;
}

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

timagebuffer* DecodeBMP(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 54) {
    debuglog(" Failed to read BMP header");
    return nullptr;
  }
  const tbmpview view = BmpView(data);
  const bool paletted = view.bits == 8;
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

timagebuffer* LoadBMP(const std::string& path) {
  debuglog("LoadBMP \"" + path + "\"");
  FILE* f = std::fopen(path.c_str(), "rb");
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
  for (FindFirstEntry(folder + "/*.*", findfolders, rec);
       findresult == 0 && static_cast<int32_t>(SkinList.size()) < maxskins; FindNextEntry(rec)) {
    if ((rec.kind & kindfolder) == 0 || rec.name == "." || rec.name == "..") continue;
    FILE* f = std::fopen((folder + "/" + rec.name + "/skin.ini").c_str(), "rb");
    if (f == nullptr) continue;
    std::fclose(f);
    SkinList.push_back(rec.name);
  }
  FindEnd(rec);
  std::sort(SkinList.begin(), SkinList.end());
}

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
