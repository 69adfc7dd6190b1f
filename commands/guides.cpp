/*
 * Turns the settings for horizontal and vertical guides into guides on an image, and clears guides
 * from one image or from all. createguides opens a modal dialog whose controls are given the
 * addresses of fields in createguidessettings, so nothing is copied back when it ends. OK then
 * hands the settings to ApplyCreateGuides, which gets the positions from GuidePositions and
 * appends them. The shared dialog record carries the answer from the button callbacks to the modal
 * loop, and its window number keeps a second dialog from opening.
 */
#include "commands/guides.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "helpers/colorops.h"
#include "image/history.h"
#include "image/image.h"
#include "image/imageslots.h"
#include "system/commandtable.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/queries.h"
#include "tools/canvasclick.h"
#include "tools/guides.h"

namespace tobra {

tcreateguides createguidessettings;

namespace {

constexpr const char* r_image_clearguides_s1 = "How do you want to proceed ?";
constexpr const char* r_image_clearguides_s2 =
    "You are about to clear all guidelines, do you want;to clear them from active image or from "
    "all images ?";
constexpr const char* r_image_clearguides_s3 = "Active;Clear from active image";
constexpr const char* r_image_clearguides_s4 = "All images;Clear from all images";
constexpr const char* r_image_clearguides_s5 = "Cancel;Do not clear guidelines...";
constexpr const char* r_image_createguides_s1 = "Create guides...";
constexpr const char* r_image_createguides_s2 =
    "You can create custom guides by dragging them from;rulers shown in image window. You can "
    "also edit or;delete guides by right-clicking them...";

// Limits only the evenly spread mode; spaced guides can number one for each pixel of the side.
constexpr int32_t maxguidecount = 256;

bool LiveImage(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

// Has to run before the guide list is touched, so that the undo step holds the old guides.
void RecordGuides(int32_t image) { SaveStateSimple(image, 0, snapguides, "Guidelines"); }

// ---- The dialog ----
struct tguidesdialog {
  int32_t window = 0;
  // Caught at opening, so OK goes to this image even if another has become active since.
  int32_t image = 0;
  int32_t answer = 0;  // 1 OK, 2 Cancel
};
tguidesdialog dialog;

void AnswerOk() { dialog.answer = 1; }
void AnswerCancel() { dialog.answer = 2; }
// The close box counts as Cancel but closes the window itself, which is why createguides tests
// inuse before closing it.
void CloseBox() {
  dialog.answer = 2;
  CloseWindow(dialog.window);
}

bool Answered(int32_t, int32_t& answer, void*) {
  answer = dialog.answer;
  return answer != 0;
}

// One framed group at y: its check box caption, the three options and
// their fields, limited to the image's side.
void AddGuideGroup(int32_t y, const char* caption, const char* fromedge, tguidegroup& g,
                   int32_t length) {
  // Never below 0, as std::clamp needs an upper limit that is not under the lower one.
  const int32_t last = std::max(length - 1, 0);
  g.count = std::clamp(g.count, 1, maxguidecount);
  // The stored settings themselves are changed: a spacing of 500 kept from a large image becomes
  // 99 on a side of 100 and stays so.
  g.spacing = std::clamp(g.spacing, 0, last);
  g.position = std::clamp(g.position, 0, last);
  AddGroupFrame(5, y, 275, y + 78, "");
  AddCheckBox(12, y - 4, &g.enabled, caption, 0);
  AddRadioButton(15, y + 14, "", guidesevenly, &g.mode, 0);
  AddIntField(35, y + 10, 85, y + 27, &g.count, 1, maxguidecount, 0);
  AddLabel(90, y + 14, "guides", 0, 0);
  AddRadioButton(15, y + 34, "", guidesspaced, &g.mode, 0);
  AddIntField(35, y + 30, 85, y + 47, &g.spacing, 0, last, 0);
  AddLabel(90, y + 34, "pixels between guides", 0, 0);
  AddRadioButton(15, y + 54, "", guidesone, &g.mode, 0);
  AddIntField(35, y + 50, 85, y + 67, &g.position, 0, last, 0);
  AddLabel(90, y + 54, fromedge, 0, 0);
}

const tcommand guidecommands[] = {
    {"createguides", [](int32_t) { createguides(); }, nullptr},
    {"clearguides", [](int32_t) { clearguides(); }, nullptr},
};

}  // namespace

void GuidePositions(const tguidegroup& group, int32_t length, int32_t* out, int32_t& count,
                    int32_t capacity) {
  count = 0;
  auto put = [&](int32_t p) {
    if (count < capacity) out[count++] = p;
  };
  switch (group.mode) {
    case guidesevenly: {
      const int32_t n = std::clamp(group.count, 1, maxguidecount);
      // n guides leave n + 1 equal gaps: on a side of 400, 3 guides give a step of 100 and
      // positions 100, 200 and 300.
      const float step = float(length) / float(n + 1);
      for (int32_t i = 1; i <= n; ++i) put(RoundFloat(float(i) * step));
      break;
    }
    case guidesspaced:
      if (group.spacing <= 0) {
        put(0);
        break;
      }
      // Counted in 64 bits, since adding a large spacing near the end could overflow 32. Length
      // 100 at spacing 32 gives 0, 32, 64 and 96; length 0 gives none.
      for (int64_t p = 0; p <= int64_t(length) - 1; p += group.spacing) put(int32_t(p));
      break;
    case guidesone: put(group.position); break;
    default: break;
  }
}

bool ApplyCreateGuides(int32_t image, const tcreateguides& s) {
  if (!LiveImage(image)) return false;
  // One record before the clearing covers both the removed and the added guides.
  RecordGuides(image);
  if (s.clearexisting) ClearGuideList(image);
  const timage& img = images[image];
  // A side of 16000 at spacing 1 gives 16000 guides at most.
  std::vector<int32_t> positions(size_t(std::max({img.width, img.height, maxguidecount, 1})));
  // A horizontal guide is placed along the height and a vertical one along the width.
  for (const auto& [group, kind, length] : {std::tuple{&s.horizontal, guidehorizontal, img.height},
                                            std::tuple{&s.vertical, guidevertical, img.width}}) {
    if (!group->enabled) continue;
    int32_t n = 0;
    GuidePositions(*group, length, positions.data(), n, int32_t(positions.size()));
    // A refused guide ends this group only; the next group is still tried.
    for (int32_t i = 0; i < n; ++i)
      if (!AppendGuide(image, kind, positions[size_t(i)])) break;
  }
  DrawWindow(img.window);
  return true;
}

void ClearGuides(int32_t image) {
  for (int32_t id = image == 0 ? 1 : image; id <= (image == 0 ? maximages : image); ++id) {
    if (!ImageVisible(id) || images[id].guidecount <= 0) continue;
    RecordGuides(id);
    ClearGuideList(id);
  }
  RedrawWorkArea();
}

void clearguides() {
  const int32_t answer =
      QueryChoice(r_image_clearguides_s1, r_image_clearguides_s2, r_image_clearguides_s3,
                  r_image_clearguides_s4, r_image_clearguides_s5, 1);
  if (answer == 1) {
    const int32_t image = ActiveToolImage();
    // 0 must not get through: ClearGuides would take it as all images.
    if (image != 0) ClearGuides(image);
  } else if (answer == 2) {
    ClearGuides(0);
  }
}

void createguides() {
  const int32_t image = ActiveToolImage();
  if (image == 0 || dialog.window != 0) return;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(286, 230, x1, y1, x2, y2);
  dialog = {OpenWindow(x1, y1, x2, y2, r_image_createguides_s1, wfclose | wfmodal), image, 0};
  if (dialog.window == 0) return;
  tcreateguides& s = createguidessettings;
  windows[dialog.window].closeproc = CloseBox;
  SetWindowHelp(dialog.window, r_image_createguides_s2);
  BeginControls();
  AddGuideGroup(10, "Horizontal", "pixels from top (one guide)", s.horizontal,
                images[image].height);
  AddGuideGroup(98, "Vertical", "pixels from left (one guide)", s.vertical, images[image].width);
  AddCheckBox(10, 182, &s.clearexisting, "Clear existing guides", 0);
  AddProcButton(165, 180, 215, 197, "OK", AnswerOk, 0);
  AddProcButton(220, 180, 270, 197, "Cancel", AnswerCancel, 0);
  EndControls(dialog.window);
  RestoreWindow(dialog.window);
  ActivateWindow(dialog.window);
  DrawWindow(dialog.window);
  const int32_t answer = RunModalLoop(dialog.window, Answered, nullptr, nullptr);
  if (windows[dialog.window].inuse) CloseWindow(dialog.window);
  // Read before the reset below, which sets the image to 0.
  const int32_t target = dialog.image;
  dialog = {};
  if (answer == 1) ApplyCreateGuides(target, s);
}

void GuideCommandsInit() { RegisterCommands(guidecommands); }

}  // namespace tobra
