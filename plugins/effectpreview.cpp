/*
 * Builds and shows a live preview of the dialog's effect by running it on the real layer, turning
 * the result into an RGB picture and putting the layer back. RefreshPreviewOnChange drives it: it
 * compares values, channel, opacity and centre with those last seen and calls PreviewEffect when
 * something differs or previewrefresh is set. PreviewEffect fills previewpicture, and
 * DrawEffectPreview only paints what it finds there. StartEffectPreview must come first, since it
 * resets the state that later changes are measured against; EndEffectPreview drops it.
 * CreatePreviewLayer and DeletePreviewLayer are a pair around effects that need a reduced copy of
 * the whole layer.
 */
#include "plugins/effectpreview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "helpers/colorops.h"
#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/memory.h"
#include "platform/core/os_log.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "plugins/effectdialog.h"
#include "plugins/effecthost.h"
#include "plugins/registry.h"
#include "system/config_keys.h"
#include "system/params.h"
#include "tools/previewpan.h"
#include "toolkit/desktop.h"

namespace tobra {

int32_t previewzoom = 0;
std::vector<uint8_t> previewpicture;
// Stays set throughout a drag; only a refresh that has run the effect clears it.
int32_t previewrefresh = 0;
void (*effectpreviewdraghook)(int32_t x, int32_t y) = nullptr;

namespace {

// The comparison copy of the values and what was last previewed.
tparameter* comparison = nullptr;
int32_t comparisoncount = 0;
// What the last refresh saw; a difference from the present settings asks for a new run.
int32_t lastchannel = 0, lastopacity = 0, lastcentrex = 0, lastcentrey = 0;

// Effect numbers start at 1, and a slot within the count may still be empty.
bool ValidEffect(int32_t e) { return e >= 1 && e <= effectcount && effects[e] != nullptr; }

// One source pixel as red, green, blue and transparency (0 opaque).
void ShowPixel(const timage& img, const tpixellayout& l, const uint8_t* p, float hdrfactor,
               int32_t& r, int32_t& g, int32_t& b, int32_t& t) {
  const int32_t cs = img.channelsize;
  t = p[l.transparency];
  switch (img.colormode) {
    case colormodehdr: {
      float f[3];
      // Copied out rather than read through a cast, because a pixel in a byte row need not be
      // aligned for float. Clamping before the conversion keeps very bright values from
      // overflowing int32_t; with a factor of 255 a channel of 0.5 gives floor(128.0) = 128.
      std::memcpy(f, p, sizeof f);
      int32_t* out[3] = {&r, &g, &b};
      for (int32_t k = 0; k < 3; ++k)
        *out[k] = int32_t(std::clamp(std::floor(f[k] * hdrfactor + 0.5f), 0.0f, 255.0f));
      return;
    }
    case colormodecmyk: {
      uint8_t rr = 0, gg = 0, bb = 0;
      CMYKToRGB(uint8_t(Channel8(p, 0, cs)), uint8_t(Channel8(p, 1, cs)),
                uint8_t(Channel8(p, 2, cs)), uint8_t(Channel8(p, 3, cs)), rr, gg, bb);
      r = rr, g = gg, b = bb;
      return;
    }
    case colormodelab: {
      // All three outputs start at the lightness, so they hold a grey before the conversion writes
      // them.
      uint8_t light = uint8_t(Channel8(p, 0, cs)), rr = light, gg = light, bb = light;
      LabToRgbPixel(light, uint8_t(Channel8(p, 1, cs)), uint8_t(Channel8(p, 2, cs)), rr, gg, bb);
      r = rr, g = gg, b = bb;
      return;
    }
    case colormodegrey: r = g = b = Channel8(p, 0, cs); return;
    default: r = Channel8(p, 0, cs), g = Channel8(p, 1, cs), b = Channel8(p, 2, cs); return;
  }
}

// The picture of the layer's rows from (x1, y1), every f-th pixel.
void ReadPicture(int32_t image, int32_t layer, int32_t x1, int32_t y1, int32_t f) {
  const timage& img = images[image];
  const int32_t layout = PixelLayoutIndex(img.colormode, img.channelsize);
  // An unknown layout leaves the picture as PreviewEffect cleared it, so the box stays empty.
  if (layout < 0) return;
  const tpixellayout& l = pixellayouts[layout];
  // The row covers the whole work area in layer pixels: at factor 16 that is 3520 pixels, of which
  // 220 are shown.
  const int32_t w = previewwidth * f;
  std::vector<uint8_t> row(size_t(w) * size_t(img.pixelsize) + 16);
  const float hdr = std::max(0.0f, 255.0f * img.exposure);
  previewpicture.assign(size_t(previewwidth) * previewheight * 3, 0);
  uint8_t* out = previewpicture.data();
  for (int32_t y = 0; y < previewheight; ++y) {
    // Reads the layer's pixels even when the edit target is something else, whereas the backup in
    // PreviewEffect follows the edit target.
    LayerTargetRowGet(image, layer, editpixels, x1, y1 + y * f, x1 + w - 1, row.data());
    for (int32_t x = 0; x < previewwidth; ++x, out += 3) {
      int32_t r = 0, g = 0, b = 0, t = 0;
      ShowPixel(img, l, row.data() + size_t(x) * size_t(f) * size_t(img.pixelsize), hdr, r, g, b,
                t);
      if (t > 0) {
        // The squares are 4 picture pixels wide at every zoom, since x and y count picture pixels:
        // (0, 0) falls on 192 and (4, 0) on 255.
        const int32_t grey = ((x / 4 + y / 4) & 1) ? 255 : 192;
        BlendRgb(grey, grey, grey, r, g, b, t, r, g, b);
      }
      out[0] = uint8_t(r), out[1] = uint8_t(g), out[2] = uint8_t(b);
    }
  }
}

// With no copy taken yet, or a different number of records, the values count as changed, so the
// first refresh runs the effect. Only the values both records hold are compared, up to
// TOBRA_MAXVALUES.
bool ValuesChanged(const tplginfo& r) {
  if (!comparison || comparisoncount != r.paramcount) return true;
  for (int32_t i = 0; r.params && i < r.paramcount; ++i) {
    const tparameter& a = r.params[i];
    const tparameter& b = comparison[i];
    const int32_t n = std::min(a.count, std::min(b.count, int32_t(TOBRA_MAXVALUES)));
    if (a.count != b.count) return true;
    for (int32_t k = 0; k < n; ++k)
      if (a.values[k].i != b.values[k].i) return true;
  }
  return false;
}

void TakeComparison(const tplginfo& r) {
  ParametersSave(r.params, r.paramcount, comparison, "effect preview");
  comparisoncount = std::min(r.paramcount, int32_t(paramstorerecords));
}

void RedrawDialog() {
  if (effectdialog) DrawWindow(effectdialog);
}

}  // namespace

std::string PreviewZoomLabel(int32_t step) {
  switch (step) {
    case 2: return "50%";
    case 4: return "25%";
    case 6: return "12.5%";
    case 8: return "6.25%";
    default: return "100%";
  }
}

int32_t PreviewSampling(int32_t step) {
  switch (step) {
    case 2: return 2;
    case 4: return 4;
    case 6: return 8;
    case 8: return 16;
    default: return 1;
  }
}

// The corner is moved to a multiple of the factor, so that panning by a few pixels samples the
// same grid and the picture doesn't flicker. For a centre x of 101 at step 4 the factor is 4: 101
// - 440 = -339, the remainder is -3, and x becomes -336.
void PreviewCorner(int32_t centrex, int32_t centrey, int32_t step, int32_t& x, int32_t& y) {
  const int32_t f = PreviewSampling(step);
  x = centrex - previewwidth * f / 2;
  y = centrey - previewheight * f / 2;
  if (f > 1) x -= x % f, y -= y % f;  // toward zero, as the remainder's sign says
}

// Works in a strict order: save the image's state, back up the area, run the effect, read the
// picture, restore. The picture is cleared first, so each early return leaves the box empty. Run 0
// goes the same way without the effect.
void PreviewEffect(int32_t run) {
  previewpicture.clear();
  const int32_t effect = dialogeffect;
  if (!ValidEffect(effect)) return;
  teffect& fx = *effects[effect];
  tplginfo& r = fx.info;
  const int32_t image = r.image;
  // An image with an effect already running is left alone: its layer is being changed, and a
  // backup taken now would undo part of that work.
  if ((fx.flags & 0x2) || r.layer == 65535 || image < 1 || image > maximages ||
      !images[image].inuse || runningeffects[image].running)
    return;
  timage& img = images[image];
  const int32_t layer = img.currentlayer;
  if (layer < 1 || layer > img.layercount || !img.layers) return;
  debuglog("Effect.Preview for " + std::to_string(image) + ", effect: " + std::to_string(effect));
  // These three fields belong to the image, not to the preview, and go back at the end.
  const int32_t savedtarget = img.edittarget, savedchannel = img.activechannel,
                savedselection = img.hasselection;
  // The dialog counts channels from 1 to 4, the image from 0 to 3.
  img.activechannel = std::clamp(effectchannel, 1, 4) - 1;
  if (ignoreselection) img.hasselection = 0;

  const bool whole = (fx.flags & 0x20) != 0;
  const int32_t f = whole ? 1 : PreviewSampling(previewzoom);
  int32_t x1 = 0, y1 = 0;
  int32_t showx = 0, showy = 0;  // the picture's corner in the layer
  if (whole) {
    // The work area is the copy (or the picture) itself, whose centre the
    // effects take as the picture's; the box shows it in its middle.
    const tlayer& copy = img.layers[layer - 1];
    // A copy 100 pixels wide gives x2 = 99 and showx = -(219 - 99) / 2 = -60, so its first column
    // appears at column 60 of the box.
    r.x2 = std::min(copy.width, previewwidth) - 1, r.y2 = std::min(copy.height, previewheight) - 1;
    showx = -(previewwidth - 1 - r.x2) / 2, showy = -(previewheight - 1 - r.y2) / 2;
  } else {
    PreviewCorner(previewpan.centrex, previewpan.centrey, previewzoom, x1, y1);
    // The area grows with the factor: from x1 = -336 at factor 4 it reaches -336 + 880 - 1 = 543.
    // Both ends are inclusive.
    r.x2 = x1 + previewwidth * f - 1, r.y2 = y1 + previewheight * f - 1;
    showx = x1, showy = y1;
  }
  r.x1 = x1, r.y1 = y1;

  // The backup: the area and its margin, as far as the layer reaches (the
  // writer drops the rest).
  const tlayer& l = img.layers[layer - 1];
  // For an area of columns 0 to 219 and a layer of columns 100 to 149, the margin gives -20 to 239
  // and the layer cuts that to 100 to 149. Where the two don't meet, bx1 exceeds bx2 and the
  // backup stays empty.
  const int32_t bx1 = std::max(r.x1 - previewmargin, l.x);
  const int32_t by1 = std::max(r.y1 - previewmargin, l.y);
  const int32_t bx2 = std::min(r.x2 + previewmargin, l.x + l.width - 1);
  const int32_t by2 = std::min(r.y2 + previewmargin, l.y + l.height - 1);
  const int32_t target = img.edittarget;
  std::vector<uint8_t> backup;
  const size_t rowbytes = bx1 <= bx2 ? size_t(bx2 - bx1 + 1) * size_t(img.pixelsize) : 0;
  if (rowbytes && by1 <= by2) {
    backup.resize(rowbytes * size_t(by2 - by1 + 1));
    for (int32_t y = by1; y <= by2; ++y)
      LayerTargetRowGet(image, layer, target, bx1, y, bx2, backup.data() + rowbytes * (y - by1));
  }

  // What the run changes of the layer's record (Depth of field switches
  // its mask off) goes back with the pixels: only a real run keeps it.
  const int32_t maskon = l.maskenabled;
  if (run) {
    // Put back after the run, so that a preview leaves the effect's inuse as it was.
    const int32_t inuse = fx.inuse;
    r.synchronous = 1;
    r.operation = plgopeffect;
    // The whole image as the area would make the preview's cost grow with
    // it; the selection is already off.
    const int32_t ignored = ignoreselection;
    ignoreselection = 0;
    // Writes past the backup would stay in the layer: none get through.
    effectwriteclip = {1, bx1, by1, bx2, by2};
    // A rectangle whose end lies before its start holds no pixel, so with nothing backed up no
    // write is let through.
    if (backup.empty()) effectwriteclip = {1, 1, 1, 0, 0};
    runeffect_dll(effect);
    ignoreselection = ignored;
    // Keeps messages and effect work going until the image no longer counts as running; the limit
    // on turns keeps the dialog from waiting forever.
    for (int32_t turn = 0; turn < 1000000 && runningeffects[image].running; ++turn) {
      ProcessPendingMessages();
      ThreadEffects();
    }
    effectwriteclip = {};
    r.synchronous = 0;
    fx.inuse = inuse;
  }

  // Must come before the restore below, which wipes out the effect's result.
  ReadPicture(image, layer, showx, showy, f);

  // The layer as it was: every channel, no selection.
  img.hasselection = 0;
  // The rows can overlap even when the columns don't, so the test for an empty backup is what
  // keeps this loop from reading rows that were never saved.
  for (int32_t y = by1; !backup.empty() && y <= by2; ++y)
    LayerTargetRowPut(image, layer, target, 0, bx1, y, bx2, backup.data() + rowbytes * (y - by1));
  // Looks the layer up again instead of using l, since the layer table can move or shrink during a
  // run.
  if (layer <= img.layercount) img.layers[layer - 1].maskenabled = maskon;
  img.edittarget = savedtarget;
  img.activechannel = savedchannel;
  img.hasselection = savedselection;
}

// The frame lies 2 pixels outside the box and is drawn even when there is no picture to show.
void DrawEffectPreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawEditFrame(x1 - 2, y1 - 2, x2 + 2, y2 + 2);
  if (!AutoEffectPreview || previewpicture.empty() || !putimage || !rgbrowtocolor) return;
  std::vector<uint8_t> buffer(size_t(ImageBufferSize(0, 0, previewwidth - 1, previewheight - 1)));
  auto* picture = reinterpret_cast<timagebuffer*>(buffer.data());
  picture->width = previewwidth;
  picture->height = previewheight;
  // Rows are packed without padding on both sides: 3 bytes a pixel in the picture, bytesperpixel
  // in the screen's format.
  for (int32_t y = 0; y < previewheight; ++y)
    rgbrowtocolor(previewpicture.data() + size_t(y) * previewwidth * 3, 3, previewwidth,
                  ImagePixels(picture) + size_t(y) * previewwidth * size_t(bytesperpixel));
  // The picture is always 220 x 200, so the clip keeps it within a smaller box.
  PushClip(x1, y1, x2, y2);
  putimage(x1, y1, picture);
  PopClip();
}

void DrawPreviewZoomLabel(int32_t x1, int32_t y1, int32_t, int32_t) {
  DrawTextCentered(x1, y1, PreviewZoomLabel(previewzoom), Window_TextColor);
}

// Moves one step, from 0 up to 8 by twos, the only values the label and the sampling know. The
// effect isn't run here: the flag is picked up by the refresh that comes with the redraw.
void PreviewZoomOut() {
  if (previewzoom >= 8) return;
  previewzoom += 2;
  previewrefresh = 1;
  RedrawDialog();
}

void PreviewZoomIn() {
  if (previewzoom <= 0) return;
  previewzoom -= 2;
  previewrefresh = 1;
  RedrawDialog();
}

// Called at each redraw, so it must be cheap when nothing has changed. The effect runs only with
// the mouse button up; until then a change just leaves previewrefresh set.
void RefreshPreviewOnChange(int32_t, int32_t, int32_t, int32_t) {
  if (!AutoEffectPreview || !ValidEffect(dialogeffect)) return;
  const tplginfo& r = effects[dialogeffect]->info;
  if (ValuesChanged(r)) previewrefresh = 1;
  if (effectchannel != lastchannel || effectopacity != lastopacity) {
    lastchannel = effectchannel, lastopacity = effectopacity;
    previewrefresh = 1;
  }
  const bool moved = previewpan.centrex != lastcentrex || previewpan.centrey != lastcentrey;
  if (moved) {
    lastcentrex = previewpan.centrex, lastcentrey = previewpan.centrey;
    previewrefresh = 1;
  }
  // With the button held and the centre still, perhaps on a control, the work waits for a later
  // redraw.
  if (!moved && MouseButton(1)) return;
  if (!previewrefresh) return;
  // Handles waiting mouse messages first, so that the button test below sees the current state.
  ProcessPendingMessages();
  if (MouseButton(1)) {
    // previewrefresh is left set on this path, so the first redraw after the button is released
    // runs the effect.
    PreviewEffect(0);  // the layer as it is while the view is dragged
    return;
  }
  PreviewEffect(1);
  // Taken after the run, so values the effect itself adjusted don't count as a change next time.
  TakeComparison(r);
  previewrefresh = 0;
}

namespace {

// Halves go upward for either sign: 2.5 gives 3 and -2.5 gives -2.
int32_t RoundHalfUp(double v) { return int32_t(std::floor(v + 0.5)); }

// The mean of four pixels of layout l, each channel rounded half up; float
// channels unrounded.
void MeanOfFour(const tpixellayout& l, const uint8_t* const (&p)[4], uint8_t* out) {
  // Integer samples 10, 10, 11 and 11 average 10.5 and give 11; 4-byte channels are floats and
  // keep the fraction.
  for (int32_t c = 0; c < l.colours; ++c) {
    double sum = 0;
    for (const uint8_t* q : p) sum += ChannelValue(l, q, c);
    SetChannel(l, out, c, l.channelsize == 4 ? sum * 0.25 : double(RoundHalfUp(sum * 0.25)));
  }
  // Transparency is one byte in each layout, so it is rounded even where the colours are floats.
  int32_t t = 0;
  for (const uint8_t* q : p) t += q[l.transparency];
  out[l.transparency] = uint8_t(RoundHalfUp(t * 0.25));
}

}  // namespace

int32_t CreatePreviewLayer(int32_t image, int32_t source, int32_t effect, int32_t w, int32_t h) {
  if (!ValidEffect(effect) || image < 1 || image > maximages || !images[image].inuse ||
      source < 1 || source > images[image].layercount || w < 1 || h < 1)
    return 0;
  const tlayer src = images[image].layers[source - 1];  // the table moves below
  if (src.width < 1 || src.height < 1 || !src.pixels) return 0;
  // The picture's proportions kept, never enlarged, by a whole factor: the
  // module divides its distances by that same number, so the copy shows
  // what the run on the picture gives.
  const int32_t f = std::max({int32_t(1), (src.width + w - 1) / w, (src.height + h - 1) / h});
  // A 1000 x 500 layer for a 220 x 200 box needs factors 5 and 3; the larger, 5, gives a copy of
  // 200 x 100. Rounding up keeps a last, partly filled column or row.
  w = (src.width + f - 1) / f, h = (src.height + f - 1) / f;
  const int32_t layer = CreateLayer(image, w, h, 255, 255, 255, 255);
  if (!layer) return 0;
  // References into the image and its layers are taken only now, because CreateLayer can move the
  // table.
  timage& img = images[image];
  tlayer& made = img.layers[layer - 1];
  made.visible = 0;
  made.x = made.y = 0;
  const tpixellayout& l = pixellayouts[PixelLayoutIndex(img.colormode, img.channelsize)];
  const int32_t ps = img.pixelsize;
  // Four samples f / 2 apart: at factor 1 the copy is the picture itself.
  const int32_t hx = f / 2, hy = f / 2;
  // Set only once the layer exists, so a failure leaves the scale untouched; DeletePreviewLayer
  // sets it back to 1.
  effects[effect]->info.scale = f;
  std::vector<uint8_t> a(size_t(src.width) * size_t(ps)), b(a.size()), out(size_t(w) * size_t(ps));
  const int32_t rowbytes = src.width * ps;
  for (int32_t r = 0; r < h; ++r) {
    // At factor 5 row 3 of the copy averages source rows 15 and 17. The limits matter at the far
    // edge, where the second sample may fall outside: in a layer 9 pixels high at factor 4, the
    // last row uses source row 8 twice.
    const int32_t y0 = std::min(r * f, src.height - 1);
    const int32_t y1 = std::min(y0 + hy, src.height - 1);
    // The second argument pair counts bytes, not pixels, with the last one included, hence
    // rowbytes - 1.
    MemoryRowRead(0, y0, rowbytes - 1, src.pixels, a.data());
    MemoryRowRead(0, y1, rowbytes - 1, src.pixels, b.data());
    for (int32_t c = 0; c < w; ++c) {
      const int32_t x0 = std::min(c * f, src.width - 1);
      const int32_t x1 = std::min(x0 + hx, src.width - 1);
      const uint8_t* const p[4] = {&a[size_t(x0) * ps], &a[size_t(x1) * ps], &b[size_t(x0) * ps],
                                   &b[size_t(x1) * ps]};
      MeanOfFour(l, p, &out[size_t(c) * ps]);
    }
    MemoryRowWrite(0, r, w * ps - 1, made.pixels, out.data());
  }
  return layer;
}

void DeletePreviewLayer(int32_t image, int32_t layer, int32_t effect) {
  if (image >= 1 && image <= maximages && images[image].inuse && layer >= 1 &&
      layer <= images[image].layercount) {
    RemoveLayerRecord(image, layer);
    // Removing layer 3 makes layer 2 current; the lower limit keeps the number at 1 when the first
    // layer was removed.
    images[image].currentlayer = std::clamp(layer - 1, int32_t(1), images[image].layercount);
  }
  // Done even when the layer is already gone, so that a later run on the full picture doesn't
  // divide its distances.
  if (ValidEffect(effect)) effects[effect]->info.scale = 1;
}

// Sets the flag so that the first refresh computes a picture, whatever the comparison says.
void StartEffectPreview(int32_t image, int32_t window) {
  previewpicture.clear();
  previewzoom = 0;
  previewrefresh = 1;
  ParametersFree(comparison);
  comparisoncount = 0;
  if (image >= 1 && image <= maximages && images[image].inuse)
    StartPreviewPan(image, images[image].currentlayer, window);
  // Read after the pan has started, so that the first refresh doesn't take the starting centre for
  // a move.
  lastcentrex = previewpan.centrex, lastcentrey = previewpan.centrey;
  lastchannel = effectchannel, lastopacity = effectopacity;
}

void EndEffectPreview() {
  previewpicture.clear();
  // clear alone would keep the picture's 132,000 bytes (220 x 200 x 3) reserved after the dialog
  // closes.
  previewpicture.shrink_to_fit();
  ParametersFree(comparison);
  comparisoncount = 0;
  previewpan.window = 0;
}

}  // namespace tobra
