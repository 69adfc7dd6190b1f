// The web photo gallery's pages: the table of the thumbnails found in a
// gallery's Thumbs folder (with their comments), sorted as the settings
// say, the photo pages and the index pages with their thumbnail grid, all
// written as HTML with CR LF line ends. Every text from the user or the disk
// is escaped, every path percent-encoded; Header and Footer are the
// author's own HTML.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tobra {

struct tgallerythumb {
  std::string name;     // at most 64 characters
  int32_t size = 0;     // bytes of the thumbnail file
  uint32_t time = 0;    // its last write, packed
  std::string comment;  // at most 255 characters
};
inline constexpr int32_t gallerythumbmax = 16384;
extern std::vector<tgallerythumb> gallerythumbs;

// The index base name and page extension of ExtType ("index", ".htm").
void GalleryPageNames(std::string& base, std::string& extension);
// The index page n (1-based): base + extension, then "page" + n + extension.
std::string GalleryIndexName(int32_t n);
// The photo page of a thumbnail: its name without the last four characters
// plus the page extension.
std::string GalleryPhotoPageName(const std::string& thumb);

// Texts as the pages write them: HTML-escaped, a path percent-encoded
// (the "/" kept), the charset only when it is a plain token.
std::string GalleryHtml(std::string_view text);
std::string GalleryUrl(std::string_view path);
std::string GalleryCharset(std::string_view text);

std::string GalleryDateText(uint32_t packed);      // "7.mar 2007"
std::string GalleryDateTimeText(uint32_t packed);  // "7.mar 2007, 9:05"

// Fills the table from folder/*.extension (ordinary files), taking and
// deleting each thumbnail's comment file, and sorts it.
void CollectGalleryThumbnails(const std::string& folder, const std::string& extension);
void SwapGalleryEntries(int32_t k);  // 0-based: entries k and k + 1

// The page texts, for the writers and for tests.
std::string GalleryPhotoPageText(int32_t k);  // 0-based entry
std::string GalleryIndexPageText(int32_t page, int32_t pages, const std::string& title);
int32_t GalleryIndexPageCount();

// Write the files; the number of files that could not be written.
int32_t WriteGalleryPhotoPage(const std::string& folder);
int32_t WriteGalleryIndexPage(const std::string& folder, const std::string& title);

}  // namespace tobra
