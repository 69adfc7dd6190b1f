// The help: the topics of tobra.hlp (a directory of named topics, then their
// texts) and the Assistant window, which shows one topic at a time with its
// small markup (bold, italic, rules, list items, alignment, links), follows
// links to other topics or hands web, FTP and mail addresses to the desktop,
// keeps a history for Back and searches the topics.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tobra {

inline constexpr uint32_t helpmagic = 0x77122074;
inline constexpr int32_t helpheaderbytes = 24;  // the 20-byte header and the topic count
inline constexpr int32_t helpentrybytes = 16;   // name string[11], size int32
inline constexpr int32_t helpnamelength = 11;
// No topic is larger than this (a topic is a page of text); the file as a
// whole is read only up to helpfilelimit.
inline constexpr int32_t helptopiclimit = 256 * 1024;
inline constexpr int64_t helpfilelimit = 64 * 1024 * 1024;
inline constexpr int32_t helplineheight = 14;
// Search lists at most this many topics.
inline constexpr int32_t helpsearchlimit = 500;

// The outcome of looking a topic up, each with its message.
enum thelpresult : int32_t {
  helpfound = 0,
  helpnofile,      // "Cannot find help file, or the file is corrupt."
  helpbadmagic,    // "Help file has not correct format."
  helpbadversion,  // "Cannot display help file due to unsupported format version."
  helpbaddirectory,
  helpnotopic,
  helpbadtopic
};
const char* HelpResultText(int32_t result);

// Looks the topic up in the bytes of a help file (names compared
// case-insensitively for A..Z): the text's place in the bytes, or why not.
int32_t FindHelpTopic(const uint8_t* data, size_t size, std::string_view name, size_t& offset,
                      size_t& length);
// The names of the topics whose name or text (without its tags) holds the
// text, any letter case, in directory order, each once.
std::vector<std::string> SearchHelpTopics(const uint8_t* data, size_t size, std::string_view text);
// Reads the help file (helpfilepath, else the program folder's tobra.hlp);
// false when it cannot be read or is larger than helpfilelimit.
bool ReadHelpFile(std::vector<uint8_t>& bytes);

struct thlphistory {
  std::string topic;
  int32_t scroll = 0;
};
// A link box of the topic as last drawn, relative to the text area.
struct thlplink {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::string target;
};

extern std::string helpfilepath;  // "" for the program folder's tobra.hlp
extern std::string helptext;      // the shown topic's text
extern bool helploaded;
extern std::string helptopic;  // the shown topic's name, "" for none
extern int32_t helpscroll, helpscrollmax;
extern std::vector<thlphistory> helphistory;
extern std::vector<thlplink> helplinks;
extern int32_t AssistantWindowId;

// Loads the topic and shows it, opening the window when needed.
void assistant_openpage(std::string_view topic);
// Opens the window, or brings it back when it is open.
void assistant_open();
void CloseAssistant();
// The text area's paint and click procedures (the click relative to it).
void RenderHelpMarkup(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void FollowHelpLink(int32_t x, int32_t y);
void assistant_search();
void assistant_back();
void AssistantKey(int32_t window, int32_t key);
// Sets the search text the Search button reads.
void SetHelpSearchText(std::string_view text);

void HelpUnitInit();

}  // namespace tobra
