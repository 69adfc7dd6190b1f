# A 30-degree turn of an 8000 x 8000 RGBA layer, against ImageMagick's
# convert -distort SRT 30 and libvips vips_rotate (bilinear) on the same pixels.
tobra_bench(rotate SOURCES ${CMAKE_CURRENT_LIST_DIR}/rotate_bench.cpp LIBS commands PEERS vips)
