// The Path tab: SVG path data read into shapes (implicit repetition,
// relative commands, closing pieces, numbers without a command), the
// element reader, the fit into the image, the list's counts and the import
// as one undo step; the fitted pieces drawn by an independent SVG renderer
// match the original file drawn with the same transform.
#include "panels/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cmake/test_files.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/tests/document_support.h"
#include "panels/layerwindow.h"

namespace tobra {
namespace {

int32_t shownimage = 0;

std::vector<tpathshape> Parse(std::string_view d) {
  std::vector<tpathshape> shapes;
  ParseSvgPathData(d, shapes);
  return shapes;
}

// The shapes as text: one "|" per shape, each piece as its end point and
// a "z" for a closing piece.
std::string Shape(const std::vector<tpathshape>& shapes) {
  std::string out;
  for (const tpathshape& s : shapes) {
    out += "|";
    for (const tanchor& p : s) {
      char b[64];
      std::snprintf(b, sizeof b, " %g,%g%s", p.endx, p.endy, p.closes ? "z" : "");
      out += b;
    }
  }
  return out;
}

TEST(SvgPathData, CommandsRepetitionAndOddInput) {
  struct tcase {
    const char* data;
    const char* shapes;
  };
  const tcase cases[] = {
      {"M10 10 L20 10 L20 20 Z", "| 20,10 20,20 10,10z"},
      {"M0 0 L10 0 L10 10", "| 10,0 10,10"},
      {"M0,0 10,0 10,10", "|||"},
      {"M5-5 l1 1", "| 6,-4"},
      {"M1.5.2 3 L0 0", "| 0,0"},
      {"m1 1 h4 v2 H0 V0 z", "| 5,1 5,3 0,3 0,0 1,1z"},
      {"M0 0 C1 1 2 2 3 3 c1 0 1 1 1 1 S9 9 10 10 s1 1 2 2", "| 3,3 4,4 10,10 12,12"},
      {"M0 0 L5 5 Z Z", "| 5,5 0,0z"},
      {"M3 3 Z", "|"},
      // Numbers with no command to take them are consumed.
      {"7 8 9 M1 1 L2 2", "| 2,2"},
      {"M0 0 L1 1 Z 4 5 L3 3", "| 1,1 0,0z 3,3"},
      // Pieces before any moveto get a shape of their own.
      {"L4 4 L5 5", "| 4,4 5,5"},
      {"", ""},
      {"garbage, + letters only", ""},
  };
  for (const tcase& c : cases) EXPECT_EQ(c.shapes, Shape(Parse(c.data))) << c.data;
  const std::vector<tpathshape> s = Parse("M1 2 C3 4 5 6 7 8");
  ASSERT_EQ(1u, s.size());
  ASSERT_EQ(1u, s[0].size());
  const tanchor& p = s[0][0];
  EXPECT_EQ((std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}),
            (std::vector<float>{p.startx, p.starty, p.control1x, p.control1y, p.control2x,
                                p.control2y, p.endx, p.endy}));
  EXPECT_EQ(1, p.complete);
  // A straight piece's control points are its ends.
  const tanchor l = Parse("M1 2 L3 4")[0][0];
  EXPECT_EQ((std::vector<float>{1, 2, 1, 2, 3, 4, 3, 4}),
            (std::vector<float>{l.startx, l.starty, l.control1x, l.control1y, l.control2x,
                                l.control2y, l.endx, l.endy}));
}

TEST(SvgPathData, HugeNumbersStayFinite) {
  const std::string big(400, '9');
  for (const tpathshape& s : Parse("M" + big + " 1 L-" + big + "." + big + " 2"))
    for (const tanchor& p : s) { EXPECT_TRUE(std::isfinite(p.startx) && std::isfinite(p.endx)); }
}

TEST(SvgElements, DAttributesOfPathElementsJoinedOverLines) {
  const std::string text =
      "<svg>\n<PATH fill=\"red\"\n d=\"M0 0 L1 1\"/>\n<rect d=\"M9 9\"/>\n"
      "<path d='M5 5'/><path id=\"x\" d=\"M2 2 L3 3\"></path>\n<g><path\nd=\"M7 7\"/></g>\n";
  EXPECT_EQ((std::vector<std::string>{"M0 0 L1 1", "M2 2 L3 3"}), SvgPathAttributes(text));
  // An element that never closes ends the reading within its bound.
  std::string open = "<path d=\"M0 0\n";
  for (int32_t i = 0; i < 40000; ++i) open += std::string(60, 'x') + "\n";
  EXPECT_LE(SvgPathAttributes(open).size(), 1u);
}

TEST(SvgFit, ScalesByTheTighterSideAndCentres) {
  std::vector<tpathshape> s = Parse("M0 0 L100 50");
  FitShapesToImage(s, 220, 220);
  EXPECT_EQ("| 210,160", Shape(s));
  EXPECT_FLOAT_EQ(10, s[0][0].startx);
  EXPECT_FLOAT_EQ(60, s[0][0].starty);
  // Flat paths and single points: no division by zero. Paths that span
  // the float range, whose relative pieces add up past it, or whose
  // reflected control point leaves it, still land inside the image.
  const std::string big = "3" + std::string(38, '0');
  for (const std::string& d :
       {std::string("M0 5 L100 5"), std::string("M5 0 L5 100"), std::string("M3 3 L3 3"),
        "M-" + big + " 0 l" + big + " 1 l" + big + " 1", "m" + big + " 0 l" + big + " 1 h" + big,
        "M0 0 C0 0 -" + big + " 0 " + big + " 1 s1 1 2 2"}) {
    std::vector<tpathshape> f = Parse(d);
    FitShapesToImage(f, 120, 80);
    for (const tanchor& p : f[0]) {
      const float* v = &p.startx;
      for (int32_t i = 0; i < 8; i += 2)
        EXPECT_TRUE(v[i] >= 0 && v[i] <= 120 && v[i + 1] >= 0 && v[i + 1] <= 80)
            << d << ": " << v[i] << "," << v[i + 1];
    }
  }
}

class PathImport : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    layersactiveimagehook = [] { return shownimage; };
    folder = std::filesystem::temp_directory_path() /
             ("tobra-paths-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    layersactiveimagehook = nullptr;
    for (int32_t id : made) EraseHistory(id);
    DocumentFixture::TearDown();
  }
  // An SVG document of w x h on white around body.
  static std::string Svg(int32_t w, int32_t h, const std::string& body) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) +
           "\" height=\"" + std::to_string(h) + "\"><rect width=\"100%\" height=\"100%\" " +
           "fill=\"white\"/>" + body + "</svg>";
  }
  // name.svg in the folder drawn by rsvg-convert, as grey bytes.
  std::string RenderGrey(const char* name) {
    const std::string base = (folder / name).string();
    const std::string cmd = "rsvg-convert -o '" + base + ".png' '" + base + ".svg' && convert '" +
                            base + ".png' -depth 8 gray:'" + base + ".raw'";
    EXPECT_EQ(0, std::system(cmd.c_str()));
    return ReadAll(base + ".raw");
  }
  static bool HaveRenderer() {
    return std::system("command -v rsvg-convert >/dev/null 2>&1") == 0 &&
           std::system("command -v convert >/dev/null 2>&1") == 0;
  }
  // The transform FitShapesToImage gave shapes, as an SVG transform.
  static std::string FitTransform(const std::vector<tpathshape>& shapes,
                                  const std::vector<tpathshape>& fitted) {
    const float s =
        (fitted[0][0].endx - fitted[0][0].startx) / (shapes[0][0].endx - shapes[0][0].startx);
    const float ox = fitted[0][0].startx - s * shapes[0][0].startx,
                oy = fitted[0][0].starty - s * shapes[0][0].starty;
    char t[128];
    std::snprintf(t, sizeof t, "translate(%.6f %.6f) scale(%.6f)", ox, oy, s);
    return t;
  }
  std::filesystem::path folder;
};

TEST_F(PathImport, TwoElementsMakeOnePathCountedInTheList) {
  const int32_t id = NewImage(220, 220, 1);
  shownimage = id;
  const auto file = folder / "a.svg";
  WriteAll(file, "<svg>\n<path d=\"M10 10 L20 10 L20 20 Z\"/>\n<path d=\"M0 0 L10 0 L10 10\"/>\n");
  EXPECT_EQ("", ImportSvgFile(id, file.string()));
  timage& img = images[id];
  ASSERT_EQ(1, img.pathcount);
  EXPECT_EQ(1, img.currentpath);
  EXPECT_EQ(2, img.paths[0].segmentcount);
  int32_t shapes = 0, points = 0;
  PathCounts(img.paths[0], shapes, points);
  EXPECT_EQ(2, shapes);
  EXPECT_EQ(6, points);
  EXPECT_EQ(1, histories[id].count);
  WriteAll(file, "<svg></svg>");
  EXPECT_EQ("", ImportSvgFile(id, file.string()));  // an empty path all the same
  EXPECT_EQ(2, img.pathcount);
  PathCounts(img.paths[1], shapes, points);
  EXPECT_EQ(0, shapes);
  int32_t x1, y1, x2, y2;
  ASSERT_TRUE(Back(id, x1, y1, x2, y2));
  EXPECT_EQ(1, img.pathcount);
  EXPECT_EQ("Error opening selected file or file does not exist.",
            ImportSvgFile(id, (folder / "none.svg").string()));
  EXPECT_EQ(1, histories[id].count);
}

// Each import is a new shown path named by its number; a click on a row's
// upper right end flips its shown flag, anywhere else picks it.
TEST_F(PathImport, ImportsAreNamedAndShownAndTheEyeZoneFlipsTheFlag) {
  const int32_t id = NewImage(100, 100, 1);
  images[id].currentlayer = AddLayer(id, 100, 100, 0, 0, {255, 255, 255, 0});
  shownimage = id;
  const auto file = folder / "a.svg";
  WriteAll(file, "<svg><path d=\"M10 10 L20 10 L20 20 Z\"/></svg>");
  for (int32_t k = 0; k < 3; ++k) ASSERT_EQ("", ImportSvgFile(id, file.string()));
  timage& img = images[id];
  ASSERT_EQ(3, img.pathcount);
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ("Path " + std::to_string(k + 1), std::string(img.paths[k].name));
    EXPECT_EQ(1, img.paths[k].visible);
  }
  struct tclick {
    int32_t x, y, scroll;
    int32_t current;  // afterwards
    int32_t flipped;  // the path whose flag flipped, 0 none
  } clicks[] = {
      {170, 3, 0, 3, 1},   // upper right end of row 1
      {170, 14, 0, 3, 1},  // its last upper line
      {170, 15, 0, 1, 0},  // lower half: picks the row
      {157, 30, 0, 2, 0},  // left of the eye zone
      {158, 30, 0, 2, 2},  // row 2's eye zone
      {190, 2, 28, 2, 2},  // scrolled by a row: row 2 again
      {10, 500, 0, 3, 0},  // below the list: the last row
  };
  int32_t shown[3] = {1, 1, 1};
  for (const tclick& c : clicks) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    PathListScroll = c.scroll;
    clickedpathlist(c.x, c.y);
    if (c.flipped) shown[c.flipped - 1] ^= 1;
    EXPECT_EQ(c.current, img.currentpath);
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(shown[k], img.paths[k].visible) << "path " << k + 1;
  }
  PathListScroll = 0;
}

TEST_F(PathImport, CountsOfOneClosedShape) {
  const int32_t id = NewImage(50, 50, 1);
  shownimage = id;
  const auto file = folder / "b.svg";
  WriteAll(file, "<path d=\"M10 10 L20 10 L20 20 Z\"/>");
  ASSERT_EQ("", ImportSvgFile(id, file.string()));
  int32_t shapes = 0, points = 0;
  PathCounts(images[id].paths[0], shapes, points);
  EXPECT_EQ(1, shapes);
  EXPECT_EQ(3, points);
}

// The fitted pieces written back as an SVG path of cubic pieces, and the
// original file under the fit's transform, both drawn by rsvg-convert:
// the two pictures agree.
TEST_F(PathImport, FittedPiecesDrawLikeTheOriginalUnderRsvg) {
  if (!HaveRenderer())
    GTEST_SKIP() << "rsvg-convert (librsvg2-bin) or convert (imagemagick) missing";
  const int32_t W = 160, H = 120;
  const std::string d = "M10 20 C20 0 40 0 50 20 s20 40 40 0 h10 v30 l-20 10 H15 Z m60 -10 l5 5 z";
  std::vector<tpathshape> shapes = Parse(d);
  std::vector<tpathshape> fitted = shapes;
  FitShapesToImage(fitted, W, H);
  WriteAll(folder / "a.svg", Svg(W, H,
                                 "<path transform=\"" + FitTransform(shapes, fitted) + "\" d=\"" +
                                     d + "\" fill=\"black\" fill-rule=\"evenodd\"/>"));
  std::string ours;
  for (const tpathshape& sh : fitted) {
    if (sh.empty()) continue;
    char b[200];
    std::snprintf(b, sizeof b, "M%.6f %.6f", sh[0].startx, sh[0].starty);
    ours += b;
    for (const tanchor& p : sh) {
      std::snprintf(b, sizeof b, " C%.6f %.6f %.6f %.6f %.6f %.6f", p.control1x, p.control1y,
                    p.control2x, p.control2y, p.endx, p.endy);
      ours += b;
    }
    ours += " Z ";
  }
  WriteAll(folder / "b.svg",
           Svg(W, H, "<path d=\"" + ours + "\" fill=\"black\" fill-rule=\"evenodd\"/>"));
  const std::string a = RenderGrey("a"), b = RenderGrey("b");
  ASSERT_EQ(size_t(W * H), a.size());
  ASSERT_EQ(a.size(), b.size());
  int32_t differ = 0, dark = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    dark += uint8_t(a[i]) < 128;
    differ += std::abs(int32_t(uint8_t(a[i])) - int32_t(uint8_t(b[i]))) > 64;
  }
  EXPECT_GT(dark, W * H / 10);  // the shape is there at all
  EXPECT_LE(differ, W * H / 500) << "pixels that differ";
}

// Path to selection: the imported path becomes a selection that matches
// what an independent renderer draws of the same file, fitted the same
// way; one undo step takes it back.
TEST_F(PathImport, PathToSelectionCoversWhatRsvgDrawsOfTheFittedPath) {
  if (!HaveRenderer())
    GTEST_SKIP() << "rsvg-convert (librsvg2-bin) or convert (imagemagick) missing";
  const int32_t W = 160, H = 120;
  const int32_t id = NewImage(W, H, 1);
  shownimage = id;
  EXPECT_FALSE(PathToSelection(id));  // no path yet
  const std::string d = "M10 20 C20 0 40 0 50 20 s20 40 40 0 h10 v30 l-20 10 H15 Z";
  const std::vector<tpathshape> shapes = Parse(d);
  std::vector<tpathshape> fitted = shapes;
  FitShapesToImage(fitted, W, H);
  WriteAll(folder / "in.svg", "<svg><path d=\"" + d + "\"/></svg>");
  ASSERT_EQ("", ImportSvgFile(id, (folder / "in.svg").string()));
  const int32_t steps = histories[id].count;
  ASSERT_TRUE(PathToSelection(id));
  timage& img = images[id];
  ASSERT_TRUE(img.hasselection);
  EXPECT_EQ(0, img.paths[0].visible);
  EXPECT_EQ(steps + 1, histories[id].count);
  WriteAll(folder / "a.svg", Svg(W, H,
                                 "<path transform=\"" + FitTransform(shapes, fitted) + "\" d=\"" +
                                     d + "\" fill=\"black\"/>"));
  const std::string grey = RenderGrey("a");
  ASSERT_EQ(size_t(W * H), grey.size());
  // Ours rounds the flattened outline to whole pixels and counts a pixel
  // whose centre lies on it, so edges may stand up to two pixels apart;
  // anything further is a fault of place, size or shape.
  std::vector<uint8_t> ours(size_t(W) * H), theirs(size_t(W) * H);
  for (int32_t y = 0; y < H; ++y) {
    SelectionRowGet(id, 0, y, W - 1, &ours[size_t(y) * W]);
    for (int32_t x = 0; x < W; ++x)
      theirs[size_t(y) * W + size_t(x)] = uint8_t(255 - uint8_t(grey[size_t(y) * W + size_t(x)]));
  }
  const auto near = [&](const std::vector<uint8_t>& m, int32_t x, int32_t y) {
    for (int32_t dy = -2; dy <= 2; ++dy)
      for (int32_t dx = -2; dx <= 2; ++dx) {
        const int32_t u = x + dx, v = y + dy;
        if (u >= 0 && u < W && v >= 0 && v < H && m[size_t(v) * W + size_t(u)] >= 128) return true;
      }
    return false;
  };
  int32_t selected = 0, stray = 0, missed = 0;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const bool in = ours[size_t(y) * W + size_t(x)] >= 128;
      selected += in;
      stray += in && !near(theirs, x, y);
      missed += theirs[size_t(y) * W + size_t(x)] >= 128 && !near(ours, x, y);
    }
  EXPECT_GT(selected, W * H / 10);
  EXPECT_EQ(0, stray);
  EXPECT_EQ(0, missed);
  int32_t x1, y1, x2, y2;
  ASSERT_TRUE(Back(id, x1, y1, x2, y2));
  EXPECT_FALSE(img.hasselection);
}

}  // namespace
}  // namespace tobra
