// The help file and the Assistant window: looking topics up in hostile
// files, the markup's lines and link boxes as the window draws them,
// following links (topics and addresses), Back, scrolling and Search.
#include "exchange/help.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "image/tests/document_support.h"
#include "platform/core/os_files.h"
#include "platform/core/os_startup.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_shell.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/tests/desktop_support.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;
using ttopics = std::vector<std::pair<std::string, std::string>>;

void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
}

// Widths as the text area measures them: in the normal face.
int32_t Width(const std::string& text) {
  const int32_t kept = currentfont;
  currentfont = 0;
  const int32_t w = TextWidth(text);
  currentfont = kept;
  return w;
}

std::string HelpBytes(const ttopics& topics, uint8_t version = 1, uint32_t magic = helpmagic) {
  std::string out;
  Put32(out, magic);
  Put32(out, 0);
  out += char(version);
  out.append(11, '\0');
  Put32(out, uint32_t(topics.size()));
  for (const auto& [name, text] : topics) {
    out += char(name.size());
    out += name;
    out.append(11 - name.size(), '\0');
    Put32(out, uint32_t(text.size()));
  }
  for (const auto& t : topics) out += t.second;
  return out;
}

class HelpTest : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    char tmpl[512];
    std::snprintf(tmpl, sizeof tmpl, "%s/help-XXXXXX", GetTempFolder().c_str());
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    helpfilepath = root + "/tobra.hlp";
    windowmemory[wmAssistantWindow] = {};
    messagecount = 0;
    QuietMessages = 1;
    keptopener = openerprogram;
  }
  void TearDown() override {
    if (AssistantWindowId != 0) CloseAssistant();
    helpfilepath.clear();
    windowmemory[wmAssistantWindow] = {};
    QuietMessages = 0;
    messagecount = 0;
    openerprogram = keptopener;
    std::error_code ec;
    fs::remove_all(root, ec);
    DocumentFixture::TearDown();
  }
  void Write(const std::string& bytes) { std::ofstream(helpfilepath, std::ios::binary) << bytes; }
  void Write(const ttopics& topics) { Write(HelpBytes(topics)); }
  std::vector<std::string> Said() {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= messagecount; ++i) out.push_back(messagequeue[i].text);
    messagecount = 0;
    return out;
  }
  // A click on the text area at a point of a link box, as the window's
  // own press dispatch takes it.
  void ClickLink(const thlplink& l) {
    ASSERT_NE(AssistantWindowId, 0);
    const trect c = ClientRect(AssistantWindowId);
    const int32_t x = c.x1 + (l.x1 + l.x2) / 2, y = c.y1 + 1 + (l.y1 + l.y2) / 2;
    PressAt(x, y);
    PushButton(false, x, y);
    DispatchWindowClick(AssistantWindowId);
    mousebuttons[0] = 0;
    DrainEvents();
  }
  void ClickBack() {
    int32_t x = 20, y = -12;
    const trect c = ClientRect(AssistantWindowId);
    ResolveControlPoint(AssistantWindowId, c.x1, c.y1, c.x2, c.y2, x, y);
    PressAt(x, y);
    PushButton(false, x, y);
    DispatchWindowClick(AssistantWindowId);
    mousebuttons[0] = 0;
    DrainEvents();
  }
  // A key the main loop hands to the window (its key table lists it).
  void Key(int32_t key) {
    const twinrecord& w = windows[AssistantWindowId];
    bool listed = key < 0;
    for (int32_t i = 0; i < w.keycount; ++i) listed = listed || w.keys[i] == key;
    ASSERT_TRUE(listed) << key;
    w.keyproc(AssistantWindowId, key);
  }
  // Opens the topic in a window of the given width (outer pixels).
  void Show(const std::string& topic, int32_t width = 0) {
    assistant_openpage(topic);
    ASSERT_NE(AssistantWindowId, 0);
    if (width > 0) {
      twinrecord& w = windows[AssistantWindowId];
      w.x1 = 100, w.x2 = 100 + width - 1, w.y1 = 100, w.y2 = 400;
    }
    DrawWindow(AssistantWindowId);
  }
  std::string root, keptopener;
};

TEST_F(HelpTest, BadFilesSayWhyAndLeaveTheShownTopic) {
  const std::string good = HelpBytes({{"help", "shown"}});
  std::string hugecount = good;
  hugecount[20] = char(0xff), hugecount[21] = char(0xff), hugecount[22] = 0, hugecount[23] = 0;
  std::string negative = good;
  negative[23] = char(0x80);
  std::string pastend = good;
  pastend[24 + 12] = 100;  // the topic is longer than the file
  const struct {
    const char* what;
    std::string bytes;
    const char* topic;
    const char* said;
  } cases[] = {
      {"short", good.substr(0, 20), "help", "Cannot find help file, or the file is corrupt."},
      {"magic", HelpBytes({{"help", "x"}}, 1, 0x12345678), "help",
       "Help file has not correct format."},
      {"version 2", HelpBytes({{"help", "x"}}, 2), "help",
       "Cannot display help file due to unsupported format version."},
      {"count", hugecount, "help", "File list index is corrupt or missing in file."},
      {"negative count", negative, "help", "File list index is corrupt or missing in file."},
      {"no such topic", good, "other", "Requested topic was not found in help file."},
      {"past the end", pastend, "help", "Requested topic was not found or not correct help file."},
  };
  Write(good);
  Show("help");
  ASSERT_EQ(helptext, "shown");
  for (const auto& c : cases) {
    Write(c.bytes);
    assistant_openpage(c.topic);
    EXPECT_EQ(Said(), std::vector<std::string>{c.said}) << c.what;
    EXPECT_EQ(helptext, "shown") << c.what;
    EXPECT_EQ(helptopic, "help") << c.what;
  }
  fs::remove(helpfilepath);
  assistant_openpage("help");
  EXPECT_EQ(Said(), std::vector<std::string>{"Cannot find help file, or the file is corrupt."});
}

TEST_F(HelpTest, TopicsAreFoundWithoutCaseAtTheirOwnPlace) {
  const std::string bytes =
      HelpBytes({{"Intro", "first"}, {"index", "the index"}, {"INDEX", "a later one, longer"}});
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t offset = 0, length = 0;
  ASSERT_EQ(FindHelpTopic(data, bytes.size(), "InDeX", offset, length), helpfound);
  EXPECT_EQ(bytes.substr(offset, length), "the index") << "the first entry's place and size";
  ASSERT_EQ(FindHelpTopic(data, bytes.size(), "intro", offset, length), helpfound);
  EXPECT_EQ(bytes.substr(offset, length), "first");
  EXPECT_EQ(FindHelpTopic(data, bytes.size(), "intro2", offset, length), helpnotopic);
  EXPECT_EQ(SearchHelpTopics(data, bytes.size(), "INDEX"), std::vector<std::string>{"index"})
      << "a name once";
  ttopics many;
  for (int32_t i = 0; i < 600; ++i) many.push_back({"t" + std::to_string(i), "x"});
  const std::string manybytes = HelpBytes(many);
  EXPECT_EQ(
      SearchHelpTopics(reinterpret_cast<const uint8_t*>(manybytes.data()), manybytes.size(), "x")
          .size(),
      size_t(helpsearchlimit));
}

TEST_F(HelpTest, MarkupDrawsOnOneLineAndUnknownTagsAsText) {
  // A link after the text measures where the line got to.
  Write({{"bold", "a<b>bold</b> b<link:z>x</l>"},
         {"tags", "<tt>  two  <link:z>x</l>"},
         {"lines", "one<br>two<hr><link:z>x</l>"}});
  Show("bold");
  ASSERT_EQ(helplinks.size(), 1u);
  EXPECT_EQ(helplinks[0].x1, 6 + Width("a\7bold\6 b"));
  EXPECT_EQ(helplinks[0].y1, 4);
  EXPECT_EQ(helplinks[0].y2, 4 + 13);
  Show("tags");
  ASSERT_EQ(helplinks.size(), 1u);
  EXPECT_EQ(helplinks[0].x1, 6 + Width("<tt> two ")) << "shown as text, spaces once";
  Show("lines");
  ASSERT_EQ(helplinks.size(), 1u);
  EXPECT_EQ(helplinks[0].y1, 4 + 14 + 14 + 6);
  EXPECT_EQ(helplinks[0].x1, 6);
}

TEST_F(HelpTest, ALinkOverAWrapHasTwoBoxesFourteenPixelsApart) {
  Write({{"wrap",
          "Some words before <link:Second Page>a link running over the end of the "
          "line</l> and after."},
         {"second page", "arrived"}});
  Show("wrap", 160);
  ASSERT_GE(helplinks.size(), 2u);
  for (const thlplink& l : helplinks) EXPECT_EQ(l.target, "Second Page");
  EXPECT_EQ(helplinks[1].y1, helplinks[0].y1 + 14);
  EXPECT_EQ(helplinks[1].y2, helplinks[0].y2 + 14);
  EXPECT_EQ(helplinks[1].x1, 6) << "the second line starts in the link";
  EXPECT_GT(helplinks[0].x1, 6);
  ClickLink(helplinks[1]);
  EXPECT_EQ(helptopic, "Second Page");
  EXPECT_EQ(helptext, "arrived");
  EXPECT_TRUE(Said().empty());
}

TEST_F(HelpTest, ALongWordStaysWholeAndLinesAlign) {
  Write({{"long", "aa bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb<link:z>c</l>"},
         {"centre", "<center><link:z>middle</l><br><rightalign><link:z>right</l>"}});
  Show("long", 160);
  ASSERT_EQ(helplinks.size(), 1u);
  EXPECT_EQ(helplinks[0].y1, 4 + 14) << "the long word went to a line of its own";
  EXPECT_GT(helplinks[0].x1, 150) << "past the right edge";
  Show("centre", 200);
  ASSERT_EQ(helplinks.size(), 2u);
  // The area's width from the right-aligned box: it ends 6 inside.
  const int32_t right = helplinks[1].x2 + 6;  // the area's x2, relative
  const int32_t middle = (helplinks[0].x1 + helplinks[0].x2) / 2;
  EXPECT_NEAR(middle, right / 2, 1) << "centred, not ending at the middle";
  EXPECT_EQ(helplinks[1].x2 - helplinks[1].x1 + 1, Width("right"));
}

TEST_F(HelpTest, LinksOpenTopicsAndOnlyWebAndMailAddressesGoToTheDesktop) {
  const std::string script = root + "/opener", log = root + "/opened";
  std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> '" << log << "'\n";
  chmod(script.c_str(), 0755);
  openerprogram = script;
  Write({{"links",
          "<LINK:Index>Index</l> <link:https://Example.org/Path>web</l> "
          "<link:FTP://Files.example.org/A>ftp</l> <link:mailto:Ann@example.org>mail</l> "
          "<link:javascript:alert(1)>bad</l> <link:file:///etc/passwd>file</l>"},
         {"index", "the index"}});
  for (int32_t i = 1; i <= 5; ++i) {
    Show("links", 600);
    ASSERT_EQ(helplinks.size(), 6u);
    ClickLink(helplinks[size_t(i)]);
    EXPECT_EQ(helptopic, "links") << i;
  }
  std::ifstream in(log);
  std::vector<std::string> opened;
  for (std::string line; std::getline(in, line);) opened.push_back(line);
  EXPECT_EQ(opened,
            (std::vector<std::string>{"https://Example.org/Path", "FTP://Files.example.org/A",
                                      "mailto:Ann@example.org"}));
  EXPECT_TRUE(Said().empty()) << "other schemes are neither opened nor looked up";
  Show("links", 600);
  ClickLink(helplinks[0]);
  EXPECT_EQ(helptopic, "Index");
  EXPECT_EQ(helptext, "the index");
}

TEST_F(HelpTest, BackReturnsToEachTopicAtItsScrollPosition) {
  std::string lines;
  for (int32_t i = 0; i < 60; ++i) lines += "<br>line";
  const std::string above = "1<br>2<br>3<br>4<br>5<br>";
  Write({{"one", above + "<link:two>two</l>" + lines},
         {"two", above + "<link:three>three</l>" + lines},
         {"three", "end"}});
  Show("one");
  const twinrecord& w = windows[AssistantWindowId];
  EXPECT_EQ(w.title, "Assistant");
  EXPECT_EQ(w.workspace, 0);
  EXPECT_EQ(w.x2, workarea.x2 + 1 - 10) << "a small window at the lower right";
  EXPECT_EQ(w.y2, workarea.y2 + 1 + 19 - 25);
  EXPECT_EQ(w.x2 - w.x1 + 1, 160) << "its least width";
  EXPECT_GT(helpscrollmax, 14 * 40);
  Key(274), Key(274), Key(-2);
  EXPECT_EQ(helpscroll, 42);
  Key(273);
  EXPECT_EQ(helpscroll, 28);
  // The boxes follow the scroll.
  ASSERT_EQ(helplinks.size(), 1u);
  EXPECT_EQ(helplinks[0].y1, 4 + 5 * 14 - 28);
  ClickLink(helplinks[0]);
  ASSERT_EQ(helptopic, "two");
  EXPECT_EQ(helpscroll, 0);
  Key(274);
  ClickLink(helplinks[0]);
  ASSERT_EQ(helptopic, "three");
  ASSERT_EQ(helphistory.size(), 2u);
  ClickBack();
  EXPECT_EQ(helptopic, "two");
  EXPECT_EQ(helpscroll, 14);
  ClickBack();
  EXPECT_EQ(helptopic, "one");
  EXPECT_EQ(helpscroll, 28);
  EXPECT_TRUE(helphistory.empty());
  Key('b');  // nothing to go back to
  EXPECT_EQ(helptopic, "one");
  Key(279);
  EXPECT_EQ(helpscroll, helpscrollmax);
  Key(280);
  const int32_t page = helpscrollmax - helpscroll;
  EXPECT_GT(page, 14 * 3) << "a page less a line";
  Key(281);
  EXPECT_EQ(helpscroll, helpscrollmax);
  // The hot letters press the buttons.
  Key(278);
  ClickLink(helplinks[0]);
  ASSERT_EQ(helptopic, "two");
  Key('b');
  EXPECT_EQ(helptopic, "one");
  ClickLink(helplinks[0]);
  Key(8);
  EXPECT_EQ(helptopic, "one");
  Key('s');
  EXPECT_EQ(Said(), std::vector<std::string>{"Please enter your search criteria first."});
}

TEST_F(HelpTest, TheWindowOpensWhereItWasClosedAndComesBackWhenOpen) {
  Write({{"help", "text"}, {"index", "more"}});
  Show("help");
  const int32_t first = AssistantWindowId;
  assistant_openpage("index");
  EXPECT_EQ(AssistantWindowId, first) << "one window";
  MinimizeWindow(AssistantWindowId);
  assistant_open();
  EXPECT_EQ(windows[AssistantWindowId].minimised, 0);
  twinrecord& w = windows[AssistantWindowId];
  w.x1 = 200, w.y1 = 150, w.x2 = 420, w.y2 = 450;
  CloseAssistant();
  EXPECT_EQ(AssistantWindowId, 0);
  EXPECT_FALSE(helploaded);
  EXPECT_TRUE(helphistory.empty());
  Show("help");
  const twinrecord& again = windows[AssistantWindowId];
  EXPECT_EQ(again.x1, 200);
  EXPECT_EQ(again.y1, 150);
  EXPECT_EQ(again.x2, 420);
  EXPECT_EQ(again.y2, 450);
  EXPECT_TRUE(helphistory.empty()) << "a new window starts a new history";
}

TEST_F(HelpTest, SearchListsTheMatchingTopics) {
  Write({{"help", "Start <b>here</b>"},
         {"layers", "Masks hide parts of a <i>layer</i>."},
         {"Masks", "About masks."},
         {"other", "Nothing <mask> here."}});
  Show("help");
  assistant_search();
  EXPECT_EQ(Said(), std::vector<std::string>{"Please enter your search criteria first."});
  SetHelpSearchText("zebra");
  assistant_search();
  EXPECT_EQ(Said(), std::vector<std::string>{"No topics found matching your criteria."});
  SetHelpSearchText("MASK");
  assistant_search();
  EXPECT_TRUE(Said().empty());
  std::vector<std::string> targets;
  for (const thlplink& l : helplinks) targets.push_back(l.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"layers", "Masks"})) << "tags are not searched";
  ClickLink(helplinks[1]);
  EXPECT_EQ(helptext, "About masks.");
  ClickBack();
  EXPECT_EQ(helptopic, "help") << "Back goes past the results";
}

TEST_F(HelpTest, TheShippedFileHoldsEveryTopicItLinksTo) {
  // Where the program reads it: its own folder.
  const char* dir = std::getenv("TOBRA_TEST_PROGRAM_DIR");
  ASSERT_NE(dir, nullptr);
  const std::string keptfolder = programfolder;
  programfolder = dir;
  helpfilepath.clear();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadHelpFile(bytes)) << programfolder;
  std::vector<std::string> pending{"help", "index"}, seen;
  while (!pending.empty()) {
    const std::string topic = pending.back();
    pending.pop_back();
    if (std::find(seen.begin(), seen.end(), topic) != seen.end()) continue;
    seen.push_back(topic);
    Show(topic);
    ASSERT_EQ(helptopic, topic);
    EXPECT_TRUE(Said().empty()) << topic;
    for (const thlplink& l : helplinks) pending.push_back(l.target);
    // Every tag is one the markup knows (others would show as text).
    for (size_t at = helptext.find('<'); at != std::string::npos; at = helptext.find('<', at + 1)) {
      std::string tag = helptext.substr(at, helptext.find('>', at) - at + 1);
      for (char& c : tag) c = char(std::tolower(uint8_t(c)));
      if (tag.rfind("<link:", 0) == 0) continue;
      EXPECT_TRUE(tag == "<br>" || tag == "<b>" || tag == "</b>" || tag == "<i>" || tag == "</i>" ||
                  tag == "<hr>" || tag == "<li>" || tag == "</li>" || tag == "</l>" ||
                  tag == "<leftalign>" || tag == "<rightalign>" || tag == "<center>")
          << topic << ": " << tag;
    }
  }
  programfolder = keptfolder;
  EXPECT_GE(seen.size(), 12u) << "help, index and a topic for each menu";
}

}  // namespace
}  // namespace tobra
