// The "Animation" panel, its frame strip, the onion watcher and the two
// preview players.
#include "panels/animation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "helpers/colorops.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/render.h"
#include "panels/setupdialogs.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_files.h"
#include "platform/core/os_text.h"
#include "platform/core/os_time.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/progress.h"
#include "system/tob_sys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "tools/previews.h"

namespace tobra {

// Runs the animation panel, where each layer of the image is a frame, and plays its previews. The
// strip draws five frames from AnimationStripStart, and a click goes through ShowFrame, which
// changes the image's current layer. A realtime preview steps through the layers with ShowFrame. A
// rendered one first writes the frames to a swap file with WritePreviewSwap and then plays them
// from it with PlaySwap. Both change the current layer while they work, and the rendered one some
// flags too, so they save the old values and restore them before the last ShowFrame.
int32_t AnimationFrameTicks = 2;
int32_t AnimationShowSelection = 1, AnimationHideWindows = 0;
int32_t AnimationPlayer = 2;
int32_t AnimationShow = 1;
int32_t AnimationPage = 1;
// Both are rewritten whenever the strip is drawn. The range is the last first frame that still
// fills the cells, and -1 when there is no animation.
int32_t AnimationStripStart = 1, AnimationStripRange = -1;
void (*previewswapwrittenhook)(const std::string& path) = nullptr;

int32_t PanelImage();

namespace {

// The step leaves two pixels between cells, just enough for the one-pixel frames drawn around two
// neighbours.
constexpr int32_t cellw = 41, cellh = 34, cellstep = 43, cells = 5;

// The last onion settings seen by OnionWatcher. -1 lies outside the ranges of the panel's fields,
// so the first call counts as a change.
int32_t lastonion[4] = {-1, -1, -1, -1};
tmenu* playermenu = nullptr;
tmenu* showmenu = nullptr;
// Sets apart the swap files of one process; the process number in the name sets apart those of
// different processes.
std::atomic<int32_t> swapcounter{0};

twindowmemory& Memory() { return windowmemory[wmAnimationWindow]; }
// The remembered number is checked against the window table, so a stale or zero number counts as
// closed.
bool Open() {
  const int32_t w = Memory().window;
  return w >= 1 && w <= maxwindows && windows[w].inuse;
}

// Gives 0 both when there is no image and when the image is not an animation, so callers need one
// test.
int32_t Animation() {
  const int32_t id = PanelImage();
  return id != 0 && images[id].animation ? id : 0;
}

std::string T(const char* text) { return std::string(TranslateMessage(text)); }

// Makes the frame the current layer, not just the visible one, and returns once rendering has
// finished. A caller that only wants to show frames must put the old layer back.
void ShowFrame(int32_t image, int32_t frame) {
  timage& img = images[image];
  img.currentlayer = frame;
  renderareas[image].shownframe = frame;
  layerpanelrefresh = 1;
  InvalidateImage(image);
  waitwhilerender(image);
}

// Escape, or the left or right button, ends a preview.
bool Stopped() {
  ProcessPendingMessages();
  // Keys waiting before an Escape are read and dropped, so typing during a preview does not act
  // afterwards.
  while (KeyPending())
    if (ReadKey() == SDLK_ESCAPE) return true;
  // A request to quit also ends the preview; otherwise its endless loop would hold up the exit.
  return MouseButton(1) || MouseButton(3) || quitrequested != 0;
}

// Counts from before the frame was drawn, so drawing time is part of the wait: at 2 ticks, a frame
// that took 15 ms waits about 5 more and one that took 30 ms none.
void WaitTicks(uint32_t since) {
  const uint32_t wait = uint32_t(AnimationFrameTicks) * 10u;
  while (GetMilliseconds() - since < wait) DelayMs(1);
}

// Sits in the panel as an empty draw area, so it runs as part of drawing. It compares the settings
// with the last ones seen and has the image rendered again only after a change.
void OnionWatcher(int32_t, int32_t, int32_t, int32_t) {
  const int32_t now[4] = {onionskinauto, onionskinpercent, onionskinbefore, onionskinafter};
  if (std::equal(now, now + 4, lastonion)) return;
  // The new values are kept even without an animation, so that change is not reported again later.
  std::copy(now, now + 4, lastonion);
  if (const int32_t image = Animation()) InvalidateImage(image);
}

void NewFrame(int32_t, int32_t) { NewNormalLayer(); }
void DuplicateFrame(int32_t, int32_t) { DuplicateActiveLayer(); }
void DeleteFrame(int32_t, int32_t) { DeleteActiveLayer(); }

// The lists share the menus built at start-up.
void BuildMenus() {
  // Must run first, because the two pointers below are copied from the menus it builds.
  BuildSharedOptionMenus();
  playermenu = PlayerMenu;
  showmenu = ShowMenu;
}

// Repeats the frames from 1 until Stopped says so. It needs at least one layer, since the stop
// test sits inside the frame loop; make_animation_preview sees to that.
void RealtimePreview(int32_t image) {
  timage& img = images[image];
  const int32_t before = img.currentlayer;
  SetMouseCursor(cursorwait);
  for (bool stop = false; !stop;)
    for (int32_t i = 1; i <= img.layercount && !stop; ++i) {
      const uint32_t since = GetMilliseconds();
      ShowFrame(image, i);
      // Tested for each frame, because messages are handled between frames.
      if (img.window >= 1 && img.window <= maxwindows && windows[img.window].inuse)
        DrawWindowClient(img.window);
      stop = Stopped();
      if (!stop) WaitTicks(since);
    }
  SetMouseCursor(cursorarrow);
  // Gives back the layer that was current before playing.
  ShowFrame(image, before);
}

// Plays the swap file in a width x height area centred on the work area.
std::string PlaySwap(int32_t image, const std::string& path) {
  const timage& img = images[image];
  const int32_t bpp = bytesperpixel;
  const int32_t fd = OpenRegularFileFd(path);
  if (fd < 0) return T("Error opening swap file.");
  const int32_t aw = workarea.x2 - workarea.x1 + 1, ah = workarea.y2 - workarea.y1 + 1;
  // An image larger than the work area is cropped evenly on both sides: 2000 pixels in an area of
  // 1600 give w 1600 and ix 200. A smaller one is centred with ix 0.
  const int32_t w = std::min(img.width, aw), h = std::min(img.height, ah);
  const int32_t x1 = workarea.x1 + (aw - w) / 2, y1 = workarea.y1 + (ah - h) / 2;
  const int32_t ix = (img.width - w) / 2, iy = (img.height - h) / 2;
  DrawRect(x1 - 1, y1 - 1, x1 + w, y1 + h, rgbtocolor(0, 0, 0));
  // One buffer holds the header and a single row of screen pixels, reused for each row. The vector
  // owns the memory, so it must not be resized while the pointer is in use.
  std::vector<uint8_t> row(sizeof(timagebuffer) + size_t(w) * size_t(bpp));
  timagebuffer* buffer = reinterpret_cast<timagebuffer*>(row.data());
  buffer->width = w;
  buffer->height = 1;
  // 64 bits, because a file soon passes 2 GiB: frames of 4000 x 3000 at 4 bytes take 48,000,000
  // bytes, and 45 of them are past that limit.
  const int64_t rowbytes = int64_t(img.width) * bpp, framebytes = rowbytes * img.height;
  std::string error;
  for (bool stop = false; !stop && error.empty();)
    for (int32_t k = 0; k < img.layercount && !stop; ++k) {
      const uint32_t since = GetMilliseconds();
      for (int32_t y = 0; y < h; ++y) {
        // Skips whole frames, then the cropped rows, then the cropped columns. This matches the
        // unpadded order in which WritePreviewSwap wrote them, so size, layer count and pixel
        // format must not change in between.
        const int64_t at = int64_t(k) * framebytes + int64_t(iy + y) * rowbytes + int64_t(ix) * bpp;
        // A short read counts as a failure too, so a truncated file ends the playback.
        if (pread(fd, ImagePixels(buffer), size_t(w) * size_t(bpp), at) != w * bpp) {
          error = T("Error reading from swap file.");
          break;
        }
        putimagerow(x1, y1 + y, buffer);
      }
      // Leaves before the screen update, so a partly read frame is not passed on to it.
      if (!error.empty()) break;
      updaterect(x1 - 1, y1 - 1, x1 + w, y1 + h);
      stop = Stopped();
      if (!stop) WaitTicks(since);
    }
  // An earlier read error is the more useful message and is kept.
  if (close(fd) != 0 && error.empty()) error = T("Error closing swap file.");
  return error;
}

// Each changed setting is saved first and restored on the single way out, whether or not writing
// or playing failed.
void RenderedPreview(int32_t image) {
  timage& img = images[image];
  const int32_t before = img.currentlayer, auto_ = onionskinauto, selection = img.hasselection;
  // Clearing the flag keeps the selection out of the rendered frames; the selection itself is not
  // touched.
  if (!AnimationShowSelection) img.hasselection = 0;
  // Switched off so that the frames are rendered without the automatic onion skin.
  onionskinauto = 0;
  SetMouseCursor(cursorwait);
  std::string path;
  std::string error = WritePreviewSwap(image, path);
  SetMouseCursor(cursorarrow);
  if (error.empty()) {
    if (previewswapwrittenhook) previewswapwrittenhook(path);
    error = PlaySwap(image, path);
  }
  if (!error.empty()) message(error);
  // Also reached after an error, so a half-written file is removed. The path is empty when no file
  // was created, and then nothing is erased.
  ErasePreviewSwap(path);
  // The flags go back before ShowFrame, because it renders the image with them.
  img.hasselection = selection;
  onionskinauto = auto_;
  ShowFrame(image, before);
  // Playback drew straight onto the work area, over whatever was there.
  RedrawWorkArea();
}

const tcommand animationcommands[] = {
    {"openanimationcontrols", [](int32_t) { openanimationcontrols(); }, nullptr},
    {"ToggleAnimationControls", [](int32_t) { ToggleAnimationControls(); }, nullptr},
    {"RedrawAnimationControls", [](int32_t) { RedrawAnimationControls(); }, nullptr},
    {"make_animation_preview", [](int32_t) { make_animation_preview(); }, nullptr},
};

}  // namespace

std::string FrameLabel(int32_t current, int32_t count) {
  const std::string text = IntToText(current) + "/" + IntToText(count);
  // The limit applies to the numbers alone, without the word in front.
  return TextWidth(text) > 30 ? T("Frm:") + " " + text : T("Frame") + " " + text;
}

int32_t AnimationWindowId() { return Open() ? Memory().window : 0; }

void openanimationcontrols() {
  // An open panel is not built a second time; it is only brought back if it was collapsed or
  // minimised.
  if (Open()) {
    const int32_t w = Memory().window;
    if (windows[w].collapsed || windows[w].minimised) MinimizeWindow(w);
    return;
  }
  twindowmemory& m = Memory();
  int32_t x1 = 5, y1 = workarea.y2 - 128, x2 = 234, y2 = workarea.y2 - 5;
  // Only the remembered top-left corner is used and the size is fixed at 229 by 123. A stored
  // position of 0, 0 means that nothing is remembered.
  if (m.x1 != 0 || m.y1 != 0) x1 = m.x1, y1 = m.y1, x2 = x1 + 229, y2 = y1 + 123;
  ClampRectToDesktop(x1, y1, x2, y2);
  AnimationPage = 1;
  const int32_t win = OpenWindow(x1, y1, x2, y2, T("Animation"), wfclose | wfminimise | wftoplayer);
  // Leaves the remembered state as it was when no window could be opened.
  if (win == 0) return;
  m.window = win;
  m.open = 1;
  // Closing the window by its own button thus also saves the position and clears the window
  // number.
  windows[win].closeproc = CloseAnimationControls;
  BuildMenus();
  BeginControls();
  AddTab(TranslateMessage("Control"), &AnimationPage);
  AddDrawArea(5, 24, 208, 61, DrawAnimationStrip);
  AddClickArea(5, 24, 208, 61, ClickAnimationStrip);
  // The upper end is passed as a pointer because it depends on the image: DrawAnimationStrip sets
  // it from the layer count.
  AddScrollBar(5, 63, 100, 76, &AnimationStripStart, 1, &AnimationStripRange);
  AddProcButton(177, 61, 217, 77, TranslateMessage("Play"), make_animation_preview, 0);
  AddCheckBox(5, 88, &onionskinauto, TranslateMessage("Automatic transparency"), 0);
  AddSeparator(0, 223, 80);
  AddClickArea(160, 84, 178, 100, NewFrame);
  AddImage(161, 85, interfaceimages[imagefile], 1, imagekeycolour | imageclipped);
  AddHint(160, 84, 178, 100, TranslateMessage("New frame"));
  AddClickArea(180, 84, 198, 100, DuplicateFrame);
  AddImage(181, 85, interfaceimages[imagenewfolder], 1, imagekeycolour | imageclipped);
  AddHint(180, 84, 198, 100, TranslateMessage("Duplicate frame"));
  AddClickArea(200, 84, 218, 100, DeleteFrame);
  AddImage(201, 85, interfaceimages[imagecross], 1, imagekeycolour | imageclipped);
  AddHint(200, 84, 218, 100, TranslateMessage("Delete frame"));
  // Placed on this page and on Options, the two that hold onion settings.
  AddDrawArea(0, 0, 0, 0, OnionWatcher);
  AddTab(TranslateMessage("Options"), &AnimationPage);
  AddLabel(90, 26, TranslateMessage("Frame ticks:"), TextColor, labelright);
  AddLabel(90, 46, TranslateMessage("Show frames:"), TextColor, labelright);
  AddLabel(140, 46, TranslateMessage("before active"), TextColor, 0);
  AddLabel(90, 66, TranslateMessage("Show frames:"), TextColor, labelright);
  AddLabel(140, 66, TranslateMessage("after active"), TextColor, 0);
  AddLabel(90, 86, TranslateMessage("Visibility:"), TextColor, labelright);
  AddLabel(210, 86, "%", TextColor, 0);
  AddIntField(95, 22, 135, 39, &AnimationFrameTicks, 0, 25, 0);
  AddIntField(95, 42, 135, 59, &onionskinbefore, 1, 10, 0);
  AddIntField(95, 62, 135, 79, &onionskinafter, 0, 10, 0);
  AddIntSlider(98, 167, 88, &onionskinpercent, 0, 100);
  // Shows the slider's value as a number; both are bound to the same variable, and this field is
  // disabled.
  AddIntField(175, 82, 205, 99, &onionskinpercent, 0, 100, controldisabled);
  AddDrawArea(0, 0, 0, 0, OnionWatcher);
  AddTab(TranslateMessage("Preview"), &AnimationPage);
  AddCheckBox(5, 26, &AnimationShowSelection, TranslateMessage("Show selection while previewing"),
              0);
  AddCheckBox(5, 41, &AnimationHideWindows, TranslateMessage("Hide windows while previewing"), 0);
  AddLabel(55, 62, TranslateMessage("Player:"), TextColor, labelright);
  AddOptionList(60, 58, 150, 75, playermenu, &AnimationPlayer);
  AddLabel(55, 82, TranslateMessage("Show:"), TextColor, labelright);
  AddOptionList(60, 78, 170, 95, showmenu, &AnimationShow);
  EndControls(win);
  DrawWindowBuffered(win);
}

void CloseAnimationControls() {
  twindowmemory& m = Memory();
  int32_t win = m.window;
  if (win < 1 || win > maxwindows || !windows[win].inuse) return;
  // Read before the window is closed. The border sizes are taken off because openanimationcontrols
  // uses these values as the corner it passes to OpenWindow.
  m.x1 = windows[win].x1 + Window_SizeLeft;
  m.y1 = windows[win].y1 + Window_SizeTop;
  m.x2 = windows[win].x2 - Window_SizeRight;
  m.y2 = windows[win].y2 - Window_SizeBottom;
  CloseWindow(win);
  m.window = 0;
  m.open = 0;
}

void ToggleAnimationControls() {
  if (Open()) CloseAnimationControls();
  else openanimationcontrols();
}

// Can be called at any time: it does nothing when the panel is closed, collapsed, minimised or
// hidden.
void RedrawAnimationControls() {
  if (!Open()) return;
  const twinrecord& w = windows[Memory().window];
  if (!w.collapsed && !w.minimised && !w.hidden) DrawWindow(Memory().window);
}

// Besides drawing, this brings the scroll values into line with the current image, so a changed
// layer count takes effect at the next draw.
void DrawAnimationStrip(int32_t x, int32_t y, int32_t, int32_t) {
  const int32_t image = Animation();
  if (image == 0) {
    AnimationStripStart = 0;
    AnimationStripRange = -1;
    return;
  }
  timage& img = images[image];
  const int32_t n = img.layercount;
  // With 12 frames the start lies in 1 to 8, so the last view shows 8 to 12. With 3 frames n - 4
  // is -1, and the outer maximum holds the start at 1.
  AnimationStripStart = std::max(1, std::min(AnimationStripStart, n - 4));
  AnimationStripRange = n - 4;
  DrawText(x + 102, y + 41, FrameLabel(img.currentlayer, n), TextColor);
  for (int32_t k = 0; k < cells; ++k) {
    const int32_t cx = x + cellstep * k, frame = AnimationStripStart + k;
    // Must come before the pixels, which are blended with what is read back from the screen.
    DrawCheckerboard(cx, y, cx + cellw - 1, y + cellh - 1);
    if (frame <= n) {
      for (int32_t v = 0; v < cellh; ++v)
        for (int32_t u = 0; u < cellw; ++u) {
          coloruniv c{};
          // Takes one sample for each cell pixel and scales the axes separately, so the picture is
          // stretched to the cell: in an image 400 wide, u 20 reads column 195.
          LayerPixelGetPlain(image, frame, RoundFloat(float(u) * float(img.width) / cellw),
                             RoundFloat(float(v) * float(img.height) / cellh), c);
          const int32_t t = GetPixelAlpha(c, img.channelsize, img.colormode);
          coloruniv rgb{};
          ConvertColorUniv(&c, img.colormode, img.channelsize, &rgb, 1, 1);
          int32_t sr = 0, sg = 0, sb = 0;
          colortorgb(getpixel(cx + u, y + v), sr, sg, sb);
          // The row for this alpha turns a colour difference into the part to add. Differences may
          // be negative, so blendzero shifts the index: screen 200 and layer 100 read entry
          // blendzero - 100.
          const int32_t* bt = blendtable[std::clamp(t, 0, 255)];
          putpixel(cx + u, y + v,
                   rgbtocolor(sr + bt[blendzero + rgb.rgb8.red - sr],
                              sg + bt[blendzero + rgb.rgb8.green - sg],
                              sb + bt[blendzero + rgb.rgb8.blue - sb]));
        }
    }
    DrawRaisedBevel(cx, y, cx + cellw - 1, y + cellh - 1);
    if (frame == img.currentlayer) DrawRect(cx - 1, y - 1, cx + cellw, y + cellh, TextColor);
  }
}

// x counts from the left of the strip. With a step of 43, x 90 falls in the third cell, 86 to 126,
// and picks AnimationStripStart + 2. The gaps, the empty cells and the current frame do nothing,
// which spares a render.
void ClickAnimationStrip(int32_t x, int32_t) {
  const int32_t image = Animation();
  if (image == 0) return;
  for (int32_t k = 0; k < cells; ++k) {
    const int32_t frame = AnimationStripStart + k;
    if (x >= cellstep * k && x <= cellstep * k + cellw - 1 && frame <= images[image].layercount &&
        frame != images[image].currentlayer) {
      ShowFrame(image, frame);
      RedrawAnimationControls();
      return;
    }
  }
}

// Renders each frame in turn and appends its rows to the file without padding. It leaves the last
// rendered frame as the current layer, so the caller must restore that, and after a failure the
// caller must still erase the file.
std::string WritePreviewSwap(int32_t image, std::string& path) {
  timage& img = images[image];
  const int32_t bpp = bytesperpixel;
  path = GetTempFolder() + "/anim-" + IntToText(int32_t(getpid())) + "-" +
         IntToText(swapcounter.fetch_add(1)) + ".swp";
  // O_EXCL makes an existing name an error instead of reusing that file, and O_CLOEXEC keeps the
  // descriptor from programs started meanwhile.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // An empty path keeps ErasePreviewSwap from removing a file this call did not create.
    path.clear();
    return T("Error creating animation swap file.");
  }
  init_ipercent(T("Creating animation preview..."), nullptr, 0);
  const int32_t w = img.width, h = img.height;
  std::vector<uint8_t> rgb(size_t(w) * 4), out(size_t(w) * size_t(std::max(bpp, 4)));
  std::string error;
  int64_t at = 0;
  for (int32_t k = 1; k <= img.layercount && error.empty(); ++k) {
    img.currentlayer = k;
    renderareas[image].shownframe = k;
    // Cleared just for this render and put back at once, so it keeps its value between frames.
    const int32_t draw = drawoncompletion;
    drawoncompletion = 0;
    InvalidateImageArea(image, 0, 0, w - 1, h - 1, h);
    // The rows below are read from the finished preview, so rendering must be complete first.
    waitwhilerender(image);
    drawoncompletion = draw;
    for (int32_t y = 0; y < h; ++y) {
      MemoryRowRead(0, y, w * 4 - 1, img.preview, rgb.data());
      // Exchanges the first and third byte of each pixel to give rgbrowtocolor the channel order
      // it is fed here; the fourth byte stays.
      for (int32_t x = 0; x < w; ++x) std::swap(rgb[size_t(x) * 4], rgb[size_t(x) * 4 + 2]);
      rgbrowtocolor(rgb.data(), 4, w, out.data());
      const int64_t bytes = int64_t(w) * bpp;
      // A partial write, as on a full disk, counts as an error. The break ends the rows, and the
      // error text ends the frame loop.
      if (pwrite(fd, out.data(), size_t(bytes), at) != bytes) {
        error = T("Error writing to swap file.");
        break;
      }
      at += bytes;
    }
    ProgressWindowUpdate(k, img.layercount);
  }
  ProgressWindowClose();
  // Some write errors show only when the file is closed, so the result matters even after every
  // write succeeded.
  if (close(fd) != 0 && error.empty()) error = T("Error closing swap file.");
  return error;
}

void ErasePreviewSwap(const std::string& path) {
  if (!path.empty()) unlink(path.c_str());
}

void make_animation_preview() {
  const int32_t image = Animation();
  // One frame has nothing to play, and the players rely on there being layers.
  if (image == 0 || images[image].layercount < 2) return;
  if (AnimationShow == 1) RealtimePreview(image);
  else RenderedPreview(image);
}

// Resetting the remembered onion settings makes the next watcher call treat them as changed.
void AnimationUnitInit() {
  RegisterCommands(animationcommands);
  std::fill(lastonion, lastonion + 4, -1);
}

}  // namespace tobra
