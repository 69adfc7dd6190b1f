// effectdialog: the options dialog of an effect, built from the list its
// module returned: the "Effect" page with a row per item, the "Layers" (or
// "Animation") page of a run over several layers with stepped values, and
// the "Options" page (channel, global opacity, the selection, wrapping).
// OK runs the effect with the values set; Cancel keeps them in the list
// and forgets the effect for the repeat.
#pragma once
#include <cstdint>

namespace tobra {

// The window, 0 while closed, and the effect it shows.
extern int32_t effectdialog, dialogeffect;
// The page shown: 1 the effect's items.
extern int32_t effectpage;
// The Effects menu's category (1-based, in its sorted order) of the effect
// last chosen there: the category the "Explore" button opens.
extern int32_t effectmenucategory;

// 425 wide; 280 high, 20 more for each item past the tenth and with the
// flag for a taller dialog.
int32_t EffectDialogHeight(int32_t paramcount, int32_t flags);
// Opens the dialog for an effect whose record holds its list.
void OpenEffectDialog(int32_t effect);
// OK and Cancel.
void applyconfiguredeffect();
void CloseEffectDialog();
// What "Explore" hands the explorer's command (0 outside that call): the
// dialog's image and effect. The main loop finds no active image while the
// modal dialog is the active window.
extern int32_t exploreimage, exploreeffect;
// "Explore": closes the dialog and opens the effect explorer on the
// dialog's image at the dialog's category. The button is there only while
// the explorer can open (not open already).
void ExploreEffect();

}  // namespace tobra
