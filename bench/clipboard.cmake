# Copy and paste of a 6000 x 4000 RGBA layer, whole and under a soft
# selection, against memcpy of the same 96 MB; the copy's push of its pages
# to the swap file timed apart.
tobra_bench(clipboard SOURCES ${CMAKE_CURRENT_LIST_DIR}/clipboard_bench.cpp LIBS exchange)
