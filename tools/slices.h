// Slices: the rectangles that tile an image for the web export, each with
// its own optimisation settings, file name and HTML texts. The slice tool
// draws them (cutting the slices a new one overlaps) and edits them by
// their handles; the Image menu clears them or makes them from the guides.
#pragma once
#include <cstdint>
#include <string>

#include "image/records.h"
#include "system/params.h"

namespace tobra {

// The web export's format table, reached through hooks its unit assigns
// (format numbers are 1-based): the format module's extension list
// ("*.jpg,jpe,jpeg"), the name the overlay shows, and the format's current
// parameter values. Nil or an unknown number: empty, none.
extern std::string (*webformatextensionshook)(int32_t format);
extern std::string (*webformatnamehook)(int32_t format);
extern const tparameter* (*webformatparamshook)(int32_t format, int32_t& count);
// The web tools window loads the slice's parameters and redraws itself
// (update set); nil until that window exists.
extern void (*selectslicehook)(int32_t image, int32_t slice, bool update);

// The slice text (1-based) that holds the alternate text of its image on
// the web page (the sixth: name, URL, target, type and colour come first).
inline constexpr int32_t slicealttext = 6;

// Appends slice (x1, y1)-(x2, y2), clamped to the image, as the active
// slice with the web tools' current settings. Empty rectangles, ones wholly
// outside the image and copies of an existing slice are ignored (false).
bool AddSlice(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Removes slice n (1-based) with everything it owns.
void RemoveSlice(int32_t image, int32_t n);
// Slice n becomes active and its settings the web tools' current ones.
void SelectSlice(int32_t image, int32_t n, bool update);
// Slice n's default file name for a web format: the image's name without
// its extension, "s", the number and the format's first extension.
void MakeSliceFileName(int32_t image, int32_t n, int32_t format);
std::string SliceFileName(const std::string& imagename, int32_t n, const std::string& extensions);
// Cuts rectangle (x0, y0)-(x1, y1) (ordered, inside the image) out of the
// slices it overlaps and adds it as the active slice.
void CutSlice(int32_t image, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The slices of the guides' bands (existing ones stay); false when the
// image has no guides. Neither records undo.
bool SlicesFromGuides(int32_t image);
// The second label of a slice: "GIF, 12.5kb (100x40)".
std::string SliceLabel(const tslice& s);

// The handles of a slice or map rectangle, in the order they are tested.
enum tobjecthandle : int32_t {
  handletopleft = 1,
  handletopright,
  handlebottomleft,
  handlebottomright,
  handletop,
  handlebottom,
  handleleft,
  handleright
};
// The handle of rectangle (x1, y1)-(x2, y2) within 2 image pixels of
// (x, y), 0 for none.
int32_t HandleAt(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y);
// The eight filled 5 x 5 handle squares of a screen rectangle; the right
// and bottom ones shifted by shift pixels.
void DrawHandles(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t shift);

// The edit mode's handle drag of the active slice: one undo step; the
// dragged edges stay inside the image and on their side of the opposite
// edges, and the neighbours touching them move along.
void resizeslice(int32_t image, int32_t handle);
// The slice tool's press (tool 25): draw mode (ToolSlice 1) or edit (2).
void SliceToolClick(int32_t image, int32_t x, int32_t y);
// The overlay painter (the overlay unit's order and switches).
void DrawSlicesOverlay(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t vx,
                       int32_t vy);

}  // namespace tobra
