#include "exchange/slicehtml.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "image/htmlview.h"
#include "platform/core/os_log.h"
#include "tools/maps.h"
#include "tools/slices.h"

namespace tobra {

namespace {

bool Live(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

std::string Text(const tstring255& s) {
  return std::string(s.text, std::min<size_t>(s.length, 255));
}

std::string SliceText(const tslice& s, int32_t n) {
  if (!s.texts || n < 1 || n > s.textcount) return {};
  return Text(s.texts[n - 1]);
}

std::string MapText(const tmap& m, int32_t n) {
  if (!m.properties || n < 1 || n > m.propertycount) return {};
  return Text(m.properties[n - 1]);
}

// The slice types of its fourth text.
enum : int32_t { sliceimage = 1, slicenoimage = 2, sliceframe = 3 };
int32_t SliceType(const tslice& s) {
  const std::string t = SliceText(s, 4);
  return t.empty() ? int32_t(sliceimage) : int32_t(uint8_t(t[0]));
}

std::string LineOf(const thtmlline& l) {
  return std::string(l.text, std::min<size_t>(l.length, htmllinemax));
}

// The writer's state while it runs.
struct twriter {
  thtml* html = nullptr;
  int32_t at = 1;  // the insertion point, 1-based
  bool replaced[5] = {};

  // The first line of the kind, or the last line when none has it.
  int32_t FirstOf(int32_t kind) const {
    for (int32_t i = 1; i <= html->linecount; ++i)
      if (html->lines[i - 1].kind == kind) return i;
    return std::max(html->linecount, 1);
  }
  // Every line of the kind goes (the block may have been split by the
  // user's lines); the insertion point is where its first line was.
  void Replace(int32_t kind) {
    at = FirstOf(kind);
    for (int32_t i = html->linecount; i >= 1; --i)
      if (html->lines[i - 1].kind == kind) HtmlRemoveLine(*html, i);
    at = std::clamp(at, 1, html->linecount + 1);
    replaced[kind] = true;
  }
  void Insert(std::string_view text, int32_t kind, bool replace) {
    if (replace) Replace(kind);
    for (const std::string& part : SplitHtmlLine(text)) {
      HtmlInsertLine(*html, at, part.data(), int32_t(part.size()), kind);
      ++at;
    }
  }
  void InsertRaw(const thtmlline& l) {
    HtmlInsertLine(*html, at, l.text, std::min<int32_t>(l.length, htmllinemax), l.kind);
    ++at;
  }
};

void DefaultPage(int32_t image, thtml& html) {
  html.linecount = 0;
  const std::string title = HtmlEscape(images[image].name);
  AppendHtmlLine(html, "<html>", htmlkinduser);
  AppendHtmlLine(html, " <head>", htmlkinduser);
  AppendHtmlLine(html, "  <title>" + title + "</title>", htmlkinduser);
  AppendHtmlLine(html, "  <meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">",
                 htmlkinduser);
  AppendHtmlLine(html, "  <meta name=\"generator\" content=\"Tobra v1.0\">", htmlkinduser);
  AppendHtmlLine(html, " </head>", htmlkinduser);
  AppendHtmlLine(html, "<body bgcolor=white link=#00003F vlink=#3F3F3F alink=#3F3F3F>",
                 htmlkinduser);
  AppendHtmlLine(html, "", htmlkinduser);
  AppendHtmlLine(html, "", htmlkindmap);
  AppendHtmlLine(html, "", htmlkinduser);
  AppendHtmlLine(html, "", htmlkindtable);
  AppendHtmlLine(html, "", htmlkinduser);
  AppendHtmlLine(html, "</body>", htmlkinduser);
  AppendHtmlLine(html, "</html>", htmlkinduser);
}

int32_t PositionIn(const std::vector<int32_t>& list, int32_t v) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == v) return int32_t(i) + 1;
  return 0;
}

void BubbleSort(std::vector<int32_t>& list) {
  for (size_t pass = 0; pass < list.size(); ++pass)
    for (size_t j = 0; j + 1 < list.size(); ++j)
      if (list[j + 1] < list[j]) std::swap(list[j], list[j + 1]);
}

struct tspans {
  int32_t row, column, rowspan, colspan;
};

tspans SliceSpans(const tslice& s, const std::vector<int32_t>& rows,
                  const std::vector<int32_t>& columns) {
  tspans t{};
  t.row = PositionIn(rows, s.y1);
  t.column = PositionIn(columns, s.x1);
  int32_t below = PositionIn(rows, s.y2 + 1);
  if (below == 0) below = int32_t(rows.size()) + 1;
  int32_t right = PositionIn(columns, s.x2 + 1);
  if (right == 0) right = int32_t(columns.size()) + 1;
  t.rowspan = below - t.row;
  t.colspan = right - t.column;
  return t;
}

// The user's lines inside the old table block, by the slice whose comment
// line they follow (0: before any); the comment lines themselves included.
std::map<int32_t, std::vector<thtmlline>> KeptTableLines(const thtml& html) {
  std::map<int32_t, std::vector<thtmlline>> kept;
  int32_t first = 0, last = 0;
  for (int32_t i = 1; i <= html.linecount; ++i)
    if (html.lines[i - 1].kind == htmlkindtable) {
      if (first == 0) first = i;
      last = i;
    }
  if (first == 0) return kept;
  static constexpr std::string_view marker = "<!-- user HTML for slice ";
  int32_t slice = 0;
  for (int32_t i = first; i <= last; ++i) {
    const thtmlline& l = html.lines[i - 1];
    if (l.kind == htmlkindtable) continue;
    const std::string text = LineOf(l);
    if (const size_t p = text.find(marker); p != std::string::npos)
      slice = std::atoi(text.c_str() + p + marker.size());
    kept[slice].push_back(l);
  }
  return kept;
}

// Removes the user's lines between the first and last line of the old
// table block (they come back with their slices).
void DropInsideTable(thtml& html) {
  int32_t first = 0, last = 0;
  for (int32_t i = 1; i <= html.linecount; ++i)
    if (html.lines[i - 1].kind == htmlkindtable) {
      if (first == 0) first = i;
      last = i;
    }
  for (int32_t i = last; i > first; --i)
    if (html.lines[i - 1].kind != htmlkindtable) HtmlRemoveLine(html, i);
}

std::string Num(int32_t v) { return std::to_string(v); }

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        if (uint8_t(ch) >= 32 && ch != 127) out += ch;
    }
  }
  return out;
}

namespace {

std::string PercentEncode(std::string_view text, bool keepurl) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const uint8_t c = uint8_t(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~' || c == '/';
    const bool urlsafe = keepurl && c > 32 && c < 127 && c != '"' && c != '<' && c != '>' &&
                         c != '\\' && c != '^' && c != '`' && c != '{' && c != '|' && c != '}';
    if (unreserved || urlsafe) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string HtmlPath(std::string_view path) { return HtmlEscape(PercentEncode(path, false)); }
std::string HtmlUrl(std::string_view url) { return HtmlEscape(PercentEncode(url, true)); }

const char* const areaattributenames[areaattributecount] = {
    "name",        "href",       "target",  "alt",     "class", "style",
    "onmouseover", "onmouseout", "onclick", "onfocus", "onblur"};

void AppendAreaAttribute(std::string& text, std::string_view name, std::string_view value) {
  if (value.empty()) return;
  text += " " + std::string(name) + "=\"" + (name == "href" ? HtmlUrl(value) : HtmlEscape(value)) +
          "\"";
}

std::vector<std::string> SplitHtmlLine(std::string_view text) {
  std::vector<std::string> out;
  while (text.size() > size_t(htmllinemax)) {
    // The last space outside a quoted value that leaves the piece within
    // the limit (a break inside a value would change it); the line's own
    // indentation does not count. Only a word longer than a line is cut.
    const size_t start = std::min(text.find_first_not_of(' '), text.size());
    size_t cut = 0, anyspace = 0;
    bool quoted = false;
    for (size_t i = start; i <= size_t(htmllinemax) && i < text.size(); ++i) {
      if (text[i] == '"') quoted = !quoted;
      else if (text[i] == ' ') {
        anyspace = i;
        if (!quoted) cut = i;
      }
    }
    if (cut == 0) cut = anyspace;
    if (cut == 0) cut = htmllinemax;
    out.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  out.emplace_back(text);
  return out;
}

void AppendHtmlLine(thtml& html, std::string_view text, int32_t kind) {
  HtmlInsertLine(html, html.linecount + 1, text.data(),
                 int32_t(std::min<size_t>(text.size(), htmllinemax)), kind);
}

namespace {

// ---- The stages of WriteSliceHtml ----

// The table's grid: the slices' distinct top edges (rows) and left edges
// (columns), ascending.
struct tgrid {
  std::vector<int32_t> rows, columns;
};

tgrid TableGrid(const timage& img, int32_t count) {
  tgrid g;
  for (int32_t i = 0; i < count; ++i) {
    const tslice& s = img.slices[i];
    if (!PositionIn(g.rows, s.y1)) {
      g.rows.push_back(s.y1);
      debuglog(" Table row " + Num(s.y1));
    }
    if (!PositionIn(g.columns, s.x1)) {
      g.columns.push_back(s.x1);
      debuglog(" Table column " + Num(s.x1));
    }
  }
  debuglog("Sorting table rows and columns...");
  BubbleSort(g.rows);
  BubbleSort(g.columns);
  return g;
}

// The slice numbers in table order, by row and then column; equal keys keep
// slice order.
std::vector<int32_t> TableOrder(const timage& img, int32_t count, const tgrid& g) {
  std::vector<int32_t> order(static_cast<size_t>(count));
  std::vector<int32_t> keys(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    order[size_t(i)] = i + 1;
    const tslice& s = img.slices[i];
    keys[size_t(i)] = PositionIn(g.rows, s.y1) * 1000 + PositionIn(g.columns, s.x1);
  }
  for (int32_t pass = 0; pass < count; ++pass)
    for (int32_t j = 0; j + 1 < count; ++j)
      if (keys[size_t(order[size_t(j) + 1] - 1)] < keys[size_t(order[size_t(j)] - 1)])
        std::swap(order[size_t(j)], order[size_t(j) + 1]);
  debuglog("Building HTML slice sort index...");
  for (int32_t i = 0; i < count; ++i) {
    const tslice& s = img.slices[order[size_t(i)] - 1];
    debuglog(" " + Num(i + 1) + ": slice " + Num(order[size_t(i)]) + ", key " +
             Num(keys[size_t(order[size_t(i)] - 1)]) + " at " + Num(s.x1) + "," + Num(s.y1));
  }
  return order;
}

// A piece of the page's picture that gets one map: a slice, or the whole
// image when there are no slices.
struct tpiece {
  int32_t x1, y1, x2, y2;
  std::string map;  // the map's name
};

std::vector<tpiece> Pieces(const timage& img, int32_t count, const std::vector<int32_t>& order) {
  std::vector<tpiece> pieces;
  if (count == 0) {
    pieces.push_back({0, 0, img.width - 1, img.height - 1, "imap"});
    return pieces;
  }
  for (const int32_t number : order) {
    const tslice& s = img.slices[number - 1];
    pieces.push_back({s.x1, s.y1, s.x2, s.y2, "imap" + Num(number)});
  }
  return pieces;
}

bool AreaShape(const tmap& m) {
  return m.points && m.pointcount >= 2 &&
         (m.kind == mapkindrectangle || m.kind == mapkindcircle || m.kind == mapkindpolygon);
}

// The map's bounds within the image; false when they miss the piece.
bool ClipMapToSlice(const timage& img, const tmap& m, const tpiece& p, int32_t& x1, int32_t& y1,
                    int32_t& x2, int32_t& y2) {
  if (!AreaShape(m)) return false;
  MapBounds(m, x1, y1, x2, y2);
  x1 = std::clamp(x1, 0, img.width - 1), x2 = std::clamp(x2, 0, img.width - 1);
  y1 = std::clamp(y1, 0, img.height - 1), y2 = std::clamp(y2, 0, img.height - 1);
  return !(p.x2 < x1 || p.y2 < y1 || x2 < p.x1 || y2 < p.y1);
}

// Whether the piece's map gets an area: only then may its image name it.
bool PieceHasAreas(const timage& img, const tpiece& p) {
  if (!img.maps) return false;
  int32_t x1, y1, x2, y2;
  for (int32_t k = 0; k < img.mapcount; ++k)
    if (ClipMapToSlice(img, img.maps[k], p, x1, y1, x2, y2)) return true;
  return false;
}

// The area of a map in a piece, coordinates relative to the piece; the alt
// text always (a reader of the page needs one), the other attributes the
// map carries as the properties dialog previews them.
std::string AreaTag(const timage& img, const tmap& m, const tpiece& p) {
  int32_t mx1, my1, mx2, my2;
  ClipMapToSlice(img, m, p, mx1, my1, mx2, my2);
  std::string area;
  if (m.kind == mapkindrectangle) {
    const int32_t x1 = std::max(mx1, p.x1) - p.x1, y1 = std::max(my1, p.y1) - p.y1;
    const int32_t x2 = std::min(mx2, p.x2) - p.x1, y2 = std::min(my2, p.y2) - p.y1;
    area = "  <area shape=\"rect\" coords=\"" + Num(x1) + "," + Num(y1) + "," + Num(x2) + "," +
           Num(y2) + "\"";
  } else if (m.kind == mapkindcircle) {
    const int32_t cx = (mx1 + mx2) / 2 - p.x1, cy = (my1 + my2) / 2 - p.y1;
    const int32_t r = std::min(mx2 - mx1, my2 - my1) / 2;
    area = "  <area shape=\"circle\" coords=\"" + Num(cx) + "," + Num(cy) + "," + Num(r) + "\"";
  } else {
    area = "  <area shape=\"poly\" coords=\"";
    for (int32_t k = 0; k < m.pointcount; ++k) {
      const int32_t px = std::clamp(m.points[k].x, 0, img.width - 1) - p.x1;
      const int32_t py = std::clamp(m.points[k].y, 0, img.height - 1) - p.y1;
      area += (k ? ", " : "") + Num(px) + "," + Num(py);
    }
    area += "\"";
  }
  area += " name=\"" + HtmlEscape(MapText(m, 1)) + "\" href=\"" + HtmlUrl(MapText(m, 2)) +
          "\" target=\"" + HtmlEscape(MapText(m, 3)) + "\" alt=\"" + HtmlEscape(MapText(m, 4)) +
          "\"";
  for (int32_t n = 5; n <= areaattributecount; ++n)
    AppendAreaAttribute(area, areaattributenames[n - 1], MapText(m, n));
  return area + ">";
}

// The content of an image or frame slice's cell.
std::string CellContent(const tslice& s, int32_t type, bool mapped, const std::string& map) {
  const int32_t w = s.x2 - s.x1 + 1, h = s.y2 - s.y1 + 1;
  const std::string url = SliceText(s, 2);
  if (type == sliceframe)
    return "<iframe src=\"" + HtmlUrl(url) + "\" frameborder=0 scrolling=auto width=\"" + Num(w) +
           "\" height=\"" + Num(h) + "\"></iframe>";
  const tstring127& f = s.settings.filename;
  const std::string file(f.text, std::min<size_t>(f.length, 127));
  std::string content = "<img src=\"img/" + HtmlPath(file) + "\" width=\"" + Num(w) +
                        "\" height=\"" + Num(h) + "\" border=0 alt=\"" +
                        HtmlEscape(SliceText(s, slicealttext)) + "\"";
  if (mapped) content += " usemap=\"#" + map + "\"";
  content += ">";
  if (!url.empty())
    content = "<a href=\"" + HtmlUrl(url) + "\" target=\"" + HtmlEscape(SliceText(s, 3)) + "\">" +
              content + "</a>";
  return content;
}

// The table that puts the picture together (kind 4), the user's lines
// inside it kept with their slices. mapped tells, per piece, whether its
// map has areas.
void WriteTableBlock(twriter& w, const timage& img, const tgrid& g,
                     const std::vector<int32_t>& order, const std::vector<tpiece>& pieces,
                     const std::vector<bool>& mapped) {
  thtml& html = *w.html;
  std::map<int32_t, std::vector<thtmlline>> kept = KeptTableLines(html);
  DropInsideTable(html);
  w.Insert(" <table width=" + Num(img.width) + " height=" + Num(img.height) +
               " border=0 cellspacing=0 cellpadding=0>",
           htmlkindtable, true);
  // User lines that stood in the block before any slice's cell.
  if (auto it = kept.find(0); it != kept.end())
    for (const thtmlline& l : it->second) w.InsertRaw(l);
  int32_t currentrow = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    const int32_t number = order[i];
    const tslice& s = img.slices[number - 1];
    const tspans t = SliceSpans(s, g.rows, g.columns);
    if (t.row > currentrow) {
      if (currentrow > 0) w.Insert("  </tr>", htmlkindtable, false);
      w.Insert("  <tr>", htmlkindtable, false);
      currentrow = t.row;
    }
    std::string cell = "   <td width=" + Num(s.x2 - s.x1 + 1) + " height=" + Num(s.y2 - s.y1 + 1);
    if (t.colspan > 1) cell += " colspan=" + Num(t.colspan);
    if (t.rowspan > 1) cell += " rowspan=" + Num(t.rowspan);
    cell += ">";
    const int32_t type = SliceType(s);
    if (type == slicenoimage) {
      w.Insert(cell, htmlkindtable, false);
      if (auto it = kept.find(number); it != kept.end()) {
        for (const thtmlline& l : it->second) w.InsertRaw(l);
      } else {
        w.Insert("     <!-- user HTML for slice " + Num(number) + " -->", htmlkinduser, false);
      }
      w.Insert("   </td>", htmlkindtable, false);
      continue;
    }
    w.Insert(cell + CellContent(s, type, mapped[i], pieces[i].map) + "</td>", htmlkindtable, false);
  }
  if (order.empty()) {
    // The empty placeholder map is on the page when the image has no maps.
    const bool named = mapped[0] || img.mapcount <= 0 || !img.maps;
    w.Insert("  <tr>", htmlkindtable, false);
    w.Insert("   <td><img src=\"" + HtmlPath(img.name) + "\" border=0 alt=\"\"" +
                 (named ? " usemap=\"#imap\"" : "") + "></td>",
             htmlkindtable, false);
  }
  w.Insert("  </tr>", htmlkindtable, false);
  w.Insert(" </table>", htmlkindtable, false);
}

// One map per piece that a map meets (kind 3); the empty placeholder when
// the image has no maps. When maps meet no piece the old block stays.
void WriteMapBlock(twriter& w, const timage& img, const std::vector<tpiece>& pieces,
                   const std::vector<bool>& mapped) {
  if (img.mapcount <= 0 || !img.maps) {
    w.Insert(" <map name=\"imap\">", htmlkindmap, true);
    w.Insert(" </map>", htmlkindmap, false);
    return;
  }
  bool first = true;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!mapped[i]) continue;
    const tpiece& p = pieces[i];
    w.Insert(" <map name=\"" + p.map + "\">", htmlkindmap, first);
    first = false;
    int32_t x1, y1, x2, y2;
    for (int32_t k = 0; k < img.mapcount; ++k)
      if (ClipMapToSlice(img, img.maps[k], p, x1, y1, x2, y2))
        w.Insert(AreaTag(img, img.maps[k], p), htmlkindmap, false);
    w.Insert(" </map>", htmlkindmap, false);
  }
}

}  // namespace

void WriteSliceHtml(int32_t image) {
  if (!Live(image)) return;
  timage& img = images[image];
  thtml& html = ImageHtml(image);
  if (!html.lines || html.linecount <= 0) DefaultPage(image, html);
  debuglog("Generating HTML");
  const int32_t count = img.slices ? std::max(img.slicecount, 0) : 0;
  const tgrid grid = TableGrid(img, count);
  const std::vector<int32_t> order = TableOrder(img, count, grid);
  const std::vector<tpiece> pieces = Pieces(img, count, order);
  std::vector<bool> mapped(pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) mapped[i] = PieceHasAreas(img, pieces[i]);
  twriter w;
  w.html = &html;
  WriteTableBlock(w, img, grid, order, pieces, mapped);
  WriteMapBlock(w, img, pieces, mapped);
}

}  // namespace tobra
