// The Animation menu (frames: the same layer operations under frame names,
// the preview and the frame navigation) and the Layer menu, as row tables;
// the shell's side of the "Layers" panel.
#include "app/menus_layer.h"

#include <iterator>
#include <string>
#include <string_view>

#include "app/mainloop.h"
#include "app/mainmenu.h"
#include "app/menus_table.h"
#include "app/program.h"
#include "app/skin_keys.h"
#include "image/compositor.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/render.h"
#include "image/view.h"
#include "panels/animation.h"
#include "panels/layerwindow.h"
#include "platform/core/os_text.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "tools/infobar.h"

namespace tobra {

namespace {

// The row has one command, convert_image_anim, for both directions, so the caption has to tell
// which way it goes. An animation gives "Convert to image"; a still image, or no image at all,
// gives "Convert to animation", the same text as the row's fixed caption.
std::string AnimationConvertCaption() {
  // activeimage is 0 when no image is active, so that case is settled before the slot is read.
  const bool anim = activeimage != 0 && images[activeimage].animation != 0;
  return std::string(TranslateMessage(anim ? "Convert to image" : "Convert to animation"));
}

// The radio and check items of the Preview submenu show their state in
// the caption's mark, as the table has no check column.
std::string RealtimeCaption() {
  // AnimationShow is 1 for the realtime preview. The mark goes in front after the translation, so
  // the message is looked up by its plain caption.
  return std::string(AnimationShow == 1 ? "\xE2\x80\xA2 " : "") +
         std::string(TranslateMessage("Realtime preview"));
}
std::string RenderedCaption() {
  // Tested as "not 1" rather than "is 2", so exactly one of the two preview rows carries the mark
  // whatever AnimationShow holds. A value of 0, for example, marks this row.
  return std::string(AnimationShow != 1 ? "\xE2\x80\xA2 " : "") +
         std::string(TranslateMessage("Rendered preview"));
}

// Items listed as enabled but with no operation (Frame timing, Repeat
// animation, Save as style, Copy and Paste layer style) are shown
// disabled: an enabled item that does nothing misleads.
const tmenurow animationrows[] = {
    {1, "Preview", sknone, nullptr, nullptr, mcalways, nullptr, 100},
    {2, "Convert to animation", sknone, nullptr, nullptr, mcimage, "convert_image_anim", 0,
     AnimationConvertCaption},
    {3, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {4, "Insert frame", sknone, nullptr, "Insert new frame in animation.", mcanimation,
     "NewNormalLayer", 0},
    {5, "Duplicate frame", sknone, nullptr, "Make copy/copies of current frame.", mcanimation,
     "duplicatelayer_real", 0},
    {6, "Delete frame", sknone, nullptr, "Remove frame from animation.", mcanimation,
     "DeleteActiveLayer", 0},
    {7, "Frame properties", sknone, nullptr, "Configure active frame in animation.", mcanimation,
     "layer_properties", 0},
    {8, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {9, "Arrange frame", sknone, nullptr, nullptr, mcalways, nullptr, 200},
    {10, "Go to frame", sknone, nullptr, nullptr, mcalways, nullptr, 300},
    {11, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {12, "Frame timing", sknone, nullptr, "Set timing for active frame or for complete animation.",
     mcnever, nullptr, 0},
    {13, "Duplicate all frames", sknone, nullptr,
     "Duplicate complete animation with normal or swapped order of frames.", mcanimation,
     "duplicateanimation", 0},
    {14, "Reduce frames", sknone, nullptr, "Reduce amount of frames in animation.", mcnever,
     nullptr, 0},
    {15, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {16, "Transitions", sknone, nullptr, nullptr, mcnever, nullptr, 0},
    {17, "Frame scroller", sknone, nullptr, nullptr, mcnever, nullptr, 0},
    {101, "Play", sknone, nullptr, "Make preview of current animation and play it.", mcframes2,
     "make_animation_preview", 0},
    {102, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {103, "Realtime preview", sknone, nullptr, "Animation will be rendered in real time.", mcalways,
     "AnimationPreviewMode", 0, RealtimeCaption, 1},
    {104, "Rendered preview", sknone, nullptr, "Preview will be created on disk.", mcalways,
     "AnimationPreviewMode", 0, RenderedCaption, 2},
    {105, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {106, "Repeat animation", sknone, nullptr, nullptr, mcnever, nullptr, 0},
    {201, "To the begin", skctrl, "]", "Move current frame to the beginning of animation.",
     mcnotfirst, "MoveLayerToBack", 0},
    {202, "Move backward", sknone, nullptr, "Move current frame backwards.", mcnotfirst,
     "MoveLayerBackward", 0},
    {203, "Move forward", sknone, nullptr, "Move current frame forwards.", mcnotlast,
     "MoveLayerForward", 0},
    {204, "To the end", skctrl, "[", "Move current frame to the end of animation.", mcnotlast,
     "MoveLayerToFront", 0},
    {301, "First frame", sknone, nullptr, "Go to first frame in animation.", mcnotfirst,
     "GoToFirstFrame", 0},
    {302, "Previous frame", skplain, "-", "Go to previous frame in animation.", mcnotfirst,
     "GoToPreviousFrame", 0},
    {303, "Next frame", skplain, "+", "Go to next frame in animation.", mcnotlast, "GoToNextFrame",
     0},
    {304, "Last frame", sknone, nullptr, "Go to last frame in animation.", mcnotlast,
     "GoToLastFrame", 0},
};

// Several rows share one command and differ only in the last field, the command's argument.
// newlayer_real gets 1 for a layer and 6 for a set, flattenlayers gets 1 for the visible layers
// and 0 for all, and addlayermask gets 255 to show and 0 to hide. add_adjustment_layer and
// change_layer_content use the same numbers for the same content, for example 18 for Levels and 7
// for Hue and saturation, so a number has to be changed in both groups. A submenu row holds the
// number its items count from: 300 leads to 301 to 304.
const tmenurow layerrows[] = {
    {1, "New layer", skshiftctrl, "N", "Create new layer in image.", mcimage, "newlayer_real", 0,
     nullptr, 1},
    {2, "New layer set", sknone, nullptr, "Create new layer set.", mcimage, "newlayer_real", 0,
     nullptr, 6},
    {3, "Duplicate layer", sknone, nullptr, "Create copy of this layer.", mcimage,
     "duplicatelayer_real", 0},
    {4, "Remove layer", sknone, nullptr, "Delete current layer from image.", mclayers2,
     "DeleteActiveLayer", 0},
    {5, "Layer properties", sknone, nullptr, "Configure active layer in image.", mcimage,
     "layer_properties", 0},
    {6, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {7, "Live effects", sknone, nullptr, nullptr, mcalways, nullptr, 100},
    {8, "New fill layer", sknone, nullptr, nullptr, mcalways, nullptr, 1000},
    {9, "New adjustment layer", sknone, nullptr, nullptr, mcalways, nullptr, 1100},
    {10, "Change layer content", sknone, nullptr, nullptr, mcalways, nullptr, 1200},
    {11, "Layer content options", sknone, nullptr, nullptr, mccontent, "configure_adjustment_layer",
     0},
    {12, "Text", sknone, nullptr, nullptr, mcalways, nullptr, 200},
    {13, "Crop layer", sknone, nullptr, "Remove areas outside selection and create new layer.",
     mcselection, "CropLayerToSelection", 0},
    {14, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {15, "Add layer mask", sknone, nullptr, nullptr, mcalways, nullptr, 300},
    {16, "Remove layer mask", sknone, nullptr, "Delete mask from current layer.", mcmask,
     "removelayermask", 0},
    {17, "Mask manipulation", sknone, nullptr, nullptr, mcalways, nullptr, 400},
    {18, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {19, "Transform", sknone, nullptr, nullptr, mcalways, nullptr, 500},
    {20, "Arrange layer", sknone, nullptr, nullptr, mcalways, nullptr, 600},
    {21, "Channels", sknone, nullptr, nullptr, mcalways, nullptr, 700},
    {22, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {23, "Merge visible", skshiftctrl, "E", "Create only one layer from all visible layers.",
     mcstack2, "flattenlayers", 0, nullptr, 1},
    {24, "Merge with previous", skctrl, "E", "Add current layer to previous one.", mcbelow,
     "mergedown", 0},
    {25, "Flatten layers", sknone, nullptr, "Create only one layer from all layers.", mcstack2,
     "flattenlayers", 0, nullptr, 0},
    // Live effects.
    {101, "Ambient", sknone, nullptr, nullptr, mceffectable, "liveeffects", 0, nullptr, 1},
    {102, "Bevel and emboss", sknone, nullptr, nullptr, mceffectable, "liveeffects", 0, nullptr, 2},
    {103, "Inner shadow", sknone, nullptr, nullptr, mceffectable, "liveeffects", 0, nullptr, 3},
    {104, "Color noise", sknone, nullptr, nullptr, mceffectable, "liveeffects", 0, nullptr, 4},
    {105, "Drop shadow", sknone, nullptr, nullptr, mceffectable, "liveeffects", 0, nullptr, 5},
    {106, "Outer glow", sknone, nullptr, nullptr, mceffectable, "liveeffects", 0, nullptr, 6},
    {107, "Inner glow", sknone, nullptr, nullptr, mceffectable, "liveeffects", 0, nullptr, 7},
    {108, "Color overlay", sknone, nullptr, nullptr, mceffectable, "liveeffects", 0, nullptr, 8},
    {109, "Pattern overlay", sknone, nullptr, nullptr, mceffectable, "liveeffects", 0, nullptr, 9},
    {110, "Gradient overlay", sknone, nullptr, nullptr, mcnever, nullptr, 0},
    {111, "Stroke", sknone, nullptr, nullptr, mceffectable, "liveeffects", 0, nullptr, 11},
    {112, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {113, "Clear all effects", sknone, nullptr, nullptr, mceffects, "ClearLayerEffects", 0},
    {114, "Save as style", sknone, nullptr, nullptr, mcnever, nullptr, 0},
    {115, "Copy layer style", sknone, nullptr, nullptr, mcnever, nullptr, 0},
    {116, "Paste layer style", sknone, nullptr, nullptr, mcnever, nullptr, 0},
    {117, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {118, "Rasterize effects", sknone, nullptr, nullptr, mceffects, "render_liveeffect", 0},
    // Text.
    {201, "Edit text", sknone, nullptr, "Edit text in current layer.", mcnever, nullptr, 0},
    {202, "Rasterize layer", sknone, nullptr, "Convert this layer from vector to bitmap.", mctext,
     "render_liveeffect", 0},
    {203, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {204, "Set foreground color", sknone, nullptr, "Change text color to current foreground color.",
     mcnever, nullptr, 0},
    {205, "Set background color", sknone, nullptr, "Change text color to current background color.",
     mcnever, nullptr, 0},
    {206, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {207, "Create selection", sknone, nullptr, "Create selection from text.", mcnever, nullptr, 0},
    // Add layer mask.
    {301, "Show all", sknone, nullptr, "Create visible layer mask.", mcnomask, "addlayermask", 0,
     nullptr, 255},
    {302, "Hide all", sknone, nullptr, "Create hidden layer mask.", mcnomask, "addlayermask", 0,
     nullptr, 0},
    {303, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {304, "From selection", sknone, nullptr, nullptr, mcselection, "addlayermask_selection", 0},
    // Mask manipulation.
    {401, "Enable mask", sknone, nullptr, "Enable mask in this layer.", mcmaskoff,
     "EnableLayerMask", 0, nullptr, 1},
    {402, "Disable mask", sknone, nullptr, "Disable mask in this layer.", mcmaskon,
     "EnableLayerMask", 0, nullptr, 0},
    {403, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {404, "Apply and remove", sknone, nullptr, "Apply mask to layer and remove it.", mcmask,
     "applylayermask", 0},
    {405, "Invert mask", sknone, nullptr, "Invert mask levels.", mcmask, "invertlayermask", 0},
    {406, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {407, "Feather...", sknone, nullptr, nullptr, mcmask, "layer_mask_smooth", 0},
    {408, "Grow mask", sknone, nullptr, nullptr, mcmask, "layer_mask_grow", 0},
    {409, "Shrink mask", sknone, nullptr, nullptr, mcmask, "layer_mask_shrink", 0},
    {410, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {411, "Save mask", sknone, nullptr, "Store current mask to disk.", mcmask, "savelayermask", 0},
    {412, "Load mask", sknone, nullptr, "Load mask from disk.", mcstill, "loadlayermask", 0},
    // Transform: the layer forms of the image commands.
    {501, "Resize", sknone, nullptr, "Change resolution of current layer.", mcimage,
     "image_size layer", 0},
    {502, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {503, "Rotate", sknone, nullptr, "Rotate current layer by custom angle.", mcimage,
     "image_rotate", 0},
    {504, "Rotate to left", sknone, nullptr, "Rotate layer to left by 90\xC2\xB0", mcimage,
     "image_rotate_left layer", 0},
    {505, "Rotate to right", sknone, nullptr, "Rotate layer to right by 90\xC2\xB0", mcimage,
     "image_rotate_right layer", 0},
    {506, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {507, "Horizontal flip", sknone, nullptr, "Flip current layer horizontaly.", mcimage,
     "image_flip_horiz layer", 0},
    {508, "Vertical flip", sknone, nullptr, "Flip current layer verticaly.", mcimage,
     "image_flip_vert layer", 0},
    // Arrange layer.
    {601, "To the top", skshift, "[", "Move layer to top of image.", mcstack2, "MoveLayerToFront",
     0},
    {602, "Move up", sknone, nullptr, "Exchange layer with higher one.", mcstack2,
     "MoveLayerForward", 0},
    {603, "Move down", sknone, nullptr, "Exchange layer with lower one.", mcstack2,
     "MoveLayerBackward", 0},
    {604, "To the bottom", skshift, "]", "Move layer to bottom of image.", mcstack2,
     "MoveLayerToBack", 0},
    {605, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {606, "Center", sknone, nullptr, nullptr, mcimage, "layer_align", 0, nullptr, 1},
    {607, "Horizontal center", sknone, nullptr, nullptr, mcimage, "layer_align", 0, nullptr, 2},
    {608, "Vertical center", sknone, nullptr, nullptr, mcimage, "layer_align", 0, nullptr, 3},
    {609, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {610, "Align to left", sknone, nullptr, nullptr, mcimage, "layer_align", 0, nullptr, 4},
    {611, "Align to right", sknone, nullptr, nullptr, mcimage, "layer_align", 0, nullptr, 5},
    {612, "Align to top", sknone, nullptr, nullptr, mcimage, "layer_align", 0, nullptr, 6},
    {613, "Align to bottom", sknone, nullptr, nullptr, mcimage, "layer_align", 0, nullptr, 7},
    // Channels.
    {701, "Split channels", sknone, nullptr, nullptr, mcimage, "channel_split layer", 0},
    {702, "Combine...", sknone, nullptr, "Create new image from previously splited channels.",
     mcimage, "channel_combine layer", 0},
    {703, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {704, "Invert channel", sknone, nullptr, nullptr, mcimage, "channel_invert layer", 0},
    // New fill layer.
    {1001, "Color", sknone, nullptr, nullptr, mcimage, "add_adjustment_layer", 0, nullptr, 3},
    {1002, "Pattern", sknone, nullptr, nullptr, mcimage, "add_adjustment_layer", 0, nullptr, 4},
    {1003, "Alpha pattern", sknone, nullptr, nullptr, mcimage, "add_adjustment_layer", 0, nullptr,
     5},
    {1004, "Gradient", sknone, nullptr, nullptr, mcnever, nullptr, 0},
    // New adjustment layer.
    {1101, "Levels", sknone, nullptr, nullptr, mcimage, "add_adjustment_layer", 0, nullptr, 18},
    {1102, "Color curves", sknone, nullptr, nullptr, mcimage, "add_adjustment_layer", 0, nullptr,
     19},
    {1103, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {1104, "Hue and saturation", sknone, nullptr, nullptr, mcimage, "add_adjustment_layer", 0,
     nullptr, 7},
    {1105, "Color balance", sknone, nullptr, nullptr, mcimage, "add_adjustment_layer", 0, nullptr,
     20},
    {1106, "Brightness and contrast", sknone, nullptr, nullptr, mcimage, "add_adjustment_layer", 0,
     nullptr, 21},
    {1107, "Gamma correction", sknone, nullptr, nullptr, mcimage, "add_adjustment_layer", 0,
     nullptr, 8},
    {1108, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {1109, "Desaturate", sknone, nullptr, nullptr, mcimage, "add_adjustment_layer", 0, nullptr, 2},
    {1110, "Invert", sknone, nullptr, nullptr, mcimage, "add_adjustment_layer", 0, nullptr, 1},
    // Change layer content.
    {1201, "Color fill", sknone, nullptr, nullptr, mccontent, "change_layer_content", 0, nullptr,
     3},
    {1202, "Pattern fill", sknone, nullptr, nullptr, mccontent, "change_layer_content", 0, nullptr,
     4},
    {1203, "Alpha pattern fill", sknone, nullptr, nullptr, mccontent, "change_layer_content", 0,
     nullptr, 5},
    {1204, "Gradient fill", sknone, nullptr, nullptr, mccontent, "change_layer_content", 0, nullptr,
     6},
    {1205, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {1206, "Levels", sknone, nullptr, nullptr, mccontent, "change_layer_content", 0, nullptr, 18},
    {1207, "Color curves", sknone, nullptr, nullptr, mccontent, "change_layer_content", 0, nullptr,
     19},
    {1208, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {1209, "Hue and saturation", sknone, nullptr, nullptr, mccontent, "change_layer_content", 0,
     nullptr, 7},
    {1210, "Color balance", sknone, nullptr, nullptr, mccontent, "change_layer_content", 0, nullptr,
     20},
    {1211, "Brightness and contrast", sknone, nullptr, nullptr, mccontent, "change_layer_content",
     0, nullptr, 21},
    {1212, "Gamma correction", sknone, nullptr, nullptr, mccontent, "change_layer_content", 0,
     nullptr, 8},
    {1213, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {1214, "Desaturate", sknone, nullptr, nullptr, mccontent, "change_layer_content", 0, nullptr,
     2},
    {1215, "Invert", sknone, nullptr, nullptr, mccontent, "change_layer_content", 0, nullptr, 1},
};

// The guard used by the handlers of this unit before they touch an image. It is stricter than a
// test for an open image, as it also wants at least one layer: the handlers go on to use
// currentlayer, which needs a layer to point to.
bool Valid(int32_t image) {
  // The order matters: the two range tests keep the index within 1 to maximages before the slot is
  // read.
  return image >= 1 && image <= maximages && images[image].inuse && images[image].layercount > 0;
}

// Gives the guard the name and form used as the readiness test in the command table below, so a
// command counts as ready under the same condition its handler checks.
bool HasImage(int32_t image) { return Valid(image); }

// The frame shown changes through the current layer; the outer turn
// renders it.
void GoToFrame(int32_t image, int32_t frame) {
  // Frames are the layers of an image whose animation flag is set. In a still image the frame
  // commands do nothing, although its layers could be counted the same way.
  if (!Valid(image) || !images[image].animation) return;
  timage& img = images[image];
  // Frame numbers run from 1 to layercount and do not wrap round. In an animation of five frames,
  // a step forward from 5 asks for 6 and a step back from 1 asks for 0, and both are dropped here.
  // Asking for the current frame is dropped too, which avoids a needless refresh.
  if (frame < 1 || frame > img.layercount || frame == img.currentlayer) return;
  // Only the position changes. The image is not marked as modified and gets no new stamp, since
  // looking at another frame does not alter the document.
  img.currentlayer = frame;
  // Set after currentlayer, as the signal that the new frame has to be shown; nothing is rendered
  // in this function itself.
  LayersChanged = 1;
}

// The common finish of the mask switches.
void EnableLayerMask(int32_t on) {
  // The argument is the switch, 1 to enable and 0 to disable, and not an image number, so the
  // image has to come from activeimage.
  const int32_t image = activeimage;
  if (!Valid(image)) return;
  timage& img = images[image];
  // The layer is taken by reference, so the write to maskenabled below lands in the document and
  // not in a copy.
  tlayer& l = Layer(img, img.currentlayer);
  // Without a mask there is nothing to switch. Leaving here, before the fields below are written,
  // keeps the image from being marked as modified for no change.
  if (!l.maskpresent) return;
  // Whatever is not 0 counts as on, so the field holds only 0 or 1.
  l.maskenabled = on ? 1 : 0;
  img.modified = 1;
  // The stamp is kept in 32 bits, so a millisecond count past 2147483647 comes out negative. A
  // greater stamp is therefore not proof of a later change.
  img.changestamp = int32_t(GetMilliseconds());
  LayersChanged = 1;
  // The mask state is already written at this point, so the redraw asked for here works with the
  // new value; the wait follows the request.
  InvalidateImage(image);
  waitwhilerender(image);
}

// Removes all live effects of the current layer as one step that can be undone. It works on the
// image it is given, unlike EnableLayerMask, which takes the active one.
void ClearLayerEffects(int32_t image) {
  if (!Valid(image)) return;
  timage& img = images[image];
  // A layer without effects is left alone before anything is saved, so the history gets no step
  // that would undo nothing.
  if (Layer(img, img.currentlayer).effectcount < 1) return;
  // The state has to be saved before the effects are destroyed, or the saved step would hold the
  // layer without them and undo could not bring them back. snapeffects limits what is saved to the
  // effects.
  SaveStateSimple(image, img.currentlayer, snapeffects, "clear effects");
  DestroyLayerEffects(image, img.currentlayer);
  // Set only after the effects are gone; the early returns above leave the flag, the stamp and the
  // panels untouched.
  img.modified = 1;
  img.changestamp = int32_t(GetMilliseconds());
  LayersChanged = 1;
  InvalidateImage(image);
}

// A handler takes one number. The layer functions without a parameter are wrapped in lambdas that
// drop it, while the GoTo functions take an image and fit directly. EnableLayerMask and
// AnimationPreviewMode have no readiness test because their number is not an image: HasImage would
// read the 0 of "Disable mask" as image 0 and refuse it. The names have to match the command
// strings of the rows above.
const tcommand layermenucommands[] = {
    {"NewNormalLayer", [](int32_t) { NewNormalLayer(); }, HasImage},
    {"duplicatelayer_real", [](int32_t) { duplicatelayer_real(true); }, HasImage},
    {"DeleteActiveLayer", [](int32_t) { DeleteActiveLayer(); }, HasImage},
    {"layer_properties", [](int32_t) { layer_properties(); }, HasImage},
    {"MoveLayerForward", [](int32_t) { MoveLayerForward(); }, HasImage},
    {"MoveLayerBackward", [](int32_t) { MoveLayerBackward(); }, HasImage},
    {"GoToFirstFrame", GoToFirstFrame, HasImage},
    {"GoToPreviousFrame", GoToPreviousFrame, HasImage},
    {"GoToNextFrame", GoToNextFrame, HasImage},
    {"GoToLastFrame", GoToLastFrame, HasImage},
    {"EnableLayerMask", EnableLayerMask, nullptr},
    {"ClearLayerEffects", ClearLayerEffects, HasImage},
    {"AnimationPreviewMode",
     [](int32_t mode) {
       // Only 1 selects the realtime preview; every other number is stored as 2, so the command
       // leaves AnimationShow at 1 or 2 and nothing else.
       AnimationShow = mode == 1 ? 1 : 2;
       // Comes after the assignment, so that the controls are drawn with the new mode.
       RedrawAnimationControls();
     },
     nullptr},
};

// The key table's conditions that the panel answers; others go on to
// the condition hook that was there before.
bool (*previouscondition)(std::string_view) = nullptr;
// Answers two names itself and returns at once for them, even when the answer is false, so the
// earlier hook is not asked about them.
bool PanelCondition(std::string_view name) {
  if (name == "LayersWindow") return LayerWindowId() != 0;
  // The page alone is not enough: LayerWindowPage may still hold 1 when there is no window, so the
  // window id is tested as well.
  if (name == "LayersPage") return LayerWindowId() != 0 && LayerWindowPage == 1;
  // When no hook was installed before, an unknown name counts as false; the null test has to come
  // before the call.
  return previouscondition != nullptr && previouscondition(name);
}

}  // namespace

// The null pointer and the 0 say that this menu has no lists built at run time; all its items are
// in the rows. The same holds for the Layer menu below.
const tmenutable animationmenu{animationrows, std::size(animationrows), nullptr, 0};
const tmenutable layermenu_table{layerrows, std::size(layerrows), nullptr, 0};

// Both menus use the same runner and differ in the table and the number they pass.
void menu_animacia() { RunMenuTable(animationmenu, 4); }
void menu_vrstva() { RunMenuTable(layermenu_table, 5); }

// Needs no check of its own: 1 is a constant, and GoToFrame tests the image before it reads
// anything.
void GoToFirstFrame(int32_t image) { GoToFrame(image, 1); }
// Steps back by one from the current frame. At frame 1 this asks for 0, which GoToFrame refuses,
// so the first frame stays.
void GoToPreviousFrame(int32_t image) {
  // Valid has to be asked here although GoToFrame asks it again, because currentlayer is read from
  // the slot while the argument is worked out, before GoToFrame is entered.
  if (Valid(image)) GoToFrame(image, images[image].currentlayer - 1);
}
void GoToNextFrame(int32_t image) {
  // At the last frame this asks for layercount + 1, which GoToFrame refuses, so the step does not
  // run round to the first frame.
  if (Valid(image)) GoToFrame(image, images[image].currentlayer + 1);
}
void GoToLastFrame(int32_t image) {
  // layercount is itself the number of the last frame, since frames count from 1. Valid has made
  // sure that it is at least 1.
  if (Valid(image)) GoToFrame(image, images[image].layercount);
}

// Connects this unit with the rest of the program: the commands by name, the two panels by their
// openers, and the remaining services by function pointers that other units call. Until it has
// run, the commands registered here cannot be found by name.
void LayerMenusInit() {
  RegisterCommands(layermenucommands);
  // The openers are stored under the window's own number, so the panel can be opened by that
  // number without a direct call to the function.
  tooldialogopeners[wmLayerWindow] = openlayerinfo;
  tooldialogopeners[wmAnimationWindow] = openanimationcontrols;
  // Guards against a second call of this function. If PanelCondition were saved as its own
  // predecessor, a name it does not know would make it call itself without end.
  if (loopconditionhook != PanelCondition) {
    // The old hook has to be saved before it is overwritten in the next line, or the conditions it
    // answers would be lost.
    previouscondition = loopconditionhook;
    loopconditionhook = PanelCondition;
  }
  edittargetredrawhook = RedrawLayerWindow;
  // The lambda reads activeimage when the hook is called, so it acts on the image active at that
  // moment and not on the one active during the set-up. With no active image, GoToFrame drops the
  // request.
  gotofirstframehook = [] { GoToFirstFrame(activeimage); };
  gotolastframehook = [] { GoToLastFrame(activeimage); };
  animationpreviewhook = make_animation_preview;
}

// Redraws the panels when the caller reports a change or when one of two refresh flags has been
// raised since the last call. With none of the three it returns without drawing.
void RefreshLayerPanel(bool changed) {
  // exchange reads the flag and clears it in one step, so a request raised just afterwards is kept
  // for the next call. Both flags are taken even if changed is already true; otherwise a flag left
  // standing would cause a second redraw on the next call.
  if (layerpanelrefresh.exchange(0) != 0) changed = true;
  // A finished render has new thumbnails.
  if (toolwindowrefresh.exchange(0) != 0) changed = true;
  if (!changed) return;
  // The row colours are copied from the tab colours at each refresh and before the redraw, so the
  // panel is drawn with the values in force now.
  LayerRowSelect = Tab_Select;
  LayerRowSelectLow = Tab_SelectLow;
  // The Layers panel and the animation controls show the same layers, the latter as frames, so a
  // change in one has to reach both.
  RedrawLayerWindow();
  RedrawAnimationControls();
  // The bar's Undo button follows the change's step.
  RedrawInfoBar();
}

}  // namespace tobra
