// The Layer tab's list: one 30-pixel row per layer, top layer first, with
// its thumbnail reduced 2 x 2 from the compositor's buffer, its mask, name,
// second line and state icons, and one 17-pixel row per shown live effect;
// what a click on it does; and dragging a layer to reorder, duplicate or
// delete it or to copy it onto another image.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/render.h"
#include "image/view.h"
#include "panels/layerwindow.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "platform/core/os_utf8.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_colors.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "tools/previews.h"

namespace tobra {

// Lays out, paints and hit-tests the layer rows by one shared walk: from the highest layer index
// down to 1, adding 30 pixels a layer plus its effect rows, starting at minus LayerListScroll.
// drawexpander settles the scroll range and the thumbnail size, then draws the rows in sight;
// clickedlayerlist repeats the walk against the scroll and thumbnail width left by that drawing,
// so a change of row height must reach every walk. A press on a row's body leads into
// DragLayerLoop, where DragStep picks an action anew for each pointer position and only the last
// one is carried out on release.
int32_t PanelImage();

namespace {

// The last pixel line of a row carries its dotted separator, which is why the hit tests use 29 and
// the drawing of effect rows 16 as the last offset.
constexpr int32_t rowheight = 30, effectheight = 17;

uint32_t Grey(int32_t g) { return rgbtocolor(g, g, g); }

// Shading strength of the current layer's row; a setting of zero or less falls back to 30.
int32_t MediumShade() { return LayerRowSelect > 0 ? LayerRowSelect : 30; }
// The weaker shade, for members of the current group and for the effect rows of the current layer;
// falls back to 15.
int32_t SmallShade() { return LayerRowSelectLow > 0 ? LayerRowSelectLow : 15; }

// Kinds whose live effects get rows of their own. Adjustment and fill layers are left out because
// their effects[0] holds the layer's own settings, which EffectLine shows as text instead.
bool EffectKind(int32_t kind) {
  return kind == layerraster || kind == layertext || kind == layerpainted;
}

// Called after changes to layer state such as visibility, mask or effect switches; merely
// selecting or expanding a row does not go through here.
void Modified(int32_t image) {
  images[image].modified = 1;
  images[image].changestamp = int32_t(GetMilliseconds());
}

void DottedRowLine(int32_t x1, int32_t x2, int32_t y, uint32_t colour) {
  for (int32_t x = x1; x <= x2; x += 2) putpixel(x, y, colour);
}

// Four shrinking lines of 8, 6, 4 and 2 pixels form the triangle: stacked downwards when open,
// side by side pointing right when closed.
void DrawExpanderArrow(int32_t x, int32_t y, bool open) {
  const uint32_t c = Grey(128);
  if (open) {
    hline(x - 2, x + 5, y + 2, c);
    hline(x - 1, x + 4, y + 3, c);
    hline(x, x + 3, y + 4, c);
    hline(x + 1, x + 2, y + 5, c);
  } else {
    vline(x, y, y + 7, c);
    vline(x + 1, y + 1, y + 6, c);
    vline(x + 2, y + 2, y + 5, c);
    vline(x + 3, y + 3, y + 4, c);
  }
}

// An icon that is not loaded is skipped, so the row still draws without it; pixels in the key
// colour stay transparent.
void PutIcon(int32_t x, int32_t y, int32_t which) {
  const timagebuffer* icon = interfaceimages[which];
  if (icon != nullptr) putimagekey(x, y, icon, interfacekeycolor);
}

// The CMYK fractions as screen RGB.
uint8_t CmykPart(float v, float k) {
  // Black is folded into the ink before inverting: v = 0.5 and k = 0.5 give 0.75 ink, so 255 *
  // 0.25 = 63.75, stored as 64. The min keeps the result from going below zero.
  return uint8_t(RoundFloat(255.0f * (1.0f - std::min(1.0f, v * (1.0f - k) + k))));
}

// One pixel of any layout as screen RGB: 8-bit channel values (16-bit
// values already brought to 8 bits, floats already exposed).
void ModeToScreen(int32_t mode, const int32_t v[4], uint8_t rgb[3]) {
  switch (mode) {
    case colormodelab:
      if (!LabToRgbPixel(uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), rgb[0], rgb[1], rgb[2]))
        rgb[0] = rgb[1] = rgb[2] = uint8_t(v[0]);  // no colour management: lightness
      return;
    case colormodecmyk: {
      const float k = float(v[3]) / 255.0f;
      for (int32_t i = 0; i < 3; ++i) rgb[i] = CmykPart(float(v[i]) / 255.0f, k);
      return;
    }
    case colormodegrey: rgb[0] = rgb[1] = rgb[2] = uint8_t(v[0]); return;
    default:
      for (int32_t i = 0; i < 3; ++i) rgb[i] = uint8_t(std::clamp(v[i], 0, 255));
  }
}

// Scales a float channel to the 0 to 255 range, so 1.0 at exposure 1 becomes 255; a negative
// exposure counts as zero and gives black.
float ExposureFactor(const timage& img) { return std::max(0.0f, 255.0f * img.exposure); }

// Names of the live effects by their kind.
const char* EffectName(int32_t kind) {
  switch (kind) {
    case 9: return "Ambient";
    case 10: return "Color overlay";
    case 11: return "Color noise";
    case 12: return "Inner shadow";
    case 13: return "Outer glow";
    case 14: return "Inner glow";
    case 15: return "Drop shadow";
    case 16: return "Bevel and emboss";
    case 17: return "Stroke";
    case 22: return "Pattern overlay";
    case 23: return "Gradient overlay";
    default: return "(none)";
  }
}

// Translates the pattern first, then fills each %s in order of appearance, so a translation must
// keep the order of the values. Missing values leave nothing in their place, surplus ones are
// ignored, and a % without an s after it is copied as it is.
std::string Format(const char* pattern, const std::vector<std::string>& values) {
  std::string out, text(TranslateMessage(pattern));
  size_t k = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
      if (k < values.size()) out += values[k++];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Second line of an adjustment or fill layer from its first effect.
std::string EffectLine(const tlayer& l) {
  // Without an effect or its parameters the result is empty, and DrawRow then falls back to
  // LayerSecondLine.
  if (l.effects == nullptr || l.effectcount < 1 || l.effects[0].parameters == nullptr) return {};
  const tliveeffect& fx = l.effects[0];
  const int32_t* p = static_cast<const int32_t*>(fx.parameters);
  const int32_t n = fx.parametercount;
  // Reads past the stored parameter count yield 0, so a short parameter block shows zeros instead
  // of reading beyond its end.
  const auto P = [&](int32_t i) { return i < n ? p[i] : 0; };
  const auto I = [&](int32_t i) { return IntToText(P(i)); };
  // One decimal by way of whole tenths: a parameter of 120 divided by 100 is 1.2, which becomes 12
  // tenths and then "1" and "2" around the point.
  const auto One = [](float f) {
    const int32_t tenths = RoundFloat(f * 10.0f);
    return IntToText(tenths / 10) + "." + IntToText(std::abs(tenths % 10));
  };
  if (l.kind == layerfill)
    return fx.kind == layerfill ? Format("Red: %s, Green: %s, Blue: %s", {I(0), I(1), I(2)}) : "";
  switch (fx.kind) {
    case 7: return Format("Hue: %s, Sat: %s, Light: %s", {I(0), I(1), I(2)});
    case 8: return Format("Gamma: %s", {One(float(P(256)) / 100.0f)});
    case 18: {
      float g = 0.0f;
      const int32_t raw = P(260);
      // This parameter slot holds the bits of a float, not an integer, so they are copied over
      // rather than converted.
      std::memcpy(&g, &raw, 4);
      return Format("In: %s, Out: %s, Gma: %s",
                    {I(256) + "/" + I(257), I(258) + "/" + I(259), One(g)});
    }
    case 20: return Format("Red: %s, Green: %s, Blue: %s", {I(0), I(1), I(2)});
    case 21: return Format("Brightness: %s, Contrast: %s", {I(256), I(257)});
    default: return {};
  }
}

// The first 48 characters of a text layer.
std::string TextLine(const tlayer& l) {
  std::string out;
  const ttextdata* t = l.textobject;
  if (t == nullptr || t->characters == nullptr) return out;
  // A count of zero or less simply gives an empty line.
  for (int32_t i = 0; i < std::min(t->charcount, 48); ++i) {
    const uint16_t c = t->characters[i].character;
    // The line-break and space codes of the text model show as blanks.
    out += c == 65299 || c == 65330 ? std::string(" ") : Utf8Encode(c);
  }
  return out;
}

// Text colours of one row: the layer name, the single-letter marks (T and M) and the second line.
// They switch together so that the text stays readable on the title-bar colour.
struct trowcolours {
  uint32_t name, letter, second;
};

trowcolours NormalColours() { return {TextColor, Grey(96), Grey(128)}; }
trowcolours HighColours() { return {Window_TitleColor, Grey(180), Grey(220)}; }

// Blends the reduced layer pixel by pixel over what is already on screen. Raster layers get a
// checkerboard first so that their transparent parts show; for the other kinds the row background
// shows through.
void DrawThumbnail(int32_t image, int32_t layer, int32_t x, int32_t y, int32_t w, int32_t h) {
  const tlayer& l = Layer(images[image], layer);
  if (l.kind == layerraster) DrawCheckerboard(x, y, x + w - 1, y + h - 1);
  uint8_t rgb[3];
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c) {
      int32_t t = 0;
      if (!LayerThumbPixel(image, layer, c, r, rgb, t)) continue;
      // Here 0 is opaque and 255 invisible. The pixel's and the layer's transparency are added and
      // capped: 100 and 200 give 255, and the pixel is skipped.
      t = std::min(255, t + l.transparency);
      const int32_t px = x + c, py = y + r;
      if (t == 0) {
        putpixel(px, py, rgbtocolor(rgb[0], rgb[1], rgb[2]));
        continue;
      }
      if (t >= 255) continue;
      int32_t sr = 0, sg = 0, sb = 0;
      colortorgb(getpixel(px, py), sr, sg, sb);
      // The table row for t gives the part of the difference between layer and screen to add to
      // the screen value. Differences run from -255 to 255, so blendzero shifts them to valid
      // indexes.
      const int32_t* bt = blendtable[t];
      putpixel(px, py,
               rgbtocolor(sr + bt[blendzero + rgb[0] - sr], sg + bt[blendzero + rgb[1] - sg],
                          sb + bt[blendzero + rgb[2] - sb]));
    }
  DrawRaisedBevel(x, y, x + w - 1, y + h - 1);
}

// Samples the mask at image coordinates rather than from a stored thumbnail. In a 600 pixel wide
// image with tw = 48 the scale is 0.08, so column 10 reads image column 125.
void DrawMaskThumbnail(int32_t image, int32_t layer, int32_t x, int32_t y, int32_t tw, int32_t th) {
  const timage& img = images[image];
  const tlayer& l = Layer(images[image], layer);
  const float s = float(tw) / float(std::max(1, img.width));
  for (int32_t r = 0; r < th; ++r)
    for (int32_t c = 0; c < tw; ++c) {
      // White is preset, so a position for which the call stores no value shows as white.
      uint8_t v = 255;
      LayerMaskPixelGet(image, layer, RoundFloat(float(c) / s), RoundFloat(float(r) / s), v);
      putpixel(x + c, y + r, Grey(v));
    }
  // A red cross over the corner marks a mask that is present but switched off.
  if (!l.maskenabled) {
    DrawLine(x + 2, y + 2, x + 10, y + 10, rgbtocolor(255, 0, 0));
    DrawLine(x + 10, y + 2, x + 2, y + 10, rgbtocolor(255, 0, 0));
  }
  DrawRaisedBevel(x, y, x + tw - 1, y + th - 1);
}

// The channel number is 1-based and checked against the colour mode before it indexes a letter
// table; a mode or number without a letter draws nothing.
void ChannelLetter(const timage& img, int32_t x, int32_t y) {
  const int32_t c = img.activechannel;
  static const char* const rgbletters[] = {"R", "G", "B"};
  static const char* const lab[] = {"L", "a", "b"};
  static const char* const cmyk[] = {"C", "M", "Y", "K"};
  const uint32_t rgbcol[] = {rgbtocolor(255, 0, 0), rgbtocolor(0, 128, 0), rgbtocolor(0, 0, 255)};
  const uint32_t cmykcol[] = {rgbtocolor(0, 255, 255), rgbtocolor(255, 0, 255),
                              rgbtocolor(255, 255, 0), rgbtocolor(0, 0, 0)};
  if ((img.colormode == colormodergb || img.colormode == colormodehdr) && c >= 1 && c <= 3)
    DrawText(x, y, rgbletters[c - 1], rgbcol[c - 1]);
  else if (img.colormode == colormodelab && c >= 1 && c <= 3) DrawText(x, y, lab[c - 1], Grey(128));
  else if (img.colormode == colormodecmyk && c >= 1 && c <= 4)
    DrawText(x, y, cmyk[c - 1], cmykcol[c - 1]);
}

// Builds the row from both ends: x moves right past indent, thumbnail, folder and mask, while r
// moves left past the state icons, and the name gets what remains between them. Backgrounds have
// to be painted before the text and icons that lie on them.
void DrawRow(int32_t image, int32_t li, int32_t x1, int32_t y, int32_t x2, int32_t tw, int32_t th,
             int32_t currentset) {
  timage& img = images[image];
  const tlayer& l = Layer(img, li);
  int32_t x = x1;
  // A group's setnumber names the set it forms itself, so the set it lies in is read from
  // setgroup; other layers carry the set they belong to in setnumber. A member is indented by 10
  // pixels.
  if (l.kind == layergroup ? l.setgroup != 0 : l.setnumber != 0) x += 10;
  std::string second;
  // Entry 0 is a filler so that the tags 1 to 7 index the table directly; the test below keeps
  // other values out.
  static const int32_t tags[8][3] = {{0, 0, 0},       {255, 192, 192}, {255, 224, 192},
                                     {255, 255, 192}, {192, 255, 192}, {192, 192, 255},
                                     {255, 192, 255}, {224, 224, 224}};
  if (l.colortag >= 1 && l.colortag <= 7) {
    bar(x1, y, x2, y + 28,
        rgbtocolor(tags[l.colortag][0], tags[l.colortag][1], tags[l.colortag][2]));
    LightenHLine(x1, x2, y, 30);
    DarkenHLine(x1, x2, y + 28, 30);
  }
  if (LayerPreview) {
    if (l.thumbnail != nullptr) {
      // The thumbnail buffer begins with width and height as two 32-bit integers, with the pixels
      // after these 8 bytes. Its size is twice the displayed one in each direction.
      int32_t size[2];
      std::memcpy(size, l.thumbnail, 8);
      const int32_t w = size[0] / 2, h = size[1] / 2;
      if (w > 0 && h > 0) {
        DrawThumbnail(image, li, x, y, w, h);
        x += w;
      }
    }
    if (l.kind == layeradjustment || l.kind == layerfill) second = EffectLine(l);
    if (l.kind == layergroup) {
      // Counts the layers directly in this set; nested groups and their contents carry other
      // numbers or are groups, and are not counted.
      int32_t members = 0;
      for (int32_t k = 1; k <= img.layercount; ++k)
        members += Layer(img, k).kind != layergroup && Layer(img, k).setnumber == l.setnumber;
      second = Format("%s layers in this set", {IntToText(members)});
      PutIcon(x + 3, y + 3, imagefolder);
      x += 26;
    }
    if (l.maskpresent) {
      DrawMaskThumbnail(image, li, x, y, tw, th);
      x += tw;
    }
  }
  x += 1;
  // For an ordinary layer the highlight starts to the right of its thumbnails, which keep their
  // true colours; for a group it spans the whole row.
  const int32_t hx = l.kind == layergroup ? x1 : x;
  trowcolours colours = NormalColours();
  if (li == img.currentlayer) {
    if (LayerSelectedColor == 2) {
      bar(hx, y, x2, y + 29, Window_TitleBarColor1);
      colours = HighColours();
    } else {
      LightenBar(hx, y, x2, y + 29, MediumShade());
    }
  } else if (currentset != 0 && l.kind != layergroup && l.setnumber == currentset) {
    if (LayerSelectedColor == 2) {
      bar(hx, y, x2, y + 29, Window_TitleBarColor1);
      colours = HighColours();
    } else {
      LightenBar(hx, y, x2, y + 29, SmallShade());
    }
  }
  DottedRowLine(hx, x2, y + 29, Grey(192));
  if (l.visible) PutIcon(x2 - 17, y + 1, imageeye);
  // The eye's column stays reserved even for a hidden layer, so the other icons do not shift when
  // visibility is toggled.
  int32_t r = x2 - 20;
  if (l.marked) {
    PutIcon(r - 13, y, imagelock);
    r -= 16;
  }
  if (l.kind == layertext) {
    currentfont = 1;
    DrawText(r - 4, y + 4, "T", colours.letter);
    currentfont = 0;
    r -= 8;
    // Replaces whatever second line was set before; an empty text falls through to the size and
    // position line further down.
    second = TextLine(l);
  }
  if (l.maskpresent) {
    PutIcon(r - 10, y + 1, imagemask);
    r -= 12;
  }
  if (l.effectcount >= 1 && l.kind != layeradjustment && l.kind != layerfill) {
    PutIcon(r - 10, y + 2, imagefilllayer);
    r -= 12;
  }
  if (img.activechannel != 0) {
    ChannelLetter(img, r - 6, y + 4);
    r -= 8;
  }
  if (img.edittarget == editmask && li == img.currentlayer) {
    DrawText(r - 6, y + 4, "M", colours.letter);
    r -= 8;
  } else if (img.edittarget == editselection) {
    DrawText(r - 6, y + 4, "S", rgbtocolor(0, 128, 128));
    r -= 8;
  }
  std::string name;
  // The width passed is the gap between the name's start at x + 5 and the leftmost icon, so a row
  // with more icons shortens the name sooner.
  EllipsizeText(l.name, r - (x + 5), name);
  DrawText(x + 5, y + 4, name, colours.name);
  // The second line starts again from the right edge, as the icons above take no room in it.
  r = x2 - 4;
  if ((EffectKind(l.kind) && l.effectcount >= 1) || l.kind == layergroup) {
    DrawExpanderArrow(r - 7, y + 18, l.expanded != 0);
    r -= 12;
  }
  currentfont = 6;
  if (second.empty()) second = LayerSecondLine(image, li);
  // Only a layer that is not fully opaque shows its percentage; 25 pixels are then taken from the
  // space of the second line.
  if (l.transparency >= 1) {
    DrawTextRight(r, y + 16, IntToText(TransparencyToOpacity(l.transparency)) + "%", Grey(128));
    r -= 25;
  }
  std::string shown;
  EllipsizeText(second, r - x - 10, shown);
  DrawText(x + 10, y + 16, shown, colours.second);
  currentfont = 0;
}

// Draws the rows in the order of the effects array, starting at y directly below the layer's own
// row. clickedlayerlist derives the effect number from this same order and height.
void DrawEffectRows(int32_t image, int32_t li, int32_t x, int32_t y, int32_t x2) {
  const timage& img = images[image];
  const tlayer& l = Layer(images[image], li);
  for (int32_t i = 1; i <= l.effectcount; ++i, y += effectheight) {
    const tliveeffect& fx = l.effects[i - 1];
    if (li == img.currentlayer) LightenBar(x, y, x2, y + 16, SmallShade());
    PutIcon(x + 5, y, imagefilllayer);
    std::string name;
    EllipsizeText(TranslateMessage(EffectName(fx.kind)), x2 - x - 45, name);
    DrawText(x + 25, y + 3, name, TextColor);
    // The eye needs both the layer and the effect to be on, so hiding the layer clears the eyes of
    // all its effects without changing their own switches.
    if (l.visible && fx.enabled) PutIcon(x2 - 17, y + 1, imageeye);
    DottedRowLine(x, x2, y + 16, Grey(192));
  }
}

// ---- The drag ----

struct tdrag {
  // The image and layer are fixed when the drag starts; action, target and text follow the
  // pointer.
  int32_t image = 0, layer = 0;
  std::string name;
  int32_t pressx = 0, pressy = 0;
  int32_t action = 0;  // 0 none, 1 delete, 2 reorder, 3 drop on image, 4 duplicate
  int32_t target = 0, targetimage = 0;
  std::string text;
  bool shown = false;
  // The label's screen rectangle and, in saved, the pixels that were under it. Both are valid only
  // while shown is true.
  trect label;
  std::vector<uint8_t> saved;
};
enum : int32_t { dragnone, dragdelete, dragreorder, dragdrop, dragduplicate };

// Puts the saved pixels back. With update false the screen area is not refreshed yet, which lets
// ShowDragLabel erase and redraw in a single refresh.
void HideDragLabel(tdrag& d, bool update) {
  if (!d.shown) return;
  putimage(d.label.x1, d.label.y1, reinterpret_cast<const timagebuffer*>(d.saved.data()));
  if (update) updaterect(d.label.x1, d.label.y1, d.label.x2, d.label.y2);
  d.shown = false;
}

void ShowDragLabel(tdrag& d, int32_t px, int32_t py) {
  const trect old = d.label;
  const bool had = d.shown;
  // The old label must go before the new background is saved; where the two overlap, the saved
  // pixels would otherwise contain the old label and leave a trail.
  HideDragLabel(d, false);
  trect r;
  // The label is 160 by 30 pixels and sits mostly above the pointer. Only the left and top are
  // clamped; at the other edges the clipped copy deals with the overhang.
  r.x1 = std::max(0, px - 80);
  r.y1 = std::max(0, py - 26);
  r.x2 = r.x1 + 159;
  r.y2 = r.y1 + 29;
  d.saved.assign(size_t(ImageBufferSize(r.x1, r.y1, r.x2, r.y2)), 0);
  GetImageClipped(r.x1, r.y1, r.x2, r.y2, reinterpret_cast<timagebuffer*>(d.saved.data()));
  d.label = r;
  d.shown = true;
  // The last two columns and lines are left out of the panel: they hold the shadow that the two
  // DarkenBar calls draw.
  for (int32_t y = r.y1; y <= r.y2 - 2; ++y)
    for (int32_t x = r.x1; x <= r.x2 - 2; ++x) {
      int32_t sr = 0, sg = 0, sb = 0, nr = 0, ng = 0, nb = 0;
      colortorgb(getpixel(x, y), sr, sg, sb);
      BlendRgb(sr, sg, sb, 240, 240, 240, 64, nr, ng, nb);
      putpixel(x, y, rgbtocolor(nr, ng, nb));
    }
  DrawRect(r.x1, r.y1, r.x2 - 2, r.y2 - 2, rgbtocolor(0, 0, 0));
  DrawRaisedBevel(r.x1 + 1, r.y1 + 1, r.x2 - 3, r.y2 - 3);
  DarkenBar(r.x1 + 2, r.y2 - 1, r.x2 - 2, r.y2, 15);
  DarkenBar(r.x2 - 1, r.y1 + 2, r.x2, r.y2, 15);
  PushClip(r.x1, r.y1, r.x2 - 2, r.y2 - 2);
  currentfont = 6;
  DrawText(r.x1 + 12, r.y1 + 15, d.text, Grey(128));
  currentfont = 0;
  DrawText(r.x1 + 6, r.y1 + 4, d.name, TextColor);
  PopClip();
  // One refresh over the rectangle enclosing the old and new positions shows erasing and drawing
  // together, without flicker.
  if (had)
    updaterect(std::min(old.x1, r.x1), std::min(old.y1, r.y1), std::max(old.x2, r.x2),
               std::max(old.y2, r.y2));
  else updaterect(r.x1, r.y1, r.x2, r.y2);
}

// The layer whose row holds list position d (pixels from the list's top,
// scroll included), clamped to the stack.
int32_t LayerAtPosition(int32_t image, int32_t d) {
  const timage& img = images[image];
  // Positions above the list count as the top row, and those below the last row return layer 1, so
  // a drag past either end still has a target. LayerAtListY returns 0 in such cases instead.
  d = std::max(0, d);
  int32_t a = 0;
  for (int32_t li = img.layercount; li >= 1; --li) {
    const int32_t e = EffectRowsHeight(image, li);
    if (a <= d && d <= a + 29 + e) return li;
    a += rowheight + e;
  }
  return 1;
}

// One step of the drag. The action is reset first and set again only if the pointer is over a
// valid place, so moving off a target cancels it.
void DragStep(tdrag& d) {
  int32_t px = 0, py = 0;
  GetMousePos(px, py);
  d.text = TranslateMessage("Cannot drop here...");
  d.action = dragnone;
  int32_t cursor = 1;
  const int32_t w = WindowAtPoint(px, py);
  const int32_t lw = LayerWindowId();
  if (w != 0 && w == lw) {
    const twinrecord& win = windows[w];
    const int32_t ox = win.x1 + Window_SizeLeft + 3, oy = win.y1 + Window_SizeTop + 18;
    const int32_t by = win.y2 - Window_SizeBottom - 3;
    const bool buttons = py >= by - 19 && py <= by - 2;
    if (buttons && px >= ox + 154 && px <= ox + 172) {
      d.text = TranslateMessage("Duplicate layer...");
      d.action = dragduplicate;
      cursor = 20;
    } else if (buttons && px >= ox + 174 && px <= ox + 192) {
      d.text = TranslateMessage("Delete layer...");
      d.action = dragdelete;
      cursor = 20;
    } else if (px >= ox + 3 && px <= ox + 189 && py >= oy + 43 && py <= by - 27) {
      // The target comes from the middle of the label as the previous step left it, not from the
      // pointer. On the first step there is no label yet, so target stays 0, which DropLayerAt
      // rejects.
      if (d.shown) {
        const int32_t c = (d.label.y1 + d.label.y2) / 2;
        d.target = std::clamp(LayerAtPosition(d.image, c - (oy + 43) + LayerListScroll), 1,
                              images[d.image].layercount);
      }
      const int32_t before = LayerListScroll;
      // Within 16 pixels of the list's upper or lower edge the list scrolls by 15 pixels each
      // step, even while the pointer rests.
      if (py <= oy + 58) LayerListScroll = std::max(0, LayerListScroll - 15);
      if (py >= by - 42) LayerListScroll = std::min(LayerListScrollMax, LayerListScroll + 15);
      if (LayerListScroll != before) {
        // The label has to be taken off before the window is redrawn; restoring its saved pixels
        // afterwards would paint the old rows over the scrolled ones.
        HideDragLabel(d, false);
        DrawWindow(w);
      }
      d.text = Format("Change order to %s in %s", {IntToText(d.target), images[d.image].name});
      d.action = dragreorder;
      cursor = 20;
    }
  } else if (w != 0) {
    const int32_t other = windows[w].image;
    // A layer can be dropped only on another open image with the same colour mode and channel
    // size.
    if (other >= 1 && other <= maximages && other != d.image && images[other].inuse &&
        images[other].colormode == images[d.image].colormode &&
        images[other].channelsize == images[d.image].channelsize) {
      d.text = Format("Drop to %s", {images[other].name});
      d.action = dragdrop;
      d.targetimage = other;
      cursor = 13;
    }
  }
  SetMouseCursor(cursor);
  ShowDragLabel(d, px, py);
}

}  // namespace

// Fits the image into 48 by 30 pixels. Height decides first; only if that makes it 49 or wider
// does width decide: 600 x 300 gives 60 x 30, then 48 x 24, while 400 x 400 stays at 30 x 30. Very
// narrow or flat images keep at least one pixel.
void LayerThumbSize(int32_t width, int32_t height, int32_t& tw, int32_t& th) {
  float s = 30.0f / float(std::max(1, height));
  tw = RoundFloat(float(width) * s);
  th = 30;
  if (tw >= 49) {
    tw = 48;
    s = 48.0f / float(std::max(1, width));
    th = RoundFloat(float(height) * s);
  }
  tw = std::max(1, tw);
  th = std::max(1, th);
}

// Extra height below a layer's row: three effects on an expanded layer give 51 pixels, a collapsed
// or effectless one 0. Drawing, scrolling and hit tests all rely on this value agreeing with what
// DrawEffectRows draws.
int32_t EffectRowsHeight(int32_t image, int32_t layer) {
  const tlayer& l = Layer(images[image], layer);
  return EffectKind(l.kind) && l.expanded && l.effectcount >= 1 && l.effects != nullptr
             ? effectheight * l.effectcount
             : 0;
}

// The default second line: blend mode title, size and position. Without a blend mode menu the
// title is empty and the line begins with the colon.
std::string LayerSecondLine(int32_t image, int32_t layer) {
  const tlayer& l = Layer(images[image], layer);
  std::string mode = BlendModeMenu ? MenuItemTitle(l.blendmode, BlendModeMenu) : "";
  return mode + ": " + IntToText(l.width) + "x" + IntToText(l.height) + " [" + IntToText(l.x) +
         "," + IntToText(l.y) + "]";
}

// Averages a 2 x 2 block of the thumbnail buffer to one screen pixel. On false, rgb and
// transparency are left untouched.
bool LayerThumbPixel(int32_t image, int32_t layer, int32_t col, int32_t row, uint8_t rgb[3],
                     int32_t& transparency) {
  const timage& img = images[image];
  const tlayer& l = Layer(images[image], layer);
  if (l.thumbnail == nullptr) return false;
  int32_t size[2];
  std::memcpy(size, l.thumbnail, 8);
  // The whole block must lie inside the buffer, so an odd last column or line is dropped: with a
  // width of 61, column 29 reads 58 and 59, and column 30 is refused.
  if (col < 0 || row < 0 || 2 * col + 1 >= size[0] || 2 * row + 1 >= size[1]) return false;
  const int32_t ps = img.pixelsize, cs = img.channelsize, mode = img.colormode;
  const uint8_t* base = static_cast<const uint8_t*>(l.thumbnail) + 8;
  const int64_t stride = int64_t(size[0]) * ps;
  // The four pointers are the block's upper left, upper right, lower left and lower right pixels.
  const uint8_t* px[4] = {base + int64_t(2 * row) * stride + int64_t(2 * col) * ps, nullptr,
                          nullptr, nullptr};
  px[1] = px[0] + ps;
  px[2] = px[0] + stride;
  px[3] = px[2] + ps;
  const int32_t channels = mode == colormodecmyk ? 4 : mode == colormodegrey ? 1 : 3;
  int32_t v[4] = {};
  for (int32_t c = 0; c < channels; ++c) {
    if (cs == 4) {
      float sum = 0.0f;
      for (const uint8_t* p : px) {
        float f = 0.0f;
        std::memcpy(&f, p + 4 * c, 4);
        sum += f;
      }
      // Averaging happens on the floats before exposure and clamping, so a value brighter than
      // white still weighs fully in the mean.
      v[c] = std::min(255, std::max(0, RoundFloat(sum / 4.0f * ExposureFactor(img))));
    } else if (cs == 2) {
      int32_t sum = 0;
      for (const uint8_t* p : px) {
        uint16_t w = 0;
        std::memcpy(&w, p + 2 * c, 2);
        sum += w;
      }
      // The two reductions differ slightly: 40000 becomes 155 when divided by 257 but 156 when
      // shifted. Both take 65535 to 255.
      v[c] = mode == colormodelab ? (sum / 4) / 257 : (sum / 4) >> 8;
    } else {
      int32_t sum = 0;
      for (const uint8_t* p : px) sum += p[c];
      v[c] = sum / 4;
    }
  }
  ModeToScreen(mode, v, rgb);
  // Transparency is not averaged; it is taken from the block's upper left pixel alone.
  transparency = px[0][PixelAlphaOffset(cs, mode)];
  return true;
}

void drawexpander(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t image = PanelImage();
  if (image == 0 || images[image].animation) {
    LayerListScroll = 1;
    LayerListScrollMax = 0;
    return;
  }
  timage& img = images[image];
  PushClip(x1, y1, x2, y2);
  int32_t e = 0;
  for (int32_t li = 1; li <= img.layercount; ++li) e += EffectRowsHeight(image, li);
  // Total height minus visible height. Ten plain layers in a view from 0 to 199 give 300 - 200 =
  // 100.
  LayerListScrollMax = img.layercount * rowheight + e + y1 - y2 - 1;
  // A list shorter than its view has a negative maximum, for example 90 - 200 = -110, so the clamp
  // to zero has to come after this one.
  if (LayerListScrollMax < LayerListScroll) LayerListScroll = LayerListScrollMax;
  if (LayerListScroll < 0) LayerListScroll = 0;
  int32_t tw = 0, th = 0;
  LayerThumbSize(img.width, img.height, tw, th);
  // Kept for clickedlayerlist, which locates the thumbnail and mask areas by these sizes.
  LayerThumbWidth = tw;
  LayerThumbHeight = th;
  const tlayer& current = Layer(img, img.currentlayer);
  // Set only when a group is current; DrawRow then shades that group's members lightly.
  const int32_t currentset = current.kind == layergroup ? current.setnumber : 0;
  int32_t y = y1 - LayerListScroll;
  for (int32_t li = img.layercount; li >= 1; --li) {
    const int32_t eh = EffectRowsHeight(image, li);
    // Rows wholly outside the view are skipped, but y still advances past them. The clip cuts
    // those only partly in sight.
    if (y + eh + 29 >= y1 && y <= y2) {
      DrawRow(image, li, x1, y, x2, tw, th, currentset);
      if (eh > 0) {
        const tlayer& l = Layer(img, li);
        int32_t x = x1 + ((l.kind == layergroup ? l.setgroup : l.setnumber) != 0 ? 10 : 0);
        DrawEffectRows(image, li, x + 1, y + rowheight, x2);
      }
    }
    y += rowheight + eh;
  }
  currentfont = 0;
  PopClip();
}

// Here y counts from the top of the visible list, and the scroll is taken off in the starting
// value. With two effects open on layer 3 of 3 and no scroll, it owns 0 to 63, layer 2 owns 64 to
// 93 and layer 1 owns 94 to 123; beyond that the result is 0.
int32_t LayerAtListY(int32_t image, int32_t y) {
  const timage& img = images[image];
  int32_t t = -LayerListScroll;
  for (int32_t li = img.layercount; li >= 1; --li) {
    const int32_t e = EffectRowsHeight(image, li);
    if (y >= t && y <= t + 29 + e) return li;
    t += rowheight + e;
  }
  return 0;
}

// Moves the current layer to stack position to. A position outside the stack, or the layer's own,
// changes nothing.
void DropLayerAt(int32_t to) {
  const int32_t image = PanelImage();
  if (image == 0 || to < 1 || to > images[image].layercount) return;
  if (to == images[image].currentlayer) return;
  MoveLayerTo(to);
}

// Runs until the left button is released and then performs the last action. It works on the
// current layer, so the caller must have selected the dragged one before.
void DragLayerLoop() {
  const int32_t image = PanelImage();
  if (image == 0) return;
  tdrag d;
  d.image = image;
  d.layer = images[image].currentlayer;
  d.name = Layer(images[image], d.layer).name;
  GetMousePos(d.pressx, d.pressy);
  while (MouseButton(1)) {
    DragStep(d);
    processmessages();
  }
  // The label is removed before the action runs, so its saved background cannot overwrite what the
  // action redraws.
  HideDragLabel(d, true);
  SetMouseCursor(1);
  int32_t rx = 0, ry = 0;
  GetMousePos(rx, ry);
  switch (d.action) {
    case dragdelete: deletelayer_real(false); break;
    // A reorder by drag is undoable like the menu's moves.
    case dragreorder: DropLayerAt(d.target); break;
    case dragdrop: duplicatelayer_newdoc(d.image, d.layer, d.targetimage, true); break;
    case dragduplicate: DuplicateActiveLayer(); break;
    default: break;
  }
  // A click without a drag reopens an adjustment layer's settings.
  if (rx == d.pressx && ry == d.pressy && configureadjustmentlayerhook && images[image].inuse &&
      images[image].layercount > 0)
    configureadjustmentlayerhook(image, images[image].currentlayer);
}

// Finds the row under the click and acts on the first matching area. x and y count from the list's
// top left corner; the columns from 158 on belong to the eye and the expander.
void clickedlayerlist(int32_t x, int32_t y) {
  const int32_t image = PanelImage();
  if (image == 0 || images[image].animation) return;
  timage& img = images[image];
  const bool right = MouseButton(3);
  const bool left = !right;
  const int32_t before = img.currentlayer;
  int32_t t = -LayerListScroll;
  bool done = false;
  for (int32_t li = img.layercount; li >= 1 && !done; --li) {
    tlayer& l = Layer(img, li);
    const int32_t e = EffectRowsHeight(image, li);
    const int32_t tx = l.pixels != 0 ? LayerThumbWidth : 0;
    if (left) {
      if (y >= t + 2 && y <= t + 13 && x >= 158 && x <= 170) {
        // With Shift the visibility of every other layer is flipped and this one stays as it is; a
        // second Shift click restores the former state.
        if (ShiftDown()) {
          for (int32_t k = 1; k <= img.layercount; ++k)
            if (k != li) Layer(img, k).visible = Layer(img, k).visible ? 0 : 1;
        } else {
          l.visible = l.visible ? 0 : 1;
        }
        Modified(image);
        InvalidateImage(image);
        done = true;
      } else if (y >= t + 15 && y <= t + 29 && x >= 158) {
        l.expanded = l.expanded ? 0 : 1;
        done = true;
      } else if (y >= t && y <= t + LayerThumbHeight - 1 && x < tx) {
        img.currentlayer = li;
        // The current layer is set first because the edit target then applies to it. Ctrl loads a
        // selection from the layer instead and leaves the edit target alone.
        if (CtrlDown() && loadselectionalphahook) loadselectionalphahook(image, li);
        else SetEditTarget(image, editpixels);
        done = true;
      } else if (y >= t && y <= t + LayerThumbHeight - 1 && x >= tx &&
                 x <= tx + LayerThumbWidth - 1 && l.maskpresent) {
        img.currentlayer = li;
        if (CtrlDown()) {
          if (loadselectionmaskhook) loadselectionmaskhook(image, li);
        } else if (ShiftDown()) {
          // Shift switches the mask on or off without changing which part of the layer is being
          // edited.
          l.maskenabled = l.maskenabled ? 0 : 1;
          Modified(image);
          InvalidateImage(image);
        } else {
          SetEditTarget(image, editmask);
        }
        done = true;
      } else if (y >= t && y <= t + 29 + e && x < 158) {
        // Only a press on the layer that is already current starts the drag loop at once; a click
        // there without movement may reopen adjustment settings.
        if (li == img.currentlayer) {
          if (y <= t + 29) {
            DragLayerLoop();
          } else if (liveeffectshook) {
            // An effect row opens the live effects window on that effect.
            const int32_t effect = (y - t - 30) / effectheight + 1;
            while (MouseButton(1)) processmessages();
            if (effect >= 1 && effect <= l.effectcount) liveeffectshook(image, 0, effect);
          }
        } else {
          img.currentlayer = li;
          SetEditTarget(image, editpixels);
          int32_t px = 0, py = 0, mx = 0, my = 0;
          GetMousePos(px, py);
          // A newly selected layer is dragged only once the pointer moves. A plain selecting click
          // therefore never enters DragLayerLoop and does not open its settings.
          while (MouseButton(1)) {
            processmessages();
            GetMousePos(mx, my);
            if (mx != px || my != py) {
              DragLayerLoop();
              break;
            }
          }
        }
        done = true;
      }
    } else if (y >= t && y <= t + 29 + e) {
      // The row is selected and redrawn before the menu opens, so the menu appears with its layer
      // already highlighted.
      img.currentlayer = li;
      RedrawLayerWindow();
      if (layercontextmenuhook) layercontextmenuhook(image, li);
      done = true;
    }
    // Must come before the effect rows are examined: a drag may have changed the stack, and l and
    // e would no longer describe this row.
    if (done) break;
    t += rowheight;
    // Steps t through the effect rows, which both tests their eyes and leaves t at the top of the
    // next layer. An effect's eye reacts only while its layer is visible.
    if (e > 0)
      for (int32_t i = 1; i <= l.effectcount; ++i, t += effectheight)
        if (left && y >= t + 2 && y <= t + 13 && x >= 158 && x <= 170 && l.visible) {
          l.effects[i - 1].enabled = l.effects[i - 1].enabled ? 0 : 1;
          Modified(image);
          InvalidateImage(image);
          done = true;
          break;
        }
  }
  // Waits for the release so that one press is not taken as several clicks.
  if (left)
    while (MouseButton(1)) processmessages();
  layerpanelrefresh = 1;
  // The image's own window is redrawn only if the current layer changed, and only if the image and
  // its window are still in use after the action.
  if (images[image].inuse && img.currentlayer != before && img.window >= 1 &&
      img.window <= maxwindows && windows[img.window].inuse)
    QueueWindowRedraw(img.window);
  RedrawLayerWindow();
}

}  // namespace tobra
