/*
 * Runs the modal dialog that edits one area of an image map. image_map_properties copies the
 * current map's texts and points into MapPropertiesCopy, and the controls and the HTML preview
 * work on that copy alone. ApplyMapProperties saves an undo state and writes the copy back,
 * CancelMapProperties drops it, and both end in CloseDialog, which frees the copied points. The
 * image and map being edited are remembered by number and looked up again through DialogMap
 * whenever they are needed.
 */
#include "exchange/mapproperties.h"

#include <algorithm>
#include <cstring>

#include "exchange/slicehtml.h"
#include "exchange/webtools.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_sliders.h"
#include "platform/screen/caspeno_style.h"
#include "system/commandtable.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "tools/maps.h"
#include "tools/proc3.h"

namespace tobra {

int32_t MapPropertiesWindow = 0;
// Owns its own block of points, released by FreeCopy. Texts 0 to 2 are name, URL and target, 3 to
// 5 alternate text, class and style, 6 to 10 the event scripts.
tmapprop MapPropertiesCopy;
int32_t MapPropertiesTab = 1;

namespace {

// The image slot and the map's number counted from 1, set when the dialog opens.
int32_t dialogimage = 0, dialogmap = 0;

bool Live(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

std::string Text(const tstring255& s) {
  return std::string(s.text, std::min<size_t>(s.length, 255));
}
// Text beyond 255 bytes is cut, because the length has to fit in one byte.
void SetText(tstring255& s, std::string_view v) {
  s.length = uint8_t(std::min<size_t>(v.size(), 255));
  std::memcpy(s.text, v.data(), s.length);
}

// Gives null when the image is closed or the map number no longer exists, for example map 3 of an
// image with 2 maps. Callers should fetch the pointer afresh rather than keep it.
tmap* DialogMap() {
  if (!Live(dialogimage)) return nullptr;
  timage& img = images[dialogimage];
  if (!img.maps || dialogmap < 1 || dialogmap > img.mapcount) return nullptr;
  return &img.maps[dialogmap - 1];
}

// The count goes to 0 together with the block, so loops over the copy find no points.
void FreeCopy() {
  MemFree(MapPropertiesCopy.points);
  MapPropertiesCopy.pointcount = 0;
}

// Clearing the window number lets image_map_properties open the dialog again.
void CloseDialog() {
  FreeCopy();
  if (MapPropertiesWindow >= 1 && MapPropertiesWindow <= maxwindows &&
      windows[MapPropertiesWindow].inuse)
    CloseWindow(MapPropertiesWindow);
  MapPropertiesWindow = 0;
}

void Label(int32_t x, int32_t y, const char* text) {
  AddLabel(x, y, TranslateMessage(text), Window_TextColor, 0);
}

const tcommand mapcommands[] = {
    {"image_map_properties", [](int32_t) { image_map_properties(); }, nullptr},
};

}  // namespace

// A polygon lists its points as they stand; the other shapes need two corner points and otherwise
// get empty coords. For corners 10,20 and 50,40 a rectangle gives 10,20,50,40 and a circle gives
// 30,30,10: the middle of the box and half its shorter side.
std::string AreaPreviewText(int32_t shape, const tmapprop& copy) {
  static constexpr const char* shapes[] = {"rect", "circle", "poly"};
  std::string text = "<area shape=\"" + std::string(shapes[std::clamp(shape, 1, 3) - 1]) + "\"";
  text += " coords=\"";
  const tcoord* p = copy.points;
  const int32_t n = p ? copy.pointcount : 0;
  if (shape == mapkindpolygon) {
    for (int32_t i = 0; i < n; ++i)
      text += (i ? ", " : "") + std::to_string(p[i].x) + "," + std::to_string(p[i].y);
  } else if (n >= 2) {
    // The corners can be typed in any order, so they are sorted before use.
    const int32_t x1 = std::min(p[0].x, p[1].x), x2 = std::max(p[0].x, p[1].x);
    const int32_t y1 = std::min(p[0].y, p[1].y), y2 = std::max(p[0].y, p[1].y);
    if (shape == mapkindcircle)
      text += std::to_string((x1 + x2) / 2) + "," + std::to_string((y1 + y2) / 2) + "," +
              std::to_string(std::min(x2 - x1, y2 - y1) / 2);
    else
      text += std::to_string(x1) + "," + std::to_string(y1) + "," + std::to_string(x2) + "," +
              std::to_string(y2);
  }
  text += "\"";
  for (int32_t i = 0; i < mapproperties; ++i)
    AppendAreaAttribute(text, areaattributenames[i], Text(copy.texts[i]));
  text += ">";
  // The cut comes after the closing bracket is added, so the result is at most 255 bytes in total.
  if (text.size() > 255) text.resize(255);
  return text;
}

// The texts and points come from the copy, so edits show before OK is pressed; only the shape kind
// is read from the map itself.
void DrawAreaPreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const tmap* m = DialogMap();
  if (!m) return;
  const std::string text = AreaPreviewText(m->kind, MapPropertiesCopy);
  DrawTextBlock(x1, y1, x2, y2, text.c_str(), rgbtocolor(128, 128, 128), 0);
}

// Changes the 0x8000 bit alone and leaves the other flags as they were.
void MapPropertiesState(int32_t& flags) {
  const int32_t image = WebActiveImage();
  const bool shown = image != 0 && WebMapShape != 0;
  flags = shown ? flags & ~0x8000 : flags | 0x8000;
}

void image_map_properties() {
  if (MapPropertiesWindow != 0 && windows[MapPropertiesWindow].inuse) return;
  const int32_t image = WebActiveImage();
  if (image == 0) return;
  timage& img = images[image];
  if (!img.maps || img.currentmap < 1 || img.currentmap > img.mapcount) return;
  dialogimage = image, dialogmap = img.currentmap;
  MapPropertiesTab = 1;
  const tmap& m = img.maps[dialogmap - 1];
  // Frees any points still held from an earlier opening before the pointer is filled again.
  FreeCopy();
  // Emptied first, because a map with fewer properties than the dialog has fields would otherwise
  // show texts of the map edited before.
  for (tstring255& t : MapPropertiesCopy.texts) t.length = 0;
  SetText(MapPropertiesCopy.texts[0], ShortString(WebMapName));
  SetText(MapPropertiesCopy.texts[1], ShortString(WebMapUrl));
  SetText(MapPropertiesCopy.texts[2], ShortString(WebMapTarget));
  for (int32_t i = 3; i < mapproperties && m.properties && i < m.propertycount; ++i)
    MapPropertiesCopy.texts[i] = m.properties[i];
  // The points get a block of their own, so editing them leaves the map untouched until OK.
  if (m.points && m.pointcount > 0) {
    MemAlloc(MapPropertiesCopy.points, int64_t(m.pointcount) * int64_t(sizeof(tcoord)));
    std::memcpy(MapPropertiesCopy.points, m.points, size_t(m.pointcount) * sizeof(tcoord));
    MapPropertiesCopy.pointcount = m.pointcount;
  }
  int32_t x1, y1, x2, y2;
  PlaceNewWindow(260, 290, x1, y1, x2, y2);
  MapPropertiesWindow = OpenWindow(
      x1, y1, x2, y2, std::string(TranslateMessage("Map properties...")), wfclose | wfmodal);
  if (MapPropertiesWindow == 0) {
    FreeCopy();
    return;
  }
  // Closing the window this way also frees the copy, as the Cancel button does.
  windows[MapPropertiesWindow].closeproc = CancelMapProperties;
  // The controls below receive addresses inside the copy, so its points must not be freed or
  // reallocated while the window is open.
  tmapprop& c = MapPropertiesCopy;
  BeginControls();
  AddSeparator(0, -1, -26);
  AddProcButton(-143, -21, -83, -4, TranslateMessage("OK"), ApplyMapProperties, 0);
  AddProcButton(-78, -21, -18, -4, TranslateMessage("Cancel"), CancelMapProperties, 0);
  AddTab(TranslateMessage("Properties"), &MapPropertiesTab);
  static constexpr const char* labels[] = {
      "Map name:", "URL:", "Target:", "Alternate text:", "Class:", "Inline style:"};
  static constexpr int32_t fields[] = {0, 1, 2, 3, 4, 5};
  // Rows are 35 apart: for i = 2 the label is at 99 and the field runs from 112 to 129. That row,
  // the target, is a combo field with a menu.
  for (int32_t i = 0; i < 6; ++i) {
    Label(10, 29 + 35 * i, labels[i]);
    const int32_t y = 42 + 35 * i;
    if (i == 2) AddComboField(10, y, -10, y + 17, HtmlTargetMenu, &c.texts[2], combostring);
    else AddEditField(10, y, -10, y + 17, &c.texts[fields[i]], editshortstring);
  }
  AddTab(TranslateMessage("Shape"), &MapPropertiesTab);
  // Only a rectangle with both corners gets number fields; other shapes show just a titled frame.
  // The wide range accepted here is narrowed to the picture when applied.
  if (m.kind == mapkindrectangle && c.points && c.pointcount >= 2) {
    AddGroupFrame(10, 30, -10, 140, TranslateMessage("Rectangle"));
    static constexpr const char* corners[] = {"X1:", "Y1:", "X2:", "Y2:"};
    int32_t* values[] = {&c.points[0].x, &c.points[0].y, &c.points[1].x, &c.points[1].y};
    for (int32_t i = 0; i < 4; ++i) {
      Label(25, 54 + 20 * i, corners[i]);
      AddIntField(45, 49 + 20 * i, -120, 66 + 20 * i, values[i], -16000, 16000, 0);
    }
  } else {
    AddGroupFrame(10, 30, -10, 160,
                  TranslateMessage(m.kind == mapkindcircle ? "Circle" : "Polygon"));
  }
  AddTab(TranslateMessage("JavaScript"), &MapPropertiesTab);
  static constexpr const char* events[] = {
      "OnMouseOver:", "OnMouseOut:", "OnClick:", "OnFocus:", "OnBlur:"};
  for (int32_t i = 0; i < 5; ++i) {
    Label(10, 29 + 35 * i, events[i]);
    // Event texts follow the six general ones, so OnClick (i = 2) is texts[8].
    AddEditField(10, 42 + 35 * i, -10, 59 + 35 * i, &c.texts[6 + i], editshortstring);
  }
  AddTab(TranslateMessage("Preview"), &MapPropertiesTab);
  Label(10, 29, "HTML:");
  AddDrawArea(10, 44, -10, -10, DrawAreaPreview);
  EndControls(MapPropertiesWindow);
  DrawWindowBuffered(MapPropertiesWindow);
}

void ApplyMapProperties() {
  tmap* m = DialogMap();
  if (m) {
    // One undo step, as every map change.
    SaveStateSimple(dialogimage, 0, snapmaps, "map properties");
    // Looked up again because saving the state may have moved the maps.
    m = DialogMap();
  }
  if (m) {
    SetShortString(WebMapName, Text(MapPropertiesCopy.texts[0]));
    SetShortString(WebMapUrl, Text(MapPropertiesCopy.texts[1]));
    SetShortString(WebMapTarget, Text(MapPropertiesCopy.texts[2]));
    // The smaller count bounds the copying, as the map's property block is not resized here.
    if (m->properties)
      for (int32_t i = 0; i < std::min(m->propertycount, mapproperties); ++i)
        m->properties[i] = MapPropertiesCopy.texts[i];
    if (m->points && MapPropertiesCopy.points)
      for (int32_t i = 0; i < std::min(m->pointcount, MapPropertiesCopy.pointcount); ++i) {
        const timage& img = images[dialogimage];
        // Keeps each point on the picture: at a width of 800, 16000 becomes 799 and -5 becomes 0.
        m->points[i].x = std::clamp(MapPropertiesCopy.points[i].x, 0, img.width - 1);
        m->points[i].y = std::clamp(MapPropertiesCopy.points[i].y, 0, img.height - 1);
      }
    images[dialogimage].modified = 1;
  }
  // Reached even when the map has vanished: nothing was written then, but the dialog still closes.
  const int32_t image = dialogimage;
  CloseDialog();
  if (Live(image)) {
    const int32_t w = images[image].window;
    if (w >= 1 && w <= maxwindows && windows[w].inuse) DrawWindow(w);
  }
  // The shared name, URL and target may have changed, so the tools window is redrawn as well.
  if (WebToolsWindow >= 1 && WebToolsWindow <= maxwindows && windows[WebToolsWindow].inuse)
    DrawWindow(WebToolsWindow);
}

void CancelMapProperties() { CloseDialog(); }

void MapPropertiesInit() { RegisterCommands(mapcommands); }

}  // namespace tobra
