// Undo history: every snapshot kind is taken, the image changed as its
// command would, and undo brings back the same pixels, masks, selection and
// records; groups, the log, copy-on-write layer snapshots and area edges.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/tests/composite_support.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"

namespace tobra {
namespace {

// Allocates through the engine's own MemAlloc and clears the block, so fields that SetUp leaves
// out start as zero: the text object's second font pointer or the effect's second parameter need
// no explicit value. The count is widened to 64 bits before the multiplication.
template <typename T>
T* Block(int32_t count) {
  T* p = nullptr;
  MemAlloc(p, int64_t(count) * int64_t(sizeof(T)));
  ZeroMem(p, int64_t(count) * int64_t(sizeof(T)));
  return p;
}

// Stores a length and the bare characters, with no terminator. The length is cut to 8 bits while
// the copy takes the whole text, so the text must be at most 255 bytes and fit the field. Bytes of
// a longer earlier text stay behind the new length; Text() stops before them.
void SetText(tstring255& field, const std::string& text) {
  field.length = uint8_t(text.size());
  std::memcpy(field.text, text.data(), text.size());
}
std::string Text(const tstring255& field) { return std::string(field.text, field.length); }

void AppendBytes(std::string& out, const void* p, size_t n) {
  out.append(static_cast<const char*>(p), n);
}
// Takes the raw bytes of the object, padding and pointers included, so it suits plain records
// whose whole content lies inside them. Records with pointers are taken apart in State instead.
template <typename T>
void Append(std::string& out, const T& v) {
  AppendBytes(out, &v, sizeof v);
}

// Reads the block row by row using its own row length, not a layer's width, so it still works
// after a test has changed the width. The last byte of a row is inclusive: a mask of 256 bytes in
// rows of 16 gives 16 reads of bytes 0 to 15.
void AppendHandle(std::string& out, int32_t h) {
  // Handle 0 gets its own text, so losing a block altogether also shows up as a difference, and no
  // row length is looked up for it.
  if (!h) return out.append("no handle"), void();
  const int32_t length = memhandles[h]->rowlength;
  std::string row(size_t(length), '\0');
  for (int64_t y = 0; y < memhandles[h]->totalbytes / length; ++y) {
    MemoryRowRead(0, int32_t(y), length - 1, h, row.data());
    out += row;
  }
}

// Everything a snapshot kind may protect, as one comparable text. Ids and
// handle numbers are left out: a restore makes new ones.
std::string State(int32_t image) {
  const timage& img = images[image];
  std::string s;
  // The counts go in ahead of the contents, so an added or removed layer, guide, map, slice or
  // path changes the text even if the remaining bytes happen to match.
  for (int32_t v : {img.width, img.height, img.colormode, img.layercount, img.hasselection,
                    img.selx, img.sely, img.selwidth, img.selheight, img.guidecount, img.mapcount,
                    img.slicecount, img.pathcount, img.markerx, img.markery})
    Append(s, v);
  AppendBytes(s, img.author, sizeof img.author);
  for (int32_t k = 1; k <= img.layercount; ++k) {
    const tlayer& l = img.layers[k - 1];
    AppendBytes(s, l.name, sizeof l.name);
    for (int32_t v : {l.x, l.y, l.width, l.height, l.transparency, l.blendmode, l.kind,
                      l.maskpresent, l.visible, l.flags, l.effectcount})
      Append(s, v);
    AppendHandle(s, l.pixels);
    // The mask is read only while the layer says it has one; the maskpresent value itself was
    // appended above, so adding or deleting a mask still differs.
    if (l.maskpresent) AppendHandle(s, l.mask);
    // Parameters are stored as untyped 4-byte values behind a pointer, so the bytes are compared,
    // not the pointer, which may differ after a restore.
    for (int32_t e = 0; e < l.effectcount; ++e)
      AppendBytes(s, l.effects[e].parameters, size_t(l.effects[e].parametercount) * 4);
    if (const ttextdata* t = l.textobject) {
      for (int32_t v : {t->fontcount, t->charcount, t->thumbnailsize}) Append(s, v);
      AppendBytes(s, t->characters, size_t(t->charcount) * sizeof(ttextobj));
      for (int32_t f = 0; f < t->fontcount; ++f) {
        Append(s, t->fonts[f].family);
        AppendBytes(s, t->fonts[f].thumbnail, size_t(t->thumbnailsize));
      }
    }
  }
  // The selection's memory counts only while hasselection is set; a case that frees it must clear
  // the flag too, or this would read a dead handle.
  if (img.hasselection) AppendHandle(s, img.selection);
  for (int32_t g = 0; g < img.guidecount; ++g) Append(s, img.guides[g]);
  for (int32_t m = 0; m < img.mapcount; ++m) {
    AppendBytes(s, img.maps[m].points, size_t(img.maps[m].pointcount) * 8);
    for (int32_t p = 0; p < img.maps[m].propertycount; ++p) s += Text(img.maps[m].properties[p]);
  }
  for (int32_t k = 0; k < img.slicecount; ++k) {
    const tslice& sl = img.slices[k];
    for (int32_t v : {sl.x1, sl.y1, sl.x2, sl.y2, sl.textcount}) Append(s, v);
    Append(s, sl.settings.colortable);
    for (int32_t t = 0; t < sl.textcount; ++t) s += Text(sl.texts[t]);
    for (int32_t p = 0; p < sl.settings.paramcount; ++p)
      AppendBytes(s, sl.settings.params[p].values, size_t(sl.settings.params[p].count) * 8);
  }
  // One segment's points are four 32-bit values, 16 bytes, the size SetUp allocates.
  for (int32_t p = 0; p < img.pathcount; ++p)
    for (int32_t g = 0; g < img.paths[p].segmentcount; ++g)
      AppendBytes(s, img.paths[p].segments[g].points, 16);
  if (img.html)
    for (int32_t i = 0; i < img.html->linecount; ++i) Append(s, img.html->lines[i]);
  for (int32_t k = 0; k < img.notecount; ++k) {
    const tnote& n = img.notes[k];
    for (int32_t v : {n.x1, n.y1, n.x2, n.y2, n.textlength}) Append(s, v);
    AppendBytes(s, n.text, size_t(n.textlength));
  }
  return s;
}

// Turns every square layer (or only the current one) by 90 degrees.
void Rotate(int32_t image, bool right, bool all) {
  timage& img = images[image];
  for (int32_t k = 1; k <= img.layercount; ++k) {
    if (!all && k != img.currentlayer) continue;
    tlayer& l = Layer(img, k);
    const int32_t n = l.width, ps = img.pixelsize;
    // A separate source copy is needed: turning in place would overwrite pixels that are still to
    // be read.
    std::vector<uint8_t> from(size_t(n) * n * ps), to(from.size());
    MemoryRead(l.pixels, 0, from.data(), int64_t(from.size()));
    for (int32_t y = 0; y < n; ++y)
      for (int32_t x = 0; x < n; ++x) {
        // The two directions must be exact inverses, or undo could not bring a layer back. With n
        // = 16, a right turn sends (2, 5) to (10, 2), and a left turn sends (10, 2) back to (2,
        // 5).
        const int32_t tx = right ? n - 1 - y : y, ty = right ? x : n - 1 - x;
        std::memcpy(&to[size_t(ty * n + tx) * ps], &from[size_t(y * n + x) * ps], size_t(ps));
      }
    MemoryWrite(to.data(), int64_t(to.size()), l.pixels, 0);
  }
}

class History : public testsupport::ImageFixture {
 protected:
  // Builds one 16 x 16 image that owns something of every sort that State reads, so that each
  // snapshot kind has data to lose. Both layers fill the image at (0, 0), and the tests rely on
  // the exact values set here.
  void SetUp() override {
    ImageFixture::SetUp();
    HistoryUnitInit();
    rotatelayershook = Rotate;
    image = NewImage(16, 16, 1);
    timage& img = images[image];
    for (int32_t k = 0; k < 2; ++k) {
      AddLayer(image, 16, 16, 0, 0, {uint8_t(10 + k), 20, 30, 0});
      tlayer& l = Layer(img, k + 1);
      for (int32_t y = 0; y < 16; ++y) {
        std::vector<uint8_t> row(64);
        // Neighbouring bytes, rows and the two layers all get different values, so shifted or
        // swapped rows are noticed. On layer 2, row 1 starts with the pixel 8, 11, 14, 17 (i * 3 +
        // 7 + 1), which AreaRowsOutsideTheLayer expects back.
        for (int32_t i = 0; i < 64; ++i) row[i] = uint8_t(i * 3 + y * 7 + k);
        MemoryRowWrite(0, y, 63, l.pixels, row.data());
      }
    }
    tlayer& bottom = Layer(img, 1);
    ASSERT_EQ(AllocateMemory(bottom.mask, 256, 16), 1);
    std::vector<uint8_t> mask(256);
    for (int32_t i = 0; i < 256; ++i) mask[i] = uint8_t(i);
    MemoryWrite(mask.data(), 256, bottom.mask, 0);
    bottom.maskpresent = bottom.maskenabled = 1;
    tlayer& top = Layer(img, 2);
    top.effectcount = 1;
    top.effects = Block<tliveeffect>(1);
    top.effects[0].kind = 3;
    top.effects[0].parametercount = 2;
    top.effects[0].parameters = Block<int32_t>(2);
    static_cast<int32_t*>(top.effects[0].parameters)[0] = 7;
    ASSERT_EQ(AllocateMemory(img.selection, 64, 8), 1);
    std::vector<uint8_t> sel(64, 200);
    MemoryWrite(sel.data(), 64, img.selection, 0);
    // The box covers (2, 3) to (9, 10), with 200 in each of its bytes: partly selected, so a row
    // written through it would be mixed with the old pixels.
    img.hasselection = 1, img.selx = 2, img.sely = 3, img.selwidth = 8, img.selheight = 8;
    img.guides = Block<tguide>(2);
    img.guides[0] = {2, 5}, img.guides[1] = {3, 9};
    img.guidecount = 2;
    img.maps = Block<tmap>(1);
    img.maps[0].pointcount = 2;
    img.maps[0].points = Block<tcoord>(2);
    img.maps[0].points[1].y = 11;
    img.maps[0].propertycount = 2;
    img.maps[0].properties = Block<tstring255>(2);
    SetText(img.maps[0].properties[1], "#top");
    img.mapcount = 1;
    img.slices = Block<tslice>(1);
    tslice& slice = img.slices[0];
    slice.x2 = slice.y2 = 7;
    slice.list1 = Block<uint8_t>(256);
    slice.textcount = 2;
    slice.texts = Block<tstring255>(2);
    SetText(slice.texts[0], "slice1");
    slice.settings.colortable[3] = {1, 2, 3, 0};
    slice.settings.paramcount = 1;
    // The array has room for the maximum number of parameters although one is in use; State
    // compares only the used ones. The same holds for the values two lines below.
    slice.settings.params = Block<tparameter>(TOBRA_MAXPARAMS);
    slice.settings.params[0].count = 2;
    slice.settings.params[0].values = Block<tvalue>(TOBRA_MAXVALUES);
    slice.settings.params[0].values[1].i = 75;
    img.slicecount = 1;
    // A text object on layer 1, with one font and its thumbnail.
    ttextdata* text = Block<ttextdata>(1);
    text->version = 256;
    text->fontcount = 1;
    text->fonts = Block<tfontobj>(1);
    text->thumbnailsize = 4;
    text->fonts[0].thumbnail = Block<uint8_t>(4);
    text->fonts[0].thumbnail[2] = 9;
    text->charcount = 2;
    text->characters = Block<ttextobj>(2);
    text->characters[1].character = 'b';
    Layer(img, 1).textobject = text;
    img.paths = Block<tpath>(1);
    img.paths[0].segments = Block<tpathsegment>(1);
    img.paths[0].segmentcount = 1;
    img.paths[0].segments[0].points = Block<int32_t>(4);
    img.pathcount = 1;
    thtml& html = *img.html;
    html.lines = Block<thtmlline>(2);
    html.linecount = 2;
    html.lines[0] = {5, "<img>", 1};
    html.lines[1] = {4, "</a>", 2};
    img.notes = Block<tnote>(1);
    img.notes[0] = {3, Block<char>(3), 1, 2, 2, 9, 6};
    // Exactly three characters without a terminator; State reads them by textlength.
    std::memcpy(img.notes[0].text, "abc", 3);
    img.notecount = 1;
    img.currentlayer = 2;
  }
  // The hook is global and outlives the fixture, so it is cleared here for whatever test runs
  // next.
  void TearDown() override {
    rotatelayershook = nullptr;
    ImageFixture::TearDown();
  }
  timage& img() { return images[image]; }
  int32_t image = 0;
};

// Deletes a layer as the layers panel does.
void DeleteLayer(int32_t image, int32_t layer) {
  timage& img = images[image];
  DestroyLayer(image, layer);
  for (int32_t k = layer; k < img.layercount; ++k) img.layers[k - 1] = img.layers[k];
  --img.layercount;
  img.currentlayer = std::min(img.currentlayer, img.layercount);
}

// The cases run one after another on the same image, each starting from what the previous undo
// restored. A failed restore can therefore make later cases fail as well.
TEST_F(History, EveryKindComesBack) {
  struct Case {
    int32_t kind;
    std::function<void(int32_t image)> change;  // takes the snapshot and changes the image
  } cases[] = {
      {snaparea,
       [](int32_t id) {
         // The area reaches row 12 while the selection ends at row 10. As the selection is back on
         // when undo runs, the old rows must return unmixed, also outside the selection.
         SaveState(id, 2, snaparea, 2, 3, 9, 12, "fill");
         images[id].hasselection = 0;  // the fill below reaches every pixel
         std::vector<uint8_t> row(64, 99);
         for (int32_t y = 3; y <= 12; ++y) LayerRowPut(id, 2, 2, y, 9, row.data());
         // An area snapshot does not keep the selection, so the case has to restore the flag
         // itself for the final comparison.
         images[id].hasselection = 1;
       }},
      {snapposition,
       [](int32_t id) {
         // A move is recorded after it happened, as a distance and not as the old position: the
         // caller writes the shift of (3, -2) into the snapshot's layer record, and undo has to
         // take it off again.
         Layer(images[id], 2).x += 3, Layer(images[id], 2).y -= 2;
         SaveStateSimple(id, 2, snapposition, "move");
         NewestSnapshot(id)->image->layers[0].x = 3;
         NewestSnapshot(id)->image->layers[0].y = -2;
       }},
      {snaplayeradded,
       [](int32_t id) {
         // An addition is recorded once the layer exists, since undo only has to remove it and
         // there are no old pixels to keep. The same order is used for an added mask.
         CreateLayer(id, 8, 8, 1, 2, 3, 0);
         SaveStateSimple(id, 0, snaplayeradded, "new layer");
       }},
      {snaplayerdeleted,
       [](int32_t id) {
         SaveStateSimple(id, 1, snaplayerdeleted, "delete");
         DeleteLayer(id, 1);
       }},
      {snaplayer,
       [](int32_t id) {
         SaveStateSimple(id, 1, snaplayer, "resize");
         const uint8_t v[8] = {1, 1, 1, 1, 1, 1, 1, 1};
         MemoryWrite(v, 8, Layer(images[id], 1).pixels, 100);
         MemoryWrite(v, 8, Layer(images[id], 1).mask, 100);
         Layer(images[id], 1).width = 15;
       }},
      {snaprotatedleft,
       [](int32_t id) {
         SaveStateSimple(id, 0, snaprotatedleft, "rotate");
         Rotate(id, false, false);
       }},
      {snaprotatedright,
       [](int32_t id) {
         SaveStateSimple(id, 0, snaprotatedright, "rotate");
         Rotate(id, true, false);
       }},
      {snapmaskadded,
       [](int32_t id) {
         tlayer& l = Layer(images[id], 2);
         (void)AllocateMemory(l.mask, 256, 16);
         l.maskpresent = 1;
         SaveStateSimple(id, 0, snapmaskadded, "add mask");
       }},
      {snapmaskdeleted,
       [](int32_t id) {
         // The snapshot must come before the mask's memory is released, as it is what keeps the
         // bytes for undo.
         SaveStateSimple(id, 1, snapmaskdeleted, "delete mask");
         tlayer& l = Layer(images[id], 1);
         DeallocateMemory(l.mask);
         l.maskpresent = 0;
       }},
      {snapimage,
       [](int32_t id) {
         // Touches the size, the layer list, the selection, a slice, the author and the marker in
         // one step, because this kind has to bring back the image as a whole.
         SaveStateSimple(id, 0, snapimage, "crop");
         FreeImageComposites(id);
         images[id].width = images[id].height = 8;
         DeleteLayer(id, 2);
         Layer(images[id], 1).width = 8;
         DeallocateMemory(images[id].selection);
         images[id].hasselection = 0;
         images[id].slices[0].x2 = 3;
         SetRecordName(images[id].author, sizeof images[id].author, "Someone else");
         images[id].markerx = images[id].markery = 4;
       }},
      {snapimagerotatedright,
       [](int32_t id) {
         SaveStateSimple(id, 0, snapimagerotatedright, "rotate");
         Rotate(id, true, true);
       }},
      {snapimagerotatedleft,
       [](int32_t id) {
         SaveStateSimple(id, 0, snapimagerotatedleft, "rotate");
         Rotate(id, false, true);
       }},
      {snapmaps,
       [](int32_t id) {
         SaveStateSimple(id, 0, snapmaps, "map");
         // The changed bytes lie behind the record's pointers. A snapshot that copied just the map
         // records would share these points and properties, and change along with the image. The
         // slice, effect, path, text, HTML and note cases probe the same thing.
         images[id].maps[0].points[1].y = 50;
         SetText(images[id].maps[0].properties[1], "#bottom");
       }},
      {snapslices,
       [](int32_t id) {
         SaveStateSimple(id, 0, snapslices, "slice");
         tslice& slice = images[id].slices[0];
         slice.x1 = 4;
         SetText(slice.texts[0], "renamed");
         slice.settings.colortable[3].g = 200;
         slice.settings.params[0].values[1].i = 10;
       }},
      {snapselection,
       [](int32_t id) {
         SaveStateSimple(id, 0, snapselection, "selection");
         const uint8_t v = 1;
         MemoryWrite(&v, 1, images[id].selection, 9);
         images[id].selx = 0;
       }},
      {snapeffects,
       [](int32_t id) {
         SaveStateSimple(id, 2, snapeffects, "effect");
         static_cast<int32_t*>(Layer(images[id], 2).effects[0].parameters)[1] = 42;
       }},
      {snapproperties,
       [](int32_t id) {
         SaveStateSimple(id, 2, snapproperties, "properties");
         Layer(images[id], 2).blendmode = 3;
         Layer(images[id], 2).transparency = 100;
         Layer(images[id], 2).flags = 9;
       }},
      {snappaths,
       [](int32_t id) {
         SaveStateSimple(id, 0, snappaths, "path");
         static_cast<int32_t*>(images[id].paths[0].segments[0].points)[2] = 8;
       }},
      {snaplayerrecord,
       [](int32_t id) {
         SaveStateSimple(id, 1, snaplayerrecord, "text");
         SetRecordName(Layer(images[id], 1).name, 32, "Changed");
         Layer(images[id], 1).visible = 0;
         Layer(images[id], 1).textobject->characters[1].character = 'c';
         Layer(images[id], 1).textobject->fonts[0].thumbnail[2] = 1;
       }},
      {snapguides,
       [](int32_t id) {
         SaveStateSimple(id, 0, snapguides, "guide");
         images[id].guides[1].position = 12;
         images[id].guidecount = 1;
       }},
      {snapselectionmove,
       [](int32_t id) {
         SaveStateSimple(id, 0, snapselectionmove, "nudge");
         images[id].selx += 4, images[id].sely -= 1;
         // As with a layer move, the snapshot carries the distance, here (4, -1), and not the
         // selection's old corner.
         NewestSnapshot(id)->image->selx = 4;
         NewestSnapshot(id)->image->sely = -1;
       }},
      {snaphtml,
       [](int32_t id) {
         SaveStateSimple(id, 0, snaphtml, "Edit HTML");
         images[id].html->lines[0].text[1] = 'x';
         images[id].html->linecount = 1;
       }},
      {snapnotes,
       [](int32_t id) {
         SaveStateSimple(id, 0, snapnotes, "horizontal flip");
         images[id].notes[0].x1 = 5;
         images[id].notes[0].text[0] = 'x';
       }},
  };
  // Guards the table's size: a case added or dropped has to be accompanied by a new number here.
  ASSERT_EQ(std::size(cases), 23u);
  for (const Case& c : cases) {
    img().currentlayer = 2;  // undoing a deletion makes the restored layer current
    const std::string before = State(image);
    c.change(image);
    ASSERT_EQ(histories[image].count, 1) << "kind " << c.kind;
    EXPECT_EQ(histories[image].snapshots[0].kind, c.kind);
    // Without this check a change that did nothing would let the undo comparison pass for free.
    // Comparing inside EXPECT_TRUE also keeps the long binary texts out of the failure message.
    EXPECT_TRUE(State(image) != before) << "kind " << c.kind << " changed nothing";
    int32_t x1, y1, x2, y2;
    // Cleared after the change, so the 1 expected below can only come from the undo itself.
    img().modified = 0;
    ASSERT_TRUE(Back(image, x1, y1, x2, y2));
    EXPECT_TRUE(State(image) == before) << "kind " << c.kind;
    EXPECT_EQ(histories[image].count, 0);
    EXPECT_EQ(img().modified, 1);
  }
  // One variable serves as all four outputs: with nothing to undo, Back must return false and
  // write none of them, so the 5 survives.
  int32_t x1 = 5;
  EXPECT_FALSE(Back(image, x1, x1, x1, x1)) << "an empty history";
  EXPECT_EQ(x1, 5);
}

// Nothing is changed between saving and undoing; only the reported rectangle matters. Every kind
// is given the same box, but just the area kind may report it. An inverted box, 15 to 0, has its
// start past its end and so covers no pixel.
TEST_F(History, AffectedAreas) {
  struct Case {
    int32_t kind;
    int32_t x1, y1, x2, y2;
  } cases[] = {
      {snaparea, 2, 3, 9, 12},  {snapguides, 15, 15, 0, 0},  // nothing to render: inverted
      {snapmaps, 15, 15, 0, 0}, {snapselection, 0, 0, 15, 15}, {snapproperties, 0, 0, 15, 15},
  };
  for (const Case& c : cases) {
    SaveState(image, 2, c.kind, 2, 3, 9, 12, "step");
    int32_t x1, y1, x2, y2;
    ASSERT_TRUE(Back(image, x1, y1, x2, y2));
    EXPECT_EQ(x1, c.x1) << c.kind;
    EXPECT_EQ(y1, c.y1) << c.kind;
    EXPECT_EQ(x2, c.x2) << c.kind;
    EXPECT_EQ(y2, c.y2) << c.kind;
  }
}

TEST_F(History, GroupsUndoAsOneStepAndLogIt) {
  SaveStateSimple(image, 2, snapproperties, "a");
  SaveStateSimple(image, 0, snapguides, "b");
  SaveStateSimple(image, 0, snapmaps, "c");
  // The group size sits on the newest snapshot and counts itself, so 3 ties "c", "b" and "a"
  // together. The first Back below removes only "d" and leaves a count of 3.
  NewestSnapshot(image)->group = 3;
  SaveStateSimple(image, 0, snapslices, "d");  // a later step stays separate
  int32_t x1, y1, x2, y2;
  ASSERT_TRUE(Back(image, x1, y1, x2, y2));
  EXPECT_EQ(histories[image].count, 3);
  ResetDebugLog();  // a fresh log in this test's data folder
  debuglog("mark");
  const std::string path = DebugLogPath();
  // Measured after the mark is written, because file_size throws if the file does not exist;
  // reading from this offset then skips everything logged before the undo.
  const auto start = std::filesystem::file_size(path);
  ASSERT_TRUE(Back(image, x1, y1, x2, y2));
  EXPECT_EQ(histories[image].count, 0);
  std::ifstream log(path);
  log.seekg(std::streamoff(start));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  std::vector<std::string> history;
  for (const std::string& l : lines)
    if (l.find("History.") != std::string::npos) history.push_back(l);
  // Snapshots are restored newest first, and each is destroyed before the next is restored. One
  // area is reported for the whole group: maps and guides add nothing, the layer's properties add
  // 0 to 15 both ways.
  const std::vector<std::string> want = {
      "History.Back (image=" + std::to_string(image) + ",count=3)",
      " History.Restore (snapshot=3,layer=0)",
      " History.Destroy (snapshot=3)",
      " History.Restore (snapshot=2,layer=0)",
      " History.Destroy (snapshot=2)",
      " History.Restore (snapshot=1,layer=2)",
      " History.Destroy (snapshot=1)",
      "History.AffectedArea (0,0,15,15)"};
  EXPECT_EQ(history, want);
  // A group larger than the list stops at its end.
  SaveStateSimple(image, 0, snapguides, "e");
  NewestSnapshot(image)->group = 5;
  ASSERT_TRUE(Back(image, x1, y1, x2, y2));
  EXPECT_EQ(histories[image].count, 0);
}

// Memory in use is compared across three snapshots that each hold layer 1's pixels. An unchanged
// figure means they refer to the same pages, and the rising shared count confirms it.
TEST_F(History, WholeLayerSnapshotsShareTheirPages) {
  const tmemorystats before = GetMemoryStats();
  const int64_t inuse = memoryinuse.load();
  SaveStateSimple(image, 1, snaplayer, "rotate");
  SaveStateSimple(image, 1, snaplayerdeleted, "delete");
  SaveStateSimple(image, 0, snapimage, "crop");
  EXPECT_EQ(memoryinuse.load(), inuse) << "no page copied";
  EXPECT_GT(GetMemoryStats().shared, before.shared);
  // One written row copies one page; undo gives it back.
  std::vector<uint8_t> row(64, 1);
  LayerRowPut(image, 1, 0, 0, 15, row.data());
  // Exactly one page more, not one per snapshot: all three go on sharing the old page while the
  // layer gets its own.
  EXPECT_EQ(memoryinuse.load(), inuse + mempagesize);
  EraseHistory(image);
  EXPECT_EQ(histories[image].count, 0);
  EXPECT_EQ(histories[image].snapshots, nullptr);
}

// An area snapshot of the whole layer's pixels shares the pages too; of the
// mask shown as pixels it is a copy of the rows. Undo brings back every
// byte either way.
TEST_F(History, WholeLayerAreaSnapshots) {
  // Switched off before the state is taken, since State includes the flag, and so that the rows
  // below overwrite every pixel without mixing.
  img().hasselection = 0;
  const std::string before = State(image);
  const int64_t inuse = memoryinuse.load();
  std::vector<uint8_t> row(64, 1);
  for (const int32_t target : {editpixels, editmask}) {
    img().edittarget = target;
    SaveState(image, 1, snaparea, 0, 0, 15, 15, "levels");
    if (target == editpixels) EXPECT_EQ(memoryinuse.load(), inuse) << "no page copied";
    else EXPECT_GT(memoryinuse.load(), inuse) << "the mask as pixels is a copy";
    for (int32_t y = 0; y < 16; ++y) LayerRowPut(image, 1, 0, y, 15, row.data());
    EXPECT_NE(State(image), before);
    int32_t x1, y1, x2, y2;
    ASSERT_TRUE(Back(image, x1, y1, x2, y2));
    // Reset only after the undo, which has to put the rows back into the same target they were
    // saved from.
    img().edittarget = editpixels;
    EXPECT_EQ(State(image), before) << target;
  }
}

// With the layer at x = 4, the area from 2 to 5 has two pixels outside and two in layer columns 0
// and 1. The saved row is 16 bytes: 8 of 255, then the two real pixels.
TEST_F(History, AreaRowsOutsideTheLayer) {
  tlayer& l = Layer(img(), 2);
  l.x = 4;  // the area starts two pixels left of the layer
  img().hasselection = 0;
  SaveState(image, 2, snaparea, 2, 0, 5, 0, "stroke");
  // The reference points into the snapshot, so it may be used only until Back destroys that
  // snapshot.
  const tlayer& saved = NewestSnapshot(image)->image->layers[0];
  std::vector<uint8_t> bytes(16);
  MemoryRead(saved.pixels, 0, bytes.data(), 16);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], 255) << "left of the layer";
  std::vector<uint8_t> row(16, 7);
  LayerRowPut(image, 2, 2, 0, 5, row.data());
  int32_t x1, y1, x2, y2;
  ASSERT_TRUE(Back(image, x1, y1, x2, y2));
  std::vector<uint8_t> got(8);
  MemoryRowRead(0, 0, 7, l.pixels, got.data());
  // Row 0 of layer 2 was filled with i * 3 + 1, so both columns must hold their first values again
  // and not the painted 7.
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(got[i], uint8_t(i * 3 + 1));

  // Active channel 2 at undo time: only the second byte and transparency
  // come back; with the transparency lock only the second.
  l.x = 0;
  for (int32_t lock : {0, 8}) {
    l.flags = 1 | lock;
    SaveState(image, 2, snaparea, 0, 1, 0, 1, "stroke");
    const uint8_t paint[4] = {1, 2, 3, 4};
    // Writes straight to the memory, past the lock and the channel choice, so all four bytes
    // really change before the undo.
    MemoryRowWrite(0, 1, 3, l.pixels, paint);
    // Set for the undo alone. The pixel was 8, 11, 14, 17 and is painted 1, 2, 3, 4, so undo gives
    // 1, 11, 3, 17. The locked round starts from that result and ends with 1, 11, 3, 4.
    img().activechannel = 2;
    ASSERT_TRUE(Back(image, x1, y1, x2, y2));
    img().activechannel = 0;
    uint8_t px[4];
    MemoryRowRead(0, 1, 3, l.pixels, px);
    EXPECT_EQ(px[0], 1);
    EXPECT_EQ(px[1], 11);
    EXPECT_EQ(px[2], 3);
    EXPECT_EQ(px[3], lock ? 4 : 17);
  }
}

// The lines this run's log gained while `body` ran.
std::vector<std::string> LogLinesOf(const std::function<void()>& body) {
  ResetDebugLog();  // a fresh log in this test's data folder
  debuglog("mark");
  const std::string path = DebugLogPath();
  const auto start = std::filesystem::file_size(path);
  body();
  std::ifstream log(path);
  log.seekg(std::streamoff(start));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

TEST_F(History, SnapshotsMarkOnlyRealHandlesForSwapping) {
  // Layer 2 has no mask; an area snapshot keeps neither a mask nor a
  // selection; the selection snapshot below is taken without a selection.
  const std::vector<std::string> lines = LogLinesOf([this] {
    SaveState(image, 2, snaparea, 0, 0, 7, 7, "stroke");
    SaveStateSimple(image, 2, snaplayer, "resize");
    SaveStateSimple(image, 2, snaplayerdeleted, "delete");
    SaveStateSimple(image, 0, snapimage, "crop");
    // The memory is freed and the flag cleared before the last snapshot, so this one has no
    // selection handle to keep.
    DeallocateMemory(img().selection);
    img().hasselection = 0;
    SaveStateSimple(image, 0, snapselection, "deselect");
  });
  // Confirms that all five snapshots were really taken; otherwise a log without complaints would
  // prove nothing.
  EXPECT_EQ(histories[image].count, 5);
  for (const std::string& l : lines)
    EXPECT_EQ(l.find("Bad or unused internal handle"), std::string::npos) << l;
}

// Undoing a turn needs the hook, so without it a snapshot would be a step that Back could not
// carry out. SaveStateSimple must then return 0 and leave the list empty, while a guide snapshot
// still returns 1.
TEST_F(History, TurnsOfLayersAreNotRecordedWhileTheyCannotBeUndone) {
  rotatelayershook = nullptr;
  for (int32_t kind :
       {snaprotatedleft, snaprotatedright, snapimagerotatedright, snapimagerotatedleft}) {
    EXPECT_EQ(SaveStateSimple(image, 0, kind, "rotate"), 0) << kind;
    EXPECT_EQ(histories[image].count, 0) << kind;
  }
  // The other kinds are recorded as before.
  EXPECT_EQ(SaveStateSimple(image, 0, snapguides, "guide"), 1);
  EXPECT_EQ(histories[image].count, 1);
}

}  // namespace
}  // namespace tobra
