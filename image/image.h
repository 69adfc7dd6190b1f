// image: the image table, image and layer records, their creation and
// destruction, and the layer row access through which tools, commands and
// modules read and write pixels, masks and the selection.
//
// The records are the shared data model: callers read and write their
// fields directly. Both are plain records (no owning C++ members), so they
// can be cleared and grown as blocks; every pointer in them is owned by the
// image and freed by DestroyImage unless its comment says otherwise.
#pragma once
#include <atomic>
#include <cstdint>
#include <string_view>

#include "helpers/colorops.h"
#include "image/memory.h"
#include "image/records.h"

namespace tobra {

inline constexpr int32_t maximages = 128;

// ---- Records of neighbouring units the image owns ----
// Minimal forms: the units that fill them (guides, paths, histogram, HTML,
// live effects) extend them; DestroyImage frees the buffers named here with
// MemFree. Maps, slices, notes, EXIF and text objects: image/records.h.

struct tguide {
  int32_t kind;  // guidehorizontal or guidevertical
  int32_t position;
};
enum : int32_t { guidehorizontal = 2, guidevertical = 3 };

// One cubic piece of a path segment: from its start anchor through two
// control points to its end anchor (image pixels); controls on their
// anchors make a straight line. Flags are 0 or 1.
struct tanchor {
  float startx, starty;
  float control1x, control1y;  // leaves the start anchor
  float control2x, control2y;  // arrives at the end anchor
  float endx, endy;
  int32_t complete;          // the end anchor has been set
  int32_t pulled1, pulled2;  // a control dragged on its own
  int32_t closes;            // ends on the segment's first anchor
};

// A sub-path: a chain of pieces (image/paths.h works on them).
struct tpathsegment {
  void* points;  // owned: pointcount tanchor pieces
  int32_t pointcount;
  int32_t combinemode;  // 0 new, 1 add, 2 subtract, when paths become a selection
};

struct tpath {
  tpathsegment* segments;  // owned array
  int32_t segmentcount;
  int32_t currentsegment;  // 1-based: the one clicks extend
  int32_t visible;
  char name[32];
};

// One line of an image's HTML block: a length-prefixed text of at most 251
// characters and its kind (1 editable, 2 and 3 fixed; the kind picks the
// colour).
struct thtmlline {
  uint8_t length;
  char text[251];
  int32_t kind;
};
enum : int32_t { htmllineeditable = 1, htmllinefixed = 2, htmllinefixedlight = 3 };

struct thtml {
  int32_t linecount;
  int32_t scrollx, maxscrollx;  // pixels
  int32_t scrolly, maxscrolly;
  thtmlline* lines;     // owned, linecount lines
  int32_t currentline;  // the line being edited, 0 = none
};

struct timghistogram {
  void* channels;  // owned
  int32_t kind;
  int32_t source;  // 0 entire image, 1 current layer, 2 selected region
};

struct tliveeffect;
using tliveeffectdestroyer = void (*)(int32_t image, int32_t layer, int32_t effect);
using tliveeffectprocessor = void (*)(int32_t image, int32_t layer, int32_t effect, int32_t x,
                                      int32_t y, int32_t count, uint8_t* source,
                                      uint8_t* destination);
struct tliveeffect {
  int32_t kind;
  int32_t enabled;
  void* preprocessor;
  tliveeffectprocessor processor;
  tliveeffectdestroyer destroyer;
  void* affectedarea;
  int32_t parametercount;
  void* parameters;  // parametercount x 4 bytes, owned
  void* buffer;      // owned
};

// ---- The records ----

// Edit targets and colour-management states as stored in files and read by
// modules: the numbers stay. The layer kinds (layerraster .. layergroup) are
// the module interface's.
enum : int32_t {
  editnothing = -1,
  editpixels = 0,
  editmask = 1,
  editselection = 2,
};
enum : int32_t {
  cmsoff = 0,
  cmsdisplay = 1,  // through displaytransform
  cmsproof = 2,    // through prooftransform
  cmssame = 3,     // image and monitor profiles equal: nothing converted
};

// The document window's view: one canvas, or the web tabs.
enum : int32_t { viewsingle = 0, viewtabbed = 1 };
enum : int32_t { viewtaboriginal = 1, viewtaboptimized = 2, viewtabpreview = 3 };

struct tlayer {
  char name[32];  // at most 31 bytes, zero-terminated
  int32_t x, y;
  int32_t width, height;
  int32_t boundsx1, boundsy1, boundsx2, boundsy2;
  int32_t pixels;  // memory handle, 0 = no pixel memory
  int32_t mask;    // memory handle, meaningful while maskpresent
  int32_t transparency;
  int32_t blendmode;
  int32_t kind;  // 1 raster, 2 adjustment, 3 fill, 4 text, 6 layer set
  int32_t maskpresent;
  int32_t maskenabled;
  int32_t visible;
  int32_t colortag;
  int32_t textobjectsize;
  ttextdata* textobject;  // owned, with its lists; textobjectsize is its stored size
  int32_t flags;          // 1 locks changeable, 2 pixels, 4 position, 8 transparency
  int32_t effectcount;
  tliveeffect* effects;  // owned array
  int32_t expanded;
  void* thumbnail;  // owned
  int32_t setgroup;
  int32_t setnumber;
  int32_t boundsstamp;
  int32_t marked;
  int32_t uniqueid;
};

inline constexpr int32_t layerlocktransparency = 8;
// A layer kind of files and modules besides the named ones, listed, drawn
// and given live effects like raster and text layers.
inline constexpr int32_t layerpainted = 5;

struct timage {
  char name[64];  // at most 63 bytes, zero-terminated
  float resolutionx, resolutiony;
  uint32_t created;  // packed date-time
  int32_t width, height;
  int32_t zoom;
  int32_t selwidth, selheight, selx, sely;
  int32_t scrollx, scrolly, maxscrollx, maxscrolly;
  int32_t layercount;
  int32_t currentlayer;
  int32_t window;
  int32_t preview;    // memory handle
  int32_t selection;  // memory handle, meaningful while hasselection
  int32_t gamma, gammared, gammagreen, gammablue;
  int32_t optimview;  // memory handle
  int32_t viewmode;   // viewsingle or viewtabbed
  int32_t viewtab;    // with viewtabbed: viewtaboriginal .. viewtabpreview
  int32_t optimstamp;
  int32_t changestamp;
  int32_t mapcount, currentmap;
  tmap* maps;
  int32_t slicecount, currentslice;
  tslice* slices;
  int32_t hotspotx, hotspoty;
  int32_t optimpane;
  int32_t optimdata;  // memory handle
  int32_t modified;
  int32_t animation;
  int32_t channelvisible[4];
  int32_t activechannel;  // 0 all, 1..n only that colour channel is written
  int32_t edittarget;     // 0 pixels, 1 layer mask, 2 selection, < 0 nothing
  int32_t colormode;      // 1 RGB, 2 Lab, 3 CMYK, 4 grey, 5 HDR
  int32_t inuse;
  int32_t hasselection;
  int32_t gammamode;
  int32_t channels, channelsize, pixelsize, pixelpad;
  int32_t cmsmode;
  void* displaytransform;  // released with CloseTransform
  void* prooftransform;
  char* profilename;  // 256-byte buffers
  char* profilename2;
  int32_t profilecount;
  void** profiles;  // released with CloseProfile
  void* embeddedprofile;
  int32_t embeddedsize;
  int32_t notecount;
  tnote* notes;
  texif* exif;
  thtml* html;
  int32_t flattened;  // memory handle; may be layer 1's own pixels
  int32_t transparencyflags;
  float exposure, shownexposure;
  timghistogram* histogram;
  int32_t guidecount;
  tguide* guides;
  int32_t originalwidth, originalheight;
  tpath* paths;
  int32_t pathcount;
  int32_t currentpath;
  tlayer* layers;  // layercount records; layer n at layers[n - 1]
  // Kept by the native format; placed after the layer list so that every
  // earlier field keeps its place.
  char author[32];           // the image's author, at most 31 bytes, zero-terminated
  int32_t markerx, markery;  // an icon is drawn there when both are 0 or more; -1 when new
};

// Slot n for image id n; slot 0 unused.
extern timage images[maximages + 1];

// The layer record of a 1-based index (no check).
inline tlayer& Layer(timage& img, int32_t layer) { return img.layers[layer - 1]; }

// ---- Parallel per-image tables ----

struct trenderarea {
  int32_t x1, x2;
  int32_t firstrow, nextrow, lastrow;
  int32_t done;
  int32_t renderedonce;
  int32_t shownframe;
  // 1 while every row of the native composite is as the last whole render
  // left it or newer: set when a whole area is finished, cleared when the
  // composites are made anew or a pending area is replaced unfinished.
  int32_t composited;
  // Counts the areas made pending, so that a caller can tell whether any
  // render came between two moments.
  uint32_t stamp;
  // 1 while the part of a whole area its document window shows (columns
  // showx1..showx2, rows showfirst..showlast, shownext the next) waits to
  // be composited and drawn before the rest.
  int32_t showing;
  int32_t showx1, showx2, showfirst, shownext, showlast;
  // 1 once that part is drawn: the whole area's end draws the window again
  // only when it shows another part by then.
  int32_t showndrawn;
  // 1 while a whole pass's native composite shares the pages of the lone
  // layer it equals, so that the pass writes no row of it.
  int32_t flatshared;
};
extern trenderarea renderareas[maximages + 1];

struct trunningeffect {
  std::atomic<int32_t> running{0};
  std::atomic<int32_t> abort{0};
};
extern trunningeffect runningeffects[maximages + 1];

// The selection as it was before the last selection command (Reselect).
struct tselectstack {
  int32_t valid;
  int32_t mask;                 // memory handle, owned by the entry
  int32_t width, height, x, y;  // the stored mask's rectangle
};
extern tselectstack previousselections[maximages + 1];

// Fade weight 0..255 of the faded row writer, per image.
extern int32_t fadeweights[maximages + 1];

// ---- Shared switches of the row access ----
// 1 = partly selected pixels blend the written colour with the old one;
// the brush stroke sets 0 for its duration.
extern int32_t selectionblend;
// 1 = selection bytes as they are; n = bytes between 0 and 255 shifted
// right by n in TargetPixelPut and LayerRowPutFaded.
extern int32_t softselectionshift;

// ---- What the image model needs of other units ----
// Configuration values copied into new images (held as the configuration
// holds them: gamma values divided by 100).
extern float Gamma, GammaRed, GammaGreen, GammaBlue;
extern int32_t GammaMode;
extern int32_t GammaUsed;
// Raised when the layers panel must redraw; the main loop clears it.
extern std::atomic<int32_t> layerpanelrefresh;

// Hooks the owning units assign at start-up. The defaults stand in: white
// background colour, the shell's generator formula, a log line, nothing.
extern void (*backgroundcolorhook)(uint8_t& r, uint8_t& g, uint8_t& b);
extern int32_t (*nextrandomhook)();
extern void (*outofmemorymessagehook)();
extern void (*closetransformhook)(void*& transform);
extern void (*closeprofilehook)(void*& profile);
extern void (*erasehistoryhook)(int32_t image);
extern void (*freeselectionoutlinehook)();
// Reads the flattened composite (FlattenedRowGet); nil reads layer 1.
extern void (*imagemergedreadhook)(int32_t image, int64_t offset, void* buffer, int64_t count);
// A copy of the merged image that a stamp stroke clones from (0 none);
// ImageMergedRead reads it instead of any image while set.
extern int32_t CloneMergedCopy;
// Bytes of the image's merged composite (or the clone copy); an image
// without pixels reads as transparent white (0 returned).
int32_t ImageMergedRead(int32_t image, int64_t offset, void* dest, int64_t count);
// The handle a merged read of the image reads without a hook or copy (0 none).
int32_t ImageMergedHandle(int32_t image);

// The painting tools' colour source (2 = the active pattern) and the
// pattern's RGB pixel at (x, y) (the hook wraps the coordinates into the
// pattern; nil or false = no pattern).
extern int32_t ColorSource;
extern bool (*patternpixelhook)(int32_t x, int32_t y, uint8_t& r, uint8_t& g, uint8_t& b);

// The shell's generator: seed x 1664525 + 1013904223, a value
// 0..2147450879 from the upper 16 bits of the seed.
int32_t NextRandom();

// Unit start-up: every render area done, switches at their start values.
void ImageUnitInit();

// ---- Lifecycle ----
int32_t FindFreeImageSlot();
// Image and layer sides are 1..maximageside; larger ones are refused (0).
inline constexpr int32_t maximageside = 16000;
int32_t CreateImage(int32_t width, int32_t height, std::string_view name, float resolution,
                    int32_t background, int32_t colormode);
// 1-based index of the new layer (the new current layer), or 0 when its
// pixel memory could not be had or a side passes maximageside (the layer is
// not added then). Width and height -1 make a layer without pixel memory.
int32_t CreateLayer(int32_t image, int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b,
                    uint8_t t);
int32_t NewImageLayer(int32_t image);
void DestroyLayer(int32_t image, int32_t layer);
// DestroyLayer, then the records above move down one place; the current
// layer stays within the count (callers that want another choose it).
void RemoveLayerRecord(int32_t image, int32_t layer);
void DestroyLayerEffects(int32_t image, int32_t layer);
void FreeImageComposites(int32_t image);
// What the store could not do for the image's pixels, summed over every
// layer's pixels and mask, the selection and the flattened composite: a
// lost write means the image is not whole (zeros for a bad image).
tmemoryfaults ImageMemoryFaults(int32_t image);
void DestroyImage(int32_t image);
// Free an image record's maps, slices, HTML block and paths with every
// buffer they own (the image and its undo snapshots).
void FreeImageMaps(timage& img);
void FreeImageSlices(timage& img);
void FreeImageHtml(timage& img);
void FreeImagePaths(timage& img);
// Free an image's notes and EXIF list, and a text object, with every
// buffer they own (nil stays nil).
void FreeImageNotes(timage& img);
void FreeImageExif(timage& img);
void FreeTextObject(ttextdata*& text);

// The fill colour of a new layer as a pattern in the image's layout;
// returns the pattern length (the pixel size).
int32_t LayerFillPattern(const timage& img, uint8_t r, uint8_t g, uint8_t b, uint8_t t,
                         uint8_t pattern[16]);
// Copies a text into a fixed name field, cut to fit without splitting a
// UTF-8 sequence.
void SetRecordName(char* field, int32_t size, std::string_view text);

// ---- Row access (image coordinates, inclusive spans) ----
// The image's edit target and active channel decide what these read and
// write.
void LayerRowGet(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2, void* buffer);
void LayerRowPut(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2, void* buffer);
// The same for a given edit target (editpixels, editmask, editselection)
// and active channel (0 all): callers that need another target than the
// user's pass it here instead of changing the shared image record, which a
// worker thread may be reading meanwhile.
void LayerTargetRowGet(int32_t image, int32_t layer, int32_t target, int32_t x1, int32_t y,
                       int32_t x2, void* buffer);
void LayerTargetRowPut(int32_t image, int32_t layer, int32_t target, int32_t channel, int32_t x1,
                       int32_t y, int32_t x2, void* buffer);
void LayerRowPutFaded(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2,
                      void* buffer);
// Maps row y, pixels x1..x2, in the layer's own pages (no copy) where
// LayerRowGet, a change and LayerRowPut would store exactly what map leaves
// there: the pixels are the edit target with every channel, no selection,
// transparency not locked. map gets whole pixels, piece by piece under the
// store's lock (it must not call the store), and must change each pixel by
// itself alone; the columns outside the layer are not visited (the pair
// drops them). False, and nothing visited, when the pair is needed.
using tlayerrowmap = void (*)(void* context, uint8_t* pixels, int32_t count);
bool LayerRowMapInPlace(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2,
                        tlayerrowmap map, void* context);
void LayerPixelRowGet(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2,
                      void* buffer);
void LayerPixelRowPut(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2,
                      void* buffer);
void LayerMaskRowGet(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2,
                     uint8_t* bytes);
void LayerMaskRowPut(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2,
                     const uint8_t* bytes);
void SelectionRowGet(int32_t image, int32_t x1, int32_t y, int32_t x2, uint8_t* bytes);
void SelectionRowPut(int32_t image, int32_t x1, int32_t y, int32_t x2, const uint8_t* bytes);
void FlattenedRowGet(int32_t image, int32_t x1, int32_t y, int32_t x2, void* buffer);
uint8_t SelectionPixelGet(int32_t image, int32_t x, int32_t y);

void LayerPixelGet(int32_t image, int32_t layer, int32_t x, int32_t y, coloruniv& colour);
void TargetPixelPut(int32_t image, int32_t layer, int32_t x, int32_t y, const coloruniv& colour);
void LayerPixelGetPlain(int32_t image, int32_t layer, int32_t x, int32_t y, coloruniv& colour);
void LayerMaskPixelGet(int32_t image, int32_t layer, int32_t x, int32_t y, uint8_t& value);

// Fills x1..x2, y1..y2 of the layer with colour (in the image's layout) or
// the active pattern, at opacity 0..100 percent, through LayerRowPut.
void FillRectWithColorSource(int32_t image, int32_t layer, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2, const coloruniv& colour, int32_t opacity);

// Grey value m presented as one pixel of the image's layout (the mask and
// selection targets), and the grey value a pixel of the layout stands for.
void GreyToPixel(const timage& img, uint8_t m, uint8_t* pixel);
uint8_t PixelToGrey(const timage& img, const uint8_t* pixel);

}  // namespace tobra
