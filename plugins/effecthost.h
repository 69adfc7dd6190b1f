// effecthost: runs an effect module on an image. The effect's own record
// is filled, an undo snapshot taken, the module prepared and its routine
// started on a worker thread (or inline); Esc cancels and undoes, finished
// rows are redrawn as the module reports them, further frames of a frame
// run follow with stepped parameter values, and the per-frame hook
// ThreadEffects finishes each run. The run commands of the command table
// ("runeffect", "LastEffectReady") are registered here.
#pragma once
#include <cstdint>
#include <string>

#include "image/image.h"
#include "plugins/registry.h"
#include "plugins/sdk/tobra_sdk.h"

namespace tobra {

// The state of a run per image slot; the image's runningeffects entry
// says whether one runs.
struct teffectrunrecord {
  tplgstepproc statusproc = nullptr;
  int32_t effect = 0;
  int32_t nextrow = -1;  // first row not redrawn yet; -1 before the first area
  int32_t savedtarget = 0, savedchannel = 0, savedselection = 0;
  bool failed = false;        // the worker reported a failure: undone at the end
  bool undone = false;        // the run's snapshot was undone already
  bool frameswindow = false;  // "Processing frames..." is open for this run
  // The rows the run's redraws composited, and whether they are all that
  // was composited since it started (the render stamp then ours alone).
  int32_t renderedfirst = 0, renderedlast = -1;
  uint32_t renderstamp = 0;
  bool renderknown = false;
};
extern teffectrunrecord effectruns[maximages + 1];

// The record of the last run (its list an own copy), and its effect.
extern tplginfo lastusedinfo;
extern int32_t lastusedeffect;
// Raised by their callers around a run.
extern int32_t repeatmode, explorermode;
// While set, the main loop polls instead of waiting.
extern int32_t effectrunning;
// The options page of the effect dialog: channel 1 all, 2..4 one of them;
// opacity 1..100; the work rectangle the whole image; stepped values wrap.
extern int32_t effectchannel, effectopacity, ignoreselection, allowoverflow;

// While active, what an effect writes is kept inside the rectangle (the
// preview's backup): rows and pixels outside it are dropped.
struct teffectwriteclip {
  int32_t active = 0;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
extern teffectwriteclip effectwriteclip;

// Opens the options of an effect with its list filled (nil: it runs at
// once with the list's values); the dialog calls ExecuteEffect on OK.
extern void (*effectdialoghook)(int32_t effect);

// The fade of the faded writer for an opacity: 255 - opacity x 2.55,
// rounded half up.
int32_t FadeLevel(int32_t opacity);
// One stepped value: operation 2 add, 3 subtract, 4 multiply, 5 divide
// (an operand of 0 changes nothing), others nothing; then brought into
// min..max, by wrapping round the range as often as needed (overflow) or
// by clamping.
int32_t SteppedValue(int32_t value, int32_t operation, int32_t operand, int32_t minimum,
                     int32_t maximum, bool overflow);
// What an image needs of an effect's flags (0 without an image).
int32_t EffectRequirementMask(int32_t image);
// Whether the effect may run on the image now: its modes, its needs
// (pattern, gradient, brush), a raster current layer, not in use.
bool EffectOffered(int32_t effect, int32_t image);

// Makes the effect's record fresh for the image: services, image, current
// layer, colours, pattern and gradient; the list is freed.
void PrepareEffectRecord(int32_t effect, int32_t image);
// Sends the record's operation to the module: 4 asks for the list, 16 runs.
void runeffect_dll(int32_t effect);
// Runs the effect on its record's image now (the record's list holds the
// values to use).
void ExecuteEffect(int32_t effect);
// The per-frame hook: redraws finished rows, starts further frames and
// finishes runs.
void ThreadEffects();
// Frees the effect's library unless another effect of it is in use.
void freeplugin(int32_t effect);

// "runeffect": argument 0 repeats the last used effect on the active image;
// n asks effect n's options (when it has them) and runs it.
void RunEffectCommand(int32_t argument);
// A last used effect that is not in use, with an image to run it on.
bool LastEffectReady(int32_t argument);
// The condition of "runeffect": the effect (0: the last used one) is
// offered for the active image.
bool RunEffectReady(int32_t argument);

// Unit start-up: the command rows and the effect dialog.
void EffectHostInit();

}  // namespace tobra
