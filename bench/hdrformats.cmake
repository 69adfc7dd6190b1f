# Opening 6000 x 4000 Radiance (run-length rows), PFM and OpenEXR (PIZ,
# ZIP) pictures through the hdr module, and saving OpenEXR, against
# ImageMagick's convert on one thread (start-up taken off), libvips' copy
# to .v and netpbm's pfmtopam, by processor time.
tobra_bench(hdrformats SOURCES ${CMAKE_CURRENT_LIST_DIR}/hdrformats_bench.cpp
  LIBS formats plugins image)
