# The deformation warps of 6000 x 4000 RGBA through the effect host against
# ImageMagick and libvips, and the artistic dabs and strokes on one thread.
tobra_bench(deform SOURCES ${CMAKE_CURRENT_LIST_DIR}/deform_bench.cpp LIBS effects tools PEERS vips)
