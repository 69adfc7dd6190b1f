# The custom colour picker dragged in its field and strip on a 1920 x 1080
# 32-bit surface.
tobra_bench(colorpicker SOURCES ${CMAKE_CURRENT_LIST_DIR}/colorpicker_bench.cpp LIBS panels)
