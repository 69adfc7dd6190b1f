// The update check and the support chat against a stub HTTP server on
// 127.0.0.1 (an ephemeral port) that records the request lines and serves
// what each case sets: good, 404, oversized, redirecting and hostile
// replies.
#include "exchange/online.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image/docwindow.h"
#include "exchange/tests/stubserver_support.h"
#include "image/tests/document_support.h"
#include "platform/core/os_files.h"
#include "platform/core/os_http.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"

namespace tobra {
namespace {

using testsupport::StubServer;

class OnlineTest : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    OnlineUnitInit();
    UpdateServer = UpdateServerConfirmed = ChatServer = "";
    ChatNick = "";
    ChatRefresh = 10;
    CheckForUpdates = 1;
    QuietMessages = 1;
    messagecount = 0;
    chatintervalms.store(600000);  // no timed polls: each request comes from the test
    keepquery = queryyesnohook;
  }
  void TearDown() override {
    if (chatwindow) CloseChatWindow();
    JoinChatThread();
    JoinUpdateCheck();
    chatintervalms.store(0);
    queryyesnohook = keepquery;
    QuietMessages = 0;
    messagecount = 0;
    UpdateServer = UpdateServerConfirmed = ChatServer = ChatNick = "";
    DocumentFixture::TearDown();
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= messagecount; ++i) out.push_back(messagequeue[i].text);
    return out;
  }
  StubServer server;
  int32_t (*keepquery)(const std::string&) = nullptr;
};

using Texts = std::vector<std::string>;

TEST(UpdateReply, GrammarAndStatusAreRequired) {
  struct Case {
    int32_t status;
    const char* body;
    bool valid, newer;
    const char* build;
    const char* date;
  } cases[] = {
      {200, "1;700;2007-10-01", true, true, "700", "2007-10-01"},
      {200, "1;700;2007-10-01;", true, true, "700", "2007-10-01"},
      {200, "1;700;2007-10-01\r\n", true, true, "700", "2007-10-01"},
      {200, "0", true, false, "", ""},
      {200, "", true, false, "", ""},
      {200, "1;700", true, false, "", ""},
      // A page of another kind is not a newer build.
      {200, "x", false, false, "", ""},
      {200, "<html>1;2;3</html>", false, false, "", ""},
      {404, "1;700;2007-10-01", false, false, "", ""},
      {200, "1;;2007", false, false, "", ""},
      {200, "1;7;a;b", false, false, "", ""},
      // Only the grammar reaches the notice: a build of digits, a date.
      // Anything else, interface-font codes (a colour, a face) and a
      // server's markup, links or commands included, refuses the reply.
      {200,
       "1;7\x03\x01\x02\x03"
       "00;2007-10-01",
       false, false, "", ""},
      {200, "1;9999 <b>x</b> http://127.0.0.1:18084/evil.sh;2030-01-01 $(touch x)", false, false,
       "", ""},
      {200, "1;9999;2030-01-01 $(touch x)", false, false, "", ""},
      {200, "1;9999;<b>2030-01-01</b>", false, false, "", ""},
      {200, "1;1234567890;2030-01-01", false, false, "", ""},
      {200, "1;-7;2030-01-01", false, false, "", ""},
      {200, "1;700;2007-13-01", false, false, "", ""},
      {200, "1;700;2007-10-00", false, false, "", ""},
      {200, "1;700;07-10-01", false, false, "", ""},
      {200, "1;<b>700</b>", false, false, "", ""},
      {200, "1;123456789;2030-12-31\n", true, true, "123456789", "2030-12-31"},
  };
  for (const Case& c : cases) {
    tupdatereply r;
    EXPECT_EQ(ParseUpdateReply(c.status, c.body, r), c.valid) << c.body;
    EXPECT_EQ(r.newer, c.newer) << c.body;
    EXPECT_EQ(r.build, c.build) << c.body;
    EXPECT_EQ(r.date, c.date) << c.body;
  }
}

// The port of a listener that was closed again: nothing answers there.
int32_t ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    return 0;
  close(fd);
  return ntohs(a.sin_port);
}

bool Failed(const std::string& text) {
  const std::string head = "#The check for updates failed: ", tail = ".;Try again later.";
  return text.size() > head.size() + tail.size() && text.rfind(head, 0) == 0 &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(OnlineTest, ManualCheckAsksThePathAndShowsTheAnswer) {
  UpdateServer = server.Address() + "/";
  server.Answer(200, "1;700;2007-10-01");
  StartUpdateCheck(0);
  server.Answer(200, "0");
  StartUpdateCheck(0);
  server.Answer(404, "<html>1;800;2020-01-01</html>");
  StartUpdateCheck(0);
  server.Answer(200, std::string(httpreplylimit + 1, '1'));
  StartUpdateCheck(0);
  // Cut short, and closed without a word.
  server.Answer("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n1;700;2");
  StartUpdateCheck(0);
  server.Answer("");
  StartUpdateCheck(0);
  // A hostile reply: none of its words reach the box.
  server.Answer(200, "1;9999 <b>x</b> http://127.0.0.1:18084/evil.sh;2030-01-01 $(touch x)");
  StartUpdateCheck(0);
  ASSERT_EQ(server.Requests().size(), 7u);
  EXPECT_EQ(server.Requests()[0],
            "GET /services/update.php?o=Linux&a=x86_64&b=699&m=0&v=1.0 HTTP/1.1");
  // Nobody answers at all.
  const int32_t port = ClosedPort();
  ASSERT_NE(port, 0);
  UpdateServer = "http://127.0.0.1:" + std::to_string(port);
  StartUpdateCheck(0);
  const Texts said = Messages();
  ASSERT_EQ(said.size(), 8u);
  EXPECT_EQ(said[0],
            "@There is a new version of Tobra for Linux available.;The most recent "
            "build is 700, released on 2007-10-01");
  EXPECT_EQ(said[1], "#There are no updates for your product available.");
  EXPECT_EQ(said[2], "#The check for updates failed: the server answered 404.;Try again later.");
  for (size_t i = 2; i < said.size(); ++i) {
    EXPECT_TRUE(Failed(said[i])) << said[i];
    EXPECT_EQ(said[i].find("evil"), std::string::npos) << said[i];
    EXPECT_EQ(said[i].find("9999"), std::string::npos) << said[i];
  }
  EXPECT_EQ(said[6],
            "#The check for updates failed: the server's reply is not an update notice.;Try "
            "again later.");
}

TEST_F(OnlineTest, AHostileReplyLeavesNoNoticeAtStartUp) {
  UpdateServer = UpdateServerConfirmed = server.Address();
  const int32_t notices = ScreenNoticeCount();
  server.Answer(200, "1;9999 <b>x</b> http://127.0.0.1:18084/evil.sh;2030-01-01 $(touch x)");
  StartUpdateCheck(1);
  JoinUpdateCheck();
  server.Answer(200, "1;701;2008-01-01");
  StartUpdateCheck(1);
  JoinUpdateCheck();
  ASSERT_EQ(server.Requests().size(), 2u);
  // Only the good reply left a notice, and a failed check at start-up
  // says nothing.
  EXPECT_EQ(ScreenNoticeCount(), notices + 1);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(OnlineTest, RedirectsStayOnTheHost) {
  UpdateServer = server.Address();
  server.Answer("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.2:" + std::to_string(server.port) +
                "/services/update.php\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  const thttpreply far = HttpGet(UpdateRequestUrl());
  EXPECT_FALSE(far.ok);
  EXPECT_EQ(server.Requests().size(), 1u);
  server.Answer("HTTP/1.1 302 Found\r\nLocation: " + server.Address() +
                "/other\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  const thttpreply near = HttpGet(UpdateRequestUrl());
  EXPECT_EQ(server.Requests().size(), 5u);  // followed on the same host, up to the limit
  EXPECT_FALSE(near.ok);
  EXPECT_EQ(server.Requests().back(), "GET /other HTTP/1.1");
}

// An https server of the test's own: openssl's s_server answering from
// files, with a certificate made here for 127.0.0.1.
TEST_F(OnlineTest, HttpsWithTheServersCertificate) {
  namespace fs = std::filesystem;
  char tmpl[512];
  std::snprintf(tmpl, sizeof tmpl, "%s/online-XXXXXX", GetTempFolder().c_str());
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir +
                         "/k.pem -out " + dir +
                         "/c.pem -days 1 -subj /CN=127.0.0.1 -addext "
                         "subjectAltName=IP:127.0.0.1 >/dev/null 2>&1")
                            .c_str()),
            0);
  fs::create_directories(dir + "/www/services");
  std::ofstream(dir + "/www/services/update.php?o=Linux&a=x86_64&b=699&m=0&v=1.0")
      << "HTTP/1.0 200 ok\r\n\r\n1;701;2008-01-01";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string cert = dir + "/c.pem", key = dir + "/k.pem";
  const char* argv[] = {"openssl", "s_server", "-HTTP",      "-accept", "127.0.0.1:0", "-naccept",
                        "2",       "-cert",    cert.c_str(), "-key",    key.c_str(),   nullptr};
  const std::string keepcwd = fs::current_path();
  fs::current_path(dir + "/www");
  pid_t pid = 0;
  const int spawned =
      posix_spawnp(&pid, "openssl", &actions, nullptr, const_cast<char**>(argv), environ);
  fs::current_path(keepcwd);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  ASSERT_EQ(spawned, 0);
  std::string said;
  char c = 0;
  while (said.find('\n', said.find("ACCEPT")) == std::string::npos && read(out[0], &c, 1) == 1)
    said += c;
  const size_t at = said.find("ACCEPT 127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << said;
  const std::string port = said.substr(at + 17, said.find('\n', at) - at - 17);
  UpdateServer = "https://127.0.0.1:" + port;
  // Not trusted: the system's authorities do not know the certificate.
  StartUpdateCheck(0);
  httpcafile = cert;
  StartUpdateCheck(0);
  httpcafile.clear();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(out[0]);
  std::error_code ec;
  fs::remove_all(dir, ec);
  const Texts boxes = Messages();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(Failed(boxes[0])) << boxes[0];
  EXPECT_EQ(boxes[1],
            "@There is a new version of Tobra for Linux available.;The most "
            "recent build is 701, released on 2008-01-01");
}

TEST_F(OnlineTest, NothingIsSentBeforeTheUserAgreed) {
  // No address: the menu rows are greyed and nothing goes out.
  EXPECT_FALSE(CommandReady(CommandId("StartUpdateCheck"), 0));
  EXPECT_FALSE(CommandReady(CommandId("OpenSupportChat"), 0));
  StartUpdateCheck(0);
  StartUpdateCheck(1);
  OpenSupportChat();
  EXPECT_EQ(chatwindow, 0);
  UpdateServer = server.Address();
  EXPECT_TRUE(CommandReady(CommandId("StartUpdateCheck"), 0));
  // The start-up check asks first; a No turns it off and sends nothing.
  int32_t asked = 0;
  static int32_t answer = 0;
  static int32_t* askedp = &asked;
  queryyesnohook = [](const std::string&) { return ++*askedp, answer; };
  StartUpdateCheck(1);
  StartupUpdateCheck();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(CheckForUpdates, 0);
  EXPECT_TRUE(server.Requests().empty());
  // A Yes is kept for that address: the next start asks nothing.
  CheckForUpdates = 1;
  answer = 1;
  server.Answer(200, "1;700;2007-10-01");
  const int32_t notices = ScreenNoticeCount();
  StartUpdateCheck(1);
  StartupUpdateCheck();
  JoinUpdateCheck();
  EXPECT_EQ(UpdateServerConfirmed, UpdateServer);
  StartUpdateCheck(1);
  StartupUpdateCheck();
  JoinUpdateCheck();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(ScreenNoticeCount(), notices + 2);
  EXPECT_TRUE(Messages().empty());
  // The next frame shows one without waiting for input.
  ShowUpdateNotice();
  EXPECT_EQ(ScreenNoticeCount(), notices + 1);
  int32_t panel = 0;
  for (int32_t i = 1; i <= maxwindows; ++i)
    if (windows[i].inuse && (windows[i].flags & wftoplayer) && windows[i].data) panel = i;
  ASSERT_NE(panel, 0);
  dispatchwindow = panel;  // as its click closes it
  windows[panel].closeproc();
  dispatchwindow = 0;
}

TEST(ChatReply, ListsAreSortedCutCappedAndClean) {
  ParseChatReply("x;2;bob|Users;ann|Admins;1;ann|12:00|hello");
  auto lists = ChatLists();
  ASSERT_EQ(lists->users.size(), 2u);
  EXPECT_EQ(lists->users[0].nick, "ann");
  EXPECT_EQ(lists->users[0].status, "Admins");
  EXPECT_EQ(lists->users[1].nick, "bob");
  ASSERT_EQ(lists->messages.size(), 1u);
  EXPECT_EQ(lists->messages[0].nick, "ann");
  EXPECT_EQ(lists->messages[0].time, "12:00");
  EXPECT_EQ(lists->messages[0].text, "hello");
  // Counts beyond the fields present list only what is there; remote "**"
  // stays a remote sender; control bytes go; long fields are cut.
  ParseChatReply("x;999999999;solo");
  lists = ChatLists();
  ASSERT_EQ(lists->users.size(), 1u);
  EXPECT_EQ(lists->users[0].nick, "solo");
  EXPECT_EQ(lists->users[0].status, "solo");
  EXPECT_TRUE(lists->messages.empty());
  ParseChatReply(
      "x;0;3;**|1|\x03\x01\x01\x01"
      "fake|tail;" +
      std::string(40, 'n') + "|" + std::string(20, 't') + "|hi");
  lists = ChatLists();
  ASSERT_EQ(lists->messages.size(), 2u);
  EXPECT_EQ(lists->messages[0].nick, "**");
  EXPECT_EQ(lists->messages[0].kind, chatremote);
  EXPECT_EQ(lists->messages[0].text, "fake");
  EXPECT_EQ(lists->messages[1].nick, std::string(16, 'n'));
  EXPECT_EQ(lists->messages[1].time, std::string(14, 't'));
  ParseChatReply("");
  EXPECT_TRUE(ChatLists()->users.empty());
}

TEST(ChatText, ValuesArePercentEncoded) {
  EXPECT_EQ(ChatMessageText("a;b;"), "a:b:");
  EXPECT_EQ(EncodeChatValue("a b&c=d?e/f%\xc3\xa9~-_."), "a%20b%26c%3Dd%3Fe%2Ff%25%C3%A9~-_.");
}

TEST_F(OnlineTest, ChatJoinsSendsFromTheWorkerAndLogsOutOnClose) {
  ChatServer = server.Address();
  ChatNick = "ann smith";
  server.Answer(200, "x;1;ann smith|Users;1;ann smith|12:00|hi all");
  OpenSupportChat();
  ASSERT_NE(chatwindow, 0);
  const int32_t window = chatwindow;
  ASSERT_TRUE(server.WaitFor(1));
  EXPECT_EQ(server.Requests()[0],
            "GET /services/chat.php?n=ann%20smith&v=Tobra%201.0.699%20%5BLinux%2Fx86_64%5D&o=Linux "
            "HTTP/1.1");
  // A second opening raises the window; no second join.
  OpenSupportChat();
  EXPECT_EQ(chatwindow, window);
  // A typed line is handed to the worker, which sends it at once.
  SetShortString(chatinput, "a;b & c");
  DrawWindow(chatwindow);
  EXPECT_EQ(ShortString(chatinput), "");
  ASSERT_TRUE(server.WaitFor(2));
  EXPECT_EQ(server.Requests()[1],
            "GET /services/chat.php?n=ann%20smith&m=a%3Ab%20%26%20c HTTP/1.1");
  // Closing wakes the worker, which logs out and ends.
  CloseChatWindow();
  JoinChatThread();
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2], "GET /services/chat.php?n=ann%20smith&a=logout HTTP/1.1");
  EXPECT_TRUE(ChatLists()->messages.empty());
}

TEST_F(OnlineTest, AFailedChatRequestAddsTheLocalNotice) {
  ChatServer = server.Address();
  ChatNick = "bob";
  server.Answer(404, "x;0;1;**|1|spoofed");
  OpenSupportChat();
  ASSERT_TRUE(server.WaitFor(1));
  for (int32_t i = 0; i < 3000 && ChatLists()->messages.empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto lists = ChatLists();
  ASSERT_EQ(lists->messages.size(), 1u);
  EXPECT_EQ(lists->messages[0].kind, chatfailure);
  EXPECT_EQ(lists->messages[0].text, "Failed to connect, retry in 10 seconds.");
  DrawWindow(chatwindow);
}

TEST_F(OnlineTest, ChatNeedsANick) {
  ChatServer = server.Address();
  OpenSupportChat();
  EXPECT_EQ(chatwindow, 0);
  EXPECT_EQ(Messages(), (Texts{"#To be able to join support chat you need to setup your chat "
                               "nick in Preferences first."}));
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace tobra
