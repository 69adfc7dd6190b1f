// The configuration keys: one table holds every key with its section, type,
// shipped value, reading rule and holder, and everything else follows from
// it: the shipped config.w32, win32.ini and config.def (written by the build
// from this table, so they cannot drift from the code), the reading at
// start-up and the writing at shutdown (in the write order below).
//
// Each setting lives in one program-wide variable named after its key. Where
// the unit that uses a setting already exists, its own variable is the
// holder (MaxMemoryUse, the gamma values, the desktop's animation switches,
// the screen's full-screen state); the others are defined here until their
// units take them over.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/windowmemory.h"

namespace tobra {

enum tkeytype : int32_t {
  keyboolean,  // "TRUE"/"FALSE" (read true for YES, TRUE, ON)
  keyinteger,  // signed 32-bit decimal
  keytext,     // up to 255 characters
  keypath,     // a text whose first "%Tobra32%" stands for the root
  keycolor,    // "r,g,b" read into three int32
  keyflags,    // a row of "0" and "1", one element each
  keywindow,   // a 20-digit window record of [DialogConfig]
  keygamma,    // an integer n held as the float n / 100
};

// Row flags.
inline constexpr uint32_t keyclamped = 0x1;      // min..max applied on reading
inline constexpr uint32_t keyreadonly = 0x2;     // never written back
inline constexpr uint32_t keynotread = 0x4;      // written, never read
inline constexpr uint32_t keynotshipped = 0x8;   // absent from the shipped files
inline constexpr uint32_t keybrushfxmax = 0x10;  // max is BrushFxCount at reading

// The fields of a window record a window keeps; the others read as 0.
inline constexpr int32_t keepcorner = 0x1;     // x1, y1
inline constexpr int32_t keepfarcorner = 0x2;  // x2, y2
inline constexpr int32_t keepopen = 0x4;
inline constexpr int32_t keepcollapsed = 0x8;
inline constexpr int32_t keepworkspace = 0x10;
inline constexpr int32_t keeprect = keepcorner | keepfarcorner;
inline constexpr int32_t keepall = 0x1F;

struct tconfigkey {
  const char* section;  // "[Environment]": where the shipped files put it
  const char* name;
  tkeytype type;
  const char* shipped;  // the shipped value
  uint32_t flags = 0;
  int32_t min = 0, max = 0;  // with keyclamped
  int32_t zero = 0;          // replaces a value of 0 when not 0
  // The holder, by type: number (boolean, integer, colour: 3 elements,
  // flags: count elements), text (text, path), real (gamma), window.
  int32_t* number = nullptr;
  std::string* text = nullptr;
  float* real = nullptr;
  twindowmemory* window = nullptr;
  int32_t count = 0;  // flag elements; the fields a window keeps
};

// Every key, in the order of the shipped file (section by section).
extern const tconfigkey configkeys[];
extern const std::size_t configkeycount;
// The names in the order saving sets them (keys missing from the file are
// appended in this order).
extern const char* const configwriteorder[];
extern const std::size_t configwriteordercount;

// The row of a key (exact name), or nullptr.
const tconfigkey* FindConfigKey(std::string_view name);
// Whether a name is one of the table's keys in any letter case, as the
// configuration's look-ups match it (IniOpenFile keeps these past its bound).
bool IsConfigKey(std::string_view name);

// The text of the shipped files, CR LF line ends, the sections in order.
std::string ShippedConfigText();

// ---- Folders and names ------------------------------------------------------

// systemfolder: the root and "/System"; userfolder: the per-user folder;
// configfile: the configuration file in use (saved at shutdown).
extern std::string systemfolder, userfolder, configfile;
// The root folder with "%Tobra32%" replaced (first occurrence, exact case);
// "\" become "/". Cut to 255 characters.
std::string ExpandRootVariable(std::string_view path);

// ---- Settings without an owning unit yet -------------------------------------

extern std::string Locale;
extern int32_t MaxFontMemory, Maximized, WindowPosX, WindowPosY, WindowSizeX, WindowSizeY;
extern std::string DefaultPrinter;
// The screen capture's wait, in milliseconds, for the window to go.
extern int32_t CaptureDelay;
// UseCustomDialogs, FileManagerView, FileManagerPreview, the requester's
// rectangle, ShowHiddenFiles, ShowBackupFiles, UsedPath1..10 and
// BrowserDirectory (currentdirectory) are the file requester's own;
// DirBrowserXsize, DirBrowserYsize and BrowsePath1..10 the directory
// chooser's.
extern int32_t Layout, FlatToolbar, DockThumbnails;
extern std::string ActiveSkin;
extern int32_t ActiveSkinColor, DefaultCharset;
extern std::string SpellcheckLanguage;
extern int32_t SpellcheckAuto, SpellcheckColor[3];
extern std::string Brushes, Gradients, Images, Patterns, Plugins, Skins, Fonts, Templates;
extern int32_t Clipboards;
extern std::string Palette;
extern int32_t ShowTipsOnStartup, ShowWebTips, ShowPolls, ShowComponentWarning, ActiveTip,
    UseAssistant, UnsupportedWarning, ImageX, ImageY;
extern int32_t ColorProofing, ProofSoft, ProofHighres, GamutWarning, GamutWarningColor[3],
    ProofIntent, ColorManagement, ColorManagementIntent;
extern std::string WorkingRGB, WorkingCMYK, WorkingGray, WorkingLab, WorkingMonitor, WorkingScanner,
    WorkingClipboard, WorkingPrinter, WorkingSeparations;
extern int32_t WorkingRGBpolicy, WorkingCMYKpolicy, WorkingGraypolicy, WorkingLabpolicy;
extern int32_t DisablePrinting, DisableScanning, DisableType1ASCII, DisableType1Binary,
    DisableTrueType, MenuShadows, MenuAnimation, MenuAnimationType, RealTimeDithering, AlertSounds,
    ImageMoveValue, LayerPreview, LayerSelectedColor;
extern int32_t ActiveTool, PreviousTool, ToolObject, ToolSelection, ToolTransform, ToolBrushFX,
    ToolPan, ToolGradient, ToolBezier, ToolLine, ToolCircle, ToolRectangle, ToolShape, ToolPolygon,
    ToolSlice, ToolMap;
extern int32_t ActiveBrush, ActivePattern, ActiveGradient, ActiveColorMixer;
extern int32_t ActiveColor[3], ActiveBackgroundColor[3];
extern int32_t PreviewAnimatedBrushes, ShowRuler, RulerUnits, RulerColor[3], RulerBackground[3];
extern int32_t Usage, ColorTopInfo, ColorBottomInfo, ColorWebSafeWarning, ColorShowEditControls;
extern int32_t Tool2[3], Tool3[4], Tool4[6], Tool5[7], Tool6[6];
extern int32_t Tool2_Position, Tool3_Position, Tool4_Position, Tool5_Position, Tool6_Position;
extern int32_t PalettePosition;
extern int32_t GuideStyle, GridStyle, GuideColor[3], GridColor[3], GridXsize, GridYsize, GridXrel,
    GridYrel, GridAbsolute;
extern int32_t SliceColor[3], SliceAutoColor[3], MapColor[3], MapAutoColor[3], SliceHilight,
    MapHilight, HilightFiles, HilightFilesColor[3];
extern int32_t SnapPrecision, ZoomFitWindow;
extern int32_t GradientDrawEnds, GradientRepeat, GradientPoints, GradientCycling, GradientCycling2,
    GradientSmooth;
extern int32_t PenIgnoreAlpha, EraserIgnorePressure, FillIgnoreAlpha, FillFuzziness, ImageBorder,
    AutoEffectPreview;
extern int32_t SelectionAntialiasing, SelectionHilight, SelectionStyle, SelectionFeather,
    SelectionWidth, SelectionHeight, SelectionAspectX, SelectionAspectY, SelectionHilightOpacity,
    SelectionHilightColor[3];
extern int32_t SliceStyle, MapStyle, ObjectDrawWith, ObjectFill;
extern int32_t DisplayFrameNumber, AutodetectAnimations, BrushPreview;
extern int32_t ImageBackground, ImageBackgroundColor1[3], ImageBackgroundColor2[3];
extern std::string Proxy, ProxyPort;
extern int32_t UseProxy, CheckForUpdates;
extern std::string ChatNick;
extern int32_t ChatRefresh;
// The update and chat services (http or https addresses, empty: off), and
// the update address the user agreed to have asked at every start.
extern std::string UpdateServer, UpdateServerConfirmed, ChatServer;
extern int32_t WebFormat, WebPalette, WebDither;
extern std::string WebColors;
extern int32_t WebTransparency, WebAutoUpdate, WebMatte[3];
extern std::string TextFont;
extern int32_t TextFontSize, SwatchNames, SwatchIcons, Swatches;

// The number of brush effects known when the configuration is read (the
// tool unit fills it; ToolBrushFX is clamped to 1..BrushFxCount).
extern int32_t BrushFxCount;
// The image unit's default new-image size, when it has announced it:
// reading stores ImageX and ImageY there, saving writes them from there.
extern int32_t* newimagewidthaddress;
extern int32_t* newimageheightaddress;

// The recent-file lists (Recent1..9 and Recent1path..9path) and
// Location1..10.
inline constexpr int32_t recentfilecount = 9;
inline constexpr int32_t pathhistorycount = 10;
extern std::string recentfiles[recentfilecount], recentpaths[recentfilecount];
extern std::string locations[pathhistorycount];

// The recent-fonts list of the text tool, most recent first, at most five.
inline constexpr int32_t recentfontmax = 5;
extern std::string recentfonts[recentfontmax];
extern int32_t recentfontcount;
// Puts a family at the head of the list (an empty one changes nothing).
void AddRecentFont(std::string_view family);

// The remembered tool windows, one per [DialogConfig] key.
enum twindowmemoryslot : int32_t {
  wmToolWindow,
  wmColorWindow,
  wmLayerWindow,
  wmAnimationWindow,
  wmZoomWindow,
  wmToolSetupWindow,
  wmTextureWindow,
  wmBrushWindow,
  wmPatternWindow,
  wmNavigatorWindow,
  wmWorkspaceWindow,
  wmAssistantWindow,
  wmOptimizeWindow,
  wmInputDeviceWindow,
  wmColorPickerWindow,
  wmClipboardWindow,
  windowmemorycount
};
extern twindowmemory windowmemory[windowmemorycount];

// A window record decoded: an empty text is no memory (all 0, workspace 1);
// a group that is not all decimal digits reads 0. The current skin's frame
// widths are taken off (x1, y1) and added (x2, y2).
void ReadWindowRecord(std::string_view record, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                      int32_t& open, int32_t& collapsed, int32_t& workspace);
// The 20-digit record of a window: workspace (2 digits), open, x1, y1, x2,
// y2 (4 digits each, clamped to 0..9999 so every record reads back as
// written), collapsed.
std::string FormatWindowRecord(int32_t workspace, int32_t open, int32_t x1, int32_t y1, int32_t x2,
                               int32_t y2, int32_t collapsed);
// Sets the key from the window's live state when it is open (window index
// not 0), else from the remembered rectangle.
void WriteWindowRecord(std::string_view key, int32_t window, int32_t x1, int32_t y1, int32_t x2,
                       int32_t y2);
// Fills count elements from the key's row of "0" and "1" (missing ones 0).
void ReadFlagString(std::string_view key, int32_t* flags, int32_t count);
void WriteFlagString(std::string_view key, const int32_t* flags, int32_t count);

// Called by saving before it writes: the paint colour unit copies the
// current paint colours into ActiveColor and ActiveBackgroundColor.
extern void (*paintcolorsavehook)();

// Reads every key of the loaded document into its setting, in table order,
// with each row's rule (the INI engine must hold the document).
void RetrieveVariables();
// Sets every key of the write order into the loaded document.
void StoreVariables();

}  // namespace tobra
