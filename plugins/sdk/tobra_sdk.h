/* Tobra module interface and SDK, for x86_64 Linux.
 *
 * Everything a format or effect module shares with the program: the host API
 * record (tplginfo), the module descriptor (tplgdata), the option item
 * (tparameter), the image and layer records the modules read and write in
 * the host's image table, the entry a module library exports (t32, with its
 * layout record t32abi in its own section), and the SDK procedures every
 * module uses.
 *
 * Fields keep their historical order; addresses are 8 bytes and every field
 * sits at its natural alignment, so the offsets below are those of the
 * x86_64 C ABI. Every size and offset is pinned by a static assertion: a
 * change here is a change of the binary interface (raise the sizes in
 * t32abi, which the host compares before it loads a library).
 *
 * Plain C99 with fixed-width types. In C++ the declarations live in
 * namespace tobra with C linkage.
 *
 * The SDK's procedures are implemented at the end of this header: exactly one
 * source file of a module (or of the program, for the compiled-in modules)
 * defines TOBRA_SDK_IMPLEMENTATION before including it. Each module keeps its
 * SDK state in its own tplgsdk record and passes it first.
 */
#ifndef TOBRA_SDK_H
#define TOBRA_SDK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define TOBRA_SDK_ASSERT(cond, what) static_assert(cond, what)
namespace tobra {
extern "C" {
#else
#define TOBRA_SDK_ASSERT(cond, what) _Static_assert(cond, what)
#endif

#define TOBRA_API_VERSION 1392

/* ---- Texts ---- */

/* A length byte and up to 255 bytes (UTF-8); bytes beyond the length are
 * undefined. */
typedef struct tplgstring {
  uint8_t length;
  char text[255];
} tplgstring;

/* The short form of option captions: a length byte and up to 31 bytes. */
typedef struct tplgstring31 {
  uint8_t length;
  char text[31];
} tplgstring31;

/* ---- Option items ---- */

/* One value of an option item. Wide enough for an address (a menu, the
 * address of a module's text variable); numbers live in its low bytes. */
typedef union tvalue {
  int32_t i;
  uint32_t u;
  int16_t s;
  uint16_t w;
  int8_t b;
  uint8_t ub;
  float f;
  void* p;
  int64_t cell;
} tvalue;

/* Control kinds of option items. */
enum {
  paramkindeditint = 1,
  paramkindeditstr = 2,
  paramkindmeter = 3,
  paramkindmenu = 4,
  paramkindradio = 5,
  paramkindseparator = 6,
  paramkindmatrix3x3 = 7,
  paramkindmatrix5x5 = 8,
  paramkindcheckbox = 9,
  paramkindcolor = 10
};

typedef struct tparameter {
  tplgstring31 caption;
  int32_t kind;
  int32_t count;  /* values in use */
  tvalue* values; /* count values, grown through the host's reallocmem */
} tparameter;

/* The most items and values per item a list may hold: what the host's
 * parameter store keeps (a 5 x 5 matrix has 75 values). */
#define TOBRA_MAXPARAMS 32
#define TOBRA_MAXVALUES 75

/* ---- Host services ---- */

typedef void (*tplgprogressproc)(int32_t done, int32_t total);
/* colour: 16 bytes in the image's pixel layout. */
typedef void (*tplgpixelgetproc)(int32_t image, int32_t layer, int32_t x, int32_t y, void* colour);
typedef void (*tplgpixelputproc)(int32_t image, int32_t layer, int32_t x, int32_t y,
                                 const void* colour);
typedef void (*tplgrowproc)(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2,
                            void* buffer);
typedef void (*tplgmaskrowgetproc)(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2,
                                   uint8_t* bytes);
typedef void (*tplgmaskrowputproc)(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2,
                                   const uint8_t* bytes);
typedef void (*tplgselrowgetproc)(int32_t image, int32_t x1, int32_t y, int32_t x2, uint8_t* bytes);
typedef void (*tplgselrowputproc)(int32_t image, int32_t x1, int32_t y, int32_t x2,
                                  const uint8_t* bytes);
typedef void (*tplgfreeblockproc)(int32_t* handle);
typedef int32_t (*tplgreadblockproc)(int32_t handle, int64_t offset, void* buffer, int64_t length);
typedef int32_t (*tplgwriteblockproc)(const void* buffer, int64_t length, int32_t handle,
                                      int64_t offset);
typedef void (*tplgblendproc)(int32_t r1, int32_t g1, int32_t b1, int32_t t1, int32_t r2,
                              int32_t g2, int32_t b2, int32_t t2, int32_t* r, int32_t* g,
                              int32_t* b, int32_t* t);
typedef void (*tplgroutine)(int32_t number);
typedef intptr_t (*tplgstartproc)(tplgroutine routine, int32_t number);
typedef int32_t (*tplgnewlayerproc)(int32_t image);
typedef void (*tplgaboutproc)(const char* title, const char* author, const char* copyright,
                              const char* rights, const char* library);
typedef int32_t (*tplgallocblockproc)(int32_t* handle, int64_t total, int32_t rowlength);
typedef void (*tplggetmemproc)(void** block, int64_t size);
typedef void (*tplgfreememproc)(void** block);
typedef void (*tplgreallocproc)(void** block, int64_t oldsize, int64_t newsize);
typedef void (*tplgstreamseekproc)(int64_t position);
typedef void (*tplgstreamreadproc)(void* buffer, int32_t count, int32_t* read);
typedef void (*tplgstreamwriteproc)(const void* buffer, int32_t count);
typedef void (*tplgstreamdoneproc)(void);
typedef void (*tplgmenubeginproc)(int32_t firstid);
typedef void (*tplgmenuitemproc)(const char* caption, int32_t flags);
typedef void (*tplgsubmenuproc)(const char* caption, void* submenu, int32_t flags);
typedef void* (*tplgmenuresultproc)(void);
typedef int32_t (*tplgcreatelayerproc)(int32_t image, int32_t width, int32_t height, int32_t r,
                                       int32_t g, int32_t b, int32_t t);
typedef int32_t (*tplgcolwriteproc)(const void* buffer, int32_t count, int32_t handle,
                                    int64_t offset);
typedef int32_t (*tplgcolreadproc)(int32_t handle, int64_t offset, void* buffer, int32_t count);
/* name: 256 bytes, zero-terminated UTF-8. */
typedef void (*tplgprofilenameproc)(uint32_t profile, char* name);
typedef void (*tplgmergedreadproc)(int32_t image, int64_t offset, void* buffer, int64_t length);

/* Operations (tplginfo.operation) and messages. */
enum {
  plgopread = 1,
  plgopwrite = 2,
  plgopparams = 4,
  plgmsgprepare = 8,
  plgopeffect = 16,
  plgmsgstart = 32,
  plgopabout = 64,
  plgopstreamread = 128,
  plgopstreamwrite = 129,
  plgopwebparams = 130
};

/* ---- The host API record ----
 * The fields written by both sides while an effect's routine runs in a
 * worker (status, cancel, progress, the finished area) are read and written
 * with the atomic accessors below, never plainly. */
typedef struct tplginfo {
  uint16_t version;
  void* images;       /* image 1 of the host's image table (tplgimage) */
  uint32_t screenbpp; /* bytes per pixel of the screen */
  void* screen;       /* the screen surface */
  tplgprogressproc progressproc;
  tplgpixelgetproc getpixel;
  tplgpixelputproc putpixel; /* writes the edit target, mixed by the selection */
  tplgrowproc getrow;
  tplgrowproc putrow;
  tplgmaskrowgetproc getmaskrow;
  tplgmaskrowputproc putmaskrow;
  tplgselrowgetproc getselrow;
  tplgselrowputproc putselrow;
  uintptr_t reserved; /* no service; all bits set by the host */
  tplgfreeblockproc freeblock;
  tplgreadblockproc readblock;
  tplgwriteblockproc writeblock;
  tplgblendproc blendpixel;
  tplgstartproc startworker;
  tplgnewlayerproc newlayer;
  void* pattern;
  void* gradient; /* tplggradient, nil when none */
  int32_t image;
  int32_t layer;
  uint8_t color1[16];     /* foreground colour, 8-bit RGB first */
  uint8_t color2[16];     /* background colour */
  int32_t x1, y1, x2, y2; /* work rectangle, inclusive */
  int32_t operation;
  int32_t paramcount;
  tparameter* params;
  int32_t status; /* LongBool */
  int32_t synchronous;
  int32_t cancel;
  tplgstring errortext;
  tplgstring folder; /* without a trailing "/" */
  tplgstring filename;
  int32_t progress;
  int32_t progressmax;
  tplgaboutproc aboutbox;
  tplgallocblockproc allocblock;
  int32_t donex1, doney1, donex2, doney2; /* finished area, -1 = nothing yet */
  int32_t scale;
  int32_t reserved2;
  uint16_t reserved3;
  tplggetmemproc getmem;
  tplgfreememproc freemem;
  tplgreallocproc reallocmem;
  tplgstreamseekproc streamseek;
  tplgstreamreadproc streamread;
  tplgstreamwriteproc streamwrite;
  tplgstreamdoneproc streamdone;
  tplgmenubeginproc menubegin;
  tplgmenuitemproc menuadditem;
  tplgsubmenuproc menuaddsubmenu;
  tplgmenuresultproc menuresult;
  int32_t thumbnail;
  int32_t thumbwidth;
  int32_t thumbheight;
  int32_t fullwidth;
  int32_t fullheight;
  tplgstring warningtext;
  tplgstring dialogtext;
  tplgstring programfolder;
  tplgstring pluginfolder;
  tplgstring tempfolder;
  uintptr_t mainwindow;
  tplgcreatelayerproc createlayer;
  tplgcolwriteproc colwrite4;
  tplgcolreadproc colread4;
  int32_t slice;
  tplgcolwriteproc colwrite2;
  tplgcolreadproc colread2;
  tplgcolwriteproc colwrite8;
  tplgcolreadproc colread8;
  tplgcolwriteproc colwrite16;
  tplgcolreadproc colread16;
  tplgstring logfile;
  tplgprofilenameproc profilename;
  tplgmergedreadproc mergedread;
  tplgcolreadproc colread1;
  tplgcolwriteproc colwrite1;
  /* Services added on x86_64. */
  tplgpixelgetproc gettargetpixel; /* reads the edit target: pixels, mask or selection */
  uint32_t abisize;                /* sizeof(tplginfo) as the host was built */
  /* The largest side of a picture a reader may open, at most 16000; in the
   * record's tail padding, so its size is unchanged. 0: 16000. */
  int32_t maxside;
} tplginfo;

/* ---- The current gradient (tplginfo.gradient) ----
 * What the host hands effects flagged as needing a gradient: the stops in
 * their order along the gradient, a stop in the foreground or background
 * colour already carrying the current colour (source says where it came
 * from), a reversed gradient's stops already reversed. Nil while no
 * gradient is loaded. Outside input for a module: count and positions are
 * checked before use. */
#define TOBRA_GRADIENT_MAXSTOPS 16
enum { plggradfixed = 0, plggradforeground = 1, plggradbackground = 2 };

typedef struct tplggradpoint {
  int8_t position; /* percent 0..100 */
  uint8_t red, green, blue;
  uint8_t transparency; /* 0 opaque .. 255 */
  uint8_t source;       /* plggrad* */
} tplggradpoint;

typedef struct tplggradient {
  uint8_t namelength; /* the shown name, cut at 45 bytes */
  char name[45];
  uint8_t count; /* stops in use */
  uint8_t reserved;
  tplggradpoint stops[TOBRA_GRADIENT_MAXSTOPS];
} tplggradient;

/* ---- The module descriptor ---- */

typedef void (*tplgmainproc)(int32_t message, int32_t number);
typedef void (*tplgstepproc)(int32_t* done, int32_t number);
typedef void (*tplgfinishproc)(int32_t value);

enum {
  plgkindeffect = 77,
  plgkindformat = 78,
  plgkindbrush = 80,
  plgkindblend = 82,
  plgkindacquire = 83
};

/* Colour modes of the image record (tplgimage.colormode). */
enum {
  plgcolormodergb = 1,
  plgcolormodelab = 2,
  plgcolormodecmyk = 3,
  plgcolormodegrey = 4,
  plgcolormodehdr = 5
};

/* Format flags. */
enum {
  fmtread = 0x1,
  fmtwrite = 0x2,
  fmtlayers = 0x4, /* keeps every layer; the host warns before others merge them */
  fmtoptions = 0x8,
  fmtmaps = 0x20,
  fmtframes = 0x40, /* keeps an animation's frames, each layer one; the host asks nothing about
                       merging them */
  fmtweb = 0x80,
  fmtnotes = 0x100,
  fmtindexed = 0x200,
  fmtindexedalpha = 0x400,
  fmtrgb = 0x800,
  fmtalpha = 0x1000,
  fmtgrey = 0x2000,
  fmtcmyk = 0x4000,
  fmtlab = 0x8000,
  fmtprofile = 0x10000,
  fmtnothumbnail = 0x20000,
  fmt16bit = 0x40000,
  fmtlossy = 0x80000,
  fmt1bit = 0x100000,
  fmtweboptions = 0x200000,
  fmthdr = 0x400000
};

typedef struct tplgdata {
  int32_t kind;
  tplgstring name;
  tplgstring extensions; /* "*.jpg,jpe,jpeg"; an effect's category */
  int32_t flags;
  int32_t number; /* 1-based within its module */
  tplgmainproc main;
  tplgstepproc step;
  tplgfinishproc finish; /* or nil */
  tplginfo** slot;       /* the host stores the run's record here */
  tplgstring shortname;
} tplgdata;

/* The query entry: the descriptor count and the first descriptor, the
 * others following at sizeof(tplgdata). A module library exports it as t32. */
typedef void (*tplgqueryproc)(int32_t* count, tplgdata** first);

/* ---- Image and layer records of the host's image table ----
 * The same fields, in the same order and types, as the image model's own
 * records (the host asserts every offset). Pointers the SDK does not
 * describe are kept opaque. */

/* Layer kinds, as stored in files and read by modules. */
enum {
  layerraster = 1,
  layeradjustment = 2,
  layerfill = 3,
  layertext = 4,
  layergroup = 6 /* a layer set: holds no pixels of its own */
};

typedef struct tplglayer {
  char name[32]; /* zero-terminated */
  int32_t x, y;
  int32_t width, height;
  int32_t boundsx1, boundsy1, boundsx2, boundsy2;
  int32_t pixels; /* memory handle */
  int32_t mask;
  int32_t transparency;
  int32_t blendmode;
  int32_t kind; /* layerraster .. layergroup */
  int32_t maskpresent;
  int32_t maskenabled;
  int32_t visible;
  int32_t colortag;
  int32_t textobjectsize;
  void* textobject;
  int32_t flags;
  int32_t effectcount;
  void* effects;
  int32_t expanded;
  void* thumbnail;
  int32_t setgroup;
  int32_t setnumber;
  int32_t boundsstamp;
  int32_t marked;
  int32_t uniqueid;
} tplglayer;

/* What the row services read and write: the layer's pixels, its mask or
 * the selection (as grey pixels). */
enum { plgeditpixels = 0, plgeditmask = 1, plgeditselection = 2 };
/* The layer flag by which every write keeps the old transparency. */
enum { plglayerlocktransparency = 8 };

typedef struct tplgimage {
  char name[64]; /* zero-terminated */
  float resolutionx, resolutiony;
  uint32_t created;
  int32_t width, height;
  int32_t zoom;
  int32_t selwidth, selheight, selx, sely;
  int32_t scrollx, scrolly, maxscrollx, maxscrolly;
  int32_t layercount;
  int32_t currentlayer;
  int32_t window;
  int32_t preview;
  int32_t selection;
  int32_t gamma, gammared, gammagreen, gammablue;
  int32_t optimview;
  int32_t viewmode;
  int32_t viewtab;
  int32_t optimstamp;
  int32_t changestamp;
  int32_t mapcount, currentmap;
  void* maps;
  int32_t slicecount, currentslice;
  void* slices;
  int32_t hotspotx, hotspoty;
  int32_t optimpane;
  int32_t optimdata;
  int32_t modified;
  int32_t animation;
  int32_t channelvisible[4];
  int32_t activechannel;
  int32_t edittarget; /* plgeditpixels .. plgeditselection */
  int32_t colormode;  /* 1 RGB, 2 Lab, 3 CMYK, 4 grey, 5 HDR */
  int32_t inuse;
  int32_t hasselection;
  int32_t gammamode;
  int32_t channels, channelsize, pixelsize, pixelpad;
  int32_t cmsmode;
  void* displaytransform;
  void* prooftransform;
  char* profilename;
  char* profilename2;
  int32_t profilecount;
  void** profiles;
  void* embeddedprofile;
  int32_t embeddedsize;
  int32_t notecount;
  void* notes;
  void* exif;
  void* html;
  int32_t flattened;
  int32_t transparencyflags;
  float exposure, shownexposure;
  void* histogram;
  int32_t guidecount;
  void* guides;
  int32_t originalwidth, originalheight;
  void* paths;
  int32_t pathcount;
  int32_t currentpath;
  tplglayer* layers;        /* layercount records, layer 1 first */
  char author[32];          /* zero-terminated, at most 31 bytes */
  int32_t markerx, markery; /* -1 in a new image */
} tplgimage;

/* ---- Records an image or a layer owns ----
 * Reached through the image and layer records' pointers (exif, maps,
 * slices, notes, a layer's effects and text object); laid out as the image
 * model keeps them. Texts are length-prefixed (string[n]: a length byte and
 * up to n bytes); every pointer is owned by its record unless said
 * otherwise and comes from the host's getmem. */

/* EXIF tag kinds: a text; the other kinds keep a number in the value's place. */
enum { exifkindtext = 3 };

typedef struct tplgexiftag {
  int32_t kind; /* exifkindtext or a number kind */
  tplgstring31 name;
  union {
    tplgstring31 text;
    int32_t number;
    float single;
  } value;
} tplgexiftag;

typedef struct tplgexif {
  int32_t count;
  tplgexiftag* tags;
  int32_t shown; /* left 0 */
  void* view;    /* not owned; left nil */
  /* The EXIF block of the file the image was read from ("Exif", two zero
   * bytes, the TIFF data), kept to be written again; nil when none. */
  int32_t blocksize;
  uint8_t* block;
} tplgexif;

typedef struct tplgcoord {
  int32_t x, y;
} tplgcoord;

typedef struct tplgmap {
  int32_t kind; /* 1 rectangle, 2 circle, 3 polygon */
  int32_t pointcount;
  int32_t propertycount;
  tplgcoord* points;
  tplgstring* properties;
} tplgmap;

typedef struct tplgoptimize {
  int32_t colors;
  int32_t transparentindex;   /* 65535 = none */
  uint8_t colortable[256][4]; /* red, green, blue, a spare byte */
  int32_t palettesize;
  int32_t palettekind; /* 9 = the stored colour table */
  int32_t dithermethod;
  int32_t transparency;
  int32_t mattecolor;
  int32_t ditheramount;
  int32_t webformat;
  uint8_t filename[128]; /* string[127] */
  int32_t paramcount;
  tparameter* params; /* nil or TOBRA_MAXPARAMS items of nil or TOBRA_MAXVALUES values */
} tplgoptimize;

typedef struct tplgslice {
  int32_t x1, y1, x2, y2; /* inclusive */
  tplgoptimize settings;
  int32_t textcount;
  int32_t value;
  tplgstring* texts;
  void* list1;
  void* list2;
  int32_t estimatedsize;
} tplgslice;

typedef struct tplgnote {
  int32_t textlength;
  char* text; /* textlength bytes, not zero-terminated */
  int32_t open;
  int32_t x1, y1, x2, y2;
  uint8_t colour[4]; /* red, green, blue, a spare byte */
  tplgstring author;
  uint8_t shorttext[16]; /* string[15] */
  int32_t extrasize;
  int32_t value;
  void* extra;
} tplgnote;

typedef struct tplgliveeffect {
  int32_t kind;
  int32_t enabled;
  void* preprocessor; /* the four procedures: attached by the host */
  void* processor;
  void* destroyer;
  void* affectedarea;
  int32_t parametercount;
  void* parameters; /* parametercount values of 4 bytes */
  void* buffer;
} tplgliveeffect;

typedef struct tplgfontobj {
  uint8_t family[128]; /* string[127] */
  uint8_t style[64];   /* string[63] */
  int32_t stylenumber;
  int32_t size;
  uint8_t* thumbnail; /* the text object's thumbnail size in bytes, or nil */
  void* face;         /* not owned; nil outside the text tool */
  uint8_t reserved[48];
} tplgfontobj;

typedef struct tplgtextobj {
  uint16_t character;
  uint8_t colour[4];
  int16_t kerning, leading, baseline;
  uint16_t font;
  uint16_t width, height;
  uint16_t reserved;
  float bearingx, bearingy, advancex, advancey, angle;
  uint16_t linewidth, lineheight;
  int16_t left, top, right, bottom;
} tplgtextobj;

typedef struct tplgtextdata {
  uint32_t version;
  int32_t fontcount;
  int32_t charcount;
  tplgfontobj* fonts;
  tplgtextobj* characters;
  int32_t fontdatasize;
  int32_t chardatasize;
  int32_t area[4];
  int32_t dynamic;
  int32_t thumbnailsize;
} tplgtextdata;

/* ---- The current pattern ----
 * What tplginfo.pattern points at: the painting tools' pattern, its pixels
 * loaded before the call. Nil in the record while no pattern is loaded. */
typedef struct tplgpattern {
  int32_t width, height; /* 1..768 and 1..512 */
  const uint8_t* pixels; /* width x height x 3 bytes (red, green, blue), top row first */
} tplgpattern;
TOBRA_SDK_ASSERT(offsetof(tplgpattern, width) == 0, "pattern width");
TOBRA_SDK_ASSERT(offsetof(tplgpattern, height) == 4, "pattern height");
TOBRA_SDK_ASSERT(offsetof(tplgpattern, pixels) == 8, "pattern pixels");
TOBRA_SDK_ASSERT(sizeof(tplgpattern) == 16, "tplgpattern");

/* The layout a module library was built with; the host refuses a library
 * whose record differs from its own before it loads it. */
typedef struct tplgabi {
  uint32_t version;
  uint32_t info;
  uint32_t data;
  uint32_t parameter;
  uint32_t image;
  uint32_t layer;
} tplgabi;

#define TOBRA_ABI_INIT                                                                         \
  {                                                                                            \
    TOBRA_API_VERSION, (uint32_t)sizeof(tplginfo), (uint32_t)sizeof(tplgdata),                 \
        (uint32_t)sizeof(tparameter), (uint32_t)sizeof(tplgimage), (uint32_t)sizeof(tplglayer) \
  }

/* Exported by a module library (plain C, default visibility):
 *   TOBRA_EXPORT const tplgabi t32abi = TOBRA_ABI_INIT;
 *   TOBRA_EXPORT void t32(int32_t* count, tplgdata** first) { ... } */
#define TOBRA_EXPORT __attribute__((visibility("default")))

/* The section of the library file that holds t32abi. The host reads the
 * record from the file before it loads the library, so a library of another
 * layout is refused before any of its code (its constructors included)
 * runs. The declaration gives the definition above its section: a module
 * gets it by including this header (a module in C++ defines the record
 * inside namespace tobra, where the declaration is). */
#define TOBRA_ABI_SECTION ".tobra.abi"
extern TOBRA_EXPORT __attribute__((section(TOBRA_ABI_SECTION))) const tplgabi t32abi;

/* ---- The binary layout, pinned ---- */
TOBRA_SDK_ASSERT(sizeof(tplgstring) == 256, "tplgstring");
TOBRA_SDK_ASSERT(sizeof(tplgstring31) == 32, "tplgstring31");
TOBRA_SDK_ASSERT(sizeof(tvalue) == 8, "tvalue");
TOBRA_SDK_ASSERT(offsetof(tparameter, kind) == 32, "tparameter.kind");
TOBRA_SDK_ASSERT(offsetof(tparameter, count) == 36, "tparameter.count");
TOBRA_SDK_ASSERT(offsetof(tparameter, values) == 40, "tparameter.values");
TOBRA_SDK_ASSERT(sizeof(tparameter) == 48, "tparameter");

TOBRA_SDK_ASSERT(offsetof(tplginfo, version) == 0, "version");
TOBRA_SDK_ASSERT(offsetof(tplginfo, images) == 8, "images");
TOBRA_SDK_ASSERT(offsetof(tplginfo, screenbpp) == 16, "screenbpp");
TOBRA_SDK_ASSERT(offsetof(tplginfo, screen) == 24, "screen");
TOBRA_SDK_ASSERT(offsetof(tplginfo, progressproc) == 32, "progressproc");
TOBRA_SDK_ASSERT(offsetof(tplginfo, getpixel) == 40, "getpixel");
TOBRA_SDK_ASSERT(offsetof(tplginfo, putpixel) == 48, "putpixel");
TOBRA_SDK_ASSERT(offsetof(tplginfo, getrow) == 56, "getrow");
TOBRA_SDK_ASSERT(offsetof(tplginfo, putrow) == 64, "putrow");
TOBRA_SDK_ASSERT(offsetof(tplginfo, getmaskrow) == 72, "getmaskrow");
TOBRA_SDK_ASSERT(offsetof(tplginfo, putmaskrow) == 80, "putmaskrow");
TOBRA_SDK_ASSERT(offsetof(tplginfo, getselrow) == 88, "getselrow");
TOBRA_SDK_ASSERT(offsetof(tplginfo, putselrow) == 96, "putselrow");
TOBRA_SDK_ASSERT(offsetof(tplginfo, reserved) == 104, "reserved");
TOBRA_SDK_ASSERT(offsetof(tplginfo, freeblock) == 112, "freeblock");
TOBRA_SDK_ASSERT(offsetof(tplginfo, readblock) == 120, "readblock");
TOBRA_SDK_ASSERT(offsetof(tplginfo, writeblock) == 128, "writeblock");
TOBRA_SDK_ASSERT(offsetof(tplginfo, blendpixel) == 136, "blendpixel");
TOBRA_SDK_ASSERT(offsetof(tplginfo, startworker) == 144, "startworker");
TOBRA_SDK_ASSERT(offsetof(tplginfo, newlayer) == 152, "newlayer");
TOBRA_SDK_ASSERT(offsetof(tplginfo, pattern) == 160, "pattern");
TOBRA_SDK_ASSERT(offsetof(tplginfo, gradient) == 168, "gradient");
TOBRA_SDK_ASSERT(offsetof(tplginfo, image) == 176, "image");
TOBRA_SDK_ASSERT(offsetof(tplginfo, layer) == 180, "layer");
TOBRA_SDK_ASSERT(offsetof(tplginfo, color1) == 184, "color1");
TOBRA_SDK_ASSERT(offsetof(tplginfo, color2) == 200, "color2");
TOBRA_SDK_ASSERT(offsetof(tplginfo, x1) == 216, "x1");
TOBRA_SDK_ASSERT(offsetof(tplginfo, y2) == 228, "y2");
TOBRA_SDK_ASSERT(offsetof(tplginfo, operation) == 232, "operation");
TOBRA_SDK_ASSERT(offsetof(tplginfo, paramcount) == 236, "paramcount");
TOBRA_SDK_ASSERT(offsetof(tplginfo, params) == 240, "params");
TOBRA_SDK_ASSERT(offsetof(tplginfo, status) == 248, "status");
TOBRA_SDK_ASSERT(offsetof(tplginfo, synchronous) == 252, "synchronous");
TOBRA_SDK_ASSERT(offsetof(tplginfo, cancel) == 256, "cancel");
TOBRA_SDK_ASSERT(offsetof(tplginfo, errortext) == 260, "errortext");
TOBRA_SDK_ASSERT(offsetof(tplginfo, folder) == 516, "folder");
TOBRA_SDK_ASSERT(offsetof(tplginfo, filename) == 772, "filename");
TOBRA_SDK_ASSERT(offsetof(tplginfo, progress) == 1028, "progress");
TOBRA_SDK_ASSERT(offsetof(tplginfo, progressmax) == 1032, "progressmax");
TOBRA_SDK_ASSERT(offsetof(tplginfo, aboutbox) == 1040, "aboutbox");
TOBRA_SDK_ASSERT(offsetof(tplginfo, allocblock) == 1048, "allocblock");
TOBRA_SDK_ASSERT(offsetof(tplginfo, donex1) == 1056, "donex1");
TOBRA_SDK_ASSERT(offsetof(tplginfo, scale) == 1072, "scale");
TOBRA_SDK_ASSERT(offsetof(tplginfo, reserved2) == 1076, "reserved2");
TOBRA_SDK_ASSERT(offsetof(tplginfo, reserved3) == 1080, "reserved3");
TOBRA_SDK_ASSERT(offsetof(tplginfo, getmem) == 1088, "getmem");
TOBRA_SDK_ASSERT(offsetof(tplginfo, freemem) == 1096, "freemem");
TOBRA_SDK_ASSERT(offsetof(tplginfo, reallocmem) == 1104, "reallocmem");
TOBRA_SDK_ASSERT(offsetof(tplginfo, streamseek) == 1112, "streamseek");
TOBRA_SDK_ASSERT(offsetof(tplginfo, streamdone) == 1136, "streamdone");
TOBRA_SDK_ASSERT(offsetof(tplginfo, menubegin) == 1144, "menubegin");
TOBRA_SDK_ASSERT(offsetof(tplginfo, menuresult) == 1168, "menuresult");
TOBRA_SDK_ASSERT(offsetof(tplginfo, thumbnail) == 1176, "thumbnail");
TOBRA_SDK_ASSERT(offsetof(tplginfo, fullheight) == 1192, "fullheight");
TOBRA_SDK_ASSERT(offsetof(tplginfo, warningtext) == 1196, "warningtext");
TOBRA_SDK_ASSERT(offsetof(tplginfo, dialogtext) == 1452, "dialogtext");
TOBRA_SDK_ASSERT(offsetof(tplginfo, programfolder) == 1708, "programfolder");
TOBRA_SDK_ASSERT(offsetof(tplginfo, pluginfolder) == 1964, "pluginfolder");
TOBRA_SDK_ASSERT(offsetof(tplginfo, tempfolder) == 2220, "tempfolder");
TOBRA_SDK_ASSERT(offsetof(tplginfo, mainwindow) == 2480, "mainwindow");
TOBRA_SDK_ASSERT(offsetof(tplginfo, createlayer) == 2488, "createlayer");
TOBRA_SDK_ASSERT(offsetof(tplginfo, colwrite4) == 2496, "colwrite4");
TOBRA_SDK_ASSERT(offsetof(tplginfo, colread4) == 2504, "colread4");
TOBRA_SDK_ASSERT(offsetof(tplginfo, slice) == 2512, "slice");
TOBRA_SDK_ASSERT(offsetof(tplginfo, colwrite2) == 2520, "colwrite2");
TOBRA_SDK_ASSERT(offsetof(tplginfo, colread16) == 2560, "colread16");
TOBRA_SDK_ASSERT(offsetof(tplginfo, logfile) == 2568, "logfile");
TOBRA_SDK_ASSERT(offsetof(tplginfo, profilename) == 2824, "profilename");
TOBRA_SDK_ASSERT(offsetof(tplginfo, mergedread) == 2832, "mergedread");
TOBRA_SDK_ASSERT(offsetof(tplginfo, colread1) == 2840, "colread1");
TOBRA_SDK_ASSERT(offsetof(tplginfo, colwrite1) == 2848, "colwrite1");
TOBRA_SDK_ASSERT(offsetof(tplginfo, gettargetpixel) == 2856, "gettargetpixel");
TOBRA_SDK_ASSERT(offsetof(tplginfo, abisize) == 2864, "abisize");
TOBRA_SDK_ASSERT(offsetof(tplginfo, maxside) == 2868, "maxside");
TOBRA_SDK_ASSERT(sizeof(tplginfo) == 2872, "tplginfo");

TOBRA_SDK_ASSERT(offsetof(tplgdata, kind) == 0, "kind");
TOBRA_SDK_ASSERT(offsetof(tplgdata, name) == 4, "name");
TOBRA_SDK_ASSERT(offsetof(tplgdata, extensions) == 260, "extensions");
TOBRA_SDK_ASSERT(offsetof(tplgdata, flags) == 516, "flags");
TOBRA_SDK_ASSERT(offsetof(tplgdata, number) == 520, "number");
TOBRA_SDK_ASSERT(offsetof(tplgdata, main) == 528, "main");
TOBRA_SDK_ASSERT(offsetof(tplgdata, step) == 536, "step");
TOBRA_SDK_ASSERT(offsetof(tplgdata, finish) == 544, "finish");
TOBRA_SDK_ASSERT(offsetof(tplgdata, slot) == 552, "slot");
TOBRA_SDK_ASSERT(offsetof(tplgdata, shortname) == 560, "shortname");
TOBRA_SDK_ASSERT(sizeof(tplgdata) == 816, "tplgdata");

TOBRA_SDK_ASSERT(sizeof(tplglayer) == 168, "tplglayer");
TOBRA_SDK_ASSERT(offsetof(tplgimage, width) == 76, "image width");
TOBRA_SDK_ASSERT(offsetof(tplgimage, layers) == 448, "image layers");
TOBRA_SDK_ASSERT(offsetof(tplgimage, author) == 456, "image author");
TOBRA_SDK_ASSERT(offsetof(tplgimage, markerx) == 488, "image marker");
TOBRA_SDK_ASSERT(sizeof(tplgimage) == 496, "tplgimage");
TOBRA_SDK_ASSERT(sizeof(tplgabi) == 24, "tplgabi");
TOBRA_SDK_ASSERT(sizeof(tplgexiftag) == 68, "tplgexiftag");
TOBRA_SDK_ASSERT(offsetof(tplgexif, blocksize) == 32, "tplgexif.blocksize");
TOBRA_SDK_ASSERT(offsetof(tplgexif, block) == 40, "tplgexif.block");
TOBRA_SDK_ASSERT(sizeof(tplgexif) == 48, "tplgexif");
TOBRA_SDK_ASSERT(sizeof(tplgmap) == 32, "tplgmap");
TOBRA_SDK_ASSERT(offsetof(tplgoptimize, palettesize) == 1032, "palettesize");
TOBRA_SDK_ASSERT(offsetof(tplgoptimize, params) == 1192, "optimize params");
TOBRA_SDK_ASSERT(sizeof(tplgslice) == 1256, "tplgslice");
TOBRA_SDK_ASSERT(sizeof(tplgnote) == 328, "tplgnote");
TOBRA_SDK_ASSERT(sizeof(tplgliveeffect) == 64, "tplgliveeffect");
TOBRA_SDK_ASSERT(sizeof(tplgfontobj) == 264, "tplgfontobj");
TOBRA_SDK_ASSERT(sizeof(tplgtextobj) == 52, "tplgtextobj");
TOBRA_SDK_ASSERT(sizeof(tplgtextdata) == 64, "tplgtextdata");
TOBRA_SDK_ASSERT(sizeof(tplggradpoint) == 6, "tplggradpoint");
TOBRA_SDK_ASSERT(offsetof(tplggradient, count) == 46, "tplggradient.count");
TOBRA_SDK_ASSERT(offsetof(tplggradient, stops) == 48, "tplggradient.stops");
TOBRA_SDK_ASSERT(sizeof(tplggradient) == 144, "tplggradient");

/* ---- Atomic access to the fields two threads share ---- */
static inline int32_t PluginLoadShared(const int32_t* field) {
  return __atomic_load_n(field, __ATOMIC_ACQUIRE);
}
static inline void PluginStoreShared(int32_t* field, int32_t value) {
  __atomic_store_n(field, value, __ATOMIC_RELEASE);
}

/* ---- SDK state of one module ---- */

#define TOBRA_SDK_MAXSLOTS 32

typedef struct tplgrowslot {
  uint8_t* buffer;
  int32_t y;
  int32_t stamp;
  int32_t x1, x2;
  int32_t valid;
  int64_t offset; /* key of a slot loaded from a memory block */
} tplgrowslot;

typedef struct tplgsdk {
  /* Instance slots, one per descriptor number (slot 0 unused). */
  tplginfo* instance[TOBRA_SDK_MAXSLOTS + 1];
  /* Copies of the host values and services of the last successful check. */
  void* images;
  uint32_t screenbpp;
  void* screen;
  tplgpixelgetproc getpixel, gettargetpixel;
  tplgpixelputproc putpixel;
  tplgrowproc getrow, putrow;
  tplgmaskrowgetproc getmaskrow;
  tplgmaskrowputproc putmaskrow;
  tplgselrowgetproc getselrow;
  tplgselrowputproc putselrow;
  uintptr_t reserved;
  tplgfreeblockproc freeblock;
  tplgreadblockproc readblock;
  tplgwriteblockproc writeblock;
  tplgblendproc blendpixel;
  tplgstartproc startworker;
  tplgnewlayerproc newlayer;
  tplgcreatelayerproc createlayer;
  tplgallocblockproc allocblock;
  tplgaboutproc aboutbox;
  tplggetmemproc getmem;
  tplgfreememproc freemem;
  tplgreallocproc reallocmem;
  tplgstreamseekproc streamseek;
  tplgstreamreadproc streamread;
  tplgstreamwriteproc streamwrite;
  tplgstreamdoneproc streamdone;
  tplgmenubeginproc menubegin;
  tplgmenuitemproc menuadditem;
  tplgsubmenuproc menuaddsubmenu;
  tplgmenuresultproc menuresult;
  tplgprofilenameproc profilename;
  tplgmergedreadproc mergedread;
  tplgcolreadproc colread1, colread2, colread4, colread8, colread16;
  tplgcolwriteproc colwrite1, colwrite2, colwrite4, colwrite8, colwrite16;
  /* Random generator, 0 until the first number is drawn. */
  uint32_t seed;
  /* Row cache. */
  tplgrowslot* slots;
  int32_t slotcount;
  int32_t useclock;
  int32_t lasthit; /* 1-based, 0 = none */
  int32_t readonly;
  int32_t cachepixelsize;
  int32_t cachewidth;
} tplgsdk;

/* The texts sdkinit refuses a record with. */
#define TOBRA_SDK_TEXT_VERSION "Incompatibile API found, plugin cannot be run."
#define TOBRA_SDK_TEXT_NOIMAGE "Communication with API failed. There was no image specified."
#define TOBRA_SDK_TEXT_NOPROCS "Communication with API failed. Some procedures not specified."
#define TOBRA_SDK_TEXT_DIVIDER "Divider"

/* ---- Texts ---- */
void PluginSetStr(tplgstring* field, const char* text); /* cut at 255 bytes */
/* The text of a field as a zero-terminated string in out (256 bytes). */
void PluginGetStr(const tplgstring* field, char* out);

/* ---- SDK core ---- */
/* Checks the record in instance[n]; true when the call may go on. */
int32_t sdkinit(tplgsdk* sdk, int32_t n);
void PluginSetError(tplgsdk* sdk, int32_t n, const char* text);
void PluginSetWarning(tplgsdk* sdk, int32_t n, const char* text);
void PluginLog(tplgsdk* sdk, int32_t n, const char* text);
int32_t PluginRound(float x);
uint32_t PluginRandom(tplgsdk* sdk, uint32_t limit);
uint16_t LittleEndianWord(uint16_t v);
int16_t LittleEndianSmallInt(int16_t v);
uint16_t LittleEndianWordOfLong(uint32_t v);
uint32_t LittleEndianLongWord(uint32_t v);
int32_t LittleEndianLongInt(int32_t v);
uint32_t LittleEndianCardinal(uint32_t v);
float LittleEndianSingle(float v);
/* The image record of an id in the host's table (nil for an id outside
 * 1..128 or before the first check). */
tplgimage* PluginImage(tplgsdk* sdk, int32_t image);
void PluginGetRow(tplgsdk* sdk, int32_t image, int32_t layer, int32_t y, void* buffer);
void PluginPutRow(tplgsdk* sdk, int32_t image, int32_t layer, int32_t y, void* buffer);
void PluginFillRect(tplgsdk* sdk, int32_t n, int32_t image, int32_t layer, int32_t x1, int32_t y1,
                    int32_t x2, int32_t y2, int32_t value);
void PluginProgress(tplgsdk* sdk, int32_t n, int32_t done, int32_t total);
/* The HDR form: stores done and total in the record's progress fields. */
void UpdateProgress(tplgsdk* sdk, int32_t n, int32_t done, int32_t total);
void PluginSetChangedArea(tplgsdk* sdk, int32_t n, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int32_t PluginCancelled(tplgsdk* sdk, int32_t n);
void PluginPreviewSize(tplgsdk* sdk, int32_t n, int32_t width, int32_t height, int32_t* pw,
                       int32_t* ph);
/* Row cache. False when the slots could not be had. */
int32_t RowCacheCreate(tplgsdk* sdk, int32_t image, int32_t count, int32_t width, int32_t readonly);
int32_t RowCacheFetch(tplgsdk* sdk, int32_t image, int32_t layer, int32_t x1, int32_t y,
                      int32_t x2);
int32_t RowCacheFetchBlock(tplgsdk* sdk, int32_t image, int32_t handle, int64_t offset,
                           int32_t count);
uint8_t* RowCacheBuffer(tplgsdk* sdk, int32_t slot);
void RowCacheFlush(tplgsdk* sdk, int32_t image, int32_t layer);
void RowCacheFree(tplgsdk* sdk);
/* "%s" substitution into out (256 bytes; the result is cut at 255 bytes). */
void SubstituteArg(char* out, const char* pattern, const char* arg);
void SubstituteArgs2(char* out, const char* pattern, const char* a1, const char* a2);
void SubstituteArgs3(char* out, const char* pattern, const char* a1, const char* a2,
                     const char* a3);
void SubstituteArgs4(char* out, const char* pattern, const char* a1, const char* a2, const char* a3,
                     const char* a4);
/* The text extended with c up to width bytes (never shortened), into out. */
void PadRight(char* out, const char* text, int32_t width, char c);
void PluginIntToStr(char* out, int32_t value);

/* ---- Option lists ---- */
void ParamListClear(tplgsdk* sdk, int32_t n);
void ParamAdd(tplgsdk* sdk, int32_t n, int32_t kind, const char* caption);
void ParamAppendInt(tplgsdk* sdk, int32_t n, int32_t value);
void ParamAppendSmallInt(tplgsdk* sdk, int32_t n, int16_t value);
void ParamAppendMenu(tplgsdk* sdk, int32_t n, void* menu);
void InsertEditBoxStr(tplgsdk* sdk, int32_t n, const char* caption, void* value);
void InsertMeter(tplgsdk* sdk, int32_t n, const char* caption, int32_t value, int32_t minimum,
                 int32_t maximum);
void InsertMenu(tplgsdk* sdk, int32_t n, const char* caption, int32_t selected, void* menu);
void InsertRadio(tplgsdk* sdk, int32_t n, const char* caption, int32_t value, int32_t group,
                 int32_t selected);
void InsertRadioEx(tplgsdk* sdk, int32_t n, const char* caption, int32_t value, int32_t group,
                   int32_t selected, int32_t flags);
void InsertSeparator(tplgsdk* sdk, int32_t n);
void insert_matrix_3x3(tplgsdk* sdk, int32_t n);
void insert_matrix_5x5(tplgsdk* sdk, int32_t n);
void InsertCheckBox(tplgsdk* sdk, int32_t n, const char* caption, int32_t state);
void InsertColorSelector(tplgsdk* sdk, int32_t n, const char* caption, int16_t red, int16_t green,
                         int16_t blue);

/* ---- Module frame ---- */
/* Fills one descriptor; the slot is instance[number] of the module's state. */
void PluginDescribe(tplgsdk* sdk, tplgdata* d, int32_t kind, const char* name,
                    const char* extensions, int32_t flags, int32_t number, tplgmainproc main,
                    tplgstepproc step, const char* shortname);

#ifdef __cplusplus
} /* extern "C" */
} /* namespace tobra */
#endif

/* ======================================================================== */
#ifdef TOBRA_SDK_IMPLEMENTATION
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#ifdef __cplusplus
namespace tobra {
extern "C" {
#endif

static size_t tobra_sdk_strnlen(const char* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

void PluginSetStr(tplgstring* field, const char* text) {
  size_t n = text ? tobra_sdk_strnlen(text, 255) : 0;
  field->length = (uint8_t)n;
  if (n) memcpy(field->text, text, n);
}

void PluginGetStr(const tplgstring* field, char* out) {
  memcpy(out, field->text, field->length);
  out[field->length] = 0;
}

static tplginfo* tobra_sdk_record(tplgsdk* sdk, int32_t n) {
  if (!sdk || n < 1 || n > TOBRA_SDK_MAXSLOTS) return NULL;
  return sdk->instance[n];
}

void PluginSetError(tplgsdk* sdk, int32_t n, const char* text) {
  tplginfo* r = tobra_sdk_record(sdk, n);
  if (!r) return;
  PluginStoreShared(&r->status, 0);
  PluginSetStr(&r->errortext, text);
}

void PluginSetWarning(tplgsdk* sdk, int32_t n, const char* text) {
  tplginfo* r = tobra_sdk_record(sdk, n);
  if (r) PluginSetStr(&r->warningtext, text);
}

int32_t sdkinit(tplgsdk* sdk, int32_t n) {
  tplginfo* r = tobra_sdk_record(sdk, n);
  if (!r) return 0;
  PluginStoreShared(&r->status, 1);
  /* A record laid out for another build would be read at wrong offsets. */
  if (r->version < TOBRA_API_VERSION || r->abisize != (uint32_t)sizeof(tplginfo)) {
    PluginSetError(sdk, n, TOBRA_SDK_TEXT_VERSION);
    return 0;
  }
  if (r->image == 0 && r->operation == plgmsgprepare) {
    PluginSetError(sdk, n, TOBRA_SDK_TEXT_NOIMAGE);
    return 0;
  }
  if (!r->getpixel || !r->putpixel || !r->getrow || !r->putrow || !r->getmaskrow ||
      !r->putmaskrow || !r->getselrow || !r->putselrow || !r->reserved || !r->freeblock ||
      !r->writeblock || !r->readblock || !r->blendpixel || !r->aboutbox || !r->allocblock ||
      !r->newlayer || !r->createlayer || !r->menubegin || !r->menuadditem || !r->menuaddsubmenu ||
      !r->menuresult) {
    PluginSetError(sdk, n, TOBRA_SDK_TEXT_NOPROCS);
    return 0;
  }
  sdk->images = r->images;
  sdk->screenbpp = r->screenbpp;
  sdk->screen = r->screen;
  sdk->getpixel = r->getpixel;
  sdk->gettargetpixel = r->gettargetpixel;
  sdk->putpixel = r->putpixel;
  sdk->getrow = r->getrow;
  sdk->putrow = r->putrow;
  sdk->getmaskrow = r->getmaskrow;
  sdk->putmaskrow = r->putmaskrow;
  sdk->getselrow = r->getselrow;
  sdk->putselrow = r->putselrow;
  sdk->reserved = r->reserved;
  sdk->freeblock = r->freeblock;
  sdk->readblock = r->readblock;
  sdk->writeblock = r->writeblock;
  sdk->blendpixel = r->blendpixel;
  sdk->startworker = r->startworker;
  sdk->newlayer = r->newlayer;
  sdk->createlayer = r->createlayer;
  sdk->allocblock = r->allocblock;
  sdk->aboutbox = r->aboutbox;
  sdk->getmem = r->getmem;
  sdk->freemem = r->freemem;
  sdk->reallocmem = r->reallocmem;
  sdk->streamseek = r->streamseek;
  sdk->streamread = r->streamread;
  sdk->streamwrite = r->streamwrite;
  sdk->streamdone = r->streamdone;
  sdk->menubegin = r->menubegin;
  sdk->menuadditem = r->menuadditem;
  sdk->menuaddsubmenu = r->menuaddsubmenu;
  sdk->menuresult = r->menuresult;
  sdk->profilename = r->profilename;
  sdk->mergedread = r->mergedread;
  sdk->colread1 = r->colread1;
  sdk->colread2 = r->colread2;
  sdk->colread4 = r->colread4;
  sdk->colread8 = r->colread8;
  sdk->colread16 = r->colread16;
  sdk->colwrite1 = r->colwrite1;
  sdk->colwrite2 = r->colwrite2;
  sdk->colwrite4 = r->colwrite4;
  sdk->colwrite8 = r->colwrite8;
  sdk->colwrite16 = r->colwrite16;
  return 1;
}

/* The log stays open between lines while its name still names the same
 * file: a read logs a line for each EXIF entry, and opening the log for
 * each line cost more than writing it. Lines come from several threads. */
static pthread_mutex_t tobra_sdk_loglock = PTHREAD_MUTEX_INITIALIZER;
static FILE* tobra_sdk_logfile = NULL;
static char tobra_sdk_logpath[256];
static unsigned long long tobra_sdk_logdev;
static unsigned long long tobra_sdk_logino;

void PluginLog(tplgsdk* sdk, int32_t n, const char* text) {
  tplginfo* r = tobra_sdk_record(sdk, n);
  char path[256], line[300];
  size_t len;
  struct stat named;
  if (!r) return;
  PluginGetStr(&r->logfile, path);
  /* The log must exist: a module never creates it. Appending in one write
   * keeps the line whole beside the host's own lines. */
  if (!path[0] || stat(path, &named) != 0) return;
  if (text && text[0]) len = (size_t)snprintf(line, sizeof line, "Plugin::%.255s\n", text);
  else len = (size_t)snprintf(line, sizeof line, "\n");
  pthread_mutex_lock(&tobra_sdk_loglock);
  if (tobra_sdk_logfile && (strcmp(path, tobra_sdk_logpath) != 0 ||
                            (unsigned long long)named.st_dev != tobra_sdk_logdev ||
                            (unsigned long long)named.st_ino != tobra_sdk_logino)) {
    fclose(tobra_sdk_logfile);
    tobra_sdk_logfile = NULL;
  }
  if (!tobra_sdk_logfile && access(path, W_OK) == 0) {
    tobra_sdk_logfile = fopen(path, "a");
    if (tobra_sdk_logfile) {
      setvbuf(tobra_sdk_logfile, NULL, _IONBF, 0);
      strcpy(tobra_sdk_logpath, path);
      tobra_sdk_logdev = (unsigned long long)named.st_dev;
      tobra_sdk_logino = (unsigned long long)named.st_ino;
    }
  }
  if (tobra_sdk_logfile) fwrite(line, 1, len, tobra_sdk_logfile);
  pthread_mutex_unlock(&tobra_sdk_loglock);
}

int32_t PluginRound(float x) {
  /* Ties to even of 2x + 0.5 (the default rounding mode), then an
   * arithmetic shift: floor(x + 0.5), halves upward on both signs. */
  return (int32_t)((int64_t)__builtin_nearbyint(2.0 * (double)x + 0.5) >> 1);
}

uint32_t PluginRandom(tplgsdk* sdk, uint32_t limit) {
  if (sdk->seed == 0) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    uint32_t s = (uint32_t)ts.tv_nsec ^ (uint32_t)ts.tv_sec ^ (uint32_t)(uintptr_t)sdk;
    sdk->seed = (s % 2147483647u) | 1u;
  }
  sdk->seed = sdk->seed * 1664525u + 1013904223u;
  return ((sdk->seed >> 16) * limit) >> 16;
}

uint16_t LittleEndianWord(uint16_t v) { return v; }
int16_t LittleEndianSmallInt(int16_t v) { return v; }
uint16_t LittleEndianWordOfLong(uint32_t v) { return (uint16_t)(v & 0xFFFF); }
uint32_t LittleEndianLongWord(uint32_t v) { return v; }
int32_t LittleEndianLongInt(int32_t v) { return v; }
uint32_t LittleEndianCardinal(uint32_t v) { return v; }
float LittleEndianSingle(float v) { return v; }

tplgimage* PluginImage(tplgsdk* sdk, int32_t image) {
  if (!sdk->images || image < 1 || image > 128) return NULL;
  return (tplgimage*)sdk->images + (image - 1);
}

void PluginGetRow(tplgsdk* sdk, int32_t image, int32_t layer, int32_t y, void* buffer) {
  tplgimage* img = PluginImage(sdk, image);
  if (img && sdk->getrow) sdk->getrow(image, layer, 0, y, img->width - 1, buffer);
}

void PluginPutRow(tplgsdk* sdk, int32_t image, int32_t layer, int32_t y, void* buffer) {
  tplgimage* img = PluginImage(sdk, image);
  if (img && sdk->putrow) sdk->putrow(image, layer, 0, y, img->width - 1, buffer);
}

void PluginFillRect(tplgsdk* sdk, int32_t n, int32_t image, int32_t layer, int32_t x1, int32_t y1,
                    int32_t x2, int32_t y2, int32_t value) {
  tplginfo* r = tobra_sdk_record(sdk, n);
  void* buffer = NULL;
  int32_t i, y;
  if (!r || !sdk->getmem || !sdk->freemem) return;
  if (x1 > r->x2 || y1 > r->y2 || x2 < r->x1 || y2 < r->y1) return;
  if (x1 < r->x1) x1 = r->x1;
  if (y1 < r->y1) y1 = r->y1;
  if (x2 > r->x2) x2 = r->x2;
  if (y2 > r->y2) y2 = r->y2;
  sdk->getmem(&buffer, ((int64_t)x2 - x1 + 1) * 4);
  if (!buffer) return;
  /* Filled again for every row: the row writer mixes the buffer in place
     by the selection. */
  for (y = y1; y <= y2; ++y) {
    for (i = 0; i <= x2 - x1; ++i) ((int32_t*)buffer)[i] = value;
    sdk->putrow(image, layer, x1, y, x2, buffer);
  }
  sdk->freemem(&buffer);
}

void PluginProgress(tplgsdk* sdk, int32_t n, int32_t done, int32_t total) {
  tplginfo* r = tobra_sdk_record(sdk, n);
  if (r && r->progressproc) r->progressproc(done, total);
}

void UpdateProgress(tplgsdk* sdk, int32_t n, int32_t done, int32_t total) {
  tplginfo* r = tobra_sdk_record(sdk, n);
  if (!r) return;
  PluginStoreShared(&r->progressmax, total);
  PluginStoreShared(&r->progress, done);
}

void PluginSetChangedArea(tplgsdk* sdk, int32_t n, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  tplginfo* r = tobra_sdk_record(sdk, n);
  if (!r) return;
  PluginStoreShared(&r->donex1, x1);
  PluginStoreShared(&r->doney1, y1);
  PluginStoreShared(&r->donex2, x2);
  PluginStoreShared(&r->doney2, y2);
}

int32_t PluginCancelled(tplgsdk* sdk, int32_t n) {
  tplginfo* r = tobra_sdk_record(sdk, n);
  return r ? PluginLoadShared(&r->cancel) != 0 : 0;
}

void PluginPreviewSize(tplgsdk* sdk, int32_t n, int32_t width, int32_t height, int32_t* pw,
                       int32_t* ph) {
  tplginfo* r = tobra_sdk_record(sdk, n);
  int32_t limit = r ? r->thumbwidth : 0;
  int32_t w = width, h = height;
  if (limit < 1) { /* no limit: the preview would shrink to nothing */
    *pw = 0;
    *ph = 0;
    return;
  }
  while (w > limit || h > limit) {
    w /= 2;
    h /= 2;
  }
  if (w < limit && h < limit) {
    w *= 2;
    h *= 2;
  }
  if (w > width || h > height) {
    w = width;
    h = height;
  }
  *pw = w;
  *ph = h;
}

/* ---- Row cache ---- */

int32_t RowCacheCreate(tplgsdk* sdk, int32_t image, int32_t count, int32_t width,
                       int32_t readonly) {
  tplgimage* img = PluginImage(sdk, image);
  int32_t i;
  void* p = NULL;
  if (!img || !sdk->getmem || count < 1 || count > 65536 || width < 1 || width > 32000) return 0;
  sdk->getmem(&p, (int64_t)count * (int64_t)sizeof(tplgrowslot));
  if (!p) return 0;
  sdk->slots = (tplgrowslot*)p;
  sdk->slotcount = count;
  sdk->cachepixelsize = img->pixelsize;
  sdk->cachewidth = width;
  for (i = 0; i < count; ++i) {
    void* b = NULL;
    sdk->getmem(&b, (int64_t)width * img->pixelsize);
    sdk->slots[i].buffer = (uint8_t*)b;
    sdk->slots[i].y = 0;
    sdk->slots[i].stamp = 0;
    sdk->slots[i].x1 = sdk->slots[i].x2 = 0;
    sdk->slots[i].valid = 0;
    sdk->slots[i].offset = 0;
  }
  sdk->lasthit = 0;
  sdk->readonly = readonly != 0;
  return 1;
}

/* The slot to load a new row into: the first invalid one, else the one
 * loaded longest ago. */
static int32_t tobra_sdk_victim(tplgsdk* sdk) {
  int32_t i, best = 0;
  for (i = 0; i < sdk->slotcount; ++i)
    if (!sdk->slots[i].valid) return i + 1;
  ++sdk->useclock;
  for (i = 1; i < sdk->slotcount; ++i)
    if (sdk->slots[i].stamp < sdk->slots[best].stamp) best = i;
  return best + 1;
}

/* The slot holding a key (row y, or a block offset), checking the last hit
 * first; 0 when none holds it. Finding a row does not renew its stamp. */
static int32_t tobra_sdk_hit(tplgsdk* sdk, int32_t byblock, int64_t key) {
  int32_t i;
  for (i = -1; i < sdk->slotcount; ++i) {
    int32_t s = i < 0 ? sdk->lasthit : i + 1;
    const tplgrowslot* slot;
    if (s < 1) continue;
    slot = &sdk->slots[s - 1];
    if (slot->valid && (byblock ? slot->offset == key : (int64_t)slot->y == key)) {
      sdk->lasthit = s;
      return s;
    }
  }
  return 0;
}

/* The slot a new key is loaded into, made the last hit. */
static tplgrowslot* tobra_sdk_take(tplgsdk* sdk, int32_t* s) {
  tplgrowslot* slot;
  *s = tobra_sdk_victim(sdk);
  slot = &sdk->slots[*s - 1];
  sdk->lasthit = *s;
  return slot;
}

int32_t RowCacheFetch(tplgsdk* sdk, int32_t image, int32_t layer, int32_t x1, int32_t y,
                      int32_t x2) {
  int32_t s;
  tplgrowslot* slot;
  if (sdk->slotcount < 1) return 0;
  if (x2 - x1 + 1 > sdk->cachewidth) x2 = x1 + sdk->cachewidth - 1;
  if ((s = tobra_sdk_hit(sdk, 0, y)) != 0) return s;
  slot = tobra_sdk_take(sdk, &s);
  if (slot->valid && !sdk->readonly && slot->buffer)
    sdk->putrow(image, layer, slot->x1, slot->y, slot->x2, slot->buffer);
  slot->valid = 1;
  slot->stamp = sdk->useclock;
  slot->x1 = x1;
  slot->x2 = x2;
  slot->y = y;
  if (slot->buffer) sdk->getrow(image, layer, x1, y, x2, slot->buffer);
  return s;
}

int32_t RowCacheFetchBlock(tplgsdk* sdk, int32_t image, int32_t handle, int64_t offset,
                           int32_t count) {
  int32_t s;
  tplgrowslot* slot;
  (void)image;
  if (sdk->slotcount < 1) return 0;
  if (count > sdk->cachewidth) count = sdk->cachewidth;
  if ((s = tobra_sdk_hit(sdk, 1, offset)) != 0) return s;
  slot = tobra_sdk_take(sdk, &s);
  slot->valid = 1;
  slot->stamp = sdk->useclock;
  slot->offset = offset;
  if (slot->buffer)
    sdk->readblock(handle, offset, slot->buffer, (int64_t)count * sdk->cachepixelsize);
  return s;
}

uint8_t* RowCacheBuffer(tplgsdk* sdk, int32_t slot) {
  if (slot < 1 || slot > sdk->slotcount) return NULL;
  return sdk->slots[slot - 1].buffer;
}

static void tobra_sdk_release(tplgsdk* sdk, int32_t image, int32_t layer, int32_t writeback) {
  int32_t i;
  void* p;
  for (i = sdk->slotcount - 1; i >= 0; --i) {
    tplgrowslot* slot = &sdk->slots[i];
    if (writeback && slot->valid && !sdk->readonly && slot->buffer)
      sdk->putrow(image, layer, slot->x1, slot->y, slot->x2, slot->buffer);
    p = slot->buffer;
    sdk->freemem(&p);
    slot->buffer = NULL;
  }
  p = sdk->slots;
  if (p) sdk->freemem(&p);
  sdk->slots = NULL;
  sdk->slotcount = 0;
  sdk->lasthit = 0;
}

void RowCacheFlush(tplgsdk* sdk, int32_t image, int32_t layer) {
  tobra_sdk_release(sdk, image, layer, 1);
}

void RowCacheFree(tplgsdk* sdk) { tobra_sdk_release(sdk, 0, 0, 0); }

/* ---- Texts ---- */

void SubstituteArg(char* out, const char* pattern, const char* arg) {
  char work[512];
  const char* at;
  size_t n = tobra_sdk_strnlen(pattern, 255);
  memcpy(work, pattern, n);
  work[n] = 0;
  at = strstr(work, "%s");
  if (!at) {
    memcpy(out, work, n + 1);
    return;
  }
  {
    size_t head = (size_t)(at - work), a = arg ? tobra_sdk_strnlen(arg, 255) : 0;
    size_t tail = n - head - 2, total = head + a + tail;
    char result[768];
    memcpy(result, work, head);
    if (a) memcpy(result + head, arg, a);
    memcpy(result + head + a, at + 2, tail);
    if (total > 255) total = 255;
    memcpy(out, result, total);
    out[total] = 0;
  }
}

void SubstituteArgs2(char* out, const char* pattern, const char* a1, const char* a2) {
  char step[256];
  SubstituteArg(step, pattern, a1);
  SubstituteArg(out, step, a2);
}

void SubstituteArgs3(char* out, const char* pattern, const char* a1, const char* a2,
                     const char* a3) {
  char step[256];
  SubstituteArgs2(step, pattern, a1, a2);
  SubstituteArg(out, step, a3);
}

void SubstituteArgs4(char* out, const char* pattern, const char* a1, const char* a2, const char* a3,
                     const char* a4) {
  char step[256];
  SubstituteArgs3(step, pattern, a1, a2, a3);
  SubstituteArg(out, step, a4);
}

void PadRight(char* out, const char* text, int32_t width, char c) {
  size_t n = tobra_sdk_strnlen(text, 255);
  memcpy(out, text, n);
  while ((int32_t)n < width && n < 255) out[n++] = c;
  out[n] = 0;
}

void PluginIntToStr(char* out, int32_t value) { snprintf(out, 12, "%d", (int)value); }

/* ---- Option lists ---- */

void ParamListClear(tplgsdk* sdk, int32_t n) {
  tplginfo* r = tobra_sdk_record(sdk, n);
  if (!r) return;
  r->paramcount = 0;
  r->params = NULL;
}

void ParamAdd(tplgsdk* sdk, int32_t n, int32_t kind, const char* caption) {
  tplginfo* r = tobra_sdk_record(sdk, n);
  void* p;
  tparameter* item;
  size_t len;
  /* The host keeps at most TOBRA_MAXPARAMS items; more are dropped here so
   * the list never outgrows what was allocated. */
  if (!r || !sdk->reallocmem || r->paramcount < 0 || r->paramcount >= TOBRA_MAXPARAMS) return;
  p = r->params;
  sdk->reallocmem(&p, (int64_t)r->paramcount * (int64_t)sizeof(tparameter),
                  (int64_t)(r->paramcount + 1) * (int64_t)sizeof(tparameter));
  if (!p) return;
  r->params = (tparameter*)p;
  item = &r->params[r->paramcount];
  ++r->paramcount;
  len = caption ? tobra_sdk_strnlen(caption, 31) : 0;
  memset(&item->caption, 0, sizeof item->caption);
  item->caption.length = (uint8_t)len;
  if (len) memcpy(item->caption.text, caption, len);
  item->kind = kind;
  item->count = 0;
  item->values = NULL;
}

static tvalue* tobra_sdk_append(tplgsdk* sdk, int32_t n) {
  tplginfo* r = tobra_sdk_record(sdk, n);
  tparameter* item;
  void* p;
  if (!r || !sdk->reallocmem || r->paramcount < 1 || !r->params) return NULL;
  item = &r->params[r->paramcount - 1];
  if (item->count < 0 || item->count >= TOBRA_MAXVALUES) return NULL;
  p = item->values;
  sdk->reallocmem(&p, (int64_t)item->count * (int64_t)sizeof(tvalue),
                  (int64_t)(item->count + 1) * (int64_t)sizeof(tvalue));
  if (!p) return NULL;
  item->values = (tvalue*)p;
  ++item->count;
  memset(&item->values[item->count - 1], 0, sizeof(tvalue));
  return &item->values[item->count - 1];
}

void ParamAppendInt(tplgsdk* sdk, int32_t n, int32_t value) {
  tvalue* v = tobra_sdk_append(sdk, n);
  if (v) v->i = value;
}

void ParamAppendSmallInt(tplgsdk* sdk, int32_t n, int16_t value) {
  tvalue* v = tobra_sdk_append(sdk, n);
  if (v) v->s = value;
}

void ParamAppendMenu(tplgsdk* sdk, int32_t n, void* menu) {
  tvalue* v = tobra_sdk_append(sdk, n);
  if (v) v->p = menu;
}

void InsertEditBoxStr(tplgsdk* sdk, int32_t n, const char* caption, void* value) {
  ParamAdd(sdk, n, paramkindeditstr, caption);
  ParamAppendMenu(sdk, n, value);
}

void InsertMeter(tplgsdk* sdk, int32_t n, const char* caption, int32_t value, int32_t minimum,
                 int32_t maximum) {
  ParamAdd(sdk, n, paramkindmeter, caption);
  ParamAppendInt(sdk, n, value);
  ParamAppendInt(sdk, n, minimum);
  ParamAppendInt(sdk, n, maximum);
}

void InsertMenu(tplgsdk* sdk, int32_t n, const char* caption, int32_t selected, void* menu) {
  ParamAdd(sdk, n, paramkindmenu, caption);
  ParamAppendInt(sdk, n, selected);
  ParamAppendMenu(sdk, n, menu);
}

void InsertRadioEx(tplgsdk* sdk, int32_t n, const char* caption, int32_t value, int32_t group,
                   int32_t selected, int32_t flags) {
  ParamAdd(sdk, n, paramkindradio, caption);
  ParamAppendInt(sdk, n, value);
  ParamAppendInt(sdk, n, group);
  ParamAppendInt(sdk, n, selected);
  ParamAppendInt(sdk, n, flags);
}

void InsertRadio(tplgsdk* sdk, int32_t n, const char* caption, int32_t value, int32_t group,
                 int32_t selected) {
  InsertRadioEx(sdk, n, caption, value, group, selected, 0);
}

void InsertSeparator(tplgsdk* sdk, int32_t n) { ParamAdd(sdk, n, paramkindseparator, ""); }

static void tobra_sdk_matrix(tplgsdk* sdk, int32_t n, int32_t kind, int32_t cells) {
  int32_t i;
  ParamAdd(sdk, n, kind, "");
  for (i = 0; i < cells; ++i) {
    ParamAppendInt(sdk, n, 0);
    ParamAppendInt(sdk, n, -256);
    ParamAppendInt(sdk, n, 255);
  }
  InsertMeter(sdk, n, TOBRA_SDK_TEXT_DIVIDER, 9, 1, 255);
}

void insert_matrix_3x3(tplgsdk* sdk, int32_t n) { tobra_sdk_matrix(sdk, n, paramkindmatrix3x3, 9); }
void insert_matrix_5x5(tplgsdk* sdk, int32_t n) {
  tobra_sdk_matrix(sdk, n, paramkindmatrix5x5, 25);
}

void InsertCheckBox(tplgsdk* sdk, int32_t n, const char* caption, int32_t state) {
  ParamAdd(sdk, n, paramkindcheckbox, caption);
  ParamAppendInt(sdk, n, state);
}

void InsertColorSelector(tplgsdk* sdk, int32_t n, const char* caption, int16_t red, int16_t green,
                         int16_t blue) {
  ParamAdd(sdk, n, paramkindcolor, caption);
  ParamAppendInt(sdk, n, red);
  ParamAppendInt(sdk, n, green);
  ParamAppendInt(sdk, n, blue);
}

/* ---- Module frame ---- */

void PluginDescribe(tplgsdk* sdk, tplgdata* d, int32_t kind, const char* name,
                    const char* extensions, int32_t flags, int32_t number, tplgmainproc main,
                    tplgstepproc step, const char* shortname) {
  memset(d, 0, sizeof *d);
  d->kind = kind;
  PluginSetStr(&d->name, name);
  PluginSetStr(&d->extensions, extensions);
  d->flags = flags;
  d->number = number;
  d->main = main;
  d->step = step;
  d->finish = NULL;
  d->slot = (number >= 1 && number <= TOBRA_SDK_MAXSLOTS) ? &sdk->instance[number] : NULL;
  PluginSetStr(&d->shortname, shortname);
}

#ifdef __cplusplus
} /* extern "C" */
} /* namespace tobra */
#endif
#endif /* TOBRA_SDK_IMPLEMENTATION */
#endif /* TOBRA_SDK_H */
