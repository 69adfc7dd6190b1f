# Row compositing against pixman's OVER, and GaussianBlur8 against libvips
# gaussblur. The peers are optional: without their development packages the
# benchmarks build with our routines only.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PIXMAN IMPORTED_TARGET pixman-1)
pkg_check_modules(VIPS IMPORTED_TARGET vips)

set(pixel_peers "")
set(pixel_defs "")
if(PIXMAN_FOUND)
  list(APPEND pixel_peers PkgConfig::PIXMAN)
  list(APPEND pixel_defs TOBRA_BENCH_PIXMAN=1)
endif()
if(VIPS_FOUND)
  list(APPEND pixel_peers PkgConfig::VIPS)
  list(APPEND pixel_defs TOBRA_BENCH_VIPS=1)
endif()

tobra_bench(pixel SOURCES ${CMAKE_CURRENT_LIST_DIR}/pixel_bench.cpp
  LIBS helpers ${pixel_peers})
target_compile_definitions(bench_pixel PRIVATE ${pixel_defs})
tobra_bench(blur SOURCES ${CMAKE_CURRENT_LIST_DIR}/blur_bench.cpp
  LIBS helpers ${pixel_peers})
target_compile_definitions(bench_blur PRIVATE ${pixel_defs})
