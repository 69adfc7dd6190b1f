/*
 * Connects the compiled-in effect modules to the plugin registry. A constant table gives each
 * module's registration order, key, menu category, library line and effect rows, and EffectsInit
 * walks it by index, handing the registry the order, the key and the query entry for that index.
 * The effect rows themselves are not passed on here.
 */
#include "effects/effects.h"

#include "effects/anim.h"
#include "effects/art.h"
#include "effects/blur.h"
#include "effects/deform.h"
#include "effects/effectmodule.h"
#include "effects/lght.h"
#include "effects/other.h"
#include "effects/render.h"
#include "effects/rankrelief.h"
#include "effects/texture.h"
#include "effects/video.h"
#include "effects/weather.h"
#include "plugins/registry.h"

namespace tobra {

// An entry's position must match its enum value, because the same k selects the entry and the
// query procedure: index 2 is effectmoduleart, with key "art" and order 23. A module added to the
// enum without an entry here would leave a zeroed last entry with a null key.
const teffectmodulerow effectmodulerows[effectmodulecount] = {
    {21, "anim", "Animation", "Library: anim.dll, Created: 2007/09/03", animrows, animrowcount},
    {22, "blur", "Blur", "Library: blur.dll, Created: 2007/09/03 10:16:59", blurrows, blurrowcount},
    {23, "art", "Artistic", "Library: art.dll, Created: 2007/09/03 10:17:00", artrows, artrowcount},
    {24, "deform", "Deformation", "Library: deform.dll, Created: 2007/09/03 10:17:01", deformrows,
     deformrowcount},
    {25, "lght", "Lighting effects", "Library: lght.dll, Created: 2007/09/03 10:17:02", lghtrows,
     lghtrowcount},
    {26, "other", "Other", "Library: other.dll, Created: 2007/09/03 10:17:02", otherrows,
     otherrowcount},
    {27, "render", "Render", "Library: render.dll, Created: 2007/09/03 10:17:03", renderrows,
     renderrowcount},
    {28, "special", "Special", "Library: special.dll, Created: 2007/09/03 10:17:04", specialrows,
     specialrowcount},
    {29, "texture", "Texturize", "Library: texture.dll, Created: 2007/09/03 10:17:05", texturerows,
     texturerowcount},
    {30, "video", "Video", "Library: video.dll, Created: 2007/09/03 10:17:06", videorows,
     videorowcount},
    {31, "weather", "Weather", "Library: weather.dll, Created: 2007/09/03 10:17:06", weatherrows,
     weatherrowcount},
};

void EffectsInit() {
  for (int32_t k = 0; k < effectmodulecount; ++k)
    AddCompiledModule(effectmodulerows[k].order, effectmodulerows[k].key, EffectQuery(k));
}

}  // namespace tobra
