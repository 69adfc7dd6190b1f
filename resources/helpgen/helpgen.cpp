// Writes the help file tobra.hlp from topic files: each file's name without
// ".txt" is the topic's name (at most 11 characters), its bytes the text.
// Usage: helpgen OUTPUT TOPIC.txt...
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Low byte first on any machine, so the header and the topic table do not depend on the build
// machine's byte order.
void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: helpgen OUTPUT TOPIC.txt...\n");
    return 2;
  }
  std::vector<std::pair<std::string, std::string>> topics;
  for (int i = 2; i < argc; ++i) {
    std::string path = argv[i];
    // Without a slash find_last_of returns npos, and adding 1 wraps it to 0, so the whole path is
    // the name.
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
      name.resize(name.size() - 4);
    // The limit is the width of the name field in the table. A longer name would make the padding
    // count 11 - name.size() wrap around below.
    if (name.empty() || name.size() > 11) {
      std::fprintf(stderr, "helpgen: topic name %s is not 1 to 11 characters\n", name.c_str());
      return 1;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "helpgen: cannot read %s\n", path.c_str());
      return 1;
    }
    topics.emplace_back(name, std::string(std::istreambuf_iterator<char>(in), {}));
  }
  std::string out;
  Put32(out, 0x77122074);
  Put32(out, 0);
  out += char(1);  // format version
  out.append(11, '\0');
  // Ends a header of 24 bytes. Each table entry that follows takes 16: the length byte, the
  // 11-byte name field and the text size.
  Put32(out, uint32_t(topics.size()));
  for (const auto& [name, text] : topics) {
    out += char(name.size());
    out += name;
    out.append(11 - name.size(), '\0');
    Put32(out, uint32_t(text.size()));
  }
  // The table stores sizes but no offsets, so the texts must follow in table order. With two
  // topics the first text starts at byte 24 + 2 * 16 = 56, and the second directly after it.
  for (const auto& t : topics) out += t.second;
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(out.data(), std::streamsize(out.size()));
  if (!file) {
    std::fprintf(stderr, "helpgen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
