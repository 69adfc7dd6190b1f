# The BrushFX blur and unsharp mask dabs against libvips gaussblur of the
# same widened block (optional peer).
tobra_bench(brushfx SOURCES ${CMAKE_CURRENT_LIST_DIR}/brushfx_bench.cpp LIBS tools PEERS vips)
