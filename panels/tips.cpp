/*
 * Shows one tip at a time from a fixed table, breaks its text to the label width and fits the
 * window's height to the number of lines. ShowTipOfTheDay opens the window through generatetip;
 * PreviousTip and NextTip change ActiveTip and call generatetip again, which replaces the controls
 * inside the same window. The window's user[2] keeps the number of lines on show, because the next
 * change needs the old height.
 */
#include "panels/tips.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_style.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"

namespace tobra {

// The rest of a question after "Did you know, that...?"; not translated.
const char* const TipTable[tipcount + 1] = {
    "",
    "you can change colour balance, brightness and contrast of each layer without changing the "
    "image itself ? Open the Layer dialog and try it.",
    "You can easily choose any tool from Tools window by pressing it's hotkey? Look at bubble "
    "help at tool icons.",
    "a menu entry is disabled only when it cannot be used with the current image or layer ?",
    "Ctrl+F repeats the last effect with the same settings ?",
    "If you choose to save animation using file format which is not for animations, Tobra32 will "
    "save each frame as new image ?",
    "you can turn an image into an animation and back with Image/Convert ?",
    "every tool can be configured in the Tool options window (Window/Show tool options) ?",
    "BrushFX types are chosen from the pen icon and in the Tool options window ?",
    "the Magic wand selects neighbouring pixels of a similar colour ?",
    "Color range in the Select menu adds all pixels of chosen colours to the selection ?",
    "you can paint with a pattern, a coloured pattern or a gradient instead of a plain colour ?",
    "every tool window can be shown or hidden from the Window menu ?",
    "holding Alt while erasing erases to transparency ?",
    "you can make your own gradients with Edit in the Tool options window ?",
    "in dialogs the arrow keys choose a button, Enter clicks it and Esc closes the dialog ?",
    "the Open file window can be used from the keyboard alone ?",
    "in the Open file window typing the first character of a name jumps to that file ?",
    "you can send your feature requests to the makers of Tobra by e-mail ?",
    "Ctrl+N creates a new image ?",
    "on a slow computer the graphical effects of the desktop can be turned off in the "
    "Preferences ?",
    "while drawing, the keys 1 to 0 set the brush pressure ?",
    "holding Alt adds a new selection to the previous one ?",
    "the arrow keys scroll the image or move its content ?",
    "double-clicking the empty desktop opens images ?",
    "a minimised document comes back with a click on its button in the status line ?",
    "the two memory numbers at the bottom left show the memory free for images and the memory in "
    "use ?",
    "Tobra uses the disk when the memory does not suffice, so even huge images can be edited ?",
    "automatic transparency in the Animation control window shows the previous frames ?",
    "a click on the layer or mask preview in the Layers window changes what you edit ?",
    "the eye icon in the Layers window hides a layer ?",
    "you can paint into just one of the RGB channels in the Channels section of the Layers "
    "window ?",
    "every layer has its own visibility and name ?",
    "how a layer is combined with those below is set in the Layers or the Layer properties "
    "window ?",
    "a right-click on a layer offers the most important layer functions ?",
    "live effects (Layer/Live effects) are updated in real time as you edit ?",
    "effects can be combined, or one applied several times ?",
    "layers keep earlier work apart, so it can still be changed later ? See Help for more.",
    "a Shift-click on an eye icon hides all layers but the active one ?",
    "a Shift-click on a mask preview disables the layer mask ?",
    "holding the mouse button on a brush or pattern preview shows it at its actual size ?",
    "a right-click on the palette at the bottom of the desktop stores a colour there ?",
    "the Layers, Brushes and Color picker windows can be resized like image windows ?",
    "F12 switches between the window and the full screen ?",
    "the look of the program can be changed in Settings/Select theme ?",
    "TrueType fonts are drawn smoothed, so text layers look good at any size ?",
    "a Ctrl-click on a layer in the Layers window loads its selection ?",
    "a running effect stops when the close icon of its document window is clicked ?",
};

// Set from OpenWindow, whose 0 means that no window could be opened. ShowTipOfTheDay does not rely
// on the number alone but also checks that its slot is in use.
int32_t TipWindowId = 0;
std::vector<std::string> tiplines;

namespace {

// In pixels. The labels start at 85 in a client area 335 wide, so a full line ends at 330, 5 short
// of the edge.
constexpr int32_t tipwidth = 245;
// The list replaced by the last Previous or Next: their button runs from
// it, so it is freed at the next change or when the window closes.
uint8_t* retiredlist = nullptr;

// Maps a number outside 1..47 to 1, which keeps the index into TipTable in bounds: 0 and 60 both
// give the first tip, 47 gives itself.
int32_t Current() { return ActiveTip >= 1 && ActiveTip <= tipcount ? ActiveTip : 1; }

// Builds the controls from tiplines, so WrapTip must have run first. The labels step down 15
// pixels per line, from 35 for the first to 80 for the fourth; the bottom row uses fixed negative
// y values that do not depend on the line count. The two hints repeat the rectangles of their
// buttons, so move both together.
void BuildTipControls() {
  BeginControls();
  AddGroupFrame(5, 5, 76, 81, "");
  if (interfaceimages[imageinfo])
    AddImage(25, 30, interfaceimages[imageinfo], int32_t(interfacekeycolor), 0);
  AddLabel(85, 15, TranslateMessage("Did you know, that...?"), Window_TextColor, labelbold);
  for (size_t k = 0; k < tiplines.size(); ++k)
    AddLabel(85, 35 + 15 * int32_t(k), tiplines[k], Window_TextColor, 0);
  AddCheckBox(6, -18, &ShowTipsOnStartup, TranslateMessage("Show on startup"), 0);
  AddProcButton(148, -22, 203, -5, TranslateMessage("Previous"), PreviousTip, 0);
  AddProcButton(208, -22, 263, -5, TranslateMessage("Next"), NextTip, 0);
  AddHint(148, -22, 203, -5, TranslateMessage("Show previous tip"));
  AddHint(208, -22, 263, -5, TranslateMessage("Show next tip"));
  AddProcButton(268, -22, 323, -5, TranslateMessage("Close"), CloseTipWindow, buttonbold);
  EndControls(TipWindowId);
}

// With fresh set it opens a new window, otherwise it reworks the open one, and TipWindowId must
// then name a live window. The text is wrapped first in both cases, because the height depends on
// the number of lines.
void generatetip(bool fresh) {
  WrapTip(TipTable[Current()], tiplines);
  const int32_t height = TipClientHeight(static_cast<int32_t>(tiplines.size()));
  if (fresh) {
    int32_t x1, y1, x2, y2;
    PlaceNewWindow(335, height, x1, y1, x2, y2);
    TipWindowId = OpenWindow(x1, y1, x2, y2, std::string(TranslateMessage("Tip of the day...")),
                             wfclose | wfminimise);
    // Without a window there are no fields to fill; ShowTipOfTheDay sees the 0 and stores no line
    // count either.
    if (TipWindowId == 0) return;
    twinrecord& w = windows[TipWindowId];
    w.closeproc = CloseTipWindow;
    w.focusbutton = 3;
    SetWindowHelp(TipWindowId, std::string(TranslateMessage(
                                   "If you have correctly configured connection to internet;these "
                                   "tips are updated from our web server every day...")));
    BuildTipControls();
    DrawWindowBuffered(TipWindowId);
    return;
  }
  twinrecord& w = windows[TipWindowId];
  const int32_t oldbottom = w.y2;
  // The window keeps its top and width; its bottom follows the lines.
  const int32_t frame = (w.y2 - w.y1 + 1) - TipClientHeight(w.user[2]);
  // The frame is what the old client height leaves of the window. At 4 lines a window 169 high has
  // 169 - 145 = 24 of frame; going to 2 lines makes it 130 + 24 = 154 high.
  w.y2 = w.y1 + height + frame - 1;
  // Overwritten only now, since the old count was still needed for the frame above.
  w.user[2] = static_cast<int32_t>(tiplines.size());
  MemFree(retiredlist);
  retiredlist = w.list;
  w.list = nullptr;
  BuildTipControls();
  // Reaches down to the lower of the two bottoms: when the window shrinks, the strip it gives up
  // has to be repainted as well.
  RedrawRect(w.x1, w.y1, w.x2, std::max(oldbottom, w.y2));
}

const tcommand tipcommands[] = {
    {"ShowTipOfTheDay", [](int32_t) { ShowTipOfTheDay(); }, nullptr},
};

}  // namespace

// Adds one character at a time and measures the whole line after each. On overflow the unfinished
// word moves to a new line and the blank before it is dropped. An empty tip still gives one empty
// line.
void WrapTip(std::string_view tip, std::vector<std::string>& lines) {
  lines.assign(1, std::string());
  for (char c : tip) {
    std::string& line = lines.back();
    std::string s = line + c;
    if (TextWidth(s) <= tipwidth) {
      line = std::move(s);
      continue;
    }
    // The lines are bounded: what does not fit is left out.
    if (lines.size() >= size_t(maxtiplines)) break;
    const size_t p = line.rfind(' ');
    std::string next;
    if (p == std::string::npos || TextWidth(line.substr(p + 1) + c) > tipwidth) {
      // A word wider than the line is broken where it reaches the edge.
      next = std::string(1, c);
    } else {
      // The word is copied before erase cuts it off, and both are done before push_back, which may
      // move the strings and leave the reference line dangling.
      next = line.substr(p + 1) + c;
      line.erase(p);
    }
    lines.push_back(std::move(next));
  }
}

// The two branches meet at three lines, 3 * 15 + 85 = 130, so the height does not jump there; four
// lines give 145.
int32_t TipClientHeight(int32_t lines) { return lines < 3 ? 130 : lines * 15 + 85; }

void ShowTipOfTheDay() {
  if (TipWindowId == 0 || !windows[TipWindowId].inuse) {
    TipWindowId = 0;
    generatetip(true);
    // The first count is stored here and not in the fresh branch of generatetip; the first
    // Previous or Next reads it.
    if (TipWindowId != 0) windows[TipWindowId].user[2] = static_cast<int32_t>(tiplines.size());
    return;
  }
  if (windows[TipWindowId].minimised) RestoreWindow(TipWindowId);
  else ActivateWindow(TipWindowId);
}

void PreviousTip() {
  // Steps from 1 back to 47. An ActiveTip out of range counts as 1 and so also gives 47; with no
  // window open only the number changes.
  ActiveTip = Current() - 1 < 1 ? tipcount : Current() - 1;
  if (TipWindowId != 0) generatetip(false);
}

void NextTip() {
  // Steps from 47 on to 1. An ActiveTip out of range counts as 1 and so gives 2.
  ActiveTip = Current() + 1 > tipcount ? 1 : Current() + 1;
  if (TipWindowId != 0) generatetip(false);
}

// Serves both the Close button and the window's closeproc. The retired list no longer belongs to a
// window, so it has to be freed here.
void CloseTipWindow() {
  CloseWindow(TipWindowId);
  MemFree(retiredlist);
}

void TipsInit() { RegisterCommands(tipcommands); }

}  // namespace tobra
