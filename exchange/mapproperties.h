// mapproperties: the "Map properties..." dialog of the current image map:
// its eleven HTML attributes, a rectangle's corners and a preview of its
// area tag. The dialog edits a working copy; OK stores it as one undo step.
#pragma once
#include <cstdint>
#include <string>

#include "image/records.h"

namespace tobra {

// The dialog's working copy of a map.
struct tmapprop {
  tstring255 texts[mapproperties] = {};
  int32_t pointcount = 0;
  tcoord* points = nullptr;  // owned while the dialog is open
};

extern int32_t MapPropertiesWindow;  // 0 while closed
extern tmapprop MapPropertiesCopy;
extern int32_t MapPropertiesTab;

// Opens the dialog for the active image's current map.
void image_map_properties();
// The Map tab's "Properties" button: greyed without an image or a map shown.
void MapPropertiesState(int32_t& flags);
void ApplyMapProperties();
void CancelMapProperties();
// The area tag of the working copy for a shape (at most 255 characters).
std::string AreaPreviewText(int32_t shape, const tmapprop& copy);
void DrawAreaPreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Registers the dialog's command.
void MapPropertiesInit();

}  // namespace tobra
