/*
 * Binds the keys of the settings file to program variables through one table, configkeys, whose
 * rows give section, name, value type, default text, range and the address of the variable.
 * RetrieveVariables walks the table and ReadKey converts the loaded text by type; StoreVariables
 * brings a few settings up to date, then walks configwriteorder and has StoreKey turn the values
 * back into text. Both work on the INI text held in memory, so the file must be open before either
 * runs and saved by the caller afterwards. ShippedConfigText builds the default file from the same
 * rows.
 */
#include "system/config_keys.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "system/ini.h"
#include "system/bugreport.h"
#include "helpers/colorops.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/view.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_startup.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_sysinfo.h"
#include "toolkit/desktop.h"
#include "toolkit/dirtree.h"
#include "toolkit/filelist.h"
#include "toolkit/filerequester.h"
#include "toolkit/requester_commands.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"

namespace tobra {

// These three have no key: SystemInit fills them before the table is read. configfile names the
// file that was loaded, or the user's copy once that has been made, and ConfigSave opens it again
// at shutdown.
std::string systemfolder, userfolder, configfile;

// Holds the text of the key as written. The folder in use is programfolder, which SystemInit has
// already derived from the same key by the time this is filled.
std::string Root;
// Read twice at start: LoadTranslation fetches it early to find the catalogue, and
// RetrieveVariables reads it again with the other keys.
std::string Locale;
// On/off settings such as Maximized are int32_t holding 0 or 1, because a table row has one number
// pointer that serves booleans, integers, colours and flag lists alike.
int32_t MaxFontMemory, Maximized, WindowPosX, WindowPosY, WindowSizeX, WindowSizeY;
std::string DefaultPrinter;
int32_t CaptureDelay = 3000;
int32_t Layout, FlatToolbar, DockThumbnails;
std::string ActiveSkin;
std::string BugTrackerAddress;
int32_t ActiveSkinColor, DefaultCharset;
std::string SpellcheckLanguage;
// Colours are three components in the order of the text, so "100,153,226" fills [0] with 100, [1]
// with 153 and [2] with 226. ReadKey limits each component to 0..255.
int32_t SpellcheckAuto, SpellcheckColor[3];
// Apart from Plugins and the like being folders, what matters here is that these hold expanded
// paths: ReadKey has already replaced %Tobra32%. One of them is empty when its expanded path was
// too long to use.
std::string Brushes, Gradients, Images, Patterns, Plugins, Skins, Fonts, Templates;
int32_t Clipboards;
// Unlike the folders above, this keeps %Tobra32% in its text, so the saved file still follows the
// program folder when that changes.
std::string Palette;
int32_t ShowTipsOnStartup, ShowWebTips, ShowPolls, ShowComponentWarning, ActiveTip, UseAssistant,
    UnsupportedWarning, ImageX, ImageY;
int32_t ColorProofing, ProofSoft, ProofHighres, GamutWarning, GamutWarningColor[3], ProofIntent,
    ColorManagement, ColorManagementIntent;
std::string WorkingRGB, WorkingCMYK, WorkingGray, WorkingLab, WorkingMonitor, WorkingScanner,
    WorkingClipboard, WorkingPrinter, WorkingSeparations;
int32_t WorkingRGBpolicy, WorkingCMYKpolicy, WorkingGraypolicy, WorkingLabpolicy;
// MenuShadows, MenuAnimation, MenuAnimationType and AlertSounds are the
// toolkit's own.
int32_t DisablePrinting, DisableScanning, DisableType1ASCII, DisableType1Binary, DisableTrueType,
    RealTimeDithering, ImageMoveValue, LayerPreview, LayerSelectedColor;
// PreviousTool has no key of its own; ReadKey sets it to 0 whenever ActiveTool is read.
int32_t ActiveTool, PreviousTool, ToolObject, ToolSelection, ToolTransform, ToolBrushFX, ToolPan,
    ToolGradient, ToolBezier, ToolLine, ToolCircle, ToolRectangle, ToolShape, ToolPolygon,
    ToolSlice, ToolMap;
int32_t ActiveBrush, ActivePattern, ActiveGradient, ActiveColorMixer;
int32_t ActiveColor[3], ActiveBackgroundColor[3];
// The ruler, grid, guide and frame-number settings are held by the document
// window and view units.
int32_t PreviewAnimatedBrushes;
int32_t Usage, ColorTopInfo, ColorBottomInfo, ColorWebSafeWarning, ColorShowEditControls;
// The array length is also the length of the saved text: F takes it from the declaration, so
// Tool3[4] goes with "0000" and Tool5[7] with "0000000". Resizing an array changes how many
// characters are read and written.
int32_t Tool2[3], Tool3[4], Tool4[6], Tool5[7], Tool6[6];
int32_t Tool2_Position, Tool3_Position, Tool4_Position, Tool5_Position, Tool6_Position;
int32_t PalettePosition;
int32_t GridStyle, GridColor[3];
int32_t SliceColor[3], SliceAutoColor[3], MapColor[3], MapAutoColor[3], SliceHilight, MapHilight,
    HilightFiles, HilightFilesColor[3];
int32_t ZoomFitWindow;
int32_t GradientDrawEnds, GradientRepeat, GradientPoints, GradientCycling, GradientCycling2,
    GradientSmooth;
int32_t PenIgnoreAlpha, EraserIgnorePressure, FillIgnoreAlpha, FillFuzziness, ImageBorder = 1,
                                                                              AutoEffectPreview;
int32_t SelectionAntialiasing, SelectionHilight, SelectionStyle, SelectionFeather, SelectionWidth,
    SelectionHeight, SelectionAspectX, SelectionAspectY, SelectionHilightOpacity,
    SelectionHilightColor[3];
int32_t SliceStyle, MapStyle, ObjectDrawWith, ObjectFill;
int32_t AutodetectAnimations, BrushPreview;
int32_t ImageBackground, ImageBackgroundColor1[3], ImageBackgroundColor2[3];
// The port is text like the proxy itself, so no range is applied to it when it is read.
std::string Proxy, ProxyPort;
int32_t UseProxy, CheckForUpdates;
std::string ChatNick;
int32_t ChatRefresh;
std::string UpdateServer, UpdateServerConfirmed, ChatServer;
int32_t WebFormat, WebPalette, WebDither;
std::string WebColors;
int32_t WebTransparency, WebAutoUpdate, WebMatte[3];
std::string TextFont;
int32_t TextFontSize, SwatchNames, SwatchIcons, Swatches;

// Upper limit for ToolBrushFX, used in place of the maximum in its row. It has to hold the real
// count before RetrieveVariables runs, since the limit is applied during the read.
int32_t BrushFxCount = 0;
// While these are null, ImageX and ImageY stand alone. Once set, reading the keys also writes
// through them, and saving takes the value from there instead of from ImageX and ImageY, so the
// targets must still exist when StoreVariables runs.
int32_t* newimagewidthaddress = nullptr;
int32_t* newimageheightaddress = nullptr;

// The two arrays run in parallel: entry i of one is saved as Recent(i+1) and entry i of the other
// as Recent(i+1)path, so both have to be moved together.
std::string recentfiles[recentfilecount], recentpaths[recentfilecount];
std::string locations[pathhistorycount];
// Newest first. Only the first recentfontcount entries belong to the list; StoreKey saves the
// remaining RecentFont keys as empty text.
std::string recentfonts[recentfontmax];
int32_t recentfontcount = 0;

// Indexed by the wm constants used in the W rows below. A window's last known place stays here
// while the window is closed, and StoreKey falls back on it then.
twindowmemory windowmemory[windowmemorycount];

// StoreVariables calls this, if it is set, before any key is written, so changes it makes to
// settings variables still reach the file.
void (*paintcolorsavehook)() = nullptr;

namespace {

// Holds RecentFont1..10 as read; only the first five reach the list.
std::string recentfontkeys[pathhistorycount];

// The brackets are part of the text because ShippedConfigText puts these strings into its rows
// unchanged as section lines.
constexpr const char* tob = "[Tobra32]";
constexpr const char* env = "[Environment]";
constexpr const char* dsk = "[Desktop]";
constexpr const char* dir = "[Directories]";
constexpr const char* msc = "[Misc]";
constexpr const char* rec = "[Recent]";
constexpr const char* dlg = "[DialogConfig]";
constexpr const char* sys = "[System]";

// This and the following helpers each build one row and set just the fields their type needs. They
// take the variable by reference and store its address, so a setting of the wrong C++ type fails
// to compile, and the variable must live as long as the program.
constexpr tconfigkey B(const char* s, const char* n, int32_t& h, const char* v, uint32_t f = 0) {
  return {.section = s, .name = n, .type = keyboolean, .shipped = v, .flags = f, .number = &h};
}
// Every integer key has its range: a settings file is outside input.
constexpr tconfigkey IC(const char* s, const char* n, int32_t& h, const char* v, int32_t lo,
                        int32_t hi, uint32_t f = 0) {
  // keyclamped is added here for good, so a row made with IC cannot lose its range by passing
  // other flags.
  return {.section = s,
          .name = n,
          .type = keyinteger,
          .shipped = v,
          .flags = f | keyclamped,
          .min = lo,
          .max = hi,
          .number = &h};
}
// An integer for which 0 stands for "use this value instead". The replacement comes after the
// range check, so lo may be 0: DirBrowserXsize shipped as "0" passes 0..16000 and then becomes
// 427.
constexpr tconfigkey IZ(const char* s, const char* n, int32_t& h, const char* v, int32_t zero,
                        int32_t lo, int32_t hi) {
  return {.section = s,
          .name = n,
          .type = keyinteger,
          .shipped = v,
          .flags = keyclamped,
          .min = lo,
          .max = hi,
          .zero = zero,
          .number = &h};
}
// Text is taken over as it is: no path conversion and no length limit is applied by ReadKey.
constexpr tconfigkey T(const char* s, const char* n, std::string& h, const char* v,
                       uint32_t f = 0) {
  return {.section = s, .name = n, .type = keytext, .shipped = v, .flags = f, .text = &h};
}
// Like T, but ReadKey passes the text through ExpandRootVariable. Rows are read-only unless flags
// are given; BrowserDirectory passes 0 because it is saved, and it is then saved in its expanded
// form.
constexpr tconfigkey P(const char* s, const char* n, std::string& h, const char* v,
                       uint32_t f = keyreadonly) {
  return {.section = s, .name = n, .type = keypath, .shipped = v, .flags = f, .text = &h};
}
// Taking a reference to an array of exactly three makes the compiler reject any other length,
// which ReadKey and ColorText rely on when they index 0 to 2.
constexpr tconfigkey C(const char* s, const char* n, int32_t (&h)[3], const char* v,
                       uint32_t f = 0) {
  return {.section = s, .name = n, .type = keycolor, .shipped = v, .flags = f, .number = h};
}
// N is deduced from the array, so count cannot drift from the declaration and ReadFlagString
// cannot run past its end.
template <std::size_t N>
constexpr tconfigkey F(const char* s, const char* n, int32_t (&h)[N], const char* v,
                       uint32_t f = 0) {
  return {.section = s,
          .name = n,
          .type = keyflags,
          .shipped = v,
          .flags = f,
          .number = h,
          .count = static_cast<int32_t>(N)};
}
// The variable is a float, but the text is a whole number of hundredths; ReadKey divides by 100
// and KeyText multiplies again.
constexpr tconfigkey G(const char* s, const char* n, float& h, const char* v) {
  return {.section = s, .name = n, .type = keygamma, .shipped = v, .real = &h};
}
// count does not count anything in a window row: it carries the keep bits that say which parts of
// the record are restored. Code that uses count must look at the type first.
constexpr tconfigkey WM(const char* n, twindowmemory& h, const char* v, int32_t keep) {
  return {.section = dlg, .name = n, .type = keywindow, .shipped = v, .window = &h, .count = keep};
}
// FileManager uses WM directly because its rectangle is a variable of its own and not a slot of
// windowmemory.
constexpr tconfigkey W(const char* n, int32_t slot, const char* v, int32_t keep) {
  return WM(n, windowmemory[slot], v, keep);
}
// RecentFont n: read into recentfontkeys, written from the list.
constexpr tconfigkey RF(const char* n, int32_t i) {
  // Rows from recentfontmax on are marked as not read but still have an address inside
  // recentfontkeys, because StoreKey recognises the font keys by that address.
  return {.section = rec,
          .name = n,
          .type = keytext,
          .shipped = "",
          .flags = i >= recentfontmax ? keynotread : 0u,
          .text = &recentfontkeys[i]};
}

}  // namespace

// Row order is both the order of reading and the order of the shipped file, and the rows of one
// section must stay together. The default text is no fallback while reading, except for
// MaxMemoryUse: missing keys get their defaults earlier, when SystemInit merges config.w32.
// constinit has the table filled at compile time, so it can be used before other global objects
// have been constructed. A key that is to be saved also needs an entry in configwriteorder.
constinit const tconfigkey configkeys[] = {
    T(tob, "Locale", Locale, ""),

    IC(env, "MaxMemoryUse", MaxMemoryUse, "512", 2, 2048),
    IC(env, "MaxFontMemory", MaxFontMemory, "256", 32, 1024),
    B(env, "Maximized", Maximized, "FALSE"),
    IC(env, "WindowPosX", WindowPosX, "0", -1600, 3200),
    IC(env, "WindowPosY", WindowPosY, "0", -1200, 2400),
    IC(env, "WindowSizeX", WindowSizeX, "1020", 640, 2000),
    IC(env, "WindowSizeY", WindowSizeY, "692", 480, 2000),
    B(env, "Fullscreen", fullscreen, "FALSE"),
    IC(env, "WindowOldSizeX", windowedwidth, "1020", 640, 1600),
    IC(env, "WindowOldSizeY", windowedheight, "692", 480, 1200),
    T(env, "DefaultPrinter", DefaultPrinter, ""),
    IC(env, "Layout", Layout, "7", 0, 255),
    B(env, "FlatToolbar", FlatToolbar, "TRUE"),
    B(env, "UseCustomDialogs", UseCustomDialogs, "FALSE"),
    B(env, "DockThumbnails", DockThumbnails, "TRUE"),

    T(dsk, "ActiveSkin", ActiveSkin, "Fresh"),
    IC(dsk, "ActiveSkinColor", ActiveSkinColor, "1", 0, 255),
    IC(dsk, "DefaultCharset", DefaultCharset, "1", 0, 255),
    T(dsk, "SpellcheckLanguage", SpellcheckLanguage, "en"),
    B(dsk, "SpellcheckAuto", SpellcheckAuto, "TRUE"),
    C(dsk, "SpellcheckColor", SpellcheckColor, "100,153,226"),

    T(dir, "Root", Root, "", keyreadonly),
    P(dir, "Brushes", Brushes, "%Tobra32%/Brushes"),
    P(dir, "Gradients", Gradients, "%Tobra32%/Gradient"),
    P(dir, "Images", Images, "%Tobra32%/Images"),
    P(dir, "Patterns", Patterns, "%Tobra32%/Patterns"),
    P(dir, "Plugins", Plugins, "%Tobra32%/Plugins"),
    P(dir, "Skins", Skins, "%Tobra32%/Skins"),
    P(dir, "Fonts", Fonts, "%Tobra32%/Fonts"),
    P(dir, "Templates", Templates, "%Tobra32%/Template"),
    // Empty until the requester has been used: it then starts in the
    // folder the program was started from.
    P(dir, "BrowserDirectory", currentdirectory, "", 0),

    IZ(msc, "DirBrowserXsize", DirBrowserXsize, "0", 427, 0, 16000),
    IC(msc, "DirBrowserYsize", DirBrowserYsize, "0", 0, 16000),
    IZ(msc, "Clipboards", Clipboards, "10", 10, 0, 99),
    // Milliseconds between iconifying the window and reading the screen.
    IC(msc, "CaptureDelay", CaptureDelay, "3000", 0, 60000),
    // Kept as written: the palette loader resolves "%Tobra32%" itself.
    T(msc, "Palette", Palette, "%Tobra32%/Gradient/default.pal"),
    B(msc, "ShowTipsOnStartup", ShowTipsOnStartup, "FALSE"),
    B(msc, "ShowWebTips", ShowWebTips, "TRUE"),
    B(msc, "ShowPolls", ShowPolls, "TRUE"),
    B(msc, "ShowHiddenFiles", ShowHiddenFiles, "FALSE"),
    B(msc, "ShowBackupFiles", ShowBackupFiles, "FALSE"),
    B(msc, "ShowComponentWarning", ShowComponentWarning, "TRUE"),
    IC(msc, "ActiveTip", ActiveTip, "3", 0, 1000),
    IC(msc, "FileManagerView", FileManagerView, "1", 0, 16),
    B(msc, "FileManagerPreview", FileManagerPreview, "TRUE"),
    B(msc, "UseAssistant", UseAssistant, "TRUE"),
    T(msc, "BugTrackerAddress", BugTrackerAddress, ""),
    B(msc, "UnsupportedWarning", UnsupportedWarning, "FALSE"),
    IC(msc, "ImageX", ImageX, "640", 1, 16000),
    IC(msc, "ImageY", ImageY, "480", 1, 16000),
    IC(msc, "ColorProofing", ColorProofing, "0", 0, 2),
    B(msc, "ProofSoft", ProofSoft, "FALSE"),
    B(msc, "ProofHighres", ProofHighres, "TRUE"),
    B(msc, "GamutWarning", GamutWarning, "FALSE"),
    C(msc, "GamutWarningColor", GamutWarningColor, "127,127,127"),
    IC(msc, "ProofIntent", ProofIntent, "2", 0, 4),
    B(msc, "ColorManagement", ColorManagement, "TRUE"),
    IC(msc, "ColorManagementIntent", ColorManagementIntent, "2", 0, 4),
    T(msc, "WorkingRGB", WorkingRGB, "sRGB IEC61966-2.1"),
    T(msc, "WorkingCMYK", WorkingCMYK, "ISO Coated"),
    T(msc, "WorkingGray", WorkingGray, "sGray"),
    T(msc, "WorkingLab", WorkingLab, "Tobra CIE Lab"),
    T(msc, "WorkingMonitor", WorkingMonitor, "sRGB IEC61966-2.1"),
    T(msc, "WorkingScanner", WorkingScanner, ""),
    T(msc, "WorkingClipboard", WorkingClipboard, "sRGB IEC61966-2.1"),
    T(msc, "WorkingPrinter", WorkingPrinter, ""),
    T(msc, "WorkingSeparations", WorkingSeparations, ""),
    IC(msc, "WorkingRGBpolicy", WorkingRGBpolicy, "2", 0, 16),
    IC(msc, "WorkingCMYKpolicy", WorkingCMYKpolicy, "2", 0, 16),
    IC(msc, "WorkingGraypolicy", WorkingGraypolicy, "4", 0, 16),
    IC(msc, "WorkingLabpolicy", WorkingLabpolicy, "4", 0, 16),

    T(rec, "Recent1", recentfiles[0], ""),
    T(rec, "Recent2", recentfiles[1], ""),
    T(rec, "Recent3", recentfiles[2], ""),
    T(rec, "Recent4", recentfiles[3], ""),
    T(rec, "Recent5", recentfiles[4], ""),
    T(rec, "Recent6", recentfiles[5], ""),
    T(rec, "Recent7", recentfiles[6], ""),
    T(rec, "Recent8", recentfiles[7], ""),
    T(rec, "Recent9", recentfiles[8], ""),
    T(rec, "Recent1path", recentpaths[0], ""),
    T(rec, "Recent2path", recentpaths[1], ""),
    T(rec, "Recent3path", recentpaths[2], ""),
    T(rec, "Recent4path", recentpaths[3], ""),
    T(rec, "Recent5path", recentpaths[4], ""),
    T(rec, "Recent6path", recentpaths[5], ""),
    T(rec, "Recent7path", recentpaths[6], ""),
    T(rec, "Recent8path", recentpaths[7], ""),
    T(rec, "Recent9path", recentpaths[8], ""),
    RF("RecentFont1", 0),
    RF("RecentFont2", 1),
    RF("RecentFont3", 2),
    RF("RecentFont4", 3),
    RF("RecentFont5", 4),
    RF("RecentFont6", 5),
    RF("RecentFont7", 6),
    RF("RecentFont8", 7),
    RF("RecentFont9", 8),
    RF("RecentFont10", 9),
    T(rec, "UsedPath1", usedpaths[0], ""),
    T(rec, "UsedPath2", usedpaths[1], ""),
    T(rec, "UsedPath3", usedpaths[2], ""),
    T(rec, "UsedPath4", usedpaths[3], ""),
    T(rec, "UsedPath5", usedpaths[4], ""),
    T(rec, "UsedPath6", usedpaths[5], ""),
    T(rec, "UsedPath7", usedpaths[6], ""),
    T(rec, "UsedPath8", usedpaths[7], ""),
    T(rec, "UsedPath9", usedpaths[8], ""),
    T(rec, "UsedPath10", usedpaths[9], ""),
    T(rec, "Location1", locations[0], ""),
    T(rec, "Location2", locations[1], ""),
    T(rec, "Location3", locations[2], ""),
    T(rec, "Location4", locations[3], ""),
    T(rec, "Location5", locations[4], ""),
    T(rec, "Location6", locations[5], ""),
    T(rec, "Location7", locations[6], ""),
    T(rec, "Location8", locations[7], ""),
    T(rec, "Location9", locations[8], ""),
    T(rec, "Location10", locations[9], ""),
    T(rec, "BrowsePath1", browsepaths[0], ""),
    T(rec, "BrowsePath2", browsepaths[1], ""),
    T(rec, "BrowsePath3", browsepaths[2], ""),
    T(rec, "BrowsePath4", browsepaths[3], ""),
    T(rec, "BrowsePath5", browsepaths[4], ""),
    T(rec, "BrowsePath6", browsepaths[5], ""),
    T(rec, "BrowsePath7", browsepaths[6], ""),
    T(rec, "BrowsePath8", browsepaths[7], ""),
    T(rec, "BrowsePath9", browsepaths[8], ""),
    T(rec, "BrowsePath10", browsepaths[9], ""),

    W("ToolWindow", wmToolWindow, "00100120056006905400", keepcorner),
    W("ColorWindow", wmColorWindow, "01103720555057206800", keepall),
    W("LayerWindow", wmLayerWindow, "01108230216102304390", keepall),
    W("AnimationWindow", wmAnimationWindow, "01000000069000000000",
      keepcorner | keepopen | keepcollapsed | keepworkspace),
    W("ZoomWindow", wmZoomWindow, "01001950571022606690", keepall),
    W("ToolSetupWindow", wmToolSetupWindow, "01108230441102306980", keepall),
    WM("FileManager", filemanagerrect, "01001060086050204570", keeprect),
    W("TextureWindow", wmTextureWindow, "01004930511053406690", keepall),
    W("BrushWindow", wmBrushWindow, "01009040235093802670", keepall),
    W("PatternWindow", wmPatternWindow, "01001680649020206370", keepall),
    W("NavigatorWindow", wmNavigatorWindow, "01105980559079806780", keepall),
    W("WorkspaceWindow", wmWorkspaceWindow, "00100160569013506880",
      keeprect | keepopen | keepcollapsed),
    W("AssistantWindow", wmAssistantWindow, "01000860073028703430",
      keeprect | keepopen | keepcollapsed),
    W("OptimizeWindow", wmOptimizeWindow, "01108230043102302140", keepall),
    W("InputDeviceWindow", wmInputDeviceWindow, "01000300141004202670", keepall),
    W("ColorPickerWindow", wmColorPickerWindow, "01001110178051005300", keeprect),
    W("ClipboardWindow", wmClipboardWindow, "01005840252078403860", keepall),

    B(sys, "DisablePrinting", DisablePrinting, "FALSE"),
    B(sys, "DisableScanning", DisableScanning, "FALSE"),
    B(sys, "DisableType1ASCII", DisableType1ASCII, "FALSE"),
    B(sys, "DisableType1Binary", DisableType1Binary, "FALSE"),
    B(sys, "DisableTrueType", DisableTrueType, "FALSE"),
    B(sys, "MenuShadows", MenuShadows, "TRUE", keyreadonly),
    B(sys, "MenuAnimation", MenuAnimation, "FALSE", keyreadonly),
    IC(sys, "MenuAnimationType", MenuAnimationType, "1", 0, 16, keyreadonly),
    B(sys, "WindowAnimation", WindowAnimation, "FALSE", keyreadonly),
    IC(sys, "WindowAnimationType", WindowAnimationType, "1", 0, 16, keyreadonly),
    B(sys, "SmoothMovement", SmoothMovement, "TRUE"),
    B(sys, "RealTimeDithering", RealTimeDithering, "TRUE", keyreadonly),
    B(sys, "AlertSounds", AlertSounds, "FALSE"),
    IC(sys, "ImageMoveValue", ImageMoveValue, "10", 0, 1000, keyreadonly),
    B(sys, "LayerPreview", LayerPreview, "TRUE"),
    IC(sys, "LayerSelectedColor", LayerSelectedColor, "1", 1, 2),
    IC(sys, "ActiveTool", ActiveTool, "16", 0, 255),
    IC(sys, "ToolObject", ToolObject, "1", 1, 3),
    IC(sys, "ToolSelection", ToolSelection, "1", 1, 8),
    IC(sys, "ToolTransform", ToolTransform, "1", 1, 3),
    IC(sys, "ToolBrushFX", ToolBrushFX, "1", 1, 0, keybrushfxmax),
    IC(sys, "ToolPan", ToolPan, "1", 1, 4),
    IC(sys, "ToolGradient", ToolGradient, "1", 1, 4),
    IC(sys, "ToolBezier", ToolBezier, "1", 1, 3),
    IC(sys, "ToolLine", ToolLine, "1", 1, 4),
    IC(sys, "ToolCircle", ToolCircle, "1", 1, 4),
    IC(sys, "ToolRectangle", ToolRectangle, "1", 1, 4),
    IC(sys, "ToolShape", ToolShape, "1", 1, 4),
    IC(sys, "ToolPolygon", ToolPolygon, "1", 1, 4),
    IC(sys, "ToolSlice", ToolSlice, "1", 1, 2),
    IC(sys, "ToolMap", ToolMap, "1", 1, 4),
    IC(sys, "ActiveBrush", ActiveBrush, "14", 0, 65535),
    IC(sys, "ActivePattern", ActivePattern, "18", 0, 65535),
    IC(sys, "ActiveGradient", ActiveGradient, "1", 0, 65535),
    IC(sys, "ActiveColorMixer", ActiveColorMixer, "10", 0, 65535),
    C(sys, "ActiveColor", ActiveColor, "53,81,114"),
    C(sys, "ActiveBackgroundColor", ActiveBackgroundColor, "255,255,255"),
    B(sys, "PreviewAnimatedBrushes", PreviewAnimatedBrushes, "TRUE"),
    B(sys, "ShowRuler", ShowRuler, "FALSE"),
    IC(sys, "RulerUnits", RulerUnits, "1", 0, 16),
    C(sys, "RulerColor", RulerColor, "158,158,158"),
    C(sys, "RulerBackground", RulerBackground, "255,255,255", keyreadonly),
    IC(sys, "Usage", Usage, "346", 4, 4096),
    IC(sys, "Workspaces", Workspaces, "9", 0, 99),
    IC(sys, "ColorTopInfo", ColorTopInfo, "1", 0, 16),
    IC(sys, "ColorBottomInfo", ColorBottomInfo, "2", 0, 16),
    B(sys, "ColorWebSafeWarning", ColorWebSafeWarning, "TRUE"),
    B(sys, "ColorShowEditControls", ColorShowEditControls, "FALSE"),
    F(sys, "Tool2", Tool2, "", keynotshipped),
    F(sys, "Tool3", Tool3, "0000"),
    F(sys, "Tool4", Tool4, "010101"),
    F(sys, "Tool5", Tool5, "0000000"),
    F(sys, "Tool6", Tool6, "000000"),
    IC(sys, "Tool2_Position", Tool2_Position, "", -16000, 16000, keynotshipped),
    IC(sys, "Tool3_Position", Tool3_Position, "0", -16000, 16000),
    IC(sys, "Tool4_Position", Tool4_Position, "0", -16000, 16000),
    IC(sys, "Tool5_Position", Tool5_Position, "0", -16000, 16000),
    IC(sys, "Tool6_Position", Tool6_Position, "0", -16000, 16000),
    IC(sys, "PalettePosition", PalettePosition, "49", 0, 65535),
    IC(sys, "GuideStyle", GuideStyle, "2", 0, 16),
    IC(sys, "GridStyle", GridStyle, "3", 0, 16),
    C(sys, "GuideColor", GuideColor, "95,95,95"),
    C(sys, "GridColor", GridColor, "175,175,175"),
    IC(sys, "GridXsize", GridXsize, "32", 0, 16000),
    IC(sys, "GridYsize", GridYsize, "32", 0, 16000),
    IC(sys, "GridXrel", GridXrel, "0", 0, 255),
    IC(sys, "GridYrel", GridYrel, "0", 0, 255),
    B(sys, "GridAbsolute", GridAbsolute, "TRUE"),
    C(sys, "SliceColor", SliceColor, "24,128,174"),
    C(sys, "SliceAutoColor", SliceAutoColor, "15,80,144"),
    C(sys, "MapColor", MapColor, "87,178,0"),
    C(sys, "MapAutoColor", MapAutoColor, "38,123,0"),
    IC(sys, "SliceHilight", SliceHilight, "-16", -255, 255),
    IC(sys, "MapHilight", MapHilight, "16", -255, 255),
    B(sys, "HilightFiles", HilightFiles, "FALSE"),
    C(sys, "HilightFilesColor", HilightFilesColor, "0,0,0"),
    B(sys, "GammaUsed", GammaUsed, "FALSE"),
    IC(sys, "GammaMode", GammaMode, "0", 0, 16),
    G(sys, "Gamma", Gamma, "0"),
    G(sys, "GammaRed", GammaRed, "0"),
    G(sys, "GammaGreen", GammaGreen, "0"),
    G(sys, "GammaBlue", GammaBlue, "0"),
    IC(sys, "SnapPrecision", SnapPrecision, "5", 0, 32),
    B(sys, "ZoomFitWindow", ZoomFitWindow, "TRUE"),
    B(sys, "GradientDrawEnds", GradientDrawEnds, "TRUE"),
    IC(sys, "GradientRepeat", GradientRepeat, "1", 0, 16),
    IC(sys, "GradientPoints", GradientPoints, "32", 0, 1024),
    IC(sys, "GradientCycling", GradientCycling, "1", 0, 16),
    IC(sys, "GradientCycling2", GradientCycling2, "1", 0, 16),
    B(sys, "GradientSmooth", GradientSmooth, "FALSE"),
    B(sys, "PenIgnoreAlpha", PenIgnoreAlpha, "FALSE"),
    B(sys, "EraserIgnorePressure", EraserIgnorePressure, "FALSE"),
    B(sys, "FillIgnoreAlpha", FillIgnoreAlpha, "FALSE"),
    IC(sys, "FillFuzziness", FillFuzziness, "0", 0, 64),
    // Start-up sets it; the file only records it.
    B(sys, "ImageBorder", ImageBorder, "TRUE", keynotread),
    B(sys, "AutoEffectPreview", AutoEffectPreview, "TRUE"),
    B(sys, "SelectionAntialiasing", SelectionAntialiasing, "TRUE"),
    B(sys, "SelectionHilight", SelectionHilight, "FALSE"),
    IC(sys, "SelectionStyle", SelectionStyle, "1", 0, 3),
    IC(sys, "SelectionFeather", SelectionFeather, "0", 0, 100),
    IC(sys, "SelectionWidth", SelectionWidth, "100", 0, 16000),
    IC(sys, "SelectionHeight", SelectionHeight, "100", 0, 16000),
    IC(sys, "SelectionAspectX", SelectionAspectX, "1", 1, 16000),
    IC(sys, "SelectionAspectY", SelectionAspectY, "1", 1, 16000),
    IC(sys, "SelectionHilightOpacity", SelectionHilightOpacity, "0", 0, 255),
    C(sys, "SelectionHilightColor", SelectionHilightColor, "0,0,0"),
    IC(sys, "SliceStyle", SliceStyle, "1", 0, 16),
    IC(sys, "MapStyle", MapStyle, "1", 0, 16),
    IC(sys, "ObjectDrawWith", ObjectDrawWith, "0", 0, 16),
    B(sys, "ObjectFill", ObjectFill, "FALSE"),
    B(sys, "DisplayFrameNumber", DisplayFrameNumber, "TRUE"),
    B(sys, "AutodetectAnimations", AutodetectAnimations, "TRUE"),
    B(sys, "BrushPreview", BrushPreview, "TRUE"),
    IC(sys, "ImageBackground", ImageBackground, "1", 0, 16),
    C(sys, "ImageBackgroundColor1", ImageBackgroundColor1, "46,101,150"),
    C(sys, "ImageBackgroundColor2", ImageBackgroundColor2, "255,255,255"),
    T(sys, "Proxy", Proxy, ""),
    T(sys, "ProxyPort", ProxyPort, ""),
    IC(sys, "UseProxy", UseProxy, "1", 0, 16),
    B(sys, "CheckForUpdates", CheckForUpdates, "TRUE"),
    T(sys, "ChatNick", ChatNick, ""),
    IC(sys, "ChatRefresh", ChatRefresh, "10", 0, 60),
    T(sys, "UpdateServer", UpdateServer, ""),
    T(sys, "UpdateServerConfirmed", UpdateServerConfirmed, ""),
    T(sys, "ChatServer", ChatServer, ""),
    IC(sys, "WebFormat", WebFormat, "2", 0, 255),
    IC(sys, "WebPalette", WebPalette, "1", 0, 9),
    IC(sys, "WebDither", WebDither, "5", 0, 5),
    T(sys, "WebColors", WebColors, "8"),
    IC(sys, "WebTransparency", WebTransparency, "0", 0, 3),
    B(sys, "WebAutoUpdate", WebAutoUpdate, "TRUE"),
    C(sys, "WebMatte", WebMatte, "255,255,255"),
    // A family every installation has (fonts-dejavu-core).
    T(sys, "TextFont", TextFont, "DejaVu Sans"),
    IC(sys, "TextFontSize", TextFontSize, "11", 1, 500),
    B(sys, "SwatchNames", SwatchNames, "TRUE"),
    B(sys, "SwatchIcons", SwatchIcons, "TRUE"),
    IC(sys, "Swatches", Swatches, "1", 0, 65535),
};
const std::size_t configkeycount = std::size(configkeys);

// This list alone decides what StoreVariables writes. A table key missing here, such as Root or
// MenuShadows, is read but never stored; StoreVariables does not test keyreadonly itself. Spelling
// must match the table letter for letter, because FindConfigKey compares exactly and a name it
// does not find is passed over without a message. ImageBorder is the opposite case: listed here,
// though its row is marked as not read.
const char* const configwriteorder[] = {
    "Locale",
    "Usage",
    "DisablePrinting",
    "DisableScanning",
    "DisableType1ASCII",
    "DisableType1Binary",
    "DisableTrueType",
    "MaxMemoryUse",
    "MaxFontMemory",
    "Workspaces",
    "ColorTopInfo",
    "ColorBottomInfo",
    "ColorWebSafeWarning",
    "ColorShowEditControls",
    "Tool2",
    "Tool3",
    "Tool4",
    "Tool5",
    "Tool6",
    "Tool2_Position",
    "Tool3_Position",
    "Tool4_Position",
    "Tool5_Position",
    "Tool6_Position",
    "FileManagerView",
    "FileManagerPreview",
    "Layout",
    "ToolWindow",
    "ColorWindow",
    "LayerWindow",
    "AnimationWindow",
    "ZoomWindow",
    "ToolSetupWindow",
    "FileManager",
    "TextureWindow",
    "BrushWindow",
    "PatternWindow",
    "NavigatorWindow",
    "WorkspaceWindow",
    "AssistantWindow",
    "OptimizeWindow",
    "InputDeviceWindow",
    "ColorPickerWindow",
    "ClipboardWindow",
    "DefaultCharset",
    "Maximized",
    "Fullscreen",
    "WindowPosX",
    "WindowPosY",
    "WindowSizeX",
    "WindowSizeY",
    "WindowOldSizeX",
    "WindowOldSizeY",
    "DefaultPrinter",
    "FlatToolbar",
    "DockThumbnails",
    "UseCustomDialogs",
    "ColorProofing",
    "ProofSoft",
    "ProofHighres",
    "GamutWarning",
    "GamutWarningColor",
    "ProofIntent",
    "ColorManagement",
    "ColorManagementIntent",
    "WorkingRGB",
    "WorkingCMYK",
    "WorkingGray",
    "WorkingLab",
    "WorkingMonitor",
    "WorkingScanner",
    "WorkingClipboard",
    "WorkingPrinter",
    "WorkingSeparations",
    "WorkingRGBpolicy",
    "WorkingCMYKpolicy",
    "WorkingGraypolicy",
    "WorkingLabpolicy",
    "BrowserDirectory",
    "ShowHiddenFiles",
    "ShowBackupFiles",
    "DirBrowserXsize",
    "DirBrowserYsize",
    "CaptureDelay",
    "ActiveColor",
    "ActiveBackgroundColor",
    "Palette",
    "PalettePosition",
    "SwatchNames",
    "SwatchIcons",
    "Swatches",
    "SpellcheckLanguage",
    "SpellcheckAuto",
    "SpellcheckColor",
    "LayerPreview",
    "LayerSelectedColor",
    "ShowRuler",
    "RulerUnits",
    "GuideStyle",
    "GridStyle",
    "GridXsize",
    "GridYsize",
    "GridXrel",
    "GridYrel",
    "GridAbsolute",
    "RulerColor",
    "GuideColor",
    "GridColor",
    "SliceColor",
    "SliceAutoColor",
    "MapColor",
    "MapAutoColor",
    "SliceHilight",
    "MapHilight",
    "HilightFiles",
    "HilightFilesColor",
    "GammaUsed",
    "GammaMode",
    "Gamma",
    "GammaRed",
    "GammaGreen",
    "GammaBlue",
    "SnapPrecision",
    "ActiveTool",
    "ToolObject",
    "ToolSelection",
    "ToolTransform",
    "ToolBrushFX",
    "ToolPan",
    "ToolGradient",
    "ToolBezier",
    "ToolLine",
    "ToolCircle",
    "ToolRectangle",
    "ToolShape",
    "ToolPolygon",
    "ToolSlice",
    "ToolMap",
    "ActiveBrush",
    "ActiveColorMixer",
    "ActivePattern",
    "ActiveGradient",
    "ActiveSkin",
    "ActiveSkinColor",
    "PreviewAnimatedBrushes",
    "ZoomFitWindow",
    "GradientDrawEnds",
    "GradientRepeat",
    "GradientPoints",
    "GradientCycling",
    "GradientCycling2",
    "PenIgnoreAlpha",
    "EraserIgnorePressure",
    "ImageBorder",
    "FillIgnoreAlpha",
    "FillFuzziness",
    "AutoEffectPreview",
    "SelectionAntialiasing",
    "SelectionHilight",
    "SelectionHilightOpacity",
    "SelectionHilightColor",
    "SelectionStyle",
    "SelectionFeather",
    "SelectionWidth",
    "SelectionHeight",
    "SelectionAspectX",
    "SelectionAspectY",
    "SliceStyle",
    "MapStyle",
    "ObjectDrawWith",
    "ObjectFill",
    "DisplayFrameNumber",
    "AutodetectAnimations",
    "AlertSounds",
    "BrushPreview",
    "GradientSmooth",
    "SmoothMovement",
    "ShowTipsOnStartup",
    "ShowWebTips",
    "ShowPolls",
    "ShowComponentWarning",
    "ActiveTip",
    "UseAssistant",
    "BugTrackerAddress",
    "UnsupportedWarning",
    "ImageX",
    "ImageY",
    "Clipboards",
    "ImageBackground",
    "ImageBackgroundColor1",
    "ImageBackgroundColor2",
    "Recent1",
    "Recent1path",
    "Recent2",
    "Recent2path",
    "Recent3",
    "Recent3path",
    "Recent4",
    "Recent4path",
    "Recent5",
    "Recent5path",
    "Recent6",
    "Recent6path",
    "Recent7",
    "Recent7path",
    "Recent8",
    "Recent8path",
    "Recent9",
    "Recent9path",
    "UsedPath1",
    "Location1",
    "BrowsePath1",
    "RecentFont1",
    "UsedPath2",
    "Location2",
    "BrowsePath2",
    "RecentFont2",
    "UsedPath3",
    "Location3",
    "BrowsePath3",
    "RecentFont3",
    "UsedPath4",
    "Location4",
    "BrowsePath4",
    "RecentFont4",
    "UsedPath5",
    "Location5",
    "BrowsePath5",
    "RecentFont5",
    "UsedPath6",
    "Location6",
    "BrowsePath6",
    "RecentFont6",
    "UsedPath7",
    "Location7",
    "BrowsePath7",
    "RecentFont7",
    "UsedPath8",
    "Location8",
    "BrowsePath8",
    "RecentFont8",
    "UsedPath9",
    "Location9",
    "BrowsePath9",
    "RecentFont9",
    "UsedPath10",
    "Location10",
    "BrowsePath10",
    "RecentFont10",
    "Proxy",
    "ProxyPort",
    "UseProxy",
    "CheckForUpdates",
    "ChatNick",
    "ChatRefresh",
    "UpdateServer",
    "UpdateServerConfirmed",
    "ChatServer",
    "WebFormat",
    "WebPalette",
    "WebDither",
    "WebColors",
    "WebTransparency",
    "WebAutoUpdate",
    "WebMatte",
    "TextFont",
    "TextFontSize",
};
const std::size_t configwriteordercount = std::size(configwriteorder);

// Searches the table from the top with an exact, case-sensitive comparison and returns null when
// nothing matches. The pointer refers to the table itself, so it stays valid and must not be
// freed.
const tconfigkey* FindConfigKey(std::string_view name) {
  for (const tconfigkey& k : configkeys)
    if (name == k.name) return &k;
  return nullptr;
}

// Handed to IniOpenFile as its test for known names. It ignores case, unlike FindConfigKey, so
// "locale" is accepted here but would not be found there.
bool IsConfigKey(std::string_view name) {
  // Built once, on the first call, and kept; later calls cost one lookup instead of a walk through
  // the table. C++ guarantees that only one thread runs the initialiser.
  static const std::unordered_set<std::string> names = [] {
    std::unordered_set<std::string> upper;
    for (const tconfigkey& k : configkeys) upper.insert(UpperCaseAnsi(k.name));
    return upper;
  }();
  return names.count(UpperCaseAnsi(name)) != 0;
}

// Turns the table into the text of a default file: a section line whenever the section changes,
// then one line per key with its shipped text. Current settings play no part in it.
std::string ShippedConfigText() {
  std::vector<tinivariable> table;
  const char* section = nullptr;
  for (const tconfigkey& k : configkeys) {
    // Tested before the section line is added, so a key left out of the file cannot produce a
    // section heading on its own.
    if ((k.flags & keynotshipped) != 0) continue;
    // Only the previous section is remembered. If a key were placed among those of another
    // section, its own section would be opened a second time further on.
    if (section == nullptr || std::strcmp(section, k.section) != 0) {
      section = k.section;
      table.push_back({0, section, ""});
    }
    table.push_back({0, k.name, k.shipped});
  }
  return IniDocumentText(table);
}

// Replaces the first %Tobra32% with programfolder, then converts to a native path. With
// programfolder "/opt/tobra", "%Tobra32%/Fonts" becomes "/opt/tobra/Fonts"; with Root set to "/"
// programfolder is empty and the result is "/Fonts". Callers must be ready for an empty result,
// which also stands for a path that was too long. The root has to be settled before this runs.
std::string ExpandRootVariable(std::string_view path) {
  static constexpr std::string_view variable = "%Tobra32%";
  std::string out(path);
  const std::size_t at = out.find(variable);
  if (at != std::string::npos) out.replace(at, variable.size(), programfolder);
  out = NativePath(out);
  if (out.size() > shortstringmax) {
    // A cut path would name another folder.
    debuglog("Path too long, not used: " + out.substr(0, 64) + "...");
    // The limit applies to the expanded path, so a short text can still fail when programfolder is
    // long.
    return {};
  }
  return out;
}

// Moves a family to the head of recentfonts, or inserts it there. With A, B, C in the list, adding
// C gives C, A, B; adding D gives D, A, B, C. An empty name changes nothing. The view must not
// point into recentfonts, because entries are overwritten before the name is copied.
void AddRecentFont(std::string_view family) {
  debuglog("RecentFont \"" + std::string(family) + "\"");
  if (family.empty()) return;
  // One-based position of the family in the list; 0 means it was not found.
  int32_t k = 0;
  for (int32_t i = 0; i < recentfontcount; ++i)
    if (recentfonts[i] == family) {
      k = i + 1;
      break;
    }
  int32_t last;  // entries 0..last-1 move down by one
  if (k > 0) {
    debuglog(" Found, changing font order");
    // The entries after the old position keep their place: found as third, k is 3 and last is 2,
    // so only entries 0 and 1 move, and the old copy is overwritten.
    last = k - 1;
  } else {
    debuglog(" Not found...");
    // A full list does not grow. last is then its final index, and the move overwrites the oldest
    // entry.
    if (recentfontcount < recentfontmax) ++recentfontcount;
    last = recentfontcount - 1;
  }
  // Runs from the end towards the head; the other direction would copy the first entry over all
  // the others.
  for (int32_t i = last; i > 0; --i) recentfonts[i] = recentfonts[i - 1];
  recentfonts[0] = std::string(family.substr(0, 63));
}

namespace {

// A group of decimal digits; anything else (a sign, a blank) reads 0.
int32_t RecordGroup(std::string_view record, std::size_t at, std::size_t length) {
  // A record that was cut short reads as 0 from here on. This check is also needed because substr
  // throws when the start lies beyond the end.
  if (at >= record.size()) return 0;
  const std::string_view group = record.substr(at, length);
  int32_t v = 0;
  for (char c : group) {
    // One bad character voids the whole group: "03x2" gives 0, not 3. The callers ask for at most
    // four digits, so the value stays within 9999 and cannot overflow.
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Fills up with zeros on the left, so 12 at width 4 becomes "0012". Fixed widths matter because
// the record has no separators.
std::string Padded(int32_t value, int32_t width) {
  return PadLeftStr(IntToText(value), width, '0');
}

std::string ColorText(const int32_t* c) {
  return IntToText(c[0]) + "," + IntToText(c[1]) + "," + IntToText(c[2]);
}

// Decodes the whole record, then restores only the parts named by the row's keep bits. ToolWindow
// has keepcorner alone: from "00100120056006905400" it takes the corner 12,56, less the frame,
// while the open mark in the third character is dropped and open becomes 0.
void ReadWindowKey(const tconfigkey& k) {
  twindowmemory m;
  ReadWindowRecord(IniGetString(k.name), m.x1, m.y1, m.x2, m.y2, m.open, m.collapsed, m.workspace);
  // The fields are set one by one rather than by copying m, so the window number held in the same
  // structure is not overwritten.
  twindowmemory& held = *k.window;
  const int32_t keep = k.count;
  held.x1 = (keep & keepcorner) ? m.x1 : 0;
  held.y1 = (keep & keepcorner) ? m.y1 : 0;
  held.x2 = (keep & keepfarcorner) ? m.x2 : 0;
  held.y2 = (keep & keepfarcorner) ? m.y2 : 0;
  held.open = (keep & keepopen) ? m.open : 0;
  held.collapsed = (keep & keepcollapsed) ? m.collapsed : 0;
  // The neutral workspace is 1, not 0 as for the other fields, the same value ReadWindowRecord
  // gives for an empty record.
  held.workspace = (keep & keepworkspace) ? m.workspace : 1;
}

// Gamma keys are hundredths: at most a factor of ten either way.
constexpr int32_t gammalimit = 1000;

// Converts one key by its type and puts it into its variable. A few integers need more than that
// and are recognised by the address of their variable, so renaming a key does not affect them, but
// pointing its row at another variable does.
void ReadKey(const tconfigkey& k) {
  switch (k.type) {
    case keyboolean: *k.number = IniGetBoolean(k.name) ? 1 : 0; break;
    case keyinteger: {
      int32_t v;
      if (k.number == &MaxMemoryUse) {
        // A budget the preferences cannot set is nobody's choice: at its
        // lowest every page would go to the swap file. The shipped one.
        v = IniGetInteger(k.name);
        // An entry of 4096 therefore becomes 512, not 2048 as ordinary clamping would make it.
        // This is the one place where reading falls back on the shipped text.
        if (v < k.min || v > k.max) v = TextToInt(k.shipped);
      } else if ((k.flags & keyclamped) != 0) {
        // For ToolBrushFX the maximum in the row is only a placeholder and BrushFxCount takes its
        // place.
        v = IniGetIntegerClamped(k.name, k.min, (k.flags & keybrushfxmax) ? BrushFxCount : k.max);
      } else {
        v = IniGetInteger(k.name);
      }
      // Comes after the range check, so a value that the check itself turned into 0 is replaced as
      // well. Rows without a replacement have zero at 0 and pass unchanged.
      if (v == 0 && k.zero != 0) v = k.zero;
      *k.number = v;
      if (k.number == &ActiveTool) PreviousTool = 0;
      // v has already been limited to 1..16000 here, so the registered variable receives the same
      // checked value as ImageX.
      if (k.number == &ImageX && newimagewidthaddress) *newimagewidthaddress = v;
      if (k.number == &ImageY && newimageheightaddress) *newimageheightaddress = v;
      break;
    }
    case keytext: *k.text = IniGetString(k.name); break;
    case keypath: *k.text = ExpandRootVariable(IniGetString(k.name)); break;
    case keycolor:
      IniGetIntTriple(k.name, k.number[0], k.number[1], k.number[2]);
      // The three numbers are written straight into the setting first, then limited in place:
      // "300,-5,20" ends as 255, 0, 20.
      for (int32_t c = 0; c < 3; ++c) k.number[c] = std::clamp(k.number[c], 0, 255);
      break;
    case keyflags: ReadFlagString(k.name, k.number, k.count); break;
    case keywindow: ReadWindowKey(k); break;
    case keygamma:
      *k.real =
          static_cast<float>(std::clamp(IniGetInteger(k.name), -gammalimit, gammalimit)) / 100.0f;
      break;
  }
}

// The text a key is saved with.
std::string KeyText(const tconfigkey& k) {
  switch (k.type) {
    case keyboolean: return BoolToText(*k.number);
    case keyinteger:
      // The registered variable may have changed since the start, while ImageX still holds what
      // was read, so the registered one is what gets saved.
      if (k.number == &ImageX && newimagewidthaddress) return IntToText(*newimagewidthaddress);
      if (k.number == &ImageY && newimageheightaddress) return IntToText(*newimageheightaddress);
      return IntToText(*k.number);
    case keytext:
    case keypath: return *k.text;
    case keycolor: return ColorText(k.number);
    // Undoes the division in ReadKey: 150 is held as 1.5 and saved as 150. The product is rounded
    // because most hundredths have no exact float value and could come out just below the whole
    // number.
    case keygamma: return IntToText(RoundFloat(*k.real * 100.0f));
    case keyflags:
    case keywindow: break;  // set by their own writers
  }
  // Reached only for flag lists and windows, which StoreKey handles before it asks for a text.
  return {};
}

// Puts one setting back into the loaded INI text. Types with a format of their own leave early,
// the font keys take their text from the live list, and the remaining ones go through KeyText.
void StoreKey(const tconfigkey& k) {
  if (k.type == keyflags) return WriteFlagString(k.name, k.number, k.count);
  if (k.type == keywindow) {
    const twindowmemory& m = *k.window;
    // The file requester's record always says closed.
    const int32_t window = k.window == &filemanagerrect ? 0 : m.window;
    const bool corner = (k.count & keepcorner) != 0, far = (k.count & keepfarcorner) != 0;
    // Parts that the row does not keep are passed as 0. This affects closed windows only: for an
    // open one WriteWindowRecord replaces all four numbers with the live position.
    return WriteWindowRecord(k.name, window, corner ? m.x1 : 0, corner ? m.y1 : 0, far ? m.x2 : 0,
                             far ? m.y2 : 0);
  }
  // Recognises the RecentFont keys by where their text lives. recentfontkeys still holds what was
  // read at the start, so the text comes from recentfonts instead, and keys beyond recentfontcount
  // are emptied.
  if (k.text >= recentfontkeys && k.text < recentfontkeys + pathhistorycount) {
    const std::ptrdiff_t i = k.text - recentfontkeys;
    return IniSetString(k.name, i < recentfontcount ? recentfonts[i] : std::string());
  }
  IniSetString(k.name, KeyText(k));
}

}  // namespace

// Splits a window record of twenty characters: two for the workspace, one for open, four each for
// x1, y1, x2 and y2, one for collapsed. "01103720555057206800" gives workspace 1, open, 372,555 to
// 572,680, not collapsed; the frame sizes are then added around that rectangle.
void ReadWindowRecord(std::string_view record, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                      int32_t& open, int32_t& collapsed, int32_t& workspace) {
  // Without this case the fields would read as 0 and still be shifted by the frame, and the
  // workspace would be 0 instead of 1.
  if (record.empty()) {
    x1 = y1 = x2 = y2 = 0;
    open = collapsed = 0;
    workspace = 1;
    return;
  }
  workspace = RecordGroup(record, 0, 2);
  open = record.size() > 2 && record[2] == '1' ? 1 : 0;
  // The record holds the rectangle without the window frame, the program the one with it.
  // WriteWindowRecord applies the same four sizes the other way round; changing one side alone
  // would make windows drift at each start.
  x1 = RecordGroup(record, 3, 4) - Window_SizeLeft;
  y1 = RecordGroup(record, 7, 4) - Window_SizeTop;
  x2 = RecordGroup(record, 11, 4) + Window_SizeRight;
  y2 = RecordGroup(record, 15, 4) + Window_SizeBottom;
  // The length test keeps an older or cut record readable: with fewer than twenty characters the
  // window counts as not collapsed.
  collapsed = record.size() > 19 && record[19] == '1' ? 1 : 0;
}

// Builds the fixed layout that ReadWindowRecord splits: workspace 1, open, 372, 555, 572, 680, not
// collapsed gives "01103720555057206800". The coordinates must already be free of the frame sizes.
std::string FormatWindowRecord(int32_t workspace, int32_t open, int32_t x1, int32_t y1, int32_t x2,
                               int32_t y2, int32_t collapsed) {
  // A coordinate outside 0..9999 would not read back (a minus sign reads
  // 0, a fifth digit shifts every later field).
  const auto coordinate = [](int32_t v) { return Padded(v < 0 ? 0 : (v > 9999 ? 9999 : v), 4); };
  // Limited to two digits for the same reason: 100 would push every later field one place to the
  // right.
  const int32_t ws = workspace < 0 ? 0 : (workspace > 99 ? 99 : workspace);
  return Padded(ws, 2) + (open ? "1" : "0") + coordinate(x1) + coordinate(y1) + coordinate(x2) +
         coordinate(y2) + (collapsed ? "1" : "0");
}

// Saves a window's place. The rectangle passed in serves only when window is not an open one; the
// record then says closed, on workspace 1. For an open window everything comes from
// windows[window].
void WriteWindowRecord(std::string_view key, int32_t window, int32_t x1, int32_t y1, int32_t x2,
                       int32_t y2) {
  int32_t workspace = 1, open = 0, collapsed = 0;
  // Window numbers start at 1 and 0 means none. The bounds are tested before the array is touched,
  // and inuse rejects a number whose window has gone.
  if (window > 0 && window <= maxwindows && windows[window].inuse) {
    const twinrecord& w = windows[window];
    open = 1;
    workspace = w.workspace;
    x1 = w.x1;
    y1 = w.y1;
    x2 = w.x2;
    y2 = w.y2;
    // The live rectangle is that of the collapsed panel, so the full width is put back before
    // saving. With expandedwidth 200 and the work area starting at 0, a panel at 800..820 is saved
    // as 620..820, and one at 0..20 as 0..200.
    if (w.collapsed) {
      collapsed = 1;
      // A panel collapsed at the desktop's left edge grows from there; any
      // other grows back from its right edge.
      if (w.x1 <= workarea.x1) x2 = x1 + w.expandedwidth;
      else x1 = x2 - w.expandedwidth;
    }
  }
  // Has to follow the width correction, which works with the frame included. A window hanging over
  // the left or top edge can still be negative here; FormatWindowRecord then records 0.
  x1 += Window_SizeLeft;
  y1 += Window_SizeTop;
  x2 -= Window_SizeRight;
  y2 -= Window_SizeBottom;
  IniSetString(key, FormatWindowRecord(workspace, open, x1, y1, x2, y2, collapsed));
}

// Fills exactly count flags whatever the length of the text: missing characters read as 0 and
// extra ones are ignored. "0101" read into six flags gives 0,1,0,1,0,0.
void ReadFlagString(std::string_view key, int32_t* flags, int32_t count) {
  const std::string value = IniGetString(key);
  for (int32_t i = 0; i < count; ++i)
    flags[i] = static_cast<std::size_t>(i) < value.size() && value[i] == '1' ? 1 : 0;
}

// Writes one character per flag, and any value other than 0 becomes '1', so the text reads back as
// plain 0 and 1.
void WriteFlagString(std::string_view key, const int32_t* flags, int32_t count) {
  std::string text;
  for (int32_t i = 0; i < count; ++i) text += flags[i] ? '1' : '0';
  IniSetString(key, text);
}

// Needs the INI text in memory and programfolder settled, which is why SystemInit calls it after
// applying Root and merging the defaults, and before IniReleaseMemory.
void RetrieveVariables() {
  debuglog("RetrieveVariables.");
  bool dialogs = false;
  for (const tconfigkey& k : configkeys) {
    // Skips ImageBorder and the RecentFont keys beyond the list; their variables keep the values
    // they had.
    if ((k.flags & keynotread) != 0) continue;
    if (k.type == keywindow && !dialogs) {
      debuglog("RestoreDialogConfig.");
      dialogs = true;
    }
    ReadKey(k);
  }
  // RecentFont5 first, so that RecentFont1 ends at the head.
  recentfontcount = 0;
  // Going through AddRecentFont drops gaps and repeats: A, B, empty, A, C in the file ends as A,
  // B, C. Setting the count to 0 first keeps a second read from mixing with the earlier list.
  for (int32_t i = recentfontmax - 1; i >= 0; --i) AddRecentFont(recentfontkeys[i]);
  ImageBorder = 1;
}

// Refreshes the settings that follow the running program, then writes the listed keys into the
// loaded INI text. It saves nothing to disk; ConfigSave does that next, after switching
// inifilename to the user's file.
void StoreVariables() {
  Maximized = 0;
  // The next run shows the tip after this run's; a number outside the
  // table was shown as tip 1.
  constexpr int32_t tips = 47;
  // Tip 3 is followed by 4 and tip 47 by 1. A stored 0 or 900 counts as tip 1, so the next one is
  // 2.
  const int32_t shown = ActiveTip >= 1 && ActiveTip <= tips ? ActiveTip : 1;
  ActiveTip = shown == tips ? 1 : shown + 1;
  // Without a main window the position read at the start stays in place and is saved again.
  if (mainwindow != 0) {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    GetMainWindowRect(left, top, right, bottom);
    WindowPosX = left;
    WindowPosY = top;
  }
  // Full screen keeps the windowed size for the next start.
  if (videoopen) {
    // In full screen screenwidth and screenheight describe the whole display, so the remembered
    // windowed size is saved instead. If the video was never opened, neither is used and the sizes
    // stay as read.
    WindowSizeX = fullscreen != 0 ? windowedwidth : screenwidth;
    WindowSizeY = fullscreen != 0 ? windowedheight : screenheight;
  }
  if (paintcolorsavehook) paintcolorsavehook();
  for (const char* name : configwriteorder) {
    // Each name is looked up by a walk through the table, which is acceptable for a single pass at
    // shutdown.
    const tconfigkey* k = FindConfigKey(name);
    if (k != nullptr) StoreKey(*k);
  }
}

}  // namespace tobra
