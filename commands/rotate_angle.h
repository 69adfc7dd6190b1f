// rotate_angle: turns the current layer of an image by a free angle with
// bilinear resampling into a new buffer large enough for the turned content,
// centred on the old content, in every pixel layout.
#pragma once
#include <cstdint>

namespace tobra {

// Degrees, -359..359; positive turns clockwise on the screen (y grows
// downward). Records one undo step of the layer; false when nothing was
// turned (no image, no raster layer, empty content, no memory).
bool RotateLayerByAngle(int32_t image, float degrees);
// The same without the render of the result that the command waits for.
bool RotateLayerContent(int32_t image, float degrees);

// The "Rotate" window beside the image's document window: the angle field,
// "<" and ">" by 10 degrees, OK turns the current layer, Cancel closes.
void image_rotate(int32_t image);
// The selection's content lifted into a floating layer, then the "Rotate"
// window for it: its OK makes the lift and the turn one undo step.
void RotateSelectionContent(int32_t image);
// The window (0 closed), the image it works on and its angle.
extern int32_t rotatewindow, rotateimage;
extern float rotateangle;

// Registers the command rows "image_rotate" and "RotateSelectionContent".
void RotateAngleCommandsInit();

}  // namespace tobra
