# The render effects on 6000 x 4000 RGBA through the effect host, one thread
# and all, against ImageMagick's plasma: and pattern:checkerboard and
# libvips' sines.
tobra_bench(render SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp LIBS effects tools PEERS vips)
