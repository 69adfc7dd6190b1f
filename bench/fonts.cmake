# The font library's scan of the system's font folders, without caches and
# with them, against fc-cache -f and fc-list over the same folders with a
# private fontconfig cache, in the same run.
tobra_bench(fonts SOURCES ${CMAKE_CURRENT_LIST_DIR}/fonts_bench.cpp LIBS system)
