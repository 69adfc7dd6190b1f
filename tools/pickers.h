// The brush, pattern and gradient pickers: pop-up windows under the tool
// options bar, opened from its boxes and from the Window menu.
#pragma once

namespace tobra {

void clicked_activebrush();
void CloseBrushPicker();
void clicked_activepattern();
void ShowActiveGradientWindow();

}  // namespace tobra
