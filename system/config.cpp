#include "system/config.h"

#include <sys/stat.h>

#include <thread>

#include "system/config_keys.h"
#include "system/ini.h"
#include "system/lookup_tables.h"
#include "system/resources.h"
#include "system/translate.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_msgbox.h"
#include "platform/core/os_startup.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_sysinfo.h"

namespace tobra {

std::string osversiontext;
void (*mainresizeproc)(int32_t width, int32_t height) = nullptr;
void (*startupwindowhook)() = nullptr;
void (*configurationreadhook)() = nullptr;

namespace {

constexpr const char* r_tob_sys_systeminit_s1 = "Error loading configuration from %s";
constexpr const char* r_tob_sys_systeminit_s2 = "You can restore it manually from %s file...";
constexpr const char* r_tob_sys_systeminit_s3 = "Cannot load unicode data from %s";

constexpr const char* etcconfigfile = "/etc/tobra.ini";

constexpr const char* settingsnotsaved =
    "The settings cannot be saved to %s. The changes made in this session are not kept.";

// Set once the user has been told that the settings cannot be saved.
bool settingswarned = false;

void Fatal(const std::string& text) {
  debuglog(text);
  ShowErrorBox(text);
}

std::string PerUserConfigFile() {
  const std::string folder = GetUserConfigFolder();
  return folder.empty() ? std::string() : folder + "/win32.ini";
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

void WarnSettingsNotSaved(const std::string& path) {
  if (settingswarned) return;
  settingswarned = true;
  ShowErrorBox(FormatMsgAnsi(TranslateText(settingsnotsaved), path));
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Step 1: the per-user file, the system-wide file, the program's own.
bool LocateConfiguration() {
  debuglog("Load_INI_configuration.");
  const std::string peruser = PerUserConfigFile();
  const std::string program = programfolder + "/win32.ini";
  if (!peruser.empty() && IniOpenFile(peruser, IsConfigKey)) return true;
  if (IniOpenFile(etcconfigfile, IsConfigKey)) return true;
  if (IniOpenFile(program, IsConfigKey)) return true;
  const std::string crlf = "\r\n";
  Fatal(FormatMsgAnsi(TranslateText(r_tob_sys_systeminit_s1), "win32.ini") + crlf + " - " +
        program + crlf + " - " + peruser + crlf + " - " + etcconfigfile + crlf + crlf +
        FormatMsgAnsi(TranslateText(r_tob_sys_systeminit_s2), "config.w32"));
  return false;
}

// Step 2. The root decides where modules and catalogues come from, so only
// an absolute path to an existing folder is taken.
void ApplyRoot() {
  configfile = inifilename;
  debuglog("Change root to " + programfolder);
  std::string root = NativePath(IniGetString("Root"));
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root.empty()) return;
  if (root[0] != '/' || !IsFolder(root)) {
    debuglog("Root " + root + " is not a folder, keeping " + programfolder);
    return;
  }
  programfolder = root == "/" ? std::string() : root;
}

// Step 4: a user without a configuration of their own gets a copy of the
// one loaded, which then becomes the file in use.
void MakePerUserCopy() {
  userfolder = GetDataFolder();
  const std::string peruser = PerUserConfigFile();
  if (peruser.empty() || peruser == configfile || FileExists(peruser)) return;
  std::string login;
  GetLoginName(login);
  debuglog("Creating local config for user " + login);
  debuglog(" mkdir " + GetUserConfigFolder());
  if (CopyTextFile(configfile, peruser)) {
    inifilename = peruser;
    configfile = peruser;
  } else {
    debuglog("Failed to copy default config to " + peruser);
  }
}

// Step 5. The locale is a plain name: it must not lead out of the Locale
// folder.
void LoadTranslation() {
  debuglog("Locale: " + Locale);
  Locale = IniGetString("Locale");
  if (Locale.empty()) return;
  if (Locale.find('/') != std::string::npos || Locale.find('\\') != std::string::npos ||
      Locale[0] == '.') {
    debuglog(" Not a locale name, the built-in texts stay");
    return;
  }
  const std::string catalogue = programfolder + "/Locale/" + Locale + ".mo";
  debuglog(" Loading: " + catalogue);
  if (LoadMessageCatalogue(catalogue)) debuglog(" Translated");
}

// The interface font is read on a thread of its own while SDL opens the
// display, whose input method parses the compose tables: the two were the
// longest steps before the first window, and neither needs the other.
bool StartVideo(const std::string& font) {
  debuglog("ResizeCallbackSetup.");
  if (mainresizeproc != nullptr) SetResizeHook(mainresizeproc);
  bool fontread = false;
  std::thread reader([&font, &fontread] { fontread = LoadInterfaceFont(font); });
  const bool video = caspeno_init();
  reader.join();
  if (!fontread) {
    if (video) QuitVideo();
    Fatal(FormatMsgAnsi(TranslateText(r_tob_sys_systeminit_s3), font));
    return false;
  }
  if (!video) return false;
  if (startupwindowhook != nullptr) {
    startupwindowhook();  // a mode it cannot set is fatal there
  } else if (!setscreenmode(startupwidth, startupheight, videoframeless, false)) {
    debuglog("Cannot open the start-up window.");
    CloseScreen();
    QuitVideo();
    return false;
  }
  if (fullscreen) {
    fullscreen = 0;
    ToggleFullscreen();
  }
  return true;
}

}  // namespace

bool SystemInit() {
  debuglog("SystemInit.");
  settingswarned = false;
  if (!LocateConfiguration()) return false;
  ApplyRoot();
  systemfolder = programfolder + "/System";
  debuglog("MergeConfigurations.");
  IniMerge(programfolder + "/config.w32");
  MakePerUserCopy();
  LoadTranslation();
  debuglog("ModulesInit.");
  PrecalcTables();
  RetrieveVariables();
  debuglog("CacheInterfaceFonts.");
  GetOsVersionText(osversiontext);
  debuglog("Release_INI_file.");
  IniReleaseMemory();
  if (configurationreadhook != nullptr) configurationreadhook();
  return StartVideo(programfolder + "/unicx86.dat");
}

bool configsavesuppressed = false;

void ConfigSave() {
  debuglog("ShuttingDown...");
  // A reset configuration is what the next start reads.
  if (configsavesuppressed) return;
  if (IniOpenFile(configfile, IsConfigKey)) {
    // Only the user's own file takes the settings: the program's and the
    // system's files are what every user starts from. Something else in
    // its place (a folder, a file that could not be read) is left alone.
    const std::string peruser = PerUserConfigFile();
    debuglog("Saving config to " + peruser);
    StoreVariables();
    inifilename = peruser;
    if (peruser.empty() || (peruser != configfile && Exists(peruser)) || !IniSaveToFile())
      WarnSettingsNotSaved(peruser);
  }
  IniReleaseMemory();
  debuglog("Unload_DLLs.");
  UnloadModuleLibraries();
  debuglog("AlmostDone...");
}

}  // namespace tobra
