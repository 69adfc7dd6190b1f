# The Colors panel's histogram tab on a 6000 x 4000 RGBA image: the refresh
# (the image composited again, counting) to the drawn bars, and the bars
# alone, beside libvips hist_find on the same pixels.
tobra_bench(colortabs SOURCES ${CMAKE_CURRENT_LIST_DIR}/colortabs_bench.cpp LIBS panels PEERS vips)
