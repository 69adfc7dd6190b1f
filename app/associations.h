// File associations: which image types the desktop opens with this
// program. The readable formats are listed with a check box each; Apply
// writes tobra.desktop into $XDG_DATA_HOME/applications and makes it the
// default of each checked type's MIME type in $XDG_CONFIG_HOME/mimeapps.list
// (other lines kept). The default a type had before is kept in our registry
// (key KeyBackup of the type) and put back when the type is unchecked.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tobra {

struct tassociation {
  std::string name;       // the format's name
  std::string extension;  // ".jpg"
  std::string label;      // "JPG"
  std::string mime;       // "image/jpeg" (empty: none known)
  int32_t checked = 0;
};

inline constexpr const char* desktopentryname = "tobra.desktop";

// The formats the modules can read (not acquire sources), in table order,
// each checked when our entry is its MIME type's default now.
std::vector<tassociation> AssociationList();
// The MIME type of an extension (".jpg") by shared-mime-info's globs2 files
// in $XDG_DATA_HOME and $XDG_DATA_DIRS: the heaviest pattern "*.ext", letter
// case aside; empty when none.
std::string MimeTypeOfExtension(std::string_view extension);
// The Exec value: the path quoted by the Desktop Entry rules, then " %F".
std::string DesktopExecValue(std::string_view executable);
std::string DesktopEntryText(std::string_view executable, const std::vector<std::string>& mimes);
// mimeapps.list's [Default Applications] entry of a type (its first
// desktop file), and the text with it set (empty desktop: the entry
// removed); every other line stays as it was.
std::string MimeAppsDefault(std::string_view text, std::string_view mime);
std::string SetMimeAppsDefault(std::string_view text, std::string_view mime,
                               std::string_view desktop);
// Writes the entry and the defaults for the list: checked types become
// ours (keeping the former default), unchecked ones of ours get back the
// kept one. False when a file could not be written.
bool ApplyAssociations(const std::vector<tassociation>& list, std::string_view executable);
// The paths used ($XDG_DATA_HOME/applications/tobra.desktop and
// $XDG_CONFIG_HOME/mimeapps.list).
std::string DesktopEntryPath();
std::string MimeAppsPath();

void file_associations();
void AssociationsInit();

}  // namespace tobra
