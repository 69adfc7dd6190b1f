// imageslots: the image table shared with worker threads. The image
// browser's loader opens files into slots of the one table that the GUI
// thread walks every turn (rendering, backups, effects, menus). Slots are
// taken and given back under one lock; a slot a worker took stays its own
// until DestroyImage, so the GUI thread's walks pass it by, and a slot the
// GUI thread took is never handed to a worker, not even while a reader
// fills it before it is in use.
#pragma once
#include <cstdint>

namespace tobra {

// Marks the calling thread as a worker (true) or not: the slots it takes
// from then on are held for it.
void SetImageWorkerThread(bool worker);
// Whether the calling thread is so marked: what belongs to the GUI thread
// (the mouse cursor, the event queue) is left alone there.
bool IsImageWorkerThread();
// Whether slot id holds an image of the GUI thread's: in use and not held
// by a worker. Every walk over the table on the GUI thread asks this in
// place of reading the in-use flag, which a worker may be writing.
bool ImageVisible(int32_t id);
// Whether a worker holds slot id.
bool ImageHeldByWorker(int32_t id);

}  // namespace tobra
