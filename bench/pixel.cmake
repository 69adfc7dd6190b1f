# Row compositing against pixman's OVER, and GaussianBlur8 against libvips
# gaussblur.
tobra_bench(pixel SOURCES ${CMAKE_CURRENT_LIST_DIR}/pixel_bench.cpp LIBS helpers PEERS pixman vips)
tobra_bench(blur SOURCES ${CMAKE_CURRENT_LIST_DIR}/blur_bench.cpp LIBS helpers PEERS pixman vips)
