# The "Layers" panel's list redrawn over 100 layers of a 1000 x 750 RGBA
# image with thumbnails, on a 1920 x 1080 32-bit surface.
tobra_bench(layerpanel SOURCES ${CMAKE_CURRENT_LIST_DIR}/layerpanel_bench.cpp LIBS panels)
