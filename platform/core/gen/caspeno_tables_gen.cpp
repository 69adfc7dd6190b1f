// Build step: runs the table recipes and writes their cells as the C++
// definitions of the tables (argument: the file to write). Floats are written
// in hexadecimal, so every cell reads back bit for bit.
#include <cstdio>
#include <memory>

#include "platform/core/caspeno_tables_build.h"

namespace {

using tobra::tbuiltblendtables;

void Row(FILE* f, const auto* cells, int count) {
  std::fprintf(f, "{");
  for (int i = 0; i < count; ++i) std::fprintf(f, "%s%d", i == 0 ? "" : ",", int(cells[i]));
  std::fprintf(f, "}");
}

void Ints(FILE* f, const char* decl, const auto* cells, int count) {
  std::fprintf(f, "%s = ", decl);
  Row(f, cells, count);
  std::fprintf(f, ";\n");
}

// N and the row length come from the array's type, but the sizes inside decl are plain text and
// must be changed along with it.
template <int N>
void Rows(FILE* f, const char* decl, const auto(&rows)[N]) {
  std::fprintf(f, "%s = {\n", decl);
  for (int r = 0; r < N; ++r) {
    Row(f, rows[r], int(sizeof rows[r] / sizeof rows[r][0]));
    std::fprintf(f, ",\n");
  }
  std::fprintf(f, "};\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // The tables take about 1.5 MB, so they go on the heap rather than the stack.
  auto t = std::make_unique<tbuiltblendtables>();
  tobra::BuildBlendTables(*t);
  FILE* f = std::fopen(argv[1], "w");
  if (!f) return 1;
  std::fprintf(f, "// Written by caspeno_tables_gen at build time.\n");
  // The generated file needs this header: its extern declarations give the const tables external
  // linkage, which namespace-scope constants otherwise lack.
  std::fprintf(f, "#include \"platform/core/caspeno_tables.h\"\nnamespace tobra {\n");
  Ints(f, "const uint8_t to5bittable[256]", t->to5bit, 256);
  Ints(f, "const uint8_t to6bittable[256]", t->to6bit, 256);
  Ints(f, "const uint8_t from5bittable[32]", t->from5bit, 32);
  Ints(f, "const uint8_t from6bittable[64]", t->from6bit, 64);
  Rows(f, "const int32_t blendtable[256][511]", t->blend);
  std::fprintf(f, "const ttranspair transpairtable[256][256] = {\n");
  // These cells are structs, which Row cannot cast to int; the order written must match the member
  // order of ttranspair.
  for (const auto& row : t->transpair) {
    std::fprintf(f, "{");
    for (const tobra::ttranspair& c : row)
      std::fprintf(f, "{%d,%d,%d},", c.destweight, c.sourceweight, c.transparency);
    std::fprintf(f, "},\n");
  }
  std::fprintf(f, "};\n");
  Rows(f, "const int32_t multable[256][256]", t->mul);
  std::fprintf(f, "const float bytefloattable[256] = {");
  // Widening a float to double for printf is exact, and the f suffix makes the literal a float
  // again.
  for (int i = 0; i < 256; ++i)
    std::fprintf(f, "%s%af,", i % 8 == 0 ? "\n" : "", double(t->bytefloat[i]));
  std::fprintf(f, "};\n}  // namespace tobra\n");
  // fclose writes out what is still buffered, so a failure at that point, such as a full disk,
  // ends in exit code 1.
  return std::fclose(f) == 0 ? 0 : 1;
}
