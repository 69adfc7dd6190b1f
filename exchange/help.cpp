/*
 * Looks up topics in the program's help file and shows them as marked-up pages in an assistant
 * window. Opening a topic reads the file afresh, checks its directory, finds the topic's bytes and
 * passes them to ShowTopic, which opens the window or redraws it. Drawing parses the markup again
 * from the start, and in doing so rebuilds the link boxes and the scroll range that the mouse and
 * key handlers rely on. The shown text, topic, scroll position and history are globals shared by
 * all these steps. Going back is an ordinary topic opening with a flag set beforehand, which makes
 * ShowTopic pop the history instead of adding to it.
 */
#include "exchange/help.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/core/os_files.h"
#include "platform/core/os_startup.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_colors.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_shell.h"
#include "panels/panelwindows.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"

namespace tobra {

std::string helpfilepath;
std::string helptext;
bool helploaded = false;
std::string helptopic;
int32_t helpscroll = 0, helpscrollmax = 0;
std::vector<thlphistory> helphistory;
std::vector<thlplink> helplinks;
int32_t AssistantWindowId = 0;

namespace {

constexpr const char* r_help_nofile = "Cannot find help file, or the file is corrupt.";
constexpr const char* r_help_format = "Help file has not correct format.";
constexpr const char* r_help_version =
    "Cannot display help file due to unsupported format version.";
constexpr const char* r_help_directory = "File list index is corrupt or missing in file.";
constexpr const char* r_help_notopic = "Requested topic was not found in help file.";
constexpr const char* r_help_badtopic = "Requested topic was not found or not correct help file.";
constexpr const char* r_help_nocriteria = "Please enter your search criteria first.";
constexpr const char* r_help_nomatch = "No topics found matching your criteria.";
constexpr const char* r_help_title = "Assistant";

// Interface-font codes the markup turns into.
constexpr char codenormal = 6, codebold = 7, codeitalic = 8, codecolour = 3;
// Four bytes: the code and three colour components. It is built from a list because a plain C
// string would end at the first zero component.
const std::string linkcolourcode{codecolour, 0, 0, 63};
const std::string blackcode{codecolour, 0, 0, 0};
// A line with no place to break grows past the edge; beyond this many
// bytes it is drawn and a new one started, so measuring stays bounded.
constexpr size_t longestline = 1024;
constexpr int32_t maxhistory = 1000;
constexpr int32_t helpminwidth = 160;
constexpr int32_t helpwindowflags = wfclose | wfresizable | wfminimise;

tshortstring searchfield;
// Set by assistant_back and consumed by ShowTopic, which then restores the stored scroll position
// and pushes nothing.
bool goingback = false;
int32_t pageheight = 0;  // the text area's inner height as last drawn

// Also serves as the range check, so an id of 0, meaning no window, is not used as an index.
bool Open(int32_t window) {
  return window >= 1 && window <= maxwindows && windows[window].inuse != 0;
}

// Puts the value together low byte first, whatever the machine's byte order or the pointer's
// alignment: bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513.
int32_t ReadInt32(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return int32_t(v);
}

std::string UpperAZ(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

std::string LowerAZ(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string EntryName(const uint8_t* entry) {
  // The entry starts with the name's length; capping it limits how far a wrong length byte can
  // make this read.
  const size_t n = std::min<size_t>(entry[0], helpnamelength);
  return std::string(reinterpret_cast<const char*>(entry + 1), n);
}

// The header and directory checked against the bytes: the topic count, or
// a result other than helpfound.
int32_t CheckDirectory(const uint8_t* data, size_t size, int32_t& count) {
  count = 0;
  // Comes before the header is touched, as the reads below index straight into it.
  if (data == nullptr || size < size_t(helpheaderbytes)) return helpnofile;
  if (uint32_t(ReadInt32(data)) != helpmagic) return helpbadmagic;
  if (data[8] > 1) return helpbadversion;
  const int32_t n = ReadInt32(data + 20);
  // The product is taken in 64 bits, so a huge count cannot wrap round to a small number and pass
  // the test.
  if (n < 0 || int64_t(n) * helpentrybytes > int64_t(size) - helpheaderbytes)
    return helpbaddirectory;
  count = n;
  return helpfound;
}

// Walks the topics in directory order; visit(name, offset, length) for
// each whose text lies in the bytes. Stops at the first entry that does not.
template <typename Visit>
void WalkTopics(const uint8_t* data, size_t size, int32_t count, Visit visit) {
  // The topic texts follow the directory back to back, and a topic's place is the sum of the
  // lengths before it: after lengths 100 and 40, the third text starts 140 bytes past the
  // directory.
  int64_t at = helpheaderbytes + int64_t(count) * helpentrybytes;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* entry = data + helpheaderbytes + size_t(i) * helpentrybytes;
    const int32_t length = ReadInt32(entry + 12);
    // Compares with the bytes that are left instead of adding first, and stops because one wrong
    // length makes all later places wrong.
    if (length < 0 || length > int64_t(size) - at) return;
    if (!visit(EntryName(entry), size_t(at), size_t(length))) return;
    at += length;
  }
}

void Say(int32_t result) { message(HelpResultText(result)); }

// Tokens of a topic text: CR a space, LF nothing, a tag up to its ">"
// lower-cased, any other byte itself. Other control bytes are dropped: the
// font codes in a line are the markup's own.
std::string NextToken(std::string_view text, size_t& pos) {
  // Needs pos to be inside the text. A call moves pos on by at least one byte, so the callers'
  // loops end even when the result is empty.
  const char c = text[pos];
  if (c == '<') {
    const size_t end = text.find('>', pos);
    // A tag that is not closed takes the rest of the text as its token.
    const size_t stop = end == std::string_view::npos ? text.size() : end + 1;
    std::string tag = LowerAZ(text.substr(pos, stop - pos));
    pos = stop;
    return tag;
  }
  ++pos;
  // A tab counts as a space too. A CR LF pair gives one space, as the LF falls to the next test
  // and comes back as an empty token, which the callers pass over.
  if (c == 13 || c == 9) return " ";
  if (uint8_t(c) < 32 || c == 127) return {};
  return std::string(1, c);
}

// A link of the line being built: byte offsets into the line; end npos
// while it is open.
struct tpendinglink {
  size_t start = 0, end = std::string::npos;
  std::string target;
};

struct tlayout {
  int32_t x1, y1, x2, y2;  // the area
  // The pen in screen coordinates and the width a line may take; list items move x and shrink w by
  // the same amount, so the right edge stays.
  int32_t x, y, w;
  // 1 left, 2 right, 3 centred. It is read when a line is drawn, so an alignment tag affects the
  // whole line it stands in.
  int32_t align = 1;
  std::string line;
  std::vector<tpendinglink> links;
  uint32_t linkcolour = 0;
};

// Looking at the last link is enough, because a new link tag closes the one before it.
bool LinkOpen(const tlayout& s) {
  return !s.links.empty() && s.links.back().end == std::string::npos;
}

// The face in effect after the bytes (the markup's codes only).
char FaceAt(std::string_view line) {
  char face = codenormal;
  for (size_t i = 0; i < line.size(); ++i) {
    // Steps over the colour's three components, since one of them could have the value of a face
    // code.
    if (line[i] == codecolour) i += 3;
    else if (line[i] == codenormal || line[i] == codebold || line[i] == codeitalic) face = line[i];
  }
  return face;
}

void DottedUnderline(int32_t lx1, int32_t lx2, int32_t y, uint32_t colour) {
  for (int32_t x = lx1; x <= lx2; x += 2) putpixel(x, y + 10, colour);
}

// Draws the line at its alignment with its link boxes and starts the next
// one; a link still open goes on there. carry (with its own links) becomes
// the next line.
void DrawHelpLine(tlayout& s, std::string carry = {}, std::vector<tpendinglink> carried = {}) {
  std::string& line = s.line;
  const int32_t width = TextWidth(line);
  int32_t dx = s.x;
  // Right-aligned text ends six pixels inside the edge: with x2 = 200 and a width of 50, dx is 145
  // and the last column 194. Centred in 0 to 200, the same line starts at 100 - 25 = 75.
  if (s.align == 2) dx = s.x2 - 6 - width + 1;
  else if (s.align == 3) dx = s.x1 + (s.x2 - s.x1 + 1) / 2 - width / 2;
  // Lines scrolled out of view are not drawn but still go through the rest, since the page's full
  // height is needed for the scroll range.
  if (s.y <= s.y2 && s.y >= s.y1 - helplineheight && !line.empty())
    DrawText(dx, s.y, line, TextColor);
  bool goeson = false;
  std::string target;
  for (const tpendinglink& l : s.links) {
    // An open link's end is npos, so the minimum makes its box run to the end of this line.
    const size_t start = std::min(l.start, line.size()), end = std::min(l.end, line.size());
    const int32_t lx1 = dx + TextWidth(std::string_view(line).substr(0, start));
    const int32_t lx2 = dx + TextWidth(std::string_view(line).substr(0, end)) - 1;
    if (l.end == std::string::npos) goeson = true, target = l.target;
    if (lx2 < lx1) continue;
    DottedUnderline(lx1, lx2, s.y, s.linkcolour);
    // Stored relative to the area's top left corner, which is how FollowHelpLink and HelpCursor
    // compare their x and y. The box reaches from two rows above the line's top to eleven below
    // it.
    helplinks.push_back({lx1 - s.x1, s.y - 2 - s.y1, lx2 - s.x1, s.y + 11 - s.y1, l.target});
  }
  s.links = std::move(carried);
  line = std::move(carry);
  if (goeson) {
    s.links.insert(s.links.begin(), tpendinglink{0, std::string::npos, target});
    // After a wrap the carried text may already begin with the link colour; without this test it
    // would be put in twice. After a plain break it is missing and is added here.
    if (line.compare(0, linkcolourcode.size(), linkcolourcode) != 0) {
      line.insert(0, linkcolourcode);
      // Starts at 1 because link 0 is the one just inserted, which begins at byte 0 and covers the
      // added code.
      for (size_t i = 1; i < s.links.size(); ++i) {
        s.links[i].start += linkcolourcode.size();
        if (s.links[i].end != std::string::npos) s.links[i].end += linkcolourcode.size();
      }
    }
  }
}

// Breaks the line after its last space (not a leading one): the part
// before is drawn, the rest goes on with the face and link it was in.
bool WrapHelpLine(tlayout& s) {
  const size_t space = s.line.rfind(' ');
  // Breaking at a leading space would leave an empty first part. False tells AppendText that
  // wrapping can get no further.
  if (space == std::string::npos || space == 0) return false;
  std::string head = s.line.substr(0, space), rest = s.line.substr(space + 1);
  const char face = FaceAt(head);
  std::string prefix;
  if (face != codenormal) prefix = std::string(1, face);
  std::vector<tpendinglink> keep, carried;
  for (tpendinglink l : s.links) {
    if (l.start > space) {
      // Rebases the offsets to the next line. With the break at byte 7 and a one-byte bold code in
      // front, a link starting at byte 12 moves to 12 - 7 - 1 + 1 = 5.
      l.start = l.start - space - 1 + prefix.size();
      if (l.end != std::string::npos) l.end = l.end - space - 1 + prefix.size();
      carried.push_back(l);
      continue;
    }
    if (l.end != std::string::npos && l.end > space) {
      // Closed after the break: the rest of it on the next line.
      carried.push_back({0, l.end - space - 1 + prefix.size(), l.target});
      // The link is split in two with the same target: one over bytes 2 to 12 with a break at 7
      // keeps 2 to 7 here and, without a prefix, 0 to 4 on the next line.
      l.end = space;
    }
    keep.push_back(l);
  }
  // A link running on over the break: the next line starts in its colour.
  bool inlink = false;
  for (const tpendinglink& l : keep)
    if (l.end == std::string::npos) inlink = true;
  for (const tpendinglink& l : carried)
    if (l.start == 0 && l.end != std::string::npos) inlink = true;
  if (inlink) {
    prefix = linkcolourcode + prefix;
    for (tpendinglink& l : carried) {
      // A link at byte 0 keeps its start, so that it takes in the colour code; the others move by
      // the code's four bytes.
      if (l.start != 0) l.start += linkcolourcode.size();
      if (l.end != std::string::npos) l.end += linkcolourcode.size();
    }
  }
  s.line = head;
  s.links = keep;
  DrawHelpLine(s, prefix + rest, carried);
  s.y += helplineheight;
  return true;
}

// Ends the line: drawn, and the pen on the next one.
void BreakLine(tlayout& s) {
  DrawHelpLine(s);
  s.y += helplineheight;
}

bool LineHasText(const std::string& line) {
  for (char c : line)
    if (uint8_t(c) >= 32) return true;
  return false;
}

void AppendText(tlayout& s, const std::string& token) {
  // Spaces never lead a line nor follow each other, so the link boxes
  // measured while building stay where the text is drawn.
  if (token == " " && (!LineHasText(s.line) || s.line.back() == ' ')) return;
  s.line += token;
  // A trailing space does not trigger a wrap; the next visible character does, and the line then
  // breaks at that space.
  if (token == " ") return;
  // Repeats because the part carried over can itself still be too wide.
  while (TextWidth(s.line) > s.w && WrapHelpLine(s)) {}
  if (s.line.size() > longestline) BreakLine(s);
}

bool ShowTopic(const std::string& topic, std::string text, bool pushhistory) {
  helptext = std::move(text);
  helploaded = true;
  helplinks.clear();
  // The text is already in place, because opening the window draws it. The topic's name is set
  // afterwards, since assistant_open clears it.
  if (!Open(AssistantWindowId)) {
    assistant_open();
    helptopic = topic;
    return true;
  }
  if (goingback) {
    if (!helphistory.empty()) {
      helpscroll = helphistory.back().scroll;
      helphistory.pop_back();
    }
    goingback = false;
  } else {
    // An empty topic name means a fresh window or a page of search results, neither of which can
    // be looked up again, so it is not recorded.
    if (pushhistory && !helptopic.empty()) {
      // A full history loses its oldest entry.
      if (int32_t(helphistory.size()) >= maxhistory) helphistory.erase(helphistory.begin());
      helphistory.push_back({helptopic, helpscroll});
    }
    helpscroll = 0;
  }
  helptopic = topic;
  DrawWindow(AssistantWindowId);
  return true;
}

void BackState(int32_t& flags) { flags = helphistory.empty() ? controldisabled : 0; }

// Uses the same boxes and inclusive edges as FollowHelpLink, so the pointing cursor shows where a
// click finds a link.
int32_t HelpCursor(int32_t x, int32_t y, int32_t, int32_t, int32_t, int32_t) {
  if (helplinks.empty()) return 0;
  for (const thlplink& l : helplinks)
    if (x >= l.x1 && x <= l.x2 && y >= l.y1 && y <= l.y2) return cursorpoint;
  return helploaded ? cursorarrow : 0;
}

// Changes the position without redrawing; the caller does that. The inner maximum keeps the upper
// bound from falling below 0, which clamp requires.
void ScrollBy(int32_t dy) {
  helpscroll = std::clamp(helpscroll + dy, 0, std::max(0, helpscrollmax));
}

const tcommand helpcommands[] = {
    {"assistant_openpage help", [](int32_t) { assistant_openpage("help"); }, nullptr},
    {"assistant_openpage index", [](int32_t) { assistant_openpage("index"); }, nullptr},
    {"assistant_open", [](int32_t) { assistant_open(); }, nullptr},
};

}  // namespace

const char* HelpResultText(int32_t result) {
  switch (result) {
    case helpnofile: return r_help_nofile;
    case helpbadmagic: return r_help_format;
    case helpbadversion: return r_help_version;
    case helpbaddirectory: return r_help_directory;
    case helpnotopic: return r_help_notopic;
    case helpbadtopic: return r_help_badtopic;
    default: return "";
  }
}

int32_t FindHelpTopic(const uint8_t* data, size_t size, std::string_view name, size_t& offset,
                      size_t& length) {
  offset = length = 0;
  int32_t count = 0;
  const int32_t checked = CheckDirectory(data, size, count);
  // The offset and length stay 0 on any result other than helpfound.
  if (checked != helpfound) return checked;
  const std::string wanted = UpperAZ(name.substr(0, 255));
  int64_t at = helpheaderbytes + int64_t(count) * helpentrybytes;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* entry = data + helpheaderbytes + size_t(i) * helpentrybytes;
    const int32_t n = ReadInt32(entry + 12);
    const bool match = UpperAZ(EntryName(entry)) == wanted;
    // The first entry of the name is the topic: its own place and size.
    if (n < 0 || n > int64_t(size) - at || (match && n > helptopiclimit)) return helpbadtopic;
    if (match) {
      offset = size_t(at);
      length = size_t(n);
      return helpfound;
    }
    at += n;
  }
  return helpnotopic;
}

std::vector<std::string> SearchHelpTopics(const uint8_t* data, size_t size, std::string_view text) {
  std::vector<std::string> found;
  int32_t count = 0;
  if (CheckDirectory(data, size, count) != helpfound || text.empty()) return found;
  const std::string wanted = LowerAZ(text);
  std::set<std::string> seen;
  WalkTopics(data, size, count, [&](const std::string& name, size_t at, size_t n) {
    // A repeated name is passed over because FindHelpTopic would open its first entry anyway;
    // returning true goes on with the walk.
    if (!seen.insert(UpperAZ(name)).second) return true;
    std::string plain;
    std::string_view topic(reinterpret_cast<const char*>(data + at),
                           std::min<size_t>(n, helptopiclimit));
    for (size_t pos = 0; pos < topic.size();) {
      std::string token = NextToken(topic, pos);
      // Text arrives as single bytes while tags such as bold are longer and drop out, so a word
      // with bold letters inside it is still found.
      if (token.size() == 1) plain += token;
    }
    if (LowerAZ(name).find(wanted) != std::string::npos ||
        LowerAZ(plain).find(wanted) != std::string::npos)
      found.push_back(name);
    return int32_t(found.size()) < helpsearchlimit;
  });
  return found;
}

bool ReadHelpFile(std::vector<uint8_t>& bytes) {
  bytes.clear();
  const std::string path = helpfilepath.empty() ? programfolder + "/tobra.hlp" : helpfilepath;
  std::FILE* f = OpenRegularFile(path);
  if (f == nullptr) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && size <= helpfilelimit && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(size_t(size));
    // An empty file counts as read; CheckDirectory then reports it as too short.
    ok = size == 0 || std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  std::fclose(f);
  // A failed read leaves no partial data behind for the caller.
  if (!ok) bytes.clear();
  return ok;
}

void assistant_openpage(std::string_view topic) {
  topic = topic.substr(0, 255);
  std::vector<uint8_t> file;
  if (!ReadHelpFile(file)) return Say(helpnofile);
  size_t offset = 0, length = 0;
  const int32_t found = FindHelpTopic(file.data(), file.size(), topic, offset, length);
  if (found != helpfound) {
    // The failed topic stays on the history, but the next one opened must add to it rather than
    // pop it.
    goingback = false;
    return Say(found);
  }
  ShowTopic(std::string(topic),
            std::string(reinterpret_cast<const char*>(file.data() + offset), length), true);
}

void assistant_open() {
  if (Open(AssistantWindowId)) {
    if (windows[AssistantWindowId].minimised) RestoreWindow(AssistantWindowId);
    else ActivateWindow(AssistantWindowId);
    return;
  }
  const twindowmemory& m = windowmemory[wmAssistantWindow];
  int32_t x1, y1, x2, y2;
  // A remembered corner of 0, 0 counts as none, and the default place is used.
  if (m.x1 != 0 || m.y1 != 0) {
    PanelRect(wmAssistantWindow, 140, 190, false, x1, y1, x2, y2);
  } else {
    // A small window at the lower right.
    const int32_t w = workarea.x2 + 1, h = workarea.y2 + 1 + 19;  // the desktop's size
    // The window's outer rectangle; OpenWindow takes it without the frame.
    // It is no narrower than its least width.
    x1 = w - 9 - helpminwidth + Window_SizeLeft, y1 = h - 215 + Window_SizeTop;
    // On an 800 by 600 desktop the outer rectangle runs from 631, 385 to 790, 575, which is 160
    // wide; the frame is then taken off its sides.
    x2 = w - 10 - Window_SizeRight, y2 = h - 25 - Window_SizeBottom;
    ClampRectToDesktop(x1, y1, x2, y2);
  }
  // Clears the state left from an earlier window but not the help text, which ShowTopic may have
  // just set for the first drawing.
  helphistory.clear();
  goingback = false;
  helptopic.clear();
  helpscroll = helpscrollmax = 0;
  SetShortString(searchfield, "");
  AssistantWindowId = OpenWindow(x1, y1, x2, y2, r_help_title, helpwindowflags);
  if (AssistantWindowId == 0) return;
  Remember(wmAssistantWindow, AssistantWindowId, false);
  twinrecord& w = windows[AssistantWindowId];
  w.minwidth = helpminwidth;
  w.workspace = 0;
  w.closeproc = CloseAssistant;
  w.keyproc = AssistantKey;
  const int32_t s = ScrollBarKnobWidth() + 1;
  BeginControls();
  // The drawing, click and cursor areas must share one rectangle, because the link boxes are
  // measured from its corner.
  AddDrawArea(0, 1, -s - 2, -29, RenderHelpMarkup);
  AddClickArea(0, 1, -s - 2, -29, FollowHelpLink);
  AddCursorProcArea(0, 1, -s - 2, -29, HelpCursor, cursorarearelative);
  AddScrollBar(-s, 1, -1, -29, &helpscroll, 0, &helpscrollmax);
  AddSeparator(0, -1, -26);
  AddStateButton(2, -21, 57, -4, "B~ack", assistant_back, BackState);
  AddEditField(60, -21, -57, -4, &searchfield, editshortstring);
  AddProcButton(-54, -21, -4, -4, "S~earch", assistant_search, buttonbold);
  EndControls(AssistantWindowId);
  windows[AssistantWindowId].focusbutton = 2;
  // Keys are registered one by one, so a key added here also needs its case in AssistantKey.
  for (int32_t key : {273, 274, 278, 279, 280, 281, 8, int32_t('b'), int32_t('s')})
    AddWindowKey(AssistantWindowId, key);
  DrawWindow(AssistantWindowId);
}

void CloseAssistant() {
  // The remembered rectangle is the one it opens with again.
  Forget(wmAssistantWindow, AssistantWindowId);
  helptext.clear();
  // Clearing alone would normally keep the buffer, so this asks for the page's memory to be given
  // back.
  helptext.shrink_to_fit();
  helploaded = false;
  helplinks.clear();
  helphistory.clear();
  helptopic.clear();
  goingback = false;
}

void RenderHelpMarkup(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawEditFrame(x1, y1, x2, y2);
  // The boxes depend on the scroll position and the width, so they are collected anew in each
  // drawing; a click is judged by the last one.
  helplinks.clear();
  if (!helploaded) return;
  PushClip(x1 + 2, y1 + 2, x2 - 2, y2 - 2);
  // Lines are measured and drawn in the normal face, whatever the
  // window's controls were drawn in.
  const int32_t keptfont = currentfont;
  currentfont = 0;
  // The pen starts above the area by the scroll position: scrolled by 30, the first line begins 24
  // pixels above y1.
  tlayout s{x1, y1, x2, y2, x1 + 6, y1 + 6 - helpscroll, 0};
  s.w = x2 - 6 - s.x;
  pageheight = (y2 - y1 + 1) - 12;
  s.linkcolour = rgbtocolor(0, 0, 63);
  const std::string_view text = helptext;
  for (size_t pos = 0; pos < text.size();) {
    const std::string token = NextToken(text, pos);
    if (token.empty()) continue;
    if (token == "<br>") {
      BreakLine(s);
    } else if (token == "<b>") {
      s.line += codebold;
    } else if (token == "</b>" || token == "</i>") {
      // Both closing tags return to the normal face, so closing one inside the other ends both.
      s.line += codenormal;
    } else if (token == "<i>") {
      s.line += codeitalic;
    } else if (token == "<hr>") {
      if (LineHasText(s.line)) BreakLine(s);
      DrawLine(x1 + 5, s.y + 1, x2 - 5, s.y + 1, TextColor);
      s.y += 6;
    } else if (token == "<li>") {
      DrawLine(s.x + 2, s.y + 6, s.x + 4, s.y + 6, TextColor);
      s.x += 9, s.w -= 9;
    } else if (token == "</li>") {
      BreakLine(s);
      s.x -= 9, s.w += 9;
    } else if (token.rfind("<link:", 0) == 0) {
      if (LinkOpen(s)) s.links.back().end = s.line.size();
      // The target as written: topic names are compared without case,
      // addresses keep theirs.
      const size_t start = size_t(pos - token.size());
      // The six bytes skipped are the tag's opening up to and including the colon. The closing
      // bracket is dropped if there is one, as a tag cut off by the text's end has none.
      std::string target(text.substr(start + 6, token.size() - 6));
      if (!target.empty() && target.back() == '>') target.pop_back();
      // Recorded before the colour code is added, so the link's byte range includes that code.
      s.links.push_back({s.line.size(), std::string::npos, target});
      s.line += linkcolourcode;
    } else if (token == "</l>") {
      if (LinkOpen(s)) {
        s.links.back().end = s.line.size();
        s.line += blackcode;
      }
    } else if (token == "<leftalign>") {
      s.align = 1;
    } else if (token == "<rightalign>") {
      s.align = 2;
    } else if (token == "<center>") {
      s.align = 3;
    } else {
      // Whatever no branch above takes comes here, so an unknown tag appears on the page as
      // lower-case text.
      AppendText(s, token);
    }
  }
  if (LineHasText(s.line)) BreakLine(s);
  // The content's height less the visible height. Taking off the pen's starting place cancels the
  // scroll: 500 pixels of content in an area 212 high, of which 200 show, give 300 at any
  // position.
  helpscrollmax = std::max(0, (s.y - (y1 + 6 - helpscroll)) - ((y2 - y1 + 1) - 12));
  currentfont = keptfont;
  PopClip();
}

void FollowHelpLink(int32_t x, int32_t y) {
  const thlplink* hit = nullptr;
  // Goes through all the boxes, so where two overlap the later one wins.
  for (const thlplink& l : helplinks)
    if (x >= l.x1 && x <= l.x2 && y >= l.y1 && y <= l.y2) hit = &l;
  if (hit == nullptr) return;
  // Copied because opening a page clears helplinks, which hit points into.
  const std::string target = hit->target;
  const std::string lower = LowerAZ(target);
  for (const char* scheme : {"http://", "https://", "ftp://", "mailto:"})
    if (lower.rfind(scheme, 0) == 0) {
      ExecuteFile(target, "", executeopen);
      return;
    }
  // A target with a colon in it is ignored here, even if a topic had that name.
  if (lower.find(':') != std::string::npos) return;  // no other scheme is opened
  assistant_openpage(target);
}

void assistant_back() {
  if (helphistory.empty()) return;
  goingback = true;
  // A copy, since ShowTopic pops this entry while the topic is still in use. The entry stays until
  // then because its scroll position is needed.
  const std::string topic = helphistory.back().topic;
  assistant_openpage(topic);
}

void SetHelpSearchText(std::string_view text) { SetShortString(searchfield, text); }

void assistant_search() {
  const std::string wanted = ShortString(searchfield);
  if (wanted.empty()) return message(r_help_nocriteria);
  SetMouseCursor(cursorwait);
  std::vector<uint8_t> file;
  std::vector<std::string> found;
  if (ReadHelpFile(file)) found = SearchHelpTopics(file.data(), file.size(), wanted);
  SetMouseCursor(cursorarrow);
  if (found.empty()) return message(r_help_nomatch);
  // The matches as a page of links; it is no topic of the file, so Back
  // returns past it.
  std::string page = "<b>Search results</b><br><hr>";
  for (const std::string& name : found) page += "<li><link:" + name + ">" + name + "</l></li>";
  // Passing the current topic records it on the history with its scroll position. Clearing the
  // name afterwards keeps the results page off the history: from topic A, a search and a click to
  // B, Back leads to A.
  ShowTopic(helptopic, page, true);
  helptopic.clear();
}

void AssistantKey(int32_t, int32_t key) {
  switch (key) {
    case 273:
    case -1: ScrollBy(-helplineheight); break;
    case 274:
    case -2: ScrollBy(helplineheight); break;
    case 278: helpscroll = 0; break;
    case 279: helpscroll = std::max(0, helpscrollmax); break;
    // Moves a page less one line, so a line stays in view for the reader, and at least one line
    // when the window is very low.
    case 280: ScrollBy(-std::max(helplineheight, pageheight - helplineheight)); break;
    case 281: ScrollBy(std::max(helplineheight, pageheight - helplineheight)); break;
    // The buttons' hot letters (and Backspace for Back) press them.
    case 8:
    // These return at once because the redraw below belongs to the scrolling keys; ShowTopic
    // redraws when the page changes.
    case 'b': return assistant_back();
    case 's': return assistant_search();
    default: return;
  }
  if (Open(AssistantWindowId)) DrawWindow(AssistantWindowId);
}

void HelpUnitInit() { RegisterCommands(helpcommands); }

}  // namespace tobra
