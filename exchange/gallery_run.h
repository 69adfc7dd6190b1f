// The web photo gallery's generator: the run that the gallery dialog's OK
// starts. It scans the source folders, makes the gallery folders, copies
// the page texture and button images, turns every readable image into a
// gallery JPEG and a thumbnail (each source opened quietly into a slot of
// its own and freed), asks for comments when wanted, and has the page
// writers make the pages; it reports in the batch log and stops on Esc.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tobra {

struct tgalleryrun {
  std::vector<std::string> folders;  // at most 4096
  int32_t files = 0;
  int32_t processed = 0, unknown = 0, errors = 0;
  bool aborted = false;
  bool batch = false;
  // The output names each gallery folder has given in this run, so that two
  // sources differing only in extension do not overwrite each other.
  std::vector<std::pair<std::string, std::set<std::string>>> names;
};
extern tgalleryrun galleryrun;
inline constexpr int32_t galleryfoldermax = 4096;

void apply_photo_gallery();
void ScanGalleryFolders(const std::string& path);
// k: the 1-based batch entry, 0 for a single-folder run.
void process_images(const std::string& folder, int32_t k);
// The gallery folder of batch entry k (0: the destination itself).
std::string GalleryFolderOf(int32_t k);

// The thumbnail's reduction: factor f (single precision), size and box.
void GalleryThumbnailSize(int32_t w, int32_t h, float& f, int32_t& tw, int32_t& th, int32_t& k);
// A new 8-bit RGB image of one layer holding the thumbnail of an 8-bit
// RGB image's merged composite (transparent averages flattened onto Back);
// its id, 0 when it could not be made.
int32_t MakeGalleryThumbnail(int32_t image);
// One pixel of the merged composite, x and y clamped to the image.
void GalleryMergedPixel(int32_t image, int32_t x, int32_t y, uint8_t out[4]);
// The comment window for one thumbnail; a typed comment goes into the
// comment file beside its target in Thumbs/.
void addcomment(int32_t image, const std::string& thumbtarget);

bool CopyGalleryFile(const std::string& source, const std::string& target);
std::string PathFileName(const std::string& path);
std::string GalleryTitleOf(const std::string& folder);
// The gallery image's name of a source: the extension replaced by "jpg".
std::string GalleryOutputName(const std::string& source);

// The comment window's answers (tests answer it through pushed keys).
extern std::string gallerycomment;

}  // namespace tobra
