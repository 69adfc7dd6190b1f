# The navigator's preview of a 6000 x 4000 RGBA image as a drag redraws it,
# against a 60 Hz frame and pixman's nearest scaled blit of the same pixels.
tobra_bench(navigator SOURCES ${CMAKE_CURRENT_LIST_DIR}/navigator_bench.cpp LIBS panels
  PEERS pixman)
