# The histogram and the colour count of a 6000 x 4000 RGB image's composite
# against libvips hist_find and ImageMagick's %k on the same pixels.
tobra_bench(imageinfo SOURCES ${CMAKE_CURRENT_LIST_DIR}/imageinfo_bench.cpp LIBS adjust PEERS vips)
