// host: the host API record that every module call receives, its reset, and
// the services the host puts into it. The services a module uses to ask for
// memory, layers and blocks check every size before anything is allocated:
// a module's numbers are outside input.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "plugins/sdk/tobra_sdk.h"
#include "system/memorystream.h"  // the stream the record hands to modules

namespace tobra {

// The one record of format runs, option lists, about boxes and web options;
// reset by ClearPluginParameters before each use. GUI thread, or whoever
// holds PluginRunLock.
extern tplginfo plugininfo;

// Format-module runs share plugininfo and the modules' run variables, so at
// most one runs at a time: a caller holds this lock from the reset until it
// has read the results (runplugin takes it too; it is recursive).
std::unique_lock<std::recursive_mutex> PluginRunLock();

// The largest side of an image or layer a module may ask for, and the
// largest heap block (one 16000 x 16000 RGBA picture).
inline constexpr int32_t pluginmaxside = 16000;
inline constexpr int64_t pluginmaxheap = int64_t(pluginmaxside) * pluginmaxside * 4;
inline constexpr int32_t pluginmaxpixel = 16;  // bytes of the widest pixel layout
// The largest side of a picture a reader may open (the record's maxside),
// at most pluginmaxside. The fuzz harnesses set it lower, so that their
// time goes to the decoders and not to filling huge canvases.
extern int32_t pluginreadside;

// Resets the record: frees the option list, writes every service and "set"
// field, keeps image, layer, the work rectangle, operation, folder and file
// name.
void ClearPluginParameters();
// The same reset of a record of the caller's (GUI thread: it reads the tool
// colours, the pattern and the gradient).
void ResetPluginRecord(tplginfo& r);
// A run (of the runner) of descriptor number with a record of the caller's
// that tells nobody: no busy cursor, no texts queued (the record keeps its
// status and error text). Any thread; the runner's number is as it was
// afterwards.
void runpluginquietly(std::string_view name, int32_t number, tplginfo& info);
// Frees a record's option list (every value array, then the items).
void FreePluginParams(tplginfo& info);

// Texts of the record's string fields.
std::string PluginText(const tplgstring& field);
// False (and the field left empty) when the text does not fit: paths are
// never cut.
bool SetPluginText(tplgstring& field, std::string_view text);
// Whether a text fits a string field (255 bytes). A module is told a file
// as its folder and its name, each in such a field.
bool PluginTextFits(std::string_view text);
// The message of a file a module cannot be told: its folder or its name
// passes the field (the path escaped for the message).
std::string PathTooLongMessage(std::string_view path);

// The plug-ins folder: the program folder's "Plugins".
std::string PluginFolder();

// Where the services reach units above this one; nil (a test without
// them) gives what is named.
extern void* (*currentpatternhook)();   // nil pattern
extern void* (*currentgradienthook)();  // nil gradient; the tools' active one
// The foreground and background colours (16 bytes each; black and white).
extern void (*toolcolorshook)(uint8_t* foreground, uint8_t* background);
// Module about boxes (logged).
extern void (*pluginaboutboxhook)(const std::string& title, const std::string& author,
                                  const std::string& copyright, const std::string& rights,
                                  const std::string& library);
// The path of an open colour profile by handle (empty).
extern std::string (*profilenamehook)(uint32_t handle);

// The progress service the record carries; the image open command swaps
// in NoProgressUpdate while it makes thumbnails.
extern void (*pluginprogressproc)(int32_t done, int32_t total);

// The empty record a format module reads a file into: a free slot set to
// RGB with four 1-byte channels, not in use (the reader sets the flag as its
// last step). 0 when all slots are taken.
int32_t PrepareReadImage();

// ---- Services (also called by the host's own code and tests) ----
void PluginGetMem(void** block, int64_t size);
void PluginFreeMem(void** block);
void PluginReallocMem(void** block, int64_t oldsize, int64_t newsize);
int32_t PluginAllocBlock(int32_t* handle, int64_t total, int32_t rowlength);
void PluginFreeBlock(int32_t* handle);
int32_t PluginNewLayer(int32_t image);
int32_t PluginCreateLayer(int32_t image, int32_t width, int32_t height, int32_t r, int32_t g,
                          int32_t b, int32_t t);
void BlendPixelOver(int32_t r1, int32_t g1, int32_t b1, int32_t t1, int32_t r2, int32_t g2,
                    int32_t b2, int32_t t2, int32_t* r, int32_t* g, int32_t* b, int32_t* t);
void HostMergedRead(int32_t image, int64_t offset, void* buffer, int64_t length);
void PluginProfileName(uint32_t profile, char* name);

}  // namespace tobra
