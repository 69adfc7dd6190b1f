# Image search over a generated tree of 100,000 files against find -iname
# with the read modules' extensions, one thread.
tobra_bench(imagesearch SOURCES ${CMAKE_CURRENT_LIST_DIR}/imagesearch_bench.cpp
  LIBS exchange formats)
