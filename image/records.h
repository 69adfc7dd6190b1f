// records: the records of neighbouring units that an image or a layer owns
// and that the native format stores: EXIF entries, clickable maps, slices
// with their web-optimisation settings, notes and the text object of a text
// layer. Plain records in their documented field order; every pointer is
// owned by its record unless its comment says otherwise (DestroyImage,
// DestroyLayer and the undo history free and copy them).
#pragma once
#include <cstdint>

#include "helpers/colorops.h"
#include "plugins/sdk/tobra_sdk.h"

namespace tobra {

// Length-prefixed texts of the records (string[n]: a length byte, then at
// most n characters); string[255] and string[31] are the module interface's.
using tstring255 = tplgstring;
using texifstring = tplgstring31;
struct tstring15 {
  uint8_t length;
  char text[15];
};
struct tstring63 {
  uint8_t length;
  char text[63];
};
struct tstring127 {
  uint8_t length;
  char text[127];
};

// ---- EXIF ----

// One EXIF entry: its name and its value, a text for kind exifkindtext (the
// module interface's), a number in the value's place for the other kinds.
struct texiftag {
  int32_t kind;
  texifstring name;
  union {
    texifstring text;
    int32_t number;
    float single;
  } value;
};

// An image's EXIF list.
struct texif {
  int32_t count;
  texiftag* tags;  // count entries, owned
  int32_t shown;   // left 0 by readers
  void* view;      // not owned; left nil by readers
  // The EXIF block of the file the image was read from, kept so that a
  // save in a format that carries EXIF writes it again; nil when none.
  int32_t blocksize;
  uint8_t* block;  // blocksize bytes, owned
};

// ---- Clickable maps ----

inline constexpr int32_t mapkindrectangle = 1;
inline constexpr int32_t mapkindcircle = 2;
inline constexpr int32_t mapkindpolygon = 3;
inline constexpr int32_t mapproperties = 11;  // name, URL, target, alt, class, style, 5 events

struct tcoord {
  int32_t x, y;
};

struct tmap {
  int32_t kind;  // 1 rectangle, 2 circle, 3 polygon; 0 or below is skipped
  int32_t pointcount;
  int32_t propertycount;
  tcoord* points;          // pointcount points, owned
  tstring255* properties;  // propertycount texts, owned
};

// ---- Slices and their web-optimisation settings ----

inline constexpr int32_t notransparentindex = 65535;
inline constexpr int32_t palettekindcustom = 9;  // use the stored colour table

struct toptimizesettings {
  int32_t colors;            // requested palette colours
  int32_t transparentindex;  // 65535 = none
  tRGBa colortable[256];     // the first palettesize entries valid; a is a spare byte
  int32_t palettesize;
  int32_t palettekind;
  int32_t dithermethod;
  int32_t transparency;
  int32_t mattecolor;    // device colour, red in bits 16-23
  int32_t ditheramount;  // percent
  int32_t webformat;     // 1-based into the web-export formats, 0 = none chosen
  tstring127 filename;
  int32_t paramcount;
  // Nil or a parameter store of TOBRA_MAXPARAMS records, each with nil or
  // TOBRA_MAXVALUES values (the web export's option store), owned.
  tparameter* params;
};

inline constexpr int32_t slicetexts = 6;  // name, URL, target, type, colour, spare

struct tslice {
  int32_t x1, y1, x2, y2;  // inclusive image pixels
  toptimizesettings settings;
  int32_t textcount;
  int32_t value;      // the web export's value after the text count, carried
  tstring255* texts;  // textcount texts, owned
  void* list1;        // the web export's owned lists, copied whole
  void* list2;
  int32_t estimatedsize;  // bytes
};

// ---- Notes ----

struct tnote {
  int32_t textlength;  // bytes of text
  char* text;          // owned, not zero-terminated; nil when empty
  int32_t open;        // drawn as a box, else as an icon
  int32_t x1, y1, x2, y2;
  tRGBa colour;
  tstring255 author;
  tstring15 shorttext;
  int32_t extrasize;  // bytes of extra
  int32_t value;
  void* extra;  // owned
};

// ---- The text object of a text layer ----

inline constexpr int32_t textheadersize = 52;  // the stored size of the header

struct tfontobj {
  tstring127 family;
  tstring63 style;
  int32_t stylenumber;
  int32_t size;        // points in 26.6 fixed point
  uint8_t* thumbnail;  // the header's thumbnail size in bytes, owned; nil when none
  void* face;          // the open face, not owned; nil until the text tool opens it
  uint8_t reserved[48];
};

struct ttextobj {
  uint16_t character;  // UCS-2
  tRGBa colour;
  int16_t kerning, leading, baseline;
  uint16_t font;  // 1-based into the font list
  uint16_t width, height;
  uint16_t reserved;
  float bearingx, bearingy, advancex, advancey, angle;
  uint16_t linewidth, lineheight;
  int16_t left, top, right, bottom;  // last drawn glyph box, -1 before
};
static_assert(sizeof(ttextobj) == 52, "ttextobj");

struct ttextdata {
  uint32_t version;  // 256
  int32_t fontcount;
  int32_t charcount;
  tfontobj* fonts;       // fontcount records, owned
  ttextobj* characters;  // charcount records, owned
  int32_t fontdatasize;  // fontcount x 256
  int32_t chardatasize;  // charcount x 52
  int32_t area[4];       // x1, y1, x2, y2 relative to the layer
  int32_t dynamic;
  int32_t thumbnailsize;  // bytes of each font's thumbnail, below 1 none
};

}  // namespace tobra
