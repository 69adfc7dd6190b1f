# The gradient tool's linear and circular gradients over 8000 x 8000 RGBA,
# one thread, against ImageMagick's gradient: and radial-gradient: and
# libvips' vips_grey and vips_xyz arithmetic.
tobra_bench(gradient SOURCES ${CMAKE_CURRENT_LIST_DIR}/gradient_bench.cpp LIBS tools PEERS vips)
