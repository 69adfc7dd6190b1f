// The 26 pages of the tool options bar: page n shows while ActiveTool = n.
// Positions are from the page origin, 95 pixels from the bar's left edge;
// controls are 17 pixels high from 2 below the top, check boxes and
// labels sit 6 below it.
#include "image/docwindow.h"
#include "image/image.h"
#include "image/imageslots.h"
#include "image/layers.h"
#include "image/view.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_icons.h"
#include "system/fonts.h"
#include "system/config_keys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "tools/canvasclick.h"
#include "tools/infobar.h"
#include "tools/pickers.h"
#include "tools/previews.h"
#include "tools/proc3.h"
#include "tools/toolicons.h"
#include "tools/tooloptions.h"
#include "tools/toolsettings.h"
#include "tools/toolwindows.h"

namespace tobra {

namespace {

// Both edges are inclusive, so 2 to 18 is 17 rows.
constexpr int32_t origin = 95, top = 2, bottom = 18, texttop = 6;

// Turns a page position into a bar position: X(30) is 125. Positions counted from the bar's right
// edge are negative and must not go through it, which is why the buttons beside Undo use their
// values directly.
constexpr int32_t X(int32_t x) { return origin + x; }

std::string T(const char* text) { return std::string(TranslateMessage(text)); }

// The tool's icon at the page origin, of its current sub-mode.
void PageIcon(int32_t x1, int32_t y1, int32_t, int32_t) {
  // Both the tool and its sub-mode are read at drawing time, so the icon follows a change after a
  // plain redraw. A tool without a sub-mode variable gets its icon 0.
  const int32_t* mode = ToolRow(ActiveTool).submode;
  DrawBmpAlpha(x1, y1, ToolIcon(ActiveTool, mode != nullptr ? *mode : 0));
}

// The small picture of what a field sets, or -1 for fields without one.
int32_t RoleIcon(const int32_t* var) {
  // The match is on the variable's address, not its value. A setting gets its picture on every
  // page that passes it to Field, and a new picture needs a line here.
  if (var == &BrushSpacing) return iconrolespacing;
  if (var == &BrushPressure) return iconrolepressure;
  if (var == &BrushFadeout) return iconrolefadeout;
  if (var == &GradientPoints) return iconrolegradientsize;
  if (var == &GradientRepeat) return iconrolerepeat;
  if (var == &SelectionCornerRadius) return iconrolecorner;
  if (var == &SelectionFeather) return iconrolefeather;
  return -1;
}

// A field, after the picture of its role when it has one; the hint covers
// both.
void Field(int32_t x1, int32_t x2, int32_t* var, int32_t min, int32_t max, const char* hint) {
  // The picture takes the 15 pixels left of x1, so a caller must keep them free. On the stroke
  // page the pattern box ends at 68 and the spacing field starts at 93, which puts its picture at
  // 78.
  const int32_t icon = RoleIcon(var);
  int32_t hintx = X(x1);
  if (icon >= 0) {
    hintx = X(x1) - 15;
    AddImage(hintx, top + 2, IconImage(SmallIcon(icon)), IconKeyColor(),
             imagekeycolour | imageclipped);
  }
  AddIntField(X(x1), top, X(x2), bottom, var, min, max, 0);
  AddHint(hintx, top, X(x2), bottom, T(hint));
}

// Hands over the address of the menu pointer, not the menu, so a menu that is assigned or replaced
// after the bar was built is still the one listed.
void Option(int32_t x1, int32_t x2, tmenu* const* menu, int32_t* var) {
  AddOptionListRef(X(x1), top, X(x2), bottom, reinterpret_cast<void* const*>(menu), var);
}

void Check(int32_t x, int32_t* var, const char* caption) {
  AddCheckBox(X(x), texttop, var, T(caption), 0);
}

// Shown only while *var == value. Sub-pages do not nest: a condition
// around others is a page.
struct tpage {
  // The constructor opens the page and the destructor closes it, so the enclosing braces decide
  // which controls are conditional. It has to be a named local: an unnamed temporary would close
  // before any control was added.
  tpage(int32_t value, int32_t* var) { BeginPage(0, 0, 0, 0, "", value, var, pagenoframe); }
  ~tpage() { EndPage(); }
};
struct twhile {
  // Works by scope like tpage. As sub-pages do not nest, bars with several conditions put each in
  // its own braces, so that one closes before the next opens; the last may run to the end of the
  // function.
  twhile(int32_t value, int32_t* var) { BeginSubPage(0, 0, 0, 0, "", value, var, pagenoframe); }
  ~twhile() { EndSubPage(); }
};

void Radio(int32_t x1, int32_t x2, const uint8_t* icon, const char* hint, int32_t value,
           int32_t* var) {
  AddImageRadio(X(x1), top, X(x2), bottom, 0, 0, IconImage(icon), T(hint), value, var,
                IconKeyColor());
}

// Image buttons without an action on the bar.
void ImageButton(int32_t x1, int32_t x2, int32_t icon, const char* hint) {
  AddImageToggle(X(x1), top, X(x2), bottom, 0, 0, IconImage(SmallIcon(icon)), T(hint), nullptr, 0,
                 IconKeyColor());
}

// The active brush, pattern and gradient boxes: the previews are drawn
// inset by one pixel; a click opens the picker.
void BrushBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawBarBrushBox(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
}
void PatternBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawBarPatternBox(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
}
void GradientBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawBarGradientBox(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
}
void Box(int32_t x1, int32_t x2, tdrawareaproc draw, tcontrolproc click) {
  // Controls are drawn in the order they are added, so the preview has to come after the button it
  // is painted on.
  AddProcButton(X(x1), top, X(x2), bottom, "", click, 0);
  AddDrawArea(X(x1), top, X(x2), bottom, draw);
}
void ActiveBrushBox() { Box(29, 46, BrushBox, clicked_activebrush); }
void ActivePatternBox() { Box(51, 68, PatternBox, clicked_activepattern); }

// Two fields with an "x" between them, shown under a style value.
void SizeFields(int32_t x1, int32_t* style, int32_t* a, int32_t* b, int32_t* c, int32_t* d) {
  {
    // Style 2 edits the pair a and b, style 3 the pair c and d, in the same place; for other
    // styles neither shows. With x1 = 374 the fields cover 374 to 424 and 444 to 494, with the "x"
    // centred at 434.
    twhile only(2, style);
    AddIntField(X(x1), top, X(x1 + 50), bottom, a, 1, 16000, 0);
    AddLabel(X(x1 + 60), texttop, "x", TextColor, labelcentred);
    AddIntField(X(x1 + 70), top, X(x1 + 120), bottom, b, 1, 16000, 0);
  }
  twhile only(3, style);
  AddIntField(X(x1), top, X(x1 + 50), bottom, c, 1, 16000, 0);
  AddLabel(X(x1 + 60), texttop, "x", TextColor, labelcentred);
  AddIntField(X(x1 + 70), top, X(x1 + 120), bottom, d, 1, 16000, 0);
}

void RedrawDocuments() {
  // The window number is checked against its range before it indexes the table; the order of these
  // tests matters.
  for (int32_t i = 1; i <= maximages; ++i)
    if (ImageVisible(i) && images[i].window >= 1 && images[i].window <= maxwindows &&
        windows[images[i].window].inuse)
      DrawWindow(images[i].window);
}

// Zoom about the middle of the active view; 0 steps is 1:1.
void ZoomBy(int32_t steps, bool absolute) {
  // Does nothing without an image or while no zoom procedure is assigned.
  const int32_t image = ActiveToolImage();
  if (image == 0 || setimagezoomhook == nullptr) return;
  const twinrecord& w = windows[images[image].window];
  // The view rectangle is relative to the window and inclusive, hence the + 1. A view from 10 to
  // 109 is 100 wide, so its middle lies 10 + 50 = 60 pixels from the window's left edge.
  const int32_t x = w.x1 + w.viewx1 + (w.viewx2 - w.viewx1 + 1) / 2;
  const int32_t y = w.y1 + w.viewy1 + (w.viewy2 - w.viewy1 + 1) / 2;
  // An absolute call passes zoom level 0 and ignores steps; otherwise steps is added to the
  // present level, so "Zoom In" takes level 3 to 5.
  setimagezoomhook(image, x, y, absolute ? 0 : images[image].zoom + steps, false,
                   ZoomFitWindow != 0);
}
// The state procedures only add the disabled bit and leave the other flags as they came. The three
// buttons of the zoom page share this one.
void NoImageState(int32_t& flags) {
  if (ActiveToolImage() == 0) flags |= controldisabled;
}
// This and the next three test the same hook that the button's action tests again before calling
// it, so a nil hook is never called even if a click gets through.
void CharacterMapState(int32_t& flags) {
  if (charactermaphook == nullptr) flags |= controldisabled;
}
void CharacterMapComboState(int32_t& flags) {
  if (charactermapcombohook == nullptr) flags |= controldisabled;
}
void GradientEditorState(int32_t& flags) {
  if (gradienteditorhook == nullptr) flags |= controldisabled;
}
void ReverseGradientState(int32_t& flags) {
  if (reversegradienthook == nullptr) flags |= controldisabled;
}

// Hint and key names are translated separately and joined here. Untranslated, the 1:1 button reads
// "View image in 100% zoom (Ctrl+Alt+0)".
std::string ZoomHint(const char* hint, const char* keys) {
  return T(hint) + " (" + T("Ctrl") + "+" + keys + ")";
}

// Everything but the move, object select, stamp, transform and pan pages:
// a click anywhere on the page (after its control has acted) redraws the
// palette and the Tool options window, which show the same settings. The
// click area closes the page, so the page's controls are hit first.
void LinkedPageClick(int32_t, int32_t) {
  // The palette may be closed, so its id is checked for range and use before it is drawn.
  if (ToolWindowId >= 1 && ToolWindowId <= maxwindows && windows[ToolWindowId].inuse)
    DrawWindow(ToolWindowId);
  RedrawToolOptions();
}
struct tlinked {
  // The work is done in the destructor, so a bar declares its tlinked first. Locals are destroyed
  // in reverse order: an open twhile closes its sub-page before this runs, and the click area
  // lands on the page itself. Declared after a twhile, it would belong to that condition and act
  // only while it holds.
  ~tlinked() { AddClickArea(X(0), 0, -1, -1, LinkedPageClick); }
};

// Radio i stores i + 1, so values run from 1 to 3 or 4. The icons are taken as consecutive numbers
// from the first one. Each step is 19 pixels for an 18 pixel control: from x = 30 the radios start
// at 30, 49, 68 and 87. With four set, hints must have four entries despite the declared 3.
void SelectionRadios(int32_t x, int32_t* var, const char* const hints[3], bool four) {
  const int32_t first = four ? iconselectnew : iconselectadd;
  for (int32_t i = 0; i < (four ? 4 : 3); ++i)
    Radio(x + 19 * i, x + 19 * i + 17, SmallIcon(first + i), hints[i], i + 1, var);
}

const char* const newaddsub[] = {"Create new selection", "Add to existing selection",
                                 "Subtract from existing selection"};
const char* const addsubinv[] = {"Add to existing selection", "Subtract from existing selection",
                                 "Invert existing selection"};
const char* const fourmodes[] = {"Create new selection", "Add to existing selection",
                                 "Subtract from existing selection", "Invert existing selection"};

// Serves the airbrush, brush and spray. BrushSpacing and BrushPressure are also edited on the
// stamp and eraser pages, and spacing on the BrushFX page, so a value set for one of these tools
// carries over to the others.
void StrokePage(const char* spacing, const char* pressure, const char* fadeout) {
  tlinked link;
  ActiveBrushBox();
  ActivePatternBox();
  Field(93, 133, &BrushSpacing, 0, 255, spacing);
  Field(153, 193, &BrushPressure, 1, 100, pressure);
  Field(213, 253, &BrushFadeout, 0, 32, fadeout);
  Field(273, 313, &GradientPoints, 32, 1024, "Gradient size");
  Option(318, 415, &ColorSourceMenu, &ColorSource);
  Option(420, 515, &BlendModeMenu, &PaintMode);
}

// The combine radios belong to sub-mode 4 only. The polygon passes no hints; that works because
// the function returns before reading them. The early return still runs the destructor of link, so
// the page gets its click area either way.
void ShapePage(int32_t* submode, bool radios, const char* const hints[3]) {
  tlinked link;
  Field(50, 90, &SelectionFeather, 0, 100, "Object feather");
  Option(95, 190, &BlendModeMenu, &PaintMode);
  if (!radios) return;
  twhile vector(4, submode);
  for (int32_t i = 0; i < 3; ++i)
    Radio(200 + 19 * i, 217 + 19 * i, SmallIcon(iconselectadd + i), hints[i], i + 1,
          &VectorCombineMode);
}

void MoveBar() {
  // The boundaries appear in the document windows, so a change of the box redraws all visible
  // documents and not just the bar.
  AddCheckBoxProc(X(30), texttop, &ShowLayerBoundaries, T("Show layer boundaries"), RedrawDocuments,
                  0);
  ImageButton(200, 217, iconalignleft, "Align left edges");
  ImageButton(220, 237, iconaligncenter, "Align horizontal centers");
  ImageButton(240, 257, iconalignright, "Align right edges");
  ImageButton(270, 287, iconaligntop, "Align top edges");
  ImageButton(290, 307, iconalignmiddle, "Align vertical centers");
  ImageButton(310, 327, iconalignbottom, "Align bottom edges");
}

void ObjectBar() {
  // Writes the same VectorCombineMode as the radios of the circle, rectangle and shape pages.
  twhile path(3, &ToolObject);
  SelectionRadios(30, &VectorCombineMode, newaddsub, false);
}

void SelectionBar() {
  tlinked link;
  SelectionRadios(30, &SelectionMode, fourmodes, true);
  Field(129, 169, &SelectionCornerRadius, 0, 200, "Round corners for rectangular selection");
  Field(194, 234, &SelectionFeather, 0, 100, "Selection feather");
  Option(239, 369, &SelectionStyleMenu, &SelectionStyle);
  SizeFields(374, &SelectionStyle, &SelectionAspectX, &SelectionAspectY, &SelectionWidth,
             &SelectionHeight);
}

void MagicWandBar() {
  tlinked link;
  Field(46, 81, &FillFuzziness, 0, 64, "Magic wand fuzziness");
  Check(86, &SelectionAntialiasing, "Antialiasing");
}

void StampBar() {
  Field(46, 81, &BrushSpacing, 0, 255, "Brush spacing");
  Field(101, 136, &BrushPressure, 1, 100, "Brush pressure");
  Field(156, 191, &BrushFadeout, 0, 32, "Brush fadeout");
  Option(196, 291, &BlendModeMenu, &PaintMode);
  Check(298, &CloneAllLayers, "Clone all layers");
}

void TransformBar() {
  // A page and not a twhile, because SizeFields and the framed block below open sub-pages inside
  // it. The style and its sizes are the variables of the selection page, so both tools share them.
  tpage crop(3, &ToolTransform);
  Option(29, 159, &SelectionStyleMenu, &SelectionStyle);
  SizeFields(164, &SelectionStyle, &SelectionAspectX, &SelectionAspectY, &SelectionWidth,
             &SelectionHeight);
  // Closes before crop does, as the later local is destroyed first; the order of these two
  // declarations keeps the nesting right.
  twhile framed(1, &CropActive);
  AddLabel(X(330), texttop, T("Angle:"), TextColor, labelright);
  AddFloatField(X(335), top, X(375), bottom, &CropAngle, -359, 359, 2, 0);
  // A negative offset from the bar's right edge, so the buttons stay beside Undo. If it is -150,
  // Crop covers -262 to -212 and Cancel -207 to -157, which leaves 7 pixels before Undo. It is
  // read while the page is built.
  const int32_t undo = UndoButtonLeft();
  // The buttons only record an answer in CropDecision, 1 for crop and 2 for cancel; they neither
  // crop nor end anything themselves.
  AddArgButton(
      undo - 112, top, undo - 62, bottom, T("Crop"), [](int32_t, int32_t) { CropDecision = 1; }, 0,
      0, 0);
  AddArgButton(
      undo - 57, top, undo - 7, bottom, T("Cancel"), [](int32_t, int32_t) { CropDecision = 2; }, 0,
      0, 0);
}

void StrokeBar() {
  StrokePage("Spray and Airbrush spacing", "Spray pressure", "Spray and Airbrush fadeout");
}

void EraserBar() {
  tlinked link;
  ActiveBrushBox();
  Field(72, 117, &BrushSpacing, 0, 255, "Eraser spacing");
  Field(137, 182, &BrushPressure, 1, 100, "Brush pressure");
  Check(190, &EraserIgnorePressure, "Ignore eraser pressure");
}

void BrushFxBar() {
  tlinked link;
  ActiveBrushBox();
  ActivePatternBox();
  Option(77, 192, &BrushFxMenu, &ToolBrushFX);
  Field(213, 258, &BrushSpacing, 0, 255, "BrushFX spacing");
  {
    // Only effects 1, 2, 9, 17 and 18 have extra controls. Effects 1 and 2 edit the same radius
    // but with different upper limits, 50 and 200, so they need a field each.
    twhile blur(1, &ToolBrushFX);
    Field(279, 334, &BrushFxRadius, 1, 50, "Blur radius");
  }
  {
    twhile sharpen(2, &ToolBrushFX);
    Field(279, 334, &BrushFxRadius, 1, 200, "Blur radius");
    Field(355, 410, &BrushFxSharpen, 1, 100, "Sharpen amount");
  }
  {
    twhile pen(9, &ToolBrushFX);
    Check(263, &PenIgnoreAlpha, "Ignore layer transparency");
  }
  {
    twhile dodge(17, &ToolBrushFX);
    Field(279, 334, &BrushFxDodge, 1, 100, "Dodge amount");
  }
  twhile burn(18, &ToolBrushFX);
  Field(279, 334, &BrushFxBurn, 1, 100, "Burn amount");
}

void FillBar() {
  tlinked link;
  Field(46, 81, &FillFuzziness, 0, 64, "Fill can fuzziness");
  Check(86, &FillIgnoreAlpha, "Ignore transparency");
  Check(205, &FillAntialiasing, "Antialiasing");
  Check(285, &FillContiguous, "Contiguous");
}

void PanBar() {
  // A sub-page tests for one value only, so the list is added twice, once for sub-mode 2 and once
  // for 3.
  for (int32_t mode : {2, 3}) {
    twhile picker(mode, &ToolPan);
    Option(27, 127, &SampleSizeMenu, &PickerSampleSize);
  }
}

void ZoomBar() {
  tlinked link;
  AddStateButton(
      X(30), top, X(60), bottom, "1:1", [] { ZoomBy(0, true); }, NoImageState);
  AddHint(X(30), top, X(60), bottom, ZoomHint("View image in 100% zoom", "Alt+0"));
  AddStateButton(
      X(65), top, X(125), bottom, T("Zoom In"), [] { ZoomBy(2, false); }, NoImageState);
  AddHint(X(65), top, X(125), bottom, ZoomHint("Zoom in image", TranslateMessage("Plus").data()));
  AddStateButton(
      X(130), top, X(195), bottom, T("Zoom Out"), [] { ZoomBy(-2, false); }, NoImageState);
  AddHint(X(130), top, X(195), bottom,
          ZoomHint("Zoom out in image", TranslateMessage("Minus").data()));
  Check(205, &ZoomFitWindow, "Fit window size");
}

void GradientBar() {
  tlinked link;
  Box(30, 150, GradientBox, ShowActiveGradientWindow);
  Option(155, 275, &GradientTypeMenu, &ToolGradient);
  Field(297, 342, &GradientRepeat, 1, 16, "Gradient repeating");
  Check(350, &GradientDrawEnds, "Draw outside");
  AddStateButton(
      X(445), top, X(490), bottom, T("Edit"),
      [] {
        if (gradienteditorhook) gradienteditorhook();
      },
      GradientEditorState);
  AddHint(X(445), top, X(490), bottom, T("Edit gradients"));
  AddStateButton(
      X(495), top, X(520), bottom, "<>",
      [] {
        if (reversegradienthook) reversegradienthook();
      },
      ReverseGradientState);
  AddHint(X(495), top, X(520), bottom, T("Swap gradient colors"));
}

void TextBar() {
  tlinked link;
  // Unlike the option lists, this takes the menu pointer itself, and so does the size field below.
  // Both menus have to exist before the pages are added.
  AddComboField(X(30), top, X(190), bottom, FontMenu, &TextFontField, combostring);
  // The style list follows the family typed or chosen, before it shows.
  AddDrawArea(0, 0, 0, 0, [](int32_t, int32_t, int32_t, int32_t) { FontStylesUpdate(); });
  AddOptionListRef(X(195), top, X(285), bottom, reinterpret_cast<void* const*>(&FontStyleMenu),
                   &TextStyle);
  AddComboField(X(290), top, X(330), bottom, FontSizeMenu, &TextFontSize, comboint32);
  AddStateButton(
      X(335), top, X(350), bottom, "\xc3\xa1",
      [] {
        if (charactermaphook) charactermaphook();
      },
      CharacterMapState);
  AddStateButton(
      X(351), top, X(358), bottom, "",
      [] {
        if (charactermapcombohook) charactermapcombohook();
      },
      CharacterMapComboState);
  const int32_t undo = UndoButtonLeft();
  {
    // TextEditDecision is both the state shown and the answer. Storing 3 or 0 matches neither this
    // sub-page nor the next, so the buttons disappear at the next redraw.
    twhile both(1, &TextEditDecision);
    AddArgButton(
        undo - 112, top, undo - 62, bottom, T("Ok"), [](int32_t, int32_t) { TextEditDecision = 3; },
        0, 0, 0);
    AddArgButton(
        undo - 57, top, undo - 7, bottom, T("Cancel"),
        [](int32_t, int32_t) { TextEditDecision = 0; }, 0, 0, 0);
  }
  // With Ok alone, the button takes the place that Cancel has in the other variant.
  twhile okonly(2, &TextEditDecision);
  AddArgButton(
      undo - 57, top, undo - 7, bottom, T("Ok"), [](int32_t, int32_t) { TextEditDecision = 3; }, 0,
      0, 0);
}

void SubModeOnlyBar() {
  tlinked link;  // only the sub-mode icon
}

void CircleBar() { ShapePage(&ToolCircle, true, addsubinv); }

void RectangleBar() { ShapePage(&ToolRectangle, true, addsubinv); }

void ShapeBar() { ShapePage(&ToolShape, true, newaddsub); }

void PolygonBar() { ShapePage(&ToolPolygon, false, nullptr); }

void NotesBar() {
  tlinked link;
  // Captures nothing, so it converts to a plain procedure pointer and can serve both buttons.
  auto toggle = [](int32_t, int32_t) {
    ShowNotes = ShowNotes ? 0 : 1;
    RedrawWorkArea();
  };
  {
    // Two buttons in one place stand in for a caption that changes. The sub-pages compare with
    // exactly 0 and 1, so ShowNotes must hold one of these for a button to appear; toggle stores
    // nothing else.
    twhile hidden(0, &ShowNotes);
    AddArgButton(X(30), top, X(105), bottom, T("Show notes"), toggle, 0, 0, 0);
  }
  {
    twhile shown(1, &ShowNotes);
    AddArgButton(X(30), top, X(105), bottom, T("Hide notes"), toggle, 0, 0, 0);
  }
  AddLabel(X(150), texttop, T("Author:"), TextColor, labelright);
  AddEditField(X(155), top, X(280), bottom, &NoteAuthorField, editshortstring);
  AddLabel(X(320), texttop, T("Color:"), TextColor, labelright);
  AddColorButton(X(325), top, X(365), bottom, nullptr, 0, &NoteColor[0], &NoteColor[1],
                 &NoteColor[2], 0);
}

void BrowserBar() {
  tlinked link;
  AddLabel(X(70), texttop, T("Browser:"), TextColor, labelright);
  AddOptionListRef(X(75), top, X(200), bottom, reinterpret_cast<void* const*>(&BrowserMenu),
                   &PreviewBrowser);
  // The hook is looked up at the click, so it may be assigned after the bar is built. While it is
  // nil the button stays enabled and does nothing.
  AddProcButton(
      X(205), top, X(270), bottom, T("Preview"),
      [] {
        if (webpreviewhook) webpreviewhook();
      },
      0);
}

void MapBar() {
  tlinked link;
  ImageButton(30, 47, iconorderfront, "Move to the front");
  ImageButton(50, 67, iconorderforward, "Move forward");
  ImageButton(70, 87, iconorderbackward, "Move backward");
  ImageButton(90, 107, iconorderback, "Move to the back");
}

// Each tool's bar beside its icon, one procedure a tool.
constexpr struct {
  // Rows are found by tool number, so their order is free. A tool without a row would still get
  // its page, with just the icon.
  int32_t tool;
  void (*bar)();
} toolbars[] = {
    {toolmove, MoveBar},
    {toolobject, ObjectBar},
    {toolselection, SelectionBar},
    {toolmagicwand, MagicWandBar},
    {toolstamp, StampBar},
    {tooltransform, TransformBar},
    {toolairbrush, StrokeBar},
    {toolbrush, StrokeBar},
    {toolspray, StrokeBar},
    {tooleraser, EraserBar},
    {toolbrushfx, BrushFxBar},
    {toolfill, FillBar},
    {toolpan, PanBar},
    {toolzoom, ZoomBar},
    {toolgradient, GradientBar},
    {tooltext, TextBar},
    {toolbezier, SubModeOnlyBar},
    {toolline, SubModeOnlyBar},
    {toolslice, SubModeOnlyBar},
    {toolcircle, CircleBar},
    {toolrectangle, RectangleBar},
    {toolshape, ShapeBar},
    {toolpolygon, PolygonBar},
    {toolnotes, NotesBar},
    {toolbrowser, BrowserBar},
    {toolmap, MapBar},
};

void Page(int32_t tool) {
  // Opens the tool's page; what follows up to the next AddTab belongs to it. The icon comes before
  // the bar's own controls, and a linked page's click area, added last, covers the icon too.
  AddTab("", &ActiveTool);
  AddDrawArea(X(0), 0, X(23), 21, PageIcon);
  for (const auto& row : toolbars)
    if (row.tool == tool) row.bar();
}

}  // namespace

void AddInfoBarPages() {
  // The tabs are told apart by position, so they must be added in the order of the tool numbers,
  // without gaps.
  for (int32_t tool = 1; tool <= toolcount; ++tool) Page(tool);
}

}  // namespace tobra
