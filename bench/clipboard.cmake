# Copy and paste of a 6000 x 4000 RGBA layer, whole and under a soft
# selection, against memcpy of the same 96 MB; the copy's push of its pages
# to the swap file timed apart. The same layer through the X clipboard
# against xclip on both sides (a private Xvfb when no display is given).
tobra_bench(clipboard SOURCES ${CMAKE_CURRENT_LIST_DIR}/clipboard_bench.cpp
  ${CMAKE_SOURCE_DIR}/platform/tests/xserver_support.cpp
  LIBS exchange PNG::PNG)
