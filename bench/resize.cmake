# Image size: an 8000 x 8000 RGBA image resized to 50 % and 200 % with each
# remapping, one thread, against libvips and ImageMagick's convert.
tobra_bench(resize SOURCES ${CMAKE_CURRENT_LIST_DIR}/resize_bench.cpp LIBS commands PEERS vips)
