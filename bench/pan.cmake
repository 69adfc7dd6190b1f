# Panning a maximised document view at 1:1 on a 1920 x 1080 screen.
tobra_bench(pan SOURCES ${CMAKE_CURRENT_LIST_DIR}/pan_bench.cpp LIBS tools)
