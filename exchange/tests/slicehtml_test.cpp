// The slice HTML writer: the default page, the table of the slices with its
// spans, the maps of each slice, the user's lines kept through every
// regeneration, escaped texts and paths, lines split between attributes,
// and every page accepted by tidy.
#include "exchange/slicehtml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "image/htmlview.h"
#include "image/image.h"
#include "image/tests/composite_support.h"
#include "platform/core/os_memory.h"
#include "tools/maps.h"
#include "tools/slices.h"

namespace tobra {
namespace {

// The text carries its length in one byte and no closing zero, so anything past 255 characters is
// cut here.
void SetText(tstring255& s, const std::string& text) {
  s.length = uint8_t(std::min<size_t>(text.size(), 255));
  std::memcpy(s.text, text.data(), s.length);
}

// The tests set up slices and maps, call WriteSliceHtml and read the page from the lines kept with
// the image; only the check by tidy writes files.
class SliceHtmlTest : public testsupport::ImageFixture {
 protected:
  int32_t Image(int32_t w, int32_t h, const std::string& name) {
    const int32_t id = NewImage(w, h, 1);
    SetRecordName(images[id].name, sizeof images[id].name, name);
    return id;
  }
  // A new slice goes last, so its name is set at slicecount - 1. The name is copied without a
  // limit and must fit the field. A failed assertion leaves only this helper, not the calling
  // test.
  static void Slice(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    const std::string& file) {
    ASSERT_TRUE(AddSlice(id, x1, y1, x2, y2));
    tslice& s = images[id].slices[images[id].slicecount - 1];
    s.settings.filename.length = uint8_t(file.size());
    std::memcpy(s.settings.filename.text, file.data(), file.size());
  }
  static std::string Page(int32_t id) {
    std::string out;
    const thtml& h = *images[id].html;
    for (int32_t i = 0; i < h.linecount; ++i)
      out += std::string(h.lines[i].text, h.lines[i].length) + "\n";
    return out;
  }
  // Gives one digit for each line, so the kinds line up with the lines of Page; this holds while
  // kinds stay below 10.
  static std::string Kinds(int32_t id) {
    std::string out;
    const thtml& h = *images[id].html;
    for (int32_t i = 0; i < h.linecount; ++i) out += char('0' + h.lines[i].kind);
    return out;
  }
  // tidy's verdict on the page: its exit status (0 clean, 1 warnings, 2
  // errors) and what it said.
  static int32_t Tidy(const std::string& page, std::string& said) {
    const std::string dir = ::testing::TempDir();
    const std::string file = dir + "/slicehtml_page.html", log = dir + "/slicehtml_tidy.txt";
    std::ofstream(file) << page;
    // Failures of the tool itself also fail the callers, who want less than 2: a missing tidy
    // gives the shell's 127, an abnormal end the 99 below.
    const int status =
        std::system(("tidy -q -e -f " + log + " " + file + " >/dev/null 2>&1").c_str());
    std::ifstream in(log);
    said.assign(std::istreambuf_iterator<char>(in), {});
    std::remove(file.c_str());
    std::remove(log.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
  }
};

TEST_F(SliceHtmlTest, OneSliceMakesTheDefaultPageWithOneCell) {
  // The names hold characters that need care in both places: in the title they become entities,
  // while in src the less-than sign is %3C, the quote %22 and the ampersand %26.
  const int32_t id = Image(40, 20, "a<b\"c&.png");
  Slice(id, 0, 0, 39, 19, "a<b\"c&s1.gif");
  WriteSliceHtml(id);
  EXPECT_EQ(Page(id),
            "<html>\n"
            " <head>\n"
            "  <title>a&lt;b&quot;c&amp;.png</title>\n"
            "  <meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
            "  <meta name=\"generator\" content=\"Tobra v1.0\">\n"
            " </head>\n"
            "<body bgcolor=white link=#00003F vlink=#3F3F3F alink=#3F3F3F>\n"
            "\n"
            " <map name=\"imap\">\n"
            " </map>\n"
            "\n"
            " <table width=40 height=20 border=0 cellspacing=0 cellpadding=0>\n"
            "  <tr>\n"
            "   <td width=40 height=20><img src=\"img/a%3Cb%22c%26s1.gif\" width=\"40\" "
            "height=\"20\" border=0 alt=\"\"></td>\n"
            "  </tr>\n"
            " </table>\n"
            "\n"
            "</body>\n"
            "</html>\n");
  EXPECT_EQ(Kinds(id), "1111111133144444111");
  std::string said;
  EXPECT_LT(Tidy(Page(id), said), 2) << said;
}

TEST_F(SliceHtmlTest, SpansLinksMapsAndEscapes) {
  // Two slices of 50 by 30 lie above one of 100 by 30, which makes two columns and gives the lower
  // cell a colspan of 2.
  const int32_t id = Image(100, 60, "two.png");
  Slice(id, 0, 0, 49, 29, "two_s1.gif");
  Slice(id, 50, 0, 99, 29, "two_s2.gif");
  Slice(id, 0, 30, 99, 59, "two s3.jpg");
  tslice& first = images[id].slices[0];
  SetText(first.texts[1], "http://example.com/a b?x=1&y=\"2\"");
  SetText(first.texts[2], "_bl<ank");
  // A rectangle across slices 1 and 3 and a circle inside slice 2.
  const int32_t r = AddMap(id, mapkindrectangle, 10, 20);
  ASSERT_GT(r, 0);
  // AddMap returns a number from 1 and sets the first point; the second is the opposite corner.
  // The rectangle 10,20 to 30,40 is cut at each slice: slice 1 ends at y 29 and gets 10,20,30,29,
  // while slice 3 starts at y 30 and gets 10,0,30,10.
  images[id].maps[r - 1].points[1] = {30, 40};
  SetText(images[id].maps[r - 1].properties[0], "m<1>");
  const int32_t c = AddMap(id, mapkindcircle, 60, 5);
  // A circle is stored by the corners of its box: 60,5 to 80,25 has centre 70,15 and radius 10,
  // and slice 2 starts at x 50, so the area reads 20,15,10.
  images[id].maps[c - 1].points[1] = {80, 25};
  WriteSliceHtml(id);
  const std::string page = Page(id);
  EXPECT_NE(
      page.find("   <td width=50 height=30><a href=\"http://example.com/a%20b?x=1&amp;y=%222%22\" "
                "target=\"_bl&lt;ank\"><img src=\"img/two_s1.gif\" width=\"50\" height=\"30\" "
                "border=0 alt=\"\" usemap=\"#imap1\"></a></td>\n"),
      std::string::npos)
      << page;
  EXPECT_NE(page.find("   <td width=100 height=30 colspan=2><img src=\"img/two%20s3.jpg\""),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("  </tr>\n  <tr>\n   <td width=100"), std::string::npos) << page;
  EXPECT_NE(page.find(" <map name=\"imap1\">\n  <area shape=\"rect\" coords=\"10,20,30,29\" "
                      "name=\"m&lt;1&gt;\" href=\"#\" target=\"\" alt=\"\">\n </map>\n"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(" <map name=\"imap2\">\n  <area shape=\"circle\" coords=\"20,15,10\""),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(" <map name=\"imap3\">\n  <area shape=\"rect\" coords=\"10,0,30,10\""),
            std::string::npos)
      << page;
  std::string said;
  EXPECT_LT(Tidy(page, said), 2) << said;
}

// The names of the maps a page uses (usemap) and of those it holds.
void MapNames(const std::string& page, std::vector<std::string>& used,
              std::vector<std::string>& held) {
  // One loop serves both: the key ends where the name begins, so the name runs to the next quote.
  // Names are appended in page order, and a caller that reuses its lists clears them first.
  for (const auto& [key, list] :
       {std::pair<std::string, std::vector<std::string>*>{"usemap=\"#", &used},
        {"<map name=\"", &held}})
    for (size_t at = page.find(key); at != std::string::npos; at = page.find(key, at + 1)) {
      const size_t from = at + key.size();
      list->push_back(page.substr(from, page.find('"', from) - from));
    }
}

// Every area and every slice image carries its alt text, escaped; an image
// names only a map the page holds (a slice no map meets names none), and
// with no slices the whole image's map holds the areas; tidy finds no alt
// missing.
TEST_F(SliceHtmlTest, AltTextsReachThePageAndEveryNamedMapIsOnIt) {
  const int32_t id = Image(100, 60, "alt.png");
  Slice(id, 0, 0, 49, 29, "alt_s1.gif");
  Slice(id, 50, 0, 99, 29, "alt_s2.gif");
  Slice(id, 0, 30, 99, 59, "alt_s3.gif");
  // slicealttext counts from 1 while texts is indexed from 0.
  SetText(images[id].slices[0].texts[slicealttext - 1], "Our \"shop\" & <more>");
  SetText(images[id].slices[2].texts[slicealttext - 1], "footer");
  // A rectangle inside slice 1 only.
  const int32_t r = AddMap(id, mapkindrectangle, 5, 5);
  ASSERT_GT(r, 0);
  tmap& m = images[id].maps[r - 1];
  m.points[1] = {20, 20};
  // Properties 3, 4 and 8 come out as alt, class and onclick, and the apostrophes in the last are
  // escaped too.
  SetText(m.properties[3], "Go to the <shop>");
  SetText(m.properties[4], "nav");
  SetText(m.properties[8], "return go('a')");
  WriteSliceHtml(id);
  std::string page = Page(id);
  EXPECT_NE(page.find("<img src=\"img/alt_s1.gif\" width=\"50\" height=\"30\" border=0 "
                      "alt=\"Our &quot;shop&quot; &amp; &lt;more&gt;\" usemap=\"#imap1\">"),
            std::string::npos)
      << page;
  // The cell closes right after the empty alt, which shows that slice 2 names no map.
  EXPECT_NE(page.find("<img src=\"img/alt_s2.gif\" width=\"50\" height=\"30\" border=0 "
                      "alt=\"\"></td>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("border=0 alt=\"footer\"></td>"), std::string::npos) << page;
  EXPECT_NE(page.find("  <area shape=\"rect\" coords=\"5,5,20,20\" name=\"map1\" href=\"#\" "
                      "target=\"\" alt=\"Go to the &lt;shop&gt;\" class=\"nav\" "
                      "onclick=\"return go(&#39;a&#39;)\">"),
            std::string::npos)
      << page;
  std::vector<std::string> used, held;
  MapNames(page, used, held);
  EXPECT_EQ(used, std::vector<std::string>{"imap1"}) << page;
  EXPECT_EQ(held, std::vector<std::string>{"imap1"}) << page;
  std::string said;
  EXPECT_LT(Tidy(page, said), 2) << said;
  // A missing alt is only a warning, which the status check lets through, so tidy's own words are
  // searched for it.
  EXPECT_EQ(said.find("alt"), std::string::npos) << said;

  // Without slices the image's one map holds the areas it names.
  const int32_t whole = Image(40, 40, "whole.png");
  const int32_t k = AddMap(whole, mapkindrectangle, 2, 2);
  ASSERT_GT(k, 0);
  images[whole].maps[k - 1].points[1] = {10, 12};
  // With no slice to number, the map is plain imap and the coordinates stay those of the image.
  WriteSliceHtml(whole);
  page = Page(whole);
  used.clear(), held.clear();
  MapNames(page, used, held);
  EXPECT_EQ(used, std::vector<std::string>{"imap"}) << page;
  EXPECT_EQ(held, std::vector<std::string>{"imap"}) << page;
  EXPECT_NE(page.find(" <map name=\"imap\">\n  <area shape=\"rect\" coords=\"2,2,10,12\""),
            std::string::npos)
      << page;
  EXPECT_LT(Tidy(page, said), 2) << said;
  EXPECT_EQ(said.find("alt"), std::string::npos) << said;
}

TEST_F(SliceHtmlTest, UserLinesOfNoImageSlicesSurviveRegeneration) {
  const int32_t id = Image(60, 20, "user.png");
  Slice(id, 0, 0, 29, 19, "u1.gif");
  Slice(id, 30, 0, 59, 19, "u2.gif");
  // The byte 2 in the fourth text makes this a slice without an image; its cell holds a comment
  // line and the user's HTML instead of a picture.
  SetText(images[id].slices[0].texts[3], std::string(1, char(2)));
  WriteSliceHtml(id);
  thtml& h = *images[id].html;
  int32_t comment = 0;
  for (int32_t i = 1; i <= h.linecount; ++i)
    if (std::string(h.lines[i - 1].text, h.lines[i - 1].length) ==
        "     <!-- user HTML for slice 1 -->")
      comment = i;
  ASSERT_GT(comment, 0) << Page(id);
  EXPECT_EQ(h.lines[comment - 1].kind, htmlkinduser);
  const std::string mine = "<p>my own text</p>";
  // Inserting at comment + 1 puts the line directly below the comment, inside the part kept for
  // slice 1.
  HtmlInsertLine(h, comment + 1, mine.data(), int32_t(mine.size()), htmlkinduser);
  // The slices change; the block is made again whole, the user's lines in
  // their slice's cell, nothing of the old block left.
  images[id].slices[1].settings.filename.text[1] = '9';
  WriteSliceHtml(id);
  // The second run works on the first one's output, where doubled blocks or lost user lines would
  // show.
  WriteSliceHtml(id);
  const std::string page = Page(id);
  EXPECT_NE(page.find("   <td width=30 height=20>\n     <!-- user HTML for slice 1 -->\n"
                      "<p>my own text</p>\n   </td>\n   <td width=30 height=20><img "
                      "src=\"img/u9.gif\""),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("u2.gif"), std::string::npos) << page;
  size_t tables = 0;
  for (size_t at = page.find("<table"); at != std::string::npos; at = page.find("<table", at + 1))
    ++tables;
  EXPECT_EQ(tables, 1u) << page;
  std::string said;
  EXPECT_LT(Tidy(page, said), 2) << said;
}

TEST_F(SliceHtmlTest, LongLinesBreakBetweenAttributes) {
  const int32_t id = Image(20, 20, "long.png");
  Slice(id, 0, 0, 19, 19, "l.gif");
  // 219 characters, which fit the 255 of the text but make the cell too long for one line.
  const std::string url = "http://example.com/" + std::string(200, 'q');
  SetText(images[id].slices[0].texts[1], url);
  SetText(images[id].slices[0].texts[2], "a target with spaces");
  WriteSliceHtml(id);
  const thtml& h = *images[id].html;
  std::string joined;
  int32_t pieces = 0;
  for (int32_t i = 0; i < h.linecount; ++i) {
    const std::string line(h.lines[i].text, h.lines[i].length);
    EXPECT_LE(line.size(), size_t(htmllinemax));
    if (h.lines[i].kind == htmlkindtable && line.find("<td") != std::string::npos) {
      // The break keeps its space at the start of the next piece, so joining the pieces without
      // adding anything gives the cell back. The row's closing line starts with a space too, so
      // the loop has to stop at its tag.
      joined = line, pieces = 1;
      // Continuation lines start with the space between attributes.
      while (i + 1 < h.linecount && h.lines[i + 1].text[0] == ' ' &&
             std::string(h.lines[i + 1].text, h.lines[i + 1].length).find("</tr>") ==
                 std::string::npos) {
        joined += std::string(h.lines[i + 1].text, h.lines[i + 1].length);
        ++i, ++pieces;
      }
    }
  }
  EXPECT_GT(pieces, 1);
  EXPECT_NE(joined.find("<a href=\"" + url + "\" target=\"a target with spaces\"><img"),
            std::string::npos)
      << joined;
  // The text of a single word longer than a line is the only one cut.
  const std::vector<std::string> parts = SplitHtmlLine(std::string(300, 'x'));
  // Two pieces from 300 characters hold for any htmllinemax from 150 to 299.
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].size(), size_t(htmllinemax));
  std::string said;
  EXPECT_LT(Tidy(Page(id), said), 2) << said;
}

TEST_F(SliceHtmlTest, MissingBlocksGoBeforeTheLastLine) {
  const int32_t id = Image(10, 10, "gone.png");
  // Fills the page before the writer runs, so it finds lines that are the user's own and hold no
  // map or table block.
  thtml& h = ImageHtml(id);
  AppendHtmlLine(h, "<html><body>", htmlkinduser);
  AppendHtmlLine(h, "</body></html>", htmlkinduser);
  WriteSliceHtml(id);  // no slices: the whole image, no map lines meeting anything
  const std::string page = Page(id);
  // The closing line is 14 characters and a newline, so a last match 15 from the end proves
  // nothing follows it.
  EXPECT_EQ(page.rfind("</body></html>\n"), page.size() - 15) << page;
  // Without slices the cell shows the image itself: no img folder and no sizes.
  EXPECT_NE(page.find("   <td><img src=\"gone.png\" border=0 alt=\"\" usemap=\"#imap\"></td>\n"),
            std::string::npos)
      << page;
  // A slash stays as the separator and the letter is coded by its two UTF-8 bytes.
  EXPECT_EQ(HtmlPath("a b/ü"), "a%20b/%C3%BC");
  // The control byte is dropped, not coded.
  EXPECT_EQ(HtmlEscape("'\x01<"), "&#39;&lt;");
}

}  // namespace
}  // namespace tobra
