// The Path tab: the path list and the SVG import.
#include "panels/paths.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "helpers/colorops.h"
#include "image/history.h"
#include "image/image.h"
#include "image/paths.h"
#include "panels/layerwindow.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"
#include "toolkit/filerequester.h"
#include "toolkit/menus.h"
#include "tools/selection.h"

namespace tobra {

// Returns an image number; the functions below take 0 as no image to work on.
int32_t PanelImage();

namespace {

// Painting and hit testing both use this height, so a click finds the row that was drawn only
// while the two agree.
constexpr int32_t rowheight = 28;
// Each letter here has a case in ParseSvgPathData. A letter added here also needs a case there
// that reads its numbers: the default case consumes nothing, so numbers after such a letter would
// keep the loop from ending.
constexpr const char* commands = "MmLlCcSsHhVvZz";

// strchr also matches the terminator of the string it searches, so a zero byte in the data has to
// be ruled out first.
bool IsCommand(char c) { return c != 0 && std::strchr(commands, c) != nullptr; }
bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }
// The sum of two finite floats can become infinite but not NaN, which clamp would let through;
// callers therefore pass only results built from finite values.
float Finite(float v) { return std::clamp(v, -FLT_MAX, FLT_MAX); }

// The tokens of path data: command letters and numbers.
struct ttokens {
  std::string_view s;
  size_t at = 0;
  // Whatever is neither a command letter nor a number character counts as a separator, so commas,
  // blanks and line ends need no handling of their own.
  void Skip() {
    while (at < s.size() && !IsCommand(s[at]) && !IsNumberChar(s[at])) ++at;
  }
  bool End() {
    Skip();
    return at >= s.size();
  }
  bool NumberNext() {
    Skip();
    return at < s.size() && IsNumberChar(s[at]);
  }
  // Takes the character without a test: call it only after End and NumberNext have both returned
  // false, which leaves the position on a command letter.
  char Command() { return s[at++]; }
  // The longest run of number characters, "-" only first; cut at the
  // token bound. Not finite: 0. False when no number comes next.
  bool Number(float& v) {
    if (!NumberNext()) return false;
    std::string token;
    // A minus sign inside a run ends the token and starts the next one, so "10-5" reads as 10 and
    // then -5.
    if (at < s.size() && s[at] == '-') token += s[at++];
    while (at < s.size() && ((s[at] >= '0' && s[at] <= '9') || s[at] == '.')) {
      // Digits past the bound are dropped but still stepped over; otherwise the rest of a long
      // number would come back as a second one.
      if (token.size() < svgmaxtoken) token += s[at];
      ++at;
    }
    // "1.5.2" is one token; the decimal reading stops at its second point.
    v = std::strtof(token.c_str(), nullptr);
    // A run of 64 nines, for example, overflows strtof to infinity, which would spoil the bounds
    // and the scale in FitShapesToImage.
    if (!std::isfinite(v)) v = 0.0f;
    return true;
  }
  // n numbers, the x values (even places) offset by ox, the y values by oy;
  // false when the data ends early (the command then draws nothing). A sum
  // past the float range (relative pieces that add up) stops at its end.
  bool Numbers(float* v, int32_t n, float ox, float oy) {
    // Values read before a shortage stay consumed, so "L10 M20 20" loses the 10, draws no line and
    // goes on with the moveto.
    for (int32_t i = 0; i < n; ++i) {
      if (!Number(v[i])) return false;
      v[i] = Finite(v[i] + (i % 2 == 0 ? ox : oy));
    }
    return true;
  }
};

// The empty braces zero the fields not set here, among them closes, which only the Z case of the
// parser turns on.
tanchor Piece(float x0, float y0, float cx1, float cy1, float cx2, float cy2, float x1, float y1) {
  tanchor p{};
  p.startx = x0, p.starty = y0, p.control1x = cx1, p.control1y = cy1, p.control2x = cx2,
  p.control2y = cy2, p.endx = x1, p.endy = y1;
  p.complete = 1;
  return p;
}

// Works byte by byte and keeps the length, so a position found in the lowered copy also holds in
// the original. The cast is needed because tolower is undefined for negative char values.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Image numbers start at 1; the range is tested before the array is indexed.
bool Valid(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

std::string T(const char* text) { return std::string(TranslateMessage(text)); }

}  // namespace

// Keeps a current point (x, y), the start of the subpath (sx, sy) and the last command letter.
// Each pass of the loop takes a new letter or lets the last one repeat, then reads the numbers it
// needs. The shapes are appended, so one vector can collect several d attributes.
void ParseSvgPathData(std::string_view data, std::vector<tpathshape>& shapes) {
  ttokens t{data};
  float x = 0, y = 0, sx = 0, sy = 0;
  char command = 0;
  // Null at the start of each call, so pieces never join a shape left by an earlier attribute. It
  // points into a vector whose growth may move the elements, hence it is taken anew after every
  // emplace_back.
  tpathshape* shape = nullptr;
  // Pieces before any moveto start a shape of their own.
  const auto Add = [&](const tanchor& p) {
    if (shape == nullptr) {
      shapes.emplace_back();
      shape = &shapes.back();
    }
    shape->push_back(p);
  };
  const auto Line = [&](float nx, float ny) {
    // The second control point is the line's end, so an S that follows reflects it onto the
    // current point itself, as if there were no curve before it.
    Add(Piece(x, y, x, y, nx, ny, nx, ny));
    x = nx, y = ny;
  };
  while (!t.End()) {
    // A number where a letter could stand repeats the last command: "L10 0 20 0" draws two lines.
    // Every pass consumes a letter or at least one number, which is what ends the loop.
    if (!t.NumberNext()) {
      command = t.Command();
    } else if (command == 0 || command == 'Z' || command == 'z') {
      float skipped = 0;
      t.Number(skipped);  // a number with no command to take it: consumed, so the reader ends
      continue;
    }
    const bool rel = std::islower(static_cast<unsigned char>(command)) != 0;
    // Fixed before any number is read, so all points of a relative curve count from the start of
    // that piece and not from one another.
    const float ox = rel ? x : 0.0f, oy = rel ? y : 0.0f;
    float v[6];
    switch (std::toupper(static_cast<unsigned char>(command))) {
      case 'M':
        if (!t.Numbers(v, 2, ox, oy)) break;
        x = sx = v[0], y = sy = v[1];
        shapes.emplace_back();
        shape = &shapes.back();
        break;
      case 'L':
        if (t.Numbers(v, 2, ox, oy)) Line(v[0], v[1]);
        break;
      case 'H':
        if (t.Numbers(v, 1, ox, oy)) Line(v[0], y);
        break;
      case 'V':
        // The single value sits at an even place and would get the x offset, so the y offset is
        // passed in both positions.
        if (t.Numbers(v, 1, oy, oy)) Line(x, v[0]);
        break;
      case 'C':
        if (!t.Numbers(v, 6, ox, oy)) break;
        Add(Piece(x, y, v[0], v[1], v[2], v[3], v[4], v[5]));
        x = v[4], y = v[5];
        break;
      case 'S': {
        if (!t.Numbers(v, 4, ox, oy)) break;
        // The first control point mirrors the last piece's second one about the current point:
        // with x = 20 and a control at 15 it becomes 2 * 20 - 15 = 25. Without a piece before it
        // in the shape, it is the current point.
        float c1x = x, c1y = y;
        if (shape != nullptr && !shape->empty())
          c1x = Finite(2 * x - shape->back().control2x),
          c1y = Finite(2 * y - shape->back().control2y);
        Add(Piece(x, y, c1x, c1y, v[0], v[1], v[2], v[3]));
        x = v[2], y = v[3];
        break;
      }
      case 'Z':
        if (x != sx || y != sy) {
          // "M10 10 L20 10 L20 20 Z" gets a third piece here, from (20, 20) back to (10, 10),
          // whose closes flag tells PathCounts that its end is no new point.
          tanchor p = Piece(x, y, x, y, sx, sy, sx, sy);
          p.closes = 1;
          Add(p);
        }
        // The subpath's start is the current point after a close, as SVG
        // has it: a second close adds nothing, a relative command after it
        // counts from the start.
        x = sx, y = sy;
        break;
      default: break;
    }
  }
}

// Goes through the text line by line with plain searches instead of an XML parser, and keeps the
// values as written.
std::vector<std::string> SvgPathAttributes(std::string_view text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string piece(text.substr(at, end - at));
    at = end + 1;
    // An element split over lines is joined until its ">", within a bound.
    if (piece.find('<') != std::string::npos)
      while (piece.find('>') == std::string::npos && at < text.size() &&
             piece.size() < svgmaxelement) {
        size_t next = text.find('\n', at);
        if (next == std::string_view::npos) next = text.size();
        piece += " ";
        // The piece can pass the element bound by the last line added, and that line is itself cut
        // to the bound; the position still moves past the whole line.
        piece.append(text.substr(at, std::min(next - at, svgmaxelement)));
        at = next + 1;
      }
    // Only the searches use the lowered copy. The value is cut from the original, because the case
    // of a command letter decides between absolute and relative.
    const std::string lower = Lower(piece);
    const size_t tag = lower.find("<path");
    if (tag == std::string::npos) continue;
    // The leading blank keeps id="..." from matching. The blank put between joined lines lets a d
    // attribute at the start of a line match too.
    const size_t d = lower.find(" d=\"", tag);
    if (d == std::string::npos) continue;
    // The four characters skipped are the blank, the letter, the equals sign and the quote.
    // Without a closing quote the rest of the piece is taken.
    const size_t from = d + 4, to = piece.find('"', from);
    out.push_back(piece.substr(from, to == std::string::npos ? std::string::npos : to - from));
  }
  return out;
}

// A first pass finds the box around all shapes together and a second moves every point with one
// scale and one offset, so proportions and the placing of the shapes to each other survive.
void FitShapesToImage(std::vector<tpathshape>& shapes, int32_t width, int32_t height) {
  // In double: the sides of a path that spans the float range, and the
  // scale of a very thin one, pass it.
  double minx = 999999, miny = 999999, maxx = 0, maxy = 0;
  bool any = false;
  for (const tpathshape& s : shapes)
    for (const tanchor& p : s) {
      // The control points count as well: a cubic curve stays within the hull of its four points,
      // so the box is sure to hold it, though it may be larger than the curve.
      const float xs[4] = {p.startx, p.control1x, p.control2x, p.endx},
                  ys[4] = {p.starty, p.control1y, p.control2y, p.endy};
      for (int32_t i = 0; i < 4; ++i) {
        minx = std::min(minx, double(xs[i])), maxx = std::max(maxx, double(xs[i]));
        miny = std::min(miny, double(ys[i])), maxy = std::max(maxy, double(ys[i]));
      }
      any = true;
    }
  if (!any) return;
  const double w = maxx - minx, h = maxy - miny;
  // A flat path (no width or no height) scales by its other side; a single
  // point keeps its size: no division by zero.
  double s = 1.0;
  // Height is tried first, and width takes over when the result would be too wide. A 10 x 10 path
  // in a 50 x 100 image gets 80 / 10 = 8, but 80 exceeds 30, so the scale becomes 30 / 10 = 3.
  if (h > 0) s = double(height - 20) / h;
  if (w > 0 && (h <= 0 || RoundFloat(float(s * w)) > width - 20)) s = double(width - 20) / w;
  // Puts the middle of the box on the middle of the image. For x from 10 to 20, scale 3 and width
  // 50, the offset is 25 - 3 * 15 = -20, and the path runs from 10 to 40.
  const double ox = double(width) / 2 - s * (minx + w / 2),
               oy = double(height) / 2 - s * (miny + h / 2);
  debuglog("Path scale " + std::to_string(s) + " center to " + std::to_string(ox) + "," +
           std::to_string(oy));
  for (tpathshape& sh : shapes)
    for (tanchor& p : sh) {
      // Walks the coordinates as eight adjacent floats, x before y in each pair; the field order
      // in tanchor has to keep to that.
      float* v = &p.startx;
      for (int32_t i = 0; i < 8; i += 2)
        v[i] = float(s * v[i] + ox), v[i + 1] = float(s * v[i + 1] + oy);
    }
}

void PathCounts(const tpath& path, int32_t& shapes, int32_t& points) {
  shapes = points = 0;
  for (int32_t g = 0; g < path.segmentcount && path.segments; ++g) {
    const tpathsegment& s = path.segments[g];
    // Segments without pieces do occur: ImportSvgFile leaves one for a moveto that draws nothing.
    if (s.pointcount < 1 || s.points == nullptr) continue;
    ++shapes;
    const tanchor* pieces = static_cast<const tanchor*>(s.points);
    // Neighbouring pieces share a point, so an open run of two pieces has three points, while a
    // closed run of three pieces also has three.
    points += s.pointcount + (pieces[s.pointcount - 1].closes ? 0 : 1);
  }
}

// Reads the file, collects the shapes of all its path elements, fits them together and copies them
// into one new path with a segment for each shape. An empty result means there is no message to
// show; it does not prove that a path was made.
std::string ImportSvgFile(int32_t image, const std::string& file) {
  if (!Valid(image)) return {};
  debuglog("SVG.Open \"" + file + "\"");
  std::FILE* f = OpenRegularFile(file);
  if (f == nullptr) return T("Error opening selected file or file does not exist.");
  std::string text;
  char buffer[65536];
  size_t n = 0;
  // A longer file is cut at the limit, not refused, and whatever was read up to there is parsed.
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && int64_t(text.size()) < svgmaxfile)
    text.append(buffer, n);
  std::fclose(f);
  timage& img = images[image];
  // The state has to be saved before NewPath changes the path list, or undo would have nothing
  // earlier to return to.
  SaveStateSimple(image, 0, snappaths, "Path");
  std::vector<tpathshape> shapes;
  for (const std::string& d : SvgPathAttributes(text)) {
    debuglog("SVG.Parse <path d=\"" + d.substr(0, 200) + "\">");
    ParseSvgPathData(d, shapes);
  }
  debuglog("SVG.Close");
  FitShapesToImage(shapes, img.width, img.height);
  const int32_t made =
      NewPath(image, (T("Path") + " " + IntToText(std::max(0, img.pathcount) + 1)).c_str());
  if (made == 0) return {};
  // NewPath gives a number counted from 1, with 0 handled above as no path made.
  tpath& p = img.paths[made - 1];
  if (!shapes.empty()) {
    MemAlloc(p.segments, int64_t(shapes.size()) * int64_t(sizeof(tpathsegment)));
    // Zeroing gives the segments of empty shapes a null points field and a count of 0, and gives
    // every segment combine mode 0, which adds.
    std::memset(p.segments, 0, shapes.size() * sizeof(tpathsegment));
    p.segmentcount = int32_t(shapes.size());
    for (size_t g = 0; g < shapes.size(); ++g) {
      tpathsegment& s = p.segments[g];
      if (shapes[g].empty()) continue;
      MemAlloc(s.points, int64_t(shapes[g].size()) * int64_t(sizeof(tanchor)));
      std::memcpy(s.points, shapes[g].data(), shapes[g].size() * sizeof(tanchor));
      s.pointcount = int32_t(shapes[g].size());
    }
  }
  img.modified = 1;
  layerpanelrefresh = 1;
  if (img.window >= 1 && img.window <= maxwindows && windows[img.window].inuse)
    DrawWindow(img.window);
  return {};
}

void ImportPathFromSvg() {
  const int32_t image = PanelImage();
  if (!Valid(image)) return;
  NewMenu();
  AddMenuItem("*.svg\t" + T("(Scalable Vector Graphics"), 0);
  filemanagerfilters = CurrentMenu();
  filemanagerfilterindex = 1;
  // Cleared before the dialog so that an empty name afterwards means nothing was chosen.
  filemanagername.clear();
  FileManager(T("Open path..."), 0, 1);
  FreeMenu(filemanagerfilters);
  std::string name = filemanagername;
  if (name.empty()) return;
  // A name without any dot gets the extension; a name with one is taken as typed.
  if (name.find('.') == std::string::npos) name += ".svg";
  const std::string text = ImportSvgFile(
      image, currentdirectory +
                 (currentdirectory.empty() || currentdirectory.back() == '/' ? "" : "/") + name);
  if (!text.empty()) message(text);
  RedrawLayerWindow();
}

void drawpathlist(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t image = PanelImage();
  if (image == 0 || images[image].paths == nullptr || images[image].pathcount < 1) {
    PathListScroll = PathListScrollMax = 0;
    return;
  }
  const timage& img = images[image];
  // List height less visible height: ten rows in an area from 0 to 99 give 280 + 0 - 99 - 1 = 180.
  // The value is negative when the list fits.
  PathListScrollMax = img.pathcount * rowheight + y1 - y2 - 1;
  // The outer max comes last, so a negative maximum still leaves the scroll at 0; a scroll left
  // over from a longer list is pulled back here.
  PathListScroll = std::max(0, std::min(PathListScroll, PathListScrollMax));
  PushClip(x1, y1, x2, y2);
  for (int32_t i = 1; i <= img.pathcount; ++i) {
    const int32_t y = y1 - PathListScroll + rowheight * (i - 1);
    // Rows wholly outside the area are skipped; those cut by its edges are drawn and trimmed by
    // the clip.
    if (y > y2 || y + rowheight < y1) continue;
    if (i == img.currentpath)
      LightenBar(x1, y, x2, y + 27, LayerRowSelect > 0 ? LayerRowSelect : 30);
    if (interfaceimages[imagepath] != nullptr)
      putimagekey(x1 + 3, y - 1 + 5, interfaceimages[imagepath], interfacekeycolor);
    const tpath& path = img.paths[i - 1];
    if (path.visible && interfaceimages[imageeye] != nullptr)
      putimagekey(x2 - 17, y + 1, interfaceimages[imageeye], interfacekeycolor);
    // The length is bounded by the field, so a name that fills it without a terminator is not read
    // past its end.
    DrawText(x1 + 35, y + 4, std::string(path.name, strnlen(path.name, sizeof path.name)),
             TextColor);
    int32_t shapes = 0, points = 0;
    PathCounts(path, shapes, points);
    // The font is a global setting, so it is put back to 0 before the next row draws its name.
    currentfont = 6;
    std::string counts(TranslateMessage("Shapes: %s, Points: %s"));
    // Replacing the first mark leaves the second as the next one found, so shapes must be filled
    // in before points.
    counts.replace(counts.find("%s"), 2, IntToText(shapes));
    counts.replace(counts.find("%s"), 2, IntToText(points));
    DrawText(x1 + 40, y + 15, counts, rgbtocolor(96, 96, 96));
    currentfont = 0;
  }
  PopClip();
}

void clickedpathlist(int32_t x, int32_t y) {
  const int32_t image = PanelImage();
  if (image == 0 || images[image].pathcount < 1 || images[image].paths == nullptr) return;
  timage& img = images[image];
  // Here y counts from the top of the list area. With y = 30 and a scroll of 28, 58 / 28 + 1 gives
  // row 3; a click below the last row is clamped to that row.
  const int32_t row = std::clamp((y + PathListScroll) / rowheight + 1, 1, img.pathcount);
  // The upper half of the row's right end holds the shown flag's eye.
  if (x >= 158 && (y + PathListScroll) % rowheight < 15) {
    tpath& path = img.paths[row - 1];
    path.visible = path.visible ? 0 : 1;
    if (img.window >= 1 && img.window <= maxwindows && windows[img.window].inuse)
      DrawWindow(img.window);
  } else {
    img.currentpath = row;
  }
  // Redrawn before the wait for the button's release, so the change already shows while the button
  // is held.
  RedrawLayerWindow();
  while (MouseButton(1)) processmessages();
}

void clickedpathstroke(int32_t, int32_t) {
  NewMenu();
  for (const char* item : {"Custom stroke", "", "Stroke with Brush", "Stroke with AirBrush",
                           "Stroke with BrushFX", "Stroke with Spray", "Stroke with Eraser"})
    AddMenuItem(*item ? TranslateMessage(item) : "", *item ? midisabled : miseparator);
  tmenu* menu = CurrentMenu();
  int32_t x = 0, y = 0, result = 0;
  GetMousePos(x, y);
  ExecMenu(x, y, menu, result, 0);
  FreeMenuTree(menu);
}

// Rasterises each segment first to learn the common box, then combines the coverage in segment
// order into one buffer of that box and hands it over row by row.
bool PathToSelection(int32_t image) {
  if (image < 1 || image > maximages || !images[image].inuse) return false;
  timage& img = images[image];
  const int32_t current = img.currentpath;
  if (img.paths == nullptr || current < 1 || current > img.pathcount) return false;
  tpath& path = img.paths[current - 1];
  struct tcoverage {
    uint8_t* bytes;
    int32_t width, height, left, top, mode;
  };
  std::vector<tcoverage> parts;
  // Starts as an inverted box, so it stays empty when no segment yields coverage.
  int32_t x1 = img.width, y1 = img.height, x2 = -1, y2 = -1;
  for (int32_t s = 1; s <= path.segmentcount && path.segments; ++s) {
    // Rasterize takes segment numbers from 1, while the array below is indexed from 0.
    tcoverage c{};
    c.bytes = Rasterize(image, current, s, c.width, c.height, &c.left, &c.top);
    if (c.bytes == nullptr) continue;
    c.mode = path.segments[s - 1].combinemode;
    x1 = std::min(x1, std::max(0, c.left));
    y1 = std::min(y1, std::max(0, c.top));
    x2 = std::max(x2, std::min(img.width - 1, c.left + c.width - 1));
    y2 = std::max(y2, std::min(img.height - 1, c.top + c.height - 1));
    parts.push_back(c);
  }
  // The segments' coverage over the part of their box inside the image.
  std::vector<uint8_t> box;
  if (x1 <= x2 && y1 <= y2) box.assign(size_t(x2 - x1 + 1) * size_t(y2 - y1 + 1), 0);
  // An empty box has x2 below x1; without the max the negative width would turn into a huge
  // unsigned one.
  const size_t pitch = size_t(std::max(0, x2 - x1 + 1));
  for (tcoverage& c : parts) {
    // The test for an empty box sits in the row loop, not around the outer one, so each coverage
    // block is still freed.
    for (int32_t r = 0; r < c.height && !box.empty(); ++r) {
      const int32_t y = c.top + r;
      if (y < y1 || y > y2) continue;
      for (int32_t k = 0; k < c.width; ++k) {
        const int32_t x = c.left + k;
        if (x < x1 || x > x2) continue;
        uint8_t& b = box[size_t(y - y1) * pitch + size_t(x - x1)];
        const int32_t v = c.bytes[size_t(r) * size_t(c.width) + size_t(k)];
        // Results are held within 0 to 255 and depend on the order: 200 plus 100 gives 255,
        // subtracting 50 gives 205, and the difference with 200 gives 5.
        if (c.mode == 0) b = uint8_t(std::min(255, b + v));
        else if (c.mode == 1) b = uint8_t(std::max(0, b - v));
        else if (c.mode == 2) b = uint8_t(std::abs(b - v));
      }
    }
    void* block = c.bytes;
    MemFree(block);
  }
  // The empty box is tested first, so no selection step is begun when there is nothing to write.
  if (box.empty() || !BeginSelectionChange(image, "selection", true)) return false;
  for (int32_t y = y1; y <= y2; ++y)
    SelectionRowPut(image, x1, y, x2, &box[size_t(y - y1) * pitch]);
  path.visible = 0;
  EndSelectionChange(image);
  return true;
}

}  // namespace tobra
