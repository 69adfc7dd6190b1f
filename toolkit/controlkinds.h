// The control-kind table: for every kind of control record, how the
// renderer draws it, how the click dispatch answers a press on it, and
// whether it is one of the push buttons the focus and hover looks count.
// Read by the toolkit's renderer, click dispatch and hover code.
#pragma once
#include <cstdint>

#include "toolkit/controls.h"

namespace tobra {

struct trender;  // the renderer's walk (controls_render.cpp)
struct twalk;    // the click dispatch's walk (dispatch.cpp)

// After a control answered a press, the click walk goes on to the next
// record, ends, or starts again (a field editor left with a new press or
// with Tab).
enum class tafter { next, end, restart };

using tkinddrawproc = void (*)(trender& s, const tcontrolheader& h, int32_t x1, int32_t y1,
                               int32_t x2, int32_t y2);
using tkindhitproc = tafter (*)(twalk& s, const tcontrolheader& h, const trect& r);

struct tcontrolkindrow {
  tkinddrawproc draw;  // nil: the kind draws nothing
  tkindhitproc hit;    // nil: a press on it does nothing
  bool pushbutton;
};
// Indexed by the kind; the structure records (pages, panes, tabs, clips,
// links) are walked by the renderer and the dispatch themselves.
struct tcontrolkindtable {
  tcontrolkindrow rows[256];
};
extern const tcontrolkindtable controlkinds;

// The click procedures (dispatch.cpp), each with the list cursor at the
// record's data.
tafter HitButtonKind(twalk& s, const tcontrolheader& h, const trect& r);
tafter HitProcButtonKind(twalk& s, const tcontrolheader& h, const trect& r);
tafter HitToggleKind(twalk& s, const tcontrolheader& h, const trect& r);
tafter HitEditFieldKind(twalk& s, const tcontrolheader& h, const trect& r);
tafter HitIntFieldKind(twalk& s, const tcontrolheader& h, const trect& r);
tafter HitFloatFieldKind(twalk& s, const tcontrolheader& h, const trect& r);
tafter HitSliderKind(twalk& s, const tcontrolheader& h, const trect& r);
tafter HitOptionListKind(twalk& s, const tcontrolheader& h, const trect& r);
tafter HitComboFieldKind(twalk& s, const tcontrolheader& h, const trect& r);
tafter HitRadioKind(twalk& s, const tcontrolheader& h, const trect& r);
tafter HitScrollBarKind(twalk& s, const tcontrolheader& h, const trect& r);
tafter HitColorButtonKind(twalk& s, const tcontrolheader& h, const trect& r);
tafter HitGridPickerKind(twalk& s, const tcontrolheader& h, const trect& r);
tafter HitDrawnListKind(twalk& s, const tcontrolheader& h, const trect& r);
tafter HitBitToggleKind(twalk& s, const tcontrolheader& h, const trect& r);
tafter HitClickAreaKind(twalk& s, const tcontrolheader& h, const trect& r);
tafter HitMouseAreaKind(twalk& s, const tcontrolheader& h, const trect& r);

}  // namespace tobra
