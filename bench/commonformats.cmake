# Opening and saving 6000 x 4000 pictures in BMP, GIF, PCX, WBMP, PSD
# (open only), Targa and TIFF through the format modules, against
# ImageMagick's convert on one thread (start-up taken off) and libvips'
# copy to and from .v for TIFF and GIF.
tobra_bench(commonformats SOURCES ${CMAKE_CURRENT_LIST_DIR}/commonformats_bench.cpp
  LIBS formats plugins image PEERS vips)
