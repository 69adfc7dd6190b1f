# The canvas overlays of a full 1920 x 1080 view with 200 slices, 200 maps
# and 50 notes, at zooms -2, 0 and 4, against one 60 Hz frame.
tobra_bench(overlays SOURCES ${CMAKE_CURRENT_LIST_DIR}/overlays_bench.cpp LIBS tools)
