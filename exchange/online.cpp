/*
 * Asks a configured server for a newer build and runs a small support chat over HTTP requests. An
 * automatic update check needs the user's agreement, asks on its own thread and leaves a notice
 * for the main loop to show; a check the user starts runs on the calling thread. The chat has one
 * worker that polls the server and publishes each reply as new, unchanging lists, which the draw
 * routines read through a shared pointer. chatlock guards what the two sides exchange, and a
 * closed chat's worker must be joined before another one starts.
 */
#include "exchange/online.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "image/docwindow.h"
#include "platform/core/os_http.h"
#include "platform/core/os_log.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"

namespace tobra {

int32_t chatwindow = 0;
tshortstring chatinput;
// The scroll bars get these by address. The draw routines compute the limits and clamp the
// positions, since the height of the wrapped text is known only there.
int32_t chatmsgscroll = 0, chatmsgscrollmax = 0, chatuserscroll = 0, chatuserscrollmax = 0;
std::string chatversion;
// Poll interval in milliseconds that replaces chatrefresh when above 0.
std::atomic<int32_t> chatintervalms{0};

namespace {

// Replaces the "%s" marks from left to right. The search goes on behind each inserted value, so a
// "%s" inside a value stays text: "%s.%s" with "a%s" and "b" gives "a%s.b".
std::string Fill(std::string text, std::initializer_list<std::string_view> values) {
  size_t from = 0;
  for (std::string_view v : values) {
    const size_t at = text.find("%s", from);
    if (at == std::string::npos) break;
    text.replace(at, 2, v);
    from = at + v.size();
  }
  return text;
}

// A text cut to at most n bytes, never inside a UTF-8 sequence.
std::string Cut(std::string text, size_t n) {
  if (text.size() <= n) return text;
  // text[end] is the first byte cut off; while it is a continuation byte, the cut would split a
  // character. The bytes 61 C3 A9 cut at 2 therefore leave only 61.
  size_t end = n;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// ---- Update check ----

std::mutex updatelock;
std::thread updatethread;
int32_t updatequestionpending = 0;
// Set by the worker when it left a notice: the main loop shows notices at
// its next input, this one is shown at the next tick.
std::atomic<int32_t> updatenoticepending{0};

// failure: why the check could not tell (empty when the reply was read).
void ReportUpdate(bool automatic, const std::string& failure, const tupdatereply& r) {
  if (!failure.empty()) {
    // A check that could not ask is no answer: only the user who asked is
    // told, and never that there is nothing newer.
    if (!automatic) message(Fill("#The check for updates failed: %s.;Try again later.", {failure}));
    return;
  }
  if (!r.newer) {
    if (!automatic) message("#There are no updates for your product available.");
    return;
  }
  if (automatic) {
    AddScreenWarning(Fill("%s update available", {"Tobra"}),
                     Fill("There is a new version of %s for %s available. The most recent build "
                          "is %s, released on %s",
                          {"Tobra", onlinesystem, r.build, r.date}));
    updatenoticepending.store(1);
    WakePump();  // the resting main loop shows it now, not at the next input
  } else {
    message(
        Fill("@There is a new version of %s for %s available.;The most recent build is %s, "
             "released on %s",
             {"Tobra", onlinesystem, r.build, r.date}));
  }
}

void RunUpdateCheck(const std::string& url, bool automatic) {
  const thttpreply reply = HttpGet(url, 10000, 20000);
  tupdatereply r;
  std::string failure;
  if (!reply.ok) failure = StripControlBytes(Cut(reply.error, 120));
  else if (reply.status != 200) failure = "the server answered " + std::to_string(reply.status);
  else if (!ParseUpdateReply(reply.status, reply.body, r))
    failure = "the server's reply is not an update notice";
  if (!failure.empty()) debuglog("Update check: " + failure + ".");
  ReportUpdate(automatic, failure, r);
}

// ---- Chat ----

std::mutex chatlock;  // the lists, the outbox and the worker's state
std::condition_variable chatwake;
// Never null and never changed in place: a change builds new lists and swaps the pointer under
// chatlock, so a draw in progress keeps the lists it took.
std::shared_ptr<const tchatlists> chatlists = std::make_shared<tchatlists>();
std::deque<std::string> chatoutbox;
// Clearing chatopen is what ends ChatThread. chatwoken remembers a wake that comes while the
// worker is busy with a request and would otherwise be missed.
bool chatopen = false, chatwoken = false;
std::thread chatthread;
// What the worker asks with, copied when the window opens.
std::string chatserver, chatnick;
// Seconds between polls, 1 to 60. Like the server and nick, it is written after the old worker was
// joined and before the new one starts, so the worker may read it without a race.
int32_t chatrefresh = 10;
std::atomic<int32_t> chatredrawwindow{0};
std::atomic<int32_t> chatscrolltoend{0};
int32_t nicklabelwidth = 0;

void Publish(std::shared_ptr<const tchatlists> lists) {
  std::lock_guard<std::mutex> hold(chatlock);
  chatlists = std::move(lists);
}

// A count with any byte other than a digit is 0. The cap is applied at each digit, so a long run
// of digits cannot overflow the 64-bit value.
int32_t ParseCount(const std::string& field) {
  int64_t n = 0;
  if (field.empty()) return 0;
  for (char c : field) {
    if (c < '0' || c > '9') return 0;
    n = std::min<int64_t>(n * 10 + (c - '0'), 1 << 30);
  }
  return int32_t(n);
}

int32_t FieldsLeft(const std::string& rest) {
  if (rest.empty()) return 0;
  return int32_t(std::count(rest.begin(), rest.end(), ';')) + 1;
}

// The request of its kind; false when nothing was read.
bool Request(const std::string& query, int32_t timeout) {
  const std::string url = ServiceUrl(chatserver, "/services/chat.php", query);
  const thttpreply reply = HttpGet(url, timeout / 2, timeout);
  if (reply.ok && reply.status == 200) {
    ParseChatReply(reply.body);
    return true;
  }
  if (!reply.ok) debuglog("Chat: " + reply.error + ".");
  return false;
}

void SetChatFont(int32_t kind) { currentfont = kind == chatremote ? 5 : 0; }

uint32_t ChatColour(int32_t kind) {
  if (kind == chatnotice) return rgbtocolor(0, 0, 64);
  if (kind == chatfailure) return rgbtocolor(64, 0, 0);
  return rgbtocolor(0, 0, 0);
}

// A line typed in the input field goes to the worker, which sends it with
// its next request, woken for it now.
void HandOverInput() {
  // DrawChatMessages calls this at each draw, so whatever chatinput holds by then is taken as a
  // finished line.
  const std::string text = ShortString(chatinput);
  if (text.empty()) return;
  SetShortString(chatinput, "");
  {
    std::lock_guard<std::mutex> hold(chatlock);
    if (!chatopen || chatoutbox.size() >= 16) return;
    chatoutbox.push_back(text);
    chatwoken = true;
  }
  chatwake.notify_all();
}

bool ChatServerSet(int32_t) { return OnlineAddressUsable(ChatServer); }
bool UpdateServerSet(int32_t) { return OnlineAddressUsable(UpdateServer); }

const tcommand onlinecommands[] = {
    {"StartUpdateCheck", [](int32_t) { StartUpdateCheck(0); }, UpdateServerSet},
    {"OpenSupportChat", [](int32_t) { OpenSupportChat(); }, ChatServerSet},
};

}  // namespace

bool OnlineAddressUsable(const std::string& address) {
  std::string scheme, host;
  int32_t port = 0;
  return SplitHttpAddress(address, scheme, host, port);
}

std::string ServiceUrl(const std::string& server, std::string_view path, std::string_view query) {
  std::string url = server;
  // A query, a fragment and trailing slashes come off before the path goes on, so "h/x//?y" yields
  // "h/x" plus the path. The caller's query brings its own "?".
  const size_t cut = url.find_first_of("?#");
  if (cut != std::string::npos) url.resize(cut);
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += path;
  url += query;
  return url;
}

std::string StripControlBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The cast matters where char is signed: UTF-8 bytes from 128 up would compare as negative and
  // be dropped.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 32 && c != 127) out += c;
  return out;
}

namespace {

bool Digits(std::string_view text, size_t lo, size_t hi) {
  return text.size() >= lo && text.size() <= hi &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A calendar date as the service writes it: YYYY-MM-DD.
bool IsReplyDate(std::string_view d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  if (!Digits(d.substr(0, 4), 4, 4) || !Digits(d.substr(5, 2), 2, 2) ||
      !Digits(d.substr(8, 2), 2, 2))
    return false;
  const int month = (d[5] - '0') * 10 + (d[6] - '0'), day = (d[8] - '0') * 10 + (d[9] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

}  // namespace

bool ParseUpdateReply(int32_t status, std::string_view body, tupdatereply& reply) {
  // Cleared first, so a refused reply leaves nothing behind. A true result means the reply was
  // understood; newer tells whether there is a build to announce.
  reply = {};
  if (status != 200) return false;
  // The line end and blanks a server puts after the reply are not part of
  // it; any other byte outside the grammar refuses the whole reply, so
  // nothing but a build number and a date reaches the notice.
  while (!body.empty() &&
         (body.back() == '\n' || body.back() == '\r' || body.back() == ' ' || body.back() == '\t'))
    body.remove_suffix(1);
  if (body.size() > 255) return false;
  if (body.empty() || body[0] == '0') return true;
  if (body.size() < 2 || body[0] != '1' || body[1] != ';') return false;
  std::string_view rest = body.substr(2);
  const size_t semi = rest.find(';');
  if (semi == std::string_view::npos) return Digits(rest, 0, 9);  // a build without a date
  const std::string_view build = rest.substr(0, semi);
  std::string_view date = rest.substr(semi + 1);
  if (!date.empty() && date.back() == ';') date.remove_suffix(1);
  if (!Digits(build, 1, 9) || !IsReplyDate(date)) return false;
  reply.newer = true;
  reply.build = std::string(build);
  reply.date = std::string(date);
  return true;
}

std::string UpdateRequestUrl() {
  return ServiceUrl(
      UpdateServer, "/services/update.php",
      Fill("?o=%s&a=%s&b=%s&m=0&v=%s", {onlinesystem, onlinearch, onlinebuild, onlineversion}));
}

void UpdateCheckThread(int32_t automatic) {
  if (!OnlineAddressUsable(UpdateServer)) return;
  if (!automatic) SetMouseCursor(3);
  RunUpdateCheck(UpdateRequestUrl(), automatic != 0);
  if (!automatic) SetMouseCursor(1);
}

void JoinUpdateCheck() {
  std::lock_guard<std::mutex> hold(updatelock);
  if (updatethread.joinable()) updatethread.join();
}

void StartUpdateCheck(int32_t automatic) {
  if (!OnlineAddressUsable(UpdateServer)) return;
  if (!automatic) {
    UpdateCheckThread(0);
    return;
  }
  // Agreement is tied to the address: a changed UpdateServer no longer equals the confirmed one
  // and brings the question back.
  if (UpdateServerConfirmed != UpdateServer) {
    // Nothing is sent to a server before the user agreed to it.
    updatequestionpending = 1;
    return;
  }
  // An earlier worker is joined first because assigning to a joinable std::thread ends the
  // program. This comes before the lock below, as updatelock is not recursive and JoinUpdateCheck
  // takes it too.
  JoinUpdateCheck();
  const std::string url = UpdateRequestUrl();
  std::lock_guard<std::mutex> hold(updatelock);
  try {
    updatethread = std::thread([url] { RunUpdateCheck(url, true); });
  } catch (...) { debuglog("Update check: no thread to be had."); }
}

void StartupUpdateCheck() {
  if (!updatequestionpending) return;
  updatequestionpending = 0;
  std::string scheme, host;
  int32_t port = 0;
  if (!SplitHttpAddress(UpdateServer, scheme, host, port)) return;
  if (queryyesnohook(
          Fill("Tobra can ask %s for a newer build at every start.;Check for updates now "
               "and at every start?",
               {host})) != 1) {
    CheckForUpdates = 0;
    return;
  }
  // Must precede StartUpdateCheck(1), which would otherwise only raise the question again.
  UpdateServerConfirmed = UpdateServer;
  StartUpdateCheck(1);
}

// Registered as a back procedure by OnlineUnitInit. While a modal window is active the flag stays
// up, so the notice is put off rather than lost.
void ShowUpdateNotice() {
  if (updatenoticepending.load() == 0) return;
  // Not over a dialog the user is answering.
  if (activewindow >= 1 && activewindow <= maxwindows && windows[activewindow].inuse &&
      (windows[activewindow].flags & wfmodal))
    return;
  updatenoticepending.store(0);
  ShowScreenWarning();
}

// ---- Chat ----

std::shared_ptr<const tchatlists> ChatLists() {
  std::lock_guard<std::mutex> hold(chatlock);
  return chatlists;
}

// Takes the text up to the separator off the front of rest. Without a separator the field is all
// that is left and rest becomes empty, so calls past the end go on giving empty fields.
std::string NextField(std::string& rest, char separator) {
  const size_t at = rest.find(separator);
  std::string field;
  if (at == std::string::npos) {
    field = std::move(rest);
    rest.clear();
  } else {
    field = rest.substr(0, at);
    rest.erase(0, at + 1);
  }
  return field;
}

// The reply is one run of ";" fields: one that is skipped, a user count, the users, a message
// count and the messages. In "x;2;u1|s1;u2;1;u1|t|hi" the users are u1 with status s1 and u2,
// whose status is its own name, followed by one message "hi" from u1.
void ParseChatReply(std::string_view reply) {
  auto lists = std::make_shared<tchatlists>();
  std::string rest = StripControlBytes(reply);
  NextField(rest, ';');
  // Counts never pass the fields present: a short reply lists what it has.
  const int32_t usercount = ParseCount(NextField(rest, ';'));
  const int32_t users = std::min(usercount, FieldsLeft(rest));
  for (int32_t i = 0; i < users; ++i) {
    std::string field = NextField(rest, ';');
    tnick n;
    if (field.find('|') == std::string::npos) {
      n.nick = n.status = Cut(field, 16);
    } else {
      n.nick = Cut(NextField(field, '|'), 16);
      n.status = Cut(NextField(field, '|'), 16);
    }
    lists->users.push_back(std::move(n));
  }
  // DrawChatUsers starts a heading at each change of status, so equal ones must stand together;
  // the stable sort keeps the server's order within them.
  std::stable_sort(lists->users.begin(), lists->users.end(),
                   [](const tnick& a, const tnick& b) { return a.status < b.status; });
  const int32_t announced = ParseCount(NextField(rest, ';'));
  const int32_t messages = std::min(announced, FieldsLeft(rest));
  for (int32_t i = 0; i < messages; ++i) {
    std::string field = NextField(rest, ';');
    tmessage m;
    m.nick = Cut(NextField(field, '|'), 16);
    m.time = Cut(NextField(field, '|'), 14);
    m.text = Cut(NextField(field, '|'), 255);
    lists->messages.push_back(std::move(m));
  }
  Publish(std::move(lists));
}

void AddChatMessage(const std::string& nick, const std::string& text, int32_t kind) {
  // Held from the copy to the swap, or a reply published in between would be lost. The added line
  // lasts until the next reply replaces the lists.
  std::lock_guard<std::mutex> hold(chatlock);
  auto lists = std::make_shared<tchatlists>(*chatlists);
  tmessage m;
  m.nick = Cut(StripControlBytes(nick), 16);
  m.text = Cut(StripControlBytes(text), 255);
  m.kind = kind;
  lists->messages.push_back(std::move(m));
  chatlists = std::move(lists);
}

// A ";" would end the message early when ParseChatReply splits a reply, so it becomes ":".
std::string ChatMessageText(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), ';', ':');
  return out;
}

std::string EncodeChatValue(std::string_view value) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : value) {
    // Unsigned, so that c >> 4 stays within 0..15 for bytes above 127. A blank becomes %20, and a
    // two-byte character becomes two groups such as %C3%A9.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Runs on the chat worker. The first call joins with nick, version and system; later ones carry
// one waiting line or, with nothing to send, an empty query that just fetches the lists.
void PollChat(int32_t join) {
  std::string query;
  if (join) {
    query = "?n=" + EncodeChatValue(chatnick) + "&v=" + EncodeChatValue(chatversion) +
            "&o=" + EncodeChatValue(onlinesystem);
  } else {
    std::string line;
    {
      // Held only to take the line, so that drawing and typing do not wait for the request.
      // Further lines go with later polls.
      std::lock_guard<std::mutex> hold(chatlock);
      if (!chatoutbox.empty()) {
        line = chatoutbox.front();
        chatoutbox.pop_front();
      }
    }
    if (!line.empty())
      query = "?n=" + EncodeChatValue(chatnick) + "&m=" + EncodeChatValue(ChatMessageText(line));
  }
  if (Request(query, 10000)) chatscrolltoend.store(1);
  else
    AddChatMessage("**",
                   Fill("Failed to connect, retry in %s seconds.", {std::to_string(chatrefresh)}),
                   chatfailure);
  if (const int32_t w = chatredrawwindow.load()) {
    QueueWindowRedraw(w);
    WakePump();  // a resting main loop draws the new lines now
  }
}

void LogoutChat() {
  // The reply is read and not used.
  const std::string url =
      ServiceUrl(chatserver, "/services/chat.php", "?n=" + EncodeChatValue(chatnick) + "&a=logout");
  HttpGet(url, 5000, 10000);
}

void ChatThread() {
  PollChat(1);
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(chatlock);
      const int32_t ms = chatintervalms.load() > 0 ? chatintervalms.load() : chatrefresh * 1000;
      // The wait ends after the interval, on typed input or on closing. The predicate also covers
      // a signal sent before the wait began, so neither is missed.
      chatwake.wait_for(hold, std::chrono::milliseconds(ms), [] { return chatwoken || !chatopen; });
      chatwoken = false;
      if (!chatopen) break;
    }
    PollChat(0);
  }
  // Closed: the logout goes from here, never from the drawing thread.
  LogoutChat();
  std::lock_guard<std::mutex> hold(chatlock);
  chatlists = std::make_shared<tchatlists>();
  chatoutbox.clear();
}

// Call this only after chatopen was cleared, otherwise ChatThread does not end and the join waits
// on. It may take as long as the logout request.
void JoinChatThread() {
  if (chatthread.joinable()) chatthread.join();
}

// Does not join the worker: the window goes without waiting for the network and the logout
// finishes behind it. chatopen changes under the lock so that the worker cannot check it and then
// sleep through the signal.
void CloseChatWindow() {
  {
    std::lock_guard<std::mutex> hold(chatlock);
    chatopen = false;
  }
  chatwake.notify_all();
  chatredrawwindow.store(0);
  if (chatwindow) CloseWindow(chatwindow);
  chatwindow = 0;
}

void OpenSupportChat() {
  if (chatwindow >= 1 && chatwindow <= maxwindows && windows[chatwindow].inuse) {
    // One window and one worker: a second opening brings it forward.
    if (windows[chatwindow].minimised) RestoreWindow(chatwindow);
    ActivateWindow(chatwindow);
    return;
  }
  if (!OnlineAddressUsable(ChatServer)) return;
  if (ChatNick.empty()) {
    message(
        "#To be able to join support chat you need to setup your chat nick in Preferences first.");
    return;
  }
  JoinChatThread();  // a closed chat's worker ends with its logout
  chatversion = Fill("Tobra %s.%s [%s/%s]", {onlineversion, onlinebuild, onlinesystem, onlinearch});
  const std::string nick = StripControlBytes(ChatNick);
  nicklabelwidth = TextWidth(nick) + 10;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(520, 220, x1, y1, x2, y2);
  chatwindow = OpenWindow(x1, y1, x2, y2, "Chat", wfclose | wfresizable | wfminimise);
  if (chatwindow == 0) return;
  twinrecord& w = windows[chatwindow];
  w.closeproc = CloseChatWindow;
  w.keyproc = ChatWheelKey;
  w.minwidth = 300;
  SetShortString(chatinput, "");
  chatmsgscroll = chatuserscroll = chatmsgscrollmax = chatuserscrollmax = 0;
  BeginControls();
  AddEditField(nicklabelwidth + 5, -21, -122, -4, &chatinput, editshortstring);
  AddLabel(nicklabelwidth, -17, nick + ":", TextColor, labelright);
  AddDrawArea(4, 4, -138, -24, DrawChatMessages);
  AddScrollBar(-135, 4, -122, -24, &chatmsgscroll, 0, &chatmsgscrollmax);
  AddDrawArea(-117, 4, -20, -4, DrawChatUsers);
  AddScrollBar(-17, 4, -4, -4, &chatuserscroll, 0, &chatuserscrollmax);
  EndControls(chatwindow);
  w.focusfield = 1;
  DrawWindowBuffered(chatwindow);
  {
    // The worker is started last, when the window, the settings and the empty queue are ready,
    // because its first request reads them at once.
    std::lock_guard<std::mutex> hold(chatlock);
    chatserver = ChatServer;
    chatnick = ChatNick;
    chatrefresh = std::clamp(ChatRefresh, 1, 60);
    chatopen = true;
    chatwoken = false;
    chatoutbox.clear();
    chatlists = std::make_shared<tchatlists>();
  }
  chatredrawwindow.store(chatwindow);
  try {
    chatthread = std::thread(ChatThread);
  } catch (...) { debuglog("Chat: no thread to be had."); }
}

// A step of 15 is one text line. Only the lower end is held here; the draw routines clamp the
// upper one. The 117 matches the left edge of the user list in OpenSupportChat and must change
// with it.
void ChatWheelKey(int32_t window, int32_t key) {
  if (key != -1 && key != -2) return;
  const int32_t step = key == -2 ? 15 : -15;
  if (mousex < windows[window].x2 - 117) chatmsgscroll = std::max(0, chatmsgscroll + step);
  else chatuserscroll = std::max(0, chatuserscroll + step);
  DrawWindow(window);
}

void DrawChatMessages(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  HandOverInput();
  DrawEditFrame(x1, y1, x2, y2);
  const std::shared_ptr<const tchatlists> lists = ChatLists();
  if (lists->messages.empty()) return;
  const int32_t keepfont = currentfont;
  int32_t column = 0;
  for (const tmessage& m : lists->messages) {
    SetChatFont(m.kind);
    column = std::max(column, TextWidth(m.nick));
  }
  column += 10;
  PushClip(x1 + 2, y1 + 2, x2 - 2, y2 - 2);
  const int32_t line = x1 + 2 + column;
  DarkenVLine(line, y1 + 2, y2 - 2, 32);
  // Wrapped here each time: the lists are shared and stay as they came.
  std::vector<std::vector<std::string>> wrapped;
  int32_t total = 0;
  for (const tmessage& m : lists->messages) {
    SetChatFont(m.kind);
    wrapped.push_back(WrapTextLines(m.text, std::max(1, (x2 - 2 - 5) - (line + 5))));
    total += int32_t(wrapped.back().size());
  }
  // 10 lines in an area 100 high give 150 + 11 - 100 = 61; text that fits gives 0. The limit must
  // be known before the scroll to the end and the clamp that follow.
  chatmsgscrollmax = std::max(0, total * 15 + 11 - (y2 - y1));
  if (chatscrolltoend.exchange(0)) chatmsgscroll = chatmsgscrollmax;
  chatmsgscroll = std::clamp(chatmsgscroll, 0, chatmsgscrollmax);
  int32_t y = y1 + 2 + 6 - chatmsgscroll;
  // Runs backwards: the last entry of the list is drawn at the top and the first at the bottom.
  for (size_t i = lists->messages.size(); i-- > 0;) {
    const tmessage& m = lists->messages[i];
    SetChatFont(m.kind);
    const uint32_t colour = ChatColour(m.kind);
    DrawTextRight(line - 5, y, m.nick, colour);
    for (const std::string& l : wrapped[i]) {
      DrawText(line + 5, y, l, colour);
      y += 15;
    }
  }
  currentfont = keepfont;
  PopClip();
}

void DrawChatUsers(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawEditFrame(x1, y1, x2, y2);
  const std::shared_ptr<const tchatlists> lists = ChatLists();
  PushClip(x1 + 2, y1 + 2, x2 - 2, y2 - 2);
  // Counts headings by the same rule as the drawing loop below; each adds 20, a line of 15 and a
  // gap of 5. Four users in two groups in an area 100 high give 60 + 40 + 6 - 100 = 6.
  int32_t groups = 0;
  for (size_t i = 0; i < lists->users.size(); ++i)
    if (i == 0 ? !lists->users[0].status.empty()
               : lists->users[i].status != lists->users[i - 1].status)
      ++groups;
  chatuserscrollmax = std::max(0, int32_t(lists->users.size()) * 15 + groups * 20 + 6 - (y2 - y1));
  chatuserscroll = std::clamp(chatuserscroll, 0, chatuserscrollmax);
  const int32_t keepfont = currentfont;
  int32_t y = y1 + 2 + 6 - chatuserscroll;
  for (size_t i = 0; i < lists->users.size(); ++i) {
    const tnick& u = lists->users[i];
    const bool starts = i == 0 ? !u.status.empty() : u.status != lists->users[i - 1].status;
    if (starts) {
      if (i > 0) y += 5;
      currentfont = 6;
      DrawText(x1 + 2 + 6, y, u.status, rgbtocolor(128, 128, 128));
      y += 15;
    }
    currentfont = keepfont;
    DrawText(x1 + 2 + 6, y, u.nick, TextColor);
    y += 15;
  }
  currentfont = keepfont;
  PopClip();
}

void OnlineUnitInit() {
  RegisterCommands(onlinecommands);
  static bool once = false;
  if (!once) {
    once = true;
    AddBackProc(ShowUpdateNotice, "ShowUpdateNotice");
    // Both workers must be joined before their std::thread objects are destroyed, since destroying
    // a joinable one ends the program. The exit therefore waits for a running check and for the
    // chat's logout.
    std::atexit([] {
      JoinUpdateCheck();
      {
        std::lock_guard<std::mutex> hold(chatlock);
        chatopen = false;
      }
      chatwake.notify_all();
      JoinChatThread();
    });
  }
}

}  // namespace tobra
