# The BrushFX blur and unsharp mask dabs against libvips gaussblur of the
# same widened block, and the smear against libmypaint's smudge (optional
# peers).
pkg_check_modules(MYPAINT IMPORTED_TARGET libmypaint)
tobra_bench(brushfx SOURCES ${CMAKE_CURRENT_LIST_DIR}/brushfx_bench.cpp LIBS tools PEERS vips mypaint)
