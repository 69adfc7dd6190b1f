/*
 * Keeps the point a dialog preview is centred on: StartPreviewPan takes the centre and its limits
 * from a layer, and PreviewPanDrag then runs its own message loop, moving the centre and redrawing
 * the window until the button is up or a quit is requested.
 */
#include "tools/previewpan.h"

#include "image/image.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "toolkit/desktop.h"

namespace tobra {

tpreviewpan previewpan;

namespace {

void DrawPreviewWindow() {
  const int32_t w = previewpan.window;
  if (w >= 1 && w <= maxwindows && windows[w].inuse) DrawWindow(w);
}

}  // namespace

void StartPreviewPan(int32_t image, int32_t layer, int32_t window) {
  if (image < 1 || image > maximages || !images[image].inuse) return;
  const timage& img = images[image];
  if (layer < 1 || layer > img.layercount) return;
  const tlayer& l = img.layers[layer - 1];
  // The limits are inclusive: a layer at x 10 that is 5 wide gives 10 to 14, with the centre at
  // 12.
  previewpan.minx = l.x, previewpan.maxx = l.x + l.width - 1;
  previewpan.miny = l.y, previewpan.maxy = l.y + l.height - 1;
  previewpan.centrex = l.x + l.width / 2, previewpan.centrey = l.y + l.height / 2;
  previewpan.window = window;
}

void PreviewPanDrag(int32_t, int32_t) {
  int32_t lastx, lasty;
  GetMousePos(lastx, lasty);
  tpreviewpan& p = previewpan;
  while (MouseButton(1) && !quitrequested) {
    processmessages();
    int32_t x, y;
    GetMousePos(x, y);
    if (x == lastx && y == lasty) continue;
    // A pointer going from 50 to 60 takes the centre from 100 to 90, so the picture follows the
    // hand.
    p.centrex += lastx - x, p.centrey += lasty - y;
    if (p.centrex < p.minx) p.centrex = p.minx;
    if (p.centrey < p.miny) p.centrey = p.miny;
    if (p.centrex > p.maxx) p.centrex = p.maxx;
    if (p.centrey > p.maxy) p.centrey = p.maxy;
    DrawPreviewWindow();
    lastx = x, lasty = y;
  }
  DrawPreviewWindow();
}

}  // namespace tobra
