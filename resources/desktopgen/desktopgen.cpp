// Writes what the desktop needs to offer the installed program:
//   <share>/applications/tobra.desktop  the launcher, with the MIME types of
//                                       every format a module reads
//   <share>/mime/packages/tobra.xml     the shared MIME info of the native
//                                       layered format (.tb)
// The launcher is the one File associations... writes for a user (the same
// text, from app/associations), run as "tobra" from the PATH and with the
// installed icon. A format's MIME types are those shared-mime-info gives its
// extensions on the build machine; only image types are offered, so the
// icon libraries' readers (.exe, .dll) do not make this program an opener
// of programs.
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/associations.h"
#include "formats/formatmodule.h"
#include "plugins/sdk/tobra_sdk.h"

namespace {

// The native format's type, declared by tobra.xml; its files begin with
// the layered format's magic word (formats/tb: tbmagic, little-endian).
constexpr const char* nativetype = "application/x-tobra";

const char* const mimeinfo =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    "  <mime-type type=\"application/x-tobra\">\n"
    "    <comment>Tobra image</comment>\n"
    "    <generic-icon name=\"image-x-generic\"/>\n"
    "    <magic priority=\"50\">\n"
    "      <match type=\"little32\" value=\"0x77122074\" offset=\"0\"/>\n"
    "    </magic>\n"
    "    <glob pattern=\"*.tb\"/>\n"
    "  </mime-type>\n"
    "</mime-info>\n";

// "*.jpg,jpe,jpeg" -> ".jpg", ".jpe", ".jpeg".
std::vector<std::string> Extensions(const char* list) {
  std::vector<std::string> out;
  std::string all = list;
  if (all.rfind("*.", 0) != 0) return out;
  all = all.substr(2);
  for (size_t at = 0; at <= all.size();) {
    size_t end = all.find(',', at);
    if (end == std::string::npos) end = all.size();
    if (end > at) out.push_back("." + all.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

bool Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "desktopgen: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

// desktopgen <desktop file> <mime xml>
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: desktopgen <tobra.desktop> <tobra.xml>\n");
    return 2;
  }
  std::vector<std::string> types = {nativetype};
  std::set<std::string> seen(types.begin(), types.end());
  for (int32_t i = 0; i < tobra::formatrowcount; ++i) {
    const tobra::tformatrow& row = tobra::formatrows[i];
    if ((row.flags & tobra::fmtread) == 0) continue;
    for (const std::string& extension : Extensions(row.extensions)) {
      const std::string type = tobra::MimeTypeOfExtension(extension);
      if (type.rfind("image/", 0) != 0 || !seen.insert(type).second) continue;
      types.push_back(type);
    }
  }
  std::string entry = tobra::DesktopEntryText("tobra", types);
  entry += "Icon=tobra\n";
  return Write(argv[1], entry) && Write(argv[2], mimeinfo) ? 0 : 1;
}
