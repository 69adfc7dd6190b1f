// animconvert: an image turned into an animation (every layer a frame,
// flattened onto the background colour) and back, and Duplicate all frames,
// which appends a copy of every frame in the same or the reverse order.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

// Toggles the image between a layered image and an animation; one undo step.
void convert_image_anim(int32_t image);
// Appends a copy of every frame (the reverse order when the question is
// answered Yes); one undo step. Nothing unless the image is an animation.
void duplicateanimation(int32_t image);

// The frame-order question; nil: the system's Yes/No box. True for Yes.
extern bool (*framesorderquestionhook)(const std::string& text);

// Registers "convert_image_anim" and "duplicateanimation" (argument: the
// image).
void AnimConvertCommandsInit();

}  // namespace tobra
