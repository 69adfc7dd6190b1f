# A quarter turn of an 8000 x 8000 RGBA layer in the paged store, against
# libvips turning the same pixels in memory (vips_rot d90).
tobra_bench(turns SOURCES ${CMAKE_CURRENT_LIST_DIR}/turns_bench.cpp LIBS commands PEERS vips)
