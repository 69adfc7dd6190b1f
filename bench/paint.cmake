# Brush dabs into 8-bit, 16-bit and float layers against libmypaint's
# mypaint_surface_draw_dab on its fixed tiled surface (optional peer).
pkg_check_modules(MYPAINT IMPORTED_TARGET libmypaint)
tobra_bench(paint SOURCES ${CMAKE_CURRENT_LIST_DIR}/paint_bench.cpp LIBS tools PEERS mypaint)
