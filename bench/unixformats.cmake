# Opening and saving 6000 x 4000 Netpbm pictures (PPM at 8 and 16 bits,
# PGM), a 2000 x 2000 X pixmap of 256 colours and PostScript writing
# through the xx module, against netpbm's tools, libvips' copy to and from
# .v and ImageMagick's convert on one thread.
tobra_bench(unixformats SOURCES ${CMAKE_CURRENT_LIST_DIR}/unixformats_bench.cpp
  LIBS formats plugins image PEERS vips)
