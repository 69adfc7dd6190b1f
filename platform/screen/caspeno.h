// Caspeno, the toolkit's graphics core on SDL 1.2: the screen state and
// drawing target, device colours and the drawing routine table, real-time
// dithering, clipping and image buffers, the line-art primitives and the
// off-screen composition. Include this header for all of them.
#pragma once

#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_colors.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_offscreen.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"
