// Image search: finds image files below a start folder by part of the name,
// file date, size and readable format, depth first on the GUI thread (Esc
// stops it), and lists them in the "Search results..." window, from which
// a result opens as a document.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/controls.h"

namespace tobra {

struct tresult {
  std::string name;
  std::string folder;  // without a trailing "/" (the root stays "/")
  int64_t size = 0;
  uint32_t date = 0;  // packed date-time of the listing
};
// In the order found, at most searchresultlimit.
extern std::vector<tresult> tresultlist;
inline constexpr int32_t searchresultlimit = 5000;

// Settings kept while the program runs.
extern tshortstring searchtext, searchfolder;
extern int32_t searchmode;  // 1 short, 2 extended
extern int32_t searchcheckdate, searchchecksize, searchsupported;
// Month, day, year.
extern int32_t searchnewer[3], searcholder[3];
extern int32_t searchminsize, searchmaxsize;
// Results state.
extern int32_t resultcount, resultselected, searching;
extern std::string searchingfolder;
extern int32_t searchwindow;  // the dialog or the results window, 0 none

void search_images();
void search_images_apply();
void search_images_run(const std::string& folder);
// Whether a file passes every enabled test.
bool SearchMatches(const std::string& name, int64_t size, uint32_t date);
// The results window's Open button: the selected result as a document.
void OpenSearchResult();
void FreeSearchResults();
// Unit start-up: the start folder is the program folder.
void SearchInit();

}  // namespace tobra
