/*
 * Starts the building of the shared tables and draws the default curve, a Bezier curve cut into
 * short straight segments that are plotted into a 256-entry array, x as the index and y as the
 * value.
 */
#include "system/lookup_tables.h"

#include <cstdlib>

#include "helpers/colorops.h"
#include "platform/core/os_log.h"

namespace tobra {

uint8_t defaultcurve[256];

namespace {

// One Bresenham segment, both ends included.
void CurveSegment(int32_t x, int32_t y, int32_t x2, int32_t y2, uint8_t* table) {
  const int32_t dx = std::abs(x2 - x), dy = -std::abs(y2 - y);
  const int32_t sx = x < x2 ? 1 : -1, sy = y < y2 ? 1 : -1;
  int32_t error = dx + dy;
  while (true) {
    // Only the written entry is clamped; the walk keeps the true coordinates, so it still meets
    // its end point when that lies outside 0..255.
    const int32_t cx = x < 0 ? 0 : (x > 255 ? 255 : x);
    const int32_t cy = y < 0 ? 0 : (y > 255 ? 255 : y);
    table[cx] = static_cast<uint8_t>(cy);
    if (x == x2 && y == y2) break;
    const int32_t e2 = 2 * error;
    if (e2 >= dy) {
      error += dy;
      x += sx;
    }
    // Both tests use the same e2, so one pass can step x and y together for a diagonal move.
    if (e2 <= dx) {
      error += dx;
      y += sy;
    }
  }
}

}  // namespace

void BuildCurveTable(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     int32_t x3, int32_t y3, uint8_t* table) {
  const auto point = [&](float t, int32_t& x, int32_t& y) {
    const float u = 1.0f - t;
    const float w0 = u * u * u, w1 = 3.0f * t * u * u, w2 = 3.0f * t * t * u, w3 = t * t * t;
    x = RoundFloat(static_cast<float>(x0) * w0 + static_cast<float>(x1) * w1 +
                   static_cast<float>(x2) * w2 + static_cast<float>(x3) * w3);
    y = RoundFloat(static_cast<float>(y0) * w0 + static_cast<float>(y1) * w1 +
                   static_cast<float>(y2) * w2 + static_cast<float>(y3) * w3);
  };
  float t = 0.0f;
  int32_t px = 0, py = 0;
  point(t, px, py);
  // t stays in single precision: after 100 steps it is just below 1, so the
  // loop runs once more (101 segments), as the stored curves expect.
  while (t <= 1.0f) {
    t += 0.01f;
    int32_t nx = 0, ny = 0;
    point(t, nx, ny);
    CurveSegment(px, py, nx, ny, table);
    // Each segment starts where the last one ended, so no x between them is skipped.
    px = nx;
    py = ny;
  }
}

void PrecalcTables() {
  debuglog("PrecalcTables...");
  PrecalcMulTables();
  InitBlendModeTables();
  InitOverTables();
  debuglog("BuildColorCurves...");
  // Halfway along, x is 127.5 and y about 223, so the curve lifts the middle values strongly.
  BuildCurveTable(0, 0, 0, 255, 255, 255, 255, 255, defaultcurve);
}

}  // namespace tobra
