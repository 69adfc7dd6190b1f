# The blurs, unsharp mask and a 5 x 5 custom filter of 6000 x 4000 RGBA
# through the effect host, one thread and all, against libvips and
# ImageMagick; Esc timed to the restored pixels on the screen.
tobra_bench(effects SOURCES ${CMAKE_CURRENT_LIST_DIR}/effects_bench.cpp LIBS effects tools PEERS vips)
