// The Image menu's guide commands: Create guides (spread evenly, at a
// spacing, or one at a position, for each direction) and Clear guides (of
// the active image or of all images).
#pragma once
#include <cstdint>

namespace tobra {

// The Create guides dialog's settings (kept between uses). mode: 1 count
// guides spread evenly, 2 one every spacing pixels from 0, 3 one at
// position.
struct tguidegroup {
  int32_t enabled = 1;
  int32_t mode = 1;
  int32_t count = 1;
  int32_t spacing = 32;
  int32_t position = 0;
};
struct tcreateguides {
  tguidegroup horizontal, vertical;
  int32_t clearexisting = 1;
};
extern tcreateguides createguidessettings;
enum : int32_t { guidesevenly = 1, guidesspaced = 2, guidesone = 3 };

// The positions a group makes on a side of length L. A spacing of 0 makes
// one guide at 0 (stepping by nothing would never end).
void GuidePositions(const tguidegroup& group, int32_t length, int32_t* out, int32_t& count,
                    int32_t capacity);
// Records the undo step and adds the groups' guides to the image (after
// emptying its list with clearexisting); false when the image is not open.
bool ApplyCreateGuides(int32_t image, const tcreateguides& settings);
// Clears the guides of the image, or of every open image with image 0;
// each image that had guides records one undo step. Redraws the desktop.
void ClearGuides(int32_t image);

// The menu commands: the dialog on the active image, and the question
// "Active" / "All images" / "Cancel".
void createguides();
void clearguides();

// Registers "createguides" and "clearguides".
void GuideCommandsInit();

}  // namespace tobra
