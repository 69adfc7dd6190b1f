# Dragging "Size:" of a drop shadow in the Live effects window: the 64 x 64
# preview rendered again, and the visible 1920 x 1080 of the view at Size
# 50 and 300.
tobra_bench(livewindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/livewindow_bench.cpp LIBS adjust)
