# Opening and saving a 12-megapixel JPEG and PNG through the format modules,
# against libvips (load, save, copy) on one thread, and the reduced JPEG
# read against libjpeg's scaled decode and djpeg.
tobra_bench(jpegpng SOURCES ${CMAKE_CURRENT_LIST_DIR}/jpegpng_bench.cpp
  LIBS formats plugins image PEERS vips)
