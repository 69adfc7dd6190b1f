// The Live effects window: the modal editor of the current layer's stack of
// live effects (add, remove, reorder, switch on and off, change a kind and
// its parameters, each applied to the layer at once), its 64 x 64 preview
// of the stack on a grey square, and saving the stack as a layer style.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tobra {

// The window's kinds in their list order: list value n (1..11) is
// livelistkinds[n]; 0 is "no kind chosen yet".
inline constexpr int32_t livelistcount = 11;
extern const int32_t livelistkinds[livelistcount + 1];
// The list value of a kind; -1 for a kind the window does not list.
int32_t LiveListValue(int32_t kind);

// The most parameters a page of the window edits.
inline constexpr int32_t livepageparams = 10;

struct tliveeffectswindow {
  int32_t window = 0;
  int32_t image = 0, layer = 0;
  int32_t selected = 0;           // 1-based effect of the layer, 0 none
  int32_t listvalue = 0;          // 0..11, the "Effect:" list and the page shown
  int32_t appliedlistvalue = -1;  // the list value last applied; -1 none yet
  // The parameters of the selected effect, as many as it has (any kind,
  // up to the 273 of an adjustment), and the values the preview was last
  // rendered with.
  std::vector<int32_t> working, shadow;
  bool shadowvalid = false;
  // What the page's widgets edit: the first parameters of working.
  int32_t page[livepageparams] = {};
  int32_t previewimage = 0;
  std::vector<uint8_t> preview;  // int32 width, int32 height, then RGBT pixels
  struct tmenu* kindmenu = nullptr;
  struct tmenu* stylemenu = nullptr;
  int32_t listscroll = 0, listscrollmax = 0;
  int32_t previewrenders = 0;  // how often the preview image was rendered
};
extern tliveeffectswindow livewindow;

// Opens the window on the image's current layer: a list value 1..11 adds an
// effect of that kind (undo step "effect add"), an effect index edits that
// effect ("effect edit"), both 0 choose nothing ("effect edit").
void liveeffects(int32_t image, int32_t listvalue, int32_t effect);

// The window's procedures (what its controls run; tests call them).
void SetLiveEffectDefaults();
void AppendEmptyLiveEffect();
void ApplyLiveEffectEdits();
void SelectLiveEffect(int32_t effect);
void ToggleLiveEffect(int32_t effect);
void RemoveSelectedLiveEffect();
void MoveLiveEffectUp();
void MoveLiveEffectDown();
void CloseLiveEffects();
void CancelLiveEffects();
void liveeffects_savestyle();

// The preview: rebuilds the preview image (a grey square with copies of
// the layer's effects) and renders it; then the preview buffer from it,
// mixed over a checkerboard, without drawing.
void LivePreview();
void BuildLivePreviewBuffer();
// The preview's draw: re-renders only when the parameters changed since.
void DrawLivePreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The second line of an effect's row: its parameters joined by ", ".
std::string LiveEffectParamLine(int32_t image, int32_t layer, int32_t effect);

// Replaces the live effects of the image's current layer by copies of
// style n's (1-based), attached and prepared over the whole image: one undo
// step "style". Images other than 8-bit RGB are refused with a message.
void ApplyLayerStyle(int32_t image, int32_t style);

// Runs in place of the modal loop while set (tests drive the window).
extern void (*liveeffectsloophook)(int32_t window);

// Start-up: the command, the layers panel's and the tool options' hooks.
void LiveEffectsWindowUnitInit();

}  // namespace tobra
