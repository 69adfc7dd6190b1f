/*
 * Builds the HTML of a web gallery from one shared table, gallerythumbs, and writes it out as
 * photo pages and index pages. CollectGalleryThumbnails has to run first: it lists the thumbnail
 * files, takes in their comments and sorts, and from then on a position in the table decides both
 * a photo's neighbours and the index page it appears on. The page builders read the global
 * settings in gallery and compose lines from small helpers, while the two writers walk the table
 * or the page numbers and count the files that fail. Page names come from one place, so links and
 * written files agree.
 */
#include "exchange/gallery_pages.h"

#include <algorithm>
#include <cstdio>

#include "exchange/gallery_settings.h"
#include "platform/core/os_files.h"
#include "platform/core/os_text.h"
#include "platform/core/os_time.h"
#include "system/bugreport.h"

namespace tobra {

// Holds one gallery at a time: each collection clears it first, and the page builders address it
// by 0-based position.
std::vector<tgallerythumb> gallerythumbs;

namespace {

const char* const monthnames[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                    "jul", "aug", "sep", "oct", "nov", "dec"};

// S gives a setting as it stands; H gives it escaped, for text and attribute values.
std::string S(const tshortstring& s) { return ShortString(s); }
std::string H(const tshortstring& s) { return GalleryHtml(ShortString(s)); }
std::string N(int32_t v) { return std::to_string(v); }

std::string Hex(const int32_t (&c)[3]) {
  char text[8];
  // Masking to one byte keeps each part at two digits, so six digits and the end mark fit the
  // buffer; 255, 128, 0 gives FF8000.
  std::snprintf(text, sizeof text, "%02X%02X%02X", unsigned(c[0] & 255), unsigned(c[1] & 255),
                unsigned(c[2] & 255));
  return text;
}

struct tpage {
  std::string text;
  void Line(const std::string& line = {}) { text += line + "\r\n"; }
};

std::string Generator() { return "Tobra v" + BugReportVersion; }

// Lines 1 to 6 of every page: the head with its title.
void Head(tpage& p, const std::string& title) {
  p.Line("<html>");
  p.Line("<head>");
  p.Line("<title>" + GalleryHtml(title) + "</title>");
  p.Line("<meta name=\"generator\" content=\"" + Generator() + "\">");
  // A charset that is refused or not set comes back empty, and the whole meta line is then left
  // out.
  const std::string charset = GalleryCharset(S(gallery.Charset));
  if (!charset.empty())
    p.Line("<meta http-equiv=Content-Type content=\"text/html; charset=" + charset + "\">");
  p.Line("</head>");
}

void Credits(tpage& p) {
  p.Line();
  p.Line("<!-- Generated with " + Generator() + " -->");
  p.Line("<!-- Tobra, the image editor, by the Tobra authors -->");
  p.Line("<!-- $ https://tobra.example.org/ -->");
  p.Line();
}

// The tag is left open and ends in a blank, so that the caller can append Background and then
// further attributes or the closing bracket.
std::string BodyColours() {
  return "<body bgcolor=#" + Hex(gallery.Back) + " link=#" + Hex(gallery.Link) + " alink=#" +
         Hex(gallery.Link) + " vlink=#" + Hex(gallery.Link) + " ";
}

// The texture behind a page, from the page's folder; no attribute without
// one (an empty one would tile the folder's own address).
std::string Background(const std::string& up) {
  // Copying the texture into the gallery folder reduces the setting to a bare name, so up is all
  // the path needed: "../" from Pages, nothing from an index page.
  if (gallery.Texture.length == 0) return "";
  return "background=\"" + up + GalleryUrl(S(gallery.Texture)) + "\" ";
}

// Opens a font element that the caller has to close.
std::string FontLine(const std::string& size) {
  return "<font face=\"" + H(gallery.Font) + "\" size=\"" + size + "\" color=#" +
         Hex(gallery.Text) + ">";
}

// Previous and Next cells of a photo page.
std::string StepCell(const std::string& target, const tshortstring& caption,
                     const tshortstring& file) {
  // Type 2 shows an image file from the gallery folder, one level above the photo pages; other
  // types use a form whose submit button opens the target. GalleryUrl encodes quotes too, so its
  // result needs no HTML escaping inside an attribute.
  if (gallery.ButtonType != 2)
    return "<td><form action=\"" + GalleryUrl(target) + "\">" + "<input type=\"submit\" value=\"" +
           H(caption) + "\">" + "</form></td>";
  std::string cell = "<td><a href=\"" + GalleryUrl(target) + "\"><img src=\"../" +
                     GalleryUrl(S(file)) + "\" border=\"0\"";
  if (gallery.ButtonBubble) cell += " alt=\"" + H(caption) + "\"";
  return cell + "></a></td>";
}

std::string StemOf(const std::string& name) {
  // Counts on a dot and three letters at the end: "photo.jpg" gives "photo". A name under four
  // characters gives an empty stem, as the subtraction would wrap around.
  return name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
}

// The sort key "by date": year, then month, day, hour, minute and second
// padded to two digits.
std::string TimeKey(uint32_t packed) {
  tdatetime dt;
  UnpackDateTime(packed, dt);
  char text[32];
  // 7 March 2007, 9:05:03 gives "20070307090503". Thanks to the padding, comparing the strings
  // byte by byte puts four-digit years in time order.
  std::snprintf(text, sizeof text, "%u%02u%02u%02u%02u%02u", unsigned(dt.year), unsigned(dt.month),
                unsigned(dt.day), unsigned(dt.hour), unsigned(dt.minute), unsigned(dt.second));
  return text;
}

bool Before(const tgallerythumb& a, const tgallerythumb& b) {
  switch (gallery.Sorting) {
    case 2: return a.name < b.name;  // bytes: "B.jpg" before "a.jpg"
    case 3: return a.size < b.size;
    case 4: return TimeKey(a.time) < TimeKey(b.time);
    // No entry comes before another, so the stable sort leaves the listing order alone.
    default: return false;
  }
}

// The minimum of 1 for both factors keeps the page arithmetic from dividing by zero when a setting
// is 0 or negative.
int32_t PageSize() { return std::max(1, gallery.Cols) * std::max(1, gallery.Rows); }

}  // namespace

void GalleryPageNames(std::string& base, std::string& extension) {
  switch (gallery.ExtType) {
    case 2: base = "index", extension = ".html"; break;
    case 3: {
      const std::string name = S(gallery.IndexFileName);
      const size_t dot = name.rfind('.');
      // Splitting at the last dot turns "album.php" into "album" and ".php", so the second index
      // page becomes "page2.php". A name without a dot gives pages without an extension.
      if (dot == std::string::npos) base = name, extension.clear();
      else base = name.substr(0, dot), extension = name.substr(dot);
      // The name is the index file's own: it holds no folder.
      if (base.empty() || base.find('/') != std::string::npos || base == "." || base == "..")
        base = "index";
      // The extension is appended to every page name, so a slash in it would lead into another
      // folder.
      if (extension.find('/') != std::string::npos) extension = ".htm";
      break;
    }
    default: base = "index", extension = ".htm"; break;
  }
}

std::string GalleryIndexName(int32_t n) {
  std::string base, extension;
  GalleryPageNames(base, extension);
  return n <= 1 ? base + extension : "page" + N(n) + extension;
}

std::string GalleryPhotoPageName(const std::string& thumb) {
  std::string base, extension;
  GalleryPageNames(base, extension);
  return StemOf(thumb) + extension;
}

std::string GalleryHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      // A line break in a setting or comment would split the line or attribute it lands in, so
      // each such byte becomes a blank.
      case '\r':
      case '\n': out += ' '; break;
      default: out += c;
    }
  }
  return out;
}

std::string GalleryUrl(std::string_view path) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // The bytes have to be unsigned: a byte of 128 or more in a signed char would make the shift
  // below negative and index in front of digits. Each byte of a multi-byte character is encoded by
  // itself.
  for (unsigned char c : path) {
    // The percent sign is not plain, so a path that is already encoded is encoded again: "a%20"
    // gives "a%2520".
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

std::string GalleryCharset(std::string_view text) {
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.' || c == ':';
    // One unfit byte refuses the whole text, because the value goes into the meta line without
    // escaping.
    if (!ok) return {};
  }
  return std::string(text);
}

std::string GalleryDateText(uint32_t packed) {
  tdatetime dt;
  UnpackDateTime(packed, dt);
  // The clamp keeps the index inside monthnames whatever the packed value holds; a month of 0
  // reads as "jan".
  const int32_t m = std::clamp<int32_t>(dt.month, 1, 12);
  return N(dt.day) + "." + monthnames[m - 1] + " " + N(dt.year);
}

std::string GalleryDateTimeText(uint32_t packed) {
  tdatetime dt;
  UnpackDateTime(packed, dt);
  char minute[4];
  // The remainder holds the minute to two digits, which fit the buffer with the end mark; 5 gives
  // "05".
  std::snprintf(minute, sizeof minute, "%02u", unsigned(dt.minute % 100));
  return GalleryDateText(packed) + ", " + N(dt.hour) + ":" + minute;
}

void CollectGalleryThumbnails(const std::string& folder, const std::string& extension) {
  gallerythumbs.clear();
  tfindrec rec;
  for (FindFirstEntry(folder + "/*." + extension, findfiles, rec); findresult == 0;
       FindNextEntry(rec)) {
    // The break still passes through FindEnd below, so the listing is also closed when the table
    // is full.
    if (int32_t(gallerythumbs.size()) >= gallerythumbmax) break;
    tgallerythumb t;
    t.name = rec.name;
    // Larger files are held at INT32_MAX instead of wrapping to a wrong size, which would upset
    // the sort by size.
    t.size = int32_t(std::min<int64_t>(rec.size, INT32_MAX));
    t.time = rec.time;
    // The comment file shares the thumbnail's name up to the last three letters, the way
    // addcomment names it: "a.jpg" pairs with "a.cmt".
    if (t.name.size() >= 3) {
      const std::string commentfile = folder + "/" + t.name.substr(0, t.name.size() - 3) + "cmt";
      if (std::FILE* f = OpenRegularFile(commentfile)) {
        // One line of at most 255 bytes is read, the length that addcomment writes.
        char line[256] = {};
        if (std::fgets(line, sizeof line, f)) {
          t.comment = line;
          while (!t.comment.empty() && (t.comment.back() == '\n' || t.comment.back() == '\r'))
            t.comment.pop_back();
        }
        std::fclose(f);
        // The file goes once it has been opened, even if no line could be read. It would otherwise
        // stay among the gallery's files, and a later run could take up an old comment.
        EraseFile(commentfile);
      }
    }
    gallerythumbs.push_back(std::move(t));
  }
  FindEnd(rec);
  // Equal entries keep their listing order, as the neighbour exchanges did.
  std::stable_sort(gallerythumbs.begin(), gallerythumbs.end(), Before);
}

void SwapGalleryEntries(int32_t k) {
  // A k without a following entry, negative or at the last position, changes nothing.
  if (k >= 0 && k + 1 < int32_t(gallerythumbs.size()))
    std::swap(gallerythumbs[size_t(k)], gallerythumbs[size_t(k) + 1]);
}

std::string GalleryPhotoPageText(int32_t k) {
  const int32_t count = int32_t(gallerythumbs.size());
  // k is not checked here: the caller has to pass a position inside the table.
  const tgallerythumb& t = gallerythumbs[size_t(k)];
  tpage p;
  Head(p, S(gallery.Title));
  p.Line(BodyColours() + Background("../") + "leftmargin=\"" + N(gallery.MarginLeft) +
         "\" topmargin=\"" + N(gallery.MarginTop) + "\" rightmargin=\"" + N(gallery.MarginRight) +
         "\" bottommargin=\"" + N(gallery.MarginBottom) + "\">");
  Credits(p);
  p.Line("<center>");
  // The first photo gets no Previous cell and the last no Next cell. The cell between them finds
  // its index page from the position: with 5 by 4 thumbnails a page, entry 20 gives 20 / 20 + 1 =
  // page 2.
  if (gallery.Navigate) {
    p.Line("<table><tr>");
    if (k > 0)
      p.Line(StepCell(GalleryPhotoPageName(gallerythumbs[size_t(k) - 1].name), gallery.PrevText,
                      gallery.PrevFile));
    // The index page that holds this entry.
    const std::string up = "../" + GalleryIndexName(k / PageSize() + 1);
    if (gallery.ButtonType != 2) {
      p.Line("<td><form action=\"" + GalleryUrl(up) + "\">" + "<input type=\"submit\" value=\"" +
             H(gallery.UpText) + "\">" + "</form></td>");
    } else {
      std::string cell = "<td><a href=\"" + GalleryUrl(up) + "\">" + "<img src=\"../" +
                         GalleryUrl(S(gallery.UpFile)) + "\" border=\"0\"";
      if (gallery.ButtonBubble) cell += " alt=\"" + H(gallery.UpText) + "\"";
      p.Line(cell + "></a></td>");
    }
    if (k + 1 < count)
      p.Line(StepCell(GalleryPhotoPageName(gallerythumbs[size_t(k) + 1].name), gallery.NextText,
                      gallery.NextFile));
    p.Line("</tr></table>");
  }
  p.Line(FontLine(N(gallery.FontSize)));
  if (gallery.Header.length) p.Line(S(gallery.Header) + "<br><br>");
  p.Line("<img src=\"../Images/" + GalleryUrl(t.name) + "\" border=\"" + N(gallery.Border) +
         "\" alt=\"" + GalleryHtml(t.comment) + "\"><br>");
  if (gallery.Footer.length) p.Line("<br>" + S(gallery.Footer) + "<br>");
  p.Line("</center>");
  p.Line("</font>");
  p.Line("</body>");
  p.Line("</html>");
  return p.text;
}

int32_t GalleryIndexPageCount() {
  const int32_t count = int32_t(gallerythumbs.size());
  // Rounds up: 45 thumbnails at 20 a page give (45 + 19) / 20 = 3. An empty table still gives one
  // page, so that there is an index to open.
  return std::max(1, (count + PageSize() - 1) / PageSize());
}

std::string GalleryIndexPageText(int32_t page, int32_t pages, const std::string& title) {
  const int32_t count = int32_t(gallerythumbs.size());
  const int32_t cols = std::max(1, gallery.Cols), rows = std::max(1, gallery.Rows);
  tpage p;
  Head(p, title);
  std::string body = BodyColours() + Background("");
  // The text ends in a blank with or without a texture, and the closing bracket takes that blank's
  // place.
  body.back() = '>';
  p.Line(body);
  Credits(p);
  if (gallery.TitleAlign == 2) p.Line("<center>");
  else if (gallery.TitleAlign == 3) p.Line("<p align=\"right\">");
  p.Line("<font face=\"" + H(gallery.Font) + "\" size=\"6\" color=#" + Hex(gallery.Text) + ">");
  p.Line("<b>" + GalleryHtml(title) + "</b><br>");
  p.Line("<font size=\"3\">");
  std::string info;
  // Puts a comma before each part but the first, so settings left empty leave no stray separators.
  auto part = [&info](const std::string& text) { info += (info.empty() ? "" : ", ") + text; };
  if (gallery.Author.length) part("Author: " + H(gallery.Author));
  if (gallery.Date.length) part(H(gallery.Date));
  if (gallery.Mail.length)
    part("<a href=\"mailto:" + H(gallery.Mail) + "\">" + H(gallery.Mail) + "</a>");
  if (!info.empty()) p.Line(info + "<br>");
  if (gallery.TitleAlign == 1) {
    p.Line("<br>");
  } else if (gallery.TitleAlign == 2) {
    p.Line("</center>");
    p.Line("<br>");
  } else {
    p.Line("</p>");
  }
  p.Line("<center>");
  p.Line("<table border=0 cellspacing=0 cellpadding=0>");
  int32_t j = (page - 1) * cols * rows;  // 0-based entry
  // Opens the anchor and leaves it open; the image cell and each caption write the end tag. For
  // "a.jpg", target 2 gives "Images/a.jpg", target 3 "Images/a.zip" and the default the photo page
  // in Pages.
  auto link = [&](const tgallerythumb& t) {
    switch (gallery.LinkTarget) {
      case 2: return "<a href=\"Images/" + GalleryUrl(t.name) + "\">";
      case 3: return "<a href=\"Images/" + GalleryUrl(StemOf(t.name) + ".zip") + "\">";
      default: return "<a href=\"Pages/" + GalleryUrl(GalleryPhotoPageName(t.name)) + "\">";
    }
  };
  for (int32_t r = 0; r < rows; ++r) {
    p.Line("<tr>");
    const int32_t j0 = j;
    for (int32_t c = 0; c < cols; ++c, ++j) {
      p.Line("<td align=\"center\">");
      // Places past the last entry still get an empty cell, so a short last page keeps the full
      // grid.
      if (j < count) {
        const tgallerythumb& t = gallerythumbs[size_t(j)];
        const std::string alt =
            !t.comment.empty() ? t.comment : (gallery.Tags ? t.name : std::string());
        p.Line(link(t));
        p.Line("<img src=\"Thumbs/" + GalleryUrl(t.name) + "\" border=\"" + N(gallery.Border) +
               "\" hspace=\"" + N(gallery.ThumbHorizSpace) + "\" vspace=\"" +
               N(gallery.ThumbVertSpace) + "\" alt=\"" + GalleryHtml(alt) + "\">" + "</a>");
      }
      p.Line("</td>");
    }
    p.Line("</tr>");
    if (gallery.Caption > 1) {
      // The caption row shows the same entries as the image row above it, so j goes back to where
      // that row began; the loop then leaves it at the start of the next row.
      j = j0;
      p.Line("<tr>");
      for (int32_t c = 0; c < cols; ++c, ++j) {
        p.Line("<td align=\"center\" valign=\"top\">");
        if (j < count) {
          const tgallerythumb& t = gallerythumbs[size_t(j)];
          p.Line(link(t));
          p.Line(FontLine(N(gallery.FontSize)));
          const std::string name = GalleryHtml(t.name);
          switch (gallery.Caption) {
            case 3:
              // Whole kilobytes of the thumbnail file, rounded down: 5000 bytes show as 4 kb.
              p.Line(name + "</a>" + ", " + N(t.size / 1024) + " kb");
              p.Line("<br>&nbsp;");
              break;
            case 4: p.Line(GalleryDateTimeText(t.time) + "</a><br>&nbsp;"); break;
            case 5:
              p.Line(name + "</a>" + ", " + GalleryDateText(t.time));
              p.Line("<br>&nbsp;");
              break;
            default: p.Line(name + "</a><br>&nbsp;"); break;
          }
          p.Line("</font>");
        }
        p.Line("</td>");
      }
      p.Line("</tr>");
    }
  }
  p.Line("</table>");
  if (pages > 1) {
    p.Line();
    p.Line("<br>");
    p.Line("<font size=\"1\">");
    if (page > 1)
      p.Line("<a href=\"" + GalleryUrl(GalleryIndexName(page - 1)) + "\">Prev</a>&nbsp;");
    for (int32_t n = 1; n <= pages; ++n) {
      if (n == page) p.Line("<b>" + N(n) + "</b>&nbsp;");
      else p.Line("<a href=\"" + GalleryUrl(GalleryIndexName(n)) + "\">" + N(n) + "</a>&nbsp;");
    }
    if (page < pages) p.Line("<a href=\"" + GalleryUrl(GalleryIndexName(page + 1)) + "\">Next</a>");
  }
  p.Line();
  p.Line("</center>");
  p.Line();
  p.Line("</body>");
  p.Line("</html>");
  return p.text;
}

int32_t WriteGalleryPhotoPage(const std::string& folder) {
  int32_t failed = 0;
  // A file that fails is counted and the loop goes on, so one failure does not cost the remaining
  // pages.
  for (int32_t k = 0; k < int32_t(gallerythumbs.size()); ++k)
    if (!WriteFileReplacing(folder + "/" + GalleryPhotoPageName(gallerythumbs[size_t(k)].name),
                            GalleryPhotoPageText(k)))
      ++failed;
  return failed;
}

int32_t WriteGalleryIndexPage(const std::string& folder, const std::string& title) {
  int32_t failed = 0;
  // The count is taken once and passed on, so every index page lists the same page links.
  const int32_t pages = GalleryIndexPageCount();
  for (int32_t page = 1; page <= pages; ++page)
    if (!WriteFileReplacing(folder + "/" + GalleryIndexName(page),
                            GalleryIndexPageText(page, pages, title)))
      ++failed;
  return failed;
}

}  // namespace tobra
