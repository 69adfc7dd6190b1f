# Image compositing throughput (layers, modes, masks, 16-bit, HDR) and the
# Normal case against pixman's OVER and libvips composite on the same data.
# Per layout: the display conversion of a row, a layer row written through a
# soft selection, and the mask read and written as grey pixels.
tobra_bench(composite SOURCES ${CMAKE_CURRENT_LIST_DIR}/composite_bench.cpp
  LIBS image PEERS pixman vips)
