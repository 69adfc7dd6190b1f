/*
 * Supplies the line, rectangle, ellipse and rubber-band calls as empty bodies: each accepts its
 * arguments and returns with nothing drawn, saved or erased. DrawWorkspaceThumbnail, for one, gets
 * no outline from DrawRect here.
 */
#include "platform/caspeno_primitives.h"

namespace tobra {

// Starts null, so it must be assigned before anything calls through it.
tellipseplot ellipseplot = nullptr;

void DrawRectUnclipped(int32_t, int32_t, int32_t, int32_t, uint32_t) {}
void DrawRect(int32_t, int32_t, int32_t, int32_t, uint32_t) {}
void DrawLine(int32_t, int32_t, int32_t, int32_t, uint32_t) {}
void DrawDottedLine(int32_t, int32_t, int32_t, int32_t, uint32_t) {}
void DrawDashedLine(int32_t, int32_t, int32_t, int32_t) {}
void DrawDashedHLine(int32_t, int32_t, int32_t) {}
void DrawDashedVLine(int32_t, int32_t, int32_t) {}
void DrawInvertedLine(int32_t, int32_t, int32_t, int32_t, int32_t) {}
void DrawEllipse(int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t) {}
void SaveRubberLine(int32_t, int32_t, int32_t, int32_t) {}
void EraseRubberLine() {}
void DrawRubberRect(int32_t, int32_t, int32_t, int32_t) {}
void EraseRubberRect() {}
void SaveRubberBox(int32_t, int32_t, int32_t, int32_t) {}
void EraseRubberBox() {}
void DiscardRubberBands() {}

}  // namespace tobra
