# Image compositing throughput (layers, modes, masks, 16-bit, HDR) and the
# Normal case against pixman's OVER and libvips composite on the same data.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PIXMAN IMPORTED_TARGET pixman-1)
pkg_check_modules(VIPS IMPORTED_TARGET vips)
set(composite_peers "")
set(composite_defs "")
if(PIXMAN_FOUND)
  list(APPEND composite_peers PkgConfig::PIXMAN)
  list(APPEND composite_defs TOBRA_BENCH_PIXMAN=1)
endif()
if(VIPS_FOUND)
  list(APPEND composite_peers PkgConfig::VIPS)
  list(APPEND composite_defs TOBRA_BENCH_VIPS=1)
endif()
tobra_bench(composite SOURCES ${CMAKE_CURRENT_LIST_DIR}/composite_bench.cpp
  LIBS image ${composite_peers})
target_compile_definitions(bench_composite PRIVATE ${composite_defs})
