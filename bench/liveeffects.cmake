# A drop shadow (Size 50) and an outside stroke (size 3) on a 4000 x 3000
# RGBA layer: the first preparation and a full render, against libvips
# blurring, shifting and colouring the alpha and dilating it 7 x 7, laid
# under with composite, on one thread and on all.
tobra_bench(liveeffects SOURCES ${CMAKE_CURRENT_LIST_DIR}/liveeffects_bench.cpp LIBS adjust PEERS vips)
