# The commands whose passes the pool of workers shares out (flip, turn,
# Posterize, Emboss, Sharpen, Gaussian blur) as a person runs them on a
# 6000 x 4000 photo, one thread and all, against libvips at the same counts.
tobra_bench(passes SOURCES ${CMAKE_CURRENT_LIST_DIR}/passes_bench.cpp LIBS effects tools commands
  PEERS vips)
