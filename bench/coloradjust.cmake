# One apply pass of gamma and of hue and saturation on 6000 x 4000 RGBA,
# one thread, against ImageMagick's -gamma and -modulate on the same pixels.
tobra_bench(coloradjust SOURCES ${CMAKE_CURRENT_LIST_DIR}/coloradjust_bench.cpp LIBS adjust)
