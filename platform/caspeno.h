// Caspeno, the toolkit's graphics core on SDL 1.2: the screen state and
// drawing target, device colours and the drawing routine table, real-time
// dithering, clipping and image buffers, the line-art primitives and the
// off-screen composition. Include this header for all of them.
#pragma once

#include "platform/caspeno_clip.h"
#include "platform/caspeno_colors.h"
#include "platform/caspeno_dither.h"
#include "platform/caspeno_offscreen.h"
#include "platform/caspeno_primitives.h"
#include "platform/caspeno_routines.h"
#include "platform/caspeno_target.h"
