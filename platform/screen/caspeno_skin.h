// Skin texture tiling: a texture cut into end pieces drawn once and a middle
// piece repeated, so it fits any size without scaling. Each piece is the
// whole texture put at a shifted position inside a pushed clip, so tiling
// never draws outside the caller's clip. key nokeycolor (12345): unkeyed.
#pragma once
#include <cstdint>

#include "platform/screen/caspeno_clip.h"

namespace tobra {

// 20-column ends and a repeated middle across x; in height the texture as
// it is (same height or under 6 rows) or 5-row ends and a repeated middle.
void TileSkinStrip(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const timagebuffer* texture,
                   uint32_t key);
// 4-column ends; in height a 4-row top and the bottom-aligned rest; unkeyed.
void TileSmallSkinStrip(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        const timagebuffer* texture);
// Ends of 25 and 90 columns (the title end widths for the skin's title
// textures), one texture high.
void TileCappedTexture(int32_t x1, int32_t y, int32_t x2, const timagebuffer* texture,
                       uint32_t key);
// 5-column (5-row) ends and a repeated middle.
void TileCappedRow(int32_t x1, int32_t y, int32_t x2, const timagebuffer* texture, uint32_t key);
void TileCappedColumn(int32_t x, int32_t y1, int32_t y2, const timagebuffer* texture, uint32_t key);
// The whole texture repeated, unkeyed.
void TileImageRow(int32_t x1, int32_t y, int32_t x2, const timagebuffer* texture);
void TileImageColumn(int32_t x, int32_t y1, int32_t y2, const timagebuffer* texture);

}  // namespace tobra
