// The "Tip of the day..." window: one usage tip of a fixed table with
// Previous, Next and Close and the "Show on startup" check box; the
// start-up opens it when that box is on, Help > Tip of day... on demand.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tobra {

inline constexpr int32_t tipcount = 47;
inline constexpr int32_t maxtiplines = 32;
// 1-based; entry 0 unused.
extern const char* const TipTable[tipcount + 1];
extern int32_t TipWindowId;  // 0 while closed
// The current tip's lines as the window shows them.
extern std::vector<std::string> tiplines;

// Lines of at most 245 pixels, broken at the last blank (a word wider than
// a line is broken inside), at most 32 lines.
void WrapTip(std::string_view tip, std::vector<std::string>& lines);
// The client height for that many lines: 130 up to 3, 15 more per line.
int32_t TipClientHeight(int32_t lines);
// Opens the window on ActiveTip (1 when out of range); brings an open one
// forward.
void ShowTipOfTheDay();
void PreviousTip();
void NextTip();
void CloseTipWindow();
void TipsInit();

}  // namespace tobra
