# The print job's PostScript page of a 3000 x 2000 picture against
# ImageMagick's ps: writer on the same pixels, one thread.
tobra_bench(printjob SOURCES ${CMAKE_CURRENT_LIST_DIR}/printjob_bench.cpp LIBS exchange)
