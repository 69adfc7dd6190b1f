// The HTML view of a document window in web mode: the image's HTML block as
// numbered, coloured lines in a scrolled text area, and the modal line
// editor a click starts (one undo step "Edit HTML"; only lines of kind 1
// can be changed).
#pragma once
#include <cstdint>

#include "image/image.h"

namespace tobra {

// 1 while the editor runs (it also shows the editor's OK and Cancel);
// the result is 0 while running, 1 OK, 2 Cancel.
extern int32_t htmlediting;
extern int32_t htmleditresult;

void BuildHtmlView(int32_t image);
void DrawHtmlView(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void clickedimage_html(int32_t x, int32_t y);

// The block of an image, created empty when it has none.
thtml& ImageHtml(int32_t image);
// Lines of the block (1-based); inserting and removing grow and shrink the
// line array by one.
void HtmlInsertLine(thtml& html, int32_t at, const char* text, int32_t length, int32_t kind);
void HtmlRemoveLine(thtml& html, int32_t line);

// One key of the editor applied to the block at the caret (SDL key symbol
// and character byte); true when a line changed.
bool HtmlEditKey(thtml& html, int32_t& line, int32_t& column, int32_t symbol, uint8_t character,
                 bool& done);

}  // namespace tobra
