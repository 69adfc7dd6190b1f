# Flatten layers of 8 layers of 4000 x 3000 RGBA, the render included, and
# merge down, one thread, against libvips' composite and ImageMagick's
# -flatten on the same pixels.
tobra_bench(merge SOURCES ${CMAKE_CURRENT_LIST_DIR}/merge_bench.cpp LIBS commands PEERS vips)
