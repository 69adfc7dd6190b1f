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

// 425 wide; 280 high, 20 more for each item past the tenth and with the
// flag for a taller dialog.
int32_t EffectDialogHeight(int32_t paramcount, int32_t flags);
// Opens the dialog for an effect whose record holds its list.
void OpenEffectDialog(int32_t effect);
// OK and Cancel.
void applyconfiguredeffect();
void CloseEffectDialog();

}  // namespace tobra
