#include "effects/anim.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effects/plasma.h"
#include "helpers/pixel_layouts.h"

namespace tobra {

namespace {

bool Begin(tplgsdk& sdk, int32_t n, teffectrun& run) {
  return BeginEffectRun(sdk, n, run) && run.layout == layoutrgb8 && sdk.getrow && sdk.putrow &&
         sdk.blendpixel;
}

// The image the list is built for, nil before one is known.
const tplgimage* ListImage(tplgsdk& sdk, int32_t n) {
  const tplginfo* r = sdk.instance[n];
  return r ? PluginImage(&sdk, r->image) : nullptr;
}

void* Menu(tplgsdk& sdk, const std::vector<const char*>& entries) {
  return EffectMenu(sdk, entries.data(), int32_t(entries.size()));
}

int32_t MenuEntry(const teffectrun& run, int32_t index, int32_t count) {
  const int32_t v = EffectValue(run, index, 1, INT32_MIN, INT32_MAX);
  return v >= 1 && v <= count ? v : 1;
}
int32_t RadioChoice(const teffectrun& run, int32_t index, int32_t count) {
  const int32_t v = EffectValue(run, index, 1, INT32_MIN, INT32_MAX, 2);
  return v >= 1 && v <= count ? v : 1;
}

inline int32_t Wrap(int64_t v, int32_t n) { return int32_t(((v % n) + n) % n); }

// ---- Panning -----------------------------------------------------------------

void PanningOptions(tplgsdk& sdk, int32_t n) {
  const tplgimage* img = ListImage(sdk, n);
  const int32_t W = img ? std::max(img->width, 1) : 1, H = img ? std::max(img->height, 1) : 1;
  void* menu = Menu(sdk, {"left to right", "right to left"});
  InsertMeter(&sdk, n, "Movement X:", W / 2, 0, W - 1);
  InsertMeter(&sdk, n, "Movement Y:", H / 2, 0, H - 1);
  InsertMenu(&sdk, n, "Direction:", 1, menu);
}

// A cyclic shift: what leaves one edge comes back at the opposite one.
void ApplyPanning(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run) || !sdk.readblock || !sdk.writeblock) return;
  const int32_t scale = std::max(run.info->scale, int32_t(1));
  int32_t mx = EffectValue(run, 0, run.img->width / 2, 0, run.img->width - 1) / scale;
  int32_t my = EffectValue(run, 1, run.img->height / 2, 0, run.img->height - 1) / scale;
  if (MenuEntry(run, 2, 2) == 1) mx = -mx, my = -my;
  const int32_t W = run.Width(), H = run.Height();
  const int64_t rowbytes = int64_t(W) * 4;
  teffectblock copy(&sdk, rowbytes * H, int32_t(rowbytes));
  teffectbuffer line(&sdk, rowbytes * 2);
  if (!copy.handle || !line.p) return;
  uint8_t* p = line.As<uint8_t>();
  uint8_t* source = p + rowbytes;
  for (int32_t j = 0; j < H; ++j) {
    sdk.getrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, p);
    sdk.writeblock(p, rowbytes, copy.handle, int64_t(j) * rowbytes);
  }
  for (int32_t j = 0; j < H; ++j) {
    if (!EffectStep(run, j, H - 1)) return;
    sdk.readblock(copy.handle, int64_t(Wrap(int64_t(j) + my, H)) * rowbytes, source, rowbytes);
    for (int32_t i = 0; i < W; ++i)
      std::memcpy(p + int64_t(i) * 4, source + int64_t(Wrap(int64_t(i) + mx, W)) * 4, 4);
    sdk.putrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, p);
  }
}

// ---- Component cycle --------------------------------------------------------------

void CycleOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Red:", 0, 0, 255);
  InsertMeter(&sdk, n, "Green:", 0, 0, 255);
  InsertMeter(&sdk, n, "Blue:", 0, 0, 255);
  InsertSeparator(&sdk, n);
  InsertRadio(&sdk, n, "From left to right", 1, 1, 1);
  InsertRadio(&sdk, n, "From right to left", 2, 1, 1);
}

void ApplyComponentCycle(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const int32_t sign = RadioChoice(run, 4, 2) == 2 ? -1 : 1;
  const int32_t d[3] = {sign * EffectValue(run, 0, 0, 0, 255),
                        sign * EffectValue(run, 1, 0, 0, 255),
                        sign * EffectValue(run, 2, 0, 0, 255)};
  teffectbuffer line(&sdk, int64_t(run.Width()) * 4);
  if (!line.p) return;
  uint8_t* p = line.As<uint8_t>();
  for (int32_t y = run.y1; y <= run.y2; ++y) {
    if (!EffectStep(run, y - run.y1, run.y2 - run.y1)) return;
    sdk.getrow(run.image, run.layer, run.x1, y, run.x2, p);
    for (int32_t i = 0; i < run.Width(); ++i)
      for (int32_t c = 0; c < 3; ++c) p[i * 4 + c] = uint8_t((p[i * 4 + c] + d[c]) & 255);
    sdk.putrow(run.image, run.layer, run.x1, y, run.x2, p);
  }
}

// ---- Transition ------------------------------------------------------------------

void TransitionOptions(tplgsdk& sdk, int32_t n) {
  const tplgimage* img = ListImage(sdk, n);
  std::vector<std::string> names;
  if (img && img->layers)
    for (int32_t i = 0; i < img->layercount; ++i)
      names.emplace_back(img->layers[i].name,
                         strnlen(img->layers[i].name, sizeof img->layers[i].name));
  std::vector<const char*> entries;
  for (const std::string& s : names) entries.push_back(s.c_str());
  void* first = Menu(sdk, entries);
  void* second = Menu(sdk, entries);
  InsertMeter(&sdk, n, "Opacity:", 50, 0, 100);
  InsertMenu(&sdk, n, "Source 1:", 1, first);
  InsertMenu(&sdk, n, "Source 2:", 1, second);
}

// Source 2's colours over Source 1 by the opacity, collected whole and
// written at the end: Esc writes nothing. Sources from a list made on
// another image are limited to this one's layers.
void ApplyTransition(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run) || !sdk.readblock || !sdk.writeblock) return;
  const int32_t L = std::max(run.img->layercount, int32_t(1));
  const int32_t a = PercentToByte(EffectValue(run, 0, 50, 0, 100));
  const int32_t s1 = EffectValue(run, 1, 1, 1, L), s2 = EffectValue(run, 2, 1, 1, L);
  const int32_t W = run.Width(), H = run.Height();
  const int64_t rowbytes = int64_t(W) * 4;
  // Each row blends only its own two source rows: the rows are shared among
  // the threads, into the block first so that a cancel writes nothing.
  const int32_t threads = LineThreads(H, effectrowchunk);
  teffectblock result(&sdk, rowbytes * H, int32_t(rowbytes));
  teffectbuffer lines(&sdk, rowbytes * 2 * threads);
  if (!result.handle || !lines.p) return;
  auto line = [&](int32_t t) { return lines.As<uint8_t>() + rowbytes * 2 * t; };
  auto blend = [&](int32_t thread, int32_t first, int32_t last) {
    uint8_t* p = line(thread);
    uint8_t* q = p + rowbytes;
    for (int32_t j = first; j < last; ++j) {
      sdk.getrow(run.image, s1, run.x1, run.y1 + j, run.x2, p);
      sdk.getrow(run.image, s2, run.x1, run.y1 + j, run.x2, q);
      for (int32_t i = 0; i < W; ++i) {
        uint8_t* o = p + int64_t(i) * 4;
        const uint8_t* c = q + int64_t(i) * 4;
        int32_t r, g, b, t;
        sdk.blendpixel(o[0], o[1], o[2], o[3], c[0], c[1], c[2], 255 - a, &r, &g, &b, &t);
        o[0] = uint8_t(r), o[1] = uint8_t(g), o[2] = uint8_t(b), o[3] = uint8_t(t);
      }
      sdk.writeblock(p, rowbytes, result.handle, int64_t(j) * rowbytes);
    }
  };
  if (!ShareLines(run, H, effectrowchunk, threads, 0, H, blend)) return;
  PutBlockRows(run, result, rowbytes, threads, line);
}

// ---- Lattice -----------------------------------------------------------------------

void LatticeOptions(tplgsdk& sdk, int32_t n) {
  void* direction = Menu(sdk, {"horizontal", "vertical"});
  void* undefined = Menu(sdk, {"leave original", "repeat edge", "custom color"});
  InsertMeter(&sdk, n, "Amount:", 5, 1, 512);
  InsertMeter(&sdk, n, "Width:", 1, 1, 64);
  InsertMeter(&sdk, n, "Offset:", 0, 0, 63);
  InsertMenu(&sdk, n, "Direction:", 1, direction);
  InsertMenu(&sdk, n, "Undefined:", 2, undefined);
  InsertColorSelector(&sdk, n, "Color:", 255, 255, 255);
}

// A line of count pixels moved towards its start (phase 1) or its end by
// amount, the uncovered pixels filled by the rule.
void ShiftLine(uint8_t* line, int32_t count, int32_t amount, int32_t phase, int32_t rule,
               const uint8_t colour[3]) {
  if (amount <= 0 || amount >= count) return;
  const int32_t moved = count - amount;
  if (phase == 1) {
    std::memmove(line, line + int64_t(amount) * 4, size_t(moved) * 4);
    for (int32_t i = moved; i < count; ++i) {
      uint8_t* p = line + int64_t(i) * 4;
      if (rule == 2) std::memcpy(p, line + int64_t(moved - 1) * 4, 4);
      else if (rule == 3) std::memcpy(p, colour, 3);
    }
  } else {
    std::memmove(line + int64_t(amount) * 4, line, size_t(moved) * 4);
    for (int32_t i = 0; i < amount; ++i) {
      uint8_t* p = line + int64_t(i) * 4;
      if (rule == 2) std::memcpy(p, line + int64_t(amount) * 4, 4);
      else if (rule == 3) std::memcpy(p, colour, 3);
    }
  }
}

// Bands of Width rows (horizontal) or columns (vertical) moved alternately
// one way and the other.
void ApplyLattice(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const int32_t width = EffectValue(run, 1, 1, 1, 64), offset = EffectValue(run, 2, 0, 0, 63);
  const bool vertical = MenuEntry(run, 3, 2) == 2;
  int32_t rule = EffectValue(run, 4, 2, INT32_MIN, INT32_MAX);
  if (rule < 1 || rule > 3) rule = 2;
  const uint8_t colour[3] = {uint8_t(EffectValue(run, 5, 255, 0, 255, 0)),
                             uint8_t(EffectValue(run, 5, 255, 0, 255, 1)),
                             uint8_t(EffectValue(run, 5, 255, 0, 255, 2))};
  const int32_t W = run.Width(), H = run.Height();
  const int32_t amount = std::min(EffectValue(run, 0, 5, 1, 512), (vertical ? H : W) - 1);
  int32_t counter = offset > width ? offset - width : offset, phase = 1;
  auto next = [&] {
    if (++counter >= width) counter = 0, phase = 3 - phase;
  };
  if (!vertical) {
    teffectbuffer line(&sdk, int64_t(W) * 4);
    if (!line.p) return;
    uint8_t* p = line.As<uint8_t>();
    for (int32_t y = run.y1; y <= run.y2; ++y) {
      if (!EffectStep(run, y - run.y1, H - 1)) return;
      sdk.getrow(run.image, run.layer, run.x1, y, run.x2, p);
      ShiftLine(p, W, amount, phase, rule, colour);
      next();
      sdk.putrow(run.image, run.layer, run.x1, y, run.x2, p);
    }
    return;
  }
  // Columns through a copy of the rectangle, read and written a column at
  // a time, then the rows back to the layer.
  const int64_t rowbytes = int64_t(W) * 4;
  teffectblock copy(&sdk, rowbytes * H, int32_t(rowbytes));
  teffectbuffer line(&sdk, int64_t(std::max(W, H)) * 4);
  if (!copy.handle || !line.p || !sdk.colread4 || !sdk.colwrite4) return;
  uint8_t* p = line.As<uint8_t>();
  for (int32_t j = 0; j < H; ++j) {
    sdk.getrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, p);
    sdk.writeblock(p, rowbytes, copy.handle, int64_t(j) * rowbytes);
  }
  for (int32_t i = 0; i < W; ++i) {
    if (!EffectStep(run, i, W + H - 1)) return;
    sdk.colread4(copy.handle, int64_t(i) * 4, p, H);
    ShiftLine(p, H, amount, phase, rule, colour);
    next();
    sdk.colwrite4(p, H, copy.handle, int64_t(i) * 4);
  }
  for (int32_t j = 0; j < H; ++j) {
    if (!EffectStep(run, W + j, W + H - 1)) return;
    sdk.readblock(copy.handle, int64_t(j) * rowbytes, p, rowbytes);
    sdk.putrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, p);
  }
}

// ---- Frame effects -----------------------------------------------------------------

// Whether layer f holds pixels a frame effect may write; others are left.
bool PixelFrame(const teffectrun& run, int32_t f) {
  return f >= 1 && f <= run.img->layercount && run.img->layers[f - 1].kind == layerraster;
}

void MotionBlurOptions(tplgsdk& sdk, int32_t n) { InsertMeter(&sdk, n, "Amount:", 1, 1, 50); }

// Each frame from the second averaged, byte by byte, with the Amount - 1
// frames before it, in increasing order: those taking part are blurred
// already.
void ApplyAnimationMotionBlur(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const int32_t amount = EffectValue(run, 0, 1, 1, 50), L = run.img->layercount;
  const int32_t W = run.Width();
  const int64_t rowbytes = int64_t(W) * 4;
  teffectbuffer line(&sdk, rowbytes), sums(&sdk, rowbytes * 4);
  if (!line.p || !sums.p) return;
  uint8_t* p = line.As<uint8_t>();
  int32_t* sum = sums.As<int32_t>();
  for (int32_t f = 2; f <= L; ++f) {
    if (!EffectStep(run, f, L)) return;
    if (!PixelFrame(run, f)) continue;
    const int32_t first = std::max(1, f - amount + 1), count = f - first + 1;
    for (int32_t y = run.y1; y <= run.y2; ++y) {
      std::fill(sum, sum + W * 4, 0);
      for (int32_t k = first; k <= f; ++k) {
        sdk.getrow(run.image, k, run.x1, y, run.x2, p);
        for (int64_t i = 0; i < rowbytes; ++i) sum[i] += p[i];
      }
      for (int64_t i = 0; i < rowbytes; ++i) p[i] = uint8_t(sum[i] / count);
      sdk.putrow(run.image, f, run.x1, y, run.x2, p);
    }
  }
}

// The most frequent 15-bit colour of each pixel over all frames (the
// lowest key on a tie), opaque, into a new layer on top.
void ApplyReconstructBackground(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run) || !sdk.newlayer || !sdk.getpixel) return;
  const int32_t L = run.img->layercount, W = run.Width();
  const int64_t rowbytes = int64_t(W) * 4;
  // Had before the layer is added: a refusal changes nothing.
  teffectbuffer rows(&sdk, rowbytes * (L + 1)), counters(&sdk, 32768 * 2);
  if (!rows.p || !counters.p) return;
  const int32_t target = sdk.newlayer(run.image);
  if (target < 1) return;
  uint16_t* count = counters.As<uint16_t>();
  uint8_t* out = rows.As<uint8_t>() + rowbytes * L;
  for (int32_t y = run.y1; y <= run.y2; ++y) {
    if (!EffectStep(run, y - run.y1, run.y2 - run.y1)) return;
    for (int32_t k = 1; k <= L; ++k) {
      uint8_t* row = rows.As<uint8_t>() + rowbytes * (k - 1);
      sdk.getrow(run.image, k, run.x1, y, run.x2, row);
      // Off a smaller layer the pixel reader says what lies there.
      const tplglayer& lay = run.img->layers[k - 1];
      if (y < lay.y || y >= lay.y + lay.height || run.x1 < lay.x || run.x2 >= lay.x + lay.width)
        for (int32_t i = 0; i < W; ++i) {
          const int32_t x = run.x1 + i;
          if (y >= lay.y && y < lay.y + lay.height && x >= lay.x && x < lay.x + lay.width) continue;
          uint8_t c[16] = {};
          sdk.getpixel(run.image, k, x, y, c);
          std::memcpy(row + int64_t(i) * 4, c, 4);
        }
    }
    for (int32_t i = 0; i < W; ++i) {
      int32_t best = 0, most = -1;
      for (int32_t k = 0; k < L; ++k) {
        const uint8_t* q = rows.As<uint8_t>() + rowbytes * k + int64_t(i) * 4;
        const int32_t key = (q[0] >> 3) + ((q[1] >> 3) << 5) + ((q[2] >> 3) << 10);
        if (count[key] < 65535) ++count[key];
        if (count[key] > most || (count[key] == most && key < best)) most = count[key], best = key;
      }
      // Only the counters this pixel used are cleared again.
      for (int32_t k = 0; k < L; ++k) {
        const uint8_t* q = rows.As<uint8_t>() + rowbytes * k + int64_t(i) * 4;
        count[(q[0] >> 3) + ((q[1] >> 3) << 5) + ((q[2] >> 3) << 10)] = 0;
      }
      uint8_t* o = out + int64_t(i) * 4;
      o[0] = uint8_t((best & 31) << 3), o[1] = uint8_t(((best >> 5) & 31) << 3);
      o[2] = uint8_t(((best >> 10) & 31) << 3), o[3] = 0;
    }
    sdk.putrow(run.image, target, run.x1, y, run.x2, out);
  }
}

void WaterDropsOptions(tplgsdk& sdk, int32_t n) {
  const tplgimage* img = ListImage(sdk, n);
  const int32_t L = img ? std::max(img->layercount, int32_t(1)) : 1;
  InsertMeter(&sdk, n, "Start frame:", 1, 1, L);
  InsertMeter(&sdk, n, "End frame:", L, 1, L);
  InsertMeter(&sdk, n, "Drops:", 1, 1, 500);
  InsertMeter(&sdk, n, "Falloff:", 20, 1, 100);
}

// A ripple simulation on two height buffers, rendered into each frame of
// the range as a displacement of its own pixels.
void ApplyAnimatedWaterDrops(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run) || !sdk.getpixel) return;
  // A range from a preset or repeat made on a longer animation is limited
  // to this one's frames.
  const int32_t L = std::max(run.img->layercount, int32_t(1));
  const int32_t start = EffectValue(run, 0, 1, 1, L), end = EffectValue(run, 1, L, 1, L);
  const int32_t drops = EffectValue(run, 2, 1, 1, 500);
  const float damping = float(EffectValue(run, 3, 20, 1, 100)) / 100.0f;
  if (start > end) return;
  const int32_t W = run.Width(), H = run.Height();
  const int64_t cells = int64_t(W) * H;
  // Had before the first write: a refusal leaves every frame as it was.
  teffectbuffer heights(&sdk, cells * 8), line(&sdk, int64_t(W) * 4);
  if (!heights.p || !line.p) return;
  // The frame as the pixel reader gives it, each row read again once it is
  // written (as the writer left it): a displaced sample reads the rows
  // above as written and the rest as they were, without a call a pixel.
  // Without the memory the samples go through the pixel reader.
  teffectbuffer frame(&sdk, cells * 4);
  int32_t* A = heights.As<int32_t>();
  int32_t* B = A + cells;
  uint8_t* p = line.As<uint8_t>();
  // A neighbour outside the rectangle is the cell itself.
  auto at = [&](const int32_t* h, int32_t i, int32_t j, int32_t di, int32_t dj) {
    const int32_t a = i + di, b = j + dj;
    if (a < 0 || a >= W || b < 0 || b >= H) return h[int64_t(j) * W + i];
    return h[int64_t(b) * W + a];
  };
  const int32_t total = (end - start + 1) * H;
  int32_t count = 0;
  for (int32_t f = start; f <= end; ++f) {
    for (int32_t k = 0; k < drops; ++k) {
      // The generator advanced as a draw; the cell's product in 64 bits, so
      // a drop reaches every cell of a large rectangle (the same cell
      // wherever 32 bits held it).
      PluginRandom(&sdk, 0);
      A[(uint64_t(cells) * (sdk.seed >> 16)) >> 16] = 500;
    }
    const bool even = (f - start) % 2 == 0;
    const int32_t* cur = even ? A : B;
    int32_t* old = even ? B : A;
    for (int32_t j = 0; j < H; ++j)
      for (int32_t i = 0; i < W; ++i) {
        const int64_t c = int64_t(j) * W + i;
        const int32_t sum = cur[c] + at(cur, i, j, -1, 0) + at(cur, i, j, 1, 0) +
                            at(cur, i, j, 0, -1) + at(cur, i, j, 0, 1);
        const int32_t v = int32_t(std::nearbyint(sum / 2.5 - old[c]));
        old[c] = int32_t(std::nearbyint(v - double(v) * double(damping)));
      }
    const int32_t* h = old;
    const bool drawn = PixelFrame(run, f);
    teffectrun fr = run;
    fr.layer = f;
    uint8_t* rows = drawn && frame.p && PlainPixels(fr) ? frame.As<uint8_t>() : nullptr;
    const int64_t rowbytes = int64_t(W) * 4;
    for (int32_t j = 0; rows && j < H; ++j)
      PixelRow(fr, run.x1, run.y1 + j, run.x2, rows + j * rowbytes);
    for (int32_t j = 0; j < H; ++j) {
      if (!EffectStep(run, count++, total)) return;
      if (!drawn) continue;
      const int32_t y = run.y1 + j;
      sdk.getrow(run.image, f, run.x1, y, run.x2, p);
      for (int32_t i = 0; i < W; ++i) {
        const int32_t dx = at(h, i, j, -1, 0) - at(h, i, j, 1, 0);
        const int32_t dy = at(h, i, j, 0, -1) - at(h, i, j, 0, 1);
        const int32_t sx = std::clamp(run.x1 + i + dx, run.x1, run.x2);
        const int32_t sy = std::clamp(y + dy, run.y1, run.y2);
        uint8_t c[16] = {};
        if (rows) std::memcpy(c, rows + (sy - run.y1) * rowbytes + (sx - run.x1) * 4, 4);
        else sdk.getpixel(run.image, f, sx, sy, c);
        const int32_t shade = (dx + dy) / 2;
        uint8_t* o = p + int64_t(i) * 4;
        for (int32_t k = 0; k < 3; ++k) o[k] = uint8_t(std::clamp(c[k] + shade, 0, 255));
      }
      sdk.putrow(run.image, f, run.x1, y, run.x2, p);
      if (rows) PixelRow(fr, run.x1, y, run.x2, rows + j * rowbytes);
    }
  }
}

// ---- Stream ------------------------------------------------------------------------

void StreamOptions(tplgsdk& sdk, int32_t n) {
  const tplgimage* img = ListImage(sdk, n);
  const int32_t W = img ? std::max(img->width, 1) : 1, H = img ? std::max(img->height, 1) : 1;
  void* vertical = Menu(sdk, {"top", "bottom"});
  void* horizontal = Menu(sdk, {"left", "right"});
  InsertRadio(&sdk, n, "Vertical stream", 1, 1, 1);
  InsertMenu(&sdk, n, "Start:", 1, vertical);
  InsertMeter(&sdk, n, "Position:", H / 2, 0, H - 1);
  InsertSeparator(&sdk, n);
  InsertRadio(&sdk, n, "Horizontal stream", 2, 1, 1);
  InsertMenu(&sdk, n, "Start:", 1, horizontal);
  InsertMeter(&sdk, n, "Position:", W / 2, 0, W - 1);
}

// The line of pixels at Position stretched to the edge Start names: a row
// up or down (vertical), a column left or right (horizontal).
void ApplyStream(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run) || !sdk.getpixel) return;
  const bool horizontal = RadioChoice(run, 0, 2) == 2;
  const int32_t start = MenuEntry(run, horizontal ? 5 : 1, 2);
  const int32_t W = run.img->width, H = run.img->height;
  const int32_t position =
      horizontal ? EffectValue(run, 6, W / 2, 0, W - 1) : EffectValue(run, 2, H / 2, 0, H - 1);
  if (!horizontal && PlainPixels(run)) {
    // Each column's line is its pixel of row Position, which no fill
    // reaches: the row read once, then each row of the stretch written from
    // it, rather than a one-pixel fill a row of each column.
    std::vector<uint8_t> line(size_t(run.Width()) * 4), row(line.size());
    PixelRow(run, run.x1, position, run.x2, line.data());
    const int32_t y1 = start == 1 ? run.y1 : std::max(run.y1, position + 1);
    const int32_t y2 = start == 1 ? std::min(run.y2, position - 1) : run.y2;
    for (int32_t y = y1; y <= y2; ++y) {
      if (!EffectStep(run, y - y1, y2 - y1)) return;
      row = line;  // the row writer mixes its buffer in place
      sdk.putrow(run.image, run.layer, run.x1, y, run.x2, row.data());
    }
    return;
  }
  const int32_t first = horizontal ? run.y1 : run.x1, last = horizontal ? run.y2 : run.x2;
  for (int32_t k = first; k <= last; ++k) {
    if (!EffectStep(run, k - first, last - first)) return;
    uint8_t c[16] = {};
    int32_t value;
    if (horizontal) {
      sdk.getpixel(run.image, run.layer, position, k, c);
      std::memcpy(&value, c, 4);
      if (start == 1) PluginFillRect(&sdk, n, run.image, run.layer, -1, k, position - 1, k, value);
      else PluginFillRect(&sdk, n, run.image, run.layer, position + 1, k, W + 1, k, value);
    } else {
      sdk.getpixel(run.image, run.layer, k, position, c);
      std::memcpy(&value, c, 4);
      if (start == 1) PluginFillRect(&sdk, n, run.image, run.layer, k, -1, k, position - 1, value);
      else PluginFillRect(&sdk, n, run.image, run.layer, k, position + 1, k, H + 1, value);
    }
  }
}

}  // namespace

// Only the effects whose routines exist, numbered in this order.
const teffectrow animrows[] = {
    {"Panning", effecthasoptions | effectpreviewcorner, PanningOptions, ApplyPanning},
    {"Component cycle", effecthasoptions, CycleOptions, ApplyComponentCycle},
    {"Transition", effecthasoptions, TransitionOptions, ApplyTransition},
    {"Lattice", effecthasoptions, LatticeOptions, ApplyLattice},
    {"Animation motion blur", effecthasoptions | effectanimation, MotionBlurOptions,
     ApplyAnimationMotionBlur},
    {"Reconstruct background", effectanimation, nullptr, ApplyReconstructBackground},
    {"Animated water drops", effecthasoptions | effectanimation, WaterDropsOptions,
     ApplyAnimatedWaterDrops},
    {"Stream", effecthasoptions, StreamOptions, ApplyStream},
};
const int32_t animrowcount = int32_t(sizeof animrows / sizeof animrows[0]);

}  // namespace tobra
