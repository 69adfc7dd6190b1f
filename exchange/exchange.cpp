#include "exchange/exchange.h"

#include "exchange/clipboard_system.h"
#include "exchange/clipboard_window.h"
#include "exchange/clipboards.h"
#include "exchange/webexport.h"

namespace tobra {

void ExchangeUnitInit() {
  ClipboardsUnitInit();
  ClipboardSystemInit();
  ClipboardWindowInit();
  WebExportInit();
}

bool ExchangeCondition(std::string_view name, bool& answer) {
  if (name == "WebDocument") {
    answer = WebDocument();
    return true;
  }
  if (name != "InternalClipboard") return false;
  answer = CurrentClipboard() != nullptr;
  return true;
}

}  // namespace tobra
