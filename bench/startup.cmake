# Start-up to a mapped window, ours against an image viewer showing a PNG
# (run by bench/run-all under Xvfb).
add_executable(bench_startup_probe ${CMAKE_CURRENT_LIST_DIR}/startup_probe.cpp)
pkg_check_modules(XEXT REQUIRED IMPORTED_TARGET xext)
pkg_check_modules(XDAMAGE REQUIRED IMPORTED_TARGET xdamage)
target_link_libraries(bench_startup_probe PRIVATE PkgConfig::X11 PkgConfig::XEXT PkgConfig::XDAMAGE)
set_target_properties(bench_startup_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
