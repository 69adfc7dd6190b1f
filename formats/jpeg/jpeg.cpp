#include "formats/jpeg/jpeg.h"

#include <cstdio>
#include <cstring>
// clang-format off: jpeglib.h needs stdio first
#include <jerror.h>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <string>
#include <vector>

#include "formats/jpeg/mdjpeginfo.h"
#include "formats/module_run.h"

namespace tobra {
namespace {

constexpr int32_t jpegmaxside = 16000;

tplgsdk sdk{};
tplgdata descriptor{};

std::string folder, filename;
int32_t image = 0;
int32_t instance = 0;
bool streammode = false;
FILE* file = nullptr;

void TakeRun(int32_t n) {
  const tmodulerun run = TakeModuleRun(sdk, n);
  folder = run.folder;
  filename = run.filename;
  image = run.image;
  instance = n;
}

std::string FilePath() { return folder + "/" + filename; }

// The library's error exit must not return: the message becomes the call's
// error text and the jump leaves the library for the caller's clean-up.
struct tjpegerror {
  jpeg_error_mgr manager;
  jmp_buf back;
};

void ReportJpegError(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX] = {0};
  cinfo->err->format_message(cinfo, text);
  PluginSetError(&sdk, instance, text);
  std::longjmp(reinterpret_cast<tjpegerror*>(cinfo->err)->back, 1);
}

void IgnoreMessage(j_common_ptr, int) {}

// The host memory stream as the library's source and destination.
struct tstreamsource {
  jpeg_source_mgr manager;
  JOCTET buffer[4096];
};

void StreamInit(j_decompress_ptr) {}
boolean StreamFill(j_decompress_ptr cinfo) {
  auto* s = reinterpret_cast<tstreamsource*>(cinfo->src);
  int32_t read = 0;
  if (sdk.streamread) sdk.streamread(s->buffer, int32_t(sizeof s->buffer), &read);
  if (read <= 0) {
    // As the library's own source does: an end of image after a warning.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    s->buffer[0] = 0xFF, s->buffer[1] = JPEG_EOI;
    read = 2;
  }
  s->manager.next_input_byte = s->buffer;
  s->manager.bytes_in_buffer = size_t(read);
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
  if (sdk.streamwrite) sdk.streamwrite(d->buffer, int32_t(sizeof d->buffer));
  d->manager.next_output_byte = d->buffer;
  d->manager.free_in_buffer = sizeof d->buffer;
  return TRUE;
}
void DestTerm(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<tstreamdest*>(cinfo->dest);
  const size_t used = sizeof d->buffer - d->manager.free_in_buffer;
  if (used && sdk.streamwrite) sdk.streamwrite(d->buffer, int32_t(used));
}

// Module variables, not locals: what changes after setjmp keeps its value
// across the jump.
struct tjpegread {
  jpeg_decompress_struct cinfo;
  tjpegerror error;
  tstreamsource source;
  bool created;
  uint8_t* pixelrow;
} readcall;

void ReleaseRead() {
  tjpegread& r = readcall;
  sdk.freemem(reinterpret_cast<void**>(&r.pixelrow));
  if (r.created) jpeg_destroy_decompress(&r.cinfo);
  r.created = false;
  if (file) std::fclose(file);
  file = nullptr;
}

void* HostAllocate(int64_t length) {
  void* p = nullptr;
  sdk.getmem(&p, length);
  return p;
}

// The frame size found by walking the markers up to the first frame
// header; false when a scan or the end comes first.
bool ScanFrameSize(FILE* f, int32_t& width, int32_t& height) {
  uint8_t b[8];
  if (std::fread(b, 1, 2, f) != 2 || b[0] != 0xFF || b[1] != 0xD8) return false;
  for (;;) {
    int c = std::fgetc(f);
    if (c == EOF) return false;
    if (c != 0xFF) return false;
    do c = std::fgetc(f);
    while (c == 0xFF);
    if (c == EOF || c == 0xDA || c == 0xD9) return false;
    if (c >= 0xD0 && c <= 0xD7) continue;
    if (std::fread(b, 1, 2, f) != 2) return false;
    const int32_t length = b[0] << 8 | b[1];
    if (length < 2) return false;
    if (c >= 0xC0 && c <= 0xC3) {
      if (std::fread(b, 1, 5, f) != 5) return false;
      height = b[1] << 8 | b[2];
      width = b[3] << 8 | b[4];
      return width > 0 && height > 0;
    }
    if (std::fseek(f, length - 2, SEEK_CUR) != 0) return false;
  }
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
  int32_t x1 = info->x1, y1 = info->y1, x2 = info->x2, y2 = info->y2;
  if (x1 < 0 || y1 < 0 || x2 < x1 || y2 < y1 || x2 >= img->width || y2 >= img->height)
    x1 = 0, y1 = 0, x2 = img->width - 1, y2 = img->height - 1;
  width = x2 - x1 + 1;
  height = y2 - y1 + 1;
  offset = (int64_t(y1) * img->width + x1) * 4;
  return true;
}

// A text cut to the 31 characters of an EXIF entry's fields.
void SetExifString(tplgstring31& field, const std::string& text) {
  field.length = uint8_t(std::min<size_t>(text.size(), sizeof field.text));
  std::memcpy(field.text, text.data(), field.length);
}

// The EXIF lines of the file just read become the image's EXIF list (each
// name and value cut to 31 characters; the log shows them whole). A file
// without readable EXIF gives the image none.
void TakeExif(tplgimage* img, int32_t n) {
  PluginLog(&sdk, n, "EXIF.Read");
  std::vector<std::string> lines;
  if (!ReadExif(FilePath(), lines) || lines.empty()) {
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
  if (img->exif) {  // a list from before this read is replaced
    auto* old = static_cast<tplgexif*>(img->exif);
    sdk.freemem(reinterpret_cast<void**>(&old->tags));
    sdk.freemem(&img->exif);
  }
  img->exif = exif;
}

void ReadJpeg(int32_t n) {
  TakeRun(n);
  if (!streammode) PluginLog(&sdk, n, ("jpeg: reading " + FilePath()).c_str());
  tplgimage* img = PluginImage(&sdk, image);
  if (!img) {
    PluginSetError(&sdk, n, "Communication with API failed. There was no image specified.");
    return;
  }
  tjpegread& r = readcall;
  r.created = false;
  r.pixelrow = nullptr;
  if (!streammode) {
    file = std::fopen(FilePath().c_str(), "rb");
    if (!file) {
      PluginSetError(&sdk, n, "Error opening file for reading.");
      return;
    }
  }
  // A reduced read decodes at the largest of 1/8, 1/4, 1/2 that keeps both
  // limits; without a frame header before the scan it reads at full size.
  tplginfo* info = sdk.instance[n];
  int32_t denominator = 1;
  if (!streammode && info->thumbnail && info->thumbwidth > 0 && info->thumbheight > 0) {
    int32_t fw = 0, fh = 0;
    if (ScanFrameSize(file, fw, fh)) {
      int32_t k = 1;
      while (fw / (k + 1) >= info->thumbwidth && fh / (k + 1) >= info->thumbheight && k < 8) ++k;
      denominator = k >= 8 ? 8 : k >= 4 ? 4 : k >= 2 ? 2 : 1;
      info->fullwidth = fw;
      info->fullheight = fh;
    }
    std::fseek(file, 0, SEEK_SET);
  }
  r.cinfo.err = jpeg_std_error(&r.error.manager);
  r.error.manager.error_exit = ReportJpegError;
  r.error.manager.emit_message = IgnoreMessage;
  if (setjmp(r.error.back)) {
    ReleaseRead();
    return;
  }
  jpeg_create_decompress(&r.cinfo);
  r.created = true;
  if (streammode) {
    r.source.manager.init_source = StreamInit;
    r.source.manager.fill_input_buffer = StreamFill;
    r.source.manager.skip_input_data = StreamSkip;
    r.source.manager.resync_to_restart = jpeg_resync_to_restart;
    r.source.manager.term_source = StreamTerm;
    r.source.manager.bytes_in_buffer = 0;
    r.source.manager.next_input_byte = nullptr;
    r.cinfo.src = &r.source.manager;
  } else {
    jpeg_stdio_src(&r.cinfo, file);
  }
  jpeg_save_markers(&r.cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&r.cinfo, TRUE);
  if (!info->thumbnail) ReportFileSize(sdk, n, r.cinfo.image_width, r.cinfo.image_height);
  if (r.cinfo.image_width < 1 || r.cinfo.image_width > jpegmaxside || r.cinfo.image_height < 1 ||
      r.cinfo.image_height > jpegmaxside) {
    PluginSetError(&sdk, n, "Image dimensions are out of range (1 to 16000 pixels).");
    ReleaseRead();
    return;
  }
  std::vector<ticcchunk> chunks;
  for (jpeg_saved_marker_ptr m = r.cinfo.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 2) chunks.push_back({m->data, m->data_length});
  if (img->embeddedprofile) sdk.freemem(&img->embeddedprofile);
  img->embeddedsize = 0;
  uint8_t* profile = nullptr;
  int64_t profilelength = 0;
  if (JoinIccChunks(chunks.data(), int32_t(chunks.size()), &profile, &profilelength,
                    HostAllocate)) {
    img->embeddedprofile = profile;
    img->embeddedsize = int32_t(profilelength);
  }
  std::vector<ticcchunk>().swap(chunks);
  r.cinfo.scale_num = 1;
  r.cinfo.scale_denom = unsigned(denominator);
  r.cinfo.dct_method = JDCT_FLOAT;
  if (r.cinfo.jpeg_color_space == JCS_CMYK || r.cinfo.jpeg_color_space == JCS_YCCK)
    r.cinfo.out_color_space = JCS_CMYK;
  else if (r.cinfo.num_components == 1) r.cinfo.out_color_space = JCS_GRAYSCALE;
  else r.cinfo.out_color_space = JCS_RGB;
  // The web-export copy is 8-bit RGB whatever the file holds. RGB comes
  // out of the library as 4-byte pixels, the layout of the image's rows.
  if (streammode) r.cinfo.out_color_space = JCS_RGB;
  const bool rgbx = r.cinfo.out_color_space == JCS_RGB;
  if (rgbx) r.cinfo.out_color_space = JCS_EXT_RGBX;
  jpeg_start_decompress(&r.cinfo);
  const int32_t components = rgbx ? 3 : r.cinfo.output_components;
  const int32_t width = int32_t(r.cinfo.output_width), height = int32_t(r.cinfo.output_height);
  // Where the rows go: layer 1 of the new image, or (stream mode) the work
  // rectangle of the image's web-export copy, which keeps its own layout.
  int32_t layer = 0, rowwidth = width, rows = height, pixelsize = 4;
  int64_t offset = 0;
  if (streammode) {
    if (!StreamTarget(img, info, rowwidth, rows, offset, n)) {
      ReleaseRead();
      return;
    }
    rowwidth = std::min(rowwidth, width);
  } else {
    img->channelsize = 1;
    if (components == 1) {
      img->colormode = 4, img->channels = 2, img->pixelsize = 2;
    } else if (components == 4) {
      img->colormode = 3, img->channels = 5, img->pixelpad = 3, img->pixelsize = 8;
    } else {
      img->colormode = 1, img->channels = 4, img->pixelsize = 4;
    }
    img->width = width;
    img->height = height;
    pixelsize = img->pixelsize;
    layer = sdk.newlayer(image);
  }
  JSAMPARRAY samples =
      (*r.cinfo.mem->alloc_sarray)(j_common_ptr(&r.cinfo), JPOOL_IMAGE,
                                   JDIMENSION(width) * JDIMENSION(r.cinfo.output_components), 1);
  sdk.getmem(reinterpret_cast<void**>(&r.pixelrow), int64_t(width) * pixelsize);
  if ((!streammode && !layer) || !r.pixelrow) {
    PluginSetError(&sdk, n, "Not enough memory to open the image.");
    ReleaseRead();
    return;
  }
  std::memset(r.pixelrow, 0, size_t(width) * size_t(pixelsize));
  while (r.cinfo.output_scanline < r.cinfo.output_height) {
    const int32_t y = int32_t(r.cinfo.output_scanline);
    PluginProgress(&sdk, n, y, rows);
    uint8_t* d = r.pixelrow;
    if (rgbx) {
      // Straight into the row; the fourth byte becomes the transparency.
      JSAMPROW row = d;
      jpeg_read_scanlines(&r.cinfo, &row, 1);
      for (int32_t x = 0; x < rowwidth; ++x) {  // whole pixels: the loop vectorises
        uint32_t pixel;
        std::memcpy(&pixel, d + x * 4, 4);
        pixel &= 0x00FFFFFFu;
        std::memcpy(d + x * 4, &pixel, 4);
      }
    } else {
      jpeg_read_scanlines(&r.cinfo, samples, 1);
      const uint8_t* s = samples[0];
      if (components == 4) {
        // CMYK files store their ink inverted (the Adobe form).
        for (int32_t x = 0; x < rowwidth; ++x, d += pixelsize, s += 4)
          d[0] = uint8_t(255 - s[0]), d[1] = uint8_t(255 - s[1]), d[2] = uint8_t(255 - s[2]),
          d[3] = uint8_t(255 - s[3]);
      } else {
        for (int32_t x = 0; x < rowwidth; ++x) d[x * 2] = s[x];
      }
    }
    if (!streammode) {
      sdk.putrow(image, layer, 0, y, width - 1, r.pixelrow);
    } else if (y < rows) {
      sdk.writeblock(r.pixelrow, int64_t(rowwidth) * pixelsize, img->optimview, offset);
      offset += int64_t(img->width) * pixelsize;
    }
  }
  jpeg_finish_decompress(&r.cinfo);
  if (!streammode) img->inuse = 1;
  ReleaseRead();
  // The stream carries no file: its name in the record is a stale one.
  if (!streammode) TakeExif(img, n);
}

struct tjpegwrite {
  jpeg_compress_struct cinfo;
  tjpegerror error;
  tstreamdest dest;
  bool created;
  uint8_t* pixelrow;
  uint8_t* samplerow;
} writecall;

void ReleaseWrite() {
  tjpegwrite& w = writecall;
  sdk.freemem(reinterpret_cast<void**>(&w.pixelrow));
  sdk.freemem(reinterpret_cast<void**>(&w.samplerow));
  if (w.created) jpeg_destroy_compress(&w.cinfo);
  w.created = false;
  if (file) std::fclose(file);
  file = nullptr;
}

int32_t ParamValue(const tplginfo* r, int32_t item, int32_t value, int32_t fallback) {
  if (!r->params || item >= r->paramcount || r->params[item].count <= value) return fallback;
  return r->params[item].values[value].i;
}

void WriteJpeg(int32_t n) {
  TakeRun(n);
  if (!streammode) PluginLog(&sdk, n, ("jpeg: writing " + FilePath()).c_str());
  const tplginfo* r = sdk.instance[n];
  tplgimage* img = PluginImage(&sdk, image);
  if (!img) {
    PluginSetError(&sdk, n, "Communication with API failed. There was no image specified.");
    return;
  }
  // The web list has no separator rows and no DCT choice.
  const bool web = streammode || r->slice != 0 || (r->paramcount > 0 && r->paramcount < 9);
  // Web output comes from the web-export copy (8-bit RGB) when the image
  // has one; a stream write has nothing else to read.
  const bool fromcopy = (streammode || r->slice != 0) && img->optimview;
  if (streammode && !fromcopy) {
    PluginSetError(&sdk, n, "The image has no web-export copy.");
    return;
  }
  const int32_t components = fromcopy ? 3 : img->colormode == 4 ? 1 : img->colormode == 3 ? 4 : 3;
  if (!fromcopy && (img->channelsize != 1 ||
                    (img->colormode != 1 && img->colormode != 3 && img->colormode != 4))) {
    PluginSetError(&sdk, n, "Only 8-bit RGB, grayscale and CMYK images can be saved as JPEG.");
    return;
  }
  const int32_t pixelsize = fromcopy ? 4 : img->pixelsize;
  int32_t x1 = r->x1, y1 = r->y1, x2 = r->x2, y2 = r->y2;
  if (x1 < 0 || y1 < 0 || x2 < x1 || y2 < y1 || x2 >= img->width || y2 >= img->height)
    x1 = 0, y1 = 0, x2 = img->width - 1, y2 = img->height - 1;
  const int32_t width = x2 - x1 + 1, height = y2 - y1 + 1;
  const int32_t quality = std::clamp(ParamValue(r, 0, 0, 95), 0, 100);
  const int32_t smoothing = std::clamp(ParamValue(r, 1, 0, 0), 0, 100);
  const int32_t progressive = ParamValue(r, web ? 2 : 3, 0, 0);
  const int32_t optimize = ParamValue(r, web ? 3 : 4, 0, 1);
  const int32_t dct = web ? 0 : ParamValue(r, 6, 2, 0);
  tjpegwrite& w = writecall;
  w.created = false;
  w.pixelrow = w.samplerow = nullptr;
  if (!streammode) {
    file = std::fopen(FilePath().c_str(), "wb");
    if (!file) {
      PluginSetError(&sdk, n, "Error creating or writing to file.");
      return;
    }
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
  if (streammode) {
    w.dest.manager.init_destination = DestInit;
    w.dest.manager.empty_output_buffer = DestEmpty;
    w.dest.manager.term_destination = DestTerm;
    w.cinfo.dest = &w.dest.manager;
  } else {
    jpeg_stdio_dest(&w.cinfo, file);
  }
  if (progressive == 1) jpeg_simple_progression(&w.cinfo);
  w.cinfo.optimize_coding = optimize == 1 ? TRUE : FALSE;
  if (dct == 1) w.cinfo.dct_method = JDCT_ISLOW;
  if (dct == 2) w.cinfo.dct_method = JDCT_IFAST;
  if (dct == 3) w.cinfo.dct_method = JDCT_FLOAT;
  jpeg_set_quality(&w.cinfo, quality, FALSE);
  w.cinfo.smoothing_factor = smoothing;
  jpeg_start_compress(&w.cinfo, TRUE);
  int64_t offset = (int64_t(y1) * img->width + x1) * pixelsize;
  for (int32_t y = 0; y < height; ++y) {
    PluginProgress(&sdk, n, y, height - 1);
    if (fromcopy) sdk.readblock(img->optimview, offset, w.pixelrow, int64_t(width) * pixelsize);
    else sdk.mergedread(image, offset, w.pixelrow, int64_t(width) * pixelsize);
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
  const bool closed = !file || std::fclose(file) == 0;
  file = nullptr;
  ReleaseWrite();
  if (!closed) {
    PluginSetError(&sdk, n, "Error creating or writing to file.");
    return;
  }
  img->modified = 0;
}

void Options(int32_t n) {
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

void WebOptions(int32_t n) {
  ParamListClear(&sdk, n);
  InsertMeter(&sdk, n, "Quality:", 95, 0, 100);
  InsertMeter(&sdk, n, "Smooth:", 0, 0, 100);
  InsertCheckBox(&sdk, n, "Progressive JPEG", 0);
  InsertCheckBox(&sdk, n, "Optimize Huffman table", 1);
}

void About(int32_t) {
  sdk.aboutbox("JPEG (*.jpg,jpe,jpeg)", "Tobra format module", "Copyright the Tobra authors",
               "All Rights Reserved", "Uses the IJG JPEG library interface, Created: " __DATE__);
}

void Main(int32_t message, int32_t n) {
  if (!sdkinit(&sdk, n)) return;
  switch (message) {
    case plgopread: streammode = false, ReadJpeg(n); break;
    case plgopwrite: streammode = false, WriteJpeg(n); break;
    case plgopstreamread: streammode = true, ReadJpeg(n); break;
    case plgopstreamwrite: streammode = true, WriteJpeg(n); break;
    case plgopparams: Options(n); break;
    case plgopwebparams: WebOptions(n); break;
    case plgopabout: About(n); break;
    default: break;
  }
}

void Step(int32_t* done, int32_t n) {
  if (n >= 1 && n <= TOBRA_SDK_MAXSLOTS && sdk.instance[n]) Main(sdk.instance[n]->operation, n);
  *done = 1;
}

}  // namespace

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

void jpeg_query(int32_t* count, tplgdata** first) {
  PluginDescribe(&sdk, &descriptor, plgkindformat, "JPEG", "*.jpg,jpe,jpeg", 0x28688B, 1, Main,
                 Step, "JPEG");
  *count = 1;
  *first = &descriptor;
}

}  // namespace tobra
