# The native format: saving and reading a 4000 x 3000 four-layer 8-bit image
# through the module against zlib's gz functions alone on the same stream.
tobra_bench(tb SOURCES ${CMAKE_CURRENT_LIST_DIR}/tb_bench.cpp LIBS formats plugins ZLIB::ZLIB)
