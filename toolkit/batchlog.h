// The batch log: a modal window in which a batch run reports its progress
// line by line (the newest at the bottom); its OK button stays disabled
// until the run says it has finished.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tobra {

inline constexpr int32_t batchlogmaxlines = 512;

extern int32_t batchlogwindow;               // 0 closed
extern std::vector<std::string> batchlines;  // oldest first, at most 512
extern int32_t batchscrollpos, batchscrollmax;
extern int32_t batchfinished;

void OpenBatchLog(int32_t width, std::string_view title, std::string_view text);
void BatchLogAdd(std::string_view line);
void BatchLogSetLine(std::string_view line);
void batch_done();
void CloseBatchLog();

}  // namespace tobra
