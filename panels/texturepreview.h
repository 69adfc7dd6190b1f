// The "Texture preview" tool window: the active image tiled 3 x 3, to see
// whether it repeats without seams.
#pragma once
#include <cstdint>

namespace tobra {

extern int32_t TextureWindowId;

// Opens the window, or expands it when it is open but collapsed.
void open_texture_preview();
// Stores its rectangle for the next opening and closes it.
void CloseTexturePreview();

void TexturePreviewInit();

}  // namespace tobra
