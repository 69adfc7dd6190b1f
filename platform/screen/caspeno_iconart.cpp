// The built-in interface images, drawn as character maps and packed into
// the interface image format (12-byte header, one colour-cube index per
// pixel) when first asked for. Each channel level 0..3 is 63, 127, 191, 255;
// index 4 (63, 127, 63) is the key colour of every image.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/screen/caspeno_icons.h"

namespace tobra {
namespace {

// Packs three levels of 0 to 3 into one index, two bits each with red lowest: Cube(1, 2, 3) is 1 +
// 8 + 48 = 57. ConvertInterfaceImage takes the index apart in the same order, so the two must
// change together. Nothing is masked here; a level above 3 would spill into the next channel.
constexpr uint8_t Cube(int r, int g, int b) { return static_cast<uint8_t>(r | g << 2 | b << 4); }

// Turns one map character into its colour index. None of the listed inks comes out as 4, so a
// drawn pixel cannot be mistaken for the key; a new ink has to keep clear of that value too.
uint8_t Ink(char c) {
  switch (c) {
    case '#': return Cube(0, 0, 0);  // dark grey 63
    case 'd': return Cube(1, 1, 1);  // grey 127
    case 'g': return Cube(2, 2, 2);  // grey 191
    case 'w': return Cube(3, 3, 3);  // white
    case 'b': return Cube(0, 0, 2);  // dark blue
    case 'B': return Cube(1, 2, 3);  // light blue
    case 'r': return Cube(3, 0, 0);  // red
    case 'y': return Cube(3, 3, 0);  // yellow
    case 'o': return Cube(3, 2, 0);  // orange
    // Level 2 gives index 8. One level less would give 4, the key, and everything drawn with this
    // ink would turn into holes.
    case 'n': return Cube(0, 2, 0);  // green
    case 'c': return Cube(1, 3, 3);  // cyan
    // Takes the dot of the maps and also every character without a case of its own, so a mistyped
    // letter shows up as a hole in the picture, not as an error.
    default: return 4;               // key
  }
}

// One picture as text, a string per pixel row from the top. The views point at string literals,
// which live as long as the program, so nothing here is owned or freed.
struct Art {
  // Twelve is the height of the tallest pictures. A smaller picture names fewer rows and the rest
  // stay empty views, which is how Pack finds the height; a picture of 13 rows would not compile.
  std::array<std::string_view, 12> rows;
};

// Sizes: radio marks 10 x 10, check boxes 11 x 11, title icons 12 x 12,
// arrows 7 x 7, small arrows 5 x 5, the busy hourglass 9 x 12, the other
// symbols 9 x 9.
const Art kArt[interfaceimagecount] = {
    // radio off, radio on
    {{"...dddd...", ".dd####dd.", ".d#wwwwgw.", "d#wwwwwwgw", "d#wwwwwwgw", "d#wwwwwwgw",
      "d#wwwwwwgw", ".d#wwwwgw.", ".ggwwwwgg.", "...wwww..."}},
    {{"...dddd...", ".dd####dd.", ".d#wwwwgw.", "d#ww##wwgw", "d#w####wgw", "d#w####wgw",
      "d#ww##wwgw", ".d#wwwwgw.", ".ggwwwwgg.", "...wwww..."}},
    // check off, check on, check greyed
    {{"ddddddddddw", "d#########w", "d#wwwwwwwgw", "d#wwwwwwwgw", "d#wwwwwwwgw", "d#wwwwwwwgw",
      "d#wwwwwwwgw", "d#wwwwwwwgw", "d#wwwwwwwgw", "dgggggggggw", "wwwwwwwwwww"}},
    {{"ddddddddddw", "d#########w", "d#wwwwwww#w", "d#wwwwww##w", "d##wwww###w", "d###ww###gw",
      "d#w#####wgw", "d#ww###wwgw", "d#www#wwwgw", "dgggggggggw", "wwwwwwwwwww"}},
    {{"ddddddddddw", "d#########w", "d#ggggggg#w", "d#gggggg##w", "d##gggg###w", "d###gg###gw",
      "d#g#####ggw", "d#gg###gggw", "d#ggg#ggggw", "dgggggggggw", "wwwwwwwwwww"}},
    // picture icon, film-strip icon
    {{"############", "#BBBBBBBBBB#", "#BBBBBBBywB#", "#BBBBBBByyB#", "#BBBBBBBBBB#",
      "#BBBnBBBBBB#", "#BBnnnBBBBB#", "#BnnnnnBnBB#", "#nnnnnnnnnB#", "#nnnnnnnnnn#",
      "#nnnnnnnnnn#", "############"}},
    {{"############", "#w#w#w#w#w##", "############", "#dddd##dddd#", "#dBBd##dBBd#",
      "#dBBd##dBBd#", "#dBBd##dBBd#", "#dddd##dddd#", "############", "#w#w#w#w#w##",
      "############", "............"}},
    // arrows up, down, left, right (7 x 7)
    {{".......", "...#...", "..###..", ".#####.", "#######", ".......", "......."}},
    {{".......", ".......", "#######", ".#####.", "..###..", "...#...", "......."}},
    {{"....#..", "...##..", "..###..", ".####..", "..###..", "...##..", "....#.."}},
    {{"..#....", "..##...", "..###..", "..####.", "..###..", "..##...", "..#...."}},
    // small arrows (5 x 5)
    {{".....", "..#..", ".###.", "#####", "....."}},
    {{".....", "#####", ".###.", "..#..", "....."}},
    {{"...#.", "..##.", ".###.", "..##.", "...#."}},
    {{".#...", ".##..", ".###.", ".##..", ".#..."}},
    // tree triangles, submenu arrow, menu check, menu radio
    {{".........", "..#......", "..##.....", "..###....", "..####...", "..###....", "..##.....",
      "..#......", "........."}},
    {{".........", ".........", "#######..", ".#####...", "..###....", "...#.....", ".........",
      ".........", "........."}},
    {{".........", "...#.....", "...##....", "...###...", "...####..", "...###...", "...##....",
      "...#.....", "........."}},
    {{".........", ".......#.", "......##.", ".#...###.", ".##.###..", ".#####...", "..###....",
      "...#.....", "........."}},
    {{".........", ".........", "...###...", "..#####..", "..#####..", "..#####..", "...###...",
      ".........", "........."}},
    // close, minimise, maximise, restore, help
    {{".........", ".##...##.", "..##.##..", "...###...", "...###...", "..##.##..", ".##...##.",
      ".........", "........."}},
    {{".........", ".........", ".........", ".........", ".........", ".........", ".######..",
      ".######..", "........."}},
    {{".........", ".#######.", ".#######.", ".#.....#.", ".#.....#.", ".#.....#.", ".#######.",
      ".........", "........."}},
    {{".........", "...#####.", "...#####.", "...#...#.", ".#####.#.", ".#####.#.", ".#...###.",
      ".#...#...", ".#####..."}},
    {{"...###...", "..##.##..", ".....##..", "....##...", "...##....", "...##....", ".........",
      "...##....", "...##...."}},
    // plus, minus, cross, tick, dot
    {{".........", "....#....", "....#....", "....#....", ".#######.", "....#....", "....#....",
      "....#....", "........."}},
    {{".........", ".........", ".........", ".........", ".#######.", ".........", ".........",
      ".........", "........."}},
    {{".........", ".r.....r.", "..r...r..", "...r.r...", "....r....", "...r.r...", "..r...r..",
      ".r.....r.", "........."}},
    {{".........", ".......n.", "......nn.", ".n...nn..", ".nn.nn...", "..nnn....", "...n.....",
      ".........", "........."}},
    {{".........", ".........", ".........", "...###...", "...###...", "...###...", ".........",
      ".........", "........."}},
    // eye, eye crossed out, lock, unlock, link, chain
    {{".........", ".........", "..#####..", ".#wwBww#.", "#ww#b#ww#", ".#wwBww#.", "..#####..",
      ".........", "........."}},
    {{"........r", ".......r.", "..####r..", ".#wwBr.#.", "#ww#r#ww#", ".#wrBww#.", "..r####..",
      ".r.......", "r........"}},
    {{"...###...", "..#...#..", "..#...#..", ".#######.", ".#ooooo#.", ".#oo#oo#.", ".#oo#oo#.",
      ".#ooooo#.", ".#######."}},
    {{"...###...", "..#...#..", "......#..", ".#######.", ".#ooooo#.", ".#oo#oo#.", ".#oo#oo#.",
      ".#ooooo#.", ".#######."}},
    {{".........", "..###....", ".#...#...", ".#...#...", "..#.#.#..", "...#...#.", "...#...#.",
      "....###..", "........."}},
    {{".........", ".##......", "#..#.....", "#..#.....", ".####....", "....####.", ".....#..#",
      ".....#..#", "......##."}},
    // folder, file, disk, folder up, new folder
    {{".........", ".###.....", "#yyy#####", "#yyyyyyy#", "#yyyyyyy#", "#yyyyyyy#", "#yyyyyyy#",
      "#########", "........."}},
    {{".#####...", ".#www##..", ".#www#w#.", ".#wwww##.", ".#wwwww#.", ".#wwwww#.", ".#wwwww#.",
      ".#wwwww#.", ".#######."}},
    {{"#########", "#b#www#b#", "#b#www#b#", "#b#####b#", "#bbbbbbb#", "#b#####b#", "#b#ddd#b#",
      "#b#ddd#b#", "#########"}},
    {{".........", ".###.....", "#yyy#####", "#yyy#yyy#", "#yy###yy#", "#y#####y#", "#yyy#yyy#",
      "#yyy#yyy#", "#########"}},
    {{".......n.", ".###..nnn", "#yyy#####", "#yyyyyyy#", "#yyyyyyy#", "#yyyyyyy#", "#yyyyyyy#",
      "#########", "........."}},
    // mask, channel, path, text layer, fill layer, adjustment layer
    {{"#########", "#ddddddd#", "#dd###dd#", "#d#www#d#", "#d#www#d#", "#d#www#d#", "#dd###dd#",
      "#ddddddd#", "#########"}},
    {{"#########", "#rrrrrrr#", "#rrrrrrr#", "#nnnnnnn#", "#nnnnnnn#", "#nnnnnnn#", "#bbbbbbb#",
      "#bbbbbbb#", "#########"}},
    {{".........", "##.......", "##.......", "..#......", "...#...##", "....#.#..", ".....#...",
      "......##.", "......##."}},
    {{".........", "#######..", "#..#..#..", "...#.....", "...#.....", "...#.....", "...#.....",
      "..###....", "........."}},
    {{"#########", "#BBBBBBB#", "#BBBBBBB#", "#BBBBBBB#", "#BBBBBBB#", "#BBBBBBB#", "#BBBBBBB#",
      "#BBBBBBB#", "#########"}},
    {{".........", "..#####..", ".##www##.", "#####www#", "#####www#", "#####www#", ".#####w#.",
      "..#####..", "........."}},
    // grip, pin, pinned, warning, information, error, question
    {{".........", ".......w.", "......#..", "....w....", "...#..w..", "..w..#...", ".#..w....",
      "...#.....", "........."}},
    {{"....#....", "...###...", "...#r#...", "...#r#...", "..#####..", "....#....", "....#....",
      "....#....", "........."}},
    {{".........", ".........", "...#.....", "..#r####.", "#######..", "..#r####.", "...#.....",
      ".........", "........."}},
    {{"....#....", "...#y#...", "...#y#...", "..#y#y#..", "..#y#y#..", ".#yy#yy#.", ".#yyyyy#.",
      "#yyy#yyy#", "#########"}},
    {{"..#####..", ".#BBBBB#.", "#BBBwBBB#", "#BBBBBBB#", "#BBwwBBB#", "#BBBwBBB#", "#BBBwBBB#",
      ".#BwwwB#.", "..#####.."}},
    {{"..#####..", ".#rrrrr#.", "#rwrrrwr#", "#rrwrwrr#", "#rrrwrrr#", "#rrwrwrr#", "#rwrrrwr#",
      ".#rrrrr#.", "..#####.."}},
    {{"..#####..", ".#BBBBB#.", "#BBwwwBB#", "#BBBBwBB#", "#BBBwwBB#", "#BBBwBBB#", "#BBBBBBB#",
      ".#BBwBB#.", "..#####.."}},
    // busy: an hourglass running down, 9 x 12 (the busy window's picture)
    {{"#########", ".#wwwww#.", ".#yyyyy#.", "..#yyy#..", "...#y#...", "....#....", "...#y#...",
      "..#wyw#..", ".#wwyww#.", ".#wyyyw#.", "#yyyyyyy#", "#########"}},
};

// Measures the map first, then allocates header and pixels in one block and fills both. Pixels are
// stored row after row from the top without padding, so a 10 x 10 mark takes 12 + 100 = 112 bytes.
std::vector<uint8_t> Pack(const Art& art) {
  int width = 0, height = 0;
  for (std::string_view row : art.rows) {
    // The first empty row ends the picture. A blank line that belongs to it must therefore be
    // written out in dots, as in the last row of the film strip, which keeps that icon 12 rows
    // high. A picture using all 12 rows has no such end mark and stops with the array.
    if (row.empty()) break;
    // The longest row sets the width, so one row typed too long widens the whole picture.
    width = std::max<int>(width, static_cast<int>(row.size()));
    ++height;
  }
  // Everything starts as the key index, so a row shorter than the widest one is transparent at its
  // right end.
  std::vector<uint8_t> out(12 + static_cast<size_t>(width) * height, 4);
  // Copies three letters without the terminating zero, because byte 3 already belongs to the
  // width. ConvertInterfaceImage does not look at these letters; it goes by the depth byte.
  std::memcpy(out.data(), "TIB", 3);
  // Width and height are 16-bit values with the low byte first, at offsets 3 and 5. A width of 12
  // is stored as 12, 0 and read back as 12 | 0 << 8.
  out[3] = static_cast<uint8_t>(width);
  out[4] = static_cast<uint8_t>(width >> 8);
  out[5] = static_cast<uint8_t>(height);
  out[6] = static_cast<uint8_t>(height >> 8);
  // The depth byte. ConvertInterfaceImage rejects an image with any other value here and leaves
  // its buffer null.
  out[7] = 8;
  // The key index fills bytes 8 to 11 as a 32-bit number, low byte first, hence the three zeros
  // after it. It has to equal the value Ink returns for a dot and the value the pixels were filled
  // with above.
  out[8] = 4;
  out[9] = out[10] = out[11] = 0;
  // Each row runs to its own length, not to the common width, since reading a view past its end is
  // undefined. In a picture 10 wide, column 3 of row 2 lands at 12 + 20 + 3 = 35.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < static_cast<int>(art.rows[y].size()); ++x)
      out[12 + static_cast<size_t>(y) * width + x] = Ink(art.rows[y][x]);
  return out;
}

}  // namespace

// Returns a pointer into storage kept until the program ends; callers must not free it. An index
// outside the enumeration gives null, which ConvertInterfaceImage accepts and answers with a null
// buffer.
const uint8_t* BuiltinInterfaceImage(int32_t which) {
  // The initialiser runs once, on the first call, and the language guarantees this even when
  // threads arrive together. The vectors are not changed afterwards, so pointers handed out
  // earlier stay valid.
  static const std::vector<std::vector<uint8_t>> images = [] {
    std::vector<std::vector<uint8_t>> v;
    // Position in kArt is the only link between a picture and its name in tinterfaceimage, so a
    // new picture goes in at the same place in both. An entry left out at the end would still be
    // packed, as a bare 12-byte header with width and height 0.
    for (const Art& a : kArt) v.push_back(Pack(a));
    return v;
  }();
  // Tested before the cast below, which would turn a negative index into a huge one.
  if (which < 0 || which >= interfaceimagecount) return nullptr;
  return images[static_cast<size_t>(which)].data();
}

}  // namespace tobra
