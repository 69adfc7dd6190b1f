// Skins: the toolkit's look (colours, frames, buttons, marks, menus) read
// from a folder of the Skins folder holding skin.ini and the BMP files it
// names. init_skins lists the installed skins, LoadSkin reads the active
// one into the interface style values the drawing code reads, LoadBMP
// reads one skin bitmap.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/skin_keys.h"
#include "platform/screen/caspeno_clip.h"

namespace tobra {

// The shipped skin: a damaged or missing skin falls back to it.
inline constexpr const char* defaultskin = "Fresh";
inline constexpr int32_t maxskins = 96;

// The installed skins, sorted by name (at most maxskins).
extern std::vector<std::string> SkinList;

// What the last LoadBMP read: the device colour of its first stored pixel
// (the bottom-left one), its width and height.
extern uint32_t bmpcornercolor;
extern int32_t bmplastwidth, bmplastheight;

// Lists the sub-folders of Skins that hold a readable skin.ini.
void init_skins();
// Loads the skin ActiveSkin names. A skin whose skin.ini cannot be read, or
// that names a bitmap it cannot supply, is not taken: the shipped skin is
// loaded in its place with a warning; when even that cannot be read, the
// start-up ends (fatal) and later the current look stays, with a message.
void LoadSkin();
// Reads the skin of that name from the Skins folder and takes it; false,
// with the reason and nothing changed, when its skin.ini cannot be read or
// one of the bitmaps it names is unsafe or cannot be read. No redraw.
bool ReadSkin(const std::string& name, std::string& reason);
// Switches to another installed skin at run time: ActiveSkin becomes the
// name, the skin is loaded and the desktop redrawn.
void SwitchSkin(const std::string& name);
// One bitmap: an uncompressed 8-bit (palette) or 24-bit BMP file, every
// size checked against the file; nil when it cannot be read.
timagebuffer* LoadBMP(const std::string& path);
// The same from bytes already in memory (the reader behind LoadBMP).
timagebuffer* DecodeBMP(const uint8_t* data, size_t size);
// The skin colour variant of ActiveSkinColor applied to one colour.
void TintSkinColor(int32_t& red, int32_t& green, int32_t& blue);
// Whether a bitmap name of skin.ini stays inside the skin's folder: a plain
// file name, no "/", "\", "..", leading "." or control characters.
bool SkinFileNameSafe(const std::string& name);

}  // namespace tobra
