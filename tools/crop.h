// The crop tool (the transform tool's third mode): a rectangle dragged over
// the view becomes a frame with the outside darkened; the frame is moved by
// dragging inside it and turned by dragging a corner; a second press on the
// same spot inside it, Enter or the tool options' "Crop" crops every layer
// to it, Esc, the right button or "Cancel" leave the image as it was.
//
// The frame covers the image pixels x .. x + width - 1, y .. y + height - 1
// before it is turned; it turns about the middle of that rectangle. The
// tool options bar and window read and edit the shared crop state of
// tools/toolsettings.h (CropActive, CropAngle, CropPoints, CropSizeText,
// CropDecision) while the frame is up.
#pragma once
#include <cstdint>

namespace tobra {

struct tcropframe {
  int32_t x = 0, y = 0, width = 1, height = 1;
  float angle = 0;  // degrees, turning clockwise on the screen
};
// The frame while CropActive is set.
extern tcropframe cropframe;

// The turned corners of the frame (top-left, top-right, bottom-right,
// bottom-left) in image coordinates, where pixel i spans i .. i + 1.
void CropFrameCorners(const tcropframe& f, float cx[4], float cy[4]);
// The same on the screen, through the image's view.
void CropFrameScreenCorners(int32_t image, const tcropframe& f, float sx[4], float sy[4]);
// A screen point inside the turned frame: on the same side of all four edges.
bool InsideCropFrame(const float sx[4], const float sy[4], float qx, float qy);
// The corner (1..4) within 4 screen pixels of the point, 0 for none.
int32_t CropCornerAt(const float sx[4], const float sy[4], int32_t qx, int32_t qy);
// The angle, in 0.5-degree steps, that brings corner k (1..4) nearest the
// screen point: searched from the frame's angle - 180 over a whole turn.
float CropAngleToward(int32_t image, const tcropframe& f, int32_t k, int32_t qx, int32_t qy);
// "101px x 51px".
void CropSizeLabel(const tcropframe& f);

// The darkened outside, the turned frame's inverted dashes and the corner
// handles over the view (v: its screen rectangle); nothing unless the frame
// is up over this image. Chained into the document window's overlays while
// the tool runs, so every redraw of the window keeps it.
void DrawCropFrame(int32_t image, int32_t vx1, int32_t vy1, int32_t vx2, int32_t vy2);

// The tool's press: the first drag, then the frame's own loop until it is
// applied or cancelled. x, y are not used (the tool reads the pointer).
void CropToolClick(int32_t image, int32_t x, int32_t y);
// The transform tool's canvas press (ttoolpress): its crop mode runs
// CropToolClick; the other modes come with their own unit.
void TransformToolPress(int32_t image, int32_t x, int32_t y, float fx, float fy, bool right);

// Crops every layer of the image to the frame (the crop commands assign
// it); false when nothing was changed. Nil: the frame is only cancelled.
extern bool (*cropapplyhook)(int32_t image, const tcropframe& frame);

}  // namespace tobra
