# The brush and pattern pickers opened and scrolled on a 1920 x 1080 32-bit
# surface, with 200 brushes (to size 300, some animated) and 128 patterns.
tobra_bench(pickers SOURCES ${CMAKE_CURRENT_LIST_DIR}/pickers_bench.cpp LIBS panels)
