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
    for (const tpathpiece& p : s) {
      char b[64];
      std::snprintf(b, sizeof b, " %g,%g%s", p.x1, p.y1, p.closing ? "z" : "");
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
  const tpathpiece& p = s[0][0];
  EXPECT_EQ((std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}),
            (std::vector<float>{p.x0, p.y0, p.cx1, p.cy1, p.cx2, p.cy2, p.x1, p.y1}));
  EXPECT_EQ(1, p.one);
  // A straight piece's control points are its ends.
  const tpathpiece l = Parse("M1 2 L3 4")[0][0];
  EXPECT_EQ((std::vector<float>{1, 2, 1, 2, 3, 4, 3, 4}),
            (std::vector<float>{l.x0, l.y0, l.cx1, l.cy1, l.cx2, l.cy2, l.x1, l.y1}));
}

TEST(SvgPathData, HugeNumbersStayFinite) {
  const std::string big(400, '9');
  for (const tpathshape& s : Parse("M" + big + " 1 L-" + big + "." + big + " 2"))
    for (const tpathpiece& p : s) { EXPECT_TRUE(std::isfinite(p.x0) && std::isfinite(p.x1)); }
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
  EXPECT_FLOAT_EQ(10, s[0][0].x0);
  EXPECT_FLOAT_EQ(60, s[0][0].y0);
  // Flat paths and single points: no division by zero.
  for (const char* d : {"M0 5 L100 5", "M5 0 L5 100", "M3 3 L3 3"}) {
    std::vector<tpathshape> f = Parse(d);
    FitShapesToImage(f, 120, 80);
    for (const tpathpiece& p : f[0])
      EXPECT_TRUE(std::isfinite(p.x0) && std::isfinite(p.y0) && std::isfinite(p.x1) &&
                  std::isfinite(p.y1))
          << d;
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
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0 ||
      std::system("command -v convert >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "rsvg-convert (librsvg2-bin) or convert (imagemagick) missing";
  const int32_t W = 160, H = 120;
  const std::string d = "M10 20 C20 0 40 0 50 20 s20 40 40 0 h10 v30 l-20 10 H15 Z m60 -10 l5 5 z";
  std::vector<tpathshape> shapes = Parse(d);
  std::vector<tpathshape> fitted = shapes;
  FitShapesToImage(fitted, W, H);
  // The transform the fit applied, read back from one point.
  const float s = (fitted[0][0].x1 - fitted[0][0].x0) / (shapes[0][0].x1 - shapes[0][0].x0);
  const float ox = fitted[0][0].x0 - s * shapes[0][0].x0,
              oy = fitted[0][0].y0 - s * shapes[0][0].y0;
  const auto svg = [&](const std::string& body) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(W) +
           "\" height=\"" + std::to_string(H) + "\"><rect width=\"100%\" height=\"100%\" " +
           "fill=\"white\"/>" + body + "</svg>";
  };
  char t[128];
  std::snprintf(t, sizeof t, "translate(%.6f %.6f) scale(%.6f)", ox, oy, s);
  WriteAll(folder / "a.svg", svg("<path transform=\"" + std::string(t) + "\" d=\"" + d +
                                 "\" fill=\"black\" fill-rule=\"evenodd\"/>"));
  std::string ours;
  for (const tpathshape& sh : fitted) {
    if (sh.empty()) continue;
    char b[200];
    std::snprintf(b, sizeof b, "M%.6f %.6f", sh[0].x0, sh[0].y0);
    ours += b;
    for (const tpathpiece& p : sh) {
      std::snprintf(b, sizeof b, " C%.6f %.6f %.6f %.6f %.6f %.6f", p.cx1, p.cy1, p.cx2, p.cy2,
                    p.x1, p.y1);
      ours += b;
    }
    ours += " Z ";
  }
  WriteAll(folder / "b.svg",
           svg("<path d=\"" + ours + "\" fill=\"black\" fill-rule=\"evenodd\"/>"));
  const auto render = [&](const char* name) {
    const std::string base = (folder / name).string();
    const std::string cmd = "rsvg-convert -o '" + base + ".png' '" + base + ".svg' && convert '" +
                            base + ".png' -depth 8 gray:'" + base + ".raw'";
    EXPECT_EQ(0, std::system(cmd.c_str()));
    return ReadAll(base + ".raw");
  };
  const std::string a = render("a"), b = render("b");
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

}  // namespace
}  // namespace tobra
