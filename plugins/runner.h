// runner: one call of a module through the host API record and the message
// protocol (8 prepare, 32 start, then the operation through the step
// procedure; 4, 64 and 130 alone), with the module's error and warning
// texts queued for the user; and the two services that start a module's
// working routine.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/sdk/tobra_sdk.h"

namespace tobra {

// The descriptor number the next run calls (1 at start); callers set it to
// the entry's number.
extern int32_t runnernumber;

// Runs one call with the global record. name: a path ending in "@" plus
// "f" or "e" and the 8 digits of a registry entry (the last "@" counts), or
// the absolute path of a module library in a trusted plug-in folder.
void runplugin(std::string_view name);
// The same with a record of the caller's (an effect's own).
void runpluginwith(std::string_view name, tplginfo& info);
// runpluginquietly (host.h) is the runner's too.

// Loads a module library from a trusted plug-in folder (after the layout
// record read from its file matched the host's) and registers its
// descriptors; the library stays loaded. False with the reason queued for
// the user when it may not or cannot be used.
bool RegisterModuleLibrary(const std::string& path);
// Loads a module library from a trusted plug-in folder after the same
// checks, without registering it; nil with the reason queued otherwise.
// The caller frees it with FreeModule.
void* LoadModuleLibrary(const std::string& path, tplgqueryproc& query);

// The startworker services: the routine runs before the call returns (0),
// or in a worker thread whose handle is returned.
intptr_t RunWorkerInline(tplgroutine routine, int32_t number);
intptr_t RunWorkerThread(tplgroutine routine, int32_t number);

// The folders a module library may be loaded from: the program's Plugins
// folder and the per-user one in the data folder.
std::vector<std::string> TrustedPluginFolders();
// True when path names a regular file directly inside a trusted folder, and
// the file and every folder from it up to the root belong to us or root and
// no one else may write to them; why says what failed otherwise.
bool TrustedPluginPath(std::string_view path, std::string& why);

// Texts for the user, at most 10 waiting; the main loop shows one per turn.
inline constexpr int32_t maxqueuedmessages = 10;
extern std::vector<std::string> messagequeue;
// Where queued texts go instead, once the shell's own queue exists.
extern void (*queuemessagehook)(const std::string& text);
void QueueMessage(const std::string& text);
// While set, the texts the calling thread queues are kept here and reach
// neither the queue nor the hook (a module run that holds its messages): a
// hold on a worker thread never catches the GUI thread's texts.
extern thread_local std::vector<std::string>* messagecapture;

}  // namespace tobra
