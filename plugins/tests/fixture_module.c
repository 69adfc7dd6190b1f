/* A module library in plain C, built from the SDK header alone: a format
 * that reads "FIX <width> <height> <r> <g> <b>" text files into one layer,
 * a format that asks the host for sizes it must refuse, an effect that
 * inverts its work rectangle in a worker routine, a descriptor of an
 * unknown kind, and a mark written when the library is loaded. */
#define TOBRA_SDK_IMPLEMENTATION
#include "tobra_sdk.h"

#include <stdio.h>
#include <stdlib.h>

static tplgsdk sdk;
static tplgdata descriptors[4];
static int32_t effectdone;

#ifdef FIXTURE_OTHER_LAYOUT
/* Built as if the host record were 8 bytes longer: the host must refuse
 * the library without calling anything of it. */
TOBRA_EXPORT const tplgabi t32abi = {TOBRA_API_VERSION,           (uint32_t)sizeof(tplginfo) + 8,
                                     (uint32_t)sizeof(tplgdata),  (uint32_t)sizeof(tparameter),
                                     (uint32_t)sizeof(tplgimage), (uint32_t)sizeof(tplglayer)};
#else
TOBRA_EXPORT const tplgabi t32abi = TOBRA_ABI_INIT;
#endif

/* Loading runs this: it appends a line to the file TOBRA_FIXTURE_MARK
 * names, so a test sees whether the host loaded the library at all. */
__attribute__((constructor)) static void MarkLoaded(void) {
  const char* mark = getenv("TOBRA_FIXTURE_MARK");
  FILE* f;
  if (!mark || !*mark) return;
  f = fopen(mark, "a");
  if (!f) return;
  fputs("loaded\n", f);
  fclose(f);
}

static void ReadFixture(int32_t n) {
  tplginfo* r = sdk.instance[n];
  char folder[256], name[256], path[600];
  int w = 0, h = 0, red = 0, green = 0, blue = 0, y, x;
  FILE* f;
  tplgimage* img;
  uint8_t* row = NULL;
  PluginGetStr(&r->folder, folder);
  PluginGetStr(&r->filename, name);
  snprintf(path, sizeof path, "%s/%s", folder, name);
  f = fopen(path, "r");
  if (!f) {
    PluginSetError(&sdk, n, "Fixture: cannot open the file.");
    return;
  }
  if (fscanf(f, "FIX %d %d %d %d %d", &w, &h, &red, &green, &blue) != 5) {
    fclose(f);
    PluginSetError(&sdk, n, "Fixture: not a fixture file.");
    return;
  }
  fclose(f);
  img = PluginImage(&sdk, r->image);
  img->width = w;
  img->height = h;
  if (!sdk.newlayer(r->image)) {
    PluginSetError(&sdk, n, "Fixture: no layer.");
    return;
  }
  sdk.getmem((void**)&row, (int64_t)w * 4);
  if (!row) {
    PluginSetError(&sdk, n, "Fixture: no memory.");
    return;
  }
  for (y = 0; y < h; ++y) {
    PluginProgress(&sdk, n, y, h - 1);
    for (x = 0; x < w; ++x) {
      row[x * 4] = (uint8_t)red;
      row[x * 4 + 1] = (uint8_t)green;
      row[x * 4 + 2] = (uint8_t)blue;
      row[x * 4 + 3] = 0;
    }
    sdk.putrow(r->image, 1, 0, y, w - 1, row);
  }
  sdk.freemem((void**)&row);
  PluginLog(&sdk, n, "fixture read");
  img->inuse = 1;
}

/* Every request here must come back empty. */
static void AskTooMuch(int32_t n) {
  tplginfo* r = sdk.instance[n];
  tplgimage* img = PluginImage(&sdk, r->image);
  void* block = NULL;
  int32_t handle = 0, wide = 70000, refused = 1;
  img->width = 16001;
  img->height = 10;
  if (sdk.newlayer(r->image)) refused = 0;
  img->width = 10;
  if (sdk.createlayer(r->image, 10, 16001, 0, 0, 0, 0)) refused = 0;
  sdk.getmem(&block, -5);
  if (block) refused = 0;
  /* 50000 x 50000 overflows 32 bits to a negative size. */
  sdk.getmem(&block, (int64_t)(int32_t)((uint32_t)50000 * (uint32_t)50000));
  if (block) refused = 0;
  sdk.getmem(&block, (int64_t)wide * wide * 4);
  if (block) refused = 0;
  if (sdk.allocblock(&handle, (int64_t)wide * wide, wide) || handle) refused = 0;
  if (sdk.allocblock(&handle, -1, 4) || handle) refused = 0;
  if (refused) PluginSetWarning(&sdk, n, "all refused");
  else PluginSetError(&sdk, n, "the host gave memory it should have refused");
}

static void InvertRoutine(int32_t n) {
  tplginfo* r = sdk.instance[n];
  uint8_t* row = NULL;
  int32_t y, i, width = r->x2 - r->x1 + 1;
  sdk.getmem((void**)&row, (int64_t)width * 4);
  if (row) {
    for (y = r->y1; y <= r->y2 && !PluginCancelled(&sdk, n); ++y) {
      sdk.getrow(r->image, r->layer, r->x1, y, r->x2, row);
      for (i = 0; i < width * 4; ++i)
        if (i % 4 != 3) row[i] = (uint8_t)(255 - row[i]);
      sdk.putrow(r->image, r->layer, r->x1, y, r->x2, row);
    }
    sdk.freemem((void**)&row);
  }
  PluginSetChangedArea(&sdk, n, r->x1, r->y1, r->x2, r->y2);
  PluginStoreShared(&effectdone, 1);
}

static void Main(int32_t message, int32_t n) {
  if (!sdkinit(&sdk, n)) return;
  switch (message) {
    case plgopread:
      if (n == 1) ReadFixture(n);
      if (n == 2) AskTooMuch(n);
      break;
    case plgopparams:
      ParamListClear(&sdk, n);
      InsertRadioEx(&sdk, n, "RGB 8-bit", 1, 1, 1, 0);
      InsertRadioEx(&sdk, n, "RGB 8-bit+Alpha", 2, 1, 1, 0);
      insert_matrix_3x3(&sdk, n);
      break;
    case plgmsgstart:
      if (n == 3) {
        PluginStoreShared(&effectdone, 0);
        sdk.startworker(InvertRoutine, n);
      }
      break;
    default: break;
  }
}

static void Step(int32_t* done, int32_t n) {
  if (n == 3) {
    *done = PluginLoadShared(&effectdone);
    return;
  }
  Main(sdk.instance[n]->operation, n);
  *done = 1;
}

TOBRA_EXPORT void t32(int32_t* count, tplgdata** first) {
#ifdef FIXTURE_OTHER_LAYOUT
  abort();
#endif
  PluginDescribe(&sdk, &descriptors[0], plgkindformat, "Fixture Format", "*.fix,fix.txt",
                 fmtread | fmtwrite | fmtoptions | fmtrgb, 1, Main, Step, "");
  PluginDescribe(&sdk, &descriptors[1], plgkindformat, "Fixture Hostile", "*.bad", fmtread, 2, Main,
                 Step, "");
  PluginDescribe(&sdk, &descriptors[2], plgkindeffect, "Fixture Invert", "Tests", 0, 3, Main, Step,
                 "");
  PluginDescribe(&sdk, &descriptors[3], 99, "Fixture Unknown", "", 0, 4, Main, Step, "");
  *count = 4;
  *first = descriptors;
}
