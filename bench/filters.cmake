# The noise, rank, relief and texture effects of 6000 x 4000 RGBA through
# the effect host, one thread and all, against libvips and ImageMagick.
tobra_bench(filters SOURCES ${CMAKE_CURRENT_LIST_DIR}/filters_bench.cpp LIBS effects tools PEERS vips)
