# Opening and saving 6000 x 4000 pictures in BMP, GIF, PCX, WBMP, PSD
# (open only), Targa and TIFF through the format modules, against
# ImageMagick's convert on one thread (start-up taken off) and libvips'
# copy to and from .v for TIFF and GIF; the peak memory of a 16-bit TIFF
# opened and shown in a new process (the open probe of jpegpng.cmake)
# against ImageMagick's read.
tobra_bench(commonformats SOURCES ${CMAKE_CURRENT_LIST_DIR}/commonformats_bench.cpp
  LIBS formats plugins image PEERS vips)
add_dependencies(bench_commonformats bench_open_probe)
