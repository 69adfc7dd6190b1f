/* A BrushFX module library in plain C, built from the SDK header alone:
 * type 1 inverts the colour of every pixel it is handed whose mask value is
 * above zero and counts its initialisations; type 2 refuses to start with
 * an error text of its own; type 3 refuses without one. */
#define TOBRA_SDK_IMPLEMENTATION
#include "tobra_sdk.h"

#include <string.h>

static tplgsdk sdk;
static tplgdata descriptors[3];

TOBRA_EXPORT const tplgabi t32abi = TOBRA_ABI_INIT;
TOBRA_EXPORT int32_t fixturestarts;

/* The pixel record the host hands over with message 4 (41 bytes). */
#pragma pack(push, 1)
typedef struct fxpixel {
  uint8_t pixel[4];
  uint8_t mask;
  int32_t x, y, prevx, prevy, column, row, width, height, steps;
} fxpixel;
#pragma pack(pop)

static void BrushMain(int32_t message, int32_t number, void* data) {
  tplginfo* r = sdk.instance[number];
  if (message == 1) {
    if (!r) return;
    ++fixturestarts;
    r->status = number == 1;
    if (number == 2) PluginSetStr(&r->errortext, "Fixture brush refuses");
    return;
  }
  if (message == 4 && data) {
    fxpixel* p = (fxpixel*)data;
    if (p->mask > 0) {
      p->pixel[0] = (uint8_t)(255 - p->pixel[0]);
      p->pixel[1] = (uint8_t)(255 - p->pixel[1]);
      p->pixel[2] = (uint8_t)(255 - p->pixel[2]);
    }
    /* Only the pixel is read back: the rest is scribbled over. */
    p->x = p->y = -1;
  }
}

TOBRA_EXPORT void t32(int32_t* count, tplgdata** first) {
  /* The descriptor's main takes the pixel record as a third argument. */
  tplgmainproc main = (tplgmainproc)(void (*)(void))BrushMain;
  PluginDescribe(&sdk, &descriptors[0], plgkindbrush, "Fixture Invert", "", 0, 1, main, NULL, "");
  PluginDescribe(&sdk, &descriptors[1], plgkindbrush, "Fixture Refuse", "", 0, 2, main, NULL, "");
  PluginDescribe(&sdk, &descriptors[2], plgkindbrush, "Fixture Silent", "", 0, 3, main, NULL, "");
  *count = 3;
  *first = descriptors;
}
