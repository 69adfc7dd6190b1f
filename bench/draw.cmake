# Dithered 32 -> 16-bit row conversion against pixman's ordered dither (and
# SDL's undithered blit as the floor), and full-screen bar fills per depth.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PIXMAN IMPORTED_TARGET pixman-1)
set(draw_peers "")
set(draw_defs "")
if(PIXMAN_FOUND)
  list(APPEND draw_peers PkgConfig::PIXMAN)
  list(APPEND draw_defs TOBRA_BENCH_PIXMAN=1)
endif()
tobra_bench(draw SOURCES ${CMAKE_CURRENT_LIST_DIR}/draw_bench.cpp LIBS platform ${draw_peers})
target_compile_definitions(bench_draw PRIVATE ${draw_defs})
