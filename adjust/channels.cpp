/*
 * Inverts, splits and recombines the channels of an image, one row of pixels at a time. Inverting
 * changes layers in place after an undo state is saved; splitting turns the channels of a colour
 * model into new grey images; combining goes the other way, from images picked in a modal dialog.
 * The model number, 1 to 4, ties these together: it indexes the caption table, selects the
 * conversion in both directions and picks the dialog's page. The dialog keeps its choices in one
 * global record that its controls point into, and OK copies that record and closes the window
 * before it builds the result.
 */
#include "adjust/channels.h"

#include <algorithm>
#include <string>
#include <vector>

#include "adjust/adjust.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/imageslots.h"
#include "image/memory.h"
#include "toolkit/desktop.h"
#include "image/image.h"
#include "image/docwindow.h"
#include "image/render.h"
#include "platform/core/os_text.h"
#include "system/commandtable.h"
#include "system/progress.h"
#include "toolkit/controls.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"

namespace tobra {

namespace {

constexpr const char* r_proc3_invert_s1 = "channel invert";
constexpr const char* r_proc3_invert_s2 = "Inverting channel";
constexpr const char* r_proc3_invert_s3 = "This feature is only for 8-bit RGB images.";

// The range test has to come first, since it keeps the id from indexing outside images. The same
// function guards the entry points here and decides when most of the commands are available.
bool HasImage(int32_t image) {
  return image >= 1 && image <= maximages && images[image].inuse && images[image].layers &&
         images[image].layercount > 0;
}

}  // namespace

// Channels 1 to 4 are changed in the stored byte itself, while 5 to 7 and 8 to 11 go through HSV
// or CMYK and back to RGB. A number outside 1 to 11 leaves the pixel as it was.
void InvertPixelChannel(uint8_t* p, int32_t channel) {
  if (channel >= 1 && channel <= 4) {
    // Channel numbers start at 1 and bytes at 0, so channel 4 is p[3]. A byte of 200 becomes 55,
    // and a second inversion restores it.
    p[channel - 1] = uint8_t(255 - p[channel - 1]);
  } else if (channel >= 5 && channel <= 7) {
    int32_t hsv[3], r, g, b;
    RGBToHSV(p[0], p[1], p[2], hsv[0], hsv[1], hsv[2]);
    // Hue is mirrored on its 0 to 255 scale, not turned to the opposite colour: 64 becomes 191.
    // Channel 6 selects hsv[1], the saturation.
    hsv[channel - 5] = 255 - hsv[channel - 5];
    HSVToRGB(hsv[0], hsv[1], hsv[2], r, g, b);
    // Only three bytes are written back, so the transparency in p[3] survives a change of hue,
    // saturation or brightness.
    p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b);
  } else if (channel >= 8 && channel <= 11) {
    uint8_t cmyk[4];
    RGBToCMYK(p[0], p[1], p[2], cmyk[0], cmyk[1], cmyk[2], cmyk[3]);
    cmyk[channel - 8] = uint8_t(255 - cmyk[channel - 8]);
    // The components were copied into cmyk first, so the conversion can write straight into the
    // pixel it came from.
    CMYKToRGB(cmyk[0], cmyk[1], cmyk[2], cmyk[3], p[0], p[1], p[2]);
  }
}

// Works from the checks to the undo state, then the pixels, then the refresh. A missing image or a
// channel out of range returns silently, while an unsuitable layout is reported through the
// message hook.
void channel_invert(int32_t image, int32_t alllayers, int32_t channel) {
  if (!HasImage(image) || channel < 1 || channel > 11) return;
  timage& img = images[image];
  // The pixels are read as 4-byte RGB: other layouts are refused rather
  // than read at the wrong size.
  if (img.colormode != colormodergb || img.channelsize != 1) {
    adjustmessagehook(r_proc3_invert_s3);
    return;
  }
  // HasImage has made sure that layercount is at least 1, which clamp needs for its bounds. A
  // currentlayer of 0 is treated as layer 1.
  const int32_t current = std::clamp(img.currentlayer, int32_t(1), img.layercount);
  // The state must be saved before the first row is written. One layer is saved as a rectangle
  // with inclusive corners, hence width - 1 and height - 1; a request for all layers of a
  // single-layer image takes that path too, with layer 1.
  if (alllayers && img.layercount > 1) SaveStateSimple(image, current, 10, r_proc3_invert_s1);
  else
    SaveState(image, alllayers ? 1 : current, 1, 0, 0, img.width - 1, img.height - 1,
              r_proc3_invert_s1);
  // One buffer serves all rows and layers, at 4 bytes per pixel: a width of 100 needs 400 bytes.
  std::vector<uint8_t> row(size_t(img.width) * 4);
  const int32_t first = alllayers ? 1 : current, last = alllayers ? img.layercount : current;
  for (int32_t k = first; k <= last; ++k) {
    ProgressStart(r_proc3_invert_s2);
    for (int32_t y = 0; y < img.height; ++y) {
      ProgressUpdate(y, img.height - 1);
      // The last column is inclusive, so width - 1 covers the full row, and the put below must use
      // the same bounds as this get.
      LayerRowGet(image, k, 0, y, img.width - 1, row.data());
      for (int32_t x = 0; x < img.width; ++x) InvertPixelChannel(&row[size_t(x) * 4], channel);
      LayerRowPut(image, k, 0, y, img.width - 1, row.data());
    }
    RefreshStatusBar();
  }
  // The image is marked changed once, after the last layer is written. InvalidateImage precedes
  // waitwhilerender so that the wait concerns a picture made from the new pixels.
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
  InvalidateImage(image);
  waitwhilerender(image);
}

namespace {

constexpr const char* r_proc3_split_s1 = "Splitting channels (%s)";

// One colour model as both the split and the combine dialog see it. Loops run to count, because
// the captions beyond it are nullptr and must not be turned into strings.
struct tsplitmodel {
  const char* name;
  int32_t count;
  const char* captions[4];
};
// A model number minus 1 is the index here, so the order must stay in step with the cases of
// SplitValue and CombinePixel. The combine dialog also fills its model menu in this order.
constexpr tsplitmodel splitmodels[4] = {{"RGB", 3, {"Red", "Green", "Blue", nullptr}},
                                        {"CMY", 3, {"Cyan", "Magenta", "Yellow", nullptr}},
                                        {"CMYK", 4, {"Cyan", "Magenta", "Yellow", "Black"}},
                                        {"HSB", 3, {"Hue", "Saturation", "Brightness", nullptr}}};

// The grey value of channel c of a pixel in the model.
uint8_t SplitValue(const uint8_t* p, int32_t model, int32_t c) {
  switch (model) {
    case 1: return p[c];
    // Cyan, magenta and yellow are the complements of red, green and blue: a red of 200 gives a
    // cyan of 55.
    case 2: return uint8_t(255 - p[c]);
    case 3: {
      uint8_t cmyk[4];
      RGBToCMYK(p[0], p[1], p[2], cmyk[0], cmyk[1], cmyk[2], cmyk[3]);
      return cmyk[c];
    }
    // This is model 4, since channel_split refuses numbers outside 1 to 4. The components arrive
    // as int32_t and are narrowed to the grey byte.
    default: {
      int32_t hsv[3];
      RGBToHSVAlt(p[0], p[1], p[2], hsv[0], hsv[1], hsv[2]);
      return uint8_t(hsv[c]);
    }
  }
}

}  // namespace

// Makes one image per channel and reads the source again for each, so only two row buffers are
// needed. The source pixels are never written. A refused request gives an empty list.
std::vector<int32_t> channel_split(int32_t image, int32_t merged, int32_t model) {
  std::vector<int32_t> made;
  if (!HasImage(image) || model < 1 || model > 4) return made;
  const timage& src = images[image];
  if (src.colormode != colormodergb || src.channelsize != 1) {
    adjustmessagehook(r_proc3_invert_s3);
    return made;
  }
  const tsplitmodel& m = splitmodels[model - 1];
  const int32_t w = src.width, h = src.height;
  // Only used when merged is 0; the merged read does not depend on a layer.
  const int32_t current = std::clamp(src.currentlayer, int32_t(1), src.layercount);
  std::vector<uint8_t> row(size_t(w) * 4), out(size_t(w) * 4);
  for (int32_t c = 0; c < m.count; ++c) {
    const int32_t id = CreateUntitledImage(w, h, colormodergb, float(RoundFloat(src.resolutionx)));
    // An id of 0 means that no image could be created. The ones finished before it stay open and
    // are returned, so the list can be shorter than m.count.
    if (id == 0) break;
    timage& img = images[id];
    // A source called "photo" split into RGB gives "photo-Red", "photo-Green" and "photo-Blue".
    SetRecordName(img.name, sizeof img.name, std::string(src.name) + "-" + m.captions[c]);
    std::string title = r_proc3_split_s1;
    title.replace(title.find("%s"), 2, m.captions[c]);
    ProgressStart(title);
    for (int32_t y = 0; y < h; ++y) {
      ProgressUpdate(y, h - 1);
      // The merged read takes a byte offset, widened to 64 bits before the multiplication. With w
      // at 40000, row 20000 starts at byte 3200000000, which no longer fits in an int32_t.
      if (merged) ImageMergedRead(image, int64_t(y) * w * 4, row.data(), int64_t(w) * 4);
      else LayerRowGet(image, current, 0, y, w - 1, row.data());
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t v = SplitValue(&row[size_t(x) * 4], model, c);
        // Three equal bytes make the pixel grey although the new image is RGB; the fourth byte,
        // transparency, is copied from the source pixel.
        out[size_t(x) * 4] = out[size_t(x) * 4 + 1] = out[size_t(x) * 4 + 2] = v;
        out[size_t(x) * 4 + 3] = row[size_t(x) * 4 + 3];
      }
      // The end is the index of the last byte, not a length: a width of 100 gives 399.
      MemoryRowWrite(0, y, w * 4 - 1, Layer(img, 1).pixels, out.data());
    }
    RefreshStatusBar();
    img.modified = 1;
    img.changestamp = int32_t(GetMilliseconds());
    InvalidateImage(id);
    // The window number is held to the range of windows before it is used as an index.
    if (img.window >= 1 && img.window <= maxwindows && windows[img.window].inuse)
      RestoreWindow(img.window);
    waitwhilerender(id);
    made.push_back(id);
  }
  layerpanelrefresh = 1;
  return made;
}

namespace {

constexpr const char* r_proc3_combine_s1 = "There are no images to combine channels from.";
constexpr const char* r_proc3_combine_s2 =
    "Not all of selected images are same resolution, continue anyway ?";
constexpr const char* r_proc3_combine_s3 = "Combining channels";
constexpr const char* r_proc3_combine_s4 = "Combined channels";
constexpr const char* r_proc3_combine_s5 = "combine";

// The first channel of a source pixel at 8-bit scale: red (or grey) where
// the layout has it, else the grey the pixel stands for.
uint8_t SourceValue(const timage& img, const uint8_t* p) {
  // Sources may have different layouts. For RGB and HDR, Channel8 takes the channel size so that
  // deeper samples come down to 8 bits; what neither test catches is reduced by PixelToGrey.
  if (img.colormode == colormodergb || img.colormode == colormodehdr)
    return uint8_t(Channel8(p, 0, img.channelsize));
  if (img.colormode == colormodegrey && img.channelsize == 1) return p[0];
  return PixelToGrey(img, p);
}

// The counterpart of SplitValue: the same model numbers, with one grey value per channel coming in
// and an RGB pixel going out.
void CombinePixel(int32_t model, const uint8_t s[4], uint8_t* out) {
  switch (model) {
    case 1: out[0] = s[0], out[1] = s[1], out[2] = s[2]; break;
    case 2:
      out[0] = uint8_t(255 - s[0]), out[1] = uint8_t(255 - s[1]), out[2] = uint8_t(255 - s[2]);
      break;
    case 3: CMYKToRGB(s[0], s[1], s[2], s[3], out[0], out[1], out[2]); break;
    default: {
      int32_t r, g, b;
      // HSVToRGB writes to int32_t references, so the result passes through locals before it is
      // stored as bytes.
      HSVToRGB(s[0], s[1], s[2], r, g, b);
      out[0] = uint8_t(r), out[1] = uint8_t(g), out[2] = uint8_t(b);
    }
  }
  // The transparency byte is 0 whatever the sources hold, and it is written here because the
  // conversions above fill only three bytes.
  out[3] = 0;
}

}  // namespace

// A global because the option lists keep pointers to its model and sources fields while the window
// is open. A window of 0 means that no dialog is open.
tcombinedialog combinedialog;
int32_t (*combinequestionhook)(const std::string& text) = [](const std::string& text) {
  return QueryYesNo(text);
};

int32_t NthOpenImage(int32_t n) {
  // The count drops only on visible slots, as && stops at the others. With slots 2, 5 and 7
  // visible, n = 2 returns 5. An n below 1 ends the loop at once and gives 0.
  for (int32_t id = 1; id <= maximages && n >= 1; ++id)
    if (ImageVisible(id) && --n == 0) return id;
  return 0;
}

// Checks the sources and asks about sizes before anything is created, so a refusal up to that
// point leaves no trace. Then it makes the target, fills it row by row and refreshes it.
int32_t CombineChannels(int32_t newimage, int32_t active, int32_t model, const int32_t sources[4]) {
  if (model < 1 || model > 4) return 0;
  const int32_t count = model == 3 ? 4 : 3;
  int32_t src[4];
  for (int32_t k = 0; k < 4; ++k) {
    // Models with three channels ignore the fourth source. Putting the first in its place lets the
    // check below pass whatever sources[3] holds.
    src[k] = k < count ? sources[k] : sources[0];
    if (!HasImage(src[k])) return 0;
  }
  bool samesize = true;
  int32_t w = 0, h = 0;
  float res = 0;
  for (int32_t k = 0; k < count; ++k) {
    const timage& s = images[src[k]];
    samesize = samesize && s.width == images[src[0]].width && s.height == images[src[0]].height;
    // The result takes the largest width and the largest height separately: sources of 100 x 80
    // and 60 x 120 give 100 x 120. The highest resolution wins as well.
    w = std::max(w, s.width), h = std::max(h, s.height), res = std::max(res, s.resolutionx);
  }
  if (!samesize && combinequestionhook(r_proc3_combine_s2) != 1) return 0;
  int32_t target = 0, layer = 1;
  if (newimage) {
    target = CreateUntitledImage(w, h, colormodergb, float(RoundFloat(res)));
    if (target == 0) return 0;
  } else {
    // The result is 8-bit RGB: another layout's layer would be misread.
    if (!HasImage(active)) return 0;
    if (images[active].colormode != colormodergb || images[active].channelsize != 1) {
      adjustmessagehook(r_proc3_invert_s3);
      return 0;
    }
    target = active;
    // The layer gets the sources' common size, not that of the active image, which matches the
    // length of the rows written to it below.
    layer = CreateLayer(target, w, h, 255, 255, 255, 255);
    if (layer == 0) return 0;
    SetRecordName(Layer(images[target], layer).name, sizeof Layer(images[target], layer).name,
                  r_proc3_combine_s4);
    // Here the state is saved after the change, because it names the layer that was just added.
    SaveStateSimple(target, layer, snaplayeradded, r_proc3_combine_s5);
  }
  ProgressStart(r_proc3_combine_s3);
  std::vector<uint8_t> rows[4], out(size_t(w) * 4);
  // Buffers are sized by each source's own pixelsize, as layouts can differ: a width of 100 at 8
  // bytes per pixel takes 800 bytes.
  for (int32_t k = 0; k < count; ++k) rows[k].resize(size_t(w) * size_t(images[src[k]].pixelsize));
  for (int32_t y = 0; y < h; ++y) {
    ProgressUpdate(y, h - 1);
    // Layer 1 of each source is read, whichever layer is current there.
    for (int32_t k = 0; k < count; ++k) LayerPixelRowGet(src[k], 1, 0, y, w - 1, rows[k].data());
    for (int32_t x = 0; x < w; ++x) {
      uint8_t s[4];
      for (int32_t k = 0; k < 4; ++k) {
        // For a three-channel model, k = 3 falls back to the first source, since rows[3] was never
        // sized and must not be read.
        const int32_t j = k < count ? k : 0;
        const timage& img = images[src[j]];
        s[k] = SourceValue(img, &rows[j][size_t(x) * size_t(img.pixelsize)]);
      }
      CombinePixel(model, s, &out[size_t(x) * 4]);
    }
    MemoryRowWrite(0, y, w * 4 - 1, Layer(images[target], layer).pixels, out.data());
  }
  RefreshStatusBar();
  timage& img = images[target];
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  layerpanelrefresh = 1;
  InvalidateImage(target);
  if (newimage && img.window >= 1 && img.window <= maxwindows && windows[img.window].inuse)
    RestoreWindow(img.window);
  waitwhilerender(target);
  return target;
}

namespace {

// Serves as the window's close procedure, as the first step of OK and as the cleanup after a
// failed opening. Setting window to 0 is what ends the modal loop.
void CloseCombineDialog() {
  if (combinedialog.window) CloseWindow(combinedialog.window);
  combinedialog.window = 0;
  FreeMenu(combinedialog.modelmenu);
  FreeMenu(combinedialog.imagemenu);
}

}  // namespace

void apply_channel_combine() {
  const tcombinedialog d = combinedialog;
  CloseCombineDialog();
  int32_t sources[4];
  // Menu positions become ids before CombineChannels can create an image, because a new image in a
  // lower slot would shift the positions. A position with no image gives 0, which CombineChannels
  // rejects.
  for (int32_t k = 0; k < 4; ++k) sources[k] = NthOpenImage(d.sources[k]);
  CombineChannels(d.newimage, d.active, d.model, sources);
}

// Builds the two menus, opens the window, adds the controls and runs the loop. A second call while
// the dialog is open does nothing.
void channel_combine(int32_t image, int32_t newimage) {
  if (combinedialog.window) return;
  NewMenu();
  // Items are added by ascending id under the same ImageVisible test as in NthOpenImage. Both must
  // stay alike, or a chosen position would lead to another image.
  for (int32_t id = 1; id <= maximages; ++id)
    if (ImageVisible(id)) AddMenuItem(images[id].name, 0);
  tmenu* imagemenu = CurrentMenu();
  if (NthOpenImage(1) == 0) {
    // The menu is not yet stored in combinedialog, so it has to be freed here.
    FreeMenu(imagemenu);
    adjustmessagehook(std::string("!") + r_proc3_combine_s1);
    return;
  }
  combinedialog = tcombinedialog{};
  combinedialog.active = image;
  combinedialog.newimage = newimage ? 1 : 0;
  combinedialog.imagemenu = imagemenu;
  NewMenu();
  for (const tsplitmodel& m : splitmodels) AddMenuItem(m.name, 0);
  combinedialog.modelmenu = CurrentMenu();
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(277, 164, x1, y1, x2, y2);
  combinedialog.window = OpenWindow(x1, y1, x2, y2, "Combine channels...", wfmodal | wfclose);
  if (!combinedialog.window) {
    // With window at 0 this skips CloseWindow and only frees the two menus.
    CloseCombineDialog();
    return;
  }
  windows[combinedialog.window].closeproc = CloseCombineDialog;
  BeginControls();
  AddLabel(60, 10, "Model:", 0, labelright);
  AddOptionList(65, 6, 165, 23, combinedialog.modelmenu, &combinedialog.model);
  AddProcButton(200, 6, 260, 23, "OK", apply_channel_combine, 0);
  AddGroupFrame(8, 30, 262, 135, "Channel source");
  // The four pages share one rectangle and are tied to the model field. They also share the
  // sources array, so an image picked for red remains the choice for cyan when the model changes.
  for (int32_t m = 1; m <= 4; ++m) {
    BeginPage(8, 30, 262, 135, "", m, &combinedialog.model, pagenoframe);
    const tsplitmodel& sm = splitmodels[m - 1];
    for (int32_t k = 0; k < sm.count; ++k) {
      AddLabel(70, 50 + 20 * k, std::string(sm.captions[k]) + ":", 0, labelright);
      AddOptionList(75, 46 + 20 * k, 240, 63 + 20 * k, combinedialog.imagemenu,
                    &combinedialog.sources[k]);
    }
    EndPage();
  }
  EndControls(combinedialog.window);
  RestoreWindow(combinedialog.window);
  DrawWindow(combinedialog.window);
  if (combineloophook) {
    combineloophook(combinedialog.window);
    return;
  }
  RunModalLoop(
      combinedialog.window, [](int32_t, int32_t&, void*) { return combinedialog.window == 0; },
      nullptr, nullptr);
  // After OK or a close the window is already 0, and the test keeps the menus from being freed a
  // second time.
  if (combinedialog.window) CloseCombineDialog();
}

void (*combineloophook)(int32_t window) = nullptr;

namespace {

// Commands are plain functions of an image id, so the model is fixed as a template argument to
// give each table entry its own function.
template <int32_t model>
void SplitMerged(int32_t image) {
  channel_split(image, 1, model);
}

template <int32_t channel>
void InvertAll(int32_t image) {
  channel_invert(image, 1, channel);
}

// The Layer menu's "Invert channel" works on the colour channel the Layers
// panel's Channel tab picked (red, green or blue); with the composite picked
// there is none, and the item is greyed.
bool ChannelPicked(int32_t image) {
  return HasImage(image) && images[image].activechannel >= 1 && images[image].activechannel <= 3;
}

// The arguments are part of the command's name, and the third column tells when it is available.
// Combining into a new image has no such test, as channel_combine itself reports when no image is
// open.
const tcommand channelcommands[] = {
    {"channel_invert 1", InvertAll<1>, HasImage},
    {"channel_invert 2", InvertAll<2>, HasImage},
    {"channel_invert 3", InvertAll<3>, HasImage},
    {"channel_invert 4", InvertAll<4>, HasImage},
    {"channel_invert 5", InvertAll<5>, HasImage},
    {"channel_invert 6", InvertAll<6>, HasImage},
    {"channel_invert 7", InvertAll<7>, HasImage},
    {"channel_invert 8", InvertAll<8>, HasImage},
    {"channel_invert 9", InvertAll<9>, HasImage},
    {"channel_invert 10", InvertAll<10>, HasImage},
    {"channel_invert 11", InvertAll<11>, HasImage},
    {"channel_split 1", SplitMerged<1>, HasImage},
    {"channel_split 2", SplitMerged<2>, HasImage},
    {"channel_split 3", SplitMerged<3>, HasImage},
    {"channel_split 4", SplitMerged<4>, HasImage},
    {"channel_combine", [](int32_t image) { channel_combine(image, 1); }, nullptr},
    {"channel_combine layer", [](int32_t image) { channel_combine(image, 0); }, HasImage},
    // The Layer menu's forms: the current layer's pixels rather than the
    // merged picture, in the model the layer holds.
    {"channel_split layer", [](int32_t image) { channel_split(image, 0, 1); }, HasImage},
    {"channel_invert layer",
     [](int32_t image) { channel_invert(image, 0, images[image].activechannel); }, ChannelPicked},
};

}  // namespace

void ChannelsUnitInit() { RegisterCommands(channelcommands); }

}  // namespace tobra
