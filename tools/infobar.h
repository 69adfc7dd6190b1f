// The tool options bar: the strip under the menu bar with the file buttons,
// the option page of the active tool, Undo with its history arrow, the
// readouts and, while a document window is maximised, that window's three
// buttons. One window built once at start-up; its page controls are bound
// to the tool settings, so a change of ActiveTool only needs a redraw.
#pragma once
#include <cstdint>
#include <string>

#include "toolkit/controls.h"

namespace tobra {

struct tmenu;

// The bar's option menus (item ids count from 1): built by open_infobar,
// kept for the run. The BrushFX menu lists the table as it stood then.
extern tmenu* GradientTypeMenu;
extern tmenu* FontSizeMenu;
extern tmenu* BrushFxMenu;
extern tmenu* ColorSourceMenu;
void BuildInfoBarMenus();

// Tool states the bar shows and sets.
extern int32_t TextEditingActive;  // the text tool edits a text layer
// 1 editing with Ok and Cancel, 2 with Ok only; the bar sets 3 (Ok), 0 (Cancel).
extern int32_t TextEditDecision;
extern tshortstring NoteAuthorField;  // the author of new notes
extern int32_t NoteColor[3];
// The font family field of the text pages; TextFont follows it.
extern tshortstring TextFontField;
// The colour under the pointer (transparency 255 nothing) with its text,
// and the progress fraction (0 none).
extern int32_t ColorReadoutShown;
extern uint8_t ColorReadout[4];
extern std::string ColorReadoutText;
extern float InfoBarProgress;

// Actions of the base controls that units above assign (nil: the button
// does nothing): the image browser, the undo history window.
extern void (*browseimageshook)();
extern void (*undohistoryhook)(int32_t image);
// The character map and its window variant (the text tool assigns them;
// nil leaves the two buttons disabled).
extern void (*charactermaphook)();
extern void (*charactermapcombohook)();
// The gradient page's "Edit" (the gradient editor) and "Swap gradient
// colors" (nil leaves them disabled).
extern void (*gradienteditorhook)();
extern void (*reversegradienthook)();
// The paint-mode menu of blend modes, the selection-style and sample-size
// menus and the browser menu: read through these, nil is an empty list
// (the font and style menus are the font library's).
extern tmenu* BrowserMenu;

// The bar: builds the menus, opens the window from (0, 19) to (screen
// width, 41) and draws it. Sets InfoBarWindowId.
void open_infobar();
void RedrawInfoBar();
// The readout as the bar shows it in a room of width pixels (font 0): the
// pointer's position, with a dragged size, in the ruler unit at the active
// image's resolutions, or the tool's text; shorter forms, then "...", when
// it is wider than the room.
std::string ReadoutText(int32_t width);

// The image Undo and the history arrow work on: the active image, or the
// image an effect dialog works on; 0 for none.
int32_t InfoBarUndoImage();
// Whether the file buttons act (not while text is edited or a crop frame
// is adjusted).
bool InfoBarFileButtonsOn();
// Keeps the settings that fields without a range of their own edit within
// their ranges (the typed font size 1..500), the active brush, pattern and
// gradient inside their tables, and TextFont in step with its field. Run
// at every draw of the bar and the tool options window.
void KeepToolSettingsInRange();

// The left edge of the Undo button, relative to the bar's right edge
// (negative): it moves with the translated width of "Undo".
int32_t UndoButtonLeft();

// The 26 pages, as tabs bound to ActiveTool, with the bar's page origin.
void AddInfoBarPages();

}  // namespace tobra
