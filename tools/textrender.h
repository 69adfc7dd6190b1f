// Text layout and rendering: line widths and heights after a change
// (TextFormatting), and laying every character out from the area's top-left
// corner, wrapped at the blank before a word that would pass its right edge
// (inside a word only when the word alone is wider than the area), the
// area's bottom grown to the last line, drawing the glyphs of a range into
// the text layer in the image's pixel layout (TextRender).
#pragma once
#include <cstdint>

namespace tobra {

void TextFormatting(int32_t image, int32_t layer);
// first = 1 and last = count redraws the whole text after clearing the
// area; first = 1 and last = 0 only recomputes the cursor position.
void TextRender(int32_t image, int32_t layer, int32_t first, int32_t last);
// Re-renders a layer's stored text from scratch (after an undo or a load):
// opens its faces, a glyph cache, measures and draws every character, and
// closes them again; false for a record that may not be edited.
bool RerenderTextLayer(int32_t image, int32_t layer);

// The text cursor moved (its place is in OpenText): the editing mode turns
// it into screen coordinates. Nil: nobody.
extern void (*updatecursorscreenposhook)(int32_t image);

}  // namespace tobra
