#include "formats/jpeg/jpeg.h"

#include <cstdio>
#include <cstring>
// clang-format off: jpeglib.h needs stdio first
#include <jerror.h>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <string>
#include <vector>

#include "formats/jpeg/mdjpeginfo.h"
#include "formats/formatmodule.h"
#include "image/memory.h"

namespace tobra {
namespace {

tformatstate& module = formatstates[formatjpeg];
tplgsdk& sdk = module.sdk;
tformatrun& run = module.run;

// The library's error exit must not return: the message becomes the call's
// error text and the jump leaves the library for the caller's clean-up.
struct tjpegerror {
  jpeg_error_mgr manager;
  jmp_buf back;
  char firstwarning[JMSG_LENGTH_MAX];
};

void ReportJpegError(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX] = {0};
  cinfo->err->format_message(cinfo, text);
  // The library has no backing store: a buffer past its memory limit ends
  // the read before it is taken.
  if (cinfo->err->msg_code == JERR_NO_BACKING_STORE)
    std::snprintf(text, sizeof text, "Not enough memory to open the image.");
  PluginSetError(&sdk, run.n, text);
  std::longjmp(reinterpret_cast<tjpegerror*>(cinfo->err)->back, 1);
}

void IgnoreMessage(j_common_ptr, int) {}

// Warnings are not printed but counted, the first one's text kept: a file
// that ends early or holds corrupt data still opens, and the user is told.
void CountWarning(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  if (cinfo->err->num_warnings++ == 0)
    cinfo->err->format_message(cinfo, reinterpret_cast<tjpegerror*>(cinfo->err)->firstwarning);
}

// The host memory stream as the library's source and destination.
struct tstreamsource {
  jpeg_source_mgr manager;
  JOCTET buffer[4096];
};

void StreamInit(j_decompress_ptr) {}
boolean StreamFill(j_decompress_ptr cinfo) {
  auto* s = reinterpret_cast<tstreamsource*>(cinfo->src);
  size_t read = FormatReadSome(module, s->buffer, sizeof s->buffer);
  if (read == 0) {
    // As the library's own source does: an end of image after a warning.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    s->buffer[0] = 0xFF, s->buffer[1] = JPEG_EOI;
    read = 2;
  }
  s->manager.next_input_byte = s->buffer;
  s->manager.bytes_in_buffer = read;
  return TRUE;
}
void StreamSkip(j_decompress_ptr cinfo, long count) {
  while (count > 0) {
    if (long(cinfo->src->bytes_in_buffer) >= count) {
      cinfo->src->next_input_byte += count;
      cinfo->src->bytes_in_buffer -= size_t(count);
      return;
    }
    count -= long(cinfo->src->bytes_in_buffer);
    StreamFill(cinfo);
  }
}
void StreamTerm(j_decompress_ptr) {}

struct tstreamdest {
  jpeg_destination_mgr manager;
  JOCTET buffer[4096];
};
void DestInit(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<tstreamdest*>(cinfo->dest);
  d->manager.next_output_byte = d->buffer;
  d->manager.free_in_buffer = sizeof d->buffer;
}
boolean DestEmpty(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<tstreamdest*>(cinfo->dest);
  FormatWriteAll(module, d->buffer, sizeof d->buffer);
  d->manager.next_output_byte = d->buffer;
  d->manager.free_in_buffer = sizeof d->buffer;
  return TRUE;
}
void DestTerm(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<tstreamdest*>(cinfo->dest);
  const size_t used = sizeof d->buffer - d->manager.free_in_buffer;
  if (used) FormatWriteAll(module, d->buffer, used);
}

// Module variables, not locals: what changes after setjmp keeps its value
// across the jump.
struct tjpegread {
  jpeg_decompress_struct cinfo;
  tjpegerror error;
  tstreamsource source;
  bool created;
  uint8_t* pixelrow;
  uint8_t* exifblock;  // the file's first APP1, until the image takes it
  int32_t exifsize;
  int32_t denominator;  // of the reduced read
} readcall;

void ReleaseRead() {
  tjpegread& r = readcall;
  sdk.freemem(reinterpret_cast<void**>(&r.pixelrow));
  sdk.freemem(reinterpret_cast<void**>(&r.exifblock));
  r.exifsize = 0;
  if (r.created) jpeg_destroy_decompress(&r.cinfo);
  r.created = false;
  FormatCloseFile(run);
}

void* HostAllocate(int64_t length) {
  void* p = nullptr;
  sdk.getmem(&p, length);
  return p;
}

// The work rectangle of the image's web-export copy (8-bit RGB rows of the
// image's width) that a stream read fills or a web write reads; false, with
// the error set, when the image has no copy.
bool StreamTarget(const tplgimage* img, const tplginfo* info, int32_t& width, int32_t& height,
                  int64_t& offset, int32_t n) {
  if (!img->optimview || img->width < 1 || img->height < 1) {
    PluginSetError(&sdk, n, "The image has no web-export copy.");
    return false;
  }
  const tformatarea area = FormatWorkArea(img, info);
  width = area.Width();
  height = area.Height();
  offset = (int64_t(area.y1) * img->width + area.x1) * 4;
  return true;
}

// The EXIF lines of the file just read become the image's EXIF list (each
// name and value cut to 31 characters; the log shows them whole), and the
// block they came from stays with it for the next save. A file without
// readable EXIF gives the image none.
void TakeExif(tplgimage* img, int32_t n) {
  tjpegread& r = readcall;
  PluginLog(&sdk, n, "EXIF.Read");
  std::vector<std::string> lines;
  if (!r.exifblock || !ReadExifBlock(r.exifblock, size_t(r.exifsize), lines) || lines.empty()) {
    PluginLog(&sdk, n, " not available");
    return;
  }
  tplgexif* exif = nullptr;
  sdk.getmem(reinterpret_cast<void**>(&exif), sizeof(tplgexif));
  if (!exif) return;
  std::memset(exif, 0, sizeof *exif);
  const int64_t bytes = int64_t(lines.size()) * int64_t(sizeof(tplgexiftag));
  sdk.getmem(reinterpret_cast<void**>(&exif->tags), bytes);
  if (!exif->tags) {
    sdk.freemem(reinterpret_cast<void**>(&exif));
    return;
  }
  std::memset(exif->tags, 0, size_t(bytes));
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    const size_t equals = line.find('=');
    const std::string name = line.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
    PluginLog(&sdk, n, (" EXIF." + name + "=\"" + value + "\"").c_str());
    tplgexiftag& tag = exif->tags[k];
    tag.kind = exifkindtext;
    SetExifString(tag.name, name);
    SetExifString(tag.value.text, value);
  }
  exif->count = int32_t(lines.size());
  exif->block = r.exifblock;
  exif->blocksize = r.exifsize;
  r.exifblock = nullptr;
  r.exifsize = 0;
  if (img->exif) {  // a list from before this read is replaced
    auto* old = static_cast<tplgexif*>(img->exif);
    sdk.freemem(reinterpret_cast<void**>(&old->tags));
    sdk.freemem(reinterpret_cast<void**>(&old->block));
    sdk.freemem(&img->exif);
  }
  img->exif = exif;
}

// A reduced read decodes at the largest of 1/8, 1/4, 1/2 that keeps both
// limits; a frame the library codes arithmetically reads at full size.
// The frame size is the header's, read once with the rest of the file:
// the sizes of the first frame header (baseline, extended or progressive),
// which the library has just read.
int32_t ReducedScale(tplginfo* info, const jpeg_decompress_struct& cinfo) {
  if (run.stream || !info->thumbnail || info->thumbwidth < 1 || info->thumbheight < 1) return 1;
  if (cinfo.arith_code) return 1;
  const int32_t fw = int32_t(cinfo.image_width), fh = int32_t(cinfo.image_height);
  int32_t k = 1;
  while (fw / (k + 1) >= info->thumbwidth && fh / (k + 1) >= info->thumbheight && k < 8) ++k;
  info->fullwidth = fw;
  info->fullheight = fh;
  return k >= 8 ? 8 : k >= 4 ? 4 : k >= 2 ? 2 : 1;
}

// The decompressor on the file or the host's stream, keeping the markers
// the image takes: the first APP1 (EXIF) and every APP2 (ICC chunks). The
// library's buffers of the whole picture are held to the store's budget.
void CreateDecompressor(tjpegread& r) {
  jpeg_create_decompress(&r.cinfo);
  r.created = true;
  r.cinfo.mem->max_memory_to_use = long(std::min<int64_t>(memorybudget, LONG_MAX));
  if (run.stream) {
    r.source.manager.init_source = StreamInit;
    r.source.manager.fill_input_buffer = StreamFill;
    r.source.manager.skip_input_data = StreamSkip;
    r.source.manager.resync_to_restart = jpeg_resync_to_restart;
    r.source.manager.term_source = StreamTerm;
    r.source.manager.bytes_in_buffer = 0;
    r.source.manager.next_input_byte = nullptr;
    r.cinfo.src = &r.source.manager;
  } else {
    jpeg_stdio_src(&r.cinfo, run.file);
  }
  jpeg_save_markers(&r.cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&r.cinfo, JPEG_APP0 + 2, 0xFFFF);
}

// The embedded profile from the APP2 chunks (replacing one from before),
// and a copy of the first APP1 for TakeExif. The marker lengths are the
// library's, at most 65533 bytes each.
void TakeMarkers(tjpegread& r, tplgimage* img) {
  std::vector<ticcchunk> chunks;
  bool firstapp1 = true;
  for (jpeg_saved_marker_ptr m = r.cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 2) chunks.push_back({m->data, m->data_length});
    if (m->marker != JPEG_APP0 + 1 || !firstapp1) continue;
    firstapp1 = false;
    if (run.stream || m->data_length < 14 || m->data_length > 65533) continue;
    sdk.getmem(reinterpret_cast<void**>(&r.exifblock), m->data_length);
    if (!r.exifblock) continue;
    std::memcpy(r.exifblock, m->data, m->data_length);
    r.exifsize = int32_t(m->data_length);
  }
  if (img->embeddedprofile) sdk.freemem(&img->embeddedprofile);
  img->embeddedsize = 0;
  uint8_t* profile = nullptr;
  int64_t profilelength = 0;
  if (JoinIccChunks(chunks.data(), int32_t(chunks.size()), &profile, &profilelength,
                    HostAllocate)) {
    img->embeddedprofile = profile;
    img->embeddedsize = int32_t(profilelength);
  }
}

// A file of several scans (progressive, or one component a scan) is
// decoded into a buffer of every coefficient of the picture before the
// first row comes out: 64 coefficients of 2 bytes a block, the blocks of
// each component rounded up to its sampling factors. 0 for one scan.
int64_t WholePictureBytes(jpeg_decompress_struct& cinfo) {
  if (!jpeg_has_multiple_scans(&cinfo)) return 0;
  int64_t bytes = 0;
  for (int32_t i = 0; i < cinfo.num_components; ++i) {
    const jpeg_component_info& c = cinfo.comp_info[i];
    const int64_t h = std::max(c.h_samp_factor, 1), v = std::max(c.v_samp_factor, 1);
    const int64_t across = (int64_t(c.width_in_blocks) + h - 1) / h * h;
    const int64_t down = (int64_t(c.height_in_blocks) + v - 1) / v * v;
    bytes += across * down * DCTSIZE2 * int64_t(sizeof(JCOEF));
  }
  return bytes;
}

// The library's output space for the file: CMYK as it is, grey, or RGB as
// 4-byte pixels, the layout of the image's rows (the web-export copy is
// 8-bit RGB whatever the file holds). True for the 4-byte RGB rows.
bool ChooseOutputSpace(jpeg_decompress_struct& cinfo) {
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK)
    cinfo.out_color_space = JCS_CMYK;
  else if (cinfo.num_components == 1) cinfo.out_color_space = JCS_GRAYSCALE;
  else cinfo.out_color_space = JCS_RGB;
  if (run.stream) cinfo.out_color_space = JCS_RGB;
  const bool rgbx = cinfo.out_color_space == JCS_RGB;
  if (rgbx) cinfo.out_color_space = JCS_EXT_RGBX;
  return rgbx;
}

// Where the rows go: layer 1 of the new image in its layout, or (stream
// mode) the work rectangle of the image's web-export copy, which keeps its
// own layout.
struct tjpegtarget {
  int32_t layer = 0, rowwidth = 0, rows = 0, pixelsize = 4;
  int64_t offset = 0;
};
bool PrepareTarget(tplgimage* img, const tplginfo* info, int32_t components, int32_t width,
                   int32_t height, tjpegtarget& t, int32_t n) {
  t.rowwidth = width;
  t.rows = height;
  if (run.stream) {
    if (!StreamTarget(img, info, t.rowwidth, t.rows, t.offset, n)) return false;
    t.rowwidth = std::min(t.rowwidth, width);
    return true;
  }
  SetImageLayout(img,
                 components == 1   ? colormodegrey
                 : components == 4 ? colormodecmyk
                                   : colormodergb,
                 1);
  img->width = width;
  img->height = height;
  t.pixelsize = img->pixelsize;
  t.layer = sdk.newlayer(run.image);
  return true;
}

// The decoded rows into the target: 4-byte RGB straight into the row (the
// fourth byte becomes the transparency), CMYK with its ink inverted (the
// Adobe form), grey into the first byte of each pixel. False when the host
// asked the read to stop (the program is quitting).
bool DecodeRows(tjpegread& r, tplgimage* img, JSAMPARRAY samples, bool rgbx, int32_t components,
                tjpegtarget& t, int32_t n) {
  const int32_t width = int32_t(r.cinfo.output_width), pixelsize = t.pixelsize;
  while (r.cinfo.output_scanline < r.cinfo.output_height) {
    const int32_t y = int32_t(r.cinfo.output_scanline);
    if (!FormatRowProgress(&sdk, n, y, t.rows)) return false;
    uint8_t* d = r.pixelrow;
    if (rgbx) {
      JSAMPROW row = d;
      jpeg_read_scanlines(&r.cinfo, &row, 1);
      for (int32_t x = 0; x < t.rowwidth; ++x) {  // whole pixels: the loop vectorises
        uint32_t pixel;
        std::memcpy(&pixel, d + x * 4, 4);
        pixel &= 0x00FFFFFFu;
        std::memcpy(d + x * 4, &pixel, 4);
      }
    } else {
      jpeg_read_scanlines(&r.cinfo, samples, 1);
      const uint8_t* s = samples[0];
      if (components == 4) {
        for (int32_t x = 0; x < t.rowwidth; ++x, d += pixelsize, s += 4)
          d[0] = uint8_t(255 - s[0]), d[1] = uint8_t(255 - s[1]), d[2] = uint8_t(255 - s[2]),
          d[3] = uint8_t(255 - s[3]);
      } else {
        for (int32_t x = 0; x < t.rowwidth; ++x) d[x * 2] = s[x];
      }
    }
    if (!run.stream) {
      sdk.putrow(run.image, t.layer, 0, y, width - 1, r.pixelrow);
    } else if (y < t.rows) {
      sdk.writeblock(r.pixelrow, int64_t(t.rowwidth) * pixelsize, img->optimview, t.offset);
      t.offset += int64_t(img->width) * pixelsize;
    }
  }
  return true;
}

}  // namespace

void ReadJpeg(int32_t n) {
  if (!run.stream) PluginLog(&sdk, n, ("jpeg: reading " + run.Path()).c_str());
  tplgimage* img = FormatImage(module);
  if (!img) return;
  tjpegread& r = readcall;
  r.created = false;
  r.pixelrow = r.exifblock = nullptr;
  r.exifsize = 0;
  if (!run.stream && !FormatOpenFile(run, "rb")) {
    PluginSetError(&sdk, n, "Error opening file for reading.");
    return;
  }
  tplginfo* info = sdk.instance[n];
  r.cinfo.err = jpeg_std_error(&r.error.manager);
  r.error.manager.error_exit = ReportJpegError;
  r.error.manager.emit_message = CountWarning;
  if (setjmp(r.error.back)) {
    ReleaseRead();
    return;
  }
  CreateDecompressor(r);
  jpeg_read_header(&r.cinfo, TRUE);
  r.denominator = ReducedScale(info, r.cinfo);
  if (!info->thumbnail) ReportFileSize(module, r.cinfo.image_width, r.cinfo.image_height);
  const uint32_t maxside = uint32_t(FormatMaxSide(module));
  if (r.cinfo.image_width < 1 || r.cinfo.image_width > maxside || r.cinfo.image_height < 1 ||
      r.cinfo.image_height > maxside) {
    PluginSetError(&sdk, n, FormatSideText(module).c_str());
    ReleaseRead();
    return;
  }
  // Refused before the library takes the buffer: the sides alone allow a
  // 527-byte file to ask for 1.5 GB.
  if (const int64_t whole = WholePictureBytes(r.cinfo); whole > memorybudget) {
    const int64_t mb = 1048576;
    PluginSetError(
        &sdk, n,
        ("Not enough memory to open the image: reading this JPEG takes " +
         std::to_string((whole + mb - 1) / mb) + " MB at once, more than the memory budget of " +
         std::to_string(memorybudget / mb) + " MB.")
            .c_str());
    ReleaseRead();
    return;
  }
  TakeMarkers(r, img);
  r.cinfo.scale_num = 1;
  r.cinfo.scale_denom = unsigned(r.denominator);
  r.cinfo.dct_method = JDCT_FLOAT;
  const bool rgbx = ChooseOutputSpace(r.cinfo);
  jpeg_start_decompress(&r.cinfo);
  const int32_t components = rgbx ? 3 : r.cinfo.output_components;
  const int32_t width = int32_t(r.cinfo.output_width), height = int32_t(r.cinfo.output_height);
  tjpegtarget target;
  if (!PrepareTarget(img, info, components, width, height, target, n)) {
    ReleaseRead();
    return;
  }
  JSAMPARRAY samples =
      (*r.cinfo.mem->alloc_sarray)(j_common_ptr(&r.cinfo), JPOOL_IMAGE,
                                   JDIMENSION(width) * JDIMENSION(r.cinfo.output_components), 1);
  sdk.getmem(reinterpret_cast<void**>(&r.pixelrow), int64_t(width) * target.pixelsize);
  if ((!run.stream && !target.layer) || !r.pixelrow) {
    PluginSetError(&sdk, n, "Not enough memory to open the image.");
    ReleaseRead();
    return;
  }
  std::memset(r.pixelrow, 0, size_t(width) * size_t(target.pixelsize));
  if (!DecodeRows(r, img, samples, rgbx, components, target, n)) {
    ReleaseRead();  // the rows left are not finished: the release destroys the decompression
    return;
  }
  jpeg_finish_decompress(&r.cinfo);
  if (r.cinfo.err->num_warnings > 0 && !info->thumbnail)  // a thumbnail is a glimpse only
    PluginSetWarning(&sdk, n,
                     ("The file is damaged (" + std::string(r.error.firstwarning) +
                      "): the picture may be incomplete.")
                         .c_str());
  // The stream carries no file: its name in the record is a stale one.
  if (!run.stream) {
    img->inuse = 1;
    TakeExif(img, n);
  }
  ReleaseRead();
}

namespace {

struct tjpegwrite {
  jpeg_compress_struct cinfo;
  tjpegerror error;
  tstreamdest dest;
  bool created;
  uint8_t* pixelrow;
  uint8_t* samplerow;
  uint8_t* profile;  // the profile written with the image
  int64_t profilelength;
} writecall;

void ReleaseWrite() {
  tjpegwrite& w = writecall;
  sdk.freemem(reinterpret_cast<void**>(&w.pixelrow));
  sdk.freemem(reinterpret_cast<void**>(&w.samplerow));
  sdk.freemem(reinterpret_cast<void**>(&w.profile));
  if (w.created) jpeg_destroy_compress(&w.cinfo);
  w.created = false;
  FormatCloseFile(run);
}

int32_t ParamValue(const tplginfo* r, int32_t item, int32_t value, int32_t fallback) {
  if (!r->params || item >= r->paramcount || r->params[item].count <= value) return fallback;
  return r->params[item].values[value].i;
}

// The EXIF block the image was opened with goes into the file again as
// it came (APP1), its profile in APP2 chunks.
void WriteMetadata(tjpegwrite& w, const tplgimage* img) {
  jpeg_compress_struct& cinfo = w.cinfo;
  static const uint8_t signature[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (const auto* exif = static_cast<const tplgexif*>(img->exif);
      exif && exif->block && exif->blocksize >= 14 && exif->blocksize <= 65533 &&
      std::memcmp(exif->block, signature, 6) == 0)
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif->block, unsigned(exif->blocksize));
  // At most 255 chunks of 65519 bytes.
  if (w.profile && w.profilelength <= 255 * 65519)
    jpeg_write_icc_profile(&cinfo, w.profile, unsigned(w.profilelength));
}

}  // namespace

void WriteJpeg(int32_t n) {
  if (!run.stream) PluginLog(&sdk, n, ("jpeg: writing " + run.Path()).c_str());
  const tplginfo* r = sdk.instance[n];
  tplgimage* img = FormatImage(module);
  if (!img) return;
  // The web list has no separator rows and no DCT choice.
  const bool web = run.stream || r->slice != 0 || (r->paramcount > 0 && r->paramcount < 9);
  // Web output comes from the web-export copy (8-bit RGB) when the image
  // has one; a stream write has nothing else to read.
  const bool fromcopy = (run.stream || r->slice != 0) && img->optimview;
  if (run.stream && !fromcopy) {
    PluginSetError(&sdk, n, "The image has no web-export copy.");
    return;
  }
  const int32_t components = fromcopy                          ? 3
                             : img->colormode == colormodegrey ? 1
                             : img->colormode == colormodecmyk ? 4
                                                               : 3;
  if (!fromcopy && (img->channelsize != 1 ||
                    (img->colormode != colormodergb && img->colormode != colormodecmyk &&
                     img->colormode != colormodegrey))) {
    PluginSetError(&sdk, n, "Only 8-bit RGB, grayscale and CMYK images can be saved as JPEG.");
    return;
  }
  const int32_t pixelsize = fromcopy ? 4 : img->pixelsize;
  const tformatarea area = FormatWorkArea(img, r);
  const int32_t x1 = area.x1, y1 = area.y1, width = area.Width(), height = area.Height();
  const int32_t quality = std::clamp(ParamValue(r, 0, 0, 95), 0, 100);
  const int32_t smoothing = std::clamp(ParamValue(r, 1, 0, 0), 0, 100);
  const int32_t progressive = ParamValue(r, web ? 2 : 3, 0, 0);
  const int32_t optimize = ParamValue(r, web ? 3 : 4, 0, 1);
  const int32_t dct = web ? 0 : ParamValue(r, 6, 2, 0);
  tjpegwrite& w = writecall;
  w.created = false;
  w.pixelrow = w.samplerow = w.profile = nullptr;
  w.profilelength = 0;
  if (!run.stream && !FormatOpenFile(run, "wb")) {
    PluginSetError(&sdk, n, "Error creating or writing to file.");
    return;
  }
  sdk.getmem(reinterpret_cast<void**>(&w.pixelrow), int64_t(width) * pixelsize);
  // RGB rows go to the library as they are, 4-byte pixels whose fourth
  // byte it passes over.
  const bool rgbx = components == 3 && pixelsize == 4;
  sdk.getmem(reinterpret_cast<void**>(&w.samplerow), int64_t(width) * components);
  if (!w.pixelrow || !w.samplerow) {
    PluginSetError(&sdk, n, "Not enough memory to save the image.");
    ReleaseWrite();
    return;
  }
  // A web export carries the pixels alone. The profile kept is the one the
  // file was opened with (an assigned one is not stored: the flags say so).
  if (!web && !fromcopy && OpenedProfileFits(img)) {
    sdk.getmem(reinterpret_cast<void**>(&w.profile), img->embeddedsize);
    if (w.profile) std::memcpy(w.profile, img->embeddedprofile, size_t(img->embeddedsize));
    w.profilelength = w.profile ? img->embeddedsize : 0;
  }
  w.cinfo.err = jpeg_std_error(&w.error.manager);
  w.error.manager.error_exit = ReportJpegError;
  w.error.manager.emit_message = IgnoreMessage;
  if (setjmp(w.error.back)) {
    ReleaseWrite();
    return;
  }
  jpeg_create_compress(&w.cinfo);
  w.created = true;
  w.cinfo.image_width = JDIMENSION(width);
  w.cinfo.image_height = JDIMENSION(height);
  w.cinfo.input_components = components;
  w.cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
  if (rgbx) w.cinfo.in_color_space = JCS_EXT_RGBX, w.cinfo.input_components = 4;
  jpeg_set_defaults(&w.cinfo);
  if (run.stream) {
    w.dest.manager.init_destination = DestInit;
    w.dest.manager.empty_output_buffer = DestEmpty;
    w.dest.manager.term_destination = DestTerm;
    w.cinfo.dest = &w.dest.manager;
  } else {
    jpeg_stdio_dest(&w.cinfo, run.file);
  }
  if (progressive == 1) jpeg_simple_progression(&w.cinfo);
  w.cinfo.optimize_coding = optimize == 1 ? TRUE : FALSE;
  if (dct == 1) w.cinfo.dct_method = JDCT_ISLOW;
  if (dct == 2) w.cinfo.dct_method = JDCT_IFAST;
  if (dct == 3) w.cinfo.dct_method = JDCT_FLOAT;
  jpeg_set_quality(&w.cinfo, quality, FALSE);
  w.cinfo.smoothing_factor = smoothing;
  jpeg_start_compress(&w.cinfo, TRUE);
  if (!web && !fromcopy) WriteMetadata(w, img);
  int64_t offset = (int64_t(y1) * img->width + x1) * pixelsize;
  for (int32_t y = 0; y < height; ++y) {
    PluginProgress(&sdk, n, y, height - 1);
    if (fromcopy) sdk.readblock(img->optimview, offset, w.pixelrow, int64_t(width) * pixelsize);
    else sdk.mergedread(run.image, offset, w.pixelrow, int64_t(width) * pixelsize);
    offset += int64_t(img->width) * pixelsize;
    const uint8_t* s = w.pixelrow;
    uint8_t* d = w.samplerow;
    if (components == 4) {
      for (int32_t x = 0; x < width; ++x, s += pixelsize, d += 4)
        d[0] = uint8_t(255 - s[0]), d[1] = uint8_t(255 - s[1]), d[2] = uint8_t(255 - s[2]),
        d[3] = uint8_t(255 - s[3]);
    } else if (components == 1) {
      for (int32_t x = 0; x < width; ++x) d[x] = s[x * pixelsize];
    } else if (!rgbx) {
      for (int32_t x = 0; x < width; ++x, s += pixelsize, d += 3)
        d[0] = s[0], d[1] = s[1], d[2] = s[2];
    }
    JSAMPROW row = rgbx ? w.pixelrow : w.samplerow;
    jpeg_write_scanlines(&w.cinfo, &row, 1);
  }
  jpeg_finish_compress(&w.cinfo);
  const bool closed = FormatCloseFile(run);
  ReleaseWrite();
  if (!closed) {
    PluginSetError(&sdk, n, "Error creating or writing to file.");
    return;
  }
  img->modified = 0;
}

void JpegOptions(int32_t n) {
  ParamListClear(&sdk, n);
  InsertMeter(&sdk, n, "JPEG Quality:", 95, 0, 100);
  InsertMeter(&sdk, n, "Smooth output:", 0, 0, 100);
  InsertSeparator(&sdk, n);
  InsertCheckBox(&sdk, n, "Progressive JPEG", 0);
  InsertCheckBox(&sdk, n, "Optimize Huffman table", 1);
  InsertSeparator(&sdk, n);
  InsertRadio(&sdk, n, "Integer DCT method", 1, 1, 1);
  InsertRadio(&sdk, n, "Fast integer DCT method", 2, 1, 1);
  InsertRadio(&sdk, n, "Floating point DCT method", 3, 1, 1);
}

void JpegWebOptions(int32_t n) {
  ParamListClear(&sdk, n);
  InsertMeter(&sdk, n, "Quality:", 95, 0, 100);
  InsertMeter(&sdk, n, "Smooth:", 0, 0, 100);
  InsertCheckBox(&sdk, n, "Progressive JPEG", 0);
  InsertCheckBox(&sdk, n, "Optimize Huffman table", 1);
}

void JpegAbout(int32_t) {
  sdk.aboutbox("JPEG (*.jpg,jpe,jpeg)", "Tobra format module", "Copyright the Tobra authors",
               "All Rights Reserved", "Uses the IJG JPEG library interface, Created: " __DATE__);
}

bool JoinIccChunks(const ticcchunk* chunks, int32_t count, uint8_t** out, int64_t* length,
                   void* (*allocate)(int64_t)) {
  *out = nullptr;
  *length = 0;
  static const char tag[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
  int32_t total = 0;
  int64_t sizes[256] = {0};
  bool seen[256] = {false};
  for (int32_t i = 0; i < count; ++i) {
    const ticcchunk& c = chunks[i];
    if (c.length < 14 || std::memcmp(c.data, tag, 12) != 0) continue;
    const int32_t sequence = c.data[12], chunkcount = c.data[13];
    if (total == 0) total = chunkcount;
    if (chunkcount != total || sequence == 0 || sequence > total || seen[sequence]) return false;
    seen[sequence] = true;
    sizes[sequence] = int64_t(c.length) - 14;
  }
  if (total == 0) return false;
  int64_t offsets[256] = {0}, sum = 0;
  for (int32_t s = 1; s <= total; ++s) {
    if (!seen[s]) return false;
    offsets[s] = sum;
    sum += sizes[s];
  }
  if (sum == 0) return false;
  auto* block = static_cast<uint8_t*>(allocate(sum));
  if (!block) return false;
  for (int32_t i = 0; i < count; ++i) {
    const ticcchunk& c = chunks[i];
    if (c.length < 14 || std::memcmp(c.data, tag, 12) != 0) continue;
    std::memcpy(block + offsets[c.data[12]], c.data + 14, c.length - 14);
  }
  *out = block;
  *length = sum;
  return true;
}

}  // namespace tobra
