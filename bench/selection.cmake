# The fill can and the magic wand on 8000 x 8000 RGBA at tolerance 0, one
# thread, a uniform and a maze fixture, against ImageMagick's -floodfill
# (its start-up taken off) and libvips vips_draw_flood with equal; and the
# selection outline of a 1920 x 1080 view over a noise mask, built and drawn.
tobra_bench(selection SOURCES ${CMAKE_CURRENT_LIST_DIR}/selection_bench.cpp LIBS tools
  PEERS vips)
