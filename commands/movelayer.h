// movelayer: the move tool's layer drag and the arrow-key nudges, the
// Shift+click layer mark and the Layer menu's alignments. A drag that
// starts inside the selection first lifts the selected pixels into a
// floating layer and moves that; Ctrl keeps the pointer's column (vertical
// moves only), Alt its row (horizontal only), Alt+Ctrl moves a copy of the
// layer. A layer with a locked position does not move.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

// With dx = dy = 0 the drag from image point (x, y) while the left button
// is held; otherwise a nudge of the current layer by (dx, dy). One undo
// step either way (with the lift, when there was one).
void movelayer(int32_t image, int32_t x, int32_t y, int32_t dx, int32_t dy);
// The topmost layer whose content contains (x, y) has its mark inverted.
void ToggleLayerMarkAt(int32_t image, int32_t x, int32_t y);
// Aligns the current layer's content to the image: 1 centre, 2 horizontal
// centre, 3 vertical centre, 4 left, 5 right, 6 top, 7 bottom.
void layer_align(int32_t image, int32_t mode);

// The unit's messages; nil: the system box.
extern void (*movemessagehook)(const std::string& text);

// Registers "movelayer" (argument: the key's code, (dx + 2 dy) times 1 or
// 10, on the active image) and "layer_align" (argument: the mode), and
// gives the move tool's press to the drag (Shift+click marks).
void MoveLayerCommandsInit();

}  // namespace tobra
