// Online services: the update check and the support chat, over HTTP to the
// servers the user has set (UpdateServer, ChatServer; nothing is sent while
// they are empty). Replies are outside input: status 200 and their exact
// grammar are required, control bytes are removed and every count is
// capped by the fields present.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/controls.h"

namespace tobra {

// What this build reports of itself.
inline constexpr const char* onlinesystem = "Linux";
inline constexpr const char* onlinearch = "x86_64";
inline constexpr const char* onlinebuild = "699";
inline constexpr const char* onlineversion = "1.0";

// Whether an address may be asked (http or https with a host).
bool OnlineAddressUsable(const std::string& address);
// The address with the service's path and query appended.
std::string ServiceUrl(const std::string& server, std::string_view path, std::string_view query);
// Bytes below 32 and 127 removed.
std::string StripControlBytes(std::string_view text);

// ---- Update check ----
struct tupdatereply {
  bool newer = false;
  std::string build, date;
};
// False for a reply that is not in the service's grammar (or not status
// 200): it says nothing of a newer build.
bool ParseUpdateReply(int32_t status, std::string_view body, tupdatereply& reply);
std::string UpdateRequestUrl();
void UpdateCheckThread(int32_t automatic);
// automatic != 0: on a worker thread (at start-up); 0: here, with a box.
void StartUpdateCheck(int32_t automatic);
// The start-up check, after the desktop is up: asks once for a server not
// agreed to yet, then starts the check.
void StartupUpdateCheck();
// The per-frame procedure: a notice the start-up check left is shown.
void ShowUpdateNotice();
// Waits for a running start-up check (shutdown, tests).
void JoinUpdateCheck();

// ---- Support chat ----
struct tnick {
  std::string nick, status;
};
inline constexpr int32_t chatremote = 0, chatnotice = 1, chatfailure = 2;
struct tmessage {
  std::string nick, time, text;
  int32_t lines = 0;
  int32_t kind = chatremote;  // the local notices are told by this, never by the nick
};
struct tchatlists {
  std::vector<tnick> users;
  std::vector<tmessage> messages;
};
// The lists as the last reply left them: a list and its count are one
// unit, replaced whole; a reader keeps the one it took alive.
std::shared_ptr<const tchatlists> ChatLists();

extern int32_t chatwindow;
extern tshortstring chatinput;
extern int32_t chatmsgscroll, chatmsgscrollmax, chatuserscroll, chatuserscrollmax;
extern std::string chatversion;

void OpenSupportChat();
// One request: join when join != 0, else a send when a line waits, else a
// poll. Runs on the worker.
void PollChat(int32_t join);
void LogoutChat();
void ParseChatReply(std::string_view reply);
void AddChatMessage(const std::string& nick, const std::string& text, int32_t kind);
std::string ChatMessageText(std::string_view text);
// Percent-encodes every byte but the unreserved ones.
std::string EncodeChatValue(std::string_view value);
std::string NextField(std::string& rest, char separator);
void ChatThread();
void CloseChatWindow();
void ChatWheelKey(int32_t window, int32_t key);
void DrawChatMessages(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawChatUsers(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Waits for the worker after the window closed (shutdown, tests).
void JoinChatThread();
// The worker's wait between requests, in milliseconds (tests shorten it).
extern std::atomic<int32_t> chatintervalms;

void OnlineUnitInit();

}  // namespace tobra
