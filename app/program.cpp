// ProgramMain and the start-up sequence: the units come up in a fixed
// order because each depends on the configuration and on the ones before
// it; every step is logged before it runs, so a log that stops names the
// step that failed.
#include "app/program.h"

#include "adjust/adjustlayers.h"
#include "adjust/livewindow.h"
#include "adjust/adjust.h"
#include "commands/movelayer.h"
#include "commands/commands.h"
#include "commands/new_image.h"
#include "panels/brushwindows.h"
#include "panels/colorwindow.h"
#include "panels/layerwindow.h"
#include "panels/navigator.h"
#include "panels/panels.h"
#include "panels/workspaces.h"
#include "panels/texturepreview.h"
#include "commands/units.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/effectexplorer.h"
#include "app/mainloop.h"
#include "app/mainmenu.h"
#include "app/menus_file.h"
#include "app/menus_image.h"
#include "app/menus_layer.h"
#include "app/layouts.h"
#include "app/menus_settings.h"
#include "app/sysinfo.h"
#include "app/associations.h"
#include "app/preferences.h"
#include "app/contextmenus.h"
#include "app/proc2.h"
#include "panels/tips.h"
#include "system/bugreport.h"
#include "system/modulemessage.h"
#include "plugins/host.h"
#include "app/palettestrip.h"
#include "app/mainresize.h"
#include "app/skins.h"
#include "app/splash.h"
#include "app/shutdown.h"
#include "app/startup_steps.h"
#include "system/commandtable.h"
#include "system/config.h"
#include "system/config_keys.h"
#include "system/fonts.h"
#include "system/gradients.h"
#include "system/resources.h"
#include "system/swatches.h"
#include "system/templates.h"
#include "system/tob_sys.h"
#include "helpers/colorops.h"
#include "helpers/lcms_adapter.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/render.h"
#include "formats/formats.h"
#include "commands/backups.h"
#include "effects/effects.h"
#include "plugins/effecthost.h"
#include "app/menus_effects.h"
#include "commands/commands.h"
#include "commands/units.h"
#include "exchange/clipboard_window.h"
#include "exchange/exchange.h"
#include "exchange/scanning.h"
#include "exchange/webtools.h"
#include "exchange/online.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_startup.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_shell.h"
#include "platform/screen/os_sysinfo.h"
#include "plugins/brushfxlib.h"
#include "plugins/colourpolicy.h"
#include "plugins/imageopen.h"
#include "plugins/imagesave.h"
#include "plugins/moduleoptions.h"
#include "plugins/registry.h"
#include "toolkit/desktop.h"
#include "tools/brushes.h"
#include "tools/brushfx.h"
#include "tools/brushfiles.h"
#include "tools/canvasclick.h"
#include "tools/paintcolor.h"
#include "tools/proc3.h"
#include "tools/spellcheck.h"
#include "tools/textedit.h"
#include "tools/pickers.h"
#include "tools/tablet.h"
#include "tools/tooloptions.h"
#include "panels/toolpalette.h"
#include "app/splash.h"
#include "app/mainmenu.h"
#include "tools/toolsettings.h"
#include "toolkit/dispatch.h"
#include "toolkit/fieldedit.h"
#include "toolkit/filelist.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"

namespace tobra {

int32_t StartingUp = 0;
uint32_t StartTick = 0;
std::string shelldesktop, shellstartmenu, shelldocuments, shellpictures;

void (*NewImageHook)() = image_new;
int32_t (*OpenImageHook)(bool, bool, bool, const std::string&) = OpenThroughHost;
int32_t (*SaveImageHook)(int32_t, int32_t, int32_t) = image_save_nrm;
int32_t (*ToolbarSaveHook)(int32_t, int32_t, int32_t) = image_save_nrm;

std::vector<std::string> commandlinefiles;

// Where the plug-in host finds the image table to hand to modules.
timage* imagetableaddress = nullptr;

namespace {

constexpr const char* tobraversion = "0.1.0";
constexpr const char* r_main_startup_s1 =
    "Some of the program components failed to initialize properly...";
constexpr const char* r_main_startup_s2 =
    "Color management;Cannot find library %s;Color management will be disabled and you will be "
    "unable to use;color profiles and color manage output on your monitor, printer and;input "
    "from your scanner or digital camera...";

// The resource loaders, in the order they depend on each other.
void (*const resourceloaders[])() = {init_brushes,   init_mixers,    init_units,    init_tablet,
                                     init_gradients, init_swatches,  init_patterns, init_fonts_dir,
                                     init_skins,     init_templates, init_layouts,  init_locales,
                                     init_styles};

// The first lines of every log: which build runs and where it looks for its
// files, so that a log sent in by a user answers both at once.
void LogHeader() {
  debuglog("Init " + programfolder);
  debuglog(std::string("Tobra ") + tobraversion + " Linux/x86_64, built " __DATE__ " " __TIME__);
  debuglog("Caspeno v1.2 Linux/x86_64");
  std::string os;
  GetOsVersionText(os);
  debuglog("OS Identified as: " + os);
  debuglog("CPU: x86_64");
  debuglog("");
  debuglog("Paths");
  debuglog(" Temp: " + GetTempFolder());
  debuglog(" AppData: " + GetDataFolder());
  debuglog(" SystemPath: " + GetSystemFolder());
  debuglog(" Custom.Fonts: " + GetShellFolder("Fonts"));
  debuglog(" Home: " + GetDataFolder());
  GetShellFolders(shelldesktop, shellstartmenu, shelldocuments, shellpictures);
  debuglog(" Desktop: " + shelldesktop);
  debuglog(" StartMenu: " + shellstartmenu);
  debuglog(" Documents: " + shelldocuments);
  debuglog(" Pictures: " + shellpictures);
  debuglog("");
}

// Each argument names one file (the shell has already split and quoted
// them); a "file://" address of this machine is opened as its path, decoded
// as a dropped one is. Any other address stays as it was given, so its
// message names it.
void OpenCommandLineFiles() {
  LapseStartupHoldOnUpdates();
  for (std::string file : commandlinefiles) {
    debuglog("Loading file from command line " + file);
    if (file.compare(0, 7, "file://") == 0) {
      const std::vector<std::string> paths = ParseUriList(file);
      if (paths.size() == 1) file = paths[0];
    }
    OpenImageHook(false, true, true, file);
  }
}

// The commands of the units below the system unit (the image model and the
// toolkit) and of the main program itself.
const tcommand programcommands[] = {
    {"RedrawDesktop",
     [](int32_t) {
       RedrawDesktop();
       RedrawWorkArea();
     },
     nullptr},
    {"language_change", [](int32_t) { language_change(); }, nullptr},
    // The status bar's window list: the left button acts on the window, the
    // right one offers its menu upward.
    {"miniwinmenu", [](int32_t right) { miniwinmenu(right != 0, 0, right != 0); }, nullptr},
    {"newlayer_real", [](int32_t kind) { newlayer_real(kind, true); }, nullptr},
    {"MoveLayerToFront", [](int32_t) { MoveLayerToFront(); }, nullptr},
    {"MoveLayerToBack", [](int32_t) { MoveLayerToBack(); }, nullptr},
    {"renamelayer", [](int32_t) { renamelayer(); }, nullptr},
};

}  // namespace

int32_t OpenThroughHost(bool showdialog, bool interactive, bool drawwindow,
                        const std::string& file) {
  if (!file.empty()) return OpenFileByName(file);
  return ImageOpen(showdialog ? 1 : 0, interactive ? 1 : 0, drawwindow ? 1 : 0, 0);
}

void AppCommandsInit() {
  RegisterCommands(programcommands);
  FileCommandsInit();
  WindowCommandsInit();
  SettingsMenusInit();
  LayoutsInit();
  BugReportInit();
  SystemInfoInit();
  AssociationsInit();
  PreferencesInit();
  ContextMenusInit();
  pluginaboutboxhook = ModuleMessageBox;
  CommandsUnitInit();
  PanelsUnitInit();
  AdjustUnitInit();
  AdjustmentLayersUnitInit();
  LiveEffectsWindowUnitInit();
  ExchangeUnitInit();
  tooldialogopeners[wmClipboardWindow] = ReopenClipboardWindow;
  tooldialogopeners[wmOptimizeWindow] = ReopenWebToolsWindow;
  tooldialogopeners[wmBrushWindow] = ReopenBrushWindow;
  tooldialogopeners[wmPatternWindow] = ReopenPatternWindow;
  currentpatternhook = CurrentPatternRecord;
  // Modules find the paint colours in their records (the RGB parts: the
  // colours effects take as defaults).
  toolcolorshook = [](uint8_t* foreground, uint8_t* background) {
    std::memcpy(foreground, &PaintColorSlot(1).rgb, 16);
    std::memcpy(background, &PaintColorSlot(2).rgb, 16);
  };
  LayerMenusInit();
  ImageMenuInit();
  EffectHostInit();
  EffectsMenuInit();
  EffectExplorerInit();
  tooldialogopeners[wmColorWindow] = ReopenColorWindow;
  tooldialogopeners[wmNavigatorWindow] = ReopenNavigator;
  tooldialogopeners[wmWorkspaceWindow] = ReopenWorkspacesWindow;
  tooldialogopeners[wmTextureWindow] = open_texture_preview;
  PaletteStripInit();
}

namespace {

// The platform: floating-point state, block moves, the program folder; the
// graphics tables; the memory budget and the processor; the log's header.
void StartPlatform() {
  InitPlatform();
  // The editor lives in an X11 window; without this SDL would fall back to
  // a text-terminal driver when no display is reachable.
  if (std::getenv("SDL_VIDEODRIVER") == nullptr) SetEnvVar("SDL_VIDEODRIVER", "x11", false);
  // The video library starts while the units and the configuration come up:
  // it needs neither, and waiting for the X server took longer than both.
  BeginVideoStart();
  InitBlendTables();
  MemoryUnitInit();

  StartingUp = 1;
  InstallExitProcedure();
  LogHeader();
}

// The units' own initialisations (their tables and hooks), before the
// configuration is read.
void InitUnits() {
  tob_sys_init();
  ImageUnitInit();
  HistoryUnitInit();
  DocWindowUnitInit();
  desktop_init();
  dispatch_init();
  fieldedit_init();
  menus_init();
  AppCommandsInit();
  mainmenu_init();
  queries_init();
  // The document windows put their questions through the toolkit's boxes.
  queryyesnohook = [](const std::string& text) { return QueryYesNo(text); };
  queryyesnocancelhook = [](const std::string& text) { return QueryYesNoCancel(text); };
  query3hook = [](const std::string& text) { return query3(text); };
  InstallTextToolHooks();
  textlayerschangedhook = [] { LayersChanged = 1; };
  movelayertexthook = [](int32_t image, int32_t x, int32_t y) { movelayer(image, x, y, 0, 0); };
  proc2_init();
  // Settings without a key start before the configuration is read; the
  // brushes and paint colours follow the configuration (ToolsUnitInit below).
  ToolSettingsInit();
  ShellInit();
  // Modules report missing libraries to the start-up warning console.
  modulewarninghook = [](const std::string& text) { WarningConsole_Add(text); };
  // The libraries the configuration's saving releases at shutdown (the
  // brush-effect and blend-mode entries hold none of their own).
  modulelibraryhandleshook = [](std::vector<void**>& handles) {
    for (int32_t i = 1; i <= effectcount; ++i)
      if (effects[i] != nullptr) handles.push_back(&effects[i]->library);
    for (int32_t i = 1; i <= filtercount; ++i)
      if (filters[i] != nullptr) handles.push_back(&filters[i]->library);
  };
  // Module errors and the host's own texts join the shell's message queue.
  ModuleOptionsInit(message);
  proc1_init();
  // The configuration clamps ToolBrushFX to the types the table holds: the
  // built-ins, then the modules' types from their "&" separator on.
  BrushFxCount = brushfxcount;
  for (const tbrushplugin& p : BrushPluginTable) AddBrushFxType(p.name, p.flags, p.number);
  BrushFxLibraryInit();
  proc3_init();
  tooldialogopeners[wmToolSetupWindow] = OpenToolOptions;
  AboutVersion = tobraversion;
  BugReportVersion = tobraversion;
  drawsplashhook = DrawSplashPicture;
  layersactiveimagehook = [] { return activeimage; };
  panelimagehook = PanelImageId;
  layersmessagehook = [](const std::string& text) { message(text); };
  ColourPolicyInit();
}

// The configuration, the video mode and the start-up window (SystemInit);
// false when no window could be opened. Then what follows the
// configuration at once: the threads, the tools' settings, the update check.
bool ReadConfiguration() {
  ModuleDefaults();
  mainresizeproc = MainWinResizeCallback;
  startupwindowhook = init_progress;
  // The colour profiles are read on a worker while the video starts and the
  // resources load; "Color profiles..." in LoadResources waits for them and
  // logs their lines.
  configurationreadhook = [] {
    PrepareColorManagement(programfolder + "/System", DataFolderName());
    // The longest of the resources: its folders are scanned meanwhile too.
    PrepareFonts();
  };
  splashstatushook = SplashStatus;
  if (!SystemInit()) return false;
  // Once the video is up: the spelling library's loading beside SDL's start
  // slowed it by half, and its step is far off.
  PrepareSpellcheck();
  // The threads first: the worker readying the pages of the desktop's
  // screen (its size comes next) keeps the process's map lock busy, which a
  // new thread's stack waits for.
  StartTickThread();
  WarmScreenSegment(true);
  ToolsUnitInit();
  if (CheckForUpdates) StartUpdateCheck(1);
  imagetableaddress = images;
  StartTick = GetMilliseconds();
  return true;
}

// The resource libraries, the scanners, colour management, the spelling
// checker and the tablet, each shown on the start-up window.
void LoadResources() {
  debuglog("WarningConsole_Init()");
  WarningConsole_Init();
  debuglog("");

  for (void (*loader)() : resourceloaders) loader();
  if (!DisableScanning) twain_init();
  debuglog("Color profiles...");
  InitColorManagement(programfolder + "/System", DataFolderName(), ColorManagement);
  if (!colormanagementavailable) {
    std::string text = r_main_startup_s2;
    text.replace(text.find("%s"), 2, lcmslibraryname);
    for (size_t start = 0, end = 0; start <= text.size(); start = end + 1) {
      end = std::min(text.find(';', start), text.size());
      WarningConsole_Add(std::string_view(text).substr(start, end - start));
    }
  }
  CreateSwatchTransforms();
  spellcheck_init();
  TabletPresent = TabletInit(mainwindow) != 0;
}

// The compiled-in modules, then the lists derived from them.
void RegisterModules() {
  FormatsInit();
  EffectsInit();
  add_static();
  debuglog("Global extension list: " + openextensionlist);
  readableextensions = &openextensionlist;  // the requester's image-file icons
  FilterWebExportPlugins();
  debuglog("");
}

// The desktop at its configured size, the skin and the tool windows; the
// start-up window closes and the per-frame procedures begin.
void OpenDesktop() {
  debuglog("DesktopConfiguration.");
  HoldStartupUpdates();
  DesktopConfiguration();
  LoadSkin();
  OpenDialogs();
  CloseStartupWindow();

  AddBackProc(RenderImages, "RenderImages");
  BackupsUnitInit();
  AddBackProc(ThreadEffects, "ThreadEffects");
}

// The crash backups offered back, the start-up warnings, the tip and the
// update check; the command line's pictures opened and the desktop shown
// once, whole.
void FinishStartup() {
  debuglog("FinalInit.");
  SetMouseCursor(cursorarrow);
  restore_backups();
  debuglog("WarningConsole_Show()");
  WarningConsole_Show(r_main_startup_s1);
  debuglog("Started in " + IntToText(static_cast<int32_t>((GetMilliseconds() - StartTick) / 1000)) +
           " seconds.");
  debuglog("");
  if (ShowTipsOnStartup) ShowTipOfTheDay();
  if (CheckForUpdates) StartupUpdateCheck();

  closefilterdialoghook = CloseFilterDialog;
  if (!commandlinefiles.empty()) OpenCommandLineFiles();
  RenderHeldImages();
  ReleaseStartupUpdates();
  // Closing a modified image saves through the same hook.
  saveimagehook = [](int32_t image, int32_t saveas, int32_t flags) {
    return SaveImageHook(image, saveas, flags) != 0;
  };

  StartingUp = 0;
  StartTick = GetMilliseconds();
}

}  // namespace

bool StartTobra() {
  StartPlatform();
  InitUnits();
  if (!ReadConfiguration()) return false;
  LoadResources();
  RegisterModules();
  OpenDesktop();
  FinishStartup();
  return true;
}

int ProgramMain(int argc, char** argv) {
  // First of all, so that a termination request at any moment of start-up
  // still ends the program in order.
  InstallSignalHandling();
  commandlinefiles.clear();
  for (int i = 1; i < argc; ++i) commandlinefiles.emplace_back(argv[i]);
  if (!StartTobra()) {
    debuglog("Start-up failed: no window could be opened.");
    return 1;
  }
  MainLoop();
  ShutdownTobra();
  tob_sys_done();
  return 0;
}

}  // namespace tobra
